#include "autorig/core/Fingers.h"

#include "../joints/Floor.h"
#include "../joints/Upright.h"
#include "grid/Sets.h"

#include <Eigen/Dense>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <map>
#include <numeric>
#include <queue>
#include <string>
#include <unordered_map>
#include <vector>

namespace autorig::core {
namespace {

using Eigen::Vector3f;

Vector3f ToEigen(const Vec3& v) { return {v.x, v.y, v.z}; }
Vec3 ToVec(const Vector3f& p) { return {p.x(), p.y(), p.z()}; }

// The thumb from its tip to its base joint, in lengths of its free part
// (tip to web), and its end joint's share of that length from the tip.
constexpr float kThumbLen = 2.0f;
constexpr float kThumbEnd = 0.3f;
// Pieces of a hand closer than this share of the height are one hand.
constexpr float kPieceGap = 0.0035f;
// Fingers joined far out (a glove, a cartoon hand): a free part shorter than
// this share of the hand's reach from the wrist, beyond a web past this
// share. Their knuckles lie at the last share, where a hand's usually are.
constexpr float kFreeReach = 0.2f;
constexpr float kJoinedReach = 0.66f;
constexpr float kKnuckleReach = 0.45f;
// The least length of a finger from its knuckle to its tip, in widths of the
// finger (a human finger is four to five times as long as it is wide, the
// short fingers of a cartoon hand three or more). A digit more than
// kWidestDigit times as wide as the middle one of its hand's digits is read
// by that rule as no finger of its own.
constexpr float kLeastFingerLength = 3.0f;
constexpr float kWidestDigit = 2.0f;
// The thumb's base joint: its share of the way from the wrist to the middle
// joint. A thumb whose tip reaches out along the hand no farther than the
// first share of the hand's reach springs from the wrist, with its base
// by it; the base moves out to the ball of the thumb over the margin beyond.
// (A thumb from the wrist reaches out a quarter to over a third of the
// hand, a long cartoon thumb the most; one from the ball of the thumb or out
// of the palm's side half the hand or more.)
constexpr float kThumbBase = 0.57f;
constexpr float kWristThumbReach = 0.35f;
constexpr float kBallThumbMargin = 0.1f;
// The least part of the way to the ball a thumb's base keeps out of the
// wrist: a finger whose joints sit at the hand joint is one the hand lacks.
constexpr float kWristThumbBase = 0.02f;
// A mitten: a hand of two digits, the one beside the thumb (the fingers'
// block) more than this many times as wide as the thumb. Its thumb is a
// stub out of the palm's side, whose base lies in the palm however little
// the stub reaches out along the hand.
constexpr float kMittenBlockWidth = 2.5f;
// The nearest share of the farthest tip's distance from the wrist that a
// finger's tip lies at.
constexpr float kTipReach = 0.3f;
// A digit's centre line comes from its cross-sections at this many even
// steps between the tip and the web; a section wider than this many times
// the narrowest of them takes in more than the digit (the palm, a neighbour).
constexpr int kSectionSteps = 6;
constexpr float kOwnSectionWidth = 2.0f;
// A digit hidden behind the hand joint's plane is looked for from up to
// this many steps of this share of the height farther back along the
// forearm; its tip shows nearer the plane than the first share, and the
// hand is then measured from the last share behind where it showed.
constexpr int kHiddenDigitSteps = 6;
constexpr float kHiddenDigitStep = 0.01f;
constexpr float kHiddenDigitOut = 0.01f;
constexpr float kHiddenDigitMargin = 0.02f;
// ... and its tip lies at least this share of the farthest tip's distance
// from the hand joint.
constexpr float kHiddenDigitReach = 0.5f;
// A thumb's line that ends nearer the hand joint's plane than this share of
// the height is cut off there (the hand's surface is kept to as far behind
// it), not joined to the palm ahead of it.
constexpr float kThumbCutOff = 0.005f;
// No hand reaches farther from its wrist than kBeyondHand of the height:
// surface reached from the wrist beyond it is another part's (a leg the
// hand touches). That part's surface beside the hand lies within kNearBone
// of the height of its bone and faces away from it: the cosine between its
// facing and the way out from the bone is above kFacesFromBone.
constexpr float kBeyondHand = 0.19f;
constexpr float kNearBone = 0.15f;
constexpr float kFacesFromBone = 0.5f;
// The least number of vertices of a hand's surface read ahead of its wrist.
constexpr std::size_t kLeastHandVertices = 16;
// A hand hanging against a leg or the hips has the tips of its digits
// within this share of the height from where it is read: tips farther out
// are the other part's.
constexpr float kHangingTipReach = 0.17f;
// The least a tip stands out of the hand to be a digit, share of the height.
constexpr float kTipPersistence = 0.006f;
// A tip's surface that runs round the hand's axis with no gap wider than
// this angle (radians) between its vertices, seen along the axis, is a ridge
// round the hand (a cuff's lip), no digit.
constexpr float kRidgeGap = 1.5707963f;
// A low-poly arm's cross-section by the wrist, where its ring there is too
// few vertices to go round it: its surface within the first share of the
// height of the wrist's plane, and within the second of the wrist.
constexpr float kArmSection = 0.03f;
constexpr float kArmReach = 0.08f;

std::pair<std::uint32_t, std::uint32_t> OrderedPair(std::uint32_t a, std::uint32_t b) {
  return {std::min(a, b), std::max(a, b)};
}

// The surface of the hand as a graph: welded vertices (seams split by UVs or
// normals are joined) and the mesh edges between them.
struct HandGraph {
  std::vector<Vector3f> points;
  std::vector<std::uint32_t> offset;  // CSR adjacency
  std::vector<std::uint32_t> adjacent;
  std::vector<float> length;
  std::vector<std::array<std::uint32_t, 3>> triangles;  // faces with all three corners in the graph
  // Each vertex's piece of the surface within the radius round the wrist,
  // behind its plane as well as ahead: a low-poly arm's vertices just ahead
  // of the plane, joined to the rest only behind it, are of one piece still.
  std::vector<std::uint32_t> piece;
  // Each vertex's piece of the surface by its own edges alone, before the
  // seams between separate pieces were joined.
  std::vector<std::uint32_t> own;
};

HandGraph BuildHandGraph(const Model& model, const Vector3f& wrist, const Vector3f& along, float radius,
                         float weld, float gap) {
  HandGraph g;
  std::unordered_map<std::uint64_t, std::uint32_t> byCell;
  std::vector<std::pair<std::uint32_t, std::uint32_t>> edges;
  auto key = [&](const Vector3f& p) {
    const auto q = [&](float c) { return static_cast<std::uint64_t>(static_cast<std::int64_t>(std::floor(c / weld)) & 0x1FFFFF); };
    return (q(p.x()) << 42) | (q(p.y()) << 21) | q(p.z());
  };
  std::unordered_map<std::uint64_t, std::uint32_t> ballCell;  // welded vertices within the radius
  std::vector<std::uint32_t> ballPiece;
  for (const Mesh& m : model.meshes) {
    std::vector<std::int64_t> id(m.positions.size(), -1), inBall(m.positions.size(), -1);
    for (std::size_t i = 0; i < m.positions.size(); ++i) {
      const Vector3f p = ToEigen(m.positions[i]);
      if (!p.allFinite()) continue;
      if ((p - wrist).norm() > radius) continue;
      const std::uint64_t k = key(p);
      auto [at, fresh] = ballCell.emplace(k, static_cast<std::uint32_t>(ballPiece.size()));
      if (fresh) ballPiece.push_back(at->second);
      inBall[i] = at->second;
      if ((p - wrist).dot(along) < -0.02f * radius) continue;
      auto [it, added] = byCell.emplace(k, static_cast<std::uint32_t>(g.points.size()));
      if (added) g.points.push_back(p);
      id[i] = it->second;
    }
    for (const auto& t : m.triangles) {
      if (t[0] >= id.size() || t[1] >= id.size() || t[2] >= id.size()) continue;
      for (int e = 0; e < 3; ++e) {
        const std::int64_t a = inBall[t[e]], b = inBall[t[(e + 1) % 3]];
        if (a >= 0 && b >= 0)
          ballPiece[grid::SetRoot(ballPiece, static_cast<std::uint32_t>(a))] =
              grid::SetRoot(ballPiece, static_cast<std::uint32_t>(b));
      }
      const std::int64_t c0 = id[t[0]], c1 = id[t[1]], c2 = id[t[2]];
      if (c0 >= 0 && c1 >= 0 && c2 >= 0 && c0 != c1 && c1 != c2 && c0 != c2)
        g.triangles.push_back({static_cast<std::uint32_t>(c0), static_cast<std::uint32_t>(c1), static_cast<std::uint32_t>(c2)});
      for (int e = 0; e < 3; ++e) {
        const std::int64_t a = id[t[e]], b = id[t[(e + 1) % 3]];
        if (a < 0 || b < 0 || a == b) continue;
        edges.emplace_back(static_cast<std::uint32_t>(a), static_cast<std::uint32_t>(b));
        edges.emplace_back(static_cast<std::uint32_t>(b), static_cast<std::uint32_t>(a));
      }
    }
  }
  g.own.resize(g.points.size());
  std::iota(g.own.begin(), g.own.end(), 0u);
  for (const auto& [a, b] : edges) g.own[grid::SetRoot(g.own, a)] = grid::SetRoot(g.own, b);
  for (std::uint32_t i = 0; i < g.points.size(); ++i) g.own[i] = grid::SetRoot(g.own, i);
  // Separate pieces of the hand (the segments of a jointed mannequin's
  // fingers, a glove over a hand) join where they come within `gap` of each
  // other: the hand is followed across the seams between them.
  if (gap > 0.0f && !g.points.empty()) {
    std::vector<std::uint32_t> part(g.points.size());
    std::iota(part.begin(), part.end(), 0u);
    auto find = [&](std::uint32_t x) { return grid::SetRoot(part, x); };
    for (const auto& [a, b] : edges) part[find(a)] = find(b);
    std::unordered_map<std::uint64_t, std::vector<std::uint32_t>> cells;
    auto cell = [&](int x, int y, int z) {
      return (static_cast<std::uint64_t>(x & 0x1FFFFF) << 42) | (static_cast<std::uint64_t>(y & 0x1FFFFF) << 21) |
             static_cast<std::uint64_t>(z & 0x1FFFFF);
    };
    auto coord = [&](float c) { return static_cast<int>(std::floor(c / gap)); };
    for (std::uint32_t i = 0; i < g.points.size(); ++i)
      cells[cell(coord(g.points[i].x()), coord(g.points[i].y()), coord(g.points[i].z()))].push_back(i);
    std::vector<std::pair<std::uint32_t, std::uint32_t>> bridges;
    for (std::uint32_t i = 0; i < g.points.size(); ++i) {
      const int cx = coord(g.points[i].x()), cy = coord(g.points[i].y()), cz = coord(g.points[i].z());
      for (int dz = -1; dz <= 1; ++dz)
        for (int dy = -1; dy <= 1; ++dy)
          for (int dx = -1; dx <= 1; ++dx) {
            const auto it = cells.find(cell(cx + dx, cy + dy, cz + dz));
            if (it == cells.end()) continue;
            for (std::uint32_t j : it->second)
              if (j > i && find(i) != find(j) && (g.points[i] - g.points[j]).norm() < gap) bridges.emplace_back(i, j);
          }
    }
    // Pieces join in the order of their gaps, each pair only while it joins
    // what is still apart, and only where they come about as close as they
    // come anywhere: the segments of a finger join each other and the palm,
    // never the next finger, which lies a little farther off.
    std::map<std::pair<std::uint32_t, std::uint32_t>, float> pairGap;
    for (const auto& [a, b] : bridges) {
      const auto key = OrderedPair(find(a), find(b));
      const float d = (g.points[a] - g.points[b]).norm();
      const auto [it, added] = pairGap.emplace(key, d);
      if (!added) it->second = std::min(it->second, d);
    }
    std::vector<std::pair<float, std::pair<std::uint32_t, std::uint32_t>>> byGap;
    for (const auto& [key, d] : pairGap) byGap.push_back({d, key});
    std::sort(byGap.begin(), byGap.end());
    std::vector<std::uint32_t> joined(g.points.size());
    std::iota(joined.begin(), joined.end(), 0u);
    auto root = [&](std::uint32_t x) { return grid::SetRoot(joined, x); };
    std::map<std::pair<std::uint32_t, std::uint32_t>, float> kept;  // pair of pieces -> farthest bridge
    for (const auto& [d, key] : byGap) {
      const std::uint32_t ra = root(key.first), rb = root(key.second);
      if (ra == rb) continue;
      joined[ra] = rb;
      kept[key] = std::min(gap, 1.5f * d + 0.15f * gap);
    }
    for (const auto& [a, b] : bridges) {
      const auto it = kept.find(OrderedPair(find(a), find(b)));
      if (it == kept.end() || (g.points[a] - g.points[b]).norm() > it->second) continue;
      edges.emplace_back(a, b);
      edges.emplace_back(b, a);
    }
  }
  std::sort(edges.begin(), edges.end());
  edges.erase(std::unique(edges.begin(), edges.end()), edges.end());
  // (The seams joined above join the pieces too.)
  for (const auto& [a, b] : edges) {
    const std::uint32_t pa = ballCell.at(key(g.points[a])), pb = ballCell.at(key(g.points[b]));
    ballPiece[grid::SetRoot(ballPiece, pa)] = grid::SetRoot(ballPiece, pb);
  }
  g.piece.resize(g.points.size());
  for (std::size_t i = 0; i < g.points.size(); ++i)
    g.piece[i] = grid::SetRoot(ballPiece, ballCell.at(key(g.points[i])));
  g.offset.assign(g.points.size() + 1, 0);
  for (const auto& e : edges) ++g.offset[e.first + 1];
  for (std::size_t i = 0; i < g.points.size(); ++i) g.offset[i + 1] += g.offset[i];
  g.adjacent.resize(edges.size());
  g.length.resize(edges.size());
  std::vector<std::uint32_t> fill(g.offset.begin(), g.offset.end() - 1);
  for (const auto& e : edges) {
    const std::uint32_t at = fill[e.first]++;
    g.adjacent[at] = e.second;
    g.length[at] = (g.points[e.first] - g.points[e.second]).norm();
  }
  return g;
}

// Where the plane through `p` square to `axis` cuts the hand's surface: the
// innermost loop of the cut that holds `p` (or, for a point on the surface
// itself, the loop it lies on).
struct Section {
  bool found = false;
  Vector3f centre = Vector3f::Zero();  // the loop's centroid, by length
  float width = 0.0f;                  // its extent along the given direction
};

Section CutSection(const HandGraph& g, const Vector3f& p, const Vector3f& axis, const Vector3f& across,
                   float radius) {
  Section out;
  Vector3f u = across - axis * across.dot(axis);
  if (u.norm() <= 1e-12f) return out;
  u.normalize();
  const Vector3f v = axis.cross(u);
  // Points of the cut, one per crossed edge, in the plane's coordinates.
  std::unordered_map<std::uint64_t, std::uint32_t> node;
  std::vector<Eigen::Vector2f> at;
  std::vector<std::pair<std::uint32_t, std::uint32_t>> segments;
  auto crossing = [&](std::uint32_t a, std::uint32_t b, float sa, float sb) {
    const std::uint64_t key = static_cast<std::uint64_t>(std::min(a, b)) << 32 | std::max(a, b);
    const auto [it, added] = node.emplace(key, static_cast<std::uint32_t>(at.size()));
    if (added) {
      const Vector3f q = g.points[a] + (sa / (sa - sb)) * (g.points[b] - g.points[a]) - p;
      at.emplace_back(q.dot(u), q.dot(v));
    }
    return it->second;
  };
  const float radius2 = radius * radius;
  for (const auto& t : g.triangles) {
    float side[3];
    for (int c = 0; c < 3; ++c) side[c] = (g.points[t[c]] - p).dot(axis);
    if ((side[0] >= 0.0f) == (side[1] >= 0.0f) && (side[1] >= 0.0f) == (side[2] >= 0.0f)) continue;
    bool near = false;
    for (int c = 0; c < 3 && !near; ++c) near = (g.points[t[c]] - p).squaredNorm() < radius2;
    if (!near) continue;
    std::uint32_t ends[2];
    int m = 0;
    for (int c = 0; c < 3 && m < 2; ++c) {
      const int e = (c + 1) % 3;
      if ((side[c] >= 0.0f) != (side[e] >= 0.0f)) ends[m++] = crossing(t[c], t[e], side[c], side[e]);
    }
    if (m == 2 && ends[0] != ends[1]) segments.emplace_back(ends[0], ends[1]);
  }
  if (segments.empty()) return out;
  std::vector<std::uint32_t> part(at.size());
  std::iota(part.begin(), part.end(), 0u);
  auto find = [&](std::uint32_t x) { return grid::SetRoot(part, x); };
  for (const auto& [a, b] : segments) part[find(a)] = find(b);
  struct Loop {
    int ahead = 0, behind = 0;  // crossings of the ray from `p` along +u and along -u
    float length = 0.0f;
    float distance = std::numeric_limits<float>::infinity();  // from `p`
    Eigen::Vector2f lo{std::numeric_limits<float>::infinity(), std::numeric_limits<float>::infinity()};
    Eigen::Vector2f hi = -lo;
  };
  std::unordered_map<std::uint32_t, Loop> loops;
  for (const auto& [a, b] : segments) {
    Loop& l = loops[find(a)];
    const Eigen::Vector2f &qa = at[a], &qb = at[b];
    const Eigen::Vector2f d = qb - qa;
    l.length += d.norm();
    const float t = d.squaredNorm() > 0.0f ? std::clamp(-qa.dot(d) / d.squaredNorm(), 0.0f, 1.0f) : 0.0f;
    l.distance = std::min(l.distance, (qa + t * d).norm());
    l.lo = l.lo.cwiseMin(qa).cwiseMin(qb);
    l.hi = l.hi.cwiseMax(qa).cwiseMax(qb);
    if ((qa.y() > 0.0f) != (qb.y() > 0.0f)) {
      if (qa.x() + d.x() * (qa.y() / (qa.y() - qb.y())) > 0.0f) ++l.ahead;
      else ++l.behind;
    }
  }
  // A loop holds `p` when crossed an odd number of times both ways along
  // `u` (an open piece of surface may be crossed oddly one way only).
  std::uint32_t best = 0;
  float bestLength = std::numeric_limits<float>::infinity();
  for (const auto& [r, l] : loops)
    if (l.ahead % 2 == 1 && l.behind % 2 == 1 && l.length < bestLength) best = r, bestLength = l.length;
  if (!std::isfinite(bestLength)) {
    float nearest = std::numeric_limits<float>::infinity();
    for (const auto& [r, l] : loops)
      if (l.distance < nearest && l.distance <= 0.02f * (l.hi - l.lo).maxCoeff())
        best = r, bestLength = l.length, nearest = l.distance;
  }
  if (!std::isfinite(bestLength) || bestLength <= 0.0f) return out;
  Eigen::Vector2f sum = Eigen::Vector2f::Zero();
  for (const auto& [a, b] : segments)
    if (find(a) == best) sum += 0.5f * (at[a] + at[b]) * (at[b] - at[a]).norm();
  const Eigen::Vector2f c = sum / bestLength;
  out.centre = p + c.x() * u + c.y() * v;
  out.width = loops[best].hi.x() - loops[best].lo.x();
  out.found = true;
  return out;
}

struct Finger {
  std::uint32_t tip = 0;
  float persistence = 0.0f;
  float saddle = 0.0f;           // geodesic level where the finger joins the hand
  Vector3f web = Vector3f::Zero();  // the surface point at that saddle
  std::vector<Vector3f> line;    // ring centroids from the tip to the saddle
  std::vector<float> arc;        // arc length along `line` from the tip
  Vector3f base = Vector3f::Zero();
};

// The point at arc length `a` from the tip along a finger's line.
Vector3f PointAt(const Finger& f, float a) {
  if (f.line.size() < 2) return f.line.front();
  for (std::size_t k = 1; k < f.line.size(); ++k)
    if (f.arc[k] >= a) {
      const float t = (a - f.arc[k - 1]) / std::max(f.arc[k] - f.arc[k - 1], 1e-9f);
      return Vector3f(f.line[k - 1] + t * (f.line[k] - f.line[k - 1]));
    }
  // Beyond the saddle: go on along the last stretch of the line.
  const std::size_t m = f.line.size();
  const std::size_t k0 = m >= 4 ? m - 4 : 0;
  Vector3f dir = f.line[m - 1] - f.line[k0];
  dir = dir.norm() > 0 ? Vector3f(dir.normalized()) : Vector3f::Zero();
  return Vector3f(f.line[m - 1] + dir * (a - f.arc[m - 1]));
}

// Centres of a digit's own cross-sections at even steps of its free part,
// by distance from the tip along `axis`. Each step's plane goes through the
// given sample point, or through the point of the finger's line when that
// misses the surface; sections much wider than the narrowest (where the
// plane takes in the palm or a neighbour) are left out. `narrowest` gets the
// width of the narrowest.
template <class Sample>
std::vector<std::pair<float, Vector3f>> SectionCentres(const HandGraph& g, const Finger& f, const Vector3f& tip,
                                                        const Vector3f& axis, const Vector3f& cutAxis,
                                                        const Vector3f& across, float free, float radius,
                                                        Sample&& sample, float& narrowest) {
  std::vector<std::pair<float, Vector3f>> found, out;
  std::vector<float> widths;
  for (int i = 1; i <= kSectionSteps; ++i) {
    const float a = free * static_cast<float>(i) / static_cast<float>(kSectionSteps + 1);
    Section cut = CutSection(g, sample(a), cutAxis, across, radius);
    if (!cut.found) cut = CutSection(g, PointAt(f, a), cutAxis, across, radius);
    if (!cut.found) continue;
    widths.push_back(cut.width);
    found.emplace_back((tip - cut.centre).dot(axis), cut.centre);
  }
  if (widths.empty()) return out;
  narrowest = *std::min_element(widths.begin(), widths.end());
  for (std::size_t i = 0; i < found.size(); ++i)
    if (widths[i] <= kOwnSectionWidth * narrowest) out.push_back(found[i]);
  std::sort(out.begin(), out.end(), [](const auto& x, const auto& y) { return x.first < y.first; });
  return out;
}

// The width along `across` of a digit's narrowest cross-section square to
// the straight way from its tip to its base (0 when none is found).
float DigitWidth(const HandGraph& g, const Finger& f, const Vector3f& across, float height) {
  if (f.line.size() < 2) return 0.0f;
  const Vector3f tip = f.line.front();
  const Vector3f toBase = f.line.back() - tip;
  if (toBase.norm() <= 1e-6f * height) return 0.0f;
  const Vector3f axis = -toBase.normalized();
  float width = 0.0f;
  SectionCentres(g, f, tip, axis, axis, across, f.arc.back(), 0.08f * height,
                 [&](float a) { return Vector3f(tip - axis * a); }, width);
  return width;
}

// Puts a digit's joints on its centre line, the line through the centres of
// its own cross-sections. The line of ring centroids it was found by runs
// off-centre where the rings are cut short (a mitten's block beside the
// thumb, the thick low-poly fingers of a cartoon hand, a zigzag of a few
// vertices a ring); the sections, square to the digit, are not. Each joint
// keeps its distance from the tip. A joint beyond the sections (a knuckle
// inside the palm) follows the line's last stretch, but moves no farther
// than the digit is wide: out there the line is an extension, and a bent
// finger's would leave the hand.
//
// A digit that runs along `square` (not null) is cut square to it instead of
// to the way from its tip to its base.
void CentreOnSections(const HandGraph& g, const Finger& f, const Vector3f& across, float height, int first,
                      Vector3f joint[3], const Vector3f* square = nullptr) {
  if (f.line.size() < 2) return;
  const Vector3f tip = f.line.front();
  const Vector3f toBase = f.line.back() - tip;
  if (toBase.norm() <= 1e-6f * height) return;
  const Vector3f axis = square ? *square : Vector3f(-toBase.normalized());  // towards the tip
  const float free = f.arc.back();
  const float radius = 0.08f * height;
  float width = 0.0f;
  // First on the straight way from the tip to the base, then again on the
  // line through the centres found, square to it.
  std::vector<std::pair<float, Vector3f>> centres = SectionCentres(
      g, f, tip, axis, axis, across, free, radius, [&](float a) { return Vector3f(tip - axis * a); }, width);
  if (centres.size() >= 2) {
    Vector3f mean = Vector3f::Zero();
    for (const auto& c : centres) mean += c.second;
    mean /= static_cast<float>(centres.size());
    Eigen::Matrix3f spread = Eigen::Matrix3f::Zero();
    for (const auto& c : centres) spread += (c.second - mean) * (c.second - mean).transpose();
    Vector3f dir = Eigen::SelfAdjointEigenSolver<Eigen::Matrix3f>(spread).eigenvectors().col(2);
    if (dir.dot(axis) < 0.0f) dir = -dir;
    if (dir.dot(axis) > 0.7f) {
      const float meanAt = (tip - mean).dot(axis);
      float again = 0.0f;
      auto refined = SectionCentres(
          g, f, tip, axis, dir, across, free, radius,
          [&](float a) { return Vector3f(mean + dir * ((meanAt - a) / dir.dot(axis))); }, again);
      if (refined.size() >= 2) centres = std::move(refined), width = again;
    }
  }
  if (centres.size() < 2) return;
  for (int j = first; j < 3; ++j) {
    const float d = (tip - joint[j]).dot(axis);
    std::size_t i = 1;
    while (i + 1 < centres.size() && centres[i].first < d) ++i;
    const auto& [d0, c0] = centres[i - 1];
    const auto& [d1, c1] = centres[i];
    if (d1 - d0 <= 1e-6f * height) continue;
    const Vector3f onLine = c0 + (c1 - c0) * ((d - d0) / (d1 - d0));
    if (d >= centres.front().first && d <= centres.back().first) {
      joint[j] = onLine;
      continue;
    }
    Vector3f move = onLine - joint[j];
    if (move.norm() > width) move *= width / move.norm();
    joint[j] += move;
  }
}

// A mitten's block as wide as the palm, its end a blunt low-poly face: its
// tip is a corner of that face, and the way from it to the base of its line
// may run more across the hand than along it. The block then runs along the
// hand.
bool BlockRunsAcross(const Finger& f, const Vector3f& along, const Vector3f& across) {
  if (f.line.size() < 2) return false;
  const Vector3f toBase = f.line.back() - f.line.front();
  return std::fabs(toBase.dot(across)) > std::fabs(toBase.dot(along));
}

// The surface of a tip that stands out from the hand, above the saddle where
// it joins the rest: the vertices farther from the wrist than that saddle,
// connected to the tip. `region` gets 1 for each. (Surface the way from the
// wrist does not reach, a leg's or a skirt's left out, is no tip's.)
void TipRegion(const HandGraph& g, const std::vector<float>& dist, const Finger& f, std::vector<std::uint8_t>& region) {
  region.assign(g.points.size(), 0);
  std::vector<std::uint32_t> stack{f.tip};
  region[f.tip] = 1;
  while (!stack.empty()) {
    const std::uint32_t i = stack.back();
    stack.pop_back();
    for (std::uint32_t e = g.offset[i]; e < g.offset[i + 1]; ++e) {
      const std::uint32_t j = g.adjacent[e];
      if (region[j] || !(dist[j] > f.saddle) || !std::isfinite(dist[j])) continue;
      region[j] = 1;
      stack.push_back(j);
    }
  }
}

// Whether a tip's surface runs all round the hand's axis (the line through
// `wrist` along `along`), its tip standing out from the axis farther than
// along it: a ridge round the hand, as a cuff's flared lip is, seen from a
// hand joint inside the cuff. A digit stands out on one side of the axis;
// one whose surface goes all round the axis lies across it, and its tip,
// ahead along the axis, lies on it.
bool RunsRoundTheAxis(const HandGraph& g, const Finger& f, const std::vector<std::uint8_t>& region,
                      const Vector3f& wrist, const Vector3f& along, float H) {
  const Vector3f toTip = g.points[f.tip] - wrist;
  if (!((toTip - along * toTip.dot(along)).norm() > toTip.dot(along))) return false;
  const Vector3f u = along.unitOrthogonal(), v = along.cross(u);
  std::vector<float> angles;
  for (std::uint32_t i = 0; i < g.points.size(); ++i)
    if (region[i]) {
      const Vector3f d = g.points[i] - wrist;
      if ((d - along * d.dot(along)).norm() > 1e-3f * H) angles.push_back(std::atan2(d.dot(v), d.dot(u)));
    }
  if (angles.size() < 3) return false;
  std::sort(angles.begin(), angles.end());
  float gap = angles.front() + 2.0f * 3.14159265f - angles.back();
  for (std::size_t k = 1; k < angles.size(); ++k) gap = std::max(gap, angles[k] - angles[k - 1]);
  return gap <= kRidgeGap;
}

// Whether the surface reached from the wrist runs on farther than any hand
// reaches from its wrist.
bool ReachesBeyondTheHand(const HandGraph& g, const std::vector<float>& dist, const Vector3f& wrist, float H) {
  for (std::size_t i = 0; i < g.points.size(); ++i)
    if (std::isfinite(dist[i]) && (g.points[i] - wrist).norm() > kBeyondHand * H) return true;
  return false;
}

// A hand hanging against a thigh or the hips touches them part way along
// it, and the surface reached from its wrist runs on over the leg's or the
// trunk's (fused with the hand's, or a piece of its own joined to the hand's
// where they meet) out past any hand's reach: its tips would be read on the
// leg. Where the leg or the trunk meets the hand, its surface faces away
// from its own bone and back at the hand's axis; the hand's own faces away
// from the hand's axis, or, where it faces back at it (between the fingers,
// the inside of a thumb or of a curled finger), across the leg's bone or
// towards it. Such vertices of the other part are left out of the way from
// the wrist, and the hand is read from what is still reached, when that
// parts it from the surface beyond the hand's reach and leaves a hand to
// read; otherwise it is read as it was. `reach` reads `dist` again from the
// wrist ring round the vertices it is given. Answers whether the surface
// read still runs on beyond the hand's reach over the leg or the trunk.
template <class Reach>
bool KeepToTheHand(const HandGraph& g, const Skeleton& s, Hand side, const Vector3f& wrist, const Vector3f& along,
                   float H, Reach&& reach, std::vector<float>& dist) {
  if (!ReachesBeyondTheHand(g, dist, wrist, H)) return false;
  std::vector<std::pair<Vector3f, Vector3f>> bones;  // the thigh's and the lower trunk's
  auto bone = [&](const std::string& from, const std::string& to) {
    const int a = s.Find(from), b = s.Find(to);
    if (a < 0 || b < 0) return;
    bones.emplace_back(ToEigen(s.joints[static_cast<std::size_t>(a)].position),
                       ToEigen(s.joints[static_cast<std::size_t>(b)].position));
  };
  bone(SideBoneName(side, "Thigh"), SideBoneName(side, "Calf"));
  bone("HX_Base_Hip", "HX_Base_Spine01");
  if (bones.empty()) return false;
  const std::size_t n = g.points.size();
  std::vector<Vector3f> normal(n, Vector3f::Zero());
  for (const auto& t : g.triangles) {
    const Vector3f a = (g.points[t[1]] - g.points[t[0]]).cross(g.points[t[2]] - g.points[t[0]]);
    for (const std::uint32_t c : t) normal[c] += a;
  }
  std::vector<std::uint8_t> other(n, 0);
  bool any = false;
  for (std::size_t i = 0; i < n; ++i) {
    if (!std::isfinite(dist[i]) || normal[i].norm() <= 0.0f) continue;
    const Vector3f facing = normal[i].normalized();
    const Vector3f d = g.points[i] - wrist;
    const Vector3f fromAxis = d - along * d.dot(along);
    if (!(facing.dot(fromAxis) < 0.0f)) continue;
    float nearest = kNearBone * H;
    Vector3f fromBone = Vector3f::Zero();
    for (const auto& [a, b] : bones) {
      const Vector3f e = b - a;
      const float t = std::clamp((g.points[i] - a).dot(e) / std::max(e.squaredNorm(), 1e-12f), 0.0f, 1.0f);
      const Vector3f r = g.points[i] - (a + t * e);
      if (r.norm() < nearest) nearest = r.norm(), fromBone = r;
    }
    if (fromBone.norm() > 0.0f && facing.dot(fromBone.normalized()) > kFacesFromBone) other[i] = 1, any = true;
  }
  if (!any) return false;
  const std::vector<float> before = dist;
  reach(other);
  std::size_t ahead = 0;
  for (std::size_t i = 0; i < n; ++i)
    if (std::isfinite(dist[i]) && (g.points[i] - wrist).dot(along) > -0.005f * H) ++ahead;
  if (ahead < kLeastHandVertices || ReachesBeyondTheHand(g, dist, wrist, H)) dist = before;
  return ReachesBeyondTheHand(g, dist, wrist, H);
}

// The ring round the wrist (the vertices of the surface `dist` marks 0, near
// the wrist's plane) takes in whatever that plane cuts near the wrist: on an
// arm hanging down, the side of a thigh, the hips or a skirt beside the hand,
// though the hand does not touch them. Such a part is a piece of surface of
// its own round the wrist, off to one side of the arm and clear of it. The
// arm's is the piece of the ring vertex nearest the wrist. Its cross-section
// is its ring where that goes round its own middle (no gap wider than a half
// turn between its vertices, seen along the arm), or else (a low-poly arm's
// ring of a few vertices) its surface a little farther on, where that does.
// A piece whose ring does not go round that middle, and lies wholly beyond
// the arm's cross-section (each of its vertices farther from the middle
// than the cross-section reaches that way), is another part's: it is no
// longer reached from the wrist. (A part fused with the hand or touching it
// is one piece with it, and is left to be told apart farther on; a bracer or
// a cuff round the wrist goes round the arm.)
void KeepTheArmsRing(const HandGraph& g, const Vector3f& wrist, const Vector3f& along, float H,
                     std::vector<float>& dist) {
  constexpr float kPi = 3.14159265f;
  const std::size_t n = g.points.size();
  std::map<std::uint32_t, std::vector<std::uint32_t>> ring;  // piece -> its ring vertices
  std::uint32_t arm = 0;
  float nearest = std::numeric_limits<float>::infinity();
  for (std::uint32_t i = 0; i < n; ++i) {
    if (dist[i] != 0.0f) continue;
    ring[g.piece[i]].push_back(i);
    if ((g.points[i] - wrist).norm() < nearest) nearest = (g.points[i] - wrist).norm(), arm = g.piece[i];
  }
  if (ring.size() < 2) return;
  const Vector3f u = along.unitOrthogonal(), v = along.cross(u);
  Vector3f middle = Vector3f::Zero();
  // A vertex's angle round the arm and its distance out from the middle.
  auto polar = [&](std::uint32_t i) {
    const Vector3f d = g.points[i] - middle;
    const Vector3f out = d - along * d.dot(along);
    return std::pair{std::atan2(out.dot(v), out.dot(u)), out.norm()};
  };
  auto widestGap = [&](const std::vector<std::uint32_t>& vertices) {
    std::vector<float> angles;
    for (const std::uint32_t i : vertices)
      if (polar(i).second > 1e-4f * H) angles.push_back(polar(i).first);
    if (angles.size() < 3) return 2.0f * kPi;
    std::sort(angles.begin(), angles.end());
    float gap = angles.front() + 2.0f * kPi - angles.back();
    for (std::size_t k = 1; k < angles.size(); ++k) gap = std::max(gap, angles[k] - angles[k - 1]);
    return gap;
  };
  auto goesRound = [&](const std::vector<std::uint32_t>& section) {
    middle = Vector3f::Zero();
    for (const std::uint32_t i : section) middle += g.points[i];
    middle /= static_cast<float>(section.size());
    return widestGap(section) < kPi;
  };
  std::vector<std::uint32_t> section = ring[arm];
  if (!goesRound(section)) {
    for (std::uint32_t i = 0; i < n; ++i) {
      const Vector3f d = g.points[i] - wrist;
      if (dist[i] != 0.0f && g.piece[i] == arm && std::fabs(d.dot(along)) <= kArmSection * H &&
          d.norm() <= kArmReach * H)
        section.push_back(i);
    }
    if (!goesRound(section)) return;
  }
  // How far the cross-section reaches out at an angle: on the straight side
  // between its two vertices on either side of that angle.
  std::vector<Eigen::Vector2f> outline;
  for (const std::uint32_t i : section) {
    const auto [a, r] = polar(i);
    outline.emplace_back(r * std::cos(a), r * std::sin(a));
  }
  std::sort(outline.begin(), outline.end(), [](const Eigen::Vector2f& x, const Eigen::Vector2f& y) {
    return std::atan2(x.y(), x.x()) < std::atan2(y.y(), y.x());
  });
  auto reachAt = [&](float angle) {
    const auto after = std::find_if(outline.begin(), outline.end(),
                                    [&](const Eigen::Vector2f& q) { return std::atan2(q.y(), q.x()) >= angle; });
    const Eigen::Vector2f q1 = after == outline.end() ? outline.front() : *after;
    const Eigen::Vector2f q0 = after == outline.begin() ? outline.back() : *(after - 1);
    const Eigen::Vector2f dir(std::cos(angle), std::sin(angle)), side = q1 - q0;
    const float across = dir.x() * side.y() - dir.y() * side.x();
    if (std::fabs(across) <= 1e-12f) return std::max(q0.norm(), q1.norm());
    return (q0.x() * side.y() - q0.y() * side.x()) / across;
  };
  for (const auto& [p, vertices] : ring) {
    if (p == arm || widestGap(vertices) < kPi) continue;
    bool beyond = true;
    for (const std::uint32_t i : vertices) {
      const auto [a, r] = polar(i);
      const float reach = reachAt(a);
      beyond = beyond && reach > 0.0f && r > reach;
    }
    if (!beyond) continue;
    for (const std::uint32_t i : vertices) dist[i] = std::numeric_limits<float>::infinity();
  }
}

// Places the joints of one hand, the hand measured from `wrist` along
// `along` (fingers it lacks sit at the hand joint `hand`); `digits` gets the
// tips of the digits found, and `thumbRoot` (not null) how far along the
// hand from `wrist` the thumb's line ends (infinite without a thumb).
// Answers false when the hand's surface cannot be read (no surface near the
// wrist, no finger found).
bool PlaceHandFrom(const Model& model, float H, Skeleton& s, Hand side, int count, const Vector3f& hand,
                   const Vector3f& wrist, const Vector3f& along, std::vector<Vector3f>& digits, std::string& why,
                   float* thumbRoot = nullptr) {
  if (thumbRoot) *thumbRoot = std::numeric_limits<float>::infinity();
  const HandGraph g = BuildHandGraph(model, wrist, along, 0.2f * H, 1e-5f * H, kPieceGap * H);
  const std::size_t n = g.points.size();
  if (n < 16) {
    why = "no hand surface beyond the wrist; is the wrist joint at the end of the arm?";
    return false;
  }

  // Geodesic distances over the surface from the ring around the wrist.
  std::vector<float> dist(n, std::numeric_limits<float>::infinity());
  using Item = std::pair<float, std::uint32_t>;
  std::priority_queue<Item, std::vector<Item>, std::greater<Item>> heap;
  // A low-poly arm may have no vertex near the wrist's plane: the ring is
  // then the vertices nearest that plane around the wrist.
  float nearest = 0.006f * H;
  for (std::uint32_t i = 0; i < n; ++i) {
    const Vector3f d = g.points[i] - wrist;
    if (d.norm() < 0.08f * H) nearest = std::min(nearest, std::fabs(d.dot(along)));
  }
  const float slab = std::max(0.006f * H, nearest + 0.004f * H);
  for (std::uint32_t i = 0; i < n; ++i) {
    const Vector3f d = g.points[i] - wrist;
    if (std::fabs(d.dot(along)) < slab && d.norm() < (slab > 0.006f * H ? 0.08f : 0.05f) * H)
      dist[i] = 0.0f, heap.push({0.0f, i});
  }
  KeepTheArmsRing(g, wrist, along, H, dist);
  if (heap.empty()) {
    // A wrist joint away from the surface (a thick cuff, a mitten): the
    // vertices nearest it.
    float closest = std::numeric_limits<float>::infinity();
    for (std::uint32_t i = 0; i < n; ++i) closest = std::min(closest, (g.points[i] - wrist).norm());
    for (std::uint32_t i = 0; i < n && closest < 0.15f * H; ++i)
      if ((g.points[i] - wrist).norm() < 1.2f * closest + 0.004f * H) dist[i] = 0.0f, heap.push({0.0f, i});
  }
  if (heap.empty()) {
    why = "no surface around the wrist; is the wrist joint inside the arm?";
    return false;
  }
  // A hand hanging beside a skirt or a dress, a piece of surface of its own,
  // comes within the seams' gap of it, and the way from the wrist crossed
  // onto it: the cloth's folds, and past it the other hand's fingers, were
  // read as digits. A piece that runs across to the other hand's side
  // (nearer the other hand's wrist than this one) and that the wrist's ring
  // does not cut (fewer than three of its vertices there, none the ring's
  // nearest the wrist) lies between the hands: it is neither the arm nor a
  // piece of this hand (a glove, a jointed finger's segment), and the way
  // from the wrist does not go onto it. (An arm and a trunk of one piece
  // are cut by the ring, and are told apart farther on.)
  std::vector<std::uint8_t> between(n, 0);
  if (const int oi = s.Find(SideBoneName(side == Hand::Left ? Hand::Right : Hand::Left, "Hand")); oi >= 0) {
    const Vector3f otherWrist = ToEigen(s.joints[static_cast<std::size_t>(oi)].position);
    std::vector<std::uint8_t> across(n, 0);
    std::vector<std::uint32_t> onRing(n, 0);
    float nearest = std::numeric_limits<float>::infinity();
    std::uint32_t arm = 0;
    for (std::uint32_t i = 0; i < n; ++i) {
      if ((g.points[i] - otherWrist).norm() < (g.points[i] - wrist).norm()) across[g.own[i]] = 1;
      if (dist[i] != 0.0f) continue;
      ++onRing[g.own[i]];
      if ((g.points[i] - wrist).norm() < nearest) nearest = (g.points[i] - wrist).norm(), arm = g.own[i];
    }
    for (std::uint32_t i = 0; i < n; ++i)
      between[i] = across[g.own[i]] && onRing[g.own[i]] < 3 && g.own[i] != arm ? 1 : 0;
  }
  // The surface reached from the wrist ring, the way going through no
  // vertex `blocked` marks (none when it is empty) nor any of a piece
  // between the hands.
  std::vector<float> wristRing = dist;
  auto reachFromRing = [&](const std::vector<std::uint8_t>& blocked) {
    dist = wristRing;
    heap = {};
    for (std::uint32_t i = 0; i < n; ++i)
      if (dist[i] == 0.0f) heap.push({0.0f, i});
    while (!heap.empty()) {
      const auto [d, i] = heap.top();
      heap.pop();
      if (d > dist[i]) continue;
      for (std::uint32_t e = g.offset[i]; e < g.offset[i + 1]; ++e) {
        const std::uint32_t j = g.adjacent[e];
        if ((!blocked.empty() && blocked[j]) || between[j]) continue;
        const float nd = d + g.length[e];
        if (nd < dist[j]) dist[j] = nd, heap.push({nd, j});
      }
    }
  };
  reachFromRing({});
  bool ontoTheLeg = KeepToTheHand(g, s, side, wrist, along, H, reachFromRing, dist);
  // A shell over the arm that is one piece with its shell over the trunk or
  // the legs (armour, a coat), or that touches theirs, is cut by the wrist's
  // plane too, at the cuff's rim or inside the cuff where the hand joint sits
  // a little up the forearm; a skirt or a dress beside a hanging hand is cut
  // by that plane or touches the hand. Ahead of the plane they run on over
  // the hips and the thigh beside the hand: the way from the wrist still
  // went onto them, and the digits touching them were read out on them. Where the way runs on past
  // any hand's reach, the pieces other than the arm's (the piece with the
  // most of the ring's vertices) whose own surface reaches out that far are
  // no part of the hand (a glove or a finger's segment reaches no farther
  // than the hand): the hand is read without them, where that leaves a hand
  // that reaches no farther. (Where the arm's own piece runs on past that
  // reach, the hand is told apart from the leg as it was.)
  if (ReachesBeyondTheHand(g, dist, wrist, H)) {
    std::vector<std::uint8_t> beyond(n, 0);
    std::vector<std::uint32_t> onRing(n, 0);
    std::uint32_t arm = 0;
    for (std::uint32_t i = 0; i < n; ++i) {
      if ((g.points[i] - wrist).norm() > kBeyondHand * H) beyond[g.own[i]] = 1;
      if (wristRing[i] == 0.0f && ++onRing[g.own[i]] > onRing[arm]) arm = g.own[i];
    }
    std::vector<std::uint8_t> shell(n, 0);
    bool any = false;
    for (std::uint32_t i = 0; i < n; ++i) {
      shell[i] = !beyond[arm] && g.own[i] != arm && beyond[g.own[i]] ? 1 : 0;
      any = any || shell[i];
    }
    if (any) {
      const std::vector<float> ring = wristRing, before = dist;
      for (std::uint32_t i = 0; i < n; ++i)
        if (shell[i]) wristRing[i] = std::numeric_limits<float>::infinity();
      reachFromRing(shell);
      std::size_t ahead = 0;
      for (std::uint32_t i = 0; i < n; ++i)
        if (std::isfinite(dist[i]) && (g.points[i] - wrist).dot(along) > -0.005f * H) ++ahead;
      if (ahead >= kLeastHandVertices && !ReachesBeyondTheHand(g, dist, wrist, H)) {
        ontoTheLeg = false;
      } else {
        wristRing = ring;
        dist = before;
      }
    }
  }
  // Fingers are told apart by the straight distance from the wrist over the
  // part of the surface connected to it: a surface distance would be cut
  // short by any sliver joining a finger to the palm.
  for (std::uint32_t i = 0; i < n; ++i)
    if (std::isfinite(dist[i])) dist[i] = (g.points[i] - wrist).norm();
  // Only the hand beyond the wrist: vertices behind the wrist ring (the
  // forearm's surface) would make false maxima.
  std::vector<std::uint32_t> order;
  for (std::uint32_t i = 0; i < n; ++i)
    if (std::isfinite(dist[i]) && (g.points[i] - wrist).dot(along) > -0.005f * H) order.push_back(i);
  if (order.size() < kLeastHandVertices) {
    why = "too little hand surface is reached from the wrist; is the wrist joint inside the arm?";
    return false;
  }
  std::sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) {
    return dist[a] > dist[b] || (dist[a] == dist[b] && a < b);
  });
  std::vector<std::int32_t> rank(n, -1);
  for (std::size_t k = 0; k < order.size(); ++k) rank[order[k]] = static_cast<std::int32_t>(k);

