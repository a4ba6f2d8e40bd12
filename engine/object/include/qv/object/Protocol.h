// The declaration helper of the object protocol: a reflective class names
// the parts of the protocol it overrides, and QV_PROTOCOL declares them, so
// that no header spells out the override list again.
//
// How a new class declares itself (see also qv/object/Fields.h for plain
// records whose members are a field table):
//
//   // 1. The record, once, in ClassCatalogue.inc (name, base, version):
//   //      QV_CLASS(CMyControl, "CMyControl", "CMyControl", CRTSControl, 1, 0)
//   // 2. The header names the record and the protocol parts it overrides:
//   class CMyControl : public CRTSControl {
//    public:
//     QV_DECLARE_RTTI(rtti::CMyControl)
//     QV_PROTOCOL(Walks, Clone, CopyTo, Load, LoadLegacy, Resolve, Save, Describe, Memory)
//     ...
//   };
//   // 3. The source defines each declared function, over the shared helpers
//   //    (qv/persistence/StreamIo.h for reading and writing, field tables
//   //    for plain members, qv/control/ChildControls.h for child lists).
//
// The parts, each one override (or one group of them):
//   Remap      RemapReferences(const CloneMap&)
//   Find       FindObject(const ObjectFilter&)
//   Collect    CollectObjects(std::vector<CBase*>&, const ObjectFilter&)
//   Mark       MarkByIdSet(const ObjectIdSet&)
//   ClearMarks ClearMarks()
//   Relink     RelinkByName(CBase*)
//   Walks      Find, Collect, Mark, ClearMarks and Relink together
//   AddCustom  AddCustomData(CCustomData*)
//   Clone      Clone(CPointer<CBase>&) const
//   CopyClone  Clone(CPointer<CBase>&) const, as a copy (CloneByCopy), in the header
//   SyncFrom   SyncFrom(const CBase*)
//   CloneMap   CloneWithMap(CPointer<CBase>&, CloneMap&, void*) const
//   CopyTo     CopyTo(CBase*, std::vector<CPointer<CBase>>&) const
//   Load       Load(CIoStream&, CMemberLink&, CProgress*)
//   LoadLegacy LoadLegacy(CIoStream&, CMemberLink&, CProgress*)
//   LegacyAsLoad LoadLegacy as the class's own Load (one layout for both forms), in the header
//   LoadParts  Load and LoadLegacy over one LoadOwnPart (see QV_LOAD_PARTS)
//   Resolve    ResolveReferences(CIoStream&, CMemberLink&)
//   PostLoad   PostLoad(CIoStream&)
//   CollectSave CollectForSave(CIoStream&, void*)
//   PrepareSave PrepareSave()
//   Save       Save(CIoStream&, CProgress*) const
//   Describe   DescribeMembers(IMemberVisitor&)
//   EnumRefs   EnumReferences(IReferenceVisitor&)
//   Memory     GetMemorySize() const
//   DiskSize   GetDiskSize() const
//   HasCustom  HasCustomData() const
//
// A part whose body is short enough to stay in the header is written out
// there instead of being named.
#pragma once

#include <type_traits>

#include "qv/object/Base.h"
#include "qv/persistence/StreamIo.h"

// ---- a for-each over macro arguments (up to 256 of them)
#define QV_PP_PARENS ()
#define QV_PP_EXPAND(...) QV_PP_EXPAND4(QV_PP_EXPAND4(QV_PP_EXPAND4(QV_PP_EXPAND4(__VA_ARGS__))))
#define QV_PP_EXPAND4(...) QV_PP_EXPAND3(QV_PP_EXPAND3(QV_PP_EXPAND3(QV_PP_EXPAND3(__VA_ARGS__))))
#define QV_PP_EXPAND3(...) QV_PP_EXPAND2(QV_PP_EXPAND2(QV_PP_EXPAND2(QV_PP_EXPAND2(__VA_ARGS__))))
#define QV_PP_EXPAND2(...) QV_PP_EXPAND1(QV_PP_EXPAND1(QV_PP_EXPAND1(QV_PP_EXPAND1(__VA_ARGS__))))
#define QV_PP_EXPAND1(...) __VA_ARGS__
// Expands prefix##arg for each argument.
#define QV_PP_FOR_EACH_PREFIX(prefix, ...) \
  __VA_OPT__(QV_PP_EXPAND(QV_PP_FOR_EACH_PREFIX_STEP(prefix, __VA_ARGS__)))
