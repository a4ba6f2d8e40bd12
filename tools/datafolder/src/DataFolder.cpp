/*
 * Places one skeleton from the generated mannequin's joints and height, then turns it into scene
 * nodes twice, once for the template character and once for the default motion, so both files
 * agree on every rest position. WriteDataFolder is the driver: it registers the classes, makes the
 * directories, writes the two INI texts, and then builds and saves each content file after
 * restarting the id counter. The template also gets share controls from TemplateSharedBones,
 * look-at controls and an avatar profile, all found through the name-to-node map that
 * AttachSkeleton returns. The facial preset uses no skeleton and is filled from the expression
 * tables.
 */
#include "qv/datafolder/DataFolder.h"

#include <cmath>
#include <map>
#include <system_error>

#include "IniFiles.h"
#include "autorig/core/Skeleton.h"
#include "autorig/mannequin/Mannequin.h"
#include "qv/character/AvatarProfile.h"
#include "qv/character/BoneSkinControl.h"
#include "qv/character/CharacterData.h"
#include "qv/character/FacialProfile.h"
#include "qv/control/ControlClasses.h"
#include "qv/control/KeyframeControl.h"
#include "qv/control/LookAtControl.h"
#include "qv/control/ShareControl.h"
#include "qv/foundation/TextCodec.h"
#include "qv/object/ClassCreator.h"
#include "qv/persistence/ContentPackage.h"
#include "qv/persistence/Stream.h"
#include "qv/scene/SceneClasses.h"
#include "qv/sdk/ExpressionTables.h"
#include "qv/uniqueid/UniqueId.h"
#include <cstdio>

