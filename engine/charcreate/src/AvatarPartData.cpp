/*
 * Holds bone transforms grouped by series name, one further Transform and a skin flag on top of
 * CCustomData. Load accepts several stored layouts and picks the steps by class version, while
 * Save writes a single layout: map, Transform, flag. The setter and the loader of nested maps
 * share SetFloorContactNeutralEntry, the setter with overwrite on and the loader with it off.
 */
#include "qv/charcreate/AvatarPartData.h"

#include "qv/character/CustomDataIo.h"
#include "qv/control/RTSControl.h"
#include "qv/object/ClassCreator.h"
#include "qv/object/MemberVisitor.h"
#include "qv/persistence/StreamIo.h"

namespace QV {

Result SetFloorContactNeutralEntry(CAvatarPartData::SeriesMap& map, const WString& series,
                                   const CAvatarPartData::BoneMap& bones, bool overwrite) {
  return InsertOrAssign(map, series, bones, overwrite);
}

Result CAvatarPartData::CreateInstance(CPointer<CBase>& out) { return CreateObjectOf<CAvatarPartData>(out); }

Result CAvatarPartData::SetFloorContactNeutralBones(const WString& series, const BoneMap& bones) {
  QV_TRY(SetFloorContactNeutralEntry(FloorContactNeutralMap, series, bones, true));
  // Reached only when the entry was stored, so a failed set does not mark the object as modified.
  SetModified(true);
  return QV_OK;
}

Result CAvatarPartData::Clone(CPointer<CBase>& out) const { return CloneByCopy(*this, out); }

Result CAvatarPartData::CopyTo(CBase* target, std::vector<CPointer<CBase>>& displaced) const {
  QV_TRY(CCustomData::CopyTo(target, displaced));
  auto* t = ObjectCast<CAvatarPartData>(target);
  // The base part has already been copied when a target of another class is turned down here.
  if (t == nullptr) return QV_E_INVALID_ARG;
  if (t == this) return QV_OK;
  t->FloorContactNeutralMap = FloorContactNeutralMap;
  t->Transform = Transform;
  t->ReplaceSkinWithBodySkin = ReplaceSkinWithBodySkin;
  return QV_OK;
}

// The base part comes first, then steps by version v. For v = 102 that is the nested map, a matrix
// map that is dropped, and the flag set to false, with Transform left as it was. For v = 104 it is
// the nested map, Transform, and again the flag set to false.
Result CAvatarPartData::Load(CIoStream& stream, CMemberLink& link, CProgress* progress) {
  QV_TRY(LoadCustomDataPart(stream, link, progress));
  const std::int32_t v = StoredClassVersion(stream, Rtti());
  if (v == 100) {
    // One flat list, of the standard series.
    BoneMap& bones = FloorContactNeutralMap[u"QV_Kestra6_Standard_Series"];
    QV_TRY(StreamReadMap(stream, bones));
  } else if (v > 100) {
    auto insert = [&](const WString& series, const BoneMap& bones) {
      return SetFloorContactNeutralEntry(FloorContactNeutralMap, series, bones, false);
    };
    QV_TRY((StreamReadEntries<WString, BoneMap>(stream, insert)));
  }
  if (v == 102) {
    std::map<WString, CMatrix4<float>> dropped;
    // Nothing keeps these matrices, but they must be read so that the stream stands at the end of
    // this part.
    QV_TRY(StreamReadMap(stream, dropped));
  }
  if (v >= 104) QV_TRY(ReadValue(stream, Transform));
  if (v >= 105) return ReadBool8(stream, ReplaceSkinWithBodySkin);
  // Set outright, so an object loaded a second time does not keep the flag of its earlier content.
  ReplaceSkinWithBodySkin = false;
  return QV_OK;
}

Result CAvatarPartData::LoadLegacy(CIoStream& stream, CMemberLink& link, CProgress* progress) {
  // The qualified name binds to this class's Load, even when a derived class overrides it.
  return CAvatarPartData::Load(stream, link, progress);
}

Result CAvatarPartData::Save(CIoStream& stream, CProgress* progress) const {
  QV_TRY(CCustomData::Save(stream, progress));
  // This order must stay the one Load follows for versions from 105 on.
  QV_TRY(StreamWriteMap(stream, FloorContactNeutralMap));
  QV_TRY(WriteValue(stream, Transform));
  return WriteBool8(stream, ReplaceSkinWithBodySkin);
}

void CAvatarPartData::DescribeMembers(IMemberVisitor& visitor) {
  visitor.BeginGroup(u"CAvatarPartData Member");
  visitor.EnterGroup();
  visitor.BeginGroup(u"FloorContactNeutralMap");
  visitor.EnterGroup();
  for (auto& [series, bones] : FloorContactNeutralMap) {
    visitor.BeginGroup(series);
    visitor.EnterGroup();
    for (auto& [bone, t] : bones) DescribeTransformMembers(visitor, bone, t, false);
    visitor.LeaveGroup();
  }
  visitor.LeaveGroup();
  DescribeTransformMembers(visitor, u"Transform", Transform, false);
  visitor.MemberBool(u"Replace Skin With BodySkin", &ReplaceSkinWithBodySkin, false);
  visitor.LeaveGroup();
  CCustomData::DescribeMembers(visitor);
}

std::uint64_t CAvatarPartData::GetMemorySize() const {
  // A rough sum. One series with a 5-character name holding one bone with a 4-character name adds
  // 80 + 10 + 96 + 8 = 194 to the fixed 109.
  std::uint64_t bytes = 61 + 48;
  for (const auto& [series, bones] : FloorContactNeutralMap) {
    bytes += 80 + series.size() * 2;
    for (const auto& [bone, t] : bones) bytes += 96 + bone.size() * 2;
  }
  return CCustomData::GetMemorySize() + bytes;
}

}  // namespace QV
