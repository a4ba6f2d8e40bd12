// Quadric-error edge collapse (Garland and Heckbert) that keeps a closed
// manifold closed and manifold: an edge collapses only when the one-rings of
// its ends share exactly the two vertices opposite the edge, no neighbouring
// triangle flips or degenerates, and no vertex drops below three neighbours.
#include <algorithm>
#include <cmath>

#include "Field.h"

namespace autorig::mannequin::detail {
namespace {

struct Quadric {
  double a[10] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0};  // xx xy xz xw yy yz yw zz zw ww
  void AddPlane(double nx, double ny, double nz, double d, double w) {
    a[0] += w * nx * nx; a[1] += w * nx * ny; a[2] += w * nx * nz; a[3] += w * nx * d;
    a[4] += w * ny * ny; a[5] += w * ny * nz; a[6] += w * ny * d;
    a[7] += w * nz * nz; a[8] += w * nz * d; a[9] += w * d * d;
  }
  void Add(const Quadric& q) {
    for (int i = 0; i < 10; ++i) a[i] += q.a[i];
  }
  double Error(V3 p) const {
    return a[0] * p.x * p.x + 2 * a[1] * p.x * p.y + 2 * a[2] * p.x * p.z + 2 * a[3] * p.x +
           a[4] * p.y * p.y + 2 * a[5] * p.y * p.z + 2 * a[6] * p.y + a[7] * p.z * p.z + 2 * a[8] * p.z + a[9];
  }
  // The minimiser, when the system is well conditioned.
  bool Optimum(V3& out) const {
    double m00 = a[0], m01 = a[1], m02 = a[2], m11 = a[4], m12 = a[5], m22 = a[7];
    double c0 = m11 * m22 - m12 * m12, c1 = m02 * m12 - m01 * m22, c2 = m01 * m12 - m02 * m11;
    double det = m00 * c0 + m01 * c1 + m02 * c2;
    double scale = std::fabs(m00) + std::fabs(m11) + std::fabs(m22);
    if (!(std::fabs(det) > 1e-9 * scale * scale * scale)) return false;
    double b0 = -a[3], b1 = -a[6], b2 = -a[8];
    double i01 = m02 * m12 - m01 * m22, i02 = m01 * m12 - m02 * m11, i11 = m00 * m22 - m02 * m02,
           i12 = m01 * m02 - m00 * m12, i22 = m00 * m11 - m01 * m01;
    out = {(c0 * b0 + i01 * b1 + i02 * b2) / det, (i01 * b0 + i11 * b1 + i12 * b2) / det,
           (i02 * b0 + i12 * b1 + i22 * b2) / det};
    return true;
  }
};

double Quality(V3 a, V3 b, V3 c) {
  double area2 = Len(Cross(b - a, c - a));
  double l = Dot(b - a, b - a) + Dot(c - b, c - b) + Dot(a - c, a - c);
  return l > 0 ? 2.0 * std::sqrt(3.0) * area2 / l : 0.0;  // 1 for an equilateral triangle
}

}  // namespace

