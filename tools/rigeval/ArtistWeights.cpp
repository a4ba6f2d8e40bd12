#include "ArtistWeights.h"

#include <algorithm>
#include <cmath>
#include <deque>
#include <set>
#include <tuple>
#include <unordered_map>

#include "Stages.h"

namespace rigeval {
namespace core = autorig::core;

namespace {

double Dist(core::Vec3 a, core::Vec3 b) {
  const double dx = a.x - b.x, dy = a.y - b.y, dz = a.z - b.z;
  return std::sqrt(dx * dx + dy * dy + dz * dz);
}

core::Vec3 Add(core::Vec3 a, core::Vec3 d) { return {a.x + d.x, a.y + d.y, a.z + d.z}; }
core::Vec3 Sub(core::Vec3 a, core::Vec3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
core::Vec3 Mix(core::Vec3 a, core::Vec3 b, double t) {
  return {static_cast<float>(a.x + t * (b.x - a.x)), static_cast<float>(a.y + t * (b.y - a.y)),
          static_cast<float>(a.z + t * (b.z - a.z))};
}

// Parent chain walk with a guard against loops and out-of-range parents.
template <typename F>
void ForAncestors(const core::Skeleton& sk, int joint, F&& f) {
  const int n = static_cast<int>(sk.joints.size());
  if (joint < 0 || joint >= n) return;
  for (int p = sk.joints[static_cast<std::size_t>(joint)].parent, guard = 0; p >= 0 && p < n && guard < n;
       p = sk.joints[static_cast<std::size_t>(p)].parent, ++guard)
    if (f(p)) return;
}

// A bone of one side ("HX_Base_L_..." or "HX_Base_R_...").
bool IsSideBone(const std::string& name) {
  return name.rfind("HX_Base_L_", 0) == 0 || name.rfind("HX_Base_R_", 0) == 0;
}

// Our skeleton reduced to the characterization bones, each under its nearest
// characterization bone above it, parents before children.
core::Skeleton CharacterizationOf(const core::Skeleton& ours) {
  core::Skeleton out;
  std::map<int, int> index;
  for (std::size_t j = 0; j < ours.joints.size(); ++j) {
    if (!IsCharacterizationBone(ours.joints[j].name)) continue;
    core::Joint joint = ours.joints[j];
    joint.parent = -1;
    ForAncestors(ours, static_cast<int>(j), [&](int p) {
      const auto it = index.find(p);
      if (it == index.end()) return false;
      joint.parent = it->second;
      return true;
    });
    joint.deform = true;
    index[static_cast<int>(j)] = static_cast<int>(out.joints.size());
    out.joints.push_back(joint);
  }
  return out;
}

}  // namespace

VertexBones SkinOnVertices(const FileSkin& skin, const core::Skeleton& artist, const std::vector<core::Vec3>& positions,
                           double tolerance, std::size_t& unmatched) {
  unmatched = 0;
  VertexBones out(positions.size());
  // Each bone as the artist's skeleton names it.
  std::vector<std::string> boneName(skin.bones.size());
  for (std::size_t b = 0; b < skin.bones.size(); ++b) {
    boneName[b] = skin.bones[b];
    if (b < skin.lineage.size())
      for (const std::string& n : skin.lineage[b])
        if (artist.Find(n) >= 0) {
          boneName[b] = n;
          break;
        }
  }
  // A grid of cells of the tolerance's size over the vertices.
  const double cell = tolerance > 0 ? tolerance : 1e-6;
  auto key = [&](double x, double y, double z) {
    const auto q = [&](double v) { return static_cast<std::uint64_t>(static_cast<std::int64_t>(std::floor(v / cell))); };
    return (q(x) * 73856093u) ^ (q(y) * 19349663u) ^ (q(z) * 83492791u);
  };
  std::unordered_multimap<std::uint64_t, std::size_t> grid;
  grid.reserve(positions.size());
  for (std::size_t v = 0; v < positions.size(); ++v)
    if (std::isfinite(positions[v].x)) grid.emplace(key(positions[v].x, positions[v].y, positions[v].z), v);
  std::vector<int> hits(positions.size(), 0);
  std::vector<std::map<std::string, double>> sums(positions.size());
  for (std::size_t k = 0; k < skin.points.size(); ++k) {
    const core::Vec3 p = skin.points[k];
    std::size_t best = positions.size();
    double bestD = tolerance;
    for (int dx = -1; dx <= 1; ++dx)
      for (int dy = -1; dy <= 1; ++dy)
        for (int dz = -1; dz <= 1; ++dz) {
          const auto range = grid.equal_range(key(p.x + dx * cell, p.y + dy * cell, p.z + dz * cell));
          for (auto it = range.first; it != range.second; ++it) {
            const std::size_t v = it->second;
            const double d = Dist(p, positions[v]);
            if (d > tolerance) continue;
            if (best == positions.size() || d < bestD || (d == bestD && hits[v] < hits[best])) best = v, bestD = d;
          }
        }
    if (best == positions.size()) {
      ++unmatched;
      continue;
    }
    ++hits[best];
    if (k < skin.weights.size())
      for (const auto& [b, w] : skin.weights[k])
        if (b >= 0 && static_cast<std::size_t>(b) < boneName.size() && w > 0) sums[best][boneName[static_cast<std::size_t>(b)]] += w;
  }
  for (std::size_t v = 0; v < positions.size(); ++v) {
    double total = 0;
    for (const auto& [bone, w] : sums[v]) total += w;
    if (total <= 0) continue;
    for (const auto& [bone, w] : sums[v]) out[v][bone] = w / total;
  }
  return out;
}

ArtistFold FoldArtist(const core::Skeleton& artist, const std::vector<LandmarkBones>& landmarks,
                      const core::Skeleton& ours, double height) {
  ArtistFold fold;
  core::Skeleton sk = CharacterizationOf(ours);
  const std::size_t nA = artist.joints.size(), nO = sk.joints.size();
  // Artist bone index -> our joint index.
  std::vector<int> mapped(nA, -1);
  // Our joint index -> the artist's position for it.
  std::map<int, core::Vec3> placed;
  auto artistIndex = [&](const std::string& name) { return artist.Find(name); };
  auto ancestorsOf = [&](int a) {
    std::vector<int> chain;
    ForAncestors(artist, a, [&](int p) {
      chain.push_back(p);
      return false;
    });
    return chain;
  };
  int pelvisBone = -1;
  const int hipJoint = sk.Find("HX_Base_Hip");
  for (const LandmarkBones& l : landmarks) {
    const int j = sk.Find(l.joint);
    if (j < 0 || l.bones.empty()) continue;
    int a = -1;
    if (l.bones.size() == 1) {
      a = artistIndex(l.bones[0]);
    } else {
      // Several heads (the pelvis from the thighs): the bone they all hang from.
      std::vector<int> common;
      const int first = artistIndex(l.bones[0]);
      if (first >= 0) common = ancestorsOf(first);
      for (std::size_t k = 1; k < l.bones.size(); ++k) {
        const int b = artistIndex(l.bones[k]);
        const std::vector<int> up = b >= 0 ? ancestorsOf(b) : std::vector<int>{};
        std::erase_if(common, [&](int x) { return std::find(up.begin(), up.end(), x) == up.end(); });
      }
      if (!common.empty()) a = common.front();
    }
    placed[j] = l.position;
    if (a < 0 || mapped[static_cast<std::size_t>(a)] >= 0) continue;
    mapped[static_cast<std::size_t>(a)] = j;
    if (j == hipJoint) pelvisBone = a;
  }
  auto artistOf = [&](int j) {
    for (std::size_t a = 0; a < nA; ++a)
      if (mapped[a] == j) return static_cast<int>(a);
    return -1;
  };
  // Bones below the pelvis (roots, a body bone the hips hang from) fold into the hip.
  if (pelvisBone >= 0)
    for (int p : ancestorsOf(pelvisBone))
      if (mapped[static_cast<std::size_t>(p)] < 0) mapped[static_cast<std::size_t>(p)] = hipJoint;
  // Clavicles: the bone an upper arm hangs from, when it is no landmark bone.
  for (const char* side : {"L_", "R_"}) {
    const int upper = sk.Find(std::string("HX_Base_") + side + "Upperarm");
    const int clavicle = sk.Find(std::string("HX_Base_") + side + "Clavicle");
    const int a = upper >= 0 ? artistOf(upper) : -1;
    if (a < 0 || clavicle < 0) continue;
    const int p = artist.joints[static_cast<std::size_t>(a)].parent;
    if (p < 0 || p >= static_cast<int>(nA) || mapped[static_cast<std::size_t>(p)] >= 0) continue;
    // A bone the other arm or the neck also hangs from is trunk, not clavicle.
    bool shared = false;
    for (std::size_t b = 0; b < nA; ++b)
      if (static_cast<int>(b) != a && artist.joints[b].parent == p && mapped[b] >= 0) shared = true;
    if (shared) continue;
    mapped[static_cast<std::size_t>(p)] = clavicle;
    placed[clavicle] = artist.joints[static_cast<std::size_t>(p)].position;
  }

  // Our skeleton on the artist's joints: landmark joints moved, the others
  // carried by the nearest moved joints above and below.
  std::vector<char> moved(nO, 0);
  std::vector<core::Vec3> shift(nO, core::Vec3{0, 0, 0});
  for (const auto& [j, p] : placed) {
    moved[static_cast<std::size_t>(j)] = 1;
    shift[static_cast<std::size_t>(j)] = Sub(p, sk.joints[static_cast<std::size_t>(j)].position);
  }
  std::vector<std::vector<int>> children(nO);
  for (std::size_t j = 0; j < nO; ++j)
    if (sk.joints[j].parent >= 0) children[static_cast<std::size_t>(sk.joints[j].parent)].push_back(static_cast<int>(j));
  fold.onArtistJoints = sk;
  for (std::size_t j = 0; j < nO; ++j) {
    if (moved[j]) {
      fold.onArtistJoints.joints[j].position = placed[static_cast<int>(j)];
      continue;
    }
    // Above: the nearest moved joint and the chain length to it.
    int above = -1;
    double upLength = 0;
    int last = static_cast<int>(j);
    ForAncestors(sk, static_cast<int>(j), [&](int p) {
      upLength += Dist(sk.joints[static_cast<std::size_t>(last)].position, sk.joints[static_cast<std::size_t>(p)].position);
      last = p;
      if (!moved[static_cast<std::size_t>(p)]) return false;
      above = p;
      return true;
    });
    // Below: the moved joints fewest steps down (their mean shift), and the
    // chain length to the first of them. A joint of the body's middle (the
    // spine, the neck) follows the middle (the neck, the head) before the
    // limbs branching off it.
    core::Vec3 downShift{0, 0, 0};
    int down = 0;
    double downLength = 0;
    auto centre = [&](std::size_t k) { return !IsSideBone(sk.joints[k].name); };
    for (const bool middleOnly : {centre(j), false}) {
      std::deque<std::pair<int, double>> queue{{static_cast<int>(j), 0.0}};
      std::map<int, int> depth{{static_cast<int>(j), 0}};
      int found = -1;
      while (!queue.empty()) {
        const auto [k, len] = queue.front();
        queue.pop_front();
        const int dk = depth[k];
        if (found >= 0 && dk > found) break;
        if (k != static_cast<int>(j) && moved[static_cast<std::size_t>(k)]) {
          if (found < 0) found = dk, downLength = len;
          downShift = Add(downShift, shift[static_cast<std::size_t>(k)]);
          ++down;
          continue;
        }
        for (int c : children[static_cast<std::size_t>(k)]) {
          if (middleOnly && !centre(static_cast<std::size_t>(c))) continue;
          depth[c] = dk + 1;
          queue.push_back({c, len + Dist(sk.joints[static_cast<std::size_t>(k)].position,
                                         sk.joints[static_cast<std::size_t>(c)].position)});
        }
      }
      if (down > 0) break;
    }
    if (down > 0) downShift = {downShift.x / down, downShift.y / down, downShift.z / down};
    core::Vec3 d{0, 0, 0};
    if (above >= 0 && down > 0) {
      const double t = upLength + downLength > 0 ? upLength / (upLength + downLength) : 0.5;
      d = Mix(shift[static_cast<std::size_t>(above)], downShift, t);
    } else if (above >= 0) {
      d = shift[static_cast<std::size_t>(above)];
    } else if (down > 0) {
      d = downShift;
    }
    fold.onArtistJoints.joints[j].position = Add(sk.joints[j].position, d);
  }

  // The artist's trunk bones between the pelvis and the neck (the head where
  // the rig has no neck) into the trunk bone of ours whose span holds the
  // middle of theirs, measured along our trunk on the artist's joints.
  core::Skeleton& ref = fold.onArtistJoints;
  int top = -1;
  for (const char* name : {"HX_Base_NeckTwist01", "HX_Base_Head"})
    if (const int j = sk.Find(name); j >= 0 && (top = artistOf(j)) >= 0) break;
  if (pelvisBone >= 0 && top >= 0 && hipJoint >= 0) {
    std::vector<int> trunk;  // from the neck down
    int child = top;
    std::vector<int> next;   // the bone above each trunk bone along the path
    bool reached = false;
    ForAncestors(artist, top, [&](int p) {
      if (p == pelvisBone) return reached = true;
      trunk.push_back(p), next.push_back(child);
      child = p;
      return false;
    });
    // Our trunk: the hip up to our joint for the artist's top bone, without
    // our neck (a rig whose head hangs from its chest has its chest there).
    std::vector<int> ourTrunk;
    const int ourTop = mapped[static_cast<std::size_t>(top)];
    ForAncestors(ref, ourTop, [&](int p) {
      if (ref.joints[static_cast<std::size_t>(p)].name.rfind("HX_Base_NeckTwist", 0) != 0) ourTrunk.push_back(p);
      return p == hipJoint;
    });
    if (reached && !ourTrunk.empty() && ourTrunk.back() == hipJoint) {
      std::reverse(ourTrunk.begin(), ourTrunk.end());  // hip first
      const core::Vec3 a = ref.joints[static_cast<std::size_t>(hipJoint)].position,
                       b = ref.joints[static_cast<std::size_t>(ourTop)].position;
      const core::Vec3 axis = Sub(b, a);
      // Our joints between the hip and the top lie on the artist's trunk (the
      // line through the heads of its trunk bones that follow one another
      // upwards), at their share of our trunk's length: the artist's spine,
      // not our rig's guess of it, is what our weights are computed for.
      {
        const double l2 = double(axis.x) * axis.x + double(axis.y) * axis.y + double(axis.z) * axis.z;
        std::vector<core::Vec3> line{a};
        double last = 0;
        for (auto it = trunk.rbegin(); it != trunk.rend() && l2 > 0; ++it) {
          const core::Vec3 h = artist.joints[static_cast<std::size_t>(*it)].position, r = Sub(h, a);
          const double t = (double(r.x) * axis.x + double(r.y) * axis.y + double(r.z) * axis.z) / l2;
          if (t > last + 0.02 && t < 0.98) line.push_back(h), last = t;
        }
        line.push_back(b);
        std::vector<double> at{0};  // length along the line at each point
        for (std::size_t k = 1; k < line.size(); ++k) at.push_back(at.back() + Dist(line[k - 1], line[k]));
        std::vector<int> chain;  // ours, from the hip to the top, every centre joint
        ForAncestors(sk, ourTop, [&](int p) {
          chain.push_back(p);
          return p == hipJoint;
        });
        std::reverse(chain.begin(), chain.end());
        chain.push_back(ourTop);
        std::vector<double> ours{0};
        for (std::size_t k = 1; k < chain.size(); ++k)
          ours.push_back(ours.back() + Dist(sk.joints[static_cast<std::size_t>(chain[k - 1])].position,
                                            sk.joints[static_cast<std::size_t>(chain[k])].position));
        if (chain.front() == hipJoint && ours.back() > 0 && at.back() > 0)
          for (std::size_t k = 1; k + 1 < chain.size(); ++k) {
            const double want = ours[k] / ours.back() * at.back();
            std::size_t piece = 1;
            while (piece + 1 < at.size() && at[piece] < want) ++piece;
            const double len = at[piece] - at[piece - 1];
            fold.onArtistJoints.joints[static_cast<std::size_t>(chain[k])].position =
                Mix(line[piece - 1], line[piece], len > 0 ? (want - at[piece - 1]) / len : 0.0);
          }
      }
      const double l2 = double(axis.x) * axis.x + double(axis.y) * axis.y + double(axis.z) * axis.z;
      auto along = [&](core::Vec3 p) {
        const core::Vec3 r = Sub(p, a);
        return l2 > 0 ? (double(r.x) * axis.x + double(r.y) * axis.y + double(r.z) * axis.z) / l2 : 0.0;
      };
      for (std::size_t k = 0; k < trunk.size(); ++k) {
        const int t = trunk[k];
        if (mapped[static_cast<std::size_t>(t)] >= 0) continue;
        const double mid = along(Mix(artist.joints[static_cast<std::size_t>(t)].position,
                                     artist.joints[static_cast<std::size_t>(next[k])].position, 0.5));
        int into = hipJoint;
        for (int o : ourTrunk)
          if (along(ref.joints[static_cast<std::size_t>(o)].position) <= mid) into = o;
        mapped[static_cast<std::size_t>(t)] = into;
      }
    }
  }
  // Bones starting where a landmark bone of the same parent starts (the
  // metacarpals of a hand from one point) go with it; with several such
  // (the wrist and the thumb's first joint), with the one highest in our
  // skeleton (the wrist). A digit's first bone takes none: metacarpals
  // starting with the thumb's past a wrist bone of their own are the palm,
  // the wrist's (below).
  const double near = 0.005 * height;
  auto depthOf = [&](int j) {
    int d = 0;
    ForAncestors(sk, j, [&](int) { return ++d, false; });
    return d;
  };
  auto inDigit = [&](int j) {
    bool below = false;
    ForAncestors(sk, j, [&](int p) {
      const std::string& name = sk.joints[static_cast<std::size_t>(p)].name;
      below = name.size() >= 5 && name.compare(name.size() - 5, 5, "_Hand") == 0;
      return below;
    });
    return below;
  };
  const std::vector<int> landmarkOf = mapped;
  for (std::size_t a = 0; a < nA; ++a) {
    if (mapped[a] >= 0) continue;
    int into = -1;
    for (std::size_t b = 0; b < nA; ++b)
      if (landmarkOf[b] >= 0 && !inDigit(landmarkOf[b]) && artist.joints[b].parent == artist.joints[a].parent &&
          artist.joints[a].parent >= 0 && Dist(artist.joints[a].position, artist.joints[b].position) <= near &&
          (into < 0 || depthOf(landmarkOf[b]) < depthOf(into)))
        into = landmarkOf[b];
    mapped[a] = into;
  }
  // Everything else into the nearest folded bone above it.
  for (std::size_t a = 0; a < nA; ++a) {
    int into = mapped[a];
    if (into < 0)
      ForAncestors(artist, static_cast<int>(a), [&](int p) {
        into = mapped[static_cast<std::size_t>(p)];
        return into >= 0;
      });
    if (into >= 0) fold.artistBone[artist.joints[a].name] = sk.joints[static_cast<std::size_t>(into)].name;
  }
  // Our bones: as themselves where an artist bone folds into them, else as
  // the nearest bone above that has one.
  std::set<std::string> targets;
  for (const auto& [from, to] : fold.artistBone) targets.insert(to);
  for (std::size_t j = 0; j < nO; ++j) {
    std::string as = sk.joints[j].name;
    if (!targets.count(as))
      ForAncestors(sk, static_cast<int>(j), [&](int p) {
        if (!targets.count(sk.joints[static_cast<std::size_t>(p)].name)) return false;
        as = sk.joints[static_cast<std::size_t>(p)].name;
        return true;
      });
    fold.ourBone[sk.joints[j].name] = as;
  }
  return fold;
}

VertexBones FoldNames(const VertexBones& weights, const std::map<std::string, std::string>& fold) {
  VertexBones out(weights.size());
  for (std::size_t v = 0; v < weights.size(); ++v)
    for (const auto& [bone, w] : weights[v])
      if (const auto it = fold.find(bone); it != fold.end()) out[v][it->second] += w;
  return out;
}

std::string LargestBone(const std::map<std::string, double>& weights) {
  std::string best;
  double most = -1;
  for (const auto& [b, w] : weights)
    if (w > most) most = w, best = b;
  return best;
}

WeightAgreement CompareVertexBones(const VertexBones& ours, const VertexBones& reference) {
  WeightAgreement r;
  std::size_t same = 0;
  const auto largest = LargestBone;
  for (std::size_t v = 0; v < reference.size() && v < ours.size(); ++v) {
    if (reference[v].empty()) continue;
    ++r.vertices;
    std::map<std::string, double> all = reference[v];
    for (auto& [b, w] : all) w = -w;
    for (const auto& [b, w] : ours[v]) all[b] += w;
    for (const auto& [b, w] : all) r.l1 += std::fabs(w);
    if (!ours[v].empty() && largest(ours[v]) == largest(reference[v])) ++same;
  }
  if (r.vertices) r.l1 /= static_cast<double>(r.vertices), r.same = static_cast<double>(same) / r.vertices;
  return r;
}

std::vector<BonePair> WorstBonePairs(const VertexBones& ours, const VertexBones& reference) {
  std::map<std::pair<std::string, std::string>, BonePair> pairs;
  double total = 0;
  for (std::size_t v = 0; v < reference.size() && v < ours.size(); ++v) {
    if (reference[v].empty()) continue;
    const double l1 = CompareVertexBones({ours[v]}, {reference[v]}).l1;
    total += l1;
    const std::string x = LargestBone(reference[v]), y = LargestBone(ours[v]);
    if (x == y) continue;
    BonePair& p = pairs[{x, y}];
    p.reference = x, p.ours = y;
    ++p.vertices;
    p.share += l1;
  }
  std::vector<BonePair> out;
  for (auto& [key, p] : pairs) {
    if (total > 0) p.share /= total;
    out.push_back(p);
  }
  std::stable_sort(out.begin(), out.end(), [](const BonePair& a, const BonePair& b) { return a.share > b.share; });
  return out;
}

std::vector<std::vector<std::uint32_t>> SeparatePieces(const core::Model& model,
                                                       const std::vector<std::vector<std::uint32_t>>& fileIndex,
                                                       std::size_t fileVertices) {
  std::vector<std::uint32_t> parent(fileVertices);
  for (std::size_t i = 0; i < fileVertices; ++i) parent[i] = static_cast<std::uint32_t>(i);
  auto find = [&](std::uint32_t a) {
    while (parent[a] != a) a = parent[a] = parent[parent[a]];
    return a;
  };
  auto join = [&](std::uint32_t a, std::uint32_t b) {
    a = find(a), b = find(b);
    if (a != b) parent[std::max(a, b)] = std::min(a, b);
  };
  std::vector<char> used(fileVertices, 0);
  std::map<std::tuple<float, float, float>, std::uint32_t> at;  // one vertex per position
  for (std::size_t m = 0; m < model.meshes.size() && m < fileIndex.size(); ++m) {
    const core::Mesh& mesh = model.meshes[m];
    auto file = [&](std::uint32_t v) -> std::int64_t {
      if (v >= mesh.positions.size() || v >= fileIndex[m].size() || fileIndex[m][v] >= fileVertices) return -1;
      return fileIndex[m][v];
    };
    for (std::uint32_t v = 0; v < mesh.positions.size(); ++v) {
      const std::int64_t f = file(v);
      if (f < 0) continue;
      used[static_cast<std::size_t>(f)] = 1;
      const core::Vec3 p = mesh.positions[v];
      const auto [it, added] = at.emplace(std::make_tuple(p.x, p.y, p.z), static_cast<std::uint32_t>(f));
      if (!added) join(it->second, static_cast<std::uint32_t>(f));
    }
    for (const auto& t : mesh.triangles)
      for (int k = 0; k < 3; ++k) {
        const std::int64_t a = file(t[static_cast<std::size_t>(k)]), b = file(t[static_cast<std::size_t>((k + 1) % 3)]);
        if (a >= 0 && b >= 0) join(static_cast<std::uint32_t>(a), static_cast<std::uint32_t>(b));
      }
  }
  std::map<std::uint32_t, std::vector<std::uint32_t>> byRoot;
  for (std::uint32_t f = 0; f < fileVertices; ++f)
    if (used[f]) byRoot[find(f)].push_back(f);
  std::vector<std::vector<std::uint32_t>> out;
  for (auto& [root, list] : byRoot) out.push_back(std::move(list));
  std::stable_sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.size() > b.size(); });
  return out;
}

}  // namespace rigeval
