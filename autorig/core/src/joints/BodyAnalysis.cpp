#include "BodyAnalysis.h"
#include "grid/Sets.h"

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>
#include <tbb/parallel_sort.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <numeric>
#include <optional>
#include <queue>
#include <tuple>

namespace autorig::core::detail {
namespace {

// Voxels per model height: fine enough for wrists and ankles (about six
// voxels across an adult's wrist), coarse enough to stay fast.
constexpr float kResolution = 160.0f;
// Least persistence of an extremity (fraction of the height): a head or a
// limb stands out much more, bumps of the torso much less.
constexpr float kTipPersistence = 0.05f;
// Least persistence of a hand that barely stands out of a bulky trunk (short
// arms hanging against it, only the fingers clear of its outline).
constexpr float kWeakHandPersistence = 0.025f;
// Least persistence of a hand pressed against a thigh or the hips (arms
// hanging all but straight down): the solid joins it there to a leg about
// as far from the torso along the body, and only its fingers' ends stand
// out of the leg's level sets. Taken only where nothing stronger is left
// for that side's hand.
constexpr float kPressedHandPersistence = 0.01f;
// Of those, the most persistent this many are looked at: a heavy body's
// surface has many faint bumps (folds, straps, the knees), and each hand
// pressed against it has its twin on the other side as faint as itself.
constexpr std::size_t kMostPressed = 24;
// Least persistence of a hand pressed flat against the hips or a thigh
// with its twin found on the other side (see the extremities): barely a
// bump of its own where the leg's level sets run past it.
constexpr float kTwinHandPersistence = 0.002f;
// Twin hands hanging at the sides lie this close (share of the height) to
// each other's mirror image across the centre line, in height and out from
// the centre line, and this close front to back.
constexpr float kTwinAcross = 0.02f;
constexpr float kTwinFrontToBack = 0.04f;
// A low extremity this far out beyond the feet (share of the height) is a
// hand at the end of an arm hanging beside the legs, farther than a foot
// turned out reaches to the side of its heel.
constexpr float kHandBesideFoot = 0.1f;
// Of the extremities low on one side, those this close to the lowest
// (share of the height) stand on the floor.
constexpr float kFloorReach = 0.03f;
// A path from the torso this close to the body's centre line (share of the
// height: a couple of voxels) runs down the middle of the trunk.
constexpr float kCentreLine = 0.02f;
// An arm's path from the torso leaves the centre line at least this far
// (share of the height) above where the legs' paths leave it, at the
// crotch.
constexpr float kArmLeavesAbove = 0.05f;
// A heel's outer corner lies no farther than this (share of the height: a
// foot's half-width) out beyond its foot's toes, seen from the front.
constexpr float kHeelBesideToes = 0.03f;
// A blade held in a hand runs at least this far (share of the height) from
// its point to the fist, farther than any hand from its fingers' ends to
// where its sections leap onto the palm, and no farther than this (a longer
// run is the arm itself).
constexpr float kBladeLeast = 0.15f;
constexpr float kBladeLongest = 0.45f;
// The fist's sections are at least this many times the blade's.
constexpr float kBladeLeap = 2.5f;
// The fist's second section is at least this share of its first.
constexpr float kFistHolds = 0.5f;
// A blade's sections are flat strips, their middle extent no more than this
// share of their largest (a forearm's are round), over at least this much
// (share of the height) up to the fist (its point tapers).
constexpr float kBladeFlat = 0.6f;
constexpr float kBladeFlatRun = 0.12f;
// Past the fist the arm runs at least this far (share of the height) before
// its level sets leap onto the trunk.
constexpr float kForearmPastTheFist = 0.12f;
// A flap or a strap standing out at the shoulder lies at least this much
// (share of the height) nearer the torso along the body than a hand at the
// end of an arm hanging down, and stands out of the solid by less (a hand
// at the end of an arm held out stands out by the arm's length).
constexpr float kFlapNearer = 0.15f;
// Hands hanging lower than the soles by this much (share of the height: a
// couple of voxels) reach through the floor.
constexpr float kBelowTheSoles = 0.02f;
// A head stands out at least this far (share of the height) above the
// hands.
constexpr float kHeadAboveHands = 0.08f;
// A head's tip standing out of its own (a crown, a tuft of hair) lies at
// least this far above the hands (share of the height): hands at the
// shoulders' height lie lower under the biggest head.
constexpr float kHeadTipAboveHands = 0.15f;
// A piece of the head standing out to a side (a box head's corner, a horn,
// a hood's ear) lies at most this far (share of the height) out from the
// body's centre line, even on a head a third of the body tall: an
// extremity farther out up by the head is a hand held out at the end of
// its arm, a little above the horizontal.
constexpr float kHeadPieceOut = 0.4f;
// How much farther from the torso along the body than the head's top a
// piece of the head may lie (a hat's crown and its top corners lie about as
// far; a hand raised beside the head lies a forearm or more farther).
constexpr float kPieceBeyondTheHead = 0.02f;
// A piece of the head standing higher than the head's tip lies no farther
// than this beyond it along the body (share of the height).
constexpr float kPieceOverTheHeadsTip = 0.1f;
// The top of the solid: extremities this near it (share of the height),
// and the most of the solid's width across a hat's crown there spans (a
// chair's back spans its seat).
constexpr float kCrownTop = 0.03f;
constexpr float kCrownShareOfWidth = 0.75f;
// A hat's brim is a sheet thinner than this (share of the height).
constexpr float kBrimThickness = 0.03f;
// The shortest path from a brim's corner to the torso runs in along the
// brim and down the head: it climbs no more than this (share of the
// height) over the corner. A thin hand's runs up its arm to the shoulder.
constexpr float kBrimPathRise = 0.06f;
// Hands of arms hanging down lie lower than this (share of the height over
// the floor); a hat's brim higher, round the head.
constexpr float kBrimOverTheFloor = 0.6f;

// A hat's brim reaches at most this far (share of the height) out from the
// body's centre line, a brim more than half the height across: the end of a
// sheet as thin farther out is the fingers of a hand held out sideways.
constexpr float kBrimOut = 0.3f;
// An extremity this far (share of the height) in front of the torso's
// root, above the feet, is a hand at the end of an arm held ahead however
// close to the centre line it lies: a chest, a belly or a nose stands out
// less far.
constexpr float kHandAhead = 0.2f;
// Such a hand lies at least this far (share of the height) under the top
// of the solid, at the shoulders' height or lower; a cap's peak or a snout
// stands out in front higher up.
constexpr float kHandAheadUnderTop = 0.1f;
// A hand at the end of an arm hanging all but straight down lies at least
// this far (share of the height: about a forearm) below the shoulder's cap
// at the top of the arm.
constexpr float kHandHangsBelowShoulder = 0.2f;
// The solid of an arm hanging from a shoulder's cap to a hand lies within
// this (share of the height) across of the line between them.
constexpr float kArmBesideTheLine = 0.02f;
// An arm lowered to a rest pose (65 degrees or more below the horizontal)
// comes in towards the centre line up from its hand by at most this much
// for each unit of height.
constexpr float kArmInward = 0.5f;
// A shoulder's cap lies at most this far (share of the height) out from
// the body's centre line, over the trunk: a hand held out lies farther.
constexpr float kCapOut = 0.22f;
// The hand at the end of an arm hanging from its cap lies at least this far
// (share of the height) below it: the elbow's and the forearm's narrowing
// lies higher up.
constexpr float kHandEndBelowCap = 0.28f;
// Hands hanging beside a heavy trunk, with nothing on either side standing
// out enough for a hand, lie at least this far (share of the height) under
// the highest bump on each side above the torso's root (the shoulder's
// cap): an arm's length from the cap's top to the wrist and the hand's end,
// a third of the height even on short arms. The bulges of the trunk's
// sides under its root lie higher, even where a barrel trunk holds its root
// high in the chest and its hips' corners well under it.
constexpr float kHandsHangBelowCaps = 0.33f;
// Shoulders' caps, one on each side, lie this close (share of the height)
// to each other's mirror image across the centre line, in height and out
// from the centre line.
constexpr float kCapsLevel = 0.05f;
// A neck is narrower across than this (share of the height); a trunk, or
// the shoulders between arms, wider.
constexpr float kNeckWidth = 0.12f;

// The pieces of a surface that hold the arms reach this far (share of the
// height) above the torso's root or higher: up to the chest and the
// shoulders, above the top of a skirt or a robe hung from the waist (on a
// short, heavy body the root lies low in the hips, a sixth of the height
// under a high waist), and above the legs and the feet under it.
constexpr float kPiecesAboveRoot = 0.2f;
// A hand hanging beside the trunk lies at least this far (share of the
// height) out from the body's centre line, and this far above the feet.
constexpr float kHandOffCentre = 0.05f;
constexpr float kHandOffTheFloor = 0.1f;
// A lump in front of a leg (a pouch, a knee's pad): its section at most this
// wide and deep (share of the height) and at least this wide and deep, the
// leg's section at most this far behind it, at least this wide and reaching
// at least this far out on either side of it, the two joined within this far
// over or under it; it lies this far under the torso's root or lower.
constexpr float kLumpSize = 0.035f;
constexpr float kLumpLeast = 0.02f;
constexpr float kLumpOverTheLeg = 0.06f;
constexpr float kLumpLegWidth = 0.06f;
constexpr float kLumpInsideTheLeg = 0.015f;
constexpr float kLumpJoin = 0.03f;
constexpr float kLumpUnderTheRoot = 0.05f;
// An extremity this close (share of the height: two voxels) to a point of
// an open edge of the surface lies on that edge.
constexpr float kOnTheRim = 0.0125f;
// An open edge that rises more than this (share of the height) above an
// extremity on it is the edge of a sheet hanging from higher up (a helmet's
// or a hood's shell, hair cards, a cape); a cuff round a wrist or a
// forearm, or a hem, rises less.
constexpr float kSheetRise = 0.15f;
// A hand hanging by the leg down to the ankle stands at least this far
// (share of the height) over the floor: a foot, or a four-legged body's
// leg, ends on it.
constexpr float kHandOverTheFloor = 0.02f;
// A skirt's or a robe's piece that hides a hand holds it within its bounds
// grown by this much (share of the height).
constexpr float kHandInCloth = 0.02f;
// A hand's length along its arm (share of the height), fingers and all.
constexpr float kHandLength = 0.1f;
// A hand pressed against the leg ends this far (share of the height)
// above the slice where only the leg is left, and reaches out beyond the
// leg there by this much or more.
constexpr float kFingersUnderTip = 0.02f;
constexpr float kFingersOverLeg = 0.015f;

struct UnionFind {
  std::vector<std::int32_t> p;
  explicit UnionFind(std::size_t n) : p(n) { std::iota(p.begin(), p.end(), 0); }
  std::int32_t Find(std::int32_t x) { return grid::SetRoot(p, x); }
};

// Behind the torso's root by this much (share of the height), an
// extremity is a tail: a cape hangs closer to the back.
constexpr float kTailBehind = 0.12f;
// A hand hanging under a coat's flared hem lies at least this far (share of
// the height) in front of the hem's back corners.
constexpr float kHandBeforeTheHem = 0.06f;
// A tail's section of up to this many voxels is thin whatever came before.
constexpr float kTailSection = 16.0f;
// How much deeper than the tail beyond the body's swell round it its root
// may be.
constexpr float kTailRootOverTail = 1.3f;

// The reach across (along X) of the solid's section through voxel (x, y,
// z): its horizontal slice, the part joined to the voxel, followed until it
// spans more than `cap` (lo > hi outside the solid).
struct Span {
  float lo = 0.0f, hi = -1.0f;
  float Width() const { return hi - lo; }
};

Span SpanAcross(const Volume& v, int x0, int y0, int z, float cap) {
  if (z < 0 || z >= v.nz || !v.inside[v.Index(x0, y0, z)]) return {};
  const int most = static_cast<int>(cap / v.h);
  int lo = x0, hi = x0;
  std::vector<std::uint8_t> seen(static_cast<std::size_t>(v.nx) * static_cast<std::size_t>(v.ny), 0);
  std::vector<std::pair<int, int>> stack{{x0, y0}};
  seen[static_cast<std::size_t>(y0) * v.nx + x0] = 1;
  while (!stack.empty() && hi - lo + 1 <= most) {
    const auto [x, y] = stack.back();
    stack.pop_back();
    lo = std::min(lo, x), hi = std::max(hi, x);
    for (int dy = -1; dy <= 1; ++dy)
      for (int dx = -1; dx <= 1; ++dx) {
        const int xx = x + dx, yy = y + dy;
        if (xx < 0 || yy < 0 || xx >= v.nx || yy >= v.ny) continue;
        std::uint8_t& s = seen[static_cast<std::size_t>(yy) * v.nx + xx];
        if (s || !v.inside[v.Index(xx, yy, z)]) continue;
        s = 1;
        stack.push_back({xx, yy});
      }
  }
  return {v.origin.x() + v.h * (static_cast<float>(lo) - 0.5f), v.origin.x() + v.h * (static_cast<float>(hi) + 0.5f)};
}

bool Report(Progress* progress, float f) { return progress == nullptr || progress->Report(f); }

std::vector<std::ptrdiff_t> Neighbours26(const Volume& v) {
  std::vector<std::ptrdiff_t> out;
  for (int dz = -1; dz <= 1; ++dz)
    for (int dy = -1; dy <= 1; ++dy)
      for (int dx = -1; dx <= 1; ++dx)
        if (dx || dy || dz) out.push_back((static_cast<std::ptrdiff_t>(dz) * v.ny + dy) * v.nx + dx);
  return out;
}

bool Interior(const Volume& v, std::size_t i) {
  int x, y, z;
  v.Coords(i, x, y, z);
  return x > 0 && y > 0 && z > 0 && x < v.nx - 1 && y < v.ny - 1 && z < v.nz - 1;
}

// The reached voxels of the solid off its border, by decreasing geodesic
// distance `geo` (the lower index first between equals): sorted as keys of
// the distance's bits, flipped, over the index (distances are never
// negative, so their bits order as they do).
std::vector<std::size_t> ByDecreasingDistance(const Volume& v, const std::vector<float>& geo) {
  const std::size_t slab = static_cast<std::size_t>(v.nx) * static_cast<std::size_t>(v.ny);
  std::vector<std::vector<std::uint64_t>> perSlab(static_cast<std::size_t>(v.nz));
  tbb::parallel_for(0, v.nz, [&](int z) {
    auto& keys = perSlab[static_cast<std::size_t>(z)];
    for (std::size_t i = slab * static_cast<std::size_t>(z), end = i + slab; i < end; ++i)
      if (v.inside[i] && std::isfinite(geo[i]) && Interior(v, i))
        keys.push_back(static_cast<std::uint64_t>(~std::bit_cast<std::uint32_t>(geo[i])) << 32 | i);
  });
  std::vector<std::uint64_t> keys;
  for (auto& k : perSlab) keys.insert(keys.end(), k.begin(), k.end());
  tbb::parallel_sort(keys.begin(), keys.end());
  std::vector<std::size_t> order(keys.size());
  tbb::parallel_for(tbb::blocked_range<std::size_t>(0, keys.size(), 1 << 14),
                    [&](const tbb::blocked_range<std::size_t>& r) {
                      for (std::size_t k = r.begin(); k != r.end(); ++k) order[k] = keys[k] & 0xffffffffu;
                    });
  return order;
}

struct Tip {
  std::size_t voxel;
  float persistence;  // voxels
};

// The maxima of the geodesic distance `geo` over the voxels of `order`
// (see ByDecreasingDistance), each with its persistence (0-dimensional
// persistence of the superlevel sets, 26-connected through `nb`); the
// highest peak persists for ever. `compact` (one entry per voxel, -1 where
// none) gets each voxel's place in `order`.
std::vector<Tip> PersistentMaxima(const std::vector<float>& geo, const std::vector<std::size_t>& order,
                                  const std::vector<std::ptrdiff_t>& nb, std::vector<std::int32_t>& compact) {
  std::vector<Tip> tips;
  UnionFind uf(order.size());
  std::vector<std::size_t> peak(order.size());
  for (std::size_t k = 0; k < order.size(); ++k) {
    const std::size_t i = order[k];
    compact[i] = static_cast<std::int32_t>(k);
    std::int32_t best = -1;
    std::int32_t roots[26];
    int nr = 0;
    for (std::ptrdiff_t d : nb) {
      const std::int32_t c = compact[static_cast<std::size_t>(static_cast<std::ptrdiff_t>(i) + d)];
      if (c < 0 || static_cast<std::size_t>(c) == k) continue;
      const std::int32_t r = uf.Find(c);
      bool seen = false;
      for (int q = 0; q < nr; ++q) seen = seen || roots[q] == r;
      if (seen) continue;
      roots[nr++] = r;
      if (best < 0 || geo[peak[static_cast<std::size_t>(r)]] > geo[peak[static_cast<std::size_t>(best)]]) best = r;
    }
    if (best < 0) {
      peak[k] = i;
      continue;
    }
    for (int q = 0; q < nr; ++q) {
      if (roots[q] == best) continue;
      const std::size_t pk = peak[static_cast<std::size_t>(roots[q])];
      tips.push_back({pk, geo[pk] - geo[i]});
      uf.p[static_cast<std::size_t>(roots[q])] = best;
    }
    uf.p[k] = best;
  }
  // The component left at the end holds the highest peak (ties between equal
  // peaks, as on a symmetric model, may have merged it into its twin).
  if (!order.empty())
    tips.push_back({peak[static_cast<std::size_t>(uf.Find(0))], std::numeric_limits<float>::infinity()});
  return tips;
}

// The pieces of a model's surface: the triangles of one mesh joined through
// their corners, shared points or points at the same place (a seam split
// for its normals or its texture). Meshes laid against each other, as a
// skirt sewn to a bodice, stay apart.
struct Pieces {
  std::vector<std::vector<std::uint32_t>> of;  // each mesh's triangles' pieces
  std::vector<Eigen::Vector3f> lo, hi;         // each piece's bounds (lo > hi: no usable corner)
  std::vector<float> rim;  // each piece's open edges' length (edges of one triangle only)
};

Pieces PiecesOf(const Model& model) {
  Pieces out;
  out.of.resize(model.meshes.size());
  for (std::size_t mi = 0; mi < model.meshes.size(); ++mi) {
    const Mesh& m = model.meshes[mi];
    const std::size_t n = m.positions.size();
    std::vector<std::uint32_t> p(n);
    std::iota(p.begin(), p.end(), 0u);
    auto join = [&](std::uint32_t x, std::uint32_t y) {
      x = grid::SetRoot(p, x), y = grid::SetRoot(p, y);
      if (x != y) p[std::max(x, y)] = std::min(x, y);
    };
    auto valid = [&](const std::array<std::uint32_t, 3>& t) { return t[0] < n && t[1] < n && t[2] < n; };
    for (const auto& t : m.triangles)
      if (valid(t)) join(t[0], t[1]), join(t[0], t[2]);
    std::vector<std::uint32_t> byPlace(n);
    std::iota(byPlace.begin(), byPlace.end(), 0u);
    auto place = [&](std::uint32_t i) { return std::tuple(m.positions[i].x, m.positions[i].y, m.positions[i].z); };
    std::sort(byPlace.begin(), byPlace.end(), [&](std::uint32_t l, std::uint32_t r) { return place(l) < place(r); });
    std::vector<std::uint32_t> same(n);  // the first point at each point's place
    for (std::size_t k = 0; k < n; ++k) {
      const bool repeat = k > 0 && place(byPlace[k]) == place(byPlace[k - 1]);
      if (repeat) join(byPlace[k], byPlace[k - 1]);
      same[byPlace[k]] = repeat ? same[byPlace[k - 1]] : byPlace[k];
    }
    std::vector<std::uint32_t> piece(n, std::numeric_limits<std::uint32_t>::max());
    out.of[mi].resize(m.triangles.size(), std::numeric_limits<std::uint32_t>::max());
    for (std::size_t k = 0; k < m.triangles.size(); ++k) {
      const auto& t = m.triangles[k];
      if (!valid(t)) continue;
      std::uint32_t& id = piece[grid::SetRoot(p, t[0])];
      if (id == std::numeric_limits<std::uint32_t>::max()) {
        id = static_cast<std::uint32_t>(out.lo.size());
        out.lo.push_back(Eigen::Vector3f::Constant(std::numeric_limits<float>::max()));
        out.hi.push_back(Eigen::Vector3f::Constant(-std::numeric_limits<float>::max()));
        out.rim.push_back(0.0f);
      }
      out.of[mi][k] = id;
      for (std::uint32_t i : t) {
        const Vec3& q = m.positions[i];
        if (!std::isfinite(q.x) || !std::isfinite(q.y) || !std::isfinite(q.z)) continue;
        out.lo[id] = out.lo[id].cwiseMin(Eigen::Vector3f(q.x, q.y, q.z));
        out.hi[id] = out.hi[id].cwiseMax(Eigen::Vector3f(q.x, q.y, q.z));
      }
    }
    // Open edges: those of one triangle only, by the places of their ends.
    std::vector<std::pair<std::uint64_t, std::uint32_t>> edges;  // (ends, piece)
    for (std::size_t k = 0; k < m.triangles.size(); ++k) {
      const auto& t = m.triangles[k];
      if (!valid(t)) continue;
      for (int e = 0; e < 3; ++e) {
        const std::uint32_t u = same[t[e]], w = same[t[(e + 1) % 3]];
        if (u == w) continue;
        edges.push_back({static_cast<std::uint64_t>(std::min(u, w)) << 32 | std::max(u, w), out.of[mi][k]});
      }
    }
    std::sort(edges.begin(), edges.end());
    for (std::size_t k = 0; k < edges.size();) {
      std::size_t e = k + 1;
      while (e < edges.size() && edges[e].first == edges[k].first) ++e;
      if (e == k + 1) {
        const Vec3& u = m.positions[edges[k].first >> 32];
        const Vec3& w = m.positions[edges[k].first & 0xffffffffu];
        const float len = (Eigen::Vector3f(u.x, u.y, u.z) - Eigen::Vector3f(w.x, w.y, w.z)).norm();
        if (std::isfinite(len)) out.rim[edges[k].second] += len;
      }
      k = e;
    }
  }
  return out;
}

// `model` with only the triangles of the pieces `keep` holds (every mesh
// kept, with all its points).
Model WithPieces(const Model& model, const Pieces& pieces, const std::vector<char>& keep) {
  Model out;
  out.meshes.resize(model.meshes.size());
  for (std::size_t mi = 0; mi < model.meshes.size(); ++mi) {
    const Mesh& m = model.meshes[mi];
    out.meshes[mi].name = m.name;
    out.meshes[mi].positions = m.positions;
    for (std::size_t k = 0; k < m.triangles.size(); ++k) {
      const std::uint32_t id = pieces.of[mi][k];
      if (id < keep.size() && keep[id]) out.meshes[mi].triangles.push_back(m.triangles[k]);
    }
  }
  return out;
}

// A head whose ball lies this deep (share of the height) is more than a
// quarter of the height wide: a big head, or a helmet over one.
constexpr float kBigHeadDepth = 0.12f;
// A neck is thinner than this share of the trunk's depth.
constexpr float kNeckThinnerThanTrunk = 0.8f;
// A neck is thinner than this share of the depth of the head's ball.
constexpr float kNeckUnderTheHead = 0.6f;
// A tall hat (a witch's cone) stands this many times the depth of the
// head's ball (its radius) over the ball's middle or more: a head's own
// top, with a cap or hair on it, a little more than once.
constexpr float kHatOverTheBall = 3.0f;
// A trunk under a big head is at least this share of the head's depth.
constexpr float kTrunkUnderTheHead = 0.5f;
// Under a neck found low (see TorsoRoot), the torso's root is sought this
// far down (share of the height: as tall a band as the usual one), and no
// lower than this over the floor.
constexpr float kTrunkUnderTheNeck = 0.3f;
constexpr float kTrunkOverTheFloor = 0.2f;

// The deepest voxel of the torso: in the middle of the height (from 0.45 to
// 0.75 of it over the floor), close to the centre line `cx`, within the
// model's bounds `lo`, `hi`. Answers v.Size() where nothing there lies two
// voxels deep.
// A big head with no neck under it (a helmet over a head a third of the
// body tall, sat on the shoulders) can be deeper than the trunk, and its
// lower part reaches down into that band: the deepest voxel there is then
// on the head's lower flank, the depth over the centre line rising on from
// it into the head's ball under the top of the solid. The torso's root is
// then the deepest voxel of the band whose own ball stays under the head's.
std::size_t TorsoRoot(const Volume& v, const Eigen::Vector3f& lo, const Eigen::Vector3f& hi, float cx, float floorZ,
                      float H, bool underTheNeck = false) {
  auto toIndex = [&](const Eigen::Vector3f& p, int& x, int& y, int& z) {
    const Eigen::Vector3f q = (p - v.origin) / v.h;
    x = std::clamp(static_cast<int>(std::lround(q.x())), 0, v.nx - 1);
    y = std::clamp(static_cast<int>(std::lround(q.y())), 0, v.ny - 1);
    z = std::clamp(static_cast<int>(std::lround(q.z())), 0, v.nz - 1);
  };
  float best = 0.0f;
  std::size_t bestI = 0;
  int x0, x1, y0, y1, z0, z1;
  toIndex(Eigen::Vector3f(cx - 0.08f * H, lo.y(), floorZ + 0.45f * H), x0, y0, z0);
  toIndex(Eigen::Vector3f(cx + 0.08f * H, hi.y(), floorZ + 0.75f * H), x1, y1, z1);
  for (int z = z0; z <= z1; ++z)
    for (int y = y0; y <= y1; ++y)
      for (int x = x0; x <= x1; ++x) {
        const std::size_t i = v.Index(x, y, z);
        if (v.inside[i] && v.depth[i] > best) best = v.depth[i], bestI = i;
      }
  if (best < 2.0f) return v.Size();
  // The greatest depth of each slice over the centre line, up to the top of
  // the solid there.
  int bx, by, bz;
  v.Coords(bestI, bx, by, bz);
  std::vector<float> deepest(static_cast<std::size_t>(v.nz), 0.0f);
  int top = -1;
  for (int z = 0; z < v.nz; ++z) {
    for (int y = y0; y <= y1; ++y)
      for (int x = x0; x <= x1; ++x) {
        const std::size_t i = v.Index(x, y, z);
        if (v.inside[i]) deepest[static_cast<std::size_t>(z)] = std::max(deepest[static_cast<std::size_t>(z)], v.depth[i]);
      }
    if (deepest[static_cast<std::size_t>(z)] > 0.0f) top = z;
  }
  // A big head on a neck under a tall hat (a witch's cone) lies low in the
  // height, the trunk under it lower still: the band's deepest is then in
  // the head's ball. Its depth falls from there on up to the top with no
  // neck over it, and down to a neck much thinner than the ball, under which
  // it grows again into a trunk deeper than the neck by as much as a trunk
  // is (see kNeckThinnerThanTrunk), and at least half as deep as the
  // ball. The torso's root is then the deepest voxel over the centre line
  // in a band as tall as the usual one under the neck. (A head's own top,
  // a cap or hair on it, stands hardly more than the ball's depth over its
  // middle; a hat as tall as a witch's cone, three times that or more.)
  {
    bool neckOver = false;
    float least = deepest[static_cast<std::size_t>(bz)];
    for (int z = bz + 1; z <= top && !neckOver; ++z) {
      least = std::min(least, deepest[static_cast<std::size_t>(z)]);
      neckOver = deepest[static_cast<std::size_t>(z)] >= least + 2.0f;
    }
    const int lowest =
        std::max(0, static_cast<int>(std::lround((floorZ + kTrunkOverTheFloor * H - v.origin.z()) / v.h)));
    int neck = -1;
    least = best;
    for (int z = bz - 1; z >= lowest && !neckOver; --z) {
      const float d = deepest[static_cast<std::size_t>(z)];
      if (d < least) least = d, neck = z;
      if (neck >= 0 && d >= least + 2.0f) break;
    }
    const bool tallHat = static_cast<float>(top - bz) > kHatOverTheBall * best;
    if (tallHat && !neckOver && neck >= 0 && least < kNeckUnderTheHead * best) {
      const int from = std::max(lowest, neck - static_cast<int>(std::lround(kTrunkUnderTheNeck * H / v.h)));
      float trunk = 0.0f;
      std::size_t trunkI = v.Size();
      for (int z = from; z < neck; ++z)
        for (int y = y0; y <= y1; ++y)
          for (int x = x0; x <= x1; ++x) {
            const std::size_t i = v.Index(x, y, z);
            if (v.inside[i] && v.depth[i] > trunk) trunk = v.depth[i], trunkI = i;
          }
      if (trunkI < v.Size() && least < kNeckThinnerThanTrunk * trunk && trunk >= kTrunkUnderTheHead * best)
        return trunkI;
    }
  }
  // The head's ball: coming down from the top, the depth grows to its
  // first greatest.
  int peak = top;
  while (peak > bz && deepest[static_cast<std::size_t>(peak - 1)] >= deepest[static_cast<std::size_t>(peak)]) --peak;
  if (peak <= z1 || top < 0) return bestI;
  const float headDepth = deepest[static_cast<std::size_t>(peak)];
  // (The depth rises all the way from the deepest voxel of the band up to
  // it, and ends much deeper than the band's, in a head more than a
  // quarter of the height wide: the band's deepest is the head's. Under a
  // smaller head the depth rising into it is the shoulders', or a hunched
  // back's under the head thrust forward.)
  if (headDepth < best + 2.0f || headDepth < kBigHeadDepth * H / v.h) return bestI;
  for (int z = bz; z < peak; ++z)
    if (deepest[static_cast<std::size_t>(z + 1)] < deepest[static_cast<std::size_t>(z)] - 0.5f) return bestI;
  const float under = static_cast<float>(peak) - headDepth;
  float below = 0.0f;
  std::size_t belowI = v.Size();
  for (int z = z0; z <= z1; ++z)
    for (int y = y0; y <= y1; ++y)
      for (int x = x0; x <= x1; ++x) {
        const std::size_t i = v.Index(x, y, z);
        if (v.inside[i] && v.depth[i] > below && static_cast<float>(z) + v.depth[i] <= under)
          below = v.depth[i], belowI = i;
      }
  if (below < 2.0f) return bestI;
  // A section much thinner than the trunk between that voxel and the head's
  // flank is either a neck, the head's ball rising on from it with no dip,
  // under which the trunk holds the root, or the
  // waist under a chest, the depth over it rising to the chest's greatest and
  // dipping again, however little, to the head's lowest part. The trunk's own
  // place is then the chest between the waist and that dip: its deepest voxel
  // is the root. (Left in the head, the root put the search for the hands and
  // the pieces above it in the wrong place.)
  int lz, ly, lx;
  v.Coords(belowI, lx, ly, lz);
  int narrow = lz;
  for (int z = lz; z <= bz; ++z)
    if (deepest[static_cast<std::size_t>(z)] < deepest[static_cast<std::size_t>(narrow)]) narrow = z;
  if (deepest[static_cast<std::size_t>(narrow)] >= kNeckThinnerThanTrunk * below) return belowI;
  int chest = narrow, dip = -1;
  for (int z = narrow + 1; z <= bz && dip < 0; ++z) {
    if (deepest[static_cast<std::size_t>(z)] > deepest[static_cast<std::size_t>(chest)]) chest = z;
    if (deepest[static_cast<std::size_t>(z)] < deepest[static_cast<std::size_t>(chest)] - 0.5f) dip = z;
  }
  if (dip < 0) {
    // No chest between: the section is a neck under the big head's ball.
    // Where the band's deepest voxel is deeper than the trunk under the
    // neck by two voxels or more, it lies in the head's ball: the torso's
    // root is the trunk's deepest voxel under the neck, the highest of the
    // deepest where the trunk is as deep over a stretch of its height (a
    // block's): the shoulders, whence the arms go out, lie at the trunk's
    // top, under the neck. (Left in the head, the root sought the hands
    // from there.) Hardly deeper than the trunk, it is the head's lowest
    // flank over a trunk that tapers up into it, and stays the root, but
    // for `underTheNeck`: a body refused with the root there is read once
    // more with it under the neck (so near the crown, the root can leave
    // the crown standing out as no extremity, and no neck is found).
    float trunk = 0.0f;
    for (int z = z0; z < narrow; ++z) trunk = std::max(trunk, deepest[static_cast<std::size_t>(z)]);
    if (trunk < 2.0f || (best < trunk + 2.0f && !underTheNeck)) return bestI;
    const float mid = (cx - v.origin.x()) / v.h;
    for (int z = narrow - 1; z >= z0; --z) {
      if (deepest[static_cast<std::size_t>(z)] < trunk) continue;
      std::size_t trunkI = bestI;
      float off = 0.0f;
      for (int y = y0; y <= y1; ++y)
        for (int x = x0; x <= x1; ++x) {
          const std::size_t i = v.Index(x, y, z);
          const float o = std::fabs(static_cast<float>(x) - mid);
          if (v.inside[i] && v.depth[i] >= trunk && (trunkI == bestI || o < off)) trunkI = i, off = o;
        }
      return trunkI;
    }
    return bestI;
  }
  float chestDepth = 0.0f;
  std::size_t chestI = bestI;
  for (int z = narrow; z < dip; ++z)
    for (int y = y0; y <= y1; ++y)
      for (int x = x0; x <= x1; ++x) {
        const std::size_t i = v.Index(x, y, z);
        if (v.inside[i] && v.depth[i] > chestDepth) chestDepth = v.depth[i], chestI = i;
      }
  return chestI;
}

// How many voxels of solid run on down voxel i's column under it.
int SolidUnder(const Volume& v, std::size_t i) {
  int x, y, z;
  v.Coords(i, x, y, z);
  int lo = z;
  while (lo > 0 && v.inside[v.Index(x, y, lo - 1)]) --lo;
  return z - lo;
}

// Whether the solid through voxel i, up and down its column, is thinner
// than `thick` (world units): a sheet, as a hat's brim is, not the round
// of a shoulder over the arm under it.
bool ThinSheetAt(const Volume& v, std::size_t i, float thick) {
  int x, y, z;
  v.Coords(i, x, y, z);
  int hi = z;
  while (hi + 1 < v.nz && v.inside[v.Index(x, y, hi + 1)]) ++hi;
  return static_cast<float>(hi - z + 1 + SolidUnder(v, i)) * v.h < thick;
}

// Whether no solid lies over voxel i within three voxels up its column: the
// top of a shoulder's cap, not the end of a hand hanging under its palm.
bool TopOfTheSolid(const Volume& v, std::size_t i) {
  int x, y, z;
  v.Coords(i, x, y, z);
  for (int zz = z + 1; zz < v.nz && zz <= z + 3; ++zz)
    if (v.inside[v.Index(x, y, zz)]) return false;
  return true;
}

// The body's centre line across (X): the middle of the trunk's core, the
// solid deepest inside over the middle of the height. The bounds' middle
// moves with whatever stands out on one side only (one arm raised and the
// other level, one arm lowered, a prop held out); arms, legs, props and
// the hem of a skirt are much thinner than the trunk, so its core is the
// trunk's alone. The core is what lies deeper than 0.6 of the band's
// greatest depth; each of its voxels counts by how much deeper, so that
// the middle moves smoothly with the surface, not by whole voxels. Answers
// `fallback` when the band holds no solid.
float TrunkCentreX(const Volume& v, float floorZ, float H, float fallback) {
  const int z0 = std::clamp(static_cast<int>(std::lround((floorZ + 0.3f * H - v.origin.z()) / v.h)), 0, v.nz - 1);
  const int z1 = std::clamp(static_cast<int>(std::lround((floorZ + 0.7f * H - v.origin.z()) / v.h)), 0, v.nz - 1);
  const std::size_t slab = static_cast<std::size_t>(v.nx) * static_cast<std::size_t>(v.ny);
  const std::size_t begin = slab * static_cast<std::size_t>(z0), end = slab * static_cast<std::size_t>(z1 + 1);
  float deepest = 0.0f;
  for (std::size_t i = begin; i < end; ++i) deepest = std::max(deepest, v.depth[i]);
  double sum = 0.0, weight = 0.0;
  for (std::size_t i = begin; i < end; ++i) {
    const double w = v.depth[i] - 0.6 * deepest;
    if (w <= 0.0) continue;
    sum += w * static_cast<double>(i % static_cast<std::size_t>(v.nx)), weight += w;
  }
  if (!(weight > 0.0)) return fallback;
  return v.origin.x() + v.h * static_cast<float>(sum / weight);
}

// How far the solid is from a convex lump, read from its horizontal slices:
// the square root of a convex body's slice area is a concave function of the
// height (a ball, an egg, a block or a drum), so it never dips under the
// chord between two slices. A body's neck under its head, its ankles over
// its feet or its legs' parting under the hips make it dip. Answers the
// deepest dip under the profile's concave hull, as a share of the profile's
// greatest value (0 for a convex solid, up to voxel noise).
// Bodies dip by 0.15 or more, heavy ones with their arms at their sides too.
constexpr float kLumpDip = 0.08f;
float SlicesDipUnderTheirHull(const Volume& v) {
  const std::size_t slab = static_cast<std::size_t>(v.nx) * static_cast<std::size_t>(v.ny);
  std::vector<double> r(static_cast<std::size_t>(v.nz), 0.0);
  for (int z = 0; z < v.nz; ++z) {
    const auto b = v.inside.begin() + static_cast<std::ptrdiff_t>(slab * static_cast<std::size_t>(z));
    r[static_cast<std::size_t>(z)] = std::sqrt(static_cast<double>(std::count(b, b + static_cast<std::ptrdiff_t>(slab), 1)));
  }
  // The upper hull of the profile over the slices that hold solid.
  std::vector<int> hull;
  for (int z = 0; z < v.nz; ++z) {
    if (!(r[static_cast<std::size_t>(z)] > 0.0)) continue;
    while (hull.size() >= 2) {
      const int a = hull[hull.size() - 2], b = hull.back();
      const double ra = r[static_cast<std::size_t>(a)], rb = r[static_cast<std::size_t>(b)];
      if ((rb - ra) * (z - a) > (r[static_cast<std::size_t>(z)] - ra) * (b - a)) break;
      hull.pop_back();
    }
    hull.push_back(z);
  }
  const double most = *std::max_element(r.begin(), r.end());
  double dip = 0.0;
  for (std::size_t k = 0; k + 1 < hull.size(); ++k) {
    const int a = hull[k], b = hull[k + 1];
    const double ra = r[static_cast<std::size_t>(a)], rb = r[static_cast<std::size_t>(b)];
    for (int z = a + 1; z < b; ++z) dip = std::max(dip, ra + (rb - ra) * (z - a) / (b - a) - r[static_cast<std::size_t>(z)]);
  }
  return most > 0.0 ? static_cast<float>(dip / most) : 0.0f;
}

// The side's outline in slice `z`: how many voxels out from column `mid`
// (on side `sgn`: +1 out along +x) the farthest solid lies within `reach`
// rows of depth `y0`, and that voxel; -1 and v.Size() where there is none.
int OutlineAt(const Volume& v, int mid, int sgn, int y0, int reach, int z, std::size_t& at) {
  int out = -1;
  at = v.Size();
  for (int y = std::max(0, y0 - reach); y <= std::min(v.ny - 1, y0 + reach); ++y)
    for (int d = 0;; ++d) {
      const int x = mid + sgn * d;
      if (x < 0 || x >= v.nx) break;
      if (d > out && v.inside[v.Index(x, y, z)]) out = d, at = v.Index(x, y, z);
    }
  return out;
}

// Whether the solid at voxel `at` of slice `z` is a leg standing apart from
// the other: its part of the slice keeps clear of column `mid` (the centre
// line). A skirt, a robe or a coat's back goes round both legs, and the
// trunk spans the centre line above the crotch.
bool LegApartAt(const Volume& v, int mid, int z, std::size_t at) {
  std::vector<std::int32_t> label;
  std::vector<Section> parts;
  SliceParts(v, z, label, parts);
  int x, y, zz;
  v.Coords(at, x, y, zz);
  const std::int32_t part = label[static_cast<std::size_t>(y) * static_cast<std::size_t>(v.nx) + x];
  if (part < 0) return false;
  const float midX = v.Center(v.Index(std::clamp(mid, 0, v.nx - 1), 0, z)).x();
  const Section& p = parts[static_cast<std::size_t>(part)];
  return midX < p.lo.x() || midX > p.hi.x();
}

// Cloth flaring out under a hanging arm (a skirt, a robe, a coat): followed
// down from slice `zHand` (past the elbow's and the forearm's narrowing,
// and the waist's of a heavy trunk over its hips) to slice `zEnd`, the
// side's outline (see OutlineAt) steps in by two voxels or more from its
// farthest there (past the hand's tip, or a sleeve's rim over the wrist)
// and then out again by more than three voxels past its narrowest since:
// the cloth's flare under the hand. An arm hanging against the side steps
// in onto the thigh, which narrows on down to the knee. With `legsApart`,
// the outline stepping out counts only where the slice's solid there
// reaches across the centre column (see LegApartAt): a cloth's flare
// reaches round the legs, while under an arm sunk in a heavy trunk over
// legs spread apart the outline steps in onto the thigh and then runs on
// out down the leg, a part of the slice of its own. `ontoALeg`, where
// given, tells whether the outline went out again on a leg standing apart
// from the other: on legs set wide the thigh's outer side goes out too,
// under a wrist's rim, a bulging forearm or the hand's tip.
bool ClothFlaresUnder(const Volume& v, int mid, int sgn, int y0, int reach, int zHand, int zEnd, bool legsApart,
                      bool* ontoALeg = nullptr) {
  if (ontoALeg != nullptr) *ontoALeg = false;
  int mostOut = -1, least = -1;
  for (int z = std::min(zHand, v.nz - 1); z > zEnd && z >= 0; --z) {
    std::size_t at;
    const int out = OutlineAt(v, mid, sgn, y0, reach, z, at);
    if (out < 0) return false;
    if (least < 0 && mostOut >= 0 && out <= mostOut - 2) least = out;
    if (least >= 0) {
      if (out > least + 3) {
        const bool leg = (legsApart || ontoALeg != nullptr) && LegApartAt(v, mid, z, at);
        if (!legsApart || !leg) {
          if (ontoALeg != nullptr) *ontoALeg = leg;
          return true;
        }
      }
      least = std::min(least, out);
    }
    mostOut = std::max(mostOut, out);
  }
  return false;
}

// Arms hanging straight down a heavy trunk (bulky hips as wide as the
// arms' outer sides) sink into it all the way from the armpit: the hand
// stands out of nothing, only its fingers' ends clear of the thigh, and the
// side is left with the shoulder's cap. The outline of that side, the
// solid farthest out from the centre line `cx` in each slice within an
// eighth of the height of the cap's depth, followed down from the cap
// `cap` (on side `sgn`: +1 out along +x), keeps the arm's and the hand's
// outer side, and steps in onto the thigh where the fingers end. Answers
// the outermost voxel of the last slice before the outline steps in by two
// voxels or more and stays in for three slices, below `endBelow` (the
// elbow's and the forearm's narrowing lie higher up) and above `floorZ`;
// or v.Size() where the cap has solid right above it (no top of an arm),
// where the outline does not go on from the cap, leaps out or in by more
// than three voxels from one slice to the next (an arm away from the body,
// the hips' flare), never steps in so, or steps out again further down, by
// `floorZ` (cloth flaring out under the arm, see ClothFlaresUnder: the step
// was a sleeve's rim or the hand's tip over the cloth, not the thigh).
// `goesOn`, where given, tells whether the outline went on from the cap all
// the way down to `floorZ` without a leap (it answers v.Size() then too
// where it never stepped in: the arm lies against the trunk and the thigh
// all its length, the hand's tip no step on the outline). `stepOverALeg`,
// where given, gets the outermost voxel over a step after which the outline
// goes out again on a leg standing apart from the other (v.Size() where
// there is none): the hand's end, or a wrist's rim or a forearm's bulge a
// little above it, found so only failing every other reading.
std::size_t HandDownTheOutline(const Volume& v, std::size_t cap, int sgn, float cx, float floorZ, float endBelow,
                               float H, bool legsApart, bool* goesOn = nullptr, std::size_t* stepOverALeg = nullptr) {
  if (goesOn != nullptr) *goesOn = false;
  if (stepOverALeg != nullptr) *stepOverALeg = v.Size();
  const float h = v.h;
  int x0, y0, zc;
  v.Coords(cap, x0, y0, zc);
  for (int z = zc + 1; z < v.nz && z <= zc + 3; ++z)
    if (v.inside[v.Index(x0, y0, z)]) return v.Size();
  const int capOut = static_cast<int>(std::lround(std::fabs(v.Center(cap).x() - cx) / h));
  const int reach = static_cast<int>(std::ceil(0.12f * H / h));
  const int mid = static_cast<int>(std::lround((cx - v.origin.x()) / h));
  const int zStop = static_cast<int>(std::lround((floorZ - v.origin.z()) / h));
  const int zHand = static_cast<int>(std::floor((endBelow - v.origin.z()) / h));
  int prevOut = -1, mostOut = -1, inRun = 0;
  std::size_t prevAt = v.Size(), foot = v.Size();
  for (int z = zc - 1; z > zStop && z >= 0; --z) {
    std::size_t at;
    const int out = OutlineAt(v, mid, sgn, y0, reach, z, at);
    if (out < 0 || (prevOut < 0 && out < capOut - 2) || (prevOut >= 0 && std::abs(out - prevOut) > 3)) return v.Size();
    if (mostOut >= 0 && out < mostOut - 1 && v.origin.z() + h * static_cast<float>(z) < endBelow) {
      if (inRun++ == 0) foot = prevAt;
      if (inRun >= 3) {
        bool ontoALeg = false;
        if (!ClothFlaresUnder(v, mid, sgn, y0, reach, zHand, zStop, legsApart, &ontoALeg)) return foot;
        if (stepOverALeg != nullptr && ontoALeg) *stepOverALeg = foot;
        return v.Size();
      }
    } else {
      inRun = 0;
    }
    mostOut = std::max(mostOut, out);
    prevOut = out, prevAt = at;
  }
  if (goesOn != nullptr) *goesOn = prevOut >= 0;
  return v.Size();
}

// Each side whose hand is still `capOverAStep` (its shoulder's cap, over an
// arm whose outline stepped in at voxel `step` above a leg set apart, see
// HandDownTheOutline) takes the extremity `tipAt` makes there, unless it is
// used already.
template <class TipAt>
void TakeTheStepsOverLegsApart(std::size_t hand[2], const std::size_t capOverAStep[2], const std::size_t step[2],
                               std::vector<char>& used, TipAt&& tipAt) {
  constexpr std::size_t none = std::numeric_limits<std::size_t>::max();
  for (int s = 0; s < 2; ++s) {
    if (capOverAStep[s] == none || hand[s] != capOverAStep[s]) continue;
    const std::size_t k = tipAt(step[s]);
    if (k == hand[1 - s] || used[k]) continue;
    used[hand[s]] = 0;
    hand[s] = k, used[k] = 1;
  }
}

// Least persistence (share of the height) of a hand's end read on the
// model's surface (see SurfaceHandEnds): the fingers of a hand pressed
// against a thigh stand out of the surface by their length or more; the
// ripples of a surface, much less.
constexpr float kSurfaceHandPersistence = 0.01f;

// A side's hand lying farther out from the centre line than this (share of
// the height) is at the end of a level or a lowered arm: no trunk is that
// wide, and the surface is not read for a hand sunk in it.
constexpr float kSurfaceHandAskOut = 0.25f;

// A hand sunk whole into a heavy trunk, with no trace of it anywhere, is
// placed with its end this share of the height over the floor (arms hanging
// at the sides reach about so low), this share inside the solid's outline.
constexpr float kSunkHandTip = 0.36f;
constexpr float kSunkHandInset = 0.025f;
// A skirt's flare about the hands' height: over this band (share of the
// height) up from there, the outline steps in by this much within this
// rise at the cloth's top, and lies this much farther out at the hands
// than at its least.
constexpr float kFlareBand = 0.25f;
constexpr float kFlareStep = 0.025f;
constexpr float kFlareStepRise = 0.03f;
constexpr float kFlareOut = 0.03f;

// The edges of a surface, built once for any number of rings (see
// SurfaceHandEnds): each edge once, its ends' open marks, and each point's
// neighbours.
struct SurfaceEdges {
  std::vector<std::uint64_t> edges;   // (lower end << 32 | higher end), sorted
  std::vector<std::uint8_t> rim;      // 1 at an end of an open edge (of one triangle only)
  std::vector<std::uint64_t> open;    // the open edges, as `edges`
  std::vector<std::uint32_t> degree;  // point i's neighbours: to[degree[i]] .. to[degree[i + 1]]
  std::vector<std::uint32_t> to;
};

// Whether the soup has points to read; fills `g`.
bool BuildSurfaceEdges(const Soup& soup, SurfaceEdges& g) {
  const std::size_t n = soup.points.size();
  if (n == 0 || soup.points.size() >= std::numeric_limits<std::uint32_t>::max()) return false;
  // Points at the same place (a seam split for its normals) are one.
  std::vector<std::uint32_t> byPlace(n), same(n);
  std::iota(byPlace.begin(), byPlace.end(), 0u);
  auto place = [&](std::uint32_t i) { return std::tuple(soup.points[i].x(), soup.points[i].y(), soup.points[i].z()); };
  std::sort(byPlace.begin(), byPlace.end(), [&](std::uint32_t l, std::uint32_t r) { return place(l) < place(r); });
  for (std::size_t k = 0; k < n; ++k)
    same[byPlace[k]] = k > 0 && place(byPlace[k]) == place(byPlace[k - 1]) ? same[byPlace[k - 1]] : byPlace[k];
  std::vector<std::uint64_t>& edges = g.edges;
  edges.reserve(3 * soup.triangles.size());
  for (const auto& t : soup.triangles)
    for (int e = 0; e < 3; ++e) {
      const std::uint32_t u = same[t[e]], w = same[t[(e + 1) % 3]];
      if (u != w) edges.push_back(static_cast<std::uint64_t>(std::min(u, w)) << 32 | std::max(u, w));
    }
  std::sort(edges.begin(), edges.end());
  // Open edges (of one triangle only) mark their ends.
  std::vector<std::uint8_t>& rim = g.rim;
  std::vector<std::uint32_t>& degree = g.degree;
  rim.assign(n, 0);
  degree.assign(n + 1, 0);
  std::size_t unique = 0;
  for (std::size_t k = 0; k < edges.size();) {
    std::size_t e = k + 1;
    while (e < edges.size() && edges[e] == edges[k]) ++e;
    const std::uint32_t u = static_cast<std::uint32_t>(edges[k] >> 32), w = static_cast<std::uint32_t>(edges[k]);
    if (e == k + 1) rim[u] = rim[w] = 1, g.open.push_back(edges[k]);
    ++degree[u + 1], ++degree[w + 1];
    edges[unique++] = edges[k];
    k = e;
  }
  edges.resize(unique);
  for (std::size_t i = 0; i < n; ++i) degree[i + 1] += degree[i];
  std::vector<std::uint32_t>& to = g.to;
  to.assign(degree[n], 0);
  {
    std::vector<std::uint32_t> fill(degree.begin(), degree.end() - 1);
    for (const std::uint64_t e : edges) {
      const std::uint32_t u = static_cast<std::uint32_t>(e >> 32), w = static_cast<std::uint32_t>(e);
      to[fill[u]++] = w, to[fill[w]++] = u;
    }
  }
  return true;
}

// The top (highest point) of the run of open edges (a sheet's edge, a hem,
// a cuff) each point lies on, its edges joined end to end; NaN off every
// open edge.
std::vector<float> OpenRunTops(const Soup& soup, const SurfaceEdges& g) {
  const std::size_t n = soup.points.size();
  std::vector<std::int32_t> up(n);
  std::iota(up.begin(), up.end(), 0);
  for (const std::uint64_t e : g.open) {
    const std::int32_t r = grid::SetRoot(up, static_cast<std::int32_t>(e >> 32)),
                       q = grid::SetRoot(up, static_cast<std::int32_t>(static_cast<std::uint32_t>(e)));
    if (r != q) up[static_cast<std::size_t>(std::max(r, q))] = std::min(r, q);
  }
  std::vector<float> top(n, -std::numeric_limits<float>::infinity());
  for (std::size_t i = 0; i < n; ++i)
    if (g.rim[i]) {
      float& t = top[static_cast<std::size_t>(grid::SetRoot(up, static_cast<std::int32_t>(i)))];
      t = std::max(t, soup.points[i].z());
    }
  for (std::size_t i = 0; i < n; ++i)
    top[i] = g.rim[i] ? top[static_cast<std::size_t>(grid::SetRoot(up, static_cast<std::int32_t>(i)))]
                      : std::numeric_limits<float>::quiet_NaN();
  return top;
}

// The ends of hands hanging against a heavy trunk, read on the model's
// surface. The solid may join such an arm to the trunk and its hand to the
// thigh all the way down (the gap between them narrower than a voxel),
// while the surface still parts the fingers from the leg: the distance
// along the surface's edges from a ring round the trunk at height `ringZ`
// has a maximum at the fingers' ends that persists by their length at
// least. Each side's (0: +x of `cx`, 1: -x) is the most persistent maximum
// under the ring, above `lowZ`, at least `offCentre` out from the centre
// line and in front of `tailY`, off any open edge (a sleeve's, a skirt's or
// a cape's hem is no hand); NaN where there is none. Only the pieces of the
// surface the ring crosses are read.
void SurfaceHandEnds(const Soup& soup, const SurfaceEdges& g, float ringZ, float cx, float H, float lowZ,
                     float offCentre, float tailY, Eigen::Vector3f out[2], float least = kSurfaceHandPersistence) {
  for (int s = 0; s < 2; ++s) out[s] = Eigen::Vector3f::Constant(std::numeric_limits<float>::quiet_NaN());
  const std::size_t n = soup.points.size();
  if (g.rim.size() != n) return;
  const std::vector<std::uint64_t>& edges = g.edges;
  const std::vector<std::uint8_t>& rim = g.rim;
  const std::vector<std::uint32_t>& degree = g.degree;
  const std::vector<std::uint32_t>& to = g.to;
  // Distances along the edges from the ring.
  std::vector<float> dist(n, std::numeric_limits<float>::infinity());
  using Item = std::pair<float, std::uint32_t>;
  std::priority_queue<Item, std::vector<Item>, std::greater<Item>> queue;
  auto source = [&](std::uint32_t i) {
    if (dist[i] > 0.0f) dist[i] = 0.0f, queue.push({0.0f, i});
  };
  for (const std::uint64_t e : edges) {
    const std::uint32_t u = static_cast<std::uint32_t>(e >> 32), w = static_cast<std::uint32_t>(e);
    const float zu = soup.points[u].z() - ringZ, zw = soup.points[w].z() - ringZ;
    if ((zu <= 0.0f) != (zw <= 0.0f) || std::fabs(zu) < 0.01f * H) source(u), source(w);
  }
  if (queue.empty()) return;
  std::vector<std::uint32_t> reached;
  while (!queue.empty()) {
    const auto [d, u] = queue.top();
    queue.pop();
    if (d > dist[u]) continue;
    reached.push_back(u);
    for (std::uint32_t k = degree[u]; k < degree[u + 1]; ++k) {
      const std::uint32_t w = to[k];
      const float nd = d + (soup.points[w] - soup.points[u]).norm();
      if (nd < dist[w]) dist[w] = nd, queue.push({nd, w});
    }
  }
  // Persistent maxima: the superlevel sets' parts, joined by decreasing
  // distance; a part's peak persists down to where it joins a higher one.
  std::sort(reached.begin(), reached.end(),
            [&](std::uint32_t l, std::uint32_t r) { return dist[l] > dist[r] || (dist[l] == dist[r] && l < r); });
  std::vector<std::int32_t> setOf(n, -1);
  std::vector<std::int32_t> up(reached.size());
  std::vector<std::uint32_t> peak(reached.size());
  float best[2] = {least * H, least * H};
  auto take = [&](std::uint32_t p, float persistence) {
    const Eigen::Vector3f& q = soup.points[p];
    const int s = q.x() >= cx ? 0 : 1;
    if (rim[p] || q.z() >= ringZ || q.z() <= lowZ || std::fabs(q.x() - cx) < offCentre || q.y() > tailY) return;
    if (persistence >= best[s]) best[s] = persistence, out[s] = q;
  };
  for (std::size_t k = 0; k < reached.size(); ++k) {
    const std::uint32_t u = reached[k];
    setOf[u] = static_cast<std::int32_t>(k);
    up[k] = static_cast<std::int32_t>(k), peak[k] = u;
    for (std::uint32_t e = degree[u]; e < degree[u + 1]; ++e) {
      const std::int32_t c = setOf[to[e]];
      if (c < 0) continue;
      std::int32_t r = grid::SetRoot(up, c), mine = grid::SetRoot(up, static_cast<std::int32_t>(k));
      if (r == mine) continue;
      // The lower peak ends here.
      if (dist[peak[static_cast<std::size_t>(r)]] < dist[peak[static_cast<std::size_t>(mine)]]) std::swap(r, mine);
      take(peak[static_cast<std::size_t>(mine)], dist[peak[static_cast<std::size_t>(mine)]] - dist[u]);
      up[static_cast<std::size_t>(mine)] = r;
    }
  }
}

}  // namespace

Status NotHumanoid(BodyAnalysis& a, std::string why) {
  a.failure = std::move(why);
  return Status::NotHumanoid;
}

void SurfaceHandEndsUnder(const BodyAnalysis& a, float ringZ, float cx, float lowZ, float offCentre, float tailY,
                          Eigen::Vector3f out[2]) {
  for (int s = 0; s < 2; ++s) out[s] = Eigen::Vector3f::Constant(std::numeric_limits<float>::quiet_NaN());
  SurfaceEdges edges;
  if (!BuildSurfaceEdges(a.soup, edges)) return;
  SurfaceHandEnds(a.soup, edges, ringZ, cx, a.height, lowZ, offCentre, tailY, out);
}

void SliceParts(const Volume& vol, int z, std::vector<std::int32_t>& label, std::vector<Section>& parts) {
  const int nx = vol.nx, ny = vol.ny;
  label.assign(static_cast<std::size_t>(nx) * ny, -1);
  parts.clear();
  if (z < 0 || z >= vol.nz) return;
  std::vector<int> stack;
  for (int s = 0; s < nx * ny; ++s) {
    if (label[static_cast<std::size_t>(s)] >= 0 || !vol.inside[vol.Index(s % nx, s / nx, z)]) continue;
    const std::int32_t id = static_cast<std::int32_t>(parts.size());
    Section sec;
    sec.lo = Eigen::Vector3f::Constant(std::numeric_limits<float>::max());
    sec.hi = -sec.lo;
    Eigen::Vector3d sum = Eigen::Vector3d::Zero();
    label[static_cast<std::size_t>(s)] = id;
    stack.push_back(s);
    while (!stack.empty()) {
      const int c = stack.back();
      stack.pop_back();
      const int x = c % nx, y = c / nx;
      const Eigen::Vector3f p = vol.Center(vol.Index(x, y, z));
      sum += p.cast<double>();
      sec.lo = sec.lo.cwiseMin(p);
      sec.hi = sec.hi.cwiseMax(p);
      sec.area += 1.0f;
      for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx) {
          const int xx = x + dx, yy = y + dy;
          if (xx < 0 || yy < 0 || xx >= nx || yy >= ny) continue;
          const int cc = yy * nx + xx;
          if (label[static_cast<std::size_t>(cc)] >= 0 || !vol.inside[vol.Index(xx, yy, z)]) continue;
          label[static_cast<std::size_t>(cc)] = id;
          stack.push_back(cc);
        }
    }
    sec.centroid = (sum / sec.area).cast<float>();
    sec.level = vol.origin.z() + vol.h * static_cast<float>(z);
    parts.push_back(sec);
  }
}