  // Finger tips: persistent maxima of the distance from the wrist.
  std::vector<std::int32_t> uf(order.size());
  std::iota(uf.begin(), uf.end(), 0);
  auto find = [&](std::int32_t x) { return grid::SetRoot(uf, x); };
  std::vector<std::uint32_t> peak(order.size());
  std::vector<Finger> tips;
  for (std::size_t k = 0; k < order.size(); ++k) {
    const std::uint32_t i = order[k];
    std::int32_t best = -1;
    std::vector<std::int32_t> roots;
    for (std::uint32_t e = g.offset[i]; e < g.offset[i + 1]; ++e) {
      const std::int32_t r0 = rank[g.adjacent[e]];
      if (r0 < 0 || r0 >= static_cast<std::int32_t>(k)) continue;
      const std::int32_t r = find(r0);
      if (std::find(roots.begin(), roots.end(), r) != roots.end()) continue;
      roots.push_back(r);
      if (best < 0 || dist[peak[static_cast<std::size_t>(r)]] > dist[peak[static_cast<std::size_t>(best)]]) best = r;
    }
    if (best < 0) {
      peak[k] = i;
      continue;
    }
    for (std::int32_t r : roots) {
      if (r == best) continue;
      const std::uint32_t pk = peak[static_cast<std::size_t>(r)];
      Finger f;
      f.tip = pk;
      f.persistence = dist[pk] - dist[i];
      f.saddle = dist[i];
      f.web = g.points[i];
      tips.push_back(f);
      uf[static_cast<std::size_t>(r)] = best;
    }
    uf[k] = best;
  }
  {
    Finger f;
    f.tip = peak[static_cast<std::size_t>(find(0))];
    f.persistence = std::numeric_limits<float>::infinity();
    tips.push_back(f);
  }
  std::sort(tips.begin(), tips.end(), [](const Finger& a, const Finger& b) { return a.persistence > b.persistence; });
  // A hand hanging against a leg or the hips whose surface the way from the
  // wrist still runs on over (the two fused at the wrist itself, where the
  // wrist ring takes in the other part's surface and no way round it is left
  // out) has its farthest tips on that part, out where the region looked at
  // ends: they are no digits. The hand's are the tips within a hanging
  // hand's reach, the one standing out most taking the place of the hand's
  // farthest. (Where no tip lies within that reach, the tips stay as they
  // were.)
  if (ontoTheLeg) {
    const auto beyond = [&](const Finger& f) { return dist[f.tip] > kHangingTipReach * H; };
    if (std::any_of(tips.begin(), tips.end(), beyond) && !std::all_of(tips.begin(), tips.end(), beyond)) {
      std::erase_if(tips, beyond);
      tips.front().persistence = std::numeric_limits<float>::infinity();
      tips.front().saddle = 0.0f;
    }
  }
  // A ridge round the hand ahead of the hand joint (a cuff's flared lip,
  // the hand joint inside the cuff) stands out of the hand all round it: it
  // is no digit, nor are the corners that stand out of the ridge itself.
  // (Read from the surface alone: the hand joint may be a host's. A ridge
  // behind the hand joint, seen where the hand is looked at from farther
  // back, is weighed as the digits hidden behind the joint are.)
  {
    std::vector<std::uint8_t> ridge(n, 0), region;
    std::erase_if(tips, [&](const Finger& f) {
      if (!std::isfinite(f.persistence) || f.persistence < kTipPersistence * H) return false;
      if (ridge[f.tip]) return true;
      if (!((g.points[f.tip] - hand).dot(along) > 0.0f)) return false;
      TipRegion(g, dist, f, region);
      if (!RunsRoundTheAxis(g, f, region, wrist, along, H)) return false;
      for (std::size_t i = 0; i < n; ++i) ridge[i] |= region[i];
      return true;
    });
  }
  // A tip stands out as a finger when it stands out by a share of what the
  // clearest finger does: a bump on a fingertip or a cuff's rim is no finger.
  float clearest = 0.0f;
  for (const Finger& f : tips)
    if (std::isfinite(f.persistence)) clearest = std::max(clearest, f.persistence);
  const float minPersistence = std::max(kTipPersistence * H, 0.2f * clearest);
  while (!tips.empty() && tips.back().persistence < minPersistence) tips.pop_back();
  // A finger reaches well beyond the wrist: a knob or a cuff's rim at the
  // wrist is none, however far it stands out.
  float farthest = 0.0f;
  for (const Finger& f : tips) farthest = std::max(farthest, dist[f.tip]);
  std::erase_if(tips, [&](const Finger& f) { return dist[f.tip] < kTipReach * farthest; });
  float reach = 0.0f;
  for (const Finger& f : tips) reach = std::max(reach, (g.points[f.tip] - wrist).dot(along));
  if (tips.empty()) {
    why = "no finger tip stands out of the hand";
    return false;
  }
  if (static_cast<int>(tips.size()) > count) tips.resize(static_cast<std::size_t>(count));
  digits.clear();
  for (const Finger& f : tips) digits.push_back(g.points[f.tip]);
  // The finger of infinite persistence joins the hand at the highest saddle
  // of the others (or half way for a single finger).
  {
    float top = 0.0f;
    for (const Finger& f : tips)
      if (std::isfinite(f.persistence)) top = std::max(top, f.saddle);
    for (Finger& f : tips)
      if (!std::isfinite(f.persistence)) f.saddle = top > 0.0f ? top : 0.5f * dist[f.tip];
  }

