/*
 * Evaluates sprite controls whose keys are spread over several channels, each key carrying a
 * packed (id, value) pair. A control searches every channel for the key at the current time,
 * gathers one pair per channel and looks that combination up in a data map. The layer variant
 * writes the layer list it finds to the controlled object, while the patch variant only reports
 * whether its map has a match. LastIndex runs parallel to Channels and remembers where each search
 * ended, so whatever changes the number of channels must resize both. The layer map is a flat
 * table over all value combinations and needs its dimensions set before entries are stored.
 */
#include "qv/datacontrols/SpriteChannelControls.h"

#include <algorithm>
#include <new>

#include "qv/object/ClassCreator.h"
#include "qv/object/CustomData.h"
#include "qv/persistence/StreamIo.h"

namespace QV {

namespace {

// The most table entries a data map makes: a table is dense over every
// combination, so a few long value lists from a damaged file would ask
// for more memory than any sprite set needs.
constexpr std::uint64_t kMostTableEntries = std::uint64_t(1) << 22;


}  // namespace

// ---------------------------------------------------------------- channel key base control

Result CNodeChannelKeyBaseControl::CreateInstance(CPointer<CBase>& out) {
  return CreateObjectOf<CNodeChannelKeyBaseControl>(out);
}

void CNodeChannelKeyBaseControl::SetChannels(std::vector<Channel> channels) {
  Channels = std::move(channels);
  // Positions found in the former key lists mean nothing for the new ones, so every search starts
  // again at 0.
  LastIndex.assign(Channels.size(), 0);
  SetModified(true);
}

// Moves the search position of each channel to the given time without producing pairs. One channel
// without keys ends the pass with QV_NOTHING, so derived controls that go on afterwards know that
// every channel has a key to offer.
Result CNodeChannelKeyBaseControl::EvaluateData(QVTime time) {
  const Result base = CControl::EvaluateData(time);
  if (FailedOrNothing(base)) return base;
  const QVTime local = LocalTime(time);
  for (std::size_t i = 0; i < Channels.size(); ++i) {
    std::uint32_t& last = LastIndex[i];
    // A reload can shorten a key list while its old position stays. The clamp allows the size
    // itself, one past the last key: a position of 7 with 3 keys becomes 3.
    last = std::min<std::uint32_t>(last, static_cast<std::uint32_t>(Channels[i].size()));
    const std::int32_t code = FindStepKeyIndexAtTime(local, Channels[i], last, last);
    if (code == SKS_NO_KEYS) return QV_NOTHING;
    if (code == SKS_BEFORE_FIRST) last = 0;
  }
  return QV_OK;
}

// Writes pair only when it returns QV_OK. A time before the first key is not turned away here,
// only a channel without keys is.
Result CNodeChannelKeyBaseControl::EvaluateChannel(std::size_t index, QVTime time, ChannelPair& pair) {
  if (index >= Channels.size()) return QV_E_RANGE;
  const Channel& keys = Channels[index];
  std::uint32_t found = 0;
  const std::int32_t code = FindStepKeyIndexAtTime(LocalTime(time), keys, LastIndex[index], found);
  if (code == SKS_NO_KEYS) return QV_NOTHING;
  LastIndex[index] = found;
  pair = keys[found].Pair();
  return QV_OK;
}

// Returns exactly one pair per channel, in channel order. The result of EvaluateChannel is not
// checked: a channel without keys contributes the initial 0. The evaluating callers have already
// returned by then in that case.
PairList CNodeChannelKeyBaseControl::CollectChannelPairs(QVTime time) {
  PairList pairs;
  pairs.reserve(Channels.size());
  for (std::size_t i = 0; i < Channels.size(); ++i) {
    ChannelPair pair = 0;
    EvaluateChannel(i, time, pair);
    pairs.push_back(pair);
  }
  return pairs;
}

// Looks only at the last key of each channel, which relies on the keys being in ascending time
// order. The result starts at 0, so it is 0 without keys and never negative.
QVTime CNodeChannelKeyBaseControl::GetLastKeyTime() const {
  QVTime last = 0;
  for (const Channel& keys : Channels)
    if (!keys.empty()) last = std::max(last, keys.back().Time);
  return last;
}

Result CNodeChannelKeyBaseControl::CopyTo(CBase* target, std::vector<CPointer<CBase>>& replaced) const {
  QV_TRY(CDataControl::CopyTo(target, replaced));
  auto* t = ObjectCast<CNodeChannelKeyBaseControl>(target);
  if (t == nullptr) return QV_E_BAD_DATA;
  // The base part has already run at this point; copying the channels onto themselves would gain
  // nothing.
  if (t == this) return QV_OK;
  t->Channels = Channels;
  // Copied together with Channels so that both vectors keep the same length in the target.
  t->LastIndex = LastIndex;
  return QV_OK;
}

QV_LOAD_PARTS(CNodeChannelKeyBaseControl, CDataControl)

// A channel count of 0 leaves the channels; otherwise the list takes that
// many channels, each loaded over by its own key list (a key count of 0
// leaves that channel). Every channel has its search cache afterwards, also
// when a read failed.
Result CNodeChannelKeyBaseControl::LoadOwnPart(CIoStream& stream, CMemberLink&, std::int32_t, bool) {
  std::uint32_t count = 0;
  QV_TRY(ReadU32(stream, count));
  if (count == 0) return QV_OK;
  // The count comes from the stream, so it is checked before it sizes an allocation.
  QV_TRY(CheckStreamCount(stream, count, 4));
  try {
    Channels.resize(count);
  } catch (const std::bad_alloc&) {
    return QV_E_OUT_OF_MEMORY;
  }
  Result r = QV_OK;
  for (Channel& keys : Channels) {
    r = ReadKeysUnlessNone(stream, keys, CDataKey().GetDiskSize());
    // Leaves the loop instead of returning, so that the resize of LastIndex below still runs and
    // the failure is returned after it.
    if (Failed(r)) break;
  }
  // Only channels that are new get 0; the others keep their old position, which may lie beyond a
  // shorter key list until EvaluateData clamps it.
  LastIndex.resize(Channels.size(), 0);
  return r;
}

Result CNodeChannelKeyBaseControl::ResolveReferences(CIoStream& stream, CMemberLink& link) {
  return FailureOrOk(CDataControl::ResolveReferences(stream, link));
}

// Writes the channel count and then each key list, in the order LoadOwnPart reads them. LastIndex
// is not stored. A control without channels writes a count of 0, which on loading leaves the
// channels the receiving control already has.
Result CNodeChannelKeyBaseControl::Save(CIoStream& stream, CProgress* progress) const {
  QV_TRY(CDataControl::Save(stream, progress));
  QV_TRY(WriteValue(stream, static_cast<std::uint32_t>(Channels.size())));
  for (const Channel& keys : Channels) QV_TRY(WriteKeys(stream, keys));
  return QV_OK;
}

void CNodeChannelKeyBaseControl::DescribeMembers(IMemberVisitor& visitor) {
  visitor.BeginGroup(u"CNodeChannelKeyBaseControl Member");
  visitor.EnterGroup();
  for (std::size_t i = 0; i < Channels.size(); ++i) {
    visitor.BeginListItem(static_cast<std::int32_t>(i));
    visitor.EnterGroup();
    // The visitor gets the address of the element itself, so LastIndex must be as long as Channels
    // here.
    visitor.MemberUInt(u"LastIndex", &LastIndex[i], true);
    DescribeListItems(visitor, Channels[i]);
    visitor.LeaveGroup();
  }
  visitor.LeaveGroup();
  CDataControl::DescribeMembers(visitor);
}

std::uint64_t CNodeChannelKeyBaseControl::GetMemorySize() const {
  std::uint64_t n = CDataControl::GetMemorySize() + 48 + 28 * static_cast<std::uint64_t>(Channels.size());
  for (const Channel& keys : Channels) n += sizeof(CDataKey) * static_cast<std::uint64_t>(keys.size());
  return n;
}

// ---------------------------------------------------------------- layer data map

Result CLayerDataMap::CreateInstance(CPointer<CBase>& out) { return CreateObjectOf<CLayerDataMap>(out); }

// Sorts the ids, sizes the table for every combination and only then replaces Ids and ValueLists,
// so a failed call leaves the map as it was. Lists and ids must match one to one. Empty lists do
// not count towards the size: lists of 3, 0 and 4 values give 12 entries.
Result CLayerDataMap::SetDimensions(std::vector<std::uint32_t> ids, NestedIndexList lists) {
  if (ids.empty() || lists.size() != ids.size()) return QV_E_INVALID_ARG;
  // An exchange sort of the ids that carries their lists along.
  std::vector<std::size_t> order(ids.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  for (std::size_t p = 0; p + 1 < ids.size(); ++p)
    for (std::size_t q = p + 1; q < ids.size(); ++q)
      if (ids[q] < ids[p]) {
        std::swap(ids[p], ids[q]);
        // Records where each id came from: ids {7, 3} become {3, 7} with order {1, 0}, so the
        // first sorted id later takes lists[1].
        std::swap(order[p], order[q]);
      }
  std::uint64_t entries = 1;
  for (const auto& list : lists)
    if (!list.empty()) {
      entries *= list.size();
      // Checking after every factor keeps the product small enough that the next multiplication
      // cannot overflow 64 bits.
      if (entries > kMostTableEntries) return QV_E_OUT_OF_MEMORY;
    }
  NestedIndexList sorted(ids.size());
  for (std::size_t i = 0; i < ids.size(); ++i) {
    sorted[i] = std::move(lists[order[i]]);
    std::sort(sorted[i].begin(), sorted[i].end());
  }
  try {
    // Entries below the new size keep their contents, so a caller that needs an empty table clears
    // Entries first, as LoadRecords does.
    Entries.resize(static_cast<std::size_t>(entries));
  } catch (const std::bad_alloc&) {
    return QV_E_OUT_OF_MEMORY;
  }
  Ids = std::move(ids);
  ValueLists = std::move(sorted);
  SetModified(true);
  return QV_OK;
}

// index = sum of k_j x F_j, F_j the product of every earlier list's size
// (so 0 after an empty list). Ids the map does not know, and ids whose list
// is empty, take no part.
bool CLayerDataMap::IndexOf(const PairList& pairs, std::size_t& index) const {
  // With lists of 3 and 4 values, positions 2 and 1 give 2 x 1 + 1 x 3 = 5 in a table of 12.
  std::uint64_t sum = 0;
  for (ChannelPair pair : pairs) {
    const auto id = std::find(Ids.begin(), Ids.end(), PairFirst(pair));
    if (id == Ids.end()) continue;
    const auto j = static_cast<std::size_t>(id - Ids.begin());
    if (j >= ValueLists.size() || ValueLists[j].empty()) continue;
    const auto& values = ValueLists[j];
    const auto at = std::find(values.begin(), values.end(), PairSecond(pair));
    // Unlike an unknown id, an unknown value of a known id makes the whole lookup fail.
    if (at == values.end()) return false;
    const auto k = static_cast<std::uint64_t>(at - values.begin());
    // The first value of a list adds nothing to the index, so a combination that leaves out an id
    // lands on the same entry as one that names the first value of that id.
    if (k == 0) continue;
    std::uint64_t factor = 1;
    // Lists loaded from a stream have not passed the size limit in SetDimensions; the cap keeps
    // this product from overflowing for them.
    for (std::size_t i = 0; i < j && factor != 0; ++i) factor = std::min<std::uint64_t>(factor * ValueLists[i].size(), kMostTableEntries);
    sum += k * factor;
    if (sum >= Entries.size()) return false;
  }
  // Still needed when no pair added anything: the sum is then 0, which is out of range for an
  // empty table.
  if (sum >= Entries.size()) return false;
  index = static_cast<std::size_t>(sum);
  return true;
}

// Replaces the whole list of one combination. The table never grows here: a combination outside
// the dimensions gives QV_E_FAIL.
Result CLayerDataMap::SetEntry(const PairList& pairs, std::vector<std::uint32_t> values) {
  if (Ids.empty()) return QV_E_FAIL;
  std::size_t index = 0;
  if (!IndexOf(pairs, index)) return QV_E_FAIL;
  Entries[index] = std::move(values);
  SetModified(true);
  return QV_OK;
}

// A combination outside the dimensions gives QV_NOTHING rather than a failure, and values stays
// untouched. An entry that was never set is found all the same and returns an empty list with
// QV_OK.
Result CLayerDataMap::GetEntry(const PairList& pairs, std::vector<std::uint32_t>& values) const {
  if (Entries.empty() || Ids.empty()) return QV_NOTHING;
  std::size_t index = 0;
  if (!IndexOf(pairs, index)) return QV_NOTHING;
  values = Entries[index];
  return QV_OK;
}

// Works in two passes, since the table can only be sized once all ids and values are known.
// Records {(1,5), (2,8)} and {(1,6), (2,8)} give the ids 1 and 2 with the lists {5, 6} and {8}, so
// two entries, one for each record.
Result CLayerDataMap::RebuildFromEntries(const std::vector<PairList>& pairLists, const NestedIndexList& valueLists) {
  if (pairLists.empty() || pairLists.size() != valueLists.size()) return QV_E_INVALID_ARG;
  std::vector<std::uint32_t> ids;
  NestedIndexList lists;
  for (const PairList& record : pairLists)
    for (ChannelPair pair : record) {
      const auto id = std::find(ids.begin(), ids.end(), PairFirst(pair));
      if (id == ids.end()) {
        ids.push_back(PairFirst(pair));
        lists.push_back({PairSecond(pair)});
        continue;
      }
      auto& list = lists[static_cast<std::size_t>(id - ids.begin())];
      if (std::find(list.begin(), list.end(), PairSecond(pair)) == list.end()) list.push_back(PairSecond(pair));
    }
  // Sets of many ids from few records: the ids after the first that take
  // at least as many values as it does take no part.
  if (ids.size() >= 6 && pairLists.size() <= 99)
    for (std::size_t i = 1; i < ids.size(); ++i)
      if (lists[i].size() >= lists[0].size()) lists[i].clear();
  QV_TRY(SetDimensions(ids, lists));
  // Records that lead to the same entry overwrite each other and the last one stays. That includes
  // records that differ only in ids whose lists were cleared above.
  for (std::size_t r = 0; r < pairLists.size(); ++r) QV_TRY(SetEntry(pairLists[r], valueLists[r]));
  return QV_OK;
}

QV_LOAD_PARTS(CLayerDataMap, TSpriteDataMap<CLayerDataMap>)

Result CLayerDataMap::LoadOwnPart(CIoStream& stream, CMemberLink&, std::int32_t version, bool legacy) {
  if (legacy && version <= 100) return LoadRecords(stream);
  QV_TRY(ReadCountedArrayOrKeep(stream, Ids));
  QV_TRY(StreamReadUInt32VectorVectorB(stream, ValueLists));
  return StreamReadUInt32VectorVectorB(stream, Entries);
}

// Class version 1.0: one record per combination (its pairs and its layer
// list), from which the dimensions and the table are built.
Result CLayerDataMap::LoadRecords(CIoStream& stream) {
  // The table has to be empty before it is rebuilt, because SetDimensions keeps old entries. After
  // a failed read the map therefore no longer has its former contents.
  Ids.clear();
  ValueLists.clear();
  Entries.clear();
  std::uint32_t count = 0;
  QV_TRY(ReadU32(stream, count));
  // Each record consists of two counted arrays, so even an empty one takes two 4-byte counts.
  QV_TRY(CheckStreamCount(stream, count, 8));
  std::vector<PairList> pairLists(count);
  NestedIndexList valueLists(count);
  for (std::uint32_t i = 0; i < count; ++i) {
    QV_TRY(ReadCountedArray(stream, pairLists[i]));
    QV_TRY(ReadCountedArray(stream, valueLists[i]));
  }
  return count > 0 ? RebuildFromEntries(pairLists, valueLists) : QV_OK;
}

// Writes the table form only; the record form is read but not written.
Result CLayerDataMap::Save(CIoStream& stream, CProgress* progress) const {
  QV_TRY(CBase::Save(stream, progress));
  QV_TRY(WriteCountedArray(stream, Ids));
  QV_TRY(StreamWriteUInt32VectorVector(stream, ValueLists));
  return StreamWriteUInt32VectorVector(stream, Entries);
}

std::uint64_t CLayerDataMap::GetMemorySize() const {
  std::uint64_t n = CBase::GetMemorySize() + 72 + 4 * static_cast<std::uint64_t>(Ids.size());
  for (const NestedIndexList* lists : {&ValueLists, &Entries}) n += NestedIndexListDiskSize(*lists) + 20 * lists->size();
  return n;
}

// ---------------------------------------------------------------- patch data map

Result CPatchDataMap::CreateInstance(CPointer<CBase>& out) { return CreateObjectOf<CPatchDataMap>(out); }

QV_LOAD_PARTS(CPatchDataMap, TSpriteDataMap<CPatchDataMap>)

Result CPatchDataMap::LoadOwnPart(CIoStream& stream, CMemberLink&, std::int32_t, bool) {
  return ReadPairListMap(stream, PatchTable);
}

Result CPatchDataMap::Save(CIoStream& stream, CProgress* progress) const {
  QV_TRY(CBase::Save(stream, progress));
  return WritePairListMap(stream, PatchTable);
}

std::uint64_t CPatchDataMap::GetMemorySize() const {
  return CBase::GetMemorySize() + 48 + PairListMapPayload(PatchTable);
}

// ---------------------------------------------------------------- layer channel key control

Result CNodeLayerChannelKeyControl::CreateInstance(CPointer<CBase>& out) {
  return CreateObjectOf<CNodeLayerChannelKeyControl>(out);
}

Result CNodeLayerChannelKeyControl::SetDataMap(CLayerDataMap* map) {
  DataMap.Reset(map);
  SetModified(true);
  return QV_OK;
}

Result CNodeLayerChannelKeyControl::EvaluateData(QVTime time) {
  // Must come before the pairs are collected: it brings the search positions up to date and stops
  // when a channel has no keys.
  const Result base = CNodeChannelKeyBaseControl::EvaluateData(time);
  if (FailedOrNothing(base)) return base;
  const PairList pairs = CollectChannelPairs(time);
  if (!DataMap) return QV_NOTHING;
  std::vector<std::uint32_t> layers;
  const Result found = DataMap->GetEntry(pairs, layers);
  if (FailedOrNothing(found)) return found;
  // Reached only for a combination inside the table; in all other cases the object keeps the
  // layers it had.
  WriteRelativeLayers(GetControlledObject(), layers);
  return QV_OK;
}

// ---------------------------------------------------------------- patch channel key control

Result CNodePatchChannelKeyControl::CreateInstance(CPointer<CBase>& out) {
  return CreateObjectOf<CNodePatchChannelKeyControl>(out);
}

// Changes nothing on the controlled object. The result alone tells whether the patch table has an
// entry for the current pairs.
Result CNodePatchChannelKeyControl::EvaluateData(QVTime time) {
  const Result base = CNodeChannelKeyBaseControl::EvaluateData(time);
  if (FailedOrNothing(base)) return base;
  const PairList pairs = CollectChannelPairs(time);
  if (!DataMap || DataMap->PatchTable.empty()) return QV_NOTHING;
  return LookupPairList(DataMap->PatchTable, pairs) != nullptr ? QV_OK : QV_NOTHING;
}

// ---------------------------------------------------------------- channel clip controls

Result CNodeLayerChannelClipControl::CreateInstance(CPointer<CBase>& out) {
  return CreateObjectOf<CNodeLayerChannelClipControl>(out);
}

Result CNodePatchChannelClipControl::CreateInstance(CPointer<CBase>& out) {
  return CreateObjectOf<CNodePatchChannelClipControl>(out);
}

}  // namespace QV
