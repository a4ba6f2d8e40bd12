// A field of grass: level-of-detail and wind settings, a grid of regions,
// each with its box and its blades, and the bound of all the grass, from
// which the spatial world bound is made. It holds two further objects for
// persistence and cloning. Everything is stored by the object itself.
#pragma once

#include <cstdint>
#include <type_traits>
#include <vector>

#include "qv/effects/HeldObjectWalks.h"
#include "qv/object/CustomData.h"
#include "qv/object/Protocol.h"
#include "qv/scene/Bound.h"
#include "qv/scene/GeometryData.h"
#include "qv/scene/Spatial.h"

namespace QV {

// One blade, stored as these 60 bytes.
struct GrassBlade {
  CVector3<float> Pos{0.0f, 0.0f, 0.0f};
  CVector3<float> Normal{0.0f, 0.0f, 0.0f};
  float Width = 1.0f;
  float Height = 1.0f;
  float Throw = 0.0f;
  CVector3<float> BottomColor{1.0f, 1.0f, 1.0f};
  CVector3<float> TopColor{1.0f, 1.0f, 1.0f};
};
static_assert(sizeof(GrassBlade) == 60 && std::is_trivially_copyable_v<GrassBlade>);

struct GrassRegion {
  CVector3<float> Center{0.5f, 0.5f, 0.5f};
  CVector3<float> Min{0.0f, 0.0f, 0.0f};
  CVector3<float> Max{1.0f, 1.0f, 1.0f};
  float CullingRadius = 1.0f;
  std::vector<GrassBlade> Blade;
};

class CGrass : public THeldObjectWalks<CGrass, CSpatial>, public CRenderResHolder {
 public:
  QV_DECLARE_RTTI(rtti::CGrass)

  CGrass() { GrassBound.Max = CVector3<float>(1.0f, 1.0f, 1.0f); }
  // Every member, the held objects shared; of the bound only its corners.
  CGrass(const CGrass& other);
  ~CGrass() override = default;

  static Result CreateInstance(CPointer<CBase>& out);

  // ---- object protocol
  QV_PROTOCOL(CopyClone, CloneMap, CopyTo, Load, LoadLegacy, Resolve, Save, Describe, EnumRefs, Memory)
  // The world bound from the corners of the grass bound; 1.
  Result UpdateWorldBound() override;

  float LodFarDistance = 0.0f;
  float LodTransitionLength = 0.0f;
  CVector3<float> WindDir{0.0f, 0.0f, 0.0f};
  float WindPeriod = 0.0f;
  float WindAmplitude = 1.0f;
  float WindFrequency = 1.0f;
  std::uint32_t NumRegionCols = 0;
  std::uint32_t NumRegionRows = 0;
  std::vector<GrassRegion> Region;
  CBound GrassBound;  // only its corners are used
  CPointer<CBase> HeldObjectA;
  CPointer<CBase> HeldObjectB;
  bool Valid = false;  // not stored

  // The held objects that are set, A first.
  std::vector<CBase*> Held() const;

 private:
  Result ReadOwnPart(CIoStream& stream, CMemberLink& link, bool wideIds);
};

}  // namespace QV
