/*
 * Keeps the triangle side of a mesh: per-corner index lists, per-face material and smooth lists,
 * UVW maps, and the tables derived from them. The arrays the corners point into, such as positions
 * and normals, are inherited from CGeometryData, so most operations pair a step there with one on
 * the lists here. SortFacesByMaterial permutes the face-ordered lists together and rebuilds the
 * ranges; BuildRenderVertices merges equal corners into vertices and then derives the tangent
 * faces, and it needs the position corner list filled first. Loading runs in stages: Load reads
 * counts, lists and reference ids, ResolveReferences fills the UVW slots, and PostLoad checks the
 * indices against the arrays. Save writes the same fields in the order LoadTriangleBody reads
 * them, so the two must change together.
 */
#include "qv/scene/TriMeshData.h"

#include <algorithm>
#include <array>
#include <new>
#include <optional>

#include "qv/object/ClassCreator.h"
#include "qv/object/CustomData.h"
#include "qv/progress/Progress.h"

#include "DistinctRows.h"

namespace QV {

namespace {

// One step of an operation's progress: opened here, closed on every way out.
class ProgressStep {
 public:
  // A null progress is accepted and turns both the constructor and the destructor into no-ops, so
  // callers need not test for one.
  ProgressStep(CProgress* progress, float fraction) : Progress(progress) {
    if (Progress) Progress->BeginRange(fraction);
  }
  ~ProgressStep() {
    if (Progress) Progress->EndRange(true);
  }
  // A copy would end the same range a second time when it is destroyed, so copying is ruled out.
  ProgressStep(const ProgressStep&) = delete;
  ProgressStep& operator=(const ProgressStep&) = delete;

