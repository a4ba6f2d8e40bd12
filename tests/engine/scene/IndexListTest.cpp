// The short index list of polygon corners: it must behave as a
// std::vector<std::uint32_t> would through every move between its inline
// entries (up to three) and the heap.
#include <gtest/gtest.h>

#include <numeric>
#include <random>
#include <utility>
#include <vector>

#include "qv/scene/IndexList.h"

using QV::CIndexList;

namespace {

void ExpectSame(const CIndexList& list, const std::vector<std::uint32_t>& model, const char* step) {
  ASSERT_EQ(list.size(), model.size()) << step;
  EXPECT_EQ(list.empty(), model.empty()) << step;
  EXPECT_TRUE(list == model) << step;
  EXPECT_TRUE(std::equal(list.begin(), list.end(), model.begin())) << step;
}

// Random edits across the inline/heap boundary, each checked against a vector.
TEST(IndexList, FollowsAVectorThroughEdits) {
  std::mt19937 rng(3);
  CIndexList list;
  std::vector<std::uint32_t> model;
  for (int step = 0; step < 4000; ++step) {
    const int op = static_cast<int>(rng() % 8);
    const std::uint32_t value = rng() % 1000;
    const std::size_t size = rng() % 7;
    switch (op) {
      case 0: list.push_back(value), model.push_back(value); break;
      case 1: list.resize(size), model.resize(size); break;
      case 2: list.resize(size, value), model.resize(size, value); break;
      case 3: list.assign(size, value), model.assign(size, value); break;
      case 4: {
        std::vector<std::uint32_t> source(size);
        std::iota(source.begin(), source.end(), value);
        list = source;
        model = source;
        break;
      }
      case 6: {
        // From a plain array: straight in, reusing a large enough heap block.
        std::vector<std::uint32_t> source(size, value);
        const std::uint32_t* first = source.data();
        list.assign(first, first + size);
        model = source;
        break;
      }
      case 7:
        // From a part of its own entries.
        if (!model.empty()) {
          const std::size_t from = size % model.size();
          list.assign(list.data() + from, list.data() + list.size());
          model.erase(model.begin(), model.begin() + static_cast<std::ptrdiff_t>(from));
        }
        break;
      case 5:
        if (!model.empty()) {
          list[model.size() - 1] = value;
          model.back() = value;
        }
        break;
    }
    ExpectSame(list, model, "edit");
    if (HasFailure()) return;
  }
}

TEST(IndexList, CopiesMovesAndSelfAssignments) {
  for (const std::vector<std::uint32_t>& values :
       {std::vector<std::uint32_t>{}, {7}, {1, 2, 3}, {1, 2, 3, 4}, std::vector<std::uint32_t>(40, 9)}) {
    CIndexList a(values);
    CIndexList copy(a);
    ExpectSame(copy, values, "copy");
    CIndexList moved(std::move(copy));
    ExpectSame(moved, values, "move");
    EXPECT_TRUE(copy.empty());
    CIndexList assigned{5, 6, 7, 8, 9};
    assigned = a;
    ExpectSame(assigned, values, "copy assignment over a heap list");
    CIndexList small{5};
    small = std::move(assigned);
    ExpectSame(small, values, "move assignment");
    const CIndexList& alias = a;
    a = alias;
    ExpectSame(a, values, "self assignment");
    a.assign(a.begin(), a.end());
    ExpectSame(a, values, "assign from itself");
    EXPECT_TRUE(a == CIndexList(values));
  }
  // A heap list cut back to three entries keeps them; grown again, it has
  // the new entries after them.
  CIndexList list{1, 2, 3, 4, 5};
  list.resize(2);
  ExpectSame(list, {1, 2}, "shrunk in place");
  list.resize(6, 8);
  ExpectSame(list, {1, 2, 8, 8, 8, 8}, "grown again");
  EXPECT_EQ(sizeof(CIndexList), 16u);
}

}  // namespace
