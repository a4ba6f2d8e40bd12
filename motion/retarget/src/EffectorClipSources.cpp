/*
 * Finds the parts of an effector clip: the clip control of an effector, the source played by a key
 * or at a time, and the key controls inside that source. A source is a layer control with fixed
 * slots: 0 holds the user layers, 1 the sub-motion and 2 the active key control. The getters cast
 * to the expected class and answer QV_E_BAD_DATA when the slot holds something else. The returned
 * raw pointers are borrowed from the source.
 */
#include "qv/retarget/EffectorClipSources.h"

#include <new>
#include <utility>

#include "qv/character/AnimationLayerData.h"
#include "qv/ik/EffectorClipControl.h"
#include "qv/ik/EffectorKeyControl.h"
#include "qv/ik/EffectorLayerControl.h"
#include "qv/ik/IkSolverAccess.h"
#include "qv/motion/ChannelCollections.h"

namespace QV {

Result GetEffectorClipControl(CNode* character, std::uint32_t effector, CEffectorClipControl*& out) {
  out = nullptr;
  CEffectorControl* channel = nullptr;
  QV_TRY(GetCharacterEffectorChannel(character, channel));
  out = ObjectCast<CEffectorClipControl>(channel->GetEffectorControl(effector));
  return out != nullptr ? QV_OK : QV_E_BAD_DATA;
}

Result GetEffectorClipSourceOfKey(const CEffectorClipControl& clips, std::size_t key, CEffectorLayerControl*& source) {
  // The bound is tested before Keys is indexed, so a key past the end ends up as bad data through
  // the null source.
  source = key < clips.Clip.Keys.size() ? ObjectCast<CEffectorLayerControl>(clips.Clip.SourceOf(clips.Clip.Keys[key]))
                                        : nullptr;
  return source != nullptr ? QV_OK : QV_E_BAD_DATA;
}

Result GetEffectorClipSourceAtTime(const CEffectorClipControl& clips, QVTime time, CEffectorLayerControl*& source) {
  source = nullptr;
  std::uint32_t current = 0, next = 0;
  QVTime remaining = 0;
  // No clip at the time is a normal answer, QV_NOTHING, with source left null. Callers have to
  // tell it apart from QV_OK before using source.
  if (clips.Clip.FindClipKeyAtTime(time, 0, current, next, remaining) < CS_AFTER_LAST) return QV_NOTHING;
  return GetEffectorClipSourceOfKey(clips, current, source);
}

CEffectorLayerControl* GetEffectorSourceLayers(const CEffectorLayerControl& source) {
  return ObjectCast<CEffectorLayerControl>(source.GetLayer(0));
}

Result CollectEffectorKeyControls(const CEffectorLayerControl& source, std::vector<CEffectorKeyControl*>& out) {
  CEffectorLayerControl* inner = GetEffectorSourceLayers(source);
  if (inner == nullptr) return QV_E_BAD_DATA;
  // The list is appended to, not cleared, so success is judged by growth: a list that came in with
  // 2 entries and leaves with 2 gives QV_E_BAD_DATA.
  const std::size_t before = out.size();
  try {
    for (std::size_t i = 0; i < inner->GetLayerCount(); ++i)
      if (auto* keys = ObjectCast<CEffectorKeyControl>(inner->GetLayer(i))) out.push_back(keys);
  } catch (const std::bad_alloc&) {
    return QV_E_OUT_OF_MEMORY;
  }
  return out.size() > before ? QV_OK : QV_E_BAD_DATA;
}

Result GetEffectorSubMotionControl(const CEffectorLayerControl& source, CEffectorKeyControl*& out) {
  out = source.GetLayerCount() >= 2 ? ObjectCast<CEffectorKeyControl>(source.GetLayer(1)) : nullptr;
  return out != nullptr ? QV_OK : QV_E_BAD_DATA;
}

CPointer<CEffectorKeyControl> AsEffectorKeyControl(CPointer<CBase> held) {
  return HeldAs<CEffectorKeyControl>(std::move(held));
}

Result GetEffectorSourceKeyControl(const CEffectorLayerControl& source, CEffectorKeyControl*& out) {
  out = ObjectCast<CEffectorKeyControl>(source.GetLayer(2));
  return out != nullptr ? QV_OK : QV_E_BAD_DATA;
}

Result GetEditedEffectorKeyControl(const CEffectorLayerControl& source, std::int32_t layerIndex, bool useSubMotion,
                                   CEffectorKeyControl*& out) {
  out = nullptr;
  // The sub-motion choice wins, and layerIndex is then not looked at.
  if (useSubMotion) return GetEffectorSubMotionControl(source, out);
  // The cast to unsigned lets one comparison reject negative indices too: -1 becomes 4294967295,
  // which is not below the layer count.
  if (CEffectorLayerControl* inner = GetEffectorSourceLayers(source);
             inner != nullptr && static_cast<std::uint32_t>(layerIndex) < inner->GetLayerCount()) {
    out = ObjectCast<CEffectorKeyControl>(inner->GetLayer(static_cast<std::size_t>(layerIndex)));
  }
  return out != nullptr ? QV_OK : QV_E_BAD_DATA;
}

// Takes the layer index and the sub-motion choice from the selection and leaves the checks to the
// overload above.
Result GetEditedEffectorKeyControl(const CEffectorLayerControl& source, const CAnimationLayerControlData& selection,
                                   CEffectorKeyControl*& out) {
  return GetEditedEffectorKeyControl(source, selection.GetCurrentLayerIndex(), selection.GetUseSubMotion(), out);
}

}  // namespace QV
