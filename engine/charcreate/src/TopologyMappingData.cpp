/*
 * Holds the data that maps one mesh topology to another: vertex counts, mesh partitions with skin
 * bones and weights, alignment lists, bone names and texture settings. Small read and write pairs
 * handle one entry each, and the entry-list templates apply them to whole lists. Load and Save run
 * through the members in one fixed order, with later additions read according to the stored class
 * version. A new member therefore needs a place in AssignMembers, Save and a version-guarded step
 * in Load.
 */
#include "qv/charcreate/TopologyMappingData.h"

#include "RecordParts.h"
#include "qv/character/CustomDataIo.h"
#include "qv/object/ClassCreator.h"
#include "qv/object/MemberVisitor.h"

namespace QV {

// A set of texts: its count, then the texts in order; a text stored twice
// is kept once.
template <>
struct TStreamCodec<std::set<WString>> {
  // The smallest set is a bare count of 0, which takes 4 bytes.
  static constexpr std::uint64_t kMinBytes = 4;
  static Result Read(CIoStream& s, std::set<WString>& set) {
    std::uint64_t n = 0;
    QV_TRY(detail::ReadCheckedCount(s, 4, n));
    // The loop follows the stored count, not the size of the set: a count of 3 with "a", "b", "a"
    // reads three texts and keeps two. Texts already in the set stay, since it is not cleared
    // here.
    for (std::uint64_t i = 0; i < n; ++i) {
      WString text;
      QV_TRY(ReadWString(s, text));
      try {
        set.insert(std::move(text));
      } catch (const std::bad_alloc&) {
        return QV_E_OUT_OF_MEMORY;
      }
    }
    return QV_OK;
  }
  // A std::set is walked in sorted order, so equal sets give equal bytes whatever order their
  // texts were added in.
  static Result Write(CIoStream& s, const std::set<WString>& set) {
    QV_TRY(StreamWriteUInt32(s, static_cast<std::uint32_t>(set.size())));
    for (const WString& text : set) QV_TRY(WriteWString(s, text));
    return QV_OK;
  }
};

using namespace charcreate;

namespace {

// The fewest bytes a partition and an align entry take: their texts' and
// lists' counts and their one number.
constexpr std::uint64_t kPartitionMinBytes = 3 * 4 + 4 + 4 * 4;
// This comes to 12 bytes, and the partition minimum above to 12 + 4 + 16 = 32. The minimums bound
// the entry count: 100 align entries need at least 1200 bytes. If an entry gains a field that is
// always stored, its minimum can grow with it.
constexpr std::uint64_t kAlignMinBytes = 4 + 4 + 4;

// The field order must match WritePartition exactly, as nothing in the stream marks where a field
// begins.
Result ReadPartition(CIoStream& s, CTopologyMappingData::MeshPartition& p) {
  QV_TRY(ReadWString(s, p.MeshName));
  QV_TRY(ReadWString(s, p.PartId));
  QV_TRY(ReadWString(s, p.Uid));
  QV_TRY(ReadValue(s, p.TargetMeshXyzCount));
  QV_TRY(ReadSizedList(s, p.SkinBoneList));
  QV_TRY(ReadNestedList(s, p.SkinBoneIds));
  QV_TRY(ReadNestedList(s, p.SkinWeights));
  return ReadSizedList(s, p.XYZIndex);
}

Result WritePartition(CIoStream& s, const CTopologyMappingData::MeshPartition& p) {
  QV_TRY(WriteWString(s, p.MeshName));
  QV_TRY(WriteWString(s, p.PartId));
  QV_TRY(WriteWString(s, p.Uid));
  QV_TRY(WriteValue(s, p.TargetMeshXyzCount));
  QV_TRY(StreamWriteWStringVector(s, p.SkinBoneList));
  QV_TRY(WriteNestedList(s, p.SkinBoneIds));
  QV_TRY(WriteNestedList(s, p.SkinWeights));
  return detail::WriteFixedList(s, p.XYZIndex);
}

Result ReadAlign(CIoStream& s, CTopologyMappingData::MeshAlign& a) {
  QV_TRY(ReadWString(s, a.SourceMeshName));
  QV_TRY(ReadValue(s, a.TargetMeshXyzCount));
  return ReadSizedList(s, a.TargetXyzFaceIndex);
}

Result WriteAlign(CIoStream& s, const CTopologyMappingData::MeshAlign& a) {
  QV_TRY(WriteWString(s, a.SourceMeshName));
  QV_TRY(WriteValue(s, a.TargetMeshXyzCount));
  return detail::WriteFixedList(s, a.TargetXyzFaceIndex);
}

// A counted list of entries read by `read`, sized to the stored count first
// (new entries take their defaults).
template <class T, class ReadEntry>
Result ReadEntryList(CIoStream& s, std::vector<T>& list, std::uint64_t minBytes, ReadEntry&& read) {
  std::uint64_t n = 0;
  // The count is checked against the smallest entry size before the list is resized, so a damaged
  // count is refused instead of causing a huge allocation.
  QV_TRY(detail::ReadCheckedCount(s, minBytes, n));
  QV_TRY(detail::Resize(list, n, T{}));
  // The first failing entry ends the loop. The list keeps its full size then, with the entries
  // after the failure not yet read.
  for (T& entry : list) QV_TRY(read(s, entry));
  return QV_OK;
}

template <class T, class WriteEntry>
Result WriteEntryList(CIoStream& s, const std::vector<T>& list, WriteEntry&& write) {
  QV_TRY(StreamWriteUInt32(s, static_cast<std::uint32_t>(list.size())));
  for (const T& entry : list) QV_TRY(write(s, entry));
  return QV_OK;
}

// Reports the partition's members by address, so values can be reached in place; the partition
// must stay where it is while the visitor uses them.
void DescribePartition(IMemberVisitor& v, CTopologyMappingData::MeshPartition& p) {
  v.MemberString(u"Mesh Name", &p.MeshName, false);
  v.MemberString(u"PartId", &p.PartId, false);
  v.MemberString(u"Uid", &p.Uid, false);
  v.MemberUInt(u"TargetMeshXyzCount", &p.TargetMeshXyzCount, false);
  ReportNestedList(v, u"SkinBoneIds", p.SkinBoneIds);
  ReportNestedList(v, u"SkinWeights", p.SkinWeights);
  ReportNumberList(v, u"XYZIndex", p.XYZIndex);
  v.MemberStringList(u"SkinBoneList", &p.SkinBoneList, false);
}

}  // namespace

Result CTopologyMappingData::CreateInstance(CPointer<CBase>& out) { return CreateObjectOf<CTopologyMappingData>(out); }

// Plain member-by-member copying of lists and texts, which may throw when memory runs out; CopyTo
// catches that and turns it into a result. A member not listed here would be missing from copies
// made through CopyTo.
void CTopologyMappingData::AssignMembers(const CTopologyMappingData& from) {
  SourceShapeMeshXyzCount = from.SourceShapeMeshXyzCount;
  TargetShapeMeshXyzCount = from.TargetShapeMeshXyzCount;
  TargetAvatarUid = from.TargetAvatarUid;
  MeshPartitionData = from.MeshPartitionData;
  MeshAlignData = from.MeshAlignData;
  AuxiliaryList1 = from.AuxiliaryList1;
  AuxiliaryList2 = from.AuxiliaryList2;
  BoneMapping = from.BoneMapping;
  EnableAutoLoadTexture = from.EnableAutoLoadTexture;
  DefaultTextureBakingColor = from.DefaultTextureBakingColor;
  MaterialSettingName = from.MaterialSettingName;
  ProfileDisplayName = from.ProfileDisplayName;
  UvRelatedMaterials = from.UvRelatedMaterials;
}

Result CTopologyMappingData::CopyTo(CBase* target, std::vector<CPointer<CBase>>& replaced) const {
  QV_TRY(CCustomData::CopyTo(target, replaced));
  auto* t = ObjectCast<CTopologyMappingData>(target);
  if (t == nullptr) return QV_E_INVALID_ARG;
  // Stops after the base part when source and target are the same object, as there is nothing left
  // to copy.
  if (t == this) return QV_OK;
  try {
    t->AssignMembers(*this);
  } catch (const std::bad_alloc&) {
    return QV_E_OUT_OF_MEMORY;
  }
  return QV_OK;
}

Result CTopologyMappingData::Load(CIoStream& stream, CMemberLink& link, CProgress* progress) {
  QV_TRY(CCustomData::Load(stream, link, progress));
  QV_TRY(ReadValue(stream, SourceShapeMeshXyzCount));
  QV_TRY(ReadValue(stream, TargetShapeMeshXyzCount));
  QV_TRY(ReadWString(stream, TargetAvatarUid));
  // Resizing the list and reading the entries both happen inside ReadEntryList, so the partitions
  // and the align entries that follow differ just in their minimum size and reader.
  QV_TRY(ReadEntryList(stream, MeshPartitionData, kPartitionMinBytes, ReadPartition));
  QV_TRY(ReadEntryList(stream, MeshAlignData, kAlignMinBytes, ReadAlign));
  QV_TRY(StreamReadMap(stream, BoneMapping));
  // The flag comes first in the stream although later versions added it.
  const std::int32_t v = StoredClassVersion(stream, Rtti());
  if (v >= 103) QV_TRY(ReadBool8(stream, EnableAutoLoadTexture));
  // The tests add up by version: 100 has none of these fields, 101 adds this block, 102 the
  // profile name, 103 the flag and 104 the material map. A 102 record thus goes from the bone
  // mapping straight to AuxiliaryList1, with no flag byte between. Members that a version lacks
  // keep the value they had before the load.
  if (v >= 101) {
    QV_TRY(ReadSizedList(stream, AuxiliaryList1));
    QV_TRY(ReadSizedList(stream, AuxiliaryList2));
    QV_TRY(ReadNestedList(stream, DefaultTextureBakingColor));
    QV_TRY(ReadWString(stream, MaterialSettingName));
  }
  if (v >= 102) QV_TRY(ReadWString(stream, ProfileDisplayName));
  if (v >= 104) QV_TRY(StreamReadMap(stream, UvRelatedMaterials));
  return QV_OK;
}

// Writes every field regardless of the version loaded, in the layout that Load reads for version
// 104 and up.
Result CTopologyMappingData::Save(CIoStream& stream, CProgress* progress) const {
  QV_TRY(CCustomData::Save(stream, progress));
  QV_TRY(WriteValue(stream, SourceShapeMeshXyzCount));
  QV_TRY(WriteValue(stream, TargetShapeMeshXyzCount));
  QV_TRY(WriteWString(stream, TargetAvatarUid));
  QV_TRY(WriteEntryList(stream, MeshPartitionData, WritePartition));
  QV_TRY(WriteEntryList(stream, MeshAlignData, WriteAlign));
  QV_TRY(StreamWriteMap(stream, BoneMapping));
  // The flag has to stay ahead of the auxiliary lists, where Load looks for it from version 103
  // on.
  QV_TRY(WriteBool8(stream, EnableAutoLoadTexture));
  QV_TRY(detail::WriteFixedList(stream, AuxiliaryList1));
  QV_TRY(detail::WriteFixedList(stream, AuxiliaryList2));
  QV_TRY(WriteNestedList(stream, DefaultTextureBakingColor));
  QV_TRY(WriteWString(stream, MaterialSettingName));
  QV_TRY(WriteWString(stream, ProfileDisplayName));
  return StreamWriteMap(stream, UvRelatedMaterials);
}

void CTopologyMappingData::DescribeMembers(IMemberVisitor& v) {
  v.BeginGroup(u"Topology Mapping Data");
  v.EnterGroup();
  v.MemberUInt(u"Source Shape Mesh Xyz Count", &SourceShapeMeshXyzCount, false);
  v.MemberUInt(u"Target Shape Mesh Xyz Count", &TargetShapeMeshXyzCount, false);
  v.MemberString(u"TargetAvatarUid", &TargetAvatarUid, false);
  v.BeginGroup(u"Mesh Partition Data");
  v.EnterGroup();
  for (MeshPartition& p : MeshPartitionData) DescribePartition(v, p);
  v.LeaveGroup();
  v.BeginGroup(u"Mesh Align Data");
  v.EnterGroup();
  for (MeshAlign& a : MeshAlignData) {
    v.MemberString(u"SourceMeshName", &a.SourceMeshName, false);
    v.MemberUInt(u"TargetMeshXyzCount", &a.TargetMeshXyzCount, false);
    ReportNumberList(v, u"TargetXyzFaceIndex", a.TargetXyzFaceIndex);
  }
  v.LeaveGroup();
  v.BeginGroup(u"Bone Mapping");
  v.EnterGroup();
  // The source bone name serves as the label and just the target name is passed by address, so a
  // visitor cannot change a key and upset the order of the map.
  for (auto& [from, to] : BoneMapping) v.MemberString(from, &to, false);
  v.LeaveGroup();
  v.MemberBool(u"EnableAutoLoadTexture", &EnableAutoLoadTexture, false);
  ReportNestedList(v, u"Default Texture Baking Color", DefaultTextureBakingColor);
  v.MemberString(u"Material Setting Name", &MaterialSettingName, false);
  v.MemberString(u"Profile Display Name", &ProfileDisplayName, false);
  // This group is announced but not entered, so the LeaveGroup after it closes the outermost group
  // opened at the start of the method. Adding an EnterGroup here would call for a second
  // LeaveGroup.
  v.BeginGroup(u"UV releated Materials");
  v.LeaveGroup();
  CCustomData::DescribeMembers(v);
}

// Adds a fixed amount to the base figure; the lengths of the lists and texts do not enter into it.
std::uint64_t CTopologyMappingData::GetMemorySize() const { return CCustomData::GetMemorySize() + 264; }

}  // namespace QV
