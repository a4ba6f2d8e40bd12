#include <gtest/gtest.h>
#include <tbb/global_control.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <tuple>
#include <unistd.h>

#include "autorig/mannequin/Mannequin.h"

namespace {

using autorig::core::Mesh;
using autorig::core::Vec3;
using namespace autorig::mannequin;

const Mesh* FindMesh(const Mannequin& m, const std::string& name) {
  for (const auto& mesh : m.model.meshes)
    if (mesh.name == name) return &mesh;
  return nullptr;
}

struct EdgeStats {
  std::size_t nonManifold = 0;   // undirected edges used by more than two triangles
  std::size_t boundary = 0;      // undirected edges used by one triangle
  std::size_t misoriented = 0;   // directed edges used twice (inconsistent winding)
  std::size_t degenerate = 0;    // triangles repeating a vertex index
  std::size_t badIndex = 0;
  std::size_t components = 0;
};

EdgeStats Edges(const Mesh& m) {
  EdgeStats s;
  std::vector<std::pair<std::uint32_t, std::uint32_t>> directed;
  std::vector<std::uint32_t> parent(m.positions.size());
  for (std::uint32_t i = 0; i < parent.size(); ++i) parent[i] = i;
  auto find = [&](std::uint32_t v) {
    while (parent[v] != v) v = parent[v] = parent[parent[v]];
    return v;
  };
  for (const auto& t : m.triangles) {
    if (t[0] >= m.positions.size() || t[1] >= m.positions.size() || t[2] >= m.positions.size()) {
      ++s.badIndex;
      continue;
    }
    if (t[0] == t[1] || t[1] == t[2] || t[0] == t[2]) ++s.degenerate;
    for (int c = 0; c < 3; ++c) {
      std::uint32_t a = t[c], b = t[(c + 1) % 3];
      directed.push_back({a, b});
      parent[find(a)] = find(b);
    }
  }
  std::sort(directed.begin(), directed.end());
  for (std::size_t i = 1; i < directed.size(); ++i)
    if (directed[i] == directed[i - 1]) ++s.misoriented;
  std::vector<std::pair<std::uint32_t, std::uint32_t>> undirected;
  for (auto [a, b] : directed) undirected.push_back({std::min(a, b), std::max(a, b)});
  std::sort(undirected.begin(), undirected.end());
  for (std::size_t i = 0; i < undirected.size();) {
    std::size_t j = i;
    while (j < undirected.size() && undirected[j] == undirected[i]) ++j;
    if (j - i > 2) ++s.nonManifold;
    if (j - i == 1) ++s.boundary;
    i = j;
  }
  std::set<std::uint32_t> roots;
  for (const auto& t : m.triangles)
    if (t[0] < parent.size()) roots.insert(find(t[0]));
  s.components = roots.size();
  return s;
}

double SignedVolume(const Mesh& m) {
  double v = 0;
  for (const auto& t : m.triangles) {
    const Vec3 &a = m.positions[t[0]], &b = m.positions[t[1]], &c = m.positions[t[2]];
    v += (double(a.x) * (double(b.y) * c.z - double(b.z) * c.y) - double(a.y) * (double(b.x) * c.z - double(b.z) * c.x) +
          double(a.z) * (double(b.x) * c.y - double(b.y) * c.x)) / 6.0;
  }
  return v;
}

// Triangles whose normal opposes the summed normals around their corners:
// folds left by simplification or smoothing.
std::size_t Folded(const Mesh& m) {
  auto normal = [&](const std::array<std::uint32_t, 3>& t) {
    const Vec3 &a = m.positions[t[0]], &b = m.positions[t[1]], &c = m.positions[t[2]];
    double u[3] = {double(b.x) - a.x, double(b.y) - a.y, double(b.z) - a.z};
    double v[3] = {double(c.x) - a.x, double(c.y) - a.y, double(c.z) - a.z};
    return std::array<double, 3>{u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2], u[0] * v[1] - u[1] * v[0]};
  };
  std::vector<std::array<double, 3>> vn(m.positions.size(), {0, 0, 0});
  for (const auto& t : m.triangles) {
    auto n = normal(t);
    for (auto v : t)
      for (int k = 0; k < 3; ++k) vn[v][k] += n[k];
  }
  std::size_t folded = 0;
  for (const auto& t : m.triangles) {
    auto n = normal(t);
    double d = 0;
    for (auto v : t)
      for (int k = 0; k < 3; ++k) d += n[k] * vn[v][k];
    if (d < 0) ++folded;
  }
  return folded;
}

// Parity of crossings of a ray from p along a fixed skew direction.
bool Inside(const Mesh& m, Vec3 p) {
  const double d[3] = {0.5773, 0.5774, 0.5775};
  int hits = 0;
  for (const auto& t : m.triangles) {
    const Vec3 &A = m.positions[t[0]], &B = m.positions[t[1]], &C = m.positions[t[2]];
    double e1[3] = {B.x - A.x, B.y - A.y, B.z - A.z}, e2[3] = {C.x - A.x, C.y - A.y, C.z - A.z};
    double h[3] = {d[1] * e2[2] - d[2] * e2[1], d[2] * e2[0] - d[0] * e2[2], d[0] * e2[1] - d[1] * e2[0]};
    double a = e1[0] * h[0] + e1[1] * h[1] + e1[2] * h[2];
    if (std::fabs(a) < 1e-18) continue;
    double f = 1.0 / a;
    double s[3] = {p.x - A.x, p.y - A.y, p.z - A.z};
    double u = f * (s[0] * h[0] + s[1] * h[1] + s[2] * h[2]);
    if (u < 0 || u > 1) continue;
    double q[3] = {s[1] * e1[2] - s[2] * e1[1], s[2] * e1[0] - s[0] * e1[2], s[0] * e1[1] - s[1] * e1[0]};
    double v = f * (d[0] * q[0] + d[1] * q[1] + d[2] * q[2]);
    if (v < 0 || u + v > 1) continue;
    double tt = f * (e2[0] * q[0] + e2[1] * q[1] + e2[2] * q[2]);
    if (tt > 0) ++hits;
  }
  return hits % 2 == 1;
}

Params Small(Params p) {
  p.targetVertices = 5000;
  return p;
}

// Generates `p` without and with the piece that `option` adds: the piece is
// a mesh of its own, only in the second, closed and clean, in `components`
// parts, and the body's own mesh is the same in both. Answers the second.
Mannequin ExpectClosedPieceOfItsOwn(Params p, bool Params::*option, const char* name, std::size_t components) {
  const Mannequin plain = Generate(p);
  p.*option = true;
  Mannequin m = Generate(p);
  EXPECT_EQ(FindMesh(plain, name), nullptr);
  if (const Mesh* piece = FindMesh(m, name)) {
    const EdgeStats s = Edges(*piece);
    EXPECT_EQ(s.nonManifold + s.boundary + s.misoriented + s.degenerate + s.badIndex, 0u);
    EXPECT_EQ(s.components, components);
  } else {
    ADD_FAILURE() << "no " << name << " mesh";
  }
  EXPECT_EQ(m.model.meshes[0].positions.size(), plain.model.meshes[0].positions.size());
  return m;
}

// A spread of shapes: adult A pose, child T pose with mittens, stylised with
// three fingers, clothing and a separate head, mixed finger counts.
std::vector<Params> Variety() {
  std::vector<Params> out;
  Params a;
  out.push_back(Small(a));
  Params b;
  b.proportions = 0.0;
  b.armAngleDeg = 0.0;
  b.fingersLeft = b.fingersRight = 1;
  b.legSpreadDeg = 0.0;
  b.seed = 7;
  out.push_back(Small(b));
  Params c;
  c.proportions = 2.0;
  c.armAngleDeg = 60.0;
  c.legSpreadDeg = 25.0;
  c.fingersLeft = c.fingersRight = 3;
  c.clothing = true;
  c.separateHead = true;
  c.seed = 11;
  out.push_back(Small(c));
  Params d;
  d.fingersLeft = 2;
  d.fingersRight = 4;
  d.armAngleDeg = 20.0;
  d.proportions = 0.5;
  d.seed = 5;
  out.push_back(Small(d));
  return out;
}

TEST(Mannequin, BodyAndHeadAreClosedOrientedManifolds) {
  for (const Params& p : Variety()) {
    SCOPED_TRACE("seed " + std::to_string(p.seed));
    Mannequin m = Generate(p);
    ASSERT_FALSE(m.model.meshes.empty());
    EXPECT_EQ(m.model.meshes[0].name, kBodyMesh);
    for (const char* name : {kBodyMesh, kHeadMesh, kEyeLeftMesh, kEyeRightMesh}) {
      const Mesh* mesh = FindMesh(m, name);
      if (!mesh) {
        EXPECT_TRUE(std::string(name) == kHeadMesh && !p.separateHead) << name << " missing";
        continue;
      }
      SCOPED_TRACE(name);
      ASSERT_GT(mesh->triangles.size(), 100u);
      EdgeStats s = Edges(*mesh);
      EXPECT_EQ(s.badIndex, 0u);
      EXPECT_EQ(s.degenerate, 0u);
      EXPECT_EQ(s.nonManifold, 0u);
      EXPECT_EQ(s.boundary, 0u);
      EXPECT_EQ(s.misoriented, 0u);
      EXPECT_EQ(s.components, 1u) << "a part came loose from the surface";
      EXPECT_GT(SignedVolume(*mesh), 0.0) << "triangles must wind counter-clockwise seen from outside";
      EXPECT_EQ(Folded(*mesh), 0u);
    }
    EXPECT_EQ(FindMesh(m, kHeadMesh) != nullptr, p.separateHead);
  }
}

TEST(Mannequin, ClothingIsASeparateOpenShell) {
  Params p = Small(Params{});
  p.clothing = true;
  Mannequin m = Generate(p);
  const Mesh* cloth = FindMesh(m, kClothingMesh);
  ASSERT_NE(cloth, nullptr);
  EdgeStats s = Edges(*cloth);
  EXPECT_EQ(s.nonManifold, 0u);
  EXPECT_EQ(s.misoriented, 0u);
  EXPECT_GT(s.boundary, 0u) << "the shell opens at the collar, sleeves and legs";
  // The shell lies outside the body: its vertices are not inside the body mesh.
  const Mesh& body = m.model.meshes[0];
  int inside = 0, probes = 0;
  for (std::size_t i = 0; i < cloth->positions.size(); i += cloth->positions.size() / 25 + 1, ++probes)
    inside += Inside(body, cloth->positions[i]) ? 1 : 0;
  EXPECT_EQ(inside, 0) << "of " << probes;
  Params bare = p;
  bare.clothing = false;
  EXPECT_EQ(FindMesh(Generate(bare), kClothingMesh), nullptr);
}

TEST(Mannequin, SameParametersGiveTheSameModel) {
  Params p = Small(Params{});
  p.seed = 42;
  p.clothing = true;
  p.targetVertices = 3000;
  Mannequin a = Generate(p), b = Generate(p);
  ASSERT_EQ(a.model.meshes.size(), b.model.meshes.size());
  for (std::size_t i = 0; i < a.model.meshes.size(); ++i) {
    const Mesh &x = a.model.meshes[i], &y = b.model.meshes[i];
    ASSERT_EQ(x.positions.size(), y.positions.size());
    ASSERT_EQ(x.triangles, y.triangles);
    for (std::size_t v = 0; v < x.positions.size(); ++v) {
      ASSERT_EQ(x.positions[v].x, y.positions[v].x);
      ASSERT_EQ(x.positions[v].y, y.positions[v].y);
      ASSERT_EQ(x.positions[v].z, y.positions[v].z);
    }
  }
  ASSERT_EQ(a.skeleton.joints.size(), b.skeleton.joints.size());
  for (std::size_t j = 0; j < a.skeleton.joints.size(); ++j)
    EXPECT_EQ(a.skeleton.joints[j].position.z, b.skeleton.joints[j].position.z);

  // The parallel stages give the same surface on one thread.
  {
    tbb::global_control one(tbb::global_control::max_allowed_parallelism, 1);
    Mannequin serial = Generate(p);
    ASSERT_EQ(serial.model.meshes.size(), a.model.meshes.size());
    for (std::size_t i = 0; i < a.model.meshes.size(); ++i) {
      ASSERT_EQ(serial.model.meshes[i].triangles, a.model.meshes[i].triangles);
      for (std::size_t v = 0; v < a.model.meshes[i].positions.size(); ++v)
        ASSERT_EQ(serial.model.meshes[i].positions[v].x, a.model.meshes[i].positions[v].x);
    }
  }

  Params q = p;
  q.seed = 43;
  Mannequin c = Generate(q);
  double moved = 0;
  for (std::size_t j = 0; j < a.skeleton.joints.size(); ++j)
    moved = std::max<double>(moved, std::fabs(a.skeleton.joints[j].position.z - c.skeleton.joints[j].position.z));
  EXPECT_GT(moved, 0.002 * a.height) << "another seed must vary the proportions";
}

