// Helpers of the object-model tests: byte capture of one record, little-
// endian byte builders for hand-made fixtures, and whole-stream round trips.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "qv/object/Base.h"
#include "qv/object/ClassCreator.h"
#include "qv/object/Records.h"
#include "qv/persistence/IoBuffer.h"
#include "qv/persistence/Stream.h"
#include "qv/uniqueid/UniqueId.h"
#include "qvtest/ByteBuilder.h"

namespace qvtest {

using Bytes = std::vector<std::uint8_t>;

// Captures what an object's Save writes.
class ByteSink final : public QV::CIoStream {
 public:
  QV::Result SetIoBuffer(QV::CIoBuffer*) override { return 0; }
  QV::Result SetProgress(QV::CProgress*) override { return 0; }
  QV::Result Read(void*, std::uint64_t, std::uint64_t) override { return QV::QV_E_NOT_SUPPORTED; }
  QV::Result Write(const void* s, std::uint64_t n) override {
    auto* p = static_cast<const std::uint8_t*>(s);
    Data.insert(Data.end(), p, p + n);
    return 0;
  }
  QV::Result Skip(std::uint32_t) override { return QV::QV_E_NOT_SUPPORTED; }
  QV::Result GetFolder(QV::WString&) override { return 0; }
  QV::Result GetVersion(std::int32_t& v) override { v = 306; return 0; }
  bool RegisterObject(std::uint64_t, QV::CLoadContext*) override { return false; }
  QV::CBase* FindObjectById(std::uint64_t) override { return nullptr; }
  void AddCollectedObject(QV::CBase*) override {}
  QV::Result GetClassVersion(std::int32_t& v, const QV::CRtti* r) override { v = r->Version(); return 0; }
  QV::Result SetClassVersion(const QV::CRtti*, std::int32_t) override { return 0; }
  bool HasClassVersion(const QV::CRtti*) override { return false; }
  void ClearClassVersions() override {}
  void DeferReference(std::uint64_t, QV::CBase*) override {}
  Bytes Data;
};

inline Bytes SaveBytes(const QV::CBase& object) {
  ByteSink sink;
  EXPECT_EQ(object.Save(sink, nullptr), QV::QV_OK);
  EXPECT_EQ(sink.Data.size(), object.GetDiskSize()) << "disk size must equal the bytes written";
  return sink.Data;
}

// The byte builder of the fixtures, with the class version chunk of the
// older layouts.
struct B : qvtest::TByteBuilder<B> {
  B& Ver(int major, int minor) { return I32(major).I32(minor); }
};

// Registers every creator the object model provides (idempotent).
inline void EnsureCreators() {
  static bool done = [] { QV::RegisterCreatorLists(); return true; }();
  (void)done;
}

// Writes the roots into a whole stream and answers its bytes.
inline Bytes WriteStream(QV::CStream& stream, std::uint32_t flags = QV::kStreamAllSections) {
  QV::CMemoryIoBuffer buffer;
  stream.SetIoBuffer(&buffer);
  EXPECT_EQ(stream.WriteAll(flags), QV::QV_OK);
  stream.SetIoBuffer(nullptr);
  return Bytes(buffer.GetData(), buffer.GetData() + buffer.GetWritten());
}

inline Bytes WriteRoots(const std::vector<QV::CBase*>& roots) {
  QV::CStream stream;
  for (QV::CBase* r : roots) stream.AddRootNode(r);
  return WriteStream(stream);
}

// Reads a whole stream; the stream keeps what it loaded.
inline QV::Result ReadStream(QV::CStream& stream, const Bytes& bytes, std::uint32_t lenient = 0,
                             std::uint32_t flags = QV::kStreamAllSections) {
  EnsureCreators();
  QV::CMemoryIoBuffer buffer;
  buffer.Attach(bytes.size(), bytes.data());
  stream.SetIoBuffer(&buffer);
  const QV::Result r = stream.ReadAll(lenient, flags);
  stream.SetIoBuffer(nullptr);
  return r;
}

// A stream of version 301 (sectioned, classes by narrow name, no table,
// no digest) whose objects section holds the given items.
inline Bytes Stream301(const Bytes& items) {
  B b;
  for (char c : std::string("_QVNorq")) b.U8(std::uint8_t(c));
  b.I32(3).I32(1);
  b.U32(0).U32(0).U32(0);  // thumbnail, object table, extend info
  b.U32(std::uint32_t(items.size())).Append(items);
  return b.v;
}

// One item of a 301 objects section: class name, record size, record.
inline Bytes Item301(const std::string& className, const Bytes& record, bool root = false) {
  B b;
  if (root) b.Narrow("_Root");
  b.Narrow(className).U32(std::uint32_t(record.size())).Append(record);
  return b.v;
}

// The legacy base part (class version 2.2, 8-byte id, name).
inline Bytes LegacyBase(std::uint64_t id, const std::u16string& name = u"") {
  return B().Ver(2, 2).U64(id).Wide(name).v;
}

// The legacy custom-data part of stream version 301: base part, then the
// custom-data version chunk (2.3) and the 8-byte next reference.
inline Bytes LegacyCustomData(std::uint64_t id, std::uint64_t next = 0, const std::u16string& name = u"") {
  return B().Append(LegacyBase(id, name)).Ver(2, 3).U64(next).v;
}

}  // namespace qvtest