#define QV_PP_FOR_EACH_PREFIX_STEP(prefix, first, ...) \
  prefix##first __VA_OPT__(QV_PP_FOR_EACH_PREFIX_AGAIN QV_PP_PARENS(prefix, __VA_ARGS__))
#define QV_PP_FOR_EACH_PREFIX_AGAIN() QV_PP_FOR_EACH_PREFIX_STEP

// Declares the named protocol overrides of a class (see the table above).
#define QV_PROTOCOL(...) QV_PP_FOR_EACH_PREFIX(QV_PROTOCOL_PART_, __VA_ARGS__)

#define QV_PROTOCOL_PART_Remap ::QV::Result RemapReferences(const ::QV::CloneMap& map) override;
#define QV_PROTOCOL_PART_Find ::QV::CBase* FindObject(const ::QV::ObjectFilter& filter) override;
#define QV_PROTOCOL_PART_Collect \
  void CollectObjects(std::vector<::QV::CBase*>& out, const ::QV::ObjectFilter& filter) override;
#define QV_PROTOCOL_PART_Mark bool MarkByIdSet(const ::QV::ObjectIdSet& ids) override;
#define QV_PROTOCOL_PART_ClearMarks void ClearMarks() override;
#define QV_PROTOCOL_PART_Relink ::QV::Result RelinkByName(::QV::CBase* root) override;
#define QV_PROTOCOL_PART_Walks                                                              \
  QV_PROTOCOL_PART_Find QV_PROTOCOL_PART_Collect QV_PROTOCOL_PART_Mark QV_PROTOCOL_PART_ClearMarks \
      QV_PROTOCOL_PART_Relink
#define QV_PROTOCOL_PART_AddCustom ::QV::Result AddCustomData(::QV::CCustomData* record) override;
#define QV_PROTOCOL_PART_Clone ::QV::Result Clone(::QV::CPointer<::QV::CBase>& out) const override;
#define QV_PROTOCOL_PART_CopyClone \
  ::QV::Result Clone(::QV::CPointer<::QV::CBase>& out) const override { return ::QV::CloneByCopy(*this, out); }
#define QV_PROTOCOL_PART_SyncFrom ::QV::Result SyncFrom(const ::QV::CBase* source) override;
#define QV_PROTOCOL_PART_CloneMap                                                              \
  ::QV::Result CloneWithMap(::QV::CPointer<::QV::CBase>& out, ::QV::CloneMap& map, void* context) \
      const override;
#define QV_PROTOCOL_PART_CopyTo \
  ::QV::Result CopyTo(::QV::CBase* target, std::vector<::QV::CPointer<::QV::CBase>>& replaced) const override;
#define QV_PROTOCOL_PART_Load \
  ::QV::Result Load(::QV::CIoStream& stream, ::QV::CMemberLink& link, ::QV::CProgress* progress) override;
#define QV_PROTOCOL_PART_LoadLegacy \
  ::QV::Result LoadLegacy(::QV::CIoStream& stream, ::QV::CMemberLink& link, ::QV::CProgress* progress) override;
#define QV_PROTOCOL_PART_LegacyAsLoad                                                                   \
  ::QV::Result LoadLegacy(::QV::CIoStream& stream, ::QV::CMemberLink& link, ::QV::CProgress* progress) override { \
    return std::remove_reference_t<decltype(*this)>::Load(stream, link, progress);                        \
  }