PlaneCut CutByPlane(const Volume& vol, const Eigen::Vector3f& centre, const Eigen::Vector3f& normal, float radius) {
  PlaneCut cut;
  const Eigen::Vector3f n = normal.normalized();
  const Eigen::Vector3f helper = std::fabs(n.x()) < 0.9f ? Eigen::Vector3f::UnitX() : Eigen::Vector3f::UnitY();
  const Eigen::Vector3f u = n.cross(helper).normalized();
  const Eigen::Vector3f w = n.cross(u);
  const float step = 0.5f * vol.h;
  const int r = std::max(1, static_cast<int>(std::ceil(radius / step)));
  const int side = 2 * r + 1;
  auto solid = [&](int i, int j) {
    const Eigen::Vector3f p = centre + (static_cast<float>(i - r) * step) * u + (static_cast<float>(j - r) * step) * w;
    const Eigen::Vector3f q = (p - vol.origin) / vol.h;
    const int x = static_cast<int>(std::lround(q.x())), y = static_cast<int>(std::lround(q.y())),
              z = static_cast<int>(std::lround(q.z()));
    if (x < 0 || y < 0 || z < 0 || x >= vol.nx || y >= vol.ny || z >= vol.nz) return false;
    return vol.inside[vol.Index(x, y, z)] != 0;
  };
  // Start at the solid sample nearest the centre.
  int si = -1, sj = -1;
  for (int ring = 0; ring <= r && si < 0; ++ring)
    for (int i = r - ring; i <= r + ring && si < 0; ++i)
      for (int j = r - ring; j <= r + ring; ++j)
        if ((std::abs(i - r) == ring || std::abs(j - r) == ring) && solid(i, j)) {
          si = i, sj = j;
          break;
        }
  if (si < 0) return cut;
  std::vector<std::uint8_t> seen(static_cast<std::size_t>(side) * side, 0);
  std::vector<std::pair<int, int>> stack{{si, sj}};
  seen[static_cast<std::size_t>(si) * side + sj] = 1;
  double n0 = 0, su = 0, sw = 0, suu = 0, sww = 0, suw = 0;
  while (!stack.empty()) {
    const auto [i, j] = stack.back();
    stack.pop_back();
    const double a = (i - r) * step, b = (j - r) * step;
    n0 += 1, su += a, sw += b, suu += a * a, sww += b * b, suw += a * b;
    const int di[4] = {1, -1, 0, 0}, dj[4] = {0, 0, 1, -1};
    for (int k = 0; k < 4; ++k) {
      const int ii = i + di[k], jj = j + dj[k];
      if (ii < 0 || jj < 0 || ii >= side || jj >= side) continue;
      std::uint8_t& sflag = seen[static_cast<std::size_t>(ii) * side + jj];
      if (sflag || !solid(ii, jj)) continue;
      sflag = 1;
      stack.push_back({ii, jj});
    }
  }
  const double mu = su / n0, mw = sw / n0;
  const double cuu = suu / n0 - mu * mu, cww = sww / n0 - mw * mw, cuw = suw / n0 - mu * mw;
  const double tr = 0.5 * (cuu + cww), det = cuu * cww - cuw * cuw;
  const double disc = std::sqrt(std::max(0.0, tr * tr - det));
  cut.found = true;
  cut.centroid = centre + static_cast<float>(mu) * u + static_cast<float>(mw) * w;
  cut.area = static_cast<float>(n0) * step * step;
  cut.major = static_cast<float>(4.0 * std::sqrt(std::max(0.0, tr + disc)));
  cut.minor = static_cast<float>(4.0 * std::sqrt(std::max(0.0, tr - disc)));
  return cut;
}

