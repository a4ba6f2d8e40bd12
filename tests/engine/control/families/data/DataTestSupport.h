// Shared pieces of the data-control tests: a member recorder, a record
// round trip through a memory stream and the records that precede a data
// control's own part in older streams.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ControlTestSupport.h"
#include "SceneFixtures.h"
#include "qv/control/DataControl.h"
#include "qv/datacontrols/DataClipControl.h"
#include "qv/object/MemberVisitor.h"
#include "qv/uniqueid/UniqueId.h"

namespace data_test {

using control_test::B;
using control_test::Bytes;
using control_test::MemStream;

// One line per report: "[title" for a group, "{" and "}" for entering and
// leaving one, "name(count)" for a list, "#i" for a list item, the member
// name (blanks kept) with "*" when read-only.
class MemberLines : public QV::IMemberVisitor {
 public:
  void EnterGroup() override { Lines.push_back("{"); }
  void LeaveGroup() override { Lines.push_back("}"); }
  void BeginGroup(const QV::WString& t) override { Lines.push_back("[" + Narrow(t)); }
  void BeginList(const QV::WString& t, std::int32_t n) override {
    Lines.push_back(Narrow(t) + "(" + std::to_string(n) + ")");
  }
  void BeginListItem(std::int32_t i) override { Lines.push_back("#" + std::to_string(i)); }
  void MemberBool(const QV::WString& n, bool*, bool ro) override { Add(n, ro); }
  void MemberString(const QV::WString& n, QV::WString*, bool ro) override { Add(n, ro); }
  void MemberInt(const QV::WString& n, std::int32_t*, bool ro) override { Add(n, ro); }
  void MemberUInt(const QV::WString& n, std::uint32_t*, bool ro) override { Add(n, ro); }
  void MemberFloat(const QV::WString& n, float*, bool ro) override { Add(n, ro); }
  void MemberEnum(const QV::WString& n, std::int32_t*, const QV::WString*, std::int32_t, bool ro) override {
    Add(n, ro);
  }
  void MemberText(const QV::WString& n, const QV::WString&) override { Add(n, false); }

  // The lines up to (not including) the first line `until`.
  std::vector<std::string> Until(const std::string& until) const {
    std::vector<std::string> out;
    for (const std::string& l : Lines) {
      if (l == until) break;
      out.push_back(l);
    }
    return out;
  }

  std::vector<std::string> Lines;

 private:
  static std::string Narrow(const QV::WString& w) { return std::string(w.begin(), w.end()); }
  void Add(const QV::WString& n, bool ro) { Lines.push_back(Narrow(n) + (ro ? "*" : "")); }
};

template <class T>
std::vector<std::string> MembersOf(T& object, const std::string& until = "[CControl Member") {
  MemberLines lines;
  object.DescribeMembers(lines);
  return lines.Until(until);
}

// What a key or record's own Save writes at a stream version.
template <class T>
Bytes SavedRecord(const T& record, std::int32_t version = 302) {
  MemStream m(version);
  EXPECT_EQ(record.Save(m.Stream), QV::QV_OK);
  return m.Written();
}

// The bytes an object's own Save writes (without the object header) at
// stream version 302.
template <class T>
Bytes SavedObject(const T& object) {
  MemStream m(302);
  EXPECT_EQ(object.Save(m.Stream, nullptr), QV::QV_OK);
  return m.Written();
}

// A data-control part of an older stream (301), then the class's own
// version chunk.
inline B OlderParts(std::uint32_t major, std::uint32_t minor) {
  B b = control_test::OlderDataControlParts(u"D");
  b.U32(major).U32(minor);
  return b;
}

// Every shorter prefix of a record fails to load.
template <class T>
void EveryPrefixFails(const Bytes& record, std::int32_t version) {
  for (std::size_t cut = 0; cut < record.size(); ++cut) {
    MemStream m(version, Bytes(record.begin(), record.begin() + static_cast<std::ptrdiff_t>(cut)));
    QV::CPointer<T> x(new T);
    EXPECT_TRUE(QV::Failed(x->Load(m.Stream, *m.Link, nullptr))) << "cut at " << cut;
  }
}

// Registers the creators a scene of data controls needs and restarts the
// object ids at `firstId`.
inline void StartScene(std::uint64_t firstId) {
  scene_test::Creators();
  QV::RegisterDataControlClasses();
  QV::ResetUniqueIDs(firstId);
}

// A scene saved and read back with the ids restarted at `firstId` (where
// StartScene began them), so that the reloaded objects carry the ids of
// the saved ones.
struct Reloaded {
  Reloaded(QV::CBase* root, std::uint64_t firstId) : Saved(scene_test::SaveRoot(root)) {
    QV::ResetUniqueIDs(firstId);
    Read = scene_test::ReadStream(Stream, Saved);
  }
  template <class T>
  T* Root() {
    return QV::ObjectCast<T>(Stream.GetRootNode(0));
  }
  // Saving the reloaded root again writes the same bytes.
  bool SavesAlike() { return scene_test::SaveRoot(Stream.GetRootNode(0)) == Saved; }

  scene_test::Bytes Saved;
  QV::CStream Stream;
  QV::Result Read = QV::QV_OK;
};

}  // namespace data_test
