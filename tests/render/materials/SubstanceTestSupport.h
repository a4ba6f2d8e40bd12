// Shared by the Substance tests: the sizes of the parts every record
// begins with, one-root streams of a record written from a layout, saved
// bytes loaded again, and byte comparisons.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <utility>
#include <vector>

#include "MaterialTestSupport.h"
#include "qv/uniqueid/UniqueId.h"

namespace substance_test {

using QV::CBase;
using QV::CStream;
using QV::Result;
using stream_bytes::B;
using stream_bytes::Bytes;

// What GetDiskSize counts besides the class data: the record's class id
// and size (12 bytes), the base part (object id, empty name, no custom
// data: 20 bytes) and, for world objects, the two control chains.
constexpr std::uint32_t kBasePart = 12 + 20;
constexpr std::uint32_t kTelraPart = kBasePart + 16;

// Loads saved bytes again with object ids handed out from `firstId`, so
// that a graph made in saving order from the same id comes back with its
// own ids.
inline CBase* Reload(CStream& s, const Bytes& bytes, std::uint64_t firstId) {
  QV::ResetUniqueIDs(firstId);
  if (QV::Failed(scene_test::ReadStream(s, bytes)) || s.GetRootNodeCount() != 1) return nullptr;
  return s.GetRootNode(0);
}

// Equal bytes, or where they part.
inline testing::AssertionResult SameBytes(const Bytes& a, const Bytes& b) {
  const auto [x, y] = std::mismatch(a.begin(), a.end(), b.begin(), b.end());
  if (x == a.end() && y == b.end()) return testing::AssertionSuccess();
  auto r = testing::AssertionFailure() << "sizes " << a.size() << " and " << b.size() << ", first difference at "
                                       << (x - a.begin()) << ":";
  for (auto i = x - a.begin(); i < static_cast<std::ptrdiff_t>(std::min(a.size(), b.size())) && i < (x - a.begin()) + 24; ++i)
    r << " " << int(a[static_cast<std::size_t>(i)]) << "/" << int(b[static_cast<std::size_t>(i)]);
  return r;
}

inline bool Contains(const Bytes& whole, const Bytes& part) {
  return std::search(whole.begin(), whole.end(), part.begin(), part.end()) != whole.end();
}

template <class T>
T* Load(CStream& s, std::uint64_t classId, const std::vector<std::pair<std::uint64_t, std::uint32_t>>& versions,
        const B& record, Result* answer = nullptr) {
  return material_test::LoadRoot<T>(s, stream_bytes::CurrentStream(versions, classId, record, u"Sub"), answer);
}

}  // namespace substance_test
