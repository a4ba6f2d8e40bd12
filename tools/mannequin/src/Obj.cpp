/*
 * Reads OBJ text into one mesh per object or group block, and can shift a finished model so that
 * its lowest point sits at z = 0. ReadObj works in two stages: the line loop gathers positions in
 * one file-wide list and faces as triangles of file-wide indices, then each block gets its own
 * compact vertex array. fileIndex keeps the way back from a mesh vertex to its vertex in the file.
 * PlaceOnGround changes only positions, so those indices stay valid after it.
 */
#include "autorig/mannequin/Obj.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

namespace autorig::mannequin {
namespace {

// Moves s past the number only on success, so calls in a row read x, y and z from one line.
// Infinities and NaN, which strtod accepts, are refused here.
bool ParseFloat(const char*& s, float& v) {
  while (*s == ' ' || *s == '\t') ++s;
  char* end = nullptr;
  double d = std::strtod(s, &end);
  if (end == s || !std::isfinite(d)) return false;
  v = static_cast<float>(d);
  s = end;
  return true;
}

}  // namespace

// Meshes are built only after the whole file has parsed, so a failed call leaves out empty and
// error set.
bool ReadObj(const std::string& path, bool yUp, ObjData& out, std::string& error) {
  out = ObjData{};
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    error = "cannot open " + path;
    return false;
  }
  std::vector<core::Vec3> vertices;
  struct Block {
    std::string name;
    std::vector<std::array<std::uint32_t, 3>> triangles;  // file indices
  };
  std::vector<Block> blocks(1);
  blocks[0].name = "mesh";
  std::string line;
  std::size_t lineNo = 0;
  std::vector<std::uint32_t> poly;
  while (std::getline(in, line)) {
    ++lineNo;
    // Binary mode keeps the carriage return of CRLF files; left in place it would end up in block
    // names.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const char* s = line.c_str();
    while (*s == ' ' || *s == '\t') ++s;
    auto fail = [&](const char* what) {
      error = path + ":" + std::to_string(lineNo) + ": " + what;
      return false;
    };
    if (s[0] == 'v' && (s[1] == ' ' || s[1] == '\t')) {
      s += 2;
      core::Vec3 p;
      if (!ParseFloat(s, p.x) || !ParseFloat(s, p.y) || !ParseFloat(s, p.z)) return fail("bad vertex");
      // A quarter turn about x: (1, 2, 3) becomes (1, -3, 2). It is a rotation, not a mirror, so
      // triangle winding stays right.
      vertices.push_back(yUp ? core::Vec3{p.x, -p.z, p.y} : p);
    } else if (s[0] == 'f' && (s[1] == ' ' || s[1] == '\t')) {
      s += 2;
      poly.clear();
      while (true) {
        while (*s == ' ' || *s == '\t') ++s;
        if (*s == '\0') break;
        char* end = nullptr;
        errno = 0;
        long long idx = std::strtoll(s, &end, 10);
        if (end == s || errno == ERANGE) return fail("bad face index");
        s = end;
        while (*s && *s != ' ' && *s != '\t') ++s;  // skip /vt/vn
        long long n = static_cast<long long>(vertices.size());
        // Negative indices count back from the newest vertex: with five read so far, -1 gives 4
        // and -5 gives 0. A face can therefore refer only to vertices above it in the file.
        long long zeroBased = idx > 0 ? idx - 1 : n + idx;
        if (idx == 0 || zeroBased < 0 || zeroBased >= n) return fail("face index out of range");
        poly.push_back(static_cast<std::uint32_t>(zeroBased));
      }
      if (poly.size() < 3) return fail("face with fewer than three vertices");
      // Splits a polygon as a fan around its first corner: a b c d gives a b c and a c d.
      for (std::size_t k = 1; k + 1 < poly.size(); ++k)
        blocks.back().triangles.push_back({poly[0], poly[k], poly[k + 1]});
    } else if ((s[0] == 'o' || s[0] == 'g') && (s[1] == ' ' || s[1] == '\t' || s[1] == '\0')) {
      // A bare "o" or "g" ends at s[1], so s + 2 would point past the terminator.
      std::string name = s[1] ? std::string(s + 2) : std::string();
      while (!name.empty() && (name.back() == ' ' || name.back() == '\t')) name.pop_back();
      if (name.empty()) name = "mesh";
      // A block without faces is renamed instead of kept, so an "o" line followed directly by a
      // "g" line makes one block, named by the latter.
      if (blocks.back().triangles.empty())
        blocks.back().name = name;
      else
        blocks.push_back({name, {}});
    }
  }
  if (in.bad()) {
    error = "read error in " + path;
    return false;
  }
  out.fileVertexCount = vertices.size();
  // Shared by all blocks without a reset: each block writes the entries for its own vertices
  // before reading them, so leftovers from earlier blocks are never used.
  std::vector<std::int64_t> local(vertices.size(), -1);
  for (const Block& b : blocks) {
    if (b.triangles.empty()) continue;
    std::vector<std::uint32_t> used;
    for (const auto& t : b.triangles) used.insert(used.end(), t.begin(), t.end());
    // Sorting keeps the vertices in file order: indices 7, 3, 7, 9 become 3, 7, 9, and file vertex
    // 7 is then local vertex 1.
    std::sort(used.begin(), used.end());
    used.erase(std::unique(used.begin(), used.end()), used.end());
    core::Mesh m;
    m.name = b.name;
    m.positions.reserve(used.size());
    for (std::size_t i = 0; i < used.size(); ++i) {
      local[used[i]] = static_cast<std::int64_t>(i);
      m.positions.push_back(vertices[used[i]]);
    }
    m.triangles.reserve(b.triangles.size());
    for (const auto& t : b.triangles)
      m.triangles.push_back({static_cast<std::uint32_t>(local[t[0]]), static_cast<std::uint32_t>(local[t[1]]),
                             static_cast<std::uint32_t>(local[t[2]])});
    out.model.meshes.push_back(std::move(m));
    // Pushed in step with meshes, so both lists share one index. The move comes last because the
    // loops above still need used.
    out.fileIndex.push_back(std::move(used));
  }
  return true;
}

// Returns the amount added to z: a lowest point at -0.5 gives 0.5. Without vertices lo stays
// infinite, and the model is left as it is.
double PlaceOnGround(core::Model& model) {
  float lo = INFINITY;
  for (const auto& m : model.meshes)
    for (const auto& p : m.positions) lo = std::min(lo, p.z);
  if (!std::isfinite(lo)) return 0.0;
  for (auto& m : model.meshes)
    for (auto& p : m.positions) p.z -= lo;
  return -static_cast<double>(lo);
}

}  // namespace autorig::mannequin
