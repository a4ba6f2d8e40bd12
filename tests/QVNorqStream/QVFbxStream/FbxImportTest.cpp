// The FBX import on files made at test time: the generated skinned mannequin
// (assimp's writer) against its manifest, hand-written files for pivots,
// geometric offsets, short polygons, cameras, lights and a non-ASCII take,
// and damaged or hostile files.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <random>
#include <set>

#include "FbxFixtures.h"
#include "fbxmannequin/FbxMannequin.h"
#include "qv/cameralight/Camera.h"
#include "qv/cameralight/CameraControls.h"
#include "qv/character/BoneSkinControl.h"
#include "qv/charcreate/MorphTargetData.h"
#include "qv/facial/MorphWeightClipLayer.h"
#include "qv/facial/MorphWeightControls.h"
#include "qv/facial/MorpherControl.h"
#include "qv/control/KeyframeControl.h"
#include "qv/foundation/TextCodec.h"
#include "qv/object/RawData.h"
#include "qv/object/SmallRecords.h"
#include "qv/scene/PolyMeshData.h"

using namespace QV;
using fbx_test::TempFolder;

// assimp leaks parts of a scene whose reading it gives up on; those are not
// ours to free.
extern "C" __attribute__((visibility("default"), used)) const char* __lsan_default_suppressions() {
  return "leak:libassimp\n";
}

