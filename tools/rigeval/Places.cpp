/*
 * Measures where joints sit in a body and tallies how far two sets of joints lie apart. The
 * section code casts opposite rays from a point through the mesh and turns the two hit distances
 * into a share of the way across. The two tallies keep running sums as characters are added and
 * sort or average them when the rows are asked for, so rows may be read at any stage.
 */
#include "Places.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace rigeval {
namespace {

using autorig::core::Vec3;

struct D3 {
  double x = 0, y = 0, z = 0;
};
D3 Of(Vec3 v) { return {v.x, v.y, v.z}; }
D3 Sub(D3 a, D3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
D3 Scale(D3 a, double s) { return {a.x * s, a.y * s, a.z * s}; }
double Dot(D3 a, D3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
D3 Cross(D3 a, D3 b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
double Norm(D3 a) { return std::sqrt(Dot(a, a)); }

// Distance along the ray o + t d (d of unit length) to the nearest triangle
// it crosses at t > 0; infinity when it crosses none.
double NearestHit(const autorig::core::Model& model, D3 o, D3 d) {
  double best = std::numeric_limits<double>::infinity();
  for (const auto& mesh : model.meshes)
    for (const auto& tri : mesh.triangles) {
      // A triangle with an index past the mesh's positions is skipped instead of read out of
      // bounds.
      if (tri[0] >= mesh.positions.size() || tri[1] >= mesh.positions.size() || tri[2] >= mesh.positions.size())
        continue;
      const D3 a = Of(mesh.positions[tri[0]]), b = Of(mesh.positions[tri[1]]), c = Of(mesh.positions[tri[2]]);
      const D3 e1 = Sub(b, a), e2 = Sub(c, a);
      const D3 q = Cross(d, e2);
      const double det = Dot(e1, q);
      // A determinant near zero means the ray runs parallel to the triangle or the triangle has no
      // area. Its sign is not tested, so surfaces count from either side, as rays starting inside
      // the body need.
      if (std::fabs(det) < 1e-18) continue;
      const D3 s = Sub(o, a);
      const double u = Dot(s, q) / det;
      if (u < 0.0 || u > 1.0) continue;
      const D3 r = Cross(s, e1);
      const double v = Dot(d, r) / det;
      if (v < 0.0 || u + v > 1.0) continue;
      const double t = Dot(e2, r) / det;
      if (t > 0.0 && t < best) best = t;
    }
  return best;
}

// Share of the way from the surface on the -dir side to the one on the +dir
// side; -1 when either side has none.
double Share(const autorig::core::Model& model, D3 o, D3 dir) {
  const double back = NearestHit(model, o, Scale(dir, -1.0)), ahead = NearestHit(model, o, dir);
  if (!std::isfinite(back) || !std::isfinite(ahead)) return -1.0;
  // Distances of 1 behind and 3 ahead give 0.25. Both are above zero, so the sum is too.
  return back / (back + ahead);
}

}  // namespace

double AlongSegment(Vec3 a, Vec3 b, Vec3 p) {
  const D3 d = Sub(Of(b), Of(a));
  const double l2 = Dot(d, d);
  // Not clamped: a projection beyond b gives more than 1 and one before a is negative. For a =
  // (0,0,0), b = (0,0,2), p = (1,0,3) it is 6 / 4 = 1.5.
  return l2 > 0.0 ? Dot(Sub(Of(p), Of(a)), d) / l2 : 0.0;
}

SectionPlace AcrossSection(const autorig::core::Model& model, Vec3 p, Vec3 axis) {
  SectionPlace out;
  D3 n = Of(axis);
  const double len = Norm(n);
  // Written as a negation so that a NaN length also falls back to the Z axis.
  if (!(len > 0.0)) n = {0, 0, 1};
  else n = Scale(n, 1.0 / len);
  // Front to back: +Y (the model faces -Y) made perpendicular to the axis;
  // a limb running front to back takes +Z instead.
  D3 back = Sub(D3{0, 1, 0}, Scale(n, n.y));
  // The length left is sqrt(1 - n.y * n.y), so below 0.3 the axis is within about 17 degrees of Y.
  // The replacement is then nearly perpendicular to the axis already, and the division below has a
  // length close to 1.
  if (Norm(back) < 0.3) back = Sub(D3{0, 0, -1}, Scale(n, -n.z));
  back = Scale(back, 1.0 / Norm(back));
  // Side to side, from the right (-X) to the left, perpendicular to both.
  D3 left = Cross(back, n);
  // The cross product's sign depends on which way the axis points; this fixes it so that reversing
  // a limb does not swap the sides. For axis +X it is (0,0,-1), flipped to point up.
  if (left.x < -1e-9 || (std::fabs(left.x) <= 1e-9 && left.z < 0.0)) left = Scale(left, -1.0);
  const D3 o = Of(p);
  out.depth = Share(model, o, back);
  out.width = Share(model, o, left);
  return out;
}

void LandmarkTally::Add(const std::string& character, const std::string& landmark, double error) {
  auto it = std::find_if(rows_.begin(), rows_.end(), [&](const Row& r) { return r.landmark == landmark; });
  if (it == rows_.end()) {
    rows_.push_back(Row{landmark, 0.0, 0, {}, 0.0});
    it = rows_.end() - 1;
  }
  it->sum += error, ++it->characters;
  // The worst error starts at 0 and must be exceeded, so ties keep the earlier character and a
  // landmark with no error names none.
  if (error > it->worst) it->worst = error, it->worstCharacter = character;
}

std::vector<LandmarkTally::Row> LandmarkTally::Rows() const {
  std::vector<Row> out = rows_;
  std::sort(out.begin(), out.end(), [](const Row& a, const Row& b) {
    return a.sum != b.sum ? a.sum > b.sum : a.landmark < b.landmark;
  });
  return out;
}

void FingerKindTally::Add(const std::map<std::string, autorig::core::Vec3>& ours,
                          const std::map<std::string, autorig::core::Vec3>& artist, double height) {
  using autorig::core::Vec3;
  if (!(height > 0.0)) return;
  auto sub = [](Vec3 a, Vec3 b) { return Vec3{a.x - b.x, a.y - b.y, a.z - b.z}; };
  auto dot = [](Vec3 a, Vec3 b) { return double(a.x) * b.x + double(a.y) * b.y + double(a.z) * b.z; };
  for (const auto& [label, ref] : artist) {
    // The length test comes first because the later ones index up to label[9]. In "finger2_3_L"
    // the digit is at 6, the joint at 8 and the side at 10.
    const auto mine = ours.find(label);
    if (mine == ours.end() || label.size() != 11 || label.rfind("finger", 0) != 0 || label[7] != '_' ||
        label[9] != '_' || label[6] < '1' || label[6] > '5' || label[8] < '1' || label[8] > '3')
      continue;
    const std::string side = label.substr(10), stem = label.substr(0, 8);
    const auto next = artist.find(stem + char(label[8] + 1) + "_" + side);
    const auto prev = artist.find(stem + char(label[8] - 1) + "_" + side);
    Vec3 axis{0, 0, 0};
    // The last joint has no next one, so it borrows the direction of the bone leading to it;
    // either way the axis points towards the tip.
    if (next != artist.end()) axis = sub(next->second, ref);
    else if (prev != artist.end()) axis = sub(ref, prev->second);
    const double len = std::sqrt(dot(axis, axis));
    // No neighbour, or one at the same place, gives no direction, and the joint is left out of
    // every sum.
    if (len <= 0.0) continue;
    Sum& k = sums_[std::string(label[6] == '1' ? "thumb_" : "finger_") + label[8]];
    const Vec3 e = sub(mine->second, ref);
    const double along = dot(e, axis) / len;
    ++k.n;
    k.error += 100.0 * std::sqrt(dot(e, e)) / height;
    k.along += 100.0 * along / height;
    // Rounding can make the difference slightly negative, and the root would then be NaN.
    k.across += 100.0 * std::sqrt(std::max(0.0, dot(e, e) - along * along)) / height;
    const auto ourWrist = ours.find("wrist_" + side), theirWrist = artist.find("wrist_" + side);
    if (ourWrist != ours.end() && theirWrist != artist.end()) {
      // Equals (our joint - our wrist) - (their joint - their wrist), so an error shared with the
      // wrist cancels.
      const Vec3 w = sub(e, sub(ourWrist->second, theirWrist->second));
      ++k.withWrist;
      k.fromWrist += 100.0 * std::sqrt(dot(w, w)) / height;
      k.alongFromWrist += 100.0 * dot(w, axis) / len / height;
    }
  }
}

std::map<std::string, FingerKindTally::Row> FingerKindTally::Rows() const {
  std::map<std::string, Row> out;
  for (const auto& [kind, k] : sums_) {
    Row& r = out[kind];
    r.n = k.n;
    r.error = k.error / k.n, r.along = k.along / k.n, r.across = k.across / k.n;
    // `n` is at least 1 wherever a kind exists, but `withWrist` can be 0; the means then stay 0.
    if (k.withWrist) r.fromWrist = k.fromWrist / k.withWrist, r.alongFromWrist = k.alongFromWrist / k.withWrist;
  }
  return out;
}

}  // namespace rigeval
