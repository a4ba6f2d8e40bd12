// Little-endian byte builder for hand-made fixtures: each call appends one
// value and answers the builder, so a record reads as one chain:
//   B().U32(2).Wide(u"name").F32(1.5f).Sized(body).v
// Derive from TByteBuilder<Self> to add calls of a fixture's own (the
// chain keeps the derived type).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <string>
#include <type_traits>
#include <vector>

namespace qvtest {

template <class Self>
class TByteBuilder {
 public:
  Self& U8(std::uint8_t x) { return Raw(&x, 1); }
  Self& U16(std::uint16_t x) { return Le(x); }
  Self& U32(std::uint32_t x) { return Le(x); }
  Self& I32(std::int32_t x) { return Le(static_cast<std::uint32_t>(x)); }
  Self& U64(std::uint64_t x) { return Le(x); }
  Self& F32(float x) {
    std::uint32_t u;
    std::memcpy(&u, &x, 4);
    return Le(u);
  }
  Self& F64(double x) {
    std::uint64_t u;
    std::memcpy(&u, &x, 8);
    return Le(u);
  }
  Self& Floats(std::initializer_list<float> fs) {
    for (float f : fs) F32(f);
    return self();
  }
  // The bytes of a trivially copyable value as it lies in memory (a matrix,
  // a transform).
  template <class T>
  Self& Value(const T& x) {
    static_assert(std::is_trivially_copyable_v<T>);
    return Raw(&x, sizeof x);
  }
  // Characters without a count.
  Self& Ascii(const std::string& s) { return Raw(s.data(), s.size()); }
  // A u32 byte count and the bytes.
  Self& Narrow(const std::string& s) { return U32(static_cast<std::uint32_t>(s.size())).Ascii(s); }
  // A u32 count of UTF-16 units and the units.
  Self& Wide(const std::u16string& s) {
    U32(static_cast<std::uint32_t>(s.size()));
    for (char16_t c : s) U16(static_cast<std::uint16_t>(c));
    return self();
  }
  Self& Raw(const void* p, std::size_t n) {
    const auto* b = static_cast<const std::uint8_t*>(p);
    v.insert(v.end(), b, b + n);
    return self();
  }
  Self& Append(const std::vector<std::uint8_t>& o) { return Raw(o.data(), o.size()); }
  Self& Append(const TByteBuilder& o) { return Append(o.v); }
  // A u32 size followed by the bytes.
  Self& Sized(const TByteBuilder& o) { return U32(static_cast<std::uint32_t>(o.v.size())).Append(o); }
  std::size_t Size() const { return v.size(); }

  std::vector<std::uint8_t> v;

 private:
  template <class U>
  Self& Le(U x) {
    for (std::size_t i = 0; i < sizeof(U); ++i) v.push_back(static_cast<std::uint8_t>(x >> (8 * i)));
    return self();
  }
  Self& self() { return static_cast<Self&>(*this); }
};

class ByteBuilder : public TByteBuilder<ByteBuilder> {};

}  // namespace qvtest
