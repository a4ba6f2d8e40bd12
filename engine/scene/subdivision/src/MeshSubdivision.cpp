#include "qv/subdivision/MeshSubdivision.h"

#include <opensubdiv/far/primvarRefiner.h>
#include <opensubdiv/far/topologyDescriptor.h>
#include <opensubdiv/far/topologyRefiner.h>
#include <oneapi/tbb/blocked_range.h>
#include <oneapi/tbb/parallel_for.h>
#include <oneapi/tbb/task_group.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <new>
#include <utility>
#include <vector>

#include "qv/character/BoneSkinControl.h"
#include "qv/facial/MorphData.h"
#include "qv/facial/MorpherControl.h"
#include "qv/object/Helpers.h"
#include "qv/scene/PolyMeshData.h"
#include "qv/scene/TriMesh.h"

namespace QV {

namespace osd = OpenSubdiv::Far;
namespace sdc = OpenSubdiv::Sdc;

namespace {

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
  std::vector<std::uint32_t> Child;
  std::vector<std::uint32_t> Begin;  // Child[k]'s terms: Begin[k] to Begin[k + 1]
  std::vector<Term> Terms;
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
using WeightEntry = std::pair<std::uint32_t, float>;
struct SparseLevel {
  std::vector<const WeightEntry*> Data;
  std::vector<std::uint32_t> Count;
  std::vector<std::vector<WeightEntry>> Blocks;  // where Data points
};

// The next level's sparse weights from a level's and the masks between them.
// Each child adds up, bone by bone, exactly what a dense float per bone
// would (the same products in the same order), without a pass over every
// bone; children are made side by side, those that read other children
// after those they read.
SparseLevel ApplyMasks(const SparseLevel& parent, const LevelMasks& masks, std::size_t children, std::uint32_t bones) {
  SparseLevel level;
  level.Data.assign(children, nullptr);
  level.Count.assign(children, 0);
  std::vector<std::uint32_t> first, second;  // positions in masks.Child
  first.reserve(masks.Child.size());
  for (std::uint32_t k = 0; k < masks.Child.size(); ++k) {
    bool readsChildren = false;
    for (std::uint32_t t = masks.Begin[k]; t < masks.Begin[k + 1]; ++t) readsChildren |= masks.Terms[t].FromChild != 0;
    (readsChildren ? second : first).push_back(k);
  }
  constexpr std::size_t kBlock = 2048;
  const std::size_t firstBlocks = (first.size() + kBlock - 1) / kBlock;
  const std::size_t secondBlocks = (second.size() + kBlock - 1) / kBlock;
  level.Blocks.resize(firstBlocks + secondBlocks);
  const auto run = [&](const std::vector<std::uint32_t>& order, std::size_t blockBase, std::size_t blocks) {
    oneapi::tbb::parallel_for(std::size_t{0}, blocks, [&](std::size_t b) {
      std::vector<std::int32_t> slot(bones, -1);
      std::vector<WeightEntry>& pool = level.Blocks[blockBase + b];
      const std::size_t end = std::min(order.size(), (b + 1) * kBlock);
      std::vector<std::uint32_t> starts;
      starts.reserve(kBlock);
      for (std::size_t i = b * kBlock; i < end; ++i) {
        const std::uint32_t k = order[i];
        const std::uint32_t child = masks.Child[k];
        const auto start = static_cast<std::uint32_t>(pool.size());
        starts.push_back(start);
        std::uint32_t count = 0;
        for (std::uint32_t t = masks.Begin[k]; t < masks.Begin[k + 1]; ++t) {
          const LevelMasks::Term& term = masks.Terms[t];
          const SparseLevel& from = term.FromChild ? level : parent;
          const WeightEntry* entries = from.Data[term.Source];
          const std::uint32_t n = from.Count[term.Source];
          for (std::uint32_t e = 0; e < n; ++e) {
            std::int32_t& at = slot[entries[e].first];
            if (at >= 0) {
              pool[start + static_cast<std::uint32_t>(at)].second += term.Weight * entries[e].second;
            } else {
              at = static_cast<std::int32_t>(count++);
              pool.emplace_back(entries[e].first, term.Weight * entries[e].second);
            }
          }
        }
        for (std::uint32_t e = start; e < pool.size(); ++e) slot[pool[e].first] = -1;
        level.Count[child] = count;
      }
      // The pool is complete: point the children at it.
      for (std::size_t i = b * kBlock; i < end; ++i) {
        const std::uint32_t child = masks.Child[order[i]];
        level.Data[child] = pool.data() + starts[i - b * kBlock];
      }
    });
  };
  run(first, 0, firstBlocks);
  run(second, firstBlocks, secondBlocks);
  return level;
}

// A face-varying channel of the base level and where its values come from.
struct Channel {
  enum Kind { Normals, Colors, Uvws } What;
  std::size_t MapIndex = 0;  // for Uvws: the source map's position
  std::vector<osd::Index> Indices;
};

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

