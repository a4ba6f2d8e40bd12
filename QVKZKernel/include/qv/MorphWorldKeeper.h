// Carries the morph shapes of a mesh through world space: Capture records,
// for every shape of the selected morpher controls, where each vertex of the
// mesh lies in world space with that one shape at full weight; after the
// morphers were moved or the skeleton changed, Apply turns those positions
// back into the mesh's own space and stores their differences from its rest
// positions as the morphs' offsets. A plain object, made on the stack; it
// holds no reference on the mesh or the morphers, which must outlive it.
#pragma once

#include <cstdint>
#include <vector>

#include "qv/foundation/Buffer.h"
#include "qv/foundation/Result.h"
#include "qv/foundation/Vector3.h"

namespace QV {

class CGeometry;
class CMorpherControl;
class CSpatial;
class CTelra;

class CMorphWorldKeeper {
 public:
  // Selection and behaviour bits.
  static constexpr std::uint32_t kFacialMorphers = 0x01;  // the morphers named "FacialMorpher5.4"
  static constexpr std::uint32_t kCustomMorphers = 0x02;  // the morphers named "CustomMorpher"; both: every morpher
  static constexpr std::uint32_t kWriteBases = 0x04;      // Apply writes the base morphs
  static constexpr std::uint32_t kWriteTargets = 0x08;    // Apply writes the targets (without 0x04) and locks them
  static constexpr std::uint32_t kClearBasesAfterCopy = 0x10;
  static constexpr std::uint32_t kClearTargetsMadeFromBases = 0x20;

  explicit CMorphWorldKeeper(std::uint32_t flags = 0) : Flags(flags) {}
  CMorphWorldKeeper(const CMorphWorldKeeper& other) = default;
  CMorphWorldKeeper& operator=(const CMorphWorldKeeper& other) = default;
  virtual ~CMorphWorldKeeper() = default;

  // Appends the selected morpher controls of the mesh's control chain (each
  // once).
  Result CollectMorphers(CTelra& mesh);
  // 0 when shapes were recorded, 1 when the mesh has no selected morpher.
  Result Capture(CSpatial& mesh);
  // Writes the recorded shapes into the recorded morphers through the node
  // (its skinning and rest positions), or through the captured mesh when
  // the node is null; 1 when there is neither. On success the keeper is
  // empty again; on a failure it keeps its data.
  virtual Result Apply(CSpatial* node);

  CGeometry* Mesh = nullptr;
  std::vector<CMorpherControl*> Morphers;
  // Per morpher, per shape: the mesh's world positions with that shape
  // applied (empty: no data).
  std::vector<std::vector<CBuffer<CVector3<float>>>> WorldShapes;
  std::uint32_t Flags = 0;
};

// The mesh-space positions of world positions of the mesh: inverse skinning
// through its bone skin control, else the inverse of its world matrix.
// 0x80000005 when the counts differ from the mesh's vertices.
Result SetMeshVerticesFromWorld(CGeometry& mesh, const CBuffer<CVector3<float>>& world,
                                CBuffer<CVector3<float>>& out);

}  // namespace QV
