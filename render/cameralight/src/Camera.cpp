/*
 * Keeps a camera's eye, view volume, depth-of-field, stereo and exposure values, stores them, and
 * turns the local eye into world vectors. Five field tables fix both the stored order and the
 * plain values that a copy carries over, so ReadBody, Save and CopyTo work from the same lists.
 * Load picks the layout by stream version: old streams go to LoadLegacy, the rest to ReadBody.
 * Object references are only noted while reading and are bound afterwards by ResolveReferences, in
 * the order in which they were read. EvaluateRts fills the world eye vectors from WorldMatrix;
 * those vectors are not stored.
 */
#include "qv/cameralight/Camera.h"

#include <cmath>

#include "qv/control/Keys.h"
#include "qv/object/ClassCreator.h"
#include "qv/object/Fields.h"
#include "qv/object/MemberVisitor.h"
#include "qv/persistence/StreamIo.h"
#include "WorldVectors.h"

namespace QV {
namespace {

// The record after the spatial part, in stored order: the head up to the
// lock, the target reference, the depth-of-field block (later fields by the
// class version that added them), the stereo record, the exposure block,
// the linked-object reference and the two display switches.
const TFieldTable<CCamera>& HeadFields() {
  // Entry order is the stored order for both Read and Write, so moving an entry changes the
  // format. No entry carries a Since, which means that ReadBody expects Lock in each record, while
  // LoadLegacy has to test for it.
  static const TFieldTable<CCamera> table(nullptr, {
      Field<&CCamera::FrustumN>(u"FrustumN"),
      Field<&CCamera::FrustumF>(u"FrustumF"),
      Field<&CCamera::FrustumFov>(u"FrustumFov"),
      Field<&CCamera::VolumeL>(u"VolumeL"),
      Field<&CCamera::VolumeR>(u"VolumeR"),
      Field<&CCamera::VolumeT>(u"VolumeT"),
      Field<&CCamera::VolumeB>(u"VolumeB"),
      Field<&CCamera::EyeLocation>(u"EyeLocation"),
      Field<&CCamera::EyeUp>(u"EyeUp"),
      Field<&CCamera::EyeTarget>(u"EyeTarget"),
      Field<&CCamera::Perspective>(u"Perspective"),
      Field<&CCamera::FreeMode>(u"FreeMode"),
      Field<&CCamera::Lock>(u"Lock"),
  });
  return table;
}

const TFieldTable<CCamera>& DofFields() {
  // Since makes Read pass over an entry when the record's class version is lower. A version 205
  // record therefore ends this block at FovAxis, and a version 203 record ends it at
  // ShowClipRange. The two aperture entries share one label, so only their position tells width
  // from height.
  static const TFieldTable<CCamera> table(nullptr, {
      Field<&CCamera::FocalDistance>(u"FocalDistance"),
      Field<&CCamera::FocalRange>(u"FocalRange"),
      Field<&CCamera::Blurness>(u"Blurness"),
      Field<&CCamera::DofEffect>(u"DofEffect"),
      Field<&CCamera::ShowDofGizmo>(u"Show DOF gizmo").Since(203),
      Field<&CCamera::ShowClipRange>(u"Show Clip Range").Since(203),
      Field<&CCamera::FitResolutionType>(u"Fit Resolution Type").Since(204),
      Field<&CCamera::ApertureWidth>(u"Camera Aperture").Since(204),
      Field<&CCamera::ApertureHeight>(u"Camera Aperture").Since(204),
      Field<&CCamera::FovAxis>(u"FOV Axis").Since(205),
      Field<&CCamera::DofNearTransitionRegion>(u"DofNearTransitionRegion").Since(206),
      Field<&CCamera::DofFarTransitionRegion>(u"DofFarTransitionRegion").Since(206),
      Field<&CCamera::DofNearBlurScale>(u"DofNearBlurScale").Since(207),
      Field<&CCamera::DofFarBlurScale>(u"DofFarBlurScale").Since(207),
      Field<&CCamera::DofDebugViewActive>(u"DofDebugViewActive").Since(208),
      Field<&CCamera::DofMinBlendDistance>(u"DofMinBlendDistance").Since(209),
      Field<&CCamera::DofCenterColorWeight>(u"DofCenterColorWeight").Since(209),
      Field<&CCamera::DofEdgeDecayPower>(u"DofEdgeDecayPower").Since(209),
      Field<&CCamera::DofBokehType>(u"DofBokehType").Since(210),
  });
  return table;
}

const TFieldTable<CCamera>& StereoFields() {
  // These entries are read with the stereo record's own version number, not with the camera's
  // class version, so a Since added here has to count in the stereo record's versions.
  static const TFieldTable<CCamera> table(nullptr, {
      Field<&CCamera::Stereo>(u"Strereo"),
      Field<&CCamera::ScreenDepth>(u"ScreenDepth"),
      Field<&CCamera::Interocular>(u"Interocular"),
  });
  return table;
}

const TFieldTable<CCamera>& ExposureFields() {
  // The block is present as a whole or not at all: ReadBody tests once for class version 212, and
  // the entries carry no Since of their own.
  static const TFieldTable<CCamera> table(nullptr, {
      Field<&CCamera::ExposureType>(u"ExpsoureType"),
      Field<&CCamera::ExposureEnable>(u"ExposureEnable"),
      Field<&CCamera::EV100>(u"EV100"),
      Field<&CCamera::Compensation>(u"Compensation"),
      Field<&CCamera::SpeedDown>(u"SpeedDown"),
      Field<&CCamera::SpeedUp>(u"SpeedUp"),
      Field<&CCamera::LowPercent>(u"LowPercent"),
      Field<&CCamera::HighPercent>(u"HighPercent"),
      Field<&CCamera::MinEV100>(u"MinEV100"),
      Field<&CCamera::MaxEV100>(u"MaxEV100"),
  });
  return table;
}

const TFieldTable<CCamera>& TailFields() {
  // Both entries come after the linked-object reference, so a version 213 record has that
  // reference but neither switch, and a version 214 record has only the first switch.
  static const TFieldTable<CCamera> table(nullptr, {
      Field<&CCamera::DofIgnoreBackground>(u"DofIgnoreBackground").Since(214),
      Field<&CCamera::ShowTargetScene>(u"ShowTargetScene").Since(215),
  });
  return table;
}

}  // namespace

CCamera::CCamera() { Inherited = 0x1C0; }

Result CCamera::CreateInstance(CPointer<CBase>& out) { return CreateObjectOf<CCamera>(out); }

Result CCamera::Clone(CPointer<CBase>& out) const { return CloneByCopy(*this, out); }

// The spatial part is copied first, and its result is passed on unchanged when it is a failure or
// QV_NOTHING, in which case no camera value is touched here. References are shared with the copy,
// not cloned.
Result CCamera::CopyTo(CBase* target, std::vector<CPointer<CBase>>& displaced) const {
  const Result r = CSpatial::CopyTo(target, displaced);
  if (Failed(r) || r == QV_NOTHING) return r;
  auto* t = ObjectCast<CCamera>(target);
  if (t == nullptr) return QV_E_BAD_DATA;
  if (t == this) return QV_OK;
  for (const TFieldTable<CCamera>* table : {&HeadFields(), &DofFields(), &StereoFields(), &ExposureFields(), &TailFields()})
    table->Copy(*this, *t);
  // The world vectors are in no field table because they are not stored, so they are copied by
  // hand; without this the copy would keep its old view until its next EvaluateRts.
  t->WorldEyeLocation = WorldEyeLocation;
  t->WorldEyeUp = WorldEyeUp;
  t->WorldEyeDirection = WorldEyeDirection;
  // The object that the copy pointed to goes into displaced before the pointer is overwritten, so
  // it is not released in the middle of the copy and the caller decides when to let it go. An
  // equal pointer adds nothing to the list.
  if (t->Target.Get() != Target.Get()) {
    if (t->Target) displaced.emplace_back(t->Target.Get());
    t->Target = Target;
  }
  if (t->LinkedObject.Get() != LinkedObject.Get()) {
    if (t->LinkedObject) displaced.emplace_back(t->LinkedObject.Get());
    t->LinkedObject = LinkedObject;
  }
  return QV_OK;
}

// Reads the part after CSpatial in a fixed order, where each piece relies on the one before having
// consumed exactly its own data. Pieces newer than the given class version are skipped, and apart
// from the transition regions their members keep the values they had before the call.
Result CCamera::ReadBody(CIoStream& stream, CMemberLink& link, std::int32_t version) {
  QV_TRY(HeadFields().Read(stream, *this, version));
  QV_TRY(StreamReadObjectReference64(stream, link));
  QV_TRY(DofFields().Read(stream, *this, version));
  // With version 205 and a stored FocalRange of 50, both transition regions become 50 and
  // FocalRange becomes 0. This has to follow the DofFields read, which supplies the range.
  if (version < 206) {
    // Older records kept one range for both transition regions.
    DofNearTransitionRegion = DofFarTransitionRegion = FocalRange;
    FocalRange = 0.0f;
  }
  if (version >= 211) {
    std::int32_t stereo = 0;
    QV_TRY(ReadKeyVersion(stream, rtti::CCameraC3DStereoData, stereo));
    QV_TRY(StereoFields().Read(stream, *this, stereo));
  }
  if (version >= 212) QV_TRY(ExposureFields().Read(stream, *this, version));
  if (version >= 213) QV_TRY(StreamReadObjectReference64(stream, link));
  return TailFields().Read(stream, *this, version);
}

// The call to LoadLegacy is qualified so that it runs this class's reader even when the object is
// of a subclass that overrides LoadLegacy.
Result CCamera::Load(CIoStream& stream, CMemberLink& link, CProgress* progress) {
  if (StreamVersion(stream) <= 301) return CCamera::LoadLegacy(stream, link, progress);
  QV_TRY(CSpatial::Load(stream, link, progress));
  return ReadBody(stream, link, StoredClassVersion(stream, rtti::CCamera));
}

Result CCamera::LoadLegacy(CIoStream& stream, CMemberLink& link, CProgress* progress) {
  QV_TRY(CSpatial::Load(stream, link, progress));
  // The class version sits in the record itself here, so it has to be read before
  // StoredClassVersion is asked for it.
  QV_TRY(ReadClassVersion(rtti::CCamera, stream));
  const std::int32_t version = StoredClassVersion(stream, rtti::CCamera);
  for (float* f : {&FrustumN, &FrustumF, &FrustumFov, &VolumeL, &VolumeR, &VolumeT, &VolumeB}) QV_TRY(ReadValue(stream, *f));
  for (CVector3<float>* v : {&EyeLocation, &EyeUp, &EyeTarget}) QV_TRY(ReadValue(stream, *v));
  QV_TRY(ReadBool8(stream, Perspective));
  QV_TRY(ReadBool8(stream, FreeMode));
  if (version >= 202) QV_TRY(ReadBool8(stream, Lock));
  // Versions up to and including 200 use the older reference form. A version 200 record thus has
  // no Lock, an old-form reference and then the four depth-of-field values; a version 199 record
  // ends at the reference.
  QV_TRY(version > 200 ? StreamReadObjectReference64(stream, link) : StreamReadObjectReference(stream, link));
  if (version < 200) return QV_OK;
  QV_TRY(ReadValue(stream, FocalDistance));
  QV_TRY(ReadValue(stream, FocalRange));
  QV_TRY(ReadValue(stream, Blurness));
  return ReadI32(stream, DofEffect);
}

// References are handed out in the order they were read, so the base class comes first, then
// Target, then LinkedObject. The test for a version above 212 has to agree with the 213 test in
// ReadBody, or the sequence would slip by one.
Result CCamera::ResolveReferences(CIoStream& stream, CMemberLink& link) {
  QV_TRY(CSpatial::ResolveReferences(stream, link));
  ResolveNextReference(stream, link, Target);
  if (StoredClassVersion(stream, rtti::CCamera) > 212) ResolveNextReference(stream, link, LinkedObject);
  return QV_OK;
}

// Writes the newest layout without version tests, piece for piece in the order of ReadBody. A new
// piece has to go into both methods, with a version test on the reading side only.
Result CCamera::Save(CIoStream& stream, CProgress* progress) const {
  QV_TRY(CSpatial::Save(stream, progress));
  QV_TRY(HeadFields().Write(stream, *this));
  QV_TRY(WriteObjectReference(stream, Target.Get()));
  QV_TRY(DofFields().Write(stream, *this));
  QV_TRY(WriteKeyVersion(stream, rtti::CCameraC3DStereoData));
  QV_TRY(StereoFields().Write(stream, *this));
  QV_TRY(ExposureFields().Write(stream, *this));
  QV_TRY(WriteObjectReference(stream, LinkedObject.Get()));
  return TailFields().Write(stream, *this);
}

void CCamera::DescribeMembers(IMemberVisitor& visitor) {
  // The length of each label array is repeated as a literal in its MemberEnum call below, so a new
  // label means changing both places.
  static const WString kDof[] = {u"DOF_None", u"DOF_Gauss", u"DOF_CoC", u"DOF_Hybrid"};
  static const WString kFit[] = {u"FitResolution_Horizontal", u"FitResolution_Vertical"};
  static const WString kAxis[] = {u"FOV_X", u"FOV_Y", u"FOV_Z", u"FOV_NX", u"FOV_NY", u"FOV_NZ"};
  static const WString kBokeh[] = {u"Bokeh_GaussianBlur", u"Bokeh_Hex", u"Bokeh_Circle", u"Bokeh_Star",
                                   u"Bokeh_Heart"};
  static const WString kExposure[] = {u"Exposure_EV100", u"Exposure_Histogram"};
  visitor.BeginGroup(u"CCamera Member");
  visitor.EnterGroup();
  visitor.MemberFloat(u"FrustumN", &FrustumN, false);
  visitor.MemberFloat(u"FrustumF", &FrustumF, false);
  visitor.MemberFloat(u"FrustumFov", &FrustumFov, false);
  visitor.MemberFloat(u"VolumeL", &VolumeL, false);
  visitor.MemberFloat(u"VolumeR", &VolumeR, false);
  visitor.MemberFloat(u"VolumeT", &VolumeT, false);
  visitor.MemberFloat(u"VolumeB", &VolumeB, false);
  visitor.MemberVector3(u"EyeLocation", &EyeLocation.x, false);
  visitor.MemberVector3(u"EyeUp", &EyeUp.x, false);
  visitor.MemberVector3(u"EyeTarget", &EyeTarget.x, false);
  // The world vectors pass true where the stored members pass false: they are results that
  // EvaluateRts overwrites, not settings.
  visitor.MemberVector3(u"WorldEyeLocation", &WorldEyeLocation.x, true);
  visitor.MemberVector3(u"WorldEyeUp", &WorldEyeUp.x, true);
  visitor.MemberVector3(u"WorldEyeDirection", &WorldEyeDirection.x, true);
  visitor.MemberBool(u"Perspective", &Perspective, false);
  visitor.MemberBool(u"FreeMode", &FreeMode, false);
  visitor.MemberBool(u"Lock", &Lock, false);
  visitor.MemberBool(u"Show Clip Range", &ShowClipRange, false);
  visitor.MemberBool(u"Show DOF gizmo", &ShowDofGizmo, false);
  visitor.MemberFloat(u"FocalDistance", &FocalDistance, false);
  visitor.MemberFloat(u"FocalRange", &FocalRange, false);
  visitor.MemberFloat(u"Blurness", &Blurness, false);
  visitor.MemberFloat(u"DofNearTransitionRegion", &DofNearTransitionRegion, false);
  visitor.MemberFloat(u"DofFarTransitionRegion", &DofFarTransitionRegion, false);
  visitor.MemberFloat(u"DofNearBlurScale", &DofNearBlurScale, false);
  visitor.MemberFloat(u"DofFarBlurScale", &DofFarBlurScale, false);
  visitor.MemberBool(u"DofDebugViewActive", &DofDebugViewActive, false);
  visitor.MemberFloat(u"DofMinBlendDistance", &DofMinBlendDistance, false);
  visitor.MemberFloat(u"DofCenterColorWeight", &DofCenterColorWeight, false);
  visitor.MemberFloat(u"DofEdgeDecayPower", &DofEdgeDecayPower, false);
  visitor.MemberBool(u"ExposureEnable", &ExposureEnable, false);
  // The braces deduce one pair type for all names, since the literals decay to pointers whatever
  // their length; the list needs that to form.
  for (auto [name, value] : {std::pair{u"EV100", &EV100}, std::pair{u"Compensation", &Compensation},
                             std::pair{u"SpeedDown", &SpeedDown}, std::pair{u"SpeedUp", &SpeedUp},
                             std::pair{u"LowPercent", &LowPercent}, std::pair{u"HighPercent", &HighPercent},
                             std::pair{u"MinEV100", &MinEV100}, std::pair{u"MaxEV100", &MaxEV100}})
    visitor.MemberFloat(name, value, false);
  visitor.MemberEnum(u"DofEffect", &DofEffect, kDof, 4, false);
  visitor.MemberEnum(u"Fit Resolution Type", &FitResolutionType, kFit, 2, false);
  visitor.MemberFloat(u"Camera Aperture", &ApertureWidth, false);
  visitor.MemberFloat(u"Camera Aperture", &ApertureHeight, false);
  visitor.MemberEnum(u"FOV Axis", &FovAxis, kAxis, 6, false);
  visitor.MemberEnum(u"DofBokehType", &DofBokehType, kBokeh, 5, false);
  visitor.MemberEnum(u"ExpsoureType", &ExposureType, kExposure, 2, false);
  visitor.MemberBool(u"DofIgnoreBackground", &DofIgnoreBackground, false);
  visitor.MemberBool(u"ShowTargetScene", &ShowTargetScene, false);
  visitor.MemberBool(u"Strereo", &Stereo, false);
  visitor.MemberInt(u"ScreenDepth", &ScreenDepth, false);
  visitor.MemberFloat(u"Interocular", &Interocular, false);
  visitor.LeaveGroup();
  CSpatial::DescribeMembers(visitor);
}

// Both pointers are passed on even when they are null, so a visitor has to accept null.
void CCamera::EnumReferences(IReferenceVisitor& visitor) {
  visitor.Visit(Target.Get(), true);
  visitor.Visit(LinkedObject.Get(), true);
  CSpatial::EnumReferences(visitor);
}

// The base already counts its own part, so only the size that CCamera adds is put on top.
std::uint64_t CCamera::GetMemorySize() const { return CSpatial::GetMemorySize() + (sizeof(CCamera) - sizeof(CSpatial)); }

bool CCamera::HasCustomData() const { return Target || LinkedObject || CSpatial::HasCustomData(); }

// Calls the CTelra step directly, past any CSpatial version of it, and stops on failure with the
// old world vectors in place. The eye location has to be computed before the direction, which is
// measured from it.
Result CCamera::EvaluateRts(QVTime time) {
  const Result base = CTelra::EvaluateRts(time);
  if (Failed(base)) return base;
  WorldEyeLocation = WorldMatrix.TransformCoord(EyeLocation);
  WorldEyeUp = world_vectors::Normalised(world_vectors::ByNormalMatrix(EyeUp, WorldMatrix));
  // In this branch EyeTarget serves as a direction, not as a point: it is turned by the matrix and
  // normalised, with no eye position subtracted.
  if (FreeMode || !Target) {
    WorldEyeDirection = world_vectors::Normalised(world_vectors::ByNormalMatrix(EyeTarget, WorldMatrix));
  } else {
    // The target object's matrix is taken as it stands and is not evaluated here. With the eye at
    // (0, 0, 10) and the target at the origin, the difference is (0, 0, -10) and the direction (0,
    // 0, -1).
    const CVector3<float> at = Target->WorldMatrix.GetTranslation();
    WorldEyeDirection = world_vectors::Normalised(CVector3<float>(at.x - WorldEyeLocation.x, at.y - WorldEyeLocation.y,
                                                   at.z - WorldEyeLocation.z));
  }
  return QV_OK;
}

// Only the centre follows the camera; the size of the bound stays as it was.
Result CCamera::UpdateWorldBound() {
  WorldBound.GetCenter() = WorldMatrix.GetTranslation();
  return QV_OK;
}

}  // namespace QV