namespace {

CNode* FindNode(CSpatial* s, const WString& name) {
  auto* n = ObjectCast<CNode>(s);
  if (!n) return nullptr;
  if (n->GetName() == name) return n;
  for (std::size_t i = 0; i < n->GetChildCount(); ++i)
    if (CNode* f = FindNode(n->GetChild(i), name)) return f;
  return nullptr;
}

std::vector<CTriMesh*> Meshes(CNode& root) {
  std::vector<CBase*> found;
  ObjectFilter filter;
  filter.Rtti = &CTriMesh::Rtti();
  root.CollectObjects(found, filter);
  std::vector<CTriMesh*> out;
  for (CBase* b : found)
    if (std::find(out.begin(), out.end(), b) == out.end()) out.push_back(static_cast<CTriMesh*>(b));
  return out;
}

template <class T>
T* FirstControl(const CTelra& object) {
  for (CControl* c = object.GetControl(); c; c = c->GetNextControl())
    if (auto* k = ObjectCast<T>(c)) return k;
  return nullptr;
}

WString W(const std::string& s) { return Utf8ToWide(s); }

Result Load(const std::string& path, CPointer<CNode>& root, FbxLoadReport* report = nullptr) {
  FbxLoadSettings settings;
  settings.Path = W(path);
  return LoadFbxScene(root, settings, false, nullptr, report);
}

void ExpectNear(const CVector3<float>& got, const std::array<double, 3>& want, double tolerance, const char* what) {
  EXPECT_NEAR(got.x, want[0], tolerance) << what;
  EXPECT_NEAR(got.y, want[1], tolerance) << what;
  EXPECT_NEAR(got.z, want[2], tolerance) << what;
}

class FbxImport : public ::testing::Test {
 protected:
  void SetUp() override { fbx_test::Setup(); }
  TempFolder folder;
};

// ---- the generated mannequin

void CheckMannequin(const std::string& path, const fbxmannequin::Manifest& m) {
  CPointer<CNode> root;
  FbxLoadReport report;
  ASSERT_EQ(Load(path, root, &report), QV_OK);
  ASSERT_TRUE(root);
  ASSERT_EQ(report.TakeNames.size(), 1u);
  EXPECT_EQ(WideToUtf8(report.TakeNames[0]), m.takeName);
  const std::vector<CTriMesh*> meshes = Meshes(*root);
  ASSERT_EQ(meshes.size(), 1u);
  CTriMesh& mesh = *meshes[0];
  EXPECT_EQ(WideToUtf8(mesh.GetName()), m.meshName);
  auto* data = ObjectCast<CPolyMeshData>(mesh.GetData(0));
  ASSERT_NE(data, nullptr);
  EXPECT_EQ(static_cast<int>(data->XYZ.GetCount()), m.vertices);
  EXPECT_EQ(static_cast<int>(data->TriangleQuantity), m.triangles);
  // Every bone of the armature is a node; the skin keeps the bones that move
  // a vertex, with the manifest's weights.
  for (const std::string& bone : m.bones) EXPECT_NE(FindNode(root.Get(), W(bone)), nullptr) << bone;
  auto* skin = FirstControl<CBoneSkinControl>(mesh);
  ASSERT_NE(skin, nullptr);
  ASSERT_EQ(skin->SkinWeightSet.size(), 1u);
  int weighted = 0, influences = 0;
  for (const auto& w : skin->SkinWeightSet[0]) {
    weighted += w.PureWeight.empty() ? 0 : 1;
    influences += static_cast<int>(w.PureWeight.size());
  }
  EXPECT_EQ(weighted, m.weightedVertices);
  EXPECT_EQ(influences, m.influences);
  // Weights by position (the text file keeps six digits): each vertex of
  // the file against the manifest.
  auto snap = [](double x, double y, double z) {
    return std::array<long long, 3>{std::llround(x * 1e4), std::llround(y * 1e4), std::llround(z * 1e4)};
  };
  std::map<std::array<long long, 3>, std::size_t> byPosition;
  std::set<std::array<long long, 3>> crowded;
  for (std::size_t v = 0; v < m.positions.size(); ++v) {
    const auto key = snap(m.positions[v][0], m.positions[v][2], -m.positions[v][1]);
    if (!byPosition.emplace(key, v).second) crowded.insert(key);
  }
  int checked = 0;
  for (std::uint32_t v = 0; v < data->XYZ.GetCount() && checked < 300; ++v) {
    const CVector3<float>& p = data->XYZ[v];
    const auto key = snap(p.x, p.y, p.z);
    auto it = byPosition.find(key);
    if (it == byPosition.end() || crowded.count(key)) continue;
    ++checked;
    const auto& want = m.weights[it->second];
    const auto& got = skin->SkinWeightSet[0][v];
    for (const auto& [boneIndex, weight] : want) {
      if (weight <= 0) continue;
      const WString name = W(m.bones[boneIndex]);
      float found = 0;
      for (std::size_t k = 0; k < got.BoneID.size(); ++k)
        if (skin->ReferenceBone[got.BoneID[k]]->GetName() == name) found = got.PureWeight[k];
      EXPECT_NEAR(found, weight, 1e-4) << m.bones[boneIndex] << " on vertex " << v;
    }
  }
  EXPECT_GT(checked, 100);
  // The blend shape: one base morph that lifts the head's positions.
  CMorpherControl* morpher = FirstControl<CMorpherControl>(mesh);
  ASSERT_NE(morpher, nullptr);
  ASSERT_EQ(morpher->GetMorphBaseCount(), 1u);
  CPointer<CMorphData> shape = morpher->GetMorphBase(0);
  EXPECT_EQ(WideToUtf8(shape->GetName()), m.shapeName);
  CBuffer<CVector3<float>> offsets;
  ASSERT_EQ(shape->GetVertexOffsets(offsets), QV_OK);
  ASSERT_EQ(offsets.GetCount(), data->XYZ.GetCount());
  int moved = 0;
  for (const CVector3<float>& o : offsets) {
    if (o.x == 0 && o.y == 0 && o.z == 0) continue;
    ++moved;
    EXPECT_NEAR(o.y, m.shapeLift, 1e-4 * m.height);  // the file's up axis
    EXPECT_NEAR(std::fabs(o.x) + std::fabs(o.z), 0, 1e-4 * m.height);
  }
  EXPECT_EQ(moved, m.shapeMovedVertices);
  // The take: one key per frame at 60 frames per second.
  CNode* animated = FindNode(root.Get(), W(m.animatedBone));
  ASSERT_NE(animated, nullptr);
  auto* keys = FirstControl<CKeyframeControl>(*animated);
  ASSERT_NE(keys, nullptr);
  EXPECT_EQ(keys->GetKeyCount(), static_cast<std::uint64_t>(std::llround(m.takeSeconds * 60)) + 1);
  for (const fbxmannequin::Sample& s : m.samples) {
    const QVTime t = static_cast<QVTime>(std::llround(s.seconds * 6000));
    ASSERT_EQ(root->UpdateWorld(t, t, 60.0f, false, 1), QV_OK);
    CNode* node = FindNode(root.Get(), W(s.node));
    ASSERT_NE(node, nullptr) << s.node;
    ExpectNear(node->WorldMatrix.GetTranslation(), s.position, 1e-4 * m.height, s.node.c_str());
  }
  // At rest the skinned mesh lies where the file has it.
  ASSERT_EQ(root->UpdateWorld(0, 0, 60.0f, false, 0), QV_OK);
  if (!mesh.IsWorldXYZUpdated()) mesh.UpdateWorldXYZ(false);
  for (std::uint32_t v = 0; v < data->XYZ.GetCount(); v += 97) {
    const CVector3<float>& p = data->XYZ[v];
    const CVector3<float>& w = mesh.WorldXYZ[v];
    EXPECT_NEAR(w.x, p.x, 1e-4 * m.height);
    EXPECT_NEAR(w.y, -p.z, 1e-4 * m.height);
    EXPECT_NEAR(w.z, p.y, 1e-4 * m.height);
  }
}

TEST_F(FbxImport, GeneratedMannequinMatchesItsManifest) {
  for (bool ascii : {true, false}) {
    SCOPED_TRACE(ascii ? "ascii" : "binary");
    fbxmannequin::Options options;
    options.ascii = ascii;
    fbxmannequin::Manifest manifest;
    std::string error;
    const std::string path = (folder.path / (ascii ? "mannequin-ascii.fbx" : "mannequin.fbx")).string();
    ASSERT_TRUE(fbxmannequin::Write(path, options, manifest, error)) << error;
    CheckMannequin(path, manifest);
  }
}

// ---- hand-written files

TEST_F(FbxImport, PivotsGeometricOffsetAndShortPolygons) {
  CPointer<CNode> root;
  ASSERT_EQ(Load(folder.Write("pivots.fbx", fbx_test::PivotsFile()), root), QV_OK);
  CNode* box = FindNode(root.Get(), u"Box");
  ASSERT_NE(box, nullptr);
  EXPECT_EQ(box->Inherited, 0x1C0u);
  // Pre- and post-rotation are kept as data.
  CFbxRawData* raw = nullptr;
  for (CCustomData* d = box->GetCustomData(); d; d = d->GetNext())
    if (auto* r = ObjectCast<CFbxRawData>(d)) raw = r;
  ASSERT_NE(raw, nullptr);
  EXPECT_TRUE(raw->Info);
  EXPECT_NEAR(raw->PreRotation[0], 90, 1e-4);
  EXPECT_NEAR(raw->PostRotation[1], 30, 1e-4);
  // The polygon of two corners adds no triangle.
  const std::vector<CTriMesh*> meshes = Meshes(*root);
  ASSERT_EQ(meshes.size(), 1u);
  auto* data = ObjectCast<CPolyMeshData>(meshes[0]->GetData(0));
  ASSERT_NE(data, nullptr);
  EXPECT_EQ(data->TriangleQuantity, 1u);
  EXPECT_EQ(data->Polygons.size(), 2u);
  // World position of the file's vertex (1, 0, 0): T + Rpre R Rpost^-1 (GT + v)
  // in the file's frame, (x, -z, y) in the engine's.
  ASSERT_EQ(root->UpdateWorld(0, 0, 60.0f, false, 0), QV_OK);
  CTriMesh& mesh = *meshes[0];
  if (!mesh.IsWorldXYZUpdated()) mesh.UpdateWorldXYZ(false);
  const double a = -30 * 3.14159265358979323846 / 180;
  const std::array<double, 3> file = {std::cos(a) + 5 * std::sin(a), 0, -std::sin(a) + 5 * std::cos(a)};  // Ry(-30) (1, 0, 5)
  const std::array<double, 3> turned = {file[0], -file[2], file[1]};  // Rx(90)
  const std::array<double, 3> world = {turned[0] + 1, turned[1] + 2, turned[2] + 3};
  bool found = false;
  for (std::uint32_t v = 0; v < data->XYZ.GetCount(); ++v)
    if (std::fabs(mesh.WorldXYZ[v].x - world[0]) < 1e-4 && std::fabs(mesh.WorldXYZ[v].y + world[2]) < 1e-4 &&
        std::fabs(mesh.WorldXYZ[v].z - world[1]) < 1e-4)
      found = true;
  EXPECT_TRUE(found) << "no vertex at the expected world position";
}

TEST_F(FbxImport, TakeWithNonAsciiNameCamerasAndLights) {
  CPointer<CNode> root;
  FbxLoadReport report;
  ASSERT_EQ(Load(folder.Write("take.fbx", fbx_test::TakeFile()), root, &report), QV_OK);
  ASSERT_EQ(report.TakeNames.size(), 1u);
  EXPECT_EQ(report.TakeNames[0], u"T\u00e4nzer");
  CNode* mover = FindNode(root.Get(), u"Mover");
  ASSERT_NE(mover, nullptr);
  // Both cameras stay under their parent; the light and its subtree are gone.
  EXPECT_NE(FindNode(mover, u"CamA"), nullptr);
  EXPECT_NE(FindNode(mover, u"CamB"), nullptr);
  EXPECT_EQ(FindNode(root.Get(), u"Lamp"), nullptr);
  EXPECT_EQ(FindNode(root.Get(), u"UnderLamp"), nullptr);
  auto* keys = FirstControl<CKeyframeControl>(*mover);
  ASSERT_NE(keys, nullptr);
  EXPECT_EQ(keys->GetKeyCount(), 61u);
  // Each camera node holds a camera object with its settings and one
  // field-of-view and one transform key per frame of the take.
  CCamera* cameras[2] = {nullptr, nullptr};
  for (int c = 0; c < 2; ++c) {
    CNode* node = FindNode(mover, c == 0 ? u"CamA" : u"CamB");
    for (std::size_t i = 0; i < node->GetChildCount(); ++i)
      if (auto* camera = ObjectCast<CCamera>(node->GetChild(i))) cameras[c] = camera;
    ASSERT_NE(cameras[c], nullptr) << c;
    CCamera& camera = *cameras[c];
    EXPECT_TRUE(camera.Lock);
    EXPECT_GE(camera.FrustumN, 1.0f);
    EXPECT_LE(camera.FrustumF, 99999.0f);
    EXPECT_EQ(camera.FovAxis, CCamera::FOV_X);
    auto* fov = FirstControl<CCameraControl>(camera);
    auto* place = FirstControl<CCameraKeyframeControl>(camera);
    ASSERT_NE(fov, nullptr);
    ASSERT_NE(place, nullptr);
    ASSERT_EQ(fov->GetFovKeys().size(), 61u);
    EXPECT_EQ(fov->GetFovKeys().back().Time, 6000);
    EXPECT_GT(fov->GetFovKeys()[0].FrustumFov, 0.0f);
    EXPECT_LT(fov->GetFovKeys()[0].FrustumFov, 3.1416f);
    EXPECT_EQ(place->GetKeyCount(), 61u);
  }
  for (const auto& [frame, x] : std::vector<std::pair<int, double>>{{0, 0}, {30, 5}, {60, 10}}) {
    const QVTime t = frame * 100;
    ASSERT_EQ(root->UpdateWorld(t, t, 60.0f, false, 0), QV_OK);
    EXPECT_NEAR(mover->WorldMatrix.GetTranslation().x, x, 1e-4) << frame;
    EXPECT_NEAR(FindNode(mover, u"CamB")->WorldMatrix.GetTranslation().z, 2, 1e-4) << frame;
    // The cameras ride with the mover, looking down the file's X axis.
    for (int c = 0; c < 2; ++c) {
      const CVector3<float> eye = cameras[c]->WorldEyeLocation, look = cameras[c]->WorldEyeDirection;
      EXPECT_NEAR(eye.x, x, 1e-4) << frame;
      EXPECT_NEAR(eye.z, c + 1, 1e-4) << frame;
      EXPECT_NEAR(look.x, 1, 1e-4) << frame;
    }
  }
}

// Blend shapes: one base morph per channel with a single shape (offsets
// below 0.00001 dropped), in-between shapes refused with a problem record;
// the take's weight curve lands on the key morpher, which then takes the
// morphs over from the first morpher.
TEST_F(FbxImport, BlendShapesBecomeMorphsWithTheirWeightKeys) {
  const std::string file = folder.Write("blend.fbx", fbx_test::BlendShapeFile());
  for (bool keepSource : {true, false}) {
    SCOPED_TRACE(keepSource ? "source tree" : "with the take");
    FbxLoadSettings settings;
    settings.Path = W(file);
    settings.KeepSourceTree = keepSource;
    CPointer<CNode> root;
    FbxLoadReport report;
    ASSERT_EQ(LoadFbxScene(root, settings, false, nullptr, &report), QV_OK);
    const std::vector<CTriMesh*> meshes = Meshes(*root);
    ASSERT_EQ(meshes.size(), 1u);
    CTriMesh& mesh = *meshes[0];
    int multiTarget = 0;
    for (const StreamRecord& r : report.Problems) multiTarget += r.Text == u"Multi-Target Shape" ? 1 : 0;
    EXPECT_EQ(multiTarget, 1);
    std::vector<CMorpherControl*> morphers;
    for (CControl* c = mesh.GetControl(); c; c = c->GetNextControl())
      if (auto* m = ObjectCast<CMorpherControl>(c)) morphers.push_back(m);
    ASSERT_EQ(morphers.size(), 1u);
    CMorpherControl& morpher = *morphers[0];
    EXPECT_FALSE(morpher.Active);
    ASSERT_EQ(morpher.GetMorphBaseCount(), 1u);
    CPointer<CMorphData> smile = morpher.GetMorphBase(0);
    CBuffer<CVector3<float>> offsets;
    ASSERT_EQ(smile->GetVertexOffsets(offsets), QV_OK);
    auto* data = ObjectCast<CPolyMeshData>(mesh.GetData(0));
    ASSERT_EQ(offsets.GetCount(), data->XYZ.GetCount());
    // Only the file's corner 2, at (1, 1, 0), moves: by (0, 0, 1) in the
    // mesh's own (the file's) frame.
    int moved = 0;
    for (std::uint32_t v = 0; v < offsets.GetCount(); ++v) {
      const CVector3<float>& o = offsets[v];
      if (o.x == 0 && o.y == 0 && o.z == 0) continue;
      ++moved;
      EXPECT_NEAR(data->XYZ[v].x, 1, 1e-6);
      EXPECT_NEAR(data->XYZ[v].y, 1, 1e-6);
      EXPECT_EQ(o.x, 0);
      EXPECT_EQ(o.y, 0);
      EXPECT_NEAR(o.z, 1, 1e-6);
    }
    EXPECT_EQ(moved, 1);
    CMorphWeightLayerControl* layers = nullptr;
    for (CControl* c = morpher.GetControl(); c; c = c->GetNextControl())
      if (auto* l = ObjectCast<CMorphWeightLayerControl>(c)) layers = l;
    if (keepSource) {
      // No take: the morpher stays as made, switched off by the clean-up.
      EXPECT_EQ(layers, nullptr);
      EXPECT_EQ(morpher.GetName(), u"");
      continue;
    }
    // The key morpher took the morph and the first morpher's name, and has
    // no targets left and one empty morph-target record.
    EXPECT_EQ(morpher.GetMorphTargetCount(), 0u);
    int records = 0;
    for (CCustomData* d = morpher.GetCustomData(); d; d = d->GetNext()) records += ObjectCast<CMorphTargetData>(d) ? 1 : 0;
    EXPECT_EQ(records, 1);
    ASSERT_NE(layers, nullptr);
    EXPECT_EQ(layers->GetName(), u"Talk");
    ASSERT_EQ(layers->GetLayerCount(), 1u);
    auto* keys = ObjectCast<CMorphWeightKeyControl>(layers->GetLayer(0));
    ASSERT_NE(keys, nullptr);
    ASSERT_EQ(keys->GetKeys().size(), 1u);
    const auto& channel = keys->GetKeys()[0];
    ASSERT_EQ(channel.size(), 3u);
    const std::pair<QVTime, float> want[] = {{0, 0.0f}, {3000, 0.5f}, {6000, 1.0f}};
    for (std::size_t k = 0; k < 3; ++k) {
      EXPECT_EQ(channel[k].Time, want[k].first) << k;
      EXPECT_NEAR(channel[k].Weight, want[k].second, 1e-6) << k;
    }
  }
}

// The top-level bake: the root ends at rest, its child (the mesh node)
// keeps no rotation, and the mesh, bound again, and its morph shape lie
// where they did in every frame.
TEST_F(FbxImport, TopLevelBakeKeepsTheWorldAndTheMorphShapes) {
  const std::string file = folder.Write("turned-blend.fbx", fbx_test::TurnedBlendShapeFile());
  CPointer<CNode> roots[2];
  for (int bake = 0; bake < 2; ++bake) {
    FbxLoadSettings settings;
    settings.Path = W(file);
    settings.BakeTopLevels = bake == 1;
    ASSERT_EQ(LoadFbxScene(roots[bake], settings, false, nullptr), QV_OK) << bake;
  }
  CNode& baked = *roots[1];
  auto* rootKeys = FirstControl<CKeyframeControl>(baked);
  ASSERT_NE(rootKeys, nullptr);
  EXPECT_EQ(rootKeys->GetKeyCount(), 61u);
  CNode* rig = FindNode(&baked, u"Face");
  ASSERT_NE(rig, nullptr);
  auto* rigKeys = FirstControl<CKeyframeControl>(*rig);
  ASSERT_NE(rigKeys, nullptr);
  EXPECT_EQ(rigKeys->GetKeyCount(), 61u);
  for (std::uint64_t k = 0; k < rigKeys->GetKeyCount(); k += 30) {
    CTransform<float> root, child;
    ASSERT_EQ(rootKeys->GetKeyTransform(k, root), QV_OK);
    ASSERT_EQ(rigKeys->GetKeyTransform(k, child), QV_OK);
    EXPECT_NEAR(root.Translate.x, 0, 1e-6);
    EXPECT_NEAR(std::fabs(root.Rotate.w), 1, 1e-6);
    EXPECT_NEAR(std::fabs(child.Rotate.w), 1, 1e-6) << k;
    EXPECT_NEAR(child.Translate.x, 10.0 * k / 60, 1e-4) << k;
  }
  for (QVTime t : {0, 3000, 6000}) {
    std::vector<CVector3<float>> world[2];
    for (int bake = 0; bake < 2; ++bake) {
      ASSERT_EQ(roots[bake]->UpdateWorld(t, t, 60.0f, false, 0), QV_OK);
      for (CTriMesh* mesh : Meshes(*roots[bake])) {
        if (!mesh->IsWorldXYZUpdated()) mesh->UpdateWorldXYZ(false);
        world[bake].assign(mesh->WorldXYZ.begin(), mesh->WorldXYZ.end());
      }
    }
    ASSERT_EQ(world[0].size(), 4u);
    ASSERT_EQ(world[1].size(), 4u);
    for (std::size_t v = 0; v < 4; ++v)
      for (int c = 0; c < 3; ++c) EXPECT_NEAR(world[1][v][c], world[0][v][c], 1e-4) << t << " vertex " << v;
  }
  // The morph shape moves the same vertex by the same world offset.
  CBuffer<CVector3<float>> offsets[2];
  for (int bake = 0; bake < 2; ++bake) {
    CTriMesh& mesh = *Meshes(*roots[bake])[0];
    auto* morpher = FirstControl<CMorpherControl>(mesh);
    ASSERT_NE(morpher, nullptr);
    ASSERT_EQ(morpher->GetMorphBaseCount(), 1u);
    ASSERT_EQ(morpher->GetMorphTargetCount(), 0u);
    ASSERT_EQ(morpher->GetMorphBase(0)->GetVertexOffsets(offsets[bake]), QV_OK);
    ASSERT_EQ(roots[bake]->UpdateWorld(0, 0, 60.0f, false, 0), QV_OK);
    for (CVector3<float>& o : offsets[bake]) CVector3<float>::TransformNormal(o, mesh.WorldMatrix);
  }
  ASSERT_EQ(offsets[0].GetCount(), offsets[1].GetCount());
  int moved = 0;
  for (std::uint64_t v = 0; v < offsets[0].GetCount(); ++v) {
    moved += offsets[0][v].Length() > 0.5f ? 1 : 0;
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(offsets[1][v][c], offsets[0][v][c], 1e-4) << v;
  }
  EXPECT_EQ(moved, 1);
}

// The clean-up after the import: the source tag once, and on request the
// mesh nodes flattened two levels up.
TEST_F(FbxImport, CleanUpTagsTheSourceAndFlattensOnRequest) {
  const std::string file = folder.Write("nested.fbx", fbx_test::NestedFile());
  for (bool flatten : {false, true}) {
    FbxLoadSettings settings;
    settings.Path = W(file);
    settings.FlattenMeshNodes = flatten;
    CPointer<CNode> root;
    ASSERT_EQ(LoadFbxScene(root, settings, false, nullptr), QV_OK);
    int tags = 0;
    for (CCustomData* d = root->GetCustomData(); d; d = d->GetNext())
      tags += (ObjectCast<CRawData>(d) && d->GetName() == u"ujq_fbx_source") ? 1 : 0;
    EXPECT_EQ(tags, 1);
    CNode* panel = FindNode(root.Get(), u"Panel");
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(panel->GetParent() == root.Get(), flatten);
    EXPECT_EQ(FindNode(root.Get(), u"Outer") == nullptr, flatten);
    EXPECT_EQ(panel->CustomID, 0xFD000000u);
  }
}

// ---- damaged and hostile files

TEST_F(FbxImport, DamagedAndHostileFilesAnswerTheirCodes) {
  std::string good;
  {
    fbxmannequin::Options options;
    options.ascii = true;
    options.targetVertices = 500;
    fbxmannequin::Manifest manifest;
    std::string error;
    good = (folder.path / "good.fbx").string();
    ASSERT_TRUE(fbxmannequin::Write(good, options, manifest, error)) << error;
  }
  std::string bytes;
  {
    std::ifstream in(good, std::ios::binary);
    bytes.assign(std::istreambuf_iterator<char>(in), {});
  }
  std::mt19937 random(7);
  std::string noise(4096, '\0');
  for (char& c : noise) c = static_cast<char>(random());
  std::string flipped = bytes;
  for (std::size_t i = bytes.size() / 3; i < bytes.size(); i += 37) flipped[i] = '\x7f';
  const std::string binaryHeader = std::string("Kaydara FBX Binary  \0\x1a\0", 23) + std::string("\xe8\x1c\0\0", 4) +
                                   std::string(64, '\xff');
  // The nested file with its outer model hung again below the panel: 200,
  // 210 and 220 are each other's parents.
  const std::string nested = fbx_test::NestedFile();
  std::string loopText = nested;
  loopText.insert(loopText.rfind('}'), "\tC: \"OO\",200,220\n");
  const std::string deepText = fbx_test::Header() + std::string(1100, '{') + std::string(1100, '}') + "\n";
  // A chain of 60 models below the root.
  std::string chainText = fbx_test::Header() + "Objects:  {\n";
  std::string links = "Connections:  {\n";
  for (int i = 0; i < 60; ++i) {
    chainText += "\tModel: " + std::to_string(300 + i) + ", \"Model::M" + std::to_string(i) +
                 "\", \"Null\" {\n\t\tVersion: 232\n\t}\n";
    links += "\tC: \"OO\"," + std::to_string(300 + i) + "," + (i ? std::to_string(299 + i) : "0") + "\n";
  }
  chainText += "}\n" + links + "}\n";
  // Binary records of version 7400: end offset, property count, property
  // bytes, name, properties, then the nested records and an empty record.
  struct BinaryRecord {
    std::string name;
    std::string properties;
    std::uint32_t count = 0;
    std::vector<BinaryRecord> children;
  };
  std::function<std::string(const BinaryRecord&, std::size_t)> write = [&](const BinaryRecord& r, std::size_t at) {
    std::string nestedBytes;
    for (const BinaryRecord& c : r.children)
      nestedBytes += write(c, at + 13 + r.name.size() + r.properties.size() + nestedBytes.size());
    if (!r.children.empty()) nestedBytes += std::string(13, '\0');
    const std::uint32_t end = std::uint32_t(at + 13 + r.name.size() + r.properties.size() + nestedBytes.size());
    const std::uint32_t bytesOfProperties = std::uint32_t(r.properties.size());
    std::string out(reinterpret_cast<const char*>(&end), 4);
    out.append(reinterpret_cast<const char*>(&r.count), 4);
    out.append(reinterpret_cast<const char*>(&bytesOfProperties), 4);
    out += char(r.name.size());
    return out + r.name + r.properties + nestedBytes;
  };
  auto binaryFile = [&](const std::vector<BinaryRecord>& top) {
    std::string out = std::string("Kaydara FBX Binary  \0\x1a\0", 23) + std::string("\xe8\x1c\0\0", 4);
    for (const BinaryRecord& r : top) out += write(r, out.size());
    return out + std::string(13, '\0');
  };
  auto link = [](std::int64_t child, std::int64_t parent) {
    BinaryRecord c{"C", std::string("S\x02\0\0\0OO", 7), 3, {}};
    c.properties += 'L';
    c.properties.append(reinterpret_cast<const char*>(&child), 8);
    c.properties += 'L';
    c.properties.append(reinterpret_cast<const char*>(&parent), 8);
    return c;
  };
  const std::string loopBinary =
      binaryFile({BinaryRecord{"Connections", "", 0, {link(200, 0), link(210, 200), link(200, 210)}}});
  BinaryRecord deep{"Deep", "", 0, {}};
  for (int i = 0; i < 1100; ++i) deep = BinaryRecord{"Deep", "", 0, {deep}};
  const std::string deepBinary = binaryFile({deep});
  struct Case {
    const char* name;
    std::string path;
    Result expected;
  };
  const Case cases[] = {
      {"missing file", (folder.path / "absent.fbx").string(), QV_E_FBX_INIT},
      {"folder", folder.path.string(), QV_E_FBX_INIT},
      {"empty file", folder.Write("empty.fbx", ""), QV_E_FBX_INIT},
      {"not FBX", folder.Write("noise.fbx", noise), QV_E_FBX_INIT},
      {"truncated text", folder.Write("half.fbx", bytes.substr(0, bytes.size() / 2)), QV_E_FBX_INIT_OTHER},
      {"binary header, then garbage", folder.Write("garbage.fbx", binaryHeader), QV_E_FBX_INIT_OTHER},
      // The reader would recurse through these until the stack runs out.
      {"object links in a loop", folder.Write("loop.fbx", loopText), QV_E_FBX_INIT_OTHER},
      {"records nested too deep", folder.Write("deep.fbx", deepText), QV_E_FBX_INIT_OTHER},
      {"binary links in a loop", folder.Write("loop-binary.fbx", loopBinary), QV_E_FBX_INIT_OTHER},
      {"binary records nested too deep", folder.Write("deep-binary.fbx", deepBinary), QV_E_FBX_INIT_OTHER},
  };
  // A chain of links as long as the reader takes still loads.
  {
    CPointer<CNode> root;
    EXPECT_EQ(Load(folder.Write("chain.fbx", chainText), root), QV_OK);
  }
  for (const Case& c : cases) {
    CPointer<CNode> root;
    EXPECT_EQ(Load(c.path, root), c.expected) << c.name;
  }
  // Damaged values inside a readable file either load or fail with a code;
  // they never crash.
  CPointer<CNode> root;
  const Result r = Load(folder.Write("flipped.fbx", flipped), root);
  EXPECT_TRUE(r == QV_OK || Failed(r)) << r;
}

// A vertex index beyond the control points, made by a hand-written file.
TEST_F(FbxImport, IndicesBeyondTheControlPointsAreRefused) {
  const std::string text = fbx_test::Header() +
                           "Objects:  {\n\tGeometry: 100, \"Geometry::Bad\", \"Mesh\" {\n"
                           "\t\tVertices: *9 { a: 0,0,0,1,0,0,0,1,0 }\n"
                           "\t\tPolygonVertexIndex: *3 { a: 0,1,-10 }\n\t\tGeometryVersion: 124\n\t}\n"
                           "\tModel: 200, \"Model::M\", \"Mesh\" {\n\t\tVersion: 232\n\t}\n}\n"
                           "Connections:  {\n\tC: \"OO\",200,0\n\tC: \"OO\",100,200\n}\n";
  CPointer<CNode> root;
  const Result r = Load(folder.Write("bad.fbx", text), root);
  // The reader drops the bad corner or the whole file; nothing reads past
  // the control points.
  EXPECT_TRUE(r == QV_OK || Failed(r));
}

// Two bones of one name skinning one mesh: the reader lists its one bone
// twice, and freeing its scene freed that bone twice.
TEST_F(FbxImport, BonesOfOneNameSkinningOneMeshLoadOnce) {
  CPointer<CNode> root;
  ASSERT_EQ(Load(folder.Write("same-named-bones.fbx", fbx_test::SameNamedBonesFile()), root), QV_OK);
  const std::vector<CTriMesh*> meshes = Meshes(*root);
  ASSERT_EQ(meshes.size(), 1u);
  auto* skin = FirstControl<CBoneSkinControl>(*meshes[0]);
  ASSERT_NE(skin, nullptr);
  ASSERT_EQ(skin->GetBoneCount(), 1u);
  EXPECT_EQ(WideToUtf8(skin->ReferenceBone[0]->GetName()), "Bone");
  // Each influence is counted once, never doubled by the repeated listing.
  for (const auto& weights : skin->SkinWeightSet)
    for (const auto& w : weights)
      for (float weight : w.PureWeight) EXPECT_LE(weight, 1.0f + 1e-5f);
}

}  // namespace
