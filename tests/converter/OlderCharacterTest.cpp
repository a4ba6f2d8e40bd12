// Older characters built in memory: the body motion on a mirror skeleton
// under "QV_MotionRoot" at 30 frames per second, the bones following it
// through share controls and the IK manager kept in the retarget data of
// the bone root. The conversion must leave every bone's world matrix at
// every frame as it was, build the IK solver node and the current layer
// trees, and bake the same keys on the workers as one thread does.
#include <gtest/gtest.h>

#include <tbb/task_arena.h>

#include <cmath>
#include <cstring>
#include <map>
#include <vector>

#include "ConverterFixtures.h"
#include "qv/character/AvatarProfile.h"
#include "qv/character/BoneSkinControl.h"
#include "qv/character/CharacterData.h"
#include "qv/character/ClipLinkData.h"
#include "qv/character/EditorStateRecords.h"
#include "qv/character/EffectorPivotData.h"
#include "qv/character/FacialProfile.h"
#include "qv/control/KeyframeControl.h"
#include "qv/control/LookAtControl.h"
#include "qv/control/OffsetControls.h"
#include "qv/control/RTSClipControl.h"
#include "qv/control/RTSLayerControl.h"
#include "qv/control/ShareControl.h"
#include "qv/converter/ConversionChain.h"
#include "qv/converter/ConverterSteps.h"
#include "qv/converter/NodeFinders.h"
#include "qv/curve/CurvePlugin.h"
#include "qv/effects/PathControl.h"
#include "qv/ik/EffectorClipControl.h"
#include "qv/ik/EffectorControls.h"
#include "qv/ik/EffectorLayerControl.h"
#include "qv/ik/IkSolverAccess.h"
#include "qv/ik/IkSolverControl.h"
#include "qv/ik/RetargetControls.h"
#include "qv/motion/MotionClips.h"
#include "qv/motion/ChannelTree.h"
#include "qv/object/Helpers.h"
#include "qv/object/RawData.h"
#include "qv/plugin/PluginRTSControl.h"
#include "qv/scene/TriMesh.h"
#include "qv/scene/TriMeshData.h"
#include "qv/scene/WorldUpdate.h"

