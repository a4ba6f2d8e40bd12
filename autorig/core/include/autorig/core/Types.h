// Plain data exchanged with the rigging core. The core knows nothing of the
// engine's classes: a model is a set of triangle meshes, a skeleton is a list
// of named joints with parents and world positions.
//
// Frame: Z up, the lowest vertex of the model at Z = 0, the character faces
// -Y, its left side lies on +X and its right side on -X. Any unit.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace autorig::core {

struct Vec3 {
  float x = 0.0f, y = 0.0f, z = 0.0f;
};

struct Mesh {
  std::string name;
  std::vector<Vec3> positions;
  std::vector<std::array<std::uint32_t, 3>> triangles;
};

// Every mesh of the character (body, clothes, hair, eyes ...), world positions.
struct Model {
  std::vector<Mesh> meshes;
};

struct Joint {
  std::string name;
  int parent = -1;        // index into Skeleton::joints, -1 for the root
  Vec3 position;          // world position of the joint centre
  bool deform = true;     // receives skin weights
};

struct Skeleton {
  std::vector<Joint> joints;

  int Find(std::string_view name) const {
    for (std::size_t i = 0; i < joints.size(); ++i)
      if (joints[i].name == name) return static_cast<int>(i);
    return -1;
  }
};

// At most four influences per vertex; unused slots have weight 0. Weights are
// non-negative and sum to 1.
struct VertexInfluences {
  std::array<std::uint16_t, 4> joint{0, 0, 0, 0};  // index into Skeleton::joints
  std::array<float, 4> weight{0.0f, 0.0f, 0.0f, 0.0f};
};

struct MeshWeights {
  std::vector<VertexInfluences> vertices;  // one per Mesh::positions entry
};

struct SkinWeights {
  std::vector<MeshWeights> meshes;         // one per Model::meshes entry
};

enum class Status {
  Ok,
  Cancelled,      // the progress sink asked to stop
  InvalidInput,   // empty or malformed input
  NotHumanoid,    // no humanoid could be found in the model
};

// Progress of a long core operation. Report answers false to cancel; the
// operation then stops as soon as it can and answers Status::Cancelled.
class Progress {
 public:
  virtual ~Progress() = default;
  virtual bool Report(float fraction) = 0;  // fraction of this operation, 0..1
};

// Hands as the module numbers them.
enum class Hand : int { Left = 0, Right = 1, Both = 2 };

}  // namespace autorig::core
