// The scene node of a reflecting surface: a geometry node whose shape comes
// from its geometry data and whose texture coordinates come from UVW maps
// it holds itself. Each frame its data pass copies the data's positions
// into the world vertex buffer and its world-vertex update moves them into
// world space by the node's world matrix.
#pragma once

#include <vector>

#include "qv/scene/Geometry.h"
#include "qv/scene/UvwMap.h"

namespace QV {

class CMirrorSurface : public CGeometry {
 public:
  QV_DECLARE_RTTI(rtti::CMirrorSurface)

  CMirrorSurface() = default;
  // The geometry part, sharing every map.
  CMirrorSurface(const CMirrorSurface& other) : CGeometry(other), Maps(other.Maps) {}
  ~CMirrorSurface() override;

  static Result CreateInstance(CPointer<CBase>& out);

  std::uint32_t GetUvwMapQuantity() const { return static_cast<std::uint32_t>(Maps.size()); }
  CUvwMap* GetUvwMap(std::size_t index) const { return index < Maps.size() ? Maps[index].Get() : nullptr; }
  // Replaces the list (entries may be empty).
  void SetUvwMaps(std::vector<CPointer<CUvwMap>> maps) { Maps = std::move(maps); }

  QV_PROTOCOL(Walks)
  Result Clone(CPointer<CBase>& out) const override;
  QV_PROTOCOL(CloneMap, CopyTo, Load, LoadLegacy, Resolve, CollectSave, Save, Describe, EnumRefs, Memory, HasCustom)
  Result GatherDataUpdate(DataUpdateSet& set, QVTime time, bool force, bool clearDepthDirty,
                          bool onlyMarked) override;
  Result EvaluateData(QVTime time) override;
  void UpdateWorldXYZ(bool updatersOnly) override;

 private:
  Result LoadMaps(CIoStream& stream, CMemberLink& link);

  std::vector<CPointer<CUvwMap>> Maps;
};

}  // namespace QV
