// The voxel analysis behind body joint placement: solid, geodesic field from
// the torso, extremities, limb centre lines and horizontal sections.
#pragma once

#include <Eigen/Dense>
#include <cstdint>
#include <string>
#include <vector>

#include "Volume.h"
#include "autorig/core/Types.h"

namespace autorig::core::detail {

// One cross-section of a limb: a connected part of a level set of the geodesic
// distance from the torso (or of a horizontal slice).
struct Section {
  Eigen::Vector3f centroid = Eigen::Vector3f::Zero();
  float area = 0.0f;   // voxel count
  float level = 0.0f;  // geodesic distance (voxels) or slice height (world)
  float width = 0.0f;  // extent along the section's main axis (level sets only)
  Eigen::Vector3f lo = Eigen::Vector3f::Zero(), hi = Eigen::Vector3f::Zero();  // bounds
};

struct BodyAnalysis {
  Soup soup;
  Volume vol;
  float height = 0.0f;
  float floorZ = 0.0f;
  float centreX = 0.0f;
  std::vector<float> geo;             // geodesic distance from the torso root (voxels)
  std::vector<std::int32_t> parent;   // shortest-path predecessor
  std::size_t root = 0;
  // Extremities: head, left hand, right hand, left foot, right foot.
  std::size_t tip[5] = {0, 0, 0, 0, 0};
  // The hands hang below the soles, beside the feet, from arms told from
  // the legs by their paths (long arms on short legs): `floorZ` is then the
  // soles', above the lowest of the solid.
  bool handsBelowTheSoles = false;
  // The side's hand was found pressed against the leg beside it, or low
  // beside the legs where a tail stands out low behind (see the
  // extremities): its level sets may run on up the leg right at its tip.
  bool handByTheLeg[2] = {false, false};
  // The side's extremity was a corner of a skirt's or a robe's hem, and its
  // hand was found elsewhere: the arm hangs over or inside the cloth, which
  // the solid joins to the hand, so that the hand's level sets may be the
  // cloth's.
  bool handOnCloth[2] = {false, false};
  // The side's hand was read on the model's surface, its fingers' ends
  // above the torso's root (short arms hanging against bulky hips), or in
  // the stead of a bump of its arm a forearm or less above them (arms
  // hanging against a very bulky trunk): the solid joins the hand to the
  // hips, and the level set through its tip goes round the trunk, but the
  // tip is the hand's own end.
  bool handOnTheHips[2] = {false, false};
  // A tail stood out behind the hips and was cut from the solid: its root
  // leaves a notch in the buttocks over the crotch.
  bool tailCut = false;
  // Level-set sections along each limb, from the tip to the torso.
  std::vector<Section> chain[5];
  std::string failure;  // why the analysis or the placement refused the model
};

// Answers Status::NotHumanoid and keeps `why` in `a.failure`: the one place
// every rejection passes.
Status NotHumanoid(BodyAnalysis& a, std::string why);

// A standing body reaches across (x) at most this many times its height, and
// front to back (y) at most this many: wider or deeper, it is no body
// standing (a body lying down, a carpet).
constexpr float kMostWidthPerHeight = 3.0f;
constexpr float kMostDepthPerHeight = 1.5f;

// The ends of hands hanging under height `ringZ`, read on the model's
// surface: fingers that the solid joins to a thigh or a hip still part from
// it along the surface, their ends the farthest points from a ring round the
// body at that height. Each side's (0: +x of `cx`, 1: -x) is the most
// persistent such end above `lowZ`, at least `offCentre` out from the centre
// line and in front of `tailY`, off any open edge; NaN where there is none.
void SurfaceHandEndsUnder(const BodyAnalysis& a, float ringZ, float cx, float lowZ, float offCentre, float tailY,
                          Eigen::Vector3f out[2]);

enum Limb { kHead = 0, kLeftHand = 1, kRightHand = 2, kLeftFoot = 3, kRightFoot = 4 };

// Runs the analysis; `progress` spans [p0, p1]. Answers InvalidInput,
// NotHumanoid or Cancelled on failure. With `beforeTheLegs` (the last
// reading of a body every other reading refuses), a body refused for its
// limbs on the floor is read for hands hanging in front of the shins.
Status AnalyseBody(const Model& model, BodyAnalysis& a, Progress* progress, float p0, float p1,
                   bool beforeTheLegs = false);

// Connected parts of the solid in horizontal slice z (8-connected); `label`
// gets the part index of each (x, y) cell or -1.
void SliceParts(const Volume& vol, int z, std::vector<std::int32_t>& label, std::vector<Section>& parts);

// The cross-section of the solid by the plane through `centre` with normal
// `normal`: the connected part of the plane inside the solid that holds the
// sample nearest `centre`, up to `radius` from it.
struct PlaneCut {
  bool found = false;
  Eigen::Vector3f centroid = Eigen::Vector3f::Zero();
  float area = 0.0f;   // world units squared
  float major = 0.0f;  // extent along the main axis of the cut
  float minor = 0.0f;  // extent across it
};
PlaneCut CutByPlane(const Volume& vol, const Eigen::Vector3f& centre, const Eigen::Vector3f& normal, float radius);

}  // namespace autorig::core::detail