Vec3 Pos(const Mannequin& m, const std::string& name) {
  int i = m.skeleton.Find(name);
  EXPECT_GE(i, 0) << name;
  return i >= 0 ? m.skeleton.joints[i].position : Vec3{};
}

TEST(Mannequin, SkeletonHasTheCharacterizationNamesInTheEngineFrame) {
  Mannequin m = Generate(Small(Params{}));
  static const char* kCentre[] = {"Hip", "Waist", "Spine01", "Spine02", "NeckTwist01", "NeckTwist02", "Head"};
  static const char* kSide[] = {"Thigh", "Calf", "Foot", "ToeBase", "Clavicle", "Upperarm", "Forearm", "Hand"};
  static const char* kFinger[] = {"Thumb", "Index", "Mid", "Ring", "Pinky"};
  std::set<std::string> expected;
  for (const char* n : kCentre) expected.insert(std::string("HX_Base_") + n);
  for (const char* side : {"L", "R"}) {
    for (const char* n : kSide) expected.insert(std::string("HX_Base_") + side + "_" + n);
    for (const char* f : kFinger)
      for (int k = 1; k <= 3; ++k) expected.insert(std::string("HX_Base_") + side + "_" + f + std::to_string(k));
  }
  std::set<std::string> got;
  for (const auto& j : m.skeleton.joints) got.insert(j.name);
  EXPECT_EQ(got, expected);
  EXPECT_EQ(m.skeleton.joints[0].name, "HX_Base_Hip");
  EXPECT_EQ(m.skeleton.joints[0].parent, -1);
  for (std::size_t i = 1; i < m.skeleton.joints.size(); ++i) {
    int parent = m.skeleton.joints[i].parent;
    EXPECT_TRUE(parent >= 0 && parent < static_cast<int>(i)) << m.skeleton.joints[i].name;
  }
  EXPECT_EQ(m.skeleton.joints[m.skeleton.Find("HX_Base_L_Index1")].parent, m.skeleton.Find("HX_Base_L_Hand"));
  // Z up, left on +X, facing -Y.
  EXPECT_GT(Pos(m, "HX_Base_Head").z, Pos(m, "HX_Base_Hip").z);
  EXPECT_GT(Pos(m, "HX_Base_L_Hand").x, 0.0f);
  EXPECT_LT(Pos(m, "HX_Base_R_Hand").x, 0.0f);
  EXPECT_GT(Pos(m, "HX_Base_L_Thigh").x, 0.0f);
  EXPECT_LT(Pos(m, "HX_Base_L_ToeBase").y, Pos(m, "HX_Base_L_Foot").y);
  EXPECT_LT(Pos(m, "HX_Base_L_Thumb3").y, Pos(m, "HX_Base_L_Hand").y) << "thumbs point forward";
  // Mirror symmetric.
  for (const auto& j : m.skeleton.joints) {
    if (j.name.rfind("HX_Base_L_", 0) != 0) continue;
    Vec3 r = Pos(m, "HX_Base_R_" + j.name.substr(10));
    EXPECT_NEAR(r.x, -j.position.x, 1e-4 * m.height) << j.name;
    EXPECT_NEAR(r.z, j.position.z, 1e-4 * m.height) << j.name;
  }
}

TEST(Mannequin, HeightAndUnitsAreHonoured) {
  struct Case {
    double meters;
    Units units;
    double expected;
  } cases[] = {{1.2, Units::Centimeter, 120.0}, {0.9, Units::Millimeter, 900.0}, {1.8, Units::Inch, 1.8 / 0.0254},
               {1.6659, Units::Decimeter, 16.659}};
  for (const Case& c : cases) {
    Params p = Small(Params{});
    p.heightMeters = c.meters;
    p.units = c.units;
    p.separateHead = c.units == Units::Inch;
    p.clothing = c.units == Units::Millimeter;
    p.targetVertices = 3000;
    Mannequin m = Generate(p);
    double lo = 1e30, hi = -1e30;
    for (const auto& mesh : m.model.meshes)
      for (const Vec3& v : mesh.positions) {
        lo = std::min<double>(lo, v.z);
        hi = std::max<double>(hi, v.z);
      }
    EXPECT_NEAR(lo, 0.0, 1e-6 * c.expected) << UnitName(c.units);
    EXPECT_NEAR(hi, c.expected, 1e-5 * c.expected) << UnitName(c.units);
    EXPECT_NEAR(m.height, c.expected, 1e-9 * c.expected);
  }
}

TEST(Mannequin, FingerCountsPerHand) {
  for (int left = 1; left <= 5; ++left) {
    Params p = Small(Params{});
    p.fingersLeft = left;
    p.fingersRight = 6 - left;
    p.armAngleDeg = 10.0 * left;
    Mannequin m = Generate(p);
    const char* names[5];
    for (const auto& [side, count] : {std::pair{"L", left}, std::pair{"R", 6 - left}}) {
      int got = 0;
      for (const auto& j : m.skeleton.joints)
        for (const char* f : {"Thumb", "Index", "Mid", "Ring", "Pinky"})
          if (j.name.rfind(std::string("HX_Base_") + side + "_" + f, 0) == 0) ++got;
      EXPECT_EQ(got, 3 * count) << side << " " << count;
      int n = FingerNames(count, names);
      for (int f = 0; f < n; ++f)
        EXPECT_GE(m.skeleton.Find(std::string("HX_Base_") + side + "_" + names[f] + "3"), 0);
      EXPECT_EQ(m.skeleton.Find(std::string("HX_Base_") + side + "_Thumb1") >= 0, count >= 2);
    }
    EXPECT_EQ(Edges(m.model.meshes[0]).components, 1u) << left << " fingers left";
  }
}

// A fist is a ball for a hand, much wider than the wrist, with no finger
// joints; the body stays one closed piece.
TEST(Mannequin, FistsAreBallsWiderThanTheForearm) {
  Params p = Small(Params{});
  p.fists = true;
  p.armAngleDeg = 20.0;
  Mannequin m = Generate(p);
  for (const char* f : {"Thumb1", "Index1", "Mid1", "Ring1", "Pinky1"})
    EXPECT_LT(m.skeleton.Find(std::string("HX_Base_L_") + f), 0) << f;
  const EdgeStats s = Edges(m.model.meshes[0]);
  EXPECT_EQ(s.components, 1u);
  EXPECT_EQ(s.boundary + s.nonManifold + s.misoriented, 0u);
  const Vec3 elbow = Pos(m, "HX_Base_L_Forearm"), wrist = Pos(m, "HX_Base_L_Hand");
  const float len = std::hypot(wrist.x - elbow.x, wrist.y - elbow.y, wrist.z - elbow.z);
  const Vec3 u{(wrist.x - elbow.x) / len, (wrist.y - elbow.y) / len, (wrist.z - elbow.z) / len};
  // Radius about the forearm's axis of the surface at a distance along it
  // from the wrist (negative: up the forearm), and the reach beyond the wrist.
  auto radius = [&](float at) {
    float r = 0.0f;
    for (const Vec3& q : m.model.meshes[0].positions) {
      const Vec3 d{q.x - wrist.x, q.y - wrist.y, q.z - wrist.z};
      const float t = d.x * u.x + d.y * u.y + d.z * u.z;
      const float off = std::hypot(d.x - t * u.x, d.y - t * u.y, d.z - t * u.z);
      if (std::fabs(t - at) > 0.004f * m.height || off > 0.1f * m.height) continue;  // not the trunk
      r = std::max(r, off);
    }
    return r;
  };
  float reach = 0.0f;
  for (const Vec3& q : m.model.meshes[0].positions)
    reach = std::max(reach, (q.x - wrist.x) * u.x + (q.y - wrist.y) * u.y + (q.z - wrist.z) * u.z);
  EXPECT_GT(reach, 0.07f * m.height);
  EXPECT_GT(radius(0.5f * reach), 1.8f * radius(-0.25f * len));
}

// Curled fingers bend towards the palm at each joint: the end joints come
// back towards the wrist and over to the palm's side, every joint stays
// inside the body, the thumb and a mitten's block stay as they were, and
// the curl is held to its range.
TEST(Mannequin, CurledFingersBendTowardsThePalm) {
  Params flat = Small(Params{});
  flat.armAngleDeg = 0.0;
  const Mannequin a = Generate(flat);
  for (const double curl : {30.0, 60.0, 90.0}) {
    SCOPED_TRACE("curl " + std::to_string(curl));
    Params p = flat;
    p.fingerCurlDeg = curl;
    const Mannequin b = Generate(p);
    EXPECT_EQ(b.params.fingerCurlDeg, std::min(curl, 60.0));
    for (const auto& j : b.skeleton.joints)
      EXPECT_TRUE(Inside(b.model.meshes[0], j.position)) << j.name;
    const Vec3 wrist = Pos(b, "HX_Base_L_Hand");
    auto out = [&](const Vec3& q) { return q.x - wrist.x; };  // the left arm along +X
    for (const char* f : {"Index", "Mid", "Ring", "Pinky"}) {
      const std::string knuckle = std::string("HX_Base_L_") + f + "1", end = std::string("HX_Base_L_") + f + "3";
      EXPECT_NEAR(Pos(b, knuckle.c_str()).x, Pos(a, knuckle.c_str()).x, 1e-3 * b.height) << f;
      const Vec3 bent = Pos(b, end.c_str()), straight = Pos(a, end.c_str());
      EXPECT_LT(out(bent), out(straight) - 0.1 * (out(straight) - out(Pos(a, knuckle.c_str())))) << f;
      EXPECT_LT(bent.z, straight.z - 0.003 * b.height) << f;  // the palm faces down in a T pose
    }
    for (const char* t : {"HX_Base_L_Thumb2", "HX_Base_L_Thumb3"})
      EXPECT_NEAR(Pos(b, t).z, Pos(a, t).z, 1e-3 * b.height) << t;
  }
  Params mitten = Small(Params{});
  mitten.fingersLeft = mitten.fingersRight = 2;
  mitten.mitten = true;
  Params curled = mitten;
  curled.fingerCurlDeg = 40.0;
  const Mannequin m0 = Generate(mitten), m1 = Generate(curled);
  EXPECT_NEAR(Pos(m1, "HX_Base_L_Index3").z, Pos(m0, "HX_Base_L_Index3").z, 1e-3 * m1.height);
}

TEST(Mannequin, PoseAnglesAreHonoured) {
  // (85 degrees down, the steepest, presses the hands against the thighs.)
  for (auto [arm, leg] : {std::pair{0.0, 0.0}, {35.0, 12.0}, {60.0, 25.0}, {20.0, 5.0}, {85.0, 5.0}}) {
    {
      Params p = Small(Params{});
      p.armAngleDeg = arm;
      p.legSpreadDeg = leg;
      p.targetVertices = 3000;
      Mannequin m = Generate(p);
      for (const char* side : {"L", "R"}) {
        std::string s = std::string("HX_Base_") + side + "_";
        Vec3 a = Pos(m, s + "Upperarm"), b = Pos(m, s + "Forearm");
        double down = std::atan2(a.z - b.z, std::hypot(b.x - a.x, b.y - a.y)) * 180.0 / 3.14159265358979;
        // (The shoulder's joint sits a little above the arm's centre line.)
        EXPECT_NEAR(down, arm, 1.25) << side;
        Vec3 t = Pos(m, s + "Thigh"), k = Pos(m, s + "Calf");
        double spread = std::atan2(std::fabs(k.x - t.x), t.z - k.z) * 180.0 / 3.14159265358979;
        EXPECT_NEAR(spread, leg, 0.2) << side;
        // The arm lies outward of the shoulder on its own side.
        EXPECT_GT((b.x - a.x) * (side[0] == 'L' ? 1 : -1), 0.0f);
      }
    }
  }
}

