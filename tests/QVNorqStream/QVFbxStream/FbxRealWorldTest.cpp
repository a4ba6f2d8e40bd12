// The shared real-world characters: every model.fbx imports with its bones,
// skin weights, materials and embedded textures, and its meshes in world
// space lie on model.obj; every model-anim.fbx imports its take.
#include <gtest/gtest.h>

#include <assimp/Importer.hpp>
#include <assimp/scene.h>

#include <cmath>
#include <map>
#include <set>
#include <tuple>
#include <unordered_map>

#include "FbxFixtures.h"
#include "qv/object/Helpers.h"
#include "qv/character/BoneSkinControl.h"
#include "qv/control/KeyframeControl.h"
#include "qv/foundation/Path.h"
#include "qv/foundation/TextCodec.h"
#include "qv/objstream/ObjStream.h"
#include "qv/scene/PolyMeshData.h"
#include "qv/shape2d/Image.h"

using namespace QV;
namespace fs = std::filesystem;

namespace {

// Imports each shared character folder with LoadFbxScene and checks the result against three
// independent sources: the OBJ of the same model, the weights assimp reads from the same file, and
// the still model's bone poses. Meshes are compared as unordered sets of world points, so vertex
// order and count may differ between the two importers. WorldVertices runs the world update that
// the point comparison needs, and FarthestFromSet measures in one direction, so it is called both
// ways. Tolerances scale with the model's height, because the characters need not share a size.
std::vector<fs::path> Characters() {
  std::vector<fs::path> out;
  const fs::path folder = fs::path(fbx_test::SharedModels()) / "realworld";
  std::error_code ec;
  // With the error code a folder that cannot be opened gives an end iterator instead of an
  // exception, so the answer is then an empty list.
  for (const auto& e : fs::directory_iterator(folder, ec))
    if (e.is_directory() && fs::exists(e.path() / "model.fbx")) out.push_back(e.path());
  // Directory order is unspecified; sorting keeps the order of the characters the same from run to
  // run.
  std::sort(out.begin(), out.end());
  return out;
}

// World positions of every mesh vertex after a world update at time 0.
std::vector<CVector3<float>> WorldVertices(CNode& root) {
  std::vector<CVector3<float>> out;
  root.UpdateWorld(0, 0, 60.0f, true, 0);
  for (CTriMesh* mesh : CollectDistinct<CTriMesh>(root)) {
    // A mesh whose world points the update did not refresh is computed here; without this its
    // WorldXYZ could be stale or empty.
    if (!mesh->IsWorldXYZUpdated()) mesh->UpdateWorldXYZ(false);
    for (const CVector3<float>& v : mesh->WorldXYZ) out.push_back(v);
  }
  return out;
}

// The largest distance from a point of a to the nearest point of b.
double FarthestFromSet(const std::vector<CVector3<float>>& a, const std::vector<CVector3<float>>& b, double cell) {
  // Points of b are hashed by cubic cell, so each point of a is compared with its neighbourhood
  // only, not with the whole of b.
  std::unordered_map<std::int64_t, std::vector<CVector3<float>>> grid;
  // Two distant cells may hash to the same key. That only adds candidates to a bucket, since the
  // real distance is computed for each of them.
  auto key = [&](double x, double y, double z) {
    return (static_cast<std::int64_t>(std::floor(x / cell)) * 73856093) ^
           (static_cast<std::int64_t>(std::floor(y / cell)) * 19349663) ^
           (static_cast<std::int64_t>(std::floor(z / cell)) * 83492791);
  };
  for (const auto& p : b) grid[key(p.x, p.y, p.z)].push_back(p);
  double worst = 0;
  for (const auto& p : a) {
    double best = 1e30;
    // The 27 cells around p hold every point of b within one cell size, so a result up to cell is
    // exact. A farther neighbour may be missed, which leaves best too large or at 1e30; the limit
    // tested must therefore stay below cell. With a height of 180 the callers use a cell of 0.18
    // and a limit of 0.018.
    for (int dx = -1; dx <= 1; ++dx)
      for (int dy = -1; dy <= 1; ++dy)
        for (int dz = -1; dz <= 1; ++dz) {
          auto it = grid.find(key(p.x + dx * cell, p.y + dy * cell, p.z + dz * cell));
          if (it == grid.end()) continue;
          for (const auto& q : it->second)
            best = std::min(best, std::sqrt(double(p.x - q.x) * (p.x - q.x) + double(p.y - q.y) * (p.y - q.y) +
                                            double(p.z - q.z) * (p.z - q.z)));
        }
    worst = std::max(worst, best);
  }
  return worst;
}

// Every (vertex, bone) weight that assimp reads from the file, found on the
// engine mesh of the same name at the same position; answers how many were
// compared. Positions that the file weights differently in two corners are
// left out (the import welds them into one control point).
int CompareWeightsWithFile(const std::string& path, CNode& root) {
  // The importer owns the scene, so it has to live as long as the aiScene pointers are read.
  Assimp::Importer importer;
  // Flags of 0 ask for no post-processing, so no step joins vertices or limits the weights before
  // they are compared.
  const aiScene* scene = importer.ReadFile(path, 0);
  // A failed read counts as nothing compared, which the caller's lower bound turns into a test
  // failure.
  if (!scene) return 0;
  using Key = std::tuple<std::string, float, float, float, std::string>;
  // Positions are part of the key as exact floats, without tolerance, so only bit-equal
  // coordinates find each other.
  std::map<Key, double> expected;
  std::set<Key> ambiguous;
  for (unsigned m = 0; m < scene->mNumMeshes; ++m) {
    const aiMesh* mesh = scene->mMeshes[m];
    for (unsigned b = 0; b < mesh->mNumBones; ++b)
      for (unsigned w = 0; w < mesh->mBones[b]->mNumWeights; ++w) {
        const aiVertexWeight& vw = mesh->mBones[b]->mWeights[w];
        const aiVector3D& p = mesh->mVertices[vw.mVertexId];
        const Key key{mesh->mName.C_Str(), p.x, p.y, p.z, mesh->mBones[b]->mName.C_Str()};
        // One control point can appear as several vertices, so the same key comes up repeatedly.
        // The first weight is kept; a second of 0.5 after 0.5 changes nothing, while 0.25 after
        // 0.5 marks the key as ambiguous.
        auto [it, inserted] = expected.emplace(key, vw.mWeight);
        if (!inserted && std::fabs(it->second - vw.mWeight) > 1e-7) ambiguous.insert(key);
      }
  }
  int compared = 0;
  for (CTriMesh* mesh : CollectDistinct<CTriMesh>(root)) {
    CBoneSkinControl* skin = nullptr;
    // A mesh can carry several controls in a chain; if more than one is a skin, the last is used.
    for (CControl* c = mesh->GetControl(); c; c = c->GetNextControl())
      if (auto* s = ObjectCast<CBoneSkinControl>(c)) skin = s;
    CGeometryData* data = mesh->GetData(0);
    if (!skin || !data || skin->SkinWeightSet.empty()) continue;
    const std::string name = WideToUtf8(mesh->GetName());
    for (std::uint32_t v = 0; v < data->XYZ.GetCount(); ++v) {
      const auto& influences = skin->SkinWeightSet[0][v];
      for (std::size_t k = 0; k < influences.BoneID.size(); ++k) {
        const CVector3<float>& p = data->XYZ[v];
        // BoneID is an index into ReferenceBone, whose order need not be that of assimp, so bones
        // are matched by name.
        const Key key{name, p.x, p.y, p.z, WideToUtf8(skin->ReferenceBone[influences.BoneID[k]]->GetName())};
        if (ambiguous.count(key)) continue;
        auto it = expected.find(key);
        // An influence with no counterpart is passed over, not failed; the returned count shows
        // whether enough of them matched.
        if (it == expected.end()) continue;
        EXPECT_NEAR(influences.PureWeight[k], it->second, 1e-6) << name << " vertex " << v;
        ++compared;
      }
    }
  }
  return compared;
}

class FbxRealWorld : public ::testing::Test {
 protected:
  void SetUp() override { fbx_test::Setup(); }
};

TEST_F(FbxRealWorld, EveryModelMatchesItsObjAndKeepsItsRig) {
  const std::vector<fs::path> characters = Characters();
  QV_NEED(qvtest::MissingShared("models/realworld/q-knight/model.fbx"));
  for (const fs::path& folder : characters) {
    SCOPED_TRACE(folder.filename().string());
    FbxLoadSettings settings;
    settings.Path = FromNativePath((folder / "model.fbx").string());
    CPointer<CNode> fbx;
    FbxLoadReport report;
    // A failed ASSERT ends the whole test, so the remaining characters are not run; a failed
    // EXPECT lets the loop go on. The trace above names the character in either case.
    ASSERT_EQ(LoadFbxScene(fbx, settings, false, nullptr, &report), QV_OK);
    for (const StreamRecord& r : report.Problems) EXPECT_NE(r.Kind, 0) << "texture not loaded: " << WideToUtf8(r.Text);
    CPointer<CNode> obj;
    ASSERT_EQ(LoadObjScene(obj, FromNativePath((folder / "model.obj").string()), KZ::CImportObjOption(), nullptr), QV_OK);
    const std::vector<CVector3<float>> a = WorldVertices(*fbx), b = WorldVertices(*obj);
    ASSERT_FALSE(a.empty());
    // The bounds start inverted so that the first point sets both. If the OBJ gave no points, the
    // height stays negative and the check below stops the test before it is used as a cell size.
    float lo = 1e30f, hi = -1e30f;
    for (const auto& p : b) lo = std::min(lo, p.z), hi = std::max(hi, p.z);
    const double height = hi - lo;
    ASSERT_GT(height, 0);
    // The first direction finds imported points that the OBJ lacks, the second finds OBJ points
    // that the import lost.
    EXPECT_LE(FarthestFromSet(a, b, 1e-3 * height), 1e-4 * height);
    EXPECT_LE(FarthestFromSet(b, a, 1e-3 * height), 1e-4 * height);
    // Bones and weights: every skin has bones, and the weights are the file's.
    const std::vector<CBoneSkinControl*> skins = CollectDistinct<CBoneSkinControl>(*fbx);
    EXPECT_FALSE(skins.empty());
    for (CBoneSkinControl* skin : skins) EXPECT_GT(skin->GetBoneCount(), 0u);
    EXPECT_GT(CompareWeightsWithFile((folder / "model.fbx").string(), *fbx), 100);
    // Materials, and the images of their textures.
    for (CTriMesh* mesh : CollectDistinct<CTriMesh>(*fbx)) EXPECT_NE(mesh->GetMaterial(), nullptr);
    for (CImage* image : CollectDistinct<CImage>(*fbx)) EXPECT_GT(image->GetWidth(), 0);
  }
}

TEST_F(FbxRealWorld, AnimatedModelsImportTheirTakeWithOneKeyPerFrame) {
  QV_NEED(qvtest::MissingShared("models/realworld/q-knight/model-anim.fbx"));
  int found = 0;
  for (const fs::path& folder : Characters()) {
    if (!fs::exists(folder / "model-anim.fbx")) continue;
    ++found;
    SCOPED_TRACE(folder.filename().string());
    FbxLoadSettings settings;
    settings.Path = FromNativePath((folder / "model-anim.fbx").string());
    CPointer<CNode> anim;
    FbxLoadReport report;
    ASSERT_EQ(LoadFbxScene(anim, settings, false, nullptr, &report), QV_OK);
    // Exactly one take is required, so the key counts below belong to a single animation.
    ASSERT_EQ(report.TakeNames.size(), 1u);
    // Every node keyed at each frame of the take at 60 frames per second,
    // the same count everywhere; the first key is the rest pose.
    std::set<std::uint64_t> counts;
    for (CNode* node : CollectDistinct<CNode>(*anim))
      for (CControl* c = node->GetControl(); c; c = c->GetNextControl())
        if (auto* k = ObjectCast<CKeyframeControl>(c)) {
          // Only the first keyframe control of a node is counted, and nodes without one add
          // nothing. Equal counts collapse in the set, so a size of 1 means that all keyed nodes
          // agree.
          counts.insert(k->GetKeyCount());
          break;
        }
    ASSERT_EQ(counts.size(), 1u);
    EXPECT_GE(*counts.begin(), 60u);
    settings.Path = FromNativePath((folder / "model.fbx").string());
    CPointer<CNode> rest;
    ASSERT_EQ(LoadFbxScene(rest, settings, false, nullptr), QV_OK);
    // The skins bind to the rest pose of the still model.
    const std::vector<CVector3<float>> b = WorldVertices(*rest);
    float lo = 1e30f, hi = -1e30f;
    for (const auto& p : b) lo = std::min(lo, p.z), hi = std::max(hi, p.z);
    // Bones are keyed by name; when several skins share a bone, the last skin's pose is the one
    // kept.
    std::map<std::string, CVector3<float>> restBones;
    for (CBoneSkinControl* skin : CollectDistinct<CBoneSkinControl>(*rest))
      for (std::size_t i = 0; i < skin->GetBoneCount(); ++i)
        restBones[WideToUtf8(skin->ReferenceBone[i]->GetName())] = skin->BonePose[i].GetTranslation();
    int compared = 0;
    for (CBoneSkinControl* skin : CollectDistinct<CBoneSkinControl>(*anim))
      for (std::size_t i = 0; i < skin->GetBoneCount(); ++i) {
        auto it = restBones.find(WideToUtf8(skin->ReferenceBone[i]->GetName()));
        // Bones that exist only in the animated file are skipped, and the count after the loop
        // keeps the test from passing with hardly any match.
        if (it == restBones.end()) continue;
        const CVector3<float> p = skin->BonePose[i].GetTranslation();
        EXPECT_NEAR(p.x, it->second.x, 1e-4 * (hi - lo));
        EXPECT_NEAR(p.y, it->second.y, 1e-4 * (hi - lo));
        EXPECT_NEAR(p.z, it->second.z, 1e-4 * (hi - lo));
        ++compared;
      }
    EXPECT_GT(compared, 10);
  }
  // Without this the test would pass if no folder held an animated model.
  EXPECT_GT(found, 0);
}

}  // namespace
