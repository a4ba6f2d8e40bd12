// Skin weights: accuracy against artist weights, posing without tearing,
// weight invariants, separate meshes, bad input and cancellation.
#include <gtest/gtest.h>
#include <rapidjson/document.h>
#include <tbb/task_arena.h>

#include <Eigen/Geometry>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "PoseStretch.h"
#include "autorig/core/Joints.h"
#include "autorig/core/Skeleton.h"
#include "autorig/core/Weights.h"
#if __has_include("autorig/mannequin/Mannequin.h")
#include "autorig/mannequin/Mannequin.h"
#include "qvtest/Needs.h"
#define HAVE_MANNEQUIN 1
#endif

namespace autorig::core {
namespace {

using V3 = Eigen::Vector3d;

V3 ToV3(const Vec3& v) { return {v.x, v.y, v.z}; }
Vec3 ToVec3(const V3& v) { return {static_cast<float>(v.x()), static_cast<float>(v.y()), static_cast<float>(v.z())}; }

// ---------------------------------------------------------------------------
// Fixtures

// The CC0 reference body with its 53-bone skeleton, in the rig frame (Z up,
// facing -Y, lowest vertex at Z = 0).
struct ReferenceBody {
  Model model;
  Skeleton skeleton;
  std::map<std::string, std::vector<std::pair<int, float>>> artist;  // bone -> (vertex, weight)
  float height = 0.0f;
};

std::string SharedPath(const char* rel) { return qvtest::SharedPath(std::string("models/humanoid-cc0/") + rel); }

// What is missing of the reference body: the CC0 body with its artist's
// skeleton and weights.
std::string MissingReferenceBody() {
  for (const char* f : {"body.obj", "hx_skeleton.json", "hx_weights.json"})
    if (std::string m = qvtest::MissingShared(std::string("models/humanoid-cc0/") + f); !m.empty()) return m;
  return {};
}

bool ReadFile(const std::string& path, std::string& out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream ss;
  ss << in.rdbuf();
  out = ss.str();
  return true;
}

Vec3 FromYUp(double x, double y, double z) { return ToVec3(V3(x, -z, y)); }

const ReferenceBody* LoadReferenceBody() {
  static bool tried = false;
  static ReferenceBody body;
  static bool ok = false;
  if (tried) return ok ? &body : nullptr;
  tried = true;
  std::string obj, skel, weights;
  if (!ReadFile(SharedPath("body.obj"), obj) || !ReadFile(SharedPath("hx_skeleton.json"), skel) ||
      !ReadFile(SharedPath("hx_weights.json"), weights))
    return nullptr;
  Mesh mesh;
  mesh.name = "body";
  std::istringstream lines(obj);
  std::string line;
  while (std::getline(lines, line)) {
    std::istringstream ls(line);
    std::string tag;
    ls >> tag;
    if (tag == "v") {
      double x, y, z;
      ls >> x >> y >> z;
      mesh.positions.push_back(FromYUp(x, y, z));
    } else if (tag == "f") {
      std::vector<std::uint32_t> face;
      std::string item;
      while (ls >> item) face.push_back(static_cast<std::uint32_t>(std::stoul(item.substr(0, item.find('/')))) - 1);
      for (std::size_t k = 2; k < face.size(); ++k) mesh.triangles.push_back({face[0], face[k - 1], face[k]});
    }
  }
  float minZ = 1e30f, maxZ = -1e30f;
  for (const Vec3& p : mesh.positions) {
    minZ = std::min(minZ, p.z);
    maxZ = std::max(maxZ, p.z);
  }
  for (Vec3& p : mesh.positions) p.z -= minZ;
  body.height = maxZ - minZ;
  body.model.meshes.push_back(std::move(mesh));

  rapidjson::Document doc;
  doc.Parse(skel.c_str());
  if (doc.HasParseError()) return nullptr;
  const auto& bones = doc["bones"];
  for (const auto& b : bones.GetArray()) {
    Joint j;
    j.name = b["name"].GetString();
    const auto& h = b["head"];
    j.position = FromYUp(h[0].GetDouble(), h[1].GetDouble(), h[2].GetDouble());
    j.position.z -= minZ;
    body.skeleton.joints.push_back(j);
  }
  for (std::size_t i = 0; i < bones.Size(); ++i)
    if (bones[i]["parent"].IsString()) body.skeleton.joints[i].parent = body.skeleton.Find(bones[i]["parent"].GetString());

  rapidjson::Document wdoc;
  wdoc.Parse(weights.c_str());
  if (wdoc.HasParseError()) return nullptr;
  const auto& table = wdoc["weights"];
  for (auto it = table.MemberBegin(); it < table.MemberEnd(); ++it) {
    const auto& m = *it;
    auto& list = body.artist[m.name.GetString()];
    for (const auto& pair : m.value.GetArray()) list.push_back({pair[0].GetInt(), static_cast<float>(pair[1].GetDouble())});
  }
  ok = true;
  return &body;
}

// A tube along +Z from z = 0 to z = 3 with joints at z = 0, 1, 2 and an end
// joint at z = 3, like a leg: rings of `sides` vertices, closed by caps.
// A closed tube of `radius` along Z with a ring of `sides` vertices at each
// of `heights` (ascending), capped at both ends.
Mesh TubeAt(double radius, const std::vector<double>& heights, int sides) {
  Mesh m;
  m.name = "tube";
  for (const double z : heights)
    for (int s = 0; s < sides; ++s) {
      const double a = 2.0 * M_PI * s / sides;
      m.positions.push_back(ToVec3(V3(radius * std::cos(a), radius * std::sin(a), z)));
    }
  const int rings = static_cast<int>(heights.size()) - 1;
  auto at = [&](int r, int s) { return static_cast<std::uint32_t>(r * sides + (s % sides)); };
  for (int r = 0; r < rings; ++r)
    for (int s = 0; s < sides; ++s) {
      m.triangles.push_back({at(r, s), at(r, s + 1), at(r + 1, s + 1)});
      m.triangles.push_back({at(r, s), at(r + 1, s + 1), at(r + 1, s)});
    }
  const auto bottom = static_cast<std::uint32_t>(m.positions.size());
  m.positions.push_back(ToVec3(V3(0, 0, heights.front())));
  const auto top = static_cast<std::uint32_t>(m.positions.size());
  m.positions.push_back(ToVec3(V3(0, 0, heights.back())));
  for (int s = 0; s < sides; ++s) {
    m.triangles.push_back({bottom, at(0, s + 1), at(0, s)});
    m.triangles.push_back({top, at(rings, s), at(rings, s + 1)});
  }
  return m;
}

// The same with `rings` even spaces over `length`.
Mesh Tube(double radius, int rings, int sides, double length = 3.0) {
  std::vector<double> heights;
  for (int r = 0; r <= rings; ++r) heights.push_back(length * r / rings);
  return TubeAt(radius, heights, sides);
}

Skeleton TubeSkeleton() {
  Skeleton s;
  s.joints.push_back({"root", -1, {0, 0, 0}, true});
  s.joints.push_back({"mid", 0, {0, 0, 1}, true});
  s.joints.push_back({"low", 1, {0, 0, 2}, true});
  s.joints.push_back({"end", 2, {0, 0, 3}, false});
  return s;
}

Model Scaled(Model m, float k) {
  for (Mesh& mesh : m.meshes)
    for (Vec3& p : mesh.positions) p = {p.x * k, p.y * k, p.z * k};
  return m;
}
Skeleton Scaled(Skeleton s, float k) {
  for (Joint& j : s.joints) j.position = {j.position.x * k, j.position.y * k, j.position.z * k};
  return s;
}

// ---------------------------------------------------------------------------
// Checks

// Every vertex: at most four influences on deform joints, non-negative,
// summing to 1.
void ExpectValidWeights(const Model& model, const Skeleton& skeleton, const SkinWeights& w) {
  ASSERT_EQ(w.meshes.size(), model.meshes.size());
  for (std::size_t m = 0; m < model.meshes.size(); ++m) {
    ASSERT_EQ(w.meshes[m].vertices.size(), model.meshes[m].positions.size());
    for (std::size_t v = 0; v < w.meshes[m].vertices.size(); ++v) {
      const VertexInfluences& vi = w.meshes[m].vertices[v];
      float sum = 0.0f;
      for (int k = 0; k < 4; ++k) {
        ASSERT_TRUE(std::isfinite(vi.weight[k]));
        ASSERT_GE(vi.weight[k], 0.0f) << "mesh " << m << " vertex " << v;
        if (vi.weight[k] > 0.0f) {
          ASSERT_LT(vi.joint[k], skeleton.joints.size());
          ASSERT_TRUE(skeleton.joints[vi.joint[k]].deform) << skeleton.joints[vi.joint[k]].name;
        }
        sum += vi.weight[k];
      }
      ASSERT_NEAR(sum, 1.0f, 1e-4f) << "mesh " << m << " vertex " << v;
    }
  }
}

// The index of the mesh named `name`, or the mesh count when there is none.
std::size_t MeshNamed(const Model& model, const char* name) {
  for (std::size_t mi = 0; mi < model.meshes.size(); ++mi)
    if (model.meshes[mi].name == name) return mi;
  return model.meshes.size();
}

// Dense weights of one vertex over the skeleton's joints.
std::vector<float> Dense(const VertexInfluences& vi, std::size_t joints) {
  std::vector<float> d(joints, 0.0f);
  for (int k = 0; k < 4; ++k) d[vi.joint[k]] += vi.weight[k];
  return d;
}

float L1(const std::vector<float>& a, const std::vector<float>& b) {
  float s = 0.0f;
  for (std::size_t i = 0; i < a.size(); ++i) s += std::fabs(a[i] - b[i]);
  return s;
}

using posetest::BodyPoseStretch;
using posetest::MaxEdgeStretch;
using posetest::PoseTransforms;

class CountingProgress : public Progress {
 public:
  explicit CountingProgress(int stopAt) : stopAt_(stopAt) {}
  bool Report(float f) override {
    EXPECT_GE(f, 0.0f);
    EXPECT_LE(f, 1.0f);
    EXPECT_GE(f, last_);
    last_ = f;
    return ++calls_ <= stopAt_;
  }
  int calls_ = 0;
  float last_ = 0.0f;

