/*
 * Drives the selected child, the opacity and the layer of a selection node from keys over time.
 * Selection and layer use step keys and write to the node while they evaluate; opacity is
 * interpolated, kept in the control and written only by ApplyData. The clip variants let the
 * shared clip code play a source first and then correct the node for the clip's start or for a
 * gap. The key searches share a hint in LastIndex, which speeds up the next call and is reset when
 * keys are loaded. Streams of older versions are converted to the present key form on loading.
 */
#include "qv/datacontrols/NodeSelControls.h"

#include <algorithm>
#include <new>

#include "qv/control/StepKeys.h"
#include "qv/object/ClassCreator.h"
#include "qv/object/CustomData.h"
#include "qv/object/MemberVisitor.h"
#include "qv/persistence/StreamIo.h"

namespace QV {

Result ReadLegacyKeyTimes(CIoStream& stream, std::vector<QVTime>& out) {
  std::vector<float> times;
  QV_TRY(ReadCountedArray(stream, times));
  out.clear();
  out.reserve(times.size());
  for (float t : times) {
    // Only times from zero up are converted from milliseconds; a negative time keeps its value and
    // is merely rounded.
    if (t >= 0.0f) MsToFrameTicks(t);
    out.push_back(RoundTicks(t));
  }
  return QV_OK;
}

int ClaimPriority(QVTime keyTime, float priority, QVTime& bestStart, QVTime& end, float& bestPriority) {
  // The later start wins, and priority matters only on a tie. Against a best start of 100 with
  // priority 1, a key at 120 wins even with priority 0, while a key at 100 needs more than 1. An
  // equal priority leaves the earlier claimant in place.
  if (bestStart > keyTime || (bestStart == keyTime && !(priority > bestPriority))) return 0;
  // Start and end are both set to the key time, and 2 tells the caller that the best values were
  // replaced.
  bestStart = end = keyTime;
  bestPriority = priority;
  return 2;
}

namespace {

// The key in force at t from the hint (written back); false before the
// first key or without keys. Before the first key the hint goes to 0.
template <class Key>
bool StepKeyInForce(QVTime t, const std::vector<Key>& keys, std::uint32_t& hint) {
  // Capping the hint keeps it from pointing past the list when the keys have become fewer since
  // the last call.
  hint = std::min<std::uint32_t>(hint, static_cast<std::uint32_t>(keys.size()));
  const std::int32_t code = FindStepKeyIndexAtTime(t, keys, hint, hint);
  if (code == SKS_BEFORE_FIRST) hint = 0;
  return code != SKS_NO_KEYS && code != SKS_BEFORE_FIRST;
}

// Members of a step-keyed node control: its group with the search hint
// and the keys.
template <class Key>
void DescribeStepKeys(IMemberVisitor& visitor, const char16_t* title, const char16_t* hintName, std::uint32_t& hint,
                      std::vector<Key>& keys) {
  visitor.BeginGroup(title);
  visitor.EnterGroup();
  visitor.MemberUInt(hintName, &hint, true);
  DescribeListItems(visitor, keys);
  visitor.LeaveGroup();
}

}  // namespace

// ---------------------------------------------------------------- selection

using CSelKey = CNodeSelControl::CSelKey;

const TFieldTable<CSelKey>& CSelKey::Fields() {
  static const TFieldTable<CSelKey> table(nullptr, {Field<&CSelKey::Sel>(u"Sel")});
  return table;
}

Result CNodeSelControl::CreateInstance(CPointer<CBase>& out) { return CreateObjectOf<CNodeSelControl>(out); }

Result CNodeSelControl::EvaluateData(QVTime time) {
  const Result base = CControl::EvaluateData(time);
  if (Failed(base) || base == QV_NOTHING) return base;
  CSelNode* node = ControlledSelNode(*this);
  LastIndex = std::min<std::uint32_t>(LastIndex, static_cast<std::uint32_t>(Keys.size()));
  const std::int32_t code = FindStepKeyIndexAtTime(time, Keys, LastIndex, LastIndex);
  if (code == SKS_NO_KEYS) {
    if (node != nullptr) {
      // Without keys only the bits this control owns through Mask are cleared. With Mask 15 a node
      // number of 18 becomes 16, so the bits set by other controls survive.
      node->SelNodeNo = static_cast<std::int32_t>(static_cast<std::uint32_t>(node->SelNodeNo) & ~Mask);
      node->SelTime = 0;
    }
    return QV_NOTHING;
  }
  // Before the first key the first key is in force.
  if (code == SKS_BEFORE_FIRST) LastIndex = 0;
  // The search has already run at this point, so the hint is up to date even when there is no node
  // to write to.
  if (node == nullptr) return QV_OK;
  const std::int32_t sel = Keys[LastIndex].Sel;
  // The selection began where the run of keys with this id began; a run
  // that reaches the first key began at time zero.
  std::uint32_t r = LastIndex;
  while (r > 0 && Keys[r - 1].Sel == sel) --r;
  // Keys at 0, 100, 200 and 300 with the ids 1, 2, 2, 3 give a SelTime of 100 at time 250: the
  // walk goes back from index 2 to 1, past the repeated key that did not change the selection.
  node->SelTime = r > 0 ? Keys[r].Time : 0;
  // Bits are merged only if both numbers are non-negative. With Mask 15, an id of 5 and a node
  // number of 35 give 5 + 32 = 37; the two halves share no bit, so adding them cannot carry. If
  // either one is negative, the id replaces the whole number.
  if (sel >= 0 && node->SelNodeNo >= 0) {
    const std::uint32_t merged =
        (static_cast<std::uint32_t>(sel) & Mask) + (static_cast<std::uint32_t>(node->SelNodeNo) & ~Mask);
    node->SelNodeNo = static_cast<std::int32_t>(merged);
  } else {
    node->SelNodeNo = sel;
  }
  return QV_OK;
}

int CNodeSelControl::QueryPriority(QVTime time, QVTime& bestStart, QVTime& end, float& bestPriority) {
  // This differs from the evaluation before the first key: there the first key is already shown,
  // but no priority is claimed for it.
  if (!StepKeyInForce(time, Keys, LastIndex)) return 0;
  return ClaimPriority(Keys[LastIndex].Time, Priority, bestStart, end, bestPriority);
}

Result CNodeSelControl::CopyTo(CBase* target, std::vector<CPointer<CBase>>& displaced) const {
  return CopyOntoSameClass<CNodeSelControl, CDataControl>(*this, target, displaced, [&](CNodeSelControl& t) {
    t.Keys = Keys;
    // The mask goes along with the keys, as the ids can only be merged properly with the mask they
    // were made for.
    t.Mask = Mask;
  });
}

QV_LOAD_PARTS(CNodeSelControl, CDataControl)

Result CNodeSelControl::LoadOwnPart(CIoStream& stream, CMemberLink&, std::int32_t v, bool legacy) {
  LastIndex = 0;
  if (!legacy) {
    QV_TRY(ReadKeyArray(stream, Keys));
    return ReadU32(stream, Mask);
  }
  if (v >= 101) {
    QV_TRY(ReadKeyArray(stream, Keys));
    // Among the legacy versions from 101 on, only 102 has a mask after the keys. For the others
    // Mask keeps the value it had.
    return v == 102 ? ReadU32(stream, Mask) : QV_OK;
  }
  // 1.0: the key times (milliseconds) and the ids as two lists.
  return ReadLegacyKeyLists<std::int32_t>(stream, Keys, [](QVTime t, std::int32_t sel) { return CSelKey(t, sel); });
}

Result CNodeSelControl::Save(CIoStream& stream, CProgress* progress) const {
  QV_TRY(CDataControl::Save(stream, progress));
  // The keys precede the mask, which is the order LoadOwnPart reads them in.
  QV_TRY(WriteKeys(stream, Keys));
  return WriteValue(stream, Mask);
}

void CNodeSelControl::DescribeMembers(IMemberVisitor& visitor) {
  DescribeStepKeys(visitor, u"CNodeSelControl Member", u"Last Index", LastIndex, Keys);
  visitor.MemberUInt(u"Mask", &Mask, false);
  CDataControl::DescribeMembers(visitor);
}

std::uint64_t CNodeSelControl::GetMemorySize() const {
  // With five keys this comes to 36 + 120 = 156 bytes on top of the base size.
  return CDataControl::GetMemorySize() + 36 + 24 * static_cast<std::uint64_t>(Keys.size());
}

// ---------------------------------------------------------------- opacity

using CAttributeKey = CNodeAttributeControl::CAttributeKey;

const TFieldTable<CAttributeKey>& CAttributeKey::Fields() {
  static const TFieldTable<CAttributeKey> table(nullptr, {Field<&CAttributeKey::Opacity>(u"Opacity")});
  return table;
}

Result CNodeAttributeControl::CreateInstance(CPointer<CBase>& out) {
  return CreateObjectOf<CNodeAttributeControl>(out);
}

Result CNodeAttributeControl::EvaluateData(QVTime time) {
  const Result base = CControl::EvaluateData(time);
  if (Failed(base) || base == QV_NOTHING) return base;
  // Without keys the node is fully opaque. Returning early also keeps the interpolation from
  // indexing an empty list.
  if (Keys.empty()) {
    Opacity = 1.0f;
    return QV_OK;
  }
  std::int32_t loops = 0;
  // The keys are searched in local time, so the control's own time mapping applies before a pair
  // of keys is chosen.
  const QVTime local = ToLocalTime(time, GetLastKeyTime(), loops);
  float f = 0.0f;
  std::uint32_t lo = 0, hi = 0;
  FindKeyIndexAtTime(local, Keys, LastIndex, f, lo, hi);
  const float a = Keys[lo].Opacity, b = Keys[hi].Opacity;
  // The later key decides how the change runs. From 1.0 to 0.0 with an eased factor of 0.25 the
  // opacity is 0.75.
  Opacity = a + (b - a) * Keys[hi].EvaluateTransition(f);
  return QV_OK;
}

Result CNodeAttributeControl::ApplyData() {
  // The evaluated value reaches the node only here, so an evaluation without a following ApplyData
  // leaves the node's opacity as it was.
  if (CSelNode* node = ControlledSelNode(*this)) node->OpacityFactor = Opacity;
  return QV_OK;
}

Result CNodeAttributeControl::CopyTo(CBase* target, std::vector<CPointer<CBase>>& displaced) const {
  return CopyOntoSameClass<CNodeAttributeControl, CDataControl>(*this, target, displaced,
                                                                 [&](CNodeAttributeControl& t) {
                                                                   t.Keys = Keys;
                                                                   t.Opacity = Opacity;
                                                                 });
}

QV_LOAD_PARTS(CNodeAttributeControl, CDataControl)

Result CNodeAttributeControl::LoadOwnPart(CIoStream& stream, CMemberLink&, std::int32_t v, bool legacy) {
  LastIndex = 0;
  // From 101 on the keys are stored whole, and the current format reads them the same way; only
  // older legacy data needs the four lists below.
  if (!legacy || v >= 101) return ReadKeyArray(stream, Keys);
  // 1.0: times (milliseconds), opacities, smoothness values and transition
  // types as four lists, one entry per key each.
  std::vector<QVTime> times;
  std::vector<float> values, smoothness;
  std::vector<std::int32_t> types;
  QV_TRY(ReadLegacyKeyTimes(stream, times));
  QV_TRY(ReadCountedArray(stream, values));
  QV_TRY(ReadCountedArray(stream, smoothness));
  QV_TRY(ReadCountedArray(stream, types));
  const std::size_t n = times.size();
  // The lists are matched by position, so differing lengths make the data unusable. Keys has not
  // been changed yet when this is found.
  if (values.size() != n || smoothness.size() != n || types.size() != n) return QV_E_BAD_DATA;
  std::vector<CAttributeKey> keys;
  keys.reserve(n);
  for (std::size_t i = 0; i < n; ++i) {
    // A key without smoothness steps.
    keys.emplace_back(times[i], values[i], smoothness[i] == 0.0f ? TT_STEP : types[i]);
    // The four lists hold no transition strength, so each converted key is given 50.
    keys.back().TransitionStrength = 50.0f;
  }
  // The finished list replaces Keys in one go, after every read and check has succeeded.
  Keys = std::move(keys);
  return QV_OK;
}

Result CNodeAttributeControl::Save(CIoStream& stream, CProgress* progress) const {
  QV_TRY(CDataControl::Save(stream, progress));
  return WriteKeys(stream, Keys);
}

void CNodeAttributeControl::DescribeMembers(IMemberVisitor& visitor) {
  visitor.BeginGroup(u"CNodeAttributeControl Members");
  visitor.EnterGroup();
  visitor.MemberUInt(u"Last Index", &LastIndex, true);
  visitor.MemberFloat(u"Opacity", &Opacity, true);
  DescribeKeyGroup(visitor, u"Keys", Keys);
  visitor.LeaveGroup();
  CDataControl::DescribeMembers(visitor);
}

std::uint64_t CNodeAttributeControl::GetMemorySize() const {
  return CDataControl::GetMemorySize() + 32 + 32 * static_cast<std::uint64_t>(Keys.size());
}

// ---------------------------------------------------------------- layer

using CLayerKey = CNodeLayerControl::CLayerKey;

Result CLayerKey::Load(CIoStream& stream) {
  QV_TRY(CTimeKey::Load(stream));
  std::int32_t version = 0;
  QV_TRY(ReadKeyVersion(stream, rtti::CNodeLayerControlCLayerKey, version));
  QV_TRY(ReadU32(stream, Layer));
  // Keys up to version 100 end after the layer. The list is emptied so that a reused key object
  // does not keep the values of an earlier load.
  if (version <= 100) {
    RelativeLayer.clear();
    return QV_OK;
  }
  return ReadCountedArray(stream, RelativeLayer);
}

Result CLayerKey::Save(CIoStream& stream) const {
  QV_TRY(CTimeKey::Save(stream));
  // The key's own version goes between the time part and the layer, because Load needs it to tell
  // whether a relative list follows.
  QV_TRY(WriteKeyVersion(stream, rtti::CNodeLayerControlCLayerKey));
  QV_TRY(WriteValue(stream, Layer));
  return WriteCountedArray(stream, RelativeLayer);
}

void CLayerKey::DescribeMembers(IMemberVisitor& visitor) {
  visitor.EnterGroup();
  CTimeKey::DescribeMembers(visitor);
  visitor.MemberUInt(u"Layer", &Layer, false);
  visitor.BeginList(u"Relative Layer", static_cast<std::int32_t>(RelativeLayer.size()));
  for (std::size_t i = 0; i < RelativeLayer.size(); ++i) {
    visitor.BeginListItem(static_cast<std::int32_t>(i));
    visitor.MemberUInt(u"Relative Layer", &RelativeLayer[i], false);
  }
  visitor.LeaveGroup();
}

Result CNodeLayerControl::CreateInstance(CPointer<CBase>& out) { return CreateObjectOf<CNodeLayerControl>(out); }

Result CNodeLayerControl::EvaluateData(QVTime time) {
  const Result base = CControl::EvaluateData(time);
  if (Failed(base) || base == QV_NOTHING) return base;
  const bool inForce = StepKeyInForce(time, Keys, LastIndex);
  CSelNode* node = ControlledSelNode(*this);
  if (node == nullptr) return QV_OK;
  // With no keys the node falls back to its own Layer, which undoes whatever runtime layer was set
  // earlier. The test also guards the access to element 0 below.
  if (Keys.empty()) {
    node->RtLayer = node->Layer;
    return QV_OK;
  }
  // Before the first key, the first key is in force (the hint is 0).
  const CLayerKey& k = Keys[inForce ? LastIndex : 0];
  node->RtLayer = k.Layer;
  // An empty list means the key says nothing about relative layers, so the node keeps those it
  // has.
  if (!k.RelativeLayer.empty()) node->RelativeLayer = k.RelativeLayer;
  return QV_OK;
}

bool CNodeLayerControl::IsDefinedAt(QVTime time) const {
  // The time is scaled by Frequency before it is compared with the first key. At frequency 2 and a
  // first key at 150, time 100 scales to 200 and is covered, while time 70 scales to 140 and is
  // not.
  return !Keys.empty() && RoundTicks(static_cast<float>(time) * Frequency) >= Keys.front().Time;
}

int CNodeLayerControl::QueryPriority(QVTime time, QVTime& bestStart, QVTime& end, float& bestPriority) {
  // Uses the same scaled time as IsDefinedAt, so a time that is not covered there finds no key in
  // force here either.
  if (!StepKeyInForce(RoundTicks(static_cast<float>(time) * Frequency), Keys, LastIndex)) return 0;
  return ClaimPriority(Keys[LastIndex].Time, Priority, bestStart, end, bestPriority);
}

Result CNodeLayerControl::CopyTo(CBase* target, std::vector<CPointer<CBase>>& displaced) const {
  return CopyOntoSameClass<CNodeLayerControl, CDataControl>(*this, target, displaced,
                                                             [&](CNodeLayerControl& t) { t.Keys = Keys; });
}

QV_LOAD_PARTS(CNodeLayerControl, CDataControl)

Result CNodeLayerControl::LoadOwnPart(CIoStream& stream, CMemberLink&, std::int32_t v, bool legacy) {
  LastIndex = 0;
  if (!legacy || v >= 101) return ReadKeyArray(stream, Keys);
  // 1.0: the key times (milliseconds) and the layers as two lists.
  return ReadLegacyKeyLists<std::uint32_t>(stream, Keys,
                                           [](QVTime t, std::uint32_t layer) { return CLayerKey(t, layer); });
}

Result CNodeLayerControl::Save(CIoStream& stream, CProgress* progress) const {
  QV_TRY(CDataControl::Save(stream, progress));
  return WriteKeys(stream, Keys);
}

void CNodeLayerControl::DescribeMembers(IMemberVisitor& visitor) {
  DescribeStepKeys(visitor, u"CNodeLayerControl Member", u"LastIndex", LastIndex, Keys);
  CDataControl::DescribeMembers(visitor);
}

std::uint64_t CNodeLayerControl::GetMemorySize() const {
  return CDataControl::GetMemorySize() + 32 + 48 * static_cast<std::uint64_t>(Keys.size());
}

// ---------------------------------------------------------------- clips

Result CSelNodeClipControl::Load(CIoStream& stream, CMemberLink& link, CProgress* progress) {
  // Streams up to version 301 take the older route. The qualified names call exactly these
  // versions of the methods, without going through an override in a derived class.
  if (StreamVersion(stream) <= 301) return CSelNodeClipControl::LoadLegacy(stream, link, progress);
  return CDataClipControl::Load(stream, link, progress);
}

// Older streams hold the class's own version chunk after the clip record.
Result CSelNodeClipControl::LoadLegacy(CIoStream& stream, CMemberLink& link, CProgress* progress) {
  QV_TRY(CDataClipControl::LoadLegacy(stream, link, progress));
  // The chunk has to be read even though nothing here uses its value; otherwise the next read
  // would start in the middle of this record.
  return ReadClassVersion(GetRtti(), stream);
}

void CSelNodeClipControl::DescribeMembers(IMemberVisitor& visitor) {
  // The title is built from the runtime class name, widened character by character, so derived
  // classes share this method and still appear under their own names.
  const char* name = GetRtti().Name;
  visitor.BeginGroup(WString(name, name + std::char_traits<char>::length(name)) + u" Member");
  CDataClipControl::DescribeMembers(visitor);
}

Result CSelNodeClipControl::CopyToSameClass(CBase* target, std::vector<CPointer<CBase>>& displaced) const {
  // The target must be of this object's runtime class or derived from it; a null target is refused
  // in the same way.
  if (target == nullptr || !target->IsKindOf(GetRtti())) return QV_E_BAD_DATA;
  const Result r = CDataClipControl::CopyTo(target, displaced);
  // Any result that is not a failure, QV_NOTHING included, is reported as QV_OK.
  return Failed(r) ? r : QV_OK;
}

CSelNode* CSelNodeClipControl::EvaluateClip(QVTime time, Result& clip) {
  // The clip runs first whatever Active says, and its result goes back through `clip` even if no
  // node is returned. A null node tells the callers to leave everything alone, which is also the
  // answer for an inactive control.
  clip = CDataClipControl::EvaluateData(time);
  return Active ? ControlledSelNode(*this) : nullptr;
}

Result CNodeSelDataClipControl::CreateInstance(CPointer<CBase>& out) {
  return CreateObjectOf<CNodeSelDataClipControl>(out);
}

Result CNodeSelDataClipControl::EvaluateData(QVTime time) {
  Result clip = QV_OK;
  if (CSelNode* node = EvaluateClip(time, clip)) {
    // Nothing played at this time, so the selection goes back to child 0 and time zero instead of
    // keeping what the last clip set.
    if (clip == QV_NOTHING) {
      node->SelNodeNo = 0;
      node->SelTime = 0;
    } else {
      // SelTime is moved by the start of the current clip: 40 in a clip that starts at 1000
      // becomes 1040. The sum is formed in 64 bits before TickSum turns it into a time.
      node->SelTime = TickSum(std::int64_t(node->SelTime) + GetCurrentClipStart());
    }
  }
  return QV_OK;
}

Result CNodeSelDataClipControl::CopyTo(CBase* target, std::vector<CPointer<CBase>>& displaced) const {
  return CopyToSameClass(target, displaced);
}

Result CNodeLayerClipControl::CreateInstance(CPointer<CBase>& out) { return CreateObjectOf<CNodeLayerClipControl>(out); }

Result CNodeLayerClipControl::EvaluateData(QVTime time) {
  Result clip = QV_OK;
  CSelNode* node = EvaluateClip(time, clip);
  // In a gap between clips the node returns to its own Layer. With any other clip result the
  // runtime layer stays as the clip evaluation left it.
  if (node != nullptr && clip == QV_NOTHING) node->RtLayer = node->Layer;
  return QV_OK;
}

Result CNodeLayerClipControl::CopyTo(CBase* target, std::vector<CPointer<CBase>>& displaced) const {
  return CopyToSameClass(target, displaced);
}

}  // namespace QV
