// The clip template that clip controls of every family carry: the source
// controls, one "Control Static" flag per source and the time-sorted clip
// keys that place the sources on the owner's timeline, with the mapping of
// owner time to source time.
#pragma once

#include <cmath>
#include <cstdint>
#include <vector>

#include "qv/control/ChildControls.h"
#include "qv/control/ClipKey.h"
#include "qv/control/Control.h"
#include "qv/persistence/StreamIo.h"

namespace QV {

enum EClipSearch : std::int32_t {
  CS_NO_KEYS = 0,
  CS_BEFORE_FIRST = 1,
  CS_AFTER_LAST = 2,
  CS_ON_KEY = 3,
  CS_FORWARD = 4,
  CS_BACKWARD = 5,
};

// The blend of two transforms that clip controls cross-fade with: the sign
// of the blended Sign, Scale blended and scaled by its magnitude, Stretch
// and Rotate slerped, Translate blended.
inline void BlendTransformsInto(CTransform<float>& out, float w, const CTransform<float>& a,
                                const CTransform<float>& b) {
  const float f = a.Sign + (b.Sign - a.Sign) * w;
  out.Sign = f >= 0.0f ? 1.0f : -1.0f;
  const float m = std::fabs(f);
  out.Scale = CVector3<float>((a.Scale.x + (b.Scale.x - a.Scale.x) * w) * m,
                              (a.Scale.y + (b.Scale.y - a.Scale.y) * w) * m,
                              (a.Scale.z + (b.Scale.z - a.Scale.z) * w) * m);
  CQuaternion<float>::Slerp(out.Stretch, w, a.Stretch, b.Stretch);
  CQuaternion<float>::Slerp(out.Rotate, w, a.Rotate, b.Rotate);
  out.Translate = CVector3<float>(a.Translate.x + (b.Translate.x - a.Translate.x) * w,
                                  a.Translate.y + (b.Translate.y - a.Translate.y) * w,
                                  a.Translate.z + (b.Translate.z - a.Translate.z) * w);
}

// Sum of tick values, saturated to the 32-bit range, so that the lengths,
// offsets and times that files bring can be combined without overflow.
inline QVTime TickSum(std::int64_t v) {
  if (v > INT32_MAX) return INT32_MAX;
  if (v < INT32_MIN) return INT32_MIN;
  return static_cast<QVTime>(v);
}

// The order of a holder's clip part in its stream (after the sources).
enum class EClipPartOrder { FlagsFirst, KeysFirst };

template <class K>
class CClipBase {
 public:
  explicit CClipBase(CControl* owner) : Owner(owner) {}
  CClipBase(const CClipBase&) = delete;
  CClipBase& operator=(const CClipBase&) = delete;

  // ---- sources
  Result AddClip(CControl* c, bool isStatic) {
    QV_TRY(CheckSource(c));
    const Result bound = c->SetControlledObject(Owner->GetControlledObject());
    if (Failed(bound)) return bound;
    QV_TRY(c->AddParentObject(Owner));
    Layers.emplace_back(c);
    ControlStatic.push_back(isStatic);
    Owner->SetModified(true);
    return QV_OK;
  }

  Result SetLayerAt(std::size_t i, CControl* c) {
    if (i >= Layers.size()) return QV_E_INVALID_ARG;
    QV_TRY(CheckSource(c));
    const Result bound = c->SetControlledObject(Owner->GetControlledObject());
    if (Failed(bound)) return bound;
    QV_TRY(c->AddParentObject(Owner));
    if (CControl* old = Layers[i].Get()) {
      old->RemoveParentObject(Owner);
      if (!old->HasParentObjects()) old->SetControlledObject(nullptr);
    }
    Layers[i].Reset(c);
    Owner->SetModified(true);
    return QV_OK;
  }

