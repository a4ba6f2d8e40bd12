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

#include "qvtest/ByteBuilder.h"

namespace stream_bytes {

using Bytes = std::vector<std::uint8_t>;

// Little-endian byte builder.
using B = qvtest::ByteBuilder;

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

// A version-301 stream of records, each under its class name; the first
// is the root.
inline Bytes OlderStream(const std::vector<std::pair<std::string, B>>& records) {
  B s;
  s.Ascii("_QVNorq").I32(3).I32(1);
  s.U32(0).U32(0).U32(0);
  B body;
  body.Narrow("_Root");
  for (const auto& [className, record] : records) body.Narrow(className).Sized(record);
  s.Sized(body);
  return s.v;
}

// A version-301 stream with one root record of the given class.
inline Bytes OlderStream(const std::string& className, const B& record) { return OlderStream({{className, record}}); }

// The base and world-object parts of an older record (class versions 2.2).
inline B OlderBaseAndTelra(std::uint64_t id, const std::u16string& name) {
  B b;
  b.U32(2).U32(2).U64(id).Wide(name);    // CBase 2.2
  b.U32(2).U32(2).U64(0).U64(0).U64(0);  // CTelra 2.2: two chains and the custom data
  return b;
}

// The parts of an older record up to the spatial object (stream 301):
// spatial 2.5 with an identity basis, no attachments, active and shown.
inline B OlderSpatialParts(const std::u16string& name, std::uint64_t id = 1) {
  B rec = OlderBaseAndTelra(id, name);
  rec.U32(2).U32(5);
  rec.Floats({1, 0, 0, 0, 1, 0, 0, 0, 1}).Floats({0, 0, 0}).Floats({1, 1, 1});
  rec.U32(0).U64(0).U64(0).U8(1).U8(0).U8(0).I32(2);
  return rec;
}

// The same followed by the node 2.5 part without children.
inline B OlderNodeParts(const std::u16string& name, std::uint64_t id = 1) {
  B rec = OlderSpatialParts(name, id);
  rec.U32(2).U32(5).U32(0).U8(1).U8(1).U8(0).U8(0).U32(0).U8(1).F32(5.0f);
  return rec;
}

// The world-object part of a current record: no control chains.
inline B CurrentTelra() {
  B b;
  b.U64(0).U64(0);
  return b;
}

}  // namespace stream_bytes
