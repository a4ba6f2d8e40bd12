/*
 * Keeps a character's facial bones, their transform tables, the look-at settings and the named
 * expression descriptors with their groups, and holds the links among them together while they are
 * edited, copied or re-targeted. Two maps own the descriptors and groups under the key that
 * FacialNameKey makes from the name; the two kinds refer to each other by key, and AdGroupOrder
 * keeps weak pointers for the order of groups. Bones are held as raw pointers, so edits to the
 * bone fields are followed by WatchBones, and ForgetBone clears a bone that Watch reports. Edits
 * inside a bone set reach the profile through the two callbacks that InitSets installs.
 */
#include "qv/character/FacialProfile.h"

#include "qv/object/MemberReports.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <set>

#include "qv/object/Catalogue.h"
#include "qv/object/ClassCreator.h"
#include "qv/object/MemberVisitor.h"

#include <array>

namespace QV {
// The default expression slots of the object model's load-time tables.
struct ExpressionSlot {
  const char16_t* Name;
  bool Flag;
};
// Only a declaration: the element type and the 128 are part of the array's type, so both have to
// agree with the table's definition.
extern const std::array<ExpressionSlot, 128> DefaultExpressionSlots;
}  // namespace QV

namespace QV {

// 64-bit FNV-1a over the UTF-16 units of the name. The result is the map key, the link between
// descriptors and groups, and a value written to the stream, so another hash would no longer match
// saved profiles. An empty name gives the start value unchanged.
std::uint64_t FacialNameKey(const WString& name) {
  std::uint64_t h = 0xcbf29ce484222325ull;
  for (char16_t c : name) {
    // The low byte goes first whatever the platform's byte order: u'A' (0x0041) feeds 0x41 and
    // then 0x00.
    for (std::uint8_t byte : {static_cast<std::uint8_t>(c & 0xFF), static_cast<std::uint8_t>(c >> 8)}) {
      h ^= byte;
      h *= 0x100000001b3ull;
    }
  }
  return h;
}

namespace {

// Fill value for cells that have no transform of their own yet, used for new rows and new columns
// alike.
CTransform<float> IdentityCell() { return CTransform<float>::Identity(); }

}  // namespace

// ---------------------------------------------------------------- bone sets

void CFacialProfile::CBoneSet::Modified() {
  // Both callbacks stay unset until InitSets has run, so a set that stands outside a profile can
  // be edited without notifying anyone.
  if (ModifiedCallback) ModifiedCallback(Owner, true);
}

// To be called after the list of bones changes. The watch is renewed here first, so it also
// happens for a set without a callback; the callback then picks the cached bone again.
Result CFacialProfile::CBoneSet::Changed() {
  if (Owner) Owner->WatchBones();
  return ChangeCallback ? ChangeCallback(Owner) : QV_OK;
}

// Bones, Enabled and TransformTable run in parallel by index, so the three grow together. A bone
// already in the list gives QV_NOTHING and triggers no callback. The caller passes the number of
// columns: AddBone(b, 3) appends a row of three identity cells.
Result CFacialProfile::CBoneSet::AddBone(CBase* bone, std::size_t columns) {
  if (std::find(Bones.begin(), Bones.end(), bone) != Bones.end()) return QV_NOTHING;
  try {
    Bones.push_back(bone);
    Enabled.push_back(true);
    TransformTable.emplace_back(columns, IdentityCell());
  } catch (const std::bad_alloc&) {
    return QV_E_OUT_OF_MEMORY;
  }
  Modified();
  const Result r = Changed();
  // A failure of the callback is passed on, though the bone stays added; other non-negative
  // results become QV_OK.
  return r < 0 ? r : QV_OK;
}

Result CFacialProfile::CBoneSet::Clear() {
  Bones.clear();
  Enabled.clear();
  TransformTable.clear();
  ColumnNames.clear();
  // The bones are gone from this set, but the watch keeps those that other fields of the profile
  // still point to.
  if (Owner) Owner->WatchBones();
  Modified();
  return QV_OK;
}

Result CFacialProfile::CBoneSet::SetBoneTransform(std::size_t row, std::size_t column, const CTransform<float>& t) {
  // Rows may differ in length, so the column is checked against its own row. Nothing is changed
  // when either index is out of range.
  if (row >= TransformTable.size() || column >= TransformTable[row].size()) return static_cast<Result>(0x80000004u);
  TransformTable[row][column] = t;
  Modified();
  return QV_OK;
}

Result CFacialProfile::CBoneSet::SetBoneEnabled(CBase* bone, bool enabled) {
  if (!bone) return QV_E_INVALID_ARG;
  auto it = std::find(Bones.begin(), Bones.end(), bone);
  if (it == Bones.end()) return QV_NOTHING;
  const std::size_t i = static_cast<std::size_t>(it - Bones.begin());
  // The flag sits at the bone's index; the check covers a flag list shorter than the list of
  // bones.
  if (i < Enabled.size()) Enabled[i] = enabled;
  Modified();
  return QV_OK;
}

// Replaces the bones but leaves the transform rows alone, so a caller that changes the number or
// order of bones also has to supply matching rows through SetTransformRows.
Result CFacialProfile::CBoneSet::SetBones(const std::vector<CBase*>& bones, bool enableAll) {
  Bones = bones;
  try {
    // Old flags stay by position, not by bone: flags {false, true} with three new bones become
    // {false, true, true}, and enableAll then turns the first one on as well.
    Enabled.resize(Bones.size(), true);
  } catch (const std::bad_alloc&) {
    if (Owner) Owner->WatchBones();
    return QV_E_OUT_OF_MEMORY;
  }
  if (enableAll) std::fill(Enabled.begin(), Enabled.end(), true);
  Modified();
  const Result r = Changed();
  return r < 0 ? r : QV_OK;
}

// Takes the rows as given, without comparing their number to Bones or their length to ColumnNames;
// the caller answers for both.
Result CFacialProfile::CBoneSet::SetTransformRows(const std::vector<std::vector<CTransform<float>>>& rows) {
  TransformTable = rows;
  Modified();
  return QV_OK;
}

Result CFacialProfile::CBoneSet::SetTransformRowsAndNames(const std::vector<std::vector<CTransform<float>>>& rows,
                                                          const std::vector<WString>& names) {
  TransformTable = rows;
  ColumnNames = names;
  Modified();
  return QV_OK;
}

// Renames and reorders columns by name and carries each cell along with its name. With old names
// {A, B}, new names {B, C} and a row [a, b], the new row is [b, identity]. Columns whose names are
// not in the new list are lost.
Result CFacialProfile::CBoneSet::SetColumnNames(const std::vector<WString>& names) {
  // Copies are needed because both members are overwritten below while the old columns are still
  // being looked up.
  const std::vector<WString> oldNames = ColumnNames;
  const std::vector<std::vector<CTransform<float>>> oldTable = TransformTable;
  ColumnNames = names;
  if (oldTable.empty()) return QV_OK;
  // One empty row per bone. A bone beyond the old rows keeps an empty row, since the loop below
  // stops at the shorter of the two tables.
  TransformTable.assign(Bones.size(), {});
  for (const WString& name : names) {
    auto k = std::find(oldNames.begin(), oldNames.end(), name);
    // For a name not found this equals oldNames.size(); the test on k in the loop then selects the
    // identity cell.
    const std::size_t col = static_cast<std::size_t>(k - oldNames.begin());
    for (std::size_t r = 0; r < TransformTable.size() && r < oldTable.size(); ++r)
      TransformTable[r].push_back(k != oldNames.end() && oldTable[r].size() > col ? oldTable[r][col] : IdentityCell());
  }
  Modified();
  return QV_OK;
}

// Leaves out Owner and the callbacks, which have to keep pointing at the profile that holds this
// set. No callback runs either, so the caller copies the cached bones and renews the watch itself.
void CFacialProfile::CBoneSet::CopyContent(const CBoneSet& o) {
  Bones = o.Bones;
  Enabled = o.Enabled;
  TransformTable = o.TransformTable;
  ColumnNames = o.ColumnNames;
}

// ---------------------------------------------------------------- descriptors

CFacialProfile::CActionDescriptorGroup* CFacialProfile::CActionDescriptor::GetGroup() const {
  // The group is looked up by key on each call, so no pointer can go stale when groups are
  // replaced. Null means no owner or no group under GroupKey.
  if (!Owner) return nullptr;
  auto it = Owner->AdGroupMap.find(GroupKey);
  return it == Owner->AdGroupMap.end() ? nullptr : it->second.get();
}

// Takes this descriptor's key out of the old group, adds it to the new one and then changes
// GroupKey, so that both sides of the link agree. An old group left empty is not removed here;
// MoveActionDescriptorToGroup does that.
void CFacialProfile::CActionDescriptor::MoveToGroup(CActionDescriptorGroup& target) {
  const std::uint64_t own = FacialNameKey(Name);
  const std::uint64_t targetKey = FacialNameKey(target.Name);
  CActionDescriptorGroup* old = GetGroup();
  CActionDescriptorGroup* now = nullptr;
  if (Owner) {
    // The target is found again by its name, so the group that gets changed is the one in the
    // owner's map, even if the caller passed a copy.
    auto it = Owner->AdGroupMap.find(targetKey);
    if (it != Owner->AdGroupMap.end()) now = it->second.get();
  }
  // Also true when both are null, in which case GroupKey stays as it was.
  if (old == now) return;
  if (old) {
    auto k = std::find(old->MemberKeys.begin(), old->MemberKeys.end(), own);
    if (k != old->MemberKeys.end()) old->MemberKeys.erase(k);
  }
  if (now && std::find(now->MemberKeys.begin(), now->MemberKeys.end(), own) == now->MemberKeys.end())
    now->MemberKeys.push_back(own);
  GroupKey = targetKey;
  if (Owner) Owner->SetModified(true);
}

// Returns one entry per member key, in member order. A key without a descriptor yields null, so
// callers have to test each entry.
std::vector<CFacialProfile::CActionDescriptor*> CFacialProfile::CActionDescriptorGroup::GetDescriptors() const {
  std::vector<CActionDescriptor*> out;
  for (std::uint64_t key : MemberKeys) {
    CActionDescriptor* d = nullptr;
    if (Owner) {
      auto it = Owner->AdMap.find(key);
      if (it != Owner->AdMap.end()) d = it->second.get();
    }
    out.push_back(d);
  }
  return out;
}

bool CFacialProfile::CActionDescriptorGroup::HasCustomDescriptor() const {
  for (CActionDescriptor* d : GetDescriptors())
    if (d && d->Custom) return true;
  return false;
}

// ---------------------------------------------------------------- profile

void CFacialProfile::InitSets() {
  // Runs in both constructors, as each profile needs sets that report to itself. The callbacks
  // capture nothing and get the owner as an argument.
  for (std::size_t i = 0; i < kBoneSetCount; ++i) {
    CBoneSet& s = Sets[i];
    s.Owner = this;
    s.ModifiedCallback = [](CFacialProfile* owner, bool flag) {
      if (owner) owner->SetModified(flag);
    };
    // Set 0 decides the cached viseme bone; the other sets share the choice of the cached
    // expression bone.
    if (i == 0)
      s.ChangeCallback = [](CFacialProfile* owner) { return owner ? owner->UpdateCachedVisemeBone() : QV_OK; };
    else
      s.ChangeCallback = [](CFacialProfile* owner) { return owner ? owner->UpdateCachedExpressionBone() : QV_OK; };
  }
}

// The callback captures this, so it is valid for this one object only; the copy constructor builds
// its own Watch instead of copying the other one.
CFacialProfile::CFacialProfile() : Watch([this](const void* bone) { ForgetBone(bone); }) {
  InitSets();
  SetDefaultExpressionSliders();
}

void CFacialProfile::SetDefaultExpressionSliders() {
  CustomExpressionSliders.clear();
  for (const ExpressionSlot& slot : DefaultExpressionSlots) CustomExpressionSliders.push_back({slot.Name, slot.Flag});
}

CFacialProfile::CFacialProfile(const CFacialProfile& o)
    : CCustomData(o),
      Watch([this](const void* bone) { ForgetBone(bone); }),
      HeadRoot(o.HeadRoot),
      CachedVisemeBone(o.CachedVisemeBone),
      CachedExpressionBone(o.CachedExpressionBone),
      LeftLookAtMap(o.LeftLookAtMap),
      RightLookAtMap(o.RightLookAtMap),
      UpperEyelidBlinkBoneL(o.UpperEyelidBlinkBoneL),
      LowerEyelidBlinkBoneL(o.LowerEyelidBlinkBoneL),
      UpperEyelidBlinkBoneR(o.UpperEyelidBlinkBoneR),
      LowerEyelidBlinkBoneR(o.LowerEyelidBlinkBoneR),
      TalkDataVersion(o.TalkDataVersion),
      CustomExpressionSliders(o.CustomExpressionSliders),
      ExpressionSet(o.ExpressionSet),
      ExpressionControlWeightNameList(o.ExpressionControlWeightNameList) {
  // The sets need their owner and callbacks before content arrives. WatchBones comes last because
  // it reads the bone fields filled up to that point.
  InitSets();
  for (std::size_t i = 0; i < kBoneSetCount; ++i) Sets[i].CopyContent(o.Sets[i]);
  CopyDescriptorsFrom(o);
  WatchBones();
}

CFacialProfile::~CFacialProfile() = default;

Result CFacialProfile::CreateInstance(CPointer<CBase>& out) { return CreateObjectOf<CFacialProfile>(out); }

// Deep copy: new descriptors and groups owned by this profile, still linked by the same keys.
// Everything is built in locals first, so an exception while copying leaves the present maps in
// place.
void CFacialProfile::CopyDescriptorsFrom(const CFacialProfile& o) {
  std::map<std::uint64_t, std::shared_ptr<CActionDescriptor>> descriptors;
  for (const auto& [key, d] : o.AdMap) {
    auto copy = std::make_shared<CActionDescriptor>();
    copy->Owner = this;
    copy->Name = d->Name;
    copy->ThumbnailFilePath = d->ThumbnailFilePath;
    copy->GroupKey = d->GroupKey;
    copy->Custom = d->Custom;
    // The image is cloned so that the two profiles do not share it. If cloning fails, the copy
    // simply has no thumbnail and the rest goes on.
    if (d->Thumbnail) {
      CPointer<CBase> image;
      if (d->Thumbnail->Clone(image) >= 0) copy->Thumbnail = image;
    }
    descriptors.emplace(key, std::move(copy));
  }
  std::map<std::uint64_t, std::shared_ptr<CActionDescriptorGroup>> groups;
  std::vector<std::weak_ptr<CActionDescriptorGroup>> order;
  // Groups are reached through the order list, which copies the groups and their order in one
  // pass; expired entries are skipped.
  for (const auto& weak : o.AdGroupOrder) {
    auto g = weak.lock();
    if (!g) continue;
    auto copy = std::make_shared<CActionDescriptorGroup>();
    copy->Owner = this;
    copy->Name = g->Name;
    copy->MemberKeys = g->MemberKeys;
    groups[FacialNameKey(copy->Name)] = copy;
    order.push_back(copy);
  }
  AdMap = std::move(descriptors);
  AdGroupMap = std::move(groups);
  AdGroupOrder = std::move(order);
}

Result CFacialProfile::CopyTo(CBase* target, std::vector<CPointer<CBase>>& replaced) const {
  if (!target) return QV_E_INVALID_ARG;
  // This check has to come before the static_cast below, which does no checking of its own.
  if (!target->GetRtti().IsA(rtti::CFacialProfile)) return QV_E_BAD_DATA;
  QV_TRY(CCustomData::CopyTo(target, replaced));
  auto* t = static_cast<CFacialProfile*>(target);
  // Copying to itself ends here, after the base class has had its turn.
  if (t == this) return QV_OK;
  t->HeadRoot = HeadRoot;
  t->CachedVisemeBone = CachedVisemeBone;
  t->CachedExpressionBone = CachedExpressionBone;
  for (std::size_t i = 0; i < kBoneSetCount; ++i) t->Sets[i].CopyContent(Sets[i]);
  t->LeftLookAtMap = LeftLookAtMap;
  t->RightLookAtMap = RightLookAtMap;
  t->UpperEyelidBlinkBoneL = UpperEyelidBlinkBoneL;
  t->LowerEyelidBlinkBoneL = LowerEyelidBlinkBoneL;
  t->UpperEyelidBlinkBoneR = UpperEyelidBlinkBoneR;
  t->LowerEyelidBlinkBoneR = LowerEyelidBlinkBoneR;
  t->TalkDataVersion = TalkDataVersion;
  t->CustomExpressionSliders = CustomExpressionSliders;
  t->CopyDescriptorsFrom(*this);
  t->ExpressionControlWeightNameList = ExpressionControlWeightNameList;
  t->ExpressionSet = ExpressionSet;
  t->WatchBones();
  return QV_OK;
}

// The first bone of set 0 is the cached one, even when that slot has been cleared to null.
Result CFacialProfile::UpdateCachedVisemeBone() {
  CachedVisemeBone = Sets[0].Bones.empty() ? nullptr : Sets[0].Bones.front();
  WatchBones();
  return QV_OK;
}

Result CFacialProfile::UpdateCachedExpressionBone() {
  CachedExpressionBone = nullptr;
  // The order is a priority: the first set whose leading bone is non-null wins. If set 4 is empty
  // and sets 1 and 5 both have bones, the bone comes from set 1. Only the first slot of a set is
  // looked at.
  for (std::size_t i : {4u, 1u, 5u, 2u, 3u}) {
    const std::vector<CBase*>& bones = Sets[i].Bones;
    if (!bones.empty() && bones.front()) {
      CachedExpressionBone = bones.front();
      break;
    }
  }
  WatchBones();
  return QV_OK;
}

// Gives the address of each bone pointer outside the look-at maps, so callers can read or
// overwrite them in one loop. The addresses point into the vectors and are valid only until one of
// those changes size. Map keys cannot be overwritten, so the maps need handling of their own.
std::vector<CBase**> CFacialProfile::BoneSlots() {
  std::vector<CBase**> slots = {&HeadRoot, &CachedVisemeBone, &CachedExpressionBone};
  for (CBoneSet& s : Sets)
    for (CBase*& b : s.Bones) slots.push_back(&b);
  for (std::vector<CBase*>* list : {&UpperEyelidBlinkBoneL, &LowerEyelidBlinkBoneL, &UpperEyelidBlinkBoneR,
                                    &LowerEyelidBlinkBoneR})
    for (CBase*& b : *list) slots.push_back(&b);
  return slots;
}

void CFacialProfile::WatchBones() {
  // A set, because one bone often sits in several slots, for instance as the first of a set and as
  // the cached bone.
  std::set<CBase*> wanted;
  for (CBase** slot : BoneSlots())
    if (*slot) wanted.insert(*slot);
  for (const LookAtMap* m : {&LeftLookAtMap, &RightLookAtMap})
    for (const auto& [bone, v] : *m)
      if (bone) wanted.insert(bone);
  Watch.WatchExactly(wanted);
}

// Slots are set to null instead of being erased, so the indices shared with Enabled and
// TransformTable, and the pairing of upper and lower eyelids, stay intact.
void CFacialProfile::ForgetBone(const void* bone) {
  for (CBase** slot : BoneSlots())
    if (*slot == bone) *slot = nullptr;
  // Here the bone is the key, so the whole entry goes. erase returns the next iterator, which
  // keeps the loop valid.
  for (LookAtMap* m : {&LeftLookAtMap, &RightLookAtMap})
    for (auto it = m->begin(); it != m->end();) it = it->first == bone ? m->erase(it) : std::next(it);
}

// ---- descriptors and groups

CFacialProfile::CActionDescriptor* CFacialProfile::GetOrCreateActionDescriptor(const WString& name, bool custom) {
  const std::uint64_t key = FacialNameKey(name);
  auto it = AdMap.find(key);
  // An existing descriptor is returned unchanged; the custom argument counts only on creation.
  if (it != AdMap.end()) return it->second.get();
  auto d = std::make_shared<CActionDescriptor>();
  d->Owner = this;
  d->Name = name;
  d->Custom = custom;
  AdMap.emplace(key, d);
  // A descriptor has a column of its own, so the column names, the weight names and each table row
  // grow by one together. A row with three cells gets an identity cell at index 3.
  CBoneSet& e = Expression();
  e.ColumnNames.push_back(name);
  ExpressionControlWeightNameList.push_back(name);
  for (auto& row : e.TransformTable) row.push_back(IdentityCell());
  SetModified(true);
  // The new descriptor is in no group's member list yet. It has to be moved to a group to appear
  // in the grouped lists, which are also what Save writes.
  return d.get();
}

CFacialProfile::CActionDescriptorGroup* CFacialProfile::GetOrCreateActionDescriptorGroup(const WString& name) {
  const std::uint64_t key = FacialNameKey(name);
  auto it = AdGroupMap.find(key);
  if (it != AdGroupMap.end()) return it->second.get();
  auto g = std::make_shared<CActionDescriptorGroup>();
  g->Owner = this;
  g->Name = name;
  AdGroupMap.emplace(key, g);
  // The order list holds a weak pointer, so the map stays the only owner and erasing a group there
  // ends its life.
  AdGroupOrder.push_back(g);
  SetModified(true);
  return g.get();
}

CFacialProfile::CActionDescriptor* CFacialProfile::FindActionDescriptor(const WString& name) const {
  auto it = AdMap.find(FacialNameKey(name));
  return it == AdMap.end() ? nullptr : it->second.get();
}

CFacialProfile::CActionDescriptorGroup* CFacialProfile::FindActionDescriptorGroup(const WString& name) const {
  auto it = AdGroupMap.find(FacialNameKey(name));
  return it == AdGroupMap.end() ? nullptr : it->second.get();
}

// Moves a descriptor, creates the target group when it does not exist, and drops the old group
// once its last member has left. An unknown descriptor is refused before any group is created.
Result CFacialProfile::MoveActionDescriptorToGroup(const WString& descriptor, const WString& group) {
  CActionDescriptor* d = FindActionDescriptor(descriptor);
  if (!d) return QV_E_INVALID_ARG;
  CActionDescriptorGroup* old = d->GetGroup();
  CActionDescriptorGroup* g = GetOrCreateActionDescriptorGroup(group);
  if (old == g) return QV_NOTHING;
  d->MoveToGroup(*g);
  if (old && old->MemberKeys.empty()) {
    // The key is computed before the erase destroys the group, so old must not be used after this
    // line.
    AdGroupMap.erase(FacialNameKey(old->Name));
    // The erased group's weak pointer has just expired; one expired entry is removed, searching
    // from the back.
    for (std::size_t i = AdGroupOrder.size(); i-- > 0;)
      if (AdGroupOrder[i].expired()) {
        AdGroupOrder.erase(AdGroupOrder.begin() + static_cast<std::ptrdiff_t>(i));
        break;
      }
  }
  SetModified(true);
  return QV_OK;
}

// The name is the source of the key, so a rename has to update the map, the group's member list
// and the column names. The lookups that can refuse the rename for its descriptor or group come
// before the first change.
Result CFacialProfile::RenameActionDescriptor(const WString& oldName, const WString& newName) {
  if (oldName == newName) return QV_NOTHING;
  const std::uint64_t oldKey = FacialNameKey(oldName), newKey = FacialNameKey(newName);
  auto it = AdMap.find(oldKey);
  if (it == AdMap.end()) return QV_E_INVALID_ARG;
  // A name whose key another descriptor holds would replace that descriptor.
  if (newKey != oldKey && AdMap.count(newKey)) return QV_E_INVALID_ARG;
  // This shared pointer keeps the descriptor alive between the erase and the insertion under the
  // new key.
  std::shared_ptr<CActionDescriptor> d = it->second;
  CActionDescriptorGroup* g = d->GetGroup();
  if (!g) return QV_E_INVALID_ARG;
  auto member = std::find(g->MemberKeys.begin(), g->MemberKeys.end(), oldKey);
  if (member == g->MemberKeys.end()) return QV_E_INVALID_ARG;
  *member = newKey;
  d->Name = newName;
  AdMap.erase(it);
  AdMap[newKey] = d;
  for (WString& column : Expression().ColumnNames)
    if (column == oldName) column = newName;
  if (!ExpressionControlWeightNameList.empty()) {
    auto w = std::find(ExpressionControlWeightNameList.begin(), ExpressionControlWeightNameList.end(), oldName);
    if (w == ExpressionControlWeightNameList.end()) return QV_E_INVALID_ARG;
    *w = newName;
  }
  SetModified(true);
  return QV_OK;
}

// The given groups are copied with their Owner and MemberKeys as they are, so the caller sets
// both. If two share a name, the later one stays in the map and the earlier one's order entry
// expires.
void CFacialProfile::ReplaceActionDescriptorGroups(std::vector<CActionDescriptorGroup> groups) {
  std::map<std::uint64_t, std::shared_ptr<CActionDescriptorGroup>> map;
  std::vector<std::weak_ptr<CActionDescriptorGroup>> order;
  for (CActionDescriptorGroup& g : groups) {
    auto copy = std::make_shared<CActionDescriptorGroup>(g);
    map[FacialNameKey(copy->Name)] = copy;
    order.push_back(copy);
  }
  AdGroupMap = std::move(map);
  AdGroupOrder = std::move(order);
}

// Puts the listed groups first and lets the others follow in their previous order: with A, B, C
// and a request for {C} the result is C, A, B. Pointers that are not in AdGroupMap are ignored.
void CFacialProfile::SetActionDescriptorGroupOrder(const std::vector<CActionDescriptorGroup*>& groups) {
  std::vector<std::weak_ptr<CActionDescriptorGroup>> order;
  for (CActionDescriptorGroup* wanted : groups)
    for (const auto& [key, g] : AdGroupMap)
      if (g.get() == wanted) order.push_back(g);
  for (const auto& w : AdGroupOrder)
    if (auto g = w.lock(); g && std::find(groups.begin(), groups.end(), g.get()) == groups.end()) order.push_back(g);
  AdGroupOrder = std::move(order);
  SetModified(true);
}

// Sorted by hash key, which has no meaning to a user; GetOrderedActionDescriptorGroups gives the
// arranged order.
std::vector<CFacialProfile::CActionDescriptorGroup*> CFacialProfile::GetActionDescriptorGroups() const {
  std::vector<CActionDescriptorGroup*> out;
  for (const auto& [k, g] : AdGroupMap) out.push_back(g.get());
  return out;
}

std::vector<CFacialProfile::CActionDescriptorGroup*> CFacialProfile::GetOrderedActionDescriptorGroups() const {
  std::vector<CActionDescriptorGroup*> out;
  // An expired entry comes out as null, so the result has the same length as AdGroupOrder.
  for (const auto& w : AdGroupOrder) out.push_back(w.lock().get());
  return out;
}

std::vector<CFacialProfile::CActionDescriptor*> CFacialProfile::GetActionDescriptors() const {
  std::vector<CActionDescriptor*> out;
  for (const auto& [k, d] : AdMap) out.push_back(d.get());
  return out;
}

// Walks groups in their order and members within each, leaving out null entries. Saving and the
// binding of thumbnails both rely on this sequence, so changing it affects the stream.
std::vector<CFacialProfile::CActionDescriptor*> CFacialProfile::GetGroupedActionDescriptors() const {
  std::vector<CActionDescriptor*> out;
  for (const auto& w : AdGroupOrder)
    if (auto g = w.lock())
      for (CActionDescriptor* d : g->GetDescriptors())
        if (d) out.push_back(d);
  return out;
}

std::vector<WString> CFacialProfile::GetGroupedActionDescriptorNames() const {
  std::vector<WString> out;
  for (CActionDescriptor* d : GetGroupedActionDescriptors()) out.push_back(d->Name);
  return out;
}

void CFacialProfile::SetExpressionControlWeightNames(const std::vector<WString>& names) {
  ExpressionControlWeightNameList = names;
  // Goes through SetColumnNames, so existing transforms follow their names to the new columns.
  Expression().SetColumnNames(names);
  SetModified(true);
}

// Upper and lower bones at the same index form a pair. The index is checked against both lists
// before either is touched, so they cannot get out of step.
Result CFacialProfile::RemoveBlinkBonePair(bool left, std::size_t index) {
  std::vector<CBase*>& upper = left ? UpperEyelidBlinkBoneL : UpperEyelidBlinkBoneR;
  std::vector<CBase*>& lower = left ? LowerEyelidBlinkBoneL : LowerEyelidBlinkBoneR;
  if (index >= upper.size() || index >= lower.size()) return static_cast<Result>(0x80000004u);
  upper.erase(upper.begin() + static_cast<std::ptrdiff_t>(index));
  lower.erase(lower.begin() + static_cast<std::ptrdiff_t>(index));
  WatchBones();
  SetModified(true);
  return QV_OK;
}

std::map<WString, std::int32_t> CFacialProfile::GetExpressionNameMap() const {
  // The expression name tables hold no names in this library.
  return {};
}

// ---- object references

Result CFacialProfile::RemapReferences(const CloneMap& map) {
  // A bone that is not in the map keeps its old pointer, so references to objects outside the
  // cloned tree survive.
  auto remap = [&map](CBase* b) -> CBase* {
    auto it = map.find(b);
    return it == map.end() ? b : it->second;
  };
  HeadRoot = remap(HeadRoot);
  for (CBoneSet& set : Sets) {
    for (CBase*& b : set.Bones) b = remap(b);
    // Gives each bone a flag and fills missing ones with true.
    set.Enabled.resize(set.Bones.size(), true);
    set.Modified();
    if (set.ChangeCallback) set.ChangeCallback(this);
  }
  CachedVisemeBone = remap(CachedVisemeBone);
  CachedExpressionBone = remap(CachedExpressionBone);
  for (LookAtMap* m : {&LeftLookAtMap, &RightLookAtMap}) {
    LookAtMap rebuilt;
    // Unlike the other bone fields, an entry whose bone is not in the map is dropped here. Keys
    // are fixed once inserted, so a new map is built and swapped in.
    for (const auto& [bone, v] : *m) {
      auto it = map.find(bone);
      if (it != map.end()) rebuilt.emplace(it->second, v);
    }
    *m = std::move(rebuilt);
  }
  for (std::vector<CBase*>* list : {&UpperEyelidBlinkBoneL, &LowerEyelidBlinkBoneL, &UpperEyelidBlinkBoneR,
                                    &LowerEyelidBlinkBoneR})
    for (CBase*& b : *list) b = remap(b);
  WatchBones();
  return QV_OK;
}

// Points the profile at another node tree by finding, for each bone, a CNode or derived object of
// the same name under newRoot. A bone without a match becomes null but keeps its slot, so indices
// stay aligned.
Result CFacialProfile::RelinkByName(CBase* newRoot) {
  if (!newRoot) return QV_E_INVALID_ARG;
  auto relink = [newRoot](CBase* b) -> CBase* {
    if (!b) return nullptr;
    // The filter stores the address of this local, so the string has to live until FindObject
    // returns.
    const WString name = b->NameRef();
    ObjectFilter filter;
    filter.Name = &name;
    filter.Rtti = &rtti::CNode;
    filter.Derived = true;
    return newRoot->FindObject(filter);
  };
  HeadRoot = relink(HeadRoot);
  CachedVisemeBone = relink(CachedVisemeBone);
  CachedExpressionBone = relink(CachedExpressionBone);
  for (CBoneSet& set : Sets) {
    for (CBase*& b : set.Bones) b = relink(b);
    set.Enabled.resize(set.Bones.size(), true);
    set.Modified();
    if (set.ChangeCallback) set.ChangeCallback(this);
  }
  for (LookAtMap* m : {&LeftLookAtMap, &RightLookAtMap}) {
    LookAtMap rebuilt;
    // A bone without a match gives a null key instead of a dropped entry; WatchBones and
    // DescribeLookAt both allow for that.
    for (const auto& [bone, v] : *m) rebuilt.emplace(relink(bone), v);
    *m = std::move(rebuilt);
  }
  for (std::vector<CBase*>* list : {&UpperEyelidBlinkBoneL, &LowerEyelidBlinkBoneL, &UpperEyelidBlinkBoneR,
                                    &LowerEyelidBlinkBoneR})
    for (CBase*& b : *list) b = relink(b);
  WatchBones();
  return CCustomData::RelinkByName(newRoot);
}

Result CFacialProfile::CloneWithMap(CPointer<CBase>& out, CloneMap& map, void* context) const {
  const Result r = CCustomData::CloneWithMap(out, map, context);
  // Failures and QV_NOTHING reach the caller as they are; other success codes are reduced to
  // QV_OK.
  return r < 0 || r == QV_NOTHING ? r : QV_OK;
}

// The base class is asked first, then the thumbnails in grouped order, and the first hit ends the
// search.
CBase* CFacialProfile::FindObject(const ObjectFilter& filter) {
  if (CBase* found = CCustomData::FindObject(filter)) return found;
  for (CActionDescriptor* d : GetGroupedActionDescriptors())
    if (d->Thumbnail)
      if (CBase* found = d->Thumbnail->FindObject(filter)) return found;
  return nullptr;
}

void CFacialProfile::CollectObjects(std::vector<CBase*>& out, const ObjectFilter& filter) {
  CCustomData::CollectObjects(out, filter);
  for (CActionDescriptor* d : GetGroupedActionDescriptors())
    if (d->Thumbnail) d->Thumbnail->CollectObjects(out, filter);
}

bool CFacialProfile::MarkByIdSet(const ObjectIdSet& ids) {
  bool marked = CCustomData::MarkByIdSet(ids);
  // The call stands left of the || on purpose: the other way round, a mark already found would
  // skip the remaining thumbnails and leave them unmarked.
  for (const auto& [key, d] : AdMap)
    if (d->Thumbnail) marked = d->Thumbnail->MarkByIdSet(ids) || marked;
  SetMarked(marked);
  return marked;
}

void CFacialProfile::ClearMarks() {
  CCustomData::ClearMarks();
  for (const auto& [key, d] : AdMap)
    if (d->Thumbnail) d->Thumbnail->ClearMarks();
}

Result CFacialProfile::CollectForSave(CIoStream& stream, void* context) {
  const Result r = CCustomData::CollectForSave(stream, context);
  if (r < 0) return r;
  // Goes through all descriptors by key and stops at the first thumbnail that fails.
  for (const auto& [key, d] : AdMap)
    if (d->Thumbnail) {
      const Result c = d->Thumbnail->CollectForSave(stream, context);
      if (c < 0) return c;
    }
  return QV_OK;
}

// Bones, look-at entries and thumbnails count as data. Sliders, names and descriptors without a
// thumbnail do not, and the base class decides when nothing else was found.
bool CFacialProfile::HasCustomData() const {
  if (HeadRoot || CachedVisemeBone || CachedExpressionBone || !LeftLookAtMap.empty() || !RightLookAtMap.empty())
    return true;
  for (const CBoneSet& set : Sets)
    if (!set.Bones.empty()) return true;
  for (const std::vector<CBase*>* list : {&UpperEyelidBlinkBoneL, &LowerEyelidBlinkBoneL, &UpperEyelidBlinkBoneR,
                                          &LowerEyelidBlinkBoneR})
    if (!list->empty()) return true;
  for (const auto& [key, d] : AdMap)
    if (d->Thumbnail) return true;
  return CCustomData::HasCustomData();
}

// An estimate from element counts, not from vector capacity. A set with two bones and three
// columns each adds 2 * 8 + 2 * 3 * 60 = 376 bytes, plus two bytes per character of its column
// names.
std::uint64_t CFacialProfile::GetMemorySize() const {
  std::uint64_t size = CCustomData::GetMemorySize() + 1140;
  for (const CBoneSet& set : Sets) {
    size += 8 * set.Bones.size();
    for (const auto& row : set.TransformTable) size += 60 * row.size();
    for (const WString& name : set.ColumnNames) size += 2 * name.size();
  }
  size += 48 * (LeftLookAtMap.size() + RightLookAtMap.size());
  size += 8 * (UpperEyelidBlinkBoneL.size() + LowerEyelidBlinkBoneL.size() + UpperEyelidBlinkBoneR.size() +
               LowerEyelidBlinkBoneR.size());
  size += 40 * CustomExpressionSliders.size();
  for (const WString& name : ExpressionControlWeightNameList) size += 2 * name.size();
  return size;
}

namespace {

WString Decimal(std::uint64_t v) {
  const std::string text = std::to_string(v);
  // The digits are plain ASCII, so widening each char to a UTF-16 unit is enough.
  return WString(text.begin(), text.end());
}

void DescribeSet(IMemberVisitor& v, const WString& title, CFacialProfile::CBoneSet& set) {
  v.BeginGroup(title);
  v.EnterGroup();
  for (std::size_t i = 0; i < set.Bones.size(); ++i) {
    v.MemberObject(u"Bone " + Decimal(i), set.Bones[i]);  // opens a level
    // The visitor gets the address of a local bool, and the value is written back below so that an
    // edit by the visitor takes effect. A bone without a flag is shown as disabled.
    bool enabled = i < set.Enabled.size() && set.Enabled[i];
    v.MemberBool(u"Enabled", &enabled, false);
    if (i < set.Enabled.size()) set.Enabled[i] = enabled;
    if (i < set.TransformTable.size())
      for (std::size_t c = 0; c < set.TransformTable[i].size(); ++c)
        ReportTransform(v, Decimal(c), set.TransformTable[i][c]);
    v.LeaveGroup();
  }
  v.LeaveGroup();
}

// The side goes in front of each label: u"Left" gives LeftEyeLookDir, LeftEyeUp and so on. A null
// bone gets an empty title.
void DescribeLookAt(IMemberVisitor& v, const WString& title, const WString& side, CFacialProfile::LookAtMap& map) {
  v.BeginGroup(title);
  v.EnterGroup();
  for (auto& [bone, a] : map) {
    v.BeginGroup(bone ? bone->NameRef() : WString());
    v.EnterGroup();
    v.MemberVector3(side + u"EyeLookDir", &a.LookDir.x, false);
    v.MemberVector3(side + u"EyeUp", &a.Up.x, false);
    v.MemberFloat(side + u"EyeLeftCons", &a.LeftConstraint, false);
    v.MemberFloat(side + u"EyeRightCons", &a.RightConstraint, false);
    v.MemberFloat(side + u"EyeUpCons", &a.UpConstraint, false);
    v.MemberFloat(side + u"EyeDownCons", &a.DownConstraint, false);
    v.LeaveGroup();
  }
  v.LeaveGroup();
}

}  // namespace

void CFacialProfile::DescribeMembers(IMemberVisitor& v) {
  // Indexed by the value of ExpressionSet, so the order of the names has to follow the enum, and
  // the 4 passed below is their number.
  static const WString kSetNames[] = {u"None", u"Free", u"OldStd", u"Hybrid"};
  v.BeginGroup(u"CFacialProfile Member");
  v.EnterGroup();
  v.MemberObject(u"HeadRoot", HeadRoot);
  DescribeSet(v, u"Viseme", Sets[0]);
  DescribeSet(v, u"Expression", Sets[1]);
  DescribeLookAt(v, u"LeftLookAtMap", u"Left", LeftLookAtMap);
  DescribeLookAt(v, u"RightLookAtMap", u"Right", RightLookAtMap);
  const std::pair<const char16_t*, std::vector<CBase*>*> blinks[] = {{u"UpperEyelidBlinkBoneL", &UpperEyelidBlinkBoneL},
                                                                     {u"LowerEyelidBlinkBoneL", &LowerEyelidBlinkBoneL},
                                                                     {u"UpperEyelidBlinkBoneR", &UpperEyelidBlinkBoneR},
                                                                     {u"LowerEyelidBlinkBoneR", &LowerEyelidBlinkBoneR}};
  for (const auto& [title, list] : blinks) {
    v.BeginGroup(title);
    v.EnterGroup();
    for (std::size_t i = 0; i < list->size(); ++i) v.MemberObject(u"Bone " + Decimal(i), (*list)[i]);
    v.LeaveGroup();
  }
  v.MemberInt(u"TalkDataVersion", &TalkDataVersion, false);
  v.BeginGroup(u"Custom Expression Slider Names and Renamed Flag");
  v.EnterGroup();
  for (CExpressionSlider& s : CustomExpressionSliders) v.MemberBool(s.Name, &s.Renamed, false);
  v.LeaveGroup();
  v.MemberEnum(u"Expression Set", &ExpressionSet, kSetNames, 4, false);
  v.BeginGroup(u"AdGroupMap");
  v.EnterGroup();
  for (auto& [key, g] : AdGroupMap) {
    // The title joins name and key, as in "Mouth 123", since the map is walked in key order and
    // the key explains the sequence.
    v.BeginGroup(g->Name + u" " + Decimal(key));
    v.EnterGroup();
    for (CActionDescriptor* d : g->GetDescriptors()) {
      if (!d) continue;
      v.MemberString(u"", &d->Name, false);
      v.MemberString(u"ThumbnailFilePath", &d->ThumbnailFilePath, false);
      v.BeginGroup(u"Thumbnail");
      v.EnterGroup();
      if (d->Thumbnail) d->Thumbnail->DescribeMembers(v);
      v.LeaveGroup();
    }
    v.LeaveGroup();
  }
  v.LeaveGroup();
  v.BeginGroup(u"AdGroupOrder");
  v.EnterGroup();
  for (const auto& w : AdGroupOrder)
    if (auto g = w.lock()) v.MemberString(u"Name", &g->Name, false);
  v.LeaveGroup();
  v.MemberStringList(u"Expression Control Weight Name List", &ExpressionControlWeightNameList, false);
  v.LeaveGroup();
  CCustomData::DescribeMembers(v);
}

void RegisterFacialProfileClass() {
  // Repeated calls, also from several threads, register the creator once.
  static std::once_flag once;
  std::call_once(once, [] {
    ProvideAndRegisterClassCreators({{"CFacialProfile", &CFacialProfile::CreateInstance}});
  });
}

}  // namespace QV
