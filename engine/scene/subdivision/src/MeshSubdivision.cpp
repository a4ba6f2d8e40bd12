#include "qv/subdivision/MeshSubdivision.h"

#include <opensubdiv/far/primvarRefiner.h>
#include <opensubdiv/far/topologyDescriptor.h>
#include <opensubdiv/far/topologyRefiner.h>
#include <oneapi/tbb/blocked_range.h>
#include <oneapi/tbb/parallel_for.h>
#include <oneapi/tbb/task_group.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstring>
#include <new>
#include <type_traits>
#include <utility>
#include <vector>

#include "qv/character/BoneSkinControl.h"
#include "qv/facial/MorphData.h"
#include "qv/facial/MorpherControl.h"
#include "qv/foundation/LargeBlocks.h"
#include "qv/object/Helpers.h"
#include "qv/scene/PolyMeshData.h"
#include "qv/scene/TriMesh.h"

namespace QV {

namespace osd = OpenSubdiv::Far;
namespace sdc = OpenSubdiv::Sdc;

namespace {

// The working arrays of one subdivision. Every entry is written before it is
// read, so a new entry is left as it comes (no zero fill of megabytes before
// the parallel passes that write them: the first write is the first touch,
// made side by side), and large arrays are advised for huge pages.
template <class T>
struct ScratchAllocator : CLargeBlockAllocator<T> {
  template <class U>
  struct rebind {
    using other = ScratchAllocator<U>;
  };
  ScratchAllocator() = default;
  template <class U>
  ScratchAllocator(const ScratchAllocator<U>&) noexcept {}  // NOLINT
  template <class U>
  void construct(U* p) noexcept(std::is_nothrow_default_constructible_v<U>) {
    ::new (static_cast<void*>(p)) U;
  }
  template <class U, class... Args>
  void construct(U* p, Args&&... args) {
    ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
  }
};
template <class T>
using Scratch = std::vector<T, ScratchAllocator<T>>;

// A three-float primvar (positions, offsets, normals, colours, UVWs).
struct Vec3 {
  float x, y, z;
  void Clear(void* = nullptr) { x = y = z = 0.0f; }
  void AddWithWeight(const Vec3& s, float w) {
    x += w * s.x;
    y += w * s.y;
    z += w * s.z;
  }
};
static_assert(sizeof(Vec3) == sizeof(CVector3<float>));

// The per-face values that refined faces take from their base face.
struct FaceValue {
  std::uint32_t Material = 0;
  std::uint32_t Smooth = 0;
};

// The masks the refiner applies to make one level's vertices: each child
// vertex, in the order the refiner builds it, with its contributions in the
// order they are added (the source vertex, whether that source is a vertex
// of the child level itself, the weight).
struct LevelMasks {
  struct Term {
    std::uint32_t Source;
    std::uint32_t FromChild;
    float Weight;
  };
  Scratch<std::uint32_t> Child;
  Scratch<std::uint32_t> Begin;  // Child[k]'s terms: Begin[k] to Begin[k + 1]
  Scratch<Term> Terms;
  std::size_t FaceChildren = 0;  // the leading children, made from parent faces
};

struct MaskRef {
  LevelMasks* Masks;
  int Index;
  bool FromChild;

  void Clear(void* = nullptr) {
    Masks->Child.push_back(static_cast<std::uint32_t>(Index));
    Masks->Begin.push_back(static_cast<std::uint32_t>(Masks->Terms.size()));
  }
  void AddWithWeight(const MaskRef& src, float w) {
    Masks->Terms.push_back({static_cast<std::uint32_t>(src.Index), src.FromChild ? 1u : 0u, w});
  }
};

struct MaskView {
  LevelMasks* Masks;
  bool FromChild;
  MaskRef operator[](int i) const { return MaskRef{Masks, i, FromChild}; }
};

// Skin weights of one level, sparse: each vertex lists the bones it has an
// entry for, in the order they first reached it.
struct WeightEntry {
  std::uint32_t Bone;
  float Weight;
};
struct SparseLevel {
  struct Span {
    WeightEntry* Data;
    std::uint32_t Count;
  };
  Scratch<Span> Vertex;
  std::vector<Scratch<WeightEntry>> Blocks;  // where the spans point
};

// The next level's sparse weights from a level's and the masks between them.
// Each child adds up, bone by bone, exactly what a dense float per bone
// would (the same products in the same order), without a pass over every
// bone; children are made side by side, those that read other children
// after those they read. `made(child, entries, count)` sees each child's
// entries once they are complete (their order is free to change: a reader
// of them sums each bone in the order of its own terms).
template <class Made>
SparseLevel ApplyMasks(const SparseLevel& parent, const LevelMasks& masks, std::size_t children, std::uint32_t bones,
                       const Made& made) {
  SparseLevel level;
  level.Vertex.resize(children);  // every child has a mask, which sets its span
  // A block's pool is sized for the parent's mean entry count, twice over
  // (and grows where that is short).
  std::size_t parentEntries = 0;
  for (const auto& block : parent.Blocks) parentEntries += block.size();
  const std::size_t perChild = 2 * parentEntries / std::max<std::size_t>(1, parent.Vertex.size()) + 4;
  constexpr std::size_t kBlock = 2048;
  // The face children read the parent level only; the others read them too.
  const std::size_t faces = std::min(masks.FaceChildren, masks.Child.size());
  const std::size_t firstBlocks = (faces + kBlock - 1) / kBlock;
  const std::size_t secondBlocks = (masks.Child.size() - faces + kBlock - 1) / kBlock;
  level.Blocks.resize(firstBlocks + secondBlocks);
  const auto run = [&](std::size_t begin, std::size_t end, std::size_t blockBase, std::size_t blocks) {
    oneapi::tbb::parallel_for(std::size_t{0}, blocks, [&](std::size_t b) {
      // Per bone: the last child it reached and where that child's entry
      // for it is. A child's entry for a bone starts as the first product
      // that reaches it and adds the others in the order of the terms.
      std::vector<std::uint32_t> reachedBy(bones, UINT32_MAX), slot(bones, 0);
      Scratch<WeightEntry>& pool = level.Blocks[blockBase + b];
      const std::size_t from = begin + b * kBlock, to = std::min(end, from + kBlock);
      pool.resize((to - from) * perChild + bones);
      // Each child's first entry in the pool and its entry count.
      std::vector<std::pair<std::size_t, std::uint32_t>> spans(to - from);
      std::size_t used = 0;
      for (std::size_t k = from; k < to; ++k) {
        // A child has at most one entry per bone.
        if (pool.size() < used + bones) pool.resize(2 * pool.size() + bones);
        WeightEntry* out = pool.data() + used;
        const auto self = static_cast<std::uint32_t>(k);
        std::uint32_t n = 0;
        for (std::uint32_t t = masks.Begin[k]; t < masks.Begin[k + 1]; ++t) {
          const LevelMasks::Term& term = masks.Terms[t];
          const SparseLevel::Span source = (term.FromChild ? level : parent).Vertex[term.Source];
          for (std::uint32_t e = 0; e < source.Count; ++e) {
            const std::uint32_t bone = source.Data[e].Bone;
            const float add = term.Weight * source.Data[e].Weight;
            if (reachedBy[bone] == self) {
              out[slot[bone]].Weight += add;
            } else {
              reachedBy[bone] = self;
              slot[bone] = n;
              out[n++] = {bone, add};
            }
          }
        }
        made(masks.Child[k], out, n);
        spans[k - from] = {used, n};
        used += n;
      }
      pool.resize(used);
      // The pool is complete: point the children at it.
      for (std::size_t k = from; k < to; ++k)
        level.Vertex[masks.Child[k]] = {pool.data() + spans[k - from].first, spans[k - from].second};
    });
  };
  run(0, faces, 0, firstBlocks);
  run(faces, masks.Child.size(), firstBlocks, secondBlocks);
  return level;
}

// The weights of one mask, as the subdivision scheme fills them.
class SchemeMask {
 public:
  using Weight = float;
  int GetNumVertexWeights() const { return Counts[0]; }
  int GetNumEdgeWeights() const { return Counts[1]; }
  int GetNumFaceWeights() const { return Counts[2]; }
  void SetNumVertexWeights(int n) { Counts[0] = n; }
  void SetNumEdgeWeights(int n) { Counts[1] = n; }
  void SetNumFaceWeights(int n) { Counts[2] = n; }
  Weight& VertexWeight(int i) { return Weights[0][static_cast<std::size_t>(i)]; }
  Weight& EdgeWeight(int i) { return Weights[1][static_cast<std::size_t>(i)]; }
  Weight& FaceWeight(int i) { return Weights[2][static_cast<std::size_t>(i)]; }
  bool AreFaceWeightsForFaceCenters() const { return FaceCenters; }
  void SetFaceWeightsForFaceCenters(bool on) { FaceCenters = on; }
  void Reserve(std::size_t n) {
    for (auto& w : Weights)
      if (w.size() < n) w.resize(n);
  }

