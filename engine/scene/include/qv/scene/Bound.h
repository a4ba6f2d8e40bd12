// The bounding record of the scene graph: an axis-aligned box with its centre
// and the radius of the sphere about the centre through the box corners.
// A radius of 0 means the record is empty.
#pragma once

#include <cstddef>
#include <vector>

#include "qv/scene/SceneMath.h"

namespace QV {

class CBound {
 public:
  CBound() = default;

  void Reset() { *this = CBound(); }
  CVector3<float>& GetCenter() { return Center; }
  const CVector3<float>& GetCenter() const { return Center; }

  // Grows this record to enclose other; an empty other changes nothing, an
  // empty this becomes a copy of other.
  void Merge(const CBound& other);
  void SetFromPoints(const std::vector<CVector3<float>>& points);
  void ComputeFromPoints(std::size_t n, const CVector3<float>* points);
  // Stores min and max unchanged (no sorting), then centre and radius.
  void SetFromMinMax(const CVector3<float>& min, const CVector3<float>& max);
  // out = the record of the 8 box corners, each moved by the matrix as a point.
  void Transform(const CMatrix4<float>& matrix, CBound& out) const;
  // The 8 corners of a box in the order the scene graph uses everywhere.
  static void GetBoxCorners(const CVector3<float>& min, const CVector3<float>& max,
                            std::vector<CVector3<float>>& corners);
  // Whether the ray (unit direction) meets the sphere (centre, radius).
  bool IntersectsRay(const CVector3<float>& origin, const CVector3<float>& direction) const;
  bool IsEmpty() const { return Radius == 0.0f; }

  float Radius = 0.0f;
  CVector3<float> Center{0.0f, 0.0f, 0.0f};
  CVector3<float> Min{0.0f, 0.0f, 0.0f};
  CVector3<float> Max{0.0f, 0.0f, 0.0f};

 private:
  void UpdateCenterAndRadius();
};

// The planar form used by the 2D shape code.
class CBound2 {
 public:
  struct Point {
    float x = 0.0f, y = 0.0f;
  };
  CBound2() = default;
  void ComputeFromPoints(std::size_t n, const Point* points);

  float Radius = 0.0f;
  Point Center, Min, Max;
};

}  // namespace QV
