/*
 * Implements two composites that hold lists of substance objects and share the list helpers at the
 * top. The first answers questions about activity, validity and outputs from its sources, but
 * takes channel weights from its children; the second has children only. Children carry a back
 * pointer to their owner, which is set on adding, copying and resolving, and cleared on
 * destruction if it still names the composite. As lists keep empty places, a load can size them
 * first and let ResolveReferences fill one place per queued id, in the order Load read them.
 */
#include "qv/materials/SubstanceComposites.h"

#include <new>

#include "MaterialSupport.h"
#include "qv/materials/Substance.h"
#include "SubstanceSupport.h"

namespace QV {

using namespace material_support;
using namespace substance_support;

namespace {

// Lets go of the children this composite owns: a child that names another
// composite (one this composite only shares it with) keeps its owner.
void ReleaseChildren(SubstanceList& children, const CSubstanceBase* owner) {
  // A child may live on through another holder, so its back pointer has to be cleared before the
  // owner is gone.
  for (auto& child : children)
    if (child && child->GetOwnerComposite() == owner) child->SetOwnerComposite(nullptr);
  children.clear();
}

// A u32 count and that many ids, queued; the list gets that many places
// (a count of 0 leaves it as it is).
Result ReadList(CIoStream& stream, CMemberLink& link, SubstanceList& list) {
  std::uint32_t count = 0;
  QV_TRY(ReadU32(stream, count));
  // Each place takes 8 bytes, the size of one id.
  QV_TRY(CheckStreamCount(stream, count, 8));
  if (count == 0) return QV_OK;
  try {
    // Clearing before the resize makes all places empty; resize alone would keep former objects in
    // the first ones. The resulting size later tells ResolveList how many ids to take.
    list.clear();
    list.resize(count);
  } catch (const std::bad_alloc&) {
    return QV_E_OUT_OF_MEMORY;
  }
  for (std::uint32_t i = 0; i < count; ++i) QV_TRY(StreamReadObjectReference64(stream, link));
  return QV_OK;
}

// One queued id per place; present children get the owner.
void ResolveList(CIoStream& stream, CMemberLink& link, SubstanceList& list, CSubstanceBase* owner, bool children) {
  // Each place takes an id, even if no object comes of it, so that the next list starts at its own
  // first id.
  for (auto& place : list) {
    ResolveHeldObject(stream, link, place, owner);
    if (children && place) place->SetOwnerComposite(owner);
  }
}

Result WriteList(CIoStream& stream, const SubstanceList& list) {
  QV_TRY(WriteValue(stream, static_cast<std::uint32_t>(list.size())));
  // Empty places are written too, which keeps the count right and the positions unchanged on
  // reading back.
  for (const auto& object : list) QV_TRY(WriteObjectReference(stream, object.Get()));
  return QV_OK;
}

// The target's places follow ours, its former objects going to the
// displaced list; children take the target as their owner.
void CopyList(const SubstanceList& from, SubstanceList& to, std::vector<CPointer<CBase>>& displaced,
              CSubstanceBase* owner) {
  // With one and the same list there is nothing to move, and no object may count as displaced.
  if (&from == &to) return;
  // Objects beyond the new size must reach the displaced list before the resize drops them. With 2
  // places here and 5 in the target, those at 2, 3 and 4 are handed over, then 0 and 1 go through
  // CopyRefMember. If the target is shorter, this loop does nothing and the resize adds empty
  // places.
  for (std::size_t i = from.size(); i < to.size(); ++i)
    if (to[i]) displaced.emplace_back(to[i].Get());
  to.resize(from.size());
  for (std::size_t i = 0; i < from.size(); ++i) {
    CopyRefMember(from[i], to[i], displaced);
    if (owner && to[i]) to[i]->SetOwnerComposite(owner);
  }
}

Result CloneList(const SubstanceList& from, SubstanceList& to, CloneMap& map, void* context) {
  // Former contents are dropped first, so the clone has the same number of places and starts with
  // all of them empty.
  to.assign(from.size(), nullptr);
  for (std::size_t i = 0; i < from.size(); ++i) QV_TRY(CloneRefMember(from[i], to[i], map, context));
  return QV_OK;
}

// The last child present decides: weights of 0.5, an empty place and 0.25 give 0.25. Without
// children the result is 1.0.
float LastChildWeight(const SubstanceList& children, std::int32_t channel) {
  float weight = 1.0f;
  for (const auto& child : children)
    if (child) weight = child->GetChannelWeight(channel);
  return weight;
}

// The second list may be null, for a composite that has just one. Empty places are passed on as
// null pointers.
std::vector<CBase*> Join(const SubstanceList& a, const SubstanceList* b) {
  std::vector<CBase*> all;
  all.reserve(a.size() + (b ? b->size() : 0));
  for (const auto& p : a) all.push_back(p.Get());
  if (b)
    for (const auto& p : *b) all.push_back(p.Get());
  return all;
}

}  // namespace

// ================================================================ Substance composite

CSubstanceComposite::~CSubstanceComposite() {
  // Only children carry this composite as their owner, so the sources can simply be cleared.
  ReleaseChildren(Children, this);
  CompositionTable.clear();
  Sources.clear();
}

void CSubstanceComposite::AddChild(CSubstanceBase* child) {
  // A null child still takes up a place. The composite that added a child last becomes its owner,
  // which is what ReleaseChildren compares against.
  Children.emplace_back(child);
  if (child) child->SetOwnerComposite(this);
}

std::vector<CBase*> CSubstanceComposite::Listed() const { return Join(Sources, &Children); }

// One active source is enough, and without sources the answer is false. The composite has no flag
// of its own here, so SetActive(true) on an empty one leaves this false.
bool CSubstanceComposite::IsActive() const {
  for (const auto& source : Sources)
    if (source && source->IsActive()) return true;
  return false;
}

void CSubstanceComposite::SetActive(bool active) {
  for (const auto& source : Sources)
    if (source) source->SetActive(active);
}

// All sources present have to be valid; with none, the composite counts as valid, the opposite of
// IsActive on an empty list.
bool CSubstanceComposite::IsValid() const {
  for (const auto& source : Sources)
    if (source && !source->IsValid()) return false;
  return true;
}

void CSubstanceComposite::Validate() {
  for (const auto& source : Sources)
    if (source) source->Validate();
}

void CSubstanceComposite::Invalidate() {
  for (const auto& source : Sources)
    if (source) source->Invalidate();
}

void CSubstanceComposite::SetNeedsUpdate(bool needed) {
  // Unlike SetActive and Invalidate, this also records the state on the composite itself before
  // passing it on.
  CSubstanceBase::SetNeedsUpdate(needed);
  for (const auto& source : Sources)
    if (source) source->SetNeedsUpdate(needed);
}

bool CSubstanceComposite::HasResolvedOutput(std::int32_t channel) const {
  for (const auto& source : Sources)
    if (source && source->HasResolvedOutput(channel)) return true;
  return false;
}

// Weights come from the children, whereas HasResolvedOutput looks at the sources.
float CSubstanceComposite::GetChannelWeight(std::int32_t channel) const { return LastChildWeight(Children, channel); }

CBase* CSubstanceComposite::FindObject(const ObjectFilter& filter) {
  return FindInHeld(CSubstanceBase::FindObject(filter), Listed(), filter);
}

void CSubstanceComposite::CollectObjects(std::vector<CBase*>& out, const ObjectFilter& filter) {
  CSubstanceBase::CollectObjects(out, filter);
  CollectHeld(Listed(), out, filter);
}

bool CSubstanceComposite::MarkByIdSet(const ObjectIdSet& ids) {
  return MarkIn(*this, CSubstanceBase::MarkByIdSet(ids), Listed(), ids);
}

void CSubstanceComposite::ClearMarks() {
  CSubstanceBase::ClearMarks();
  ClearIn(Listed());
}

Result CSubstanceComposite::Clone(CPointer<CBase>& out) const { return CloneByCopy(*this, out); }

Result CSubstanceComposite::CloneWithMap(CPointer<CBase>& out, CloneMap& map, void* context) const {
  const Result r = CSubstanceBase::CloneWithMap(out, map, context);
  if (Failed(r) || r == QV_NOTHING) return r;
  auto* clone = ObjectCast<CSubstanceComposite>(out.Get());
  if (clone == nullptr) return QV_E_BAD_DATA;
  // Both lists have to be cloned before the loop below, which works on the clone's sources and
  // hands the finished clone to their hooks.
  QV_TRY(CloneList(Sources, clone->Sources, map, context));
  QV_TRY(CloneList(Children, clone->Children, map, context));
  // The Substance object that produces a channel first hears of the clone
  // once per such channel.
  for (std::int32_t channel = 0; channel < static_cast<std::int32_t>(kSubstanceChannelCount); ++channel)
    for (const CPointer<CSubstanceBase>& source : clone->Sources)
      if (source && source->HasOutput(channel)) {
        // If source A gives channels 0 and 1 and source B gives 1 and 2, A's hook runs twice and
        // B's once, for channel 2.
        if (auto* substance = ObjectCast<CSubstance>(source.Get()); substance && substance->CloneHook)
          substance->CloneHook(clone);
        // The search ends at the first source with this channel, even if that source is no
        // CSubstance or has no hook.
        break;
      }
  return QV_OK;
}

Result CSubstanceComposite::CopyTo(CBase* target, std::vector<CPointer<CBase>>& displaced) const {
  QV_TRY(CSubstanceBase::CopyTo(target, displaced));
  auto* t = ObjectCast<CSubstanceComposite>(target);
  if (t == nullptr) return QV_E_INVALID_ARG;
  // Sources are passed without an owner, so their back pointers stay as they are; the children
  // below take the target.
  CopyList(Sources, t->Sources, displaced, nullptr);
  if (t != this) t->CompositionTable = CompositionTable;
  CopyList(Children, t->Children, displaced, t);
  return QV_OK;
}

// The base part, then (from 1.03) sources, children and the composition
// table; at 1.03 each entry holds exactly one channel pair and no count.
Result CSubstanceComposite::Load(CIoStream& stream, CMemberLink& link, CProgress* progress) {
  QV_TRY(CSubstanceBase::Load(stream, link, progress));
  QV_TRY(CheckStoredVersion(stream, rtti::CSubstanceComposite));
  const std::int32_t v = StoredClassVersion(stream, rtti::CSubstanceComposite);
  if (v < 103) return QV_E_TOO_NEW;
  QV_TRY(ReadList(stream, link, Sources));
  QV_TRY(ReadList(stream, link, Children));
  std::uint32_t groups = 0;
  QV_TRY(ReadU32(stream, groups));
  // A group takes at least 4 bytes, its own entry count.
  QV_TRY(CheckStreamCount(stream, groups, 4));
  try {
    CompositionTable.resize(groups);
    for (Group& group : CompositionTable) {
      std::uint32_t entries = 0;
      QV_TRY(ReadU32(stream, entries));
      // The least size of an entry: from 1.04 on, 4 bytes of pair count and 12 for the three
      // values make 16, as the map may be empty. At 1.03 the one fixed pair of 8 bytes and the
      // same 12 make 20.
      QV_TRY(CheckStreamCount(stream, entries, v == 103 ? 20 : 16));
      group.resize(entries);
      for (CEntry& entry : group) {
        std::uint32_t pairs = 1;
        // At 1.03 nothing is read here and the preset 1 stands, so the loop below takes exactly
        // one pair.
        if (v != 103) QV_TRY(ReadU32(stream, pairs));
        QV_TRY(CheckStreamCount(stream, pairs, 8));
        for (std::uint32_t i = 0; i < pairs; ++i) {
          std::int32_t key = 0, value = 0;
          QV_TRY(ReadI32(stream, key));
          QV_TRY(ReadI32(stream, value));
          // A key stored twice keeps the later value.
          entry.ChannelMap[key] = value;
        }
        QV_TRY(ReadI32(stream, entry.Value1));
        QV_TRY(ReadI32(stream, entry.Value2));
        QV_TRY(ReadI32(stream, entry.Value3));
      }
    }
  } catch (const std::bad_alloc&) {
    return QV_E_OUT_OF_MEMORY;
  }
  return QV_OK;
}

Result CSubstanceComposite::ResolveReferences(CIoStream& stream, CMemberLink& link) {
  QV_TRY(CSubstanceBase::ResolveReferences(stream, link));
  // Load stops before the lists for such data, so no ids of theirs are queued.
  if (StoredClassVersion(stream, rtti::CSubstanceComposite) < 103) return QV_OK;
  // Sources go before children, as in Load; swapped, each list would receive the other's objects.
  ResolveList(stream, link, Sources, this, false);
  ResolveList(stream, link, Children, this, true);
  return QV_OK;
}

Result CSubstanceComposite::CollectForSave(CIoStream& stream, void* context) {
  return CollectHeldForSave(CSubstanceBase::CollectForSave(stream, context), Listed(), stream, context);
}

Result CSubstanceComposite::Save(CIoStream& stream, CProgress* progress) const {
  QV_TRY(CSubstanceBase::Save(stream, progress));
  QV_TRY(WriteList(stream, Sources));
  QV_TRY(WriteList(stream, Children));
  QV_TRY(WriteValue(stream, static_cast<std::uint32_t>(CompositionTable.size())));
  for (const Group& group : CompositionTable) {
    QV_TRY(WriteValue(stream, static_cast<std::uint32_t>(group.size())));
    for (const CEntry& entry : group) {
      // The pair count is written for each entry, a layout Load does not expect at 1.03, so the
      // stored class version has to be a later one.
      QV_TRY(WriteValue(stream, static_cast<std::uint32_t>(entry.ChannelMap.size())));
      for (const auto& [key, value] : entry.ChannelMap) {
        QV_TRY(WriteValue(stream, key));
        QV_TRY(WriteValue(stream, value));
      }
      QV_TRY(WriteValue(stream, entry.Value1));
      QV_TRY(WriteValue(stream, entry.Value2));
      QV_TRY(WriteValue(stream, entry.Value3));
    }
  }
  return QV_OK;
}

void CSubstanceComposite::EnumReferences(IReferenceVisitor& visitor) {
  for (CBase* object : Listed())
    if (object) visitor.Visit(object, true);
  if (ComponentParams) visitor.Visit(ComponentParams.Get(), true);
  // CTelra is named directly, so an override in CSubstanceBase would not run; ComponentParams is
  // visited above.
  CTelra::EnumReferences(visitor);
}

std::uint64_t CSubstanceComposite::GetMemorySize() const {
  // An estimate that counts 8 per place and 24 per group, but not the entries inside the groups.
  // With 2 sources, 3 children and 1 group it adds 128 + 40 + 24 = 192.
  return CTelra::GetMemorySize() + 128 + 8 * (Sources.size() + Children.size()) + 24 * CompositionTable.size();
}

bool CSubstanceComposite::HasCustomData() const { return AnyHeld(Listed()) || ComponentParams || CTelra::HasCustomData(); }

// ================================================================ texture composite

CTextureComposite::CTextureComposite(const CTextureComposite& other)
    : CSubstanceBase(other),
      OutputSize(other.OutputSize),
      Valid(true),
      ActiveFlag(other.ActiveFlag),
      Children(other.Children) {}

// The copy constructor shares the children without becoming their owner. When such a copy goes
// away, they still name the original and are left alone.
CTextureComposite::~CTextureComposite() { ReleaseChildren(Children, this); }

void CTextureComposite::AddChild(CSubstanceBase* child) {
  Children.emplace_back(child);
  if (child) child->SetOwnerComposite(this);
}

std::vector<CBase*> CTextureComposite::Listed() const { return Join(Children, nullptr); }

// The same rule as in CSubstanceComposite: the last child present decides.
float CTextureComposite::GetChannelWeight(std::int32_t channel) const { return LastChildWeight(Children, channel); }

CBase* CTextureComposite::FindObject(const ObjectFilter& filter) {
  return FindInHeld(CSubstanceBase::FindObject(filter), Listed(), filter);
}

void CTextureComposite::CollectObjects(std::vector<CBase*>& out, const ObjectFilter& filter) {
  CSubstanceBase::CollectObjects(out, filter);
  CollectHeld(Listed(), out, filter);
}

bool CTextureComposite::MarkByIdSet(const ObjectIdSet& ids) {
  return MarkIn(*this, CSubstanceBase::MarkByIdSet(ids), Listed(), ids);
}

void CTextureComposite::ClearMarks() {
  CSubstanceBase::ClearMarks();
  ClearIn(Listed());
}

Result CTextureComposite::Clone(CPointer<CBase>& out) const { return CloneByCopy(*this, out); }

Result CTextureComposite::CloneWithMap(CPointer<CBase>& out, CloneMap& map, void* context) const {
  const Result r = CSubstanceBase::CloneWithMap(out, map, context);
  if (Failed(r) || r == QV_NOTHING) return r;
  auto* clone = ObjectCast<CTextureComposite>(out.Get());
  if (clone == nullptr) return QV_E_BAD_DATA;
  // Here the clone gets children of its own through the map, in place of the pointers that copy
  // construction would share.
  return CloneList(Children, clone->Children, map, context);
}

// The children move to the target.
Result CTextureComposite::CopyTo(CBase* target, std::vector<CPointer<CBase>>& displaced) const {
  QV_TRY(CSubstanceBase::CopyTo(target, displaced));
  auto* t = ObjectCast<CTextureComposite>(target);
  if (t == nullptr) return QV_E_INVALID_ARG;
  CopyList(Children, t->Children, displaced, t);
  t->ActiveFlag = ActiveFlag;
  t->OutputSize = OutputSize;
  // Although the method is const, this object ends up with an empty list. Owners need no reset, as
  // CopyList has already set them to the target. Copying onto itself must skip this step or the
  // children would be lost.
  if (t != this) const_cast<CTextureComposite*>(this)->Children.clear();
  return QV_OK;
}

Result CTextureComposite::Load(CIoStream& stream, CMemberLink& link, CProgress* progress) {
  QV_TRY(CSubstanceBase::Load(stream, link, progress));
  QV_TRY(CheckStoredVersion(stream, rtti::CTextureComposite));
  // The layout has no version branches: list, flag and size are read in the order Save writes
  // them.
  QV_TRY(ReadList(stream, link, Children));
  QV_TRY(ReadBool8(stream, ActiveFlag));
  return ReadI32(stream, OutputSize);
}

Result CTextureComposite::ResolveReferences(CIoStream& stream, CMemberLink& link) {
  QV_TRY(CSubstanceBase::ResolveReferences(stream, link));
  // The list was sized by Load, so it takes as many ids as were queued for it.
  ResolveList(stream, link, Children, this, true);
  return QV_OK;
}

Result CTextureComposite::CollectForSave(CIoStream& stream, void* context) {
  return CollectHeldForSave(CSubstanceBase::CollectForSave(stream, context), Listed(), stream, context);
}

Result CTextureComposite::Save(CIoStream& stream, CProgress* progress) const {
  QV_TRY(CSubstanceBase::Save(stream, progress));
  QV_TRY(WriteList(stream, Children));
  QV_TRY(WriteBool8(stream, ActiveFlag));
  return WriteValue(stream, OutputSize);
}

void CTextureComposite::EnumReferences(IReferenceVisitor& visitor) {
  for (CBase* object : Listed())
    if (object) visitor.Visit(object, true);
  if (ComponentParams) visitor.Visit(ComponentParams.Get(), true);
  CTelra::EnumReferences(visitor);
}

// Counts 8 for each place in the list, whether or not it holds an object.
std::uint64_t CTextureComposite::GetMemorySize() const { return CTelra::GetMemorySize() + 88 + 8 * Children.size(); }

bool CTextureComposite::HasCustomData() const { return AnyHeld(Listed()) || ComponentParams || CTelra::HasCustomData(); }

}  // namespace QV