  // Removes a source and its keys; later sources' keys are renumbered.
  Result RemoveLayer(CControl* c) {
    if (c == nullptr) return QV_E_INVALID_ARG;
    for (std::size_t i = 0; i < Layers.size(); ++i) {
      if (Layers[i].Get() != c) continue;
      QV_TRY(c->RemoveParentObject(Owner));
      if (!c->HasParentObjects()) {
        const Result r = c->SetControlledObject(nullptr);
        if (Failed(r)) return r;
      }
      Layers.erase(Layers.begin() + static_cast<std::ptrdiff_t>(i));
      if (i < ControlStatic.size()) ControlStatic.erase(ControlStatic.begin() + static_cast<std::ptrdiff_t>(i));
      const auto id = static_cast<std::int32_t>(i);
      for (std::size_t k = Keys.size(); k-- > 0;) {
        if (Keys[k].ClipID > id)
          --Keys[k].ClipID;
        else if (Keys[k].ClipID == id)
          Keys.erase(Keys.begin() + static_cast<std::ptrdiff_t>(k));
      }
      Owner->SetModified(true);
      return QV_OK;
    }
    return QV_E_INVALID_ARG;
  }

  Result RemoveAllLayers(bool validRelateToBody) {
    for (auto& c : Layers) {
      if (!c) continue;
      const bool previous = c->SetValidRelateToBody(validRelateToBody);
      if (c->RemoveParentObject(Owner) == QV_OK && !c->HasParentObjects()) {
        const Result r = c->SetControlledObject(nullptr);
        if (Failed(r)) {
          c->SetValidRelateToBody(previous);
          return r;
        }
      }
      c->SetValidRelateToBody(previous);
    }
    Layers.clear();
    ControlStatic.clear();
    const bool previous = Owner->SetValidRelateToBody(validRelateToBody);
    Owner->SetModified(true);
    Owner->SetValidRelateToBody(previous);
    return QV_OK;
  }

  // The source of a key, or null when its ClipID names none.
  CControl* SourceOf(const K& k) const {
    if (k.ClipID < 0 || static_cast<std::size_t>(k.ClipID) >= Layers.size()) return nullptr;
    return Layers[static_cast<std::size_t>(k.ClipID)].Get();
  }

  // Joins sources that appear more than once: keys of a later duplicate
  // name the first occurrence, and the sources after it move down.
  void MergeDuplicateClips() {
    const std::size_t n = Layers.size();
    std::vector<std::int32_t> newIndex(n, -1);
    std::vector<CPointer<CControl>> kept;
    std::vector<bool> keptStatic;
    for (std::size_t i = 0; i < n; ++i) {
      for (std::size_t f = 0; f < i; ++f)
        if (Layers[f].Get() == Layers[i].Get()) {
          newIndex[i] = newIndex[f];
          break;
        }
      if (newIndex[i] >= 0) continue;
      newIndex[i] = static_cast<std::int32_t>(kept.size());
      kept.push_back(Layers[i]);
      keptStatic.push_back(i < ControlStatic.size() && ControlStatic[i]);
    }
    for (K& k : Keys)
      if (k.ClipID >= 0 && static_cast<std::size_t>(k.ClipID) < n) k.ClipID = newIndex[static_cast<std::size_t>(k.ClipID)];
    Layers = std::move(kept);
    ControlStatic = std::move(keptStatic);
  }

  // ---- keys
  Result SetClipKey(const K& k) {
    if constexpr (requires { k.TransitionType; })
      QV_TRY(SetSortedTransitionKey(Keys, k));
    else
      QV_TRY(SetSortedKey(Keys, k));
    Owner->SetModified(true);
    return QV_OK;
  }

  // The same for motion keys, which have no transition of their own.
  Result SetMotionClipKey(const K& k) { return SetClipKey(k); }

