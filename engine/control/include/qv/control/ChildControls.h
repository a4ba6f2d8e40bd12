// The object protocol over a control's list of child controls (layers,
// channels, sources): each operation runs on every child that is set.
#pragma once

#include <vector>

#include "qv/foundation/Result.h"
#include "qv/object/Base.h"

namespace QV::child_controls {

template <class List>
CBase* Find(List& children, const ObjectFilter& filter) {
  for (auto& child : children)
    if (child)
      if (CBase* found = child->FindObject(filter)) return found;
  return nullptr;
}

template <class List>
void Collect(List& children, std::vector<CBase*>& out, const ObjectFilter& filter) {
  for (auto& child : children)
    if (child) child->CollectObjects(out, filter);
}

// Marks every child; answers `found` or whether any child was marked.
template <class List>
bool Mark(List& children, const ObjectIdSet& ids, bool found) {
  for (auto& child : children)
    if (child) found = child->MarkByIdSet(ids) || found;
  return found;
}

template <class List>
void ClearMarks(List& children) {
  for (auto& child : children)
    if (child) child->ClearMarks();
}

// The first failure of the children's relinking is answered.
template <class List>
Result Relink(List& children, CBase* root) {
  for (auto& child : children)
    if (child) QV_TRY(child->RelinkByName(root));
  return QV_OK;
}

}  // namespace QV::child_controls
