// The controls of videos and video tracks. The video control switches a
// video's play state by step keys and blends its volume; the track control
// places the track's videos in time by clip keys (which video, how many
// loops) and gives the track its volume and mute.
#pragma once

#include <cstdint>
#include <vector>

#include "qv/control/DataControl.h"
#include "qv/control/Keys.h"
#include "qv/object/Fields.h"
#include "qv/object/Protocol.h"

namespace QV {

class CVideoControl : public CDataControl {
 public:
  QV_DECLARE_RTTI(rtti::CVideoControl)

  class CVideoStateKey : public TKeyRecord<CVideoStateKey, CTimeKey, rtti::CVideoControlCVideoStateKey> {
   public:
    static const TFieldTable<CVideoStateKey>& Fields();
    bool operator==(const CVideoStateKey& o) const { return Time == o.Time && PlayState == o.PlayState; }
    std::int32_t PlayState = 0;  // PS_Playing
  };

  class CVideoVolumeKey : public TKeyRecord<CVideoVolumeKey, CTransitionKey, rtti::CVideoControlCVideoVolumeKey> {
   public:
    static const TFieldTable<CVideoVolumeKey>& Fields();
    float Volume = 0.0f;
  };

  CVideoControl() = default;
  // The data-control part and both key lists; the search hints start again.
  CVideoControl(const CVideoControl& other)
      : CDataControl(other), StateKeys(other.StateKeys), VolumeKeys(other.VolumeKeys) {}

  static Result CreateInstance(CPointer<CBase>& out);

  Result EvaluateData(QVTime time) override;
  QVTime GetLastKeyTime() const override;
  bool IsSameAs(const CControl* other) const;
  QV_PROTOCOL(Clone, CopyTo, Load, LoadLegacy, Save, Describe, Memory)

  std::vector<CVideoStateKey> StateKeys;    // in time order
  std::vector<CVideoVolumeKey> VolumeKeys;  // in time order
  std::uint32_t StateLastIndex = 0;         // search hints, not stored
  std::uint32_t VolumeLastIndex = 0;

 private:
  Result LoadOlderKeys(CIoStream& stream, std::int32_t version);
};

class CVideoTrackControl : public CDataControl {
 public:
  QV_DECLARE_RTTI(rtti::CVideoTrackControl)

  class CVideoClipKey : public TKeyRecord<CVideoClipKey, CTimeKey, rtti::CVideoTrackControlCVideoClipKey> {
   public:
    static const TFieldTable<CVideoClipKey>& Fields();
    bool operator==(const CVideoClipKey& o) const {
      return Time == o.Time && VideoID == o.VideoID && LoopCount == o.LoopCount;
    }
    std::int32_t VideoID = -1;  // index of a video of the track
    std::uint32_t LoopCount = 1;
  };

  class CTrackVolumeKey : public TKeyRecord<CTrackVolumeKey, CTransitionKey, rtti::CVideoTrackControlCTrackVolumeKey> {
   public:
    static const TFieldTable<CTrackVolumeKey>& Fields();
    float Volume = 1.0f;
    bool Mute = false;
  };

  // Clip ends past this many ticks are held there.
  static constexpr std::int64_t kLatestClipEnd = 0x3FFFFFFF;

  CVideoTrackControl() = default;
  CVideoTrackControl(const CVideoTrackControl& other)
      : CDataControl(other), ClipKeys(other.ClipKeys), VolumeKeys(other.VolumeKeys) {}

  static Result CreateInstance(CPointer<CBase>& out);

  Result EvaluateData(QVTime time) override;
  QVTime GetLastKeyTime() const override;
  bool IsSameAs(const CControl* other) const;
  QV_PROTOCOL(Clone, CopyTo, Load, LoadLegacy, Save, Describe, Memory)

  std::vector<CVideoClipKey> ClipKeys;      // in time order
  std::vector<CTrackVolumeKey> VolumeKeys;  // in time order
  std::uint32_t ClipLastIndex = 0;          // search hints, not stored
  std::uint32_t VolumeLastIndex = 0;

 private:
  Result LoadOlderKeys(CIoStream& stream, std::int32_t version);
};

}  // namespace QV