  std::int32_t FindClipKeyAtTime(QVTime t, std::uint32_t hint, std::uint32_t& current, std::uint32_t& next,
                                 QVTime& remaining) const {
    const std::size_t n = Keys.size();
    if (n == 0) return CS_NO_KEYS;
    if (t >= Keys[n - 1].Time) {
      current = next = static_cast<std::uint32_t>(n - 1);
      remaining = 0;
      return CS_AFTER_LAST;
    }
    if (t < Keys[0].Time) {
      current = next = 0;
      remaining = 0;
      return CS_BEFORE_FIRST;
    }
    std::size_t d = hint < n ? hint : 0;
    if (t > Keys[d].Time) {
      std::size_t c = d, x = d + 1;
      while (Keys[x].Time < t) {
        ++c;
        ++x;
      }
      remaining = TickSum(std::int64_t(Keys[x].Time) - t);
      current = static_cast<std::uint32_t>(c);
      next = static_cast<std::uint32_t>(x);
      if (remaining == 0) {
        current = next;
        return CS_ON_KEY;
      }
      return CS_FORWARD;
    }
    if (t < Keys[d].Time) {
      std::size_t c = d - 1, x = d;
      while (Keys[c].Time > t) {
        --c;
        --x;
      }
      remaining = TickSum(std::int64_t(Keys[x].Time) - t);
      current = static_cast<std::uint32_t>(c);
      next = static_cast<std::uint32_t>(x);
      if (t == Keys[c].Time) {
        next = current;
        return CS_ON_KEY;
      }
      return CS_BACKWARD;
    }
    current = next = static_cast<std::uint32_t>(d);
    remaining = 0;
    return CS_ON_KEY;
  }

  // The key in play at owner time `time` (taken to the owner's local time
  // over its last key) and the time within that key's source; null without
  // keys or before the first key.
  const K* KeyInPlayAt(QVTime time, QVTime& sourceTime) const {
    std::int32_t loops = 0;
    const QVTime l = Owner->ToLocalTime(time, Owner->GetLastKeyTime(), loops);
    std::uint32_t current = 0, next = 0;
    QVTime remaining = 0;
    const std::int32_t mode = FindClipKeyAtTime(l, 0, current, next, remaining);
    if (mode == CS_NO_KEYS || mode == CS_BEFORE_FIRST) return nullptr;
    const K& k = Keys[current];
    sourceTime = ToSourceTime(TickSum(std::int64_t(l) - k.Time), k);
    return &k;
  }

  // The priority at `time` of an owner whose own priority is `own`: that of
  // the source in play plus its key's, else `own`.
  float PriorityInPlayAt(QVTime time, float own) const {
    QVTime local = 0;
    const K* k = KeyInPlayAt(time, local);
    const CControl* s = k != nullptr ? SourceOf(*k) : nullptr;
    if (s == nullptr) return own;
    return s->GetPriorityAt(local) + k->Priority;
  }
  // Whether the source in play at `time` is enabled there; false when no
  // key plays or its key does not persist.
  bool EnabledInPlayAt(QVTime time) const {
    QVTime local = 0;
    const K* k = KeyInPlayAt(time, local);
    const CControl* s = k != nullptr ? SourceOf(*k) : nullptr;
    if (s == nullptr || !k->Persist) return false;
    return s->IsEnabledAt(local);
  }

  // ---- time mapping
  QVTime GetClipLength(const K& k, const CFrameClipData* options) const {
    QVTime l = k.Length;
    if (l < 0) {
      const CControl* s = SourceOf(k);
      l = (s != nullptr && s->Frequency != 0.0f)
              ? RoundTicks(static_cast<float>(s->GetLastKeyTime()) / s->Frequency)
              : 0;
      if constexpr (requires { k.LengthOffset; }) l = TickSum(std::int64_t(l) + k.LengthOffset);
    }
    if (options != nullptr && options->SnapToFrame && options->FrameRate > 0.0f)
      l = RoundTicks((std::floor(static_cast<float>(l) * options->FrameRate / 6000.0f) + 1.0f) * 6000.0f /
                     options->FrameRate);
    return l;
  }

