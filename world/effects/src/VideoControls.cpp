#include "qv/effects/VideoControls.h"

#include <algorithm>
#include <cmath>

#include "qv/control/StepKeys.h"
#include "qv/effects/Video.h"
#include "qv/object/ClassCreator.h"
#include "qv/object/CustomData.h"
#include "qv/object/MemberReports.h"
#include "qv/persistence/StreamIo.h"

namespace QV {
namespace {

const WString kStateKeyNames[] = {u"PS_Playing", u"PS_Paused", u"PS_Stopped"};

// The fewest bytes a stored key takes: the time part (12), its version
// header (8) and the oldest form's own fields; a transition key's part is 28.
constexpr std::uint32_t kTimeKeyBytes = 12 + 8;
constexpr std::uint32_t kTransitionKeyBytes = 28 + 8;

// A u32 count and that many keys, the count checked against the bytes left.
// On a failure the keys read before it keep their values, the rest the
// defaults.
template <class Key>
Result ReadKeys(CIoStream& stream, std::vector<Key>& out, std::uint32_t minBytes) {
  std::uint32_t count = 0;
  QV_TRY(ReadU32(stream, count));
  QV_TRY(CheckStreamCount(stream, count, minBytes));
  std::vector<Key> keys(count);
  Result r = QV_OK;
  for (Key& k : keys)
    if (Failed(r = k.Load(stream))) break;
  out = std::move(keys);
  return r;
}

template <class Key>
Result WriteKeys(CIoStream& stream, const std::vector<Key>& keys) {
  QV_TRY(WriteValue(stream, static_cast<std::uint32_t>(keys.size())));
  for (const Key& k : keys) QV_TRY(k.Save(stream));
  return QV_OK;
}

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
QVTime LastTimeOf(const std::vector<Key>& keys) {
  return keys.empty() ? 0 : keys.back().Time;
}

template <class Key>
bool SameVolumeKeys(const std::vector<Key>& a, const std::vector<Key>& b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](const Key& x, const Key& y) {
    return static_cast<const CTransitionKey&>(x) == static_cast<const CTransitionKey&>(y) &&
           std::fabs(x.Volume - y.Volume) < 1e-5f;
  });
}

