// Shared by the vector-shape tests: the creators, saved records without
// their header, one-root streams of either form, and a visitor that lists
// the member table as text lines.
#pragma once

#include <string>
#include <vector>

#include "ByteStream.h"
#include "SceneFixtures.h"
#include "StreamBytes.h"
#include "qv/materials/Materials.h"
#include "qv/object/MemberVisitor.h"
#include "qv/shape2d/Thumbnail.h"
#include "qv/vector2d/Shapes.h"

namespace vector_test {

using namespace QV;
using stream_bytes::B;
using stream_bytes::Bytes;

inline void Creators() {
  scene_test::Creators();
  RegisterShape2dClasses();
  RegisterMaterialClasses();
  RegisterVectorShapeClasses();
}

// The object's saved record after its header (class id, size, object id,
// empty name, custom data), as a current stream's record holds it.
inline B RecordOf(const CBase& object) {
  qvtest::ByteStream out;
  object.Save(out, nullptr);
  const std::size_t header = 8 + 4 + 8 + 4 + 8;
  B b;
  for (std::size_t i = header; i < out.Data.size(); ++i) b.U8(out.Data[i]);
  return b;
}

// The stream's one root as a T, or null; the read's answer goes to `answer`.
template <class T>
T* LoadBytes(CStream& s, const Bytes& bytes, Result* answer = nullptr) {
  Creators();
  const Result r = scene_test::ReadStream(s, bytes);
  if (answer) *answer = r;
  if (Failed(r) || s.GetRootNodeCount() != 1) return nullptr;
  return ObjectCast<T>(s.GetRootNode(0));
}

// A current one-root stream of the record under the class's own version.
template <class T>
T* LoadCurrent(CStream& s, const B& data, Result* answer = nullptr) {
  const auto version = static_cast<std::uint32_t>(T::Rtti().Version());
  return LoadBytes<T>(s, stream_bytes::CurrentStream({{T::Rtti().ClassId, version}}, T::Rtti().ClassId, data, u"R"),
                      answer);
}

template <class T>
T* LoadOlder(CStream& s, const char* className, const B& record, Result* answer = nullptr) {
  return LoadBytes<T>(s, stream_bytes::OlderStream(className, record), answer);
}

// Saves the root and loads it back; null when either fails.
template <class T>
T* RoundTrip(CStream& s, CBase* root) {
  const Bytes bytes = scene_test::SaveRoot(root);
  if (bytes.empty()) return nullptr;
  return LoadBytes<T>(s, bytes);
}

// One line per report: "[title" for a group, "name(count)" for a list,
// "#i" for a list item, "name=text" for a text, a trailing "*" when
// read-only; names are kept with their blanks.
class MemberLines : public IMemberVisitor {
 public:
  void BeginGroup(const WString& t) override { Lines.push_back("[" + Narrow(t)); }
  void BeginList(const WString& t, std::int32_t n) override { Lines.push_back(Narrow(t) + "(" + std::to_string(n) + ")"); }
  void BeginListItem(std::int32_t i) override { Lines.push_back("#" + std::to_string(i)); }
  void MemberBool(const WString& n, bool*, bool ro) override { Add(n, ro); }
  void MemberUShort(const WString& n, std::uint16_t* v, bool ro) override { Add(n + u"=" + Wide(*v), ro); }
  void MemberInt(const WString& n, std::int32_t*, bool ro) override { Add(n, ro); }
  void MemberUInt(const WString& n, std::uint32_t*, bool ro) override { Add(n, ro); }
  void MemberFloat(const WString& n, float*, bool ro) override { Add(n, ro); }
  void MemberEnum(const WString& n, std::int32_t*, const WString* names, std::int32_t count, bool ro) override {
    WString all = n + u"{";
    for (std::int32_t i = 0; i < count; ++i) all += (i ? u"," : u"") + names[i];
    Add(all + u"}", ro);
  }
  void MemberQuaternion(const WString& n, float*, bool ro) override { Add(n, ro); }
  void MemberVector3(const WString& n, float*, bool ro) override { Add(n, ro); }
  void MemberText(const WString& n, const WString& text) override { Add(n + u"=" + text, false); }

  // The lines from the first group of that title up to the next group.
  std::vector<std::string> Group(const std::string& title) const {
    std::vector<std::string> out;
    bool in = false;
    for (const std::string& l : Lines) {
      if (l == "[" + title) {
        in = true;
        continue;
      }
      if (in && !l.empty() && l[0] == '[' && l != "[Attribute Flag" && l != "[Bound") break;
      if (in) out.push_back(l);
    }
    return out;
  }

  std::vector<std::string> Lines;

 private:
  static std::string Narrow(const WString& w) { return std::string(w.begin(), w.end()); }
  static WString Wide(unsigned v) {
    const std::string s = std::to_string(v);
    return WString(s.begin(), s.end());
  }
  void Add(const WString& n, bool ro) { Lines.push_back(Narrow(n) + (ro ? "*" : "")); }
};

}  // namespace vector_test
