// Where a joint sits relative to its limb: the share of the way along the
// segment between two reference joints, and the share of the way across the
// body's section through it (front to back and side to side). Used to compare
// our joints with an artist's landmark by landmark over a set of characters.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "autorig/core/Types.h"

namespace rigeval {

// The share of the way from a to b of p's projection on the line through
// them (0 at a, 1 at b); 0 when a and b coincide.
double AlongSegment(autorig::core::Vec3 a, autorig::core::Vec3 b, autorig::core::Vec3 p);

// The section of the model's surface through p, perpendicular to `axis`:
// rays from p in that plane find the nearest surface on each side, towards
// the front (-Y, or +Z where the axis runs front to back) and back, and to
// either side. `depth` is the share of the way from the front surface to
// the back one, `width` from the body's right (-X) to its left (on a limb
// running side to side, from below to above); each is negative when a ray
// on one side finds no surface (p outside the solid).
struct SectionPlace {
  double depth = -1.0;
  double width = -1.0;
};
SectionPlace AcrossSection(const autorig::core::Model& model, autorig::core::Vec3 p, autorig::core::Vec3 axis);

// Errors of each landmark over a set of characters, summed per landmark:
// the landmarks that carry most of the set's mean first.
class LandmarkTally {
 public:
  void Add(const std::string& character, const std::string& landmark, double error);
  struct Row {
    std::string landmark;
    double sum = 0.0;
    int characters = 0;
    std::string worstCharacter;
    double worst = 0.0;
  };
  // Largest sum first; equal sums in name order.
  std::vector<Row> Rows() const;

 private:
  std::vector<Row> rows_;
};

// Finger joint errors by kind over a set of characters: the thumb's and the
// other fingers' first, second and third joints ("thumb_1" .. "finger_3"),
// each split along the artist's finger (towards the tip positive) and across
// it, and measured again from the hand joints (our joint from our wrist
// against the artist's from theirs), which leaves out what the wrist's own
// error moves. Landmarks are named "finger{1..5}_{1..3}_{L,R}" and
// "wrist_{L,R}"; errors are in % of `height`.
class FingerKindTally {
 public:
  void Add(const std::map<std::string, autorig::core::Vec3>& ours,
           const std::map<std::string, autorig::core::Vec3>& artist, double height);
  struct Row {
    int n = 0;
    double error = 0.0, along = 0.0, across = 0.0;  // means
    double fromWrist = 0.0, alongFromWrist = 0.0;   // means over the joints whose hand has both wrists
  };
  std::map<std::string, Row> Rows() const;

 private:
  struct Sum {
    int n = 0, withWrist = 0;
    double error = 0.0, along = 0.0, across = 0.0, fromWrist = 0.0, alongFromWrist = 0.0;
  };
  std::map<std::string, Sum> sums_;
};

}  // namespace rigeval
