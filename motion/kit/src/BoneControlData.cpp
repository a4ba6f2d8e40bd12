/*
 * Pairs objects with the transform controls that drive them in a map, where a second pair for one
 * key is either dropped or replaces the first.
 */
#include "qv/motion/BoneControlData.h"

#include <new>

namespace QV {

Result InsertOrAssignControlPair(BoneControlMap& map, std::int32_t& inserted, CBase* node, CRTSControl* control,
                                 bool assign) {
  try {
    const CPointer<CBase> key(node);
    if (!assign) {
      // Yields 0 for a new pair and 1 when the key was present, in which case the earlier control
      // stays.
      inserted = map.emplace(key, CPointer<CRTSControl>(control)).second ? 0 : 1;
      return QV_OK;
    }
    map[key].Reset(control);
    inserted = 0;
  } catch (const std::bad_alloc&) {
    return QV_E_OUT_OF_MEMORY;
  }
  return QV_OK;
}

Result CBoneControlData::AddBoneControl(CBase* node, CRTSControl* control) {
  std::int32_t inserted = 0;
  (void)InsertOrAssignControlPair(Controls, inserted, node, control, false);
  return QV_OK;
}

}  // namespace QV