#define QV_PROTOCOL_PART_LoadParts QV_PROTOCOL_PART_Load QV_PROTOCOL_PART_LoadLegacy \
  ::QV::Result LoadOwnPart(::QV::CIoStream& stream, ::QV::CMemberLink& link, std::int32_t version, bool legacy);
#define QV_PROTOCOL_PART_Resolve \
  ::QV::Result ResolveReferences(::QV::CIoStream& stream, ::QV::CMemberLink& link) override;
#define QV_PROTOCOL_PART_PostLoad ::QV::Result PostLoad(::QV::CIoStream& stream) override;
#define QV_PROTOCOL_PART_CollectSave ::QV::Result CollectForSave(::QV::CIoStream& stream, void* context) override;
#define QV_PROTOCOL_PART_PrepareSave ::QV::Result PrepareSave() override;
#define QV_PROTOCOL_PART_Save ::QV::Result Save(::QV::CIoStream& stream, ::QV::CProgress* progress) const override;
#define QV_PROTOCOL_PART_Describe void DescribeMembers(::QV::IMemberVisitor& visitor) override;
#define QV_PROTOCOL_PART_EnumRefs void EnumReferences(::QV::IReferenceVisitor& visitor) override;
#define QV_PROTOCOL_PART_Memory std::uint64_t GetMemorySize() const override;
#define QV_PROTOCOL_PART_DiskSize std::uint32_t GetDiskSize() const override;
#define QV_PROTOCOL_PART_HasCustom bool HasCustomData() const override;

// A simple record's own protocol (a key, a small stored struct): its class
// record, and the Load, Save and member description its source defines.
//   class CMyKey : public CTransitionKey {
//    public:
//     QV_SIMPLE_RECORD(rtti::CMyKey)
//     std::uint32_t GetDiskSize() const override { return 32; }
//   };
#define QV_SIMPLE_RECORD(record)                                                    \
  const ::QV::CRtti& GetRtti() const override { return record; }                    \
  std::int32_t GetClassVersion() const override { return record.Version(); }        \
  ::QV::Result Load(::QV::CIoStream& stream) override;                              \
  ::QV::Result Save(::QV::CIoStream& stream) const override;                        \
  void DescribeMembers(::QV::IMemberVisitor& visitor) override;

// The two loads of a class that declares LoadParts, defined in its source:
//
//   QV_LOAD_PARTS(CMyControl, CRTSControl)
//   Result CMyControl::LoadOwnPart(CIoStream& s, CMemberLink& link, std::int32_t v, bool legacy) { ... }
//
// Load reads the base class's part and hands a stream of version 301 or
// older to LoadLegacy; LoadLegacy reads the base class's older part and the
// class's own version chunk. Both then read the class's own members through
// LoadOwnPart with the stored class version, `legacy` telling the older
// stream form apart where the layouts differ.
#define QV_LOAD_PARTS(Class, BaseClass)                                                                        \
  ::QV::Result Class::Load(::QV::CIoStream& stream, ::QV::CMemberLink& link, ::QV::CProgress* progress) {      \
    if (::QV::StreamVersion(stream) <= 301) return Class::LoadLegacy(stream, link, progress);                  \
    QV_TRY(BaseClass::Load(stream, link, progress));                                                           \
    return LoadOwnPart(stream, link, ::QV::StoredClassVersion(stream, Class::Rtti()), false);                  \
  }                                                                                                            \
  ::QV::Result Class::LoadLegacy(::QV::CIoStream& stream, ::QV::CMemberLink& link, ::QV::CProgress* progress) { \
    QV_TRY(BaseClass::LoadLegacy(stream, link, progress));                                                     \
    QV_TRY(ReadClassVersion(Class::Rtti(), stream));                                                           \
    return LoadOwnPart(stream, link, ::QV::StoredClassVersion(stream, Class::Rtti()), true);                   \
  }