namespace QVData {

namespace {

namespace core = autorig::core;
using QV::CPointer;
using QV::WString;

// Goes into CustomID of each node of the template and of the default motion. The two nodes of the
// facial preset do not get it.
constexpr std::uint32_t kCharacterType = 0x01000200;

WString W(std::string_view s) { return QV::Utf8ToWide(s); }

WString PathOf(const std::filesystem::path& p) { return QV::Utf8ToWide(p.string()); }

// The base skeleton placed on the default mannequin: the main joints at the
// mannequin's joint centres, the secondary bones from them.
core::Skeleton PlaceSkeleton() {
  autorig::mannequin::Params params;
  // The code below reads just the figure's joints and height, never its surface, so a small vertex
  // count is enough.
  params.targetVertices = 500;
  const autorig::mannequin::Mannequin fig = autorig::mannequin::Generate(params);
  core::Skeleton skeleton = core::MakeBaseSkeleton();
  for (core::Joint& j : skeleton.joints) {
    // Joints are matched by name. One that the mannequin lacks keeps its position from
    // MakeBaseSkeleton, and the later steps place it.
    const int at = fig.skeleton.Find(j.name);
    if (at >= 0) j.position = fig.skeleton.joints[std::size_t(at)].position;
  }
  const float h = static_cast<float>(fig.height);
  // Head and foot extents are fractions of the body height. With a height of 180, the head runs
  // from 10.8 in front of its joint to 10.8 behind it and is 9 wide to each side. Front is the
  // smaller Y, because the figure faces -Y.
  core::HeadShape head;
  core::FootShape foot;
  const int headAt = skeleton.Find("HX_Base_Head");
  if (headAt >= 0) {
    const core::Vec3 p = skeleton.joints[std::size_t(headAt)].position;
    head.topZ = h;
    head.frontY = p.y - 0.06f * h;
    head.backY = p.y + 0.06f * h;
    head.halfWidth = 0.05f * h;
  }
  foot.halfWidth = 0.03f * h;
  const int toeAt = skeleton.Find("HX_Base_L_ToeBase");
  // One shape serves both feet, so the tip is measured from the left toe base alone: 7.2 ahead of
  // that joint for a height of 180.
  if (toeAt >= 0) foot.tipY = skeleton.joints[std::size_t(toeAt)].position.y - 0.04f * h;
  core::PlaceSecondaryBones(skeleton, head, foot, foot);
  // Bones nothing placed sit on their parent.
  for (std::size_t i = 1; i < skeleton.joints.size(); ++i) {
    // A position of exactly zero is the mark of a joint nobody placed. Going up through the
    // indices lets a chain of unplaced joints settle, since a parent with a lower index has its
    // final position by then. Joints directly under joint 0 are left at the origin.
    core::Joint& j = skeleton.joints[i];
    const bool placed = j.position.x != 0.0f || j.position.y != 0.0f || j.position.z != 0.0f;
    if (!placed && j.parent > 0) j.position = skeleton.joints[std::size_t(j.parent)].position;
  }
  return skeleton;
}

// Built on the first call and shared afterwards, so the mannequin is generated once per run.
const core::Skeleton& PlacedSkeleton() {
  static const core::Skeleton kSkeleton = PlaceSkeleton();
  return kSkeleton;
}

// A bone at a world position below a parent at another, axis-aligned, with a
// keyframe control holding its rest transform at time 0.
CPointer<QV::CNode> MakeBone(const WString& name, const core::Vec3& at, const core::Vec3& parentAt) {
  CPointer<QV::CNode> bone(new QV::CNode);
  bone->SetName(name);
  bone->CustomID = kCharacterType;
  QV::CTransform<float> local = QV::CTransform<float>::Identity();
  // No bone is rotated, so the local offset is a plain difference: a bone at height 150 under a
  // parent at height 140 gets a local Z of 10. Giving a bone a rest rotation would make this
  // subtraction wrong for its children.
  local.Translate = QV::CVector3<float>(at.x - parentAt.x, at.y - parentAt.y, at.z - parentAt.z);
  bone->Basis = local;
  bone->Local = local;
  bone->WorldMatrix.SetTranslation(QV::CVector3<float>(at.x, at.y, at.z));
  CPointer<QV::CKeyframeControl> key(new QV::CKeyframeControl);
  // The key repeats Basis and Local, so evaluating the control at time 0 leaves the bone in its
  // rest pose.
  key->AddRtsKeyAt(0, local);
  bone->AddControl(key.Get());
  return bone;
}

// The skeleton's bones under `holder` (which stands for the skeleton's own
// root), by name.
std::map<std::string, QV::CNode*> AttachSkeleton(QV::CNode& holder, const core::Skeleton& skeleton) {
  std::map<std::string, QV::CNode*> bones;
  // Indexed like skeleton.joints, with the holder in place of joint 0, for which no node is made.
  // A parent must come before its children in the joint list, or its entry here would still be
  // null when a child is attached.
  std::vector<QV::CNode*> nodes(skeleton.joints.size(), nullptr);
  nodes[0] = &holder;
  for (std::size_t i = 1; i < skeleton.joints.size(); ++i) {
    const core::Joint& j = skeleton.joints[i];
    const std::size_t parent = j.parent > 0 ? std::size_t(j.parent) : 0;
    // Children of the root measure from the origin, so the holder itself has to stand there for
    // their world positions to hold.
    const core::Vec3 parentAt = parent > 0 ? skeleton.joints[parent].position : core::Vec3{};
    CPointer<QV::CNode> bone = MakeBone(W(j.name), j.position, parentAt);
    nodes[parent]->AttachChild(bone.Get());
    // Raw pointers, here and in the returned map: they are usable only as long as the tree under
    // the holder keeps the bones alive.
    nodes[i] = bone.Get();
    bones[j.name] = bone.Get();
  }
  return bones;
}

QV::Result SaveOneRoot(const std::filesystem::path& path, QV::CBase* root) {
  return QV::SaveContentFile(PathOf(path), root, true, nullptr, nullptr, nullptr, nullptr, nullptr);
}

void RegisterClasses() {
  QV::RegisterSceneClasses();
  QV::RegisterControlClasses();
  QV::RegisterCharacterClasses();
  QV::RegisterCreatorLists();
}

}  // namespace

// Twelve rows for two sides give 24 entries. The first is HX_Base_L_UpperarmTwist01, following
// HX_Base_L_Forearm with a weight of 0.25.
const std::vector<SharedBone>& TemplateSharedBones() {
  static const std::vector<SharedBone> kBones = [] {
    std::vector<SharedBone> bones;
    struct Row {
      const char* part;
      const char* source;
      bool twistOnly;
      float weight;
    };
    static const Row kRows[] = {
        {"UpperarmTwist01", "Forearm", true, 0.25f}, {"UpperarmTwist02", "Forearm", true, 0.5f},
        {"ForearmTwist01", "Hand", true, 0.33f},     {"ForearmTwist02", "Hand", true, 0.66f},
        {"ElbowShareBone", "Forearm", false, 0.5f},  {"ThighTwist01", "Calf", true, 0.25f},
        {"ThighTwist02", "Calf", true, 0.5f},        {"CalfTwist01", "Foot", true, 0.33f},
        {"CalfTwist02", "Foot", true, 0.66f},        {"KneeShareBone", "Calf", false, 0.5f},
        {"ToeBaseShareBone", "ToeBase", false, 0.5f}, {"RibsTwist", "Clavicle", false, 0.5f},
    };
    static std::vector<std::string> names;  // keeps the joined names alive
    // Two sides times two names per row is 48 strings for twelve rows. The entries point into
    // these strings, and a reallocation would move them and leave the pointers dangling, so the
    // reserve must cover every push_back below.
    names.reserve(2 * 2 * std::size(kRows));
    for (const char* side : {"HX_Base_L_", "HX_Base_R_"})
      for (const Row& r : kRows) {
        names.push_back(std::string(side) + r.part);
        const char* bone = names.back().c_str();
        names.push_back(std::string(side) + r.source);
        bones.push_back({bone, names.back().c_str(), r.twistOnly, r.weight});
      }
    return bones;
  }();
  return kBones;
}

// Assigns the output handle as the last step, so a failure on the way leaves the caller's handle
// as it was.
QV::Result BuildTemplateCharacter(CPointer<QV::CNode>& out) {
  const core::Skeleton& skeleton = PlacedSkeleton();
  CPointer<QV::CNode> character(new QV::CNode);
  character->SetName(u"QV_HX3_Plus");
  character->CustomID = kCharacterType;
  character->AddControl(new QV::CKeyframeControl);
  CPointer<QV::CNode> boneRoot(new QV::CNode);
  boneRoot->SetName(u"QV_BoneRoot");
  boneRoot->CustomID = kCharacterType;
  boneRoot->AddControl(new QV::CKeyframeControl);
  QV_TRY(character->AttachChild(boneRoot.Get()));
  const std::map<std::string, QV::CNode*> bones = AttachSkeleton(*boneRoot, skeleton);

  // Share controls: arms twist about their length (X), legs about Z.
  for (const SharedBone& s : TemplateSharedBones()) {
    // A name missing from the skeleton makes at() throw instead of returning a Result, so the
    // table must use the joint names exactly.
    QV::CNode* bone = bones.at(s.bone);
    QV::CNode* source = bones.at(s.source);
    CPointer<QV::CShareControl> share(new QV::CShareControl);
    share->ResizeReferences(1);
    QV::CShareReference ref;
    const std::string_view name(s.bone);
    // The axis is chosen from the bone's name: HX_Base_L_CalfTwist01 counts as leg,
    // HX_Base_L_RibsTwist does not. A new leg bone needs one of these four words in its name or it
    // gets the arm axis.
    const bool leg = name.find("Thigh") != name.npos || name.find("Calf") != name.npos ||
                     name.find("Knee") != name.npos || name.find("Toe") != name.npos;
    ref.AxisType = leg ? QV::SHARE_AXIS_Z : QV::SHARE_AXIS_X;
    ref.RYActive = true;
    ref.RYWeight = s.weight;
    // Twist bones switch this part off and follow through RY alone; the weight set below is then
    // just stored. ElbowShareBone has both parts on at 0.5.
    ref.RXZActive = !s.twistOnly;
    ref.RXZWeight = s.weight;
    ref.Reference = source;
    QV_TRY(share->SetReferenceAt(0, ref));
    QV_TRY(bone->AddControl(share.Get()));
  }

  // Look-at: the head and the eyes carry look-at controls and settings.
  std::map<WString, QV::CAvatarProfile::CLookAtSetting> lookAt;
  struct LookRow {
    const char* bone;
    float side, up, down, weight;
  };
  // The limits are radians: 60 degrees to the side and 40 up or down for the head, 35 and 25 for
  // the eyes. One side value serves left and right.
  static const LookRow kLook[] = {
      {"HX_Base_Head", 1.0471976f, 0.6981317f, 0.6981317f, 0.5f},
      {"HX_Base_L_Eye", 0.6108652f, 0.4363323f, 0.4363323f, 1.0f},
      {"HX_Base_R_Eye", 0.6108652f, 0.4363323f, 0.4363323f, 1.0f},
  };
  for (const LookRow& r : kLook) {
    QV::CAvatarProfile::CLookAtSetting setting;
    setting.LeftConstraint = r.side;
    setting.RightConstraint = r.side;
    setting.UpConstraint = r.up;
    setting.DownConstraint = r.down;
    setting.LookAxis = QV::CAvatarProfile::NYAxis;  // the character faces -Y
    setting.LockAxis = QV::CAvatarProfile::ZAxis;
    setting.DefaultWeight = r.weight;
    // True for the two eyes and false for the head.
    setting.ReferenceParent = std::string_view(r.bone) != "HX_Base_Head";
    // The same direction is given three times, as LookAxis, as this vector and as the control's
    // BasicAxis, and the three must change together.
    setting.m_vLookDir = QV::CVector3<float>(0.0f, -1.0f, 0.0f);
    setting.m_vUp = QV::CVector3<float>(0.0f, 0.0f, 1.0f);
    lookAt[W(r.bone)] = setting;
    CPointer<QV::CLookAtControl> control(new QV::CLookAtControl);
    control->BasicAxis = QV::CVector3<float>(0.0f, -1.0f, 0.0f);
    QV_TRY(bones.at(r.bone)->AddControl(control.Get()));
  }

  CPointer<QV::CAvatarProfile> profile(new QV::CAvatarProfile);
  std::map<WString, std::int32_t> hik;
  const auto& names = core::CharacterizationBones();
  // Paired with the bone names by position: the first name gets 1, the second 8. Reordering
  // CharacterizationBones would shift the ids onto other bones, and that list may not hold more
  // than these 53 entries.
  static const std::int32_t kIds[53] = {1,  8,  23, 24, 20, 32, 15, 2,  3,  4,  16, 18, 9,  10, 11, 50, 51, 52,
                                        54, 55, 56, 58, 59, 60, 62, 63, 64, 66, 67, 68, 5,  6,  7,  17, 19, 12,
                                        13, 14, 74, 75, 76, 78, 79, 80, 82, 83, 84, 86, 87, 88, 90, 91, 92};
  for (std::size_t i = 0; i < names.size(); ++i) hik[W(names[i])] = kIds[i];
  profile->SetHikMap(hik);
  profile->SetLookAtMap(lookAt);
  profile->SetLeftEyeBones({u"HX_Base_L_Eye"});
  profile->SetRightEyeBones({u"HX_Base_R_Eye"});
  profile->SetRootBoneName(u"QV_BoneRoot");
  profile->SetHipBoneName(u"HX_Base_Hip");
  QV_TRY(character->AddCustomData(profile.Get()));
  CPointer<QV::CCharacterData> data(new QV::CCharacterData);
  // The two records name different roots: the character data starts at the hip, the avatar profile
  // above at QV_BoneRoot with the hip named separately.
  data->CharRootName = u"HX_Base_Hip";
  QV_TRY(character->AddCustomData(data.Get()));
  out = character;
  return QV::QV_OK;
}

namespace {

// The preset facial profile: a stream of two roots, the second named
// "AvatarPresetFacialMorph" and carrying the profile.
QV::Result WriteFacialPreset(const std::filesystem::path& path) {
  CPointer<QV::CNode> first(new QV::CNode);
  first->SetName(u"QV_HX3_Plus");
  CPointer<QV::CNode> preset(new QV::CNode);
  preset->SetName(kFacialPresetRoot);
  CPointer<QV::CFacialProfile> profile(new QV::CFacialProfile);
  const std::vector<WString>& names = QVSdk::ExpressionNames();
  const std::map<int, WString>& categories = QVSdk::ExpressionCategories();
  std::vector<WString> weights;
  for (int slot = 0; slot < QVSdk::kExpressionSlotCount && slot < int(names.size()); ++slot) {
    const auto category = categories.find(slot);
    // Slots without a category and those in "Custom" get no descriptor and no weight name. The
    // weight list therefore closes up: if slot 1 is skipped, the name from slot 2 takes position
    // 1.
    if (category == categories.end() || category->second == u"Custom") continue;
    // The group has to exist before the new descriptor is moved into it.
    profile->GetOrCreateActionDescriptorGroup(category->second);
    if (profile->GetOrCreateActionDescriptor(names[std::size_t(slot)], false) == nullptr) return QV::QV_E_OUT_OF_MEMORY;
    QV_TRY(profile->MoveActionDescriptorToGroup(names[std::size_t(slot)], category->second));
    weights.push_back(names[std::size_t(slot)]);
  }
  profile->SetExpressionControlWeightNames(weights);
  profile->TalkDataVersion = 1;
  profile->ExpressionSet = QV::CFacialProfile::Hybrid;
  QV_TRY(preset->AddCustomData(profile.Get()));
  QV::CStream stream;
  stream.SetCompressed(true);
  // The order of these two calls makes the preset the second root.
  QV_TRY(stream.AddRootNode(first.Get()));
  QV_TRY(stream.AddRootNode(preset.Get()));
  return QV::WritePackage(PathOf(path), stream, u"Morvik", QV::kSavedAppVersion, nullptr, nullptr, nullptr, nullptr);
}

// The default motion: the template's skeleton under "QV_MotionFileRoot" and
// its "QV_BoneRoot", all of the template's character type, one key at time
// 0 per bone holding its rest transform.
QV::Result WriteDefaultMotion(const std::filesystem::path& path) {
  CPointer<QV::CNode> root(new QV::CNode);
  root->SetName(kMotionFileRoot);
  root->CustomID = kCharacterType;
  root->AddControl(new QV::CKeyframeControl);
  // Two zero points give an identity rest transform, and MakeBone adds the key at time 0 that the
  // template's own bone root is not given.
  CPointer<QV::CNode> boneRoot = MakeBone(u"QV_BoneRoot", core::Vec3{}, core::Vec3{});
  QV_TRY(root->AttachChild(boneRoot.Get()));
  AttachSkeleton(*boneRoot, PlacedSkeleton());
  return SaveOneRoot(path, root.Get());
}

QV::Result WriteText(const std::filesystem::path& path, const std::string& text) {
  // Binary mode keeps each newline a single byte on Windows too, so the file is the same on every
  // platform.
  FILE* f = std::fopen(path.string().c_str(), "wb");
  if (f == nullptr) return QV::QV_E_IO;
  const bool ok = std::fwrite(text.data(), 1, text.size(), f) == text.size();
  // The file is closed even after a short write, because fclose is evaluated first. Its result
  // counts as well, since buffered data may fail to reach the disk only at that point.
  return std::fclose(f) == 0 && ok ? QV::QV_OK : QV::QV_E_IO;
}

}  // namespace

// WriteDataFolder makes its directories from this list but writes the files by separate calls, so
// a new file needs an entry here and a call there, in the same place in the order.
std::vector<std::string> DataFolderFiles() {
  return {kCollisionOrderFile, kBoneMapFile, kTemplateFile, kFacialPresetFile, kDefaultMotionFile};
}

// Files written before a failure stay on disk; nothing is rolled back.
QV::Result WriteDataFolder(const std::filesystem::path& folder) {
  RegisterClasses();
  std::error_code error;
  for (const std::string& file : DataFolderFiles()) {
    // A directory that already exists is no error, so writing over an earlier data folder works.
    std::filesystem::create_directories((folder / file).parent_path(), error);
    if (error) return QV::QV_E_IO;
  }
  QV_TRY(WriteText(folder / kCollisionOrderFile, CollisionOrderIni()));
  QV_TRY(WriteText(folder / kBoneMapFile, CharacterizeBoneMapIni()));

  QV::ResetUniqueIDs(1);
  CPointer<QV::CNode> character;
  QV_TRY(BuildTemplateCharacter(character));
  QV_TRY(SaveOneRoot(folder / kTemplateFile, character.Get()));
  // Releases the template before ids are handed out from 1 again.
  character.Reset();

  QV::ResetUniqueIDs(1);
  QV_TRY(WriteFacialPreset(folder / kFacialPresetFile));
  QV::ResetUniqueIDs(1);
  QV_TRY(WriteDefaultMotion(folder / kDefaultMotionFile));
  return QV::QV_OK;
}

}  // namespace QVData
