/*
 * Holds the custom data record that keeps two position lists of a mesh, one in the mesh's own
 * space and one in world space, and registers the converter's record classes. The lists enter
 * through SetOriginalSkinBuffers and are duplicated by the copy constructor or CopyTo. In a stream
 * they follow the base class's part, world list first; Load and Save have to keep that order,
 * because nothing in the stream tells one list from the other.
 */
#include "qv/converter/MeshOriginData.h"

#include <mutex>
#include <new>

#include "qv/converter/CharacterCreationRecords.h"
#include "qv/object/ClassCreator.h"
#include "qv/object/MemberVisitor.h"
#include "qv/persistence/StreamIo.h"

namespace QV {
namespace {

// An equal data pointer counts as shared storage only when the source holds something, so two
// empty buffers with null data are not mistaken for one. Shared storage returns early, which keeps
// Assign from reading memory that it is replacing.
Result AssignBuffer(CBuffer<CVector3<float>>& target, const CBuffer<CVector3<float>>& source) {
  if (&target == &source || (source.GetCount() && source.GetData() == target.GetData())) return QV_OK;
  if (source.GetCount() == 0) {
    target.Clear();
    return QV_OK;
  }
  return target.Assign(source.GetCount(), source.GetData());
}

// A u32 count and that many positions; a count of 0 leaves the buffer as it
// was. The count is checked against the bytes left before anything grows.
Result ReadPositions(CIoStream& stream, CBuffer<CVector3<float>>& buffer) {
  std::uint32_t count = 0;
  QV_TRY(ReadU32(stream, count));
  if (count == 0) return QV_OK;
  QV_TRY(CheckStreamCount(stream, count, 12));
  // The positions go into a local buffer first, so a failed read leaves the caller's list
  // untouched. The byte count is worked out in 64 bits: 0x20000000 positions need 0x180000000
  // bytes, which would wrap in 32.
  CBuffer<CVector3<float>> read;
  QV_TRY(read.Assign(count, nullptr));
  QV_TRY(stream.Read(read.GetData(), std::uint64_t(count) * 12, std::uint64_t(count) * 12));
  buffer = std::move(read);
  return QV_OK;
}

// Writes the layout ReadPositions expects, 12 bytes for each position; an empty buffer becomes a
// lone count of 0.
Result WritePositions(CIoStream& stream, const CBuffer<CVector3<float>>& buffer) {
  QV_TRY(WriteValue(stream, static_cast<std::uint32_t>(buffer.GetCount())));
  for (std::uint64_t i = 0; i < buffer.GetCount(); ++i) {
    const CVector3<float>& p = buffer[i];
    QV_TRY(WriteValue(stream, p.x));
    QV_TRY(WriteValue(stream, p.y));
    QV_TRY(WriteValue(stream, p.z));
  }
  return QV_OK;
}

}  // namespace

CMeshOriginData::CMeshOriginData(const CMeshOriginData& other)
    : CCustomData(other),
      OriginalSkinWorldBuffer(other.OriginalSkinWorldBuffer),
      OriginalSkinXyzBuffer(other.OriginalSkinXyzBuffer) {}

Result CMeshOriginData::CreateInstance(CPointer<CBase>& out) { return CreateObjectOf<CMeshOriginData>(out); }

// Both parameters have the same type, so the compiler will not catch swapped arguments: xyz comes
// first here, though the stream starts with world.
Result CMeshOriginData::SetOriginalSkinBuffers(const CBuffer<CVector3<float>>& xyz,
                                               const CBuffer<CVector3<float>>& world) {
  QV_TRY(AssignBuffer(OriginalSkinXyzBuffer, xyz));
  QV_TRY(AssignBuffer(OriginalSkinWorldBuffer, world));
  SetModified(true);
  return QV_OK;
}

Result CMeshOriginData::CopyTo(CBase* target, std::vector<CPointer<CBase>>& replaced) const {
  QV_TRY(CCustomData::CopyTo(target, replaced));
  auto* t = ObjectCast<CMeshOriginData>(target);
  if (!t) return QV_E_INVALID_ARG;
  QV_TRY(AssignBuffer(t->OriginalSkinWorldBuffer, OriginalSkinWorldBuffer));
  return AssignBuffer(t->OriginalSkinXyzBuffer, OriginalSkinXyzBuffer);
}

Result CMeshOriginData::Load(CIoStream& stream, CMemberLink& link, CProgress* progress) {
  QV_TRY(LoadCustomDataPart(stream, link, progress));
  QV_TRY(ReadPositions(stream, OriginalSkinWorldBuffer));
  return ReadPositions(stream, OriginalSkinXyzBuffer);
}

Result CMeshOriginData::Save(CIoStream& stream, CProgress* progress) const {
  QV_TRY(CCustomData::Save(stream, progress));
  QV_TRY(WritePositions(stream, OriginalSkinWorldBuffer));
  return WritePositions(stream, OriginalSkinXyzBuffer);
}

void CMeshOriginData::DescribeMembers(IMemberVisitor& v) {
  v.BeginGroup(u"Cloth Fitting Data");
  v.EnterGroup();
  v.BeginList(u"Original Skin Xyz Buffer", static_cast<std::int32_t>(OriginalSkinXyzBuffer.GetCount()));
  v.BeginList(u"Original Skin World Buffer", static_cast<std::int32_t>(OriginalSkinWorldBuffer.GetCount()));
  v.MemberFloat(u"Import World Buffer Z Axis Offset", &ImportWorldBufferZAxisOffset, false);
  v.LeaveGroup();
  CCustomData::DescribeMembers(v);
}

std::uint64_t CMeshOriginData::GetMemorySize() const {
  // With 100 positions in each list this adds 72 + 12 * 200 = 2472 bytes to the base size.
  return CCustomData::GetMemorySize() + 72 + 12 * (OriginalSkinWorldBuffer.GetCount() + OriginalSkinXyzBuffer.GetCount());
}

void RegisterConverterClasses() {
  static std::once_flag once;
  // The once flag makes repeated or simultaneous calls harmless: later callers wait for the first
  // to finish and then register nothing.
  std::call_once(once, [] {
    ProvideClassCreator("CMeshOriginData", &CMeshOriginData::CreateInstance);
    RegisterClassCreator("CMeshOriginData", &CMeshOriginData::CreateInstance);
    ProvideClassCreator("CHairOffsetData", &CHairOffsetData::CreateInstance);
    RegisterClassCreator("CHairOffsetData", &CHairOffsetData::CreateInstance);
    ProvideClassCreator("CAccessoryFacialHairCustomData", &CAccessoryFacialHairCustomData::CreateInstance);
    RegisterClassCreator("CAccessoryFacialHairCustomData", &CAccessoryFacialHairCustomData::CreateInstance);
  });
}

}  // namespace QV
