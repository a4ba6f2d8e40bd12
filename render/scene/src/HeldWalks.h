// The object walks over the objects a scene object holds (the scene's owned
// objects, a post effect's textures), given as a list that may hold nulls:
// each walk visits the set ones in list order.
#pragma once

#include <vector>

#include "qv/object/Base.h"

namespace QV::held_walks {

inline CBase* Find(const std::vector<CBase*>& held, const ObjectFilter& filter) {
  for (CBase* o : held)
    if (o != nullptr)
      if (CBase* found = o->FindObject(filter)) return found;
  return nullptr;
}

inline void Collect(const std::vector<CBase*>& held, std::vector<CBase*>& out, const ObjectFilter& filter) {
  for (CBase* o : held)
    if (o != nullptr) o->CollectObjects(out, filter);
}

// The holder's own answer or-ed with each held object's.
inline bool Mark(const std::vector<CBase*>& held, const ObjectIdSet& ids, bool own) {
  for (CBase* o : held)
    if (o != nullptr) own = o->MarkByIdSet(ids) || own;
  return own;
}

inline void ClearMarks(const std::vector<CBase*>& held) {
  for (CBase* o : held)
    if (o != nullptr) o->ClearMarks();
}

inline Result Relink(const std::vector<CBase*>& held, CBase* root) {
  for (CBase* o : held)
    if (o != nullptr) QV_TRY(o->RelinkByName(root));
  return QV_OK;
}

inline Result CollectForSave(const std::vector<CBase*>& held, CIoStream& stream, void* context) {
  for (CBase* o : held)
    if (o != nullptr) QV_TRY(o->CollectForSave(stream, context));
  return QV_OK;
}

}  // namespace QV::held_walks
