// Node tree, triangle meshes, polygons, normals by smoothing group, UV maps
// and multi-materials from what the OBJ reader collected.
#include <iterator>
#include <type_traits>
#include <unordered_map>

#include "qv/foundation/NameText.h"
#include "qv/objstream/ObjStream.h"
#include "qv/progress/Progress.h"

namespace QV {

namespace {

// Where a group's elements of one kind come from in the stream's list.
struct ElementSource {
  std::int32_t Base = 0;     // subtracted from a corner's index
  std::int32_t Count = 0;    // elements the mesh gets
  const std::map<std::int32_t, std::int32_t>* Map = nullptr;  // file -> local, when re-indexed
  std::int32_t First = 0;    // first file index of a range copy
};

ElementSource SourceOf(const CObjStream& s, const ObjIndexRange& range, const std::map<std::int32_t, std::int32_t>& map,
                       std::size_t listSize, bool allowWhole) {
  ElementSource e;
  if (s.ReindexPerGroup) {
    e.Map = &map;
    e.Count = static_cast<std::int32_t>(map.size());
  } else if (allowWhole && s.KeepWholeVertexList) {
    e.Count = static_cast<std::int32_t>(listSize);
  } else if (!range.Empty()) {
    e.Base = range.Min;
    e.First = range.Min;
    e.Count = range.Size();
  }
  return e;
}

// Every file index the source copies must name an element of the list.
bool SourceInList(const ElementSource& e, std::size_t listSize) {
  if (e.Map) return e.Map->empty() || static_cast<std::size_t>(e.Map->rbegin()->first) < listSize;
  return static_cast<std::uint64_t>(e.First) + static_cast<std::uint64_t>(e.Count) <= listSize;
}

Result CopyElements(const ElementSource& e, const CObjStream::List<CVector3<float>>& list, bool convertUp,
                    CBuffer<CVector3<float>>& out) {
  if (e.Count <= 0) return QV_OK;
  QV_TRY(out.Assign(static_cast<std::uint64_t>(e.Count), nullptr));
  auto put = [&](std::int32_t local, const CVector3<float>& v) {
    out[local] = convertUp ? CVector3<float>(v.x, -v.z, v.y) : v;
  };
  if (e.Map) {
    for (const auto& [file, local] : *e.Map) put(local, list[file]);
  } else {
    for (std::int32_t i = 0; i < e.Count; ++i) put(i, list[e.First + i]);
  }
  return QV_OK;
}

}  // namespace

Result CObjStream::AssignSmoothingNormals() {
  if (Positions.empty() || Faces.empty() || Groups.empty()) return QV_OK;
  // The smoothing table writes corner normals; without it and without read
  // normals every corner's normal is -1 until here, and the mesh build gives
  // each face the slot this pass counts for it (the list stays empty).
  if (SmoothingUsed && !ReadNormals && CornerNormals.empty()) CornerNormals.assign(CornerPositions.size(), -1);
  for (auto& [name, group] : Groups) {
    group.NormalCount = 0;
    const ElementSource pos = SourceOf(*this, group.PositionRange, group.PositionMap, Positions.size(), true);
    if (SmoothingUsed) {
      const std::uint64_t rows = SmoothingIdCount, cols = static_cast<std::uint64_t>(std::max(pos.Count, 0));
      // Cells [smoothing id][position slot]; a sparse table for large products.
      const bool dense = rows * cols <= (1ull << 24);
      std::vector<std::int32_t> table(dense ? rows * cols : 0, -1);
      std::unordered_map<std::uint64_t, std::int32_t> sparse;
      for (std::int32_t f : group.Faces) {
        const std::int32_t s = Faces[f].SmoothingId;
        if (s < 0) continue;
        if (static_cast<std::uint64_t>(s) >= rows) return QV_E_ID_TAKEN;
        for (std::size_t c = FaceCornerBegin(f), e = FaceCornerEnd(f); c < e; ++c) {
          const std::int64_t slot = static_cast<std::int64_t>(CornerPositions[c]) - pos.Base;
          if (slot < 0 || static_cast<std::uint64_t>(slot) >= cols) continue;  // rejected by the mesh build
          const std::uint64_t key = static_cast<std::uint64_t>(s) * cols + static_cast<std::uint64_t>(slot);
          std::int32_t* cell = dense ? &table[key] : &sparse.try_emplace(key, -1).first->second;
          if (*cell < 0) *cell = group.NormalCount++;
          if (!ReadNormals) CornerNormals[c] = *cell;
        }
      }
    }
    bool open = true;
    const bool derived = CornerNormals.empty();
    for (std::int32_t f : group.Faces) {
      if (open) {
        ++group.NormalCount;
        open = false;
      }
      if (ReadNormals) continue;
      const std::size_t b = FaceCornerBegin(f), e = FaceCornerEnd(f);
      if (derived) {
        if (e > b) open = true;
        continue;
      }
      for (std::size_t c = b; c < e; ++c) {
        if (CornerNormals[c] < 0) {
          CornerNormals[c] = group.NormalCount - 1;
          open = true;
        }
      }
    }
  }
  return QV_OK;
}

Result CObjStream::BuildSceneNodes() {
  if (Positions.empty() || Faces.empty()) return QV_OK;
  if (Cancelled()) return QV_CANCELLED;
  BeginProgressRange(Progress, 0.3f);
  CPointer<CNode> root(new (std::nothrow) CNode);
  if (!root) return QV_E_OUT_OF_MEMORY;
  root->SetName(ObjectName.empty() ? WString(u"OBJ Root") : ObjectName);
  Scene = root;
  EndProgressRange(Progress, true);
  BeginProgressRange(Progress, 0.7f);
  const float share = Groups.empty() ? 1.0f : 1.0f / static_cast<float>(Groups.size());
  for (auto it = Groups.begin(); it != Groups.end(); ++it) {
    const WString& name = it->first;
    ObjFaceGroup& group = it->second;
    BeginProgressRange(Progress, share);
    if (group.Faces.empty() || (ReindexPerGroup && group.PositionMap.empty())) {
      EndProgressRange(Progress, true);
      continue;
    }
    CPointer<CNode> child(new (std::nothrow) CNode);
    if (!child) return QV_E_OUT_OF_MEMORY;
    child->SetName(name);
    QV_TRY(root->AttachChild(child.Get()));
    // The last group's mesh is the last to read the lists.
    const Result built = BuildGroupMesh(child.Get(), group, ReleaseReadLists && std::next(it) == Groups.end());
    EndProgressRange(Progress, true);
    if (built != QV_OK) {
      EndProgressRange(Progress, true);
      return built;
    }
    if (Cancelled()) return QV_CANCELLED;
  }
  EndProgressRange(Progress, true);
  return QV_OK;
}

Result CObjStream::BuildGroupMesh(CNode* child, ObjFaceGroup& group, bool releaseLists) {
  // Lists the mesh no longer reads are freed as soon as it has copied them,
  // so that they do not stand beside the whole mesh.
  auto release = [releaseLists](auto& list) {
    if (releaseLists) std::remove_reference_t<decltype(list)>().swap(list);
  };
  if (Cancelled()) return QV_CANCELLED;
  CPointer<CTriMesh> mesh(new (std::nothrow) CTriMesh);
  CPointer<CPolyMeshData> data(new (std::nothrow) CPolyMeshData);
  if (!mesh || !data) return QV_E_OUT_OF_MEMORY;
  mesh->SetName(MakeValidFileName(group.Name));
  QV_TRY(child->AttachChild(mesh.Get()));
  QV_TRY(mesh->SetGeometryData(data.Get()));

  // Positions and normals.
  const ElementSource pos = SourceOf(*this, group.PositionRange, group.PositionMap, Positions.size(), true);
  if (pos.Count <= 0 || !SourceInList(pos, Positions.size())) return QV_E_BAD_DATA;
  QV_TRY(CopyElements(pos, Positions, ConvertUpAxis, data->XYZ));
  release(Positions);
  QV_TRY(mesh->AllocateWorldXYZ(data->XYZ.GetCount()));
  ElementSource nrm;
  if (ReadNormals) {
    nrm = SourceOf(*this, group.NormalRange, group.NormalMap, Normals.size(), true);
    if (!SourceInList(nrm, Normals.size())) return QV_E_BAD_DATA;
    QV_TRY(CopyElements(nrm, Normals, ConvertUpAxis, data->Normal));
    if (data->Normal.IsEmpty()) QV_TRY(data->AllocateNormal(1));  // faces without normal corners
  } else {
    QV_TRY(data->AllocateNormal(static_cast<std::uint64_t>(std::max(group.NormalCount, 1))));
  }
  release(Normals);
  const std::int64_t normalCount = static_cast<std::int64_t>(data->Normal.GetCount());

  // Triangle count; every position corner must name an element.
  std::uint64_t triangles = 0;
  for (std::int32_t f : group.Faces) {
    const std::size_t b = FaceCornerBegin(f), e = FaceCornerEnd(f);
    for (std::size_t c = b; c < e; ++c) {
      const std::int32_t p = CornerPositions[c];
      const std::int64_t local = static_cast<std::int64_t>(p) - pos.Base;
      if (p < 0 || local < 0 || local >= pos.Count) return QV_E_BAD_DATA;
    }
    if (e - b >= 3) triangles += e - b - 2;
  }
  if (triangles == 0) return QV_E_INVALID_ARG;
  if (triangles > UINT32_MAX / 3) return QV_E_BAD_DATA;
  QV_TRY(data->AllocateTriangles(static_cast<std::uint32_t>(triangles)));
  data->Polygons.resize(group.Faces.size());

  // Texture coordinates: one map; a group without any gets one entry (0, 0, 0).
  CPointer<CUvwMap> uvMap(new (std::nothrow) CUvwMap);
  CPointer<CUvwMapData> uvData(new (std::nothrow) CUvwMapData);
  if (!uvMap || !uvData) return QV_E_OUT_OF_MEMORY;
  uvMap->SetMapData(uvData.Get());
  QV_TRY(data->ClearUvwMaps());
  QV_TRY(data->AddUvwMap(uvMap.Get()));
  ElementSource uv;
  if (ReindexPerGroup) {
    uv.Map = &group.TexCoordMap;
    uv.Count = static_cast<std::int32_t>(group.TexCoordMap.size());
  } else if (!group.TexCoordRange.Empty()) {
    uv.Base = uv.First = group.TexCoordRange.Min;
    uv.Count = group.TexCoordRange.Size();
  }
  if (!SourceInList(uv, TexCoords.size())) return QV_E_BAD_DATA;
  if (uv.Count > 0) {
    QV_TRY(CopyElements(uv, TexCoords, false, uvMap->UVW));
  } else {
    QV_TRY(uvMap->ResizeUvws(1));
  }
  release(TexCoords);
  // The re-indexing maps served the copies (the corners hold local numbers).
  release(group.PositionMap);
  release(group.TexCoordMap);
  release(group.NormalMap);
  const std::int64_t lastUv = static_cast<std::int64_t>(uvMap->UVW.GetCount()) - 1;
  QV_TRY(uvData->ResizeTriangleIndices(triangles));
  uvData->Polygons.resize(group.Faces.size());

  auto normalOf = [&](std::int32_t n) -> std::uint32_t {
    const std::int64_t local = static_cast<std::int64_t>(n) - nrm.Base;
    return (local < 0 || local >= normalCount) ? 0u : static_cast<std::uint32_t>(local);
  };
  auto uvOf = [&](std::int32_t t) -> std::uint32_t {
    std::int64_t local = static_cast<std::int64_t>(t) - uv.Base;
    if (local < 0) local = 0;
    if (local > lastUv) local = lastUv;
    return static_cast<std::uint32_t>(local);
  };
  // Corner normals: as listed; else, with normals made here, the face's own
  // slot counted as the smoothing pass counts it; else none (-1).
  const bool listedNormals = !CornerNormals.empty();
  const bool faceSlots = !listedNormals && !ReadNormals;
  const std::uint32_t noUv = uvOf(-1);
  std::int32_t slotCount = 0;
  bool open = true;

  // The polygons, face by face.
  for (std::size_t pi = 0; pi < group.Faces.size(); ++pi) {
    const std::int32_t f = group.Faces[pi];
    const std::size_t b = FaceCornerBegin(f), n = FaceCornerEnd(f) - b;
    std::int32_t faceNormal = -1;
    if (faceSlots) {
      if (open) {
        ++slotCount;
        open = false;
      }
      if (n > 0) {
        faceNormal = slotCount - 1;
        open = true;
      }
    }
    PolygonRecord& polygon = data->Polygons[pi];
    polygon.XYZIndex.resize(n);
    polygon.NormalIndex.resize(n);
    auto& uvPolygon = uvData->Polygons[pi];
    uvPolygon.resize(n);
    const std::uint32_t faceNormalIndex = normalOf(faceNormal);
    for (std::size_t c = 0; c < n; ++c) {
      polygon.XYZIndex[c] = static_cast<std::uint32_t>(CornerPositions[b + c] - pos.Base);
      polygon.NormalIndex[c] = listedNormals ? normalOf(CornerNormals[b + c]) : faceNormalIndex;
      uvPolygon[c] = CornerTexCoords.empty() ? noUv : uvOf(CornerTexCoords[b + c]);
    }
  }
  release(CornerPositions);
  release(CornerTexCoords);
  release(CornerNormals);

  // Fan triangulation of the polygons. The index lists start zero-filled,
  // so zero entries are not written: a list that stays zero (texture
  // coordinates of a file without vt corners) keeps its pages untouched.
  std::uint32_t* xyzTri = data->XYZTriIndex.GetData();
  std::uint32_t* normalTri = data->NormalTriIndex.GetData();
  std::uint32_t* uvTri = uvData->UVWTriIndex.GetData();
  std::uint64_t t = 0;
  for (std::size_t pi = 0; pi < data->Polygons.size(); ++pi) {
    const PolygonRecord& polygon = data->Polygons[pi];
    const auto& uvPolygon = uvData->Polygons[pi];
    const std::size_t n = polygon.XYZIndex.size();
    for (std::size_t k = 0; k + 2 < n; ++k, ++t) {
      const std::size_t corners[3] = {0, k + 1, k + 2};
      for (int c = 0; c < 3; ++c) {
        xyzTri[3 * t + c] = polygon.XYZIndex[corners[c]];
        if (const std::uint32_t v = polygon.NormalIndex[corners[c]]) normalTri[3 * t + c] = v;
        if (const std::uint32_t v = uvPolygon[corners[c]]) uvTri[3 * t + c] = v;
      }
    }
  }
  BeginProgressRange(Progress, 0.4f);
  EndProgressRange(Progress, true);
  QV_TRY(AssignFaceMaterials(*data, group, *mesh, releaseLists));
  if (Cancelled()) return QV_CANCELLED;
  return QV_OK;
}

Result CObjStream::AssignFaceMaterials(CPolyMeshData& data, ObjFaceGroup& group, CTriMesh& mesh, bool releaseLists) {
  QV_TRY(data.TriangleMtlID.Assign(data.TriangleQuantity, nullptr));
  QV_TRY(data.AllocateSmooth());
  auto findRecord = [&](const WString& name) -> ObjMaterialRecord* {
    for (ObjMaterialRecord& r : MaterialRecords)
      if (r.Name == name) return &r;
    return nullptr;
  };
  std::map<WString, std::uint32_t> local;
  // The sub-material index of each material name of the stream, once looked up.
  std::vector<std::int64_t> idOf(UsedMaterialNames.size(), -1);
  std::uint32_t* triangleIds = data.TriangleMtlID.GetData();
  std::uint32_t* triangleSmooth = data.Smooth.GetData();
  std::uint64_t t = 0;
  bool ordered = true;  // the polygons' ids never fall
  std::uint32_t lastId = 0;
  for (std::size_t pi = 0; pi < group.Faces.size(); ++pi) {
    const std::int32_t f = group.Faces[pi];
    const CObjFaceData& face = Faces[f];
    std::int64_t& known = idOf[face.Material];
    if (known < 0) {
      const WString& name = UsedMaterialNames[face.Material];
      known = 0;
      if (findRecord(name)) {
        known = static_cast<std::int64_t>(local.size());
        local.emplace(name, static_cast<std::uint32_t>(known));
      }
    }
    const std::uint32_t id = static_cast<std::uint32_t>(known);
    const std::uint32_t smooth = face.SmoothingId < 0 ? 0u : static_cast<std::uint32_t>(face.SmoothingId);
    // The polygon keeps the face's corners (the corner lists may be gone).
    const std::size_t n = data.GetPolygons()[pi].XYZIndex.size();
    // Both lists start zero-filled: zeros are not written (see the fan loop).
    for (std::size_t k = 0; k + 2 < n; ++k, ++t) {
      if (id != 0) triangleIds[t] = id;
      if (smooth != 0) triangleSmooth[t] = smooth;
    }
    data.SetPolygonMaterial(pi, id);
    data.SetPolygonSmoothingGroup(pi, smooth);
    ordered = ordered && id >= lastId;
    lastId = id;
  }
  if (releaseLists) {
    // The faces' materials and smoothing ids are in the polygons now.
    List<CObjFaceData>().swap(Faces);
    std::vector<std::int32_t>().swap(group.Faces);
  }
  // Polygons already in material order (one material, say) stay as they are;
  // the sort would only mark the data modified.
  if (ordered) data.SetModified(true);
  else data.SortPolygonsByMaterial();
  QV_TRY(data.SortFacesByMaterial(nullptr));
  if (!ReadNormals) data.ComputeVertexNormals();
  data.UpdateBound();

  CPointer<CMultiMaterial> multi(new (std::nothrow) CMultiMaterial);
  if (!multi) return QV_E_OUT_OF_MEMORY;
  mesh.SetMaterial(multi.Get());
  if (local.empty()) {
    CPointer<CStandardMaterial> fallback(new (std::nothrow) CStandardMaterial);
    if (!fallback) return QV_E_OUT_OF_MEMORY;
    fallback->SetName(u"obj_default");
    fallback->TwoSided = true;
    fallback->Ambient = CVector3<float>(0.2f, 0.2f, 0.2f);
    fallback->Diffuse = CVector3<float>(0.8f, 0.8f, 0.8f);
    fallback->Specular = CVector3<float>(1.0f, 1.0f, 1.0f);
    fallback->Opacity = 1.0f;
    fallback->Shininess = 0.1f;
    fallback->SetShaderType(CStandardMaterial::kShaderPbr);
    multi->AddSubMaterial(fallback.Get());
  }
  if (Cancelled()) return QV_CANCELLED;
  for (std::size_t i = 0; i < local.size(); ++i) {
    CPointer<CStandardMaterial> placeholder(new (std::nothrow) CStandardMaterial);
    if (!placeholder) return QV_E_OUT_OF_MEMORY;
    placeholder->TwoSided = true;
    multi->AddSubMaterial(placeholder.Get());
  }
  for (const auto& [name, index] : local) {
    ObjMaterialRecord* record = findRecord(name);
    QV_TRY(multi->SetSubMaterial(index, record ? record->Material.Get() : nullptr));
  }
  return QV_OK;
}

}  // namespace QV
