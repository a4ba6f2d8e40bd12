/*
 * Implements the part of a mesh that does not depend on how its vertices are evaluated: its levels
 * of detail, material, dynamic boxes, wrinkle tables and world bound. The levels in Datas are
 * ordered by falling vertex count, and level 0 is the one used for bounds and for sizing the world
 * buffers. An update starts with PrepareUpdate, which clears the per-update flags that
 * UpdateWorldBound and AddUpdater later read. Loading queues ids in LoadOwnPart and consumes them
 * in ResolveReferences, so the two must agree on the order of material, levels and boxes, which is
 * also the order in Save.
 */
#include "qv/scene/Geometry.h"

#include <algorithm>
#include <new>

namespace QV {

namespace {
// Shared by all geometries in the process, hence atomic; HasDataUpdate reads it to make even
// hidden or inactive geometry update.
std::atomic<bool> g_forceGeometryUpdate{false};
}

bool CGeometry::IsForceGeometryUpdate() { return g_forceGeometryUpdate.load(); }
// Answers the value from before the call, which the caller hands to RestoreForceGeometryUpdate.
// Nested use then works: the inner raise gets true and restores true, and only the outer one puts
// false back.
bool CGeometry::RaiseForceGeometryUpdate() { return g_forceGeometryUpdate.exchange(true); }
void CGeometry::RestoreForceGeometryUpdate(bool value) { g_forceGeometryUpdate.store(value); }

CGeometry::CGeometry() = default;

// The atomic flags have no copy constructor, so their values are loaded one by one. Material,
// Datas and Boxes are not copied here; CloneWithMap gives the clone its own.
CGeometry::CGeometry(const CGeometry& other)
    : CSpatial(other),
      CRenderResHolder(other),
      WorldXYZ(other.WorldXYZ),
      WorldNormal(other.WorldNormal),
      IsBone(other.IsBone),
      UpdateDynamicWorldBoundFromVertex(other.UpdateDynamicWorldBoundFromVertex),
      ReCalculateNormal(other.ReCalculateNormal),
      IsDynamic(other.IsDynamic),
      EvaluatedOnce(other.EvaluatedOnce),
      NormalUpdated(other.NormalUpdated.load()),
      WorldXYZUpdated(other.WorldXYZUpdated.load()),
      UpdatersUpdated(other.UpdatersUpdated.load()),
      VertexValues(other.VertexValues) {}

CGeometry::~CGeometry() {
  // The render resource goes first, while the buffers and data below still exist.
  ReleaseRenderResource();
  Boxes.clear();
  Datas.clear();
  VertexValues.clear();
  Material.Reset();
  WorldXYZ.Clear();
  WorldNormal.Clear();
  PendingUpdaters.clear();
}

// ---------------------------------------------------------------- levels of detail

Result CGeometry::AppendGeometry(CGeometry* other, const CTransform<float>& transform) {
  if (other == nullptr || Datas.empty() || other->Datas.empty() || !Datas[0] || !other->Datas[0])
    return QV_E_INVALID_ARG;
  // Only level 0 of each side takes part; further levels stay as they are.
  QV_TRY(Datas[0]->AppendTransformed(other->Datas[0].Get(), transform));
  WorldXYZ.Clear();
  WorldNormal.Clear();
  // With no source pointer Assign only sets the size, here to the grown counts of level 0; no
  // world positions are computed yet.
  QV_TRY(WorldXYZ.Assign(Datas[0]->XYZ.GetCount(), nullptr));
  QV_TRY(WorldNormal.Assign(Datas[0]->Normal.GetCount(), nullptr));
  SetModified(true);
  return QV_OK;
}

Result CGeometry::SetGeometryData(CGeometryData* data) {
  if (data == nullptr) return QV_E_INVALID_ARG;
  // The list may hold the last reference to this very object, so a second one keeps it alive
  // across the clear.
  CPointer<CGeometryData> keep(data);
  Datas.clear();
  Datas.emplace_back(data);
  SetModified(true);
  return QV_OK;
}

// Every entry is checked before the current list is touched, so a refused call leaves the old
// levels in place. Counts may stay equal but not rise: 900, 400, 400 is accepted, while 400, 900
// gives QV_E_LOD_ORDER.
Result CGeometry::SetLodDatas(const std::vector<CGeometryData*>& datas) {
  if (datas.empty()) return QV_E_INVALID_ARG;
  for (std::size_t i = 0; i < datas.size(); ++i) {
    if (datas[i] == nullptr) return QV_E_INVALID_ARG;
    if (i > 0 && datas[i]->GetVertexCount() > datas[i - 1]->GetVertexCount()) return QV_E_LOD_ORDER;
  }
  std::vector<CPointer<CGeometryData>> list(datas.begin(), datas.end());
  // After the swap the old levels belong to the local list and are released when it goes out of
  // scope.
  Datas.swap(list);
  SetModified(true);
  return QV_OK;
}

Result CGeometry::AddLodData(CGeometryData* data) {
  if (data == nullptr) return QV_E_INVALID_ARG;
  // Comparing with the last level is enough, since the ones before it have at least as many
  // vertices.
  if (!Datas.empty() && Datas.back() && Datas.back()->GetVertexCount() < data->GetVertexCount()) return QV_E_LOD_ORDER;
  try {
    Datas.emplace_back(data);
  } catch (const std::bad_alloc&) {
    return QV_E_OUT_OF_MEMORY;
  }
  SetModified(true);
  return QV_OK;
}

// Replaces the first slot that holds oldData and leaves the order check to SetLodDataAt.
// QV_NOTHING tells the caller that the object is not in the list.
Result CGeometry::ReplaceLodData(CGeometryData* oldData, CGeometryData* newData) {
  if (oldData == nullptr || newData == nullptr) return QV_E_INVALID_ARG;
  for (std::size_t i = 0; i < Datas.size(); ++i)
    if (Datas[i].Get() == oldData) return SetLodDataAt(i, newData);
  return QV_NOTHING;
}

Result CGeometry::SetLodDataAt(std::size_t index, CGeometryData* data) {
  if (data == nullptr || index >= Datas.size()) return QV_E_INVALID_ARG;
  const std::uint64_t n = data->GetVertexCount();
  if (index > 0 && Datas[index - 1] && Datas[index - 1]->GetVertexCount() < n) return QV_E_LOD_ORDER;
  // The new level may equal its predecessor but must have more vertices than its successor. With
  // counts 100, 60, 20, the middle slot accepts 21 to 100.
  if (index + 1 < Datas.size() && Datas[index + 1] && Datas[index + 1]->GetVertexCount() >= n) return QV_E_LOD_ORDER;
  Datas[index].Reset(data);
  SetModified(true);
  return QV_OK;
}

// ---------------------------------------------------------------- further operations

void CGeometry::SetMaterial(CBase* material) {
  Material.Reset(material);
  SetModified(true);
}

// Runs the callable inside this call while ImmediateUpdateFlag is set, and otherwise queues it in
// PendingUpdaters. PrepareUpdate clears that flag, so the same call can act differently at
// different points of an update.
Result CGeometry::AddUpdater(Updater updater) {
  if (!updater) return QV_E_INVALID_ARG;  // an empty callable would fail when run
  if (ImmediateUpdateFlag) {
    updater();
    return QV_OK;
  }
  try {
    PendingUpdaters.push_back(std::move(updater));
  } catch (const std::bad_alloc&) {
    return QV_E_OUT_OF_MEMORY;
  }
  return QV_OK;
}

// Compares addresses only and removes at most one box, the first match. Finding none also counts
// as success.
Result CGeometry::RemoveTransformBy(const CSpatial* object) {
  auto it = std::find_if(Boxes.begin(), Boxes.end(), [object](const DynamicBox& b) { return b.TransformBy == object; });
  if (it != Boxes.end()) Boxes.erase(it);
  return QV_OK;
}

Result CGeometry::AddDynamicBox(CTelra* box, CSpatial* transformBy) {
  if (box == nullptr) return QV_E_INVALID_ARG;
  // The box is held through a CPointer, while transformBy is passed on as given and may be null;
  // UpdateWorldBound then uses a default-constructed matrix.
  Boxes.push_back(DynamicBox{CPointer<CTelra>(box), transformBy});
  SetModified(true);
  return QV_OK;
}

Result CGeometry::SetVertexValues(const CBase* source, const std::vector<std::vector<std::uint32_t>>& values) {
  auto it = VertexValues.find(source);
  // Only a source that already has an entry can be given new values; this call never adds one.
  if (it == VertexValues.end()) return QV_E_FAIL;
  it->second = values;
  return QV_OK;
}

Result CGeometry::RegisterWrinkle(const CBase* wrinkle) {
  if (wrinkle == nullptr) return QV_E_INVALID_ARG;
  try {
    // Tables are keyed by the object's id, not its address. Registering the same wrinkle again
    // sets its weights back to zero.
    WrinkleTables[wrinkle->GetNorqID()].assign(kWrinkleTableSize, 0.0f);
  } catch (const std::bad_alloc&) {
    return QV_E_OUT_OF_MEMORY;
  }
  return QV_OK;
}

bool CGeometry::HasWrinkleTable(const CBase* wrinkle) const {
  return wrinkle != nullptr && WrinkleTables.count(wrinkle->GetNorqID()) != 0;
}

Result CGeometry::SetWrinkleWeights(const CBase* wrinkle, const std::vector<float>& table) {
  // The exact size is required so that a registered table keeps kWrinkleTableSize entries, the
  // length RegisterWrinkle gave it.
  if (wrinkle == nullptr || table.size() != kWrinkleTableSize) return QV_E_INVALID_ARG;
  auto it = WrinkleTables.find(wrinkle->GetNorqID());
  if (it == WrinkleTables.end()) return QV_E_INVALID_ARG;
  it->second = table;
  return QV_OK;
}

// The answer points at the stored vector itself, so weights set later through SetWrinkleWeights
// show up in it. Null means that no table is registered.
const std::vector<float>* CGeometry::GetWrinkleWeights(const CBase* wrinkle) const {
  if (wrinkle == nullptr) return nullptr;
  auto it = WrinkleTables.find(wrinkle->GetNorqID());
  return it == WrinkleTables.end() ? nullptr : &it->second;
}

void CGeometry::EnsureWorldXYZ() {
  UpdateWorldXYZ(false);
  // One more attempt is made if the first did not mark the positions as updated. There is no
  // third, so callers work with whatever the buffer holds after that.
  if (!IsWorldXYZUpdated()) UpdateWorldXYZ(false);
}

// ---------------------------------------------------------------- protocol

Result CGeometry::RemapReferences(const CloneMap& map) {
  for (DynamicBox& b : Boxes) {
    auto it = map.find(b.TransformBy);
    if (it != map.end()) b.TransformBy = ObjectCast<CSpatial>(it->second);
  }
  // Entries with a new key wait here until the walk is over. Inserted at once, they could be met
  // again and mapped twice: with A to B and B to C in the map, the values of A must end at B, not
  // at C.
  std::map<const CBase*, std::vector<std::vector<std::uint32_t>>> moved;
  for (auto it = VertexValues.begin(); it != VertexValues.end();) {
    auto m = map.find(it->first);
    if (m == map.end()) {
      ++it;
      continue;
    }
    moved.emplace(m->second, std::move(it->second));
    it = VertexValues.erase(it);
  }
  // emplace does not overwrite, so an entry already stored under the new key stays.
  for (auto& [key, value] : moved) VertexValues.emplace(key, std::move(value));
  return CSpatial::RemapReferences(map);
}

// Searches the base part, the material, the levels and then the boxes, and the first match wins.
// The objects named by TransformBy are not searched through this list.
CBase* CGeometry::FindObject(const ObjectFilter& filter) {
  if (CBase* found = CSpatial::FindObject(filter)) return found;
  if (Material)
    if (CBase* found = Material->FindObject(filter)) return found;
  for (const auto& d : Datas)
    if (d)
      if (CBase* found = d->FindObject(filter)) return found;
  for (const auto& b : Boxes)
    if (b.Box)
      if (CBase* found = b.Box->FindObject(filter)) return found;
  return nullptr;
}

void CGeometry::CollectObjects(std::vector<CBase*>& out, const ObjectFilter& filter) {
  CSpatial::CollectObjects(out, filter);
  if (Material) Material->CollectObjects(out, filter);
  for (const auto& d : Datas)
    if (d) d->CollectObjects(out, filter);
  for (const auto& b : Boxes)
    if (b.Box) b.Box->CollectObjects(out, filter);
}

bool CGeometry::MarkByIdSet(const ObjectIdSet& ids) {
  bool found = CSpatial::MarkByIdSet(ids);
  // The call stands on the right of |=, so it runs even after an earlier match and each object
  // gets its own mark.
  if (Material) found |= Material->MarkByIdSet(ids);
  for (const auto& d : Datas)
    if (d) found |= d->MarkByIdSet(ids);
  for (const auto& b : Boxes)
    if (b.Box) b.Box->MarkByIdSet(ids);
  SetMarked(found);
  return found;
}

void CGeometry::ClearMarks() {
  CSpatial::ClearMarks();
  if (Material) Material->ClearMarks();
  for (const auto& d : Datas)
    if (d) d->ClearMarks();
  for (const auto& b : Boxes)
    if (b.Box) b.Box->ClearMarks();
}

Result CGeometry::RelinkByName(CBase* root) {
  if (root == nullptr) return QV_E_INVALID_ARG;
  for (DynamicBox& b : Boxes) {
    if (b.TransformBy == nullptr) continue;
    ObjectFilter filter;
    // The name is copied because the filter keeps only its address during the search.
    const WString name = b.TransformBy->NameRef();
    filter.Name = &name;
    filter.Rtti = &rtti::CSpatial;
    filter.Derived = true;
    // A box whose object has no namesake under root ends with a null TransformBy, and its corners
    // are then no longer moved by that object.
    b.TransformBy = ObjectCast<CSpatial>(root->FindObject(filter));
  }
  if (Material) QV_TRY(Material->RelinkByName(root));
  for (const auto& d : Datas)
    if (d) QV_TRY(d->RelinkByName(root));
  return CSpatial::RelinkByName(root);
}

// Clones the owned objects as well: material, levels and boxes all go through the same map, which
// is passed on to each of them. A failure or QV_NOTHING from the base part ends the work before
// the target is looked at.
Result CGeometry::CloneWithMap(CPointer<CBase>& clone, CloneMap& map, void* context) const {
  const Result r = CSpatial::CloneWithMap(clone, map, context);
  if (Failed(r) || r == QV_NOTHING) return r;
  auto* target = ObjectCast<CGeometry>(clone.Get());
  if (target == nullptr) return QV_E_BAD_DATA;
  if (Material) {
    CPointer<CBase> m;
    QV_TRY(Material->CloneWithMap(m, map, context));
    target->Material = m;
    target->SetModified(true);
  }
  // Cleared first so that the clone holds just the levels added below, whatever the base call left
  // in it.
  target->Datas.clear();
  for (const auto& d : Datas) {
    CPointer<CBase> c;
    if (d) QV_TRY(d->CloneWithMap(c, map, context));
    // An empty source level still adds an empty slot, so level indices match between source and
    // clone.
    target->Datas.emplace_back(ObjectCast<CGeometryData>(c.Get()));
  }
  target->Boxes.clear();
  for (const auto& b : Boxes) {
    CPointer<CBase> c;
    if (b.Box) QV_TRY(b.Box->CloneWithMap(c, map, context));
    // TransformBy still names the source's object at this point; RemapReferences later exchanges
    // it if the map has a clone for it.
    target->Boxes.push_back(DynamicBox{CPointer<CTelra>(ObjectCast<CTelra>(c.Get())), b.TransformBy});
  }
  return QV_OK;
}

Result CGeometry::CopyTo(CBase* target, std::vector<CPointer<CBase>>& displaced) const {
  QV_TRY(CSpatial::CopyTo(target, displaced));
  auto* t = ObjectCast<CGeometry>(target);
  if (t == nullptr) return QV_E_BAD_DATA;
  // When an object is copied onto itself, Assign would read from the buffer it is refilling, so
  // the buffers are then left alone.
  if (&t->WorldXYZ != &WorldXYZ) {
    if (WorldXYZ.IsEmpty())
      t->WorldXYZ.Clear();
    else
      QV_TRY(t->WorldXYZ.Assign(WorldXYZ.GetCount(), WorldXYZ.GetData()));
    if (WorldNormal.IsEmpty())
      t->WorldNormal.Clear();
    else
      QV_TRY(t->WorldNormal.Assign(WorldNormal.GetCount(), WorldNormal.GetData()));
  }
  t->IsBone = IsBone;
  t->UpdateDynamicWorldBoundFromVertex = UpdateDynamicWorldBoundFromVertex;
  CopyRefMember(displaced, Material, t->Material);
  // The copy holds a reference to each level before the target's list changes. The old levels also
  // go to displaced, so none is destroyed in the middle of the assignment; the boxes below follow
  // the same pattern.
  const std::vector<CPointer<CGeometryData>> datas = Datas;
  for (const auto& d : t->Datas)
    if (d) displaced.emplace_back(d.Get());
  t->Datas = datas;
  const std::vector<DynamicBox> boxes = Boxes;
  for (const auto& b : t->Boxes)
    if (b.Box) displaced.emplace_back(b.Box.Get());
  t->Boxes = boxes;
  if (t != this) t->VertexValues = VertexValues;
  return QV_OK;
}

namespace {

// The vertex data that older files stored inside the geometry.
Result LoadEmbeddedData(CIoStream& stream, CPointer<CGeometryData>& out) {
  // Held by out from the next statement on, so a read that fails later leaves the object owned by
  // the caller's pointer.
  auto* data = new (std::nothrow) CGeometryData();
  if (data == nullptr) return QV_E_OUT_OF_MEMORY;
  out.Reset(data);
  std::uint32_t n = 0, flag = 0, nn = 0, nc = 0, nm = 0;
  QV_TRY(ReadU32(stream, n));
  if (n > 0) {
    QV_TRY(LoadCountedBuffer(stream, data->XYZ, n));
    // The record has no bound of its own, so it is derived from the positions just read.
    data->UpdateBound();
  }
  QV_TRY(ReadU32(stream, flag));
  // Material ids have no count of their own; there is one for each position.
  if (flag != 0) QV_TRY(LoadCountedBuffer(stream, data->XYZMtlID, n));
  // The count is stored even when the flag after it says that no normals follow. Both words must
  // be read in either case, or the fields behind them would shift.
  QV_TRY(ReadU32(stream, nn));
  QV_TRY(ReadU32(stream, flag));
  if (flag != 0) QV_TRY(LoadCountedBuffer(stream, data->Normal, nn));
  QV_TRY(ReadU32(stream, nc));
  QV_TRY(ReadU32(stream, flag));
  if (flag != 0) QV_TRY(LoadCountedBuffer(stream, data->Color, nc));
  QV_TRY(ReadU32(stream, nm));
  // The three index maps share the single count nm, and each has its own flag.
  for (CBuffer<std::uint32_t>* m : {&data->VertexXYZMap, &data->VertexNormalMap, &data->VertexColorMap}) {
    QV_TRY(ReadU32(stream, flag));
    if (flag != 0) QV_TRY(LoadCountedBuffer(stream, *m, nm));
  }
  return QV_OK;
}

// A u32 count and that many 8-byte data ids, queued; the data list grows
// by that many empty slots.
template <class List>
Result ReadDataReferences(CIoStream& stream, CMemberLink& link, List& datas) {
  std::uint32_t n = 0;
  QV_TRY(ReadU32(stream, n));
  std::vector<std::uint64_t> ids;
  QV_TRY(ReadArray(stream, ids, n));
  // The list grows at its end, so a level that came embedded keeps its place in front and the new
  // slots line up with the ids queued below.
  datas.resize(datas.size() + n);
  for (std::uint64_t id : ids) link.AppendReference(id);
  return QV_OK;
}

// A u32 count and that many pairs of 8-byte ids (the two objects of each
// dynamic box), queued; the boxes are replaced by that many empty ones.
template <class List>
Result ReadBoxReferences(CIoStream& stream, CMemberLink& link, List& boxes) {
  std::uint32_t m = 0;
  QV_TRY(ReadU32(stream, m));
  // A box takes 16 bytes, two 8-byte ids, so 3 boxes mean 48 bytes and 6 ids. The count is checked
  // before the list is resized to it.
  QV_TRY(CheckStreamCount(stream, m, 16));
  std::vector<std::uint64_t> pairs;
  QV_TRY(ReadArray(stream, pairs, std::uint64_t(m) * 2));
  boxes.clear();
  boxes.resize(m);
  for (std::uint64_t id : pairs) link.AppendReference(id);
  return QV_OK;
}

}  // namespace

QV_LOAD_PARTS(CGeometry, CSpatial)

// The older stream form knew versions the current one never stored: 32-bit
// material ids (200), a single data id (202), no bound flag or boxes (203).
// A load into the older form starts from an empty data list.
Result CGeometry::LoadOwnPart(CIoStream& stream, CMemberLink& link, std::int32_t v, bool legacy) {
  if (legacy) Datas.clear();
  // Versions up to 201 carry one level inside the record, and it becomes the only entry of the
  // list so far.
  if (v <= 201) {
    CPointer<CGeometryData> data;
    QV_TRY(LoadEmbeddedData(stream, data));
    Datas.clear();
    Datas.push_back(data);
  }
  // Counts the slots that need no id. With one embedded level and two ids the list grows to 3, and
  // ResolveReferences starts at slot 1.
  EmbeddedDataCount = Datas.size();
  if (legacy && v <= 200)
    QV_TRY(StreamReadObjectReference(stream, link));
  else
    QV_TRY(StreamReadObjectReference64(stream, link));
  if (legacy && v == 202) {
    QV_TRY(StreamReadObjectReference64(stream, link));
    Datas.emplace_back();
  } else if (!legacy || v >= 203) {
    QV_TRY(ReadDataReferences(stream, link, Datas));
  }
  QV_TRY(ReadBool8(stream, IsBone));
  if (!legacy || v >= 204) {
    QV_TRY(ReadBool8(stream, UpdateDynamicWorldBoundFromVertex));
    QV_TRY(ReadBoxReferences(stream, link, Boxes));
  }
  // Version 205 has two more words that nothing here uses; they are read to leave the stream at
  // the end of this part.
  if (v == 205) {
    std::uint32_t dropped[2];
    QV_TRY(stream.Read(dropped, sizeof(dropped), sizeof(dropped)));
  }
  return QV_OK;
}

// Takes the queued ids in the order LoadOwnPart queued them: material, levels, then box and
// TransformBy for each box. One id taken too many or too few would shift all later references.
Result CGeometry::ResolveReferences(CIoStream& stream, CMemberLink& link) {
  QV_TRY(CSpatial::ResolveReferences(stream, link));
  ResolveNextReference(stream, link, Material);
  // The material slot owns what it holds: an id naming a node or a mesh
  // (this mesh, an ancestor, any tree) would make the scene own itself and
  // never be freed, and no scene object is a material. The reference is
  // dropped so that no cycle stays behind, and the record is refused.
  if (ObjectCast<CSpatial>(Material.Get()) != nullptr) {
    Material.Reset();
    return QV_E_BAD_DATA;
  }
  // Entries that came embedded in the record are already filled.
  for (std::size_t i = EmbeddedDataCount; i < Datas.size(); ++i) ResolveNextReference(stream, link, Datas[i]);
  EmbeddedDataCount = 0;
  // Levels whose id found no data object are dropped: the list holds no
  // empty entry once loading is done.
  Datas.erase(std::remove_if(Datas.begin(), Datas.end(), [](const auto& d) { return !d; }), Datas.end());
  // The world buffers get their size from level 0 but no contents; the positions are computed
  // later.
  if (!Datas.empty()) {
    if (Datas[0]->XYZ.GetCount() != 0) WorldXYZ.Assign(Datas[0]->XYZ.GetCount(), nullptr);
    if (Datas[0]->Normal.GetCount() != 0) WorldNormal.Assign(Datas[0]->Normal.GetCount(), nullptr);
  }
  for (DynamicBox& b : Boxes) {
    ResolveNextReference(stream, link, b.Box);
    b.TransformBy = ObjectCast<CSpatial>(::QV::ResolveNextReference(stream, link, nullptr));
  }
  return QV_OK;
}

// Passes the collection on to the objects this one owns. QV_NOTHING from the base part stops it
// before any of them is visited. The objects named by TransformBy are not passed on from here,
// although Save writes references to them.
Result CGeometry::CollectForSave(CIoStream& stream, void* context) {
  Result r = CSpatial::CollectForSave(stream, context);
  if (Failed(r) || r == QV_NOTHING) return r;
  if (Material) {
    r = Material->CollectForSave(stream, context);
    if (Failed(r)) return r;
  }
  for (const auto& d : Datas)
    if (d) QV_TRY(d->CollectForSave(stream, context));
  for (const auto& b : Boxes)
    if (b.Box) QV_TRY(b.Box->CollectForSave(stream, context));
  return QV_OK;
}

// Writes the current form field by field in the order LoadOwnPart reads it. The counts go out as
// 32-bit values ahead of their lists, and an empty level list is written as a plain 0.
Result CGeometry::Save(CIoStream& stream, CProgress* progress) const {
  QV_TRY(CSpatial::Save(stream, progress));
  QV_TRY(WriteObjectReference(stream, Material.Get()));
  QV_TRY(WriteValue(stream, static_cast<std::uint32_t>(Datas.size())));
  for (const auto& d : Datas) QV_TRY(WriteObjectReference(stream, d.Get()));
  QV_TRY(WriteBool8(stream, IsBone));
  QV_TRY(WriteBool8(stream, UpdateDynamicWorldBoundFromVertex));
  QV_TRY(WriteValue(stream, static_cast<std::uint32_t>(Boxes.size())));
  for (const auto& b : Boxes) {
    QV_TRY(WriteObjectReference(stream, b.Box.Get()));
    QV_TRY(WriteObjectReference(stream, b.TransformBy));
  }
  return QV_OK;
}

void CGeometry::DescribeMembers(IMemberVisitor& visitor) {
  UpdateNormals();
  visitor.BeginGroup(u"CGeometry Member");
  visitor.EnterGroup();
  visitor.MemberBool(u"IsBone", &IsBone, false);
  visitor.MemberBool(u"UpdateDynamicWorldBoundFromVertex", &UpdateDynamicWorldBoundFromVertex, false);
  visitor.MemberBool(u"ReCalculateNormal", &ReCalculateNormal, true);
  visitor.MemberBool(u"IsDynamic", &IsDynamic, true);
  visitor.MemberBool(u"Cloth Simulating", &ClothSimulating, true);
  visitor.BeginGroup(u"Dynamic Bounding Box");
  visitor.EnterGroup();
  for (std::size_t i = 0; i < Boxes.size(); ++i) {
    visitor.BeginListItem(static_cast<std::int32_t>(i));
    visitor.EnterGroup();
    visitor.MemberObject(u"Transform By", Boxes[i].TransformBy);
    visitor.LeaveGroup();
  }
  visitor.LeaveGroup();
  visitor.LeaveGroup();
  CSpatial::DescribeMembers(visitor);
}

void CGeometry::EnumReferences(IReferenceVisitor& visitor) {
  visitor.Visit(Material.Get(), true);
  for (const auto& d : Datas) visitor.Visit(d.Get(), true);
  // Only the box itself is reported; TransformBy is not passed to the visitor.
  for (const auto& b : Boxes) visitor.Visit(b.Box.Get(), true);
  CSpatial::EnumReferences(visitor);
}

std::uint64_t CGeometry::GetMemorySize() const {
  // Adds 8 bytes for each level slot and 16 for each box slot. The objects behind them are not
  // included.
  return CSpatial::GetMemorySize() + sizeof(CGeometry) - sizeof(CSpatial) + 8 * Datas.size() + 16 * Boxes.size();
}

Result CGeometry::GatherDataUpdate(DataUpdateSet& set, QVTime time, bool force, bool clearDepthDirty,
                                   bool onlyMarked) {
  if (!force && !NeedsDataUpdate(time)) return QV_OK;
  QV_TRY(CSpatial::GatherDataUpdate(set, time, force, clearDepthDirty, onlyMarked));
  for (const auto& d : Datas)
    if (d) QV_TRY(ScheduleDependentDataUpdate(d.Get(), set, time, force, clearDepthDirty, onlyMarked));
  // A material takes part in the update only if it is a CTelra; any other kind is passed over.
  if (auto* material = ObjectCast<CTelra>(Material.Get()))
    QV_TRY(ScheduleDependentDataUpdate(material, set, time, force, clearDepthDirty, onlyMarked));
  return QV_OK;
}

bool CGeometry::PrepareUpdate(QVTime time) {
  // The flags describe a single update. They are cleared before the base call so that whatever is
  // raised during it or afterwards survives until UpdateWorldBound chooses its case.
  IsDynamic = MorphFlag = SkinFlag = ImmediateUpdateFlag = SurfaceOffsetFlag = SoftBodyFlag = ConnectFlag = false;
  return CSpatial::PrepareUpdate(time);
}

bool CGeometry::HasDataUpdate() const {
  if (IsActive() && !IsHide) return true;
  if (IsForceGeometryUpdate()) return true;
  // Hidden or inactive geometry still asks for an update until it has been evaluated once.
  return !EvaluatedOnce;
}

// Picks one source for the bound, and the order of the cases decides when several flags are set.
// Without IsDynamic it is level 0's bound moved by WorldMatrix. Otherwise a visible, active soft
// body comes first, then skin, morph and finally the dynamic boxes; if none applies, the bound
// stays as it was.
Result CGeometry::UpdateWorldBound() {
  const auto fromData = [this]() {
    if (!Datas.empty() && Datas[0])
      Datas[0]->Bound.Transform(WorldMatrix, WorldBound);
    else
      WorldBound.Reset();  // no data entry: an empty bound
  };
  if (!IsDynamic) {
    fromData();
    return QV_OK;
  }
  // A soft body that is hidden or inactive is not evaluated here and falls through to the cases
  // below.
  if (!IsHide && IsActive() && SoftBodyFlag) {
    EnsureWorldXYZ();
    WorldBound.ComputeFromPoints(WorldXYZ.size(), WorldXYZ.GetData());
  } else if (SkinFlag) {
    // the bone-skin control keeps the bound as it is
  } else if (MorphFlag) {
    fromData();
  } else if (!Boxes.empty()) {
    // The first box's moved corners; each further box widens them to the
    // axis-aligned box around both.
    std::vector<CVector3<float>> points;
    bool first = true;
    for (const DynamicBox& b : Boxes) {
      const auto* corners = dynamic_cast<const IBoxCorners*>(b.Box.Get());
      // Boxes that offer no corners are passed over and do not count as the first one.
      if (corners == nullptr || corners->GetBoxCorners() == nullptr) continue;
      const CMatrix4<float> m = b.TransformBy != nullptr ? b.TransformBy->WorldMatrix : CMatrix4<float>();
      std::vector<CVector3<float>> moved;
      for (int i = 0; i < 8; ++i) moved.push_back(m.TransformCoord(corners->GetBoxCorners()[i]));
      if (first) {
        points = moved;
        first = false;
        continue;
      }
      // Boxes spanning 0 to 1 and 3 to 4 on an axis give corners from 0 to 4; a third from -2 to
      // -1 widens them to -2 to 4.
      moved.insert(moved.end(), points.begin(), points.end());
      CBound around;
      around.ComputeFromPoints(moved.size(), moved.data());
      CBound::GetBoxCorners(around.Min, around.Max, points);
    }
    // If no box had corners, WorldBound keeps its earlier value instead of becoming empty.
    if (!first) WorldBound.ComputeFromPoints(points.size(), points.data());
  }
  return QV_OK;
}

Result CGeometry::ComputeBound(CBound& out, bool flag) {
  // With the flag set, hidden geometry is skipped and out is left untouched, so the caller has to
  // look at the result before using it.
  if (flag && IsHide) return QV_NOTHING;
  EnsureWorldXYZ();
  out.ComputeFromPoints(WorldXYZ.size(), WorldXYZ.GetData());
  return QV_OK;
}

}  // namespace QV
