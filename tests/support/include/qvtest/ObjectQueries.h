// Lookups the tests make on object trees: the first custom-data record or
// control of a class, and a node by name.
#pragma once

#include "qv/control/Control.h"
#include "qv/object/Base.h"
#include "qv/object/CustomData.h"
#include "qv/scene/Node.h"

namespace qvtest {

template <class T>
T* FirstCustomData(const QV::CBase* object) {
  for (QV::CCustomData* c = object ? object->GetCustomData() : nullptr; c != nullptr; c = c->GetNext())
    if (auto* t = QV::ObjectCast<T>(c)) return t;
  return nullptr;
}

template <class T>
T* FirstControl(const QV::CTelra* object) {
  for (QV::CControl* c = object->GetControl(); c != nullptr; c = c->GetNextControl())
    if (auto* t = QV::ObjectCast<T>(c)) return t;
  return nullptr;
}

// The first node of exactly that name in the root's subtree, or null.
inline QV::CNode* FindNode(QV::CBase* root, const QV::WString& name) {
  QV::ObjectFilter filter;
  filter.Name = &name;
  filter.Rtti = &QV::CNode::Rtti();
  return root ? QV::ObjectCast<QV::CNode>(root->FindObject(filter)) : nullptr;
}

}  // namespace qvtest
