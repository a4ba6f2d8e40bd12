/*
 * Implements a geometry with a blend mode, a type and a list of UVW maps, and brings its vertices
 * into world space in two steps. EvaluateData fills the world buffer with untransformed positions
 * and clears a flag; UpdateWorldXYZ later applies the world matrix in place and sets the flag.
 * Loading is split as well: LoadOwnPart sizes the map list and queues one id per entry, and
 * ResolveReferences fills the entries in the same order after CGeometry has resolved its own.
 */
#include "qv/effects/Billboard.h"

#include <new>

#include "WorldObjectSupport.h"
#include "qv/object/ClassCreator.h"
#include "qv/object/MemberVisitor.h"
#include "qv/persistence/StreamIo.h"
#include "qv/scene/GeometryData.h"

namespace QV {

namespace {

// DescribeMembers passes the lengths 3 and 2 of these arrays as plain numbers, so a name added
// here needs the count changed there too.
const WString kBlendNames[] = {u"BM_AlphaBlend", u"BM_Additive", u"BM_Subtractive"};
const WString kTypeNames[] = {u"BT_RotateZ", u"BT_FaceCam"};

}  // namespace

Result CBillboard::CreateInstance(CPointer<CBase>& out) { return CreateObjectOf<CBillboard>(out); }

std::vector<CBase*> CBillboard::Held() const { return held::SetEntries(UVWMaps); }

Result CBillboard::RelinkByName(CBase* root) {
  if (root == nullptr) return QV_E_INVALID_ARG;
  QV_TRY(held::Relink(Held(), root));
  return CGeometry::RelinkByName(root);
}

void CBillboard::EnumReferences(IReferenceVisitor& visitor) {
  // Goes over the list itself, so an empty entry reaches the visitor as null.
  for (const CPointer<CTelra>& map : UVWMaps) visitor.Visit(map.Get(), true);
  CGeometry::EnumReferences(visitor);
}

// ---------------------------------------------------------------- clone and copy

Result CBillboard::CloneWithMap(CPointer<CBase>& out, CloneMap& map, void* context) const {
  Result answer = QV_OK;
  CBillboard* clone = BaseClonedCopy<CGeometry>(*this, out, map, context, answer);
  if (clone == nullptr) return answer;
  // Bounded by both lists, so a clone with fewer entries is never written past its end.
  for (std::size_t i = 0; i < UVWMaps.size() && i < clone->UVWMaps.size(); ++i)
    QV_TRY(CloneRefMember(UVWMaps[i], clone->UVWMaps[i], map, context));
  return QV_OK;
}

// Every entry the target held, empty ones included, is displaced; the
// target then shares this billboard's maps.
Result CBillboard::CopyTo(CBase* target, std::vector<CPointer<CBase>>& displaced) const {
  Result answer = QV_OK;
  CBillboard* t = BaseCopiedTarget<CGeometry>(*this, target, displaced, answer);
  if (t == nullptr) return answer;
  t->BlendMode = BlendMode;
  t->Type = Type;
  try {
    // The displaced list takes counted pointers to the old maps before the assignment drops them,
    // so they live on until the caller lets that list go.
    displaced.reserve(displaced.size() + t->UVWMaps.size());
    for (const CPointer<CTelra>& old : t->UVWMaps) displaced.emplace_back(old.Get());
    t->UVWMaps = UVWMaps;
  } catch (const std::bad_alloc&) {
    return QV_E_OUT_OF_MEMORY;
  }
  return QV_OK;
}

// ---------------------------------------------------------------- persistence

QV_LOAD_PARTS(CBillboard, CGeometry)

// Older records of class version 2.00 and before hold 4-byte ids.
Result CBillboard::LoadOwnPart(CIoStream& stream, CMemberLink& link, std::int32_t version, bool legacy) {
  QV_TRY(ReadI32(stream, BlendMode));
  QV_TRY(ReadI32(stream, Type));
  std::uint32_t n = 0;
  QV_TRY(ReadU32(stream, n));
  // Legacy records of version 200 have 4-byte ids and those of 201 have 8-byte ids; records
  // outside the legacy path always have 8.
  const bool wide = !legacy || version > 200;
  // Checked before the list is sized, so a corrupt count is refused instead of causing a huge
  // allocation.
  QV_TRY(CheckStreamCount(stream, n, wide ? 8 : 4));
  try {
    UVWMaps.assign(n, CPointer<CTelra>());
  } catch (const std::bad_alloc&) {
    return QV_E_OUT_OF_MEMORY;
  }
  for (std::uint32_t i = 0; i < n; ++i)
    QV_TRY(wide ? StreamReadObjectReference64(stream, link) : StreamReadObjectReference(stream, link));
  return QV_OK;
}

Result CBillboard::ResolveReferences(CIoStream& stream, CMemberLink& link) {
  QV_TRY(CGeometry::ResolveReferences(stream, link));
  for (CPointer<CTelra>& map : UVWMaps) held::ResolveMember(stream, link, map, this);
  return QV_OK;
}

Result CBillboard::Save(CIoStream& stream, CProgress* progress) const {
  QV_TRY(CGeometry::Save(stream, progress));
  QV_TRY(WriteValue(stream, BlendMode));
  QV_TRY(WriteValue(stream, Type));
  QV_TRY(WriteValue(stream, static_cast<std::uint32_t>(UVWMaps.size())));
  for (const CPointer<CTelra>& map : UVWMaps) QV_TRY(WriteObjectReference(stream, map.Get()));
  return QV_OK;
}

void CBillboard::DescribeMembers(IMemberVisitor& visitor) {
  // The visitor takes an address, so the count is copied to a member first; writing through it
  // would not resize the map list.
  ShownQuantity = static_cast<std::uint32_t>(UVWMaps.size());
  visitor.BeginGroup(u"CBillboard Member");
  visitor.EnterGroup();
  visitor.MemberEnum(u"BlendMode", &BlendMode, kBlendNames, 3, false);
  visitor.MemberEnum(u"Type", &Type, kTypeNames, 2, false);
  visitor.MemberUInt(u"UVWMapQuantity", &ShownQuantity, true);
  visitor.LeaveGroup();
  CGeometry::DescribeMembers(visitor);
}

std::uint64_t CBillboard::GetMemorySize() const { return CGeometry::GetMemorySize() + 24 + 8ull * UVWMaps.size(); }

// ---------------------------------------------------------------- evaluation

Result CBillboard::GatherDataUpdate(DataUpdateSet& set, QVTime time, bool force, bool clearDepthDirty,
                                    bool onlyMarked) {
  QV_TRY(CGeometry::GatherDataUpdate(set, time, force, clearDepthDirty, onlyMarked));
  return held::ScheduleDataUpdates(*this, Held(), set, time, force, clearDepthDirty, onlyMarked);
}

// Without a data object there are no vertices: the world buffer is emptied.
Result CBillboard::EvaluateData(QVTime time) {
  // Cleared because the buffer is about to hold untransformed positions again.
  WorldXYZUpdated.store(false, std::memory_order_release);
  const CGeometryData* data = GetData(0);
  if (data != nullptr && data->XYZ.GetCount() != 0)
    QV_TRY(WorldXYZ.Assign(data->XYZ.GetCount(), data->XYZ.GetData()));
  else
    WorldXYZ.Clear();
  // Any result that is not a failure becomes QV_OK.
  const Result r = CTelra::EvaluateData(time);
  return Failed(r) ? r : QV_OK;
}

void CBillboard::UpdateWorldXYZ(bool) {
  // The transform works in place, so a second run would apply the matrix twice. The acquire here
  // pairs with the release below: whoever sees true also sees the finished positions.
  if (WorldXYZUpdated.load(std::memory_order_acquire)) return;
  const CGeometryData* data = GetData(0);
  // Without data n is 0 and the flag is still set.
  const std::size_t n = data ? std::min<std::size_t>(data->XYZ.size(), WorldXYZ.size()) : 0;
  for (std::size_t i = 0; i < n; ++i) WorldXYZ[i] = WorldMatrix.TransformCoord(WorldXYZ[i]);
  WorldXYZUpdated.store(true, std::memory_order_release);
}

}  // namespace QV