  Result BuildBase();
  Result Refine(bool relativeMorphs);
  CBoneSkinControl::WeightSet RefineWeights(const osd::PrimvarRefiner& primvars) const;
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

// The base level: faces, face-varying channels and per-face values, every
// index checked against the pool it names.
Result CMeshSubdivider::Impl::BuildBase() {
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

  // Face-varying channels: normals, colours, then each UVW map with
  // coordinates and a complete index list (other maps are left out).
  const auto cornerList = [&](const CBuffer<std::uint32_t>& tri, bool polyNormal) {
    std::vector<osd::Index> out;
    if (polygons) {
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
    QV_TRY(s.BuildBase());
    const std::uint64_t vertices = s.Source->XYZ.GetCount();
    const auto source = [&](const Channel& c) -> std::uint64_t {
      if (c.What == Channel::Normals) return s.Source->Normal.GetCount();
      if (c.What == Channel::Colors) return s.Source->Color.GetCount();
      return s.Source->UvwMaps[c.MapIndex]->UVW.GetCount();
    };
    std::vector<osd::TopologyDescriptor::FVarChannel> fvar(s.Channels.size());
    for (std::size_t i = 0; i < s.Channels.size(); ++i) {
      fvar[i].numValues = static_cast<int>(source(s.Channels[i]));
      fvar[i].valueIndices = s.Channels[i].Indices.data();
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
    if (!s.Refiner) return QV_OK;  // the write-back answers for it
    osd::TopologyRefiner::UniformOptions uniform(s.Level);
    uniform.fullTopologyInLastLevel = false;
    uniform.orderVerticesFromFacesFirst = false;
    s.Refiner->RefineUniform(uniform);
  } catch (const std::bad_alloc&) {
    s.Refiner.reset();
    return QV_E_OUT_OF_MEMORY;
  }
  return QV_OK;
}

Result CMeshSubdivider::RefineAndWriteBack(bool relativeMorphs) {
  if (!State->Refiner) return QV_E_INVALID_ARG;
  try {
    return State->Refine(relativeMorphs);
  } catch (const std::bad_alloc&) {
    return QV_E_OUT_OF_MEMORY;
  }
}

// Skin weights of weight set 0 carried level by level as sparse values;
// answers the refined vertices' records, bone ids ascending, zeros left out.
// Skin weights of weight set 0 carried level by level as sparse values;
// answers the refined vertices' records, bone ids ascending, zeros left out.
CBoneSkinControl::WeightSet CMeshSubdivider::Impl::RefineWeights(const osd::PrimvarRefiner& primvars) const {
  const osd::TopologyRefiner& refiner = *Refiner;
  const auto& set = Skin->SkinWeightSet[0];
  const std::uint32_t bones = static_cast<std::uint32_t>(Skin->GetBoneCount());
  const std::size_t baseVertices = Source->XYZ.size();
  SparseLevel level;
  {
    // The base level, each bone once per vertex (its first entry).
    level.Blocks.resize(1);
    std::vector<WeightEntry>& pool = level.Blocks[0];
    std::vector<std::uint32_t> starts(baseVertices, 0);
    level.Count.assign(baseVertices, 0);
    for (std::size_t i = 0; i < baseVertices; ++i) {
      starts[i] = static_cast<std::uint32_t>(pool.size());
      if (i >= set.size()) continue;
      const auto& w = set[i];
      const std::size_t n = std::min(w.PureWeight.size(), w.BoneID.size());
      for (std::size_t k = 0; k < n; ++k) {
        const std::uint32_t bone = w.BoneID[k];
        if (bone >= bones) continue;
        bool listed = false;
        for (std::uint32_t j = starts[i]; j < pool.size(); ++j) listed |= pool[j].first == bone;
        if (listed) continue;
        pool.emplace_back(bone, w.PureWeight[k]);
        ++level.Count[i];
      }
    }
    level.Data.resize(baseVertices);
    for (std::size_t i = 0; i < baseVertices; ++i) level.Data[i] = pool.data() + starts[i];
  }
  for (int l = 1; l <= Level; ++l) {
    LevelMasks masks;
    const auto children = static_cast<std::size_t>(refiner.GetLevel(l).GetNumVertices());
    masks.Child.reserve(children);
    masks.Begin.reserve(children + 1);
    masks.Terms.reserve(children * 10);
    const MaskView from{&masks, false};
    MaskView to{&masks, true};
    primvars.Interpolate(l, from, to);
    masks.Begin.push_back(static_cast<std::uint32_t>(masks.Terms.size()));
    level = ApplyMasks(level, masks, children, bones);  }
  const auto v = static_cast<std::uint32_t>(level.Count.size());
  CBoneSkinControl::WeightSet weights(v);
  // Each refined vertex's record is made on its own.
  oneapi::tbb::parallel_for(oneapi::tbb::blocked_range<std::uint32_t>(0, v, 4096), [&](const auto& range) {
    std::vector<WeightEntry> entries;
    for (std::uint32_t i = range.begin(); i != range.end(); ++i) {
      entries.assign(level.Data[i], level.Data[i] + level.Count[i]);
      std::sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
      std::size_t kept = 0;
      for (const auto& e : entries) kept += e.second != 0.0f;  // NaN counts as not 0
      auto& record = weights[i];
      record.BoneID.reserve(kept);
      record.PureWeight.reserve(kept);
      for (const auto& [bone, w] : entries) {
        if (w == 0.0f) continue;
        record.BoneID.push_back(bone);
        record.PureWeight.push_back(w);
      }
    }
  });
  return weights;
}

Result CMeshSubdivider::Impl::Refine(bool relativeMorphs) {
  using oneapi::tbb::blocked_range;
  using oneapi::tbb::parallel_for;
  const osd::TopologyRefiner& refiner = *Refiner;
  const osd::PrimvarRefiner primvars(refiner);
  const int levels = Level;
  const CTriMeshData& src = *Source;
  const osd::TopologyLevel& last = refiner.GetLevel(levels);
  const std::uint32_t v = static_cast<std::uint32_t>(last.GetNumVertices());
  const std::uint32_t f = static_cast<std::uint32_t>(last.GetNumFaces());
  const std::size_t baseVertices = src.XYZ.size();
  const auto eachFace = [f](const auto& body) {
    parallel_for(blocked_range<std::uint32_t>(0, f, 4096), [&](const auto& range) {
      for (std::uint32_t i = range.begin(); i != range.end(); ++i) body(i);
    });
  };

  // Every level's vertices in one buffer, level after level.
  std::vector<std::size_t> offset(levels + 1, 0);
  for (int l = 1; l <= levels; ++l) offset[l] = offset[l - 1] + refiner.GetLevel(l - 1).GetNumVertices();
  const std::size_t total = offset[levels] + v;
  const auto interpolate = [&](std::vector<Vec3>& values) {
    for (int l = 1; l <= levels; ++l) {
      const Vec3* from = values.data() + offset[l - 1];
      Vec3* to = values.data() + offset[l];
      primvars.Interpolate(l, from, to);
    }
  };
  const auto fromBuffer = [&](const CBuffer<CVector3<float>>& b, std::vector<Vec3>& values, std::size_t count) {
    values.assign(total, Vec3{0, 0, 0});
    std::memcpy(values.data(), b.GetData(), std::min(count, b.size()) * sizeof(Vec3));
  };

  CPointer<CPolyMeshData> result(new (std::nothrow) CPolyMeshData);
  if (!result) return QV_E_OUT_OF_MEMORY;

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
  const auto refineMorph = [&](std::size_t m) {
    std::vector<Vec3> values;
    fromBuffer(morphOffsets[m], values, baseVertices);
    if (relativeMorphs)
      for (std::size_t i = 0; i < baseVertices; ++i)
        values[i].AddWithWeight(reinterpret_cast<const Vec3&>(src.XYZ[i]), 1.0f);
    interpolate(values);
    morphResults[m] =
        morphOffsets[m].Assign(v, reinterpret_cast<const CVector3<float>*>(values.data() + offset[levels]));
  };

  // Face-varying channels: every level's values in one buffer per channel.
  struct ChannelValues {
    std::vector<std::size_t> At;
    std::vector<Vec3> Values;
  };
  std::vector<ChannelValues> channels(Channels.size());
  const auto baseOf = [&](const Channel& channel) -> const CBuffer<CVector3<float>>& {
    return channel.What == Channel::Normals ? src.Normal
           : channel.What == Channel::Colors ? src.Color
                                             : src.UvwMaps[channel.MapIndex]->UVW;
  };

  // Every channel is interpolated on its own, the channels side by side;
  // each one's values are what a lone interpolation gives.
  std::vector<Vec3> positions;
  CBoneSkinControl::WeightSet weights;
  const bool carrySkin = Skin && !Skin->SkinWeightSet.empty();
  std::vector<FaceValue> faceValues;
  {
    oneapi::tbb::task_group tasks;
    tasks.run([&] {
      fromBuffer(src.XYZ, positions, baseVertices);
      interpolate(positions);
    });
    for (std::size_t m = 0; m < morphs.size(); ++m) tasks.run([&, m] { refineMorph(m); });
    if (carrySkin) tasks.run([&] { weights = RefineWeights(primvars); });
    if (HasMaterial || HasSmooth) {
      tasks.run([&] {
        std::vector<FaceValue> level(FaceValues), next;
        for (int l = 1; l <= levels; ++l) {
          next.assign(refiner.GetLevel(l).GetNumFaces(), FaceValue{});
          const FaceValue* from = level.data();
          FaceValue* to = next.data();
          primvars.InterpolateFaceUniform(l, from, to);
          level.swap(next);
        }
        faceValues.swap(level);
      });
    }
    for (std::size_t c = 0; c < Channels.size(); ++c) {
      tasks.run([&, c] {
        const int ch = static_cast<int>(c);
        ChannelValues& out = channels[c];
        out.At.assign(levels + 1, 0);
        for (int l = 1; l <= levels; ++l) out.At[l] = out.At[l - 1] + refiner.GetLevel(l - 1).GetNumFVarValues(ch);
        const CBuffer<CVector3<float>>& base = baseOf(Channels[c]);
        out.Values.assign(out.At[levels] + static_cast<std::size_t>(last.GetNumFVarValues(ch)), Vec3{0, 0, 0});
        std::memcpy(out.Values.data(), base.GetData(), base.size() * sizeof(Vec3));
        for (int l = 1; l <= levels; ++l) {
          const Vec3* from = out.Values.data() + out.At[l - 1];
          Vec3* to = out.Values.data() + out.At[l];
          primvars.InterpolateFaceVarying(l, from, to, ch);
        }
      });
    }
    tasks.wait();
  }

  // Positions and the two triangles of every refined face.
  QV_TRY(result->XYZ.Assign(v, reinterpret_cast<const CVector3<float>*>(positions.data() + offset[levels])));
  QV_TRY(result->AllocateTriangles(2 * f));
  eachFace([&](std::uint32_t i) {
    const auto q = last.GetFaceVertices(static_cast<osd::Index>(i));
    WriteQuadTriangles(&result->XYZTriIndex[6 * std::size_t(i)], q[0], q[1], q[2], q[3]);
  });

  for (std::size_t m = 0; m < morphs.size(); ++m) {
    QV_TRY(morphResults[m]);
    if (relativeMorphs)
      for (std::uint32_t i = 0; i < v; ++i) morphOffsets[m][i] = morphOffsets[m][i] - result->XYZ[i];
  }

  // Per-face values from each refined face's base face.
  if (HasMaterial) QV_TRY(result->TriangleMtlID.Assign(2ull * f, nullptr));
  if (HasSmooth) QV_TRY(result->Smooth.Assign(2ull * f, nullptr));
  for (std::uint32_t i = 0; i < f && (HasMaterial || HasSmooth); ++i) {
    if (HasMaterial) result->TriangleMtlID[2 * i] = result->TriangleMtlID[2 * i + 1] = faceValues[i].Material;
    if (HasSmooth) result->Smooth[2 * i] = result->Smooth[2 * i + 1] = faceValues[i].Smooth;
  }

  // Face-varying channels: the refined values and their triangle corners.
  std::vector<CPointer<CUvwMap>> maps;
  std::vector<int> mapChannels;
  int normalChannel = -1, colorChannel = -1;
  CloneMap cloned;
  for (std::size_t c = 0; c < Channels.size(); ++c) {
    const Channel& channel = Channels[c];
    const int ch = static_cast<int>(c);
    const auto count = static_cast<std::size_t>(last.GetNumFVarValues(ch));
    const auto* refined = reinterpret_cast<const CVector3<float>*>(channels[c].Values.data() + channels[c].At[levels]);
    CBuffer<std::uint32_t>* corners = nullptr;
    if (channel.What == Channel::Normals) {
      QV_TRY(result->Normal.Assign(count, refined));
      corners = &result->NormalTriIndex;
      normalChannel = ch;
    } else if (channel.What == Channel::Colors) {
      QV_TRY(result->Color.Assign(count, refined));
      corners = &result->ColorTriIndex;
      colorChannel = ch;
    } else {
      CPointer<CBase> copy;
      if (Failed(src.UvwMaps[channel.MapIndex]->CloneWithMap(copy, cloned, nullptr))) continue;
      auto* map = ObjectCast<CUvwMap>(copy.Get());
      if (map == nullptr || map->GetMapData() == nullptr) continue;
      QV_TRY(map->UVW.Assign(count, refined));
      corners = &map->GetMapData()->UVWTriIndex;
      maps.emplace_back(map);
      mapChannels.push_back(ch);
    }
    channels[c] = ChannelValues();
    QV_TRY(corners->Assign(6ull * f, nullptr));
    eachFace([&](std::uint32_t i) {
      const auto q = last.GetFaceFVarValues(static_cast<osd::Index>(i), ch);
      WriteQuadTriangles(&(*corners)[6 * std::size_t(i)], q[0], q[1], q[2], q[3]);
    });
  }
  for (const auto& map : maps) QV_TRY(result->AddUvwMap(map.Get()));

  // The refined faces as polygons of four corners.
  QV_TRY(result->ResizePolygons(f));
  for (const auto& map : maps) map->GetMapData()->Polygons.assign(f, {});
  eachFace([&](std::uint32_t i) {
    const auto face = static_cast<osd::Index>(i);
    const auto quad = [](CIndexList& list, const osd::ConstIndexArray& q) { list.assign(&q[0], &q[0] + q.size()); };
    PolygonRecord& p = result->Polygons[i];
    quad(p.XYZIndex, last.GetFaceVertices(face));
    if (normalChannel >= 0) quad(p.NormalIndex, last.GetFaceFVarValues(face, normalChannel));
    if (colorChannel >= 0) quad(p.ColorIndex, last.GetFaceFVarValues(face, colorChannel));
    if (HasMaterial) p.MaterialID = faceValues[i].Material;
    if (HasSmooth) p.SmoothID = faceValues[i].Smooth;
    for (std::size_t m = 0; m < maps.size(); ++m)
      quad(maps[m]->GetMapData()->Polygons[i], last.GetFaceFVarValues(face, mapChannels[m]));
  });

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