// Arms swung forward, knees bent and the whole model turned, as users'
// characters stand: the true joints follow each.
// Legs that are not straight and parallel: a stride swings the left leg
// forward and the right one back by the asked angle; turned-out feet point
// their toes away from each other by theirs; a stance of 30 degrees is kept.
// Both soles stay on the floor.
TEST(Mannequin, StridesWideStancesAndTurnedOutFeetAreHonoured) {
  const double kDeg = 180.0 / 3.14159265358979;
  struct Legs {
    double stride, out, spread;
  };
  for (const Legs& c : {Legs{20.0, 0.0, 5.0}, Legs{30.0, 30.0, 0.0}, Legs{0.0, 45.0, 30.0}}) {
    Params p = Small(Params{});
    p.strideDeg = c.stride;
    p.toeOutDeg = c.out;
    p.legSpreadDeg = c.spread;
    p.targetVertices = 1500;
    const Mannequin m = Generate(p);
    EXPECT_EQ(m.params.legSpreadDeg, c.spread);
    for (const char* side : {"L", "R"}) {
      const double s = side[0] == 'L' ? 1.0 : -1.0;
      const std::string n = std::string("HX_Base_") + side + "_";
      const Vec3 t = Pos(m, n + "Thigh"), k = Pos(m, n + "Calf"), f = Pos(m, n + "Foot"), toe = Pos(m, n + "ToeBase");
      const double len = std::sqrt(double(k.x - t.x) * (k.x - t.x) + double(k.y - t.y) * (k.y - t.y) +
                                   double(k.z - t.z) * (k.z - t.z));
      EXPECT_NEAR(std::asin(-(k.y - t.y) / len) * kDeg, s * c.stride, 0.5) << side << ": the thigh swings";
      EXPECT_NEAR(std::atan2(s * (toe.x - f.x), -(toe.y - f.y)) * kDeg, c.out, 0.5) << side << ": the foot turns out";
    }
    EXPECT_NEAR(Pos(m, "HX_Base_L_ToeBase").z, Pos(m, "HX_Base_R_ToeBase").z, 1e-4 * m.height);
  }
  Params wide;
  wide.legSpreadDeg = 40.0;
  wide.strideDeg = -5.0;
  wide.toeOutDeg = 60.0;
  const Params c = Clamped(wide);
  EXPECT_EQ(c.legSpreadDeg, 30.0);
  EXPECT_EQ(c.strideDeg, 0.0);
  EXPECT_EQ(c.toeOutDeg, 45.0);
}

TEST(Mannequin, ForwardArmsBentKneesAndTurnsAreHonoured) {
  const double kDeg = 180.0 / 3.14159265358979;
  for (auto [forward, bend, elbows] : {std::tuple{15.0, 10.0, 45.0}, {30.0, 30.0, 0.0}}) {
    Params p = Small(Params{});
    p.armAngleDeg = 30;
    p.armForwardDeg = forward;
    p.kneeBendDeg = bend;
    p.elbowBendDeg = elbows;
    p.targetVertices = 1500;
    const Mannequin m = Generate(p);
    for (const char* side : {"L", "R"}) {
      const std::string s = std::string("HX_Base_") + side + "_";
      const Vec3 a = Pos(m, s + "Upperarm"), b = Pos(m, s + "Forearm");
      const double len = std::sqrt(double(b.x - a.x) * (b.x - a.x) + double(b.y - a.y) * (b.y - a.y) +
                                   double(b.z - a.z) * (b.z - a.z));
      EXPECT_NEAR(std::asin(-(b.y - a.y) / len) * kDeg, forward, 2.0) << side;  // the elbow sits a little behind
      // The forearm bends forward from the upper arm by the elbows' angle
      // (else by the few degrees each seed draws).
      const Vec3 h = Pos(m, s + "Hand");
      const Vec3 au{b.x - a.x, b.y - a.y, b.z - a.z}, af{h.x - b.x, h.y - b.y, h.z - b.z};
      const double bent = std::acos(std::clamp((double(au.x) * af.x + double(au.y) * af.y + double(au.z) * af.z) /
                                                   std::sqrt((double(au.x) * au.x + double(au.y) * au.y + double(au.z) * au.z) *
                                                             (double(af.x) * af.x + double(af.y) * af.y + double(af.z) * af.z)),
                                               -1.0, 1.0)) * kDeg;
      if (elbows > 0) EXPECT_NEAR(bent, elbows, 2.0) << side;
      else EXPECT_LT(bent, 12.0) << side;
      const Vec3 t = Pos(m, s + "Thigh"), k = Pos(m, s + "Calf"), f = Pos(m, s + "Foot");
      const Vec3 u{k.x - t.x, k.y - t.y, k.z - t.z}, w{f.x - k.x, f.y - k.y, f.z - k.z};
      const double cosine = (double(u.x) * w.x + double(u.y) * w.y + double(u.z) * w.z) /
                            std::sqrt((double(u.x) * u.x + double(u.y) * u.y + double(u.z) * u.z) *
                                      (double(w.x) * w.x + double(w.y) * w.y + double(w.z) * w.z));
      EXPECT_NEAR(std::acos(std::clamp(cosine, -1.0, 1.0)) * kDeg, bend, 0.5) << side;
      EXPECT_LE(k.y, std::min(t.y, f.y) + 1e-6f) << side << ": the knee comes forward";
    }
  }
  // Turned: every vertex and joint where the unturned mannequin has it, turned.
  Params p = Small(Params{});
  p.targetVertices = 1500;
  const Mannequin front = Generate(p);
  p.turnDeg = 200;
  const Mannequin turned = Generate(p);
  EXPECT_NEAR(turned.params.turnDeg, -160.0, 1e-9);
  const double a = -160.0 / kDeg, c = std::cos(a), s = std::sin(a);
  auto near = [&](const Vec3& q, const Vec3& r) {
    return std::fabs(q.x * c - q.y * s - r.x) < 1e-4 * front.height &&
           std::fabs(q.x * s + q.y * c - r.y) < 1e-4 * front.height && std::fabs(q.z - r.z) < 1e-4 * front.height;
  };
  ASSERT_EQ(turned.skeleton.joints.size(), front.skeleton.joints.size());
  for (std::size_t i = 0; i < front.skeleton.joints.size(); ++i)
    EXPECT_TRUE(near(front.skeleton.joints[i].position, turned.skeleton.joints[i].position)) << front.skeleton.joints[i].name;
  ASSERT_EQ(turned.model.meshes[0].positions.size(), front.model.meshes[0].positions.size());
  for (std::size_t i = 0; i < front.model.meshes[0].positions.size(); i += 97)
    EXPECT_TRUE(near(front.model.meshes[0].positions[i], turned.model.meshes[0].positions[i])) << i;
}

// Arms swung straight ahead (a zombie's reach), however low they hung: the
// upper arms point to the front, the forearms bend on past it towards the
// body's middle, and each hand's thumb lies on the middle's side of its
// little finger (the palms down), every vertex finite. Swung most of the
// way, the thumb's side still faces the front.
TEST(Mannequin, ArmsSwungStraightAhead) {
  const double kDeg = 180.0 / 3.14159265358979;
  struct Case {
    double down, forward, elbows;
    bool thumbInside;  // else in front
  };
  for (const Case& c : {Case{0, 90, 0, true}, Case{45, 90, 30, true}, Case{30, 75, 0, false}}) {
    Params p = Small(Params{});
    p.armAngleDeg = c.down;
    p.armForwardDeg = c.forward;
    p.elbowBendDeg = c.elbows;
    p.targetVertices = 1500;
    const Mannequin m = Generate(p);
    for (const char* side : {"L", "R"}) {
      const std::string s = std::string("HX_Base_") + side + "_";
      const float out = side[0] == 'L' ? 1.0f : -1.0f;
      const Vec3 a = Pos(m, s + "Upperarm"), b = Pos(m, s + "Forearm"), w = Pos(m, s + "Hand");
      const double len = std::sqrt(double(b.x - a.x) * (b.x - a.x) + double(b.y - a.y) * (b.y - a.y) +
                                   double(b.z - a.z) * (b.z - a.z));
      EXPECT_NEAR(std::asin(-(b.y - a.y) / len) * kDeg, c.forward, 2.5) << side << " " << c.forward;
      if (c.forward >= 90) {
        EXPECT_LT((w.x - b.x) * out, 0.0f) << side << ": the forearm bends towards the middle";
      }
      // Across the hand, the thumb's side faces the front and the middle.
      const Vec3 thumb = Pos(m, s + "Thumb1"), pinky = Pos(m, s + "Pinky1");
      const double u[3] = {double(w.x - b.x), double(w.y - b.y), double(w.z - b.z)};
      const double uu = u[0] * u[0] + u[1] * u[1] + u[2] * u[2];
      double t[3] = {double(thumb.x - pinky.x), double(thumb.y - pinky.y), double(thumb.z - pinky.z)};
      const double along = (t[0] * u[0] + t[1] * u[1] + t[2] * u[2]) / uu;
      for (int k = 0; k < 3; ++k) t[k] -= along * u[k];
      EXPECT_GT(-t[0] * out - t[1], 0.0) << side << " " << c.forward;
      if (c.thumbInside) {
        EXPECT_GT(-t[0] * out, std::fabs(t[1])) << side << ": the palm faces down";
      }
    }
    for (const Vec3& q : m.model.meshes[0].positions)
      ASSERT_TRUE(std::isfinite(q.x) && std::isfinite(q.y) && std::isfinite(q.z)) << c.down << " " << c.forward;
  }
  Params p;
  p.armForwardDeg = 120;
  p.forwardLeftDeg = 100;
  EXPECT_EQ(Clamped(p).armForwardDeg, 90.0);
  EXPECT_EQ(Clamped(p).forwardLeftDeg, 90.0);
}

// One arm raised: the left arm's joints rise above the horizontal by the
// angle asked, its hand above the shoulder; the right arm keeps the arm
// angle, and the model's top is the raised hand's once it reaches past the
// head.
TEST(Mannequin, RaisedLeftArmRisesAboveTheShoulder) {
  const double kDeg = 180.0 / 3.14159265358979;
  for (double raise : {30.0, 70.0}) {
    Params p = Small(Params{});
    p.armAngleDeg = 40;
    p.raiseLeftDeg = raise;
    p.targetVertices = 1500;
    const Mannequin m = Generate(p);
    auto angle = [&](const char* side) {
      const std::string s = std::string("HX_Base_") + side + "_";
      const Vec3 a = Pos(m, s + "Upperarm"), b = Pos(m, s + "Forearm");
      return std::atan2(b.z - a.z, std::fabs(b.x - a.x)) * kDeg;
    };
    EXPECT_NEAR(angle("L"), raise, 1.0);
    EXPECT_NEAR(angle("R"), -40.0, 1.0);
    EXPECT_GT(Pos(m, "HX_Base_L_Hand").z, Pos(m, "HX_Base_L_Upperarm").z);
    float top = -1e30f;
    for (const Vec3& q : m.model.meshes[0].positions) top = std::max(top, q.z);
    if (raise > 60.0) {
      EXPECT_GT(top, Pos(m, "HX_Base_Head").z + 0.1f * static_cast<float>(m.height));
    }
  }
  Params p;
  p.raiseLeftDeg = 200;
  EXPECT_EQ(Clamped(p).raiseLeftDeg, 80.0);
}

// One side posed alone: the left arm lowered (the right level) or swung
// forward (the right in the side plane) by the angles asked, the right arm
// as the arm angle and the forward swing give it; a raised left arm comes
// before a lowered one. The upper arm points down by the lowering, then
// turns towards the front by the swing (the joints sit a little off the
// arm's centre line, so within a couple of degrees).
TEST(Mannequin, LeftArmAlonePosedOtherwise) {
  const double kRad = 3.14159265358979 / 180.0;
  struct Case {
    double lower, forward, raise;
    double leftDown, leftForward;  // the left upper arm's angles expected
  };
  for (const Case& c : {Case{50, 0, 0, 50, 0}, Case{0, 45, 0, 0, 45}, Case{40, 30, 0, 40, 30}, Case{40, 0, 30, -30, 0}}) {
    Params p = Small(Params{});
    p.armAngleDeg = 0;
    p.lowerLeftDeg = c.lower;
    p.forwardLeftDeg = c.forward;
    p.raiseLeftDeg = c.raise;
    p.targetVertices = 1500;
    const Mannequin m = Generate(p);
    // The angle between the upper arm and the direction (out, front, up)
    // swung from the side by `down` and then `forward` degrees.
    auto off = [&](const char* side, double down, double forward) {
      const std::string s = std::string("HX_Base_") + side + "_";
      const Vec3 a = Pos(m, s + "Upperarm"), b = Pos(m, s + "Forearm");
      const double out = std::fabs(b.x - a.x), front = a.y - b.y, up = b.z - a.z;
      const double n = std::sqrt(out * out + front * front + up * up);
      const double eo = std::cos(down * kRad) * std::cos(forward * kRad), ef = std::sin(forward * kRad),
                   eu = -std::sin(down * kRad) * std::cos(forward * kRad);
      return std::acos(std::clamp((out * eo + front * ef + up * eu) / n, -1.0, 1.0)) / kRad;
    };
    EXPECT_LT(off("L", c.leftDown, c.leftForward), 2.5) << c.lower << " " << c.forward << " " << c.raise;
    EXPECT_LT(off("R", 0, 0), 2.5) << c.lower << " " << c.forward << " " << c.raise;
  }
  Params p;
  p.lowerLeftDeg = 90;
  p.forwardLeftDeg = -5;
  EXPECT_EQ(Clamped(p).lowerLeftDeg, 60.0);
  EXPECT_EQ(Clamped(p).forwardLeftDeg, 0.0);
}

