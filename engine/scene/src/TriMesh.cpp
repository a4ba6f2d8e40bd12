/*
 * Implements a triangle mesh whose world positions and normals are worked out on first use.
 * EvaluateData copies the local arrays into the world buffers and clears atomic flags;
 * UpdateWorldXYZ and UpdateNormals later transform the buffers in place, each under its own mutex.
 * Picking reads the world buffer when it is ready and otherwise can move the ray into the mesh's
 * frame. The level setters keep one list of attachments for each level of detail. Loading handles
 * several file layouts and queues ids that ResolveReferences takes back in the same order, after
 * which PostLoad checks the active indices.
 */
#include "qv/scene/TriMesh.h"

#include <algorithm>
#include <new>

#include <oneapi/tbb/blocked_range.h>
#include <oneapi/tbb/parallel_reduce.h>

#include "qv/object/ClassCreator.h"

namespace QV {

CTriMesh::CTriMesh() = default;

// Takes over settings only. Clone adds the active indices and ranges, CloneWithMap the
// attachments, and world data starts afresh.
CTriMesh::CTriMesh(const CTriMesh& other)
    : CGeometry(other),
      LodParam0(other.LodParam0),
      LodParam1(other.LodParam1),
      ShowEdge(other.ShowEdge),
      ShowNormal(other.ShowNormal),
      CastGI(other.CastGI),
      SubdivisionEnable(other.SubdivisionEnable),
      RealtimeLevel(other.RealtimeLevel),
      FinalRenderLevel(other.FinalRenderLevel),
      VtxBoundaryInterplation(other.VtxBoundaryInterplation),
      UvLinearInterplation(other.UvLinearInterplation),
      SmoothMesh(other.SmoothMesh),
      FilmBaseMesh(other.FilmBaseMesh) {}

CTriMesh::~CTriMesh() {
  // Comes first, while the members of this class are still intact for anyone who is told.
  NotifyDestroyed();
  ActiveAttributeRanges.clear();
  ActiveIndexBuffer.Clear();
  LodAttachments.clear();
}

Result CTriMesh::CreateInstance(CPointer<CBase>& out) { return CreateObjectOf<CTriMesh>(out); }

void CTriMesh::ResetAttachments(std::size_t lists) {
  // Clearing first matters: resize alone would keep the old attachments in the lists that remain,
  // for example two filled lists when going from three levels to two.
  LodAttachments.clear();
  LodAttachments.resize(lists);
}

// ---------------------------------------------------------------- levels of detail

Result CTriMesh::SetGeometryData(CGeometryData* data) {
  // The base goes first, so a refused data object leaves the attachments as they were. One level
  // remains, hence one empty list.
  QV_TRY(CGeometry::SetGeometryData(data));
  ResetAttachments(1);
  return QV_OK;
}

Result CTriMesh::SetLodDatas(const std::vector<CGeometryData*>& datas) {
  QV_TRY(CGeometry::SetLodDatas(datas));
  ResetAttachments(datas.size());
  return QV_OK;
}

Result CTriMesh::AddLodData(CGeometryData* data) {
  QV_TRY(CGeometry::AddLodData(data));
  try {
    // Adds an empty list for the new level, so list and level keep the same index.
    LodAttachments.emplace_back();
  } catch (const std::bad_alloc&) {
    return QV_E_OUT_OF_MEMORY;
  }
  return QV_OK;
}

Result CTriMesh::ReplaceLodData(CGeometryData* oldData, CGeometryData* newData) {
  const Result r = CGeometry::ReplaceLodData(oldData, newData);
  // Callers see plain success when the base reports that there was nothing to do.
  return r == QV_NOTHING ? QV_OK : r;
}

Result CTriMesh::ReplaceLodDataAt(std::size_t index, CGeometryData* data) {
  const Result r = SetLodDataAt(index, data);
  return Failed(r) ? r : QV_OK;
}

Result CTriMesh::SetActiveIndexBuffer(const CBuffer<std::uint32_t>& buffer) {
  // Compares storage, not contents: handing the mesh its own buffer skips the copy but still marks
  // it modified.
  if (buffer.GetData() != ActiveIndexBuffer.GetData()) {
    if (buffer.IsEmpty())
      ActiveIndexBuffer.Clear();
    else
      QV_TRY(ActiveIndexBuffer.Assign(buffer.GetCount(), buffer.GetData()));
  }
  SetModified(true);
  return QV_OK;
}

Result CTriMesh::SetActiveAttributeRanges(const std::vector<AttributeRange>& ranges) {
  try {
    ActiveAttributeRanges = ranges;
  } catch (const std::bad_alloc&) {
    return QV_E_OUT_OF_MEMORY;
  }
  SetModified(true);
  return QV_OK;
}

Result CTriMesh::UpdateLod(ILodSelector* selector) {
  // With fewer than two levels there is nothing to choose. The check also keeps the subtraction
  // below from wrapping around at zero levels.
  if (selector == nullptr || GetDataCount() < 2) return QV_NOTHING;
  // Clamps the choice to the last level: with three levels, an answer of 7 becomes 2.
  CurrLod = std::min<std::uint64_t>(selector->ChooseLod(*this), GetDataCount() - 1);
  return QV_OK;
}

// Bakes the world positions into the mesh data. WorldXYZ must already hold world positions:
// straight after EvaluateData it is still a copy of the local ones, and nothing is transformed
// forward here.
Result CTriMesh::ApplyWorldVertexBuffer() {
  CTriMeshData* data = GetMeshData(0);
  if (data == nullptr) return QV_E_BAD_DATA;
  if (WorldXYZ.GetCount() != data->XYZ.GetCount()) return QV_E_BAD_DATA;
  // The world vertices go back into the mesh's own frame, so that the mesh
  // shows them where they are under its current world matrix.
  CMatrix4<float> toLocal;
  // A matrix without an inverse is refused before the first vertex is written.
  if (!WorldMatrix.Inverse(toLocal)) return QV_E_BAD_DATA;
  for (std::size_t i = 0; i < WorldXYZ.GetCount(); ++i) data->XYZ[i] = toLocal.TransformCoord(WorldXYZ[i]);
  data->UpdateBound();
  data->SetModified(true);
  SetModified(true);
  return QV_OK;
}

// ---------------------------------------------------------------- lazy world data

Result CTriMesh::EvaluateData(QVTime time) {
  // Emptied before the controls run further down, so updaters queued during that run are kept for
  // this evaluation.
  PendingUpdaters.clear();
  NormalUpdated.store(false, std::memory_order_release);
  WorldXYZUpdated.store(false, std::memory_order_release);
  UpdatersUpdated.store(false, std::memory_order_release);
  if (CGeometryData* data = GetData(0)) {
    // Storage is replaced only when the count changes. The copies below rely on equal sizes.
    if (WorldXYZ.GetCount() != data->XYZ.GetCount()) {
      if (data->XYZ.IsEmpty())
        WorldXYZ.Clear();
      else
        QV_TRY(AllocateWorldXYZ(data->XYZ.GetCount()));
    }
    if (WorldNormal.GetCount() != data->Normal.GetCount()) {
      if (data->Normal.IsEmpty())
        WorldNormal.Clear();
      else
        QV_TRY(AllocateWorldNormal(data->Normal.GetCount()));
    }
    // These are still local coordinates; the world matrix is applied later by UpdateWorldXYZ and
    // UpdateNormals.
    std::copy(data->XYZ.begin(), data->XYZ.end(), WorldXYZ.begin());
    std::copy(data->Normal.begin(), data->Normal.end(), WorldNormal.begin());
  }
  // Runs after the copy, which would otherwise overwrite anything a control writes to the world
  // buffers.
  QV_TRY(CTelra::EvaluateData(time));
  EvaluatedOnce = true;
  return QV_OK;
}

// Brings WorldXYZ into world space at most once for each evaluation, from whichever thread asks
// first. With updatersOnly it stops after the updaters, and a later full call does just the matrix
// step.
void CTriMesh::UpdateWorldXYZ(bool updatersOnly) {
  if (WorldXYZUpdated.load(std::memory_order_acquire)) return;
  std::lock_guard<std::mutex> lock(WorldXYZLock);
  // Asked again under the lock, because another thread may have finished the work while this one
  // waited. A second pass would apply the matrix twice.
  if (WorldXYZUpdated.load(std::memory_order_acquire)) return;
  if (!UpdatersUpdated.load(std::memory_order_acquire)) {
    // Updaters run with WorldXYZLock held, and std::mutex is not recursive, so an updater must not
    // call anything that takes this lock again.
    for (const Updater& u : PendingUpdaters)
      if (u) u();
    UpdatersUpdated.store(true, std::memory_order_release);
    // A skin leaves world positions behind.
    if (WorldXYZUpdated.load(std::memory_order_acquire)) return;
  }
  if (!updatersOnly) {
    const CMatrix4<float> m = WorldMatrix;
    for (CVector3<float>& p : WorldXYZ) p = m.TransformCoord(p);
    // Set last and with release order, so a thread that sees the flag without locking also sees
    // the finished positions.
    WorldXYZUpdated.store(true, std::memory_order_release);
  }
}

void CTriMesh::InvalidateWorldXYZ() {
  // Waits for a transform in progress; without the lock, that transform could set the flag again
  // right after it was cleared.
  std::lock_guard<std::mutex> lock(WorldXYZLock);
  WorldXYZUpdated.store(false, std::memory_order_release);
}

// Fills WorldNormal once for each evaluation, either by rebuilding from the faces or by turning
// the copied local normals.
void CTriMesh::UpdateNormals() {
  if (WorldNormal.IsEmpty() || NormalUpdated.load(std::memory_order_acquire)) return;
  std::lock_guard<std::mutex> lock(WorldNormalLock);
  if (NormalUpdated.load(std::memory_order_acquire)) return;
  // Rebuilt normals come from world positions, so those must be finished first. WorldXYZLock is
  // thus taken inside WorldNormalLock; code that holds the former must not ask for the latter.
  UpdateWorldXYZ(false);
  CTriMeshData* data = GetMeshData(0);
  if (ReCalculateNormal && data != nullptr) {
    // The result is already in world space and needs no matrix. The request is used up, so the
    // next evaluation transforms the stored normals again unless it is renewed.
    AccumulateFaceNormals(WorldXYZ, WorldNormal, data->XYZTriIndex, data->NormalTriIndex);
    ReCalculateNormal = false;
  } else if (!ReCalculateNormal) {
    CMatrix3<float> inv;
    // Normals need the inverse transpose to stay perpendicular under uneven scaling. With x
    // doubled, the tangent (1,-1,0) becomes (2,-1,0) and the normal (1,1,0) becomes (0.5,1,0),
    // whose dot product is still 0.
    WorldMatrix.GetMatrix3().Inverse(inv);
    const CMatrix3<float> it = inv.Transposed();
    for (CVector3<float>& n : WorldNormal) n = it.Transform(n);
  }
  NormalUpdated.store(true, std::memory_order_release);
}

// ---------------------------------------------------------------- picking

namespace {

// Whether every face index names a position; file data is checked on load,
// but callers may have edited the arrays since.
bool FacesAreValid(const CBuffer<std::uint32_t>& indices, std::uint64_t faces, std::uint64_t positions) {
  // Checked first, since the scan below reads three indices for each face.
  if (indices.GetCount() < 3 * faces) return false;
  // The largest index alone decides: two faces with a highest index of 3 need at least four
  // positions. The maximum is order-independent, so the ranges can be scanned in parallel.
  const std::uint32_t maxIndex = oneapi::tbb::parallel_reduce(
      oneapi::tbb::blocked_range<std::uint64_t>(0, 3 * faces, 1 << 16), 0u,
      [&](const oneapi::tbb::blocked_range<std::uint64_t>& r, std::uint32_t m) {
        for (std::uint64_t i = r.begin(); i != r.end(); ++i) m = std::max(m, indices[i]);
        return m;
      },
      [](std::uint32_t a, std::uint32_t b) { return std::max(a, b); });
  // Without faces the maximum stays 0, which would wrongly fail against zero positions.
  return faces == 0 || maxIndex < positions;
}

// Transforms the point and the tip of the normal and takes the difference, which cancels the
// translation. The point must still be local, so callers convert the normal before the point. A
// zero length is left undivided.
CVector3<float> ToWorldNormal(const CMatrix4<float>& m, const CVector3<float>& point, const CVector3<float>& normal) {
  CVector3<float> n = m.TransformCoord(point + normal) - m.TransformCoord(point);
  const float len = n.Length();
  if (len != 0.0f) n /= len;
  return n;
}

}  // namespace

// Chooses the positions to test and tells the caller through toLocal whether the ray has to be
// moved into the mesh's frame. Returns null when there is no data, no position, or a face index
// out of range, so the intersectors never read past the buffer.
const CBuffer<CVector3<float>>* CTriMesh::PickPositions(bool local, bool& toLocal) {
  toLocal = false;
  CTriMeshData* data = GetMeshData(0);
  if (data == nullptr) return nullptr;
  const CBuffer<CVector3<float>>* positions = nullptr;
  if (local) {
    positions = &data->XYZ;
  } else if (IsDynamic) {
    // A dynamic mesh gets its real world positions, because its updaters may have moved the
    // vertices away from the stored ones.
    if (!IsWorldXYZUpdated()) UpdateWorldXYZ(false);
    positions = &WorldXYZ;
  } else {
    positions = &WorldXYZ;
    // Until the transform has run, WorldXYZ still holds local coordinates. Moving one ray by the
    // inverse matrix is cheaper than moving every vertex.
    toLocal = !IsWorldXYZUpdated();
  }
  if (positions->IsEmpty() || !FacesAreValid(data->XYZTriIndex, data->TriangleQuantity, positions->GetCount()))
    return nullptr;
  return positions;
}

// Appends every hit on this mesh to hits, which may already hold hits from elsewhere. When the
// mesh cannot be tested, the answer tells whether the list has any entry at all.
bool CTriMesh::PickFacesByRay(const RayRecord& ray, bool twoSided, bool, std::vector<RayHit>& hits) {
  bool toLocal = false;
  const CBuffer<CVector3<float>>* positions = PickPositions(false, toLocal);
  if (positions == nullptr) return !hits.empty();
  CTriMeshData* data = GetMeshData(0);
  CVector3<float> origin = ray.origin, direction = ray.direction;
  CMatrix4<float> inverse;
  if (toLocal) {
    if (!WorldMatrix.Inverse(inverse)) return !hits.empty();
    origin = inverse.TransformCoord(ray.origin);
    // The difference of two transformed points gives the direction without the translation. Its
    // length follows the matrix scale, which is why distances are measured anew below.
    direction = inverse.TransformCoord(ray.origin + ray.direction) - origin;
  }
  // Marks where this mesh's hits begin, so that older entries are not converted a second time.
  const std::size_t first = hits.size();
  const bool any = IntersectTrianglesAll(origin, direction, twoSided, data->XYZTriIndex.GetData(),
                                         positions->GetData(), data->TriangleQuantity, hits);
  if (toLocal)
    for (std::size_t i = first; i < hits.size(); ++i) {
      RayHit& h = hits[i];
      // The normal goes first, as it needs the hit point while that is still local.
      h.normal = ToWorldNormal(WorldMatrix, h.point, h.normal);
      h.point = WorldMatrix.TransformCoord(h.point);
      h.distance = (h.point - ray.origin).Length();
    }
  return any;
}

// Finds the closest hit with the parallel search, which works on the caller's ray record itself.
bool CTriMesh::PickNearestFace(RayRecord& ray, bool twoSided, bool local, RayHit& hit) {
  bool toLocal = false;
  const CBuffer<CVector3<float>>* positions = PickPositions(local, toLocal);
  if (positions == nullptr) return false;
  CTriMeshData* data = GetMeshData(0);
  const CVector3<float> origin = ray.origin, direction = ray.direction;
  if (toLocal) {
    CMatrix4<float> inverse;
    // A matrix without an inverse returns here, before the ray has been changed.
    if (!WorldMatrix.Inverse(inverse)) return false;
    ray.origin = inverse.TransformCoord(origin);
    ray.direction = inverse.TransformCoord(origin + direction) - ray.origin;
  }
  const bool found = IntersectTrianglesNearestParallel(ray, data->XYZTriIndex.GetData(), positions->GetData(),
                                                       data->TriangleQuantity, twoSided, hit);
  // The caller gets its world ray back whether or not a face was hit.
  ray.origin = origin;
  ray.direction = direction;
  if (found && toLocal) {
    hit.normal = ToWorldNormal(WorldMatrix, hit.point, hit.normal);
    hit.point = WorldMatrix.TransformCoord(hit.point);
    // Measured between world points: under a uniform scale of 2, a local distance of 3 is reported
    // as 6.
    hit.distance = (hit.point - origin).Length();
  }
  return found;
}

// Gives the nearest hit as separate values and leaves the incoming ray alone. With local set, ray
// and results are both in the mesh's own frame.
bool CTriMesh::IntersectRay(const CVector3<float>& originIn, const CVector3<float>& directionIn, bool twoSided,
                            std::uint32_t& face, float& distance, CVector3<float>& point, CVector3<float>& normal,
                            bool local) {
  bool toLocal = false;
  const CBuffer<CVector3<float>>* positions = PickPositions(local, toLocal);
  if (positions == nullptr) return false;
  CTriMeshData* data = GetMeshData(0);
  CVector3<float> origin = originIn, direction = directionIn;
  if (toLocal) {
    CMatrix4<float> inverse;
    if (!WorldMatrix.Inverse(inverse)) return false;
    origin = inverse.TransformCoord(originIn);
    // Normalised here because the matrix scale would otherwise change the length of the direction.
    direction = (inverse.TransformCoord(originIn + directionIn) - origin).Normalized();
  }
  const bool found = IntersectTrianglesNearest(origin, direction, twoSided, data->XYZTriIndex.GetData(),
                                               positions->GetData(), data->TriangleQuantity, face, distance, point,
                                               normal);
  if (found && toLocal) {
    normal = ToWorldNormal(WorldMatrix, point, normal);
    point = WorldMatrix.TransformCoord(point);
    distance = (point - originIn).Length();
  }
  return found;
}

// ---------------------------------------------------------------- object protocol

CBase* CTriMesh::FindObject(const ObjectFilter& filter) {
  // The geometry part is searched before the attachments, level by level. Attachment entries may
  // be null and are skipped, here and in the functions below.
  if (CBase* found = CGeometry::FindObject(filter)) return found;
  for (const auto& list : LodAttachments)
    for (const auto& a : list)
      if (a)
        if (CBase* found = a->FindObject(filter)) return found;
  return nullptr;
}

void CTriMesh::CollectObjects(std::vector<CBase*>& out, const ObjectFilter& filter) {
  CGeometry::CollectObjects(out, filter);
  for (const auto& list : LodAttachments)
    for (const auto& a : list)
      if (a) a->CollectObjects(out, filter);
}

bool CTriMesh::MarkByIdSet(const ObjectIdSet& ids) {
  bool found = CGeometry::MarkByIdSet(ids);
  for (const auto& list : LodAttachments)
    for (const auto& a : list)
      if (a) found |= a->MarkByIdSet(ids);
  SetMarked(found);
  return found;
}

void CTriMesh::ClearMarks() {
  CGeometry::ClearMarks();
  for (const auto& list : LodAttachments)
    for (const auto& a : list)
      if (a) a->ClearMarks();
}

Result CTriMesh::RelinkByName(CBase* root) {
  if (root == nullptr) return QV_E_INVALID_ARG;
  for (const auto& list : LodAttachments)
    for (const auto& a : list)
      if (a) QV_TRY(a->RelinkByName(root));
  return CGeometry::RelinkByName(root);
}

Result CTriMesh::Clone(CPointer<CBase>& out) const {
  auto* copy = new (std::nothrow) CTriMesh(*this);
  if (copy == nullptr) return QV_E_OUT_OF_MEMORY;
  // The caller's pointer takes the copy before anything else can fail, so an early return does not
  // leak it.
  out.Reset(copy);
  if (!ActiveIndexBuffer.IsEmpty())
    QV_TRY(copy->ActiveIndexBuffer.Assign(ActiveIndexBuffer.GetCount(), ActiveIndexBuffer.GetData()));
  copy->ActiveAttributeRanges = ActiveAttributeRanges;
  return QV_OK;
}

// Clones the attachments as well, through the same map, so references between cloned objects can
// be resolved later.
Result CTriMesh::CloneWithMap(CPointer<CBase>& clone, CloneMap& map, void* context) const {
  const Result r = CGeometry::CloneWithMap(clone, map, context);
  if (Failed(r) || r == QV_NOTHING) return r;
  auto* target = ObjectCast<CTriMesh>(clone.Get());
  if (target == nullptr) return QV_E_BAD_DATA;
  target->ResetAttachments(LodAttachments.size());
  for (std::size_t i = 0; i < LodAttachments.size(); ++i)
    for (const auto& a : LodAttachments[i]) {
      CPointer<CBase> c;
      // A null attachment stays as a null entry, so places in the list match the source: A, null,
      // B gives A', null, B'.
      if (a) QV_TRY(a->CloneWithMap(c, map, context));
      target->LodAttachments[i].emplace_back(ObjectCast<CTelra>(c.Get()));
    }
  return QV_OK;
}

// Shares the attachments with the target instead of cloning them. ShowEdge and ShowNormal keep the
// target's values.
Result CTriMesh::CopyTo(CBase* target, std::vector<CPointer<CBase>>& displaced) const {
  QV_TRY(CGeometry::CopyTo(target, displaced));
  auto* t = ObjectCast<CTriMesh>(target);
  if (t == nullptr) return QV_E_BAD_DATA;
  if (t != this) t->LodAttachments = LodAttachments;
  t->LodParam0 = LodParam0;
  t->LodParam1 = LodParam1;
  t->CastGI = CastGI;
  // Copying onto itself must skip this part, as the buffer would otherwise be assigned from its
  // own storage.
  if (t != this) {
    if (ActiveIndexBuffer.IsEmpty())
      t->ActiveIndexBuffer.Clear();
    else
      QV_TRY(t->ActiveIndexBuffer.Assign(ActiveIndexBuffer.GetCount(), ActiveIndexBuffer.GetData()));
    t->ActiveAttributeRanges = ActiveAttributeRanges;
  }
  t->SubdivisionEnable = SubdivisionEnable;
  t->RealtimeLevel = RealtimeLevel;
  t->FinalRenderLevel = FinalRenderLevel;
  t->VtxBoundaryInterplation = VtxBoundaryInterplation;
  t->UvLinearInterplation = UvLinearInterplation;
  t->SmoothMesh = SmoothMesh;
  t->FilmBaseMesh = FilmBaseMesh;
  return QV_OK;
}

// Reads fields in the order Save writes them. Fields newer than the stored version keep their
// current values: version 208 has the subdivision switch and levels, but not SmoothMesh.
Result CTriMesh::Load(CIoStream& stream, CMemberLink& link, CProgress* progress) {
  if (StreamVersion(stream) <= 301) return CTriMesh::LoadLegacy(stream, link, progress);
  QV_TRY(CGeometry::Load(stream, link, progress));
  const std::int32_t v = StoredClassVersion(stream, rtti::CTriMesh);
  QV_TRY(ReadValue(stream, LodParam0.Threshold));
  QV_TRY(ReadValue(stream, LodParam0.PopBias));
  QV_TRY(ReadValue(stream, LodParam1.Threshold));
  QV_TRY(ReadValue(stream, LodParam1.PopBias));
  QV_TRY(LoadRefLists(stream, link, LodAttachments));
  if (v >= 206) QV_TRY(ReadBool8(stream, CastGI));
  if (v >= 207) {
    std::uint32_t n = 0;
    QV_TRY(ReadU32(stream, n));
    QV_TRY(LoadCountedBuffer(stream, ActiveIndexBuffer, n));
    std::uint32_t r = 0;
    QV_TRY(ReadU32(stream, r));
    // Read into a local vector first, so a failed read leaves the member as it was.
    std::vector<AttributeRange> ranges;
    QV_TRY(ReadArray(stream, ranges, r));
    ActiveAttributeRanges = std::move(ranges);
  }
  const auto readLevel = [&](std::uint8_t& out) -> Result {
    // Up to version 210 the levels take 32 bits in the file, afterwards one byte. Only the low
    // byte of a wide value is kept.
    if (v <= 210) {
      std::uint32_t wide = 0;
      QV_TRY(ReadU32(stream, wide));
      out = static_cast<std::uint8_t>(wide);
      return QV_OK;
    }
    return ReadValue(stream, out);
  };
  if (v >= 208) {
    QV_TRY(ReadBool8(stream, SubdivisionEnable));
    QV_TRY(readLevel(RealtimeLevel));
    QV_TRY(readLevel(FinalRenderLevel));
  }
  if (v >= 211) {
    std::uint32_t a = 0, b = 0;
    QV_TRY(ReadU32(stream, a));
    QV_TRY(ReadU32(stream, b));
    VtxBoundaryInterplation = static_cast<std::uint8_t>(a);
    UvLinearInterplation = static_cast<std::uint8_t>(b);
  }
  // Comes after the version 211 fields although it is older: the order of fields in the file
  // counts, not the version that added them.
  if (v >= 209) QV_TRY(ReadBool8(stream, SmoothMesh));
  if (v >= 212) QV_TRY(ReadBool8(stream, FilmBaseMesh));
  // For files before version 213, a mesh that is not smooth gets subdivision switched on, whatever
  // was read above.
  if (v < 213 && !SmoothMesh) SubdivisionEnable = true;
  return QV_OK;
}

// Builds a mesh data object from files that keep the triangles in the mesh record and the vertices
// in a separate geometry object. Depending on whether the vertices are already there, it is
// installed at once or parked in LegacyData for ResolveReferences.
Result CTriMesh::LoadLegacyTriangleData(CIoStream& stream, CMemberLink& link, std::int32_t version) {
  auto* d = new (std::nothrow) CTriMeshData();
  if (d == nullptr) return QV_E_OUT_OF_MEMORY;
  // Takes ownership at once, so each early return below releases the object, while d stays usable
  // as a plain pointer.
  CPointer<CTriMeshData> data(d);
  if (CGeometryData* old = GetData(0)) {
    d->XYZ = old->XYZ;
    d->XYZMtlID = old->XYZMtlID;
    d->Normal = old->Normal;
    d->Color = old->Color;
    d->VertexXYZMap = old->VertexXYZMap;
    d->VertexNormalMap = old->VertexNormalMap;
    d->VertexColorMap = old->VertexColorMap;
    d->UpdateBound();
  }
  if (!Datas.empty() && Datas[0]) {
    Datas[0] = data;  // the vertex data came embedded: replace it now
  } else {
    LegacyData = data;  // the old data is referenced: copied in when resolved
  }
  std::uint32_t t = 0;
  QV_TRY(ReadU32(stream, t));
  if (t != 0) QV_TRY(d->AllocateTriangles(t));
  const auto readList = [&](CBuffer<std::uint32_t>& list, std::uint64_t count) -> Result {
    std::uint32_t present = 0;
    // The presence word is in the file even when there are no triangles, so it is read in any
    // case; the array follows only if both say so.
    QV_TRY(ReadU32(stream, present));
    if (present != 0 && t != 0) QV_TRY(LoadCountedBuffer(stream, list, count));
    return QV_OK;
  };
  // The six lists come in fixed order. For two triangles the first four hold 6 entries each and
  // the last two hold 2.
  QV_TRY(readList(d->XYZTriIndex, 3ull * t));
  QV_TRY(readList(d->NormalTriIndex, 3ull * t));
  QV_TRY(readList(d->ColorTriIndex, 3ull * t));
  QV_TRY(readList(d->VertexTriIndex, 3ull * t));
  QV_TRY(readList(d->TriangleMtlID, t));
  QV_TRY(readList(d->Smooth, t));
  std::uint32_t h = 0;
  QV_TRY(ReadU32(stream, h));
  // Bounds the count before the loop allocates a map for each entry; 4 bytes is the smallest size
  // an id takes.
  QV_TRY(CheckStreamCount(stream, h, 4));
  for (std::uint32_t i = 0; i < h; ++i) {
    std::uint64_t id = 0;
    if (version >= 201) {
      QV_TRY(ReadU64(stream, id));
    } else {
      std::uint32_t narrow = 0;
      QV_TRY(ReadU32(stream, narrow));
      id = narrow;
      // Up to version 199 the first entry and zero ids stand for no map. Ids 7, 0, 9 leave just 9
      // queued, with a single placeholder.
      if (version <= 199 && (i == 0 || id == 0)) continue;
    }
    link.AppendReference(id);
    auto* placeholder = new (std::nothrow) CUvwMap();
    if (placeholder == nullptr) return QV_E_OUT_OF_MEMORY;
    // Exactly one placeholder goes in for each queued id, because ResolveReferences counts UvwMaps
    // to know how many ids to take back.
    d->UvwMaps.emplace_back(placeholder);
  }
  if (version == 202) {
    std::uint32_t present = 0;
    QV_TRY(ReadU32(stream, present));
    const std::uint64_t vcount = d->VertexXYZMap.GetCount();
    if (present != 0 && vcount != 0) {
      // Each record is six 32-bit words, 24 bytes, so the total is checked against the stream
      // before allocating. Only the first three words are kept.
      QV_TRY(CheckStreamCount(stream, vcount, 24));
      QV_TRY(d->TangentIndices.Assign(vcount, nullptr));
      for (std::uint64_t i = 0; i < vcount; ++i) {
        std::uint32_t words[6];
        QV_TRY(stream.Read(words, sizeof(words), sizeof(words)));
        d->TangentIndices[i] = CTriMeshData::TangentIndex{words[0], words[1], words[2]};
      }
    }
  }
  std::uint32_t r = 0;
  QV_TRY(ReadU32(stream, r));
  std::vector<AttributeRange> ranges;
  QV_TRY(ReadArray(stream, ranges, r));
  d->AttributeRanges = std::move(ranges);
  // Possible only when the vertex data is already in place; with LegacyData pending,
  // ResolveReferences does the same steps once the vertices are known.
  if (version <= 201 && !LegacyData) {
    // Old files did not store tangent faces or vertex normals; the indices
    // are checked first so that rebuilding them cannot write out of range.
    QV_TRY(d->ValidateIndices());
    QV_TRY(d->BuildTangentIndex(d->VertexXYZMap.GetCount(), nullptr));
    d->ComputeVertexNormals();
  }
  return QV_OK;
}

Result CTriMesh::LoadLegacy(CIoStream& stream, CMemberLink& link, CProgress* progress) {
  QV_TRY(CGeometry::Load(stream, link, progress));
  QV_TRY(ReadClassVersion(rtti::CTriMesh, stream));
  const std::int32_t v = StoredClassVersion(stream, rtti::CTriMesh);
  // The version decides which parts exist: triangles up to 202, level parameters from 204,
  // attachment lists from 205. Version 203 has none of them.
  if (v <= 202) QV_TRY(LoadLegacyTriangleData(stream, link, v));
  if (v >= 204) {
    QV_TRY(ReadValue(stream, LodParam0.Threshold));
    QV_TRY(ReadValue(stream, LodParam0.PopBias));
    QV_TRY(ReadValue(stream, LodParam1.Threshold));
    QV_TRY(ReadValue(stream, LodParam1.PopBias));
  }
  if (v >= 205)
    QV_TRY(LoadRefLists(stream, link, LodAttachments));
  else
    ResetAttachments(Datas.size());
  return QV_OK;
}

Result CTriMesh::ResolveReferences(CIoStream& stream, CMemberLink& link) {
  const std::int32_t v = StoredClassVersion(stream, rtti::CTriMesh);
  // The base queued its ids first, so it takes them back first. It also has to run before level 0
  // can be looked up below.
  QV_TRY(CGeometry::ResolveReferences(stream, link));
  // Set only when the old triangle data was read before its vertices. The vertices are copied in
  // now and the joined object takes the place of level 0, or is put in front if there is no level.
  if (LegacyData) {
    if (CGeometryData* old = GetData(0)) {
      LegacyData->XYZ = old->XYZ;
      LegacyData->XYZMtlID = old->XYZMtlID;
      LegacyData->Normal = old->Normal;
      LegacyData->Color = old->Color;
      LegacyData->VertexXYZMap = old->VertexXYZMap;
      LegacyData->VertexNormalMap = old->VertexNormalMap;
      LegacyData->VertexColorMap = old->VertexColorMap;
      LegacyData->UpdateBound();
      Datas[0] = LegacyData;
    } else {
      Datas.insert(Datas.begin(), LegacyData);
    }
    if (v <= 201) {
      QV_TRY(LegacyData->ValidateIndices());
      QV_TRY(LegacyData->BuildTangentIndex(LegacyData->VertexXYZMap.GetCount(), nullptr));
      LegacyData->ComputeVertexNormals();
    }
    // Level 0 now holds the object, and clearing the pointer marks the merge as done.
    LegacyData.Reset();
  }
  // Ids are taken back as Load queued them: UVW maps only in the old
  // triangle data, attachments whenever the lists were read.
  const bool legacy = StreamVersion(stream) < 302;
  if (legacy && v < 203)
    if (CTriMeshData* d = GetMeshData(0))
      for (std::size_t i = 0; i < d->UvwMaps.size(); ++i)
        if (auto* map = ObjectCast<CUvwMap>(::QV::ResolveNextReference(stream, link, nullptr)))
          d->SetUvwMapAt(i, map);
  // The same condition under which the lists were read: any current stream, or a legacy one from
  // version 205.
  if (!legacy || v > 204)
    for (auto& list : LodAttachments)
      for (auto& a : list) ResolveNextReference(stream, link, a);
  return QV_OK;
}

Result CTriMesh::PostLoad(CIoStream& stream) {
  // Active indices name render vertices of the first level.
  if (!ActiveIndexBuffer.IsEmpty()) {
    // Done at this stage because the level data is known only after references are resolved. With
    // no data the limit is 0, so any active index is refused.
    const CTriMeshData* d = GetMeshData(0);
    const std::uint64_t v = d ? d->VertexXYZMap.GetCount() : 0;
    for (std::uint32_t i : ActiveIndexBuffer)
      if (i >= v) return QV_E_BAD_DATA;
  }
  return CGeometry::PostLoad(stream);
}

Result CTriMesh::CollectForSave(CIoStream& stream, void* context) {
  const Result r = CGeometry::CollectForSave(stream, context);
  if (Failed(r) || r == QV_NOTHING) return r;
  for (const auto& list : LodAttachments)
    for (const auto& a : list)
      if (a) QV_TRY(a->CollectForSave(stream, context));
  return QV_OK;
}

// Writes the newest layout, which Load has to mirror field by field. ShowEdge and ShowNormal are
// not stored.
Result CTriMesh::Save(CIoStream& stream, CProgress* progress) const {
  QV_TRY(CGeometry::Save(stream, progress));
  QV_TRY(WriteValue(stream, LodParam0.Threshold));
  QV_TRY(WriteValue(stream, LodParam0.PopBias));
  QV_TRY(WriteValue(stream, LodParam1.Threshold));
  QV_TRY(WriteValue(stream, LodParam1.PopBias));
  QV_TRY(WriteValue(stream, static_cast<std::uint32_t>(LodAttachments.size())));
  for (const auto& list : LodAttachments) {
    QV_TRY(WriteValue(stream, static_cast<std::uint32_t>(list.size())));
    // Null entries are written too, so the count above stays right and each attachment returns to
    // its place.
    for (const auto& a : list) QV_TRY(WriteObjectReference(stream, a.Get()));
  }
  QV_TRY(WriteBool8(stream, CastGI));
  QV_TRY(WriteValue(stream, static_cast<std::uint32_t>(ActiveIndexBuffer.GetCount())));
  QV_TRY(WriteBufferData(stream, ActiveIndexBuffer));
  QV_TRY(WriteValue(stream, static_cast<std::uint32_t>(ActiveAttributeRanges.size())));
  if (!ActiveAttributeRanges.empty())
    QV_TRY(stream.Write(ActiveAttributeRanges.data(), ActiveAttributeRanges.size() * sizeof(AttributeRange)));
  QV_TRY(WriteBool8(stream, SubdivisionEnable));
  QV_TRY(WriteValue(stream, RealtimeLevel));
  QV_TRY(WriteValue(stream, FinalRenderLevel));
  // Widened to 32 bits because Load reads these two as full words, unlike the single-byte levels
  // above.
  QV_TRY(WriteValue<std::uint32_t>(stream, VtxBoundaryInterplation));
  QV_TRY(WriteValue<std::uint32_t>(stream, UvLinearInterplation));
  QV_TRY(WriteBool8(stream, SmoothMesh));
  return WriteBool8(stream, FilmBaseMesh);
}

void CTriMesh::DescribeMembers(IMemberVisitor& visitor) {
  visitor.BeginGroup(u"CTriMesh Member");
  visitor.EnterGroup();
  visitor.BeginGroup(u"LodParam0");
  visitor.EnterGroup();
  visitor.MemberFloat(u"Threshold", &LodParam0.Threshold, false);
  visitor.MemberFloat(u"PopBias", &LodParam0.PopBias, false);
  visitor.LeaveGroup();
  visitor.BeginGroup(u"LodParam1");
  visitor.EnterGroup();
  visitor.MemberFloat(u"Threshold", &LodParam1.Threshold, false);
  visitor.MemberFloat(u"PopBias", &LodParam1.PopBias, false);
  visitor.LeaveGroup();
  visitor.MemberBool(u"ShowEdge", &ShowEdge, true);
  visitor.MemberBool(u"ShowNormal", &ShowNormal, true);
  visitor.MemberBool(u"CastGI", &CastGI, false);
  visitor.BeginList(u"ActiveAttributeRanges", static_cast<std::int32_t>(ActiveAttributeRanges.size()));
  visitor.EnterGroup();
  // Shows each range as a numbered item with a group of its own. Every EnterGroup needs its
  // LeaveGroup, or later members land at the wrong depth.
  for (std::size_t i = 0; i < ActiveAttributeRanges.size(); ++i) {
    visitor.BeginListItem(static_cast<std::int32_t>(i));
    visitor.EnterGroup();
    visitor.MemberUInt(u"ID", &ActiveAttributeRanges[i].ID, false);
    visitor.MemberUInt(u"FaceStart", &ActiveAttributeRanges[i].FaceStart, false);
    visitor.MemberUInt(u"FaceCount", &ActiveAttributeRanges[i].FaceCount, false);
    visitor.LeaveGroup();
  }
  visitor.LeaveGroup();
  visitor.BeginGroup(u"SubdivisionSettings");
  visitor.EnterGroup();
  visitor.MemberBool(u"SubdivisionEnable", &SubdivisionEnable, false);
  visitor.MemberByte(u"RealtimeLevel", &RealtimeLevel, false);
  visitor.MemberByte(u"FinalRenderLevel", &FinalRenderLevel, false);
  visitor.MemberByte(u"VtxBoundaryInterplation", &VtxBoundaryInterplation, false);
  visitor.MemberByte(u"UvLinearInterplation", &UvLinearInterplation, false);
  visitor.LeaveGroup();
  visitor.MemberBool(u"SmoothMesh", &SmoothMesh, false);
  visitor.MemberBool(u"FilmBaseMesh", &FilmBaseMesh, false);
  visitor.LeaveGroup();
  CGeometry::DescribeMembers(visitor);
}

// Attachments are reported as owned, and null entries are passed to the visitor as well.
void CTriMesh::EnumReferences(IReferenceVisitor& visitor) {
  for (const auto& list : LodAttachments)
    for (const auto& a : list) visitor.Visit(a.Get(), true);
  CGeometry::EnumReferences(visitor);
}

// Counts 4 bytes for each active index and 12 for each range, which has three 32-bit fields.
std::uint64_t CTriMesh::GetMemorySize() const {
  return CGeometry::GetMemorySize() + sizeof(CTriMesh) - sizeof(CGeometry) + GetRefListsSaveSize(LodAttachments) +
         4 * ActiveIndexBuffer.GetCount() + 12 * ActiveAttributeRanges.size();
}

// Looks at list length only, so a list holding nothing but null entries still counts.
bool CTriMesh::HasCustomData() const {
  for (const auto& list : LodAttachments)
    if (!list.empty()) return true;
  return CGeometry::HasCustomData();
}

Result CTriMesh::GatherDataUpdate(DataUpdateSet& set, QVTime time, bool force, bool clearDepthDirty,
                                  bool onlyMarked) {
  // When the mesh needs no update, its attachments are not asked either.
  if (!force && !NeedsDataUpdate(time)) return QV_OK;
  CGeometry::GatherDataUpdate(set, time, force, clearDepthDirty, onlyMarked);
  for (const auto& list : LodAttachments)
    for (const auto& a : list)
      if (a) QV_TRY(ScheduleDependentDataUpdate(a.Get(), set, time, force, clearDepthDirty, onlyMarked));
  return QV_OK;
}

}  // namespace QV