// A key list group: its search hint, then one item per key.
template <class Key>
void DescribeKeyGroup(IMemberVisitor& visitor, const WString& title, std::uint32_t& hint, std::vector<Key>& keys) {
  visitor.BeginGroup(title);
  visitor.EnterGroup();
  visitor.MemberUInt(u"LastIndex", &hint, true);
  ReportItemGroups(visitor, keys);
  visitor.LeaveGroup();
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

QVTime CVideoControl::GetLastKeyTime() const {
  return std::max({QVTime(0), LastTimeOf(StateKeys), LastTimeOf(VolumeKeys)});
}

bool CVideoControl::IsSameAs(const CControl* other) const {
  const auto* o = ObjectCast<CVideoControl>(const_cast<CControl*>(other));
  return o != nullptr && StateKeys == o->StateKeys && SameVolumeKeys(VolumeKeys, o->VolumeKeys);
}

Result CVideoControl::Clone(CPointer<CBase>& out) const { return CloneByCopy(*this, out); }

Result CVideoControl::CopyTo(CBase* target, std::vector<CPointer<CBase>>& displaced) const {
  if (target == nullptr) return QV_E_BAD_DATA;
  QV_TRY(CDataControl::CopyTo(target, displaced));
  auto* t = ObjectCast<CVideoControl>(target);
  if (t == nullptr) return QV_E_BAD_DATA;
  if (t != this) {
    t->StateKeys = StateKeys;
    t->VolumeKeys = VolumeKeys;
  }
  t->StateLastIndex = StateLastIndex;
  t->VolumeLastIndex = VolumeLastIndex;
  return QV_OK;
}

Result CVideoControl::Load(CIoStream& stream, CMemberLink& link, CProgress* progress) {
  if (StreamVersion(stream) <= 301) return CVideoControl::LoadLegacy(stream, link, progress);
  QV_TRY(CDataControl::Load(stream, link, progress));
  QV_TRY(ReadKeys(stream, StateKeys, kTimeKeyBytes + 4));
  return ReadKeys(stream, VolumeKeys, kTransitionKeyBytes + 4);
}

Result CVideoControl::LoadLegacy(CIoStream& stream, CMemberLink& link, CProgress* progress) {
  QV_TRY(CDataControl::LoadLegacy(stream, link, progress));
  QV_TRY(ReadClassVersion(Rtti(), stream));
  const std::int32_t v = StoredClassVersion(stream, Rtti());
  if (v >= 102) {
    QV_TRY(ReadKeys(stream, StateKeys, kTimeKeyBytes + 4));
    return ReadKeys(stream, VolumeKeys, kTransitionKeyBytes + 4);
  }
  return LoadOlderKeys(stream, v);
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

Result CVideoControl::Save(CIoStream& stream, CProgress* progress) const {
  QV_TRY(CDataControl::Save(stream, progress));
  QV_TRY(WriteKeys(stream, StateKeys));
  return WriteKeys(stream, VolumeKeys);
}

void CVideoControl::DescribeMembers(IMemberVisitor& visitor) {
  visitor.BeginGroup(u"CVideoControl Member");
  visitor.EnterGroup();
  DescribeKeyGroup(visitor, u"PlayState", StateLastIndex, StateKeys);
  DescribeKeyGroup(visitor, u"Volume", VolumeLastIndex, VolumeKeys);
  visitor.LeaveGroup();
  CDataControl::DescribeMembers(visitor);
}

std::uint64_t CVideoControl::GetMemorySize() const {
  return CDataControl::GetMemorySize() + (sizeof(CVideoControl) - sizeof(CDataControl)) +
         StateKeys.capacity() * sizeof(CVideoStateKey) + VolumeKeys.capacity() * sizeof(CVideoVolumeKey);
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

QVTime CVideoTrackControl::GetLastKeyTime() const {
  return std::max({QVTime(0), LastTimeOf(ClipKeys), LastTimeOf(VolumeKeys)});
}

bool CVideoTrackControl::IsSameAs(const CControl* other) const {
  const auto* o = ObjectCast<CVideoTrackControl>(const_cast<CControl*>(other));
  if (o == nullptr || ClipKeys != o->ClipKeys || !SameVolumeKeys(VolumeKeys, o->VolumeKeys)) return false;
  for (std::size_t i = 0; i < VolumeKeys.size(); ++i)
    if (VolumeKeys[i].Mute != o->VolumeKeys[i].Mute) return false;
  return true;
}

Result CVideoTrackControl::Clone(CPointer<CBase>& out) const { return CloneByCopy(*this, out); }

Result CVideoTrackControl::CopyTo(CBase* target, std::vector<CPointer<CBase>>& displaced) const {
  if (target == nullptr) return QV_E_BAD_DATA;
  QV_TRY(CDataControl::CopyTo(target, displaced));
  auto* t = ObjectCast<CVideoTrackControl>(target);
  if (t == nullptr) return QV_E_BAD_DATA;
  if (t != this) {
    t->ClipKeys = ClipKeys;
    t->VolumeKeys = VolumeKeys;
  }
  t->ClipLastIndex = ClipLastIndex;
  t->VolumeLastIndex = VolumeLastIndex;
  return QV_OK;
}

Result CVideoTrackControl::Load(CIoStream& stream, CMemberLink& link, CProgress* progress) {
  if (StreamVersion(stream) <= 301) return CVideoTrackControl::LoadLegacy(stream, link, progress);
  QV_TRY(CDataControl::Load(stream, link, progress));
  QV_TRY(ReadKeys(stream, ClipKeys, kTimeKeyBytes + 4));
  return ReadKeys(stream, VolumeKeys, kTransitionKeyBytes + 4);
}

Result CVideoTrackControl::LoadLegacy(CIoStream& stream, CMemberLink& link, CProgress* progress) {
  QV_TRY(CDataControl::LoadLegacy(stream, link, progress));
  QV_TRY(ReadClassVersion(Rtti(), stream));
  const std::int32_t v = StoredClassVersion(stream, Rtti());
  if (v >= 102) {
    QV_TRY(ReadKeys(stream, ClipKeys, kTimeKeyBytes + 4));
    return ReadKeys(stream, VolumeKeys, kTransitionKeyBytes + 4);
  }
  return LoadOlderKeys(stream, v);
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

Result CVideoTrackControl::Save(CIoStream& stream, CProgress* progress) const {
  QV_TRY(CDataControl::Save(stream, progress));
  QV_TRY(WriteKeys(stream, ClipKeys));
  return WriteKeys(stream, VolumeKeys);
}

void CVideoTrackControl::DescribeMembers(IMemberVisitor& visitor) {
  visitor.BeginGroup(u"CVideoTrackControl Member");
  visitor.EnterGroup();
  DescribeKeyGroup(visitor, u"Video State Key", ClipLastIndex, ClipKeys);
  DescribeKeyGroup(visitor, u"Volume Key", VolumeLastIndex, VolumeKeys);
  visitor.LeaveGroup();
  CDataControl::DescribeMembers(visitor);
}

std::uint64_t CVideoTrackControl::GetMemorySize() const {
  return CDataControl::GetMemorySize() + (sizeof(CVideoTrackControl) - sizeof(CDataControl)) +
         ClipKeys.capacity() * sizeof(CVideoClipKey) + VolumeKeys.capacity() * sizeof(CTrackVolumeKey);
}

}  // namespace QV