 private:
  int stopAt_;
};

// The module's full skeleton with the reference joints: the main joints at
// the reference positions, the secondary bones (twist, share, rib, breast,
// face and toe bones) placed from them and from the head's and feet's extent.
Skeleton FullRig(const ReferenceBody& body) {
  Skeleton rig = MakeBaseSkeleton();
  for (const Joint& j : body.skeleton.joints) {
    const int i = rig.Find(j.name);
    if (i >= 0) rig.joints[static_cast<std::size_t>(i)].position = j.position;
  }
  const Vec3 head = body.skeleton.joints[static_cast<std::size_t>(body.skeleton.Find("HX_Base_Head"))].position;
  HeadShape hs;
  hs.topZ = head.z;
  hs.frontY = 1e30f;
  hs.backY = -1e30f;
  FootShape feet[2];
  for (FootShape& f : feet) f.tipY = 1e30f;
  float footLo[2] = {1e30f, 1e30f}, footHi[2] = {-1e30f, -1e30f};
  const float ankle = body.skeleton.joints[static_cast<std::size_t>(body.skeleton.Find("HX_Base_L_Foot"))].position.z;
  for (const Vec3& p : body.model.meshes[0].positions) {
    if (p.z > head.z) {
      hs.topZ = std::max(hs.topZ, p.z);
      hs.frontY = std::min(hs.frontY, p.y);
      hs.backY = std::max(hs.backY, p.y);
      hs.halfWidth = std::max(hs.halfWidth, std::fabs(p.x - head.x));
    }
    if (p.z < ankle) {
      const int side = p.x > 0.0f ? 0 : 1;
      feet[side].tipY = std::min(feet[side].tipY, p.y);
      footLo[side] = std::min(footLo[side], p.x);
      footHi[side] = std::max(footHi[side], p.x);
    }
  }
  for (int s = 0; s < 2; ++s) feet[s].halfWidth = 0.5f * (footHi[s] - footLo[s]);
  PlaceSecondaryBones(rig, hs, feet[0], feet[1]);
  return rig;
}

// The reference bone each bone of the full rig folds into: twist and share
// bones into their limb bone, the pelvis into the hip, face bones into the
// head, ribs and breasts into the upper chest, toes into the toe base.
std::string FoldName(const std::string& n) {
  auto has = [&](const char* s) { return n.find(s) != std::string::npos; };
  const std::string side = n.size() > 10 && n[9] == '_' ? n.substr(0, 10) : "";
  if (has("UpperarmTwist")) return side + "Upperarm";
  if (has("ForearmTwist") || has("ElbowShare")) return side + "Forearm";
  if (has("ThighTwist")) return side + "Thigh";
  if (has("CalfTwist") || has("KneeShare")) return side + "Calf";
  if (has("Toe1") || has("ToeBaseShare")) return side + "ToeBase";
  if (has("Pelvis")) return "HX_Base_Hip";
  if (has("Ribs") || has("Breast")) return "HX_Base_Spine02";
  if (has("Eye") || has("Jaw") || has("Teeth") || has("Tongue") || has("Facial")) return "HX_Base_Head";
  return n;
}

// ---------------------------------------------------------------------------
// The CC0 body against its artist weights

std::vector<int> FoldToReference(const Skeleton& rig, const Skeleton& reference) {
  std::vector<int> fold(rig.joints.size());
  for (std::size_t i = 0; i < rig.joints.size(); ++i) fold[i] = reference.Find(FoldName(rig.joints[i].name));
  return fold;
}

// Our weights of `rig` folded onto the reference bones, against the artist's:
// the mean per-vertex L1 distance, how often the largest bone is the same,
// and how many vertices the artist gives to `bone` that we give to `instead`.
struct ArtistComparison {
  double meanL1 = 0.0, sameRate = 0.0;
  std::size_t moved = 0;
};

ArtistComparison CompareWithArtist(const ReferenceBody& body, const Skeleton& rig, const SkinWeights& w,
                                   const char* bone = "", const char* instead = "") {
  ArtistComparison out;
  const std::size_t nj = body.skeleton.joints.size();
  const std::size_t nv = body.model.meshes[0].positions.size();
  std::vector<std::vector<float>> artist(nv, std::vector<float>(nj, 0.0f));
  for (const auto& [name, list] : body.artist) {
    const int j = body.skeleton.Find(name);
    EXPECT_GE(j, 0) << name;
    if (j < 0) return out;
    for (const auto& [v, weight] : list) artist[static_cast<std::size_t>(v)][static_cast<std::size_t>(j)] += weight;
  }
  const std::vector<int> fold = FoldToReference(rig, body.skeleton);
  for (std::size_t j = 0; j < fold.size(); ++j) {
    EXPECT_TRUE(fold[j] >= 0 || !rig.joints[j].deform) << rig.joints[j].name;
    if (fold[j] < 0 && rig.joints[j].deform) return out;
  }
  const long from = body.skeleton.Find(bone), to = body.skeleton.Find(instead);
  double l1 = 0.0;
  std::size_t same = 0;
  for (std::size_t v = 0; v < nv; ++v) {
    std::vector<float> ours(nj, 0.0f);
    const VertexInfluences& vi = w.meshes[0].vertices[v];
    for (int k = 0; k < 4; ++k)
      if (vi.weight[k] > 0.0f) ours[static_cast<std::size_t>(fold[vi.joint[k]])] += vi.weight[k];
    std::vector<float> ref = artist[v];
    float refSum = 0.0f;
    for (float x : ref) refSum += x;
    if (refSum > 0.0f)
      for (float& x : ref) x /= refSum;
    l1 += L1(ours, ref);
    const long oursBest = std::max_element(ours.begin(), ours.end()) - ours.begin();
    const long refBest = std::max_element(ref.begin(), ref.end()) - ref.begin();
    if (oursBest == refBest) ++same;
    if (from >= 0 && refBest == from && oursBest == to) ++out.moved;
  }
  out.meanL1 = l1 / static_cast<double>(nv);
  out.sameRate = static_cast<double>(same) / static_cast<double>(nv);
  return out;
}

TEST(WeightsReferenceBody, CloseToArtistWeights) {
  QV_NEED(MissingReferenceBody());
  const ReferenceBody* body = LoadReferenceBody();
  ASSERT_NE(body, nullptr);
  const Skeleton rig = FullRig(*body);
  SkinWeights w;
  WeightsOptions options;
  options.part = SkinPart::Body;
  ASSERT_EQ(ComputeSkinWeights(body->model, rig, options, nullptr, w), Status::Ok);
  options.part = SkinPart::Fingers;
  ASSERT_EQ(ComputeSkinWeights(body->model, rig, options, nullptr, w), Status::Ok);
  ExpectValidWeights(body->model, rig, w);
  const ArtistComparison c = CompareWithArtist(*body, rig, w);
  std::printf("reference body: mean L1 %.3f, same largest bone %.1f%%\n", c.meanL1, 100.0 * c.sameRate);
  EXPECT_LE(c.meanL1, 0.40);
  EXPECT_GE(c.sameRate, 0.88);
}

// The artist's own joints alone: a head with no face bones, over two short
// neck pieces. The face and the jaw in front of the neck are the head's, not
// the upper neck piece's (which would carry them when the neck bends).
TEST(WeightsReferenceBody, ArtistJointsAloneGiveTheFaceToTheHead) {
  QV_NEED(MissingReferenceBody());
  const ReferenceBody* body = LoadReferenceBody();
  ASSERT_NE(body, nullptr);
  SkinWeights w;
  WeightsOptions options;
  options.part = SkinPart::Body;
  ASSERT_EQ(ComputeSkinWeights(body->model, body->skeleton, options, nullptr, w), Status::Ok);
  options.part = SkinPart::Fingers;
  ASSERT_EQ(ComputeSkinWeights(body->model, body->skeleton, options, nullptr, w), Status::Ok);
  ExpectValidWeights(body->model, body->skeleton, w);
  const ArtistComparison c = CompareWithArtist(*body, body->skeleton, w, "HX_Base_Head", "HX_Base_NeckTwist02");
  std::printf("reference joints: mean L1 %.3f, same largest bone %.1f%%, %zu head vertices on the upper neck\n",
              c.meanL1, 100.0 * c.sameRate, c.moved);
  EXPECT_LE(c.meanL1, 0.42);
  EXPECT_GE(c.sameRate, 0.86);
  EXPECT_LE(c.moved, 400u);  // of the head's 4,123
}

// Elbows and knees bent 90 degrees, shoulders raised 45, spine twisted 30:
// no edge stretches past 3 times its rest length, and the hands follow the
// hands.
TEST(WeightsReferenceBody, PosesWithoutTearingAndHandsFollowHands) {
  QV_NEED(MissingReferenceBody());
  const ReferenceBody* body = LoadReferenceBody();
  ASSERT_NE(body, nullptr);
  const Skeleton rig = FullRig(*body);
  SkinWeights w;
  ASSERT_EQ(ComputeSkinWeights(body->model, rig, {}, nullptr, w), Status::Ok);

  const double stretch = BodyPoseStretch(body->model, rig, w);
  std::printf("reference body posed: largest edge stretch %.2f\n", stretch);
  ASSERT_GE(stretch, 0.0) << "the rig lacks a joint of the pose";
  EXPECT_LE(stretch, 3.0);

  // Vertices past the wrist by more than a third of the hand's length.
  for (const char* side : {"L", "R"}) {
    const std::string n = std::string("HX_Base_") + side + "_";
    const V3 wrist = ToV3(rig.joints[rig.Find(n + "Hand")].position);
    const V3 tip = ToV3(rig.joints[rig.Find(n + "Mid3")].position);
    const V3 axis = (tip - wrist).normalized();
    const double length = (tip - wrist).norm() * 1.3;
    std::vector<char> inHand(rig.joints.size(), 0);
    for (std::size_t j = 0; j < rig.joints.size(); ++j)
      for (int a = static_cast<int>(j); a >= 0; a = rig.joints[static_cast<std::size_t>(a)].parent)
        if (rig.joints[static_cast<std::size_t>(a)].name == n + "Hand") inHand[j] = 1;
    std::size_t count = 0;
    double worst = 1.0;
    const Mesh& mesh = body->model.meshes[0];
    for (std::size_t v = 0; v < mesh.positions.size(); ++v) {
      const V3 p = ToV3(mesh.positions[v]);
      if ((p - wrist).dot(axis) < length / 3.0 || (p - wrist).norm() > 1.5 * length) continue;
      ++count;
      double share = 0.0;
      for (int k = 0; k < 4; ++k)
        if (inHand[w.meshes[0].vertices[v].joint[k]]) share += w.meshes[0].vertices[v].weight[k];
      worst = std::min(worst, share);
    }
    EXPECT_GT(count, 100u);
    EXPECT_GE(worst, 0.99) << side;
  }
}

// ---------------------------------------------------------------------------
// A generated mannequin with a separate head, eyes and a clothing shell

#ifdef HAVE_MANNEQUIN
TEST(WeightsMannequin, SeparateMeshesFollowTheBodyAndPoseWithoutTearing) {
  mannequin::Params p;
  p.targetVertices = 6000;
  p.clothing = true;
  p.separateHead = true;
  p.eyes = true;
  const mannequin::Mannequin m = mannequin::Generate(p);
  const Model& model = m.model;
  const Skeleton& rig = m.skeleton;
  ASSERT_EQ(model.meshes.size(), 5u);
  SkinWeights w;
  WeightsOptions options;
  options.voxelResolution = 160;  // coarser than by default, to keep the test quick
  ASSERT_EQ(ComputeSkinWeights(model, rig, options, nullptr, w), Status::Ok);
  ExpectValidWeights(model, rig, w);
  const int head = rig.Find("HX_Base_Head");
  ASSERT_GE(head, 0);
  const Mesh& body = model.meshes[0];
  for (std::size_t mi = 1; mi < model.meshes.size(); ++mi) {
    const Mesh& mesh = model.meshes[mi];
    if (mesh.name == mannequin::kEyeLeftMesh || mesh.name == mannequin::kEyeRightMesh) {
      // Eyes move with the head.
      for (const VertexInfluences& vi : w.meshes[mi].vertices)
        EXPECT_GE(Dense(vi, rig.joints.size())[static_cast<std::size_t>(head)], 0.99f) << mesh.name;
    }
    if (mesh.name == mannequin::kClothingMesh) {
      // The shell takes the weights of the body beneath it.
      std::vector<double> l1;
      for (std::size_t v = 0; v < mesh.positions.size(); ++v) {
        std::size_t best = 0;
        double bestD = 1e30;
        for (std::size_t u = 0; u < body.positions.size(); ++u) {
          const double d = (ToV3(body.positions[u]) - ToV3(mesh.positions[v])).squaredNorm();
          if (d < bestD) {
            bestD = d;
            best = u;
          }
        }
        l1.push_back(L1(Dense(w.meshes[mi].vertices[v], rig.joints.size()), Dense(w.meshes[0].vertices[best], rig.joints.size())));
      }
      std::sort(l1.begin(), l1.end());
      double mean = 0.0;
      for (double x : l1) mean += x;
      mean /= static_cast<double>(l1.size());
      EXPECT_LE(mean, 0.2);
      EXPECT_LE(l1[l1.size() * 95 / 100], 0.5);
    }
  }
  // The posing test of the reference body, on the generated one.
  Model bodyOnly;
  bodyOnly.meshes.push_back(body);
  SkinWeights bodyWeights;
  bodyWeights.meshes.push_back(w.meshes[0]);
  const double stretch = BodyPoseStretch(bodyOnly, rig, bodyWeights);
  ASSERT_GE(stretch, 0.0) << "the rig lacks a joint of the pose";
  EXPECT_LE(stretch, 3.0);
}

// A wide, heavy T-posed body rigged from its own shape: the sides of the
// trunk below the armpits and above the hips lie nearer the roots of the
// arms and legs (sunk into the trunk) than the spine, and must still follow
// the trunk when the limbs are posed.
TEST(WeightsMannequin, WideTrunkPosesWithoutTearing) {
  mannequin::Params p;
  p.armAngleDeg = 0.0;
  p.bulk = 2.0;
  p.seed = 2;
  p.targetVertices = 20000;  // the sunk roots take the trunk's side on a dense surface
  const mannequin::Mannequin m = mannequin::Generate(p);
  Skeleton rig = MakeBaseSkeleton();
  ASSERT_EQ(EvaluateBodyJoints(m.model, rig, nullptr), Status::Ok);
  SkinWeights w;
  ASSERT_EQ(ComputeSkinWeights(m.model, rig, {}, nullptr, w), Status::Ok);
  const double stretch = BodyPoseStretch(m.model, rig, w);
  std::printf("wide trunk posed: largest edge stretch %.2f\n", stretch);
  ASSERT_GE(stretch, 0.0) << "the rig lacks a joint of the pose";
  EXPECT_LE(stretch, 3.0);
}

// The farthest surface of one side of the body (sign +1 the character's
// left, on +X) from a thigh's axis, between from and to along it.
double ThighGirth(const Model& model, const V3& head, const V3& down, double sign, double from, double to) {
  double radius = 0.0;
  for (const Mesh& mesh : model.meshes)
    for (const Vec3& x : mesh.positions) {
      const V3 q = ToV3(x);
      const double along = (q - head).dot(down);
      if (sign * q.x() > 0.0 && along > from && along < to) radius = std::max(radius, (q - head).cross(down).norm());
    }
  return radius;
}

// A heavy body whose belly and hips bulge above the thigh heads: they lie
// nearer the thighs' ends than the short bone of the hip, yet move with the
// trunk. On the body's true joints (the thighs hanging from a hip bone that
// points up, as artists' rigs have them) and on the rig's own skeleton
// (thighs under a pelvis at the hip), no vertex well above a thigh's head
// follows the thigh; those below it still do.
TEST(WeightsMannequin, BellyAboveTheThighsFollowsTheTrunk) {
  mannequin::Params p;
  p.armAngleDeg = 0.0;
  p.bulk = 2.0;
  p.seed = 2;
  p.targetVertices = 8000;
  const mannequin::Mannequin m = mannequin::Generate(p);
  Skeleton own = MakeBaseSkeleton();
  ASSERT_EQ(EvaluateBodyJoints(m.model, own, nullptr), Status::Ok);
  for (const Skeleton* rig : {&m.skeleton, static_cast<const Skeleton*>(&own)}) {
    SCOPED_TRACE(rig == &own ? "own joints" : "true joints");
    SkinWeights w;
    WeightsOptions options;
    options.voxelResolution = 160;
    ASSERT_EQ(ComputeSkinWeights(m.model, *rig, options, nullptr, w), Status::Ok);
    ExpectValidWeights(m.model, *rig, w);
    std::size_t above = 0, thighAbove = 0, below = 0, thighBelow = 0;
    for (const char* side : {"L_", "R_"}) {
      const int thigh = rig->Find(std::string("HX_Base_") + side + "Thigh");
      const int calf = rig->Find(std::string("HX_Base_") + side + "Calf");
      ASSERT_GE(thigh, 0);
      ASSERT_GE(calf, 0);
      const V3 head = ToV3(rig->joints[static_cast<std::size_t>(thigh)].position);
      const V3 knee = ToV3(rig->joints[static_cast<std::size_t>(calf)].position);
      const V3 down = (knee - head).normalized();
      const double sign = side[0] == 'L' ? 1.0 : -1.0;  // the character's left on +X
      // The thigh's girth: the farthest surface from its axis a little below its head.
      const double radius = ThighGirth(m.model, head, down, sign, 0.05 * m.height, 0.1 * m.height);
      for (std::size_t mi = 0; mi < m.model.meshes.size(); ++mi)
        for (std::size_t v = 0; v < m.model.meshes[mi].positions.size(); ++v) {
          const V3 q = ToV3(m.model.meshes[mi].positions[v]);
          if (sign * q.x() < 0.0) continue;  // this side only
          const double along = (q - head).dot(down);
          // The joint taking most of the vertex, a thigh's twist pieces as the thigh.
          const VertexInfluences& vi = w.meshes[mi].vertices[v];
          const bool onThigh = rig->joints[vi.joint[0]].name.find("Thigh") != std::string::npos;
          if (along < -1.2 * radius) above++, thighAbove += onThigh;
          if (along > 0.05 * m.height && along < 0.15 * m.height && (q - head).cross(down).norm() < radius)
            below++, thighBelow += onThigh;
        }
    }
    ASSERT_GT(above, 100u);
    EXPECT_EQ(thighAbove, 0u);
    EXPECT_GT(thighBelow, below * 9 / 10);
  }
}

// A heavy belly over short, stubby thighs: the thighs' heads lie sunk in the
// trunk, which stands out around them well past the thighs' own girth (the
// barrel of a brute, a dwarf or a round cartoon body). The trunk's surface
// at the level of a thigh's head, out beyond the thigh's own girth, lies
// nearer the thigh's head than the trunk's bones and yet moves with the
// trunk; the thigh keeps its own surface below.
// A head hung forward before a hunched back on a rig without face bones,
// its joint at the back of the head where the spine meets the skull: the jaw
// hangs in front of the neck over the upper chest, one solid with it, and
// lies nearer the chest's bone and the clavicles' roots than the head's
// bone. The jaw moves with the head; the chest under it stays with the trunk.
TEST(WeightsMannequin, JawHungOverTheChestFollowsTheHead) {
  mannequin::Params p;
  p.armAngleDeg = 0.0;
  p.headShare = 0.2;
  p.hunch = 1.0;
  p.headForward = 1.0;
  p.targetVertices = 8000;
  const mannequin::Mannequin m = mannequin::Generate(p);
  Skeleton rig = m.skeleton;
  const int head = rig.Find("HX_Base_Head"), neck = rig.Find("HX_Base_NeckTwist01");
  ASSERT_GE(head, 0);
  ASSERT_GE(neck, 0);
  for (std::size_t j = 0; j < rig.joints.size(); ++j)
    for (int a = rig.joints[j].parent; a >= 0; a = rig.joints[static_cast<std::size_t>(a)].parent)
      if (a == head) rig.joints[j].deform = false;  // no face bones
  SkinWeights w;
  WeightsOptions options;
  options.voxelResolution = 160;
  ASSERT_EQ(ComputeSkinWeights(m.model, rig, options, nullptr, w), Status::Ok);
  ExpectValidWeights(m.model, rig, w);
  const V3 h = ToV3(rig.joints[static_cast<std::size_t>(head)].position);
  const V3 n = ToV3(rig.joints[static_cast<std::size_t>(neck)].position);
  const double H = m.height;
  std::size_t jaw = 0, jawHead = 0, chest = 0, chestHead = 0;
  for (std::size_t mi = 0; mi < m.model.meshes.size(); ++mi)
    for (std::size_t v = 0; v < m.model.meshes[mi].positions.size(); ++v) {
      const V3 q = ToV3(m.model.meshes[mi].positions[v]);
      const double ahead = n.y() - q.y();  // facing -Y
      if (ahead < 0.0 || std::fabs(q.x()) > 0.08 * H) continue;
      const std::string& name = rig.joints[w.meshes[mi].vertices[v].joint[0]].name;
      const bool onHead = name == "HX_Base_Head" || name.find("NeckTwist") != std::string::npos;
      // The jaw: in front of the neck, from a tenth of the height under the
      // neck's base up to the head's joint.
      if (ahead > 0.12 * H && q.z() > n.z() - 0.1 * H && q.z() < h.z()) ++jaw, jawHead += onHead;
      // The chest's front, well under the jaw.
      if (q.z() < n.z() - 0.16 * H && q.z() > n.z() - 0.3 * H) ++chest, chestHead += onHead;
    }
  ASSERT_GT(jaw, 50u);
  ASSERT_GT(chest, 20u);
  EXPECT_GT(jawHead, jaw * 95 / 100);
  EXPECT_EQ(chestHead, 0u);
}

// A generated body wearing a piece of its own (a helmet, a collar) and, in
// some builds, a second one (the helmet's flaps, a clothing shell), weighed
// on its true joints or on the rig's own found beside them.
struct WornPieceBuild {
  double bulk, headShare, armAngle;
  bool ownJoints, second;
  double armScale;
};

void PrintTo(const WornPieceBuild& b, std::ostream* os) {
  *os << "bulk " << b.bulk << ", head share " << b.headShare << ", arms " << b.armAngle
      << (b.ownJoints ? ", own joints" : ", true joints") << (b.second ? ", second piece" : "");
  if (b.armScale != 1.0) *os << ", arm scale " << b.armScale;
}

class WornPieceTest : public ::testing::TestWithParam<WornPieceBuild> {
 protected:
  // Generates the body with the build's options over `p`, finds the piece's
  // mesh and the second one (`secondMesh`, worn when the build asks) and,
  // when the build asks, the rig's own joints.
  void Dress(mannequin::Params p, const char* pieceMesh, const char* secondMesh, int targetVertices) {
    const WornPieceBuild& b = GetParam();
    p.bulk = b.bulk;
    p.headShare = b.headShare;
    p.armAngleDeg = b.armAngle;
    p.armScale = b.armScale;
    p.targetVertices = targetVertices;
    m = mannequin::Generate(p);
    piece = MeshNamed(m.model, pieceMesh);
    second = MeshNamed(m.model, secondMesh);
    ASSERT_LT(piece, m.model.meshes.size());
    ASSERT_EQ(second < m.model.meshes.size(), b.second);
    if (b.ownJoints) {
      ASSERT_EQ(EvaluateBodyJoints(m.model, own, nullptr), Status::Ok);
    }
  }

