/*
 * Holds a square height grid, answers height queries on it and streams it. Heights are already
 * scaled and relative to MapOffset, while UnscaledHeights has the same samples without
 * HeightScale. ComputePatchBounds derives the patch bounds and OverallBound from Heights and
 * MapOffset, and SampleHeight rejects points by OverallBound, so the bounds have to be computed
 * anew after either changes. Both loaders do this as their last step. They share ReadRecordTail,
 * which queues the ids of the held objects for ResolveReferences to turn into pointers afterwards.
 */
#include "qv/effects/HeightMap.h"

#include <algorithm>
#include <new>
#include <string>

#include "WorldObjectSupport.h"
#include "qv/object/ClassCreator.h"
#include "qv/object/CustomData.h"
#include "qv/object/MemberVisitor.h"
#include "qv/persistence/StreamIo.h"

namespace QV {

namespace {

const WString kRenderStateNames[] = {u"RS_WireFrame", u"RS_GouraudShading", u"RS_Normal", u"RS_Quantity"};

// The cast widens the product to 64 bits. SampleHeight and ComputePatchBounds give up when there
// are fewer heights than this, which keeps their indexing inside the buffer.
constexpr std::uint64_t kGridSamples = static_cast<std::uint64_t>(CHeightMap::kSide) * CHeightMap::kSide;

// A u32 count and, when not 0, that many elements (a count of 0 keeps the
// buffer as it was).
template <class T>
Result ReadBuffer(CIoStream& stream, CBuffer<T>& buffer) {
  std::uint32_t count = 0;
  QV_TRY(ReadU32(stream, count));
  return LoadCountedBuffer(stream, buffer, count);
}

template <class T>
Result WriteBuffer(CIoStream& stream, const CBuffer<T>& buffer) {
  QV_TRY(WriteValue(stream, static_cast<std::uint32_t>(buffer.GetCount())));
  return WriteBufferData(stream, buffer);
}

WString Utf16(const std::string& text) { return WString(text.begin(), text.end()); }

}  // namespace

CHeightMap::CHeightMap(const CHeightMap& other)
    : THeldObjectWalks(other),
      CRenderResHolder(other),
      HeightScale(other.HeightScale),
      MapOffset(other.MapOffset),
      SmoothLevel(other.SmoothLevel),
      UnscaledHeights(other.UnscaledHeights),
      Heights(other.Heights),
      Normals(other.Normals),
      TriangleIndices(other.TriangleIndices),
      HeightMin(other.HeightMin),
      HeightMax(other.HeightMax),
      MapActive(other.MapActive),
      ReceiveShadow(other.ReceiveShadow),
      CastShadow(other.CastShadow),
      RenderState(other.RenderState),
      LodTriangles(other.LodTriangles),
      LodTriQuantity(other.LodTriQuantity) {}

Result CHeightMap::CreateInstance(CPointer<CBase>& out) { return CreateObjectOf<CHeightMap>(out); }

std::vector<CBase*> CHeightMap::Held() const {
  std::vector<CBase*> held;
  for (const CPointer<CBase>& h : HeldObjects)
    if (h) held.push_back(h.Get());
  if (HeldObject) held.push_back(HeldObject.Get());
  return held;
}

// ---------------------------------------------------------------- sampling

bool CHeightMap::SampleHeight(float x, float y, std::uint32_t& triangle, float& height,
                              CVector3<float>& normal) const {
  const CVector3<float>& lo = OverallBound.Min;
  const CVector3<float>& hi = OverallBound.Max;
  // Both edges count as inside. When this line or the next returns false, the three output
  // arguments are left untouched.
  if (x < lo.x || x > hi.x || y < lo.y || y > hi.y) return false;
  if (Heights.GetCount() < kGridSamples) return false;
  const float u = (x - lo.x) / kSpacing, v = (y - lo.y) / kSpacing;
  // u and v count cells from the low corner. On the far edge u can equal kCells; the clamp keeps
  // the corner at c + 1 on the grid, and fx becomes 1.
  const std::uint32_t c = std::min(static_cast<std::uint32_t>(u), kCells - 1);
  const std::uint32_t r = std::min(static_cast<std::uint32_t>(v), kCells - 1);
  const float fx = u - static_cast<float>(c), fy = v - static_cast<float>(r);
  // Row k runs along y and column i along x. HeightScale is not applied, since Heights already
  // contains it.
  auto corner = [&](std::uint32_t i, std::uint32_t k) {
    return CVector3<float>(MapOffset.x + kSpacing * static_cast<float>(i), MapOffset.y + kSpacing * static_cast<float>(k),
                           MapOffset.z + Heights[k * kSide + i]);
  };
  // Each cell is split along the diagonal from (c + 1, r) to (c, r + 1).
  const bool lower = fx + fy < 1.0f;
  // With fx 0.25 and fy 0.5 the sum is 0.75, which picks the lower triangle (c, r), (c + 1, r),
  // (c, r + 1); 0.75 and 0.5 give 1.25 and the upper one. A point on the diagonal itself goes to
  // the upper triangle.
  const CVector3<float> p0 = lower ? corner(c, r) : corner(c, r + 1);
  const CVector3<float> p1 = corner(c + 1, r);
  const CVector3<float> p2 = lower ? corner(c, r + 1) : corner(c + 1, r + 1);
  // The corner order makes n.z equal to kSpacing squared in both triangles, so the normal points
  // up and the division below has a non-zero divisor.
  const CVector3<float> n = (p1 - p0).Cross(p2 - p0);
  // Two triangles a cell, the lower first: cell c = 3 in row 0 gives 6 or 7.
  triangle = 2 * (r * kCells + c) + (lower ? 0 : 1);
  // Solves the triangle's plane for z. In a lower triangle with heights 10 at p0, 12 at p1 and 10
  // at p2, a point at fx 0.5 and fy 0.25 gets 11.
  height = p0.z - (n.x * (x - p0.x) + n.y * (y - p0.y)) / n.z;
  normal = n;
  normal.Normalize();
  return true;
}

// Too few heights leave the earlier bounds in place and return QV_NOTHING. Otherwise every patch
// is scanned for its lowest and highest sample, and the patches are then merged into OverallBound.
Result CHeightMap::ComputePatchBounds() {
  if (Heights.GetCount() < kGridSamples) return QV_NOTHING;
  for (std::uint32_t j = 0; j < kPatches; ++j)
    for (std::uint32_t i = 0; i < kPatches; ++i) {
      float lo = FLT_MAX, hi = -FLT_MAX;
      // The inclusive limits make neighbouring patches share their border samples. If a patch had
      // 8 cells, patch 0 would read samples 0 to 8 and patch 1 samples 8 to 16; without the shared
      // one, a peak on the border could stick out of a patch's bound.
      for (std::uint32_t r = kPatchCells * j; r <= kPatchCells * j + kPatchCells; ++r)
        for (std::uint32_t c = kPatchCells * i; c <= kPatchCells * i + kPatchCells; ++c) {
          const float h = Heights[r * kSide + c] + MapOffset.z;
          lo = std::min(lo, h);
          hi = std::max(hi, h);
        }
      const float span = kSpacing * static_cast<float>(kPatchCells);
      PatchBounds[j * kPatches + i].SetFromMinMax(
          CVector3<float>(MapOffset.x + span * static_cast<float>(i), MapOffset.y + span * static_cast<float>(j), lo),
          CVector3<float>(MapOffset.x + span * static_cast<float>(i + 1), MapOffset.y + span * static_cast<float>(j + 1),
                          hi));
    }
  OverallBound = PatchBounds[0];
  for (std::size_t k = 1; k < PatchBounds.size(); ++k) OverallBound.Merge(PatchBounds[k]);
  return QV_OK;
}

// Only the centre is set, to the translation of the world matrix; no radius is derived from the
// heights here.
Result CHeightMap::UpdateWorldBound() {
  WorldBound.GetCenter() = WorldMatrix.GetTranslation();
  return QV_OK;
}

// ---------------------------------------------------------------- walks

void CHeightMap::EnumReferences(IReferenceVisitor& visitor) {
  for (CPointer<CBase>& h : HeldObjects) visitor.Visit(h.Get(), true);
  visitor.Visit(HeldObject.Get(), true);
  CSpatial::EnumReferences(visitor);
}

// ---------------------------------------------------------------- clone and copy

Result CHeightMap::Clone(CPointer<CBase>& out) const { return CloneByCopy(*this, out); }

Result CHeightMap::CloneWithMap(CPointer<CBase>& out, CloneMap& map, void* context) const {
  Result answer = QV_OK;
  CHeightMap* clone = BaseClonedCopy<CSpatial>(*this, out, map, context, answer);
  if (clone == nullptr) return answer;
  try {
    // The slots must exist before the loop writes to them. Null entries keep their places, so the
    // indices of source and clone agree.
    clone->HeldObjects.resize(HeldObjects.size());
  } catch (const std::bad_alloc&) {
    return QV_E_OUT_OF_MEMORY;
  }
  for (std::size_t i = 0; i < HeldObjects.size(); ++i)
    QV_TRY(CloneRefMember(HeldObjects[i], clone->HeldObjects[i], map, context));
  return CloneRefMember(HeldObject, clone->HeldObject, map, context);
}

Result CHeightMap::CopyTo(CBase* target, std::vector<CPointer<CBase>>& displaced) const {
  Result answer = QV_OK;
  CHeightMap* t = BaseCopiedTarget<CSpatial>(*this, target, displaced, answer);
  if (t == nullptr) return answer;
  t->HeightScale = HeightScale;
  t->MapOffset = MapOffset;
  t->SmoothLevel = SmoothLevel;
  QV_TRY(CopyBuffer(UnscaledHeights, t->UnscaledHeights));
  QV_TRY(CopyBuffer(Heights, t->Heights));
  QV_TRY(CopyBuffer(Normals, t->Normals));
  QV_TRY(CopyBuffer(TriangleIndices, t->TriangleIndices));
  t->HeightMin = HeightMin;
  t->HeightMax = HeightMax;
  t->MapActive = MapActive;
  t->ReceiveShadow = ReceiveShadow;
  t->CastShadow = CastShadow;
  t->IsHide = IsHide;
  t->RenderState = RenderState;
  try {
    // The list is only ever grown: with 2 entries here and 3 in the target, the third stays as it
    // is.
    if (t->HeldObjects.size() < HeldObjects.size()) t->HeldObjects.resize(HeldObjects.size());
  } catch (const std::bad_alloc&) {
    return QV_E_OUT_OF_MEMORY;
  }
  for (std::size_t i = 0; i < HeldObjects.size(); ++i) QV_TRY(CopyRefMember(displaced, HeldObjects[i], t->HeldObjects[i]));
  return CopyRefMember(displaced, HeldObject, t->HeldObject);
}

// ---------------------------------------------------------------- persistence

// Fields 7 to 19 of the record (normals to the held object), the older
// "Hide" byte and the smoothing level.
Result CHeightMap::ReadRecordTail(CIoStream& stream, CMemberLink& link, bool hideByte, bool smoothLevel) {
  // The callers work out the two flags. LoadLegacy expects the hide byte from class version 101
  // and the smoothing level from 102; Load expects the byte below 104 and the level always. A
  // value that is not in the record keeps what the object had.
  QV_TRY(StreamReadVector3Buffer(stream, Normals));
  QV_TRY(ReadBuffer(stream, TriangleIndices));
  QV_TRY(ReadValue(stream, HeightMin));
  QV_TRY(ReadValue(stream, HeightMax));
  QV_TRY(ReadBool8(stream, MapActive));
  QV_TRY(ReadBool8(stream, ReceiveShadow));
  QV_TRY(ReadBool8(stream, CastShadow));
  QV_TRY(ReadI32(stream, RenderState));
  std::uint32_t count = 0;
  QV_TRY(ReadU32(stream, count));
  std::vector<std::uint64_t> ids;
  QV_TRY(ReadArray(stream, ids, count));
  try {
    HeldObjects.resize(count);
  } catch (const std::bad_alloc&) {
    return QV_E_OUT_OF_MEMORY;
  }
  // The ids come as one block and are queued one by one, in list order and ahead of HeldObject's
  // id. ResolveReferences depends on that order.
  for (std::uint64_t id : ids) link.AppendReference(id);
  QV_TRY(StreamReadObjectReference64(stream, link));
  if (hideByte) QV_TRY(ReadBool8(stream, IsHide));
  if (smoothLevel) QV_TRY(ReadValue(stream, SmoothLevel));
  return QV_OK;
}

Result CHeightMap::Load(CIoStream& stream, CMemberLink& link, CProgress* progress) {
  if (StreamVersion(stream) <= 301) return CHeightMap::LoadLegacy(stream, link, progress);
  const std::int32_t version = StoredClassVersion(stream, Rtti());
  // Records older than 1.04 start with the world-object part alone.
  QV_TRY(version < 104 ? CTelra::Load(stream, link, progress) : CSpatial::Load(stream, link, progress));
  QV_TRY(ReadValue(stream, HeightScale));
  QV_TRY(ReadValue(stream, MapOffset));
  QV_TRY(StreamReadFloatBuffer(stream, UnscaledHeights));
  QV_TRY(StreamReadFloatBuffer(stream, Heights));
  QV_TRY(ReadRecordTail(stream, link, version < 104, true));
  // The bounds are not part of the record, so they are derived here. The result is not looked at:
  // a map with too few heights still loads, without new bounds.
  ComputePatchBounds();
  return QV_OK;
}

Result CHeightMap::LoadLegacy(CIoStream& stream, CMemberLink& link, CProgress* progress) {
  QV_TRY(CTelra::Load(stream, link, progress));
  QV_TRY(ReadClassVersion(Rtti(), stream));
  const std::int32_t version = StoredClassVersion(stream, Rtti());
  QV_TRY(ReadValue(stream, HeightScale));
  QV_TRY(ReadValue(stream, MapOffset));
  if (version >= 102) QV_TRY(StreamReadFloatBuffer(stream, UnscaledHeights));
  QV_TRY(StreamReadFloatBuffer(stream, Heights));
  QV_TRY(ReadRecordTail(stream, link, version >= 101, version >= 102));
  if (version < 102) {
    // Older maps kept the scaled heights only.
    QV_TRY(UnscaledHeights.Assign(Heights.GetCount(), nullptr));
    // Assign was given no source values, so the loop fills the elements by undoing the scale: with
    // HeightScale 2, a stored height of 10 becomes 5.
    const float inverse = 1.0f / HeightScale;
    for (std::uint64_t i = 0; i < Heights.GetCount(); ++i) UnscaledHeights[i] = inverse * Heights[i];
  }
  ComputePatchBounds();
  return QV_OK;
}

Result CHeightMap::ResolveReferences(CIoStream& stream, CMemberLink& link) {
  // Same limit as in Load: below 104 only the CTelra part was read, so only its references may be
  // taken up before the held ones.
  QV_TRY(StoredClassVersion(stream, Rtti()) < 104 ? CTelra::ResolveReferences(stream, link)
                                                  : CSpatial::ResolveReferences(stream, link));
  for (CPointer<CBase>& h : HeldObjects) held::ResolveMember(stream, link, h, this);
  held::ResolveMember(stream, link, HeldObject, this);
  return QV_OK;
}

Result CHeightMap::Save(CIoStream& stream, CProgress* progress) const {
  QV_TRY(CSpatial::Save(stream, progress));
  QV_TRY(WriteValue(stream, HeightScale));
  QV_TRY(WriteValue(stream, MapOffset));
  QV_TRY(WriteBuffer(stream, UnscaledHeights));
  QV_TRY(WriteBuffer(stream, Heights));
  QV_TRY(WriteBuffer(stream, Normals));
  QV_TRY(WriteBuffer(stream, TriangleIndices));
  QV_TRY(WriteValue(stream, HeightMin));
  QV_TRY(WriteValue(stream, HeightMax));
  QV_TRY(WriteBool8(stream, MapActive));
  QV_TRY(WriteBool8(stream, ReceiveShadow));
  QV_TRY(WriteBool8(stream, CastShadow));
  QV_TRY(WriteValue(stream, RenderState));
  QV_TRY(WriteValue(stream, static_cast<std::uint32_t>(HeldObjects.size())));
  // Null entries are written as well, since the reader expects as many ids as the count says.
  for (const CPointer<CBase>& h : HeldObjects) QV_TRY(WriteObjectReference(stream, h.Get()));
  QV_TRY(WriteObjectReference(stream, HeldObject.Get()));
  return WriteValue(stream, SmoothLevel);
}

void CHeightMap::DescribeMembers(IMemberVisitor& visitor) {
  visitor.BeginGroup(u"CHeightMap Member");
  visitor.EnterGroup();
  visitor.MemberFloat(u"Height Scale", &HeightScale, false);
  visitor.MemberVector3(u"Map Offset", &MapOffset.x, false);
  visitor.MemberFloat(u"Smooth Level", &SmoothLevel, false);
  visitor.BeginGroup(u"Height Data");
  visitor.EnterGroup();
  for (std::uint64_t i = 0; i < Heights.GetCount(); ++i) {
    visitor.BeginListItem(static_cast<std::int32_t>(i));
    visitor.EnterGroup();
    visitor.MemberFloat(u"Data", &Heights[i], false);
    if (i < Normals.GetCount()) visitor.MemberVector3(u"Normal", &Normals[i].x, false);
    visitor.LeaveGroup();
  }
  visitor.LeaveGroup();
  visitor.BeginGroup(u"Tri Index Buff");
  visitor.EnterGroup();
  visitor.MemberFloat(u"Height Buffer.Min", &HeightMin, false);
  visitor.MemberFloat(u"Height Buffer.Max", &HeightMax, false);
  visitor.MemberBool(u"Active", &MapActive, false);
  visitor.MemberBool(u"Receive Shadow", &ReceiveShadow, false);
  visitor.MemberBool(u"Cast Shadow", &CastShadow, false);
  visitor.MemberBool(u"Hide", &IsHide, false);
  visitor.MemberEnum(u"Render State", &RenderState, kRenderStateNames, 4, false);
  visitor.LeaveGroup();
  visitor.BeginGroup(u"Lod Tri Index Buff");
  visitor.EnterGroup();
  visitor.MemberUInt(u"Lod Tri Quantity", &LodTriQuantity, true);
  for (std::uint32_t i = 0; i < LodTriQuantity; ++i) {
    visitor.BeginListItem(static_cast<std::int32_t>(i));
    visitor.EnterGroup();
    // The last index of item i is at 3i + 2, so item 2 needs at least 9 entries. An item past the
    // end still gets an empty group, and 3ull keeps the product in 64 bits.
    if (3ull * i + 2 < LodTriangles.GetCount()) {
      visitor.MemberUInt(u"Index 0", &LodTriangles[3ull * i], false);
      visitor.MemberUInt(u"Index 1", &LodTriangles[3ull * i + 1], false);
      visitor.MemberUInt(u"Index 2", &LodTriangles[3ull * i + 2], false);
    }
    visitor.LeaveGroup();
  }
  visitor.LeaveGroup();
  visitor.BeginGroup(u"Patch Bound");
  visitor.EnterGroup();
  // Labels give the column first, while the array is filled row by row: patch (2, 1) sits at index
  // kPatches + 2.
  for (std::uint32_t j = 0; j < kPatches; ++j)
    for (std::uint32_t i = 0; i < kPatches; ++i)
      DescribeBound(visitor, Utf16("(" + std::to_string(i) + ", " + std::to_string(j) + ")"),
                    PatchBounds[j * kPatches + i]);
  visitor.LeaveGroup();
  DescribeBound(visitor, u"World Bound", OverallBound);
  visitor.LeaveGroup();
  CSpatial::DescribeMembers(visitor);
}

// A height or index counts 4 bytes, a normal 12 and a held pointer 8, null slots included.
std::uint64_t CHeightMap::GetMemorySize() const {
  return CSpatial::GetMemorySize() + 4 * (UnscaledHeights.GetCount() + Heights.GetCount() + TriangleIndices.GetCount()) +
         12 * Normals.GetCount() + 8 * HeldObjects.size() + (sizeof(CHeightMap) - sizeof(CSpatial));
}

}  // namespace QV