namespace {

// Follows a limb up the solid from the extremity at `voxel`, slice by slice:
// in each slice, of the sections that overlap the one followed below, the
// one reaching farthest out on side `side` (0: +x, 1: -x) where `outer`,
// least far out otherwise. The height (world) of the first slice where that
// section reaches across the centre line `cx`, the limb joined to the trunk
// (or the legs to each other at the crotch); infinity where it has not by
// the height `until`, or where nothing overlaps it any more. With `steep`,
// followed on up to `until` (into the trunk), also whether the section's
// reach out on the side stayed all the way up within `inward` times the
// height climbed (and a voxel) of its reach at the start: the outline of a
// straight limb rising steeply.
float LimbJoinsTheTrunkAt(const Volume& v, std::size_t voxel, float cx, int side, bool outer, float until,
                          float inward = 0.0f, bool* steep = nullptr) {
  int x, y, z;
  v.Coords(voxel, x, y, z);
  std::vector<std::int32_t> label;
  std::vector<Section> parts;
  SliceParts(v, z, label, parts);
  std::vector<int> cells;
  const std::int32_t first = label[static_cast<std::size_t>(y) * static_cast<std::size_t>(v.nx) + x];
  for (std::size_t c = 0; c < label.size(); ++c)
    if (first >= 0 && label[c] == first) cells.push_back(static_cast<int>(c));
  auto reach = [&](const Section& sec) { return side == 0 ? sec.hi.x() - cx : cx - sec.lo.x(); };
  const float startZ = v.origin.z() + v.h * static_cast<float>(z);
  const float startReach = first >= 0 ? reach(parts[static_cast<std::size_t>(first)]) : 0.0f;
  if (steep != nullptr) *steep = first >= 0;
  float joined = std::numeric_limits<float>::infinity();
  for (++z; z < v.nz && !cells.empty(); ++z) {
    const float level = v.origin.z() + v.h * static_cast<float>(z);
    if (level > until) break;
    SliceParts(v, z, label, parts);
    std::int32_t best = -1;
    for (int c : cells) {
      const std::int32_t id = label[static_cast<std::size_t>(c)];
      if (id < 0 || id == best) continue;
      const float r = reach(parts[static_cast<std::size_t>(id)]);
      if (best < 0 ||
          (outer ? r > reach(parts[static_cast<std::size_t>(best)]) : r < reach(parts[static_cast<std::size_t>(best)])))
        best = id;
    }
    if (best < 0) {
      if (steep != nullptr) *steep = false;
      break;
    }
    const Section& sec = parts[static_cast<std::size_t>(best)];
    if (steep != nullptr && reach(sec) < startReach - inward * (level - startZ) - v.h) *steep = false;
    if (sec.lo.x() <= cx && sec.hi.x() >= cx && !std::isfinite(joined)) joined = sec.level;
    if (std::isfinite(joined) && steep == nullptr) break;
    cells.clear();
    for (std::size_t c = 0; c < label.size(); ++c)
      if (label[c] == best) cells.push_back(static_cast<int>(c));
  }
  return joined;
}

// The analysis of AnalyseBody; with `mayLeaveOutCloth`, it may run again
// on the model without a skirt's or a robe's piece that hides the hands.
// With `handsByTheFeet`, it reads hands resting beside the feet (see the
// extremities); `onTheFloor`, where given, says whether it refused the
// body for more than two limbs standing on the floor and no hand found.
// With `legsApart`, it reads an arm sunk in a heavy trunk down its outline
// over a leg spread apart (see ClothFlaresUnder); `handless`, where given,
// says whether it refused the body on two feet for a side with no hand.
// With `beforeTheLegs`, a side that no reading finds a hand for takes one
// hanging in front of the shin or behind it (see the extremities). With
// `rootUnderTheNeck`, the torso's root under a big head's neck is the
// trunk's however little deeper the head's lowest flank is (see TorsoRoot).
Status Analyse(const Model& model, BodyAnalysis& a, Progress* progress, float p0, float p1, bool mayLeaveOutCloth,
               const std::vector<std::uint8_t>* carve = nullptr, const Eigen::Vector3f* handsAt = nullptr,
               bool handsByTheFeet = false, bool* onTheFloor = nullptr, bool legsApart = false,
               bool* handless = nullptr, bool beforeTheLegs = false, bool rootUnderTheNeck = false) {
  auto report = [&](float t) { return Report(progress, p0 + (p1 - p0) * t); };
  if (!report(0.0f)) return Status::Cancelled;
  if (Status s = GatherSoup(model, a.soup); s != Status::Ok) {
    a.failure = "solid: the model has no usable triangle (empty, or only degenerate faces)";
    return s;
  }
  const Eigen::Vector3f ext = a.soup.hi - a.soup.lo;
  a.height = ext.z();
  a.floorZ = a.soup.lo.z();
  a.centreX = 0.5f * (a.soup.lo.x() + a.soup.hi.x());
  const float H = a.height;
  // A humanoid stands: it has height, some width and some depth, and is
  // neither a wall nor a carpet.
  if (!(H > 0.0f) || !std::isfinite(H)) return NotHumanoid(a, "solid: the model has no height; is the model upright?");
  if (ext.x() > kMostWidthPerHeight * H || ext.y() > kMostDepthPerHeight * H)
    return NotHumanoid(a, "solid: the model is much wider or deeper than it is tall; is the model upright, or "
                          "lying down?");
  if (ext.x() < 0.05f * H || ext.y() < 0.02f * H)
    return NotHumanoid(a, "solid: the model is flat (no width or no depth); is it a humanoid body?");
  if (!BuildVolume(a.soup, a.soup.lo, a.soup.hi, H / kResolution, a.vol))
    return NotHumanoid(a, "solid: the model's surface encloses no solid");
  // (The solid as built, where some of it is taken out round the hands.)
  Volume whole;
  if (carve != nullptr && carve->size() == a.vol.Size()) whole = a.vol, CarveVolume(a.vol, *carve);
  if (!report(0.45f)) return Status::Cancelled;
  const Volume& v = a.vol;
  {
    // Head, arms and legs leave most of a body's box empty; a solid that
    // fills nearly half of it (a ball, a block) has no limbs standing out.
    // A heavy body with its arms hanging against its sides fills as much,
    // but its slices still narrow at the neck or the ankles or part at the
    // legs, which no convex lump's do.
    std::size_t filled = 0;
    for (std::uint8_t c : v.inside) filled += c;
    const Eigen::Vector3f box = (a.soup.hi - a.soup.lo) / v.h + Eigen::Vector3f::Ones();
    const double fill = static_cast<double>(filled) / (static_cast<double>(box.x()) * box.y() * box.z());
    if (fill > 0.45 && SlicesDipUnderTheirHull(v) < kLumpDip)
      return NotHumanoid(a, "solid: the model is one compact block that fills most of its bounds, with no limbs "
                            "standing out; is it a humanoid body?");
  }
  a.centreX = TrunkCentreX(v, a.floorZ, H, a.centreX);
  const float h = v.h;
  auto toIndex = [&](const Eigen::Vector3f& p, int& x, int& y, int& z) {
    const Eigen::Vector3f q = (p - v.origin) / h;
    x = std::clamp(static_cast<int>(std::lround(q.x())), 0, v.nx - 1);
    y = std::clamp(static_cast<int>(std::lround(q.y())), 0, v.ny - 1);
    z = std::clamp(static_cast<int>(std::lround(q.z())), 0, v.nz - 1);
  };

  // Root: the deepest voxel of the torso.
  {
    const std::size_t root = TorsoRoot(v, a.soup.lo, a.soup.hi, a.centreX, a.floorZ, H, rootUnderTheNeck);
    if (root >= v.Size())
      return NotHumanoid(a, "torso: no thick part near the middle of the height; is the model upright?");
    a.root = root;
  }
  Geodesic(v, a.root, a.geo, a.parent);
  if (!report(0.65f)) return Status::Cancelled;

  const std::vector<std::size_t> order = ByDecreasingDistance(v, a.geo);
  if (order.size() < 64) return NotHumanoid(a, "solid: too small a solid is joined to the torso");
  std::vector<std::int32_t> compact(v.Size(), -1);
  const auto nb = Neighbours26(v);

  // Extremities: maxima of the geodesic distance that persist.
  std::vector<Tip> tips = PersistentMaxima(a.geo, order, nb, compact);
  std::sort(tips.begin(), tips.end(), [](const Tip& l, const Tip& r) { return l.persistence > r.persistence; });
  const float minPersistence = kTipPersistence * H / h;
  std::vector<Tip> weak;     // too faint for extremities of their own; hands at most
  std::vector<Tip> pressed;  // fainter still: hands pressed against a leg at most
  std::vector<Tip> faintest;  // faintest of all: a hand at most where its twin stands
  while (!tips.empty() && tips.back().persistence < minPersistence) {
    if (tips.back().persistence >= kWeakHandPersistence * H / h)
      weak.push_back(tips.back());
    else if (tips.back().persistence >= kPressedHandPersistence * H / h)
      pressed.push_back(tips.back());
    else if (tips.back().persistence >= kTwinHandPersistence * H / h)
      faintest.push_back(tips.back());
    tips.pop_back();
  }
  std::reverse(weak.begin(), weak.end());
  if (weak.size() > 12) weak.resize(12);
  std::reverse(pressed.begin(), pressed.end());
  if (pressed.size() > kMostPressed) pressed.resize(kMostPressed);
  if (tips.empty())
    return NotHumanoid(a, "extremities: nothing stands out of the solid (no head, hands or feet); is it a humanoid "
                          "body?");
  if (tips.size() > 12) tips.resize(12);
  if (!report(0.8f)) return Status::Cancelled;

  std::vector<std::size_t> tails;
  // Which extremity is which: the feet are the lowest on each side of the
  // centre, the hands the farthest out on each side above them, the head the
  // highest of the rest near the centre line. Hats, capes, ears and tails
  // stand out too, so every persistent extremity is a candidate.
  {
    const float z0 = a.floorZ, cx = a.centreX;
    std::vector<Eigen::Vector3f> at;
    for (const Tip& t : tips) at.push_back(v.Center(t.voxel));
    const std::size_t none = std::numeric_limits<std::size_t>::max();
    std::vector<char> used(tips.size(), 0);
    // A further candidate (from the fainter pools, or a voxel of the solid)
    // joins the extremities: its index.
    auto addTip = [&](Tip t) {
      tips.push_back(t), at.push_back(v.Center(t.voxel)), used.push_back(0);
      return tips.size() - 1;
    };
    // The index of the extremity at `t`'s voxel, added where it is not one
    // yet.
    auto tipAt = [&](Tip t) {
      for (std::size_t k = 0; k < tips.size(); ++k)
        if (tips[k].voxel == t.voxel) return k;
      return addTip(t);
    };
    std::size_t foot[2] = {none, none}, hand[2] = {none, none}, headI = none;
    std::size_t headPiece[2] = {none, none};  // a side's piece of the head: its hand where nothing else is
    std::size_t capAside[2] = {none, none};   // a side's shoulder's cap over an arm down the trunk, see below
    bool brimCorner[2] = {false, false};      // the side's piece of the head is a corner of a hat's brim
    // A side's shoulder's cap over an arm whose outline steps in over a leg
    // set apart, and where it steps in (see HandDownTheOutline).
    std::size_t capOverAStep[2] = {none, none}, capStep[2] = {v.Size(), v.Size()};
    // A side's hand found in front of the shin or behind it, taken only
    // where no other reading finds that side's hand (see below).
    std::optional<Tip> beforeTheLeg[2];
    for (std::size_t k = 0; k < tips.size(); ++k) {
      if (at[k].z() > z0 + 0.2f * H) continue;
      const int s = at[k].x() >= cx ? 0 : 1;
      if (foot[s] == none || at[k].z() < at[foot[s]].z() - 0.01f * H ||
          (at[k].z() < at[foot[s]].z() + 0.01f * H && tips[k].persistence > tips[foot[s]].persistence))
        foot[s] = k;
    }
    // Long arms hanging steeply on short legs can rest their hands on the
    // floor beside the feet: of two extremities standing on the floor on one
    // side, one far out beyond the other, the inner is the foot under the
    // hip and the outer a hand (a wide stance keeps its feet apart across
    // the centre, not on one side).
    for (int s = 0; s < 2; ++s) {
      if (foot[s] == none) continue;
      const float out = std::fabs(at[foot[s]].x() - cx);
      std::size_t inner = none;
      for (std::size_t k = 0; k < tips.size(); ++k) {
        if (k == foot[s] || (at[k].x() >= cx ? 0 : 1) != s || at[k].z() > at[foot[s]].z() + kFloorReach * H) continue;
        if (std::fabs(at[k].x() - cx) > out - kHandBesideFoot * H) continue;
        if (inner == none || at[k].z() < at[inner].z() - 0.01f * H ||
            (at[k].z() < at[inner].z() + 0.01f * H && tips[k].persistence > tips[inner].persistence))
          inner = k;
      }
      if (inner != none) foot[s] = inner;
    }
    // Long arms hanging straight down beside short legs (a big head on a
    // short body, a bulky suit) reach down by the feet, the hands against
    // the shins or the boots, just above the soles or even lower: the lowest
    // extremity on a side need not be its foot. The paths from the torso
    // tell them apart: a leg's comes down the body's centre line to the
    // crotch and leaves it there, an arm's leaves it higher up, over the
    // shoulders or through the trunk's side where the arm lies against it.
    // Of the extremities low on a side, the foot is then the one whose path
    // leaves the centre line lowest, and one whose path leaves it well
    // above that hangs from an arm.
    std::vector<char> armLow(tips.size(), 0);
    auto leavesCentre = [&](std::size_t voxel) {
      for (std::int32_t i = static_cast<std::int32_t>(voxel); i >= 0; i = a.parent[static_cast<std::size_t>(i)]) {
        const Eigen::Vector3f q = v.Center(static_cast<std::size_t>(i));
        if (std::fabs(q.x() - cx) < kCentreLine * H) return q.z();
      }
      return v.Center(a.root).z();
    };
    {
      // (A tail behind the trunk, its path down the back's middle, is
      // neither. A foot set far back in a long stride lies as far behind,
      // but on the floor, out to its side of the centre line: a wing's low
      // corner stands off the floor.)
      const float tailY = v.Center(a.root).y() + kTailBehind * H;
      std::vector<float> leaves(tips.size(), 0.0f);
      std::vector<char> low(tips.size(), 0);
      for (std::size_t k = 0; k < tips.size(); ++k) {
        const bool setBack = at[k].z() <= z0 + kFloorReach * H && std::fabs(at[k].x() - cx) >= kHandOffCentre * H;
        if (at[k].z() <= z0 + 0.2f * H && (at[k].y() <= tailY || setBack))
          low[k] = 1, leaves[k] = leavesCentre(tips[k].voxel);
      }
      // Hands hanging lower than the soles and touching the boots' sides
      // take the feet's place among the extremities: the foot then joins
      // the hand's solid high up, where both lie far from the torso, and
      // stands out too little for one of its own. Of the faint ones low on
      // a side, off the centre line, nearer it than the side's lowest
      // extremity and standing above it (on soles over the hand's lowest),
      // the one whose path leaves the centre line lowest is the foot where
      // that lies well below where every extremity low on that side leaves
      // it (see below: those then hang from arms), so on both sides: the
      // paths of a hand reached through the boot it touches, or of a boot
      // reached through the hand, tell nothing, and one side's feet told
      // apart, the other's not, rig a body half one way, half the other.
      const Tip* faintFoot[2] = {nullptr, nullptr};
      float faintLeaves[2] = {0.0f, 0.0f};
      for (int s = 0; s < 2; ++s) {
        if (foot[s] == none || !low[foot[s]]) continue;
        float strongest = std::numeric_limits<float>::infinity();
        for (std::size_t k = 0; k < tips.size(); ++k)
          if (low[k] && (at[k].x() >= cx ? 0 : 1) == s) strongest = std::min(strongest, leaves[k]);
        faintLeaves[s] = strongest - kArmLeavesAbove * H;
        for (const Tip& t : weak) {
          const Eigen::Vector3f p = v.Center(t.voxel);
          if (p.z() > z0 + 0.2f * H || p.z() < at[foot[s]].z() + kBelowTheSoles * H || p.y() > tailY ||
              (p.x() >= cx ? 0 : 1) != s || std::fabs(p.x() - cx) < kHandOffCentre * H ||
              std::fabs(p.x() - cx) >= std::fabs(at[foot[s]].x() - cx))
            continue;
          const float l = leavesCentre(t.voxel);
          if (l < faintLeaves[s]) faintFoot[s] = &t, faintLeaves[s] = l;
        }
      }
      if (faintFoot[0] != nullptr && faintFoot[1] != nullptr)
        for (int s = 0; s < 2; ++s) {
          addTip(*faintFoot[s]);
          armLow.push_back(0), leaves.push_back(faintLeaves[s]), low.push_back(1);
        }
      for (int s = 0; s < 2; ++s) {
        if (foot[s] == none || !low[foot[s]]) continue;
        std::size_t leg = foot[s];
        for (std::size_t k = 0; k < tips.size(); ++k)
          if (low[k] && (at[k].x() >= cx ? 0 : 1) == s && leaves[k] < leaves[leg]) leg = k;
        for (std::size_t k = 0; k < tips.size(); ++k)
          if (low[k] && (at[k].x() >= cx ? 0 : 1) == s && leaves[k] > leaves[leg] + kArmLeavesAbove * H) armLow[k] = 1;
        if (armLow[foot[s]]) foot[s] = leg;
      }
      // Long arms lowered steeply beside legs spread apart rest their hands
      // on the floor or against the shins, out beside the feet but less
      // than a hand's reach beyond them, the arm lying against the leg: the
      // solid joins them along their length, and the hand's path from the
      // torso comes up the leg, leaving the centre line at the crotch as
      // the foot's does, and more than two limbs stand on the floor with no
      // hand among them. Read so only where the body is otherwise refused
      // for that (see AnalyseBody): the outer of two extremities low on a
      // side, out beyond the inner across by more than half as far as in
      // front of or behind it, hangs from an arm where the outline over it
      // rises as a straight limb hanging steeply, from the hand past the
      // crotch (where the inner one, followed up, joins the trunk) and on
      // up beside the trunk. (A four-legged body's legs stand one behind
      // the other on each side.)
      for (int s = 0; s < 2 && handsByTheFeet; ++s) {
        for (std::size_t k = 0; k < tips.size(); ++k) {
          if (!low[k] || armLow[k] || (at[k].x() >= cx ? 0 : 1) != s) continue;
          for (std::size_t i = 0; i < tips.size(); ++i) {
            if (i == k || !low[i] || armLow[i] || (at[i].x() >= cx ? 0 : 1) != s) continue;
            const float across = std::fabs(at[k].x() - cx) - std::fabs(at[i].x() - cx);
            if (across < kHandOffCentre * H || std::fabs(at[k].y() - at[i].y()) > 2.0f * across) continue;
            const float joins = LimbJoinsTheTrunkAt(v, tips[i].voxel, cx, s, false, z0 + H);
            bool steep = false;
            if (std::isfinite(joins))
              LimbJoinsTheTrunkAt(v, tips[k].voxel, cx, s, true, joins + kArmLeavesAbove * H, kArmInward, &steep);
            if (!steep) continue;
            armLow[k] = 1;
            if (foot[s] == k) foot[s] = i;
            break;
          }
        }
      }
    }
    // Feet that touch (a narrow gap between the legs, a long robe) stand out
    // as one extremity: the other foot is the farthest point from the torso
    // low on the other side of the centre. So it is where the side's lowest
    // extremity stands well off the floor, over the other side's foot, and
    // far out beyond it: a hand held low and away from the body (long arms
    // lowered in an A pose over a long skirt), no foot.
    std::size_t footVoxel[2] = {foot[0] != none ? tips[foot[0]].voxel : v.Size(),
                                foot[1] != none ? tips[foot[1]].voxel : v.Size()};
    for (int s = 0; s < 2; ++s) {
      if (foot[1 - s] == none) continue;
      const Eigen::Vector3f other = at[foot[1 - s]];
      const bool handHeldOut = foot[s] != none && at[foot[s]].z() > other.z() + kHandOffTheFloor * H &&
                               std::fabs(at[foot[s]].x() - cx) > std::fabs(other.x() - cx) + kHandBesideFoot * H;
      if (foot[s] != none && !handHeldOut) continue;
      float best = 0.0f;
      std::size_t found = v.Size();
      for (std::size_t i : order) {
        const Eigen::Vector3f p = v.Center(i);
        if (p.z() > z0 + 0.1f * H || (s == 0) != (p.x() > cx) || std::fabs(p.x() - other.x()) < 0.05f * H) continue;
        if (a.geo[i] > best) best = a.geo[i], found = i;
      }
      if (found < v.Size() && best < 0.5f * a.geo[tips[foot[1 - s]].voxel]) found = v.Size();
      // (Where no foot is found so, the extremity held out stays the foot.)
      if (found < v.Size() || !handHeldOut) footVoxel[s] = found;
      if (found < v.Size()) foot[s] = none;
    }
    // The feet stand on the floor: an extremity well above the lowest solid
    // on its side is the hem of a flared skirt or robe, with the feet under
    // it. The foot is then the farthest point from the torso at the floor.
    float soleZ[2] = {1e30f, 1e30f};  // the lowest solid on each side, hands hanging beside the feet left out
    bool underTheHem[2] = {false, false};  // the side's foot found at the floor under its extremity
    for (int s = 0; s < 2; ++s) {
      // (Not of a hand hanging from an arm far out beside the feet, lower
      // than the soles, see armLow: then the solid that far out is left out.)
      const float outmost =
          footVoxel[s] < v.Size() ? std::fabs(v.Center(footVoxel[s]).x() - cx) + kHandBesideFoot * H : 1e30f;
      bool handBeside = false;
      for (std::size_t k = 0; k < tips.size(); ++k)
        handBeside = handBeside || (armLow[k] && (at[k].x() >= cx ? 0 : 1) == s && std::fabs(at[k].x() - cx) > outmost);
      float lowest = 1e30f;
      for (std::size_t i : order) {
        const Eigen::Vector3f p = v.Center(i);
        if ((s == 0) == (p.x() >= cx) && (!handBeside || std::fabs(p.x() - cx) <= outmost))
          lowest = std::min(lowest, p.z());
      }
      soleZ[s] = lowest;
      if (footVoxel[s] >= v.Size() || v.Center(footVoxel[s]).z() < lowest + 0.02f * H) continue;
      float best = -1.0f;
      std::size_t sole = v.Size();
      for (std::size_t i : order) {
        const Eigen::Vector3f p = v.Center(i);
        if ((s == 0) != (p.x() >= cx) || p.z() > lowest + 0.01f * H || (handBeside && std::fabs(p.x() - cx) > outmost))
          continue;
        if (a.geo[i] > best) best = a.geo[i], sole = i;
      }
      footVoxel[s] = sole, underTheHem[s] = sole < v.Size();
      // Long arms hanging steeply down legs spread a little can rest their
      // fingers on the foot: the solid joins hand and foot, the shortest
      // path to the foot runs down the arm, and the foot reads as hanging
      // from it, while the hand's tip, a thumb in front of the shin, stands
      // over the floor in the foot's stead. A foot found at the floor right
      // at an extremity read as hanging from an arm is that extremity: it
      // is the foot, and the one taken for the foot, where it stands over
      // it as high as a hanging hand stands over the feet, is the hand (a
      // boot's toe cap in front of the sole stands lower).
      if (sole >= v.Size() || foot[s] == none || at[foot[s]].z() < v.Center(sole).z() + kHandOffTheFloor * H)
        continue;
      for (std::size_t k = 0; k < tips.size(); ++k)
        if (armLow[k] && k != foot[s] && (at[k] - v.Center(sole)).norm() <= 2.0f * h) {
          armLow[k] = 0, armLow[foot[s]] = 1, foot[s] = k, underTheHem[s] = false;
          break;
        }
    }
    for (int s = 0; s < 2; ++s)
      if (foot[s] != none) used[foot[s]] = 1;
    // Where the hands are looked for again beside the feet (see AnalyseBody),
    // a side's foot found at the floor under the corner of a hem is the
    // foot the hands lie beside: a robe or an armour's skirt flaring down
    // to just over the floor puts its hem's corners lowest on each side,
    // and long arms hanging steeply over it put the hands out beside those
    // corners, as low, but well out beyond the feet under them. (A
    // four-legged body's legs end on the floor: no hem over them.)
    float footTop = z0, footOut = 0.0f;
    for (int s = 0; s < 2; ++s)
      if (foot[s] != none) {
        const Eigen::Vector3f f = handsByTheFeet && underTheHem[s] ? v.Center(footVoxel[s]) : at[foot[s]];
        footTop = std::max(footTop, f.z());
        footOut = std::max(footOut, std::fabs(f.x() - cx));
      }
    const Eigen::Vector3f rootAt = v.Center(a.root);
    float solidLo = 1e30f, solidHi = -1e30f;  // the solid's extent across
    for (std::size_t i : order) {
      const float x = v.Center(i).x();
      solidLo = std::min(solidLo, x), solidHi = std::max(solidHi, x);
    }
    const float solidWidth = solidHi - solidLo;
    // The side an extremity at p would be the hand of, or -1.
    auto handSide = [&](const Eigen::Vector3f& p) {
      // Long arms lowered in an A pose on short legs hang their hands
      // down near the knees, but far out to the side of the feet and off
      // the floor; arms hanging steeply down a wide trunk on very short
      // legs, below the crotch, out beyond the feet and well off the floor.
      const float outside = std::fabs(p.x() - cx) - footOut, above = p.z() - footTop;
      // Arms hanging steeply beside short legs, down to the floor: hands out
      // beside the feet however low, unless behind the trunk (a cape's
      // corners, a tail).
      const bool beside = outside > kHandBesideFoot * H && p.y() < rootAt.y() + kTailBehind * H;
      const bool wide =
          beside || (outside > 0.2f * H && above > 0.03f * H) || (outside > 0.05f * H && above > 0.1f * H);
      const float out = p.x() - cx;
      if (p.z() < footTop + 0.2f * H && !wide) return -1;
      // Arms held straight ahead (a reach, hands on a weapon) bring their
      // hands in by the centre line, far out in front of the trunk's middle
      // and well under the head's top.
      const bool ahead = p.y() < rootAt.y() - kHandAhead * H && p.z() < z0 + (1.0f - kHandAheadUnderTop) * H;
      if (std::fabs(out) < 0.1f * H && !ahead) return -1;
      // At the top of the solid, a hat's flat crown over a big head puts
      // its farthest corners out to the sides, in one piece of the slice
      // with the centre line, narrower than the solid across: no hand. A
      // hand raised overhead stands apart from the head.
      if (p.z() > z0 + (1.0f - kCrownTop) * H) {
        int x, y, z;
        toIndex(p, x, y, z);
        std::vector<std::int32_t> label;
        std::vector<Section> parts;
        SliceParts(v, z, label, parts);
        const std::int32_t mine = label[static_cast<std::size_t>(y) * v.nx + x];
        if (mine >= 0) {
          const Section& piece = parts[static_cast<std::size_t>(mine)];
          if (piece.lo.x() <= cx && piece.hi.x() >= cx && piece.hi.x() - piece.lo.x() < kCrownShareOfWidth * solidWidth)
            return -1;
        }
      }
      return out >= 0.0f ? 0 : 1;
    };
    // An extremity reached from the torso through the neck is part of the
    // head, however far out it stands (the corner of a box head, a horn, a
    // helmet's rim): its path runs up the centre line, well above the
    // torso's root and below the extremity, through a section narrower than
    // a neck and than half the section a little below it (the chest). An
    // arm's path may run up the centre line too, but through the trunk, or
    // through a narrow waist over wider hips.
    auto ofHead = [&](std::size_t voxel) {
      const float top = v.Center(voxel).z();
      for (std::int32_t i = static_cast<std::int32_t>(voxel); i >= 0; i = a.parent[static_cast<std::size_t>(i)]) {
        const Eigen::Vector3f q = v.Center(static_cast<std::size_t>(i));
        if (q.z() < rootAt.z() + 0.1f * H || q.z() > top || std::fabs(q.x() - cx) > 0.5f * kNeckWidth * H) continue;
        int x, y, z;
        v.Coords(static_cast<std::size_t>(i), x, y, z);
        const Span neck = SpanAcross(v, x, y, z, kNeckWidth * H);
        if (neck.Width() >= kNeckWidth * H || std::fabs(0.5f * (neck.lo + neck.hi) - cx) > 0.03f * H) continue;
        const int below = z - static_cast<int>(std::lround(0.08f * H / h));
        if (SpanAcross(v, x, y, below, 2.0f * neck.Width()).Width() >= 2.0f * neck.Width()) return true;
      }
      return false;
    };
    // A small ball hung just in front of a thigh or a knee (a pouch, a knee's
    // pad) stands out low under the torso's root as a round lump: in its own
    // slice a disc apart from the leg's section just behind it, which reaches
    // out past it on either side, and joined to the leg a little over or
    // under it. Hands hanging steeply against the thighs stand out fainter
    // than such a lump, or not at all, and it was taken for the hand. A hand
    // hanging in front of the thigh is no such disc: its fingers' ends lie in
    // one section with the thigh, or go on up apart from it to the wrist, and
    // a finger's or a thumb's end alone is a speck, not a ball. A side takes
    // such a lump for its hand only where no extremity stands out where a
    // hand would but the faint ones pressed against a leg, and failing all
    // else (a hand pressed flat against the hips stands out of no level set
    // of its own).
    auto lumpOnALegsFront = [&](std::size_t voxel) {
      const Eigen::Vector3f p = v.Center(voxel);
      if (p.z() >= rootAt.z() - kLumpUnderTheRoot * H || p.z() < footTop + kHandOffTheFloor * H) return false;
      int x, y, z;
      v.Coords(voxel, x, y, z);
      std::vector<std::int32_t> label;
      std::vector<Section> parts;
      SliceParts(v, z, label, parts);
      const std::int32_t mine = label[static_cast<std::size_t>(y) * v.nx + x];
      if (mine < 0) return false;
      const Section& disc = parts[static_cast<std::size_t>(mine)];
      const float across = disc.hi.x() - disc.lo.x(), deep = disc.hi.y() - disc.lo.y();
      if (std::max(across, deep) > kLumpSize * H || std::min(across, deep) < kLumpLeast * H) return false;
      bool legBehind = false;
      for (int yy = y + 1; yy < v.ny && static_cast<float>(yy - y) * h <= kLumpOverTheLeg * H && !legBehind; ++yy) {
        const std::int32_t m = label[static_cast<std::size_t>(yy) * v.nx + x];
        if (m < 0 || m == mine) continue;
        const Section& leg = parts[static_cast<std::size_t>(m)];
        legBehind = leg.hi.x() - leg.lo.x() >= kLumpLegWidth * H && p.x() - leg.lo.x() >= kLumpInsideTheLeg * H &&
                    leg.hi.x() - p.x() >= kLumpInsideTheLeg * H;
      }
      if (!legBehind) return false;
      const int reach = std::max(1, static_cast<int>(std::lround(kLumpJoin * H / h)));
      for (int dz = 1; dz <= reach; ++dz)
        for (int zz : {z - dz, z + dz})
          if (zz >= 0 && zz < v.nz && SpanAcross(v, x, y, zz, kLumpLegWidth * H).Width() >= kLumpLegWidth * H)
            return true;
      return false;
    };
    std::vector<Tip> lumps;  // such lumps, left out of every reading of the hands but the last
    for (std::size_t k = 0; k < tips.size(); ++k)
      if (!used[k] && lumpOnALegsFront(tips[k].voxel)) used[k] = 1, lumps.push_back(tips[k]);
    for (std::vector<Tip>* pool : {&weak, &pressed, &faintest})
      pool->erase(std::remove_if(pool->begin(), pool->end(),
                                 [&](const Tip& t) {
                                   if (!lumpOnALegsFront(t.voxel)) return false;
                                   lumps.push_back(t);
                                   return true;
                                 }),
                  pool->end());
    // Fingers are closed: an extremity on an open edge of the surface is
    // the end of a sheet. Where that edge rises a good way above it, the
    // sheet hangs from higher up (a big head's or a helmet's shell open
    // at the bottom, hair cards down the back, a cape), however low its
    // edge reaches, and what stands out faintly on it is no hand: it
    // stands aside for every reading of the hands. (A cuff round the wrist
    // rises little: the hand comes out of it. A hem rises little too, and
    // its corners are read below.)
    // (The surface's edges: built once, when first asked for, for the
    // sheets' edges here and for the hands' ends and a skirt's hem below.)
    SurfaceEdges surfaceEdgesOnce;
    int surfaceEdgesBuilt = 0;  // 1 built, -1 failed
    auto surfaceEdges = [&]() -> const SurfaceEdges* {
      if (surfaceEdgesBuilt == 0) surfaceEdgesBuilt = BuildSurfaceEdges(a.soup, surfaceEdgesOnce) ? 1 : -1;
      return surfaceEdgesBuilt > 0 ? &surfaceEdgesOnce : nullptr;
    };
    std::vector<Eigen::Vector3f> risingRims;  // points of open edges whose run rises above them
    std::vector<float> risingTop;             // and the top of each one's run
    bool rimsRead = false;
    auto onAHangingSheetsEdge = [&](const Eigen::Vector3f& p) {
      if (std::fabs(p.x() - cx) < kHandOffCentre * H) return false;
      if (!rimsRead) {
        rimsRead = true;
        if (const SurfaceEdges* g = surfaceEdges()) {
          const std::vector<float> top = OpenRunTops(a.soup, *g);
          for (std::size_t i = 0; i < a.soup.points.size(); ++i)
            if (top[i] > a.soup.points[i].z()) risingRims.push_back(a.soup.points[i]), risingTop.push_back(top[i]);
        }
      }
      for (std::size_t i = 0; i < risingRims.size(); ++i)
        if (risingTop[i] > p.z() + kSheetRise * H && (risingRims[i] - p).norm() < kOnTheRim * H) return true;
      return false;
    };
    for (std::vector<Tip>* pool : {&weak, &pressed, &faintest})
      pool->erase(std::remove_if(pool->begin(), pool->end(),
                                 [&](const Tip& t) { return onAHangingSheetsEdge(v.Center(t.voxel)); }),
                  pool->end());
    // A hand low at the side (hanging by the feet from an arm, see armLow;
    // by the leg; one of twins at the hips) lies out from the centre line,
    // in front of the tail's place behind the trunk, as does a shoulder's
    // cap over arms sunk in the trunk: its side, or -1.
    auto lowHandSide = [&](const Eigen::Vector3f& p) {
      if (std::fabs(p.x() - cx) < 0.1f * H || p.y() > rootAt.y() + kTailBehind * H) return -1;
      return p.x() >= cx ? 0 : 1;
    };
    // Whether p and q lie level with each other and as far out from the
    // centre line, within `within` (share of the height).
    auto levelAndAsFarOut = [&](const Eigen::Vector3f& p, const Eigen::Vector3f& q, float within) {
      return std::fabs(p.z() - q.z()) < within * H &&
             std::fabs(std::fabs(p.x() - cx) - std::fabs(q.x() - cx)) < within * H;
    };
    // Whether extremities at p and q lie at each other's mirror image across
    // the centre line: twin hands of arms hanging alike.
    auto twins = [&](const Eigen::Vector3f& p, const Eigen::Vector3f& q) {
      return levelAndAsFarOut(p, q, kTwinAcross) && std::fabs(p.y() - q.y()) < kTwinFrontToBack * H;
    };
    // A faint extremity low on a side, by the foot, whose path from the
    // torso leaves the centre line well above where the foot's does, hangs
    // from an arm (see armLow): a big hand at the end of an arm hanging
    // straight down beside short legs, pressed against the shin, too low
    // to lie out beside the feet (see handSide). Looked at where a piece of
    // the head took that side's hand (see below). (What stands on the
    // floor no farther out than the side's foot is the foot's own, a heel's
    // corner behind it, whose path from the torso may leave the centre line
    // well above the toes' in a heavy trunk; a hand pressed against the shin
    // lies out beside the foot.)
    float footLeaves[2] = {0.0f, 0.0f};
    for (int s = 0; s < 2; ++s)
      footLeaves[s] = footVoxel[s] < v.Size() ? leavesCentre(footVoxel[s]) : std::numeric_limits<float>::infinity();
    auto hangsByTheFoot = [&](std::size_t voxel, int s) {
      const Eigen::Vector3f p = v.Center(voxel);
      const bool heel = footVoxel[s] < v.Size() && p.z() <= z0 + kFloorReach * H &&
                        std::fabs(p.x() - cx) <= std::fabs(v.Center(footVoxel[s]).x() - cx) + kHeelBesideToes * H;
      return p.z() <= z0 + 0.2f * H && !heel && lowHandSide(p) == s &&
             leavesCentre(voxel) > footLeaves[s] + kArmLeavesAbove * H;
    };
    for (std::size_t k = 0; k < tips.size(); ++k) {
      const int s = used[k] || ofHead(tips[k].voxel) ? -1 : armLow[k] ? lowHandSide(at[k]) : handSide(at[k]);
      if (s < 0) continue;
      // (One that hangs from an arm is that side's hand before any other
      // less than a hand's reach beside the feet farther out that lies much
      // nearer the torso along the body and stands out little: a flap or a
      // strap standing out at the shoulder or the hip is no hand. A hand
      // held out at the end of its arm lies about as far along the body as
      // one hanging, and is the hand where it lies farther out than a low
      // corner of a skirt's hem; so is one at the end of an arm lowered
      // against a heavy trunk, which the shortest paths reach through the
      // armpit well before the hem, but which stands out by the arm's
      // length.)
      auto out = [&](std::size_t t, std::size_t other) {
        const bool hangs = armLow[t] && !armLow[other] && tips[other].persistence < kFlapNearer * H / h &&
                           a.geo[tips[t].voxel] > a.geo[tips[other].voxel] + kFlapNearer * H / h;
        return std::fabs(at[t].x() - cx) + (hangs ? kHandBesideFoot * H : 0.0f);
      };
      if (hand[s] == none || out(k, hand[s]) > out(hand[s], k)) hand[s] = k;
    }
    // Short arms hanging against a bulky trunk all the way down leave only
    // the fingers clear of its outline: such a hand stands out too little
    // for an extremity of its own. A side without a hand takes the farthest
    // out of those faint ones that lie where a hand would, unless more than
    // two limbs stand on the floor (a four-legged body has no hands). One
    // under the torso's root lying at the mirror image of the other side's
    // hand goes first: arms hanging alike put their fingers' ends at twin
    // spots, one just strong enough for an extremity, the other just too
    // faint, while a thumb held out sideways or forward of a hanging hand
    // lies farther out. (Higher up, twins are the shoulders' caps.)
    {
      // (Failing those, a hand pressed against a leg, fainter still.)
      int low = 0;
      for (const Eigen::Vector3f& p : at) low += p.z() < z0 + 0.2f * H ? 1 : 0;
      for (const std::vector<Tip>* pool : {&weak, &lumps, &pressed}) {
        std::size_t faint[2] = {pool->size(), pool->size()};
        bool faintTwin[2] = {false, false};  // at the mirror image of the other side's hand
        for (std::size_t k = 0; k < pool->size() && low <= 2; ++k) {
          const Eigen::Vector3f p = v.Center((*pool)[k].voxel);
          const int s = ofHead((*pool)[k].voxel) ? -1 : handSide(p);
          if (s < 0 || hand[s] != none) continue;
          const bool twin = hand[1 - s] != none && p.z() < rootAt.z() && twins(p, at[hand[1 - s]]);
          if (faint[s] == pool->size() || (twin && !faintTwin[s]) ||
              (twin == faintTwin[s] && std::fabs(p.x() - cx) > std::fabs(v.Center((*pool)[faint[s]].voxel).x() - cx)))
            faint[s] = k, faintTwin[s] = twin;
        }
        for (int s = 0; s < 2; ++s)
          if (faint[s] < pool->size()) {
            hand[s] = addTip((*pool)[faint[s]]);
          }
      }
    }
    for (int s = 0; s < 2; ++s)
      if (hand[s] != none) used[hand[s]] = 1;
    for (std::size_t k = 0; k < tips.size(); ++k) {
      if (used[k] || std::fabs(at[k].x() - cx) > 0.2f * H || at[k].z() < z0 + 0.5f * H) continue;
      if (headI == none || at[k].z() > at[headI].z()) headI = k;
    }
    // A head that does not stand out (no neck, a head sunk in the shoulders)
    // is the top of the solid over the centre line.
    std::size_t headVoxel = headI != none ? tips[headI].voxel : v.Size();
    if (headI == none) {
      float top = -1e30f;
      for (std::size_t i : order) {
        const Eigen::Vector3f p = v.Center(i);
        if (std::fabs(p.x() - cx) < 0.1f * H && p.z() > top) top = p.z(), headVoxel = i;
      }
    }
    // The head stands above the hands. A side's hand up by the head or
    // above it is a piece of the head standing out to the side (a box
    // head's corner over a neckless trunk, a hood's ear, a horn) where that
    // side has another candidate lower down: the farthest out of those is
    // the hand. Where the head stands out of its own, the other must lie
    // farther from the torso along the body, at the end of an arm (hands
    // raised overhead lie farther along the body than anything below
    // them); where it does not, such hands left no head (refused).
    // Arms hanging all but straight down press their hands against the
    // thighs or the hips, where they stand out faintly or hardly at all:
    // where no stronger candidate is left and the head stands out of its
    // own, those are looked at too (below a head that does not, as below a
    // chair's back, faint bumps are no hands).
    if (headVoxel < v.Size()) {
      const float below = v.Center(headVoxel).z() - (headI != none ? kHeadTipAboveHands : kHeadAboveHands) * H;
      for (int s = 0; s < 2; ++s) {
        if (hand[s] == none || std::fabs(at[hand[s]].x() - cx) > kHeadPieceOut * H) continue;
        const float pieceGeo = a.geo[tips[hand[s]].voxel];
        // A tall hat (a witch's cone) lifts the head's tip far over its
        // brim, and the brim's corners lie lower under it than a head's
        // pieces are looked for: a side's extremity in a thin sheet, high
        // over the floor and the torso's root, no farther from the torso
        // along the body than the head's tip, is such a corner, and looks
        // for a hand under the torso's root. (A hand held out or raised by
        // the head lies farther along the body; a shoulder's cap over a
        // hanging arm is no sheet.)
        // (Two thin fingers at the end of a short arm lowered a little
        // under a big head are such a sheet too, as high and no farther
        // along the body, but the path from them climbs the arm. So are the
        // fingers hanging from the end of an arm held out level, the path
        // from them running flat along the arm's underside, but they lie
        // farther out than any brim reaches.)
        auto climbs = [&](std::size_t voxel) {
          float top = v.Center(voxel).z();
          for (std::int32_t i = static_cast<std::int32_t>(voxel); i >= 0; i = a.parent[static_cast<std::size_t>(i)])
            top = std::max(top, v.Center(static_cast<std::size_t>(i)).z());
          return top - v.Center(voxel).z();
        };
        const bool byTheBrim = headI != none && at[hand[s]].z() > std::max(rootAt.z(), z0 + kBrimOverTheFloor * H) &&
                               std::fabs(at[hand[s]].x() - cx) <= kBrimOut * H &&
                               pieceGeo <= a.geo[headVoxel] + kPieceBeyondTheHead * H / h &&
                               ThinSheetAt(v, tips[hand[s]].voxel, kBrimThickness * H) &&
                               climbs(tips[hand[s]].voxel) <= kBrimPathRise * H;
        if (at[hand[s]].z() < below && !byTheBrim) continue;
        const float under = at[hand[s]].z() < below ? rootAt.z() : below;
        auto lowerHand = [&](std::size_t voxel) {
          const Eigen::Vector3f p = v.Center(voxel);
          return p.z() < under && (headI == none || a.geo[voxel] > pieceGeo) && !ofHead(voxel) &&
                 (handSide(p) == s || hangsByTheFoot(voxel, s));
        };
        std::size_t lower = none;
        for (std::size_t k = 0; k < tips.size(); ++k) {
          if (used[k] || !lowerHand(tips[k].voxel)) continue;
          if (lower == none || std::fabs(at[k].x() - cx) > std::fabs(at[lower].x() - cx)) lower = k;
        }
        // (The farthest out of the faint and the pressed ones together: a
        // faint bump by the centre line in front is no hand beside a
        // pressed one out at the side. Hands hanging steeply against a
        // wide trunk under a coat's flared hem stand out under it fainter
        // still than the hem's back corners: one such, its twin at its
        // mirror image on the other side, farther out than the one taken
        // and well in front of it, is the hand.)
        auto twinStands = [&](const Eigen::Vector3f& p) {
          for (const std::vector<Tip>* pool : {&weak, &pressed, &faintest})
            for (const Tip& c : *pool) {
              const Eigen::Vector3f q = v.Center(c.voxel);
              if (lowHandSide(q) == 1 - s && twins(p, q)) return true;
            }
          return false;
        };
        if (lower == none && headI != none) {
          const Tip* best = nullptr;
          for (const std::vector<Tip>* pool : {&weak, &pressed})
            for (const Tip& c : *pool) {
              bool taken = false;
              for (const Tip& t : tips) taken = taken || t.voxel == c.voxel;
              if (taken || !lowerHand(c.voxel)) continue;
              if (best == nullptr ||
                  std::fabs(v.Center(c.voxel).x() - cx) > std::fabs(v.Center(best->voxel).x() - cx))
                best = &c;
            }
          if (best != nullptr) {
            const Eigen::Vector3f corner = v.Center(best->voxel);
            const Tip* under = nullptr;
            for (const Tip& c : faintest) {
              const Eigen::Vector3f p = v.Center(c.voxel);
              if (p.y() > corner.y() - kHandBeforeTheHem * H || !lowerHand(c.voxel) || !twinStands(p)) continue;
              if (std::fabs(p.x() - cx) > std::fabs((under != nullptr ? v.Center(under->voxel) : corner).x() - cx))
                under = &c;
            }
            if (under != nullptr) best = under;
          }
          if (best != nullptr) lower = addTip(*best);
        }
        // (A piece no farther from the torso along the body than the head's
        // top, a brim's or a crown's corner, is the hand only failing every
        // other reading, see below; a hand raised by the head lies farther.
        // So is one standing higher than the head's tip, a little farther
        // along the body: where a hat's crown over a big head stands out
        // to the side, its top corner takes the side's hand and leaves the
        // face's front for the head's tip; a hand raised overhead lies an
        // arm's length beyond that.)
        const bool overTheTip = headI != none && at[hand[s]].z() > at[headI].z() &&
                                pieceGeo <= a.geo[headVoxel] + kPieceOverTheHeadsTip * H / h;
        if (lower != none) hand[s] = lower, used[lower] = 1;  // the piece of the head stays used: no head tip
        else if (headI != none && (pieceGeo <= a.geo[headVoxel] + kPieceBeyondTheHead * H / h || overTheTip))
          headPiece[s] = hand[s], brimCorner[s] = byTheBrim;
      }
    }
    // Whether the solid of `vol` runs from `top` down to `bottom` as an arm
    // hanging between them: sampled down the line between them, each sample
    // within a couple of hundredths of the height of the solid across its
    // slice (the shoulder's cap bulges out over the narrower arm below it).
    auto armBetween = [&](const Volume& vol, const Eigen::Vector3f& top, const Eigen::Vector3f& bottom) {
      const int n = std::max(2, static_cast<int>(std::ceil((top - bottom).norm() / h)));
      const int r = static_cast<int>(std::ceil(kArmBesideTheLine * H / h));
      int in = 0;
      for (int i = 0; i <= n; ++i) {
        const Eigen::Vector3f q = top + (bottom - top) * (static_cast<float>(i) / static_cast<float>(n));
        int x, y, z;
        toIndex(q, x, y, z);
        bool near = false;
        for (int dy = -r; dy <= r && !near; ++dy)
          for (int dx = -r; dx <= r && !near; ++dx) {
            const int xx = x + dx, yy = y + dy;
            near = xx >= 0 && yy >= 0 && xx < vol.nx && yy < vol.ny && vol.inside[vol.Index(xx, yy, z)];
          }
        in += near ? 1 : 0;
      }
      return in >= n;
    };
    // Arms hanging all but straight down lie against the trunk from the
    // armpit: the shoulder's cap stands out at the top of the arm (an elbow
    // where the hand rests on a skirt's flare), and the hand at its end,
    // against the hip or the thigh, stands out less or hardly at all. A
    // side's hand with another candidate hanging far below it, at least as
    // far out, the solid between them all the way (the arm hanging from
    // it), is the top of the arm: the lower one is the hand.
    {
      // (Not of a hand up by the head, a piece of it: see above. The caps
      // of armoured or bulky shoulders stand up close under the head, as
      // high as a head's piece may lie; under the head's own reach above
      // the hands, such a cap is looked at too.)
      const float byTheHead =
          headVoxel < v.Size() ? v.Center(headVoxel).z() - kHeadAboveHands * H : std::numeric_limits<float>::infinity();
      for (int s = 0; s < 2; ++s) {
        if (hand[s] == none || at[hand[s]].z() >= byTheHead) continue;
        const Eigen::Vector3f top = at[hand[s]];
        auto hangs = [&](std::size_t voxel) {
          const Eigen::Vector3f p = v.Center(voxel);
          return p.z() <= top.z() - kHandHangsBelowShoulder * H && std::fabs(p.x() - cx) >= std::fabs(top.x() - cx) - h &&
                 !ofHead(voxel) && handSide(p) == s && armBetween(v, top, p);
        };
        std::size_t lower = none;
        for (std::size_t k = 0; k < tips.size(); ++k) {
          if (k == hand[0] || k == hand[1] || k == headI || used[k] || !hangs(tips[k].voxel)) continue;
          if (lower == none || at[k].z() < at[lower].z()) lower = k;
        }
        if (lower == none) {
          int low = 0;
          for (const Eigen::Vector3f& p : at) low += p.z() < z0 + 0.2f * H ? 1 : 0;
          const Tip* best = nullptr;
          for (const std::vector<Tip>* pool : {&weak, &pressed})
            for (const Tip& c : *pool) {
              bool taken = false;
              for (const Tip& t : tips) taken = taken || t.voxel == c.voxel;
              if (taken || low > 2 || !hangs(c.voxel)) continue;
              if (best == nullptr || v.Center(c.voxel).z() < v.Center(best->voxel).z()) best = &c;
            }
          if (best != nullptr) lower = addTip(*best);
        }
        // (Failing those, an arm pressed into a heavy trunk all the way
        // down, its hand's tip resting on the thigh: see HandDownTheOutline.
        // Only from a cap nearer the torso along the body than the head's
        // top, over the trunk, with nothing above it.)
        if (lower == none && headVoxel < v.Size() && a.geo[tips[hand[s]].voxel] < a.geo[headVoxel] &&
            std::fabs(top.x() - cx) < kCapOut * H) {
          bool goesOn = false;
          std::size_t step = v.Size();
          const std::size_t end =
              HandDownTheOutline(v, tips[hand[s]].voxel, s == 0 ? 1 : -1, cx, footTop + kHandOffTheFloor * H,
                                 top.z() - kHandEndBelowCap * H, H, legsApart, &goesOn, &step);
          if (step < v.Size() && v.Center(step).z() <= top.z() - kHandHangsBelowShoulder * H &&
              handSide(v.Center(step)) == s)
            capOverAStep[s] = hand[s], capStep[s] = step;
          // (Where the outline goes on down from the cap to the floor
          // without stepping in, the arm may lie against the trunk and the
          // thigh all its length: see below for when the cap stands aside
          // for the readings of a hand by the leg or as twins.)
          if (end >= v.Size() && goesOn) capAside[s] = hand[s];
          if (end < v.Size()) {
            const Eigen::Vector3f p = v.Center(end);
            if (p.z() <= top.z() - kHandHangsBelowShoulder * H && handSide(p) == s) lower = addTip({end, 0.0f});
          }
        }
        if (lower != none) hand[s] = lower, used[lower] = 1;
      }
    }
    // A piece of the head that no hand hangs under stands aside for the
    // readings below (hands against the cloth, by the legs, or as twins),
    // and is the side's hand only where none of them finds one.
    for (int s = 0; s < 2; ++s)
      if (hand[s] != none && hand[s] == headPiece[s]) hand[s] = none;
    // Analysed again with the solid round the hands taken out (see below):
    // each such hand is what stands out there, or failing that the solid
    // where it lies.
    // Side s's hand where it was found at p (on another reading of the
    // solid): the extremity nearest p within reach, or failing one the
    // solid there.
    auto handFoundAt = [&](int s, const Eigen::Vector3f& p) {
      std::size_t best = v.Size();
      float bestD = kHandInCloth * H;
      for (const std::vector<Tip>* pool : {&tips, &weak, &pressed})
        for (const Tip& t : *pool) {
          const float d = (v.Center(t.voxel) - p).norm();
          if (d <= bestD) best = t.voxel, bestD = d;
        }
      if (best == v.Size()) {
        int x, y, z;
        toIndex(p, x, y, z);
        const std::size_t i = v.Index(x, y, z);
        if (v.inside[i] && compact[i] >= 0) best = i;
      }
      if (best == v.Size()) return;
      const std::size_t k = tipAt({best, 0.0f});
      if (hand[1 - s] == k) return;
      if (hand[s] != none) used[hand[s]] = 0;
      hand[s] = k, used[k] = 1;
    };
    if (handsAt != nullptr)
      for (int s = 0; s < 2; ++s)
        if (handsAt[s].allFinite()) handFoundAt(s, handsAt[s]);
    // A side's extremity surely a corner of a skirt's or a robe's hem (see
    // below), where no hand was found for the side in its stead: kept
    // aside, the side's hand only failing every reading after that.
    std::size_t hemCorner[2] = {none, none};
    // Whether no voxel of `inside` (a solid of the same grid) lies within a
    // couple of voxels of `voxel`.
    auto offSolid = [&](const std::vector<std::uint8_t>& inside, std::size_t voxel) {
      int x, y, z;
      v.Coords(voxel, x, y, z);
      for (int zz = std::max(0, z - 2); zz <= std::min(v.nz - 1, z + 2); ++zz)
        for (int yy = std::max(0, y - 2); yy <= std::min(v.ny - 1, y + 2); ++yy)
          for (int xx = std::max(0, x - 2); xx <= std::min(v.nx - 1, x + 2); ++xx)
            if (inside[v.Index(xx, yy, zz)]) return false;
      return true;
    };
    // The solid of every piece but the cloth and the bounds (grown a
    // little) of the cloth, kept where a corner of a hem was found: the
    // rest of the hem, off that solid within those bounds, stands out
    // faintly all along it beside the corner, and is no hand either, nor a
    // limb on the floor.
    std::vector<std::uint8_t> bodySolid;
    std::vector<Eigen::Vector3f> clothLo, clothHi;
    auto onTheHem = [&](std::size_t voxel) {
      if (bodySolid.empty()) return false;
      const Eigen::Vector3f p = v.Center(voxel);
      bool within = false;
      for (std::size_t k = 0; k < clothLo.size() && !within; ++k)
        within = (p.array() >= clothLo[k].array()).all() && (p.array() <= clothHi[k].array()).all();
      return within && offSolid(bodySolid, voxel);
    };
    // Arms hanging all but straight down inside the flare of a long skirt
    // or a robe press their hands against its wall: the solid joins them
    // there to the cloth, which reaches much farther from the torso (down
    // to its hem), so the hand is no maximum of the distance at all and
    // the side is left with the shoulder's cap, nearer the torso along the
    // body than the head's top, or with nothing. Where the cloth is a piece
    // of its own, the solid of the pieces that reach up to the chest alone
    // (the skirt, and the legs and the feet under it, left out) shows the
    // hand at the end of its arm: of what stands out of that solid on the
    // side, off the centre line, under the head and above the floor (no
    // foot), the lowest, hanging from the side's cap (see armBetween) where
    // it has one. (A side's hand low in the cloth, where that solid does
    // not reach, is a corner of the hem, and no hand either.) The cloth is
    // then each piece left out that reaches across the centre line round
    // the legs and holds such a hand within its bounds: the body is
    // analysed again without it.
    if (mayLeaveOutCloth) {
      // (lost: 1 where the side's hand is the shoulder's cap, 2 where it
      // has none or it is a corner of the cloth's hem, see below.)
      int lost[2] = {0, 0};
      const float headGeo = headVoxel < v.Size() ? a.geo[headVoxel] : 0.0f;
      bool low = false;
      for (int s = 0; s < 2; ++s) {
        lost[s] = hand[s] == none ? 2 : a.geo[tips[hand[s]].voxel] < headGeo ? 1 : 0;
        low = low || (!lost[s] && at[hand[s]].z() < rootAt.z());
      }
      const Pieces pieces = lost[0] || lost[1] || low ? PiecesOf(model) : Pieces{};
      std::vector<char> upper(pieces.lo.size(), 0);
      bool leftOut = false;
      for (std::size_t k = 0; k < upper.size(); ++k)
        upper[k] = pieces.hi[k].z() >= rootAt.z() + kPiecesAboveRoot * H, leftOut = leftOut || !upper[k];
      // Whether p lies within the bounds (grown a little) of a piece left
      // out that reaches across the centre line, round the legs (no leg,
      // no foot), and is a sheet open round its hem, its open edges at
      // least as long as it is wide (a closed piece, a trunk of its own, is
      // no cloth); `mark` gets each such piece.
      const Eigen::Vector3f grow = Eigen::Vector3f::Constant(kHandInCloth * H);
      auto clothPiece = [&](std::size_t k) {
        return !upper[k] && pieces.lo[k].x() <= cx - kHandOffCentre * H &&
               pieces.hi[k].x() >= cx + kHandOffCentre * H && pieces.rim[k] >= pieces.hi[k].x() - pieces.lo[k].x();
      };
      auto inCloth = [&](const Eigen::Vector3f& p, std::vector<char>* mark) {
        bool any = false;
        for (std::size_t k = 0; k < upper.size(); ++k) {
          if (!clothPiece(k)) continue;
          const bool within =
              (p.array() >= (pieces.lo[k] - grow).array()).all() && (p.array() <= (pieces.hi[k] + grow).array()).all();
          if (within) {
            any = true;
            if (mark != nullptr) (*mark)[k] = 1;
          }
        }
        return any;
      };
      // A side's extremity nearer the torso along the body than the head's
      // top, low within a skirt's bounds under the torso's root, is no
      // shoulder's cap: the flare of a wide skirt or gown reaches out from
      // the hips, so the corners of its hem lie out beyond hands held down
      // and away from it, yet not as far from the torso as the head. It is
      // looked at as a hand on the cloth (see below).
      for (int s = 0; s < 2; ++s)
        if (lost[s] == 1 && at[hand[s]].z() < rootAt.z() && inCloth(at[hand[s]], nullptr)) lost[s] = 0;
      bool onCloth[2] = {false, false}, hem[2] = {false, false};  // hem: the side's extremity a corner of the hem
      bool sureHem[2] = {false, false};                           // a corner no piece but the cloth reaches either
      for (int s = 0; s < 2; ++s)
        onCloth[s] = !lost[s] && at[hand[s]].z() < rootAt.z() && inCloth(at[hand[s]], nullptr);
      Soup us;
      Volume uv;
      std::size_t uroot = 0;
      bool built = false;
      int lowestUpper = 0;  // the lowest slice the solid of the upper pieces reaches
      if ((lost[0] || lost[1] || onCloth[0] || onCloth[1]) && leftOut &&
          GatherSoup(WithPieces(model, pieces, upper), us) == Status::Ok &&
          BuildVolume(us, a.soup.lo, a.soup.hi, h, uv) && uv.nx == v.nx && uv.ny == v.ny && uv.nz == v.nz &&
          (uroot = TorsoRoot(uv, a.soup.lo, a.soup.hi, cx, z0, H, rootUnderTheNeck)) < uv.Size()) {
        built = true;
        // (Voxels run slice by slice from the bottom: the first inside one
        // lies in the lowest slice.)
        lowestUpper = uv.nz;
        const auto first = std::find(uv.inside.begin(), uv.inside.end(), std::uint8_t{1});
        if (first != uv.inside.end()) {
          int x, y;
          uv.Coords(static_cast<std::size_t>(first - uv.inside.begin()), x, y, lowestUpper);
        }
        // A hand low within a skirt's bounds that the solid of the upper
        // pieces does not reach (within a couple of voxels) is a corner
        // of the skirt's hem.
        for (int s = 0; s < 2; ++s)
          if (onCloth[s] && offSolid(uv.inside, tips[hand[s]].voxel)) lost[s] = 2, hem[s] = true;
        // Such a corner is surely the hem's where the solid of every piece
        // but the cloth does not reach it either: a body of a piece of its
        // own under a head of its own may reach no higher than the chest,
        // short of the upper pieces, and hold the hands.
        if (hem[0] || hem[1]) {
          std::vector<char> notCloth(upper.size());
          for (std::size_t k = 0; k < upper.size(); ++k) notCloth[k] = !clothPiece(k);
          Soup bs;
          Volume bv;
          if (GatherSoup(WithPieces(model, pieces, notCloth), bs) == Status::Ok &&
              BuildVolume(bs, a.soup.lo, a.soup.hi, h, bv) && bv.nx == v.nx && bv.ny == v.ny && bv.nz == v.nz) {
            for (int s = 0; s < 2; ++s) {
              sureHem[s] = hem[s] && offSolid(bv.inside, tips[hand[s]].voxel);
              if (sureHem[s]) hemCorner[s] = hand[s];
            }
            if (hemCorner[0] != none || hemCorner[1] != none) {
              bodySolid = std::move(bv.inside);
              for (std::size_t k = 0; k < upper.size(); ++k)
                if (clothPiece(k)) clothLo.push_back(pieces.lo[k] - grow), clothHi.push_back(pieces.hi[k] + grow);
            }
          }
        }
        // Upper pieces that all end above a side's hand (a big head of its
        // own over a body that reaches no higher than the chest) hold no arm
        // and tell nothing of what hangs under them: the hand is a corner of
        // the hem there only where it is surely one.
        if (hem[0] || hem[1]) {
          for (int s = 0; s < 2; ++s) {
            if (!hem[s] || sureHem[s]) continue;
            int x, y, z;
            v.Coords(tips[hand[s]].voxel, x, y, z);
            if (lowestUpper > z) lost[s] = 0, hem[s] = false;
          }
        }
      }
      if (built && (lost[0] || lost[1])) {
        std::vector<float> ugeo;
        std::vector<std::int32_t> uparent;
        Geodesic(uv, uroot, ugeo, uparent);
        const std::vector<std::size_t> uorder = ByDecreasingDistance(uv, ugeo);
        std::vector<std::int32_t> ucompact(uv.Size(), -1);
        const std::vector<Tip> utips = PersistentMaxima(ugeo, uorder, nb, ucompact);
        const float underHead = headVoxel < v.Size() ? v.Center(headVoxel).z() - kHeadAboveHands * H
                                                     : std::numeric_limits<float>::infinity();
        std::vector<char> cloth(pieces.lo.size(), 0);
        bool found = true, anyCloth = false;
        std::vector<std::size_t> foundAt;
        Eigen::Vector3f handsHere[2] = {Eigen::Vector3f::Constant(std::numeric_limits<float>::quiet_NaN()),
                                        Eigen::Vector3f::Constant(std::numeric_limits<float>::quiet_NaN())};
        // (Above the floor: over the soles, not over the feet's extremities
        // of the solid as it is, which may be the corners of the hem, long
        // arms hanging lower inside the flare. The side's extremity taken
        // for its cap may be no shoulder's: a hat's brim or a helmet's rim
        // standing out to the side of a big head, the line from it down to
        // the hand through the air. Failing a hand hanging from it along
        // the solid, the side's hand is the lowest that lies a forearm or
        // more under it and at least as far out.)
        //
        // Hands hanging alike against the hips, the cloth left out, stand
        // out of that solid as twins, and the voxels may part one of them
        // from the hips a little less than the other: a side with nothing
        // there where the other side's hand stands out takes that hand's
        // twin, fainter (see kTwinHandPersistence).
        std::size_t picked[2] = {uv.Size(), uv.Size()};
        // Whether `t` stands where the side's hand could: on the side, off
        // the centre line, under the head and above the floor.
        auto onTheSide = [&](int s, const Tip& t) {
          const Eigen::Vector3f p = uv.Center(t.voxel);
          if ((p.x() >= cx ? 0 : 1) != s || std::fabs(p.x() - cx) < kHandOffCentre * H || p.z() > underHead ||
              p.z() < z0 + kHandOffTheFloor * H)
            return false;
          // (On a side with nothing, what stands out of that solid with
          // nothing over it is the top of a shoulder's cap over an arm
          // sunk in a heavy trunk, no hand hanging under its palm. Nor is
          // the edge of a sheet hanging from higher up: see above.)
          if (onAHangingSheetsEdge(p)) return false;
          return lost[s] != 2 || !TopOfTheSolid(uv, t.voxel);
        };
        auto pick = [&](int s, float least, const Eigen::Vector3f* twin) {
          std::size_t best = uv.Size();
          for (int pass = 0; pass < (lost[s] == 1 ? 2 : 1) && best == uv.Size(); ++pass)
            for (const Tip& t : utips) {
              if (t.persistence < least * H / h || !onTheSide(s, t)) continue;
              const Eigen::Vector3f p = uv.Center(t.voxel);
              if (twin != nullptr && !twins(p, *twin)) continue;
              if (lost[s] == 1) {
                const Eigen::Vector3f top = at[hand[s]];
                if (p.z() > top.z() - kHandHangsBelowShoulder * H ||
                    std::fabs(p.x() - cx) < std::fabs(top.x() - cx) - h || (pass == 0 && !armBetween(uv, top, p)))
                  continue;
              }
              if (best == uv.Size() || p.z() < uv.Center(best).z()) best = t.voxel;
            }
          return best;
        };
        for (int s = 0; s < 2; ++s)
          if (lost[s]) picked[s] = pick(s, kPressedHandPersistence, nullptr);
        for (int s = 0; s < 2; ++s)
          if (lost[s] == 2 && picked[s] == uv.Size() && picked[1 - s] != uv.Size()) {
            const Eigen::Vector3f other = uv.Center(picked[1 - s]);
            picked[s] = pick(s, kTwinHandPersistence, &other);
          }
        // Hands hanging alike against the hips or the thighs may both stand
        // out of that solid as faintly as twins, neither side with a hand
        // of its own: both sides take the lowest pair of twins, where that
        // solid reaches a hand's length or more under them (the legs of a
        // body in one piece with them). Over the bottom of that solid, the
        // pair may be the corners of a trunk of a piece of its own ending
        // over the legs, no hands.
        if (lost[0] == 2 && lost[1] == 2 && picked[0] == uv.Size() && picked[1] == uv.Size()) {
          std::size_t pair[2] = {uv.Size(), uv.Size()};
          float lowest = std::numeric_limits<float>::infinity();
          for (const Tip& l : utips) {
            if (l.persistence < kTwinHandPersistence * H / h || !onTheSide(0, l)) continue;
            for (const Tip& r : utips) {
              if (r.persistence < kTwinHandPersistence * H / h || !onTheSide(1, r)) continue;
              const Eigen::Vector3f p = uv.Center(l.voxel), q = uv.Center(r.voxel);
              const float top = std::max(p.z(), q.z());
              if (twins(p, q) && top < lowest) lowest = top, pair[0] = l.voxel, pair[1] = r.voxel;
            }
          }
          if (pair[0] != uv.Size() && uv.Center(uv.Index(0, 0, lowestUpper)).z() <= lowest - kHandLength * H)
            picked[0] = pair[0], picked[1] = pair[1];
        }
        for (int s = 0; s < 2 && found; ++s) {
          if (!lost[s]) continue;
          const std::size_t best = picked[s];
          // (A side's extremity taken for its cap with no hand under it,
          // a hand at the hips nearer the torso along the body than the top
          // of a tall hat, stays the side's hand.)
          if (best == uv.Size() && lost[s] == 1) continue;
          if (best == uv.Size()) {
            found = false;
            break;
          }
          foundAt.push_back(best);
          handsHere[s] = uv.Center(best);
          anyCloth = inCloth(uv.Center(best), &cloth) || anyCloth;
        }
        // (An analysis again reports over the last fifth of the progress.)
        const float againFrom = p0 + (p1 - p0) * 0.8f;
        if (found && anyCloth) {
          std::vector<char> keep(cloth.size());
          for (std::size_t k = 0; k < keep.size(); ++k) keep[k] = !cloth[k];
          BodyAnalysis b;
          // (Taken where it finds each such hand where that solid showed it.)
          if (Analyse(WithPieces(model, pieces, keep), b, progress, againFrom, p1, false, nullptr, nullptr, false,
                      nullptr, legsApart, nullptr, false, rootUnderTheNeck) == Status::Ok) {
            bool same = true;
            for (int s = 0; s < 2; ++s)
              same = same && (!handsHere[s].allFinite() ||
                              (b.vol.Center(b.tip[s == 0 ? kLeftHand : kRightHand]) - handsHere[s]).norm() <=
                                  kHandLength * H);
            if (same) {
              a = std::move(b);
              return Status::Ok;
            }
          }
          if (!report(0.8f)) return Status::Cancelled;
        }
        // Hands found out past the bounds of every piece left out (the
        // fingers reaching out beyond a short skirt's flare, a hand held a
        // little forward of a flare's front) stand out of the solid as it
        // is: a side whose extremity was a corner of the hem takes the hand
        // found there where it lies farther out than that corner, or, for a
        // corner surely the hem's, where the solid as it is stands out there
        // too, under the torso's root (the flare may reach out beyond a hand
        // hanging over it; the brim of a hat over a head of its own, the
        // bottom of the upper pieces there, stands higher).
        auto standsOutHere = [&](const Eigen::Vector3f& p) {
          if (!(p.z() < rootAt.z())) return false;
          for (const std::vector<Tip>* pool : {&tips, &weak})
            for (const Tip& t : *pool)
              if ((v.Center(t.voxel) - p).norm() <= kHandInCloth * H) return true;
          return false;
        };
        if (found && !anyCloth)
          for (int s = 0; s < 2; ++s)
            if (hem[s] && (std::fabs(handsHere[s].x() - cx) > std::fabs(at[hand[s]].x() - cx) ||
                           (sureHem[s] && standsOutHere(handsHere[s]))))
              handFoundAt(s, handsHere[s]);
        // Where the cloth holds the body together (a skirt sewn between a
        // bodice and the legs), it stays, but the solid that the pieces
        // left out add round each such hand (the hand's last tenth of the
        // height along the arm, grown by a couple of voxels) is taken out,
        // and the body analysed again: the hand then stands out of it.
        if (found && anyCloth) {
          std::vector<std::uint8_t> away(v.Size(), 0);
          const int grow = 2;
          for (const std::size_t tipVoxel : foundAt) {
            const Eigen::Vector3f tp = uv.Center(tipVoxel);
            const float reach = kHandLength * H;
            const int r = static_cast<int>(std::ceil(reach / h)) + grow;
            int x0, y0, zz0;
            uv.Coords(tipVoxel, x0, y0, zz0);
            for (int z = std::max(grow, zz0 - r); z <= std::min(uv.nz - 1 - grow, zz0 + r); ++z)
              for (int y = std::max(grow, y0 - r); y <= std::min(uv.ny - 1 - grow, y0 + r); ++y)
                for (int x = std::max(grow, x0 - r); x <= std::min(uv.nx - 1 - grow, x0 + r); ++x) {
                  const std::size_t i = uv.Index(x, y, z);
                  if (!uv.inside[i] || !std::isfinite(ugeo[i]) || ugeo[i] < ugeo[tipVoxel] - reach / h ||
                      (uv.Center(i) - tp).norm() > reach)
                    continue;
                  for (int dz = -grow; dz <= grow; ++dz)
                    for (int dy = -grow; dy <= grow; ++dy)
                      for (int dx = -grow; dx <= grow; ++dx) {
                        const std::size_t j = uv.Index(x + dx, y + dy, z + dz);
                        if (v.inside[j] && !uv.inside[j]) away[j] = 1;
                      }
                }
          }
          BodyAnalysis b;
          if (Analyse(model, b, progress, againFrom, p1, false, &away, handsHere, handsByTheFeet, nullptr, legsApart,
                      nullptr, false, rootUnderTheNeck) == Status::Ok) {
            a = std::move(b);
            return Status::Ok;
          }
          if (!report(0.8f)) return Status::Cancelled;
        }
      }
    }
    // A corner of the hem with no hand found in its stead leaves the side to
    // the readings below (it stays used: none of them takes it back).
    for (int s = 0; s < 2; ++s) {
      if (hemCorner[s] != none && hand[s] == hemCorner[s])
        hand[s] = none;
      else
        hemCorner[s] = none;
    }
    // A shoulder's cap over an arm whose outline goes on down the trunk's
    // side to the floor (see HandDownTheOutline) stands aside for the
    // readings below, where it lies at the shoulders' height: at the mirror
    // image of the other side's cap over such an arm, or a forearm or more
    // above the other side's hand, found at the end of its arm. The hand
    // at the arm's end stands out a little beside the thigh, or as one of
    // twins at the hips; the cap is the side's hand only where neither
    // reading finds one. (A hand hanging just over a long skirt's flare,
    // the outline going on down the flare under it, lies lower than the
    // other side's cap, and stays.)
    {
      bool aside[2] = {false, false};
      // (A cap so high under a bulky body's head that it was taken for a
      // piece of it, the side left without a hand, is that side's cap all
      // the same.)
      auto capOrHand = [&](int s) {
        return hand[s] == none && capAside[s] != none && capAside[s] == headPiece[s] ? capAside[s] : hand[s];
      };
      for (int s = 0; s < 2; ++s) {
        const std::size_t mine = capOrHand(s), other = capOrHand(1 - s);
        if (mine == none || mine != capAside[s] || other == none) continue;
        if (other == capAside[1 - s])
          aside[s] = levelAndAsFarOut(at[mine], at[other], kCapsLevel);
        else
          aside[s] = at[other].z() <= at[mine].z() - kHandHangsBelowShoulder * H;
      }
      for (int s = 0; s < 2; ++s)
        if (aside[s] && hand[s] != none) used[hand[s]] = 0, hand[s] = none;
      for (int s = 0; s < 2; ++s)
        if (!aside[s]) capAside[s] = none;
    }
    // Long arms hanging straight down beside legs set wide (arms under a
    // big head, or long for the body) press their hands against the thighs
    // about a sixth of the height over the floor, right above the feet, or
    // longer still, against the shins down to the ankles: the shortest
    // paths from the torso to them run down the legs, so they lie
    // about as far along the body as the knees, about as far out as the
    // feet, and leave the centre line where the feet's paths do. None of
    // the tests above takes them, and with the hand standing low beside
    // the legs more than two extremities stand low, as under a four-legged
    // body. Where a side is left without a hand, it takes the farthest out
    // of those that lie as such a hand does: on that side, in front of a
    // tail, off the floor (over the feet's tops) under the knees, and, in
    // the horizontal slice of its tip, the fingers' ends a piece of the
    // solid of their own, out beside a thicker one nearer the centre line
    // on the same side, the leg going on down to the foot (a knee or a
    // calf is of the leg's section, a skirt's hem reaches round the legs,
    // and a four-legged body's legs end on the floor). A tail standing out
    // low behind is no limb on the floor either: failing such a hand, the
    // side takes a faint one where a hand would lie (see above) unless
    // more than two extremities other than a tail stand low.
    if (foot[0] != none && foot[1] != none) {
      std::vector<std::int32_t> label;
      std::vector<Section> parts;
      auto besideTheLeg = [&](std::size_t voxel, int s, bool beforeTheLeg) {
        const Eigen::Vector3f p = v.Center(voxel);
        if (lowHandSide(p) != s || p.z() < std::max(footTop, z0 + kHandOverTheFloor * H) ||
            p.z() >= footTop + 0.2f * H || ofHead(voxel))
          return false;
        int x, y, z;
        v.Coords(voxel, x, y, z);
        SliceParts(v, z, label, parts);
        const std::int32_t mine = label[static_cast<std::size_t>(y) * v.nx + x];
        if (mine < 0) return false;
        const Section& fingers = parts[static_cast<std::size_t>(mine)];
        const float side = s == 0 ? 1.0f : -1.0f;
        const float inner = std::min(side * (fingers.lo.x() - cx), side * (fingers.hi.x() - cx));
        const float outer = std::max(side * (fingers.lo.x() - cx), side * (fingers.hi.x() - cx));
        const float tipOut = side * (p.x() - cx);
        if (inner < kHandOffCentre * H) return false;
        // (With `beforeTheLeg`, the fingers' ends in front of the shin or
        // behind it instead, apart from it in the slice: arms hanging a
        // little forward or back over legs as far out put the hand's
        // section before the leg's, the two overlapping across, and the tip
        // anywhere on the hand's end.)
        if (beforeTheLeg) {
          for (std::size_t k = 0; k < parts.size(); ++k) {
            const Section& leg = parts[k];
            if (static_cast<std::int32_t>(k) == mine || side * (leg.centroid.x() - cx) <= 0.0f ||
                leg.area <= fingers.area || leg.lo.x() > fingers.hi.x() || leg.hi.x() < fingers.lo.x())
              continue;
            if (fingers.hi.y() < leg.lo.y() || fingers.lo.y() > leg.hi.y()) return true;
          }
          return false;
        }
        if (tipOut < outer - h) return false;
        // (The fingers' ends apart from the leg in the slice.)
        for (std::size_t k = 0; k < parts.size(); ++k) {
          const Section& leg = parts[k];
          const float legInner = std::min(side * (leg.lo.x() - cx), side * (leg.hi.x() - cx));
          if (static_cast<std::int32_t>(k) != mine && legInner > 0.0f && side * (leg.centroid.x() - cx) < inner &&
              leg.area > fingers.area)
            return true;
        }
        // (Or touching it: a little under the tip, the leg alone reaches
        // out on that side, well inside the fingers' ends.)
        SliceParts(v, z - static_cast<int>(std::ceil(kFingersUnderTip * H / h)), label, parts);
        float reach = -1.0f;
        for (const Section& leg : parts)
          if (side * (leg.centroid.x() - cx) > kHandOffCentre * H)
            reach = std::max(reach, std::max(side * (leg.lo.x() - cx), side * (leg.hi.x() - cx)));
        return reach > kHandOffCentre * H && reach < tipOut - kFingersOverLeg * H;
      };
      // (Nor is a corner of a hem kept aside.)
      int onTheFloor = 0;
      for (std::size_t k = 0; k < at.size(); ++k) {
        const Eigen::Vector3f& p = at[k];
        onTheFloor += p.z() < z0 + 0.2f * H &&
                              !(p.y() > rootAt.y() + kTailBehind * H && p.z() >= footTop + kHandOffTheFloor * H) &&
                              !onTheHem(tips[k].voxel)
                          ? 1
                          : 0;
      }
      for (int s = 0; s < 2; ++s) {
        if (hand[s] != none) continue;
        // (With `beforeTheLegs`, read where every other reading refuses the
        // body for its limbs on the floor, see AnalyseBody: a hand in front
        // of the shin or behind it, kept for the side that no reading finds
        // a hand for. A thumb or a fold in front of the leg is no better a
        // hand than one found later, or on the model without its cloth.)
        for (int rule = 0; rule < 3 && hand[s] == none; ++rule) {
          if (rule == 1 && onTheFloor > 2) continue;
          if (rule == 2 && !beforeTheLegs) break;
          auto takes = [&](std::size_t voxel) {
            if (onTheHem(voxel)) return false;
            return rule != 1 ? besideTheLeg(voxel, s, rule == 2)
                             : v.Center(voxel).z() < rootAt.z() && !ofHead(voxel) && handSide(v.Center(voxel)) == s;
          };
          const Tip* best = nullptr;
          for (const std::vector<Tip>* pool : {&tips, &weak, &pressed}) {
            for (std::size_t k = 0; k < pool->size(); ++k) {
              const Tip& c = (*pool)[k];
              bool taken = false;
              for (std::size_t j = 0; j < tips.size(); ++j) taken = taken || (tips[j].voxel == c.voxel && used[j]);
              if (taken || !takes(c.voxel)) continue;
              if (best == nullptr ||
                  std::fabs(v.Center(c.voxel).x() - cx) > std::fabs(v.Center(best->voxel).x() - cx))
                best = &c;
            }
            if (best != nullptr) break;
          }
          if (best == nullptr) continue;
          if (rule == 2) {
            beforeTheLeg[s] = *best;
            break;
          }
          const std::size_t k = tipAt(*best);
          hand[s] = k, used[k] = 1, a.handByTheLeg[s] = true;
        }
      }
      // Long arms hanging against the hips on their way down beside legs
      // spread apart: the paths from the torso enter the forearm from the
      // hip, and where they meet those coming down the arm, a forearm above
      // the wrist, a faint extremity stands out high on the arm, taken for
      // the hand above. The fingers' ends lying as such a hand does beside
      // the leg, more than a hand's length under it and farther from the
      // torso along the body, are the side's hand. (Within a hand's length,
      // both are of the hand: its knuckles or a thumb over the fingers'
      // ends.)
      for (int s = 0; s < 2; ++s) {
        if (hand[s] == none || at[hand[s]].z() < footTop + 0.2f * H) continue;
        const float handGeo = a.geo[tips[hand[s]].voxel];
        const Tip* best = nullptr;
        for (const std::vector<Tip>* pool : {&tips, &weak}) {
          for (const Tip& c : *pool) {
            bool taken = false;
            for (std::size_t j = 0; j < tips.size(); ++j) taken = taken || (tips[j].voxel == c.voxel && used[j]);
            if (taken || a.geo[c.voxel] <= handGeo || v.Center(c.voxel).z() > at[hand[s]].z() - kHandLength * H ||
                onTheHem(c.voxel) || !besideTheLeg(c.voxel, s, false))
              continue;
            if (best == nullptr || std::fabs(v.Center(c.voxel).x() - cx) > std::fabs(v.Center(best->voxel).x() - cx))
              best = &c;
          }
          if (best != nullptr) break;
        }
        if (best == nullptr) continue;
        const Tip lower = *best;  // (tipAt may grow `tips`)
        used[hand[s]] = 0;
        const std::size_t k = tipAt(lower);
        hand[s] = k, used[k] = 1, a.handByTheLeg[s] = true;
      }
    }
    // Arms hanging 80-85 degrees down press their hands flat against the
    // hips or the thighs, a third of the height or more over the floor:
    // the leg's level sets then run past the hand, and it stands out of
    // them by less than a voxel, under every threshold above, while its
    // twin on the other side may stand out a little more (or a shoulder's
    // cap took that side). Where one side is still without a hand, hands
    // hanging so stand as twins: of every extremity however faint, off the
    // floor, under the torso's root, well out from the centre line, in
    // front of a tail and not of the head, two on either side lying at
    // each other's mirror image, the other side's hand among them: both
    // sides take the pair farthest out (a bent knee's front or a fold is
    // nearer the centre line), under a shoulder's cap a forearm or more
    // where a cap took the other side. Arms sunk in the sides of a heavy
    // or an armoured trunk leave no hand on either side: there the bulges
    // of the trunk's sides just under its root stand as twins too, so the
    // pair is taken only an arm's length under the shoulders (see below),
    // and only where the head stands out of its own (below a chair's back
    // faint bumps are no hands). A four-legged body's legs end on the
    // floor.
    const bool neither = hand[0] == none && hand[1] == none;
    if ((hand[0] == none || hand[1] == none) && foot[0] != none && foot[1] != none && (!neither || headI != none)) {
      const int s = hand[0] == none ? 0 : 1;
      // (The other side's hand stands among them, though taken.)
      const std::size_t otherHand = neither ? none : hand[1 - s];
      auto twinSpot = [&](std::size_t voxel) {
        const Eigen::Vector3f p = v.Center(voxel);
        const int side = lowHandSide(p);
        if (side < 0 || p.z() < footTop + kHandOffTheFloor * H || p.z() >= rootAt.z() || ofHead(voxel) ||
            onTheHem(voxel))
          return -1;
        for (std::size_t j = 0; j < tips.size(); ++j)
          if (tips[j].voxel == voxel && used[j] && j != otherHand) return -1;
        return side;
      };
      std::vector<Tip> spots[2];
      for (const std::vector<Tip>* pool : {&tips, &weak, &pressed, &faintest})
        for (const Tip& t : *pool) {
          const int side = twinSpot(t.voxel);
          bool seen = false;
          for (const Tip& u : spots[std::max(side, 0)]) seen = seen || u.voxel == t.voxel;
          if (side >= 0 && !seen) spots[side].push_back(t);
        }
      // (Under a shoulder's cap, a forearm or more below it. Without a hand
      // on either side, an arm's length under the highest that stands out
      // however faintly on each side, between the torso's root and the
      // head: a heavy trunk's bulges lie higher.)
      float under = rootAt.z();
      if (!neither && at[otherHand].z() >= rootAt.z()) under = at[otherHand].z() - kHandHangsBelowShoulder * H;
      // (Over the other side's hand hanging under the torso's root and
      // standing out as strongly as an extremity, at the end of its arm, no
      // higher than a forearm above it: arms hanging alike end level with
      // each other, and the twins higher up are the elbows' bulges, or the
      // trunk's sides, over a hand sunk in a heavy thigh. A fainter one may
      // be a prop's end, or a fold, under hands sunk in a bulky trunk.)
      else if (!neither && tips[otherHand].persistence >= minPersistence)
        under = std::min(under, at[otherHand].z() + kHandHangsBelowShoulder * H);
      if (neither) {
        float cap[2] = {-std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity()};
        const float byTheHead = v.Center(headVoxel).z() - kHeadAboveHands * H;
        for (const std::vector<Tip>* pool : {&tips, &weak, &pressed, &faintest})
          for (const Tip& t : *pool) {
            const Eigen::Vector3f p = v.Center(t.voxel);
            const int side = lowHandSide(p);
            if (side < 0 || p.z() < rootAt.z() || p.z() >= byTheHead || ofHead(t.voxel)) continue;
            cap[side] = std::max(cap[side], p.z());
          }
        under = std::min(under, std::min(cap[0], cap[1]) - kHandsHangBelowCaps * H);
      }
      const Tip* pair[2] = {nullptr, nullptr};
      float best = -1.0f;
      for (const Tip& l : spots[0])
        for (const Tip& r : spots[1]) {
          const Eigen::Vector3f p = v.Center(l.voxel), q = v.Center(r.voxel);
          const float out = std::fabs(p.x() - cx) + std::fabs(q.x() - cx);
          if (twins(p, q) && std::max(p.z(), q.z()) < under && out > best) best = out, pair[0] = &l, pair[1] = &r;
        }
      // (A tail standing out low behind is no limb on the floor, as for a
      // hand by the leg above, with a hand on one side or on neither: a
      // hunched body's twin hand was kept out by its tail. Nor is the other
      // side's hand, found off the floor beside a leg, nor a corner of a
      // hem kept aside. Nor are the twins themselves: long arms hanging
      // forward on short legs put the hands below the knees, off the floor
      // at each other's mirror image, where a four-legged body's feet stand
      // on it.)
      auto ofThePair = [&](std::size_t k) {
        return (pair[0] != nullptr && tips[k].voxel == pair[0]->voxel) ||
               (pair[1] != nullptr && tips[k].voxel == pair[1]->voxel);
      };
      int onTheFloor = 0;
      for (std::size_t k = 0; k < at.size(); ++k) {
        const Eigen::Vector3f& p = at[k];
        const bool offTheFloor = p.z() >= footTop + kHandOffTheFloor * H;
        onTheFloor += p.z() < z0 + 0.2f * H && !(p.y() > rootAt.y() + kTailBehind * H && offTheFloor) &&
                              !((k == otherHand || ofThePair(k)) && offTheFloor) && !onTheHem(tips[k].voxel)
                          ? 1
                          : 0;
      }
      for (int side = 0; side < 2 && onTheFloor <= 2; ++side) {
        if (pair[side] == nullptr) continue;
        if (hand[side] != none) used[hand[side]] = 0;
        const std::size_t k = tipAt(*pair[side]);
        hand[side] = k, used[k] = 1;
      }
    }
    for (int s = 0; s < 2; ++s)
      if (hand[s] == none) hand[s] = headPiece[s];
    for (int s = 0; s < 2; ++s)
      if (hand[s] == none && capAside[s] != none) hand[s] = capAside[s], used[hand[s]] = 1;
    // Arms hanging against a heavy trunk may sink into its solid all the
    // way down, the hand into the thigh: the side is then left with no hand,
    // or with the shoulder's cap or a bump of the arm, nearer the torso
    // along the body than the head's top. The surface may still part the
    // fingers from the leg (see SurfaceHandEnds): where it shows the end of
    // a hand hanging well below what the side took (a forearm or more), or
    // on a side without one, that is the hand. (Only below a head that
    // stands out of its own, over two feet with no other limb on the floor:
    // a four-legged body has no hands. Nor in the analysis of the model
    // without its cloth, which stands only where the solid alone shows the
    // hands where the upper pieces did.)
    {
      // (A tail standing out low behind is no limb on the floor, nor is
      // either side's hand as taken, nor a corner of a hem kept aside.)
      int onTheFloor = 0;
      for (std::size_t k = 0; k < at.size(); ++k)
        onTheFloor += at[k].z() < z0 + 0.2f * H && at[k].y() <= rootAt.y() + kTailBehind * H && k != hand[0] &&
                              k != hand[1] && !onTheHem(tips[k].voxel)
                          ? 1
                          : 0;
      bool ask[2] = {false, false};
      // (A hand far out from the centre line, at the end of a level or a
      // lowered arm, is one, however far a hunched body's hat puts the
      // head's top. A piece of the head the side was left with, a hat's
      // crown standing over the head's tip, asks too, however far along
      // the body it lies.)
      for (int s = 0; s < 2; ++s)
        ask[s] = hand[s] == none || (hand[s] == headPiece[s] && !brimCorner[s]) ||
                 (headVoxel < v.Size() && a.geo[tips[hand[s]].voxel] < a.geo[headVoxel] &&
                  std::fabs(at[hand[s]].x() - cx) < kSurfaceHandAskOut * H);
      const bool twoFeet = foot[0] != none && foot[1] != none;
      if ((ask[0] || ask[1]) && (mayLeaveOutCloth || handsAt != nullptr) && headI != none &&
          (twoFeet || (footVoxel[0] < v.Size() && footVoxel[1] < v.Size())) && onTheFloor <= 2) {
        Eigen::Vector3f ends[2] = {Eigen::Vector3f::Constant(std::numeric_limits<float>::quiet_NaN()),
                                   Eigen::Vector3f::Constant(std::numeric_limits<float>::quiet_NaN())};
        bool againstHips[2] = {false, false};
        const SurfaceEdges* built = surfaceEdges();
        const bool surface = built != nullptr;
        const SurfaceEdges& edges = surface ? *built : surfaceEdgesOnce;
        if (twoFeet && surface)
          SurfaceHandEnds(a.soup, edges, rootAt.z(), cx, H, footTop + kHandOffTheFloor * H, kHandOffCentre * H,
                          rootAt.y() + kTailBehind * H, ends);
        // Short arms hanging against bulky hips end with the fingers above
        // the torso's root, where the ring round the trunk shows nothing for
        // them: the ring is then drawn a hand's length higher, and an end
        // above the root read from it is the hand's. The surface may join
        // the fingers to the hip where they touch it, so that only their
        // ends stand out: half the persistence will do there. Such a hand's
        // level sets go round the trunk (see handOnTheHips). So it is read
        // also where the feet, touching under a long skirt, stood out as one
        // extremity (the lower ring is read only over two feet apart: it
        // may take a bump of the trunk down there for a hand).
        if (surface && ((ask[0] && !ends[0].allFinite()) || (ask[1] && !ends[1].allFinite()))) {
          Eigen::Vector3f higher[2];
          SurfaceHandEnds(a.soup, edges, rootAt.z() + kHandLength * H, cx, H, footTop + kHandOffTheFloor * H,
                          kHandOffCentre * H, rootAt.y() + kTailBehind * H, higher, 0.5f * kSurfaceHandPersistence);
          for (int s = 0; s < 2; ++s)
            if (ask[s] && !ends[s].allFinite() && higher[s].allFinite() && higher[s].z() >= rootAt.z())
              ends[s] = higher[s], againstHips[s] = true;
        }
        // Ends read at each other's mirror image on both sides are the
        // fingers of twin hands hanging alike. On a very bulky body the
        // solid shows a bump of the arm for each (the forearm's bulge, or
        // where the arm's outline steps in past a fat elbow) rather than
        // the hand: what the side took more than a hand's length above its
        // end is then no hand, and the end is. (Not where what it took lies
        // on an open rim of the surface: the cuff of a gauntlet over the
        // hand, at the wrist.)
        const bool twinEnds = ends[0].allFinite() && ends[1].allFinite() && twins(ends[0], ends[1]);
        auto onARim = [&](const Eigen::Vector3f& q) {
          for (std::size_t i = 0; i < a.soup.points.size(); ++i)
            if (edges.rim[i] && (a.soup.points[i] - q).norm() < kHandInCloth * H) return true;
          return false;
        };
        for (int s = 0; s < 2; ++s) {
          const bool bump = ask[s] && twinEnds && hand[s] != none && !onARim(at[hand[s]]);
          if (!ask[s] || !ends[s].allFinite() ||
              (hand[s] != none && ends[s].z() > at[hand[s]].z() - (bump ? kHandLength : kHandHangsBelowShoulder) * H))
            continue;
          // (The solid nearest the surface's point, within a couple of
          // voxels, or an extremity there.)
          std::size_t best = v.Size();
          float bestD = kHandInCloth * H;
          for (const std::vector<Tip>* pool : {&tips, &weak, &pressed})
            for (const Tip& t : *pool) {
              const float d = (v.Center(t.voxel) - ends[s]).norm();
              if (d <= bestD) best = t.voxel, bestD = d;
            }
          if (best == v.Size()) {
            int x0, y0, zz0;
            toIndex(ends[s], x0, y0, zz0);
            bestD = std::numeric_limits<float>::infinity();
            for (int z = std::max(0, zz0 - 2); z <= std::min(v.nz - 1, zz0 + 2); ++z)
              for (int y = std::max(0, y0 - 2); y <= std::min(v.ny - 1, y0 + 2); ++y)
                for (int x = std::max(0, x0 - 2); x <= std::min(v.nx - 1, x0 + 2); ++x) {
                  const std::size_t i = v.Index(x, y, z);
                  const float d = (v.Center(i) - ends[s]).norm();
                  if (v.inside[i] && compact[i] >= 0 && d < bestD) best = i, bestD = d;
                }
          }
          if (best == v.Size()) continue;
          const std::size_t k = tipAt({best, 0.0f});
          if (k == hand[1 - s]) continue;
          // (A hand found so in a bump's stead, a forearm or less under it,
          // has its level sets go round the trunk as one against the hips
          // has: see handOnTheHips.)
          const bool inABumpsStead = hand[s] != none && ends[s].z() > at[hand[s]].z() - kHandHangsBelowShoulder * H;
          if (hand[s] != none) used[hand[s]] = 0;
          hand[s] = k, used[k] = 1;
          a.handOnTheHips[s] = againstHips[s] || inABumpsStead;
        }
      }
      // (Every extremity near the floor counts but the hands, a corner of a
      // hem kept aside and a tail standing out behind on the centre line: a
      // four-legged body's hind legs stand behind too, but either side of
      // it.)
      auto standingOnTheFloor = [&]() {
        int n = 0;
        for (std::size_t k = 0; k < tips.size(); ++k)
          n += at[k].z() < z0 + 0.2f * H && k != hand[0] && k != hand[1] && !onTheHem(tips[k].voxel) &&
                       !(at[k].y() > rootAt.y() + kTailBehind * H && std::fabs(at[k].x() - cx) < kHandOffCentre * H)
                   ? 1
                   : 0;
        return n;
      };
      // Very long arms hanging a little forward over legs spread apart end
      // a tenth of the height over the floor: one hand's fingers stand out
      // in front of the shin (found with `beforeTheLegs`, in the last
      // reading), while the other's lie against the leg or a shield, nothing
      // of them standing out. Counted as a limb on the floor, the one found
      // would keep the other from being placed at its mirror image, and the
      // body would be refused as four-legged. Where a side's hand in front
      // of the shin is all that makes more than two limbs stand on the
      // floor, the side takes it before any hand is placed. (A four-legged
      // body's front feet stand on the floor, not over it.)
      if (standingOnTheFloor() > 2) {
        std::size_t front[2] = {none, none};
        for (int s = 0; s < 2; ++s)
          if (hand[s] == none && hemCorner[s] == none && beforeTheLeg[s]) {
            const std::size_t k = tipAt(*beforeTheLeg[s]);
            if (!used[k] && k != hand[1 - s]) front[s] = k;
          }
        if (front[0] != none || front[1] != none) {
          const std::size_t was[2] = {hand[0], hand[1]};
          for (int s = 0; s < 2; ++s)
            if (front[s] != none) hand[s] = front[s];
          if (standingOnTheFloor() <= 2) {
            for (int s = 0; s < 2; ++s)
              if (front[s] != none) used[front[s]] = 1, a.handByTheLeg[s] = true;
          } else {
            hand[0] = was[0], hand[1] = was[1];
          }
        }
      }
      // A heavy trunk may swallow a hanging hand whole, solid and surface:
      // nothing of it stands out anywhere. A body standing on two feet under
      // a head of its own, with no other limb on the floor, still has its
      // arms hanging at its sides: such a hand is placed rather than the body
      // refused. Where the other side's hand hangs (below the torso's root,
      // or against the hips, see handOnTheHips), the body's mirror image of
      // it; else at a hanging hand's share of the height, just inside the
      // solid's outline on its side. (Likewise a side whose hand, as taken,
      // is the shoulder's cap or a bump of the trunk above the torso's root,
      // the surface showing nothing lower,
      // while the other side's hangs: the mirror image of that one. So too
      // both sides, where each kept its shoulder's cap over an arm whose
      // outline goes on down to the floor and no reading found a hand under
      // either: both arms sunk in the trunk. Or where each side was left
      // with a corner of a tall hat's brim, no reading finding a hand under
      // either: a heavy trunk under a witch's hat. Or where each side's hand,
      // as taken, is the top of its shoulder's cap above the torso's root:
      // bulky arms sunk in the trunk from the cap down, so that the solid
      // runs on under that top a forearm or more, where a hand held ahead
      // has only its own thickness under it. Or where one side is left so
      // with its cap and the other with a corner of a hat's brim, no reading
      // finding a hand under it: a heavy trunk under a hat swallowing both
      // arms, the brim standing out farther than the other cap. Or where one
      // side found nothing at all and the other only the top of its cap:
      // both arms sunk, the one cap standing out a little more. Not where a
      // side's cap is over an arm whose outline steps in over a leg set
      // apart: that step is read below.)
      auto hangs = [&](std::size_t k) { return k != none && at[k].z() < rootAt.z(); };
      auto atItsCap = [&](int s) {
        const std::size_t k = hand[s];
        if (k == none || k == capOverAStep[s] || hangs(k) || !TopOfTheSolid(v, tips[k].voxel)) return false;
        return static_cast<float>(SolidUnder(v, tips[k].voxel)) * h >= kHandHangsBelowShoulder * H;
      };
      auto atTheBrim = [&](int s) { return brimCorner[s] && hand[s] == headPiece[s]; };
      const bool bothCaps =
          ask[0] && ask[1] &&
          ((capAside[0] != none && capAside[1] != none && hand[0] == capAside[0] && hand[1] == capAside[1]) ||
           ((atItsCap(0) || atTheBrim(0)) && (atItsCap(1) || atTheBrim(1))) ||
           (hand[0] == none && atItsCap(1)) || (hand[1] == none && atItsCap(0)));
      bool place[2] = {false, false};
      for (int s = 0; s < 2; ++s)
        place[s] = hand[s] == none || bothCaps ||
                   (ask[s] && !hangs(hand[s]) && hangs(hand[1 - s]) &&
                    at[hand[1 - s]].z() < at[hand[s]].z() - kHandHangsBelowShoulder * H);
      if ((place[0] || place[1]) && (mayLeaveOutCloth || handsAt != nullptr) && headI != none && foot[0] != none &&
          foot[1] != none && standingOnTheFloor() <= 2) {
        for (int s = 0; s < 2; ++s) {
          if (!place[s]) continue;
          const std::size_t other = hand[1 - s];
          const bool mirror = hangs(other) || (other != none && a.handOnTheHips[1 - s]);
          if (hand[s] != none && !mirror && !bothCaps) continue;
          std::size_t best = v.Size();
          if (mirror) {
            // The inside voxel nearest the mirror image, within a few voxels;
            // failing that, at any depth a few voxels across and up from it
            // (the arms may hang at different depths, one further ahead than
            // the other).
            const Eigen::Vector3f p(2.0f * cx - at[other].x(), at[other].y(), at[other].z());
            int x0, y0, zz0;
            toIndex(p, x0, y0, zz0);
            float bestD = std::numeric_limits<float>::infinity();
            for (const int reach : {4, v.ny}) {
              if (best != v.Size()) break;
              for (int z = std::max(0, zz0 - 4); z <= std::min(v.nz - 1, zz0 + 4); ++z)
                for (int y = std::max(0, y0 - reach); y <= std::min(v.ny - 1, y0 + reach); ++y)
                  for (int x = std::max(0, x0 - 4); x <= std::min(v.nx - 1, x0 + 4); ++x) {
                    const std::size_t i = v.Index(x, y, z);
                    const float d = (v.Center(i) - p).norm();
                    if (v.inside[i] && compact[i] >= 0 && d < bestD) best = i, bestD = d;
                  }
            }
          } else if (other == none || bothCaps) {
            int xc, yc, zc;
            toIndex(Eigen::Vector3f(cx, rootAt.y(), z0 + kSunkHandTip * H), xc, yc, zc);
            const int sgn = s == 0 ? 1 : -1, inset = static_cast<int>(std::lround(kSunkHandInset * H / h));
            auto outlineAt = [&](int z) {
              int o = -1;
              for (int x = xc; x >= 0 && x < v.nx; x += sgn)
                for (int y = 0; y < v.ny; ++y) {
                  const std::size_t i = v.Index(x, y, z);
                  if (v.inside[i] && compact[i] >= 0) o = x;
                }
              return o;
            };
            int outX = outlineAt(zc);
            // (A skirt flaring out from the waist over the hands' height
            // makes the outline there the cloth's: coming up from it, the
            // outline narrows to the cloth's top and steps in
            // there to the trunk's sides, the arms sunk in them. The hand
            // hangs inside that outline, not the flare's. Broad hips under
            // a narrow waist step in so too, but they are the body's own:
            // a cloth's flare ends in a hem, an open rim of the surface.)
            if (outX >= 0) {
              const int top = std::min(v.nz - 1, zc + static_cast<int>(std::lround(kFlareBand * H / h)));
              const std::size_t w = static_cast<std::size_t>(std::max(1L, std::lround(kFlareStepRise * H / h)));
              std::vector<int> o;
              for (int z = zc; z <= top; ++z) o.push_back(outlineAt(z));
              int least = outX;
              std::size_t step = o.size();
              for (std::size_t k = 0; k < o.size() && o[k] >= 0; ++k) {
                if ((o[k] - least) * sgn < 0) least = o[k];
                if (step == o.size() && k + w < o.size() && o[k + w] >= 0 &&
                    static_cast<float>((o[k] - o[k + w]) * sgn) * h >= kFlareStep * H)
                  step = k;
              }
              if (step < o.size() && static_cast<float>((outX - least) * sgn) * h >= kFlareOut * H) {
                // (The cloth's hem: an open rim of the surface under the
                // hands' height, out past the trunk's side.)
                bool hem = false;
                if (const SurfaceEdges* g = surfaceEdges()) {
                  const float zHands = v.Center(v.Index(xc, 0, zc)).z();
                  const float side = std::fabs(v.Center(v.Index(least, 0, zc)).x() - cx);
                  for (std::size_t i = 0; i < a.soup.points.size() && !hem; ++i)
                    hem = g->rim[i] && a.soup.points[i].z() < zHands && std::fabs(a.soup.points[i].x() - cx) > side;
                }
                if (hem) outX = least;
              }
            }
            const int x = outX - sgn * inset;
            if (outX >= 0 && (x - xc) * sgn > 0) {
              // The middle of the solid's run front to back there.
              int lo = -1, hi = -1;
              for (int y = 0; y < v.ny; ++y) {
                const std::size_t i = v.Index(x, y, zc);
                if (v.inside[i] && compact[i] >= 0) hi = y, lo = lo < 0 ? y : lo;
              }
              if (lo >= 0) {
                for (int d = 0; d <= hi - lo && best == v.Size(); ++d)
                  for (const int y : {(lo + hi) / 2 - d, (lo + hi) / 2 + d}) {
                    const std::size_t i = v.Index(x, std::clamp(y, 0, v.ny - 1), zc);
                    if (v.inside[i] && compact[i] >= 0 && best == v.Size()) best = i;
                  }
              }
            }
          }
          if (best == v.Size()) continue;
          const std::size_t k = tipAt({best, 0.0f});
          if (used[k]) continue;
          if (hand[s] != none) used[hand[s]] = 0;
          hand[s] = k, used[k] = 1;
          if (mirror) a.handOnTheHips[s] = a.handOnTheHips[1 - s];
        }
      }
    }
    // A side that still holds the shoulder's cap over an arm whose outline
    // stepped in over a leg set apart, with no reading finding a hand
    // under it, takes that step: legs spread under a bulky trunk carry the
    // outline out again below the hand as a skirt's flare does, so the cap
    // did not stand aside, but a leg standing apart is no cloth.
    TakeTheStepsOverLegsApart(hand, capOverAStep, capStep, used, [&](std::size_t voxel) {
      return tipAt({voxel, 0.0f});
    });
    // A side that no reading found a hand for, nor a corner of a hem,
    // takes the one found in front of the shin or behind it (with
    // `beforeTheLegs`).
    for (int s = 0; s < 2; ++s)
      if (hand[s] == none && hemCorner[s] == none && beforeTheLeg[s]) {
        const std::size_t k = tipAt(*beforeTheLeg[s]);
        if (!used[k]) hand[s] = k, used[k] = 1, a.handByTheLeg[s] = true;
      }
    // (A hand found in a corner's stead ends an arm that hangs over or in
    // the cloth: see handOnCloth.)
    for (int s = 0; s < 2; ++s) {
      if (hand[s] == none) hand[s] = hemCorner[s];  // failing them all
      if (hand[s] == none) {  // failing even those, a lump in front of the leg
        const Tip* best = nullptr;
        for (const Tip& t : lumps)
          if (lowHandSide(v.Center(t.voxel)) == s &&
              (best == nullptr || std::fabs(v.Center(t.voxel).x() - cx) > std::fabs(v.Center(best->voxel).x() - cx)))
            best = &t;
        if (best != nullptr) {
          const Tip t = *best;
          const std::size_t k = tipAt(t);
          hand[s] = k, used[k] = 1;
        }
      }
      a.handOnCloth[s] = hemCorner[s] != none && hand[s] != hemCorner[s];
    }
    std::string missing;
    int limbs = 0;
    auto note = [&](std::size_t k, const char* name) {
      if (k != none) {
        ++limbs;
        return;
      }
      if (!missing.empty()) missing += ", ";
      missing += name;
    };
    note(headVoxel < v.Size() ? 0 : none, "head"), note(hand[0], "left hand"), note(hand[1], "right hand"),
        note(footVoxel[0] < v.Size() ? 0 : none, "left foot"), note(footVoxel[1] < v.Size() ? 0 : none, "right foot");
    // A head that does not stand out above the hands (the back of a chair)
    // is no head.
    if (missing.empty() && headI == none &&
        v.Center(headVoxel).z() < std::max(at[hand[0]].z(), at[hand[1]].z()) + kHeadAboveHands * H)
      return NotHumanoid(a, "extremities: nothing stands out above the hands for a head; is it a humanoid body?");
    // The feet stand on the floor: hands that hang below their soles (arms
    // longer than the body stands tall, reaching through the floor) leave
    // no floor to tell the legs from the arms by, unless their paths told
    // them from the feet (see armLow): long arms on short legs (a big head
    // on a short body, a bulky suit) hang their hands past the soles. The
    // floor is then the soles', and the hands reach below it.
    if (missing.empty()) {
      const float soles = std::min(v.Center(footVoxel[0]).z(), v.Center(footVoxel[1]).z());
      bool through = false, hanging = false;
      for (int s = 0; s < 2; ++s)
        if (at[hand[s]].z() < soles - kBelowTheSoles * H)
          (hand[s] < armLow.size() && armLow[hand[s]] ? hanging : through) = true;
      if (through)
        return NotHumanoid(a,
                           "extremities: the hands hang below the soles of the feet; is the model standing on its "
                           "feet?");
      if (hanging) {
        float lowestOfAll = 1e30f;
        for (std::size_t i : order) lowestOfAll = std::min(lowestOfAll, v.Center(i).z());
        a.floorZ += std::max(0.0f, std::min(soleZ[0], soleZ[1]) - lowestOfAll);
        a.handsBelowTheSoles = true;
      }
    }
    if (!missing.empty()) {
      std::string why = "extremities: no " + missing + " found";
      int low = 0;
      for (std::size_t k = 0; k < tips.size(); ++k) low += at[k].z() < z0 + 0.2f * H ? 1 : 0;
      if (foot[0] == none && foot[1] == none)
        why += " (nothing stands out near the floor); is the model upright, on its feet?";
      else if (low >= 3 && (hand[0] == none || hand[1] == none)) {
        why += " (" + std::to_string(low) + " limbs stand on the floor: a four-legged body?)";
        if (onTheFloor != nullptr) *onTheFloor = true;
      } else if (limbs < 4)
        why += "; fewer than four limbs stand out of the solid: is it a standing humanoid?";
      else
        why += "; is the model upright, facing front, arms away from the body?";
      if (handless != nullptr && foot[0] != none && foot[1] != none && low < 3)
        *handless = hand[0] == none || hand[1] == none;
      return NotHumanoid(a, why);
    }
    a.tip[kHead] = headVoxel;
    a.tip[kLeftHand] = tips[hand[0]].voxel, a.tip[kRightHand] = tips[hand[1]].voxel;
    a.tip[kLeftFoot] = footVoxel[0], a.tip[kRightFoot] = footVoxel[1];
    // A tail: an extremity standing out behind, below the torso, that is
    // no foot.
    const Eigen::Vector3f r = v.Center(a.root);
    for (std::size_t k = 0; k < tips.size(); ++k) {
      if (used[k] || k == headI || !std::isfinite(tips[k].persistence)) continue;
      if (at[k].y() < r.y() + kTailBehind * H || at[k].z() > r.z() || std::fabs(at[k].x() - cx) > 0.15f * H) continue;
      tails.push_back(tips[k].voxel);
    }
  }

  // Level-set parts: voxels of the same unit band of geodesic distance joined
  // when they touch.
  {
    // Each band is a run of `order` and joins voxels of its own run only, so
    // the bands are joined in parallel. A part's root is its first voxel in
    // `order`, whatever order the joins come in.
    UnionFind uf(order.size());
    std::vector<std::size_t> bandStart;
    for (std::size_t k = 0; k < order.size(); ++k)
      if (k == 0 || std::floor(a.geo[order[k]]) != std::floor(a.geo[order[k - 1]])) bandStart.push_back(k);
    bandStart.push_back(order.size());
    tbb::parallel_for(std::size_t{0}, bandStart.size() - 1, [&](std::size_t band) {
      for (std::size_t k = bandStart[band]; k < bandStart[band + 1]; ++k) {
        const std::size_t i = order[k];
        const float li = std::floor(a.geo[i]);
        for (std::ptrdiff_t d : nb) {
          if (d <= 0) continue;
          const std::size_t j = static_cast<std::size_t>(static_cast<std::ptrdiff_t>(i) + d);
          const std::int32_t c = compact[j];
          if (c < 0 || std::floor(a.geo[j]) != li) continue;
          const std::int32_t r1 = uf.Find(static_cast<std::int32_t>(k)), r2 = uf.Find(c);
          if (r1 != r2) uf.p[static_cast<std::size_t>(std::max(r1, r2))] = std::min(r1, r2);
        }
      }
    });
    // Parts numbered in the order of their roots.
    std::vector<std::int32_t> partOf(order.size());
    std::int32_t parts = 0;
    for (std::size_t k = 0; k < order.size(); ++k) {
      const std::int32_t r = uf.Find(static_cast<std::int32_t>(k));
      partOf[k] = static_cast<std::size_t>(r) == k ? parts++ : partOf[static_cast<std::size_t>(r)];
    }
    const std::size_t nParts = static_cast<std::size_t>(parts);
    std::vector<Eigen::Vector3d> sum(nParts, Eigen::Vector3d::Zero());
    std::vector<float> count(nParts, 0.0f);
    std::vector<Eigen::Vector3f> lo(nParts, Eigen::Vector3f::Constant(1e30f)),
        hi(nParts, Eigen::Vector3f::Constant(-1e30f));
    std::vector<Eigen::Matrix3d> second(nParts, Eigen::Matrix3d::Zero());
    for (std::size_t k = 0; k < order.size(); ++k) {
      const std::int32_t r = partOf[k];
      const Eigen::Vector3f p = v.Center(order[k]);
      sum[static_cast<std::size_t>(r)] += p.cast<double>();
      second[static_cast<std::size_t>(r)] += p.cast<double>() * p.cast<double>().transpose();
      count[static_cast<std::size_t>(r)] += 1.0f;
      lo[static_cast<std::size_t>(r)] = lo[static_cast<std::size_t>(r)].cwiseMin(p);
      hi[static_cast<std::size_t>(r)] = hi[static_cast<std::size_t>(r)].cwiseMax(p);
    }
    for (int limb = 0; limb < 5; ++limb) {
      std::int32_t last = -1;
      std::vector<std::size_t> entered;  // the path's first voxel in each section
      std::vector<char> flat;              // whether each section is a flat strip's (a blade's)
      for (std::int32_t i = static_cast<std::int32_t>(a.tip[limb]); i >= 0;
           i = a.parent[static_cast<std::size_t>(i)]) {
        const std::int32_t c = compact[static_cast<std::size_t>(i)];
        if (c < 0) break;
        const std::int32_t r = partOf[static_cast<std::size_t>(c)];
        if (r == last) continue;
        last = r;
        entered.push_back(static_cast<std::size_t>(i));
        Section s;
        s.area = count[static_cast<std::size_t>(r)];
        s.centroid = (sum[static_cast<std::size_t>(r)] / s.area).cast<float>();
        s.level = a.geo[static_cast<std::size_t>(i)];
        {
          const Eigen::Vector3d m = sum[static_cast<std::size_t>(r)] / s.area;
          const Eigen::Matrix3d cov = second[static_cast<std::size_t>(r)] / s.area - m * m.transpose();
          Eigen::SelfAdjointEigenSolver<Eigen::Matrix3d> es(cov, Eigen::EigenvaluesOnly);
          s.width = static_cast<float>(4.0 * std::sqrt(std::max(0.0, es.eigenvalues()(2))));
          flat.push_back(es.eigenvalues()(1) < kBladeFlat * kBladeFlat * es.eigenvalues()(2) ? 1 : 0);
        }
        s.lo = lo[static_cast<std::size_t>(r)];
        s.hi = hi[static_cast<std::size_t>(r)];
        a.chain[limb].push_back(s);
      }
      // A blade held out in a hand stands out beyond the fist: its sections,
      // flat strips, run on from its point far longer than any hand's, a few
      // times smaller than the fist's they leap onto, and the arm goes on
      // past the fist as a limb of its own, out at the side, a forearm's
      // length at least before it leaps again onto the trunk (the sections
      // a thin arm leaps onto at the trunk reach across the centre line).
      // The hand's tip is then where the level sets leap onto the fist (the
      // point's sections were read as the hand and the blade as the
      // forearm, the fist as the shoulder).
      if (limb != kLeftHand && limb != kRightHand) continue;
      std::vector<Section>& ch = a.chain[limb];
      const float tipLevel = a.geo[a.tip[limb]];
      std::size_t leap = 0;
      float largest = 0.0f;
      for (std::size_t k = 1; k < ch.size(); ++k) {
        const float d = (tipLevel - ch[k].level) * h;
        largest = std::max(largest, ch[k - 1].area);
        if (d > kBladeLongest * H) break;
        if (d >= kBladeLeast * H && ch[k].area >= kBladeLeap * largest) {
          leap = k;
          break;
        }
      }
      // (A fist is a hand's width tall: its sections hold past the first.
      // A single section swollen over the strip is the level set grazing
      // something the hand touches, a shield's rim or a toe, under a long
      // flat hand.)
      if (leap == 0 || leap + 1 >= ch.size() || ch[leap + 1].area < kFistHolds * ch[leap].area) continue;
      bool strip = true;
      for (std::size_t k = 0; k < leap && strip; ++k)
        strip = (ch[k].level - ch[leap].level) * h > kBladeFlatRun * H || flat[k];
      if (!strip) continue;
      bool limbPast = false;
      for (std::size_t k = leap; k < ch.size(); ++k) {
        if (ch[k].area >= kBladeLeap * ch[leap].area || (ch[k].lo.x() < a.centreX && ch[k].hi.x() > a.centreX)) break;
        if ((ch[leap].level - ch[k].level) * h >= kForearmPastTheFist * H) {
          limbPast = true;
          break;
        }
      }
      if (!limbPast) continue;
      a.tip[limb] = entered[leap];
      ch.erase(ch.begin(), ch.begin() + static_cast<std::ptrdiff_t>(leap));
    }
    // A tail is no part of the body the joints are placed in: it is cut from
    // the solid, so that the sections of the hips and the legs do not take
    // it in. Its path from the tip towards the torso hugs the tail's
    // surface, where the depth is a voxel or two however thick the tail, so
    // the tail's solid is cut by its sections first: all of it
    // beyond the level where the sections along the path swell to more than
    // twice the largest up to three sections before (the band reaching
    // round the back; a tail's own taper is much slower, and sections of a
    // few voxels near its tip count as the floor's). Beyond that level of
    // the distance from the torso, the tail's solid is what joins its tip
    // through sections no larger than its own (the path skips some, and the
    // trunk's round the tail's root are far larger).
    a.tailCut = !tails.empty();
    std::vector<std::vector<std::size_t>> cutOf(tails.size());  // each tail's voxels cut from the solid
    std::vector<float> swellOf(tails.size(), -1.0f);  // each tail's level where the body's sections swell round it
    for (std::size_t t = 0; t < tails.size(); ++t) {
      const std::size_t tail = tails[t];
      std::vector<float> areas;  // the largest section so far, at each section along the path
      std::int32_t last = -1;
      float level = -1.0f, largest = 0.0f;
      for (std::int32_t i = static_cast<std::int32_t>(tail); i >= 0; i = a.parent[static_cast<std::size_t>(i)]) {
        const std::int32_t c = compact[static_cast<std::size_t>(i)];
        if (c < 0) break;
        const std::int32_t r = partOf[static_cast<std::size_t>(c)];
        if (r == last) continue;
        last = r;
        const float area = count[static_cast<std::size_t>(r)];
        const float before = areas.size() >= 3 ? areas[areas.size() - 3] : 0.0f;
        if (area > 2.0f * std::max(before, kTailSection)) {
          level = std::floor(a.geo[static_cast<std::size_t>(i)]) + 1.0f;
          largest = 2.0f * std::max(areas.empty() ? 0.0f : areas.back(), kTailSection);
          break;
        }
        areas.push_back(std::max(area, areas.empty() ? 0.0f : areas.back()));
      }
      if (level < 0.0f) continue;  // no swell up to the torso: leave it whole
      swellOf[t] = level;
      std::vector<std::size_t> stack{tail};
      a.vol.inside[tail] = 0;
      while (!stack.empty()) {
        const std::size_t i = stack.back();
        stack.pop_back();
        for (std::ptrdiff_t d : nb) {
          const auto j = static_cast<std::size_t>(static_cast<std::ptrdiff_t>(i) + d);
          if (compact[j] < 0 || !a.vol.inside[j] || a.geo[j] < level) continue;
          if (count[static_cast<std::size_t>(partOf[static_cast<std::size_t>(compact[j])])] > largest) continue;
          a.vol.inside[j] = 0;
          stack.push_back(j), cutOf[t].push_back(j);
        }
      }
    }
    // Then round the path: followed from its tip towards the torso, the tail
    // is as thick as its path lies deep and thickens slowly; where the path
    // sinks into the body (twice as deep as a few voxels before, or, past
    // the level where the sections swell round the tail's root, twice as
    // deep as the tail itself lies out beyond it), the tail has ended.
    // (Where the voxels are coarse on a small tail, the path dives into the
    // body in steps each short of twice as deep, and the balls hollowed the
    // hips out.) Each voxel of the path takes the ball of its depth with it.
    for (std::size_t t = 0; t < tails.size(); ++t) {
      const std::size_t tail = tails[t];
      std::vector<std::size_t>& cut = cutOf[t];
      std::vector<std::size_t> path;
      std::vector<float> depths;
      float core = 0.0f;  // the tail's own depth, out beyond the swell
      std::int32_t i = static_cast<std::int32_t>(tail);
      for (; i >= 0; i = a.parent[static_cast<std::size_t>(i)]) {
        const float d = v.depth[static_cast<std::size_t>(i)];
        if (depths.size() >= 6 && d > 2.0f * std::max(depths[depths.size() - 6], 2.0f)) break;
        if (swellOf[t] >= 0.0f) {
          if (a.geo[static_cast<std::size_t>(i)] >= swellOf[t]) core = std::max(core, d);
          else if (d > 2.0f * std::max(core, 2.0f)) break;
        }
        path.push_back(static_cast<std::size_t>(i)), depths.push_back(d);
      }
      if (path.empty()) continue;
      // On into the body as far again as the tail is thick, only the
      // shallow solid round the path: the fillet of the tail on the back.
      const float thick = depths.back() + 1.5f;
      const std::size_t ends = path.size();
      // Past the swell the path runs on into the body to twice the tail's
      // own depth before the tail counts as ended. The cut reaches no
      // further in front of where it ends than the tail's root is thick
      // (a third over the tail's own depth at most): a long-legged body's
      // tail whose root lies along the buttocks down to below the crotch
      // leads the path and the fillet forward into the pelvis, and the balls
      // round them took it out between the thighs (the hips stood a tenth of
      // the height high, over a crotch read as thighs pressed together).
      int endX, endY, endZ;
      v.Coords(path.back(), endX, endY, endZ);
      const float rootDepth =
          swellOf[t] >= 0.0f && core > 0.0f ? std::min(depths.back(), kTailRootOverTail * core) : depths.back();
      const float frontY = static_cast<float>(endY) - (rootDepth + 1.5f);
      // A tail is thin: none of its solid lies deeper in the body's solid
      // than its root is thick. Where the root lies along the buttocks, the
      // cut by sections runs on inside the pelvis through pieces no larger
      // than the tail's, and the balls round the path, which sinks in to
      // twice the tail's depth, take the pelvis's back with them: hollowed
      // out through two fifths of its depth, the pelvis's fullest section
      // lay at the crotch (the hips 5 % of the height low), or the solid over
      // the centre line stayed too thin for a true crotch, read as thighs
      // pressed together from the knees (the hips up to 27 % high). Solid
      // deeper than the root is thick stays the body's. (Only where the
      // voxels resolve the tail, three across its half or more: a tail one
      // or two voxels deep is no measure of its root, whose solid fused with
      // the buttocks lies deeper than that, and left there it held the
      // pelvis's fullest section low.)
      const float deepest = core >= 3.0f ? rootDepth + 1.5f : std::numeric_limits<float>::infinity();
      {
        std::vector<std::size_t> shallow;
        for (const std::size_t j : cut) {
          if (v.depth[j] > deepest)
            a.vol.inside[j] = 1;
          else
            shallow.push_back(j);
        }
        cut.swap(shallow);
      }
      for (int n = 0; i >= 0 && static_cast<float>(n) < 2.0f * thick; ++n, i = a.parent[static_cast<std::size_t>(i)])
        path.push_back(static_cast<std::size_t>(i)), depths.push_back(thick - 1.5f);
      for (std::size_t k = 0; k < path.size(); ++k) {
        int x, y, z;
        v.Coords(path[k], x, y, z);
        const float r = depths[k] + 1.5f;
        const bool fillet = k >= ends;
        const int ri = static_cast<int>(std::ceil(r));
        for (int dz = -ri; dz <= ri; ++dz)
          for (int dy = -ri; dy <= ri; ++dy)
            for (int dx = -ri; dx <= ri; ++dx) {
              const int xx = x + dx, yy = y + dy, zz = z + dz;
              if (xx < 0 || yy < 0 || zz < 0 || xx >= v.nx || yy >= v.ny || zz >= v.nz) continue;
              if (static_cast<float>(dx * dx + dy * dy + dz * dz) > r * r) continue;
              if (static_cast<float>(yy) < frontY) continue;
              const std::size_t j = v.Index(xx, yy, zz);
              if (v.depth[j] > deepest) continue;
              if (a.vol.inside[j] && (!fillet || v.depth[j] <= thick)) a.vol.inside[j] = 0, cut.push_back(j);
            }
      }
      // A tail's root laid over the cleft of the buttocks closes the cleft
      // from above, and the solid fills it as a gap the surface walls in
      // but does not close (open). With the tail cut, that filling stays on
      // the body: between the thighs and behind the hips it deepens the solid
      // down to the crotch, where a heavy body's thighs pressed together
      // then read as a crotch, and the hips sink by a tenth of the height.
      // Open solid reached from the cut through open solid alone, up to
      // 0.15 of the height from it (the buttocks' depth from the small of
      // the back to the crotch), goes with the tail; the body's own solid
      // is closed.
      const int reach = static_cast<int>(0.15f * H / v.h);
      for (int step = 0; step < reach && !cut.empty(); ++step) {
        std::vector<std::size_t> next;
        for (const std::size_t c : cut) {
          if (!Interior(v, c)) continue;
          for (std::ptrdiff_t d : nb) {
            const auto j = static_cast<std::size_t>(static_cast<std::ptrdiff_t>(c) + d);
            if (!a.vol.inside[j] || !a.vol.open[j]) continue;
            a.vol.inside[j] = 0;
            next.push_back(j);
          }
        }
        cut.swap(next);
      }
    }
  }
  // The extremities and the limbs' sections found, what was taken out round
  // the hands is solid again: the rest of the body is read on the solid as
  // it is built (the hips by the hands, the legs under the cloth).
  if (!whole.inside.empty()) {
    for (std::size_t i = 0; i < a.vol.Size(); ++i)
      if ((*carve)[i] && whole.inside[i]) a.vol.inside[i] = 1, a.vol.open[i] = whole.open[i];
    ComputeDepth(a.vol);
  }
  if (!report(1.0f)) return Status::Cancelled;
  return Status::Ok;
}

}  // namespace

