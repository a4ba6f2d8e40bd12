/*
 * Animates a transform from a list of keys and switches a sticky state on and off from a second
 * list. EvaluateRts maps the global time to a local one, blends the two surrounding keys into
 * Local, updates the world transform and then reads the sticky keys at the same local time. The
 * searches rely on ascending, unique key times, so edits insert through a sorted setter and loaded
 * lists are sorted before they are stored. LastIndex and LastStickyIndex carry the search position
 * from one evaluation to the next. Loading takes either the two key lists or an older layout of
 * separate channels, which is turned into the same keys.
 */
#include "qv/control/KeyframeControl.h"
#include "qv/object/Protocol.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <new>
#include <set>

#include "qv/object/ClassCreator.h"
#include "qv/object/CustomData.h"
#include "qv/persistence/StreamIo.h"

namespace QV {

namespace {

QVTime AddTicks(QVTime a, std::int64_t b) {
  // The sum is formed in 64 bits and then limited to the QVTime range, so a large shift stops at
  // the limit instead of wrapping to the other sign.
  const std::int64_t s = std::int64_t(a) + b;
  return static_cast<QVTime>(std::clamp<std::int64_t>(s, std::numeric_limits<QVTime>::min(),
                                                      std::numeric_limits<QVTime>::max()));
}

// Sorts keys by time (stable) and keeps the last of each run of equal
// times, so that the searches can rely on ascending unique times.
template <class Key>
void SortUniqueByTime(std::vector<Key>& keys) {
  // Stability decides which duplicate wins. Keys A at 10, B at 5 and C at 10 sort to B, A, C; the
  // loop then writes C over A and leaves B at 5 and C at 10.
  std::stable_sort(keys.begin(), keys.end(), [](const Key& a, const Key& b) { return a.Time < b.Time; });
  std::size_t out = 0;
  // Compacts in place: out never runs ahead of i, so no key is overwritten before it has been
  // read.
  for (std::size_t i = 0; i < keys.size(); ++i) {
    if (out > 0 && keys[out - 1].Time == keys[i].Time)
      keys[out - 1] = keys[i];
    else
      keys[out++] = keys[i];
  }
  keys.resize(out);
}

// Composes a transform and decomposes it again; a matrix that does not
// decompose leaves the transform as it was.
void NormaliseTransform(CTransform<float>& t) {
  CTransform<float> out;
  if (CTransform<float>::FromMatrix(out, t.GetMatrix()) == QV_OK) t = out;
}

// A key list of the file; an empty one leaves the keys as they were.
template <class Key>
Result ReadKeyList(CIoStream& stream, std::vector<Key>& keys) {
  // Reading into a local list means that a failed read leaves the present keys as they were.
  std::vector<Key> loaded;
  QV_TRY(ReadKeyArray(stream, loaded));
  if (loaded.empty()) return QV_OK;
  SortUniqueByTime(loaded);
  keys = std::move(loaded);
  return QV_OK;
}

Result SkipBytes(CIoStream& stream, std::uint32_t count) {
  // Moves the stream forward by reading into a buffer that is thrown away, so a read error is
  // reported like that of real data.
  std::vector<std::uint8_t> skipped;
  return ReadArray(stream, skipped, count);
}

}  // namespace

// ---------------------------------------------------------------- sticky key

const TFieldTable<CKeyframeControl::CStickyKey>& CKeyframeControl::CStickyKey::Fields() {
  static const TFieldTable<CStickyKey> table(nullptr, {
      Field<&CStickyKey::Enable>(u"Enable"),
  });
  return table;
}

// ---------------------------------------------------------------- construction

CKeyframeControl::CKeyframeControl(const CKeyframeControl& other)
    : CKeyframeInterface(other),
      LastIndex(other.LastIndex),
      LastStickyIndex(other.LastStickyIndex),
      RtsKeys(other.RtsKeys),
      StickyKeys(other.StickyKeys) {}

Result CKeyframeControl::CreateInstance(CPointer<CBase>& out) { return CreateObjectOf<CKeyframeControl>(out); }

Result CKeyframeControl::Clone(CPointer<CBase>& out) const {
  return CloneByCopy(*this, out);
}

Result CKeyframeControl::CopyTo(CBase* target, std::vector<CPointer<CBase>>& displaced) const {
  // The base part goes first and may hand objects to displaced; the key lists follow once the
  // target is known to be a CKeyframeControl.
  QV_TRY(CRTSControl::CopyTo(target, displaced));
  auto* t = ObjectCast<CKeyframeControl>(target);
  if (t == nullptr) return QV_E_BAD_DATA;
  t->LastIndex = LastIndex;
  t->LastStickyIndex = LastStickyIndex;
  // Copying onto itself needs no list assignment.
  if (t != this) {
    t->RtsKeys = RtsKeys;
    t->StickyKeys = StickyKeys;
  }
  return QV_OK;
}

// ---------------------------------------------------------------- key interface

std::uint64_t CKeyframeControl::GetKeyCount() const { return RtsKeys.size(); }

Result CKeyframeControl::GetKeyTime(std::uint64_t index, QVTime& time) const {
  if (index >= RtsKeys.size()) return QV_E_INVALID_ARG;
  time = RtsKeys[index].Time;
  return QV_OK;
}

Result CKeyframeControl::MoveKey(QVTime time, QVTime delta) {
  std::size_t index = 0;
  // Finds a key by its exact time. When no key sits there, the result is QV_NOTHING and the
  // modified flag is not touched.
  if (!BinarySearchKeyTime(RtsKeys, time, index)) return QV_NOTHING;
  QV_TRY(MoveKeyAt(index, delta));
  SetModified(true);
  return QV_OK;
}

Result CKeyframeControl::MoveKeyAt(std::uint64_t index, QVTime delta) {
  if (index >= RtsKeys.size()) return QV_E_RANGE;
  // The key is taken out and inserted again rather than changed in place, since its new time may
  // belong elsewhere in the order. The copy is needed because erase destroys the stored element.
  // SetKeyAt leads to SetKey, so the rules for time and rotation there apply to a moved key as
  // well.
  const CRtsKey copy = RtsKeys[index];
  RtsKeys.erase(RtsKeys.begin() + static_cast<std::ptrdiff_t>(index));
  return SetKeyAt(AddTicks(copy.Time, delta), copy.Value, copy.TransitionType, copy.TransitionStrength);
}

Result CKeyframeControl::ShiftKeys(QVTime delta) {
  // Every key moves by the same amount, so the order holds without another sort. Sticky keys keep
  // their times.
  for (CRtsKey& k : RtsKeys) k.Time = AddTicks(k.Time, delta);
  SetModified(true);
  return QV_OK;
}

Result CKeyframeControl::RemoveKeysInRange(QVTime start, QVTime end, bool exclusive) {
  const std::size_t before = RtsKeys.size();
  // With keys at 10, 20 and 30 and a range from 10 to 30, the inclusive form removes all three and
  // the exclusive form just the one at 20. A start greater than end matches nothing.
  std::erase_if(RtsKeys, [&](const CRtsKey& k) {
    return exclusive ? (k.Time > start && k.Time < end) : (k.Time >= start && k.Time <= end);
  });
  if (RtsKeys.size() == before) return QV_NOTHING;
  SetModified(true);
  return QV_OK;
}

Result CKeyframeControl::RemoveKey(QVTime time) {
  std::size_t index = 0;
  if (!BinarySearchKeyTime(RtsKeys, time, index)) return QV_NOTHING;
  RtsKeys.erase(RtsKeys.begin() + static_cast<std::ptrdiff_t>(index));
  SetModified(true);
  return QV_OK;
}

Result CKeyframeControl::RemoveAllKeys() {
  if (RtsKeys.empty()) return QV_NOTHING;
  // Swapping with an empty vector gives the memory back, where clear would keep the capacity that
  // GetMemorySize counts.
  std::vector<CRtsKey>().swap(RtsKeys);
  SetModified(true);
  return QV_OK;
}

Result CKeyframeControl::CopyKeyToBuffer(QVTime time, const std::function<QVTime(QVTime)>& remap) {
  // An empty function would throw when called, so it is refused up front.
  if (!remap) return QV_E_INVALID_ARG;
  for (std::uint64_t i = 0; i < GetKeyCount(); ++i) {
    CRtsKey k;
    QV_TRY(GetKey(i, k));
    if (k.Time != time) continue;
    k.Time = remap(k.Time);
    try {
      // The key is appended, so repeated calls collect several keys until ClearKeyBuffer is
      // called. The remapped time goes into the buffer and the key in the track stays unchanged. A
      // time without a key adds nothing and still returns QV_OK.
      KeyBuffer.push_back(k);
    } catch (const std::bad_alloc&) {
      return QV_E_OUT_OF_MEMORY;
    }
  }
  return QV_OK;
}

Result CKeyframeControl::PasteKeyBuffer(QVTime offset) {
  // The buffer is kept, so the same keys can be pasted again at another offset. If SetKey fails,
  // the paste stops there and the keys set before it remain.
  const std::vector<CRtsKey> buffered = KeyBuffer;
  for (CRtsKey k : buffered) {
    k.Time = AddTicks(k.Time, offset);
    QV_TRY(SetKey(k));
  }
  return QV_OK;
}

Result CKeyframeControl::ClearKeyBuffer() {
  std::vector<CRtsKey>().swap(KeyBuffer);
  return QV_OK;
}

Result CKeyframeControl::SetKeyTransitionType(QVTime time, std::int32_t type) {
  std::size_t index = 0;
  if (!BinarySearchKeyTime(RtsKeys, time, index)) return QV_NOTHING;
  // The type shapes the way from the previous key to this one, because EvaluateAtLocalTime takes
  // the curve from the upper key of a pair.
  RtsKeys[index].TransitionType = type;
  SetModified(true);
  return QV_OK;
}

Result CKeyframeControl::SetKeyTransitionStrength(QVTime time, float strength) {
  std::size_t index = 0;
  if (!BinarySearchKeyTime(RtsKeys, time, index)) return QV_NOTHING;
  RtsKeys[index].TransitionStrength = strength;
  SetModified(true);
  return QV_OK;
}

Result CKeyframeControl::GetKey(std::uint64_t index, CRtsKey& key) const {
  if (index >= RtsKeys.size()) return QV_E_INVALID_ARG;
  key = RtsKeys[index];
  return QV_OK;
}

Result CKeyframeControl::FindKey(QVTime time, std::uint64_t& index) const {
  std::size_t at = 0;
  const bool hit = BinarySearchKeyTime(RtsKeys, time, at);
  // The index is written on a miss too, so the caller must check the result before treating it as
  // a hit.
  index = at;
  return hit ? QV_OK : QV_E_FAIL;
}

Result CKeyframeControl::SetKey(CRtsKey key) {
  // In this state the key is put at time 0 whatever time was asked for. The key is passed by
  // value, so the caller's own copy keeps its time.
  if (IsTargetWithoutPlayingUpdate()) key.Time = 0;
  // Slerp works on unit quaternions, so the rotation is normalised before it is stored.
  CQuaternion<float>::Normalize(key.Value.Rotate);
  QV_TRY(SetSortedTransitionKey(RtsKeys, key));
  SetModified(true);
  return QV_OK;
}

Result CKeyframeControl::SetKeyAt(QVTime time, const CTransform<float>& value, std::int32_t type, float strength) {
  CRtsKey key;
  key.Time = time;
  key.Value = value;
  key.TransitionType = type;
  key.TransitionStrength = strength;
  return SetKey(key);
}

// Takes the time from key.Time and fills key.Value with the blended transform; the transition
// fields are not touched.
Result CKeyframeControl::SampleKey(CRtsKey& key) { return Evaluate(key.Time, key.Value); }

Result CKeyframeControl::GetKeyTransform(std::uint64_t index, CTransform<float>& value) const {
  if (index >= RtsKeys.size()) return QV_E_RANGE;
  value = RtsKeys[index].Value;
  return QV_OK;
}

Result CKeyframeControl::Evaluate(QVTime time, CTransform<float>& out) {
  std::int32_t loops = 0;
  // The last key time serves as the length of the track when the time is mapped. The loop count is
  // not needed here and is dropped.
  return EvaluateAtLocalTime(ToLocalTime(time, GetLastKeyTime(), loops), out);
}

Result CKeyframeControl::SetKeyTransform(std::uint64_t index, const CTransform<float>& value) {
  if (index >= RtsKeys.size()) return QV_E_RANGE;
  // Only the value changes, so the key keeps its place in the order.
  RtsKeys[index].Value = value;
  SetModified(true);
  return QV_OK;
}

Result CKeyframeControl::ReserveKeys(std::uint64_t count) {
  try {
    // A count past the vector's maximum throws length_error and a failed allocation throws
    // bad_alloc; the handler turns both into one result.
    RtsKeys.reserve(static_cast<std::size_t>(count));
  } catch (const std::exception&) {
    return QV_E_OUT_OF_MEMORY;
  }
  return QV_OK;
}

// ---------------------------------------------------------------- own operations

Result CKeyframeControl::BakeFrequency() {
  // A frequency of 0 (or not finite) has no division result: the times stay.
  if (Frequency == 0.0f || !std::isfinite(Frequency)) return QV_NOTHING;
  // A Frequency of 2 moves a key from 4800 to 2400.
  for (CRtsKey& k : RtsKeys) k.Time = RoundTicks(static_cast<float>(k.Time) / Frequency);
  // Rounding can bring neighbours together: with a Frequency of 4, times 8 and 9 both become 2,
  // and the later key is kept. A negative Frequency reverses the order, which the sort puts right.
  SortUniqueByTime(RtsKeys);
  // Back at 1, the factor that now sits in the key times is not applied a second time.
  Frequency = 1.0f;
  return QV_OK;
}

Result CKeyframeControl::TranslateKeys(const CVector3<float>& offset) {
  if (RtsKeys.empty()) return QV_OK;
  for (CRtsKey& k : RtsKeys) {
    k.Value.Translate.x += offset.x;
    k.Value.Translate.y += offset.y;
    k.Value.Translate.z += offset.z;
  }
  SetModified(true);
  return QV_OK;
}

Result CKeyframeControl::TransformKeys(const CTransform<float>& t) {
  if (RtsKeys.empty()) return QV_OK;
  // The matrix is built once and multiplied onto each key from the right. A product that cannot be
  // decomposed leaves that key unchanged while the others still move.
  const CMatrix4<float> by = t.GetMatrix();
  for (CRtsKey& k : RtsKeys) {
    CTransform<float> out;
    if (CTransform<float>::FromMatrix(out, k.Value.GetMatrix() * by) == QV_OK) k.Value = out;
  }
  SetModified(true);
  return QV_OK;
}

Result CKeyframeControl::EvaluateAtLocalTime(QVTime local, CTransform<float>& out) {
  // Set first so that an empty key list yields the identity transform.
  out = CTransform<float>::Identity();
  if (RtsKeys.empty()) return QV_OK;
  float f = 0.0f;
  std::uint32_t lo = 0, hi = 0;
  FindKeyIndexAtTime(local, RtsKeys, LastIndex, f, lo, hi);
  const CRtsKey& L = RtsKeys[lo];
  const CRtsKey& U = RtsKeys[hi];
  // The upper key's transition bends the plain fraction f into c, and every part of the transform
  // is blended with this same c.
  const float c = U.EvaluateTransition(f);
  // Sign is blended as a number and then split: out.Sign takes its sign, and its size scales the
  // result. From Sign 1 to -1, c = 0.25 gives s = 0.5, so the sign is 1 and the scale is halved; c
  // = 0.75 gives s = -0.5, so the sign is -1 with the same factor. The scale thus shrinks to zero
  // at c = 0.5, where the sign flips without a jump. With equal signs the factor is 1.
  const float s = L.Value.Sign + (U.Value.Sign - L.Value.Sign) * c;
  out.Sign = s >= 0.0f ? 1.0f : -1.0f;
  auto lerp = [c](float a, float b) { return a + (b - a) * c; };
  out.Scale = CVector3<float>(out.Sign * s * lerp(L.Value.Scale.x, U.Value.Scale.x),
                              out.Sign * s * lerp(L.Value.Scale.y, U.Value.Scale.y),
                              out.Sign * s * lerp(L.Value.Scale.z, U.Value.Scale.z));
  CQuaternion<float>::Slerp(out.Stretch, c, L.Value.Stretch, U.Value.Stretch);
  CQuaternion<float>::Slerp(out.Rotate, c, L.Value.Rotate, U.Value.Rotate);
  out.Translate = CVector3<float>(lerp(L.Value.Translate.x, U.Value.Translate.x),
                                  lerp(L.Value.Translate.y, U.Value.Translate.y),
                                  lerp(L.Value.Translate.z, U.Value.Translate.z));
  return QV_OK;
}

void CKeyframeControl::EvaluateSticky(QVTime local) {
  float f = 0.0f;
  std::uint32_t lo = 0, hi = 0;
  const std::int32_t code = FindKeyIndexAtTime(local, StickyKeys, LastStickyIndex, f, lo, hi);
  // Before the first sticky key the state is off, and StickyStart and StickyEnd keep their former
  // values.
  if (code == KS_NO_KEYS || code == KS_BEFORE_FIRST) {
    StickyEnable = false;
    return;
  }
  const bool enable = StickyKeys[lo].Enable;
  StickyEnable = enable;
  // The start is the time of the key in force, even if an earlier key already had the same state.
  StickyStart = StickyKeys[lo].Time;
  StickyEnd = kUnboundedTime;
  // The end is the next key with a different state; keys that repeat the state are passed over.
  // With on at 0, on at 100 and off at 200, a local time of 50 gives the span 0 to 200 and 150
  // gives 100 to 200. If the state does not change again, the end stays kUnboundedTime.
  for (std::size_t i = lo + 1; i < StickyKeys.size(); ++i)
    if (StickyKeys[i].Enable != enable) {
      StickyEnd = StickyKeys[i].Time;
      break;
    }
}

Result CKeyframeControl::EvaluateRts(QVTime time) {
  const Result base = CControl::EvaluateRts(time);
  if (Failed(base)) return base;
  // An inactive control stops here, after the base update, and leaves Local and the sticky state
  // alone.
  if (!Active) return QV_NOTHING;
  std::int32_t loops = 0;
  const QVTime local = ToLocalTime(time, GetLastKeyTime(), loops);
  if (RtsKeys.empty()) {
    // Sampling an empty list would give the identity, so the transform is captured from the object
    // instead.
    CaptureObjectTransform();
  } else {
    // The keys are sampled at the once-mapped local time, the same time the
    // sticky keys are read at.
    QV_TRY(EvaluateAtLocalTime(local, Local));
    // World values are derived from Local, so this has to follow the sampling.
    UpdateWorldFromLocal();
  }
  // Runs with or without transform keys, so a control that has sticky keys alone still switches
  // its state.
  EvaluateSticky(local);
  return QV_OK;
}

Result CKeyframeControl::SetStickyKey(QVTime time, bool enable) {
  if (IsTargetWithoutPlayingUpdate()) time = 0;
  // When a sticky key already exists at this time, the callback replaces just its Enable value,
  // which keeps the times unique.
  QV_TRY(SetSortedKey(
      StickyKeys, CStickyKey(time, enable), [](CStickyKey& stored, const CStickyKey& k) { stored.Enable = k.Enable; },
      [](CStickyKey&) {}));
  SetModified(true);
  return QV_OK;
}

Result CKeyframeControl::RemoveStickyKeyAt(std::uint64_t index) {
  if (index >= StickyKeys.size()) return QV_E_RANGE;
  StickyKeys.erase(StickyKeys.begin() + static_cast<std::ptrdiff_t>(index));
  SetModified(true);
  return QV_OK;
}

Result CKeyframeControl::GetKeyAtTime(QVTime time, CTransform<float>& value, std::int32_t& type,
                                      float* strength) const {
  std::size_t index = 0;
  // Without a key at exactly this time the outputs are not written; nothing is interpolated here.
  if (!BinarySearchKeyTime(RtsKeys, time, index)) return QV_NOTHING;
  value = RtsKeys[index].Value;
  type = RtsKeys[index].TransitionType;
  // The strength is optional, and callers that do not need it pass null.
  if (strength) *strength = RtsKeys[index].TransitionStrength;
  return QV_OK;
}

// Builds one key for each distinct time found in the three channels and samples every channel
// there. With rotations at 0 and 100 and one translation at 50, the keys are at 0, 50 and 100: the
// rotation at 50 is halfway between its two values, and the translation is the same in all three.
// The times of each channel must be ascending for the search. Without any times it returns
// QV_NOTHING and RtsKeys stays as it is.
Result CKeyframeControl::MergeLegacyChannels(const std::vector<QVTime>& rotationTimes,
                                             const std::vector<QVTime>& translationTimes,
                                             const std::vector<QVTime>& scaleTimes,
                                             const std::vector<CQuaternion<float>>& rotations,
                                             const std::vector<CVector3<float>>& translations,
                                             const std::vector<CVector3<float>>& scales) {
  if (rotationTimes.empty() && translationTimes.empty() && scaleTimes.empty()) return QV_NOTHING;
  // Every channel needs a value for each of its times.
  if (rotations.size() < rotationTimes.size() || translations.size() < translationTimes.size() ||
      scales.size() < scaleTimes.size())
    return QV_E_BAD_DATA;
  // The set yields ascending, unique times, so the keys come out in the order the searches need
  // without another sort.
  std::set<QVTime> all(rotationTimes.begin(), rotationTimes.end());
  all.insert(translationTimes.begin(), translationTimes.end());
  all.insert(scaleTimes.begin(), scaleTimes.end());
  std::vector<CRtsKey> keys;
  try {
    keys.resize(all.size());
  } catch (const std::bad_alloc&) {
    return QV_E_OUT_OF_MEMORY;
  }
  // Each channel has its own list of times and so needs its own search position. The times rise
  // from key to key, so these positions move forward.
  std::uint32_t rc = 0, tc = 0, sc = 0;
  std::size_t j = 0;
  for (QVTime t : all) {
    CRtsKey& k = keys[j++];
    k.Time = t;
    float f = 0.0f;
    std::uint64_t lo = 0, hi = 0;
    // A channel without times leaves its part of the key at the default value. The search writes
    // no indices for an empty list, so it must not be used there.
    if (!rotationTimes.empty()) {
      f = 0.0f;
      FindTimeIndexAtTime(t, rotationTimes, rc, f, lo, hi);
      CQuaternion<float>::Slerp(k.Value.Rotate, f, rotations[lo], rotations[hi]);
    }
    if (!translationTimes.empty()) {
      f = 0.0f;
      FindTimeIndexAtTime(t, translationTimes, tc, f, lo, hi);
      const auto& a = translations[lo];
      const auto& b = translations[hi];
      k.Value.Translate = CVector3<float>(a.x + (b.x - a.x) * f, a.y + (b.y - a.y) * f, a.z + (b.z - a.z) * f);
    }
    if (!scaleTimes.empty()) {
      f = 0.0f;
      FindTimeIndexAtTime(t, scaleTimes, sc, f, lo, hi);
      const auto& a = scales[lo];
      const auto& b = scales[hi];
      k.Value.Scale = CVector3<float>(a.x + (b.x - a.x) * f, a.y + (b.y - a.y) * f, a.z + (b.z - a.z) * f);
    }
    NormaliseTransform(k.Value);
  }
  // The old keys are replaced at the very end, so the error returns above leave them in place.
  RtsKeys = std::move(keys);
  return QV_OK;
}

// ---------------------------------------------------------------- persistence

Result CKeyframeControl::LoadKeyLists(CIoStream& stream) {
  // The transform keys come before the sticky keys, in the order Save writes them.
  QV_TRY(ReadKeyList(stream, RtsKeys));
  return ReadKeyList(stream, StickyKeys);
}

QV_LOAD_PARTS(CKeyframeControl, CRTSControl)

Result CKeyframeControl::LoadOwnPart(CIoStream& stream, CMemberLink&, std::int32_t v, bool legacy) {
  // Legacy records from version 300 on already hold the two key lists; older ones hold parallel
  // arrays, one for each part of the transform.
  if (!legacy || v >= 300) return LoadKeyLists(stream);
  return LoadChannelLayout(stream, v);
}

// Reads the arrays in stream order, where the version decides which of them exist, and builds
// RtsKeys from them. Arrays that are not used must still be read, or everything after them would
// be read from the wrong position. Records with key times have one entry per key in each array;
// those without have separate times for each channel and go through MergeLegacyChannels.
Result CKeyframeControl::LoadChannelLayout(CIoStream& stream, std::int32_t v) {
  if (v <= 200) QV_TRY(SkipBytes(stream, 65));
  std::vector<CQuaternion<float>> rotations;
  std::vector<CVector3<float>> translations, scales;
  QV_TRY(ReadCountedArray(stream, rotations));
  QV_TRY(ReadCountedArray(stream, translations));
  QV_TRY(ReadCountedArray(stream, scales));
  std::vector<QVTime> times[4];  // key, rotation, translation, scale
  // The arguments 3 and 0 set the limit at version 300, and LoadOwnPart sends just older records
  // here, so the times are read as floats and rounded.
  for (auto& t : times) QV_TRY(StreamReadKeyTimes(stream, v, t, 3, 0));
  if (v <= 200) QV_TRY(SkipBytes(stream, 4));
  std::vector<std::int32_t> types;
  if (v >= 202) {
    std::vector<float> unusedFloats;
    QV_TRY(ReadCountedArray(stream, unusedFloats));
    std::vector<std::int32_t> ints;
    QV_TRY(ReadCountedArray(stream, ints));
    // At version 202 the integer list is read but dropped; from 203 on it supplies the transition
    // types.
    if (v >= 203) types = std::move(ints);
  }
  std::vector<CQuaternion<float>> stretches;
  std::vector<float> signs;
  if (v >= 206) QV_TRY(ReadCountedArray(stream, stretches));
  if (v >= 207) QV_TRY(ReadCountedArray(stream, signs));

  // At these versions the base's Weight holds a time offset in milliseconds.
  if (v <= 200 && Weight != 0.0f) {
    // Taken off before the conversion below, while both numbers are in milliseconds. The offset is
    // widened before it is negated, since the lowest 32-bit value has no positive counterpart.
    const QVTime r = RoundTicks(Weight);
    for (auto& list : times)
      for (QVTime& t : list) t = AddTicks(t, -std::int64_t(r));
  }
  for (auto& list : times)
    for (QVTime& t : list) ConvertLegacyTimeToTicks(t);
  // Components are read in storage order, so x holds the stored w. A stored 1, 0, 0, 0 becomes 0,
  // 0, 0, 1, the identity rotation.
  if (v < 206)
    for (auto& q : rotations) q = CQuaternion<float>(q.y, q.z, q.w, q.x);  // stored (w, x, y, z)
  const std::vector<QVTime>& keyTimes = times[0];
  const std::size_t n = keyTimes.size();
  // Versions without these arrays get neutral entries, one per key time, so that the size check
  // and the loop below need no special case.
  if (v < 206) stretches.assign(n, CQuaternion<float>::Identity());
  if (v < 207) signs.assign(n, 1.0f);

  if (n > 0) {
    // Parallel arrays must cover every key time.
    if (rotations.size() < n || translations.size() < n || scales.size() < n || stretches.size() < n ||
        signs.size() < n || (!types.empty() && types.size() < n))
      return QV_E_BAD_DATA;
    std::vector<CRtsKey> keys(n);
    for (std::size_t j = 0; j < n; ++j) {
      CRtsKey& k = keys[j];
      k.Time = keyTimes[j];
      k.Value.Sign = signs[j];
      k.Value.Scale = scales[j];
      k.Value.Stretch = stretches[j];
      k.Value.Rotate = rotations[j];
      k.Value.Translate = translations[j];
      NormaliseTransform(k.Value);
      // Without stored types the key keeps its default transition.
      if (!types.empty()) k.TransitionType = types[j];
    }
    // Conversion rounds to whole frames, so keys closer together than a frame can end up at the
    // same time; the later one is kept.
    SortUniqueByTime(keys);
    RtsKeys = std::move(keys);
  } else {
    // A record without any times gives QV_NOTHING here, which does not count as a failure, so
    // loading goes on.
    const Result merged = MergeLegacyChannels(times[1], times[2], times[3], rotations, translations, scales);
    if (Failed(merged)) return merged;
  }
  // Before version 204 the stored times still contain the frequency factor, so it is divided out
  // once the keys exist.
  if (v < 204) BakeFrequency();
  return QV_OK;
}

Result CKeyframeControl::Save(CIoStream& stream, CProgress* progress) const {
  QV_TRY(CRTSControl::Save(stream, progress));
  // Each list is a 32-bit count followed by its keys, and every key writes its own version data.
  QV_TRY(WriteValue(stream, static_cast<std::uint32_t>(RtsKeys.size())));
  for (const CRtsKey& k : RtsKeys) QV_TRY(k.Save(stream));
  QV_TRY(WriteValue(stream, static_cast<std::uint32_t>(StickyKeys.size())));
  for (const CStickyKey& k : StickyKeys) QV_TRY(k.Save(stream));
  return QV_OK;
}

void CKeyframeControl::DescribeMembers(IMemberVisitor& visitor) {
  // Each EnterGroup needs its LeaveGroup, or the base members described at the end would land
  // inside one of the lists.
  visitor.BeginGroup(u"CKeyframeControl Member");
  visitor.EnterGroup();
  visitor.MemberUInt(u"LastIndex", &LastIndex, true);
  visitor.BeginList(u"Rts Keys", static_cast<std::int32_t>(RtsKeys.size()));
  visitor.EnterGroup();
  DescribeListItems(visitor, RtsKeys);
  visitor.LeaveGroup();
  visitor.MemberUInt(u"LastStickyIndex", &LastStickyIndex, true);
  visitor.BeginList(u"Sticky Keys", static_cast<std::int32_t>(StickyKeys.size()));
  visitor.EnterGroup();
  DescribeListItems(visitor, StickyKeys);
  visitor.LeaveGroup();
  visitor.LeaveGroup();
  CRTSControl::DescribeMembers(visitor);
}

std::uint64_t CKeyframeControl::GetMemorySize() const {
  // Swaps the base object's size for this one's and adds the reserved space of all three lists,
  // including the copy buffer.
  return CRTSControl::GetMemorySize() + sizeof(CKeyframeControl) - sizeof(CRTSControl) +
         (RtsKeys.capacity() + KeyBuffer.capacity()) * sizeof(CRtsKey) + StickyKeys.capacity() * sizeof(CStickyKey);
}

}  // namespace QV
