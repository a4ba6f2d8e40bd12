// Subdivision speed: the shared CC0 body (13,380 vertices, mostly quads)
// as the OBJ import leaves it (one normal per face, one UVW map), with its
// reference skin, subdivided to a level.
//
// The baseline is OpenSubdiv alone, as its own first tutorial does it: the
// polygons' vertex counts and indices gathered into a topology descriptor,
// a Catmull-Clark refiner made from it (boundary interpolation edge and
// corner, no face-varying channels), uniform refinement to the level
// (default options), and the positions interpolated level by level with its
// primvar refiner, one thread.
//
// The engine run is the refiner stage and the write-back of the engine's
// subdivision: the same topology from the node's data, plus every carried
// channel (positions, the normals and the UVW map as face-varying data,
// material and smoothing ids, the skin weights), the refined polygon mesh
// data with its triangles and polygons, and the hand-over to the node, its
// skin and its morphs, on every thread the scheduler has. Both times and
// their ratio (engine / OpenSubdiv, the median and the best of the runs) are
// printed in one run; the whole subdivision (with the vertex build and the
// material sort that follow) is printed beside it, and a digest of each
// result, so that two builds can be checked to give the same mesh and skin.
//
//   bench_subdivision [level] [runs] [skin: 1 or 0] [threads]
#include <opensubdiv/far/primvarRefiner.h>
#include <opensubdiv/far/topologyDescriptor.h>
#include <oneapi/tbb/global_control.h>
#include <rapidjson/document.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "qv/character/BoneSkinControl.h"
#include "qv/foundation/Path.h"
#include "qv/objstream/ObjStream.h"
#include "qv/scene/PolyMeshData.h"
#include "qv/subdivision/MeshSubdivision.h"

