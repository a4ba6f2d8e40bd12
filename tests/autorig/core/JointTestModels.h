// Models for the joint tests: a small OBJ reader for the shared CC0 body,
// reference landmarks, and simple non-humanoid shapes.
#pragma once

#include <algorithm>
#include <cmath>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "autorig/core/Types.h"
#include "qvtest/Needs.h"

namespace autorig::core::testing {

inline std::string SharedModel(const std::string& rel) { return qvtest::SharedPath("models/" + rel); }

// What is missing of the CC0 body and its reference landmarks (empty when
// all is there).
inline std::string MissingCc0() {
  for (const char* f : {"body.obj", "skeleton.json", "landmarks.json"})
    if (std::string m = qvtest::MissingShared(std::string("models/humanoid-cc0/") + f); !m.empty()) return m;
  return {};
}

// Reads an OBJ with Y up and front +Z into our frame (Z up, facing -Y,
// x y z -> x -z y), faces fan-triangulated, the lowest vertex moved to Z = 0.
// Answers the amount the model was lowered by (to move references alike).
inline bool ReadObjYUp(const std::string& path, Model& model, float* lowered = nullptr) {
  std::ifstream in(path);
  if (!in) return false;
  Mesh mesh;
  mesh.name = "body";
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream s(line);
    std::string tag;
    s >> tag;
    if (tag == "v") {
      float x, y, z;
      s >> x >> y >> z;
      mesh.positions.push_back({x, -z, y});
    } else if (tag == "f") {
      std::vector<std::uint32_t> idx;
      std::string w;
      while (s >> w) idx.push_back(static_cast<std::uint32_t>(std::stoul(w.substr(0, w.find('/'))) - 1));
      for (std::size_t k = 2; k < idx.size(); ++k) mesh.triangles.push_back({idx[0], idx[k - 1], idx[k]});
    }
  }
  float lo = 1e30f;
  for (const auto& p : mesh.positions) lo = std::min(lo, p.z);
  for (auto& p : mesh.positions) p.z -= lo;
  if (lowered) *lowered = lo;
  model.meshes.push_back(std::move(mesh));
  return true;
}

// The reference joint positions of the CC0 body (from its skeleton.json and
// landmarks.json), by our joint names, in our frame after lowering by `lowered`.
// Reads the two JSON files with a minimal scanner: "name": ..., "head": [x, y, z].
inline std::map<std::string, Vec3> ReadLandmarks(const std::string& folder, float lowered);
inline std::map<std::string, Vec3> ReadCc0Landmarks(float lowered) {
  return ReadLandmarks(SharedModel("humanoid-cc0"), lowered);
}

// The same for any character folder in that form (skeleton.json and
// landmarks.json beside its model).
inline std::map<std::string, Vec3> ReadLandmarks(const std::string& folder, float lowered) {
  std::map<std::string, Vec3> out;
  auto slurp = [](const std::string& p) {
    std::ifstream in(p);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  };
  const std::string sk = slurp(folder + "/skeleton.json");
  const std::string lm = slurp(folder + "/landmarks.json");
  if (sk.empty() || lm.empty()) return out;
  auto quoted = [](const std::string& s, std::size_t& at) {
    const std::size_t a = s.find('"', at);
    if (a == std::string::npos) return std::string();
    const std::size_t b = s.find('"', a + 1);
    at = b + 1;
    return s.substr(a + 1, b - a - 1);
  };
  std::map<std::string, Vec3> heads;
  for (std::size_t at = 0; (at = sk.find("\"name\"", at)) != std::string::npos;) {
    at += 6;
    const std::string name = quoted(sk, at);
    const std::size_t hp = sk.find("\"head\"", at);
    const std::size_t br = sk.find('[', hp);
    float x = 0, y = 0, z = 0;
    std::sscanf(sk.c_str() + br + 1, "%f , %f , %f", &x, &y, &z);
    heads[name] = {x, -z, y - lowered};
  }
  // landmark -> reference bone (or the mean of two), then landmark -> our joint.
  std::map<std::string, std::vector<std::string>> bones;
  std::size_t lmStart = lm.find("\"landmarks\"");
  std::size_t mapStart = lm.find("\"skeleton_joint_for_landmark\"");
  for (std::size_t at = lm.find('{', lmStart + 12); at < mapStart;) {
    std::size_t probe = at;
    const std::string key = quoted(lm, probe);
    if (probe > mapStart || key.empty()) break;
    const std::size_t close = lm.find('}', probe);
    std::size_t in = lm.find(':', probe) + 1;
    quoted(lm, in);  // "head" or "mean_of_heads"
    while (in < close) {
      std::size_t q = in;
      const std::string b = quoted(lm, q);
      if (q > close || b.empty()) break;
      bones[key].push_back(b);
      in = q;
    }
    at = close + 1;
  }
  for (std::size_t at = lm.find('{', mapStart);;) {
    std::size_t q = at;
    const std::string key = quoted(lm, q);
    if (key.empty()) break;
    const std::string joint = quoted(lm, q);
    at = q;
    Vec3 sum{};
    int n = 0;
    for (const std::string& b : bones[key])
      if (heads.count(b)) sum.x += heads[b].x, sum.y += heads[b].y, sum.z += heads[b].z, ++n;
    if (n) out[joint] = {sum.x / n, sum.y / n, sum.z / n};
  }
  return out;
}

// What is missing of a shared real character's folder (empty when all is
// there).
inline std::string MissingRealCharacter(const std::string& name) {
  for (const char* f : {"model.obj", "skeleton.json", "landmarks.json"})
    if (std::string m = qvtest::MissingShared("models/realworld/" + name + "/" + f); !m.empty()) return m;
  return {};
}

// The highest point of a model's meshes.
inline float TopOf(const Model& model) {
  float top = 0;
  for (const Mesh& m : model.meshes)
    for (const Vec3& p : m.positions) top = std::max(top, p.z);
  return top;
}

inline float Distance(const Vec3& a, const Vec3& b) {
  return std::sqrt((a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y) + (a.z - b.z) * (a.z - b.z));
}

// A point turned by `degrees` about the up axis through the origin
// (anticlockwise seen from above).
inline Vec3 Turned(const Vec3& p, float degrees) {
  const float a = degrees * 3.14159265358979f / 180.0f, c = std::cos(a), s = std::sin(a);
  return {p.x * c - p.y * s, p.x * s + p.y * c, p.z};
}

// An axis-aligned box as one closed mesh of 12 triangles.
inline Mesh Box(Vec3 lo, Vec3 hi) {
  Mesh m;
  m.name = "box";
  for (int i = 0; i < 8; ++i)
    m.positions.push_back({i & 1 ? hi.x : lo.x, i & 2 ? hi.y : lo.y, i & 4 ? hi.z : lo.z});
  m.triangles = {{0, 2, 1}, {1, 2, 3}, {4, 5, 6}, {5, 7, 6}, {0, 1, 4}, {1, 5, 4},
                 {2, 6, 3}, {3, 6, 7}, {0, 4, 2}, {2, 4, 6}, {1, 3, 5}, {3, 7, 5}};
  return m;
}

// Counts progress reports and asks to stop at the n-th one.
class CancelAt : public Progress {
 public:
  explicit CancelAt(int n) : n_(n) {}
  bool Report(float) override { return ++calls_ < n_; }
  int calls() const { return calls_; }

 private:
  int n_;
  int calls_ = 0;
};

}  // namespace autorig::core::testing
