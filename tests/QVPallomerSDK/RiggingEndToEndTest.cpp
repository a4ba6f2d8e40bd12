// The exports end to end with the library's own module and work: a generated
// mannequin as the imported model, handed over, evaluated and rigged.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "QVPallomerSDK.h"
#include "autorig/core/Skeleton.h"
#include "autorig/mannequin/Mannequin.h"
#include "qv/character/BoneSkinControl.h"
#include "qv/control/KeyframeControl.h"
#include "qv/scene/Node.h"
#include "qv/scene/TriMesh.h"
#include "qv/sdk/LoadTime.h"
#include "qv/sdk/SdkGlobalState.h"

namespace {

using namespace QV;
namespace core = autorig::core;

struct Trace {
  static inline std::vector<std::array<double, 3>> calls;
  static inline int cancelOn = -1;
  static bool Callback(double f, long step, long finished) {
    calls.push_back({f, double(step), double(finished)});
    return int(calls.size()) - 1 == cancelOn;
  }
  static void Clear(int cancel = -1) {
    calls.clear();
    cancelOn = cancel;
  }
};

// The mannequin as an imported model: a root over one mesh per part, lifted
// by 5 units so that the hand-over has to set it down.
CPointer<CNode> MakeModel(float lift) {
  autorig::mannequin::Params p;
  p.targetVertices = 3000;
  const auto fig = autorig::mannequin::Generate(p);
  CPointer<CNode> root(new CNode);
  root->SetName(u"Model");
  for (const core::Mesh& m : fig.model.meshes) {
    CPointer<CTriMeshData> d(new CTriMeshData);
    d->AllocateXYZ(m.positions.size());
    for (std::size_t i = 0; i < m.positions.size(); ++i)
      d->XYZ[i] = CVector3<float>(m.positions[i].x, m.positions[i].y, m.positions[i].z + lift);
    d->AllocateTriangles(static_cast<std::uint32_t>(m.triangles.size()));
    for (std::size_t t = 0; t < m.triangles.size(); ++t)
      for (int c = 0; c < 3; ++c) d->XYZTriIndex[3 * t + std::size_t(c)] = m.triangles[t][std::size_t(c)];
    d->UpdateBound();
    CPointer<CTriMesh> mesh(new CTriMesh);
    mesh->SetName(WString(m.name.begin(), m.name.end()));
    mesh->SetGeometryData(d.Get());
    root->AttachChild(mesh.Get());
  }
  return root;
}

CNode* FindByName(CSpatial* s, const WString& name) {
  auto* n = ObjectCast<CNode>(s);
  if (n == nullptr) return nullptr;
  if (n->GetName() == name) return n;
  for (std::size_t i = 0; i < n->GetChildCount(); ++i)
    if (CNode* f = FindByName(n->GetChild(i), name)) return f;
  return nullptr;
}

WString W(std::string_view s) { return WString(s.begin(), s.end()); }

class RiggingEndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    QVSdk::State().ResetToLoadState();
    Trace::Clear();
  }
  void TearDown() override { QVSdk::State().ResetToLoadState(); }
};

// The closes of the export's own ranges, (fraction, step id), appear in
// order in the trace among the module's inner ones, and the trace ends with
// (0, 0, 1).
void ExpectStages(const std::vector<std::pair<double, long>>& stages) {
  std::size_t at = 0;
  for (const auto& [f, step] : stages) {
    while (at < Trace::calls.size() &&
           !(std::abs(Trace::calls[at][0] - f) < 1e-4 && Trace::calls[at][1] == double(step)))
      ++at;
    EXPECT_LT(at, Trace::calls.size()) << "no close at " << f;
  }
  ASSERT_FALSE(Trace::calls.empty());
  EXPECT_EQ(Trace::calls.back()[0], 0.0);
  EXPECT_EQ(Trace::calls.back()[2], 1.0);
}

