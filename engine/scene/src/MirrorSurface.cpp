/*
 * Holds a surface with a list of UVW maps and passes searches, marks, relinking, saving and update
 * gathering on to the maps that are set. Slots may be null and keep their index, so a null entry
 * must be expected wherever Maps is walked. Loading only reserves empty slots and queues ids;
 * ResolveReferences fills them afterwards in the same order. World positions come in two steps:
 * EvaluateData copies the local ones, then UpdateWorldXYZ transforms them in place once.
 */
#include "qv/scene/MirrorSurface.h"

#include <algorithm>

#include "qv/object/ClassCreator.h"
#include "qv/object/CustomData.h"

namespace QV {

CMirrorSurface::~CMirrorSurface() = default;

Result CMirrorSurface::CreateInstance(CPointer<CBase>& out) { return CreateObjectOf<CMirrorSurface>(out); }

CBase* CMirrorSurface::FindObject(const ObjectFilter& filter) {
  if (CBase* found = CGeometry::FindObject(filter)) return found;
  for (const auto& m : Maps)
    if (m)
      if (CBase* found = m->FindObject(filter)) return found;
  return nullptr;
}

void CMirrorSurface::CollectObjects(std::vector<CBase*>& out, const ObjectFilter& filter) {
  CGeometry::CollectObjects(out, filter);
  for (const auto& m : Maps)
    if (m) m->CollectObjects(out, filter);
}

bool CMirrorSurface::MarkByIdSet(const ObjectIdSet& ids) {
  bool found = CGeometry::MarkByIdSet(ids);
  // No map is skipped once a match is found, since each has marks of its own to set. The surface
  // ends up marked when it or one of its maps matched.
  for (const auto& m : Maps)
    if (m) found |= m->MarkByIdSet(ids);
  SetMarked(found);
  return found;
}

void CMirrorSurface::ClearMarks() {
  CGeometry::ClearMarks();
  for (const auto& m : Maps)
    if (m) m->ClearMarks();
}

Result CMirrorSurface::RelinkByName(CBase* root) {
  if (root == nullptr) return QV_E_INVALID_ARG;
  for (const auto& m : Maps)
    if (m) QV_TRY(m->RelinkByName(root));
  return CGeometry::RelinkByName(root);
}

Result CMirrorSurface::Clone(CPointer<CBase>& out) const {
  CPointer<CMirrorSurface> copy(new (std::nothrow) CMirrorSurface(*this));
  if (!copy) return QV_E_OUT_OF_MEMORY;
  out = copy.Get();
  return QV_OK;
}

Result CMirrorSurface::CloneWithMap(CPointer<CBase>& out, CloneMap& map, void* context) const {
  const Result r = CGeometry::CloneWithMap(out, map, context);
  if (Failed(r) || r == QV_NOTHING) return r;
  auto* copy = ObjectCast<CMirrorSurface>(out.Get());
  if (copy == nullptr) return QV_E_BAD_DATA;
  // Rebuilds the list at full length, so that a clone lands in the slot of its original and null
  // slots stay null.
  copy->Maps.assign(Maps.size(), nullptr);
  for (std::size_t i = 0; i < Maps.size(); ++i) {
    if (!Maps[i]) continue;
    CPointer<CBase> clone;
    QV_TRY(Maps[i]->CloneWithMap(clone, map, context));
    copy->Maps[i].Reset(ObjectCast<CUvwMap>(clone.Get()));
  }
  return QV_OK;
}

Result CMirrorSurface::CopyTo(CBase* target, std::vector<CPointer<CBase>>& displaced) const {
  QV_TRY(CGeometry::CopyTo(target, displaced));
  auto* t = ObjectCast<CMirrorSurface>(target);
  if (t == nullptr) return QV_E_BAD_DATA;
  if (t == this) return QV_OK;
  // Hands the old maps to the caller through displaced, so they live on after the assignment drops
  // the target's own references. The new maps are then shared with this surface, not cloned.
  for (const auto& m : t->Maps)
    if (m) displaced.emplace_back(m.Get());
  t->Maps = Maps;
  return QV_OK;
}

Result CMirrorSurface::LoadMaps(CIoStream& stream, CMemberLink& link) {
  std::uint32_t count = 0;
  QV_TRY(ReadU32(stream, count));
  std::vector<std::uint64_t> ids;
  QV_TRY(ReadArray(stream, ids, count));
  // Makes one null slot for each queued id, since ResolveReferences takes exactly one reference
  // per entry of Maps. With ids {7, 9} there are two slots, filled by 7 and then 9. Maps is
  // changed only after both reads have succeeded.
  Maps.assign(count, nullptr);
  for (std::uint64_t id : ids) link.AppendReference(id);
  return QV_OK;
}

Result CMirrorSurface::Load(CIoStream& stream, CMemberLink& link, CProgress* progress) {
  if (StreamVersion(stream) <= 301) return CMirrorSurface::LoadLegacy(stream, link, progress);
  QV_TRY(CGeometry::Load(stream, link, progress));
  return LoadMaps(stream, link);
}

Result CMirrorSurface::LoadLegacy(CIoStream& stream, CMemberLink& link, CProgress* progress) {
  QV_TRY(CGeometry::LoadLegacy(stream, link, progress));
  QV_TRY(ReadClassVersion(rtti::CMirrorSurface, stream));
  return LoadMaps(stream, link);
}

Result CMirrorSurface::ResolveReferences(CIoStream& stream, CMemberLink& link) {
  QV_TRY(CGeometry::ResolveReferences(stream, link));
  for (auto& m : Maps) ResolveNextReference(stream, link, m);
  return QV_OK;
}

Result CMirrorSurface::CollectForSave(CIoStream& stream, void* context) {
  const Result r = CGeometry::CollectForSave(stream, context);
  if (Failed(r) || r == QV_NOTHING) return r;
  for (const auto& m : Maps)
    if (m) QV_TRY(m->CollectForSave(stream, context));
  return QV_OK;
}

Result CMirrorSurface::Save(CIoStream& stream, CProgress* progress) const {
  QV_TRY(CGeometry::Save(stream, progress));
  QV_TRY(WriteValue(stream, static_cast<std::uint32_t>(Maps.size())));
  for (const auto& m : Maps) QV_TRY(WriteObjectReference(stream, m.Get()));
  return QV_OK;
}

void CMirrorSurface::DescribeMembers(IMemberVisitor& visitor) {
  visitor.BeginGroup(u"CMirrorSurface Member");
  visitor.EnterGroup();
  std::uint32_t quantity = GetUvwMapQuantity();
  // Points to a local variable, so the visitor must use the value during the call and not keep the
  // address.
  visitor.MemberUInt(u"UVWMapQuantity", &quantity, true);
  visitor.LeaveGroup();
  CGeometry::DescribeMembers(visitor);
}

void CMirrorSurface::EnumReferences(IReferenceVisitor& visitor) {
  for (const auto& m : Maps) visitor.Visit(m.Get(), true);
  CGeometry::EnumReferences(visitor);
}

std::uint64_t CMirrorSurface::GetMemorySize() const {
  return CGeometry::GetMemorySize() + sizeof(CMirrorSurface) - sizeof(CGeometry) + sizeof(void*) * Maps.size();
}

bool CMirrorSurface::HasCustomData() const {
  for (const auto& m : Maps)
    if (m) return true;
  return CGeometry::HasCustomData();
}

Result CMirrorSurface::GatherDataUpdate(DataUpdateSet& set, QVTime time, bool force, bool clearDepthDirty,
                                        bool onlyMarked) {
  QV_TRY(CGeometry::GatherDataUpdate(set, time, force, clearDepthDirty, onlyMarked));
  for (const auto& m : Maps)
    if (m) QV_TRY(ScheduleDependentDataUpdate(m.Get(), set, time, force, clearDepthDirty, onlyMarked));
  return QV_OK;
}

Result CMirrorSurface::EvaluateData(QVTime time) {
  // Cleared first because WorldXYZ is about to hold untransformed positions again, which
  // UpdateWorldXYZ must then convert.
  MarkWorldXYZUpdated(false);
  if (const CGeometryData* data = GetData(0); data != nullptr && !data->XYZ.IsEmpty())
    QV_TRY(WorldXYZ.Assign(data->XYZ.GetCount(), data->XYZ.GetData()));
  // Goes straight to CTelra, so an evaluation defined in CGeometry is passed over.
  return CTelra::EvaluateData(time);
}

void CMirrorSurface::UpdateWorldXYZ(bool updatersOnly) {
  // The transform works in place, so a second run would apply WorldMatrix twice; the flag prevents
  // that until EvaluateData copies fresh positions. The smaller of both sizes bounds the loop, and
  // without data nothing is transformed while the flag is still set.
  if (IsWorldXYZUpdated()) return;
  const CGeometryData* data = GetData(0);
  const std::size_t n = data ? std::min(data->XYZ.size(), WorldXYZ.size()) : 0;
  for (std::size_t i = 0; i < n; ++i) WorldXYZ[i] = WorldMatrix.TransformCoord(WorldXYZ[i]);
  MarkWorldXYZUpdated(true);
}

}  // namespace QV
