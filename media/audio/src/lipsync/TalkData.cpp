/*
 * Stores the talk records: keyed channel data, layers of held objects and clips with number lists.
 * Each class saves its base part first and then its own fields, and LoadOwnPart reads those fields
 * in the same order, choosing the layout from the class version and the legacy flag. Object lists
 * are only queued as references on the member link while loading. Versions are compared as whole
 * numbers, so 1.2 is 102.
 */
#include "qv/audio/TalkData.h"

#include <algorithm>
#include <array>

#include "qv/control/Keys.h"
#include "qv/control/Time.h"
#include "qv/object/ClassCreator.h"
#include "qv/object/MemberReports.h"

namespace QV {

// ---------------------------------------------------------------- talk base

Result CTalkCustomData::CopyTo(CBase* target, std::vector<CPointer<CBase>>& displaced) const {
  return CCustomData::CopyTo(target, displaced);
}

Result CTalkCustomData::Load(CIoStream& stream, CMemberLink& link, CProgress* progress) {
  // The qualified name runs this class's LoadLegacy even when the object is of a derived class
  // that overrides it.
  if (StreamVersion(stream) <= 301) return CTalkCustomData::LoadLegacy(stream, link, progress);
  return CCustomData::Load(stream, link, progress);
}

Result CTalkCustomData::LoadLegacy(CIoStream& stream, CMemberLink& link, CProgress* progress) {
  QV_TRY(CCustomData::LoadLegacy(stream, link, progress));
  // The version follows the base data in a legacy stream. Nothing here depends on its value, but
  // it has to be consumed before whatever comes next can be read.
  return ReadClassVersion(rtti::CTalkCustomData, stream);
}

// ---------------------------------------------------------------- talk keys

const TFieldTable<CTalkExtendKey>& CTalkExtendKey::Fields() {
  using K = CTalkExtendKey;
  // Built once, on the first call, and shared by all keys from then on.
  static const TFieldTable<K> table(nullptr, {
      Field<&K::fVar1>(u"fVar1"), Field<&K::fVar2>(u"fVar2"), Field<&K::fVar3>(u"fVar3"),
      Field<&K::fVar4>(u"fVar4"), Field<&K::fVar5>(u"fVar5"), Field<&K::fVar6>(u"fVar6"),
      Field<&K::fVar7>(u"fVar7"), Field<&K::fVar8>(u"fVar8"), Field<&K::nVar1>(u"nVar1"),
      Field<&K::nVar2>(u"nVar2"),
  });
  return table;
}

void CTalkExtendKey::DescribeMembers(IMemberVisitor& visitor) {
  visitor.EnterGroup();
  TKeyRecord::DescribeMembers(visitor);
  visitor.LeaveGroup();
}

// ---------------------------------------------------------------- talk data

namespace {

// Older keys stored whole milliseconds: six ticks each. Times past the
// unbounded time become it.
QVTime LegacyMsToTicks(std::uint32_t ms) {
  // Widened to 64 bits before multiplying, because large times exceed 32 bits once multiplied by
  // 6000. 250 ms become 1500 ticks.
  const std::int64_t ticks = std::int64_t(ms) * 6000 / 1000;
  return ticks > kUnboundedTime ? kUnboundedTime : static_cast<QVTime>(ticks);
}

// The two key layouts before class version 1.2: a millisecond time and ten
// channels, 4 bytes each (1.1) or eight 16-bit float channels (1.0).
Result LoadOlderKeys(CIoStream& stream, std::vector<CTalkExtendKey>& keys, bool shortChannels) {
  std::uint32_t count = 0;
  QV_TRY(ReadU32(stream, count));
  // A key takes 4 + 8 * 2 + 2 * 4 = 28 bytes with short channels and 4 + 10 * 4 = 44 otherwise.
  // Checking before the list is made keeps a damaged count from asking for far more memory than
  // the stream could fill.
  QV_TRY(CheckStreamCount(stream, count, shortChannels ? 28 : 44));
  keys.assign(count, CTalkExtendKey());
  for (CTalkExtendKey& key : keys) {
    std::uint32_t ms = 0;
    QV_TRY(ReadU32(stream, ms));
    key.Time = LegacyMsToTicks(ms);
    // The order of this array is the order in the stream.
    float* channels[8] = {&key.fVar1, &key.fVar2, &key.fVar3, &key.fVar4,
                          &key.fVar5, &key.fVar6, &key.fVar7, &key.fVar8};
    for (float* channel : channels) {
      if (shortChannels) {
        // The stored integer is taken over without scaling: 300 becomes 300.0.
        std::int16_t v = 0;
        QV_TRY(ReadValue(stream, v));
        *channel = static_cast<float>(v);
      } else {
        QV_TRY(ReadValue(stream, *channel));
      }
    }
    QV_TRY(ReadValue(stream, key.nVar1));
    QV_TRY(ReadValue(stream, key.nVar2));
  }
  return QV_OK;
}

}  // namespace

Result CTalkData::CreateInstance(CPointer<CBase>& out) { return CreateObjectOf<CTalkData>(out); }

Result CTalkData::CopyTo(CBase* target, std::vector<CPointer<CBase>>& displaced) const {
  QV_TRY(CTalkCustomData::CopyTo(target, displaced));
  auto* t = ObjectCast<CTalkData>(target);
  // A target of another class is refused only after the base part has been copied into it.
  if (t == nullptr) return QV_E_BAD_DATA;
  if (t != this) t->CExtendKeys = CExtendKeys;
  t->TalkDataVersion = TalkDataVersion;
  return QV_OK;
}

QV_LOAD_PARTS(CTalkData, CTalkCustomData)

Result CTalkData::LoadOwnPart(CIoStream& stream, CMemberLink&, std::int32_t version, bool legacy) {
  // These legacy layouts end with the keys, so TalkDataVersion keeps the value it had.
  if (legacy && version <= 101) return LoadOlderKeys(stream, CExtendKeys, version <= 100);
  QV_TRY(ReadKeysUnlessNone(stream, CExtendKeys, CExtendKey().GetDiskSize()));
  // Only non-legacy data from 1.3 on carries this number; older data leaves the member unchanged.
  if (!legacy && version >= 103) QV_TRY(ReadValue(stream, TalkDataVersion));
  return QV_OK;
}

Result CTalkData::Save(CIoStream& stream, CProgress* progress) const {
  QV_TRY(CTalkCustomData::Save(stream, progress));
  // Keys first, then the number, as LoadOwnPart expects them.
  QV_TRY(WriteKeys(stream, CExtendKeys));
  return WriteValue(stream, TalkDataVersion);
}

void CTalkData::DescribeMembers(IMemberVisitor& visitor) {
  visitor.BeginGroup(u"CTalkData Member");
  visitor.EnterGroup();
  DescribeKeyGroup(visitor, u"CExtendKeys", CExtendKeys);
  visitor.MemberInt(u"TalkDataVersion", &TalkDataVersion, false);
  visitor.LeaveGroup();
  CTalkCustomData::DescribeMembers(visitor);
}

std::uint64_t CTalkData::GetMemorySize() const {
  // Counts the keys in use, not the capacity the vector has reserved.
  return CTalkCustomData::GetMemorySize() + 28 + CExtendKeys.size() * sizeof(CExtendKey);
}

// ---------------------------------------------------------------- talk layers

Result CTalkLayer::CreateInstance(CPointer<CBase>& out) { return CreateObjectOf<CTalkLayer>(out); }

QV_LOAD_PARTS(CTalkLayer, CTalkCustomData)

Result CTalkLayer::LoadOwnPart(CIoStream& stream, CMemberLink& link, std::int32_t version, bool legacy) {
  if (!legacy || version >= 102) {
    QV_TRY(StreamReadObjectReferenceList(stream, link, PrimaryObjects));
  } else {
    // Layers before 1.2 stored four entries in another order: the entries
    // 0, 1, 2, 3 are the stored 0, 2, 3, 1. Another count keeps its stored
    // order, so that exactly as many references are queued as the list has
    // entries.
    std::uint32_t count = 0;
    QV_TRY(ReadU32(stream, count));
    std::vector<std::uint64_t> ids;
    // Version 1.1 stored 64-bit ids and 1.0 stored 32-bit ones. Both end up in one wide list so
    // that the reordering below serves either.
    if (version == 101) {
      QV_TRY(ReadArray(stream, ids, count));
    } else {
      std::vector<std::uint32_t> narrow;
      QV_TRY(ReadArray(stream, narrow, count));
      ids.assign(narrow.begin(), narrow.end());
    }
    PrimaryObjects.clear();
    PrimaryObjects.resize(count);
    // Stored ids 10, 20, 30, 40 are queued as 10, 30, 40, 20.
    if (count == 4) ids = {ids[0], ids[2], ids[3], ids[1]};
    // Only the low 32 bits of an id are used as the reference.
    for (std::uint64_t id : ids) link.AppendReference(id & 0xFFFFFFFFu);
  }
  // The secondary list changed form at 1.1, one version before the primary list, so the two need
  // separate tests.
  if (!legacy || version >= 101)
    QV_TRY(StreamReadObjectReferenceList(stream, link, SecondaryObjects));
  else
    QV_TRY(ReadNarrowHeldList(stream, link, SecondaryObjects));
  // Legacy 1.3 alone has two more 32-bit values here. They are read and discarded so that the
  // stream stands at the right place for what follows.
  if (legacy && version == 103) {
    std::uint32_t dropped[2] = {};
    QV_TRY(ReadValue(stream, dropped));
  }
  return QV_OK;
}

Result CTalkLayer::Save(CIoStream& stream, CProgress* progress) const {
  QV_TRY(CTalkCustomData::Save(stream, progress));
  // Primary before secondary, the order in which LoadOwnPart reads them.
  QV_TRY(WriteHeldList(stream, PrimaryObjects));
  return WriteHeldList(stream, SecondaryObjects);
}

std::uint64_t CTalkLayer::GetMemorySize() const {
  return CTalkCustomData::GetMemorySize() + 48 + 8 * (PrimaryObjects.size() + SecondaryObjects.size());
}

// ---------------------------------------------------------------- talk clips

Result CTalkClip::CreateInstance(CPointer<CBase>& out) { return CreateObjectOf<CTalkClip>(out); }

// Copies the three number lists only. Objects is left alone, so a full copy has to deal with the
// held references separately.
void CTalkClip::CopyValuesTo(CTalkClip& target) const {
  target.Times = Times;
  target.ClipIDs = ClipIDs;
  target.Loops = Loops;
}

QV_LOAD_PARTS(CTalkClip, CTalkCustomData)

Result CTalkClip::LoadOwnPart(CIoStream& stream, CMemberLink& link, std::int32_t version, bool legacy) {
  // Legacy 1.0 clips hold 32-bit ids and need the narrow reader.
  if (!legacy || version >= 101)
    QV_TRY(StreamReadObjectReferenceList(stream, link, Objects));
  else
    QV_TRY(ReadNarrowHeldList(stream, link, Objects));
  // Each list brings its own count, so the three may differ in length. Save writes them in this
  // same order, and the two lists of members must be changed together.
  for (std::vector<std::int32_t>* list : {&Times, &ClipIDs, &Loops}) QV_TRY(ReadCountedArray(stream, *list));
  return QV_OK;
}

Result CTalkClip::Save(CIoStream& stream, CProgress* progress) const {
  QV_TRY(CTalkCustomData::Save(stream, progress));
  QV_TRY(WriteHeldList(stream, Objects));
  for (const std::vector<std::int32_t>* list : {&Times, &ClipIDs, &Loops}) QV_TRY(WriteCountedArray(stream, *list));
  return QV_OK;
}

void CTalkClip::DescribeMembers(IMemberVisitor& visitor) {
  visitor.BeginGroup(u"CTalkClip Member");
  visitor.EnterGroup();
  // Only the number lists are reported in this group; the held objects are not, and the base
  // members follow after it.
  ReportNumberList(visitor, u"Times", Times);
  ReportNumberList(visitor, u"ClipIDs", ClipIDs);
  ReportNumberList(visitor, u"Loops", Loops);
  visitor.LeaveGroup();
  CTalkCustomData::DescribeMembers(visitor);
}

std::uint64_t CTalkClip::GetMemorySize() const {
  // Objects count 8 bytes an entry, and the 32-bit numbers 4 each.
  return CTalkCustomData::GetMemorySize() + 96 + 8 * Objects.size() +
         4 * (Times.size() + ClipIDs.size() + Loops.size());
}

}  // namespace QV