 private:
  int Counts[3] = {0, 0, 0};
  std::vector<Weight> Weights[3];
  bool FaceCenters = false;
};

// What the scheme asks of a smooth face, edge or vertex: its counts.
struct SmoothHood {
  int Vertices = 0, Edges = 0, Faces = 0;
  int GetNumVertices() const { return Vertices; }
  int GetNumEdges() const { return Edges; }
  int GetNumFaces() const { return Faces; }
  float GetSharpness() const { return 0.0f; }
  float* GetSharpnessPerEdge(float* out) const {
    std::fill(out, out + Edges, 0.0f);
    return out;
  }
  float GetChildSharpness(const sdc::Crease&) const { return 0.0f; }
  float* GetChildSharpnessPerEdge(const sdc::Crease&, float* out) const { return GetSharpnessPerEdge(out); }
  void GetChildSharpnesses(const sdc::Crease&, float out[2]) const { out[0] = out[1] = 0.0f; }
  void GetNumVerticesPerFace(int out[2]) const { out[0] = out[1] = 4; }
};

// The child vertices of a level's components in the next level, as the
// refiner numbers them; for a last level made here (see LastLevel) the same
// numbers come from the counts: the vertices' children keep their numbers,
// the faces' children follow, then the edges'.
struct ChildNumbers {
  const osd::TopologyLevel& Parent;
  bool Own = false;
  osd::Index OfVertex(int v) const { return Own ? v : Parent.GetVertexChildVertex(v); }
  osd::Index OfFace(int f) const { return Own ? Parent.GetNumVertices() + f : Parent.GetFaceChildVertex(f); }
  osd::Index OfEdge(int e) const {
    return Own ? Parent.GetNumVertices() + Parent.GetNumFaces() + e : Parent.GetEdgeChildVertex(e);
  }
};

// The last level's faces: the refiner's, or made here from the level before
// it with the refiner's numbering (child vertices as ChildNumbers gives
// them; each parent face's children one after another, child j at corner j
// made of that corner, the next edge's, the face's and the previous edge's
// child vertices, turned on a quad so that the corner stays at position j).
struct LastLevel {
  const osd::TopologyLevel* Refined = nullptr;  // the refiner's
  int Vertices = 0;
  int Faces = 0;
  Scratch<osd::Index> Quads;        // made here: four per face
  std::vector<int> FirstChildFace;  // made here: parent face f's are FirstChildFace[f] to [f + 1]
  const osd::Index* FaceVertices(int f) const {
    return Refined != nullptr ? &Refined->GetFaceVertices(f)[0] : &Quads[4 * static_cast<std::size_t>(f)];
  }
};

// Every edge and vertex of a level is smooth.
bool SmoothLevel(const osd::TopologyLevel& level) {
  std::atomic<bool> smooth{true};
  const int edges = level.GetNumEdges(), vertices = level.GetNumVertices();
  oneapi::tbb::parallel_for(oneapi::tbb::blocked_range<int>(0, std::max(edges, vertices), 8192),
                            [&](const auto& range) {
                              for (int i = range.begin(); i != range.end(); ++i) {
                                if ((i < edges && level.GetEdgeSharpness(i) > 0.0f) ||
                                    (i < vertices && level.GetVertexRule(i) != sdc::Crease::RULE_SMOOTH))
                                  smooth.store(false, std::memory_order_relaxed);
                              }
                            });
  return smooth.load();
}

// The refiner's masks made without it, side by side, where a level is
// smooth throughout (every vertex smooth, no sharp edge: a closed mesh
// without creases): the same weights from the same scheme, the same terms
// in the same order as its own vertex interpolation applies them.
bool ComputeSmoothMasks(const osd::TopologyRefiner& refiner, int level, bool ownChildren, LevelMasks& masks) {
  using oneapi::tbb::blocked_range;
  const osd::TopologyLevel& parent = refiner.GetLevel(level - 1);
  const ChildNumbers child{parent, ownChildren};
  const int faces = parent.GetNumFaces(), edges = parent.GetNumEdges(), vertices = parent.GetNumVertices();
  const std::size_t children = static_cast<std::size_t>(faces) + edges + vertices;
  masks.Child.resize(children);
  masks.Begin.resize(children + 1);
  masks.FaceChildren = static_cast<std::size_t>(faces);
  // Term counts (and whether every edge and vertex is smooth), then each
  // child's terms.
  std::atomic<bool> smooth{true};
  const auto termsOf = [&](std::size_t k) -> std::uint32_t {
    if (k < static_cast<std::size_t>(faces)) return static_cast<std::uint32_t>(parent.GetFaceVertices(int(k)).size());
    k -= static_cast<std::size_t>(faces);
    if (k < static_cast<std::size_t>(edges)) {
      if (parent.GetEdgeSharpness(int(k)) > 0.0f) smooth.store(false, std::memory_order_relaxed);
      return 2u + static_cast<std::uint32_t>(parent.GetEdgeFaces(int(k)).size());
    }
    k -= static_cast<std::size_t>(edges);
    const int v = static_cast<int>(k);
    if (parent.GetVertexRule(v) != sdc::Crease::RULE_SMOOTH) smooth.store(false, std::memory_order_relaxed);
    return 1u + static_cast<std::uint32_t>(parent.GetVertexFaces(v).size() + parent.GetVertexEdges(v).size());
  };
  oneapi::tbb::parallel_for(blocked_range<std::size_t>(0, children, 4096), [&](const auto& range) {
    for (std::size_t k = range.begin(); k != range.end(); ++k) masks.Begin[k + 1] = termsOf(k);
  });
  if (!smooth.load()) return false;
  masks.Begin[0] = 0;
  for (std::size_t k = 0; k < children; ++k) masks.Begin[k + 1] += masks.Begin[k];
  masks.Terms.resize(masks.Begin[children]);
  const sdc::Scheme<sdc::SCHEME_CATMARK> scheme(refiner.GetSchemeOptions());
  oneapi::tbb::parallel_for(blocked_range<std::size_t>(0, children, 4096), [&](const auto& range) {
    SchemeMask mask;
    mask.Reserve(static_cast<std::size_t>(refiner.GetMaxValence()) + 4);
    for (std::size_t k = range.begin(); k != range.end(); ++k) {
      LevelMasks::Term* out = &masks.Terms[masks.Begin[k]];
      const auto term = [&out](osd::Index source, bool fromChild, float weight) {
        *out++ = {static_cast<std::uint32_t>(source), fromChild ? 1u : 0u, weight};
      };
      if (k < static_cast<std::size_t>(faces)) {
        const int f = static_cast<int>(k);
        const auto verts = parent.GetFaceVertices(f);
        masks.Child[k] = static_cast<std::uint32_t>(child.OfFace(f));
        mask.Reserve(static_cast<std::size_t>(verts.size()));
        SmoothHood hood;
        hood.Vertices = verts.size();
        scheme.ComputeFaceVertexMask(hood, mask);
        for (int i = 0; i < verts.size(); ++i) term(verts[i], false, mask.VertexWeight(i));
      } else if (k < static_cast<std::size_t>(faces) + edges) {
        const int e = static_cast<int>(k) - faces;
        const auto ends = parent.GetEdgeVertices(e);
        const auto around = parent.GetEdgeFaces(e);
        masks.Child[k] = static_cast<std::uint32_t>(child.OfEdge(e));
        mask.Reserve(static_cast<std::size_t>(around.size()));
        SmoothHood hood;
        hood.Faces = around.size();
        scheme.ComputeEdgeVertexMask(hood, mask, sdc::Crease::RULE_SMOOTH, sdc::Crease::RULE_SMOOTH);
        term(ends[0], false, mask.VertexWeight(0));
        term(ends[1], false, mask.VertexWeight(1));
        for (int i = 0; i < around.size(); ++i) term(child.OfFace(around[i]), true, mask.FaceWeight(i));
      } else {
        const int v = static_cast<int>(k) - faces - edges;
        const auto around = parent.GetVertexFaces(v);
        const auto spokes = parent.GetVertexEdges(v);
        masks.Child[k] = static_cast<std::uint32_t>(child.OfVertex(v));
        mask.Reserve(static_cast<std::size_t>(std::max(around.size(), spokes.size())));
        SmoothHood hood;
        hood.Faces = around.size();
        hood.Edges = spokes.size();
        scheme.ComputeVertexVertexMask(hood, mask, sdc::Crease::RULE_SMOOTH, sdc::Crease::RULE_SMOOTH);
        for (int i = 0; i < around.size(); ++i) term(child.OfFace(around[i]), true, mask.FaceWeight(i));
        for (int i = 0; i < spokes.size(); ++i) {
          const auto ends = parent.GetEdgeVertices(spokes[i]);
          term(ends[0] == v ? ends[1] : ends[0], false, mask.EdgeWeight(i));
        }
        term(v, false, mask.VertexWeight(0));
      }
    }
  });
  return true;
}

// The masks of one level (the same for every primvar): the level's children
// in the refiner's order (face children first) with their terms, made here
// where the level is smooth and recorded from the refiner otherwise.
LevelMasks RecordMasks(const osd::PrimvarRefiner& primvars, const osd::TopologyRefiner& refiner, int level,
                       bool ownChildren) {
  LevelMasks masks;
  // A level made here has a smooth parent (see BuildRefiner).
  if (ComputeSmoothMasks(refiner, level, ownChildren, masks) || ownChildren) return masks;
  masks = LevelMasks();
  const auto children = static_cast<std::size_t>(refiner.GetLevel(level).GetNumVertices());
  masks.Child.reserve(children);
  masks.Begin.reserve(children + 1);
  masks.Terms.reserve(children * 10);
  const MaskView from{&masks, false};
  MaskView to{&masks, true};
  primvars.Interpolate(level, from, to);
  masks.Begin.push_back(static_cast<std::uint32_t>(masks.Terms.size()));
  masks.FaceChildren = static_cast<std::size_t>(refiner.GetLevel(level - 1).GetNumFaces());
  return masks;
}

// Runs `body(k)` for every child mask k of a level, the face children (which
// read only the parent level) before the others, each group side by side.
template <class Body>
void EachChildMask(const LevelMasks& masks, const Body& body) {
  const auto run = [&](std::size_t begin, std::size_t end) {
    oneapi::tbb::parallel_for(oneapi::tbb::blocked_range<std::size_t>(begin, end, 2048), [&](const auto& range) {
      for (std::size_t k = range.begin(); k != range.end(); ++k) body(static_cast<std::uint32_t>(k));
    });
  };
  const std::size_t faces = std::min(masks.FaceChildren, masks.Child.size());
  run(0, faces);
  run(faces, masks.Child.size());
}

// A face-varying channel refined here: the last level's values and the four
// values of each last-level face.
struct OwnChannel {
  Scratch<Vec3> Values;
  Scratch<osd::Index> Corners;
};

// Vertex values (one per base vertex) carried through every level by the
// masks; answers the last level's.
Scratch<Vec3> ApplyLevels(const std::vector<LevelMasks>& masks, Scratch<Vec3> level) {
  Scratch<Vec3> next;
  for (const LevelMasks& m : masks) {
    next.resize(m.Child.size());
    EachChildMask(m, [&](std::uint32_t k) {
      Vec3 v{0, 0, 0};
      for (std::uint32_t t = m.Begin[k]; t < m.Begin[k + 1]; ++t) {
        const LevelMasks::Term& term = m.Terms[t];
        v.AddWithWeight(term.FromChild ? next[term.Source] : level[term.Source], term.Weight);
      }
      next[m.Child[k]] = v;
    });
    level.swap(next);
  }
  return level;
}

// The four values of every last-level face: `valueOf(face, vertex)` for
// each of its corners.
template <class ValueOf>
Scratch<osd::Index> LastLevelCorners(const LastLevel& last, const ValueOf& valueOf) {
  Scratch<osd::Index> corners(4 * static_cast<std::size_t>(last.Faces));
  oneapi::tbb::parallel_for(oneapi::tbb::blocked_range<int>(0, last.Faces, 4096), [&](const auto& range) {
    for (int f = range.begin(); f != range.end(); ++f) {
      const osd::Index* q = last.FaceVertices(f);
      for (int c = 0; c < 4; ++c) corners[4 * static_cast<std::size_t>(f) + c] = valueOf(f, q[c]);
    }
  });
  return corners;
}

// One value per vertex: every level's values match its vertices, made by
// the vertex masks; the faces' values are their vertices.
OwnChannel RefinePerVertex(const osd::TopologyRefiner& refiner, const LastLevel& last,
                           const std::vector<LevelMasks>& masks, const Vec3* pool,
                           const std::vector<osd::Index>& values, const std::vector<osd::Index>& faceVerts) {
  Scratch<Vec3> level(static_cast<std::size_t>(refiner.GetLevel(0).GetNumVertices()), Vec3{0, 0, 0});
  for (std::size_t i = 0; i < faceVerts.size(); ++i) level[static_cast<std::size_t>(faceVerts[i])] = pool[values[i]];
  level = ApplyLevels(masks, std::move(level));
  OwnChannel out;
  out.Corners = LastLevelCorners(last, [](int, osd::Index vertex) { return vertex; });
  out.Values = std::move(level);
  return out;
}

// One value per face, each face its own: every base face refines as an
// island. A vertex holds one value per island it touches (in the order of
// its faces at the base, of its edge's faces where an edge splits, and as
// its parent's below); values on an island's border are carried linearly
// and the island's inner values by the vertex masks.
OwnChannel RefinePerFace(const osd::TopologyRefiner& refiner, const LastLevel& last,
                         const std::vector<LevelMasks>& masks, const Vec3* pool, const std::vector<osd::Index>& values,
                         const std::vector<int>& vertsPerFace) {
  struct Level {
    Scratch<std::uint32_t> Offset;  // vertex v's values: Offset[v] to Offset[v + 1]
    Scratch<std::uint32_t> Island;  // each value's island
    Scratch<std::uint32_t> FaceIsland;
    Scratch<Vec3> Values;
    std::uint32_t Find(std::uint32_t v, std::uint32_t island) const {
      std::uint32_t i = Offset[v];
      while (i + 1 < Offset[v + 1] && Island[i] != island) ++i;
      return i;
    }
  };
  Level cur;
  {
    const osd::TopologyLevel& base = refiner.GetLevel(0);
    const auto n = static_cast<std::size_t>(base.GetNumVertices());
    cur.Offset.assign(n + 1, 0);
    for (std::size_t v = 0; v < n; ++v)
      cur.Offset[v + 1] = cur.Offset[v] + static_cast<std::uint32_t>(base.GetVertexFaces(static_cast<int>(v)).size());
    std::vector<osd::Index> faceValue(vertsPerFace.size());
    for (std::size_t f = 0, at = 0; f < vertsPerFace.size(); at += static_cast<std::size_t>(vertsPerFace[f]), ++f)
      faceValue[f] = values[at];
    cur.Island.resize(cur.Offset[n]);
    cur.Values.resize(cur.Offset[n]);
    for (std::size_t v = 0; v < n; ++v) {
      const auto faces = base.GetVertexFaces(static_cast<int>(v));
      for (int i = 0; i < faces.size(); ++i) {
        cur.Island[cur.Offset[v] + i] = static_cast<std::uint32_t>(faces[i]);
        cur.Values[cur.Offset[v] + i] = pool[faceValue[static_cast<std::size_t>(faces[i])]];
      }
    }
    cur.FaceIsland.resize(vertsPerFace.size());
    for (std::size_t f = 0; f < vertsPerFace.size(); ++f) cur.FaceIsland[f] = static_cast<std::uint32_t>(f);
  }
  const int levels = static_cast<int>(masks.size());
  for (int l = 1; l <= levels; ++l) {
    const osd::TopologyLevel& parent = refiner.GetLevel(l - 1);
    const bool own = l == levels && last.Refined == nullptr;
    const ChildNumbers child{parent, own};
    const LevelMasks& m = masks[l - 1];
    const auto n = m.Child.size();  // every child vertex has a mask
    Level next;
    // Where each child vertex comes from: a parent vertex (kind 0), face (1)
    // or edge (2).
    Scratch<std::uint32_t> from(n);
    Scratch<std::uint8_t> kind(n);
    const auto each = [](int count, const auto& body) {
      oneapi::tbb::parallel_for(oneapi::tbb::blocked_range<int>(0, count, 4096), [&](const auto& range) {
        for (int i = range.begin(); i != range.end(); ++i) body(i);
      });
    };
    each(parent.GetNumVertices(), [&](int v) {
      from[child.OfVertex(v)] = v;
      kind[child.OfVertex(v)] = 0;
    });
    each(parent.GetNumFaces(), [&](int f) {
      from[child.OfFace(f)] = f;
      kind[child.OfFace(f)] = 1;
    });
    each(parent.GetNumEdges(), [&](int e) {
      from[child.OfEdge(e)] = e;
      kind[child.OfEdge(e)] = 2;
    });
    const auto edgeSplits = [&](std::uint32_t e) {
      const auto faces = parent.GetEdgeFaces(static_cast<int>(e));
      for (int i = 1; i < faces.size(); ++i)
        if (cur.FaceIsland[faces[i]] != cur.FaceIsland[faces[0]]) return true;
      return false;
    };
    next.Offset.assign(n + 1, 0);
    each(static_cast<int>(n), [&](int w) {
      std::uint32_t count = 1;
      if (kind[w] == 0) count = cur.Offset[from[w] + 1] - cur.Offset[from[w]];
      if (kind[w] == 2 && edgeSplits(from[w]))
        count = static_cast<std::uint32_t>(parent.GetEdgeFaces(static_cast<int>(from[w])).size());
      next.Offset[w + 1] = count;
    });
    for (std::size_t w = 0; w < n; ++w) next.Offset[w + 1] += next.Offset[w];
    next.Island.resize(next.Offset[n]);
    next.Values.resize(next.Offset[n]);
    each(static_cast<int>(n), [&](int w) {
      const std::uint32_t at = next.Offset[w], count = next.Offset[w + 1] - at;
      if (kind[w] == 0) {
        std::copy_n(&cur.Island[cur.Offset[from[w]]], count, &next.Island[at]);
      } else if (kind[w] == 1) {
        next.Island[at] = cur.FaceIsland[from[w]];
      } else {
        const auto faces = parent.GetEdgeFaces(static_cast<int>(from[w]));
        for (std::uint32_t i = 0; i < count; ++i) next.Island[at + i] = cur.FaceIsland[faces[static_cast<int>(i)]];
      }
    });
    next.FaceIsland.resize(static_cast<std::size_t>(own ? last.Faces : refiner.GetLevel(l).GetNumFaces()));
    each(parent.GetNumFaces(), [&](int f) {
      if (own) {
        for (int i = last.FirstChildFace[f]; i < last.FirstChildFace[f + 1]; ++i)
          next.FaceIsland[i] = cur.FaceIsland[f];
        return;
      }
      const auto kids = parent.GetFaceChildFaces(f);
      for (int i = 0; i < kids.size(); ++i) next.FaceIsland[kids[i]] = cur.FaceIsland[f];
    });
    EachChildMask(m, [&](std::uint32_t k) {
      const std::uint32_t w = m.Child[k];
      const std::uint32_t at = next.Offset[w], count = next.Offset[w + 1] - at;
      if (count == 1) {
        // Inside an island: the vertex mask over the island's values.
        const std::uint32_t island = next.Island[at];
        Vec3 v{0, 0, 0};
        for (std::uint32_t t = m.Begin[k]; t < m.Begin[k + 1]; ++t) {
          const LevelMasks::Term& term = m.Terms[t];
          v.AddWithWeight(term.FromChild ? next.Values[next.Offset[term.Source]]
                                         : cur.Values[cur.Find(term.Source, island)],
                          term.Weight);
        }
        next.Values[at] = v;
      } else if (kind[w] == 0) {
        for (std::uint32_t i = 0; i < count; ++i) {
          Vec3 v{0, 0, 0};
          v.AddWithWeight(cur.Values[cur.Offset[from[w]] + i], 1.0f);
          next.Values[at + i] = v;
        }
      } else {
        const auto ends = parent.GetEdgeVertices(static_cast<int>(from[w]));
        for (std::uint32_t i = 0; i < count; ++i) {
          const std::uint32_t island = next.Island[at + i];
          Vec3 v{0, 0, 0};
          v.AddWithWeight(cur.Values[cur.Find(static_cast<std::uint32_t>(ends[0]), island)], 0.5f);
          v.AddWithWeight(cur.Values[cur.Find(static_cast<std::uint32_t>(ends[1]), island)], 0.5f);
          next.Values[at + i] = v;
        }
      }
    });
    cur = std::move(next);
  }
  OwnChannel out;
  out.Corners = LastLevelCorners(last, [&](int face, osd::Index vertex) {
    return static_cast<osd::Index>(cur.Find(static_cast<std::uint32_t>(vertex), cur.FaceIsland[face]));
  });
  out.Values = std::move(cur.Values);
  return out;
}

// A face-varying channel of the base level and where its values come from.
// Two common layouts are refined here from the vertex masks instead of by
// the refiner's face-varying topology, with the values and numbering the
// refiner gives them on a closed manifold mesh (no boundary, every edge
// between two faces): one value per vertex (a channel without seams, whose
// values then match the vertices level by level) and one value per face,
// each face its own (flat normals: every edge is a seam, so each base face
// refines as an island whose border keeps the face's value).
struct Channel {
  enum Kind { Normals, Colors, Uvws } What;
  enum Layout { Refiner, PerVertex, PerFace };
  std::size_t MapIndex = 0;  // for Uvws: the source map's position
  std::vector<osd::Index> Indices;
  Layout How = Refiner;
  int RefinerChannel = -1;  // the refiner's channel, for Refiner
};

// The layout a channel's corner values take over the faces.
Channel::Layout LayoutOf(const std::vector<osd::Index>& values, const std::vector<int>& vertsPerFace,
                         const std::vector<osd::Index>& faceVerts, std::size_t vertices, std::size_t pool) {
  std::vector<osd::Index> ofVertex(vertices, -1);
  bool perVertex = true;
  for (std::size_t i = 0; i < values.size(); ++i) {
    osd::Index& v = ofVertex[static_cast<std::size_t>(faceVerts[i])];
    if (v < 0) v = values[i];
    perVertex &= v == values[i];
  }
  // Every vertex lies on a face (a lone vertex would hold a value of its own).
  if (std::find(ofVertex.begin(), ofVertex.end(), -1) != ofVertex.end()) return Channel::Refiner;
  if (perVertex) return Channel::PerVertex;
  std::vector<char> taken(pool, 0);
  std::size_t at = 0;
  for (const int n : vertsPerFace) {
    const osd::Index value = values[at];
    if (taken[static_cast<std::size_t>(value)]) return Channel::Refiner;
    taken[static_cast<std::size_t>(value)] = 1;
    for (int k = 0; k < n; ++k) {
      if (values[at + k] != value) return Channel::Refiner;
      // A face passing a vertex twice meets itself there.
      for (int j = 0; j < k; ++j)
        if (faceVerts[at + j] == faceVerts[at + k]) return Channel::Refiner;
    }
    at += static_cast<std::size_t>(n);
  }
  return Channel::PerFace;
}

// Every edge lies between two faces that differ.
bool ClosedManifold(const osd::TopologyLevel& level) {
  for (int e = 0; e < level.GetNumEdges(); ++e) {
    const auto faces = level.GetEdgeFaces(e);
    if (faces.size() != 2 || faces[0] == faces[1]) return false;
  }
  return true;
}

bool InsideAll(const std::uint32_t* values, std::size_t count, std::uint64_t bound) {
  for (std::size_t i = 0; i < count; ++i)
    if (values[i] >= bound) return false;
  return true;
}

// Two triangles per quad: (A, B, D) and (B, C, D).
void WriteQuadTriangles(std::uint32_t* out, std::uint32_t a, std::uint32_t b, std::uint32_t c, std::uint32_t d) {
  out[0] = a;
  out[1] = b;
  out[2] = d;
  out[3] = b;
  out[4] = c;
  out[5] = d;
}

}  // namespace

struct CMeshSubdivider::Impl {
  std::int32_t Level = 0;
  CTriMesh* Mesh = nullptr;
  CPointer<CTriMeshData> Source;
  CPointer<CBoneSkinControl> Skin;
  std::unique_ptr<osd::TopologyRefiner> Refiner;

