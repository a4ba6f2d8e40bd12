// An audio track: a timed element that holds an ordered list of cues, each
// placed in the track's timing, and hands its loop factor to every timing
// computed through it.
#pragma once

#include <cstdint>
#include <vector>

#include "qv/audio/AudioCue.h"

namespace QV {

class CAudioTrack : public CAudioCueBase {
 public:
  QV_DECLARE_RTTI(rtti::CAudioTrack)
  CAudioTrack() = default;
  // Copies the timing and the loop factor; the copy holds no cues.
  CAudioTrack(const CAudioTrack& other);
  ~CAudioTrack() override;

  static Result CreateInstance(CPointer<CBase>& out);

  QV_PROTOCOL(Walks, Clone, CloneMap, CopyTo, Load, LoadLegacy, Resolve, CollectSave, Save, Describe, EnumRefs,
              Memory, HasCustom)

  QVTime GetLocalLength() override;
  void SetLocalLength(QVTime target) override;
  QVTime GetTimelineLength() override;
  QVTime GetPlayLength() override;
  void ComputeTimingBelow(const CAudioCueBase* stop, CAudioTiming& timing) override;
  void ComputeTiming(CAudioTiming& timing) override;
  Result CopyAudioLinksTo(CAudioCueBase* other) override;

  // The cue at an index, null past the end (no reference added).
  CAudioCueBase* GetCue(std::uint64_t index) const;
  std::uint64_t GetCueCount() const { return Cues.size(); }
  // Removes the first entry equal to the cue (0 also when it is not there);
  // 0x80000003 for null.
  Result RemoveCue(CAudioCueBase* cue);
  // Removes every cue and resets the loop factor to 1.
  Result ClearCues();
  // The last cue that has started at the time; -1 before the first cue or
  // without cues.
  std::int64_t FindCueIndexAtTime(QVTime time);
  // Removes the cues whose start lies in the range (open at both ends with
  // `strict`); 1 when none was removed.
  Result RemoveCuesInRange(QVTime from, QVTime to, bool strict);

  float Loop = 1.0f;

 protected:
  // Cues enter a track only by loading, copying and deep cloning.
  std::vector<CPointer<CAudioCueBase>> Cues;

 private:
  void Detach(CAudioCueBase* cue);
  QVTime LatestCueEnd();
  Result LoadCues(CIoStream& stream, CMemberLink& link, std::int32_t classVersion, bool legacy);
};

}  // namespace QV