  QVTime ToSourceTime(QVTime t, const K& k, const CFrameClipData* options = nullptr) const {
    const QVTime l = GetClipLength(k, options);
    if (l == 0) return 0;
    const float L = static_cast<float>(l);
    const QVTime c = RoundTicks(static_cast<float>(t) * k.Frequency);
    const QVTime whole = RoundTicks(L * k.LoopCount);
    float p = 0.0f;
    if (!k.Reverse) {
      if (c < 0) {
        p = 0.0f;
      } else if (k.LoopCount > 0.0f && c >= whole) {
        p = static_cast<float>(whole) / L;
      } else {
        p = static_cast<float>(c) / L;
      }
      const float f = p - std::floor(p);
      p = (p > 0.0f && std::fabs(f) < 1e-5f) ? 1.0f : f;
    } else {
      if (c <= 0) {
        p = 1.0f;
      } else if (k.LoopCount > 0.0f && c >= whole) {
        p = 0.0f;
      } else {
        const float e = static_cast<float>(c) / L;
        const float f = e - std::floor(e);
        p = std::fabs(f) < 1e-5f ? 0.0f : 1.0f - f;
      }
    }
    const float w = EvaluateTimeWarpCurve(p, k.TimeWarpType, k.TimeWarpStrength);
    return TickSum(std::int64_t(RoundTicks(L * w)) + StartOffsetOf(k));
  }

  QVTime GetClipEndTime(std::size_t index, const CFrameClipData* options = nullptr) const {
    if (index >= Keys.size()) return 0;
    const K& k = Keys[index];
    if (std::fabs(k.LoopCount) < 1e-5f) return kUnboundedTime;
    const float f = k.Frequency != 0.0f ? k.Frequency : 1.0f;
    QVTime d = 0;
    if (options != nullptr && options->WithLoops) {
      d = TickSum(std::int64_t(RoundTicks(static_cast<float>(RoundTicks((k.LoopCount - 1.0f) * static_cast<float>(GetClipLength(k, nullptr)))) / f)) +
                  RoundTicks(static_cast<float>(GetClipLength(k, options)) / f));
    } else {
      d = RoundTicks(static_cast<float>(GetClipLength(k, options)) / f);
      if (options == nullptr) d = TruncTicks(static_cast<float>(d) * k.LoopCount);
    }
    if (options != nullptr && options->SnapToFrame && options->FrameRate > 0.0f)
      d = RoundTicks((std::floor(static_cast<float>(d) * options->FrameRate / 6000.0f) - 1.0f) * 6000.0f /
                     options->FrameRate);
    return TickSum(std::int64_t(d) + k.Time);
  }

  // The duration of a clip in owner ticks at speed s: all passes when the
  // options ask for them, else one pass.
  QVTime GetLoopDuration(const K& k, float s, const CFrameClipData* options = nullptr) const {
    if (s == 0.0f || !std::isfinite(s)) s = 1.0f;
    if (options != nullptr && options->WithLoops)
      return TickSum(std::int64_t(RoundTicks(static_cast<float>(RoundTicks(static_cast<float>(GetClipLength(k, nullptr)) * (k.LoopCount - 1.0f))) / s)) +
                     RoundTicks(static_cast<float>(GetClipLength(k, options)) / s));
    return RoundTicks(static_cast<float>(GetClipLength(k, options)) / s);
  }

  // The latest key at t whose source is defined there, or -1.
  std::int32_t FindDefinedClipAt(QVTime t) const {
    std::uint32_t current = 0, next = 0;
    QVTime remaining = 0;
    if (FindClipKeyAtTime(t, 0, current, next, remaining) == CS_NO_KEYS) return -1;
    for (std::uint32_t n = current + 1; n-- > 0;) {
      const CControl* s = SourceOf(Keys[n]);
      if (s != nullptr && s->IsDefinedAt(ToSourceTime(TickSum(std::int64_t(t) - Keys[n].Time), Keys[n])))
        return static_cast<std::int32_t>(n);
    }
    return -1;
  }

