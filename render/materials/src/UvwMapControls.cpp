/*
 * Animates the coordinates of a UVW map in two ways. The key control mixes two stored coordinate
 * sets and writes the result straight into the map, while the clip control finds the clip key for
 * a time and hands the converted time to that key's source control. Both keep LastIndex from one
 * search to the next, so evaluating a control or asking its priority can change its state. Loading
 * accepts several stored class versions and brings old times, transitions and clip records to the
 * present form.
 */
#include "qv/materials/UvwMapControls.h"

#include <algorithm>
#include <climits>
#include <mutex>

#include "qv/control/ClipSteps.h"
#include "qv/control/Keys.h"
#include "qv/object/ClassCreator.h"
#include "qv/object/CustomData.h"
#include "qv/object/MemberVisitor.h"
#include "qv/persistence/StreamIo.h"
#include "qv/scene/UvwMap.h"

namespace QV {

// Padding or another element type would break the stored form, and also the 12 bytes for each
// record that GetMemorySize counts.
static_assert(sizeof(CVector3<float>) == 12, "a UVW record is stored as three floats");

// ---------------------------------------------------------------- base

QV_LOAD_PARTS(CUvwMapDataControl, CDataControl)

Result CUvwMapDataControl::LoadOwnPart(CIoStream&, CMemberLink&, std::int32_t, bool) { return QV_OK; }

// Null when the controlled object is not a UVW map, so callers must test the result.
CUvwMap* CUvwMapDataControl::GetUvwMap() const { return ObjectCast<CUvwMap>(GetControlledObject()); }

// ---------------------------------------------------------------- key control

Result CUvwMapControl::CreateInstance(CPointer<CBase>& out) { return CreateObjectOf<CUvwMapControl>(out); }

Result CUvwMapControl::Clone(CPointer<CBase>& out) const { return CloneByCopy(*this, out); }

Result CUvwMapControl::CopyTo(CBase* target, std::vector<CPointer<CBase>>& displaced) const {
  if (target == nullptr) return QV_E_BAD_DATA;
  QV_TRY(CUvwMapDataControl::CopyTo(target, displaced));
  auto* t = ObjectCast<CUvwMapControl>(target);
  if (t == nullptr) return QV_E_BAD_DATA;
  if (t != this) {
    t->UVWData = UVWData;
    t->UVWTime = UVWTime;
    t->TransitionType = TransitionType;
  }
  // LastIndex goes along with the times it points into.
  t->LastIndex = LastIndex;
  return QV_OK;
}

QV_LOAD_PARTS(CUvwMapControl, CUvwMapDataControl)

// Before 2.3 the times were float milliseconds, before 2.4 milliseconds;
// before 2.1 they were also offset by the control's weight. Older records
// held no transitions: one step each before 2.0, one linear each at 2.0
// and 2.1.
Result CUvwMapControl::LoadOwnPart(CIoStream& stream, CMemberLink&, std::int32_t v, bool legacy) {
  QV_TRY(ReadCountedArray(stream, UVWData));
  QV_TRY(StreamReadKeyTimes(stream, v, UVWTime, 2, 3));
  if (legacy && v < 201) {
    // The offset is taken off while the times are still in their stored unit, so this must come
    // before the conversion to ticks. The subtraction runs in 64 bits and is clamped, so it cannot
    // wrap: a time of 100 with a weight of 1 becomes 99, and one at INT32_MIN stays there.
    const std::int64_t offset = RoundTicks(Weight);
    for (QVTime& t : UVWTime)
      t = static_cast<QVTime>(std::clamp<std::int64_t>(std::int64_t(t) - offset, INT32_MIN, INT32_MAX));
  }
  // Class version 203 is still converted, 204 is taken as it is. This holds on the legacy and the
  // current path alike.
  if (v < 204)
    for (QVTime& t : UVWTime) ConvertLegacyTimeToTicks(t);
  if (!legacy || v >= 202) return ReadCountedArray(stream, TransitionType);
  // One transition is made for each time, because EvaluateData refuses a control with fewer
  // transitions than keys.
  TransitionType.assign(UVWTime.size(), v >= 200 ? TT_LINEAR : TT_STEP);
  return QV_OK;
}

// Coordinates, times and transitions are written in the order in which LoadOwnPart reads them.
Result CUvwMapControl::Save(CIoStream& stream, CProgress* progress) const {
  QV_TRY(CUvwMapDataControl::Save(stream, progress));
  QV_TRY(WriteCountedArray(stream, UVWData));
  QV_TRY(WriteCountedArray(stream, UVWTime));
  return WriteCountedArray(stream, TransitionType);
}

void CUvwMapControl::DescribeMembers(IMemberVisitor& visitor) {
  visitor.BeginGroup(u"CUvwMapControl Member");
  visitor.EnterGroup();
  visitor.MemberUInt(u"LastIndex", &LastIndex, true);
  // The times set the number of items. The other two arrays may be shorter, so each is tested
  // before it is indexed.
  for (std::size_t i = 0; i < UVWTime.size(); ++i) {
    visitor.BeginListItem(static_cast<std::int32_t>(i));
    visitor.EnterGroup();
    visitor.MemberInt(u"UVWTime", &UVWTime[i], false);
    if (i < UVWData.size()) visitor.MemberVector3(u"UVWData", &UVWData[i].x, false);
    // The name table starts at TT_INVALID but the choices offered start at TT_LINEAR, so the
    // pointer is moved forward by the difference. The + 1 counts both ends of the range.
    if (i < TransitionType.size())
      visitor.MemberEnum(u"TransitionType", &TransitionType[i], TransitionTypeNames() + (TT_LINEAR - TT_INVALID),
                         TT_EASE_IN_OUT_BOUNCE - TT_LINEAR + 1, false);
    visitor.LeaveGroup();
  }
  visitor.LeaveGroup();
  CUvwMapDataControl::DescribeMembers(visitor);
}

// Two keys for a map of four coordinates add 8 bytes of times, 96 of coordinates, 8 of transitions
// and the fixed 80, so 192 in all.
std::uint64_t CUvwMapControl::GetMemorySize() const {
  return CUvwMapDataControl::GetMemorySize() + 4 * UVWTime.size() + 12 * UVWData.size() +
         4 * TransitionType.size() + 80;
}

// Writes the coordinates for the given time into the map. UVWData is one flat array: with n
// coordinates in the map, key k starts at k * n, so key 2 of a map with four coordinates starts at
// record 8. A control without keys, or a map without coordinates, succeeds and changes nothing.
Result CUvwMapControl::EvaluateData(QVTime time) {
  const Result base = CControl::EvaluateData(time);
  if (Failed(base) || base == QV_NOTHING) return base;
  CUvwMap* map = GetUvwMap();
  if (map == nullptr) return QV_E_INVALID_ARG;
  if (UVWTime.empty()) return QV_OK;
  std::int32_t loops = 0;
  const QVTime local = ToLocalTime(time, GetLastKeyTime(), loops);
  float f = 0.0f;
  std::uint64_t a = 0, b = 0;
  FindTimeIndexAtTime(local, UVWTime, LastIndex, f, a, b);
  const std::uint64_t n = map->UVW.GetCount();
  // This return also protects the division by n below.
  if (n == 0) return QV_OK;
  // Every key must hold a whole set of coordinates and a transition.
  const std::uint64_t keys = UVWTime.size();
  // Dividing avoids a product of keys and n that could overflow. With n = 4, three keys need 12
  // records; 11 records give 11 / 4 = 2, which is below 3 and is refused.
  if (UVWData.size() / n < keys || TransitionType.size() < keys) return QV_E_BAD_DATA;
  const CVector3<float>* from = UVWData.data() + a * n;
  const CVector3<float>* to = UVWData.data() + b * n;
  CVector3<float>* out = map->UVW.GetData();
  // The earlier key's type decides. A step holds key a's coordinates unchanged, and every other
  // type is mixed linearly below: from 2 to 6 at f = 0.25 gives 3.
  if (TransitionType[a] == TT_STEP) {
    std::copy(from, from + n, out);
    return QV_OK;
  }
  for (std::uint64_t j = 0; j < n; ++j)
    out[j] = CVector3<float>(from[j].x + (to[j].x - from[j].x) * f, from[j].y + (to[j].y - from[j].y) * f,
                             from[j].z + (to[j].z - from[j].z) * f);
  return QV_OK;
}

// ---------------------------------------------------------------- clip control

CUvwMapClipControl::CUvwMapClipControl(const CUvwMapClipControl& other)
    : TChildWalks(static_cast<const CUvwMapDataControl&>(other)),
      CClipBase<CClipKey>(this),
      UpdateType(other.UpdateType),
      LastIndex(other.LastIndex) {
  // The clip base is constructed anew with this object as its owner, not copied from the other
  // one, so the keys have to be brought over by hand.
  Keys = other.Keys;
}

Result CUvwMapClipControl::CreateInstance(CPointer<CBase>& out) { return CreateObjectOf<CUvwMapClipControl>(out); }

Result CUvwMapClipControl::SetControlledObject(CTelra* object) {
  // The base call is an argument, so it has finished before SourcesFollow receives its result and
  // passes the object on to the sources.
  return SourcesFollow(object, CUvwMapDataControl::SetControlledObject(object));
}

// Writes no coordinates itself: the source control of the key found does the work, and its answer
// is returned.
Result CUvwMapClipControl::EvaluateData(QVTime time) {
  const Result base = CControl::EvaluateData(time);
  if (Failed(base) || base == QV_NOTHING) return base;
  if (GetControlledObject() == nullptr) return QV_E_INVALID_ARG;
  std::int32_t loops = 0;
  const QVTime local = ToLocalTime(time, GetLastKeyTime(), loops);
  std::uint32_t x = 0;
  const std::int32_t code = FindClipKeyIndex(local, Keys, LastIndex, x);
  // The index is kept even when no key is to be played, unlike in the two priority methods, which
  // keep it after a hit.
  LastIndex = x;
  if (code < 2) return QV_NOTHING;
  const CClipKey& k = Keys[x];
  CControl* source = SourceOf(k);
  // A key that names no source has nothing to play.
  if (source == nullptr) return QV_E_BAD_DATA;
  // The source gets the time since its key began: local time 500 and a key at 200 give 300, which
  // ToSourceTime then converts for that key. The difference is taken in 64 bits, so that it cannot
  // overflow.
  return source->UpdateData(ToSourceTime(TickSum(std::int64_t(local) - k.Time), k));
}

// Sets Priority for the given time. It is 0 when the control is inactive, no key applies or the
// key has no source, and 1 once a clip that does not persist has ended; otherwise the source's
// priority plus the key's own.
Result CUvwMapClipControl::UpdatePriority(QVTime time, float frameRate) {
  if (!Active) {
    Priority = 0.0f;
    return QV_NOTHING;
  }
  // The time is scaled by this control's Frequency, so 100 at Frequency 2 is looked up as 200.
  const QVTime d = RoundTicks(static_cast<float>(time) * Frequency);
  std::uint32_t x = 0;
  if (FindClipKeyIndex(d, Keys, LastIndex, x) < 2) {
    Priority = 0.0f;
    return QV_NOTHING;
  }
  LastIndex = x;
  const CClipKey& k = Keys[x];
  const QVTime e = GetClipEndTime(x);
  bool near = false;
  if (x + 1 < Keys.size()) {
    const QVTime next = Keys[x + 1].Time;
    // Both the current time and the clip's end must lie within half a frame of the next key. Then
    // the clip still counts as running, so the priority does not drop to 1 for a frame where two
    // clips meet.
    near = IsWithinHalfFrame(frameRate, d, next) && IsWithinHalfFrame(frameRate, e, next);
  }
  if (!k.Persist && d >= e && !near) {
    Priority = 1.0f;
    return QV_OK;
  }
  CControl* source = SourceOf(k);
  if (source == nullptr) {
    Priority = 0.0f;
    return QV_E_BAD_DATA;
  }
  // The length of one pass on this control's time scale: a clip of 400 at key Frequency 2 takes
  // 200. A result of 0 skips the division below.
  const QVTime m = RoundTicks(static_cast<float>(GetClipLength(k, nullptr)) / k.Frequency);
  QVTime o = 0;
  if (m != 0) {
    float q = static_cast<float>(std::int64_t(d) - k.Time) / static_cast<float>(m);
    if (q >= k.LoopCount && k.LoopCount != 0.0f) q = k.LoopCount - 1.0f;
    o = RoundTicks(static_cast<float>(m) * q);
  }
  source->UpdatePriority(RoundTicks(static_cast<float>(std::int64_t(d) - k.Time - o) * k.Frequency), frameRate);
  Priority = source->Priority + k.Priority;
  return QV_OK;
}

// Compares this control with the best priority found so far. It answers 2 when this one is higher,
// 1 when it wins a tie, and 0 when the caller's start, end and best stay as they were.
int CUvwMapClipControl::QueryClipPriority(QVTime time, float frameRate, QVTime& start, QVTime& end, float& best) {
  const QVTime d = RoundTicks(static_cast<float>(time) * Frequency);
  const QVTime s = RoundTicks(static_cast<float>(start) * Frequency);
  std::uint32_t x = 0;
  if (FindClipKeyIndex(d, Keys, LastIndex, x) < 2) return 0;
  LastIndex = x;
  // Called for its effect on Priority, which the tests below read; its result is not used.
  UpdatePriority(time, frameRate);
  if (Priority > best) {
    start = end = time;
    best = Priority;
    return 2;
  }
  const QVTime e = GetClipEndTime(x);
  // A tie goes to a clip that has already ended, if its end is later than the start found so far.
  // At Frequency 2, a start of 100 becomes 200; a clip end of 300 with d = 400 wins, and is handed
  // back as 300 / 2 = 150 in the caller's time.
  if (Priority == best && s < e && e <= d) {
    start = end = RoundTicks(static_cast<float>(e) / Frequency);
    best = Priority;
    return 1;
  }
  return 0;
}

// ---------------------------------------------------------------- clip protocol

QV_CHILD_CONTROL_RELINK(CUvwMapClipControl, CUvwMapDataControl, Layers)
QV_CLIP_HOLDER_CLONES(CUvwMapClipControl, CUvwMapDataControl)

Result CUvwMapClipControl::CopyTo(CBase* target, std::vector<CPointer<CBase>>& displaced) const {
  if (target == nullptr) return QV_E_BAD_DATA;
  QV_TRY(CUvwMapDataControl::CopyTo(target, displaced));
  return CopyClipsTo<CUvwMapClipControl>(target, displaced, [&](auto& t) { t.LastIndex = LastIndex; });
}

QV_LOAD_PARTS(CUvwMapClipControl, CUvwMapDataControl)

// From 2.5 the current clip part (flags from 2.6 on); up to 2.4 the
// sources (4-byte ids up to 2.1), then the key times in milliseconds
// (floats before 2.4) and the older key records (their fixed form before
// 2.3), or up to 2.0 the oldest 20-byte clip records.
Result CUvwMapClipControl::LoadOwnPart(CIoStream& stream, CMemberLink& link, std::int32_t v, bool legacy) {
  if (!legacy || v > 205) return LoadClipPart(stream, link, CClipKey().GetDiskSize(), EClipPartOrder::KeysFirst);
  if (v > 204) {
    QV_TRY(StreamReadObjectReferenceList(stream, link, Layers));
    QV_TRY(ReadClipKeys(stream, CClipKey().GetDiskSize()));
    // This version stored no flags, so each source gets one set to false, which keeps the list as
    // long as Layers.
    ControlStatic.assign(Layers.size(), false);
    return QV_OK;
  }
  QV_TRY(ReadSourceIds(stream, link, Layers, v > 201));
  std::vector<CClipKey> keys;
  if (v > 200) {
    QV_TRY(ReadOlderClipKeys(stream, v, 2, 4, v < 203 ? 200 : 204, keys));
  } else {
    std::uint32_t count = 0;
    QV_TRY(ReadU32(stream, count));
    // The count is checked against 20 bytes a record before the list is resized, so a damaged
    // count cannot ask for a huge block.
    QV_TRY(CheckStreamCount(stream, count, 20));
    keys.resize(count);
    for (CClipKey& k : keys) {
      QV_TRY(k.InitFromTinyRecord(stream));
      // The last 8 bytes of each 20-byte record are not used, but must be passed over to reach the
      // next record.
      QV_TRY(stream.Skip(8));
    }
  }
  ControlStatic.assign(Layers.size(), false);
  SetLoadedKeys(keys);
  return QV_OK;
}

Result CUvwMapClipControl::ResolveReferences(CIoStream& stream, CMemberLink& link) {
  QV_TRY(CUvwMapDataControl::ResolveReferences(stream, link));
  // The sources are resolved before AdoptOlderSources runs on them.
  ResolveSources(stream, link);
  return AdoptOlderSources(*this, *this, stream);
}

// Keys of records before 2.7 (before 2.5, or with keys older than 1.03)
// measured their pass from the source's length plus an offset.
Result CUvwMapClipControl::PostLoad(CIoStream& stream) {
  QV_TRY(TChildWalks::PostLoad(stream));
  const std::int32_t v = StoredClassVersion(stream, rtti::CUvwMapClipControl);
  // Version 206 with clip keys of version 102 is converted, with keys of version 103 it is not,
  // and anything below 205 is converted whatever its key version. It waits until PostLoad because
  // the sources must be in place before their lengths can be used.
  if (v < 207 && !Keys.empty() && (v < 205 || StoredClassVersion(stream, rtti::CClipKey) < 103))
    ResolveLegacyKeyLengths();
  return QV_OK;
}

Result CUvwMapClipControl::Save(CIoStream& stream, CProgress* progress) const {
  QV_TRY(CUvwMapDataControl::Save(stream, progress));
  // The same KeysFirst order is passed when the current form is loaded, so the two must change
  // together.
  return SaveClipPart(stream, EClipPartOrder::KeysFirst);
}

void CUvwMapClipControl::DescribeMembers(IMemberVisitor& visitor) {
  visitor.BeginGroup(u"CUvwMapClipControl Member");
  visitor.EnterGroup();
  visitor.MemberUInt(u"LastIndex", &LastIndex, true);
  visitor.LeaveGroup();
  DescribeClipGroup(visitor, UpdateType);
  DescribeClipPart(visitor);
  CUvwMapDataControl::DescribeMembers(visitor);
}

void CUvwMapClipControl::EnumReferences(IReferenceVisitor& visitor) {
  // Empty source slots are skipped, and the base class's references come last.
  for (auto& c : Layers)
    if (c) visitor.Visit(c.Get(), true);
  CUvwMapDataControl::EnumReferences(visitor);
}

std::uint64_t CUvwMapClipControl::GetMemorySize() const {
  // Two sources, three keys and two flags add 160 + 16 + 240 + 2 = 418 bytes; the sources' own
  // memory is not included.
  return CUvwMapDataControl::GetMemorySize() + 160 + 8 * Layers.size() + 80 * Keys.size() + ControlStatic.size();
}

void RegisterUvwMapControlClasses() {
  static std::once_flag once;
  // Repeated or simultaneous calls register the classes once. If the registration throws, the flag
  // stays unset and the next call tries again.
  std::call_once(once, [] {
    ProvideAndRegisterClassCreators({
        {"CUvwMapControl", &CUvwMapControl::CreateInstance},
        {"CUvwMapClipControl", &CUvwMapClipControl::CreateInstance},
    });
  });
}

}  // namespace QV
