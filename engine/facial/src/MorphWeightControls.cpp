/*
 * Holds the base of the morph weight controls, which owns the Weights buffer, stores it, and hands
 * it to the morpher it controls, along with a control that fills the buffer from keyframes. The
 * key control keeps one sorted key list per channel and, on evaluation, interpolates between the
 * two keys around the given time. Its key lists, weights and search positions are indexed by the
 * same channel number, so resizing, loading and copying bring them back to matching lengths.
 */
#include "qv/facial/MorphWeightControls.h"

#include <algorithm>
#include <new>
#include <string>

#include "qv/facial/MorpherControl.h"
#include "qv/object/ClassCreator.h"
#include "qv/object/MemberVisitor.h"
#include "qv/persistence/StreamIo.h"

namespace QV {

// ---------------------------------------------------------------- base

Result CMorphWeightBaseControl::SetChannelCount(std::uint64_t n) {
  Weights.Clear();
  if (n > 0) QV_TRY(Weights.Assign(n, nullptr));
  return QV_OK;
}

void CMorphWeightBaseControl::ZeroWeights() {
  for (float& w : Weights) w = 0.0f;
}

// Keeps the values of the channels that remain. The new buffer is completed before it is swapped
// in, so a failed allocation leaves Weights untouched.
Result CMorphWeightBaseControl::ResizeWeights(std::size_t n) {
  if (n == Weights.size()) return QV_OK;
  CBuffer<float> resized;
  if (n > 0) {
    QV_TRY(resized.Assign(n, nullptr));
    std::copy_n(Weights.GetData(), std::min(n, Weights.size()), resized.GetData());
  }
  Weights.TakeFrom(resized);
  return QV_OK;
}

// Passes the weights last evaluated on to the controlled morpher. An inactive control, or one
// whose object is not a morpher, does nothing and answers QV_NOTHING.
Result CMorphWeightBaseControl::ApplyData() {
  if (!Active) return QV_NOTHING;
  auto* morpher = ObjectCast<CMorpherControl>(GetControlledObject());
  if (morpher == nullptr) return QV_NOTHING;
  morpher->SetWeights(Weights);
  return QV_OK;
}

Result CMorphWeightBaseControl::CopyTo(CBase* target, std::vector<CPointer<CBase>>& displaced) const {
  auto* t = ObjectCast<CMorphWeightBaseControl>(target);
  // The type is checked before the base copies anything, so a target of the wrong type is left
  // unchanged.
  if (t == nullptr) return QV_E_INVALID_ARG;
  QV_TRY(CDataControl::CopyTo(target, displaced));
  if (t != this) t->Weights = Weights;
  return QV_OK;
}

// Reads the part that the load methods of the derived controls begin with. Streams up to 301 have
// a class version ahead of the weights, and leaving it unread would make it pass for the weight
// count.
Result CMorphWeightBaseControl::LoadBasePart(CIoStream& stream, CMemberLink& link, CProgress* progress) {
  QV_TRY(CDataControl::Load(stream, link, progress));
  if (StreamVersion(stream) <= 301) QV_TRY(ReadClassVersion(rtti::CMorphWeightBaseControl, stream));
  std::uint32_t n = 0;
  QV_TRY(ReadU32(stream, n));
  // A stored count of 0 does not clear weights that are already present.
  if (n == 0) return QV_OK;
  // The count comes from the stream, so it is checked at 4 bytes per weight before memory is taken
  // for it.
  QV_TRY(CheckStreamCount(stream, n, 4));
  CBuffer<float> w;
  QV_TRY(w.Assign(n, nullptr));
  // The count is widened before it is multiplied: 0x40000000 weights times 4 would wrap to 0 in 32
  // bits. Weights is replaced only once the read has succeeded.
  QV_TRY(stream.Read(w.GetData(), std::uint64_t(n) * 4, std::uint64_t(n) * 4));
  Weights.TakeFrom(w);
  return QV_OK;
}

Result CMorphWeightBaseControl::Load(CIoStream& stream, CMemberLink& link, CProgress* progress) {
  return LoadBasePart(stream, link, progress);
}

Result CMorphWeightBaseControl::LoadLegacy(CIoStream& stream, CMemberLink& link, CProgress* progress) {
  return LoadBasePart(stream, link, progress);
}

Result CMorphWeightBaseControl::Save(CIoStream& stream, CProgress* progress) const {
  QV_TRY(CDataControl::Save(stream, progress));
  QV_TRY(WriteValue(stream, static_cast<std::uint32_t>(Weights.size())));
  if (Weights.IsEmpty()) return QV_OK;
  return stream.Write(Weights.GetData(), Weights.size() * 4);
}

void CMorphWeightBaseControl::DescribeMembers(IMemberVisitor& visitor) {
  visitor.BeginGroup(u"CMorphWeightBaseControl Member");
  visitor.EnterGroup();
  visitor.BeginGroup(u"Morph Offset");
  visitor.EnterGroup();
  for (std::size_t i = 0; i < Weights.size(); ++i) {
    const std::string label = std::to_string(i);
    visitor.MemberFloat(WString(label.begin(), label.end()), &Weights[i], false);
  }
  visitor.LeaveGroup();
  visitor.LeaveGroup();
  CDataControl::DescribeMembers(visitor);
}

std::uint64_t CMorphWeightBaseControl::GetMemorySize() const {
  return CDataControl::GetMemorySize() + 16 + Weights.size() * 4;
}

// ---------------------------------------------------------------- key control

const TFieldTable<CMorphWeightKeyControl::CWeightKey>& CMorphWeightKeyControl::CWeightKey::Fields() {
  // Built on the first call and shared by later ones.
  static const TFieldTable<CWeightKey> table(nullptr, {
      Field<&CWeightKey::Weight>(u"Weight"),
  });
  return table;
}

Result CMorphWeightKeyControl::CreateInstance(CPointer<CBase>& out) {
  return CreateObjectOf<CMorphWeightKeyControl>(out);
}

Result CMorphWeightKeyControl::SetWeightKey(std::uint64_t channel, QVTime time, float weight, std::int32_t type,
                                            float strength) {
  CWeightKey key(time, weight, type, strength);
  // In this mode the requested time is ignored: keys given for times 100 and 200 both arrive at
  // time 0.
  if (IsTargetWithoutPlayingUpdate()) key.Time = 0;
  if (channel >= Keys.size()) return QV_E_INVALID_ARG;
  std::vector<CWeightKey>& keys = Keys[channel];
  QV_TRY(SetSortedKey(
      keys, key,
      [](CWeightKey& stored, const CWeightKey& k) {
        // Overwrites the value and transition of a key already stored. Its Time is not written, so
        // the list stays in order.
        stored.TransitionType = k.TransitionType;
        stored.TransitionStrength = k.TransitionStrength;
        stored.Weight = k.Weight;
      },
      [](CWeightKey&) {}));
  SetModified(true);
  return QV_OK;
}

// Changes the number of channels and keeps the keys of those that remain, unless reset is set.
// Going from 2 to 4 keeps two key lists and adds two empty ones; going back drops the last two
// with their keys. An unchanged count without reset answers QV_NOTHING.
Result CMorphWeightKeyControl::SetChannelCount(std::uint64_t n, bool reset) {
  if (n == 0) return QV_E_INVALID_ARG;
  if (n == Weights.size() && !reset) return QV_NOTHING;
  if (reset)
    for (auto& k : Keys) k.clear();
  Keys.resize(n);
  QV_TRY(CMorphWeightBaseControl::SetChannelCount(n));
  SearchCache.resize(n, 0);
  SetModified(true);
  return QV_OK;
}

Result CMorphWeightKeyControl::EvaluateData(QVTime time) {
  const Result base = CDataControl::EvaluateData(time);
  if (Failed(base) || base == QV_NOTHING) return base;
  // Stops at the shorter list, so a mismatch between keys and weights cannot lead past either.
  const std::size_t n = std::min(Keys.size(), Weights.size());
  for (std::size_t i = 0; i < n; ++i) {
    const std::vector<CWeightKey>& keys = Keys[i];
    if (keys.empty()) {
      Weights[i] = 0.0f;
      continue;
    }
    float f = 0.0f;
    std::uint32_t lo = 0, hi = 0;
    // Finds the keys on both sides of the time and the fraction f between them. SearchCache[i] is
    // this channel's own search position, so that list must be at least as long as Keys.
    FindKeyIndexAtTime(time, keys, SearchCache[i], f, lo, hi);
    // The curve belongs to the key being approached. Weights 0.2 and 0.8 with e = 0.5 give 0.5;
    // when lo and hi are the same key the difference is 0 and its weight comes out unchanged.
    const float e = keys[hi].EvaluateTransition(f);
    Weights[i] = (keys[hi].Weight - keys[lo].Weight) * e + keys[lo].Weight;
  }
  return QV_OK;
}

QVTime CMorphWeightKeyControl::GetLastKeyTime() const {
  QVTime last = 0;
  for (const auto& keys : Keys)
    if (!keys.empty()) last = std::max(last, keys.back().Time);
  return last;
}

Result CMorphWeightKeyControl::Clone(CPointer<CBase>& out) const {
  auto* c = new (std::nothrow) CMorphWeightKeyControl(*this);
  if (c == nullptr) return QV_E_OUT_OF_MEMORY;
  // out owns the copy before SyncFrom runs, so it holds the new object even if that step fails.
  out.Reset(c);
  return c->SyncFrom(this);
}

Result CMorphWeightKeyControl::CopyTo(CBase* target, std::vector<CPointer<CBase>>& displaced) const {
  auto* t = ObjectCast<CMorphWeightKeyControl>(target);
  if (t == nullptr) return QV_E_INVALID_ARG;
  QV_TRY(CMorphWeightBaseControl::CopyTo(target, displaced));
  if (t != this) t->Keys = Keys;
  // The search positions are not copied, only brought to the length of the target's new key list.
  t->SearchCache.resize(t->Keys.size(), 0);
  return QV_OK;
}

Result CMorphWeightKeyControl::ReadChannels(CIoStream& stream) {
  std::uint32_t channels = 0;
  QV_TRY(ReadU32(stream, channels));
  if (channels != 0) {
    // A channel takes at least the 4 bytes of its own key count, which gives a limit for checking
    // the number of channels before Keys grows.
    QV_TRY(CheckStreamCount(stream, channels, 4));
    Keys.resize(channels);
    for (auto& keys : Keys) {
      std::uint32_t k = 0;
      QV_TRY(ReadU32(stream, k));
      if (k == 0) continue;
      QV_TRY(CheckStreamCount(stream, k, 40));
      keys.resize(k);
      for (CWeightKey& key : keys) QV_TRY(key.Load(stream));
    }
  }
  // Stored weight and channel counts can disagree; the lists are made to
  // agree once here so that evaluation never indexes past either.
  QV_TRY(ResizeWeights(Keys.size()));
  SearchCache.assign(Keys.size(), 0);
  return QV_OK;
}

Result CMorphWeightKeyControl::Load(CIoStream& stream, CMemberLink& link, CProgress* progress) {
  QV_TRY(LoadBasePart(stream, link, progress));
  // Must follow the base part, since old streams place this class's version directly after the
  // weights.
  if (StreamVersion(stream) <= 301) QV_TRY(ReadClassVersion(rtti::CMorphWeightKeyControl, stream));
  return ReadChannels(stream);
}

Result CMorphWeightKeyControl::LoadLegacy(CIoStream& stream, CMemberLink& link, CProgress* progress) {
  QV_TRY(LoadBasePart(stream, link, progress));
  QV_TRY(ReadClassVersion(rtti::CMorphWeightKeyControl, stream));
  return ReadChannels(stream);
}

Result CMorphWeightKeyControl::Save(CIoStream& stream, CProgress* progress) const {
  QV_TRY(CMorphWeightBaseControl::Save(stream, progress));
  QV_TRY(WriteValue(stream, static_cast<std::uint32_t>(Keys.size())));
  for (const auto& keys : Keys) {
    // A channel without keys still writes its 0, so the channels after it keep their numbers on
    // loading.
    QV_TRY(WriteValue(stream, static_cast<std::uint32_t>(keys.size())));
    for (const CWeightKey& k : keys) QV_TRY(k.Save(stream));
  }
  return QV_OK;
}

void CMorphWeightKeyControl::DescribeMembers(IMemberVisitor& visitor) {
  visitor.BeginGroup(u"CMorphWeightKeyControl Member");
  visitor.EnterGroup();
  visitor.BeginGroup(u"Weight Keys");
  visitor.EnterGroup();
  for (std::size_t c = 0; c < Keys.size(); ++c) {
    const std::string label = std::to_string(c);
    visitor.BeginGroup(WString(label.begin(), label.end()));
    visitor.EnterGroup();
    for (std::size_t k = 0; k < Keys[c].size(); ++k) {
      visitor.BeginListItem(static_cast<std::int32_t>(k));
      // Each key describes itself in place, so the key lists must not change during the visit.
      Keys[c][k].DescribeMembers(visitor);
    }
    visitor.LeaveGroup();
  }
  visitor.LeaveGroup();
  visitor.LeaveGroup();
  CMorphWeightBaseControl::DescribeMembers(visitor);
}

std::uint64_t CMorphWeightKeyControl::GetMemorySize() const {
  std::uint64_t keys = 0;
  for (const auto& k : Keys) keys += k.size() * sizeof(CWeightKey);
  return CMorphWeightBaseControl::GetMemorySize() + 24 + keys + SearchCache.size() * 4;
}

}  // namespace QV
