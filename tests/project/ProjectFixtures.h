// Shared by the project data tests: the bytes a save writes, and a member
// visitor that writes down each member it is shown as the path of group
// titles it sits in and its name ("Group/Sub/Name"); an untitled level is an
// empty step, and an enumeration adds "=value name/name count".
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ByteStream.h"
#include "qv/object/MemberVisitor.h"
#include "qv/project/ProjectData.h"
#include "qvtest/ByteBuilder.h"

namespace qvtest {

// What save(stream) writes into an empty byte stream.
template <class Save>
Bytes Written(Save save) {
  ByteStream out;
  EXPECT_EQ(save(out), QV::QV_OK);
  return out.Data;
}

struct MemberPaths : QV::IMemberVisitor {
  std::vector<QV::WString> Stack;
  QV::WString Pending;
  std::vector<std::string> Lines;

  static std::string N(const QV::WString& w) { return std::string(w.begin(), w.end()); }
  void Put(const QV::WString& name, const std::string& suffix = {}) {
    std::string p;
    for (const QV::WString& s : Stack) p += N(s) + "/";
    Lines.push_back(p + N(name) + suffix);
  }
  // Whether a member was shown under the path (with any enumeration value).
  bool Has(const std::string& path) const {
    for (const std::string& line : Lines)
      if (line == path || line.rfind(path + "=", 0) == 0) return true;
    return false;
  }

  void BeginGroup(const QV::WString& t) override { Pending = t; }
  void BeginList(const QV::WString& t, std::int32_t) override { Pending = t; }
  void EnterGroup() override {
    Stack.push_back(Pending);
    Pending.clear();
  }
  void LeaveGroup() override { Stack.pop_back(); }
  void MemberBool(const QV::WString& n, bool*, bool) override { Put(n); }
  void MemberString(const QV::WString& n, QV::WString*, bool) override { Put(n); }
  void MemberInt(const QV::WString& n, std::int32_t*, bool) override { Put(n); }
  void MemberUInt(const QV::WString& n, std::uint32_t*, bool) override { Put(n); }
  void MemberFloat(const QV::WString& n, float*, bool) override { Put(n); }
  void MemberVector3(const QV::WString& n, float*, bool) override { Put(n); }
  void MemberObject(const QV::WString& n, QV::CBase*) override { Put(n); }
  void MemberEnum(const QV::WString& n, std::int32_t* v, const QV::WString* names, std::int32_t count,
                  bool) override {
    Put(n, "=" + (*v >= 0 && *v < count ? N(names[*v]) : std::string("?")) + "/" + std::to_string(count));
  }
};

}  // namespace qvtest

// The names the project data tests use.
namespace QV::projecttest {
using qvtest::Bytes;
using qvtest::ByteStream;
using qvtest::Written;
using BB = qvtest::ByteBuilder;
using P = CProjectData;
}  // namespace QV::projecttest
