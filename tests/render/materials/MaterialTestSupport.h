// Shared by the material tests: the creators of the classes a material
// stream holds, and the one root of a loaded stream as its class.
#pragma once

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

}  // namespace material_test