  // Whether another clip plays the same clips: the same number of keys with
  // equal timing members, each source able to stand in for the other's.
  // Times, transitions, start offsets and the ClipID values themselves are
  // not compared.
  bool IsSameClips(const CClipBase& o) const {
    if (Keys.size() != o.Keys.size()) return false;
    for (std::size_t i = 0; i < Keys.size(); ++i) {
      const K& a = Keys[i];
      const K& b = o.Keys[i];
      if (a.Frequency != b.Frequency || a.LoopCount != b.LoopCount || a.Length != b.Length ||
          a.Reverse != b.Reverse || a.TimeWarpType != b.TimeWarpType || a.TimeWarpStrength != b.TimeWarpStrength)
        return false;
      if constexpr (requires { a.TransitionRange; }) {
        if (a.TransitionRange != b.TransitionRange || a.Channel != b.Channel || a.Priority != b.Priority ||
            a.Persist != b.Persist)
          return false;
      }
      const CControl* s = SourceOf(a);
      CControl* t = o.SourceOf(b);
      if (s == nullptr || t == nullptr || !s->CanControl(t)) return false;
    }
    return true;
  }

  // End of the clip timeline: the last key's end.
  QVTime GetClipsLastKeyTime() const {
    if (Keys.empty()) return 0;
    const K& k = Keys.back();
    if (std::fabs(k.LoopCount) < 1e-5f) return kUnboundedTime;
    const float f = k.Frequency != 0.0f ? k.Frequency : 1.0f;
    return TickSum(std::int64_t(TruncTicks(static_cast<float>(RoundTicks(static_cast<float>(GetClipLength(k, nullptr)) / f)) * k.LoopCount)) +
                   k.Time);
  }

  // Binds every source to the owner's new object after the owner's own
  // binding answered `own`: a source bound elsewhere stops the loop.
  Result BindSources(CTelra* object, Result own) { return child_controls::BindAll(Layers, object, own); }
  // A holder's new object after its base part answered `own`: a failure or
  // "nothing" is answered as it is, else the sources follow the object.
  Result SourcesFollow(CTelra* object, Result own) {
    if (Failed(own) || own == QV_NOTHING) return own;
    return BindSources(object, own);
  }

  // Clones every source with the map and adds the clones to `to`.
  Result CloneSourcesInto(CClipBase& to, CloneMap& map, void* context) const {
    return CloneSourcesThrough(map, context, [&](CControl* c, bool isStatic) { return to.AddClip(c, isStatic); });
  }
  // The same, each clone handed to add(clone, isStatic).
  template <class Add>
  Result CloneSourcesThrough(CloneMap& map, void* context, Add&& add) const {
    return child_controls::CloneEach<CControl>(Layers, map, context, [&](CControl* control, std::size_t i) {
      return add(control, i < ControlStatic.size() && ControlStatic[i]);
    });
  }

  // A clip holder's update type, shown under "Update Type".
  static void DescribeUpdateType(IMemberVisitor& visitor, std::int32_t& updateType, bool readOnly) {
    static const WString kUpdate[] = {u"NORMAL_CLIP", u"SINGLE_FRAME_TO_KEY"};
    visitor.MemberEnum(u"Update Type", &updateType, kUpdate, 2, readOnly);
  }
  // The "CClip Member" group with the update type, then the clip part.
  void DescribeUpdateAndClipPart(IMemberVisitor& visitor, std::int32_t& updateType) {
    visitor.BeginGroup(u"CClip Member");
    visitor.EnterGroup();
    DescribeUpdateType(visitor, updateType, false);
    visitor.LeaveGroup();
    DescribeClipPart(visitor);
  }
  void DescribeClipPart(IMemberVisitor& visitor) {
    visitor.BeginGroup(u"CClipBase Member");
    visitor.EnterGroup();
    visitor.BeginList(u"Clip Key", static_cast<std::int32_t>(Keys.size()));
    visitor.EnterGroup();
    DescribeListItems(visitor, Keys);
    visitor.LeaveGroup();
    WString bits;
    for (bool b : ControlStatic) bits.push_back(b ? u'1' : u'0');
    visitor.MemberText(u"Control Static", bits);
    visitor.LeaveGroup();
  }