namespace {

namespace osd = OpenSubdiv::Far;
using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

struct Vec {
  float x, y, z;
  void Clear(void* = nullptr) { x = y = z = 0; }
  void AddWithWeight(const Vec& s, float w) {
    x += w * s.x;
    y += w * s.y;
    z += w * s.z;
  }
};

// OpenSubdiv alone: the refiner of the polygons, uniform refinement and the
// positions interpolated level by level.
double PlainRefinement(const QV::CPolyMeshData& data, int level) {
  const auto start = Clock::now();
  std::vector<int> counts;
  std::vector<osd::Index> indices;
  for (const auto& p : data.Polygons) {
    counts.push_back(static_cast<int>(p.XYZIndex.size()));
    indices.insert(indices.end(), p.XYZIndex.begin(), p.XYZIndex.end());
  }
  osd::TopologyDescriptor desc;
  desc.numVertices = static_cast<int>(data.XYZ.GetCount());
  desc.numFaces = static_cast<int>(counts.size());
  desc.numVertsPerFace = counts.data();
  desc.vertIndicesPerFace = indices.data();
  OpenSubdiv::Sdc::Options options;
  options.SetVtxBoundaryInterpolation(OpenSubdiv::Sdc::Options::VTX_BOUNDARY_EDGE_AND_CORNER);
  using Factory = osd::TopologyRefinerFactory<osd::TopologyDescriptor>;
  std::unique_ptr<osd::TopologyRefiner> refiner(
      Factory::Create(desc, Factory::Options(OpenSubdiv::Sdc::SCHEME_CATMARK, options)));
  refiner->RefineUniform(osd::TopologyRefiner::UniformOptions(level));
  std::vector<Vec> values(refiner->GetNumVerticesTotal());
  std::memcpy(values.data(), data.XYZ.GetData(), data.XYZ.GetCount() * sizeof(Vec));
  osd::PrimvarRefiner primvars(*refiner);
  Vec* src = values.data();
  for (int l = 1; l <= level; ++l) {
    Vec* dst = src + refiner->GetLevel(l - 1).GetNumVertices();
    primvars.Interpolate(l, src, dst);
    src = dst;
  }
  const double t = Seconds(start);
  return t;
}

// The reference skin: {"weights": {bone: [[vertex, weight], ...]}}.
bool ReadSkin(const std::string& path, std::size_t vertices, std::vector<std::string>& bones,
              QV::CBoneSkinControl::WeightSet& weights) {
  std::ifstream in(path);
  if (!in) return false;
  std::stringstream text;
  text << in.rdbuf();
  rapidjson::Document doc;
  doc.Parse(text.str().c_str());
  if (doc.HasParseError() || !doc.IsObject() || !doc.HasMember("weights")) return false;
  weights.assign(vertices, {});
  for (auto it = doc["weights"].MemberBegin(); it < doc["weights"].MemberEnd(); ++it) {
    const auto bone = static_cast<std::uint32_t>(bones.size());
    bones.emplace_back(it->name.GetString());
    for (const auto& pair : it->value.GetArray()) {
      const auto v = pair[0].GetUint();
      if (v >= vertices) return false;
      weights[v].BoneID.push_back(bone);
      weights[v].PureWeight.push_back(pair[1].GetFloat());
    }
  }
  return true;
}

// A digest of the refined mesh and skin (FNV-1a over their bytes), so that
// runs of two builds can be compared.
std::uint64_t Digest(const QV::CTriMesh& mesh, const QV::CBoneSkinControl& skin) {
  std::uint64_t h = 1469598103934665603ull;
  const auto add = [&h](const void* data, std::size_t bytes) {
    const auto* p = static_cast<const unsigned char*>(data);
    for (std::size_t i = 0; i < bytes; ++i) h = (h ^ p[i]) * 1099511628211ull;
  };
  const auto* data = QV::ObjectCast<QV::CPolyMeshData>(const_cast<QV::CTriMesh&>(mesh).GetData(0));
  if (data == nullptr) return 0;
  const auto buffer = [&](const auto& b) { add(b.GetData(), b.GetCount() * sizeof(*b.GetData())); };
  buffer(data->XYZ);
  buffer(data->Normal);
  buffer(data->XYZTriIndex);
  buffer(data->NormalTriIndex);
  buffer(data->VertexTriIndex);
  buffer(data->TriangleMtlID);
  buffer(data->VertexXYZMap);
  buffer(data->VertexNormalMap);
  buffer(data->TangentIndices);
  for (const auto& map : data->UvwMaps) {
    buffer(map->UVW);
    buffer(map->GetMapData()->UVWTriIndex);
    buffer(map->GetMapData()->VertexUVWMap);
    for (const auto& list : map->GetMapData()->Polygons) add(list.data(), list.size() * 4);
  }
  for (const auto& p : data->Polygons) {
    add(&p.MaterialID, 8);
    for (const auto* list : {&p.XYZIndex, &p.NormalIndex, &p.ColorIndex, &p.VertexIndex})
      add(list->data(), list->size() * 4);
  }
  if (!skin.SkinWeightSet.empty())
    for (const auto& w : skin.SkinWeightSet[0]) {
      add(w.BoneID.data(), w.BoneID.size() * 4);
      add(w.PureWeight.data(), w.PureWeight.size() * 4);
    }
  return h;
}

}  // namespace

