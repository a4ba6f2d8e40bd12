// The module on engine trees: a generated mannequin handed over as nodes and
// meshes, evaluated, skinned into a copy of its tree and turned to the T pose;
// bad models and cancellation leave the state as it was.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>

#include "autorig/AutoRig.h"
#include "autorig/core/Skeleton.h"
#include "autorig/mannequin/Mannequin.h"
#include "qv/character/BoneSkinControl.h"
#include "qv/control/KeyframeControl.h"
#include "qv/control/RTSControl.h"
#include "qv/progress/Progress.h"
#include "qv/scene/Node.h"
#include "qv/scene/TriMesh.h"

namespace {

using namespace QV;
namespace core = autorig::core;

// A tree holding one mesh per model mesh, world vertices current.
CPointer<CNode> MakeTree(const core::Model& model, std::vector<CTriMesh*>* meshes = nullptr) {
  CPointer<CNode> root(new CNode);
  root->SetName(u"Model");
  for (const core::Mesh& m : model.meshes) {
    CPointer<CTriMeshData> d(new CTriMeshData);
    d->AllocateXYZ(m.positions.size());
    for (std::size_t i = 0; i < m.positions.size(); ++i)
      d->XYZ[i] = CVector3<float>(m.positions[i].x, m.positions[i].y, m.positions[i].z);
    d->AllocateTriangles(static_cast<std::uint32_t>(m.triangles.size()));
    for (std::size_t t = 0; t < m.triangles.size(); ++t)
      for (int c = 0; c < 3; ++c) d->XYZTriIndex[3 * t + std::size_t(c)] = m.triangles[t][std::size_t(c)];
    CPointer<CTriMesh> mesh(new CTriMesh);
    mesh->SetName(QV::WString(m.name.begin(), m.name.end()));
    mesh->SetGeometryData(d.Get());
    mesh->AllocateWorldXYZ(m.positions.size());
    for (std::size_t i = 0; i < m.positions.size(); ++i) mesh->WorldXYZ[i] = d->XYZ[i];
    root->AttachChild(mesh.Get());
    if (meshes) meshes->push_back(mesh.Get());
  }
  return root;
}

CArrayList<CTriMesh*> ListOf(const std::vector<CTriMesh*>& meshes) {
  CArrayList<CTriMesh*> list;
  for (CTriMesh* m : meshes) list.Add(m);
  return list;
}

const autorig::mannequin::Mannequin& Figure() {
  static const autorig::mannequin::Mannequin m = [] {
    autorig::mannequin::Params p;
    p.targetVertices = 3000;
    p.eyes = false;
    return autorig::mannequin::Generate(p);
  }();
  return m;
}

CNode* FindByName(CSpatial* s, const QV::WString& name) {
  auto* n = ObjectCast<CNode>(s);
  if (n == nullptr) return nullptr;
  if (n->GetName() == name) return n;
  for (std::size_t i = 0; i < n->GetChildCount(); ++i)
    if (CNode* f = FindByName(n->GetChild(i), name)) return f;
  return nullptr;
}

QV::WString W(std::string_view s) { return QV::WString(s.begin(), s.end()); }

CVector3<float> JointAt(AutoRig::CAutoRig& module, std::string_view name) {
  CNode* n = module.GetJointNode(W(name));
  return n ? n->WorldMatrix.GetTranslation() : CVector3<float>(NAN, NAN, NAN);
}

float Distance(const CVector3<float>& a, const core::Vec3& b) {
  return std::sqrt((a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y) + (a.z - b.z) * (a.z - b.z));
}

// Hand-over as the library does it.
void HandOver(AutoRig::CAutoRig& module, const std::vector<CTriMesh*>& meshes, CNode* root) {
  ASSERT_EQ(module.ClearRigData(), QV_OK);
  ASSERT_EQ(module.SetModelForEvaluateJoint(ListOf(meshes), AutoRig::AT_Engine), QV_OK);
  ASSERT_EQ(module.SetModelForSkin(root, AutoRig::AT_Engine), QV_OK);
  ASSERT_EQ(module.CreateSkeleton(AutoRig::ST_Standard), QV_OK);
  ASSERT_EQ(module.CreateDefaultJoint(AutoRig::DJT_Standard), QV_OK);
}

TEST(AutoRigTest, RigsAGeneratedFigureIntoACopyOfItsTree) {
  const auto& fig = Figure();
  std::vector<CTriMesh*> meshes;
  CPointer<CNode> tree = MakeTree(fig.model, &meshes);
  AutoRig::CAutoRig module;
  HandOver(module, meshes, tree.Get());

  // The skeleton: root, every base bone of exact class CNode with a keyframe control.
  ASSERT_NE(module.GetSkeletonRoot(), nullptr);
  EXPECT_EQ(module.GetSkeletonRoot()->GetName(), u"HX_Base_BoneRoot");
  for (std::string_view name : core::CharacterizationBones()) {
    CNode* n = module.GetJointNode(W(name));
    ASSERT_NE(n, nullptr) << name;
    EXPECT_EQ(&n->GetRtti(), &CNode::Rtti()) << name;
    EXPECT_NE(ObjectCast<CKeyframeControl>(n->GetControl()), nullptr) << name;
  }
  EXPECT_EQ(module.GetJointNode(u"hx_base_hip"), nullptr);  // exact, case-sensitive

  ASSERT_EQ(module.EvaluateBodyJoint(nullptr), QV_OK);
  ASSERT_EQ(module.EvaluateFingerJoint(nullptr), QV_OK);
  for (const char* name : {"HX_Base_Hip", "HX_Base_L_Forearm", "HX_Base_R_Calf", "HX_Base_Head"}) {
    const int j = fig.skeleton.Find(name);
    ASSERT_GE(j, 0) << name;
    EXPECT_LT(Distance(JointAt(module, name), fig.skeleton.joints[std::size_t(j)].position), 0.05f * fig.height)
        << name;
  }
  // The left side lies on +X.
  EXPECT_GT(JointAt(module, "HX_Base_L_Hand").x, 0.0f);
  EXPECT_LT(JointAt(module, "HX_Base_R_Hand").x, 0.0f);

  // Skinning before weights exist is refused; afterwards a copy gets skins.
  CPointer<CNode> copy = MakeTree(fig.model);
  EXPECT_EQ(module.ApplySkeletonAndSkinWeight(copy.Get(), nullptr), QV_E_BAD_DATA);
  EXPECT_EQ(FindByName(copy.Get(), u"HX_Base_BoneRoot"), nullptr);
  ASSERT_EQ(module.RigBodySkin(nullptr), QV_OK);
  ASSERT_EQ(module.RigFingerSkin(nullptr), QV_OK);
  EXPECT_EQ(module.ApplySkeletonAndSkinWeight(nullptr, nullptr), QV_E_INVALID_ARG);
  ASSERT_EQ(module.ApplySkeletonAndSkinWeight(copy.Get(), nullptr), QV_OK);

  CNode* boneRoot = FindByName(copy.Get(), u"HX_Base_BoneRoot");
  ASSERT_NE(boneRoot, nullptr);
  for (std::string_view name : core::CharacterizationBones()) {
    CNode* n = FindByName(boneRoot, W(name));
    ASSERT_NE(n, nullptr) << name;
    EXPECT_NE(n, module.GetJointNode(W(name))) << "a copy, not the module's own node";
    EXPECT_NE(ObjectCast<CKeyframeControl>(n->GetControl()), nullptr) << name;
  }
  for (std::size_t i = 0; i < copy->GetChildCount(); ++i) {
    auto* mesh = ObjectCast<CTriMesh>(copy->GetChild(i));
    if (mesh == nullptr) continue;
    auto* skin = ObjectCast<CBoneSkinControl>(mesh->GetControl());
    ASSERT_NE(skin, nullptr) << "mesh " << i;
    ASSERT_EQ(skin->SkinWeightSet.size(), 1u);
    ASSERT_EQ(skin->SkinWeightSet[0].size(), mesh->WorldXYZ.GetCount());
    for (const auto& w : skin->SkinWeightSet[0]) {
      float sum = 0;
      for (std::size_t k = 0; k < w.PureWeight.size(); ++k) {
        sum += w.PureWeight[k];
        ASSERT_LT(w.BoneID[k], skin->GetBoneCount());
        EXPECT_TRUE(FindByName(boneRoot, skin->ReferenceBone[w.BoneID[k]]->GetName()) != nullptr);
      }
      ASSERT_NEAR(sum, 1.0f, 1e-4f);
    }
  }

  // T pose: null rejected; twice is the same as once; arms level.
  EXPECT_EQ(module.ConvertToTPoseRotation(nullptr), QV_E_INVALID_ARG);
  ASSERT_EQ(module.ConvertToTPoseRotation(copy.Get()), QV_OK);
  std::vector<CMatrix4<float>> once;
  for (std::string_view name : core::CharacterizationBones()) once.push_back(FindByName(boneRoot, W(name))->WorldMatrix);
  ASSERT_EQ(module.ConvertToTPoseRotation(copy.Get()), QV_OK);
  std::size_t k = 0;
  for (std::string_view name : core::CharacterizationBones()) {
    const CMatrix4<float>& now = FindByName(boneRoot, W(name))->WorldMatrix;
    for (int r = 0; r < 4; ++r)
      for (int c = 0; c < 4; ++c) EXPECT_NEAR(now(r, c), once[k](r, c), 1e-3f * fig.height) << name;
    ++k;
  }
  const auto upper = FindByName(boneRoot, u"HX_Base_L_Upperarm")->WorldMatrix.GetTranslation();
  const auto hand = FindByName(boneRoot, u"HX_Base_L_Hand")->WorldMatrix.GetTranslation();
  EXPECT_GT(hand.x - upper.x, 0.0f);
  EXPECT_NEAR(hand.z, upper.z, 0.01f * fig.height);
}

// Models with no humanoid in them: a clear failure and the joints untouched.
TEST(AutoRigTest, BadModelsFailWithoutChangingTheJoints) {
  const auto& fig = Figure();
  core::Model cube;
  cube.meshes.push_back({"Cube", {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}, {0, 0, 1}, {1, 0, 1}, {0, 1, 1}, {1, 1, 1}},
                         {{0, 2, 1}, {1, 2, 3}, {4, 5, 6}, {5, 7, 6}, {0, 1, 4}, {1, 5, 4},
                          {2, 6, 3}, {3, 6, 7}, {0, 4, 2}, {2, 4, 6}, {1, 3, 5}, {3, 7, 5}}});
  core::Model plane;
  plane.meshes.push_back({"Plane", {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}}, {{0, 1, 2}, {1, 3, 2}}});
  const std::pair<const char*, core::Model> cases[] = {{"empty", core::Model{}}, {"cube", cube}, {"plane", plane}};
  for (const auto& [what, model] : cases) {
    std::vector<CTriMesh*> meshes;
    CPointer<CNode> tree = MakeTree(model, &meshes);
    AutoRig::CAutoRig module;
    ASSERT_EQ(module.SetModelForEvaluateJoint(ListOf(meshes), AutoRig::AT_Engine), QV_OK) << what;
    ASSERT_EQ(module.CreateSkeleton(AutoRig::ST_Standard), QV_OK) << what;
    module.CreateDefaultJoint(AutoRig::DJT_Standard);
    const CVector3<float> before = JointAt(module, "HX_Base_Hip");
    EXPECT_TRUE(Failed(module.EvaluateBodyJoint(nullptr))) << what;
    const CVector3<float> after = JointAt(module, "HX_Base_Hip");
    EXPECT_EQ(before.x, after.x) << what;
    EXPECT_EQ(before.z, after.z) << what;
  }
  (void)fig;
}

