// Fixtures of the scene tests: a transform control that composes the local
// transform with the parent's world matrix, tree and mesh builders, and
// stream helpers.
#pragma once

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "qv/control/Control.h"
#include "qv/object/ClassCreator.h"
#include "qv/persistence/IoBuffer.h"
#include "qv/persistence/Stream.h"
#include "qv/scene/Node.h"
#include "qv/scene/SceneClasses.h"
#include "qv/scene/TriMesh.h"

namespace scene_test {

using namespace QV;
using Bytes = std::vector<std::uint8_t>;

// World = Local x parent's world, written when the control is evaluated.
class ComposeControl : public CControl {
 public:
  QVTime GetLastKeyTime() const override { return 0; }
  Result EvaluateRts(QVTime time) override {
    const Result base = CControl::EvaluateRts(time);
    if (base != QV_OK) return base;
    auto* s = ObjectCast<CSpatial>(GetControlledObject());
    if (s == nullptr) return QV_E_NULL_CONTROL_OBJECT;
    CMatrix4<float> world = s->Local.GetMatrix();
    if (CSpatial* p = s->GetParent()) world = world * p->WorldMatrix;
    s->WorldMatrix = world;
    ++Evaluations;
    return QV_OK;
  }
  int Evaluations = 0;
};

inline CPointer<CNode> MakeNode(const std::u16string& name, bool withControl = false) {
  CPointer<CNode> n(new CNode);
  n->SetName(name);
  if (withControl) n->AddControl(new ComposeControl);
  return n;
}

// A tree of `count` nodes, each with a compose control and a random local
// transform; node i > 0 hangs under a random earlier node (a random
// recursive tree: its depth grows with the logarithm of the count).
inline CPointer<CNode> MakeRandomTree(std::size_t count, std::uint32_t seed, std::vector<CNode*>* all = nullptr) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<float> u(-1.0f, 1.0f);
  std::vector<CNode*> nodes;
  nodes.reserve(count);
  CPointer<CNode> root = MakeNode(u"Root", true);
  nodes.push_back(root.Get());
  for (std::size_t i = 1; i < count; ++i) {
    CPointer<CNode> n = MakeNode(u"N", true);
    n->Local.Translate = CVector3<float>(u(rng), u(rng), u(rng));
    const float angle = u(rng);
    n->Local.Rotate = CQuaternion<float>(0.0f, std::sin(angle / 2), 0.0f, std::cos(angle / 2));
    std::uniform_int_distribution<std::size_t> pick(0, i - 1);
    nodes[pick(rng)]->AttachChild(n.Get());
    nodes.push_back(n.Get());
  }
  if (all) *all = nodes;
  return root;
}

inline void Creators() {
  static bool done = [] {
    RegisterCreatorLists();
    RegisterSceneClasses();
    return true;
  }();
  (void)done;
}

inline Bytes WriteStream(CStream& s) {
  CMemoryIoBuffer buffer;
  s.SetIoBuffer(&buffer);
  const Result r = s.WriteAll(kStreamAllSections);
  s.SetIoBuffer(nullptr);
  if (Failed(r)) return {};
  return Bytes(buffer.GetData(), buffer.GetData() + buffer.GetWritten());
}

inline Result ReadStream(CStream& s, const Bytes& bytes) {
  Creators();
  CMemoryIoBuffer buffer;
  buffer.Attach(bytes.size(), bytes.data());
  s.SetIoBuffer(&buffer);
  const Result r = s.ReadAll(0, kStreamAllSections);
  s.SetIoBuffer(nullptr);
  return r;
}

// Saves one root into a fresh stream and answers the bytes.
inline Bytes SaveRoot(CBase* root) {
  CStream s;
  if (Failed(s.AddRootNode(root))) return {};
  return WriteStream(s);
}

// A unit cube of 8 positions and 12 faces; with flat normals it has one
// normal per face side (6), with shared normals one per corner position.
inline CPointer<CTriMeshData> MakeCube(bool flatNormals) {
  CPointer<CTriMeshData> d(new CTriMeshData);
  d->AllocateXYZ(8);
  for (std::uint32_t i = 0; i < 8; ++i)
    d->XYZ[i] = CVector3<float>((i & 1) ? 1.0f : 0.0f, (i & 2) ? 1.0f : 0.0f, (i & 4) ? 1.0f : 0.0f);
  // Quads as corner positions, wound outwards, one per side: -x, +x, -y, +y, -z, +z.
  const std::uint32_t quads[6][4] = {{0, 4, 6, 2}, {1, 3, 7, 5}, {0, 1, 5, 4},
                                     {2, 6, 7, 3}, {0, 2, 3, 1}, {4, 5, 7, 6}};
  d->AllocateNormal(flatNormals ? 6 : 8);
  d->AllocateTriangles(12);
  for (std::uint32_t q = 0; q < 6; ++q) {
    const std::uint32_t tri[2][3] = {{quads[q][0], quads[q][1], quads[q][2]}, {quads[q][0], quads[q][2], quads[q][3]}};
    for (std::uint32_t t = 0; t < 2; ++t)
      for (std::uint32_t c = 0; c < 3; ++c) {
        d->XYZTriIndex[(2 * q + t) * 3 + c] = tri[t][c];
        d->NormalTriIndex[(2 * q + t) * 3 + c] = flatNormals ? q : tri[t][c];
      }
  }
  d->UpdateBound();
  return d;
}

inline CPointer<CTriMesh> MakeMesh(CTriMeshData* data) {
  CPointer<CTriMesh> m(new CTriMesh);
  m->SetName(u"Mesh");
  m->SetGeometryData(data);
  return m;
}

}  // namespace scene_test
