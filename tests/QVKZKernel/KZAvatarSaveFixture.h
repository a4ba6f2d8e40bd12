// A small character for the save tests: a root of the given CustomID with
// its character records, a "QV_BoneRoot" with its root transform control
// and a hip and an upper arm that carry rotation-offset controls, and a cube mesh under a "Body" node with a
// standard material.
#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "qv/control/KeyframeControl.h"
#include "qv/control/OffsetControls.h"
#include "qv/kernel/KZKernel.h"
#include "qv/materials/Materials.h"
#include "qv/scene/Node.h"
#include "qv/scene/TriMesh.h"
#include "qv/scene/TriMeshData.h"

namespace QV::kzavatar_test {

inline CPointer<CNode> NamedNode(const char16_t* name, std::uint32_t customId, CNode* parent) {
  CPointer<CNode> n(new CNode);
  n->SetName(name);
  n->CustomID = customId;
  if (parent) parent->AttachChild(n.Get());
  return n;
}

inline CPointer<CTriMesh> CubeMesh() {
  CPointer<CTriMeshData> d(new CTriMeshData);
  d->AllocateXYZ(8);
  for (std::uint32_t i = 0; i < 8; ++i)
    d->XYZ[i] = CVector3<float>((i & 1) ? 1.0f : 0.0f, (i & 2) ? 1.0f : 0.0f, (i & 4) ? 1.0f : 0.0f);
  const std::uint32_t quads[6][4] = {{0, 4, 6, 2}, {1, 3, 7, 5}, {0, 1, 5, 4},
                                     {2, 6, 7, 3}, {0, 2, 3, 1}, {4, 5, 7, 6}};
  d->AllocateNormal(6);
  d->AllocateTriangles(12);
  for (std::uint32_t q = 0; q < 6; ++q) {
    const std::uint32_t tri[2][3] = {{quads[q][0], quads[q][1], quads[q][2]}, {quads[q][0], quads[q][2], quads[q][3]}};
    for (std::uint32_t t = 0; t < 2; ++t)
      for (std::uint32_t c = 0; c < 3; ++c) {
        d->XYZTriIndex[(2 * q + t) * 3 + c] = tri[t][c];
        d->NormalTriIndex[(2 * q + t) * 3 + c] = q;
      }
  }
  d->UpdateBound();
  CPointer<CTriMesh> m(new CTriMesh);
  m->SetName(u"BodyMesh");
  m->SetGeometryData(d.Get());
  return m;
}

// The character; the material is a legacy-shader one unless pbr is set.
inline CPointer<CNode> MakeTestCharacter(std::uint32_t customId, bool pbr = false) {
  CPointer<CNode> root = NamedNode(u"Avatar", customId, nullptr);
  EnsureCharacterCustomData(*root);
  CPointer<CNode> bones = NamedNode(u"QV_BoneRoot", customId, root.Get());
  bones->AddControl(new CKeyframeControl);
  CPointer<CNode> hip = NamedNode(u"HX_Base_Hip", customId, bones.Get());
  CPointer<CNode> arm = NamedNode(u"HX_Base_L_Upperarm", customId, hip.Get());
  for (CNode* bone : {hip.Get(), arm.Get()}) bone->AddControl(new CRTSOffsetControl);
  CPointer<CNode> body = NamedNode(u"Body", customId, root.Get());
  CPointer<CTriMesh> mesh = CubeMesh();
  CPointer<CStandardMaterial> material(new CStandardMaterial);
  material->SetName(u"Skin");
  material->SetShaderType(pbr ? CStandardMaterial::kShaderPbr : CStandardMaterial::kShaderLegacy);
  mesh->SetMaterial(material.Get());
  body->AttachChild(mesh.Get());
  return root;
}

inline std::vector<std::uint8_t> ReadBytes(const std::filesystem::path& path) {
  std::ifstream f(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

}  // namespace QV::kzavatar_test
