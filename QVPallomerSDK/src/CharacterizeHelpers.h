// Small lookups shared by the characterization steps.
#pragma once

#include <vector>

#include "qv/control/Control.h"
#include "qv/object/Base.h"
#include "qv/object/CustomData.h"
#include "qv/scene/Node.h"

namespace QVSdk::characterize {

// The first node of exactly class CNode named `name` in a depth-first walk
// of the object (itself, custom data, controls, children).
inline QV::CNode* FindPlainNode(QV::CBase* in, const QV::WString& name) {
  if (in == nullptr) return nullptr;
  QV::ObjectFilter filter;
  filter.Name = &name;
  filter.Rtti = &QV::CNode::Rtti();
  return QV::ObjectCast<QV::CNode>(in->FindObject(filter));
}

// Every object of exactly (or, with derived, at least) the class, each once,
// in walk order.
inline std::vector<QV::CBase*> CollectOfClass(QV::CBase* in, const QV::CRtti& rtti, bool derived) {
  std::vector<QV::CBase*> out;
  if (in == nullptr) return out;
  QV::ObjectFilter filter;
  filter.Rtti = &rtti;
  filter.Derived = derived;
  in->CollectObjects(out, filter);
  return out;
}

template <class T>
T* FirstCustomData(const QV::CBase* object) {
  for (QV::CCustomData* c = object ? object->GetCustomData() : nullptr; c != nullptr; c = c->GetNext())
    if (auto* t = QV::ObjectCast<T>(c)) return t;
  return nullptr;
}

// The first control of the class (or derived) in the object's chain.
template <class T>
T* FirstControl(const QV::CTelra* object) {
  for (QV::CControl* c = object ? object->GetControl() : nullptr; c != nullptr;
       c = QV::ObjectCast<QV::CControl>(c->GetNextControl()))
    if (auto* t = QV::ObjectCast<T>(c)) return t;
  return nullptr;
}

// The node named `name` below (or at) the bone root that carries the bone
// root's CustomID.
inline QV::CNode* FindBone(QV::CNode* boneRoot, const QV::WString& name) {
  if (boneRoot == nullptr) return nullptr;
  if (boneRoot->GetName() == name) return boneRoot;
  for (std::size_t i = 0; i < boneRoot->GetChildCount(); ++i) {
    auto* child = QV::ObjectCast<QV::CNode>(boneRoot->GetChild(i));
    if (child == nullptr || &child->GetRtti() != &QV::CNode::Rtti() || child->CustomID != boneRoot->CustomID) continue;
    std::vector<QV::CNode*> stack{child};
    while (!stack.empty()) {
      QV::CNode* n = stack.back();
      stack.pop_back();
      if (n->GetName() == name) return n;
      for (std::size_t k = n->GetChildCount(); k-- > 0;) {
        auto* c = QV::ObjectCast<QV::CNode>(n->GetChild(k));
        if (c != nullptr && &c->GetRtti() == &QV::CNode::Rtti() && c->CustomID == boneRoot->CustomID)
          stack.push_back(c);
      }
    }
  }
  return nullptr;
}

// The bone root and every plain node below it with its CustomID, depth
// first, parents before children.
inline std::vector<QV::CNode*> PlainBonesUnder(QV::CNode* boneRoot) {
  std::vector<QV::CNode*> out;
  if (boneRoot == nullptr) return out;
  std::vector<QV::CNode*> stack{boneRoot};
  while (!stack.empty()) {
    QV::CNode* n = stack.back();
    stack.pop_back();
    out.push_back(n);
    for (std::size_t k = n->GetChildCount(); k-- > 0;) {
      auto* c = QV::ObjectCast<QV::CNode>(n->GetChild(k));
      if (c != nullptr && &c->GetRtti() == &QV::CNode::Rtti() && c->CustomID == boneRoot->CustomID) stack.push_back(c);
    }
  }
  return out;
}

}  // namespace QVSdk::characterize