  // Each finger's surface above its saddle (and reached from the wrist), in
  // rings of equal distance; the ring centroids make the finger's centre
  // line.
  const float ring = 0.004f * H;
  for (Finger& f : tips) {
    std::vector<std::uint32_t> stack{f.tip};
    std::vector<std::uint8_t> seen(n, 0);
    seen[f.tip] = 1;
    const int bins = std::max(1, static_cast<int>(std::ceil((dist[f.tip] - f.saddle) / ring)) + 1);
    std::vector<Eigen::Vector3d> sum(static_cast<std::size_t>(bins), Eigen::Vector3d::Zero());
    std::vector<int> cnt(static_cast<std::size_t>(bins), 0);
    std::vector<double> sq(static_cast<std::size_t>(bins), 0.0);
    while (!stack.empty()) {
      const std::uint32_t i = stack.back();
      stack.pop_back();
      const int b = std::clamp(static_cast<int>((dist[f.tip] - dist[i]) / ring), 0, bins - 1);
      sum[static_cast<std::size_t>(b)] += g.points[i].cast<double>();
      ++cnt[static_cast<std::size_t>(b)];
      sq[static_cast<std::size_t>(b)] += g.points[i].cast<double>().squaredNorm();
      for (std::uint32_t e = g.offset[i]; e < g.offset[i + 1]; ++e) {
        const std::uint32_t j = g.adjacent[e];
        if (seen[j] || !(dist[j] > f.saddle) || !std::isfinite(dist[j])) continue;
        seen[j] = 1;
        stack.push_back(j);
      }
    }
    f.line.push_back(g.points[f.tip]);
    std::vector<float> spread{0.0f};
    for (int b = 1; b < bins; ++b)
      if (cnt[static_cast<std::size_t>(b)] > 0) {
        const Eigen::Vector3d c = sum[static_cast<std::size_t>(b)] / cnt[static_cast<std::size_t>(b)];
        f.line.push_back(c.cast<float>());
        spread.push_back(static_cast<float>(std::sqrt(std::max(0.0, sq[static_cast<std::size_t>(b)] / cnt[static_cast<std::size_t>(b)] - c.squaredNorm()))));
      }
    // Where the rings widen far beyond the finger's own width, the line has
    // entered the palm (a finger that joins the hand past a low web, as the
    // index of a two-finger hand): cut it there.
    if (spread.size() >= 6) {
      std::vector<float> head(spread.begin() + 1, spread.begin() + 1 + static_cast<std::ptrdiff_t>(spread.size() / 3));
      std::nth_element(head.begin(), head.begin() + static_cast<std::ptrdiff_t>(head.size() / 2), head.end());
      const float fingerSpread = head[head.size() / 2];
      for (std::size_t k = spread.size() / 3; k < spread.size(); ++k)
        if (spread[k] > 1.7f * fingerSpread) {
          f.line.resize(k);
          break;
        }
    }
    // Lengths along the finger are measured on its axis from the tip to the
    // base: the ring centroids of a low-poly finger (a few vertices a ring)
    // zigzag, and their path would be several times the finger's length.
    f.arc.assign(f.line.size(), 0.0f);
    const Vector3f axis = f.line.back() - f.line.front();
    const Vector3f unit = axis.norm() > 0.0f ? Vector3f(axis.normalized()) : Vector3f::Zero();
    for (std::size_t k = 1; k < f.line.size(); ++k)
      f.arc[k] = std::max(f.arc[k - 1], (f.line[k] - f.line.front()).dot(unit));
    f.base = f.line.back();
  }

