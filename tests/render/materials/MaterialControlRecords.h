// Records of the material controls as their Load reads them, for the
// control tests: current records made by saving, and the parts that come
// before a control's own in a stream of version 301.
#pragma once

#include "../../engine/control/ControlTestSupport.h"
#include "qv/object/Base.h"

namespace material_records {

using control_test::B;
using control_test::Bytes;
using control_test::MemStream;

// What Save writes, less the 12-byte record header that the stream reader
// takes; its length is the object's disk size.
inline Bytes RecordOf(const QV::CBase& object) {
  MemStream out(306);
  EXPECT_EQ(object.Save(out.Stream, nullptr), QV::QV_OK);
  const Bytes bytes = out.Written();
  EXPECT_EQ(bytes.size(), object.GetDiskSize());
  return Bytes(bytes.begin() + 12, bytes.end());
}

// The data-control part of the current layout: the record of an empty
// control without the `ownBytes` of its empty lists.
template <class Control>
Bytes DataPart(std::size_t ownBytes) {
  Bytes bytes = RecordOf(*QV::CPointer<Control>(new Control));
  bytes.resize(bytes.size() - ownBytes);
  return bytes;
}

// Object, world-object, control 2.05 (with its weight and frequency),
// data-control 2.01 and material data control 2.00 parts, then the
// class's own 2.`minor` version chunk.
inline B OlderMaterialParts(std::uint32_t minor, float weight = 1.0f, float frequency = 1.0f) {
  B b;
  b.U32(2).U32(2).U64(41).Wide(u"M");
  b.U32(2).U32(2).U64(0).U64(0).U64(0);
  b.U32(2).U32(5).I32(0).F32(0.0f).F32(weight).F32(frequency).U8(1).U64(0).U64(0).U32(0);
  b.U32(2).U32(1);
  b.U32(2).U32(0);
  b.U32(2).U32(minor);
  return b;
}

}  // namespace material_records
