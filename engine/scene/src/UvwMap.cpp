/*
 * Holds texture coordinates in one object and the tables that index them in another, and loads,
 * saves, clones and joins the two. CUvwMap owns the coordinate list UVW and points to a
 * CUvwMapData, whose triangle, vertex and polygon tables contain positions in that list, so a
 * change to the order or length of UVW has to be matched in the tables. Searching, marking and
 * collecting for save pass from the map on to its data. In current streams the map stores just a
 * reference to the data, which is connected in ResolveReferences after loading.
 */
#include "qv/scene/UvwMap.h"

#include <new>

#include "qv/object/CustomData.h"
#include "qv/scene/GeometryData.h"

namespace QV {

namespace {

// Builds the joined array aside and hands it over at the end, so a failed allocation leaves the
// target as it was. With 4 existing coordinates as raise, a source entry of 2 is stored as 6.
template <class T>
Result AppendRaised(CBuffer<T>& target, const CBuffer<T>& source, T raise) {
  if (source.IsEmpty()) return QV_OK;
  CBuffer<T> joined;
  QV_TRY(joined.Assign(target.GetCount() + source.GetCount(), nullptr));
  for (std::uint64_t i = 0; i < target.GetCount(); ++i) joined[i] = target[i];
  for (std::uint64_t i = 0; i < source.GetCount(); ++i) joined[target.GetCount() + i] = source[i] + raise;
  target.TakeFrom(joined);
  return QV_OK;
}

// Negative entries (as signed 32-bit) of old files become 0.
void ClampNegative(CBuffer<std::uint32_t>& b) {
  for (std::uint32_t& v : b)
    if (static_cast<std::int32_t>(v) < 0) v = 0;
}

}  // namespace

// ---------------------------------------------------------------- map data

CUvwMapData::CUvwMapData(const CUvwMapData& other)
    : CTelra(other), VertexUVWMap(other.VertexUVWMap), UVWTriIndex(other.UVWTriIndex), Polygons(other.Polygons) {}

Result CUvwMapData::Clone(CPointer<CBase>& out) const {
  return CloneByCopy(*this, out);
}

Result CUvwMapData::CopyTo(CBase* target, std::vector<CPointer<CBase>>& displaced) const {
  QV_TRY(CTelra::CopyTo(target, displaced));
  auto* t = ObjectCast<CUvwMapData>(target);
  if (t == nullptr) return QV_E_BAD_DATA;
  QV_TRY(CopyBuffer(UVWTriIndex, t->UVWTriIndex));
  QV_TRY(CopyBuffer(VertexUVWMap, t->VertexUVWMap));
  t->Polygons = Polygons;
  return QV_OK;
}

QV_LOAD_PARTS(CUvwMapData, CTelra)

// The older stream form stores no polygons; before its version 101 the
// tables may hold negative entries.
Result CUvwMapData::LoadOwnPart(CIoStream& stream, CMemberLink&, std::int32_t v, bool legacy) {
  std::uint32_t n = 0, m = 0;
  QV_TRY(ReadU32(stream, n));
  if (n != 0) {
    // Whole triangles only; values past the last whole triangle are skipped.
    const std::uint32_t whole = n - n % 3;
    // With n = 8, whole is 6: six values are kept and the loop below reads two more, so that the
    // stream stands at the vertex count m.
    QV_TRY(LoadCountedBuffer(stream, UVWTriIndex, whole));
    for (std::uint32_t i = whole; i < n; ++i) {
      std::uint32_t skipped = 0;
      QV_TRY(ReadU32(stream, skipped));
    }
  }
  QV_TRY(ReadU32(stream, m));
  QV_TRY(LoadCountedBuffer(stream, VertexUVWMap, m));
  if (legacy) {
    if (v < 101) {
      ClampNegative(UVWTriIndex);
      ClampNegative(VertexUVWMap);
    }
    // Returning here leaves Polygons untouched, since the older form has nothing more to read.
    return QV_OK;
  }
  if (v >= 102) {
    std::uint32_t p = 0;
    QV_TRY(ReadU32(stream, p));
    // A polygon takes at least the 4 bytes of its own count, even when it is empty.
    QV_TRY(CheckStreamCount(stream, p, 4));
    // Polygons grow as they are read, so a damaged count ends at the short read.
    CIndexListArray read;
    std::vector<std::uint32_t> poly;
    for (std::uint32_t i = 0; i < p; ++i) {
      std::uint32_t c = 0;
      QV_TRY(ReadU32(stream, c));
      // The vector is reused between polygons; without the clear, a polygon with count 0 would
      // repeat the entries of the one before.
      poly.clear();
      if (c != 0) QV_TRY(ReadArray(stream, poly, c));
      read.emplace_back(poly);
    }
    // Polygons is replaced after the last successful read, so a failure in the loop keeps the
    // earlier list.
    Polygons = std::move(read);
  }
  return QV_OK;
}

// The order of triangle indices, vertex map and polygons, each behind a 32-bit count, has to stay
// in step with LoadOwnPart.
Result CUvwMapData::Save(CIoStream& stream, CProgress* progress) const {
  QV_TRY(CTelra::Save(stream, progress));
  QV_TRY(WriteValue(stream, static_cast<std::uint32_t>(UVWTriIndex.GetCount())));
  QV_TRY(WriteBufferData(stream, UVWTriIndex));
  QV_TRY(WriteValue(stream, static_cast<std::uint32_t>(VertexUVWMap.GetCount())));
  QV_TRY(WriteBufferData(stream, VertexUVWMap));
  QV_TRY(WriteValue(stream, static_cast<std::uint32_t>(Polygons.size())));
  for (const auto& poly : Polygons) {
    QV_TRY(WriteValue(stream, static_cast<std::uint32_t>(poly.size())));
    if (!poly.empty()) QV_TRY(stream.Write(poly.data(), poly.size() * 4));
  }
  return QV_OK;
}

// ---------------------------------------------------------------- map

CUvwMap::CUvwMap(const CUvwMap& other) : CTelra(other), UVW(other.UVW) {}
CUvwMap::~CUvwMap() = default;

// Both maps need their data, otherwise nothing is changed and QV_E_INVALID_ARG is returned. The
// other map's coordinates go behind the existing ones, and its table entries are raised by the old
// coordinate count to keep pointing at them.
Result CUvwMap::Append(const CUvwMap& other) {
  if (!MapData || !other.MapData) return QV_E_INVALID_ARG;
  // Taken before UVW grows; the later count would push the appended entries past their
  // coordinates.
  const auto base = static_cast<std::uint32_t>(UVW.GetCount());
  QV_TRY(AppendRaised(MapData->UVWTriIndex, other.MapData->UVWTriIndex, base));
  QV_TRY(AppendRaised(MapData->VertexUVWMap, other.MapData->VertexUVWMap, base));
  for (const auto& poly : other.MapData->Polygons) {
    CIndexList raised(poly);
    for (std::uint32_t& v : raised) v += base;
    MapData->Polygons.push_back(std::move(raised));
  }
  if (!other.UVW.IsEmpty()) {
    CBuffer<CVector3<float>> joined;
    QV_TRY(joined.Assign(UVW.GetCount() + other.UVW.GetCount(), nullptr));
    for (std::uint64_t i = 0; i < UVW.GetCount(); ++i) joined[i] = UVW[i];
    for (std::uint64_t i = 0; i < other.UVW.GetCount(); ++i) joined[UVW.GetCount() + i] = other.UVW[i];
    UVW.TakeFrom(joined);
  }
  MapData->SetModified(true);
  SetModified(true);
  return QV_OK;
}

CBase* CUvwMap::FindObject(const ObjectFilter& filter) {
  if (CBase* found = CTelra::FindObject(filter)) return found;
  return MapData ? MapData->FindObject(filter) : nullptr;
}

void CUvwMap::CollectObjects(std::vector<CBase*>& out, const ObjectFilter& filter) {
  CTelra::CollectObjects(out, filter);
  if (MapData) MapData->CollectObjects(out, filter);
}

// The data is marked even if the map itself already matched, and a match in the data alone also
// marks the map.
bool CUvwMap::MarkByIdSet(const ObjectIdSet& ids) {
  bool found = CTelra::MarkByIdSet(ids);
  if (MapData) found |= MapData->MarkByIdSet(ids);
  SetMarked(found);
  return found;
}

void CUvwMap::ClearMarks() {
  CTelra::ClearMarks();
  if (MapData) MapData->ClearMarks();
}

// The copy constructor takes over UVW but not MapData, so the data is attached in CloneWithMap
// instead.
Result CUvwMap::Clone(CPointer<CBase>& out) const {
  return CloneByCopy(*this, out);
}

Result CUvwMap::CloneWithMap(CPointer<CBase>& clone, CloneMap& map, void* context) const {
  const Result r = CTelra::CloneWithMap(clone, map, context);
  // QV_NOTHING is passed on to the caller before the map data is cloned.
  if (Failed(r) || r == QV_NOTHING) return r;
  auto* target = ObjectCast<CUvwMap>(clone.Get());
  if (target == nullptr) return QV_E_BAD_DATA;
  if (MapData) {
    CPointer<CBase> data;
    QV_TRY(MapData->CloneWithMap(data, map, context));
    target->MapData.Reset(ObjectCast<CUvwMapData>(data.Get()));
  }
  return QV_OK;
}

// Copies the coordinates without touching the target's MapData, so the target's tables must
// already suit them.
Result CUvwMap::CopyTo(CBase* target, std::vector<CPointer<CBase>>& displaced) const {
  QV_TRY(CTelra::CopyTo(target, displaced));
  auto* t = ObjectCast<CUvwMap>(target);
  if (t == nullptr) return QV_E_BAD_DATA;
  return CopyBuffer(UVW, t->UVW);
}

QV_LOAD_PARTS(CUvwMap, CTelra)

// One layout in both stream forms; up to version 200 the map data was
// stored inside the map.
Result CUvwMap::LoadOwnPart(CIoStream& stream, CMemberLink& link, std::int32_t v, bool) {
  // The embedded layout is three blocks of count, flag and array. A count is present even when its
  // flag is 0, in which case no array follows and the buffer is not loaded.
  if (v <= 200) {
    auto* data = new (std::nothrow) CUvwMapData();
    if (data == nullptr) return QV_E_OUT_OF_MEMORY;
    MapData.Reset(data);
    std::uint32_t n = 0, flag = 0, t = 0, v = 0;
    QV_TRY(ReadU32(stream, n));
    QV_TRY(ReadU32(stream, flag));
    if (flag != 0) QV_TRY(LoadCountedBuffer(stream, UVW, n));
    QV_TRY(ReadU32(stream, t));
    QV_TRY(ReadU32(stream, flag));
    // The stored count is in triangles, three indices each. The 64-bit product matters for damaged
    // counts: 1431655766 * 3 would wrap to 2 in 32 bits.
    if (flag != 0) QV_TRY(LoadCountedBuffer(stream, data->UVWTriIndex, std::uint64_t(t) * 3));
    QV_TRY(ReadU32(stream, v));
    QV_TRY(ReadU32(stream, flag));
    if (flag != 0) QV_TRY(LoadCountedBuffer(stream, data->VertexUVWMap, v));
    ClampNegative(data->UVWTriIndex);
    ClampNegative(data->VertexUVWMap);
    return QV_OK;
  }
  std::uint32_t count = 0;
  QV_TRY(ReadU32(stream, count));
  QV_TRY(LoadCountedBuffer(stream, UVW, count));
  // This only records the reference in link; MapData is set later by ResolveReferences.
  return StreamReadObjectReference64(stream, link);
}

Result CUvwMap::ResolveReferences(CIoStream& stream, CMemberLink& link) {
  QV_TRY(CTelra::ResolveReferences(stream, link));
  // The version test mirrors the one in LoadOwnPart: up to 200 no reference was recorded and
  // MapData was already created while loading.
  if (StoredClassVersion(stream, rtti::CUvwMap) > 200) ResolveNextReference(stream, link, MapData);
  return QV_OK;
}

Result CUvwMap::CollectForSave(CIoStream& stream, void* context) {
  const Result r = CTelra::CollectForSave(stream, context);
  if (Failed(r) || r == QV_NOTHING) return r;
  // Save writes no more than a reference to the data, so the data has to be collected here to be
  // written as an object of its own.
  if (MapData) QV_TRY(MapData->CollectForSave(stream, context));
  return QV_OK;
}

Result CUvwMap::Save(CIoStream& stream, CProgress* progress) const {
  QV_TRY(CTelra::Save(stream, progress));
  QV_TRY(WriteValue(stream, static_cast<std::uint32_t>(UVW.GetCount())));
  QV_TRY(WriteBufferData(stream, UVW));
  return WriteObjectReference(stream, MapData.Get());
}

// The visitor is called without testing MapData, so it has to accept a null object.
void CUvwMap::EnumReferences(IReferenceVisitor& visitor) {
  visitor.Visit(MapData.Get(), true);
  CTelra::EnumReferences(visitor);
}

}  // namespace QV
