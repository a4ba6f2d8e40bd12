// Timed audio elements: the cue base that every placed sound and every
// track shares (start, delay, lengths, speed, volume and pitch factors and a
// volume envelope, placed in the timing of a master element), and the cue,
// one placed sound that plays an audio data object.
#pragma once

#include <cstdint>
#include <vector>

#include "qv/audio/AudioData.h"
#include "qv/control/Time.h"
#include "qv/object/Protocol.h"
#include "qv/scene/Telra.h"

namespace QV {

class CAudioSource;

// The timing of an element through its chain of masters (in memory only).
struct CAudioTiming {
  QVTime Start = 0;
  QVTime Delay = 0;
  float Volume = 0.0f;
  float Speed = 0.0f;
  float Pitch = 0.0f;
  QVTime Begin = 0;
  QVTime End = 0;
  QVTime Intro = 0;
  QVTime Fade = 0;
  QVTime Padding = 0;
  float Priority = 0.0f;
  float Loop = 0.0f;
};

class CAudioCueBase : public CTelra {
 public:
  QV_DECLARE_RTTI(rtti::CAudioCueBase)
  CAudioCueBase() = default;
  // Copies the eleven stored members; the back pointers, the envelope and
  // the dirty flag start empty.
  CAudioCueBase(const CAudioCueBase& other);

  QV_PROTOCOL(Clone, CopyTo, Load, LoadLegacy, Save, Describe, Memory)

  // Lengths of the element, in ticks.
  virtual QVTime GetLocalLength() { return 0; }
  virtual void SetLocalLength(QVTime target) {}
  virtual QVTime GetTimelineLength() { return 0; }
  virtual QVTime GetPlayLength() { return 0; }
  // The timing from this element and its masters up to, not including,
  // `stop`; and through the whole chain.
  virtual void ComputeTimingBelow(const CAudioCueBase* stop, CAudioTiming& timing);
  virtual void ComputeTiming(CAudioTiming& timing);
  // The volume envelope of the chain multiplied with this element's own.
  virtual void GetVolumeEnvelope(std::vector<QVTime>& times, std::vector<float>& values);
  virtual Result CopyAudioLinksTo(CAudioCueBase* other) { return QV_OK; }

  QVTime StartTime = 0;
  QVTime BeginTime = 0;
  QVTime EndTime = 0;
  QVTime IntroTime = 0;
  QVTime FadeTime = 0;
  float Speed = 1.0f;
  float Volume = 1.0f;
  float Pitch = 1.0f;
  QVTime Delay = 0;
  QVTime Padding = 0;
  float Priority = 0.0f;
  bool DirtyTime = false;
  // Back pointers, holding no reference; their holders set and clear them.
  CAudioCueBase* MasterCue = nullptr;
  CAudioSource* ParentAudioSource = nullptr;
  std::vector<QVTime> VolumeTimes;
  std::vector<float> VolumeDatas;

 protected:
  void FillOwnTiming(CAudioTiming& timing) const;
  // The stored record: the current layout (integer ticks), or the older one
  // with float milliseconds; times of class versions below 204 are
  // converted from milliseconds.
  Result LoadRecord(CIoStream& stream, bool currentLayout, std::int32_t classVersion);
};

class CAudioCue : public CAudioCueBase {
 public:
  QV_DECLARE_RTTI(rtti::CAudioCue)
  CAudioCue() = default;
  CAudioCue(const CAudioCue& other) = default;

  static Result CreateInstance(CPointer<CBase>& out);

  QV_PROTOCOL(Walks, Clone, CloneMap, CopyTo, Load, LoadLegacy, Resolve, CollectSave, Save, EnumRefs, Memory,
              HasCustom)
  Result GatherDataUpdate(DataUpdateSet& set, QVTime time, bool force, bool clearDepthDirty,
                          bool onlyMarked) override;

  QVTime GetLocalLength() override;
  void SetLocalLength(QVTime target) override { SetModified(true); }
  QVTime GetTimelineLength() override;
  QVTime GetPlayLength() override;
  Result CopyAudioLinksTo(CAudioCueBase* other) override;

  CAudioData* GetAudioData() const { return AudioData.Get(); }
  void SetAudioData(CAudioData* data) { AudioData.Reset(data); }

 private:
  QVTime SoundTicks(const CAudioTiming& timing) const;

  CPointer<CAudioData> AudioData;
};

// x rounded to the nearest integer, halves away from zero.
QVTime RoundAudioTicks(float x);

}  // namespace QV
