/*
 * Gives equal rows of a flat table the same number and returns, for each number, the index of one
 * row that has it. Rows are put into buckets by their first word and sorted there; a prefix sum
 * over the distinct counts then gives each bucket its own range of numbers, which lets the buckets
 * be handled in parallel. The numbers follow the word by word order of the rows.
 */
#include "DistinctRows.h"

#include <oneapi/tbb/blocked_range.h>
#include <oneapi/tbb/parallel_for.h>

#include <algorithm>
#include <numeric>

namespace QV::detail {

namespace {

bool RowLess(const std::uint32_t* a, const std::uint32_t* b, std::size_t from, std::size_t width) {
  for (std::size_t w = from; w < width; ++w)
    if (a[w] != b[w]) return a[w] < b[w];
  return false;
}

bool RowEqual(const std::uint32_t* a, const std::uint32_t* b, std::size_t from, std::size_t width) {
  for (std::size_t w = from; w < width; ++w)
    if (a[w] != b[w]) return false;
  return true;
}

}  // namespace

std::vector<std::uint32_t> NumberDistinctRows(const std::uint32_t* rows, std::size_t count, std::size_t width,
                                              std::uint32_t* number) {
  using oneapi::tbb::blocked_range;
  using oneapi::tbb::parallel_for;
  // Row indices are kept in 32 bits, so count has to fit in them, and width must be at least 1
  // when there are rows.
  std::vector<std::uint32_t> order(count);
  // Buckets by the first word (the position index, dense in practice); rows
  // whose first words are sparse go through one sort instead.
  std::uint32_t top = 0;
  for (std::size_t c = 0; c < count; ++c) top = std::max(top, rows[c * width]);
  std::vector<std::size_t> bucket;  // bucket b holds order[bucket[b] .. bucket[b + 1])
  // Rows of one bucket have the same first word, so comparing starts at the second.
  std::size_t from = 1;
  // Keeps the bucket table in proportion to the input: for 100 rows the largest first word may be
  // 1424.
  if (std::size_t{top} <= 4 * count + 1024) {
    bucket.assign(std::size_t{top} + 2, 0);
    // Counting one place higher turns the prefix sum into start positions. First words 2, 0, 2
    // count as 0, 1, 0, 2 and sum to 0, 1, 1, 3, so bucket 1 is empty and bucket 2 holds two rows.
    for (std::size_t c = 0; c < count; ++c) ++bucket[std::size_t{rows[c * width]} + 1];
    std::partial_sum(bucket.begin(), bucket.end(), bucket.begin());
    std::vector<std::size_t> fill(bucket.begin(), bucket.end() - 1);
    for (std::size_t c = 0; c < count; ++c) order[fill[rows[c * width]]++] = static_cast<std::uint32_t>(c);
  } else {
    bucket = {0, count};
    std::iota(order.begin(), order.end(), 0u);
    // The single bucket mixes first words, so they have to be compared too.
    from = 0;
  }
  const std::size_t buckets = bucket.size() - 1;
  // Each bucket sorted on its own, then its distinct rows counted.
  std::vector<std::uint32_t> distinct(buckets + 1, 0);
  parallel_for(blocked_range<std::size_t>(0, buckets, 1024), [&](const blocked_range<std::size_t>& range) {
    for (std::size_t b = range.begin(); b != range.end(); ++b) {
      const auto first = order.begin() + static_cast<std::ptrdiff_t>(bucket[b]);
      const auto last = order.begin() + static_cast<std::ptrdiff_t>(bucket[b + 1]);
      if (last - first > 1)
        std::sort(first, last, [&](std::uint32_t x, std::uint32_t y) {
          return RowLess(rows + std::size_t{x} * width, rows + std::size_t{y} * width, from, width);
        });
      std::uint32_t n = 0;
      for (auto it = first; it != last; ++it)
        if (it == first || !RowEqual(rows + std::size_t{*it} * width, rows + std::size_t{*(it - 1)} * width, from, width))
          ++n;
      distinct[b + 1] = n;
    }
  });
  std::partial_sum(distinct.begin(), distinct.end(), distinct.begin());
  std::vector<std::uint32_t> holder(distinct[buckets]);
  parallel_for(blocked_range<std::size_t>(0, buckets, 1024), [&](const blocked_range<std::size_t>& range) {
    for (std::size_t b = range.begin(); b != range.end(); ++b) {
      std::uint32_t n = distinct[b];
      for (std::size_t i = bucket[b]; i < bucket[b + 1]; ++i) {
        const std::uint32_t c = order[i];
        // Repeats the comparison of the first pass on the same order, so n stays below distinct[b
        // + 1] and out of the range of the next bucket.
        if (i != bucket[b] && !RowEqual(rows + std::size_t{c} * width, rows + std::size_t{order[i - 1]} * width, from, width))
          ++n;
        number[c] = n;
        // The last row of an equal run stays as the holder. Which one that is depends on
        // std::sort, which does not keep equal rows in order.
        holder[n] = c;
      }
    }
  });
  return holder;
}

}  // namespace QV::detail
