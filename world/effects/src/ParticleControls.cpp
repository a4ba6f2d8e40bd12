/*
 * Runs a particle system from keyed controls. The emit control turns its on/off keys into the
 * system's IsEmitting flag; the atom control reads that flag, puts new particles into free slots,
 * then ages, moves and colours the live ones. For the flag to match the time, the emit control has
 * to be evaluated first. A slot of the system's parallel arrays is free when its LeftLife is not
 * above zero. The particle and atom controls share one stored order of emission settings for
 * loading and saving, while older streams take separate paths that convert times and rebuild keys.
 */
#include "qv/effects/ParticleControls.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "qv/control/StepKeys.h"
#include "qv/effects/Particles.h"
#include "qv/object/ClassCreator.h"
#include "qv/persistence/StreamIo.h"
#include "qv/scene/GeometryData.h"

namespace QV {

namespace {

// The stored runs of floats of the shared emission settings, in stored
// order; `between` adds the runs that a class stores after EmitterSize.
// DirRandomness is stored last, not in member order.
template <class E, class F, class Between>
Result ForEachStoredRun(E& e, F&& run, Between&& between) {
  // Each run is the address of a first float and a count, so vector components must be adjacent in
  // memory. Loading and saving both go through this list: a changed order would still round-trip,
  // but would misread streams saved before.
  QV_TRY(run(&e.Gravity, 1));
  QV_TRY(run(&e.GravityDir.x, 3));
  QV_TRY(run(&e.Wind, 1));
  QV_TRY(run(&e.WindDir.x, 3));
  QV_TRY(run(&e.EmitRate, 1));
  QV_TRY(run(&e.EmitterPos.x, 3));
  QV_TRY(run(&e.EmitterSize.x, 3));
  // The class's extra floats go through the same `run`, so one callable serves both reading and
  // writing.
  QV_TRY(between(run));
  QV_TRY(run(&e.MaxSpeed.x, 3));
  QV_TRY(run(&e.MinSpeed.x, 3));
  QV_TRY(run(&e.MaxLife, 1));
  QV_TRY(run(&e.MinLife, 1));
  QV_TRY(run(&e.MaxAngle, 1));
  QV_TRY(run(&e.MinAngle, 1));
  QV_TRY(run(&e.StartAngle, 1));
  return run(&e.DirRandomness, 1);
}

auto ReadRun(CIoStream& stream) {
  // The lambda refers to the stream and must not outlive it. Values read before a failure stay
  // overwritten.
  return [&stream](float* values, int n) {
    for (int i = 0; i < n; ++i) QV_TRY(ReadValue(stream, values[i]));
    return QV_OK;
  };
}

auto WriteRun(CIoStream& stream) {
  // Takes const pointers, which lets the const Save methods use the shared order.
  return [&stream](const float* values, int n) {
    for (int i = 0; i < n; ++i) QV_TRY(WriteValue(stream, values[i]));
    return QV_OK;
  };
}

constexpr auto kNothingBetween = [](auto&&) { return QV_OK; };

// Size0, Size1, Color0 and Color1 of the particle control.
template <class C>
auto ParticleControlRuns(C& c) {
  // C is deduced as const when saving and non-const when loading, so one list of members covers
  // both directions.
  return [&c](auto&& run) {
    QV_TRY(run(&c.Size0.x, 3));
    QV_TRY(run(&c.Size1.x, 3));
    QV_TRY(run(&c.Color0.r, 4));
    return run(&c.Color1.r, 4);
  };
}

// A u32 count and one byte per flag (non-zero is true).
Result ReadFlagArray(CIoStream& stream, std::vector<bool>& out) {
  // std::vector<bool> packs its bits and has no bytes to read into, hence the temporary. `out` is
  // untouched if the read fails.
  std::vector<std::uint8_t> bytes;
  QV_TRY(ReadCountedArray(stream, bytes));
  out.assign(bytes.size(), false);
  for (std::size_t i = 0; i < bytes.size(); ++i) out[i] = bytes[i] != 0;
  return QV_OK;
}

Result WriteFlagArray(CIoStream& stream, const std::vector<bool>& flags) {
  QV_TRY(WriteValue(stream, static_cast<std::uint32_t>(flags.size())));
  for (bool f : flags) QV_TRY(WriteBool8(stream, f));
  return QV_OK;
}

// The older key form of the emit and particle controls: key times (floats
// below the given version), converted from milliseconds below `msBelow`,
// then a flag array.
Result ReadTimesAndFlags(CIoStream& stream, std::int32_t version, std::int32_t major, std::int32_t minor,
                         std::int32_t msBelow, std::vector<QVTime>& times, std::vector<bool>& flags) {
  QV_TRY(StreamReadKeyTimes(stream, version, times, major, minor));
  // The limit is exclusive, and a limit of 0 leaves conversion to the caller, as the particle
  // control does.
  if (version < msBelow)
    for (QVTime& t : times) ConvertLegacyTimeToTicks(t);
  return ReadFlagArray(stream, flags);
}

// The weight is not clamped. Between 2 and 6, a weight of 0.25 gives 2 + 4 * 0.25 = 3.
CVector3<float> Lerp(const CVector3<float>& a, const CVector3<float>& b, float w) { return a + (b - a) * w; }
CColor Lerp(const CColor& a, const CColor& b, float w) {
  return CColor(a.r + (b.r - a.r) * w, a.g + (b.g - a.g) * w, a.b + (b.b - a.b) * w, a.a + (b.a - a.a) * w);
}

// Row vector times a 3 x 3 matrix.
CVector3<float> TimesRows(const CVector3<float>& d, const CMatrix3<float>& r) {
  // Has no translation part, so it turns directions without shifting them.
  return CVector3<float>(d.x * r(0, 0) + d.y * r(1, 0) + d.z * r(2, 0), d.x * r(0, 1) + d.y * r(1, 1) + d.z * r(2, 1),
                         d.x * r(0, 2) + d.y * r(1, 2) + d.z * r(2, 2));
}

// The slots whose every per-particle list (and world position) exists.
std::size_t UsableSlots(const CParticles& p) {
  // Taking the smaller size keeps an index valid in both the slot lists and WorldXYZ.
  return std::min<std::size_t>(p.SlotCount(), p.WorldXYZ.size());
}

}  // namespace

// ---------------------------------------------------------------- emit key

Result CParticleEmitControl::CEmitKey::Load(CIoStream& stream) {
  QV_TRY(CTimeKey::Load(stream));
  std::int32_t version = 0;
  // The version must be consumed to reach the flag, although no branch here depends on it.
  QV_TRY(ReadKeyVersion(stream, rtti::CParticleEmitControlCEmitKey, version));
  return ReadBool8(stream, Emit);
}

Result CParticleEmitControl::CEmitKey::Save(CIoStream& stream) const {
  QV_TRY(CTimeKey::Save(stream));
  QV_TRY(WriteKeyVersion(stream, rtti::CParticleEmitControlCEmitKey));
  return WriteBool8(stream, Emit);
}

void CParticleEmitControl::CEmitKey::DescribeMembers(IMemberVisitor& visitor) {
  visitor.EnterGroup();
  CTimeKey::DescribeMembers(visitor);
  visitor.MemberBool(u"Emit", &Emit, false);
  CTimeKey::DescribeMembers(visitor);
  visitor.LeaveGroup();
}

// ---------------------------------------------------------------- emit control

Result CParticleEmitControl::CreateInstance(CPointer<CBase>& out) { return CreateObjectOf<CParticleEmitControl>(out); }

Result CParticleEmitControl::EvaluateData(QVTime time) {
  const Result base = CParticleDataControl::EvaluateData(time);
  if (Failed(base) || base == QV_NOTHING) return base;
  auto* system = ObjectCast<CParticles>(GetControlledObject());
  if (system == nullptr) return QV_E_INVALID_ARG;
  if (!Keys.empty()) {
    LastCtrlTime = RoundTicks(static_cast<float>(time) * Frequency);
    std::int32_t loops = 0;
    // ToLocalTime needs somewhere to put the loop count, which is not used afterwards.
    const QVTime local = ToLocalTime(time, GetLastKeyTime(), loops);
    // The search leaves the found key's index in LastIndex, which the next line relies on. Before
    // the first key there is no such key, so control falls through to the reset below.
    if (FindStepKeyIndexAtTime(local, Keys, LastIndex, LastIndex) != SKS_BEFORE_FIRST) {
      system->IsEmitting = Keys[LastIndex].Emit;
      return QV_OK;
    }
  }
  // Reached with no keys or before the first one: emission stops and the runtime data is reset, so
  // nothing carries over to the first key.
  system->ResetRuntimeData();
  system->IsEmitting = false;
  return QV_NOTHING;
}

bool CParticleEmitControl::IsDefinedAt(QVTime time) const {
  // The empty test must come first because front() needs a key. With Frequency 2 and a first key
  // at 4800, the control is defined from time 2400.
  return !Keys.empty() && RoundTicks(static_cast<float>(time) * Frequency) >= Keys.front().Time;
}

int CParticleEmitControl::QueryPriority(QVTime time, QVTime& bestStart, QVTime& end, float& bestPriority) {
  const QVTime scaled = RoundTicks(static_cast<float>(time) * Frequency);
  const std::int32_t code = FindStepKeyIndexAtTime(scaled, Keys, LastIndex, LastIndex);
  // The caller's best start, end and priority stay unchanged whenever 0 is returned.
  if (code == SKS_NO_KEYS || code == SKS_BEFORE_FIRST) return 0;
  const QVTime c = Keys[LastIndex].Time;
  // At equal starts a strictly higher Priority is needed, so the earlier candidate keeps a tie.
  // The negated test also rejects a NaN priority.
  if (bestStart > c || (bestStart == c && !(Priority > bestPriority))) return 0;
  bestStart = end = RoundTicks(static_cast<float>(c) / Frequency);
  bestPriority = Priority;
  return 2;
}

Result CParticleEmitControl::CopyTo(CBase* target, std::vector<CPointer<CBase>>& displaced) const {
  // The base part is copied before the target's type is checked here, so a failure below can leave
  // the target partly changed.
  QV_TRY(CParticleDataControl::CopyTo(target, displaced));
  auto* t = ObjectCast<CParticleEmitControl>(target);
  if (t == nullptr) return QV_E_BAD_DATA;
  if (t == this) return QV_OK;
  try {
    t->Keys = Keys;
  } catch (const std::bad_alloc&) {
    return QV_E_OUT_OF_MEMORY;
  }
  t->LastIndex = LastIndex;
  t->LastCtrlTime = LastCtrlTime;
  return QV_OK;
}

Result CParticleEmitControl::Load(CIoStream& stream, CMemberLink& link, CProgress* progress) {
  // The qualified call bypasses virtual dispatch, so an override in a derived class is not entered
  // from here.
  if (StreamVersion(stream) <= 301) return CParticleEmitControl::LoadLegacy(stream, link, progress);
  QV_TRY(CParticleDataControl::Load(stream, link, progress));
  const std::int32_t version = StoredClassVersion(stream, Rtti());
  // Versions up to 2.02 store separate time and flag lists instead of whole keys.
  if (version <= 202) return LoadOlderKeys(stream, version);
  return ReadKeyArray(stream, Keys);
}

Result CParticleEmitControl::LoadLegacy(CIoStream& stream, CMemberLink& link, CProgress* progress) {
  // The data-control part and this class's version chunk.
  QV_TRY(CParticleDataControl::LoadLegacy(stream, link, progress));
  return LoadOlderKeys(stream, StoredClassVersion(stream, Rtti()));
}

// Times (floats before 2.01, milliseconds before 2.02) and flags as two
// lists; only the pairs that both lists hold become keys.
Result CParticleEmitControl::LoadOlderKeys(CIoStream& stream, std::int32_t version) {
  std::vector<QVTime> times;
  std::vector<bool> flags;
  QV_TRY(ReadTimesAndFlags(stream, version, 2, 1, 202, times, flags));
  // Built aside and moved in at the end, so a failed read or allocation leaves the current Keys
  // intact. Three times with two flags give two keys.
  std::vector<CEmitKey> keys;
  try {
    for (std::size_t i = 0; i < std::min(times.size(), flags.size()); ++i) keys.emplace_back(times[i], flags[i]);
  } catch (const std::bad_alloc&) {
    return QV_E_OUT_OF_MEMORY;
  }
  Keys = std::move(keys);
  return QV_OK;
}

Result CParticleEmitControl::Save(CIoStream& stream, CProgress* progress) const {
  QV_TRY(CParticleDataControl::Save(stream, progress));
  QV_TRY(WriteValue(stream, static_cast<std::uint32_t>(Keys.size())));
  // Each key writes its own version, so this is the newer form; the two-list form is read but not
  // written here.
  for (const CEmitKey& k : Keys) QV_TRY(k.Save(stream));
  return QV_OK;
}

void CParticleEmitControl::DescribeMembers(IMemberVisitor& visitor) {
  visitor.BeginGroup(u"CParticleEmitControl Member");
  visitor.EnterGroup();
  visitor.MemberUInt(u"LastIndex", &LastIndex, true);
  visitor.MemberInt(u"LastCtrlTime", &LastCtrlTime, true);
  DescribeListItems(visitor, Keys);
  visitor.LeaveGroup();
  CDataControl::DescribeMembers(visitor);
}

std::uint64_t CParticleEmitControl::GetMemorySize() const {
  return CDataControl::GetMemorySize() + sizeof(Keys) + sizeof(LastIndex) + sizeof(LastCtrlTime) +
         Keys.capacity() * sizeof(CEmitKey);
}

// ---------------------------------------------------------------- particle control

Result CParticleControl::CreateInstance(CPointer<CBase>& out) { return CreateObjectOf<CParticleControl>(out); }

// Moves the speed factor into the key times: at Frequency 2 a key at 4800 becomes 2400, and
// Frequency can then be 1 with the same timing. Frequency must not be 0, as it is the divisor.
void CParticleControl::ApplyFrequencyToKeys() {
  for (QVTime& t : KeyTimes) t = RoundTicks(static_cast<float>(t) / Frequency);
  Frequency = 1.0f;
}

Result CParticleControl::CopyTo(CBase* target, std::vector<CPointer<CBase>>& displaced) const {
  QV_TRY(CParticleDataControl::CopyTo(target, displaced));
  auto* t = ObjectCast<CParticleControl>(target);
  if (t == nullptr) return QV_E_BAD_DATA;
  if (t == this) return QV_OK;
  // Assigning the base slice copies the shared emission settings together, so a member added to
  // that struct is covered too.
  static_cast<SParticleEmission&>(*t) = *this;
  t->Size0 = Size0;
  t->Size1 = Size1;
  t->Color0 = Color0;
  t->Color1 = Color1;
  try {
    t->KeyTimes = KeyTimes;
    t->KeyEmit = KeyEmit;
  } catch (const std::bad_alloc&) {
    return QV_E_OUT_OF_MEMORY;
  }
  return QV_OK;
}

Result CParticleControl::ReadSettings(CIoStream& stream) {
  // Members are filled as they are read, so a failure leaves those before it changed.
  return ForEachStoredRun(*this, ReadRun(stream), ParticleControlRuns(*this));
}

Result CParticleControl::ReadKeys(CIoStream& stream, std::int32_t version) {
  // Times are converted with the lives below, not here.
  return ReadTimesAndFlags(stream, version, 2, 2, 0, KeyTimes, KeyEmit);
}

// Lives and key times of data older than 2.03 are in milliseconds.
void CParticleControl::ConvertOlderTimes() {
  // Must run once, after both settings and keys are read; a second run would scale the values
  // again.
  MsToFrameTicks(MaxLife);
  MsToFrameTicks(MinLife);
  for (QVTime& t : KeyTimes) ConvertLegacyTimeToTicks(t);
}

Result CParticleControl::Load(CIoStream& stream, CMemberLink& link, CProgress* progress) {
  if (StreamVersion(stream) <= 301) return CParticleControl::LoadLegacy(stream, link, progress);
  QV_TRY(CParticleDataControl::Load(stream, link, progress));
  const std::int32_t version = StoredClassVersion(stream, Rtti());
  QV_TRY(ReadSettings(stream));
  QV_TRY(ReadKeys(stream, version));
  if (version < 203) ConvertOlderTimes();
  return QV_OK;
}

Result CParticleControl::LoadLegacy(CIoStream& stream, CMemberLink& link, CProgress* progress) {
  QV_TRY(CParticleDataControl::LoadLegacy(stream, link, progress));
  const std::int32_t version = StoredClassVersion(stream, Rtti());
  // The extra word must be skipped, or the settings after it would start four bytes too early.
  if (version < 200) {
    std::uint32_t dropped = 0;
    QV_TRY(ReadU32(stream, dropped));
  }
  QV_TRY(ReadSettings(stream));
  if (version > 200) {
    QV_TRY(ReadKeys(stream, version));
  } else {
    // The oldest controls kept their on and off times in the control's
    // weight and priority.
    KeyTimes.assign(1, RoundTicks(Weight));
    KeyEmit.assign(1, true);
    // A clamped control gets an off key as well: Weight 0 and Priority 3000 give on at 0 and off
    // at 3000. Other repeat types get no off key and are switched to clamped, since the single on
    // key now describes them.
    if (Repeat == RT_CLAMP) {
      KeyTimes.push_back(RoundTicks(Priority));
      KeyEmit.push_back(false);
    } else {
      Repeat = RT_CLAMP;
    }
  }
  // Also converts the times just taken from weight and priority, as every version on that branch
  // is below 2.03.
  if (version < 203) ConvertOlderTimes();
  return QV_OK;
}

Result CParticleControl::Save(CIoStream& stream, CProgress* progress) const {
  QV_TRY(CParticleDataControl::Save(stream, progress));
  QV_TRY(ForEachStoredRun(*this, WriteRun(stream), ParticleControlRuns(*this)));
  QV_TRY(StreamWriteKeyTimes(stream, KeyTimes));
  return WriteFlagArray(stream, KeyEmit);
}

std::uint64_t CParticleControl::GetMemorySize() const {
  // The flags are counted as packed bits, rounded up to bytes: a capacity of 65 gives (65 + 7) / 8
  // = 9.
  return CDataControl::GetMemorySize() + sizeof(SParticleEmission) + 2 * sizeof(CVector3<float>) +
         2 * sizeof(CColor) + sizeof(KeyTimes) + sizeof(KeyEmit) + KeyTimes.capacity() * sizeof(QVTime) +
         (KeyEmit.capacity() + 7) / 8;
}

// ---------------------------------------------------------------- atom control

Result CParticleAtomControl::CreateInstance(CPointer<CBase>& out) { return CreateObjectOf<CParticleAtomControl>(out); }

// Callers must test for null, which means that the controlled object is no particle system.
CParticles* CParticleAtomControl::System() const { return ObjectCast<CParticles>(GetControlledObject()); }

// The key interval is searched over the keys that all three lists hold. A
// fraction in no interval (keys that do not ascend from 0 to 1, or fewer
// than two) holds the nearest end: the first key below the first rate,
// else the last key.
template <class V>
V CParticleAtomControl::KeyValue(const std::vector<V>& keys, float fraction) const {
  const std::size_t n = std::min({keys.size(), SizeKey.size(), ColorKey.size(), PosRateKey.size()});
  if (keys.empty()) return V();
  if (n == 0) return keys.front();
  if (fraction == 0.0f) return keys.front();
  // Exactly 1 takes the list's own last key, even if it lies beyond the n keys that the lists
  // share.
  if (fraction == 1.0f) return keys.back();
  for (std::size_t j = 0; j + 1 < n; ++j) {
    const float lo = PosRateKey[j], hi = PosRateKey[j + 1];
    // The half-open test means hi is above lo, so equal rates cannot cause a division by zero.
    // With rates 0, 0.5 and 1, a fraction of 0.75 falls in the second interval with weight 0.5.
    if (lo <= fraction && fraction < hi) return Lerp(keys[j], keys[j + 1], (fraction - lo) / (hi - lo));
  }
  return fraction < PosRateKey.front() ? keys.front() : keys[n - 1];
}

// The template body is in this source file, so other files can link only to the types instantiated
// here. A further type needs its own line and a Lerp overload.
template CVector3<float> CParticleAtomControl::KeyValue(const std::vector<CVector3<float>>&, float) const;
template CColor CParticleAtomControl::KeyValue(const std::vector<CColor>&, float) const;

Result CParticleAtomControl::EmitParticles(std::int32_t count, CClassicRandom& random) {
  CParticles* p = System();
  if (p == nullptr) return QV_E_BAD_DATA;
  // A count of 0 is an error here, but EvaluateData ignores the result, so a step that emits
  // nothing still succeeds.
  if (count <= 0 || p->Size.empty() || p->LeftLife.empty() || p->TotalLife.empty() || p->Angle.empty() ||
      p->WorldXYZ.IsEmpty() || p->RGBAColor.IsEmpty())
    return QV_E_INVALID_ARG;
  // A new particle takes the first size and colour keys.
  if (SizeKey.empty() || ColorKey.empty()) return QV_E_BAD_DATA;
  const CMatrix3<float>& r = p->WorldRotate;
  // The position part comes from WorldMatrix and the upper 3 x 3 from WorldRotate, so any scale in
  // the former's 3 x 3 does not spread the emitter.
  CMatrix4<float> m = p->WorldMatrix;
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) m(i, j) = r(i, j);
  // The shorter vector may be MaxSpeed: lengths 5 for MinSpeed and 2 for MaxSpeed give the range 2
  // to 5.
  const float lo = std::min(MinSpeed.Length(), MaxSpeed.Length());
  const float hi = std::max(MinSpeed.Length(), MaxSpeed.Length());
  const std::size_t slots = UsableSlots(*p);
  for (std::size_t i = 0; i < slots && count > 0; ++i) {
    // Live slots are passed over before the count drops. If free slots run out, fewer particles
    // are made and the result is still QV_OK.
    if (p->LeftLife[i] > 0.0f) continue;
    --count;
    CVector3<float> at;
    // The emitter box is centred on EmitterPos: with a size of 10, a draw of 0.75 lands 2.5 above
    // the centre. The order of draws matters, since swapping lines changes the particles that a
    // given seed produces.
    at.x = (random.NextHundredth() - 0.5f) * EmitterSize.x + EmitterPos.x;
    at.y = (random.NextHundredth() - 0.5f) * EmitterSize.y + EmitterPos.y;
    at.z = (random.NextHundredth() - 0.5f) * EmitterSize.z + EmitterPos.z;
    p->WorldXYZ[i] = m.TransformCoord(at);
    const float life = (MaxLife - MinLife) * random.NextHundredth() + MinLife;
    p->TotalLife[i] = p->LeftLife[i] = life;
    CVector3<float> d;
    d.x = (MaxSpeed.x - MinSpeed.x) * random.NextHundredth() + MinSpeed.x;
    d.y = (MaxSpeed.y - MinSpeed.y) * random.NextHundredth() + MinSpeed.y;
    d.z = (MaxSpeed.z - MinSpeed.z) * random.NextHundredth() + MinSpeed.z;
    // A zero vector has no direction to normalize; left as it is, it gives the particle no speed
    // of its own.
    if (d.Length() != 0.0f) d.Normalize();
    // The vectors' components set the direction and their lengths set the speed, from separate
    // draws.
    const float speed = (hi - lo) * random.NextHundredth() + lo;
    p->PointLinearSpeed[i] = TimesRows(d, r) * speed;
    p->Size[i] = SizeKey.front();
    p->RGBAColor[i] = ColorKey.front();
    p->PointAngleChange[i] = (MaxAngle - MinAngle) * random.NextHundredth() + MinAngle;
    p->Angle[i] = StartAngle;
    p->AccGravity[i] = Gravity;
    // Zero makes the next update draw a random deviation at once, if randomness is on.
    p->RandomnessUpdateTime[i] = 0.0f;
  }
  return QV_OK;
}

