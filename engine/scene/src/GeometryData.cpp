/*
 * Stores the vertex data of one level of detail: positions, normals, colors, material ids and the
 * index maps that tie them to vertices. The arrays may differ in length, while the index maps
 * share one count in the stream. LoadOwnPart and Save mirror each other field by field, and the
 * bound is recomputed after a load because it is not stored. The small buffer readers at the end
 * serve other classes that keep counted arrays in the same layout.
 */
#include "qv/scene/GeometryData.h"

#include <cmath>
#include <new>

#include "qv/object/ClassCreator.h"
#include "qv/object/CustomData.h"

namespace QV {

CGeometryData::CGeometryData() = default;

CGeometryData::CGeometryData(const CGeometryData& other)
    : CTelra(other),
      CRenderResHolder(other),
      XYZ(other.XYZ),
      Normal(other.Normal),
      Color(other.Color),
      XYZMtlID(other.XYZMtlID),
      VertexXYZMap(other.VertexXYZMap),
      VertexNormalMap(other.VertexNormalMap),
      VertexColorMap(other.VertexColorMap),
      VertexSmoothNormalMap(other.VertexSmoothNormalMap),
      VertexSmoothNormalFlag(other.VertexSmoothNormalFlag),
      Bound(other.Bound) {}

CGeometryData::~CGeometryData() = default;

Result CGeometryData::CreateInstance(CPointer<CBase>& out) { return CreateObjectOf<CGeometryData>(out); }

Result CGeometryData::AllocateVertexMaps(std::uint64_t n) {
  VertexXYZMap.Clear();
  VertexNormalMap.Clear();
  VertexColorMap.Clear();
  VertexSmoothNormalMap.Clear();
  VertexSmoothNormalFlag.Clear();
  // A map gets n entries only if the array it points into has data. The two smooth-normal buffers
  // stay empty after this call.
  if (!XYZ.IsEmpty()) QV_TRY(VertexXYZMap.Assign(n, nullptr));
  if (!Normal.IsEmpty()) QV_TRY(VertexNormalMap.Assign(n, nullptr));
  if (!Color.IsEmpty()) QV_TRY(VertexColorMap.Assign(n, nullptr));
  return QV_OK;
}

namespace {

// Builds the joined array aside and swaps it in last, so a failed allocation leaves the target
// unchanged. With 4 elements in the target and 3 in the source, source[0] lands at index 4.
template <class T>
Result AppendTo(CBuffer<T>& target, const T* source, std::uint64_t count) {
  if (count == 0) return QV_OK;
  CBuffer<T> joined;
  QV_TRY(joined.Assign(target.GetCount() + count, nullptr));
  for (std::uint64_t i = 0; i < target.GetCount(); ++i) joined[i] = target[i];
  for (std::uint64_t i = 0; i < count; ++i) joined[target.GetCount() + i] = source[i];
  target.TakeFrom(joined);
  return QV_OK;
}

// The fallback of the cofactor inverse when the determinant is near 0.
CMatrix3<float> NormalMatrixOf(const CMatrix3<float>& m) {
  CMatrix3<float> inv;
  m.Inverse(inv);
  return inv;
}

}  // namespace

Result CGeometryData::AppendTransformed(const CBase* otherBase, const CTransform<float>& transform) {
  // The cast only serves ObjectCast; the other object is read and never changed.
  const auto* other = ObjectCast<CGeometryData>(const_cast<CBase*>(otherBase));
  if (other == nullptr) return QV_E_BAD_DATA;
  const CMatrix4<float> full = transform.GetMatrix();
  const CMatrix3<float> m = full.GetMatrix3();
  const CVector3<float> t = full.GetTranslation();

  // Working on a copy leaves the other object's positions as they are and also lets an object be
  // appended to itself.
  std::vector<CVector3<float>> moved(other->XYZ.begin(), other->XYZ.end());
  for (CVector3<float>& p : moved) p = m.Transform(p) + t;
  QV_TRY(AppendTo(XYZ, moved.data(), moved.size()));

  // Normals need the inverse transpose to stay perpendicular under uneven scaling. A scale of 2
  // along x turns the normal (1, 1, 0) into (0.5, 1, 0), about (0.447, 0.894, 0) once normalized.
  const CMatrix3<float> nt = NormalMatrixOf(m).Transposed();
  std::vector<CVector3<float>> normals(other->Normal.begin(), other->Normal.end());
  for (CVector3<float>& n : normals) {
    n = nt.Transform(n);
    const float len = n.Length();
    // A zero normal is kept as it is, since dividing by its length would give NaN.
    if (len != 0.0f) n /= len;
  }
  QV_TRY(AppendTo(Normal, normals.data(), normals.size()));
  QV_TRY(AppendTo(Color, other->Color.GetData(), other->Color.GetCount()));
  SetModified(true);
  return QV_OK;
}

// ---------------------------------------------------------------- object protocol

bool CGeometryData::MarkByIdSet(const ObjectIdSet& ids) {
  const bool found = CTelra::MarkByIdSet(ids);
  SetMarked(found);
  return found;
}

Result CGeometryData::Clone(CPointer<CBase>& out) const {
  return CloneByCopy(*this, out);
}

Result CGeometryData::CloneWithMap(CPointer<CBase>& clone, CloneMap& map, void* context) const {
  const Result r = CTelra::CloneWithMap(clone, map, context);
  if (Failed(r) || r == QV_NOTHING) return r;
  return QV_OK;
}

Result CGeometryData::CopyTo(CBase* target, std::vector<CPointer<CBase>>& displaced) const {
  QV_TRY(CTelra::CopyTo(target, displaced));
  auto* t = ObjectCast<CGeometryData>(target);
  if (t == nullptr) return QV_E_BAD_DATA;
  QV_TRY(CopyBuffer(XYZ, t->XYZ));
  QV_TRY(CopyBuffer(XYZMtlID, t->XYZMtlID));
  QV_TRY(CopyBuffer(Normal, t->Normal));
  QV_TRY(CopyBuffer(Color, t->Color));
  QV_TRY(CopyBuffer(VertexXYZMap, t->VertexXYZMap));
  QV_TRY(CopyBuffer(VertexNormalMap, t->VertexNormalMap));
  QV_TRY(CopyBuffer(VertexColorMap, t->VertexColorMap));
  QV_TRY(CopyBuffer(VertexSmoothNormalMap, t->VertexSmoothNormalMap));
  QV_TRY(CopyBuffer(VertexSmoothNormalFlag, t->VertexSmoothNormalFlag));
  // The positions are the same, so the bound is copied instead of being computed again.
  t->Bound = Bound;
  return QV_OK;
}

QV_LOAD_PARTS(CGeometryData, CTelra)

// The smooth-normal maps are stored from version 101 of the current form.
Result CGeometryData::LoadOwnPart(CIoStream& stream, CMemberLink&, std::int32_t v, bool legacy) {
  const bool smoothMaps = !legacy && v >= 101;
  std::uint32_t n = 0, flag = 0;
  // The position count has no flag after it, unlike normals and colors, where a count and a flag
  // both precede the data.
  QV_TRY(ReadU32(stream, n));
  QV_TRY(LoadCountedBuffer(stream, XYZ, n));
  QV_TRY(ReadU32(stream, flag));
  // Material ids reuse the position count n, as there is one for each position.
  if (flag != 0) QV_TRY(LoadCountedBuffer(stream, XYZMtlID, n));
  std::uint32_t nn = 0, nc = 0, nm = 0;
  QV_TRY(ReadU32(stream, nn));
  QV_TRY(ReadU32(stream, flag));
  if (flag != 0) QV_TRY(LoadCountedBuffer(stream, Normal, nn));
  QV_TRY(ReadU32(stream, nc));
  QV_TRY(ReadU32(stream, flag));
  if (flag != 0) QV_TRY(LoadCountedBuffer(stream, Color, nc));
  QV_TRY(ReadU32(stream, nm));
  CBuffer<std::uint32_t>* maps[] = {&VertexXYZMap, &VertexNormalMap, &VertexColorMap, &VertexSmoothNormalMap,
                                    &VertexSmoothNormalFlag};
  // Records without the smooth-normal maps end after three flags; reading five would consume words
  // that belong to whatever follows.
  for (int i = 0; i < (smoothMaps ? 5 : 3); ++i) {
    QV_TRY(ReadU32(stream, flag));
    if (flag != 0) QV_TRY(LoadCountedBuffer(stream, *maps[i], nm));
  }
  // Must come after XYZ is filled, because the bound is derived from it.
  UpdateBound();
  return QV_OK;
}

Result CGeometryData::ResolveReferences(CIoStream& stream, CMemberLink& link) {
  QV_TRY(CTelra::ResolveReferences(stream, link));
  return QV_OK;
}

Result CGeometryData::CollectForSave(CIoStream& stream, void* context) {
  const Result r = CTelra::CollectForSave(stream, context);
  if (Failed(r) || r == QV_NOTHING) return r;
  return QV_OK;
}

// Writes all five maps, the form LoadOwnPart expects from version 101 on. An absent array still
// gets its zero flag, so the reader finds each field in its place.
Result CGeometryData::Save(CIoStream& stream, CProgress* progress) const {
  QV_TRY(CTelra::Save(stream, progress));
  const auto u32 = [&](std::uint64_t v) { return WriteValue(stream, static_cast<std::uint32_t>(v)); };
  const auto flag = [&](bool present) { return WriteValue<std::uint32_t>(stream, present ? 1u : 0u); };
  QV_TRY(u32(XYZ.GetCount()));
  QV_TRY(WriteBufferData(stream, XYZ));
  QV_TRY(flag(!XYZMtlID.IsEmpty()));
  QV_TRY(WriteBufferData(stream, XYZMtlID));
  QV_TRY(u32(Normal.GetCount()));
  QV_TRY(flag(!Normal.IsEmpty()));
  QV_TRY(WriteBufferData(stream, Normal));
  QV_TRY(u32(Color.GetCount()));
  QV_TRY(flag(!Color.IsEmpty()));
  QV_TRY(WriteBufferData(stream, Color));
  // This one count stands for all five maps. The loader reads that many entries for every flagged
  // map, so a map that is not empty must be as long as VertexXYZMap.
  QV_TRY(u32(VertexXYZMap.GetCount()));
  for (const CBuffer<std::uint32_t>* m :
       {&VertexXYZMap, &VertexNormalMap, &VertexColorMap, &VertexSmoothNormalMap, &VertexSmoothNormalFlag}) {
    QV_TRY(flag(!m->IsEmpty()));
    QV_TRY(WriteBufferData(stream, *m));
  }
  return QV_OK;
}

void CGeometryData::DescribeMembers(IMemberVisitor& visitor) {
  visitor.BeginGroup(u"CGeometryData Members");
  visitor.EnterGroup();
  visitor.LeaveGroup();
  CTelra::DescribeMembers(visitor);
}

// Counts 12 bytes for each position, normal and color and 4 for each id or index. 100 positions
// and 100 normals without maps add 2400 bytes to the object's own size.
std::uint64_t CGeometryData::GetMemorySize() const {
  return CTelra::GetMemorySize() + sizeof(CGeometryData) - sizeof(CTelra) +
         12 * (XYZ.GetCount() + Normal.GetCount() + Color.GetCount()) +
         4 * (XYZMtlID.GetCount() + VertexXYZMap.GetCount() + VertexNormalMap.GetCount() +
              VertexColorMap.GetCount() + VertexSmoothNormalMap.GetCount() + VertexSmoothNormalFlag.GetCount());
}

// ---------------------------------------------------------------- shared stream routines

Result LoadVector3Buffer(CIoStream& stream, CBuffer<CVector3<float>>& buffer) {
  std::uint32_t count = 0;
  QV_TRY(ReadU32(stream, count));
  return LoadCountedBuffer(stream, buffer, count);
}

Result StreamReadVector3Buffer(CIoStream& stream, CBuffer<CVector3<float>>& buffer) {
  return LoadVector3Buffer(stream, buffer);
}

// Reads a 32-bit count and then that many floats, so a count of 3 is followed by 12 bytes of data.
Result StreamReadFloatBuffer(CIoStream& stream, CBuffer<float>& buffer) {
  std::uint32_t count = 0;
  QV_TRY(ReadU32(stream, count));
  return LoadCountedBuffer(stream, buffer, count);
}

}  // namespace QV
