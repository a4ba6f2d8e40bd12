#include <tbb/parallel_for.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "BodyAnalysis.h"
#include "Facing.h"
#include "Floor.h"
#include "autorig/core/Joints.h"

namespace autorig::core {
namespace {

using detail::BodyAnalysis;
using detail::NotHumanoid;
using detail::Section;
using Eigen::Vector3f;

Vec3 ToVec(const Vector3f& p) { return {p.x(), p.y(), p.z()}; }

// The slice of `v` nearest height z, within the grid.
int SliceAt(const detail::Volume& v, float z) {
  return std::clamp(static_cast<int>(std::lround((z - v.origin.z()) / v.h)), 0, v.nz - 1);
}

// Least-squares line x(z), y(z) through section centroids.
struct Line {
  float ax = 0, bx = 0, ay = 0, by = 0;  // x = ax + bx z, y = ay + by z
  Vector3f At(float z) const { return {ax + bx * z, ay + by * z, z}; }
};

Line FitLine(const std::vector<Section>& s, float zLo, float zHi) {
  double n = 0, sz = 0, szz = 0, sx = 0, sxz = 0, sy = 0, syz = 0;
  for (const Section& c : s) {
    const float z = c.centroid.z();
    if (z < zLo || z > zHi) continue;
    n += 1, sz += z, szz += double(z) * z, sx += c.centroid.x(), sxz += double(c.centroid.x()) * z;
    sy += c.centroid.y(), syz += double(c.centroid.y()) * z;
  }
  Line l;
  if (n < 1) {
    // Nothing in the range (a leg hidden under a robe): the mean of all.
    for (const Section& c : s) n += 1, sx += c.centroid.x(), sy += c.centroid.y();
    if (n < 1) return l;
    l.ax = static_cast<float>(sx / n), l.ay = static_cast<float>(sy / n);
    return l;
  }
  const double den = n * szz - sz * sz;
  if (n < 3 || std::fabs(den) < 1e-12) {
    l.ax = static_cast<float>(sx / n), l.ay = static_cast<float>(sy / n);
    return l;
  }
  l.bx = static_cast<float>((n * sxz - sz * sx) / den);
  l.ax = static_cast<float>((sx - l.bx * sz) / n);
  l.by = static_cast<float>((n * syz - sz * sy) / den);
  l.ay = static_cast<float>((sy - l.by * sz) / n);
  return l;
}

// The median of a non-empty list (reorders it).
float Median(std::vector<float>& v) {
  std::nth_element(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(v.size() / 2), v.end());
  return v[v.size() / 2];
}

// How many of the sections lie between the heights zLo and zHi.
int SectionsIn(const std::vector<Section>& s, float zLo, float zHi) {
  int n = 0;
  for (const Section& c : s) n += c.centroid.z() >= zLo && c.centroid.z() <= zHi;
  return n;
}

// A leg's sections without the small pieces its track can run on into where
// the legs touch (a pouch or a strap beside the leg): every section far
// smaller than the leg's median one between zLo and zHi.
std::vector<Section> LegOwnSections(const std::vector<Section>& s, float zLo, float zHi) {
  std::vector<float> areas;
  for (const Section& c : s)
    if (c.centroid.z() >= zLo && c.centroid.z() <= zHi) areas.push_back(c.area);
  if (areas.size() < 5) return s;
  const float least = 0.25f * Median(areas);
  std::vector<Section> own;
  for (const Section& c : s)
    if (c.area >= least || c.centroid.z() < zLo) own.push_back(c);
  return own;
}

// A thigh's sections (bottom to top) between zLo and zHi without those that
// reach in across the groin: under the crotch the tops of thighs turned out
// from the hips spread in towards the centre line cx (baggy trousers, a
// seat hanging low), each section far wider than the thigh's median one
// while its outer side keeps to the thigh's, so that its centroid swings in
// away from the thigh's own line. A hem flared on both sides steps out too
// and keeps its centre.
std::vector<Section> ThighOwnSections(const std::vector<Section>& s, float zLo, float zHi, float cx) {
  std::vector<float> widths;
  for (const Section& c : s)
    if (c.centroid.z() >= zLo && c.centroid.z() <= zHi) widths.push_back(c.hi.x() - c.lo.x());
  if (widths.size() < 5) return s;
  const float median = Median(widths);
  auto outer = [&](const Section& c) { return std::max(std::fabs(c.hi.x() - cx), std::fabs(c.lo.x() - cx)); };
  std::vector<Section> own;
  for (const Section& c : s) {
    const bool inRange = c.centroid.z() >= zLo && c.centroid.z() <= zHi;
    if (inRange && !own.empty() && c.hi.x() - c.lo.x() > 1.25f * median &&
        outer(c) <= outer(own.back()) + 0.25f * median)
      continue;
    own.push_back(c);
  }
  return own;
}

// Whether point p of a hand's path lies in section q of a leg (within half
// a voxel h of its slice and its bounds).
bool PathPointInSection(const Vector3f& p, const Section& q, float h) {
  return std::fabs(q.centroid.z() - p.z()) < 0.5f * h && p.x() >= q.lo.x() - 0.5f * h &&
         p.x() <= q.hi.x() + 0.5f * h && p.y() >= q.lo.y() - 0.5f * h && p.y() <= q.hi.y() + 0.5f * h;
}

// Whether a hand's path, from its tip up to the trunk, runs through one of
// the leg's sections between zLo and zHi: a long arm's hand hanging against
// the knee, which the solid joins to the leg there, so that those sections
// hold the hand as well as the knee.
bool HandReachesTheLeg(const detail::BodyAnalysis& a, const std::vector<Section>& leg, float zLo, float zHi) {
  const detail::Volume& v = a.vol;
  const float h = v.h;
  for (const detail::Limb hand : {detail::kLeftHand, detail::kRightHand})
    for (std::int32_t i = static_cast<std::int32_t>(a.tip[hand]); i >= 0; i = a.parent[static_cast<std::size_t>(i)]) {
      const Vector3f p = v.Center(static_cast<std::size_t>(i));
      if (p.z() < zLo || p.z() > zHi) continue;
      for (const Section& q : leg)
        if (PathPointInSection(p, q, h)) return true;
    }
  return false;
}

// The front of a leg's sections (`leg`, bottom up) near the knee at kneeZ,
// whose sections' median front is kneeFront, past a step back by more than
// `step` between neighbouring sections, sought up and down within `reach` of
// the knee: the nearest such section's front. NaN where the front steps back
// nowhere there.
float FrontPastAStep(const std::vector<Section>& leg, float kneeZ, float kneeFront, float step, float reach, float h) {
  if (leg.empty()) return NAN;
  std::size_t at = 0;
  for (std::size_t k = 1; k < leg.size(); ++k)
    if (std::fabs(leg[k].centroid.z() - kneeZ) < std::fabs(leg[at].centroid.z() - kneeZ)) at = k;
  float front = NAN, nearest = std::numeric_limits<float>::infinity();
  for (const int dir : {-1, 1})
    for (std::size_t k = at;;) {
      const std::size_t n = k + static_cast<std::size_t>(dir);  // wraps past the first, as past the last
      if (n >= leg.size() || std::fabs(leg[n].centroid.z() - kneeZ) > reach) break;
      if (leg[n].lo.y() - leg[k].lo.y() > step && leg[n].lo.y() - 0.5f * h > kneeFront + step) {
        const float dz = std::fabs(leg[n].centroid.z() - kneeZ);
        if (dz < nearest) nearest = dz, front = leg[n].lo.y() - 0.5f * h;
        break;
      }
      k = n;
    }
  return front;
}

// The leg's sections outside zLo..zHi and those inside that no hand's path,
// from its tip up to the trunk, runs through: a hand hanging against the
// thigh, which the solid joins to the thigh there, pulls those sections'
// centroids out.
std::vector<Section> SectionsClearOfTheHands(const detail::BodyAnalysis& a, const std::vector<Section>& leg, float zLo,
                                             float zHi) {
  const detail::Volume& v = a.vol;
  const float h = v.h;
  std::vector<char> held(leg.size(), 0);
  for (const detail::Limb hand : {detail::kLeftHand, detail::kRightHand})
    for (std::int32_t i = static_cast<std::int32_t>(a.tip[hand]); i >= 0; i = a.parent[static_cast<std::size_t>(i)]) {
      const Vector3f p = v.Center(static_cast<std::size_t>(i));
      if (p.z() < zLo - h || p.z() > zHi + h) continue;
      for (std::size_t k = 0; k < leg.size(); ++k)
        if (PathPointInSection(p, leg[k], h)) held[k] = 1;
    }
  std::vector<Section> clear;
  for (std::size_t k = 0; k < leg.size(); ++k)
    if (!held[k] || leg[k].centroid.z() < zLo || leg[k].centroid.z() > zHi) clear.push_back(leg[k]);
  return clear;
}

// A hand whose fingers' ends lie within this share of the height of a knee,
// up or down, hangs by it.
constexpr float kHandByTheKnee = 0.11f;
// A knee's front lies this share of its width or less in front of the leg's
// line through it where nothing hanging in front draws that line forward.
constexpr float kHandDrawsTheKneeLine = 0.62f;
// The ankle stands over the back of the foot: along the sole, from the heel,
// no nearer it than this share of the sole's length, and no farther in
// than this.
constexpr float kAnkleLeastInFromTheHeel = 0.1f;
constexpr float kAnkleMostInFromTheHeel = 0.5f;
// A hand hanging by the ankle lies at least this far (share of the height)
// farther out from the foot than the leg's section over it.
constexpr float kHandOffTheFoot = 0.05f;

// One leg followed through horizontal slices, from above the foot upwards.
struct LegTrack {
  std::vector<Section> slices;  // bottom to top
};

// The parts of every horizontal slice, computed once.
struct Slices {
  std::vector<std::vector<std::int32_t>> label;
  std::vector<std::vector<Section>> parts;
};

// The centroid across (x) of the part of slice section q that lies between
// xFrom and xTo, from the slice's cells (NAN: q is no whole part of its
// slice, or none of it lies there).
float SectionXWithin(const Slices& sl, const detail::Volume& v, const Section& q, float xFrom, float xTo) {
  const int z = SliceAt(v, q.centroid.z());
  const auto& parts = sl.parts[static_cast<std::size_t>(z)];
  int part = -1;
  float best = 1e30f;
  for (std::size_t p = 0; p < parts.size(); ++p) {
    const float d = (parts[p].centroid - q.centroid).squaredNorm();
    if (d < best) best = d, part = static_cast<int>(p);
  }
  if (part < 0 || parts[static_cast<std::size_t>(part)].area != q.area) return NAN;
  const auto& label = sl.label[static_cast<std::size_t>(z)];
  double sum = 0.0;
  int n = 0;
  for (int x = 0; x < v.nx; ++x) {
    const float px = v.origin.x() + v.h * static_cast<float>(x);
    if (px < xFrom || px > xTo) continue;
    for (int y = 0; y < v.ny; ++y)
      if (label[static_cast<std::size_t>(y) * static_cast<std::size_t>(v.nx) + static_cast<std::size_t>(x)] == part)
        sum += px, ++n;
  }
  return n > 0 ? static_cast<float>(sum / n) : NAN;
}

// The thigh's sections (bottom to top) with those a hand widens cut back to
// the thigh's own outline: a hand hanging against the thigh's top, which
// the solid joins to the thigh there, widens the sections its path runs
// through outwards, and their centroids swing the thigh line, drawn up to
// the hips, out beyond them (3.5-5 % of the height). Where such a section's
// outer side stands out beyond the outer side of the last section under it
// that no hand's path runs through by more than a quarter of that one's
// width, its centroid is taken over its cells inside that outline. Sections
// the hand runs through without widening them outwards (a hand in front of
// the thigh, or one only touching it) keep theirs: on bulky bodies the
// thigh's sections slope in to the crotch, and leaving them out would draw
// the line through the lower ones alone, far in.
std::vector<Section> ThighCutToItsOutline(const Slices& sl, const detail::BodyAnalysis& a, std::vector<Section> own,
                                          float zLo, float zHi, float side) {
  const detail::Volume& v = a.vol;
  const float h = v.h;
  const std::vector<Section> clear = SectionsClearOfTheHands(a, own, zLo, zHi);
  auto outer = [&](const Section& q) { return side > 0.0f ? q.hi.x() : -q.lo.x(); };
  std::size_t c = 0;
  float outline = NAN, width = 0.0f;
  for (Section& q : own) {
    while (c < clear.size() && clear[c].centroid.z() < q.centroid.z()) ++c;
    if (c < clear.size() && clear[c].centroid.z() == q.centroid.z()) {
      outline = outer(q), width = q.hi.x() - q.lo.x();
      continue;
    }
    if (std::isnan(outline) || q.centroid.z() < zLo || q.centroid.z() > zHi) continue;
    if (outer(q) - outline < 0.25f * width) continue;
    const float x = side > 0.0f ? SectionXWithin(sl, v, q, q.lo.x() - 0.5f * h, outline + 0.5f * h)
                                : SectionXWithin(sl, v, q, -outline - 0.5f * h, q.hi.x() + 0.5f * h);
    if (!std::isnan(x)) q.centroid.x() = x;
  }
  return own;
}

int BestOverlap(const std::vector<std::int32_t>& prevLabel, std::int32_t prevPart,
                const std::vector<std::int32_t>& label, std::size_t partCount) {
  std::vector<int> votes(partCount, 0);
  for (std::size_t c = 0; c < label.size(); ++c)
    if (prevLabel[c] == prevPart && label[c] >= 0) ++votes[static_cast<std::size_t>(label[c])];
  int best = -1, bestVotes = 0;
  for (std::size_t p = 0; p < partCount; ++p)
    if (votes[p] > bestVotes) bestVotes = votes[p], best = static_cast<int>(p);
  return best;
}

// The column followed down from part `top` of slice zTop + 1 to slice
// zBottom: in each slice the part that overlaps the one above most (path[i]
// for slice zTop - i). Where that part ends above zBottom and, at a slice
// higher up, another part overlapped the one above it too, the column goes
// on down the other one from the lowest such split that reaches further
// down: a head hung forward splits under its jaw into the chin, which ends
// in front of the chest, and the neck behind it, which goes on into the
// trunk.
std::vector<int> FollowColumnDown(const Slices& sl, int top, int zTop, int zBottom) {
  auto follow = [&](std::vector<int>& path, int part, int z) {
    for (; z >= zBottom && part >= 0; --z) {
      part = BestOverlap(sl.label[static_cast<std::size_t>(z + 1)], part, sl.label[static_cast<std::size_t>(z)],
                         sl.parts[static_cast<std::size_t>(z)].size());
      if (part >= 0) path.push_back(part);
    }
  };
  std::vector<int> path;
  follow(path, top, zTop);
  for (int tries = 0; tries < 4 && zTop - static_cast<int>(path.size()) >= zBottom; ++tries) {
    bool found = false;
    for (std::size_t i = path.size(); i-- > 0 && !found;) {
      const int z = zTop - static_cast<int>(i), above = i == 0 ? top : path[i - 1];
      const auto& label = sl.label[static_cast<std::size_t>(z)];
      const auto& labelAbove = sl.label[static_cast<std::size_t>(z + 1)];
      std::vector<int> votes(sl.parts[static_cast<std::size_t>(z)].size(), 0);
      for (std::size_t c = 0; c < label.size(); ++c)
        if (labelAbove[c] == above && label[c] >= 0 && label[c] != path[i]) ++votes[static_cast<std::size_t>(label[c])];
      const auto most = std::max_element(votes.begin(), votes.end());
      if (most == votes.end() || *most == 0) continue;
      std::vector<int> alt(path.begin(), path.begin() + static_cast<std::ptrdiff_t>(i));
      alt.push_back(static_cast<int>(most - votes.begin()));
      follow(alt, alt.back(), z - 1);
      if (alt.size() > path.size()) path = std::move(alt), found = true;
    }
    if (!found) break;
  }
  return path;
}

// The front and the back (lowest and highest Y, voxel centres) that part
// `part` of slice z reaches over at least a quarter of its columns across:
// a narrow piece standing out behind or in front (the root of a tail over
// the buttocks) moves neither. With xFrom and xTo, only the columns
// between them count (world x).
struct Reach {
  float front = 0.0f, back = 0.0f;
  float first = 0.0f, last = 0.0f;  // the frontmost and the backmost cell over those columns
  bool seen = false;                // any column holds the part
};
Reach ReachOverAQuarter(const Slices& sl, const detail::Volume& v, int z, int part, float xFrom = -1e30f,
                        float xTo = 1e30f) {
  const auto& label = sl.label[static_cast<std::size_t>(z)];
  std::vector<int> fronts, backs;
  for (int x = 0; x < v.nx; ++x) {
    const float px = v.origin.x() + v.h * static_cast<float>(x);
    if (px < xFrom || px > xTo) continue;
    int lo = -1, hi = -1;
    for (int y = 0; y < v.ny; ++y)
      if (label[static_cast<std::size_t>(y) * static_cast<std::size_t>(v.nx) + static_cast<std::size_t>(x)] == part) {
        if (lo < 0) lo = y;
        hi = y;
      }
    if (lo >= 0) fronts.push_back(lo), backs.push_back(hi);
  }
  if (fronts.empty()) return {};
  const float first = v.origin.y() + v.h * static_cast<float>(*std::min_element(fronts.begin(), fronts.end()));
  const float last = v.origin.y() + v.h * static_cast<float>(*std::max_element(backs.begin(), backs.end()));
  const auto k = static_cast<std::ptrdiff_t>(fronts.size() / 4);
  std::nth_element(fronts.begin(), fronts.begin() + k, fronts.end());
  std::nth_element(backs.begin(), backs.begin() + k, backs.end(), std::greater<int>());
  return {v.origin.y() + v.h * static_cast<float>(fronts[static_cast<std::size_t>(k)]),
          v.origin.y() + v.h * static_cast<float>(backs[static_cast<std::size_t>(k)]), first, last, true};
}

// Legs that come apart again above a join leave the slice's solid to the
// two of them: where a section still spans the centre line with more solid
// than the two sections beside it hold together, those are slivers of the
// joined solid's outline (the lining of shin shells pressed together, a
// buckle), and the legs are still one there.
bool StillJoined(const std::vector<Section>& ps, const Section& l, const Section& r, float cx) {
  for (const Section& q : ps)
    if (q.lo.x() < cx && q.hi.x() > cx && q.area > l.area + r.area) return true;
  return false;
}

// The sides on which part `part` of slice z takes in, from slice z - 1, a
// piece other than `below` (the part it goes on from) whose centre lies out
// beside that part's span across: an arm or a hand that joins it there
// (bit 1: towards +x, bit 2: towards -x; 0: none).
int SideJoins(const Slices& sl, int z, int part, int below) {
  const auto& label = sl.label[static_cast<std::size_t>(z)];
  const auto& prevLabel = sl.label[static_cast<std::size_t>(z - 1)];
  const auto& prevParts = sl.parts[static_cast<std::size_t>(z - 1)];
  const Section& was = prevParts[static_cast<std::size_t>(below)];
  int sides = 0;
  for (std::size_t i = 0; i < label.size(); ++i) {
    if (label[i] != part) continue;
    const int p = prevLabel[i];
    if (p < 0 || p == below) continue;
    const float x = prevParts[static_cast<std::size_t>(p)].centroid.x();
    if (x > was.hi.x()) sides |= 1;
    if (x < was.lo.x()) sides |= 2;
  }
  return sides;
}

// How surely the part where the two legs join in slice z is a skirt's hem
// rather than a crotch, from 0 to 1: how much wider or deeper than the legs
// just below it that part is, and grows within a few hundredths of the
// height above (thighs that touch right under a hem widen at once). The
// legs' span is the median over their last sections, since the last one may
// already hold a piece of the hem; and the answer ramps with the excess and
// fades with the height above the join, so that a slice more or less of hem
// (a body turned a fraction of a degree) changes it a little, not all at once.
float HemScore(const Slices& sl, const detail::Volume& v, const LegTrack (&legs)[2], int z, int part, float H) {
  const float h = v.h;
  std::vector<float> widths, depths;
  const std::size_t n = std::min(legs[0].slices.size(), legs[1].slices.size());
  for (std::size_t k = 0; k < std::min<std::size_t>(n, 5); ++k) {
    const Section& l = legs[0].slices[legs[0].slices.size() - 1 - k];
    const Section& r = legs[1].slices[legs[1].slices.size() - 1 - k];
    widths.push_back(std::max(l.hi.x(), r.hi.x()) - std::min(l.lo.x(), r.lo.x()));
    depths.push_back(std::max(l.hi.y(), r.hi.y()) - std::min(l.lo.y(), r.lo.y()));
  }
  if (widths.empty()) return 0.0f;
  float w = std::max(Median(widths), h), d = std::max(Median(depths), h);
  // Thighs that run into the pelvis's two halves under the crotch (baggy
  // trousers, their seam a gap at the centre line until the slice where the
  // halves join) end in sections each more than twice the one below: the
  // section joining them is measured against those halves, however many
  // slices of them the tracks took (one more or less as the thighs turn).
  if (n >= 2) {
    const auto& L = legs[0].slices;
    const auto& R = legs[1].slices;
    const Section &l = L.back(), &r = R.back();
    if (l.area > 2.0f * L[L.size() - 2].area && r.area > 2.0f * R[R.size() - 2].area) {
      w = std::max(w, std::max(l.hi.x(), r.hi.x()) - std::min(l.lo.x(), r.lo.x()));
      d = std::max(d, std::max(l.hi.y(), r.hi.y()) - std::min(l.lo.y(), r.lo.y()));
    }
  }
  const int full = static_cast<int>(0.04f * H / h), gone = static_cast<int>(0.055f * H / h) + 1;
  float score = 0.0f;
  std::size_t cells = 0, hollow = 0;
  // Arms hanging down beside the hips, the hands in front of the thighs or
  // beside them, reach the trunk a few hundredths of the height over the
  // crotch: the part there takes in a piece that stood apart beside it in
  // the slice below, and widens at once by the forearms. A hem's cloth is
  // part of the joined solid from where the legs join (or of a piece across
  // the centre line, a hem longer behind): on a side where a piece out
  // beside the part joins it, only the columns the part spanned under that
  // join count from there up (hands resting on a skirt's sides leave its
  // flare between them).
  float xFrom = -1e30f, xTo = 1e30f;
  // Legs pressed together from the shins or the knees up to a skirt's hem
  // join below it, in a part that only grows slowly up to the hem, where the
  // flare stands out at once to over twice its width within a slice: the hem
  // is read from under that step, if the part takes it within a tenth of
  // the height (read from the join the hem stood too far up to count, and
  // the hips were put at the knees), or a little more (long legs pressed
  // together from the shins, joined 0.1 of the height under the hem: the
  // hem read 0.27 sure blended the join into the hips, 16 % of the height
  // low). A smaller step over short legs that
  // join there is a skirt hanging down to about the crotch: the legs' join
  // is the crotch, as read.
  {
    const int end = std::min(v.nz, z + static_cast<int>(0.12f * H / h));
    for (int z2 = z + 1, p = part; z2 < end; ++z2) {
      const int q = BestOverlap(sl.label[static_cast<std::size_t>(z2 - 1)], p, sl.label[static_cast<std::size_t>(z2)],
                                sl.parts[static_cast<std::size_t>(z2)].size());
      if (q < 0 || SideJoins(sl, z2, q, p) != 0) break;
      const Section& was = sl.parts[static_cast<std::size_t>(z2 - 1)][static_cast<std::size_t>(p)];
      const Section& now = sl.parts[static_cast<std::size_t>(z2)][static_cast<std::size_t>(q)];
      if (now.hi.x() - now.lo.x() - 2.0f * h > 1.3f * (was.hi.x() - was.lo.x()) ||
          now.hi.y() - now.lo.y() - 2.0f * h > 1.3f * (was.hi.y() - was.lo.y())) {
        if (z2 - 1 > z && now.hi.x() - now.lo.x() - 2.0f * h > 2.0f * (was.hi.x() - was.lo.x())) z = z2 - 1, part = p;
        break;
      }
      p = q;
    }
  }
  for (int z2 = z; z2 < std::min(v.nz, z + gone) && part >= 0; ++z2) {
    if (z2 > z) {
      const int below = part;
      part = BestOverlap(sl.label[static_cast<std::size_t>(z2 - 1)], part, sl.label[static_cast<std::size_t>(z2)],
                         sl.parts[static_cast<std::size_t>(z2)].size());
      if (part >= 0) {
        const int sides = SideJoins(sl, z2, part, below);
        const Section& was = sl.parts[static_cast<std::size_t>(z2 - 1)][static_cast<std::size_t>(below)];
        if ((sides & 1) && xTo > 1e29f) xTo = was.hi.x();
        if ((sides & 2) && xFrom < -1e29f) xFrom = was.lo.x();
      }
    }
    if (part < 0) break;
    const Section& q = sl.parts[static_cast<std::size_t>(z2)][static_cast<std::size_t>(part)];
    const Reach r = ReachOverAQuarter(sl, v, z2, part, xFrom, xTo);
    {
      const auto& label = sl.label[static_cast<std::size_t>(z2)];
      for (int y = 0; y < v.ny; ++y)
        for (int x = 0; x < v.nx; ++x)
          if (label[static_cast<std::size_t>(y) * static_cast<std::size_t>(v.nx) + static_cast<std::size_t>(x)] == part)
            ++cells, hollow += v.open[v.Index(x, y, z2)];
    }
    const float across = std::min(q.hi.x(), xTo) - std::max(q.lo.x(), xFrom);
    const float excess = std::max((across - 2.0f * h) / w, (r.back - r.front - 2.0f * h) / d);
    // A part 1.3 times the legs' span where they join, or 1.4 times a little
    // higher, begins to be a hem; a quarter more is surely one.
    const float from = z2 == z ? 1.3f : 1.4f;
    const float fade = z2 - z <= full ? 1.0f : static_cast<float>(gone - (z2 - z)) / static_cast<float>(gone - full);
    score = std::max(score, fade * std::clamp((excess - from) / 0.25f, 0.0f, 1.0f));
  }
  // A skirt is cloth round the legs: the solid between the cloth and the
  // legs only fills a gap the open cloth surrounds (under a closed skirt's
  // sheet too, the legs' tops stand apart inside it). A part that is solid
  // through and far wider or deeper than the legs is the body's own bulk: a
  // deep trunk or a round belly over short legs, which join it at the
  // crotch. From 2 to 8 % of its cells open it begins to be and surely is a
  // hem; the surer the reading by its size, the more a solid part is none
  // (a slight reading, a few slices deepened by a tail's root, stays).
  const float open = cells ? static_cast<float>(hollow) / static_cast<float>(cells) : 0.0f;
  const float solid = 1.0f - std::clamp((open - 0.02f) / 0.06f, 0.0f, 1.0f);
  return score * (1.0f - solid * std::clamp((score - 0.3f) / 0.3f, 0.0f, 1.0f));
}

// The trunk's section in a slice: its largest part across x (a tail, a
// staff or a hand passing behind or in front of the trunk is none). Null
// when no part lies across x.
const Section* TrunkSection(const std::vector<Section>& parts, float x) {
  const Section* trunk = nullptr;
  for (const Section& p : parts)
    if (p.lo.x() < x && p.hi.x() > x && (!trunk || p.area > trunk->area)) trunk = &p;
  return trunk;
}

// Whether the largest part across x = cx in slice z is a ring: it walls in
// cells of its own slice (at least `least` of them) that no way along cells
// off the part joins to the slice's border (a hollow trunk round a piece
// standing inside it).
bool RingAcross(const Slices& sl, const detail::Volume& v, int z, float cx, int least = 4) {
  const auto& parts = sl.parts[static_cast<std::size_t>(z)];
  const Section* part = TrunkSection(parts, cx);
  if (!part) return false;
  const auto id = static_cast<std::int32_t>(part - parts.data());
  const auto& label = sl.label[static_cast<std::size_t>(z)];
  const int nx = v.nx, ny = v.ny;
  std::vector<char> reached(label.size(), 0);
  std::vector<std::size_t> stack;
  auto visit = [&](int x, int y) {
    const std::size_t c = static_cast<std::size_t>(y) * static_cast<std::size_t>(nx) + static_cast<std::size_t>(x);
    if (label[c] == id || reached[c]) return;
    reached[c] = 1;
    stack.push_back(c);
  };
  for (int x = 0; x < nx; ++x) visit(x, 0), visit(x, ny - 1);
  for (int y = 0; y < ny; ++y) visit(0, y), visit(nx - 1, y);
  while (!stack.empty()) {
    const std::size_t c = stack.back();
    stack.pop_back();
    const int x = static_cast<int>(c % static_cast<std::size_t>(nx)), y = static_cast<int>(c / static_cast<std::size_t>(nx));
    if (x > 0) visit(x - 1, y);
    if (x + 1 < nx) visit(x + 1, y);
    if (y > 0) visit(x, y - 1);
    if (y + 1 < ny) visit(x, y + 1);
  }
  int walled = 0;
  for (std::size_t c = 0; c < label.size(); ++c) walled += label[c] != id && !reached[c];
  return walled >= least;
}

// The width of the narrowest place on the widest way through the largest
// part across x = cx in slice z, from the deepest cell on one side of cx to
// the deepest on the other (world units; 0 with no such part). Where two
// thighs press together it is the width of the neck of solid between them,
// whichever way it runs: thighs in a stride touch along a line slanted
// across the centre line, so that a strip along the centre line crosses
// their two sides end to end and looks as deep as a thigh long before the
// crotch. Over the crotch the part is one trunk, as wide as it is deep.
// With `sides`, also the width of the thinner of the two deepest places
// either side of cx (the thicker leg's is no smaller).
float NeckAcross(const Slices& sl, const detail::Volume& v, int z, float cx, float* sides = nullptr) {
  if (sides) *sides = 0.0f;
  const auto& parts = sl.parts[static_cast<std::size_t>(z)];
  const Section* part = TrunkSection(parts, cx);
  if (!part) return 0.0f;
  const auto id = static_cast<std::int32_t>(part - parts.data());
  const auto& label = sl.label[static_cast<std::size_t>(z)];
  const int nx = v.nx, ny = v.ny;
  const auto cell = [&](int x, int y) { return static_cast<std::size_t>(y) * static_cast<std::size_t>(nx) + static_cast<std::size_t>(x); };
  // Each cell's distance to the nearest cell off the part (voxels, chamfer).
  const float kDiag = 1.41421356f;
  std::vector<float> d(label.size(), 0.0f);
  for (int y = 0; y < ny; ++y)
    for (int x = 0; x < nx; ++x) {
      if (label[cell(x, y)] != id) continue;
      float best = 1e30f;
      best = std::min(best, x > 0 ? d[cell(x - 1, y)] + 1.0f : 1.0f);
      best = std::min(best, y > 0 ? d[cell(x, y - 1)] + 1.0f : 1.0f);
      best = std::min(best, x > 0 && y > 0 ? d[cell(x - 1, y - 1)] + kDiag : kDiag);
      best = std::min(best, x + 1 < nx && y > 0 ? d[cell(x + 1, y - 1)] + kDiag : kDiag);
      d[cell(x, y)] = best;
    }
  for (int y = ny - 1; y >= 0; --y)
    for (int x = nx - 1; x >= 0; --x) {
      if (label[cell(x, y)] != id) continue;
      float best = d[cell(x, y)];
      best = std::min(best, x + 1 < nx ? d[cell(x + 1, y)] + 1.0f : 1.0f);
      best = std::min(best, y + 1 < ny ? d[cell(x, y + 1)] + 1.0f : 1.0f);
      best = std::min(best, x + 1 < nx && y + 1 < ny ? d[cell(x + 1, y + 1)] + kDiag : kDiag);
      best = std::min(best, x > 0 && y + 1 < ny ? d[cell(x - 1, y + 1)] + kDiag : kDiag);
      d[cell(x, y)] = best;
    }
  const int xc = static_cast<int>(std::lround((cx - v.origin.x()) / v.h));
  std::size_t from = label.size(), to = label.size();
  for (int y = 0; y < ny; ++y)
    for (int x = 0; x < nx; ++x) {
      const std::size_t c = cell(x, y);
      if (label[c] != id) continue;
      std::size_t& deepest = x < xc ? from : to;
      if (deepest == label.size() || d[c] > d[deepest]) deepest = c;
    }
  if (from == label.size() || to == label.size()) return 0.0f;
  if (sides) *sides = v.h * 2.0f * std::min(d[from], d[to]);
  // The widest way: cells taken in order of the narrowest place on the best
  // way to them found so far, widest first.
  std::vector<float> best(label.size(), -1.0f);
  std::vector<std::pair<float, std::size_t>> heap{{d[from], from}};
  best[from] = d[from];
  float neck = 0.0f;
  while (!heap.empty()) {
    std::pop_heap(heap.begin(), heap.end());
    const auto [w, c] = heap.back();
    heap.pop_back();
    if (w < best[c]) continue;
    if (c == to) {
      neck = w;
      break;
    }
    const int x = static_cast<int>(c % static_cast<std::size_t>(nx)), y = static_cast<int>(c / static_cast<std::size_t>(nx));
    for (int dy = -1; dy <= 1; ++dy)
      for (int dx = -1; dx <= 1; ++dx) {
        const int xx = x + dx, yy = y + dy;
        if ((dx == 0 && dy == 0) || xx < 0 || yy < 0 || xx >= nx || yy >= ny) continue;
        const std::size_t n = cell(xx, yy);
        if (label[n] != id) continue;
        const float through = std::min(w, d[n]);
        if (through <= best[n]) continue;
        best[n] = through;
        heap.emplace_back(through, n);
        std::push_heap(heap.begin(), heap.end());
      }
  }
  // A disc of radius r (cell centres to the nearest cell off the part) sits
  // in a run of 2r - 1 or 2r cells: the wider one, so that across a neck
  // square to the centre line this reads no less than a strip along it.
  return v.h * 2.0f * neck;
}

// The first slice from zFrom up to zTo whose largest part across x = cx no
// longer pinches between its two sides: the neck of solid between the
// deepest places either side of cx is as wide as the thinner of them (see
// NeckAcross). Under it the part is two thighs pressed together, each round
// on its own; over it, one pelvis. The level of that slice (the crotch's
// convention: the slice's base), or -1 where it pinches all the way. The
// neck reads in steps of two voxels: with `slack` at two voxels, the first
// slice where it all but stops pinching.
float ThighsMergeLevel(const Slices& sl, const detail::Volume& v, float cx, int zFrom, int zTo, float slack = 0.5f) {
  for (int z = std::max(zFrom, 0); z <= std::min(zTo, v.nz - 1); ++z) {
    float sides = 0.0f;
    const float neck = NeckAcross(sl, v, z, cx, &sides);
    if (sides > 0.0f && neck >= sides - slack * v.h) return v.origin.z() + v.h * static_cast<float>(z);
  }
  return -1.0f;
}

// The share of the cells of the part across x = cx (the trunk, or legs
// joined below it), over slices zFrom to zTo, that only fill a gap open
// sheets wall in: a skirt's or a robe's inside, or a body's own inside
// where its surface has holes.
float OpenShareOfTrunk(const Slices& sl, const detail::Volume& v, float cx, int zFrom, int zTo) {
  std::size_t cells = 0, open = 0;
  for (int z = std::max(zFrom, 0); z <= std::min(zTo, v.nz - 1); ++z) {
    const auto& parts = sl.parts[static_cast<std::size_t>(z)];
    const Section* trunk = TrunkSection(parts, cx);
    if (!trunk) continue;
    const int part = static_cast<int>(trunk - parts.data());
    const auto& label = sl.label[static_cast<std::size_t>(z)];
    for (int y = 0; y < v.ny; ++y)
      for (int x = 0; x < v.nx; ++x)
        if (label[static_cast<std::size_t>(y) * static_cast<std::size_t>(v.nx) + static_cast<std::size_t>(x)] == part)
          ++cells, open += v.open[v.Index(x, y, z)];
  }
  return cells ? static_cast<float>(open) / static_cast<float>(cells) : 0.0f;
}

// The cells of slice z's trunk section (the part across x = cx): whether a
// cell (x, y) lies in it, and whether it is closed solid there.
struct TrunkCells {
  TrunkCells(const Slices& sl, const detail::Volume& v, float cx, int z)
      : v(v), z(z), trunk(TrunkSection(sl.parts[static_cast<std::size_t>(z)], cx)), label(sl.label[static_cast<std::size_t>(z)]) {
    if (trunk) id = static_cast<std::int32_t>(trunk - sl.parts[static_cast<std::size_t>(z)].data());
  }
  std::size_t Cell(int x, int y) const {
    return static_cast<std::size_t>(y) * static_cast<std::size_t>(v.nx) + static_cast<std::size_t>(x);
  }
  bool In(int x, int y) const { return trunk && x >= 0 && y >= 0 && x < v.nx && y < v.ny && label[Cell(x, y)] == id; }
  bool Closed(int x, int y) const { return In(x, y) && !v.open[v.Index(x, y, z)]; }
  const detail::Volume& v;
  int z;
  const Section* trunk;
  const std::vector<std::int32_t>& label;
  std::int32_t id = -1;
};

// The share of the cells of the part across x = cx (as OpenShareOfTrunk),
// over slices zFrom to zTo, that are closed solid walled off from the
// part's outline by open solid: the body inside a skirt or a robe, the
// open gap of the cloth's inside round it. A body whose own surface has
// holes has its walls closed and its inside open, and holds none.
float ClothedBodyShare(const Slices& sl, const detail::Volume& v, float cx, int zFrom, int zTo) {
  std::size_t cells = 0, walled = 0;
  std::vector<std::uint8_t> seen;
  std::vector<std::size_t> stack;
  for (int z = std::max(zFrom, 0); z <= std::min(zTo, v.nz - 1); ++z) {
    const TrunkCells t(sl, v, cx, z);
    if (!t.trunk) continue;
    const int nx = v.nx, ny = v.ny;
    // The closed solid reached from the outline through closed solid alone.
    seen.assign(t.label.size(), 0);
    stack.clear();
    for (int y = 0; y < ny; ++y)
      for (int x = 0; x < nx; ++x) {
        if (!t.In(x, y)) continue;
        ++cells;
        if (t.Closed(x, y) && (!t.In(x - 1, y) || !t.In(x + 1, y) || !t.In(x, y - 1) || !t.In(x, y + 1)))
          seen[t.Cell(x, y)] = 1, stack.push_back(t.Cell(x, y));
      }
    while (!stack.empty()) {
      const std::size_t c = stack.back();
      stack.pop_back();
      const int x = static_cast<int>(c % static_cast<std::size_t>(nx)), y = static_cast<int>(c / static_cast<std::size_t>(nx));
      const int nb[4][2] = {{x - 1, y}, {x + 1, y}, {x, y - 1}, {x, y + 1}};
      for (const auto& q : nb) {
        if (!t.Closed(q[0], q[1])) continue;
        const std::size_t n = t.Cell(q[0], q[1]);
        if (!seen[n]) seen[n] = 1, stack.push_back(n);
      }
    }
    for (int y = 0; y < ny; ++y)
      for (int x = 0; x < nx; ++x)
        walled += t.Closed(x, y) && !seen[t.Cell(x, y)];
  }
  return cells ? static_cast<float>(walled) / static_cast<float>(cells) : 0.0f;
}

// The width seen from the front of the body inside a skirt or a robe, in
// slice z: the widest run, along a row of the trunk's section (the part
// across x = cx), of closed solid through the centre line with the open gap
// the cloth walls in at both of its ends. `inside` says whether any row is
// so bounded; where none is (above the cloth, or where its top lies fused
// against the body) the section's own width is given. 0 with no section.
float BodyWidthInCloth(const Slices& sl, const detail::Volume& v, float cx, int z, bool* inside) {
  *inside = false;
  const TrunkCells t(sl, v, cx, z);
  const Section* trunk = t.trunk;
  if (!trunk) return 0.0f;
  const int xc = static_cast<int>(std::lround((cx - v.origin.x()) / v.h));
  const int y0 = std::max(0, static_cast<int>(std::floor((trunk->lo.y() - v.origin.y()) / v.h)));
  const int y1 = std::min(v.ny - 1, static_cast<int>(std::ceil((trunk->hi.y() - v.origin.y()) / v.h)));
  int widest = 0;
  for (int y = y0; y <= y1; ++y) {
    if (!t.Closed(xc, y)) continue;
    int lo = xc, hi = xc;
    while (t.Closed(lo - 1, y)) --lo;
    while (t.Closed(hi + 1, y)) ++hi;
    if (t.In(lo - 1, y) && t.In(hi + 1, y)) widest = std::max(widest, hi - lo + 1);
  }
  *inside = widest > 0;
  return widest > 0 ? v.h * static_cast<float>(widest) : trunk->hi.x() - trunk->lo.x();
}

// The share of the cells of the part across x = cx (as OpenShareOfTrunk),
// over slices zFrom to zTo, that are closed solid with open solid at both
// ends of their run along the row, from side to side: the body inside a
// skirt or a robe seen across it, the cloth's open gap at its sides. A
// bulky body fills a skirt from front to back and touches it there (and a
// tail or a hand may bridge the gap), so that little of it is walled off
// all round, but the gap still lies at its sides. A body whose own surface
// has holes has its walls closed and its inside open, and holds a few
// hundredths (bits of its inside walled in by the holes).
float ClothedAcrossShare(const Slices& sl, const detail::Volume& v, float cx, int zFrom, int zTo) {
  std::size_t cells = 0, walled = 0;
  for (int z = std::max(zFrom, 0); z <= std::min(zTo, v.nz - 1); ++z) {
    const TrunkCells t(sl, v, cx, z);
    if (!t.trunk) continue;
    const int nx = v.nx;
    for (int y = 0; y < v.ny; ++y)
      for (int x = 0; x < nx;) {
        if (!t.In(x, y)) {
          ++x;
          continue;
        }
        ++cells;
        if (!t.Closed(x, y)) {
          ++x;
          continue;
        }
        int end = x;  // the run of closed solid from x
        while (t.Closed(end + 1, y)) ++end, ++cells;
        if (t.In(x - 1, y) && t.In(end + 1, y)) walled += static_cast<std::size_t>(end - x + 1);
        x = end + 1;
      }
  }
  return cells ? static_cast<float>(walled) / static_cast<float>(cells) : 0.0f;
}

// A body stands inside cloth over slices zFrom to zTo (see the two shares
// above): closed solid walled off from the outline all round by the open
// gap (a twentieth of the cells or more), or with the gap at its sides (a
// tenth or more).
bool BodyInCloth(const Slices& sl, const detail::Volume& v, float cx, int zFrom, int zTo) {
  return ClothedBodyShare(sl, v, cx, zFrom, zTo) >= 0.05f || ClothedAcrossShare(sl, v, cx, zFrom, zTo) >= 0.1f;
}

// Part `part` of slice z with its cells outside xLo..xHi left out.
Section PartWithin(const Slices& sl, const detail::Volume& v, int z, int part, float xLo, float xHi) {
  const auto& lab = sl.label[static_cast<std::size_t>(z)];
  Section sec;
  sec.lo = Vector3f::Constant(std::numeric_limits<float>::max());
  sec.hi = -sec.lo;
  Eigen::Vector3d sum = Eigen::Vector3d::Zero();
  for (int y = 0; y < v.ny; ++y)
    for (int x = 0; x < v.nx; ++x) {
      if (lab[static_cast<std::size_t>(y) * static_cast<std::size_t>(v.nx) + static_cast<std::size_t>(x)] != part)
        continue;
      const Vector3f p = v.Center(v.Index(x, y, z));
      if (p.x() < xLo || p.x() > xHi) continue;
      sum += p.cast<double>();
      sec.lo = sec.lo.cwiseMin(p), sec.hi = sec.hi.cwiseMax(p);
      sec.area += 1.0f;
    }
  if (sec.area <= 0.0f) return sl.parts[static_cast<std::size_t>(z)][static_cast<std::size_t>(part)];
  sec.centroid = (sum / sec.area).cast<float>();
  sec.level = sl.parts[static_cast<std::size_t>(z)][static_cast<std::size_t>(part)].level;
  return sec;
}

// A hand or a forearm hanging against the outside of a leg (arms lowered
// steeply beside short legs, or beside bulky or armoured thighs) joins the
// leg's part from one slice to the next: its outer side steps out by more
// than a hand's thickness at once while its inner side holds, and its
// section grows by a fifth or more (a hand hanging palm in shows its edge
// to the front, and adds little to a bulky thigh's section: held to a
// hand's width and half again the section, the hands against armoured
// thighs were taken for them, and the thigh line drawn up through them put
// the hips 5-8 % of the height out). A hand lies in front of the leg's
// middle, or behind it, or within its depth, never both ways: a hem or a
// flare round the leg (a dress over bent knees) deepens its section to
// the front and the back at once and is the leg's. Answers the x of the
// leg's outer side just under that step (`sgn` points out from the body's
// middle), NaN for a section that only grows with the leg.
float HandAgainstTheLeg(const Section& was, const Section& q, float sgn, float H, float h) {
  const float wasOut = sgn > 0.0f ? was.hi.x() : -was.lo.x(), qOut = sgn > 0.0f ? q.hi.x() : -q.lo.x();
  const float wasIn = sgn > 0.0f ? was.lo.x() : -was.hi.x(), qIn = sgn > 0.0f ? q.lo.x() : -q.hi.x();
  const bool deepensBothWays = q.lo.y() < was.lo.y() - 2.0f * h && q.hi.y() > was.hi.y() + 2.0f * h;
  if (qOut - wasOut > 0.03f * H && qIn > wasIn - 2.0f * h && q.area > 1.2f * was.area && !deepensBothWays)
    return sgn * wasOut;
  return std::numeric_limits<float>::quiet_NaN();
}

// The sides of the trunk's section over the centre line cx (see
// TrunkSection) in the slices zFrom to zTo, without the hands and the
// forearms that hang against them: such a hand joins the section for a
// stretch and parts from it again higher up, a piece of its own beside the
// trunk both under the stretch (the hand's tip) and over it (the forearm
// or the upper arm it hangs from). A side that steps out by more than
// `step` from one slice to the next and comes back within `step` of where
// it was no more than `reach` slices higher, with such a piece within
// `near` out from it on both ends, is held where it was over that stretch
// (the chest's or the armpits' widening stays, and so does a level arm,
// with nothing beside the trunk under or over it). NaN where no part lies
// across cx.
struct TrunkSides {
  std::vector<float> lo, hi;
};
TrunkSides TrunkSidesWithoutHands(const Slices& sl, float cx, int zFrom, int zTo, float step, int reach, float near) {
  TrunkSides t;
  const float nan = std::numeric_limits<float>::quiet_NaN();
  std::vector<const Section*> trunk;
  for (int z = zFrom; z <= zTo; ++z) {
    const Section* p = z >= 0 && z < static_cast<int>(sl.parts.size())
                           ? TrunkSection(sl.parts[static_cast<std::size_t>(z)], cx)
                           : nullptr;
    trunk.push_back(p);
    t.lo.push_back(p ? -p->lo.x() : nan), t.hi.push_back(p ? p->hi.x() : nan);
  }
  // Whether slice zFrom + k holds a piece of its own out beyond the side at
  // `edge` (along `sgn`), within `near` of it.
  auto beside = [&](int k, float sgn, float edge) {
    if (!trunk[static_cast<std::size_t>(k)]) return false;
    for (const Section& q : sl.parts[static_cast<std::size_t>(zFrom + k)]) {
      const float out = sgn * q.centroid.x();
      if (&q != trunk[static_cast<std::size_t>(k)] && out > edge && out < edge + near) return true;
    }
    return false;
  };
  for (int side = 0; side < 2; ++side) {
    std::vector<float>& e = side == 0 ? t.lo : t.hi;
    const float sgn = side == 0 ? -1.0f : 1.0f;
    const int n = static_cast<int>(e.size());
    for (int k = 1; k < n; ++k) {
      const float held = e[static_cast<std::size_t>(k - 1)];
      if (std::isnan(held) || std::isnan(e[static_cast<std::size_t>(k)]) ||
          e[static_cast<std::size_t>(k)] - held <= step || !beside(k - 1, sgn, held))
        continue;
      int back = -1;
      for (int j = k + 1; j < n && j <= k + reach && back < 0; ++j)
        if (!std::isnan(e[static_cast<std::size_t>(j)]) && e[static_cast<std::size_t>(j)] <= held + step) back = j;
      if (back < 0 || !beside(back, sgn, e[static_cast<std::size_t>(back)])) continue;
      for (int j = k; j < back; ++j) e[static_cast<std::size_t>(j)] = held;
      k = back - 1;
    }
  }
  for (float& x : t.lo) x = -x;
  return t;
}

// Whether the arms join the trunk's section over the centre line cx in
// slice z: the slice under it holds a piece of its own beside that section
// on either side (the forearms or the hands), and `reach` slices over it
// (one side may join a slice or two after the other) the section reaches
// out over both.
bool ArmsJoinTheTrunk(const Slices& sl, float cx, int z, int reach) {
  if (z < 1 || z + reach >= static_cast<int>(sl.parts.size())) return false;
  const Section* under = TrunkSection(sl.parts[static_cast<std::size_t>(z - 1)], cx);
  const Section* over = TrunkSection(sl.parts[static_cast<std::size_t>(z + reach)], cx);
  if (!under || !over) return false;
  bool side[2] = {false, false};
  for (const Section& q : sl.parts[static_cast<std::size_t>(z - 1)]) {
    if (&q == under) continue;
    if (q.lo.x() > under->hi.x() && q.centroid.x() < over->hi.x()) side[0] = true;
    if (q.hi.x() < under->lo.x() && q.centroid.x() > over->lo.x()) side[1] = true;
  }
  return side[0] && side[1];
}

// Whether both hands' tips hang at most `reach` under the height z: hands
// hanging against a skirt's flare, fused to the cloth from their tips up,
// show no piece of their own beside the trunk's section where its outline
// steps out over them, some way over the tips.
bool HandTipsJustUnder(const detail::BodyAnalysis& a, float z, float reach) {
  for (const detail::Limb hand : {detail::kLeftHand, detail::kRightHand}) {
    const float tip = a.vol.Center(a.tip[hand]).z();
    if (tip > z || tip < z - reach) return false;
  }
  return true;
}

// Arms hanging steeply against the trunk from the armpits down to where the
// hands rest on a skirt's flare leave no slice where the trunk's section
// stands alone: its outline across takes in the arms all the way up, and
// never narrows to the waist. Seen from above, each arm is a hump of solid
// of its own depth (front to back) beside the trunk's, with a valley where
// the two touch. The sides of the trunk's section over the centre line cx
// (see TrunkSection) in the slices zFrom to zTo at the first such valley out
// from cx on each side: the solid's depth there no more than 0.7 of the
// trunk's over cx, and deeper again than the valley over 2 % of the height
// (three voxels at least) in a row out beyond it, the arm's width. A side
// with no valley keeps the section's own; NaN where no part lies across cx.
TrunkSides TrunkSidesBetweenArms(const Slices& sl, const detail::Volume& v, float cx, int zFrom, int zTo, float H) {
  TrunkSides t;
  const float nan = std::numeric_limits<float>::quiet_NaN();
  std::vector<int> depth(static_cast<std::size_t>(v.nx));
  const int need = std::max(3, static_cast<int>(std::lround(0.02f * H / v.h)));
  for (int z = zFrom; z <= zTo; ++z) {
    const auto* parts = z >= 0 && z < static_cast<int>(sl.parts.size()) ? &sl.parts[static_cast<std::size_t>(z)] : nullptr;
    const Section* p = parts ? TrunkSection(*parts, cx) : nullptr;
    if (!p) {
      t.lo.push_back(nan), t.hi.push_back(nan);
      continue;
    }
    const std::int32_t part = static_cast<std::int32_t>(p - parts->data());
    const auto& lab = sl.label[static_cast<std::size_t>(z)];
    std::fill(depth.begin(), depth.end(), 0);
    for (int y = 0; y < v.ny; ++y)
      for (int x = 0; x < v.nx; ++x)
        depth[static_cast<std::size_t>(x)] +=
            lab[static_cast<std::size_t>(y) * static_cast<std::size_t>(v.nx) + static_cast<std::size_t>(x)] == part;
    const int xc = std::clamp(static_cast<int>(std::lround((cx - v.origin.x()) / v.h)), 0, v.nx - 1);
    int middle = 0;
    for (int x = std::max(0, xc - 1); x <= std::min(v.nx - 1, xc + 1); ++x)
      middle = std::max(middle, depth[static_cast<std::size_t>(x)]);
    float side[2] = {p->lo.x(), p->hi.x()};
    for (int s = 0; s < 2; ++s) {
      const int step = s == 0 ? -1 : 1;
      int least = middle, at = xc, run = 0;
      for (int x = xc; x >= 0 && x < v.nx && depth[static_cast<std::size_t>(x)] > 0; x += step) {
        const int d = depth[static_cast<std::size_t>(x)];
        if (d < least) {
          least = d, at = x, run = 0;
        } else if (d == least) {
          run = 0;
        } else if (++run >= need && static_cast<float>(least) <= 0.7f * static_cast<float>(middle)) {
          side[s] = v.origin.x() + v.h * static_cast<float>(at);
          break;
        }
      }
    }
    t.lo.push_back(side[0]), t.hi.push_back(side[1]);
  }
  // (Slices where the valley is a voxel too shallow, or one more, move
  // that side alone: each side is the median of its slice and the two on
  // either side of it.)
  for (std::vector<float>* e : {&t.lo, &t.hi}) {
    const std::vector<float> raw = *e;
    for (std::size_t k = 2; k + 2 < raw.size(); ++k) {
      float w[5] = {raw[k - 2], raw[k - 1], raw[k], raw[k + 1], raw[k + 2]};
      if (std::any_of(w, w + 5, [](float x) { return std::isnan(x); })) continue;
      std::nth_element(w, w + 2, w + 5);
      (*e)[k] = w[2];
    }
  }
  return t;
}

// The level of the pelvis's fullest section: going up from slice zFrom, the
// first slice (at most zTo) whose section over the centre line, averaged with
// the slices next to it, no slice in the following `ahead` exceeds. -1 when
// the trunk grows all the way (a belly or a hunched chest over the hips), up
// to where another part joins its section (see below). With `legsY` (the
// legs' middle front to back, see LegsMiddleY), each section counts only its
// cells no farther in front of that than its back lies behind it: the
// pelvis's own section, without a belly bulging in front of it.
float FullestTrunkLevel(const Slices& sl, const detail::Volume& v, float cx, int zFrom, int zTo, int ahead,
                        float legsY = std::numeric_limits<float>::quiet_NaN()) {
  std::vector<float> area;
  for (int z = zFrom; z <= std::min(v.nz - 1, zTo + ahead + 1); ++z) {
    const auto& parts = sl.parts[static_cast<std::size_t>(z)];
    const Section* trunk = TrunkSection(parts, cx);
    if (!trunk || std::isnan(legsY)) {
      area.push_back(trunk ? trunk->area : 0.0f);
      continue;
    }
    const auto id = static_cast<std::int32_t>(trunk - parts.data());
    const Reach r = ReachOverAQuarter(sl, v, z, id);
    const int yFrom = std::max(0, static_cast<int>(std::ceil((2.0f * legsY - r.back - v.origin.y()) / v.h)));
    const auto& label = sl.label[static_cast<std::size_t>(z)];
    std::size_t cells = 0;
    for (int y = yFrom; y < v.ny; ++y)
      for (int x = 0; x < v.nx; ++x)
        cells += label[static_cast<std::size_t>(y) * static_cast<std::size_t>(v.nx) + static_cast<std::size_t>(x)] == id;
    area.push_back(static_cast<float>(cells));
  }
  // Another part joining the trunk's section (the hands of arms lowered
  // beside the hips, a skirt's hem just over thighs pressed together) grows
  // it by more than 30 % from one slice to the next: the trunk's own
  // sections end under it, and that section is no swelling of the pelvis.
  for (std::size_t k = 1; k < area.size(); ++k)
    if (area[k - 1] > 0.0f && area[k] > 1.3f * area[k - 1]) {
      area.resize(k);
      break;
    }
  const int n = static_cast<int>(area.size());
  auto smoothed = [&](int k) {
    float sum = 0.0f;
    int count = 0;
    for (int j = std::max(0, k - 1); j <= std::min(n - 1, k + 1); ++j) sum += area[static_cast<std::size_t>(j)], ++count;
    return sum / static_cast<float>(count);
  };
  for (int k = 0; k + zFrom <= zTo && k < n; ++k) {
    if (area[static_cast<std::size_t>(k)] <= 0.0f) continue;
    bool fullest = true;
    for (int j = k + 1; j <= k + ahead && fullest; ++j) fullest = j < n && smoothed(k) >= smoothed(j);
    if (fullest) return v.origin.z() + v.h * static_cast<float>(k + zFrom);
  }
  return -1.0f;
}

// Whether heavy thighs pressed together swell into the fullest part of the
// body over the legs at their heads: going up from the slice over where the
// legs were seen to join (zJoin) to two slices over the crotch raised
// between them (zCrotch), the trunk's section grows by a tenth or more
// (kThighHeadsSwell) into a fullest one, while already two thirds of it
// (kThighHeadsSwellFromTheJoin) over the join (the thighs themselves fill
// the section there, not a thin bridge of fat between them that grows into
// the trunk), and over that fullest section none within `reach` slices is
// fuller, while one is a tenth narrower (kWaistOverTheThighHeads): a
// pelvis narrower than the two thighs' tops. A skirt's or a robe's hem,
// widest at the bottom, never grows into such a section.
constexpr float kThighHeadsSwell = 1.1f, kThighHeadsSwellFromTheJoin = 0.65f, kWaistOverTheThighHeads = 0.9f;
bool ThighHeadsSwellAtTheCrotch(const Slices& sl, float cx, int zJoin, int zCrotch, int reach) {
  auto area = [&](int z) {
    if (z < 0 || z >= static_cast<int>(sl.parts.size())) return 0.0f;
    const Section* t = TrunkSection(sl.parts[static_cast<std::size_t>(z)], cx);
    return t ? t->area : 0.0f;
  };
  const float first = area(zJoin + 1);
  if (first <= 0.0f) return false;
  int at = zJoin + 1;
  for (int z = zJoin + 1; z <= zCrotch + 2; ++z)
    if (area(z) > area(at)) at = z;
  const float fullest = area(at);
  if (fullest < kThighHeadsSwell * first || first < kThighHeadsSwellFromTheJoin * fullest) return false;
  float least = fullest;
  for (int z = at + 1; z <= at + reach; ++z) {
    const float a = area(z);
    if (a > fullest || a <= 0.0f) return false;
    least = std::min(least, a);
  }
  return least <= kWaistOverTheThighHeads * fullest;
}

// The legs' middle front to back just under the crotch: the median centre of
// their sections from 6 to 2 % of the height under it, or under the top of
// the legs followed where that lies lower (thighs pressed together under a
// crotch raised over them). NaN with fewer than four sections there.
float LegsMiddleY(const LegTrack (&legs)[2], float crotch, float H) {
  if (legs[0].slices.empty() || legs[1].slices.empty()) return std::numeric_limits<float>::quiet_NaN();
  const float top =
      std::min({crotch, legs[0].slices.back().centroid.z(), legs[1].slices.back().centroid.z()}) + 0.01f * H;
  std::vector<float> ys;
  for (const LegTrack& leg : legs)
    for (const Section& q : leg.slices)
      if (q.centroid.z() > top - 0.06f * H && q.centroid.z() < top - 0.02f * H) ys.push_back(q.centroid.y());
  return ys.size() >= 4 ? Median(ys) : std::numeric_limits<float>::quiet_NaN();
}

// Over thighs pressed together, a widest section of the trunk that stands
// out over the thighs' span at the crotch by more than this share (up to
// the 8 % that any pelvis's outline counts from)...
constexpr float kSlightPelvisOut = 1.02f;
// ...is the pelvis's where it lies this share of the height or more over
// the crotch: the thighs' tops spread out over the crotch fill only the
// slices just over it. The hips read more than this share of the height
// over that section are lowered to it, as to any pelvis's outline.
constexpr float kSlightPelvisOverTheCrotch = 0.04f;
constexpr float kHipsOverASlightPelvis = 0.025f;
// Over thighs pressed together whose trunk shows no pelvis in the outline
// at all (its widest section over the crotch stands out over the thighs'
// span there by no more than kSlightPelvisOut), a fullest section this
// share of the height or more over the crotch raised between them is no
// pelvis's: the thigh heads stand within a tenth of the height over such
// a crotch, and a trunk that only grows past them swells by a bulky
// belly or waist.
constexpr float kFullestPastTheThighHeads = 0.1f;

// The deepest share of the trunk's depth, 0.07 of the height over the crotch,
// that thighs pressed together count for their own depth (see the hips'
// height over a raised crotch).
constexpr float kPressedThighShareOfTrunk = 0.7f;
// Legs seen to join under this share of the height meet just over the
// knees, the thighs pressed together from there up: long-legged builds
// carry their knees up to 0.3 of the height, and fat calves or heavy
// thighs filling the back of the knee join the legs a few hundredths over
// them. The thighs' depth read under such a join is the knees'.
constexpr float kLegsMetOverTheKnees = 0.37f;
// Legs met under this share of the height meet at the knees themselves;
// met over it (up to kLegsMetOverTheKnees) the pelvis's outline raises the
// hips only to a widest section within kPelvisOverAHighJoin of the height
// over the crotch: further up, over such long legs, it is the belly's.
constexpr float kLegsMetAtTheKnees = 0.34f, kPelvisOverAHighJoin = 0.15f;
// Thighs pressed together that go on pinching the section over where they
// are seen to join: the hips stand no lower than this under where it stops
// (share of the height).
constexpr float kHipsUnderThePinchsEnd = 0.05f;
// Over legs pressed together just over the knees (not from them), the
// pelvis's widest section and the level where the section stops pinching
// raise the hips by no more than this share of the height over those read
// from the raised crotch: the thigh heads stand within it. A widest section
// further up is the belly's or the arms' beside it, and a section that goes
// on pinching further up is pinched by a tail's notch up the back.
constexpr float kMostRaisedOverThePressedThighs = 0.06f;
// Over thighs whose tops swell the section into the body's fullest over the
// legs (see ThighHeadsSwellAtTheCrotch), the hips stand no higher than this
// share of the height over the crotch raised between them.
constexpr float kHipsOverSwollenThighHeads = 0.02f;

// The neck's base over the shoulders: the trunk's section steps in to this
// share of its width or less within kNeckStepReach of the height going up
// (a waist narrows the trunk far more gently).
constexpr float kNeckStepIn = 0.6f, kNeckStepReach = 0.025f;

// How surely the trunk grows from slice zCrotch (just over the crotch) up to
// slice zHip by a belly, from 0 to 1. A pelvis flares both ways over the
// thighs, the buttocks behind as the lower belly in front, and so does a
// barrel of a trunk; a big belly bulges in front only, hanging down over the
// thighs' heads, and the back stays. The share is how much farther the
// trunk's front moves forward than its back moves back, from 2.5 to 4.5 % of
// the height (the pelvises measured stay within 1.5 %). Only the columns
// from xFrom to xTo count.
float BellyOverTheCrotch(const Slices& sl, const detail::Volume& v, float cx, int zCrotch, int zHip, float H,
                         float xFrom = -1e30f, float xTo = 1e30f) {
  if (zHip <= zCrotch) return 0.0f;
  Reach at[2];
  const int zs[2] = {zCrotch, zHip};
  for (int k = 0; k < 2; ++k) {
    const auto& parts = sl.parts[static_cast<std::size_t>(zs[k])];
    const Section* trunk = TrunkSection(parts, cx);
    if (!trunk) return 0.0f;
    // (Only over the columns the section over the crotch spans: forearms
    // hanging against the pelvis's sides, swung forward, are no belly.)
    if (k == 0) xFrom = std::max(xFrom, trunk->lo.x()), xTo = std::min(xTo, trunk->hi.x());
    at[k] = ReachOverAQuarter(sl, v, zs[k], static_cast<int>(trunk - parts.data()), xFrom, xTo);
    if (!at[k].seen) return 0.0f;
  }
  const float forward = (at[0].front - at[1].front) - (at[1].back - at[0].back);
  return std::clamp((forward - 0.025f * H) / (0.02f * H), 0.0f, 1.0f);
}

// The level of the pelvis's widest section seen from the front: going up
// from slice zFrom to zTo, the trunk's section over the centre line widens
// to its greatest width (a stretch of slices within half a voxel of it) and
// then narrows by more than the share `narrow` of that width (the waist)
// before it grows wider again (the chest, the arms). The middle of that
// widest stretch; -1 where the trunk never narrows so (a barrel).
template <class Width>
float WidestTrunkLevel(const detail::Volume& v, const Width& widthAt, int zFrom, int zTo, float narrow) {
  float best = 0.0f;
  int bestLo = -1, bestHi = -1;
  for (int z = zFrom; z <= std::min(v.nz - 1, zTo); ++z) {
    const float w = widthAt(z);
    if (w > best + 0.5f * v.h) best = w, bestLo = bestHi = z;
    else if (w >= best - 0.5f * v.h && bestHi == z - 1) bestHi = z;
    else if (bestLo >= 0 && w < (1.0f - narrow) * best)
      return v.origin.z() + 0.5f * v.h * static_cast<float>(bestLo + bestHi);
  }
  return -1.0f;
}

// Whether the trunk's section, going up from slice z, narrows slice by
// slice (never growing by more than half a voxel over its least width so
// far) to under half the width `w` within `reach` slices: the narrowing
// over the chest into the neck, over a barrel of a trunk whose arms hang
// free of its sides. A pelvis's widest section lies much farther under the
// neck, or the trunk grows wider again over it, into the chest.
template <class Width>
bool NarrowsIntoTheNeck(const detail::Volume& v, const Width& widthAt, int z, float w, int reach) {
  float least = w;
  for (int k = z + 1; k < std::min(v.nz, z + reach + 1) && least >= 0.5f * w; ++k) {
    const float n = widthAt(k);
    if (n <= 0.0f || n > least + 0.5f * v.h) return false;
    least = std::min(least, n);
  }
  return least < 0.5f * w;
}

// The level of the trunk's widest section seen from the front under the
// first slice where another part joins it (its section more than 1.3 times
// as wide as the one below: the arms at the armpits, hands at the sides),
// going up from slice zFrom to zTo: the middle of the stretch of slices
// within half a voxel of the greatest width, where the trunk narrows over
// it by more than the share `narrow` before that join. -1 where it does not
// (a barrel up to the arms, or a trunk that widens all the way). Also -1
// where the trunk narrows to under half its widest section before any
// join: that is the neck over arms that hang free of the trunk's sides, and
// the widest section under it is the chest's or the shoulders', with the
// narrowing read there the neck's, not a waist over a pelvis.
template <class Width>
float WidestUnderAJoin(const detail::Volume& v, const Width& widthAt, int zFrom, int zTo, float narrow) {
  float best = 0.0f, prev = 0.0f, after = 0.0f;
  int bestLo = -1, bestHi = -1;
  for (int z = std::max(zFrom, 0); z <= std::min(v.nz - 1, zTo); ++z) {
    const float w = widthAt(z);
    if (prev > 0.0f && w > 1.3f * prev) break;
    if (w > 0.0f && w < 0.5f * best) return -1.0f;
    prev = w;
    if (w > best + 0.5f * v.h)
      best = w, bestLo = bestHi = z, after = w;
    else if (w >= best - 0.5f * v.h && bestHi == z - 1)
      bestHi = z, after = std::min(after, w);
    else
      after = std::min(after, w);
  }
  if (bestLo < 0 || after >= (1.0f - narrow) * best) return -1.0f;
  return v.origin.z() + 0.5f * v.h * static_cast<float>(bestLo + bestHi);
}

// The closed part of each section down a column, followed from the crown:
// open sheets that hang round the head and the neck with a gap under them
// (hair cards, long hair down onto the shoulders, a hood) leave the gap
// open (see Volume::open), and the skull and the neck are the closed solid
// inside it, the part of each slice that overlaps the one above most. A
// section with nothing open is its own core, as is one whose closed part
// only walls in an open inside (a body whose surface has large holes).
class ClosedColumn {
 public:
  ClosedColumn(const detail::Volume& v, const Slices& sl)
      : v_(v), sl_(sl), prev_(static_cast<std::size_t>(v.nx) * v.ny, 0), comp_(prev_.size(), -1) {}

  Section Next(int z, int part) {
    const auto& label = sl_.label[static_cast<std::size_t>(z)];
    const Section& whole = sl_.parts[static_cast<std::size_t>(z)][static_cast<std::size_t>(part)];
    const int nx = v_.nx;
    const int x0 = std::max(0, static_cast<int>(std::floor((whole.lo.x() - v_.origin.x()) / v_.h))),
              x1 = std::min(nx - 1, static_cast<int>(std::ceil((whole.hi.x() - v_.origin.x()) / v_.h))),
              y0 = std::max(0, static_cast<int>(std::floor((whole.lo.y() - v_.origin.y()) / v_.h))),
              y1 = std::min(v_.ny - 1, static_cast<int>(std::ceil((whole.hi.y() - v_.origin.y()) / v_.h)));
    cells_.clear();
    bool anyOpen = false;
    for (int y = y0; y <= y1; ++y)
      for (int x = x0; x <= x1; ++x)
        if (label[static_cast<std::size_t>(y) * nx + x] == part) {
          cells_.push_back(y * nx + x);
          anyOpen = anyOpen || v_.open[v_.Index(x, y, z)];
        }
    auto open = [&](int c) { return v_.open[v_.Index(c % nx, c / nx, z)] != 0; };
    // The closed components of the section, with their overlap with the
    // core above and their distance from the section's centre.
    std::vector<Section> parts;
    std::vector<int> overlap;
    std::vector<float> nearest;
    std::vector<int> stack;
    for (int c : cells_) comp_[static_cast<std::size_t>(c)] = -1;
    for (int c0 : cells_) {
      if (open(c0) || comp_[static_cast<std::size_t>(c0)] >= 0) continue;
      const int id = static_cast<int>(parts.size());
      Section sec;
      sec.lo = Vector3f::Constant(1e30f), sec.hi = -sec.lo;
      sec.level = whole.level;
      Eigen::Vector3d sum = Eigen::Vector3d::Zero();
      int over = 0;
      float near = 1e30f;
      comp_[static_cast<std::size_t>(c0)] = id;
      stack.assign(1, c0);
      while (!stack.empty()) {
        const int c = stack.back();
        stack.pop_back();
        const int x = c % nx, y = c / nx;
        const Vector3f p = v_.Center(v_.Index(x, y, z));
        sum += p.cast<double>(), sec.area += 1.0f;
        sec.lo = sec.lo.cwiseMin(p), sec.hi = sec.hi.cwiseMax(p);
        over += prev_[static_cast<std::size_t>(c)];
        near = std::min(near, (p.head<2>() - whole.centroid.head<2>()).squaredNorm());
        for (int dy = -1; dy <= 1; ++dy)
          for (int dx = -1; dx <= 1; ++dx) {
            const int xx = x + dx, yy = y + dy;
            if (xx < x0 || yy < y0 || xx > x1 || yy > y1) continue;
            const int cc = yy * nx + xx;
            if (label[static_cast<std::size_t>(cc)] != part || comp_[static_cast<std::size_t>(cc)] >= 0 || open(cc))
              continue;
            comp_[static_cast<std::size_t>(cc)] = id;
            stack.push_back(cc);
          }
      }
      sec.centroid = (sum / sec.area).cast<float>();
      parts.push_back(sec), overlap.push_back(over), nearest.push_back(near);
    }
    int best = -1;
    for (std::size_t k = 0; k < parts.size(); ++k)
      if (overlap[k] > 0 && (best < 0 || overlap[k] > overlap[static_cast<std::size_t>(best)])) best = static_cast<int>(k);
    if (best < 0)
      for (std::size_t k = 0; k < parts.size(); ++k)
        if (best < 0 || nearest[k] < nearest[static_cast<std::size_t>(best)]) best = static_cast<int>(k);
    std::fill(prev_.begin(), prev_.end(), std::uint8_t{0});
    if (!anyOpen || best < 0) {
      for (int c : cells_) prev_[static_cast<std::size_t>(c)] = 1;
      return whole;
    }
    for (int c : cells_) prev_[static_cast<std::size_t>(c)] = comp_[static_cast<std::size_t>(c)] == best;
    // A closed part that walls in the open cells is the body's own shell.
    const Section& core = parts[static_cast<std::size_t>(best)];
    int inner = 0;
    for (int c : cells_) {
      if (!open(c)) continue;
      const Vector3f p = v_.Center(v_.Index(c % nx, c / nx, z));
      inner += p.x() > core.lo.x() && p.x() < core.hi.x() && p.y() > core.lo.y() && p.y() < core.hi.y();
    }
    return static_cast<float>(inner) > 0.25f * core.area ? whole : core;
  }

 private:
  const detail::Volume& v_;
  const Slices& sl_;
  std::vector<std::uint8_t> prev_;  // cells of the core above
  std::vector<int> comp_;           // closed component of each cell of the section
  std::vector<int> cells_;
};

// A leg under a skirt or a robe: the cloth walls in an open gap round the
// legs (see Volume::open), and inside it each leg goes on as closed solid of
// its own. From the leg's last section `leg` up to the height zTo, the
// closed part of each slice that overlaps the leg's last one most, for as
// long as it stays a leg: no more than twice the size of the leg's last
// sections and clear of the cloth round it. Where a leg touches the cloth
// (feet through the hem, a knee against the front) the closed part takes in
// the cloth's own ring: such slices are passed over, up to `gapMax` of them in
// a row. Where the legs meet under the pelvis, or no open gap lies round the
// leg (no cloth over it), the leg ends. With `growing` the leg may thicken
// on up to the thigh: a section is then held to twice the size of the last
// few followed, not of those seen below the cloth, and `across` (when
// given) answers whether the leg ended in a part reaching over the line
// x = acrossX (where both legs meet, at the crotch or pressed together).
std::vector<Section> LegUnderCloth(const detail::Volume& v, const Slices& sl, const std::vector<Section>& leg, float zTo,
                                   int gapMax, bool growing = false, float acrossX = 0.0f, bool* across = nullptr) {
  if (across) *across = false;
  std::vector<Section> out;
  if (leg.empty() || leg.back().area <= 1.0f) return out;  // no leg of its own was seen
  const Section& last = leg.back();
  const int nx = v.nx, ny = v.ny;
  int z = SliceAt(v, last.centroid.z());
  int part = -1;
  {
    const auto& ps = sl.parts[static_cast<std::size_t>(z)];
    for (std::size_t p = 0; p < ps.size(); ++p)
      if (ps[p].centroid == last.centroid) part = static_cast<int>(p);
  }
  if (part < 0) return out;
  std::vector<float> areas;
  for (std::size_t k = 0; k < std::min<std::size_t>(leg.size(), 5); ++k) areas.push_back(leg[leg.size() - 1 - k].area);
  float most = 2.0f * Median(areas);
  // The leg's last cells, and the box round them.
  std::vector<std::uint8_t> prev(static_cast<std::size_t>(nx) * ny, 0);
  std::vector<int> comp(prev.size(), -1);
  int bx0 = nx, by0 = ny, bx1 = -1, by1 = -1;
  {
    const auto& label = sl.label[static_cast<std::size_t>(z)];
    for (int y = 0; y < ny; ++y)
      for (int x = 0; x < nx; ++x)
        if (label[static_cast<std::size_t>(y) * nx + x] == part) {
          prev[static_cast<std::size_t>(y) * nx + x] = 1;
          bx0 = std::min(bx0, x), bx1 = std::max(bx1, x), by0 = std::min(by0, y), by1 = std::max(by1, y);
        }
  }
  std::vector<int> stack, cells;
  struct Comp {
    float area = 0.0f;
    int overlap = 0;
    bool edge = false;  // reaches the window's side: more than the leg
    std::size_t first = 0, count = 0;  // its cells in `cells`
  };
  std::vector<Comp> comps;
  int gap = 0;
  for (++z; z < v.nz && v.origin.z() + v.h * static_cast<float>(z) <= zTo; ++z) {
    // The window: the leg's last box grown by its own size each way.
    const int gx = bx1 - bx0 + 1, gy = by1 - by0 + 1, g = std::max(gx, gy);
    const int x0 = std::max(0, bx0 - g), x1 = std::min(nx - 1, bx1 + g);
    const int y0 = std::max(0, by0 - g), y1 = std::min(ny - 1, by1 + g);
    auto closed = [&](int x, int y) {
      if (x < 0 || y < 0 || x >= nx || y >= ny) return false;
      const std::size_t i = v.Index(x, y, z);
      return v.inside[i] && !v.open[i];
    };
    // The cloth is a sheet a voxel or two thick: the closed cells with every
    // neighbour closed leave it out, and split a leg from the cloth it
    // touches.
    auto core = [&](int x, int y) {
      for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx)
          if (!closed(x + dx, y + dy)) return false;
      return true;
    };
    // No open gap round the leg: no cloth over it (legs that touch, a
    // pelvis), and the leg ends.
    bool anyOpen = false;
    for (int y = y0; y <= y1; ++y)
      for (int x = x0; x <= x1; ++x) {
        comp[static_cast<std::size_t>(y) * nx + x] = -1;
        anyOpen = anyOpen || v.open[v.Index(x, y, z)];
      }
    if (!anyOpen) break;
    comps.clear(), cells.clear();
    for (int y = y0; y <= y1; ++y)
      for (int x = x0; x <= x1; ++x) {
        const int c0 = y * nx + x;
        if (comp[static_cast<std::size_t>(c0)] >= 0 || !core(x, y)) continue;
        Comp k;
        k.first = cells.size();
        comp[static_cast<std::size_t>(c0)] = static_cast<int>(comps.size());
        stack.assign(1, c0);
        while (!stack.empty()) {
          const int c = stack.back();
          stack.pop_back();
          cells.push_back(c);
          const int cx = c % nx, cy = c / nx;
          k.area += 1.0f;
          k.overlap += prev[static_cast<std::size_t>(c)];
          k.edge = k.edge || (cx == x0 && x0 > 0) || (cx == x1 && x1 < nx - 1) || (cy == y0 && y0 > 0) ||
                   (cy == y1 && y1 < ny - 1);
          for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx) {
              const int xx = cx + dx, yy = cy + dy;
              if (xx < x0 || yy < y0 || xx > x1 || yy > y1) continue;
              const int cc = yy * nx + xx;
              if (comp[static_cast<std::size_t>(cc)] >= 0 || !core(xx, yy)) continue;
              comp[static_cast<std::size_t>(cc)] = static_cast<int>(comps.size());
              stack.push_back(cc);
            }
        }
        k.count = cells.size() - k.first;
        comps.push_back(k);
      }
    int best = -1;
    for (std::size_t k = 0; k < comps.size(); ++k)
      if (comps[k].overlap > 0 && (best < 0 || comps[k].overlap > comps[static_cast<std::size_t>(best)].overlap))
        best = static_cast<int>(k);
    if (best < 0 || comps[static_cast<std::size_t>(best)].edge || comps[static_cast<std::size_t>(best)].area > most) {
      if (across) {
        // Over the run of passed slices: the part the leg ran into.
        bool lo = false, hi = false;
        if (best >= 0) {
          const Comp& k = comps[static_cast<std::size_t>(best)];
          for (std::size_t q = k.first; q < k.first + k.count; ++q) {
            const float x = v.origin.x() + v.h * static_cast<float>(cells[q] % nx);
            lo = lo || x <= acrossX, hi = hi || x >= acrossX;
          }
        }
        *across = *across || (lo && hi);
      }
      if (++gap > gapMax) break;
      continue;
    }
    gap = 0;
    if (across) *across = false;
    // The leg's section: its core grown back by the cells round it.
    const Comp& k = comps[static_cast<std::size_t>(best)];
    std::fill(prev.begin(), prev.end(), std::uint8_t{0});
    for (std::size_t q = k.first; q < k.first + k.count; ++q) prev[static_cast<std::size_t>(cells[q])] = 2;
    Section sec;
    sec.lo = Vector3f::Constant(1e30f), sec.hi = -sec.lo;
    sec.level = v.origin.z() + v.h * static_cast<float>(z);
    Eigen::Vector3d sum = Eigen::Vector3d::Zero();
    bx0 = nx, by0 = ny, bx1 = -1, by1 = -1;
    for (int y = y0; y <= y1; ++y)
      for (int x = x0; x <= x1; ++x) {
        const std::size_t c = static_cast<std::size_t>(y) * nx + x;
        bool near = prev[c] == 2;
        for (int dy = -1; dy <= 1 && !near; ++dy)
          for (int dx = -1; dx <= 1 && !near; ++dx) {
            const int xx = x + dx, yy = y + dy;
            near = xx >= x0 && yy >= y0 && xx <= x1 && yy <= y1 && prev[static_cast<std::size_t>(yy) * nx + xx] == 2;
          }
        if (!near || !closed(x, y)) continue;
        prev[c] = prev[c] == 2 ? 2 : 1;
        const Vector3f p = v.Center(v.Index(x, y, z));
        sum += p.cast<double>(), sec.area += 1.0f;
        sec.lo = sec.lo.cwiseMin(p), sec.hi = sec.hi.cwiseMax(p);
        bx0 = std::min(bx0, x), bx1 = std::max(bx1, x), by0 = std::min(by0, y), by1 = std::max(by1, y);
      }
    for (std::uint8_t& c : prev) c = c != 0;
    sec.centroid = (sum / sec.area).cast<float>();
    out.push_back(sec);
    if (growing) {
      areas.clear();
      for (std::size_t q = out.size(); q-- > 0 && areas.size() < 5;) areas.push_back(out[q].area);
      most = std::max(most, 2.0f * Median(areas));
    }
  }
  return out;
}

// Both legs under a skirt, a robe or a cloak, followed up inside the cloth
// (see LegUnderCloth) from their last sections below it. The legs meet
// where their sections first overlap across the body (thighs pressed
// together, or the crotch); each leg's sections stop below that, and a
// section across the middle between the legs holds both. Sections below
// `ankleZ` are the feet's.
// That middle is read off the legs' last sections below the cloth, not off
// the trunk's centre line: under a long robe the trunk's centre line may
// stand a few voxels off the legs' middle, and the inner side of a leg
// reaching a voxel over it (legs close together inside the cloth) was taken
// for the pelvis, the one leg's track cut far under the other's top.
// Answers the height where the two legs were last seen apart, or -1 when
// the cloth hides either leg from the start (no open gap round it, the
// cloth against the leg), neither was seen to meet the other (both lost in
// the cloth, an armour's shell) or the two stop far apart.
float LegsUnderCloth(const detail::Volume& v, const Slices& sl, const LegTrack (&legs)[2], float ankleZ, float zTo,
                     float H, std::vector<Section> (&under)[2]) {
  const int gapMax = static_cast<int>(0.06f * H / v.h);
  const float cx = 0.5f * (legs[0].slices.back().centroid.x() + legs[1].slices.back().centroid.x());
  bool met = false;  // a leg ran into a part across the legs' middle, or the two overlapped
  for (int s = 0; s < 2; ++s) {
    bool across = false;
    under[s] = LegUnderCloth(v, sl, legs[s].slices, zTo, gapMax, true, cx, &across);
    // A leg thins little from one slice to the next, and a thigh is no
    // thinner than the shin below it: a track whose section shrinks to under
    // 45 % of the one below it, or of the leg's last sections seen below the
    // cloth above the ankle (their median; a foot is wider than the ankle
    // over it), has lost the leg in the cloth (its folds against a leg that
    // ends higher inside; held to the one below alone, a track may shrink
    // step by step to a fifth of the leg).
    float shinArea = 0.0f;
    {
      const auto& seen = legs[s].slices;
      std::vector<float> shin;
      for (std::size_t k = seen.size(); k-- > 0 && shin.size() < 3 && seen[k].centroid.z() > ankleZ;)
        shin.push_back(seen[k].area);
      if (shin.size() == 3) shinArea = Median(shin);
    }
    // (A skirt down to the floor shows only the feet under its hem, and the
    // track runs on up the foot inside it: the ankle's section over it is
    // far smaller than the foot's. Sections at the ankle's height or under
    // it are the foot's; the leg's own start above them.)
    auto legsOwn = [&](const Section& q, float z) { return z > ankleZ ? q.area : 0.0f; };
    float below = legsOwn(legs[s].slices.back(), legs[s].slices.back().centroid.z());
    for (const Section& q : under[s]) {
      if (q.area < 0.45f * std::max(below, shinArea)) return -1.0f;
      below = legsOwn(q, q.level);
    }
    for (std::size_t k = 0; k < under[s].size(); ++k)
      if (under[s][k].lo.x() < cx && under[s][k].hi.x() > cx) {
        under[s].resize(k);
        across = true;
        break;
      }
    met = met || across;
  }
  // Where the sections of the two first overlap across, at about one
  // height, the legs have met.
  for (std::size_t i = 0; i < under[0].size(); ++i)
    for (std::size_t j = 0; j < under[1].size(); ++j) {
      const Section &l = under[0][i], &r = under[1][j];
      if (std::fabs(l.level - r.level) > 0.5f * v.h) continue;
      if (l.lo.x() <= r.hi.x() + v.h && r.lo.x() <= l.hi.x() + v.h) {
        under[0].resize(i);
        under[1].resize(j);
        met = true;
        i = under[0].size();
        break;
      }
    }
  if (!met || under[0].empty() || under[1].empty()) return -1.0f;
  const float top0 = under[0].back().level, top1 = under[1].back().level;
  const float seen = std::max(legs[0].slices.back().centroid.z(), legs[1].slices.back().centroid.z());
  if (std::min(top0, top1) < seen + 0.05f * H || std::fabs(top0 - top1) > 0.05f * H) return -1.0f;
  return std::min(top0, top1);
}

// The width across (X) of the column's section k.
float WidthAt(const std::vector<Section>& col, std::size_t k) { return col[k].hi.x() - col[k].lo.x(); }

// The skull's top under a hat's crown whose brim a coarse surface lost:
// the crown, a little wider than the skull and as deep, caps the column's
// top, and right under it the column narrows (the hat's ragged foot round
// the skull's top) before it widens again into the head. Going down the
// column from its top: the crown's widest section within kHatCrownCap of
// the height, then a section narrower than kHatCrownFoot of it within
// kHatCrownReach of the top, and under that the column widening again to a
// tenth wider than its narrowest within kHatCrownHead. The skull's top is
// the first section so narrowed. The crown is about as deep as the head
// (horns or a bun standing out across the skull's top are shallow): its
// deepest section no less deep than kHatCrownDeep of the column at the
// narrowing. (Over a small head a lost brim's rim is the widest part of
// the hat, and under it the column runs on narrow to the neck.) NaN when
// the column's top shows no such crown.
constexpr float kHatCrownCap = 0.05f, kHatCrownFoot = 0.8f, kHatCrownReach = 0.08f, kHatCrownHead = 0.04f,
                kHatCrownDeep = 0.8f;
float HatCrownSkullTop(const std::vector<Section>& col, float topZ, float H) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  float capW = 0.0f, capD = 0.0f;
  std::size_t k = 0;
  for (; k < col.size() && col[k].centroid.z() >= topZ - kHatCrownCap * H; ++k) {
    if (capW > 0.0f && WidthAt(col, k) < kHatCrownFoot * capW) break;
    capW = std::max(capW, WidthAt(col, k)), capD = std::max(capD, col[k].hi.y() - col[k].lo.y());
  }
  while (k < col.size() && col[k].centroid.z() >= topZ - kHatCrownReach * H && WidthAt(col, k) >= kHatCrownFoot * capW)
    ++k;
  if (k >= col.size() || col[k].centroid.z() < topZ - kHatCrownReach * H) return nan;
  const std::size_t foot = k;
  if (capD < kHatCrownDeep * (col[foot].hi.y() - col[foot].lo.y())) return nan;
  const float footZ = col[foot].centroid.z();
  float narrow = WidthAt(col, foot);
  for (std::size_t j = foot + 1; j < col.size() && col[j].centroid.z() >= footZ - kHatCrownHead * H; ++j) {
    if (WidthAt(col, j) >= 1.1f * narrow) return footZ;
    narrow = std::min(narrow, WidthAt(col, j));
  }
  return nan;
}

// The skull's top under a shallow hat's crown whose brim a coarse surface
// lost: the crown holds about one depth from the column's top down over
// kShallowCrownSpan of the height or more, and right under it the column
// grows deeper by kShallowCrownStep or more in a single slice while its
// width holds (the face, jutting out under the crown's front). A round
// skull's top deepens fast over its first slices and then slowly, never in
// such a step under a run of one depth. The first section so deepened, or
// NaN.
constexpr float kShallowCrownSpan = 0.03f, kShallowCrownStep = 1.3f;
float ShallowCrownSkullTop(const std::vector<Section>& col, float topZ, float H) {
  auto depth = [&](std::size_t k) { return col[k].hi.y() - col[k].lo.y(); };
  float crownD = 0.0f, crownLeastD = std::numeric_limits<float>::infinity(), crownW = 0.0f;
  for (std::size_t k = 0; k < col.size() && col[k].centroid.z() >= topZ - kHatCrownReach * H; ++k) {
    const float z = col[k].centroid.z();
    if (k > 0 && depth(k) >= kShallowCrownStep * crownD) {
      const bool held = topZ - z >= kShallowCrownSpan * H && crownLeastD >= 0.8f * crownD;
      return held && WidthAt(col, k) >= kHatCrownFoot * crownW ? z : std::numeric_limits<float>::quiet_NaN();
    }
    crownD = std::max(crownD, depth(k)), crownW = std::max(crownW, WidthAt(col, k));
    if (k > 0) crownLeastD = std::min(crownLeastD, depth(k));
  }
  return std::numeric_limits<float>::quiet_NaN();
}

// A hat's crown that a coarse surface keeps as a shell of its own while its
// brim is lost in the voxels: the column shows no step where it sits on the
// head (the crown about as wide as the skull), but the head's own surface
// enters the crown from below and ends inside it. Of the surface within
// kCapReach of the height under the model's top and kCapAround of it across
// from the column's crown, the piece (triangles joined by shared corners, or
// by corners at the same place, as along a surface's seams) that holds the
// highest point is the cap. A crown ends above kCapDown of the height under
// its top (a helmet's gorget, hair or a hood hanging to the shoulders reach
// lower). The head is a piece that reaches lower than the cap's lowest point
// and ends inside the cap, kCapOverTheSkull to kCapOverTheSkullMost of the
// height under its top (a crown stands a quarter of a head's height or less
// over the skull; the neck of a head modelled apart ends far lower inside
// it), and over the cap's lowest point is kCapFilled to kCapHolds of the
// cap's width across: a skull fills its hat (ears or a ragged rim stand out
// a little), where hair cards sunk into a head are narrow strands, and a
// head of its own hung over the trunk has the shoulders and arms beside it
// over its lowest point. The skull's top is that head's, and the cap's
// lowest point, the crown's foot, stands where the lost brim sat. Two such
// pieces, one inside the other (a helmet under the hat, the head in it),
// tell no skull: the hat sits on a shell whose size is no head's either. NaN
// skull when the top is no such cap over one head.
constexpr float kCapReach = 0.3f, kCapAround = 0.2f, kCapDown = 0.2f, kCapOverTheSkull = 0.02f,
                kCapOverTheSkullMost = 0.09f, kCapHolds = 1.5f, kCapFilled = 0.45f;
// How a crown's rim that lost its brim steps in to the head under it (see
// where the head's column meets the crown's foot).
constexpr std::size_t kLostBrimSlices = 3;
constexpr float kLostBrimStepIn = 0.9f;
struct CapOverTheHead {
  float skullZ = std::numeric_limits<float>::quiet_NaN();
  float footZ = 0.0f;
};
CapOverTheHead TopUnderACap(const detail::Soup& soup, const Vector3f& crown, float topZ, float H) {
  const float loZ = topZ - kCapReach * H;
  std::vector<std::uint32_t> corner;  // the corners of the triangles near the top, three a triangle
  for (const auto& t : soup.triangles) {
    bool near = false;
    for (std::uint32_t i : t) {
      const Vector3f& p = soup.points[i];
      near = near || (p.z() >= loZ && std::hypot(p.x() - crown.x(), p.y() - crown.y()) <= kCapAround * H);
    }
    if (near) corner.insert(corner.end(), t.begin(), t.end());
  }
  if (corner.empty()) return {};
  const std::vector<std::uint32_t> ids = corner;
  std::sort(corner.begin(), corner.end());
  corner.erase(std::unique(corner.begin(), corner.end()), corner.end());
  const auto n = static_cast<std::uint32_t>(corner.size());
  auto slot = [&](std::uint32_t i) {
    return static_cast<std::uint32_t>(std::lower_bound(corner.begin(), corner.end(), i) - corner.begin());
  };
  std::vector<std::uint32_t> parent(n);
  for (std::uint32_t i = 0; i < n; ++i) parent[i] = i;
  auto find = [&](std::uint32_t i) {
    while (parent[i] != i) i = parent[i] = parent[parent[i]];
    return i;
  };
  auto join = [&](std::uint32_t a, std::uint32_t b) { parent[find(a)] = find(b); };
  for (std::size_t t = 0; t < ids.size(); t += 3)
    join(slot(ids[t]), slot(ids[t + 1])), join(slot(ids[t + 1]), slot(ids[t + 2]));
  auto at = [&](std::uint32_t i) -> const Vector3f& { return soup.points[corner[i]]; };
  auto place = [&](std::uint32_t i) { return std::array<float, 3>{at(i).x(), at(i).y(), at(i).z()}; };
  std::vector<std::uint32_t> byPlace(n);
  for (std::uint32_t i = 0; i < n; ++i) byPlace[i] = i;
  std::sort(byPlace.begin(), byPlace.end(), [&](std::uint32_t a, std::uint32_t b) { return place(a) < place(b); });
  for (std::uint32_t i = 1; i < n; ++i)
    if (place(byPlace[i]) == place(byPlace[i - 1])) join(byPlace[i], byPlace[i - 1]);
  std::uint32_t top = 0;
  for (std::uint32_t i = 1; i < n; ++i)
    if (at(i).z() > at(top).z()) top = i;
  const std::uint32_t cap = find(top);
  const float capTop = at(top).z();
  std::vector<float> lo(n, std::numeric_limits<float>::infinity()), hi(n, -std::numeric_limits<float>::infinity());
  float capXLo = std::numeric_limits<float>::infinity(), capXHi = -capXLo;
  for (std::uint32_t i = 0; i < n; ++i) {
    const std::uint32_t r = find(i);
    lo[r] = std::min(lo[r], at(i).z()), hi[r] = std::max(hi[r], at(i).z());
    if (r == cap) capXLo = std::min(capXLo, at(i).x()), capXHi = std::max(capXHi, at(i).x());
  }
  const float capLo = lo[cap];
  if (capLo < capTop - kCapDown * H || capLo <= loZ) return {};
  // Each piece's extent across over the cap's lowest point.
  std::vector<float> xLo(n, std::numeric_limits<float>::infinity()), xHi(n, -std::numeric_limits<float>::infinity());
  for (std::uint32_t i = 0; i < n; ++i)
    if (at(i).z() >= capLo) {
      const std::uint32_t r = find(i);
      xLo[r] = std::min(xLo[r], at(i).x()), xHi[r] = std::max(xHi[r], at(i).x());
    }
  CapOverTheHead found;
  for (std::uint32_t r = 0; r < n; ++r) {
    if (find(r) != r || r == cap || !(lo[r] < capLo) || !(hi[r] > capLo) || hi[r] > capTop - kCapOverTheSkull * H ||
        hi[r] < capTop - kCapOverTheSkullMost * H)
      continue;
    const float across = xHi[r] - xLo[r], capAcross = capXHi - capXLo;
    if (across > kCapHolds * capAcross || across < kCapFilled * capAcross) continue;
    if (!std::isnan(found.skullZ)) return {};
    found.skullZ = hi[r], found.footZ = capLo;
  }
  return found;
}

// The top of the skull under a hat. Going up the column (top to bottom)
// from the neck's narrowing at neckZ, a brim is a step to a section far
// wider than the head below it, taken within two slices, that the column
// narrows from again a little higher (the crown) or ends at. A brim sits
// about the forehead, two thirds of the way up from the neck's narrowing to
// the skull's top. A brim found from above (the first section under it at
// brimK, see UnderTheBrim) that this misses (the hump round a throat wider
// than it, a coarse hat's ragged rim) still sits there. Without a brim the
// column's top is the skull's, but for the head's top inside a crown kept
// as a shell of its own (capSkullZ, see TopUnderACap).
float SkullTop(const std::vector<Section>& col, float neckZ, float topZ, float H, std::size_t brimK = 0,
               float capSkullZ = std::numeric_limits<float>::quiet_NaN()) {
  float headW = 0.0f;  // the widest section from the neck up to two slices below
  for (std::size_t k = col.size(); k-- > 0;) {
    const float z = col[k].centroid.z();
    if (z < neckZ) continue;
    const float w = WidthAt(col, k);
    if (k + 2 < col.size() && col[k + 2].centroid.z() >= neckZ) headW = std::max(headW, WidthAt(col, k + 2));
    if (z > neckZ + 0.03f * H && k + 2 < col.size() && w > 1.5f * WidthAt(col, k + 2) && w > 1.5f * headW) {
      float brim = w;
      bool narrows = false, above = false;
      for (std::size_t j = k; j-- > 0 && !narrows;) {
        if ((above = col[j].centroid.z() >= z + 0.06f * H)) break;
        brim = std::max(brim, WidthAt(col, j));
        narrows = WidthAt(col, j) < 0.7f * brim;
      }
      // Narrowed or ended before the window's top: a brim.
      if (!above) return std::min(topZ, z + 0.5f * (z - neckZ));
    }
  }
  if (brimK > 0 && col[brimK - 1].centroid.z() > neckZ) {
    const float z = col[brimK - 1].centroid.z();
    return std::min(topZ, z + 0.5f * (z - neckZ));
  }
  if (brimK == 0) {
    const float crownZ = HatCrownSkullTop(col, topZ, H);
    if (crownZ > neckZ) return crownZ;
    const float shallowZ = ShallowCrownSkullTop(col, topZ, H);
    if (shallowZ > neckZ) return shallowZ;
  }
  return std::isnan(capSkullZ) ? topZ : capSkullZ;
}

// Long hair that stands off a head with no neck (a tube of hair down onto
// the shoulders) merges with the skull where it lies close over the crown
// and leaves an open gap under it lower down: the closed part of the column
// (see ClosedColumn) steps in there from the hair's outline to the head's,
// a narrowing of the hair, not of the body. Such a narrowing at the
// column's section k lies in a run of sections whose closed part is
// narrower than the whole (the sheet round them) by more than a voxel each
// side, right under a section the hair is merged with and over one where
// it rests on the body again, and the closed part never thins down the run
// (under a neck it would thin out to the neck inside the hair).
constexpr float kHairGapKeeps = 0.85f;  // share of its first area the head keeps down the gap
bool HairStandsOffTheHead(const std::vector<Section>& col, const std::vector<Section>& outer, std::size_t k, float h) {
  auto inSheet = [&](std::size_t j) { return WidthAt(outer, j) > WidthAt(col, j) + 2.0f * h; };
  if (k >= col.size() || !inSheet(k)) return false;
  std::size_t top = k, bottom = k;
  while (top > 0 && inSheet(top - 1)) --top;
  while (bottom + 1 < col.size() && inSheet(bottom + 1)) ++bottom;
  if (top == 0 || bottom + 1 >= col.size()) return false;
  for (std::size_t j = top; j <= bottom; ++j)
    if (col[j].area < kHairGapKeeps * col[top].area) return false;
  return true;
}

// A big head's neck narrows the column to less than kNeckUnderAHeadsFront
// of the head's width, even where the head is a coarse one that narrows
// little; the column from a recess under a hat's front down to that neck
// stays within kNoShouldersBetween times the head's width above the recess
// (no shoulders between), and the neck lies within kHeadsFrontOverNeck of
// the height under the recess (a big head's brow to its chin).
constexpr float kNeckUnderAHeadsFront = 0.8f;
constexpr float kNoShouldersBetween = 1.2f;
constexpr float kHeadsFrontOverNeck = 0.18f;
// How far under a brow the face juts out most, as a share of the height.
constexpr float kFaceUnderTheBrow = 0.1f;

// The throat of a neck hidden under a hump. Going down the column (top to
// bottom) to loZ, the chin recedes in front to the throat before the chest
// comes forward again; a neck of its own is far narrower than the head
// there and has its nape in front of the skull's back, a hump rises behind
// the head and lies further back. No throat (z < 0) when the front shows
// none at least `least` deep behind the face, recedes more than `most`
// (no chin), the width shows a neck (there or further down), the back at
// the throat is not clearly further back than the skull's, or it lies too
// near the column's top for a head over it;
// else the middle of the throat's deepest run, and the head's middle front
// to back where its face juts out most (lower down the hump widens the
// column behind it).
// A big head sits on a hump otherwise: its skull reaches further back than
// the hump does (by no more than a sixth of its depth at the face: a
// helmet's gorget lies further in), its jaw narrows under the cranium by
// more than a usual head's neck would, and its chin recedes a little
// further; a neck of its own would still be a small share of its width.
// How big (`big`, 0 to 1): the head as wide above the face's recess as
// 0.11 to 0.15 of the height `H` or more, and reaching as far down from its
// top (under a hat's brim: from the brim) as the slice in question, 0.08 to
// 0.14 of the height or more for the slices on the way down, 0.16 to 0.22
// at the throat.
struct Throat {
  float z = -1.0f;
  float headY = 0.0f;
  float big = 0.0f;  // how big the head over it is
};
Throat ThroatUnderHump(const std::vector<Section>& col, std::size_t brimK, float loZ, float cell, float least,
                       float most, float H) {
  float widest = 0.0f, headW = 0.0f, face = 1e30f, faceBack = 0.0f, deepest = 0.0f, runTop = 0.0f, runBottom = 0.0f,
        runBack = 0.0f, runW = 0.0f, top = col.empty() ? 0.0f : col.front().centroid.z();
  auto bigAt = [&](float z, float from) {
    return std::min(std::clamp((headW / H - 0.11f) / 0.04f, 0.0f, 1.0f),
                    std::clamp(((top - z) / H - from) / 0.06f, 0.0f, 1.0f));
  };
  bool forwardAgain = false;
  float prevW = 0.0f;
  int restart = 0;
  std::size_t again = col.size(), faceK = 0;
  // The hat above its brim (brimK, see UnderTheBrim) is no part of the
  // head: the head starts under it.
  for (std::size_t k = brimK; k < col.size(); ++k) {
    const Section& c = col[k];
    const float z = c.centroid.z();
    if (z < loZ) break;
    // The head starts again under a hat's brim (a step in to far narrower),
    // below the brim's edge in the slice after it.
    const float w = c.hi.x() - c.lo.x();
    if (w < 0.7f * prevW || (brimK > 0 && k == brimK)) restart = 2;
    if (restart > 0) --restart, widest = headW = 0.0f, face = 1e30f, deepest = 0.0f, top = z;
    prevW = w;
    const float front = c.lo.y();  // the front is towards -y
    if (deepest == 0.0f && front < face) face = front, faceBack = c.hi.y(), faceK = k;
    const float recess = front - face;
    if (deepest == 0.0f) headW = std::max(headW, w);
    const float big = bigAt(z, 0.08f);
    // Deeper than any chin: the front that juts out is a visor, a snout or
    // a beak, not the face.
    if (recess > (1.0f + 0.25f * big) * most) return {};
    // Far narrower than the head under the chin: a neck of its own.
    if (w < widest - std::max(2.5f * cell, big * 0.4f * headW) && recess >= cell) return {};
    widest = std::max(widest, w);
    if (recess > deepest + 0.5f * cell) {
      deepest = recess, runTop = runBottom = z, runBack = c.hi.y(), runW = w;
    } else if (recess > deepest - 0.5f * cell) {
      runBottom = z, runBack = std::max(runBack, c.hi.y()), runW = std::max(runW, w);
    } else {
      forwardAgain = true, again = k;
      break;
    }
  }
  // A face under a hat's front: the recess is the brow between the hat's
  // edge and the face, which comes forward again past the hat's front
  // within kFaceUnderTheBrow of the height and then recedes to its own chin,
  // deeper than the brow's recess, within a big head's brow-to-chin under
  // it. The chest under a throat comes forward further down, over breasts
  // or a belly. (A hat over a face is no head's chin over a throat.)
  if (forwardAgain) {
    float jut = 1e30f;
    for (std::size_t k = again; k < col.size(); ++k) {
      const float z = col[k].centroid.z();
      if (z < loZ || z < runBottom - kHeadsFrontOverNeck * H) break;
      if (z >= runBottom - kFaceUnderTheBrow * H) jut = std::min(jut, col[k].lo.y());
      if (jut < face - 0.5f * cell && col[k].lo.y() - jut > deepest + 0.5f * cell) return {};
    }
  }
  // A neck of its own further down: below the recess the column narrows to
  // less than 0.7 of the head above it (and to less than the head down to
  // the recess), then widens again by half to the shoulders. What jutted out
  // over the recess was a hat's front over the brow, not a chin. (Under a
  // throat a hump only widens the column; where lowered arms part from the
  // trunk it narrows and stays narrow.) A big coarse head under a hat's
  // front narrows less to its neck (see kNeckUnderAHeadsFront): that
  // narrowing counts too where no shoulders widen the column between the
  // recess and it, and it lies within a big head's brow-to-chin under the
  // recess. Under a throat the shoulders widen the column within a neck's
  // length, and a waist narrower than the chest lies a chest's length lower.
  float above = 0.0f, headAbove = 0.0f, narrow = 1e30f;
  bool shoulders = false;
  for (std::size_t k = faceK; k < col.size() && col[k].centroid.z() >= loZ; ++k) {
    const float w = col[k].hi.x() - col[k].lo.x();
    if (w >= 1.5f * narrow) return {};
    const bool headsNeck =
        !shoulders && w < kNeckUnderAHeadsFront * above && col[k].centroid.z() >= runBottom - kHeadsFrontOverNeck * H;
    if (k >= again && (w < 0.7f * above || headsNeck) && w < headAbove) narrow = std::min(narrow, w);
    above = std::max(above, w);
    if (k < again) headAbove = std::max(headAbove, w);
    if (k >= again && w > kNoShouldersBetween * headAbove) shoulders = true;
  }
  const float big = bigAt(runTop, 0.16f);
  // Shoulders or a hump risen round the throat, the column there far wider
  // than the head above: the back there is the hump's even where it lies
  // only a little further back than the skull's.
  const bool mantle = runW > 1.3f * headW && runBack >= faceBack + cell;
  if (!forwardAgain || deepest < std::max(1.5f * cell, least) ||
      (runBack < faceBack + 2.0f * cell - big * 0.18f * (faceBack - face) && !mantle))
    return {};
  // No head is so short that its throat lies within 0.08 of the height of
  // the column's top (a hat or hair on it only adds to that): a recess so
  // high is the brow under a coarse hat's front, the face jutting out below
  // it coming forward again, on a head that goes on down to the shoulders.
  if (col.front().centroid.z() - runTop < 0.08f * H) return {};
  return {0.5f * (runTop + runBottom), 0.5f * (face + faceBack), big};
}

// Where the shoulders' tops widen the column at once right under its
// section k, as under a small head sitting straight on a bulky trunk: the
// last section within 0.02 of the height under k, when the column there has
// grown to `grows` times the width at k or more (and by 0.08 of the height
// at least); 0 when it has not. The crown's own rounding, within 0.04 of the
// height under the top (topZ), is no such step.
std::size_t ShouldersStepEnd(const std::vector<Section>& col, std::size_t k, float topZ, float H, float grows) {
  const float z = col[k].centroid.z(), w = WidthAt(col, k);
  if (z > topZ - 0.04f * H || k + 1 >= col.size()) return 0;
  std::size_t end = k + 1;
  while (end + 1 < col.size() && col[end + 1].centroid.z() >= z - 0.02f * H) ++end;
  return WidthAt(col, end) >= std::max(grows * w, w + 0.08f * H) ? end : 0;
}

// The widest section of the column's top tenth of the height, the skull's
// (top to bottom, as the column runs). With `beforeHump`, only above where
// the column first grows deeper by more than 0.05 of the height from one
// slice to the next: a head hung forward and down before a hunched back has
// the hump's top join its sections from behind within that tenth, and the
// hump and the arms merged with it are no part of the skull. A small head
// sitting straight on a bulky trunk can have the shoulders' tops within that
// tenth: where they widen the column at once to twice the head's width or
// more (see ShouldersShelf), the skull ends at the step's top. (A mantle of
// flesh sloping from a head with no neck out to the shoulders widens it
// less within as short a drop.) The column's top section is only the
// crown's tip, a voxel's cap: the next section of a big rounded crown can
// be that much deeper than it, and the hump is sought from the section
// under it on (a skull read from the tip alone, a twentieth of the height
// wide, set the neck at the head's top).
float CrownWidth(const std::vector<Section>& col, float topZ, float H, bool beforeHump = false) {
  float w = 0.0f;
  for (std::size_t k = 0; k < col.size(); ++k) {
    const Section& c = col[k];
    if (c.centroid.z() < topZ - 0.1f * H) break;
    if (beforeHump && k > 1 && c.hi.y() - c.lo.y() > col[k - 1].hi.y() - col[k - 1].lo.y() + 0.05f * H) break;
    w = std::max(w, WidthAt(col, k));
    if (ShouldersStepEnd(col, k, topZ, H, 2.0f) > 0) break;
  }
  return w;
}

// The width of a head's sides under the crown's rounding, where they hold
// it over a few slices (within a voxel `cell`), when a small head with no
// neck sits on a broad mantle: the shoulders' slope begins within the
// crown's tenth of the height (see CrownWidth), and under the sides the
// column widens on to half as wide again or more, never narrowing back (a
// head's cheeks or ears, wider than its temples, narrow again under them).
// Else the crown's width.
float HeadSidesWidth(const std::vector<Section>& col, float topZ, float H, float cell) {
  std::size_t end = 0;
  while (end < col.size() && col[end].centroid.z() >= topZ - 0.1f * H) ++end;
  for (std::size_t i = 0; i < end; ++i) {
    std::size_t j = i;
    while (j + 1 < end && std::fabs(WidthAt(col, j + 1) - WidthAt(col, i)) <= 1.01f * cell) ++j;
    if (j < i + 2) continue;
    float sides = 0.0f;
    for (std::size_t m = i; m <= j; ++m) sides = std::max(sides, WidthAt(col, m));
    float widest = sides;
    bool narrows = false;
    for (std::size_t m = j + 1; m < end; ++m) {
      narrows = narrows || WidthAt(col, m) < widest - 1.01f * cell;
      widest = std::max(widest, WidthAt(col, m));
    }
    if (!narrows && widest >= 1.5f * sides) return sides;
    break;
  }
  return CrownWidth(col, topZ, H);
}

// The skull's crown: its middle front to back (the sections' centroids,
// weighted by area) and its width, from the column's top, or under a hat's
// brim (brimK), down 0.04 of the height, above where a hunched back's hump
// joins them from behind (the column growing deeper by more than 0.05 of
// the height from one slice to the next).
struct CrownShape {
  float middleY = 0.0f, width = 0.0f;
};
CrownShape CrownShapeOf(const std::vector<Section>& col, std::size_t brimK, float H) {
  double area = 0.0, sumY = 0.0;
  CrownShape top;
  for (std::size_t k = brimK; k < col.size(); ++k) {
    const Section& c = col[k];
    if (c.centroid.z() < col[brimK].centroid.z() - 0.04f * H) break;
    if (k > brimK && c.hi.y() - c.lo.y() > col[k - 1].hi.y() - col[k - 1].lo.y() + 0.05f * H) break;
    area += c.area, sumY += double(c.area) * c.centroid.y();
    top.width = std::max(top.width, WidthAt(col, k));
  }
  top.middleY = area > 0.0 ? static_cast<float>(sumY / area) : col[brimK].centroid.y();
  return top;
}

// The share of the height H a head's size tells, from the column's sections
// between loZ and hiZ (the lower half of the head seen above the shoulder
// line, where it is widest, below a hat's brim): a head is about 0.68 times
// as wide as it is tall and about as deep, face to nape. The lesser of the
// two readings, so that ears do not make it big.
float HeadShareBySize(const std::vector<Section>& col, float loZ, float hiZ, float H) {
  float w = 0.0f, d = 0.0f;
  for (const Section& c : col) {
    const float z = c.centroid.z();
    if (z <= loZ || z > hiZ) continue;
    w = std::max(w, c.hi.x() - c.lo.x()), d = std::max(d, c.hi.y() - c.lo.y());
  }
  return std::min(w / 0.68f, d) / H;
}

// How much deeper than wide a head is, from the column's sections between
// loZ and topZ: the deepest section no wider than 1.3 times the widest of
// the upper half (the shoulders' tops or a gorget widening the column under
// the head are none of it), over that width. 0 when there is none.
float HeadDepthToWidth(const std::vector<Section>& col, float loZ, float topZ) {
  const float midZ = 0.5f * (loZ + topZ);
  float upperW = 0.0f;
  for (const Section& c : col)
    if (c.centroid.z() <= topZ && c.centroid.z() > midZ) upperW = std::max(upperW, c.hi.x() - c.lo.x());
  float d = 0.0f;
  for (const Section& c : col)
    if (c.centroid.z() <= topZ && c.centroid.z() > loZ && c.hi.x() - c.lo.x() <= 1.3f * upperW)
      d = std::max(d, c.hi.y() - c.lo.y());
  return upperW > 0.0f ? d / upperW : 0.0f;
}

// A big head sunk into a hump: the hump rises round the head's lower half
// behind it and at its sides, so the column narrows at neckZ, where the
// cranium meets the hump's top, well above the chin, and the face juts out
// too far over the chest for a throat to show. The head's width and depth
// above that narrowing (see HeadShareBySize) tell where its chin sits:
// `chinZ`, that share of the body up to the skull's top skullZ below it.
// Bulky or armoured shoulders (a thick chest, an armour's shell, the
// shoulders a big head's short neck leaves right under its chin) rise round
// the jaw alike, the column widening past the shoulder line up to 0.06 of
// the height above the chin.
// How surely (`weight`, 0 to 1): the head big (0.215 to 0.245 of the
// height H or more), the narrowing 0.015 to 0.025 of the height or more
// above that chin, and the chin no more than 0.065 to 0.075 below the
// shoulder line shoulderZ (a helmet far bigger than the head inside it,
// resting on the shoulders, tells a chin far below them).
struct SunkHead {
  float chinZ = 0.0f;
  float weight = 0.0f;
};
SunkHead SunkChin(const std::vector<Section>& col, float neckZ, float shoulderZ, float skullZ, float z0, float H) {
  const float bodyTop = std::max(skullZ - z0, 0.5f * H);
  const float size = HeadShareBySize(col, neckZ, neckZ + 0.5f * (skullZ - neckZ), bodyTop);
  const float chinZ = skullZ - size * bodyTop;
  const float above = (neckZ - chinZ) / H, below = (shoulderZ - chinZ) / H;
  return {chinZ, std::clamp((size - 0.215f) / 0.03f, 0.0f, 1.0f) * std::clamp((above - 0.015f) / 0.01f, 0.0f, 1.0f) *
                     std::clamp((0.075f - below) / 0.01f, 0.0f, 1.0f)};
}

// Whether the column, going down from section `from` to loZ, narrows to a
// neck and then widens again to twice that: the shoulders (or level arms)
// under a neck. Below where arms part from a neckless trunk the trunk
// runs on alone.
bool NeckThenShoulders(const std::vector<Section>& col, std::size_t from, float loZ) {
  float least = 1e30f;
  for (std::size_t k = from; k < col.size() && col[k].centroid.z() >= loZ; ++k) {
    const float w = col[k].hi.x() - col[k].lo.x();
    if (w >= 2.0f * least) return true;
    least = std::min(least, w);
  }
  return false;
}

// Whether the head widens out right over the column's section k (the column
// runs top to bottom): within `within` of the height above it (0.06 unless
// told) the column grows to `by` times its width (a quarter wider) or more.
bool HeadWidensOver(const std::vector<Section>& col, std::size_t k, float H, float within = 0.06f,
                    float by = 1.25f) {
  float over = 0.0f;
  for (std::size_t j = k; j-- > 0 && col[j].centroid.z() <= col[k].centroid.z() + within * H;)
    over = std::max(over, WidthAt(col, j));
  return over >= by * WidthAt(col, k);
}

// The most a neck hidden under a mantle of flesh lies above the shoulder
// joints, as a share of the height (a usual neck's 0.025 to 0.04).
constexpr float kMantleNeckOverTheShoulders = 0.035f;
// The range over the higher shoulder joint a usual neck's joint over a
// throat under a hump keeps to (see where it is set).
constexpr float kThroatNeckLowest = 0.02f, kThroatNeckHighest = 0.05f;

// The least a neck's joint lies under the head's, as a share of the height
// (a big head's short neck; a usual one's is twice as long).
constexpr float kShortestNeck = 0.025f;
// How far under a neck's narrowest section the column's width may first
// double at the shoulders, as a share of the height (a head's height: a
// short neck and the shoulders' slope take far less).
constexpr float kDoublesFarUnderTheNeck = 0.12f;
// The least a shoulder joint lies under a neck's joint brought down under a
// head hung low, and how far the neck read must have stood over where its
// head allows for that (more than a short neck's least), as shares of the
// height (see where they are used).
constexpr float kShouldersUnderAShortNeck = 0.025f, kNeckPulledDown = 0.005f;
// An upper arm lowered this many degrees or more below the level hangs from
// the shoulder line's height (see where the shoulders' height is set: from
// 40 to 50 degrees the chest's side places a shoulder less and less).
constexpr float kArmHangsFromTheLine = 45.0f;
// A head's size that tells it more than the part seen above the shoulder
// line (see HeadShareBySize) by kHiddenBigHeadBySize of the height (fading in
// over the 0.01 below) makes it a big one from kHiddenBigHeadShare of the
// height up, and at most kHiddenBigHeadMost so.
constexpr float kHiddenBigHeadBySize = 0.025f, kHiddenBigHeadShare = 0.2f, kHiddenBigHeadMost = 0.75f;
// A chin shows above a neck seen under it: over the first kSeenNeck of the
// height above the shoulder line the column is narrower than
// kSeenNeckShare of the head's widest section above (fading out over the
// 0.1 above). A bare head is deeper, face to nape, than kShellDepthToWidth
// times its width (about 1.4 to 1.5 times); a helmet's dome standing off
// the skull is rounder (about 1.25 to 1.3 times), fading in over 0.06.
constexpr float kSeenNeck = 0.02f, kSeenNeckShare = 0.6f, kShellDepthToWidth = 1.31f;

// The foot of a neckless column's slope from the head out to the
// shoulders: the column grows wider by less than 0.6 times the height
// dropped over the next 0.04 of the height (down the slope it grows about
// as fast as it drops or faster; down the sides, hardly at all). Over a
// shorter span a slice or two of one width, a voxel's step, passes for the
// foot half way down a gentle slope. The foot is looked for only where
// the shoulder line read lies more than 0.01 of the height under where the
// column first widens past the head: one read at that widening or above it
// (where the width doubles, where the arms part from the column) stands,
// while one a couple of slices down a steep slope (where the width doubles
// soon under a small head) is no foot yet. One no more than 0.015 of the
// height over the foot stands too (a real character's mantle turns down
// its sides over a few slices, a little under the shoulders' tops): the
// shoulder line comes down to that height over the foot.
constexpr float kMantleFlattens = 0.6f, kMantleSlopeSpan = 0.04f, kMantleShoulderUnderTheWidening = 0.01f,
                kMantleShoulderOverTheFoot = 0.015f;

// Going down a neckless column from section `from` (where the head first
// widens into the shoulders), the height of the first section under which
// the column grows wider by less than kMantleFlattens times the height
// dropped over the next kMantleSlopeSpan of the height: the foot of the
// slope from the head out to the shoulders, where the mantle of flesh (or
// the shoulders' tops) turns down the sides. NaN where the column keeps
// widening that fast down to loZ.
float MantleSlopeFoot(const std::vector<Section>& col, std::size_t from, float loZ, float H) {
  for (std::size_t k = from; k < col.size() && col[k].centroid.z() >= loZ; ++k) {
    const float z = col[k].centroid.z();
    std::size_t j = k;
    while (j + 1 < col.size() && col[j + 1].centroid.z() >= z - kMantleSlopeSpan * H) ++j;
    if (j == k) break;
    if (WidthAt(col, j) - WidthAt(col, k) < kMantleFlattens * (z - col[j].centroid.z())) return z;
  }
  return std::numeric_limits<float>::quiet_NaN();
}

// Hair hanging round a head past its chin onto the shoulders (hair cards, a
// long mane) closes the column as deep as the hair down to its hem, where
// the depth drops in one slice by kHemDepthDrop of the height or more (six
// voxels or so, far past a section's jitter), the back coming in by half of
// that at least, while the width holds (the hair ends down the back and at
// the front, the shoulders carry on sideways; a chin hung forward before
// the chest ends in front only, the back going on down). A head read as
// widening down into its chest there has its chin read from that depth,
// the hair's, a head's height and more under the crown: down by the hem.
// The shoulders show only where they step out sideways from under the
// hair, the column growing wider by kShouldersOutOfTheHair within three
// slices; the shoulder line lies a shoulder's slope,
// kHairShoulderUnderTheStep of the height, under that step.
constexpr float kHemDepthDrop = 0.04f, kShouldersOutOfTheHair = 1.15f, kHairShoulderUnderTheStep = 0.025f;
// The hem lies within this share of the height under the chin read from the
// hair's depth (the hair hangs a little past the depth it adds), and more
// than kHemOverTheArms over where the arms join the trunk (level arms that
// join it up by the hem widen the column there themselves, and that
// widening places the shoulders).
constexpr float kHemUnderTheChin = 0.05f, kHemOverTheArms = 0.05f;

// The height where the shoulders step out from under hair hanging round
// the head (see kShouldersOutOfTheHair), going down the column from halfway
// between the crown and the chin read at `chinZ` (the head's own widening
// lies above) to that chin, with the hair's hem under it over the arms'
// join at armJoinZ; NaN where there is no such step or no such hem.
float ShouldersOutOfTheHair(const std::vector<Section>& col, float crownZ, float chinZ, float armJoinZ, float H) {
  const float fromZ = 0.5f * (crownZ + chinZ);
  float stepZ = std::numeric_limits<float>::quiet_NaN();
  for (std::size_t k = 0; k + 3 < col.size(); ++k) {
    const float z = col[k].centroid.z();
    if (z > fromZ) continue;
    if (z < chinZ) break;
    if (WidthAt(col, k + 3) >= kShouldersOutOfTheHair * WidthAt(col, k)) {
      stepZ = z;
      break;
    }
  }
  if (std::isnan(stepZ)) return stepZ;
  for (std::size_t k = 0; k + 1 < col.size(); ++k) {
    const float z = col[k].centroid.z();
    if (z >= stepZ) continue;
    if (z < chinZ - kHemUnderTheChin * H || z <= armJoinZ + kHemOverTheArms * H) break;
    const float d = col[k].hi.y() - col[k].lo.y(), below = col[k + 1].hi.y() - col[k + 1].lo.y();
    if (d - below >= kHemDepthDrop * H && col[k].hi.y() - col[k + 1].hi.y() >= 0.5f * kHemDepthDrop * H &&
        WidthAt(col, k + 1) >= 0.95f * WidthAt(col, k))
      return stepZ;
  }
  return std::numeric_limits<float>::quiet_NaN();
}

// Where arms merged with the column part from the trunk, going down it
// between loZ and hiZ: the highest step to a section far narrower than the
// one above it, within two slices or stepZ (whichever reaches further),
// that is still as wide as the skull (a chin over its neck steps in to
// narrower). Two arms hanging steeply alike meet the trunk's sides at a
// shallow angle, so that a voxel's offset across moves where each leaves
// the outline by a slice or more: their one parting can show over a few
// slices, one side's step after the other's (stepZ reaches over them).
// Arms lowered unevenly part at two heights, and the column steps in where
// the first of them leaves it (stepZ 0). A step with a neck and the
// shoulders under it is the bottom of a big head's widest part instead
// (ears or cheeks under a crown narrowed by a tuft of hair or a hat's cone).
// -1 when there is none.
float ArmsPartFromColumn(const std::vector<Section>& col, float loZ, float hiZ, float skullW, float stepZ) {
  for (std::size_t k = 0; k + 2 < col.size(); ++k) {
    const float z = col[k].centroid.z();
    if (z > hiZ) continue;
    if (z < loZ) break;
    float below = std::min(WidthAt(col, k + 1), WidthAt(col, k + 2));
    for (std::size_t j = k + 3; j < col.size() && col[j].centroid.z() >= z - stepZ; ++j) below = std::min(below, WidthAt(col, j));
    if (below < 0.75f * WidthAt(col, k) && below >= skullW && !NeckThenShoulders(col, k + 1, loZ)) return z;
  }
  return -1.0f;
}

// Going down the column from fromZ (below the crown) to loZ, where a head
// with no neck first widens past 1.2 times the skull's width and stays that
// wide down to loZ (the arms' tops merging with it); 0 when it narrows
// anywhere from the crown down (a neck, a chin, a head under a hat's brim)
// or never widens.
std::size_t NecklessWidening(const std::vector<Section>& col, float fromZ, float loZ, float skullW, std::size_t first = 0) {
  std::size_t widens = 0;
  float widest = 0.0f;
  for (std::size_t k = first; k < col.size(); ++k) {
    const float z = col[k].centroid.z(), w = col[k].hi.x() - col[k].lo.x();
    if (z < loZ) break;
    if (w < 0.85f * widest) return 0;
    widest = std::max(widest, w);
    if (z >= fromZ) continue;
    if (w < (widens > 0 ? 1.2f : 0.85f) * skullW) return 0;
    if (widens == 0 && w > 1.2f * skullW) widens = k;
  }
  return widens;
}

// A small head sitting straight on a bulky trunk, with no neck and no chin
// (a brute's, a blob's): going down the column from the crown the head
// only widens, and then the shoulders' tops widen it to 1.6 times its width
// or more within 0.02 of the height. The crown's own rounding is no such
// step: it is sought from 0.04 of the height under the top (topZ) on, down
// to loZ. Answers the section where that step grows the column the most
// from one slice to the next (the head's base; 0 when there is no step, or
// when the column narrows anywhere above it), and in `headW` the width of
// the head where the step begins.
std::size_t ShouldersShelf(const std::vector<Section>& col, float topZ, float loZ, float cell, float H, float& headW) {
  float widest = 0.0f;
  for (std::size_t k = 0; k + 1 < col.size(); ++k) {
    const float z = col[k].centroid.z(), w = WidthAt(col, k);
    if (z < loZ) break;
    if (w < widest - 1.5f * cell) return 0;
    widest = std::max(widest, w);
    const std::size_t end = ShouldersStepEnd(col, k, topZ, H, 1.6f);
    if (end == 0) continue;
    // Under the shoulders' tops the column stays about as wide down to loZ
    // (the trunk between the arms merged with it may narrow a little): one
    // that narrows again to a neck had a tuft of hair, a spike or a hat's
    // point over the head.
    float below = WidthAt(col, end);
    for (std::size_t j = end + 1; j < col.size() && col[j].centroid.z() >= loZ; ++j) {
      below = std::max(below, WidthAt(col, j));
      if (WidthAt(col, j) < 0.8f * below) return 0;
    }
    std::size_t steepest = k + 1;
    for (std::size_t j = k + 1; j <= end; ++j)
      if (WidthAt(col, j) - WidthAt(col, j - 1) > WidthAt(col, steepest) - WidthAt(col, steepest - 1)) steepest = j;
    headW = w;
    return steepest;
  }
  return 0;
}

// How wide the section `at` and the nearest part of the slice beside it on
// each side span together, 0 when a side has none. On side s (0: +x, 1: -x)
// only parts reaching past `out[s]` by less than `reach` count.
float SpanWithPartsBeside(const std::vector<Section>& parts, const Section& at, const float out[2], float reach) {
  float edge[2] = {0.0f, 0.0f};
  for (int s = 0; s < 2; ++s) {
    const bool right = s == 0;
    float nearest = std::numeric_limits<float>::infinity();
    for (const Section& p : parts) {
      const float gap = right ? p.lo.x() - at.hi.x() : at.lo.x() - p.hi.x();
      const float past = right ? p.hi.x() - out[s] : out[s] - p.lo.x();
      if (gap > 0.0f && past < reach && gap < nearest) nearest = gap, edge[s] = right ? p.hi.x() : p.lo.x();
    }
    if (!std::isfinite(nearest)) return 0.0f;
  }
  return std::fabs(edge[0] - edge[1]);
}

// Arms hanging at the sides of a trunk, apart from it at a slice: beside
// the column's part there, on each wrist's side of it, a part of the slice
// of its own, no farther out than that wrist and a hand's breadth (reach).
// Returns how wide the column and those parts span together (the nearest
// such part on each side), 0 when a side has none.
float ArmsBesideSpan(const std::vector<Section>& parts, const Section& at, const Vector3f wrist[2], float reach) {
  const float cx = 0.5f * (at.lo.x() + at.hi.x());
  if ((wrist[0].x() - cx) * (wrist[1].x() - cx) >= 0.0f) return 0.0f;
  const int right = wrist[0].x() > cx ? 0 : 1;
  const float out[2] = {wrist[right].x(), wrist[1 - right].x()};
  return SpanWithPartsBeside(parts, at, out, reach);
}

// How far under the column's top a tall pointed hat's brim may lie.
constexpr float kTallHatBrim = 0.35f;

// A tall pointed hat on a coarse surface can lose its brim altogether: the
// column widens steadily from a point at its top (by no more than two voxels
// a slice, never narrowing by more than one) down to the hat's foot, the
// first section as wide as the head under it. From there the head holds that
// width, or steps in under a ragged rim, over three sections or more within
// 0.03 of the height, and the shoulders widen the column from the head's
// narrowest section there to 2.5 times its width within kLostBrimShoulders
// of that width under it, narrowing on the way to no less than kLostBrimNeck
// of it: a body with no neck widens at once, a helmet's rim round the head
// narrows the column a voxel or two first (the neck read inside the cone
// instead put the shoulders up in the hat, a fifth of the height too high),
// and a big head on a neck narrows further, to its neck (its widest part is
// then no foot of the cone: read so, the neck sat 3 % low).
// The cone is taller than 1.2 times the head's width (a tuft of hair rises
// only about half a head over the skull, and a round skull's top widens far
// faster). Of such feet the lowest is the
// hat's (the cone's own voxel steps hold its width for a few slices too).
// Answers the section after the foot (as the first section under a brim), 0
// when there is none.
constexpr float kLostBrimShoulders = 1.5f, kLostBrimNeck = 0.85f;
std::size_t UnderALostBrim(const std::vector<Section>& col, float loZ, float cell, float H) {
  if (col.size() < 8 || WidthAt(col, 0) > 3.5f * cell || col[0].hi.y() - col[0].lo.y() > 3.5f * cell) return 0;
  std::size_t under = 0;
  for (std::size_t f = 1; f + 3 < col.size() && col[f].centroid.z() >= loZ; ++f) {
    const float step = WidthAt(col, f) - WidthAt(col, f - 1);
    // The foot can end the cone in a step out (a ragged rim); above it the
    // cone widens steadily.
    if (step > 0.5f * cell) {
      std::size_t end = f, m = f;  // the hold's last section and its narrowest
      while (end + 1 < col.size() && col[end + 1].centroid.z() >= col[f].centroid.z() - 0.03f * H &&
             WidthAt(col, end + 1) <= WidthAt(col, f) + 0.5f * cell) {
        ++end;
        if (WidthAt(col, end) <= WidthAt(col, m) + 0.5f * cell) m = end;
      }
      const float w = WidthAt(col, m), mz = col[m].centroid.z();
      bool widens = false;
      for (std::size_t k = m + 1; k < col.size() && col[k].centroid.z() >= mz - kLostBrimShoulders * w &&
                                  WidthAt(col, k) >= kLostBrimNeck * w - 0.5f * cell;
           ++k)
        if ((widens = WidthAt(col, k) >= 2.5f * w)) break;
      if (end >= f + 2 && widens && col[0].centroid.z() - col[f].centroid.z() >= 1.2f * w) under = f + 1;
    }
    if (step > 2.5f * cell || step < -1.5f * cell) break;
  }
  return under;
}

// The foot of a tall pointed hat's cone whose brim is too small or too
// curled to read as a sheet: the column widens from a point at its top (no
// wider than 3.5 voxels across and front to back) down to the foot, never
// narrower than the widest section above by more than a voxel, and within
// three slices under the foot steps in to kConeFootStepIn of its width or
// less (the head under the hat). The cone stands more than kConeFootTall
// times the width it steps in to: a bare head is about as tall as it is
// wide, its top above its widest part half that, and its jaw narrows slowly
// under it; a head widening straight into the shoulders never steps in. A
// hat's cone is no taller than kConeFootSlender times its foot's width (an
// arm or a wing standing up is far longer for its width). Answers the
// narrowest of those three sections (as the first section under a brim,
// where its taper ends), 0 when there is none. The foot lies over `headZ`:
// a head fits under a hat's cone above where the arms join (see
// kConeFootOverTheArms).
constexpr float kConeFootStepIn = 0.85f, kConeFootTall = 1.2f, kConeFootSlender = 2.0f;
// A hat's cone stands on a head: its foot lies this share of the height or
// more over where the arms join (0.17 to 0.42 under the pointed hats
// measured). A column widening from a point down past a hat's brim and a
// head to a step just over the arms' join is no cone: read as one, a
// neckless body under a pointed hat was left with no neck under its head.
constexpr float kConeFootOverTheArms = 0.1f;
std::size_t UnderAConesFoot(const std::vector<Section>& col, float loZ, float headZ, float cell) {
  if (col.size() < 8 || WidthAt(col, 0) > 3.5f * cell || col[0].hi.y() - col[0].lo.y() > 3.5f * cell) return 0;
  float widest = WidthAt(col, 0);
  for (std::size_t k = 1; k + 3 < col.size() && col[k].centroid.z() >= loZ; ++k) {
    if (WidthAt(col, k) < widest - cell) return 0;
    widest = std::max(widest, WidthAt(col, k));
    if (WidthAt(col, k + 1) >= WidthAt(col, k) - cell) continue;
    // The column steps in under k: the cone's foot, or no cone. A cone
    // widens on into its foot (or its brim flares out there); a column that
    // held its width over the slices above has shoulders or arms there.
    if (k < 3 || WidthAt(col, k) < WidthAt(col, k - 3) + 2.0f * cell || col[k].centroid.z() < headZ) return 0;
    std::size_t under = k + 1;
    for (std::size_t d = 2; d <= 3; ++d)
      if (WidthAt(col, k + d) < WidthAt(col, under)) under = k + d;
    const bool stepsIn = WidthAt(col, under) <= kConeFootStepIn * WidthAt(col, k);
    const float tall = col[0].centroid.z() - col[k].centroid.z();
    return stepsIn && tall > kConeFootTall * WidthAt(col, under) && tall < kConeFootSlender * WidthAt(col, k) ? under
                                                                                                               : 0;
  }
  return 0;
}

// The first section under a hat's brim in the column's top fifth of the
// height (lower under a tall pointed hat, see below) and above where the arms join (top to bottom, as the column runs):
// a brim is a section half as wide again as the two under it that the
// column narrows from again, to less than 0.7 of it, within 0.06 of the
// height above it (the crown) or ends at. A brim a voxel or two thick is
// caught only in part by the slices at its faces: it tapers over as many
// slices on each side, so the two under it may lie as many slices further
// down (up to three) as the column takes above it to narrow. (A head's
// widest part narrows slowly both ways.) A T pose's level arms are as wide
// a step over the trunk under them, and as thin, but no higher than their
// join. A hat on a coarse surface keeps only a ragged rim of its brim, a
// third or so wider than the head, often at the foot of a crown that
// widens down to it: the column steps in to the head right under it, in one
// slice, and narrows above it within 0.07 of the height. Such a rim a voxel
// or two thick tapers over the slices under it as a full brim does: the
// head then lies as many slices further down (the rim is the widest section
// of its taper: a slice of the taper over it does not reach past it). A coarser rim still
// is only a quarter wider than the head, but stands out both ways at once
// (a head's ears stand out across only, its nose front to back only). A
// coarse brim's few rim vertices can all lie towards the front and the
// back, its sides cut short between them: it then shows in the column's
// depth (Y) and hardly in its width, and the same tests are made front to
// back when none is seen across. A tall pointed hat over a big head (a
// gnome's, a wizard's) sets its brim lower than the column's top fifth, up
// to 0.35 of the height under the top: there a brim is only one that is a
// thin sheet, the widest section yet, under a cone that widens all the way
// down from the top to it (the head and shoulders of a body with lowered
// arms narrow to a neck above the arms' parting, or over several slices).
// With none of those, the foot of a pointed hat's cone that lost its brim
// (see UnderALostBrim); 0 when there is none.
std::size_t UnderTheBrim(const std::vector<Section>& col, float topZ, float armJoinZ, float cell, float H) {
  for (const int axis : {0, 1}) {  // across (X) first, then front to back (Y)
    auto extent = [&](std::size_t k) { return col[k].hi[axis] - col[k].lo[axis]; };
    auto across = [&](std::size_t k) { return col[k].hi[1 - axis] - col[k].lo[1 - axis]; };
    float widest = 0.0f;  // the column's widest section above k
    for (std::size_t k = 0; k + 2 < col.size() && col[k].centroid.z() >= std::max(topZ - kTallHatBrim * H, armJoinZ);
         ++k) {
      const float brim = extent(k);
      // A hat's crown is narrower than its brim; the head under hair cards
      // is as deep as the cards' ends over the shoulders, or deeper.
      const bool widestYet = brim >= widest;
      widest = std::max(widest, brim);
      if (axis == 1 && !widestYet) continue;
      std::size_t taper = 0;  // slices up to where the column narrows from it
      bool past = false, near = true;
      for (std::size_t j = k; j-- > 0;) {
        if ((past = col[j].centroid.z() > col[k].centroid.z() + 0.07f * H)) break;
        if (extent(j) < 0.7f * brim) {
          taper = k - j;
          near = col[j].centroid.z() <= col[k].centroid.z() + 0.06f * H;
          break;
        }
      }
      if (past) continue;
      // A brim is a thin sheet: the crown above it is far narrower within a
      // few slices. (A head hung forward over a heavy chest deepens slowly
      // down to its chin, where it ends in front of the trunk's top.)
      const bool sharp = taper > 0 && taper <= 3;
      if (axis == 1 && !sharp) continue;
      if (col[k].centroid.z() < topZ - 0.2f * H) {
        bool cone = sharp && widestYet;
        for (std::size_t j = 1; cone && j + taper <= k; ++j) cone = extent(j) >= extent(j - 1) - 2.0f * cell;
        if (!cone) continue;
      }
      // Narrowed or ended before the window's top: a brim, the head under
      // it within as many slices as its taper above.
      taper = std::clamp<std::size_t>(taper, 1, 3);
      // The head under a brim lies above the arms' join as well: where
      // raised arms merge with the column over the shoulders, the column
      // steps in under them where they part from the trunk, a slice or
      // two under their join.
      while (taper > 0 && (k + taper >= col.size() || col[k + taper].centroid.z() < armJoinZ)) --taper;
      if (taper == 0) continue;
      for (std::size_t d = 1; near && d <= taper && k + d + 1 < col.size(); ++d)
        if (brim > 1.5f * std::max(extent(k + d), extent(k + d + 1))) return k + d;
      for (std::size_t d = 1; d <= (near ? taper : 1) && k + d + 1 < col.size() && extent(k + d) <= brim; ++d)
        if (brim > 1.35f * std::max(extent(k + d), extent(k + d + 1))) return k + d;  // a ragged rim
      // A coarser rim, standing out the other way too.
      if (sharp && widestYet && brim > 1.25f * std::max(extent(k + 1), extent(k + 2)) &&
          across(k) > 1.15f * std::max(across(k + 1), across(k + 2)))
        return k + 1;
    }
  }
  const float loZ = std::max(topZ - kTallHatBrim * H, armJoinZ);
  const std::size_t foot = UnderAConesFoot(col, loZ, armJoinZ + kConeFootOverTheArms * H, cell);
  return foot > 0 ? foot : UnderALostBrim(col, loZ, cell, H);
}

// A perpendicular cut across the arm, at a section of its chain.
struct ArmCut {
  std::size_t k = 0;  // the chain's section
  float d = 0;        // how far from the hand's tip along the chain
  float ratio = 1;    // main extent over the extent across it
  float major = 0;    // main extent
  Vector3f centre = Vector3f::Zero();
};

// The wrist of a flat palm before a round forearm: `cuts` run from the tip
// up the arm, the last flat one at `lastFlat`, the first of two round ones in
// a row at `roundFirst`. A forearm a little flat itself (a stylised or a
// low-poly arm) has cuts that hover about any fixed roundness, and two round
// ones in a row can lie far up the arm: the wrist is the first cut past the
// palm about as round as the forearm (its cuts within `foreSpan` from the
// first round one), and so on average with the next two, no nearer the tip
// than `least`.
std::size_t WristPastThePalm(const std::vector<ArmCut>& cuts, std::size_t lastFlat, std::size_t roundFirst, float least,
                             float foreSpan) {
  std::vector<float> fore;
  for (std::size_t i = roundFirst; i < cuts.size() && cuts[i].d <= cuts[roundFirst].d + foreSpan; ++i)
    fore.push_back(cuts[i].ratio);
  const float round = Median(fore) + 0.1f;
  for (std::size_t i = lastFlat + 1; i < roundFirst && i + 2 < cuts.size(); ++i)
    if (cuts[i].d >= least && cuts[i].ratio < round &&
        cuts[i].ratio + cuts[i + 1].ratio + cuts[i + 2].ratio < 3.0f * round)
      return i;
  return roundFirst;
}

// A gauntlet's or a stiff glove's cuff as wide as the palm and as flat keeps
// the cuts flat well up the forearm, over a cone that narrows to the arm:
// its rim shows where the palm ends, the last cut (`thick` holds the cuts'
// extents across their main axes, tip first) a quarter again as thick as
// both cuts before it, and more than a couple of voxels (`h`) thicker. (A
// palm thickens gradually towards the wrist, and a sleeve's cuff ends the
// flat cuts: it is round.)
bool CuffRimPastThePalm(const std::vector<float>& thick, float h) {
  if (thick.size() < 3) return false;
  const float now = thick.back(), before = std::max(thick[thick.size() - 2], thick[thick.size() - 3]);
  return now > 1.25f * before && now - before > 2.0f * h;
}

// A big palm over thin fingers (a cartoon hand) steps as thick at its
// knuckles as a cuff at its rim. Past a cuff's rim the cuts narrow (a flat
// cuff's cone up to the arm) or turn round (a round cuff or a sleeve); past
// the knuckles the palm goes on, flat, and grows towards the thumb's root:
// a flat cut within kPalmPastTheKnuckles of the height on, a twentieth
// again as big as the step's, is the palm's. (The knuckles lie about half
// way along the hand: a step past the hand's usual share of the arm, less
// its margin, is none, and a hand hanging by a boot grows past its rim
// into the boot; but see kSteepHandLevel.)
constexpr float kPalmPastTheKnuckles = 0.05f;
bool PalmPastTheStep(const std::vector<detail::PlaneCut>& past, float stepArea) {
  for (const detail::PlaneCut& c : past)
    if (c.found && c.area > 1.05f * stepArea && c.major > 1.35f * c.minor) return true;
  return false;
}

// A hand that goes into a cuff wider than its wrist (a bracer, a big cuff
// over a mitten or a fist): the cuff's open end stands out past the hand's
// base all round, a step in the arm's outline, and the wrist lies inside it.
// Cuts across the arm (along `u`, towards the body) from a little before
// the wrist's estimate `at` to a little past it: the cuff's end is the first
// where the cut has swollen, within three voxels, by a quarter of the
// area and by a voxel and a half across, from a hand's base no wider than
// the cuts before it, and the arm stays a little wider than that base for
// a couple of hundredths of the height on (a forearm widens from its wrist
// slowly; a bracer may narrow a little past its flared end; a cut that
// takes in more than the arm, the trunk or a thigh the hand rests on, is
// far wider still). Answers how far along `u` from `at` the wrist
// lies (the hand reaches into the cuff by a fifth of the cuff's width), or
// NaN when the arm has no such cuff there.
float WristInsideTheCuff(const detail::Volume& v, const Vector3f& at, const Vector3f& u, float h, float H) {
  auto Across = [](const detail::PlaneCut& c) { return 2.0f * std::sqrt(c.area / 3.14159265f); };
  const float step = 0.5f * h, from = -0.03f * H, to = 0.06f * H;
  const int n = static_cast<int>(std::floor((to - from) / step)) + 1;
  std::vector<detail::PlaneCut> cuts(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i) {
    const Vector3f c = at + (from + static_cast<float>(i) * step) * u;
    cuts[static_cast<std::size_t>(i)] = detail::CutByPlane(v, c, u, 0.06f * H);
  }
  const int back = static_cast<int>(std::lround(3.0f * h / step)), hold = static_cast<int>(std::ceil(0.02f * H / step));
  const float window = 0.03f * H;  // the cuff's end lies no further than this past the estimate
  for (int i = back; i < n - hold; ++i) {
    const float t = from + static_cast<float>(i) * step;
    if (t > window) break;
    const detail::PlaneCut& base = cuts[static_cast<std::size_t>(i - back)];
    const detail::PlaneCut& end = cuts[static_cast<std::size_t>(i)];
    if (!base.found || !end.found) continue;
    // (Widths as the discs' of the cuts' areas: a thin arm's outline steps
    // by a voxel here and there.)
    if (end.area < 1.25f * base.area || Across(end) < Across(base) + 1.5f * h) continue;
    // The hand's base is no wider than the hand's cuts before it.
    bool narrowest = true;
    for (int j = 0; j < i - back && narrowest; ++j)
      if (cuts[static_cast<std::size_t>(j)].found && t - (from + static_cast<float>(j) * step) < 0.03f * H)
        narrowest = cuts[static_cast<std::size_t>(j)].area >= 0.9f * base.area;
    if (!narrowest) continue;
    // Nor is it a crease a voxel or so wide between the hand and the arm
    // (a sleeve's fold over a mitten's base): the hand just before it is
    // no quarter wider than it.
    bool crease = false;
    for (int j = std::max(0, i - back - 3); j < i - back && !crease; ++j)
      crease = cuts[static_cast<std::size_t>(j)].found && cuts[static_cast<std::size_t>(j)].area > 1.25f * base.area;
    if (crease) continue;
    bool cuff = true;
    float widest = 0.0f;
    for (int j = i; j <= i + hold && cuff; ++j) {
      const detail::PlaneCut& c = cuts[static_cast<std::size_t>(j)];
      cuff = c.found && c.area >= 1.05f * base.area && c.area <= 4.0f * base.area &&
             (c.centroid - (at + (from + static_cast<float>(j) * step) * u)).norm() < 0.5f * base.major;
      if (cuff) widest = std::max(widest, Across(c));
    }
    if (!cuff) continue;
    // The step itself: the first cut past the middle of the swelling.
    int rim = i;
    while (rim > i - back && cuts[static_cast<std::size_t>(rim - 1)].found &&
           cuts[static_cast<std::size_t>(rim - 1)].area >= 0.5f * (base.area + end.area))
      --rim;
    return from + static_cast<float>(rim) * step + 0.22f * widest;
  }
  return std::numeric_limits<float>::quiet_NaN();
}

// How far a hand's tip at `tip` lies from the body's centre line x = cx,
// measured along its arm, whose hand and forearm run along `dir` (towards
// the body) at `level` (the share of `dir` across the body). An arm in the
// side plane reaches the centre line along its own line. An arm swung far
// forward out of it (or back: the line running more than half along the
// depth, less than 0.7 of it across) runs back to its shoulder at about
// the trunk's middle depth `midY`, and the shoulder lies out from the
// centre line: its reach is the way along the arm back to that depth and
// on across to the centre line from there (taken across alone, the reach
// of an arm straight ahead shrinks to nothing). The two readings blend
// between.
float ArmReach(const Vector3f& tip, const Vector3f& dir, float level, float cx, float midY) {
  const float across = std::fabs(tip.x() - cx) / std::max(level, 0.5f);
  if (!(dir.norm() > 0.0f)) return across;
  const Vector3f u = dir.normalized();
  const float swung = std::clamp((std::fabs(u.y()) - 0.45f) / 0.25f, 0.0f, 1.0f) *
                      std::clamp((0.7f - level) / 0.2f, 0.0f, 1.0f);
  if (swung <= 0.0f) return across;
  const float back = std::fabs(tip.y() - midY) / std::fabs(u.y());
  const float along = back + std::fabs(tip.x() + back * u.x() - cx);
  return across + swung * (along - across);
}

// Along an arm's level-set chain, from section k to the next one: a level
// set that takes in another part of the solid (the trunk, where the arm
// lies against it) leaps far from the section before, its centre moving
// more than four times the step in distance and a voxel or two.
bool LeapsOn(const std::vector<Section>& ch, std::size_t k, float h) {
  return (ch[k + 1].centroid - ch[k].centroid).norm() > 4.0f * h * (ch[k].level - ch[k + 1].level) + 2.0f * h;
}

// Past the leap onto the trunk, the level sets' middle lies at least this
// much lower (share of the height), and their bottom this much lower, than
// the arm's last own section, where a hanging arm touches the trunk below
// its shoulder.
constexpr float kTouchDrop = 0.01f, kTouchReach = 0.03f;
// ... and their middle lies at least this far out on the arm's side; the
// arm rises from the wrist to there at least this steeply (the sine of its
// slope).
constexpr float kTouchSide = 0.05f, kTouchSteep = 0.82f;

// Along a hanging arm's chain, the arm's own sections from the wrist w0 up
// to `own`, where the level sets leap onto another part of the solid: an
// arm that touches the side of the hips or a thigh there (its forearm or
// its hand against a bulky trunk) meets level sets of the trunk that come
// up from below, so the section past the leap reaches well below the arm's
// last own one and lies lower, and it is a piece of the arm's own side
// (the hip, the thigh), its middle well out from the centre line `cx`. At
// the armpit the arm meets the trunk's level sets across the chest, whose
// middle is the body's (even where they come down to it from a root in a
// big head, and reach lower). Only an arm that rises steeply from the wrist
// (hangs 55 degrees down or more) is judged: one lowered less and swung
// forward meets a bulky belly's front from the side too.
bool TouchesBelowTheShoulder(const std::vector<Section>& ch, std::size_t w0, std::size_t own, float cx, float h,
                             float H) {
  if (own <= w0 || own + 1 >= ch.size()) return false;
  const Section &last = ch[own], &next = ch[own + 1];
  const Vector3f up = last.centroid - ch[w0].centroid;
  const float side = last.centroid.x() > cx ? 1.0f : -1.0f;
  return up.z() > kTouchSteep * up.norm() && next.centroid.z() < last.centroid.z() - kTouchDrop * H &&
         next.lo.z() < last.lo.z() - kTouchReach * H && side * (next.centroid.x() - cx) > kTouchSide * H;
}

// Whether two level-set sections are one part of the solid (sections of
// different paths through the same part are equal but for the level).
bool SamePart(const Section& l, const Section& r) {
  return l.area == r.area && l.centroid == r.centroid && l.lo == r.lo && l.hi == r.hi;
}

// Along an arm's level-set chain, the first section it shares with a leg's
// (the chains from the left and the right foot), where that leg is still
// apart from the other one: long arms hanging beside short legs, the forearm or the
// hand against a thigh or a shin, have their level sets come up the leg and
// run through that touch into the arm. The legs' chains meet at the crotch
// (or where the legs themselves touch); an arm's chain that meets one of
// them farther out, before it, runs into the leg. ch.size() where it meets
// none so.
std::size_t IntoTheLeg(const std::vector<Section>& ch, const std::vector<Section>& left,
                       const std::vector<Section>& right) {
  const std::vector<Section>* legs[2] = {&left, &right};
  // How far along each leg's chain it is still apart from the other's.
  std::size_t apart[2] = {left.size(), right.size()};
  for (int s = 0; s < 2; ++s)
    for (std::size_t k = 0; k < legs[s]->size() && apart[s] == legs[s]->size(); ++k)
      for (const Section& o : *legs[1 - s])
        if (SamePart((*legs[s])[k], o)) {
          apart[s] = k;
          break;
        }
  for (std::size_t k = 0; k < ch.size(); ++k)
    for (int s = 0; s < 2; ++s)
      for (std::size_t j = 0; j < apart[s]; ++j)
        if (SamePart(ch[k], (*legs[s])[j])) return k;
  return ch.size();
}

// A hand this far (share of the height) or more under the crotch hangs by
// the knee or lower; one higher up rests against the thigh by the hips.
constexpr float kHandUnderTheCrotch = 0.1f;

// The share of the trunk's cells open (see OpenShareOfTrunk) from which a
// waist lies inside a skirt's gap, and under which the gap has closed.
constexpr float kWaistInTheGap = 0.01f;
constexpr float kSkirtGapClosed = 0.015f;

// Arms that hang down (the sine of their slope from the wrist to where they
// join the trunk's sections past kHangFrom) have the neck sought higher above
// that join, by up to kHangReach of the height more for those hanging
// kHangSpan steeper still.
constexpr float kHangFrom = 0.35f, kHangSpan = 0.35f, kHangReach = 0.15f;

// Hands held this far (share of the height) in front of the torso's root
// are at the ends of arms swung far forward.
constexpr float kHandsHeldAhead = 0.2f;
// A forearm is no longer than this share of the height (about 0.15 on an
// adult).
constexpr float kForearm = 0.16f;
// An elbow lies this share of the straight way from the wrist to the
// shoulder.
constexpr float kElbowShare = 0.475f;
// A forearm bent forward puts the middle of the straight way from the wrist
// to the shoulder at least this share of the height in front of the
// shoulder.
constexpr float kBentElbowInFront = 0.03f;
// A hand, from its tip to the wrist, is at least kLeastHand of the height
// long, and about kHandShareOfArm of the arm's straight reach from its tip
// to the shoulder (0.26 to 0.37 on people and on game characters' big
// mittens alike); taken from a shoulder misread far off, that share is
// held to kMostHand of the height.
constexpr float kLeastHand = 0.088f, kMostHand = 0.12f, kHandShareOfArm = 0.3f;
// A hand lost in a bulky trunk, hanging steeply against its side, rises
// from its end to the wrist this share of the arm's straight reach from
// that end to the shoulder (0.23 to 0.34).
constexpr float kLostHandShareOfArm = 0.25f;
// The length of a hand whose arm reaches `reach` straight from the hand's
// end to the shoulder (see kHandShareOfArm).
float HandLengthOnReach(float reach, float H) {
  return std::clamp(kHandShareOfArm * reach, kLeastHand * H, kMostHand * H);
}
// The wrist a hand's length (see HandLengthOnReach) up from the hand's end
// `end` towards the shoulder.
Vector3f WristUpFromTheEnd(const Vector3f& end, const Vector3f& shoulder, float H) {
  const Vector3f up = shoulder - end;
  return end + (HandLengthOnReach(up.norm(), H) / up.norm()) * up;
}
// A steeply hanging hand's wrist lies no nearer its tip than its share of the
// arm less this much of the height (the margin a lowered arm's wrist keeps
// about its share of the reach; a wrist moved up a hundredth of the height
// or so, within it, puts the digits' reading onto the cuff or a skirt).
constexpr float kHangingHandMargin = 0.03f;
// A hanging arm's tip this far (share of the height) or more from its
// shoulder is a whole arm's reach, the hand's own fingers' end (0.36 to 0.41
// on bulky or skirted bodies whose hands hang against the hips, down to
// 0.342 where the corner found lay part way along the hand); the corner of
// a trunk that hides the hand in the hip lies 0.24 to 0.32 from it. The
// bound lies between the two.
constexpr float kWholeArmReach = 0.34f;
// The same reach read against the shoulder's height above the floor, for a
// tip whose level set goes round the trunk: a hanging arm reaches from the
// shoulder to its fingers' end this share of that height or more (0.455 to
// 0.74, short arms under a big head and long legs alike), and to a trunk's
// corner by the wrist less (0.36 to 0.44, where the corner lay within two
// and a half hundredths of the height of the wrist). Read against the
// height alone, short arms' ends fell short of a whole arm's reach (their
// wrists at the tip, 5 to 9 % of the height low) and long legs' corners
// past it (a hand's share up, 6.6 % high).
constexpr float kWholeArmOverTheShoulder = 0.45f;
// The other arm, hanging alike, whose tip reaches farther from its shoulder
// than this one's by this much of the height or more, shows the fingers'
// end: this tip lies about at the wrist (0.14 to 0.15 farther where it lay
// within a hundredth of it), and the hand reaches on below it into the hip.
// By more than a big hand's length (see kMostBigHand) the other tip is no
// hand's end (a prop's, a foot's) and tells nothing.
constexpr float kOtherArmReachesOn = 0.088f;
// A hanging arm's tip nearer its shoulder than this (share of the height)
// may lie at the wrist: an arm reaches 0.33 to 0.36 of the height from the
// shoulder to the wrist on heavy bodies, and 0.37 or more to the fingers'
// ends even under a big head (0.40 to 0.53 on long arms).
constexpr float kWristReach = 0.36f;
// A hand sunk into a bulky thigh from the wrist down, its tip deep in solid
// and no end of it on the surface under the tip, reaches this far (share of
// the height) or less from the shoulder to that tip (0.22 to 0.37 where the
// tip lay at the wrist): a hand's own end deep in solid lies 0.39 or more
// from it.
constexpr float kSunkWristReach = 0.38f;
// A hand sunk into a bulky hip from the wrist down goes in on the hip's
// outline, out past its shoulder (its tip 0.05 to 0.06 of the height out
// from it); a short arm's hand hanging free by the hip has its tip about
// under the shoulder (0.01 out).
constexpr float kSunkTipOutPastTheShoulder = 0.03f;
// A hidden hand's tip nearer its shoulder than this share of the shoulder's
// height above the floor is short of the wrist (0.27 to 0.39 where the wrist
// lay under the tip; 0.40 or more where it lay above it); its wrist lies
// this far (share of the height) under the tip (0.03 to 0.08), and this far
// in from a tip on the outline.
constexpr float kHiddenTipReach = 0.36f, kHiddenWristUnderTheTip = 0.06f, kHiddenWristInFromTheTip = 0.02f;
// The fingers' end of a hand hanging from a trunk's corner lies no farther
// than this (share of the height) under the corner: a big hand's length and
// a half.
constexpr float kFingersUnderTheCorner = 0.18f;
// A tip found on the forearm of a long arm hanging by the trunk (a trunk's
// corner, or a section across the body's middle, on bodies of few
// vertices) has the hand hanging on below it: the surface shows the
// fingers' end straight under it, more than kFingersUnderTheCorner and less
// than two big hands' lengths lower (0.19 to 0.21 of the height), no more
// than this (share of the height) in or out from it. (A very long arm's
// hand, longer than a big hand, hangs its end 0.15 under a tip at its
// wrist: the wrist stays there.)
constexpr float kEndUnderAForearmTip = 0.015f;
// A trunk's corner that is a hand's own end, with no end of the fingers
// shown under it, lies part way along the hand (the wrist 0.04 to 0.10 of
// the height above it): the wrist lies this share of the hand's length up
// from it.
constexpr float kCornerAlongTheHand = 0.5f;
// A hand's tip this far (share of the height) or more out from the body's
// middle hangs on its side, away from a section round the whole trunk.
constexpr float kTipOutOfTheTrunk = 0.05f;
// A section round the trunk this close (share of the height) to the hand's
// tip in height goes round it where the hand hangs: the hand is sunk in the
// trunk's side there.
constexpr float kWristSectionByTheHand = 0.05f;
// An arm taken in whole by a bulky trunk leaves the sections round the
// trunk rising from the hand without a leap more than this share of the way
// up to the torso's root (0.8); an arm parting from the trunk above the
// hand leaps half way up or sooner (0.1 to 0.53).
constexpr float kRunRoundTheTrunk = 0.67f;
// A section this close (share of the height) to the body's middle, closing
// in on the torso's root, is the trunk's, not an arm's.
constexpr float kTrunksSectionOffTheMiddle = 0.02f;
// The surface's end of a hand sunk into the thigh beside it (see
// SurfaceHandEndsUnder) lies at least this far (share of the height) under
// the tip found where the solid joins it to the leg, and no farther than
// this in from it towards the body's middle or behind it: a hanging hand's
// fingers run on down its side and curl forward. (The tip may lie on the
// back or the outer side of the wrist, and the fingers hang forward from
// there: in front and out, the end lies up to a big hand's length,
// kMostHand, off the tip.)
constexpr float kSunkFingersBelowTheTip = 0.02f, kSunkFingersOffTheTip = 0.04f;
// A wrist read under a hand's tip and this far (share of the height) or more
// in from it lies on the trunk or the thigh the hand hangs against, not on
// the arm (0.07 where the tip was the hand's own end).
constexpr float kWristInOnTheTrunk = 0.05f;
// Such ends lie well off the floor (the feet's ends do not) and in front of
// a tail (this far behind the torso's root or more).
constexpr float kSunkFingersOffTheFloor = 0.15f, kSunkFingersBehindTheRoot = 0.12f;
// A hanging hand's tip that is its thumb's end, the fingers' end that the
// surface shows `off` from it: lower, by more than kSunkFingersBelowTheTip
// and less than a hand's length (kMostHand), behind it and out from it, no
// farther than a hand's length across. (sgn: +1 for the hand at +x.)
bool ThumbsTipOverTheFingers(const Vector3f& off, float sgn, float H) {
  return off.z() < -kSunkFingersBelowTheTip * H && off.z() > -kMostHand * H && off.y() > 0.0f && sgn * off.x() > 0.0f &&
         std::hypot(off.x(), off.y()) < kMostHand * H;
}
// A hand hanging by the leg has its wrist no farther in from its arm's line
// than this (share of the height): half a palm's width.
constexpr float kWristInFromTheTip = 0.03f;
// A hand hanging steeply by the hips whose end touches the thigh or the hip:
// its level sets take in the leg's from the tip on, growing into it with no
// leap to show where the hand ends, and the hand's last own section, where
// its wrist was read (see handCutShort), is the hand and the thigh
// together, its centre far in towards the leg. A wrist so read farther in
// than half a palm's width (kWristInFromTheTip) from the line between the
// tip and the shoulder, at a hand's share of the way along it, is the
// leg's, not the hand's.
bool CutShortWristOnTheLeg(const Vector3f& wrist, const Vector3f& tip, const Vector3f& tipToShoulder, float handLength,
                           float sgn, float H) {
  const float length = tipToShoulder.norm();
  if (length <= 0.0f) return false;
  return sgn * (tip.x() + (handLength / length) * tipToShoulder.x() - wrist.x()) > kWristInFromTheTip * H;
}
// A hand hanging by the hips lies along the line from its tip to the
// shoulder: its wrist, where the forearm meets it, is no farther in from
// that line, towards the body's middle, than half a palm's width
// (kWristInFromTheTip; where the wrist is known it lies 0.7 % of the
// height in as a rule, rarely over 2 %, the hand's back and the
// fingers' curl moving it behind the line rather than in from it; an elbow
// bent forward bends the arm away from that line front to back, not across
// it). A wrist read farther in was read on a section
// that takes in the thigh or the hip the hand touches, its centre drawn in
// towards them, or on the trunk behind a hand pressed against it.
bool WristInFromTheArmsLine(const Vector3f& wrist, const Vector3f& tip, const Vector3f& tipToShoulder, float sgn,
                            float H) {
  const float length = tipToShoulder.norm();
  if (length <= 0.0f) return false;
  const Vector3f along = tipToShoulder / length, fromTip = wrist - tip;
  const Vector3f off = fromTip - fromTip.dot(along) * along;
  return -sgn * off.x() > kWristInFromTheTip * H;
}
// A wrist read no more than this share of the height above a hanging hand's
// tip lies level with it: a third of a hand's length at most.
constexpr float kWristLevelWithTheTip = 0.03f;
// A hanging hand whose fingers tip forward off the thigh has its tip this
// far (share of the height) or more in front of the wrist (0.07 to 0.11 on
// long hands, whose wrist lies 0.04 to 0.14 above the tip); a hand hanging
// straight, its fingers curled or not, well under it.
constexpr float kWristBehindTheTip = 0.05f;

// A level set along an arm's chain that reaches across the body's middle is
// the trunk's, not the arm's: a forearm bent forward at the elbow of an arm
// hanging beside a bulky trunk lies against the belly or the chest, and its
// level sets past the wrist leap onto the trunk there, their centres on the
// body's middle (an elbow read on them lay there, 10 to 18 % of the height
// in from the bend).
bool TrunksAcrossTheMiddle(const Section& c, float midX) { return c.lo.x() < midX && c.hi.x() > midX; }

// Whether a hanging hand's wrist was read on a level set of the hand and the
// thigh together: a hand hanging against a thigh has its level sets take in
// the thigh's cross-section right past its own few (or from its tip on), and
// such a section reaches across farther than the longest hand is long (15 to
// 28 hundredths of the height where it did; a wrist's own, a bulky body's
// included, under 10).
bool WristOnTheThighToo(const Section& at, float H) { return at.width > kMostHand * H; }

// A hand's end is slender: the solid fills no more than this share of the
// cube round its tip whose faces lie kTipCubeHalf of the height from it
// (0.24 at most on hands hanging against a thigh, the thigh filling the
// rest). Round the open end of a wide cuff (a gauntlet's) found as the tip,
// over a hand pressed against the thigh that shows no end of its own, the
// cuff's ring, the hand inside and under it and the thigh fill far more of
// it (0.28 and up).
constexpr float kTipCubeHalf = 0.03f, kMostSolidAtAHandsEnd = 0.26f;
// A tip found on a cuff's open end lies on the rim of the cuff's shell,
// within a voxel or so (at most 0.008 of the height on hanging gauntlets);
// a bare hand's end against the thigh has no open rim nearer than a
// sleeve's or a hem's, 0.017 of the height and more.
constexpr float kCuffRimAtTheTip = 0.012f;

// An edge of the surface by its ends' positions, the lower end first, so
// that a mesh split along its seams shows no rim there.
using PlacedEdge = std::pair<std::array<float, 3>, std::array<float, 3>>;

// The open edges of the surface (edges of one triangle alone: the rim of a
// shell left open, a cuff's or a hem's) among the triangles `keep` takes.
template <class Keep>
std::vector<PlacedEdge> OpenEdges(const detail::Soup& soup, Keep keep) {
  auto place = [&](std::uint32_t i) {
    const Vector3f& q = soup.points[i];
    return std::array<float, 3>{q.x(), q.y(), q.z()};
  };
  std::vector<PlacedEdge> edges;
  for (const auto& t : soup.triangles) {
    if (!keep(t)) continue;
    for (int k = 0; k < 3; ++k) {
      std::array<float, 3> u = place(t[k]), w = place(t[(k + 1) % 3]);
      if (w < u) std::swap(u, w);
      edges.emplace_back(u, w);
    }
  }
  std::sort(edges.begin(), edges.end());
  std::vector<PlacedEdge> open;
  for (std::size_t i = 0; i < edges.size();) {
    std::size_t j = i + 1;
    while (j < edges.size() && edges[j] == edges[i]) ++j;
    if (j == i + 1) open.push_back(edges[i]);
    i = j;
  }
  return open;
}

Vector3f PlacedAt(const std::array<float, 3>& k) { return Vector3f(k[0], k[1], k[2]); }

// How far `p` lies from the edge `e`.
float DistanceToEdge(const PlacedEdge& e, const Vector3f& p) {
  const Vector3f a = PlacedAt(e.first), ab = PlacedAt(e.second) - a;
  const float t = ab.squaredNorm() > 0.0f ? std::clamp((p - a).dot(ab) / ab.squaredNorm(), 0.0f, 1.0f) : 0.0f;
  return (a + t * ab - p).norm();
}

// Whether an open edge of the surface passes within `radius` of `p`.
bool OpenEdgeWithin(const detail::Soup& soup, const Vector3f& p, float radius) {
  // (Every triangle whose box comes within `radius`: both sides of an edge
  // that does.)
  const auto near = [&](const auto& t) {
    const Vector3f &c0 = soup.points[t[0]], &c1 = soup.points[t[1]], &c2 = soup.points[t[2]];
    const Vector3f lo = c0.cwiseMin(c1).cwiseMin(c2), hi = c0.cwiseMax(c1).cwiseMax(c2);
    return (p.cwiseMax(lo).cwiseMin(hi) - p).norm() <= radius;
  };
  for (const PlacedEdge& e : OpenEdges(soup, near))
    if (DistanceToEdge(e, p) <= radius) return true;
  return false;
}

// The share of the voxels within `half` of `p` along each axis that lie
// inside the solid.
float SolidShareAround(const detail::Volume& v, const Vector3f& p, float half) {
  const Vector3f q = (p - v.origin) / v.h;
  const int r = std::max(1, static_cast<int>(std::lround(half / v.h)));
  const int x0 = static_cast<int>(std::lround(q.x())), y0 = static_cast<int>(std::lround(q.y())),
            z0 = static_cast<int>(std::lround(q.z()));
  int all = 0, in = 0;
  for (int z = z0 - r; z <= z0 + r; ++z)
    for (int y = y0 - r; y <= y0 + r; ++y)
      for (int x = x0 - r; x <= x0 + r; ++x) {
        ++all;
        if (x >= 0 && y >= 0 && z >= 0 && x < v.nx && y < v.ny && z < v.nz && v.inside[v.Index(x, y, z)]) ++in;
      }
  return static_cast<float>(in) / static_cast<float>(all);
}

// A tip whose cube (see kMostSolidAtAHandsEnd) the solid fills beyond this
// share lies inside the solid, not on its outline: a point on the outline
// has half the cube filled, or up to three quarters in the crease between
// a hand and the thigh it is pressed against, while a hand placed inside a
// trunk that swallowed it has the cube all but full.
constexpr float kMostSolidOnTheOutline = 0.75f;

// Whether a tip deep in solid (see kMostSolidAtAHandsEnd) is a bare hand's
// end pressed against the thigh or the hip: it lies on the solid's outline
// (see kMostSolidOnTheOutline), and no open edge of the surface passes
// within the cube round it, so that what fills the cube is the body's own
// closed skin, not a cuff's shell nor a sleeve's or a dress's edge.
bool BareTipAgainstTheBody(const detail::Volume& v, const detail::Soup& soup, const Vector3f& tip, float H) {
  return SolidShareAround(v, tip, kTipCubeHalf * H) <= kMostSolidOnTheOutline &&
         !OpenEdgeWithin(soup, tip, kTipCubeHalf * H);
}

// The rim of a cuff's open end rings the arm: a loop of open edges of the
// surface (see OpenEdgeWithin) that lies no farther than this (share of the
// height) from its middle anywhere, a wide gauntlet's flared cuff included
// (0.067 to 0.075 where a hanging hand's tip lay on one). A skirt's or a
// cape's hem, or a rim that meets another, is no single small loop.
constexpr float kCuffRimMostRadius = 0.09f;

// The middle of the rim of open edges that passes within `near` of `p`, when
// it is a single closed loop, every point on it joining two open edges, that
// lies within kCuffRimMostRadius of its middle: the middle of a cuff's open
// end. Each edge counts by its length. NaN otherwise.
Vector3f CuffRimMiddle(const detail::Soup& soup, const Vector3f& p, float near, float H) {
  const Vector3f none = Vector3f::Constant(std::numeric_limits<float>::quiet_NaN());
  using Key = std::array<float, 3>;
  std::vector<PlacedEdge> open = OpenEdges(soup, [](const auto&) { return true; });
  std::erase_if(open, [](const PlacedEdge& e) { return e.first == e.second; });
  const auto at = PlacedAt;
  // The open edge nearest `p`, within `near`.
  std::size_t first = open.size();
  float best = near;
  for (std::size_t i = 0; i < open.size(); ++i) {
    const float d = DistanceToEdge(open[i], p);
    if (d <= best) best = d, first = i;
  }
  if (first == open.size()) return none;
  // The open edges at each point, and the loop through the nearest edge.
  std::map<Key, std::vector<std::size_t>> byPoint;
  for (std::size_t i = 0; i < open.size(); ++i)
    byPoint[open[i].first].push_back(i), byPoint[open[i].second].push_back(i);
  std::vector<std::uint8_t> seen(open.size(), 0);
  std::vector<std::size_t> todo{first}, loop;
  seen[first] = 1;
  while (!todo.empty()) {
    const std::size_t e = todo.back();
    todo.pop_back();
    loop.push_back(e);
    for (const Key* end : {&open[e].first, &open[e].second}) {
      const auto& there = byPoint[*end];
      if (there.size() != 2) return none;
      for (const std::size_t n : there)
        if (!seen[n]) seen[n] = 1, todo.push_back(n);
    }
  }
  Vector3f sum = Vector3f::Zero();
  float length = 0.0f;
  for (const std::size_t e : loop) {
    const float l = (at(open[e].second) - at(open[e].first)).norm();
    sum += 0.5f * l * (at(open[e].first) + at(open[e].second)), length += l;
  }
  if (length <= 0.0f) return none;
  const Vector3f middle = sum / length;
  for (const std::size_t e : loop)
    if ((at(open[e].first) - middle).norm() > kCuffRimMostRadius * H) return none;
  return middle;
}

// A flat palm at least this many times as wide as the round cut where it
// ends narrows to a wrist of its own (a cuff or a sleeve round the wrist is
// about as wide as the palm before it).
constexpr float kPalmOverWrist = 1.6f;
// A hand tip no higher than this share of the height above the crotch
// hangs by the hips (or lower), fully so a twentieth of the height lower.
constexpr float kHangingTipOverCrotch = 0.15f;
// An arm whose shoulder stands this many times higher over the wrist than
// it lies out from it (about 63 degrees down and more) hangs steeply.
constexpr float kHangingDropOverOut = 2.0f;
// A hand and forearm whose own sections run this little across (the share
// of their line across the body; about 63 degrees down and more) hang
// steeply: the tip lies little further out than the shoulder, so the hand's
// share of the arm, read from how far out the tip lies, comes out short, and
// a big hand's knuckles lie past it.
constexpr float kSteepHandLevel = 0.45f;
// The knuckles lie about half way along a hand: a palm that narrows to its
// wrist (to 0.6 of its width) at least this many times as far from the tip
// as a step in its thickness has that step at its knuckles; one that
// narrows sooner ended at the step.
constexpr float kKnucklesShare = 1.5f;
// A hand whose fingers curl in under the palm (a relaxed hand, a loose
// grip) is shorter: its tip is the bent fingers' middle joints, and from
// there to the wrist it is at least about the palm's length.
constexpr float kLeastCurledHand = 0.06f;
// ... and it is shorter than this share of a straight hand's usual length.
constexpr float kCurledHandShare = 0.7f;

// The fingers of a hand curl in under its palm when the hand's first cut
// from the tip (`cuts` run from the tip up the arm, `thick` holds their
// extents across their main axes) is flat, the fingers side by side, and
// already 0.7 of the palm's thickness (the thickest of the first `n` cuts),
// the bent fingers doubled there, and the hand is at its widest within a
// step or two of it, the bent fingers' knuckles all in a row. Straight
// fingers, together or spread, are about half the palm's thickness; a
// single thick digit beside a thumb is far narrower than the palm, and a
// mitten's block widens to the thumb's stub half way along the hand.
bool CurledUnderThePalm(const std::vector<ArmCut>& cuts, const std::vector<float>& thick, std::size_t n, float H) {
  if (n < 2 || thick.size() < n || cuts.size() < n || cuts.front().ratio <= 1.35f) return false;
  float palmThick = 0.0f, palmWide = 0.0f, endWide = 0.0f;
  for (std::size_t i = 0; i < n; ++i) {
    palmThick = std::max(palmThick, thick[i]), palmWide = std::max(palmWide, cuts[i].major);
    if (cuts[i].d <= cuts.front().d + 0.015f * H) endWide = std::max(endWide, cuts[i].major);
  }
  return thick.front() >= 0.7f * palmThick && endWide >= 0.98f * palmWide;
}

// Two arms hanging steeply alike leave the trunk's outline within this
// share of the height, about three slices (see ArmsPartFromColumn).
constexpr float kArmPartStep = 0.02f;

// Arms held forward at the shoulders' height reach this share of the height
// or more in front of the neck, and join the column's sections for no more
// than kArmsAheadReach of the height above the shoulder line.
constexpr float kArmsAhead = 0.1f, kArmsAheadReach = 0.12f;
// How far from the chest's middle to the skull's a head hung forward turns.
constexpr float kHungHeadShare = 0.2f;

// A head hung forward and down hangs its chin in front of the chest no more
// than this share of the height below the neck's base, and its front steps
// back to the chest's by this share or more within two slices.
constexpr float kChinBelowNeck = 0.08f, kChinStepBack = 0.04f;
// A head widening down into the chest with its chin hidden shows more than
// kHiddenChinSeen of the height above the shoulder line (a usual head far
// less), and its size tells kHiddenChinBySize more than that, but no more
// than kHiddenChinMostBySize: a size telling a head that much taller than
// the part seen is read over the shoulders' slope or a wide jaw, not over
// a hidden chin (see where the head's joint is set).
constexpr float kHiddenChinSeen = 0.17f, kHiddenChinBySize = 0.025f, kHiddenChinMostBySize = 0.1f;
// Under a mantle of flesh rising to its middle less shows of a big head:
// from kHiddenChinSeenInAMantle of the height, where its width and depth
// tell a head of kHiddenChinMantleHead of the height or more in all.
constexpr float kHiddenChinSeenInAMantle = 0.15f, kHiddenChinMantleHead = 0.22f;
// A hump over the upper back reaches behind the neck's thinnest section by
// this share of the height or more at the shoulder line; a helmet or a hood
// resting on the shoulders is as deep as they are or deeper. Such a
// shoulder line lies no more than a usual neck's length, kHumpNeck of the
// height, under the thinnest section: read further down, it is where the
// width doubles down the arms, and what stands out behind there (a pack on
// the back, a fur over the shoulders) is no hump under the neck.
constexpr float kHumpBehindTheNeck = 0.012f, kHumpNeck = 0.08f;
// A head hung forward has its middle in front of the trunk's below the
// chin by more than this share of the height (a usual head by far less).
constexpr float kHeadHungAhead = 0.025f;
// The least width across (of the height) of the widest section of a big head
// above its neck's narrowing.
constexpr float kBigHeadLeastWidth = 0.14f;
// No head is narrower across than this share of the height (a tall adult's
// is about 0.09 of it, a big one's 0.15 or more).
constexpr float kNarrowestHead = 0.06f;
// The neck's thinnest section by area lies no further below its narrowest
// by width than this share of the height (lower down it is the chest's top,
// left thin by arms hanging steeply away from it under a big helmet).
constexpr float kAreaNeckBelow = 0.04f;
// How much of its area the face under a hat's brim may lose down to its
// thinnest section and still have no neck under it (a neck is a fraction
// of the head's area; the jaw's voxels jitter by a few hundredths).
constexpr float kFaceThinsUnderABrim = 0.03f;

// A joint's ball is about as thick as the segment next to it: that segment's
// section is no more than this many times the ball's size across.
constexpr float kBallFill = 2.5f;

// A joint an articulated body shows as a ball of its own between a limb's
// segments (a mannequin's, a robot's): the centre of the round piece that the
// limb's line through the estimate `at` passes through the inner half of, no
// further than `reach` from `at` along it, as thick as the segment next to it
// on the trunk's side (`dir` points that way; a knuckle's ball lies before a
// palm far wider than itself). The estimate where there is none.
Vector3f OnJointBall(const std::vector<detail::RoundPiece>& balls, const detail::Volume& v, const Vector3f& at,
                     const Vector3f& dir, float reach, float H) {
  if (!(dir.norm() > 0.0f)) return at;
  const Vector3f u = dir.normalized();
  Vector3f found = at;
  float nearest = std::numeric_limits<float>::max();
  for (const detail::RoundPiece& b : balls) {
    const Vector3f c(b.centre.x, b.centre.y, b.centre.z);
    const Vector3f d = c - at;
    const float along = d.dot(u);
    if (std::fabs(along) > reach || (d - along * u).norm() > 0.5f * b.size || d.norm() >= nearest) continue;
    const detail::PlaneCut cut = detail::CutByPlane(v, c + 0.75f * b.size * u, u, 0.06f * H);
    if (!cut.found || cut.major > kBallFill * b.size) continue;
    found = c, nearest = d.norm();
  }
  return found;
}

// Arms hanging steeply down a bulky trunk (or long arms down a short body)
// join its sections far below the armpits, and the range above that join
// that the neck is sought in can end below the neck: its top section (`top`,
// at hiZ) is then the narrowest, the column narrowing on up through it. The
// range then reaches on up through that narrowing to its narrowest section,
// where the column widens again above it (the head over its neck), and a
// twentieth of the height beyond (a head's lower part, as the range over a
// join under the armpits holds), no higher than limitZ. A column that
// narrows by no more than a couple of voxels past the range's top (a neck
// the range's top cuts through), or that never widens again below limitZ
// (the skull's top narrowing to the crown), leaves the range as it was;
// but a column that narrows on up past the range's top to less than
// kSmallHeadOnTheSlope of its width there, and from there only narrows to
// the crown, is a small head sitting on the long slope of its shoulders
// (no neck between): the range then reaches up to the head's base, where
// the column stops narrowing. Answers the range's top.
constexpr float kSmallHeadOnTheSlope = 0.6f;

float NeckRangeTop(const std::vector<Section>& col, std::size_t top, float hiZ, float limitZ, float h, float H) {
  float narrowest = WidthAt(col, top), narrowZ = hiZ, baseZ = hiZ;
  for (std::size_t k = top; k-- > 0;) {
    if (col[k].centroid.z() > limitZ) break;
    const float w = WidthAt(col, k);
    if (w > narrowest + 1.5f * h)
      return narrowest < WidthAt(col, top) - 2.0f * h ? std::min(narrowZ + 0.05f * H, limitZ) : hiZ;
    if (w < narrowest) baseZ = col[k].centroid.z();
    if (w <= narrowest) narrowest = w, narrowZ = col[k].centroid.z();
  }
  if (narrowest < kSmallHeadOnTheSlope * WidthAt(col, top)) return baseZ;
  return hiZ;
}

// The shoulders' step out from the collar under a helmet's rim at `rimZ`
// (see ShouldersUnderARim), down to `doubledZ`: `from`, the first section
// past the rim's own widening (the sections growing slice by slice from the
// rim); `at`, the first section below it that is a fifth wider (three
// voxels at least) than the column `drop` higher; and `top`, where the
// column last widened by more than `step` from one slice to the next going
// up from `at` (no higher than `from`). `at` 0 where there is none.
struct RimStep {
  std::size_t from = 0, top = 0, at = 0;
};

RimStep RimStepWithin(const std::vector<Section>& col, float rimZ, float doubledZ, float drop, float step, float h) {
  RimStep r;
  for (std::size_t k = 1; k < col.size(); ++k) {
    const float z = col[k].centroid.z();
    if (z >= rimZ || col[k - 1].centroid.z() >= rimZ) continue;
    if (z < doubledZ) break;
    if (r.from == 0) {
      if (WidthAt(col, k) <= WidthAt(col, k - 1) + 0.5f * h) r.from = k;
      continue;
    }
    std::size_t j = k;
    while (j > r.from && col[j].centroid.z() < z + drop) --j;
    if (WidthAt(col, k) - WidthAt(col, j) >= std::max(0.2f * WidthAt(col, j), 3.0f * h)) {
      r.at = r.top = k;
      while (r.top > r.from && WidthAt(col, r.top - 1) < WidthAt(col, r.top) - step) --r.top;
      return r;
    }
  }
  return r;
}

// The shoulder line under a helmet's rim at `rimZ` whose column's width
// doubles only far below it, at `doubledZ`, or NaN. A helmet resting on the
// shoulders leaves the trunk's width under its rim: the shoulders lie just
// below the rim. A round helmet over a collar (a diver's, an astronaut's)
// leaves a column of the collar's width under it, and the shoulders step
// out from that column further down: with the arms lowered the column
// doubles only well below that step, where the arms come close. Past the
// rim's own widening, the shoulders widen out from it by a fifth within 2 %
// of the height (shoulders sloping down to lowered arms widen over a few
// slices), and their top is where the column last widened by more than a
// voxel a slice. A column that widens from right under the rim's own
// widening has no collar: a helmet resting on sloping shoulders, or a
// hunched body's neck under a big head.
// Arms hanging steeper still (65 degrees down and more) slope the
// shoulders' outline down with them: it widens by a fifth only over twice
// that drop, a voxel or more a slice all the way from its top. A collar
// shows there only as a column at least that drop long above the step: a
// big head's neck widens into sloping shoulders a few slices under its
// narrowing, and a trunk that widens by fits and starts down to the arms
// (a bulky chest) has no step.
float ShouldersUnderARim(const std::vector<Section>& col, float rimZ, float doubledZ, float h, float H) {
  const float none = std::numeric_limits<float>::quiet_NaN();
  const RimStep r = RimStepWithin(col, rimZ, doubledZ, 0.02f * H, h, h);
  if (r.at > 0) return r.top > r.from ? col[r.top].centroid.z() : none;
  const float drop = 0.04f * H;
  const RimStep steep = RimStepWithin(col, rimZ, doubledZ, drop, 0.0f, h);
  if (steep.at == 0 || col[steep.from].centroid.z() - col[steep.top].centroid.z() < drop) return none;
  return WidthAt(col, steep.at) - WidthAt(col, steep.top) >= 0.2f * WidthAt(col, steep.top) ? col[steep.top].centroid.z() : none;
}

// The height where the arms join the trunk, under the neck: the higher of
// the two joins, leaving out an arm whose wrist stands well above its join
// (raised), unless both are.
float ArmJoinBelowNeck(float leftJoinZ, float leftWristZ, float rightJoinZ, float rightWristZ, float H) {
  const bool leftUp = leftWristZ > leftJoinZ + 0.05f * H, rightUp = rightWristZ > rightJoinZ + 0.05f * H;
  if (leftUp == rightUp) return leftUp ? std::min(leftJoinZ, rightJoinZ) : std::max(leftJoinZ, rightJoinZ);
  return leftUp ? rightJoinZ : leftJoinZ;
}

// Arms that touch the trunk's cloth under the armpits (a dress's wide top by
// the upper arms of an A pose) join the central column there, part from it
// again higher up and join it for good at the armpits. Over `col` (top to
// bottom, `parts` the count of parts in each section's slice), from the
// widest section at joinZ or within two slices under it up to a tenth of the
// height over it: where the column narrows to under 0.6 of its width at the
// join, with two parts more in its slice than there (both arms apart beside
// it), and then widens again to 0.8 of that width with fewer parts, the arms
// join where it widens. joinZ where there is no such run.
float ArmsJoinAgainOver(const std::vector<Section>& col, const std::vector<std::size_t>& parts, float joinZ, float h,
                        float H) {
  std::size_t j = col.size();  // the widest section within two slices under the join
  for (std::size_t k = 0; k < col.size(); ++k) {
    const float z = col[k].centroid.z();
    if (z <= joinZ + 0.5f * h && z >= joinZ - 2.5f * h && (j == col.size() || WidthAt(col, k) > WidthAt(col, j))) j = k;
  }
  if (j == col.size()) return joinZ;
  const float joinW = WidthAt(col, j);
  std::size_t apart = 0;  // parts in the slice where the column narrowed (0: not yet)
  for (std::size_t k = j; k-- > 0 && col[k].centroid.z() <= joinZ + 0.1f * H;) {
    const float w = WidthAt(col, k);
    if (apart == 0 && w < 0.6f * joinW && parts[k] >= parts[j] + 2)
      apart = parts[k];
    else if (apart > 0 && w >= 0.8f * joinW && parts[k] < apart)
      return col[k].centroid.z();
  }
  return joinZ;
}

// The top of a shoulder's cap in an arm's top outline (see OutlineStepAlong)
// over line[from, end): the highest offset that two samples reach. A lone
// sample higher still is a facet's corner or a voxel poking up; taken for
// the top, it moved the cap's inner end, and the joint under it, by half
// the cap's width whenever the arm's line shifted by a few thousandths.
float CapTopAlong(const std::vector<std::pair<float, float>>& line, std::size_t from, std::size_t end) {
  float first = 0.0f, second = 0.0f;
  for (std::size_t i = from; i < end; ++i) {
    const float o = line[i].second;
    if (o > first) second = first, first = o;
    else if (o > second) second = o;
  }
  return end - from >= 2 ? second : first;
}

// The inner end of a cap's top in line[from, end), offsets in steps of half
// a voxel `q`: from where the outline first reaches the top (see
// CapTopAlong), on inwards until two samples in a row stand more than a
// step under the top's band (`near` steps under it), the last sample in
// that band. A lone sample's dip is a facet's gap; the end of the top, or a
// dip before a second hump (at the neck's base, or a facet's corner just
// before the outline falls), lasts longer.
std::size_t InnerEndOfTheTop(const std::vector<std::pair<float, float>>& line, std::size_t from, std::size_t end,
                             float q, int near) {
  auto steps = [&](float offset) { return static_cast<int>(std::lround(offset / q)); };
  const int top = steps(CapTopAlong(line, from, end));
  auto low = [&](std::size_t i) { return steps(line[i].second) < top - near - 1; };
  std::size_t i = from;
  while (i < end && steps(line[i].second) < top) ++i;
  std::size_t inner = std::min(i, end > from ? end - 1 : from);
  for (; i < end && !(low(i) && (i + 1 == end || low(i + 1))); ++i)
    if (steps(line[i].second) >= top - near) inner = i;
  return inner;
}

// A thick arm (armour, a padded sleeve) lowered from its shoulder hides the
// cap under its own thickness: its top outline (`line`, see OutlineStepAlong,
// the arm `own` above its line where followed from) swells over the cap by
// less than a step before it falls far below the arm's line at `fall`, down
// the slope to the neck. The offsets come in steps of half a voxel `h`. A
// swell of an eighth of the radius (two steps at least) held over half the
// radius is the cap still (a coarse mesh's facets lift the outline by a step
// or so, for a sample or two), where it is no wider than the arm is thick.
// The joint lies under the inner end of its top, within a step of it (a
// facet's corner stands a step over the cap beside it; see
// InnerEndOfTheTop). Answers
// the index into `line`, or none where the outline shows no such swell.
std::optional<std::size_t> LowCapAlong(const std::vector<std::pair<float, float>>& line, std::size_t fall, float own,
                                       float radius, float h) {
  const float q = 0.5f * h;
  auto steps = [&](float offset) { return static_cast<int>(std::lround(offset / q)); };
  const int base = steps(own), least = base + std::max(static_cast<int>(std::ceil(0.12f * radius / q)), 2);
  int top = 0;
  std::size_t peak = 0;
  for (std::size_t i = 0; i < fall; ++i)
    if (steps(line[i].second) >= top) top = steps(line[i].second), peak = i;
  if (top < least) return std::nullopt;
  // The swell held: the stretch about its peak that stands that high.
  std::size_t lo = peak, hi = peak;
  while (lo > 0 && steps(line[lo - 1].second) >= least) --lo;
  while (hi + 1 < fall && steps(line[hi + 1].second) >= least) ++hi;
  if (line[lo].first - line[hi].first < std::max(0.5f * radius, 3.0f * h)) return std::nullopt;
  // The cap's width: back out from its peak while the outline stands over
  // half way up from the arm's offset to the top.
  std::size_t from = peak;
  while (from > 0 && 2 * steps(line[from - 1].second) >= base + top) --from;
  std::size_t at = peak;
  for (std::size_t i = peak; i < fall; ++i)
    if (steps(line[i].second) >= top - 1) at = i;
  if (line[from].first - line[at].first > 2.5f * radius) return std::nullopt;
  return InnerEndOfTheTop(line, 0, fall, q, 1);
}

// The arm's top outline followed inwards from `c0` along the unit `a`
// (pointing outwards) and seen square to the upright plane through that
// line: it stays at the arm's own offset above the line until the shoulder.
// There it either steps up under something higher (a big head, a helmet or
// a hood resting on the shoulders, the flat top of a robot's chest) or
// passes over the shoulder's cap and falls away below the arm's line (the
// slope down from the neck). The joint lies under that step or under the
// cap's top, whatever the arm's thickness or angle; a thick arm sinks it
// deep into a wide trunk. A hunched back's long slope is no cap. An outline
// that falls away below the arm's line with neither (a slender arm lowered
// below the shoulder's slope) bounds nothing. Only the solid within the
// arm's depth (`radius` either side of the plane) counts. Answers the
// distance along `a` from `c0` (negative: inwards), or NaN where the outline
// shows neither.
float OutlineStepAlong(const detail::Volume& v, const Vector3f& c0, const Vector3f& a, float radius, float midX,
                       float H) {
  const float h = v.h;
  const Vector3f up = (Vector3f(0, 0, 1) - a.z() * a).normalized();
  const Vector3f across = a.cross(up);
  const float sgn = a.x() > 0.0f ? 1.0f : -1.0f;
  const int wn = static_cast<int>(std::ceil(1.5f * radius / h));
  auto solid = [&](const Vector3f& p) {
    for (int w = -wn; w <= wn; ++w) {
      const Vector3f q = (p + (static_cast<float>(w) * h) * across - v.origin) / h;
      const int xi = static_cast<int>(std::lround(q.x())), yi = static_cast<int>(std::lround(q.y())),
                zi = static_cast<int>(std::lround(q.z()));
      if (xi < 0 || yi < 0 || zi < 0 || xi >= v.nx || yi >= v.ny || zi >= v.nz) continue;
      if (v.inside[v.Index(xi, yi, zi)]) return true;
    }
    return false;
  };
  // The outline's offset above the centre line at `t` along it.
  auto above = [&](float t) {
    const Vector3f p = c0 + t * a;
    float u = 0.0f;
    while (u < 0.5f * H && solid(p + u * up)) u += 0.5f * h;
    return u;
  };
  // The arm's own offset: its least over a short stretch out from c0 (c0
  // itself may lie where the shoulder starts to widen the arm).
  float own = 1e30f;
  for (float t = 0.0f; t <= 0.02f * H; t += h) own = std::min(own, above(t));
  std::vector<std::pair<float, float>> line;  // (t, offset), inwards
  // A line that hardly leans in (an arm hanging straight down) reaches the
  // middle far outside the solid, or never: past the solid's bounds the
  // outline tells no more.
  const float farthest =
      h * Vector3f(static_cast<float>(v.nx), static_cast<float>(v.ny), static_cast<float>(v.nz)).norm() + H;
  for (float t = 0.0f; t > -farthest && sgn * (c0.x() + a.x() * t - midX) > 0.0f; t -= h)
    line.emplace_back(t, above(t));
  const float step = own + std::max(0.3f * radius, 1.5f * h);
  // An outline that falls away below the arm's line before any step or cap
  // (a slender arm lowered from the shoulder's slope) tells nothing.
  std::size_t rise = 0;
  while (rise < line.size() && line[rise].second <= step && line[rise].second >= 0.5f * own) ++rise;
  if (rise == line.size()) return std::numeric_limits<float>::quiet_NaN();
  std::size_t at = rise;
  // (A thick arm's cap may swell by less than a step: see LowCapAlong.)
  const bool lowCap = line[rise].second < 0.5f * own;
  if (lowCap) {
    const std::optional<std::size_t> cap = LowCapAlong(line, rise, own, radius, h);
    if (!cap) return std::numeric_limits<float>::quiet_NaN();
    at = *cap;
  }
  // An outline that leaves the arm's offset in a wall, standing more than
  // the arm's radius above it at once, has something resting on the
  // shoulder there (a collar's point, a pad's rim, a helmet): the joint lies
  // under that step, whether the outline climbs on (a head) or falls back
  // behind it. A cap rises from the arm's own offset in a slope.
  const bool wall = line[rise].second - own > radius;
  // Under a cap's top: the inner end of the highest stretch of line[rise,
  // end) (see InnerEndOfTheTop), or none where the cap is far wider than
  // the arm is thick.
  auto underTheCap = [&](std::size_t end, bool heldFromTheTop) -> std::optional<std::size_t> {
    // (Whether the swell is a cap is told from its highest sample; where the
    // joint lies under it, from the top that two samples reach.)
    float top = 0.0f;
    for (std::size_t i = rise; i < end; ++i) top = std::max(top, line[i].second);
    std::size_t under = rise;
    for (std::size_t i = rise; i < end; ++i)
      if (line[i].second >= top - 0.25f * h) under = i;
    // A cap is about as wide as the arm is thick: an outline that climbs
    // on far past that is a hunched back's slope, no cap. Its width is
    // taken from where the outline stands half way up from the arm's own
    // offset to the top: a thick arm lowered against a bulky trunk has the
    // trunk's flesh over it from where it joins, so its outline ramps up
    // slowly all the way from there to a cap no wider than a slender one.
    // Where the outline is known to hold one crest up to `end` (see below),
    // the width is that of the stretch standing that high on out from the
    // top: a bulky arm's own uneven outline passes half way up here and
    // there further out along the arm. (Past a fall, the top may be a second
    // hump at the neck's base, beyond the cap and a dip between them.)
    std::size_t from = rise;
    if (heldFromTheTop)
      for (from = under; from > rise && line[from - 1].second >= 0.5f * (own + top);) --from;
    else
      while (from < under && line[from].second < 0.5f * (own + top)) ++from;
    if (line[from].first - line[under].first > 2.5f * radius) return std::nullopt;
    return InnerEndOfTheTop(line, rise, end, 0.5f * h, 0);
  };
  // A bulky trunk's flesh over a thick arm lowered from it lifts the slope
  // down to the neck with it: past the cap the outline dips again by a
  // quarter of the arm's radius or more at the neck, then climbs again by
  // twice that up the neck's side, all without falling below the arm's line.
  // Where of a cap's width, the crest before that dip is the cap (the step
  // where the flesh first rose over the arm lies far out along the arm). A
  // dip that climbs again only at the middle (a robot's column) is no neck,
  // and a crest standing more than the arm's thickness over the step is no
  // cap (the side of a big head or of hair over it, seen through a gap).
  const float dip = std::max(0.25f * radius, 1.5f * h);
  std::size_t dipAt = 0;  // where the outline first dipped that far, 0 if nowhere
  float crest = 0.0f, trough = std::numeric_limits<float>::infinity();
  bool fell = false, climbed = false;
  for (std::size_t j = wall || lowCap ? line.size() : rise + 1; j < line.size(); ++j) {
    if (dipAt > 0) {
      trough = std::min(trough, line[j].second);
      if (line[j].second - trough >= 2.0f * dip && sgn * (c0.x() + a.x() * line[j].first - midX) > 0.01f * H)
        climbed = true;
    }
    if (line[j].second > step + 2.0f * radius) break;  // up a head or a shelf: the step itself
    if (line[j].second < own - 0.5f * h) {
      // Below the arm's line past a cap: under its top, the inner end of its
      // highest stretch.
      const std::optional<std::size_t> cap = underTheCap(j, false);
      if (!cap) return std::numeric_limits<float>::quiet_NaN();
      at = *cap, fell = true;
      break;
    }
    if (dipAt == 0) crest = std::max(crest, line[j].second);
    if (dipAt == 0 && crest - line[j].second >= dip) dipAt = j;
  }
  float t = line[at].first;
  if (!fell && climbed && crest <= step + radius && underTheCap(dipAt, true)) {
    // The middle of the crest's flat top (within a step of its highest: the
    // flesh's outline wanders by a step or so along it).
    float outer = 0.0f, inner = 0.0f;
    bool any = false;
    for (std::size_t i = rise; i < dipAt; ++i)
      if (line[i].second >= crest - 0.5f * h - 1e-4f * h) {
        if (!any) outer = line[i].first, any = true;
        inner = line[i].first;
      }
    // (A crest at the neck's side, see below, leaves the step.)
    const float middle = 0.5f * (outer + inner);
    if (sgn * (c0.x() + a.x() * middle - midX) >= 0.06f * H) t = middle;
  }
  // A step that close to the centre line is the neck's side (the arm's line
  // ran on under the shoulder's slope up to it), no shoulder's.
  if (sgn * (c0.x() + a.x() * t - midX) < 0.06f * H) return std::numeric_limits<float>::quiet_NaN();
  return t;
}

// How far out along the upper arm the shoulder may lie: under its top
// outline (see OutlineStepAlong), from `c0` along `axis`. An arm out to the
// side is seen from the front. An arm swung forward runs back to the
// shoulder as its line goes in, and is seen both from the front, at the
// depth of its middle (the trunk behind lies out of that depth: a helmet's
// rim resting on the shoulder there shows only further in), and square to
// its own upright plane, which follows it back (the edge of a plate or a
// rim beside that plane can pass for a step there). The shoulder lies under
// the outer of the two bounds, and is bounded only where both views show
// one. Answers the distance along `axis` from `c0`, or NaN.
float ShoulderUnderTheOutline(const detail::Volume& v, const Vector3f& c0, const Vector3f& axis, float radius,
                              float midX, float H) {
  const float side = std::hypot(axis.x(), axis.z());
  if (side < 0.3f) return std::numeric_limits<float>::quiet_NaN();  // pointing straight ahead
  const Vector3f front(axis.x() / side, 0.0f, axis.z() / side);
  const float seenFront = OutlineStepAlong(v, c0, front, radius, midX, H) / side;
  if (!std::isfinite(seenFront) || std::fabs(axis.y()) < 1e-3f) return seenFront;
  return std::max(seenFront, OutlineStepAlong(v, c0, axis.normalized(), radius, midX, H));
}

// How surely an arm is bent forward at the elbow, 0 to 1, from its sections
// at the wrist, half way up and where it joins the trunk: its lower half runs
// forward far more steeply than its upper half (a relaxed arm, something
// held). A straight arm swung forward runs as steeply along both. The upper
// half's own run then tells nothing of a swing: the level sets come up the
// upper arm aslant from the elbow's crease, and each loses its front to the
// trunk first, so their middles run back towards the join although the
// upper arm hangs in the side plane.
float ForwardAtTheElbow(const Section& wrist, const Section& mid, const Section& join, float h) {
  const float lowerX = mid.centroid.x() - wrist.centroid.x(), upperX = join.centroid.x() - mid.centroid.x();
  if (std::fabs(lowerX) < h || std::fabs(upperX) < h) return 0.0f;
  const float lower = (mid.centroid.y() - wrist.centroid.y()) / lowerX;
  const float upper = (join.centroid.y() - mid.centroid.y()) / upperX;
  if (std::fabs(lower) < 1e-6f) return 0.0f;
  return std::clamp((0.7f - upper / lower) / 0.15f, 0.0f, 1.0f);
}

// The depth of the shoulder of an arm whose level sets leave it for the
// trunk right behind the wrist: its last own section is the wrist's, at the
// hand's depth `handDepth`. The line from the hand carries an arm swung
// forward back towards the trunk (`lineDepth` where it reaches the
// shoulder's height), but a hand turned about the wrist tips that line: the
// shoulder lies between the hand's depth and the middle of the trunk's
// slice `parts` at its height (the largest part across the centre line).
float LostArmShoulderDepth(const std::vector<Section>& parts, float lineDepth, float handDepth, float midX) {
  float best = 0.0f, middle = handDepth;
  for (const Section& p : parts)
    if (p.area > best && p.lo.x() < midX && p.hi.x() > midX) best = p.area, middle = 0.5f * (p.lo.y() + p.hi.y());
  return std::clamp(lineDepth, std::min(handDepth, middle), std::max(handDepth, middle));
}

// Whether `p` lies inside the solid (its nearest voxel is).
bool InSolid(const detail::Volume& v, const Vector3f& p) {
  const Vector3f q = (p - v.origin) / v.h;
  const int xi = static_cast<int>(std::lround(q.x())), yi = static_cast<int>(std::lround(q.y())),
            zi = static_cast<int>(std::lround(q.z()));
  return xi >= 0 && yi >= 0 && zi >= 0 && xi < v.nx && yi < v.ny && zi < v.nz && v.inside[v.Index(xi, yi, zi)];
}

// The length of solid along the unit `d` from `p`, up to `most`.
float SolidRun(const detail::Volume& v, const Vector3f& p, const Vector3f& d, float most) {
  float u = 0.0f;
  while (u < most && InSolid(v, p + u * d)) u += 0.5f * v.h;
  return u;
}

// The line that fits `points` best: through their mean `m`, along the
// direction `a` of their widest spread (unit length, either way along it).
void PrincipalLine(const std::vector<Vector3f>& points, Vector3f& m, Vector3f& a) {
  m = Vector3f::Zero();
  for (const Vector3f& p : points) m += p;
  m /= static_cast<float>(points.size());
  Eigen::Matrix3f cv = Eigen::Matrix3f::Zero();
  for (const Vector3f& p : points) cv += (p - m) * (p - m).transpose();
  Eigen::SelfAdjointEigenSolver<Eigen::Matrix3f> es(cv);
  a = es.eigenvectors().col(2).normalized();
}

// The centre line of a lowered arm through the middles of its sections. An
// arm that lies against a bulky trunk loses the inner side of its level sets
// to the trunk (the distance from the body's root reaches it through the
// trunk first), so their centroids drift out along the arm and tip its line
// steeper, out at the shoulder. The chord through each centroid square to the
// arm, in the upright plane, still ends at the arm's two sides: its middle
// lies on the centre line. A chord that runs on into the trunk tells nothing:
// one reaching 0.12 of the height, and one longer by 30 % than the usual
// chord across the upper arm (the median of those up to `usual` along it)
// and longer than 0.12 of the height.
// (A bulky arm lowered 13 to 35 degrees meets the trunk's side with its
// underside near the join: the chords there run on down the trunk's flank,
// 0.14 to 0.17 of the height long where the arm's are about 0.1, pull the
// line's inner end down and lay it nearly level, and the shoulder stood 4.5
// to 6 % of the height low. A slender arm hanging steeply is thicker at the
// join than further down, its top chords half as long again as the rest but
// short of a tenth of the height: they are the arm's, and leaving them out
// tipped its line forward and in, the shoulder 3 % of the height off.)
// Fits the line through the middles of the sections `ks`, ordered from the
// trunk outwards with their distances `ds` along the arm: all of those up to
// `usual` along it from the first, and on past it until at least four chords
// that end on both sides span `span` of the arm (a few chords next to the
// trunk give no direction). c0 is then a point on the line and axis its
// direction, pointing the same way as before; false where no such chords are.
constexpr float kLongestArmChord = 1.3f;  // times the upper arm's usual chord
bool ArmLineThroughChords(const detail::Volume& v, const std::vector<Section>& ch, const std::vector<std::size_t>& ks,
                          const std::vector<float>& ds, float usual, float span, float H, Vector3f& c0,
                          Vector3f& axis) {
  Vector3f n(axis.z(), 0.0f, -axis.x());
  if (!(n.norm() > 1e-3f) || ks.empty()) return false;
  n.normalize();
  if (n.z() < 0.0f) n = -n;
  const float most = 0.12f * H;
  std::vector<float> outs(ks.size()), ins(ks.size()), lengths;
  for (std::size_t i = 0; i < ks.size(); ++i) {
    const Vector3f& c = ch[ks[i]].centroid;
    outs[i] = SolidRun(v, c, n, most), ins[i] = SolidRun(v, c, -n, most);
    if (outs[i] < most && ins[i] < most && ds[0] - ds[i] <= usual) lengths.push_back(outs[i] + ins[i]);
  }
  const float longest = lengths.empty() ? 2.0f * most : std::max(kLongestArmChord * Median(lengths), most);
  std::vector<Vector3f> mids;
  float first = 0.0f, last = 0.0f;
  for (std::size_t i = 0; i < ks.size(); ++i) {
    if (ds[0] - ds[i] > usual && mids.size() >= 4 && first - last >= span) break;
    const Vector3f& c = ch[ks[i]].centroid;
    const float out = outs[i], in = ins[i];
    if (out + in > longest) continue;
    if (out >= most || in >= most) continue;
    if (mids.empty()) first = ds[i];
    last = ds[i];
    mids.push_back(c + 0.5f * (out - in) * n);
  }
  if (mids.size() < 4 || first - last < span) return false;
  Vector3f m, a;
  PrincipalLine(mids, m, a);
  if (a.dot(axis) < 0.0f) a = -a;
  c0 = m, axis = a;
  return true;
}

// A cape or a cloak hanging down the back: a piece of its own (a connected
// part of one mesh) behind the body, from above its middle down past the
// hips. It is no part of the body's solid: touching the back, the buttocks
// or the calves it joins the legs behind them into one wide part that reads
// as a skirt's hem, and its narrowing, where it parts from the back, as the
// waist; hands hanging beside it join it. The model without the triangles of
// such pieces (a copy only when there are any). A piece counts when it hangs
// from no higher than nine tenths of the height to below half of it, over at
// least a fifth of the height, across the model's middle from side to side,
// at least an eighth of the height wide, and covers the rest of the model
// from behind while leaving its front open: column by column (a hundredth
// of the height across and up), a fifth or more of its surface lies behind
// all of the rest there, and down its own middle it passes before the rest's
// middle in under a tenth of the columns where the rest has a front. Each
// column is measured on its own, so that the back leg of a stride, a tail or
// a sword held out does not set the back or the middle of the whole, and a
// cloak wrapped round the sides towards the front still counts. Skirts,
// robes and clothes closed in front, hair from the crown, wings on the
// shoulder blades, tails and the body's own pieces do not.
const Model* WithoutCapes(const Model& model, Model& copy) {
  float zLo = std::numeric_limits<float>::max(), zHi = -zLo, xLo = zLo, xHi = -zLo;
  for (const Mesh& m : model.meshes)
    for (const auto& t : m.triangles)
      for (std::uint32_t i : t)
        if (i < m.positions.size() && std::isfinite(m.positions[i].z) && std::isfinite(m.positions[i].x))
          zLo = std::min(zLo, m.positions[i].z), zHi = std::max(zHi, m.positions[i].z),
          xLo = std::min(xLo, m.positions[i].x), xHi = std::max(xHi, m.positions[i].x);
  const float H = zHi - zLo;
  if (!(H > 0.0f)) return &model;
  // The model's middle from side to side: the median of its vertices across
  // (a sword or a staff held out to one side moves its extent's middle).
  std::vector<float> xs;
  for (const Mesh& m : model.meshes)
    for (const auto& t : m.triangles)
      if (t[0] < m.positions.size() && std::isfinite(m.positions[t[0]].x)) xs.push_back(m.positions[t[0]].x);
  if (xs.empty()) return &model;
  std::nth_element(xs.begin(), xs.begin() + xs.size() / 2, xs.end());
  const float xMid = xs[xs.size() / 2];
  struct Piece {
    std::size_t mesh = 0;
    std::uint32_t root = 0;
    float lo = 0.0f, hi = 0.0f;
  };
  std::vector<Piece> candidates;
  std::vector<std::vector<std::uint32_t>> roots(model.meshes.size());
  for (std::size_t mi = 0; mi < model.meshes.size(); ++mi) {
    const Mesh& m = model.meshes[mi];
    std::vector<std::uint32_t> parent(m.positions.size());
    for (std::uint32_t i = 0; i < parent.size(); ++i) parent[i] = i;
    auto find = [&](std::uint32_t v) {
      while (parent[v] != v) v = parent[v] = parent[parent[v]];
      return v;
    };
    for (const auto& t : m.triangles)
      if (t[0] < parent.size() && t[1] < parent.size() && t[2] < parent.size())
        parent[find(t[0])] = find(t[1]), parent[find(t[1])] = find(t[2]);
    std::vector<std::uint32_t>& root = roots[mi];
    root.resize(parent.size());
    std::vector<float> lo(parent.size(), std::numeric_limits<float>::max()),
        hi(parent.size(), -std::numeric_limits<float>::max());
    std::vector<std::uint8_t> used(parent.size(), 0);
    for (const auto& t : m.triangles)
      if (t[0] < parent.size() && t[1] < parent.size() && t[2] < parent.size())
        for (std::uint32_t i : t) used[i] = 1;
    for (std::uint32_t i = 0; i < parent.size(); ++i) {
      root[i] = find(i);
      if (!used[i] || !std::isfinite(m.positions[i].z)) continue;
      lo[root[i]] = std::min(lo[root[i]], m.positions[i].z), hi[root[i]] = std::max(hi[root[i]], m.positions[i].z);
    }
    // (A cape spans the back across the middle: a leg or an arm of its own
    // beside it does not.)
    std::vector<float> xlo(parent.size(), std::numeric_limits<float>::max()),
        xhi(parent.size(), -std::numeric_limits<float>::max());
    for (std::uint32_t i = 0; i < parent.size(); ++i)
      if (used[i] && std::isfinite(m.positions[i].x))
        xlo[root[i]] = std::min(xlo[root[i]], m.positions[i].x),
        xhi[root[i]] = std::max(xhi[root[i]], m.positions[i].x);
    for (std::uint32_t r = 0; r < parent.size(); ++r)
      if (root[r] == r && used[r] && hi[r] <= zLo + 0.9f * H && lo[r] <= zLo + 0.5f * H && hi[r] - lo[r] >= 0.2f * H &&
          xlo[r] < xMid && xhi[r] > xMid)
        candidates.push_back({mi, r, lo[r], hi[r]});
  }
  std::vector<const Piece*> capes;
  // Points over a triangle about every half cell (its corners alone when it
  // is small), handed to `f`.
  const float cell = 0.01f * H;
  auto sample = [&](const Mesh& m, const std::array<std::uint32_t, 3>& t, auto&& f) {
    const Vec3 &a = m.positions[t[0]], &b = m.positions[t[1]], &d = m.positions[t[2]];
    auto len = [](const Vec3& u, const Vec3& v) {
      return std::sqrt((u.x - v.x) * (u.x - v.x) + (u.y - v.y) * (u.y - v.y) + (u.z - v.z) * (u.z - v.z));
    };
    const float longest = std::max({len(a, b), len(b, d), len(d, a)});
    if (!std::isfinite(longest)) return;
    const int k = std::clamp(static_cast<int>(std::ceil(longest / (0.5f * cell))), 1, 128);
    for (int i = 0; i <= k; ++i)
      for (int j = 0; i + j <= k; ++j) {
        const float u = static_cast<float>(i) / static_cast<float>(k),
                    v = static_cast<float>(j) / static_cast<float>(k);
        f(Vec3{a.x + (b.x - a.x) * u + (d.x - a.x) * v, a.y + (b.y - a.y) * u + (d.y - a.y) * v,
               a.z + (b.z - a.z) * u + (d.z - a.z) * v});
      }
  };
  for (const Piece& c : candidates) {
    // The rest of the model's front and back in columns a hundredth of the
    // height across and up, over the piece's heights.
    const int nx = static_cast<int>((xHi - xLo) / cell) + 1, nz = static_cast<int>((c.hi - c.lo) / cell) + 1;
    if (nx <= 0 || nz <= 0 || static_cast<double>(nx) * nz > 4.0e6) continue;
    std::vector<float> front(static_cast<std::size_t>(nx) * nz, std::numeric_limits<float>::max()),
        back(front.size(), -std::numeric_limits<float>::max());
    auto column = [&](const Vec3& q) -> long {
      if (!(q.z >= c.lo && q.z <= c.hi && q.x >= xLo && q.x <= xHi) || !std::isfinite(q.y)) return -1;
      const int ix = std::min(nx - 1, static_cast<int>((q.x - xLo) / cell)),
                iz = std::min(nz - 1, static_cast<int>((q.z - c.lo) / cell));
      return static_cast<long>(iz) * nx + ix;
    };
    for (std::size_t mi = 0; mi < model.meshes.size(); ++mi) {
      const Mesh& m = model.meshes[mi];
      for (const auto& t : m.triangles) {
        if (t[0] >= m.positions.size() || t[1] >= m.positions.size() || t[2] >= m.positions.size()) continue;
        if (mi == c.mesh && roots[mi][t[0]] == c.root) continue;
        const float tlo = std::min({m.positions[t[0]].z, m.positions[t[1]].z, m.positions[t[2]].z}),
                    thi = std::max({m.positions[t[0]].z, m.positions[t[1]].z, m.positions[t[2]].z});
        if (thi < c.lo || tlo > c.hi) continue;
        sample(m, t, [&](const Vec3& q) {
          const long k = column(q);
          if (k >= 0) front[k] = std::min(front[k], q.y), back[k] = std::max(back[k], q.y);
        });
      }
    }
    // The piece's surface against those columns: the share of it behind the
    // rest; and the columns down the piece's middle (a hundredth of the
    // height either side) where the rest has a front, and those of them
    // where the piece passes before the rest's middle.
    const Mesh& m = model.meshes[c.mesh];
    float pxLo = std::numeric_limits<float>::max(), pxHi = -pxLo;
    for (std::uint32_t i = 0; i < m.positions.size(); ++i)
      if (roots[c.mesh][i] == c.root && std::isfinite(m.positions[i].x))
        pxLo = std::min(pxLo, m.positions[i].x), pxHi = std::max(pxHi, m.positions[i].x);
    if (!(pxHi - pxLo >= 0.125f * H)) continue;
    const float pMid = 0.5f * (pxLo + pxHi);
    std::size_t n = 0, behind = 0;
    std::vector<std::uint8_t> covered(front.size(), 0);
    for (const auto& t : m.triangles) {
      if (t[0] >= m.positions.size() || t[1] >= m.positions.size() || t[2] >= m.positions.size() ||
          roots[c.mesh][t[0]] != c.root)
        continue;
      sample(m, t, [&](const Vec3& q) {
        const long k = column(q);
        if (k < 0) return;
        ++n;
        if (!(back[k] >= front[k])) return;
        if (q.y < 0.5f * (front[k] + back[k])) covered[k] = 1;
        if (q.y >= back[k] - cell) ++behind;
      });
    }
    std::size_t middle = 0, closed = 0;
    for (int ix = 0; ix < nx; ++ix) {
      if (std::fabs(xLo + cell * (static_cast<float>(ix) + 0.5f) - pMid) > cell) continue;
      for (int iz = 0; iz < nz; ++iz) {
        const long k = static_cast<long>(iz) * nx + ix;
        if (back[k] >= front[k]) ++middle, closed += covered[k];
      }
    }
    if (n > 0 && 5 * behind >= n && 10 * closed < middle) capes.push_back(&c);
  }
  if (capes.empty()) return &model;
  copy = model;
  for (const Piece* c : capes) {
    auto& tris = copy.meshes[c->mesh].triangles;
    const auto& root = roots[c->mesh];
    const std::size_t count = root.size();
    tris.erase(
        std::remove_if(tris.begin(), tris.end(),
                       [&](const std::array<std::uint32_t, 3>& t) { return t[0] < count && root[t[0]] == c->root; }),
        tris.end());
  }
  return &copy;
}

// Calls f(y0, y1) for each run [y0, y1) of solid voxels along the depth
// in column x of slice z, front to back.
template <class F>
void ForEachRunAlongY(const detail::Volume& v, int x, int z, F&& f) {
  for (int y = 0; y < v.ny;) {
    if (!v.inside[v.Index(x, y, z)]) {
      ++y;
      continue;
    }
    int y1 = y;
    while (y1 < v.ny && v.inside[v.Index(x, y1, z)]) ++y1;
    f(y, y1);
    y = y1;
  }
}

// The middle, front to back, of the trunk's solid on the body's centre line
// x = midX in slice z: of the longest run of solid along the depth there
// (hands held before the chest lie apart from it). Answers `fallback` where
// the centre line holds no solid.
float TrunkMiddleDepth(const detail::Volume& v, float midX, int z, float fallback) {
  const int xi = static_cast<int>(std::lround((midX - v.origin.x()) / v.h));
  if (xi < 0 || xi >= v.nx || z < 0 || z >= v.nz) return fallback;
  int longest = 0;
  float middle = fallback;
  ForEachRunAlongY(v, xi, z, [&](int y0, int y1) {
    if (y1 - y0 > longest) longest = y1 - y0, middle = v.origin.y() + v.h * 0.5f * static_cast<float>(y0 + y1 - 1);
  });
  return middle;
}

// The middle front to back of the solid at `p` (of the longest run along y
// of the column through it), or NaN where the column holds none.
float ColumnMiddleY(const detail::Volume& v, const Vector3f& p) {
  return TrunkMiddleDepth(v, p.x(), static_cast<int>(std::lround((p.z() - v.origin.z()) / v.h)),
                          std::numeric_limits<float>::quiet_NaN());
}

// The depth of the shoulder at (x, z) of an arm whose own sections tell
// nothing of it: the middle, front to back, of the solid's column there, or
// of the trunk's on the centre line `midX` where that column holds none
// (`fallback` where neither does). A hanging arm turns about a joint inside
// the trunk, whichever way its hand hangs.
float HungShoulderDepth(const detail::Volume& v, float x, float z, float midX, float fallback) {
  const float own = ColumnMiddleY(v, Vector3f(x, 0.0f, z));
  if (std::isfinite(own)) return own;
  return TrunkMiddleDepth(v, midX, static_cast<int>(std::lround((z - v.origin.z()) / v.h)), fallback);
}

// The line of an arm hanging against the trunk's side with its armpit closed
// (its level sets leave it for the trunk right behind the hand, so that only
// the hand's own sections remain, and their line tips with the hand). The
// arm is read instead in the horizontal slices from 0.06 of the height above
// the wrist `from` (past the hand's top, should the wrist lie low on the
// hand) up to `topZ`, out on its side `sgn`. In each slice the row at the
// arm's depth is followed out from the arm's middle in the slice below to
// its outer surface; going back in from there, the run of solid front to
// back through that depth first falls to twice the way gone in half way
// across a round arm, or, where the trunk begins before that (an arm pressed
// into it), the arm's middle lies half its depth in from the surface. Higher
// up the trunk behind the arm deepens that run: the middle lies no further
// in than one and a half times as far as over the reading's first 0.03 of
// the height. Slices that show neither are passed over (the fourth in a row
// ends the reading); an outer surface that leaps by more than three voxels
// from the slice below (the shoulder's cap, a pouch, the hip) ends it. The
// line is fitted to the middles, twice more without those that lie off it
// by more than one and a half voxels or twice the usual offset (a forearm
// against the hip, a slice where the trunk pushed the middle out). Answers
// false where the middles cover less than a tenth of the height; `axis`
// points down the arm.
bool HangingArmLine(const detail::Volume& v, const Vector3f& from, float topZ, float sgn, float H, Vector3f& c0,
                    Vector3f& axis, bool holdDepth = false, float above = 0.06f) {
  const float h = v.h;
  const int step = sgn > 0.0f ? 1 : -1;
  const int most = static_cast<int>(std::ceil(0.06f * H / h));
  float xc = from.x(), yc = from.y(), prevOut = std::numeric_limits<float>::quiet_NaN();
  std::vector<Vector3f> centres;
  std::vector<float> firstIns;  // how far in the middle lay over the reading's first slices
  int misses = 0;
  bool rimPassed = false;
  for (int z = SliceAt(v, from.z() + above * H), z1 = SliceAt(v, topZ); z <= z1; ++z) {
    int yi = static_cast<int>(std::lround((yc - v.origin.y()) / h));
    int ci = static_cast<int>(std::lround((xc - v.origin.x()) / h));
    // (The hand slants from its tip: the first slice's solid nearest the
    // tip's place, a few voxels off at most.)
    if (holdDepth && centres.empty() && misses == 0 && yi >= 0 && yi < v.ny && ci >= 0 && ci < v.nx &&
        !v.inside[v.Index(ci, yi, z)]) {
      const int r = static_cast<int>(std::ceil(0.03f * H / h));
      int bx = -1, by = -1, bd = r * r + 1;
      for (int dy = -r; dy <= r; ++dy)
        for (int dx = -r; dx <= r; ++dx) {
          const int x = ci + dx, y = yi + dy;
          if (x < 0 || y < 0 || x >= v.nx || y >= v.ny || dx * dx + dy * dy >= bd || !v.inside[v.Index(x, y, z)])
            continue;
          bd = dx * dx + dy * dy, bx = x, by = y;
        }
      if (bx >= 0)
        ci = bx, yi = by, xc = v.origin.x() + h * static_cast<float>(bx),
        yc = v.origin.y() + h * static_cast<float>(by);
    }
    if (yi < 0 || yi >= v.ny || ci < 0 || ci >= v.nx || !v.inside[v.Index(ci, yi, z)]) break;
    int outX = ci;
    while (outX + step >= 0 && outX + step < v.nx && v.inside[v.Index(outX + step, yi, z)]) outX += step;
    const float out = v.origin.x() + h * static_cast<float>(outX);
    if (std::isfinite(prevOut) && std::fabs(out - prevOut) > 3.0f * h) {
      // (Read past the hand, a sleeve's or a gauntlet's rim steps out over
      // the wrist by its thickness: the arm's middle lies that much further
      // in from the sleeve's outside than from the hand's.)
      if (!holdDepth || rimPassed || sgn * (out - prevOut) < 0.0f || static_cast<float>(centres.size()) * h > 0.05f * H)
        break;
      rimPassed = true, misses = 0;
      for (float& f : firstIns) f += std::fabs(out - prevOut) / h;
    }
    prevOut = out;
    // The run front to back nearest the arm's depth, going in voxel by voxel.
    std::vector<int> runs;
    std::vector<float> mids;
    for (int d = 0; d <= most; ++d) {
      const int x = outX - step * d;
      if (x < 0 || x >= v.nx) break;
      int best0 = -1, best1 = -1;
      float bestGap = 1e30f;
      ForEachRunAlongY(v, x, z, [&](int y0, int y1) {
        const float gap = yi < y0 ? static_cast<float>(y0 - yi) : yi >= y1 ? static_cast<float>(yi - y1 + 1) : 0.0f;
        if (gap < bestGap) bestGap = gap, best0 = y0, best1 = y1;
      });
      if (best0 < 0 || bestGap > 2.0f) {
        runs.push_back(0), mids.push_back(yc);
        break;
      }
      runs.push_back(best1 - best0);
      mids.push_back(v.origin.y() + h * 0.5f * static_cast<float>(best0 + best1 - 1));
    }
    // How far in the arm's middle lies, in voxels from the outermost.
    float in = -1.0f;
    std::size_t at = 0;
    for (std::size_t d = 1; d < runs.size(); ++d) {
      const float f1 = static_cast<float>(runs[d]) - (2.0f * static_cast<float>(d) + 1.0f);
      if (f1 > 0.0f && d + 1 < runs.size() && runs[d + 1] >= runs[d] + 4) {
        in = 0.5f * static_cast<float>(runs[d] - 1), at = d;
        break;
      }
      if (f1 > 0.0f) continue;
      const float f0 = static_cast<float>(runs[d - 1]) - (2.0f * static_cast<float>(d - 1) + 1.0f);
      in = static_cast<float>(d - 1) + (f0 > f1 ? f0 / (f0 - f1) : 1.0f), at = d;
      break;
    }
    if (in < 0.0f && holdDepth && !firstIns.empty()) {
      std::vector<float> first = firstIns;
      std::nth_element(first.begin(), first.begin() + static_cast<std::ptrdiff_t>(first.size() / 2), first.end());
      in = first[first.size() / 2],
      at = std::min<std::size_t>(runs.size() - 1, static_cast<std::size_t>(std::lround(in)));
    }
    if (in < 0.0f) {
      if (++misses > 3) break;
      continue;
    }
    misses = 0;
    if (firstIns.size() < static_cast<std::size_t>(std::ceil(0.03f * H / h))) firstIns.push_back(in);
    std::vector<float> first = firstIns;
    std::nth_element(first.begin(), first.begin() + static_cast<std::ptrdiff_t>(first.size() / 2), first.end());
    in = std::min(in, 1.5f * first[first.size() / 2]);
    centres.emplace_back(out - sgn * h * in, mids[at], v.origin.z() + h * static_cast<float>(z));
    xc = centres.back().x(), yc = centres.back().y();
  }
  if (static_cast<float>(centres.size()) * h < 0.1f * H) return false;
  Vector3f m = Vector3f::Zero(), a = -Vector3f::UnitZ();
  std::vector<Vector3f> kept = centres;
  for (int pass = 0; pass < 3; ++pass) {
    PrincipalLine(kept, m, a);
    std::vector<float> off;
    for (const Vector3f& c : centres) off.push_back(((c - m) - (c - m).dot(a) * a).norm());
    std::vector<float> sorted = off;
    std::nth_element(sorted.begin(), sorted.begin() + static_cast<std::ptrdiff_t>(sorted.size() / 2), sorted.end());
    const float limit = std::max(1.5f * h, 2.0f * sorted[sorted.size() / 2]);
    std::vector<Vector3f> next;
    for (std::size_t i = 0; i < centres.size(); ++i)
      if (off[i] <= limit) next.push_back(centres[i]);
    if (static_cast<float>(next.size()) * h < 0.06f * H) break;
    kept = next;
  }
  if (a.z() > 0.0f) a = -a;
  c0 = m, axis = a;
  return true;
}

// A hand hanging by the hips with its palm towards the body, read in the
// horizontal slices from `from` (on the hand) up, out on its side `sgn`: in
// each slice the row at the hand's depth is followed out to its outer
// surface, and the run of solid front to back one voxel in from there is the
// hand's width across the palm (its flat side faces the trunk), then the
// wrist's and the forearm's. Answers the height of the first slice, no higher
// than `topZ`, where that run falls under kWristOverPalm of the widest run
// below it: a big palm's end, where the palm is at least kLeastBigPalm of the
// height wide, ran on for kLeastPalmRun of it, and the forearm past it stays
// under kForearmUnderPalm of its width for kForearmPastPalm of the height.
// NaN where there is none: a palm that narrows sooner (a common hand's, its
// wrist already found), a run that widens again past the narrowing (a thick
// or armoured forearm narrowing at the elbow), a run lost or growing past a
// fifth again of the first slice's (the hip taken in, or a forearm lying
// against the waist), wider than kMostBigPalm (a shield or a prop held
// against the forearm), or the outer surface leaping by over three voxels;
// and a narrowing whose forearm is not followed that far (it is followed past
// `topZ`), since a lost forearm confirms no wrist.
constexpr float kWristOverPalm = 0.7f, kLeastBigPalm = 0.075f, kPalmGrowth = 1.2f, kLeastPalmRun = 0.055f,
                kMostBigPalm = 0.1f, kForearmUnderPalm = 0.8f, kForearmPastPalm = 0.03f;
// A big cartoon hand is no longer than this share of the height.
constexpr float kMostBigHand = 0.2f;
// The least length of a steeply hanging hand whose arm reaches `reach`
// from the tip (or the fingers' end) to the shoulder.
float LeastHangingHand(float reach, float H) {
  return std::min(kHandShareOfArm * reach - kHangingHandMargin * H, kMostBigHand * H);
}
// An arm hanging this steeply (its drop over its outward and forward run)
// lies along the slices' normal: a hand slanting more is cut along its length.
constexpr float kSteepDropOverOut = 3.0f;
float PalmNarrowsUpTheSide(const detail::Volume& v, const Vector3f& from, float topZ, float sgn, float H) {
  const float h = v.h;
  const int step = sgn > 0.0f ? 1 : -1;
  float xc = from.x(), yc = from.y(), prevOut = std::numeric_limits<float>::quiet_NaN(), widest = 0.0f, first = 0.0f;
  float narrowAt = std::numeric_limits<float>::quiet_NaN();  // where the palm narrowed
  for (int z = SliceAt(v, from.z()), z1 = SliceAt(v, topZ); z < v.nz && (z <= z1 || std::isfinite(narrowAt)); ++z) {
    const int yi = static_cast<int>(std::lround((yc - v.origin.y()) / h));
    const int ci = static_cast<int>(std::lround((xc - v.origin.x()) / h));
    if (yi < 0 || yi >= v.ny || ci < 0 || ci >= v.nx || !v.inside[v.Index(ci, yi, z)]) break;
    int outX = ci;
    while (outX + step >= 0 && outX + step < v.nx && v.inside[v.Index(outX + step, yi, z)]) outX += step;
    const float out = v.origin.x() + h * static_cast<float>(outX);
    if (std::isfinite(prevOut) && std::fabs(out - prevOut) > 3.0f * h) break;
    prevOut = out;
    const int x = outX - step;
    if (x < 0 || x >= v.nx) break;
    int y0 = -1, y1 = -1;
    ForEachRunAlongY(v, x, z, [&](int a, int b) {
      if (a <= yi && yi < b) y0 = a, y1 = b;
    });
    if (y0 < 0) break;
    const float run = h * static_cast<float>(y1 - y0);
    const float here = v.origin.z() + h * static_cast<float>(z);
    if (std::isfinite(narrowAt)) {
      if (run >= kForearmUnderPalm * widest) return std::numeric_limits<float>::quiet_NaN();
      if (here - narrowAt >= kForearmPastPalm * H) return narrowAt;
    } else if (widest >= kLeastBigPalm * H && run < kWristOverPalm * widest) {
      if (here - from.z() < kLeastPalmRun * H) return std::numeric_limits<float>::quiet_NaN();
      narrowAt = here;
    } else if ((first > 0.0f && run > kPalmGrowth * first + h) || run > kMostBigPalm * H) {
      break;
    }
    if (first <= 0.0f) first = run;
    widest = std::max(widest, run);
    yc = v.origin.y() + h * 0.5f * static_cast<float>(y0 + y1 - 1), xc = out - sgn * 2.0f * h;
  }
  return std::numeric_limits<float>::quiet_NaN();
}

// A hand hanging steeply against the side of a thigh or a hip that the
// solid joins it to shows its fingers only as a layer on that side: the
// hand's outer side stands out past the thigh's by the fingers' thickness
// down to their end, where the outline steps in to the thigh's. The tip
// found for such a hand may be its thumb's end, jutting forward from the
// palm part way down the hand: the fingers run on below it, and the
// surface shows no end of theirs apart from the thigh (see
// SurfaceHandEndsUnder). Read down from the tip's height, over the depth
// from a little in front of the tip to a palm's width behind it (see
// kFingersBandFront), the outermost solid in each slice, out from a column
// kFingersInFromTheTip in from the tip: the fingers end at the last slice
// before the outline falls in by kFingersStepIn or more within two slices,
// and stays in on the next, no more than a big hand's length (kMostHand)
// under the tip. NaN where the outline shows no such step, or where that
// column holds no solid in the band (a hand hanging free ends at its tip).
// `depth` gets the middle, front to back, of the outermost rows at that end.
// (A thigh tapering down its side draws the outline in as far, but slowly.)
constexpr float kFingersStepIn = 0.012f, kFingersInFromTheTip = 0.02f;
// The band of depth read: from this far (share of the height) in front of
// the tip to this far behind it (a thumb juts 0.03 to 0.06 in front of the
// palm's middle).
constexpr float kFingersBandFront = 0.01f, kFingersBandBack = 0.06f;
float FingersEndDownTheSide(const detail::Volume& v, const Vector3f& tip, float sgn, float H, float& depth) {
  const float h = v.h;
  const int step = sgn > 0.0f ? 1 : -1;
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const int xi = static_cast<int>(std::lround((tip.x() - sgn * kFingersInFromTheTip * H - v.origin.x()) / h));
  const int y0 = std::max(0, static_cast<int>(std::lround((tip.y() - kFingersBandFront * H - v.origin.y()) / h)));
  const int y1 =
      std::min(v.ny - 1, static_cast<int>(std::lround((tip.y() + kFingersBandBack * H - v.origin.y()) / h)));
  if (xi < 0 || xi >= v.nx || y0 > y1) return nan;
  // How many voxels out from xi the solid reaches in slice z over the band
  // (-1 where xi holds none), and the middle of the rows reaching that far.
  auto outline = [&](int z, float& middle) {
    int best = -1, from = 0, to = 0;
    for (int y = y0; y <= y1; ++y) {
      if (!v.inside[v.Index(xi, y, z)]) continue;
      int x = xi;
      while (x + step >= 0 && x + step < v.nx && v.inside[v.Index(x + step, y, z)]) x += step;
      const int out = step * (x - xi);
      if (out > best)
        best = out, from = to = y;
      else if (out == best)
        to = y;
    }
    middle = v.origin.y() + h * 0.5f * static_cast<float>(from + to);
    return best;
  };
  const int top = SliceAt(v, tip.z()), bottom = SliceAt(v, tip.z() - kMostHand * H);
  const int least = std::max(1, static_cast<int>(std::lround(kFingersStepIn * H / h)));
  std::vector<int> outs;
  std::vector<float> middles;
  for (int z = top; z >= bottom; --z) {
    float middle = 0.0f;
    const int out = outline(z, middle);
    if (out < 0) return nan;
    outs.push_back(out), middles.push_back(middle);
  }
  for (std::size_t k = 2; k + 1 < outs.size(); ++k) {
    const int before = std::max(outs[k - 1], outs[k - 2]);
    if (outs[k] <= before - least && outs[k + 1] <= before - least) {
      const std::size_t last = outs[k - 1] >= outs[k - 2] ? k - 1 : k - 2;
      depth = middles[last];
      return v.origin.z() + h * static_cast<float>(top - static_cast<int>(last));
    }
  }
  return nan;
}
// A hanging hand's thumb juts forward off the inner front of its palm, and
// the tip found for a hand whose fingers the solid joins to the hip or the
// thigh behind and under them may be the thumb's end. Above such a tip, up
// to the thumb's root, lies the palm, and behind it the fingers hang on
// down: within a palm's depth behind the tip the hand's outer side (its
// back, the fingers' outer side) stands out past the thumb by the palm's
// thickness, 0.025 to 0.055 of the height, at every height. Above a
// fingers' end lie the fingers alone, their outer side a finger's
// thickness out at most. The least reach of the solid out past the tip
// (sgn: +1 for the hand at +x) over the slices from the tip's height to
// kPalmOverTheThumb above it, each slice's outermost solid within
// kOutPastTheThumb out over the rows from kFingersBandFront in front of the
// tip to kFingersBandBack behind it; kOutPastTheThumb where some slice
// holds solid that far out, or none at all near the tip.
constexpr float kPalmOverTheThumb = 0.04f, kOutPastTheThumb = 0.1f;
float OutPastTheThumb(const detail::Volume& v, const Vector3f& tip, float sgn, float H) {
  const float h = v.h;
  const int step = sgn > 0.0f ? 1 : -1;
  const int xi = static_cast<int>(std::lround((tip.x() - v.origin.x()) / h));
  const int reach = static_cast<int>(std::lround(kOutPastTheThumb * H / h));
  const int y0 = std::max(0, static_cast<int>(std::lround((tip.y() - kFingersBandFront * H - v.origin.y()) / h)));
  const int y1 = std::min(v.ny - 1, static_cast<int>(std::lround((tip.y() + kFingersBandBack * H - v.origin.y()) / h)));
  const int bottom = std::max(0, SliceAt(v, tip.z())),
            top = std::min(v.nz - 1, SliceAt(v, tip.z() + kPalmOverTheThumb * H));
  int least = reach;
  for (int z = bottom; z <= top; ++z) {
    int best = -reach;  // how far out past the tip this slice's solid reaches
    for (int y = y0; y <= y1 && best < reach; ++y)
      for (int d = reach; d > best; --d) {
        const int x = xi + step * d;
        if (x >= 0 && x < v.nx && v.inside[v.Index(x, y, z)]) {
          best = d;
          break;
        }
      }
    if (best <= -reach) return kOutPastTheThumb * H;
    least = std::min(least, best);
  }
  return h * static_cast<float>(least);
}
// A tip whose hand stands this far (share of the height) or more out past
// it (see OutPastTheThumb) is a thumb's, and no farther than
// kMostPalmPastTheThumb: what stands farther out is no palm (a shield, the
// thigh of a hand hanging in front of it).
constexpr float kLeastPalmPastTheThumb = 0.024f, kMostPalmPastTheThumb = 0.06f;
// A thumb jutting off the palm puts its tip this far (share of the height)
// or more in front of the shoulder: the fingers' end of a hand hanging
// straight lies 0.02 to 0.05 in front of it.
constexpr float kThumbAheadOfTheShoulder = 0.05f;
// The wrist lies over a hanging thumb's tip by this share of the reach
// from the tip to the shoulder (0.13 to 0.16 on slender and bulky bodies,
// short and long arms alike), and behind it by about as large a share
// (kThumbJutShareOfTheArm: the thumb's jut off the palm, 0.045 to 0.09 of
// the height), though no farther back than kWristAheadOfTheShoulder in
// front of the shoulder: a hanging forearm comes down a little in front of
// its shoulder.
constexpr float kThumbShareOfTheArm = 0.14f, kThumbJutShareOfTheArm = 0.15f, kWristAheadOfTheShoulder = 0.015f;
// A thumb's tip taken for a hand's end lies this far (share of the height)
// above the fingers' end read under it (see FingersEndDownTheSide): about
// half a hand's length (0.055 to 0.07 where the tip was the thumb's, the
// wrist 0.045 above it). A step found nearer the tip is the hand's own end
// at its tip, and one farther under it the thigh's (a knee, a stride).
constexpr float kThumbOverTheFingers[2] = {0.04f, 0.07f};

// The hanging line of an arm read from its hand (the tip, or the hand's
// last own section) up to `topZ`: from the arm's middle in each slice, else
// holding the hand's depth, else from a little higher up the hand (see
// HangingArmLine).
bool HangingArmLineFromTheHand(const detail::Volume& v, const Vector3f& from, float topZ, float sgn, float H,
                               Vector3f& c0, Vector3f& axis) {
  return HangingArmLine(v, from, topZ, sgn, H, c0, axis) || HangingArmLine(v, from, topZ, sgn, H, c0, axis, true) ||
         HangingArmLine(v, from, topZ, sgn, H, c0, axis, true, 0.03f);
}

// The share of the reach from the body's middle to the wrist within which a
// level arm's shoulder lies. A slender arm's joint sits over its armpit, and
// the share only bounds arms hung against a wide chest. A thick arm (a bulky
// body, heavy muscles, a fat trunk) sits on a trunk whose flesh reaches out
// past the joint under it: the armpit lies far out (further still under a
// mantle of flesh round a neckless head, which buries the upper arm's top),
// while the joint stays where the skeleton puts it, about 0.26 to 0.3 of the
// reach out from the middle whatever the bulk. From a radius of 0.03 of the
// height to 0.035 the share tightens from 0.36 to 0.3.
float LevelArmReachShare(float radius, float H) {
  return 0.36f - 0.06f * std::clamp((radius - 0.03f * H) / (0.005f * H), 0.0f, 1.0f);
}

// A wrist further than this share of the height from the body's middle ends
// a long arm (a brute's or an ape's build).
constexpr float kLongArmReach = 0.44f;

// A usual adult's wrist lies about this share of the height out from the
// body's middle in a T pose (a slender shoulder's tenth of the height, and
// the arm's three tenths).
constexpr float kUsualArmReach = 0.4f;

// How surely an upper arm is thick with flesh (fat, heavy muscles), 0 to 1:
// its radius `radius` past 0.03 of the height (to 0.035), and its middle
// swollen well past its wrist (`swell` times the wrist's radius, 1.34 to
// 1.4 and more). A shell of even thickness (armour, a stiff sleeve)
// thickens the wrist as much and swells nothing.
float FleshyArm(float radius, float swell, float H) {
  return std::clamp((radius - 0.03f * H) / (0.005f * H), 0.0f, 1.0f) * std::clamp((swell - 1.34f) / 0.06f, 0.0f, 1.0f);
}

// The crest of a level arm's top outline seen at the depth of its line
// (`c0`, `axis`): going in from `joinX` towards the neck, the top of the
// solid run over the arm's centre line in each column. Answers the x of
// the highest column where the outline dips again by `dip` further in
// before the neck's side (0.06 of the height out from `midX`), or NaN.
float TopOutlineCrest(const detail::Volume& v, const Vector3f& c0, const Vector3f& axis, float joinX, float midX,
                      float sgn, float dip, float H) {
  const float h = v.h;
  const int yi = std::clamp(static_cast<int>(std::lround((c0.y() - v.origin.y()) / h)), 0, v.ny - 1);
  float bestZ = -std::numeric_limits<float>::infinity(), bestX = std::numeric_limits<float>::quiet_NaN();
  float lowest = std::numeric_limits<float>::infinity();
  std::vector<std::pair<float, float>> tops;
  for (float x = joinX; sgn * (x - midX) > 0.06f * H; x -= sgn * h) {
    const int xi = static_cast<int>(std::lround((x - v.origin.x()) / h));
    const float zc = c0.z() + (x - c0.x()) * axis.z() / axis.x();
    int zi = static_cast<int>(std::lround((zc - v.origin.z()) / h));
    if (xi < 0 || xi >= v.nx || zi < 0 || zi >= v.nz || !v.inside[v.Index(xi, yi, zi)])
      return std::numeric_limits<float>::quiet_NaN();
    while (zi + 1 < v.nz && v.inside[v.Index(xi, yi, zi + 1)]) ++zi;
    const float top = v.origin.z() + h * static_cast<float>(zi);
    tops.emplace_back(x, top);
    // (The dip counts only inwards of the highest column so far.)
    if (top > bestZ) bestZ = top, bestX = x, lowest = top;
    lowest = std::min(lowest, top);
  }
  if (!(bestZ - lowest >= dip)) return std::numeric_limits<float>::quiet_NaN();
  // The middle of the crest's flat top.
  float outer = bestX, inner = bestX;
  for (const auto& [x, top] : tops)
    if (top >= bestZ - 0.5f * h) {
      if (sgn * (x - outer) > 0.0f) outer = x;
      if (sgn * (x - inner) < 0.0f) inner = x;
    }
  return 0.5f * (outer + inner);
}

// Degrees in a radian.
constexpr float kDegPerRadian = 180.0f / 3.14159265f;

// How far, in radians, a line along `axis` (either way along it) leans
// forward out of the side plane, towards the hand (`towardHand` points there).
float ForwardLean(const Vector3f& axis, const Vector3f& towardHand) {
  const float forward = axis.dot(towardHand) >= 0.0f ? -axis.y() : axis.y();
  return std::asin(std::clamp(forward, -1.0f, 1.0f));
}

// How surely an upper arm along `axis` is swung far forward out of the side
// plane, towards the hand: 0 up to 30 degrees out of it, 1 from 50.
float SwungFarForward(const Vector3f& axis, const Vector3f& towardHand) {
  const float swing = ForwardLean(axis, towardHand) * 180.0f / 3.14159265f;
  return std::clamp((swing - 30.0f) / 20.0f, 0.0f, 1.0f);
}

// Whether a shoulder at `x` lies across the body's middle from its own side
// (`sgn`: +1 on the left, -1 on the right). No arm's line takes its shoulder
// there: such a line is none of the arm's (a hand hanging against the thigh
// whose level sets run on in across the hips gives only the hand's own slant,
// nearly level while the wrist lies far below the shoulders' height).
bool AcrossTheMiddle(float x, float midX, float sgn) { return sgn * (x - midX) < 0.0f; }

// True where x lies outside the solid's box across: a joint there is on no
// line through the body (a line read nearly level through an arm that hangs,
// taken up to the shoulders' height, runs far out of it).
bool OutsideTheBox(float x, const detail::Volume& v) {
  return x < v.origin.x() || x > v.origin.x() + v.h * static_cast<float>(v.nx - 1);
}

// A shoulder read along an arm's line that stands more than this share of
// the height under the shoulders' height (below the neck's base), or, for an
// arm lost in the trunk, out past the trunk's side, is none of the arm's.
constexpr float kShoulderOffItsPlace = 0.1f;
// How far under the shoulders' height a lowered arm's line may leave its
// shoulder before where it meets that height tells whether it is the arm's.
constexpr float kLineUnderTheShoulders = 0.02f;
// How far an arm is lowered, in degrees, before its line tipped in to the
// body's middle tells that the line is not its own.
constexpr float kArmDropTippedIn = 46.0f;

// An outline step along a lowered arm's line that stands more than
// kStepOverTheShoulders of the height over the shoulders' height and less
// than kStepByTheNeck of it out from the body's middle is the side of the
// neck or of a big head's jaw, not a shoulder's cap.
constexpr float kStepOverTheShoulders = 0.05f;
constexpr float kStepByTheNeck = 0.08f;

// A wrist hanging less than this many degrees ahead of the trunk's middle
// depth, seen from the shoulders' height, hangs in the side plane: a line
// leaning far forward from it is none of its arm's.
constexpr float kWristAheadOfADeepLine = 10.0f;

// A hanging arm's shoulder lies within its upper arm, whose outer side is the
// body's outline at the shoulder's height even where its inner side lies
// against the trunk: a joint read deeper inside that outline than this share
// of the height (a line tilted in by sections that run into the trunk, or by
// a hand's few) is none of the arm's.
constexpr float kShoulderInsideTheArm = 0.11f;

// How far in from that outline such an arm's shoulder lies, as a share of
// the height: the upper arm's girth on the bulky, armoured or clothed trunks
// whose arms lie against them, with the flesh or the shell over its outer
// side (0.04 to 0.1 of the height on such bodies, about 0.06 on most; the
// chest's side, widened there by the arm itself, lies further out on many).
constexpr float kShoulderInFromTheOutline = 0.06f;

// The thickest upper arm's girth as a share of the height (see above): a
// hanging arm's shoulder lies no deeper than this inside the body's outline
// at the shoulders' height, and no less deep than a slender upper arm's
// half girth.
constexpr float kThickestUpperArm = 0.1f, kSlenderUpperArm = 0.03f;
// Two arms hanging down the sides of a trunk whose outline at the
// shoulders' height lies no more than kOutlinesAlike (a share of the
// height) further out on one side than on the other hang from joints about
// as deep inside it: a joint read deeper than its mirror by more than
// kShoulderDeeperThanItsMirror lies on a line tipped in.
constexpr float kOutlinesAlike = 0.02f, kShoulderDeeperThanItsMirror = 0.025f;
// An arm whose shoulder stands this many times higher over the wrist than
// the wrist lies out from the trunk's middle hangs well down (56 degrees
// and more), its shoulder in the row of the trunk's outline.
constexpr float kShoulderRowDropOverOut = 1.5f;

// An arm hanging steeply and swung forward whole that joins the trunk's
// sections low (by the hand or the forearm against a skirt, pouches or the
// hip) shows its upper arm on its own above the join: the middle, front to
// back, of the solid's column through it at kUpperArmLowAlong and
// kUpperArmHighAlong of the way from the join up to the shoulder's place
// gives the upper arm's own slant, and followed on up to the shoulder's
// height it reaches the joint's depth. The forearm's and the hand's
// sections the arm's line was read from lean less (a hand turned about the
// wrist, the sections' inner side lost to the cloth): stepped back along
// that line from the join, the shoulder stayed 5 to 8 % of the height in
// front of its place.
constexpr float kUpperArmLowAlong = 0.6f, kUpperArmHighAlong = 0.8f;
// The upper arm leans forward from its shoulder by at least this much (a
// tangent, about 6 degrees) before its slant is taken, and is taken wholly
// from kUpperArmLeanRamp more (about 8 degrees): one hanging nearly in the
// side plane tells its depth by the join already. A slant past
// kUpperArmLeansMost (35 degrees) is no hanging upper arm's: the points
// read lie on hair hanging beside the arm or on the trunk behind it.
constexpr float kUpperArmLeansLeast = 0.1f, kUpperArmLeanRamp = 0.04f, kUpperArmLeansMost = 0.7f;
// A joint read this share of the height or less in front of where the upper
// arm's own slant reaches at its height keeps its depth.
constexpr float kShoulderAheadOfTheUpperArm = 0.01f;
// The forearm swings with the upper arm or further forward (an elbow bends
// forward only): seen from the joint the slant would give, a swung arm's
// wrist hangs ahead by 0.7 of the upper arm's slant or more. One that hangs
// ahead by less than kWristFollowsTheSlant of it (taken wholly from
// kWristFollowsTheSlantRamp more) tells no swing: the slant read is long
// hair or hair cards hanging over the back of the upper arm, deepening its
// column further up (arms hanging in the side plane, their wrists ahead by
// 0.15 to 0.55 of it, went 1 to 2.5 % of the height back).
constexpr float kWristFollowsTheSlant = 0.6f, kWristFollowsTheSlantRamp = 0.1f;
// The depth at the shoulder's height `topZ` along the upper arm's own slant
// (see kUpperArmLowAlong), the column read at each point from `x`, or from
// the first solid in from it within a slender upper arm's girth (a chest's
// side read wide leaves `x` out past the arm), on side `sgn`; NaN where
// either point shows no solid or the slant lies outside kUpperArmLeansLeast
// to kUpperArmLeansMost. `lean` gets the slant's tangent.
float UpperArmOwnDepth(const detail::Volume& v, const Vector3f& join, float topZ, float x, float sgn, float H,
                       float& lean) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  auto middleAt = [&](float f) {
    Vector3f p(join.x() + f * (x - join.x()), 0.0f, join.z() + f * (topZ - join.z()));
    float y = ColumnMiddleY(v, p);
    for (float d = v.h; !std::isfinite(y) && d <= kSlenderUpperArm * H; d += v.h)
      y = ColumnMiddleY(v, p - Vector3f(sgn * d, 0.0f, 0.0f));
    return Vector3f(p.x(), y, p.z());
  };
  const Vector3f lo = middleAt(kUpperArmLowAlong), hi = middleAt(kUpperArmHighAlong);
  if (!std::isfinite(lo.y()) || !std::isfinite(hi.y()) || hi.z() - lo.z() <= v.h) return nan;
  lean = (hi.y() - lo.y()) / (hi.z() - lo.z());
  if (lean < kUpperArmLeansLeast || lean > kUpperArmLeansMost) return nan;
  return hi.y() + lean * (topZ - hi.z());
}

// The flesh or the shell that widens a bulky trunk round its shoulders (fat,
// heavy muscles, armour) lies mostly outside the joints: the body's outline
// at the shoulders' height moves out about two and a half times as far as
// the joint does. A hanging arm's joint lies no further out from the body's
// middle than this share of that outline's distance from the middle, plus
// this share of the height (0.1 of the height on a lean body whose outline
// lies 0.13 out, 0.13 on one whose outline lies 0.2 out).
constexpr float kShoulderShareOfTheOutline = 0.4f, kShoulderOutPastTheShare = 0.05f;
// The joints under that flesh lie about as far apart on slender and heavy
// trunks alike: an arm hanging from them lies no nearer the body's middle
// than this share of the outline's distance from the middle, plus this
// share of the height (0.083 of the height on a slender trunk whose outline
// lies 0.115 out, 0.102 on a heavy one whose outline lies 0.17 out; the
// joints lie 0.08 to 0.1 and 0.1 to 0.11 out on such bodies).
constexpr float kShoulderLeastShareOfTheOutline = 1.0f / 3.0f, kShoulderLeastPastTheShare = 0.045f,
                kOutlineTellsTheLeast = 0.1f;

// How far in from the solid's outline on its side `sgn` the point `p` lies:
// along the row at p's depth and height, from p out through the solid to
// its last cell (a gap, such as between an arm and the trunk, ends the walk).
// NaN where p lies outside the solid or its grid.
float DepthInFromTheOutline(const detail::Volume& v, const Vector3f& p, float sgn) {
  const int xi = static_cast<int>(std::lround((p.x() - v.origin.x()) / v.h)),
            yi = static_cast<int>(std::lround((p.y() - v.origin.y()) / v.h)), zi = SliceAt(v, p.z());
  if (xi < 0 || xi >= v.nx || yi < 0 || yi >= v.ny || !v.inside[v.Index(xi, yi, zi)])
    return std::numeric_limits<float>::quiet_NaN();
  const int step = sgn > 0.0f ? 1 : -1;
  int x = xi;
  while (x + step >= 0 && x + step < v.nx && v.inside[v.Index(x + step, yi, zi)]) x += step;
  return v.h * static_cast<float>(std::abs(x - xi));
}

// The body's outline on the side `sgn` at the height z, read along the row
// through the joint at x: at the middle depth of the solid's column there
// (or of the trunk's, where the joint lies outside the solid), out from the
// joint to the solid's surface, or, from a joint outside the solid, in
// towards the body's middle to the first solid. (Read from the joint, not
// from the body's outermost solid, so that a hand, a weapon or a wing
// standing off the body is not taken for it.) NaN where no solid lies
// between the joint and the middle.
float OutlineAtTheShoulder(const detail::Volume& v, float x, float z, float midX, float sgn) {
  const int zi = SliceAt(v, z);
  float y = ColumnMiddleY(v, Vector3f(x, 0.0f, z));
  if (!std::isfinite(y)) y = TrunkMiddleDepth(v, midX, zi, std::numeric_limits<float>::quiet_NaN());
  if (!std::isfinite(y)) return std::numeric_limits<float>::quiet_NaN();
  const float in = DepthInFromTheOutline(v, Vector3f(x, y, z), sgn);
  if (std::isfinite(in)) return x + sgn * in;
  const int yi = static_cast<int>(std::lround((y - v.origin.y()) / v.h));
  if (yi < 0 || yi >= v.ny) return std::numeric_limits<float>::quiet_NaN();
  const int step = sgn > 0.0f ? -1 : 1;
  const int xm = static_cast<int>(std::lround((midX - v.origin.x()) / v.h));
  for (int xi = static_cast<int>(std::lround((x - v.origin.x()) / v.h)); step * (xm - xi) >= 0; xi += step)
    if (xi >= 0 && xi < v.nx && v.inside[v.Index(xi, yi, zi)]) return v.origin.x() + v.h * static_cast<float>(xi);
  return std::numeric_limits<float>::quiet_NaN();
}

// Down from the shoulders' height z read from the neck, the body's outline
// on the side `sgn` (see OutlineAtTheShoulder, read from x) over an arm
// hanging steeply: on a hunched body a hump slopes from behind the neck
// down onto the upper arms, the column's narrowing is read up where the
// hump meets the head, and the shoulders' height read from it stood 4 to
// 10 % of the height over the shoulders, on the hump's slope. The outline
// then keeps widening under that height, as steeply as the hump slopes,
// and stands still (within a cell for kOutlineStillFor of the height) down
// the arm's outer side from the shoulder's top on. Answers the height where
// it first reaches the width it stands at, where that lies more than
// kOutlineStillUnder of the height under z and the outline widened on the
// way down to it by kOutlineWidensOver of the height and by at least
// kOutlineSlopeLeast of the height it fell (a shoulder's round top, or a
// weak slope, tells nothing); NaN otherwise, or where the outline is still
// at z already or stands still nowhere within kOutlineSearchedUnder.
constexpr float kArmDropLevelsTheOutline = 60.0f, kOutlineStillUnder = 0.025f, kOutlineWidensOver = 0.01f,
                kOutlineSlopeLeast = 0.45f, kOutlineStillFor = 0.03f, kOutlineSearchedUnder = 0.12f;
// Both sides' outlines stand still within kOutlinesLevelApart of the height
// of each other on a hunched body (a hump slopes onto both arms); the
// shoulder joint lies kShoulderUnderTheOutlinesLevel of the height under
// the shoulder's top, and no further than kShoulderOverTheLevelMost under
// the height read from the neck.
constexpr float kOutlinesLevelApart = 0.015f, kShoulderUnderTheOutlinesLevel = 0.02f,
                kShoulderOverTheLevelMost = 0.1f;
float OutlineLevelsUnder(const detail::Volume& v, float x, float z, float midX, float sgn, float H) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const int still = std::max(2, static_cast<int>(std::lround(kOutlineStillFor * H / v.h)));
  const int steps = static_cast<int>(std::lround(kOutlineSearchedUnder * H / v.h));
  std::vector<float> out;
  for (int k = 0; k <= steps + still; ++k) {
    const float o = OutlineAtTheShoulder(v, x, z - v.h * static_cast<float>(k), midX, sgn);
    if (!std::isfinite(o)) return nan;
    out.push_back(sgn * (o - midX));
  }
  for (int k = 0; k <= steps; ++k) {
    float lo = out[static_cast<std::size_t>(k)], hi = lo;
    for (int j = k; j <= k + still; ++j) {
      lo = std::min(lo, out[static_cast<std::size_t>(j)]);
      hi = std::max(hi, out[static_cast<std::size_t>(j)]);
    }
    if (hi - lo > 1.5f * v.h) continue;
    // (Still within a cell from here on: the shoulder's top is where the
    // outline first reaches the widest it stands at, the last cell of the
    // slope counted in.)
    if (k == 0) return nan;
    int top = k;
    while (out[static_cast<std::size_t>(top)] < hi - 0.5f * v.h) ++top;
    const float at = z - v.h * static_cast<float>(top);
    return z - at > kOutlineStillUnder * H && hi - out[0] > kOutlineWidensOver * H &&
                   hi - out[0] >= kOutlineSlopeLeast * (z - at)
               ? at
               : nan;
  }
  return nan;
}

// The upper arm's own middle, front to back, a little under the shoulder
// joint at `p` of an arm hanging on the side `sgn`: the solid's column just
// inside the body's outline (kUpperArmReadIn of the height in from it),
// kUpperArmReadUnder of the height under the joint. That column runs
// through the upper arm alone, beside the trunk or pressed against it, and
// neither hair nor a hump behind the back nor the chest's front reaches
// it. NaN where no outline is found there.
constexpr float kUpperArmReadUnder = 0.03f, kUpperArmReadIn = 0.015f;
float UpperArmMiddleDepth(const detail::Volume& v, const Vector3f& p, float midX, float sgn, float H) {
  const float z = p.z() - kUpperArmReadUnder * H;
  const float outline = OutlineAtTheShoulder(v, p.x(), z, midX, sgn);
  if (!std::isfinite(outline)) return std::numeric_limits<float>::quiet_NaN();
  return ColumnMiddleY(v, Vector3f(outline - sgn * kUpperArmReadIn * H, 0.0f, z));
}
// A lost arm's joint read further than this share of the height in front of
// or behind its upper arm's middle (see UpperArmMiddleDepth) moves onto it,
// wholly from kShoulderOffTheUpperArm plus kShoulderOffTheUpperArmRamp.
constexpr float kShoulderOffTheUpperArm = 0.02f, kShoulderOffTheUpperArmRamp = 0.01f;

// A hanging arm's wrist lies no further below the neck's base than this
// share of the height: the upper arm and the forearm of long arms (about
// 0.4 of the height from the shoulder to the wrist) and the shoulder's
// rise to the neck.
constexpr float kWristToNeck = 0.45f;
// A hand hanging onto the cloth under it reaches at least this share of
// the height below where its arm's level sets join the solid (a level arm's
// fingers droop a hundredth or two).
constexpr float kHandUnderItsJoin = 0.05f;
// Above the reach of lost arms, a neck is narrower across than this share
// of the narrowest section within the reach (a waist), and the shoulders
// widen the column to twice the neck within this share of the height
// under it.
constexpr float kNeckUnderTheWaist = 0.75f, kShouldersUnderTheNeck = 0.06f;
// A helmet's rim over a hidden neck has a head at least kHeadOverTheRim
// times as wide within kHeadOverTheRimWithin of the height above it.
constexpr float kHeadOverTheRim = 1.2f, kHeadOverTheRimWithin = 0.1f;
// Arms hanging steeply (lost in the trunk, or their line from the join to
// the wrist or their hand 60 degrees or more below the horizontal) hang
// their wrists an upper arm and a forearm under the shoulders: the neck's
// base, a throat and the shoulders' top under a helmet's rim lie at least
// this share of the height above the wrists (0.22 or more on short arms hanging 65 degrees
// down; the trunk's waist between such arms, where they part from it, lies
// 0.06-0.16 above them). It is taken over the lower wrist: a wrist read up
// the forearm lifts no neck.
constexpr float kSteepHang = 1.05f, kNeckOverHangingWrists = 0.18f;
// Long arms hanging that steeply beside a trunk's waist: how far out past
// the wrist (share of the height) an arm's section may reach, and how
// much of the span across both arms and the waist the column right above
// covers where the arms merge with it (0.95 or more over the generated
// long-armed bodies; a head above a neck spans 0.2-0.76 of the shoulders'
// caps, wings or hair beside the neck), within this share of the height
// over where the column first widens half as much again.
constexpr float kHandBreadth = 0.05f, kSpansTheArms = 0.85f, kArmsMergeOver = 0.03f;

// Under a hat's brim, the least drop (share of the height) from the brim to
// the head's base: from the brow to the chin of the smallest head.
constexpr float kBrowToNeck = 0.03f;

// A hat over a head's face: the chin lies kBrimToChin of the brow's width
// under the brim; the column widening past the brow's width by
// kHatOverTheFaceWidens under the brim, at no more than kHatOverTheFaceSeen
// of that drop (fading in over 0.15 of it), hides the chin.
constexpr float kBrimToChin = 0.6f, kHatOverTheFaceWidens = 1.2f, kHatOverTheFaceSeen = 0.9f;

// A column whose width doubles more than this share of the height under the
// head's narrowing doubles down the arms, not at the shoulders under it.
constexpr float kDoublesDownTheArms = 0.15f;

// The highest wrist of the arms that hang (those not raised, their wrists
// well above their joins: see ArmJoinBelowNeck) when every one of them is
// lost in the trunk behind its wrist, so that their joins lie by the hands;
// NaN when any such arm joins the trunk further up, or none hangs. A hand
// hanging down onto a skirt's flare or a robe joins the solid there, its
// arm free above: its level sets come up from the hand, and the arm's join
// lies under its wrist, the hand's tip far below (a level arm's join is
// level with its wrist and hand). Such an arm tells nothing of the armpit
// either.
float LostWristsTop(const bool (&lost)[2], const float (&joinZ)[2], const Vector3f (&wrist)[2],
                    const Vector3f (&tip)[2], float H) {
  float top = std::numeric_limits<float>::quiet_NaN();
  for (int s = 0; s < 2; ++s) {
    if (wrist[s].z() > joinZ[s] + 0.05f * H) continue;
    const bool byTheHand = joinZ[s] < wrist[s].z() && tip[s].z() < joinZ[s] - kHandUnderItsJoin * H;
    if (!lost[s] && !byTheHand) return std::numeric_limits<float>::quiet_NaN();
    top = std::isnan(top) ? wrist[s].z() : std::max(top, wrist[s].z());
  }
  return top;
}

// An upper arm's line `axis` turned to point from the torso outwards: out
// to the arm's side (`sgn`), or, on an arm hanging so straight that its line
// hardly leans out either way (the sections' own unevenness then decides
// its lean: a robot's box-shaped arm), towards the wrist (`towardWrist`,
// from the upper arm's middle), down the arm.
Vector3f OutwardAlongTheArm(const Vector3f& axis, float sgn, const Vector3f& towardWrist) {
  const bool out = std::fabs(axis.x()) < 0.2f ? axis.dot(towardWrist) >= 0.0f : sgn * axis.x() > 0.0f;
  return out ? axis : Vector3f(-axis);
}

// Along a level arm's chain, from the wrist w0 to `own`, where the level
// sets leap onto another part of the solid: an arm of rigid sections whose
// upper one runs on inside the trunk meets no side of the trunk, and its
// level sets pass from its own sections straight onto the whole chest, the
// section past the leap lying across the body's middle `midX` while the
// arm's last own one lies out at its side. Those past the leap are none of
// the arm's, however little bigger than a big hand's they are. The level
// sets may cross onto the chest in a step or two, each leaping on from the
// one before, as the arm meets the chest's top at a slant: the section past
// the leap is the first one past those steps.
bool LeapsOntoTheChest(const std::vector<Section>& ch, std::size_t w0, std::size_t own, float midX, float H, float h) {
  if (own <= w0 || own + 1 >= ch.size()) return false;
  std::size_t past = own + 1;
  while (past + 1 < ch.size() && past < own + 3 && LeapsOn(ch, past, h)) ++past;
  const Section &last = ch[own], &next = ch[past];
  const Vector3f run = last.centroid - ch[w0].centroid;
  const float sgn = last.centroid.x() > midX ? 1.0f : -1.0f;
  return std::fabs(run.x()) > 0.94f * run.norm() && sgn * (last.centroid.x() - midX) > 0.05f * H &&
         next.lo.x() < midX && next.hi.x() > midX && std::fabs(next.centroid.x() - midX) < 0.05f * H;
}

// The trunk's side under a level arm whose level sets leapt from its last
// own section `own` onto the whole chest (see LeapsOntoTheChest): it meets
// the trunk at no side, and the armpit is where the trunk seen under it
// ends. Going down from the arm's line, the first slice whose section across
// the middle ends inside where the arm's own sections end is the trunk's,
// clear of the arm: its side there. NaN where the arm's own sections end
// near the middle, or no slice within a twentieth of the height under the
// arm clears it.
float TrunkSideUnderTheArm(const Slices& sl, const detail::Volume& v, const Section& own, float midX, float sgn,
                           float H) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float ownX = own.centroid.x();
  if (sgn * (ownX - midX) <= 0.05f * H) return nan;
  for (int z = SliceAt(v, own.centroid.z()), lo = SliceAt(v, own.lo.z() - 0.05f * H); z >= lo; --z) {
    const Section* trunk = TrunkSection(sl.parts[static_cast<std::size_t>(z)], midX);
    if (!trunk) return nan;
    const float side = sgn > 0.0f ? trunk->hi.x() : trunk->lo.x();
    if (sgn * (ownX - side) > v.h) return sgn * (side - midX) > 0.05f * H ? side : nan;
  }
  return nan;
}

}  // namespace

Status EvaluateBodyJointsFacingFront(const Model& given, Skeleton& skeleton, Progress* progress, BodyInfo* info,
                                     bool beforeTheLegs) {
  Model uncaped;
  const Model& model = *WithoutCapes(given, uncaped);
  BodyAnalysis a;
  auto failed = [&](Status st) {
    if (info) info->failure = a.failure;
    return st;
  };
  if (info) info->failure.clear();
  Status st = detail::AnalyseBody(model, a, progress, 0.0f, 0.8f, beforeTheLegs);
  if (st != Status::Ok) return failed(st);
  const detail::Volume& v = a.vol;
  const float H = a.height, z0 = a.floorZ, h = v.h;
  auto zIndex = [&](float z) { return SliceAt(v, z); };
  // Balls of their own at an articulated body's joints (a mannequin's, a
  // robot's), at most a tenth of the height across.
  const std::vector<detail::RoundPiece> balls = detail::RoundPieces(model, 0.1f * H);

  Slices sl;
  sl.label.resize(static_cast<std::size_t>(v.nz));
  sl.parts.resize(static_cast<std::size_t>(v.nz));
  tbb::parallel_for(0, v.nz, [&](int z) {
    detail::SliceParts(v, z, sl.label[static_cast<std::size_t>(z)], sl.parts[static_cast<std::size_t>(z)]);
  });
  if (progress && !progress->Report(0.85f)) return Status::Cancelled;

  // ---- Legs: follow both legs up through slices until they join (crotch).
  const float cx = a.centreX;
  LegTrack legs[2];
  float crotchZ = -1.0f;
  bool legsHidden = false;
  float hem = 0.0f;           // how surely the legs join at a skirt's hem (0 to 1), not at the crotch
  float seenCrotchZ = -1.0f;  // where the legs were seen to join
  bool crotchRaised = false;  // an estimate above a skirt's hem, not where the legs were seen to join
  float robeHipOut = -1.0f;   // under a robe to the floor: the hips' distance out from the centre line
  float hiddenHipZ = -1.0f;   // over a hem: the hips' height from the waist above it (-1: no waist seen)
  bool underCloth = false;    // the legs followed up inside the cloth round them to where they meet
  float clothEdge[2] = {-1.0f, -1.0f};  // then: the height of each leg's last section seen below the cloth
  float waistCrotch = -1.0f;  // then: the crotch that the waist over the hem puts (-1: no waist seen)
  {
    // The lowest slice, from a tenth of the height down, where each side of
    // the centre holds a leg of its own (feet may touch, a robe may hide the
    // gap higher up).
    int zs = -1;
    int cur[2] = {-1, -1};
    std::vector<int> starts;
    for (int z = zIndex(z0 + 0.10f * H), zEnd = zIndex(z0 + 0.02f * H); z >= zEnd; --z) starts.push_back(z);
    for (int z = zIndex(z0 + 0.10f * H) + 1, zEnd = zIndex(z0 + 0.3f * H); z <= zEnd; ++z) starts.push_back(z);
    // Each foot's path from the torso, by slice: the voxel where it first
    // crosses each slice on the way up from the foot. A hand hanging low
    // beside a foot (long arms on short legs) can be larger than the ankle
    // in these slices and lie within reach of the foot; the part the foot's
    // own path climbs through is its leg.
    // Likewise each hand's path: a part that the side's hand's path climbs
    // through and its foot's does not is the arm's (a long arm's hand
    // hanging down to the floor in front of a foot set back in a stride,
    // as large as the ankle and as far out).
    std::vector<std::int32_t> footPath[2], handPath[2];
    auto pathBySlice = [&](std::size_t tip, std::vector<std::int32_t>& path) {
      path.assign(static_cast<std::size_t>(v.nz), -1);
      for (std::int32_t i = static_cast<std::int32_t>(tip); i >= 0; i = a.parent[static_cast<std::size_t>(i)]) {
        int x, y, z;
        v.Coords(static_cast<std::size_t>(i), x, y, z);
        if (path[static_cast<std::size_t>(z)] < 0) path[static_cast<std::size_t>(z)] = y * v.nx + x;
      }
    };
    for (int s = 0; s < 2; ++s) {
      pathBySlice(a.tip[s == 0 ? detail::kLeftFoot : detail::kRightFoot], footPath[s]);
      pathBySlice(a.tip[s == 0 ? detail::kLeftHand : detail::kRightHand], handPath[s]);
    }
    for (int z : starts) {
      if (zs >= 0) break;
      const auto& parts = sl.parts[static_cast<std::size_t>(z)];
      int c[2] = {-1, -1};
      int onPath[2] = {-1, -1}, onHandPath[2] = {-1, -1};
      for (int s = 0; s < 2; ++s) {
        const std::int32_t cell = footPath[s][static_cast<std::size_t>(z)];
        if (cell >= 0) onPath[s] = sl.label[static_cast<std::size_t>(z)][static_cast<std::size_t>(cell)];
        const std::int32_t handCell = handPath[s][static_cast<std::size_t>(z)];
        if (handCell >= 0) onHandPath[s] = sl.label[static_cast<std::size_t>(z)][static_cast<std::size_t>(handCell)];
      }
      for (std::size_t p = 0; p < parts.size(); ++p) {
        if (parts[p].lo.x() < cx && parts[p].hi.x() > cx) continue;  // both legs in one part
        const int side = parts[p].centroid.x() >= cx ? 0 : 1;
        const Vector3f foot = v.Center(a.tip[side == 0 ? detail::kLeftFoot : detail::kRightFoot]);
        if (std::fabs(parts[p].centroid.x() - foot.x()) > 0.12f * H) continue;  // a hand hanging low
        if (onHandPath[side] == static_cast<int>(p) && onPath[side] != static_cast<int>(p)) continue;
        // (Hands hanging below the soles reach up through these slices beside
        // the feet: a part nearer the hand than the foot is the hand's or
        // the forearm's, however large.)
        if (a.handsBelowTheSoles) {
          const Vector3f hand = v.Center(a.tip[side == 0 ? detail::kLeftHand : detail::kRightHand]);
          if (std::fabs(parts[p].centroid.x() - hand.x()) < std::fabs(parts[p].centroid.x() - foot.x())) continue;
        }
        if (c[side] < 0 || parts[p].area > parts[static_cast<std::size_t>(c[side])].area) c[side] = static_cast<int>(p);
      }
      // (Only where the larger part lies out beyond the path's, off the foot:
      // a skirt's wall over the foot, which the path can climb, is no hand.)
      for (int s = 0; s < 2; ++s) {
        if (c[s] < 0 || onPath[s] < 0 || onPath[s] == c[s]) continue;
        const Section& q = parts[static_cast<std::size_t>(onPath[s])];
        if ((q.lo.x() < cx && q.hi.x() > cx) || (q.centroid.x() >= cx ? 0 : 1) != s) continue;
        const Vector3f foot = v.Center(a.tip[s == 0 ? detail::kLeftFoot : detail::kRightFoot]);
        const Vector3f big = parts[static_cast<std::size_t>(c[s])].centroid;
        if (std::fabs(big.x() - cx) > std::fabs(q.centroid.x() - cx) &&
            std::fabs(big.x() - foot.x()) > std::fabs(q.centroid.x() - foot.x()) + kHandOffTheFoot * H)
          c[s] = onPath[s];
      }
      if (c[0] >= 0 && c[1] >= 0) zs = z, cur[0] = c[0], cur[1] = c[1];
    }
    if (zs < 0) {
      // No gap between the legs at all (a robe to the floor): each leg is the
      // column above its foot.
      zs = zIndex(z0 + 0.02f * H);
      for (int s = 0; s < 2; ++s) {
        const Vector3f f = v.Center(a.tip[s == 0 ? detail::kLeftFoot : detail::kRightFoot]);
        Section sec;
        sec.centroid = Vector3f(f.x(), f.y(), v.origin.z() + h * static_cast<float>(zs));
        sec.area = 1.0f;
        sec.lo = sec.hi = sec.centroid;
        legs[s].slices.push_back(sec);
      }
    } else {
      const auto& parts = sl.parts[static_cast<std::size_t>(zs)];
      for (int s = 0; s < 2; ++s) legs[s].slices.push_back(parts[static_cast<std::size_t>(cur[s])]);
      const int zTop = zIndex(z0 + 0.8f * H);
      float handEdge[2] = {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::quiet_NaN()};
      // The legs' whole parts, the hands against them and all: the part
      // where the legs join holds those hands too, and is measured against
      // these for a hem.
      LegTrack whole[2] = {legs[0], legs[1]};
      for (int z = zs + 1; z <= zTop; ++z) {
        const auto& prevL = sl.label[static_cast<std::size_t>(z - 1)];
        const auto& lab = sl.label[static_cast<std::size_t>(z)];
        const auto& ps = sl.parts[static_cast<std::size_t>(z)];
        int next[2];
        for (int s = 0; s < 2; ++s) next[s] = BestOverlap(prevL, cur[s], lab, ps.size());
        if (next[0] >= 0 && next[0] == next[1]) {
          // Touching knees or feet join the legs for a stretch only: where
          // the two sides part again above, the legs go on from there: within
          // a tenth of the height, or a fifth over a join near the floor (big
          // boots pressed together from just above their soles, a robot's).
          // (Higher up, parts that split a tenth of the height over a join
          // are hands held in front of touching knees, or a trunk with a hole
          // in it over the crotch.)
          const Section& l0 = legs[0].slices.back();
          const Section& r0 = legs[1].slices.back();
          const bool wide = ps[static_cast<std::size_t>(next[0])].hi.x() - ps[static_cast<std::size_t>(next[0])].lo.x() >
                            1.3f * (std::max(l0.hi.x(), r0.hi.x()) - std::min(l0.lo.x(), r0.lo.x())) + 2.0f * h;
          //
          // Past that the search goes on for as long as the joined solid
          // grows no larger than it is just over the join (its largest
          // section within 3 % of the height, where rounded shells still
          // close in): shin shells or greaves pressed together over the
          // whole shin stay as large, or narrow, up to their tops, and part
          // there, the knees bending in the gap over them, a fifth of the
          // height or more over where they first touch. Over most crotches
          // and hands held against touching knees the part grows; over a
          // slim body's crotch it may not, up to the waist, and a hole in
          // its trunk is told by the sides it parts into (below).
          int again = -1, parted[2] = {-1, -1};
          const float stretch = v.origin.z() + h * static_cast<float>(z) < z0 + 0.15f * H ? 0.2f : 0.1f;
          const int zNear = z + static_cast<int>(stretch * H / h);
          const int zJoined = z + std::max(1, static_cast<int>(0.03f * H / h));
          float joinedArea = ps[static_cast<std::size_t>(next[0])].area;
          bool noLarger = true;
          for (int z2 = z + 1; z2 <= zTop && !wide && again < 0; ++z2) {
            const auto& ps2 = sl.parts[static_cast<std::size_t>(z2)];
            const Section* joined = TrunkSection(ps2, cx);
            if (joined && z2 <= zJoined) joinedArea = std::max(joinedArea, joined->area);
            noLarger = noLarger && (!joined || joined->area <= 1.03f * joinedArea);
            if (z2 > zNear && !noLarger) break;
            int c[2] = {-1, -1};
            for (std::size_t p = 0; p < ps2.size(); ++p) {
              const Section& q = ps2[p];
              if (q.lo.x() < cx && q.hi.x() > cx) continue;
              const int side = q.centroid.x() >= cx ? 0 : 1;
              const Section& was = side == 0 ? l0 : r0;
              if (std::fabs(q.centroid.x() - was.centroid.x()) > 0.06f * H) continue;
              // (A hand held low in front or behind, clear of the leg's
              // depth, is no leg.)
              if (q.lo.y() > was.hi.y() + 0.05f * H || q.hi.y() < was.lo.y() - 0.05f * H) continue;
              // (A sliver left of a tail's root, behind the buttocks, is no leg.)
              if (q.area < 0.25f * was.area && q.centroid.y() > was.hi.y()) continue;
              if (c[side] < 0 || q.area > ps2[static_cast<std::size_t>(c[side])].area) c[side] = static_cast<int>(p);
            }
            if (c[0] >= 0 && c[1] >= 0 &&
                !StillJoined(ps2, ps2[static_cast<std::size_t>(c[0])], ps2[static_cast<std::size_t>(c[1])], cx)) {
              // Past the usual stretch the legs part whole out of the joined
              // solid, each side at least a third of a leg's section under
              // the join (shells part into knees of a half to nine tenths of
              // it): a trunk whose surface has a hole falls away there to the
              // slivers of its walls, a tenth of a leg or so, and its sides
              // are no legs (the search stops, as within a tenth).
              if (z2 > zNear && (ps2[static_cast<std::size_t>(c[0])].area < l0.area / 3.0f ||
                                 ps2[static_cast<std::size_t>(c[1])].area < r0.area / 3.0f))
                break;
              again = z2, parted[0] = c[0], parted[1] = c[1];
            }
          }
          if (again >= 0) {
            // Over shells pressed together past the usual stretch each leg
            // keeps its half of the joined solid, either side of the centre
            // line: the few sections between the shells' tops and a crotch
            // (or thighs that touch again) give the thigh's line no slant of
            // their own, and it is drawn through the shin's half below too.
            for (int z3 = z; again > zNear && z3 < again; ++z3) {
              const auto& ps3 = sl.parts[static_cast<std::size_t>(z3)];
              const Section* joined = TrunkSection(ps3, cx);
              if (!joined) continue;
              const int part = static_cast<int>(joined - ps3.data());
              legs[0].slices.push_back(PartWithin(sl, v, z3, part, cx, 1e30f));
              legs[1].slices.push_back(PartWithin(sl, v, z3, part, -1e30f, cx));
              for (int k = 0; k < 2; ++k) whole[k].slices.push_back(legs[k].slices.back());
            }
            for (int k = 0; k < 2; ++k) {
              cur[k] = parted[k];
              legs[k].slices.push_back(sl.parts[static_cast<std::size_t>(again)][static_cast<std::size_t>(parted[k])]);
              whole[k].slices.push_back(legs[k].slices.back());
            }
            z = again;
            continue;
          }
        }
        if (next[0] < 0 || next[1] < 0 || next[0] == next[1]) {
          crotchZ = v.origin.z() + h * (static_cast<float>(z) - 0.5f);
          // A skirt's hem closes the gap with a part much larger than the
          // two legs: the real crotch is hidden above it.
          if (next[0] >= 0 && next[0] == next[1]) hem = HemScore(sl, v, whole, z, next[0], H);
          break;
        }
        for (int s = 0; s < 2; ++s) {
          cur[s] = next[s];
          // Past a hand against the leg's outside the leg keeps to its side
          // of the outline it had under the hand, until the hand parts
          // from it again.
          const Section& q = ps[static_cast<std::size_t>(next[s])];
          whole[s].slices.push_back(q);
          const float sgn = s == 0 ? 1.0f : -1.0f;
          if (std::isnan(handEdge[s]))
            handEdge[s] = HandAgainstTheLeg(legs[s].slices.back(), q, sgn, H, h);
          else if (sgn * ((sgn > 0.0f ? q.hi.x() : q.lo.x()) - handEdge[s]) <= 2.0f * h)
            handEdge[s] = std::numeric_limits<float>::quiet_NaN();
          if (std::isnan(handEdge[s]))
            legs[s].slices.push_back(q);
          else
            legs[s].slices.push_back(sgn > 0.0f ? PartWithin(sl, v, z, next[s], -1e30f, handEdge[s] + h)
                                                : PartWithin(sl, v, z, next[s], handEdge[s] - h, 1e30f));
        }
      }
    }
    // Legs that join low (a skirt or a robe over them) or not at all: the
    // crotch is where a leg of usual share of the height would end, never
    // lower than where the gap closes.
    legsHidden = crotchZ < z0 + 0.12f * H;
    seenCrotchZ = crotchZ;
    if (legsHidden || hem > 0.0f) {
      // The hips sit below the waist, the narrowest section of the trunk
      // above the robe's hem: the first one going up that the trunk widens
      // from again (the chest, or the arms joining it at the armpits), so
      // that neither the neck nor a hand hanging beside the hips is taken.
      const float from = std::max(crotchZ, z0 + 0.05f * H) + 0.05f * H;
      const float to = z0 + 0.75f * H;
      // Going up from `from` to `to`, each section over the centre line with
      // its width and the widest one so far; `step` answers false to stop.
      // Hands and forearms hanging against the trunk's sides (arms lowered
      // steeply, the hands beside the hips) widen it for a stretch and are
      // none of it.
      const int zSides = zIndex(from);
      const TrunkSides sides = TrunkSidesWithoutHands(sl, cx, zSides, zIndex(to), std::max(3.0f * h, 0.04f * H),
                                                      static_cast<int>(0.1f * H / h), 0.15f * H);
      // A piece behind the middle of the slice's largest section and under
      // a quarter of its width is none of the trunk's: the root of a tail
      // behind a robe, once the tail is cut (a cape spans the back).
      auto upTheTrunk = [&](const TrunkSides& sides, float upTo, auto&& step) {
        float widest = 0.0f;
        for (int z = zIndex(from); z <= zIndex(upTo); ++z) {
          const auto& parts = sl.parts[static_cast<std::size_t>(z)];
          const Section* trunk = TrunkSection(parts, cx);
          for (const Section& p : parts) {
            if (p.lo.x() > cx || p.hi.x() < cx) continue;
            const float w = &p == trunk ? sides.hi[static_cast<std::size_t>(z - zSides)] -
                                              sides.lo[static_cast<std::size_t>(z - zSides)]
                                        : p.hi.x() - p.lo.x();
            if (trunk && &p != trunk && p.centroid.y() > trunk->centroid.y() && w < 0.25f * (trunk->hi.x() - trunk->lo.x()))
              continue;
            widest = std::max(widest, w);
            if (!step(p, w, widest)) return;
          }
        }
      };
      float waistW = 1e30f, waistZ = -1.0f;
      float narrowestZ = -1.0f;  // the narrowest section's own level, before the middle of a straight stretch
      int grewAt = -1;           // the slice where the trunk grew wider again over the waist
      // The waist: the narrowest section so far once the trunk has narrowed
      // to less than 1/1.2 of its widest, up to where it grows wider again by
      // a quarter. Answers whether it did grow again under `to`.
      auto findWaist = [&](const TrunkSides& sides, float upTo) {
        waistW = 1e30f, waistZ = -1.0f, grewAt = -1;
        bool grew = false;
        upTheTrunk(sides, upTo, [&](const Section& p, float w, float widest) {
          if (w < waistW && widest > 1.2f * w) waistW = w, waistZ = p.level;
          else if (waistZ > 0.0f && w > 1.25f * waistW + 2.0f * h)
            return grewAt = zIndex(p.level), !(grew = true);
          return true;
        });
        narrowestZ = waistZ;
        // A trunk straight over its waist (a tube, as low-poly bodies make
        // it) is narrowest anywhere along it, by a voxel here or there: the
        // waist is half way between the narrowest section and the lowest one
        // within a voxel of it (the middle of that narrow stretch).
        if (waistZ > 0.0f)
          upTheTrunk(sides, waistZ, [&](const Section& p, float w, float widest) {
            if (w > waistW + 1.01f * h || widest <= 1.2f * w) return true;
            waistZ = 0.5f * (waistZ + p.level);
            return false;
          });
        return grew;
      };
      // A trunk that never grows again from its narrowest section up to the
      // top of the search shows no waist: arms lying against it from the
      // armpits down to a skirt's flare, the hands on the cloth, hold its
      // outline out to theirs all the way, and it narrows only to the neck
      // or the chest. The trunk read between the arms (see
      // TrunkSidesBetweenArms) shows the waist then, where it grows again
      // from one. One that does not keeps the first reading, and so does one
      // that puts the crotch (a usual share of the height under the waist)
      // below where the legs were seen to join: that narrowing is where the
      // hands rest on the skirt's top, with the arms pressed against the
      // trunk above them over its whole side.
      //
      // Forearms hanging against a robe's or a skirt's flare, the hands free
      // under it, join the trunk's section for good where they first touch
      // the cloth: its outline steps out over both of them at once, the
      // pieces they were beside it just under that slice, and holds them up
      // to the armpits. That step is no chest over a waist, and the cloth
      // narrowing up to it no waist (taken for one, it put the hips 17-19 %
      // of the height low, near the hands). Read between the arms (see
      // TrunkSidesBetweenArms) the trunk does not step out there, and
      // narrows on to its true waist under the chest: the narrowest section
      // going up from a little over the step (where a forearm first touches
      // the cloth the valley between them is not yet seen) to where it grows
      // again by a quarter, under `to`, and narrower by a tenth than the
      // cloth under the step. (Over a skirt's top, the waist already under
      // the step, the arms join at the armpits, and between them the chest
      // is no narrower.) Hands fused to the flare from their tips up join it
      // with no piece of their own beside the trunk's section under the
      // step: where both hands' tips hang no more than a tenth of the height
      // under it, the step is read the same way (a slim body in clothing and
      // a skirt, the hands at the flare: the hips stood 19 % low).
      //
      // A waist read between the arms where the trunk's section still walls
      // in the cloth's open gap round the body (a tenth of its cells open or
      // more) lies inside the skirt, which hangs from the waist or the hips
      // over that gap: it is where the hands hang against the cloth, the
      // arms joining the flare over them (a bulky body in a skirt to the
      // shins, its hips 19-31 % of the height low). The first reading stands.
      bool grewAgain = true;  // whether the reading kept grows again over its waist under `to`
      if (!findWaist(sides, to)) {
        const float firstW = waistW, firstZ = waistZ, firstNarrowest = narrowestZ;
        const TrunkSides b = TrunkSidesBetweenArms(sl, v, cx, zSides, zIndex(to), H);
        if (!findWaist(b, to) || waistZ - 0.16f * H < crotchZ ||
            OpenShareOfTrunk(sl, v, cx, zIndex(waistZ), zIndex(waistZ)) >= 0.1f)
          waistW = firstW, waistZ = firstZ, narrowestZ = firstNarrowest, grewAgain = false;
      } else if (grewAt > zSides &&
                 (ArmsJoinTheTrunk(sl, cx, grewAt, std::max(1, static_cast<int>(0.02f * H / h))) ||
                  HandTipsJustUnder(a, v.origin.z() + h * static_cast<float>(grewAt), 0.1f * H))) {
        const TrunkSides b = TrunkSidesBetweenArms(sl, v, cx, zSides, zIndex(to), H);
        auto bw = [&](int z) {
          return b.hi[static_cast<std::size_t>(z - zSides)] - b.lo[static_cast<std::size_t>(z - zSides)];
        };
        if (bw(grewAt) <= 1.25f * waistW + 2.0f * h) {
          const int start = grewAt + static_cast<int>(0.03f * H / h);
          int least = -1;
          bool again = false;
          for (int z = start; z <= zIndex(to) && !again; ++z) {
            if (std::isnan(bw(z))) continue;
            if (least < 0 || bw(z) < bw(least)) least = z;
            again = bw(z) > 1.25f * bw(least) + 2.0f * h;
          }
          if (again) {
            int low = least;
            while (low > start && bw(low - 1) <= bw(least) + 1.01f * h) --low;
            const float z = v.origin.z() + 0.5f * h * static_cast<float>(least + low);
            if (bw(least) < 0.9f * waistW && z - 0.16f * H >= crotchZ) waistW = bw(least), waistZ = z, narrowestZ = z;
          }
        }
      }
      // A trunk that narrows on up to the top of the search in both readings
      // shows no waist at all: its narrowest section there is the neck's
      // base under a tall hat, or the chest of a trunk that the arms hanging
      // straight down beside it, the hands at the skirt's top, hold out to
      // their outer sides from the armpits down (a tube). Taken for the
      // waist, it put the hips at the chest, 14-16 % of the height high.
      // The crotch then lies where a leg of usual share of the height ends,
      // and no lower than where the legs were seen to join.
      const bool noWaist = waistZ > 0.0f && narrowestZ > to - 0.02f * H;
      // A narrowest section right over a step in of two fifths or more of
      // the trunk's width within a fortieth of the height under it is the
      // neck's base over the shoulders (a big head on a short trunk whose
      // neck lies under the top of the search), no waist: taken for one, it
      // put the hips at the chest, a quarter of the height high. The waist
      // lies under the shoulders, in the outline or, where arms hanging
      // against the trunk hold it out to the armpits, between the arms. With
      // none there the first reading stands: a heavy body filling a skirt's
      // top, its arms against its sides, is a tube up to the neck, and the
      // skirt's top (below) puts its hips.
      if (!noWaist && waistZ > 0.0f) {
        const int zStep = zIndex(narrowestZ - kNeckStepReach * H);
        // (The step shows in both readings, the outline and between the
        // arms, as the arms part from the trunk under the shoulders: a waist
        // read between the arms is no narrower than the trunk there.)
        auto stepsIn = [&](const TrunkSides& t) {
          if (zStep < zSides) return false;
          const float w = t.hi[static_cast<std::size_t>(zStep - zSides)] - t.lo[static_cast<std::size_t>(zStep - zSides)];
          return !std::isnan(w) && waistW < kNeckStepIn * w;
        };
        const std::optional<TrunkSides> b =
            stepsIn(sides) ? std::optional(TrunkSidesBetweenArms(sl, v, cx, zSides, zIndex(to), H)) : std::nullopt;
        // (A skirt's top steps in onto a slim waist as sharply: the gap its
        // cloth walls in round the body shows just under the step.)
        auto walledUnder = [&](int zTop, float reach) {
          bool walled = false;
          for (int z = zTop - static_cast<int>(reach * H / h); z <= zTop && !walled; ++z)
            walled = z >= zSides && OpenShareOfTrunk(sl, v, cx, z, z) >= 0.02f;
          return walled;
        };
        if (b && stepsIn(*b) && !walledUnder(zStep, 0.1f)) {
          const float under = v.origin.z() + h * static_cast<float>(zStep);
          const float firstW = waistW, firstZ = waistZ, firstNarrowest = narrowestZ;
          // (A waist found over the cloth's gap only: one read where the
          // gap still shows under it is where the hands rest on the flare.)
          const bool found = (findWaist(sides, under) || findWaist(*b, under)) && waistZ - 0.16f * H >= crotchZ &&
                             !walledUnder(zIndex(waistZ), kNeckStepReach);
          if (found)
            grewAgain = true;
          else
            waistW = firstW, waistZ = firstZ, narrowestZ = firstNarrowest;
        }
      }
      if (noWaist) waistZ = -1.0f;
      // With no leg seen at all, the thighs hang about three quarters of the
      // way out to the waist's side, no farther out than the feet (below).
      if (legsHidden && waistZ > 0.0f) robeHipOut = 0.75f * 0.5f * waistW;
      float hidden = waistZ > 0.0f           ? waistZ - 0.16f * H
                     : noWaist || legsHidden ? std::max(crotchZ, z0 + 0.42f * H)
                                             : crotchZ;
      // A skirt hangs from the waist or the hips, never lower: its top is
      // where the trunk's outline steps in going up, off the cloth's wall
      // onto the body, with the gap the cloth walls in round the body just
      // under it and none over it (a thin one where a slim body nearly fills
      // the cloth under its top: one of a hundredth of the cells or more).
      // The thigh heads lie under that top. A body whose waist stands far
      // over them (a long trunk over short legs) had the hips a usual share
      // under the waist, over the skirt's top, up to a tenth of the height
      // high.
      if (waistZ > 0.0f) {
        auto widthAt = [&](int z) {
          return sides.hi[static_cast<std::size_t>(z - zSides)] - sides.lo[static_cast<std::size_t>(z - zSides)];
        };
        int top = -1;
        for (int z = std::min(zIndex(waistZ), zIndex(to)) - 1; z > zSides + 1 && top < 0; --z) {
          if (std::isnan(widthAt(z)) || std::isnan(widthAt(z - 1)) || widthAt(z - 1) - widthAt(z) <= 2.5f * h) continue;
          const float under = OpenShareOfTrunk(sl, v, cx, z - 2, z - 1), over = OpenShareOfTrunk(sl, v, cx, z, z + 1);
          if (under >= 0.01f && over < 0.5f * under) top = z;
        }
        // A heavy body fills the skirt's top: the gap the cloth walls in
        // round it fades out some way under the top, and over that the
        // outline goes on narrowing up the flare to where it steps in or
        // only stops narrowing, onto the body (arms lying against the trunk
        // from the armpits make it a tube from there up, whose narrowest
        // section is the neck's base, no waist: the hips stood 16-20 % of
        // the height high, at the chest). The top is then the first slice
        // over the gap's last one from which the outline narrows by no more
        // than two voxels over the next twentieth of the height, where it
        // is a tenth narrower than over the gap.
        if (top < 0) {
          int gap = -1;
          for (int z = std::min(zIndex(waistZ), zIndex(to)) - 1; z > zSides && gap < 0; --z)
            if (!std::isnan(widthAt(z)) && OpenShareOfTrunk(sl, v, cx, z, z) >= 0.05f) gap = z;
          const int reach = std::max(2, static_cast<int>(0.05f * H / h));
          for (int z = gap + 1; gap >= 0 && z + reach <= std::min(zIndex(waistZ), zIndex(to)) && top < 0; ++z) {
            if (std::isnan(widthAt(z)) || widthAt(z) > 0.9f * widthAt(gap)) continue;
            float least = widthAt(z);
            for (int k = z + 1; k <= z + reach; ++k)
              if (!std::isnan(widthAt(k))) least = std::min(least, widthAt(k));
            if (least >= widthAt(z) - 2.02f * h) top = z;
          }
        }
        // (The hips 3 % of the height under the top at least, the crotch
        // the usual 7.2 % under them; never under where the legs join.)
        if (top >= 0)
          hidden = std::max(std::min(hidden, v.origin.z() + h * static_cast<float>(top) - 0.102f * H), crotchZ);
        // A trunk that grows again over its narrowest section in neither
        // reading, that section within 0.06 of the height under the top of
        // the search, narrows on or stays straight to the neck's base or the
        // armpits: a cone up to the neck under a big head, a barrel of a
        // bulky trunk in a skirt with the arms against its sides. It shows no
        // waist of its own, and the crotch stands no higher than where a leg
        // of usual share of the height ends, as with none (the skirt's top
        // may put it lower). Under such a waist the hips stood 7-10 % of the
        // height high.
        if (!grewAgain && narrowestZ > to - 0.06f * H) hidden = std::min(hidden, std::max(crotchZ, z0 + 0.42f * H));
        // Over legs hidden to near the floor, a waist read where the cloth
        // still walls in its open gap round the body lies inside the skirt:
        // it is where the hands or the forearms hanging against the cloth
        // step its outline out, or a bulky body filling the skirt's top
        // narrows it, under the hips (these stood 15-17 % of the height
        // low). The skirt hangs from just over the hips: where the gap
        // closes going up from there, within a tenth of the height, is the
        // skirt's top, and the hips lie no lower than 0.03 of the height over
        // it (the crotch the usual 7.2 % under them). (Over legs seen to join
        // higher up, under a dress's hem, the cloth may close at the waist or
        // over it, and the join reads the hips.) A waist where the outline
        // steps in onto it, by more than 0.03 of the height within 0.03 under
        // it, is on the skirt's top itself, off the cloth's wall, the gap
        // still showing just under it: the top (above) reads those hips.
        const int zWaist = zIndex(waistZ);
        // The hips no lower than 0.03 of the height over slice `closed`,
        // where the cloth's gap closes (the crotch the usual 7.2 % under them).
        auto holdOverTheClosing = [&](int closed) {
          hidden = std::max(hidden, v.origin.z() + h * static_cast<float>(closed) + (0.03f - 0.072f) * H);
        };
        float wallUnder = 0.0f;
        for (int z = std::max(zSides, zWaist - static_cast<int>(0.03f * H / h)); z < zWaist; ++z)
          if (!std::isnan(widthAt(z))) wallUnder = std::max(wallUnder, widthAt(z));
        const bool onTheTop = zWaist >= zSides && !std::isnan(widthAt(zWaist)) && wallUnder > widthAt(zWaist) + 0.03f * H;
        if (legsHidden && !onTheTop && OpenShareOfTrunk(sl, v, cx, zWaist, zWaist) >= kWaistInTheGap) {
          const int reach = std::min(zIndex(to), zWaist + static_cast<int>(0.1f * H / h));
          int closed = zWaist;
          while (closed < reach && OpenShareOfTrunk(sl, v, cx, closed + 1, closed + 1) >= kSkirtGapClosed) ++closed;
          if (closed < reach) holdOverTheClosing(closed);
        } else if (legsHidden && !onTheTop && grewAgain) {
          // A waist over the gap, on a trunk that grows again over it, with
          // the gap closing under it where the body fills the cloth, its
          // outline not stepping in off the cloth's wall there: the cloth
          // hugs the body from under the hips up to its top, and the waist
          // read is a short trunk's, near the hips' own level (taken a usual
          // share over them, the hips stood 8-9 % of the height low). The
          // hips lie no lower than 0.03 of the height over where the gap
          // closes, within 0.15 of the height under the waist. (Where the
          // outline steps in over the closing, by more than 0.03 of the
          // height within 0.03, the cloth's top stands off the body, over
          // the hips by a usual share: the top above reads those hips.)
          int closed = -1;
          const int zEnd = std::max(zSides, zWaist - static_cast<int>(0.15f * H / h));
          for (int z = zWaist - 1; z >= zEnd && closed < 0; --z)
            if (OpenShareOfTrunk(sl, v, cx, z, z) >= kSkirtGapClosed) closed = z;
          bool stepsIn = false;
          if (closed >= 0 && !std::isnan(widthAt(closed)))
            for (int z = closed + 1; z <= std::min(zWaist, closed + static_cast<int>(0.03f * H / h)); ++z)
              stepsIn = stepsIn || (!std::isnan(widthAt(z)) && widthAt(closed) - widthAt(z) > 0.03f * H);
          if (closed >= 0 && !stepsIn) holdOverTheClosing(closed);
        }
      }
      if (waistZ > 0.0f) hiddenHipZ = hidden + 0.072f * H;
      crotchRaised = hidden > crotchZ + h;
      crotchZ = std::max(crotchZ, hidden);
    }
    if (crotchZ < 0.0f) crotchZ = z0 + 0.42f * H;
    // Below the start slice, down to the floor, for the ankles.
    for (int s = 0; s < 2; ++s) {
      int c = -1;
      {
        const auto& ps = sl.parts[static_cast<std::size_t>(zs)];
        for (std::size_t p = 0; p < ps.size(); ++p)
          if (ps[p].centroid == legs[s].slices.front().centroid) c = static_cast<int>(p);
      }
      for (int z = zs - 1; z >= 0 && c >= 0 && legs[s].slices.front().area > 1.0f; --z) {
        c = BestOverlap(sl.label[static_cast<std::size_t>(z + 1)], c, sl.label[static_cast<std::size_t>(z)],
                        sl.parts[static_cast<std::size_t>(z)].size());
        if (c >= 0) legs[s].slices.insert(legs[s].slices.begin(), sl.parts[static_cast<std::size_t>(z)][static_cast<std::size_t>(c)]);
      }
    }
  }

  // The hip joint sits above the crotch by about half the thigh's depth
  // (front to back): thin legs hang from joints close to the crotch, heavy
  // thighs from joints well above it. Legs hidden under a skirt up to near
  // the crotch show no thigh: a usual share of the height then.
  struct HipLevel {
    float crotch, hip;
  };
  auto hipOver = [&](float crotch, bool raised, bool overHem) {
    const float joined = crotch;  // where the legs were seen to join
    float hip = crotch + 0.072f * H;
    std::vector<float> depth;
    std::pair<float, float> band{crotch - 0.06f * H, crotch - 0.02f * H};
    for (int s = 0; s < 2; ++s)
      for (const Section& q : legs[s].slices)
        if (q.centroid.z() > band.first && q.centroid.z() < band.second) depth.push_back(q.hi.y() - q.lo.y() + h);
    // Knees that touch join the legs for a stretch, and the track goes on
    // from where they part again: when that is just under the crotch (thick
    // thighs, armour's thigh shells, that touch again above the knees) only
    // a section or two of each thigh lies in that band, and the thighs'
    // depth is read over every section seen from there up to the crotch.
    if (depth.size() < 4) {
      depth.clear();
      band.second = crotch;
      for (int s = 0; s < 2; ++s)
        for (const Section& q : legs[s].slices)
          if (q.centroid.z() > band.first && q.centroid.z() < band.second) depth.push_back(q.hi.y() - q.lo.y() + h);
    }
    // A pouch or a holster strapped to the front of the thigh just under the
    // crotch is joined to it in the solid and deepens the thigh's sections
    // over the pouch's height by a third or more, with the thigh as thin
    // again over it as under it. Where half the band's sections carried
    // such a piece, the thighs read as deep as the trunk, and the hips stood
    // 10 % of the height high. A section more than a quarter deeper than the
    // shallowest of the leg's sections under it in the band and the
    // shallowest over it up to the crotch is left out, while four are left.
    if (depth.size() >= 4) {
      std::vector<float> own;
      for (int s = 0; s < 2; ++s) {
        // (The leg's sections from the band's foot up to the crotch, by height.)
        std::vector<std::pair<float, float>> leg;
        for (const Section& q : legs[s].slices)
          if (q.centroid.z() > band.first && q.centroid.z() < crotch)
            leg.emplace_back(q.centroid.z(), q.hi.y() - q.lo.y() + h);
        std::sort(leg.begin(), leg.end());
        for (std::size_t i = 0; i < leg.size(); ++i) {
          if (leg[i].first >= band.second) continue;
          float under = std::numeric_limits<float>::infinity(), over = under;
          for (std::size_t k = 0; k < i; ++k) under = std::min(under, leg[k].second);
          for (std::size_t k = i + 1; k < leg.size(); ++k) over = std::min(over, leg[k].second);
          if (std::isinf(under) || std::isinf(over) || leg[i].second <= 1.25f * std::max(under, over))
            own.push_back(leg[i].second);
        }
      }
      if (own.size() >= 4) depth.swap(own);
    }
    // Above a skirt's hem the crotch is an estimate: the legs seen below the
    // hem are no thighs at the crotch, and their depth says nothing of the
    // hip's height there (a hem just below the estimate would pull the hips
    // down to it).
    if (raised) depth.clear();
    float pressed = -1.0f;  // the thighs' depth, where the crotch was raised over thighs pressed together
    bool pressedFromKnees = false;  // that crotch raised over legs joined from the knees or the shins up
    bool pressedOverKnees = false;  // that crotch raised over legs joined just over the knees
    bool pressedHighOverKnees = false;  // those legs joined over the knees themselves
    float hipJoined = -1.0f;  // the hips over where the legs join, where the crotch was raised
    float hipByDepth = -1.0f;         // there: the hips over it by the thighs' depth
    float hipByShareOfTrunk = -1.0f;  // and by no more of it than a share of the trunk's
    float pinchEnd = -1.0f;   // over legs pressed together from the knees up: where the section stops pinching
    float pinchNear = -1.0f;  // then: where it first all but stops pinching (within a step of the neck's width)
    if (depth.size() >= 4) {
      std::nth_element(depth.begin(), depth.begin() + static_cast<std::ptrdiff_t>(depth.size() / 2), depth.end());
      const float legDepth = depth[depth.size() / 2];
      // Thick thighs (armour, heavy legs) that touch close the gap below the
      // crotch: over the centre line the solid then stays thin, only where
      // the thighs press together, and thickens slowly up to the crotch. At
      // a true crotch it is soon as deep as a leg (within 2.5 % of the height
      // on every body measured); thighs that touch take longer, even where
      // they press together over half their depth at once.
      if (!overHem && !legsHidden) {
        // Legs that join under three tenths of the height join at the knees,
        // the thighs pressed together from there up, unless they met inside
        // the cloth less than 0.12 of the height under the crotch that the
        // waist over the hem puts: short legs under a skirt, met at the
        // crotch itself (legs pressed together from the knees meet a quarter
        // of the height or so under it). Over such a crotch the solid through
        // each thigh's centre line is the pelvis and the buttocks, with the
        // skirt's top lying against them and its sheet counted in where no
        // gap is left between them: taken for the thighs' depth, it raised
        // the crotch towards the skirt's top, and the hips 4-9 % of the
        // height too high. The legs' own depth under the crotch holds there.
        const bool metAtTheCrotch = underCloth && waistCrotch > 0.0f && crotch > waistCrotch - 0.12f * H;
        bool fromKnees = crotch < z0 + 0.3f * H && !metAtTheCrotch;
        const int zFrom = zIndex(crotch);
        const int zTo = fromKnees ? zIndex(z0 + 0.55f * H) : zIndex(crotch + 0.15f * H);
        // Open solid there is the gap cloth walls in round the legs (a
        // skirt's inside from its hem up), where it is a thin layer; through
        // a fifth of the solid and more it is the body's own inside, its
        // surface holed, and counts as the body, unless closed solid stands
        // inside it, walled off from the outline by the open gap: a flared
        // skirt over a bulky body, often in armour, walls in a gap as large
        // as that round the legs and the pelvis (two tenths of the cells
        // and more are such a body; a holed surface's walls hold none), and
        // counted whole, its inside made the hem the crotch of legs pressed
        // together from the knees or the shins: the hips stood 18-23 % of
        // the height low, under the hem. A heavier body fills the skirt
        // from front to back and touches it there, so that little of it is
        // walled off all round; the gap at its sides still shows it.
        const bool clothGap = underCloth || OpenShareOfTrunk(sl, v, cx, zFrom, zTo) < 0.2f ||
                              BodyInCloth(sl, v, cx, zFrom, zTo);
        // The solid's depth along the column at x; with `across` voxels,
        // only where it also fills that many voxels to either side.
        auto columnDepth = [&](float x, int z, int across) {
          const int xi = std::clamp(static_cast<int>(std::lround((x - v.origin.x()) / h)), across, v.nx - 1 - across);
          int n = 0, longest = 0;
          bool cloth = underCloth;
          // (Under cloth, or through a skirt's open inside, the longest run
          // of closed solid: the open gap the cloth walls in and the cloth's
          // own walls are none of the thighs'. Counted as solid, a tight
          // skirt's inside made its hem the crotch of thighs pressed
          // together from the knees under it, and the hips sank to the knees.)
          for (int y = 0, run = 0; y < v.ny; ++y) {
            bool in = true;
            for (int dx = -across; dx <= across && in; ++dx) {
              const std::size_t i = v.Index(xi + dx, y, z);
              cloth = cloth || (clothGap && v.inside[i] && v.open[i]);
              in = v.inside[i] && (!clothGap || !v.open[i]);
            }
            n += in;
            longest = std::max(longest, run = in ? run + 1 : 0);
          }
          return h * static_cast<float>(cloth ? longest : n);
        };
        // Legs that touch from the knees up (armour, or very heavy thighs
        // pressed together) thicken all the way up to the crotch: there the
        // solid over the centre line is measured against the thighs' own
        // depth at the same height, over their centre lines, not against the
        // thinner legs below, and it may take a third of the height to reach it
        // (legs pressed together from the shins, under armour over a bulky
        // build, join a third of the height or more under the crotch: the
        // search then goes up to the highest crotch a leg may have).
        //
        // Thighs in a stride, one ahead of the other, touch only where their
        // depths overlap, yet the column over the centre line runs on along
        // the front thigh's inner face and then the back one's: it is as deep
        // as a thigh at once, over where they first touch, and armoured
        // thighs in a stride kept the hips there, 7-30 % of the height low.
        // The solid that fills the centre line from side to side (two voxels
        // either way) is the thighs' true contact, and a crotch is no true one
        // either where that contact is slow to grow as deep as a thigh. It
        // lags the column by a voxel or two at a true crotch, where the
        // thighs' inner outlines meet in a V. The crotch raised then is where
        // the column is as deep as a thigh and the contact most of it.
        //
        // Bulky armoured legs in a stride with the feet together press
        // together from the shins up, along a line slanted across the centre
        // line: there the strip over the centre line crosses the two legs'
        // sides end to end, column and contact alike, and reads as deep as a
        // thigh from the shins (the hips stood 8-31 % of the height low, at
        // the knees). Both are read no deeper than the neck of solid between
        // the thighs, whichever way it runs (NeckAcross), which is as wide as
        // the strip where the thighs meet side by side.
        const float legX[2] = {legs[0].slices.back().centroid.x(), legs[1].slices.back().centroid.x()};
        //
        // Shin shells or greaves on heavy legs pressed together from the
        // ankles fill the centre line as deep as a thigh at once, up to their
        // tops, and the knees over them bend in a gap that all but parts the
        // legs: the neck of solid between them thins there to under 0.55 of
        // a thigh's depth (a voxel or a few where the knees touch) and to
        // under half the width of the thinner leg's thickest place, which no
        // thighs pressed together and no trunk over a true crotch show (a
        // trunk whose section is a ring, hollow round short legs' hips, is
        // thin all round, its thickest places too). What was found under it
        // is the shells' and the search begins again over it (the hips stood
        // 24-36 % of the height low, in the shells). Where the column grows
        // as deep as a thigh nowhere above, the one under it stays.
        // A trunk whose section is a ring round a piece standing inside it
        // (a hollow trunk round a tail's root) is thin in its wall where
        // that wall is thin, however thick its sides: no knees bend there
        // (taken for them, the search began again over the true crotch and
        // the hips stood 23 % of the height high).
        int columnAt = -1, contactAt = -1, raisedAt = -1;
        auto search = [&]() {
          const int zEnd = fromKnees ? zIndex(z0 + 0.55f * H) : zIndex(crotch + 0.15f * H);
          columnAt = contactAt = raisedAt = -1;
          int under[3] = {-1, -1, -1};
          for (int z = zFrom; z <= zEnd; ++z) {
            const float thigh =
                fromKnees ? std::max({legDepth, columnDepth(legX[0], z, 0), columnDepth(legX[1], z, 0)}) : legDepth;
            float sides = 0.0f;
            const float neck = NeckAcross(sl, v, z, cx, &sides);
            if (contactAt >= 0) {
              if (!fromKnees) break;
              if (neck >= 0.55f * thigh || neck >= 0.5f * sides || RingAcross(sl, v, z, cx)) continue;
              under[0] = columnAt, under[1] = contactAt, under[2] = raisedAt;
              columnAt = contactAt = raisedAt = -1;
            }
            const float column = std::min(columnDepth(cx, z, 0), neck), contact = std::min(columnDepth(cx, z, 2), neck);
            if (columnAt < 0 && column >= 0.8f * thigh) columnAt = z;
            if (contactAt < 0 && contact >= 0.8f * thigh) contactAt = z;
            if (raisedAt < 0 && column >= 0.8f * thigh && contact >= 0.7f * thigh) raisedAt = z;
          }
          if (columnAt < 0 && under[1] >= 0) columnAt = under[0], contactAt = under[1], raisedAt = under[2];
        };
        search();
        // Legs met inside the cloth near the crotch that the waist puts are
        // met at the crotch only where the solid over the centre line then
        // grows as deep as a thigh within that reach: a pelvis over them.
        // Where it stays thin, the thighs are pressed together from there
        // up and the legs met at the knees or the shins (a heavy or armoured
        // body under a skirt whose waist reads low, by the hands or a tube of
        // a trunk, its crotch then near the knees): the search goes on from
        // the knees, as for any legs met that low (the hips stood 16-19 % of
        // the height low, under the skirt's top).
        if (metAtTheCrotch && crotch < z0 + 0.3f * H && columnAt < 0) {
          fromKnees = true;
          search();
        }
        const bool columnLate = columnAt >= 0 && h * static_cast<float>(columnAt - zFrom) > 0.03f * H;
        const bool contactLate = contactAt >= 0 && h * static_cast<float>(contactAt - zFrom) > 0.03f * H + 2.0f * h;
        if (columnLate || contactLate) {
          hipJoined = crotch + std::clamp(0.55f * legDepth, 0.025f * H, 0.1f * H);
          pressedOverKnees = crotch < z0 + kLegsMetOverTheKnees * H;
          pressedHighOverKnees = pressedOverKnees && crotch >= z0 + kLegsMetAtTheKnees * H;
          crotch = v.origin.z() + h * static_cast<float>(raisedAt >= 0 ? raisedAt : columnAt), pressed = legDepth;
          pressedFromKnees = fromKnees;
        }
      }
      hip = crotch + std::clamp(0.55f * legDepth, 0.025f * H, 0.1f * H);
      if (pressed > 0.0f) {  // (see below, after the pulls of the pelvis's outline)
        hipByDepth = hip;
        const int zTrunk = zIndex(crotch + 0.07f * H);
        if (zTrunk >= 0 && zTrunk < static_cast<int>(sl.parts.size()))
          if (const Section* t = TrunkSection(sl.parts[static_cast<std::size_t>(zTrunk)], cx))
            hipByShareOfTrunk =
                crotch + std::clamp(0.55f * std::min(legDepth, kPressedThighShareOfTrunk * (t->hi.y() - t->lo.y())),
                                    0.025f * H, 0.1f * H);
      }
    }
    // Where the trunk over a seen crotch swells to a fullest section before
    // it narrows to the waist (the buttocks and the hip bones, an armour's
    // hip plates, a heavy belly over short legs), the thigh heads sit level
    // with it: the pelvis's own shape says more than the thighs' depth. It
    // moves the hips at most 3 % of the height from the thighs' estimate
    // (hands resting on the hips widen a section too; on a very wide trunk
    // hips raised further bring the pelvis's weights up the trunk's sides).
    // Thighs that slant far from the vertical (a wide stance, a stride)
    // have horizontal sections stretched by the slant, and their tops
    // spread out over the crotch fill the slices above it: the fullest of
    // them lies below the pelvis's own. The pull fades out from 24 to 32
    // degrees of the steeper thigh's slant (only thighs seen over a good
    // length of them give one: the few sections under a hem do not).
    //
    // A flared hem is fullest where the legs join under it and only narrows
    // going up: its fullest section, in the first slice over the join, is
    // no pelvis, and the legs seen under it may end anywhere up inside it
    // (a short skirt over short legs hides the thighs' tops), so the hips
    // sit no lower than the waist above puts them.
    //
    // A big belly over the crotch is fuller the higher up it is, to its
    // middle over the hips: the fullest section is the belly's, and the
    // pelvis's own is read without it (see FullestTrunkLevel), as surely as
    // the trunk grows by a belly (see BellyOverTheCrotch) from the crotch to
    // the hips' height read so far, and no higher than the fullest section
    // read with it (a belly only raises that). Pulled to the belly's
    // fullest, the hips stood 3 % of the height higher than without it.
    const int zOver = zIndex(crotch) + 1;
    const int ahead = std::max(1, static_cast<int>(std::lround(0.03f * H / h)));
    float fullest = FullestTrunkLevel(sl, v, cx, zOver, zIndex(crotch + 0.15f * H), ahead);
    const float legsY = LegsMiddleY(legs, crotch, H);
    const float belly = std::isnan(legsY) ? 0.0f : BellyOverTheCrotch(sl, v, cx, zOver, zIndex(hip), H);
    if (belly > 0.0f) {
      const float pelvis = FullestTrunkLevel(sl, v, cx, zOver, zIndex(crotch + 0.15f * H), ahead, legsY);
      if (pelvis > 0.0f && fullest > 0.0f)
        fullest += belly * (std::min(pelvis, fullest) - fullest);
      else if (belly >= 0.5f)
        fullest = pelvis;
    }
    if (overHem && fullest > 0.0f && fullest < v.origin.z() + h * (static_cast<float>(zOver) + 0.5f)) {
      fullest = -1.0f;
      hip = std::max(hip, hiddenHipZ);
    }
    //
    // Legs followed up inside a skirt or a robe are thighs only over its
    // hem: under it the band takes in the shins and the feet, whose sections
    // run forward into the toes, and the line through them slants 30
    // degrees and more. Read so, short legs pressed together under a skirt
    // were taken for thighs spread wide, and their hips sank under the
    // crotch to where the legs met inside the cloth (14 % of the height low).
    float slant = 0.0f;
    for (int s = 0; s < 2; ++s) {
      const float from = std::max(crotch - 0.16f * H, clothEdge[s] > 0.0f ? clothEdge[s] + 0.5f * h : -1e30f);
      if (SectionsIn(legs[s].slices, from, crotch - 0.03f * H) < std::max(3, static_cast<int>(0.08f * H / h))) continue;
      const Line t = FitLine(legs[s].slices, from, crotch - 0.03f * H);
      slant = std::max(slant, std::atan(std::hypot(t.bx, t.by)));
    }
    const float pull = std::clamp((0.5585f - slant) / 0.1396f, 0.0f, 1.0f);
    // (Under cloth the trunk's sections are the cloth's outline: neither
    // pull holds. A skirt or a robe over thighs pressed together from the
    // knees, tight against a heavy body, fills the slices over the crotch
    // with a little open solid between the cloth and the body, and its
    // flare is fullest and widest low down, at or under the crotch: the
    // pulls fade out from a half to one and a half per cent of the trunk's
    // cells open there. A trunk open through a fifth to a third of its cells
    // and more is no thin gap under cloth but a body whose own surface has
    // holes, the flood fill let into it: its outline is still the body's.
    // Where the body is seen standing inside the cloth, though (see
    // BodyInCloth), its own outline is read inside the gap, and the pelvis's
    // outline over thighs pressed together holds on it, below, legs followed
    // inside the cloth or not; the fullest section by area, the cloth's,
    // gives nothing.)
    const float clothShare = OpenShareOfTrunk(sl, v, cx, zOver, zIndex(crotch + 0.15f * H));
    const float clothed = std::clamp((clothShare - 0.005f) / 0.01f, 0.0f, 1.0f) *
                          (1.0f - std::clamp((clothShare - 0.2f) / 0.1f, 0.0f, 1.0f));
    const bool bodyInCloth = BodyInCloth(sl, v, cx, zOver, zIndex(crotch + 0.15f * H));
    const float outline = bodyInCloth ? 0.0f : pull * (1.0f - clothed);
    const float bodyOutline = bodyInCloth ? pull : outline;  // the pull of the body's own outline
    if (!raised && !legsHidden && (!underCloth || bodyInCloth) && (outline > 0.0f || bodyOutline > 0.0f)) {
      // Arms hanging against a bulky trunk's sides over thighs pressed
      // together come against it a little over the crotch: the trunk's
      // section steps out over the forearms there, by a tenth of its width
      // or more within two slices, where a pelvis only grows slowly out of
      // the thighs. The fullest and the widest sections over that step are
      // the arms' with the trunk, wherever the forearms happen to touch,
      // and pulled or lowered to them the hips stood 5-11 % of the height
      // low: over it the thighs' depth holds. (Very deep thighs, whose depth
      // gives the highest hips it can, keep the pelvis's outline, and so do
      // legs followed up inside cloth. The step is read on the widths the
      // widest section is read on: the body's own inside a skirt's gap.)
      auto stepUnder = [&](float level, const auto& widthOf) {
        if (level <= 0.0f) return false;
        for (int z = std::max(zOver, 2); z <= zIndex(level); ++z)
          if (widthOf(z - 2) > 0.0f && widthOf(z) > 1.1f * widthOf(z - 2) + 2.0f * h) return true;
        return false;
      };
      const bool armsMayJoin = pressed > 0.0f && 0.55f * pressed < 0.1f * H && !underCloth;
      auto trunkWidth = [&](int z) {
        const Section* t = TrunkSection(sl.parts[static_cast<std::size_t>(z)], cx);
        return t ? t->hi.x() - t->lo.x() : 0.0f;
      };
      float fullestRaised = 0.0f;  // how far the pull to the fullest section raised the hips
      if (fullest > 0.0f && !underCloth && !(armsMayJoin && stepUnder(fullest, trunkWidth))) {
        const float before = hip;
        hip += outline * (std::clamp(fullest, hip - 0.03f * H, hip + 0.03f * H) - hip);
        fullestRaised = std::max(0.0f, hip - before);
      }
      // Over bulky thighs pressed together neither the crotch nor the
      // thighs' depth tells the hips' height: the crotch found where the
      // solid between them grows as deep as a thigh may lie anywhere from
      // the thighs' heads down to their middle, and fat round the thighs (or
      // a deep calf measured where they first touch) deepens them about the
      // same joints. A heavy pelvis shows in the outline from the front: the
      // trunk widens from the crotch to a widest section over it and narrows
      // from there to the waist, and the thigh heads sit just under that
      // section. It counts where it stands out over the thighs' span at the
      // crotch, no more than half as wide again (hands or wings joined to
      // the trunk's slice widen it far more); the slender thighs' own tops
      // are the widest section of a trunk that does not (armour shells
      // closing the thighs' gap), unless the thighs are deep enough that
      // their depth gives the highest hips it can (very heavy legs). It only
      // lowers the hips: over a trunk that grows on from the pelvis to the
      // chest (a very bulky body) hips raised to it bring the pelvis's
      // weights up the trunk's sides, which tear under the arms when posed.
      //
      // Legs pressed together from the knees or the shins up (a fat knight
      // or a dwarf in plate with the feet together) leave no gap to see the
      // crotch by: the solid between them grows as deep as a thigh where
      // the fat of the thighs first fills it, anywhere from the knees to
      // the crotch, so that the crotch raised is only the lowest the thighs
      // may meet at. There the pelvis's outline raises the hips too, by as
      // much as a thigh's depth may put them over a crotch (they stood 5-19
      // % of the height low, with the pelvis's widest section level with
      // the thigh heads a tenth of the height over them). So it does over
      // legs that meet a little higher, just over the knees (see
      // kLegsMetOverTheKnees), the thighs' fat pressed together from there:
      // the thighs' depth read under that join is the knees', and the
      // crotch raised by it lies a leg's share under the pelvis (6-9 % low;
      // long legs with fat calves or very bulky thighs, met at 0.34 to 0.37
      // of the height, 3-5.5 % low).
      //
      // Fat calves pressed together under the knees, from the ankles, fill
      // the centre line as deep as a thigh there, and the crotch is raised
      // at the calves: the pelvis's widest section lies a quarter of the
      // height or more over it, beyond the reach above, and the hips stood
      // 9-24 % of the height low. Where the trunk shows no pelvis in that
      // reach (it widens all the way, or only where the arms join it), the
      // pelvis is looked for up to 0.45 of the height over such a crotch,
      // under the slice where the arms join the trunk's section: its widest
      // section, with the trunk narrowing over it by more than 4 % before
      // the arms, gives the hips however far over the crotch it lies.
      //
      // A flared skirt over such legs (a heavy body in armour) is the
      // trunk's outline from the hem up, widest at the hem: the pelvis is
      // read on the body's own width inside the cloth's gap. The skirt hangs
      // from the waist, and its top, fused with the body where the gap
      // closes, hides the waist: the body's outline ends there (no width
      // over it), and the pelvis is the body's widest section under the
      // cloth's top, however far over the crotch (the hips stood 6-27 % of
      // the height low, at the knees or under the hem). So it is under a
      // robe to the floor whose legs are followed up inside it (8-27 % low),
      // where it only raises the hips: lowered to a widest section of the
      // body inside the robe, a heavy one over thick calves stood 5.7 % low.
      if (pressed > 0.0f) {
        const int zBase = zIndex(crotch);
        std::vector<float> clothWidths;  // the body's widths inside the cloth, from zBase up
        if (bodyInCloth) {
          bool seen = false, ended = false;
          for (int z = zBase; z <= zIndex(crotch + 0.45f * H); ++z) {
            bool inside = false;
            const float w = BodyWidthInCloth(sl, v, cx, z, &inside);
            ended = ended || (seen && !inside);
            seen = seen || inside;
            clothWidths.push_back(ended ? 0.0f : w);
          }
        }
        auto widthAt = [&](int z) {
          if (bodyInCloth && z >= zBase && z - zBase < static_cast<int>(clothWidths.size()))
            return clothWidths[static_cast<std::size_t>(z - zBase)];
          const Section* t = TrunkSection(sl.parts[static_cast<std::size_t>(z)], cx);
          return t ? t->hi.x() - t->lo.x() : 0.0f;
        };
        auto width = [&](float z) { return widthAt(zIndex(z)); };
        // Arms hanging down past that section, against a bulky trunk's sides
        // from the armpits, are part of it: it reaches out over both hands
        // (the arms hang no farther in than their hands), and the trunk is
        // then widest where the arms bulge or just under where they part
        // from it, at the chest, not at the pelvis. Raised to it, the hips
        // stood 5-18 % of the height high; there the thighs' depth holds.
        // (The body's own width inside a skirt's gap holds no arms.)
        auto armsInTheSection = [&](float level) {
          const Vector3f hand[2] = {v.Center(a.tip[detail::kLeftHand]), v.Center(a.tip[detail::kRightHand])};
          const Section* t = level > 0.0f && !bodyInCloth
                                 ? TrunkSection(sl.parts[static_cast<std::size_t>(zIndex(level))], cx)
                                 : nullptr;
          return t && hand[0].z() < level && hand[1].z() < level && t->hi.x() >= std::max(hand[0].x(), hand[1].x()) &&
                 t->lo.x() <= std::min(hand[0].x(), hand[1].x());
        };
        float widest = WidestTrunkLevel(v, widthAt, zIndex(crotch) + 1, zIndex(crotch + 0.35f * H), 0.08f);
        float out = widest > 0.0f ? width(widest) / std::max(width(crotch), h) : 0.0f;
        bool far = false;
        if (pressedFromKnees && (widest < 0.0f || out >= 1.5f || bodyInCloth)) {
          const float under = WidestUnderAJoin(v, widthAt, zIndex(crotch) + 1, zIndex(crotch + 0.45f * H), 0.04f);
          if (under > 0.0f) widest = under, far = true, out = width(widest) / std::max(width(crotch), h);
        }
        const bool armsOutThere = armsMayJoin && stepUnder(widest, widthAt);
        // (A widest section that the trunk narrows from into the neck within
        // 0.15 of the height is the chest's, not the pelvis's, and raises no
        // hips: raised to it, they stood 11 % of the height high, at the
        // chest. A pelvis lies farther under the neck, 0.18 to 0.33 of the
        // height on the heavy bodies measured.)
        const bool chest = widest > 0.0f && NarrowsIntoTheNeck(v, widthAt, zIndex(widest), width(widest),
                                                               static_cast<int>(0.15f * H / h));
        // (Very deep thighs slanting 20 degrees or more from the vertical, under
        // a trunk no wider anywhere over the crotch than at it, show no
        // pelvis in the outline: its widest section is the thighs' tops
        // stretched by the slant just over the crotch, and lowered to it the
        // hips stood 5-7 % of the height low, armoured bodies in a wide
        // stance. Their depth holds.)
        const bool spreadTops = out < 1.01f && slant > 0.349f;
        // (Over legs pressed together from the knees or a little over them,
        // a pelvis that stands out only a little over the thighs' span at
        // the crotch, 2-8 % wider, is still the pelvis where its widest
        // section lies well over the crotch, not in the thighs' tops just
        // over it (see kSlightPelvisOverTheCrotch): short bulky legs pressed
        // together, spread a little, whose depth put the hips there 5-7 % of
        // the height high, 0.03 of the height and more over that section.
        // Over legs of a usual length that join higher, armour's thigh
        // shells closing the gap under the crotch are that slightly wider
        // section, and their hips read from the crotch hold: lowered to it,
        // they stood 3-5 % of the height low.)
        const bool slightPelvis = (pressedFromKnees || pressedOverKnees) && out > kSlightPelvisOut &&
                                  widest >= crotch + kSlightPelvisOverTheCrotch * H &&
                                  hip > widest + kHipsOverASlightPelvis * H;
        const bool lower =
            !underCloth && out < 1.5f &&
            ((out > 1.08f && !armsOutThere) || (out > 0.0f && 0.55f * pressed >= 0.1f * H && !spreadTops) ||
             (slightPelvis && !armsOutThere));
        // The outline raises the hips only where its widest section stands
        // out over the thighs' span at the crotch, as for lowering them:
        // heavy thighs pressed together from the knees may be as wide at the
        // crotch as the trunk is anywhere over it, and the widest section of
        // such a barrel (a belly or the chest 0.2 of the height up, within 2-6
        // % of the crotch's width) is no pelvis. Raised to it, the hips stood
        // 10-11 % of the height high, where the thighs' depth had them within
        // 1 %. (The body's own width inside a skirt's gap ends at the cloth's
        // top, under the waist: no chest is read there, and its widest
        // section, however little it stands out, is the pelvis's.) Over
        // legs pressed together just over the knees (not from them) it
        // raises them by no more than kMostRaisedOverThePressedThighs: the
        // crotch raised there lies near the thigh heads, and a widest
        // section a quarter of the height over it (a bulky belly or the
        // forearms against the trunk's sides) raised them 0.1 of the height
        // past the thigh heads, 6 % high. From the knees up the crotch
        // raised is only the lowest the thighs may meet at, and the pelvis
        // raises them as far as a thigh's depth may put them over a crotch.
        const bool raise = (pressedFromKnees || pressedOverKnees) && !chest && out > (bodyInCloth ? 0.0f : 1.08f) &&
                           out < 1.5f && !armsInTheSection(widest) &&
                           !(pressedHighOverKnees && !pressedFromKnees && widest > crotch + kPelvisOverAHighJoin * H);
        // A bulky trunk over heavy thighs pressed together that shows no
        // pelvis from the front (its widest section over the crotch stands
        // out over the thighs' span there by no more than a slight pelvis
        // would, or not at all) and grows by area all the way up to a
        // fullest section a tenth of the height or more over the raised
        // crotch swells there by its belly or waist, past the thigh heads
        // (see kFullestPastTheThighHeads): pulled up towards it, the hips of
        // such bodies (heavy legs under a short trunk, often a big head)
        // stood 5-6 % of the height high, where the thighs' depth read them
        // 2-3 %. Where the outline neither lowers nor raises them, the
        // pull only lowers them there.
        if (fullestRaised > 0.0f && !lower && !raise && out > 0.0f && out <= kSlightPelvisOut &&
            fullest >= crotch + kFullestPastTheThighHeads * H)
          hip -= fullestRaised;
        const float most = far ? 0.45f * H : pressedFromKnees ? 0.1f * H : kMostRaisedOverThePressedThighs * H;
        if (lower || raise)
          hip += bodyOutline * (std::clamp(widest - 0.015f * H, lower ? hip - 0.06f * H : hip, raise ? hip + most : hip) - hip);
        // Where the outline shows no pelvis at all over legs pressed together
        // from the knees or the shins (a bulky trunk, often in armour, that
        // widens by half again over the crotch, up to the arms or where they
        // join it), the section itself still tells the thighs from the
        // pelvis: up to the thigh heads it pinches between two round thighs,
        // and over them it is one. The hips stand no lower than where the
        // pinch ends (they stood 5-14 % of the height low, a fat thigh's
        // depth over the crotch raised where the solid between the legs
        // first grew as deep as a thigh). Where the outline gives a pelvis,
        // it holds, and so it does where the arms hang in that widest
        // section (beside arms against the trunk the pinch ended well over
        // the thigh heads, and raised to it the hips stood up to 8 % high).
        // Nor does the pinch tell them over legs pressed together from the
        // knees where a tail was cut from the solid: the notch its root
        // leaves in the buttocks keeps the section pinching up the back over
        // the thigh heads (raised to its end, the hips of heavy and armoured
        // bodies with a tail stood 5-10 % of the height high; read from the
        // crotch by the thighs' depth, 1-3 %). Over legs pressed together
        // just over the knees (not from them) it raises them by no more than
        // kMostRaisedOverThePressedThighs: there the thighs' depth is read
        // under the join and the crotch raised lies near the thigh heads,
        // and a section that went on pinching 0.07 to 0.14 of the height
        // over that reading (a tail's notch up the back, often under a
        // skirt) had their hips 3.5-7 % high. From the knees up the fat of
        // the thighs may fill the gap anywhere under the thigh heads, and
        // where the pinch ends holds however far over the crotch raised.
        else if ((pressedFromKnees || pressedOverKnees) && !bodyInCloth && out >= 1.5f && !armsInTheSection(widest) &&
                 !(pressedFromKnees && a.tailCut)) {
          const float merged = ThighsMergeLevel(sl, v, cx, zIndex(crotch), zIndex(crotch + 0.3f * H));
          const float highest = pressedFromKnees ? merged : hip + kMostRaisedOverThePressedThighs * H;
          if (merged > hip) hip += bodyOutline * (std::min(merged, highest) - hip);
        }
        // Bulky legs in armour, all but together, fuse from the shins up
        // into one shell: the solid between them is as deep as a thigh just
        // over where they join, the crotch raised there lies at the knees,
        // and the trunk's outline widens slowly from there to the arms,
        // with no pelvis in it. The section still pinches between the two
        // thighs up to the pelvis (see ThighsMergeLevel), and where it stops
        // pinching lies over the thigh heads by no more than a sixth of the
        // height: at them inside armour's shells, 0.05 to 0.16 over them on
        // heavy bare thighs, whose hips read from the crotch hold. Hips
        // read more than a fifth of the height under it (0.23 to 0.37 there)
        // are lost at the knees (they stood 16-33 % of the height low): they
        // stand just under where it stops (see below, after the last pull
        // on them).
        // Only with the feet side by side: heavy thighs in a stride, one
        // ahead of the other, pinch between them far over the thigh heads
        // (short legs in a stride of 19 degrees, a sixth of the height), and
        // their hips read from the crotch hold.
        if (pressedFromKnees && !bodyInCloth && !underCloth && !legs[0].slices.empty() && !legs[1].slices.empty() &&
            std::fabs(legs[0].slices.front().centroid.y() - legs[1].slices.front().centroid.y()) < 0.05f * H) {
          pinchEnd = ThighsMergeLevel(sl, v, cx, zIndex(crotch), zIndex(crotch + 0.45f * H));
          pinchNear = ThighsMergeLevel(sl, v, cx, zIndex(crotch), zIndex(crotch + 0.45f * H), 2.05f);
        }
      }
    }
    // Over thighs pressed together, the crotch raised to where the solid
    // between them grows as deep as a thigh already lies higher the deeper
    // the thighs are: the thigh heads of the bodies measured stand about
    // 0.066 of the height over it, however deep the thighs. A thigh is
    // never as deep as the trunk just over the crotch, and where pressed
    // thighs read deeper than 0.7 of it (armour's shells, calves and cloth
    // round heavy legs, the fat of both thighs taken for one) their depth
    // is the shells' and not the thigh's: the hips stood 4-7 % of the
    // height high, and the thigh lines drawn up to them ran in towards
    // the centre line. Their depth counts no deeper than that share.
    // Where the pelvis's outline lowered them, it read the pelvis under
    // the shells, and its reading holds (lowered again, heavy armoured
    // bodies in a wide stance and very bulky ones stood 3-6 % low). A share
    // that moves them less than a slice's height says nothing the slices
    // can tell.
    if (hipByShareOfTrunk > 0.0f && hipByShareOfTrunk < hipByDepth - h && hip >= hipByDepth)
      hip -= hipByDepth - hipByShareOfTrunk;
    // Heavy thighs pressed together under a pelvis narrower than their
    // tops (short fat legs) swell the section from where the legs join up
    // to the thigh heads, their fattest part, and the trunk narrows over
    // them (see ThighHeadsSwellAtTheCrotch): the solid between them grows
    // as deep as a thigh only there, so that the crotch raised is the
    // thigh heads' own level, and the thighs' depth over it put the hips
    // 4.5-7 % of the height high. They stand no higher than
    // kHipsOverSwollenThighHeads over that crotch.
    if (pressed > 0.0f && !underCloth && !legsHidden && hip > crotch + kHipsOverSwollenThighHeads * H &&
        ThighHeadsSwellAtTheCrotch(sl, cx, zIndex(joined), zIndex(crotch), static_cast<int>(std::lround(0.1f * H / h))))
      hip = crotch + kHipsOverSwollenThighHeads * H;
    // Bulky thighs spread wide (a wide stance over short legs) touch only
    // near the top, fat against fat, a little under the crotch: the solid
    // between them grows as deep as a thigh where they meet the trunk, and
    // the thigh heads are level with that, not a thigh's depth over it (the
    // hips stood 4-6 % of the height high, and the thigh lines drawn up to
    // them ran in to the centre line). Such thighs slant too far for the
    // pelvis's outline to give the hips (the pulls above fade out), and the
    // depth then counts from where the legs join, as much as the pulls
    // fade, on short legs (a crotch under 0.34 of the height, fading out by
    // 0.38: over legs of a usual length heavy thighs spread as wide hang
    // from joints well over where they meet the trunk). Legs pressed
    // together from the knees or the shins hang straight and keep the raised
    // crotch.
    if (hipJoined > 0.0f && pull < 1.0f) {
      const float shortLegs = std::clamp((z0 + 0.38f * H - crotch) / (0.04f * H), 0.0f, 1.0f);
      hip += shortLegs * (1.0f - pull) * (hipJoined - hip);
    }
    if (pinchEnd > 0.0f && pinchEnd - hip > 0.2f * H) hip = pinchEnd - 0.03f * H;
    // So it is over armour's thigh shells pressed together whose section
    // closes slowly, the neck between the thighs within a step of its width
    // (a voxel either side) of the thinner thigh for the last few slices
    // under where it stops pinching: the shells' tops meet the pelvis there,
    // and hips read 0.09 of the height or more under it (0.095-0.16 on the
    // bodies measured) stood 9-18 % of the height low. Heavy bare thighs
    // pinch up to 0.087 over their hips, and keep them. A section that
    // all but stops pinching well under where it does (more than a
    // twentieth of the height), and pinches again over it, is thighs that
    // reach the pelvis there, with the buttocks or a belly pinching the
    // section again above: their hips read from the crotch hold.
    else if (pinchEnd > 0.0f && pinchEnd - hip > 0.09f * H && pinchNear >= pinchEnd - 0.05f * H)
      hip = pinchEnd - 0.03f * H;
    return HipLevel{crotch, hip};
  };
  // Legs that go on inside the cloth, each as a solid of its own in the
  // open gap it walls in, are seen: the crotch is where they meet (or, for
  // thighs pressed together from there, where the solid between them grows
  // as deep as a thigh), not a guess from a waist above the hem: the
  // narrowest section of a skirt or a cloak that narrows all the way up is
  // where it meets the trunk or the arms, anywhere from the hips to the
  // armpits. Legs met under a fifth of the height with no crotch found
  // higher (armour shells pressed together, lost in the cloth) keep the
  // robe's reading.
  if (legsHidden || hem > 0.0f) {
    std::vector<Section> under[2];
    const float met = LegsUnderCloth(v, sl, legs, z0 + 0.07f * H, z0 + 0.75f * H, H, under);
    if (met > 0.0f) {
      const std::size_t seen[2] = {legs[0].slices.size(), legs[1].slices.size()};
      for (int s = 0; s < 2; ++s) legs[s].slices.insert(legs[s].slices.end(), under[s].begin(), under[s].end());
      underCloth = true;
      const bool wasHidden = legsHidden;
      legsHidden = false;
      waistCrotch = crotchRaised ? crotchZ : -1.0f;
      if (hipOver(met + 0.5f * h, false, false).crotch >= z0 + 0.2f * H) {
        for (int s = 0; s < 2; ++s) clothEdge[s] = legs[s].slices[seen[s] - 1].centroid.z();
        crotchZ = seenCrotchZ = met + 0.5f * h;
        hem = 0.0f, crotchRaised = false, robeHipOut = -1.0f, hiddenHipZ = -1.0f;
      } else {
        for (int s = 0; s < 2; ++s) legs[s].slices.resize(seen[s]);
        underCloth = false, legsHidden = wasHidden, waistCrotch = -1.0f;
      }
    }
  }
  // Legs that join low in a part no wider than the legs (no hem: heavy legs
  // or armour pressed together from the knees or the shins up) are no legs
  // hidden under a robe: where the solid over the centre line thickens
  // slowly up from that join to a crotch of thighs pressed together, the
  // hips stand over that crotch, not under a waist (a robe's reading takes
  // a barrel of a bulky trunk for one and lifts them by a tenth of the
  // height). A tight robe fills the centre line at once and stays one.
  if (legsHidden && hem <= 0.0f && seenCrotchZ > 0.0f) {
    legsHidden = false;
    if (hipOver(seenCrotchZ, false, false).crotch > seenCrotchZ)
      crotchZ = seenCrotchZ, crotchRaised = false, robeHipOut = -1.0f, hiddenHipZ = -1.0f;
    else
      legsHidden = true;
  }
  // Over a part that may be a hem or a crotch, the two readings are blended
  // by how surely it is a hem.
  //
  // A big belly hanging down over the thighs' heads joins them where they
  // meet into a part deeper than the legs, in front of them, and reads a
  // little as a hem: where the trunk grows by a belly (see
  // BellyOverTheCrotch) from the seen crotch up to the hips over it, the
  // part is that much less a hem (blended with the waist's reading, the
  // hips stood 2-3 % of the height high).
  HipLevel level = hipOver(crotchZ, crotchRaised, legsHidden || hem > 0.0f);
  if (!legsHidden && hem > 0.0f && hem < 1.0f) {
    const HipLevel seen = hipOver(seenCrotchZ, false, false);
    const float hemShare =
        hem * (1.0f - BellyOverTheCrotch(sl, v, cx, zIndex(seen.crotch) + 1, zIndex(seen.hip), H));
    level = {seen.crotch + hemShare * (level.crotch - seen.crotch), seen.hip + hemShare * (level.hip - seen.hip)};
  }
  // Where no hem is sure, the section may go on pinching between two round
  // legs from where they were seen to join up, for a tenth of the height
  // and more (see ThighsMergeLevel). The thigh heads then lie a little
  // under where it stops pinching:
  // - Legs read as hidden under a robe (joined near the floor, no gap seen
  //   between them higher up, a waist far over them) are legs pressed
  //   together from the boots or the shins (bulky armour, heavy legs with
  //   the feet together): a robe's section is one round and stops pinching
  //   just over where the legs meet inside it. The hips stand 0.03 of the
  //   height under where it stops; the waist over a barrel of a trunk put
  //   them 10-34 % of the height high. (A part that surely is a hem is a
  //   skirt's, whose folds pinch its section too.)
  // - Legs seen to join are thighs pressed together (a very bulky body,
  //   armour's thigh shells, heavy legs with the feet together): the hips
  //   stand no lower than 0.05 of the height under where it stops. Read
  //   from the crotch, the thighs' depth capped by the trunk's, the hips of
  //   such bodies stood 2 to 13 % of the height low; they lie that far
  //   under the pinch's end or less. A tail's root cut from the solid
  //   leaves a notch in the buttocks that keeps the section pinching up the
  //   back: read so, the hips of a body with a tail stood 2 to 11 % high.
  if (hem < 0.5f && seenCrotchZ > 0.0f && (legsHidden || !a.tailCut)) {
    const float merged = ThighsMergeLevel(sl, v, cx, zIndex(seenCrotchZ), zIndex(seenCrotchZ + 0.45f * H));
    const HipLevel pinched =
        legsHidden ? HipLevel{std::max(seenCrotchZ, merged - 0.102f * H), merged - 0.03f * H}
                   : HipLevel{std::max(seenCrotchZ, merged - (kHipsUnderThePinchsEnd + 0.072f) * H),
                              merged - kHipsUnderThePinchsEnd * H};
    if (merged > seenCrotchZ + 0.1f * H && (legsHidden ? pinched.hip < level.hip : pinched.hip > level.hip))
      level = pinched;
  }
  crotchZ = level.crotch;
  const float hipZ = level.hip;
  Vector3f hipJ[2], kneeJ[2], ankleJ[2], toeJ[2];
  bool kneeHidden[2] = {false, false};  // no section of the leg seen near the knee (a skirt over it)
  FootShape feet[2];
  for (int s = 0; s < 2; ++s) {
    const auto& L = legs[s].slices;
    // The thigh's line below the crotch; where a skirt hides the thighs, the
    // line of the leg seen below its hem (a dress to the knee shows the
    // shins, whose line the thigh continues), unless only the feet show. A
    // few sections of thigh just under a hem say little of the thigh's
    // slant: their line, drawn up to hips far above, swings with a slice.
    const float thighLo = crotchZ - 0.16f * H, thighHi = crotchZ - 0.03f * H;
    const float legSide = L.empty() ? 0.0f : L.front().centroid.x() - cx;
    const int thighSections = SectionsIn(L, thighLo, thighHi);
    const float shown = L.empty() ? z0 : L.back().centroid.z();
    const Line upper = thighSections < std::max(3, static_cast<int>(0.04f * H / h)) && shown > z0 + 0.15f * H
                           ? FitLine(L, std::max(shown - 0.13f * H, z0 + 0.07f * H), shown)
                           : FitLine(ThighCutToItsOutline(sl, a, ThighOwnSections(L, thighLo, thighHi, cx), thighLo,
                                                          thighHi, legSide),
                                     thighLo, thighHi);
    hipJ[s] = upper.At(hipZ);
    // A hip never stands across the centre line from its own leg. A hand
    // hanging against the thigh's top, joined to it there, pulls those
    // sections out, and the line through them and the thigh's own sections
    // just over them can swing in across the centre line (a winged heavy
    // body: its left hip 10.6 % of the height over on the right). Such a
    // line is drawn again through the sections no hand's path runs through.
    if ((hipJ[s].x() - cx) * legSide < 0.0f) {
      const std::vector<Section> clear =
          SectionsClearOfTheHands(a, ThighOwnSections(L, thighLo, thighHi, cx), thighLo, thighHi);
      if (SectionsIn(clear, thighLo, thighHi) >= 4) {
        const float x = FitLine(clear, thighLo, thighHi).At(hipZ).x();
        if ((x - cx) * legSide > 0.0f) hipJ[s].x() = x;
      }
    }
    // The hip stands no farther out from the centre line than the leg's own
    // sections below it. A thigh line drawn up from a few sections far under
    // the hips (an armour's skirt or a long skirt hides the thighs, and the
    // sections just under its hem widen with it) can swing the hips out
    // beyond the leg, even outside the body (a skirt to the shins over legs
    // of a third of the height: the hips 10-12 % of the height out).
    if (!L.empty()) {
      float out = 0.0f;
      for (const Section& q : L) out = std::max(out, std::fabs(q.centroid.x() - cx));
      const float d = hipJ[s].x() - cx;
      if (std::fabs(d) > out) hipJ[s].x() = cx + std::copysign(out, d);
    }
    // (Straight legs hang from hips over the feet: a bulky trunk's waist,
    // armour over a heavy body, is far wider than the stance of legs hidden
    // under a robe, and three quarters of the way out to its side put the
    // hips 7 % of the height out beyond the thighs. The hips stand no
    // farther out than the foot below; a wide stance keeps the waist's.)
    if (robeHipOut > 0.0f) {
      const float out = L.empty() ? robeHipOut : std::min(robeHipOut, std::fabs(L.front().centroid.x() - cx));
      hipJ[s].x() = cx + (s == 0 ? out : -out);
    }
    // The leg's own sections: where the legs touch, the track may run on
    // into a small piece beside the leg (a pouch, a strap, a fold of cloth).
    const std::vector<Section> legL = LegOwnSections(L, z0 + 0.07f * H, crotchZ);
    const Line lower = FitLine(legL, z0 + 0.07f * H, z0 + 0.2f * H);
    float ankleZ = z0 + 0.048f * H;
    ankleJ[s] = lower.At(ankleZ);
    // The foot's sole: its section just over the floor.
    const Section* sole = nullptr;
    {
      const Vector3f tip = v.Center(a.tip[s == 0 ? detail::kLeftFoot : detail::kRightFoot]);
      const auto& ps = sl.parts[static_cast<std::size_t>(zIndex(z0 + 0.02f * H))];
      for (const Section& q : ps) {
        if ((q.lo.x() < cx && q.hi.x() > cx) || std::fabs(q.centroid.x() - tip.x()) > 0.12f * H) continue;
        if (q.lo.y() > tip.y() + 2.0f * h) continue;  // not this foot's sole
        if (!sole || std::fabs(q.centroid.x() - tip.x()) < std::fabs(sole->centroid.x() - tip.x())) sole = &q;
      }
    }
    // A robe or a long skirt hides the shin: the line runs through the
    // foot's own sections (or the toe tip alone), far in front of the ankle.
    // The ankle then stands over the back of the foot, a quarter of the
    // sole's length in from the heel. So it does too where the shin's line
    // reaches the ankle's height at the heel or behind it, or more than half
    // the sole's length in front of the heel: a heavy calf in a stride
    // draws the shin's sections back over the front foot (the shin
    // slanting back up to the knee), and forward over the foot set back,
    // and the line through them out past the back of the foot or on over
    // its toes (the ankle 5 to 6.5 % of the height off).
    if (sole) {
      const float heel = sole->hi.y() + 0.5f * h, toes = sole->lo.y() - 0.5f * h;
      const bool hidden = SectionsIn(legL, z0 + 0.07f * H, z0 + 0.2f * H) < 3;
      if (hidden) ankleJ[s].x() = sole->centroid.x();
      const float in = (heel - ankleJ[s].y()) / std::max(heel - toes, h);
      if (hidden || in < kAnkleLeastInFromTheHeel || in > kAnkleMostInFromTheHeel)
        ankleJ[s].y() = heel - 0.25f * (heel - toes);
    }
    const float ratioKneeZ = hipZ + 0.52f * (ankleZ - hipZ);
    // A knee under a skirt or a hem near the knee: the leg's sections go
    // on inside the cloth. Those just under the hem, where its edge passes
    // the leg, are cut short by it and are left out.
    std::vector<Section> legK = legL;
    if (clothEdge[s] > 0.0f) {
      const float edge = clothEdge[s];
      legK.erase(std::remove_if(legK.begin(), legK.end(),
                                [&](const Section& q) {
                                  return q.centroid.z() > edge - 0.02f * H && q.centroid.z() <= edge + 0.5f * h;
                                }),
                 legK.end());
    } else if (!L.empty() && L.back().centroid.z() < ratioKneeZ + 0.06f * H) {
      std::vector<Section> under = LegUnderCloth(v, sl, L, crotchZ, static_cast<int>(0.06f * H / h));
      // A part across the centre line holds both legs (knees pressed
      // together over a cloth's or an armour's open gap): the leg's own
      // sections end below it.
      under.erase(std::find_if(under.begin(), under.end(),
                               [&](const Section& q) { return q.lo.x() < cx - 2.0f * h && q.hi.x() > cx + 2.0f * h; }),
                  under.end());
      if (!under.empty()) {
        const float edge = L.back().centroid.z() - 0.02f * H;
        while (legK.size() > 1 && legK.back().centroid.z() > edge) legK.pop_back();
        legK.insert(legK.end(), under.begin(), under.end());
      }
    }
    // The leg narrows just above the knee, between the thigh and the calf:
    // the narrowest section near the proportional estimate refines it. The
    // search keeps to a share of the leg's own length, so that on short legs
    // it does not reach down to the narrow ankle.
    float kneeZ = ratioKneeZ;
    const float reach = std::min(0.06f * H, 0.16f * (hipZ - ankleZ));
    // A hand joined to the leg's sections in front of the knee (long arms
    // hanging by the knees) deepens those sections forward: the narrowest of
    // them is no knee, and their front is the hand's (the knees stood 7 to
    // 16 % of the height in front, or 5 % low). A round knee's front lies
    // half its width in front of the leg's line; where the hand's path runs
    // through the leg there and the front lies more than 0.9 of that width
    // in front, the knee stands at the leg's share, and its depth is read
    // from the back of the knee, which the hand leaves the knee's own. (A hand
    // beside the knee, or one whose front the knee's sections do not reach,
    // leaves the front within 0.8 of the width.)
    auto atTheKnee = [&](float z, std::vector<float>* backs) {
      std::vector<float> front, width;
      for (const Section& q : legK)
        if (std::fabs(q.centroid.z() - z) <= 0.01f * H) {
          front.push_back(q.lo.y() - 0.5f * h), width.push_back(q.hi.x() - q.lo.x() + h);
          if (backs) backs->push_back(q.hi.y() + 0.5f * h);
        }
      return std::pair<float, float>{front.empty() ? NAN : Median(front), width.empty() ? NAN : Median(width)};
    };
    bool handInFront = false;
    if (HandReachesTheLeg(a, legK, ratioKneeZ - reach, ratioKneeZ + reach)) {
      const auto [front, width] = atTheKnee(ratioKneeZ, nullptr);
      const float lineY = FitLine(legK, ratioKneeZ - 0.04f * H, ratioKneeZ + 0.04f * H).At(ratioKneeZ).y();
      handInFront = !std::isnan(front) && lineY - front > 0.9f * width;
      // Long arms hanging a little forward lay the hand over the knee's
      // front, its fingers' ends by the knee, and join the knee's sections
      // over the hand's whole height: the leg's line through them is drawn
      // forward with the hand, and the front stands less far before it (the
      // knees stood 3.5 to 7.5 % of the height in front). Where the front
      // lies more than kHandDrawsTheKneeLine of the knee's width before that
      // line, and the side's hand ends within kHandByTheKnee of the knee's
      // share, in front of the knee across (within 0.7 of its width of the
      // leg's middle) and in its front half (no more than half the knee's
      // width behind its front), the hand lies in front too. (A hand hanging
      // beside the knee ends out beyond it; one against its side or back
      // ends behind its front; one lying on a knee whose front stands less
      // far before the line leaves the knee's own sections to read it.)
      if (!handInFront && !std::isnan(front) && lineY - front > kHandDrawsTheKneeLine * width) {
        float legX = 0.0f;
        int n = 0;
        for (const Section& q : legK)
          if (std::fabs(q.centroid.z() - ratioKneeZ) <= 0.01f * H) legX += q.centroid.x(), ++n;
        const Vector3f end = v.Center(a.tip[s == 0 ? detail::kLeftHand : detail::kRightHand]);
        handInFront = n > 0 && std::fabs(end.z() - ratioKneeZ) <= kHandByTheKnee * H &&
                      std::fabs(end.x() - legX / static_cast<float>(n)) < 0.7f * width && end.y() - front < 0.5f * width;
      }
    }
    if (!handInFront) {
      float best = 1e30f, bestZ = ratioKneeZ;
      std::size_t bestK = 0;
      for (std::size_t k = 2; k + 2 < legK.size(); ++k) {
        const float z = legK[k].centroid.z();
        if (std::fabs(z - ratioKneeZ) > reach) continue;
        const float area = legK[k - 2].area + legK[k - 1].area + legK[k].area + legK[k + 1].area + legK[k + 2].area;
        if (area < best) best = area, bestZ = z, bestK = k;
      }
      kneeZ = 0.5f * ratioKneeZ + 0.5f * (bestZ - 0.021f * (hipZ - ankleZ));
      // A narrowest section at the search's lower end is no narrowing over
      // the knee: the leg only tapers on down through the search (a slender
      // shin under a full knee, under a skirt or a plain tube of a leg), and
      // taken for one it left the knee 3 to 5 % of the height low. The share
      // places the knee.
      if (bestZ < ratioKneeZ - reach + 1.5f * h) kneeZ = ratioKneeZ;
      // A leg with no calf (a tube that tapers evenly from the thigh down,
      // as low-poly legs, boots and greaves do) has no narrowing at the knee:
      // its narrowest section there is only the lower end of the search, and
      // the share alone places the knee.
      float calf = 0.0f;
      for (std::size_t k = 0; k < bestK; ++k)
        if (legK[k].centroid.z() > ankleZ + 0.03f * H) calf = std::max(calf, legK[k].area);
      if (bestK > 0 && calf < 0.2f * best) kneeZ = ratioKneeZ;
      // A lower leg much bigger than the thigh above it (the shin shell of a
      // robot or a mech) has no narrowing at the knee either: the leg only
      // widens downwards through the search. The knee is where the leg
      // passes from the thigh's section to the shell's, the first level
      // going up whose section is down to their geometric mean.
      float shell = 0.0f, thigh = 1e30f;
      for (const Section& q : legK) {
        const float z = q.centroid.z();
        // (A hand hanging by the shin and joined to it there is no part of
        // the shell: its sections deepen the leg's by half and more, and
        // the knee went 7 % of the height low.)
        if (z > ankleZ + 0.03f * H && z <= ratioKneeZ && !HandReachesTheLeg(a, {q}, z - h, z + h))
          shell = std::max(shell, q.area);
        if (z > ratioKneeZ + reach && z < crotchZ - 0.02f * H) thigh = std::min(thigh, q.area);
      }
      if (thigh < 1e30f && shell > 1.6f * thigh) {
        const float cross = std::sqrt(shell * thigh);
        for (const Section& q : legK)
          if (q.centroid.z() > ratioKneeZ - reach && q.area <= cross) {
            kneeZ = q.centroid.z();
            break;
          }
      }
    }
    const Line mid = FitLine(legK, kneeZ - 0.04f * H, kneeZ + 0.04f * H);
    kneeJ[s] = mid.At(kneeZ);
    kneeHidden[s] = SectionsIn(legK, kneeZ - 0.04f * H, kneeZ + 0.04f * H) < 3;
    // Front to back, a knee is round: its joint lies half the knee's width
    // behind the kneecap. A calf, trousers or a boot behind it deepen the
    // section and draw the leg's centre line back, not the joint.
    if (!kneeHidden[s]) {
      std::vector<float> back;
      auto [front, width] = atTheKnee(kneeZ, &back);
      // Fingers, a hand or a blade hanging in front of the knee and joined
      // to it there deepen its sections forward from one section to the
      // next (the knee stood 5 to 7 % of the height in front of its place).
      // The leg's own front moves little between neighbouring sections, a
      // kneecap's included: where it steps back by more than 0.3 of the
      // knee's width near the knee, the front past that step is the knee's.
      if (!std::isnan(front) && !handInFront) {
        const float stepped = FrontPastAStep(legK, kneeZ, front, 0.3f * width, 0.06f * H, h);
        if (!std::isnan(stepped)) front = stepped;
      }
      if (!std::isnan(front))
        kneeJ[s].y() = handInFront ? Median(back) - 0.5f * width : std::min(kneeJ[s].y(), front + 0.5f * width);
    }
    // Foot: the tip is the extremity; the toe base lies 71% of the way from
    // the ankle to the tip, near the sole.
    const Vector3f tip = v.Center(a.tip[s == 0 ? detail::kLeftFoot : detail::kRightFoot]);
    float tipY = tip.y();
    // A leg swung back (a stride) leaves its heel the farthest point along
    // the leg: a tip behind the ankle is the heel, and the toes are the
    // front of that foot's sole.
    if (tipY > ankleJ[s].y()) {
      const auto& ps = sl.parts[static_cast<std::size_t>(zIndex(z0 + 0.01f * H))];
      const Section* sole = nullptr;
      for (const Section& q : ps)
        if (q.lo.x() - h <= tip.x() && q.hi.x() + h >= tip.x() && q.lo.y() - h <= tip.y() && q.hi.y() + h >= tip.y() &&
            (!sole || q.area > sole->area))
          sole = &q;
      if (sole && sole->lo.y() < ankleJ[s].y()) tipY = sole->lo.y();
    }
    const float toeY = ankleJ[s].y() + 0.71f * (tipY - ankleJ[s].y());
    // Cross-section of the foot at the toe base (y = toeY): centroid x, width.
    double sx = 0, n = 0;
    float xlo = 1e30f, xhi = -1e30f;
    {
      const int yi = std::clamp(static_cast<int>(std::lround((toeY - v.origin.y()) / h)), 0, v.ny - 1);
      const int zTop = zIndex(z0 + 0.08f * H);
      for (int z = 0; z <= zTop; ++z)
        for (int x = 0; x < v.nx; ++x) {
          const std::size_t i = v.Index(x, yi, z);
          if (!v.inside[i]) continue;
          const float px = v.Center(i).x();
          if ((s == 0) != (px >= cx)) continue;
          if (std::fabs(px - tip.x()) > 0.1f * H) continue;
          sx += px, n += 1;
          xlo = std::min(xlo, px), xhi = std::max(xhi, px);
        }
    }
    const float toeX = n > 0 ? static_cast<float>(sx / n) : tip.x();
    toeJ[s] = Vector3f(toeX, toeY, z0 + 0.015f * H);
    feet[s].halfWidth = n > 0 ? 0.5f * (xhi - xlo + h) : 0.02f * H;
    feet[s].tipY = tipY;
  }
  // A foot whose surface lost its front (a coarse mesh that collapsed the
  // toes into the ankle) has no tip ahead of the ankle, and no sole ahead
  // of it either: its farthest point is the heel, and its toe base stood
  // behind the ankle while the other foot's pointed forward (11 % of the
  // height off). Both feet of a standing body point the same way: such a
  // foot takes the other's reach forward from its ankle. (Not a foot whose
  // tip stands out to the side: one turned out square to the other.)
  for (int s = 0; s < 2; ++s) {
    const int o = 1 - s;
    const float reach = feet[o].tipY - ankleJ[o].y();
    const float across = v.Center(a.tip[s == 0 ? detail::kLeftFoot : detail::kRightFoot]).x() - ankleJ[s].x();
    if (feet[s].tipY - ankleJ[s].y() > -0.01f * H && reach < -0.05f * H && std::fabs(across) < 0.03f * H) {
      feet[s].tipY = ankleJ[s].y() + reach;
      toeJ[s].y() = ankleJ[s].y() + (toeJ[o].y() - ankleJ[o].y());
    }
  }
  // Hip joints sit half way between the front and the back of the pelvis:
  // the thighs' centre lines lean forward or back with the buttocks. A
  // narrow piece standing out behind or in front of the pelvis's section,
  // past its reach over a quarter of its columns across by more than 15 %
  // of that depth (the root of a tail over the buttocks), is none of it.
  //
  // Arms hanging down beside the hips, the forearms against the trunk's
  // sides or in front of them, may join the trunk's section between the
  // crotch and the hips' height: their columns out beside the pelvis reach
  // far in front, and over a quarter of the section's columns drew the hips
  // forward by up to 4 % of the height. On a side where a piece out beside
  // the trunk joins it on the way up, only the columns the trunk spanned
  // under that join count.
  {
    const float hipZ = 0.5f * (hipJ[0].z() + hipJ[1].z());
    const float mid = 0.5f * (hipJ[0].x() + hipJ[1].x());
    float xFrom = -1e30f, xTo = 1e30f;
    int joined = 0;
    for (int z = zIndex(crotchZ) + 2; z <= zIndex(hipZ) && joined != 3; ++z) {
      const Section* below = TrunkSection(sl.parts[static_cast<std::size_t>(z - 1)], mid);
      const Section* here = TrunkSection(sl.parts[static_cast<std::size_t>(z)], mid);
      // (Only a section over both hips is the pelvis's: a tail's root or a
      // strap across the centre line is none.)
      if (!below || !here || below->lo.x() > std::min(hipJ[0].x(), hipJ[1].x()) ||
          below->hi.x() < std::max(hipJ[0].x(), hipJ[1].x()))
        continue;
      const int sides = SideJoins(sl, z, static_cast<int>(here - sl.parts[static_cast<std::size_t>(z)].data()),
                                  static_cast<int>(below - sl.parts[static_cast<std::size_t>(z - 1)].data())) &
                        ~joined;
      if (sides & 1) xTo = below->hi.x();
      if (sides & 2) xFrom = below->lo.x();
      joined |= sides;
    }
    const auto& parts = sl.parts[static_cast<std::size_t>(zIndex(hipZ))];
    if (const Section* p = TrunkSection(parts, mid)) {
      const Reach r = ReachOverAQuarter(sl, v, zIndex(hipZ), static_cast<int>(p - parts.data()), xFrom, xTo);
      if (r.seen) {
        const float d = r.back - r.front;
        const float front = r.front - r.first > 0.15f * d ? r.front : r.first;
        const float back = r.last - r.back > 0.15f * d ? r.back : r.last;
        // A big belly hanging in front of the hips fills their section's
        // front (and drew them 2-4 % of the height forward): the hips sit
        // where the legs meet, behind it, and the pelvis reaches no farther
        // in front of the legs' middle than its back lies behind it, as
        // surely as the trunk grows by a belly from the crotch up.
        float pelvisFront = front;
        const float legsY = LegsMiddleY(legs, crotchZ, H);
        if (!std::isnan(legsY)) {
          const float belly = BellyOverTheCrotch(sl, v, mid, zIndex(crotchZ) + 1, zIndex(hipZ), H, xFrom, xTo);
          pelvisFront += belly * (std::max(front, 2.0f * legsY - back) - front);
        }
        hipJ[0].y() = hipJ[1].y() = 0.5f * (pelvisFront + back);
      }
    }
  }
  // A knee under a skirt: on the straight leg from the hip to the ankle.
  for (int s = 0; s < 2; ++s)
    if (kneeHidden[s] && hipJ[s].z() > ankleJ[s].z()) {
      const float t = (hipJ[s].z() - kneeJ[s].z()) / (hipJ[s].z() - ankleJ[s].z());
      const Vector3f onLine = hipJ[s] + t * (ankleJ[s] - hipJ[s]);
      kneeJ[s].x() = onLine.x(), kneeJ[s].y() = onLine.y();
      // Legs pressed together from the thighs down (armour, bulk, cloth
      // over both) show no section of either leg near the knee, only the
      // part across the centre line that holds both. There the solid's
      // column through the leg's line still spans the leg's own depth,
      // while the column at the centre line, where the legs only meet, is
      // far shallower; a skirt's or a robe's is as deep in the middle as at
      // the legs. The knee then lies no farther back than the middle of the
      // leg's column: a bent knee stands well in front of the straight line
      // (there it stood 3.5 to 6 % of the height behind).
      const int zi = zIndex(kneeJ[s].z());
      auto column = [&](float x, float& front, float& back) {
        const int xi = std::clamp(static_cast<int>(std::lround((x - v.origin.x()) / h)), 0, v.nx - 1);
        front = 1e30f, back = -1e30f;
        for (int z = std::max(0, zi - 1); z <= std::min(v.nz - 1, zi + 1); ++z)
          ForEachRunAlongY(v, xi, z, [&](int y0, int y1) {
            front = std::min(front, v.origin.y() + static_cast<float>(y0) * h);
            back = std::max(back, v.origin.y() + static_cast<float>(y1 - 1) * h);
          });
        return front < back;
      };
      float legFront, legBack, midFront, midBack;
      if (column(onLine.x(), legFront, legBack) && column(cx, midFront, midBack) &&
          midBack - midFront < 0.8f * (legBack - legFront))
        kneeJ[s].y() = std::min(onLine.y(), 0.5f * (legFront + legBack));
    }
  for (int s = 0; s < 2; ++s)
    kneeJ[s] = OnJointBall(balls, v, kneeJ[s], hipJ[s] - ankleJ[s], 0.15f * (hipJ[s] - ankleJ[s]).norm(), H);
  for (int s = 0; s < 2; ++s)
    ankleJ[s] = OnJointBall(balls, v, ankleJ[s], kneeJ[s] - ankleJ[s], 0.15f * (hipJ[s] - ankleJ[s]).norm(), H);
  const Vector3f pelvis = 0.5f * (hipJ[0] + hipJ[1]);
  const float midX = pelvis.x();

  // ---- Arms: the level-set chain from each hand tip.
  Vector3f shoulderJ[2], elbowJ[2], wristJ[2], handTip[2];
  int wristAt[2] = {0, 0};
  std::size_t joinAt[2] = {0, 0};  // the last section of the arm before the torso
  bool ontoTheChest[2] = {false, false};  // the arm's level sets leap from its own sections onto the whole chest
  bool lostArm[2] = {false, false};  // the arm's level sets leave it for the trunk behind the wrist
  bool armTouches[2] = {false, false};  // lost where it touches the trunk below its shoulder
  bool handCutShort[2] = {false, false};  // the wrist on the hand's last own section, short of a hand's length
  bool wristInThePalm[2] = {false, false};  // the wrist on the hand's own sections, which end short of it
  bool roundHand[2] = {false, false};       // no flat palm found across the hand (a fist, a mitten's block)
  bool wristOffTheTrunk[2] = {false, false};  // the wrist read on the trunk's section across the body's middle
  bool wristAtTheCorner[2] = {false, false};  // every section the trunk's, the tip its corner: the wrist there
  bool clothArm[2] = {false, false};  // the hand's tip against a skirt's cloth, its level sets the cloth's
  bool tipInTheTrunk[2] = {false, false};  // the tip's level set goes round the whole trunk: no section is the arm's
  bool ownPastTheTip[2] = {false, false};  // the hand's own sections go on past the tip's before they leap
  // A hanging hand's wrist where its palm narrows to it, past the hand's
  // share of the arm (see kPalmOverWrist); NaN where there is none.
  Vector3f palmEndWrist[2];
  for (Vector3f& w : palmEndWrist) w = Vector3f::Constant(std::numeric_limits<float>::quiet_NaN());
  // An arm lost in the trunk right at its hand's tip (see tipOnTheBody): its
  // hanging line, read up to a long arm's reach above the wrist before the
  // shoulders' height is known.
  bool tipHangs[2] = {false, false};
  Vector3f tipHangC[2], tipHangAxis[2];
  // Where side s's hanging line passes the hand's tip's height.
  auto onTheHangingLine = [&](int s) {
    return Vector3f(tipHangC[s] + (handTip[s] - tipHangC[s]).dot(tipHangAxis[s]) * tipHangAxis[s]);
  };
  for (int s = 0; s < 2; ++s) {
    const auto& ch = a.chain[s == 0 ? detail::kLeftHand : detail::kRightHand];
    const float tipLevel = a.geo[a.tip[s == 0 ? detail::kLeftHand : detail::kRightHand]];
    handTip[s] = v.Center(a.tip[s == 0 ? detail::kLeftHand : detail::kRightHand]);
    auto dist = [&](const Section& c) { return (tipLevel - c.level) * h; };
    // Wrist: the narrowest section between the palm (the widest section near
    // the tip) and the forearm.
    int palm = -1;
    for (std::size_t k = 0; k < ch.size(); ++k) {
      if (dist(ch[k]) > 0.12f * H) break;
      if (palm < 0 || ch[k].area > ch[static_cast<std::size_t>(palm)].area) palm = static_cast<int>(k);
    }
    // Perpendicular cuts from the palm up the forearm: the wrist is the
    // narrowest (smallest main extent).
    auto dirAt = [&](std::size_t k) {
      const std::size_t k0 = k >= 2 ? k - 2 : 0, k1 = std::min(ch.size() - 1, k + 2);
      const Vector3f d = ch[k1].centroid - ch[k0].centroid;
      return d.norm() > 0 ? Vector3f(d.normalized()) : Vector3f(0, 0, 1);
    };
    // The hand is about a quarter of the way from its tip to the body's
    // centre line, measured along the arm (`prior`).
    const Vector3f a0 = ch[0].centroid;
    Vector3f a1 = a0;
    for (const Section& c : ch)
      if (dist(c) <= 0.25f * H) a1 = c.centroid;
    const Vector3f dir = a1 - a0;
    const float level = dir.norm() > 0.0f ? std::fabs(dir.x()) / dir.norm() : 1.0f;
    const float prior = 0.245f * ArmReach(handTip[s], dir, level, cx, v.Center(a.root).y());
    // A level arm's span from the body's middle gives that share well:
    // there the found wrist stays close to it.
    const float margin = (0.03f - 0.015f * std::clamp((level - 0.8f) / 0.15f, 0.0f, 1.0f)) * H;
    // Whether the hand and forearm hang steeply, along the arm's own
    // sections (past where the level sets leap onto the trunk beside a
    // hanging arm their middle is the trunk's, and `dir` runs across to it).
    Vector3f ownEnd = a0;
    for (std::size_t k = 0; k < ch.size() && dist(ch[k]) <= 0.25f * H; ++k) {
      ownEnd = ch[k].centroid;
      if (k + 1 < ch.size() && LeapsOn(ch, k, h)) break;
    }
    const Vector3f ownDir = ownEnd - a0;
    const bool steep = ownDir.norm() > 0.0f && std::fabs(ownDir.x()) < kSteepHandLevel * ownDir.norm();
    // Perpendicular cuts from the fingers up the forearm: the palm is flat,
    // the wrist the first round cut after it.
    int wi = -1;
    Vector3f wCentre = Vector3f::Zero();
    bool rim = false;  // the palm ends at a flat cuff's rim
    bool curled = false;  // the fingers curl in under the palm
    bool narrowsToWrist = false;  // the palm narrows to the wrist found past it (see kPalmOverWrist)
    // Read first as a hand whose fingers may curl in under its palm (a
    // shorter hand); if so read, its wrist must be narrower than the palm,
    // or the hand is read again as one of a full hand's length (a round cut
    // as wide as the palm takes in a cuff or a bracer round the wrist).
    for (int pass = 0; pass < 2; ++pass) {
      wi = -1, rim = false, curled = false, narrowsToWrist = false;
      int knuckles = -1;                       // a step in the palm read on past as a big hand's knuckles
      Vector3f knucklesAt = Vector3f::Zero();  // ... its cut's centre
      float knucklesD = 0.0f;                  // ... and how far from the tip
      bool flat = false;
      int roundRun = 0;
      float widest = 0.0f;
      bool narrowed = false;
      std::vector<ArmCut> cuts;
      std::vector<float> thick;  // each cut's extent across its main axis
      std::size_t lastFlat = 0, roundFirst = 0;
      float firstFlat = 0.0f;  // how far from the tip the palm's flat cuts begin
      float narrowedAt = std::numeric_limits<float>::infinity();  // ... and where the hand first narrows
      std::size_t narrowedCut = 0;                                // ... at that cut
      for (std::size_t k = 1; k + 1 < ch.size(); ++k) {
        const float d = dist(ch[k]);
        if (d < 0.04f * H) continue;
        // (A big hand's flat palm runs on past the usual reach of a hand: once
        // it has narrowed to its wrist, the wrist's round cuts are read on
        // while the palm ended just before.)
        if (d > 0.24f * H &&
            !(flat && narrowed && firstFlat < 0.15f * H && d - cuts[lastFlat].d < 0.08f * H && d <= 0.32f * H))
          break;
        const detail::PlaneCut cut = detail::CutByPlane(v, ch[k].centroid, dirAt(k), 0.06f * H);
        if (!cut.found) continue;
        const float ratio = cut.major / std::max(cut.minor, 1e-6f);
        cuts.push_back({k, d, ratio, cut.major, cut.centroid});
        thick.push_back(cut.minor);
        // Past a neck far narrower than the hand (a fist's ball), the cuts
        // are the forearm's: a flat one there is no palm. (A cuff's rim is no
        // wider than the palm before it: a cut wider takes in more than the
        // hand, as the hip a hand rests on.)
        const bool asWideAsThePalm = cut.major <= widest;
        widest = std::max(widest, cut.major);
        narrowed = narrowed || cut.major < 0.6f * widest;
        if (narrowed && !(narrowedAt <= d)) narrowedAt = d, narrowedCut = cuts.size() - 1;
        if (flat && ratio > 1.35f && !narrowed && d > 0.088f * H && cuts.size() >= 4 && asWideAsThePalm &&
            CuffRimPastThePalm(thick, h)) {
          std::vector<detail::PlaneCut> past;
          for (std::size_t q = k + 1; q + 1 < ch.size() && dist(ch[q]) <= d + kPalmPastTheKnuckles * H; ++q)
            past.push_back(detail::CutByPlane(v, ch[q].centroid, dirAt(q), 0.06f * H));
          const bool palmGoesOn = PalmPastTheStep(past, cut.area);
          if (palmGoesOn && d >= prior - margin && steep) {
            // On an arm hanging steeply the share is read short (see
            // kSteepHandLevel), and a step past it with the palm going on is
            // a big hand's knuckles as well as a rim: the search goes on,
            // and the step is the rim after all unless the palm past it
            // narrows to a wrist of its own (see below).
            if (knuckles < 0) knuckles = static_cast<int>(k), knucklesAt = cut.centroid, knucklesD = d;
          } else if (d >= prior - margin || !palmGoesOn) {
            wi = static_cast<int>(k), wCentre = cut.centroid, rim = true;
            break;
          }
        }
        // A hand is at least this long (a curled one shorter), judged by the
        // palm's cuts before this one.
        const bool curledHere = pass == 0 && CurledUnderThePalm(cuts, thick, thick.size() - 1, H);
        if (ratio > 1.35f && !narrowed) {
          if (!flat) firstFlat = d;
          flat = true, roundRun = 0, lastFlat = cuts.size() - 1;
          // (A round run begun right where the hand narrows to its wrist goes
          // on up a forearm a little flat itself, its cuts under 1.35.)
        } else if (flat &&
                   (ratio < 1.2f ||
                    (roundRun > 0 && narrowed && cuts[roundFirst].d <= narrowedAt + 0.02f * H && ratio < 1.35f)) &&
                   d > (curledHere ? kLeastCurledHand : kLeastHand) * H) {
          if (roundRun++ == 0) wi = static_cast<int>(k), roundFirst = cuts.size() - 1, curled = curledHere;
          if (roundRun >= 2) break;
        } else
          roundRun = 0;
      }
      if (roundRun < 2 && !rim) wi = -1;
      if (wi >= 0 && !rim) {
        // The forearm's own cuts, a little further up.
        const float upTo = cuts[roundFirst].d + 0.05f * H;
        for (std::size_t k = cuts.back().k + 1; k + 1 < ch.size() && dist(ch[k]) <= upTo; ++k) {
          const detail::PlaneCut cut = detail::CutByPlane(v, ch[k].centroid, dirAt(k), 0.06f * H);
          if (cut.found)
            cuts.push_back({k, dist(ch[k]), cut.major / std::max(cut.minor, 1e-6f), cut.major, cut.centroid});
        }
        const std::size_t at = WristPastThePalm(cuts, lastFlat, roundFirst,
                                                (curled ? kLeastCurledHand : kLeastHand) * H, 0.03f * H);
        const ArmCut& w = cuts[at];
        wi = static_cast<int>(w.k), wCentre = w.centre;
        // A curled hand's wrist is a tenth narrower than its palm at least,
        // and the hand well short of its usual share of the arm, by the
        // folded fingers' length (a hand read short by a little is a
        // straight hand's, whose round cuts begin in the palm).
        float palmWidest = 0.0f;
        for (std::size_t i = 0; i < at; ++i) palmWidest = std::max(palmWidest, cuts[i].major);
        narrowsToWrist = palmWidest >= kPalmOverWrist * w.major;
        if (curled && !(w.major < 0.9f * palmWidest && w.d < kCurledHandShare * prior)) continue;
      }
      // Past a big hand's knuckles the palm narrows to its wrist: at the round
      // cut found, when it is that narrow, or else where the palm first
      // narrowed to 0.6 of its width (the forearm of an arm hanging against
      // the trunk is often cut together with it, and shows no round cuts).
      if (knuckles >= 0 && !rim && !(wi >= 0 && narrowsToWrist)) {
        if (std::isfinite(narrowedAt) && narrowedAt >= kKnucklesShare * knucklesD) {
          const ArmCut& w = cuts[narrowedCut];
          wi = static_cast<int>(w.k), wCentre = w.centre, narrowsToWrist = true;
        } else {
          wi = knuckles, wCentre = knucklesAt, rim = true, curled = false, narrowsToWrist = false;
        }
      }
      break;
    }
    const bool noPalm = wi < 0;
    roundHand[s] = noPalm;
    // The mean centres of the arm's sections from the wrist's on up whose
    // distance past it lies in [from, mid) and in [mid, to): the forearm's
    // line past the wrist. With `ownOnly`, only up to where the level sets
    // leap onto another part of the solid. False when either band is empty.
    auto ForearmBands = [&](float from, float mid, float to, bool ownOnly, Vector3f& near, Vector3f& far) {
      const float d0 = dist(ch[static_cast<std::size_t>(wi)]);
      near = far = Vector3f::Zero();
      int nNear = 0, nFar = 0;
      for (std::size_t k = static_cast<std::size_t>(wi); k < ch.size() && dist(ch[k]) <= d0 + to; ++k) {
        if (ownOnly && k > static_cast<std::size_t>(wi) && LeapsOn(ch, k - 1, h)) break;
        if (dist(ch[k]) < d0 + from) continue;
        if (dist(ch[k]) < d0 + mid)
          near += ch[k].centroid, ++nNear;
        else
          far += ch[k].centroid, ++nFar;
      }
      if (nNear == 0 || nFar == 0) return false;
      near /= static_cast<float>(nNear), far /= static_cast<float>(nFar);
      return true;
    };
    bool ballBase = false;  // the wrist at the base of a ball of a hand bigger than a hand is read
    if (wi < 0) {
      // No flat palm before a round wrist (a mitten, a fist, a low-poly hand):
      // the narrowest cut over the hand's usual share of the arm.
      const float reach = ch.empty() ? 0.0f : dist(ch.back());
      const float upTo = std::max(0.22f * reach, 0.1f * H);
      float best = 1e30f, ball = 0.0f, last = 0.0f;
      std::size_t k = 1;
      for (; k + 1 < ch.size(); ++k) {
        const float d = dist(ch[k]);
        if (d < std::min(0.07f * reach, 0.05f * H)) continue;
        if (d > upTo) break;
        const detail::PlaneCut cut = detail::CutByPlane(v, ch[k].centroid, dirAt(k), 0.06f * H);
        if (!cut.found) continue;
        ball = std::max(ball, cut.major), last = cut.major;
        // Favour the far end a little: the forearm may be as thin as the wrist.
        const float score = cut.major * (1.0f + 0.5f * d / std::max(reach, h));
        if (score < best) best = score, wi = static_cast<int>(k), wCentre = cut.centroid;
      }
      // A big round hand (a cartoon's fist) is as wide as ever where the
      // hand's usual share ends: its wrist lies on at the ball's base, where
      // the ball has narrowed to 0.7 of its width, up to a third of the
      // height from the tip. A ball is about as long as it is wide (no more
      // than 1.4 times); a longer block (a robot's forearm as thick as its
      // hand) narrows at the elbow.
      if (wi >= 0 && last >= 0.7f * ball)
        for (; k + 1 < ch.size() && dist(ch[k]) <= std::min(0.32f * H, 1.4f * ball); ++k) {
          const detail::PlaneCut cut = detail::CutByPlane(v, ch[k].centroid, dirAt(k), 0.06f * H);
          if (cut.found && cut.major < 0.7f * ball) {
            wi = static_cast<int>(k), wCentre = cut.centroid, ballBase = true;
            break;
          }
        }
    }
    if (wi < 0)
      return failed(NotHumanoid(a, std::string("arms: no wrist along the ") + (s == 0 ? "left" : "right") +
                                       " arm; are the arms away from the body?"));
    // Sleeves, cuffs, gauntlets and gloves as thick as the forearm move the
    // narrowest or the first round cut far from the hand's usual share of
    // the arm: the wrist then stays within a margin of that share.
    {
      const float d0 = dist(ch[static_cast<std::size_t>(wi)]);
      // A hand whose fingers curl in under the palm is shorter than that
      // share by as much as the fingers' length: a wrist found past its flat
      // palm stands however near the tip it lies.
      const bool shortOfIt = d0 < prior - margin;
      const float longBy = ballBase ? 0.5f * prior : 0.0f;
      if ((d0 > prior + margin + longBy || d0 < prior - margin) && !(shortOfIt && curled)) {
        const float want = d0 > prior ? prior + margin + longBy : prior - margin;
        auto NearestTo = [&](float at) {
          std::size_t best = static_cast<std::size_t>(wi);
          for (std::size_t k = 1; k + 1 < ch.size(); ++k)
            if (std::fabs(dist(ch[k]) - at) < std::fabs(dist(ch[best]) - at)) best = k;
          return best;
        };
        // A hand hanging by the hips, a flat palm that narrows to a wrist of
        // its own, ends at that wrist however far past the share: the share
        // is read from how far out the tip lies, and a long arm or a big
        // hand hangs its tip little further out. The wrist joint stays
        // within a margin short of the palm's end. (A level arm's span gives
        // the share well, and so does a lowered one's, its tip well above
        // the crotch.) The arm's line up to the shoulder is still read from
        // the share's wrist: the sections past the palm's end lie against
        // the trunk, or run into it, on such an arm.
        const float hangs = std::clamp((kHangingTipOverCrotch - (handTip[s].z() - crotchZ) / H) / 0.05f, 0.0f, 1.0f);
        const float palmEnd = want + hangs * std::max(d0 - margin - want, 0.0f);
        if (d0 > prior && narrowsToWrist && !rim && palmEnd > want) {
          const std::size_t k = NearestTo(palmEnd);
          const detail::PlaneCut cut = detail::CutByPlane(v, ch[k].centroid, dirAt(k), 0.06f * H);
          palmEndWrist[s] = cut.found ? cut.centroid : ch[k].centroid;
        }
        const std::size_t best = NearestTo(want);
        const detail::PlaneCut cut = detail::CutByPlane(v, ch[best].centroid, dirAt(best), 0.06f * H);
        wi = static_cast<int>(best);
        wCentre = cut.found ? cut.centroid : ch[best].centroid;
      }
      // A round hand (no flat palm to end at: a fist, a block of a mitten)
      // that goes into a cuff wider than its wrist has its wrist inside
      // the cuff's open end, whatever the hand's share of the arm.
      if (noPalm) {
        // Along the forearm's line, through its sections from one to four
        // and from four to eight hundredths of the height further up (the
        // level sets' centres near a round hand's base wander off its line).
        const float dw = dist(ch[static_cast<std::size_t>(wi)]);
        Vector3f near, far;
        Vector3f u = dirAt(static_cast<std::size_t>(wi)), at = wCentre;
        if (ForearmBands(0.01f * H, 0.04f * H, 0.08f * H, false, near, far) && (far - near).norm() > h)
          u = (far - near).normalized(), at = near + (wCentre - near).dot(u) * u;
        // The wrist's section along the chain stays: the arm's sections
        // from there still give the forearm's girth (inside the cuff they
        // would take the cuff's for the forearm's).
        // A hand hanging steeply lies against a thigh or a hip, whose
        // outline the cuts across its wrist would take for a cuff's (the
        // arm's chain tells it where the sections by the thigh tilt the
        // line off the arm's); a wrist found within a few hundredths of the
        // tip is a hand's base against the trunk, no hand's length.
        const bool steep =
            std::fabs(u.z()) >= 0.77f || std::fabs(dirAt(static_cast<std::size_t>(wi)).z()) >= 0.77f;
        const float t = !steep && dw >= 0.04f * H ? WristInsideTheCuff(v, at, u, h, H)
                                                  : std::numeric_limits<float>::quiet_NaN();
        if (!std::isnan(t)) {
          const Vector3f to = at + t * u;
          const detail::PlaneCut cut = detail::CutByPlane(v, to, u, 0.06f * H);
          wCentre = cut.found ? cut.centroid : to;
        }
      }
      // The cuff's cone is often lopsided (a thumb or a plate standing out
      // of it, a palm set off the arm's line): a wrist at its rim lies on
      // the line of the forearm past it, the sections from a twentieth to
      // an eighth of the height further up, up to where the level sets leap
      // onto another part of the solid (a hand hanging against the hip or a
      // skirt: past there they are the trunk's, their middle the body's).
      if (rim) {
        Vector3f near, far;
        if (ForearmBands(0.05f * H, 0.085f * H, 0.12f * H, true, near, far)) {
          const Vector3f u = (near - far).norm() > 0.0f ? Vector3f((near - far).normalized()) : Vector3f(dir.normalized());
          wCentre = near + (wCentre - near).dot(u) * u;
        }
      }
    }
    // A hand resting on the hip of an arm that lies against the trunk all
    // the way up: the level sets leap onto the trunk right behind the hand,
    // and every section past the leap is the trunk's, its centre far in. The
    // wrist lies on the arm's own sections, at the last of them (the hand's
    // base, where it meets the trunk's outline) when those end before it.
    // A leap within the hand's first couple of hundredths of the height is
    // the tip's own ragged end (a blocky hand's corner), not a hand's base,
    // unless the level set past it is no part of the hand at all and the
    // wrist found along the chain lies nearer the body's middle than the
    // hand's tip: a hand whose tip rests against a thigh or the hips (arms
    // hanging steeply beside a heavy trunk over short legs, a fist by the
    // crotch) has its level sets run at once onto the leg (a section of the
    // leg's own chain within 0.05 of the height past the leap) or across the
    // body's middle (round the hips), and where they climb on up the trunk's
    // middle from there, the wrist and the arm's line were read up the
    // middle of the body. (Level sets that run on up the leg and the arm
    // together keep the wrist out at the arm's side, and the arm's line.)
    bool onTheHand = false;  // the wrist at the hand's last own section, the trunk's right behind it
    // (Likewise where the level sets come up a leg that a hand hanging by
    // the knee or lower touches: see IntoTheLeg. A hand higher up, against
    // the thigh, has its arm's line told otherwise: see AcrossTheMiddle.)
    const std::size_t intoLeg = handTip[s].z() < crotchZ - kHandUnderTheCrotch * H
                                    ? IntoTheLeg(ch, a.chain[detail::kLeftFoot], a.chain[detail::kRightFoot])
                                    : ch.size();
    {
      std::size_t last = 0;
      while (last + 1 < ch.size() && last < static_cast<std::size_t>(wi) && !LeapsOn(ch, last, h) &&
             last + 1 < intoLeg)
        ++last;
      bool tipOnTheBody = false;
      const float side = s == 0 ? 1.0f : -1.0f;
      // (A bulky thigh's middle lies far out, less than half way in from
      // the tip of a hand against it: a wrist found along the chain a
      // twentieth of the height in from the tip of a hand by the hips, no
      // lower than a tenth of the height under the crotch, is the leg's.)
      const bool byTheHips = handTip[s].z() >= crotchZ - kHandUnderTheCrotch * H;
      if (last < static_cast<std::size_t>(wi) && dist(ch[last]) < 0.02f * H && last + 1 < ch.size() &&
          LeapsOn(ch, last, h) &&
          (side * (wCentre.x() - midX) < 0.5f * side * (handTip[s].x() - midX) ||
           (byTheHips && side * (handTip[s].x() - wCentre.x()) > 0.05f * H))) {
        const Section& past = ch[last + 1];
        const std::size_t leg = IntoTheLeg(ch, a.chain[detail::kLeftFoot], a.chain[detail::kRightFoot]);
        tipOnTheBody = (past.lo.x() < midX && past.hi.x() > midX) ||
                       (leg > last && leg < ch.size() && dist(ch[leg]) < dist(ch[last]) + 0.05f * H);
      }
      // (Likewise a hand found pressed against the leg, whose level sets
      // run on up the leg right at its tip without a leap.)
      tipOnTheBody = tipOnTheBody || (a.handByTheLeg[s] && last < static_cast<std::size_t>(wi) &&
                                      dist(ch[last]) < 0.02f * H && intoLeg < ch.size() && intoLeg <= last + 1);
      // An arm sunk into a heavy trunk all the way down, its hand inside the
      // hip or the thigh: the tip found out on its side is the trunk's own
      // corner there, and the level set through it already goes round the
      // whole trunk, across the body's middle, so that no section along the
      // chain is the arm's (both sides' chains are the trunk's, and the
      // wrists read on them lie on the body's middle). The arm's line is
      // read from the trunk's outer side above the tip instead (see
      // HangingArmLine); where that side shows none, the chain is read as
      // before.
      const bool inTheTrunk =
          ch[0].lo.x() < midX && ch[0].hi.x() > midX && side * (handTip[s].x() - midX) > 0.05f * H;
      const float tipTop = handTip[s].z() + kWristToNeck * H;
      const bool trunkLine =
          inTheTrunk && HangingArmLineFromTheHand(v, handTip[s], tipTop, side, H, tipHangC[s], tipHangAxis[s]);
      const detail::PlaneCut cut = detail::CutByPlane(v, ch[last].centroid, dirAt(last), 0.06f * H);
      const Vector3f atLast = cut.found ? cut.centroid : ch[last].centroid;
      ownPastTheTip[s] = last > 0;
      // Such an arm has no section of its own past the hand: only one whose
      // outer side shows its hanging line above the hand is read so. (Not
      // from the last section of a tip whose level set goes round the trunk,
      // see inTheTrunk: that section is the trunk's, its centre on the
      // body's middle, and a line read up from there is no arm's.)
      if (tipOnTheBody && !trunkLine && !inTheTrunk)
        tipOnTheBody = tipHangs[s] =
            HangingArmLineFromTheHand(v, atLast, atLast.z() + kWristToNeck * H, side, H, tipHangC[s], tipHangAxis[s]);
      // So do the level sets of a hand whose arm hangs over or inside the
      // flare of a skirt or a robe, the hand's tip against the cloth (see
      // handOnCloth): the solid joins the cloth to the hand, the level sets
      // through the tip are the cloth's, and none of them is the hand's or
      // the arm's. The tip found there is the hand's own end, though: the
      // wrist lies a hand's share of the arm's reach above it towards the
      // shoulder (see handCutShort), on the arm's line where one was read.
      const bool onCloth = inTheTrunk && a.handOnCloth[s];
      const bool onTheHips = inTheTrunk && a.handOnTheHips[s];
      if (trunkLine || onCloth || onTheHips) {
        // The wrist lies on that line at the corner's height (at the tip,
        // where no line was read): nothing on the model shows how far below
        // it a hand inside the trunk reaches, and the sections along the
        // chain give neither the wrist nor the elbow.
        tipHangs[s] = trunkLine;
        tipInTheTrunk[s] = onTheHand = true;
        clothArm[s] = onCloth;
        handCutShort[s] = onCloth || onTheHips;
        wi = 0;
        wCentre = trunkLine ? onTheHangingLine(s) : handTip[s];
        palmEndWrist[s] = Vector3f::Constant(std::numeric_limits<float>::quiet_NaN());
      } else if (last < static_cast<std::size_t>(wi) && (dist(ch[last]) >= 0.02f * H || tipOnTheBody)) {
        // A tip deep in solid on the open rim of a shell, whose level sets
        // leap onto the body right there, is no hand's end but the open end
        // of a gauntlet's cuff, the hand under it hidden against the thigh
        // or the hip (see kMostSolidAtAHandsEnd, kCuffRimAtTheTip): the
        // wrist lies inside that open end, on the arm's hanging line at the
        // tip's height, not a hand's share up the forearm from it.
        const bool cuffEnd = tipHangs[s] && dist(ch[last]) < 0.02f * H &&
                             SolidShareAround(v, handTip[s], kTipCubeHalf * H) > kMostSolidAtAHandsEnd &&
                             OpenEdgeWithin(a.soup, handTip[s], kCuffRimAtTheTip * H);
        onTheHand = true;
        handCutShort[s] = dist(ch[last]) < kLeastHand * H && !cuffEnd;
        wi = static_cast<int>(last);
        wCentre = cuffEnd ? onTheHangingLine(s) : atLast;
      } else {
        // A wrist read on the hand's own sections, which end short of a
        // hand's length where the level sets leap onto the hip or the thigh
        // the hand rests against (or run up the leg), lies in the palm: the
        // sections past the leap are the trunk's, so neither the narrowest
        // cut nor the hand's share of the arm can be read beyond it. It is
        // moved up the arm once the shoulder is known (see handCutShort).
        std::size_t e = static_cast<std::size_t>(wi);
        while (e + 1 < ch.size() && !LeapsOn(ch, e, h) && e + 1 < intoLeg) ++e;
        wristInThePalm[s] = e + 1 < ch.size() && dist(ch[e]) < kLeastHand * H;
        // A wrist read past the leap on a section that reaches across the
        // body's middle, the hand's tip well out on its side, is the
        // trunk's: a hand hanging against the hip or the thigh has its level
        // sets run round the hips or the waist right behind its tip, and the
        // narrowest of those lies round the body's middle at the crotch or
        // the waist. Nothing along the chain is the wrist then: it is put a
        // hand's share of the arm up from the tip once the shoulder is known
        // (nor is it in the palm).
        const Section& at = ch[static_cast<std::size_t>(wi)];
        wristOffTheTrunk[s] = last < static_cast<std::size_t>(wi) && LeapsOn(ch, last, h) && at.lo.x() < midX &&
                              at.hi.x() > midX && side * (handTip[s].x() - midX) > kTipOutOfTheTrunk * H;
        wristInThePalm[s] = wristInThePalm[s] && !wristOffTheTrunk[s];
        // Likewise a hand hanging against a thigh whose level sets leap onto
        // the leg within the tip's first couple of hundredths of the height
        // (the hand pressed against the thigh from there on): the wrist read
        // past the leap lies on a section of the hand and the thigh together,
        // its centre more than a twentieth of the height in from the tip, on
        // the thigh, and nothing along the chain is the hand's. The wrist
        // lies a hand's share of the arm up from the tip's own section (see
        // handCutShort). (A tip deep in solid is no hand's end but the open
        // end of a cuff round the wrist, see kMostSolidAtAHandsEnd: the hand
        // under it is hidden against the thigh, and the wrist read in the
        // palm stays.)
        if (wristInThePalm[s] && last < static_cast<std::size_t>(wi) && dist(ch[last]) < 0.02f * H &&
            LeapsOn(ch, last, h) && side * (handTip[s].x() - wCentre.x()) > 0.05f * H &&
            SolidShareAround(v, handTip[s], kTipCubeHalf * H) <= kMostSolidAtAHandsEnd) {
          wristInThePalm[s] = false, handCutShort[s] = true;
          wCentre = atLast;
        }
      }
      // So is every section of an arm sunk in the trunk whose outer side
      // showed no hanging line: the wrist stays at the trunk's corner found
      // for the hand (see inTheTrunk), out on its side.
      wristAtTheCorner[s] = inTheTrunk && !trunkLine && !onCloth && !onTheHips && !tipHangs[s];
    }
    wristJ[s] = wCentre;
    // Arm sections up to the torso: stop where a section grows far beyond the
    // forearm's, the median section over the forearm's usual length. A level
    // set that takes in another part of the solid (the trunk, where an arm
    // lying against it touches it) leaps far from the section before: only
    // the arm's own sections up to there give the forearm's, unless so few
    // are left before the growth that no upper arm remains: then all of the
    // forearm's length, or, for an arm that hangs, none past the leap.
    const std::size_t w0 = static_cast<std::size_t>(wi);
    std::size_t own = w0;
    while (own + 1 < ch.size() && !LeapsOn(ch, own, h)) ++own;
    auto joinBy = [&](std::size_t upTo) {
      std::vector<float> fore;
      for (std::size_t k = w0; k <= upTo; ++k)
        if (dist(ch[k]) - dist(ch[w0]) < 0.12f * H) fore.push_back(ch[k].area);
      std::nth_element(fore.begin(), fore.begin() + static_cast<std::ptrdiff_t>(fore.size() / 2), fore.end());
      const float foreArea = fore[fore.size() / 2];
      std::size_t e = w0;
      while (e + 1 < ch.size() && ch[e + 1].area < 3.0f * foreArea) ++e;
      return e;
    };
    auto upperArm = [&](std::size_t e) {
      int n = 0;
      for (std::size_t k = w0; k < e; ++k)
        if (dist(ch[k]) - dist(ch[w0]) >= 0.6f * (dist(ch[e]) - dist(ch[w0]))) ++n;
      return e >= w0 + 3 && n >= 2;
    };
    // An arm whose level sets come up a leg it touches (see IntoTheLeg)
    // before any leap shows, or right at the leap within a forearm of the
    // wrist: its own sections end where it meets the leg, and it hangs on
    // up against the trunk as one that touches a thigh.
    bool intoTheLeg = false;
    if (intoLeg > w0 &&
        (intoLeg <= own || (!onTheHand && intoLeg == own + 1 && dist(ch[own]) - dist(ch[w0]) < kForearm * H)))
      own = intoLeg - 1, intoTheLeg = true;
    std::size_t end = joinBy(own);
    // An arm that hangs, lying against the trunk all the way up from where
    // it touches the side of the hips or a thigh: its own sections end
    // there, and past it the level sets are the trunk's, coming up from
    // below. The arm goes on up along the trunk to a shoulder far above.
    if (intoTheLeg || TouchesBelowTheShoulder(ch, w0, own, cx, h, H)) {
      end = own, lostArm[s] = true, armTouches[s] = true;
    } else if (!upperArm(end)) {
      end = joinBy(ch.size() - 1);
      // A hand resting on the hip, its arm hanging against the trunk all
      // the way up: past the leap the level sets are the trunk's (its side,
      // its middle or the shoulder above), none of them the arm's. The arm
      // then has only its own sections, the hand's and the wrist's, rising
      // from the tip, to give its line.
      // A wrist put on the hand's last own section has none of the arm's
      // behind it, however few and level the hand's sections are.
      if (onTheHand || ch[own].centroid.z() - ch[0].centroid.z() > 0.5f * (dist(ch[own]) - dist(ch[0])))
        end = own, lostArm[s] = true;
    }
    // A hand that hangs by the hips with its tip against the thigh: the
    // level sets from the tip take in the leg at once and come up it to the
    // trunk, so no section behind the wrist is the arm's. The arm is one lost
    // against the body from the hand up, its line read from its outer side.
    if (end < w0 + 3 && !lostArm[s] && handTip[s].z() < crotchZ + kHangingTipOverCrotch * H)
      end = own, lostArm[s] = true, armTouches[s] = true;
    // A wrist read off the trunk (see wristOffTheTrunk) on a section round
    // the trunk at the hand's own height, whose chain stays the trunk's all
    // the way up, meeting no section wide enough for a join before its end
    // at the torso's root, every section from the wrist on to the next leap
    // reaching across the body's middle, and that run rising most of the
    // way to the root: a bulky trunk takes the arm in whole from the hand
    // up, and that end is no join of the arm's. The arm is lost in the
    // trunk from its hand. (Where the run leaps half way up, the arm parts
    // from the trunk above the hand, and the end stays its join; the level
    // sets of a hand hanging over a skirt's flare leap onto the cloth well
    // below the hand.)
    // The same run from a tip already inside the trunk or the cloth (see
    // tipInTheTrunk): the arm's level sets are the trunk's all the way up to
    // its top, and what they leap onto past it (a hat's brim, the head) is no
    // join of the arm's. The arm joins the trunk at the run's top, no higher,
    // its line read as for any arm in the trunk.
    if ((wristOffTheTrunk[s] || tipInTheTrunk[s]) && !lostArm[s] && end + 1 == ch.size() &&
        std::fabs(ch[w0].centroid.z() - handTip[s].z()) < kWristSectionByTheHand * H &&
        ch[own].centroid.z() - ch[w0].centroid.z() > kRunRoundTheTrunk * (ch[end].centroid.z() - ch[w0].centroid.z())) {
      bool across = true;
      for (std::size_t k = w0; k <= own && across; ++k) across = ch[k].lo.x() < midX && ch[k].hi.x() > midX;
      if (across) end = tipInTheTrunk[s] ? own : w0, lostArm[s] = !tipInTheTrunk[s];
    }
    if (end < w0 + 3 && !lostArm[s])
      return failed(NotHumanoid(a, std::string("arms: the ") + (s == 0 ? "left" : "right") +
                                       " arm joins the body right behind the wrist; are the arms away from the body?"));
    if (!lostArm[s] && own < end && LeapsOntoTheChest(ch, w0, own, midX, H, h)) end = own, ontoTheChest[s] = true;
    wristAt[s] = wi, joinAt[s] = end;
    wristJ[s] = OnJointBall(balls, v, wristJ[s], dirAt(static_cast<std::size_t>(wi)),
                            0.15f * (wristJ[s] - ch[end].centroid).norm(), H);
  }

  // ---- Neck and head: the central column, followed down from the crown.
  const Vector3f crown = v.Center(a.tip[detail::kHead]);
  // The head's top: up the crown's own part of the slices (a raised hand can
  // stand higher than the head).
  float topZ = a.soup.hi.z();
  {
    const Vector3f q = (crown - v.origin) / h;
    const int cx = std::clamp(static_cast<int>(std::lround(q.x())), 0, v.nx - 1);
    const int cy = std::clamp(static_cast<int>(std::lround(q.y())), 0, v.ny - 1);
    int z = zIndex(crown.z());
    int part = sl.label[static_cast<std::size_t>(z)][static_cast<std::size_t>(cx + v.nx * cy)];
    for (; part >= 0 && z + 1 < v.nz; ++z) {
      const int up = BestOverlap(sl.label[static_cast<std::size_t>(z)], part, sl.label[static_cast<std::size_t>(z + 1)],
                                 sl.parts[static_cast<std::size_t>(z + 1)].size());
      if (up < 0) break;
      part = up;
    }
    if (part >= 0) topZ = std::min(topZ, v.origin.z() + (static_cast<float>(z) + 0.4f) * h);
  }
  // Where each side's arm joins the trunk: the middle of its last section
  // before the torso.
  const auto armJoin = [&](int s) -> const Vector3f& {
    return a.chain[s == 0 ? detail::kLeftHand : detail::kRightHand][joinAt[s]].centroid;
  };
  const CapOverTheHead capOver = TopUnderACap(a.soup, crown, topZ, H);
  const float capSkullZ = capOver.skullZ;
  float neckZ = 0, neckJointZ = 0, headZ = 0, shoulderLineZ = 0;
  float mantleNeck = 0.0f;  // how surely a usual head's neck is hidden under a mantle
  Vector3f neckC, headC;
  float neckY = 0;
  CrownShape skullCrown;
  float headBig = 0.0f;
  float throatHung = 0.0f;  // how surely the neck and the head hang from a throat read under a hump
  bool throatRead = false;
  HeadShape head;
  {
    // Top to bottom: each slice's section of the column, and the closed
    // part of it that places the joints (without the gaps under hair).
    std::vector<Section> col, outer;
    ClosedColumn closed(v, sl);
    int zt = zIndex(topZ) ;
    int cur = -1;
    for (; zt > 0 && cur < 0; --zt) {
      const auto& ps = sl.parts[static_cast<std::size_t>(zt)];
      float best = 1e30f;
      for (std::size_t p = 0; p < ps.size(); ++p) {
        const float d = std::fabs(ps[p].centroid.x() - crown.x());
        if (d < best) best = d, cur = static_cast<int>(p);
      }
      if (cur >= 0) col.push_back(closed.Next(zt, cur)), outer.push_back(ps[static_cast<std::size_t>(cur)]);
    }
    // The neck lies above where the arms join the body: below the upper
    // quarter on a short body or under a big head. An arm raised above
    // where it joins (a wave, a weapon held up) joins the trunk's sections
    // up by the neck's side, and its hand, standing over the head, makes
    // the model taller than the body: the neck lies above where the other
    // arm joins, and below the upper quarter of the body up to its crown.
    // An arm that touches the trunk below its shoulder (by the hips, or a
    // thigh below the crotch) joins it somewhere higher, above the crotch
    // at least.
    float joinZ[2];
    for (int s = 0; s < 2; ++s) {
      joinZ[s] = armJoin(s).z();
      if (armTouches[s]) joinZ[s] = std::max(joinZ[s], crotchZ);
    }
    const float armJoinZ = ArmJoinBelowNeck(joinZ[0], wristJ[0].z(), joinZ[1], wristJ[1].z(), H);
    const float bodyH = std::min(H, topZ - z0);
    float neckLoZ = std::clamp(armJoinZ + 0.01f * H, z0 + 0.35f * bodyH, z0 + 0.72f * bodyH);
    // Arms that hang down join the trunk's sections below the shoulders
    // (under the armpit, where the upper arm lies against the side): the
    // steeper they hang, the higher above that join the neck may lie. An
    // arm lost in the trunk behind the wrist lies against its side all the
    // way up: it hangs straight down, whatever the few sections it has of
    // its own say of its slope (its join is then by the hand, not under
    // the armpit).
    // The two arms hang alike when their slopes, from the join to the
    // wrist, differ by no more than a voxel at each end of the shorter
    // line can turn it.
    float hang = 0.0f, slope[2], line[2];
    for (int s = 0; s < 2; ++s) {
      const Vector3f j = armJoin(s);
      line[s] = std::max((j - wristJ[s]).norm(), h);
      hang += lostArm[s] ? 0.5f : 0.5f * (j.z() - wristJ[s].z()) / std::max((j - wristJ[s]).norm(), h);
      slope[s] = std::asin(lostArm[s] ? 1.0f : std::clamp((j.z() - wristJ[s].z()) / line[s], -1.0f, 1.0f));
    }
    const bool hangAlike = std::fabs(slope[0] - slope[1]) <= 2.0f * h / std::min(line[0], line[1]);
    const float lowered = std::clamp((hang - kHangFrom) / kHangSpan, 0.0f, 1.0f);
    // The top of the neck's range over its bottom loZ: higher the steeper the
    // arms hang, and up to an arm's reach over lost wrists (see below).
    auto neckRangeTop = [&](float loZ, float lostTop) {
      const float hiZ = loZ < z0 + 0.72f * bodyH ? loZ + (0.2f + kHangReach * lowered) * H : topZ;
      return std::isnan(lostTop) ? hiZ : std::max(hiZ, lostTop + kWristToNeck * H);
    };
    // Arms lost in the trunk behind their wrists (hands pressed against the
    // thighs, the arms hanging straight down beside them) join it by the
    // hands: those joins tell nothing of the armpits, and the shoulders lie
    // up to an arm's length above the wrists. The neck is then sought up to
    // the longest arm's reach from the wrist to the neck's base.
    const float lostTop = LostWristsTop(lostArm, joinZ, wristJ, handTip, H);
    float neckHiZ = neckRangeTop(neckLoZ, lostTop);
    // The column below the crotch is a leg's: a big head sitting on its
    // shoulders with no narrowing between, over arms that join the trunk by
    // the hands (lost in it behind the wrists), leaves the legs narrower
    // than anything above the crotch in the range, and the neck is never
    // sought down there. (The range's top stays where the arms put it.)
    neckLoZ = std::max(neckLoZ, std::min({crotchZ, z0 + 0.72f * bodyH, neckHiZ}));
    const int zBottom = zIndex(std::min(z0 + 0.6f * H, neckLoZ - 0.12f * H));
    if (cur >= 0) {
      const std::vector<int> path = FollowColumnDown(sl, cur, zt, zBottom);
      for (std::size_t i = 0; i < path.size(); ++i) {
        const int z = zt - static_cast<int>(i);
        col.push_back(closed.Next(z, path[i]));
        outer.push_back(sl.parts[static_cast<std::size_t>(z)][static_cast<std::size_t>(path[i])]);
      }
    }
    // Arms that part from the column again over where they first join it
    // (see ArmsJoinAgainOver) join it for good at the armpits: the neck lies
    // above there.
    {
      std::vector<std::size_t> parts(col.size());
      for (std::size_t k = 0; k < col.size(); ++k)
        parts[k] = sl.parts[static_cast<std::size_t>(zIndex(col[k].centroid.z()))].size();
      const float againZ = ArmsJoinAgainOver(col, parts, armJoinZ, h, H);
      if (againZ > armJoinZ && neckLoZ < z0 + 0.72f * bodyH) {
        neckLoZ = std::clamp(againZ + 0.01f * H, z0 + 0.35f * bodyH, z0 + 0.72f * bodyH);
        neckHiZ = neckRangeTop(neckLoZ, lostTop);
      }
    }
    // A head sitting straight on its trunk with no neck (a hunched brute, a
    // blob): lowered arms merge with the column from the shoulders' tops down
    // to where they part from the trunk, and below there the trunk alone is
    // narrower than all of that. Nothing marks a neck; the shoulders' tops
    // are where the column first widens past the head.
    // Under a hat the skull is the head right under its brim (the brow: a
    // head with no neck widens into the shoulders soon below it).
    // (A "brim" with a column narrower than any head under it is a voxel's
    // step in a pointed hat's slender cone, see kNarrowestHead.)
    std::size_t brimK = UnderTheBrim(col, topZ, armJoinZ, h, H);
    if (brimK > 0 && brimK + 1 < col.size() &&
        std::max(WidthAt(col, brimK), WidthAt(col, brimK + 1)) < kNarrowestHead * H)
      brimK = 0;
    // A crown kept as a shell of its own over the head (see TopUnderACap)
    // whose brim the voxels lost leaves its rim wider than the head under
    // it: the column steps in under the crown's foot, to kLostBrimStepIn of
    // the rim's width or less (the widest of the kLostBrimSlices sections
    // over the foot, the narrowest of as many and one more under it). The
    // head under it then starts at the foot, as under a brim. A crown no
    // wider than the head it sits on shows no brow there.
    if (brimK == 0 && !std::isnan(capSkullZ)) {
      std::size_t foot = 0;
      for (std::size_t k = 1; k < col.size() && foot == 0; ++k)
        if (col[k].centroid.z() < capOver.footZ) foot = k;
      if (foot >= kLostBrimSlices && foot + kLostBrimSlices + 1 < col.size()) {
        float rimW = 0.0f, underW = std::numeric_limits<float>::infinity();
        for (std::size_t k = foot - kLostBrimSlices; k < foot; ++k) rimW = std::max(rimW, WidthAt(col, k));
        for (std::size_t k = foot; k <= foot + kLostBrimSlices; ++k) underW = std::min(underW, WidthAt(col, k));
        if (underW <= kLostBrimStepIn * rimW &&
            std::max(WidthAt(col, foot), WidthAt(col, foot + 1)) >= kNarrowestHead * H)
          brimK = foot;
      }
    }
    // A hat's crown fits over the head, a little wider than it, and its
    // edge can hang under the brim: the column steps in from it to the
    // brow, by a voxel or more each side a slice, over two slices or more.
    // (A single such step is within a section's jitter of a voxel each
    // side: only a run of them shows the crown's edge.)
    std::size_t browK = brimK;
    if (brimK > 0)
      while (browK + 2 < col.size() && col[browK + 1].centroid.z() >= col[brimK].centroid.z() - kBrowToNeck * H &&
             WidthAt(col, browK + 1) < WidthAt(col, browK) - 1.5f * h)
        ++browK;
    if (browK == brimK + 1) browK = brimK;
    float skullW = brimK > 0 ? std::max(WidthAt(col, browK), WidthAt(col, browK + 1)) : CrownWidth(col, topZ, H);
    // The brim sits about the brow: the head under it narrows to a neck, or
    // widens into the shoulders, no less than kBrowToNeck of the height
    // lower (the skull's own narrowing up to the brow, or its widening down
    // to the cheeks, is none).
    const float underBrimZ = brimK > 0 ? col[brimK].centroid.z() - kBrowToNeck * H : topZ;
    // Lowered arms (the hands well below where the arms join) may part
    // from the trunk a little below the higher of the two joins, over a
    // few slices when they hang alike.
    const bool handsLow = std::max(handTip[0].z(), handTip[1].z()) < armJoinZ - 0.1f * H;
    const float partLoZ = armJoinZ - (handsLow ? 0.03f * H : 0.0f), partHiZ = armJoinZ + 0.12f * H;
    const float partStep = handsLow && hangAlike ? kArmPartStep * H : 0.0f;
    // The trunk where the arms part from it is no narrower than the head's
    // sides (a small head on a mantle: see HeadSidesWidth).
    const float sidesW = brimK > 0 ? skullW : std::min(skullW, HeadSidesWidth(col, topZ, H, h));
    float partZ = ArmsPartFromColumn(col, partLoZ, partHiZ, sidesW, partStep);
    // A head hung forward before a hunched back: the hump's top (and the
    // arms merged with it) widens the crown's tenth far past the skull, and
    // the trunk where the arms part from it can be narrower than that. The
    // skull is then the head above the hump's top.
    if (partZ < 0.0f && brimK == 0) {
      const float headW = CrownWidth(col, topZ, H, true);
      if (headW < skullW) {
        const float z = ArmsPartFromColumn(col, partLoZ, partHiZ, headW, partStep);
        if (z > 0.0f) partZ = z, skullW = headW;
      }
    }
    // Hanging arms whose hands or forearms lie against the trunk lower down
    // (on the hips, a skirt or a coat) join its sections there, far under
    // the armpits, and their joins tell nothing of the shoulders (nor does a
    // wrist read on the trunk's side). Above that the column shows them
    // apart from the trunk: going down from the head, where it first steps
    // in to under 0.75 of its width within two slices, to a trunk no
    // narrower than the head's sides, with a part of its own on each side of it in
    // that slice and the two under it, both within the width over the step
    // (see kSpansTheArms), the arms part from it at the armpits, and the
    // head's widening into the shoulders holds down to there. (A neck is
    // narrower than the head; hair or shoulder caps beside it are not
    // spanned by the head over them.)
    {
      const float hiZ = std::min(topZ - 0.1f * H, underBrimZ);
      float highest = -1.0f;
      // The span across the column's section k and the nearest part on
      // each side of it, however far out; 0 when a side has none.
      auto apart = [&](std::size_t k) {
        const float anywhere[2] = {0.0f, 0.0f};
        return SpanWithPartsBeside(sl.parts[static_cast<std::size_t>(zIndex(col[k].centroid.z()))], outer[k], anywhere,
                                   std::numeric_limits<float>::infinity());
      };
      for (std::size_t k = 0; k + 3 < col.size() && col[k].centroid.z() > partHiZ; ++k) {
        if (col[k].centroid.z() > hiZ) continue;
        float over = WidthAt(col, k);
        for (std::size_t j = k; j-- > 0 && j + 2 >= k;) over = std::max(over, WidthAt(col, j));
        if (WidthAt(col, k + 1) >= 0.75f * over || WidthAt(col, k + 1) < sidesW) continue;
        bool armsApart = true;
        for (std::size_t j = k + 1; j <= k + 3 && armsApart; ++j) {
          const float span = apart(j);
          armsApart = span > 0.0f && over >= kSpansTheArms * span;
        }
        if (armsApart) {
          std::size_t top = k;
          while (top > 0 && top + 2 > k && WidthAt(col, top) < 0.85f * over) --top;
          highest = col[top].centroid.z();
          break;
        }
      }
      if (highest > partHiZ) partZ = highest;
    }
    // Arms swung far forward and down (the hands held low, far in front of
    // the trunk) lie against the trunk's front from the shoulders down to
    // where they join it by the hands, within a forearm of the wrists, and
    // part from it nowhere above that join: the head's widening then holds
    // down to the join.
    bool armsDownTheFront =
        handsLow && std::max(handTip[0].y(), handTip[1].y()) < v.Center(a.root).y() - kHandsHeldAhead * H;
    for (int s = 0; s < 2; ++s) {
      const Vector3f& j = armJoin(s);
      armsDownTheFront = armsDownTheFront && (j - wristJ[s]).norm() < kForearm * H;
    }
    // Arms lost in the trunk behind their wrists (hanging straight down
    // against it from the shoulders) part from it nowhere either: the head's
    // widening then holds down to the higher of the wrists.
    const float widenFromZ = std::min(topZ - 0.1f * H, underBrimZ);
    std::size_t widens = partZ > 0.0f           ? NecklessWidening(col, widenFromZ, partZ, skullW, browK)
                         : armsDownTheFront     ? NecklessWidening(col, widenFromZ, armJoinZ, skullW, browK)
                         : !std::isnan(lostTop) ? NecklessWidening(col, widenFromZ, lostTop, skullW, browK)
                                                : 0;
    std::size_t neckI = widens > 0 ? widens - 1 : 0;
    float neckW = widens > 0 ? col[neckI].hi.x() - col[neckI].lo.x() : 1e30f;
    // The neck: the narrowest section (X extent) in that range with a wider
    // head above it (the cone of a hat, a bun of hair narrow upwards).
    const float neckLimitZ = std::min(topZ - 0.07f * H, underBrimZ);
    auto seekNeck = [&](float hiZ, float loZ, int passes) {
      for (int pass = 0; pass < passes && neckW > 1e29f; ++pass) {
        float above = 0.0f, aboveDepth = 0.0f;  // widest and deepest section higher up
        for (std::size_t k = 0; k < col.size(); ++k) {
          const float z = col[k].centroid.z();
          const float w = col[k].hi.x() - col[k].lo.x(), d = col[k].hi.y() - col[k].lo.y();
          const bool headAbove = above > w + 1.5f * h || aboveDepth > d + 1.5f * h;
          above = std::max(above, w), aboveDepth = std::max(aboveDepth, d);
          if (z > std::min(neckLimitZ, hiZ) || z < loZ) continue;
          if (pass == 0 && (!headAbove || z < armJoinZ)) continue;
          if (w < neckW) neckW = w, neckI = k;
        }
      }
    };
    seekNeck(neckHiZ, neckLoZ, 2);
    // Arms lost in a wide trunk behind their wrists (a heavy body under a
    // big head, the arms hanging close against its sides) leave the column
    // between the head and the hands about as wide as the neck all the way
    // down: where the arms lie closest in, the trunk can be a voxel narrower
    // than the neck, far below it. Of such narrowings, within 5 % of one
    // another, the neck is the one the head widens out of right above.
    if (!std::isnan(lostTop) && neckW < 1e29f && !HeadWidensOver(col, neckI, H)) {
      std::size_t best = neckI;
      for (std::size_t k = 0; k < neckI; ++k) {
        const float z = col[k].centroid.z(), w = WidthAt(col, k);
        if (z > std::min(neckLimitZ, neckHiZ) || z < std::max(neckLoZ, armJoinZ) || w > 1.05f * neckW) continue;
        if (HeadWidensOver(col, k, H) && (best == neckI || w < WidthAt(col, best))) best = k;
      }
      if (best != neckI) neckI = best, neckW = WidthAt(col, best);
    }
    // The range's top section the narrowest, the column narrowing on up
    // through it: the range ends below the neck (see NeckRangeTop).
    if (widens == 0 && neckW < 1e29f && neckHiZ < neckLimitZ &&
        (neckI == 0 || col[neckI - 1].centroid.z() > neckHiZ)) {
      const float hiZ = NeckRangeTop(col, neckI, neckHiZ, neckLimitZ, h, H);
      if (hiZ > neckHiZ) neckHiZ = hiZ, neckW = 1e30f, seekNeck(neckHiZ, neckLoZ, 2);
    }
    // Arms lost in the trunk that are longer still (long arms on a short
    // body, the hands by the knees or lower) leave the neck above that
    // reach: the narrowest section in it is the trunk's waist between where
    // the arms touch it. Above the reach, on up to the head, a neck far
    // narrower than that waist with the shoulders right under it is the
    // neck (a tuft of hair or a crest over a big head is about as wide as
    // the neck below it, and has no shoulders under it).
    // Long arms hanging steeply whose forearms touch the flare of the hips
    // join the trunk's sections there, far under the armpits, and leave the
    // range short of the neck the same way: a narrowest section in it as
    // wide as the skull or wider is no neck but that waist, and the neck is
    // sought above it alike.
    if (widens == 0 && (!std::isnan(lostTop) || neckW >= skullW) && neckW < 1e29f && neckHiZ < neckLimitZ) {
      const float keptW = neckW;
      const std::size_t keptI = neckI;
      neckW = 1e30f, seekNeck(neckLimitZ, neckLoZ, 2);
      // (Under a helmet's rim the neck hides inside it: the rim is wider
      // than a neck, and the shoulders under it, merged with the arms,
      // need not double it; they grow back to the waist's width at once,
      // under a head wider than the rim.)
      auto underARim = [&]() {
        const float z = col[neckI].centroid.z();
        float under = 0.0f;
        for (std::size_t j = neckI; j < col.size() && col[j].centroid.z() >= z - kShouldersUnderTheNeck * H; ++j)
          under = std::max(under, WidthAt(col, j));
        return HeadWidensOver(col, neckI, H, kHeadOverTheRimWithin, kHeadOverTheRim) && under >= keptW;
      };
      if (neckW < kNeckUnderTheWaist * keptW &&
          (NeckThenShoulders(col, neckI, col[neckI].centroid.z() - kShouldersUnderTheNeck * H) || underARim()))
        neckHiZ = neckLimitZ;
      else
        neckW = keptW, neckI = keptI;
    }
    // Arms hanging down the trunk's sides (each wrist no higher than where
    // its arm joins the trunk's sections) that lie against the trunk from
    // the shoulders down to that join (by the hands, or by the forearms on a
    // bulky trunk) part from it nowhere above: the column takes them in all
    // the way, as arms swung down the front do (see armsDownTheFront). A
    // narrowest section wider than the skull by a fifth (as wide as a
    // neckless head's widening into the shoulders, see NecklessWidening) and
    // well under where the head widens is then the trunk between them, no
    // neck: where the head widens into the shoulders and the column stays
    // that wide down to the join, the neck is at that widening. (A narrowest
    // section within a shoulder's slope of the widening is the head's base
    // already: a short neck as wide as the skull.)
    if (widens == 0 && neckW < 1e29f && neckW > 1.2f * skullW) {
      bool hanging = true;
      for (int s = 0; s < 2; ++s) {
        const Vector3f& j = armJoin(s);
        hanging = hanging && wristJ[s].z() <= j.z();
      }
      const std::size_t w = hanging ? NecklessWidening(col, widenFromZ, armJoinZ, skullW, browK) : 0;
      if (w > 0 && col[neckI].centroid.z() < col[w].centroid.z() - 0.05f * H)
        widens = w, neckI = w - 1, neckW = WidthAt(col, neckI);
    }
    // Arms hanging steeply at the sides of a trunk that narrows at the waist
    // part from it above the waist and touch the hips below it: the column
    // there is the trunk's alone, narrower than a big head's neck (under a
    // helmet, a hat) or than a head sitting on the shoulders with no neck,
    // and wider above and below. That waist lies far less than an arm's
    // length above the wrists (see kNeckOverHangingWrists). The neck lies
    // higher: where a neckless head widens into the shoulders and the arms
    // merged with them, and stays that wide down to the waist's top (or, on
    // a trunk with no waist, down to that height over the wrists); else the
    // narrowest section with a head above it over that height. (An arm that
    // joins the trunk by its hand has no line of its own: its hand tells
    // how steeply it hangs.)
    bool steepArms = true;
    for (int s = 0; s < 2; ++s) {
      const Vector3f d = handTip[s] - wristJ[s];
      const float handSlope = std::asin(std::clamp(-d.z() / std::max(d.norm(), h), -1.0f, 1.0f));
      steepArms = steepArms && std::max(slope[s], handSlope) >= kSteepHang;
    }
    // Long arms (long for the body, or on a body of long proportions) hang
    // the wrists lower: the waist between them then lies 0.2 of the height
    // or more above them, as high as a neck over shorter arms. It is told from a
    // neck by the arms beside it: in its slice each arm is a part of its
    // own, on its wrist's side, and right above, where the arms merge with
    // the trunk, the column spans them both. Beside a neck there is no arm
    // (arms hanging that steeply leave the trunk below the shoulders); the
    // shoulders' caps, wings or hair may stand beside it, but the head above
    // spans none of them. The neck is then sought above the waist's top
    // alike. A neck first found lower still (between the legs) and sought
    // again over the wrists can land on that waist: it is tried once more.
    // The arms beside it tell that waist however steeply their lines read:
    // arms hanging at the sides whose hands or forearms rest on the hips
    // join the trunk's sections there, by the wrists, and the line from
    // that join to the wrist is short and can lie level.
    float overWristsZ = std::min(wristJ[0].z(), wristJ[1].z()) + kNeckOverHangingWrists * H;
    for (int pass = 0; pass < 2 && widens == 0 && neckW < 1e29f; ++pass) {
      const std::size_t keptI = neckI;
      const float keptW = neckW;
      // The waist's top: the column half as wide again, and then as wide as
      // it grows within a few hundredths of the height above (the arms'
      // tops merging with it over a few slices).
      std::size_t merged = keptI;
      while (merged > 0 && WidthAt(col, merged) < 1.5f * keptW) --merged;
      if (merged > 0)
        for (std::size_t k = merged, first = merged;
             k-- > 0 && col[k].centroid.z() <= col[first].centroid.z() + kArmsMergeOver * H;)
          if (WidthAt(col, k) > WidthAt(col, merged)) merged = k;
      const float span = ArmsBesideSpan(sl.parts[static_cast<std::size_t>(zIndex(col[neckI].centroid.z()))],
                                        outer[neckI], wristJ, kHandBreadth * H);
      const bool armsBeside = span > 0.0f && merged > 0 && WidthAt(col, merged) >= kSpansTheArms * span;
      if (!armsBeside && (!steepArms || col[neckI].centroid.z() >= overWristsZ)) break;
      const float mergedZ = merged > 0 ? col[merged].centroid.z() : overWristsZ;
      if (armsBeside) overWristsZ = std::max(overWristsZ, mergedZ);
      widens = NecklessWidening(col, widenFromZ, mergedZ, skullW, browK);
      if (widens > 0 && col[widens].centroid.z() < overWristsZ) widens = 0;
      if (widens > 0) {
        neckI = widens - 1, neckW = WidthAt(col, neckI);
      } else {
        neckW = 1e30f, seekNeck(neckLimitZ, overWristsZ, 1);
        if (neckW > 1e29f) neckW = keptW, neckI = keptI;
      }
      if (neckI == keptI) break;
      neckHiZ = std::max(neckHiZ, std::min(neckLimitZ, col[neckI].centroid.z() + 0.05f * H));
    }
    // A small head on a bulky trunk with no neck (see ShouldersShelf): a
    // narrowest section read far lower down, far wider than the head, is the
    // trunk's between the arms merged with it.
    std::size_t shelf = 0;
    if (widens == 0 && neckW < 1e29f && brimK == 0) {
      float headW = 0.0f;
      shelf = ShouldersShelf(col, topZ, col[neckI].centroid.z(), h, H, headW);
      if (shelf > 0 && !(neckW >= 1.5f * headW && col[neckI].centroid.z() < col[shelf].centroid.z())) shelf = 0;
      // A big head's helmet under a hat's crown no wider than the helmet
      // steps out as a shelf does, but under it the column narrows round
      // the neck (by a tenth or more) and then, within a tenth of the
      // height, widens past the helmet's width by a third into the
      // shoulders: no trunk under a shelf does. The narrowest section read
      // is that neck.
      if (shelf > 0) {
        float widest = 0.0f;
        for (std::size_t k = shelf; k < neckI; ++k) widest = std::max(widest, WidthAt(col, k));
        if (neckW < 0.9f * widest)
          for (std::size_t j = neckI + 1; j < col.size() && col[j].centroid.z() >= col[neckI].centroid.z() - 0.1f * H; ++j)
            if (WidthAt(col, j) >= 1.3f * widest) {
              shelf = 0;
              break;
            }
      }
    }
    if (neckW > 1e29f)
      return failed(NotHumanoid(a, "neck: no column of the solid below the head; is the model upright?"));
    // Shoulder line: below the neck, where the width passes twice the neck's,
    // and never below where the arms join the body (under a helmet as wide
    // as the shoulders, an A pose's arms leave the trunk first).
    std::size_t shI = neckI;
    while (shI + 1 < col.size() && col[shI].hi.x() - col[shI].lo.x() < 2.0f * neckW &&
           col[shI + 1].centroid.z() >= armJoinZ)
      ++shI;
    // Over steeply hanging arms neither a throat nor the shoulders' top
    // under a helmet's rim (see ShouldersUnderARim) lies lower than the
    // neck may (the width doubles far down those arms, at the hips).
    const float shoulderLeastZ = steepArms ? std::max(armJoinZ, overWristsZ) : armJoinZ;
    // A head hung forward and down before the shoulders has no narrowing
    // across: the narrowest section found is where its chin ends in front,
    // the column there already the shoulders' (or a hump's round the head),
    // the head alone less than half as wide within 0.08 of the height above
    // it. Lowered arms merged with the trunk down past where
    // they join it do not double that width there, nor a few hundredths of
    // the height further down (level arms do, right under their join): the
    // shoulder line is at the neck, not down where the arms join.
    bool doubles = WidthAt(col, shI) >= 2.0f * neckW;
    for (std::size_t k = shI + 1; k < col.size() && col[k].centroid.z() >= col[shI].centroid.z() - 0.03f * H; ++k)
      doubles = doubles || WidthAt(col, k) >= 2.0f * neckW;
    if (widens == 0 && !doubles) {
      bool headAboveNarrow = false;
      for (std::size_t k = neckI; k-- > 0 && col[k].centroid.z() <= col[neckI].centroid.z() + 0.08f * H;)
        headAboveNarrow = headAboveNarrow || WidthAt(col, k) < 0.5f * neckW;
      if (headAboveNarrow) shI = neckI;
    }
    // Arms lost in the trunk behind their wrists hang straight down against
    // its sides from the shoulders: right under the neck the shoulders' tops
    // and the arms merged with them widen the column at once to the width it
    // keeps down the arms, and that width can fall short of twice a thick
    // neck's (a hunched body's, whose head hangs forward off it). The
    // shoulder line is then where the column first grows half as wide again
    // as the neck (as where long arms merge with a trunk's waist, see
    // kArmsMergeOver), not down at the joins by the hands. Nor is a doubling
    // more than kDoublesFarUnderTheNeck of the height under the neck where
    // a recess in front down there reads as a throat (see ThroatUnderHump):
    // the arms lost down the trunk's sides widen it slowly on down to the
    // hips, and that recess is the belly's; the neck and the shoulders were
    // set there, a fifth of the height low.
    // (The throat under a hump, read once: see where the head's base is set.)
    const Throat humpThroat = ThroatUnderHump(col, brimK, armJoinZ, h, 0.012f * H, 0.07f * H, H);
    const bool doublesFarDown = doubles && !std::isnan(lostTop) && widens == 0 &&
                                col[shI].centroid.z() < col[neckI].centroid.z() - kDoublesFarUnderTheNeck * H &&
                                humpThroat.z > 0.0f &&
                                humpThroat.z < col[neckI].centroid.z() - kDoublesFarUnderTheNeck * H;
    if (widens == 0 && (!doubles || doublesFarDown) && shI != neckI && !std::isnan(lostTop))
      for (std::size_t k = neckI + 1; k < shI; ++k)
        if (WidthAt(col, k) >= 1.5f * neckW) {
          shI = k;
          break;
        }
    shoulderLineZ = col[shI].centroid.z();
    // A neckless column's width doubles right under where it widens when
    // the shoulders are a broad shelf or level arms cross it; lowered arms
    // sloping down from the head widen it slowly and it doubles far down, if
    // at all: the shoulder line lies no more than a shoulder's slope below
    // where it widens.
    if (widens > 0) shoulderLineZ = std::max({shoulderLineZ, col[widens].centroid.z() - 0.025f * H, partZ});
    const float neckMinZ = col[neckI].centroid.z();
    neckZ = shoulderLineZ + 0.001f * H;
    // The head joint: a share of the way from the neck's thinnest section
    // (by area: a small head can be as narrow as the neck) to the crown.
    // Only a section with a larger one above it narrows below a head: the
    // cone of a hat or the top of the skull, narrower than the neck within
    // the range, is none. Under a big helmet, arms hanging steeply away
    // from the trunk leave its top between the shoulders thinner than the
    // neck: the thinnest section is sought near the narrowest by width.
    const float areaTopZ = std::min(neckLimitZ, neckHiZ);
    // (A hat's brim and crown are no head over a neck.)
    float neckAreaZ = neckMinZ, neckArea = 1e30f, areaAbove = 0.0f;
    // The area, width and height of the range's first section with a head
    // above it.
    float topArea = 0.0f, topW = 0.0f, topZ1 = 0.0f;
    std::size_t neckAreaK = col.size();
    for (std::size_t k = brimK; k < col.size(); ++k) {
      const Section& c = col[k];
      const float z = c.centroid.z();
      const bool headAbove = areaAbove > 1.2f * c.area;
      areaAbove = std::max(areaAbove, c.area);
      if (z > areaTopZ || z < std::max(shoulderLineZ, neckMinZ - kAreaNeckBelow * H) || !headAbove) continue;
      if (topArea == 0.0f) topArea = c.area, topW = WidthAt(col, k), topZ1 = z;
      if (c.area < neckArea) neckArea = c.area, neckAreaZ = z, neckAreaK = k;
    }
    if (!(neckArea < 1e30f)) neckAreaZ = areaTopZ;
    // Long hair standing off a head with no neck narrows the closed column
    // where its gap opens, high on the head (see HairStandsOffTheHead).
    const bool hairOffTheHead = HairStandsOffTheHead(col, outer, neckAreaK, h);
    // A neck hidden under a hump (or long hair): the head's base at the
    // throat. Shoulders that step out from under the hair make the shoulder
    // line a little below it; a hump's slope has none, its width doubling
    // only far down, where an A pose's arms leave it: the slope's top is then
    // taken a little below the throat (level with it under a big head, whose
    // neck is short).
    Throat throat = humpThroat;
    if (throat.z > 0.0f && throat.z < shoulderLeastZ) throat = Throat{};
    // Under a head seen widening into the shoulders, a recess in front far
    // lower down is the chest's, no throat: a throat lies within a neck's
    // length under where the head widens.
    if (throat.z > 0.0f && widens > 0 && throat.z < col[widens].centroid.z() - 0.15f * H) throat = Throat{};
    // Nor is one that far under the neck where the arms lost down the
    // trunk's sides widen the column slowly (see doublesFarDown).
    if (doublesFarDown) throat = Throat{};
    // A head hung forward and down before the chest hangs its chin in front
    // of the shoulders' top: the head's middle lies far in front of the
    // trunk's at the recess, and the front recedes from the chin only to the
    // chest's, below where the shoulders step the column out from the head's
    // width to twice the neck's within two slices. That recess is no throat;
    // the neck lies above the shoulders' top. (A hump round a hidden neck
    // widens the column slope by slope, never in such a step.)
    // The column's section nearest height z.
    auto at = [&](float z) {
      const Section* best = &col.front();
      for (const Section& c : col)
        if (std::fabs(c.centroid.z() - z) < std::fabs(best->centroid.z() - z)) best = &c;
      return best;
    };
    // The head's middle front to back: its sections' centroids from the
    // crown down to the neck's narrowing, weighted by area.
    float headMidY = col.front().centroid.y();
    {
      double area = 0.0, sumY = 0.0;
      for (std::size_t k = 0; k <= neckI; ++k) area += col[k].area, sumY += double(col[k].area) * col[k].centroid.y();
      if (area > 0.0) headMidY = static_cast<float>(sumY / area);
    }
    if (throat.z > 0.0f) {
      const bool headAhead = at(throat.z)->centroid.y() - headMidY > kHeadHungAhead * H;
      for (std::size_t k = neckI + 2; headAhead && throat.z > 0.0f && k < col.size() && col[k].centroid.z() > throat.z;
           ++k)
        if (WidthAt(col, k) >= 2.0f * neckW && WidthAt(col, k) >= 1.8f * WidthAt(col, k - 2)) throat = Throat{};
      // Over a hump that widens the column slope by slope, such a chin
      // still ends in a step back to the chest's front a little above the
      // recess read; under a head seen widening into the shoulders, the neck
      // lies there, not at the recess.
      for (std::size_t k = 2;
           headAhead && widens > 0 && throat.z > 0.0f && k < col.size() && col[k].centroid.z() >= throat.z; ++k)
        if (col[k].centroid.z() <= throat.z + kChinBelowNeck * H &&
            col[k].lo.y() > col[k - 2].lo.y() + kChinStepBack * H)
          throat = Throat{};
    }
    // A big head sunk into a hump, told from the narrowing seen (neither a
    // throat nor a head widening straight into the chest).
    // Under a helmet's rim whose shoulders widen out from a collar below it
    // (see ShouldersUnderARim), the chin is judged against the shoulders'
    // top: where the width doubles, far down the lowered arms, may lie
    // level with the chin a big helmet's size tells, as under a head sunk
    // into a hump.
    // (A collar under a helmet is no longer than a neck: a step out from the
    // column more than a head's height under the rim, see
    // kDoublesDownTheArms, is where the hands hanging beside the hips widen
    // it. Under a big head on a thick neck, whose shoulders widen the
    // column less than twice the neck's width and keep that width down to
    // the hips, that step was taken for the shoulders' and put them and
    // the neck 30 % of the height low.)
    // Under a hat's brim the range's top sections are the face: where the
    // range's top section already has the brim over it, and the column
    // thins from there by no more than kFaceThinsUnderABrim of its area (a
    // voxel's jitter round the jaw) and by no more than a voxel each side
    // across, there is no neck under the face, and it widens down into the
    // shoulders as well. (A short thick neck under a hunched head narrows
    // across while the hunch keeps its area.)
    const bool faceWidensDown = brimK > 0 && neckArea < 1e30f && topZ1 > areaTopZ - 2.0f * h &&
                                neckArea >= (1.0f - kFaceThinsUnderABrim) * topArea && neckW >= topW - 2.0f * h;
    const bool headWidensDown = neckAreaZ > areaTopZ - 2.0f * h || faceWidensDown;
    const float collarLeastZ = std::max({shoulderLineZ, shoulderLeastZ, neckAreaZ - kDoublesDownTheArms * H});
    const float rimStepZ = throat.z <= 0.0f && !headWidensDown && neckAreaZ - shoulderLineZ > 0.05f * H
                               ? ShouldersUnderARim(col, neckAreaZ, collarLeastZ, h, H)
                               : std::numeric_limits<float>::quiet_NaN();
    // Where the width doubles more than a head's height under the
    // narrowing, with no step out from a collar, it does so down arms
    // hanging beside the trunk, not at shoulders rising round the jaw: a
    // big helmet resting on the shoulders (see below) is judged against
    // the shoulder line just under its rim, where its size tells a chin
    // far below, not against that doubling, far below the chin.
    const float chinShoulderZ = !std::isnan(rimStepZ) ? rimStepZ
                                : neckAreaZ - shoulderLineZ > kDoublesDownTheArms * H ? neckAreaZ - 0.01f * H
                                                                                     : shoulderLineZ;
    // Under long hair standing off a head with no neck, the shoulder line
    // read is where the hair's hem rests on the body: it tells nothing of
    // how far below it the chin may sit, the head's size alone tells that.
    const float sunkShoulderZ = hairOffTheHead ? -std::numeric_limits<float>::infinity() : chinShoulderZ;
    const SunkHead sunk =
        throat.z > 0.0f || headWidensDown
            ? SunkHead{}
            : SunkChin(col, neckAreaZ, sunkShoulderZ, SkullTop(col, neckAreaZ, topZ, H, brimK, capSkullZ), z0, H);
    // The skull's top under a hat's brim over a mantle far wider than the
    // brow (see below), where the column's top is the hat's.
    float mantleCrownZ = std::numeric_limits<float>::quiet_NaN();
    if (throat.z > 0.0f) {
      neckAreaZ = throat.z;
      shoulderLineZ = std::max(throat.z - (1.0f - throat.big) * 0.02f * H, armJoinZ);
      for (std::size_t k = 1; k < col.size(); ++k) {
        const float z = col[k].centroid.z();
        if (z >= throat.z) continue;
        if (z < std::max(throat.z - 0.05f * H, armJoinZ)) break;
        const float w = col[k].hi.x() - col[k].lo.x(), above = col[k - 1].hi.x() - col[k - 1].lo.x();
        if (w - above >= std::max(0.3f * above, 3.0f * h)) {
          shoulderLineZ = z;
          break;
        }
      }
      neckZ = shoulderLineZ + 0.001f * H;
    } else if (headWidensDown) {
      // A head that only widens downwards into the chest (no neck at all,
      // no throat in front) has its thinnest section at the top of the
      // range. A mantle of flesh sloping up round it to its middle (a
      // brute's, a blob's) hides its chin: a head is about as deep, face
      // to nape, as it is tall, so its chin lies its greatest depth (over
      // the upper part of the column above the shoulder line) below its
      // top. The base is the higher of that and the shoulder line.
      // Under a hat the head's depth is taken under its brim, which sits
      // about the brow, a third of the head's height under its top. On a
      // bulky body the column widens from the head into a mantle half as
      // wide again as the brow and more: the mantle is deeper than the head,
      // and its depth is no head's. Such a small head on a broad mantle is
      // also no big one: its share is taken up to the skull's top read from
      // the brim, not up to the hat's crown.
      float depth = 0.0f, crownZ = topZ;
      if (brimK > 0) {
        const float brimZ = col[brimK].centroid.z();
        bool mantleWide = false;
        for (std::size_t k = brimK; k < col.size() && col[k].centroid.z() >= brimZ - 0.6f * (brimZ - neckZ); ++k) {
          if (WidthAt(col, k) > 1.5f * skullW) {
            mantleWide = true;
            break;
          }
          depth = std::max(depth, col[k].hi.y() - col[k].lo.y());
        }
        crownZ = std::min(topZ, brimZ + depth / 3.0f);
        if (mantleWide) mantleCrownZ = crownZ;
      } else {
        for (const Section& c : col)
          if (c.centroid.z() >= topZ - 0.6f * (topZ - neckZ)) depth = std::max(depth, c.hi.y() - c.lo.y());
      }
      neckAreaZ = std::max(neckZ, std::min(crownZ - depth, neckZ + 0.6f * (crownZ - neckZ)));
      // Hair hanging round the head onto the shoulders: the depth read is
      // the hair's, and the shoulders step out from under it. Where the
      // shoulder line read lies more than two shoulders' slopes under that
      // step (down where the arms join, the width never doubling by the
      // shoulders under the hair), it lies a slope under the step, and the
      // chin a slope over the line (as over a neckless column's widening).
      // (A column seen widening out of the head has its shoulder line read
      // from there already.)
      const float hairStepZ = brimK == 0 && widens == 0
                                  ? ShouldersOutOfTheHair(col, crownZ, neckAreaZ, armJoinZ, H)
                                  : std::numeric_limits<float>::quiet_NaN();
      if (!std::isnan(hairStepZ) && hairStepZ - 2.0f * kHairShoulderUnderTheStep * H > shoulderLineZ) {
        shoulderLineZ = hairStepZ - kHairShoulderUnderTheStep * H;
        neckAreaZ = std::max(neckAreaZ, shoulderLineZ + 0.025f * H);
      }
      // Arms lowered unevenly part from the column a few slices apart, and
      // the column steps in where the first leaves it: it never read as a
      // head widening into the shoulders, and its width doubles only far
      // down the arms. The shoulders lie no more than a shoulder's slope
      // below the chin (as below where a neckless column widens).
      shoulderLineZ = std::max(shoulderLineZ, neckAreaZ - 0.025f * H);
      neckZ = shoulderLineZ + 0.001f * H;
      mantleNeck = 1.0f;
    } else if (neckAreaZ - shoulderLineZ > 0.05f * H &&
               (neckAreaZ - shoulderLineZ > kHumpNeck * H ||
                at(shoulderLineZ)->hi.y() <= at(neckAreaZ)->hi.y() + kHumpBehindTheNeck * H)) {
      // A helmet or a hood that rests on the shoulders is as wide as they
      // are: below it the width never doubles before the arms of an A pose
      // leave the body. The shoulders lie just below the neck's narrowing,
      // where the helmet's rim sits on them (further down, an A pose's
      // shoulders would slide down the arms by as much), or at their step
      // out from a collar under it. (A hump over the upper back fills the
      // neck's base behind, up to under the chin: the neck's thinnest
      // section lies high, the shoulder line a long way under it, and the
      // section there reaches far behind the neck's, where a helmet's is no
      // deeper than the helmet. The shoulder line read stays.)
      shoulderLineZ = std::isnan(rimStepZ) ? neckAreaZ - 0.01f * H : rimStepZ;
      neckZ = shoulderLineZ + 0.001f * H;
    }
    // A big head (or a hat) does not move the skull's base up with it: the
    // larger the share of the height above the shoulders, the nearer the
    // neck the joint sits (artists of big-headed characters hang the head
    // from the neck). That share, not the one above the neck's narrowing,
    // tells a big head whose chin sinks between the shoulders (a helmet, a
    // hood, a neck hidden by them) from a child's head on its slender neck.
    // A hat's crown is no part of the head, nor of the body's height the
    // share is taken of. The shoulders' tops, a collar or armour rising
    // round a big head's chin hide its lower part: the head's width and
    // depth then tell more of its size than the part seen above the
    // shoulder line, by a few hundredths of the height at most. A column
    // far wider than the head seen (a helmet much bigger than the head in
    // it, a hunched back's shoulders round a small head) tells nothing of
    // it. A head seen smaller than its size hangs from its chin, sunk below
    // the narrowing seen.
    // A brim found from above tells the skull's top even where the look up
    // from the neck misses it (see SkullTop): over a throat the hump's top
    // round the neck can be wider than a brim, and a coarse hat keeps only a
    // ragged rim. The hat's crown is then no part of the head, here as for a
    // chin sunk between the shoulders (above). (A head widening down into a
    // mantle has its chin read from its depth under the brim already, see
    // above; its share is still taken up to the column's top, but for a
    // mantle far wider than the brow.)
    const float skullZ =
        !std::isnan(mantleCrownZ)
            ? mantleCrownZ
            : SkullTop(col, neckAreaZ, topZ, H, throat.z > 0.0f || !headWidensDown ? brimK : 0, capSkullZ);
    const float bodyTop = std::max(skullZ - z0, 0.5f * H);
    const float seenShare = (skullZ - shoulderLineZ) / bodyTop;
    const float sizeShare =
        HeadShareBySize(col, shoulderLineZ, shoulderLineZ + 0.5f * (skullZ - shoulderLineZ), bodyTop) - seenShare;
    const float sizeTrust = std::clamp((0.08f - sizeShare) / 0.02f, 0.0f, 1.0f);
    float headShare = seenShare + sizeTrust * std::clamp(sizeShare, 0.0f, 0.04f);
    float chinZ = skullZ - headShare * bodyTop;
    // Under a hat's brim the head's width at the brow tells its size where
    // the shoulders, a helmet's gorget or armour rising round a big head
    // hide its chin and leave little of it seen above the shoulder line (a
    // tenth of the height or more too little, so that the head was read as
    // a usual one and set high in the hat). The brim sits about the brow, a
    // third of the head's height under its top, and the chin two thirds of
    // that height below it. The width is taken a slice or two under the
    // brim, clear of a ragged rim, and read as 0.75 of the head's height,
    // not a bare head's 0.68 (see HeadShareBySize): a helmet's shell under
    // the hat is wider than the head in it, and a head read too big hangs
    // too low. (A head sunk into a hump or between bulky shoulders has its
    // chin read from its size already, see SunkChin.)
    const float sizeChinZ = chinZ;
    if (brimK > 0 && throat.z <= 0.0f && browK + 2 < col.size()) {
      const float browW = std::min(WidthAt(col, browK + 1), WidthAt(col, browK + 2));
      const float browHeight = browW / 0.75f, browShare = browHeight / bodyTop;
      const float browChinZ = col[brimK].centroid.z() - 2.0f / 3.0f * browHeight;
      if (browShare > headShare && browChinZ < chinZ) {
        headShare += (1.0f - sunk.weight) * (browShare - headShare);
        chinZ += (1.0f - sunk.weight) * (browChinZ - chinZ);
      }
    }
    // A head sunk so (see SunkChin) is a big one even where less than a big
    // head's share shows above the shoulders (a hat over it hides its top).
    // A big head is wide as well as tall: about 0.15 of the height across or more
    // (real and generated alike). A head narrower than kBigHeadLeastWidth
    // that shows a big head's share over the shoulder line is a usual head
    // under something that stands over it (a coarse hat's crown that lost
    // its brim), or one read long on a coarse surface: it keeps a usual
    // head's joint over its neck. (Under a brim found the brow's width tells
    // the size, below.)
    float headW = 0.0f;
    for (std::size_t k = 0; k < col.size(); ++k) {
      const float z = col[k].centroid.z();
      if (z > neckAreaZ + 0.02f * H && z <= skullZ) headW = std::max(headW, WidthAt(col, k));
    }
    const float wideEnough = brimK > 0 ? 1.0f : std::clamp((headW / H - kBigHeadLeastWidth) / 0.01f, 0.0f, 1.0f);
    float bigHead = std::max(wideEnough * std::clamp((headShare - 0.215f) / 0.03f, 0.0f, 1.0f), sunk.weight);
    // A head whose width and depth tell it kHiddenBigHeadBySize of the
    // height or more taller than the part seen above the shoulder line has
    // its chin sunk between bulky shoulders, armour or a collar rising round
    // its jaw: it is a big one from kHiddenBigHeadShare of the height up (the
    // part seen is a big head's only from 0.215 up), so that it hangs nearer
    // its neck. Its size overshoots a little (a face jutting out, hair
    // standing off the skull), so that reading alone makes it at most
    // kHiddenBigHeadMost big. Under a hat's brim the brow's width (see
    // below) tells that size too: a small head widening down into a mantle
    // of flesh is read deep from the mantle, its brow a usual head's.
    // Nothing is hidden where a slender neck shows over the shoulder line
    // (long hair hanging round the head ends in a step in to it, and its
    // depth was read for the head's), nor in a bare column as round as a
    // helmet's dome standing off the skull (the dome's size is its own).
    if (sizeShare > 0.0f) {
      const float headTopZ = brimK > 0 ? col[brimK].centroid.z() : skullZ;
      float seenNeckW = 0.0f, seenHeadW = 0.0f;
      for (std::size_t k = 0; k < col.size(); ++k) {
        const float z = col[k].centroid.z();
        if (z <= shoulderLineZ || z > headTopZ) continue;
        float& w = z <= shoulderLineZ + kSeenNeck * H ? seenNeckW : seenHeadW;
        w = std::max(w, WidthAt(col, k));
      }
      float browTells =
          seenHeadW > 0.0f ? std::clamp((seenNeckW / seenHeadW - kSeenNeckShare) / 0.1f, 0.0f, 1.0f) : 1.0f;
      if (brimK == 0 && skullZ >= topZ)
        browTells *=
            std::clamp((HeadDepthToWidth(col, shoulderLineZ, skullZ) - kShellDepthToWidth) / 0.06f, 0.0f, 1.0f);
      if (brimK > 0 && browK + 2 < col.size()) {
        const float browShare = std::min(WidthAt(col, browK + 1), WidthAt(col, browK + 2)) / 0.75f / bodyTop;
        browTells *= std::clamp((browShare - kHiddenBigHeadShare) / 0.02f + 1.0f, 0.0f, 1.0f);
      }
      bigHead = std::max(bigHead, std::min(kHiddenBigHeadMost,
                                           sizeTrust * browTells *
                                               std::clamp((sizeShare - kHiddenBigHeadBySize) / 0.01f + 1.0f, 0.0f, 1.0f) *
                                               std::clamp((headShare - kHiddenBigHeadShare) / 0.03f, 0.0f, 1.0f)));
    }
    const float seenBig = std::clamp((seenShare - 0.215f) / 0.03f, 0.0f, 1.0f);
    float bigJointZ = neckAreaZ + 0.01f * H;
    bigJointZ -= (1.0f - seenBig) * std::max(0.0f, bigJointZ - (chinZ + 0.05f * headShare * bodyTop));
    // A big head sunk into a hump or between bulky shoulders hangs from the
    // chin its size tells, not from the top of what rises round it. Its
    // width and depth above the narrowing overshoot its height a little (a
    // face jutting out, a skull's top guessed under a hat's brim): where the
    // share read from the shoulder line up can be trusted and puts the chin
    // higher, the chin is there.
    const float sunkChinZ = sunk.chinZ + sizeTrust * std::max(0.0f, sizeChinZ - sunk.chinZ);
    bigJointZ += sunk.weight * (sunkChinZ + 0.015f * H - bigJointZ);
    headZ = neckAreaZ + (1.0f - bigHead) * 0.3f * std::min(skullZ - neckAreaZ, 0.16f * H) +
            bigHead * (bigJointZ - neckAreaZ);
    // The neck joint of a big head sits at the base of its short neck, a
    // little below the head's narrowing, not up at the shoulders' slope
    // (a helmet resting on the shoulders widens the column there). Under a
    // head sunk into a hump it sits under the chin, at the shoulder line
    // where that lies 0.01 to 0.035 of the height below the chin.
    neckJointZ = neckZ;
    mantleNeck *= 1.0f - bigHead;
    if (bigHead > 0.0f) {
      float base = std::min(neckZ, std::max(neckAreaZ - 0.035f * H, armJoinZ));
      base += sunk.weight * (std::max(sunkChinZ - 0.035f * H, std::min(neckZ, sunkChinZ - 0.01f * H)) - base);
      neckJointZ += bigHead * (base - neckZ);
    }
    // A big head widening straight down into the chest (no neck, no throat,
    // no hat's brim) whose lower part the shoulders, armour or hair rising
    // round its jaw hide: more than a usual head's share shows above the
    // shoulder line (0.17 to 0.19 of the height or more), and its width and
    // depth tell a head taller still, by 0.025 to 0.035 of the height or
    // more (up to 0.09 to 0.1). Its chin lies that far below the shoulder line read, and the
    // head hangs from there, its neck's joint just under the chin, not at
    // the top of what rises round it. The size overshoots a little (a face
    // jutting out, ears), so three quarters of the excess is taken.
    if (headWidensDown && throat.z <= 0.0f && brimK == 0) {
      // A mantle of flesh rising to a big head's middle hides more of it:
      // from 0.15 to 0.16 of the height seen, where its width and depth
      // tell a big head's size in all (0.22 to 0.23 of the height or more).
      const float seenTells =
          std::max(std::clamp((seenShare - kHiddenChinSeen) / 0.02f, 0.0f, 1.0f),
                   std::clamp((seenShare - kHiddenChinSeenInAMantle) / 0.01f, 0.0f, 1.0f) *
                       std::clamp((seenShare + sizeShare - kHiddenChinMantleHead) / 0.01f, 0.0f, 1.0f));
      const float hidden = seenTells *
                           std::clamp((sizeShare - kHiddenChinBySize) / 0.01f, 0.0f, 1.0f) *
                           std::clamp((kHiddenChinMostBySize - sizeShare) / 0.01f, 0.0f, 1.0f);
      if (hidden > 0.0f) {
        const float hiddenChinZ = skullZ - (seenShare + 0.75f * sizeShare) * bodyTop;
        headZ -= hidden * std::max(0.0f, headZ - (hiddenChinZ + 0.015f * H));
        neckJointZ -= hidden * std::max(0.0f, neckJointZ - (hiddenChinZ - 0.01f * H));
      }
    }
    // A hat sitting down over a head: under its brim the head shows only its
    // face before the column widens into the shoulders, armour or a mantle
    // risen round its jaw (no neck, no throat). The brim sits about the brow,
    // and the chin lies kBrimToChin of the brow's width under it (the least
    // such drop over heads big and small: a small head's brim sits lower, by
    // the eyes). Where the column first widens past the brow, by a fifth,
    // within 0.75 of that drop under the brim (fading out to 0.9 of it), the
    // chin is hidden there: the head hangs from it and the neck's joint sits
    // just under it, not at the top of what rises round the face. Only over
    // arms hanging steeply: level or lowered arms widen the column under the
    // face themselves, and a chin hung there stood 1 to 2 % of the height
    // too low.
    if (headWidensDown && throat.z <= 0.0f && steepArms && brimK > 0 && browK + 2 < col.size()) {
      const float browW = std::min(WidthAt(col, browK + 1), WidthAt(col, browK + 2));
      const float brimZ = col[brimK].centroid.z(), chinDrop = kBrimToChin * browW;
      float widenDrop = brimZ - shoulderLineZ;
      for (std::size_t k = browK + 1; k < col.size() && col[k].centroid.z() >= shoulderLineZ; ++k)
        if (WidthAt(col, k) > kHatOverTheFaceWidens * browW) {
          widenDrop = brimZ - col[k].centroid.z();
          break;
        }
      const float hidden = std::clamp((kHatOverTheFaceSeen - widenDrop / chinDrop) / 0.15f, 0.0f, 1.0f);
      if (hidden > 0.0f) {
        const float browChinZ = brimZ - chinDrop;
        headZ -= hidden * std::max(0.0f, headZ - (browChinZ + 0.015f * H));
        neckJointZ -= hidden * std::max(0.0f, neckJointZ - (browChinZ - 0.01f * H));
      }
    }
    // When all of that still hangs the head far under the shoulders' shelf,
    // the head sits on the shelf: its joint where the column widens out of
    // it, and the shoulder line and the neck's joint inside the bulky
    // shoulders, about 0.05 of the height under it (a neckless head's neck
    // is no shorter than a usual one, only hidden).
    if (shelf > 0 && headZ < col[shelf].centroid.z() - 0.05f * H) {
      const float shelfZ = col[shelf].centroid.z();
      headZ = shelfZ;
      shoulderLineZ = shelfZ - 0.05f * H;
      neckJointZ = neckZ = shoulderLineZ + 0.001f * H;
      bigHead = 0.0f, mantleNeck = 1.0f;
    }
    // A head widening down into a mantle of flesh with no neck (a brute's,
    // a blob's) over arms hanging steeply: the slope from the head out to
    // the shoulders can be long (a small head on wide shoulders), and the
    // shoulders lie at its foot, where the column stops widening fast, not
    // a fixed slope under where it first widens past the head. A head so
    // small on so bulky a mantle that its own widest section is narrower
    // than where the mantle starts is seen widening nowhere past it: the
    // slope then starts right under the narrowest section read.
    const std::size_t slopeK = widens > 0 ? widens : neckI + 1 < col.size() ? neckI + 1 : 0;
    if (slopeK > 0 && headWidensDown && throat.z <= 0.0f && steepArms &&
        shoulderLineZ < col[slopeK].centroid.z() - kMantleShoulderUnderTheWidening * H) {
      const float footZ = MantleSlopeFoot(col, slopeK, std::max(shoulderLeastZ, partZ), H);
      if (footZ + kMantleShoulderOverTheFoot * H < shoulderLineZ) {
        shoulderLineZ = footZ + kMantleShoulderOverTheFoot * H;
        neckZ = shoulderLineZ + 0.001f * H;
        neckJointZ = std::min(neckJointZ, neckZ);
      }
    }
    neckC = at(neckZ)->centroid;
    neckY = throat.z > 0.0f ? throat.headY : neckC.y();
    // Long hair that hangs round the neck onto the shoulders closes the gap
    // under it where its hem rests on them: the section at the shoulder
    // line then holds the hair behind the neck and lies far back. Just above
    // it, the hair is still an open sheet behind the closed neck; the neck's
    // depth is that of the closed neck there.
    if (throat.z <= 0.0f) {
      const Section* base = at(neckZ);
      const std::size_t k = static_cast<std::size_t>(base - col.data());
      if (k > 0) {
        const Section &neckAbove = col[k - 1], &sheet = outer[k - 1];
        if (sheet.hi.y() > neckAbove.hi.y() + 0.03f * H && base->hi.y() > sheet.hi.y() - 2.0f * h)
          neckY = neckC.y() = neckAbove.centroid.y();
      }
      // A head hung forward and down before the chest hangs its chin in
      // front of the shoulders' top: the sections there span the chin and
      // the trunk, their middle far in front of the neck's base. Where the
      // chin ends a little lower, the front steps back to the chest's, the
      // head's middle far in front of the trunk's there; the neck rises from
      // the trunk's middle there.
      for (std::size_t j = k + 2; j < col.size() && col[j].centroid.z() >= base->centroid.z() - kChinBelowNeck * H; ++j)
        if (col[j].lo.y() > col[j - 2].lo.y() + kChinStepBack * H) {
          if (col[j].centroid.y() - headMidY > kHeadHungAhead * H) neckY = neckC.y() = col[j].centroid.y();
          break;
        }
      // Arms held forward at the shoulders' height (the hands level in
      // front of the chest) join the column's sections from the shoulder
      // line up through the arms' thickness, far in front of the neck: the
      // middle front to back there lies out towards the hands. The neck's
      // depth is that of the first section above them, its front well
      // behind the arms' (within an arm's thickness of the shoulder line),
      // and above the arms' top edge (while the front still steps back).
      const float armsTopZ = base->centroid.z() + kArmsAheadReach * H;
      for (std::size_t j = k; j-- > 0 && col[j].centroid.z() <= armsTopZ;) {
        if (col[j].lo.y() > base->lo.y() + kArmsAhead * H) {
          while (j > 0 && col[j - 1].centroid.z() <= armsTopZ && col[j - 1].lo.y() > col[j].lo.y() + 2.0f * h) --j;
          neckY = neckC.y() = col[j].centroid.y();
          break;
        }
      }
    }
    headC = at(headZ)->centroid;
    head.topZ = topZ;
    head.frontY = 1e30f, head.backY = -1e30f, head.halfWidth = 0;
    for (const Section& c : outer)
      if (c.centroid.z() > headZ) {
        head.frontY = std::min(head.frontY, c.lo.y());
        head.backY = std::max(head.backY, c.hi.y());
        head.halfWidth = std::max(head.halfWidth, 0.5f * (c.hi.x() - c.lo.x()));
      }
    // Front to back, a big head and its neck turn half way between the
    // neck's base and the middle of the head's mass: the section at the
    // shoulders alone follows a collar, a hunched back or a chest plate. A
    // head that juts far out beyond its neck (a snout, a visor, a hood)
    // still turns over the neck; a head of usual size keeps the neck's.
    double mass = 0, massY = 0;
    for (const Section& c : col)
      if (c.centroid.z() > headZ) mass += c.area, massY += double(c.area) * c.centroid.y();
    if (mass > 0) {
      const float lean = static_cast<float>(massY / mass) - neckC.y();
      neckY += bigHead * 0.5f * std::clamp((0.1f * H - std::fabs(lean)) / (0.02f * H), 0.0f, 1.0f) * lean;
    }
    skullCrown = CrownShapeOf(col, brimK, H), headBig = bigHead;
    if (throat.z > 0.0f) throatHung = bigHead;
    throatRead = throat.z > 0.0f;
  }

  // ---- Shoulders and elbows, below the neck.
  // The ends of hanging hands the surface shows under the tips found for
  // them (see SurfaceHandEndsUnder), read once, when asked.
  bool sunkHandEndsRead = false;
  Vector3f sunkHandEndsAt[2];
  auto sunkHandEnds = [&]() -> const Vector3f(&)[2] {
    if (!sunkHandEndsRead) {
      sunkHandEndsRead = true;
      const float ringZ = std::max(handTip[0].z(), handTip[1].z()) + kSunkFingersBelowTheTip * H;
      detail::SurfaceHandEndsUnder(a, ringZ, midX, a.floorZ + kSunkFingersOffTheFloor * H, kTipOutOfTheTrunk * H,
                                   v.Center(a.root).y() + kSunkFingersBehindTheRoot * H, sunkHandEndsAt);
    }
    return sunkHandEndsAt;
  };
  // Side s's hand's end on the surface under `at` (see kSunkFingersBelowTheTip),
  // or NaN.
  auto sunkHandEndUnder = [&](int s, const Vector3f& at, float deepest = kMostHand) {
    const Vector3f& end = sunkHandEnds()[s];
    if (end.allFinite() && end.z() < at.z() - kSunkFingersBelowTheTip * H && end.z() > at.z() - deepest * H &&
        (s == 0 ? 1.0f : -1.0f) * (end.x() - at.x()) > -kSunkFingersOffTheTip * H &&
        end.y() - at.y() < kSunkFingersOffTheTip * H && std::hypot(end.x() - at.x(), end.y() - at.y()) < kMostHand * H)
      return end;
    return Vector3f(Vector3f::Constant(std::numeric_limits<float>::quiet_NaN()));
  };
  // Side s's hand's end on the surface straight under a tip `at` that lies
  // on the forearm (see kEndUnderAForearmTip), or NaN.
  auto endUnderAForearmTip = [&](int s, const Vector3f& at) {
    const Vector3f& end = sunkHandEnds()[s];
    if (end.allFinite() && end.z() < at.z() - kFingersUnderTheCorner * H && end.z() > at.z() - 2.0f * kMostHand * H &&
        std::fabs(end.x() - at.x()) < kEndUnderAForearmTip * H && std::fabs(end.y() - at.y()) < 0.5f * kMostHand * H)
      return end;
    return Vector3f(Vector3f::Constant(std::numeric_limits<float>::quiet_NaN()));
  };
  // For each arm hanging steeply down the side: how far in from the body's
  // outline at the shoulders' height its joint was read, that outline's
  // distance out from the body's middle, and whether the joint came from a
  // line the arm's own sections do not confirm (see below, after the loop).
  std::array<float, 2> hungIn{std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::quiet_NaN()};
  std::array<float, 2> hungOutline = hungIn;
  std::array<bool, 2> hungWeak{false, false};
  for (int s = 0; s < 2; ++s) {
    const auto& ch = a.chain[s == 0 ? detail::kLeftHand : detail::kRightHand];
    const float tipLevel = a.geo[a.tip[s == 0 ? detail::kLeftHand : detail::kRightHand]];
    auto dist = [&](const Section& c) { return (tipLevel - c.level) * h; };
    const int wi = wristAt[s];
    const std::size_t end = joinAt[s];
    // Upper-arm axis: the sections of the half of the arm next to the torso
    // (of an arm lost in the trunk behind the wrist, all its own sections
    // but the tip's: a hanging arm is straight from the hand up).
    const float armLen = dist(ch[end]) - dist(ch[static_cast<std::size_t>(wi)]);
    const bool lost = lostArm[s];
    const std::size_t axisFrom = lost ? std::min<std::size_t>(1, end) : static_cast<std::size_t>(wi),
                      axisTo = lost ? end + 1 : end;
    const float axisLeast = lost ? -H : 0.6f * armLen;
    Vector3f c0 = Vector3f::Zero();
    Eigen::Matrix3f cov = Eigen::Matrix3f::Zero();
    int n = 0;
    for (std::size_t k = axisFrom; k < axisTo; ++k) {
      const float d = dist(ch[k]) - dist(ch[static_cast<std::size_t>(wi)]);
      if (d < axisLeast) continue;
      c0 += ch[k].centroid, ++n;
    }
    // An arm hanging against the trunk with its armpit closed has only the
    // hand's sections of its own, whose line tips with the hand (a claw, a
    // palm turned in, fingers curled), or none past the tip (a hand whose
    // tip rests against the thigh): the arm's line comes from its outer side
    // in the slices up to a little below the shoulders' height instead.
    Vector3f hangC = Vector3f::Zero(), hangAxis = -Vector3f::UnitZ();
    const float hangTopZ = neckZ - 0.037f * H - 0.05f * H, side = s == 0 ? 1.0f : -1.0f;
    bool hangs = lost && HangingArmLine(v, wristJ[s], hangTopZ, side, H, hangC, hangAxis);
    if (!hangs && tipHangs[s]) hangs = true, hangC = tipHangC[s], hangAxis = tipHangAxis[s];
    // An arm whose own sections stop short of its upper half (a sleeve's
    // shell joins it to the trunk from the elbow up) still hangs down the
    // side: its line comes from its outer side, as for an arm lost in the
    // trunk.
    if (n < 2 && !hangs) hangs = HangingArmLineFromTheHand(v, wristJ[s], hangTopZ, side, H, hangC, hangAxis);
    if (n < 2 && !hangs)
      return failed(NotHumanoid(a, std::string("arms: no upper arm on the ") + (s == 0 ? "left" : "right") +
                                       " side; are the arms away from the body?"));
    Vector3f axis = hangAxis;
    if (n >= 2) {
      c0 /= static_cast<float>(n);
      for (std::size_t k = axisFrom; k < axisTo; ++k) {
        const float d = dist(ch[k]) - dist(ch[static_cast<std::size_t>(wi)]);
        if (d < axisLeast) continue;
        const Vector3f q = ch[k].centroid - c0;
        cov += q * q.transpose();
      }
      Eigen::SelfAdjointEigenSolver<Eigen::Matrix3f> es(cov);
      axis = OutwardAlongTheArm(es.eigenvectors().col(2).normalized(), s == 0 ? 1.0f : -1.0f, wristJ[s] - c0);
    } else {
      c0 = hangC;
    }
    // A level arm is straight from the wrist to where its sections swell
    // into the trunk (a hunched back, a shoulder pad, a big chest): its line
    // comes from all of it, not from the part next to the trunk, which that
    // swelling lifts or drops.
    // The arm's usual section: the median over its middle.
    float midArea = 0.0f;
    {
      std::vector<float> areas;
      for (std::size_t k = static_cast<std::size_t>(wi); k < end; ++k) {
        const float d = dist(ch[k]) - dist(ch[static_cast<std::size_t>(wi)]);
        if (d >= 0.3f * armLen && d < 0.8f * armLen) areas.push_back(ch[k].area);
      }
      if (!areas.empty()) {
        std::nth_element(areas.begin(), areas.begin() + static_cast<std::ptrdiff_t>(areas.size() / 2), areas.end());
        midArea = areas[areas.size() / 2];
      }
    }
    // The radius of a round section of that area, and how much thicker it
    // is than the wrist's section.
    const float armRadius = h * std::sqrt(midArea / 3.14159265f);
    const float armSwell = std::sqrt(midArea / std::max(ch[static_cast<std::size_t>(wi)].area, 1.0f));
    if (std::fabs(axis.x()) > 0.94f) {
      std::size_t last = end;
      if (midArea > 0.0f)
        while (last > static_cast<std::size_t>(wi) + 2 && ch[last].area > 1.3f * midArea) --last;
      std::vector<Vector3f> centroids;
      for (std::size_t k = static_cast<std::size_t>(wi); k <= last; ++k) centroids.push_back(ch[k].centroid);
      Vector3f m, wa;
      PrincipalLine(centroids, m, wa);
      if ((wa.x() > 0) != (s == 0)) wa = -wa;
      if (std::fabs(wa.x()) > 0.94f) c0 = m, axis = wa;
    }
    // (The hanging arm's line, read above.)
    if (hangs) c0 = hangC, axis = hangAxis;
    // An arm a bulky trunk takes in from the hand up, joined at the torso's
    // root: the sections its line was read from are the trunk's, each
    // reaching across the body's middle (or closing in on the root there),
    // and their spread round the root tells nothing of the arm; it may lie
    // level or front to back. Such an arm hangs down the trunk's side.
    if (!lost && !hangs && n >= 2) {
      bool trunks = true;
      for (std::size_t k = axisFrom; k < axisTo && trunks; ++k) {
        const float d = dist(ch[k]) - dist(ch[static_cast<std::size_t>(wi)]);
        if (d < axisLeast) continue;
        trunks = (ch[k].lo.x() < midX && ch[k].hi.x() > midX) ||
                 std::fabs(ch[k].centroid.x() - midX) < kTrunksSectionOffTheMiddle * H;
      }
      if (trunks) axis = -Vector3f::UnitZ();
    }
    // Whether the arm is level is the sections' own line's to say (see the
    // armpit and the outline below); a lowered arm's line goes through the
    // middles of its sections. (An arm whose sections run on into the trunk,
    // joining it nowhere near its side, has trunk sections in that line.)
    const float levelness = std::fabs(axis.x());
    const bool joinsAtTheSide = (s == 0 ? 1.0f : -1.0f) * (ch[end].centroid.x() - midX) > 0.05f * H;
    if (levelness <= 0.94f && !lost && joinsAtTheSide) {
      std::vector<std::size_t> ks;
      std::vector<float> ds;
      for (std::size_t k = end; k > static_cast<std::size_t>(wi); --k)
        ks.push_back(k - 1), ds.push_back(dist(ch[k - 1]));
      Vector3f lc = c0, la = axis;
      if (ArmLineThroughChords(v, ch, ks, ds, 0.4f * armLen, 0.3f * armLen, H, lc, la)) {
        // Sections that lose a sliver of their inner side (an arm touching
        // the trunk along its underside, a bulky arm's own unevenness) move
        // the line by less than a hundredth of the height where the arm
        // joins the trunk: the sections' own line stands there. The trunk
        // swallowing much of the arm's inner side moves it further.
        const Vector3f& j = ch[end].centroid;
        auto foot = [&](const Vector3f& p, const Vector3f& d) { return Vector3f(p + (j - p).dot(d) * d); };
        const float moved = (foot(lc, la) - foot(c0, axis)).norm();
        const float w = std::clamp((moved - 0.008f * H) / (0.004f * H), 0.0f, 1.0f);
        c0 += w * (lc - c0);
        axis = (axis + w * (la - axis)).normalized();
      }
    }
    // Torso half-width below the armpit, on this side.
    float torsoX = midX;
    {
      const int zq = zIndex(shoulderLineZ - 0.12f * H);
      const auto& ps = sl.parts[static_cast<std::size_t>(zq)];
      for (const Section& p : ps) {
        if (p.lo.x() > midX + 0.02f * H || p.hi.x() < midX - 0.02f * H) continue;  // not the torso
        torsoX = s == 0 ? p.hi.x() : p.lo.x();
      }
    }
    // Shoulder: on the upper-arm axis, below the neck's base by a fixed share
    // of the height and out from the chest's side; the height decides on a
    // steep arm, the chest on a level one.
    // Where the chest slice missed the torso (a big head or wide clothes
    // there), the chest's side is where the arm's sections join the body.
    const float sgn = s == 0 ? 1.0f : -1.0f;
    const float joinX = ch[end].centroid.x();
    bool chestSeen = std::fabs(torsoX - midX) < 0.14f * H;
    // (An arm whose sections run on into the trunk joins it nowhere near the
    // side: the chest slice then stays.)
    const bool joinSeen = sgn * (joinX - midX) > 0.05f * H;
    const bool chestAtTheJoin = joinSeen && (!chestSeen || sgn * (torsoX - joinX) > 0.0f);
    if (chestAtTheJoin) torsoX = joinX - sgn * 0.02f * H;
    chestSeen = chestSeen || joinSeen || sgn * (torsoX - midX) > 0.0f;
    float shX = torsoX + sgn * 0.015f * H;
    // A big head's neck joint sits at the base of its short neck, below
    // where the column narrows to the head (see the head above), and the
    // shoulders never stand above it: the neck's reading higher up can place
    // them there. An arm lowered 50 degrees or more meets the shoulders'
    // height far in along its line, and one hanging down the side hangs
    // from that height: both take it from the neck's joint where it is the
    // lower (from 40 degrees on, where the chest's side places the shoulder
    // less and less). (Taken from the reading, the shoulders of arms hanging
    // under a big head that sits on the trunk with no narrowing, the reading
    // up in the head, stood 4 to 9 % of the height high.)
    const float armDrop = std::atan2(std::fabs(axis.z()), std::fabs(axis.x())) * kDegPerRadian;
    const float steepish = std::clamp((armDrop - 40.0f) / 10.0f, 0.0f, 1.0f);
    float shZ = neckZ - 0.037f * H + steepish * std::min(0.0f, neckJointZ - (neckZ - 0.037f * H));
    // Arms hanging steeply on a hunched body: where the body's outline on
    // both sides keeps widening under that height, down the hump's slope,
    // and stands still at the same height, the shoulders hang just under
    // there (see OutlineLevelsUnder). (Not under a big head: its own round
    // outline reaches down past the shoulders, widening and then standing
    // still, and the shoulders there stood 4 to 9 % of the height low.)
    if (armDrop >= kArmDropLevelsTheOutline && headBig < 0.5f) {
      const float own = OutlineLevelsUnder(v, shX, shZ, midX, sgn, H);
      const float other = OutlineLevelsUnder(v, 2.0f * midX - shX, shZ, midX, -sgn, H);
      if (std::fabs(own - other) <= kOutlinesLevelApart * H)
        shZ = std::max(std::max(own, other) - kShoulderUnderTheOutlinesLevel * H, shZ - kShoulderOverTheLevelMost * H);
    }
    // A level arm (a T pose) hangs over the armpit: going in from where the
    // arm's sections join the body, the solid under the arm's centre line
    // stays as thin as the upper arm until the trunk's side. Thick arms and
    // bulky clothes join the body's sections far out; the shoulder stays
    // near that side, and never beyond a share of the reach to the wrist.
    // An arm lowered a little further (20 to 30 degrees) that joins the
    // body's sections at its side still hangs over its armpit, less surely
    // the steeper it is: one arm a degree lower than the other must not lose
    // the armpit that holds the other in.
    const float overArmpit = levelness > 0.94f ? 1.0f
                             : joinSeen ? std::clamp((levelness - 0.87f) / 0.07f, 0.0f, 1.0f)
                                        : 0.0f;
    if (overArmpit > 0.0f) {
      // (An arm whose level sets leapt from its own sections onto the whole
      // chest has no join at the trunk's side to walk in from: the trunk's
      // side seen under it is the armpit, or, where none is, the walk's.)
      float armpitX = ontoTheChest[s] ? TrunkSideUnderTheArm(sl, v, ch[end], midX, sgn, H)
                                      : std::numeric_limits<float>::quiet_NaN();
      const int yi = std::clamp(static_cast<int>(std::lround((c0.y() - v.origin.y()) / h)), 0, v.ny - 1);
      auto below = [&](float x) {
        const float zc = c0.z() + (x - c0.x()) * axis.z() / axis.x();
        const int xi = static_cast<int>(std::lround((x - v.origin.x()) / h)), zi = zIndex(zc);
        if (xi < 0 || xi >= v.nx || !v.inside[v.Index(xi, yi, zi)]) return -1;
        int lo = zi;
        while (lo > 0 && v.inside[v.Index(xi, yi, lo - 1)]) --lo;
        return zi - lo;
      };
      const float wristOut = sgn * (wristJ[s].x() - joinX);
      std::vector<int> runs;
      if (!std::isfinite(armpitX))
        for (float d = 0.0f; d <= 0.3f * wristOut; d += h)
          if (const int r = below(joinX + sgn * d); r >= 0) runs.push_back(r);
      if (!runs.empty() && wristOut > 0.0f) {
        std::nth_element(runs.begin(), runs.begin() + static_cast<std::ptrdiff_t>(runs.size() / 2), runs.end());
        const int limit = 2 * std::max(runs[runs.size() / 2], 1) + 1;
        armpitX = joinX;
        for (float x = joinX; sgn * (x - midX) > 0.0f; x -= sgn * h) {
          const int r = below(x);
          if (r < 0 || r > limit) break;
          armpitX = x;
        }
        // A walk that never leaves solid as thin as that up to the neck's
        // side found no armpit: the arm lies along the top of a wide trunk
        // (a thick arm over a bulky chest, armour), and the solid under it
        // near the join was the trunk's already.
        if (sgn * (armpitX - midX) < 0.06f * H) armpitX = std::numeric_limits<float>::quiet_NaN();
      }
      if (std::isfinite(armpitX)) {
        // A thick upper arm (a bulky or chibi body) sinks its joint into
        // the trunk by the part of its radius beyond a slender arm's.
        const float out = sgn * (armpitX - midX) + std::min(0.01f * H, 0.035f * H - armRadius);
        if (sgn * (shX - midX) > out) shX += overArmpit * (midX + sgn * out - shX);
      }
    }
    // Whatever the pose, the shoulder lies within a share of the reach from
    // the body's middle to the wrist (an arm hanging against the chest
    // widens the chest's slice to the arm's outer side); an arm swung far
    // forward reaches as far forward of where it joins the trunk.
    // (An arm bent at the elbow tips the upper arm's line forward with the
    // slant of its level sets, see ForwardAtTheElbow: only a straight arm,
    // its halves within about 15 degrees of one line, tells a swing.)
    // Fat or heavy muscles thicken an arm round the same joints, and the
    // trunk's flesh round the shoulder hides where it joins: the reach of a
    // fleshy arm past a usual arm's is all its own length, and the share is
    // taken of no more than that (taken of a long arm's reach, the joints of
    // fleshy arms of usual length or longer lay 2-3.5 % of the height out).
    // (A heavy character whose arm is about as thick at the wrist as up by
    // the shoulder, a brute's or a monster's, keeps its reach: its shoulders
    // lie as wide as that reach tells.)
    float swungForward = SwungFarForward(axis, wristJ[s] - c0);
    if (swungForward > 0.0f) {
      std::size_t mid = static_cast<std::size_t>(wi);
      while (mid < end && dist(ch[mid]) - dist(ch[static_cast<std::size_t>(wi)]) < 0.5f * armLen) ++mid;
      const Vector3f lower = ch[mid].centroid - ch[static_cast<std::size_t>(wi)].centroid,
                     upper = ch[end].centroid - ch[mid].centroid;
      const float cosine = lower.norm() > h && upper.norm() > h ? lower.normalized().dot(upper.normalized()) : 1.0f;
      swungForward *= std::clamp((cosine - 0.93f) / 0.04f, 0.0f, 1.0f);
    }
    // How far out from the body's middle a lowered arm that joins the trunk
    // out past the chest's side may take its joint (see below).
    float lowerOutMost = std::numeric_limits<float>::infinity(), lowerOutWeight = 0.0f;
    {
      float reach = std::hypot(wristJ[s].x() - midX, wristJ[s].z() - shZ,
                               swungForward * (wristJ[s].y() - ch[end].centroid.y()));
      // A lowered arm's joint keeps a level arm's share only where flesh
      // thickens it (see FleshyArm) and the arm is lowered no further than
      // an A pose: a shell of even thickness (armour, a robot's box-shaped
      // arm) sits on no flesh reaching past its joint, and an arm hanging
      // down the side has its reach along its own length (past a long
      // arm's, as before).
      // So does a long slender arm (an ape's or a cartoon's build, a third
      // to half as long again as usual) lowered to an A pose: its shoulder
      // stays as wide as a usual arm's, and the reach past a usual arm's
      // is all its own length. (Taken of its whole reach, the share let the
      // joint run out along the arm to where the arm joins the trunk's
      // sections, 4-7 % of the height out under armour or a bulky trunk.)
      // A thick arm (a chibi's or a big suit's, past 0.05 to 0.06 of the
      // height in radius) that reaches as far hangs from a wide body and
      // keeps its reach, and so does one about as thick at the wrist as at
      // its middle (its middle no more than 0.95 to 1.05 times as thick, a
      // brute's or a monster's, as above), and an arm with no sections of
      // its own.
      const float aPose = std::clamp((levelness - 0.6f) / 0.1f, 0.0f, 1.0f);
      const float fleshyReach = kLongArmReach - aPose * (kLongArmReach - kUsualArmReach);
      const float longSlender = levelness <= 0.94f && !lost && midArea > 0.0f
                                    ? aPose * std::clamp((0.06f * H - armRadius) / (0.01f * H), 0.0f, 1.0f) *
                                          std::clamp((armSwell - 0.95f) / 0.1f, 0.0f, 1.0f)
                                    : 0.0f;
      if (reach > fleshyReach * H)
        reach -= std::max(FleshyArm(armRadius, armSwell, H), longSlender) * (reach - fleshyReach * H);
      const float share = levelness > 0.94f ? LevelArmReachShare(armRadius, H)
                                            : 0.36f - 0.06f * aPose * FleshyArm(armRadius, armSwell, H);
      if (sgn * (shX - midX) > share * reach) shX = midX + sgn * share * reach;
      if (levelness <= 0.94f && chestAtTheJoin) lowerOutMost = (0.36f - 0.06f * aPose) * reach;
      // (Only an arm that reaches further out than it hangs: one hanging
      // down the side reads its line otherwise, see below. A brute's thick
      // arm about as thick at the wrist as at its middle keeps its width.)
      const float wristOut = sgn * (wristJ[s].x() - midX), wristDrop = shZ - wristJ[s].z();
      lowerOutWeight = (wristDrop > 0.0f ? std::clamp((wristOut / wristDrop - 1.0f) / 0.25f, 0.0f, 1.0f) : 1.0f) *
                       (1.0f - std::clamp((armRadius - 0.04f * H) / (0.01f * H), 0.0f, 1.0f) *
                                   std::clamp((1.15f - armSwell) / 0.05f, 0.0f, 1.0f));
    }
    // A long thick level arm on a bulky trunk (fat, heavy muscles, the
    // wrist further than 0.44 of the height from the body's middle) has no
    // armpit to walk in to, and the share of its reach lies far out: the
    // trunk's flesh reaches out past the joint under it, and the joint
    // stays where a shorter arm's would. Its top outline still tells: going
    // in from the arm to the neck it climbs over the ball of the shoulder
    // and dips again before the neck, and the joint lies under that crest.
    // Only flesh swells the arm well past its wrist (1.4 times its radius
    // and more): a shell of even thickness (armour, a stiff sleeve)
    // thickens the wrist as much, and its outline's crest lies further in,
    // where the shell bridges the shoulder to the neck.
    if (levelness > 0.94f) {
      const float wristOut = std::fabs(wristJ[s].x() - midX);
      const float thick =
          FleshyArm(armRadius, armSwell, H) * std::clamp((wristOut - kLongArmReach * H) / (0.03f * H), 0.0f, 1.0f);
      const float crest = thick > 0.0f ? TopOutlineCrest(v, c0, axis, joinX, midX, sgn, 0.005f * H, H)
                                       : std::numeric_limits<float>::quiet_NaN();
      if (std::isfinite(crest) && sgn * (shX - crest) > 0.0f) shX += thick * (crest - shX);
    }
    const float ax = axis.x(), az = axis.z();
    // (The side of a trunk that a lost arm lies against is no chest's.)
    const float wx = chestSeen && !lost ? ax * ax : 0.0f, wz = az * az;
    const float den = wx * ax * ax + wz * az * az;
    float t = den > 1e-6f ? (wx * ax * (shX - c0.x()) + wz * az * (shZ - c0.z())) / den : 0.0f;
    // A lowered arm's shoulder lies no further out than under the shoulder's
    // top outline (a level arm's armpit placed it above). An arm lost in the
    // trunk whose line comes from its outer side (see HangingArmLine) has no
    // sections of its own to give its girth, and lies along the trunk's side
    // up to the shoulder: an outline read along its line is the trunk's, and
    // the shoulder line's height places its shoulder.
    // (A step far above the shoulders' height, more than kShoulderOffItsPlace
    // over it, is the head's: a helmet's rim or hair over the ears, which the
    // outline of a steeply hanging arm followed on up reaches before any
    // cap. It bounds nothing. Nor does one a little lower that stands close
    // to the body's middle: an arm lowered from a slender shoulder's slope
    // runs under the outline up to the neck's side or the jaw of a big head,
    // which left the shoulder 6 to 8 % of the height high, in at the neck.
    // So does a step as close to the middle at any height that lies further
    // in than the chest's side by more than a slender upper arm's girth: the
    // line ran on under the shoulder's slope, over a plate's edge or a
    // collar, to the neck's side; the shoulder stood 4 to 7 % of the height
    // high and in.)
    auto headsStep = [&](float u) {
      const float z = c0.z() + (u + 0.01f * H) * axis.z(), out = sgn * (c0.x() + u * axis.x() - midX);
      return z > shZ + kShoulderOffItsPlace * H ||
             (out < kStepByTheNeck * H &&
              (z > shZ + kStepOverTheShoulders * H || sgn * (shX - midX) - out > kSlenderUpperArm * H));
    };
    if (const float under = levelness > 0.94f || hangs ? std::numeric_limits<float>::quiet_NaN()
                                                       : ShoulderUnderTheOutline(v, c0, axis, armRadius, midX, H);
        std::isfinite(under) && !headsStep(under))
      t = std::min(t, under + 0.01f * H);
    shoulderJ[s] = c0 + t * axis;
    // A lowered arm that joins the trunk's sections out past the chest's
    // side (armour, a bulky trunk or a skirt's top against the upper arm)
    // loses the inner side of its sections there to the trunk: the line
    // through their middles tips steeper and meets the shoulders' height
    // out past the joint, and the share of the reach above bounds only the
    // point the line is drawn to. The joint itself stays within the share
    // (0.3 of the reach in an A pose), at the height the line gave it.
    if (sgn * (shoulderJ[s].x() - midX) > lowerOutMost)
      shoulderJ[s].x() += lowerOutWeight * (midX + sgn * lowerOutMost - shoulderJ[s].x());
    // A line that takes the shoulder across the body's middle, or out of the
    // body's box, is no arm's: the arm then hangs from the chest's side at
    // the shoulders' height straight to the wrist, in the side plane. So is
    // one that leaves the shoulder far under the shoulders' height: the line
    // of an arm hanging against the trunk whose sections are its hand's few
    // (the hand turned in against the hip, the fingers pressed into the
    // thigh) or run on into the trunk lies nearly level, and the shoulder
    // stayed down by the hand or the hips (only an arm that hangs steeply,
    // its wrist further under the shoulders' height than out from the body's
    // middle, is judged so: a lowered arm's line under a head with no neck,
    // whose shoulders' height stands high, places its shoulder better). An
    // arm lost in the trunk with no hanging line read from its outer side
    // lies along the trunk's side: a nearly level line of its hand's that
    // meets the shoulders' height far out past that side is none of the
    // arm's either.
    const bool hangsSteeply = shZ - wristJ[s].z() > sgn * (wristJ[s].x() - midX);
    const bool underTheShoulders = hangsSteeply && shoulderJ[s].z() < shZ - kShoulderOffItsPlace * H;
    // An arm lost in the trunk that reaches further out than it hangs below
    // the shoulders, in the side plane (an A pose, the arm against a cape or
    // a wide sleeve that joins it to the body near the hand), a forearm of
    // its own showing past the wrist, has only the hand's and those few
    // sections for its line, which tip with the hand: steeper than the arm,
    // it meets the shoulders' height out past the shoulder's place, and the
    // arm is read from the shoulder's place to the wrist instead. (A hand
    // that joins the trunk right at the wrist, no arm of its own showing, is
    // no surer a wrist to hang the arm from; an arm swung forward keeps its
    // line, which tells the swing.)
    const bool sideways = !hangsSteeply && midArea > 0.0f &&
                          std::fabs(wristJ[s].y() - neckY) < 0.25f * sgn * (wristJ[s].x() - midX);
    const bool pastTheSide =
        lost && !hangs && sgn * (shoulderJ[s].x() - shX) > (sideways ? 0.0f : kShoulderOffItsPlace * H);
    // An arm hanging steeply against the trunk (or inside a bulky one) whose
    // line is read from the hand's few sections (an arm lost in the trunk) or
    // from sections that run on into the trunk tilts in, and places its
    // shoulder deep in the trunk, far in from the upper arm's outer side: the
    // shoulder then lies the upper arm's girth in from the body's outline at
    // its height. Not so an arm whose own sections reach from the wrist more
    // than 0.4 of the way up to the shoulders' height before they join the
    // trunk at its side (a thick sleeve that merges with a bulky suit or a
    // helmet's rim only high up): its line is the arm's, and so is a
    // shoulder it places deep under that bulk; nor is the line of a lost arm
    // read from its outer side (see HangingArmLine), unless it places the
    // shoulder nearer the body's middle than a slender upper arm's girth:
    // that reading can tilt in and back (19 and 17 degrees on a low-poly
    // body in a skirt, its arm hanging 85 degrees), and the shoulder stood
    // by the neck, 9.5 % of the height in. (A cape beside a heavy trunk
    // widens the outline past a hanging arm whose line is right: its
    // shoulder lies 0.11 of the height inside it, 0.064 out from the
    // middle.) Nor a line that runs forward further than it drops: a
    // forearm bent forward, not an arm hanging.
    // (A line tilted front or back too leaves the joint out of the solid in
    // front of or behind the trunk: its depth in is measured through the
    // trunk's middle front to back there.)
    const float seenUp = (ch[end].centroid.z() - wristJ[s].z()) / std::max(shZ - wristJ[s].z(), h);
    const bool ownSections = !lost && joinSeen && seenUp > 0.4f;
    const bool ownLine = hangs || ownSections;
    Vector3f atTrunk = shoulderJ[s];
    if (!std::isfinite(DepthInFromTheOutline(v, atTrunk, sgn))) atTrunk.y() = ColumnMiddleY(v, atTrunk);
    const float depthIn =
        std::isfinite(atTrunk.y()) ? DepthInFromTheOutline(v, atTrunk, sgn) : std::numeric_limits<float>::quiet_NaN();
    const bool byTheNeck = sgn * (shoulderJ[s].x() - midX) < kSlenderUpperArm * H;
    const bool deepInside = hangsSteeply && levelness <= 0.94f && !ownSections && (!hangs || byTheNeck) &&
                            std::fabs(axis.y()) < std::fabs(axis.z()) && sgn * (shX - shoulderJ[s].x()) > 0.0f &&
                            depthIn > kShoulderInsideTheArm * H;
    // (Nor is the line of an arm none of whose sections is its own, with no
    // line read from its outer side: a hand on a skirt's cloth, see
    // handOnCloth.)
    const bool noneOwn = tipInTheTrunk[s] && !hangs;
    // Nor is a line that leans far forward (30 degrees and more out of the
    // side plane, where a far swing's move onto the trunk's middle depth
    // begins, see swungForward) from a wrist hanging steeply at the
    // trunk's middle depth, less than 10 degrees ahead of it seen from the
    // shoulders' height: the sections it was read from (a hand's few, or
    // ones run on into the trunk) lie along the trunk's depth, and the line
    // runs out far in front of or behind the body before it reaches the
    // shoulders' height (taken for a far swing, the shoulder then came down
    // the line to the wrist's height). An arm swung or bent forward that far
    // holds its wrist well ahead of the trunk (30 degrees and more).
    bool alongTheDepth = false;
    if (hangsSteeply && SwungFarForward(axis, wristJ[s] - c0) > 0.0f) {
      const float middle = TrunkMiddleDepth(v, midX, zIndex(shZ), wristJ[s].y());
      const float wristAhead = std::atan2(middle - wristJ[s].y(), std::max(shZ - wristJ[s].z(), h)) * kDegPerRadian;
      alongTheDepth = wristAhead < kWristAheadOfADeepLine;
    }
    // Nor is a lowered arm's line that leaves its shoulder under the
    // shoulders' height, further in than the chest's side by more than a
    // slender upper arm's girth, and, followed on up to that height, meets
    // it within that girth of the body's middle or across it: an arm
    // lowered 50 to 56 degrees holding a shield or a sword, on a heavy trunk
    // or in armour over a skirt, whose line tipped in with the trunk's flank
    // under it. The outline's step along it stopped the shoulder 2 to 6 % of
    // the height under its place and 0.02 to 0.05 of the height out from the
    // middle. (A robot's arm lowered 25 degrees from shoulders that sit low
    // under its neck meets the shoulders' height across the middle too, but
    // its line leaves the joint by the chest's side, where it is; only an
    // arm lowered past 46 degrees, whose shoulder the chest's side places
    // less and less, is judged so: one lowered less, its forearm bent, kept
    // its joint nearer, and one lowered 41 to 43 degrees with a shield or a
    // staff, its line tipped in as far, hung from a shoulders' height read
    // 4 to 6 % high from the neck. Nor is a line that runs further forward
    // than out, a forearm bent forward, which tells nothing of the flank.)
    bool meetsAtTheMiddle = false;
    if (levelness <= 0.94f && armDrop > kArmDropTippedIn && shoulderJ[s].z() < shZ - kLineUnderTheShoulders * H &&
        sgn * (shX - shoulderJ[s].x()) > kSlenderUpperArm * H && std::fabs(axis.y()) < std::fabs(axis.x()) &&
        std::fabs(axis.z()) > 1e-3f) {
      const float atTheHeight = shoulderJ[s].x() + (shZ - shoulderJ[s].z()) * axis.x() / axis.z();
      meetsAtTheMiddle = sgn * (atTheHeight - midX) < kSlenderUpperArm * H;
    }
    const bool misread = AcrossTheMiddle(shoulderJ[s].x(), midX, sgn) || OutsideTheBox(shoulderJ[s].x(), v) ||
                         underTheShoulders || pastTheSide || noneOwn || alongTheDepth || meetsAtTheMiddle;
    // A line misread so, or deep inside, whose arm's own sections join the
    // trunk low (less than 0.4 of the way up from the wrist to the
    // shoulders' height) in a section no deeper than the thickest upper arm
    // tells the shoulder's depth no better than its place: that join and the
    // wrist lie at the hand's depth, and a long arm's hand hangs well in
    // front of the trunk (swung forward, or held off a belly, a skirt or a
    // chest plate). Hung from the wrist's depth or the join's, the shoulder
    // lay 6 to 12 % of the height in front of the trunk's middle; it lies in
    // the middle of the solid's depth at its place instead. (An arm whose
    // sections reach higher joins the trunk's side near the shoulder, at its
    // depth; a join as deep as the trunk is the trunk's own section, and its
    // middle is the trunk's, where the column at the shoulders' height may
    // take in long hair or hair cards hanging down the back.)
    const bool joinByTheWrist =
        (misread || deepInside) && seenUp <= 0.4f && ch[end].hi.y() - ch[end].lo.y() < kThickestUpperArm * H;
    if (misread || deepInside) {
      // (A line deep inside keeps its depth: it comes from the arm's own
      // sections, which hang forward or back with the arm, or from the
      // hand's, and the depth is read again below.)
      shoulderJ[s] =
          misread
              ? Vector3f(shX, joinByTheWrist ? HungShoulderDepth(v, shX, shZ, midX, wristJ[s].y()) : wristJ[s].y(), shZ)
              : Vector3f(shoulderJ[s].x() + sgn * (depthIn - kShoulderInFromTheOutline * H), shoulderJ[s].y(), shZ);
      c0 = wristJ[s];
      const Vector3f hang = wristJ[s] - shoulderJ[s];
      axis = hang.norm() > h ? Vector3f(hang.normalized()) : Vector3f(sgn, 0.0f, 0.0f);
      t = -hang.norm();
      swungForward = 0.0f;
    }
    // The ball of the upper arm sits high in the arm where it meets the
    // trunk, under the shoulder's top: riggers set the joint a little above
    // the arm's centre line, by a share of its radius (no more than a
    // slender arm's on a thick one).
    shoulderJ[s].z() += std::min(0.1f * h * std::sqrt(midArea / 3.14159265f), 0.003f * H);
    // Front to back, the shoulder lies half way through the arm where it
    // joins the trunk: neither the upper arm's centre line (it bends forward
    // at the shoulder) nor the neck (a big head, a hunched back or a chest
    // plate move it) give its depth. (Not so a join down by the wrist under
    // a line misread or deep inside, see joinByTheWrist.)
    {
      const float joinDepth = 0.5f * (ch[end].lo.y() + ch[end].hi.y());
      if (lost)
        shoulderJ[s].y() = LostArmShoulderDepth(sl.parts[static_cast<std::size_t>(zIndex(shoulderJ[s].z()))],
                                                shoulderJ[s].y(), joinDepth, midX);
      else
        shoulderJ[s].y() =
            joinByTheWrist ? HungShoulderDepth(v, shoulderJ[s].x(), shoulderJ[s].z(), midX, joinDepth) : joinDepth;
    }
    // An arm hanging steeply against the trunk joins its sections near the
    // elbow: seen on its own no more than half way from the wrist to the
    // shoulder (0.45 to 0.55 of it), it may be all forearm, and bent forward
    // at the elbow it runs forward as an arm swung forward would. The upper
    // arm above the join tells them apart: swung, its middle front to back
    // 0.6 of the way up to the shoulder lies about that share of the swing
    // the arm's line tells forward of the join (0.8 to 1.3 of it on arms
    // swung 10 to 27 degrees); hanging in the side plane, near the join's
    // own depth (no more than half of it with the elbows bent 20 to 30
    // degrees). How surely the swing shows, 0 to 1, for the shoulder's step
    // back along the arm's line and for a far swing's move onto the trunk's
    // middle depth (a forearm bent 45 degrees reads as one).
    float swingShown = 1.0f;
    // (How far the upper arm above the join lies behind the join, in shares
    // of what the arm's line tells there: 1 on that line, 0 right above the
    // join; and how the join's share of the way to the shoulder leaves room
    // for that test, see below.)
    float upperOnTheLine = std::numeric_limits<float>::quiet_NaN(), upperArmY = upperOnTheLine, joinLow = 0.0f;
    if (!lost) {
      const float side = std::hypot(axis.x(), axis.z());
      const Vector3f back = shoulderJ[s] - ch[end].centroid;
      const float seenShare = (ch[end].centroid - wristJ[s]).norm() / std::max((shoulderJ[s] - wristJ[s]).norm(), h);
      const float forearmOnly = std::clamp((0.55f - seenShare) / 0.1f, 0.0f, 1.0f);
      joinLow = std::clamp((0.65f - seenShare) / 0.1f, 0.0f, 1.0f);
      const float swing = side > 1e-3f ? axis.y() / side * (axis.x() * back.x() + axis.z() * back.z()) / side : 0.0f;
      float upperY =
          joinLow > 0.0f ? ColumnMiddleY(v, ch[end].centroid + 0.6f * back) : std::numeric_limits<float>::quiet_NaN();
      // (A forearm bent far forward carries that line out past the upper
      // arm, which hangs under the shoulder's place: it is looked for there.)
      if (joinLow > 0.0f && !std::isfinite(upperY)) {
        Vector3f under = ch[end].centroid + 0.6f * back;
        under.x() = ch[end].centroid.x() + 0.6f * (shX - ch[end].centroid.x());
        upperY = ColumnMiddleY(v, under);
        // (A chest's side read wide, a skirt's or a cape's top beside the
        // arm, leaves that place out past the upper arm's outer side: the
        // arm is the first solid in from there, within a slender arm's
        // girth.)
        for (float d = h; !std::isfinite(upperY) && d <= kSlenderUpperArm * H; d += h)
          upperY = ColumnMiddleY(v, under - Vector3f(sgn * d, 0.0f, 0.0f));
      }
      if (std::fabs(swing) > 2.0f * h && std::isfinite(upperY)) {
        upperOnTheLine = (upperY - ch[end].centroid.y()) / (0.6f * swing);
        swingShown = 1.0f - forearmOnly * (1.0f - std::clamp((upperOnTheLine - 0.55f) / 0.25f, 0.0f, 1.0f));
        upperArmY = upperY;
      }
    }
    // An arm swung forward (reaching out, holding something) joins the trunk
    // at the front of its side: where the arm runs on straight up to there,
    // as steep forward as its upper half, the shoulder lies back along that
    // line. An arm that turns into the side plane before it joins (a relaxed
    // arm, its elbow forward) keeps the join's depth, and so does an arm bent
    // forward at the elbow (see ForwardAtTheElbow). (Not an arm whose line
    // tipped in to the body's middle, hung from the chest's side to the wrist
    // instead, see meetsAtTheMiddle: that hang's slant front to back is the
    // wrist's depth against the trunk's middle, no swing, and stepped back
    // along it the shoulder went 2 to 5 % of the height behind its place.)
    // Whether the step back along the arm's line below took the joint of an
    // arm hanging steeply from in front of the middle of the solid's column
    // at its place to behind it.
    bool steppedBackPast = false;
    {
      const float slope = axis.y() / axis.x();
      std::size_t k0 = end, mid = static_cast<std::size_t>(wi);
      while (k0 > static_cast<std::size_t>(wi) && dist(ch[end]) - dist(ch[k0 - 1]) <= 0.025f * H) --k0;
      while (mid < end && dist(ch[mid]) - dist(ch[static_cast<std::size_t>(wi)]) < 0.5f * armLen) ++mid;
      const Vector3f last = ch[end].centroid - ch[k0].centroid;
      // A steep arm's last stretch may rise to the join with hardly a step
      // in: its run along the arm's line seen from the front measures it.
      const float side = std::hypot(axis.x(), axis.z());
      const Vector3f seen = side > 1e-3f ? Vector3f(axis.x() / side, 0.0f, axis.z() / side) : Vector3f::UnitX();
      const bool byX = std::fabs(last.x()) > h;
      const float run = byX ? last.x() : last.dot(seen);
      if (!lost && !meetsAtTheMiddle && std::fabs(slope) > 0.2f && std::fabs(run) > h) {
        const float along = byX ? slope : axis.y() / side;
        const float local = last.y() / run;
        // (An upper arm seen above a low join right on the line, 0.8 to 1 of
        // the swing it tells there and more, is that straight arm's own,
        // whatever its last stretch's slant or its halves' runs say: on a
        // bulky arm or in armour the trunk's flesh bends the last stretch
        // and the elbow's runs, and the shoulder kept the join's depth, 5 to
        // 8 % of the height forward. A line misread or deep inside, hung
        // from the shoulder's place to the wrist, is none of the arm's.)
        const float onTheLine = std::isfinite(upperOnTheLine) && !misread && !deepInside
                                    ? std::clamp((upperOnTheLine - 0.8f) / 0.2f, 0.0f, 1.0f)
                                    : 0.0f;
        const float straight =
            std::max(std::clamp((local / along - 0.5f) / 0.4f, 0.0f, 1.0f) *
                         (1.0f - ForwardAtTheElbow(ch[static_cast<std::size_t>(wi)], ch[mid], ch[end], h)),
                     onTheLine) *
            swingShown;
        const Vector3f back = shoulderJ[s] - ch[end].centroid;
        const float before = shoulderJ[s].y();
        shoulderJ[s].y() += straight * along * (byX ? back.x() : back.dot(seen));
        // (A step back that carries a hanging arm's joint from in front of
        // the middle of the solid's column at its place to behind it, see
        // steppedBackPast.)
        if (hangsSteeply && levelness <= 0.94f) {
          const float column = ColumnMiddleY(v, shoulderJ[s]);
          steppedBackPast = std::isfinite(column) && before <= column && shoulderJ[s].y() > column;
        }
        // The upper arm's own line front to back, read straight off the
        // solid: the middle of its column along the depth from an eighth to
        // half of the way up from the elbow to the join (clear of the
        // elbow's crease and of the trunk's flesh, which the level sets take
        // first), a line fitted through four such middles. Swung forward
        // whole, that middle runs back towards the trunk as steeply as the
        // arm's line; hanging in the side plane, or bent forward at the
        // elbow only, it keeps the same depth. Where it runs back so, the
        // shoulder lies on it at the shoulder's place, the more surely the
        // nearer its slant comes to the arm's (from 0.5 to 0.8 of it) and
        // the further the arm swings (from 17 to 22 degrees: on an arm swung
        // less the line's few degrees put it behind the joint). The last
        // stretch's bend and the elbow's runs had kept it at the join's
        // depth, 5 to 6 % of the height forward, on arms swung 25 to 45
        // degrees.
        if (byX && !misread && !deepInside && straight < 1.0f) {
          float n = 0.0f, sx = 0.0f, sy = 0.0f, sxx = 0.0f, sxy = 0.0f;
          for (float f = 0.125f; f <= 0.51f; f += 0.125f) {
            const Vector3f p = ch[mid].centroid + f * (ch[end].centroid - ch[mid].centroid);
            const float y = ColumnMiddleY(v, p);
            if (!std::isfinite(y)) continue;
            n += 1.0f, sx += p.x(), sy += y, sxx += p.x() * p.x(), sxy += p.x() * y;
          }
          const float spread = n >= 3.0f ? sxx - sx * sx / n : 0.0f;
          if (spread > n * 2.0f * h * h) {
            const float own = (sxy - sx * sy / n) / spread;
            const float sure = std::clamp((own / along - 0.5f) / 0.3f, 0.0f, 1.0f) *
                               std::clamp((std::fabs(along) - 0.3f) / 0.1f, 0.0f, 1.0f);
            // (No further back than the middle of the solid's column at the
            // shoulder's place: a shoulder plate's or a sleeve's column tilts
            // the line more steeply than the arm, and it ran 5 % of the
            // height past that middle. Only back from where the shoulder
            // was put, towards the trunk.)
            const float backSign = along * (ch[end].centroid.x() - ch[mid].centroid.x()) > 0.0f ? 1.0f : -1.0f;
            float onIt = sy / n + own * (shoulderJ[s].x() - sx / n);
            const float column = ColumnMiddleY(v, shoulderJ[s]);
            if (std::isfinite(column) && backSign * (onIt - column) > 0.0f) onIt = column;
            const float move = onIt - shoulderJ[s].y();
            if (backSign * move > 0.0f) shoulderJ[s].y() += sure * (1.0f - straight) * move;
          }
        }
      }
    }
    // An arm swung forward whole that joins the trunk's sections low shows
    // its upper arm's own slant above the join (see UpperArmOwnDepth): a
    // joint read in front of where that slant reaches at its height, by
    // more than kShoulderAheadOfTheUpperArm, goes back onto it (no further
    // back than the middle of the solid's column at its place), the more
    // surely the lower the join and the further the upper arm leans, and
    // only where the wrist follows that slant (see kWristFollowsTheSlant).
    if (!lost && !misread && !deepInside && hangsSteeply && levelness <= 0.94f && joinLow > 0.0f) {
      float lean = 0.0f;
      float depth = UpperArmOwnDepth(v, ch[end].centroid, shoulderJ[s].z(), shX, sgn, H, lean);
      const float column = ColumnMiddleY(v, shoulderJ[s]);
      if (std::isfinite(column)) depth = std::min(depth, column);
      const float behind = depth - shoulderJ[s].y();
      const float wristDrop = shoulderJ[s].z() - wristJ[s].z();
      if (std::isfinite(depth) && behind > kShoulderAheadOfTheUpperArm * H && wristDrop > h) {
        const float wristFollows = (depth - wristJ[s].y()) / wristDrop / lean;
        const float sure = joinLow * std::clamp((lean - kUpperArmLeansLeast) / kUpperArmLeanRamp, 0.0f, 1.0f) *
                           std::clamp((behind - kShoulderAheadOfTheUpperArm * H) / (kShoulderAheadOfTheUpperArm * H),
                                      0.0f, 1.0f) *
                           std::clamp((wristFollows - kWristFollowsTheSlant) / kWristFollowsTheSlantRamp, 0.0f, 1.0f);
        shoulderJ[s].y() += sure * behind;
      }
    }
    // An arm swung far forward (reaching out, a zombie's arms) runs along
    // the trunk's depth: it joins the trunk's sections at the chest's front,
    // and neither the chest's side nor the shoulders' height tells how far
    // back along its line the shoulder is. The shoulder then lies on the
    // upper arm's line at the trunk's middle depth on the centre line at
    // its height, the more surely the further the arm is swung.
    if (const float sure = swungForward * swingShown; sure > 0.0f && std::fabs(axis.y()) > 1e-3f) {
      const float depth = TrunkMiddleDepth(v, midX, zIndex(shoulderJ[s].z()), shoulderJ[s].y());
      const float rise = shoulderJ[s].z() - (c0.z() + t * axis.z());  // the joint's rise over the line
      Vector3f swung = c0 + ((depth - c0.y()) / axis.y()) * axis;
      swung.z() += rise;
      shoulderJ[s] += sure * (swung - shoulderJ[s]);
    }
    // An arm hanging down but swung forward at the shoulder turns about the
    // joint and leaves it in the trunk, over the armpit. Its sections join
    // the trunk's side at the front, and where the trunk's flesh meets them
    // their last stretch bends, so neither the join's depth nor the step back
    // along the arm's line finds the joint: it stayed forward by up to a
    // tenth of the height. The joint lies in the middle, front to back, of
    // the solid's column at its place, the more surely the further forward
    // the arm hangs: its wrist 16 to 22 degrees or more ahead of that middle
    // seen from the joint, and the line of the arm's own sections tilted
    // forward 10 to 15 degrees or more (hair or a hump behind the shoulders
    // moves the column's middle back and makes a straight arm's wrist look
    // ahead of it; the arm's own line stays in the side plane). Long hair
    // hanging down the back widens the column behind the shoulders: the
    // joint lies no further back than the arm's line reaches at its height
    // (that line, leaning forward a little more steeply than the arm swings,
    // reaches behind the joint). An arm lost in the trunk has only its
    // hand's line, which tips with the hand: its wrist alone tells how far
    // forward it hangs, and only from 18 to 24 degrees.
    // The step back along the arm's line goes wrong the other way too: on a
    // thick arm joining the trunk far out (a bulky body, armour), the line
    // leans forward more steeply than the arm swings, and stepped back along
    // it over that width it leaves the joint behind the column's middle (3
    // to 6 % of the height on arms swung 18 to 30 degrees). A joint of the
    // arm's own line read well behind that middle then comes forward onto
    // it, as surely as one read in front goes back (a lost arm's joint, read
    // from the hand's line or the arm's outer side, took no step back and
    // keeps its depth). A joint that the step took from in front of that
    // middle to behind it comes back onto it however little forward the
    // wrist hangs: an arm swung a little forward (7 to 11 degrees) and
    // hanging 67 to 77 degrees down, its wrist only 11 to 16 degrees ahead
    // of the middle, on a bulky or hunched body or with a sword, kept the
    // depth of its join with the trunk, in front of the middle or on it, and
    // its line's slant over the way back from there overshot the middle: the
    // joint stood 2.5 to 7.5 % of the height behind its place (the middle
    // lies within 1 % of it).
    if (hangsSteeply && levelness <= 0.94f) {
      float middle = ColumnMiddleY(v, shoulderJ[s]);
      const Vector3f fromJoint = wristJ[s] - Vector3f(shoulderJ[s].x(), middle, shoulderJ[s].z());
      if (std::isfinite(middle) && fromJoint.norm() > h) {
        const float column = middle;
        const float wristAhead = std::asin(std::clamp(-fromJoint.y() / fromJoint.norm(), -1.0f, 1.0f)) * kDegPerRadian;
        float sure = std::clamp((wristAhead - (lost ? 18.0f : 16.0f)) / 6.0f, 0.0f, 1.0f);
        if (!lost) {
          sure *= std::clamp((ForwardLean(axis, wristJ[s] - c0) * kDegPerRadian - 10.0f) / 5.0f, 0.0f, 1.0f);
          if (std::fabs(axis.z()) > 1e-3f)
            middle = std::min(middle, c0.y() + (shoulderJ[s].z() - c0.z()) / axis.z() * axis.y());
        }
        // (Only a joint read well in front of that middle, or behind the
        // column's own middle, 0.5 to 1.5 % of the height or more, moves: one
        // read about level with it keeps its depth.)
        const float ahead = middle - shoulderJ[s].y();
        const float behind = shoulderJ[s].y() - column;
        if (ahead > 0.0f) {
          sure *= std::clamp((ahead - 0.005f * H) / (0.01f * H), 0.0f, 1.0f);
          shoulderJ[s].y() += sure * ahead;
        } else if (behind > 0.0f && !lost) {
          if (steppedBackPast) sure = 1.0f;
          sure *= std::clamp((behind - 0.005f * H) / (0.01f * H), 0.0f, 1.0f);
          shoulderJ[s].y() -= sure * behind;
        }
      }
    }
    // An arm hanging at the side and bent forward at the elbow joins the
    // trunk by the elbow, where its upper arm lies against the trunk's
    // side: its own sections are its forearm's, and their line, leaning
    // forward, meets the shoulders' height out and behind the shoulder (far
    // behind the trunk at 60 degrees; the elbow was then placed on the
    // straight line from there to the wrist, in front of the bend, or the
    // arm taken for one swung far forward). The upper arm above the join
    // hangs near the shoulder's place, at about the join's depth or behind
    // it, not back along the forearm's line (no more than half of what that
    // line tells there, see the swing's test above; an arm swung forward
    // 20 degrees and more at the shoulder shows 0.6 and more). The shoulder
    // then lies at the shoulder's place at the upper arm's depth, and the
    // elbow where the forearm's line reaches that depth, the more surely the further
    // forward the forearm leans (15 to 25 degrees) and the lower the join
    // (up to 0.55 to 0.65 of the way to the shoulder). The upper arm so
    // read is about as long as the forearm, 0.9 to 1.4 times; a longer one
    // (from 1.8 times on no bend is read) tells a straight arm whose line,
    // the hand's and the wrist's few sections, tips forward with a gauntlet,
    // and a shorter one (0.7 times and less) an arm swung forward whole.
    float bent = 0.0f;
    Vector3f bentElbow = Vector3f::Zero();
    if (!lost && hangsSteeply && std::isfinite(upperArmY) && std::fabs(axis.y()) > 1e-3f) {
      const float lean = ForwardLean(axis, wristJ[s] - c0) * kDegPerRadian;
      const Vector3f atDepth = c0 + ((upperArmY - c0.y()) / axis.y()) * axis;
      if (std::isfinite(upperOnTheLine) && atDepth.z() > ch[end].centroid.z() - 0.03f * H &&
          atDepth.z() < shZ - 0.05f * H) {
        const float upperToFore =
            (Vector3f(shX, upperArmY, shZ) - atDepth).norm() / std::max((atDepth - wristJ[s]).norm(), h);
        bent = joinLow * std::clamp((0.6f - upperOnTheLine) / 0.15f, 0.0f, 1.0f) *
               std::clamp((lean - 15.0f) / 10.0f, 0.0f, 1.0f) * std::clamp((1.8f - upperToFore) / 0.4f, 0.0f, 1.0f) *
               std::clamp((upperToFore - 0.7f) / 0.2f, 0.0f, 1.0f);
        bentElbow = atDepth;
        shoulderJ[s] += bent * (Vector3f(shX, upperArmY, shZ) - shoulderJ[s]);
      }
    }
    // Whatever line placed it, a hanging arm's shoulder lies within its upper
    // arm, whose outer side is the body's outline at the shoulders' height:
    // a joint read outside that outline (a line tipped out by the hand's few
    // sections, or the chest's side widened by the arm against it), or deeper
    // inside it than the thickest upper arm's girth (a line tipped in, a
    // forearm's line run on up into the trunk), is none of the arm's. A
    // joint read too deep then lies the usual girth in from the outline; one
    // read outside it, whose arm may be as slender as any, only a slender
    // arm's half girth in (see OutlineAtTheShoulder). (A line read from the
    // arm's outer side, see HangingArmLine, is the arm's own.)
    // (Only on an arm hanging well down: lowered some 50 degrees from an
    // armoured shoulder, the row through the joint can cross a gap between
    // the shoulder's plate and the chest.)
    bool offTheArm = false;
    const bool hangsWellDown = shZ - wristJ[s].z() > kShoulderRowDropOverOut * sgn * (wristJ[s].x() - midX);
    if (hangsSteeply && hangsWellDown && levelness <= 0.94f && (!hangs || clothArm[s])) {
      const float outline = OutlineAtTheShoulder(v, shoulderJ[s].x(), shZ, midX, sgn);
      if (std::isfinite(outline)) {
        const float inside = sgn * (outline - shoulderJ[s].x());
        // (An arm whose hand lies on a skirt's cloth, see handOnCloth, with
        // no line read, or a line read from the outer side of the flare,
        // which puts the joint outside the outline or too deep inside it,
        // lies the usual girth in from the outline: no section tells how
        // slender it is.)
        if (clothArm[s] && (!hangs || inside < 0.0f || inside > kThickestUpperArm * H)) {
          shoulderJ[s].x() = outline - sgn * kShoulderInFromTheOutline * H;
          offTheArm = true;
        } else if (!hangs && (inside < 0.0f || inside > kThickestUpperArm * H)) {
          shoulderJ[s].x() = outline - sgn * (inside < 0.0f ? kSlenderUpperArm : kShoulderInFromTheOutline) * H;
          offTheArm = true;
        }
      }
    }
    // An arm lost in the trunk behind its wrist has only its hand's depth,
    // or the line from the hand's few sections or from its outer side, to
    // place its joint front to back: swung forward, it kept the hand's depth
    // and put the shoulder 5 to 10 % of the height in front of its place,
    // and the column's middle through the trunk lies behind it under hair or
    // a hump on the back. Right under the joint, though, the upper arm shows
    // on its own at the body's outline, and its middle front to back there
    // is the joint's depth: a joint read well in front of it or behind it
    // moves onto it. (Only a lost arm: an arm with sections of its own up by
    // the shoulder reads its depth from them, and on a box-shaped arm swung
    // forward the column at its outer side lies well in front of the joint.)
    if (lost && hangsSteeply && levelness <= 0.94f) {
      const float armMiddle = UpperArmMiddleDepth(v, shoulderJ[s], midX, sgn, H);
      if (std::isfinite(armMiddle)) {
        const float off = std::fabs(shoulderJ[s].y() - armMiddle);
        const float sure =
            std::clamp((off - kShoulderOffTheUpperArm * H) / (kShoulderOffTheUpperArmRamp * H), 0.0f, 1.0f);
        shoulderJ[s].y() += sure * (armMiddle - shoulderJ[s].y());
      }
    }
    // A hand found hanging by the leg (see handByTheLeg) touches it along
    // its length: its level sets take in the leg's where it does, and the
    // wrist read on them lies in towards the leg, farther in from the line
    // between the hand's tip and the shoulder than half a palm's width.
    // Nothing along the chain is the wrist then: it lies a hand's share of
    // the arm's reach up from the tip towards the shoulder, as for a wrist
    // read on the trunk behind the hand.
    // A hand's share of the arm's reach from the tip to the shoulder.
    const Vector3f tipToShoulder = shoulderJ[s] - handTip[s];
    const float handLength = HandLengthOnReach(tipToShoulder.norm(), H);
    // The wrist as read on the chain, before the rules below move it.
    const Vector3f readWrist = wristJ[s];
    // The same holds for any hand hanging steeply by the hips (not only one
    // found by the leg) whose wrist was read level with its tip, no lower
    // and no more than kWristLevelWithTheTip above it, and in from that
    // line: the section read there is the thigh's, pressed against the
    // hand's end, not the wrist's. (A wrist read under the tip tells that the
    // tip is no end of the hand: the fingers run on lower, in front of the
    // thigh or under a gauntlet's cuff, and the wrist lies about level with
    // that tip; it stays.)
    const float wristOverTheTip = wristJ[s].z() - handTip[s].z();
    const bool steepByTheHips =
        handTip[s].z() < crotchZ + kHangingTipOverCrotch * H &&
        tipToShoulder.z() > kSteepDropOverOut * std::hypot(tipToShoulder.x(), tipToShoulder.y());
    const bool levelWithTheTip =
        steepByTheHips && wristOverTheTip >= 0.0f && wristOverTheTip < kWristLevelWithTheTip * H;
    // So does one read higher up such a hand, on a section of the hand and
    // the thigh together (see WristOnTheThighToo): its centre lies on the
    // thigh, in from the hand, however far above the tip. (Not from a tip
    // deep in solid on the open rim of a shell: that is a gauntlet's cuff at
    // the wrist, the hand under it hidden against the thigh, see
    // kMostSolidAtAHandsEnd; a hand's share up from it lies in the forearm.)
    const bool tipDeepInSolid = SolidShareAround(v, handTip[s], kTipCubeHalf * H) > kMostSolidAtAHandsEnd;
    const bool onTheThighToo = steepByTheHips && wristOverTheTip >= 0.0f &&
                               WristOnTheThighToo(ch[static_cast<std::size_t>(wi)], H) &&
                               !(tipDeepInSolid && OpenEdgeWithin(a.soup, handTip[s], kCuffRimAtTheTip * H));
    // The wrist then goes a hand's share of the arm up from the tip, as one
    // read on the trunk behind the hand does.
    const auto aHandsShareUp = [&] {
      wristOffTheTrunk[s] = true, handCutShort[s] = wristInThePalm[s] = false;
      palmEndWrist[s] = Vector3f::Constant(std::numeric_limits<float>::quiet_NaN());
    };
    if ((a.handByTheLeg[s] || levelWithTheTip || onTheThighToo) && !wristAtTheCorner[s] && !tipInTheTrunk[s] &&
        tipToShoulder.norm() > 0.0f) {
      const float share = handLength / tipToShoulder.norm();
      if (sgn * (handTip[s].x() + share * tipToShoulder.x() - wristJ[s].x()) > kWristInFromTheTip * H) aHandsShareUp();
    }
    // So does a wrist read on the hand's last own section of a hand whose
    // end touches the leg (see CutShortWristOnTheLeg): it lies a hand's
    // share of the arm up from the tip. (A hand with no section of its own
    // past the tip's, the level sets leaping onto the trunk right there,
    // shows nothing of itself: its tip is where a hand sunk in a heavy
    // thigh comes out of it, about level with the wrist, and the wrist read
    // there stays.)
    if (handCutShort[s] && ownPastTheTip[s] && steepByTheHips && !tipInTheTrunk[s] && !wristAtTheCorner[s] &&
        CutShortWristOnTheLeg(wristJ[s], handTip[s], tipToShoulder, handLength, sgn, H))
      aHandsShareUp();
    // So does any wrist read in from the line between the tip and the
    // shoulder of a hand hanging by the hips (see WristInFromTheArmsLine),
    // on an arm lowered past kHangingDropOverOut: the wrist lies on that
    // line, a hand's share of the arm up from the tip. (Not from a tip that
    // is no hand's own end: a trunk's corner, or a tip deep in solid, see
    // kMostSolidAtAHandsEnd, unless it is a bare hand's end pressed against
    // the thigh, see BareTipAgainstTheBody: the thigh fills the cube round
    // it, and the wrist read by it was read on the thigh too.)
    if (!wristAtTheCorner[s] && !tipInTheTrunk[s] && !wristOffTheTrunk[s] &&
        handTip[s].z() < crotchZ + kHangingTipOverCrotch * H &&
        tipToShoulder.z() > kHangingDropOverOut * std::hypot(tipToShoulder.x(), tipToShoulder.y()) &&
        WristInFromTheArmsLine(wristJ[s], handTip[s], tipToShoulder, sgn, H) &&
        (!tipDeepInSolid || BareTipAgainstTheBody(v, a.soup, handTip[s], H)))
      aHandsShareUp();
    // An arm read down the trunk's outer side from a tip whose level set
    // goes round the trunk (see inTheTrunk) has its wrist at the tip's
    // height: a hand hidden in the hip reaches on below the trunk's corner
    // found for it. A tip a whole arm's reach from the shoulder, though, is
    // the hand's own end, however the solid joins it to the hip: the wrist
    // lies a hand's share of the arm up from it, as for a hand cut short.
    // (The reach is read against the shoulder's height above the floor, see
    // kWholeArmOverTheShoulder; and the other arm's tip, hanging a hand's
    // length farther from its shoulder, mirrored across the body's middle,
    // tells that this tip is about the wrist, see kOtherArmReachesOn.)
    if (tipInTheTrunk[s] && tipHangs[s]) {
      const float shoulderUp = shoulderJ[s].z() - a.floorZ, reach = tipToShoulder.norm();
      const Vector3f mirrored(2.0f * midX - shoulderJ[s].x(), shoulderJ[s].y(), shoulderJ[s].z());
      const float onBy = (handTip[1 - s] - mirrored).norm() - reach;
      const bool otherReachesOn = onBy >= kOtherArmReachesOn * H && onBy <= kMostBigHand * H;
      if (reach >= kWholeArmOverTheShoulder * shoulderUp && !otherReachesOn) handCutShort[s] = true;
    }
    // A hand hanging against a thigh or the hips (a big round mitten beside
    // a bulky body, arms hanging steeply): the level sets leap onto the leg
    // or the trunk where the hand touches it, part way along the hand, and
    // its last own section there is short of any hand's length. The wrist,
    // where the forearm meets the hand, lies further up towards the
    // shoulder, a hand's share of the arm's reach from the tip (the line
    // from that last section, inside the hand, keeps the arm's depth: the
    // tip lies at the hand's front or back).
    // So is a wrist read in the palm of a hand whose sections end short of
    // it, unless the arm's reach from the shoulder to the tip is too short
    // to hold a hand's least length as its share: the tip is then the
    // hand's base (a hand sunk into a bulky hip) or no hand's at all. That
    // wrist is moved up to a hand's least length from the tip only: the
    // hand's own sections reach past it, and a long arm's share would put
    // the wrist of a hand of common size in the forearm.
    const bool inThePalm = !wristAtTheCorner[s] && wristInThePalm[s] &&
                           kHandShareOfArm * (shoulderJ[s] - handTip[s]).norm() >= kLeastHand * H;
    if (wristAtTheCorner[s]) wristJ[s] = handTip[s], handCutShort[s] = false;
    // A trunk's corner a whole arm's reach from the shoulder (see
    // kWholeArmReach) is no corner by a hand hidden in the hip but the
    // hand's own end against it: the wrist lies a hand's share of the arm up
    // from that end (5 to 10 % of the height above the corner), or up from
    // the end the surface shows under it or behind it and out from it (see
    // sunkHandEndUnder, ThumbsTipOverTheFingers), where the fingers run on
    // past the corner. (An end as far as kFingersUnderTheCorner under the
    // corner counts: a whole hand hanging on below it puts the wrist at the
    // corner, where it stays.)
    // A corner, or a wrist read on the trunk behind the hand, with the
    // fingers' end straight under it about two hands' lengths lower, is on
    // the forearm (see kEndUnderAForearmTip): the wrist lies a hand's share
    // of the arm up from that end, whatever the reach to the tip.
    const Vector3f forearmEnd = endUnderAForearmTip(s, handTip[s]);
    if (wristAtTheCorner[s] && forearmEnd.allFinite()) {
      wristJ[s] = WristUpFromTheEnd(forearmEnd, shoulderJ[s], H);
    } else if (wristAtTheCorner[s] && tipToShoulder.norm() >= kWholeArmReach * H) {
      const Vector3f& end = sunkHandEnds()[s];
      if (end.allFinite() && (sunkHandEndUnder(s, handTip[s], kFingersUnderTheCorner).allFinite() ||
                              ThumbsTipOverTheFingers(end - handTip[s], sgn, H))) {
        wristJ[s] = WristUpFromTheEnd(end, shoulderJ[s], H);
      } else {
        wristJ[s] += (kCornerAlongTheHand * handLength / tipToShoulder.norm()) * tipToShoulder;
      }
    }
    // A wrist read on the trunk behind a hand that hangs against it lies
    // that hand's share up from the tip towards the shoulder.
    // The tip found for such a hand may be no end of it but where it sinks
    // into the thigh beside it: the solid joins the fingers to the leg
    // from there down, while the surface still parts them from it. Where
    // the surface shows the hand's end under the tip, no more than a big
    // hand's length lower or across and hardly in from it or behind it (see
    // kSunkFingersOffTheTip), the hand's share is measured up from that end.
    if (wristOffTheTrunk[s] && !wristAtTheCorner[s] && !handCutShort[s] && !inThePalm &&
        tipToShoulder.norm() > handLength) {
      const Vector3f sunkEnd = sunkHandEndUnder(s, handTip[s]);
      // A hand sunk into a bulky thigh from its wrist down, its tip deep in
      // solid, shows on the surface an end lower still, under the tip or in
      // front of it, that is no hand's (in from the tip, on the thigh's
      // front, or farther than a big hand's length below it, see above):
      // the tip is where the hand goes into the thigh, at the wrist, and a
      // hand's share up from it lies in the forearm. The wrist stays at the
      // tip. (A surface end level with the tip tells the tip is the hand's
      // own end, however deep in solid; one behind the tip lies on the
      // buttock, under a hand whose end the tip is.) So does a tip deep in
      // solid with no hand's end on the surface under it, short of a whole
      // arm's reach from the shoulder (see kWristReach), the level sets
      // leaping onto the thigh right there with no section of the hand's own
      // past the tip: nothing of the hand shows below its tip, which is
      // where the hand goes into the thigh, at the wrist. Where the surface
      // shows neither hand's end, so it is with the hand's own sections past
      // the tip, up to a little farther (see kSunkWristReach). (Where the
      // other hand's end shows, the hands reach past their tips: with the
      // wrist kept at the tip there, bulky bodies' hands stood 6 to 7 % of
      // the height high.)
      const Vector3f& lowEnd = sunkHandEnds()[s];
      const bool endUnder = lowEnd.allFinite() && lowEnd.z() < handTip[s].z() - kSunkFingersBelowTheTip * H &&
                            lowEnd.y() - handTip[s].y() < kSunkFingersOffTheTip * H;
      const bool nothingUnder =
          !lowEnd.allFinite() && ((!ownPastTheTip[s] && tipToShoulder.norm() < kWristReach * H) ||
                                  (!sunkHandEnds()[1 - s].allFinite() && tipToShoulder.norm() < kSunkWristReach * H));
      if (!sunkEnd.allFinite() && forearmEnd.allFinite()) {
        wristJ[s] = WristUpFromTheEnd(forearmEnd, shoulderJ[s], H);
      } else if (!sunkEnd.allFinite() && tipDeepInSolid && (endUnder || nothingUnder)) {
        wristJ[s] = handTip[s];
      } else {
        wristJ[s] = WristUpFromTheEnd(sunkEnd.allFinite() ? sunkEnd : handTip[s], shoulderJ[s], H);
      }
    }
    if (handCutShort[s] || inThePalm) {
      const float want = handCutShort[s] ? handLength : kLeastHand * H, have = (wristJ[s] - handTip[s]).norm();
      const Vector3f up = shoulderJ[s] - wristJ[s];
      // A hand cut short whose end the surface shows under its tip (see
      // sunkHandEndUnder) has sunk into the thigh beside it from there down:
      // the hand's share is measured up from that end, as for a wrist read
      // on the trunk behind the hand.
      const Vector3f sunkEnd = handCutShort[s] && have < kLeastHand * H
                                   ? sunkHandEndUnder(s, handTip[s])
                                   : Vector3f(Vector3f::Constant(std::numeric_limits<float>::quiet_NaN()));
      // A hand cut short above the crotch, its tip deep in solid, where the
      // surface shows neither hand's end (see sunkHandEnds), the tip lies no
      // farther from the shoulder than kSunkWristReach and out past the
      // shoulder (see kSunkTipOutPastTheShoulder), has sunk into the bulky
      // hip from the wrist down: the tip is where it goes in, on the hip's
      // outline, and a hand's share up from it lies in the forearm (the
      // wrists stood 8 to 11 % of the height high and 3 to 7 % out). The
      // arm hangs straight there: the wrist lies at the tip's height under
      // the shoulder. (Not below the crotch: a hand cut short beside the
      // thigh there is the hand's own end, and its wrist lies a hand's share
      // up the arm; nor from a tip about under the shoulder: a short arm's
      // hand hanging free there ends at the tip; nor from a tip whose level
      // set goes round the trunk, see inTheTrunk: it is cut short only where
      // it is a whole arm's reach from the shoulder, the hand's own end.)
      // (The other hand's end, where the surface shows it a hand's length
      // or more under that side's tip, is no sign against it: that hand
      // too sank into the body from its wrist down, its fingers ending a
      // hand lower.)
      const bool otherEndShown =
          sunkHandEnds()[1 - s].allFinite() && sunkHandEnds()[1 - s].z() >= handTip[1 - s].z() - handLength;
      if (sunkEnd.allFinite()) {
        wristJ[s] = WristUpFromTheEnd(sunkEnd, shoulderJ[s], H);
      } else if (handCutShort[s] && !tipInTheTrunk[s] && tipDeepInSolid && handTip[s].z() > crotchZ &&
                 tipToShoulder.norm() < kSunkWristReach * H && !sunkHandEnds()[s].allFinite() && !otherEndShown &&
                 sgn * (handTip[s].x() - shoulderJ[s].x()) > kSunkTipOutPastTheShoulder * H) {
        wristJ[s] = Vector3f(shoulderJ[s].x(), handTip[s].y(), handTip[s].z());
      } else if (handCutShort[s] && have < kLeastHand * H && wristJ[s].z() < handTip[s].z() &&
                 sgn * (handTip[s].x() - wristJ[s].x()) > kWristInOnTheTrunk * H && tipToShoulder.norm() > want &&
                 sunkHandEnds()[s].allFinite() &&
                 (sunkHandEnds()[s] - handTip[s]).norm() < kSunkFingersBelowTheTip * H) {
        // A hand cut short whose tip the surface shows as the hand's end
        // (the farthest point from the trunk's ring there, see
        // sunkHandEnds), while the wrist read lies under that tip and far in
        // from it (see kWristInOnTheTrunk), on the hip the hand hangs
        // against: the wrist lies a hand's share of the arm up from the tip
        // on the line to the shoulder, not up from that reading (it stood
        // 8 % of the height low and 5 % in).
        wristJ[s] = handTip[s] + (want / tipToShoulder.norm()) * tipToShoulder;
      } else if (tipInTheTrunk[s] && have < kLeastHand * H && tipToShoulder.norm() >= kWristReach * H) {
        // A hand lost in the trunk, its tip farther from the shoulder than
        // any wrist (see kWristReach): the tip is the hand's own end, and
        // the wrist was read down the trunk's outer side at the tip's
        // height, off the tip across the arm, not up it. The wrist lies
        // kLostHandShareOfArm of the reach up the arm from the tip, along
        // the way to the shoulder; counted as the straight distance from
        // the tip, the hand's share left it 4 to 8 % of the height low.
        const float lost = std::clamp(kLostHandShareOfArm * tipToShoulder.norm(), kLeastHand * H, kMostHand * H);
        const Vector3f u = tipToShoulder / tipToShoulder.norm();
        const float along = (wristJ[s] - handTip[s]).dot(u), rise = up.norm() > 0.0f ? up.dot(u) / up.norm() : 0.0f;
        if (along < lost && rise > 0.0f) wristJ[s] += (std::min((lost - along) / rise, up.norm()) / up.norm()) * up;
      } else if (have < kLeastHand * H && up.norm() > want - have) {
        wristJ[s] += ((want - have) / up.norm()) * up;
      }
    }
    // A wrist read in the palm under a tip deep in solid (the end of a
    // gauntlet's cuff or a bracer, the hand under it joined to the thigh)
    // lies inward of the tip and below it, on the thigh: where the surface
    // shows the hand's end under that tip (see sunkHandEndUnder), the wrist
    // lies a hand's share of the arm up from that end, about level with the
    // tip.
    if (!wristAtTheCorner[s] && !handCutShort[s] && wristInThePalm[s] && tipDeepInSolid) {
      const Vector3f end = sunkHandEndUnder(s, handTip[s]);
      if (end.allFinite()) wristJ[s] = WristUpFromTheEnd(end, shoulderJ[s], H);
    }
    // (Only on an arm that hangs steeply from its shoulder: lowered no more
    // than an A pose's 45 degrees or so, a chibi's short legs bring the tip
    // as low, and the share read from the span holds.)
    if (!std::isnan(palmEndWrist[s].x()) && !handCutShort[s] && !inThePalm && !wristAtTheCorner[s]) {
      const Vector3f down = shoulderJ[s] - palmEndWrist[s];
      if (down.z() > kHangingDropOverOut * std::fabs(down.x())) wristJ[s] = palmEndWrist[s];
    }
    // A long hand hanging steeply by the hips tips its fingers forward off
    // the thigh: its tip lies in front of the wrist, a hand's length away
    // and well below it. A wrist read in the palm about level with that tip
    // (no more than kWristLevelWithTheTip above it) and far behind it (see
    // kWristBehindTheTip) lies on the section of the thigh or the hip the
    // hand lies against, in from the wrist and below it. Its depth is the
    // wrist's, about: the wrist lies at that depth a hand's length (see
    // HandLengthOnReach) from the tip, on the line from the tip to the
    // shoulder as seen from the front.
    if (!wristAtTheCorner[s] && !tipInTheTrunk[s] && !handCutShort[s] && wristInThePalm[s] && steepByTheHips) {
      const float behind = readWrist.y() - handTip[s].y(), over = readWrist.z() - handTip[s].z();
      const Eigen::Vector2f across(tipToShoulder.x(), tipToShoulder.z());
      if (behind > kWristBehindTheTip * H && over < kWristLevelWithTheTip * H && behind < handLength &&
          across.norm() > 0.0f) {
        const Eigen::Vector2f step = (std::sqrt(handLength * handLength - behind * behind) / across.norm()) * across;
        wristJ[s] = Vector3f(handTip[s].x() + step.x(), readWrist.y(), handTip[s].z() + step.y());
      }
    }
    // A big hand hanging by the hips lies with its palm against the hip or
    // the thigh: the level sets leave it for the trunk part way along, and
    // neither its own sections nor the hand's share of the arm reach its
    // wrist. Its outer side shows it: up from the wrist found, the palm's
    // width front to back runs on until it narrows to the wrist's (see
    // PalmNarrowsUpTheSide), no higher than a big hand's length above the
    // tip. The wrist goes up the arm's line to half a voxel under there.
    // (Only on an arm hanging straight down, neither out nor forward: the
    // slices cut a slanting hand along its length; and only on a hand of its
    // own: one sunk in the trunk from its tip shows the trunk's side, and a
    // wrist already read in the palm has the hand's own sections; nor on a
    // round hand, whose cuts showed no flat palm: a mitten's block or a fist
    // going into a bracer as deep as itself reads up the side as one long
    // palm that narrows at the bracer's top, far up the forearm.)
    {
      const Vector3f down = shoulderJ[s] - wristJ[s];
      const bool byTheHips = handTip[s].z() < crotchZ + kHangingTipOverCrotch * H;
      const bool ownHand = !tipInTheTrunk[s] && !tipHangs[s] && !wristInThePalm[s] && !roundHand[s];
      if (byTheHips && ownHand && down.z() > kSteepDropOverOut * std::hypot(down.x(), down.y())) {
        const float at = PalmNarrowsUpTheSide(v, wristJ[s], handTip[s].z() + kMostBigHand * H, sgn, H) - 0.5f * h;
        if (at > wristJ[s].z() && at - wristJ[s].z() < down.z()) wristJ[s] += ((at - wristJ[s].z()) / down.z()) * down;
      }
    }
    // A hand hanging steeply from its shoulder (lowered past
    // kHangingDropOverOut) is about kHandShareOfArm of the arm's straight
    // reach from its tip to the shoulder, big gloves and mittens as well (up
    // to kMostBigHand of the height), long hands on long arms lowered only
    // 63 to 72 degrees as well (0.24 to 0.27 of it). Its wrist was read
    // against the share of the reach across to the body's middle, which an
    // arm hanging beside the trunk shortens to the shoulders' width, or on
    // the hand's own few sections before they join the thigh or the hip:
    // both fall short of the wrist, in the palm. A wrist nearer the tip
    // than that share of the arm, less a level arm's margin, goes up the arm
    // towards the shoulder to it. How near is read along the line from the
    // tip to the shoulder, not straight: a wrist read on a section of the
    // hand and the thigh it hangs against lies in from the hand, across the
    // arm, and its straight distance from the tip counts that step across
    // as length of the hand (such wrists stood 4 to 6 % of the height low,
    // a palm's length up the arm). (Only where the tip is the hand's own
    // end: not on an arm sunk in the trunk, whose tip is the trunk's corner,
    // nor where the tip lies deep in solid, the open end of a gauntlet's
    // cuff or a hand sunk into a bulky thigh, the fingers hidden below it:
    // see kMostSolidAtAHandsEnd.)
    {
      const Vector3f down = shoulderJ[s] - handTip[s];
      if (!wristAtTheCorner[s] && !tipInTheTrunk[s] &&
          down.z() > kHangingDropOverOut * std::hypot(down.x(), down.y()) && !tipDeepInSolid) {
        const float least = LeastHangingHand(down.norm(), H);
        // How far up the arm's line from the tip the wrist lies, and how
        // much of each step from the wrist towards the shoulder goes along
        // that line.
        const Vector3f u = down / down.norm();
        const float have = (wristJ[s] - handTip[s]).dot(u);
        const Vector3f up = shoulderJ[s] - wristJ[s];
        const float rise = up.norm() > 0.0f ? up.dot(u) / up.norm() : 0.0f;
        if (have < least && rise > 0.0f && up.norm() > (least - have) / rise)
          wristJ[s] += ((least - have) / rise / up.norm()) * up;
      }
    }
    // A hand hanging steeply whose fingers the solid joins to the thigh
    // beside it leaves its thumb standing out of the solid alone: the tip
    // found is the thumb's end, in front of the palm and in from it, and
    // every wrist read from it lies up the hand, the palm's length too high.
    // The surface still parts the fingers from the leg, and shows their end
    // lower, behind the tip and out from it, within a hand's length; the
    // wrist lies a hand's share of the arm up from there, no nearer that end
    // than a steeply hanging hand's least length (see above), and it only
    // ever moves down to it.
    {
      const Vector3f down = shoulderJ[s] - handTip[s];
      if (!wristAtTheCorner[s] && !tipInTheTrunk[s] &&
          down.z() > kHangingDropOverOut * std::hypot(down.x(), down.y())) {
        const Vector3f& end = sunkHandEnds()[s];
        const Vector3f off = end - handTip[s];
        if (end.allFinite() && ThumbsTipOverTheFingers(off, sgn, H)) {
          const Vector3f up = shoulderJ[s] - end;
          const float length = std::max(HandLengthOnReach(up.norm(), H), LeastHangingHand(up.norm(), H));
          const Vector3f wrist = end + (length / up.norm()) * up;
          if (wrist.z() < wristJ[s].z()) wristJ[s] = wrist;
        }
      }
    }
    // An arm lost in a bulky trunk with no line read from its outer side has
    // only its hand's few sections for its line, which runs up the trunk's
    // side: on a wide trunk it leaves the joint in the flesh or the shell
    // just inside the outline, not within the thick upper arm under it.
    // So does any steeply hanging arm, whatever line placed its joint: the
    // flesh or the shell round a bulky trunk's shoulders widens the outline
    // there past the joint all the same, and a line read from the arm's own
    // sections or from its outer side runs up the outside of that flesh
    // (the joint lay 4 to 9 % of the height out past its place on bulky,
    // armoured or clothed bodies).
    // An arm lowered a little less steeply, its wrist reaching out from the
    // body's middle up to a quarter further than it hangs under the
    // shoulders' height, is bounded by the same share of the outline, less
    // surely the further it reaches, as the share of the reach above bounds
    // it more surely (see lowerOutWeight): neither bound held it fully, and
    // on a bulky armoured trunk in a skirt with its arms lowered 51 degrees
    // the arm's line left the joint 4.5 to 8.5 % of the height out.
    const float hangDrop = shZ - wristJ[s].z();
    const float reachOverDrop = hangDrop > 0.0f ? sgn * (wristJ[s].x() - midX) / hangDrop : 2.0f;
    const float nearlyHangs = levelness <= 0.94f ? 1.0f - std::clamp((reachOverDrop - 1.0f) / 0.25f, 0.0f, 1.0f) : 0.0f;
    if (!hangsSteeply && nearlyHangs > 0.0f) {
      const float outline = OutlineAtTheShoulder(v, shoulderJ[s].x(), shZ, midX, sgn);
      if (std::isfinite(outline)) {
        const float most = kShoulderShareOfTheOutline * sgn * (outline - midX) + kShoulderOutPastTheShare * H;
        if (sgn * (shoulderJ[s].x() - midX) > most)
          shoulderJ[s].x() += nearlyHangs * (midX + sgn * most - shoulderJ[s].x());
      }
    }
    if (hangsSteeply && levelness <= 0.94f) {
      const float outline = OutlineAtTheShoulder(v, shoulderJ[s].x(), shZ, midX, sgn);
      if (std::isfinite(outline)) {
        const float most = kShoulderShareOfTheOutline * sgn * (outline - midX) + kShoulderOutPastTheShare * H;
        if (sgn * (shoulderJ[s].x() - midX) > most) shoulderJ[s].x() = midX + sgn * most;
        // An arm lost in the trunk with no line read from its outer side
        // has only its hand's few sections for its line, and a hand turned
        // at the wrist tips that line in: it left the joint 0.07 to 0.1 of
        // the height inside the outline on slender and heavy trunks alike,
        // 2 to 6.6 % of the height in from its place. The line through a
        // slender hanging arm's own sections tips in too (15 to 20 degrees
        // off the upright on arms hanging 10 to 16 degrees off it), and its
        // joint lay 4 to 8 % of the height in, half way to the neck. The
        // joint of any steeply hanging arm lies no nearer the middle than
        // the least share of the outline (see
        // kShoulderLeastShareOfTheOutline); a heavy trunk's thick upper arm,
        // whose joint lies the usual girth in, is already as far out. (Not
        // on a trunk whose outline lies nearer the middle than
        // kOutlineTellsTheLeast: a tall hat or a big head takes much of the
        // height there, and the shares of it tell no joint's place.)
        const float least =
            kShoulderLeastShareOfTheOutline * sgn * (outline - midX) + kShoulderLeastPastTheShare * H;
        if (sgn * (outline - midX) >= kOutlineTellsTheLeast * H &&
            sgn * (shoulderJ[s].x() - midX) < least)
          shoulderJ[s].x() = midX + sgn * least;
      }
    }
    if (hangsSteeply && levelness <= 0.94f) {
      const float outline = OutlineAtTheShoulder(v, shoulderJ[s].x(), shZ, midX, sgn);
      if (std::isfinite(outline)) {
        hungIn[static_cast<std::size_t>(s)] = sgn * (outline - shoulderJ[s].x());
        hungOutline[static_cast<std::size_t>(s)] = sgn * (outline - midX);
        hungWeak[static_cast<std::size_t>(s)] = !ownLine;
      }
    }
    // An arm hidden in the hip or the trunk whose tip (the trunk's corner,
    // the foot of its hanging line, or a hand's last own section cut short
    // on the body) lies nearer its shoulder than kHiddenTipReach of the
    // shoulder's height above the floor shows no hand at that tip: an arm
    // reaches 0.33 to 0.44 of that height from the shoulder to the wrist,
    // on big heads and short legs alike, and the hand reaches on below the
    // tip, inside the solid. The wrist lies kHiddenWristUnderTheTip under
    // the tip, on the hanging line read down the trunk's side where there
    // is one, else half a wrist's width (kHiddenWristInFromTheTip) in from
    // the tip, which lies on the body's outline. (Not where the surface
    // shows a hand's end under the tip, lower by less than a big hand's
    // length and no farther across: the hand is not hidden, and the wrist
    // lies about level with the tip.)
    if (wristAtTheCorner[s] || tipInTheTrunk[s] || (tipHangs[s] && handCutShort[s])) {
      const float reach = (shoulderJ[s] - handTip[s]).norm(), shoulderUp = shoulderJ[s].z() - a.floorZ;
      const Vector3f off = sunkHandEnds()[s] - handTip[s];
      const bool endShown = off.allFinite() && off.z() < -kSunkFingersBelowTheTip * H && off.z() > -kMostHand * H &&
                            std::hypot(off.x(), off.y()) < kMostHand * H;
      if (reach < kHiddenTipReach * shoulderUp && !endShown) {
        const bool onTheLine = tipInTheTrunk[s] && tipHangs[s];
        wristJ[s] = Vector3f(onTheLine ? wristJ[s].x() : handTip[s].x() - sgn * kHiddenWristInFromTheTip * H,
                             onTheLine ? wristJ[s].y() : handTip[s].y(), handTip[s].z() - kHiddenWristUnderTheTip * H);
      }
    }
    // A hand hanging steeply by the hips whose tip is its thumb's end (see
    // FingersEndDownTheSide, kThumbOverTheFingers), the fingers joined to
    // the thigh under it: every wrist read from that tip lies up the hand
    // by the thumb's reach, a hand's share of the arm from it too high (5 to
    // 7 % of the height) and in front with the thumb (a wrist kept at a
    // trunk's corner there stood as low and far forward). The wrist lies a
    // hand's share of the arm up from the fingers' end, at the depth of the
    // hand's outer side there; its place across the body, read from the
    // arm, stays. (Not from a tip whose level set goes round the trunk, see
    // inTheTrunk: that is no hand's own end, and what steps in under it on
    // a very bulky body is the hip's or the thigh's.)
    bool thumbOverTheStep = false;  // the wrist read up from the fingers' end under a thumb's tip
    {
      const Vector3f down = shoulderJ[s] - handTip[s];
      if (!tipInTheTrunk[s] && handTip[s].z() < crotchZ + kHangingTipOverCrotch * H &&
          down.z() > kSteepDropOverOut * std::hypot(down.x(), down.y())) {
        float depth = 0.0f;
        const float endZ = FingersEndDownTheSide(v, handTip[s], sgn, H, depth);
        const float under = handTip[s].z() - endZ;
        if (std::isfinite(endZ) && under >= kThumbOverTheFingers[0] * H && under <= kThumbOverTheFingers[1] * H) {
          const Vector3f wrist = WristUpFromTheEnd(Vector3f(handTip[s].x(), depth, endZ), shoulderJ[s], H);
          wristJ[s] = Vector3f(wristJ[s].x(), wrist.y(), wrist.z());
          thumbOverTheStep = true;
        }
      }
    }
    // A hand hanging steeply whose tip is its thumb's end, jutting forward
    // off the inner front of the palm (see OutPastTheThumb), the fingers
    // joined under it and behind it to the hip or the thigh with no step
    // for the outline to show their end: every wrist read from that tip
    // lies up the hand by the thumb's reach and in front with the thumb (4
    // to 6.5 % of the height too high, 3 to 5.5 % in front). The wrist lies
    // a thumb's share of the arm over the tip, behind it by the thumb's jut
    // (see kThumbShareOfTheArm); its place across the body, read from the
    // arm, stays. (Not where the outline stepped in under the tip: the
    // wrist was read up from the fingers' end there. A wrist read on the
    // hand's own sections, in the palm, only moves down: a hand gripping a
    // staff holds its thumb up by the wrist, nearer it than a hanging
    // thumb's share. A wrist kept at a trunk's corner lies at the tip and
    // moves up.)
    if (!thumbOverTheStep) {
      const Vector3f down = shoulderJ[s] - handTip[s];
      const float ahead = shoulderJ[s].y() - handTip[s].y();
      if (down.z() > kSteepDropOverOut * std::hypot(down.x(), down.y()) && ahead >= kThumbAheadOfTheShoulder * H) {
        const float out = OutPastTheThumb(v, handTip[s], sgn, H);
        if (out >= kLeastPalmPastTheThumb * H && out <= kMostPalmPastTheThumb * H) {
          const float back = std::min(kThumbJutShareOfTheArm * down.norm(), ahead - kWristAheadOfTheShoulder * H);
          const float overTheTip = kThumbShareOfTheArm * down.norm();
          if (!wristInThePalm[s] || wristAtTheCorner[s] || handTip[s].z() + overTheTip < wristJ[s].z())
            wristJ[s] = Vector3f(wristJ[s].x(), handTip[s].y() + back, handTip[s].z() + overTheTip);
        }
      }
    }
    // A hand hanging steeply by the hips whose tip lies deep in solid on the
    // open rim of a shell (see kMostSolidAtAHandsEnd, kCuffRimAtTheTip) ends
    // in a gauntlet's or a bracer's cuff: the hand under it lies hidden
    // against the thigh, and the cuff's open end rings the wrist. A wrist
    // still read in from the line between that tip and the shoulder (see
    // WristInFromTheArmsLine) was read on a section of the cuff and the
    // thigh together, its centre drawn in onto the thigh (3.5 to 4.6 % of
    // the height in from the wrist, on armoured arms hanging 82 to 84
    // degrees down): the wrist is the middle of that rim (see
    // CuffRimMiddle). (Not where the wrist read lies within half a palm's
    // width of that middle: it is inside the cuff already, and stays; nor
    // where the middle lies farther in than the wrist read: that rim rings
    // the thigh, not the wrist.)
    {
      const Vector3f down = shoulderJ[s] - handTip[s];
      if (!wristAtTheCorner[s] && !tipInTheTrunk[s] && tipDeepInSolid &&
          handTip[s].z() < crotchZ + kHangingTipOverCrotch * H &&
          down.z() > kHangingDropOverOut * std::hypot(down.x(), down.y()) &&
          WristInFromTheArmsLine(wristJ[s], handTip[s], down, sgn, H)) {
        const Vector3f rim = CuffRimMiddle(a.soup, handTip[s], kCuffRimAtTheTip * H, H);
        if (rim.allFinite() && sgn * (rim.x() - wristJ[s].x()) > 0.0f &&
            (rim - wristJ[s]).norm() > kWristInFromTheTip * H)
          wristJ[s] = rim;
      }
    }
    // Elbow: a share of the way from the wrist to the shoulder, on the
    // arm's centre line. Measured along the straight line, not along the
    // chain: a low-poly or a puffed sleeve makes the chain zigzag, and its
    // length would bring the elbow towards the wrist.
    const Vector3f along = shoulderJ[s] - wristJ[s];
    const float total2 = along.squaredNorm();
    const float share = kElbowShare;
    elbowJ[s] = wristJ[s] + share * along;
    float prevT = 0.0f;
    std::size_t elbowAt = static_cast<std::size_t>(wi);
    // (The sections of an arm whose shoulder was read deep inside the trunk
    // run on into the trunk: those further in than the shoulder are the
    // trunk's, and the elbow stays on the straight line; so it does on an
    // arm sunk in the trunk from the tip on, none of whose sections is its
    // own, or on one whose wrist was read on the trunk behind its hand, and
    // past any section that reaches across the body's middle, see
    // TrunksAcrossTheMiddle.)
    for (std::size_t k = static_cast<std::size_t>(wi); total2 > 0.0f && k <= end; ++k) {
      if (tipInTheTrunk[s] || wristOffTheTrunk[s] || wristAtTheCorner[s] ||
          ((deepInside || offTheArm) && sgn * (ch[k].centroid.x() - shoulderJ[s].x()) < 0.0f) ||
          TrunksAcrossTheMiddle(ch[k], midX))
        break;
      const float t = (ch[k].centroid - wristJ[s]).dot(along) / total2;
      if (t >= share) {
        const float f = k > static_cast<std::size_t>(wi) && t > prevT ? (share - prevT) / (t - prevT) : 1.0f;
        elbowJ[s] = k > static_cast<std::size_t>(wi) ? Vector3f(ch[k - 1].centroid + f * (ch[k].centroid - ch[k - 1].centroid))
                                                      : ch[k].centroid;
        elbowAt = k;
        break;
      }
      prevT = t;
    }
    // Riggers set a straight arm's elbow a little behind its centre line, so
    // that the arm already shows which way it bends: a share of the arm's
    // half depth there, and no more than a slender arm's on a thick or an
    // armoured one.
    {
      const Section& e = ch[elbowAt];
      elbowJ[s].y() += std::min(0.15f * 0.5f * (e.hi.y() - e.lo.y()), 0.005f * H);
    }
    elbowJ[s] += bent * (bentElbow - elbowJ[s]);
    // A hanging arm bent forward at the elbow, whose upper arm lies against
    // the trunk (its sections then are the forearm's and the hand's, or the
    // hand's alone), leaves the straight way from the wrist to the shoulder
    // out in the open in front of the upper arm and over the forearm: an
    // elbow read on it lies in the air, 7 to 13 % of the height in front of
    // its place. The upper arm hangs under the shoulder: the elbow then lies
    // at the shoulder's depth, at the height and across the body where the
    // straight way puts it, where the solid is there (a straight arm's way
    // runs inside its own arm and keeps its elbow).
    if (hangsSteeply && total2 > 0.0f) {
      const Vector3f onTheWay = wristJ[s] + share * along;
      const Vector3f under(onTheWay.x(), shoulderJ[s].y(), onTheWay.z());
      if (shoulderJ[s].y() - onTheWay.y() > kBentElbowInFront * H && !InSolid(v, onTheWay) && !InSolid(v, elbowJ[s]) &&
          InSolid(v, under))
        elbowJ[s] = under;
    }
    elbowJ[s] = OnJointBall(balls, v, elbowJ[s], along, 0.15f * std::sqrt(total2), H);
  }

  // Both arms hanging steeply down the sides of a trunk whose outline at the
  // shoulders' height lies as far out on one side as on the other: the two
  // joints lie about as deep inside that outline, each within its upper
  // arm. A joint read deeper than the other side's by more than
  // kShoulderDeeperThanItsMirror, from a line that the arm's own sections
  // do not confirm (the hand's few sections, or sections that run on into
  // the trunk, tip the line in), is that line's, not the arm's: the other
  // side's depth is the better reading, and the joint moves out to it (the
  // elbow, on the straight line from the wrist, with it).
  if (std::isfinite(hungIn[0]) && std::isfinite(hungIn[1]) &&
      std::fabs(hungOutline[0] - hungOutline[1]) < kOutlinesAlike * H) {
    for (int s = 0; s < 2; ++s) {
      const std::size_t k = static_cast<std::size_t>(s), o = 1 - k;
      const float sgn = s == 0 ? 1.0f : -1.0f;
      const float deeper = hungIn[k] - hungIn[o];
      if (!hungWeak[k] || hungIn[o] < 0.0f || deeper <= kShoulderDeeperThanItsMirror * H) continue;
      shoulderJ[s].x() += sgn * deeper;
      elbowJ[s].x() += sgn * kElbowShare * deeper;
    }
  }

  // A usual head on a mantle of flesh or a hump that hides its neck (see
  // the head widening down into the chest above): the mantle's top, where
  // the column widens out from the head, lies anywhere from the chin down
  // to the shoulders, and the width's doubling under it further down still
  // (arms lowered a little). Riggers set the neck joint a short way above the
  // shoulders, 0.025 to 0.04 of the height above the higher shoulder joint,
  // about 0.03 (the arm's own line places a level arm's; a lowered arm's
  // hangs from the shoulder line, and its neck stays). The mantle's top
  // tells only how high the neck can be: where it lies higher than such a
  // neck, the joint stays kMantleNeckOverTheShoulders over the shoulders.
  if (mantleNeck > 0.0f) {
    const float shTop = std::max(shoulderJ[0].z(), shoulderJ[1].z());
    neckJointZ += mantleNeck * (std::clamp(neckZ, shTop + 0.02f * H, shTop + kMantleNeckOverTheShoulders * H) - neckZ);
  }

  // A big head hung from a throat read under a hump has its neck joint a
  // short way under the throat (see the head above). On a hunched body whose
  // head hangs forward, the front recedes from the chin to the chest's and
  // stays there, and the deepest run read is the chest under the neck: the
  // neck joint then lies under the shoulder joints, which no neck does (its
  // base is at or above the arms' joints). The neck and the head, both read
  // from that throat, rise together until the neck stands level with the
  // higher shoulder.
  if (throatHung > 0.0f) {
    const float shTop = std::max(shoulderJ[0].z(), shoulderJ[1].z());
    const float lift = throatHung * std::max(0.0f, shTop - neckJointZ);
    neckJointZ += lift, headZ += lift;
  }

  // A usual head over a throat read under a hump (see ThroatUnderHump): the
  // throat tells where the chin ends, not where the neck meets the trunk.
  // Armour or a hump rising round the neck at once to far wider than the
  // head puts the recess high over the shoulders, and a chin receding to a
  // flat chest puts it as low as the shoulders' tops. Riggers set a usual
  // neck's joint a short way above the shoulders: it stays within
  // kThroatNeckLowest to kThroatNeckHighest of the height over the higher
  // shoulder joint. (A big head's neck, lifted to the shoulders above with
  // its head, keeps its short neck.)
  if (throatRead && throatHung < 1.0f) {
    const float shTop = std::max(shoulderJ[0].z(), shoulderJ[1].z());
    const float kept = std::clamp(neckJointZ, shTop + kThroatNeckLowest * H, shTop + kThroatNeckHighest * H);
    neckJointZ += (1.0f - throatHung) * (kept - neckJointZ);
  }

  // No neck's joint stands over its head's. A head hung from a chin read
  // under the shoulder line (a hat's brow telling a big head whose chin the
  // shoulders' tops hide) leaves the neck at the arms' join above it: the
  // neck's joint then lies a big head's short neck, kShortestNeck of the
  // height, under the head's.
  // Nor do the shoulders stand over a neck brought down so: arms hanging
  // from the shoulder line read at the arms' join stood level with the
  // neck's joint or over it, 5 to 8 % of the height high. Where the neck
  // read stood higher than its head allows by more than kNeckPulledDown of
  // the height (not merely at a short neck's least), the shoulder joint of
  // an upper arm lowered kArmHangsFromTheLine degrees or more lies at least
  // kShouldersUnderAShortNeck of the height under the neck's (the short
  // neck meets the trunk between the shoulders' tops), and the elbow, its
  // share of the way from the wrist, comes down with it. (A level arm's
  // own line places its shoulder, whatever the neck.)
  const bool neckPulledDown = neckJointZ > headZ - (kShortestNeck - kNeckPulledDown) * H;
  neckJointZ = std::min(neckJointZ, headZ - kShortestNeck * H);
  if (neckPulledDown) {
    for (int s = 0; s < 2; ++s) {
      const Vector3f upper = shoulderJ[s] - elbowJ[s];
      const float lowered = std::atan2(upper.z(), upper.head<2>().norm()) * kDegPerRadian;
      const float drop = shoulderJ[s].z() - (neckJointZ - kShouldersUnderAShortNeck * H);
      if (lowered < kArmHangsFromTheLine || drop <= 0.0f) continue;
      shoulderJ[s].z() -= drop;
      elbowJ[s].z() -= kElbowShare * drop;
    }
  }

  // ---- Spine from torso slices between the pelvis and the neck: the
  // trunk's section is the largest across the centre line (a belt, a strap
  // or a plate on the back cut off from it by a thin gap is smaller, and
  // centred as well).
  auto torsoAt = [&](float z) {
    const auto& ps = sl.parts[static_cast<std::size_t>(zIndex(z))];
    Vector3f c(midX, pelvis.y(), z);
    float best = 0.0f;
    for (const Section& p : ps)
      if (p.area > best && p.lo.x() < midX && p.hi.x() > midX) best = p.area, c = p.centroid;
    return Vector3f(midX, c.y(), z);
  };
  const float span = neckJointZ - pelvis.z();
  const Vector3f waist = torsoAt(pelvis.z() + 0.046f * span);
  const Vector3f spine1 = torsoAt(pelvis.z() + 0.255f * span);
  const Vector3f spine2 = torsoAt(pelvis.z() + 0.43f * span);
  // A head hung forward before the trunk (its skull's middle 0.015 to 0.025
  // of the height or more in front of the chest's) sits on a neck that leans
  // out from the trunk's top to the back of the skull: the head joint lies a
  // fifth of the way from the chest's middle to the skull's, not straight
  // above the neck's base (a hump behind the neck pulls its section back),
  // and the neck joint stays at the middle of the neck's base, not under the
  // head's (where a throat under a hump would put it). Artists of big heads
  // keep theirs over the neck however far a face or a visor juts out; a
  // skull's top as wide as a big head's (0.68 of its share of the height)
  // is one even where the shoulders are misread under it.
  float headY = neckY;
  {
    const float lean = spine2.y() - skullCrown.middleY;  // forward is towards -y
    const float bigByWidth = std::clamp((skullCrown.width / (0.68f * H) - 0.215f) / 0.03f, 0.0f, 1.0f);
    const float hung =
        (1.0f - std::max(headBig, bigByWidth)) * std::clamp((lean - 0.015f * H) / (0.01f * H), 0.0f, 1.0f);
    headY += hung * (spine2.y() + kHungHeadShare * (skullCrown.middleY - spine2.y()) - neckY);
    neckY += hung * (neckC.y() - neckY);
  }
  const Vector3f neck1(midX, neckY, neckJointZ);
  const Vector3f headJ(midX, headY, headZ);
  const Vector3f neck2 = neck1 + 0.35f * (headJ - neck1);

  if (progress && !progress->Report(0.95f)) return Status::Cancelled;

  // ---- Write the skeleton (only now: failures above leave it unchanged).
  Skeleton out = skeleton.joints.empty() ? MakeBaseSkeleton() : skeleton;
  auto set = [&](std::string_view name, const Vector3f& p) {
    const int i = out.Find(name);
    if (i >= 0) out.joints[static_cast<std::size_t>(i)].position = ToVec(p);
  };
  set(kBoneRootName, Vector3f(midX, pelvis.y(), z0));
  set("HX_Base_Hip", pelvis);
  set("HX_Base_Waist", waist);
  set("HX_Base_Spine01", spine1);
  set("HX_Base_Spine02", spine2);
  set("HX_Base_NeckTwist01", neck1);
  set("HX_Base_NeckTwist02", neck2);
  set("HX_Base_Head", headJ);
  for (int s = 0; s < 2; ++s) {
    const Hand side = s == 0 ? Hand::Left : Hand::Right;
    auto n = [&](std::string_view part) { return SideBoneName(side, part); };
    set(n("Thigh"), hipJ[s]);
    set(n("Calf"), kneeJ[s]);
    set(n("Foot"), ankleJ[s]);
    set(n("ToeBase"), toeJ[s]);
    set(n("Upperarm"), shoulderJ[s]);
    set(n("Forearm"), elbowJ[s]);
    set(n("Hand"), wristJ[s]);
    set(n("Clavicle"), Vector3f(midX + (s == 0 ? 0.016f : -0.016f) * H, neck1.y() - 0.012f * H,
                                shoulderJ[s].z() - 0.004f * H));
    // First finger estimate: a fan from the wrist towards the hand's tip.
    const Vector3f u = (handTip[s] - wristJ[s]);
    const float len = u.norm();
    const Vector3f dir = len > 0 ? Vector3f(u / len) : Vector3f(0, 0, -1);
    for (int f = 0; f < 5; ++f)
      for (int k = 1; k <= 3; ++k) {
        const float t = (f == 0 ? 0.2f : 0.5f) + 0.15f * static_cast<float>(k - 1);
        set(FingerBoneName(side, f, k), wristJ[s] + dir * (t * len) +
                                            Vector3f(0, (static_cast<float>(f) - 2.0f) * 0.01f * H, 0));
      }
  }
  PlaceSecondaryBones(out, head, feet[0], feet[1]);
  if (progress && !progress->Report(1.0f)) return Status::Cancelled;
  skeleton = std::move(out);
  if (info) {
    info->height = H;
    info->leftHandTip = ToVec(handTip[0]);
    info->rightHandTip = ToVec(handTip[1]);
    info->head = head;
    info->leftFoot = feet[0];
    info->rightFoot = feet[1];
  }
  return Status::Ok;
}

}  // namespace autorig::core
