/*
 * Switches a controlled object on or off from time-sorted boolean keys that hold their value until
 * the next key. IsChangingAt does the real work: it finds the key, stores the result in Value and
 * reports whether an update is due, and WriteDataValue then hands Value to the object. Without
 * keys, the value can follow the activity of the object's parent if ReferenceParent is set.
 * LastIndex is the shared search hint that both IsChangingAt and QueryPriority move.
 */
#include "qv/datacontrols/BooleanControl.h"

#include <algorithm>
#include <new>

#include "qv/control/StepKeys.h"
#include "qv/object/ClassCreator.h"
#include "qv/object/CustomData.h"
#include "qv/persistence/StreamIo.h"
#include "qv/scene/Spatial.h"

namespace QV {

// ---------------------------------------------------------------- key

Result CBooleanControl::CBoolKey::Load(CIoStream& stream) {
  QV_TRY(CTimeKey::Load(stream));
  std::int32_t version = 0;
  // The version is read to move past it and to catch a failing read; the value follows in the same
  // form whatever it says.
  QV_TRY(ReadKeyVersion(stream, rtti::CBooleanControlCBoolKey, version));
  return ReadBool8(stream, Value);
}

Result CBooleanControl::CBoolKey::Save(CIoStream& stream) const {
  QV_TRY(CTimeKey::Save(stream));
  QV_TRY(WriteKeyVersion(stream, rtti::CBooleanControlCBoolKey));
  return WriteBool8(stream, Value);
}

void CBooleanControl::CBoolKey::DescribeMembers(IMemberVisitor& visitor) {
  CTimeKey::DescribeMembers(visitor);
  visitor.MemberBool(u"Boolean", &Value, false);
}

// ---------------------------------------------------------------- keys

Result CBooleanControl::CreateInstance(CPointer<CBase>& out) { return CreateObjectOf<CBooleanControl>(out); }

Result CBooleanControl::InsertBoolKey(CBoolKey key) {
  // For such a target the given time is dropped and the key goes to 0. The key is taken by value
  // so that the caller's copy keeps its time.
  if (IsTargetWithoutPlayingUpdate()) key.Time = 0;
  QV_TRY(SetSortedKey(
      Keys, key, [](CBoolKey& stored, const CBoolKey& k) { stored.Value = k.Value; }, [](CBoolKey&) {}));
  SetModified(true);
  return QV_OK;
}

void CBooleanControl::RemoveAllKeys() {
  SetModified(true);
  Keys.clear();
}

// ---------------------------------------------------------------- evaluation

CSpatial* CBooleanControl::ControlledParent() const {
  auto* spatial = ObjectCast<CSpatial>(GetControlledObject());
  return spatial != nullptr ? spatial->GetParent() : nullptr;
}

bool CBooleanControl::IsChangingAt(QVTime time) {
  std::int32_t loops = 0;
  const QVTime local = ToLocalTime(time, GetLastKeyTime(), loops);
  // Keys may have been removed since the last search, so the hint is cut down to the current count
  // before it is used.
  LastIndex = std::min<std::uint32_t>(LastIndex, static_cast<std::uint32_t>(Keys.size()));
  const std::int32_t code = FindStepKeyIndexAtTime(local, Keys, LastIndex, LastIndex);
  LastSearchResult = code;
  CSpatial* parent = ControlledParent();
  if (code == SKS_NO_KEYS) {
    // Without keys, Value is only renewed when the parent is to be followed and callbacks exist;
    // otherwise it keeps what it had. An object without a parent counts as active.
    if (ReferenceParent && HasActivityCallbacks()) Value = parent != nullptr ? QueryActive(parent) : true;
  } else if (code == SKS_BEFORE_FIRST) {
    LastIndex = 0;
    // With a first key of true at 600, time 300 already gives true, except for CT_HIDE_WHEN_EMPTY,
    // which stays false until the key is reached.
    Value = ControlTarget == CT_HIDE_WHEN_EMPTY ? false : Keys.front().Value;
  } else {
    Value = Keys[LastIndex].Value;
  }
  // Value is set by now for every target, but only this one can answer true, and only while the
  // object's state differs from Value.
  if (ControlTarget != CT_POPCORNFX_EMIT) return false;
  auto* spatial = ObjectCast<CSpatial>(GetControlledObject());
  return spatial != nullptr && Value != spatial->IsActive();
}

Result CBooleanControl::WriteDataValue() {
  // Sends the Value left by the last evaluation and does no search of its own. With neither keys
  // nor a parent to follow there is nothing to send.
  if (HasActivityCallbacks() && (!Keys.empty() || ReferenceParent)) return CallActivate(Value);
  return QV_NOTHING;
}

int CBooleanControl::QueryPriority(QVTime time, QVTime& bestStart, QVTime& end, float& bestPriority) {
  const std::int32_t code = FindStepKeyIndexAtTime(time, Keys, LastIndex, LastIndex);
  if (code == SKS_NO_KEYS || code == SKS_BEFORE_FIRST) return 0;
  const QVTime k = Keys[LastIndex].Time;
  // The later key start wins, and on a tie the strictly higher priority. Against a best of 600
  // with priority 1, a key at 900 wins with any priority, while a key at 600 with priority 1 does
  // not.
  if (bestStart < k || (bestStart == k && Priority > bestPriority)) {
    bestStart = end = k;
    bestPriority = Priority;
    return 2;
  }
  return 0;
}

Result CBooleanControl::ComputeDataDepth(QVTime time, std::int32_t& depth) {
  // A value taken from the parent depends on the parent's data, so the parent gets to raise the
  // depth. An inactive control adds nothing.
  if (Active && ReferenceParent) {
    if (CSpatial* parent = ControlledParent()) {
      parent->RaiseDataDepth(time, depth);
      return QV_OK;
    }
  }
  return QV_NOTHING;
}

// ---------------------------------------------------------------- object protocol

Result CBooleanControl::Clone(CPointer<CBase>& out) const { return CloneByCopy(*this, out); }

Result CBooleanControl::CopyTo(CBase* target, std::vector<CPointer<CBase>>& displaced) const {
  if (target == nullptr) return QV_E_BAD_DATA;
  QV_TRY(CDataControl::CopyTo(target, displaced));
  auto* t = ObjectCast<CBooleanControl>(target);
  if (t == nullptr) return QV_E_BAD_DATA;
  if (t != this) t->Keys = Keys;
  t->ReferenceParent = ReferenceParent;
  return QV_OK;
}

Result CBooleanControl::Load(CIoStream& stream, CMemberLink& link, CProgress* progress) {
  if (StreamVersion(stream) <= 301) return LoadLegacy(stream, link, progress);
  QV_TRY(CDataControl::Load(stream, link, progress));
  QV_TRY(ReadKeyArray(stream, Keys));
  return ReadBool8(stream, ReferenceParent);
}

Result CBooleanControl::LoadLegacy(CIoStream& stream, CMemberLink& link, CProgress* progress) {
  QV_TRY(CDataControl::LoadLegacy(stream, link, progress));
  QV_TRY(ReadClassVersion(Rtti(), stream));
  const std::int32_t v = StoredClassVersion(stream, Rtti());
  if (v <= 200) return QV_E_TOO_NEW;
  // Versions 201 to 203 take the two-list form and 204 onwards the key array. The flag exists from
  // 203, so a 202 record leaves ReferenceParent as it was.
  QV_TRY(v >= 204 ? ReadKeyArray(stream, Keys) : LoadOlderKeys(stream, v));
  if (v >= 203) QV_TRY(ReadBool8(stream, ReferenceParent));
  return QV_OK;
}

// Versions 2.01 to 2.03 keep the key times and the values as two lists.
// Only pairs that both lists hold become keys; every stored value is read.
Result CBooleanControl::LoadOlderKeys(CIoStream& stream, std::int32_t version) {
  std::vector<QVTime> times;
  QV_TRY(StreamReadKeyTimes(stream, version, times, 2, 2));
  for (QVTime& t : times)
    if (t >= 0) ConvertLegacyTimeToTicks(t);
  std::uint32_t count = 0;
  QV_TRY(ReadU32(stream, count));
  QV_TRY(CheckStreamCount(stream, count, 1));
  std::vector<CBoolKey> keys;
  // Reserves for the shorter list, as no more keys than that can result.
  keys.reserve(std::min<std::size_t>(count, times.size()));
  for (std::uint32_t i = 0; i < count; ++i) {
    bool value = false;
    QV_TRY(ReadBool8(stream, value));
    // Three times and five values give three keys, yet all five values are consumed, so that the
    // flag after them in version 203 is read from its proper place.
    if (i < times.size()) keys.emplace_back(times[i], value);
  }
  // Keys is replaced only once every read has succeeded; a failure above leaves the old keys in
  // place.
  Keys = std::move(keys);
  return QV_OK;
}

Result CBooleanControl::PostLoad(CIoStream& stream) {
  const Result base = CDataControl::PostLoad(stream);
  if (Failed(base)) return base;
  return SyncWithTarget();
}

Result CBooleanControl::Save(CIoStream& stream, CProgress* progress) const {
  QV_TRY(CDataControl::Save(stream, progress));
  // The count and the keys, each with its own version, must stay in the form that ReadKeyArray
  // takes in Load, with the flag last.
  QV_TRY(WriteValue(stream, static_cast<std::uint32_t>(Keys.size())));
  for (const CBoolKey& k : Keys) QV_TRY(k.Save(stream));
  return WriteBool8(stream, ReferenceParent);
}

void CBooleanControl::DescribeMembers(IMemberVisitor& visitor) {
  visitor.BeginGroup(u"CBooleanControl Member");
  visitor.EnterGroup();
  visitor.MemberUInt(u"LastIndex", &LastIndex, true);
  visitor.MemberBool(u"ReferenceParent", &ReferenceParent, false);
  for (std::size_t i = 0; i < Keys.size(); ++i) {
    visitor.BeginListItem(static_cast<std::int32_t>(i));
    visitor.MemberInt(u"ShareTime", &Keys[i].Time, false);
    visitor.MemberBool(u"ActiveKeys", &Keys[i].Value, false);
  }
  visitor.BeginList(u"CBooleanControl Member", static_cast<std::int32_t>(Keys.size()));
  visitor.LeaveGroup();
  CDataControl::DescribeMembers(visitor);
}

std::uint64_t CBooleanControl::GetMemorySize() const {
  return CDataControl::GetMemorySize() + 48 + 24 * static_cast<std::uint64_t>(Keys.size());
}

}  // namespace QV
