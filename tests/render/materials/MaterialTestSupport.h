// Shared by the material tests: the creators of the classes a material
// stream holds, and the one root of a loaded stream as its class.
#pragma once

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "SceneFixtures.h"
#include "StreamBytes.h"
#include "qv/materials/Materials.h"
#include "qv/uniqueid/UniqueId.h"

namespace material_test {

inline void MaterialCreators() {
  QV::RegisterMaterialClasses();
  scene_test::Creators();
}

// The stream's one root as a T, or null when the read fails, the stream
// holds another count of roots or the root is of another class; the read's
// answer goes to `answer` when given.
template <class T>
T* LoadRoot(QV::CStream& s, const stream_bytes::Bytes& bytes, QV::Result* answer = nullptr) {
  const QV::Result r = scene_test::ReadStream(s, bytes);
  if (answer) *answer = r;
  if (QV::Failed(r) || s.GetRootNodeCount() != 1) return nullptr;
  return QV::ObjectCast<T>(s.GetRootNode(0));
}

// Saves, loads, saves the loaded object, loads and saves again: the two
// later saves give the same bytes (ids are handed out in reading order).
// Answers the first loaded object, kept alive by `s`.
template <class T>
T* RoundTrip(QV::CStream& s, QV::CBase* root, std::uint64_t firstId) {
  const stream_bytes::Bytes first = scene_test::SaveRoot(root);
  EXPECT_FALSE(first.empty());
  QV::ResetUniqueIDs(firstId);
  T* back = LoadRoot<T>(s, first);
  EXPECT_NE(back, nullptr);
  if (back == nullptr) return nullptr;
  const stream_bytes::Bytes second = scene_test::SaveRoot(back);
  QV::ResetUniqueIDs(firstId);
  QV::CStream again;
  T* twice = LoadRoot<T>(again, second);
  EXPECT_NE(twice, nullptr);
  if (twice) { EXPECT_EQ(scene_test::SaveRoot(twice), second); }
  return back;
}

// Records what a description reports, in order, and the values of the
// bools, texts and u64 members by name.
struct Transcript : QV::IMemberVisitor {
  using WString = QV::WString;
  std::vector<std::u16string> Lines;
  std::map<std::u16string, bool> Bools;
  std::map<std::u16string, WString> Texts;
  std::map<std::u16string, std::uint64_t> U64s;
  void BeginGroup(const WString& t) override { Lines.push_back(u"group " + t); }
  void EnterGroup() override { Lines.push_back(u"{"); }
  void LeaveGroup() override { Lines.push_back(u"}"); }
  void MemberBool(const WString& n, bool* v, bool readOnly) override {
    Lines.push_back(u"bool " + n + (readOnly ? u" (read-only)" : u""));
    Bools[n] = *v;
  }
  void MemberInt(const WString& n, std::int32_t* v, bool) override {
    Lines.push_back(u"int " + n + (n.empty() ? WString(1, char16_t(u'0' + *v)) : WString()));
  }
  void MemberFloat(const WString& n, float*, bool) override { Lines.push_back(u"float " + n); }
  void MemberUInt64(const WString& n, std::uint64_t* v, bool) override {
    Lines.push_back(u"u64 " + n);
    U64s[n] = *v;
  }
  void MemberUInt64Value(const WString& n, std::uint64_t) override { Lines.push_back(u"u64 value" + n); }
  void MemberString(const WString& n, WString* v, bool) override {
    Lines.push_back(u"string " + n);
    Texts[n] = *v;
  }
  void MemberText(const WString& n, const WString& v) override {
    Lines.push_back(u"text " + n);
    Texts[n] = v;
  }
  // The lines after the last line `from` (the class's own part).
  std::vector<std::u16string> After(const std::u16string& from) const {
    const auto at = std::find(Lines.begin(), Lines.end(), from);
    return at == Lines.end() ? std::vector<std::u16string>{} : std::vector<std::u16string>(at, Lines.end());
  }
};

}  // namespace material_test
