// The shared part of the physics data controls that play step keys: a
// time-sorted key list held by value, the key search that starts where the
// last one ended, and the stored key list (a count, then each key's own
// record), the copies, and the evaluation that hands the key in force to
// the control (Derived::TakeKey). A key's value holds from its time until
// the next key's; nothing is interpolated.
#pragma once

#include <cstdint>
#include <new>
#include <vector>

#include "qv/control/DataControl.h"
#include "qv/control/Keys.h"
#include "qv/control/StepKeys.h"
#include "qv/control/Time.h"
#include "qv/object/ClassCreator.h"
#include "qv/object/CustomData.h"
#include "qv/persistence/StreamIo.h"

namespace QV {

// A key shown as an entry of its own: its time, then what `members` shows.
template <class Show>
void DescribeKeyEntry(IMemberVisitor& visitor, CTimeKey& key, Show&& members) {
  visitor.EnterGroup();
  key.CTimeKey::DescribeMembers(visitor);
  members();
  visitor.LeaveGroup();
}

// Derived supplies TakeKey(const Key&), which takes the key in force after
// an evaluation, CopyStateTo(Derived&), what CopyTo copies beyond the keys,
// and the constants of its description and memory size: kMemberGroup and
// kKeysGroup (the titles), kTellsKeyCount (whether the visitor hears the
// number of keys), kMemory and kMemoryPerKey (the bytes it adds to the data
// control's size).
template <class Derived, class Key>
class TStepKeyDataControl : public CDataControl {
 public:
  TStepKeyDataControl() = default;
  TStepKeyDataControl(const TStepKeyDataControl&) = default;

  static Result CreateInstance(CPointer<CBase>& out) { return CreateObjectOf<Derived>(out); }

  // The control framework's evaluation, then the key in force at the local
  // time (the last key at or before it; the first before every key, the
  // last after every key), whose index becomes LastIndex. An inactive
  // control answers 1 and changes nothing; without keys nothing changes.
  Result EvaluateData(QVTime time) override {
    const Result base = CControl::EvaluateData(time);
    if (Failed(base) || base == QV_NOTHING) return base;
    std::int32_t loops = 0;
    const QVTime local = ToLocalTime(time, GetLastKeyTime(), loops);
    if (Keys.empty()) return QV_OK;
    FindStepKeyIndexAtTime(local, Keys, LastIndex, LastIndex);
    self().TakeKey(Keys[LastIndex]);
    return QV_OK;
  }

  QVTime GetLastKeyTime() const override { return Keys.empty() ? 0 : Keys.back().Time; }
  // From the first key on, at the time scaled by Frequency (the repeat mode
  // is not applied here).
  bool IsDefinedAt(QVTime time) const override {
    return !Keys.empty() && RoundTicks(static_cast<float>(time) * Frequency) >= Keys.front().Time;
  }

  // The data control's record, then the key list; streams of version 301
  // and older hold the class's version chunk between them.
  Result Load(CIoStream& stream, CMemberLink& link, CProgress* progress) override {
    if (StreamVersion(stream) <= 301) return LoadLegacy(stream, link, progress);
    QV_TRY(CDataControl::Load(stream, link, progress));
    return LoadKeys(stream);
  }
  Result LoadLegacy(CIoStream& stream, CMemberLink& link, CProgress* progress) override {
    QV_TRY(CDataControl::LoadLegacy(stream, link, progress));
    QV_TRY(ReadClassVersion(GetRtti(), stream));
    return LoadKeys(stream);
  }
  Result Clone(CPointer<CBase>& out) const override { return CloneByCopy(self(), out); }
  // Onto a control of the same class: its key list becomes a copy of this
  // one's (unless it is this control) and its search starts over.
  Result CopyTo(CBase* target, std::vector<CPointer<CBase>>& replaced) const override {
    QV_TRY(CDataControl::CopyTo(target, replaced));
    Derived* t = ObjectCast<Derived>(target);
    if (t == nullptr) return QV_E_BAD_DATA;
    if (t != this) {
      try {
        t->Keys = Keys;
      } catch (const std::bad_alloc&) {
        return QV_E_OUT_OF_MEMORY;
      }
    }
    t->LastIndex = 0;
    self().CopyStateTo(*t);
    return QV_OK;
  }
  // The control's group: "LastIndex" (read-only), then the nested group of
  // keys, each announced by its index and shown by itself (the visitor
  // hearing their number before it closes, where the class says so). Then
  // the data control's members.
  void DescribeMembers(IMemberVisitor& visitor) override {
    visitor.BeginGroup(Derived::kMemberGroup);
    visitor.EnterGroup();
    visitor.MemberUInt(u"LastIndex", &LastIndex, true);
    visitor.BeginGroup(Derived::kKeysGroup);
    visitor.EnterGroup();
    DescribeListItems(visitor, Keys);
    if (Derived::kTellsKeyCount) visitor.BeginList(Derived::kKeysGroup, static_cast<std::int32_t>(Keys.size()));
    visitor.LeaveGroup();
    visitor.LeaveGroup();
    CDataControl::DescribeMembers(visitor);
  }
  std::uint64_t GetMemorySize() const override {
    return CDataControl::GetMemorySize() + Derived::kMemory +
           Derived::kMemoryPerKey * static_cast<std::uint64_t>(Keys.size());
  }
  Result Save(CIoStream& stream, CProgress* progress) const override {
    QV_TRY(CDataControl::Save(stream, progress));
    QV_TRY(WriteValue(stream, static_cast<std::uint32_t>(Keys.size())));
    for (const Key& k : Keys) QV_TRY(k.Save(stream));
    return QV_OK;
  }

  std::vector<Key> Keys;       // ascending times; nothing here sorts them
  std::uint32_t LastIndex = 0;  // where the next key search starts; not stored

 protected:

  // A count of 0 leaves the list as it is; any other count makes the list
  // that long (surplus keys dropped, default keys appended) and loads the
  // keys over it in order, the first failing key ending the load. The
  // count is checked against the bytes left first.
  Result LoadKeys(CIoStream& stream) {
    std::uint32_t count = 0;
    QV_TRY(ReadU32(stream, count));
    if (count == 0) return QV_OK;
    QV_TRY(CheckStreamCount(stream, count, Key().GetDiskSize()));
    try {
      Keys.resize(count);
    } catch (const std::bad_alloc&) {
      return QV_E_OUT_OF_MEMORY;
    }
    for (Key& k : Keys) QV_TRY(k.Load(stream));
    return QV_OK;
  }


 private:
  Derived& self() { return static_cast<Derived&>(*this); }
  const Derived& self() const { return static_cast<const Derived&>(*this); }
};

}  // namespace QV
