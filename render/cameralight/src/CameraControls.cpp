/*
 * Animates cameras from keys and registers the creators of the camera and light classes.
 * CCameraControl evaluates depth of field and field of view into its own members but writes the
 * view volume straight into the camera. The keyframe and clip controls produce transforms instead:
 * while Smooth is on they move the camera on an orbit between two poses, through the shared
 * OrbitCamera helper, and use the base class's blend where that is not possible. Key lists have to
 * stay sorted by time, because the searches and the last-key times depend on it.
 */
#include "qv/cameralight/CameraControls.h"

#include <algorithm>
#include <mutex>
#include <new>

#include "qv/cameralight/Camera.h"
#include "qv/cameralight/CameraFovControls.h"
#include "qv/cameralight/CameraOrbit.h"
#include "qv/cameralight/CameraSwitcher.h"
#include "qv/cameralight/FamilyKeyControl.h"
#include "qv/cameralight/ImageLight.h"
#include "qv/cameralight/Light.h"
#include "qv/cameralight/LightControls.h"
#include "qv/cameralight/LightKeyControls.h"
#include "qv/control/KeyedValue.h"
#include "qv/object/ClassCreator.h"
#include "qv/object/MemberVisitor.h"
#include "qv/persistence/StreamIo.h"

namespace QV {
namespace {

// A u32 count and that many keys; a count of 0 keeps the list.
template <class Key>
Result ReadKeyListOrKeep(CIoStream& stream, std::vector<Key>& keys) {
  // Because a count of 0 returns early, loading into an object that already has keys leaves those
  // keys in place instead of clearing them.
  std::uint32_t count = 0;
  QV_TRY(ReadU32(stream, count));
  if (count == 0) return QV_OK;
  // The count is checked against the disk size of one key before the vector is sized, so an
  // impossible count fails before the allocation.
  QV_TRY(CheckStreamCount(stream, count, Key().GetDiskSize()));
  // Keys are read into a separate vector and moved over only when each one has loaded; a failure
  // halfway leaves the old list whole.
  std::vector<Key> read(count);
  for (Key& k : read) QV_TRY(k.Load(stream));
  keys = std::move(read);
  return QV_OK;
}

// Lists the search hint first and then each key under its index. The visitor receives pointers
// into the vector's storage, which stop being valid once the list grows or is replaced.
template <class Key>
void DescribeKeyList(IMemberVisitor& visitor, const char16_t* title, const char16_t* last, std::uint32_t* index,
                     std::vector<Key>& keys) {
  visitor.BeginGroup(title);
  visitor.EnterGroup();
  visitor.MemberUInt(last, index, true);
  for (std::size_t k = 0; k < keys.size(); ++k) {
    visitor.BeginListItem(static_cast<std::int32_t>(k));
    keys[k].DescribeMembers(visitor);
  }
  visitor.LeaveGroup();
}

}  // namespace

const TFieldTable<CCameraControl::CFovKey>& CCameraControl::CFovKey::Fields() {
  static const TFieldTable<CFovKey> table(nullptr, {Field<&CFovKey::FrustumFov>(u"FrustumFov")});
  return table;
}

const TFieldTable<CCameraControl::CCameraViewVolKey>& CCameraControl::CCameraViewVolKey::Fields() {
  // The entry order is the stored order: left, right, top, bottom. The labels differ from the
  // VolumeL, VolumeR, VolumeT and VolumeB members of the camera that these values end up in.
  static const TFieldTable<CCameraViewVolKey> table(nullptr, {
      Field<&CCameraViewVolKey::VolumeLeft>(u"VolumeLeft"),
      Field<&CCameraViewVolKey::VolumeRight>(u"VolumeRight"),
      Field<&CCameraViewVolKey::VolumeTop>(u"VolumeTop"),
      Field<&CCameraViewVolKey::VolumeBottom>(u"VolumeBottom"),
  });
  return table;
}

// The depth-of-field key stores its effect first; older records kept one
// range for both transition regions and no blur scales or blend distance.
Result CCameraControl::CDofKey::Load(CIoStream& stream) {
  // The transition part is read first, followed by this key's own version, which is separate from
  // the version of the control that holds the list.
  QV_TRY(CTransitionKey::Load(stream));
  std::int32_t version = 0;
  QV_TRY(ReadKeyVersion(stream, rtti::CCameraControlCDofKey, version));
  QV_TRY(ReadI32(stream, DofEffect));
  QV_TRY(ReadValue(stream, FocalDistance));
  QV_TRY(ReadValue(stream, FocalRange));
  QV_TRY(ReadValue(stream, Blurness));
  // A version 100 key with a FocalRange of 30 ends up with both transition regions at 30 and a
  // FocalRange of 0. From version 101 on, the regions are stored and FocalRange is kept as read.
  if (version <= 100) {
    NearTransitionRegion = FarTransitionRegion = FocalRange;
    FocalRange = 0.0f;
  } else {
    QV_TRY(ReadValue(stream, NearTransitionRegion));
    QV_TRY(ReadValue(stream, FarTransitionRegion));
  }
  // A version 101 key stops before the blur scales, and a version 102 key has them but no
  // MinBlendDistance. Members that are not read keep the values the key was constructed with.
  if (version > 101) {
    QV_TRY(ReadValue(stream, NearBlurScale));
    QV_TRY(ReadValue(stream, FarBlurScale));
  }
  if (version >= 103) QV_TRY(ReadValue(stream, MinBlendDistance));
  return QV_OK;
}

// Writes the newest layout only, so the version written here has to be one for which Load takes
// its longest path.
Result CCameraControl::CDofKey::Save(CIoStream& stream) const {
  QV_TRY(CTransitionKey::Save(stream));
  QV_TRY(WriteKeyVersion(stream, rtti::CCameraControlCDofKey));
  QV_TRY(WriteValue(stream, DofEffect));
  // The order of this list is part of the format and matches the order of reads in Load, with
  // FocalRange as the third stored value after the effect and the distance.
  for (float v : {FocalDistance, FocalRange, Blurness, NearTransitionRegion, FarTransitionRegion, NearBlurScale,
                  FarBlurScale, MinBlendDistance})
    QV_TRY(WriteValue(stream, v));
  return QV_OK;
}

// Calls the time part and the transition part separately instead of
// CTransitionKey::DescribeMembers, so that the time is shown first, the values next and the
// transition last.
void CCameraControl::CDofKey::DescribeMembers(IMemberVisitor& visitor) {
  static const WString kDof[] = {u"DOF_None", u"DOF_Gauss", u"DOF_CoC", u"DOF_Hybrid"};
  CTimeKey::DescribeMembers(visitor);
  visitor.MemberFloat(u"FocalDistance", &FocalDistance, false);
  visitor.MemberFloat(u"FocalRange", &FocalRange, false);
  visitor.MemberFloat(u"Blurness", &Blurness, false);
  visitor.MemberEnum(u"DofEffect", &DofEffect, kDof, 4, false);
  visitor.MemberFloat(u"NearTransitionRegion", &NearTransitionRegion, false);
  visitor.MemberFloat(u"FarTransitionRegion", &FarTransitionRegion, false);
  visitor.MemberFloat(u"NearBlurScale", &NearBlurScale, false);
  visitor.MemberFloat(u"FarBlurScale", &FarBlurScale, false);
  visitor.MemberFloat(u"MinBlendDistance", &MinBlendDistance, false);
  CTransitionKey::DescribeTransition(visitor);
}

Result CCameraControl::CreateInstance(CPointer<CBase>& out) { return CreateObjectOf<CCameraControl>(out); }

// SetSortedKey puts the key at its place in time order, which the search in EvaluateData and
// GetLastKeyTime both need. If it fails, the control is not marked as modified.
Result CCameraControl::SetFovKey(const CFovKey& key) {
  QV_TRY(SetSortedKey(FovKeys, key));
  SetModified(true);
  return QV_OK;
}

// With no keys left, EvaluateData takes the field of view from the camera itself.
Result CCameraControl::ClearFovKeys() {
  FovKeys.clear();
  SetModified(true);
  return QV_OK;
}

Result CCameraControl::Clone(CPointer<CBase>& out) const { return CloneByCopy(*this, out); }

Result CCameraControl::CopyTo(CBase* target, std::vector<CPointer<CBase>>& displaced) const {
  QV_TRY(CCameraDataControl::CopyTo(target, displaced));
  auto* t = ObjectCast<CCameraControl>(target);
  if (t == nullptr) return QV_E_BAD_DATA;
  if (t != this) {
    t->DofKeys = DofKeys;
    t->FovKeys = FovKeys;
    t->ViewVolKeys = ViewVolKeys;
  }
  // The hints are positions in the lists that were just replaced, so the searches start again from
  // 0. A copy onto itself resets them as well, although its lists are left alone.
  t->LastDofIndex = t->LastFovIndex = t->LastViewVolIndex = 0;
  return QV_OK;
}

// Both Load and LoadLegacy end here, so the list order of depth of field, field of view and view
// volume is the same in old and new streams. A failure in a later list leaves the earlier ones
// already replaced.
Result CCameraControl::ReadLists(CIoStream& stream) {
  QV_TRY(ReadKeyListOrKeep(stream, DofKeys));
  QV_TRY(ReadKeyListOrKeep(stream, FovKeys));
  return ReadKeyListOrKeep(stream, ViewVolKeys);
}

Result CCameraControl::Load(CIoStream& stream, CMemberLink& link, CProgress* progress) {
  if (StreamVersion(stream) <= 301) return CCameraControl::LoadLegacy(stream, link, progress);
  QV_TRY(CCameraDataControl::Load(stream, link, progress));
  return ReadLists(stream);
}

// Records older than class version 2.04 kept their keys as parallel arrays;
// they are not read.
Result CCameraControl::LoadLegacy(CIoStream& stream, CMemberLink& link, CProgress* progress) {
  QV_TRY(CCameraDataControl::Load(stream, link, progress));
  QV_TRY(ReadClassVersion(rtti::CCameraControl, stream));
  // The refusal comes after the base part has been loaded, so the object is already partly filled
  // when QV_E_BAD_DATA is returned.
  if (StoredClassVersion(stream, rtti::CCameraControl) < 204) return QV_E_BAD_DATA;
  return ReadLists(stream);
}

// The three lists go out in the order in which ReadLists takes them back; the search hints and the
// evaluated values are not stored.
Result CCameraControl::Save(CIoStream& stream, CProgress* progress) const {
  QV_TRY(CCameraDataControl::Save(stream, progress));
  QV_TRY(WriteKeys(stream, DofKeys));
  QV_TRY(WriteKeys(stream, FovKeys));
  return WriteKeys(stream, ViewVolKeys);
}

void CCameraControl::DescribeMembers(IMemberVisitor& visitor) {
  DescribeKeyList(visitor, u"CCameraControl Dof Data", u"LastDofIndex", &LastDofIndex, DofKeys);
  DescribeKeyList(visitor, u"CCameraControl Fov Data", u"LastFovIndex", &LastFovIndex, FovKeys);
  DescribeKeyList(visitor, u"CCameraControl Orhtographic Camera View Volume Data", u"LastViewVolIndex",
                  &LastViewVolIndex, ViewVolKeys);
  CCameraDataControl::DescribeMembers(visitor);
}

// Counts the keys in use, not the capacity that the vectors have reserved.
std::uint64_t CCameraControl::GetMemorySize() const {
  return CCameraDataControl::GetMemorySize() + 12 + DofKeys.size() * sizeof(CDofKey) +
         FovKeys.size() * sizeof(CFovKey) + ViewVolKeys.size() * sizeof(CCameraViewVolKey);
}

// Takes the last key of each list as its latest, which holds only while the lists are sorted. Last
// keys at 1000 and 3000 with an empty third list give 3000; three empty lists give 0.
QVTime CCameraControl::GetLastKeyTime() const {
  QVTime last = 0;
  if (!DofKeys.empty()) last = std::max(last, DofKeys.back().Time);
  if (!FovKeys.empty()) last = std::max(last, FovKeys.back().Time);
  if (!ViewVolKeys.empty()) last = std::max(last, ViewVolKeys.back().Time);
  return last;
}

// A missing or wrong kind of object is an error even when the control is inactive, because the
// camera is checked first. An inactive control returns QV_NOTHING and leaves both its own members
// and the camera as they were.
Result CCameraControl::EvaluateData(QVTime time) {
  auto* camera = ObjectCast<CCamera>(Object.Get());
  if (camera == nullptr) return QV_E_INVALID_ARG;
  if (!Active) return QV_NOTHING;
  EyeUpRotData = camera->WorldEyeUp;
  // The working key starts with the camera's current settings, so that without depth-of-field keys
  // the control's results equal what the camera already has.
  CDofKey dof;
  dof.FocalDistance = camera->FocalDistance;
  dof.FocalRange = camera->FocalRange;
  dof.Blurness = camera->Blurness;
  dof.NearTransitionRegion = camera->DofNearTransitionRegion;
  dof.FarTransitionRegion = camera->DofFarTransitionRegion;
  dof.NearBlurScale = camera->DofNearBlurScale;
  dof.FarBlurScale = camera->DofFarBlurScale;
  dof.MinBlendDistance = camera->DofMinBlendDistance;
  dof.DofEffect = camera->DofEffect;
  if (!DofKeys.empty()) {
    float f = 0.0f;
    std::uint32_t lo = 0, hi = 0, cached = LastDofIndex;
    FindKeyIndexAtTime(time, DofKeys, cached, f, lo, hi);
    const CDofKey& a = DofKeys[lo];
    const CDofKey& b = DofKeys[hi];
    // The later key of the pair shapes the transition, so the easing set on a key describes the
    // way into it. Between focal distances of 100 and 200, an eased fraction of 0.25 gives 125.
    const float e = b.EvaluateTransition(f);
    auto mix = [e](float x, float y) { return x + (y - x) * e; };
    dof.FocalDistance = mix(a.FocalDistance, b.FocalDistance);
    dof.FocalRange = mix(a.FocalRange, b.FocalRange);
    dof.Blurness = mix(a.Blurness, b.Blurness);
    dof.NearTransitionRegion = mix(a.NearTransitionRegion, b.NearTransitionRegion);
    dof.FarTransitionRegion = mix(a.FarTransitionRegion, b.FarTransitionRegion);
    dof.NearBlurScale = mix(a.NearBlurScale, b.NearBlurScale);
    dof.FarBlurScale = mix(a.FarBlurScale, b.FarBlurScale);
    dof.MinBlendDistance = mix(a.MinBlendDistance, b.MinBlendDistance);
    // The effect is a choice from a list and cannot be mixed, so the earlier key's effect holds
    // until the search moves on to the next pair.
    dof.DofEffect = a.DofEffect;
    LastDofIndex = cached;
  }
  FrustumFov = camera->FrustumFov;
  if (!FovKeys.empty())
    FrustumFov = KeyedValue(FovKeys, time, LastFovIndex, [](const CFovKey& k) { return k.FrustumFov; });
  // The results stay in the control's members here; the camera's own depth-of-field and
  // field-of-view values are not changed by this method.
  FocalDistance = dof.FocalDistance;
  FocalRange = dof.FocalRange;
  Blurness = dof.Blurness;
  NearTransitionRegion = dof.NearTransitionRegion;
  FarTransitionRegion = dof.FarTransitionRegion;
  NearBlurScale = dof.NearBlurScale;
  FarBlurScale = dof.FarBlurScale;
  MinBlendDistance = dof.MinBlendDistance;
  DofEffect = dof.DofEffect;
  if (!ViewVolKeys.empty()) {
    // Only the view volume keys are searched with a time scaled by Frequency: at a frequency of 2,
    // time 500 looks up 1000. The two lists above use the time as it was passed in.
    const QVTime t = static_cast<QVTime>(std::llround(static_cast<double>(time) * Frequency));
    using Key = CCameraViewVolKey;
    // One hint serves all four look-ups, since they search the same list at the same time and
    // differ only in the value they pick.
    std::uint32_t cached = LastViewVolIndex;
    // The volume goes directly into the camera, so it stays there after the control stops. Without
    // volume keys the camera's own values are left alone.
    camera->VolumeL = KeyedValue(ViewVolKeys, t, cached, [](const Key& k) { return k.VolumeLeft; });
    camera->VolumeR = KeyedValue(ViewVolKeys, t, cached, [](const Key& k) { return k.VolumeRight; });
    camera->VolumeT = KeyedValue(ViewVolKeys, t, cached, [](const Key& k) { return k.VolumeTop; });
    camera->VolumeB = KeyedValue(ViewVolKeys, t, cached, [](const Key& k) { return k.VolumeBottom; });
    LastViewVolIndex = cached;
  }
  return QV_OK;
}

// ---------------------------------------------------------------- keyframe control

Result CCameraKeyframeControl::CreateInstance(CPointer<CBase>& out) {
  return CreateObjectOf<CCameraKeyframeControl>(out);
}

Result CCameraKeyframeControl::Clone(CPointer<CBase>& out) const { return CloneByCopy(*this, out); }

Result CCameraKeyframeControl::CopyTo(CBase* target, std::vector<CPointer<CBase>>& displaced) const {
  QV_TRY(CKeyframeControl::CopyTo(target, displaced));
  auto* t = ObjectCast<CCameraKeyframeControl>(target);
  if (t == nullptr) return QV_E_BAD_DATA;
  t->Smooth = Smooth;
  return QV_OK;
}

// For old streams, where the class version precedes the flag. Records before version 201 have no
// flag and are treated as smooth; from 201 on it is read.
Result CCameraKeyframeControl::ReadSmooth(CIoStream& stream) {
  QV_TRY(ReadClassVersion(rtti::CCameraKeyframeControl, stream));
  if (StoredClassVersion(stream, rtti::CCameraKeyframeControl) < 201) {
    Smooth = true;
    return QV_OK;
  }
  return ReadBool8(stream, Smooth);
}

Result CCameraKeyframeControl::Load(CIoStream& stream, CMemberLink& link, CProgress* progress) {
  const bool older = StreamVersion(stream) <= 301;
  QV_TRY(CKeyframeControl::Load(stream, link, progress));
  // Newer streams hold just the flag after the base part, which is what Save writes, so no version
  // is read in front of it.
  return older ? ReadSmooth(stream) : ReadBool8(stream, Smooth);
}

Result CCameraKeyframeControl::LoadLegacy(CIoStream& stream, CMemberLink& link, CProgress* progress) {
  QV_TRY(CKeyframeControl::Load(stream, link, progress));
  return ReadSmooth(stream);
}

Result CCameraKeyframeControl::Save(CIoStream& stream, CProgress* progress) const {
  QV_TRY(CKeyframeControl::Save(stream, progress));
  return WriteBool8(stream, Smooth);
}

void CCameraKeyframeControl::DescribeMembers(IMemberVisitor& visitor) {
  visitor.BeginGroup(u"CCameraKeyframeControl Member");
  visitor.EnterGroup();
  visitor.MemberBool(u"Smooth", &Smooth, false);
  visitor.LeaveGroup();
  CKeyframeControl::DescribeMembers(visitor);
}

std::uint64_t CCameraKeyframeControl::GetMemorySize() const { return CKeyframeControl::GetMemorySize() + 1; }

namespace {

// The orbit pose between two transforms written into `out`, the camera's
// eye fitted to it and its world eye set; false (nothing written) without
// a camera.
bool OrbitCamera(CTelra* object, const CTransform<float>& a, const CTransform<float>& b, float w,
                 CTransform<float>& out) {
  auto* camera = ObjectCast<CCamera>(object);
  if (camera == nullptr) return false;
  // OrbitBetween supplies the up and direction vectors that the next two calls need, and
  // SetWorldEye comes last so that it uses the pose as FitEyeToView leaves it. The camera itself
  // is changed here, not only the transform handed back.
  CVector3<float> up, direction;
  OrbitBetween(a, b, w, out, up, direction);
  FitEyeToView(out.Translate, out.Rotate, *camera, out.Translate, direction, up);
  SetWorldEye(*camera, out.Translate, up, direction);
  return true;
}

}  // namespace

// Gives the pose at a local time, starting from identity so that a control without keys still
// returns a usable transform. With Smooth off the base class does the whole evaluation; with it
// on, the base class is used only when the orbit cannot be formed or the controlled object is not
// a camera.
Result CCameraKeyframeControl::EvaluateAtLocalTime(QVTime local, CTransform<float>& out) {
  out = CTransform<float>::Identity();
  if (RtsKeys.empty()) return QV_OK;
  Result r = QV_OK;
  if (!Smooth) {
    r = CKeyframeControl::EvaluateAtLocalTime(local, out);
  } else {
    float f = 0.0f;
    std::uint32_t lo = 0, hi = 0;
    FindKeyIndexAtTime(local, RtsKeys, LastIndex, f, lo, hi);
    const CRtsKey& L = RtsKeys[lo];
    const CRtsKey& U = RtsKeys[hi];
    // When the search gives a single key, or the time lies exactly on the lower one, that key's
    // value is taken as it is. The orbit is skipped, so the camera's eye is not written in this
    // case.
    if (lo == hi || f == 0.0f)
      out = L.Value;
    else if (!CanOrbitBetween(L.Value, U.Value) ||
             !OrbitCamera(GetControlledObject(), L.Value, U.Value, U.EvaluateTransition(f), out))
      r = CKeyframeControl::EvaluateAtLocalTime(local, out);
  }
  // Scale and stretch are reset whichever way the pose was found, and also when the base
  // evaluation failed, so camera keys can only move and turn the camera.
  out.Scale = CVector3<float>(1, 1, 1);
  out.Stretch = CQuaternion<float>::Identity();
  return r;
}

// ---------------------------------------------------------------- camera clip control

Result CCameraRTSClipControl::CreateInstance(CPointer<CBase>& out) {
  // The non-throwing form of new turns a failed allocation into a result code, with out cleared so
  // that the caller is not left with an earlier object.
  CPointer<CCameraRTSClipControl> made(new (std::nothrow) CCameraRTSClipControl);
  if (!made) {
    out.Reset();
    return QV_E_OUT_OF_MEMORY;
  }
  made->UpdateType = SINGLE_FRAME_TO_KEY;
  // The pair ends with the flag cleared, so a newly created control does not count as modified.
  made->SetModified(true);
  made->SetModified(false);
  out = made.Get();
  return QV_OK;
}

// Passes the setting down through nested clip controls and marks each changed control as modified.
// The type is compared exactly, so clips of a derived type are passed over, and clips without a
// source are skipped.
void CCameraRTSClipControl::SetSmoothDeep(CCameraRTSClipControl& control, bool smooth) {
  control.Smooth = smooth;
  control.SetModified(true);
  for (const CClipKey& k : control.Keys) {
    CControl* clip = control.SourceOf(k);
    if (clip == nullptr) continue;
    if (&clip->GetRtti() == &rtti::CCameraRTSClipControl) {
      SetSmoothDeep(*static_cast<CCameraRTSClipControl*>(clip), smooth);
    } else if (&clip->GetRtti() == &rtti::CCameraKeyframeControl) {
      static_cast<CCameraKeyframeControl*>(clip)->Smooth = smooth;
      clip->SetModified(true);
    }
  }
}

// A clip takes on this control's Smooth before it is added, so that one sequence does not mix the
// two kinds of motion. The change is made even if AddClip then fails; other kinds of control are
// handed over unchanged.
Result CCameraRTSClipControl::InsertClip(CControl* control, bool isStatic) {
  if (auto* keyframes = ObjectCast<CCameraKeyframeControl>(control)) {
    keyframes->Smooth = Smooth;
    keyframes->SetModified(true);
  } else if (auto* clips = ObjectCast<CCameraRTSClipControl>(control)) {
    SetSmoothDeep(*clips, Smooth);
  }
  return AddClip(control, isStatic);
}

// The tests run from left to right, and OrbitCamera writes into Local only when it succeeds. Each
// way of failing therefore leaves the base class free to blend the same two transforms with the
// same weight.
void CCameraRTSClipControl::BlendTransforms(float w, const CTransform<float>& a, const CTransform<float>& b) {
  if (!Smooth || !CanOrbitBetween(a, b) || !OrbitCamera(GetControlledObject(), a, b, w, Local))
    CRTSClipControl::BlendTransforms(w, a, b);
}

Result CCameraRTSClipControl::Clone(CPointer<CBase>& out) const { return CloneByCopy(*this, out); }

Result CCameraRTSClipControl::CopyTo(CBase* target, std::vector<CPointer<CBase>>& displaced) const {
  if (target == nullptr) return QV_E_BAD_DATA;
  QV_TRY(CRTSClipControl::CopyTo(target, displaced));
  // A target that is not of this class still succeeds with the base part copied, unlike the
  // keyframe control's CopyTo, which returns QV_E_BAD_DATA.
  if (auto* t = ObjectCast<CCameraRTSClipControl>(target)) t->Smooth = Smooth;
  return QV_OK;
}

Result CCameraRTSClipControl::Load(CIoStream& stream, CMemberLink& link, CProgress* progress) {
  // The older stream form is the clip control's alone; Smooth stays on.
  if (StreamVersion(stream) <= 301) return CRTSClipControl::LoadLegacy(stream, link, progress);
  QV_TRY(CRTSClipControl::Load(stream, link, progress));
  return ReadBool8(stream, Smooth);
}

Result CCameraRTSClipControl::Save(CIoStream& stream, CProgress* progress) const {
  QV_TRY(CRTSClipControl::Save(stream, progress));
  // The flag has to stay behind the whole base part, where Load expects it.
  return WriteBool8(stream, Smooth);
}

void CCameraRTSClipControl::DescribeMembers(IMemberVisitor& visitor) {
  visitor.BeginGroup(u"CCameraRTSClipControl Member");
  visitor.EnterGroup();
  visitor.MemberBool(u"Smooth", &Smooth, false);
  visitor.LeaveGroup();
  CRTSClipControl::DescribeMembers(visitor);
}

std::uint64_t CCameraRTSClipControl::GetMemorySize() const { return CRTSClipControl::GetMemorySize() + 1; }

// ---------------------------------------------------------------- creators

void RegisterCameraLightClasses() {
  // May be called repeatedly and from several threads: call_once runs the body a single time, and
  // other callers wait until it has finished.
  static std::once_flag once;
  std::call_once(once, [] {
    // Each name is tied to its creator by hand. A new class needs a row here to be registered by
    // this function, and its CreateInstance has to fit the ClassCreator signature.
    const struct {
      const char* Name;
      ClassCreator Creator;
    } creators[] = {
        {"CCamera", &CCamera::CreateInstance},
        {"CCameraControl", &CCameraControl::CreateInstance},
        {"CCameraKeyframeControl", &CCameraKeyframeControl::CreateInstance},
        {"CCameraRTSClipControl", &CCameraRTSClipControl::CreateInstance},
        {"CCameraFovClipControl", &CCameraFovClipControl::CreateInstance},
        {"CCameraFovKeyControl", &CCameraFovKeyControl::CreateInstance},
        {"CAmbientLightControl", &CAmbientLightControl::CreateInstance},
        {"CAmbientLightClipControl", &CAmbientLightClipControl::CreateInstance},
        {"CLightShadowDarkenControl", &CLightShadowDarkenControl::CreateInstance},
        {"CLightShadowColorControl", &CLightShadowColorControl::CreateInstance},
        {"CVolumetricLightControl", &CVolumetricLightControl::CreateInstance},
        {"CLightControl", &CLightControl::CreateInstance},
        {"CSpotLightControl", &CSpotLightControl::CreateInstance},
        {"CPointLightControl", &CPointLightControl::CreateInstance},
        {"CImageLightControl", &CImageLightControl::CreateInstance},
        {"CPointLight", &CPointLight::CreateInstance},
        {"CDirectionalLight", &CDirectionalLight::CreateInstance},
        {"CSpotLight", &CSpotLight::CreateInstance},
        {"CImageLight", &CImageLight::CreateInstance},
        {"CCameraSwitcher", &CCameraSwitcher::CreateInstance},
        {"CCameraSwitcherControl", &CCameraSwitcherControl::CreateInstance},
    };
    for (const auto& c : creators) {
      ProvideClassCreator(c.Name, c.Creator);
      RegisterClassCreator(c.Name, c.Creator);
    }
  });
}

}  // namespace QV
