// Hand-made object-graph streams for tests of record layouts: a byte
// builder and one-root streams of the current (306) and older (301) forms.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "qv/foundation/Md5.h"
#include "qv/persistence/Stream.h"

namespace stream_bytes {

using Bytes = std::vector<std::uint8_t>;

// Little-endian byte builder.
struct B {
  Bytes v;
  B& U8(std::uint8_t x) { return Raw(&x, 1); }
  B& U32(std::uint32_t x) { return Raw(&x, 4); }
  B& I32(std::int32_t x) { return Raw(&x, 4); }
  B& U64(std::uint64_t x) { return Raw(&x, 8); }
  B& F32(float x) { return Raw(&x, 4); }
  B& Floats(std::initializer_list<float> fs) {
    for (float f : fs) F32(f);
    return *this;
  }
  B& Ascii(const std::string& s) { return Raw(s.data(), s.size()); }
  B& Narrow(const std::string& s) { return U32(static_cast<std::uint32_t>(s.size())).Ascii(s); }
  B& Wide(const std::u16string& s) {
    U32(static_cast<std::uint32_t>(s.size()));
    return Raw(s.data(), 2 * s.size());
  }
  B& Raw(const void* p, std::size_t n) {
    const auto* b = static_cast<const std::uint8_t*>(p);
    v.insert(v.end(), b, b + n);
    return *this;
  }
  B& Append(const B& o) { return Raw(o.v.data(), o.v.size()); }
  B& Append(const Bytes& o) { return Raw(o.data(), o.size()); }
  B& Sized(const B& o) { return U32(static_cast<std::uint32_t>(o.v.size())).Append(o); }
};

// A version-306 stream holding one root record (object id 77); `versions`
// lists the class versions of the stream's table, every other class reads
// as its own version.
inline Bytes CurrentStream(const std::vector<std::pair<std::uint64_t, std::uint32_t>>& versions,
                           std::uint64_t classId, const B& classData, const std::u16string& name) {
  B table;
  table.U32(static_cast<std::uint32_t>(4 + 12 * versions.size())).U32(static_cast<std::uint32_t>(versions.size()));
  for (auto [id, ver] : versions) table.U64(id).U32(ver);
  B s;
  s.Ascii("_QVNorq").I32(3).I32(6).U8(0).U8(1).Append(table);
  s.U32(0).U32(0).U32(0).I32(3).I32(6);
  B record;
  record.U64(77).Wide(name).U64(0).Append(classData);
  B body;
  body.Append(table).U64(QV::kStreamRootMarker).U64(classId).Sized(record);
  const std::string digest = QV::Md5Hex(body.v.data(), body.v.size());
  B objects = body;
  objects.Ascii(digest);
  s.Sized(objects);
  return s.v;
}

// A version-301 stream with one root record of the given class.
inline Bytes OlderStream(const std::string& className, const B& record) {
  B s;
  s.Ascii("_QVNorq").I32(3).I32(1);
  s.U32(0).U32(0).U32(0);
  B body;
  body.Narrow("_Root").Narrow(className).Sized(record);
  s.Sized(body);
  return s.v;
}

// The base and world-object parts of an older record (class versions 2.2).
inline B OlderBaseAndTelra(std::uint64_t id, const std::u16string& name) {
  B b;
  b.U32(2).U32(2).U64(id).Wide(name);    // CBase 2.2
  b.U32(2).U32(2).U64(0).U64(0).U64(0);  // CTelra 2.2: two chains and the custom data
  return b;
}

// The world-object part of a current record: no control chains.
inline B CurrentTelra() {
  B b;
  b.U64(0).U64(0);
  return b;
}

}  // namespace stream_bytes
