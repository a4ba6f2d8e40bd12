/*
 * Moves the vertices of a controlled mesh onto positions taken from the surface of a reference
 * mesh, using barycentric records held in the fitting data. EvaluateData checks the inputs and
 * queues an updater on the mesh; RunUpdater later brings the reference up to date, checks again
 * and fills WorldXYZ through PlaceVertices. FittingData and ReferenceMesh are links to other
 * objects, so cloning, loading and saving handle them as references rather than as contents.
 */
#include "qv/charcreate/SurfaceOffsetControl.h"

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>
#include <tbb/partitioner.h>

#include "qv/object/ClassCreator.h"
#include "qv/object/CustomData.h"
#include "qv/object/MemberVisitor.h"
#include "qv/persistence/MemberLink.h"
#include "qv/persistence/StreamIo.h"
#include "qv/scene/Geometry.h"

namespace QV {

namespace {

// The loop body: every index writes its own vertex only.
class CalculateOffset {
 public:
  // Keeps references and raw pointers without owning them, so the fitting data and both arrays
  // must outlive the loop and keep their size.
  CalculateOffset(const CClothFittingData& fitting, CVector3<float>* out, const CVector3<float>* reference)
      : Fitting(fitting), Out(out), Reference(reference) {}
  void operator()(const tbb::blocked_range<std::size_t>& range) const {
    for (std::size_t i = range.begin(); i != range.end(); ++i) {
      const CVector3<float>& o = Fitting.OriginalLocalXyzBuffer[i];
      // The record blends its corner positions on the reference mesh; their indices must have been
      // checked by the caller, as nothing here tests them.
      const CVector3<float> p = Fitting.VertexSkinData[i].GetBarycentricPosition(Reference);
      // The offset from the original position is formed and then added back, so the result is the
      // barycentric point apart from rounding: o.x = 1 and p.x = 3 give d.x = 2 and an output of
      // 3.
      const CVector3<float> d(p.x - o.x, p.y - o.y, p.z - o.z);
      Out[i] = CVector3<float>(o.x + d.x, o.y + d.y, o.z + d.z);
    }
  }

