// The controls of videos and video tracks. The video control switches a
// video's play state by step keys and blends its volume; the track control
// places the track's videos in time by clip keys (which video, how many
// loops) and gives the track its volume and mute.
#pragma once

#include <algorithm>
#include <cstdint>
#include <tuple>
#include <vector>

#include "qv/control/DataControl.h"
#include "qv/control/Keys.h"
#include "qv/object/CustomData.h"
#include "qv/object/Fields.h"
#include "qv/object/MemberReports.h"
#include "qv/object/Protocol.h"
#include "qv/persistence/StreamIo.h"

namespace QV {

// A data control of two time-sorted key lists, a step or time-key list and
// a transition-key list, each with the index where its last search ended
// (not stored). Derived gives its lists and hints as Lists() and Hints()
// (tuples of references), its description titles (kGroup, kFirstTitle,
// kSecondTitle) and LoadOlderKeys for records older than class version 1.02.
template <class Derived>
class TKeyListPairControl : public CDataControl {
 public:
  TKeyListPairControl() = default;
  TKeyListPairControl(const TKeyListPairControl& other) : CDataControl(other) {}

  QVTime GetLastKeyTime() const override {
    const auto [first, second] = self().Lists();
    return std::max({QVTime(0), first.empty() ? 0 : first.back().Time, second.empty() ? 0 : second.back().Time});
  }
  // The data-control part and both key lists; the search hints start again.
  Result Clone(CPointer<CBase>& out) const override { return CloneByCopy(self(), out); }
  Result CopyTo(CBase* target, std::vector<CPointer<CBase>>& displaced) const override {
    if (target == nullptr) return QV_E_BAD_DATA;
    QV_TRY(CDataControl::CopyTo(target, displaced));
    auto* t = ObjectCast<Derived>(target);
    if (t == nullptr) return QV_E_BAD_DATA;
    if (t != this) t->Lists() = self().Lists();
    t->Hints() = self().Hints();
    return QV_OK;
  }
  Result Load(CIoStream& stream, CMemberLink& link, CProgress* progress) override {
    if (StreamVersion(stream) <= 301) return LoadLegacy(stream, link, progress);
    QV_TRY(CDataControl::Load(stream, link, progress));
    return LoadKeyLists(stream);
  }
  Result LoadLegacy(CIoStream& stream, CMemberLink& link, CProgress* progress) override {
    QV_TRY(CDataControl::LoadLegacy(stream, link, progress));
    QV_TRY(ReadClassVersion(Derived::Rtti(), stream));
    const std::int32_t v = StoredClassVersion(stream, Derived::Rtti());
    return v >= 102 ? LoadKeyLists(stream) : self().LoadOlderKeys(stream, v);
  }
  Result Save(CIoStream& stream, CProgress* progress) const override {
    QV_TRY(CDataControl::Save(stream, progress));
    const auto [first, second] = self().Lists();
    QV_TRY(WriteKeys(stream, first));
    return WriteKeys(stream, second);
  }
  void DescribeMembers(IMemberVisitor& visitor) override {
    auto [first, second] = self().Lists();
    auto [firstHint, secondHint] = self().Hints();
    visitor.BeginGroup(Derived::kGroup);
    visitor.EnterGroup();
    DescribeKeys(visitor, Derived::kFirstTitle, firstHint, first);
    DescribeKeys(visitor, Derived::kSecondTitle, secondHint, second);
    visitor.LeaveGroup();
    CDataControl::DescribeMembers(visitor);
  }
  std::uint64_t GetMemorySize() const override {
    const auto [first, second] = self().Lists();
    return CDataControl::GetMemorySize() + (sizeof(Derived) - sizeof(CDataControl)) +
           first.capacity() * sizeof(first[0]) + second.capacity() * sizeof(second[0]);
  }

 protected:
  // The fewest bytes a stored key takes: the time part (12), its version
  // header (8) and the oldest form's own fields (4); a transition key's
  // part adds 16.
  static constexpr std::uint32_t kFirstKeyBytes = 12 + 8 + 4;
  static constexpr std::uint32_t kSecondKeyBytes = 28 + 8 + 4;