Status AnalyseBody(const Model& model, BodyAnalysis& a, Progress* progress, float p0, float p1, bool beforeTheLegs) {
  bool onTheFloor = false, handless = false;
  // (The last reading of a body that every other refused takes the torso's
  // root under a big head's neck too: see TorsoRoot.)
  const Status s = Analyse(model, a, progress, p0, p1, true, nullptr, nullptr, false, &onTheFloor, false, &handless,
                           false, beforeTheLegs);
  if (s != Status::NotHumanoid || !(onTheFloor || handless)) return s;
  if (beforeTheLegs) {
    // Refused for the limbs on the floor by every reading: looked at for
    // mittens hanging in front of the shins or behind them, apart from the
    // legs but no farther out (long arms hanging a little forward over
    // legs as far apart).
    if (!onTheFloor) return s;
    BodyAnalysis again;
    const Status t = Analyse(model, again, progress, p0 + 0.8f * (p1 - p0), p1, true, nullptr, nullptr, true, nullptr,
                             false, nullptr, true, true);
    if (t == Status::NotHumanoid) return s;
    a = std::move(again);
    return t;
  }
  // Refused for more than two limbs on the floor: looked at again for hands
  // resting on the floor beside the feet. Refused on two feet for a side
  // with no hand: looked at again for arms sunk in a heavy trunk over legs
  // spread apart. (Failing that too, the same reason.)
  BodyAnalysis again;
  const float from = p0 + 0.8f * (p1 - p0);
  const Status t = Analyse(model, again, progress, from, p1, true, nullptr, nullptr, onTheFloor, nullptr, handless);
  if (t == Status::NotHumanoid) return s;
  a = std::move(again);
  return t;
}

}  // namespace autorig::core::detail
