// Characterize through the exports on a rigged mannequin, with the build's
// generated data folder: the character it leaves, the template replacements,
// cancellation at every progress range and damaged data-folder files, after
// which nothing half-built is left for the export.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <unistd.h>
#include <vector>

#include "MannequinFixture.h"
#include "MemberDump.h"
#include "QVPallomerSDK.h"
#include "autorig/core/Skeleton.h"
#include "autorig/mannequin/Mannequin.h"
#include "qvtest/ObjectQueries.h"
#include "qv/audio/AudioSource.h"
#include "qv/character/AvatarProfile.h"
#include "qv/character/CharacterData.h"
#include "qv/character/FacialProfile.h"
#include "qv/control/KeyframeControl.h"
#include "qv/control/LookAtControl.h"
#include "qv/control/MotionClipControl.h"
#include "qv/control/OffsetControls.h"
#include "qv/control/ShareControl.h"
#include "qv/datacontrols/DataClipControl.h"
#include "qv/datafolder/DataFolder.h"
#include "qv/foundation/TextCodec.h"
#include "qv/ik/IkSolverControl.h"
#include "qv/ik/ReachControls.h"
#include "qv/object/RawData.h"
#include "qv/persistence/ContentPackage.h"
#include "qv/scene/Node.h"
#include "qv/scene/TriMesh.h"
#include "qv/sdk/Characterize.h"
#include "qv/sdk/LoadTime.h"
#include "qv/sdk/SdkGlobalState.h"
#include "qvtest/Needs.h"

