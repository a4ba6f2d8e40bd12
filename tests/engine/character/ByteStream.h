// A stream over a byte vector for the record and encoding tests: writes
// append, reads take from the front and fail without moving when short, and
// it tells how many bytes are left.
#pragma once

#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "qv/object/Base.h"
#include "qv/persistence/IoStream.h"
#include "qv/persistence/StreamIo.h"

namespace qvtest {

using Bytes = std::vector<std::uint8_t>;

// Reads and writes share one vector: a write appends to Data while reads and skips advance Pos, so
// a test can save into a stream and read the same bytes back. The lookups a load or save asks for
// come from public maps that a test fills beforehand. These methods never move Pos past
// Data.size(), which keeps the unsigned difference of the two from wrapping.
class ByteStream final : public QV::CIoStream, public QV::IStreamBudget {
 public:
  ByteStream() = default;
  explicit ByteStream(Bytes data, std::int32_t version = 306) : Data(std::move(data)), Version(version) {}

  QV::Result SetIoBuffer(QV::CIoBuffer*) override { return 0; }
  QV::Result SetProgress(QV::CProgress*) override { return 0; }
  QV::Result Read(void* dest, std::uint64_t destSize, std::uint64_t count) override {
    // destSize is the room at dest and count the bytes wanted. A null dest is refused even when
    // count is 0.
    if (!dest || destSize < count) return QV::QV_E_INVALID_ARG;
    // Comparing with the bytes left avoids adding Pos and count, which could overflow for a huge
    // count. With 10 bytes and Pos at 8, a count of 3 exceeds the 2 left and Pos stays at 8.
    if (count > Data.size() - Pos) return static_cast<QV::Result>(0x80000004u);
    std::memcpy(dest, Data.data() + Pos, count);
    Pos += count;
    return 0;
  }
  QV::Result Write(const void* s, std::uint64_t n) override {
    if (!s && n) return QV::QV_E_INVALID_ARG;
    auto* p = static_cast<const std::uint8_t*>(s);
    Data.insert(Data.end(), p, p + n);
    return 0;
  }
  QV::Result Skip(std::uint32_t n) override {
    if (n > Data.size() - Pos) return static_cast<QV::Result>(0x80000004u);
    Pos += n;
    return 0;
  }
  QV::Result GetFolder(QV::WString&) override { return 0; }
  QV::Result GetVersion(std::int32_t& v) override {
    v = Version;
    return 0;
  }
  bool RegisterObject(std::uint64_t, QV::CLoadContext*) override { return true; }
  QV::CBase* FindObjectById(std::uint64_t id) override {
    auto it = Objects.find(id);
    return it == Objects.end() ? nullptr : it->second;
  }
  void AddCollectedObject(QV::CBase*) override {}
  // A class without an entry reports the version in its own CRtti, so an entry is what makes a
  // record load as an older one.
  QV::Result GetClassVersion(std::int32_t& v, const QV::CRtti* r) override {
    auto it = ClassVersions.find(r);
    v = it == ClassVersions.end() ? r->Version() : it->second;
    return 0;
  }
  QV::Result SetClassVersion(const QV::CRtti* r, std::int32_t v) override {
    ClassVersions[r] = v;
    return 0;
  }
  bool HasClassVersion(const QV::CRtti* r) override { return ClassVersions.count(r) != 0; }
  void ClearClassVersions() override { ClassVersions.clear(); }
  void DeferReference(std::uint64_t id, QV::CBase*) override { Deferred.push_back(id); }
  // An id without an entry is written unchanged.
  std::uint64_t GetWrittenId(std::uint64_t id) override {
    auto it = WrittenIds.find(id);
    return it == WrittenIds.end() ? id : it->second;
  }
  std::uint64_t BytesLeft() const override { return Data.size() - Pos; }

  Bytes Data;
  std::size_t Pos = 0;
  std::int32_t Version = 306;
  std::map<const QV::CRtti*, std::int32_t> ClassVersions;
  std::map<std::uint64_t, QV::CBase*> Objects;
  std::vector<std::uint64_t> Deferred;
  std::map<std::uint64_t, std::uint64_t> WrittenIds;  // object id -> the id written for it
};

// Little-endian byte builder for fixtures.
struct B {
  Bytes d;
  B& u8(std::uint8_t v) { d.push_back(v); return *this; }
  // Shifting gives the same order on every host: 0x01020304 is stored as 04 03 02 01.
  B& u32(std::uint32_t v) { for (int i = 0; i < 4; ++i) d.push_back(std::uint8_t(v >> (8 * i))); return *this; }
  B& i32(std::int32_t v) { return u32(static_cast<std::uint32_t>(v)); }
  B& u64(std::uint64_t v) { for (int i = 0; i < 8; ++i) d.push_back(std::uint8_t(v >> (8 * i))); return *this; }
  B& f32(float f) { std::uint32_t u; std::memcpy(&u, &f, 4); return u32(u); }
  B& floats(std::initializer_list<float> fs) { for (float f : fs) f32(f); return *this; }
  // The prefix counts UTF-16 units, not bytes, and no terminator follows: u"Root" takes 4 + 8 = 12
  // bytes.
  B& wstr(const std::u16string& s) {
    u32(std::uint32_t(s.size()));
    for (char16_t c : s) { d.push_back(std::uint8_t(c)); d.push_back(std::uint8_t(c >> 8)); }
    return *this;
  }
  B& bytes(const Bytes& b) { d.insert(d.end(), b.begin(), b.end()); return *this; }
  B& zeros(std::size_t n) { d.insert(d.end(), n, 0); return *this; }
};

}  // namespace qvtest
