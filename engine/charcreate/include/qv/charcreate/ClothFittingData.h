// The record of a cloth mesh fitted onto a body: the cloth's positions and
// normals as fitted, one skin record per cloth vertex binding it to a body
// triangle (corners, barycentric weights, offset), conform weights, the
// fitting's collision and smoothing settings, rigid vertex groups and the
// vertex relations.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <vector>

#include "qv/foundation/Buffer.h"
#include "qv/foundation/Transform.h"
#include "qv/foundation/Vector3.h"
#include "qv/object/Catalogue.h"
#include "qv/object/CustomData.h"
#include "qv/object/Protocol.h"

namespace QV {

class CRigidGroupData {
 public:
  virtual ~CRigidGroupData() = default;
  Result Load(CIoStream& stream);
  Result Save(CIoStream& stream) const;
  void DescribeMembers(IMemberVisitor& visitor);
  std::uint32_t GetDiskSize() const;
  bool operator==(const CRigidGroupData&) const = default;

  std::vector<std::int32_t> XyzIndex;
  std::vector<CVector3<float>> OffsetToBasePivot;
  std::set<std::int32_t> ReferenceBodyMeshXyzIndex;
  CVector3<float> BodyMeshPivotToClothGroupPivotOffset{0.0f, 0.0f, 0.0f};
  CVector3<float> BaseBoundingSize{0.0f, 0.0f, 0.0f};
};

class CClothFittingData : public CCustomData {
 public:
  QV_DECLARE_RTTI(rtti::CClothFittingData)

  struct CVertexSkinData {
    std::int32_t TriangleIndex = -1;
    std::int32_t Vertex[3] = {0, 0, 0};
    CVector3<float> BarycentricWeight{0.0f, 0.0f, 0.0f};
    CVector3<float> SkinOffsetDirection{0.0f, 0.0f, 0.0f};
    float SkinOffsetLength = 0.0f;
    CVector3<float> LocalSkinOffsetDirection{0.0f, 0.0f, 0.0f};

    // (w.x P[v0] + w.y P[v1]) + w.z P[v2]; the indices must lie inside P.
    CVector3<float> GetBarycentricPosition(const CVector3<float>* points) const {
      const CVector3<float>& a = points[Vertex[0]];
      const CVector3<float>& b = points[Vertex[1]];
      const CVector3<float>& c = points[Vertex[2]];
      const CVector3<float>& w = BarycentricWeight;
      return CVector3<float>((w.x * a.x + w.y * b.x) + w.z * c.x, (w.x * a.y + w.y * b.y) + w.z * c.y,
                             (w.x * a.z + w.y * b.z) + w.z * c.z);
    }
    // Whether the three corners lie in a buffer of `count` points.
    bool CornersWithin(std::uint64_t count) const {
      for (std::int32_t v : Vertex)
        if (v < 0 || std::uint64_t(v) >= count) return false;
      return true;
    }
  };

  CClothFittingData() = default;
  CClothFittingData(const CClothFittingData& other);

  static Result CreateInstance(CPointer<CBase>& out);

  // The local positions and the world buffer, copied from the sources.
  Result SetOriginalBuffers(const CBuffer<CVector3<float>>& local, const CBuffer<CVector3<float>>& world);

  QV_PROTOCOL(Clone, CopyTo, LoadParts, Save, Describe, Memory)

  CBuffer<CVector3<float>> OriginalLocalXyzBuffer;
  CBuffer<CVector3<float>> OriginalLocalNormalBuffer;
  CBuffer<CVector3<float>> OriginalWorldNormalBuffer;
  std::vector<CVertexSkinData> OriginalVertexSkinData;
  std::vector<CVertexSkinData> VertexSkinData;
  std::vector<float> VertexConformWeight;
  float ExtraSkinOffset = 0.0f;
  std::int32_t CollisionIteration = 1;
  std::int32_t SmoothIteration = 0;
  float PushStrength = 0.1f;
  float PullStrength = 0.5f;
  float SmoothWeight = 1.0f;
  bool CollisionAllLayers = true;
  std::int32_t CollisionDensity = 2;
  float CollisionMargin = 0.1f;
  std::int32_t TaubinSmoothIteration = 0;
  float TaubinShrink = 0.5f;
  float TaubinInflate = 0.53f;
  CTransform<float> ReferenceObjectLocal = CTransform<float>::Identity();
  float RayCastingLimitLength = 5.0f;
  bool IsApplyOnClothFitting = true;
  std::uint32_t RevisionCode = 258;
  std::vector<CRigidGroupData> RigidGroupData;
  bool IsRigidInOneGroup = true;
  std::map<std::int32_t, std::set<std::int32_t>> VertexReferenceRelation;
  WString AuxiliaryText;
  std::set<std::int32_t> CustomConformRegion;

 private:
};

}  // namespace QV
