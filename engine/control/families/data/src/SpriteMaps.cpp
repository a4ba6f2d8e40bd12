/*
 * Orders pair lists without regard to their arrangement, and stores nested number lists as a count
 * followed by counted lists.
 */
#include "qv/datacontrols/SpriteMaps.h"

#include <new>

namespace QV {

namespace {

// The pairs in ascending (first, second) order, as one sortable value each.
PairList SortedBySprite(const PairList& list) {
  PairList sorted;
  sorted.reserve(list.size());
  // The first number goes into the upper 32 bits, so plain integer order compares it before the
  // second: (2, 1) becomes 0x200000001 and sorts after (1, 9).
  for (ChannelPair p : list) sorted.push_back((static_cast<std::uint64_t>(PairFirst(p)) << 32) | PairSecond(p));
  std::sort(sorted.begin(), sorted.end());
  return sorted;
}

}  // namespace

// Two lists with the same pairs in different order are equivalent, as neither is less than the
// other.
bool ComparePairListsUnordered(const PairList& a, const PairList& b) {
  const PairList x = SortedBySprite(a);
  const PairList y = SortedBySprite(b);
  return std::lexicographical_compare(x.begin(), x.end(), y.begin(), y.end());
}

Result StreamReadUInt32VectorVectorB(CIoStream& stream, NestedIndexList& lists) {
  std::uint32_t count = 0;
  QV_TRY(ReadU32(stream, count));
  // A count of 0 keeps the caller's lists instead of emptying them.
  if (count == 0) return QV_OK;
  QV_TRY(CheckStreamCount(stream, count, 4));
  // Reading into a local list means that a failure halfway leaves the caller's lists unchanged.
  NestedIndexList read;
  try {
    read.resize(count);
  } catch (const std::bad_alloc&) {
    return QV_E_OUT_OF_MEMORY;
  }
  for (auto& list : read) QV_TRY(ReadCountedArray(stream, list));
  lists = std::move(read);
  return QV_OK;
}

Result StreamWriteUInt32VectorVector(CIoStream& stream, const NestedIndexList& lists) {
  QV_TRY(WriteValue(stream, static_cast<std::uint32_t>(lists.size())));
  for (const auto& list : lists) QV_TRY(WriteCountedArray(stream, list));
  return QV_OK;
}

std::uint32_t NestedIndexListDiskSize(const NestedIndexList& lists) {
  std::uint64_t n = 4;
  for (const auto& list : lists) n += 4 + 4 * static_cast<std::uint64_t>(list.size());
  return static_cast<std::uint32_t>(n);
}

}  // namespace QV