// The same figure at 0.01 and 1000 times its size: the joints scale with it.
TEST(AutoRigTest, AnyUnitGivesTheSameJointsInProportion) {
  const auto& fig = Figure();
  const int hip = fig.skeleton.Find("HX_Base_Hip");
  ASSERT_GE(hip, 0);
  for (float scale : {0.01f, 1000.0f}) {
    core::Model model = fig.model;
    for (core::Mesh& m : model.meshes)
      for (core::Vec3& v : m.positions) v = {v.x * scale, v.y * scale, v.z * scale};
    std::vector<CTriMesh*> meshes;
    CPointer<CNode> tree = MakeTree(model, &meshes);
    AutoRig::CAutoRig module;
    HandOver(module, meshes, tree.Get());
    ASSERT_EQ(module.EvaluateBodyJoint(nullptr), QV_OK) << scale;
    core::Vec3 truth = fig.skeleton.joints[std::size_t(hip)].position;
    truth = {truth.x * scale, truth.y * scale, truth.z * scale};
    EXPECT_LT(Distance(JointAt(module, "HX_Base_Hip"), truth), 0.05f * float(fig.height) * scale) << scale;
  }
}

// A host that cancels at its n-th range close: for every n the stage answers
// 2 and keeps the joints it had; with enough ranges it completes.
TEST(AutoRigTest, CancellingAtAnyRangeAnswersTwo) {
  const auto& fig = Figure();
  std::vector<CTriMesh*> meshes;
  CPointer<CNode> tree = MakeTree(fig.model, &meshes);
  AutoRig::CAutoRig module;
  HandOver(module, meshes, tree.Get());
  {
    auto progress = MakeAutoRigProgress();
    progress->SetHostCallback([](double, long, long) { return true; });
    const CVector3<float> before = JointAt(module, "HX_Base_L_Hand");
    EXPECT_EQ(module.EvaluateBodyJoint(progress.get()), QV_CANCELLED);
    EXPECT_EQ(before.x, JointAt(module, "HX_Base_L_Hand").x);
    // A progress object that has been cancelled stops every stage.
    EXPECT_EQ(module.RigBodySkin(progress.get()), QV_CANCELLED);
    EXPECT_EQ(module.RigFingerSkin(progress.get()), QV_CANCELLED);
  }
  ASSERT_EQ(module.EvaluateBodyJoint(nullptr), QV_OK);
  const CVector3<float> before = JointAt(module, "HX_Base_L_Index2");
  bool completed = false;
  for (int n = 1; n < 40 && !completed; ++n) {
    auto progress = MakeAutoRigProgress();
    int calls = 0;
    progress->SetHostCallback([&](double, long, long) { return ++calls == n; });
    const Result r = module.EvaluateOneHandFingerJoint(AutoRig::HT_Left, progress.get());
    if (r == QV_OK) {
      completed = true;
      EXPECT_LT(calls, n);
      break;
    }
    ASSERT_EQ(r, QV_CANCELLED) << n;
    EXPECT_EQ(calls, n);
    const CVector3<float> now = JointAt(module, "HX_Base_L_Index2");
    EXPECT_EQ(before.x, now.x) << n;
    EXPECT_EQ(before.z, now.z) << n;
  }
  EXPECT_TRUE(completed);
}

