// Head-deformation data of a created character (facial feature contours
// with their matrices and nodes, feature point indices, face and eyelash
// positions, objects held for the authoring application) and the nine
// values of a UV mapping. Both are kept, copied and saved, never evaluated.
#pragma once

#include <cstdint>

#include "qv/foundation/Buffer.h"
#include "qv/foundation/Matrix4.h"
#include "qv/foundation/Vector3.h"
#include "qv/object/Catalogue.h"
#include "qv/object/CustomData.h"
#include "qv/object/Fields.h"
#include "qv/object/Protocol.h"

namespace QV {

class CDeformData : public CCustomData {
 public:
  QV_DECLARE_RTTI(rtti::CDeformData)

  struct FeatureInfo {
    CVector3<float> ContourCenter;
    float ContourLength = 1.0f;
    CMatrix4<float> AdjLocal;
    CMatrix4<float> MphLocal;
    CMatrix4<float> OrgLocal;
    // Plain references, forgotten when their objects go.
    CWatchedPointer<CBase> Key;
    CWatchedPointer<CBase> Node;
  };
  struct FeaturePointIndex {
    std::uint32_t Left = 0;
    std::uint32_t Right = 0;
    std::uint32_t Top = 0;
    std::uint32_t Bottom = 0;
  };
  static constexpr int kFeatureCount = 5;  // eyes, upper and lower teeth, tongue
  static constexpr int kPointCount = 3;    // eyes and mouth
  static constexpr int kHeldCount = 3;

  CDeformData() = default;
  // Everything but the held objects.
  CDeformData(const CDeformData& other);

  static Result CreateInstance(CPointer<CBase>& out);

  virtual void DescribeHeadMesh(IMemberVisitor& visitor, const WString& title, FeatureInfo* features,
                                FeaturePointIndex* points);
  virtual void DescribeFeature(IMemberVisitor& visitor, const WString& title, FeatureInfo& feature);
  virtual void DescribeFeaturePointIndex(IMemberVisitor& visitor, const WString& title, FeaturePointIndex& point);

  QV_PROTOCOL(Find, Collect, Mark, ClearMarks, Clone, CloneMap, CopyTo, LoadParts, Resolve, CollectSave, Save,
              Describe, EnumRefs, Memory, HasCustom)

  FeatureInfo Features[kFeatureCount];
  FeaturePointIndex PointIndices[kPointCount];
  CBuffer<CVector3<float>> FaceXyz;
  CBuffer<CVector3<float>> EyelashXyz;
  CPointer<CBase> HeldObjects[kHeldCount];  // owned

 private:
  template <class F>
  void EachHeld(F&& f) {
    for (CPointer<CBase>& p : HeldObjects) f(p);
  }
};

// Three bytes of a stored block that readers skip; written as zeros.
struct CPadding3 {
  std::uint8_t Bytes[3] = {0, 0, 0};
};

template <>
struct TFieldCodec<CPadding3> {
  static Result Read(CIoStream& s, CPadding3& v) { return ReadValue(s, v); }
  static Result Write(CIoStream& s, const CPadding3&) { return WriteValue(s, CPadding3{}); }
  static void Describe(IMemberVisitor&, const WString&, CPadding3*, bool) {}
  static std::uint64_t Memory(const CPadding3&) { return 3; }
};

class CUVMapData : public TFieldRecord<CUVMapData> {
 public:
  QV_DECLARE_RTTI(rtti::CUVMapData)
  static const TFieldTable<CUVMapData>& Fields();
  static Result CreateInstance(CPointer<CBase>& out);

  bool Cap = false;
  CPadding3 Padding;
  std::int32_t Angle = 0;
  std::int32_t Type = 0;
  std::int32_t RXyz = 0;
  std::int32_t Align = 0;
  float UOffset = 0.0f;
  float VOffset = 0.0f;
  float UTiling = 1.0f;
  float VTiling = 1.0f;
};

}  // namespace QV
