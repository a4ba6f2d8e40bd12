/*
 * Deforms a mesh by adding weighted vertex offsets from a list of morph targets, and can take the
 * same offsets off again. Weights and Targets run in parallel, so an index means the same channel
 * in both, and an empty target keeps its slot. Non-empty morphs must agree on one vertex count,
 * held in Quantity. SetWeights stores the weights and applies the constraints; EvaluateData later
 * queues an updater on the mesh that reads them. Targets are locked while listed, so code that
 * adds or drops one must pair Lock with Unlock. Loading runs in steps: ReadBody reads the lists,
 * ResolveReferences fills them, and PostLoad takes the locks.
 */
#include "qv/facial/MorpherControl.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "qv/control/Keys.h"
#include "qv/object/ClassCreator.h"
#include "qv/object/MemberVisitor.h"
#include "qv/persistence/MemberLink.h"
#include "qv/persistence/StreamIo.h"
#include "qv/scene/Geometry.h"

namespace QV {

namespace {

// An edit of the control's lists or weights marks it changed and succeeds.
Result Edited(CControl& control) {
  control.SetModified(true);
  return QV_OK;
}

}  // namespace

Result CMorpherControl::CreateInstance(CPointer<CBase>& out) { return CreateObjectOf<CMorpherControl>(out); }

// The morph lists are left out of the copy, so a new copy holds no target and owes no Unlock.
// CloneWithMap fills them with cloned morphs afterwards.
CMorpherControl::CMorpherControl(const CMorpherControl& other)
    : CDataControl(other), Quantity(other.Quantity), Weights(other.Weights), Constraints(other.Constraints) {}

// Gives back the lock that each listed target received when it was added, set or loaded.
CMorpherControl::~CMorpherControl() {
  for (auto& t : Targets)
    if (t) t->Unlock();
}

// Gives null when the controlled object is not a geometry, so callers test the result before using
// it.
CGeometry* CMorpherControl::GetMesh() const { return ObjectCast<CGeometry>(GetControlledObject()); }

// Tests a morph against the count in quantity and adopts the morph's count if none is set yet.
// With quantity 0, a morph of 500 vertices sets it to 500; a following morph of 480 is then
// refused. A morph without vertices fits any count and leaves quantity as it was.
Result CMorpherControl::CheckVertexCount(const CMorphData* morph, std::uint32_t& quantity) const {
  // The count stays 64 bits wide for the comparison, so a huge value can't wrap round and match by
  // accident. It is narrowed only after the range test below.
  const std::uint64_t a = morph->GetVertexCount();
  if (a == 0) return QV_OK;
  if (quantity != 0 && a != quantity) return QV_E_INVALID_ARG;
  if (quantity == 0) {
    if (a > UINT32_MAX) return QV_E_INVALID_ARG;
    quantity = static_cast<std::uint32_t>(a);
  }
  return QV_OK;
}

// ---------------------------------------------------------------- morph lists

Result CMorpherControl::AddMorphBase(CMorphData* morph) {
  if (morph == nullptr) return QV_E_INVALID_ARG;
  // The check works on a local copy, so a refused morph leaves Quantity untouched.
  std::uint32_t q = Quantity;
  QV_TRY(CheckVertexCount(morph, q));
  Bases.emplace_back(morph);
  Quantity = q;
  return Edited(*this);
}

// A null morph is accepted and makes an empty channel. The count check and the lock come before
// the list changes, so a failure in either leaves Targets and Quantity as they were.
Result CMorpherControl::AddMorphTarget(CMorphData* morph) {
  std::uint32_t q = Quantity;
  if (morph != nullptr) {
    QV_TRY(CheckVertexCount(morph, q));
    QV_TRY(morph->Lock());
  }
  Targets.emplace_back(morph);
  Quantity = q;
  // The weight buffer must follow the length of the target list. No old weights are passed in, so
  // callers should set the weights again after adding a target.
  QV_TRY(Weights.Assign(Targets.size(), nullptr));
  return Edited(*this);
}

// Swaps one channel's morph without changing the number of channels, so the weight buffer is not
// resized. Passing null empties the slot.
Result CMorpherControl::SetMorphTarget(std::size_t index, CMorphData* morph) {
  if (index >= Targets.size()) return QV_E_RANGE;
  std::uint32_t q = Quantity;
  if (morph != nullptr) {
    QV_TRY(CheckVertexCount(morph, q));
    // The new morph is locked before the old one is unlocked. If both are the same object, its
    // lock count goes up and back down without passing through zero.
    QV_TRY(morph->Lock());
  }
  if (Targets[index]) Targets[index]->Unlock();
  Targets[index] = morph;
  Quantity = q;
  return Edited(*this);
}

// Later targets move down by one index. Constraints are not renumbered, so their channel numbers
// then refer to the shifted list.
Result CMorpherControl::RemoveMorphTarget(std::size_t index) {
  if (index >= Targets.size()) return QV_E_RANGE;
  if (Targets[index]) Targets[index]->Unlock();
  Targets.erase(Targets.begin() + static_cast<std::ptrdiff_t>(index));
  if (Targets.empty()) {
    // With no morph left in either list the vertex count is free again, and the next morph added
    // may bring a different one. Remaining bases keep the count in force.
    if (Bases.empty()) Quantity = 0;
    Weights.Clear();
  } else {
    QV_TRY(Weights.Assign(Targets.size(), nullptr));
  }
  return Edited(*this);
}

Result CMorpherControl::ClearMorphBases() {
  Bases.clear();
  return Edited(*this);
}

// Also called by ReadBody, which needs the old targets unlocked before their list is overwritten.
Result CMorpherControl::ClearMorphTargets() {
  for (auto& t : Targets)
    if (t) t->Unlock();
  Targets.clear();
  Weights.Clear();
  if (Bases.empty()) Quantity = 0;
  return QV_OK;
}

// An index past the end gives an empty pointer, the same answer as an empty slot.
CPointer<CMorphData> CMorpherControl::GetMorphBase(std::size_t index) const {
  return index < Bases.size() ? Bases[index] : CPointer<CMorphData>();
}

CPointer<CMorphData> CMorpherControl::GetMorphTarget(std::size_t index) const {
  return index < Targets.size() ? Targets[index] : CPointer<CMorphData>();
}

// Recomputes the count from scratch. Bases are visited first, so the first base with vertices
// decides the count and everything after it must match.
Result CMorpherControl::UpdateVertexCount() {
  Quantity = 0;
  for (const auto& b : Bases)
    if (b) QV_TRY(CheckVertexCount(b.Get(), Quantity));
  for (const auto& t : Targets)
    if (t) QV_TRY(CheckVertexCount(t.Get(), Quantity));
  return QV_OK;
}

// ---------------------------------------------------------------- weights

void CMorpherControl::SetWeights(const CBuffer<float>& weights) { SetWeights(weights.GetData(), weights.GetCount()); }

// Takes up to m weights and zeroes the channels the source doesn't cover; surplus source values
// are ignored. Weights of empty channels are cleared before the constraints run, so an empty
// channel can't use up part of another channel's maximum.
void CMorpherControl::SetWeights(const float* source, std::size_t m) {
  const std::size_t n = Weights.GetCount();
  const std::size_t copied = std::min(n, m);
  for (std::size_t i = 0; i < copied; ++i) Weights[i] = source[i];
  for (std::size_t i = copied; i < n; ++i) Weights[i] = 0.0f;
  // Weights past the target list (loaded counts may disagree) are treated
  // like those of empty entries.
  for (std::size_t i = 0; i < n; ++i)
    if (i >= Targets.size() || !Targets[i]) Weights[i] = 0.0f;
  // Both channel numbers are tested against the shorter of the two lists, which makes them valid
  // indices into Weights and Targets. Constraints naming other channels are skipped.
  const std::size_t targets = std::min(Targets.size(), n);
  // Constraints run in list order and change the weights in place, so a later one sees what
  // earlier ones have already reduced.
  for (const CConstraintData& c : Constraints) {
    if (c.Channel >= targets || !Targets[c.Channel] || c.TargetChannel >= targets) continue;
    float& w = Weights[c.Channel];
    // A channel paired with itself has a plain upper limit; adding its weight to itself would
    // count it twice.
    if (c.Channel == c.TargetChannel) {
      if (w > c.Maximum) w = c.Maximum;
    } else {
      const float other = Weights[c.TargetChannel];
      // Only this channel gives way, never the other one. With other 0.75, w 0.5 and Maximum 1.0
      // the sum is 1.25, so w drops to 0.25. If other is 1.5 the room left is negative and w
      // becomes 0.
      if (other + w > c.Maximum) w = std::max(0.0f, c.Maximum - other);
    }
  }
  SetModified(true);
}

Result CMorpherControl::AddConstraint(std::uint32_t channel, std::uint32_t targetChannel, float maximum) {
  // Written as a negated comparison so that NaN is refused along with negative values. Channel
  // numbers are not checked here, since targets may still be added; SetWeights skips those that
  // don't fit.
  if (!(maximum >= 0.0f)) return QV_E_INVALID_ARG;
  Constraints.push_back(CConstraintData{channel, targetChannel, maximum});
  return Edited(*this);
}

Result CMorpherControl::ClearConstraints() {
  Constraints.clear();
  return Edited(*this);
}

// Answers for kind 1 only. On false, value is left unchanged.
bool CMorpherControl::GetChannelValue(std::uint32_t index, std::int32_t kind, float& value) const {
  if (kind != 1 || index >= Weights.GetCount()) return false;
  value = Weights[index];
  return true;
}

// ---------------------------------------------------------------- deformation

namespace {

// Calls apply(target, weight) for every mapped target whose weight is not
// negligible, in list order.
template <class Apply>
void ForEachAppliedTarget(const CBuffer<float>& weights, const std::vector<CPointer<CMorphData>>& targets,
                          Apply&& apply) {
  // Loaded weight and target counts may differ, so the walk stops at the shorter list.
  const std::size_t n = std::min<std::size_t>(weights.GetCount(), targets.size());
  for (std::size_t i = 0; i < n; ++i) {
    const float w = weights[i];
    // The test uses the magnitude, so negative weights are applied too.
    if (std::fabs(w) < kMorphEpsilon) continue;
    const CMorphData* t = targets[i].Get();
    if (t == nullptr || !t->IsMapped()) continue;
    apply(*t, w);
  }
}

}  // namespace

// Adds the offsets straight into positions and tells whether at least one target was applied,
// which EvaluateData uses to decide on new normals.
bool CMorpherControl::AddWeightedTargets(CBuffer<CVector3<float>>& positions) const {
  bool any = false;
  // A target for more vertices than the buffer holds is skipped.
  ForEachAppliedTarget(Weights, Targets, [&](const CMorphData& t, float w) {
    if (t.AddWeightedOffsets(w, positions) == QV_OK) any = true;
  });
  return any;
}

// Undoes AddWeightedTargets by applying the same targets with negated weights. The weights must
// still be those used for the deformation, or the result is not the undeformed shape. Source and
// destination may be the same array, in which case the copy is skipped.
Result CMorpherControl::SubtractWeightedOffsets(CVector3<float>* destination, const CVector3<float>* source,
                                                std::uint64_t count) const {
  if (destination != source)
    for (std::uint64_t i = 0; i < count; ++i) destination[i] = source[i];
  ForEachAppliedTarget(Weights, Targets,
                       [&](const CMorphData& t, float w) { t.AddWeightedOffsets(-w, destination, count); });
  return QV_OK;
}

// Only flags the mesh as morphed; the vertex work is left to EvaluateData. The time plays no part.
Result CMorpherControl::EvaluateRts(QVTime time) {
  CGeometry* mesh = GetMesh();
  if (mesh == nullptr) return QV_E_INVALID_ARG;
  mesh->MorphFlag = true;
  return QV_OK;
}

Result CMorpherControl::EvaluateData(QVTime time) {
  const Result base = CDataControl::EvaluateData(time);
  // A base result of QV_NOTHING also stops here, so no updater is queued for it.
  if (Failed(base) || base == QV_NOTHING) return base;
  CGeometry* mesh = GetMesh();
  if (mesh == nullptr) return QV_NOTHING;
  // Hidden or inactive meshes are skipped to save work, unless geometry updates are forced
  // globally.
  const bool shown = (mesh->IsActive() && !mesh->IsHide) || CGeometry::IsForceGeometryUpdate();
  // A soft body mesh is morphed only while its cloth is simulating; a mesh without the soft body
  // flag always passes this test.
  if (!shown || !(mesh->ClothSimulating || !mesh->SoftBodyFlag)) return QV_NOTHING;
  // The updater captures bare pointers, so this control and the mesh must both outlive it. It
  // reads the weights when it runs, so a SetWeights call made in between still takes effect.
  return mesh->AddUpdater([this, mesh] {
    if (AddWeightedTargets(mesh->WorldXYZ)) mesh->ReCalculateNormal = true;
    return QV_OK;
  });
}

// Reports no change of its own at any time, but marks the mesh as dynamic as a side effect of
// being asked.
bool CMorpherControl::IsChangingAt(QVTime) {
  if (CGeometry* mesh = GetMesh()) mesh->IsDynamic = true;
  return false;
}

// ---------------------------------------------------------------- object protocol

CBase* CMorpherControl::FindObject(const ObjectFilter& filter) {
  if (CBase* found = CDataControl::FindObject(filter)) return found;
  for (auto& b : Bases)
    if (b)
      if (CBase* found = b->FindObject(filter)) return found;
  for (auto& t : Targets)
    if (t)
      if (CBase* found = t->FindObject(filter)) return found;
  return nullptr;
}

void CMorpherControl::CollectObjects(std::vector<CBase*>& out, const ObjectFilter& filter) {
  CDataControl::CollectObjects(out, filter);
  for (auto& b : Bases)
    if (b) b->CollectObjects(out, filter);
  for (auto& t : Targets)
    if (t) t->CollectObjects(out, filter);
}

// Uses |= rather than ||, so every morph is visited even after a match. The control ends up marked
// if it or any of its morphs matched.
bool CMorpherControl::MarkByIdSet(const ObjectIdSet& ids) {
  bool found = CDataControl::MarkByIdSet(ids);
  for (auto& b : Bases)
    if (b) found |= b->MarkByIdSet(ids);
  for (auto& t : Targets)
    if (t) found |= t->MarkByIdSet(ids);
  SetMarked(found);
  return found;
}

void CMorpherControl::ClearMarks() {
  CDataControl::ClearMarks();
  for (auto& b : Bases)
    if (b) b->ClearMarks();
  for (auto& t : Targets)
    if (t) t->ClearMarks();
}

Result CMorpherControl::RelinkByName(CBase* root) { return CDataControl::RelinkByName(root); }

Result CMorpherControl::Clone(CPointer<CBase>& out) const {
  auto* c = new (std::nothrow) CMorpherControl(*this);
  if (c == nullptr) return QV_E_OUT_OF_MEMORY;
  out.Reset(c);
  return c->SyncFrom(this);
}

// Clones the morphs as well as the control, handing the same map to each call. Slots are filled by
// index and empty ones stay empty, so the clone's targets still line up with its weights.
Result CMorpherControl::CloneWithMap(CPointer<CBase>& out, CloneMap& map, void* context) const {
  const Result r = CDataControl::CloneWithMap(out, map, context);
  if (Failed(r) || r == QV_NOTHING) return r;
  auto* clone = ObjectCast<CMorpherControl>(out.Get());
  if (clone == nullptr) return QV_E_BAD_DATA;
  clone->Bases.assign(Bases.size(), nullptr);
  for (std::size_t i = 0; i < Bases.size(); ++i) {
    if (!Bases[i]) continue;
    CPointer<CBase> m;
    QV_TRY(Bases[i]->CloneWithMap(m, map, context));
    clone->Bases[i] = ObjectCast<CMorphData>(m.Get());
  }
  // Targets the clone already holds are unlocked before being replaced, and each new one is locked
  // in turn, which keeps its destructor's unlocks balanced.
  for (auto& t : clone->Targets)
    if (t) t->Unlock();
  clone->Targets.assign(Targets.size(), nullptr);
  for (std::size_t i = 0; i < Targets.size(); ++i) {
    if (!Targets[i]) continue;
    CPointer<CBase> m;
    QV_TRY(Targets[i]->CloneWithMap(m, map, context));
    clone->Targets[i] = ObjectCast<CMorphData>(m.Get());
    if (clone->Targets[i]) clone->Targets[i]->Lock();
  }
  return QV_OK;
}

Result CMorpherControl::CopyTo(CBase* target, std::vector<CPointer<CBase>>& displaced) const {
  auto* t = ObjectCast<CMorpherControl>(target);
  if (t == nullptr) return QV_E_INVALID_ARG;
  QV_TRY(CDataControl::CopyTo(target, displaced));
  // Going on with a self copy would unlock and displace the control's own targets.
  if (t == this) return QV_OK;
  t->Quantity = Quantity;
  t->Weights = Weights;
  t->Constraints = Constraints;
  // Replaced morphs are handed to displaced, so the caller holds them after the target's lists
  // have let go.
  for (auto& b : t->Bases)
    if (b) displaced.emplace_back(b.Get());
  t->Bases = Bases;
  // The target's own targets are let go (unlocked) and this control's are
  // shared; they stay locked as deeply as the most locked of them.
  for (auto& m : t->Targets)
    if (m) {
      m->Unlock();
      displaced.emplace_back(m.Get());
    }
  t->Targets = Targets;
  std::uint32_t most = 0;
  for (const auto& m : Targets)
    if (m) most = std::max(most, m->GetLockCount());
  for (const auto& m : Targets) {
    if (!m || m->GetRunCount() == 0) continue;  // an empty morph has nothing to lock
    // With lock counts 1 and 3, the first morph is locked twice more. A failed lock ends the loop
    // for that morph only; otherwise it would never finish.
    while (m->GetLockCount() < most)
      if (Failed(m->Lock())) break;
  }
  return QV_OK;
}

// Reads fields in the order Save writes them. The version is kept in LoadedVersion because
// ResolveReferences must know whether the extra leading reference was present.
Result CMorpherControl::ReadBody(CIoStream& stream, CMemberLink& link, std::int32_t v) {
  LoadedVersion = v;
  ClearMorphTargets();
  if (v < 101) QV_TRY(StreamReadObjectReference64(stream, link));
  QV_TRY(StreamReadObjectReferenceList(stream, link, Bases));
  QV_TRY(StreamReadObjectReferenceList(stream, link, Targets));
  std::vector<float> weights;
  QV_TRY(ReadCountedArray(stream, weights));
  Weights.Clear();
  if (!weights.empty()) QV_TRY(Weights.Assign(weights.size(), weights.data()));
  QV_TRY(ReadU32(stream, Quantity));
  // Cleared before the version test, so a stream older than 102, which has no constraints, leaves
  // none behind from earlier use.
  Constraints.clear();
  if (v < 102) return QV_OK;
  std::uint32_t count = 0;
  QV_TRY(ReadU32(stream, count));
  // The count is checked against the stream before the list is sized from it.
  QV_TRY(CheckStreamCount(stream, count, 20));
  Constraints.resize(count);
  for (CConstraintData& c : Constraints) {
    std::int32_t version = 0;
    QV_TRY(ReadKeyVersion(stream, rtti::CMorpherControlCConstraintData, version));
    QV_TRY(ReadU32(stream, c.Channel));
    QV_TRY(ReadU32(stream, c.TargetChannel));
    QV_TRY(ReadValue(stream, c.Maximum));
  }
  return QV_OK;
}

Result CMorpherControl::Load(CIoStream& stream, CMemberLink& link, CProgress* progress) {
  if (StreamVersion(stream) <= 301) return CMorpherControl::LoadLegacy(stream, link, progress);
  QV_TRY(CDataControl::Load(stream, link, progress));
  return ReadBody(stream, link, StoredClassVersion(stream, rtti::CMorpherControl));
}

// The older layout has a class version to consume between the base part and the body; after that
// both layouts share ReadBody.
Result CMorpherControl::LoadLegacy(CIoStream& stream, CMemberLink& link, CProgress* progress) {
  QV_TRY(CDataControl::Load(stream, link, progress));
  QV_TRY(ReadClassVersion(rtti::CMorpherControl, stream));
  return ReadBody(stream, link, StoredClassVersion(stream, rtti::CMorpherControl));
}

// References come back in the order ReadBody read them: the old extra one, bases, then targets.
// Any change to one method must be made in the other.
Result CMorpherControl::ResolveReferences(CIoStream& stream, CMemberLink& link) {
  QV_TRY(CDataControl::ResolveReferences(stream, link));
  // The old reference has no member to go to, but it must be consumed or every later one would
  // shift by one.
  if (LoadedVersion < 101) (void)::QV::ResolveNextReference(stream, link, nullptr);
  for (auto& b : Bases) b = ResolveNextReferenceAs<CMorphData>(stream, link);
  // Base entries are never empty.
  Bases.erase(std::remove_if(Bases.begin(), Bases.end(), [](const CPointer<CMorphData>& b) { return !b; }),
              Bases.end());
  // Unlike bases, unresolved targets keep their slots, because removing one would shift the
  // channels against their weights.
  for (auto& t : Targets) t = ResolveNextReferenceAs<CMorphData>(stream, link);
  return QV_OK;
}

// Takes the lock that the destructor and the list edits later release. The first failing lock ends
// the load with its error.
Result CMorpherControl::PostLoad(CIoStream& stream) {
  QV_TRY(CDataControl::PostLoad(stream));
  for (auto& t : Targets)
    if (t) QV_TRY(t->Lock());
  return QV_OK;
}

// Passes the walk on to both morph lists, unless the base fails or answers QV_NOTHING.
Result CMorpherControl::CollectForSave(CIoStream& stream, void* context) {
  const Result r = CDataControl::CollectForSave(stream, context);
  if (Failed(r) || r == QV_NOTHING) return r;
  for (auto& b : Bases)
    if (b) QV_TRY(b->CollectForSave(stream, context));
  for (auto& t : Targets)
    if (t) QV_TRY(t->CollectForSave(stream, context));
  return QV_OK;
}

// Always writes the current layout, including constraints. Empty targets are written as references
// too, so channel numbers survive a save and load.
Result CMorpherControl::Save(CIoStream& stream, CProgress* progress) const {
  QV_TRY(CDataControl::Save(stream, progress));
  QV_TRY(WriteValue(stream, static_cast<std::uint32_t>(Bases.size())));
  for (const auto& b : Bases) QV_TRY(WriteObjectReference(stream, b.Get()));
  QV_TRY(WriteValue(stream, static_cast<std::uint32_t>(Targets.size())));
  for (const auto& t : Targets) QV_TRY(WriteObjectReference(stream, t.Get()));
  QV_TRY(WriteValue(stream, static_cast<std::uint32_t>(Weights.GetCount())));
  // Weights go out as one raw block of four bytes each, behind their count.
  if (!Weights.IsEmpty()) QV_TRY(stream.Write(Weights.GetData(), Weights.GetCount() * 4));
  QV_TRY(WriteValue(stream, Quantity));
  QV_TRY(WriteValue(stream, static_cast<std::uint32_t>(Constraints.size())));
  for (const CConstraintData& c : Constraints) {
    QV_TRY(WriteKeyVersion(stream, rtti::CMorpherControlCConstraintData));
    QV_TRY(WriteValue(stream, c.Channel));
    QV_TRY(WriteValue(stream, c.TargetChannel));
    QV_TRY(WriteValue(stream, c.Maximum));
  }
  return QV_OK;
}

void CMorpherControl::DescribeMembers(IMemberVisitor& visitor) {
  visitor.BeginGroup(u"CMorpherControl Member");
  visitor.EnterGroup();
  visitor.MemberUInt(u"Quantity", &Quantity, false);
  visitor.BeginList(u"Constraints", static_cast<std::int32_t>(Constraints.size()));
  visitor.EnterGroup();
  for (std::size_t i = 0; i < Constraints.size(); ++i) {
    visitor.BeginListItem(static_cast<std::int32_t>(i));
    visitor.EnterGroup();
    visitor.MemberUInt(u"Channel", &Constraints[i].Channel, false);
    visitor.MemberUInt(u"TargetChannel", &Constraints[i].TargetChannel, false);
    visitor.MemberFloat(u"Maximum", &Constraints[i].Maximum, false);
    visitor.LeaveGroup();
  }
  visitor.LeaveGroup();
  // The names are gathered into local lists, so the visitor gets copies and not the morphs' own
  // names. An empty target yields an empty name, which keeps positions equal to channel numbers.
  std::vector<WString> baseNames, targetNames;
  for (const auto& b : Bases) baseNames.push_back(b ? b->NameRef() : WString());
  for (const auto& t : Targets) targetNames.push_back(t ? t->NameRef() : WString());
  visitor.MemberStringList(u"MorphBaseNames", &baseNames, true);
  visitor.MemberStringList(u"MorphTargetNames", &targetNames, true);
  visitor.LeaveGroup();
  CDataControl::DescribeMembers(visitor);
}

void CMorpherControl::EnumReferences(IReferenceVisitor& visitor) {
  for (auto& b : Bases) visitor.Visit(b.Get(), true);
  for (auto& t : Targets) visitor.Visit(t.Get(), true);
  CDataControl::EnumReferences(visitor);
}

std::uint64_t CMorpherControl::GetMemorySize() const {
  // The base size already includes sizeof(CDataControl), so it is taken off once. Morphs count
  // only as pointers, not by their contents.
  return CDataControl::GetMemorySize() + sizeof(*this) - sizeof(CDataControl) + Weights.GetCount() * 4 +
         Constraints.size() * sizeof(CConstraintData) + (Bases.size() + Targets.size()) * sizeof(void*);
}

bool CMorpherControl::HasCustomData() const {
  return !Bases.empty() || !Targets.empty() || CDataControl::HasCustomData();
}

}  // namespace QV
