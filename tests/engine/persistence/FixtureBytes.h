// Builds object-graph stream bytes by hand, field by field, for tests that
// need exact layouts (older versions, damaged files).
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "qv/foundation/Md5.h"
#include "qv/foundation/WString.h"
#include "qv/persistence/QVLzma.h"
#include "qvtest/ByteBuilder.h"

namespace QV::Fixture {

class Bytes : public qvtest::TByteBuilder<Bytes> {
 public:
  // The 32-character digest text of these bytes.
  std::string Digest() const { return Md5Hex(v.data(), v.size()); }
};

// An object record of a sectioned stream above 301: class id, record size,
// object id, name, custom-data head 0, then the class data.
inline Bytes Record(std::uint64_t classId, std::uint64_t objectId, const WString& name,
                    const Bytes& classData = {}) {
  Bytes body;
  body.U64(objectId).Wide(name).U64(0).Append(classData);
  Bytes r;
  r.U64(classId).Sized(body);
  return r;
}

// An older record (up to 301): u32 record size, then the base level's
// version, id and name; the class name precedes it (written by the caller).
inline Bytes OlderRecord(std::uint32_t major, std::uint32_t minor, std::uint64_t objectId, const WString& name) {
  Bytes body;
  body.U32(major).U32(minor);
  if (major * 100 + minor > 200)
    body.U64(objectId);
  else
    body.U32(static_cast<std::uint32_t>(objectId));
  body.Wide(name);
  Bytes r;
  r.Sized(body);
  return r;
}

constexpr std::uint64_t kRootMarker = 0x7FFFFFFFFFFFFFFFull;

inline Bytes Header(std::int32_t major, std::int32_t minor, bool compressed, bool digest) {
  Bytes h;
  h.Ascii("_QVNorq").I32(major).I32(minor);
  if (major * 100 + minor >= 302) h.U8(compressed).U8(digest);
  return h;
}

inline Bytes ClassTable(const std::vector<std::pair<std::uint64_t, std::uint32_t>>& classes) {
  Bytes t;
  if (classes.empty()) return t.U32(0);
  t.U32(static_cast<std::uint32_t>(4 + 12 * classes.size())).U32(static_cast<std::uint32_t>(classes.size()));
  for (const auto& [id, version] : classes) t.U64(id).U32(version);
  return t;
}

inline const std::vector<std::pair<std::uint64_t, std::uint32_t>> kClasses = {{0x11c05050, 211}, {0x7000000000000001, 101}};

struct Built {
  std::vector<std::uint8_t> bytes;
  std::size_t thumbnailNameAt = 0;  // a byte of the thumbnail's name
  std::size_t bodyAt = 0;           // first byte of the objects body
};

// A version-306 stream with a thumbnail, an object table, two extend-info
// records and two objects (the first a root).
inline Built BuildCurrent(bool compressed, bool digest) {
  Built b;
  Bytes s = Fixture::Header(3, 6, compressed, digest);
  s.Append(Fixture::ClassTable(kClasses));
  const Bytes thumb = Fixture::Record(0x55, 90, u"thumb", Bytes().U8(1).U8(2));
  b.thumbnailNameAt = s.Size() + 4 + 12 + 8 + 4;
  s.Sized(thumb);

  Bytes table;
  table.U32(1).Append(Fixture::Record(0x7000000000000001, 91, u"tabled"));
  if (digest) table.Ascii(table.Digest());
  s.Sized(table);

  Bytes info;
  info.U32(2)
      .Append(Fixture::Record(0x66, 92, u"__KZ_FILE_DATA_TYPE_", Bytes().U32(0x01000400)))
      .Append(Fixture::Record(0x66, 93, u"FileAppVersion"));
  s.Sized(info);
  s.I32(3).I32(6);

  Bytes body = Fixture::ClassTable(kClasses);
  body.U64(Fixture::kRootMarker).Append(Fixture::Record(0x11c05050, 1, u"Root", Bytes().U32(7)));
  body.Append(Fixture::Record(0x11c05050, 2, u"Child"));
  Bytes stored = body;
  if (compressed) {
    CQVLzma codec;
    std::uint8_t* packed = nullptr;
    std::uint64_t length = 0;
    if (Failed(codec.Encode(body.v.data(), body.Size(), packed, length, nullptr, nullptr))) return b;
    stored = Bytes().Raw(packed, length);
    delete[] packed;
  }
  if (digest) stored.Ascii(stored.Digest());
  b.bodyAt = s.Size() + 4;
  s.Sized(stored);
  b.bytes = s.v;
  return b;
}

}  // namespace QV::Fixture