Result CParticleAtomControl::EvaluateData(QVTime time) {
  const Result base = CParticleDataControl::EvaluateData(time);
  if (Failed(base) || base == QV_NOTHING) return base;
  CParticles* p = System();
  if (p == nullptr) return QV_E_INVALID_ARG;
  // Reseeded from the time, so that the same time gives the same particles.
  const std::uint32_t multiplier = UseRandomSeed ? static_cast<std::uint32_t>(RandomSeed)
                                                 : static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(this));
  // The unsigned product wraps instead of overflowing. Without UseRandomSeed the multiplier is
  // this object's address, so controls differ from each other and results can differ between runs.
  CClassicRandom random(multiplier * static_cast<std::uint32_t>(time));
  p->EmitterWorldPos = p->WorldMatrix.GetTranslation() + EmitterPos;

  const QVTime scaled = RoundTicks(static_cast<float>(time) * Frequency);
  // Widened before the subtraction, so that two distant times cannot overflow.
  std::int64_t dt = static_cast<std::int64_t>(scaled) - LastCtrlTime;
  LastCtrlTime = scaled;
  // Time went backwards, as on a rewind: the system restarts, nothing ages in this step and the
  // carried fraction of a particle is dropped.
  if (dt < 0) {
    p->ResetRuntimeData();
    dt = 0;
    AccQuantity = 0.0f;
  }
  // 6000 ticks make one second, so a dt of 1500 is 250 ms.
  const float ms = static_cast<float>(dt) / 6000.0f * 1000.0f;
  if (p->IsEmitting && p->ParticleActive) {
    const float a = ms * EmitRate + AccQuantity;
    const float whole = std::trunc(a);
    // The fraction is carried so that slow rates still emit. With 20 ms, a rate of 0.12 and 0.3
    // carried, the sum 2.7 emits 2 and keeps 0.7. Whole particles beyond the free room are lost,
    // not carried.
    AccQuantity = a - whole;
    // Uses the live count of the previous evaluation, so this must come before the count is
    // cleared below.
    const std::int64_t room = static_cast<std::int64_t>(p->MaxQuantity) - static_cast<std::int64_t>(p->LiveQuantity);
    // A negative rate emits nothing.
    const std::int64_t n = std::clamp<std::int64_t>(std::min<std::int64_t>(static_cast<std::int64_t>(whole), room), 0,
                                                    static_cast<std::int64_t>(p->MaxQuantity));
    EmitParticles(static_cast<std::int32_t>(n), random);
  }
  // Speeds, wind and angle changes are amounts per 7 ms: 35 ms gives a step of 5.
  const float step = ms / 7.0f;
  const CVector3<float> wind = WindDir * (step * Wind);
  // A magnitude of 0 where the integer part of the randomness is 0.
  const std::int32_t spread = static_cast<std::int32_t>(DirRandomness);
  p->LiveQuantity = 0;
  const CVector3<float> zero(0.0f, 0.0f, 0.0f);
  const std::size_t slots = UsableSlots(*p);
  for (std::size_t i = 0; i < slots; ++i) {
    // Particles emitted just above age in this same pass, so one with a life no longer than the
    // step is cleared at once.
    p->LeftLife[i] -= ms;
    if (p->LeftLife[i] <= 0.0f) {
      p->Size[i] = p->WorldXYZ[i] = p->PointLinearSpeed[i] = p->UpdatePointLinearSpeed[i] = zero;
      p->RGBAColor[i] = CColor(0.0f, 0.0f, 0.0f, 0.0f);
      // Setting LeftLife to exactly 0 marks the slot as free for EmitParticles.
      p->Angle[i] = p->LeftLife[i] = p->PointAngleChange[i] = p->AccGravity[i] = p->RandomnessUpdateTime[i] = 0.0f;
      continue;
    }
    // LeftLife is above 0 here, so an emitted particle has a TotalLife above 0 to divide by. With
    // 2000 in total and 500 left, the fraction is 0.75.
    const float f = (p->TotalLife[i] - p->LeftLife[i]) / p->TotalLife[i];
    p->Size[i] = KeyValue(SizeKey, f) * SizeMultiplier;
    p->Angle[i] += step * p->PointAngleChange[i];
    // Taken before AccGravity grows, so this step uses the old value. With Gravity 4 and a step of
    // 2, the first g is 8 and AccGravity then becomes 6.
    const float g = step * p->AccGravity[i];
    p->AccGravity[i] += (Gravity / 4.0f) * step;
    if (DirRandomness > 0.0f) {
      if (p->RandomnessUpdateTime[i] == 0.0f) {
        const float sz = random.Next() % 2 == 0 ? 1.0f : -1.0f;
        const float sy = random.Next() % 2 == 0 ? 1.0f : -1.0f;
        const float sx = random.Next() % 2 == 0 ? 1.0f : -1.0f;
        const std::int32_t draw = random.Next();
        // A randomness of 0.5 passes the test above but has a spread of 0, and a remainder by 0 is
        // undefined. With a spread of 512, a draw of 700 leaves 188, about 0.18 after the
        // division.
        const float r = spread > 0 ? static_cast<float>(draw % spread) : 0.0f;
        // The deviation is added to the original speed, not to the last deviated one, so
        // deviations do not build up.
        p->UpdatePointLinearSpeed[i] =
            p->PointLinearSpeed[i] + CVector3<float>(r * sx / 1024.0f, r * sy / 1024.0f, r * sz / 1024.0f);
      }
      p->RandomnessUpdateTime[i] += static_cast<float>(dt);
      // Counted in ticks, so a deviation holds for at least 6144 of them. At 1500 per step the
      // fifth step reaches 7500 and resets, and the sixth draws again.
      if (p->RandomnessUpdateTime[i] >= 6144.0f) p->RandomnessUpdateTime[i] = 0.0f;
    } else {
      p->UpdatePointLinearSpeed[i] = p->PointLinearSpeed[i];
    }
    p->WorldXYZ[i] = p->WorldXYZ[i] + p->UpdatePointLinearSpeed[i] * step;
    // Wind is already scaled by the step, so it must not be multiplied by it again.
    p->WorldXYZ[i] = p->WorldXYZ[i] + wind;
    p->WorldXYZ[i] = p->WorldXYZ[i] + GravityDir * g;
    p->RGBAColor[i] = KeyValue(ColorKey, f);
    ++p->LiveQuantity;
  }
  return QV_OK;
}

