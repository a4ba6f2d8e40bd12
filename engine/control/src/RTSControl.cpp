#include "qv/control/RTSControl.h"
#include "qv/object/Protocol.h"

#include <cmath>
#include <new>

#include "qv/object/CustomData.h"
#include "qv/object/MemberReports.h"
#include "qv/persistence/StreamIo.h"

namespace QV {

// ---------------------------------------------------------------- parent-space steps

namespace {

void SetUpper3x3(CMatrix4<float>& m, const CMatrix3<float>& r) {
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) m(i, j) = r(i, j);
}

void ZeroTranslation(CMatrix4<float>& m) { m.SetTranslation(CVector3<float>(0.0f, 0.0f, 0.0f)); }

// Replaces P's 3x3 by what the flags let the child's axes inherit; S and R
// (when given) take the parent's records accordingly.
void FilterParentAxes(CMatrix4<float>& P, const CMatrix3<float>& PS, const CMatrix3<float>& PR, std::uint32_t flags,
                      CMatrix3<float>* S, CMatrix3<float>* R) {
  const bool noRotate = (flags & kNoInheritRotate) != 0;
  const bool noScale = (flags & kNoInheritScale) != 0;
  if (noRotate && noScale) {
    SetUpper3x3(P, CMatrix3<float>::Identity());
  } else if (noScale) {
    SetUpper3x3(P, PR);
    if (R) *R = *R * PR;
  } else if (noRotate) {
    SetUpper3x3(P, PS);
    if (S) *S = *S * PS;
  }
}

}  // namespace

CMatrix4<float> InverseOrIdentity(const CMatrix4<float>& m) {
  CMatrix4<float> out;
  if (!m.Inverse(out)) return CMatrix4<float>::Identity();
  return out;
}

void TransformToWorldRecords(const CTransform<float>& t, CMatrix3<float>& scale, CMatrix3<float>& rotate,
                             CMatrix4<float>& matrix) {
  CMatrix3<float> s;
  CQuaternion<float>::ToMatrix3(t.Stretch, s);
  CMatrix3<float> d = CMatrix3<float>::Zero();
  d(0, 0) = t.Sign * t.Scale.x;
  d(1, 1) = t.Sign * t.Scale.y;
  d(2, 2) = t.Sign * t.Scale.z;
  scale = s.Transposed();
  scale *= d;
  scale *= s;
  CQuaternion<float>::ToMatrix3(t.Rotate, rotate);
  matrix = t.GetMatrix();
}

void ComposeWithParentWorldRecords(CMatrix3<float>& S, CMatrix3<float>& R, CMatrix4<float>& M,
                                   const CMatrix3<float>& PS, const CMatrix3<float>& PR, const CMatrix4<float>& PM,
                                   std::uint32_t flags) {
  if (PM == CMatrix4<float>::Identity()) return;
  if (flags == 0) {
    S = S * PS;
    R = R * PR;
    M = M * PM;
    return;
  }
  CMatrix4<float> P = PM;
  if (flags & kNoInheritTranslate) ZeroTranslation(P);
  const CVector3<float> T = P.TransformCoord(M.GetTranslation());
  const bool keepFull = (flags & (kNoInheritRotate | kNoInheritScale)) == 0;
  if (!keepFull) FilterParentAxes(P, PS, PR, flags, &S, &R);
  M = M * P;
  M.SetTranslation(T);
}

void ComposeWithParentWorld(CMatrix3<float>& S, CMatrix3<float>& R, CMatrix4<float>& M, const CSpatial* parent,
                            std::uint32_t flags) {
  if (parent == nullptr) return;
  ComposeWithParentWorldRecords(S, R, M, parent->WorldScale, parent->WorldRotate, parent->WorldMatrix, flags);
}

void MultiplyByParentWorldMatrix(CMatrix4<float>& M, const CSpatial* parent, std::uint32_t flags) {
  if (parent == nullptr || parent->WorldMatrix == CMatrix4<float>::Identity()) return;
  if (flags == 0) {
    M = M * parent->WorldMatrix;
    return;
  }
  CMatrix4<float> P = parent->WorldMatrix;
  if (flags & kNoInheritTranslate) ZeroTranslation(P);
  const CVector3<float> T = P.TransformCoord(M.GetTranslation());
  if (flags & (kNoInheritRotate | kNoInheritScale))
    FilterParentAxes(P, parent->WorldScale, parent->WorldRotate, flags, nullptr, nullptr);
  M = M * P;
  M.SetTranslation(T);
}