  // A u32 count and that many keys, the count checked against the bytes
  // left. On a failure the keys read before it keep their values, the rest
  // the defaults.
  template <class Key>
  static Result ReadKeys(CIoStream& stream, std::vector<Key>& out, std::uint32_t minBytes) {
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

 private:
  Result LoadKeyLists(CIoStream& stream) {
    auto [first, second] = self().Lists();
    QV_TRY(ReadKeys(stream, first, kFirstKeyBytes));
    return ReadKeys(stream, second, kSecondKeyBytes);
  }
  template <class Key>
  static Result WriteKeys(CIoStream& stream, const std::vector<Key>& keys) {
    QV_TRY(WriteValue(stream, static_cast<std::uint32_t>(keys.size())));
    for (const Key& k : keys) QV_TRY(k.Save(stream));
    return QV_OK;
  }
  // A list's group: its search hint, then one item per key.
  template <class Key>
  static void DescribeKeys(IMemberVisitor& visitor, const char16_t* title, std::uint32_t& hint, std::vector<Key>& keys) {
    visitor.BeginGroup(title);
    visitor.EnterGroup();
    visitor.MemberUInt(u"LastIndex", &hint, true);
    ReportItemGroups(visitor, keys);
    visitor.LeaveGroup();
  }
  Derived& self() { return static_cast<Derived&>(*this); }
  const Derived& self() const { return static_cast<const Derived&>(*this); }
};

class CVideoControl : public TKeyListPairControl<CVideoControl> {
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

  static constexpr const char16_t* kGroup = u"CVideoControl Member";
  static constexpr const char16_t* kFirstTitle = u"PlayState";
  static constexpr const char16_t* kSecondTitle = u"Volume";

  CVideoControl() = default;
  CVideoControl(const CVideoControl& other)
      : TKeyListPairControl(other), StateKeys(other.StateKeys), VolumeKeys(other.VolumeKeys) {}

  static Result CreateInstance(CPointer<CBase>& out);

  Result EvaluateData(QVTime time) override;
  bool IsSameAs(const CControl* other) const;

  auto Lists() { return std::tie(StateKeys, VolumeKeys); }
  auto Lists() const { return std::tie(StateKeys, VolumeKeys); }
  auto Hints() { return std::tie(StateLastIndex, VolumeLastIndex); }
  auto Hints() const { return std::tie(StateLastIndex, VolumeLastIndex); }
  Result LoadOlderKeys(CIoStream& stream, std::int32_t version);

  std::vector<CVideoStateKey> StateKeys;    // in time order
  std::vector<CVideoVolumeKey> VolumeKeys;  // in time order
  std::uint32_t StateLastIndex = 0;
  std::uint32_t VolumeLastIndex = 0;
};

class CVideoTrackControl : public TKeyListPairControl<CVideoTrackControl> {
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

  static constexpr const char16_t* kGroup = u"CVideoTrackControl Member";
  static constexpr const char16_t* kFirstTitle = u"Video State Key";
  static constexpr const char16_t* kSecondTitle = u"Volume Key";
  // Clip ends past this many ticks are held there.
  static constexpr std::int64_t kLatestClipEnd = 0x3FFFFFFF;

  CVideoTrackControl() = default;
  CVideoTrackControl(const CVideoTrackControl& other)
      : TKeyListPairControl(other), ClipKeys(other.ClipKeys), VolumeKeys(other.VolumeKeys) {}

  static Result CreateInstance(CPointer<CBase>& out);

  Result EvaluateData(QVTime time) override;
  bool IsSameAs(const CControl* other) const;

  auto Lists() { return std::tie(ClipKeys, VolumeKeys); }
  auto Lists() const { return std::tie(ClipKeys, VolumeKeys); }
  auto Hints() { return std::tie(ClipLastIndex, VolumeLastIndex); }
  auto Hints() const { return std::tie(ClipLastIndex, VolumeLastIndex); }
  Result LoadOlderKeys(CIoStream& stream, std::int32_t version);

  std::vector<CVideoClipKey> ClipKeys;      // in time order
  std::vector<CTrackVolumeKey> VolumeKeys;  // in time order
  std::uint32_t ClipLastIndex = 0;
  std::uint32_t VolumeLastIndex = 0;
};

}  // namespace QV