TEST(AutoRigTest, JointListsMasksAndFingerTypes) {
  const auto& fig = Figure();
  std::vector<CTriMesh*> meshes;
  CPointer<CNode> tree = MakeTree(fig.model, &meshes);
  AutoRig::CAutoRig module;
  CArrayList<QV::WString> names;
  EXPECT_TRUE(Failed(module.GetBodyJointList(names)));  // no skeleton yet
  HandOver(module, meshes, tree.Get());
  ASSERT_EQ(module.GetBodyJointList(names), QV_OK);
  EXPECT_EQ(names.GetCount(), 53u - 30u);
  ASSERT_EQ(module.GetFingerJointList(names), QV_OK);
  EXPECT_EQ(names.GetCount(), 30u);
  bool thumb3 = false;
  for (std::size_t i = 0; i < names.GetCount(); ++i) thumb3 |= names[i] == u"HX_Base_R_Thumb3";
  EXPECT_TRUE(thumb3);

  // Type t stands for t + 1 fingers per hand.
  const std::pair<AutoRig::EFingerType, std::size_t> types[] = {
      {AutoRig::FT_One, 6}, {AutoRig::FT_Two, 12}, {AutoRig::FT_Four, 24}, {AutoRig::FT_Five, 30}};
  for (const auto& [type, count] : types) {
    module.SetFingerType(type);
    EXPECT_EQ(module.GetFingerType(), type);
    ASSERT_EQ(module.GetFingerJointList(names), QV_OK);
    EXPECT_EQ(names.GetCount(), count) << int(type);
  }
  module.SetFingerType(static_cast<AutoRig::EFingerType>(9));
  EXPECT_EQ(module.GetFingerType(), AutoRig::FT_One);

  EXPECT_TRUE(module.IsFingerJoint(u"HX_Base_L_Index2"));
  EXPECT_TRUE(module.IsJointRotatable(u"HX_Base_L_Index2"));
  EXPECT_FALSE(module.IsJointRotatable(u"HX_Base_L_Hand"));
  EXPECT_FALSE(module.CanSetJointMask(u"HX_Base_L_Index2"));
  EXPECT_EQ(module.SetJointMask(u"HX_Base_Nope", true), QV_E_INVALID_ARG);

  // A masked joint keeps where the user put it through a body evaluation.
  ASSERT_EQ(module.SetJointMask(u"HX_Base_L_Forearm", true), QV_OK);
  EXPECT_TRUE(module.IsJointMasked(u"HX_Base_L_Forearm"));
  CNode* elbow = module.GetJointNode(u"HX_Base_L_Forearm");
  CMatrix4<float> moved = elbow->WorldMatrix;
  moved.SetTranslation(CVector3<float>(0.3f, 0.1f, 1.2f));
  elbow->WorldMatrix = moved;
  ASSERT_EQ(module.ApplyBodyJoint(true, true), QV_OK);
  ASSERT_EQ(module.EvaluateBodyJoint(nullptr), QV_OK);
  EXPECT_FLOAT_EQ(JointAt(module, "HX_Base_L_Forearm").x, 0.3f);
  EXPECT_FLOAT_EQ(JointAt(module, "HX_Base_L_Forearm").z, 1.2f);
  ASSERT_EQ(module.SetJointMask(u"HX_Base_L_Forearm", false), QV_OK);
  EXPECT_FALSE(module.IsJointMasked(u"HX_Base_L_Forearm"));
  EXPECT_EQ(module.EvaluateOneHandFingerJoint(static_cast<AutoRig::EHandType>(-1), nullptr), QV_E_INVALID_ARG);

  ASSERT_EQ(module.ClearRigData(), QV_OK);
  EXPECT_EQ(module.GetSkeletonRoot(), nullptr);
  EXPECT_EQ(module.GetJointNode(u"HX_Base_Hip"), nullptr);
}

}  // namespace

