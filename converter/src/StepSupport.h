// Small lookups that many conversion steps share: controls of a node's
// chain by class and name, and a record of an object's own custom data.
#pragma once

#include <cstdint>
#include <new>
#include <vector>

#include "qv/control/Control.h"
#include "qv/foundation/Vector3.h"
#include "qv/object/Base.h"
#include "qv/object/CustomData.h"
#include "qv/object/Helpers.h"
#include "qv/scene/Node.h"

namespace QV {
class CTriMesh;
}

namespace QV::Convert {

// Writes the mesh's world-space vertex copy back into its first mesh data:
// through the inverse of its bone skin when it has one, else through the
// inverse of its world matrix; 0x80000005 without mesh data or when the
// counts differ.
Result ApplyWorldVerticesToMesh(CTriMesh& mesh);
// The mesh-space positions of world positions of the mesh, by the same
// rule; 0x80000005 when the mesh's bone skin cannot invert them.
Result MeshPositionsFromWorld(CTriMesh& mesh, const std::vector<CVector3<float>>& world,
                              std::vector<CVector3<float>>& out);

// The first control of the node's chain with the name and class (exactly
// the class, or a class derived from it).
template <class T>
T* FindNamedControl(const CTelra* node, const WString& name, bool exact) {
  for (CChainedControl* c = node->GetControl(); c; c = c->GetNextControl()) {
    const bool classMatches = exact ? c->GetRtti().ClassId == T::Rtti().ClassId : c->IsKindOf(T::Rtti());
    if (classMatches && c->NameRef() == name) return static_cast<T*>(c);
  }
  return nullptr;
}

// Every object of the class below the start, each once, in collection
// order; 0x80000002 when memory runs out.
template <class T>
Result CollectDistinctInto(CBase& start, std::vector<T*>& out, bool derived = false) {
  try {
    out = CollectDistinct<T>(start, derived);
  } catch (const std::bad_alloc&) {
    return QV_E_OUT_OF_MEMORY;
  }
  return QV_OK;
}

// The first control of the node's chain of exactly the class.
template <class T>
T* FindControlOfClass(const CTelra* node) {
  for (CChainedControl* c = node->GetControl(); c; c = c->GetNextControl())
    if (c->GetRtti().ClassId == T::Rtti().ClassId) return static_cast<T*>(c);
  return nullptr;
}

// The first control of the node's chain of the class or a class derived
// from it.
template <class T>
T* FirstControlOfKind(const CTelra* node) {
  for (CChainedControl* c = node->GetControl(); c; c = c->GetNextControl())
    if (c->IsKindOf(T::Rtti())) return static_cast<T*>(c);
  return nullptr;
}

// The first object of the class (or a class derived from it) and, when one
// is given, the name that the start's FindObject reaches; null for a null
// start.
template <class T>
T* FindBelow(CBase* start, const WString* name = nullptr) {
  if (start == nullptr) return nullptr;
  ObjectFilter filter;
  filter.Name = name;
  filter.Rtti = &T::Rtti();
  filter.Derived = true;
  return static_cast<T*>(start->FindObject(filter));
}

// The node's direct child node of the name; null for a null node or none.
inline CNode* DirectChildNode(const CNode* node, const WString& name) {
  return node ? ObjectCast<CNode>(node->FindChild(&name, &rtti::CNode, false, false)) : nullptr;
}

// The first object of exactly the class and of the name among the node's
// own object (the node and the nodes of its CustomID below it); null for a
// null node or none.
template <class T>
T* FirstInOwnObject(CNode* node, const WString& name) {
  if (!node) return nullptr;
  ObjectFilter filter;
  filter.Name = &name;
  filter.Rtti = &T::Rtti();
  std::vector<CBase*> found;
  node->CollectObjectsIf(found, node->CustomID, filter);
  return found.empty() ? nullptr : static_cast<T*>(found.front());
}

// The node and every node below it of the given CustomID, in pre-order.
inline void NodesOfOwnKind(CNode* node, std::uint32_t kind, std::vector<CNode*>& out) {
  out.push_back(node);
  for (std::size_t i = 0; i < node->GetChildCount(); ++i) {
    auto* child = ObjectCast<CNode>(node->GetChild(i));
    if (child && child->CustomID == kind) NodesOfOwnKind(child, kind, out);
  }
}

// The first record of exactly the class in the object's own custom data.
template <class T>
T* OwnCustomData(const CBase* object) {
  for (CCustomData* d = object->GetCustomData(); d; d = d->GetNext())
    if (d->GetRtti().ClassId == T::Rtti().ClassId) return static_cast<T*>(d);
  return nullptr;
}

}  // namespace QV::Convert
