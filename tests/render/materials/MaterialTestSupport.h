// Shared by the material tests: the creators of the classes a material
// stream holds, and the one root of a loaded stream as its class.
#pragma once

#include "SceneFixtures.h"
#include "StreamBytes.h"
#include "qv/materials/Materials.h"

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

}  // namespace material_test