TEST_F(RiggingEndToEnd, HandOverEvaluateAndRigAll) {
  EXPECT_EQ(SetCheckedModelToAutoRigModule(&Trace::Callback), -1);  // nothing imported
  QVSdk::State().importedModel = MakeModel(5.0f);

  Trace::Clear();
  ASSERT_EQ(SetCheckedModelToAutoRigModule(&Trace::Callback), 1);
  ExpectStages({{0.9, 0}, {0.95, 0}, {1.0, 0}});
  EXPECT_NEAR(GetModelHeightOffset(), 5.0, 1e-4);
  AutoRig::CAutoRig& module = QVSdk::State().Module();
  ASSERT_NE(module.GetJointNode(u"HX_Base_Hip"), nullptr);

  Trace::Clear();
  ASSERT_EQ(EvaluateBodyJoint(&Trace::Callback), 1);
  ExpectStages({{1.0, 4}});
  Trace::Clear();
  ASSERT_EQ(EvaluateFingerJoint(&Trace::Callback), 1);
  ExpectStages({{0.05, 5}, {0.95, 6}, {1.0, 7}});
  EXPECT_EQ(SetFingerNum(3), 1);
  EXPECT_EQ(GetFingerNum(), 3);
  EXPECT_EQ(SetFingerNum(5), 1);

  Trace::Clear();
  ASSERT_EQ(AutoRigAll(&Trace::Callback), 1);
  ExpectStages({{0.25, 8}, {0.7, 8}, {0.95, 8}, {1.0, 8}});
  CNode* copy = QVSdk::State().riggedCopy.Get();
  ASSERT_NE(copy, nullptr);
  EXPECT_NE(copy, QVSdk::State().importedModel.Get());
  EXPECT_EQ(FindByName(QVSdk::State().importedModel.Get(), u"HX_Base_BoneRoot"), nullptr);
  CNode* boneRoot = FindByName(copy, u"HX_Base_BoneRoot");
  ASSERT_NE(boneRoot, nullptr);
  for (std::string_view name : core::CharacterizationBones()) {
    CNode* bone = FindByName(boneRoot, W(name));
    ASSERT_NE(bone, nullptr) << name;
    EXPECT_EQ(&bone->GetRtti(), &CNode::Rtti());
    EXPECT_NE(ObjectCast<CKeyframeControl>(bone->GetControl()), nullptr) << name;
  }
  std::size_t meshes = 0;
  for (std::size_t i = 0; i < copy->GetChildCount(); ++i)
    if (auto* mesh = ObjectCast<CTriMesh>(copy->GetChild(i))) {
      ++meshes;
      EXPECT_NE(ObjectCast<CBoneSkinControl>(mesh->GetControl()), nullptr) << i;
    }
  EXPECT_GE(meshes, 1u);

  // The T pose again changes nothing.
  const CMatrix4<float> hand = FindByName(boneRoot, u"HX_Base_L_Hand")->WorldMatrix;
  ASSERT_EQ(module.ConvertToTPoseRotation(copy), QV_OK);
  const CMatrix4<float> again = FindByName(boneRoot, u"HX_Base_L_Hand")->WorldMatrix;
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) EXPECT_NEAR(again(r, c), hand(r, c), 1e-3f);

  // A second hand-over finds the model on the ground.
  ASSERT_EQ(SetCheckedModelToAutoRigModule(&Trace::Callback), 1);
  EXPECT_NEAR(GetModelHeightOffset(), 0.0, 1e-4);
}

// A host that cancels at the first close of each export: 2, every time.
TEST_F(RiggingEndToEnd, CancellingAnswersTwo) {
  QVSdk::State().importedModel = MakeModel(0.0f);
  ASSERT_EQ(SetCheckedModelToAutoRigModule(nullptr), 1);
  Trace::Clear(0);
  EXPECT_EQ(EvaluateBodyJoint(&Trace::Callback), 2);
  ASSERT_EQ(EvaluateBodyJoint(nullptr), 1);
  Trace::Clear(0);
  EXPECT_EQ(EvaluateFingerJoint(&Trace::Callback), 2);
  Trace::Clear(0);
  EXPECT_EQ(AutoRigAll(&Trace::Callback), 2);
  EXPECT_EQ(QVSdk::State().riggedCopy.Get(), nullptr);  // cancelled before the clone
}

}  // namespace
