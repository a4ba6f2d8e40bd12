// Bakes the smooth surface of mesh nodes into their data: the node's
// triangle or polygon mesh is refined with Catmull-Clark subdivision to its
// realtime level, and what hangs on the vertices and faces follows
// (positions, morph offsets, skin weights, material and smoothing ids,
// normals, colours and every UVW map). The result replaces the node's mesh
// data by polygon mesh data of quads, two triangles per quad, and the node's
// subdivision switch is cleared.
#pragma once

#include <cstdint>
#include <memory>

#include "qv/foundation/Result.h"
#include "qv/object/Handle.h"

namespace QV {

class CBase;
class CTriMesh;
class CTriMeshData;
class CPolyMeshData;
class CDataControl;

// The five subdivision settings of a mesh node, as the node holds them.
struct SubdivisionSettings {
  bool Enable = true;
  std::uint8_t RealtimeLevel = 1;
  std::uint8_t FinalRenderLevel = 1;
  std::uint8_t VtxBoundaryInterplation = 1;
  std::uint8_t UvLinearInterplation = 5;
};

SubdivisionSettings SubdivisionSettingsOf(const CTriMesh& mesh);

// The refinement level field holds four bits.
inline constexpr std::int32_t kMaxSubdivisionLevel = 15;
// Refined faces (of the last level) that one subdivision may produce; the
// count grows as 4^level, so a level that would pass it is refused before
// anything is allocated.
inline constexpr std::uint64_t kMaxSubdividedFaces = std::uint64_t(1) << 26;

// Every mesh node reached from `node` (each once, first occurrence first)
// whose subdivision switch is on is subdivided, in that order. A null node
// answers 0; the first failure is answered at once (nodes before it stay
// subdivided).
Result SubdivideMeshesInTree(CBase* node, bool relativeMorphs);

// 1 for level 0 (nothing changes); 0x80000003 for a level above 15, without
// source data or with a refiner that cannot be built; 0x80000005 for source
// data whose indices leave their pools; 0x80000002 when the refined mesh
// would pass kMaxSubdividedFaces or cannot be allocated. On any of these
// the node is unchanged. Failures of the vertex build and the material sort
// that follow are answered with the node already holding the result.
Result SubdivideMesh(CTriMesh* mesh, const SubdivisionSettings& settings, bool relativeMorphs);

// The working context of one subdivision: the two stages SubdivideMesh runs.
class CMeshSubdivider {
 public:
  CMeshSubdivider(std::int32_t level, CTriMesh* mesh);
  ~CMeshSubdivider();
  CMeshSubdivider(const CMeshSubdivider&) = delete;
  CMeshSubdivider& operator=(const CMeshSubdivider&) = delete;

  // Takes the node's data 0 and skin control and builds the refiner of the
  // base level, refined uniformly to the level. Without a refiner the
  // write-back answers 0x80000003.
  Result BuildRefiner(std::uint8_t boundarySetting, std::uint8_t uvSetting);
  // Interpolates everything onto the refined mesh and, when all of it is
  // made, hands it to the node, its morphs and its skin.
  Result RefineAndWriteBack(bool relativeMorphs);

  struct Impl;

 private:
  std::unique_ptr<Impl> State;
};

}  // namespace QV
