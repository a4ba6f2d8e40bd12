/*
 * Poses a bone for a blink, driven either by the current facial weights of a character or by
 * weight keys over time. Both controls turn their input into one closing weight, let BlinkPose
 * blend the bone's transform with it, pass the result through ApplyBlinkConstraint and only then
 * rebuild the world transform from Local. The closing rotation, the optional destination object
 * and the constraint live in a shared shape, whose helpers also do its reading, writing, copying
 * and relinking. Loading only reads object references; ResolveReferences must follow and take them
 * in the order they were read.
 */
#include "qv/facial/BlinkControls.h"

#include <algorithm>
#include <new>

#include "qv/character/CustomDataIo.h"
#include "qv/object/ClassCreator.h"
#include "qv/object/MemberReports.h"
#include "qv/object/MemberVisitor.h"
#include "qv/persistence/MemberLink.h"
#include "qv/persistence/StreamIo.h"

namespace QV {

namespace {

// A bone without a parent gets identity, so its local and world positions coincide.
CMatrix4<float> ParentWorld(const CSpatial& bone) {
  const CSpatial* parent = bone.GetParent();
  return parent != nullptr ? parent->WorldMatrix : CMatrix4<float>::Identity();
}

// Searches under root for an object with the name of `like` whose class is `record` or derives
// from it. Both pointers are dereferenced, so callers check them first.
template <class T>
T* FindNamed(CBase* root, const CBase* like, const CRtti& record) {
  ObjectFilter filter;
  const WString name = like->GetName();
  // The filter keeps only the address of the local string, so it must not outlive this call.
  filter.Name = &name;
  filter.Rtti = &record;
  filter.Derived = true;
  return ObjectCast<T>(root->FindObject(filter));
}

}  // namespace

// ---------------------------------------------------------------- the shared pose

CTransform<float> CBlinkShape::BlinkPose(const CSpatial& bone, float w) const {
  // Starting from the bone's current local transform keeps its scale, and without a Dst its
  // translation as well.
  CTransform<float> p = bone.Local;
  // The closed rotation is taken from the basis pose, while the slerp starts at the current local
  // rotation: weight 0 keeps the current rotation and 1 reaches the closed one.
  const CQuaternion<float> closed = bone.Basis.Rotate * Offset;
  CQuaternion<float>::Slerp(p.Rotate, w, bone.Local.Rotate, closed);
  if (Dst) {
    // Dst's position is expressed in the bone's own space, so WorldMatrix and Local must describe
    // the same pose here.
    const CVector3<float> d = InverseOrIdentity(bone.WorldMatrix).TransformCoord(Dst->WorldMatrix.GetTranslation());
    CMatrix3<float> s, r;
    CMatrix4<float> local;
    TransformToWorldRecords(bone.Local, s, r, local);
    // The local 3x3 part turns the weighted offset into parent space, where Translate lives. With
    // an unrotated, unscaled bone, d = (0, -4, 0) and w = 0.25 add (0, -1, 0), a quarter of the
    // way to Dst.
    const CVector3<float> step = local.GetMatrix3().Transform(d * w);
    p.Translate = CVector3<float>(p.Translate.x + step.x, p.Translate.y + step.y, p.Translate.z + step.z);
  }
  return p;
}

// Limits the translation alone; rotation and scale pass through. Without the flag or a Dst the
// transform comes back unchanged.
CTransform<float> CBlinkShape::ApplyBlinkConstraint(const CSpatial& bone, CTransform<float> t) const {
  if (!Contraint || !Dst) return t;
  const CMatrix4<float> w = ParentWorld(bone);
  const CMatrix4<float> m = InverseOrIdentity(Dst->WorldMatrix) * ConstraintSpace;
  CVector3<float> q = m.TransformCoord(w.TransformCoord(t.Translate));
  // In constraint space the position may not go below the plane y = 0: (2, -3, 1) becomes (2, 0,
  // 1). The next step undoes the two mappings in reverse order to return to parent space.
  q.y = std::max(q.y, 0.0f);
  t.Translate = InverseOrIdentity(w).TransformCoord(InverseOrIdentity(m).TransformCoord(q));
  return t;
}

// Dst itself is not set here, since its reference is resolved later. The field order must stay
// equal to that of WriteShape.
Result CBlinkShape::ReadShape(CIoStream& stream, CMemberLink& link) {
  QV_TRY(StreamReadObjectReference64(stream, link));
  QV_TRY(ReadValue(stream, Offset));
  QV_TRY(ReadBool8(stream, Contraint));
  return ReadValue(stream, ConstraintSpace);
}

Result CBlinkShape::WriteShape(CIoStream& stream) const {
  QV_TRY(WriteObjectReference(stream, Dst.Get()));
  QV_TRY(WriteValue(stream, Offset));
  QV_TRY(WriteBool8(stream, Contraint));
  return WriteValue(stream, ConstraintSpace);
}

// The copy points at the same Dst as the source; RemapShape can later redirect it to a cloned
// object.
void CBlinkShape::CopyShapeTo(CBlinkShape& t) const {
  t.Dst = Dst.Get();
  t.Offset = Offset;
  t.Contraint = Contraint;
  t.ConstraintSpace = ConstraintSpace;
}

// A Dst that was not cloned has no entry in the map and stays as it is.
void CBlinkShape::RemapShape(const CloneMap& map) {
  if (Dst)
    if (auto it = map.find(Dst.Get()); it != map.end()) Dst = ObjectCast<CSpatial>(it->second);
}

void CBlinkShape::RelinkShape(CBase* root) {
  if (Dst) Dst = FindNamed<CSpatial>(root, Dst.Get(), rtti::CSpatial);
}

void CBlinkShape::DescribeShape(IMemberVisitor& visitor) {
  visitor.MemberObject(u"Dst", Dst.Get());
  visitor.MemberQuaternion(u"Offset", &Offset.x, false);
  visitor.MemberBool(u"Contraint", &Contraint, false);
  ReportMatrix(visitor, u"ConstraintSpace", ConstraintSpace);
}

// ---------------------------------------------------------------- RTS blink

Result CRtsBlinkControl::CreateInstance(CPointer<CBase>& out) { return CreateObjectOf<CRtsBlinkControl>(out); }

// Rebuilds the hashes so that entry i belongs to name i. BlinkWeight looks up hashes only, so a
// change to the names must come through here to take effect.
void CRtsBlinkControl::SetWeightNames(const std::vector<WString>& names) {
  if (&names != &WeightNames) WeightNames = names;
  WeightNameHashes.clear();
  for (const WString& name : WeightNames) WeightNameHashes.push_back(FacialWeightNameHash(name));
  SetModified(true);
}

// Sums the current weights of the listed names and caps the sum at 1: 0.7 and 0.6 give 1.0. Names
// missing from the table add nothing, a name listed twice counts twice, and there is no lower
// limit.
float CRtsBlinkControl::BlinkWeight() const {
  float w = 0.0f;
  if (!WeightObject) return w;
  const auto& table = WeightObject->GetWeights();
  for (std::uint64_t hash : WeightNameHashes)
    if (auto it = table.find(hash); it != table.end()) w += it->second;
  return std::min(w, 1.0f);
}

// The time is ignored because the weights are read as they stand in the weight object, which
// therefore has to be up to date before this runs.
Result CRtsBlinkControl::EvaluateRts(QVTime) {
  if (!Active) return QV_NOTHING;
  CSpatial* bone = GetSpatial();
  if (bone == nullptr) return QV_E_INVALID_ARG;
  if (WeightObject)
    Local = BlinkPose(*bone, BlinkWeight());
  else
    CaptureObjectTransform();
  // The constraint applies to the captured pose as well, and must precede the world update, which
  // works from Local.
  Local = ApplyBlinkConstraint(*bone, Local);
  UpdateWorldFromLocal();
  return QV_OK;
}

// Raises the depth through both inputs of the pose, Dst and the object that the weight object
// controls. An inactive control reads neither and adds no dependency.
Result CRtsBlinkControl::ComputeInputRtsDepth(QVTime time, std::int32_t& depth, DepthProbe& probe) {
  if (Active) {
    if (Dst) Dst->RaiseRtsDepth(time, depth, probe);
    if (WeightObject)
      if (auto* s = ObjectCast<CSpatial>(WeightObject->GetControlledObject())) s->RaiseRtsDepth(time, depth, probe);
  }
  return QV_NOTHING;
}

Result CRtsBlinkControl::RemapReferences(const CloneMap& map) {
  QV_TRY(CRTSControl::RemapReferences(map));
  RemapShape(map);
  if (WeightObject)
    if (auto it = map.find(WeightObject.Get()); it != map.end())
      WeightObject = ObjectCast<CFacialWeightObject>(it->second);
  return QV_OK;
}

Result CRtsBlinkControl::RelinkByName(CBase* root) {
  if (root == nullptr) return QV_E_INVALID_ARG;
  // Root is checked first because the search calls straight into it.
  RelinkShape(root);
  if (WeightObject) WeightObject = FindNamed<CFacialWeightObject>(root, WeightObject.Get(), rtti::CFacialWeightObject);
  return CRTSControl::RelinkByName(root);
}

Result CRtsBlinkControl::Clone(CPointer<CBase>& out) const { return CloneByCopy(*this, out); }

Result CRtsBlinkControl::CopyTo(CBase* target, std::vector<CPointer<CBase>>& displaced) const {
  QV_TRY(CRTSControl::CopyTo(target, displaced));
  auto* t = ObjectCast<CRtsBlinkControl>(target);
  if (t == nullptr) return QV_E_BAD_DATA;
  CopyShapeTo(*t);
  t->WeightObject = WeightObject.Get();
  return QV_OK;
}

Result CRtsBlinkControl::Load(CIoStream& stream, CMemberLink& link, CProgress* progress) {
  // Streams up to 301 hold only the base part here, so shape and names keep their present values.
  if (StreamVersion(stream) <= 301) return CRTSControl::LoadLegacy(stream, link, progress);
  QV_TRY(CRTSControl::Load(stream, link, progress));
  QV_TRY(ReadShape(stream, link));
  QV_TRY(StreamReadObjectReference64(stream, link));
  std::vector<WString> names;
  QV_TRY(StreamReadWStringVector(stream, names));
  // Goes through the setter because the stream holds names only; their hashes are computed again.
  SetWeightNames(names);
  return QV_OK;
}

Result CRtsBlinkControl::ResolveReferences(CIoStream& stream, CMemberLink& link) {
  QV_TRY(CRTSControl::ResolveReferences(stream, link));
  // Load read no references of its own for these versions, so none may be taken here.
  if (StreamVersion(stream) <= 301) return QV_OK;
  Dst = ResolveNextReferenceAs<CSpatial>(stream, link);
  WeightObject = ResolveNextReferenceAs<CFacialWeightObject>(stream, link);
  return QV_OK;
}

Result CRtsBlinkControl::Save(CIoStream& stream, CProgress* progress) const {
  QV_TRY(CRTSControl::Save(stream, progress));
  QV_TRY(WriteShape(stream));
  QV_TRY(WriteObjectReference(stream, WeightObject.Get()));
  return StreamWriteWStringVector(stream, WeightNames);
}

void CRtsBlinkControl::DescribeMembers(IMemberVisitor& visitor) {
  visitor.BeginGroup(u"CRtsBlinkControl Member");
  visitor.EnterGroup();
  visitor.MemberUInt(u"LastIndex", &LastIndex, true);
  DescribeShape(visitor);
  visitor.MemberObject(u"FacialWeightObject", WeightObject.Get());
  visitor.LeaveGroup();
  CRTSControl::DescribeMembers(visitor);
}

std::uint64_t CRtsBlinkControl::GetMemorySize() const {
  std::uint64_t text = 0;
  // An estimate: a five-character name counts 32 + 10 bytes, and its hash 8 more.
  for (const WString& name : WeightNames) text += 32 + name.size() * 2;
  return CRTSControl::GetMemorySize() + 120 + text + WeightNameHashes.size() * 8;
}

// ---------------------------------------------------------------- keyed blink

const TFieldTable<CBlinkControl::CBlinkKey>& CBlinkControl::CBlinkKey::Fields() {
  static const TFieldTable<CBlinkKey> table(nullptr, {Field<&CBlinkKey::Weight>(u"Weight")});
  return table;
}

Result CBlinkControl::CreateInstance(CPointer<CBase>& out) { return CreateObjectOf<CBlinkControl>(out); }

// Interpolates between the two keys around t, shaping the fraction by the later key's transition
// type. Weights 0.2 and 0.8 with a curve value of 0.5 give 0.5; no keys give 0.
float CBlinkControl::WeightAt(QVTime t) {
  float f = 0.0f;
  std::uint32_t lo = 0, hi = 0;
  if (FindKeyIndexAtTime(t, Keys, LastIndex, f, lo, hi) == KS_NO_KEYS) return 0.0f;
  const float e = EvaluateTransitionCurve(f, Keys[hi].TransitionType, 50.0f);
  return Keys[lo].Weight + (Keys[hi].Weight - Keys[lo].Weight) * e;
}

Result CBlinkControl::EvaluateRts(QVTime time) {
  const Result base = CControl::EvaluateRts(time);
  // A base result of failure or QV_NOTHING ends the update before the pose is touched.
  if (Failed(base) || base == QV_NOTHING) return base;
  CSpatial* bone = GetSpatial();
  if (bone == nullptr) return QV_E_INVALID_ARG;
  std::int32_t loops = 0;
  // The keys are searched in the control's local time; the loop count is not used.
  const QVTime t = ToLocalTime(time, GetLastKeyTime(), loops);
  if (Keys.empty())
    CaptureObjectTransform();
  else
    Local = BlinkPose(*bone, WeightAt(t));
  Local = ApplyBlinkConstraint(*bone, Local);
  UpdateWorldFromLocal();
  return QV_OK;
}

Result CBlinkControl::ComputeInputRtsDepth(QVTime time, std::int32_t& depth, DepthProbe& probe) {
  if (!Active || !Dst) return QV_NOTHING;
  const Result r = Dst->RaiseRtsDepth(time, depth, probe);
  // The depth goes up by one more step whatever the call on Dst returned.
  ++depth;
  return r;
}

Result CBlinkControl::GatherInputs(UpdateSets& sets, bool onlyMarked) {
  return Dst ? Dst->GatherRtsUpdate(sets, onlyMarked) : QV_NOTHING;
}

Result CBlinkControl::RemapReferences(const CloneMap& map) {
  QV_TRY(CRTSControl::RemapReferences(map));
  RemapShape(map);
  return QV_OK;
}

Result CBlinkControl::RelinkByName(CBase* root) {
  if (root == nullptr) return QV_E_INVALID_ARG;
  RelinkShape(root);
  return CRTSControl::RelinkByName(root);
}

Result CBlinkControl::Clone(CPointer<CBase>& out) const { return CloneByCopy(*this, out); }

Result CBlinkControl::CopyTo(CBase* target, std::vector<CPointer<CBase>>& displaced) const {
  QV_TRY(CRTSControl::CopyTo(target, displaced));
  auto* t = ObjectCast<CBlinkControl>(target);
  if (t == nullptr) return QV_E_BAD_DATA;
  CopyShapeTo(*t);
  // The guard skips assigning the key list to itself when the target is this control.
  if (t != this) t->Keys = Keys;
  return QV_OK;
}

// Times (floats below 1.2, then int32, all in milliseconds), weights and
// transition types; one key per time.
Result CBlinkControl::ReadLegacyKeys(CIoStream& stream, std::int32_t version) {
  std::vector<QVTime> times;
  std::vector<float> weights;
  std::vector<std::int32_t> types;
  QV_TRY(StreamReadKeyTimes(stream, version, times, 1, 2));
  QV_TRY(StreamReadFloatVector(stream, weights));
  QV_TRY(StreamReadUInt32Vector(stream, types));
  // The times decide the number of keys. With three times and two weights, the third key keeps its
  // default weight; surplus weights or types are dropped.
  std::vector<CBlinkKey> keys(times.size());
  for (std::size_t i = 0; i < times.size(); ++i) {
    keys[i].Time = times[i];
    ConvertLegacyTimeToTicks(keys[i].Time);
    if (i < weights.size()) keys[i].Weight = weights[i];
    if (i < types.size()) keys[i].TransitionType = types[i];
  }
  // Replaced only after all three arrays were read, so a failed read leaves the old keys in place.
  Keys = std::move(keys);
  return QV_OK;
}

Result CBlinkControl::Load(CIoStream& stream, CMemberLink& link, CProgress* progress) {
  if (StreamVersion(stream) <= 301) return CBlinkControl::LoadLegacy(stream, link, progress);
  QV_TRY(CRTSControl::Load(stream, link, progress));
  return LoadOwnPart(stream, link, StoredClassVersion(stream, Rtti()), false);
}

Result CBlinkControl::LoadLegacy(CIoStream& stream, CMemberLink& link, CProgress* progress) {
  QV_TRY(CRTSControl::LoadLegacy(stream, link, progress));
  // The legacy layout stores this class's version after the base part, and it must be read before
  // LoadOwnPart asks for it.
  QV_TRY(ReadClassVersion(Rtti(), stream));
  // Overrides the mode for base parts older than 202, so it has to come after the base load.
  if (StoredClassVersion(stream, rtti::CRTSControl) < 202) SlaveMode = SM_CURRENT_WORLD;
  return LoadOwnPart(stream, link, StoredClassVersion(stream, Rtti()), true);
}

Result CBlinkControl::LoadOwnPart(CIoStream& stream, CMemberLink& link, std::int32_t version, bool legacy) {
  if (!legacy) {
    QV_TRY(ReadShape(stream, link));
  } else {
    // 1.0 keeps no offset; 1.1 stored it as (w, x, y, z).
    QV_TRY(StreamReadObjectReference64(stream, link));
    if (version >= 101) {
      CQuaternion<float> q;
      QV_TRY(ReadValue(stream, q));
      // In version 101 the first stored value, w, lands in q.x. An identity stored as 1, 0, 0, 0
      // is thus rotated into x = y = z = 0, w = 1.
      Offset = version == 101 ? CQuaternion<float>{q.y, q.z, q.w, q.x} : q;
    }
    QV_TRY(ReadBool8(stream, Contraint));
    QV_TRY(ReadValue(stream, ConstraintSpace));
  }
  // Below 104 the keys are parallel arrays in either layout; key records are read only from the
  // newer layout.
  if (version < 104) return ReadLegacyKeys(stream, version);
  if (legacy) return QV_OK;
  return ReadKeyArray(stream, Keys);
}

Result CBlinkControl::ResolveReferences(CIoStream& stream, CMemberLink& link) {
  QV_TRY(CRTSControl::ResolveReferences(stream, link));
  // Needs no version check, unlike the facial-weight control: both layouts read exactly one
  // reference in LoadOwnPart.
  Dst = ResolveNextReferenceAs<CSpatial>(stream, link);
  return QV_OK;
}

Result CBlinkControl::Save(CIoStream& stream, CProgress* progress) const {
  QV_TRY(CRTSControl::Save(stream, progress));
  QV_TRY(WriteShape(stream));
  // The count precedes the records, and the shape precedes both, as LoadOwnPart expects.
  QV_TRY(WriteValue(stream, static_cast<std::uint32_t>(Keys.size())));
  for (const CBlinkKey& k : Keys) QV_TRY(k.Save(stream));
  return QV_OK;
}

void CBlinkControl::DescribeMembers(IMemberVisitor& visitor) {
  visitor.BeginGroup(u"CBlinkControl Member");
  visitor.EnterGroup();
  visitor.MemberUInt(u"LastIndex", &LastIndex, true);
  DescribeShape(visitor);
  visitor.BeginGroup(u"Blink Keys");
  visitor.EnterGroup();
  ReportItemGroups(visitor, Keys);
  visitor.LeaveGroup();
  visitor.LeaveGroup();
  CRTSControl::DescribeMembers(visitor);
}

std::uint64_t CBlinkControl::GetMemorySize() const {
  return CRTSControl::GetMemorySize() + 112 + Keys.size() * sizeof(CBlinkKey);
}

}  // namespace QV
