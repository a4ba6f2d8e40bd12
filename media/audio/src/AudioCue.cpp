/*
 * Works out where a cue lies on the timeline, how long it lasts and how loud it is. Cues form a
 * chain through MasterCue: the master is asked for its timing and volume first, and the cue then
 * works its own values into the result. CAudioCueBase holds the times, factors and volume curve,
 * and CAudioCue adds the sound, whose duration feeds the length calculations. CAudioCue also
 * passes searches, marks, clones and updates on to that sound. Loading takes two steps: Load reads
 * the values and notes a reference, and ResolveReferences later turns it into a pointer.
 */
#include "qv/audio/AudioCue.h"

#include "qv/audio/AudioSource.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "qv/object/ClassCreator.h"
#include "qv/object/CustomData.h"
#include "qv/object/MemberVisitor.h"
#include "qv/persistence/StreamIo.h"

namespace QV {

QVTime RoundAudioTicks(float x) { return static_cast<QVTime>(std::lround(x)); }

namespace {

// A faster sound takes less time, so times are divided by the scale: 6000 ticks at scale 2 become
// 3000.
QVTime Scaled(QVTime value, float scale) { return RoundAudioTicks(static_cast<float>(value) / scale); }

// The value of the curve (times, values) at t: linear between points, the
// end values outside them.
float CurveAt(const std::vector<QVTime>& times, const std::vector<float>& values, QVTime t) {
  // A curve without points has no effect, since a factor of 1 leaves a volume as it is.
  if (times.empty()) return 1.0f;
  if (t <= times.front()) return values.front();
  // When the test in this loop succeeds, t is already known to lie past times[i - 1]. The span is
  // therefore above zero, even if a time occurs twice.
  for (std::size_t i = 1; i < times.size(); ++i)
    if (t <= times[i]) {
      const float span = static_cast<float>(times[i] - times[i - 1]);
      const float at = static_cast<float>(t - times[i - 1]);
      // With the points (0, 0.0) and (1000, 1.0), t = 250 gives 0.0 + 250 / 1000 * 1.0 = 0.25.
      return values[i - 1] + at / span * (values[i] - values[i - 1]);
    }
  return values.back();
}

// Inserts every time of `from` that `into` lacks, at its sorted place, with
// a value read off `into`.
void InsertMissingTimes(const std::vector<QVTime>& from, std::vector<QVTime>& into, std::vector<float>& values) {
  for (QVTime t : from) {
    // The binary search needs `into` in ascending order, and inserting at the place it finds keeps
    // that order.
    auto at = std::lower_bound(into.begin(), into.end(), t);
    if (at != into.end() && *at == t) continue;
    // Read the value before either list grows, because CurveAt pairs times and values by index.
    // The new point lies on the existing curve, so the curve keeps its shape.
    const float v = CurveAt(into, values, t);
    // One index serves both lists, and it stays valid after the first insertion has invalidated
    // the iterator.
    const std::size_t index = static_cast<std::size_t>(at - into.begin());
    into.insert(into.begin() + static_cast<std::ptrdiff_t>(index), t);
    values.insert(values.begin() + static_cast<std::ptrdiff_t>(index), v);
  }
}

}  // namespace

// ---------------------------------------------------------------- cue base

CAudioCueBase::CAudioCueBase(const CAudioCueBase& other)
    : CTelra(other),
      StartTime(other.StartTime),
      BeginTime(other.BeginTime),
      EndTime(other.EndTime),
      IntroTime(other.IntroTime),
      FadeTime(other.FadeTime),
      Speed(other.Speed),
      Volume(other.Volume),
      Pitch(other.Pitch),
      Delay(other.Delay),
      Padding(other.Padding),
      Priority(other.Priority) {}

// The timing of the element alone, its times in its own scale.
void CAudioCueBase::FillOwnTiming(CAudioTiming& r) const {
  const float s = Pitch * Speed;
  // The start is not divided by the cue's own pitch and speed. It is a position in the master's
  // time, which is why ComputeTiming divides a child's start by the master's scale only.
  r.Start = StartTime;
  r.Delay = Scaled(Delay, s);
  r.Padding = Scaled(Padding, s);
  r.Begin = Scaled(BeginTime, s);
  r.End = Scaled(EndTime, s);
  r.Intro = Scaled(IntroTime, s);
  r.Fade = Scaled(FadeTime, s);
  r.Pitch = Pitch;
  r.Speed = Speed;
  r.Volume = Volume;
  r.Priority = Priority;
  r.Loop = 1.0f;
}

// Climbs to the topmost cue, which fills r completely, and then adds the share of each cue below
// it as the calls return. The caller need not prepare r. The chain of masters has to end in a null
// MasterCue, or the climb would not stop.
void CAudioCueBase::ComputeTiming(CAudioTiming& r) {
  if (MasterCue == nullptr) {
    FillOwnTiming(r);
    return;
  }
  MasterCue->ComputeTiming(r);
  // Take the master's scale now, since r.Speed and r.Pitch are multiplied by this cue's own
  // factors further down.
  const float m = r.Speed * r.Pitch;
  const float s = (Pitch * Speed) * m;
  // r.Delay is still the master's here, so this must come before the cue's own delay is added.
  // With a master start of 1000, delay of 100 and scale of 2, a StartTime of 600 gives 1000 + 300
  // + 100 = 1400.
  r.Start = r.Start + Scaled(StartTime, m) + r.Delay;
  r.Delay += Scaled(Delay, s);
  r.Padding += Scaled(Padding, s);
  r.Begin += Scaled(BeginTime, s);
  r.End += Scaled(EndTime, s);
  r.Intro += Scaled(IntroTime, s);
  r.Fade += Scaled(FadeTime, s);
  // Priorities add up, while speed, pitch and volume multiply: a volume of 0.5 under a master at
  // 0.5 comes out as 0.25.
  r.Priority += Priority;
  r.Speed *= Speed;
  r.Pitch *= Pitch;
  r.Volume *= Volume;
}

// Does a similar climb but leaves out `stop` and the cues above it, so that the cue directly below
// `stop` counts as the top. Passing a cue's own MasterCue therefore yields the timing of that cue
// alone. If `stop` is not in the chain, the climb ends at the topmost cue.
void CAudioCueBase::ComputeTimingBelow(const CAudioCueBase* stop, CAudioTiming& r) {
  if (MasterCue == nullptr || MasterCue == stop) {
    FillOwnTiming(r);
    return;
  }
  MasterCue->ComputeTimingBelow(stop, r);
  const float m = r.Speed * r.Pitch;
  const float s = (Speed * Pitch) * m;
  r.Start = r.Start + Scaled(StartTime, m) + r.Delay;
  r.Delay = Scaled(Delay + r.Delay, s);
  r.Padding = Scaled(Padding + r.Padding, s);
  r.Begin = Scaled(BeginTime + r.Begin, s);
  r.End = Scaled(EndTime + r.End, s);
  r.Intro = Scaled(IntroTime + r.Intro, s);
  r.Fade = Scaled(FadeTime + r.Fade, s);
  r.Priority += Priority;
  r.Speed *= Speed;
  r.Pitch *= Pitch;
  r.Volume *= Volume;
}

// Builds the envelope from the top of the chain downwards, in timeline times. The vectors are both
// input and output: the master fills them and this cue multiplies its own curve in. Pass them
// empty to get the envelope of the chain alone.
void CAudioCueBase::GetVolumeEnvelope(std::vector<QVTime>& times, std::vector<float>& values) {
  if (MasterCue != nullptr) MasterCue->GetVolumeEnvelope(times, values);
  // A point needs both a time and a value, so surplus entries in the longer list are ignored. A
  // cue without points leaves the master's envelope unchanged.
  const std::size_t n = std::min(VolumeTimes.size(), VolumeDatas.size());
  if (n == 0) return;
  CAudioTiming r;
  ComputeTiming(r);
  std::vector<QVTime> ct(n);
  std::vector<float> cv(VolumeDatas.begin(), VolumeDatas.begin() + static_cast<std::ptrdiff_t>(n));
  // Curve times are relative to the cue, and this moves them to the timeline. A point at 1200 with
  // a total scale of 2, start 1000 and delay 100 lands at 600 + 1000 + 100 = 1700.
  for (std::size_t i = 0; i < n; ++i) ct[i] = Scaled(VolumeTimes[i], r.Pitch * r.Speed) + r.Start + r.Delay;
  // With no envelope from above, the cue's curve is the result as it stands, without the cap at 1
  // that is applied to a product.
  if (times.empty()) {
    times = std::move(ct);
    values = std::move(cv);
    return;
  }
  // Give each curve the points it lacks from the other, so that they can be multiplied index by
  // index. A master with points at 0 and 1000 and a cue with a point at 500 both end up with 0,
  // 500 and 1000.
  const std::vector<QVTime> masterTimes = times;
  InsertMissingTimes(ct, times, values);
  InsertMissingTimes(masterTimes, ct, cv);
  // The product is capped at 1: 0.5 * 0.8 gives 0.4, but 1.5 * 0.8 gives 1 and not 1.2.
  for (std::size_t j = 0; j < times.size() && j < cv.size(); ++j) values[j] = std::min(1.0f, cv[j] * values[j]);
}

Result CAudioCueBase::Clone(CPointer<CBase>& out) const { return CloneByCopy(*this, out); }

Result CAudioCueBase::CopyTo(CBase* target, std::vector<CPointer<CBase>>& displaced) const {
  QV_TRY(CTelra::CopyTo(target, displaced));
  auto* t = ObjectCast<CAudioCueBase>(target);
  if (t == nullptr) return QV_E_BAD_DATA;
  if (t == this) return QV_OK;
  // MasterCue and ParentAudioSource are left alone, so the target keeps its own place among its
  // cues.
  t->StartTime = StartTime;
  t->BeginTime = BeginTime;
  t->EndTime = EndTime;
  t->IntroTime = IntroTime;
  t->FadeTime = FadeTime;
  t->Speed = Speed;
  t->Volume = Volume;
  t->Pitch = Pitch;
  t->Delay = Delay;
  t->Padding = Padding;
  t->Priority = Priority;
  t->VolumeTimes = VolumeTimes;
  t->VolumeDatas = VolumeDatas;
  return QV_OK;
}

Result CAudioCueBase::LoadRecord(CIoStream& stream, bool currentLayout, std::int32_t classVersion) {
  if (currentLayout) {
    QV_TRY(ReadI32(stream, StartTime));
    QV_TRY(ReadI32(stream, BeginTime));
    QV_TRY(ReadI32(stream, EndTime));
    // Fade comes before intro in the record, as Save writes it. Both are plain integers, so
    // reading them the other way round would raise no error.
    QV_TRY(ReadI32(stream, FadeTime));
    QV_TRY(ReadI32(stream, IntroTime));
    QV_TRY(ReadValue(stream, Volume));
    QV_TRY(ReadValue(stream, Pitch));
    QV_TRY(ReadValue(stream, Speed));
    QV_TRY(ReadI32(stream, Delay));
    QV_TRY(ReadI32(stream, Padding));
    QV_TRY(ReadValue(stream, Priority));
  } else {
    // Older records keep their times as float milliseconds.
    float times[5] = {};
    for (float& t : times) QV_TRY(ReadValue(stream, t));
    QV_TRY(ReadValue(stream, Volume));
    QV_TRY(ReadValue(stream, Pitch));
    QV_TRY(ReadValue(stream, Speed));
    float delay = 0.0f, padding = 0.0f;
    // Records older than 201 hold no delay or padding, and both become 0.
    if (classVersion >= 201) {
      QV_TRY(ReadValue(stream, delay));
      QV_TRY(ReadValue(stream, padding));
    }
    // The floats are rounded in their old unit, before the conversion to ticks, so 10.4 counts as
    // 10 from here on.
    StartTime = RoundAudioTicks(times[0]);
    BeginTime = RoundAudioTicks(times[1]);
    EndTime = RoundAudioTicks(times[2]);
    FadeTime = RoundAudioTicks(times[3]);
    IntroTime = RoundAudioTicks(times[4]);
    Delay = RoundAudioTicks(delay);
    Padding = RoundAudioTicks(padding);
    // Records before 202 have no priority, and the object then keeps the value it already has.
    if (classVersion >= 202) QV_TRY(ReadValue(stream, Priority));
  }
  // The time unit changed later than the layout: a version 203 record has integer times that still
  // need converting. The test therefore stands outside both branches.
  if (classVersion < 204)
    for (QVTime* t : {&StartTime, &BeginTime, &EndTime, &IntroTime, &FadeTime, &Delay, &Padding})
      ConvertLegacyTimeToTicks(*t);
  return QV_OK;
}

Result CAudioCueBase::Load(CIoStream& stream, CMemberLink& link, CProgress* progress) {
  // The class name in this call bypasses overrides. CAudioCue::LoadLegacy calls Load, which leads
  // back here, so a virtual call would go round without end.
  if (StreamVersion(stream) <= 301) return CAudioCueBase::LoadLegacy(stream, link, progress);
  QV_TRY(CTelra::Load(stream, link, progress));
  return LoadRecord(stream, true, StoredClassVersion(stream, rtti::CAudioCueBase));
}

Result CAudioCueBase::LoadLegacy(CIoStream& stream, CMemberLink& link, CProgress* progress) {
  QV_TRY(CTelra::Load(stream, link, progress));
  // In these streams the class version stands between the CTelra part and the record, so it has to
  // be read before it can be looked up and before the record is read.
  QV_TRY(ReadClassVersion(rtti::CAudioCueBase, stream));
  const std::int32_t version = StoredClassVersion(stream, rtti::CAudioCueBase);
  return LoadRecord(stream, version >= 203, version);
}

Result CAudioCueBase::Save(CIoStream& stream, CProgress* progress) const {
  QV_TRY(CTelra::Save(stream, progress));
  // Order and types must match the integer branch of LoadRecord, because the values are written
  // one after another without names.
  QV_TRY(WriteValue(stream, StartTime));
  QV_TRY(WriteValue(stream, BeginTime));
  QV_TRY(WriteValue(stream, EndTime));
  QV_TRY(WriteValue(stream, FadeTime));
  QV_TRY(WriteValue(stream, IntroTime));
  QV_TRY(WriteValue(stream, Volume));
  QV_TRY(WriteValue(stream, Pitch));
  QV_TRY(WriteValue(stream, Speed));
  QV_TRY(WriteValue(stream, Delay));
  QV_TRY(WriteValue(stream, Padding));
  return WriteValue(stream, Priority);
}

void CAudioCueBase::DescribeMembers(IMemberVisitor& visitor) {
  visitor.BeginGroup(u"CAudioCueBase Member");
  visitor.EnterGroup();
  visitor.MemberInt(u"StartTime", &StartTime, false);
  visitor.MemberInt(u"BeginTime", &BeginTime, false);
  visitor.MemberInt(u"EndTime", &EndTime, false);
  visitor.MemberInt(u"IntroTime", &IntroTime, false);
  visitor.MemberInt(u"FadeTime", &FadeTime, false);
  visitor.MemberFloat(u"Speed", &Speed, false);
  visitor.MemberFloat(u"Volume", &Volume, false);
  visitor.MemberFloat(u"Pitch", &Pitch, false);
  visitor.MemberInt(u"Delay", &Delay, false);
  visitor.MemberInt(u"Padding", &Padding, false);
  visitor.MemberFloat(u"Priority", &Priority, false);
  visitor.MemberBool(u"DirtyTime", &DirtyTime, true);
  visitor.MemberObject(u"MasterCue", MasterCue);
  visitor.MemberObject(u"ParentAudioSource", static_cast<CBase*>(ParentAudioSource));
  // Times and volumes are described as two lists with their own counts, since their lengths may
  // differ.
  visitor.BeginList(u"VolumeTimes", static_cast<std::int32_t>(VolumeTimes.size()));
  visitor.EnterGroup();
  for (std::size_t i = 0; i < VolumeTimes.size(); ++i) {
    visitor.BeginListItem(static_cast<std::int32_t>(i));
    visitor.MemberInt(u"Time", &VolumeTimes[i], true);
  }
  visitor.LeaveGroup();
  visitor.BeginList(u"VolumeDatas", static_cast<std::int32_t>(VolumeDatas.size()));
  visitor.EnterGroup();
  for (std::size_t i = 0; i < VolumeDatas.size(); ++i) {
    visitor.BeginListItem(static_cast<std::int32_t>(i));
    visitor.MemberFloat(u"Volume", &VolumeDatas[i], true);
  }
  visitor.LeaveGroup();
  visitor.LeaveGroup();
  CTelra::DescribeMembers(visitor);
}

// Adds a fixed amount to the base size; the storage of the volume curve is not measured.
std::uint64_t CAudioCueBase::GetMemorySize() const { return CTelra::GetMemorySize() + 120; }

// ---------------------------------------------------------------- cue

Result CAudioCue::CreateInstance(CPointer<CBase>& out) { return CreateObjectOf<CAudioCue>(out); }

QVTime CAudioCue::SoundTicks(const CAudioTiming& r) const {
  // A cue without a sound counts as 0 ms, which leaves its length to delay, padding and end alone.
  const float ms = AudioData ? AudioData->GetDurationMs() : 0.0f;
  const float scaled = ms / (r.Speed * r.Pitch * Speed * Pitch);
  // The timeline runs at 6000 ticks per second, so 500 ms become 3000 ticks.
  return RoundAudioTicks(scaled * 6000.0f / 1000.0f);
}

// Naming the cue's own master as the stop limits the timing to this cue. With 3000 ticks of sound,
// padding 200, end 500 and delay 100, the length is 200 - 500 + 100 + 3000 = 2800.
QVTime CAudioCue::GetLocalLength() {
  CAudioTiming r;
  ComputeTimingBelow(MasterCue, r);
  return r.Padding - r.End + r.Delay + SoundTicks(r);
}

// Forms the same sum from the timing of the whole chain, so the delay, padding, end and speed of
// the masters count too.
QVTime CAudioCue::GetTimelineLength() {
  CAudioTiming r;
  ComputeTiming(r);
  return r.Padding - r.End + r.Delay + SoundTicks(r);
}

// Leaves the padding out: the numbers used for GetLocalLength give 100 - 500 + 3000 = 2600 here.
QVTime CAudioCue::GetPlayLength() {
  CAudioTiming r;
  ComputeTimingBelow(MasterCue, r);
  return r.Delay - r.End + SoundTicks(r);
}

Result CAudioCue::CopyAudioLinksTo(CAudioCueBase* other) {
  auto* cue = ObjectCast<CAudioCue>(other);
  if (cue == nullptr) return QV_E_BAD_DATA;
  // Both cues now refer to the same sound object; the samples are not duplicated.
  cue->AudioData = AudioData;
  cue->SetModified(true);
  return QV_OK;
}

CBase* CAudioCue::FindObject(const ObjectFilter& filter) {
  if (CBase* found = CAudioCueBase::FindObject(filter)) return found;
  return AudioData ? AudioData->FindObject(filter) : nullptr;
}

void CAudioCue::CollectObjects(std::vector<CBase*>& out, const ObjectFilter& filter) {
  CAudioCueBase::CollectObjects(out, filter);
  if (AudioData) AudioData->CollectObjects(out, filter);
}

bool CAudioCue::MarkByIdSet(const ObjectIdSet& ids) {
  bool found = CAudioCueBase::MarkByIdSet(ids);
  // The call stands to the left of || so that the sound is marked even when the base has already
  // found a match.
  if (AudioData) found = AudioData->MarkByIdSet(ids) || found;
  // The cue carries a mark as soon as something below it matches, which leaves a marked path down
  // to the sound.
  SetMarked(found);
  return found;
}

void CAudioCue::ClearMarks() {
  CAudioCueBase::ClearMarks();
  if (AudioData) AudioData->ClearMarks();
}

Result CAudioCue::RelinkByName(CBase* root) {
  if (root == nullptr) return QV_E_INVALID_ARG;
  if (AudioData) QV_TRY(AudioData->RelinkByName(root));
  return CAudioCueBase::RelinkByName(root);
}

Result CAudioCue::Clone(CPointer<CBase>& out) const { return CloneByCopy(*this, out); }

Result CAudioCue::CloneWithMap(CPointer<CBase>& out, CloneMap& map, void* context) const {
  const Result r = CAudioCueBase::CloneWithMap(out, map, context);
  // QV_NOTHING is not a failure, but it ends the work here and the sound is not visited.
  if (Failed(r) || r == QV_NOTHING) return r;
  if (!AudioData) return QV_OK;
  auto* clone = ObjectCast<CAudioCue>(out.Get());
  if (clone == nullptr) return QV_E_BAD_DATA;
  CPointer<CBase> data;
  QV_TRY(AudioData->CloneWithMap(data, map, context));
  auto* cloned = ObjectCast<CAudioData>(data.Get());
  if (cloned == nullptr) return QV_E_OUT_OF_MEMORY;
  clone->AudioData.Reset(cloned);
  clone->SetModified(true);
  return QV_OK;
}

Result CAudioCue::CopyTo(CBase* target, std::vector<CPointer<CBase>>& displaced) const {
  QV_TRY(CAudioCueBase::CopyTo(target, displaced));
  auto* t = ObjectCast<CAudioCue>(target);
  if (t == nullptr) return QV_E_BAD_DATA;
  // Without this check, copying a cue onto itself would list its current sound as displaced.
  if (t == this) return QV_OK;
  // The old sound goes into the caller's list before it is replaced, so a reference to it outlives
  // this call.
  if (t->AudioData) displaced.emplace_back(t->AudioData.Get());
  t->AudioData = AudioData;
  return QV_OK;
}

Result CAudioCue::Load(CIoStream& stream, CMemberLink& link, CProgress* progress) {
  QV_TRY(CAudioCueBase::Load(stream, link, progress));
  if (StreamVersion(stream) <= 301) QV_TRY(ReadClassVersion(rtti::CAudioCue, stream));
  // This only notes the reference; AudioData is set in ResolveReferences.
  return StreamReadObjectReference64(stream, link);
}

Result CAudioCue::LoadLegacy(CIoStream& stream, CMemberLink& link, CProgress* progress) {
  // Load checks the stream version itself, so both entry points can share one body.
  return CAudioCue::Load(stream, link, progress);
}

Result CAudioCue::ResolveReferences(CIoStream& stream, CMemberLink& link) {
  // References are taken up in the order in which Load noted them, so the base has to resolve its
  // own before the sound is fetched.
  QV_TRY(CAudioCueBase::ResolveReferences(stream, link));
  ResolveNextReference(stream, link, AudioData);
  return QV_OK;
}

Result CAudioCue::CollectForSave(CIoStream& stream, void* context) {
  const Result r = CAudioCueBase::CollectForSave(stream, context);
  if (Failed(r) || r == QV_NOTHING) return r;
  if (AudioData) QV_TRY(AudioData->CollectForSave(stream, context));
  return QV_OK;
}

Result CAudioCue::Save(CIoStream& stream, CProgress* progress) const {
  QV_TRY(CAudioCueBase::Save(stream, progress));
  return WriteObjectReference(stream, AudioData.Get());
}

void CAudioCue::EnumReferences(IReferenceVisitor& visitor) {
  if (AudioData) visitor.Visit(AudioData.Get(), true);
  CAudioCueBase::EnumReferences(visitor);
}

std::uint64_t CAudioCue::GetMemorySize() const { return CAudioCueBase::GetMemorySize() + 8; }

// Having a sound is enough for a yes; the sound itself is not asked.
bool CAudioCue::HasCustomData() const { return AudioData ? true : CAudioCueBase::HasCustomData(); }

Result CAudioCue::GatherDataUpdate(DataUpdateSet& set, QVTime time, bool force, bool clearDepthDirty,
                                   bool onlyMarked) {
  QV_TRY(CAudioCueBase::GatherDataUpdate(set, time, force, clearDepthDirty, onlyMarked));
  if (AudioData) QV_TRY(ScheduleDependentDataUpdate(AudioData.Get(), set, time, force, clearDepthDirty, onlyMarked));
  return QV_OK;
}

}  // namespace QV
