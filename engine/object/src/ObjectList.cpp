/*
 * Keeps an ordered list of object pointers, in which null entries are allowed, and extends the
 * base object's operations to them. Searches, marks and collecting for a save treat the list
 * itself first and then walk the entries in order. A save writes a count and one reference per
 * entry; Load reads that list back, and ResolveReferences then assigns every entry, so it has to
 * run after Load.
 */
#include "qv/object/ObjectList.h"

#include "qv/object/Catalogue.h"
#include "qv/object/CustomData.h"
#include "qv/persistence/StreamIo.h"

namespace QV {

CBase* CObjectList::FindObject(const ObjectFilter& filter) {
  if (CBase* found = CBase::FindObject(filter)) return found;
  // Entries are asked in list order and each may search further inside itself, so the first match
  // wins.
  for (auto& o : Objects)
    if (o)
      if (CBase* found = o->FindObject(filter)) return found;
  return nullptr;
}

void CObjectList::CollectObjects(std::vector<CBase*>& out, const ObjectFilter& filter) {
  CBase::CollectObjects(out, filter);
  for (auto& o : Objects)
    if (o) o->CollectObjects(out, filter);
}

bool CObjectList::MarkByIdSet(const ObjectIdSet& ids) {
  const bool found = CBase::MarkByIdSet(ids);
  for (auto& o : Objects)
    if (o) o->MarkByIdSet(ids);
  return found;
}

void CObjectList::ClearMarks() {
  CBase::ClearMarks();
  for (auto& o : Objects)
    if (o) o->ClearMarks();
}

Result CObjectList::Clone(CPointer<CBase>& out) const {
  return CloneByCopy(*this, out);
}

Result CObjectList::CloneWithMap(CPointer<CBase>& out, CloneMap& map, void* context) const {
  const Result r = CBase::CloneWithMap(out, map, context);
  // QV_NOTHING from the base ends the clone here too, with the entries left out and the code
  // passed on.
  if (Failed(r) || r == QV_NOTHING) return r;
  auto* clone = ObjectCast<CObjectList>(out.Get());
  if (!clone) return QV_E_BAD_DATA;
  // The copy gets its full length up front so that indexes match: {A, null, B} becomes {A', null,
  // B'}.
  clone->Objects.assign(Objects.size(), nullptr);
  for (std::size_t i = 0; i < Objects.size(); ++i) {
    if (!Objects[i]) continue;
    CPointer<CBase> entry;
    QV_TRY(Objects[i]->CloneWithMap(entry, map, context));
    clone->Objects[i] = entry;
  }
  return QV_OK;
}

Result CObjectList::CopyTo(CBase* target, std::vector<CPointer<CBase>>& replaced) const {
  QV_TRY(CBase::CopyTo(target, replaced));
  auto* t = ObjectCast<CObjectList>(target);
  if (!t) return QV_E_BAD_DATA;
  // Copying onto itself must stop here, because the clear below would empty the very list about to
  // be read.
  if (t == this) return QV_OK;
  t->Objects.clear();
  t->Objects.assign(Objects.begin(), Objects.end());
  return QV_OK;
}

Result CObjectList::Load(CIoStream& stream, CMemberLink& link, CProgress* progress) {
  QV_TRY(CBase::Load(stream, link, progress));
  if (StreamVersion(stream) <= 301) QV_TRY(ReadClassVersion(rtti::CObjectList, stream));
  return StreamReadObjectReferenceList(stream, link, Objects);
}

Result CObjectList::ResolveReferences(CIoStream& stream, CMemberLink& link) {
  CBase::ResolveReferences(stream, link);
  // Null results are stored as well, so the list keeps its length and order.
  for (auto& o : Objects) o = ResolveNextReference(stream, link, nullptr);
  return QV_OK;
}

Result CObjectList::CollectForSave(CIoStream& stream, void* context) {
  const Result r = CBase::CollectForSave(stream, context);
  // Only the base's QV_NOTHING skips the entries; the same code from an entry lets the loop go on
  // to the next one.
  if (Failed(r) || r == QV_NOTHING) return r;
  for (auto& o : Objects)
    if (o) {
      const Result e = o->CollectForSave(stream, context);
      if (Failed(e)) return e;
    }
  return QV_OK;
}

Result CObjectList::Save(CIoStream& stream, CProgress* progress) const {
  QV_TRY(CBase::Save(stream, progress));
  // The count includes null entries, since the loop below writes a reference for each of them too.
  QV_TRY(WriteValue(stream, static_cast<std::uint32_t>(Objects.size())));
  for (auto& o : Objects) QV_TRY(WriteObjectReference(stream, o.Get()));
  return QV_OK;
}

void CObjectList::EnumReferences(IReferenceVisitor& visitor) {
  for (auto& o : Objects) visitor.Visit(o.Get(), true);
  CBase::EnumReferences(visitor);
}

Result CObjectList::AddObject(CBase* object) {
  Objects.emplace_back(object);
  SetModified(true);
  return QV_OK;
}

// A null name or null record switches that test off; with both null the first non-null entry is
// returned. With derived set, IsA decides; otherwise the class ids must be equal. Only direct
// entries are tested.
CBase* CObjectList::FindObject(const WString* name, const CRtti* record, bool derived) const {
  for (auto& o : Objects) {
    if (!o) continue;
    if (record && (derived ? !o->GetRtti().IsA(*record) : o->GetRtti().ClassId != record->ClassId)) continue;
    if (name && o->NameRef() != *name) continue;
    return o.Get();
  }
  return nullptr;
}

}  // namespace QV