// Forward swings that keep the drop turn the upper arm about the upright
// through the shoulder: it points down by the arm angle still, its swing
// out of the side plane measured in the horizontal plane (both arms, or the
// left alone); without it the swing tips the arm towards straight ahead.
TEST(Mannequin, ForwardSwingsKeepingTheDropTurnAboutTheUpright) {
  const double kRad = 3.14159265358979 / 180.0;
  struct Case {
    double down, forward, forwardLeft;
  };
  for (const Case& c : {Case{45, 90, 0}, Case{30, 60, 0}, Case{45, 0, 80}}) {
    Params p = Small(Params{});
    p.armAngleDeg = c.down;
    p.armForwardDeg = c.forward;
    p.forwardLeftDeg = c.forwardLeft;
    p.forwardKeepsDrop = true;
    p.targetVertices = 1500;
    const Mannequin m = Generate(p);
    auto angles = [&](const char* side, double& down, double& swing) {
      const std::string s = std::string("HX_Base_") + side + "_";
      const Vec3 a = Pos(m, s + "Upperarm"), b = Pos(m, s + "Forearm");
      const double out = std::fabs(b.x - a.x), front = a.y - b.y, up = b.z - a.z;
      down = std::atan2(-up, std::hypot(out, front)) / kRad;
      swing = std::atan2(front, out) / kRad;
    };
    double down = 0, swing = 0;
    angles("L", down, swing);
    const double left = c.forwardLeft > 0 ? c.forwardLeft : c.forward;
    EXPECT_NEAR(down, c.down, 2.5) << c.down << " " << c.forward << " " << c.forwardLeft;
    EXPECT_NEAR(swing, left, 2.5) << c.down << " " << c.forward << " " << c.forwardLeft;
    angles("R", down, swing);
    EXPECT_NEAR(down, c.down, 2.5) << c.down << " " << c.forward << " " << c.forwardLeft;
    EXPECT_NEAR(swing, c.forward, 2.5) << c.down << " " << c.forward << " " << c.forwardLeft;
  }
}

// Leaning: the model and its joints tipped forward about the floor line
// under the ankles, the lowest vertex back on the floor.
TEST(Mannequin, LeanTipsTheModelAndItsJointsForward) {
  const double kDeg = 180.0 / 3.14159265358979;
  Params p = Small(Params{});
  p.targetVertices = 1500;
  const Mannequin upright = Generate(p);
  p.leanDeg = 6;
  const Mannequin leaning = Generate(p);
  const double a = 6.0 / kDeg, c = std::cos(a), s = std::sin(a);
  // Differences between points tip; positions shift only along the height.
  auto tipped = [&](const Vec3& q, const Vec3& o) {
    return Vec3{q.x - o.x, static_cast<float>((q.y - o.y) * c - (q.z - o.z) * s),
                static_cast<float>((q.y - o.y) * s + (q.z - o.z) * c)};
  };
  const Vec3 o = upright.skeleton.joints[0].position, lo = leaning.skeleton.joints[0].position;
  for (std::size_t i = 0; i < upright.skeleton.joints.size(); ++i) {
    const Vec3 want = tipped(upright.skeleton.joints[i].position, o), &got = leaning.skeleton.joints[i].position;
    EXPECT_NEAR(got.x - lo.x, want.x, 1e-4 * upright.height) << upright.skeleton.joints[i].name;
    EXPECT_NEAR(got.y - lo.y, want.y, 1e-4 * upright.height) << upright.skeleton.joints[i].name;
    EXPECT_NEAR(got.z - lo.z, want.z, 1e-4 * upright.height) << upright.skeleton.joints[i].name;
  }
  const Vec3 head = Pos(leaning, "HX_Base_Head"), foot = Pos(leaning, "HX_Base_L_Foot");
  EXPECT_LT(head.y, foot.y - 0.05f * upright.height) << "the top goes forward";
  float lowest = 1e30f;
  for (const Mesh& m : leaning.model.meshes)
    for (const Vec3& q : m.positions) lowest = std::min(lowest, q.z);
  EXPECT_NEAR(lowest, 0.0f, 1e-6f * upright.height);
}

// Props: a sword, a shield, wings and a staff are closed meshes of their own
// that reach into the body (the solid holds them); a tail is part of the
// body's mesh behind the hips. None changes the body or its height.
class PropTest : public ::testing::TestWithParam<Prop> {};

TEST_P(PropTest, IsAClosedPieceTouchingTheBody) {
  const Prop prop = GetParam();
  Params p = Small(Params{});
  p.armAngleDeg = 30;
  const Mannequin alone = Generate(p);
  Prop named = Prop::None;
  ASSERT_TRUE(PropByName(PropName(prop), named));
  EXPECT_EQ(named, prop);
  p.prop = prop;
  const Mannequin m = Generate(p);
  EXPECT_DOUBLE_EQ(m.height, alone.height);
  const Mesh* mesh = FindMesh(m, kPropMesh);
  if (prop == Prop::Tail) {
    EXPECT_EQ(mesh, nullptr);
    float back = -1e30f;
    for (const Vec3& q : m.model.meshes[0].positions) back = std::max(back, q.y);
    EXPECT_GT(back, Pos(m, "HX_Base_Hip").y + 0.25f * m.height) << "the tail reaches back";
    return;
  }
  ASSERT_NE(mesh, nullptr);
  EdgeStats s = Edges(*mesh);
  EXPECT_EQ(s.nonManifold + s.boundary + s.misoriented + s.degenerate + s.badIndex, 0u);
  EXPECT_EQ(s.components, 1u);
  bool inside = false;
  for (std::size_t i = 0; i < mesh->positions.size() && !inside; ++i)
    inside = Inside(m.model.meshes[0], mesh->positions[i]);
  EXPECT_TRUE(inside) << "the prop does not reach into the body";
  EXPECT_EQ(m.model.meshes[0].positions.size(), alone.model.meshes[0].positions.size());
}

INSTANTIATE_TEST_SUITE_P(Props, PropTest,
                         ::testing::Values(Prop::Sword, Prop::Shield, Prop::Wings, Prop::Staff, Prop::Tail),
                         [](const ::testing::TestParamInfo<Prop>& info) { return std::string(PropName(info.param)); });

TEST(Mannequin, UnknownPropNameLeavesTheProp) {
  Prop unknown = Prop::Sword;
  EXPECT_FALSE(PropByName("spear", unknown));
  EXPECT_EQ(unknown, Prop::Sword);
}

// An articulated mannequin's joints: one closed ball of its own centred on
// each elbow, wrist, knee and ankle, showing through the body's surface; the
// body itself is the one without them.
TEST(Mannequin, BallJointsAreClosedPiecesOnTheirJoints) {
  const Mannequin m = ExpectClosedPieceOfItsOwn(Small(Params{}), &Params::ballJoints, kJointBallsMesh, 8);
  const Mesh* balls = FindMesh(m, kJointBallsMesh);
  ASSERT_NE(balls, nullptr);
  ASSERT_FALSE(HasFailure());
  // Each ball is as many vertices: the n-th block of them is one ball.
  const std::size_t each = balls->positions.size() / 8;
  const float n = static_cast<float>(each);
  std::set<std::string> found;
  for (std::size_t b = 0; b < 8; ++b) {
    Vec3 c{0, 0, 0};
    int outside = 0;
    for (std::size_t k = b * each; k < (b + 1) * each; ++k) {
      const Vec3& q = balls->positions[k];
      c.x += q.x / n, c.y += q.y / n, c.z += q.z / n;
      outside += Inside(m.model.meshes[0], q) ? 0 : 1;
    }
    EXPECT_GT(outside, 0) << "ball " << b << " hidden in the body";
    for (const char* side : {"L", "R"})
      for (const char* joint : {"Forearm", "Hand", "Calf", "Foot"}) {
        const std::string name = std::string("HX_Base_") + side + "_" + joint;
        const Vec3 j = Pos(m, name);
        if (std::hypot(c.x - j.x, c.y - j.y, c.z - j.z) < 1e-4 * m.height) found.insert(name);
      }
  }
  EXPECT_EQ(found.size(), 8u);
}

TEST(Mannequin, TrueJointsLieInsideTheBody) {
  for (const Params& p : Variety()) {
    SCOPED_TRACE("seed " + std::to_string(p.seed));
    Mannequin m = Generate(p);
    const Mesh& body = m.model.meshes[0];
    const Mesh* head = FindMesh(m, kHeadMesh);
    for (const auto& j : m.skeleton.joints)
      EXPECT_TRUE(Inside(body, j.position) || (head && Inside(*head, j.position))) << j.name;
  }
}

// The sweep's first cases span one to five fingers, T and A poses, clothing and
// separate heads, heights in every unit. At a low density the thinnest parts
// (thumbs, finger tips) are the first to break away or fold.
TEST(Mannequin, SweepCasesStaySoundAtLowDensity) {
  for (std::uint32_t i = 0; i < 5; ++i) {
    SCOPED_TRACE("sweep case " + std::to_string(i));
    Mannequin m = Generate(SweepParams(i, 3000));
    const Mesh& body = m.model.meshes[0];
    EdgeStats s = Edges(body);
    EXPECT_EQ(s.nonManifold + s.boundary + s.misoriented + s.degenerate, 0u);
    EXPECT_EQ(s.components, 1u);
    EXPECT_EQ(Folded(body), 0u);
    const Mesh* head = FindMesh(m, kHeadMesh);
    for (const auto& j : m.skeleton.joints)
      EXPECT_TRUE(Inside(body, j.position) || (head && Inside(*head, j.position))) << j.name;
  }
}

// Low-poly bodies (a few hundred vertices, as the stylised sweep makes them)
// keep their hands: every finger joint still lies inside the surface, where
// a plain reduction by shape error would leave a stump at the wrist.
TEST(Mannequin, LowPolyBodiesKeepTheirFingers) {
  for (std::uint32_t i : {2u, 11u, 29u, 35u}) {
    const Params p = SweepParams(i, 20000, SweepRange::Stylised);
    ASSERT_LT(p.targetVertices, 2000) << "stylised sweep case " << i << " is no longer low-poly";
    SCOPED_TRACE("stylised sweep case " + std::to_string(i) + ", " + std::to_string(p.targetVertices) + " vertices");
    Mannequin m = Generate(p);
    const Mesh& body = m.model.meshes[0];
    for (const auto& j : m.skeleton.joints) {
      const std::string& n = j.name;
      if (n.find("Thumb") == std::string::npos && n.find("Index") == std::string::npos &&
          n.find("Mid") == std::string::npos && n.find("Ring") == std::string::npos &&
          n.find("Pinky") == std::string::npos)
        continue;
      EXPECT_TRUE(Inside(body, j.position)) << n;
    }
  }
}

// Bodies of a few hundred vertices are polygonised on cells coarse enough
// to step over a forearm: the body must stay one piece all the same, with its
// wrists and hands inside it, whatever the hands (fists, few fingers).
TEST(Mannequin, BodiesOfAFewHundredVerticesStayOnePiece) {
  struct Case {
    int vertices;
    std::uint32_t seed;
    bool fists;
    int fingers;
  };
  for (const Case& c : {Case{500, 1, true, 5}, Case{500, 3, true, 5}, Case{400, 2, true, 5}, Case{400, 2, false, 3},
                        Case{400, 3, false, 5}}) {
    SCOPED_TRACE(std::to_string(c.vertices) + " vertices, seed " + std::to_string(c.seed) + (c.fists ? ", fists" : ""));
    Params p;
    p.seed = c.seed;
    p.targetVertices = c.vertices;
    p.fists = c.fists;
    p.fingersLeft = p.fingersRight = c.fingers;
    p.eyes = false;
    Mannequin m = Generate(p);
    const Mesh& body = m.model.meshes[0];
    EXPECT_EQ(Edges(body).components, 1u) << "a hand came loose from the arm";
    for (const char* j : {"HX_Base_L_Hand", "HX_Base_R_Hand", "HX_Base_L_Forearm", "HX_Base_R_Forearm"})
      EXPECT_TRUE(Inside(body, Pos(m, j))) << j;
  }
}

