/*
 * Implements a triangle mesh held in flat buffers, with an optional spatial whose world matrix
 * places it and a link to a next mesh, so that meshes form a singly linked chain. A ray test
 * refreshes the world positions and then runs on this mesh alone, while searches, marking,
 * cloning, saving and data updates are passed on down the chain. Loading depends on order:
 * LoadOwnPart queues object ids and fills the buffers, ResolveReferences takes the ids back in the
 * same order, and PostLoad checks the finished chain and the indices.
 */
#include "qv/scene/BoundingMesh.h"

#include <new>

#include "qv/object/ClassCreator.h"
#include "qv/object/CustomData.h"
#include "qv/scene/RayIntersect.h"

namespace QV {

inline constexpr Result QV_E_RELINK_NOT_FOUND = static_cast<Result>(0x80030001u);

CBoundingMesh::CBoundingMesh() = default;

// NextBoundingMesh is left out of the copy, because CloneWithMap builds the chain of the copy from
// clones. Reference still points at the spatial of the source until RemapReferences replaces it.
CBoundingMesh::CBoundingMesh(const CBoundingMesh& other)
    : CTelra(other),
      CRenderResHolder(other),
      TriangleQuantity(other.TriangleQuantity),
      XYZTriIndex(other.XYZTriIndex),
      XYZ(other.XYZ),
      WorldXYZ(other.WorldXYZ),
      Color(other.Color),
      IsHide(other.IsHide),
      Active(other.Active),
      Freeze(other.Freeze),
      Reference(other.Reference) {}

CBoundingMesh::~CBoundingMesh() {
  WorldXYZ.Clear();
  XYZ.Clear();
  XYZTriIndex.Clear();
  NextBoundingMesh.Reset();
  ReleaseRenderResource();
}

Result CBoundingMesh::CreateInstance(CPointer<CBase>& out) { return CreateObjectOf<CBoundingMesh>(out); }

// Adds the mesh, with any chain behind it, after the last mesh of this chain. A mesh found in both
// chains is refused before anything changes; otherwise the new link could close a loop and the
// recursive walks would not end.
Result CBoundingMesh::AppendBoundingMesh(CBoundingMesh* mesh) {
  if (mesh == nullptr) return QV_E_INVALID_ARG;
  // The appended chain must not contain any mesh of this chain.
  for (const CBoundingMesh* a = this; a != nullptr; a = a->NextBoundingMesh.Get())
    for (const CBoundingMesh* b = mesh; b != nullptr; b = b->NextBoundingMesh.Get())
      if (a == b) return QV_E_INVALID_ARG;
  CBoundingMesh* last = this;
  for (;;) {
    // Every mesh on the way is marked as modified, not just the last one, whose link changes.
    last->SetModified(true);
    if (!last->NextBoundingMesh) break;
    last = last->NextBoundingMesh.Get();
  }
  last->NextBoundingMesh.Reset(mesh);
  return QV_OK;
}

// Recomputes all world positions on each call, as no dirty flag is consulted. Without a Reference
// the local positions are copied as they are.
const CBuffer<CVector3<float>>& CBoundingMesh::UpdateWorldXYZ() {
  if (WorldXYZ.GetCount() != XYZ.GetCount()) {
    if (XYZ.IsEmpty())
      WorldXYZ.Clear();
    else
      WorldXYZ.Assign(XYZ.GetCount(), nullptr);
  }
  // Both counts bound the loop, so a world buffer shorter than XYZ is filled as far as it goes and
  // not written past its end.
  for (std::uint64_t i = 0; i < XYZ.GetCount() && i < WorldXYZ.GetCount(); ++i)
    WorldXYZ[i] = Reference != nullptr ? Reference->WorldMatrix.TransformCoord(XYZ[i]) : XYZ[i];
  return WorldXYZ;
}

bool CBoundingMesh::IntersectRay(const CVector3<float>& origin, const CVector3<float>& direction, bool twoSided,
                                 std::uint32_t& face, float& distance, CVector3<float>& point,
                                 CVector3<float>& normal) {
  const CBuffer<CVector3<float>>& world = UpdateWorldXYZ();
  std::uint64_t faces = TriangleQuantity;
  // Limits the test to whole triangles present in the index buffer: with TriangleQuantity 10 and
  // 24 indices, 24 / 3 leaves 8 faces. As faces is 64 bits wide, 3 * faces does not overflow.
  if (XYZTriIndex.GetCount() < 3 * faces) faces = XYZTriIndex.GetCount() / 3;
  // One index out of range makes the whole test a miss, because the intersection routine gets raw
  // pointers and no vertex count.
  for (std::uint64_t i = 0; i < 3 * faces; ++i)
    if (XYZTriIndex[i] >= world.GetCount()) return false;
  return IntersectTrianglesNearest(origin, direction, twoSided, XYZTriIndex.GetData(), world.GetData(), faces, face,
                                   distance, point, normal);
}

// ---------------------------------------------------------------- protocol

Result CBoundingMesh::RemapReferences(const CloneMap& map) {
  if (Reference != nullptr) {
    auto it = map.find(Reference);
    // A Reference that has no entry in the map is an error, and the pointer then keeps its old
    // value.
    if (it == map.end()) return QV_E_RELINK_NOT_FOUND;
    Reference = ObjectCast<CSpatial>(it->second);
  }
  return QV_OK;
}

CBase* CBoundingMesh::FindObject(const ObjectFilter& filter) {
  if (CBase* found = CTelra::FindObject(filter)) return found;
  return NextBoundingMesh ? NextBoundingMesh->FindObject(filter) : nullptr;
}

void CBoundingMesh::CollectObjects(std::vector<CBase*>& out, const ObjectFilter& filter) {
  CTelra::CollectObjects(out, filter);
  if (NextBoundingMesh) NextBoundingMesh->CollectObjects(out, filter);
}

bool CBoundingMesh::MarkByIdSet(const ObjectIdSet& ids) {
  bool found = CTelra::MarkByIdSet(ids);
  // The call is made even when found is already true, so the rest of the chain gets its marks too.
  // The result also marks the meshes in front: in A -> B -> C with a match in C alone, all three
  // end up marked.
  if (NextBoundingMesh) found |= NextBoundingMesh->MarkByIdSet(ids);
  SetMarked(found);
  return found;
}

void CBoundingMesh::ClearMarks() {
  CTelra::ClearMarks();
  if (NextBoundingMesh) NextBoundingMesh->ClearMarks();
}

Result CBoundingMesh::RelinkByName(CBase* root) {
  if (root == nullptr) return QV_E_INVALID_ARG;
  if (Reference != nullptr) {
    // A local copy of the name, which must live until the search is done because filter holds just
    // its address.
    const WString name = Reference->NameRef();
    ObjectFilter filter;
    filter.Name = &name;
    filter.Rtti = &rtti::CSpatial;
    filter.Derived = true;
    Reference = ObjectCast<CSpatial>(root->FindObject(filter));
    // Reference has already been overwritten here, so a failed search leaves it null and returns
    // before the chain and the base class are relinked.
    if (Reference == nullptr) return QV_E_RELINK_NOT_FOUND;
  }
  if (NextBoundingMesh) QV_TRY(NextBoundingMesh->RelinkByName(root));
  return CTelra::RelinkByName(root);
}

Result CBoundingMesh::Clone(CPointer<CBase>& out) const {
  return CloneByCopy(*this, out);
}

// The base call copies this mesh, then recursion clones the rest. For A -> B -> C, the clone of C
// is appended to the clone of B first, and that pair is then appended to the clone of A.
Result CBoundingMesh::CloneWithMap(CPointer<CBase>& clone, CloneMap& map, void* context) const {
  const Result r = CTelra::CloneWithMap(clone, map, context);
  // QV_NOTHING stops the work just as a failure does, and the caller gets the code unchanged.
  if (Failed(r) || r == QV_NOTHING) return r;
  if (NextBoundingMesh) {
    CPointer<CBase> next;
    QV_TRY(NextBoundingMesh->CloneWithMap(next, map, context));
    auto* target = ObjectCast<CBoundingMesh>(clone.Get());
    auto* mesh = ObjectCast<CBoundingMesh>(next.Get());
    if (target != nullptr && mesh != nullptr) QV_TRY(target->AppendBoundingMesh(mesh));
  }
  return QV_OK;
}

Result CBoundingMesh::CopyTo(CBase* target, std::vector<CPointer<CBase>>& displaced) const {
  QV_TRY(CTelra::CopyTo(target, displaced));
  auto* t = ObjectCast<CBoundingMesh>(target);
  if (t == nullptr) return QV_E_BAD_DATA;
  if (t == this) return QV_OK;
  t->Reference = Reference;
  t->TriangleQuantity = TriangleQuantity;
  t->XYZTriIndex = XYZTriIndex;
  t->XYZ = XYZ;
  t->WorldXYZ = WorldXYZ;
  t->Color = Color;
  t->Active = Active;
  t->Freeze = Freeze;
  return CopyRefMember(displaced, NextBoundingMesh, t->NextBoundingMesh);
}

QV_LOAD_PARTS(CBoundingMesh, CTelra)

// The older stream form held 32-bit ids before version 202, and no active
// (before 201) or freeze flag (before 203).
Result CBoundingMesh::LoadOwnPart(CIoStream& stream, CMemberLink& link, std::int32_t v, bool legacy) {
  // Queues two ids, first Reference and then the next mesh, in the order in which Save writes
  // them. In the older form, version 201 still reads the short ids and version 202 the 64-bit
  // ones.
  for (int i = 0; i < 2; ++i) {
    if (!legacy || v > 201)
      QV_TRY(StreamReadObjectReference64(stream, link));
    else
      QV_TRY(StreamReadObjectReference(stream, link));
  }
  QV_TRY(ReadU32(stream, TriangleQuantity));
  // The factor 3ull makes the product 64 bits wide: 2000000000 triangles give 6000000000 indices
  // instead of a wrapped count.
  QV_TRY(LoadCountedBuffer(stream, XYZTriIndex, 3ull * TriangleQuantity));
  std::uint32_t n = 0;
  QV_TRY(ReadU32(stream, n));
  if (n != 0) {
    QV_TRY(LoadCountedBuffer(stream, XYZ, n));
    // Gives WorldXYZ the size of XYZ; the positions themselves are computed in UpdateWorldXYZ.
    QV_TRY(WorldXYZ.Assign(n, nullptr));
  }
  if (!legacy || v > 200) QV_TRY(ReadBool8(stream, Active));
  if (!legacy || v >= 203) QV_TRY(ReadBool8(stream, Freeze));
  return QV_OK;
}

Result CBoundingMesh::ResolveReferences(CIoStream& stream, CMemberLink& link) {
  QV_TRY(CTelra::ResolveReferences(stream, link));
  Reference = ObjectCast<CSpatial>(::QV::ResolveNextReference(stream, link, nullptr));
  ResolveNextReference(stream, link, NextBoundingMesh);
  return QV_OK;
}

Result CBoundingMesh::PostLoad(CIoStream& stream) {
  // A chain read from a file must end: a mesh met twice closes a cycle.
  std::size_t steps = 0;
  // A loop back to this mesh is caught by m == this. A loop further down, such as A -> B -> C ->
  // B, does not meet A again, so the limit of 1 << 24 steps ends the walk. In both cases the link
  // is cut before the error is returned.
  for (const CBoundingMesh* m = NextBoundingMesh.Get(); m != nullptr; m = m->NextBoundingMesh.Get()) {
    if (m == this || ++steps > (1u << 24)) {
      NextBoundingMesh.Reset();
      return QV_E_BAD_DATA;
    }
  }
  // Each index must name an entry of XYZ, since the world positions looked up by these indices
  // have the same count.
  for (std::uint32_t i : XYZTriIndex)
    if (i >= XYZ.GetCount()) return QV_E_BAD_DATA;
  return CTelra::PostLoad(stream);
}

Result CBoundingMesh::CollectForSave(CIoStream& stream, void* context) {
  const Result r = CTelra::CollectForSave(stream, context);
  if (Failed(r) || r == QV_NOTHING) return r;
  // The chain has to be collected as well, because Save writes the next mesh as a reference and
  // not its contents.
  if (NextBoundingMesh) QV_TRY(NextBoundingMesh->CollectForSave(stream, context));
  return QV_OK;
}

Result CBoundingMesh::Save(CIoStream& stream, CProgress* progress) const {
  QV_TRY(CTelra::Save(stream, progress));
  QV_TRY(WriteObjectReference(stream, Reference));
  QV_TRY(WriteObjectReference(stream, NextBoundingMesh.Get()));
  // A filled index buffer must hold exactly three entries per triangle, because LoadOwnPart
  // derives the index count from TriangleQuantity alone.
  if (!XYZTriIndex.IsEmpty() && XYZTriIndex.GetCount() != 3ull * TriangleQuantity) return QV_E_BAD_DATA;
  QV_TRY(WriteValue(stream, TriangleQuantity));
  QV_TRY(WriteBufferData(stream, XYZTriIndex));
  QV_TRY(WriteValue(stream, static_cast<std::uint32_t>(XYZ.GetCount())));
  QV_TRY(WriteBufferData(stream, XYZ));
  QV_TRY(WriteBool8(stream, Active));
  return WriteBool8(stream, Freeze);
}

void CBoundingMesh::DescribeMembers(IMemberVisitor& visitor) {
  visitor.BeginGroup(u"CBoundingMesh Member");
  visitor.EnterGroup();
  visitor.MemberObject(u"Reference", Reference);
  visitor.MemberUInt(u"TriangleQuantity", &TriangleQuantity, true);
  visitor.MemberVector3(u"Color", &Color.x, true);
  visitor.MemberBool(u"IsHide", &IsHide, false);
  visitor.MemberBool(u"Active", &Active, false);
  visitor.MemberBool(u"Freeze", &Freeze, false);
  visitor.LeaveGroup();
  CTelra::DescribeMembers(visitor);
}

void CBoundingMesh::EnumReferences(IReferenceVisitor& visitor) {
  visitor.Visit(NextBoundingMesh.Get(), true);
  CTelra::EnumReferences(visitor);
}

// Replaces the size of the base class by that of the whole object; the contents of the buffers are
// not added here.
std::uint64_t CBoundingMesh::GetMemorySize() const {
  return CTelra::GetMemorySize() + sizeof(CBoundingMesh) - sizeof(CTelra);
}

bool CBoundingMesh::HasCustomData() const {
  return Reference != nullptr || NextBoundingMesh || CTelra::HasCustomData();
}

// The base update runs only if this mesh has a control, but the next mesh is scheduled either way.
// A QV_NOTHING from the chain is returned as QV_OK.
Result CBoundingMesh::GatherDataUpdate(DataUpdateSet& set, QVTime time, bool force, bool clearDepthDirty,
                                       bool onlyMarked) {
  if (GetControl() != nullptr) QV_TRY(CTelra::GatherDataUpdate(set, time, force, clearDepthDirty, onlyMarked));
  const Result r =
      ScheduleDependentDataUpdate(NextBoundingMesh.Get(), set, time, force, clearDepthDirty, onlyMarked);
  return Failed(r) ? r : QV_OK;
}

// While DataDepthDirty is clear, the stored DataUpdateDepth is used again. Otherwise the Reference
// can raise it, as the world positions depend on its matrix. The depth argument is raised but not
// lowered by the last step, so it can gather the largest value over several objects.
Result CBoundingMesh::ComputeDataDepth(QVTime time, std::int32_t& depth) {
  if (DataDepthDirty) {
    QV_TRY(CTelra::ComputeDataDepth(time, depth));
    if (Reference != nullptr) {
      DepthProbe probe{Reference, false};
      Reference->RaiseRtsDepth(time, DataUpdateDepth, probe);
    }
  }
  if (DataUpdateDepth > depth) depth = DataUpdateDepth;
  return QV_OK;
}

Result CBoundingMesh::EvaluateData(QVTime time) {
  QV_TRY(CTelra::EvaluateData(time));
  return QV_OK;
}

}  // namespace QV
