/*
 * Holds the state of one IK effector in a base control and gathers such controls in a container
 * whose slot number is the effector number. A frame runs in two steps: EvaluateRts lets each
 * filled slot compute its Data, then ApplyRts hands that Data to the solver. While the slots
 * evaluate, BoneRootToWorldAtClipTime can pose the bone root for a given clip and time and cache
 * the result; the caches are emptied when the pass ends. Loading reads values and references in
 * the order in which Save writes them.
 */
#include "qv/ik/EffectorControls.h"

#include <algorithm>
#include <new>

#include "IkInternal.h"
#include "qv/control/Time.h"
#include "qv/object/CustomData.h"
#include "qv/persistence/StreamIo.h"
#include "qv/scene/Spatial.h"

namespace QV {

// ---- CEffectorBaseControl

WString CEffectorBaseControl::GetName() const {
  // The result is the stored name plus the effector: effector -1 under the name UserLayer gives
  // "UserLayer - Invalid". A lookup by plain name, such as FirstClipNamed, has to compare NameRef
  // instead.
  const std::vector<WString>& names = GetHikEffectorNames();
  return NameRef() + u" - " +
         (Effector >= 0 && Effector < kIkEffectorCount ? names[static_cast<std::size_t>(Effector)] : WString(u"Invalid"));
}

// Puts Data at its rest value, which stands wherever a channel has no keys: DefaultTPose takes
// position and rotation from the solver's T-pose, TPoseTranslation the position alone, Identity
// neither. Only the two T-pose modes need a controlled solver. Data is cleared and Pull set to 1
// before the range check, so that much is done even when QV_E_FAIL comes back.
Result CEffectorBaseControl::ResetEffectorData() {
  Data = CEffectorData();
  Data.Pull = 1.0f;
  if (Effector < 0 || Effector >= kIkEffectorCount) return QV_E_FAIL;
  if (ReferenceMode != DefaultTPose && ReferenceMode != TPoseTranslation) return QV_OK;
  auto* m = ObjectCast<CIkMan>(GetControlledObject());
  if (!m) return QV_E_FAIL;
  Data.T = m->EffectorTPosePositions[static_cast<std::size_t>(Effector)];
  if (ReferenceMode == DefaultTPose) Data.R = m->EffectorTPoseRotations[static_cast<std::size_t>(Effector)];
  return QV_OK;
}

Result CEffectorBaseControl::CopyTo(CBase* target, std::vector<CPointer<CBase>>& replaced) const {
  QV_TRY(CControl::CopyTo(target, replaced));
  auto* t = ObjectCast<CEffectorBaseControl>(target);
  if (!t) return QV_E_BAD_DATA;
  // Data is left out, as it is evaluation output and not part of the stored state; Save leaves it
  // out too.
  t->Effector = Effector;
  t->ReferenceMode = ReferenceMode;
  return QV_OK;
}

Result CEffectorBaseControl::Load(CIoStream& stream, CMemberLink& link, CProgress* progress) {
  QV_TRY(CControl::Load(stream, link, progress));
  QV_TRY(ReadI32(stream, Effector));
  return ReadI32(stream, ReferenceMode);
}

Result CEffectorBaseControl::Save(CIoStream& stream, CProgress* progress) const {
  QV_TRY(CControl::Save(stream, progress));
  QV_TRY(WriteValue(stream, Effector));
  return WriteValue(stream, ReferenceMode);
}

void CEffectorBaseControl::DescribeMembers(IMemberVisitor& v) {
  static const WString kModes[] = {u"DefaultTPose", u"Identity", u""};
  v.BeginGroup(u"CEffectorBaseControl Member");
  v.EnterGroup();
  const std::vector<WString>& names = GetHikEffectorNames();
  if (Effector == -1)
    v.MemberText(u"Effector", u"IE_Invalid");
  else
    v.MemberEnum(u"Effector", &Effector, names.data(), static_cast<std::int32_t>(names.size()), false);
  v.MemberEnum(u"Effector", &ReferenceMode, kModes, 3, false);
  v.BeginGroup(u"EffectorData");
  v.EnterGroup();
  v.MemberVector3(u"Translate", &Data.T.x, true);
  v.MemberQuaternion(u"Rotate", &Data.R.x, true);
  v.MemberFloat(u"TranslateActive", &Data.ActiveT, true);
  v.MemberFloat(u"RotateActive", &Data.ActiveR, true);
  v.MemberFloat(u"Pull", &Data.Pull, true);
  v.MemberFloat(u"Resist", &Data.Resist, true);
  v.LeaveGroup();
  v.LeaveGroup();
  CControl::DescribeMembers(v);
}

std::uint64_t CEffectorBaseControl::GetMemorySize() const {
  return CControl::GetMemorySize() + sizeof(CEffectorBaseControl) - sizeof(CControl);
}

// ---- CEffectorControl

CEffectorControl::CEffectorControl(const CEffectorControl& o)
    : CControl(o), ChannelWeights(o.ChannelWeights), BoneRoot(o.BoneRoot), MotionChannel(o.MotionChannel) {}

CEffectorControl::~CEffectorControl() {
  WorldMatrixCache.clear();
  WorldRotateCache.clear();
}

Result CEffectorControl::CreateInstance(CPointer<CBase>& out) {
  CEffectorControl* c = new (std::nothrow) CEffectorControl;
  if (!c) {
    out.Reset();
    return QV_E_OUT_OF_MEMORY;
  }
  out = c;
  return QV_OK;
}

// Keeps the rule that slot i controls effector i, which ApplyRts relies on. The control also gets
// the same controlled object, since its T-pose lookup needs the solver. A null control empties the
// slot.
Result CEffectorControl::SetEffectorControl(std::uint32_t i, CPointer<CEffectorBaseControl> control) {
  if (i >= Slots.size()) return QV_E_INVALID_ARG;
  if (control) {
    control->AddParentObject(this);
    control->SetControlledObject(GetControlledObject());
    control->SetEffector(static_cast<std::int32_t>(i));
  }
  Slots[i] = control;
  return QV_OK;
}

void CEffectorControl::SetBoneRootAndMotionChannel(CNode* boneRoot, CMotionClipControl* motionChannel) {
  BoneRoot = boneRoot;
  MotionChannel = motionChannel;
  SetModified(true);
}

namespace {

// The point goes through the full matrix, scale included, while the rotation uses the rotation
// matrix alone, so that scale does not get into the quaternion.
void ToWorld(const CMatrix4<float>& world, const CMatrix3<float>& rotate, CVector3<float>& t, CQuaternion<float>& r) {
  CVector3<float>::TransformCoord(t, world);
  r = CQuaternion<float>::MakeFromMatrix3(rotate) * r;
}

}  // namespace

Result CEffectorControl::BoneRootToWorld(CVector3<float>& t, CQuaternion<float>& r) const {
  if (!BoneRoot) return QV_E_FAIL;
  ToWorld(BoneRoot->WorldMatrix, BoneRoot->WorldRotate, t, r);
  return QV_OK;
}

Result CEffectorControl::BoneRootToWorldAtClipTime(CVector3<float>& t, CQuaternion<float>& r, QVTime time,
                                                   std::uint32_t clip) {
  if (!BoneRoot) return QV_E_FAIL;
  // The live node is borrowed for the sampling, so its local transform and world matrices are
  // saved here and put back both on success and after a failed update. Without that the root would
  // keep the pose of the sampled clip.
  const CTransform<float> local = BoneRoot->Local;
  const CMatrix3<float> scale = BoneRoot->WorldScale, rotate = BoneRoot->WorldRotate;
  const CMatrix4<float> world = BoneRoot->WorldMatrix;
  auto restore = [&] {
    BoneRoot->Local = local;
    BoneRoot->WorldScale = scale;
    BoneRoot->WorldRotate = rotate;
    BoneRoot->WorldMatrix = world;
  };
  // Within one evaluation pass several effectors can ask for the same clip and time. The first
  // request updates the root and later ones reuse its matrices: two requests for clip 3 at time
  // 1000 cost one UpdateRts.
  auto cached = WorldMatrixCache.find(clip);
  if (cached != WorldMatrixCache.end() && cached->second.count(time)) {
    BoneRoot->WorldMatrix = cached->second.at(time);
    BoneRoot->WorldRotate = WorldRotateCache[clip][time];
  } else {
    Result u = QV_OK;
    if (MotionChannel) {
      // The channel is limited to this clip just for the update. ClearSingleClip runs before the
      // result is checked, so a failed update does not leave the limit on. Without a channel the
      // root's current matrices are used.
      MotionChannel->SetSingleClip(clip);
      u = BoneRoot->UpdateRts(time);
      MotionChannel->ClearSingleClip();
    }
    if (Failed(u)) {
      restore();
      return u;
    }
    // The caches are emptied at the end of EvaluateRts, so a pose stored outside a pass could
    // outlive a change to the keys. A result is therefore kept only during a pass or for a clip
    // that already has entries.
    if (cached != WorldMatrixCache.end() || Evaluating) {
      WorldMatrixCache[clip][time] = BoneRoot->WorldMatrix;
      WorldRotateCache[clip][time] = BoneRoot->WorldRotate;
    }
  }
  ToWorld(BoneRoot->WorldMatrix, BoneRoot->WorldRotate, t, r);
  restore();
  return QV_OK;
}

Result CEffectorControl::EvaluateRts(QVTime time) {
  const Result base = CControl::EvaluateRts(time);
  if (base != QV_OK) return base;
  Evaluating = true;
  for (const CPointer<CEffectorBaseControl>& slot : Slots) {
    // The extra reference keeps the control alive should its evaluation replace the slot. The
    // slot's result is not looked at, so one failing effector does not stop the rest.
    CPointer<CEffectorBaseControl> hold = slot;
    if (hold) hold->EvaluateRts(time);
  }
  WorldMatrixCache.clear();
  WorldRotateCache.clear();
  Evaluating = false;
  return QV_OK;
}

Result CEffectorControl::ApplyRts() {
  if (!Active) return QV_NOTHING;
  auto* m = ObjectCast<CIkMan>(GetControlledObject());
  if (!m) return QV_E_INVALID_ARG;
  // An empty slot sends nothing, so the solver keeps what it had for that effector.
  for (std::uint32_t i = 0; i < Slots.size(); ++i)
    if (Slots[i]) m->SetEffectorData(i, Slots[i]->Data);
  return QV_OK;
}

Result CEffectorControl::SetControlledObject(CTelra* object) {
  QV_TRY(CControl::SetControlledObject(object));
  for (const auto& slot : Slots)
    if (slot) slot->SetControlledObject(object);
  return QV_OK;
}

QVTime CEffectorControl::GetLastKeyTime() const {
  QVTime last = 0;
  // A slot's key times are in its own time, and dividing by Frequency brings them into this
  // control's time: a last key at 4800 with frequency 2 is reached at 2400. A slot with frequency
  // 0 is left out, which also avoids dividing by zero.
  for (const auto& slot : Slots)
    if (slot && slot->Frequency != 0.0f)
      last = std::max(last, RoundTicks(static_cast<float>(slot->GetLastKeyTime()) / slot->Frequency));
  return last;
}

// Swaps the pointers for their counterparts in the map. A pointer that is set but has no entry is
// an error, so a clone does not silently go on using the original's node or channel.
Result CEffectorControl::RemapReferences(const CloneMap& map) {
  if (BoneRoot) {
    auto it = map.find(BoneRoot);
    if (it == map.end()) return QV_E_INVALID_ARG;
    BoneRoot = static_cast<CNode*>(DynamicCastToNode(it->second));
  }
  if (MotionChannel) {
    auto it = map.find(MotionChannel);
    if (it == map.end()) return QV_E_INVALID_ARG;
    MotionChannel = ObjectCast<CMotionClipControl>(it->second);
  }
  return QV_OK;
}

CBase* CEffectorControl::FindObject(const ObjectFilter& filter) {
  if (CBase* found = CControl::FindObject(filter)) return found;
  for (const auto& slot : Slots)
    if (slot)
      if (CBase* found = slot->FindObject(filter)) return found;
  return nullptr;
}

void CEffectorControl::CollectObjects(std::vector<CBase*>& out, const ObjectFilter& filter) {
  CControl::CollectObjects(out, filter);
  for (const auto& slot : Slots)
    if (slot) slot->CollectObjects(out, filter);
}

bool CEffectorControl::MarkByIdSet(const ObjectIdSet& ids) {
  bool marked = CControl::MarkByIdSet(ids);
  // The call stands left of `|| marked` on purpose: the other way round, a mark already found
  // would skip the call and leave later slots unvisited.
  for (const auto& slot : Slots)
    if (slot) marked = slot->MarkByIdSet(ids) || marked;
  SetMarked(marked);
  return marked;
}

void CEffectorControl::ClearMarks() {
  CControl::ClearMarks();
  for (const auto& slot : Slots)
    if (slot) slot->ClearMarks();
}

Result CEffectorControl::Clone(CPointer<CBase>& out) const { return CloneByCopy(*this, out); }

Result CEffectorControl::CloneWithMap(CPointer<CBase>& out, CloneMap& map, void* context) const {
  const Result r = CControl::CloneWithMap(out, map, context);
  if (r != QV_OK) return r;
  auto* clone = ObjectCast<CEffectorControl>(out.Get());
  if (!clone) return QV_E_BAD_DATA;
  // The copy constructor leaves the slots out, so each filled one is cloned here with the same map
  // and given the clone as a parent.
  for (std::size_t i = 0; i < Slots.size(); ++i) {
    if (!Slots[i]) continue;
    CPointer<CBase> slot;
    QV_TRY(Slots[i]->CloneWithMap(slot, map, context));
    auto* control = ObjectCast<CEffectorBaseControl>(slot.Get());
    if (!control) return QV_E_BAD_DATA;
    control->AddParentObject(clone);
    clone->Slots[i] = control;
  }
  return QV_OK;
}

Result CEffectorControl::CopyTo(CBase* target, std::vector<CPointer<CBase>>& replaced) const {
  QV_TRY(CControl::CopyTo(target, replaced));
  auto* t = ObjectCast<CEffectorControl>(target);
  if (!t) return QV_E_BAD_DATA;
  if (t != this) t->ChannelWeights = ChannelWeights;
  // The slots are shared with the target, not cloned as in CloneWithMap. The controls they push
  // out go into `replaced`, which keeps them alive until the caller lets go.
  for (std::size_t i = 0; i < Slots.size(); ++i) {
    if (t->Slots[i]) replaced.emplace_back(t->Slots[i].Get());
    t->Slots[i] = Slots[i];
  }
  t->BoneRoot = BoneRoot;
  t->MotionChannel = MotionChannel;
  return QV_OK;
}

Result CEffectorControl::Load(CIoStream& stream, CMemberLink& link, CProgress* progress) {
  QV_TRY(CControl::Load(stream, link, progress));
  QV_TRY(ReadCountedArray(stream, ChannelWeights));
  // The pointers themselves are set in ResolveReferences, which must take them in this same order:
  // the slots, the bone root, then the motion channel, which streams of version 100 and below do
  // not have. One read too many or too few would shift the references that follow.
  for (std::size_t i = 0; i < Slots.size(); ++i) QV_TRY(StreamReadObjectReference64(stream, link));
  QV_TRY(StreamReadObjectReference64(stream, link));
  if (StoredClassVersion(stream, rtti::CEffectorControl) > 100) QV_TRY(StreamReadObjectReference64(stream, link));
  return QV_OK;
}

Result CEffectorControl::ResolveReferences(CIoStream& stream, CMemberLink& link) {
  QV_TRY(CControl::ResolveReferences(stream, link));
  for (auto& slot : Slots) {
    CBase* found = ::QV::ResolveNextReference(stream, link, nullptr);
    if (found && !ObjectCast<CEffectorBaseControl>(found)) return QV_E_BAD_DATA;
    slot = static_cast<CEffectorBaseControl*>(found);
  }
  BoneRoot = static_cast<CNode*>(DynamicCastToNode(::QV::ResolveNextReference(stream, link, nullptr)));
  MotionChannel = nullptr;
  if (StoredClassVersion(stream, rtti::CEffectorControl) > 100)
    MotionChannel = ObjectCast<CMotionClipControl>(::QV::ResolveNextReference(stream, link, nullptr));
  return QV_OK;
}

Result CEffectorControl::PostLoad(CIoStream& stream) {
  QV_TRY(CControl::PostLoad(stream));
  if (StoredClassVersion(stream, rtti::CEffectorControl) != 100) return QV_OK;
  for (const auto& slot : Slots)
    if (slot) QV_TRY(slot->AddParentObject(this));
  return QV_OK;
}

Result CEffectorControl::CollectForSave(CIoStream& stream, void* context) {
  const Result r = CControl::CollectForSave(stream, context);
  if (Failed(r) || r == QV_NOTHING) return r;
  for (const auto& slot : Slots)
    if (slot) QV_TRY(slot->CollectForSave(stream, context));
  return QV_OK;
}

Result CEffectorControl::Save(CIoStream& stream, CProgress* progress) const {
  QV_TRY(CControl::Save(stream, progress));
  QV_TRY(WriteValue(stream, static_cast<std::uint32_t>(ChannelWeights.size())));
  for (float w : ChannelWeights) QV_TRY(WriteValue(stream, w));
  // Empty slots are written too, so the number of references is fixed and Load needs no count for
  // them.
  for (const auto& slot : Slots) QV_TRY(WriteObjectReference(stream, slot.Get()));
  QV_TRY(WriteObjectReference(stream, BoneRoot));
  return WriteObjectReference(stream, MotionChannel);
}

void CEffectorControl::DescribeMembers(IMemberVisitor& v) {
  v.BeginGroup(u"CEffectorControl Member");
  v.EnterGroup();
  v.BeginGroup(u"Channel Weight");
  v.EnterGroup();
  DescribeChannelWeights(v, ChannelWeights);
  v.LeaveGroup();
  v.BeginGroup(u"Effector Clip Controls");
  v.EnterGroup();
  for (std::size_t i = 0; i < Slots.size(); ++i) {
    v.BeginListItem(static_cast<std::int32_t>(i));
    v.MemberObject(u"EffectorControl", Slots[i].Get());
  }
  v.LeaveGroup();
  v.MemberObject(u"BoneRoot", BoneRoot);
  v.MemberObject(u"MotionChannel", MotionChannel);
  v.LeaveGroup();
  CControl::DescribeMembers(v);
}

void CEffectorControl::EnumReferences(IReferenceVisitor& visitor) {
  for (const auto& slot : Slots)
    if (slot) visitor.Visit(slot.Get(), true);
  CControl::EnumReferences(visitor);
}

std::uint64_t CEffectorControl::GetMemorySize() const {
  return CControl::GetMemorySize() + sizeof(CEffectorControl) - sizeof(CControl) + 4 * ChannelWeights.size();
}

bool CEffectorControl::HasCustomData() const {
  for (const auto& slot : Slots)
    if (slot) return true;
  return BoneRoot || MotionChannel || CControl::HasCustomData();
}

}  // namespace QV
