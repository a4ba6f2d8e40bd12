// Byte builders and memory streams for the control tests.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "qv/persistence/IoBuffer.h"
#include "qv/persistence/MemberLink.h"
#include "qv/persistence/Stream.h"

#include "qvtest/ByteBuilder.h"

namespace control_test {

using Bytes = std::vector<std::uint8_t>;

// Little-endian byte builder for hand-made records.
using B = qvtest::ByteBuilder;

// The records that come before a control's own class in a stream of
// version 301: object (id 41, the given name), world object and control
// 2.05 parts, each with its class pair.
inline B OlderControlParts(const std::u16string& name = u"S") {
  B b;
  b.U32(2).U32(2).U64(41).Wide(name);
  b.U32(2).U32(2).U64(0).U64(0).U64(0);
  b.U32(2).U32(5).I32(0).F32(0.0f).F32(1.0f).F32(1.0f).U8(1).U64(0).U64(0).U32(0);
  return b;
}

// The same followed by the transform control 2.02 part.
inline B OlderTransformControlParts(const std::u16string& name = u"S") {
  B b = OlderControlParts(name);
  b.U32(2).U32(2).I32(0);
  return b;
}

// The same followed by the data control 2.01 part.
inline B OlderDataControlParts(const std::u16string& name = u"S") {
  B b = OlderControlParts(name);
  b.U32(2).U32(1);
  return b;
}

// The current-form parts before a data control's own: object (id 41, the
// given name), world object, control and data control with their defaults.
inline B CurrentDataControlParts(const std::u16string& name = u"F") {
  B b;
  b.U64(41).Wide(name).U64(0);
  b.U64(0).U64(0);
  b.I32(0).F32(0.0f).F32(1.0f).F32(1.0f).U8(1).U64(0).U64(0).U32(0);
  b.I32(0);
  return b;
}

// A counted list of floats or of signed integers, as older records hold them.
inline B Floats(std::initializer_list<float> fs) {
  B b;
  b.U32(static_cast<std::uint32_t>(fs.size()));
  for (float f : fs) b.F32(f);
  return b;
}

inline B Ints(std::initializer_list<std::int32_t> is) {
  B b;
  b.U32(static_cast<std::uint32_t>(is.size()));
  for (std::int32_t i : is) b.I32(i);
  return b;
}

// A stream of a given version reading from bytes or writing into memory.
class MemStream {
 public:
  explicit MemStream(std::int32_t version) {
    Link->AddRef();
    Buffer.Allocate(1 << 16);
    Stream.SetVersion(version);
    Stream.SetIoBuffer(&Buffer);
  }
  MemStream(std::int32_t version, const Bytes& bytes) : Data(bytes) {
    Link->AddRef();
    Buffer.Attach(Data.size(), Data.data());
    Stream.SetVersion(version);
    Stream.SetIoBuffer(&Buffer);
  }
  ~MemStream() {
    Stream.SetIoBuffer(nullptr);
    Link->Release();
  }
  Bytes Written() const { return Bytes(Buffer.GetData(), Buffer.GetData() + Buffer.GetWritten()); }
  bool AtEnd() const { return Buffer.IsAtEnd(); }

  Bytes Data;
  QV::CMemoryIoBuffer Buffer;
  QV::CStream Stream;
  // Counted: the stream keeps the contexts of the objects it registers.
  QV::CLoadContext* Link = new QV::CLoadContext;
};

// Loads a record of a stream version into a new T; a record that loads
// must have been read to its end.
template <class T>
QV::Result LoadRecord(std::int32_t version, const B& record, QV::CPointer<T>& out) {
  MemStream s(version, record.v);
  out = new T;
  const QV::Result r = out->Load(s.Stream, *s.Link, nullptr);
  if (r == QV::QV_OK) {
    EXPECT_TRUE(s.AtEnd());
  }
  return r;
}

// Loads an older record (stream version 301) into a new T.
template <class T>
QV::Result LoadOlderRecord(const B& record, QV::CPointer<T>& out) {
  return LoadRecord(301, record, out);
}

// What Save writes after the record header (class id and size), which must
// be as long as the object says.
template <class T>
Bytes SavedBody(const T& object) {
  MemStream s(306);
  EXPECT_EQ(object.Save(s.Stream, nullptr), QV::QV_OK);
  Bytes bytes = s.Written();
  EXPECT_EQ(bytes.size(), object.GetDiskSize());
  return Bytes(bytes.begin() + 12, bytes.end());
}

}  // namespace control_test