// The stylised shares are those of the true skeleton: a head of a third of
// the height, hips at 30 % of it, arms longer than the legs.
TEST(Mannequin, StylisedSharesAreHonoured) {
  struct Row {
    double head, legs, arms;
  };
  for (const Row& r : {Row{1.0 / 3.0, 0.0, 1.0}, Row{0.0, 0.3, 1.0}, Row{0.25, 0.32, 1.5}}) {
    SCOPED_TRACE("head " + std::to_string(r.head) + " legs " + std::to_string(r.legs) + " arms " + std::to_string(r.arms));
    Params p = Small(Params{});
    p.headShare = r.head, p.legShare = r.legs, p.armScale = r.arms;
    p.armAngleDeg = 0;
    Mannequin m = Generate(p);
    const double H = m.height;
    const Vec3 hip = Pos(m, "HX_Base_L_Thigh"), ankle = Pos(m, "HX_Base_L_Foot");
    const Vec3 shoulder = Pos(m, "HX_Base_L_Upperarm"), wrist = Pos(m, "HX_Base_L_Hand");
    if (r.legs > 0) {
      EXPECT_NEAR(hip.z / H, r.legs, 0.02);
    }
    if (r.head > 0) {
      // The head spans the top share of the height and hangs from a short
      // neck: its joint at the chin, the neck's joint at the neck's base
      // between the shoulders and the chin.
      EXPECT_NEAR(Pos(m, "HX_Base_Head").z / H, 1.0 - 0.95 * r.head, 0.01);
      const double neck = Pos(m, "HX_Base_NeckTwist01").z;
      EXPECT_GT(neck, shoulder.z);
      EXPECT_LT(neck, (1.0 - r.head - 0.02) * H);
      EXPECT_LT(shoulder.z, (1.0 - r.head) * H);
      EXPECT_GT(shoulder.z, (1.0 - r.head - 0.08) * H);
      EXPECT_EQ(Edges(m.model.meshes[0]).components, 1u);
    }
    const double arm = std::hypot(wrist.x - shoulder.x, wrist.z - shoulder.z);
    const double leg = hip.z - ankle.z;
    if (r.arms > 1.0) {
      EXPECT_GT(arm, leg) << "arms longer than legs";
    }
    for (const auto& j : m.skeleton.joints) EXPECT_TRUE(Inside(m.model.meshes[0], j.position)) << j.name;
  }
}

// A bulky body keeps its joints and widens around them: the trunk's side at
// the chest reaches past the shoulder joint, the mesh stays one closed piece.
TEST(Mannequin, BulkThickensTheBodyAroundTheSameJoints) {
  Params p = Small(Params{});
  p.armAngleDeg = 0;
  const Mannequin slim = Generate(p);
  p.bulk = 1.6;
  const Mannequin bulky = Generate(p);
  ASSERT_EQ(slim.skeleton.joints.size(), bulky.skeleton.joints.size());
  for (std::size_t i = 0; i < slim.skeleton.joints.size(); ++i) {
    const Vec3 a = slim.skeleton.joints[i].position, b = bulky.skeleton.joints[i].position;
    EXPECT_LT(std::hypot(a.x - b.x, a.y - b.y, a.z - b.z), 1e-3 * slim.height) << slim.skeleton.joints[i].name;
  }
  // The trunk's half width under the armpit, at the height of the shoulders
  // less a tenth of the body.
  auto trunkSide = [](const Mannequin& m) {
    const Vec3 sh = Pos(m, "HX_Base_L_Upperarm");
    const double z = sh.z - 0.1 * m.height;
    double side = 0;
    for (const Vec3& q : m.model.meshes[0].positions)
      if (std::fabs(q.z - z) < 0.01 * m.height && q.x < sh.x + 0.05 * m.height) side = std::max(side, double(q.x));
    return side;
  };
  EXPECT_LT(trunkSide(slim), Pos(slim, "HX_Base_L_Upperarm").x);
  EXPECT_GT(trunkSide(bulky), Pos(bulky, "HX_Base_L_Upperarm").x);
  EXPECT_EQ(Edges(bulky.model.meshes[0]).boundary, 0u);
  EXPECT_EQ(Edges(bulky.model.meshes[0]).components, 1u);
  for (const auto& j : bulky.skeleton.joints) EXPECT_TRUE(Inside(bulky.model.meshes[0], j.position)) << j.name;
}

// A helmet is a closed mesh of its own round the head and the neck, from
// above the crown down onto the shoulders: it hides the neck's narrowing.
TEST(Mannequin, HelmetHidesTheNeckDownToTheShoulders) {
  Params p = Small(Params{});
  p.headShare = 0.3;
  p.helmet = true;
  Mannequin m = Generate(p);
  const Mesh* helmet = FindMesh(m, kHelmetMesh);
  ASSERT_NE(helmet, nullptr);
  EdgeStats s = Edges(*helmet);
  EXPECT_EQ(s.nonManifold + s.boundary + s.misoriented + s.degenerate + s.badIndex, 0u);
  EXPECT_EQ(s.components, 1u);
  for (const char* name : {"HX_Base_Head", "HX_Base_NeckTwist02", "HX_Base_NeckTwist01"})
    EXPECT_TRUE(Inside(*helmet, Pos(m, name))) << name;
  float lo = 1e30f, hi = -1e30f;
  for (const Vec3& q : helmet->positions) lo = std::min(lo, q.z), hi = std::max(hi, q.z);
  EXPECT_FLOAT_EQ(hi, static_cast<float>(m.height));
  EXPECT_LT(lo, Pos(m, "HX_Base_NeckTwist01").z);
  EXPECT_GT(lo, Pos(m, "HX_Base_L_Upperarm").z - 0.12f * m.height);
  for (const auto& j : m.skeleton.joints) EXPECT_TRUE(Inside(m.model.meshes[0], j.position)) << j.name;
}

// A collar is one closed ring of its own round the neck's root: the neck
// passes through its hole (no neck joint inside its surface), it rests on
// the shoulders' tops about the shoulder line and sinks into the body, and
// the body stays as it is.
TEST(Mannequin, CollarIsAClosedRingRoundTheNecksRoot) {
  const Mannequin m = ExpectClosedPieceOfItsOwn(Small(Params{}), &Params::collar, kCollarMesh, 1);
  const Mesh* collar = FindMesh(m, kCollarMesh);
  ASSERT_NE(collar, nullptr);
  const Vec3 neck = Pos(m, "HX_Base_NeckTwist01"), shoulder = Pos(m, "HX_Base_L_Upperarm");
  EXPECT_FALSE(Inside(*collar, neck));
  EXPECT_FALSE(Inside(*collar, {neck.x, neck.y, shoulder.z}));
  float lo = 1e30f, hi = -1e30f, inner = 1e30f;
  int sunk = 0;
  for (const Vec3& q : collar->positions) {
    lo = std::min(lo, q.z), hi = std::max(hi, q.z);
    inner = std::min(inner, std::hypot(q.x - neck.x, q.y - neck.y));
    sunk += Inside(m.model.meshes[0], q) ? 1 : 0;
  }
  EXPECT_LT(lo, shoulder.z);
  EXPECT_GT(hi, shoulder.z);
  EXPECT_LT(hi, neck.z + 0.03f * m.height);
  EXPECT_GT(inner, 0.01f * m.height) << "the neck passes through";
  EXPECT_LT(inner, std::fabs(shoulder.x - neck.x));
  EXPECT_GT(sunk, 0);
  EXPECT_LT(sunk, static_cast<int>(collar->positions.size()));
}

// Bracers are one mesh of their own, a closed piece round each forearm:
// the wrist lies inside, the open end stands out past it towards the hand,
// flared wider than the hand's base that comes out of it, and the body
// stays as it is.
TEST(Mannequin, BracersAreClosedCuffsOverTheWrists) {
  Params p = Small(Params{});
  p.armAngleDeg = 0;
  const Mannequin m = ExpectClosedPieceOfItsOwn(p, &Params::bracers, kBracersMesh, 2);
  const Mesh* bracers = FindMesh(m, kBracersMesh);
  ASSERT_NE(bracers, nullptr);
  for (const char* side : {"L", "R"}) {
    SCOPED_TRACE(side);
    const Vec3 elbow = Pos(m, std::string("HX_Base_") + side + "_Forearm");
    const Vec3 wrist = Pos(m, std::string("HX_Base_") + side + "_Hand");
    EXPECT_TRUE(Inside(*bracers, wrist));
    EXPECT_FALSE(Inside(*bracers, elbow));
    // Along the forearm from the wrist (T pose: out along x), the cuff's
    // reach past the wrist, and its half thickness there (up and down, the
    // palm's thin way) against the hand's just outside its end.
    const float out = wrist.x > elbow.x ? 1.0f : -1.0f;
    float reach = -1e30f, cuffR = 0.0f, baseR = 0.0f;
    for (const Vec3& q : bracers->positions) reach = std::max(reach, out * (q.x - wrist.x));
    for (const Vec3& q : bracers->positions)
      if (out * (q.x - wrist.x) > 0.5f * reach) cuffR = std::max(cuffR, std::fabs(q.z - wrist.z));
    for (const Vec3& q : m.model.meshes[0].positions) {
      const float past = out * (q.x - wrist.x) - reach;
      if (past > 0.0f && past < 0.005f * static_cast<float>(m.height)) baseR = std::max(baseR, std::fabs(q.z - wrist.z));
    }
    EXPECT_GT(reach, 0.008f * static_cast<float>(m.height));
    EXPECT_LT(reach, 0.03f * static_cast<float>(m.height));
    EXPECT_GT(baseR, 0.0f);
    EXPECT_GT(cuffR, 1.3f * baseR);
  }
}

// Bigger hands alone: the hand grows, the arm up to the wrist stays.
TEST(Mannequin, HandScaleGrowsTheHandsAlone) {
  Params p = Small(Params{});
  p.armAngleDeg = 0;
  p.fingersLeft = p.fingersRight = 2;
  p.mitten = true;
  const Mannequin plain = Generate(p);
  p.handScale = 1.4;
  const Mannequin big = Generate(p);
  EXPECT_EQ(Clamped(p).handScale, 1.4);
  auto reachPastWrist = [](const Mannequin& m) {
    const float wx = Pos(m, "HX_Base_L_Hand").x;
    float tip = wx;
    for (const Vec3& q : m.model.meshes[0].positions) tip = std::max(tip, q.x);
    return tip - wx;
  };
  EXPECT_NEAR(Pos(big, "HX_Base_L_Hand").x, Pos(plain, "HX_Base_L_Hand").x, 1e-4f * static_cast<float>(plain.height));
  EXPECT_NEAR(reachPastWrist(big) / reachPastWrist(plain), 1.4f, 0.08f);
}

// Headwear is a mesh of its own over the head that the height includes: a
// hat is closed, with a brim far wider than the head; hair cards are open
// strips, one piece each, that hang from the scalp past the chin; long hair
// is one open shell from above the crown down to the shoulders. The body and
// its joints stay as they are, only scaled to the height.
class HeadwearMeshTest : public ::testing::TestWithParam<Headwear> {};

