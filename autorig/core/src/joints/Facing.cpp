#include "Facing.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "BodyAnalysis.h"
#include "Floor.h"
#include "Upright.h"
#include "Volume.h"

namespace autorig::core::detail {
namespace {

// Voxels per model height for the facing estimate: coarse, since only the
// trunk's spread and the feet's footprints are looked at.
constexpr float kCoarseResolution = 64.0f;
// A section of a leg this many times as deep front to back as the leg
// above it (and a voxel more) is the foot's.
constexpr float kFootDeeper = 1.3f;
// The height (share of the body's) at which the feet's footprints are
// weighed against the shins above them.
constexpr float kShinShare = 0.11f;
// A section at the shins' height more than kRobeSection times the area of
// the floor's parts under it is a skirt's or a robe's around the legs, not
// a leg's (a leg's is smaller than its foot's footprint, two legs pressed
// together in a stride about half again as big as their two feet). A part
// of the floor's slice lying more than kFarthestFootprint of the height
// ahead of or behind the middle of such a section is the hem resting on
// the floor, not a foot: the feet under a robe stand within half a foot's
// length of its middle. Nor is a part of it that reaches across more than
// kHemArcAcross times as far as it runs front to back, wherever it lies,
// where feet show beside it: a foot's footprint is longer than it is wide,
// two feet pressed side by side about as wide as long, while an arc of a
// hem wide enough to stand around the legs spreads several times wider
// across than deep. (Where the hem's arcs are all that rest on the floor,
// they are weighed as they lie.)
constexpr float kRobeSection = 3.0f;
constexpr float kFarthestFootprint = 0.15f;
// See FeetOffsets: a section at the shins' height standing on footprints
// that other sections stand on this many times as fully is no leg.
constexpr int kOtherLegStandsMore = 3;
constexpr float kHemArcAcross = 2.0f;
// Footprints no longer front to back than this many times the depth of
// the legs above them are stubs (round boots, sabatons under leaning
// shins): no toes reach out of them.
constexpr float kStubFeet = 1.0f;
// Footprints at least half as long again front to back as the legs above
// them are deep are feet with toes reaching out (a round boot's or a
// sabaton's are about as long as the leg is deep).
constexpr float kToesFeet = 1.5f;
// Turns smaller than this are left alone: the spread of an upright body's
// arms and shoulders tells its side axis no better.
constexpr float kLeastTurnDeg = 1.0f;
constexpr float kPi = 3.14159265358979f;
// Voxels per model height for the knees' bend: a short leg (a fifth of the
// height) still shows a dozen sections.
constexpr float kKneeResolution = 128.0f;
// A knee bent 20 degrees or more bulges both outlines of its leg the same
// way off their chords over the leg's middle, by more than the first share
// of the height each and the second on average; a straight leg's calf,
// kneecap, buttock or a hem above it swells one of them, or both by less.
constexpr float kLeastBend = 0.006f;
constexpr float kClearBend = 0.014f;
// Shins leaning less than this many voxels of the knees' grid between the
// ankle and the shins' height lean no more than the outlines' rounding.
constexpr float kLeastLeanVoxels = 2.0f;
// Feet whose footprints lie this far from their legs (share of the height)
// tell the front whatever the knees do, unless they are stubs under knees
// bent clearly the other way; nearer, a clear bend of the knees decides.
constexpr float kClearFeet = 0.03f;
// Both feet reaching the same way by this share of a clear offset and more
// outweigh a knee bend that only one shin leans with.
constexpr float kNearlyClearFeet = 0.9f;
// Arms swung far forward can spread the wide slices front to back more than
// the shoulders do across, but no more than this many times as much (in
// variance): arms held out in the side plane, however unlike each other,
// spread them many times more across than front to back. Up to there, an
// axis square to the spread's that leaves the body more alike across than
// the spread's own axis does, by at least kClearlyMoreAlike of the solid,
// is the side axis.
constexpr double kMostSpreadFrontToBack = 4.0;
constexpr double kClearlyMoreAlike = 0.03;
// A spread at most this many times as wide as deep (in variance) is that
// of arms hanging at the sides; where the most alike axis within 35
// degrees of its axis lies more than kSpreadTurnedOff degrees off it,
// something other than the arms turned it (a tail, a stride).
constexpr double kLittleWider = 8.0;
constexpr double kSpreadTurnedOff = 15.0;
// The solid above this share of the height lies over the legs. Legs set in
// a stride are each other's mirror image across the plane halfway between
// the feet, which the stride turns off the body's own (the more, the
// farther the feet lie apart front to back against their distance across),
// and under a trunk that arms hanging at its sides leave nearly as alike
// front to back as across, their pull can make an axis far off the body's
// own the most alike. The body over the legs shows no such pull: an axis
// far from the one found near the spread's is taken only where the solid
// over the legs is not clearly less alike across it as well.
constexpr float kOverTheLegs = 0.5f;
// The slight cues weighed together decide when their sum, in units of
// what would make each clear, reaches this.
constexpr float kLeastWeighed = 0.1f;
// Voxels per model height for the shins' lean. On the knees' grid the
// rounding of a round boot's sections moves their middles by a fraction of
// a voxel from one height to the next, and over the few sections below the
// shins' height a heavy body's straight legs read leaning by up to 0.1
// (ahead per unit of height), knees bent 20 degrees by as little as 0.11;
// twice as fine, the straight legs lean by less than 0.025, the bent ones
// by more than 0.14.
constexpr float kShinResolution = 256.0f;
// The shins' lean (ahead per unit of height) counts beyond the first: a
// boot's toe cap or a foot's instep swelling the lowest sections ahead,
// and a calf swelling the highest behind, lean the middles of straight
// shins' sections back by up to 4 degrees (0.076 on a real leg turned out
// 30 degrees, 0.056 on a generated one in boots). Beyond it, the second
// more tells clearly that the knees are bent towards that side (knees bent
// 20 degrees lean the shins 10 over flat feet: 0.14 to 0.2). Both shins
// leaning less than the third (2 degrees): the legs stand straight, and
// their outlines' bows are the calf's, a bulky thigh's or something worn
// on them (a pouch on the thigh), not a bend.
constexpr float kShinsRounding = 0.08f;
constexpr float kClearShinLean = 0.1f;
constexpr float kUprightShins = 0.035f;

struct Frame {
  float c = 1.0f, s = 0.0f;  // the side axis (c, s) in the model's horizontal plane
  float Across(const Eigen::Vector3f& p) const { return p.x() * c + p.y() * s; }
  float Ahead(const Eigen::Vector3f& p) const { return -p.x() * s + p.y() * c; }  // -Y side is the front
};

// What the feet tell of the front in `frame`: a foot's footprint on the
// floor reaches forward of the leg above it (toes are long, heels short).
struct FeetCue {
  int back = 0, front = 0;  // legs whose footprint lies clearly behind, or ahead of, the leg
  float clearest = 0.0f;    // the largest offset of a footprint from its leg, front or back (share of the height)
  float mean = 0.0f;        // the offsets' mean, ahead (towards -Y) positive, over the legs measured
  // The longest footprint's length front to back, in units of the depth
  // of the leg above it: well over 1 for a foot with toes, about 1 for a
  // stub (a round boot, a sabaton, a robot's post).
  float longest = 0.0f;
  // Whether the feet point to +Y (the model faces away): a leg whose
  // footprint shows no clear way (a robe's hem, a round boot) does not vote.
  bool PointBack() const { return back > 0 && front == 0; }
};

FeetCue FeetOffsets(const Volume& vol, float floorZ, float height, const Frame& frame) {
  FeetCue cue;
  const auto slice = [&](float share) {
    return static_cast<int>(std::lround((floorZ + share * height - vol.origin.z()) / vol.h));
  };
  // The footprints: what the solid holds over the floor's slice and the
  // one above it (a heel pressed a voxel into the floor by a leg turned out
  // leaves the sole over it to the slice above).
  Volume floor;
  floor.nx = vol.nx, floor.ny = vol.ny, floor.nz = 1, floor.h = vol.h;
  const int sole = slice(0.02f);
  floor.origin = vol.origin + Eigen::Vector3f(0.0f, 0.0f, vol.h * static_cast<float>(sole));
  floor.inside.assign(static_cast<std::size_t>(vol.nx) * static_cast<std::size_t>(vol.ny), 0);
  for (int z = sole; z <= sole + 1; ++z)
    if (z >= 0 && z < vol.nz)
      for (int y = 0; y < vol.ny; ++y)
        for (int x = 0; x < vol.nx; ++x)
          floor.inside[static_cast<std::size_t>(y) * vol.nx + x] |= vol.inside[vol.Index(x, y, z)];
  std::vector<std::int32_t> footLabel, shinLabel;
  std::vector<Section> footParts, shinParts;
  SliceParts(floor, 0, footLabel, footParts);
  SliceParts(vol, slice(kShinShare), shinLabel, shinParts);
  if (footParts.empty() || shinParts.empty()) return cue;
  // Mean position ahead of each part, in the frame.
  const auto aheadOf = [&](const Volume& vol, const std::vector<std::int32_t>& label, std::size_t parts, int z) {
    std::vector<double> sum(parts, 0.0), count(parts, 0.0);
    for (int y = 0; y < vol.ny; ++y)
      for (int x = 0; x < vol.nx; ++x) {
        const std::int32_t l = label[static_cast<std::size_t>(y) * vol.nx + x];
        if (l < 0) continue;
        sum[static_cast<std::size_t>(l)] += frame.Ahead(vol.Center(vol.Index(x, y, z)));
        count[static_cast<std::size_t>(l)] += 1.0;
      }
    for (std::size_t k = 0; k < parts; ++k) sum[k] = count[k] > 0 ? sum[k] / count[k] : 0.0;
    return sum;
  };
  // A column of a leg's section over a footprint whose solid does not
  // reach down to it hangs over the foot with a gap under it: the fingers
  // of a long arm touching the shin over the toes, no part of the leg (a
  // shin stands on its foot all the way down).
  const int shinZ = slice(kShinShare);
  for (int y = 0; y < vol.ny; ++y)
    for (int x = 0; x < vol.nx; ++x) {
      const std::size_t c = static_cast<std::size_t>(y) * vol.nx + x;
      if (shinLabel[c] < 0 || footLabel[c] < 0) continue;
      for (int z = sole + 2; z < shinZ; ++z)
        if (!vol.inside[vol.Index(x, y, z)]) {
          shinLabel[c] = -1;
          break;
        }
    }
  const std::vector<double> footAhead = aheadOf(floor, footLabel, footParts.size(), 0);
  // Each floor part's extent front to back and across, in the frame.
  struct Extent {
    float lo = std::numeric_limits<float>::max(), hi = -std::numeric_limits<float>::max();
    void Add(float v) { lo = std::min(lo, v), hi = std::max(hi, v); }
    float Length(float voxel) const { return hi - lo + voxel; }
  };
  std::vector<Extent> footLength(footParts.size()), footAcross(footParts.size());
  for (int y = 0; y < vol.ny; ++y)
    for (int x = 0; x < vol.nx; ++x) {
      const std::int32_t l = footLabel[static_cast<std::size_t>(y) * vol.nx + x];
      if (l < 0) continue;
      const Eigen::Vector3f p = floor.Center(floor.Index(x, y, 0));
      footLength[static_cast<std::size_t>(l)].Add(frame.Ahead(p));
      footAcross[static_cast<std::size_t>(l)].Add(frame.Across(p));
    }
  const std::vector<double> shinAhead = aheadOf(vol, shinLabel, shinParts.size(), shinZ);
  const double clear = 0.012 * height;
  double sum = 0.0;
  int measured = 0;
  // Each section's columns standing on each footprint.
  std::vector<std::vector<int>> standsOn(shinParts.size(), std::vector<int>(footParts.size(), 0));
  for (std::size_t c = 0; c < shinLabel.size(); ++c)
    if (shinLabel[c] >= 0 && footLabel[c] >= 0)
      ++standsOn[static_cast<std::size_t>(shinLabel[c])][static_cast<std::size_t>(footLabel[c])];
  for (std::size_t k = 0; k < shinParts.size(); ++k) {
    if (shinParts[k].area < 4.0f) continue;
    // The footprints under this leg: the floor parts holding any of its
    // columns (both feet where the shins touch, as armoured legs pressed
    // together, so that a stride's lean of each shin cancels).
    std::vector<int> under = standsOn[k];
    // A section that stands on no footprint of its own, every one it
    // touches held kOtherLegStandsMore times as fully by another section,
    // is no leg: the fingers of a long arm hanging ahead of the shin whose
    // ends touch the toes' tip (the hand lies a tenth of the height ahead
    // of the foot, and read as a leg it outvoted the feet).
    bool ownFoot = false;
    for (std::size_t f = 0; f < under.size() && !ownFoot; ++f) {
      if (under[f] == 0) continue;
      bool held = false;
      for (std::size_t j = 0; j < shinParts.size() && !held; ++j)
        held = j != k && standsOn[j][f] >= kOtherLegStandsMore * under[f];
      ownFoot = !held;
    }
    if (!ownFoot) continue;
    double underArea = 0.0;
    for (std::size_t f = 0; f < under.size(); ++f)
      if (under[f] > 0) underArea += footParts[f].area;
    if (shinParts[k].area > kRobeSection * underArea) {
      const auto hemArc = [&](std::size_t f) {
        return footAcross[f].Length(vol.h) > kHemArcAcross * footLength[f].Length(vol.h);
      };
      bool footShows = false;
      for (std::size_t f = 0; f < under.size(); ++f) {
        if (std::fabs(footAhead[f] - shinAhead[k]) > kFarthestFootprint * height) under[f] = 0;
        footShows = footShows || (under[f] > 0 && !hemArc(f));
      }
      if (footShows)
        for (std::size_t f = 0; f < under.size(); ++f)
          if (hemArc(f)) under[f] = 0;
    }
    double footSum = 0.0, footArea = 0.0;
    for (std::size_t f = 0; f < under.size(); ++f)
      if (under[f] > 0) footSum += footAhead[f] * footParts[f].area, footArea += footParts[f].area;
    if (!(footArea > 0.0)) continue;
    // The footprint's length and the leg's depth, front to back.
    float footLo = std::numeric_limits<float>::max(), footHi = -footLo, legLo = footLo, legHi = -footLo;
    for (int y = 0; y < vol.ny; ++y)
      for (int x = 0; x < vol.nx; ++x) {
        const std::size_t c = static_cast<std::size_t>(y) * vol.nx + x;
        const float a = frame.Ahead(floor.Center(floor.Index(x, y, 0)));
        if (footLabel[c] >= 0 && under[static_cast<std::size_t>(footLabel[c])] > 0)
          footLo = std::min(footLo, a), footHi = std::max(footHi, a);
        if (shinLabel[c] == static_cast<std::int32_t>(k)) legLo = std::min(legLo, a), legHi = std::max(legHi, a);
      }
    cue.longest = std::max(cue.longest, (footHi - footLo + vol.h) / (legHi - legLo + vol.h));
    // Ahead is towards -Y: a foot in front of its leg has the smaller value.
    const double forward = shinAhead[k] - footSum / footArea;
    if (forward < -clear) ++cue.back;
    if (forward > clear) ++cue.front;
    cue.clearest = std::max(cue.clearest, static_cast<float>(std::fabs(forward) / height));
    sum += forward / height, ++measured;
  }
  if (measured > 0) cue.mean = static_cast<float>(sum / measured);
  return cue;
}

// Which way the knees bend in `frame`.
struct KneesCue {
  // +1 where both legs bend clearly with their knees towards -Y, -1 where
  // both bend towards +Y, 0 where the legs stand straight or tell no clear
  // bend.
  int clear = 0;
  // The outlines' mean bulge (share of the height, towards -Y positive)
  // where all four outlines of the two legs bulge the same way, if less
  // than clearly, and one outline of each leg by twice kLeastBend; 0 where
  // they part. A calf swells a straight leg's back outline by less, and
  // bulky thighs, fuller at the top, bow its front outline back the same way
  // by less still: round boots that barely show their toes then decide.
  float slight = 0.0f;
  // How far the legs' sections at the shins' height (where the feet are
  // weighed against) lie ahead (towards -Y) of their ankles, share of the
  // height, on average over the two legs: a bent knee's shin leaning back
  // over the foot.
  float shinLean = 0.0f;
  // Each leg's lean over the same sections, ahead (towards -Y) per unit of
  // height: the median of the slopes between every two of its sections'
  // middles (a toe cap or a calf swelling the first or last one moves it
  // little). Measured only where both legs show enough sections;
  // `shinsLeanWhole` where both outlines of each leg lean the way its
  // middles do, as a leaning shin's do (an instep or a calf leans one
  // outline alone).
  bool shinsMeasured = false, shinsLeanWhole = false;
  float shinSlope[2] = {0.0f, 0.0f};
};

// Which way the knees bend in `frame`. A knee bends one way only, so a
// clear bend tells the front where the feet tell it weakly: short round
// boots barely reach ahead of the ankle, and shins leaning back over them
// carry the leg above ahead of the toes. Each leg is followed up from above
// the ankle to where the legs join, on a grid fine enough for a few
// sections of a short leg; both its outlines, front and back, must bulge
// the same way off the straight line between their ends over the middle of
// the leg (a calf, a knee plate, a buttock or a foot's instep swells one
// outline alone).
KneesCue KneesBend(const Soup& soup, float floorZ, float height, const Frame& frame,
                   float resolution = kKneeResolution) {
  KneesCue cue;
  Volume vol;
  if (!BuildVolume(soup, soup.lo, soup.hi, height / resolution, vol)) return cue;
  const auto slice = [&](float share) {
    return static_cast<int>(std::lround((floorZ + share * height - vol.origin.z()) / vol.h));
  };
  std::vector<std::int32_t> label;
  std::vector<Section> parts;
  // The legs: the two biggest parts of the lowest slice above the ankles
  // that shows two (the feet of a robot can stand on one base).
  const int top = std::min(vol.nz - 1, slice(0.6f));
  int z0 = std::max(0, slice(0.06f));
  std::size_t first[2] = {0, 0};
  for (;; ++z0) {
    if (z0 > std::min(top, slice(0.2f))) return cue;
    SliceParts(vol, z0, label, parts);
    if (parts.size() < 2) continue;
    std::size_t a = 0, b = 1;
    if (parts[b].area > parts[a].area) std::swap(a, b);
    for (std::size_t k = 2; k < parts.size(); ++k)
      if (parts[k].area > parts[a].area) b = a, a = k;
      else if (parts[k].area > parts[b].area) b = k;
    if (parts[b].area >= 8.0f) {
      first[0] = a, first[1] = b;
      break;
    }
  }
  const std::size_t cells = static_cast<std::size_t>(vol.nx) * static_cast<std::size_t>(vol.ny);
  // Each leg's columns in the last slice followed, and its outlines.
  std::vector<std::uint8_t> columns[2] = {std::vector<std::uint8_t>(cells, 0), std::vector<std::uint8_t>(cells, 0)};
  for (std::size_t c = 0; c < cells; ++c)
    for (int l = 0; l < 2; ++l)
      if (label[c] == static_cast<std::int32_t>(first[l])) columns[l][c] = 1;
  struct Outline {
    std::vector<float> z, front, back, middle;
  } legs[2];
  for (int z = z0; z <= top; ++z) {
    if (z > z0) SliceParts(vol, z, label, parts);
    // Each leg goes on in the part that holds most of its last columns.
    std::int32_t pick[2] = {-1, -1};
    for (int l = 0; l < 2; ++l) {
      std::vector<int> over(parts.size(), 0);
      for (std::size_t c = 0; c < cells; ++c)
        if (columns[l][c] && label[c] >= 0) ++over[static_cast<std::size_t>(label[c])];
      for (std::size_t k = 0; k < over.size(); ++k)
        if (over[k] > 0 && (pick[l] < 0 || over[k] > over[static_cast<std::size_t>(pick[l])]))
          pick[l] = static_cast<std::int32_t>(k);
    }
    if (pick[0] < 0 || pick[1] < 0 || pick[0] == pick[1]) break;  // a leg lost, or the legs joined
    for (int l = 0; l < 2; ++l) {
      float front = std::numeric_limits<float>::max(), back = -front;
      double aheadSum = 0.0;
      int count = 0;
      for (int y = 0; y < vol.ny; ++y)
        for (int x = 0; x < vol.nx; ++x) {
          const std::size_t c = static_cast<std::size_t>(y) * static_cast<std::size_t>(vol.nx) + static_cast<std::size_t>(x);
          columns[l][c] = label[c] == pick[l];
          if (!columns[l][c]) continue;
          const float a = frame.Ahead(vol.Center(vol.Index(x, y, z)));
          front = std::min(front, a), back = std::max(back, a);
          aheadSum += a, ++count;
        }
      legs[l].z.push_back(vol.origin.z() + vol.h * static_cast<float>(z));
      legs[l].front.push_back(front);
      legs[l].back.push_back(back);
      legs[l].middle.push_back(static_cast<float>(aheadSum / std::max(1, count)));
    }
  }
  // A foot, a sabot or a boot's instep under a short leg reaches up into
  // the first sections followed: far deeper front to back than the ankle
  // above it, or with a toe or a heel jutting out of the section above by
  // more than two voxels (no leg's outline slopes that far off the
  // upright). Its toes would bow the front outline's chord and read as a
  // leg bent back. Each leg's outlines start above it.
  for (Outline& o : legs) {
    const std::size_t n = o.z.size();
    float shallowest = std::numeric_limits<float>::max();
    for (std::size_t i = 0; i < n && o.z[i] - o.z.front() <= 0.5f * (o.z.back() - o.z.front()); ++i)
      shallowest = std::min(shallowest, o.back[i] - o.front[i]);
    const auto foot = [&](std::size_t i) {
      return o.back[i] - o.front[i] > kFootDeeper * shallowest + vol.h ||
             std::fabs(o.front[i + 1] - o.front[i]) > 2.5f * vol.h || std::fabs(o.back[i + 1] - o.back[i]) > 2.5f * vol.h;
    };
    std::size_t start = 0;
    while (start + 1 < n && foot(start)) ++start;
    o.z.erase(o.z.begin(), o.z.begin() + static_cast<std::ptrdiff_t>(start));
    o.front.erase(o.front.begin(), o.front.begin() + static_cast<std::ptrdiff_t>(start));
    o.back.erase(o.back.begin(), o.back.begin() + static_cast<std::ptrdiff_t>(start));
    o.middle.erase(o.middle.begin(), o.middle.begin() + static_cast<std::ptrdiff_t>(start));
  }
  const float shinZ = floorZ + kShinShare * height;
  int leaning = 0, whole = 0;
  for (int l = 0; l < 2; ++l) {
    const Outline& o = legs[l];
    std::size_t below = 0;
    while (below < o.z.size() && o.z[below] <= shinZ) ++below;
    if (below < 5) continue;
    // The median slope of `v` over the sections below the shins' height.
    const auto lean = [&](const std::vector<float>& v) {
      std::vector<float> slopes;
      for (std::size_t i = 0; i < below; ++i)
        for (std::size_t j = i + 1; j < below; ++j) slopes.push_back((v[i] - v[j]) / (o.z[j] - o.z[i]));
      const std::size_t half = slopes.size() / 2;
      std::nth_element(slopes.begin(), slopes.begin() + static_cast<std::ptrdiff_t>(half), slopes.end());
      return slopes[half];
    };
    const float middle = lean(o.middle), front = lean(o.front), back = lean(o.back);
    cue.shinSlope[l] = middle;
    ++leaning;
    if (front * middle > 0.0f && back * middle > 0.0f) ++whole;
  }
  cue.shinsMeasured = leaning == 2;
  cue.shinsLeanWhole = whole == 2;
  int forward = 0, backward = 0, ahead = 0, behind = 0;
  float sum = 0.0f, lean = 0.0f;
  for (const Outline& o : legs) {
    const std::size_t n = o.z.size();
    if (n > 0) {
      std::size_t at = 0;
      for (std::size_t i = 0; i < n; ++i)
        if (std::fabs(o.z[i] - shinZ) < std::fabs(o.z[at] - shinZ)) at = i;
      lean += 0.5f * ((o.front[0] + o.back[0]) - (o.front[at] + o.back[at])) / height;
    }
    if (n < 6 || o.z.back() - o.z.front() < 0.1f * height) return cue;
    // The outline's mean bulge off its chord over the middle of the leg,
    // towards -Y positive.
    const auto bulge = [&](const std::vector<float>& v) {
      double sum = 0.0;
      int count = 0;
      for (std::size_t i = 0; i < n; ++i) {
        const float t = (o.z[i] - o.z.front()) / (o.z.back() - o.z.front());
        if (t < 0.45f || t > 0.7f) continue;
        sum += v.front() + t * (v.back() - v.front()) - v[i], ++count;
      }
      return count > 0 ? static_cast<float>(sum / count) / height : 0.0f;
    };
    const float f = bulge(o.front), b = bulge(o.back);
    const float mean = 0.5f * (f + b);
    if (std::min(f, b) >= kLeastBend && mean > kClearBend) ++forward;
    if (std::max(f, b) <= -kLeastBend && mean < -kClearBend) ++backward;
    if (std::min(f, b) > 0.0f && std::max(f, b) >= 2.0f * kLeastBend) ++ahead;
    if (std::max(f, b) < 0.0f && std::min(f, b) <= -2.0f * kLeastBend) ++behind;
    sum += mean;
  }
  if (forward == 2) cue.clear = 1;
  if (backward == 2) cue.clear = -1;
  if (ahead == 2 || behind == 2) cue.slight = 0.5f * sum;
  cue.shinLean = 0.5f * lean;
  return cue;
}

// How well the solid matches its mirror image across the upright plane
// through `centre` (seen from above) whose normal is the side axis at
// `angle`: the share of the solid's voxels whose images fall inside it.
double MirrorMatch(const Volume& vol, const std::vector<Eigen::Vector3f>& points, const Eigen::Vector2f& centre,
                   double angle) {
  const Eigen::Vector3f u(static_cast<float>(std::cos(angle)), static_cast<float>(std::sin(angle)), 0.0f);
  std::size_t hits = 0;
  for (const Eigen::Vector3f& p : points) {
    const float across = (p.x() - centre.x()) * u.x() + (p.y() - centre.y()) * u.y();
    const Eigen::Vector3f q = (p - 2.0f * across * u - vol.origin) / vol.h;
    const int x = static_cast<int>(std::lround(q.x())), y = static_cast<int>(std::lround(q.y())),
              z = static_cast<int>(std::lround(q.z()));
    if (x < 0 || y < 0 || z < 0 || x >= vol.nx || y >= vol.ny || z >= vol.nz) continue;
    hits += vol.inside[vol.Index(x, y, z)];
  }
  return points.empty() ? 0.0 : static_cast<double>(hits) / static_cast<double>(points.size());
}

// The side axis's angle, from `spread` (the axis of the wide slices'
// spread). Arms posed alike on both sides leave the spread's axis on the
// body's own, to a fraction of a degree; one arm reaching forward or back
// alone (or a prop held out) turns it towards that arm, by 15 to 30
// degrees. The body's mirror symmetry tells them apart: the legs, the
// trunk and the head match their mirror image across the plane through
// the trunk's middle only when the side axis is the body's own. Where the
// spread's axis leaves the body clearly less alike across than the best
// axis within 35 degrees of it, the best one is taken, to a tenth of a
// degree. Long arms swung far forward (hands held low in front of the
// thighs, a weapon held in both hands) spread the wide slices front to back
// more than the shoulders do across (`mayRunFrontToBack`: the spread is
// only a few times wider than deep): the spread's axis is then the body's
// front-to-back one, and the body matches its mirror image across the plane
// along that axis better than across the plane normal to it (by 0.09 to
// 0.27 of the solid, the least under a round skirt; where such a spread's
// axis is the body's own side axis, it beats the axis across it). Where the
// axis across the spread matches clearly better, the search starts from it.
// (Arms held out in the side plane leave the body about as alike front to
// back as across, and more so where they are posed unlike each other.)
double MostSymmetricSide(const Volume& vol, float floorZ, float height, double spread, bool mayRunFrontToBack,
                         bool littleWider) {
  // The solid, and the middle of the trunk's core seen from above (what
  // lies deeper than 0.6 of the greatest depth over the middle of the
  // height: arms and props are far thinner).
  std::vector<Eigen::Vector3f> points, over;
  Eigen::Vector2d core = Eigen::Vector2d::Zero();
  double coreWeight = 0.0;
  float deepest = 0.0f;
  for (std::size_t i = 0; i < vol.Size(); ++i) {
    if (!vol.inside[i]) continue;
    const Eigen::Vector3f p = vol.Center(i);
    points.push_back(p);
    const float t = (p.z() - floorZ) / height;
    if (t >= kOverTheLegs) over.push_back(p);
    if (t >= 0.3f && t <= 0.7f) deepest = std::max(deepest, vol.depth[i]);
  }
  for (std::size_t i = 0; i < vol.Size(); ++i) {
    if (!vol.inside[i]) continue;
    const Eigen::Vector3f p = vol.Center(i);
    const float t = (p.z() - floorZ) / height;
    const double w = vol.depth[i] - 0.6 * deepest;
    if (t < 0.3f || t > 0.7f || w <= 0.0) continue;
    core += w * Eigen::Vector2d(p.x(), p.y()), coreWeight += w;
  }
  if (points.size() < 64 || !(coreWeight > 0.0)) return spread;
  const Eigen::Vector2f centre = (core / coreWeight).cast<float>();
  const double degree = kPi / 180.0;
  // Whether the solid over the legs is clearly less alike across axis `a`
  // than across `b` (see kOverTheLegs).
  const auto lessAlikeOver = [&](double a, double b) {
    return MirrorMatch(vol, over, centre, a) < MirrorMatch(vol, over, centre, b) - kClearlyMoreAlike;
  };
  // The most alike axis of `pts` within 35 whole degrees of `from`, and how
  // alike (`match`).
  const auto mostAlikeNear = [&](const std::vector<Eigen::Vector3f>& pts, double from, double& match) {
    double found = from;
    match = -1.0;
    for (int k = -35; k <= 35; ++k) {
      const double a = from + k * degree, m = MirrorMatch(vol, pts, centre, a);
      if (m > match) match = m, found = a;
    }
    return found;
  };
  // The most alike axis of `pts` to a tenth of a degree about the best
  // whole degree `coarse` (which matches by `match`).
  const auto finer = [&](const std::vector<Eigen::Vector3f>& pts, double coarse, double match) {
    double found = coarse;
    for (int k = -10; k <= 10; ++k) {
      const double a = coarse + k * 0.1 * degree, m = MirrorMatch(vol, pts, centre, a);
      if (m > match) match = m, found = a;
    }
    return found;
  };
  if (mayRunFrontToBack) {
    const double across = spread > 0.0 ? spread - 0.5 * kPi : spread + 0.5 * kPi;
    if (MirrorMatch(vol, points, centre, across) > MirrorMatch(vol, points, centre, spread) + kClearlyMoreAlike &&
        !lessAlikeOver(across, spread))
      spread = across;
  }
  double bestMatch = -1.0;
  double best = mostAlikeNear(points, spread, bestMatch);
  // Nor does a spread that is only a few times wider than deep always run
  // along either of the body's axes: arms hanging at the sides spread the
  // slices little, and a long tail reaching down behind or legs set in a
  // stride spread them front to back as much, turning the spread's axis
  // anywhere between (60 degrees off the side axis). Where the spread may
  // run front to back, or is a little wider and the most alike axis near it
  // lies well off it, the body's side axis is the one that leaves it
  // clearly the most alike across, wherever it lies. (Arms held out spread
  // the slices 20 times wider than deep and more; on a low-poly body the
  // most alike axis may then lie 25 degrees off the spread's, which is the
  // side axis all the same.)
  if (mayRunFrontToBack || (littleWider && std::fabs(best - spread) > kSpreadTurnedOff * degree)) {
    double far = best, farMatch = -1.0;
    for (int k = 36; k <= 144; ++k) {
      const double a = spread + k * degree, m = MirrorMatch(vol, points, centre, a);
      if (m > farMatch) farMatch = m, far = a;
    }
    // (An axis and its opposite are one: kept within a quarter turn of
    // the model's own side axis, as the spread's is.)
    if (far > 0.5 * kPi) far -= kPi;
    if (far <= -0.5 * kPi) far += kPi;
    if (farMatch > bestMatch + kClearlyMoreAlike && !lessAlikeOver(far, best)) best = far, bestMatch = farMatch;
  }
  // Legs set in a stride are each other's mirror image across the plane
  // halfway between the feet, and under arms hanging at the sides they can
  // pull both the spread's axis and the most alike one off the body's own,
  // the latter by more than kSpreadTurnedOff (see kOverTheLegs). Where the
  // solid over the legs is then clearly less alike across that axis than
  // across the spread's, the side axis is the one that leaves the solid
  // over the legs the most alike.
  if (littleWider && std::fabs(best - spread) > kSpreadTurnedOff * degree && lessAlikeOver(best, spread)) {
    double overMatch = -1.0;
    const double overBest = mostAlikeNear(over, spread, overMatch);
    return finer(over, overBest, overMatch);
  }
  const double atSpread = MirrorMatch(vol, points, centre, spread);
  if (atSpread >= bestMatch - 0.05) return spread;
  return finer(points, best, bestMatch);
}

// Whether no turn about the up axis brings the model within the bounds of a
// standing body that the body analysis takes (`kMostWidthPerHeight` across,
// `kMostDepthPerHeight` deep): two of its points lie farther apart across
// than those bounds' diagonal, as on a body lying down. Turned any way,
// such a model is refused as it stands, so its facing needs no solid. The
// spread is measured along the bounds' sides and their two diagonals, with
// a margin over the rounding of a turned model's bounds.
bool NoTurnStands(const Soup& soup, float height) {
  const float most = 1.01f * std::hypot(kMostWidthPerHeight, kMostDepthPerHeight) * height;
  const Eigen::Vector3f ext = soup.hi - soup.lo;
  if (std::max(ext.x(), ext.y()) > most) return true;
  if (std::hypot(ext.x(), ext.y()) <= most) return false;
  float lo[2] = {std::numeric_limits<float>::max(), std::numeric_limits<float>::max()};
  float hi[2] = {-lo[0], -lo[1]};
  for (const auto& t : soup.triangles)
    for (std::uint32_t i : t) {
      const Eigen::Vector3f& p = soup.points[i];
      const float d[2] = {p.x() + p.y(), p.x() - p.y()};
      for (int k = 0; k < 2; ++k) lo[k] = std::min(lo[k], d[k]), hi[k] = std::max(hi[k], d[k]);
    }
  return std::max(hi[0] - lo[0], hi[1] - lo[1]) > std::sqrt(2.0f) * most;
}

// Whether the body faces +Y in `frame` rather than -Y. Feet whose
// footprints lie clearly off their legs decide, unless one lies clearly
// ahead and another clearly behind (a stride leans each shin its own way
// over its foot: only their mean tells), or unless they are stubs and both
// knees bend clearly against them (the shins leaning back over sabatons
// carry the legs' sections ahead of the soles); so do feet with toes lying
// the same way off both legs by half as much; else a clear bend of both
// knees, unless the shins stand upright. Short of both, the slighter cues
// are weighed together, each in units of what would make it clear: the
// footprints' mean offset from the ankles, the legs' outlines bowing all
// one way and the shins' lean (the shins leaning back over a round boot
// hide the toes, a slight bend shows in one outline more than the other).
// Where even these tell nothing (straight legs over feet that show no
// way), the body is taken as facing -Y and `note` says why.
bool FacesAway(const Soup& soup, const Volume& vol, float floorZ, float height, const Frame& frame,
               std::string* note) {
  const FeetCue feet = FeetOffsets(vol, floorZ, height, frame);
  const KneesCue knees = KneesBend(soup, floorZ, height, frame);
  if (feet.clearest >= kClearFeet && (feet.front == 0 || feet.back == 0)) {
    // Knees bent clearly one way lean the shins the other way over the
    // feet, carrying the legs at the shins' height past short toes: feet
    // that then seem to point against the knees' bend do not. That holds
    // only where both shins lean towards the knees' side as a whole (both
    // outlines of each, beyond what a calf and a toe cap lend straight
    // shins): a big calf swells the back outline alone, making the legs at
    // the shins' height as deep as long feet are long, and a pouch on the
    // thigh then bows the outlines as a bend would.
    if (knees.clear != 0 && (knees.clear < 0) != feet.PointBack() && feet.longest < kStubFeet) {
      const KneesCue shins = KneesBend(soup, floorZ, height, frame, kShinResolution);
      const float towards = static_cast<float>(knees.clear);
      if (shins.shinsMeasured && shins.shinsLeanWhole && towards * shins.shinSlope[0] > kShinsRounding &&
          towards * shins.shinSlope[1] > kShinsRounding)
        return knees.clear < 0;
    }
    return feet.PointBack();
  }
  // Feet with toes reaching out, lying the same way off two legs by half as
  // much, tell the front too: the outlines' bows below are weaker cues (big
  // calves swell the back outlines of straight legs as a knee bent the
  // wrong way would bow them).
  if (feet.longest >= kToesFeet && feet.front + feet.back >= 2 && (feet.front == 0 || feet.back == 0) &&
      std::fabs(feet.mean) >= 0.5f * kClearFeet)
    return feet.PointBack();
  // The shins' lean, on a grid fine enough to tell it from the outlines'
  // rounding: a knee bends only forward, and over flat feet it leans the
  // shin forward with it. The shins leaning one way tell the front where a
  // calf hides the bend in the back outline and round boots show no toes
  // (their footprints then lie behind the leaning shins); both upright,
  // the outlines' bows tell no bend.
  const KneesCue shins = KneesBend(soup, floorZ, height, frame, kShinResolution);
  const bool upright = shins.shinsMeasured && std::fabs(shins.shinSlope[0]) < kUprightShins &&
                       std::fabs(shins.shinSlope[1]) < kUprightShins;
  // A clear bend whose shins do not both lean with it, one of them standing
  // upright, is one leg's lean (a knee plate or a greave on a coarse
  // surface leans a shin on its own) as often as a bend of the knees: it
  // does not overrule both feet reaching the other way by nearly a clear
  // offset (an armoured body on straight legs, turned to face away by one
  // shin's lean, had every limb on the other side, 25 to 39 % of the height
  // off).
  const bool oneUpright = shins.shinsMeasured && (std::fabs(shins.shinSlope[0]) < kUprightShins ||
                                                  std::fabs(shins.shinSlope[1]) < kUprightShins);
  const bool feetAgainst = feet.front + feet.back >= 2 && (feet.front == 0 || feet.back == 0) &&
                           feet.clearest >= kNearlyClearFeet * kClearFeet && feet.PointBack() != (knees.clear < 0);
  if (knees.clear != 0 && !upright) return oneUpright && feetAgainst ? feet.PointBack() : knees.clear < 0;
  // The footprints weighed against the ankles: the sections at the shins'
  // height less the shins' lean over the feet, where the lean is more than
  // the outlines' rounding on the knees' grid; the outlines' bows, only
  // where the shins neither stand upright nor both lean against the bow
  // by more than a calf and a toe cap lend straight shins (knees bent back
  // lean the shins back with them; bulky thighs, or pouches worn on them,
  // can bow the outlines of knees bent forward the other way); and the
  // shins' lean, beyond what a calf and a toe cap lend straight shins,
  // where both lean the same way (bent knees lean both with them; a stride
  // leans each its own way, the back leg's forward over its heel and the
  // front leg's back over its toes, rarely by equal amounts, so that their
  // mean reads as a bend).
  const float lean = std::fabs(knees.shinLean) * kKneeResolution >= kLeastLeanVoxels ? knees.shinLean : 0.0f;
  const bool shinsAlike = shins.shinSlope[0] * shins.shinSlope[1] > 0.0f;
  const float shinsMean = shins.shinsLeanWhole && shinsAlike ? 0.5f * (shins.shinSlope[0] + shins.shinSlope[1]) : 0.0f;
  const float shinsLean = std::copysign(std::max(0.0f, std::fabs(shinsMean) - kShinsRounding), shinsMean);
  const bool shinsAgainstBow =
      shins.shinsMeasured && knees.slight * shins.shinSlope[0] < 0.0f && knees.slight * shins.shinSlope[1] < 0.0f &&
      std::fabs(shins.shinSlope[0]) > kShinsRounding && std::fabs(shins.shinSlope[1]) > kShinsRounding;
  const float bow = upright || shinsAgainstBow ? 0.0f : knees.slight;
  const float weighed = (feet.mean + lean) / kClearFeet + bow / kClearBend + shinsLean / kClearShinLean;
  if (std::fabs(weighed) >= kLeastWeighed) return weighed < 0.0f;
  if (note)
    *note = "facing: neither the feet nor the knees tell the front (no toes past the shins, no knee bend); "
            "taken as facing -Y";
  return false;
}

}  // namespace

Vec3 TurnedAboutUp(const Vec3& p, float angle) {
  const float c = std::cos(angle), s = std::sin(angle);
  return {p.x * c - p.y * s, p.x * s + p.y * c, p.z};
}

Model TurnedModel(const Model& model, float angle) {
  Model out = model;
  for (Mesh& m : out.meshes)
    for (Vec3& p : m.positions) p = TurnedAboutUp(p, angle);
  return out;
}

float FacingTurn(const Model& model, std::string* note) {
  Soup soup;
  if (GatherSoup(model, soup) != Status::Ok) return 0.0f;
  const float height = soup.hi.z() - soup.lo.z();
  if (!(height > 0.0f) || !std::isfinite(height) || NoTurnStands(soup, height)) return 0.0f;
  Volume vol;
  if (!BuildVolume(soup, soup.lo, soup.hi, height / kCoarseResolution, vol)) return 0.0f;
  const float floorZ = soup.lo.z();
  // The side axis: the main axis of the solid's spread in the horizontal
  // slices where the body spreads most (the arms' span, the shoulders).
  struct Spread {
    double n = 0, sx = 0, sy = 0, sxx = 0, syy = 0, sxy = 0;
    void Add(const Spread& o) { n += o.n, sx += o.sx, sy += o.sy, sxx += o.sxx, syy += o.syy, sxy += o.sxy; }
    double Cxx() const { return sxx / n - (sx / n) * (sx / n); }
    double Cyy() const { return syy / n - (sy / n) * (sy / n); }
    double Cxy() const { return sxy / n - (sx / n) * (sy / n); }
    double Major() const {
      const double tr = 0.5 * (Cxx() + Cyy()), det = Cxx() * Cyy() - Cxy() * Cxy();
      return tr + std::sqrt(std::max(0.0, tr * tr - det));
    }
  };
  std::vector<Spread> slices(static_cast<std::size_t>(vol.nz));
  for (std::size_t i = 0; i < vol.Size(); ++i) {
    if (!vol.inside[i]) continue;
    int x, y, z;
    vol.Coords(i, x, y, z);
    const Eigen::Vector3f p = vol.Center(i);
    const float t = (p.z() - floorZ) / height;
    if (t < 0.3f || t > 0.9f) continue;
    Spread& sp = slices[static_cast<std::size_t>(z)];
    sp.n += 1, sp.sx += p.x(), sp.sy += p.y(), sp.sxx += double(p.x()) * p.x(), sp.syy += double(p.y()) * p.y(),
        sp.sxy += double(p.x()) * p.y();
  }
  Spread all, wide;
  double widest = 0;
  for (const Spread& sp : slices)
    if (sp.n >= 4) widest = std::max(widest, sp.Major()), all.Add(sp);
  for (const Spread& sp : slices)
    if (sp.n >= 4 && sp.Major() > 0.5 * widest) wide.Add(sp);
  if (all.n < 16) return 0.0f;
  const double cxx = wide.Cxx(), cyy = wide.Cyy(), cxy = wide.Cxy();
  const double tr = 0.5 * (cxx + cyy), det = cxx * cyy - cxy * cxy;
  const double disc = std::sqrt(std::max(0.0, tr * tr - det));
  const double major = tr + disc, minor = tr - disc;
  float side = 0.0f;
  // A clear side axis only where the spread is much wider than deep.
  if (major > 2.0 * minor)
    side = MostSymmetricSide(vol, floorZ, height, 0.5 * std::atan2(2.0 * cxy, cxx - cyy),
                             major < kMostSpreadFrontToBack * minor, major < kLittleWider * minor);
  if (std::fabs(side) < kLeastTurnDeg * kPi / 180.0f) side = 0.0f;
  const Frame frame{std::cos(side), std::sin(side)};
  if (FacesAway(soup, vol, floorZ, height, frame, note)) side += side > 0.0f ? -kPi : kPi;
  return side;
}

}  // namespace autorig::core::detail

