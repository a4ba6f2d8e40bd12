/*
 * Drives an object's transform from a list of timed keys, each naming the channel that is active
 * from it on, and blends between the channels of neighbouring keys. EvaluateRts finds the two keys
 * around the local time, maps them to channels through ChannelOf and mixes the channels' local
 * transforms. The key search needs sorted, unique times, so both load paths pass their keys
 * through SortUnique before storing them. CachedKeyIndex carries over between evaluations and goes
 * back to 0 when Keys is replaced in an existing object.
 */
#include "qv/control/RTSSwitcherControl.h"
#include "qv/object/Protocol.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "qv/control/RTSLayerControl.h"
#include "qv/object/ClassCreator.h"
#include "qv/persistence/StreamIo.h"

namespace QV {

using CSwChannelKey = CRTSSwitcherControl::CSwChannelKey;

// ---------------------------------------------------------------- channel key

const TFieldTable<CSwChannelKey>& CSwChannelKey::Fields() {
  // The table is built on the first call and shared by all later ones.
  static const TFieldTable<CSwChannelKey> table(u"CSwChannelKey", {
      Field<&CSwChannelKey::Channel>(u"Channel"),
  });
  return table;
}

namespace {

// The searches need ascending times with one key per time; a file that
// breaks this order is put right (the later of two equal times wins).
void SortUnique(std::vector<CSwChannelKey>& keys) {
  // The sort must be stable: equal times keep their file order, which lets the later key overwrite
  // the earlier one below. Times 30, 10, 30 become 10 and the second 30.
  std::stable_sort(keys.begin(), keys.end(),
                   [](const CSwChannelKey& a, const CSwChannelKey& b) { return a.Time < b.Time; });
  std::vector<CSwChannelKey> unique;
  unique.reserve(keys.size());
  for (const CSwChannelKey& k : keys) {
    if (!unique.empty() && unique.back().Time == k.Time)
      unique.back() = k;
    else
      unique.push_back(k);
  }
  keys = std::move(unique);
}

}  // namespace

// ---------------------------------------------------------------- evaluation

Result CRTSSwitcherControl::EvaluateRts(QVTime time) {
  const Result base = CControl::EvaluateRts(time);
  if (Failed(base) || base == QV_NOTHING) return base;
  if (Layers.empty()) {
    CaptureObjectTransform();
    return QV_OK;
  }
  std::int32_t loops = 0;
  const QVTime tl = ToLocalTime(time, GetLastKeyTime(), loops);
  // Without keys both indices stay 0, so the first channel plays alone.
  std::int32_t fromIndex = 0, toIndex = 0;
  float e = 1.0f;
  if (!Keys.empty()) {
    float f = 0.0f;
    std::uint32_t lo = 0, hi = 0;
    FindKeyIndexAtTime(tl, Keys, CachedKeyIndex, f, lo, hi);
    fromIndex = Keys[lo].Channel;
    toIndex = Keys[hi].Channel;
    // The transition settings come from the key being approached, not from the one being left.
    e = Keys[hi].EvaluateTransition(f);
  }
  CRTSControl* from = ChannelOf(fromIndex);
  CRTSControl* to = ChannelOf(toIndex);
  // A key may name a channel that is not (or no longer) in the list: the
  // side it names is left out, and with neither side the object's own
  // transform is held.
  if (from == nullptr) from = to;
  // By now from is null only if both sides were missing, so one test below covers that case.
  if (to == nullptr) to = from;
  if (from == nullptr) {
    CaptureObjectTransform();
    return QV_OK;
  }
  QV_TRY(from->UpdateRts(tl));
  // Neighbouring keys may name the same channel, and a missing side was replaced above. Either way
  // one update is enough and no blend is needed.
  if (from == to) {
    Local = from->Local;
  } else {
    // Both channels are posed at the same local time, so the incoming one already moves during the
    // blend.
    QV_TRY(to->UpdateRts(tl));
    Local = InterpolateTransform(from->Local, to->Local, e);
  }
  UpdateWorldFromLocal();
  return QV_OK;
}

// ---------------------------------------------------------------- object protocol

Result CRTSSwitcherControl::CreateInstance(CPointer<CBase>& out) { return CreateObjectOf<CRTSSwitcherControl>(out); }

Result CRTSSwitcherControl::Clone(CPointer<CBase>& out) const {
  auto* c = new (std::nothrow) CRTSSwitcherControl(static_cast<const CRTSControl&>(*this));
  if (c == nullptr) return QV_E_OUT_OF_MEMORY;
  // Copying the keys can throw, and out does not hold the clone yet, so it has to be deleted here.
  try {
    c->Keys = Keys;
  } catch (const std::bad_alloc&) {
    delete c;
    return QV_E_OUT_OF_MEMORY;
  }
  out.Reset(c);
  return c->SyncFrom(this);
}

Result CRTSSwitcherControl::CloneWithMap(CPointer<CBase>& clone, CloneMap& map, void* context) const {
  return CloneWithChannels<CRTSSwitcherControl>(clone, map, context);
}

Result CRTSSwitcherControl::CopyTo(CBase* target, std::vector<CPointer<CBase>>& displaced) const {
  auto* t = ObjectCast<CRTSSwitcherControl>(target);
  if (t == nullptr) return QV_E_BAD_DATA;
  QV_TRY(CRTSControl::CopyTo(target, displaced));
  if (t == this) return QV_OK;
  MoveChannelsTo(*t, displaced);
  t->Keys = Keys;
  // The cached index referred to the target's previous keys and may lie beyond the end of the new
  // list.
  t->CachedKeyIndex = 0;
  return QV_OK;
}

Result CRTSSwitcherControl::LoadKeys(CIoStream& stream) {
  // Keys are read into a local list, so a failed read leaves the current ones in place.
  std::vector<CSwChannelKey> keys;
  QV_TRY(ReadKeyArray(stream, keys));
  SortUnique(keys);
  Keys = std::move(keys);
  CachedKeyIndex = 0;
  return QV_OK;
}

Result CRTSSwitcherControl::LoadLegacyKeyLists(CIoStream& stream) {
  std::vector<float> times, lengths;
  std::vector<std::int32_t> channels, types;
  // The four arrays are stored one after another, so the order of these reads is fixed.
  QV_TRY(ReadCountedArray(stream, times));
  QV_TRY(ReadCountedArray(stream, channels));
  QV_TRY(ReadCountedArray(stream, lengths));
  QV_TRY(ReadCountedArray(stream, types));
  // The lists run parallel to the key times.
  if (channels.size() < times.size() || lengths.size() < times.size() || types.size() < times.size())
    return QV_E_BAD_DATA;
  // The number of times sets the number of keys; surplus entries in the other lists are ignored.
  std::vector<CSwChannelKey> keys(times.size());
  for (std::size_t i = 0; i < times.size(); ++i) {
    float t = times[i];
    MsToFrameTicks(t);
    float length = lengths[i];
    // A NaN length counts as present, so such a key keeps its stored type. The test is made before
    // the conversion changes the value.
    const bool nan = std::isnan(length);
    MsToFrameTicks(length);
    CSwChannelKey& k = keys[i];
    // Only the test for zero uses the length; its value is not kept in the key.
    k.Time = RoundTicks(t);
    // A key without a transition length switches at once.
    k.TransitionType = (nan || length != 0.0f) ? types[i] : TT_STEP;
    k.TransitionStrength = 50.0f;
    k.Channel = channels[i];
  }
  SortUnique(keys);
  Keys = std::move(keys);
  CachedKeyIndex = 0;
  return QV_OK;
}

QV_LOAD_PARTS(CRTSSwitcherControl, CRTSControl)

Result CRTSSwitcherControl::LoadOwnPart(CIoStream& stream, CMemberLink& link, std::int32_t v, bool legacy) {
  // Layers come first in every version; only the key format differs, with legacy records up to
  // version 100 using the four parallel lists.
  QV_TRY(LoadLayers(stream, link));
  if (!legacy || v > 100) return LoadKeys(stream);
  return LoadLegacyKeyLists(stream);
}

Result CRTSSwitcherControl::Save(CIoStream& stream, CProgress* progress) const {
  QV_TRY(CRTSControl::Save(stream, progress));
  QV_TRY(SaveLayers(stream));
  // The count goes out as 32 bits ahead of the keys, after the layers, in the order LoadOwnPart
  // reads them.
  QV_TRY(WriteValue(stream, static_cast<std::uint32_t>(Keys.size())));
  for (const CSwChannelKey& k : Keys) QV_TRY(k.Save(stream));
  return QV_OK;
}

void CRTSSwitcherControl::DescribeMembers(IMemberVisitor& visitor) {
  visitor.BeginGroup(u"CRTSSwitcherControl Member");
  visitor.EnterGroup();
  DescribeListItems(visitor, Keys);
  visitor.LeaveGroup();
  CRTSControl::DescribeMembers(visitor);
}

std::uint64_t CRTSSwitcherControl::GetMemorySize() const {
  // Both lists are counted by capacity, so reserved but unused slots are included, while the
  // channel objects are not.
  return CRTSControl::GetMemorySize() + sizeof(CRTSSwitcherControl) - sizeof(CRTSControl) +
         Layers.capacity() * sizeof(void*) + Keys.capacity() * sizeof(CSwChannelKey);
}

}  // namespace QV