TEST_P(HeadwearMeshTest, IsItsOwnMeshOverTheHead) {
  const Headwear kind = GetParam();
  const std::string name = kind == Headwear::Hat || kind == Headwear::PointedHat ? kHatMesh : kHairMesh;
  Params p;
  p.targetVertices = 2000;
  p.eyes = false;
  const Mannequin bare = Generate(p);
  const float bareTop = static_cast<float>(bare.height);
  p.headwear = kind;
  const Mannequin m = Generate(p);
  ASSERT_EQ(m.model.meshes.size(), 2u);
  const Mesh* wear = FindMesh(m, name);
  ASSERT_NE(wear, nullptr);
  const EdgeStats s = Edges(*wear);
  EXPECT_EQ(s.nonManifold + s.misoriented + s.degenerate + s.badIndex, 0u);
  float lo = 1e30f, hi = -1e30f, wide = 0;
  for (const Vec3& q : wear->positions) lo = std::min(lo, q.z), hi = std::max(hi, q.z), wide = std::max(wide, q.x);
  // The body's top under the headwear, in the same scale.
  float skull = 0, skullWide = 0;
  for (const Vec3& q : m.model.meshes[0].positions) skull = std::max(skull, q.z);
  for (const Vec3& q : m.model.meshes[0].positions)
    if (q.z > Pos(m, "HX_Base_Head").z) skullWide = std::max(skullWide, q.x);
  const Vec3 head = Pos(m, "HX_Base_Head"), neck = Pos(m, "HX_Base_NeckTwist01");
  // The joints keep their place on the body, in the body's own scale.
  const float k = skull / bareTop;
  EXPECT_NEAR(head.z, k * Pos(bare, "HX_Base_Head").z, 1e-3f * m.height);
  for (const auto& j : m.skeleton.joints) EXPECT_TRUE(Inside(m.model.meshes[0], j.position)) << j.name;
  if (kind == Headwear::Hat) {
    EXPECT_EQ(s.boundary, 0u);
    EXPECT_EQ(s.components, 1u);
    EXPECT_FLOAT_EQ(hi, static_cast<float>(m.height));
    EXPECT_GT(hi - skull, 0.02f * m.height);  // the crown stands above the skull
    EXPECT_GT(wide, 1.8f * skullWide);        // the brim
    EXPECT_GT(lo, head.z);
  } else if (kind == Headwear::PointedHat) {
    EXPECT_EQ(s.boundary, 0u);
    EXPECT_EQ(s.components, 1u);
    EXPECT_FLOAT_EQ(hi, static_cast<float>(m.height));
    EXPECT_GT(hi - skull, 0.08f * m.height);  // the cone stands far above the skull
    EXPECT_GT(wide, 1.8f * skullWide);        // the brim
    // Just over the crown the cone is narrower than the skull.
    float coneWide = 0.0f;
    for (const Vec3& q : wear->positions)
      if (std::fabs(q.z - (skull + 0.02f * m.height)) < 0.005f * m.height) coneWide = std::max(coneWide, q.x);
    EXPECT_GT(coneWide, 0.0f);
    EXPECT_LT(coneWide, 0.8f * skullWide);
  } else if (kind == Headwear::HairTuft) {
    EXPECT_EQ(s.boundary, 0u);
    EXPECT_EQ(s.components, 1u);
    EXPECT_FLOAT_EQ(hi, static_cast<float>(m.height));
    EXPECT_GT(hi - skull, 0.04f * m.height);  // a spike far above the skull
    EXPECT_LT(wide, skullWide);               // no brim
    EXPECT_GT(lo, head.z);
  } else if (kind == Headwear::HairCards) {
    EXPECT_GT(s.boundary, 0u);
    EXPECT_EQ(s.components, 24u);
    EXPECT_LT(hi, skull);                             // from the scalp
    EXPECT_LT(lo, head.z - 0.6f * (skull - head.z));  // past the chin
    EXPECT_GT(lo, neck.z);
  } else {
    EXPECT_GT(s.boundary, 0u);
    EXPECT_EQ(s.components, 1u);
    EXPECT_FLOAT_EQ(hi, static_cast<float>(m.height));
    EXPECT_LT(lo, neck.z);  // onto the shoulders
    EXPECT_GT(lo, Pos(m, "HX_Base_L_Upperarm").z - 0.06f * m.height);
  }
}

INSTANTIATE_TEST_SUITE_P(Headwear, HeadwearMeshTest,
                         ::testing::Values(Headwear::Hat, Headwear::HairCards, Headwear::HairTube, Headwear::PointedHat,
                                           Headwear::HairTuft),
                         [](const ::testing::TestParamInfo<Headwear>& info) -> std::string {
                           switch (info.param) {
                             case Headwear::Hat: return "hat";
                             case Headwear::HairCards: return "hair_cards";
                             case Headwear::HairTube: return "hair_tube";
                             case Headwear::PointedHat: return "pointed_hat";
                             case Headwear::HairTuft: return "hair_tuft";
                             default: return "none";
                           }
                         });

// Ears stand out from the head's sides low down, part of the body's closed
// surface: the head is widest below its middle, well wider than without
// them, and the joints stay where they are.
TEST(Mannequin, EarsWidenTheHeadLowDown) {
  Params p;
  p.targetVertices = 3000;
  p.eyes = false;
  p.headShare = 0.3;
  const Mannequin bare = Generate(p);
  p.ears = 0.3;
  const Mannequin m = Generate(p);
  ASSERT_EQ(m.model.meshes.size(), 1u);
  const EdgeStats s = Edges(m.model.meshes[0]);
  EXPECT_EQ(s.boundary + s.nonManifold + s.misoriented + s.badIndex, 0u);
  EXPECT_EQ(s.components, 1u);
  // The head's widest point, above the chin.
  auto widest = [](const Mannequin& q, float* atZ) {
    const float chin = Pos(q, "HX_Base_Head").z;
    float w = 0.0f;
    for (const Vec3& v : q.model.meshes[0].positions)
      if (v.z > chin && std::fabs(v.x) > w) w = std::fabs(v.x), *atZ = v.z;
    return w;
  };
  float bareZ = 0.0f, earZ = 0.0f;
  const float bareW = widest(bare, &bareZ), earW = widest(m, &earZ);
  EXPECT_GT(earW, 1.25f * bareW);
  const float chin = Pos(m, "HX_Base_Head").z, top = static_cast<float>(m.height);
  EXPECT_LT(earZ, chin + 0.5f * (top - chin));
  for (const auto& j : m.skeleton.joints) EXPECT_NEAR(j.position.z, Pos(bare, j.name).z, 1e-3f * m.height) << j.name;
}

// A box for a head, or horns out from the crown: the head's top stands out
// to the sides as far as the box is wide or the horns reach, in one closed
// surface with the body. The box keeps the joints where they are with a
// round head (horns rising over the crown make the model taller).
TEST(Mannequin, BoxHeadsAndHornsStandOutAtTheTop) {
  for (const bool box : {true, false}) {
    SCOPED_TRACE(box ? "box head" : "horns");
    Params p;
    p.targetVertices = 3000;
    p.eyes = false;
    p.headShare = 0.27;
    const Mannequin round = Generate(p);
    (box ? p.boxHead : p.horns) = 1.0;
    const Mannequin m = Generate(p);
    ASSERT_EQ(m.model.meshes.size(), 1u);
    const EdgeStats s = Edges(m.model.meshes[0]);
    EXPECT_EQ(s.boundary + s.nonManifold + s.misoriented + s.badIndex, 0u);
    EXPECT_EQ(s.components, 1u);
    // How far out the surface reaches in the head's top fifth.
    auto topReach = [](const Mannequin& q) {
      const float top = static_cast<float>(q.height), chin = Pos(q, "HX_Base_Head").z;
      float w = 0.0f;
      for (const Vec3& v : q.model.meshes[0].positions)
        if (v.z > top - 0.2f * (top - chin)) w = std::max(w, std::fabs(v.x));
      return w;
    };
    EXPECT_GT(topReach(m), 0.85f * 0.27f * static_cast<float>(m.height));
    EXPECT_GT(topReach(m), 2.0f * topReach(round));
    if (box) {
      for (const auto& j : m.skeleton.joints)
        EXPECT_NEAR(j.position.z, Pos(round, j.name).z, 1e-3f * m.height) << j.name;
    }
  }
}

// Baggy trousers with a drop crotch: below the hip joints each thigh's top
// reaches in close to the centre line, a narrow slit left between the two,
// in one closed surface; the joints stay where they are.
TEST(Mannequin, DropCrotchReachesInUnderTheHips) {
  Params p;
  p.targetVertices = 4000;
  p.eyes = false;
  p.legSpreadDeg = 20.0;
  const Mannequin bare = Generate(p);
  p.dropCrotch = true;
  const Mannequin m = Generate(p);
  const EdgeStats s = Edges(m.model.meshes[0]);
  EXPECT_EQ(s.boundary + s.nonManifold + s.misoriented + s.badIndex, 0u);
  EXPECT_EQ(s.components, 1u);
  // Nearest approach to the centre line under the crotch.
  auto nearest = [](const Mannequin& q) {
    const float hipZ = Pos(q, "HX_Base_L_Thigh").z, H = static_cast<float>(q.height);
    float d = 1e30f;
    for (const Vec3& v : q.model.meshes[0].positions)
      if (v.z < hipZ - 0.09f * H && v.z > hipZ - 0.12f * H) d = std::min(d, std::fabs(v.x));
    return d / H;
  };
  EXPECT_GT(nearest(bare), 0.04f);
  EXPECT_LT(nearest(m), 0.03f);
  EXPECT_GT(nearest(m), 0.01f);
  for (const auto& j : m.skeleton.joints) EXPECT_NEAR(j.position.z, Pos(bare, j.name).z, 1e-3f * m.height) << j.name;
}

// Armour and a long skirt are separate open meshes over the body; the skirt
// reaches down to just above the floor around both legs.
TEST(Mannequin, ArmourAndSkirtAreSeparateOpenShells) {
  Params p = Small(Params{});
  p.armour = true;
  p.skirt = true;
  p.clothing = true;  // armour takes the clothing's place
  Mannequin m = Generate(p);
  EXPECT_EQ(FindMesh(m, kClothingMesh), nullptr);
  for (const char* name : {kArmourMesh, kSkirtMesh}) {
    SCOPED_TRACE(name);
    const Mesh* shell = FindMesh(m, name);
    ASSERT_NE(shell, nullptr);
    EdgeStats s = Edges(*shell);
    EXPECT_EQ(s.nonManifold + s.misoriented + s.degenerate + s.badIndex, 0u);
    EXPECT_GT(s.boundary, 0u);
  }
  const Mesh* armour = FindMesh(m, kArmourMesh);
  // The armour covers the forearms too, down to the wrists.
  const Vec3 elbow = Pos(m, "HX_Base_L_Forearm"), wrist = Pos(m, "HX_Base_L_Hand");
  const Vec3 fore{0.5f * (elbow.x + wrist.x), 0.5f * (elbow.y + wrist.y), 0.5f * (elbow.z + wrist.z)};
  float nearest = 1e30f;
  for (const Vec3& q : armour->positions)
    nearest = std::min(nearest, std::hypot(q.x - fore.x, q.y - fore.y, q.z - fore.z));
  EXPECT_LT(nearest, 0.06f * m.height);
  const Mesh* skirt = FindMesh(m, kSkirtMesh);
  float lo = 1e30f, xlo = 1e30f, xhi = -1e30f;
  for (const Vec3& q : skirt->positions) lo = std::min(lo, q.z), xlo = std::min(xlo, q.x), xhi = std::max(xhi, q.x);
  EXPECT_LT(lo, 0.06f * m.height);
  EXPECT_GT(lo, 0.02f * m.height);
  EXPECT_LT(xlo, Pos(m, "HX_Base_R_Foot").x);
  EXPECT_GT(xhi, Pos(m, "HX_Base_L_Foot").x);
}