Result CParticleAtomControl::CopyTo(CBase* target, std::vector<CPointer<CBase>>& displaced) const {
  QV_TRY(CParticleDataControl::CopyTo(target, displaced));
  auto* t = ObjectCast<CParticleAtomControl>(target);
  if (t == nullptr) return QV_E_BAD_DATA;
  if (t == this) return QV_OK;
  static_cast<SParticleEmission&>(*t) = *this;
  try {
    t->SizeKey = SizeKey;
    t->ColorKey = ColorKey;
    t->PosRateKey = PosRateKey;
  } catch (const std::bad_alloc&) {
    return QV_E_OUT_OF_MEMORY;
  }
  // Running state is copied too, so the copy continues from the same time and carried fraction.
  t->AccQuantity = AccQuantity;
  t->LastIndex = LastIndex;
  t->LastCtrlTime = LastCtrlTime;
  t->RandomSeed = RandomSeed;
  t->UseRandomSeed = UseRandomSeed;
  t->SizeMultiplier = SizeMultiplier;
  return QV_OK;
}

Result CParticleAtomControl::Load(CIoStream& stream, CMemberLink& link, CProgress* progress) {
  if (StreamVersion(stream) <= 301) return CParticleAtomControl::LoadLegacy(stream, link, progress);
  QV_TRY(CParticleDataControl::Load(stream, link, progress));
  const std::int32_t version = StoredClassVersion(stream, Rtti());
  QV_TRY(ForEachStoredRun(*this, ReadRun(stream), kNothingBetween));
  QV_TRY(ReadCountedArray(stream, SizeKey));
  QV_TRY(ReadCountedArray(stream, ColorKey));
  QV_TRY(ReadCountedArray(stream, PosRateKey));
  // Later versions append fields, and a missing one keeps the member's current value: version 2.03
  // sets the seed and the multiplier but not UseRandomSeed.
  if (version >= 202) QV_TRY(ReadI32(stream, RandomSeed));
  if (version >= 203) QV_TRY(ReadValue(stream, SizeMultiplier));
  if (version >= 204) QV_TRY(ReadBool8(stream, UseRandomSeed));
  return QV_OK;
}

