// A procedural mannequin (tools/mannequin) with an armature of its true
// joints, two-bone skin weights, one material and a take that turns one
// bone, written as FBX through assimp's exporter; and the manifest of what
// an import of that file must give, in the engine's Z-up frame.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace fbxmannequin {

struct Options {
  int targetVertices = 3000;
  bool ascii = false;
  bool animate = true;
  bool blendShape = true;  // one blend shape that lifts the head
  double seconds = 1.0;   // length of the take
  double turnDeg = 90.0;  // the turn of the animated bone at the take's end
  std::uint32_t seed = 1;
};

struct Sample {
  double seconds = 0;
  std::string node;
  std::array<double, 3> position{};  // world, engine frame (Z up)
};

struct Manifest {
  std::string meshName;       // one mesh
  int vertices = 0;           // distinct positions
  int triangles = 0;
  std::vector<std::string> bones;  // every joint of the armature
  int weightedVertices = 0;   // vertices with at least one influence
  int influences = 0;         // (vertex, bone) pairs
  std::string animatedBone;   // the bone the take turns
  std::string takeName;
  double takeSeconds = 0;
  double height = 0;
  std::vector<Sample> samples;  // world positions at the start, middle and end of the take
  // The blend shape: its name, how many distinct positions it moves, and by
  // how much it lifts them (engine +Z).
  std::string shapeName;
  int shapeMovedVertices = 0;
  double shapeLift = 0;
  // The mesh's positions in the engine frame, and each vertex's two
  // influences (bone index into bones, weight).
  std::vector<std::array<double, 3>> positions;
  std::vector<std::array<std::pair<int, double>, 2>> weights;
};

// Writes the file; false with a message on failure.
bool Write(const std::string& path, const Options& options, Manifest& manifest, std::string& error);

}  // namespace fbxmannequin
