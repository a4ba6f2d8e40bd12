/*
 * Prepares, reads and splits up the clips that switch an object's springs on and off. Clips may
 * nest, so reading follows them down to the key controls and brings the key times back up through
 * each level. Splitting gathers a clip's keys that way, then writes each one to the object's
 * spring channel at the time it is given.
 */
#include "qv/motion/SpringClips.h"

#include <cmath>
#include <new>

#include "qv/motion/ChannelTree.h"
#include "qv/motion/ClipSpans.h"
#include "qv/physics/SpringChannel.h"
#include "qv/physics/SpringStateControls.h"

namespace QV {

namespace {

// A key of a spring-state key control as gathered: its time within the
// gathered clip, whether it switches the springs on, and its range.
struct GatheredSpringKey {
  QVTime Time = 0;
  bool On = false;
  QVTime Range = 0;
};

// Calls itself for each clip's source until it meets a key control, appending keys in the order
// met, not sorted by time. A control of any other kind, or a null one, adds nothing.
void GatherKeys(CControl* control, std::vector<GatheredSpringKey>& out) {
  if (auto* keys = ObjectCast<CSpringStateKeyControl>(control)) {
    for (const auto& k : keys->GetKeys()) out.push_back({k.Time, k.On, k.TransitionRange});
    return;
  }
  auto* clips = ObjectCast<CSpringStateClipControl>(control);
  if (clips == nullptr) return;
  for (const CClipKey& k : clips->Keys) {
    std::vector<GatheredSpringKey> nested;
    GatherKeys(clips->SourceOf(k), nested);
    for (auto& g : nested) {
      // Each level divides by its own clip frequency: a key at 3000 in a clip of frequency 2 comes
      // out at 1500, and an enclosing clip of frequency 0.5 turns that into 3000.
      g.Time = RoundTicks(static_cast<float>(g.Time) / ClipKeyFrequency(k));
      out.push_back(g);
    }
  }
}

}  // namespace

Result PrepareSpringStateClip(CSpringStateClipControl& channel, const SClipRange& range, std::int32_t transitionRange,
                              bool withKeyControl) {
  return PrepareNestedClip<CSpringStateClipControl, CSpringStateKeyControl>(channel, range, transitionRange,
                                                                            withKeyControl);
}

Result PrepareSpringStateClipAtZero(CTelra* object, const SClipRange& range, bool withKeyControl) {
  CControl* channel = nullptr;
  QV_TRY(FindSpringChannel(object, channel));
  const Result prepared =
      PrepareSpringStateClip(*static_cast<CSpringStateClipControl*>(channel), range, 0, withKeyControl);
  // Any answer that is not a failure is reduced to QV_OK.
  return Failed(prepared) ? prepared : QV_OK;
}

Result GetSpringKeyControlAtTime(const CTelra* object, QVTime time, QVTime& localTime, CSpringStateKeyControl*& out) {
  return FindSpringStateKeyControl(object, time, localTime, out);
}

// Appends to two parallel vectors, with the switch held in the sign of the range: on with range
// 300 gives 300, off gives -300. A range of 0 gives 0 either way, so the switch cannot be read
// back from it.
Result GatherSpringKeys(CControl* control, std::vector<QVTime>& times, std::vector<std::int32_t>& values) {
  try {
    std::vector<GatheredSpringKey> gathered;
    GatherKeys(control, gathered);
    for (const auto& g : gathered) {
      times.push_back(g.Time);
      values.push_back(g.On ? g.Range : -g.Range);
    }
  } catch (const std::bad_alloc&) {
    return QV_E_OUT_OF_MEMORY;
  }
  return QV_OK;
}

Result ExplodeSpringClipKey(CSpringStateClipControl& channel, std::size_t keyIndex, float frameRate) {
  // Shared by both callbacks below: the first fills it and the second reads it by index, so times
  // must be pushed in the same order as the keys.
  std::vector<GatheredSpringKey> gathered;
  CTelra* object = channel.GetControlledObject();
  return ExplodeClipKeyWith(
      channel, keyIndex,
      [&](CControl* source, std::vector<QVTime>& times) {
        try {
          GatherKeys(source, gathered);
          for (const auto& g : gathered) times.push_back(g.Time);
        } catch (const std::bad_alloc&) {
          return QV_E_OUT_OF_MEMORY;
        }
        return QV_OK;
      },
      [&](std::size_t i, QVTime t) {
        SClipRange at;
        // A range of no length at the key's time; the key control asked for below is what the
        // lookup after it needs to find.
        at.Start = at.End = t;
        at.FrameRate = frameRate;
        QV_TRY(PrepareSpringStateClipAtZero(object, at, true));
        // The key is stored at this time, local to the key control, and not at the channel time t.
        QVTime local = 0;
        CSpringStateKeyControl* keys = nullptr;
        QV_TRY(GetSpringKeyControlAtTime(object, t, local, keys));
        // The new key switches as the gathered one did (also for a key of no
        // range, whose signed range could not tell); its range is the default.
        return keys->SetKey(CSpringStateKeyControl::CSpringKey(local, gathered[i].On));
      });
}

}  // namespace QV
