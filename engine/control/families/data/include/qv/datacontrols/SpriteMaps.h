// The lookup structures of the sprite controls: channel pairs (a sprite id
// and an angle id in one 64-bit value), maps keyed by an unordered list of
// such pairs, nested lists of 32-bit indices, and their stream forms.
#pragma once

#include <algorithm>
#include <cstdint>
#include <map>
#include <vector>

#include "qv/foundation/Result.h"
#include "qv/object/Base.h"
#include "qv/persistence/IoStream.h"
#include "qv/persistence/StreamIo.h"

namespace QV {

// A channel pair: the first value (a SpriteID, a Part) in the low 32 bits,
// the second (an AngleID, a Mask) in the high 32 bits; stored as the two
// u32 in that order, which is the 64-bit value's little-endian form.
using ChannelPair = std::uint64_t;

// A step whose failure or "nothing to do" (1) ends the caller's evaluation.
constexpr bool FailedOrNothing(Result r) { return Failed(r) || r == QV_NOTHING; }
// A failure as it is; any other answer becomes 0.
constexpr Result FailureOrOk(Result r) { return Failed(r) ? r : QV_OK; }
using PairList = std::vector<ChannelPair>;

constexpr ChannelPair MakeChannelPair(std::uint32_t first, std::uint32_t second) {
  return static_cast<std::uint64_t>(first) | (static_cast<std::uint64_t>(second) << 32);
}
constexpr std::uint32_t PairFirst(ChannelPair p) { return static_cast<std::uint32_t>(p); }
constexpr std::uint32_t PairSecond(ChannelPair p) { return static_cast<std::uint32_t>(p >> 32); }

// Whether a is less than b when both are taken as sets of pairs: each is
// sorted by first value, then second value, and the sorted lists compare
// pair by pair; a list that runs out first is the smaller.
bool ComparePairListsUnordered(const PairList& a, const PairList& b);

struct PairListLess {
  bool operator()(const PairList& a, const PairList& b) const { return ComparePairListsUnordered(a, b); }
};

// A map keyed by pair lists in any order. Inserting under a key already
// present keeps the entry that is there.
template <class Value>
using PairListMap = std::map<PairList, Value, PairListLess>;

// The value stored under a key holding the same pairs, or null.
template <class Value>
const Value* LookupPairList(const PairListMap<Value>& map, const PairList& key) {
  auto it = map.find(key);
  return it == map.end() ? nullptr : &it->second;
}

// A u32 count and that many 8-byte pairs; a count of 0 leaves the list as
// it was. The count is checked against the bytes left, and the first
// failing read is answered.
inline Result StreamReadPairList(CIoStream& stream, PairList& list) { return ReadCountedArrayOrKeep(stream, list); }
// A u32 count and each value as 8 bytes.
inline Result StreamWriteUInt64Vector(CIoStream& stream, const std::vector<std::uint64_t>& values) {
  return WriteCountedArray(stream, values);
}

// The stream form of a pair-list map: a u32 entry count, then per entry in
// map order the key (a pair list) and the value (a u32 count and its
// elements). Reading empties the map first and inserts the entries in the
// order read, so that of two stored entries under the same key the first
// stays.
template <class Value>
Result ReadPairListMap(CIoStream& stream, PairListMap<Value>& map) {
  std::uint32_t count = 0;
  QV_TRY(ReadU32(stream, count));
  map.clear();
  QV_TRY(CheckStreamCount(stream, count, 8));
  for (std::uint32_t i = 0; i < count; ++i) {
    PairList key;
    Value value;
    QV_TRY(StreamReadPairList(stream, key));
    QV_TRY(ReadCountedArrayOrKeep(stream, value));
    map.emplace(std::move(key), std::move(value));
  }
  return QV_OK;
}

template <class Value>
Result WritePairListMap(CIoStream& stream, const PairListMap<Value>& map) {
  QV_TRY(WriteValue(stream, static_cast<std::uint32_t>(map.size())));
  for (const auto& [key, value] : map) {
    QV_TRY(WriteCountedArray(stream, key));
    QV_TRY(WriteCountedArray(stream, value));
  }
  return QV_OK;
}

// The bytes a pair-list map's entries hold beyond their counts.
template <class Value>
std::uint64_t PairListMapPayload(const PairListMap<Value>& map) {
  std::uint64_t n = 0;
  for (const auto& [key, value] : map) n += 8 * key.size() + sizeof(typename Value::value_type) * value.size();
  return n;
}

// ---------------------------------------------------------------- nested index lists

using NestedIndexList = std::vector<std::vector<std::uint32_t>>;

// A u32 list count, then per list a u32 count and the values. A list count
// of 0 leaves the lists as they were; otherwise they become what the
// stream holds. Counts are checked against the bytes left.
Result StreamReadUInt32VectorVectorB(CIoStream& stream, NestedIndexList& lists);
Result StreamWriteUInt32VectorVector(CIoStream& stream, const NestedIndexList& lists);
// The bytes the stream form takes: 4 + per list 4 + 4 per value.
std::uint32_t NestedIndexListDiskSize(const NestedIndexList& lists);

}  // namespace QV
