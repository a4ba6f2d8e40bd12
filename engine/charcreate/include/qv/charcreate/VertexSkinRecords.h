// Two list records that the character-creation application attaches to
// nodes and the engine keeps as they are: per-vertex skin values with their
// paired values and a flag, and the picked points of a path.
#pragma once

#include <cstdint>
#include <vector>

#include "qv/object/Catalogue.h"
#include "qv/object/CustomData.h"
#include "qv/object/Protocol.h"

namespace QV {

class CVertexSkinCustomData : public CCustomData {
 public:
  QV_DECLARE_RTTI(rtti::CVertexSkinCustomData)

  CVertexSkinCustomData() = default;
  CVertexSkinCustomData(const CVertexSkinCustomData& other)
      : CCustomData(other), Values(other.Values), PairedValues(other.PairedValues), Flag(other.Flag) {}

  static Result CreateInstance(CPointer<CBase>& out);

  QV_PROTOCOL(CopyClone, CloneMap, CopyTo, LoadParts, Save, Memory)

  std::vector<std::uint32_t> Values;
  // As long as Values after a load of the oldest layout (zeros then).
  std::vector<std::uint32_t> PairedValues;
  bool Flag = false;
};

class CPickedPathPointData : public CCustomData {
 public:
  QV_DECLARE_RTTI(rtti::CPickedPathPointData)

  CPickedPathPointData() = default;
  CPickedPathPointData(const CPickedPathPointData& other) : CCustomData(other), PathPoints(other.PathPoints) {}

  static Result CreateInstance(CPointer<CBase>& out);

  QV_PROTOCOL(CopyClone, CopyTo, LoadParts, Save, Describe, Memory)

  // Kept bit for bit.
  std::vector<std::uint64_t> PathPoints;
};

}  // namespace QV
