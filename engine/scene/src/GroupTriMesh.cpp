/*
 * Adds grouping, layer and clipping fields to a triangle mesh and carries them through cloning,
 * copying, loading and saving. Save and Load share one field order, while LoadLegacy picks its
 * layout by the class version stored in older streams. CurrentLayer is a working value that starts
 * from Layer on loading and again on each evaluation.
 */
#include "qv/scene/GroupTriMesh.h"

#include <new>

#include "qv/object/ClassCreator.h"

namespace QV {

Result CGroupTriMesh::CreateInstance(CPointer<CBase>& out) { return CreateObjectOf<CGroupTriMesh>(out); }

namespace {
// A success of the base is answered as 0, a failure passed on.
Result Settled(Result r) { return Failed(r) ? r : QV_OK; }
}  // namespace

// Success codes other than QV_OK are flattened here and in ResolveReferences, whereas CloneWithMap
// and CollectForSave let QV_NOTHING through to their callers.
Result CGroupTriMesh::RelinkByName(CBase* root) { return Settled(CTriMesh::RelinkByName(root)); }

Result CGroupTriMesh::Clone(CPointer<CBase>& out) const {
  // The copy constructor leaves the active faces to the clone, as the
  // triangle mesh's Clone does.
  CPointer<CGroupTriMesh> copy(new (std::nothrow) CGroupTriMesh(*this));
  if (!copy) return QV_E_OUT_OF_MEMORY;
  if (!ActiveIndexBuffer.IsEmpty())
    QV_TRY(copy->ActiveIndexBuffer.Assign(ActiveIndexBuffer.GetCount(), ActiveIndexBuffer.GetData()));
  copy->ActiveAttributeRanges = ActiveAttributeRanges;
  // Set before SyncFrom runs, so a caller must go by the returned result and not by whether out is
  // filled.
  out = copy.Get();
  return copy->SyncFrom(this);
}

Result CGroupTriMesh::CloneWithMap(CPointer<CBase>& out, CloneMap& map, void* context) const {
  const Result r = CTriMesh::CloneWithMap(out, map, context);
  return Failed(r) || r == QV_NOTHING ? r : QV_OK;
}

Result CGroupTriMesh::CopyTo(CBase* target, std::vector<CPointer<CBase>>& displaced) const {
  QV_TRY(CTriMesh::CopyTo(target, displaced));
  auto* t = ObjectCast<CGroupTriMesh>(target);
  if (t == nullptr) return QV_E_BAD_DATA;
  t->GroupID = GroupID;
  t->Layer = Layer;
  t->ClipDepth = ClipDepth;
  t->FacingCamera = FacingCamera;
  t->ClipOwner = ClipOwner;
  t->ShowContour = ShowContour;
  return QV_OK;
}

Result CGroupTriMesh::Load(CIoStream& stream, CMemberLink& link, CProgress* progress) {
  if (StreamVersion(stream) <= 301) return CGroupTriMesh::LoadLegacy(stream, link, progress);
  QV_TRY(CTriMesh::Load(stream, link, progress));
  // Values are told apart by position alone, so this order, with ShowContour ahead of ClipOwner,
  // has to change together with the one in Save.
  QV_TRY(ReadI32(stream, GroupID));
  QV_TRY(ReadU32(stream, Layer));
  QV_TRY(ReadU32(stream, ClipDepth));
  QV_TRY(ReadBool8(stream, FacingCamera));
  QV_TRY(ReadBool8(stream, ShowContour));
  QV_TRY(ReadI32(stream, ClipOwner));
  CurrentLayer = Layer;
  return QV_OK;
}

Result CGroupTriMesh::LoadLegacy(CIoStream& stream, CMemberLink& link, CProgress* progress) {
  QV_TRY(CTriMesh::LoadLegacy(stream, link, progress));
  QV_TRY(ReadClassVersion(rtti::CGroupTriMesh, stream));
  const std::int32_t v = StoredClassVersion(stream, rtti::CGroupTriMesh);
  QV_TRY(ReadI32(stream, GroupID));
  QV_TRY(ReadU32(stream, Layer));
  if (v >= 101) QV_TRY(ReadU32(stream, ClipDepth));
  if (v >= 102) QV_TRY(ReadBool8(stream, FacingCamera));
  std::uint8_t skipped = 0;
  std::uint32_t skippedWord = 0;
  // Values without a member here are still read, so that the stream stands at the next field.
  // Version 106 drops a counted array and a byte before ShowContour, 105 and 104 drop a 32-bit
  // word and a byte, 103 drops one byte. ClipOwner is stored from 105 on and set to 0 for 103 and
  // 104; below 103 both fields keep the values they had.
  if (v >= 107) {
    QV_TRY(ReadBool8(stream, ShowContour));
    QV_TRY(ReadI32(stream, ClipOwner));
  } else if (v == 106) {
    std::vector<std::uint32_t> values;
    QV_TRY(ReadCountedArray(stream, values));
    QV_TRY(ReadValue(stream, skipped));
    QV_TRY(ReadBool8(stream, ShowContour));
    QV_TRY(ReadI32(stream, ClipOwner));
  } else if (v == 105 || v == 104) {
    QV_TRY(ReadU32(stream, skippedWord));
    QV_TRY(ReadValue(stream, skipped));
    QV_TRY(ReadBool8(stream, ShowContour));
    if (v == 105)
      QV_TRY(ReadI32(stream, ClipOwner));
    else
      ClipOwner = 0;
  } else if (v == 103) {
    QV_TRY(ReadValue(stream, skipped));
    QV_TRY(ReadBool8(stream, ShowContour));
    ClipOwner = 0;
  }
  CurrentLayer = Layer;
  return QV_OK;
}

Result CGroupTriMesh::ResolveReferences(CIoStream& stream, CMemberLink& link) {
  return Settled(CTriMesh::ResolveReferences(stream, link));
}

Result CGroupTriMesh::CollectForSave(CIoStream& stream, void* context) {
  const Result r = CTriMesh::CollectForSave(stream, context);
  return Failed(r) || r == QV_NOTHING ? r : QV_OK;
}

Result CGroupTriMesh::Save(CIoStream& stream, CProgress* progress) const {
  QV_TRY(CTriMesh::Save(stream, progress));
  QV_TRY(WriteValue(stream, GroupID));
  QV_TRY(WriteValue(stream, Layer));
  QV_TRY(WriteValue(stream, ClipDepth));
  QV_TRY(WriteBool8(stream, FacingCamera));
  QV_TRY(WriteBool8(stream, ShowContour));
  return WriteValue(stream, ClipOwner);
}

void CGroupTriMesh::DescribeMembers(IMemberVisitor& visitor) {
  visitor.BeginGroup(u"CGroupTriMesh Member");
  visitor.EnterGroup();
  visitor.MemberInt(u"Group ID", &GroupID, false);
  visitor.MemberUInt(u"Layer", &Layer, false);
  visitor.MemberUInt(u"Clip Depth", &ClipDepth, false);
  visitor.MemberInt(u"Clip Owner", &ClipOwner, false);
  visitor.MemberBool(u"FacingCamera", &FacingCamera, false);
  visitor.MemberBool(u"ShowContour", &ShowContour, false);
  visitor.LeaveGroup();
  CTriMesh::DescribeMembers(visitor);
}

std::uint64_t CGroupTriMesh::GetMemorySize() const {
  // Adds just the bytes this class has beyond CTriMesh, as the base call answers for the rest.
  return CTriMesh::GetMemorySize() + sizeof(CGroupTriMesh) - sizeof(CTriMesh);
}

Result CGroupTriMesh::EvaluateData(QVTime time) {
  // Starts again from Layer before the base evaluates, so a change made to CurrentLayer since the
  // last evaluation is dropped.
  CurrentLayer = Layer;
  return CTriMesh::EvaluateData(time);
}

}  // namespace QV
