#include "qv/subdivision/MeshSubdivision.h"

#include <opensubdiv/far/primvarRefiner.h>
#include <opensubdiv/far/topologyDescriptor.h>
#include <opensubdiv/far/topologyRefiner.h>
#include <oneapi/tbb/blocked_range.h>
#include <oneapi/tbb/parallel_for.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <new>
#include <set>
#include <utility>
#include <vector>

#include "qv/character/BoneSkinControl.h"
#include "qv/facial/MorphData.h"
#include "qv/facial/MorpherControl.h"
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

// Skin weights of one level, sparse: each vertex lists the bones it has an
// entry for. Interpolating a vertex adds up, bone by bone, exactly what a
// dense float per bone would (the same products in the same order), without
// a pass over every bone.
struct SparseLevel {
  std::vector<std::pair<std::uint32_t, float>> Pool;
  std::vector<std::uint32_t> Start;
  std::vector<std::uint32_t> Count;

  void Resize(std::size_t vertices) {
    Start.assign(vertices, 0);
    Count.assign(vertices, 0);
  }
};

// One vertex of a sparse level. The refiner clears a vertex and then adds
// all its contributions before it moves to the next vertex, so the vertex
// being built always owns the tail of its level's pool.
struct SparseRef {
  SparseLevel* Level;
  int Index;

  void Clear(void* = nullptr) {
    Level->Start[Index] = static_cast<std::uint32_t>(Level->Pool.size());
    Level->Count[Index] = 0;
  }
  void AddWithWeight(const SparseRef& src, float w) {
    const std::uint32_t n = src.Level->Count[src.Index];
    const std::uint32_t s = src.Level->Start[src.Index];
    for (std::uint32_t k = 0; k < n; ++k) {
      const std::pair<std::uint32_t, float> e = src.Level->Pool[s + k];  // a copy: the pool may grow
      const std::uint32_t start = Level->Start[Index];
      std::uint32_t& count = Level->Count[Index];
      std::uint32_t j = 0;
      for (; j < count; ++j) {
        auto& entry = Level->Pool[start + j];
        if (entry.first == e.first) {
          entry.second += w * e.second;
          break;
        }
      }
      if (j == count) {
        Level->Pool.emplace_back(e.first, w * e.second);
        ++count;
      }
    }
  }
};

struct SparseView {
  SparseLevel* Level;
  SparseRef operator[](int i) const { return SparseRef{Level, i}; }
};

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
    uniform.fullTopologyInLastLevel = true;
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