Result CParticleAtomControl::LoadLegacy(CIoStream& stream, CMemberLink& link, CProgress* progress) {
  QV_TRY(CParticleDataControl::LoadLegacy(stream, link, progress));
  if (StoredClassVersion(stream, Rtti()) < 200) {
    std::uint32_t dropped = 0;
    QV_TRY(ReadU32(stream, dropped));
  }
  QV_TRY(ForEachStoredRun(*this, ReadRun(stream), kNothingBetween));
  // The lists end this layout; the seed, the multiplier and UseRandomSeed keep the values they had
  // before loading.
  QV_TRY(ReadCountedArray(stream, SizeKey));
  QV_TRY(ReadCountedArray(stream, ColorKey));
  return ReadCountedArray(stream, PosRateKey);
}

Result CParticleAtomControl::Save(CIoStream& stream, CProgress* progress) const {
  QV_TRY(CParticleDataControl::Save(stream, progress));
  QV_TRY(ForEachStoredRun(*this, WriteRun(stream), kNothingBetween));
  QV_TRY(WriteCountedArray(stream, SizeKey));
  QV_TRY(WriteCountedArray(stream, ColorKey));
  QV_TRY(WriteCountedArray(stream, PosRateKey));
  // These last fields are written unconditionally, in the order in which Load expects them from
  // version 2.04 on.
  QV_TRY(WriteValue(stream, RandomSeed));
  QV_TRY(WriteValue(stream, SizeMultiplier));
  return WriteBool8(stream, UseRandomSeed);
}

