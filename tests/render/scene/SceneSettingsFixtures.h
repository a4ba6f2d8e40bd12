// Records for the scene-setting tests: an object's saved record without its
// header and the spatial part's size, hand-made older records, and loading a
// record through a one-root stream of a given class version.
#pragma once

#include <cstdint>
#include <vector>

#include "../../engine/character/ByteStream.h"
#include "SceneFixtures.h"
#include "StreamBytes.h"
#include "qv/persistence/MemberLink.h"
#include "qv/renderscene/RenderSceneClasses.h"
#include "qv/scene/Spatial.h"

namespace scene_settings_test {

using namespace QV;
using stream_bytes::B;
using stream_bytes::Bytes;

inline void Creators() {
  scene_test::Creators();
  RegisterRenderSceneClasses();
}

// The bytes Save writes before the object's own part: class id, size,
// object id, an empty name and the custom-data id.
inline constexpr std::size_t kHeader = 8 + 4 + 8 + 4 + 8;

inline Bytes Saved(const CBase& object) {
  qvtest::ByteStream out;
  EXPECT_EQ(object.Save(out, nullptr), QV_OK);
  return out.Data;
}

// The saved record after the header, as a stream's root record holds it.
inline B RecordOf(const CBase& object) {
  const Bytes all = Saved(object);
  B b;
  b.Raw(all.data() + kHeader, all.size() - kHeader);
  return b;
}

// The bytes an object's own part takes after its spatial part.
inline std::size_t OwnPartSize(const CSpatial& object) {
  qvtest::ByteStream whole, spatial;
  EXPECT_EQ(object.Save(whole, nullptr), QV_OK);
  EXPECT_EQ(object.CSpatial::Save(spatial, nullptr), QV_OK);
  return whole.Data.size() - spatial.Data.size();
}

// Loads a one-root current stream whose table gives the class `version`;
// null when the load fails (its answer in `answer`).
template <class T>
T* LoadRecord(CStream& s, std::uint32_t version, const B& data, Result* answer = nullptr) {
  Creators();
  const Result r = scene_test::ReadStream(
      s, stream_bytes::CurrentStream({{T::Rtti().ClassId, version}}, T::Rtti().ClassId, data, u"R"));
  if (answer) *answer = r;
  if (Failed(r) || s.GetRootNodeCount() != 1) return nullptr;
  return ObjectCast<T>(s.GetRootNode(0));
}

// The base, world-object and spatial parts of an older record (class
// versions 2.2, 2.2 and 2.11; identity basis, nothing attached).
inline B OlderSpatialRecord() {
  B b;
  b.U32(2).U32(2).U64(41).Wide(u"Old");
  b.U32(2).U32(2).U64(0).U64(0).U64(0);
  b.U32(2).U32(11).Floats({1, 1, 1, 1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0});
  b.U32(0).U64(0).U64(0).U8(1).U8(0).U8(0).I32(2).U64(0);
  return b;
}

// Loads `object` straight from the bytes as a stream of `version` holds
// them; the ids it queued are left in `link`.
inline Result LoadFrom(CBase& object, const B& bytes, std::int32_t version, CMemberLink& link,
                       std::size_t* left = nullptr) {
  qvtest::ByteStream in(bytes.v, version);
  const Result r = object.Load(in, link, nullptr);
  if (left) *left = in.BytesLeft();
  return r;
}

// Records the member names and group titles a description reports.
struct NameRecorder : IMemberVisitor {
  std::vector<WString> Names;
  void BeginGroup(const WString& t) override { Names.push_back(u"[" + t + u"]"); }
  void MemberBool(const WString& n, bool*, bool) override { Names.push_back(n); }
  void MemberInt(const WString& n, std::int32_t*, bool) override { Names.push_back(n); }
  void MemberUInt(const WString& n, std::uint32_t*, bool) override { Names.push_back(n); }
  void MemberFloat(const WString& n, float*, bool) override { Names.push_back(n); }
  void MemberEnum(const WString& n, std::int32_t*, const WString*, std::int32_t, bool) override { Names.push_back(n); }
  void MemberObject(const WString& n, CBase*) override { Names.push_back(n); }
  bool Has(const WString& n) const {
    for (const WString& x : Names)
      if (x == n) return true;
    return false;
  }
  std::size_t Count(const WString& n) const {
    std::size_t c = 0;
    for (const WString& x : Names) c += x == n;
    return c;
  }
};

}  // namespace scene_settings_test
