/*
 * Keeps a table, HideMeshes, from a mesh id (name plus custom id) to a type and a collection of
 * indices, and carries it through copying, cloning, saving and loading. Copying and cloning run
 * the CCustomData step first and then replace the table whole. Save and LoadOwnPart walk the same
 * record sequence, so a change to one needs the matching change in the other.
 */
#include "qv/charcreate/AutoHideMeshData.h"

#include <new>

#include "RecordParts.h"
#include "qv/object/ClassCreator.h"
#include "qv/object/MemberVisitor.h"
#include "qv/persistence/StreamIo.h"

namespace QV {

using namespace charcreate;

Result CCharacterAutoHideMeshData::CreateInstance(CPointer<CBase>& out) {
  return CreateObjectOf<CCharacterAutoHideMeshData>(out);
}

Result CCharacterAutoHideMeshData::Clone(CPointer<CBase>& out) const { return CloneByCopy(*this, out); }

Result CCharacterAutoHideMeshData::CloneWithMap(CPointer<CBase>& clone, CloneMap& map, void* context) const {
  const Result r = CCustomData::CloneWithMap(clone, map, context);
  // QV_NOTHING is passed on as it is, and the table is then not copied; only a plain success goes
  // on to fill the clone.
  if (Failed(r) || r == QV_NOTHING) return r;
  auto* t = ObjectCast<CCharacterAutoHideMeshData>(clone.Get());
  if (t == nullptr) return QV_E_BAD_DATA;
  t->HideMeshes = HideMeshes;
  return QV_OK;
}

Result CCharacterAutoHideMeshData::CopyTo(CBase* target, std::vector<CPointer<CBase>>& displaced) const {
  QV_TRY(CCustomData::CopyTo(target, displaced));
  // A target of another class gets just the base part, and the result is still QV_OK. Copying onto
  // itself is skipped.
  if (auto* t = ObjectCast<CCharacterAutoHideMeshData>(target); t != nullptr && t != this) t->HideMeshes = HideMeshes;
  return QV_OK;
}

QV_LOAD_PARTS(CCharacterAutoHideMeshData, CCustomData)

Result CCharacterAutoHideMeshData::LoadOwnPart(CIoStream& stream, CMemberLink&, std::int32_t, bool) {
  std::uint32_t n = 0;
  QV_TRY(ReadU32(stream, n));
  // The count is checked before the loop relies on it.
  QV_TRY(CheckStreamCount(stream, n, 32));
  for (std::uint32_t i = 0; i < n; ++i) {
    CMeshId id;
    // An entry is two versioned records in a row: the id with MeshName and CustomId, then the hide
    // data with Type and its indices.
    QV_TRY(ReadRecordVersion(stream, rtti::CCharacterAutoHideMeshDataCMeshId));
    QV_TRY(ReadWString(stream, id.MeshName));
    QV_TRY(ReadU32(stream, id.CustomId));
    CHideMeshData hide;
    QV_TRY(ReadRecordVersion(stream, rtti::CCharacterAutoHideMeshDataCHideMeshData));
    QV_TRY(ReadI32(stream, hide.Type));
    std::vector<std::int32_t> indices;
    QV_TRY(ReadCountedArray(stream, indices));
    hide.Indices.insert(indices.begin(), indices.end());
    // A key met twice keeps the last entry.
    CHideMeshData& slot = HideMeshAt(id);
    // Both fields are replaced, so the index collections of two equal keys are not merged.
    slot.Type = hide.Type;
    slot.Indices = std::move(hide.Indices);
  }
  return QV_OK;
}

Result CCharacterAutoHideMeshData::Save(CIoStream& stream, CProgress* progress) const {
  QV_TRY(CCustomData::Save(stream, progress));
  QV_TRY(WriteValue(stream, static_cast<std::uint32_t>(HideMeshes.size())));
  for (const auto& [id, hide] : HideMeshes) {
    QV_TRY(WriteRecordVersion(stream, rtti::CCharacterAutoHideMeshDataCMeshId));
    QV_TRY(WriteWString(stream, id.MeshName));
    QV_TRY(WriteValue(stream, id.CustomId));
    QV_TRY(WriteRecordVersion(stream, rtti::CCharacterAutoHideMeshDataCHideMeshData));
    QV_TRY(WriteValue(stream, hide.Type));
    // Count first, then the values, which is the form ReadCountedArray takes back on loading.
    QV_TRY(WriteValue(stream, static_cast<std::uint32_t>(hide.Indices.size())));
    for (std::int32_t i : hide.Indices) QV_TRY(WriteValue(stream, i));
  }
  return QV_OK;
}

void CCharacterAutoHideMeshData::DescribeMembers(IMemberVisitor& visitor) {
  visitor.BeginGroup(u"CCharacterAutoHideMeshData Member");
  visitor.EnterGroup();
  visitor.LeaveGroup();
  CCustomData::DescribeMembers(visitor);
}

std::uint64_t CCharacterAutoHideMeshData::GetMemorySize() const {
  // An estimate from fixed costs per entry. One mesh with a 10-character name and 3 indices adds
  // 96 + 20 + 120 = 236, which with the 48 makes 284 on top of the base size.
  std::uint64_t bytes = 48;
  for (const auto& [id, hide] : HideMeshes) bytes += 96 + id.MeshName.size() * 2 + hide.Indices.size() * 40;
  return CCustomData::GetMemorySize() + bytes;
}

}  // namespace QV