  // ---- copy and persistence
  // Moves the sources to the destination and copies keys and flags. The
  // parent lists follow the move, so that no source keeps pointing at an
  // owner that no longer holds it: the destination's previous sources (handed
  // to the caller) leave its list and are unbound when no owner is left, and
  // the moved sources leave this owner for the destination, bound to the
  // destination's object.
  void CopyClipData(CClipBase& to, std::vector<CPointer<CBase>>& displaced) {
    if (&to == this) return;
    for (auto& c : to.Layers) {
      if (!c) continue;
      displaced.emplace_back(c.Get());
      if (c->RemoveParentObject(to.Owner) == QV_OK && !c->HasParentObjects()) c->SetControlledObject(nullptr);
    }
    to.Layers = std::move(Layers);
    Layers.clear();
    for (auto& c : to.Layers) {
      if (!c) continue;
      c->RemoveParentObject(Owner);
      c->AddParentObject(to.Owner);
      if (c->GetParentObjects().size() == 1) c->SetControlledObject(to.Owner->GetControlledObject());
    }
    to.Keys = Keys;
    to.ControlStatic = ControlStatic;
  }

  // A holder's CopyTo after its base part's: the target as a Holder
  // (0x80000005 when it is none) takes the clip data (CopyClipData), then
  // own(target) copies the holder's own members.
  template <class Holder, class Own>
  Result CopyClipsTo(CBase* target, std::vector<CPointer<CBase>>& displaced, Own&& own) const {
    auto* t = ObjectCast<Holder>(target);
    if (t == nullptr) return QV_E_BAD_DATA;
    const_cast<CClipBase*>(this)->CopyClipData(*t, displaced);
    own(*t);
    return QV_OK;
  }

  // The clip part: a u32 count and the sources' 8-byte ids, then the static
  // flags (a u32 count and a byte each) and the keys (a u32 count and each
  // key's record); holders of the other order store the keys first.
  Result SaveClipPart(CIoStream& stream, EClipPartOrder order = EClipPartOrder::FlagsFirst) const {
    QV_TRY(WriteValue(stream, static_cast<std::uint32_t>(Layers.size())));
    for (const auto& c : Layers) QV_TRY(WriteObjectReference(stream, c.Get()));
    if (order == EClipPartOrder::KeysFirst) QV_TRY(SaveClipKeys(stream));
    QV_TRY(WriteValue(stream, static_cast<std::uint32_t>(ControlStatic.size())));
    for (bool b : ControlStatic) QV_TRY(WriteBool8(stream, b));
    if (order == EClipPartOrder::FlagsFirst) QV_TRY(SaveClipKeys(stream));
    return QV_OK;
  }
  Result SaveClipKeys(CIoStream& stream) const {
    QV_TRY(WriteValue(stream, static_cast<std::uint32_t>(Keys.size())));
    for (const K& k : Keys) QV_TRY(k.Save(stream));
    return QV_OK;
  }

  // Binds the source ids a load queued, in order.
  void ResolveSources(CIoStream& stream, CMemberLink& link) {
    for (auto& slot : Layers) CTelra::ResolveNextReference(stream, link, slot);
  }

  // The clip part as SaveClipPart stores it (source ids queued).
  Result LoadClipPart(CIoStream& stream, CMemberLink& link, std::uint32_t keyDiskSize,
                      EClipPartOrder order = EClipPartOrder::FlagsFirst) {
    QV_TRY(StreamReadObjectReferenceList(stream, link, Layers));
    if (order == EClipPartOrder::KeysFirst) {
      QV_TRY(ReadClipKeys(stream, keyDiskSize));
      return ReadStaticFlags(stream);
    }
    QV_TRY(ReadStaticFlags(stream));
    return ReadClipKeys(stream, keyDiskSize);
  }

  Result ReadClipKeys(CIoStream& stream, std::uint32_t keyDiskSize) {
    std::uint32_t count = 0;
    QV_TRY(ReadU32(stream, count));
    QV_TRY(CheckStreamCount(stream, count, keyDiskSize));
    std::vector<K> keys(count);
    for (K& k : keys) QV_TRY(k.Load(stream));
    SetLoadedKeys(keys);
    return QV_OK;
  }

