// Records of the material controls as their Load reads them, for the
// control tests: current records made by saving, and the parts that come
// before a control's own in a stream of version 301.
#pragma once

#include "../../engine/control/ControlTestSupport.h"
#include <string>
#include <vector>

#include "qv/object/Base.h"
#include "qv/object/MemberVisitor.h"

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

// Every shorter cut of a record fails to load (and reads nothing past its
// end); the whole record loads.
template <class Control>
void LoadsOnlyWhole(const Bytes& record, std::int32_t streamVersion) {
  for (std::size_t n = 0; n <= record.size(); ++n) {
    MemStream s(streamVersion, Bytes(record.begin(), record.begin() + static_cast<std::ptrdiff_t>(n)));
    QV::CPointer<Control> c(new Control);
    const QV::Result r = c->Load(s.Stream, *s.Link, nullptr);
    if (n < record.size()) {
      EXPECT_NE(r, QV::QV_OK) << n;
    } else {
      EXPECT_EQ(r, QV::QV_OK);
    }
  }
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

// The names a member description reports, one line each: "[" before a
// group's title, "#" before an item's index, "(" and the count after a
// list's title, "3" after a colour and "!" after a read-only value.
struct MemberNames : QV::IMemberVisitor {
  std::vector<std::string> Lines;
  static std::string Narrow(const QV::WString& s) { return std::string(s.begin(), s.end()); }
  void Add(const QV::WString& n, const char* tail = "") { Lines.push_back(Narrow(n) + tail); }
  void BeginGroup(const QV::WString& t) override { Lines.push_back("[" + Narrow(t)); }
  void BeginList(const QV::WString& t, std::int32_t n) override { Add(t, ("(" + std::to_string(n)).c_str()); }
  void BeginListItem(std::int32_t i) override { Lines.push_back("#" + std::to_string(i)); }
  void MemberUInt(const QV::WString& n, std::uint32_t*, bool ro) override { Add(n, ro ? "!" : ""); }
  void MemberInt(const QV::WString& n, std::int32_t*, bool) override { Add(n); }
  void MemberFloat(const QV::WString& n, float*, bool) override { Add(n); }
  void MemberVector3(const QV::WString& n, float*, bool) override { Add(n, "3"); }
  void MemberEnum(const QV::WString& n, std::int32_t*, const QV::WString*, std::int32_t, bool) override { Add(n); }
};

}  // namespace material_records
