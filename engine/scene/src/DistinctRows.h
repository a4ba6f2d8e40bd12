// Numbering of corner keys: rows of a few 32-bit words, numbered by the rank
// of their value among the distinct rows in lexicographic order, so that
// equal rows share a number and the numbers run as a sorted list of the
// distinct rows would.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace QV::detail {

// `rows` holds `count` rows of `width` words (width 1 to 12). Fills
// number[c] for every row and answers, for each number in order, one row
// that holds it. Throws std::bad_alloc when memory runs out.
std::vector<std::uint32_t> NumberDistinctRows(const std::uint32_t* rows, std::size_t count, std::size_t width,
                                              std::uint32_t* number);

}  // namespace QV::detail
