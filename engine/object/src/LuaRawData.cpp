#include "qv/object/LuaRawData.h"

#include <array>

#include "qv/foundation/TextCodec.h"
#include "qv/object/Catalogue.h"
#include "qv/object/HeldObjects.h"
#include "qv/persistence/StreamIo.h"

namespace QV {

namespace {

using ObjectSlots = std::vector<CPointer<CBase>>;

Result WriteReferenceList(CIoStream& stream, const ObjectSlots& objects) {
  QV_TRY(WriteValue(stream, static_cast<std::uint32_t>(objects.size())));
  for (const auto& o : objects) QV_TRY(WriteObjectReference(stream, o.Get()));
  return QV_OK;
}

void ResolveList(CIoStream& stream, CMemberLink& link, ObjectSlots& objects, const CBase* holder) {
  for (auto& o : objects) ResolveHeldObject(stream, link, o, holder);
}

// Clones of the entries appended to `to`, null entries kept as null.
Result CloneList(const ObjectSlots& from, ObjectSlots& to, CloneMap& map, void* context) {
  for (const auto& o : from) {
    CPointer<CBase> clone;
    QV_TRY(CloneRefMember(o, clone, map, context));
    to.push_back(clone);
  }
  return QV_OK;
}

// The held objects in walk order: the legacy record, the attached objects,
// the resources.
template <class Fn>
void ForEachHeld(const CPointer<CCustomData>& legacy, const ObjectSlots& attached, const ObjectSlots& resources,
                 Fn fn) {
  if (legacy) fn(static_cast<CBase*>(legacy.Get()));
  for (const auto* list : {&attached, &resources})
    for (const auto& o : *list)
      if (o) fn(o.Get());
}

}  // namespace

CLuaRawData::CLuaRawData(const CLuaRawData& other)
    : CRawData(other),
      LuaVersion(other.LuaVersion),
      VariableNames(other.VariableNames),
      VariableValues(other.VariableValues),
      FileStart(other.FileStart),
      Type(other.Type),
      Flag(other.Flag) {}

// ---------------------------------------------------------------- walks

CBase* CLuaRawData::FindObject(const ObjectFilter& filter) {
  if (CBase* found = CRawData::FindObject(filter)) return found;
  CBase* found = nullptr;
  ForEachHeld(LegacyCustomData, AttachedObjects, ResourceObjects, [&](CBase* o) {
    if (!found) found = o->FindObject(filter);
  });
  return found;
}

void CLuaRawData::CollectObjects(std::vector<CBase*>& out, const ObjectFilter& filter) {
  CRawData::CollectObjects(out, filter);
  ForEachHeld(LegacyCustomData, AttachedObjects, ResourceObjects, [&](CBase* o) { o->CollectObjects(out, filter); });
}

bool CLuaRawData::MarkByIdSet(const ObjectIdSet& ids) {
  bool marked = CRawData::MarkByIdSet(ids);
  ForEachHeld(LegacyCustomData, AttachedObjects, ResourceObjects, [&](CBase* o) { marked |= o->MarkByIdSet(ids); });
  SetMarked(marked);
  return marked;
}

void CLuaRawData::ClearMarks() {
  CRawData::ClearMarks();
  ForEachHeld(LegacyCustomData, AttachedObjects, ResourceObjects, [](CBase* o) { o->ClearMarks(); });
}

Result CLuaRawData::CollectForSave(CIoStream& stream, void* context) {
  const Result r = CRawData::CollectForSave(stream, context);
  if (Failed(r) || r == QV_NOTHING) return r;
  Result answer = QV_OK;
  ForEachHeld(nullptr, AttachedObjects, ResourceObjects, [&](CBase* o) {
    if (!Failed(answer)) {
      const Result e = o->CollectForSave(stream, context);
      if (Failed(e)) answer = e;
    }
  });
  if (!Failed(answer) && LegacyCustomData) {
    const Result e = LegacyCustomData->CollectForSave(stream, context);
    if (Failed(e)) answer = e;
  }
  return answer;
}

void CLuaRawData::EnumReferences(IReferenceVisitor& visitor) {
  for (const auto& o : ResourceObjects) visitor.Visit(o.Get(), true);
  for (const auto& o : AttachedObjects) visitor.Visit(o.Get(), true);
  if (LegacyCustomData) visitor.Visit(LegacyCustomData.Get(), true);
  CRawData::EnumReferences(visitor);
}

bool CLuaRawData::HasCustomData() const {
  return !AttachedObjects.empty() || VariableValues.GetSize() != 0 || !ResourceObjects.empty() ||
         CRawData::HasCustomData();
}

std::uint64_t CLuaRawData::GetMemorySize() const {
  return CRawData::GetMemorySize() + (sizeof(CLuaRawData) - sizeof(CRawData));
}

// ---------------------------------------------------------------- copies

Result CLuaRawData::CloneWithMap(CPointer<CBase>& out, CloneMap& map, void* context) const {
  const Result r = CRawData::CloneWithMap(out, map, context);
  if (Failed(r) || r == QV_NOTHING) return r;
  auto* clone = ObjectCast<CLuaRawData>(out.Get());
  if (clone == nullptr) return QV_E_BAD_DATA;
  QV_TRY(CloneRefMember(LegacyCustomData, clone->LegacyCustomData, map, context));
  QV_TRY(CloneList(ResourceObjects, clone->ResourceObjects, map, context));
  return CloneList(AttachedObjects, clone->AttachedObjects, map, context);
}

// The object lists hold clones already; only the values are re-pointed.
Result CLuaRawData::RemapReferences(const CloneMap& map) {
  return RemapCustomValueArrayReferences(VariableValues, map);
}

// The values move into the target, leaving this record without them; the
// target's previous resources go to the caller's list. The attached objects
// stay.
Result CLuaRawData::CopyTo(CBase* target, std::vector<CPointer<CBase>>& replaced) const {
  QV_TRY(CRawData::CopyTo(target, replaced));
  auto* t = ObjectCast<CLuaRawData>(target);
  if (t == nullptr) return QV_E_BAD_DATA;
  if (t == this) return QV_OK;
  for (const auto& o : t->ResourceObjects)
    if (o) replaced.push_back(o);
  t->ResourceObjects = ResourceObjects;
  t->FileStart = FileStart;
  t->Type = Type;
  t->VariableNames = VariableNames;
  VariableValues.MoveTo(t->VariableValues);
  t->Flag = Flag;
  t->LuaVersion = LuaVersion;
  return QV_OK;
}

// ---------------------------------------------------------------- stream

// Layout after the raw-data part: resources (count, ids), file starts,
// kinds, names, values, the flag byte, attached objects (count, ids), the
// Lua version.
Result CLuaRawData::Save(CIoStream& stream, CProgress* progress) const {
  QV_TRY(CRawData::Save(stream, progress));
  QV_TRY(WriteReferenceList(stream, ResourceObjects));
  QV_TRY(WriteCountedArray(stream, FileStart));
  QV_TRY(WriteCountedArray(stream, Type));
  QV_TRY(WriteValue(stream, static_cast<std::uint32_t>(VariableNames.size())));
  for (const WString& name : VariableNames) QV_TRY(WriteWString(stream, name));
  QV_TRY(WriteCustomValueArray(stream, VariableValues));
  QV_TRY(WriteBool8(stream, Flag));
  QV_TRY(WriteReferenceList(stream, AttachedObjects));
  return WriteValue(stream, LuaVersion);
}

// Names: wide texts from class version 1.6, narrow Windows-1252 texts
// before. A count of 0 leaves the list as it was.
Result CLuaRawData::ReadNames(CIoStream& stream, bool wide) {
  std::uint32_t count = 0;
  QV_TRY(ReadU32(stream, count));
  if (count == 0) return QV_OK;
  QV_TRY(CheckStreamCount(stream, count, 4));
  if (wide) {
    VariableNames.resize(count);
    for (WString& name : VariableNames) QV_TRY(ReadWString(stream, name));
    return QV_OK;
  }
  for (std::uint32_t i = 0; i < count; ++i) {
    std::string name;
    QV_TRY(ReadNarrowString(stream, name));
    VariableNames.push_back(AnsiToWide(name));
  }
  return QV_OK;
}

// Everything after the raw-data part (and, in older streams, this class's
// version chunk). Current streams hold every field whatever the version,
// the record id of 1.3 to 1.6 included below 1.7; older ones only the
// fields of their version.
Result CLuaRawData::ReadTail(CIoStream& stream, CMemberLink& link, std::int32_t v, bool legacy) {
  LegacyIdQueued = false;
  QV_TRY(StreamReadObjectReferenceList(stream, link, ResourceObjects));
  QV_TRY(ReadCountedArrayOrKeep(stream, FileStart));
  QV_TRY(ReadCountedArrayOrKeep(stream, Type));
  QV_TRY(ReadNames(stream, !legacy && v >= 106));
  if (legacy && v < 104)
    QV_TRY(ReadLegacyCustomValueArray(stream, link, VariableValues));
  else
    QV_TRY(ReadCustomValueArray(stream, link, VariableValues));
  if (!legacy || v > 100) QV_TRY(ReadBool8(stream, Flag));
  if (!legacy || v >= 102) QV_TRY(StreamReadObjectReferenceList(stream, link, AttachedObjects));
  if (legacy ? v >= 103 : v < 107) {
    QV_TRY(StreamReadObjectReference64(stream, link));
    LegacyIdQueued = true;
  }
  if (legacy && v < 105) {
    LuaVersion = 0;
    return QV_OK;
  }
  return ReadU32(stream, LuaVersion);
}

Result CLuaRawData::Load(CIoStream& stream, CMemberLink& link, CProgress* progress) {
  if (StreamVersion(stream) <= 301) return CLuaRawData::LoadLegacy(stream, link, progress);
  const std::int32_t v = StoredClassVersion(stream, rtti::CLuaRawData);
  if (v > rtti::CLuaRawData.Version()) return QV_E_TOO_NEW;
  QV_TRY(CRawData::Load(stream, link, progress));
  return ReadTail(stream, link, v, false);
}

Result CLuaRawData::LoadLegacy(CIoStream& stream, CMemberLink& link, CProgress* progress) {
  QV_TRY(LoadRawLegacy(stream, link, progress));
  QV_TRY(ReadClassVersion(rtti::CLuaRawData, stream));
  return ReadTail(stream, link, StoredClassVersion(stream, rtti::CLuaRawData), true);
}

// The ids in the order the load queued them: resources, the references
// inside the values, attached objects, the legacy record.
Result CLuaRawData::ResolveReferences(CIoStream& stream, CMemberLink& link) {
  QV_TRY(CRawData::ResolveReferences(stream, link));
  ResolveList(stream, link, ResourceObjects, this);
  for (std::size_t i = 0; i < VariableValues.GetSize(); ++i)
    QV_TRY(ResolveCustomValueReferences(stream, link, VariableValues.At(i)));
  ResolveList(stream, link, AttachedObjects, this);
  if (LegacyIdQueued) ResolveHeldObject(stream, link, LegacyCustomData, this);
  LegacyIdQueued = false;
  return QV_OK;
}

// The legacy record joins this record's custom-data chain, unless its own
// chain leads back here.
Result CLuaRawData::PostLoad(CIoStream& stream) {
  const Result r = CRawData::PostLoad(stream);
  if (Failed(r)) return r;
  if (!LegacyCustomData) return QV_OK;
  CPointer<CCustomData> record = std::move(LegacyCustomData);
  LegacyCustomData.Reset();
  if (CustomDataChainReaches(record.Get(), this)) return QV_E_BAD_DATA;
  return AddCustomData(record.Get());
}

// ---------------------------------------------------------------- description

void CLuaRawData::DescribeMembers(IMemberVisitor& visitor) {
  static const std::array<WString, 5> kTypeNames = {u"ST_Variable", u"ST_Aml", u"ST_Script", u"ST_AppUI",
                                                    u"ST_DataConverter"};
  visitor.BeginGroup(u"CLuaRawData Member");
  visitor.EnterGroup();
  visitor.BeginGroup(u"Script");
  visitor.EnterGroup();
  for (std::size_t i = 0; i < FileStart.size(); ++i) {
    visitor.MemberInt(u"FileStart", reinterpret_cast<std::int32_t*>(&FileStart[i]), false);
    if (i >= Type.size()) continue;  // a kind list shorter than the file starts shows no kind
    if (Type[i] == ST_NotSet)
      visitor.MemberText(u"Type", u"ST_NotSet");
    else if (Type[i] == ST_Invalid)
      visitor.MemberText(u"Type", u"ST_Invalid");
    else
      visitor.MemberEnum(u"Type", &Type[i], kTypeNames.data(), static_cast<std::int32_t>(kTypeNames.size()), false);
  }
  visitor.LeaveGroup();
  visitor.BeginGroup(u"Variable Names");
  visitor.EnterGroup();
  for (std::size_t i = 0; i < VariableNames.size(); ++i) visitor.MemberText(AsciiToWide(std::to_string(i)), VariableNames[i]);
  visitor.LeaveGroup();
  visitor.MemberUInt(u"LuaVersion", &LuaVersion, false);
  visitor.LeaveGroup();
  CRawData::DescribeMembers(visitor);
}

}  // namespace QV