  // Thumb: with two or more fingers, the finger whose base lies nearest the
  // wrist along the hand. The others go from the thumb's side outwards.
  const auto names = FingerNames();
  std::vector<int> slot(tips.size(), 1);
  if (count >= 2 && tips.size() >= 2) {
    // The digit reaching farthest from the wrist is never the thumb: a
    // mitten's block, whose line runs far into the palm, can have its base
    // nearer the wrist than a thumb whose line a high web cuts short.
    std::size_t thumb = tips.size();
    for (std::size_t k = 0; k < tips.size(); ++k) {
      if (!std::isfinite(tips[k].persistence)) continue;
      if (thumb == tips.size() || (tips[k].base - wrist).dot(along) < (tips[thumb].base - wrist).dot(along)) thumb = k;
    }
    if (thumb == tips.size()) thumb = 0;
    std::vector<std::size_t> rest;
    for (std::size_t k = 0; k < tips.size(); ++k)
      if (k != thumb) rest.push_back(k);
    // Across the palm towards the thumb's side: the index comes first.
    Vector3f across = tips[thumb].base - wrist;
    across -= along * across.dot(along);
    if (across.norm() > 0) across.normalize();
    auto key = [&](std::size_t k) {
      const Finger& f = tips[k];
      const Vector3f mid = f.line[f.line.size() / 2];
      return (mid - wrist).dot(across);
    };
    std::sort(rest.begin(), rest.end(), [&](std::size_t a, std::size_t b) { return key(a) > key(b); });
    slot[thumb] = 0;
    if (thumbRoot) *thumbRoot = (tips[thumb].base - wrist).dot(along);
    for (std::size_t r = 0; r < rest.size(); ++r) slot[rest[r]] = 1 + static_cast<int>(r);
    // A mitten: the thumb and one digit for the four fingers of a hand asked
    // for more. Its digit is the hand's middle finger, as riggers map it.
    if (rest.size() == 1 && count >= 3) slot[rest[0]] = 2;
    // Three digits beside the thumb of a hand asked for five: a cartoon hand
    // without a ring finger, its outer digit the little finger.
    if (rest.size() == 3 && count == 5) slot[rest[2]] = 4;
  }
  (void)names;
  // Across the palm towards the thumb (any square direction without one).
  Vector3f handAcross = along.unitOrthogonal();
  for (std::size_t k = 0; k < tips.size() && tips.size() >= 2; ++k)
    if (slot[k] == 0) {
      Vector3f a = tips[k].base - wrist;
      a -= along * a.dot(along);
      if (a.norm() > 1e-6f * H) handAcross = a.normalized();
    }

