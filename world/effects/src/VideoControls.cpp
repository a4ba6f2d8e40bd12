#include "qv/effects/VideoControls.h"

#include <algorithm>
#include <cmath>

#include "qv/control/StepKeys.h"
#include "qv/effects/Video.h"
#include "qv/object/ClassCreator.h"
#include "qv/persistence/StreamIo.h"

namespace QV {
namespace {

const WString kStateKeyNames[] = {u"PS_Playing", u"PS_Paused", u"PS_Stopped"};

// Key times of the oldest layouts: float milliseconds, rounded and turned
// into ticks.
Result ReadMillisecondTimes(CIoStream& stream, std::vector<QVTime>& times) {
  QV_TRY(StreamReadKeyTimes(stream, 0, times, 1, 0));
  for (QVTime& t : times) ConvertLegacyTimeToTicks(t);
  return QV_OK;
}

// The oldest volume curve: times, then a count and that many records of a
// float volume and an int transition type. Only records that have a time
// become keys; every stored record is read.
template <class Key>
Result ReadMillisecondVolumeKeys(CIoStream& stream, std::vector<Key>& out) {
  std::vector<QVTime> times;
  QV_TRY(ReadMillisecondTimes(stream, times));
  std::uint32_t count = 0;
  QV_TRY(ReadU32(stream, count));
  QV_TRY(CheckStreamCount(stream, count, 8));
  std::vector<Key> keys(std::min<std::size_t>(count, times.size()));
  for (std::uint32_t i = 0; i < count; ++i) {
    float volume = 0.0f;
    std::int32_t type = 0;
    QV_TRY(ReadValue(stream, volume));
    QV_TRY(ReadI32(stream, type));
    if (i >= keys.size()) continue;
    keys[i].Time = times[i];
    keys[i].Volume = volume;
    keys[i].TransitionType = type;
  }
  out = std::move(keys);
  return QV_OK;
}

// The volume between the keys bracketing t: the lower key's value moved
// towards the upper one's by the upper key's easing.
template <class Key>
const Key* BlendVolume(QVTime t, const std::vector<Key>& keys, std::uint32_t& hint, float& volume) {
  float f = 0.0f;
  std::uint32_t lo = 0, hi = 0;
  if (FindKeyIndexAtTime(t, keys, hint, f, lo, hi) == KS_NO_KEYS) return nullptr;
  const Key& a = keys[lo];
  const Key& b = keys[hi];
  volume = a.Volume + (b.Volume - a.Volume) * b.EvaluateTransition(f);
  return &a;
}

template <class Key>
bool SameVolumeKeys(const std::vector<Key>& a, const std::vector<Key>& b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](const Key& x, const Key& y) {
    return static_cast<const CTransitionKey&>(x) == static_cast<const CTransitionKey&>(y) &&
           std::fabs(x.Volume - y.Volume) < 1e-5f;
  });
}

}  // namespace

// ================================================================ video control

const TFieldTable<CVideoControl::CVideoStateKey>& CVideoControl::CVideoStateKey::Fields() {
  static const TFieldTable<CVideoStateKey> table(nullptr, {
      Field<&CVideoStateKey::PlayState>(u"PlayStates").Enum(kStateKeyNames, 3),
  });
  return table;
}

const TFieldTable<CVideoControl::CVideoVolumeKey>& CVideoControl::CVideoVolumeKey::Fields() {
  static const TFieldTable<CVideoVolumeKey> table(nullptr, {
      Field<&CVideoVolumeKey::Volume>(u"Volume"),
  });
  return table;
}

Result CVideoControl::CreateInstance(CPointer<CBase>& out) { return CreateObjectOf<CVideoControl>(out); }

Result CVideoControl::EvaluateData(QVTime time) {
  const Result base = CDataControl::EvaluateData(time);
  if (Failed(base) || base == QV_NOTHING) return base;
  auto* video = ObjectCast<CVideo>(GetControlledObject());
  if (video == nullptr) return QV_E_INVALID_ARG;
  if (StateKeys.empty() && VolumeKeys.empty()) return QV_NOTHING;
  std::int32_t state = video->PlayState;
  if (!StateKeys.empty()) {
    FindStepKeyIndexAtTime(time, StateKeys, StateLastIndex, StateLastIndex);
    state = StateKeys[StateLastIndex].PlayState;
  }
  float volume = video->Volume;
  BlendVolume(time, VolumeKeys, VolumeLastIndex, volume);
  video->PlayState = state;
  video->SetModified(true);
  video->Volume = volume;
  video->SetModified(true);
  return QV_OK;
}

bool CVideoControl::IsSameAs(const CControl* other) const {
  const auto* o = ObjectCast<CVideoControl>(const_cast<CControl*>(other));
  return o != nullptr && StateKeys == o->StateKeys && SameVolumeKeys(VolumeKeys, o->VolumeKeys);
}