int main(int argc, char** argv) {
  const int level = argc > 1 ? std::atoi(argv[1]) : 2;
  const int runs = std::max(1, argc > 2 ? std::atoi(argv[2]) : 9);
  const bool withSkin = argc > 3 ? std::atoi(argv[3]) != 0 : true;
  const int threads = argc > 4 ? std::max(1, std::atoi(argv[4])) : 0;
  std::unique_ptr<oneapi::tbb::global_control> limit;
  if (threads > 0)
    limit = std::make_unique<oneapi::tbb::global_control>(oneapi::tbb::global_control::max_allowed_parallelism,
                                                          static_cast<std::size_t>(threads));
  const std::string folder = QV_SHARED_DIR "/models/humanoid-cc0/";
  if (!std::filesystem::exists(folder + "body.obj")) {
    std::printf("body: not found at %s\n", folder.c_str());
    return 1;
  }
  QV::CPointer<QV::CNode> root;
  if (QV::LoadObjScene(root, QV::FromNativePath(folder + "body.obj"), KZ::CImportObjOption(), nullptr) != QV::QV_OK) {
    std::printf("body: import failed\n");
    return 1;
  }
  std::vector<QV::CBase*> found;
  QV::ObjectFilter filter;
  filter.Rtti = &QV::CTriMesh::Rtti();
  root->CollectObjects(found, filter);
  if (found.empty()) return 1;
  auto* mesh = static_cast<QV::CTriMesh*>(found[0]);
  QV::CPointer<QV::CPolyMeshData> original(QV::ObjectCast<QV::CPolyMeshData>(mesh->GetData(0)));
  if (!original) {
    std::printf("body: no polygon data\n");
    return 1;
  }
  std::vector<std::string> boneNames;
  QV::CBoneSkinControl::WeightSet weights;
  if (!ReadSkin(folder + "weights.json", original->XYZ.GetCount(), boneNames, weights)) {
    std::printf("weights.json: unreadable or not for this body\n");
    return 1;
  }
  QV::CPointer<QV::CBoneSkinControl> skin(new QV::CBoneSkinControl);
  std::vector<QV::CPointer<QV::CNode>> bones;
  for (std::size_t i = 0; i < boneNames.size(); ++i) {
    bones.emplace_back(new QV::CNode);
    skin->AddBone(bones.back().Get(), QV::CMatrix4<float>::Identity(), QV::CMatrix4<float>::Identity());
  }
  if (withSkin) mesh->AddControl(skin.Get());
  std::printf("body: %llu vertices, %zu polygons, %llu normals, %zu UVW maps, %zu bones%s, level %d\n",
              static_cast<unsigned long long>(original->XYZ.GetCount()), original->Polygons.size(),
              static_cast<unsigned long long>(original->Normal.GetCount()), original->GetUvwMapCount(),
              bones.size(), withSkin ? "" : " (skin left out)", level);

  std::vector<double> plain, refine, full;
  std::size_t refinedVertices = 0;
  std::uint64_t digest[2] = {0, 0};
  for (int run = 0; run < runs; ++run) {
    plain.push_back(PlainRefinement(*original, level));
    for (const bool whole : {false, true}) {
      // With its UVW map (a plain clone leaves the maps out).
      QV::CPointer<QV::CBase> copy;
      QV::CloneMap cloned;
      original->CloneWithMap(copy, cloned, nullptr);
      mesh->SetGeometryData(QV::ObjectCast<QV::CPolyMeshData>(copy.Get()));
      skin->SkinWeightSet.assign(1, weights);
      mesh->SubdivisionEnable = true;
      mesh->RealtimeLevel = static_cast<std::uint8_t>(level);
      const auto start = Clock::now();
      QV::Result r = QV::QV_OK;
      if (whole) {
        r = QV::SubdivideMesh(mesh, QV::SubdivisionSettingsOf(*mesh), false);
      } else {
        QV::CMeshSubdivider context(level, mesh);
        r = context.BuildRefiner(mesh->VtxBoundaryInterplation, mesh->UvLinearInterplation);
        if (r == QV::QV_OK) r = context.RefineAndWriteBack(false);
      }
      const double t = Seconds(start);
      if (r != QV::QV_OK) {
        std::printf("subdivision failed: 0x%08X\n", static_cast<unsigned>(r));
        return 1;
      }
      (whole ? full : refine).push_back(t);
      refinedVertices = mesh->GetData(0)->XYZ.GetCount();
      digest[whole] = Digest(*mesh, *skin);
    }
  }
  std::printf("  refined to %zu vertices (digests %016llx, %016llx)\n", refinedVertices,
              static_cast<unsigned long long>(digest[0]), static_cast<unsigned long long>(digest[1]));
  const auto median = [](std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.size() % 2 ? v[v.size() / 2] : 0.5 * (v[v.size() / 2 - 1] + v[v.size() / 2]);
  };
  const auto best = [](const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); };
  std::printf("                                 median     best   (%d runs)\n", runs);
  std::printf("OpenSubdiv positions only      %8.4f s %8.4f s\n", median(plain), best(plain));
  std::printf("engine refinement, all data    %8.4f s %8.4f s   ratio %.2f (best %.2f)\n", median(refine),
              best(refine), median(refine) / median(plain), best(refine) / best(plain));
  std::printf("engine whole subdivision       %8.4f s %8.4f s   ratio %.2f (best %.2f)\n", median(full), best(full),
              median(full) / median(plain), best(full) / best(plain));
  return 0;
}
