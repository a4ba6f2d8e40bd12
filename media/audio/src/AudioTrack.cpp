/*
 * Holds an ordered list of cues that play as one cue, with a loop factor of its own. Each cue
 * points back to its track through MasterCue, and the methods that add or drop cues keep that
 * pointer in step with the list. Time lookups rely on the cues being sorted by start, an order
 * that CloneWithMap maintains as it inserts. Lengths are worked out on demand from the cues, then
 * scaled by pitch and speed. After a load, the cues are linked to the track in ResolveReferences
 * and not while the list is read.
 */
#include "qv/audio/AudioTrack.h"

#include <algorithm>
#include <new>

#include "qv/control/ChildControls.h"
#include "qv/object/ClassCreator.h"
#include "qv/object/CustomData.h"
#include "qv/object/MemberVisitor.h"
#include "qv/persistence/StreamIo.h"

namespace QV {

// Cues are not copied, because a cue can answer to one MasterCue only. CloneWithMap fills the new
// track with copies of the cues instead.
CAudioTrack::CAudioTrack(const CAudioTrack& other) : CAudioCueBase(other), Loop(other.Loop) {}

// Cues can outlive the track when others hold references to them, so the raw back pointer is
// cleared here. A cue that has moved to another track keeps its new owner.
CAudioTrack::~CAudioTrack() {
  for (CPointer<CAudioCueBase>& cue : Cues)
    if (cue && cue->MasterCue == this) cue->MasterCue = nullptr;
}

Result CAudioTrack::CreateInstance(CPointer<CBase>& out) { return CreateObjectOf<CAudioTrack>(out); }

// Clears the link only when it names this track, so it may be called for null or for a cue that
// has since gone elsewhere. It does not touch the list; callers do that themselves.
void CAudioTrack::Detach(CAudioCueBase* cue) {
  if (cue != nullptr && cue->MasterCue == this) cue->MasterCue = nullptr;
}

CAudioCueBase* CAudioTrack::GetCue(std::uint64_t index) const {
  return index < Cues.size() ? Cues[static_cast<std::size_t>(index)].Get() : nullptr;
}

Result CAudioTrack::RemoveCue(CAudioCueBase* cue) {
  if (cue == nullptr) return QV_E_INVALID_ARG;
  auto it = std::find_if(Cues.begin(), Cues.end(), [cue](const CPointer<CAudioCueBase>& c) { return c.Get() == cue; });
  // Removing a cue that is not in the list counts as success and leaves the modified flag alone.
  if (it == Cues.end()) return QV_OK;
  // The extra reference keeps the cue alive across the erase. Without it the list might hold the
  // last one, and Detach would then touch a destroyed object.
  CPointer<CAudioCueBase> keep = *it;
  Cues.erase(it);
  Detach(keep.Get());
  SetModified(true);
  return QV_OK;
}

Result CAudioTrack::ClearCues() {
  for (CPointer<CAudioCueBase>& cue : Cues) Detach(cue.Get());
  Cues.clear();
  // Clearing also puts the loop factor back to one, so it does more than empty the list.
  Loop = 1.0f;
  SetModified(true);
  return QV_OK;
}

namespace {

// Yields the start that ComputeTiming reports, which is a different source from the raw StartTime
// field that LatestCueEnd reads.
QVTime StartOf(CAudioCueBase& cue) {
  CAudioTiming r;
  cue.ComputeTiming(r);
  return r.Start;
}

}  // namespace

// Finds the last cue that has started by time t, or -1 for an empty list or a time before the
// first start. Cue ends are not looked at, so a time in a gap gives the cue before the gap. With
// starts 0, 100 and 250, t = 120 gives index 1 and t = 300 gives index 2.
std::int64_t CAudioTrack::FindCueIndexAtTime(QVTime t) {
  if (Cues.empty()) return -1;
  const std::int64_t last = static_cast<std::int64_t>(Cues.size()) - 1;
  // An empty slot counts as starting at 0.
  auto start = [&](std::size_t i) -> QVTime { return Cues[i] ? StartOf(*Cues[i]) : 0; };
  if (t < start(0)) return -1;
  // Times at or past the last start are answered without scanning. A single cue skips this test
  // and the loop, and falls through to the final return with index 0.
  if (Cues.size() >= 2 && t >= start(Cues.size() - 1)) return last;
  for (std::size_t i = 1; i < Cues.size(); ++i)
    if (start(i) > t) return static_cast<std::int64_t>(i) - 1;
  return last;
}

Result CAudioTrack::RemoveCuesInRange(QVTime from, QVTime to, bool strict) {
  Result answer = QV_NOTHING;
  // Runs backwards so that an erase shifts only entries that were already visited.
  for (std::size_t i = Cues.size(); i-- > 0;) {
    if (!Cues[i]) continue;
    const QVTime s = StartOf(*Cues[i]);
    // Strict leaves out both ends. For the range 100 to 200, a cue starting at 100 is removed only
    // when strict is false.
    const bool inside = strict ? (from < s && s < to) : (from <= s && s <= to);
    if (!inside) continue;
    CPointer<CAudioCueBase> keep = Cues[i];
    Cues.erase(Cues.begin() + static_cast<std::ptrdiff_t>(i));
    Detach(keep.Get());
    SetModified(true);
    answer = QV_OK;
  }
  return answer;
}

// ---------------------------------------------------------------- timing

QVTime CAudioTrack::LatestCueEnd() {
  // Starting from 0 gives an empty track a latest end of 0, and ends before 0 do not pull the
  // result below it.
  QVTime m = 0;
  for (CPointer<CAudioCueBase>& cue : Cues)
    if (cue) m = std::max(m, cue->StartTime + cue->GetLocalLength());
  return m;
}

QVTime CAudioTrack::GetLocalLength() {
  // Padding is added before the scaling, so it shrinks with faster playback too. A latest end of
  // 900 with Padding 100, Pitch 1 and Speed 2 gives 500.
  return RoundAudioTicks(static_cast<float>(LatestCueEnd() + Padding) / (Pitch * Speed));
}

void CAudioTrack::SetLocalLength(QVTime target) {
  QVTime m = 0;
  for (CPointer<CAudioCueBase>& cue : Cues) {
    if (!cue) continue;
    cue->Padding = 0;
    cue->SetModified(true);
    m = std::max(m, cue->StartTime + cue->GetLocalLength());
    cue->SetLocalLength(target);
  }
  Padding = target - m;
  SetModified(true);
}

QVTime CAudioTrack::GetTimelineLength() {
  CAudioTiming r;
  ComputeTiming(r);
  const QVTime m = LatestCueEnd();
  // Divides by the factors from ComputeTiming as well as by the track's own. With 2 for r.Speed
  // and for Speed and the rest at 1, 1000 ticks become 250.
  return RoundAudioTicks(static_cast<float>(m + Padding) / (r.Speed * r.Pitch * Speed * Pitch));
}

QVTime CAudioTrack::GetPlayLength() {
  QVTime m = 0;
  // Takes the longest single cue; start times and this track's Padding are not added here, unlike
  // in GetLocalLength.
  for (CPointer<CAudioCueBase>& cue : Cues)
    if (cue) m = std::max(m, cue->GetPlayLength());
  return RoundAudioTicks(static_cast<float>(m) / (Pitch * Speed));
}

void CAudioTrack::ComputeTimingBelow(const CAudioCueBase* stop, CAudioTiming& timing) {
  CAudioCueBase::ComputeTimingBelow(stop, timing);
  timing.Loop *= Loop;
}

void CAudioTrack::ComputeTiming(CAudioTiming& timing) {
  CAudioCueBase::ComputeTiming(timing);
  // Loop factors multiply down the chain, so the base has to fill in timing first. If it reports 2
  // and this track has 3, the result is 6.
  timing.Loop *= Loop;
}

Result CAudioTrack::CopyAudioLinksTo(CAudioCueBase* other) {
  auto* track = ObjectCast<CAudioTrack>(other);
  if (track == nullptr) return QV_E_BAD_DATA;
  for (std::size_t i = 0; i < Cues.size(); ++i) {
    if (!Cues[i]) continue;
    // Cues are paired by index, so both tracks need the same order. When the other track is
    // shorter, GetCue passes null for the extra ones.
    QV_TRY(Cues[i]->CopyAudioLinksTo(track->GetCue(i)));
  }
  return QV_OK;
}

// ---------------------------------------------------------------- protocol

CBase* CAudioTrack::FindObject(const ObjectFilter& filter) {
  if (CBase* found = CTelra::FindObject(filter)) return found;
  return child_controls::Find(Cues, filter);
}

void CAudioTrack::CollectObjects(std::vector<CBase*>& out, const ObjectFilter& filter) {
  CTelra::CollectObjects(out, filter);
  child_controls::Collect(Cues, out, filter);
}

bool CAudioTrack::MarkByIdSet(const ObjectIdSet& ids) {
  const bool found = child_controls::Mark(Cues, ids, CTelra::MarkByIdSet(ids));
  SetMarked(found);
  return found;
}

void CAudioTrack::ClearMarks() {
  CTelra::ClearMarks();
  child_controls::ClearMarks(Cues);
}

Result CAudioTrack::RelinkByName(CBase* root) {
  if (root == nullptr) return QV_E_INVALID_ARG;
  QV_TRY(child_controls::Relink(Cues, root));
  return CTelra::RelinkByName(root);
}

Result CAudioTrack::Clone(CPointer<CBase>& out) const { return CloneByCopy(*this, out); }

Result CAudioTrack::CloneWithMap(CPointer<CBase>& out, CloneMap& map, void* context) const {
  const Result r = CTelra::CloneWithMap(out, map, context);
  if (Failed(r) || r == QV_NOTHING) return r;
  auto* clone = ObjectCast<CAudioTrack>(out.Get());
  if (clone == nullptr) return QV_E_BAD_DATA;
  // Iterating over a copy of the list keeps the loop valid even if Cues changes while the cues are
  // being cloned.
  const std::vector<CPointer<CAudioCueBase>> snapshot = Cues;
  for (const CPointer<CAudioCueBase>& cue : snapshot) {
    if (!cue) continue;
    CPointer<CBase> copied;
    QV_TRY(cue->CloneWithMap(copied, map, context));
    auto* c = ObjectCast<CAudioCueBase>(copied.Get());
    if (c == nullptr) return QV_E_INVALID_ARG;
    // A copy that already has a master is an error here, and the clone keeps the cues placed so
    // far.
    if (c->MasterCue != nullptr) return QV_E_BAD_DATA;
    // The link is set before the start is computed, so the new cue is measured as a member of the
    // clone, like those it is compared with.
    c->MasterCue = clone;
    const QVTime s = StartOf(*c);
    bool placed = false;
    for (std::size_t i = 0; i < clone->Cues.size(); ++i) {
      if (!clone->Cues[i]) continue;
      const QVTime other = StartOf(*clone->Cues[i]);
      // Two cues cannot share a start in the clone: the later copy takes the slot. With starts 0
      // and 200, a copy at 100 is inserted between them, while one at 200 replaces the second.
      if (other == s) {
        // Detached first, while the slot still refers to the old cue.
        clone->Detach(clone->Cues[i].Get());
        clone->Cues[i].Reset(c);
        placed = true;
        break;
      }
      if (other > s) {
        clone->Cues.insert(clone->Cues.begin() + static_cast<std::ptrdiff_t>(i), CPointer<CAudioCueBase>(c));
        placed = true;
        break;
      }
    }
    if (!placed) clone->Cues.emplace_back(c);
    clone->SetModified(true);
  }
  return QV_OK;
}

Result CAudioTrack::CopyTo(CBase* target, std::vector<CPointer<CBase>>& displaced) const {
  QV_TRY(CAudioCueBase::CopyTo(target, displaced));
  auto* t = ObjectCast<CAudioTrack>(target);
  if (t == nullptr) return QV_E_BAD_DATA;
  if (t == this) return QV_OK;
  t->Loop = Loop;
  for (CPointer<CAudioCueBase>& cue : t->Cues)
    if (cue) {
      t->Detach(cue.Get());
      displaced.emplace_back(cue.Get());
    }
  // The cues move to the target.
  auto* self = const_cast<CAudioTrack*>(this);
  t->Cues = self->Cues;
  while (!self->Cues.empty()) {
    CPointer<CAudioCueBase> cue = self->Cues.front();
    self->Cues.erase(self->Cues.begin());
    self->SetModified(true);
    if (cue) cue->MasterCue = t;
  }
  return QV_OK;
}

Result CAudioTrack::LoadCues(CIoStream& stream, CMemberLink& link, std::int32_t classVersion, bool legacy) {
  // Done before the read replaces the entries, since afterwards the old cues could not be reached
  // to clear their links.
  for (CPointer<CAudioCueBase>& cue : Cues) Detach(cue.Get());
  QV_TRY(StreamReadObjectReferenceList(stream, link, Cues));
  if (legacy) {
    // Among legacy streams only version 201 carries a loop value, stored as a whole number: 3
    // becomes 3.0. Others leave Loop unchanged and read nothing more.
    if (classVersion == 201) {
      std::uint32_t loops = 0;
      QV_TRY(ReadU32(stream, loops));
      Loop = static_cast<float>(loops);
    }
    return QV_OK;
  }
  // Later versions store a float. Reading it as an integer, or the reverse, would take the same
  // bytes for a different number.
  if (classVersion > 201) return ReadValue(stream, Loop);
  std::uint32_t loops = 0;
  QV_TRY(ReadU32(stream, loops));
  Loop = static_cast<float>(loops);
  return QV_OK;
}

Result CAudioTrack::Load(CIoStream& stream, CMemberLink& link, CProgress* progress) {
  QV_TRY(CAudioCueBase::Load(stream, link, progress));
  const bool legacy = StreamVersion(stream) <= 301;
  // Older streams carry the class version inline, and it must be consumed before the cue list.
  // Newer ones go straight to the list.
  if (legacy) QV_TRY(ReadClassVersion(rtti::CAudioTrack, stream));
  return LoadCues(stream, link, StoredClassVersion(stream, rtti::CAudioTrack), legacy);
}

Result CAudioTrack::LoadLegacy(CIoStream& stream, CMemberLink& link, CProgress* progress) {
  QV_TRY(CAudioCueBase::Load(stream, link, progress));
  QV_TRY(ReadClassVersion(rtti::CAudioTrack, stream));
  // Treats the data as legacy whatever the stream version says, where Load decides by that
  // version.
  return LoadCues(stream, link, StoredClassVersion(stream, rtti::CAudioTrack), true);
}

Result CAudioTrack::ResolveReferences(CIoStream& stream, CMemberLink& link) {
  QV_TRY(CTelra::ResolveReferences(stream, link));
  for (CPointer<CAudioCueBase>& cue : Cues) {
    ResolveNextReference(stream, link, cue);
    // The first moment at which the slot can hold the loaded cue, so ownership is set here and not
    // in LoadCues.
    if (cue) cue->MasterCue = this;
  }
  return QV_OK;
}

Result CAudioTrack::CollectForSave(CIoStream& stream, void* context) {
  const Result r = CTelra::CollectForSave(stream, context);
  if (Failed(r) || r == QV_NOTHING) return r;
  for (CPointer<CAudioCueBase>& cue : Cues)
    if (cue) QV_TRY(cue->CollectForSave(stream, context));
  return QV_OK;
}

Result CAudioTrack::Save(CIoStream& stream, CProgress* progress) const {
  QV_TRY(CAudioCueBase::Save(stream, progress));
  QV_TRY(WriteValue(stream, static_cast<std::uint32_t>(Cues.size())));
  for (const CPointer<CAudioCueBase>& cue : Cues) QV_TRY(WriteObjectReference(stream, cue.Get()));
  // Written as a float, which is the form LoadCues expects for class versions above 201.
  return WriteValue(stream, Loop);
}

void CAudioTrack::DescribeMembers(IMemberVisitor& visitor) {
  visitor.BeginGroup(u"CAudioTrack Member");
  visitor.EnterGroup();
  visitor.MemberFloat(u"Loop", &Loop, false);
  visitor.LeaveGroup();
  CAudioCueBase::DescribeMembers(visitor);
}

void CAudioTrack::EnumReferences(IReferenceVisitor& visitor) {
  for (CPointer<CAudioCueBase>& cue : Cues)
    if (cue) visitor.Visit(cue.Get(), true);
  CTelra::EnumReferences(visitor);
}

// Ten cues, for example, add 72 + 80 = 152 to the base size; the cues themselves are not included.
std::uint64_t CAudioTrack::GetMemorySize() const { return CAudioCueBase::GetMemorySize() + 72 + 8 * Cues.size(); }

bool CAudioTrack::HasCustomData() const { return !Cues.empty() || CTelra::HasCustomData(); }

}  // namespace QV