 private:
  CProgress* Progress;
};

}  // namespace

CTriMeshData::CTriMeshData() = default;

// UvwMaps is left out of the list, so a mesh made here starts without maps. CopyTo shares the
// source's maps with its target, while CloneWithMap adds cloned ones.
CTriMeshData::CTriMeshData(const CTriMeshData& other)
    : CGeometryData(other),
      TriangleQuantity(other.TriangleQuantity),
      TriangleMtlID(other.TriangleMtlID),
      Smooth(other.Smooth),
      XYZTriIndex(other.XYZTriIndex),
      NormalTriIndex(other.NormalTriIndex),
      ColorTriIndex(other.ColorTriIndex),
      VertexTriIndex(other.VertexTriIndex),
      AttributeRanges(other.AttributeRanges),
      TangentIndices(other.TangentIndices) {}

CTriMeshData::~CTriMeshData() {
  TriangleQuantity = 0;
  UvwMaps.clear();
}

Result CTriMeshData::CreateInstance(CPointer<CBase>& out) { return CreateObjectOf<CTriMeshData>(out); }

// ---------------------------------------------------------------- building

Result CTriMeshData::AllocateTriangles(std::uint32_t triangles) {
  // Zero faces is refused before anything is cleared, so the mesh keeps its old contents in that
  // case.
  if (triangles == 0) return QV_E_INVALID_ARG;
  // This also drops the UVW maps, so maps have to be added after the triangles are allocated.
  ClearTriangles();
  TriangleQuantity = triangles;
  // The product is formed in 64 bits because three times a 32-bit face count can exceed 32 bits:
  // 2,000,000,000 faces give 6,000,000,000 corners.
  const std::uint64_t corners = 3ull * triangles;
  // A corner list is made only for an attribute that already has data, so positions, normals and
  // colours must be in place before this call. The material, smooth and vertex lists stay empty.
  if (!XYZ.IsEmpty()) QV_TRY(XYZTriIndex.Assign(corners, nullptr));
  if (!Normal.IsEmpty()) QV_TRY(NormalTriIndex.Assign(corners, nullptr));
  if (!Color.IsEmpty()) QV_TRY(ColorTriIndex.Assign(corners, nullptr));
  return QV_OK;
}

void CTriMeshData::ClearTriangles() {
  TriangleQuantity = 0;
  TriangleMtlID.Clear();
  Smooth.Clear();
  XYZTriIndex.Clear();
  NormalTriIndex.Clear();
  ColorTriIndex.Clear();
  VertexTriIndex.Clear();
  TangentIndices.Clear();
  UvwMaps.clear();
  SetModified(true);
}

// Identity is by pointer: a map already in the list is not added twice and yields QV_NOTHING,
// which CloneWithMap tells apart from QV_OK. The order of the list matters, since
// AppendTransformed pairs the maps of two meshes by position.
Result CTriMeshData::AddUvwMap(CUvwMap* map) {
  if (map == nullptr) return QV_E_INVALID_ARG;
  for (const auto& m : UvwMaps)
    if (m.Get() == map) return QV_NOTHING;
  UvwMaps.emplace_back(map);
  SetModified(true);
  return QV_OK;
}

Result CTriMeshData::SetUvwMapAt(std::uint64_t index, CUvwMap* map) {
  if (static_cast<std::uint32_t>(index) >= UvwMaps.size()) return QV_E_RANGE;
  if (map == nullptr) return QV_E_INVALID_ARG;
  // The search covers the slot being replaced too, so setting a map where it already sits changes
  // nothing and does not mark the mesh modified.
  for (const auto& m : UvwMaps)
    if (m.Get() == map) return QV_NOTHING;
  UvwMaps[static_cast<std::uint32_t>(index)].Reset(map);
  SetModified(true);
  return QV_OK;
}

Result CTriMeshData::ClearUvwMaps() {
  UvwMaps.clear();
  SetModified(true);
  return QV_OK;
}

// Sums each face's cross product into the normals its corners name, then normalises. The cross
// product is twice as long as the face's area, so large faces weigh more: legs of 2 along x and y
// add (0, 0, 4), legs of 1 add (0, 0, 1). Corners that share a normal index are smoothed together,
// and those with separate indices keep a hard edge.
Result AccumulateFaceNormals(const CBuffer<CVector3<float>>& positions, CBuffer<CVector3<float>>& normals,
                             const CBuffer<std::uint32_t>& positionIndex, const CBuffer<std::uint32_t>& normalIndex) {
  for (CVector3<float>& n : normals) n = CVector3<float>();
  const std::uint64_t np = positions.GetCount(), nn = normals.GetCount();
  // Adding 2 to the counter, rather than subtracting it from the unsigned count, keeps lists of
  // fewer than three entries from wrapping round. An incomplete last triple is ignored: with 7
  // entries the loop runs for c = 0 and 3.
  for (std::uint64_t c = 0; c + 2 < positionIndex.GetCount() && c + 2 < normalIndex.GetCount(); c += 3) {
    const std::uint32_t a = positionIndex[c], b = positionIndex[c + 1], d = positionIndex[c + 2];
    const std::uint32_t na = normalIndex[c], nb = normalIndex[c + 1], nd = normalIndex[c + 2];
    // One index out of range drops the whole face, so none of its corners receives a partial
    // contribution.
    if (a >= np || b >= np || d >= np || na >= nn || nb >= nn || nd >= nn) continue;
    const CVector3<float> face = (positions[b] - positions[a]).Cross(positions[d] - positions[a]);
    normals[na] += face;
    normals[nb] += face;
    normals[nd] += face;
  }
  for (CVector3<float>& n : normals) {
    const float len = n.Length();
    // A normal that no face reached, or whose faces cancel out, stays the zero vector instead of
    // being divided by zero.
    if (len != 0.0f) n /= len;
  }
  return QV_OK;
}

// Only existing normals are recomputed; none are allocated, and an empty normal array gives
// QV_NOTHING. If either corner list is too short for the face count, the normals are zeroed and
// the call still reports QV_OK.
Result CTriMeshData::ComputeVertexNormals() {
  if (Normal.IsEmpty()) return QV_NOTHING;
  CBuffer<std::uint32_t> pos, nrm;
  const std::uint64_t corners = 3ull * TriangleQuantity;
  if (XYZTriIndex.GetCount() < corners || NormalTriIndex.GetCount() < corners) {
    for (CVector3<float>& n : Normal) n = CVector3<float>();
    return QV_OK;
  }
  return AccumulateFaceNormals(XYZ, Normal, XYZTriIndex, NormalTriIndex);
}

namespace {

// Reorders a per-corner list by face triples: new face k is old face order[k].
Result ReorderTriples(CBuffer<std::uint32_t>& list, const std::vector<std::uint32_t>& order) {
  if (list.IsEmpty()) return QV_OK;
  if (list.GetCount() < 3 * order.size()) return QV_E_BAD_DATA;
  CBuffer<std::uint32_t> out;
  // Starting from a full copy keeps any entries beyond the reordered triples as they were. Writing
  // to a second buffer is needed because a permutation done in place would overwrite triples still
  // to be read.
  QV_TRY(out.Assign(list.GetCount(), list.GetData()));
  for (std::size_t k = 0; k < order.size(); ++k)
    for (int j = 0; j < 3; ++j) out[3 * k + j] = list[3 * std::size_t(order[k]) + j];
  list.TakeFrom(out);
  return QV_OK;
}

// Does for lists with one entry per face what ReorderTriples does for corner lists. An absent list
// is accepted and stays absent, and order must hold valid old face numbers.
Result ReorderFaces(CBuffer<std::uint32_t>& list, const std::vector<std::uint32_t>& order) {
  if (list.IsEmpty()) return QV_OK;
  if (list.GetCount() < order.size()) return QV_E_BAD_DATA;
  CBuffer<std::uint32_t> out;
  QV_TRY(out.Assign(list.GetCount(), list.GetData()));
  for (std::size_t k = 0; k < order.size(); ++k) out[k] = list[order[k]];
  list.TakeFrom(out);
  return QV_OK;
}

}  // namespace

// Groups faces of equal material by sorting, then applies the same permutation to every list
// ordered by face or corner, so that face k means the same triangle in all of them. TangentIndices
// needs no change because it holds vertex numbers, not face numbers. Material, position and normal
// lists are required; the others may be empty. The progress fractions add up to 1 on both paths.
Result CTriMeshData::SortFacesByMaterial(CProgress* progress) {
  if (TriangleMtlID.IsEmpty() || XYZTriIndex.IsEmpty() || NormalTriIndex.IsEmpty()) return QV_E_INVALID_ARG;
  const std::uint32_t t = TriangleQuantity;
  if (TriangleMtlID.GetCount() < t) return QV_E_BAD_DATA;
  if (std::is_sorted(TriangleMtlID.GetData(), TriangleMtlID.GetData() + t)) {
    // Already in order (one material, say): the sort would move nothing, and
    // only the ranges and the checks of the lists remain.
    { ProgressStep step(progress, 0.3f); }
    {
      ProgressStep step(progress, 0.1f);
      QV_TRY(BuildAttributeRanges());
    }
    ProgressStep step(progress, 0.6f);
    // Applies the length test that ReorderTriples would, so a list that is too short gives
    // QV_E_BAD_DATA whether or not the faces were already in order.
    auto shortTriples = [t](const CBuffer<std::uint32_t>& list) { return !list.IsEmpty() && list.GetCount() < 3ull * t; };
    if (shortTriples(XYZTriIndex) || shortTriples(NormalTriIndex) || shortTriples(ColorTriIndex)) return QV_E_BAD_DATA;
    for (auto& map : UvwMaps)
      if (map && map->GetMapData() && shortTriples(map->GetMapData()->UVWTriIndex)) return QV_E_BAD_DATA;
    if (shortTriples(VertexTriIndex)) return QV_E_BAD_DATA;
    if (!Smooth.IsEmpty() && Smooth.GetCount() < t) return QV_E_BAD_DATA;
    return QV_OK;
  }
  try {
    std::vector<std::pair<std::uint32_t, std::uint32_t>> pairs(t);
    {
      ProgressStep step(progress, 0.2f);
      // Pairing each material with its face number makes the sort keep the old order among faces
      // of one material. Materials {2, 1, 2, 1} sort to (1,1), (1,3), (2,0), (2,2), so order
      // becomes {1, 3, 0, 2} and new face 0 is old face 1.
      for (std::uint32_t i = 0; i < t; ++i) pairs[i] = {TriangleMtlID[i], i};
      std::sort(pairs.begin(), pairs.end());
    }
    std::vector<std::uint32_t> order(t);
    {
      ProgressStep step(progress, 0.1f);
      for (std::uint32_t k = 0; k < t; ++k) {
        // The sorted materials must be written back before BuildAttributeRanges runs, since it
        // reads them from TriangleMtlID.
        TriangleMtlID[k] = pairs[k].first;
        order[k] = pairs[k].second;
      }
    }
    {
      ProgressStep step(progress, 0.1f);
      QV_TRY(BuildAttributeRanges());
    }
    {
      ProgressStep step(progress, 0.2f);
      QV_TRY(ReorderTriples(XYZTriIndex, order));
      QV_TRY(ReorderTriples(NormalTriIndex, order));
    }
    {
      ProgressStep step(progress, 0.2f);
      QV_TRY(ReorderTriples(ColorTriIndex, order));
      for (auto& map : UvwMaps)
        if (map && map->GetMapData()) QV_TRY(ReorderTriples(map->GetMapData()->UVWTriIndex, order));
      QV_TRY(ReorderTriples(VertexTriIndex, order));
    }
    ProgressStep step(progress, 0.2f);
    QV_TRY(ReorderFaces(Smooth, order));
  } catch (const std::bad_alloc&) {
    return QV_E_OUT_OF_MEMORY;
  }
  return QV_OK;
}

// Turns the material list into runs of consecutive faces with the same id: {1, 1, 2} gives a run
// of id 1 from face 0 with 2 faces, and one of id 2 from face 2 with 1 face. Nothing is sorted
// here, so an unsorted list can yield several runs for one id.
Result CTriMeshData::BuildAttributeRanges() {
  if (TriangleMtlID.IsEmpty()) return QV_E_INVALID_ARG;
  AttributeRanges.clear();
  const std::uint64_t t = std::min<std::uint64_t>(TriangleQuantity, TriangleMtlID.GetCount());
  try {
    AttributeRange run;
    for (std::uint64_t f = 0; f < t; ++f) {
      const std::uint32_t id = TriangleMtlID[f];
      if (f == 0) {
        run = {id, 0, 0};
      } else if (id != run.ID) {
        AttributeRanges.push_back(run);
        // The new run starts with a count of 0 because the increment below counts its first face
        // as well.
        run = {id, static_cast<std::uint32_t>(f), 0};
      }
      ++run.FaceCount;
    }
    // The loop stores a run only when the id changes, so the last one is still pending here.
    if (t > 0) AttributeRanges.push_back(run);
  } catch (const std::bad_alloc&) {
    return QV_E_OUT_OF_MEMORY;
  }
  return QV_OK;
}

// Gives each distinct combination of corner indices one render vertex. Two triangles sharing an
// edge, with equal normal indices along it, have 6 corners but 4 vertices; if the normals differ
// along the edge, its corners stay separate and there are 6. Afterwards VertexTriIndex maps
// corners to vertices, and the vertex maps lead from a vertex back to its attribute indices.
Result CTriMeshData::BuildRenderVertices(CProgress* progress) {
  if (TriangleQuantity == 0) return QV_E_INVALID_ARG;
  const std::uint64_t corners = XYZTriIndex.GetCount();
  if (corners < 3ull * TriangleQuantity) return QV_E_BAD_DATA;
  if (corners > UINT32_MAX) return QV_E_OUT_OF_MEMORY;  // corners are numbered in 32 bits
  {
    ProgressStep step(progress, 0.1f);
    QV_TRY(VertexTriIndex.Assign(corners, nullptr));
  }
  try {
    // Each corner's key: its position, normal and colour indices (of the
    // lists there are), then its entry of each UVW map with a corner list,
    // at most 12 words.
    const CBuffer<std::uint32_t>* lists[] = {&XYZTriIndex, &NormalTriIndex, &ColorTriIndex};
    std::vector<const CBuffer<std::uint32_t>*> words;
    for (const CBuffer<std::uint32_t>* l : lists)
      if (!l->IsEmpty()) words.push_back(l);
    for (const auto& map : UvwMaps) {
      const CUvwMapData* d = map ? map->GetMapData() : nullptr;
      // With position, normal and colour lists all present, nine words are left for UVW maps. Maps
      // beyond the limit do not take part in telling corners apart.
      if (d != nullptr && !d->UVWTriIndex.IsEmpty() && words.size() < 12) words.push_back(&d->UVWTriIndex);
    }
    const std::size_t width = words.size();
    // The vector starts zeroed, so a list shorter than the corner count contributes 0 for the
    // corners it lacks.
    std::vector<std::uint32_t> keys(corners * width);
    std::optional<ProgressStep> step;
    step.emplace(progress, 0.3f);
    for (std::size_t w = 0; w < width; ++w) {
      const CBuffer<std::uint32_t>& l = *words[w];
      const std::uint64_t n = std::min(corners, l.GetCount());
      // Keys are stored row by row, one row of width words per corner, which is the layout the
      // numbering below and the read-back by holder both use.
      for (std::uint64_t c = 0; c < n; ++c) keys[c * width + w] = l[c];
    }
    step.reset();
    step.emplace(progress, 0.2f);
    // VertexTriIndex receives the vertex number of each corner, and holder names for each vertex
    // one corner whose key stands for it.
    const std::vector<std::uint32_t> holder =
        detail::NumberDistinctRows(keys.data(), corners, width, VertexTriIndex.GetData());
    const std::uint64_t v = holder.size();
    QV_TRY(AllocateVertexMaps(v));
    for (auto& map : UvwMaps) {
      CUvwMapData* d = map ? map->GetMapData() : nullptr;
      if (d != nullptr && !d->UVWTriIndex.IsEmpty()) QV_TRY(d->VertexUVWMap.Assign(v, nullptr));
    }
    step.reset();
    step.emplace(progress, 0.2f);
    CBuffer<std::uint32_t>* maps[] = {&VertexXYZMap, &VertexNormalMap, &VertexColorMap};
    for (std::uint64_t i = 0; i < v; ++i) {
      // holder[i] is a corner number, so it is widened before being multiplied by the row width to
      // find that corner's key.
      const std::uint32_t* key = &keys[std::size_t{holder[i]} * width];
      std::size_t w = 0;
      for (std::size_t m = 0; m < 3; ++m)
        if (!lists[m]->IsEmpty()) {
          // w must advance for every list that was put in the key, even when there is no map to
          // store the word in; otherwise the later words would be read as the wrong attribute.
          const std::uint32_t word = key[w++];
          if (!maps[m]->IsEmpty()) (*maps[m])[i] = word;
        }
      for (auto& map : UvwMaps) {
        // The maps are visited in the order and under the test used to build the key, so w stays
        // in step. Once the words run out, the remaining maps were left out of the key and have
        // nothing to read.
        if (w >= width) break;
        CUvwMapData* d = map ? map->GetMapData() : nullptr;
        if (d == nullptr || d->UVWTriIndex.IsEmpty()) continue;
        d->VertexUVWMap[i] = key[w++];
      }
    }
    step.reset();
    step.emplace(progress, 0.2f);
    // This has to come last, as it reads the finished VertexTriIndex and takes its vertex count
    // from VertexXYZMap.
    QV_TRY(BuildTangentIndex(VertexXYZMap.GetCount(), progress));
  } catch (const std::bad_alloc&) {
    return QV_E_OUT_OF_MEMORY;
  }
  SetModified(true);
  return QV_OK;
}

// Stores for each vertex the corners of the first face that uses it. With faces {0, 1, 2} and {2,
// 1, 3}, vertices 0 to 2 get the first face and vertex 3 the second.
Result CTriMeshData::BuildTangentIndex(std::uint64_t vertexCount, CProgress* progress) {
  ProgressStep whole(progress, 1.0f);
  if (vertexCount == 0) return QV_OK;
  QV_TRY(TangentIndices.Assign(vertexCount, nullptr));
  // This allocation can throw std::bad_alloc, which is not caught here; BuildRenderVertices calls
  // from inside its own try block.
  std::vector<bool> covered(vertexCount, false);
  std::uint64_t count = 0;
  const std::uint64_t t = std::min<std::uint64_t>(TriangleQuantity, VertexTriIndex.GetCount() / 3);
  const std::uint64_t hundreds = TriangleQuantity / 100;
  // The loop ends as soon as every vertex has a face, so on many meshes the later faces are not
  // looked at.
  for (std::uint64_t f = 0; f < t && count < vertexCount; ++f) {
    // The temporary opens and closes its range at once, giving one tick per full hundred faces:
    // 250 faces tick at f = 99 and 199, each for 1/2. Below 100 faces there is no tick, and the
    // test also avoids dividing by zero.
    if (f % 100 == 99 && hundreds != 0) ProgressStep(progress, 1.0f / static_cast<float>(hundreds));
    const std::uint32_t a = VertexTriIndex[3 * f], b = VertexTriIndex[3 * f + 1], c = VertexTriIndex[3 * f + 2];
    for (std::uint32_t vtx : {a, b, c}) {
      if (vtx >= vertexCount || covered[vtx]) continue;
      TangentIndices[vtx] = TangentIndex{a, b, c};
      covered[vtx] = true;
      ++count;
    }
  }
  return QV_OK;
}

// Checks that non-empty lists have the exact length the face count calls for and that stored
// indices stay inside the array they point into. Empty lists pass, since the attributes are
// optional. Nothing is repaired; the first mismatch gives QV_E_BAD_DATA.
Result CTriMeshData::ValidateIndices() const {
  const std::uint64_t t = TriangleQuantity, corners = 3 * t;
  const auto check = [](const CBuffer<std::uint32_t>& list, std::uint64_t length, std::uint64_t bound) {
    if (list.IsEmpty()) return true;
    if (list.GetCount() != length) return false;
    for (std::uint32_t i : list)
      if (i >= bound) return false;
    return true;
  };
  // The length of VertexXYZMap serves as the number of render vertices: it bounds VertexTriIndex
  // and the tangent faces, and sets the length of each VertexUVWMap.
  const std::uint64_t v = VertexXYZMap.GetCount();
  if (!check(XYZTriIndex, corners, XYZ.GetCount()) || !check(NormalTriIndex, corners, Normal.GetCount()) ||
      !check(ColorTriIndex, corners, Color.GetCount()) || !check(VertexTriIndex, corners, v))
    return QV_E_BAD_DATA;
  if ((!TriangleMtlID.IsEmpty() && TriangleMtlID.GetCount() != t) || (!Smooth.IsEmpty() && Smooth.GetCount() != t))
    return QV_E_BAD_DATA;
  for (const auto& map : UvwMaps) {
    const CUvwMapData* d = map ? map->GetMapData() : nullptr;
    if (d == nullptr) continue;
    if (!check(d->UVWTriIndex, corners, map->UVW.GetCount()) || !check(d->VertexUVWMap, v, map->UVW.GetCount()))
      return QV_E_BAD_DATA;
  }
  // Tests values only, not lengths, so an empty map passes.
  const auto inRange = [](const CBuffer<std::uint32_t>& map, std::uint64_t bound) {
    for (std::uint32_t i : map)
      if (i >= bound) return false;
    return true;
  };
  if (!inRange(VertexXYZMap, XYZ.GetCount()) || !inRange(VertexNormalMap, Normal.GetCount()) ||
      !inRange(VertexColorMap, Color.GetCount()))
    return QV_E_BAD_DATA;
  for (const TangentIndex& ti : TangentIndices)
    if (ti.IndexA >= v || ti.IndexB >= v || ti.IndexC >= v) return QV_E_BAD_DATA;
  // The sum is taken in 64 bits; in 32 bits a start of 4294967295 with a count of 2 would wrap to
  // 1 and pass.
  for (const AttributeRange& r : AttributeRanges)
    if (std::uint64_t(r.FaceStart) + r.FaceCount > t) return QV_E_BAD_DATA;
  return QV_OK;
}

namespace {

// this list (or zeros when absent) followed by the other's entries raised by
// `raise` (or zeros when absent); both absent stays absent.
Result AppendList(CBuffer<std::uint32_t>& mine, std::uint64_t mineLength, const CBuffer<std::uint32_t>& theirs,
                  std::uint64_t theirLength, std::uint32_t raise) {
  if (mine.IsEmpty() && theirs.IsEmpty()) return QV_OK;
  CBuffer<std::uint32_t> out;
  if (mineLength + theirLength == 0) return QV_OK;
  // The result is given its full length even when one side has no list, so entries stay aligned
  // with faces. If this mesh has 2 faces without materials and the other has 1 face with material
  // 5, the list becomes {0, 0, 5}.
  QV_TRY(out.Assign(mineLength + theirLength, nullptr));
  for (std::uint64_t i = 0; i < mineLength && i < mine.GetCount(); ++i) out[i] = mine[i];
  if (!theirs.IsEmpty())
    for (std::uint64_t i = 0; i < theirLength && i < theirs.GetCount(); ++i) out[mineLength + i] = theirs[i] + raise;
  mine.TakeFrom(out);
  return QV_OK;
}

}  // namespace

// Appends the other mesh's faces after this mesh's own. Here the lists are joined and the incoming
// indices shifted; the transform itself is handed to CGeometryData, called last.
Result CTriMeshData::AppendTransformed(const CBase* otherBase, const CTransform<float>& transform) {
  const auto* other = ObjectCast<CTriMeshData>(const_cast<CBase*>(otherBase));
  if (other == nullptr) return QV_E_BAD_DATA;
  // UVW maps are joined pairwise by position, so both meshes must have the same number of them.
  // The test comes before any change to this mesh.
  if (other->UvwMaps.size() != UvwMaps.size()) return QV_E_FAIL;
  const std::uint64_t t0 = TriangleQuantity, t1 = other->TriangleQuantity;
  // These counts are taken before the arrays grow, because they are the offsets for the incoming
  // indices: with 4 positions here, the other mesh's index 2 becomes 6.
  const auto nXYZ = static_cast<std::uint32_t>(XYZ.GetCount());
  const auto nSmooth = static_cast<std::uint32_t>(Smooth.GetCount());
  const auto nNormal = static_cast<std::uint32_t>(Normal.GetCount());
  const auto nColor = static_cast<std::uint32_t>(Color.GetCount());
  QV_TRY(AppendList(TriangleMtlID, t0, other->TriangleMtlID, t1, 0));
  VertexSmoothNormalMap.Clear();
  VertexSmoothNormalFlag.Clear();
  // The source mesh loses these two maps as well, so the append does not leave it untouched.
  const_cast<CTriMeshData*>(other)->VertexSmoothNormalMap.Clear();
  const_cast<CTriMeshData*>(other)->VertexSmoothNormalFlag.Clear();
  QV_TRY(AppendList(XYZTriIndex, 3 * t0, other->XYZTriIndex, 3 * t1, nXYZ));
  QV_TRY(AppendList(Smooth, t0, other->Smooth, t1, nSmooth));
  QV_TRY(AppendList(NormalTriIndex, 3 * t0, other->NormalTriIndex, 3 * t1, nNormal));
  QV_TRY(AppendList(ColorTriIndex, 3 * t0, other->ColorTriIndex, 3 * t1, nColor));
  for (std::size_t i = 0; i < UvwMaps.size(); ++i)
    if (UvwMaps[i] && other->UvwMaps[i]) UvwMaps[i]->Append(*other->UvwMaps[i]);
  // The face count is raised only after the lists have been joined, and t0 keeps the old value for
  // the lengths used above.
  TriangleQuantity = static_cast<std::uint32_t>(t0 + t1);
  // The render vertices and tangent faces described the old faces only; they
  // are dropped so that nothing indexes past them (BuildRenderVertices makes
  // them again).
  VertexTriIndex.Clear();
  TangentIndices.Clear();
  return CGeometryData::AppendTransformed(other, transform);
}

// ---------------------------------------------------------------- object protocol

CBase* CTriMeshData::FindObject(const ObjectFilter& filter) {
  // The inherited part is searched first, so a match there wins over one in the UVW maps.
  if (CBase* found = CGeometryData::FindObject(filter)) return found;
  for (const auto& m : UvwMaps)
    if (m)
      if (CBase* found = m->FindObject(filter)) return found;
  return nullptr;
}

void CTriMeshData::CollectObjects(std::vector<CBase*>& out, const ObjectFilter& filter) {
  CGeometryData::CollectObjects(out, filter);
  for (const auto& m : UvwMaps)
    if (m) m->CollectObjects(out, filter);
}

bool CTriMeshData::MarkByIdSet(const ObjectIdSet& ids) {
  bool found = CGeometryData::MarkByIdSet(ids);
  for (const auto& m : UvwMaps)
    if (m) found |= m->MarkByIdSet(ids);
  SetMarked(found);
  return found;
}

void CTriMeshData::ClearMarks() {
  CGeometryData::ClearMarks();
  for (const auto& m : UvwMaps)
    if (m) m->ClearMarks();
}

Result CTriMeshData::RelinkByName(CBase* root) {
  QV_TRY(CTelra::RelinkByName(root));
  for (const auto& m : UvwMaps)
    if (m) QV_TRY(m->RelinkByName(root));
  return QV_OK;
}

Result CTriMeshData::Clone(CPointer<CBase>& out) const {
  return CloneByCopy(*this, out);
}

Result CTriMeshData::CloneWithMap(CPointer<CBase>& clone, CloneMap& map, void* context) const {
  const Result r = CGeometryData::CloneWithMap(clone, map, context);
  // QV_NOTHING from the base class also ends the call, so the maps are cloned only when the base
  // reports real work.
  if (Failed(r) || r == QV_NOTHING) return r;
  auto* target = ObjectCast<CTriMeshData>(clone.Get());
  if (target == nullptr) return QV_E_BAD_DATA;
  // Empty slots are skipped, so the clone's maps close up and may sit at lower positions than in
  // the source.
  for (const auto& m : UvwMaps) {
    if (!m) continue;
    CPointer<CBase> c;
    QV_TRY(m->CloneWithMap(c, map, context));
    if (auto* cm = ObjectCast<CUvwMap>(c.Get()); cm != nullptr && target->AddUvwMap(cm) == QV_OK)
      target->SetModified(true);
  }
  return QV_OK;
}

// Overwrites the target's triangle data with copies of the lists, but copies only the pointers of
// the UVW maps, so both meshes then refer to the same map objects.
Result CTriMeshData::CopyTo(CBase* target, std::vector<CPointer<CBase>>& displaced) const {
  QV_TRY(CGeometryData::CopyTo(target, displaced));
  auto* t = ObjectCast<CTriMeshData>(target);
  if (t == nullptr) return QV_E_BAD_DATA;
  // Without this test, copying onto itself would report the mesh's own maps as displaced.
  if (t == this) return QV_OK;
  t->TriangleQuantity = TriangleQuantity;
  t->TriangleMtlID = TriangleMtlID;
  t->Smooth = Smooth;
  t->XYZTriIndex = XYZTriIndex;
  t->NormalTriIndex = NormalTriIndex;
  t->ColorTriIndex = ColorTriIndex;
  t->VertexTriIndex = VertexTriIndex;
  t->TangentIndices = TangentIndices;
  // The target's old maps are handed to the caller before the assignment below removes them from
  // the target.
  for (const auto& m : t->UvwMaps)
    if (m) displaced.emplace_back(m.Get());
  t->UvwMaps = UvwMaps;
  t->AttributeRanges = AttributeRanges;
  return QV_OK;
}

namespace {

// Reads a presence flag and then, only if it is set, count entries. The count comes from the
// caller, and an absent list is left as it was.
Result ReadPresentList(CIoStream& stream, CBuffer<std::uint32_t>& list, std::uint64_t count) {
  std::uint32_t present = 0;
  QV_TRY(ReadU32(stream, present));
  if (present != 0) QV_TRY(LoadCountedBuffer(stream, list, count));
  return QV_OK;
}

}  // namespace

// Reads the part of the record shared by both load paths. It fills the lists but does not check
// their indices, which is left to PostLoad.
Result CTriMeshData::LoadTriangleBody(CIoStream& stream, CMemberLink& link) {
  QV_TRY(ReadU32(stream, TriangleQuantity));
  const std::uint64_t t = TriangleQuantity;
  QV_TRY(ReadPresentList(stream, XYZTriIndex, 3 * t));
  QV_TRY(ReadPresentList(stream, NormalTriIndex, 3 * t));
  QV_TRY(ReadPresentList(stream, ColorTriIndex, 3 * t));
  QV_TRY(ReadPresentList(stream, VertexTriIndex, 3 * t));
  QV_TRY(ReadPresentList(stream, TriangleMtlID, t));
  QV_TRY(ReadPresentList(stream, Smooth, t));
  std::uint32_t maps = 0;
  QV_TRY(ReadU32(stream, maps));
  std::vector<std::uint64_t> ids;
  QV_TRY(ReadArray(stream, ids, maps));
  if (maps != 0) {
    UvwMaps.clear();
    // Creates one empty slot per stored reference; the ids go to the link, and ResolveReferences
    // fills the slots later.
    UvwMaps.resize(maps);
  }
  for (std::uint64_t id : ids) link.AppendReference(id);
  std::uint32_t present = 0;
  QV_TRY(ReadU32(stream, present));
  // The length of this array is not stored with it but taken from VertexXYZMap, so
  // CGeometryData::Load has to run before this function.
  if (present != 0) QV_TRY(LoadCountedBuffer(stream, TangentIndices, VertexXYZMap.GetCount()));
  std::uint32_t ranges = 0;
  QV_TRY(ReadU32(stream, ranges));
  if (ranges != 0) {
    std::vector<AttributeRange> read;
    QV_TRY(ReadArray(stream, read, ranges));
    AttributeRanges = std::move(read);
  }
  return QV_OK;
}

Result CTriMeshData::Load(CIoStream& stream, CMemberLink& link, CProgress* progress) {
  if (StreamVersion(stream) <= 301) return CTriMeshData::LoadLegacy(stream, link, progress);
  QV_TRY(CGeometryData::Load(stream, link, progress));
  return LoadTriangleBody(stream, link);
}

// Differs from the newer layout only in the class version that stands between the inherited part
// and the triangle body.
Result CTriMeshData::LoadLegacy(CIoStream& stream, CMemberLink& link, CProgress* progress) {
  QV_TRY(CGeometryData::Load(stream, link, progress));
  QV_TRY(ReadClassVersion(rtti::CTriMeshData, stream));
  return LoadTriangleBody(stream, link);
}

Result CTriMeshData::ResolveReferences(CIoStream& stream, CMemberLink& link) {
  QV_TRY(CGeometryData::ResolveReferences(stream, link));
  // References are taken in the order their ids were appended, so the inherited part must resolve
  // its own first and the slots must be walked from front to back.
  for (auto& m : UvwMaps) ResolveNextReference(stream, link, m);
  return QV_OK;
}

Result CTriMeshData::PostLoad(CIoStream& stream) {
  // Indices from a file are checked once every reference is in place, so
  // that no later operation reads or writes past an array.
  QV_TRY(ValidateIndices());
  return CGeometryData::PostLoad(stream);
}

Result CTriMeshData::CollectForSave(CIoStream& stream, void* context) {
  const Result r = CGeometryData::CollectForSave(stream, context);
  if (Failed(r) || r == QV_NOTHING) return r;
  for (const auto& m : UvwMaps)
    if (m) QV_TRY(m->CollectForSave(stream, context));
  return QV_OK;
}

// All length checks come before the first write, so a mesh that fails them leaves nothing in the
// stream.
Result CTriMeshData::Save(CIoStream& stream, CProgress* progress) const {
  const std::uint64_t t = TriangleQuantity;
  // Lists are written with the lengths the face count gives; a list of any
  // other length would make the record disagree with itself.
  for (const CBuffer<std::uint32_t>* l : {&XYZTriIndex, &NormalTriIndex, &ColorTriIndex, &VertexTriIndex})
    if (!l->IsEmpty() && l->GetCount() != 3 * t) return QV_E_BAD_DATA;
  for (const CBuffer<std::uint32_t>* l : {&TriangleMtlID, &Smooth})
    if (!l->IsEmpty() && l->GetCount() != t) return QV_E_BAD_DATA;
  if (!TangentIndices.IsEmpty() && TangentIndices.GetCount() != VertexXYZMap.GetCount()) return QV_E_BAD_DATA;
  QV_TRY(CGeometryData::Save(stream, progress));
  QV_TRY(WriteValue(stream, TriangleQuantity));
  for (const CBuffer<std::uint32_t>* l :
       {&XYZTriIndex, &NormalTriIndex, &ColorTriIndex, &VertexTriIndex, &TriangleMtlID, &Smooth}) {
    QV_TRY(WriteValue<std::uint32_t>(stream, l->IsEmpty() ? 0u : 1u));
    if (t != 0) QV_TRY(WriteBufferData(stream, *l));
  }
  QV_TRY(WriteValue(stream, static_cast<std::uint32_t>(UvwMaps.size())));
  for (const auto& m : UvwMaps) QV_TRY(WriteObjectReference(stream, m.Get()));
  QV_TRY(WriteValue<std::uint32_t>(stream, TangentIndices.IsEmpty() ? 0u : 1u));
  QV_TRY(WriteBufferData(stream, TangentIndices));
  QV_TRY(WriteValue(stream, static_cast<std::uint32_t>(AttributeRanges.size())));
  if (!AttributeRanges.empty())
    QV_TRY(stream.Write(AttributeRanges.data(), AttributeRanges.size() * sizeof(AttributeRange)));
  return QV_OK;
}

void CTriMeshData::DescribeMembers(IMemberVisitor& visitor) {
  visitor.BeginGroup(u"CTriMeshData Member");
  visitor.EnterGroup();
  visitor.MemberUInt(u"TriangleQuantity", &TriangleQuantity, true);
  visitor.BeginList(u"TangentIndex", static_cast<std::int32_t>(TangentIndices.GetCount()));
  visitor.EnterGroup();
  for (std::uint64_t i = 0; i < TangentIndices.GetCount(); ++i) {
    visitor.BeginListItem(static_cast<std::int32_t>(i));
    visitor.EnterGroup();
    visitor.MemberUInt(u"IndexA ", &TangentIndices[i].IndexA, false);
    visitor.MemberUInt(u"IndexB ", &TangentIndices[i].IndexB, false);
    visitor.MemberUInt(u"IndexC ", &TangentIndices[i].IndexC, false);
    visitor.LeaveGroup();
  }
  visitor.LeaveGroup();
  visitor.BeginList(u"AttributeRanges", static_cast<std::int32_t>(AttributeRanges.size()));
  visitor.EnterGroup();
  for (std::size_t i = 0; i < AttributeRanges.size(); ++i) {
    visitor.BeginListItem(static_cast<std::int32_t>(i));
    visitor.EnterGroup();
    visitor.MemberUInt(u"ID", &AttributeRanges[i].ID, false);
    visitor.MemberUInt(u"FaceStart", &AttributeRanges[i].FaceStart, false);
    visitor.MemberUInt(u"FaceCount", &AttributeRanges[i].FaceCount, false);
    visitor.LeaveGroup();
  }
  visitor.LeaveGroup();
  // Closes the class's own group before the base class describes its members, so the two groups
  // stand side by side rather than nested.
  visitor.LeaveGroup();
  CGeometryData::DescribeMembers(visitor);
}

void CTriMeshData::EnumReferences(IReferenceVisitor& visitor) {
  for (const auto& m : UvwMaps) visitor.Visit(m.Get(), true);
  CGeometryData::EnumReferences(visitor);
}

// Swaps the base object's size for this class's size and adds the array contents: 2 faces with
// only position and normal lists add 4 * (6 + 6) = 48 bytes. UVW maps count as 8-byte pointers,
// without the data behind them.
std::uint64_t CTriMeshData::GetMemorySize() const {
  return CGeometryData::GetMemorySize() + sizeof(CTriMeshData) - sizeof(CGeometryData) +
         4 * (TriangleMtlID.GetCount() + Smooth.GetCount() + XYZTriIndex.GetCount() + NormalTriIndex.GetCount() +
              ColorTriIndex.GetCount() + VertexTriIndex.GetCount()) +
         8 * UvwMaps.size() + 12 * TangentIndices.GetCount() + 12 * AttributeRanges.size();
}

// One filled map slot is enough; empty slots do not count, and without any map the base class
// decides.
bool CTriMeshData::HasCustomData() const {
  for (const auto& m : UvwMaps)
    if (m) return true;
  return CGeometryData::HasCustomData();
}

Result CTriMeshData::GatherDataUpdate(DataUpdateSet& set, QVTime time, bool force, bool clearDepthDirty,
                                      bool onlyMarked) {
  QV_TRY(CTelra::GatherDataUpdate(set, time, force, clearDepthDirty, onlyMarked));
  // Each map is scheduled as a dependent object after the mesh's own update has been gathered, and
  // a failure stops before the remaining maps.
  for (const auto& m : UvwMaps)
    if (m) QV_TRY(ScheduleDependentDataUpdate(m.Get(), set, time, force, clearDepthDirty, onlyMarked));
  return QV_OK;
}

}  // namespace QV