namespace autorig::core {

namespace {

// The body joints of a model turned to face -Y first when it faces elsewhere.
Status EvaluateFacing(const Model& model, Skeleton& skeleton, Progress* progress, BodyInfo* info, bool beforeTheLegs) {
  std::string note;
  const float turn = detail::FacingTurn(model, &note);
  if (turn == 0.0f) {
    const Status st = EvaluateBodyJointsFacingFront(model, skeleton, progress, info, beforeTheLegs);
    if (info) info->turn = 0.0f, info->facingNote = std::move(note);
    return st;
  }
  Skeleton placed = skeleton;
  const Status st = EvaluateBodyJointsFacingFront(detail::TurnedModel(model, -turn), placed, progress, info, beforeTheLegs);
  if (st == Status::NotHumanoid) {
    // The turn was read from a shape that is no standing body after all
    // (an animal's length taken for a span of arms): the model as it is
    // decides, and its refusal says why.
    const Status asGiven = EvaluateBodyJointsFacingFront(model, skeleton, progress, info, beforeTheLegs);
    if (info && asGiven == Status::Ok) info->turn = 0.0f, info->facingNote = std::move(note);
    return asGiven;
  }
  if (st != Status::Ok) return st;
  for (Joint& j : placed.joints) j.position = detail::TurnedAboutUp(j.position, turn);
  skeleton = std::move(placed);
  if (info) {
    info->leftHandTip = detail::TurnedAboutUp(info->leftHandTip, turn);
    info->rightHandTip = detail::TurnedAboutUp(info->rightHandTip, turn);
    info->turn = turn;
    info->facingNote = std::move(note);
  }
  return Status::Ok;
}

}  // namespace

Status EvaluateBodyJointsUpright(const Model& given, Skeleton& skeleton, Progress* progress, BodyInfo* info,
                                 bool beforeTheLegs) {
  // A ground plane or a pedestal under the feet is no part of the body.
  Model standing;
  const Model& model = detail::WithoutFloorParts(given, standing) ? standing : given;
  // Props held or worn (a sword, a staff, a shield, wings, a cape) are no
  // part of the body and can stand out as limbs of their own: the body is
  // rigged without them first. Where that finds no body (the pieces taken
  // for props were limbs after all), the model as it is decides.
  {
    Model bare;
    if (detail::WithoutProps(model, bare)) {
      Skeleton placed = skeleton;
      BodyInfo found;
      const Status st = EvaluateFacing(bare, placed, progress, &found, beforeTheLegs);
      if (st == Status::Cancelled) return st;
      if (st == Status::Ok) {
        skeleton = std::move(placed);
        if (info) *info = std::move(found);
        return st;
      }
    }
  }
  const Status st = EvaluateFacing(model, skeleton, progress, info, beforeTheLegs);
  if (st != Status::NotHumanoid) return st;
  // A sword or a staff held in a hand can stand out as a limb of its own (a
  // third leg where it hangs to the floor) and hide the hand: a body refused
  // is tried once more without its long straight pieces. When that fails
  // too, the first refusal says why.
  Model bare;
  if (!detail::WithoutLongPieces(model, bare)) return st;
  return detail::OrOnceMore(st, skeleton, info, [&](Skeleton& placed, BodyInfo& second) {
    return EvaluateFacing(bare, placed, progress, &second, beforeTheLegs);
  });
}

void PlaceSecondaryBonesUpright(Skeleton& skeleton, const BodyInfo& info) {
  if (info.turn == 0.0f) {
    PlaceSecondaryBones(skeleton, info.head, info.leftFoot, info.rightFoot);
    return;
  }
  for (Joint& j : skeleton.joints) j.position = detail::TurnedAboutUp(j.position, -info.turn);
  PlaceSecondaryBones(skeleton, info.head, info.leftFoot, info.rightFoot);
  for (Joint& j : skeleton.joints) j.position = detail::TurnedAboutUp(j.position, info.turn);
}

}  // namespace autorig::core
