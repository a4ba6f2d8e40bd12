/*
 * Animates the UV translation, scale and rotation of a material from ten key lists, one list per
 * texture channel. Evaluation starts from the controlled material's present values, then
 * overwrites the channels whose list has keys with a held or blended key. Lists are indexed by
 * list number but Channels by channel number, and two small lookups convert between them. Loading
 * branches on stream and class version into counted key lists or older parallel arrays, and the
 * arrays end up as keys through SetKey. Evaluation and the end-time query rely on lists being
 * sorted by time.
 */
#include "qv/materials/MaterialUvControl.h"

#include "MaterialSupport.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "qv/control/Time.h"
#include "qv/materials/MaterialControls.h"
#include "qv/object/ClassCreator.h"
#include "qv/object/CustomData.h"
#include "qv/persistence/StreamIo.h"

namespace QV {

namespace {

// The texture channel of each list.
constexpr std::array<std::int32_t, kUvKeyListCount> kListChannels = {1, 2, 6, 8, 4, 7, 5, 0, 3, 12};

// The names follow the row order of kListChannels, so both tables must change together: list 6 is
// Displacement here and channel 5 there.
const WString& ListName(std::size_t list) {
  static const WString names[kUvKeyListCount] = {u"Diffuse", u"Specular",     u"Opacity",  u"Bump",      u"Glow",
                                                 u"DiffuseBlend", u"Displacement", u"Metallic", u"Roughness",
                                                 u"AmbientOcclusion"};
  return names[list];
}

// The tolerance is absolute, so it does not grow with the values, and a NaN is not near anything,
// itself included.
bool Near(float a, float b) { return std::fabs(a - b) < 1e-5f; }

using Key = CMaterialUVControl::CMtrlUvKey;

// A u32 count and that many keys; the keys read before a failure stay.
Result ReadKeyList(CIoStream& stream, std::vector<Key>& keys) {
  std::uint32_t count = 0;
  QV_TRY(ReadU32(stream, count));
  // The count comes from the stream, so it is checked before it sizes the vector.
  QV_TRY(CheckStreamCount(stream, count, Key().GetDiskSize()));
  try {
    keys.resize(count);
  } catch (const std::bad_alloc&) {
    return QV_E_OUT_OF_MEMORY;
  }
  for (std::size_t i = 0; i < keys.size(); ++i) {
    const Result r = keys[i].Load(stream);
    if (Failed(r)) {
      // Drops the key that failed and the default ones behind it: with a count of 5 and a failure
      // at index 2, two keys remain.
      keys.resize(i);
      return r;
    }
  }
  return QV_OK;
}

// Older UV records: Translate u, Translate v, Scale u, Scale v.
struct SOlderUv {
  float T[2] = {0, 0};
  float S[2] = {1, 1};
};

Result ReadOlderRecords(CIoStream& stream, std::vector<SOlderUv>& out) {
  std::uint32_t count = 0;
  QV_TRY(ReadU32(stream, count));
  // 16 is the stored size of one record, four floats of 4 bytes.
  QV_TRY(CheckStreamCount(stream, count, 16));
  out.resize(count);
  for (SOlderUv& r : out) {
    QV_TRY(ReadValue(stream, r.T[0]));
    QV_TRY(ReadValue(stream, r.T[1]));
    QV_TRY(ReadValue(stream, r.S[0]));
    QV_TRY(ReadValue(stream, r.S[1]));
  }
  return QV_OK;
}

}  // namespace

// A channel without a list falls back to list 0, so SetKey with channel 9 stores its key under
// Diffuse.
std::size_t UvListIndexFromChannel(std::int32_t channel) {
  for (std::size_t i = 0; i < kUvKeyListCount; ++i)
    if (kListChannels[i] == channel) return i;
  return 0;
}

// An index past the last list gives 1, the channel of list 0, which mirrors the fallback of the
// reverse lookup.
std::int32_t UvChannelFromListIndex(std::size_t list) { return list < kUvKeyListCount ? kListChannels[list] : 1; }

// ---------------------------------------------------------------- key

Result Key::Load(CIoStream& stream) {
  QV_TRY(CTimeKey::Load(stream));
  QV_TRY(LoadTransitionPart(stream));
  std::int32_t version = 0;
  QV_TRY(ReadKeyVersion(stream, rtti::CMaterialUVControlCMtrlUvKey, version));
  QV_TRY(ReadValue(stream, Translate[0]));
  QV_TRY(ReadValue(stream, Translate[1]));
  QV_TRY(ReadValue(stream, Scale[0]));
  QV_TRY(ReadValue(stream, Scale[1]));
  // Rotate is stored only from key version 101 on; for older keys it keeps the value it had before
  // the load.
  if (version > 100) QV_TRY(ReadValue(stream, Rotate));
  return QV_OK;
}

Result Key::Save(CIoStream& stream) const {
  QV_TRY(CTransitionKey::Save(stream));
  QV_TRY(WriteKeyVersion(stream, rtti::CMaterialUVControlCMtrlUvKey));
  // Same order as the reads in Load. Rotate is written unconditionally, so the key version written
  // above must stay over 100 or Load would leave these four bytes for the next key.
  for (float f : {Translate[0], Translate[1], Scale[0], Scale[1], Rotate}) QV_TRY(WriteValue(stream, f));
  return QV_OK;
}

void Key::DescribeMembers(IMemberVisitor& visitor) {
  CTimeKey::DescribeMembers(visitor);
  material_support::DescribeFloatPair(visitor, u"Translate", Translate, true);
  material_support::DescribeFloatPair(visitor, u"Scale", Scale, true);
  visitor.MemberFloat(u"Rotate", &Rotate, false);
  DescribeTransition(visitor);
}

// Type, time and transition are left to the base comparison; the UV values may differ by rounding.
bool Key::SameAs(const CMtrlUvKey& o) const {
  return CTransitionKey::operator==(o) && Near(Translate[0], o.Translate[0]) && Near(Translate[1], o.Translate[1]) &&
         Near(Scale[0], o.Scale[0]) && Near(Scale[1], o.Scale[1]) && Near(Rotate, o.Rotate);
}

// ---------------------------------------------------------------- keys

Result CMaterialUVControl::CreateInstance(CPointer<CBase>& out) { return CreateObjectOf<CMaterialUVControl>(out); }

// The key is taken by value because its time may be forced to 0 here, when the target has no
// playing update. The control is marked modified only after the insert succeeded.
Result CMaterialUVControl::SetKey(std::int32_t channel, CMtrlUvKey key) {
  if (IsTargetWithoutPlayingUpdate()) key.Time = 0;
  KeyList& list = Lists[UvListIndexFromChannel(channel)];
  QV_TRY(SetSortedTransitionKey(list, key));
  SetModified(true);
  return QV_OK;
}

// Both pointers must lead to two readable floats; neither is checked for null.
Result CMaterialUVControl::SetKeyValues(std::int32_t channel, QVTime time, const float translate[2],
                                        const float scale[2], float rotate, std::int32_t transitionType,
                                        float transitionStrength) {
  CMtrlUvKey key;
  key.Time = time;
  key.Translate[0] = translate[0];
  key.Translate[1] = translate[1];
  key.Scale[0] = scale[0];
  key.Scale[1] = scale[1];
  key.Rotate = rotate;
  key.TransitionType = transitionType;
  key.TransitionStrength = transitionStrength;
  return SetKey(channel, key);
}

// Lists must agree in length and key order. LastIndex is not compared, since it is search state
// and not animation content. The const_cast only serves ObjectCast; the other object is just read.
bool CMaterialUVControl::IsSameControl(const CBase* other) const {
  const auto* o = ObjectCast<CMaterialUVControl>(const_cast<CBase*>(other));
  if (o == nullptr) return false;
  for (std::size_t l = 0; l < kUvKeyListCount; ++l) {
    if (Lists[l].size() != o->Lists[l].size()) return false;
    for (std::size_t k = 0; k < Lists[l].size(); ++k)
      if (!Lists[l][k].SameAs(o->Lists[l][k])) return false;
  }
  return true;
}

// ---------------------------------------------------------------- evaluation

QVTime CMaterialUVControl::GetLastKeyTime() const {
  // Takes the back of each non-empty list, which is its latest key only while the list is sorted.
  // Lists ending at 100 and 400 give 400; with no keys the result is 0.
  QVTime last = 0;
  for (const KeyList& list : Lists)
    if (!list.empty()) last = std::max(last, list.back().Time);
  return last;
}

Result CMaterialUVControl::EvaluateData(QVTime time) {
  const Result base = CControl::EvaluateData(time);
  if (Failed(base) || base == QV_NOTHING) return base;
  material_values::Uv::Values values{};
  if (!material_values::Uv::FromMaterial(GetControlledObject(), values)) return QV_E_INVALID_ARG;
  // Must come before the loop: channels whose list is empty keep these material values, while the
  // others are overwritten below.
  material_values::Uv::Set(*this, values);
  for (std::size_t l = 0; l < kUvKeyListCount; ++l) {
    const KeyList& list = Lists[l];
    if (list.empty()) continue;
    std::int32_t loops = 0;
    // The end time spans all lists, not just this one, so a list with an earlier last key shares
    // the same local time as the longest.
    const QVTime local = ToLocalTime(time, GetLastKeyTime(), loops);
    float f = 0.0f;
    std::uint32_t lo = 0, hi = 0;
    FindKeyIndexAtTime(local, list, LastIndex[l], f, lo, hi);
    const CMtrlUvKey& a = list[lo];
    const CMtrlUvKey& b = list[hi];
    // Channel number, not list number: list 6 writes Channels[5], and the highest index used is
    // 12.
    Channel& out = Channels[static_cast<std::size_t>(UvChannelFromListIndex(l))];
    // The earlier key decides whether to hold: its values stay until the next key is reached, and
    // f is ignored.
    if (a.TransitionType == TT_STEP) {
      out.Translate[0] = a.Translate[0];
      out.Translate[1] = a.Translate[1];
      out.Scale[0] = a.Scale[0];
      out.Scale[1] = a.Scale[1];
      out.Rotate = a.Rotate;
      continue;
    }
    // The curve comes from the later key, the one being approached. With w = 0.25, a value going
    // from 2 to 6 becomes 3.
    const float w = b.EvaluateTransition(f);
    auto lerp = [w](float x, float y) { return x + (y - x) * w; };
    out.Translate[0] = lerp(a.Translate[0], b.Translate[0]);
    out.Translate[1] = lerp(a.Translate[1], b.Translate[1]);
    out.Scale[0] = lerp(a.Scale[0], b.Scale[0]);
    out.Scale[1] = lerp(a.Scale[1], b.Scale[1]);
    out.Rotate = lerp(a.Rotate, b.Rotate);
  }
  return QV_OK;
}

// ---------------------------------------------------------------- object protocol

Result CMaterialUVControl::Clone(CPointer<CBase>& out) const { return CloneByCopy(*this, out); }

Result CMaterialUVControl::CopyTo(CBase* target, std::vector<CPointer<CBase>>& displaced) const {
  QV_TRY(CDataControl::CopyTo(target, displaced));
  auto* t = ObjectCast<CMaterialUVControl>(target);
  if (t == nullptr) return QV_E_BAD_DATA;
  t->LastIndex = LastIndex;
  // Keys are held by value, so the copy shares nothing with the source and adds nothing to
  // displaced.
  if (t != this) t->Lists = Lists;
  return QV_OK;
}

Result CMaterialUVControl::ReadLists(CIoStream& stream, std::int32_t v) {
  // Number of lists in the data by class version: ten from 209, nine at 208, seven at 206 and 207,
  // six below. Reading another number would misplace everything after it in the stream.
  const std::size_t stored = v >= 209 ? 10 : v == 208 ? 9 : v >= 206 ? 7 : 6;
  for (std::size_t l = 0; l < stored; ++l) QV_TRY(ReadKeyList(stream, Lists[l]));
  try {
    // Channels the data does not know yet follow Diffuse: at version 207 Metallic, Roughness and
    // AmbientOcclusion get copies of its keys. The index starts at 6 or more, so list 0 is never
    // inserted into itself.
    for (std::size_t l = stored; l < kUvKeyListCount; ++l)
      Lists[l].insert(Lists[l].end(), Lists[0].begin(), Lists[0].end());
  } catch (const std::bad_alloc&) {
    return QV_E_OUT_OF_MEMORY;
  }
  return QV_OK;
}

Result CMaterialUVControl::Load(CIoStream& stream, CMemberLink& link, CProgress* progress) {
  if (StreamVersion(stream) <= 301) return LoadLegacy(stream, link, progress);
  QV_TRY(CMaterialUvBaseControl::Load(stream, link, progress));
  // The current layout below 2.08 holds seven lists whatever its version.
  const std::int32_t v = StoredClassVersion(stream, Rtti());
  return ReadLists(stream, v >= 208 ? v : 207);
}

Result CMaterialUVControl::LoadLegacy(CIoStream& stream, CMemberLink& link, CProgress* progress) {
  QV_TRY(CMaterialUvBaseControl::LoadLegacy(stream, link, progress));
  QV_TRY(ReadClassVersion(Rtti(), stream));
  const std::int32_t v = StoredClassVersion(stream, Rtti());
  // From 205 on the legacy stream holds the same counted key lists as the current layout; below
  // that, times, records and types lie in separate arrays.
  return v >= 205 ? ReadLists(stream, v) : ReadArrayLayout(stream, v);
}

// Diffuse, Specular, Opacity, Bump and Glow, then (from 2.02) DiffuseBlend:
// key times in milliseconds and UV records, then (from 2.03) the keys'
// transition types. Everything is read before the first key is set.
Result CMaterialUVControl::ReadArrayLayout(CIoStream& stream, std::int32_t v) {
  constexpr std::int32_t kChannels[6] = {1, 2, 6, 8, 4, 7};
  std::vector<QVTime> times[6];
  std::vector<SOlderUv> records[6];
  std::vector<std::int32_t> types[6];
  for (int c = 0; c < 5; ++c) {
    QV_TRY(StreamReadKeyTimes(stream, v, times[c], 2, 4));
    QV_TRY(ReadOlderRecords(stream, records[c]));
  }
  // Data below 2.01 carries two more arrays here. They have no use but must be read to reach what
  // follows.
  if (v < 201) {
    std::vector<float> droppedFloats;
    std::vector<SOlderUv> dropped;
    QV_TRY(ReadCountedArray(stream, droppedFloats));
    QV_TRY(ReadOlderRecords(stream, dropped));
  }
  const int channels = v >= 202 ? 6 : 5;
  if (v >= 202) {
    QV_TRY(StreamReadKeyTimes(stream, v, times[5], 2, 4));
    QV_TRY(ReadOlderRecords(stream, records[5]));
  }
  if (v >= 203)
    for (int c = 0; c < 6; ++c) QV_TRY(ReadCountedArray(stream, types[c]));
  // Converts the translation of data below 2.01 to the present form by scaling and negating it:
  // scale 2 and translate 0.25 give -0.5. The sixth channel is empty at these versions, so five
  // are enough.
  if (v < 201)
    for (int c = 0; c < 5; ++c)
      for (SOlderUv& r : records[c]) {
        r.T[0] = -(r.S[0] * r.T[0]);
        r.T[1] = -(r.S[1] * r.T[1]);
      }
  for (int c = 0; c < channels; ++c) {
    // A time without its record (or type) makes no key.
    const std::size_t n = std::min(times[c].size(), records[c].size());
    for (std::size_t i = 0; i < n; ++i) {
      if (v >= 203 && i >= types[c].size()) break;
      CMtrlUvKey key;
      key.Time = times[c][i];
      // Stored times are in milliseconds, and the conversion has to happen before SetKey sorts the
      // key in by time.
      ConvertLegacyTimeToTicks(key.Time);
      key.Translate[0] = records[c][i].T[0];
      key.Translate[1] = records[c][i].T[1];
      key.Scale[0] = records[c][i].S[0];
      key.Scale[1] = records[c][i].S[1];
      // Data without transition types gets step keys, which hold their values instead of blending.
      key.TransitionType = v >= 203 ? types[c][i] : TT_STEP;
      key.TransitionStrength = 50.0f;
      QV_TRY(SetKey(kChannels[c], key));
    }
  }
  return QV_OK;
}

Result CMaterialUVControl::Save(CIoStream& stream, CProgress* progress) const {
  QV_TRY(CDataControl::Save(stream, progress));
  // Writes all ten lists, empty ones as a zero count. ReadLists expects ten only from class
  // version 209 on, so a change in the number of lists needs a new version and a new case there.
  for (const KeyList& list : Lists) {
    QV_TRY(WriteValue(stream, static_cast<std::uint32_t>(list.size())));
    for (const CMtrlUvKey& k : list) QV_TRY(k.Save(stream));
  }
  return QV_OK;
}

void CMaterialUVControl::DescribeMembers(IMemberVisitor& visitor) {
  visitor.BeginGroup(u"CMaterialUVControl Member");
  visitor.EnterGroup();
  for (std::size_t l = 0; l < kUvKeyListCount; ++l) {
    visitor.BeginGroup(ListName(l));
    visitor.EnterGroup();
    visitor.MemberUInt(u"LastIndex", &LastIndex[l], true);
    // The visitor receives pointers into the key vectors, which become invalid once a list grows
    // or is reassigned.
    for (std::size_t k = 0; k < Lists[l].size(); ++k) {
      visitor.BeginListItem(static_cast<std::int32_t>(k));
      Lists[l][k].DescribeMembers(visitor);
    }
    visitor.LeaveGroup();
  }
  visitor.LeaveGroup();
  CMaterialUvBaseControl::DescribeMembers(visitor);
}

std::uint64_t CMaterialUVControl::GetMemorySize() const {
  std::uint64_t size = CMaterialUvBaseControl::GetMemorySize() + sizeof(Lists) + sizeof(LastIndex);
  // Counts the keys in use, not the spare capacity of the vectors.
  for (const KeyList& list : Lists) size += list.size() * sizeof(CMtrlUvKey);
  return size;
}

}  // namespace QV