  // A hand of two digits, the one beside the thumb far wider than the thumb,
  // is a mitten.
  bool mitten = false;
  if (tips.size() == 2 && (slot[0] == 0) != (slot[1] == 0)) {
    const std::size_t t = slot[0] == 0 ? 0 : 1;
    const float thumbWidth = DigitWidth(g, tips[t], handAcross, H);
    mitten = thumbWidth > 0.0f && DigitWidth(g, tips[1 - t], handAcross, H) > kMittenBlockWidth * thumbWidth;
  }

  // The digits' widths, and the middle one of them (for hands of three
  // digits or more, no mitten: see the least length of a finger below).
  std::vector<float> widths;
  float middleWidth = 0.0f;
  if (!mitten && tips.size() >= 3) {
    for (const Finger& f : tips) widths.push_back(DigitWidth(g, f, handAcross, H));
    std::vector<float> sorted = widths;
    std::nth_element(sorted.begin(), sorted.begin() + static_cast<std::ptrdiff_t>(sorted.size() / 2), sorted.end());
    middleWidth = sorted[sorted.size() / 2];
  }

  // Joints along each centre line: knuckle beyond the saddle, the middle and
  // end joints at shares of the finger's length from the tip.
  const auto pointAt = PointAt;
  for (std::size_t k = 0; k < tips.size(); ++k) {
    const Finger& f = tips[k];
    const bool thumb = slot[k] == 0;
    const float web = f.arc.back();
    float length = thumb ? kThumbLen * web : web + 0.008f * H;
    const float share[3] = {1.0f, 0.6f, thumb ? kThumbEnd : 0.28f};
    Vector3f joint[3];
    for (int j = 0; j < 3; ++j) joint[j] = pointAt(f, share[j] * length);
    // The knuckle lies no farther from the wrist than the web, where the
    // finger's surface joins the rest of the hand. Thick or low-poly fingers
    // widen slowly, so their line runs on past the web into the palm's side,
    // and its end is no knuckle: the knuckle then moves in to the web, and
    // the finger's joints keep their shares of the longer finger. (The finger
    // that stands out most has no web of its own: it takes the highest web of
    // the other fingers, the thumb's aside.)
    if (!thumb) {
      float webAt = f.saddle;
      if (!std::isfinite(f.persistence)) {
        webAt = -1.0f;
        for (std::size_t o = 0; o < tips.size(); ++o)
          if (o != k && slot[o] != 0) webAt = std::max(webAt, tips[o].saddle);
      }
      const float out = (joint[0] - wrist).norm();
      if (webAt > 0.0f && out > webAt) {
        joint[0] = wrist + (joint[0] - wrist) * (webAt / out);
        for (int j = 1; j < 3; ++j) joint[j] = pointAt(f, share[j] * (length + out - webAt));
      }
    }
    // On a thick hand the web lies on the back or on the palm side, well off
    // the finger's line, and its straight distance from the wrist makes it
    // seem farther out than it is: the finger's line, cut where its rings
    // reach that distance, ends beyond the web, and short, fat fingers keep
    // their knuckles out there. Along the finger in the palm's plane the
    // knuckle lies no farther out than its own web. (The middle finger
    // stands between two webs and keeps its place, as does the finger that
    // stands out most, which has no web of its own.) Moved in, it follows the
    // line, and beyond the line's end the way to the wrist; the joints
    // beyond stay where they are.
    if (!thumb && slot[k] != 2 && std::isfinite(f.persistence) && f.line.size() >= 2) {
      const Vector3f tip = f.line.front(), base = f.line.back();
      const Vector3f palmNormal = along.cross(handAcross).normalized();
      Vector3f outward = tip - base;
      outward -= palmNormal * outward.dot(palmNormal);
      if (outward.norm() > 1e-6f * H) {
        outward.normalize();
        const Vector3f axis = (tip - base).normalized();
        const float most = (f.web - wrist).dot(outward);
        const float tipAt = (tip - wrist).dot(outward), baseAt = (base - wrist).dot(outward);
        if (most > 0.0f && most < tipAt && (joint[0] - wrist).dot(outward) > most)
          joint[0] = most >= baseAt ? pointAt(f, (tipAt - most) / std::max(axis.dot(outward), 0.5f))
                                    : Vector3f(base + (wrist - base) * ((baseAt - most) / baseAt));
      }
    }
    const float baseOut = (f.base - wrist).dot(along);
    // (A finger curled towards the palm, as on a relaxed hand, reaches out
    // along the hand little beyond its web, but its free part is long: it
    // is measured out of the palm's plane too. A mitten's block, the one
    // digit beside the thumb, bends down at its end, and is measured along
    // the hand only.)
    float free = (g.points[f.tip] - wrist).dot(along) - baseOut;
    if (tips.size() >= 3) free = std::hypot(free, (g.points[f.tip] - f.base).dot(along.cross(handAcross)));
    if (!thumb && free < kFreeReach * reach && (joint[0] - wrist).dot(along) > kJoinedReach * reach &&
        baseOut > kKnuckleReach * reach) {
      // A finger joined to the next far beyond its knuckle (a glove, a
      // cartoon hand): the web would put the knuckle near the tip. The
      // knuckle lies on the way from the web to the wrist (the way of the
      // bones in the palm), at the hand's usual share of its reach, and the
      // joints beyond the web on that way.
      const Vector3f knuckle = f.base + (baseOut - kKnuckleReach * reach) / baseOut * (wrist - f.base);
      const float inside = (knuckle - f.base).norm();
      length = web + inside;
      for (int j = 0; j < 3; ++j) {
        const float a = share[j] * length;
        joint[j] = a <= web || inside <= 0.0f ? pointAt(f, a)
                                              : Vector3f(f.base + (a - web) / inside * (knuckle - f.base));
      }
    }
    // A finger reaches from its knuckle to its tip at least kLeastFingerLength
    // of its widths. Short, thick cartoon fingers are free of each other for
    // little more than their width, and the knuckle found at or by their web
    // leaves them stubs: it lies farther in, on the way from there to the
    // wrist (the way of the bones in the palm), and the joints beyond keep
    // their shares of the longer finger, on that way past the finger's line.
    // (A mitten's block and the thumb are measured otherwise. A digit far
    // wider than the hand's others is no finger of its own, but a fold of
    // cloth or a leg beside the hand, or fingers, read as one.)
    if (!thumb && !widths.empty() && widths[k] <= kWidestDigit * middleWidth) {
      const float least = kLeastFingerLength * widths[k];
      const Vector3f tip = f.line.front();
      if ((joint[0] - tip).norm() < least) {
        // The point of the way from the knuckle to the wrist that far from
        // the tip (the wrist itself when none is).
        const Vector3f way = wrist - joint[0], from = joint[0] - tip;
        const float b = from.dot(way), c = from.squaredNorm() - least * least, a = way.squaredNorm();
        const float disc = b * b - a * c;
        const float t = a > 0.0f && disc >= 0.0f ? std::clamp((-b + std::sqrt(disc)) / a, 0.0f, 1.0f) : 1.0f;
        const Vector3f knuckle = joint[0] + t * way;
        const float web = f.arc.back(), inside = (knuckle - f.base).norm();
        joint[0] = knuckle;
        for (int j = 1; j < 3; ++j) {
          const float at = share[j] * (web + inside);
          joint[j] = at <= web || inside <= 0.0f ? pointAt(f, at)
                                                 : Vector3f(f.base + (at - web) / inside * (knuckle - f.base));
        }
      }
    }
    float ball = 1.0f;
    if (thumb) {
      // The thumb's base rings are cut obliquely by the web: follow the
      // straight line from the tip through the end joint instead.
      const Vector3f tipP = f.line.front();
      const Vector3f d = joint[2] - tipP;
      if (d.norm() > 0) joint[1] = tipP + d.normalized() * (share[1] * length);
      // A thumb that springs sideways from the wrist (a cartoon or a gloved
      // hand: its tip reaches out along the hand about a third of the hand's
      // reach or less) has its base by the wrist; a mitten's stub keeps its
      // base in the palm.
      const float tipOut = (g.points[f.tip] - wrist).dot(along) / std::max(reach, 1e-6f);
      ball = mitten ? 1.0f : std::clamp((tipOut - kWristThumbReach) / kBallThumbMargin, kWristThumbBase, 1.0f);
    }
    const bool squareToHand = mitten && !thumb && BlockRunsAcross(f, along, handAcross);
    CentreOnSections(g, f, handAcross, H, thumb ? 1 : 0, joint, squareToHand ? &along : nullptr);
    // The thumb's base joint lies in the ball of the thumb, off its line,
    // between the wrist and the middle joint as the digit's own sections
    // centre it: the line through the tip and the end joint misses the
    // middle joint of a thumb that bends towards the fingers.
    if (thumb) joint[0] = wrist + kThumbBase * ball * (joint[1] - wrist);
    for (int j = 0; j < 3; ++j) {
      const int bone = s.Find(FingerBoneName(side, slot[k], j + 1));
      if (bone >= 0) s.joints[static_cast<std::size_t>(bone)].position = ToVec(joint[j]);
    }
  }
  // Fingers the hand does not have, or that could not be told apart, sit at
  // the hand joint.
  for (int f = 0; f < 5; ++f) {
    bool placed = false;
    for (int sl : slot) placed = placed || sl == f;
    if (count >= 2 ? f < count : f == 1) {
      if (placed) continue;
    }
    if (placed) continue;
    for (int j = 1; j <= 3; ++j) {
      const int bone = s.Find(FingerBoneName(side, f, j));
      if (bone >= 0) s.joints[static_cast<std::size_t>(bone)].position = ToVec(hand);
    }
  }
  return true;
}

