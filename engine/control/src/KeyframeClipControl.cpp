/*
 * Holds a keyframe control whose track is cut into named clips, with a second list that places
 * those clips in time. Clip bounds are floats on the key time axis as it was before BakeFrequency,
 * which divides the key times and notes the divisor in ClipTimeScale. ExtractClip uses that
 * divisor to bring the bounds onto the baked key times, then copies the matching keys into a new
 * plain keyframe control. Loading runs the keyframe part first and then both lists, with older
 * record versions converted on the way in; Save writes the current layout.
 */
#include "qv/control/KeyframeClipControl.h"
#include "qv/object/Protocol.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "qv/control/Clip.h"
#include "qv/foundation/TextCodec.h"
#include "qv/object/ClassCreator.h"
#include "qv/object/CustomData.h"
#include "qv/persistence/StreamIo.h"

namespace QV {

// Stops at the first zero, or takes the whole array when there is none, so a name that fills
// ClipName completely still reads back.
WString CKeyframeClipControl::Clip::Name() const {
  const auto end = std::find(ClipName.begin(), ClipName.end(), u'\0');
  return WString(ClipName.begin(), end);
}

void CKeyframeClipControl::Clip::SetName(const WString& name) {
  // The zero fill comes first so that a shorter name leaves no tail of the old one; a name longer
  // than the array is cut to its size.
  ClipName.fill(u'\0');
  std::copy_n(name.begin(), std::min(name.size(), ClipName.size()), ClipName.begin());
}

CKeyframeClipControl::CKeyframeClipControl(const CKeyframeClipControl& other)
    : CKeyframeControl(other), Clips(other.Clips), ClipPlacements(other.ClipPlacements),
      ClipTimeScale(other.ClipTimeScale) {
  // A copy starts with RT_CLAMP whatever repeat mode the source has.
  Repeat = RT_CLAMP;
}

Result CKeyframeClipControl::CreateInstance(CPointer<CBase>& out) { return CreateObjectOf<CKeyframeClipControl>(out); }

Result CKeyframeClipControl::Clone(CPointer<CBase>& out) const { return CloneByCopy(*this, out); }

// Content is handed over through Clone only.
Result CKeyframeClipControl::CopyTo(CBase*, std::vector<CPointer<CBase>>&) const { return QV_E_INVALID_ARG; }

Result CKeyframeClipControl::BakeFrequency() {
  // The divisor must be noted before the base call, because that call resets Frequency to 1 once
  // the key times are divided.
  ClipTimeScale = Frequency;
  return CKeyframeControl::BakeFrequency();
}

// Copies the keys from the clip's start to its end, both inclusive, into a new control and moves
// them so that the start becomes time 0. With a ClipTimeScale of 2, a ClipStart of 9600 becomes
// 4800, and a key at 6000 ends up at 1200. No keys, a bad index or a failed allocation gives an
// empty pointer.
CPointer<CKeyframeControl> CKeyframeClipControl::ExtractClip(std::size_t index) {
  SetModified(true);
  if (RtsKeys.empty() || index >= Clips.size()) return {};
  std::vector<CRtsKey> keys = RtsKeys;
  // Negative times are raised to 0 in the local copy; RtsKeys itself keeps them.
  for (CRtsKey& k : keys) k.Time = std::max<QVTime>(k.Time, 0);
  CPointer<CKeyframeControl> out(new (std::nothrow) CKeyframeControl);
  if (!out) return {};
  out->Frequency = Frequency;
  out->SetModified(true);

  // A scale of 0 (or not finite) means BakeFrequency divided nothing out.
  const float scale = (ClipTimeScale == 0.0f || !std::isfinite(ClipTimeScale)) ? 1.0f : ClipTimeScale;
  const Clip& clip = Clips[index];
  QVTime start = RoundTicks(clip.ClipStart / scale);
  QVTime end = RoundTicks(clip.ClipEnd / scale);
  const QVTime last = keys.back().Time;
  // A clip that starts after the last key shrinks to that key, so the search below still finds
  // one.
  if (start > last) start = end = last;

  std::size_t first = keys.size();
  for (std::size_t i = 0; i < keys.size(); ++i)
    if (keys[i].Time >= start) {
      first = i;
      break;
    }
  if (first == keys.size()) return {};
  std::size_t stop = keys.size();
  // The scan begins after first, so the first key is taken even when it lies past the end. For
  // keys at 0, 100 and 200 and a clip from 120 to 150, the result is the key at 200, stored at
  // time 80.
  for (std::size_t i = first + 1; i < keys.size(); ++i)
    if (keys[i].Time > end) {
      stop = i;
      break;
    }
  // Each key gets TT_NONE and a strength of 50 in place of its source transition. The subtraction
  // runs in 64 bits, so two distant times cannot overflow it.
  for (std::size_t i = first; i < stop; ++i)
    if (Failed(out->SetKeyAt(TickSum(std::int64_t(keys[i].Time) - start), keys[i].Value, TT_NONE, 50.0f))) return {};

  // An empty result needs its own case, since the count minus 1 would wrap around.
  out->LastIndex = out->GetKeyCount() == 0 ? 0 : static_cast<std::uint32_t>(out->GetKeyCount() - 1);
  out->SetName(clip.Name());
  out->SetModified(true);
  return out;
}

// ---------------------------------------------------------------- persistence

Result CKeyframeClipControl::LoadClipLists(CIoStream& stream, bool narrowNames, float legacyOffset, bool msTimes) {
  std::uint32_t count = 0;
  QV_TRY(ReadU32(stream, count));
  // The sizes are those of one stored clip: a name of 32 or 64 bytes plus four 4-byte fields,
  // hence 48 or 80.
  QV_TRY(CheckStreamCount(stream, count, narrowNames ? 48 : 80));
  Clips.assign(count, Clip{});
  for (Clip& c : Clips) {
    if (narrowNames) {
      char bytes[32];
      QV_TRY(stream.Read(bytes, sizeof(bytes), sizeof(bytes)));
      // A stored name that uses all 32 bytes has no zero, and then the whole buffer is the name.
      const std::size_t n = std::find(bytes, bytes + sizeof(bytes), '\0') - bytes;
      WString name = AnsiToWide(std::string_view(bytes, n));
      // The name keeps room for its terminating zero.
      if (name.size() > 31) name.resize(31);
      c.SetName(name);
    } else {
      QV_TRY(stream.Read(c.ClipName.data(), 64, 64));
    }
    QV_TRY(ReadI32(stream, c.ValueA));
    QV_TRY(ReadI32(stream, c.ValueB));
    QV_TRY(ReadValue(stream, c.ClipStart));
    QV_TRY(ReadValue(stream, c.ClipEnd));
    // The offset comes off before any conversion because it is in the unit of the stored times. A
    // time that turns negative here is left as it is by MsToFrameTicks.
    c.ClipStart -= legacyOffset;
    c.ClipEnd -= legacyOffset;
    if (msTimes) {
      MsToFrameTicks(c.ClipStart);
      MsToFrameTicks(c.ClipEnd);
    }
  }
  QV_TRY(ReadU32(stream, count));
  // A placement takes 12 bytes: a float time, an index and a loop count.
  QV_TRY(CheckStreamCount(stream, count, 12));
  ClipPlacements.assign(count, Placement{});
  for (Placement& p : ClipPlacements) {
    QV_TRY(ReadValue(stream, p.PlaceTime));
    QV_TRY(ReadI32(stream, p.ClipIndex));
    QV_TRY(ReadU32(stream, p.PlaceLoopCount));
    if (msTimes) MsToFrameTicks(p.PlaceTime);
  }
  return QV_OK;
}

QV_LOAD_PARTS(CKeyframeClipControl, CKeyframeControl)

Result CKeyframeClipControl::LoadOwnPart(CIoStream& stream, CMemberLink&, std::int32_t v, bool legacy) {
  // Current records keep a blend weight in Weight and tick times.
  if (!legacy) return LoadClipLists(stream, false, 0.0f, false);
  // Where the keyframe part took Weight as a time offset (the key times had
  // it subtracted), the clip times carry the same offset.
  const bool weightIsOffset = StoredClassVersion(stream, rtti::CKeyframeControl) <= 200;
  // The two limits differ by one version: a record at exactly 200 already has 64-byte names but
  // still has its times in milliseconds.
  return LoadClipLists(stream, v < 200, weightIsOffset ? Weight : 0.0f, v <= 200);
}

Result CKeyframeClipControl::Save(CIoStream& stream, CProgress* progress) const {
  // The order and field sizes must match what LoadClipLists reads for a current record: the
  // keyframe part, the clips with 64-byte names, then the placements.
  QV_TRY(CKeyframeControl::Save(stream, progress));
  QV_TRY(WriteValue(stream, static_cast<std::uint32_t>(Clips.size())));
  for (const Clip& c : Clips) {
    QV_TRY(stream.Write(c.ClipName.data(), 64));
    QV_TRY(WriteValue(stream, c.ValueA));
    QV_TRY(WriteValue(stream, c.ValueB));
    QV_TRY(WriteValue(stream, c.ClipStart));
    QV_TRY(WriteValue(stream, c.ClipEnd));
  }
  QV_TRY(WriteValue(stream, static_cast<std::uint32_t>(ClipPlacements.size())));
  for (const Placement& p : ClipPlacements) {
    QV_TRY(WriteValue(stream, p.PlaceTime));
    QV_TRY(WriteValue(stream, p.ClipIndex));
    QV_TRY(WriteValue(stream, p.PlaceLoopCount));
  }
  return QV_OK;
}

std::uint64_t CKeyframeClipControl::GetMemorySize() const {
  // The base total already counts the size of a CKeyframeControl, so just the difference is added.
  // Capacity is used because reserved but empty slots take memory too.
  return CKeyframeControl::GetMemorySize() + sizeof(CKeyframeClipControl) - sizeof(CKeyframeControl) +
         Clips.capacity() * sizeof(Clip) + ClipPlacements.capacity() * sizeof(Placement);
}

}  // namespace QV
