// The lattice deformers: their shared record and the geometry deformer.
#include <algorithm>
#include <new>
#include <string>
#include <utility>

#include "qv/datacontrols/FFDControls.h"
#include "qv/foundation/TextCodec.h"
#include "qv/object/ClassCreator.h"
#include "qv/object/MemberReports.h"
#include "qv/object/MemberVisitor.h"
#include "qv/persistence/StreamIo.h"
#include "qv/scene/Geometry.h"

namespace QV {

namespace {

// Weight rows: a u32 row count, then per row a u32 length and the floats.
// A row of length 0 keeps what it held; the first failed read ends the
// reading with its failure. Counts are checked against the bytes left.
Result ReadWeightRows(CIoStream& stream, FFDWeightRows& rows, bool keepOnEmptyCount) {
  std::uint32_t count = 0;
  QV_TRY(ReadU32(stream, count));
  // Without the flag a count of zero goes on to the resize below and empties the rows; with it,
  // the rows already held survive.
  if (count == 0 && keepOnEmptyCount) return QV_OK;
  // Each row needs at least the 4 bytes of its length, so with 100 bytes left a count above 25
  // cannot be true. Testing this before the resize keeps a damaged count from causing a huge
  // allocation.
  QV_TRY(CheckStreamCount(stream, count, 4));
  try {
    // Resizing preserves the rows already present, which is what lets a row of length 0 keep its
    // old weights.
    rows.resize(count);
  } catch (const std::bad_alloc&) {
    return QV_E_OUT_OF_MEMORY;
  }
  for (std::vector<float>& row : rows) QV_TRY(ReadCountedArrayOrKeep(stream, row));
  return QV_OK;
}

Result WriteWeightRows(CIoStream& stream, const FFDWeightRows& rows) {
  QV_TRY(WriteValue(stream, static_cast<std::uint32_t>(rows.size())));
  for (const std::vector<float>& row : rows) QV_TRY(WriteCountedArray(stream, row));
  return QV_OK;
}

}  // namespace

// ---------------------------------------------------------------- shared record

CFFDDeformer::~CFFDDeformer() {
  VertexWeight.clear();
  SetModified(true);
}

// Sums both coordinates in one pass over the entries that row and points have in common; surplus
// weights or points are ignored. The sum is not divided by the total weight. Row {0.25, 0.75} with
// points (0, 0) and (8, 4) gives 6 and 3.
void CFFDDeformer::WeightedSum(const std::vector<float>& row, const std::vector<std::pair<float, float>>& q,
                               float& first, float& second) {
  first = 0.0f;
  second = 0.0f;
  const std::size_t n = std::min(row.size(), q.size());
  for (std::size_t k = 0; k < n; ++k) {
    first += row[k] * q[k].first;
    second += row[k] * q[k].second;
  }
}

Result CFFDDeformer::RemapReferences(const CloneMap& map) {
  QV_TRY(CDataControl::RemapReferences(map));
  if (FFDData) {
    auto it = map.find(FFDData.Get());
    // A lattice that was cloned too is replaced by its clone. One that is missing from the map
    // stays linked, so original and clone of the deformer then share it.
    if (it != map.end()) FFDData = ObjectCast<CFFDData>(it->second);
  }
  return QV_OK;
}

Result CFFDDeformer::RelinkByName(CBase* root) {
  if (root == nullptr) return QV_E_INVALID_ARG;
  if (FFDData) {
    ObjectFilter filter;
    // The filter keeps only the address of the name, so this local has to live until the search is
    // done.
    const WString name = FFDData->GetName();
    filter.Name = &name;
    filter.Rtti = &CFFDData::Rtti();
    filter.Derived = true;
    // The old link is replaced whatever the search finds; without a match the deformer has no
    // lattice and its evaluation does nothing.
    FFDData = ObjectCast<CFFDData>(root->FindObject(filter));
  }
  return CDataControl::RelinkByName(root);
}

Result CFFDDeformer::CopyTo(CBase* target, std::vector<CPointer<CBase>>& displaced) const {
  // The test uses this object's runtime class, so the target must be of the same class or derived
  // from it. The static casts below rely on that.
  if (target == nullptr || !target->IsKindOf(GetRtti())) return QV_E_BAD_DATA;
  QV_TRY(CDataControl::CopyTo(target, displaced));
  auto* t = static_cast<CFFDDeformer*>(static_cast<CDataControl*>(target));
  if (t != this) {
    try {
      t->VertexWeight = VertexWeight;
    } catch (const std::bad_alloc&) {
      return QV_E_OUT_OF_MEMORY;
    }
  }
  // The target refers to the same lattice; the lattice itself is not duplicated.
  t->FFDData = FFDData.Get();
  t->ParentLocal = ParentLocal;
  return QV_OK;
}

Result CFFDDeformer::LoadDeformerPart(CIoStream& stream, CMemberLink& link, bool keepRowsOnEmptyCount) {
  // Only the reference is read here. FFDData is set later in ResolveReferences, so the lattice
  // cannot be used between the two steps.
  QV_TRY(StreamReadObjectReference64(stream, link));
  QV_TRY(stream.Read(&ParentLocal, sizeof ParentLocal, sizeof ParentLocal));
  return ReadWeightRows(stream, VertexWeight, keepRowsOnEmptyCount);
}

Result CFFDDeformer::ResolveReferences(CIoStream& stream, CMemberLink& link) {
  // The base part must take its references first, because the lattice is simply the next one in
  // the link.
  QV_TRY(CDataControl::ResolveReferences(stream, link));
  FFDData = ResolveNextReferenceAs<CFFDData>(stream, link);
  return QV_OK;
}

Result CFFDDeformer::Save(CIoStream& stream, CProgress* progress) const {
  QV_TRY(CDataControl::Save(stream, progress));
  QV_TRY(WriteObjectReference(stream, FFDData.Get()));
  QV_TRY(stream.Write(&ParentLocal, sizeof ParentLocal));
  return WriteWeightRows(stream, VertexWeight);
}

void CFFDDeformer::DescribeMembers(IMemberVisitor& visitor) {
  visitor.BeginGroup(MembersTitle());
  visitor.EnterGroup();
  ReportMatrix(visitor, u"Parent Local", ParentLocal);
  visitor.BeginList(u"Vertex Weight", static_cast<std::int32_t>(VertexWeight.size()));
  visitor.EnterGroup();
  for (std::size_t i = 0; i < VertexWeight.size(); ++i) ReportNumberList(visitor, AsciiToWide(std::to_string(i)), VertexWeight[i]);
  visitor.LeaveGroup();
  visitor.LeaveGroup();
  CDataControl::DescribeMembers(visitor);
}

std::uint64_t CFFDDeformer::GetMemorySize() const {
  std::uint64_t weights = 0;
  // Rows may differ in length, so the floats are added up row by row. A hundred rows of four
  // weights add 168 + 1600 = 1768.
  for (const std::vector<float>& row : VertexWeight) weights += row.size();
  return CDataControl::GetMemorySize() + 168 + 4 * weights;
}

// ---------------------------------------------------------------- geometry deformer

Result CFFDControl::CreateInstance(CPointer<CBase>& out) { return CreateObjectOf<CFFDControl>(out); }

QV_LOAD_PARTS(CFFDControl, CDataControl)

Result CFFDControl::LoadOwnPart(CIoStream& stream, CMemberLink& link, std::int32_t, bool) {
  return LoadDeformerPart(stream, link, true);
}

// Does not move vertices itself: it checks that there is something to deform and leaves
// ApplyLatticeToGeometry to the mesh as an updater. The lattice must have received its current
// points before this runs, or there is nothing to queue.
Result CFFDControl::EvaluateData(QVTime time) {
  const Result base = CDataControl::EvaluateData(time);
  if (Failed(base) || base == QV_NOTHING) return base;
  CFFDData* lattice = FFDData.Get();
  if (lattice == nullptr) return QV_NOTHING;
  FFDPoints points;
  lattice->GetCurrentPoints(points);
  // This comes before the mesh test, so a deformer without points or weights succeeds even when it
  // controls no geometry.
  if (points.empty() || VertexWeight.empty()) return QV_OK;
  auto* mesh = ObjectCast<CGeometry>(GetControlledObject());
  if (mesh == nullptr) return QV_E_INVALID_ARG;
  if (!mesh->IsActive() || mesh->IsHide) return QV_NOTHING;
  // A mesh with the soft body flag is deformed only while its cloth simulation is running.
  if (mesh->SoftBodyFlag && !mesh->ClothSimulating) return QV_NOTHING;
  // The updater carries its own CPointer instead of a bare this, so the control still exists when
  // the mesh calls it.
  CPointer<CFFDControl> self(this);
  return mesh->AddUpdater([self] { return self->ApplyLatticeToGeometry(); });
}

Result CFFDControl::ApplyLatticeToGeometry() {
  // The mesh and the lattice are looked up again because either link can have changed since the
  // updater was queued.
  auto* mesh = ObjectCast<CGeometry>(GetControlledObject());
  CFFDData* lattice = FFDData.Get();
  if (mesh == nullptr || lattice == nullptr) return QV_NOTHING;
  CMatrix4<float> inverse;
  // A matrix without an inverse leaves the vertices as they are.
  if (!ParentLocal.Inverse(inverse)) return QV_NOTHING;
  FFDPoints positions;
  lattice->GetLatticePositions(positions);
  std::vector<std::pair<float, float>> q(positions.size());
  // Only x and z enter the sums, since the lattice lies in the plane y = 0.
  for (std::size_t k = 0; k < positions.size(); ++k) q[k] = {positions[k].x, positions[k].z};
  // Row i belongs to vertex i. Vertices beyond the last row keep their positions, and rows beyond
  // the last vertex are ignored.
  const std::size_t rows = std::min<std::size_t>(VertexWeight.size(), mesh->WorldXYZ.GetCount());
  for (std::size_t i = 0; i < rows; ++i) {
    float x = 0.0f, z = 0.0f;
    WeightedSum(VertexWeight[i], q, x, z);
    // The weighted position replaces the vertex completely; it is not an offset to the old one.
    // The inverse of ParentLocal is applied after the sum, once per vertex.
    mesh->WorldXYZ[i] = inverse.TransformCoord(CVector3<float>(x, 0.0f, z));
  }
  return QV_OK;
}

// The query serves to mark the mesh as dynamic; the answer is false at any time.
bool CFFDControl::IsChangingAt(QVTime) {
  if (auto* mesh = ObjectCast<CGeometry>(GetControlledObject())) mesh->IsDynamic = true;
  return false;
}

}  // namespace QV
