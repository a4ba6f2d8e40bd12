// Bone display meshes: triangle meshes that stand for the bones of a
// skeleton read from a motion-capture file, so that it can be seen and
// picked like any other mesh. A joint ball stands for a segment with two or
// more child segments, an elongated bone shape for the others. Their
// geometry comes from fixed tables scaled by the bone length; once built it
// is plain triangle-mesh data, and the classes are created by name as plain
// triangle meshes (a reload or a clone is a CTriMesh).
#pragma once

#include "qv/scene/TriMesh.h"

namespace QV {

class CBoneMesh : public CTriMesh {
 public:
  QV_DECLARE_RTTI(rtti::CBoneMesh)

  ~CBoneMesh() override;

  // Replaces the mesh's geometry by new mesh data built for `length`; false
  // (and nothing changed) when the length is not greater than 0.
  virtual bool BuildBoneGeometry(float length) = 0;

  float BoneLength = 0.0f;
  CVector3<float> BoneAxis{0.0f, 0.0f, 0.0f};

 protected:
  CBoneMesh();
  // The shared steps: new data of `positions` scaled by `length` and the
  // triangles of `indices` (three per triangle).
  bool BuildFromTables(float length, const CVector3<float>* positions, std::uint32_t vertices,
                       const std::uint32_t* indices, std::uint32_t triangles);
};

// A narrow double pyramid from the joint at the origin to the tip at
// (0, length, 0), with a square waist close to the joint: 6 vertices, 8
// triangles.
class CBoneShapeMesh : public CBoneMesh {
 public:
  QV_DECLARE_RTTI(rtti::CBoneShapeMesh)

  static constexpr std::uint32_t kVertices = 6;
  static constexpr std::uint32_t kTriangles = 8;
  static const CVector3<float>* ShapeVertices();
  static const std::uint32_t* ShapeTriangles();

  CBoneShapeMesh() { BoneAxis = CVector3<float>(0.0f, 1.0f, 0.0f); }
  ~CBoneShapeMesh() override;
  bool BuildBoneGeometry(float length) override;
};

// An icosahedron subdivided once, centred on the joint, of radius 0.125
// times the length: 42 vertices, 80 triangles.
class CBoneNodeMesh : public CBoneMesh {
 public:
  QV_DECLARE_RTTI(rtti::CBoneNodeMesh)

  static constexpr std::uint32_t kVertices = 42;
  static constexpr std::uint32_t kTriangles = 80;
  static constexpr float kRadius = 0.125f;
  static const CVector3<float>* BallVertices();
  static const std::uint32_t* BallTriangles();

  CBoneNodeMesh() { BoneAxis = CVector3<float>(0.0f, 1.0f, 0.0f); }
  ~CBoneNodeMesh() override;
  bool BuildBoneGeometry(float length) override;
};

}  // namespace QV
