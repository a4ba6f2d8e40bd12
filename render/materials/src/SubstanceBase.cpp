/*
 * Implements a Substance object base with outputs by channel, the parameter object it holds, and a
 * list of links to Substance objects that it does not own. Loading takes two passes: Load reads
 * plain values and queues object ids, then ResolveReferences takes the ids back in the same order,
 * with PendingKeys and PendingLinks carrying the state between them. Save writes one layout, while
 * Load branches on the stored version. Held objects sit in CPointer members; links are raw
 * pointers that stay valid only because the list watches each linked object for destruction.
 */
#include "qv/materials/SubstanceBase.h"

#include <algorithm>
#include <new>

#include "MaterialSupport.h"
#include "SubstanceSupport.h"

namespace QV {

using namespace material_support;
using namespace substance_support;

// ================================================================ component parameters

std::vector<CBase*> CSubstanceComponentParams::HeldObjects() const {
  std::vector<CBase*> held;
  held.reserve(1 + ObjectProperties.size());
  // The attached object takes the first slot even when it is null, and a property's object can be
  // null as well, so code that walks this list must allow for null entries. The pointers are
  // borrowed and last only as long as the members hold them.
  held.push_back(AttachedObject.Get());
  for (const auto& entry : ObjectProperties) held.push_back(entry.second.Get());
  return held;
}

CBase* CSubstanceComponentParams::FindObject(const ObjectFilter& filter) {
  return FindInHeld(CBase::FindObject(filter), HeldObjects(), filter);
}

void CSubstanceComponentParams::CollectObjects(std::vector<CBase*>& out, const ObjectFilter& filter) {
  CBase::CollectObjects(out, filter);
  if (AttachedObject) AttachedObject->CollectObjects(out, filter);
}

bool CSubstanceComponentParams::MarkByIdSet(const ObjectIdSet& ids) {
  return MarkIn(*this, CBase::MarkByIdSet(ids), HeldObjects(), ids);
}

void CSubstanceComponentParams::ClearMarks() {
  CBase::ClearMarks();
  ClearIn(HeldObjects());
}

Result CSubstanceComponentParams::Clone(CPointer<CBase>& out) const { return CloneByCopy(*this, out); }

Result CSubstanceComponentParams::CloneWithMap(CPointer<CBase>& out, CloneMap& map, void* context) const {
  const Result r = CBase::CloneWithMap(out, map, context);
  // QV_NOTHING goes back like a failure, so the members below are touched only after the base
  // reports real success.
  if (Failed(r) || r == QV_NOTHING) return r;
  auto* clone = ObjectCast<CSubstanceComponentParams>(out.Get());
  if (clone == nullptr) return QV_E_BAD_DATA;
  QV_TRY(CloneRefMember(AttachedObject, clone->AttachedObject, map, context));
  for (const auto& [key, object] : ObjectProperties) {
    // Finds the entry that the base clone may already have, or makes an empty one. The reset drops
    // an object placed there earlier, so CloneRefMember starts from an empty slot.
    CPointer<CBase>& slot = clone->ObjectProperties[key];
    slot.Reset();
    QV_TRY(CloneRefMember(object, slot, map, context));
  }
  return QV_OK;
}

Result CSubstanceComponentParams::CopyTo(CBase* target, std::vector<CPointer<CBase>>& displaced) const {
  QV_TRY(CBase::CopyTo(target, displaced));
  auto* t = ObjectCast<CSubstanceComponentParams>(target);
  if (t == nullptr) return QV_E_INVALID_ARG;
  t->Visible = Visible;
  t->Opacity = Opacity;
  t->ChannelValues = ChannelValues;
  // A copy onto itself ends here, since the loop below would otherwise read and replace the same
  // entries.
  if (t == this) return QV_OK;
  t->IntProperties = IntProperties;
  CopyRefMember(AttachedObject, t->AttachedObject, displaced);
  // Object entries are merged by key, while the integer, text and vector maps are replaced whole.
  // With a source holding a and a target holding a and b, the target's a is replaced and its b
  // stays.
  for (const auto& [key, object] : ObjectProperties) CopyRefMember(object, t->ObjectProperties[key], displaced);
  t->TextProperties = TextProperties;
  t->VectorProperties = VectorProperties;
  return QV_OK;
}

// Visible, Opacity, (before 1.02 one word for the metallic channel), the
// attached object's id, the integer properties (before 1.03 one content
// type), the channel words (from 1.02), then the object, text (1.05) and
// vector (1.06) properties. Stored keys already present keep their values.
Result CSubstanceComponentParams::Load(CIoStream& stream, CMemberLink& link, CProgress* progress) {
  QV_TRY(CBase::Load(stream, link, progress));
  QV_TRY(CheckStoredVersion(stream, rtti::CSubstanceComponentParams));
  const std::int32_t v = StoredClassVersion(stream, rtti::CSubstanceComponentParams);
  QV_TRY(ReadBool8(stream, Visible));
  QV_TRY(ReadF32(stream, Opacity));
  try {
    if (v < 102) {
      std::uint32_t metallic = 0;
      QV_TRY(ReadU32(stream, metallic));
      // An old record has a word for one channel only, so the others go to 0 instead of keeping
      // what the object held before.
      ChannelValues.fill(0);
      ChannelValues[SUBSTANCE_METALLIC] = metallic;
    }
    // Queues the id of the attached object ahead of the property ids; ResolveReferences relies on
    // that order.
    QV_TRY(StreamReadObjectReference64(stream, link));
    if (v >= 103) {
      std::uint32_t count = 0;
      QV_TRY(ReadU32(stream, count));
      // The last argument is the smallest size of one entry in bytes. Here 8 covers a string of at
      // least 4 and a 4-byte value; an object entry below needs 12, as its id takes 8. It has to
      // follow a change in the entry's layout.
      QV_TRY(CheckStreamCount(stream, count, 8));
      for (std::uint32_t i = 0; i < count; ++i) {
        std::string key;
        std::int32_t value = 0;
        QV_TRY(ReadNarrowString(stream, key));
        QV_TRY(ReadI32(stream, value));
        IntProperties.try_emplace(std::move(key), value);
      }
    } else if (v >= 101) {
      // Only 1.01 and 1.02 reach this branch. A 1.00 record has no such word, so the key is then
      // not added.
      std::uint32_t contentType = 0;
      QV_TRY(ReadU32(stream, contentType));
      IntProperties.try_emplace("content_type", static_cast<std::int32_t>(contentType));
    }
    if (v >= 102) {
      std::uint32_t count = 0;
      QV_TRY(ReadU32(stream, count));
      QV_TRY(CheckStreamCount(stream, count, 4));
      // The record has a word per channel; words past the last channel
      // (no writer stores any) are passed over.
      for (std::uint32_t i = 0; i < count; ++i) {
        std::uint32_t word = 0;
        QV_TRY(ReadU32(stream, word));
        // A record with fewer words than there are channels leaves the remaining channels as they
        // were.
        if (i < ChannelValues.size()) ChannelValues[i] = word;
      }
    }
    // Splits the stored version, so 104 gives major 1 and minor 4. These come after the stored
    // properties on purpose: when an object read from 1.04 is saved and loaded again,
    // minor_version 4 is already among the stored keys, and try_emplace keeps it instead of the
    // newer stream's number.
    IntProperties.try_emplace("major_version", v / 100);
    IntProperties.try_emplace("minor_version", v % 100);
    // Drops keys left by an earlier load that was never resolved. From here on the list gets one
    // element for each property id queued.
    PendingKeys.clear();
    if (v >= 104) {
      // This map is cleared, unlike the other property maps, so that a failed insertion below can
      // only mean a key repeated within this stream.
      ObjectProperties.clear();
      std::uint32_t count = 0;
      QV_TRY(ReadU32(stream, count));
      QV_TRY(CheckStreamCount(stream, count, 12));
      for (std::uint32_t i = 0; i < count; ++i) {
        std::string key;
        QV_TRY(ReadNarrowString(stream, key));
        QV_TRY(StreamReadObjectReference64(stream, link));
        const bool added = ObjectProperties.try_emplace(key).second;
        // An empty string stands for a repeated key whose id is queued all the same. Stored keys
        // a, b, a give the list a, b, empty. The map took its own copy of the key above, so it can
        // be moved here.
        PendingKeys.push_back(added ? std::move(key) : std::string());
      }
    }
    if (v >= 105) {
      std::uint32_t count = 0;
      QV_TRY(ReadU32(stream, count));
      QV_TRY(CheckStreamCount(stream, count, 8));
      for (std::uint32_t i = 0; i < count; ++i) {
        std::int32_t key = 0;
        std::string text;
        QV_TRY(ReadI32(stream, key));
        QV_TRY(ReadNarrowString(stream, text));
        TextProperties.try_emplace(key, std::move(text));
      }
    }
    if (v >= 106) {
      std::uint32_t count = 0;
      QV_TRY(ReadU32(stream, count));
      QV_TRY(CheckStreamCount(stream, count, 20));
      for (std::uint32_t i = 0; i < count; ++i) {
        std::int32_t key = 0;
        Words words{};
        QV_TRY(ReadI32(stream, key));
        for (std::uint32_t& w : words) QV_TRY(ReadU32(stream, w));
        VectorProperties.try_emplace(key, words);
      }
    }
  } catch (const std::bad_alloc&) {
    return QV_E_OUT_OF_MEMORY;
  }
  return QV_OK;
}

// Each queued property id binds to the entry it was read for; the id of a
// key stored twice is taken and dropped, so the ids after it stay in step.
Result CSubstanceComponentParams::ResolveReferences(CIoStream& stream, CMemberLink& link) {
  QV_TRY(CBase::ResolveReferences(stream, link));
  // Must come before the loop, because the attached object's id was queued first.
  ResolveHeldObject(stream, link, AttachedObject, this);
  for (const std::string& key : PendingKeys) {
    if (key.empty()) {
      CPointer<CBase> dropped;
      ResolveHeldObject(stream, link, dropped, this);
      continue;
    }
    ResolveHeldObject(stream, link, ObjectProperties[key], this);
  }
  // The queued ids are used up, so the keys must go too; a second call would otherwise ask for ids
  // that are no longer there.
  PendingKeys.clear();
  return QV_OK;
}

Result CSubstanceComponentParams::CollectForSave(CIoStream& stream, void* context) {
  return CollectHeldForSave(CBase::CollectForSave(stream, context), HeldObjects(), stream, context);
}

// Writes the layout that Load reads from 1.06 on, without the single metallic word and content
// type word of older records. A change in order or content needs a higher version and a branch in
// Load.
Result CSubstanceComponentParams::Save(CIoStream& stream, CProgress* progress) const {
  QV_TRY(CBase::Save(stream, progress));
  QV_TRY(WriteBool8(stream, Visible));
  QV_TRY(WriteF32(stream, Opacity));
  QV_TRY(WriteObjectReference(stream, AttachedObject.Get()));
  QV_TRY(WriteValue(stream, static_cast<std::uint32_t>(IntProperties.size())));
  for (const auto& [key, value] : IntProperties) {
    QV_TRY(WriteNarrowString(stream, key));
    QV_TRY(WriteValue(stream, value));
  }
  QV_TRY(WriteValue(stream, static_cast<std::uint32_t>(ChannelValues.size())));
  for (std::uint32_t word : ChannelValues) QV_TRY(WriteValue(stream, word));
  QV_TRY(WriteValue(stream, static_cast<std::uint32_t>(ObjectProperties.size())));
  for (const auto& [key, object] : ObjectProperties) {
    QV_TRY(WriteNarrowString(stream, key));
    QV_TRY(WriteObjectReference(stream, object.Get()));
  }
  QV_TRY(WriteValue(stream, static_cast<std::uint32_t>(TextProperties.size())));
  for (const auto& [key, text] : TextProperties) {
    QV_TRY(WriteValue(stream, key));
    QV_TRY(WriteNarrowString(stream, text));
  }
  QV_TRY(WriteValue(stream, static_cast<std::uint32_t>(VectorProperties.size())));
  for (const auto& [key, words] : VectorProperties) {
    QV_TRY(WriteValue(stream, key));
    for (std::uint32_t w : words) QV_TRY(WriteValue(stream, w));
  }
  return QV_OK;
}

void CSubstanceComponentParams::DescribeMembers(IMemberVisitor& visitor) {
  CBase::DescribeMembers(visitor);
  visitor.MemberBool(u"Visible", &Visible, false);
  visitor.MemberFloat(u"Opacity", &Opacity, false);
}

void CSubstanceComponentParams::EnumReferences(IReferenceVisitor& visitor) {
  visitor.Visit(AttachedObject.Get(), true);
  CBase::EnumReferences(visitor);
}

std::uint64_t CSubstanceComponentParams::GetMemorySize() const { return CBase::GetMemorySize() + 221; }

bool CSubstanceComponentParams::HasCustomData() const { return AnyHeld(HeldObjects()) || CBase::HasCustomData(); }

// ================================================================ linked input parameters

CSubstanceLinkedInputParams::CSubstanceLinkedInputParams(const CSubstanceLinkedInputParams& other)
    : CBase(other),
      CDestroyWatcher(),
      Active(other.Active),
      OptionalRelinkId(other.OptionalRelinkId),
      NullEntry(other.NullEntry),
      ExcludedUid(other.ExcludedUid) {
  // Links are added one at a time instead of copying the list, because this object has to register
  // as a watcher of each one. An object already being destroyed is left out of the copy.
  for (CSubstanceBase* object : other.Linked) AddLinkedObject(object);
}

// Takes this object off the watcher lists, since a linked object destroyed later would otherwise
// notify a watcher that no longer exists.
CSubstanceLinkedInputParams::~CSubstanceLinkedInputParams() { Forget(); }

void CSubstanceLinkedInputParams::Forget() {
  // The list is the only record of who is being watched, so the watchers come off before it is
  // cleared. The excluded ids, the relink id and Active are not touched.
  for (CSubstanceBase* object : Linked) object->RemoveWatcher(this);
  Linked.clear();
  NullEntry = false;
}

void CSubstanceLinkedInputParams::OnWatchedDestroyed(CDestoryWatchableObject* object) {
  // Entries are converted to the watched base type before comparing, since that part of an object
  // can lie at a different address than the object itself. The watcher is not removed here, as the
  // object is already going away.
  Linked.erase(std::remove_if(Linked.begin(), Linked.end(),
                              [object](CSubstanceBase* e) { return static_cast<CDestoryWatchableObject*>(e) == object; }),
               Linked.end());
}

// Keeps the rule that an object is watched exactly while it is in Linked, and is in there once.
// Returns true only if something was added.
bool CSubstanceLinkedInputParams::AddLinkedObject(CSubstanceBase* object) {
  // Null is kept as a flag, not as a list element. std::exchange returns the old flag, so the
  // first null gives true and a second one false.
  if (object == nullptr) return !std::exchange(NullEntry, true);
  if (object->IsDestroying() || IsLinked(object)) return false;
  // Done before the watcher is registered: if the list cannot grow and throws, no registration is
  // left behind for an object that is not in it.
  Linked.push_back(object);
  object->AddWatcher(this);
  return true;
}

bool CSubstanceLinkedInputParams::RemoveLinkedObject(CSubstanceBase* object) {
  if (object == nullptr) return std::exchange(NullEntry, false);
  const auto it = std::find(Linked.begin(), Linked.end(), object);
  if (it == Linked.end()) return false;
  Linked.erase(it);
  object->RemoveWatcher(this);
  return true;
}

bool CSubstanceLinkedInputParams::IsLinked(const CSubstanceBase* object) const {
  if (object == nullptr) return NullEntry;
  return std::find(Linked.begin(), Linked.end(), object) != Linked.end();
}

std::vector<CSubstanceBase*> CSubstanceLinkedInputParams::LinkedObjects() const {
  std::vector<CSubstanceBase*> list = Linked;
  // Sorts a copy by id, so that what Save writes and DescribeMembers shows does not depend on the
  // order in which links were made.
  std::sort(list.begin(), list.end(),
            [](const CSubstanceBase* a, const CSubstanceBase* b) { return a->GetNorqID() < b->GetNorqID(); });
  return list;
}

Result CSubstanceLinkedInputParams::RemapReferences(const CloneMap& map) {
  QV_TRY(CBase::RemapReferences(map));
  // The replacements are gathered first because Forget empties the list being read. An object
  // without an entry in the map loses its link, and the null flag is cleared as well. If A and B
  // both map to X, X is linked once, since AddLinkedObject turns the second one down.
  std::vector<CSubstanceBase*> mapped;
  for (CSubstanceBase* object : Linked) {
    const auto it = map.find(object);
    if (it == map.end()) continue;
    if (auto* now = ObjectCast<CSubstanceBase>(it->second)) mapped.push_back(now);
  }
  Forget();
  for (CSubstanceBase* object : mapped) AddLinkedObject(object);
  return QV_OK;
}

Result CSubstanceLinkedInputParams::Clone(CPointer<CBase>& out) const { return CloneByCopy(*this, out); }

// Merges the links and excluded ids into the target, but overwrites the relink id and Active. A
// target linked to A and B, given a source linked to B and C, ends with A, B and C.
Result CSubstanceLinkedInputParams::CopyTo(CBase* target, std::vector<CPointer<CBase>>& displaced) const {
  QV_TRY(CBase::CopyTo(target, displaced));
  auto* t = ObjectCast<CSubstanceLinkedInputParams>(target);
  if (t == nullptr) return QV_E_INVALID_ARG;
  try {
    if (t != this) {
      for (CSubstanceBase* object : Linked) t->AddLinkedObject(object);
      if (NullEntry) t->NullEntry = true;
      t->ExcludedUid.insert(ExcludedUid.begin(), ExcludedUid.end());
    }
  } catch (const std::bad_alloc&) {
    return QV_E_OUT_OF_MEMORY;
  }
  t->OptionalRelinkId = OptionalRelinkId;
  t->Active = Active;
  return QV_OK;
}

// The linked objects' ids, then (1.01) the excluded ids, the relink id (a
// u32 at 1.02, a u64 from 1.03) and (1.04) Active.
Result CSubstanceLinkedInputParams::Load(CIoStream& stream, CMemberLink& link, CProgress* progress) {
  QV_TRY(CBase::Load(stream, link, progress));
  QV_TRY(CheckStoredVersion(stream, rtti::CSubstanceLinkedInputParams));
  const std::int32_t v = StoredClassVersion(stream, rtti::CSubstanceLinkedInputParams);
  Forget();
  PendingLinks = 0;
  std::uint32_t count = 0;
  QV_TRY(ReadU32(stream, count));
  QV_TRY(CheckStreamCount(stream, count, 8));
  for (std::uint32_t i = 0; i < count; ++i) {
    QV_TRY(StreamReadObjectReference64(stream, link));
    // Raised only after a successful read, so it equals the number of ids queued even if the load
    // stops halfway.
    ++PendingLinks;
  }
  if (v >= 101) {
    QV_TRY(ReadU32(stream, count));
    QV_TRY(CheckStreamCount(stream, count, 4));
    try {
      for (std::uint32_t i = 0; i < count; ++i) {
        std::uint32_t uid = 0;
        QV_TRY(ReadU32(stream, uid));
        ExcludedUid.insert(uid);
      }
    } catch (const std::bad_alloc&) {
      return QV_E_OUT_OF_MEMORY;
    }
  }
  // Versions before 1.02 store no relink id and leave the member as it was; those before 1.04 do
  // the same for Active.
  if (v == 102) {
    std::uint32_t id = 0;
    QV_TRY(ReadU32(stream, id));
    OptionalRelinkId = id;
  } else if (v >= 103) {
    QV_TRY(ReadU64(stream, OptionalRelinkId));
  }
  if (v >= 104) QV_TRY(ReadBool8(stream, Active));
  return QV_OK;
}

// An id that names no loaded Substance object gives the null entry.
Result CSubstanceLinkedInputParams::ResolveReferences(CIoStream& stream, CMemberLink& link) {
  QV_TRY(CBase::ResolveReferences(stream, link));
  // Drops links made since Load, so that the list ends up with the stored ones alone.
  Forget();
  // Takes back exactly as many ids as Load queued. Unresolved ids share one flag: of five ids with
  // two unresolved, three links and a single null entry remain, provided the three differ.
  for (std::uint32_t i = 0; i < PendingLinks; ++i)
    AddLinkedObject(ObjectCast<CSubstanceBase>(ResolveNextReference(stream, link, nullptr)));
  PendingLinks = 0;
  return QV_OK;
}

Result CSubstanceLinkedInputParams::CollectForSave(CIoStream& stream, void* context) {
  const Result r = CBase::CollectForSave(stream, context);
  return Failed(r) || r == QV_NOTHING ? r : QV_OK;
}

Result CSubstanceLinkedInputParams::Save(CIoStream& stream, CProgress* progress) const {
  QV_TRY(CBase::Save(stream, progress));
  // This count has to cover the null entry as well as the links, because Load reads exactly that
  // many ids. The null entry goes first, as id 0.
  QV_TRY(WriteValue(stream, static_cast<std::uint32_t>(LinkedCount())));
  if (NullEntry) QV_TRY(WriteValue(stream, std::uint64_t{0}));
  for (const CSubstanceBase* object : LinkedObjects()) QV_TRY(WriteObjectReference(stream, object));
  QV_TRY(WriteValue(stream, static_cast<std::uint32_t>(ExcludedUid.size())));
  for (std::uint32_t uid : ExcludedUid) QV_TRY(WriteValue(stream, uid));
  QV_TRY(WriteValue(stream, OptionalRelinkId));
  return WriteBool8(stream, Active);
}

void CSubstanceLinkedInputParams::DescribeMembers(IMemberVisitor& visitor) {
  CBase::DescribeMembers(visitor);
  visitor.BeginGroup(u"CSubstanceLinkedInputParams Member");
  visitor.EnterGroup();
  visitor.BeginGroup(u"LinkedSubstanceBases (unique id)");
  visitor.EnterGroup();
  for (const CSubstanceBase* object : LinkedObjects()) visitor.MemberUInt64Value(u"", object->GetNorqID());
  visitor.LeaveGroup();
  visitor.BeginGroup(u"ExcludedUid");
  visitor.EnterGroup();
  for (std::uint32_t uid : ExcludedUid) {
    // The visitor takes a signed value, so an id of 4294967295 is shown as -1. It is given a local
    // copy, since elements of the set cannot be changed in place.
    std::int32_t shown = static_cast<std::int32_t>(uid);
    visitor.MemberInt(u"", &shown, true);
  }
  visitor.LeaveGroup();
  visitor.MemberBool(u"Active", &Active, false);
  visitor.MemberUInt64(u"OptionalRelinkId", &OptionalRelinkId, false);
  visitor.LeaveGroup();
}

std::uint64_t CSubstanceLinkedInputParams::GetMemorySize() const { return CBase::GetMemorySize() + 48; }

bool CSubstanceLinkedInputParams::HasCustomData() const { return !Linked.empty() || CBase::HasCustomData(); }

// ================================================================ Substance object base

CSubstanceBase::CSubstanceBase(const CSubstanceBase& other) : CTelra(other), ComponentParams(other.ComponentParams) {}

CSubstanceBase::~CSubstanceBase() {
  OutputTable.clear();
  ComponentParams.Reset();
}

// Looks the channel up without adding an entry. An entry that holds null counts as no output, and
// the two excluded codes never count.
bool CSubstanceBase::HasOutput(std::int32_t channel) const {
  if (channel == SUBSTANCE_NO_CHANNEL || channel == SUBSTANCE_ALPHA_REMAP) return false;
  const auto it = OutputTable.find(channel);
  return it != OutputTable.end() && it->second;
}

std::int32_t CSubstanceBase::ResolveChannel(std::int32_t channel) const {
  switch (channel) {
    case SUBSTANCE_DIFFUSE: return HasOutput(SUBSTANCE_DIFFUSE) ? channel : SUBSTANCE_METALLIC;
    case SUBSTANCE_REFLECTION: return HasOutput(SUBSTANCE_DIFFUSE_BLEND) ? SUBSTANCE_DIFFUSE_BLEND : channel;
    case SUBSTANCE_METALLIC: return HasOutput(SUBSTANCE_METALLIC) ? channel : SUBSTANCE_DIFFUSE;
    default: return channel;
  }
}

void CSubstanceBase::SetNeedsUpdate(bool needed) {
  // Only a request for an update travels up to the owner; clearing the flag stays local to this
  // object.
  if (OwnerComposite && needed) OwnerComposite->SetNeedsUpdate(true);
  UpdateNeeded = needed;
  if (!needed) return;
  const CloneMap none;
  for (const auto& entry : OutputTable)
    if (entry.second) {
      // The extra holder keeps the output alive during the call, even if its table entry is
      // released meanwhile. The map passed in is empty, so it names no replacements, and the
      // result is ignored.
      CPointer<CBase> held(entry.second.Get());
      (void)held->RemapReferences(none);
    }
}

// Null is accepted and removes the parameters; the methods that use them test for that first.
void CSubstanceBase::SetComponentParams(CSubstanceComponentParams* params) {
  ComponentParams.Reset(params);
  SetModified(true);
}

void CSubstanceBase::SetOutput(std::int32_t channel, CBase* object) {
  // Setting null keeps the channel's entry with an empty holder, which HasOutput reports as
  // missing.
  OutputTable[channel].Reset(object);
  Invalidate();
}

CBase* CSubstanceBase::GetResolvedOutput(std::int32_t channel) {
  const std::int32_t resolved = ResolveChannel(channel);
  if (resolved == SUBSTANCE_NO_CHANNEL || resolved == SUBSTANCE_ALPHA_REMAP) return nullptr;
  // Indexing adds an empty entry for a channel that had none, which is why this method is not
  // const. The caller gets a borrowed pointer, null when the channel has no output.
  return OutputTable[resolved].Get();
}

CBase* CSubstanceBase::GetOutput(std::int32_t channel) {
  if (channel == SUBSTANCE_NO_CHANNEL || channel == SUBSTANCE_ALPHA_REMAP) return nullptr;
  return OutputTable[channel].Get();
}

CBase* CSubstanceBase::FindObject(const ObjectFilter& filter) {
  if (CBase* found = CTelra::FindObject(filter)) return found;
  return ComponentParams ? ComponentParams->FindObject(filter) : nullptr;
}

void CSubstanceBase::CollectObjects(std::vector<CBase*>& out, const ObjectFilter& filter) {
  CTelra::CollectObjects(out, filter);
  if (ComponentParams) ComponentParams->CollectObjects(out, filter);
}

bool CSubstanceBase::MarkByIdSet(const ObjectIdSet& ids) {
  bool marked = CTelra::MarkByIdSet(ids);
  // The compound form always makes the call, so the parameters get their marks even when the base
  // part has already matched.
  if (ComponentParams) marked |= ComponentParams->MarkByIdSet(ids);
  SetMarked(marked);
  return marked;
}

void CSubstanceBase::ClearMarks() {
  CTelra::ClearMarks();
  if (ComponentParams) ComponentParams->ClearMarks();
}

// This base cannot be cloned alone; a derived class that supports it must override this method.
// The out pointer is left untouched.
Result CSubstanceBase::Clone(CPointer<CBase>&) const { return QV_E_INVALID_ARG; }

Result CSubstanceBase::CloneWithMap(CPointer<CBase>& out, CloneMap& map, void* context) const {
  const Result r = CTelra::CloneWithMap(out, map, context);
  if (Failed(r) || r == QV_NOTHING) return r;
  auto* clone = ObjectCast<CSubstanceBase>(out.Get());
  if (clone == nullptr) return QV_E_BAD_DATA;
  // The copy constructor and CopyTo share the parameter object by copying the pointer. When both
  // sides have one, the clone's is exchanged here for the object CloneRefMember yields with this
  // map.
  if (clone->ComponentParams && ComponentParams) {
    CPointer<CSubstanceComponentParams> copy;
    QV_TRY(CloneRefMember(ComponentParams, copy, map, context));
    clone->ComponentParams = copy;
  }
  return QV_OK;
}

Result CSubstanceBase::CopyTo(CBase* target, std::vector<CPointer<CBase>>& displaced) const {
  QV_TRY(CTelra::CopyTo(target, displaced));
  auto* t = ObjectCast<CSubstanceBase>(target);
  if (t == nullptr) return QV_E_INVALID_ARG;
  // Hands the old parameters to the caller's list before they are replaced, so they live at least
  // until the caller lets the list go.
  if (t->ComponentParams) displaced.emplace_back(t->ComponentParams.Get());
  t->ComponentParams = ComponentParams;
  // The target now shares the source's parameters, so its outputs are out of step. The request
  // also reaches the target's owner.
  t->SetNeedsUpdate(true);
  return QV_OK;
}

Result CSubstanceBase::Load(CIoStream& stream, CMemberLink& link, CProgress* progress) {
  QV_TRY(CTelra::Load(stream, link, progress));
  if (StoredClassVersion(stream, rtti::CSubstanceBase) > 100) QV_TRY(StreamReadObjectReference64(stream, link));
  return QV_OK;
}

Result CSubstanceBase::ResolveReferences(CIoStream& stream, CMemberLink& link) {
  QV_TRY(CTelra::ResolveReferences(stream, link));
  // The version test must match the one in Load. A 1.00 stream queued no id here, and taking one
  // anyway would shift each id that follows.
  if (StoredClassVersion(stream, rtti::CSubstanceBase) > 100) ResolveHeldObject(stream, link, ComponentParams, this);
  return QV_OK;
}

Result CSubstanceBase::CollectForSave(CIoStream& stream, void* context) {
  return CollectHeldForSave(CTelra::CollectForSave(stream, context), {ComponentParams.Get()}, stream, context);
}

Result CSubstanceBase::Save(CIoStream& stream, CProgress* progress) const {
  QV_TRY(CTelra::Save(stream, progress));
  // Written whether or not there are parameters, because Load reads an id from each stream above
  // 1.00.
  return WriteObjectReference(stream, ComponentParams.Get());
}

void CSubstanceBase::DescribeMembers(IMemberVisitor& visitor) { CTelra::DescribeMembers(visitor); }

void CSubstanceBase::EnumReferences(IReferenceVisitor& visitor) {
  if (ComponentParams) visitor.Visit(ComponentParams.Get(), true);
  CTelra::EnumReferences(visitor);
}

std::uint64_t CSubstanceBase::GetMemorySize() const { return CTelra::GetMemorySize() + 56; }

bool CSubstanceBase::HasCustomData() const { return ComponentParams || CTelra::HasCustomData(); }

}  // namespace QV
