/*
 * Animates the two irradiance scales of a voxel GI object. Evaluation works out the scales and
 * keeps them in the control; ApplyData then writes them to the object, so it has to run after
 * evaluation for new values to arrive. The key control mixes the two keys around the time, while
 * the clip control mixes two snapshots. In the stream, a key control's keys follow the base part,
 * and loading and saving keep to that order.
 */
#include "qv/renderscene/GiControls.h"

#include "qv/object/ClassCreator.h"
#include "qv/object/MemberVisitor.h"
#include "qv/persistence/StreamIo.h"
#include "qv/renderscene/Vxgi.h"
#include "KeyLists.h"

namespace QV {

// ---------------------------------------------------------------- base

const TFieldTable<CGiBaseControl>& CGiBaseControl::Fields() {
  static const TFieldTable<CGiBaseControl> table(u"CGiBaseControl Member", {
      Field<&CGiBaseControl::DiffuseScale>(u"DiffuseScale"),
      Field<&CGiBaseControl::SpecularScale>(u"SpecularScale"),
  });
  return table;
}

CVxgiObject* CGiBaseControl::Target() const { return ObjectCast<CVxgiObject>(GetControlledObject()); }

// A missing object and an object of the wrong class give different errors, and in both cases
// nothing is written.
Result CGiBaseControl::ApplyData() {
  CTelra* object = GetControlledObject();
  if (object == nullptr) return QV_E_INVALID_ARG;
  CVxgiObject* vxgi = Target();
  if (vxgi == nullptr) return QV_E_BAD_DATA;
  // The block flag is saved and put back instead of simply cleared, so a caller that had already
  // blocked modification still finds it blocked afterwards.
  const bool blocked = vxgi->IsBlockModify();
  vxgi->SetBlockModify(true);
  vxgi->DiffuseIrradianceScale = DiffuseScale;
  vxgi->SetModified(true);
  vxgi->SpecularIrradianceScale = SpecularScale;
  vxgi->SetModified(true);
  vxgi->SetBlockModify(blocked);
  return QV_OK;
}

// The target must be of the family; the scales go first, then the
// data-control part.
Result CGiBaseControl::CopyTo(CBase* target, std::vector<CPointer<CBase>>& displaced) const {
  auto* t = ObjectCast<CGiBaseControl>(target);
  if (t == nullptr) return QV_E_BAD_DATA;
  Fields().Copy(*this, *t);
  return CDataControl::CopyTo(target, displaced);
}

Result CGiBaseControl::Load(CIoStream& stream, CMemberLink& link, CProgress* progress) {
  // The data-control part comes first in the stream and the two scales after it, as Save writes
  // them.
  const Result r = CDataControl::Load(stream, link, progress);
  if (Failed(r)) return r;
  return Fields().Read(stream, *this);
}

Result CGiBaseControl::LoadLegacy(CIoStream& stream, CMemberLink& link, CProgress* progress) {
  const Result r = CDataControl::LoadLegacy(stream, link, progress);
  if (Failed(r)) return r;
  return Fields().Read(stream, *this);
}

Result CGiBaseControl::Save(CIoStream& stream, CProgress* progress) const {
  QV_TRY(CDataControl::Save(stream, progress));
  return Fields().Write(stream, *this);
}

void CGiBaseControl::DescribeMembers(IMemberVisitor& visitor) {
  Fields().Describe(visitor, *this);
  CDataControl::DescribeMembers(visitor);
}

std::uint64_t CGiBaseControl::GetMemorySize() const {
  return CDataControl::GetMemorySize() + Fields().MemorySize(*this);
}

// ---------------------------------------------------------------- key control

const TFieldTable<CGiControlKey>& CGiControlKey::Fields() {
  static const TFieldTable<CGiControlKey> table(nullptr, {
      Field<&CGiControlKey::DiffuseScale>(u"fDiffuseScale "),
      Field<&CGiControlKey::SpecularScale>(u"fSpecularScale"),
  });
  return table;
}

void CGiControlKey::DescribeMembers(IMemberVisitor& visitor) {
  // The key's table has no title of its own, so the fields are only set one level deeper.
  visitor.EnterGroup();
  TKeyRecord::DescribeMembers(visitor);
  visitor.LeaveGroup();
}

// Linear in w, which EvaluateData passes already eased: scales of 1.0 and 3.0 with w = 0.25 give
// 1.5. Only the two scales of out are set; its time and transition stay as they were.
Result CGiKeyControl::InterpolateKeys(const CGiKey& a, const CGiKey& b, CGiKey& out, float w) {
  out.DiffuseScale = a.DiffuseScale + (b.DiffuseScale - a.DiffuseScale) * w;
  out.SpecularScale = a.SpecularScale + (b.SpecularScale - a.SpecularScale) * w;
  return QV_OK;
}

Result CGiKeyControl::EvaluateData(QVTime time) {
  const Result base = CControl::EvaluateData(time);
  // A base result of QV_NOTHING ends the evaluation like a failure does, with the scales of the
  // last evaluation kept.
  if (Failed(base) || base == QV_NOTHING) return base;
  if (GetControlledObject() == nullptr) return QV_E_INVALID_ARG;
  CVxgiObject* vxgi = Target();
  if (vxgi == nullptr) return QV_E_BAD_DATA;
  // Without keys the control takes over the object's current scales, so a following ApplyData
  // writes the same values back. The return here also protects Bracket, which indexes the key list
  // and needs at least one key.
  if (Keys.empty()) {
    DiffuseScale = vxgi->DiffuseIrradianceScale;
    SpecularScale = vxgi->SpecularIrradianceScale;
    return QV_OK;
  }
  std::uint32_t lo = 0, hi = 0;
  const float e = Bracket(time, lo, hi);
  CGiKey out;
  QV_TRY(InterpolateKeys(Keys[lo], Keys[hi], out, e));
  DiffuseScale = out.DiffuseScale;
  SpecularScale = out.SpecularScale;
  return QV_OK;
}

Result CGiKeyControl::CopyTo(CBase* target, std::vector<CPointer<CBase>>& displaced) const {
  // The base copy rejects targets outside the family; CopyKeysTo then asks for this exact kind of
  // control. A family member of another kind therefore receives the scales before the error is
  // returned.
  QV_TRY(CGiBaseControl::CopyTo(target, displaced));
  return CopyKeysTo(target);
}

Result CGiKeyControl::LoadKeys(CIoStream& stream) {
  return scene_keys::ReadOrKeep(stream, Keys, [&](CGiKey& k) { return k.Load(stream); });
}

Result CGiKeyControl::Load(CIoStream& stream, CMemberLink& link, CProgress* progress) {
  QV_TRY(CGiBaseControl::Load(stream, link, progress));
  return LoadKeys(stream);
}

Result CGiKeyControl::LoadLegacy(CIoStream& stream, CMemberLink& link, CProgress* progress) {
  QV_TRY(CGiBaseControl::LoadLegacy(stream, link, progress));
  return LoadKeys(stream);
}

Result CGiKeyControl::Save(CIoStream& stream, CProgress* progress) const {
  QV_TRY(CGiBaseControl::Save(stream, progress));
  return scene_keys::Write(stream, Keys);
}

// The keys, then the data-control part: a key control shows no family
// group of its own.
void CGiKeyControl::DescribeMembers(IMemberVisitor& visitor) {
  scene_keys::Describe(visitor, u"CGiKeyControl Member", Keys);
  CDataControl::DescribeMembers(visitor);
}

// ---------------------------------------------------------------- clip control

Result CGiClipControl::NoClipKeys() {
  // With no clip keys the object's present scales become the outputs, and QV_NOTHING tells the
  // caller that nothing was evaluated.
  CVxgiObject* vxgi = Target();
  if (vxgi == nullptr) return QV_E_BAD_DATA;
  DiffuseScale = vxgi->DiffuseIrradianceScale;
  SpecularScale = vxgi->SpecularIrradianceScale;
  return QV_NOTHING;
}

void CGiClipControl::TakeOutputs(const Snapshot& s) {
  DiffuseScale = s.Diffuse;
  SpecularScale = s.Specular;
}

void CGiClipControl::BlendOutputs(const Snapshot& from, const Snapshot& to, float d, float w, const CClipKey& next) {
  // The curve's result is turned round: if it returns 0.25, k is 0.75, and scales going from 1.0
  // to 3.0 give 2.5. The division needs a w other than zero.
  const float k = 1.0f - EvaluateTransitionCurve(d / w, next.TransitionType, next.TransitionStrength);
  DiffuseScale = from.Diffuse + (to.Diffuse - from.Diffuse) * k;
  SpecularScale = from.Specular + (to.Specular - from.Specular) * k;
}

void CGiClipControl::DescribeTitle(IMemberVisitor& visitor) {
  // An empty group: the title is shown with no members below it.
  visitor.BeginGroup(u"CGiClipControl Member");
  visitor.EnterGroup();
  visitor.LeaveGroup();
}

void CGiClipControl::AfterCopyTo(CGiClipControl& target) const { target.InvalidateUpdate(); }

}  // namespace QV
