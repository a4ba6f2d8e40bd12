/*
 * Selects a camera by time from step keys, hands it to a switcher object, and loads, saves, copies
 * and clones both. EvaluateData of the control caches the key's camera in CurrentCamera, and
 * ApplyData passes it on to the switcher's UpdatedCamera. Loading has two passes: the read step
 * queues object ids, and ResolveReferences takes them back in the same order, so the two have to
 * change together. Switch keys from old records wait in LegacyControl between these passes.
 * PipviewCamera is a plain pointer, kept valid by watching for the camera's destruction.
 */
#include "qv/cameralight/CameraSwitcher.h"

#include "qv/cameralight/FamilyKeyControl.h"

#include "qv/control/Keys.h"
#include "qv/control/StepKeys.h"
#include "qv/control/Time.h"
#include "qv/object/ClassCreator.h"
#include "qv/object/CustomData.h"
#include "qv/object/MemberVisitor.h"
#include "qv/persistence/StreamIo.h"
#include "HeldObjects.h"

namespace QV {

namespace {

// The camera a resolved reference names, or none for any other object.
CCamera* CameraOf(CBase* object) { return ObjectCast<CCamera>(object); }

// A camera without an entry in the map becomes null, as does one whose entry is not a camera. The
// key control's RemapReferences differs: it leaves a camera without an entry as it is.
void RemapCamera(CCameraRef& camera, const CloneMap& map) {
  if (!camera) return;
  auto it = map.find(camera.Get());
  camera = it != map.end() ? CameraOf(it->second) : nullptr;
}

void DescribeCamera(IMemberVisitor& visitor, const WString& name, CCamera* camera) {
  visitor.MemberObject(name, camera);
}

}  // namespace

// ---------------------------------------------------------------- control

Result CCameraSwitcherControl::CCameraKey::LoadWith(CIoStream& stream, CMemberLink& link) {
  QV_TRY(CTimeKey::Load(stream));
  std::int32_t version = 0;
  QV_TRY(ReadKeyVersion(stream, rtti::CCameraSwitcherControlCCameraKey, version));
  // Only the id is queued here; Camera stays unset until CCameraSwitcherControl::ResolveReferences
  // takes one reference per key.
  return StreamReadObjectReference64(stream, link);
}

// The order of time part, key version and camera reference is the one LoadWith reads.
Result CCameraSwitcherControl::CCameraKey::Save(CIoStream& stream) const {
  QV_TRY(CTimeKey::Save(stream));
  QV_TRY(WriteKeyVersion(stream, rtti::CCameraSwitcherControlCCameraKey));
  return WriteObjectReference(stream, Camera.Get());
}

void CCameraSwitcherControl::CCameraKey::DescribeMembers(IMemberVisitor& visitor) {
  visitor.EnterGroup();
  CTimeKey::DescribeMembers(visitor);
  visitor.EnterGroup();
  DescribeCamera(visitor, Camera ? Camera->NameRef() : WString(u"Camera"), Camera);
  visitor.LeaveGroup();
  visitor.LeaveGroup();
}

Result CCameraSwitcherControl::CreateInstance(CPointer<CBase>& out) {
  return CreateObjectOf<CCameraSwitcherControl>(out);
}

Result CCameraSwitcherControl::Clone(CPointer<CBase>& out) const { return CloneByCopy(*this, out); }

Result CCameraSwitcherControl::SetKey(const CCameraKey& key) {
  // When a key with the same time is already stored, only its camera is overwritten, so the list
  // keeps one key per time and stays sorted for the search in EvaluateData.
  QV_TRY(SetSortedKey(Keys, key, [](CCameraKey& stored, const CCameraKey& k) { stored.Camera = k.Camera; },
                      [](CCameraKey&) {}));
  SetModified(true);
  return QV_OK;
}

// Changes the camera but not the time, so the sorted order of the keys is untouched. A null camera
// is accepted and makes the key select none.
Result CCameraSwitcherControl::SetKeyCamera(std::size_t i, CCamera* camera) {
  if (i >= Keys.size()) return QV_E_RANGE;
  Keys[i].Camera = camera;
  SetModified(true);
  return QV_OK;
}

Result CCameraSwitcherControl::EvaluateData(QVTime time) {
  const Result base = CControl::EvaluateData(time);
  // An inactive or failed base evaluation leaves CurrentCamera at its previous value.
  if (Failed(base) || base == QV_NOTHING) return base;
  if (Keys.empty()) {
    CurrentCamera = nullptr;
    return QV_OK;
  }
  // LastIndex goes in as the search hint from the previous call and comes back as the index found.
  const std::int32_t code = FindStepKeyIndexAtTime(time, Keys, LastIndex, LastIndex);
  // Codes below SKS_AFTER_LAST select no camera. The size check keeps an index outside the list
  // from being read.
  CurrentCamera = code >= SKS_AFTER_LAST && LastIndex < Keys.size() ? Keys[LastIndex].Camera.Get() : nullptr;
  return QV_OK;
}

Result CCameraSwitcherControl::ApplyData() {
  auto* switcher = ObjectCast<CCameraSwitcher>(GetControlledObject());
  if (switcher == nullptr) return QV_E_INVALID_ARG;
  // In browse mode the keys have no effect unless UseUpdatedCamera is set; UpdatedCamera then
  // keeps what it had.
  if (switcher->Mode == CCameraSwitcher::CM_Browse && !switcher->UseUpdatedCamera) return QV_NOTHING;
  // CurrentCamera may be null here, which clears the switcher's UpdatedCamera.
  switcher->UpdatedCamera = CurrentCamera.Get();
  return QV_OK;
}

// Keys whose camera was cloned along move to the clone, and the others go on naming the original
// camera.
Result CCameraSwitcherControl::RemapReferences(const CloneMap& map) {
  QV_TRY(CDataControl::RemapReferences(map));
  for (CCameraKey& k : Keys)
    if (k.Camera)
      if (auto it = map.find(k.Camera.Get()); it != map.end()) k.Camera = CameraOf(it->second);
  return QV_OK;
}

Result CCameraSwitcherControl::CopyTo(CBase* target, std::vector<CPointer<CBase>>& displaced) const {
  QV_TRY(CDataControl::CopyTo(target, displaced));
  auto* t = ObjectCast<CCameraSwitcherControl>(target);
  if (t == nullptr) return QV_E_BAD_DATA;
  if (t != this) t->Keys = Keys;
  return QV_OK;
}

// A u32 count and the keys; a count of 0 keeps the keys.
Result CCameraSwitcherControl::ReadKeys(CIoStream& stream, CMemberLink& link) {
  std::uint32_t count = 0;
  QV_TRY(ReadU32(stream, count));
  if (count == 0) return QV_OK;
  // The count comes from the stream, so it is checked against the disk size of a key before memory
  // is allocated for it.
  QV_TRY(CheckStreamCount(stream, count, CCameraKey().GetDiskSize()));
  std::vector<CCameraKey> keys(count);
  Result r = QV_OK;
  for (CCameraKey& k : keys)
    if (Failed(r = k.LoadWith(stream, link))) break;
  // The new list is installed even when a key failed to load. The failure is still returned, and
  // the keys after the failing one hold their default values.
  Keys = std::move(keys);
  return Failed(r) ? r : QV_OK;
}

Result CCameraSwitcherControl::Load(CIoStream& stream, CMemberLink& link, CProgress* progress) {
  // Streams up to version 301 carry a class version between the base part and the keys, which
  // LoadLegacy reads; from 302 on the keys follow the base part directly.
  if (StreamVersion(stream) <= 301) return CCameraSwitcherControl::LoadLegacy(stream, link, progress);
  QV_TRY(CDataControl::Load(stream, link, progress));
  return ReadKeys(stream, link);
}

Result CCameraSwitcherControl::LoadLegacy(CIoStream& stream, CMemberLink& link, CProgress* progress) {
  QV_TRY(CDataControl::Load(stream, link, progress));
  QV_TRY(ReadClassVersion(rtti::CCameraSwitcherControl, stream));
  return ReadKeys(stream, link);
}

Result CCameraSwitcherControl::ResolveReferences(CIoStream& stream, CMemberLink& link) {
  QV_TRY(CDataControl::ResolveReferences(stream, link));
  // Takes one reference per key in list order, after the base has taken its own, matching the
  // order in which ReadKeys queued them. A reference to an object that is not a camera becomes
  // null.
  for (CCameraKey& k : Keys) k.Camera = CameraOf(::QV::ResolveNextReference(stream, link, nullptr));
  return QV_OK;
}

Result CCameraSwitcherControl::CollectForSave(CIoStream& stream, void* context) {
  const Result r = CDataControl::CollectForSave(stream, context);
  return Failed(r) || r == QV_NOTHING ? r : QV_OK;
}

Result CCameraSwitcherControl::Save(CIoStream& stream, CProgress* progress) const {
  QV_TRY(CDataControl::Save(stream, progress));
  return WriteKeys(stream, Keys);
}

void CCameraSwitcherControl::DescribeMembers(IMemberVisitor& visitor) {
  visitor.BeginGroup(u"CCameraSwitcherControl Member");
  visitor.EnterGroup();
  visitor.BeginGroup(u"CCameraSwitcherControl Keys");
  for (CCameraKey& k : Keys) k.DescribeMembers(visitor);
  DescribeCamera(visitor, u"Current Camera", CurrentCamera);
  visitor.MemberUInt(u"LastIndex", &LastIndex, true);
  visitor.LeaveGroup();
  CDataControl::DescribeMembers(visitor);
}

std::uint64_t CCameraSwitcherControl::GetMemorySize() const {
  // The list is counted by its size, not its capacity: 10 keys add 24 * 10 + 72 = 312 to the base
  // figure.
  return CDataControl::GetMemorySize() + 24 * Keys.size() + 72;
}

// ---------------------------------------------------------------- switcher

CCameraSwitcher::CCameraSwitcher(const CCameraSwitcher& other)
    : CTelra(other),
      CDestroyWatcher(),
      SwitcherCamera(other.SwitcherCamera),
      SelectedCamera(other.SelectedCamera),
      Mode(other.Mode),
      UpdatedCamera(other.UpdatedCamera),
      FollowCamera(other.FollowCamera) {
  // Going through the setter registers this new object as a watcher of its own; the watcher base
  // starts fresh, so the registration of the other switcher is not shared. CameraNode and
  // AttachedObject are not copied here, as CloneWithMap deals with them.
  SetPipviewCamera(other.PipviewCamera);
}

Result CCameraSwitcher::CreateInstance(CPointer<CBase>& out) { return CreateObjectOf<CCameraSwitcher>(out); }

Result CCameraSwitcher::Clone(CPointer<CBase>& out) const { return CloneByCopy(*this, out); }

// Keeps one rule: a non-null PipviewCamera has this switcher registered as its watcher. The early
// return for the same camera avoids a second registration, and a camera already being destroyed is
// stored as null because it could not be relied on afterwards.
void CCameraSwitcher::SetPipviewCamera(CCamera* camera) {
  if (camera == PipviewCamera) return;
  if (PipviewCamera != nullptr) PipviewCamera->RemoveWatcher(this);
  PipviewCamera = camera != nullptr && !camera->IsDestroying() ? camera : nullptr;
  if (PipviewCamera != nullptr) PipviewCamera->AddWatcher(this);
}

void CCameraSwitcher::OnWatchedDestroyed(CDestoryWatchableObject* object) {
  if (PipviewCamera == nullptr || static_cast<CDestoryWatchableObject*>(PipviewCamera) != object) return;
  // The dying camera's watcher set is cleared by its own destruction.
  PipviewCamera = nullptr;
  // Falls back to the switcher's own camera unless that is the one dying. PipviewCamera has to be
  // null by now, or SetPipviewCamera would call RemoveWatcher on the dying camera.
  CCamera* own = SwitcherCamera.Get();
  if (own != nullptr && own != object && !own->IsDestroying()) SetPipviewCamera(own);
}

Result CCameraSwitcher::RemapReferences(const CloneMap& map) {
  for (CCameraRef* camera : {&SwitcherCamera, &SelectedCamera, &UpdatedCamera, &FollowCamera}) RemapCamera(*camera, map);
  return QV_OK;
}

QV_HELD_OBJECT_WALKS(CCameraSwitcher, CTelra, {CameraNode.Get(), AttachedObject.Get()})

Result CCameraSwitcher::RelinkByName(CBase* root) {
  if (root == nullptr) return QV_E_INVALID_ARG;
  return CTelra::RelinkByName(root);
}

// The base makes the clone, then the held node and attached object are cloned through the same
// map, so an object reached by several paths can be recognised. QV_NOTHING from the base ends the
// call without touching either of them.
Result CCameraSwitcher::CloneWithMap(CPointer<CBase>& out, CloneMap& map, void* context) const {
  const Result r = CTelra::CloneWithMap(out, map, context);
  if (Failed(r) || r == QV_NOTHING) return r;
  auto* clone = ObjectCast<CCameraSwitcher>(out.Get());
  if (clone == nullptr) return QV_E_BAD_DATA;
  if (CameraNode) {
    CPointer<CBase> node;
    QV_TRY(CameraNode->CloneWithMap(node, map, context));
    // The cloned node is adopted only if a camera is found under it, so CameraNode and
    // SwitcherCamera of the clone are set together. The static cast relies on the search being
    // limited to CCamera.
    if (auto* n = ObjectCast<CNode>(node.Get()))
      if (auto* camera = static_cast<CCamera*>(n->FindChild(nullptr, &rtti::CCamera, false, false))) {
        clone->CameraNode.Reset(n);
        clone->SwitcherCamera = camera;
      }
  }
  if (AttachedObject) {
    CPointer<CBase> attached;
    QV_TRY(AttachedObject->CloneWithMap(attached, map, context));
    clone->AttachedObject = attached;
    clone->SetModified(true);
  }
  return QV_OK;
}

Result CCameraSwitcher::CopyTo(CBase* target, std::vector<CPointer<CBase>>& displaced) const {
  const Result r = CTelra::CopyTo(target, displaced);
  if (Failed(r) || r == QV_NOTHING) return r;
  auto* t = ObjectCast<CCameraSwitcher>(target);
  if (t == nullptr) return QV_E_BAD_DATA;
  if (t == this) return QV_OK;
  t->Mode = Mode;
  t->SwitcherCamera = SwitcherCamera.Get();
  t->SelectedCamera = SelectedCamera.Get();
  t->UpdatedCamera = UpdatedCamera.Get();
  t->FollowCamera = FollowCamera.Get();
  // The target's old node goes into displaced before it is overwritten, so the caller decides when
  // the last reference goes. Unlike CloneWithMap, this shares the node and the attached object
  // between both switchers.
  if (t->CameraNode) displaced.emplace_back(t->CameraNode.Get());
  t->CameraNode = CameraNode;
  if (t->AttachedObject) displaced.emplace_back(t->AttachedObject.Get());
  t->AttachedObject = AttachedObject;
  return QV_OK;
}

// The node, the mode, the selected and follow cameras and the attached
// object (ids queued).
Result CCameraSwitcher::ReadCurrent(CIoStream& stream, CMemberLink& link) {
  // Version 105 records share this layout, but there the first id names the camera itself and not
  // a node; ResolveReferences tells the two apart.
  QV_TRY(StreamReadObjectReference64(stream, link));
  QV_TRY(ReadI32(stream, Mode));
  for (int i = 0; i < 3; ++i) QV_TRY(StreamReadObjectReference64(stream, link));
  return QV_OK;
}

// Records before 1.05 kept the switch keys: they become a switcher control,
// whose key cameras are bound by the resolve step.
Result CCameraSwitcher::ReadOlder(CIoStream& stream, CMemberLink& link, std::int32_t v) {
  LegacyControl.Reset(new (std::nothrow) CCameraSwitcherControl);
  if (!LegacyControl) return QV_E_OUT_OF_MEMORY;
  // Ids take 8 bytes from version 103 on and 4 before. The count check below uses the same widths,
  // so 5 references need 40 bytes in version 103 and 20 in version 102.
  auto reference = [&] { return v >= 103 ? StreamReadObjectReference64(stream, link) : StreamReadObjectReference(stream, link); };
  std::uint32_t n = 0;
  QV_TRY(ReadU32(stream, n));
  QV_TRY(CheckStreamCount(stream, n, v >= 103 ? 8 : 4));
  for (std::uint32_t i = 0; i < n; ++i) QV_TRY(reference());
  std::vector<QVTime> times;
  QV_TRY(StreamReadKeyTimes(stream, v, times, 1, 4));
  QV_TRY(reference());  // the switcher's own camera
  QV_TRY(ReadI32(stream, Mode));
  // Version 101 added one reference, the selected camera, and version 102 two more, the follow
  // camera and the attached object. ResolveReferences repeats these conditions and must agree with
  // them.
  if (v > 100) QV_TRY(reference());
  if (v > 101) {
    QV_TRY(reference());
    QV_TRY(reference());
  }
  // One key per stored camera reference, in stored order, so that the resolve
  // step binds each reference to its key; the times follow where they exist.
  std::vector<CCameraSwitcherControl::CCameraKey>& keys = LegacyControl->Keys;
  // The list is sized by the references, not the times. With 3 references and 2 times, the third
  // key starts from time 0. The keys are written directly, so they may be unsorted until
  // ResolveReferences passes them through SetKey.
  keys.resize(n);
  for (std::uint32_t i = 0; i < n; ++i) {
    QVTime t = i < times.size() ? times[i] : 0;
    ConvertLegacyTimeToTicks(t);
    keys[i].Time = t;
  }
  return QV_OK;
}

Result CCameraSwitcher::Load(CIoStream& stream, CMemberLink& link, CProgress* progress) {
  if (StreamVersion(stream) <= 301) return CCameraSwitcher::LoadLegacy(stream, link, progress);
  QV_TRY(CTelra::Load(stream, link, progress));
  return ReadCurrent(stream, link);
}

Result CCameraSwitcher::LoadLegacy(CIoStream& stream, CMemberLink& link, CProgress* progress) {
  QV_TRY(CTelra::Load(stream, link, progress));
  QV_TRY(ReadClassVersion(rtti::CCameraSwitcher, stream));
  const std::int32_t v = StoredClassVersion(stream, rtti::CCameraSwitcher);
  return v >= 105 ? ReadCurrent(stream, link) : ReadOlder(stream, link, v);
}

// Takes the references in the order they were queued: the old key cameras, the node or own camera,
// the selected camera, the follow camera, the attached object. One call too many or too few would
// shift every later reference to the wrong member.
Result CCameraSwitcher::ResolveReferences(CIoStream& stream, CMemberLink& link) {
  QV_TRY(CTelra::ResolveReferences(stream, link));
  const std::int32_t v = StoredClassVersion(stream, rtti::CCameraSwitcher);
  const bool older = v < 105 && LegacyControl;
  if (older)
    for (auto& k : LegacyControl->Keys) k.Camera = CameraOf(::QV::ResolveNextReference(stream, link, nullptr));
  if (v >= 106) {
    CameraNode.Reset(ObjectCast<CNode>(::QV::ResolveNextReference(stream, link, nullptr)));
  } else if (CCamera* own = CameraOf(::QV::ResolveNextReference(stream, link, nullptr))) {
    // The old layout named the camera itself: it moves under a node of its own.
    CPointer<CNode> node(new (std::nothrow) CNode);
    if (!node) return QV_E_OUT_OF_MEMORY;
    // The new node is held by a smart pointer throughout, so a failed attach releases it on
    // return.
    QV_TRY(node->AttachChild(own));
    node->SetName(own->NameRef());
    node->SetModified(true);
    CameraNode = node;
    SwitcherCamera = own;
  }
  // The reference is taken whenever the record had one, even if it resolves to null.
  if (v > 100) SelectedCamera = CameraOf(::QV::ResolveNextReference(stream, link, nullptr));
  if (v > 101) {
    FollowCamera = CameraOf(::QV::ResolveNextReference(stream, link, nullptr));
    ResolveNextReference(stream, link, AttachedObject);
  }
  if (older) {
    // The keys in time order, one per time (the last stored key of a time
    // keeps its camera).
    CPointer<CCameraSwitcherControl> control(new (std::nothrow) CCameraSwitcherControl);
    if (!control) return QV_E_OUT_OF_MEMORY;
    // SetKey sorts and merges: stored times 5, 2, 5 become two keys, time 2 with the second camera
    // and time 5 with the third.
    for (const auto& k : LegacyControl->Keys) QV_TRY(control->SetKey(k));
    if (CControl* first = GetControl()) {
      // The converted control replaces the first existing one. It is inserted before the removal
      // because the old control marks the position.
      QV_TRY(InsertControlBefore(first, control.Get()));
      QV_TRY(RemoveControl(first));
    } else {
      QV_TRY(AddControl(control.Get()));
    }
    LegacyControl.Reset();
  }
  return QV_OK;
}

// From version 106 on the record names the node but not its camera, so SwitcherCamera is looked up
// under CameraNode again. Older records had it set in ResolveReferences.
Result CCameraSwitcher::PostLoad(CIoStream& stream) {
  const Result r = CTelra::PostLoad(stream);
  if (Failed(r)) return r;
  if (StoredClassVersion(stream, rtti::CCameraSwitcher) >= 106 && CameraNode)
    SwitcherCamera = static_cast<CCamera*>(CameraNode->FindChild(nullptr, &rtti::CCamera, false, false));
  return QV_OK;
}

// The base result is an argument of the call, so the base has collected before the two held
// objects are handled.
Result CCameraSwitcher::CollectForSave(CIoStream& stream, void* context) {
  return held_objects::CollectForSave({CameraNode.Get(), AttachedObject.Get()}, stream, context,
                                      CTelra::CollectForSave(stream, context));
}

// The order has to match ReadCurrent. SwitcherCamera is not written, since PostLoad finds it again
// through the node.
Result CCameraSwitcher::Save(CIoStream& stream, CProgress* progress) const {
  QV_TRY(CTelra::Save(stream, progress));
  QV_TRY(WriteObjectReference(stream, CameraNode.Get()));
  QV_TRY(WriteValue(stream, Mode));
  QV_TRY(WriteObjectReference(stream, SelectedCamera.Get()));
  QV_TRY(WriteObjectReference(stream, FollowCamera.Get()));
  return WriteObjectReference(stream, AttachedObject.Get());
}

void CCameraSwitcher::DescribeMembers(IMemberVisitor& visitor) {
  static const WString kModes[] = {u"CM_Browse", u"CM_Switch"};
  visitor.BeginGroup(u"CCameraSwitcher Member");
  visitor.EnterGroup();
  visitor.MemberEnum(u"Mode", &Mode, kModes, 2, false);
  DescribeCamera(visitor, u"SelectedCamera", SelectedCamera);
  DescribeCamera(visitor, u"UpdatedCamera", UpdatedCamera);
  DescribeCamera(visitor, u"FollowCamera", FollowCamera);
  DescribeCamera(visitor, u"PipviewCamera", PipviewCamera);
  visitor.LeaveGroup();
  CTelra::DescribeMembers(visitor);
}

void CCameraSwitcher::EnumReferences(IReferenceVisitor& visitor) {
  if (AttachedObject) visitor.Visit(AttachedObject.Get(), true);
  if (CameraNode) visitor.Visit(CameraNode.Get(), true);
  // LegacyControl is set only between reading an old record and resolving it, and has to be
  // visible to visitors during that time.
  if (LegacyControl) visitor.Visit(LegacyControl.Get(), true);
  CTelra::EnumReferences(visitor);
}

std::uint64_t CCameraSwitcher::GetMemorySize() const {
  // The base counts its own size, so only the part this class adds is put on top.
  return CTelra::GetMemorySize() + (sizeof(CCameraSwitcher) - sizeof(CTelra));
}

bool CCameraSwitcher::HasCustomData() const {
  return CameraNode || SelectedCamera || AttachedObject || FollowCamera || CTelra::HasCustomData();
}

Result CCameraSwitcher::GatherDataUpdate(DataUpdateSet& set, QVTime time, bool force, bool clearDepthDirty,
                                         bool onlyMarked) {
  QV_TRY(CTelra::GatherDataUpdate(set, time, force, clearDepthDirty, onlyMarked));
  if (Mode != CM_Browse) return QV_OK;
  CCamera* viewed = GetViewedCamera();
  CCamera* scheduled = nullptr;
  // At most one camera is scheduled, and SwitcherCamera has precedence. If it is the viewed camera
  // while FollowCamera is the selected one, only SwitcherCamera is updated. A camera that is
  // neither selected nor viewed is not scheduled here.
  if (SwitcherCamera && (SwitcherCamera.Get() == SelectedCamera.Get() || SwitcherCamera.Get() == viewed))
    scheduled = SwitcherCamera;
  else if (FollowCamera && (FollowCamera.Get() == SelectedCamera.Get() || FollowCamera.Get() == viewed))
    scheduled = FollowCamera;
  if (scheduled == nullptr) return QV_OK;
  const Result r = ScheduleDependentDataUpdate(scheduled, set, time, force, clearDepthDirty, onlyMarked);
  return Failed(r) ? r : QV_OK;
}

}  // namespace QV
