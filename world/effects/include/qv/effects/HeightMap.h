// The height map: a terrain of 513 x 513 height samples 50 units apart
// (512 x 512 cells) in the X-Y plane of a Z-up world, in 8 x 8 patches of
// 64 x 64 cells, placed at an offset. The heights, normals and index
// buffers arrive by loading or copying and are kept as they came; the map
// derives a bound for every patch and for the whole map, and answers the
// height and normal of the ground under a point.
#pragma once

#include <array>
#include <cfloat>
#include <cstdint>
#include <vector>

#include "qv/effects/HeldObjectWalks.h"
#include "qv/foundation/Buffer.h"
#include "qv/object/Protocol.h"
#include "qv/scene/Bound.h"
#include "qv/scene/GeometryData.h"
#include "qv/scene/Spatial.h"

namespace QV {

class CHeightMap : public THeldObjectWalks<CHeightMap, CSpatial>, public CRenderResHolder {
 public:
  QV_DECLARE_RTTI(rtti::CHeightMap)

  static constexpr std::uint32_t kSide = 513;       // samples per row and column
  static constexpr std::uint32_t kCells = 512;      // cells per row and column
  static constexpr float kSpacing = 50.0f;          // units between samples
  static constexpr std::uint32_t kPatchCells = 64;  // cells per patch side
  static constexpr std::uint32_t kPatches = 8;      // patches per side

  enum ERenderState : std::int32_t { RS_WireFrame = 0, RS_GouraudShading = 1, RS_Normal = 2, RS_Quantity = 3 };

  CHeightMap() = default;
  // Every member but the held objects and the bounds.
  CHeightMap(const CHeightMap& other);
  ~CHeightMap() override = default;

  static Result CreateInstance(CPointer<CBase>& out);

  // The triangle under (x, y), the height there and the unit normal; false
  // (outputs untouched) outside the overall bound or without a full grid.
  bool SampleHeight(float x, float y, std::uint32_t& triangle, float& height, CVector3<float>& normal) const;
  // The 64 patch bounds and the overall bound from the heights; 1 without
  // a full grid of heights (the bounds stay as they are).
  Result ComputePatchBounds();

  // ---- object protocol
  QV_PROTOCOL(Clone, CloneMap, CopyTo, Load, LoadLegacy, Resolve, Save, Describe, EnumRefs, Memory)
  Result UpdateWorldBound() override;
  bool IsActive() const override { return MapActive; }

  float HeightScale = 1.0f;
  CVector3<float> MapOffset{0.0f, 0.0f, 0.0f};  // x, y: sample (0, 0); z: added to every height
  float SmoothLevel = 0.0f;
  CBuffer<float> UnscaledHeights;
  CBuffer<float> Heights;  // sample (c, r) at r * 513 + c
  CBuffer<CVector3<float>> Normals;
  CBuffer<std::uint32_t> TriangleIndices;
  float HeightMin = FLT_MAX;
  float HeightMax = -FLT_MAX;
  std::vector<CPointer<CBase>> HeldObjects;
  CPointer<CBase> HeldObject;
  bool MapActive = true;
  bool ReceiveShadow = true;
  bool CastShadow = true;
  std::int32_t RenderState = RS_Normal;
  CBuffer<std::uint32_t> LodTriangles;  // not stored
  std::uint32_t LodTriQuantity = 0;     // not stored
  std::array<CBound, kPatches * kPatches> PatchBounds{};  // patch (i, j) at j * 8 + i
  CBound OverallBound;

  // The held objects that are set, list first.
  std::vector<CBase*> Held() const;

 private:
  Result ReadRecordTail(CIoStream& stream, CMemberLink& link, bool hideByte, bool smoothLevel);
};

}  // namespace QV
