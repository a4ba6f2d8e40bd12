/*
 * Converts between ticks and frames and splits a link clip into clips of one key each.
 * ExplodeLinkClipKey first gathers the link keys under the chosen clip key, then places an empty
 * link clip for each time and copies one key into it. Placement goes through the driven object
 * when there is one, so that linked partners are cleared too, and otherwise edits the channel
 * directly.
 */
#include "qv/motion/ClipSpans.h"

#include <cmath>
#include <vector>

#include "qv/control/LinkControl.h"
#include "qv/control/RTSClipControl.h"
#include "qv/motion/ClipClearing.h"

namespace QV {

namespace {

void GatherLinkKeys(CControl* control, std::vector<CLinkControl::CLinkKey>& out) {
  if (auto* link = ObjectCast<CLinkControl>(control)) {
    out.insert(out.end(), link->GetKeys().begin(), link->GetKeys().end());
    return;
  }
  auto* clips = ObjectCast<CRTSClipControl>(control);
  if (clips == nullptr) return;
  for (const CClipKey& k : clips->Keys) {
    std::vector<CLinkControl::CLinkKey> nested;
    GatherLinkKeys(clips->SourceOf(k), nested);
    for (auto& g : nested) {
      // Each level of nesting divides by the frequency of its own clip key: a link key at 1200 in
      // a clip of frequency 2 comes out at 600.
      g.Time = RoundTicks(static_cast<float>(g.Time) / ClipKeyFrequency(k));
      out.push_back(g);
    }
  }
}

// Clears the link clips that start at t and places a new empty link clip there.
Result PlaceLinkClipAt(CRTSClipControl& channel, QVTime t, CLinkControl*& clip) {
  // Walking down keeps the unvisited indices valid after an erase. Only keys go; Layers is
  // untouched, so the ClipIDs of the remaining keys still fit.
  for (std::size_t i = channel.Keys.size(); i-- > 0;)
    if (channel.Keys[i].Time == t) channel.Keys.erase(channel.Keys.begin() + static_cast<std::ptrdiff_t>(i));
  CPointer<CBase> made;
  QV_TRY(CLinkControl::CreateInstance(made));
  clip = static_cast<CLinkControl*>(made.Get());
  const auto id = static_cast<std::int32_t>(channel.Layers.size());
  QV_TRY(channel.AddClip(clip, false));
  CClipKey key;
  key.Time = t;
  key.ClipID = id;
  return channel.SetClipKey(key);
}

// The new link clip at t: through the channel's object (its link clips in
// t's frame cleared with their partners, a link clip appended), or, on a
// channel that drives no object, on the channel alone.
Result PlaceLinkClip(CRTSClipControl& channel, QVTime t, float frameRate, CLinkControl*& clip) {
  CTelra* object = channel.GetControlledObject();
  if (object == nullptr) return PlaceLinkClipAt(channel, t, clip);
  SClipRange range;
  range.Start = range.End = t;
  range.FrameRate = frameRate;
  QV_TRY(ResetLinkChannelAt(object, range));
  std::uint32_t current = 0, next = 0;
  QVTime remaining = 0;
  // The lookup fills `current`, so it has to run before the bounds check and the indexing. A clip
  // that merely covers t is not enough: it must start exactly there, or the key would be added to
  // the wrong clip.
  if (channel.FindClipKeyAtTime(t, 0, current, next, remaining) < CS_AFTER_LAST || current >= channel.Keys.size() ||
      channel.Keys[current].Time != t)
    return QV_E_BAD_DATA;
  clip = ObjectCast<CLinkControl>(channel.SourceOf(channel.Keys[current]));
  return clip != nullptr ? QV_OK : QV_E_BAD_DATA;
}

}  // namespace

// Zero, negative, infinite and NaN rates all become 60, so the divisions below never meet them.
float EffectiveFrameRate(float rate) { return rate > 0.0f && std::isfinite(rate) ? rate : 60.0f; }

std::int32_t FrameOfTime(QVTime t, float rate) {
  // At 60 frames a tick time of 150 gives 1.5 and so frame 1; flooring also sends -50 to frame -1,
  // not 0.
  return static_cast<std::int32_t>(std::floor(static_cast<double>(EffectiveFrameRate(rate)) * t / 6000.0));
}

QVTime TimeOfFrame(std::int32_t frame, float rate) {
  // Rounds to the nearest tick: frame 1 at 24 is 250, and frame 7 at 24 is 857 (from 857.14).
  return static_cast<QVTime>(std::lround(static_cast<double>(frame) * 6000.0 / EffectiveFrameRate(rate)));
}

bool ClipIsLinked(CControl* clip) {
  if (clip == nullptr) return false;
  ObjectFilter f;
  f.Rtti = &rtti::CClipLinkData;
  return clip->FindObject(f) != nullptr;
}

Result ExplodeLinkClipKey(CRTSClipControl& channel, std::size_t keyIndex, float frameRate) {
  // Shared by both callbacks: the first fills it in step with `times`, so index i in the second
  // means the same key.
  std::vector<CLinkControl::CLinkKey> gathered;
  return ExplodeClipKeyWith(
      channel, keyIndex,
      [&](CControl* source, std::vector<QVTime>& times) {
        GatherLinkKeys(source, gathered);
        for (const auto& g : gathered) times.push_back(g.Time);
        return QV_OK;
      },
      [&](std::size_t i, QVTime t) {
        CLinkControl* clip = nullptr;
        QV_TRY(PlaceLinkClip(channel, t, frameRate, clip));
        CLinkControl::CLinkKey copy = gathered[i];
        // The new clip already starts at t, so its single key sits at the clip's own zero.
        copy.Time = 0;
        return clip->AddKey(copy);
      });
}

}  // namespace QV