// A thumb whose root lies a little behind the hand joint (a gauntlet's or a
// stiff glove's thumb, out of the cone behind the palm's end, when the hand
// joint sits at the rim of the cuff) shows ahead of it, but its line, cut
// off at the hand joint's plane, ends there (`thumbRoot` from the hand joint
// along the hand): the thumb's joints then crowd the wrist. (A thumb whose
// line ends a little ahead of the plane joins the palm there: a glove's
// thumb by a thick cuff.) The hand is looked at again from a step farther
// back at a time, within the steps a hidden digit is looked for, while it
// shows as many digits: at the first look whose thumb's line ends clearly
// ahead of the plane it was measured from, the thumb's root is within it,
// and the hand is measured from there. (Farther back is the forearm; a digit
// more or fewer there is no longer this hand.)
bool ThumbFromBehind(const Model& model, float height, Skeleton& s, Hand side, int count, const Vector3f& wrist,
                     const Vector3f& along, std::size_t shown, float thumbRoot) {
  if (!(thumbRoot < kThumbCutOff * height)) return false;
  for (int k = 1; k <= kHiddenDigitSteps; ++k) {
    Skeleton again = s;
    std::vector<Vector3f> more;
    std::string unused;
    float root = 0.0f;
    const Vector3f from = wrist - along * (static_cast<float>(k) * kHiddenDigitStep * height);
    if (!PlaceHandFrom(model, height, again, side, count, wrist, from, along, more, unused, &root)) continue;
    if (more.size() != shown || !std::isfinite(root)) return false;
    if (root < kHiddenDigitOut * height) continue;
    s = std::move(again);
    return true;
  }
  return false;
}

