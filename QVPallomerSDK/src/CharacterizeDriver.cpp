// The characterization driver and the template replacements.
#include <algorithm>
#include <map>
#include <vector>

#include "CharacterizeHelpers.h"
#include "Folders.h"
#include "autorig/AutoRig.h"
#include "qv/character/AvatarProfile.h"
#include "qv/character/CharacterData.h"
#include "qv/control/LookAtControl.h"
#include "qv/control/ShareControl.h"
#include "qv/object/Helpers.h"
#include "qv/persistence/ContentFiles.h"
#include "qv/persistence/ContentPackage.h"
#include "qv/persistence/Stream.h"
#include "qv/progress/Progress.h"
#include "qv/scene/TriMesh.h"
#include "qv/sdk/Characterize.h"
#include "qv/sdk/SdkGlobalState.h"

namespace QVSdk {

using namespace characterize;

namespace {

// Drives the characterization from the rigged copy in the SDK state to a finished avatar, and
// supplies the steps that take twist and look-at settings from a template avatar. CharacterizeImpl
// works on clones: it normalises the skeleton and mesh layout, builds a HikMap from the bone names
// present, runs CharacterizeCore, then applies the template. The state's avatar and rigged copy
// are replaced only after the last progress range has closed, so a failure or cancellation before
// that leaves both as they were.
constexpr char16_t kModuleBoneRoot[] = u"HX_Base_BoneRoot";
constexpr char16_t kBoneRoot[] = u"QV_BoneRoot";
constexpr char16_t kIkDummy[] = u"IKSolverDummy";

// A clone of the tree with its references re-pointed into the clone.
QV::Result CloneTree(QV::CNode* source, QV::CPointer<QV::CNode>& out) {
  QV::CPointer<QV::CBase> clone;
  QV::CloneMap map;
  QV_TRY(source->CloneWithMap(clone, map, nullptr));
  auto* node = QV::ObjectCast<QV::CNode>(clone.Get());
  if (node == nullptr) return QV::QV_E_BAD_DATA;
  // The clone map pairs originals with copies; without this pass, references inside the clone
  // could still lead into the source tree.
  QV::CTelra::RemapReferencesInTree(node, map);  // its answer is not looked at
  out = node;
  return QV::QV_OK;
}

// Every plain node of the tree, the root included, gets the CustomID.
QV::Result SetTreeCustomId(QV::CNode* root, std::uint32_t customId) {
  if (root == nullptr) return QV::QV_E_INVALID_ARG;
  for (QV::CBase* object : CollectOfClass(root, QV::CNode::Rtti(), false)) {
    auto* node = static_cast<QV::CNode*>(object);
    node->CustomID = customId;
    node->SetModified(true);
  }
  return QV::QV_OK;
}

// Gathers every mesh of the working clone under the module's bone root,
// keeping each mesh's world vertices.
QV::Result GatherMeshesUnderBoneRoot(QV::CNode* clone, QV::CNode* boneRoot) {
  std::vector<QV::CTriMesh*> meshes;
  for (QV::CBase* object : CollectOfClass(clone, QV::CTriMesh::Rtti(), true))
    if (std::find(meshes.begin(), meshes.end(), object) == meshes.end())
      meshes.push_back(static_cast<QV::CTriMesh*>(object));
  // World vertices are saved for the whole set before anything moves, because moving one holder
  // takes the other meshes below it along.
  std::map<QV::CTriMesh*, QV::CBuffer<QV::CVector3<float>>> saved;
  for (QV::CTriMesh* mesh : meshes) {
    if (!mesh->IsWorldXYZUpdated()) mesh->UpdateWorldXYZ(false);
    saved[mesh] = mesh->WorldXYZ;
  }
  for (QV::CTriMesh* mesh : meshes) {
    auto* holder = QV::ObjectCast<QV::CNode>(mesh->GetParent());
    if (holder == nullptr) return QV::QV_E_BAD_DATA;
    // The mesh's parent moves under the bone root; a mesh held by the root
    // of the tree (or by a node above the bone root) moves by itself, since
    // its parent cannot go below its own descendant.
    QV::CSpatial* moved = holder;
    if (holder == clone || boneRoot->IsNodeOrAncestor(holder)) moved = mesh;
    // Between DetachChild and AttachChild the tree holds no reference, so this handle keeps the
    // object alive.
    QV::CPointer<QV::CSpatial> hold(moved);
    if (auto* from = QV::ObjectCast<QV::CNode>(moved->GetParent())) QV_TRY(from->DetachChild(moved));
    // Iterates over a copy, as the loop removes and adds boxes on the mesh itself. Each box ends
    // up tied to the bone root in place of its former transform node.
    const std::vector<QV::CGeometry::DynamicBox> boxes = mesh->GetDynamicBoxes();
    for (const QV::CGeometry::DynamicBox& box : boxes) {
      QV_TRY(mesh->RemoveTransformBy(box.TransformBy));
      QV_TRY(mesh->AddDynamicBox(box.Box.Get(), boneRoot));
      mesh->SetModified(true);
    }
    QV_TRY(boneRoot->AttachChild(moved));
    // Puts the saved world positions back once the new parent is in place, so that applying them
    // keeps the mesh where it was; a mesh without vertices is skipped.
    mesh->WorldXYZ = saved[mesh];
    if (mesh->WorldXYZ.GetCount() != 0) QV_TRY(mesh->ApplyWorldVertexBuffer());
  }
  return QV::QV_OK;
}

// The module's skeleton may hang below a root joint of the bone root's own
// name; its bones move up so that the skeleton starts right below the bone
// root, as the character layout wants.
QV::Result FoldNestedBoneRoot(QV::CNode* boneRoot) {
  const QV::WString name = kModuleBoneRoot;
  auto* inner = QV::ObjectCast<QV::CNode>(boneRoot->FindChild(&name, &QV::CNode::Rtti(), false, false));
  if (inner == nullptr) return QV::QV_NOTHING;
  QV::CPointer<QV::CNode> hold(inner);
  // Child 0 is taken until none is left, which keeps the children's order; only then is the
  // emptied node detached.
  while (inner->GetChildCount() != 0) {
    QV::CPointer<QV::CSpatial> child = inner->DetachChildAt(0);
    if (!child) return QV::QV_E_FAIL;
    QV_TRY(boneRoot->AttachChild(child.Get()));
  }
  return boneRoot->DetachChild(inner);
}

// The first stage opens the progress range and later ones advance it. CharacterizeImpl uses 0.1,
// 0.7 and 0.2, which add up to 1. A result that StopsCaller recognises is returned before the step
// name is set.
QV::Result BeginStage(QV::CProgress* progress, float fraction, const QV::WString& name, bool first) {
  const QV::Result r = first ? QV::BeginProgressRange(progress, fraction) : QV::AdvanceProgressRange(progress, fraction);
  if (QV::StopsCaller(r)) return r;
  QV::SetProgressStepName(progress, name);
  return QV::QV_OK;
}

}  // namespace

std::pair<QV::WString, std::int32_t> MakeWaistBonePair(std::int32_t value) { return {u"HX_Base_Waist", value}; }

// Yields 53 entries: 6 from kCentre, the waist, and 23 side rows with two bones each. The row
// Thumb1 gives HX_Base_L_Thumb1 = 50 and HX_Base_R_Thumb1 = 74. For thumbs and fingers the right
// id is the left id plus 24.
std::map<QV::WString, std::int32_t> CharacterizeBoneHikMap() {
  struct Centre {
    const char16_t* name;
    std::int32_t id;
  };
  static const Centre kCentre[] = {{u"HX_Base_Hip", 1},
                                   {u"HX_Base_Spine01", 23},    {u"HX_Base_Spine02", 24},
                                   {u"HX_Base_NeckTwist01", 20}, {u"HX_Base_NeckTwist02", 32},
                                   {u"HX_Base_Head", 15}};
  struct Side {
    const char16_t* part;
    std::int32_t left, right;
  };
  static const Side kSide[] = {
      {u"Thigh", 2, 5},     {u"Calf", 3, 6},      {u"Foot", 4, 7},      {u"ToeBase", 16, 17},
      {u"Clavicle", 18, 19}, {u"Upperarm", 9, 12}, {u"Forearm", 10, 13}, {u"Hand", 11, 14},
      {u"Thumb1", 50, 74},  {u"Thumb2", 51, 75},  {u"Thumb3", 52, 76},  {u"Index1", 54, 78},
      {u"Index2", 55, 79},  {u"Index3", 56, 80},  {u"Mid1", 58, 82},    {u"Mid2", 59, 83},
      {u"Mid3", 60, 84},    {u"Ring1", 62, 86},   {u"Ring2", 63, 87},   {u"Ring3", 64, 88},
      {u"Pinky1", 66, 90},  {u"Pinky2", 67, 91},  {u"Pinky3", 68, 92},
  };
  std::map<QV::WString, std::int32_t> map;
  for (const Centre& c : kCentre) map[c.name] = c.id;
  map.insert(MakeWaistBonePair(8));
  for (const Side& s : kSide) {
    map[QV::WString(u"HX_Base_L_") + s.part] = s.left;
    map[QV::WString(u"HX_Base_R_") + s.part] = s.right;
  }
  return map;
}

// On success the character has a bone root carrying its CustomID. An existing one only gets the
// id; otherwise a new node takes over all children.
QV::Result EnsureBoneRootNode(QV::CNode* character) {
  if (character == nullptr) return QV::QV_E_INVALID_ARG;
  const QV::WString name = kBoneRoot;
  if (auto* existing = QV::ObjectCast<QV::CNode>(character->FindChild(&name, &QV::CNode::Rtti(), false, false))) {
    existing->CustomID = character->CustomID;
    existing->SetModified(true);
    return QV::QV_OK;
  }
  QV::CPointer<QV::CNode> boneRoot(new (std::nothrow) QV::CNode);
  if (!boneRoot) return QV::QV_E_OUT_OF_MEMORY;
  boneRoot->SetName(name);
  boneRoot->CustomID = character->CustomID;
  boneRoot->SetModified(true);
  // The loop must finish before the new root is attached, or it would pick up the root as one of
  // the children to move.
  while (character->GetChildCount() != 0) {
    QV::CPointer<QV::CSpatial> child = character->DetachChildAt(0);
    if (!child) return QV::QV_E_FAIL;
    QV_TRY(boneRoot->AttachChild(child.Get()));
  }
  QV_TRY(character->AttachChild(boneRoot.Get()));
  if (auto* data = FirstCustomData<QV::CCharacterData>(character)) {
    data->CharRootName = name;
    data->SetModified(true);
  }
  return QV::QV_OK;
}

// Consumes the rigged copy: after success it is reset, so a second call returns QV_E_INVALID_ARG
// until a new one is set.
QV::Result CharacterizeImpl(SdkGlobalState& state, QV::CProgress* progress) {
  if (!state.riggedCopy) return QV::QV_E_INVALID_ARG;
  QV::CPointer<QV::CNode> working;
  QV_TRY(CloneTree(state.riggedCopy.Get(), working));
  if (!working) return QV::QV_E_BAD_DATA;  // checked before the module sees it
  QV_TRY(state.Module().ConvertToTPoseRotation(working.Get()));

  QV::CNode* boneRoot = FindPlainNode(working.Get(), kModuleBoneRoot);
  if (boneRoot == nullptr) return QV::QV_E_BAD_DATA;
  QV_TRY(FoldNestedBoneRoot(boneRoot));
  QV_TRY(GatherMeshesUnderBoneRoot(working.Get(), boneRoot));
  // An older node with the final name is taken out before the module's root is renamed, so that
  // later searches by name do not meet it first.
  if (QV::CNode* old = FindPlainNode(working.Get(), kBoneRoot)) {
    if (auto* parent = QV::ObjectCast<QV::CNode>(old->GetParent())) QV_TRY(parent->DetachChild(old));
  }
  boneRoot->SetName(kBoneRoot);
  boneRoot->SetModified(true);
  boneRoot->CustomID = working->CustomID;
  boneRoot->SetModified(true);
  const QV::WString dummyName = kIkDummy;
  if (auto* dummy = QV::ObjectCast<QV::CNode>(working->FindChild(&dummyName, &QV::CNode::Rtti(), false, false)))
    QV_TRY(working->DetachChild(dummy));

  std::map<QV::WString, std::int32_t> hikMap = CharacterizeBoneHikMap();
  QV_TRY_STOP(BeginStage(progress, 0.1f, u"Start Characterize", true));
  // Entries without a node in the tree are dropped: if HX_Base_L_Pinky3 is absent, id 68 goes and
  // the others stay. erase returns the next iterator, so the loop does not advance twice.
  for (auto it = hikMap.begin(); it != hikMap.end();)
    it = QV::FindNodeByName(working.Get(), it->first) == nullptr ? hikMap.erase(it) : std::next(it);
  QV::CPointer<QV::CAvatarProfile> profile(new (std::nothrow) QV::CAvatarProfile);
  if (!profile) return QV::QV_E_OUT_OF_MEMORY;
  profile->SetHikMap(hikMap);

  // The avatar lives in this handle until the whole characterization has
  // succeeded; until then the state keeps what it had.
  QV::CPointer<QV::CNode> avatar;
  QV_TRY(CloneTree(working.Get(), avatar));
  working.Reset();
  // CharacterizeCore refuses a CustomID outside its two accepted types, so the tree is marked
  // first.
  QV_TRY(SetTreeCustomId(avatar.Get(), kCharacterType));
  EnsureBoneRootNode(avatar.Get());  // its answer is not looked at

  QV_TRY_STOP(BeginStage(progress, 0.7f, u"Doing Characterize Core", false));
  QV_TRY_STOP(CharacterizeCore(state, avatar.Get(), profile));

  // The template steps have to follow the core: RemoveForeignControls would drop the share
  // controls, and ReplaceLookAtFromAvatar keeps only settings for bones that already have a
  // look-at control, which the core adds.
  QV_TRY_STOP(BeginStage(progress, 0.2f, u"Replace Bone", false));
  {
    QV::CStream stream;
    QV_TRY_STOP(LoadSourceAvatarFile(state.dataFolder + kTemplateAvatarFile, stream, nullptr));
    // templateRoot comes from the stream, so both replacements stay inside this block.
    auto* templateRoot = QV::ObjectCast<QV::CNode>(QV::DynamicCastToNode(stream.GetRootNode(0)));
    QV_TRY(ReplaceTwistBoneFromAvatar(avatar.Get(), templateRoot));
    QV_TRY(ReplaceLookAtFromAvatar(avatar.Get(), templateRoot));
  }
  // The last range closes before anything is stored: a cancellation there
  // leaves the state as it was too.
  QV_TRY_STOP(QV::EndProgressRange(progress, true));
  if (progress != nullptr && progress->IsCancelled()) return QV::QV_CANCELLED;

  state.characterizedAvatar = avatar;
  state.riggedCopy.Reset();
  return QV::QV_OK;
}

// ---------------------------------------------------------------- template replacements

QV::Result LoadSourceAvatarFile(const QV::WString& path, QV::CStream& stream, QV::CProgress* progress) {
  // Progress is optional; a null pointer skips the range calls and is passed on to
  // OpenContentFile.
  if (progress != nullptr) QV_TRY_STOP(progress->BeginRange(1.0f));
  QV_TRY(QV::OpenContentFile(stream, path, progress, QV::kPackageSaveFlags));
  if (progress != nullptr) QV_TRY_STOP(progress->EndRange(true));
  return QV::QV_OK;
}

namespace {

// Tries the character's FindChild first and falls back to FindPlainNode for the same name.
QV::CNode* BoneRootOf(QV::CNode* character) {
  const QV::WString name = kBoneRoot;
  QV::CNode* root = QV::ObjectCast<QV::CNode>(character->FindChild(&name, &QV::CNode::Rtti(), false, false));
  return root != nullptr ? root : FindPlainNode(character, name);
}

}  // namespace

QV::Result ReplaceTwistBoneFromAvatar(QV::CNode* character, QV::CNode* templateRoot) {
  if (character == nullptr || templateRoot == nullptr) return QV::QV_E_INVALID_ARG;
  QV::CNode* ownRoot = BoneRootOf(character);
  QV::CNode* templateBones = BoneRootOf(templateRoot);
  if (ownRoot == nullptr || templateBones == nullptr) return QV::QV_E_BAD_DATA;
  // Template bone to the character's bone of the same name.
  std::map<const QV::CSpatial*, QV::CNode*> mapped;
  for (QV::CNode* bone : PlainBonesUnder(templateBones))
    if (QV::CNode* own = FindBone(ownRoot, bone->GetName())) mapped[bone] = own;
  struct Replacement {
    QV::CNode* bone;
    QV::CPointer<QV::CShareControl> control;
  };
  // Everything is prepared first, so that a template the character does not
  // match changes nothing.
  std::vector<Replacement> replacements;
  for (QV::CNode* bone : PlainBonesUnder(templateBones)) {
    if (bone == templateBones || bone->GetName() == kBoneRoot) continue;
    for (QV::CControl* c = bone->GetControl(); c != nullptr; c = c->GetNextControl()) {
      auto* share = QV::ObjectCast<QV::CShareControl>(c);
      if (share == nullptr) continue;
      // A template bone that carries a share control must have a counterpart by name, as must the
      // bones the control refers to; other template bones may be missing from the character.
      const auto target = mapped.find(bone);
      if (target == mapped.end()) return QV::QV_E_BAD_DATA;
      QV::CPointer<QV::CBase> cloned;
      QV_TRY(share->Clone(cloned));
      QV::CPointer<QV::CShareControl> copy(QV::ObjectCast<QV::CShareControl>(cloned.Get()));
      if (!copy) return QV::QV_E_OUT_OF_MEMORY;
      // The template's references are rewritten index by index to the character's bones in the
      // copy, while a null reference is carried over unchanged.
      for (std::size_t i = 0; i < share->GetReferences().size(); ++i) {
        QV::CShareReference ref = share->GetReferences()[i];
        if (ref.Reference != nullptr) {
          const auto source = mapped.find(ref.Reference);
          if (source == mapped.end()) return QV::QV_E_BAD_DATA;
          ref.Reference = source->second;
        }
        QV_TRY(copy->SetReferenceAt(i, ref));
      }
      replacements.push_back({target->second, copy});
    }
  }
  // Only now is the character changed; a failure in this loop can leave some bones with the new
  // control and others with the old.
  for (Replacement& r : replacements) {
    if (auto* existing = FirstControl<QV::CShareControl>(r.bone)) QV_TRY(r.bone->RemoveControl(existing));
    QV_TRY(r.bone->AddControl(r.control.Get()));
  }
  return QV::QV_OK;
}

QV::Result ReplaceLookAtFromAvatar(QV::CNode* character, QV::CNode* templateRoot) {
  if (character == nullptr || templateRoot == nullptr) return QV::QV_E_INVALID_ARG;
  auto* source = FirstCustomData<QV::CAvatarProfile>(templateRoot);
  if (source == nullptr) return QV::QV_E_BAD_DATA;
  auto* target = FirstCustomData<QV::CAvatarProfile>(character);
  // A missing profile is created only for a node whose CustomID, low byte aside, is
  // kCharacterType.
  if (target == nullptr) {
    if ((character->CustomID & 0xFFFFFF00u) != kCharacterType) return QV::QV_E_BAD_DATA;
    QV::CPointer<QV::CAvatarProfile> made(new (std::nothrow) QV::CAvatarProfile);
    if (!made) return QV::QV_E_OUT_OF_MEMORY;
    QV_TRY(character->AddCustomData(made.Get()));
    target = made.Get();
  }
  QV::CNode* ownRoot = BoneRootOf(character);
  std::map<QV::WString, QV::CAvatarProfile::CLookAtSetting> kept;
  // Template settings are filtered by what the character can use: with entries for A and B and a
  // look-at control on A alone, the result is A. The new map is built from the template only, so
  // earlier entries of the target are not merged in.
  for (const auto& [name, setting] : source->LookAtMap) {
    QV::CNode* bone = FindBone(ownRoot, name);
    if (bone != nullptr && FirstControl<QV::CLookAtControl>(bone) != nullptr) kept[name] = setting;
  }
  target->SetLookAtMap(kept);
  return QV::QV_OK;
}

}  // namespace QVSdk
