// Paths and records for the effect tests: straight and closed paths built
// by code, and the stored record of an object without its header so that
// older layouts can be made from it.
#pragma once

#include <initializer_list>
#include <vector>

#include "../../engine/character/ByteStream.h"
#include "SceneFixtures.h"
#include "StreamBytes.h"
#include "qv/effects/EffectsClasses.h"
#include "qv/effects/Path.h"

namespace effects_test {

using namespace QV;
using stream_bytes::B;
using stream_bytes::Bytes;

inline void Creators() {
  scene_test::Creators();
  RegisterEffectsClasses();
}

// An open path through the points with default bar records, rebuilt.
inline CPointer<CPath> MakePath(std::initializer_list<CVector3<float>> points, std::int32_t type = CPath::PT_Bezier) {
  CPointer<CPath> p(new CPath);
  p->PathType = type;
  p->CtrlXYZ = points;
  p->BezierBars.assign(p->CtrlXYZ.size(), CPath::CBezierBar());
  p->ResizeControlArrays();
  p->CtrlUp.assign(p->CtrlXYZ.size(), CQuaternion<float>::Identity());
  p->RebuildSamples(-1);
  return p;
}

// A straight path along +X from the origin to `length`.
inline CPointer<CPath> StraightPath(float length) {
  return MakePath({{0, 0, 0}, {length, 0, 0}}, CPath::PT_Spline);
}

// The object's saved record after its header (class id, size, object id,
// empty name, custom data), as a current stream's record holds it.
inline B RecordOf(const CBase& object, std::size_t dropTail = 0) {
  qvtest::ByteStream out;
  object.Save(out, nullptr);
  const std::size_t header = 8 + 4 + 8 + 4 + 8;
  B b;
  for (std::size_t i = header; i + dropTail < out.Data.size(); ++i) b.U8(out.Data[i]);
  return b;
}

// Loads a one-root current stream whose table gives `record`'s class the
// stored version; null when the load fails.
template <class T>
T* LoadRecord(CStream& s, const CRtti& record, std::uint32_t version, const B& data, Result* answer = nullptr) {
  Creators();
  const Result r = scene_test::ReadStream(s, stream_bytes::CurrentStream({{record.ClassId, version}},
                                                                         record.ClassId, data, u"R"));
  if (answer) *answer = r;
  if (Failed(r) || s.GetRootNodeCount() != 1) return nullptr;
  return ObjectCast<T>(s.GetRootNode(0));
}

// The older spatial part (class version 2.11): identity basis, no
// attachments, active, shown.
inline B OlderSpatial() {
  B b;
  b.U32(2).U32(11).Floats({1, 1, 1, 1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0});
  b.U32(0).U64(0).U64(0).U8(1).U8(0).U8(0).I32(2).U64(0);
  return b;
}

inline float Distance(const CVector3<float>& a, const CVector3<float>& b) { return (a - b).Length(); }

}  // namespace effects_test
