/*
 * Writes a generated model as Wavefront OBJ text and its skeleton as JSON. Both writers pass
 * points through the same axis change, so meshes and joints stay aligned when given the same yUp,
 * and both return false if opening or writing fails.
 */
#include <cstdio>
#include <memory>

#include "autorig/mannequin/Mannequin.h"

namespace autorig::mannequin {
namespace {

struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

// A quarter turn about X, not a mirror, so triangle winding survives: the front (0, -1, 0) becomes
// (0, 0, 1).
core::Vec3 ToFile(const core::Vec3& p, bool yUp) {
  return yUp ? core::Vec3{p.x, p.z, -p.y} : p;
}

// Names are ours, but keep the JSON valid for any text.
std::string Quoted(const std::string& s) {
  std::string out = "\"";
  for (char c : s) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (static_cast<unsigned char>(c) < 0x20) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\u%04x", static_cast<unsigned char>(c));
      out += buf;
    } else {
      out += c;
    }
  }
  return out + "\"";
}

}  // namespace

bool WriteObj(const std::string& path, const core::Model& model, bool yUp) {
  File f(std::fopen(path.c_str(), "wb"));
  if (!f) return false;
  std::FILE* out = f.get();
  std::fprintf(out, yUp ? "# Y up, front +Z, left side on +X\n" : "# Z up, front -Y, left side on +X\n");
  // OBJ indices count from 1 across the whole file: after a first mesh of 8 vertices the second
  // starts at 9.
  std::size_t base = 1;
  for (const auto& m : model.meshes) {
    std::fprintf(out, "o %s\n", m.name.c_str());
    for (const auto& p : m.positions) {
      core::Vec3 q = ToFile(p, yUp);
      std::fprintf(out, "v %.6g %.6g %.6g\n", q.x, q.y, q.z);
    }
    for (const auto& t : m.triangles)
      std::fprintf(out, "f %zu %zu %zu\n", base + t[0], base + t[1], base + t[2]);
    base += m.positions.size();
  }
  // Flushing here surfaces errors for data still buffered; FileCloser drops the result of fclose.
  return std::fflush(out) == 0 && !std::ferror(out);
}

bool WriteSkeletonJson(const std::string& path, const Mannequin& m, bool yUp) {
  File f(std::fopen(path.c_str(), "wb"));
  if (!f) return false;
  std::FILE* out = f.get();
  std::fprintf(out, "{\n \"units\": \"%s\",\n \"up\": \"%s\",\n \"height\": %.6g,\n \"joints\": [\n",
               UnitName(m.params.units), yUp ? "Y" : "Z", m.height);
  const auto& js = m.skeleton.joints;
  for (std::size_t i = 0; i < js.size(); ++i) {
    core::Vec3 q = ToFile(js[i].position, yUp);
    // A negative parent marks a root, written as a bare null.
    std::string parent = js[i].parent >= 0 ? Quoted(js[static_cast<std::size_t>(js[i].parent)].name) : "null";
    std::fprintf(out, "  {\"name\": %s, \"parent\": %s, \"position\": [%.6g, %.6g, %.6g]}%s\n",
                 Quoted(js[i].name).c_str(), parent.c_str(), q.x, q.y, q.z, i + 1 < js.size() ? "," : "");
  }
  std::fprintf(out, " ]\n}\n");
  return std::fflush(out) == 0 && !std::ferror(out);
}

}  // namespace autorig::mannequin
