// The environment of a scene: water and sky settings, and the terrain that
// ties a terrain node to the scene's height map. Each is a world object
// (no transform of its own) that holds one or two further objects by
// counted reference and carries them through cloning, copying, the walks
// and saving. Nothing here draws: the values are stored for a renderer.
#pragma once

#include <cstdint>
#include <vector>

#include "qv/effects/HeldObjectWalks.h"
#include "qv/object/CustomData.h"
#include "qv/object/Protocol.h"
#include "qv/scene/Spatial.h"
#include "qv/scene/Telra.h"

namespace QV {

class CHeightMap;

// The protocol the three classes share over their held objects; Derived
// lists them (non-null, in order) in Held() and clones them in CloneHeld.
template <class Derived>
class TEnvironmentObject : public THeldObjectWalks<Derived, CTelra> {
 public:
  QV_PROTOCOL(Relink, CloneMap, EnumRefs)
};

class CWater : public TEnvironmentObject<CWater> {
 public:
  QV_DECLARE_RTTI(rtti::CWater)

  CWater() = default;
  // The values; no held object.
  CWater(const CWater& other);

  static Result CreateInstance(CPointer<CBase>& out);

  QV_PROTOCOL(CopyClone, CopyTo, Load, LoadLegacy, Resolve, Save, Describe, Memory)

  std::vector<CBase*> Held() const;
  Result CloneHeld(CWater& clone, CloneMap& map, void* context) const;

  CPointer<CBase> HeldObject;
  CVector3<float> WaterColor{0.0f, 0.0f, 0.0f};  // r, g, b
  bool FogEnable = false;
  CVector3<float> FogColor{0.0f, 0.0f, 1.0f};
  CVector3<float> FogDistance{0.0f, 0.0f, 0.0f};
  float RefractRate = 0.5f;
  float ReflectUnder = 1.0f;
  float RefractUnder = 1.0f;
  float ReflectAbove = 1.0f;
  float RefractAbove = 1.0f;
  float ReflectShift = 0.0f;
  float RefractShift = 0.0f;
  float ReflectBlurness = 0.0f;
  float RefractBlurness = 0.0f;
  bool BlurReflect = false;
  bool BlurRefract = false;
  std::int32_t Softness = 0;

 private:
  void CopyValues(const CWater& from);
  Result ReadValues(CIoStream& stream, bool refractBlurness, bool softness);
};

class CSky : public TEnvironmentObject<CSky> {
 public:
  QV_DECLARE_RTTI(rtti::CSky)

  CSky() = default;
  CSky(const CSky& other)
      : TEnvironmentObject(other),
        FogIncluded(other.FogIncluded),
        Softness(other.Softness),
        SynIblTransform(other.SynIblTransform) {}

  static Result CreateInstance(CPointer<CBase>& out);

  QV_PROTOCOL(CopyClone, CopyTo, Load, LoadLegacy, Resolve, Save, Describe, Memory)

  std::vector<CBase*> Held() const;
  Result CloneHeld(CSky& clone, CloneMap& map, void* context) const;

  CPointer<CBase> HeldObject;
  bool FogIncluded = false;
  float Softness = 0.0f;
  bool SynIblTransform = false;
};

class CTerrain : public TEnvironmentObject<CTerrain> {
 public:
  QV_DECLARE_RTTI(rtti::CTerrain)

  CTerrain() = default;
  CTerrain(const CTerrain& other) : TEnvironmentObject(other) {}

  static Result CreateInstance(CPointer<CBase>& out);

  // The highest z of the terrain node's bounding sphere (where a downward
  // search for the ground starts); 0 without a node.
  float GetTopHeight() const;
  // The first height map (of exactly that class) that the root's find
  // reaches; null without a root or a map.
  CHeightMap* FindHeightMap() const;

  QV_PROTOCOL(CopyClone, CopyTo, Load, LoadLegacy, Resolve, Save, Memory)

  std::vector<CBase*> Held() const;
  Result CloneHeld(CTerrain& clone, CloneMap& map, void* context) const;

  CPointer<CBase> HeightMapRoot;  // a node that holds the height map
  CPointer<CSpatial> TerrainNode;
};

}  // namespace QV
