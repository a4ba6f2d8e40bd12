// A small Wavefront OBJ reader for rigging tools and tests: positions and
// polygons only (texture and normal indices are ignored), one mesh per "o" or
// "g" block, polygons split into triangle fans.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "autorig/core/Types.h"

namespace autorig::mannequin {

struct ObjData {
  core::Model model;
  // For each mesh, the 0-based index in the file of each of its vertices
  // (ascending: a mesh keeps the file's vertex order).
  std::vector<std::vector<std::uint32_t>> fileIndex;
  std::size_t fileVertexCount = 0;  // "v" lines in the file
};

// Reads `path`. yUp maps a Y-up, front +Z file into the engine frame (x, y, z)
// -> (x, -z, y). Vertices no face uses are left out of the meshes. Answers
// false with a message on an unreadable file or a malformed line (a face
// index outside the vertices read so far, a bad number).
bool ReadObj(const std::string& path, bool yUp, ObjData& out, std::string& error);

// Moves every mesh so that the lowest vertex of the model lies on Z = 0 and
// answers the shift added to Z.
double PlaceOnGround(core::Model& model);

}  // namespace autorig::mannequin