void Decimate(Surface& s, std::size_t targetVertices, const std::vector<std::array<double, 6>>& keep,
              double keepWeight) {
  const std::size_t nv = s.positions.size();
  if (nv <= targetVertices || nv < 8) return;
  std::vector<std::array<std::uint32_t, 3>>& tris = s.triangles;
  std::vector<V3>& pos = s.positions;
  std::vector<std::vector<std::uint32_t>> faces(nv);
  std::vector<Quadric> quad(nv);
  std::vector<char> faceAlive(tris.size(), 1), vertAlive(nv, 1);
  auto weight = [&](V3 p) {
    for (const auto& b : keep)
      if (p.x >= b[0] && p.y >= b[1] && p.z >= b[2] && p.x <= b[3] && p.y <= b[4] && p.z <= b[5]) return keepWeight;
    return 1.0;
  };
  for (std::uint32_t f = 0; f < tris.size(); ++f) {
    const auto& t = tris[f];
    V3 n = Cross(pos[t[1]] - pos[t[0]], pos[t[2]] - pos[t[0]]);
    double area2 = Len(n);
    if (area2 > 0) n = n * (1.0 / area2);
    double d = -Dot(n, pos[t[0]]);
    for (int c = 0; c < 3; ++c) {
      faces[t[c]].push_back(f);
      quad[t[c]].AddPlane(n.x, n.y, n.z, d, area2 * 0.5 * weight(pos[t[c]]));
    }
  }

  std::vector<std::uint32_t> ring, ringU, ringV;
  auto neighbours = [&](std::uint32_t v, std::vector<std::uint32_t>& out) {
    out.clear();
    for (std::uint32_t f : faces[v])
      for (std::uint32_t w : tris[f])
        if (w != v) out.push_back(w);
    std::sort(out.begin(), out.end());
    out.erase(std::unique(out.begin(), out.end()), out.end());
  };

  // The collapse point: the quadric's minimiser when it lies near the edge,
  // else the better of the ends and the middle. `quick` skips the minimiser
  // (for ranking faces).
  auto place = [&](std::uint32_t u, std::uint32_t v, V3& best, bool quick = false) {
    Quadric q = quad[u];
    q.Add(quad[v]);
    best = Lerp(pos[u], pos[v], 0.5);
    double cost = q.Error(best);
    V3 opt;
    if (!quick && q.Optimum(opt) && Len(opt - best) < Len(pos[u] - pos[v])) {
      double e = q.Error(opt);
      if (e < cost) cost = e, best = opt;
    }
    for (V3 p : {pos[u], pos[v]}) {
      double e = q.Error(p);
      if (e < cost) cost = e, best = p;
    }
    return std::max(cost, 0.0);
  };

  // Passes in memory order with a growing error threshold: each pass
  // collapses, face by face, the cheapest edge of the face when it costs less
  // than the threshold. Close to a global priority order, and cache friendly.
  auto cheapest = [&](std::uint32_t f, std::uint32_t& u, std::uint32_t& v, V3& target) {
    double best = 1e300;
    u = tris[f][0], v = tris[f][1];
    for (int e = 0; e < 3; ++e) {
      std::uint32_t a = tris[f][e], b = tris[f][(e + 1) % 3];
      V3 p;
      double cost = place(a, b, p, true);
      if (cost < best) best = cost, u = a, v = b, target = p;
    }
    place(u, v, target);
    return best;
  };
  std::vector<double> sample;
  for (std::uint32_t f = 0; f < tris.size(); f += 7) {
    std::uint32_t u, v;
    V3 t;
    sample.push_back(cheapest(f, u, v, t));
  }
  std::sort(sample.begin(), sample.end());
  double threshold = sample.empty() ? 0.0 : sample[sample.size() / 10];
  if (!(threshold > 0)) {
    for (double c : sample)
      if (c > 0) {
        threshold = c;
        break;
      }
  }
  if (!(threshold > 0)) threshold = 1e-30;

  std::size_t alive = nv;
  std::vector<std::uint32_t> common;
  // Each face's cheapest cost is cached; a collapse changes only the faces
  // around the surviving vertex.
  std::vector<float> faceCost(tris.size(), -1.0f);
  std::size_t collapsedInPass = 1;
  int quietPasses = 0;
  for (std::uint32_t f = 0;; ++f) {
    if (alive <= targetVertices) break;
    if (f == tris.size()) {
      f = 0;
      threshold *= 2.0;
      quietPasses = collapsedInPass == 0 ? quietPasses + 1 : 0;
      if (quietPasses > 60) break;  // nothing can collapse any more
      collapsedInPass = 0;
    }
    if (!faceAlive[f]) continue;
    if (faceCost[f] > threshold) continue;
    std::uint32_t u = 0, v = 0;
    V3 target;
    double cost = cheapest(f, u, v, target);
    faceCost[f] = static_cast<float>(std::min(cost, 1e30));
    if (cost > threshold) continue;
    neighbours(u, ringU);
    if (!std::binary_search(ringU.begin(), ringU.end(), v)) {
      faceCost[f] = static_cast<float>(threshold * 4);
      continue;
    }
    neighbours(v, ringV);
    common.clear();
    std::set_intersection(ringU.begin(), ringU.end(), ringV.begin(), ringV.end(), std::back_inserter(common));
    if (common.size() != 2) { faceCost[f] = static_cast<float>(threshold * 4); continue; }  // link condition
    bool ok = true;
    for (std::uint32_t w : common) {
      neighbours(w, ring);
      if (ring.size() <= 3) ok = false;
    }
    if (!ok || ringU.size() + ringV.size() - 2 - 2 < 3) {
      faceCost[f] = static_cast<float>(threshold * 4);  // try again after the threshold grew
      continue;
    }
    // The triangles that survive must keep their orientation and some shape.
    for (std::uint32_t x : {u, v}) {
      for (std::uint32_t f : faces[x]) {
        const auto& t = tris[f];
        bool hasU = t[0] == u || t[1] == u || t[2] == u, hasV = t[0] == v || t[1] == v || t[2] == v;
        if (hasU && hasV) continue;
        V3 p[3], q[3];
        for (int k = 0; k < 3; ++k) {
          p[k] = pos[t[k]];
          q[k] = (t[k] == u || t[k] == v) ? target : p[k];
        }
        V3 n0 = Cross(p[1] - p[0], p[2] - p[0]), n1 = Cross(q[1] - q[0], q[2] - q[0]);
        double l0 = Len(n0), l1 = Len(n1);
        if (l1 <= 1e-20 || Dot(n0, n1) < 0.3 * l0 * l1 || Quality(q[0], q[1], q[2]) < 0.08) {
          ok = false;
          break;
        }
      }
      if (!ok) break;
    }
    if (!ok) {
      faceCost[f] = static_cast<float>(threshold * 4);
      continue;
    }

    // Collapse u into v.
    ++collapsedInPass;
    for (std::uint32_t f : faces[u]) {
      auto& t = tris[f];
      bool hasV = t[0] == v || t[1] == v || t[2] == v;
      if (hasV) {
        faceAlive[f] = 0;
        for (std::uint32_t w : t)
          if (w != u && w != v) {
            auto& fl = faces[w];
            fl.erase(std::remove(fl.begin(), fl.end(), f), fl.end());
          }
        auto& fv = faces[v];
        fv.erase(std::remove(fv.begin(), fv.end(), f), fv.end());
      } else {
        for (auto& w : t)
          if (w == u) w = v;
        faces[v].push_back(f);
      }
    }
    faces[u].clear();
    vertAlive[u] = 0;
    --alive;
    for (std::uint32_t g : faces[v]) faceCost[g] = -1.0f;
    pos[v] = target;
    quad[v].Add(quad[u]);
  }

  // Compact.
  std::vector<std::int64_t> remap(nv, -1);
  Surface out;
  for (std::uint32_t v = 0; v < nv; ++v)
    if (vertAlive[v] && !faces[v].empty()) {
      remap[v] = static_cast<std::int64_t>(out.positions.size());
      out.positions.push_back(pos[v]);
    }
  for (std::uint32_t f = 0; f < tris.size(); ++f)
    if (faceAlive[f])
      out.triangles.push_back({static_cast<std::uint32_t>(remap[tris[f][0]]), static_cast<std::uint32_t>(remap[tris[f][1]]),
                               static_cast<std::uint32_t>(remap[tris[f][2]])});
  s = std::move(out);
}

}  // namespace autorig::mannequin::detail