  // The static marks of the sources: a u32 count and one byte each.
  Result ReadStaticFlags(CIoStream& stream) {
    std::uint32_t m = 0;
    QV_TRY(ReadU32(stream, m));
    std::vector<std::uint8_t> flags;
    QV_TRY(ReadArray(stream, flags, m));
    ControlStatic.assign(flags.begin(), flags.end());
    return QV_OK;
  }

  // Keys of older layouts measured their pass from the source's length plus
  // an offset: an offset of 0 takes the source's own length (Length -1), any
  // other becomes the length it gives; the offsets are then cleared. With
  // onlyWithOffset, keys without an offset keep their length (current
  // layouts whose keys may still carry one).
  void ResolveLegacyKeyLengths(bool onlyWithOffset = false) {
    for (K& k : Keys) {
      if (k.LengthOffset == 0) {
        if (!onlyWithOffset) k.Length = -1;
        continue;
      }
      const CControl* s = SourceOf(k);
      const QVTime own = (s != nullptr && s->Frequency != 0.0f)
                             ? RoundTicks(static_cast<float>(s->GetLastKeyTime()) / s->Frequency)
                             : 0;
      k.Length = TickSum(std::int64_t(own) + k.LengthOffset);
      k.LengthOffset = 0;
    }
  }

  // Loaded keys, kept sorted by time (stably) with one key per time: of
  // keys at one time the last read stays.
  void SetLoadedKeys(std::vector<K>& keys) {
    std::stable_sort(keys.begin(), keys.end(), [](const K& a, const K& b) { return a.Time < b.Time; });
    Keys.clear();
    for (const K& k : keys) {
      if (!Keys.empty() && Keys.back().Time == k.Time)
        Keys.back() = k;
      else
        Keys.push_back(k);
    }
  }

  std::vector<CPointer<CControl>> Layers;
  std::vector<K> Keys;
  std::vector<bool> ControlStatic;

 protected:
  Result CheckSource(CControl* c) const {
    if (c == nullptr || c == Owner || c->GetNextControl() != nullptr) return QV_E_INVALID_ARG;
    if (c->GetControlledObject() != nullptr &&
        (!c->HasParentObjects() || c->GetControlledObject() != Owner->GetControlledObject()))
      return QV_E_INVALID_ARG;
    // A source that leads back to the clip control would close a cycle.
    if (CTelra::ControlReaches(c, Owner)) return QV_E_BAD_DATA;
    return QV_OK;
  }
  static QVTime StartOffsetOf(const K& k) {
    if constexpr (requires { k.StartOffset; })
      return k.StartOffset;
    else
      return k.kStartOffset;
  }
  static QVTime TruncTicks(float v) {
    if (!(v == v)) return 0;
    if (v >= 2147483520.0f) return 2147483647;
    if (v <= -2147483520.0f) return -2147483647 - 1;
    return static_cast<QVTime>(v);
  }

  CControl* Owner;
};

}  // namespace QV

// Clone and CloneWithMap of a clip holder: a copy; through a map the base's
// clone, then its sources cloned into the clone.
#define QV_CLIP_HOLDER_CLONES(Class, Base)                                                                 \
  ::QV::Result Class::Clone(::QV::CPointer<::QV::CBase>& out) const { return ::QV::CloneByCopy(*this, out); } \
  ::QV::Result Class::CloneWithMap(::QV::CPointer<::QV::CBase>& clone, ::QV::CloneMap& map, void* context) \
      const {                                                                                              \
    const ::QV::Result r = Base::CloneWithMap(clone, map, context);                                        \
    if (::QV::Failed(r) || r == ::QV::QV_NOTHING) return r;                                                \
    auto* target = ::QV::ObjectCast<Class>(clone.Get());                                                   \
    if (target == nullptr) return ::QV::QV_E_BAD_DATA;                                                     \
    return CloneSourcesInto(*target, map, context);                                                        \
  }
