/*
 * Reads, writes, copies and lists two custom data records, one carrying a 4x4 float matrix and the
 * other an integer group. The part shared with CCustomData goes first in both Load and Save,
 * followed by the record's own field, and the two sides must keep that order to agree on the
 * stream. The integer record also branches on two versions: the stream's version picks its layout
 * while loading, and its class version decides whether a custom data chain survives reference
 * resolution.
 */
#include "qv/converter/CharacterCreationRecords.h"

#include "qv/object/ClassCreator.h"
#include "qv/object/MemberVisitor.h"
#include "qv/persistence/StreamIo.h"

namespace QV {

Result CHairOffsetData::CreateInstance(CPointer<CBase>& out) { return CreateObjectOf<CHairOffsetData>(out); }

Result CHairOffsetData::CopyTo(CBase* target, std::vector<CPointer<CBase>>& replaced) const {
  QV_TRY(CCustomData::CopyTo(target, replaced));
  auto* t = ObjectCast<CHairOffsetData>(target);
  // The type is checked only after the base copy has run, so a mismatch is reported once that part
  // is already done.
  if (!t) return QV_E_INVALID_ARG;
  t->HairOffset = HairOffset;
  return QV_OK;
}

Result CHairOffsetData::Load(CIoStream& stream, CMemberLink& link, CProgress* progress) {
  QV_TRY(LoadCustomDataPart(stream, link, progress));
  // The matrix is read into a local first, so a failed read leaves HairOffset as it was.
  CMatrix4<float> read;
  QV_TRY(stream.Read(&read.m[0][0], sizeof read.m, sizeof read.m));
  HairOffset = read;
  return QV_OK;
}

Result CHairOffsetData::ResolveReferences(CIoStream& stream, CMemberLink& link) {
  QV_TRY(CCustomData::ResolveReferences(stream, link));
  return QV_OK;
}

Result CHairOffsetData::CollectForSave(CIoStream& stream, void* context) {
  const Result r = CCustomData::CollectForSave(stream, context);
  // QV_NOTHING goes up to the caller unchanged, while other successes become plain QV_OK.
  return Failed(r) || r == QV_NOTHING ? r : QV_OK;
}

Result CHairOffsetData::Save(CIoStream& stream, CProgress* progress) const {
  QV_TRY(CCustomData::Save(stream, progress));
  // Rows are the outer loop because Load reads the matrix back as one block in memory order;
  // swapping the loops would transpose it.
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) QV_TRY(WriteValue(stream, HairOffset.m[r][c]));
  return QV_OK;
}

void CHairOffsetData::DescribeMembers(IMemberVisitor& v) {
  v.BeginGroup(u"CHairOffsetData Member");
  v.EnterGroup();
  // The matrix member, row by row.
  v.BeginGroup(u"HairOffset");
  v.EnterGroup();
  for (int r = 0; r < 4; ++r) v.MemberQuaternion(u"Row" + std::u16string(1, char16_t(u'0' + r)), HairOffset.m[r], false);
  v.LeaveGroup();
  v.LeaveGroup();
  CCustomData::DescribeMembers(v);
}

std::uint64_t CHairOffsetData::GetMemorySize() const { return CCustomData::GetMemorySize() + 128; }

Result CAccessoryFacialHairCustomData::CreateInstance(CPointer<CBase>& out) {
  return CreateObjectOf<CAccessoryFacialHairCustomData>(out);
}

Result CAccessoryFacialHairCustomData::RelinkByName(CBase* root) {
  if (!root) return QV_E_INVALID_ARG;
  return CCustomData::RelinkByName(root);
}

Result CAccessoryFacialHairCustomData::CopyTo(CBase* target, std::vector<CPointer<CBase>>& replaced) const {
  QV_TRY(CCustomData::CopyTo(target, replaced));
  auto* t = ObjectCast<CAccessoryFacialHairCustomData>(target);
  if (!t) return QV_E_INVALID_ARG;
  t->FacialHairGroup = FacialHairGroup;
  return QV_OK;
}

Result CAccessoryFacialHairCustomData::Load(CIoStream& stream, CMemberLink& link, CProgress* progress) {
  // Version 301 still takes the older layout and 302 is the first to carry the group. The
  // qualified name calls this class's LoadLegacy even if a derived class overrides it.
  if (StreamVersion(stream) <= 301) return CAccessoryFacialHairCustomData::LoadLegacy(stream, link, progress);
  QV_TRY(LoadCustomDataPart(stream, link, progress));
  return ReadI32(stream, FacialHairGroup);
}

Result CAccessoryFacialHairCustomData::LoadLegacy(CIoStream& stream, CMemberLink& link, CProgress* progress) {
  QV_TRY(LoadCustomDataPart(stream, link, progress));
  // No group is read in this layout, so FacialHairGroup keeps the value it had before loading.
  return ReadClassVersion(rtti::CAccessoryFacialHairCustomData, stream);
}

Result CAccessoryFacialHairCustomData::ResolveReferences(CIoStream& stream, CMemberLink& link) {
  // Records written with class version 105 keep the chain they carry across
  // the base's resolution.
  std::int32_t version = 0;
  stream.GetClassVersion(version, &rtti::CAccessoryFacialHairCustomData);
  CPointer<CCustomData> held;
  if (version == 105 && GetCustomData()) held = GetCustomData();
  QV_TRY(CCustomData::ResolveReferences(stream, link));
  // The held chain goes back only if the base left none, and not if it already leads to this
  // record, since attaching it would then close a loop.
  if (held && !GetCustomData() && !CustomDataChainReaches(held.Get(), this)) SetCustomDataHead(held.Get());
  return QV_OK;
}

Result CAccessoryFacialHairCustomData::Save(CIoStream& stream, CProgress* progress) const {
  QV_TRY(CCustomData::Save(stream, progress));
  return WriteValue(stream, FacialHairGroup);
}

void CAccessoryFacialHairCustomData::DescribeMembers(IMemberVisitor& v) {
  v.BeginGroup(u"CAccessoryFacialHairCustomData Member");
  v.EnterGroup();
  v.MemberInt(u"Facail Hair Group", &FacialHairGroup, false);
  v.LeaveGroup();
  CCustomData::DescribeMembers(v);
}

std::uint64_t CAccessoryFacialHairCustomData::GetMemorySize() const { return CCustomData::GetMemorySize() + 12; }

}  // namespace QV
