// The exports end to end with the library's own module and work: a generated
// mannequin as the imported model, handed over, evaluated and rigged.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "QVPallomerSDK.h"
#include "autorig/core/Skeleton.h"
#include "autorig/mannequin/Mannequin.h"
#include "qv/character/BoneSkinControl.h"
#include "qv/control/KeyframeControl.h"
#include "qv/log/Log.h"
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

// The mannequin written as a Y-up OBJ file, lifted by `lift` units.
std::string WriteModel(const std::filesystem::path& folder, float lift) {
  autorig::mannequin::Params p;
  p.targetVertices = 3000;
  auto fig = autorig::mannequin::Generate(p);
  for (core::Mesh& m : fig.model.meshes)
    for (core::Vec3& v : m.positions) v.z += lift;
  const std::string path = (folder / "mannequin.obj").string();
  return autorig::mannequin::WriteObj(path, fig.model, true) ? path : std::string();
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
    folder = std::filesystem::temp_directory_path() / ("qv-rig-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
  }
  void TearDown() override {
    QVSdk::State().ResetToLoadState();
    std::filesystem::remove_all(folder);
  }
  std::filesystem::path folder;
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

// A model read from OBJ carries materials and polygon data: the rigged copy
// is made of copies of them too, and the imported model stays unrigged.
TEST_F(RiggingEndToEnd, RigAllOfAnImportedObjModel) {
  const std::string obj = WriteModel(folder, 0.0f);
  ASSERT_FALSE(obj.empty());
  ASSERT_EQ(ImportModel(obj.c_str(), nullptr), 1);
  ASSERT_EQ(SetCheckedModelToAutoRigModule(nullptr), 1);
  ASSERT_EQ(EvaluateBodyJoint(nullptr), 1);
  ASSERT_EQ(EvaluateFingerJoint(nullptr), 1);
  ASSERT_EQ(AutoRigAll(nullptr), 1);
  CNode* copy = QVSdk::State().riggedCopy.Get();
  ASSERT_NE(copy, nullptr);
  EXPECT_NE(FindByName(copy, u"HX_Base_BoneRoot"), nullptr);
  EXPECT_EQ(FindByName(QVSdk::State().importedModel.Get(), u"HX_Base_BoneRoot"), nullptr);
  std::vector<CBase*> meshes;
  copy->CollectObjects(meshes, ObjectFilter{nullptr, nullptr, &CTriMesh::Rtti(), true, false});
  ASSERT_FALSE(meshes.empty());
  for (CBase* m : meshes) {
    auto* mesh = static_cast<CTriMesh*>(m);
    // The import's keyframe control comes first; the skin is reachable from it.
    bool skinned = false;
    for (CControl* c = mesh->GetControl(); c != nullptr; c = c->GetNextControl())
      skinned = skinned || ObjectCast<CBoneSkinControl>(c) != nullptr;
    EXPECT_TRUE(skinned);
    EXPECT_NE(mesh->GetMaterial(), nullptr);
  }
}

TEST_F(RiggingEndToEnd, HandOverEvaluateAndRigAll) {
  EXPECT_EQ(SetCheckedModelToAutoRigModule(&Trace::Callback), -1);  // nothing imported
  const std::string obj = WriteModel(folder, 5.0f);
  ASSERT_FALSE(obj.empty());
  ASSERT_EQ(ImportModel(obj.c_str(), nullptr), 1);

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

  // Texts: every body and finger joint, the thumb tips with a rotation.
  const std::string all = GetAllJointsInfo(false);
  EXPECT_EQ(all.rfind("{\n\"HX_Base_Hip\":{\n    \"Position\": [ ", 0), 0u) << all.substr(0, 80);
  for (std::string_view name : core::CharacterizationBones())
    EXPECT_NE(all.find("\"" + std::string(name) + "\":{"), std::string::npos) << name;
  EXPECT_NE(all.find("\"HX_Base_L_Thumb3\":{\n    \"Position\": [ "), std::string::npos);
  EXPECT_NE(all.find("\n    \"Rotation\": [ "), std::string::npos);
  EXPECT_EQ(all.substr(all.size() - 25), "    \"Type\": \"Finger\"\n}\n}\n");
  EXPECT_EQ(std::string(GetJointInfo("HX_Base_Nope", false)), "");
  EXPECT_EQ(std::string(ConvertRotationPallomerToAutoRig(0, 0, 0, 1)),
            "{\n    \"Rotation\": [ 0.000000, 0.000000, 0.000000, 1.000000 ],\n}\n");

  // A Y-up edit: host (0.3, 1.2, 0.1) is engine (0.3, -0.1, 1.2), and reads back the same.
  ASSERT_EQ(SetJointPosition("HX_Base_L_Forearm", 0.3, 1.2, 0.1, true, nullptr), 1);
  const CVector3<float> elbow = module.GetJointNode(u"HX_Base_L_Forearm")->WorldMatrix.GetTranslation();
  EXPECT_NEAR(elbow.x, 0.3f, 1e-5f);
  EXPECT_NEAR(elbow.y, -0.1f, 1e-5f);
  EXPECT_NEAR(elbow.z, 1.2f, 1e-5f);
  EXPECT_EQ(std::string(GetJointInfo("HX_Base_L_Forearm", true)),
            "{\n    \"Position\": [ 0.300000, 1.200000, 0.100000 ],\n    \"Mask\": \"false\",\n"
            "    \"Type\": \"Body\"\n}");
  EXPECT_EQ(SetJointPosition("HX_Base_Nope", 0, 0, 0, false, nullptr), -1);
  EXPECT_EQ(SetJointMask("HX_Base_L_Forearm", true), 1);
  EXPECT_EQ(IsJointMasked("HX_Base_L_Forearm"), 1);
  EXPECT_EQ(CanSetJointMask("HX_Base_L_Index1"), 0);
  ASSERT_EQ(EvaluateBodyJoint(nullptr), 1);  // the masked elbow stays
  EXPECT_NEAR(module.GetJointNode(u"HX_Base_L_Forearm")->WorldMatrix.GetTranslation().z, 1.2f, 1e-5f);
  EXPECT_EQ(SetJointMask("HX_Base_L_Forearm", false), 1);
  ASSERT_EQ(EvaluateBodyJoint(nullptr), 1);
  ASSERT_EQ(EvaluateFingerJoint(nullptr), 1);

  // A second hand-over finds the model on the ground.
  ASSERT_EQ(SetCheckedModelToAutoRigModule(nullptr), 1);
  EXPECT_NEAR(GetModelHeightOffset(), 0.0, 1e-4);
  ASSERT_EQ(EvaluateBodyJoint(nullptr), 1);
  ASSERT_EQ(EvaluateFingerJoint(nullptr), 1);

  // Fingers rig the imported model itself (no copy is made of it).
  Trace::Clear();
  ASSERT_EQ(AutoRigFinger(&Trace::Callback), 1);
  ExpectStages({{0.7, 8}, {0.95, 8}, {1.0, 8}});
  EXPECT_EQ(QVSdk::State().riggedCopy.Get(), nullptr);
  CNode* model = QVSdk::State().importedModel.Get();
  ASSERT_NE(FindByName(model, u"HX_Base_BoneRoot"), nullptr);
  for (std::string_view name : core::CharacterizationBones())
    EXPECT_NE(FindByName(model, W(name)), nullptr) << name;
}

// AutoRigAll rigs a copy of the imported model (here built in-process).
TEST_F(RiggingEndToEnd, RigAllIntoACopy) {
  QVSdk::State().importedModel = MakeModel(0.0f);
  AutoRig::CAutoRig& module = QVSdk::State().Module();
  ASSERT_EQ(SetCheckedModelToAutoRigModule(nullptr), 1);
  ASSERT_EQ(EvaluateBodyJoint(nullptr), 1);
  ASSERT_EQ(EvaluateFingerJoint(nullptr), 1);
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

}

// Setting down a model that is already skinned binds its skin again to the
// lowered vertices. Here the skin was bound with its bone at the origin and
// the bone has since risen by 1, so the mesh stands 1 above its data; were
// the skin not bound again, it would lift the set-down mesh by that 1 a
// second time.
TEST_F(RiggingEndToEnd, SettingDownASkinnedModelBindsItsSkinAgain) {
  CPointer<CNode> root(new CNode), bone(new CNode);
  root->SetName(u"Model");
  bone->SetName(u"Bone");
  root->AttachChild(bone.Get());
  CPointer<CTriMeshData> data(new CTriMeshData);
  data->AllocateXYZ(3);
  for (std::size_t v = 0; v < 3; ++v) data->XYZ[v] = CVector3<float>(float(v), 0, 5.0f + float(v));
  data->AllocateTriangles(1);
  for (std::uint32_t c = 0; c < 3; ++c) data->XYZTriIndex[c] = c;
  data->UpdateBound();
  CPointer<CTriMesh> mesh(new CTriMesh);
  mesh->SetName(u"Body");
  mesh->SetGeometryData(data.Get());
  root->AttachChild(mesh.Get());
  auto* skin = new CBoneSkinControl;
  ASSERT_EQ(mesh->AddControl(skin), QV_OK);
  skin->AddBone(bone.Get(), CMatrix4<float>(), CMatrix4<float>());
  skin->SkinWeightSet.push_back(CBoneSkinControl::WeightSet(3, {{1.0f}, {0}}));
  CMatrix4<float> raised;
  raised.SetTranslation(CVector3<float>(0, 0, 1));
  // One data pass of the mesh with the bone raised, then its positions.
  auto skinned = [&] {
    bone->WorldMatrix = raised;
    mesh->WorldMatrix = CMatrix4<float>();
    EXPECT_EQ(mesh->EvaluateData(0), QV_OK);
    for (CControl* c = mesh->GetControl(); c != nullptr; c = c->GetNextControl()) c->EvaluateRts(0);
    mesh->UpdateWorldXYZ(false);
  };
  skinned();
  ASSERT_NEAR(mesh->WorldXYZ[0].z, 6.0f, 1e-4f);

  QVSdk::State().importedModel = root;
  SetCheckedModelToAutoRigModule(nullptr);  // the module refuses a triangle; the model stays set down
  EXPECT_NEAR(QVSdk::State().modelHeightOffset, 6.0f, 1e-4f);
  skinned();
  for (std::size_t v = 0; v < 3; ++v) EXPECT_NEAR(mesh->WorldXYZ[v].z, float(v), 1e-4f) << v;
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

// A body of boxes standing on legs that end flat, with no feet and no bend:
// nothing tells its front. It rigs facing -Y, and the log says that this
// facing was taken, not found; the mannequin, which shows its front, adds
// no such record.
TEST_F(RiggingEndToEnd, AFacingTakenNotFoundIsLogged) {
  struct Box {
    float x0, y0, z0, x1, y1, z1;
  };
  const Box boxes[] = {{-0.2f, -0.07f, 0.0f, -0.06f, 0.07f, 0.9f},  {0.06f, -0.07f, 0.0f, 0.2f, 0.07f, 0.9f},
                       {-0.22f, -0.1f, 0.85f, 0.22f, 0.1f, 1.5f},   {-0.85f, -0.05f, 1.38f, 0.85f, 0.05f, 1.48f},
                       {-0.05f, -0.05f, 1.48f, 0.05f, 0.05f, 1.56f}, {-0.1f, -0.11f, 1.56f, 0.1f, 0.11f, 1.8f}};
  const std::string obj = (folder / "blocks.obj").string();
  {
    std::ofstream out(obj);
    int base = 1;
    for (const Box& b : boxes) {
      for (int i = 0; i < 8; ++i)  // Y up: the engine's (x, y, z) is the file's (x, z, -y)
        out << "v " << (i & 1 ? b.x1 : b.x0) << ' ' << (i & 4 ? b.z1 : b.z0) << ' ' << -(i & 2 ? b.y1 : b.y0) << '\n';
      static const int quads[6][4] = {{0, 2, 3, 1}, {4, 5, 7, 6}, {0, 1, 5, 4}, {2, 6, 7, 3}, {0, 4, 6, 2}, {1, 3, 7, 5}};
      for (const auto& q : quads)
        out << "f " << base + q[0] << ' ' << base + q[1] << ' ' << base + q[2] << ' ' << base + q[3] << '\n';
      base += 8;
    }
  }
  std::vector<std::string> lines;
  SetLogSink([&](std::string_view line) { lines.emplace_back(line); });
  const auto notes = [&] {
    std::vector<std::string> found;
    for (const std::string& l : lines)
      if (l.rfind("QVPallomer info: EvaluateBodyJoint: ", 0) == 0) found.push_back(l);
    return found;
  };
  ASSERT_EQ(ImportModel(obj.c_str(), nullptr), 1);
  ASSERT_EQ(SetCheckedModelToAutoRigModule(nullptr), 1);
  ASSERT_EQ(EvaluateBodyJoint(nullptr), 1);
  std::vector<std::string> found = notes();
  ASSERT_EQ(found.size(), 1u);
  EXPECT_NE(found[0].find("facing"), std::string::npos) << found[0];
  EXPECT_NE(found[0].find("-Y"), std::string::npos) << found[0];

  lines.clear();
  QVSdk::State().importedModel = MakeModel(0.0f);
  ASSERT_EQ(SetCheckedModelToAutoRigModule(nullptr), 1);
  ASSERT_EQ(EvaluateBodyJoint(nullptr), 1);
  SetLogSink({});
  EXPECT_TRUE(notes().empty()) << notes()[0];
}

}  // namespace
