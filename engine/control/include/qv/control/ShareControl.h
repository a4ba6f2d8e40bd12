// A transform control without keys that drives its object's local
// transform from the local transforms of other spatial objects: each
// reference shares, by its own weights, the twist about one axis, the rest
// of the rotation, the translation per axis, the scale and the scale
// orientation. Fixed scale, rotation and translation offsets follow.
#pragma once

#include <vector>

#include "qv/control/RTSControl.h"
#include "qv/object/Protocol.h"

namespace QV {

// The rotation that turns direction a into direction b: the angle goes to
// `angle`, the unit axis to `axis`, and the axis length before
// normalisation is the answer. Parallel or opposite directions take an
// axis perpendicular to a.
float AxisAngleBetween(const CVector3<float>& a, const CVector3<float>& b, CVector3<float>& axis, float& angle);

enum EShareAxis : std::int32_t { SHARE_AXIS_X = 0, SHARE_AXIS_Y = 1, SHARE_AXIS_Z = 2, SHARE_AXIS_NONE = 6 };

// Bits of the share control's "RotateMode".
inline constexpr std::int32_t kShareRotateOffset = 1;
inline constexpr std::int32_t kShareRotateAxisAlign = 2;
inline constexpr std::int32_t kShareRotateTwistFirst = 4;

struct CShareReference {
  bool RYActive = false;
  float RYWeight = 1.0f;
  bool RXZActive = false;
  float RXZWeight = 1.0f;
  bool TXActive = false;
  float TXWeight = 1.0f;
  bool TYActive = false;
  float TYWeight = 1.0f;
  bool TZActive = false;
  float TZWeight = 1.0f;
  bool SActive = false;
  float SWeight = 1.0f;
  bool UActive = false;
  float UWeight = 1.0f;
  std::int32_t AxisType = SHARE_AXIS_NONE;
  CSpatial* Reference = nullptr;  // not counted; null: the controlled object
};

// The twist part of a rotation M about the axis of `axisType`, measured by
// Euler angles or, with `axisAlign`, by aligning axes with the basis B.
CQuaternion<float> ExtractTwist(bool axisAlign, std::int32_t axisType, const CMatrix3<float>& M,
                                const CMatrix3<float>& B);

class CShareControl : public CRTSControl {
 public:
  QV_DECLARE_RTTI(rtti::CShareControl)

  CShareControl() = default;
  CShareControl(const CShareControl& other) = default;

  Result SetReferenceAt(std::size_t index, const CShareReference& reference);
  const std::vector<CShareReference>& GetReferences() const { return References; }
  // Resizes the list; new records take the defaults.
  void ResizeReferences(std::size_t count) { References.resize(count); }

  // Local becomes the shared transform (before the offsets).
  void ShareTransforms();

  // ---- control protocol
  QVTime GetLastKeyTime() const override { return 0; }
  Result EvaluateRts(QVTime time) override;
  Result ComputeInputRtsDepth(QVTime time, std::int32_t& depth, DepthProbe& probe) override;
  Result GatherInputs(UpdateSets& sets, bool onlyMarked) override;

  // ---- object protocol
  QV_PROTOCOL(Remap, Relink, Clone, CopyTo, Load, LoadLegacy, Resolve, Save, Describe, Memory)
  bool HasCustomData() const override { return !References.empty() || CRTSControl::HasCustomData(); }

  CVector3<float> SOffset = CVector3<float>(1, 1, 1);
  CVector3<float> ROffset = CVector3<float>(0, 0, 0);  // radians about x, y, z
  CVector3<float> TOffset = CVector3<float>(0, 0, 0);
  std::int32_t RotateMode = 0;

 private:
  Result LoadReferenceRecords(CIoStream& stream, CMemberLink& link, std::int32_t classVersion);
  Result LoadOffsets(CIoStream& stream);

  std::vector<CShareReference> References;
};

}  // namespace QV
