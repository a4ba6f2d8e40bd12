/*
 * Keeps the tracks and audio data of one sound source together with its volume, pitch, speed and
 * related settings. Each track carries a raw back pointer, ParentAudioSource, which is set when a
 * track is added, cloned, copied or resolved and cleared when the source lets it go. Bank and
 * BankTime run in parallel: entry i of one belongs to entry i of the other. Loading takes two
 * passes, with LoadLists reading the lists and ResolveReferences then filling the slots and
 * setting the back pointers. Save writes its fields in the order in which LoadLists reads them.
 */
#include "qv/audio/AudioSource.h"

#include <algorithm>
#include <new>

#include "qv/control/ChildControls.h"
#include "qv/object/ClassCreator.h"
#include "qv/object/CustomData.h"
#include "qv/object/MemberVisitor.h"
#include "qv/persistence/StreamIo.h"

namespace QV {

// Copies the settings but not Tracks, Bank or BankTime, so a copy starts with empty lists. A track
// has room for a single ParentAudioSource, so copying the pointers here would leave two sources
// listing a track that answers to one of them.
CAudioSource::CAudioSource(const CAudioSource& other)
    : CSpatial(other),
      Speed(other.Speed),
      Volume(other.Volume),
      Pitch(other.Pitch),
      Mute(other.Mute),
      MaxProcess(other.MaxProcess),
      VolumeChannel(other.VolumeChannel) {}

CAudioSource::~CAudioSource() { ReleaseTracks(); }

// Tracks that outlive their source stop pointing at it.
void CAudioSource::ReleaseTracks() {
  // The comparison matters because CopyTo can hand a track to another source while this one still
  // lists it, and that newer link must survive. The list itself keeps its entries.
  for (CPointer<CAudioTrack>& track : Tracks)
    if (track && track->ParentAudioSource == this) track->ParentAudioSource = nullptr;
}

Result CAudioSource::CreateInstance(CPointer<CBase>& out) { return CreateObjectOf<CAudioSource>(out); }

Result CAudioSource::AddTrack(CAudioTrack* track) {
  if (track == nullptr) return QV_E_INVALID_ARG;
  // A track has one owner at a time. One that already sits under a cue or a source is refused
  // untouched, so it has to be detached before it can be added here.
  if (track->MasterCue != nullptr || track->ParentAudioSource != nullptr) return QV_E_BAD_DATA;
  track->MasterCue = nullptr;
  track->ParentAudioSource = this;
  Tracks.emplace_back(track);
  SetModified(true);
  return QV_OK;
}

Result CAudioSource::RemoveLinkedObject(CBase* object) {
  for (std::size_t i = 0; i < Bank.size(); ++i) {
    // Matches by identity and removes the first hit, so an object listed twice needs two calls.
    // Tracks are not searched: passing a track gives QV_NOTHING.
    if (Bank[i].Get() != object) continue;
    Bank.erase(Bank.begin() + static_cast<std::ptrdiff_t>(i));
    // The time at the same index goes too, otherwise later entries would pair with their
    // neighbour's time. The bounds check covers a BankTime that is shorter than Bank.
    if (i < BankTime.size()) BankTime.erase(BankTime.begin() + static_cast<std::ptrdiff_t>(i));
    SetModified(true);
    return QV_OK;
  }
  return QV_NOTHING;
}

Result CAudioSource::AddBankEntry(CAudioData* data, std::int64_t bankTime) {
  if (data == nullptr) return QV_E_INVALID_ARG;
  Bank.emplace_back(data);
  // Pushed together with the data so that both lists keep the same indices.
  BankTime.push_back(bankTime);
  SetModified(true);
  return QV_OK;
}

CAudioTrack* CAudioSource::GetTrack(std::uint64_t index) const {
  // The index is compared before it is narrowed to size_t, so a huge value cannot wrap round to a
  // valid slot. Null means either out of range or an empty slot.
  return index < Tracks.size() ? Tracks[static_cast<std::size_t>(index)].Get() : nullptr;
}

// ---------------------------------------------------------------- walks

CBase* CAudioSource::FindObject(const ObjectFilter& filter) {
  if (CBase* found = CSpatial::FindObject(filter)) return found;
  if (CBase* found = child_controls::Find(Bank, filter)) return found;
  return child_controls::Find(Tracks, filter);
}

void CAudioSource::CollectObjects(std::vector<CBase*>& out, const ObjectFilter& filter) {
  CSpatial::CollectObjects(out, filter);
  child_controls::Collect(Bank, out, filter);
  child_controls::Collect(Tracks, out, filter);
}

bool CAudioSource::MarkByIdSet(const ObjectIdSet& ids) {
  bool found = CSpatial::MarkByIdSet(ids);
  found = child_controls::Mark(Bank, ids, found);
  found = child_controls::Mark(Tracks, ids, found);
  // The mark is set from the combined result after both lists were walked, replacing whatever the
  // base call had set.
  SetMarked(found);
  return found;
}

void CAudioSource::ClearMarks() {
  CSpatial::ClearMarks();
  child_controls::ClearMarks(Bank);
  child_controls::ClearMarks(Tracks);
}

Result CAudioSource::RelinkByName(CBase* root) {
  if (root == nullptr) return QV_E_INVALID_ARG;
  QV_TRY(child_controls::Relink(Tracks, root));
  QV_TRY(child_controls::Relink(Bank, root));
  return CSpatial::RelinkByName(root);
}

// ---------------------------------------------------------------- copies

Result CAudioSource::Clone(CPointer<CBase>& out) const { return CloneByCopy(*this, out); }

Result CAudioSource::CloneWithMap(CPointer<CBase>& out, CloneMap& map, void* context) const {
  const Result r = CSpatial::CloneWithMap(out, map, context);
  // QV_NOTHING also ends the work here, so the children are not cloned in that case and the caller
  // sees the same code.
  if (Failed(r) || r == QV_NOTHING) return r;
  auto* clone = ObjectCast<CAudioSource>(out.Get());
  if (clone == nullptr) return QV_E_BAD_DATA;
  for (const CPointer<CAudioTrack>& track : Tracks) {
    if (!track) continue;
    CPointer<CBase> copied;
    QV_TRY(track->CloneWithMap(copied, map, context));
    auto* t = ObjectCast<CAudioTrack>(copied.Get());
    // A copy that already has an owner is skipped and stays where it is; adding it would give it
    // two parents.
    if (t == nullptr || t->MasterCue != nullptr || t->ParentAudioSource != nullptr) continue;
    t->ParentAudioSource = clone;
    clone->Tracks.emplace_back(t);
    clone->SetModified(true);
  }
  for (std::size_t j = 0; j < Bank.size(); ++j) {
    if (!Bank[j]) continue;
    CPointer<CBase> copied;
    QV_TRY(Bank[j]->CloneWithMap(copied, map, context));
    auto* data = ObjectCast<CAudioData>(copied.Get());
    if (data == nullptr) continue;
    clone->Bank.emplace_back(data);
    // Times are pushed along with the data that was really added, which keeps the pairs intact
    // when entries are skipped. With Bank {A, null, B} and times {10, 20, 30}, the loop appends A
    // and B with 10 and 30. A missing time becomes -1.
    clone->BankTime.push_back(j < BankTime.size() ? BankTime[j] : -1);
    clone->SetModified(true);
  }
  return QV_OK;
}

Result CAudioSource::CopyTo(CBase* target, std::vector<CPointer<CBase>>& displaced) const {
  QV_TRY(CSpatial::CopyTo(target, displaced));
  auto* t = ObjectCast<CAudioSource>(target);
  if (t == nullptr) return QV_E_BAD_DATA;
  t->VolumeChannel = VolumeChannel;
  t->Volume = Volume;
  t->Pitch = Pitch;
  t->Speed = Speed;
  t->Mute = Mute;
  t->MaxProcess = MaxProcess;
  t->BankTime = BankTime;
  // Copying onto itself must stop here, or the source would report its own tracks and data as
  // displaced.
  if (t == this) return QV_OK;
  // Tracks and audio data are shared, and the shared tracks answer to the
  // target afterwards.
  for (CPointer<CAudioTrack>& track : t->Tracks)
    if (track) displaced.emplace_back(track.Get());
  // The old tracks must be released before the list is overwritten, since afterwards the target
  // can no longer reach them. They stay alive in displaced, which holds references for the caller.
  t->ReleaseTracks();
  t->Tracks = Tracks;
  // This source still lists the same tracks, but their back pointer now names the target, so its
  // own ReleaseTracks will pass over them.
  for (CPointer<CAudioTrack>& track : t->Tracks)
    if (track) track->ParentAudioSource = t;
  for (CPointer<CAudioData>& data : t->Bank)
    if (data) displaced.emplace_back(data.Get());
  t->Bank = Bank;
  return QV_OK;
}

// ---------------------------------------------------------------- streams

Result CAudioSource::LoadLists(CIoStream& stream, CMemberLink& link, std::int32_t version) {
  // The old tracks are let go before the read replaces the list, so none keeps pointing at a
  // source that has dropped it.
  ReleaseTracks();
  QV_TRY(StreamReadObjectReferenceList(stream, link, Tracks));
  QV_TRY(ReadValue(stream, Volume));
  QV_TRY(ReadValue(stream, Pitch));
  QV_TRY(ReadValue(stream, Speed));
  QV_TRY(ReadI32(stream, VolumeChannel));
  // Each version step adds fields at the end. Version 202, for example, reads Bank and Mute,
  // leaves MaxProcess as it was and gives each bank entry the time -1.
  if (version > 200) QV_TRY(StreamReadObjectReferenceList(stream, link, Bank));
  if (version > 201) QV_TRY(ReadBool8(stream, Mute));
  if (version > 202) QV_TRY(ReadI32(stream, MaxProcess));
  if (version < 204) {
    BankTime.assign(Bank.size(), -1);
    return QV_OK;
  }
  // With three bank entries, two stored times gain a -1 as the third, while five stored times lose
  // their last two.
  QV_TRY(ReadCountedArrayOrKeep(stream, BankTime));
  // One bank time per bank entry: a differing stored count is evened out.
  BankTime.resize(Bank.size(), -1);
  return QV_OK;
}

Result CAudioSource::Load(CIoStream& stream, CMemberLink& link, CProgress* progress) {
  if (StreamVersion(stream) <= 301) return CAudioSource::LoadLegacy(stream, link, progress);
  QV_TRY(CSpatial::Load(stream, link, progress));
  // Newer streams go through the layout with every field, so 204 is passed as a constant instead
  // of a version taken from the stream.
  return LoadLists(stream, link, 204);
}

Result CAudioSource::LoadLegacy(CIoStream& stream, CMemberLink& link, CProgress* progress) {
  QV_TRY(CSpatial::Load(stream, link, progress));
  // The class version sits between the base data and the lists, so it has to be read at this point
  // even though its value is fetched separately below.
  QV_TRY(ReadClassVersion(rtti::CAudioSource, stream));
  return LoadLists(stream, link, StoredClassVersion(stream, rtti::CAudioSource));
}

Result CAudioSource::ResolveReferences(CIoStream& stream, CMemberLink& link) {
  QV_TRY(CSpatial::ResolveReferences(stream, link));
  for (CPointer<CAudioTrack>& track : Tracks) {
    // References are resolved in the order in which LoadLists read them, Tracks before Bank.
    // Swapping the loops would break that match.
    ResolveNextReference(stream, link, track);
    if (track) {
      track->MasterCue = nullptr;
      track->ParentAudioSource = this;
    }
  }
  for (CPointer<CAudioData>& data : Bank) ResolveNextReference(stream, link, data);
  return QV_OK;
}

Result CAudioSource::CollectForSave(CIoStream& stream, void* context) {
  const Result r = CSpatial::CollectForSave(stream, context);
  if (Failed(r) || r == QV_NOTHING) return r;
  for (CPointer<CAudioTrack>& track : Tracks)
    if (track) QV_TRY(track->CollectForSave(stream, context));
  for (CPointer<CAudioData>& data : Bank)
    if (data) QV_TRY(data->CollectForSave(stream, context));
  return QV_OK;
}

Result CAudioSource::Save(CIoStream& stream, CProgress* progress) const {
  QV_TRY(CSpatial::Save(stream, progress));
  QV_TRY(WriteValue(stream, static_cast<std::uint32_t>(Tracks.size())));
  // Null entries are written as well, so the number of references agrees with the count in front
  // of them.
  for (const CPointer<CAudioTrack>& track : Tracks) QV_TRY(WriteObjectReference(stream, track.Get()));
  QV_TRY(WriteValue(stream, Volume));
  QV_TRY(WriteValue(stream, Pitch));
  QV_TRY(WriteValue(stream, Speed));
  QV_TRY(WriteValue(stream, VolumeChannel));
  QV_TRY(WriteValue(stream, static_cast<std::uint32_t>(Bank.size())));
  for (const CPointer<CAudioData>& data : Bank) QV_TRY(WriteObjectReference(stream, data.Get()));
  QV_TRY(WriteBool8(stream, Mute));
  QV_TRY(WriteValue(stream, MaxProcess));
  return WriteCountedArray(stream, BankTime);
}

void CAudioSource::DescribeMembers(IMemberVisitor& visitor) {
  visitor.BeginGroup(u"CAudioSource Member");
  visitor.EnterGroup();
  visitor.BeginList(u"BankTime", static_cast<std::int32_t>(BankTime.size()));
  visitor.EnterGroup();
  for (std::size_t i = 0; i < BankTime.size(); ++i) {
    visitor.BeginListItem(static_cast<std::int32_t>(i));
    // The visitor gets the address of the live value, viewed as unsigned: a time of -1 shows up as
    // 18446744073709551615.
    visitor.MemberUInt64(u"BankTime", reinterpret_cast<std::uint64_t*>(&BankTime[i]), false);
  }
  visitor.LeaveGroup();
  visitor.MemberFloat(u"Speed", &Speed, false);
  visitor.MemberFloat(u"Volume", &Volume, false);
  visitor.MemberFloat(u"Pitch", &Pitch, false);
  visitor.MemberBool(u"Mute", &Mute, false);
  visitor.MemberInt(u"MaxProcess", &MaxProcess, false);
  visitor.MemberInt(u"VolumeChannel", &VolumeChannel, false);
  visitor.LeaveGroup();
  CSpatial::DescribeMembers(visitor);
}

void CAudioSource::EnumReferences(IReferenceVisitor& visitor) {
  for (CPointer<CAudioTrack>& track : Tracks)
    if (track) visitor.Visit(track.Get(), true);
  for (CPointer<CAudioData>& data : Bank)
    if (data) visitor.Visit(data.Get(), true);
  CSpatial::EnumReferences(visitor);
}

std::uint64_t CAudioSource::GetMemorySize() const {
  // Counts list entries and not the objects behind them. Two tracks, three bank entries and three
  // times add 96 + 8 * 8 = 160 to the base size.
  return CSpatial::GetMemorySize() + 96 + 8 * (Tracks.size() + Bank.size() + BankTime.size());
}

bool CAudioSource::HasCustomData() const { return !Tracks.empty() || !Bank.empty() || CSpatial::HasCustomData(); }

}  // namespace QV