void RemoveParentWorldRecords(CMatrix4<float>& M, const CMatrix3<float>& PS, const CMatrix3<float>& PR,
                              const CMatrix4<float>& PM, std::uint32_t flags) {
  if (PM == CMatrix4<float>::Identity()) return;
  if (flags == 0) {
    M = M * InverseOrIdentity(PM);
    return;
  }
  CMatrix4<float> P = PM;
  if (flags & kNoInheritTranslate) ZeroTranslation(P);
  const CVector3<float> T = InverseOrIdentity(P).TransformCoord(M.GetTranslation());
  if (flags & (kNoInheritRotate | kNoInheritScale)) FilterParentAxes(P, PS, PR, flags, nullptr, nullptr);
  M = M * InverseOrIdentity(P);
  M.SetTranslation(T);
}

void RemoveParentWorld(CMatrix4<float>& M, const CSpatial* parent, std::uint32_t flags) {
  if (parent == nullptr) return;
  RemoveParentWorldRecords(M, parent->WorldScale, parent->WorldRotate, parent->WorldMatrix, flags);
}

void PointToParentLocalByMatrix(CVector3<float>& p, const CMatrix4<float>& PM, std::uint32_t flags) {
  if (PM == CMatrix4<float>::Identity()) return;
  CMatrix4<float> P = PM;
  if (flags & kNoInheritTranslate) ZeroTranslation(P);
  p = InverseOrIdentity(P).TransformCoord(p);
}

void PointToParentLocal(CVector3<float>& p, const CSpatial* parent, std::uint32_t flags) {
  if (parent == nullptr) return;
  PointToParentLocalByMatrix(p, parent->WorldMatrix, flags);
}

void WorldMatrixToLocalTransform(const CMatrix4<float>& M, const CSpatial& object, CTransform<float>& out) {
  CMatrix4<float> m = M;
  if (const CSpatial* parent = object.GetParent())
    RemoveParentWorldRecords(m, parent->WorldScale, parent->WorldRotate, parent->WorldMatrix, object.Inherited);
  out.Sign = object.Local.Sign;
  out.Scale = object.Local.Scale;
  out.Stretch = object.Local.Stretch;
  out.Translate = m.GetTranslation();
  CMatrix3<float> rotation;
  CVector3<float> translation, scale;
  DecomposeMatrix4(m, rotation, translation, scale);
  CQuaternion<float>::FromMatrix3(out.Rotate, rotation);
}

// ---------------------------------------------------------------- the control

void CRTSControl::UpdateWorldFromLocal() {
  TransformToWorldRecords(Local, WorldScale, WorldRotate, WorldMatrix);
  if (CSpatial* s = GetSpatial()) ComposeWithParentWorld(WorldScale, WorldRotate, WorldMatrix, s->GetParent(), s->Inherited);
}

void CRTSControl::CopyTransformStateFrom(const CRTSControl& other) {
  Local = other.Local;
  WorldScale = other.WorldScale;
  WorldRotate = other.WorldRotate;
  WorldMatrix = other.WorldMatrix;
}

void CRTSControl::CaptureObjectTransform() {
  CSpatial* s = GetSpatial();
  if (s == nullptr) {
    Local = CTransform<float>::Identity();
    WorldScale = CMatrix3<float>::Identity();
    WorldRotate = CMatrix3<float>::Identity();
    WorldMatrix = CMatrix4<float>::Identity();
    return;
  }
  switch (SlaveMode) {
    case SM_DEFAULT_BASIS:
      Local = s->Basis;
      UpdateWorldFromLocal();
      break;
    case SM_IDENTITY_LOCAL:
      Local = CTransform<float>::Identity();
      WorldScale = CMatrix3<float>::Identity();
      WorldRotate = CMatrix3<float>::Identity();
      WorldMatrix = CMatrix4<float>::Identity();
      ComposeWithParentWorld(WorldScale, WorldRotate, WorldMatrix, s->GetParent(), s->Inherited);
      break;
    case SM_CURRENT_WORLD:
      Local = s->Local;
      WorldScale = s->WorldScale;
      WorldRotate = s->WorldRotate;
      WorldMatrix = s->WorldMatrix;
      break;
    default: break;
  }
}