  // Weights of the body on `rig`, checked valid.
  void Weigh(const Skeleton& rig, SkinWeights& w) const {
    WeightsOptions options;
    options.voxelResolution = 160;
    ASSERT_EQ(ComputeSkinWeights(m.model, rig, options, nullptr, w), Status::Ok);
    ExpectValidWeights(m.model, rig, w);
  }

  // The least weight `joint` has over the vertices of mesh `mesh`.
  float LeastOn(const SkinWeights& w, std::size_t mesh, std::size_t joint, std::size_t joints) const {
    float least = 1.0f;
    for (const VertexInfluences& vi : w.meshes[mesh].vertices) least = std::min(least, Dense(vi, joints)[joint]);
    return least;
  }

  mannequin::Mannequin m;
  std::size_t piece = 0, second = 0;
  Skeleton own = MakeBaseSkeleton();
};

// A closed helmet over the head whose rim rests on the shoulders and hides
// the neck: the rim lies nearer the clavicles and the chest than the head's
// bone, and on the rig's own skeleton the face's bones take its front, yet
// the helmet moves whole with the head (a helmet that bends with the
// shoulders tears when the head turns): on the body's true joints with the
// head, on the rig's own with one bone of the head's chain (the head or the
// face's root under it). The body beneath still bends at the neck. Flaps
// of their own hanging against the helmet's sides, nearer the clavicles or
// the upper arms than the head's bone, move with the helmet. Builds with
// own joints weigh the true joints too.
class HelmetOnTheShouldersTest : public WornPieceTest {};

TEST_P(HelmetOnTheShouldersTest, MovesWholeWithTheHead) {
  const WornPieceBuild& b = GetParam();
  mannequin::Params p;
  p.helmet = true;
  p.helmetFlaps = b.second;
  ASSERT_NO_FATAL_FAILURE(Dress(p, mannequin::kHelmetMesh, mannequin::kHelmetFlapsMesh, 6000));
  std::vector<const Skeleton*> rigs{&m.skeleton};
  if (b.ownJoints) rigs.push_back(&own);
  for (const Skeleton* rig : rigs) {
    SCOPED_TRACE(rig == &own ? "own joints" : "true joints");
    const int head = rig->Find("HX_Base_Head");
    ASSERT_GE(head, 0);
    SkinWeights w;
    ASSERT_NO_FATAL_FAILURE(Weigh(*rig, w));
    // The one joint holding the helmet, and whether it is the head or after it.
    const std::uint16_t holder = w.meshes[piece].vertices.front().joint[0];
    bool inHead = false;
    for (int a = holder; a >= 0 && !inHead; a = rig->joints[static_cast<std::size_t>(a)].parent) inHead = a == head;
    EXPECT_TRUE(inHead) << rig->joints[holder].name;
    if (rig == &m.skeleton) {
      EXPECT_EQ(holder, head);
    }
    EXPECT_GE(LeastOn(w, piece, holder, rig->joints.size()), 0.99f);
    if (b.second) {
      EXPECT_GE(LeastOn(w, second, holder, rig->joints.size()), 0.99f);
    }
    // The body's own neck below the head's joint blends with the trunk.
    const V3 h = ToV3(m.skeleton.joints[static_cast<std::size_t>(m.skeleton.Find("HX_Base_Head"))].position);
    std::size_t neck = 0, neckHeld = 0;
    for (std::size_t v = 0; v < m.model.meshes[0].positions.size(); ++v) {
      const V3 q = ToV3(m.model.meshes[0].positions[v]);
      if (q.z() > h.z() - 0.08 * m.height && q.z() < h.z() - 0.04 * m.height && std::fabs(q.x()) < 0.03 * m.height) {
        ++neck;
        neckHeld += Dense(w.meshes[0].vertices[v], rig->joints.size())[holder] > 0.99f;
      }
    }
    ASSERT_GT(neck, 10u);
    EXPECT_LT(neckHeld, neck);
  }
}

INSTANTIATE_TEST_SUITE_P(Helmets, HelmetOnTheShouldersTest,
                         ::testing::Values(WornPieceBuild{1.0, 0.0, 45.0, true, false, 1.0},
                                           WornPieceBuild{1.6, 0.0, 45.0, false, false, 1.0},
                                           WornPieceBuild{1.0, 0.3, 0.0, true, false, 1.0},
                                           WornPieceBuild{1.0, 0.0, 45.0, true, true, 1.0},
                                           WornPieceBuild{1.0, 0.3, 0.0, true, true, 1.0}));

// A ring of its own round the neck's root, resting on the shoulders (a
// collar, a suit's neck ring), lies nearer the clavicles at its sides and
// the neck within than the chest's bone: it moves whole with the chest, or
// it tears between them when an arm or the head moves. The body beneath
// still bends at the shoulders, and a clothing shell down the trunk and the
// arms (the second piece) is no collar.
class CollarRoundTheNecksRootTest : public WornPieceTest {};

TEST_P(CollarRoundTheNecksRootTest, MovesWholeWithTheChest) {
  const WornPieceBuild& b = GetParam();
  mannequin::Params p;
  p.collar = true;
  p.clothing = b.second;
  ASSERT_NO_FATAL_FAILURE(Dress(p, mannequin::kCollarMesh, mannequin::kClothingMesh, 4000));
  const Skeleton& rig = b.ownJoints ? own : m.skeleton;
  const int chest = rig.Find("HX_Base_Spine02");
  ASSERT_GE(chest, 0);
  SkinWeights w;
  ASSERT_NO_FATAL_FAILURE(Weigh(rig, w));
  EXPECT_GE(LeastOn(w, piece, static_cast<std::size_t>(chest), rig.joints.size()), 0.99f);
  // The body round each shoulder's joint (its 40 vertices nearest the
  // joint) still blends with the arm.
  for (const char* side : {"HX_Base_L_Upperarm", "HX_Base_R_Upperarm"}) {
    const V3 s = ToV3(rig.joints[static_cast<std::size_t>(rig.Find(side))].position);
    std::vector<std::pair<double, std::size_t>> near;
    for (std::size_t v = 0; v < m.model.meshes[0].positions.size(); ++v)
      near.push_back({(ToV3(m.model.meshes[0].positions[v]) - s).norm(), v});
    ASSERT_GT(near.size(), 40u);
    std::partial_sort(near.begin(), near.begin() + 40, near.end());
    std::size_t chestOnly = 0;
    for (std::size_t k = 0; k < 40; ++k)
      chestOnly += Dense(w.meshes[0].vertices[near[k].second], rig.joints.size())[static_cast<std::size_t>(chest)] > 0.99f;
    EXPECT_LT(chestOnly, 40u) << side;
  }
  if (b.second) {
    std::size_t chestOnly = 0;
    for (const VertexInfluences& vi : w.meshes[second].vertices)
      chestOnly += Dense(vi, rig.joints.size())[static_cast<std::size_t>(chest)] > 0.99f;
    EXPECT_LT(chestOnly, w.meshes[second].vertices.size() / 2);
  }
}

INSTANTIATE_TEST_SUITE_P(Collars, CollarRoundTheNecksRootTest,
                         ::testing::Values(WornPieceBuild{1.0, 0.0, 45.0, true, false, 1.0},
                                           WornPieceBuild{1.6, 0.0, 0.0, false, false, 1.0},
                                           WornPieceBuild{1.0, 0.3, 0.0, true, false, 1.0},
                                           WornPieceBuild{1.0, 0.0, 45.0, false, true, 1.0}));

// A round shield strapped to the outside of the left forearm, reaching past
// the elbow and the wrist (on short arms by more than the forearm's own
// length) and, on a bulky body, resting against the hip and
// the ribs: it lies nearer the hand, the thumb, the upper arm and the trunk
// at its edges than the forearm's bone, yet moves whole with the forearm (a
// shield bent with the thumb and the hip folds when the elbow bends). On
// the body's true joints and on the rig's own.
class ShieldOnTheForearmTest : public WornPieceTest {};

TEST_P(ShieldOnTheForearmTest, MovesWholeWithTheForearm) {
  mannequin::Params p;
  p.prop = mannequin::Prop::Shield;
  ASSERT_NO_FATAL_FAILURE(Dress(p, mannequin::kPropMesh, "", 6000));
  std::vector<const Skeleton*> rigs{&m.skeleton};
  if (GetParam().ownJoints) rigs.push_back(&own);
  for (const Skeleton* rig : rigs) {
    SCOPED_TRACE(rig == &own ? "own joints" : "true joints");
    const int forearm = rig->Find("HX_Base_L_Forearm");
    ASSERT_GE(forearm, 0);
    SkinWeights w;
    ASSERT_NO_FATAL_FAILURE(Weigh(*rig, w));
    EXPECT_GE(LeastOn(w, piece, static_cast<std::size_t>(forearm), rig->joints.size()), 0.99f);
  }
}

INSTANTIATE_TEST_SUITE_P(Shields, ShieldOnTheForearmTest,
                         ::testing::Values(WornPieceBuild{1.0, 0.0, 45.0, true, false, 1.0},
                                           WornPieceBuild{1.6, 0.0, 45.0, true, false, 1.0},
                                           WornPieceBuild{1.0, 0.0, 0.0, true, false, 1.0},
                                           WornPieceBuild{1.0, 0.0, 45.0, true, false, 0.7}));

// A cape hung from the shoulders down the back past the buttocks, behind
// both legs of a bulky body and, in some builds, over a skirt: its middle
// lies behind the thighs, within one thigh's girth of its line and as near
// the other's, and that thigh's line passes behind its sheet, yet it is no
// plate on that thigh (held on it, the cape's shoulders would swing with
// one leg). Its top over the shoulder blades, above the chest's joint,
// stays off the legs' bones. On the
// body's true joints and on the rig's own.
class CapeBehindTheLegsTest : public WornPieceTest {};

TEST_P(CapeBehindTheLegsTest, IsNoPlateOnAThigh) {
  mannequin::Params p;
  p.cape = true;
  p.skirt = GetParam().second;
  ASSERT_NO_FATAL_FAILURE(Dress(p, mannequin::kCapeMesh, mannequin::kSkirtMesh, 6000));
  const double chest =
      ToV3(m.skeleton.joints[static_cast<std::size_t>(m.skeleton.Find("HX_Base_Spine02"))].position).z();
  std::vector<const Skeleton*> rigs{&m.skeleton};
  if (GetParam().ownJoints) rigs.push_back(&own);
  for (const Skeleton* rig : rigs) {
    SCOPED_TRACE(rig == &own ? "own joints" : "true joints");
    // The legs' bones: the thighs and all that hang from them.
    std::vector<char> leg(rig->joints.size(), 0);
    for (std::size_t j = 0; j < leg.size(); ++j)
      for (int a = static_cast<int>(j); a >= 0 && !leg[j]; a = rig->joints[static_cast<std::size_t>(a)].parent)
        leg[j] = rig->joints[static_cast<std::size_t>(a)].name.find("_Thigh") != std::string::npos &&
                 rig->joints[static_cast<std::size_t>(a)].name.find("Twist") == std::string::npos;
    SkinWeights w;
    ASSERT_NO_FATAL_FAILURE(Weigh(*rig, w));
    std::size_t upper = 0, onLegs = 0;
    for (std::size_t v = 0; v < m.model.meshes[piece].positions.size(); ++v) {
      if (ToV3(m.model.meshes[piece].positions[v]).z() < chest) continue;
      const std::vector<float> dense = Dense(w.meshes[piece].vertices[v], rig->joints.size());
      float legs = 0.0f;
      for (std::size_t j = 0; j < leg.size(); ++j) legs += leg[j] ? dense[j] : 0.0f;
      ++upper;
      onLegs += legs > 0.5f;
    }
    ASSERT_GT(upper, 20u);
    EXPECT_EQ(onLegs, 0u) << "of " << upper << " cape vertices over the shoulder blades";
  }
}

INSTANTIATE_TEST_SUITE_P(Capes, CapeBehindTheLegsTest,
                         ::testing::Values(WornPieceBuild{1.6, 0.0, 45.0, true, true, 1.0},
                                           WornPieceBuild{1.6, 0.0, 0.0, true, true, 1.0},
                                           WornPieceBuild{1.6, 0.0, 45.0, true, false, 1.0}));

TEST(WeightsMannequin, BellyAroundStubbyThighsFollowsTheTrunk) {
  struct Case {
    double bulk, legShare, belly;
    int seed;
  };
  for (const Case& c : {Case{2.0, 0.3, 1.0, 2}, Case{1.6, 0.34, 0.7, 5}}) {
    mannequin::Params p;
    p.armAngleDeg = 0.0;
    p.belly = c.belly;
    p.bulk = c.bulk;
    p.legShare = c.legShare;
    p.seed = c.seed;
    p.targetVertices = 8000;
    const mannequin::Mannequin m = mannequin::Generate(p);
    const Skeleton& rig = m.skeleton;
    SCOPED_TRACE("bulk " + std::to_string(c.bulk) + ", legs " + std::to_string(c.legShare));
    SkinWeights w;
    WeightsOptions options;
    options.voxelResolution = 160;
    ASSERT_EQ(ComputeSkinWeights(m.model, rig, options, nullptr, w), Status::Ok);
    ExpectValidWeights(m.model, rig, w);
    std::size_t belly = 0, thighBelly = 0, own = 0, thighOwn = 0;
    double bellyThighWeight = 0.0;
    for (const char* side : {"L_", "R_"}) {
      const int thigh = rig.Find(std::string("HX_Base_") + side + "Thigh");
      const int calf = rig.Find(std::string("HX_Base_") + side + "Calf");
      ASSERT_GE(thigh, 0);
      ASSERT_GE(calf, 0);
      const V3 head = ToV3(rig.joints[static_cast<std::size_t>(thigh)].position);
      const V3 knee = ToV3(rig.joints[static_cast<std::size_t>(calf)].position);
      const double length = (knee - head).norm();
      const V3 down = (knee - head) / length;
      const double sign = side[0] == 'L' ? 1.0 : -1.0;  // the character's left on +X
      // The thigh's own girth: the farthest surface from its axis over the
      // lower half of the thigh, where the thigh is free of the trunk.
      const double radius = ThighGirth(m.model, head, down, sign, 0.5 * length, 0.9 * length);
      for (std::size_t mi = 0; mi < m.model.meshes.size(); ++mi)
        for (std::size_t v = 0; v < m.model.meshes[mi].positions.size(); ++v) {
          const V3 q = ToV3(m.model.meshes[mi].positions[v]);
          if (sign * q.x() < 0.0) continue;  // this side only
          const double along = (q - head).dot(down), out = (q - head).cross(down).norm();
          const VertexInfluences& vi = w.meshes[mi].vertices[v];
          // The joint taking most of the vertex, a thigh's twist pieces as the thigh.
          const bool onThigh = rig.joints[vi.joint[0]].name.find("Thigh") != std::string::npos;
          if (along > -0.5 * radius && along < 0.0 && out > 2.0 * radius) {
            ++belly;
            thighBelly += onThigh;
            for (int k = 0; k < 4; ++k)
              if (rig.joints[vi.joint[k]].name.find("Thigh") != std::string::npos) bellyThighWeight += vi.weight[k];
          }
          if (along > 0.3 * length && along < 0.9 * length && out < 1.2 * radius) ++own, thighOwn += onThigh;
        }
    }
    ASSERT_GT(belly, 20u);
    EXPECT_EQ(thighBelly, 0u);
    EXPECT_LT(bellyThighWeight / static_cast<double>(belly), 0.35);
    EXPECT_GT(thighOwn, own * 9 / 10);
  }
}
#endif

// ---------------------------------------------------------------------------
// A tube standing for a limb

Model TubeModel() {
  Model m;
  m.meshes.push_back(Tube(0.25, 30, 16));
  return m;
}

// The largest edge stretch of the tube's weights with the middle joint bent
// 90 degrees and the lower one 90 degrees back.
double BentTubeStretch(const Model& model, const Skeleton& skeleton, const SkinWeights& w) {
  std::vector<Eigen::Matrix3d> local(skeleton.joints.size(), Eigen::Matrix3d::Identity());
  local[1] = Eigen::AngleAxisd(M_PI / 2, V3::UnitX()).toRotationMatrix();
  local[2] = Eigen::AngleAxisd(-M_PI / 2, V3::UnitX()).toRotationMatrix();
  return MaxEdgeStretch(model, w, PoseTransforms(skeleton, local));
}

// Weights of a tube model on the tube skeleton, checked for validity.
void ComputeTubeWeights(const Model& model, const Skeleton& skeleton, SkinWeights& w) {
  WeightsOptions options;
  options.voxelResolution = 64;
  ASSERT_EQ(ComputeSkinWeights(model, skeleton, options, nullptr, w), Status::Ok);
  ExpectValidWeights(model, skeleton, w);
}

TEST(WeightsTube, WeightsFollowTheBonesAndBendWithoutTearing) {
  const Model model = TubeModel();
  const Skeleton skeleton = TubeSkeleton();
  SkinWeights w;
  ASSERT_NO_FATAL_FAILURE(ComputeTubeWeights(model, skeleton, w));
  // Mid-segment vertices belong to their segment's bone; weights blend
  // monotonically across a joint.
  const Mesh& mesh = model.meshes[0];
  for (std::size_t v = 0; v < mesh.positions.size(); ++v) {
    const std::vector<float> d = Dense(w.meshes[0].vertices[v], skeleton.joints.size());
    const float z = mesh.positions[v].z;
    if (std::fabs(z - 0.5f) < 0.1f) { EXPECT_GT(d[0], 0.8f) << z; }
    if (std::fabs(z - 1.5f) < 0.1f) { EXPECT_GT(d[1], 0.8f) << z; }
    if (z > 2.4f) { EXPECT_GT(d[2], 0.9f) << z; }
    EXPECT_EQ(d[3], 0.0f);  // the end joint does not deform
  }
  EXPECT_LE(BentTubeStretch(model, skeleton, w), 3.0);
}

// A tube of uneven rings: long edges along it, and a band of rings a few
// thousandths apart across each joint (as low-poly models have beside their
// seams). The ends of the short edges must come out nearly alike, or the
// bend stretches them many times.
TEST(WeightsTube, UnevenRingsBendWithoutTearing) {
  std::vector<double> heights;
  for (int k = 0; k <= 12; ++k) heights.push_back(0.25 * k);
  for (const double joint : {1.0, 2.0})
    for (const double d : {-0.012, -0.006, 0.006, 0.012}) heights.push_back(joint + d);
  std::sort(heights.begin(), heights.end());
  Model model;
  model.meshes.push_back(TubeAt(0.25, heights, 16));
  const Skeleton skeleton = TubeSkeleton();
  SkinWeights w;
  ASSERT_NO_FATAL_FAILURE(ComputeTubeWeights(model, skeleton, w));
  const double stretch = BentTubeStretch(model, skeleton, w);
  std::printf("uneven tube bent: largest edge stretch %.2f\n", stretch);
  EXPECT_LE(stretch, 3.0);
}

// A loose sleeve around the tube (a separate, open mesh) takes nearly the
// weights of the tube beneath it, even where it touches the tube only at
// one end.
TEST(WeightsTube, SeparateShellTakesTheWeightsOfTheBodyBeneath) {
  Model model = TubeModel();
  Mesh shell = Tube(0.3, 30, 16);
  shell.name = "sleeve";
  shell.triangles.resize(30 * 16 * 2);  // no caps: an open shell
  Mesh collar = Tube(0.3, 1, 16, 0.05);  // a ring joining sleeve and tube at the top
  for (Vec3& p : collar.positions) p.z += 2.95f;
  model.meshes.push_back(shell);
  model.meshes.push_back(collar);
  const Skeleton skeleton = TubeSkeleton();
  WeightsOptions options;
  options.voxelResolution = 96;
  SkinWeights w;
  ASSERT_EQ(ComputeSkinWeights(model, skeleton, options, nullptr, w), Status::Ok);
  ExpectValidWeights(model, skeleton, w);
  double worst = 0.0;
  for (std::size_t v = 0; v < shell.positions.size(); ++v) {
    const Vec3 p = model.meshes[1].positions[v];
    // The tube's vertex at the same ring and side.
    const std::size_t match = v;
    ASSERT_NEAR(model.meshes[0].positions[match].z, p.z, 1e-5);
    worst = std::max<double>(worst, L1(Dense(w.meshes[1].vertices[v], skeleton.joints.size()),
                                       Dense(w.meshes[0].vertices[match], skeleton.joints.size())));
  }
  EXPECT_LE(worst, 0.3);
}

// A limb of separate rigid pieces, one closed tube round each bone and
// reaching a little into the next one's, as a jointed mannequin or a robot
// is built: each piece moves whole with its bone, though its end lies
// nearer the next bone where the pieces meet (the root's piece, with no bone
// to measure it along, is left blended). A loose sleeve four fifths over the
// middle bone but reaching a fifth past one of its joints still bends there.
TEST(WeightsTube, JointedPiecesMoveWholeAndASleeveOverAJointBends) {
  struct Sleeve {
    double from, to;
    int bone;           // the bone the part past the joint follows
    double past, sign;  // that part: sign * z > past
  };
  for (const Sleeve& sleeve : {Sleeve{1.0, 2.25, 2, 2.12, 1.0}, Sleeve{0.75, 2.0, 0, -0.88, -1.0}}) {
    SCOPED_TRACE(sleeve.from);
    Model model;
    for (const auto& [from, to] : {std::pair{0.0, 1.1}, std::pair{0.9, 2.1}, std::pair{1.9, 3.0}}) {
      std::vector<double> heights;
      for (int r = 0; r <= 12; ++r) heights.push_back(from + (to - from) * r / 12);
      model.meshes.push_back(TubeAt(0.25 - 0.02 * static_cast<double>(model.meshes.size()), heights, 16));
    }
    std::vector<double> heights;
    for (int r = 0; r <= 20; ++r) heights.push_back(sleeve.from + (sleeve.to - sleeve.from) * r / 20);
    model.meshes.push_back(TubeAt(0.32, heights, 16));
    const Skeleton skeleton = TubeSkeleton();
    SkinWeights w;
    ASSERT_NO_FATAL_FAILURE(ComputeTubeWeights(model, skeleton, w));
    for (std::size_t piece = 1; piece < 3; ++piece) {
      float least = 1.0f;
      for (const VertexInfluences& vi : w.meshes[piece].vertices)
        least = std::min(least, Dense(vi, skeleton.joints.size())[piece]);
      EXPECT_GE(least, 0.99f) << "piece " << piece;
    }
    std::size_t past = 0, following = 0;
    for (std::size_t v = 0; v < model.meshes[3].positions.size(); ++v)
      if (sleeve.sign * model.meshes[3].positions[v].z > sleeve.past) {
        ++past;
        following += Dense(w.meshes[3].vertices[v], skeleton.joints.size())[static_cast<std::size_t>(sleeve.bone)] > 0.5f;
      }
    ASSERT_GT(past, 16u);
    EXPECT_GT(following, past / 2);
  }
}

// A helmet over a head on a short neck, each its own closed piece: the
// helmet moves whole with the head, though its rim reaches down over the
// neck's bone to the trunk; the neck's own piece still bends.
TEST(WeightsTube, HelmetOverAShortNeckMovesWithTheHead) {
  Skeleton skeleton;
  skeleton.joints.push_back({"trunk", -1, {0, 0, 0}, true});
  skeleton.joints.push_back({"neck", 0, {0, 0, 1.0f}, true});
  skeleton.joints.push_back({"head", 1, {0, 0, 1.18f}, true});
  skeleton.joints.push_back({"top", 2, {0, 0, 2.0f}, false});
  auto tube = [](double radius, double from, double to) {
    std::vector<double> heights;
    for (int r = 0; r <= 20; ++r) heights.push_back(from + (to - from) * r / 20);
    return TubeAt(radius, heights, 16);
  };
  Model model;
  model.meshes.push_back(tube(0.3, 0.0, 1.02));   // the trunk
  model.meshes.push_back(tube(0.12, 0.95, 1.3));  // the neck, into the trunk and the head
  model.meshes.push_back(tube(0.35, 0.98, 1.98)); // the helmet, its rim on the trunk
  SkinWeights w;
  ASSERT_NO_FATAL_FAILURE(ComputeTubeWeights(model, skeleton, w));
  float least = 1.0f;
  for (const VertexInfluences& vi : w.meshes[2].vertices) least = std::min(least, Dense(vi, skeleton.joints.size())[2]);
  EXPECT_GE(least, 0.99f);
  float most = 0.0f;
  for (const VertexInfluences& vi : w.meshes[1].vertices) most = std::max(most, Dense(vi, skeleton.joints.size())[0]);
  EXPECT_GT(most, 0.3f);  // the neck's lower end blends with the trunk
}

// A whole limb as one closed piece beside the root's (a leg modelled apart
// from the trunk) holds its bones' joints inside it, yet is no helmet: it
// still bends at its joint.
TEST(WeightsTube, ClosedLimbPieceStillBends) {
  auto tube = [](double radius, double from, double to) {
    std::vector<double> heights;
    for (int r = 0; r <= 24; ++r) heights.push_back(from + (to - from) * r / 24);
    return TubeAt(radius, heights, 16);
  };
  Model model;
  model.meshes.push_back(tube(0.3, 0.0, 1.1));
  model.meshes.push_back(tube(0.25, 0.9, 3.0));
  const Skeleton skeleton = TubeSkeleton();
  SkinWeights w;
  ASSERT_NO_FATAL_FAILURE(ComputeTubeWeights(model, skeleton, w));
  std::size_t upper = 0, upperMid = 0, lower = 0, lowerLow = 0;
  for (std::size_t v = 0; v < model.meshes[1].positions.size(); ++v) {
    const float z = model.meshes[1].positions[v].z;
    const std::vector<float> d = Dense(w.meshes[1].vertices[v], skeleton.joints.size());
    if (z > 1.3f && z < 1.7f) ++upper, upperMid += d[1] > 0.5f;
    if (z > 2.3f && z < 2.9f) ++lower, lowerLow += d[2] > 0.5f;
  }
  ASSERT_GT(upper, 16u);
  ASSERT_GT(lower, 16u);
  EXPECT_EQ(upperMid, upper);
  EXPECT_EQ(lowerLow, lower);
  EXPECT_LE(BentTubeStretch(model, skeleton, w), 3.0);
}

TEST(WeightsTube, AnyScaleGivesTheSameWeights) {
  const Model model = TubeModel();
  const Skeleton skeleton = TubeSkeleton();
  WeightsOptions options;
  options.voxelResolution = 64;
  SkinWeights unit;
  ASSERT_EQ(ComputeSkinWeights(model, skeleton, options, nullptr, unit), Status::Ok);
  for (float scale : {0.01f, 1000.0f}) {
    SkinWeights w;
    ASSERT_EQ(ComputeSkinWeights(Scaled(model, scale), Scaled(skeleton, scale), options, nullptr, w), Status::Ok)
        << scale;
    double worst = 0.0;
    for (std::size_t v = 0; v < model.meshes[0].positions.size(); ++v)
      worst = std::max<double>(worst, L1(Dense(w.meshes[0].vertices[v], 4), Dense(unit.meshes[0].vertices[v], 4)));
    EXPECT_LE(worst, 0.05) << scale;
  }
}

// Seams of split vertices, degenerate and repeated triangles, stray
// vertices: the same weights on the shared positions, valid weights
// everywhere.
TEST(WeightsTube, SplitSeamsDegenerateAndDuplicateTrianglesAreHarmless) {
  const Model clean = TubeModel();
  Model messy = clean;
  Mesh& m = messy.meshes[0];
  const std::size_t n = m.positions.size();
  // Split every vertex of the lower half into a copy used by half of the triangles.
  std::vector<std::uint32_t> copy(n);
  for (std::size_t v = 0; v < n; ++v) {
    copy[v] = static_cast<std::uint32_t>(m.positions.size());
    m.positions.push_back(m.positions[v]);
  }
  for (std::size_t t = 0; t < m.triangles.size(); t += 2)
    for (auto& i : m.triangles[t]) i = copy[i];
  const auto tri = m.triangles;
  m.triangles.insert(m.triangles.end(), tri.begin(), tri.begin() + 50);           // repeated
  m.triangles.push_back({0, 0, 1});                                               // two equal corners
  m.triangles.push_back({0, 1, 2});                                               // collinear (one ring)
  m.positions.push_back({0.1f, 0.0f, 1.5f});  // stray vertex inside
  const Skeleton skeleton = TubeSkeleton();
  WeightsOptions options;
  options.voxelResolution = 64;
  SkinWeights a, b;
  ASSERT_EQ(ComputeSkinWeights(clean, skeleton, options, nullptr, a), Status::Ok);
  ASSERT_EQ(ComputeSkinWeights(messy, skeleton, options, nullptr, b), Status::Ok);
  ExpectValidWeights(messy, skeleton, b);
  for (std::size_t v = 0; v < n; ++v) {
    EXPECT_LE(L1(Dense(a.meshes[0].vertices[v], 4), Dense(b.meshes[0].vertices[v], 4)), 0.05) << v;
    EXPECT_LE(L1(Dense(b.meshes[0].vertices[copy[v]], 4), Dense(b.meshes[0].vertices[v], 4)), 1e-6) << v;
  }
}

// Body weights give the fingers' share to the hand; finger weights split
// that share among hand and fingers and keep everything else.
// The tube's options with "mid" as a hand: "low" below it stands for a
// finger.
WeightsOptions TubeHandOptions() {
  WeightsOptions options;
  options.voxelResolution = 64;
  options.handJoints = {1};
  return options;
}

TEST(WeightsTube, FingersSplitTheHandShareOfBodyWeights) {
  const Model model = TubeModel();
  const Skeleton skeleton = TubeSkeleton();
  WeightsOptions options = TubeHandOptions();
  options.part = SkinPart::Body;
  SkinWeights body;
  ASSERT_EQ(ComputeSkinWeights(model, skeleton, options, nullptr, body), Status::Ok);
  ExpectValidWeights(model, skeleton, body);
  options.part = SkinPart::Fingers;
  SkinWeights fingers = body;
  ASSERT_EQ(ComputeSkinWeights(model, skeleton, options, nullptr, fingers), Status::Ok);
  ExpectValidWeights(model, skeleton, fingers);
  SkinWeights all;
  options.part = SkinPart::All;
  ASSERT_EQ(ComputeSkinWeights(model, skeleton, options, nullptr, all), Status::Ok);
  std::size_t fingerVertices = 0;
  for (std::size_t v = 0; v < model.meshes[0].positions.size(); ++v) {
    const std::vector<float> b = Dense(body.meshes[0].vertices[v], 4);
    const std::vector<float> f = Dense(fingers.meshes[0].vertices[v], 4);
    EXPECT_EQ(b[2], 0.0f);
    EXPECT_NEAR(b[0], f[0], 0.02f);
    EXPECT_NEAR(b[1], f[1] + f[2], 0.02f);
    EXPECT_LE(L1(f, Dense(all.meshes[0].vertices[v], 4)), 0.1f);
    if (f[2] > 0.9f) ++fingerVertices;
  }
  EXPECT_GT(fingerVertices, 50u);
}

// ---------------------------------------------------------------------------
// Threads and the cache shared by the passes

// Every joint index and every weight bit equal.
::testing::AssertionResult SameBits(const SkinWeights& a, const SkinWeights& b) {
  if (a.meshes.size() != b.meshes.size()) return ::testing::AssertionFailure() << "mesh counts differ";
  for (std::size_t m = 0; m < a.meshes.size(); ++m) {
    if (a.meshes[m].vertices.size() != b.meshes[m].vertices.size())
      return ::testing::AssertionFailure() << "vertex counts of mesh " << m << " differ";
    for (std::size_t v = 0; v < a.meshes[m].vertices.size(); ++v) {
      const VertexInfluences& x = a.meshes[m].vertices[v];
      const VertexInfluences& y = b.meshes[m].vertices[v];
      if (x.joint != y.joint || std::memcmp(x.weight.data(), y.weight.data(), sizeof(x.weight)) != 0)
        return ::testing::AssertionFailure() << "mesh " << m << " vertex " << v << " differs";
    }
  }
  return ::testing::AssertionSuccess();
}

// The body pass, then the finger pass on its weights, sharing `cache` (when
// given), on `threads` workers.
SkinWeights BodyThenFingers(const Model& model, const Skeleton& skeleton, WeightsOptions options, int threads,
                            SkinWeightsCache* cache) {
  SkinWeights w;
  tbb::task_arena arena(threads);
  arena.execute([&] {
    options.part = SkinPart::Body;
    EXPECT_EQ(ComputeSkinWeights(model, skeleton, options, nullptr, w, cache), Status::Ok);
    options.part = SkinPart::Fingers;
    EXPECT_EQ(ComputeSkinWeights(model, skeleton, options, nullptr, w, cache), Status::Ok);
  });
  return w;
}

#ifdef HAVE_MANNEQUIN
TEST(WeightsThreads, OneThreadAndEightGiveTheSameBits) {
  mannequin::Params p;
  p.targetVertices = 3000;
  p.eyes = true;
  const mannequin::Mannequin m = mannequin::Generate(p);
  WeightsOptions options;
  options.voxelResolution = 112;
  const SkinWeights one = BodyThenFingers(m.model, m.skeleton, options, 1, nullptr);
  ExpectValidWeights(m.model, m.skeleton, one);
  EXPECT_TRUE(SameBits(one, BodyThenFingers(m.model, m.skeleton, options, 8, nullptr)));
  SkinWeightsCache cache;
  EXPECT_TRUE(SameBits(one, BodyThenFingers(m.model, m.skeleton, options, 8, &cache)));
}
#endif

// Passes sharing a cache give the weights of passes without one; a pass on
// other input, or whose bones reach other ranges, builds what it needs anew.
TEST(WeightsCache, SharedPassesGiveTheWeightsOfSeparatePasses) {
  const Model tube = TubeModel();
  const Skeleton skeleton = TubeSkeleton();
  WeightsOptions options = TubeHandOptions();
  Skeleton moved = skeleton;
  moved.joints[2].position.z = 2.2f;
  // A side branch below the hand: kept to its neighbourhood in the finger
  // pass, part of the whole hand in the body pass.
  Skeleton branch = skeleton;
  branch.joints.push_back({"side", 2, {0.3f, 0.0f, 2.05f}, true});
  Model longer = tube;
  for (Vec3& p : longer.meshes[0].positions) p.z *= 1.1f;
  struct Case {
    const char* what;
    const Model& model;
    const Skeleton& skeleton;
  };
  const Case cases[] = {{"tube", tube, skeleton},        {"moved joint", tube, moved},
                        {"side branch", tube, branch},   {"longer model", longer, skeleton},
                        {"tube again", tube, skeleton}};
  SkinWeightsCache cache;
  for (const Case& c : cases) {
    const SkinWeights alone = BodyThenFingers(c.model, c.skeleton, options, 4, nullptr);
    ExpectValidWeights(c.model, c.skeleton, alone);
    EXPECT_TRUE(SameBits(alone, BodyThenFingers(c.model, c.skeleton, options, 4, &cache))) << c.what;
    EXPECT_FALSE(cache.Empty());
  }
  // The body pass alone, from a cache that a finger pass left.
  options.part = SkinPart::Body;
  SkinWeights alone, shared;
  ASSERT_EQ(ComputeSkinWeights(tube, skeleton, options, nullptr, alone), Status::Ok);
  ASSERT_EQ(ComputeSkinWeights(tube, skeleton, options, nullptr, shared, &cache), Status::Ok);
  EXPECT_TRUE(SameBits(alone, shared));
  cache.Clear();
  EXPECT_TRUE(cache.Empty());
}

// Passes starting from a cache that PrepareSkinWeights filled give the
// weights of passes without one: on the model it was prepared for, with the
// joints within its box (the solid is taken as it is) or reaching out of it
// (the solid is built again), and on another model.
TEST(WeightsCache, PreparedCacheGivesTheWeightsOfPassesWithoutOne) {
  const Model tube = TubeModel();
  Model longer = tube;
  for (Vec3& p : longer.meshes[0].positions) p.z *= 1.1f;
  const Skeleton skeleton = TubeSkeleton();
  Skeleton reaching = skeleton;
  reaching.joints.back().position.z = 3.6f;
  const WeightsOptions options = TubeHandOptions();
  struct Case {
    const char* what;
    const Model& prepared;
    const Model& model;
    const Skeleton& skeleton;
  };
  const Case cases[] = {{"joints within the box", tube, tube, skeleton},
                        {"a joint out of the box", tube, tube, reaching},
                        {"another model", longer, tube, skeleton}};
  for (const Case& c : cases) {
    SkinWeightsCache cache;
    PrepareSkinWeights(c.prepared, options, cache);
    EXPECT_FALSE(cache.Empty()) << c.what;
    EXPECT_TRUE(SameBits(BodyThenFingers(c.model, c.skeleton, options, 4, nullptr),
                         BodyThenFingers(c.model, c.skeleton, options, 4, &cache)))
        << c.what;
  }
  // Input that a pass refuses leaves the cache empty.
  SkinWeightsCache cache;
  PrepareSkinWeights(tube, options, cache);
  PrepareSkinWeights(Model{}, options, cache);
  EXPECT_TRUE(cache.Empty());
}

TEST(WeightsInput, BadInputIsRefusedAndLeavesWeightsAlone) {
  const Model good = TubeModel();
  const Skeleton skeleton = TubeSkeleton();
  struct Case {
    const char* what;
    Model model;
    Skeleton skeleton;
    SkinPart part;
  };
  std::vector<Case> cases;
  cases.push_back({"empty model", Model{}, skeleton, SkinPart::All});
  {
    Model m;
    m.meshes.emplace_back();
    cases.push_back({"meshes without vertices", m, skeleton, SkinPart::All});
  }
  {
    Model m = good;
    m.meshes[0].triangles.push_back({0, 1, static_cast<std::uint32_t>(m.meshes[0].positions.size())});
    cases.push_back({"triangle index out of range", m, skeleton, SkinPart::All});
  }
  {
    Model m = good;
    m.meshes[0].positions[3].y = std::nanf("");
    cases.push_back({"position not a number", m, skeleton, SkinPart::All});
  }
  cases.push_back({"empty skeleton", good, Skeleton{}, SkinPart::All});
  {
    Skeleton s = skeleton;
    for (Joint& j : s.joints) j.deform = false;
    cases.push_back({"no deform joint", good, s, SkinPart::All});
  }
  {
    Skeleton s = skeleton;
    s.joints[0].parent = 2;
    cases.push_back({"parent cycle", good, s, SkinPart::All});
  }
  {
    Skeleton s = skeleton;
    s.joints[1].parent = 9;
    cases.push_back({"parent out of range", good, s, SkinPart::All});
  }
  {
    Skeleton s = skeleton;
    s.joints[1].position.x = INFINITY;
    cases.push_back({"joint not finite", good, s, SkinPart::All});
  }
  for (const Case& c : cases) {
    SkinWeights w;
    w.meshes.resize(7);
    WeightsOptions options;
    options.part = c.part;
    EXPECT_EQ(ComputeSkinWeights(c.model, c.skeleton, options, nullptr, w), Status::InvalidInput) << c.what;
    EXPECT_EQ(w.meshes.size(), 7u) << c.what;
  }
  // Finger weights over body weights of another model.
  SkinWeights mismatched;
  mismatched.meshes.resize(1);
  mismatched.meshes[0].vertices.resize(3);
  WeightsOptions options;
  options.part = SkinPart::Fingers;
  EXPECT_EQ(ComputeSkinWeights(good, skeleton, options, nullptr, mismatched), Status::InvalidInput);
}

// Shapes that are no limb at all still get valid weights: a cube, a flat
// plane, a skeleton far from the mesh, a single joint.
TEST(WeightsInput, OddShapesGetValidWeights) {
  Mesh cube;
  for (int i = 0; i < 8; ++i) cube.positions.push_back({float(i & 1), float((i >> 1) & 1), float((i >> 2) & 1)});
  cube.triangles = {{0, 2, 1}, {1, 2, 3}, {4, 5, 6}, {5, 7, 6}, {0, 1, 4}, {1, 5, 4},
                    {2, 6, 3}, {3, 6, 7}, {0, 4, 2}, {2, 4, 6}, {1, 3, 5}, {3, 7, 5}};
  Mesh plane;
  for (int y = 0; y <= 10; ++y)
    for (int x = 0; x <= 10; ++x) plane.positions.push_back({float(x), float(y), 0.0f});
  for (std::uint32_t y = 0; y < 10; ++y)
    for (std::uint32_t x = 0; x < 10; ++x) {
      const std::uint32_t i = y * 11 + x;
      plane.triangles.push_back({i, i + 1, i + 12});
      plane.triangles.push_back({i, i + 12, i + 11});
    }
  Skeleton far = TubeSkeleton();
  for (Joint& j : far.joints) j.position.x += 100.0f;
  Skeleton single;
  single.joints.push_back({"only", -1, {0.5f, 0.5f, 0.5f}, true});
  // A body whose lowest point, in the voxel grid's frame, rounds down into
  // the grid's margin: the solid must still stay clear of the grid's side.
  Mesh low = Tube(0.25, 10, 16, 1.0);
  for (Vec3& p : low.positions) p.z -= 1.99f;
  Skeleton lowBones;
  lowBones.joints.push_back({"root", -1, {0, 0, -1.9f}, true});
  lowBones.joints.push_back({"mid", 0, {0, 0, -1.5f}, true});
  lowBones.joints.push_back({"end", 1, {0, 0, -1.1f}, false});
  struct Case {
    const char* what;
    Mesh mesh;
    Skeleton skeleton;
  };
  const Case cases[] = {{"cube", cube, TubeSkeleton()},
                        {"plane", plane, TubeSkeleton()},
                        {"skeleton far away", cube, far},
                        {"single joint", plane, single},
                        {"lowest point on the grid's margin", low, lowBones}};
  for (const Case& c : cases) {
    Model m;
    m.meshes.push_back(c.mesh);
    SkinWeights w;
    WeightsOptions options;
    options.voxelResolution = 48;
    ASSERT_EQ(ComputeSkinWeights(m, c.skeleton, options, nullptr, w), Status::Ok) << c.what;
    ExpectValidWeights(m, c.skeleton, w);
  }
}

// Stopping at any stage answers Cancelled and leaves the weights as they
// were; reports rise from 0 to 1.
TEST(WeightsProgress, CancellingAtAnyStageStops) {
  const Model model = TubeModel();
  const Skeleton skeleton = TubeSkeleton();
  WeightsOptions options;
  options.voxelResolution = 48;
  CountingProgress full(1 << 30);
  SkinWeights w;
  ASSERT_EQ(ComputeSkinWeights(model, skeleton, options, &full, w), Status::Ok);
  EXPECT_EQ(full.last_, 1.0f);
  ASSERT_GT(full.calls_, 3);
  // Stops once the reported fraction reaches the threshold.
  class StopAt : public Progress {
   public:
    explicit StopAt(float at) : at_(at) {}
    bool Report(float f) override { return f < at_; }

   private:
    float at_;
  };
  for (float at : {0.0f, 0.03f, 0.1f, 0.2f, 0.31f, 0.4f, 0.5f, 0.9f, 1.0f}) {
    StopAt p(at);
    SkinWeights untouched;
    EXPECT_EQ(ComputeSkinWeights(model, skeleton, options, &p, untouched), Status::Cancelled) << at;
    EXPECT_TRUE(untouched.meshes.empty()) << at;
    // A cache that a stopped pass left serves the next pass as well.
    SkinWeightsCache cache;
    EXPECT_EQ(ComputeSkinWeights(model, skeleton, options, &p, untouched, &cache), Status::Cancelled) << at;
    EXPECT_TRUE(untouched.meshes.empty()) << at;
    SkinWeights again;
    ASSERT_EQ(ComputeSkinWeights(model, skeleton, options, nullptr, again, &cache), Status::Ok) << at;
    EXPECT_TRUE(SameBits(w, again)) << at;
  }
}

}  // namespace
}  // namespace autorig::core
