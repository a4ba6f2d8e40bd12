/*
 * Computes a node's local transform by mixing stored target transforms according to named weights.
 * Names, their hashes and the targets are parallel lists joined by index. EvaluateRts looks up
 * each hash in the linked weight object, BlendTargets combines the weighted targets, and the
 * result becomes Local, from which the world transform is updated. The control also holds layers
 * and clip keys, which are copied and stored along with the blend data. Whenever names change, the
 * hashes must be rebuilt, because evaluation never looks at the names themselves.
 */
#include "qv/facial/RtsBlendControl.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "LayerParts.h"
#include "qv/character/CustomDataIo.h"
#include "qv/control/ChildControls.h"
#include "qv/control/RTSLayerControl.h"
#include "qv/object/ClassCreator.h"
#include "qv/object/CustomData.h"
#include "qv/object/MemberVisitor.h"
#include "qv/persistence/MemberLink.h"
#include "qv/persistence/StreamIo.h"

namespace QV {

namespace {

// Equal rotations: the same quaternion or its negation, within 1e-5.
bool SameRotation(const CQuaternion<float>& a, const CQuaternion<float>& b) {
  // A quaternion and its negation describe the same rotation, so (0, 0, 0, 1) and (0, 0, 0, -1)
  // count as equal. The factor s flips the sign for the second try.
  auto near = [](const CQuaternion<float>& p, const CQuaternion<float>& q, float s) {
    return std::fabs(p.x - s * q.x) <= 1e-5f && std::fabs(p.y - s * q.y) <= 1e-5f &&
           std::fabs(p.z - s * q.z) <= 1e-5f && std::fabs(p.w - s * q.w) <= 1e-5f;
  };
  return near(a, b, 1.0f) || near(a, b, -1.0f);
}

// Scale, translation and sign must match exactly; only the two rotations get a tolerance.
// SetBlendTarget relies on this to spot an unchanged target.
bool SameTransform(const CTransform<float>& a, const CTransform<float>& b) {
  return a.Sign == b.Sign && a.Scale.x == b.Scale.x && a.Scale.y == b.Scale.y && a.Scale.z == b.Scale.z &&
         a.Translate.x == b.Translate.x && a.Translate.y == b.Translate.y && a.Translate.z == b.Translate.z &&
         SameRotation(a.Stretch, b.Stretch) && SameRotation(a.Rotate, b.Rotate);
}

}  // namespace

// The clip base is built on this object instead of being copied, so it refers to the new holder;
// its keys are then assigned in the body. The weight object is shared with the source, and Layers
// is not copied here.
CRtsBlendControl::CRtsBlendControl(const CRtsBlendControl& other)
    : CRTSControl(other),
      CClipBase<CClipKey>(this),
      LastIndex(other.LastIndex),
      UpdateType(other.UpdateType),
      WeightObject(other.WeightObject),
      Targets(other.Targets),
      WeightNameList(other.WeightNameList),
      WeightNameHashList(other.WeightNameHashList) {
  Keys = other.Keys;
}

CRtsBlendControl::~CRtsBlendControl() { RemoveAllLayers(false); }

Result CRtsBlendControl::CreateInstance(CPointer<CBase>& out) { return CreateObjectOf<CRtsBlendControl>(out); }

void CRtsBlendControl::RebuildHashes() {
  WeightNameHashList.clear();
  for (const WString& name : WeightNameList) WeightNameHashList.push_back(FacialWeightNameHash(name));
}

// Returns the list size when the name is absent, so callers must compare before indexing. If a
// name occurs twice, the first one is found.
std::size_t CRtsBlendControl::IndexOf(const WString& name) const {
  return static_cast<std::size_t>(std::find(WeightNameList.begin(), WeightNameList.end(), name) -
                                  WeightNameList.begin());
}

// Replaces the target of a known name or appends a new name, hash and target together. An equal
// transform returns QV_NOTHING and leaves the control unmodified.
Result CRtsBlendControl::SetBlendTarget(const WString& name, const CTransform<float>& target) {
  const std::size_t i = IndexOf(name);
  if (i < WeightNameList.size() && i < Targets.size()) {
    if (SameTransform(Targets[i], target)) return QV_NOTHING;
    Targets[i] = target;
  } else {
    try {
      WeightNameList.push_back(name);
      WeightNameHashList.push_back(FacialWeightNameHash(name));
      Targets.push_back(target);
    } catch (const std::bad_alloc&) {
      return QV_E_OUT_OF_MEMORY;
    }
  }
  SetModified(true);
  return QV_OK;
}

// Accepts the control's own lists as arguments and then skips the assignment. Lengths are not
// compared, but they need to match: EvaluateRts makes one weight per name, and BlendTargets gives
// the identity when that differs from the number of targets.
void CRtsBlendControl::SetBlendTargets(const std::vector<WString>& names, const std::vector<CTransform<float>>& targets) {
  if (&targets != &Targets) Targets = targets;
  if (&names != &WeightNameList) WeightNameList = names;
  RebuildHashes();
  SetModified(true);
}

// An index past the end is ignored. Unlike SetBlendTarget, this marks the control modified even if
// the transform is the same.
void CRtsBlendControl::SetBlendTargetTransform(std::size_t index, const CTransform<float>& target) {
  if (index >= Targets.size()) return;
  Targets[index] = target;
  SetModified(true);
}

Result CRtsBlendControl::RemoveBlendTarget(const WString& name) {
  const std::size_t i = IndexOf(name);
  if (i >= WeightNameList.size()) return QV_NOTHING;
  WeightNameList.erase(WeightNameList.begin() + static_cast<std::ptrdiff_t>(i));
  // Each list is tested on its own, since their lengths may differ.
  if (i < WeightNameHashList.size()) WeightNameHashList.erase(WeightNameHashList.begin() + static_cast<std::ptrdiff_t>(i));
  if (i < Targets.size()) Targets.erase(Targets.begin() + static_cast<std::ptrdiff_t>(i));
  SetModified(true);
  return QV_OK;
}

Result CRtsBlendControl::RenameBlendTarget(const WString& oldName, const WString& newName) {
  const std::size_t i = IndexOf(oldName);
  if (i >= WeightNameList.size()) return QV_E_FAIL;
  WeightNameList[i] = newName;
  // Without new hashes, evaluation would go on looking for the weight of the old name.
  RebuildHashes();
  SetModified(true);
  return QV_OK;
}

Result CRtsBlendControl::SetWeightName(std::size_t index, const WString& name) {
  if (index >= WeightNameList.size()) return QV_E_RANGE;
  WeightNameList[index] = name;
  RebuildHashes();
  return QV_OK;
}

// Moves from rest towards each target by its weight and accumulates the results. Weights of
// exactly zero are skipped, so with all weights at zero the result is the identity.
CTransform<float> CRtsBlendControl::BlendTargets(const std::vector<float>& weights) const {
  CTransform<float> r = CTransform<float>::Identity();
  if (weights.size() != Targets.size()) return r;
  for (std::size_t i = 0; i < Targets.size(); ++i) {
    if (weights[i] == 0.0f) continue;
    CTransform<float> rest = CTransform<float>::Identity();
    // The rest pose takes on the target's mirroring, so both ends of the interpolation have the
    // same sign.
    if (Targets[i].Sign < 0.0f) rest.Sign = -1.0f;
    r = AddFacialPose(r, InterpolateTransform(rest, Targets[i], weights[i]));
  }
  return r;
}

// Stacks pose y on pose x: scales multiply and translations add, so scales 2 and 1.5 give 3 while
// translations 1 and 2 also give 3. Rotations multiply, and since that depends on order, the order
// of targets can affect the blend.
CTransform<float> AddFacialPose(const CTransform<float>& x, const CTransform<float>& y) {
  CTransform<float> out;
  // The smaller sign wins, so the result is mirrored if either pose is; two mirrored poses don't
  // cancel out.
  out.Sign = std::min(x.Sign, y.Sign);
  out.Scale = CVector3<float>(x.Scale.x * y.Scale.x, x.Scale.y * y.Scale.y, x.Scale.z * y.Scale.z);
  out.Stretch = x.Stretch * y.Stretch;
  out.Rotate = x.Rotate * y.Rotate;
  out.Translate = CVector3<float>(x.Translate.x + y.Translate.x, x.Translate.y + y.Translate.y,
                                  x.Translate.z + y.Translate.z);
  return out;
}

Result CRtsBlendControl::EvaluateRts(QVTime) {
  if (!Active) return QV_NOTHING;
  // Names missing from the weight table keep weight 0. Without a weight object all weights stay 0
  // and Local becomes the identity.
  std::vector<float> w(WeightNameHashList.size(), 0.0f);
  if (WeightObject) {
    const auto& table = WeightObject->GetWeights();
    for (std::size_t i = 0; i < w.size(); ++i)
      if (auto it = table.find(WeightNameHashList[i]); it != table.end()) w[i] = it->second;
  }
  // Local must be set first, because the world transform is derived from it.
  Local = BlendTargets(w);
  UpdateWorldFromLocal();
  return QV_OK;
}

Result CRtsBlendControl::SetControlledObject(CTelra* object) {
  // The base call is an argument, so it completes before SourcesFollow runs and receives its
  // result.
  return SourcesFollow(object, CRTSControl::SetControlledObject(object));
}

float CRtsBlendControl::GetPriorityAt(QVTime time) const { return PriorityInPlayAt(time, Priority); }

bool CRtsBlendControl::IsEnabledAt(QVTime time) const { return EnabledInPlayAt(time); }

// ---------------------------------------------------------------- object protocol

Result CRtsBlendControl::RemapReferences(const CloneMap& map) {
  QV_TRY(CRTSControl::RemapReferences(map));
  if (WeightObject)
    if (auto it = map.find(WeightObject.Get()); it != map.end())
      WeightObject = ObjectCast<CFacialWeightObject>(it->second);
  return QV_OK;
}

QV_CHILD_CONTROL_WALKS(CRtsBlendControl, CRTSControl, Layers)

QV_CLIP_HOLDER_CLONES(CRtsBlendControl, CRTSControl)

Result CRtsBlendControl::CopyTo(CBase* target, std::vector<CPointer<CBase>>& displaced) const {
  CRtsBlendControl* t = nullptr;
  // Sets t to the cast target; on failure the method returns before t is used.
  QV_TRY((layer_parts::CopyClipHolder<CRtsBlendControl, CRTSControl>(*this, target, displaced, t)));
  t->LastIndex = LastIndex;
  // The weight object is shared, not duplicated, so both controls then follow the same weights.
  t->WeightObject = WeightObject.Get();
  if (t != this) {
    t->Targets = Targets;
    t->WeightNameList = WeightNameList;
    t->WeightNameHashList = WeightNameHashList;
  }
  return QV_OK;
}

Result CRtsBlendControl::Load(CIoStream& stream, CMemberLink& link, CProgress* progress) {
  // Older streams hold only the base part for this class, so none of the fields below are read.
  // ResolveReferences makes the same version test to stay in step.
  if (StreamVersion(stream) <= 301) return CRTSControl::LoadLegacy(stream, link, progress);
  QV_TRY(CRTSControl::Load(stream, link, progress));
  QV_TRY(StreamReadObjectReferenceList(stream, link, Layers));
  std::vector<std::uint8_t> flags;
  QV_TRY(ReadCountedArray(stream, flags));
  ControlStatic.assign(flags.begin(), flags.end());
  // Keeps one flag per layer even if the stored flag count differs; missing flags become false.
  ControlStatic.resize(Layers.size(), false);
  QV_TRY(ReadClipKeys(stream, 78));
  QV_TRY(ReadI32(stream, UpdateType));
  QV_TRY(StreamReadObjectReference64(stream, link));
  QV_TRY(StreamReadTransformVector(stream, Targets));
  std::vector<WString> names;
  QV_TRY(StreamReadWStringVector(stream, names));
  WeightNameList = std::move(names);
  // Hashes are not stored in the stream, so they are derived again from the loaded names.
  RebuildHashes();
  return QV_OK;
}

Result CRtsBlendControl::ResolveReferences(CIoStream& stream, CMemberLink& link) {
  QV_TRY(CRTSControl::ResolveReferences(stream, link));
  if (StreamVersion(stream) <= 301) return QV_OK;
  // Layers come before the weight object, matching the order in which Load read the references.
  for (auto& slot : Layers) slot.Reset(ResolveNextReferenceAs<CRTSControl>(stream, link));
  WeightObject = ResolveNextReferenceAs<CFacialWeightObject>(stream, link);
  return QV_OK;
}

Result CRtsBlendControl::PostLoad(CIoStream& stream) {
  // The base step is passed in as a callback, so the helper runs it as part of its own work on the
  // layers.
  QV_TRY(child_controls::PostLoadDroppingCycles(*this, Layers, [&] { return CRTSControl::PostLoad(stream); }));
  // Keys of older clip-key layouts, or with a length offset, measured their
  // pass from the source's length plus the offset. Current keys are kept as
  // they are.
  const bool olderKeys = StoredClassVersion(stream, rtti::CClipKey) < 103;
  ResolveLegacyKeyLengths(!olderKeys);
  return QV_OK;
}

// Must mirror Load: SaveClipPart covers the layers, flags and keys that are read before
// UpdateType.
Result CRtsBlendControl::Save(CIoStream& stream, CProgress* progress) const {
  QV_TRY(CRTSControl::Save(stream, progress));
  QV_TRY(SaveClipPart(stream));
  QV_TRY(WriteValue(stream, UpdateType));
  QV_TRY(WriteObjectReference(stream, WeightObject.Get()));
  QV_TRY(StreamWriteTransformVector(stream, Targets));
  QV_TRY(WriteValue(stream, static_cast<std::uint32_t>(WeightNameList.size())));
  for (const WString& name : WeightNameList) QV_TRY(WriteWString(stream, name));
  return QV_OK;
}

void CRtsBlendControl::DescribeMembers(IMemberVisitor& visitor) {
  visitor.BeginGroup(u"CRtsBlendControl Member");
  visitor.EnterGroup();
  visitor.MemberUInt(u"LastIndex", &LastIndex, true);
  visitor.MemberUInt64Value(u"WeightNameList count", WeightNameList.size());
  visitor.MemberStringList(u"WeightNameList", &WeightNameList, true);
  visitor.MemberUInt64Value(u"Target count", Targets.size());
  // Each target is shown under its name, so the loop stops at the shorter of the two lists.
  for (std::size_t i = 0; i < Targets.size() && i < WeightNameList.size(); ++i)
    DescribeTransformMembers(visitor, WeightNameList[i], Targets[i], false);
  DescribeUpdateAndClipPart(visitor, UpdateType);
  visitor.LeaveGroup();
  CRTSControl::DescribeMembers(visitor);
}

QV_CHILD_SLOTS_ENUM(CRtsBlendControl, CRTSControl, Layers)

std::uint64_t CRtsBlendControl::GetMemorySize() const {
  std::uint64_t text = 0;
  for (const WString& name : WeightNameList) text += name.size() * 2;
  return CRTSControl::GetMemorySize() + 96 + Layers.size() * sizeof(void*) + Keys.size() * sizeof(CClipKey) +
         Targets.size() * 60 + text + WeightNameHashList.size() * 8;
}

}  // namespace QV