Result CMeshSubdivider::Impl::Refine(bool relativeMorphs) {
  const osd::TopologyRefiner& refiner = *Refiner;
  const osd::PrimvarRefiner primvars(refiner);
  const int levels = Level;
  const CTriMeshData& src = *Source;
  const osd::TopologyLevel& last = refiner.GetLevel(levels);
  const std::uint32_t v = static_cast<std::uint32_t>(last.GetNumVertices());
  const std::uint32_t f = static_cast<std::uint32_t>(last.GetNumFaces());
  const std::size_t baseVertices = src.XYZ.size();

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

  // Positions and the two triangles of every refined face.
  std::vector<Vec3> positions;
  fromBuffer(src.XYZ, positions, baseVertices);
  interpolate(positions);
  QV_TRY(result->XYZ.Assign(v, reinterpret_cast<const CVector3<float>*>(positions.data() + offset[levels])));
  QV_TRY(result->AllocateTriangles(2 * f));
  for (std::uint32_t i = 0; i < f; ++i) {
    const auto q = last.GetFaceVertices(static_cast<osd::Index>(i));
    WriteQuadTriangles(&result->XYZTriIndex[6 * std::size_t(i)], q[0], q[1], q[2], q[3]);
  }

  // Morph offsets, refined directly or as displaced positions.
  std::vector<CPointer<CMorphData>> morphs;
  std::vector<CBuffer<CVector3<float>>> morphOffsets;
  std::vector<CPointer<CMorpherControl>> morphers;
  if (CControl* chain = Mesh->GetControl()) {
    std::vector<CBase*> found;
    ObjectFilter filter;
    filter.Rtti = &CMorphData::Rtti();
    filter.Derived = true;
    chain->CollectObjects(found, filter);
    std::set<CBase*> seen;
    for (CBase* b : found)
      if (seen.insert(b).second) morphs.emplace_back(static_cast<CMorphData*>(b));
    found.clear();
    filter.Rtti = &CMorpherControl::Rtti();
    chain->CollectObjects(found, filter);
    seen.clear();
    for (CBase* b : found)
      if (seen.insert(b).second) morphers.emplace_back(static_cast<CMorpherControl*>(b));
  }
  for (const auto& morph : morphs) {
    CBuffer<CVector3<float>> dense;
    QV_TRY(morph->GetVertexOffsets(dense));
    std::vector<Vec3> values;
    fromBuffer(dense, values, baseVertices);
    if (relativeMorphs)
      for (std::size_t i = 0; i < baseVertices; ++i) values[i].AddWithWeight(positions[i], 1.0f);
    interpolate(values);
    CBuffer<CVector3<float>> refined;
    QV_TRY(refined.Assign(v, reinterpret_cast<const CVector3<float>*>(values.data() + offset[levels])));
    if (relativeMorphs)
      for (std::uint32_t i = 0; i < v; ++i) refined[i] = refined[i] - result->XYZ[i];
    morphOffsets.push_back(std::move(refined));
  }

  // Skin weights of weight set 0, bone by bone.
  CBoneSkinControl::WeightSet weights;
  const bool carrySkin = Skin && !Skin->SkinWeightSet.empty();
  if (carrySkin) {
    const auto& set = Skin->SkinWeightSet[0];
    const std::uint32_t bones = static_cast<std::uint32_t>(Skin->GetBoneCount());
    std::vector<SparseLevel> sparse(levels + 1);
    sparse[0].Resize(baseVertices);
    for (std::size_t i = 0; i < baseVertices; ++i) {
      SparseLevel& s0 = sparse[0];
      s0.Start[i] = static_cast<std::uint32_t>(s0.Pool.size());
      if (i >= set.size()) continue;
      const auto& w = set[i];
      const std::size_t n = std::min(w.PureWeight.size(), w.BoneID.size());
      for (std::size_t k = 0; k < n; ++k) {
        const std::uint32_t bone = w.BoneID[k];
        if (bone >= bones) continue;
        bool listed = false;
        for (std::uint32_t j = 0; j < s0.Count[i]; ++j) listed |= s0.Pool[s0.Start[i] + j].first == bone;
        if (listed) continue;
        s0.Pool.emplace_back(bone, w.PureWeight[k]);
        ++s0.Count[i];
      }
    }
    for (int l = 1; l <= levels; ++l) {
      sparse[l].Resize(refiner.GetLevel(l).GetNumVertices());
      sparse[l].Pool.reserve(sparse[l - 1].Pool.size() * 3);
      const SparseView from{&sparse[l - 1]};
      SparseView to{&sparse[l]};
      primvars.Interpolate(l, from, to);
    }
    const SparseLevel& top = sparse[levels];
    weights.resize(v);
    // Each refined vertex's record is made on its own, bone ids ascending.
    oneapi::tbb::parallel_for(oneapi::tbb::blocked_range<std::uint32_t>(0, v, 4096), [&](const auto& range) {
      std::vector<std::pair<std::uint32_t, float>> entries;
      for (std::uint32_t i = range.begin(); i != range.end(); ++i) {
        entries.assign(top.Pool.begin() + top.Start[i], top.Pool.begin() + top.Start[i] + top.Count[i]);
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
  }

  // Per-face values from each refined face's base face.
  if (HasMaterial || HasSmooth) {
    std::vector<FaceValue> level(FaceValues), next;
    for (int l = 1; l <= levels; ++l) {
      next.assign(refiner.GetLevel(l).GetNumFaces(), FaceValue{});
      const FaceValue* from = level.data();
      FaceValue* to = next.data();
      primvars.InterpolateFaceUniform(l, from, to);
      level.swap(next);
    }
    if (HasMaterial) QV_TRY(result->TriangleMtlID.Assign(2ull * f, nullptr));
    if (HasSmooth) QV_TRY(result->Smooth.Assign(2ull * f, nullptr));
    for (std::uint32_t i = 0; i < f; ++i) {
      if (HasMaterial) result->TriangleMtlID[2 * i] = result->TriangleMtlID[2 * i + 1] = level[i].Material;
      if (HasSmooth) result->Smooth[2 * i] = result->Smooth[2 * i + 1] = level[i].Smooth;
    }
  }

  // Face-varying channels: the refined values and their triangle corners.
  std::vector<CPointer<CUvwMap>> maps;
  CloneMap cloned;
  for (std::size_t c = 0; c < Channels.size(); ++c) {
    const Channel& channel = Channels[c];
    const int ch = static_cast<int>(c);
    std::vector<std::size_t> at(levels + 1, 0);
    for (int l = 1; l <= levels; ++l) at[l] = at[l - 1] + refiner.GetLevel(l - 1).GetNumFVarValues(ch);
    const std::size_t count = static_cast<std::size_t>(last.GetNumFVarValues(ch));
    std::vector<Vec3> values(at[levels] + count, Vec3{0, 0, 0});
    const CBuffer<CVector3<float>>& base = channel.What == Channel::Normals ? src.Normal
                                           : channel.What == Channel::Colors ? src.Color
                                                                             : src.UvwMaps[channel.MapIndex]->UVW;
    std::memcpy(values.data(), base.GetData(), base.size() * sizeof(Vec3));
    for (int l = 1; l <= levels; ++l) {
      const Vec3* from = values.data() + at[l - 1];
      Vec3* to = values.data() + at[l];
      primvars.InterpolateFaceVarying(l, from, to, ch);
    }
    const auto* refined = reinterpret_cast<const CVector3<float>*>(values.data() + at[levels]);
    CBuffer<std::uint32_t>* corners = nullptr;
    if (channel.What == Channel::Normals) {
      QV_TRY(result->Normal.Assign(count, refined));
      corners = &result->NormalTriIndex;
    } else if (channel.What == Channel::Colors) {
      QV_TRY(result->Color.Assign(count, refined));
      corners = &result->ColorTriIndex;
    } else {
      CPointer<CBase> copy;
      if (Failed(src.UvwMaps[channel.MapIndex]->CloneWithMap(copy, cloned, nullptr))) continue;
      auto* map = ObjectCast<CUvwMap>(copy.Get());
      if (map == nullptr || map->GetMapData() == nullptr) continue;
      QV_TRY(map->UVW.Assign(count, refined));
      corners = &map->GetMapData()->UVWTriIndex;
      maps.emplace_back(map);
    }
    QV_TRY(corners->Assign(6ull * f, nullptr));
    for (std::uint32_t i = 0; i < f; ++i) {
      const auto q = last.GetFaceFVarValues(static_cast<osd::Index>(i), ch);
      WriteQuadTriangles(&(*corners)[6 * std::size_t(i)], q[0], q[1], q[2], q[3]);
    }
  }
  for (const auto& map : maps) QV_TRY(result->AddUvwMap(map.Get()));

  // The refined faces as polygons of four corners.
  QV_TRY(result->ResizePolygons(f));
  for (const auto& map : maps) map->GetMapData()->Polygons.assign(f, {});
  const auto quadOf = [](const CBuffer<std::uint32_t>& tri, std::uint32_t i) {
    const std::uint32_t* t = &tri[6 * std::size_t(i)];
    return std::vector<std::uint32_t>{t[0], t[1], t[4], t[5]};
  };
  const bool normals = !result->Normal.IsEmpty(), colors = !result->Color.IsEmpty();
  oneapi::tbb::parallel_for(oneapi::tbb::blocked_range<std::uint32_t>(0, f, 4096), [&](const auto& range) {
    for (std::uint32_t i = range.begin(); i != range.end(); ++i) {
      PolygonRecord& p = result->Polygons[i];
      p.XYZIndex = quadOf(result->XYZTriIndex, i);
      if (normals) p.NormalIndex = quadOf(result->NormalTriIndex, i);
      if (colors) p.ColorIndex = quadOf(result->ColorTriIndex, i);
      if (HasMaterial) p.MaterialID = result->TriangleMtlID[2 * i];
      if (HasSmooth) p.SmoothID = result->Smooth[2 * i];
      for (const auto& map : maps) map->GetMapData()->Polygons[i] = quadOf(map->GetMapData()->UVWTriIndex, i);
    }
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
  std::vector<CBase*> found;
  ObjectFilter filter;
  filter.Rtti = &CTriMesh::Rtti();
  node->CollectObjects(found, filter);
  std::vector<CTriMesh*> meshes;
  std::set<CBase*> seen;
  try {
    for (CBase* b : found)
      if (seen.insert(b).second) meshes.push_back(static_cast<CTriMesh*>(b));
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
