// The facial profile steps after the weight conversion: the older bone sets
// and slots become named expression columns and descriptors (custom slots
// nobody uses dropped everywhere), the user's custom names are applied, the
// viseme and expression sets are merged with the head root's viseme clips,
// and the facial clips and viseme channels get their current layout.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "ConverterFixtures.h"
#include "qv/character/AnimationLayerData.h"
#include "qv/character/AvatarProfile.h"
#include "qv/character/FacialProfile.h"
#include "qv/control/KeyframeControl.h"
#include "qv/control/RTSClipControl.h"
#include "qv/control/RTSLayerControl.h"
#include "qv/converter/ConverterSteps.h"
#include "qv/converter/ExpressionSlots.h"
#include "qv/converter/NodeFinders.h"
#include "qv/curve/CurvePlugin.h"
#include "qv/facial/FacialClasses.h"
#include "qv/facial/FacialWeightClipLayer.h"
#include "qv/facial/FacialWeights.h"
#include "qv/facial/MorphData.h"
#include "qv/facial/MorphWeightClipLayer.h"
#include "qv/facial/MorpherControl.h"
#include "qv/facial/RtsBlendControl.h"
#include "qv/scene/TriMesh.h"
#include "qv/scene/TriMeshData.h"

namespace QV::Convert {
namespace {

using test::Node;

// Each test builds a small character in memory, runs one converter step on it and reads the
// outcome back from the profile, the morpher, the weight keys and the blend controls. The helpers
// hang one part each on a node and hand back a raw pointer, which stays good while the node tree
// lives. One slot number ties the parts together: slot s is morph target 16 + s, slider s - 16 and
// entry s of the default name list. The facial classes are registered before anything is built,
// and several tests run their step twice to show that converted data is left as it is.
CTransform<float> Pose(float v) {
  CTransform<float> t = CTransform<float>::Identity();
  t.Translate = CVector3<float>(v, 0, 0);
  return t;
}

// An identity pose stands for "this column does not move the bone", so a row made here counts as
// unused until a test writes a pose into it.
std::vector<CTransform<float>> IdentityRow(std::size_t n) {
  return std::vector<CTransform<float>>(n, CTransform<float>::Identity());
}

bool Holds(const std::vector<WString>& list, const WString& name) {
  return std::find(list.begin(), list.end(), name) != list.end();
}

// The node's custom data keeps the profile alive after the local pointer goes out of scope, so the
// returned pointer may be used only as long as the root exists.
CFacialProfile* AddProfile(CNode* root) {
  CPointer<CFacialProfile> profile(new CFacialProfile);
  root->AddCustomData(profile.Get());
  return profile.Get();
}

// Both kinds carry two offsets, one for each vertex of the test mesh. The live one moves the first
// vertex by 1 along z; the other holds zeros only, which makes its slot count as having no morph.
CPointer<CMorphData> Target(bool live) {
  CPointer<CMorphData> m(new CMorphData);
  CBuffer<CVector3<float>> offsets;
  const CVector3<float> v[2] = {CVector3<float>(0, 0, live ? 1.0f : 0.0f), CVector3<float>()};
  offsets.Assign(2, v);
  EXPECT_EQ(m->SetVertexOffsets(offsets), QV_OK);
  return m;
}

// A facial morpher on a two-vertex mesh under the node: 16 + 144 targets,
// live only where `live` says, read through a reference control.
CMorpherControl* AddFacialMorpher(CNode* node, const std::vector<std::uint32_t>& liveSlots) {
  // The vertex count must match the two offsets that Target() writes.
  CPointer<CTriMeshData> data(new CTriMeshData);
  data->AllocateXYZ(2);
  CPointer<CTriMesh> mesh(new CTriMesh);
  mesh->SetGeometryData(data.Get());
  node->AttachChild(mesh.Get());
  CPointer<CMorpherControl> morpher(new CMorpherControl);
  morpher->SetName(u"FacialMorpher5.4");
  EXPECT_EQ(mesh->AddControl(morpher.Get()), QV_OK);
  for (std::uint32_t t = 0; t < 16 + kExpressionSlotCount; ++t) {
    // The test for t >= 16 comes first because t is unsigned: for t = 3, t - 16 would wrap to a
    // huge number. With live slot 81 the one target that moves anything is number 97.
    const bool live = t >= 16 && std::find(liveSlots.begin(), liveSlots.end(), t - 16) != liveSlots.end();
    EXPECT_EQ(morpher->AddMorphTarget(Target(live).Get()), QV_OK);
  }
  // The reference control goes in as layer 0 of the layer control, and that is the path by which
  // the tests fetch its name list again after a step.
  CPointer<CMorphWeightLayerControl> layers(new CMorphWeightLayerControl);
  CPointer<CRefMorphWeightControl> reference(new CRefMorphWeightControl);
  reference->SetName(u"FacialWeightMorphChannel");
  reference->SetWeightNames(DefaultExpressionWeightNames());
  EXPECT_EQ(layers->InsertLayer(reference.Get()), QV_OK);
  EXPECT_EQ(morpher->AddControl(layers.Get()), QV_OK);
  return morpher.Get();
}

// The curve plugin is registered before BuildWeightCurves() runs, since the curves come from it.
// The key control sits in the auto-blink channel, so its name list is one more list the steps have
// to keep in line with the profile.
CFacialWeightKeyControl* AddWeightObject(CNode* boneRoot) {
  RegisterCurvePlugin();  // the weight curves
  CPointer<CFacialWeightObject> object(new CFacialWeightObject);
  object->SetName(u"FacialWeightObject");
  EXPECT_EQ(boneRoot->AddControl(object.Get()), QV_OK);
  CPointer<CFacialWeightKeyControl> keys(new CFacialWeightKeyControl);
  keys->SetWeightNames(DefaultExpressionWeightNames());
  EXPECT_EQ(keys->BuildWeightCurves(), QV_OK);
  EXPECT_EQ(object->SetWeightControl(kFacialAutoBlinkChannel, keys.Get()), QV_OK);
  return keys.Get();
}

// Names and poses are made the same length, one identity pose for each default name, so that
// dropping a slot has to shorten both.
CRtsBlendControl* AddBlend(CNode* bone) {
  CPointer<CRtsBlendControl> blend(new CRtsBlendControl);
  const std::vector<WString>& names = DefaultExpressionWeightNames();
  blend->SetBlendTargets(names, IdentityRow(names.size()));
  EXPECT_EQ(bone->AddControl(blend.Get()), QV_OK);
  return blend.Get();
}

// The older expression set's 124 column names: 60 built-in, 64 custom.
std::vector<WString> OlderColumnNames() {
  // Slots 60 to 79 have no column here, so from column 60 on the slot is the column plus 20:
  // column 60 is slot 80 and column 123 is slot 143.
  std::vector<WString> names;
  for (std::uint32_t s = 0; s < 60; ++s) names.push_back(GetExpressionSlotName(s));
  for (std::uint32_t s = 80; s < 144; ++s) names.push_back(GetExpressionSlotName(s));
  return names;
}

// Follows every kind of slot through the upgrade at once: built-in slots stay, a custom slot stays
// if a bone pose or a live morph target uses it, and the others must vanish from each list that
// names them.
TEST(FacialProfileUpgrade, OlderBoneSetsBecomeNamedColumnsAndUnusedCustomSlotsGo) {
  RegisterFacialClasses();
  CPointer<CNode> root = Node(u"Character", 0x01000200u);
  CNode* bones = Node(u"QV_BoneRoot", 0x01000200u, root.Get()).Get();
  CNode* brow = Node(u"Brow", 0x01000200u, bones).Get();
  CNode* head = Node(u"Head", 0x01000200u, bones).Get();
  CNode* leftEye = Node(u"LeftEye", 0x01000200u, bones).Get();
  CNode* rightEye = Node(u"RightEye", 0x01000200u, bones).Get();
  CFacialProfile* profile = AddProfile(root.Get());
  CPointer<CAvatarProfile> avatar(new CAvatarProfile);
  // A stale name is put in first, so the check further down proves that the list is replaced by
  // the bones of set 2 and not added to.
  avatar->SetLeftEyeBones({u"Old"});
  root->AddCustomData(avatar.Get());

  // Column 3 and custom column 0 ("Custom_1") move the brow; slot 81 is
  // renamed "Wink" and has a live morph target; every other custom slot is
  // unused.
  std::vector<CTransform<float>> browRow = IdentityRow(124);
  // Column 3 is below the gap and keeps its index. Column 60 is the first custom one and has to
  // arrive at column 80.
  browRow[3] = Pose(3);
  browRow[60] = Pose(60);
  CFacialProfile::CBoneSet& expression = profile->Expression();
  ASSERT_EQ(expression.SetBones({brow}, true), QV_OK);
  ASSERT_EQ(expression.SetTransformRowsAndNames({browRow}, OlderColumnNames()), QV_OK);
  // The six head columns land at 60 to 65, so the last of them, Pose(6), is looked up at column 65
  // below.
  ASSERT_EQ(profile->BoneSet(4).SetBones({head}, true), QV_OK);
  ASSERT_EQ(profile->BoneSet(4).SetTransformRows({{Pose(1), Pose(2), Pose(3), Pose(4), Pose(5), Pose(6)}}), QV_OK);
  // The left eye's columns start at 72. Only two are given, so 72 and 73 get poses and 74 must be
  // filled with the identity.
  ASSERT_EQ(profile->BoneSet(2).SetBones({leftEye}, true), QV_OK);
  ASSERT_EQ(profile->BoneSet(2).SetTransformRows({{Pose(7), Pose(8)}}), QV_OK);  // a short row
  // The right eye gets a bone but no rows at all, and must still turn up in the merged set and in
  // the avatar's eye list.
  ASSERT_EQ(profile->BoneSet(3).SetBones({rightEye}, true), QV_OK);
  profile->WatchBones();
  // The slider list starts at slot 16, so slot 81 is entry 65. The flag beside the name marks the
  // slot as renamed; without it the name is not used.
  profile->CustomExpressionSliders[81 - 16] = {u"Wink", true};
  CMorpherControl* morpher = AddFacialMorpher(root.Get(), {81});
  CFacialWeightKeyControl* keys = AddWeightObject(bones);
  CRtsBlendControl* blend = AddBlend(brow);

  ASSERT_EQ(UpgradeFacialProfileExpressions(root.Get()), QV_OK);
  // Of the 64 custom slots, 80 to 143, only "Custom_1" and the renamed slot 81 are in use. The
  // other 62 go, which leaves 82.
  const std::size_t kept = 144 - 62;
  // Descriptors and groups.
  EXPECT_NE(profile->FindActionDescriptor(u"Custom_1"), nullptr) << "a bone moves it";
  ASSERT_NE(profile->FindActionDescriptor(u"Wink"), nullptr) << "a live morph target keeps it";
  EXPECT_TRUE(profile->FindActionDescriptor(u"Wink")->IsCustom());
  EXPECT_EQ(profile->FindActionDescriptor(u"Custom_3"), nullptr);
  EXPECT_EQ(profile->FindActionDescriptor(u"Eyes_Blink")->GetGroup()->GetName(), u"Eye");
  EXPECT_EQ(profile->FindActionDescriptor(u"Left_Eye_Rotate_NX")->GetGroup()->GetName(), u"Eye");
  EXPECT_FALSE(profile->FindActionDescriptor(u"Mouth_Open")->IsCustom());
  EXPECT_EQ(profile->FindActionDescriptor(u"Custom_1")->GetGroup()->GetName(), u"Custom");
  // One expression set over every facial bone, 144 columns a row.
  EXPECT_EQ(expression.Bones, (std::vector<CBase*>{brow, brow, head, leftEye, rightEye}));
  for (std::size_t set = 2; set < 6; ++set) EXPECT_TRUE(profile->BoneSet(set).Bones.empty()) << set;
  ASSERT_EQ(expression.TransformTable.size(), 5u);
  EXPECT_EQ(expression.TransformTable[0][3].Translate, Pose(3).Translate);
  // The first brow row must not hold the custom pose as well, or the bone would be moved twice by
  // the same weight.
  EXPECT_EQ(expression.TransformTable[0][80].Translate, CTransform<float>::Identity().Translate);
  EXPECT_EQ(expression.TransformTable[1][80].Translate, Pose(60).Translate);
  EXPECT_EQ(expression.TransformTable[2][65].Translate, Pose(6).Translate);
  EXPECT_EQ(expression.TransformTable[3][73].Translate, Pose(8).Translate);
  EXPECT_EQ(expression.TransformTable[3][74].Translate, CTransform<float>::Identity().Translate);
  ASSERT_EQ(expression.ColumnNames.size(), kept);
  EXPECT_EQ(expression.ColumnNames[81], u"Wink");
  // The eye bones are written to the avatar by node name, taken from sets 2 and 3, which are empty
  // after the merge.
  EXPECT_EQ(avatar->LeftEyeBones, (std::vector<WString>{u"LeftEye"}));
  EXPECT_EQ(avatar->RightEyeBones, (std::vector<WString>{u"RightEye"}));
  // The dropped slots leave the morpher, its names, the weights and the
  // blend targets.
  EXPECT_EQ(morpher->GetMorphTargetCount(), 16 + kept);
  auto* reference = ObjectCast<CRefMorphWeightControl>(ObjectCast<CMorphWeightLayerControl>(morpher->GetControl())->GetLayer(0));
  ASSERT_EQ(reference->GetWeightNameList().size(), kept);
  // The profile already says "Wink" for this slot while the weight lists still say "Custom_2".
  // This step only drops entries there; ApplyCustomExpressionNames is the step that brings the
  // user's names into those lists.
  EXPECT_EQ(reference->GetWeightNameList()[81], u"Custom_2") << "the kept slots keep their places";
  // The kept custom slots 80 and 81 come right after the built-in ones, so the live target is
  // still number 97 although 62 targets behind it were removed.
  EXPECT_FALSE(morpher->GetMorphTarget(16 + 81)->IsZero());
  EXPECT_FALSE(Holds(keys->GetWeightNameList(), u"Custom_3"));
  EXPECT_TRUE(Holds(keys->GetWeightNameList(), u"Custom_2"));
  EXPECT_EQ(keys->GetWeightNameList().size(), kept);
  // "Custom_64" is slot 143, the very last one, so this also covers the end of the list.
  EXPECT_FALSE(Holds(blend->GetWeightNameList(), u"Custom_64"));
  EXPECT_EQ(blend->GetWeightNameList().size(), kept);

  // Converted: a second run changes nothing.
  EXPECT_EQ(UpgradeFacialProfileExpressions(root.Get()), QV_NOTHING);
  // A node without a facial profile is a normal case with nothing to do, whereas a null root is
  // reported as an error.
  EXPECT_EQ(UpgradeFacialProfileExpressions(Node(u"Prop", 0x01000300u).Get()), QV_NOTHING);
  EXPECT_EQ(UpgradeFacialProfileExpressions(nullptr), QV_E_BAD_DATA);
}

// No bone moves anything here, so morph targets alone decide what stays. The preset node also
// takes other names and groups than a character: "Head_Turn_Up" stands where a character has
// "Head_Rotate_NX", and "Eyes_Blink" is filed under "Blink" instead of "Eye".
TEST(FacialProfileUpgrade, PresetNodeTakesThePresetNamesAndCategories) {
  RegisterFacialClasses();
  CPointer<CNode> preset = Node(u"AvatarPresetFacialMorph", 0x0F000000u);
  CFacialProfile* profile = AddProfile(preset.Get());
  // Custom numbers count from 1 at slot 80, so slot 100 is "Custom_21" and its neighbour, slot 99,
  // is "Custom_20".
  AddFacialMorpher(preset.Get(), {100});
  ASSERT_EQ(UpgradeFacialProfileExpressions(preset.Get()), QV_OK);
  ASSERT_NE(profile->FindActionDescriptor(u"Head_Turn_Up"), nullptr);
  EXPECT_EQ(profile->FindActionDescriptor(u"Head_Rotate_NX"), nullptr);
  EXPECT_EQ(profile->FindActionDescriptor(u"Eyes_Blink")->GetGroup()->GetName(), u"Blink");
  EXPECT_EQ(profile->FindActionDescriptor(u"Left_Eyeball_Look_R")->GetGroup()->GetName(), u"EyeBall");
  EXPECT_NE(profile->FindActionDescriptor(u"Custom_21"), nullptr);
  EXPECT_EQ(profile->FindActionDescriptor(u"Custom_20"), nullptr);
  // The 80 built-in columns and the one live custom column.
  EXPECT_EQ(profile->Expression().ColumnNames.size(), 81u);
}

TEST(FacialProfileUpgrade, CustomExpressionNamesReachEveryUser) {
  RegisterFacialClasses();
  // With a bone root: descriptors, weights, reference names and blend
  // targets take the user's names; the profile takes the reference list.
  CPointer<CNode> root = Node(u"Character", 0x01000200u);
  CNode* bones = Node(u"QV_BoneRoot", 0x01000200u, root.Get()).Get();
  CFacialProfile* profile = AddProfile(root.Get());
  // Entry 64 is slot 80, "Custom_1", and entry 66 is slot 82, "Custom_3". The second has a name
  // but a clear flag, to show that the flag decides and not the text.
  profile->CustomExpressionSliders[80 - 16] = {u"Smirk", true};
  profile->CustomExpressionSliders[82 - 16] = {u"Unused", false};
  // The descriptor is made under its default name first, since the step renames descriptors that
  // exist and this test wants to see that happen.
  ASSERT_NE(profile->GetOrCreateActionDescriptor(u"Custom_1", true), nullptr);
  ASSERT_EQ(profile->MoveActionDescriptorToGroup(u"Custom_1", u"Custom"), QV_OK);
  CFacialWeightKeyControl* keys = AddWeightObject(bones);
  CMorpherControl* morpher = AddFacialMorpher(root.Get(), {});
  CRtsBlendControl* blend = AddBlend(Node(u"Brow", 0x01000200u, bones).Get());
  ASSERT_EQ(ApplyCustomExpressionNames(root.Get()), QV_OK);
  EXPECT_NE(profile->FindActionDescriptor(u"Smirk"), nullptr);
  EXPECT_EQ(keys->GetWeightNameList()[80], u"Smirk");
  EXPECT_EQ(keys->GetWeightNameList()[82], u"Custom_3") << "its renamed flag is clear";
  auto* reference = ObjectCast<CRefMorphWeightControl>(ObjectCast<CMorphWeightLayerControl>(morpher->GetControl())->GetLayer(0));
  EXPECT_EQ(reference->GetWeightNameList()[80], u"Smirk");
  EXPECT_EQ(blend->GetWeightNameList()[80], u"Smirk");
  // The whole list is compared, so the profile must agree with the reference control in every
  // slot, not just in the renamed one.
  EXPECT_EQ(profile->ExpressionControlWeightNameList, reference->GetWeightNameList());
  // Emptying the slider list is what marks the names as applied: the second call below finds no
  // sliders and answers QV_NOTHING.
  EXPECT_TRUE(profile->GetCustomExpressionSliders().empty());
  EXPECT_EQ(ApplyCustomExpressionNames(root.Get()), QV_NOTHING) << "applied";

  // Without a bone root and without names: the standard names with the
  // renamed slots in place; a short slider list renames what it has.
  CPointer<CNode> loose = Node(u"Character", 0x01000200u);
  CFacialProfile* other = AddProfile(loose.Get());
  // Sized to 65 entries, so the last one, index 64, belongs to slot 80. The step has to stop at
  // the end of this list and leave the later slots with their standard names.
  other->CustomExpressionSliders.resize(80 - 16 + 1);
  other->CustomExpressionSliders.back() = {u"Grin", true};
  // With an empty list and no reference control to copy from, the step has to start from the
  // default names.
  other->SetExpressionControlWeightNames({});
  ASSERT_EQ(ApplyCustomExpressionNames(loose.Get()), QV_OK);
  std::vector<WString> want = DefaultExpressionWeightNames();
  want[80] = u"Grin";
  EXPECT_EQ(other->ExpressionControlWeightNameList, want);
  EXPECT_EQ(ApplyCustomExpressionNames(Node(u"Character", 0x01000301u).Get()), QV_NOTHING);
}

// Looks through the layers of each layer control on the bone and returns the first one named
// "CtsVisemeChannel". The result is null if there is none, or if the layer of that name is not a
// clip control.
CRTSClipControl* VisemeChannelOf(CNode* bone) {
  for (CChainedControl* c = bone->GetControl(); c; c = c->GetNextControl())
    if (auto* face = ObjectCast<CRTSLayerControl>(c))
      for (std::size_t i = 0; i < face->GetLayerCount(); ++i)
        if (face->GetLayer(i)->NameRef() == u"CtsVisemeChannel") return ObjectCast<CRTSClipControl>(face->GetLayer(i));
  return nullptr;
}

// The fixed length of 1200 keeps the two head keys apart: the one at 0 ends at 1200, well before
// the one at 2400 starts.
CClipKey KeyAt(QVTime time, std::int32_t clip) {
  CClipKey k;
  k.Time = time;
  k.ClipID = clip;
  k.Length = 1200;
  return k;
}

TEST(FacialProfileUpgrade, BoneSetsMergeAndVisemeBonesFollowTheHeadRootsClips) {
  RegisterFacialClasses();
  CPointer<CNode> root = Node(u"Character", 0x01000200u);
  CFacialProfile* profile = AddProfile(root.Get());
  test::AddOlderFacialHeadRoot(root.Get(), *profile);
  CNode* head = ObjectCast<CNode>(profile->HeadRoot);
  CRTSClipControl* headVisemes = VisemeChannelOf(head);
  ASSERT_NE(headVisemes, nullptr);
  // The head root plays a keyframe clip, then a clip control of one clip.
  CPointer<CKeyframeControl> keyed(new CKeyframeControl);
  // The nested control is a clip that has a clip of its own, keyed at 300 inside it. It checks
  // that both levels are rebuilt for the lip, with the inner time kept relative to the wrapper.
  CPointer<CRTSClipControl> nested(new CRTSClipControl);
  nested->SetName(u"Phrase");
  CPointer<CKeyframeControl> inner(new CKeyframeControl);
  ASSERT_EQ(nested->AddClip(inner.Get(), false), QV_OK);
  ASSERT_EQ(nested->SetClipKey(KeyAt(300, 0)), QV_OK);
  ASSERT_EQ(headVisemes->AddClip(keyed.Get(), false), QV_OK);
  ASSERT_EQ(headVisemes->AddClip(nested.Get(), false), QV_OK);
  ASSERT_EQ(headVisemes->SetClipKey(KeyAt(0, 0)), QV_OK);
  ASSERT_EQ(headVisemes->SetClipKey(KeyAt(2400, 1)), QV_OK);

  CNode* lip = Node(u"Lip", 0x01000200u, root.Get()).Get();
  CNode* brow = Node(u"Brow", 0x01000200u, root.Get()).Get();
  // Facial bones carry their own face layer.
  auto faceOn = [](CNode* bone) {
    // The viseme channel starts without clips. That matters because the step fills only empty
    // channels, as the second run at the end of this test shows.
    CPointer<CRTSLayerControl> face(new CRTSLayerControl);
    face->SetName(u"FaceLayer");
    CPointer<CRTSClipControl> visemes(new CRTSClipControl);
    visemes->SetName(u"CtsVisemeChannel");
    face->InsertLayer(visemes.Get());
    bone->AddControl(face.Get());
  };
  faceOn(lip);
  faceOn(brow);
  // A single descriptor exists, so an expression row is one column wide, while a viseme row has
  // 16. Rows added for bones new to a set must take the width of that set.
  ASSERT_NE(profile->GetOrCreateActionDescriptor(u"Smile", false), nullptr);
  ASSERT_EQ(profile->MoveActionDescriptorToGroup(u"Smile", u"Mouth"), QV_OK);
  ASSERT_EQ(profile->Viseme().SetBones({head, lip}, true), QV_OK);
  ASSERT_EQ(profile->Viseme().SetTransformRows({IdentityRow(16), IdentityRow(16)}), QV_OK);
  ASSERT_EQ(profile->Expression().SetBones({brow}, true), QV_OK);
  ASSERT_EQ(profile->Expression().SetTransformRows({IdentityRow(1)}), QV_OK);
  // The brow is known only to the expression set and is switched off there. The flag has to travel
  // with it into the viseme set.
  ASSERT_EQ(profile->Expression().SetBoneEnabled(brow, false), QV_OK);
  profile->WatchBones();

  ASSERT_EQ(MergeFacialBoneSets(root.Get()), QV_OK);
  const CFacialProfile::CBoneSet& visemes = profile->Viseme();
  // Each set keeps its own bones first and in order, then gets the ones only the other set had.
  ASSERT_EQ(visemes.Bones, (std::vector<CBase*>{head, lip, brow}));
  EXPECT_FALSE(visemes.Enabled[2]) << "disabled as in the expression set";
  EXPECT_EQ(visemes.TransformTable[2].size(), 16u);
  const CFacialProfile::CBoneSet& expression = profile->Expression();
  ASSERT_EQ(expression.Bones, (std::vector<CBase*>{brow, head, lip}));
  EXPECT_EQ(expression.TransformTable[1].size(), 1u) << "one column per descriptor";

  CRTSClipControl* lipVisemes = VisemeChannelOf(lip);
  ASSERT_EQ(lipVisemes->Layers.size(), 2u);
  ASSERT_EQ(lipVisemes->Keys.size(), 2u);
  // The lip gets keyframe controls of its own, in local identity mode, so that a viseme without
  // motion for this bone leaves its pose alone.
  auto* first = ObjectCast<CKeyframeControl>(lipVisemes->SourceOf(lipVisemes->Keys[0]));
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->SlaveMode, SM_IDENTITY_LOCAL);
  EXPECT_EQ(lipVisemes->Keys[1].Time, 2400);
  EXPECT_EQ(lipVisemes->Keys[1].ClipID, 1);
  auto* wrapper = ObjectCast<CRTSClipControl>(lipVisemes->SourceOf(lipVisemes->Keys[1]));
  ASSERT_NE(wrapper, nullptr);
  EXPECT_EQ(wrapper->GetName(), u"Phrase");
  ASSERT_EQ(wrapper->Keys.size(), 1u);
  EXPECT_EQ(wrapper->Keys[0].Time, 300);
  EXPECT_NE(ObjectCast<CKeyframeControl>(wrapper->SourceOf(wrapper->Keys[0])), nullptr);
  EXPECT_TRUE(VisemeChannelOf(brow)->Layers.empty()) << "a disabled bone gets no clips";