namespace {

bool SameMatrix(const CMatrix4<float>& a, const CMatrix4<float>& b, float tolerance) {
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c)
      if (std::fabs(a(r, c) - b(r, c)) > tolerance) return false;
  return true;
}

// The node's world matrix turned by a quarter turn about Z, in place.
CMatrix4<float> Turned(const CNode& node) {
  CMatrix4<float> m = node.WorldMatrix;
  const CVector3<float> at = m.GetTranslation();
  CMatrix4<float> turn;
  turn(0, 0) = 0.0f;
  turn(0, 1) = 1.0f;
  turn(1, 0) = -1.0f;
  turn(1, 1) = 0.0f;
  m.SetTranslation(CVector3<float>(0, 0, 0));
  m = m * turn;
  m.SetTranslation(at);
  return m;
}

}  // namespace

// Fingers the hands do not have are left over after a body evaluation: they
// are removed from the lookups, the weights and the rigged copy, and come
// back when the skeleton is reset or the finger type asks for them again.
TEST(AutoRigTest, RemoveRemainJointDropsTheFingersTheHandsLack) {
  autorig::mannequin::Params p;
  p.targetVertices = 3000;
  p.eyes = false;
  p.fingersLeft = p.fingersRight = 3;
  const autorig::mannequin::Mannequin fig = autorig::mannequin::Generate(p);
  std::vector<CTriMesh*> meshes;
  CPointer<CNode> tree = MakeTree(fig.model, &meshes);
  AutoRig::CAutoRig module;
  EXPECT_EQ(module.RemoveRemainJoint(), QV_E_BAD_DATA);  // no skeleton yet
  HandOver(module, meshes, tree.Get());

  // Five fingers: nothing is left over.
  ASSERT_EQ(module.EvaluateBodyJoint(nullptr), QV_OK);
  ASSERT_EQ(module.RemoveRemainJoint(), QV_OK);
  for (std::string_view name : core::CharacterizationBones()) EXPECT_NE(module.GetJointNode(W(name)), nullptr) << name;

  module.SetFingerType(AutoRig::FT_Three);
  ASSERT_EQ(module.CreateDefaultJoint(AutoRig::DJT_Standard), QV_OK);
  ASSERT_EQ(module.EvaluateBodyJoint(nullptr), QV_OK);
  ASSERT_EQ(module.RemoveRemainJoint(), QV_OK);
  ASSERT_EQ(module.RemoveRemainJoint(), QV_OK);  // a second call changes nothing
  const char* gone[] = {"HX_Base_L_Ring1", "HX_Base_L_Ring3", "HX_Base_R_Pinky1", "HX_Base_R_Pinky2"};
  const char* kept[] = {"HX_Base_L_Thumb3", "HX_Base_L_Index1", "HX_Base_R_Mid3", "HX_Base_R_Hand"};
  for (const char* name : gone) {
    EXPECT_EQ(module.GetJointNode(W(name)), nullptr) << name;
    EXPECT_EQ(FindByName(module.GetSkeletonRoot(), W(name)), nullptr) << name;
  }
  for (const char* name : kept) EXPECT_NE(FindByName(module.GetSkeletonRoot(), W(name)), nullptr) << name;
  CArrayList<QV::WString> names;
  ASSERT_EQ(module.GetFingerJointList(names), QV_OK);
  EXPECT_EQ(names.GetCount(), 18u);

  // Rigging: the copy has no bone of a removed finger and no weight on one.
  ASSERT_EQ(module.EvaluateFingerJoint(nullptr), QV_OK);
  ASSERT_EQ(module.RigBodySkin(nullptr), QV_OK);
  ASSERT_EQ(module.RigFingerSkin(nullptr), QV_OK);
  CPointer<CNode> copy = MakeTree(fig.model);
  ASSERT_EQ(module.ApplySkeletonAndSkinWeight(copy.Get(), nullptr), QV_OK);
  CNode* boneRoot = FindByName(copy.Get(), u"HX_Base_BoneRoot");
  ASSERT_NE(boneRoot, nullptr);
  for (const char* name : gone) EXPECT_EQ(FindByName(boneRoot, W(name)), nullptr) << name;
  for (const char* name : kept) EXPECT_NE(FindByName(boneRoot, W(name)), nullptr) << name;
  for (std::size_t i = 0; i < copy->GetChildCount(); ++i)
    if (auto* mesh = ObjectCast<CTriMesh>(copy->GetChild(i))) {
      auto* skin = ObjectCast<CBoneSkinControl>(mesh->GetControl());
      ASSERT_NE(skin, nullptr);
      for (CSpatial* bone : skin->ReferenceBone) {
        ASSERT_NE(bone, nullptr);
        for (const char* side : {"HX_Base_L_", "HX_Base_R_"})
          for (const char* finger : {"Ring", "Pinky"})
            for (char seg : {'1', '2', '3'})
              EXPECT_NE(bone->GetName(), W(std::string(side) + finger + seg));
      }
    }
  // The T pose still levels the hands by the fingers that are there.
  ASSERT_EQ(module.ConvertToTPoseRotation(copy.Get()), QV_OK);
  const auto hand = FindByName(boneRoot, u"HX_Base_L_Hand")->WorldMatrix.GetTranslation();
  const auto mid = FindByName(boneRoot, u"HX_Base_L_Mid1")->WorldMatrix.GetTranslation();
  EXPECT_GT(mid.x - hand.x, 0.0f);
  EXPECT_NEAR(mid.z, hand.z, 0.01f * float(fig.height));

  // Five fingers again: their evaluation brings the joints back, and so do
  // default joints.
  module.SetFingerType(AutoRig::FT_Five);
  ASSERT_EQ(module.EvaluateOneHandFingerJoint(AutoRig::HT_Left, nullptr), QV_OK);
  EXPECT_NE(module.GetJointNode(u"HX_Base_L_Ring1"), nullptr);
  EXPECT_EQ(module.GetJointNode(u"HX_Base_R_Pinky1"), nullptr);
  ASSERT_EQ(module.CreateDefaultJoint(AutoRig::DJT_Standard), QV_OK);
  EXPECT_NE(module.GetJointNode(u"HX_Base_R_Pinky1"), nullptr);
  EXPECT_EQ(FindByName(module.GetSkeletonRoot(), u"HX_Base_R_Pinky1"), module.GetJointNode(u"HX_Base_R_Pinky1"));
}