namespace {
using qvtest::FirstControl;
using qvtest::FirstCustomData;
constexpr auto Find = qvtest::FindNode;

using namespace QV;
namespace fs = std::filesystem;
namespace core = autorig::core;

WString W(std::string_view s) { return WString(s.begin(), s.end()); }

// The IK set-up: the solver control on the dummy with its manager, the
// thirteen reach channels in the manager's chain in their order with their
// effectors, and the arm-roll settings.
void ExpectIkSetup(CNode* avatar) {
  CNode* dummy = Find(avatar, u"IKSolverDummy");
  ASSERT_NE(dummy, nullptr);
  auto* solver = FirstControl<CIKSolverControl>(dummy);
  ASSERT_NE(solver, nullptr);
  CIkMan* manager = solver->GetIkMan();
  ASSERT_NE(manager, nullptr);
  std::vector<std::pair<WString, std::int32_t>> channels;
  for (CControl* c = manager->GetControl(); c != nullptr; c = c->GetNextControl())
    if (auto* reach = ObjectCast<CReachClipControl>(c)) channels.emplace_back(reach->NameRef(), reach->Effector);
  const std::vector<std::pair<WString, std::int32_t>> expected = {
      {u"ReachChannelLeftHand", 3},   {u"ReachChannelRightHand", 4}, {u"ReachChannelLeftFoot", 1},
      {u"ReachChannelRightFoot", 2},  {u"ReachChannelHip", 0},       {u"ReachChannelNeck", 10},
      {u"ReachChannelLeftToe", 11},   {u"ReachChannelRightToe", 12}, {u"ReachChannelLeftElbow", 7},
      {u"ReachChannelRightElbow", 8}, {u"ReachChannelLeftKnee", 5},  {u"ReachChannelRightKnee", 6},
      {u"ReachChannelHead", 15}};
  EXPECT_EQ(channels, expected);
  for (std::uint32_t roll = 41; roll <= 44; ++roll) EXPECT_EQ(manager->GetProperty(roll), 0.6f) << roll;
  EXPECT_EQ(manager->GetProperty(PT_RollExtractionMode), 0.0f);
  const std::string dump = QV::KzDump::DescribeMembers(avatar);
  for (const char* text : {"ReachChannelHead", "CReachClipControl Member", "SINGLE_FRAME_TO_KEY"})
    EXPECT_NE(dump.find(text), std::string::npos) << text;
}

struct Cancel {
  static inline int calls = 0;
  static inline int cancelOn = -1;
  static bool Callback(double, long, long) { return calls++ == cancelOn; }
};

using CharacterizeTest = qvtest::MannequinTest;

TEST_F(CharacterizeTest, TheRiggedMannequinBecomesACharacter) {
  Rig(BuiltData());
  CNode* rigged = QVSdk::State().riggedCopy.Get();
  ASSERT_EQ(Characterize(nullptr), 1);
  CNode* avatar = QVSdk::State().characterizedAvatar.Get();
  ASSERT_NE(avatar, nullptr);
  EXPECT_NE(avatar, rigged);
  EXPECT_FALSE(QVSdk::State().riggedCopy) << "the rigged copy is used up";
  EXPECT_EQ(Characterize(nullptr), -1) << "a second call has nothing to characterize";

  // Layout: the bone root and the IK dummy are children of the character;
  // every plain node is of the character type.
  const WString boneRootName = u"QV_BoneRoot";
  auto* boneRoot = ObjectCast<CNode>(avatar->FindChild(&boneRootName, &CNode::Rtti(), false, false));
  ASSERT_NE(boneRoot, nullptr);
  if (CNode* stale = Find(avatar, u"HX_Base_BoneRoot")) {
    std::string path;
    for (CSpatial* s = stale; s != nullptr; s = s->GetParent()) path += WideToUtf8(s->GetName()) + " < ";
    ADD_FAILURE() << "module bone root left: " << path;
  }
  CNode* dummy = Find(avatar, u"IKSolverDummy");
  ASSERT_NE(dummy, nullptr);
  EXPECT_EQ(dummy->GetParent(), avatar);
  std::vector<CBase*> nodes;
  avatar->CollectObjects(nodes, ObjectFilter{nullptr, nullptr, &CNode::Rtti(), false, false});
  for (CBase* n : nodes) EXPECT_EQ(static_cast<CNode*>(n)->CustomID, 0x01000200u) << WideToUtf8(n->GetName());
  // Every mesh lies under the bone root and kept its skin.
  std::vector<CBase*> meshes;
  avatar->CollectObjects(meshes, ObjectFilter{nullptr, nullptr, &CTriMesh::Rtti(), true, false});
  ASSERT_FALSE(meshes.empty());
  for (CBase* m : meshes) EXPECT_TRUE(static_cast<CTriMesh*>(m)->IsNodeOrAncestor(boneRoot));

  // Records: the avatar profile's HikMap over the 53 standard bones, the
  // character data rooted at the hips, the facial profile from the preset,
  // the raw input record.
  auto* profile = FirstCustomData<CAvatarProfile>(avatar);
  ASSERT_NE(profile, nullptr);
  EXPECT_EQ(profile->HikMap, QVSdk::CharacterizeBoneHikMap());
  auto* data = FirstCustomData<CCharacterData>(avatar);
  ASSERT_NE(data, nullptr);
  EXPECT_EQ(data->CharRootName, u"HX_Base_Hip");
  EXPECT_TRUE(data->ImmediateChildBoneT.count(u"HX_Base_Hip"));
  auto* facial = FirstCustomData<CFacialProfile>(avatar);
  ASSERT_NE(facial, nullptr);
  CNode* head = Find(boneRoot, u"HX_Base_Head");
  ASSERT_NE(head, nullptr);
  EXPECT_EQ(facial->HeadRoot, head);
  EXPECT_EQ(facial->ExpressionControlWeightNameList.size(), 80u);
  ASSERT_FALSE(facial->Expression().Bones.empty());
  EXPECT_EQ(facial->Expression().Bones[0], head);
  EXPECT_EQ(facial->Viseme().TransformTable.at(0).size(), 16u);
  // The raw-input marker asks the load for the motion channel pass, which
  // takes it off again.
  bool raw = false;
  for (CCustomData* c = avatar->GetCustomData(); c != nullptr; c = c->GetNext())
    raw |= ObjectCast<CRawData>(c) != nullptr && c->GetName() == u"RawInputObject";
  EXPECT_FALSE(raw);

  // Channels: a motion channel on every body bone, none on the face bones
  // (they follow the face); a look-at control on the head.
  EXPECT_NE(FirstControl<CMotionClipControl>(Find(boneRoot, u"HX_Base_L_Forearm")), nullptr);
  EXPECT_EQ(FirstControl<CMotionClipControl>(Find(boneRoot, u"HX_Base_JawRoot")), nullptr);
  EXPECT_NE(FirstControl<CLookAtControl>(head), nullptr);

  // Rotation-offset controls on the moving bones, for the offset road.
  EXPECT_NE(FirstControl<CRTSOffsetControl>(Find(boneRoot, u"HX_Base_L_Upperarm")), nullptr);

  // The template's share controls drive the character's own bones.
  for (const QVData::SharedBone& s : QVData::TemplateSharedBones()) {
    CNode* bone = Find(boneRoot, W(s.bone));
    ASSERT_NE(bone, nullptr) << s.bone;
    auto* share = FirstControl<CShareControl>(bone);
    ASSERT_NE(share, nullptr) << s.bone;
    ASSERT_EQ(share->GetReferences().size(), 1u);
    EXPECT_EQ(share->GetReferences()[0].Reference, Find(boneRoot, W(s.source))) << s.bone;
  }
  // Only look-at entries whose bone carries a look-at control are kept.
  for (const auto& [name, setting] : profile->LookAtMap)
    EXPECT_NE(FirstControl<CLookAtControl>(Find(boneRoot, name)), nullptr) << WideToUtf8(name);
  EXPECT_TRUE(profile->LookAtMap.count(u"HX_Base_Head"));

  // Two audio sources, each with its "UserChannel" track and keys: the
  // general one under the bone root, the lip-sync one under the head.
  const WString audioNames[] = {u"AudioSource", u"AudioCts"};
  CNode* holders[] = {boneRoot, head};
  for (int i = 0; i < 2; ++i) {
    auto* source = ObjectCast<CAudioSource>(
        holders[i]->FindChild(&audioNames[i], &CAudioSource::Rtti(), false, false));
    ASSERT_NE(source, nullptr) << WideToUtf8(audioNames[i]);
    ASSERT_EQ(source->GetTrackCount(), 1u);
    EXPECT_EQ(source->GetTrack(0)->NameRef(), u"UserChannel");
    EXPECT_EQ(source->GetTrack(0)->ParentAudioSource, source);
    EXPECT_NE(FirstControl<CKeyframeControl>(source), nullptr);
    EXPECT_EQ(source->MaxProcess, 1);
    EXPECT_EQ(source->VolumeChannel, 0);
  }
  // Every world object of the character has a boolean channel, and so has
  // the lip-sync source.
  for (CSpatial* object : {static_cast<CSpatial*>(avatar), static_cast<CSpatial*>(boneRoot),
                           static_cast<CSpatial*>(meshes.front()),
                           static_cast<CSpatial*>(head->FindChild(&audioNames[1], &CAudioSource::Rtti(), false, false))}) {
    auto* channel = FirstControl<CDataClipControl>(object);
    ASSERT_NE(channel, nullptr) << WideToUtf8(object->GetName());
    EXPECT_EQ(channel->NameRef(), u"BooleanChannel");
    EXPECT_EQ(channel->ControlTarget, 1);
  }

  // The member dump shows the same layout.
  const std::string dump = QV::KzDump::DescribeMembers(avatar);
  for (const char* text : {"QV_BoneRoot", "IKSolverDummy", "EffectorChannel", "MotionChannel", "AudioSource", "AudioCts",
                           "BooleanChannel", "CMaterialLightClipControl", "FacialMorpher5.4", "FaceLayer",
                           "FacialWeightObject", "ReachChannelHead", "RootChannelLayer"})
    EXPECT_NE(dump.find(text), std::string::npos) << text;
  ExpectIkSetup(avatar);
}

// Cancelling at each call of the callback: the answer is 2 and the state is
// as before (rigged copy kept, no avatar); past the last call it is 1.
TEST_F(CharacterizeTest, CancellingAtEveryRangeLeavesNothingHalfBuilt) {
  Rig(BuiltData());
  int k = 0;
  for (;; ++k) {
    Cancel::calls = 0;
    Cancel::cancelOn = k;
    const int answer = Characterize(&Cancel::Callback);
    if (answer == 1) break;
    ASSERT_EQ(answer, 2) << "cancel at call " << k;
    EXPECT_FALSE(QVSdk::State().characterizedAvatar) << "cancel at call " << k;
    ASSERT_TRUE(QVSdk::State().riggedCopy) << "cancel at call " << k;
    EXPECT_EQ(ExportKZAvatar((folder / "out.kzAvatar").string().c_str()), -1);
  }
  // Three ranges begin and close: every one of those calls could cancel.
  EXPECT_GE(k, 3);
  EXPECT_EQ(Cancel::calls, k + 1) << "the call after the last range is the closing (0, 0, 1)";
  EXPECT_TRUE(QVSdk::State().characterizedAvatar);
}

// Damaged or missing data-folder files fail the call with nothing stored.
TEST_F(CharacterizeTest, ADamagedDataFolderFailsWithTheStateKept) {
  const fs::path data = folder / "data";
  fs::copy(BuiltData(), data, fs::copy_options::recursive);
  Rig(data);
  struct Case {
    const char* what;
    std::string file;
    std::string content;  // empty: the file is removed
  };
  const Case cases[] = {
      {"truncated template", QVData::kTemplateFile, "KZ"},
      {"missing template", QVData::kTemplateFile, ""},
      {"garbage facial preset", QVData::kFacialPresetFile, std::string(600, '\x5A')},
  };
  for (const Case& c : cases) {
    fs::copy(BuiltData(), data, fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    if (c.content.empty()) {
      fs::remove(data / c.file);
    } else {
      std::ofstream(data / c.file, std::ios::binary | std::ios::trunc) << c.content;
    }
    const int answer = Characterize(nullptr);
    EXPECT_LT(answer, 0) << c.what;
    EXPECT_FALSE(QVSdk::State().characterizedAvatar) << c.what;
    EXPECT_TRUE(QVSdk::State().riggedCopy) << c.what;
  }
  // A template with a share control whose source bone the character lacks:
  // the replacement answers 0x80000005 (exported -1) and nothing is stored.
  fs::copy(BuiltData(), data, fs::copy_options::recursive | fs::copy_options::overwrite_existing);
  CPointer<CNode> templ;
  ASSERT_EQ(QVData::BuildTemplateCharacter(templ), QV_OK);
  Find(templ.Get(), u"HX_Base_L_Hand")->SetName(u"HX_Base_L_Paw");
  ASSERT_EQ(SaveContentFile(Utf8ToWide((data / QVData::kTemplateFile).string()), templ.Get(), true, nullptr, nullptr,
                            nullptr, nullptr, nullptr),
            QV_OK);
  EXPECT_EQ(Characterize(nullptr), -1);
  EXPECT_FALSE(QVSdk::State().characterizedAvatar);
  EXPECT_TRUE(QVSdk::State().riggedCopy);
  // With the folder mended the same rigged copy characterizes.
  fs::copy(BuiltData(), data, fs::copy_options::recursive | fs::copy_options::overwrite_existing);
  EXPECT_EQ(Characterize(nullptr), 1);
}

// Shared characters rigged and characterized through the exports: the CC0
// body and every realworld character.
class CharacterizeShared : public CharacterizeTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(CharacterizeShared, RigsAndCharacterizes) {
  const std::string model = std::string("models/") + GetParam();
  QV_NEED(qvtest::MissingShared(model));
  ASSERT_EQ(SetDataFolder(BuiltData().string().c_str()), 1);
  ASSERT_EQ(ImportModel(qvtest::SharedPath(model).c_str(), nullptr), 1);
  ASSERT_EQ(SetCheckedModelToAutoRigModule(nullptr), 1);
  ASSERT_EQ(EvaluateBodyJoint(nullptr), 1);
  ASSERT_EQ(EvaluateFingerJoint(nullptr), 1);
  ASSERT_EQ(AutoRigAll(nullptr), 1);
  ASSERT_EQ(Characterize(nullptr), 1);
  CNode* avatar = QVSdk::State().characterizedAvatar.Get();
  ASSERT_NE(avatar, nullptr);
  const WString boneRootName = u"QV_BoneRoot";
  auto* boneRoot = ObjectCast<CNode>(avatar->FindChild(&boneRootName, &CNode::Rtti(), false, false));
  ASSERT_NE(boneRoot, nullptr);
  EXPECT_EQ(Find(avatar, u"IKSolverDummy")->GetParent(), avatar);
  std::vector<CBase*> nodes;
  avatar->CollectObjects(nodes, ObjectFilter{nullptr, nullptr, &CNode::Rtti(), false, false});
  for (CBase* n : nodes) EXPECT_EQ(static_cast<CNode*>(n)->CustomID, 0x01000200u) << WideToUtf8(n->GetName());
  std::vector<CBase*> meshes;
  avatar->CollectObjects(meshes, ObjectFilter{nullptr, nullptr, &CTriMesh::Rtti(), true, false});
  ASSERT_FALSE(meshes.empty());
  for (CBase* m : meshes) EXPECT_TRUE(static_cast<CTriMesh*>(m)->IsNodeOrAncestor(boneRoot));
  for (const QVData::SharedBone& s : QVData::TemplateSharedBones())
    EXPECT_NE(FirstControl<CShareControl>(Find(boneRoot, W(s.bone))), nullptr) << s.bone;
  ExpectIkSetup(avatar);
}

INSTANTIATE_TEST_SUITE_P(Models, CharacterizeShared,
                         ::testing::Values("humanoid-cc0/body.obj", "realworld/gdq-mannequin/model.obj",
                                           "realworld/godot-robot/model.obj", "realworld/kk-barbarian/model.obj",
                                           "realworld/q-astronaut/model.obj", "realworld/q-dress/model.obj",
                                           "realworld/q-knight/model.obj", "realworld/q-suit/model.obj",
                                           "realworld/q-survivor/model.obj", "realworld/q-witch/model.obj",
                                           "realworld/q-zombie/model.obj"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                           std::string name = info.param;
                           name = name.substr(0, name.rfind('/'));
                           name = name.substr(name.rfind('/') + 1);
                           for (char& c : name)
                             if (c == '-') c = '_';
                           return name;
                         });

}  // namespace
