/*
 * Records what a pick manager refers to: one object, a list of objects, and per-mesh pick bits.
 * Loading takes two passes: Load reads the references and the mesh entries, then ResolveReferences
 * turns the references into pointers. Both passes and Save must keep the same order, the single
 * object first and the list after it.
 */
#include "qv/charcreate/PickManagerRecordData.h"

#include <new>

#include "qv/object/ClassCreator.h"
#include "qv/object/MemberVisitor.h"
#include "qv/persistence/MemberLink.h"
#include "qv/persistence/StreamIo.h"

namespace QV {

Result CPickManagerRecordData::CreateInstance(CPointer<CBase>& out) {
  return CreateObjectOf<CPickManagerRecordData>(out);
}

Result CPickManagerRecordData::Clone(CPointer<CBase>& out) const { return CloneByCopy(*this, out); }

Result CPickManagerRecordData::CopyTo(CBase* target, std::vector<CPointer<CBase>>& displaced) const {
  QV_TRY(CCustomData::CopyTo(target, displaced));
  auto* t = ObjectCast<CPickManagerRecordData>(target);
  // A target of another class, or this object itself, ends here with QV_OK after the base part has
  // been handled.
  if (t == nullptr || t == this) return QV_OK;
  t->RecordObject = RecordObject.Get();
  try {
    t->Objects = Objects;
    t->MeshInfos = MeshInfos;
  } catch (const std::bad_alloc&) {
    return QV_E_OUT_OF_MEMORY;
  }
  return QV_OK;
}

Result CPickManagerRecordData::Load(CIoStream& stream, CMemberLink& link, CProgress* progress) {
  QV_TRY(CCustomData::Load(stream, link, progress));
  QV_TRY(StreamReadObjectReference64(stream, link));
  QV_TRY(StreamReadObjectReferenceList(stream, link, Objects));
  std::uint32_t n = 0;
  QV_TRY(ReadU32(stream, n));
  // Each entry needs at least 24 bytes, 12 of them for the two version numbers and the type.
  QV_TRY(CheckStreamCount(stream, n, 24));
  MeshInfos.clear();
  MeshInfos.resize(n);
  for (CPickMeshInfo& info : MeshInfos) {
    std::uint32_t major = 0, minor = 0;
    QV_TRY(ReadU32(stream, major));
    QV_TRY(ReadU32(stream, minor));
    // The sum is made in 64 bits so that a huge major number cannot wrap round and pass. Version
    // 1.0 gives 100 and is accepted; 1.1 gives 101 and is refused as too new.
    if (std::uint64_t(major) * 100 + minor > 100) return QV_E_TOO_NEW;
    QV_TRY(stream.SetClassVersion(&rtti::CPickManagerRecordDataCPickMeshInfo,
                                  static_cast<std::int32_t>(major * 100 + minor)));
    QV_TRY(ReadI32(stream, info.Type));
    // The pick bits are told how many bytes the stream has left, as a bound on their own read.
    QV_TRY(info.PickBits.Load(stream, StreamBytesLeft(stream)));
  }
  return QV_OK;
}

// References come back in the order Load read them, so taking the list before RecordObject would
// mix up the pointers.
Result CPickManagerRecordData::ResolveReferences(CIoStream& stream, CMemberLink& link) {
  QV_TRY(CCustomData::ResolveReferences(stream, link));
  RecordObject = ResolveNextReference(stream, link, nullptr);
  for (auto& object : Objects) object = ResolveNextReference(stream, link, nullptr);
  return QV_OK;
}

Result CPickManagerRecordData::Save(CIoStream& stream, CProgress* progress) const {
  QV_TRY(CCustomData::Save(stream, progress));
  QV_TRY(WriteObjectReference(stream, RecordObject.Get()));
  QV_TRY(WriteValue(stream, static_cast<std::uint32_t>(Objects.size())));
  for (const auto& object : Objects) QV_TRY(WriteObjectReference(stream, object.Get()));
  QV_TRY(WriteValue(stream, static_cast<std::uint32_t>(MeshInfos.size())));
  for (const CPickMeshInfo& info : MeshInfos) {
    // Major 1 and minor 0 make 100, the highest entry version Load accepts.
    QV_TRY(WriteValue(stream, std::uint32_t(1)));
    QV_TRY(WriteValue(stream, std::uint32_t(0)));
    QV_TRY(WriteValue(stream, info.Type));
    QV_TRY(info.PickBits.Save(stream));
  }
  return QV_OK;
}

void CPickManagerRecordData::DescribeMembers(IMemberVisitor& visitor) {
  visitor.BeginGroup(u"CPickManagerRecordData Member");
  visitor.EnterGroup();
  visitor.LeaveGroup();
  CCustomData::DescribeMembers(visitor);
}

std::uint64_t CPickManagerRecordData::GetMemorySize() const {
  std::uint64_t infos = 0;
  for (const CPickMeshInfo& info : MeshInfos) infos += 8 + info.PickBits.GetMemorySize();
  return CCustomData::GetMemorySize() + 64 + Objects.size() * sizeof(CWatchedPointer<CBase>) + infos;
}

}  // namespace QV
