/*
 * Plays other controls as clips on one timeline. Each key gives a start time and names a source;
 * ResolveSourceTime picks the key for a time, records it in LastIndex and converts the time to the
 * source's own. Evaluating and testing for change go through that step, while ApplyData and
 * WriteDataValue reuse the recorded key and so must come after it. Sources take over this
 * control's target when inserted and follow its controlled object. The end of the code builds a
 * boolean channel of this kind and registers the creators of the data control classes.
 */
#include "qv/datacontrols/DataClipControl.h"

#include <algorithm>
#include <mutex>
#include <new>

#include "qv/control/ClipSteps.h"
#include "qv/datacontrols/AnmImageControl.h"
#include "qv/datacontrols/BooleanControl.h"
#include "qv/datacontrols/DataDescriptionControl.h"
#include "qv/datacontrols/DataSelectorControl.h"
#include "qv/datacontrols/NodeMaskControls.h"
#include "qv/datacontrols/NodeSelControls.h"
#include "qv/datacontrols/SpriteKeyControls.h"
#include "qv/datacontrols/FFDControls.h"
#include "qv/object/ClassCreator.h"
#include "qv/object/CustomData.h"
#include "qv/object/MemberVisitor.h"
#include "qv/persistence/StreamIo.h"

namespace QV {

// The clip base is built anew around this control, not copied, so that it does not refer to the
// other one as its owner. Of the clip data only the keys are taken over here.
CDataClipControl::CDataClipControl(const CDataClipControl& other)
    : CDataControl(other), CClipBase<CClipKey>(this), UpdateType(other.UpdateType), LastIndex(other.LastIndex) {
  Keys = other.Keys;
}

Result CDataClipControl::CreateInstance(CPointer<CBase>& out) { return CreateObjectOf<CDataClipControl>(out); }

Result CDataClipControl::InsertClip(CControl* control, bool isStatic) {
  if (control == nullptr) return QV_E_INVALID_ARG;
  // The source writes to the object itself when it plays, so it needs the same target as this
  // control. It is set before the source is added.
  if (auto* data = ObjectCast<CDataControl>(control)) data->ControlTarget = ControlTarget;
  control->SetModified(true);
  return AddClip(control, isStatic);
}

Result CDataClipControl::RemoveLayer(CControl* control) {
  if (control == nullptr) return QV_E_INVALID_ARG;
  // Undoes what InsertClip set, so that a removed source no longer carries this control's target.
  if (auto* data = ObjectCast<CDataControl>(control)) data->ControlTarget = CT_NONE_VISIBILITY;
  control->SetModified(true);
  // The base has to be named, because the plain name would call this same method again.
  return CClipBase<CClipKey>::RemoveLayer(control);
}

CControl* CDataClipControl::SourceOfKey(std::uint32_t index) const {
  // An index past the end gives null, just like a key without a source, so callers need a single
  // test.
  return index < Keys.size() ? SourceOf(Keys[index]) : nullptr;
}

std::int32_t CDataClipControl::Search(QVTime t, std::uint32_t hint, std::uint32_t& x) const {
  return FindClipKeyIndex(t, Keys, hint, x);
}

std::int64_t CDataClipControl::GetClipKeyIndexAt(QVTime time) const {
  std::uint32_t x = 0;
  // Codes below 2 mean that no key applies. The time is searched as given, without ClipTime, and
  // LastIndex is neither used nor moved.
  return Search(time, 0, x) >= 2 ? static_cast<std::int64_t>(x) : -1;
}

QVTime CDataClipControl::ResolveSourceTime(QVTime time) {
  const QVTime c = ClipTime(time);
  const std::int32_t code = Search(c, LastIndex, LastIndex);
  if (code < 2) {
    // No key applies: callers get -1 together with key 0, so EvaluateData still updates the first
    // key's source, at time -1.
    LastIndex = 0;
    return -1;
  }
  // Goes back from the found key to the nearest one whose source is defined at its own time. With
  // keys at 0 and 1000 and a clip time of 1500, key 1 is tried at offset 500, then key 0 at offset
  // 1500. Testing k before lowering it lets index 0 be tried without the unsigned counter wrapping
  // inside the loop.
  for (std::uint32_t k = LastIndex + 1; k-- > 0;) {
    const QVTime s = ToSourceTime(TickSum(std::int64_t(c) - Keys[k].Time), Keys[k]);
    const CControl* source = SourceOf(Keys[k]);
    if (source != nullptr && source->IsDefinedAt(s)) {
      LastIndex = k;
      break;
    }
  }
  // If no source was defined, LastIndex still names the key the search found, and its time is
  // answered.
  return ToSourceTime(TickSum(std::int64_t(c) - Keys[LastIndex].Time), Keys[LastIndex]);
}

QVTime CDataClipControl::GetCurrentClipStart() const { return LastIndex < Keys.size() ? Keys[LastIndex].Time : 0; }

Result CDataClipControl::EvaluateData(QVTime time) {
  if (!Active) return QV_NOTHING;
  if (GetControlledObject() == nullptr) return QV_E_INVALID_ARG;
  if (Keys.empty()) return QV_NOTHING;
  // Must come before the source is looked up, since it is what sets LastIndex.
  const QVTime s = ResolveSourceTime(time);
  CControl* source = SourceOfKey(LastIndex);
  // A key that names no source plays nothing.
  if (source == nullptr) return QV_NOTHING;
  return source->UpdateData(s);
}

Result CDataClipControl::ApplyData() {
  if (Keys.empty()) return QV_NOTHING;
  CControl* source = SourceOfKey(LastIndex);
  return source != nullptr ? source->ApplyDataGuarded() : QV_NOTHING;
}

Result CDataClipControl::WriteDataValue() {
  // An empty clip list switches the object off for this one target; other targets are left
  // untouched.
  if (Keys.empty()) return ControlTarget == CT_HIDE_WHEN_EMPTY ? CallActivate(false) : QV_NOTHING;
  CControl* source = SourceOfKey(LastIndex);
  return source != nullptr ? source->WriteDataValue() : QV_NOTHING;
}

bool CDataClipControl::IsChangingAt(QVTime time) {
  if (Keys.empty()) return false;
  // Asking moves LastIndex as evaluation does, so a later ApplyData or WriteDataValue uses the key
  // found for this time.
  const QVTime s = ResolveSourceTime(time);
  CControl* source = SourceOfKey(LastIndex);
  return source != nullptr && source->IsChangingAt(s);
}

bool CDataClipControl::IsEnabledAt(QVTime time) const {
  const QVTime c = ClipTime(time);
  std::uint32_t k = 0;
  // Works on a local index, with LastIndex only as the hint. Unlike ResolveSourceTime it does not
  // fall back to earlier keys: the found key alone decides, and it must have Persist set.
  if (Search(c, LastIndex, k) < 2) return false;
  if (!Keys[k].Persist) return false;
  const CControl* source = SourceOf(Keys[k]);
  return source != nullptr && source->IsEnabledAt(ToSourceTime(TickSum(std::int64_t(c) - Keys[k].Time), Keys[k]));
}

Result CDataClipControl::SetControlledObject(CTelra* object) {
  // The base call runs first, as an argument, so this control is already linked when the sources
  // follow.
  return SourcesFollow(object, CDataControl::SetControlledObject(object));
}

// ---------------------------------------------------------------- object protocol

QV_CHILD_CONTROL_WALKS(CDataClipControl, CDataControl, Layers)
QV_CHILD_CONTROL_RELINK(CDataClipControl, CDataControl, Layers)

Result CDataClipControl::Clone(CPointer<CBase>& out) const { return CloneByCopy(*this, out); }

Result CDataClipControl::CloneWithMap(CPointer<CBase>& out, CloneMap& map, void* context) const {
  const Result r = CDataControl::CloneWithMap(out, map, context);
  if (Failed(r) || r == QV_NOTHING) return r;
  auto* target = ObjectCast<CDataClipControl>(out.Get());
  if (target == nullptr) return QV_E_BAD_DATA;
  // Cloned sources go in through InsertClip, so they receive the clone's target and are marked as
  // modified.
  return CloneSourcesThrough(map, context, [&](CControl* c, bool isStatic) { return target->InsertClip(c, isStatic); });
}

Result CDataClipControl::CopyTo(CBase* target, std::vector<CPointer<CBase>>& displaced) const {
  QV_TRY(CDataControl::CopyTo(target, displaced));
  return CopyClipsTo<CDataClipControl>(target, displaced, [&](auto& t) { t.LastIndex = LastIndex; });
}

Result CDataClipControl::Load(CIoStream& stream, CMemberLink& link, CProgress* progress) {
  // Naming the class keeps an override in a derived class from being called here.
  if (StreamVersion(stream) <= 301) return CDataClipControl::LoadLegacy(stream, link, progress);
  QV_TRY(CDataControl::Load(stream, link, progress));
  return LoadClipPart(stream, link, 78);
}

Result CDataClipControl::LoadLegacy(CIoStream& stream, CMemberLink& link, CProgress* progress) {
  QV_TRY(CDataControl::LoadLegacy(stream, link, progress));
  QV_TRY(ReadClassVersion(rtti::CDataClipControl, stream));
  // The version is looked up under this class's own entry rather than Rtti(), so it stays the
  // right one when the object is of a derived class.
  const std::int32_t v = StoredClassVersion(stream, rtti::CDataClipControl);
  if (v > 201) return LoadClipPart(stream, link, 78);
  // Layouts up to 2.1: the sources, the key times, the key records, then
  // the flags.
  QV_TRY(StreamReadObjectReferenceList(stream, link, Layers));
  std::vector<QVTime> times;
  QV_TRY(StreamReadKeyTimes(stream, v, times, 2, 1));
  for (QVTime& t : times)
    if (t >= 0) ConvertLegacyTimeToTicks(t);
  std::uint32_t count = 0;
  QV_TRY(ReadU32(stream, count));
  // Each record takes the time at its own index. Four times and three records give three keys and
  // the last time is dropped; five records would have no time for the fifth.
  if (count > times.size()) return QV_E_BAD_DATA;
  // Checked before the vector is sized, so a damaged count cannot request memory the stream could
  // never fill.
  QV_TRY(CheckStreamCount(stream, count, 12));
  std::vector<CClipKey> keys(count);
  for (std::uint32_t i = 0; i < count; ++i) {
    QV_TRY(keys[i].InitFromLegacyRecord(stream, v));
    // Set after the record is read, as the time comes from the separate list.
    keys[i].Time = times[i];
  }
  QV_TRY(ReadStaticFlags(stream));
  SetLoadedKeys(keys);
  return QV_OK;
}

Result CDataClipControl::ResolveReferences(CIoStream& stream, CMemberLink& link) {
  QV_TRY(CDataControl::ResolveReferences(stream, link));
  ResolveSources(stream, link);
  return AdoptOlderSources(*this, *this, stream);
}

Result CDataClipControl::PostLoad(CIoStream& stream) {
  // Cycles among the sources are dropped before the base goes on. A failure here is held back
  // until the base has run, and a failure of the base takes precedence.
  const Result cycles = child_controls::DropCycles(*this, Layers);
  QV_TRY(CDataControl::PostLoad(stream));
  if (Failed(cycles)) return cycles;
  const std::int32_t v = StoredClassVersion(stream, rtti::CDataClipControl);
  // Version 201 always has its key lengths worked out, 202 only with key records below 103, and
  // 203 never.
  if (v < 203 && !Keys.empty() && (v < 202 || StoredClassVersion(stream, rtti::CClipKey) < 103)) {
    ResolveLegacyKeyLengths();
  }
  const Result sync = SyncWithTarget();
  return Failed(sync) ? sync : QV_OK;
}

Result CDataClipControl::Save(CIoStream& stream, CProgress* progress) const {
  QV_TRY(CDataControl::Save(stream, progress));
  return SaveClipPart(stream);
}

void CDataClipControl::DescribeMembers(IMemberVisitor& visitor) {
  visitor.BeginGroup(u"CDataClipControl Member");
  visitor.EnterGroup();
  visitor.MemberUInt(u"LastIndex", &LastIndex, true);
  for (std::size_t i = 0; i < ControlStatic.size(); ++i) {
    visitor.BeginListItem(static_cast<std::int32_t>(i));
    // The visitor gets the address of a copy, so writing through it does not alter ControlStatic.
    bool flag = ControlStatic[i];
    visitor.MemberBool(u"IsDataStatic", &flag, true);
  }
  visitor.BeginGroup(u"CClip Member");
  visitor.EnterGroup();
  DescribeUpdateType(visitor, UpdateType, true);
  DescribeClipPart(visitor);
  visitor.LeaveGroup();
  visitor.LeaveGroup();
  CDataControl::DescribeMembers(visitor);
}

void CDataClipControl::EnumReferences(IReferenceVisitor& visitor) {
  // Sources are visited before the base's references, and empty slots are skipped.
  for (auto& c : Layers)
    if (c) visitor.Visit(c.Get(), true);
  CDataControl::EnumReferences(visitor);
}

std::uint64_t CDataClipControl::GetMemorySize() const {
  // Two sources, three keys and two flags add 160 + 16 + 240 + 2 = 418 bytes; the sources' own
  // sizes are not included.
  return CDataControl::GetMemorySize() + 160 + 8 * Layers.size() + 80 * Keys.size() + ControlStatic.size();
}

Result AddBooleanChannel(CTelra* object) {
  if (object == nullptr) return QV_E_INVALID_ARG;
  CPointer<CDataClipControl> channel(new (std::nothrow) CDataClipControl);
  if (!channel) return QV_E_OUT_OF_MEMORY;
  channel->SetName(u"BooleanChannel");
  // Set before the control is attached; InsertClip later passes this target on to each data
  // control added to the channel.
  channel->ControlTarget = CT_POPCORNFX_EMIT;
  return object->AddControl(channel.Get());
}

void RegisterDataControlClasses() {
  static std::once_flag once;
  std::call_once(once, [] {
    ProvideAndRegisterClassCreators({{"CAnmImageControl", &CAnmImageControl::CreateInstance},
                                     {"CBooleanControl", &CBooleanControl::CreateInstance},
                                     {"CDataClipControl", &CDataClipControl::CreateInstance},
                                     {"CDataSelectorControl", &CDataSelectorControl::CreateInstance},
                                     {"CDataSwitcherControl", &CDataSwitcherControl::CreateInstance},
                                     {"CDataDescriptionControl", &CDataDescriptionControl::CreateInstance},
                                     {"CNodeSelControl", &CNodeSelControl::CreateInstance},
                                     {"CNodeSelDataClipControl", &CNodeSelDataClipControl::CreateInstance},
                                     {"CNodeAttributeControl", &CNodeAttributeControl::CreateInstance},
                                     {"CNodeLayerControl", &CNodeLayerControl::CreateInstance},
                                     {"CNodeLayerClipControl", &CNodeLayerClipControl::CreateInstance},
                                     {"CNodeMaskControl", &CNodeMaskControl::CreateInstance},
                                     {"CNodeMaskClipControl", &CNodeMaskClipControl::CreateInstance},
                                     {"CNodeMaskLayerControl", &CNodeMaskLayerControl::CreateInstance}});
  });
  // These two calls stand outside the once block and so run on every call.
  RegisterSpriteControlClasses();
  RegisterFFDClasses();
}

}  // namespace QV
