// Older motion roots and older characters: root renames, clip-control
// conversion, child order, the file-root wrap, the layer-key clean-up, the
// older names, the rest rebase and the bone-map retarget with its bake.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "qv/character/CharacterData.h"
#include "qv/control/ControlClasses.h"
#include "qv/control/KeyframeClipControl.h"
#include "qv/control/RTSClipControl.h"
#include "qv/foundation/Path.h"
#include "qv/kernel/KZKernel.h"
#include "qv/kernel/LegacyConversion.h"
#include "qv/object/ClassCreator.h"
#include "qv/object/SmallRecords.h"
#include "qv/persistence/ContentPackage.h"
#include "qv/persistence/Stream.h"
#include "qv/scene/Node.h"
#include "qv/scene/SceneClasses.h"

using namespace QV;
namespace fs = std::filesystem;

namespace {

// The caller gets a counted pointer and must hold it, or attach the node to a parent, for the node
// to stay alive.
CPointer<CNode> Node(const char16_t* name, std::uint32_t id = 0) {
  CPointer<CNode> n(new CNode);
  n->SetName(name);
  n->CustomID = id;
  return n;
}

// The child takes its parent's CustomID, so a tree built with this carries the root's type id
// throughout. The raw pointer stays valid after the local counted pointer goes, because the parent
// holds the child; it must not be used once the tree is released.
CNode* Add(CNode* parent, const char16_t* name) {
  CPointer<CNode> child = Node(name, parent->CustomID);
  parent->AttachChild(child.Get());
  return child.Get();
}

// The filter asks for both type and name, which is what makes the static cast valid. It holds only
// the address of the name, so the name has to live until FindObject returns. The answer is null
// when no node matches.
CNode* Find(CNode* root, const WString& name) {
  ObjectFilter filter;
  filter.Rtti = &CNode::Rtti();
  filter.Name = &name;
  return static_cast<CNode*>(root->FindObject(filter));
}

std::vector<WString> ChildNames(CNode* node) {
  std::vector<WString> names;
  for (std::size_t i = 0; i < node->GetChildCount(); ++i) names.push_back(node->GetChild(i)->NameRef());
  return names;
}

// Looks at the first control only. A null node, a node without controls and a first control of
// another type all give null, so a test can assert on the result in one step.
CKeyframeControl* Keys(CNode* node) {
  return node && node->GetControl() ? ObjectCast<CKeyframeControl>(node->GetControl()) : nullptr;
}

// Puts a version record into the stream's extend info, so a stream built in memory carries an
// application version. It has to be done before the stream is handed to the load.
void Stamp(CStream& stream, std::int32_t version) {
  CPointer<CVersionData> record(new CVersionData);
  record->SetName(u"FileAppVersion");
  record->SetApp(u"Morvik", version);
  stream.AddExtendInfo(record.Get());
}

TEST(LegacyRoots, RenamesAndTheBipedTest) {
  // The match is exact: a different case or one trailing space leaves the name alone.
  const struct {
    const char16_t* name;
    bool renamed;
  } roots[] = {{u"Scene Root", true}, {u"scene root", false}, {u"Scene Root ", false}};
  for (const auto& c : roots) {
    CPointer<CNode> root = Node(c.name);
    RenameSceneRootToMotionRoot(root.Get());
    EXPECT_EQ(root->NameRef() == u"MotionRoot", c.renamed);
  }
  CPointer<CNode> root = Node(u"R");
  // The two names sit one and two levels below the root, so the rename has to walk the whole tree
  // and not just the top node.
  Add(Add(root.Get(), u"MotionRoot"), u"BoneRoot");
  EXPECT_EQ(RenameLegacyRoots(root.Get()), QV_OK);
  EXPECT_NE(Find(root.Get(), u"QV_MotionRoot"), nullptr);
  EXPECT_NE(Find(root.Get(), u"QV_BoneRoot"), nullptr);

  CPointer<CNode> biped = Node(u"MotionRoot");
  const char16_t* names[] = {u"Head",    u"Neck",   u"UpperTorso", u"LowerTorso", u"RPelvis", u"RThigh", u"RLowLeg",
                             u"RFoot",   u"LPelvis", u"LThigh",    u"LLowLeg",    u"LFoot",   u"RCollar", u"RUpArm",
                             u"RLowArm", u"RHand",  u"LCollar",    u"LUpArm",     u"LLowArm"};
  // Hangs 19 of the 20 bones directly under one node. The check passes once the last is added, so
  // it asks for the names and not for a bone hierarchy.
  for (const char16_t* n : names) Add(biped.Get(), n);
  EXPECT_FALSE(HasLegacyBipedBones(biped.Get()));  // "LHand" is missing
  Add(biped.Get(), u"LHand");
  EXPECT_TRUE(HasLegacyBipedBones(biped.Get()));
  EXPECT_FALSE(HasLegacyBipedBones(nullptr));
}

TEST(LegacyRoots, BoneChildrenTakeTheirFixedOrder) {
  CPointer<CNode> root = Node(u"R");
  CNode* motion = Add(root.Get(), u"QV_MotionRoot");
  CNode* spine = Add(motion, u"QV_Spine02");
  Add(spine, u"QV_R_Ribs");
  Add(spine, u"Other");
  Add(spine, u"QV_Neck");
  CNode* pelvis = Add(motion, u"QV_Pelvis");
  Add(pelvis, u"QV_R_Thigh");
  Add(pelvis, u"QV_L_Thigh");
  EXPECT_EQ(ReorderLegacyBoneChildren(root.Get()), QV_OK);
  // Added as ribs, other, neck, and expected as neck, other, ribs. A child without a fixed place
  // is kept and not dropped.
  EXPECT_EQ(ChildNames(spine), (std::vector<WString>{u"QV_Neck", u"Other", u"QV_R_Ribs"}));
  EXPECT_EQ(ChildNames(pelvis), (std::vector<WString>{u"QV_L_Thigh", u"QV_R_Thigh"}));
}

// Three outcomes: a bare motion root is wrapped, a root that is already the file root reports
// nothing to do, and any other name is bad data. In the last two cases the stream's root must stay
// the same object.
TEST(LegacyRoots, TheMotionRootIsWrappedInAFileRoot) {
  const struct {
    const char16_t* name;
    Result answer;
  } cases[] = {{u"QV_MotionRoot", QV_OK}, {u"QV_MotionFileRoot", QV_NOTHING}, {u"QV_BoneRoot", QV_E_BAD_DATA}};
  for (const auto& c : cases) {
    CStream stream;
    CPointer<CNode> root = Node(c.name, 0x01000105);
    stream.AddRootNode(root.Get());
    EXPECT_EQ(WrapMotionRootInFileRoot(stream), c.answer);
    auto* top = ObjectCast<CNode>(stream.GetRootNode(0));
    if (c.answer == QV_OK) {
      EXPECT_EQ(top->NameRef(), u"QV_MotionFileRoot");
      // The wrapper takes over the type id of the root it wraps.
      EXPECT_EQ(top->CustomID, 0x01000105u);
      EXPECT_EQ(top->GetChild(0), root.Get());
    } else {
      EXPECT_EQ(top, root.Get());
    }
  }
  // A stream without a root is answered like a wrong root, with bad data.
  CStream empty;
  EXPECT_EQ(WrapMotionRootInFileRoot(empty), QV_E_BAD_DATA);
}

// Keys lie 100 ticks apart from 0 and each clip spans them all, so 3 keys give an end of 200. With
// no keys the end comes out as -100. ValueA is set to the clip's index, which lets a test see
// later whether records were renumbered.
CPointer<CKeyframeClipControl> ClipControl(int clips, int keys) {
  CPointer<CKeyframeClipControl> control(new CKeyframeClipControl);
  for (int i = 0; i < keys; ++i) control->SetKeyAt(i * 100, CTransform<float>::Identity(), TT_NONE, 50.0f);
  for (int i = 0; i < clips; ++i) {
    CKeyframeClipControl::Clip clip;
    clip.ValueA = i;
    clip.ClipStart = 0.0f;
    clip.ClipEnd = static_cast<float>((keys - 1) * 100);
    control->Clips.push_back(clip);
  }
  return control;
}

TEST(LegacyRoots, KeyframeClipControlsBecomeRtsClipControls) {
  {
    // No keys: the control goes, nothing replaces it.
    CPointer<CNode> node = Node(u"A");
    node->AddControl(ClipControl(1, 0).Get());
    EXPECT_EQ(ConvertKeyframeClipControl(node.Get()), QV_OK);
    EXPECT_EQ(node->GetControl(), nullptr);
  }
  {
    // Keys but no clip record: one static-free rest clip, one clip key.
    CPointer<CNode> node = Node(u"B");
    // The control's own keys are identity, so a y of 5 in the new key can only come from the
    // node's rest transform.
    node->Basis.Translate = {4.0f, 5.0f, 6.0f};
    node->AddControl(ClipControl(0, 2).Get());
    ASSERT_EQ(ConvertKeyframeClipControl(node.Get()), QV_OK);
    auto* clip = ObjectCast<CRTSClipControl>(node->GetControl());
    ASSERT_NE(clip, nullptr);
    ASSERT_EQ(clip->Layers.size(), 1u);
    auto* rest = ObjectCast<CKeyframeControl>(clip->Layers[0].Get());
    ASSERT_NE(rest, nullptr);
    ASSERT_EQ(rest->GetKeyCount(), 1u);
    EXPECT_EQ(rest->GetRtsKeys()[0].Value.Translate.y, 5.0f);
    ASSERT_EQ(clip->Keys.size(), 1u);
    EXPECT_EQ(clip->Keys[0].ClipID, 0);
    EXPECT_EQ(clip->Keys[0].Priority, 200.0f);
  }
  {
    // A placement naming clip 5 of three takes the last one.
    CPointer<CNode> node = Node(u"C");
    CPointer<CKeyframeClipControl> old = ClipControl(3, 3);
    // The fields are time, clip index and loop count. Index 5 is held to the last of three clips,
    // 2, and the time of 250.4 becomes the whole tick 250.
    old->ClipPlacements.push_back({250.4f, 5, 3});
    node->AddControl(old.Get());
    ASSERT_EQ(ConvertKeyframeClipControl(node.Get()), QV_OK);
    auto* clip = ObjectCast<CRTSClipControl>(node->GetControl());
    ASSERT_NE(clip, nullptr);
    ASSERT_EQ(clip->Layers.size(), 3u);
    ASSERT_EQ(clip->Keys.size(), 1u);
    EXPECT_EQ(clip->Keys[0].Time, 250);
    EXPECT_EQ(clip->Keys[0].ClipID, 2);
    EXPECT_EQ(clip->Keys[0].LoopCount, 3.0f);
  }
  // A node without a control is a normal case and reports nothing to do; only a null node is an
  // error.
  CPointer<CNode> bare = Node(u"D");
  EXPECT_EQ(ConvertKeyframeClipControl(bare.Get()), QV_NOTHING);
  EXPECT_EQ(ConvertKeyframeClipControl(nullptr), QV_E_INVALID_ARG);
}

TEST(LegacyRoots, PruningKeepsPlacementsOnTheirClips) {
  // Clips 0 and 1 unused, 2 used: the record that moves into an erased slot
  // is still examined, and the placement of clip 2 ends on clip 0.
  CPointer<CNode> node = Node(u"A");
  CPointer<CKeyframeClipControl> control = ClipControl(4, 2);
  control->Clips[0].ValueB = 0;
  control->Clips[1].ValueB = 0;
  // Traced through: clips 0 and 1 go, so the placements at 10 and 30 go with them. Old clip 2
  // becomes 0 and old clip 3 becomes 1, which leaves the placements at 0 and 20.
  control->ClipPlacements = {{0.0f, 2, 1}, {10.0f, 0, 1}, {20.0f, 3, 1}, {30.0f, 1, 1}};
  node->AddControl(control.Get());
  ASSERT_EQ(PruneKeyframeClipRecords(node.Get()), QV_OK);
  ASSERT_EQ(control->Clips.size(), 2u);
  // The surviving records held 2 and 3 here before the call, so 0 and 1 show that ValueA is
  // rewritten to the new index.
  EXPECT_EQ(control->Clips[0].ValueA, 0);
  EXPECT_EQ(control->Clips[1].ValueA, 1);
  ASSERT_EQ(control->ClipPlacements.size(), 2u);
  EXPECT_EQ(control->ClipPlacements[0].ClipIndex, 0);
  EXPECT_EQ(control->ClipPlacements[1].ClipIndex, 1);
  EXPECT_EQ(control->ClipPlacements[1].PlaceTime, 20.0f);
  // One unused record: the control goes.
  CPointer<CNode> single = Node(u"B");
  CPointer<CKeyframeClipControl> one = ClipControl(1, 2);
  one->Clips[0].ValueB = 0;
  single->AddControl(one.Get());
  EXPECT_EQ(PruneKeyframeClipRecords(single.Get()), QV_OK);
  EXPECT_EQ(single->GetControl(), nullptr);
  // Null counts as nothing to do here, whereas ConvertKeyframeClipControl calls it an invalid
  // argument.
  EXPECT_EQ(PruneKeyframeClipRecords(nullptr), QV_NOTHING);
}

// A node without keys gets a single key taken from its rest transform. A node that already has a
// key is left with that one, even though its key lies at 300 and not at 0.
TEST(LegacyRoots, ChannelLayerConversionGivesRestKeys) {
  CPointer<CNode> root = Node(u"MotionRoot");
  CNode* bone = Add(root.Get(), u"Bone");
  bone->Basis.Translate = {1.0f, 0.0f, 0.0f};
  CNode* keyed = Add(root.Get(), u"Keyed");
  CPointer<CKeyframeControl> keys(new CKeyframeControl);
  keys->SetKeyAt(300, CTransform<float>::Identity(), TT_NONE, 50.0f);
  keyed->AddControl(keys.Get());
  ASSERT_EQ(ConvertChannelLayerKZ5(root.Get()), QV_OK);
  ASSERT_NE(Keys(bone), nullptr);
  ASSERT_EQ(Keys(bone)->GetKeyCount(), 1u);
  EXPECT_EQ(Keys(bone)->GetRtsKeys()[0].Value.Translate.x, 1.0f);
  EXPECT_EQ(Keys(keyed)->GetKeyCount(), 1u);  // had a key: none added
  EXPECT_EQ(ConvertChannelLayerKZ5(nullptr), QV_E_INVALID_ARG);
  EXPECT_EQ(NormalizeKeyframeTimeScale(nullptr), QV_E_INVALID_ARG);
}

TEST(LayerKeyRoots, NamesStickyKeysAndClipControls) {
  CPointer<CNode> root = Node(u"QV_MotionWithLayerKeyFileRoot", 0x02000000);
  CNode* bone = Add(root.Get(), u"Arm:Left");
  CPointer<CKeyframeControl> keys(new CKeyframeControl);
  QVTime at = 0;
  // The time is raised before each call, so the keys lie at 10, 20, 30, 40 and 50. They need
  // distinct times to remain five separate keys.
  for (bool e : {true, true, false, false, true}) keys->SetStickyKey(at += 10, e);
  bone->AddControl(keys.Get());
  CNode* clipped = Add(root.Get(), u"Clip");
  CPointer<CRTSClipControl> clip(new CRTSClipControl);
  clip->SetName(u"Old");
  clipped->AddControl(clip.Get());
  ASSERT_EQ(SanitizeMotionObjectNames(root.Get()), QV_OK);
  EXPECT_EQ(bone->NameRef(), u"Arm_Left");
  ASSERT_EQ(CollapseRedundantStickyKeys(root.Get()), QV_OK);
  std::vector<bool> left;
  for (const auto& k : keys->GetStickyKeys()) left.push_back(k.Enable);
  // A key that repeats the state before it is dropped: on, on, off, off, on becomes on, off, on.
  EXPECT_EQ(left, (std::vector<bool>{true, false, true}));
  EXPECT_EQ(CollapseRedundantStickyKeys(nullptr), QV_E_BAD_DATA);
  ASSERT_EQ(RenameMotionClipControls(root.Get()), QV_OK);
  EXPECT_EQ(clip->NameRef(), u"MotionChannel");
}

TEST(OlderCharacter, BoneNamesFollowTheTwistMarker) {
  // Each row gives the old name, its plain name and its name for a skeleton with twist bones. A
  // finger with one digit gains a 0, so RFinger1 becomes Finger10, while LFinger42 keeps both
  // digits. Names that match no entry, including those in the wrong case, come back unchanged.
  const struct {
    const char16_t* old;
    const char16_t* a;
    const char16_t* b;
  } cases[] = {
      {u"LowerTorso", u"QV_Hips", u"QV_Hips"},     {u"LowerTorso01", u"LowerTorso01", u"QV_Waist"},
      {u"LThigh", u"QV_L_Thigh", u"QV_L_ThighTwist02"}, {u"LBreast", u"QV_L_Breast", u"QV_L_Breast"},
      {u"RFinger1", u"QV_R_Finger10", u"QV_R_Finger10"}, {u"LFinger42", u"QV_L_Finger42", u"QV_L_Finger42"},
      {u"lthigh", u"lthigh", u"lthigh"},            {u"RHand", u"QV_R_Hand", u"QV_R_HandTwist"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(MapOlderBoneName(c.old), c.a);
    EXPECT_EQ(MapOlderTwistBoneName(c.old), c.b);
  }
  // This tree has none of the bones ending in 01, so LThigh takes its plain name and not
  // QV_L_ThighTwist02.
  CPointer<CNode> root = Node(u"C", 0x01000200);
  CPointer<CCharacterData> data(new CCharacterData);
  root->AddCustomData(data.Get());
  CNode* bones = Add(root.Get(), u"BoneRoot");
  Add(Add(bones, u"LowerTorso"), u"LThigh");
  Add(root.Get(), u"Face");
  ASSERT_EQ(RenameOlderCharacterParts(root.Get()), QV_OK);
  EXPECT_EQ(bones->NameRef(), u"QV_BoneRoot");
  EXPECT_NE(Find(root.Get(), u"QV_L_Thigh"), nullptr);
  // The character data refers to its root bone by name, so that name has to change together with
  // the node.
  EXPECT_EQ(data->CharRootName, u"QV_Hips");
  EXPECT_NE(Find(root.Get(), u"Face"), nullptr);  // body parts only for type 0x01000100
  Add(bones, u"RLowLeg01");
  // This tree has LowerTorso01 and RLowLeg01 and the type 0x01000100. Only the twist table turns
  // LowerTorso01 into QV_Waist, so finding that name shows which table was used.
  CPointer<CNode> twist = Node(u"C", 0x01000100);
  CNode* tb = Add(twist.Get(), u"BoneRoot");
  Add(Add(tb, u"LowerTorso01"), u"RLowLeg01");
  Add(twist.Get(), u"Face");
  ASSERT_EQ(RenameOlderCharacterParts(twist.Get()), QV_OK);
  EXPECT_NE(Find(twist.Get(), u"QV_Waist"), nullptr);
  EXPECT_NE(Find(twist.Get(), u"QV_Face"), nullptr);
}

TEST(OlderCharacter, RebaseWritesTheTimeZeroPoseIntoTheRest) {
  RegisterSceneClasses();
  CPointer<CNode> root = Node(u"MotionRoot", 0x01000100);
  root->Basis.Translate = {100.0f, 0.0f, 0.0f};
  CNode* hips = Add(root.Get(), u"LowerTorso");
  hips->Basis.Translate = {0.0f, 0.0f, 10.0f};
  CNode* thigh = Add(hips, u"RThigh");
  thigh->Basis.Translate = {1.0f, 0.0f, 0.0f};
  thigh->Basis.Scale = {2.0f, 2.0f, 2.0f};
  CNode* pelvis = Add(hips, u"MPelvis");
  pelvis->Basis.Translate = {0.0f, 3.0f, 0.0f};
  CNode* jaw = Add(hips, u"Bone_Jaw02");
  // Bones take their world transform from their keyframe controls.
  for (CNode* bone : {hips, thigh}) {
    CPointer<CKeyframeControl> keys(new CKeyframeControl);
    keys->SetKeyAt(0, bone->Basis, TT_NONE, 50.0f);
    bone->AddControl(keys.Get());
  }
  // The flags are set before the rebase, in the order this test relies on. The jaw ends with no
  // inherit flags at all, while the thigh gets 448.
  ASSERT_EQ(SetOlderBoneInheritFlags(root.Get()), QV_OK);
  EXPECT_EQ(thigh->Inherited, 448u);
  EXPECT_EQ(jaw->Inherited, 0u);
  ASSERT_EQ(RebaseOlderSkeleton(root.Get()), QV_OK);
  // The root's offset of 100 is cleared and must not leak into the thigh's local translation
  // below.
  EXPECT_EQ(root->Basis.Translate.x, 0.0f);
  // The thigh's rest is computed anew from its pose, hence the tolerance; the pelvis is compared
  // exactly because its rest is left alone.
  EXPECT_NEAR(thigh->Basis.Scale.x, 2.0f, 1e-5f);
  EXPECT_NEAR(thigh->Basis.Translate.x, 1.0f, 1e-5f);
  EXPECT_EQ(pelvis->Basis.Translate.y, 3.0f);  // kept-rotation bone without controls
  // A type id outside the character range is refused with the same answer as a null root.
  CPointer<CNode> none = Node(u"X", 0x02000000);
  EXPECT_EQ(SetOlderBoneInheritFlags(none.Get()), QV_E_BAD_DATA);
  EXPECT_EQ(SetOlderBoneInheritFlags(nullptr), QV_E_BAD_DATA);
}

// ---- The bone-map retarget.

struct CDataFolder {
  fs::path Path;
  // The process id keeps test processes that run side by side apart, and the first removal clears
  // what an earlier run left. Within one process the path is the same each time, so two of these
  // must not be alive at once: the second would wipe the first one's files.
  CDataFolder() {
    Path = fs::temp_directory_path() / ("qv-older-" + std::to_string(::getpid()));
    fs::remove_all(Path);
    fs::create_directories(Path);
  }
  ~CDataFolder() { fs::remove_all(Path); }
  // Ends in a slash because a file name is appended straight to a folder path.
  WString Folder() const { return FromNativePath(Path.string() + "/"); }
  WString File(const char* name) const { return FromNativePath((Path / name).string()); }
};

// Moves x by 0.01 per tick from the rest transform, so a key at 700 lies 7 further on and one at
// 1200 lies 12 further on. The rest is copied here, so Basis must be set before this is called.
// The strength of 30 tells these keys from baked ones, which carry 50.
void AddKeys(CNode* node, std::initializer_list<QVTime> times) {
  CPointer<CKeyframeControl> keys(new CKeyframeControl);
  keys->SetName(u"Motion");
  for (QVTime t : times) {
    CTransform<float> value = node->Basis;
    value.Translate.x += static_cast<float>(t) * 0.01f;
    keys->SetKeyAt(t, value, TT_LINEAR, 30.0f);
  }
  node->AddControl(keys.Get());
}

// The older biped with fingers, every bone keyed.
void BuildOlderBiped(CNode* under, std::initializer_list<QVTime> hipKeys, std::initializer_list<QVTime> keys) {
  CNode* hips = Add(under, u"LowerTorso");
  // The hips have key times of their own, so a test can let them run longer than the other bones.
  AddKeys(hips, hipKeys);
  CNode* torso = Add(hips, u"UpperTorso");
  CNode* neck = Add(torso, u"Neck");
  Add(neck, u"Head");
  for (const WString side : {u"L", u"R"}) {
    CNode* pelvis = Add(hips, (side + u"Pelvis").c_str());
    CNode* thigh = Add(pelvis, (side + u"Thigh").c_str());
    thigh->Basis.Translate = {0.0f, 0.0f, -10.0f};
    CNode* leg = Add(thigh, (side + u"LowLeg").c_str());
    leg->Basis.Translate = {0.0f, 0.0f, -40.0f};
    CNode* foot = Add(leg, (side + u"Foot").c_str());
    foot->Basis.Translate = {0.0f, 0.0f, -40.0f};
    CNode* collar = Add(torso, (side + u"Collar").c_str());
    CNode* up = Add(collar, (side + u"UpArm").c_str());
    CNode* low = Add(up, (side + u"LowArm").c_str());
    CNode* hand = Add(low, (side + u"Hand").c_str());
    Add(hand, (side + u"Finger0").c_str());
  }
  // Runs after the tree is complete, because the legs' rest translations must be in place before
  // the keys copy them. The hips are skipped since they already have their control.
  std::vector<CNode*> all;
  CollectUniqueNodes(all, hips);
  for (CNode* n : all)
    if (n != hips) AddKeys(n, keys);
}

void BuildTarget(CNode* under) {
  CNode* hips = Add(under, u"QV_Hips");
  CNode* waist = Add(hips, u"QV_Waist");
  Add(Add(waist, u"QV_Spine01"), u"QV_Head");
  CNode* pelvis = Add(hips, u"QV_Pelvis");
  for (const WString side : {u"QV_L_", u"QV_R_"}) {
    CNode* thigh = Add(pelvis, (side + u"Thigh").c_str());
    Add(Add(thigh, (side + u"Calf").c_str()), (side + u"Foot").c_str());
  }
  // Not part of the known skeleton; the retarget test checks that it does not reach the result.
  Add(hips, u"Extra_Not_Retargeted");
  // Twelve nodes in all: the hips, waist, spine, head and pelvis, three bones for each leg, and
  // the extra one. Each gets a single key at 0.
  std::vector<CNode*> all;
  CollectUniqueNodes(all, hips);
  for (CNode* n : all) AddKeys(n, {0});
}

TEST(OlderCharacter, BoneMapRetargetBakesTheTargetEvery500Ticks) {
  RegisterCreatorLists();
  RegisterSceneClasses();
  RegisterControlClasses();
  CDataFolder data;
  // The temporary stream closes at the end of this statement, so the map is on disk before the
  // load reads it. MapA serves the source skeleton and MapB the target.
  std::ofstream(data.Path / "Characterize_HumanMotionToKestra5.ini")
      << "[MapA]\nQV_Hips=IBI_Hips\nQV_L_Foot=IBI_LeftFoot\nQV_Head=ibi_head\n[MapB]\nQV_Hips=IBI_Hips\n";
  CPointer<CNode> source = Node(u"MotionRoot");
  BuildOlderBiped(source.Get(), {0}, {0});
  ASSERT_EQ(SaveContentFile(data.File("source.kzAvatar"), source.Get(), false, nullptr, nullptr, nullptr, nullptr,
                            nullptr),
            QV_OK);
  CPointer<CNode> target = Node(u"Target");
  BuildTarget(target.Get());
  ASSERT_EQ(SaveContentFile(data.File("target.kzAvatar"), target.Get(), false, nullptr, nullptr, nullptr, nullptr,
                            nullptr),
            QV_OK);

  CKZKernel kernel(0);
  CPathDictionary folders;
  // The load looks for the bone map in the templates folder, so the dictionary points that id at
  // the temporary folder.
  folders.SetPath(kFolderDefaultTemplates, data.Folder());
  kernel.SetPathDictionary(&folders);
  kernel.SourceSkeletonFile = data.File("source.kzAvatar");
  kernel.TargetSkeletonFile = data.File("target.kzAvatar");
  std::vector<std::int32_t> boundSource, boundTarget;
  // Stands in for the rig binding: it records the bone ids and reports success without moving
  // anything. It captures the two lists by reference, so they must outlive the load.
  kernel.Services.BindRetargetRig = [&](CNode& rig, const std::vector<CNode*>&, const std::vector<std::int32_t>& s,
                                        const std::vector<CNode*>&, const std::vector<std::int32_t>& t) {
    EXPECT_EQ(rig.NameRef(), u"RetargetRoot");
    boundSource = s;
    boundTarget = t;
    return QV_OK;
  };
  CPointer<CNode> motion = Node(u"Scene Root");
  // The hips run to 1200 and the other bones stop at 700. All are expected to be keyed up to 1200,
  // so the hips set the length of the result.
  BuildOlderBiped(motion.Get(), {0, 1200}, {0, 700});
  CStream stream;
  stream.AddRootNode(motion.Get());
  Stamp(stream, 4300000);
  CPointer<CNode> character = Node(u"C", 0x01000300);
  character->AttachChild(Node(u"QV_BoneRoot", 0x01000300).Get());
  ASSERT_EQ(kernel.LoadMotionRoots(stream, *character, nullptr, nullptr, 0), QV_OK);
  // MapA gives Hips as 1 and LeftFoot as 4. MapB has only the hips.
  EXPECT_EQ(boundSource, (std::vector<std::int32_t>{1, 4}));  // the misspelt line is skipped
  EXPECT_EQ(boundTarget, (std::vector<std::int32_t>{1}));

  auto* file = ObjectCast<CNode>(stream.GetRootNode(0));
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(file->NameRef(), u"QV_MotionFileRoot");
  ASSERT_EQ(file->GetChildCount(), 1u);
  CNode* root = ObjectCast<CNode>(file->GetChild(0));
  // "Scene Root" ends as QV_MotionRoot under the new file root, so the load has run both renames
  // and the wrap.
  EXPECT_EQ(root->NameRef(), u"QV_MotionRoot");
  EXPECT_EQ(root->CustomID, 0x01000000u) << "the older motion check makes every node a plain motion character";
  ASSERT_EQ(ChildNames(root), std::vector<WString>{u"QV_Hips"});
  CNode* hips = ObjectCast<CNode>(root->GetChild(0));
  EXPECT_EQ(Find(hips, u"Extra_Not_Retargeted"), nullptr);
  std::vector<CNode*> bones;
  CollectUniqueNodes(bones, hips);
  // The twelve target bones less the extra one. This also shows that the result has the target's
  // bones, as the source has many more.
  ASSERT_EQ(bones.size(), 11u);
  // The retarget bakes every 500 ticks and at the end; the pelvis then hands
  // its motion to its children, which are keyed at every frame of the
  // global 60 fps up to the hips' last key, and keeps no key of its own.
  const std::vector<QVTime> baked{0, 500, 1000, 1200};
  std::vector<QVTime> everyFrame;
  // At 60 frames per second a frame lasts 100 ticks here, so 0 to 1200 gives 13 times.
  for (QVTime t = 0; t <= 1200; t += 100) everyFrame.push_back(t);
  for (CNode* bone : bones) {
    CKeyframeControl* keys = Keys(bone);
    ASSERT_NE(keys, nullptr) << bone->NameRef().size();
    EXPECT_EQ(keys->NameRef(), u"Motion");
    std::vector<QVTime> times;
    for (const CRtsKey& k : keys->GetRtsKeys()) {
      times.push_back(k.Time);
      EXPECT_EQ(k.TransitionStrength, 50.0f);
    }
    const WString parent = bone->GetParent()->NameRef();
    // Three cases: the pelvis has no keys, its children, the two thighs, have one per frame, and
    // the remaining bones have the baked times.
    const std::vector<QVTime> expected =
        bone->NameRef() == u"QV_Pelvis" ? std::vector<QVTime>{} : parent == u"QV_Pelvis" ? everyFrame : baked;
    EXPECT_EQ(times, expected) << std::string(bone->NameRef().begin(), bone->NameRef().end());
    // Only one control may be left on a bone: the keys that came with the target file must not
    // stay chained behind the baked ones.
    EXPECT_EQ(keys->GetNextControl(), nullptr);
  }
  // Having handed its motion on, the pelvis must rest at zero translation without rotation, or it
  // would move its children a second time.
  const CTransform<float> rest = Find(hips, u"QV_Pelvis")->Basis;
  EXPECT_EQ(rest.Translate, CVector3<float>(0, 0, 0));
  EXPECT_EQ(rest.Rotate.w, 1.0f);
}

TEST(OlderCharacter, BoneMapFailures) {
  CDataFolder data;
  CPointer<CNode> root = Node(u"MotionRoot");
  BuildOlderBiped(root.Get(), {0}, {0});
  // No bone map.
  EXPECT_EQ(ConvertLegacyCharacterByBoneMap(root.Get(), 4300000, data.Folder(), u"", u"", {}),
            QV_E_FILE_NOT_FOUND);
  // A map without a known identifier changes nothing.
  std::ofstream(data.Path / "Characterize_HumanMotionToKestra5.ini") << "[MapA]\nQV_Hips=IBI_hips\n";
  // The identifier differs from a known one only in case, so the map yields no bones. The old name
  // is still found afterwards, which shows that the call stopped before any renaming.
  EXPECT_EQ(ConvertLegacyCharacterByBoneMap(root.Get(), 4300000, data.Folder(), u"", u"", {}), QV_E_IO);
  EXPECT_NE(Find(root.Get(), u"LowerTorso"), nullptr);
  // Skeleton files that do not exist.
  std::ofstream(data.Path / "Characterize_HumanMotionToKestra5.ini") << "[MapA]\nQV_Hips=IBI_Hips\n";
  // Only failure is asked for, not a particular code.
  EXPECT_TRUE(Failed(ConvertLegacyCharacterByBoneMap(root.Get(), 4300000, data.Folder(), data.File("no.kzAvatar"),
                                                     data.File("no.kzAvatar"), {})));
  // Samples ids from 1 to 171. The ids are stored in bone maps' results and compared as plain
  // numbers, so a change to the name table must not shift them. An unknown name or a wrong case
  // gives -1.
  EXPECT_EQ(FindIkBoneId(u"IBI_Hips"), 1);
  EXPECT_EQ(FindIkBoneId(u"IBI_Spine1"), 23);
  EXPECT_EQ(FindIkBoneId(u"IBI_Neck9"), 40);
  EXPECT_EQ(FindIkBoneId(u"IBI_HipsTranslation"), 49);
  EXPECT_EQ(FindIkBoneId(u"IBI_LeftHandThumb1"), 50);
  EXPECT_EQ(FindIkBoneId(u"IBI_RightFootExtraFinger4"), 145);
  EXPECT_EQ(FindIkBoneId(u"IBI_LeftInHandThumb"), 146);
  EXPECT_EQ(FindIkBoneId(u"IBI_RightCollarExtra"), 171);
  EXPECT_EQ(FindIkBoneId(u"IBI_hips"), -1);
}

}  // namespace
