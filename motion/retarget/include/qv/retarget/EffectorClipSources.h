// The lookups into an effector clip source, the effector layer control that
// a key of an effector clip control plays: entry 0 holds the effector's
// layers, entry 1 the sub-motion keys, entry 2 a further key control. And
// the key insertion into a channel curve of a weight, transform or effector
// control.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "qv/control/CurveFloatArray.h"
#include "qv/control/Time.h"
#include "qv/foundation/Result.h"
#include "qv/object/Handle.h"

namespace QV {

class CAnimationLayerControlData;
class CBase;
class CEffectorClipControl;
class CEffectorKeyControl;
class CEffectorLayerControl;
class CNode;

// The clip control of one effector of the character's "EffectorChannel":
// 0x80000003 without manager or channel, 0x80000005 when the slot holds no
// effector clip control.
Result GetEffectorClipControl(CNode* character, std::uint32_t effector, CEffectorClipControl*& out);

// The source of clip key `key`; 0x80000005 past the keys or when the source
// is no effector layer control.
Result GetEffectorClipSourceOfKey(const CEffectorClipControl& clips, std::size_t key, CEffectorLayerControl*& source);
// The source of the clip playing at the time (a key at or before it whose
// span holds it); 1 (and null) when no clip plays there.
Result GetEffectorClipSourceAtTime(const CEffectorClipControl& clips, QVTime time, CEffectorLayerControl*& source);
// Entry 0 as an effector layer control, or null.
CEffectorLayerControl* GetEffectorSourceLayers(const CEffectorLayerControl& source);
// Appends every key control among the layers of entry 0; 0x80000005 when
// entry 0 is missing or no layer control, or nothing was appended.
Result CollectEffectorKeyControls(const CEffectorLayerControl& source, std::vector<CEffectorKeyControl*>& out);
// Entry 1 (the sub motion) as a key control; 0x80000005 when the source has
// fewer than two entries or entry 1 is of another class.
Result GetEffectorSubMotionControl(const CEffectorLayerControl& source, CEffectorKeyControl*& out);
// Entry 2 as a key control; 0x80000005 when there is none.
Result GetEffectorSourceKeyControl(const CEffectorLayerControl& source, CEffectorKeyControl*& out);
// The key control that edits the clip: entry 1 with the sub motion in use,
// else layer `layerIndex` of entry 0 (0x80000005 when that is no key control
// or the index names no layer).
Result GetEditedEffectorKeyControl(const CEffectorLayerControl& source, std::int32_t layerIndex, bool useSubMotion,
                                   CEffectorKeyControl*& out);
Result GetEditedEffectorKeyControl(const CEffectorLayerControl& source, const CAnimationLayerControlData& selection,
                                   CEffectorKeyControl*& out);

// The held object when it is, or derives from, an effector key control;
// null otherwise. The holder lets go of its reference either way.
CPointer<CEffectorKeyControl> AsEffectorKeyControl(CPointer<CBase> held);

// Inserts the key into the holder's curve (replacing a key of its time) and
// marks the holder's owner modified; the curve's status as a result.
template <class Owner>
Result AddCurveKey(CCurveFloatArray<Owner>& holder, const ZT::RKey& key) {
  if (!holder.GetCurve()) return QV_E_INVALID_ARG;
  const Result r = ZT::ToResult(holder.GetCurve()->SetKey(key));
  if (r == QV_OK && holder.GetOwner() != nullptr) holder.GetOwner()->SetModified(true);
  return r;
}

}  // namespace QV
