// The base of every control that drives the transform of a spatial object:
// the evaluated local transform and world records, the sticky-contact
// state, and the steps between local and parent space under the object's
// inheritance flags.
#pragma once

#include "qv/control/Control.h"
#include "qv/scene/SceneMath.h"
#include "qv/scene/Spatial.h"
#include "qv/object/Protocol.h"

namespace QV {

enum ESlaveMode : std::int32_t { SM_DEFAULT_BASIS = 0, SM_IDENTITY_LOCAL = 1, SM_CURRENT_WORLD = 2 };

// Inheritance flag groups of a spatial object's "Inherited" word.
inline constexpr std::uint32_t kNoInheritTranslate = 0x007;
inline constexpr std::uint32_t kNoInheritRotate = 0x038;
inline constexpr std::uint32_t kNoInheritScale = 0x1C0;

inline constexpr QVTime kStickyStartDefault = kUnboundedTime;
inline constexpr QVTime kStickyEndDefault = -1073741826;

class CRTSControl : public CControl {
 public:
  QV_DECLARE_RTTI(rtti::CRTSControl)

  CRTSControl() = default;
  CRTSControl(const CRTSControl& other) = default;

  // ---- transform-control protocol (slot order)
  virtual bool IsLinkControl() const { return false; }
  // Seeds the transform state from the controlled object by SlaveMode.
  virtual void CaptureObjectTransform();

  // ---- overrides
  QVTime GetLastKeyTime() const override { return 0; }
  Result ApplyRts() override;
  Result ApplyData() override { return QV_NOTHING; }
  Result EvaluateData(QVTime) override { return QV_NOTHING; }
  QV_PROTOCOL(Clone, CopyTo, LoadParts, Save, Describe, Memory)

  // World records from Local, composed with the controlled object's parent.
  void UpdateWorldFromLocal();
  void CopyTransformStateFrom(const CRTSControl& other);
  // The controlled object as a spatial object, or null.
  CSpatial* GetSpatial() const { return ObjectCast<CSpatial>(Object); }

  std::int32_t SlaveMode = SM_DEFAULT_BASIS;
  CTransform<float> Local = CTransform<float>::Identity();
  CMatrix3<float> WorldScale;
  CMatrix3<float> WorldRotate;
  CMatrix4<float> WorldMatrix;
  bool StickyEnable = false;
  QVTime StickyStart = kStickyStartDefault;
  QVTime StickyEnd = kStickyEndDefault;

 protected:
};

// The three records of a transform: scale in its stretch frame, rotation
// and the full matrix.
void TransformToWorldRecords(const CTransform<float>& t, CMatrix3<float>& scale, CMatrix3<float>& rotate,
                             CMatrix4<float>& matrix);

// Local-to-world step with the parent's records (row vectors: the child's
// matrix on the left).
void ComposeWithParentWorldRecords(CMatrix3<float>& S, CMatrix3<float>& R, CMatrix4<float>& M,
                                   const CMatrix3<float>& PS, const CMatrix3<float>& PR, const CMatrix4<float>& PM,
                                   std::uint32_t flags);
void ComposeWithParentWorld(CMatrix3<float>& S, CMatrix3<float>& R, CMatrix4<float>& M, const CSpatial* parent,
                            std::uint32_t flags);
void MultiplyByParentWorldMatrix(CMatrix4<float>& M, const CSpatial* parent, std::uint32_t flags);
// World-to-local step; without a parent nothing changes.
void RemoveParentWorldRecords(CMatrix4<float>& M, const CMatrix3<float>& PS, const CMatrix3<float>& PR,
                              const CMatrix4<float>& PM, std::uint32_t flags);
void RemoveParentWorld(CMatrix4<float>& M, const CSpatial* parent, std::uint32_t flags);
void PointToParentLocalByMatrix(CVector3<float>& p, const CMatrix4<float>& PM, std::uint32_t flags);
void PointToParentLocal(CVector3<float>& p, const CSpatial* parent, std::uint32_t flags);
// A world matrix as the object's local transform (its own Sign, Scale and
// Stretch kept).
void WorldMatrixToLocalTransform(const CMatrix4<float>& M, const CSpatial& object, CTransform<float>& out);
// Reports a transform's five parts as a group.
void DescribeTransformMembers(IMemberVisitor& visitor, const WString& name, CTransform<float>& t, bool readOnly);
// The inverse, or the identity for a singular matrix.
CMatrix4<float> InverseOrIdentity(const CMatrix4<float>& m);

}  // namespace QV