// The tips `more` of a hand looked at again from farther back show one
// digit more than the first look's `tips`, every one of those within a
// hundredth of the height of where it was, and the new one out ahead of
// the plane through the hand joint `wrist` (past kHiddenDigitOut of the
// height along `along`), reaching at least kHiddenDigitReach of the
// first look's `farthest` tip from it (a knob or a cuff's rim reaches less).
bool OneMoreAhead(const std::vector<Vector3f>& tips, const std::vector<Vector3f>& more, const Vector3f& wrist,
                  const Vector3f& along, float farthest, float H) {
  if (more.size() != tips.size() + 1) return false;
  std::vector<bool> kept(more.size(), false);
  for (const Vector3f& t : tips) {
    std::size_t best = more.size();
    for (std::size_t k = 0; k < more.size(); ++k)
      if (!kept[k] && (best == more.size() || (more[k] - t).norm() < (more[best] - t).norm())) best = k;
    if (best == more.size() || (more[best] - t).norm() > 0.01f * H) return false;
    kept[best] = true;
  }
  for (std::size_t k = 0; k < more.size(); ++k)
    if (!kept[k])
      return (more[k] - wrist).dot(along) >= kHiddenDigitOut * H && (more[k] - wrist).norm() >= kHiddenDigitReach * farthest;
  return false;
}