// The rotation flags: orientations the host gave the nodes are kept when the
// flag asks for them, and put back to the module's own otherwise.
TEST(AutoRigTest, ApplyJointsTakeRotationsOnlyWhenAsked) {
  const auto& fig = Figure();
  std::vector<CTriMesh*> meshes;
  CPointer<CNode> tree = MakeTree(fig.model, &meshes);
  AutoRig::CAutoRig module;
  HandOver(module, meshes, tree.Get());
  ASSERT_EQ(module.EvaluateBodyJoint(nullptr), QV_OK);
  ASSERT_EQ(module.EvaluateFingerJoint(nullptr), QV_OK);
  CNode* hand = module.GetJointNode(u"HX_Base_L_Hand");
  CNode* thumb = module.GetJointNode(u"HX_Base_L_Thumb3");
  ASSERT_TRUE(hand && thumb);
  const CMatrix4<float> handBefore = hand->WorldMatrix;
  const float tol = 1e-5f * float(fig.height) + 1e-6f;

  // Body: without the flag the turn is undone, with it the turn stays (and a
  // second application changes nothing).
  const CMatrix4<float> handTurned = Turned(*hand);
  hand->WorldMatrix = handTurned;
  ASSERT_EQ(module.ApplyBodyJoint(true, false), QV_OK);
  EXPECT_TRUE(SameMatrix(hand->WorldMatrix, handBefore, tol));
  hand->WorldMatrix = handTurned;
  ASSERT_EQ(module.ApplyBodyJoint(true, true), QV_OK);
  EXPECT_TRUE(SameMatrix(hand->WorldMatrix, handTurned, tol));
  ASSERT_EQ(module.ApplyBodyJoint(true, true), QV_OK);
  ASSERT_EQ(module.ApplyFingerJoint(true), QV_OK);
  EXPECT_TRUE(SameMatrix(hand->WorldMatrix, handTurned, tol));

  // Fingers: the same through ApplyFingerJoint.
  const CMatrix4<float> thumbBefore = thumb->WorldMatrix;
  const CMatrix4<float> thumbTurned = Turned(*thumb);
  thumb->WorldMatrix = thumbTurned;
  ASSERT_EQ(module.ApplyFingerJoint(false), QV_OK);
  EXPECT_TRUE(SameMatrix(thumb->WorldMatrix, thumbBefore, tol));
  thumb->WorldMatrix = thumbTurned;
  ASSERT_EQ(module.ApplyFingerJoint(true), QV_OK);
  EXPECT_TRUE(SameMatrix(thumb->WorldMatrix, thumbTurned, tol));
  ASSERT_EQ(module.ApplyBodyJoint(true, true), QV_OK);
  EXPECT_TRUE(SameMatrix(thumb->WorldMatrix, thumbTurned, tol));

  // A turn keyed on the joint's keyframe control, as the library's joint
  // edit does, is what the node shows and what the module keeps.
  {
    const CMatrix4<float> keyed = Turned(*thumb);
    CTransform<float> local;
    WorldMatrixToLocalTransform(keyed, *thumb, local);
    auto* key = ObjectCast<CKeyframeControl>(thumb->GetControl());
    ASSERT_NE(key, nullptr);
    ASSERT_EQ(key->AddRtsKeyAt(0, local), QV_OK);
    ASSERT_EQ(thumb->UpdateRts(0), QV_OK);
    ASSERT_EQ(module.ApplyFingerJoint(true), QV_OK);
    EXPECT_TRUE(SameMatrix(thumb->WorldMatrix, keyed, 1e-4f * float(fig.height)));
    // Back to the first turn for what follows.
    thumb->WorldMatrix = thumbTurned;
    ASSERT_EQ(module.ApplyFingerJoint(true), QV_OK);
  }

  // The rigged copy carries the orientations.
  ASSERT_EQ(module.RigBodySkin(nullptr), QV_OK);
  CPointer<CNode> copy = MakeTree(fig.model);
  ASSERT_EQ(module.ApplySkeletonAndSkinWeight(copy.Get(), nullptr), QV_OK);
  EXPECT_TRUE(SameMatrix(FindByName(copy.Get(), u"HX_Base_L_Thumb3")->WorldMatrix, thumbTurned, tol));

  // A new finger evaluation places the fingers afresh, in the module's own
  // orientation; the body joints keep theirs.
  ASSERT_EQ(module.EvaluateFingerJoint(nullptr), QV_OK);
  CMatrix4<float> r = thumb->WorldMatrix;
  r.SetTranslation(CVector3<float>(0, 0, 0));
  EXPECT_TRUE(SameMatrix(r, CMatrix4<float>(), 1e-6f));
  EXPECT_TRUE(SameMatrix(hand->WorldMatrix, handTurned, tol));
}

