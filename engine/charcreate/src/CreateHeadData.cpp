/*
 * Keeps, streams, copies and reports the colours, camera placements, preset names and held objects
 * of a head. Load reads plain values straight into the members but only queues the ids of held
 * objects; ResolveReferences later turns those ids into pointers, so the two calls belong together
 * and in that order. Save writes the newest layout, while Load also accepts older ones by testing
 * the stored class version. CopyTo shares the held objects with its target, whereas CloneWithMap
 * goes on to clone them through the map. In the stream steps the base class part comes first.
 */
#include "qv/charcreate/CreateHeadData.h"

#include "RecordParts.h"
#include "qv/object/ClassCreator.h"
#include "qv/object/MemberVisitor.h"
#include "qv/persistence/MemberLink.h"

namespace QV {

using namespace charcreate;

namespace {

// Positions in HeldObjects of the stored references, in stream order: four
// from the first version, the first held object from 101, the sixth from
// 103.
constexpr int kFirstReferences[] = {1, 2, 3, 4};
constexpr int kSince101 = 0;
constexpr int kSince103 = 5;

// Every text is reported under the same label, so two skins give two entries labelled Skin inside
// one PresetSkin group. The visitor receives the address of the string inside the vector, so the
// vector must not be resized during the visit.
void DescribeTexts(IMemberVisitor& v, const WString& group, const WString& label, std::vector<WString>& texts) {
  v.BeginGroup(group);
  v.EnterGroup();
  for (WString& text : texts) v.MemberString(label, &text, false);
  v.LeaveGroup();
}

// The point goes out as a list of two floats, X at index 0 and Y at index 1.
void DescribePoint(IMemberVisitor& v, const WString& name, CCreateHeadData::CPoint2& point) {
  v.BeginList(name, 2);
  v.EnterGroup();
  v.BeginListItem(0);
  v.MemberFloat(u"", &point.X, false);
  v.BeginListItem(1);
  v.MemberFloat(u"", &point.Y, false);
  v.LeaveGroup();
}

}  // namespace

Result CCreateHeadData::CreateInstance(CPointer<CBase>& out) { return CreateObjectOf<CCreateHeadData>(out); }

QV_HELD_OBJECT_WALKS(CCreateHeadData, CCustomData)

Result CCreateHeadData::RelinkByName(CBase* root) {
  // A null root is refused before the base class sees it.
  if (root == nullptr) return QV_E_INVALID_ARG;
  return CCustomData::RelinkByName(root);
}

Result CCreateHeadData::CloneWithMap(CPointer<CBase>& out, CloneMap& map, void* context) const {
  const Result r = CCustomData::CloneWithMap(out, map, context);
  // QV_NOTHING is handed back unchanged, and no held object is cloned in that case.
  if (Failed(r) || r == QV_NOTHING) return r;
  auto* clone = ObjectCast<CCreateHeadData>(out.Get());
  if (clone == nullptr) return QV_E_BAD_DATA;
  // Each held object is cloned through the same map as the rest, slot by slot. The first failure
  // ends the loop and is returned, with the later slots not yet handled.
  for (int i = 0; i < kHeldCount; ++i) QV_TRY(held_objects::CloneHeld(HeldObjects[i], clone->HeldObjects[i], map, context));
  return QV_OK;
}

Result CCreateHeadData::CopyTo(CBase* target, std::vector<CPointer<CBase>>& displaced) const {
  QV_TRY(CCustomData::CopyTo(target, displaced));
  auto* t = ObjectCast<CCreateHeadData>(target);
  if (t == nullptr) return QV_E_INVALID_ARG;
  // Copying onto itself ends here, before any held object is listed as displaced.
  if (t == this) return QV_OK;
  // The objects the target is about to drop are handed to the caller. A slot that already holds
  // the same object as the source is left out, since nothing is displaced there.
  for (int i = 0; i < kHeldCount; ++i)
    if (t->HeldObjects[i] && t->HeldObjects[i] != HeldObjects[i]) displaced.push_back(t->HeldObjects[i]);
  // The lists are copied first because they allocate. When memory runs out, the target's held
  // objects and plain values below are still the old ones, though its base part has already been
  // copied.
  try {
    t->PresetSkin = PresetSkin;
    t->PresetMask = PresetMask;
    t->AvatarSDKVertMapping = AvatarSDKVertMapping;
  } catch (const std::bad_alloc&) {
    return QV_E_OUT_OF_MEMORY;
  }
  // The pointers are copied, not the objects, so source and target refer to the same held objects
  // afterwards.
  for (int i = 0; i < kHeldCount; ++i) t->HeldObjects[i] = HeldObjects[i];
  t->EyeColor = EyeColor;
  t->SkinColor = SkinColor;
  t->TextureSize = TextureSize;
  t->WorldMatrix = WorldMatrix;
  t->OriginalCameraPosRefToHeadBone = OriginalCameraPosRefToHeadBone;
  t->OriginalCameraUpRefToHeadBone = OriginalCameraUpRefToHeadBone;
  t->OriginalCameraViewRefToHeadBone = OriginalCameraViewRefToHeadBone;
  t->OriginalCameraFovY = OriginalCameraFovY;
  t->OriginalCameraAspectRatio = OriginalCameraAspectRatio;
  t->CameraPosRefToHeadBone = CameraPosRefToHeadBone;
  t->CameraUpRefToHeadBone = CameraUpRefToHeadBone;
  t->CameraViewRefToHeadBone = CameraViewRefToHeadBone;
  t->CameraFovY = CameraFovY;
  t->CameraAspectRatio = CameraAspectRatio;
  t->FixedPoint1 = FixedPoint1;
  t->FixedPoint2 = FixedPoint2;
  t->SdkType = SdkType;
  t->OriginalEyeColor = OriginalEyeColor;
  t->OriginalSkinColor = OriginalSkinColor;
  t->ButtonColorOfEyeColor = ButtonColorOfEyeColor;
  t->SelectedEyePresetIndex = SelectedEyePresetIndex;
  return QV_OK;
}

Result CCreateHeadData::Load(CIoStream& stream, CMemberLink& link, CProgress* progress) {
  // Slots left from an earlier load would make ResolveReferences take ids that this record never
  // read.
  QueuedHeld.clear();
  QV_TRY(CCustomData::Load(stream, link, progress));
  // Reads one id and notes which slot it belongs to. The slot is queued only after the read
  // succeeded, so the queue matches the ids in number and order.
  auto reference = [&](int slot) -> Result {
    QV_TRY(StreamReadObjectReference64(stream, link));
    QueuedHeld.push_back(slot);
    return QV_OK;
  };
  QV_TRY(ReadValue(stream, EyeColor));
  QV_TRY(ReadValue(stream, SkinColor));
  for (int slot : kFirstReferences) QV_TRY(reference(slot));
  // Older versions store neither the first colours nor the eye button.
  OriginalEyeColor = EyeColor;
  // These defaults rely on EyeColor and SkinColor having been read already. A version 105 record
  // thus ends with OriginalEyeColor equal to its EyeColor, while a version 106 record overwrites
  // it further down.
  ButtonColorOfEyeColor = EyeColor;
  OriginalSkinColor = SkinColor;
  SelectedEyePresetIndex = 0;
  // Each version only appends to the one before, so the tests build on each other: a version 103
  // stream passes those for 101, 102 and 103 and ends before the preset lists. Apart from the four
  // defaults above, members of a version that is not reached keep the values they had before the
  // call.
  const std::int32_t v = StoredClassVersion(stream, Rtti());
  if (v >= 101) {
    QV_TRY(ReadValue(stream, WorldMatrix));
    QV_TRY(ReadSizedList(stream, AvatarSDKVertMapping));
    QV_TRY(reference(kSince101));
  }
  if (v >= 102) {
    QV_TRY(ReadValue(stream, OriginalCameraPosRefToHeadBone));
    QV_TRY(ReadValue(stream, OriginalCameraUpRefToHeadBone));
    QV_TRY(ReadValue(stream, OriginalCameraViewRefToHeadBone));
    QV_TRY(ReadValue(stream, OriginalCameraFovY));
    QV_TRY(ReadValue(stream, OriginalCameraAspectRatio));
    QV_TRY(ReadValue(stream, CameraPosRefToHeadBone));
    QV_TRY(ReadValue(stream, CameraUpRefToHeadBone));
    QV_TRY(ReadValue(stream, CameraViewRefToHeadBone));
    QV_TRY(ReadValue(stream, CameraFovY));
    QV_TRY(ReadValue(stream, CameraAspectRatio));
    QV_TRY(ReadValue(stream, FixedPoint1));
    QV_TRY(ReadValue(stream, FixedPoint2));
  }
  // With this slot the queue reads 1, 2, 3, 4, 0, 5; a version 101 or 102 record stops after 0,
  // and an older one after 4.
  if (v >= 103) QV_TRY(reference(kSince103));
  if (v >= 104) {
    // The names are read into local lists and moved over on success, so a failed read leaves the
    // member list as it was.
    std::vector<WString> skins, masks;
    QV_TRY(ReadSizedList(stream, skins));
    PresetSkin = std::move(skins);
    QV_TRY(ReadSizedList(stream, masks));
    PresetMask = std::move(masks);
    QV_TRY(ReadValue(stream, TextureSize));
  }
  if (v >= 105) QV_TRY(ReadValue(stream, SdkType));
  if (v >= 106) {
    QV_TRY(ReadValue(stream, OriginalEyeColor));
    QV_TRY(ReadValue(stream, OriginalSkinColor));
  }
  if (v >= 107) {
    QV_TRY(ReadValue(stream, ButtonColorOfEyeColor));
    QV_TRY(ReadValue(stream, SelectedEyePresetIndex));
  }
  return QV_OK;
}

// The base class resolves first because its ids were read first. Clearing the queue at the end
// means that a second call takes no further ids for this class.
Result CCreateHeadData::ResolveReferences(CIoStream& stream, CMemberLink& link) {
  QV_TRY(CCustomData::ResolveReferences(stream, link));
  // Only the ids this record queued are taken, so that the records after it
  // find theirs.
  for (int slot : QueuedHeld) HeldObjects[slot] = ResolveNextReference(stream, link, nullptr);
  QueuedHeld.clear();
  return QV_OK;
}

// Writes every field up to version 107 without any version test, in exactly the order in which
// Load reads them. A new field belongs at the end, with a new version test in Load; placed
// anywhere else, it would shift all that follows in existing streams.
Result CCreateHeadData::Save(CIoStream& stream, CProgress* progress) const {
  QV_TRY(CCustomData::Save(stream, progress));
  QV_TRY(WriteValue(stream, EyeColor));
  QV_TRY(WriteValue(stream, SkinColor));
  for (int slot : kFirstReferences) QV_TRY(WriteObjectReference(stream, HeldObjects[slot].Get()));
  QV_TRY(WriteValue(stream, WorldMatrix));
  QV_TRY(detail::WriteFixedList(stream, AvatarSDKVertMapping));
  // Slot 0 is written here and not with the first four, because it joined the layout with version
  // 101 and Load expects it right after the vertex mapping.
  QV_TRY(WriteObjectReference(stream, HeldObjects[kSince101].Get()));
  QV_TRY(WriteValue(stream, OriginalCameraPosRefToHeadBone));
  QV_TRY(WriteValue(stream, OriginalCameraUpRefToHeadBone));
  QV_TRY(WriteValue(stream, OriginalCameraViewRefToHeadBone));
  QV_TRY(WriteValue(stream, OriginalCameraFovY));
  QV_TRY(WriteValue(stream, OriginalCameraAspectRatio));
  QV_TRY(WriteValue(stream, CameraPosRefToHeadBone));
  QV_TRY(WriteValue(stream, CameraUpRefToHeadBone));
  QV_TRY(WriteValue(stream, CameraViewRefToHeadBone));
  QV_TRY(WriteValue(stream, CameraFovY));
  QV_TRY(WriteValue(stream, CameraAspectRatio));
  QV_TRY(WriteValue(stream, FixedPoint1));
  QV_TRY(WriteValue(stream, FixedPoint2));
  QV_TRY(WriteObjectReference(stream, HeldObjects[kSince103].Get()));
  QV_TRY(StreamWriteWStringVector(stream, PresetSkin));
  QV_TRY(StreamWriteWStringVector(stream, PresetMask));
  QV_TRY(WriteValue(stream, TextureSize));
  QV_TRY(WriteValue(stream, SdkType));
  QV_TRY(WriteValue(stream, OriginalEyeColor));
  QV_TRY(WriteValue(stream, OriginalSkinColor));
  QV_TRY(WriteValue(stream, ButtonColorOfEyeColor));
  return WriteValue(stream, SelectedEyePresetIndex);
}

void CCreateHeadData::DescribeMembers(IMemberVisitor& v) {
  v.BeginGroup(u"CCreateHeadData Member");
  v.EnterGroup();
  // The visitor gets only the address of x and finds the other two components behind it, so the
  // vector type has to keep its three floats next to each other.
  v.MemberVector3(u"EyeColor", &EyeColor.x, false);
  v.MemberVector3(u"SkinColor", &SkinColor.x, false);
  ReportMatrix(v, u"WorldMatrix", WorldMatrix);
  ReportNumberList(v, u"AvatarSDKVertMapping", AvatarSDKVertMapping);
  v.MemberVector3(u"OriginalCameraPosRefToHeadBone", &OriginalCameraPosRefToHeadBone.x, false);
  v.MemberVector3(u"OriginalCameraUpRefToHeadBone", &OriginalCameraUpRefToHeadBone.x, false);
  v.MemberVector3(u"OriginalCameraViewRefToHeadBone", &OriginalCameraViewRefToHeadBone.x, false);
  v.MemberFloat(u"OriginalCameraFovY", &OriginalCameraFovY, false);
  v.MemberFloat(u"OriginalCameraAspectRatio", &OriginalCameraAspectRatio, false);
  v.MemberVector3(u"CameraPosRefToHeadBone", &CameraPosRefToHeadBone.x, false);
  v.MemberVector3(u"CameraUpRefToHeadBone", &CameraUpRefToHeadBone.x, false);
  v.MemberVector3(u"CameraViewRefToHeadBone", &CameraViewRefToHeadBone.x, false);
  v.MemberFloat(u"CameraFovY", &CameraFovY, false);
  v.MemberFloat(u"CameraAspectRatio", &CameraAspectRatio, false);
  DescribePoint(v, u"FixedPoint1", FixedPoint1);
  DescribePoint(v, u"FixedPoint2", FixedPoint2);
  DescribeTexts(v, u"PresetSkin", u"Skin", PresetSkin);
  DescribeTexts(v, u"PresetMask", u"Mask", PresetMask);
  v.MemberUInt(u"TextureSize", &TextureSize, false);
  v.MemberInt(u"SdkType", &SdkType, false);
  v.MemberVector3(u"OriginalEyeColor", &OriginalEyeColor.x, false);
  v.MemberVector3(u"OriginalSkinColor", &OriginalSkinColor.x, false);
  v.MemberVector3(u"ButtonColorOfEyeColor", &ButtonColorOfEyeColor.x, false);
  v.MemberInt(u"SelectedEyePresetIndex", &SelectedEyePresetIndex, false);
  v.LeaveGroup();
  // The base class reports after this group is closed, so its members appear beside the group and
  // not inside it.
  CCustomData::DescribeMembers(v);
}

std::uint64_t CCreateHeadData::GetMemorySize() const {
  std::uint64_t texts = 0;
  for (const auto* list : {&PresetSkin, &PresetMask})
    for (const WString& text : *list) texts += text.size();
  // Counts 4 bytes per mapping entry and 2 per character of the preset names. Ten entries and the
  // names "ab" and "cde" add 368 + 40 + 10 = 418 bytes to the base size.
  return CCustomData::GetMemorySize() + 368 + 4 * AvatarSDKVertMapping.size() + 2 * texts;
}

bool CCreateHeadData::HasCustomData() const {
  // One filled slot is enough. Colours, camera values and preset names do not count here.
  for (const CPointer<CBase>& p : HeldObjects)
    if (p) return true;
  return CCustomData::HasCustomData();
}

}  // namespace QV
