// A seam between two meshes that should look like one surface where they
// meet: the two mesh nodes, the pairs of seam vertices and the groups of
// seam normals. Its data evaluation (run by the connect control on the
// second mesh) welds the seam in both meshes' world buffers: the seam
// vertices move to common positions and the seam normals to a common
// direction. Every stored index is checked against the buffers it names; an
// entry that leaves them is passed over.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "qv/scene/Telra.h"
#include "qv/scene/TriMesh.h"

namespace QV {

// The engine's counted shared pointer: the object and a separate count.
template <class T>
using CSharePointer = std::shared_ptr<T>;

class CConnectData : public CTelra {
 public:
  QV_DECLARE_RTTI(rtti::CConnectData)

  using NormalList = CSharePointer<std::vector<std::uint32_t>>;

  CConnectData() = default;
  // The world-object part, the same meshes, seam arrays and mode, and copies
  // of every normal list of its own.
  CConnectData(const CConnectData& other);

  static Result CreateInstance(CPointer<CBase>& out);

  QV_PROTOCOL(Remap, Relink, Clone, CopyTo, LoadParts, Resolve, Save, Describe, Memory, HasCustom)
  // The weld: 1 (nothing changed) when either mesh is missing, inactive or
  // hidden.
  Result EvaluateData(QVTime time) override;

  CWatchedPointer<CTriMesh> Mesh0;  // not counted; null once the mesh dies
  std::vector<std::uint32_t> XYZIDs0;
  CWatchedPointer<CTriMesh> Mesh1;
  std::vector<std::uint32_t> XYZIDs1;
  std::vector<NormalList> NormalIDs0;
  std::vector<NormalList> NormalIDs1;
  bool ConnectDirectly = false;
};

}  // namespace QV
