#include "qv/kernel/KZAvatarSave.h"

#include <map>
#include <new>

#include "qv/character/AvatarProfile.h"
#include "qv/character/CharacterData.h"
#include "qv/kernel/KZKernel.h"
#include "qv/materials/Materials.h"
#include "qv/materials/SubstanceArchive.h"
#include "qv/motion/ChannelReset.h"
#include "qv/motion/ClipClearing.h"
#include "qv/object/CustomData.h"
#include "qv/object/RawData.h"
#include "qv/persistence/ContentPackage.h"
#include "qv/persistence/FileTags.h"
#include "qv/persistence/RawDataStream.h"
#include "qv/persistence/StreamIo.h"
#include "qv/physics/PhysicsBody.h"
#include "qv/scene/Node.h"

namespace QV {

namespace {

constexpr std::uint32_t kCategoryMask = 0xFF000000u;
constexpr std::uint32_t kTypeMask = 0xFFFFFF00u;

// Objects of the save, each once, in the order of their object ids (so that
// the order, and with it the file, is the same from run to run).
using ObjectSet = std::map<std::uint64_t, CBase*>;

template <class T>
T* FindCustomData(const CBase* object) {
  for (CCustomData* d = object ? object->GetCustomData() : nullptr; d != nullptr; d = d->GetNext())
    if (auto* found = ObjectCast<T>(d)) return found;
  return nullptr;
}

std::vector<CNode*> NodesUnder(CNode* root) {
  ObjectFilter filter;
  filter.Rtti = &CNode::Rtti();
  filter.Derived = true;
  std::vector<CBase*> found;
  root->CollectObjects(found, filter);
  std::vector<CNode*> nodes;
  nodes.reserve(found.size());
  for (CBase* object : found) nodes.push_back(static_cast<CNode*>(object));
  return nodes;
}

// The character's nodes (the root left out) whose CustomID matches code
// under mask.
void CollectNodesIntoSet(CNode* root, std::uint32_t code, std::uint32_t mask, ObjectSet& set) {
  for (CNode* node : NodesUnder(root))
    if (node != root && (node->CustomID & mask) == code) set.emplace(node->GetNorqID(), node);
}

void AddToSet(ObjectSet& set, CBase* object) { set.emplace(object->GetNorqID(), object); }

// What the save asks of each object before writing: the object's own
// preparation of its derived data.
Result PrepareObjectForSave(CBase* object) { return object->PrepareSave(); }

// The character's animation goes down to its base keys before it is
// written: every channel loses its clips and keys, and the channels whose
// value must survive keep one key at time zero holding what the character
// shows now. The kernel's frame rate is the custom morphs' rate.
Result RefreshCharacterBoneData(CKZKernel& kernel, CNode* node) {
  return ClearCharacterAnimationForSave(node, static_cast<std::int32_t>(kernel.EffectiveFrameRate()), true, true,
                                        kernel.Services.AnimationClear);
}

// The spring channels emptied by the clear get their base clip back, holding
// whether the springs blend in now.
Result RefreshSpringStates(CNode* node) { return AddSpringBaseKeys(node); }

Result MakeTag(CPointer<CRawData>& slot, const char16_t* name, const std::uint8_t* bytes, std::size_t size) {
  auto* record = new (std::nothrow) CRawData();
  if (!record) return QV_E_OUT_OF_MEMORY;
  CPointer<CRawData> made(record);
  if (size) QV_TRY(record->SetBytes(size, bytes));
  record->SetName(name);
  slot = made;
  return QV_OK;
}

Result MakeTag(CPointer<CRawData>& slot, const char16_t* name, const CRawDataOStream& payload) {
  return MakeTag(slot, name, payload.GetData(), static_cast<std::size_t>(payload.GetLength()));
}

std::vector<CStandardMaterial*> StandardMaterials(CNode* node) {
  ObjectFilter filter;
  filter.Rtti = &CStandardMaterial::Rtti();
  filter.Derived = true;
  std::vector<CBase*> found;
  node->CollectObjects(found, filter);
  ObjectSet unique;
  for (CBase* object : found) AddToSet(unique, object);
  std::vector<CStandardMaterial*> out;
  for (const auto& [id, object] : unique) out.push_back(static_cast<CStandardMaterial*>(object));
  return out;
}

// The empty-payload tags: present (0) when one standard material of the
// graph qualifies, else 1 and no record.
template <class Test>
Result WriteMaterialFlagTag(CNode* node, const char16_t* name, Test test, CPointer<CRawData>& slot) {
  if (!node) return QV_E_BAD_DATA;
  for (CStandardMaterial* m : StandardMaterials(node))
    if (test(*m)) return MakeTag(slot, name, nullptr, 0);
  return QV_NOTHING;
}

// A material carries Substance data when it holds the raw-data marker or
// links to a Substance object proper.
bool HasSubstance(CStandardMaterial& m) {
  CPointer<CRawData> marker;
  return Succeeded(FindSubstanceRawDataFlag(&m, marker)) || m.GetSubstance() != nullptr;
}

Result WriteStandardSeriesTag(CNode* node, CPointer<CRawData>& slot) {
  const CAvatarProfile* profile = FindCustomData<CAvatarProfile>(node);
  if (!profile) return QV_E_BAD_DATA;
  CRawDataOStream payload(101);
  QV_TRY(payload.WriteVersionHeader());
  QV_TRY(WriteWString(payload, profile->GenerationName));
  QV_TRY(WriteValue<std::uint64_t>(payload, 0));
  QV_TRY(WriteWString(payload, profile->Generation));
  return MakeTag(slot, u"__KZ_FILE_STANDARD_SERIES_", payload);
}

Result WriteStandardSeriesUidTag(CNode* node, CPointer<CRawData>& slot) {
  if (node->CustomID != kCharacterTypeSeries) return QV_OK;
  const CAvatarProfile* profile = FindCustomData<CAvatarProfile>(node);
  if (!profile) return QV_E_BAD_DATA;
  CRawDataOStream payload(101);
  QV_TRY(payload.WriteVersionHeader());
  QV_TRY(WriteWString(payload, profile->Generation));
  QV_TRY(WriteValue<std::uint32_t>(payload, profile->Version));
  return MakeTag(slot, u"__KZ_FILE_STANDARD_SERIES_UID", payload);
}

// The body byte is the "Active" flag of the physics body that the node's
// control chain holds, for nodes of the categories 0x02 and 0x03. The node
// byte belongs to the bodies of the model shaped after the runtime, which
// this engine does not hold: it is 0.
Result WritePhysicsCompatibleTag(CNode* node, CPointer<CRawData>& slot) {
  if (!node) return QV_E_BAD_DATA;
  std::uint8_t bodyByte = 0;
  const std::uint32_t category = node->GetCustomIdCategory();
  if (category == 0x02000000u || category == 0x03000000u)
    if (CControl* chain = node->GetControl()) {
      ObjectFilter filter;
      filter.Rtti = &rtti::CPhysicsBody;
      filter.Derived = true;
      if (auto* body = ObjectCast<CPhysicsBody>(chain->FindObject(filter))) bodyByte = body->BodyActive ? 1 : 0;
    }
  CRawDataOStream payload(100);
  QV_TRY(payload.WriteVersionHeader());
  QV_TRY(WriteValue<std::uint8_t>(payload, bodyByte));
  QV_TRY(WriteValue<std::uint8_t>(payload, 0));
  return MakeTag(slot, u"__KZ_FILE_FILE_PHYSICS_COMPATIBLE_INFO", payload);
}

Result WriteLegacyAvatarTag(CNode* node, CPointer<CRawData>& slot) {
  if (!node) return QV_E_BAD_DATA;
  const std::int32_t kind = (node->CustomID & kTypeMask) == kCharacterTypeNonStandard ? -1 : GetLegacyAvatarKind(node);
  CRawDataOStream payload(100);
  QV_TRY(payload.WriteVersionHeader());
  QV_TRY(WriteValue<std::int32_t>(payload, kind));
  return MakeTag(slot, u"__KZ_FILE_LEGACY_AVATAR_TAG", payload);
}

CNode* FindNamedNode(CNode* under, const char16_t* name) {
  const WString wanted = name;
  ObjectFilter filter;
  filter.Name = &wanted;
  filter.Rtti = &CNode::Rtti();
  filter.Derived = true;
  return ObjectCast<CNode>(under->FindObject(filter));
}

// Appends a record made by a writer: a negative result ends the list when
// the tag is required; a writer that made nothing adds nothing.
Result Add(std::vector<CPointer<CRawData>>& tags, Result made, CPointer<CRawData>& slot, bool required) {
  if (Failed(made)) return required ? made : QV_OK;
  if (slot) tags.push_back(slot);
  slot.Reset();
  return QV_OK;
}

}  // namespace

std::int32_t GetLegacyAvatarKind(CNode* node) {
  if (!node) return 7;
  CNode* root = node;
  while (auto* parent = ObjectCast<CNode>(root->GetParent())) root = parent;
  const std::uint32_t type = root->CustomID & kTypeMask;
  if (type == kCharacterTypeSeries) return 5;
  if (type != kCharacterTypeStandard && type != kCharacterTypeStandardB) return 7;
  CNode* bones = nullptr;
  for (std::size_t i = 0; i < root->GetChildCount() && !bones; ++i) {
    auto* child = ObjectCast<CNode>(root->GetChild(i));
    if (child && child->NameRef() == u"QV_BoneRoot") bones = child;
  }
  if (!bones) return 6;
  if (FindNamedNode(bones, u"QV_Kestra6Beta_Spine03")) return 4;
  if (FindNamedNode(bones, u"QV_Spine02")) return 3;
  if (!FindNamedNode(bones, u"QV_L_CalfTwist01")) return FindNamedNode(bones, u"QV_Head") ? 0 : 6;
  CNode* abdominal = FindNamedNode(bones, u"QV_L_Abdominal");
  auto* parent = abdominal ? ObjectCast<CNode>(abdominal->GetParent()) : nullptr;
  return parent && parent->NameRef() == u"QV_Hips" ? 1 : 2;
}

Result MakeKZAvatarFileTags(CNode* node, std::vector<CPointer<CRawData>>& tags) {
  if (!node) return QV_E_INVALID_ARG;
  tags.clear();
  const std::uint32_t type = node->CustomID & kTypeMask;
  const bool series = type == kCharacterTypeSeries;
  const bool legacy = type == kCharacterTypeStandard || type == kCharacterTypeStandardB || type == kCharacterTypeNonStandard;
  CPointer<CRawData> slot;
  QV_TRY(Add(tags, WriteDataTypeTag(node, slot), slot, true));
  QV_TRY(Add(tags,
             WriteMaterialFlagTag(
                 node, u"__KZ_FILE_PBR_INFO",
                 [](const CStandardMaterial& m) { return m.GetShaderType() == CStandardMaterial::kShaderPbr; }, slot),
             slot, true));
  QV_TRY(Add(tags, WriteMaterialFlagTag(node, u"__KZ_FILE_NEW_SUBSTANCE_INFO", HasSubstance, slot), slot, true));
  if (series) {
    QV_TRY(Add(tags, WriteStandardSeriesTag(node, slot), slot, true));
    QV_TRY(Add(tags, WriteStandardSeriesUidTag(node, slot), slot, true));
  }
  QV_TRY(Add(tags, WriteFileTypeTag(1, slot), slot, true));
  QV_TRY(Add(tags, WriteTriangleCountTag(node, slot), slot, false));
  QV_TRY(Add(tags, WriteMorphAnimationTag(node, slot), slot, false));
  QV_TRY(Add(tags, WritePhysicsCompatibleTag(node, slot), slot, false));
  QV_TRY(Add(tags, WriteStandardSeriesPartTag(node, slot), slot, false));
  if (legacy) QV_TRY(Add(tags, WriteLegacyAvatarTag(node, slot), slot, false));
  QV_TRY(Add(tags, WriteLargestImageSizeTag(node, slot), slot, false));
  QV_TRY(Add(tags,
             WriteMaterialFlagTag(
                 node, u"__KZ_FILE_PBR_SUB_TYPE_INFO",
                 [](const CStandardMaterial& m) { return (m.PbrSubtype & 0xFF) != 0; }, slot),
             slot, false));
  return QV_OK;
}

Result SaveKZAvatar(CKZKernel& kernel, const WString& path, CNode* node, std::uint64_t /*flags*/,
                    CProgress* progress) {
  if (!node) return QV_E_INVALID_ARG;
  if (!IsCharacterCustomId(node->CustomID)) return QV_E_BAD_DATA;
  CCharacterData* data = FindCustomData<CCharacterData>(node);
  if (!data) return QV_E_BAD_DATA;

  data->OriginScaleMap.clear();
  data->TempScaleMap.clear();
  data->ScaleRatio.clear();
  QV_TRY(RefreshCharacterBoneData(kernel, node));
  QV_TRY(RefreshSpringStates(node));
  // Clip links the file could not hold go before it is written.
  QV_TRY(PruneClipLinksForSave(node));

  ObjectSet set;
  AddToSet(set, node);
  CollectNodesIntoSet(node, 0x0F000000, kCategoryMask, set);
  CollectNodesIntoSet(node, 0x03000000, kCategoryMask, set);
  for (const auto& [id, object] : set) QV_TRY(PrepareObjectForSave(object));

  set.clear();
  CollectNodesIntoSet(node, 0x03000000, kCategoryMask, set);
  CollectNodesIntoSet(node, 0x0A000000, kTypeMask, set);
  CollectNodesIntoSet(node, 0x04000000, kCategoryMask, set);
  for (const auto& [id, object] : set) QV_TRY(PrepareSpringDataForSave(object));

  std::vector<CPointer<CRawData>> tags;
  QV_TRY(MakeKZAvatarFileTags(node, tags));
  std::vector<CBase*> records;
  records.reserve(tags.size());
  for (const auto& t : tags) records.push_back(t.Get());
  const WString* encoder = kernel.EncoderSettingsFile.empty() ? nullptr : &kernel.EncoderSettingsFile;
  return SaveContentFile(path, node, kernel.CompressStreamSections != 0, encoder, nullptr, progress, nullptr,
                         &records);
}

}  // namespace QV
