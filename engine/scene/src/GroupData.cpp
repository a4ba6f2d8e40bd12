/*
 * Keeps a group as a list of raw pointers to other objects, without taking ownership of them here,
 * and carries that list through copying, loading and saving. Loading runs in two steps: Load or
 * LoadLegacy reads the reference list, and ResolveReferences later takes one resolved pointer for
 * each entry in order. Given a clone map, RemapReferences turns the pointers towards the cloned
 * objects.
 */
#include "qv/scene/GroupData.h"

#include <new>

#include "qv/object/CustomData.h"

namespace QV {

Result CGroupData::RemapReferences(const CloneMap& map) {
  for (CBase*& member : Members) {
    // A member outside the map keeps pointing at the original: {A, B} with only A mapped to C
    // becomes {C, B}.
    auto it = map.find(member);
    if (it != map.end()) member = it->second;
  }
  return QV_OK;
}

Result CGroupData::Clone(CPointer<CBase>& out) const {
  return CloneByCopy(*this, out);
}

Result CGroupData::CopyTo(CBase* target, std::vector<CPointer<CBase>>& displaced) const {
  QV_TRY(CTelra::CopyTo(target, displaced));
  auto* t = ObjectCast<CGroupData>(target);
  // A target of another class is left as the base filled it, and that still counts as success.
  if (t != nullptr && t != this) t->Members = Members;
  return QV_OK;
}

Result CGroupData::Load(CIoStream& stream, CMemberLink& link, CProgress* progress) {
  if (StreamVersion(stream) <= 301) return CGroupData::LoadLegacy(stream, link, progress);
  QV_TRY(CTelra::Load(stream, link, progress));
  return StreamReadObjectReferenceList(stream, link, Members);
}

Result CGroupData::LoadLegacy(CIoStream& stream, CMemberLink& link, CProgress* progress) {
  QV_TRY(CTelra::Load(stream, link, progress));
  QV_TRY(ReadClassVersion(rtti::CGroupData, stream));
  return StreamReadObjectReferenceList(stream, link, Members);
}

Result CGroupData::ResolveReferences(CIoStream& stream, CMemberLink& link) {
  QV_TRY(CTelra::ResolveReferences(stream, link));
  for (CBase*& member : Members) member = ::QV::ResolveNextReference(stream, link, nullptr);
  return QV_OK;
}

Result CGroupData::CollectForSave(CIoStream& stream, void* context) {
  const Result r = CTelra::CollectForSave(stream, context);
  if (Failed(r) || r == QV_NOTHING) return r;
  for (CBase* member : Members)
    if (member != nullptr) QV_TRY(member->CollectForSave(stream, context));
  return QV_OK;
}

Result CGroupData::Save(CIoStream& stream, CProgress* progress) const {
  QV_TRY(CTelra::Save(stream, progress));
  // Null members are written as well, so the count matches the number of references that follow.
  QV_TRY(WriteValue(stream, static_cast<std::uint32_t>(Members.size())));
  for (const CBase* member : Members) QV_TRY(WriteObjectReference(stream, member));
  return QV_OK;
}

void CGroupData::DescribeMembers(IMemberVisitor& visitor) {
  visitor.BeginGroup(u"CGroupData Member");
  visitor.EnterGroup();
  visitor.BeginGroup(u"Members");
  visitor.EnterGroup();
  for (CBase* member : Members) visitor.MemberObject(u"", member);
  visitor.LeaveGroup();
  visitor.LeaveGroup();
  CTelra::DescribeMembers(visitor);
}

}  // namespace QV
