/*
 * Looks up a typed record in a node's custom data chain and takes the first match. A missing
 * shaping profile is an error, while missing part data only gives QV_NOTHING; a null node counts
 * as having neither.
 */
#include "qv/retarget/CharacterRecords.h"

#include "qv/charcreate/AvatarPartData.h"
#include "qv/charcreate/AvatarShapingProfile.h"
#include "qv/scene/Node.h"

namespace QV {

namespace {

template <class T>
T* FirstRecord(const CNode* node) {
  if (node == nullptr) return nullptr;
  for (CCustomData* d = node->GetCustomData(); d != nullptr; d = d->GetNext())
    if (T* t = ObjectCast<T>(d)) return t;
  return nullptr;
}

}  // namespace

Result GetAvatarShapingProfileOf(const CNode* node, CAvatarShapingProfile*& out) {
  out = FirstRecord<CAvatarShapingProfile>(node);
  return out != nullptr ? QV_OK : QV_E_BAD_DATA;
}

Result GetAvatarPartDataOf(const CNode* node, CAvatarPartData*& out) {
  out = FirstRecord<CAvatarPartData>(node);
  return out != nullptr ? QV_OK : QV_NOTHING;
}

}  // namespace QV