  // Again: nothing is missing and the filled channel is left alone.
  ASSERT_EQ(MergeFacialBoneSets(root.Get()), QV_OK);
  EXPECT_EQ(lipVisemes->Layers.size(), 2u);
  EXPECT_EQ(visemes.Bones.size(), 3u);
  EXPECT_EQ(MergeFacialBoneSets(Node(u"Character", 0x01000300u).Get()), QV_NOTHING);
}

TEST(FacialProfileUpgrade, FacialClipRecordsAndVisemeChannelWidths) {
  RegisterFacialClasses();
  RegisterCurvePlugin();
  CPointer<CNode> root = Node(u"Character", 0x01000200u);
  Node(u"QV_BoneRoot", 0x01000200u, root.Get());
  EXPECT_EQ(AddFacialAnimationLayerControlData(root.Get()), QV_NOTHING) << "no weight object";
  // This step creates the weight object with one expression segment, the clip that the record is
  // then attached to. No frame rate is passed, which it accepts.
  ASSERT_EQ(ConvertFacialMorpherToWeightChannels(root.Get(), nullptr), QV_OK);
  ASSERT_EQ(AddFacialAnimationLayerControlData(root.Get()), QV_OK);
  CFacialWeightObject* object = FindFacialWeightObject(root.Get());
  auto* expression = ObjectCast<CFacialWeightClipControl>(object->GetWeightControl(kFacialExpressionChannel));
  // A key holds only the number of its clip; SourceOf() turns that into the control itself.
  CControl* segment = expression->SourceOf(expression->Keys[0]);
  auto* record = ObjectCast<CAnimationLayerControlData>(segment->GetCustomData());
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(record->GetName(), u"AnimationLayerControlData");
  EXPECT_EQ(record->GetBaseMotionInfo().Name, u"Base Motion");
  EXPECT_TRUE(record->GetBaseMotionInfo().Editable) << "facial clips keep an editable base";
  ASSERT_EQ(record->GetLayers().size(), 1u);
  EXPECT_EQ(record->GetLayers()[0].Name, u"Base Layer");
  ASSERT_EQ(AddFacialAnimationLayerControlData(root.Get()), QV_OK);
  EXPECT_EQ(record->GetNext(), nullptr) << "a clip with a record keeps it alone";
  // A key naming a clip that is no facial layer is bad data.
  CPointer<CFacialWeightKeyControl> stray(new CFacialWeightKeyControl);
  ASSERT_EQ(expression->InsertClip(stray.Get(), false), QV_OK);
  CMotionClipKey key;
  key.Time = 500;
  key.ClipID = 1;
  ASSERT_EQ(expression->SetMotionClipKey(key), QV_OK);
  EXPECT_EQ(AddFacialAnimationLayerControlData(root.Get()), QV_E_BAD_DATA);

  // Viseme channels of one channel widen to sixteen, on every category 0x01
  // character; other widths stay.
  const struct {
    std::uint32_t Kind;
    std::uint64_t Count;
    Result Answer;
    std::size_t After;
  } rows[] = {{0x01000200u, 1, QV_OK, 16}, {0x01000300u, 1, QV_OK, 16}, {0x01000200u, 0, QV_OK, 0},
              {0x01000200u, 16, QV_OK, 16}, {0x03000000u, 1, QV_NOTHING, 1}};
  for (const auto& r : rows) {
    CPointer<CNode> character = Node(u"Character", r.Kind);
    CPointer<CMorphWeightClipControl> visemes(new CMorphWeightClipControl);
    visemes->SetName(u"CtsVisemeChannel");
    ASSERT_EQ(visemes->SetChannelCount(r.Count), QV_OK);
    ASSERT_EQ(character->AddControl(visemes.Get()), QV_OK);
    EXPECT_EQ(ResizeCtsVisemeChannels(character.Get()), r.Answer) << std::hex << r.Kind;
    EXPECT_EQ(visemes->GetChannelCount(), r.After) << std::hex << r.Kind << " " << r.Count;
  }
}

}  // namespace
}  // namespace QV::Convert
