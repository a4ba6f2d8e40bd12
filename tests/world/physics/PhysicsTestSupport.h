// Byte capture and direct record loads for the physics data tests.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "ControlTestSupport.h"
#include "RecordTestSupport.h"
#include "SceneFixtures.h"
#include "qv/object/Base.h"
#include "qv/physics/SpringStateControls.h"
#include "qv/scene/Node.h"

namespace physics_test {

using Bytes = std::vector<std::uint8_t>;
using B = qvtest::B;

// What a save call writes into a current (306) sink.
inline Bytes Captured(const std::function<QV::Result(QV::CIoStream&)>& save) {
  qvtest::ByteSink sink;
  EXPECT_EQ(save(sink), QV::QV_OK);
  return sink.Data;
}

inline Bytes Tail(const Bytes& all, std::size_t from) {
  return from <= all.size() ? Bytes(all.begin() + std::ptrdiff_t(from), all.end()) : Bytes();
}

struct Loaded {
  QV::Result result = QV::QV_OK;
  std::size_t queued = 0;  // ids waiting for the resolve step
  bool atEnd = false;
};

// Loads a record into the object from a stream of the given version; a
// current stream records the class versions given. Records of current
// streams are given as Save writes them: the class id and size in front
// (12 bytes), which the stream reads itself, are left out here.
inline Loaded LoadRecord(QV::CBase& object, std::int32_t streamVersion, const Bytes& bytes,
                         const std::vector<std::pair<const QV::CRtti*, std::int32_t>>& classVersions = {}) {
  control_test::MemStream s(streamVersion, streamVersion > 301 ? Tail(bytes, 12) : bytes);
  for (const auto& [record, v] : classVersions) s.Stream.SetClassVersion(record, v);
  Loaded out;
  out.result = object.Load(s.Stream, *s.Link, nullptr);
  out.queued = s.Link->PendingCount();
  out.atEnd = s.AtEnd();
  return out;
}

// The older spatial record: object, world object and spatial 2.11 parts
// (identity basis, active, shown).
inline B OlderSpatialRecord() {
  B older;
  older.U32(2).U32(2).U64(41).Wide(u"C").U32(2).U32(2).U64(0).U64(0).U64(0);
  older.U32(2).U32(11).Floats({1, 1, 1, 1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0});
  older.U32(0).U64(0).U64(0).U8(1).U8(0).U8(0).I32(2).U64(0);
  return older;
}

// Saves the root into a whole stream and reads it back into `in`; answers
// the loaded root (null when either step fails) and the saved bytes.
inline QV::CNode* ThroughStream(QV::CNode* root, QV::CStream& in, Bytes* saved = nullptr) {
  scene_test::Creators();
  QV::RegisterPhysicsClasses();
  const Bytes bytes = scene_test::SaveRoot(root);
  if (saved) *saved = bytes;
  if (bytes.empty() || QV::Failed(scene_test::ReadStream(in, bytes))) return nullptr;
  return QV::ObjectCast<QV::CNode>(in.GetRootNode(0));
}

// Records every member name the description reports, with enumeration
// sizes, object references and texts.
struct Names : QV::IMemberVisitor {
  std::vector<std::u16string> Calls;
  void BeginGroup(const QV::WString& t) override { Calls.push_back(u"group " + t); }
  void MemberBool(const QV::WString& n, bool*, bool) override { Calls.push_back(n); }
  void MemberInt(const QV::WString& n, std::int32_t*, bool) override { Calls.push_back(n); }
  void MemberUInt(const QV::WString& n, std::uint32_t*, bool) override { Calls.push_back(n); }
  void MemberUInt64(const QV::WString& n, std::uint64_t*, bool) override { Calls.push_back(n); }
  void MemberFloat(const QV::WString& n, float*, bool) override { Calls.push_back(n); }
  void MemberString(const QV::WString& n, QV::WString* v, bool) override { Calls.push_back(n + u"=" + *v); }
  void MemberEnum(const QV::WString& n, std::int32_t*, const QV::WString* names, std::int32_t count,
                  bool) override {
    const std::string digits = std::to_string(count);
    Calls.push_back(n + u" " + QV::WString(digits.begin(), digits.end()) + u" " + names[count - 1]);
  }
  void MemberVector3(const QV::WString& n, float*, bool readOnly) override {
    Calls.push_back(n + (readOnly ? u" (read-only)" : u""));
  }
  void MemberObject(const QV::WString& n, QV::CBase*) override { Calls.push_back(u"object " + n); }
  void BeginList(const QV::WString& n, std::int32_t) override { Calls.push_back(u"list " + n); }
  bool Has(const std::u16string& call) const {
    for (const auto& c : Calls)
      if (c == call) return true;
    return false;
  }
  // Whether the calls hold these in this order (others between them).
  bool InOrder(const std::vector<std::u16string>& wanted) const {
    std::size_t at = 0;
    for (const auto& c : Calls)
      if (at < wanted.size() && c == wanted[at]) ++at;
    return at == wanted.size();
  }
};

}  // namespace physics_test