namespace qvtest {

// A current stream (306) without digest whose class table holds the given
// (class id, version) entries and whose objects body holds the items.
inline Bytes Stream306(const std::vector<std::pair<std::uint64_t, std::uint32_t>>& versions, const Bytes& items) {
  B table;
  if (!versions.empty()) {
    table.U32(std::uint32_t(4 + 12 * versions.size())).U32(std::uint32_t(versions.size()));
    for (auto& [id, v] : versions) table.U64(id).U32(v);
  } else {
    table.U32(0);
  }
  B b;
  for (char c : std::string("_QVNorq")) b.U8(std::uint8_t(c));
  b.I32(3).I32(6).U8(0).U8(0);
  b.Append(table.v).U32(0).U32(0).U32(0).I32(3).I32(6);
  const Bytes body = B().Append(table.v).Append(items).v;
  b.U32(std::uint32_t(body.size())).Append(body);
  return b.v;
}

// One item of a current objects body: optional root marker, class id, size, record.
inline Bytes Item306(std::uint64_t classId, const Bytes& recordAfterSize, bool root = false) {
  B b;
  if (root) b.U64(0x7FFFFFFFFFFFFFFFull);
  b.U64(classId).U32(std::uint32_t(recordAfterSize.size())).Append(recordAfterSize);
  return b.v;
}

// The current custom-data part after the size field: id, name, own chain, next.
inline Bytes CustomData306(std::uint64_t id, std::uint64_t chain = 0, std::uint64_t next = 0,
                           const std::u16string& name = u"") {
  return B().U64(id).Wide(name).U64(chain).U64(next).v;
}

// Saves the object as the only root, reads it back and saves again: both
// saves give the same bytes. Answers the loaded root.
inline QV::CPointer<QV::CBase> ExpectStreamRoundTrip(const std::function<QV::CPointer<QV::CBase>()>& build) {
  QV::ResetUniqueIDs(1);
  QV::CPointer<QV::CBase> original = build();
  const Bytes first = WriteRoots({original.Get()});
  QV::ResetUniqueIDs(1);
  QV::CStream loaded;
  EXPECT_EQ(ReadStream(loaded, first), QV::QV_OK);
  QV::CPointer<QV::CBase> back = loaded.GetRootNode(0);
  if (!back) {
    ADD_FAILURE() << "no root came back";
    return back;
  }
  EXPECT_EQ(WriteRoots({back.Get()}), first);
  return back;
}

}  // namespace qvtest