  std::vector<int> VertsPerFace;
  std::vector<osd::Index> FaceVerts;
  std::vector<Channel> Channels;
  std::vector<FaceValue> FaceValues;
  bool HasMaterial = false;
  bool HasSmooth = false;

  // Made while the refiner refines, sized for the last level it will have
  // (empty where an allocation failed): the result with its triangles and
  // polygons, and the refined skin's records.
  CPointer<CPolyMeshData> Prepared;
  std::vector<CPointer<CUvwMap>> PreparedMaps;  // per channel, for the UVW maps
  CBoneSkinControl::WeightSet PreparedWeights;

  LastLevel Last;
  // What Prepare runs beside the refiner (and on beside the first masks).
  std::unique_ptr<oneapi::tbb::task_group> Preparing;

  ~Impl() { WaitPrepared(); }
  // Prepare's results are optional (the write-back makes what is missing),
  // so a failure there is not answered.
  void WaitPrepared() {
    if (!Preparing) return;
    try {
      Preparing->wait();
    } catch (...) {
    }
    Preparing.reset();
  }
  Result BuildFaces();
  Result BuildChannels();
  void BuildLastLevel();
  void Prepare(std::uint64_t vertices, std::uint64_t faces);
  Result Refine(bool relativeMorphs);
  SparseLevel BaseWeights() const;
  SparseLevel NextWeights(const SparseLevel& parent, const LevelMasks& masks, int l) const;
  CBoneSkinControl::WeightSet RefineWeights(SparseLevel level, const std::vector<LevelMasks>& masks, int first);
};

SubdivisionSettings SubdivisionSettingsOf(const CTriMesh& mesh) {
  SubdivisionSettings s;
  s.Enable = mesh.SubdivisionEnable;
  s.RealtimeLevel = mesh.RealtimeLevel;
  s.FinalRenderLevel = mesh.FinalRenderLevel;
  s.VtxBoundaryInterplation = mesh.VtxBoundaryInterplation;
  s.UvLinearInterplation = mesh.UvLinearInterplation;
  return s;
}

CMeshSubdivider::CMeshSubdivider(std::int32_t level, CTriMesh* mesh) : State(new Impl) {
  State->Level = level;
  State->Mesh = mesh;
}

CMeshSubdivider::~CMeshSubdivider() = default;

// The base level's faces and per-face values, every index checked against
// the pool it names.
Result CMeshSubdivider::Impl::BuildFaces() {
  const CTriMeshData& src = *Source;
  const std::uint64_t vertices = src.XYZ.GetCount();
  if (vertices == 0) return QV_E_INVALID_ARG;
  if (vertices > static_cast<std::uint64_t>(INT_MAX)) return QV_E_OUT_OF_MEMORY;
  const auto* poly = ObjectCast<CPolyMeshData>(Source.Get());
  const bool polygons = poly != nullptr && !poly->Polygons.empty();
  const std::uint64_t normals = src.Normal.GetCount();
  const std::uint64_t colors = src.Color.GetCount();

  std::size_t faces = 0;
  if (polygons) {
    faces = poly->Polygons.size();
    std::size_t corners = 0;
    for (const PolygonRecord& p : poly->Polygons) corners += p.XYZIndex.size();
    VertsPerFace.reserve(faces);
    FaceVerts.reserve(corners);
    FaceValues.reserve(faces);
    for (const PolygonRecord& p : poly->Polygons) {
      const std::size_t n = p.XYZIndex.size();
      if (n < 3 || !InsideAll(p.XYZIndex.data(), n, vertices)) return QV_E_BAD_DATA;
      if (normals && (p.NormalIndex.size() != n || !InsideAll(p.NormalIndex.data(), n, normals))) return QV_E_BAD_DATA;
      if (colors && (p.ColorIndex.size() != n || !InsideAll(p.ColorIndex.data(), n, colors))) return QV_E_BAD_DATA;
      VertsPerFace.push_back(static_cast<int>(n));
      FaceVerts.insert(FaceVerts.end(), p.XYZIndex.begin(), p.XYZIndex.end());
      FaceValues.push_back({p.MaterialID, p.SmoothID});
    }
    HasMaterial = HasSmooth = true;
  } else {
    faces = src.TriangleQuantity;
    const std::uint64_t corners = 3ull * faces;
    if (faces == 0 || src.XYZTriIndex.GetCount() < corners) return QV_E_BAD_DATA;
    if (!InsideAll(src.XYZTriIndex.GetData(), corners, vertices)) return QV_E_BAD_DATA;
    const auto checkList = [&](const CBuffer<std::uint32_t>& list, std::uint64_t pool) {
      return pool == 0 || (list.GetCount() >= corners && InsideAll(list.GetData(), corners, pool));
    };
    if (!checkList(src.NormalTriIndex, normals) || !checkList(src.ColorTriIndex, colors)) return QV_E_BAD_DATA;
    VertsPerFace.assign(faces, 3);
    FaceVerts.assign(src.XYZTriIndex.begin(), src.XYZTriIndex.begin() + corners);
    HasMaterial = src.TriangleMtlID.GetCount() >= faces;
    HasSmooth = src.Smooth.GetCount() >= faces;
    FaceValues.resize(faces);
    for (std::size_t f = 0; f < faces; ++f)
      FaceValues[f] = {HasMaterial ? src.TriangleMtlID[f] : 0u, HasSmooth ? src.Smooth[f] : 0u};
  }
  if (faces > static_cast<std::size_t>(INT_MAX)) return QV_E_OUT_OF_MEMORY;

  // The refined face count: every corner of a base face becomes a quad at
  // level 1, and each quad four at every further level.
  std::uint64_t refined = FaceVerts.size();
  for (std::int32_t l = 1; l < Level; ++l) {
    refined *= 4;
    if (refined > kMaxSubdividedFaces) break;
  }
  if (refined > kMaxSubdividedFaces) return QV_E_OUT_OF_MEMORY;
  return QV_OK;
}

// The face-varying channels of the base level, every index checked against
// the pool it names.
Result CMeshSubdivider::Impl::BuildChannels() {
  const CTriMeshData& src = *Source;
  const auto* poly = ObjectCast<CPolyMeshData>(Source.Get());
  const bool polygons = poly != nullptr && !poly->Polygons.empty();
  const std::uint64_t normals = src.Normal.GetCount();
  const std::uint64_t colors = src.Color.GetCount();
  const std::size_t faces = VertsPerFace.size();
  // Face-varying channels: normals, colours, then each UVW map with
  // coordinates and a complete index list (other maps are left out).
  const auto cornerList = [&](const CBuffer<std::uint32_t>& tri, bool polyNormal) {
    std::vector<osd::Index> out;
    if (polygons) {
      out.reserve(FaceVerts.size());
      for (const PolygonRecord& p : poly->Polygons) {
        const auto& list = polyNormal ? p.NormalIndex : p.ColorIndex;
        out.insert(out.end(), list.begin(), list.end());
      }
    } else {
      out.assign(tri.begin(), tri.begin() + FaceVerts.size());
    }
    return out;
  };
  if (normals) Channels.push_back({Channel::Normals, 0, cornerList(src.NormalTriIndex, true)});
  if (colors) Channels.push_back({Channel::Colors, 0, cornerList(src.ColorTriIndex, false)});
  for (std::size_t m = 0; m < src.UvwMaps.size(); ++m) {
    const CUvwMap* map = src.UvwMaps[m].Get();
    if (map == nullptr || map->UVW.IsEmpty() || map->GetMapData() == nullptr) continue;
    const CUvwMapData& data = *map->GetMapData();
    const std::uint64_t uvws = map->UVW.GetCount();
    Channel c{Channel::Uvws, m, {}};
    if (polygons) {
      if (data.Polygons.size() != faces) continue;
      c.Indices.reserve(FaceVerts.size());
      for (std::size_t p = 0; p < faces; ++p) {
        const auto& list = data.Polygons[p];
        if (list.size() != static_cast<std::size_t>(VertsPerFace[p])) {
          c.Indices.clear();
          break;
        }
        if (!InsideAll(list.data(), list.size(), uvws)) return QV_E_BAD_DATA;
        c.Indices.insert(c.Indices.end(), list.begin(), list.end());
      }
      if (c.Indices.empty()) continue;
    } else {
      if (data.UVWTriIndex.GetCount() < FaceVerts.size()) continue;
      if (!InsideAll(data.UVWTriIndex.GetData(), FaceVerts.size(), uvws)) return QV_E_BAD_DATA;
      c.Indices.assign(data.UVWTriIndex.begin(), data.UVWTriIndex.begin() + FaceVerts.size());
    }
    Channels.push_back(std::move(c));
  }
  return QV_OK;
}

Result CMeshSubdivider::BuildRefiner(std::uint8_t boundarySetting, std::uint8_t uvSetting) {
  // The node's two interpolation settings are handed over but the refiner's
  // options are fixed.
  (void)boundarySetting;
  (void)uvSetting;
  Impl& s = *State;
  if (s.Mesh == nullptr) return QV_E_INVALID_ARG;
  if (s.Level < 1 || s.Level > kMaxSubdivisionLevel) return QV_E_INVALID_ARG;
  s.Source.Reset(s.Mesh->GetMeshData(0));
  if (!s.Source) return QV_E_INVALID_ARG;
  if (CControl* chain = s.Mesh->GetControl()) {
    ObjectFilter filter;
    filter.Rtti = &CBoneSkinControl::Rtti();
    filter.Derived = true;
    s.Skin.Reset(ObjectCast<CBoneSkinControl>(chain->FindObject(filter)));
  }
  try {
    QV_TRY(s.BuildFaces());
    const std::uint64_t vertices = s.Source->XYZ.GetCount();
    const auto source = [&](const Channel& c) -> std::uint64_t {
      if (c.What == Channel::Normals) return s.Source->Normal.GetCount();
      if (c.What == Channel::Colors) return s.Source->Color.GetCount();
      return s.Source->UvwMaps[c.MapIndex]->UVW.GetCount();
    };
    // The refiner of the faces, with the channels that need its
    // face-varying topology.
    const auto create = [&](bool withChannels) {
      std::vector<osd::TopologyDescriptor::FVarChannel> fvar;
      // Without channels the list is not touched at all: it is being built
      // beside this refiner on another thread.
      if (withChannels) {
        for (Channel& c : s.Channels) {
          c.RefinerChannel = -1;
          if (c.How != Channel::Refiner) continue;
          c.RefinerChannel = static_cast<int>(fvar.size());
          fvar.emplace_back();
          fvar.back().numValues = static_cast<int>(source(c));
          fvar.back().valueIndices = c.Indices.data();
        }
      }
      osd::TopologyDescriptor desc;
      desc.numVertices = static_cast<int>(vertices);
      desc.numFaces = static_cast<int>(s.VertsPerFace.size());
      desc.numVertsPerFace = s.VertsPerFace.data();
      desc.vertIndicesPerFace = s.FaceVerts.data();
      desc.numFVarChannels = static_cast<int>(fvar.size());
      desc.fvarChannels = fvar.data();

      sdc::Options options;
      options.SetVtxBoundaryInterpolation(sdc::Options::VTX_BOUNDARY_EDGE_AND_CORNER);
      options.SetFVarLinearInterpolation(sdc::Options::FVAR_LINEAR_BOUNDARIES);
      options.SetCreasingMethod(sdc::Options::CREASE_UNIFORM);
      options.SetTriangleSubdivision(sdc::Options::TRI_SUB_CATMARK);
      using Factory = osd::TopologyRefinerFactory<osd::TopologyDescriptor>;
      s.Refiner.reset(Factory::Create(desc, Factory::Options(sdc::SCHEME_CATMARK, options)));
    };
    // The refiner of the faces alone is made beside the channels and their
    // layouts, and made again with the channels that turn out to need it.
    Result channels = QV_OK;
    bool anyOwn = false;
    {
      oneapi::tbb::task_group faces;
      faces.run([&] { create(false); });
      try {
        channels = s.BuildChannels();
        if (channels == QV_OK) {
          for (Channel& c : s.Channels) {
            c.How = LayoutOf(c.Indices, s.VertsPerFace, s.FaceVerts, vertices, source(c));
            anyOwn |= c.How != Channel::Refiner;
          }
        }
      } catch (...) {
        faces.wait();
        throw;
      }
      faces.wait();
    }
    if (channels != QV_OK) {
      s.Refiner.reset();
      return channels;
    }
    // Channels refined here need a closed manifold base; otherwise the
    // refiner carries them all.
    if (s.Refiner && anyOwn && !ClosedManifold(s.Refiner->GetLevel(0)))
      for (Channel& c : s.Channels) c.How = Channel::Refiner;
    if (s.Refiner && std::any_of(s.Channels.begin(), s.Channels.end(),
                                 [](const Channel& c) { return c.How == Channel::Refiner; }))
      create(true);
    if (!s.Refiner) return QV_OK;  // the write-back answers for it
    // The last level is made here, from the refiner's level before it,
    // where every level is smooth (a closed manifold base without creases)
    // and no channel needs the refiner's face-varying topology.
    bool ownLast = std::none_of(s.Channels.begin(), s.Channels.end(),
                                [](const Channel& c) { return c.How == Channel::Refiner; }) &&
                   ClosedManifold(s.Refiner->GetLevel(0)) && SmoothLevel(s.Refiner->GetLevel(0));
    osd::TopologyRefiner::UniformOptions uniform(s.Level);
    uniform.fullTopologyInLastLevel = false;
    uniform.orderVerticesFromFacesFirst = false;
    // The last level's counts: each face of n corners makes n quads, each
    // edge two edges and each face n more; a vertex comes from every vertex,
    // edge and face.
    const osd::TopologyLevel& base = s.Refiner->GetLevel(0);
    std::uint64_t refinedVertices = static_cast<std::uint64_t>(base.GetNumVertices()),
                  edges = static_cast<std::uint64_t>(base.GetNumEdges()),
                  faces = static_cast<std::uint64_t>(base.GetNumFaces()),
                  corners = static_cast<std::uint64_t>(base.GetNumFaceVertices());
    for (std::int32_t l = 0; l < s.Level; ++l) {
      refinedVertices += edges + faces;
      edges = 2 * edges + corners;
      faces = corners;
      corners = 4 * faces;
    }
    s.WaitPrepared();  // a context built again
    s.Preparing = std::make_unique<oneapi::tbb::task_group>();
    s.Preparing->run([&s, refinedVertices, faces] { s.Prepare(refinedVertices, faces); });
    if (ownLast) {
      if (s.Level > 1) {
        osd::TopologyRefiner::UniformOptions before(s.Level - 1);
        before.fullTopologyInLastLevel = true;  // its edges and neighbourhoods make the last level's masks
        before.orderVerticesFromFacesFirst = false;
        s.Refiner->RefineUniform(before);
      }
      ownLast = SmoothLevel(s.Refiner->GetLevel(s.Level - 1));
      if (ownLast) {
        s.BuildLastLevel();
      } else {
        s.Refiner->Unrefine();
      }
    }
    if (!ownLast) {
      s.Refiner->RefineUniform(uniform);
      const osd::TopologyLevel& last = s.Refiner->GetLevel(s.Level);
      s.Last.Refined = &last;
      s.Last.Vertices = last.GetNumVertices();
      s.Last.Faces = last.GetNumFaces();
    }
  } catch (const std::bad_alloc&) {
    s.WaitPrepared();
    s.Refiner.reset();
    return QV_E_OUT_OF_MEMORY;
  }
  return QV_OK;
}

// The last level made from the refiner's level before it (see LastLevel).
void CMeshSubdivider::Impl::BuildLastLevel() {
  const osd::TopologyLevel& parent = Refiner->GetLevel(Level - 1);
  const int faces = parent.GetNumFaces();
  const osd::Index vertices = parent.GetNumVertices();
  Last.Refined = nullptr;
  Last.Vertices = vertices + faces + parent.GetNumEdges();
  Last.FirstChildFace.resize(static_cast<std::size_t>(faces) + 1);
  Last.FirstChildFace[0] = 0;
  for (int f = 0; f < faces; ++f) Last.FirstChildFace[f + 1] = Last.FirstChildFace[f] + parent.GetFaceVertices(f).size();
  Last.Faces = Last.FirstChildFace[faces];
  Last.Quads.resize(4 * static_cast<std::size_t>(Last.Faces));
  const ChildNumbers child{parent, true};
  oneapi::tbb::parallel_for(oneapi::tbb::blocked_range<int>(0, faces, 2048), [&](const auto& range) {
    for (int f = range.begin(); f != range.end(); ++f) {
      const auto verts = parent.GetFaceVertices(f);
      const auto edges = parent.GetFaceEdges(f);
      const int n = verts.size();
      for (int j = 0; j < n; ++j) {
        const osd::Index corner = child.OfVertex(verts[j]), next = child.OfEdge(edges[j]), middle = child.OfFace(f),
                         previous = child.OfEdge(edges[j > 0 ? j - 1 : n - 1]);
        osd::Index* q = &Last.Quads[4 * static_cast<std::size_t>(Last.FirstChildFace[f] + j)];
        const int at = n == 4 ? j : 0;
        q[at] = corner;
        q[(at + 1) % 4] = next;
        q[(at + 2) % 4] = middle;
        q[(at + 3) % 4] = previous;
      }
    }
  });
}

// Allocations of the write-back that need only the counts, made beside the
// refinement; a failed one is left for the write-back to make and answer.
void CMeshSubdivider::Impl::Prepare(std::uint64_t vertices, std::uint64_t faces) {
  oneapi::tbb::task_group tasks;
  if (Skin && !Skin->SkinWeightSet.empty()) {
    tasks.run([&] {
      try {
        PreparedWeights.resize(vertices);
        // Six entries fill the smallest heap block: a record of up to six
        // bones (most of them) then takes the block made here.
        oneapi::tbb::parallel_for(oneapi::tbb::blocked_range<std::size_t>(0, PreparedWeights.size(), 4096),
                                  [&](const auto& range) {
                                    for (std::size_t i = range.begin(); i != range.end(); ++i) {
                                      PreparedWeights[i].BoneID.reserve(6);
                                      PreparedWeights[i].PureWeight.reserve(6);
                                    }
                                  });
      } catch (const std::bad_alloc&) {
        PreparedWeights = CBoneSkinControl::WeightSet();
      }
    });
  }
  // The result, then the map clones, in the order the write-back makes
  // them; their buffers side by side.
  tasks.run([&] {
    CPointer<CPolyMeshData> result(new (std::nothrow) CPolyMeshData);
    if (!result || faces > UINT32_MAX / 6) return;
    PreparedMaps.assign(Channels.size(), CPointer<CUvwMap>());
    CloneMap cloned;
    for (std::size_t c = 0; c < Channels.size(); ++c) {
      if (Channels[c].What != Channel::Uvws) continue;
      CPointer<CBase> copy;
      if (Failed(Source->UvwMaps[Channels[c].MapIndex]->CloneWithMap(copy, cloned, nullptr))) continue;
      auto* map = ObjectCast<CUvwMap>(copy.Get());
      if (map != nullptr && map->GetMapData() != nullptr) PreparedMaps[c].Reset(map);
    }
    // A buffer that fails to grow is sized again by the write-back.
    oneapi::tbb::task_group buffers;
    const auto size = [&](auto& buffer, std::uint64_t count) {
      buffers.run([&buffer, count] { (void)buffer.Assign(count, nullptr); });
    };
    result->TriangleQuantity = static_cast<std::uint32_t>(2 * faces);
    size(result->XYZTriIndex, 6 * faces);
    if (HasMaterial) size(result->TriangleMtlID, 2 * faces);
    if (HasSmooth) size(result->Smooth, 2 * faces);
    if (!Source->Normal.IsEmpty()) size(result->NormalTriIndex, 6 * faces);
    if (!Source->Color.IsEmpty()) size(result->ColorTriIndex, 6 * faces);
    for (const auto& map : PreparedMaps) {
      if (!map) continue;
      CUvwMapData* data = map->GetMapData();
      size(data->UVWTriIndex, 6 * faces);
      buffers.run([data, faces] {
        try {
          data->Polygons.assign(faces, {});
        } catch (const std::bad_alloc&) {
          data->Polygons.clear();
        }
      });
    }
    const bool polygons = result->ResizePolygons(faces) == QV_OK;
    buffers.wait();
    if (!polygons) return;
    // Every refined face is a quad: its corner lists are grown to four here,
    // so that the write-back only copies into them.
    const bool normals = !Source->Normal.IsEmpty(), colors = !Source->Color.IsEmpty();
    try {
      oneapi::tbb::parallel_for(oneapi::tbb::blocked_range<std::size_t>(0, faces, 4096), [&](const auto& range) {
        for (std::size_t i = range.begin(); i != range.end(); ++i) {
          PolygonRecord& p = result->Polygons[i];
          p.XYZIndex.resize(4);
          if (normals) p.NormalIndex.resize(4);
          if (colors) p.ColorIndex.resize(4);
          for (const auto& map : PreparedMaps)
            if (map && map->GetMapData()->Polygons.size() == faces) map->GetMapData()->Polygons[i].resize(4);
        }
      });
    } catch (const std::bad_alloc&) {
      // Lists left short grow in the write-back.
    }
    Prepared = std::move(result);
  });
  tasks.wait();
}

Result CMeshSubdivider::RefineAndWriteBack(bool relativeMorphs) {
  if (!State->Refiner) return QV_E_INVALID_ARG;
  try {
    return State->Refine(relativeMorphs);
  } catch (const std::bad_alloc&) {
    return QV_E_OUT_OF_MEMORY;
  }
}

// The base level's skin weights (weight set 0) as sparse values, each bone
// once per vertex (its first entry).
SparseLevel CMeshSubdivider::Impl::BaseWeights() const {
  const auto& set = Skin->SkinWeightSet[0];
  const auto bones = static_cast<std::uint32_t>(Skin->GetBoneCount());
  const std::size_t baseVertices = Source->XYZ.size();
  SparseLevel level;
  level.Blocks.resize(1);
  Scratch<WeightEntry>& pool = level.Blocks[0];
  std::vector<std::pair<std::size_t, std::uint32_t>> made(baseVertices, {0, 0});
  for (std::size_t i = 0; i < baseVertices; ++i) {
    made[i].first = pool.size();
    if (i >= set.size()) continue;
    const auto& w = set[i];
    const std::size_t n = std::min(w.PureWeight.size(), w.BoneID.size());
    for (std::size_t k = 0; k < n; ++k) {
      const std::uint32_t bone = w.BoneID[k];
      if (bone >= bones) continue;
      bool listed = false;
      for (std::size_t j = made[i].first; j < pool.size(); ++j) listed |= pool[j].Bone == bone;
      if (listed) continue;
      pool.push_back({bone, w.PureWeight[k]});
      ++made[i].second;
    }
  }
  level.Vertex.resize(baseVertices);
  for (std::size_t i = 0; i < baseVertices; ++i) level.Vertex[i] = {pool.data() + made[i].first, made[i].second};
  return level;
}

// The sparse weights of level `l` from those of the level before.
SparseLevel CMeshSubdivider::Impl::NextWeights(const SparseLevel& parent, const LevelMasks& masks, int l) const {
  return ApplyMasks(parent, masks, static_cast<std::size_t>(Refiner->GetLevel(l).GetNumVertices()),
                    static_cast<std::uint32_t>(Skin->GetBoneCount()), [](std::uint32_t, WeightEntry*, std::uint32_t) {});
}

// Skin weights carried on from level `first` (whose sparse values are
// `level`, before the last level) to the last; answers the refined
// vertices' records, bone ids ascending, zeros left out.
CBoneSkinControl::WeightSet CMeshSubdivider::Impl::RefineWeights(SparseLevel level, const std::vector<LevelMasks>& masks,
                                                                 int first) {
  for (int l = first + 1; l < Level; ++l) level = NextWeights(level, masks[static_cast<std::size_t>(l - 1)], l);
  const auto v = static_cast<std::size_t>(Last.Vertices);
  CBoneSkinControl::WeightSet weights = std::move(PreparedWeights);
  weights.resize(v);
  // Each refined vertex's record is made as soon as its entries are: its
  // entries by bone (few, so by insertion), zeros left out.
  const auto record = [&weights](std::uint32_t child, WeightEntry* entries, std::uint32_t n) {
    std::size_t kept = 0;
    for (std::uint32_t a = 0; a < n; ++a) {
      const WeightEntry e = entries[a];
      std::uint32_t b = a;
      for (; b > 0 && entries[b - 1].Bone > e.Bone; --b) entries[b] = entries[b - 1];
      entries[b] = e;
      kept += e.Weight != 0.0f;  // NaN counts as not 0
    }
    auto& out = weights[child];
    out.BoneID.resize(kept);
    out.PureWeight.resize(kept);
    std::size_t at = 0;
    for (std::uint32_t a = 0; a < n; ++a) {
      if (entries[a].Weight == 0.0f) continue;
      out.BoneID[at] = entries[a].Bone;
      out.PureWeight[at++] = entries[a].Weight;
    }
  };
  ApplyMasks(level, masks[static_cast<std::size_t>(Level - 1)], v, static_cast<std::uint32_t>(Skin->GetBoneCount()),
             record);
  return weights;
}

Result CMeshSubdivider::Impl::Refine(bool relativeMorphs) {
  using oneapi::tbb::blocked_range;
  using oneapi::tbb::parallel_for;
  const osd::TopologyRefiner& refiner = *Refiner;
  const osd::PrimvarRefiner primvars(refiner);
  const int levels = Level;
  const CTriMeshData& src = *Source;
  const LastLevel& last = Last;
  const bool ownLast = last.Refined == nullptr;
  const std::uint32_t v = static_cast<std::uint32_t>(last.Vertices);
  const std::uint32_t f = static_cast<std::uint32_t>(last.Faces);
  const std::size_t baseVertices = src.XYZ.size();
  const auto eachFace = [f](const auto& body) {
    parallel_for(blocked_range<std::uint32_t>(0, f, 4096), [&](const auto& range) {
      for (std::uint32_t i = range.begin(); i != range.end(); ++i) body(i);
    });
  };

  // A buffer's first base-vertex values (zeros past its end).
  const auto fromBuffer = [&](const CBuffer<CVector3<float>>& b) {
    Scratch<Vec3> values(baseVertices, Vec3{0, 0, 0});
    std::memcpy(values.data(), b.GetData(), std::min(baseVertices, b.size()) * sizeof(Vec3));
    return values;
  };

  // The vertex masks, made once for the positions, morphs, skin and the
  // channels refined here, while what is made beside the refinement is
  // finished: the first level's masks beside the base skin, then the skin's
  // first level beside the other levels' masks.
  const bool carrySkin = Skin && !Skin->SkinWeightSet.empty();
  std::vector<LevelMasks> masks(static_cast<std::size_t>(levels));
  SparseLevel skin;
  {
    oneapi::tbb::task_group base;
    base.run([&] { masks[0] = RecordMasks(primvars, refiner, 1, ownLast && levels == 1); });
    if (carrySkin) base.run([&] { skin = BaseWeights(); });
    base.wait();
  }
  {
    oneapi::tbb::task_group first;
    first.run([&] {
      oneapi::tbb::parallel_for(
          1, levels, [&](int l) { masks[l] = RecordMasks(primvars, refiner, l + 1, ownLast && l + 1 == levels); });
    });
    if (carrySkin && levels > 1) first.run([&] { skin = NextWeights(skin, masks[0], 1); });
    first.wait();
  }
  WaitPrepared();

  // The result made beside the refinement, when it has the refined counts.
  CPointer<CPolyMeshData> result;
  if (Prepared && Prepared->Polygons.size() == f) result = std::move(Prepared);
  if (!result) result.Reset(new (std::nothrow) CPolyMeshData);
  if (!result) return QV_E_OUT_OF_MEMORY;
  // Its layout: two triangles and a polygon of four corners per refined
  // face, made before the tasks below fill their fields side by side.
  result->TriangleQuantity = 2 * f;
  if (result->XYZTriIndex.GetCount() != 6ull * f) QV_TRY(result->XYZTriIndex.Assign(6ull * f, nullptr));
  if (result->Polygons.size() != f) QV_TRY(result->ResizePolygons(f));
  if (HasMaterial && result->TriangleMtlID.GetCount() != 2ull * f) QV_TRY(result->TriangleMtlID.Assign(2ull * f, nullptr));
  if (HasSmooth && result->Smooth.GetCount() != 2ull * f) QV_TRY(result->Smooth.Assign(2ull * f, nullptr));

  // Morph offsets, refined directly or as displaced positions.
  std::vector<CPointer<CMorphData>> morphs;
  std::vector<CPointer<CMorpherControl>> morphers;
  if (CControl* chain = Mesh->GetControl()) {
    for (CMorphData* m : CollectDistinct<CMorphData>(*chain, true)) morphs.emplace_back(m);
    for (CMorpherControl* m : CollectDistinct<CMorpherControl>(*chain, true)) morphers.emplace_back(m);
  }
  // Each morph's base offsets; a task refines them and keeps the last level.
  std::vector<CBuffer<CVector3<float>>> morphOffsets(morphs.size());
  std::vector<Result> morphResults(morphs.size(), QV_OK);
  for (std::size_t m = 0; m < morphs.size(); ++m) QV_TRY(morphs[m]->GetVertexOffsets(morphOffsets[m]));
  const auto refineMorph = [&](std::size_t m, const std::vector<LevelMasks>& masks) {
    Scratch<Vec3> values = fromBuffer(morphOffsets[m]);
    if (relativeMorphs)
      for (std::size_t i = 0; i < baseVertices; ++i)
        values[i].AddWithWeight(reinterpret_cast<const Vec3&>(src.XYZ[i]), 1.0f);
    values = ApplyLevels(masks, std::move(values));
    morphResults[m] = morphOffsets[m].Assign(v, reinterpret_cast<const CVector3<float>*>(values.data()));
  };

  // Where each face-varying channel goes: its value pool, its triangle
  // corners and its polygon lists (a map whose clone fails is left out).
  struct Target {
    CBuffer<CVector3<float>>* Pool = nullptr;
    CBuffer<std::uint32_t>* Corners = nullptr;
    CIndexList PolygonRecord::*List = nullptr;  // normals and colours
    CIndexListArray* Lists = nullptr;             // a UVW map's
  };
  std::vector<Target> targets(Channels.size());
  std::vector<CPointer<CUvwMap>> maps;
  CloneMap cloned;
  for (std::size_t c = 0; c < Channels.size(); ++c) {
    const Channel& channel = Channels[c];
    Target& t = targets[c];
    if (channel.What == Channel::Normals) {
      t = {&result->Normal, &result->NormalTriIndex, &PolygonRecord::NormalIndex, nullptr};
    } else if (channel.What == Channel::Colors) {
      t = {&result->Color, &result->ColorTriIndex, &PolygonRecord::ColorIndex, nullptr};
    } else {
      CPointer<CUvwMap> map;
      if (c < PreparedMaps.size()) map = std::move(PreparedMaps[c]);
      if (!map) {
        CPointer<CBase> copy;
        if (Failed(src.UvwMaps[channel.MapIndex]->CloneWithMap(copy, cloned, nullptr))) continue;
        map.Reset(ObjectCast<CUvwMap>(copy.Get()));
        if (!map || map->GetMapData() == nullptr) continue;
      }
      CUvwMapData& data = *map->GetMapData();
      if (data.Polygons.size() != f) data.Polygons.assign(f, {});
      t = {&map->UVW, &data.UVWTriIndex, nullptr, &data.Polygons};
      maps.push_back(std::move(map));
    }
    if (t.Corners->GetCount() != 6ull * f) QV_TRY(t.Corners->Assign(6ull * f, nullptr));
  }
  // A channel's last-level values into its pool, and each refined face's
  // four values (`cornersOf(face)`) into its triangles and its polygon.
  std::vector<Result> filled(Channels.size(), QV_OK);
  const auto store = [&](std::size_t c, const Vec3* values, std::size_t count, const auto& cornersOf) {
    const Target& t = targets[c];
    if (t.Pool == nullptr) return;
    filled[c] = t.Pool->Assign(count, reinterpret_cast<const CVector3<float>*>(values));
    if (filled[c] != QV_OK) return;
    eachFace([&](std::uint32_t i) {
      const osd::Index* q = cornersOf(i);
      WriteQuadTriangles(&(*t.Corners)[6 * std::size_t(i)], q[0], q[1], q[2], q[3]);
      CIndexList& list = t.List != nullptr ? result->Polygons[i].*t.List : (*t.Lists)[i];
      list.assign(q, q + 4);
    });
  };
  const auto baseOf = [&](const Channel& channel) -> const CBuffer<CVector3<float>>& {
    return channel.What == Channel::Normals ? src.Normal
           : channel.What == Channel::Colors ? src.Color
                                             : src.UvwMaps[channel.MapIndex]->UVW;
  };

  // Every channel is interpolated on its own, the channels side by side,
  // and each stores its own result; each one's values are what a lone
  // interpolation gives.
  Result positioned = QV_OK;
  CBoneSkinControl::WeightSet weights;
  {
    oneapi::tbb::task_group tasks;
    tasks.run([&] {
      oneapi::tbb::task_group uses;
      uses.run([&] {
        const Scratch<Vec3> positions = ApplyLevels(masks, fromBuffer(src.XYZ));
        positioned = result->XYZ.Assign(v, reinterpret_cast<const CVector3<float>*>(positions.data()));
      });
      for (std::size_t m = 0; m < morphs.size(); ++m) uses.run([&, m] { refineMorph(m, masks); });
      if (carrySkin) uses.run([&] { weights = RefineWeights(std::move(skin), masks, levels > 1 ? 1 : 0); });
      for (std::size_t c = 0; c < Channels.size(); ++c) {
        const Channel& channel = Channels[c];
        if (channel.How == Channel::Refiner || targets[c].Pool == nullptr) continue;
        uses.run([&, c] {
          const auto* pool = reinterpret_cast<const Vec3*>(baseOf(channel).GetData());
          const OwnChannel own = channel.How == Channel::PerVertex
                                     ? RefinePerVertex(refiner, last, masks, pool, channel.Indices, FaceVerts)
                                     : RefinePerFace(refiner, last, masks, pool, channel.Indices, VertsPerFace);
          store(c, own.Values.data(), own.Values.size(),
                [&](std::uint32_t face) { return &own.Corners[4 * std::size_t(face)]; });
        });
      }
      uses.wait();
    });
    // Per-face values from each refined face's base face.
    if (HasMaterial || HasSmooth) {
      tasks.run([&] {
        std::vector<FaceValue> level(FaceValues), next;
        for (int l = 1; l <= levels; ++l) {
          if (ownLast && l == levels) {
            // A face made here takes its parent face's values.
            next.resize(f);
            parallel_for(blocked_range<std::size_t>(0, level.size(), 4096), [&](const auto& range) {
              for (std::size_t p = range.begin(); p != range.end(); ++p)
                for (int c = last.FirstChildFace[p]; c < last.FirstChildFace[p + 1]; ++c) next[c] = level[p];
            });
          } else {
            next.assign(refiner.GetLevel(l).GetNumFaces(), FaceValue{});
            const FaceValue* from = level.data();
            FaceValue* to = next.data();
            primvars.InterpolateFaceUniform(l, from, to);
          }
          level.swap(next);
        }
        eachFace([&](std::uint32_t i) {
          PolygonRecord& p = result->Polygons[i];
          if (HasMaterial) result->TriangleMtlID[2 * i] = result->TriangleMtlID[2 * i + 1] = p.MaterialID = level[i].Material;
          if (HasSmooth) result->Smooth[2 * i] = result->Smooth[2 * i + 1] = p.SmoothID = level[i].Smooth;
        });
      });
    }
    // Channels on the refiner's face-varying topology: every level's values
    // in one buffer.
    for (std::size_t c = 0; c < Channels.size(); ++c) {
      if (Channels[c].How != Channel::Refiner || targets[c].Pool == nullptr) continue;
      tasks.run([&, c] {
        const int ch = Channels[c].RefinerChannel;
        std::vector<std::size_t> at(levels + 1, 0);
        for (int l = 1; l <= levels; ++l) at[l] = at[l - 1] + refiner.GetLevel(l - 1).GetNumFVarValues(ch);
        const CBuffer<CVector3<float>>& base = baseOf(Channels[c]);
        const osd::TopologyLevel& refined = refiner.GetLevel(levels);  // a channel here means the refiner made it
        const auto count = static_cast<std::size_t>(refined.GetNumFVarValues(ch));
        Scratch<Vec3> values(at[levels] + count, Vec3{0, 0, 0});
        std::memcpy(values.data(), base.GetData(), base.size() * sizeof(Vec3));
        for (int l = 1; l <= levels; ++l) {
          const Vec3* from = values.data() + at[l - 1];
          Vec3* to = values.data() + at[l];
          primvars.InterpolateFaceVarying(l, from, to, ch);
        }
        store(c, values.data() + at[levels], count, [&](std::uint32_t face) {
          return &refined.GetFaceFVarValues(static_cast<osd::Index>(face), ch)[0];
        });
      });
    }
    // What follows from the refined faces alone: the two triangles and the
    // position corners of every polygon.
    tasks.run([&] {
      eachFace([&](std::uint32_t i) {
        const osd::Index* q = last.FaceVertices(static_cast<int>(i));
        WriteQuadTriangles(&result->XYZTriIndex[6 * std::size_t(i)], q[0], q[1], q[2], q[3]);
        result->Polygons[i].XYZIndex.assign(q, q + 4);
      });
    });
    tasks.wait();
  }

  QV_TRY(positioned);
  for (std::size_t m = 0; m < morphs.size(); ++m) {
    QV_TRY(morphResults[m]);
    if (relativeMorphs)
      for (std::uint32_t i = 0; i < v; ++i) morphOffsets[m][i] = morphOffsets[m][i] - result->XYZ[i];
  }
  for (const Result r : filled) QV_TRY(r);
  for (const auto& map : maps) QV_TRY(result->AddUvwMap(map.Get()));

  // Everything is made: hand it over.
  for (std::size_t m = 0; m < morphs.size(); ++m) QV_TRY(morphs[m]->SetVertexOffsets(morphOffsets[m]));
  for (const auto& morpher : morphers) morpher->UpdateVertexCount();  // a disagreement stays for the morpher to answer
  if (carrySkin) Skin->SkinWeightSet[0] = std::move(weights);
  QV_TRY(Mesh->SetGeometryData(result.Get()));
  QV_TRY(Mesh->AllocateWorldXYZ(v));
  if (!result->Normal.IsEmpty()) QV_TRY(Mesh->AllocateWorldNormal(result->Normal.GetCount()));
  return QV_OK;
}

Result SubdivideMesh(CTriMesh* mesh, const SubdivisionSettings& settings, bool relativeMorphs) {
  if (mesh == nullptr) return QV_E_INVALID_ARG;
  if (settings.RealtimeLevel == 0) return QV_NOTHING;
  if (settings.RealtimeLevel > kMaxSubdivisionLevel) return QV_E_INVALID_ARG;
  {
    CMeshSubdivider context(settings.RealtimeLevel, mesh);
    QV_TRY(context.BuildRefiner(settings.VtxBoundaryInterplation, settings.UvLinearInterplation));
    QV_TRY(context.RefineAndWriteBack(relativeMorphs));
  }
  mesh->SetActiveIndexBuffer(CBuffer<std::uint32_t>());
  mesh->SetActiveAttributeRanges({});
  mesh->SubdivisionEnable = false;
  mesh->SetModified(true);
  CTriMeshData* data = mesh->GetMeshData(0);
  if (data == nullptr) return QV_E_BAD_DATA;
  QV_TRY(data->BuildRenderVertices(nullptr));
  // The triangle sort needs material ids and normal corners to move.
  if (!data->TriangleMtlID.IsEmpty() && !data->NormalTriIndex.IsEmpty()) QV_TRY(data->SortFacesByMaterial(nullptr));
  return QV_OK;
}

Result SubdivideMeshesInTree(CBase* node, bool relativeMorphs) {
  if (node == nullptr) return QV_OK;
  std::vector<CTriMesh*> meshes;
  try {
    meshes = CollectDistinct<CTriMesh>(*node);
  } catch (const std::bad_alloc&) {
    return QV_E_OUT_OF_MEMORY;
  }
  for (CTriMesh* mesh : meshes) {
    if (!mesh->SubdivisionEnable) continue;
    QV_TRY(SubdivideMesh(mesh, SubdivisionSettingsOf(*mesh), relativeMorphs));
  }
  return QV_OK;
}

}  // namespace QV