namespace QV::Convert {
namespace {

using test::Node;

constexpr std::uint32_t kKind = 0x01000200u;
constexpr float kFps = 30.0f;
constexpr QVTime kEnd = 6000;  // one second: frames 0 to 30

struct Older {
  CPointer<CNode> Root;
  CNode* Bones = nullptr;
  CPointer<CNode> MotionRoot;  // held: the conversion detaches it
  std::vector<CNode*> Skeleton;  // the bone root first
  std::map<std::u16string, CNode*> ByName;
};

struct BoneSpec {
  const char16_t* Name;
  const char16_t* Parent;
  CVector3<float> Offset;
};

constexpr BoneSpec kSkeleton[] = {
    {u"QV_Hips", u"QV_BoneRoot", {0, 0, 95}},      {u"QV_Spine", u"QV_Hips", {0, 0, 12}},
    {u"QV_Head", u"QV_Spine", {0, 0, 40}},         {u"QV_L_Hand", u"QV_Spine", {20, 0, 20}},
    {u"QV_L_Finger", u"QV_L_Hand", {6, 0, 0}},     {u"QV_R_Hand", u"QV_Spine", {-20, 0, 20}},
    {u"QV_L_Thigh", u"QV_Hips", {9, 0, -5}},
};

// A frame's pose of one bone: turns about a bone-specific axis, the hips and
// the bone root also move.
CTransform<float> PoseAt(std::size_t bone, std::int32_t frame, const CVector3<float>& offset, bool moves) {
  CTransform<float> t = CTransform<float>::Identity();
  const float phase = static_cast<float>(frame) / 30.0f;
  const CVector3<float> axis(bone % 3 == 0 ? 1.0f : 0.3f, bone % 3 == 1 ? 1.0f : 0.2f, bone % 3 == 2 ? 1.0f : 0.1f);
  const float length = std::sqrt(axis.x * axis.x + axis.y * axis.y + axis.z * axis.z);
  t.Rotate = CQuaternion<float>::MakeFromAxisAngle(CVector3<float>(axis.x / length, axis.y / length, axis.z / length),
                                                   0.2f + 0.9f * std::sin(phase * 3.0f + static_cast<float>(bone)));
  t.Translate = offset;
  if (moves) t.Translate = offset + CVector3<float>(10.0f * phase, 2.0f * std::sin(phase * 6.0f), 1.5f * phase);
  return t;
}

// A node of the mirror skeleton: its "MotionChannel" plays one keyframe
// clip with a key at every frame.
void AddMotionClip(CNode* node, std::size_t index, const CVector3<float>& offset, bool moves) {
  CPointer<CRTSClipControl> clips(new CRTSClipControl);
  clips->SetName(u"MotionChannel");
  CPointer<CKeyframeControl> keys(new CKeyframeControl);
  for (std::int32_t f = 0; f <= 30; ++f)
    ASSERT_EQ(keys->SetKeyAt(f * 200, PoseAt(index, f, offset, moves), TT_LINEAR, 50.0f), QV_OK);
  ASSERT_EQ(clips->AddClip(keys.Get(), false), QV_OK);
  CClipKey key;
  key.Time = 0;
  key.Length = kEnd;
  key.ClipID = 0;
  ASSERT_EQ(clips->SetClipKey(key), QV_OK);
  ASSERT_EQ(node->AddControl(clips.Get()), QV_OK);
}

void ShareFrom(CNode* bone, CSpatial* source) {
  CPointer<CShareControl> share(new CShareControl);
  share->ResizeReferences(1);
  CShareReference ref;
  ref.RYActive = ref.RXZActive = ref.TXActive = ref.TYActive = ref.TZActive = true;
  ref.Reference = source;
  ASSERT_EQ(share->SetReferenceAt(0, ref), QV_OK);
  ASSERT_EQ(bone->AddControl(share.Get()), QV_OK);
}

Older MakeOlderCharacter() {
  EXPECT_EQ(RegisterCurvePlugin(), QV_OK);
  Older c;
  c.Root = Node(u"Character", kKind);
  c.Bones = Node(u"QV_BoneRoot", kKind, c.Root.Get()).Get();
  c.Skeleton.push_back(c.Bones);
  c.ByName[u"QV_BoneRoot"] = c.Bones;
  c.MotionRoot = Node(u"QV_MotionRoot", kKind, c.Root.Get());
  EXPECT_EQ(EnsureRootChannelLayer(c.MotionRoot.Get()), QV_OK);
  CPointer<CRTSClipControl> link(new CRTSClipControl);
  link->SetName(u"LinkChannel");
  link->SlaveMode = SM_CURRENT_WORLD;
  c.MotionRoot->AddControl(link.Get());
  // The older layout keeps the path control on the motion root too.
  CPointer<CPathControl> path(new CPathControl);
  path->ShareRatio = CVector3<float>(2, 2, 2);
  c.MotionRoot->AddControl(path.Get());
  std::map<std::u16string, CNode*> mirror{{u"QV_BoneRoot", c.MotionRoot.Get()}};
  CPointer<CNode> mirrorTop = Node(u"M_BoneRoot", kKind, c.MotionRoot.Get());
  mirror[u"QV_BoneRoot"] = mirrorTop.Get();
  AddMotionClip(mirrorTop.Get(), 99, CVector3<float>(0, 0, 0), true);
  ShareFrom(c.Bones, mirrorTop.Get());
  std::size_t index = 0;
  for (const BoneSpec& spec : kSkeleton) {
    CNode* bone = Node(spec.Name, kKind, c.ByName.at(spec.Parent)).Get();
    bone->Local.Translate = bone->Basis.Translate = spec.Offset;
    c.ByName[spec.Name] = bone;
    c.Skeleton.push_back(bone);
    CNode* m = Node(std::u16string(u"M_") + spec.Name, kKind, mirror.at(spec.Parent)).Get();
    mirror[spec.Name] = m;
    AddMotionClip(m, index++, spec.Offset, std::u16string(spec.Name) == u"QV_Hips");
    ShareFrom(bone, m);
  }
  CPointer<CLookAtControl> look(new CLookAtControl);
  look->Active = false;
  c.ByName[u"QV_Head"]->AddControl(look.Get());
  // The IK manager of older characters sits in the retarget data.
  CPointer<CRetargetControl> retarget(new CRetargetControl);
  CPointer<CRetargetData> data(new CRetargetData);
  EXPECT_EQ(data->CreateIkMans(), QV_OK);
  // Every bone of the skeleton is rigged: plain bones lose their clips in
  // the conversion.
  const std::vector<CNode*> mapped = {c.ByName[u"QV_Hips"],   c.ByName[u"QV_L_Thigh"], c.ByName[u"QV_Spine"],
                                      c.ByName[u"QV_L_Hand"], c.ByName[u"QV_R_Hand"],  c.ByName[u"QV_Head"],
                                      c.ByName[u"QV_L_Finger"]};
  EXPECT_EQ(c.Root->UpdateWorld(0, 0, 0.0f, true, WU_NO_DATA_PASS), QV_OK);
  std::vector<CMatrix4<float>> poses;
  for (CNode* bone : mapped) poses.push_back(bone->WorldMatrix);
  EXPECT_EQ(data->SetTargetBoneInfo(mapped, poses, {1, 2, 8, 11, 14, 15, 54}, {retarget.Get()}), QV_OK);
  data->EnableFloorFoot = true;
  retarget->SetRetargetData(data.Get());
  retarget->Active = false;  // the older rig is not solved while it converts
  c.Bones->AddControl(retarget.Get());
  CPointer<CAvatarProfile> profile(new CAvatarProfile);
  profile->SetHikMap({{u"QV_Hips", 1}, {u"QV_L_Thigh", 2}, {u"QV_Spine", 8}, {u"QV_L_Hand", 11}, {u"QV_R_Hand", 14},
                      {u"QV_Head", 15}, {u"QV_L_Finger", 54}});
  c.Root->AddCustomData(profile.Get());
  CPointer<CCharacterData> character(new CCharacterData);
  c.Root->AddCustomData(character.Get());
  CPointer<CFacialProfile> facial(new CFacialProfile);
  c.Root->AddCustomData(facial.Get());
  test::AddOlderFacialHeadRoot(c.Root.Get(), *facial);
  return c;
}

using Pose = std::vector<std::vector<CMatrix4<float>>>;  // [frame][bone]

Pose SampleWorld(Older& c) {
  Pose pose;
  for (std::int32_t f = 0; f <= 30; ++f) {
    const QVTime t = static_cast<QVTime>(std::lround(f * 6000.0 / kFps));
    EXPECT_EQ(c.Root->UpdateWorld(t, 0, 0.0f, true, WU_NO_DATA_PASS), QV_OK);
    if (f == 0) {
      EXPECT_EQ(c.Root->UpdateWorld(t, 0, 0.0f, true, WU_NO_DATA_PASS), QV_OK);
    }
    std::vector<CMatrix4<float>> row;
    for (CNode* bone : c.Skeleton) row.push_back(bone->WorldMatrix);
    pose.push_back(row);
  }
  return pose;
}

void ExpectSamePose(const Pose& before, const Pose& after, const std::vector<CNode*>& bones) {
  ASSERT_EQ(before.size(), after.size());
  for (std::size_t f = 0; f < before.size(); ++f)
    for (std::size_t b = 0; b < bones.size(); ++b)
      for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
          ASSERT_NEAR(before[f][b].m[i][j], after[f][b].m[i][j], 1e-4f)
              << "frame " << f << ", bone " << std::string(bones[b]->NameRef().begin(), bones[b]->NameRef().end())
              << ", entry " << i << j;
}

ConversionContext Context() {
  ConversionContext context;
  context.FrameRate = kFps;
  return context;
}

TEST(OlderCharacter, ConversionKeepsEveryBonesWorldMatrixAtEveryFrame) {
  Older c = MakeOlderCharacter();
  const Pose before = SampleWorld(c);
  ConversionContext context = Context();
  ASSERT_EQ(RunStagesForVersion(c.Root.Get(), kCharacterizeVersion, context), QV_OK) << FormatTrace(context.Trace);
  EXPECT_EQ(c.MotionRoot->GetParent(), nullptr) << "the motion root is gone";
  // The channels' own pose: the solver's solve over the default effectors
  // is the IK's, not the conversion's.
  CSuspendIkSolverScope held(c.Root.Get());
  ASSERT_TRUE(held.IsHolding());
  const Pose after = SampleWorld(c);
  ExpectSamePose(before, after, c.Skeleton);
}

TEST(OlderCharacter, MotionChannelPassBuildsTheCurrentLayout) {
  Older c = MakeOlderCharacter();
  ConversionContext context = Context();
  ASSERT_EQ(SampleLegacyCharacterMotion(c.Root.Get(), context.LoadMaps, context.Snapshot, kFps), QV_OK);
  CPointer<CClipLinkData> links(new CClipLinkData);
  links->AddLink(c.Bones, LCT_ANIMATION);
  links->AddLink(c.ByName[u"QV_Hips"], LCT_LINK);
  ASSERT_EQ(c.Bones->AddCustomData(links.Get()), QV_OK);
  ASSERT_EQ(ConvertMotionChannels(c.Root.Get(), kFps, context.LoadMaps), QV_OK);

  // The character gets one empty effector pivot record; its animation clip
  // links are gone, the others stay.
  std::vector<CEffectorPivotData*> pivots;
  for (CCustomData* d = c.Root->GetCustomData(); d; d = d->GetNext())
    if (auto* p = ObjectCast<CEffectorPivotData>(d)) pivots.push_back(p);
  ASSERT_EQ(pivots.size(), 1u);
  EXPECT_TRUE(pivots[0]->PivotMatrices.empty());
  ASSERT_EQ(links->GetLinkCount(), 1u);
  EXPECT_EQ(links->GetLinkType(0), LCT_LINK);

  // The solver node takes the retarget data's manager and floor switches.
  CIKSolverControl* solver = FindIKSolverControl(c.Root.Get());
  ASSERT_NE(solver, nullptr) << "the older character has its IK solver node";
  ASSERT_NE(solver->GetIkMan(), nullptr);
  EXPECT_EQ(solver->GetIkMan()->GetBoneByHikId(15), c.ByName[u"QV_Head"]);
  EXPECT_EQ(solver->GetBoneNodes().size(), 7u) << "every mapped bone";
  EXPECT_TRUE(FindCharacterBoneRoot(c.Root.Get()) == c.Bones);
  EXPECT_TRUE(CollectDistinct<CRetargetControl>(*c.Root).empty()) << "retarget controls are removed";

  // 44 effector slots, each a "Default" layer of three layers weighted 1.
  CEffectorControl* effectors = nullptr;
  ASSERT_EQ(GetSolverEffectorChannel(solver->GetIkMan(), effectors), QV_OK);
  auto* head = ObjectCast<CEffectorClipControl>(effectors->GetEffectorControl(15));
  ASSERT_NE(head, nullptr);
  EXPECT_EQ(head->Effector, 15);
  ASSERT_EQ(head->Clip.Layers.size(), 1u);
  auto* layer = ObjectCast<CEffectorLayerControl>(head->Clip.Layers[0].Get());
  ASSERT_NE(layer, nullptr);
  EXPECT_EQ(layer->NameRef(), u"Default");
  EXPECT_EQ(layer->GetLayerCount(), 3u);
  EXPECT_EQ(layer->ChannelWeights, (std::vector<float>{1.0f, 1.0f, 1.0f}));

  // Bone root: the root channel layer with the link channel moved over.
  auto* rootLayer = ObjectCast<CRTSLayerControl>(FindChannel(c.Bones, nullptr, rtti::CRTSLayerControl));
  ASSERT_NE(rootLayer, nullptr);
  EXPECT_EQ(rootLayer->NameRef(), u"RootChannelLayer");
  EXPECT_EQ(rootLayer->ComposeMode, 1u);
  const WString linkName = u"LinkChannel";
  EXPECT_NE(FindChannel(c.Bones, &linkName, rtti::CRTSClipControl), nullptr);
  // The path control moved over as well, shared no more, with its offset
  // channel; it sits on the path control's own chain, not the bone's.
  auto* path = ObjectCast<CPathControl>(FindChannel(c.Bones, nullptr, rtti::CPathControl));
  ASSERT_NE(path, nullptr);
  EXPECT_EQ(path->ShareRatio, CVector3<float>(1, 1, 1));
  auto* offset = ObjectCast<CPluginRTSControl>(path->GetControl());
  ASSERT_NE(offset, nullptr);
  EXPECT_EQ(offset->NameRef(), u"PathChannelOffset");
  EXPECT_EQ(offset->RtsFlag, RT_ONLY);
  EXPECT_EQ(FindChannel(c.MotionRoot.Get(), nullptr, rtti::CPathControl), nullptr);

  // 31 keys per bone at 0, 200, ..., 6000; rotation only below the hips
  // unless the bone is a root, the hips or an extended bone; the finger
  // gets a gesture channel weighted 0.
  for (CNode* bone : c.Skeleton) {
    CRTSControl* channel = nullptr;
    ASSERT_EQ(FindMotionLayerControl(bone, channel), QV_OK);
    auto* clips = ObjectCast<CRTSClipControl>(channel);
    ASSERT_NE(clips, nullptr);
    ASSERT_EQ(clips->Keys.size(), 1u);
    EXPECT_EQ(clips->Keys[0].Time, 0);
    EXPECT_EQ(clips->Keys[0].Length, kEnd);
    auto* tree = ObjectCast<CRTSLayerControl>(clips->Layers.back().Get());
    ASSERT_NE(tree, nullptr);
    EXPECT_EQ(tree->NameRef(), u"Default");
    std::size_t align = 0;
    for (CCustomData* d = tree->GetCustomData(); d; d = d->GetNext())
      if (auto* a = ObjectCast<CMotionAlignData>(d)) align += a->BoneName == u"QV_Hips" ? 1 : 100;
    EXPECT_EQ(align, bone == c.Bones ? 1u : 0u) << "only the skeleton top aligns by the hips";
    const bool finger = bone->NameRef() == u"QV_L_Finger";
    EXPECT_EQ(tree->GetLayerCount(), finger ? 3u : 2u);
    auto* sub = ObjectCast<CPluginRTSControl>(tree->GetLayer(1));
    ASSERT_NE(sub, nullptr);
    EXPECT_EQ(sub->NameRef(), u"SubMotionChannel");
    const bool both = bone == c.Bones || bone->NameRef() == u"QV_Hips";
    EXPECT_EQ(sub->RtsFlag, both ? RT_ONLY : R_ONLY) << std::string(bone->NameRef().begin(), bone->NameRef().end());
    ASSERT_EQ(sub->GetKeyCount(), 31u);
    QVTime last = 0;
    ASSERT_EQ(sub->GetKeyTime(30, last), QV_OK);
    EXPECT_EQ(last, kEnd);
    EXPECT_EQ(FindControlOfKind(bone, rtti::CShareControl), nullptr) << "the share from the mirror is gone";
  }
  // The offset control follows the clip control at the end of the chain.
  CChainedControl* lastControl = nullptr;
  for (CChainedControl* k = c.ByName[u"QV_Spine"]->GetControl(); k; k = k->GetNextControl()) lastControl = k;
  ASSERT_NE(lastControl, nullptr);
  EXPECT_TRUE(lastControl->IsKindOf(rtti::CRTSReferenceControl) || lastControl->IsKindOf(rtti::CRTSOffsetControl));

  EXPECT_EQ(ConvertMotionChannels(c.Root.Get(), kFps, context.LoadMaps), QV_NOTHING) << "a second run";
}

TEST(OlderCharacter, MotionChannelPassRefusals) {
  Older bare = MakeOlderCharacter();
  KernelLoadMaps empty;
  EXPECT_EQ(ConvertMotionChannels(bare.Root.Get(), kFps, empty), QV_E_FAIL) << "no time range for the root";

  CPointer<CNode> plain = Node(u"Nothing", kKind);
  EXPECT_EQ(ConvertMotionChannels(plain.Get(), kFps, empty), QV_NOTHING);

  // A prop with the raw-input marker and no character data loses the marker
  // and answers 0x80000005.
  CPointer<CNode> prop = Node(u"Prop", 0x03000000u);
  CPointer<CRawData> raw(new CRawData);
  raw->SetName(u"RawInputObject");
  prop->AddCustomData(raw.Get());
  EXPECT_EQ(ConvertMotionChannels(prop.Get(), kFps, empty), QV_E_BAD_DATA);
  EXPECT_EQ(prop->GetCustomData(), nullptr);

  // Without solver node and without retarget data there is no IK manager.
  Older lost = MakeOlderCharacter();
  for (CRetargetControl* control : CollectDistinct<CRetargetControl>(*lost.Root)) lost.Bones->RemoveControl(control);
  EXPECT_EQ(CreateIKSolverDummy(lost.Root.Get()), QV_E_BAD_DATA);
  EXPECT_EQ(FindIKSolverControl(lost.Root.Get()), nullptr) << "a failed creation attaches no node";
}

// The bake of every bone on the workers against one bone after the other
// on this thread: the same keys.
TEST(OlderCharacter, ParallelBakeEqualsSequentialBake) {
  Older parallel = MakeOlderCharacter();
  KernelLoadMaps cache;
  MeshWorldSnapshot snapshot;
  ASSERT_EQ(SampleLegacyCharacterMotion(parallel.Root.Get(), cache, snapshot, kFps), QV_OK);
  ASSERT_EQ(ConvertMotionChannels(parallel.Root.Get(), kFps, cache), QV_OK);

  Older serial = MakeOlderCharacter();
  KernelLoadMaps serialCache;
  ASSERT_EQ(SampleLegacyCharacterMotion(serial.Root.Get(), serialCache, snapshot, kFps), QV_OK);
  {
    tbb::task_arena one(1);
    one.execute([&] { ASSERT_EQ(ConvertMotionChannels(serial.Root.Get(), kFps, serialCache), QV_OK); });
  }
  for (std::size_t b = 0; b < parallel.Skeleton.size(); ++b) {
    CRTSControl* a = nullptr;
    CRTSControl* s = nullptr;
    ASSERT_EQ(FindMotionLayerControl(parallel.Skeleton[b], a), QV_OK);
    ASSERT_EQ(FindMotionLayerControl(serial.Skeleton[b], s), QV_OK);
    auto* ka = ObjectCast<CPluginRTSControl>(
        ObjectCast<CRTSLayerControl>(ObjectCast<CRTSClipControl>(a)->Layers.back().Get())->GetLayer(1));
    auto* ks = ObjectCast<CPluginRTSControl>(
        ObjectCast<CRTSLayerControl>(ObjectCast<CRTSClipControl>(s)->Layers.back().Get())->GetLayer(1));
    ASSERT_EQ(ka->GetKeyCount(), ks->GetKeyCount());
    for (std::uint64_t k = 0; k < ka->GetKeyCount(); ++k) {
      CTransform<float> va, vs;
      ASSERT_EQ(ka->GetKeyTransform(k, va), QV_OK);
      ASSERT_EQ(ks->GetKeyTransform(k, vs), QV_OK);
      EXPECT_EQ(std::memcmp(&va, &vs, sizeof va), 0) << b << " " << k;
    }
  }
}

// The IK data repairs: the humanoid map recorded once from the solver's
// manager, T-poses without scale, placeholder keyframe controls removed by
// name, and the solver's roll defaults.
TEST(OlderCharacter, IkDataRepairs) {
  Older c = MakeOlderCharacter();
  auto* profile = ObjectCast<CAvatarProfile>(c.Root->GetCustomData());
  for (CCustomData* d = c.Root->GetCustomData(); d; d = d->GetNext())
    if (auto* p = ObjectCast<CAvatarProfile>(d)) profile = p;
  ASSERT_NE(profile, nullptr);
  EXPECT_EQ(FillAvatarHikMap(c.Root.Get()), QV_NOTHING) << "a filled map stays";
  profile->SetHikMap({});
  EXPECT_EQ(FillAvatarHikMap(c.Root.Get()), QV_E_BAD_DATA) << "no solver node yet";
  ASSERT_EQ(CreateIKSolverDummy(c.Root.Get()), QV_OK);
  ASSERT_EQ(FillAvatarHikMap(c.Root.Get()), QV_OK);
  EXPECT_EQ(profile->HikMap.size(), 7u);
  EXPECT_EQ(profile->HikMap.at(u"QV_Head"), 15);

  CIkMan* manager = FindIKSolverControl(c.Root.Get())->GetIkMan();
  std::vector<CMatrix4<float>> poses = manager->GetTPoses();
  for (CMatrix4<float>& m : poses)
    for (int r = 0; r < 3; ++r)
      for (int k = 0; k < 3; ++k) m.m[r][k] *= 2.0f;
  ASSERT_EQ(manager->SetBoneInfo(manager->GetBones(), manager->GetHikIds(), poses), QV_OK);
  ASSERT_EQ(NormalizeIKBindPose(c.Root.Get()), QV_OK);
  for (const CMatrix4<float>& m : manager->GetTPoses())
    for (int r = 0; r < 3; ++r) {
      const float length = std::sqrt(m.m[r][0] * m.m[r][0] + m.m[r][1] * m.m[r][1] + m.m[r][2] * m.m[r][2]);
      EXPECT_NEAR(length, 1.0f, 1e-5f) << "rows of a pure rotation";
    }

  CPointer<CKeyframeControl> placeholder(new CKeyframeControl), other(new CKeyframeControl);
  placeholder->SetName(u"DisableHikEmptyControl");
  other->SetName(u"Keep");
  c.ByName[u"QV_Spine"]->AddControl(placeholder.Get());
  c.ByName[u"QV_Spine"]->AddControl(other.Get());
  ASSERT_EQ(RemoveHikEmptyKeyframeControls(c.Root.Get()), QV_OK);
  bool placeholderLeft = false, otherLeft = false;
  for (CChainedControl* k = c.ByName[u"QV_Spine"]->GetControl(); k; k = k->GetNextControl()) {
    placeholderLeft |= k == placeholder.Get();
    otherLeft |= k == other.Get();
  }
  EXPECT_FALSE(placeholderLeft);
  EXPECT_TRUE(otherLeft);

  ASSERT_EQ(SetIkRollDefaults(c.Root.Get()), QV_OK);
  EXPECT_FLOAT_EQ(manager->GetProperty(36), 0.6f);
  EXPECT_FLOAT_EQ(manager->GetProperty(49), 0.0f);
  EXPECT_EQ(SetIkRollDefaults(Node(u"Prop", 0x03000000u).Get()), QV_NOTHING);
}

// A character stored with a scale orientation in the hips' basis and a
// spine that does not inherit the hips' scale: the rebaked bases give the
// same world pose with identity scale orientations, and both a mesh on the
// spine and a mesh skinned to the spine and the head, whose bones stand
// away from the pose they were bound in, keep their world-space vertices.
TEST(OlderCharacter, RestPoseBakeKeepsWorldPoseAndMeshVertices) {
  CPointer<CNode> root = Node(u"Character", kKind);
  CNode* bones = Node(u"QV_BoneRoot", kKind, root.Get()).Get();
  CNode* hips = Node(u"QV_Hips", kKind, bones).Get();
  CNode* spine = Node(u"QV_Spine", kKind, hips).Get();
  CNode* head = Node(u"QV_Head", kKind, spine).Get();
  CTransform<float> hipsBasis = CTransform<float>::Identity();
  hipsBasis.Scale = CVector3<float>(1.5f, 1.5f, 1.5f);  // the scale orientation changes nothing of the pose
  hipsBasis.Stretch = CQuaternion<float>::MakeFromAxisAngle(CVector3<float>(0, 0, 1), 0.4f);
  hipsBasis.Rotate = CQuaternion<float>::MakeFromAxisAngle(CVector3<float>(1, 0, 0), 0.3f);
  hipsBasis.Translate = CVector3<float>(1, 2, 95);
  hips->Basis = hips->Local = hipsBasis;
  spine->Basis.Translate = spine->Local.Translate = CVector3<float>(0, 0, 10);
  spine->Inherited = kNoInheritScale;
  head->Basis.Translate = head->Local.Translate = CVector3<float>(0, 0, 20);
  for (CNode* bone : {bones, hips, spine, head}) {
    CPointer<CPureRtsControl> atBasis(new CPureRtsControl);  // the pose the bases give
    bone->AddControl(atBasis.Get());
  }

  auto makeMesh = [](CNode* parent, float lift) {
    CPointer<CTriMesh> mesh(new CTriMesh);
    CPointer<CTriMeshData> data(new CTriMeshData);
    const CVector3<float> corners[3] = {{0, 0, lift}, {3, 0, lift + 1}, {0, 2, lift + 4}};
    data->XYZ.Assign(3, corners);
    mesh->SetGeometryData(data.Get());
    parent->AttachChild(mesh.Get());
    return mesh;
  };
  CPointer<CTriMesh> rigid = makeMesh(spine, 0.0f);
  CPointer<CPureRtsControl> follow(new CPureRtsControl);
  rigid->AddControl(follow.Get());
  CPointer<CTriMesh> skinned = makeMesh(hips, 10.0f);
  ASSERT_EQ(root->UpdateWorld(0, 0, 0.0f, true, 0), QV_OK);
  CPointer<CBoneSkinControl> skin(new CBoneSkinControl);
  ASSERT_EQ(skinned->AddControl(skin.Get()), QV_OK);
  ASSERT_EQ(skin->AddBone(spine, spine->WorldMatrix, skinned->WorldMatrix), QV_OK);
  ASSERT_EQ(skin->AddBone(head, head->WorldMatrix, skinned->WorldMatrix), QV_OK);
  skin->SkinWeightSet.push_back(CBoneSkinControl::WeightSet{{{1.0f}, {0}}, {{0.5f, 0.5f}, {0, 1}}, {{1.0f}, {1}}});
  // The stored rest pose turns the spine away from the bind pose.
  spine->Basis.Rotate = spine->Local.Rotate = CQuaternion<float>::MakeFromAxisAngle(CVector3<float>(0, 1, 0), 0.5f);

  CPointer<CIkMan> manager;
  ASSERT_EQ(CreateCharacterIkMan(manager, {hips, head}, {1, 15}), QV_OK);
  CPointer<CNode> dummy = Node(u"IKSolverDummy", kKind, root.Get());
  CPointer<CIKSolverControl> solver(new CIKSolverControl);
  solver->SetIkMan(manager.Get());
  dummy->AddControl(solver.Get());

  using Vertices = std::vector<CVector3<float>>;
  auto worldVertices = [&](CTriMesh& mesh) {
    EXPECT_EQ(root->UpdateWorld(0, 0, 0.0f, true, 0), QV_OK);
    mesh.UpdateWorldXYZ(false);
    return Vertices(mesh.WorldXYZ.begin(), mesh.WorldXYZ.end());
  };
  const Vertices rigidBefore = worldVertices(*rigid), skinnedBefore = worldVertices(*skinned);
  const std::vector<CNode*> chain = {bones, hips, spine, head};
  std::vector<CMatrix4<float>> before;
  for (CNode* bone : chain) before.push_back(bone->WorldMatrix);

  ASSERT_TRUE(Succeeded(BakeWorldPoseIntoBones(root.Get()))) << "the solver answers 2 without its server";
  for (CNode* bone : chain) {
    EXPECT_NEAR(std::fabs(bone->Basis.Stretch.w), 1.0f, 1e-5f) << "no scale orientation is left";
    std::size_t held = 0;
    for (CChainedControl* c = bone->GetControl(); c; c = c->GetNextControl()) held += c->IsKindOf(rtti::CPureRtsControl);
    EXPECT_EQ(held, 1u) << "the holding controls are gone";
  }
  const Vertices rigidAfter = worldVertices(*rigid), skinnedAfter = worldVertices(*skinned);
  for (std::size_t b = 0; b < chain.size(); ++b)
    for (int i = 0; i < 4; ++i)
      for (int j = 0; j < 4; ++j) EXPECT_NEAR(chain[b]->WorldMatrix.m[i][j], before[b].m[i][j], 1e-4f) << b;
  for (const auto& [was, is] : {std::pair{&rigidBefore, &rigidAfter}, std::pair{&skinnedBefore, &skinnedAfter}})
    for (std::size_t v = 0; v < 3; ++v)
      for (int k = 0; k < 3; ++k) EXPECT_NEAR((&(*is)[v].x)[k], (&(*was)[v].x)[k], 1e-4f) << v;
  ASSERT_EQ(manager->GetTPoses().size(), 2u) << "the solver's T-pose is taken again";
  const CVector3<float> headAt = manager->GetTPoses()[1].GetTranslation(), headWorld = head->WorldMatrix.GetTranslation();
  EXPECT_NEAR(headAt.z, headWorld.z, 1e-4f);

  EXPECT_EQ(BakeWorldPoseIntoBones(Node(u"Other", 0x01000300u).Get()), QV_NOTHING) << "other kinds";
  EXPECT_EQ(BakeWorldPoseIntoBones(Node(u"NoBones", kKind).Get()), QV_E_BAD_DATA);
}

}  // namespace
}  // namespace QV::Convert
