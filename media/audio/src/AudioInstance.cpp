/*
 * Places a playable audio object in a scene as a spatial object with its own timing, volume, pitch
 * and speed. The audio object is held as a general CTelra, and searches, marks, clones, saves and
 * updates run through the CSpatial part and through that object. Streams of several class versions
 * are read by LoadOwnPart, which brings old times to ticks. ResolveReferences then connects the
 * audio object, but refuses one that leads back to this instance, since the walks above rely on a
 * structure without loops.
 */
#include "qv/audio/AudioInstance.h"

#include "qv/control/Time.h"
#include "qv/object/ClassCreator.h"
#include "qv/object/HeldObjects.h"
#include "qv/object/MemberVisitor.h"
#include "qv/persistence/StreamIo.h"

namespace QV {

Result CAudioInstance::CreateInstance(CPointer<CBase>& out) { return CreateObjectOf<CAudioInstance>(out); }

// ---------------------------------------------------------------- walks

CBase* CAudioInstance::FindObject(const ObjectFilter& filter) {
  // The spatial part is searched first, so a match there wins over one inside the audio object.
  if (CBase* found = CSpatial::FindObject(filter)) return found;
  return AudioObject ? AudioObject->FindObject(filter) : nullptr;
}

void CAudioInstance::CollectObjects(std::vector<CBase*>& out, const ObjectFilter& filter) {
  CSpatial::CollectObjects(out, filter);
  if (AudioObject) AudioObject->CollectObjects(out, filter);
}

bool CAudioInstance::MarkByIdSet(const ObjectIdSet& ids) {
  bool found = CSpatial::MarkByIdSet(ids);
  // Calling before the || matters: the audio object must set its own marks even when the base has
  // already matched.
  if (AudioObject) found = AudioObject->MarkByIdSet(ids) || found;
  // The instance is marked for a match anywhere below it, not only for its own id.
  SetMarked(found);
  return found;
}

void CAudioInstance::ClearMarks() {
  CSpatial::ClearMarks();
  if (AudioObject) AudioObject->ClearMarks();
}

Result CAudioInstance::RelinkByName(CBase* root) {
  if (root == nullptr) return QV_E_INVALID_ARG;
  // The null root has been turned away above, so the audio object can be relinked first and the
  // spatial part last.
  if (AudioObject) QV_TRY(AudioObject->RelinkByName(root));
  return CSpatial::RelinkByName(root);
}

Result CAudioInstance::GatherDataUpdate(DataUpdateSet& set, QVTime time, bool force, bool clearDepthDirty,
                                        bool onlyMarked) {
  QV_TRY(CSpatial::GatherDataUpdate(set, time, force, clearDepthDirty, onlyMarked));
  if (AudioObject)
    QV_TRY(ScheduleDependentDataUpdate(AudioObject.Get(), set, time, force, clearDepthDirty, onlyMarked));
  return QV_OK;
}

// ---------------------------------------------------------------- copies

Result CAudioInstance::CloneWithMap(CPointer<CBase>& out, CloneMap& map, void* context) const {
  const Result r = CSpatial::CloneWithMap(out, map, context);
  // QV_NOTHING stops here without an error, and the audio object is not cloned.
  if (Failed(r) || r == QV_NOTHING) return r;
  auto* clone = ObjectCast<CAudioInstance>(out.Get());
  if (clone == nullptr) return QV_E_BAD_DATA;
  if (!AudioObject) return QV_OK;
  CPointer<CBase> copied;
  QV_TRY(AudioObject->CloneWithMap(copied, map, context));
  // The cast also yields null if the copy came back empty, and this is reported as out of memory.
  auto* played = ObjectCast<CTelra>(copied.Get());
  if (played == nullptr) return QV_E_OUT_OF_MEMORY;
  // The clone now plays its own copy; until this point it has not been given the cloned audio
  // object.
  clone->AudioObject.Reset(played);
  clone->SetModified(true);
  return QV_OK;
}

Result CAudioInstance::CopyTo(CBase* target, std::vector<CPointer<CBase>>& displaced) const {
  QV_TRY(CSpatial::CopyTo(target, displaced));
  auto* t = ObjectCast<CAudioInstance>(target);
  if (t == nullptr) return QV_E_BAD_DATA;
  t->VolumeChannel = VolumeChannel;
  t->StartTime = StartTime;
  t->DelayTime = DelayTime;
  t->BeginTime = BeginTime;
  t->EndTime = EndTime;
  t->PaddingTime = PaddingTime;
  t->IntroTime = IntroTime;
  t->FadeTime = FadeTime;
  t->Volume = Volume;
  t->Pitch = Pitch;
  t->Speed = Speed;
  t->LoopCount = LoopCount;
  // The target's previous audio object is handed to the caller before being replaced, so it is not
  // released in the middle of the copy.
  if (t->AudioObject) displaced.emplace_back(t->AudioObject.Get());
  // Unlike CloneWithMap, this shares the audio object: source and target refer to the same one
  // afterwards.
  t->AudioObject = AudioObject;
  return QV_OK;
}

// ---------------------------------------------------------------- streams

namespace {

// An older float time, rounded to the nearest integer (halves away from 0).
Result ReadFloatTime(CIoStream& stream, QVTime& time) {
  float value = 0.0f;
  QV_TRY(ReadValue(stream, value));
  time = RoundTicks(value);
  return QV_OK;
}

}  // namespace

QV_LOAD_PARTS(CAudioInstance, CSpatial)

Result CAudioInstance::LoadOwnPart(CIoStream& stream, CMemberLink& link, std::int32_t version, bool legacy) {
  // Here intro comes before fade, whereas the CAudioCueBase record stores fade first, so the two
  // readers cannot share one list.
  QVTime* const leading[] = {&StartTime, &BeginTime, &EndTime, &IntroTime, &FadeTime};
  // Integer times begin with version 204, but ticks only with 205. A 204 record is therefore read
  // in this branch and still has its times converted at the end.
  if (!legacy || version >= 204) {
    for (QVTime* t : leading) QV_TRY(ReadValue(stream, *t));
    QV_TRY(ReadValue(stream, Volume));
    QV_TRY(ReadValue(stream, Pitch));
    QV_TRY(ReadValue(stream, Speed));
    QV_TRY(StreamReadObjectReference64(stream, link));
    QV_TRY(ReadValue(stream, VolumeChannel));
    QV_TRY(ReadValue(stream, DelayTime));
    QV_TRY(ReadValue(stream, PaddingTime));
    QV_TRY(ReadValue(stream, LoopCount));
  } else {
    for (QVTime* t : leading) QV_TRY(ReadFloatTime(stream, *t));
    QV_TRY(ReadValue(stream, Volume));
    QV_TRY(ReadValue(stream, Pitch));
    QV_TRY(ReadValue(stream, Speed));
    // The reference itself changed width at version 202. Choosing the wrong reader would shift
    // everything that follows it in the record.
    QV_TRY(version >= 202 ? StreamReadObjectReference64(stream, link) : StreamReadObjectReference(stream, link));
    if (version >= 201) QV_TRY(ReadValue(stream, VolumeChannel));
    // Records before 203 lack these two, so they are set to 0 rather than left over from earlier
    // use of the object. LoopCount is not reset and keeps its value.
    DelayTime = PaddingTime = 0;
    if (version >= 203) {
      QV_TRY(ReadFloatTime(stream, DelayTime));
      QV_TRY(ReadFloatTime(stream, PaddingTime));
      QV_TRY(ReadValue(stream, LoopCount));
    }
  }
  // Class versions before 2.5 stored milliseconds.
  if (version < 205)
    for (QVTime* t : {&StartTime, &BeginTime, &EndTime, &IntroTime, &FadeTime, &DelayTime, &PaddingTime})
      ConvertLegacyTimeToTicks(*t);
  return QV_OK;
}

// An audio object that leads back to the instance would make the walks
// endless; it is left out.
Result CAudioInstance::ResolveReferences(CIoStream& stream, CMemberLink& link) {
  QV_TRY(CSpatial::ResolveReferences(stream, link));
  // The reference is resolved into a local pointer first, so that AudioObject never holds a
  // looping object, not even briefly.
  CPointer<CTelra> played;
  CTelra::ResolveNextReference(stream, link, played);
  // If the audio object contained this instance, FindObject, for example, would go from one to the
  // other and back until the stack ran out.
  AudioObject = LeadsBackTo(played.Get(), this) ? CPointer<CTelra>() : played;
  return QV_OK;
}

Result CAudioInstance::CollectForSave(CIoStream& stream, void* context) {
  const Result r = CSpatial::CollectForSave(stream, context);
  // A base result of QV_NOTHING ends the collecting here, and the audio object is not visited
  // again.
  if (Failed(r) || r == QV_NOTHING) return r;
  if (AudioObject) QV_TRY(AudioObject->CollectForSave(stream, context));
  return QV_OK;
}

Result CAudioInstance::Save(CIoStream& stream, CProgress* progress) const {
  QV_TRY(CSpatial::Save(stream, progress));
  // The order must stay the same as in the integer branch of LoadOwnPart, with delay, padding and
  // loop count after the reference.
  for (QVTime t : {StartTime, BeginTime, EndTime, IntroTime, FadeTime}) QV_TRY(WriteValue(stream, t));
  QV_TRY(WriteValue(stream, Volume));
  QV_TRY(WriteValue(stream, Pitch));
  QV_TRY(WriteValue(stream, Speed));
  // Only a reference is written; the audio object itself was announced to the stream in
  // CollectForSave.
  QV_TRY(WriteObjectReference(stream, AudioObject.Get()));
  QV_TRY(WriteValue(stream, VolumeChannel));
  QV_TRY(WriteValue(stream, DelayTime));
  QV_TRY(WriteValue(stream, PaddingTime));
  return WriteValue(stream, LoopCount);
}

void CAudioInstance::DescribeMembers(IMemberVisitor& visitor) {
  visitor.BeginGroup(u"CAudioInstance Member");
  visitor.EnterGroup();
  visitor.MemberInt(u"VolumeChannel", &VolumeChannel, false);
  visitor.MemberInt(u"StartTime", &StartTime, false);
  visitor.MemberInt(u"DelayTime", &DelayTime, false);
  visitor.MemberInt(u"BeginTime", &BeginTime, false);
  visitor.MemberInt(u"EndTime", &EndTime, false);
  visitor.MemberInt(u"PaddingTime", &PaddingTime, false);
  visitor.MemberInt(u"IntroTime", &IntroTime, false);
  visitor.MemberInt(u"FadeTime", &FadeTime, false);
  visitor.MemberFloat(u"Speed", &Speed, false);
  visitor.MemberFloat(u"Volume", &Volume, false);
  visitor.MemberFloat(u"Pitch", &Pitch, false);
  visitor.MemberInt(u"LoopCount", &LoopCount, false);
  visitor.LeaveGroup();
  CSpatial::DescribeMembers(visitor);
}

void CAudioInstance::EnumReferences(IReferenceVisitor& visitor) {
  // The audio object is reported before the references of the spatial part, and an empty pointer
  // is not reported at all.
  if (AudioObject) visitor.Visit(AudioObject.Get(), true);
  CSpatial::EnumReferences(visitor);
}

// Counts the instance alone; the audio object it refers to is not included.
std::uint64_t CAudioInstance::GetMemorySize() const { return CSpatial::GetMemorySize() + 56; }

// An attached audio object is enough for a yes, and only without one is the spatial part asked.
bool CAudioInstance::HasCustomData() const { return AudioObject || CSpatial::HasCustomData(); }

}  // namespace QV
