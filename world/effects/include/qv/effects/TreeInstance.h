// A tree placed in the scene: a spatial object that refers to a tree model,
// keeps lighting scalars and three materials for the drawing side, follows
// its world matrix with a position, scale and rotation, keeps the tree's
// bounding-box corners in world space, and can be picked by a ray against
// the tree's branch and frond triangles.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "qv/effects/HeldObjectWalks.h"
#include "qv/effects/Tree.h"
#include "qv/foundation/Matrix3.h"
#include "qv/object/CustomData.h"
#include "qv/object/Protocol.h"
#include "qv/scene/GeometryData.h"
#include "qv/scene/Spatial.h"

namespace QV {

// Whether the ray from o along d meets the front side of the triangle
// (a, b, c), the front being the side that (b - a) x (c - a) points to; the
// plane must not lie behind the origin, and points on an edge count. The
// meeting point is written to p once the plane is met in front.
bool RayHitsFrontTriangle(const CVector3<float>& a, const CVector3<float>& b, const CVector3<float>& c,
                          const CVector3<float>& o, const CVector3<float>& d, CVector3<float>& p);

class CTreeInstance : public THeldObjectWalks<CTreeInstance, CSpatial>, public CRenderResHolder {
 public:
  QV_DECLARE_RTTI(rtti::CTreeInstance)

  struct SMaterial {
    CVector3<float> Ambient{0.0f, 0.0f, 0.0f};
    CVector3<float> Diffuse{0.0f, 0.0f, 0.0f};
    CVector3<float> Specular{0.0f, 0.0f, 0.0f};
    CVector3<float> Emission{0.0f, 0.0f, 0.0f};
    float Shininess = 0.0f;
  };
  // Global, branch, frond, leaf, ambient, billboard dark side, billboard
  // bright side and billboard ambient light scalars.
  static constexpr std::size_t kLightParamCount = 8;

  CTreeInstance() = default;
  CTreeInstance(const CTreeInstance& other);
  ~CTreeInstance() override = default;

  static Result CreateInstance(CPointer<CBase>& out);

  // The nearest front-facing triangle the ray meets, branches (the last
  // LOD level's strips) before fronds, each in world space. Triangles count
  // from 0 over the strips of a level, for branches and for fronds apart.
  // Without a hit: index 0, distance 3.4028235e38 and the point (0, 0, 0).
  virtual bool PickByRay(const CVector3<float>& origin, const CVector3<float>& direction, std::uint32_t& index,
                         float& distance, CVector3<float>& point) const;

  // ---- object protocol
  QV_PROTOCOL(CopyClone, CloneMap, CopyTo, LoadParts, Resolve, Save, Describe, EnumRefs, Memory)
  // Rotation, position and scale from the world matrix.
  Result EvaluateRts(QVTime time) override;
  // The tree's box corners in world space and the world bound about them.
  Result UpdateWorldBound() override;

  // Tree first, then the held object (those that are set).
  std::vector<CBase*> Held() const;

  CPointer<CTree> Tree;
  CPointer<CBase> HeldObject;
  float WindMatrixOffset = 0.0f;
  CVector3<float> Position{0.0f, 0.0f, 0.0f};
  CVector3<float> Scale{1.0f, 1.0f, 1.0f};
  CMatrix3<float> Rotation = CMatrix3<float>::Identity();
  std::vector<CVector3<float>> Box;
  std::array<float, kLightParamCount> LightShaderParams{};
  std::array<SMaterial, 3> Material{};
};

}  // namespace QV