// A cape is its own mesh behind the body: one open layer, or a closed sheet;
// from the shoulders' tops to the asked hem, wider than the trunk, resting on
// the back or standing off it by the asked gap; a cloak wraps round the sides.
TEST(Mannequin, CapesHangDownTheBackAsAsked) {
  struct Case {
    double hem, gap, wrap;
    bool solid;
  };
  const Case cases[] = {{0.12, 0.0, 0.0, false}, {0.4, 0.0, 0.0, true}, {0.05, 0.05, 0.0, false}, {0.2, 0.0, 1.0, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE("hem " + std::to_string(c.hem) + " gap " + std::to_string(c.gap) + " wrap " + std::to_string(c.wrap) +
                 (c.solid ? " solid" : " thin"));
    Params p = Small(Params{});
    p.cape = true;
    p.capeHem = c.hem, p.capeGap = c.gap, p.capeWrap = c.wrap, p.capeSolid = c.solid;
    Mannequin m = Generate(p);
    const Mesh* cape = FindMesh(m, kCapeMesh);
    ASSERT_NE(cape, nullptr);
    const EdgeStats e = Edges(*cape);
    EXPECT_EQ(e.nonManifold + e.misoriented + e.degenerate + e.badIndex, 0u);
    EXPECT_EQ(e.components, 1u);
    if (c.solid) {
      EXPECT_EQ(e.boundary, 0u);
      EXPECT_GT(SignedVolume(*cape), 0.0);
    } else {
      EXPECT_GT(e.boundary, 0u);
    }
    const float H = static_cast<float>(m.height);
    const Mesh& body = m.model.meshes[0];
    float lo = 1e30f, hi = -1e30f, xlo = 1e30f, xhi = -1e30f, ylo = 1e30f, trunkX = 0.0f;
    for (const Vec3& q : cape->positions)
      lo = std::min(lo, q.z), hi = std::max(hi, q.z), xlo = std::min(xlo, q.x), xhi = std::max(xhi, q.x),
      ylo = std::min(ylo, q.y);
    const Vec3 hip = Pos(m, "HX_Base_Hip"), shoulder = Pos(m, "HX_Base_L_Upperarm");
    for (const Vec3& q : body.positions)
      if (std::fabs(q.z - hip.z) < 0.02f * H && std::fabs(q.x) < 0.25f * H) trunkX = std::max(trunkX, std::fabs(q.x));
    EXPECT_NEAR(lo / H, c.hem, 0.01);
    EXPECT_NEAR(hi, shoulder.z + 0.02f * H, 0.03f * H);
    EXPECT_GT(std::min(-xlo, xhi), trunkX);
    // The back alone, or round to the front of the trunk.
    if (c.wrap == 0.0) EXPECT_GT(ylo, hip.y - 0.02f * H);
    else EXPECT_LT(ylo, hip.y - 0.06f * H);
    // Off the back by the gap: the nearest body vertex to the cape's points
    // at the small of the back.
    float nearest = 1e30f;
    for (const Vec3& q : cape->positions) {
      if (std::fabs(q.x) > 0.03f * H || q.z < hip.z + 0.05f * H || q.z > shoulder.z - 0.1f * H) continue;
      for (const Vec3& b : body.positions)
        if (b.y > hip.y) nearest = std::min(nearest, std::hypot(q.x - b.x, q.y - b.y, q.z - b.z));
    }
    if (c.gap == 0.0) EXPECT_LT(nearest, 0.015f * H);
    else EXPECT_GT(nearest, 0.8f * c.gap * H);
  }
}

// The mixed range with capes: every case's other options as the mixed range
// draws them, a cape on about a third of them, within its ranges.
TEST(Mannequin, MixedSweepWithCapesKeepsTheMixedCases) {
  int capes = 0, solid = 0, apart = 0, wraps = 0;
  for (std::uint32_t i = 0; i < 100; ++i) {
    SCOPED_TRACE("case " + std::to_string(i));
    const Params m = SweepParams(i, 20000, SweepRange::Mixed);
    Params c = SweepParams(i, 20000, SweepRange::MixedCapes);
    EXPECT_FALSE(m.cape);
    const Params k = Clamped(c);
    EXPECT_EQ(c.capeHem, k.capeHem);
    EXPECT_EQ(c.capeGap, k.capeGap);
    EXPECT_EQ(c.capeWrap, k.capeWrap);
    capes += c.cape, solid += c.cape && c.capeSolid, apart += c.cape && c.capeGap > 0, wraps += c.cape && c.capeWrap > 0;
    // Everything else as drawn without the cape.
    c.cape = m.cape, c.capeHem = m.capeHem, c.capeGap = m.capeGap, c.capeWrap = m.capeWrap, c.capeSolid = m.capeSolid;
    const double same[][2] = {{c.armAngleDeg, m.armAngleDeg},   {c.armForwardDeg, m.armForwardDeg}, {c.lowerLeftDeg, m.lowerLeftDeg},
                              {c.legSpreadDeg, m.legSpreadDeg}, {c.strideDeg, m.strideDeg},         {c.kneeBendDeg, m.kneeBendDeg},
                              {c.hunch, m.hunch},               {c.headShare, m.headShare},         {c.legShare, m.legShare},
                              {c.bulk, m.bulk},                 {c.armScale, m.armScale},           {c.calf, m.calf},
                              {c.skirtFlare, m.skirtFlare},     {c.skirtHem, m.skirtHem},           {c.heightMeters, m.heightMeters},
                              {c.proportions, m.proportions}};
    for (const auto& d : same) EXPECT_EQ(d[0], d[1]);
    EXPECT_EQ(std::tie(c.skirt, c.armour, c.clothing, c.helmet, c.headwear, c.prop, c.pouches, c.neckless, c.mitten,
                       c.wristThumb, c.fingersLeft, c.fingersRight, c.targetVertices, c.seed, c.units, c.separateHead),
              std::tie(m.skirt, m.armour, m.clothing, m.helmet, m.headwear, m.prop, m.pouches, m.neckless, m.mitten,
                       m.wristThumb, m.fingersLeft, m.fingersRight, m.targetVertices, m.seed, m.units, m.separateHead));
  }
  EXPECT_GT(capes, 20);
  EXPECT_LT(capes, 50);
  EXPECT_GT(solid, 3);
  EXPECT_GT(apart, 3);
  EXPECT_GT(wraps, 2);
}

// The mixed range with the arms down: both arms hang 65-85 degrees, spread
// over that span, and everything else is drawn as in the mixed range.
TEST(Mannequin, MixedSweepWithArmsDownKeepsTheMixedCases) {
  double lo = 90.0, hi = 0.0;
  for (std::uint32_t i = 0; i < 100; ++i) {
    SCOPED_TRACE("case " + std::to_string(i));
    const Params m = SweepParams(i, 20000, SweepRange::Mixed);
    Params d = SweepParams(i, 20000, SweepRange::MixedArmsDown);
    EXPECT_GE(d.armAngleDeg, 65.0);
    EXPECT_LE(d.armAngleDeg, 85.0);
    EXPECT_EQ(d.lowerLeftDeg, 0.0);
    lo = std::min(lo, d.armAngleDeg), hi = std::max(hi, d.armAngleDeg);
    d.armAngleDeg = m.armAngleDeg, d.lowerLeftDeg = m.lowerLeftDeg;
    const double same[][2] = {{d.armForwardDeg, m.armForwardDeg}, {d.legSpreadDeg, m.legSpreadDeg},
                              {d.strideDeg, m.strideDeg},         {d.kneeBendDeg, m.kneeBendDeg},
                              {d.hunch, m.hunch},                 {d.headShare, m.headShare},
                              {d.legShare, m.legShare},           {d.bulk, m.bulk},
                              {d.armScale, m.armScale},           {d.calf, m.calf},
                              {d.skirtFlare, m.skirtFlare},       {d.heightMeters, m.heightMeters}};
    for (const auto& e : same) EXPECT_EQ(e[0], e[1]);
    EXPECT_EQ(std::tie(d.skirt, d.armour, d.headwear, d.prop, d.neckless, d.mitten, d.fingersLeft, d.targetVertices, d.seed),
              std::tie(m.skirt, m.armour, m.headwear, m.prop, m.neckless, m.mitten, m.fingersLeft, m.targetVertices, m.seed));
  }
  EXPECT_LT(lo, 68.0);
  EXPECT_GT(hi, 82.0);
}

// A flared skirt's hem stands out wide of the feet, still just above the floor.
TEST(Mannequin, SkirtFlareWidensTheHem) {
  auto hem = [](double flare) {
    Params p = Small(Params{});
    p.skirt = true;
    p.skirtFlare = flare;
    Mannequin m = Generate(p);
    const Mesh* skirt = FindMesh(m, kSkirtMesh);
    float xhi = -1e30f, lo = 1e30f;
    for (const Vec3& q : skirt->positions) xhi = std::max(xhi, q.x), lo = std::min(lo, q.z);
    EXPECT_GT(lo, 0.02f * m.height);
    return (xhi - Pos(m, "HX_Base_L_Foot").x) / static_cast<float>(m.height);
  };
  const float straight = hem(0.12), gown = hem(1.0);
  EXPECT_GT(gown, straight + 0.2f);
  EXPECT_GT(gown, 0.25f);
}

// A skirt to the knee: its hem at the asked share of the height, around both
// legs there, and the legs apart below it.
TEST(Mannequin, SkirtHemShowsTheLegsBelowIt) {
  for (double share : {0.2, 0.35}) {
    SCOPED_TRACE(share);
    Params p = Small(Params{});
    p.skirt = true;
    p.skirtHem = share;
    Mannequin m = Generate(p);
    const Mesh* skirt = FindMesh(m, kSkirtMesh);
    ASSERT_NE(skirt, nullptr);
    float lo = 1e30f, xlo = 1e30f, xhi = -1e30f;
    for (const Vec3& q : skirt->positions) lo = std::min(lo, q.z);
    for (const Vec3& q : skirt->positions)
      if (q.z < lo + 0.01f * m.height) xlo = std::min(xlo, q.x), xhi = std::max(xhi, q.x);
    EXPECT_NEAR(lo / m.height, share, 0.01);
    const Vec3 knee = Pos(m, "HX_Base_L_Calf"), ankle = Pos(m, "HX_Base_L_Foot");
    const float t = (lo - ankle.z) / (knee.z - ankle.z);  // the leg's centre at the hem
    const float legX = ankle.x + t * (knee.x - ankle.x);
    EXPECT_GT(xhi, legX + 0.04f * m.height);
    EXPECT_LT(xlo, -legX - 0.04f * m.height);
    // Below the hem the body is bare: no skirt vertex lower than the hem.
    EXPECT_GT(lo, Pos(m, "HX_Base_L_Foot").z);
  }
}

// Shin shells: the lower leg is a box far wider than the thigh just above the
// knee, which sits two thirds of the way up from the ankle to the hip, in the
// gap above the shell; the body stays one closed surface holding its joints.
TEST(Mannequin, ShinShellsWidenTheLowerLegsUnderShortThighs) {
  Params p = Small(Params{});
  p.shinShell = 2.0;
  Mannequin m = Generate(p);
  const Vec3 hip = Pos(m, "HX_Base_L_Thigh"), knee = Pos(m, "HX_Base_L_Calf"), ankle = Pos(m, "HX_Base_L_Foot");
  EXPECT_NEAR((knee.z - ankle.z) / (hip.z - ankle.z), 0.66, 0.03);
  // The left leg's width (x extent of the body's vertices on the left side)
  // in a band of a fiftieth of the height.
  auto width = [&](float z) {
    float lo = 1e30f, hi = -1e30f;
    for (const Vec3& q : m.model.meshes[0].positions)
      if (q.x > 0.0f && std::fabs(q.z - z) < 0.01f * m.height) lo = std::min(lo, q.x), hi = std::max(hi, q.x);
    return hi - lo;
  };
  const float shin = width(knee.z - 0.3f * (knee.z - ankle.z)), thigh = width(knee.z + 0.3f * (hip.z - knee.z));
  EXPECT_GT(shin, 1.4f * thigh);
  EdgeStats s = Edges(m.model.meshes[0]);
  EXPECT_EQ(s.nonManifold + s.boundary + s.misoriented + s.degenerate, 0u);
  EXPECT_EQ(s.components, 1u);
  for (const auto& j : m.skeleton.joints) EXPECT_TRUE(Inside(m.model.meshes[0], j.position)) << j.name;
  p.shinShell = 9.0;
  EXPECT_EQ(Clamped(p).shinShell, 2.0);
  p.shinShell = -1.0;
  EXPECT_EQ(Clamped(p).shinShell, 0.0);
}

// Short round boots: the sole reaches far less ahead of the ankle than a
// foot does, and with the knees bent the shaft leans with the shin (its
// section at a ninth of the height lies ahead of the sole's), while the
// sole stays flat under the ankle; the body stays one closed surface
// holding its joints.
TEST(Mannequin, BootsAreShortAndFollowTheShins) {
  // How far the left foot's lowest vertices reach ahead of (-Y) and behind
  // the ankle, and the mean Y of the left leg's vertices in a band.
  struct Reach {
    float ahead = 0, behind = 0;
  };
  auto reach = [](const Mannequin& m) {
    const Vec3 ankle = Pos(m, "HX_Base_L_Foot");
    Reach r;
    for (const Vec3& q : m.model.meshes[0].positions)
      if (q.x > 0.0f && q.z < 0.01f * m.height)
        r.ahead = std::max(r.ahead, ankle.y - q.y), r.behind = std::max(r.behind, q.y - ankle.y);
    return r;
  };
  auto meanY = [](const Mannequin& m, float z) {
    double sum = 0;
    int n = 0;
    for (const Vec3& q : m.model.meshes[0].positions)
      if (q.x > 0.0f && std::fabs(q.z - z * m.height) < 0.01f * m.height) sum += q.y, ++n;
    return n > 0 ? static_cast<float>(sum / n) : 0.0f;
  };
  Params p = Small(Params{});
  const Reach feet = reach(Generate(p));
  p.boots = true;
  const Mannequin straight = Generate(p);
  const Reach boots = reach(straight);
  EXPECT_LT(boots.ahead, 0.6f * feet.ahead);
  EXPECT_GT(boots.ahead, boots.behind);
  p.kneeBendDeg = 30.0;
  const Mannequin bent = Generate(p);
  const float sole = meanY(bent, 0.005f), shin = meanY(bent, 0.11f);
  EXPECT_GT((sole - shin) - (meanY(straight, 0.005f) - meanY(straight, 0.11f)), 0.02f * bent.height)
      << "the shaft leans forward over the sole";
  EXPECT_NEAR(sole - meanY(straight, 0.005f), Pos(bent, "HX_Base_L_Foot").y - Pos(straight, "HX_Base_L_Foot").y,
              0.01f * bent.height)
      << "the sole stays under the ankle";
  for (const Mannequin* m : {&straight, &bent}) {
    EdgeStats s = Edges(m->model.meshes[0]);
    EXPECT_EQ(s.nonManifold + s.boundary + s.misoriented + s.degenerate, 0u);
    EXPECT_EQ(s.components, 1u);
    for (const auto& j : m->skeleton.joints) EXPECT_TRUE(Inside(m->model.meshes[0], j.position)) << j.name;
  }
}

// Thighs open at the back: the body loses the faces behind each thigh bone
// over the middle of its length, and nowhere else; it stays one piece.
TEST(Mannequin, OpenThighBacksOpenOnlyBehindTheThighs) {
  Params p = Small(Params{});
  const Mannequin closed = Generate(p);
  p.openThighBacks = true;
  const Mannequin m = Generate(p);
  const Mesh& body = m.model.meshes[0];
  const EdgeStats s = Edges(body);
  EXPECT_GT(s.boundary, 0u);
  EXPECT_EQ(s.nonManifold + s.misoriented + s.degenerate, 0u);
  EXPECT_EQ(s.components, 1u);
  EXPECT_LT(body.triangles.size(), closed.model.meshes[0].triangles.size());
  // Every vertex on the opening's edge lies behind a thigh bone, between its
  // ends.
  std::map<std::pair<std::uint32_t, std::uint32_t>, int> uses;
  for (const auto& t : body.triangles)
    for (int c = 0; c < 3; ++c) ++uses[{std::min(t[c], t[(c + 1) % 3]), std::max(t[c], t[(c + 1) % 3])}];
  int edge = 0;
  for (const auto& [e, n] : uses) {
    if (n != 1) continue;
    for (const std::uint32_t v : {e.first, e.second}) {
      const Vec3& q = body.positions[v];
      const std::string side = q.x > 0 ? "HX_Base_L_" : "HX_Base_R_";
      const Vec3 hip = Pos(m, side + "Thigh"), knee = Pos(m, side + "Calf");
      EXPECT_LT(q.z, hip.z);
      EXPECT_GT(q.z, knee.z);
      EXPECT_GT(q.y, std::min(hip.y, knee.y)) << "an edge in front of the thigh";
      ++edge;
    }
  }
  EXPECT_GT(edge, 0);
}

// Low-poly bodies of the stylised sweep: a few hundred vertices, still one
// closed surface holding its joints.
TEST(Mannequin, StylisedSweepCasesAreSound) {
  for (std::uint32_t i : {0u, 2u, 4u, 5u, 8u}) {
    SCOPED_TRACE("stylised sweep case " + std::to_string(i));
    const Params p = SweepParams(i, 3000, SweepRange::Stylised);
    Mannequin m = Generate(p);
    const Mesh& body = m.model.meshes[0];
    EXPECT_LE(body.positions.size(), static_cast<std::size_t>(p.targetVertices) * 11 / 10);
    EdgeStats s = Edges(body);
    EXPECT_EQ(s.nonManifold + s.boundary + s.misoriented + s.degenerate, 0u);
    EXPECT_EQ(s.components, 1u);
  }
  EXPECT_LT(SweepParams(2, 3000, SweepRange::Stylised).targetVertices, 2000);
}

// The mixed range combines the options as characters do: every case is its
// own draw (the same again for the same index), each option within the range
// it holds alone, a skirt over straight close legs, and most cases carry
// several pose, build and piece options at once, each option in some case.
TEST(Mannequin, MixedSweepCombinesOptionsWithinTheirRanges) {
  std::map<std::string, int> seen;
  int combined = 0;
  constexpr std::uint32_t kCases = 100;
  for (std::uint32_t i = 0; i < kCases; ++i) {
    SCOPED_TRACE("mixed sweep case " + std::to_string(i));
    const Params p = SweepParams(i, 20000, SweepRange::Mixed), q = SweepParams(i, 20000, SweepRange::Mixed);
    const Params c = Clamped(p);
    const double drawn[][3] = {{p.armAngleDeg, q.armAngleDeg, c.armAngleDeg},     {p.armForwardDeg, q.armForwardDeg, c.armForwardDeg},
                               {p.lowerLeftDeg, q.lowerLeftDeg, c.lowerLeftDeg},  {p.legSpreadDeg, q.legSpreadDeg, c.legSpreadDeg},
                               {p.strideDeg, q.strideDeg, c.strideDeg},           {p.kneeBendDeg, q.kneeBendDeg, c.kneeBendDeg},
                               {p.hunch, q.hunch, c.hunch},                       {p.headShare, q.headShare, c.headShare},
                               {p.legShare, q.legShare, c.legShare},              {p.bulk, q.bulk, c.bulk},
                               {p.armScale, q.armScale, c.armScale},              {p.calf, q.calf, c.calf},
                               {p.skirtFlare, q.skirtFlare, c.skirtFlare},        {p.skirtHem, q.skirtHem, c.skirtHem},
                               {double(p.targetVertices), double(q.targetVertices), double(c.targetVertices)}};
    for (const auto& d : drawn) {
      EXPECT_EQ(d[0], d[1]);
      EXPECT_EQ(d[0], d[2]) << "drawn outside its range";
    }
    EXPECT_EQ(p.prop, q.prop);
    EXPECT_EQ(p.headwear, q.headwear);
    EXPECT_FALSE(p.armour && p.clothing);
    EXPECT_TRUE(!p.mitten || p.fingersLeft == 2);
    if (p.skirt) {
      EXPECT_LE(p.legSpreadDeg, 4.0);
      EXPECT_EQ(p.strideDeg + p.kneeBendDeg, 0.0);
    }
    const bool pose[] = {p.armAngleDeg > 0, p.armForwardDeg > 0, p.lowerLeftDeg > 0, p.strideDeg > 0, p.kneeBendDeg > 0,
                         p.hunch > 0};
    const bool build[] = {p.headShare > 0, p.legShare > 0, p.bulk > 1, p.armScale != 1, p.targetVertices < 2000};
    const bool pieces[] = {p.skirt, p.armour, p.clothing, p.helmet, p.headwear != Headwear::None, p.prop != Prop::None};
    const char* poseNames[] = {"arms lowered", "arms forward", "left lowered", "stride", "knees", "hunch"};
    const char* buildNames[] = {"head", "legs", "bulk", "arm scale", "low-poly"};
    const char* pieceNames[] = {"skirt", "armour", "clothing", "helmet", "headwear", "prop"};
    int n = 0;
    for (int k = 0; k < 6; ++k) n += pose[k], seen[poseNames[k]] += pose[k];
    for (int k = 0; k < 5; ++k) n += build[k], seen[buildNames[k]] += build[k];
    for (int k = 0; k < 6; ++k) n += pieces[k], seen[pieceNames[k]] += pieces[k];
    combined += n >= 3;
  }
  EXPECT_GT(combined, static_cast<int>(kCases) * 3 / 4);
  for (const auto& [name, count] : seen) EXPECT_GE(count, 5) << name;
  EXPECT_EQ(seen.size(), 17u);
  EXPECT_NE(SweepParams(3, 20000, SweepRange::Mixed).armAngleDeg, SweepParams(4, 20000, SweepRange::Mixed).armAngleDeg);
}

TEST(Mannequin, OutOfRangeParametersAreClamped) {
  Params p;
  p.heightMeters = -3.0;
  p.proportions = std::nan("");
  p.armAngleDeg = 95.0;
  p.legSpreadDeg = -10.0;
  p.fingersLeft = 0;
  p.fingersRight = 9;
  p.targetVertices = 5;
  p.headShare = 0.9;
  p.legShare = 0.1;
  p.armScale = std::nan("");
  p.handScale = 0.5;
  p.bulk = 7.0;
  p.hunch = 3.0;
  p.belly = -2.0;
  p.ears = 0.9;
  p.boxHead = 0.1;
  p.horns = 3.0;
  p.headForward = 5.0;
  Params c = Clamped(p);
  EXPECT_EQ(c.hunch, 1.0);
  EXPECT_EQ(c.belly, 0.0);
  EXPECT_EQ(c.ears, 0.4);
  EXPECT_EQ(c.boxHead, 0.4);
  EXPECT_EQ(c.horns, 1.0);
  EXPECT_EQ(c.headForward, 1.0);
  EXPECT_NEAR(c.headShare, 1.0 / 3.0, 1e-12);
  EXPECT_EQ(c.legShare, 0.3);
  EXPECT_EQ(c.armScale, 1.0);
  EXPECT_EQ(c.handScale, 1.0);
  EXPECT_EQ(c.bulk, 2.0);
  EXPECT_GT(c.heightMeters, 0.0);
  EXPECT_EQ(c.proportions, 1.0);
  EXPECT_EQ(c.armAngleDeg, 85.0);
  EXPECT_EQ(c.legSpreadDeg, 0.0);
  EXPECT_EQ(c.fingersLeft, 1);
  EXPECT_EQ(c.fingersRight, 5);
  Mannequin m = Generate(p);
  EXPECT_EQ(Edges(m.model.meshes[0]).boundary, 0u);
  EXPECT_NEAR(m.height, c.heightMeters, 1e-9);
}

TEST(Mannequin, DensityFollowsTheTarget) {
  for (int target : {4000, 16000}) {
    Params p = Small(Params{});
    p.targetVertices = target;
    Mannequin m = Generate(p);
    const Mesh& body = m.model.meshes[0];
    EXPECT_LE(body.positions.size(), static_cast<std::size_t>(target));
    EXPECT_GE(body.positions.size(), static_cast<std::size_t>(target * 0.9));
    EdgeStats s = Edges(body);
    EXPECT_EQ(s.nonManifold + s.boundary + s.misoriented + s.degenerate, 0u) << target;
    EXPECT_EQ(s.components, 1u) << target;
  }
}

std::vector<std::string> Lines(const std::string& path) {
  std::ifstream in(path);
  std::vector<std::string> out;
  for (std::string l; std::getline(in, l);) out.push_back(l);
  return out;
}

TEST(Mannequin, ObjAndJsonFilesInBothAxisConventions) {
  Params p = Small(Params{});
  p.separateHead = true;
  Mannequin m = Generate(p);
  auto dir = std::filesystem::temp_directory_path() / ("mannequin_test_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  for (bool yUp : {false, true}) {
    std::string obj = (dir / "m.obj").string(), json = (dir / "m.json").string();
    ASSERT_TRUE(WriteObj(obj, m.model, yUp));
    ASSERT_TRUE(WriteSkeletonJson(json, m, yUp));
    auto lines = Lines(obj);
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0], yUp ? "# Y up, front +Z, left side on +X" : "# Z up, front -Y, left side on +X");
    std::size_t v = 0, f = 0, o = 0, total = 0;
    double maxUp = -1e30;
    std::size_t maxIndex = 0;
    for (const auto& l : lines) {
      std::istringstream s(l);
      std::string tag;
      s >> tag;
      if (tag == "v") {
        double x, y, z;
        s >> x >> y >> z;
        maxUp = std::max(maxUp, yUp ? y : z);
        ++v;
      } else if (tag == "f") {
        std::size_t a, b, c;
        s >> a >> b >> c;
        maxIndex = std::max({maxIndex, a, b, c});
        EXPECT_GE(std::min({a, b, c}), 1u);
        ++f;
      } else if (tag == "o") {
        ++o;
      }
    }
    std::size_t tris = 0;
    for (const auto& mesh : m.model.meshes) {
      total += mesh.positions.size();
      tris += mesh.triangles.size();
    }
    EXPECT_EQ(o, m.model.meshes.size());
    EXPECT_EQ(v, total);
    EXPECT_EQ(f, tris);
    EXPECT_EQ(maxIndex, total);
    EXPECT_NEAR(maxUp, m.height, 1e-4 * m.height);

    auto jl = Lines(json);
    std::string all;
    for (const auto& l : jl) all += l + "\n";
    EXPECT_NE(all.find(yUp ? "\"up\": \"Y\"" : "\"up\": \"Z\""), std::string::npos);
    EXPECT_NE(all.find("{\"name\": \"HX_Base_Hip\", \"parent\": null"), std::string::npos);
    // The left hand's position in the file's axes.
    Vec3 hand = Pos(m, "HX_Base_L_Hand");
    char expect[160];
    Vec3 q = yUp ? Vec3{hand.x, hand.z, -hand.y} : hand;
    std::snprintf(expect, sizeof expect, "{\"name\": \"HX_Base_L_Hand\", \"parent\": \"HX_Base_L_Forearm\", \"position\": [%.6g, %.6g, %.6g]}",
                  q.x, q.y, q.z);
    EXPECT_NE(all.find(expect), std::string::npos) << expect;
  }
  std::filesystem::remove_all(dir);
  EXPECT_FALSE(WriteObj((dir / "missing" / "x.obj").string(), m.model, false));
}

}  // namespace
