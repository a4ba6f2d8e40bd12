// The static record of a reflective class and the class id of a class name:
// what streams key class versions by and write into their class tables.
// The object model keeps the registry of the records.
#pragma once

#include <cstdint>

namespace QV {

// 64-bit class id of a class's id name (the name of a nested class is the
// outer and inner names joined). All arithmetic wraps in 64 bits.
constexpr std::uint64_t MakeClassId(const char* name, std::int32_t extra = 0) {
  char s[256] = {};
  std::size_t n = 0;
  while (name[n] != '\0' && n < sizeof(s) - 1) {
    const char c = name[n];
    s[n] = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    ++n;
  }
  std::size_t len = n;  // the copy's current length
  std::size_t counted = 0;
  if (n <= 12) {
    counted = n - 1;
  } else {
    // Drop vowels from index 1 on until index 12 or a length of 12 is reached.
    std::size_t i = 1;
    while (i < 12 && len > 12) {
      const char c = s[i];
      if (c == 'a' || c == 'e' || c == 'i' || c == 'o' || c == 'u') {
        for (std::size_t k = i; k + 1 < len; ++k) s[k] = s[k + 1];
        --len;
      } else {
        ++i;
      }
    }
    counted = 11;
  }
  std::uint64_t p = 0, weight = 1;
  for (std::size_t k = 1; k <= counted && k < len; ++k) {
    const std::int64_t term = static_cast<std::int64_t>(static_cast<signed char>(s[k])) - 97;
    p += static_cast<std::uint64_t>(term) * weight;
    weight *= 26;
  }
  return p * 4096u + static_cast<std::uint64_t>(n) * 16u +
         static_cast<std::uint64_t>(static_cast<std::int64_t>(extra));
}

// The static record of one reflective class.
class CRtti {
 public:
  const char* Name;     // record name ("CStickyKey" for a nested class)
  const CRtti* Base;    // record of the direct base, or null
  std::int32_t MajorVersion;
  std::int32_t MinorVersion;
  std::uint64_t ClassId;

  constexpr CRtti(const char* name, const CRtti* base, std::int32_t major, std::int32_t minor,
                  std::uint64_t id)
      : Name(name), Base(base), MajorVersion(major), MinorVersion(minor), ClassId(id) {}
  // A record whose id comes from its own name.
  constexpr CRtti(const char* name, const CRtti* base, std::int32_t major, std::int32_t minor)
      : CRtti(name, base, major, minor, MakeClassId(name)) {}

  // major x 100 + minor, the version number that files carry.
  constexpr std::int32_t Version() const { return MajorVersion * 100 + MinorVersion; }
  // Whether this record is `other` or derives from it (ids compared).
  bool IsA(const CRtti& other) const {
    for (const CRtti* r = this; r; r = r->Base)
      if (r->ClassId == other.ClassId) return true;
    return false;
  }
};

}  // namespace QV