 private:
  const CClothFittingData& Fitting;
  CVector3<float>* Out;
  const CVector3<float>* Reference;
};

}  // namespace

Result CSurfaceOffsetControl::CreateInstance(CPointer<CBase>& out) {
  return CreateObjectOf<CSurfaceOffsetControl>(out);
}

CGeometry* CSurfaceOffsetControl::Controlled() const { return ObjectCast<CGeometry>(GetControlledObject()); }

// Both paths run the same body over the same range, so the parallel flag changes how the work is
// split, not the result. The output must not overlap the reference array, or a vertex could be
// computed from corners already moved.
void CSurfaceOffsetControl::PlaceVertices(const CClothFittingData& fitting, CVector3<float>* out, std::uint64_t count,
                                          const CVector3<float>* reference, bool parallel) {
  const CalculateOffset body(fitting, out, reference);
  const tbb::blocked_range<std::size_t> all(0, static_cast<std::size_t>(count), 1);
  if (parallel)
    tbb::parallel_for(all, body, tbb::auto_partitioner());
  else
    body(all);
}

Result CSurfaceOffsetControl::EvaluateData(QVTime time) {
  const Result base = CControl::EvaluateData(time);
  // QV_NOTHING from the base class is not a failure, but it too ends the evaluation, and no
  // updater is queued.
  if (Failed(base) || base == QV_NOTHING) return base;
  CGeometry* mesh = Controlled();
  if (!FittingData || !ReferenceMesh || mesh == nullptr) return QV_E_BAD_DATA;
  // The vertex count of the controlled mesh sets the length that the skin records and original
  // positions must both have, since the loop uses one index for all three.
  const std::uint64_t n = mesh->WorldXYZ.GetCount();
  if (FittingData->VertexSkinData.size() != n || FittingData->OriginalLocalXyzBuffer.GetCount() != n)
    return QV_E_BAD_DATA;
  // Every corner must lie on the reference mesh before the loop reads it.
  const std::uint64_t reference = ReferenceMesh->WorldXYZ.GetCount();
  for (const auto& record : FittingData->VertexSkinData)
    if (!record.CornersWithin(reference)) return QV_E_BAD_DATA;
  if (FittingData->VertexConformWeight.size() != n) {
    try {
      // Resizing keeps the weights already there and gives new vertices full weight: 5 weights for
      // 8 vertices become the same 5 plus three of 1.0. Surplus weights are cut off.
      FittingData->VertexConformWeight.resize(n, 1.0f);
    } catch (const std::bad_alloc&) {
      return QV_E_OUT_OF_MEMORY;
    }
  }
  // The updater runs after this call has returned, so it holds a counted pointer that keeps the
  // control alive until then.
  CPointer<CSurfaceOffsetControl> self(this);
  return mesh->AddUpdater([self] { return self->RunUpdater(); });
}

Result CSurfaceOffsetControl::RunUpdater() {
  CGeometry* mesh = Controlled();
  if (mesh == nullptr || !FittingData || !ReferenceMesh) return QV_E_BAD_DATA;
  // The reference positions must be current before they are read; otherwise the vertices would be
  // placed on the surface as it was before its last change.
  if (!ReferenceMesh->IsWorldXYZUpdated()) ReferenceMesh->UpdateWorldXYZ(false);
  const std::uint64_t n = mesh->WorldXYZ.GetCount();
  // The counts are checked again: they may have changed since the
  // evaluation queued this update.
  bool fits = FittingData->VertexSkinData.size() == n && FittingData->OriginalLocalXyzBuffer.GetCount() == n;
  const std::uint64_t reference = ReferenceMesh->WorldXYZ.GetCount();
  for (std::size_t i = 0; fits && i < FittingData->VertexSkinData.size(); ++i)
    fits = FittingData->VertexSkinData[i].CornersWithin(reference);
  if (!fits) return QV_E_BAD_DATA;
  if (n > 0) PlaceVertices(*FittingData, mesh->WorldXYZ.GetData(), n, ReferenceMesh->WorldXYZ.GetData(), true);
  // The vertices have moved, so the normals are marked for recalculation and the positions as up
  // to date. Both happen after the loop, so a refused update leaves these marks alone.
  mesh->ReCalculateNormal = true;
  mesh->MarkWorldXYZUpdated(true);
  return QV_OK;
}

// Without a reference mesh, or while inactive, the depth is left untouched. Otherwise the
// reference mesh is asked to raise it.
Result CSurfaceOffsetControl::ComputeDataDepth(QVTime time, std::int32_t& depth) {
  if (!ReferenceMesh || !Active) return QV_NOTHING;
  QV_TRY(ReferenceMesh->RaiseDataDepth(time, depth));
  return QV_OK;
}

// More than a query: it marks the controlled mesh as dynamic and, if that mesh is active and not
// hidden, sets the flags that concern the offset update on both meshes. It returns true only when
// there is a reference but no controlled geometry.
bool CSurfaceOffsetControl::IsChangingAt(QVTime) {
  if (!ReferenceMesh) return false;
  CGeometry* mesh = Controlled();
  if (mesh == nullptr) return true;
  mesh->IsDynamic = true;
  if (mesh->IsActive() && !mesh->IsHide) {
    mesh->SurfaceOffsetFlag = true;
    ReferenceMesh->ImmediateUpdateFlag = true;
  }
  return false;
}

// ---------------------------------------------------------------- object protocol

Result CSurfaceOffsetControl::RemapReferences(const CloneMap& map) {
  // Links whose object is in the map move to its clone; others keep pointing at the original, so a
  // partial clone shares them with its source.
  if (FittingData)
    if (auto it = map.find(FittingData.Get()); it != map.end()) FittingData = ObjectCast<CClothFittingData>(it->second);
  if (ReferenceMesh)
    if (auto it = map.find(ReferenceMesh.Get()); it != map.end()) ReferenceMesh = ObjectCast<CGeometry>(it->second);
  return QV_OK;
}

Result CSurfaceOffsetControl::RelinkByName(CBase* root) {
  if (root == nullptr) return QV_E_INVALID_ARG;
  // The outcome for the reference mesh is dropped on purpose of the cast to void; the result
  // returned is that of the base class.
  if (ReferenceMesh) (void)ReferenceMesh->RelinkByName(root);
  return CDataControl::RelinkByName(root);
}

Result CSurfaceOffsetControl::Clone(CPointer<CBase>& out) const { return CloneByCopy(*this, out); }

Result CSurfaceOffsetControl::CloneWithMap(CPointer<CBase>& clone, CloneMap& map, void* context) const {
  const Result r = CDataControl::CloneWithMap(clone, map, context);
  if (Failed(r) || r == QV_NOTHING) return r;
  auto* t = ObjectCast<CSurfaceOffsetControl>(clone.Get());
  if (t == nullptr) return QV_E_BAD_DATA;
  // Setting the links is part of making the clone, not an edit, so the modified flag is put back
  // to what the base class left.
  const bool modified = t->IsModified();
  t->FittingData = FittingData.Get();
  t->ReferenceMesh = ReferenceMesh.Get();
  t->SetModified(modified);
  return QV_OK;
}

Result CSurfaceOffsetControl::CopyTo(CBase* target, std::vector<CPointer<CBase>>& displaced) const {
  QV_TRY(CDataControl::CopyTo(target, displaced));
  if (auto* t = ObjectCast<CSurfaceOffsetControl>(target)) {
    t->FittingData = FittingData.Get();
    t->ReferenceMesh = ReferenceMesh.Get();
  }
  return QV_OK;
}

Result CSurfaceOffsetControl::Load(CIoStream& stream, CMemberLink& link, CProgress* progress) {
  QV_TRY(CDataControl::Load(stream, link, progress));
  // Streams up to version 301 carry the class version at this point, and it has to be read before
  // StoredClassVersion is asked for it.
  if (StreamVersion(stream) <= 301) QV_TRY(ReadClassVersion(rtti::CSurfaceOffsetControl, stream));
  const std::int32_t v = StoredClassVersion(stream, rtti::CSurfaceOffsetControl);
  QV_TRY(StreamReadObjectReference64(stream, link));
  // Versions 100 and 102 onward store two references, version 101 just one. Reading a second one
  // from a 101 record would consume bytes of whatever follows.
  if (v == 100 || v >= 102) QV_TRY(StreamReadObjectReference64(stream, link));
  return QV_OK;
}

Result CSurfaceOffsetControl::ResolveReferences(CIoStream& stream, CMemberLink& link) {
  QV_TRY(CDataControl::ResolveReferences(stream, link));
  FittingData = ResolveNextReferenceAs<CClothFittingData>(stream, link);
  const std::int32_t v = StoredClassVersion(stream, rtti::CSurfaceOffsetControl);
  // Must take as many references as Load read. Version 100 has a second one that is not used, yet
  // it is still taken, or the next object would receive it in place of its own.
  if (v >= 102)
    ReferenceMesh = ResolveNextReferenceAs<CGeometry>(stream, link);
  else if (v == 100)
    (void)link.NextReference();  // stored, never taken
  return QV_OK;
}

Result CSurfaceOffsetControl::Save(CIoStream& stream, CProgress* progress) const {
  QV_TRY(CDataControl::Save(stream, progress));
  QV_TRY(WriteObjectReference(stream, FittingData.Get()));
  return WriteObjectReference(stream, ReferenceMesh.Get());
}

void CSurfaceOffsetControl::DescribeMembers(IMemberVisitor& visitor) {
  visitor.BeginGroup(u"CSurfaceOffsetControl Member");
  visitor.EnterGroup();
  if (FittingData) FittingData->DescribeMembers(visitor);
  if (ReferenceMesh) ReferenceMesh->DescribeMembers(visitor);
  visitor.LeaveGroup();
  CDataControl::DescribeMembers(visitor);
}

std::uint64_t CSurfaceOffsetControl::GetMemorySize() const { return CDataControl::GetMemorySize() + 16; }

}  // namespace QV