// Class versions 1.00 and 1.01: the state key times and the states as two
// lists (only pairs that both hold become keys; every state is read), and
// in 1.01 the volume curve in its oldest form.
Result CVideoControl::LoadOlderKeys(CIoStream& stream, std::int32_t version) {
  std::vector<QVTime> times;
  QV_TRY(ReadMillisecondTimes(stream, times));
  std::uint32_t count = 0;
  QV_TRY(ReadU32(stream, count));
  QV_TRY(CheckStreamCount(stream, count, 4));
  std::vector<CVideoStateKey> keys(std::min<std::size_t>(count, times.size()));
  for (std::uint32_t i = 0; i < count; ++i) {
    std::int32_t state = 0;
    QV_TRY(ReadI32(stream, state));
    if (i >= keys.size()) continue;
    keys[i].Time = times[i];
    keys[i].PlayState = state;
  }
  StateKeys = std::move(keys);
  if (version == 101) return ReadMillisecondVolumeKeys(stream, VolumeKeys);
  return QV_OK;
}

// ================================================================ track control

// Version 1.00 keys hold one int (dropped); from 1.01 the video and loops.
const TFieldTable<CVideoTrackControl::CVideoClipKey>& CVideoTrackControl::CVideoClipKey::Fields() {
  static const TFieldTable<CVideoClipKey> table(nullptr, {
      Dropped<CVideoClipKey, std::int32_t>().Until(100),
      Field<&CVideoClipKey::VideoID>(u"Video ID").Since(101),
      Field<&CVideoClipKey::LoopCount>(u"Loop Count").Since(101),
  });
  return table;
}

const TFieldTable<CVideoTrackControl::CTrackVolumeKey>& CVideoTrackControl::CTrackVolumeKey::Fields() {
  static const TFieldTable<CTrackVolumeKey> table(nullptr, {
      Field<&CTrackVolumeKey::Volume>(u"Volume"),
      Field<&CTrackVolumeKey::Mute>(u"Mute").Since(101),
  });
  return table;
}

Result CVideoTrackControl::CreateInstance(CPointer<CBase>& out) { return CreateObjectOf<CVideoTrackControl>(out); }

Result CVideoTrackControl::EvaluateData(QVTime time) {
  const Result base = CDataControl::EvaluateData(time);
  if (Failed(base) || base == QV_NOTHING) return base;
  auto* track = ObjectCast<CVideoTrack>(GetControlledObject());
  if (track == nullptr) return QV_E_INVALID_ARG;
  // Where a clip ends: its start and its loops of its video's length, in
  // 64 bits and held at the latest time a clip may end.
  auto end = [track](const CVideoClipKey& k) {
    QVTime length = 0;
    track->GetVideoLength(k.VideoID, length);
    return std::min(static_cast<std::int64_t>(k.Time) + static_cast<std::int64_t>(k.LoopCount) * length,
                    kLatestClipEnd);
  };
  QVTime start = 0;
  std::int32_t index = -1;
  std::int32_t frame = CVideoTrack::PF_FirstFrame;
  bool loop = false;
  float f = 0.0f;
  std::uint32_t lo = 0, hi = 0;
  const std::int32_t found = FindKeyIndexAtTime(time, ClipKeys, ClipLastIndex, f, lo, hi);
  if (found == KS_BEFORE_FIRST) {
    start = ClipKeys.front().Time;
    index = 0;
  } else if (found != KS_NO_KEYS) {
    const CVideoClipKey& l = ClipKeys[lo];
    const bool between = found == KS_FORWARD || found == KS_BACKWARD;
    if (between && time > end(l)) {
      start = ClipKeys[hi].Time;
      index = ClipKeys[hi].VideoID;
    } else {
      start = l.Time;
      index = l.VideoID;
      frame = found == KS_AFTER_LAST && time > end(l) ? CVideoTrack::PF_LastFrame : CVideoTrack::PF_UpdateFrame;
    }
    loop = l.LoopCount >= 2 && time < end(l);
  }
  float volume = 1.0f;
  bool mute = false;
  if (const CTrackVolumeKey* lower = BlendVolume(time, VolumeKeys, VolumeLastIndex, volume)) mute = lower->Mute;
  track->StartTime = start;
  track->PlayIndex = index;
  track->SetModified(true);
  track->PlayFrame = frame;
  track->SetModified(true);
  track->Loop = loop;
  track->SetModified(true);
  track->Volume = volume;
  track->SetModified(true);
  track->Mute = mute;
  track->SetModified(true);
  return QV_OK;
}

bool CVideoTrackControl::IsSameAs(const CControl* other) const {
  const auto* o = ObjectCast<CVideoTrackControl>(const_cast<CControl*>(other));
  if (o == nullptr || ClipKeys != o->ClipKeys || !SameVolumeKeys(VolumeKeys, o->VolumeKeys)) return false;
  for (std::size_t i = 0; i < VolumeKeys.size(); ++i)
    if (VolumeKeys[i].Mute != o->VolumeKeys[i].Mute) return false;
  return true;
}

// Class versions 1.00 and 1.01: clip records of an older kind (times and
// ints, read and dropped), and in 1.01 the volume curve in its oldest form,
// which becomes the volume keys.
Result CVideoTrackControl::LoadOlderKeys(CIoStream& stream, std::int32_t version) {
  std::vector<QVTime> times;
  QV_TRY(ReadMillisecondTimes(stream, times));
  std::vector<std::int32_t> dropped;
  QV_TRY(ReadCountedArray(stream, dropped));
  if (version == 101) return ReadMillisecondVolumeKeys(stream, VolumeKeys);
  return QV_OK;
}

}  // namespace QV