// Degenerate triangles (a repeated corner, three corners on one line) and
// duplicate ones (the same corners again, in either winding) in a model: the
// module rigs it or answers a failure code at each stage, and never crashes.
TEST(AutoRigTest, DegenerateAndDuplicateTrianglesRigOrFailWithACode) {
  const auto& fig = Figure();
  core::Model messy = fig.model;
  {
    core::Mesh& body = messy.meshes[0];
    const std::size_t n = body.triangles.size();
    for (std::size_t t = 0; t < n; t += 8) {
      const auto tri = body.triangles[t];
      body.triangles.push_back(tri);                            // duplicate
      body.triangles.push_back({tri[0], tri[2], tri[1]});       // duplicate, other winding
      body.triangles.push_back({tri[0], tri[0], tri[1]});       // repeated corner
      body.triangles.push_back({tri[1], tri[1], tri[1]});       // a point
    }
    // Three corners on one line: a new vertex halfway along an edge.
    const auto tri = body.triangles[0];
    const core::Vec3 a = body.positions[tri[0]], b = body.positions[tri[1]];
    body.positions.push_back({(a.x + b.x) / 2, (a.y + b.y) / 2, (a.z + b.z) / 2});
    body.triangles.push_back({tri[0], static_cast<std::uint32_t>(body.positions.size() - 1), tri[1]});
  }
  core::Model onlyDegenerate;
  onlyDegenerate.meshes.push_back({"Flat", {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}, {0, 0, 1}},
                                   {{0, 1, 2}, {0, 0, 3}, {3, 3, 3}, {2, 1, 0}}});
  core::Model onlyDuplicates;
  onlyDuplicates.meshes.push_back({"Same", {{0, 0, 0}, {1, 0, 0}, {0, 0, 1}}, {{0, 1, 2}, {0, 1, 2}, {2, 1, 0}}});
  struct Case {
    const char* what;
    const core::Model* model;
    bool rigs;
  } cases[] = {{"figure with degenerate and duplicate faces", &messy, true},
               {"only degenerate faces", &onlyDegenerate, false},
               {"only duplicate faces", &onlyDuplicates, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<CTriMesh*> meshes;
    CPointer<CNode> tree = MakeTree(*c.model, &meshes);
    AutoRig::CAutoRig module;
    HandOver(module, meshes, tree.Get());
    CPointer<CNode> copy = MakeTree(*c.model);
    const Result stages[] = {module.EvaluateBodyJoint(nullptr), module.RemoveRemainJoint(),
                             module.EvaluateFingerJoint(nullptr), module.RigBodySkin(nullptr),
                             module.RigFingerSkin(nullptr), module.ApplySkeletonAndSkinWeight(copy.Get(), nullptr),
                             module.ConvertToTPoseRotation(copy.Get())};
    bool allOk = true;
    for (Result r : stages) {
      EXPECT_TRUE(r == QV_OK || Failed(r)) << std::hex << r;
      allOk = allOk && r == QV_OK;
    }
    EXPECT_EQ(allOk, c.rigs);
    if (!c.rigs) {
      EXPECT_TRUE(Failed(stages[0]));
      continue;
    }
    // The rigged copy: every vertex of every mesh has weights summing to 1.
    for (std::size_t i = 0; i < copy->GetChildCount(); ++i)
      if (auto* mesh = ObjectCast<CTriMesh>(copy->GetChild(i))) {
        auto* skin = ObjectCast<CBoneSkinControl>(mesh->GetControl());
        ASSERT_NE(skin, nullptr);
        ASSERT_EQ(skin->SkinWeightSet[0].size(), mesh->GetData(0)->XYZ.GetCount());
        for (const auto& w : skin->SkinWeightSet[0]) {
          float sum = 0;
          for (float f : w.PureWeight) sum += f;
          ASSERT_NEAR(sum, 1.0f, 1e-4f);
        }
      }
  }
}