// Places the joints of one hand from its hand and forearm joints.
bool PlaceHand(const Model& model, float height, Skeleton& s, Hand side, int count, std::string& why) {
  const int hi = s.Find(SideBoneName(side, "Hand"));
  const int fi = s.Find(SideBoneName(side, "Forearm"));
  if (hi < 0 || fi < 0) {
    why = "no hand or forearm joint in the skeleton; evaluate the body joints first";
    return false;
  }
  const Vector3f wrist = ToEigen(s.joints[static_cast<std::size_t>(hi)].position);
  const Vector3f elbow = ToEigen(s.joints[static_cast<std::size_t>(fi)].position);
  if ((wrist - elbow).norm() <= 0.0f) {
    why = "the wrist and the elbow are at one place, so the hand has no direction; move one of them";
    return false;
  }
  const Vector3f along = (wrist - elbow).normalized();
  std::vector<Vector3f> digits;
  Skeleton first = s;
  float thumbRoot = 0.0f;
  if (!PlaceHandFrom(model, height, first, side, count, wrist, wrist, along, digits, why, &thumbRoot)) return false;
  // A digit whose tip lies at or behind the plane through the hand joint
  // (the thumb of a glove pointing forward, when the hand joint was put past
  // its root, as on an arm lowered and swung forward or bent at the elbow)
  // is cut off with the forearm, or, found at the plane, has its surface cut
  // short there, so that its line runs on into the palm. Where the hand has
  // fewer digits than asked for, or a digit at the plane, the hand is looked
  // at again from farther back along the forearm: a digit that then shows at
  // the plane, reaching out about as far as the others (a knob or a cuff's
  // rim by the wrist does not), the others staying as they were, is the
  // hand's, and the hand is measured from a little behind where it showed.
  // So is a digit that then shows well ahead of the plane, the others' tips
  // where they were: a digit joined to the hand only behind the hand joint
  // (a low-poly gauntlet's thumb, a piece of its own from the cuff) is out
  // of the surface reached from the hand joint's ring.
  float farthest = 0.0f;
  for (const Vector3f& t : digits) farthest = std::max(farthest, (t - wrist).norm());
  auto atThePlane = [&](const std::vector<Vector3f>& tips) {
    std::size_t n = 0;
    for (const Vector3f& t : tips)
      n += (t - wrist).dot(along) < kHiddenDigitOut * height && (t - wrist).norm() >= kHiddenDigitReach * farthest ? 1 : 0;
    return n;
  };
  const std::size_t hidden = atThePlane(digits);
  // A hand that shows one digit alone is a mitten's block or a fist: the
  // corners of its end stand out behind a hand joint set inside it, and are
  // no digits. Only a hand that shows two or more is looked at again.
  for (int k = 1; k <= kHiddenDigitSteps && digits.size() >= 2 && (static_cast<int>(digits.size()) < count || hidden > 0);
       ++k) {
    Skeleton again = s;
    std::vector<Vector3f> more;
    std::string unused;
    const Vector3f from = wrist - along * (static_cast<float>(k) * kHiddenDigitStep * height);
    if (!PlaceHandFrom(model, height, again, side, count, wrist, from, along, more, unused)) continue;
    const std::size_t shown = atThePlane(more);
    // (The digits off the plane stay as they were; one more shows at it, or
    // those at it stay there. Several more at once are the corners of a rim
    // that flares round the forearm where the look from farther back begins,
    // a bracer's or a cuff's, and so is any look from farther back still.)
    if (shown > hidden + 1) break;
    const bool atIt = !(more.size() - shown != digits.size() - hidden || shown < hidden || shown + hidden == 0);
    if (!atIt && !OneMoreAhead(digits, more, wrist, along, farthest, height)) continue;
    Skeleton behind = s;
    std::vector<Vector3f> same;
    const Vector3f farther = from - along * (kHiddenDigitMargin * height);
    if (PlaceHandFrom(model, height, behind, side, count, wrist, farther, along, same, unused) && same.size() == more.size())
      again = std::move(behind);
    s = std::move(again);
    return true;
  }
  if (ThumbFromBehind(model, height, s, side, count, wrist, along, digits.size(), thumbRoot)) return true;
  s = std::move(first);
  return true;
}

}  // namespace

namespace {

// Finger joint placement on a model standing along +Z.
Status EvaluateFingerJointsUpright(const Model& model, Skeleton& skeleton, int fingersLeft, int fingersRight,
                                   Hand which, Progress* progress, std::string* failure) {
  auto fail = [&](Status st, std::string text) {
    if (failure) *failure = "finger joints: " + std::move(text);
    return st;
  };
  if (failure) failure->clear();
  if (which != Hand::Left && which != Hand::Right && which != Hand::Both)
    return fail(Status::InvalidInput, "no such hand");
  if (fingersLeft < 1 || fingersLeft > 5 || fingersRight < 1 || fingersRight > 5)
    return fail(Status::InvalidInput, "a hand has 1 to 5 fingers");
  if (skeleton.Find("HX_Base_L_Hand") < 0 || skeleton.Find("HX_Base_R_Hand") < 0)
    return fail(Status::InvalidInput, "the skeleton has no hand joints");
  float lo = std::numeric_limits<float>::max(), hi = -lo;
  for (const Mesh& m : model.meshes)
    for (const Vec3& p : m.positions)
      if (std::isfinite(p.z)) lo = std::min(lo, p.z), hi = std::max(hi, p.z);
  if (!(hi > lo)) return fail(Status::InvalidInput, "the model has no height (empty or flat)");
  if (progress && !progress->Report(0.0f)) return Status::Cancelled;
  Skeleton out = skeleton;
  // A sword's grip or a staff through the fist, a shield over the hand, are
  // no fingers: each hand is looked for without the model's props first,
  // then (where the pieces taken for props held the hand) as it is.
  Model bare;
  const bool props = detail::WithoutProps(model, bare);
  if (props)
    for (Mesh& m : bare.meshes) {  // the props' vertices go too, not only their faces
      std::vector<std::uint32_t> index(m.positions.size(), 0xFFFFFFFFu);
      std::vector<Vec3> kept;
      std::vector<std::array<std::uint32_t, 3>> faces;
      for (auto t : m.triangles) {
        if (t[0] >= index.size() || t[1] >= index.size() || t[2] >= index.size()) continue;
        for (std::uint32_t& v : t) {
          if (index[v] == 0xFFFFFFFFu) index[v] = static_cast<std::uint32_t>(kept.size()), kept.push_back(m.positions[v]);
          v = index[v];
        }
        faces.push_back(t);
      }
      m.positions = std::move(kept);
      m.triangles = std::move(faces);
    }
  const Hand sides[2] = {Hand::Left, Hand::Right};
  for (int k = 0; k < 2; ++k) {
    if (which != Hand::Both && which != sides[k]) continue;
    std::string why;
    const int count = k == 0 ? fingersLeft : fingersRight;
    Skeleton tried = out;
    if (props && PlaceHand(bare, hi - lo, tried, sides[k], count, why)) out = std::move(tried);
    else if (!PlaceHand(model, hi - lo, out, sides[k], count, why))
      return fail(Status::NotHumanoid, std::string(k == 0 ? "left" : "right") + " hand: " + why);
    if (progress && !progress->Report(k == 0 && which == Hand::Both ? 0.5f : 1.0f)) return Status::Cancelled;
  }
  skeleton = std::move(out);
  return Status::Ok;
}

}  // namespace

Status EvaluateFingerJoints(const Model& model, Skeleton& skeleton, int fingersLeft, int fingersRight,
                            Hand which, Progress* progress, std::string* failure) {
  // A model tipped off +Z is stood on its floor as the body joints were
  // (the hand's measures are shares of the standing height), and the finger
  // joints found are tipped back; the other joints stay as they were.
  const Vec3 up = detail::UpAxis(model);
  if (up.x == 0.0f && up.y == 0.0f)
    return EvaluateFingerJointsUpright(model, skeleton, fingersLeft, fingersRight, which, progress, failure);
  Model stood = model;
  for (Mesh& m : stood.meshes)
    for (Vec3& p : m.positions) p = detail::StoodUp(p, up);
  Skeleton placed = skeleton;
  for (Joint& j : placed.joints) j.position = detail::StoodUp(j.position, up);
  const Skeleton before = placed;
  const Status st = EvaluateFingerJointsUpright(stood, placed, fingersLeft, fingersRight, which, progress, failure);
  if (st != Status::Ok) return st;
  // (Joints of fingers a hand lacks sit at its hand joint: they take its
  // position as it was, not one a rounding away.)
  const auto same = [](const Vec3& a, const Vec3& b) { return a.x == b.x && a.y == b.y && a.z == b.z; };
  const int hands[2] = {skeleton.Find("HX_Base_L_Hand"), skeleton.Find("HX_Base_R_Hand")};
  for (std::size_t i = 0; i < placed.joints.size(); ++i) {
    const Vec3& now = placed.joints[i].position;
    if (same(now, before.joints[i].position)) continue;
    skeleton.joints[i].position = detail::TippedBack(now, up);
    for (const int hand : hands)
      if (hand >= 0 && same(now, before.joints[static_cast<std::size_t>(hand)].position))
        skeleton.joints[i].position = skeleton.joints[static_cast<std::size_t>(hand)].position;
  }
  return Status::Ok;
}

}  // namespace autorig::core