Result CRTSControl::ApplyRts() {
  if (!Active) return QV_NOTHING;
  CSpatial* s = GetSpatial();
  if (s == nullptr) return QV_E_INVALID_ARG;
  s->Local = Local;
  s->WorldScale = WorldScale;
  s->WorldRotate = WorldRotate;
  s->WorldMatrix = WorldMatrix;
  s->StickyEnable = StickyEnable;
  s->StickyStart = StickyStart;
  s->StickyEnd = StickyEnd;
  return QV_OK;
}

Result CRTSControl::Clone(CPointer<CBase>& out) const {
  return CloneByCopy(*this, out);
}

Result CRTSControl::CopyTo(CBase* target, std::vector<CPointer<CBase>>& displaced) const {
  QV_TRY(CControl::CopyTo(target, displaced));
  auto* t = ObjectCast<CRTSControl>(target);
  if (t == nullptr) return QV_E_BAD_DATA;
  t->CopyTransformStateFrom(*this);
  t->SlaveMode = SlaveMode;
  return QV_OK;
}

QV_LOAD_PARTS(CRTSControl, CControl)

Result CRTSControl::LoadOwnPart(CIoStream& stream, CMemberLink&, std::int32_t v, bool legacy) {
  if (!legacy || v >= 202) return ReadI32(stream, SlaveMode);
  if (v == 201) {
    std::uint8_t b = 0;
    QV_TRY(ReadValue(stream, b));
    SlaveMode = b != 0 ? SM_IDENTITY_LOCAL : SM_DEFAULT_BASIS;
  }
  return QV_OK;
}

Result CRTSControl::Save(CIoStream& stream, CProgress* progress) const {
  QV_TRY(CControl::Save(stream, progress));
  return WriteValue(stream, SlaveMode);
}

namespace {

void DescribeMatrix(IMemberVisitor& visitor, const WString& name, float* values, int count) {
  visitor.BeginList(name, count);
  visitor.EnterGroup();
  for (int i = 0; i < count; ++i) {
    visitor.BeginListItem(i);
    visitor.MemberFloat(name, values + i, true);
  }
  visitor.LeaveGroup();
}

}  // namespace

void DescribeTransformMembers(IMemberVisitor& visitor, const WString& name, CTransform<float>& t, bool readOnly) {
  ReportTransform(visitor, name, t, u"Sign", readOnly);
}

void CRTSControl::DescribeMembers(IMemberVisitor& visitor) {
  static const WString kSlaveNames[] = {u"SM_DEFAULT_BASIS", u"SM_IDENTITY_LOCAL", u"SM_CURRENT_WORLD"};
  visitor.BeginGroup(u"CRTSControl Member");
  visitor.EnterGroup();
  DescribeTransformMembers(visitor, u"Local", Local, false);
  DescribeMatrix(visitor, u"WorldScale", &WorldScale.m[0][0], 9);
  DescribeMatrix(visitor, u"WorldRotate", &WorldRotate.m[0][0], 9);
  DescribeMatrix(visitor, u"WorldMatrix", &WorldMatrix.m[0][0], 16);
  visitor.MemberEnum(u"SlaveMode", &SlaveMode, kSlaveNames, 3, false);
  visitor.MemberBool(u"Sticky.Enable", &StickyEnable, true);
  visitor.MemberInt(u"Sticky.Start", &StickyStart, true);
  visitor.MemberInt(u"Sticky.End", &StickyEnd, true);
  visitor.LeaveGroup();
  CControl::DescribeMembers(visitor);
}

std::uint64_t CRTSControl::GetMemorySize() const {
  return CControl::GetMemorySize() + sizeof(CRTSControl) - sizeof(CControl);
}

}  // namespace QV