void CParticleAtomControl::DescribeMembers(IMemberVisitor& visitor) {
  visitor.BeginGroup(u"CParticleAtomControl Member");
  visitor.EnterGroup();
  visitor.MemberFloat(u"Gravity", &Gravity, false);
  visitor.MemberVector3(u"GravityDir", &GravityDir.x, false);
  visitor.MemberFloat(u"Wind", &Wind, false);
  visitor.MemberVector3(u"WindDir", &WindDir.x, false);
  visitor.MemberFloat(u"EmitRate", &EmitRate, false);
  visitor.MemberVector3(u"EmitterPos", &EmitterPos.x, false);
  visitor.MemberVector3(u"EmitterSize", &EmitterSize.x, false);
  visitor.MemberVector3(u"MaxSpeed", &MaxSpeed.x, false);
  visitor.MemberVector3(u"MinSpeed", &MinSpeed.x, false);
  visitor.MemberFloat(u"DirRandomness", &DirRandomness, false);
  visitor.MemberFloat(u"MaxLife", &MaxLife, false);
  visitor.MemberFloat(u"MinLife", &MinLife, false);
  visitor.MemberFloat(u"MaxAngle", &MaxAngle, false);
  visitor.MemberFloat(u"MinAngle", &MinAngle, false);
  visitor.MemberFloat(u"StartAngle", &StartAngle, false);
  visitor.MemberFloat(u"AccQuantity", &AccQuantity, true);
  visitor.MemberInt(u"LastCtrlTime", &LastCtrlTime, true);
  visitor.MemberInt(u"LastIndex", &LastIndex, true);
  visitor.MemberInt(u"RandomSeed", &RandomSeed, false);
  visitor.MemberFloat(u"SizeMultiplier", &SizeMultiplier, false);
  visitor.MemberBool(u"UseRandomSeed", &UseRandomSeed, false);
  visitor.BeginGroup(u"Keys");
  visitor.EnterGroup();
  // SizeKey sets the number of rows. A shorter colour or rate list leaves its entry out, and
  // entries beyond the last size key are not shown.
  for (std::size_t i = 0; i < SizeKey.size(); ++i) {
    visitor.BeginListItem(static_cast<std::int32_t>(i));
    visitor.EnterGroup();
    visitor.MemberVector3(u"SizeKey", &SizeKey[i].x, false);
    // The four-float visitor call serves for the colour, which needs r, g, b and a to be adjacent.
    if (i < ColorKey.size()) visitor.MemberQuaternion(u"ColorKey", &ColorKey[i].r, false);
    if (i < PosRateKey.size()) visitor.MemberFloat(u"PosRateKey", &PosRateKey[i], false);
    visitor.LeaveGroup();
  }
  visitor.LeaveGroup();
  visitor.LeaveGroup();
  CDataControl::DescribeMembers(visitor);
}

std::uint64_t CParticleAtomControl::GetMemorySize() const {
  return CDataControl::GetMemorySize() + sizeof(SParticleEmission) + sizeof(SizeKey) + sizeof(ColorKey) +
         sizeof(PosRateKey) + sizeof(AccQuantity) + sizeof(LastIndex) + sizeof(LastCtrlTime) + sizeof(RandomSeed) +
         sizeof(UseRandomSeed) + sizeof(SizeMultiplier);
}

}  // namespace QV
