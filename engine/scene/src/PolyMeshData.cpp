/*
 * Adds polygons to the triangle mesh of CTriMeshData and keeps them fit for rendering. A polygon
 * record carries index lists for positions, normals and colours, while its UVW indices sit in the
 * UVW maps under the same polygon number, so reordering has to touch both. BuildRenderVertices
 * runs the base step, numbers the polygon corners and then sorts the polygons by material. Loading
 * reads the records aside, and PostLoad validates them and applies the same numbering and sorting
 * to older versions. The setters do not compare list lengths; loading, validation and saving do.
 */
#include "qv/scene/PolyMeshData.h"

#include <algorithm>
#include <array>
#include <new>
#include <numeric>
#include <optional>

#include "qv/object/CustomData.h"
#include "qv/object/MemberVisitor.h"
#include "qv/progress/Progress.h"

#include "DistinctRows.h"

namespace QV {

namespace {

// One step of an operation's progress: opened here, closed on every way out.
class PolygonProgressStep {
 public:
  PolygonProgressStep(CProgress* progress, float fraction) : Progress(progress) {
    // A null progress is allowed throughout and turns the step into nothing.
    if (Progress) Progress->BeginRange(fraction);
  }
  ~PolygonProgressStep() {
    if (Progress) Progress->EndRange(true);
  }
  // A copy would call EndRange a second time for a single BeginRange.
  PolygonProgressStep(const PolygonProgressStep&) = delete;
  PolygonProgressStep& operator=(const PolygonProgressStep&) = delete;

 private:
  CProgress* Progress;
};

// Smallest record of one polygon: two ids and three (four) list counts.
constexpr std::uint64_t kMinPolygonBytes = 20;

}  // namespace

// Existing polygons up to the new count are kept and added ones start with default values. The
// polygon lists in the UVW maps are not resized along with them.
Result CPolyMeshData::ResizePolygons(std::size_t count) {
  try {
    Polygons.resize(count);
  } catch (const std::bad_alloc&) {
    return QV_E_OUT_OF_MEMORY;
  }
  return QV_OK;
}

namespace {

// Turns a failed allocation into a result code, so the setters below report it like their other
// errors.
Result AssignList(CIndexList& to, const std::vector<std::uint32_t>& from) {
  try {
    to = from;
  } catch (const std::bad_alloc&) {
    return QV_E_OUT_OF_MEMORY;
  }
  return QV_OK;
}

}  // namespace

// Checks the polygon number but neither the length nor the values of the list, so the lists can be
// set in any order. Vertex numbers built earlier stay as they are: if the new list differs in
// length, Save refuses the polygon until BuildPolygonVertexIndices has run again.
Result CPolyMeshData::SetPolygonXyzIndices(std::size_t polygon, const std::vector<std::uint32_t>& list) {
  if (polygon >= Polygons.size()) return QV_E_RANGE;
  return AssignList(Polygons[polygon].XYZIndex, list);
}

Result CPolyMeshData::SetPolygonNormalIndices(std::size_t polygon, const std::vector<std::uint32_t>& list) {
  if (polygon >= Polygons.size()) return QV_E_RANGE;
  return AssignList(Polygons[polygon].NormalIndex, list);
}

Result CPolyMeshData::SetPolygonColorIndices(std::size_t polygon, const std::vector<std::uint32_t>& list) {
  if (polygon >= Polygons.size()) return QV_E_RANGE;
  return AssignList(Polygons[polygon].ColorIndex, list);
}

Result CPolyMeshData::SetPolygonMaterialId(std::size_t polygon, std::int32_t id) {
  if (polygon >= Polygons.size()) return QV_E_RANGE;
  // The bits are kept and the sign is not: -1 becomes 4294967295, which SortPolygonsByMaterial
  // puts behind all other ids.
  Polygons[polygon].MaterialID = static_cast<std::uint32_t>(id);
  return QV_OK;
}

Result CPolyMeshData::SetPolygonSmoothId(std::size_t polygon, std::int32_t id) {
  if (polygon >= Polygons.size()) return QV_E_RANGE;
  Polygons[polygon].SmoothID = static_cast<std::uint32_t>(id);
  // The flag belongs to the whole mesh, so setting one polygon's id, whatever its value, turns the
  // smoothing channel on for all.
  HasSmoothFlag = true;
  return QV_OK;
}

bool CPolyMeshData::HasPolygonChannel(std::int32_t kind) const {
  if (Polygons.empty()) return false;
  // The first polygon speaks for all, so a list that only later polygons have is not reported.
  // Without polygons even PC_ANY is false.
  const PolygonRecord& first = Polygons.front();
  switch (kind) {
    case PC_ANY: return true;
    case PC_SMOOTH: return HasSmoothFlag;
    case PC_XYZ: return !first.XYZIndex.empty();
    case PC_NORMAL: return !first.NormalIndex.empty();
    case PC_COLOR: return !first.ColorIndex.empty();
    default: return false;
  }
}

// ---------------------------------------------------------------- building

Result CPolyMeshData::BuildPolygonVertexIndices(CProgress* progress) {
  if (VertexTriIndex.IsEmpty() || Polygons.empty()) return QV_E_INVALID_ARG;
  // Which UVW maps take part: the walk stops at the first map without one
  // polygon list per polygon.
  std::vector<const CUvwMapData*> uvLists;
  for (const auto& map : UvwMaps) {
    const CUvwMapData* d = map ? map->GetMapData() : nullptr;
    if (d == nullptr || d->Polygons.empty() || d->Polygons.size() != Polygons.size()) break;
    uvLists.push_back(d);
  }
  try {
    // Each corner's key: its position index, then its normal, colour and
    // UVW entries of the lists its polygon has (a shorter list gives 0), at
    // most 12 words; keys shorter than the longest end in zeros.
    const auto wordsOf = [&](std::size_t p) {
      const PolygonRecord& polygon = Polygons[p];
      // The position counts as one word and each list the polygon has adds one: with normals, no
      // colours and two UVW lists that makes 4.
      std::size_t w = 1 + !polygon.NormalIndex.empty() + !polygon.ColorIndex.empty();
      for (const CUvwMapData* d : uvLists) {
        if (w >= 12) break;
        w += !d->Polygons[p].empty();
      }
      return std::min<std::size_t>(w, 12);
    };
    std::size_t width = 1, corners = 0;
    for (std::size_t p = 0; p < Polygons.size(); ++p) {
      // The widest polygon sets the row length for all, so every corner's row starts at a multiple
      // of width.
      width = std::max(width, wordsOf(p));
      corners += Polygons[p].XYZIndex.size();
    }
    if (corners > UINT32_MAX) return QV_E_OUT_OF_MEMORY;  // corners are numbered in 32 bits
    // The vector starts out zeroed, which supplies the zeros at the end of shorter keys. With a
    // width of 3, a corner with position 5 and normal 2 becomes 5, 2, 0.
    std::vector<std::uint32_t> keys(corners * width);
    {
      // The inner block closes this step before the next one opens; without it the second range
      // would be nested in the first.
      PolygonProgressStep step(progress, 0.4f);
      std::uint32_t* k = keys.data();
      for (std::size_t p = 0; p < Polygons.size(); ++p) {
        const PolygonRecord& polygon = Polygons[p];
        for (std::size_t j = 0; j < polygon.XYZIndex.size(); ++j, k += width) {
          std::size_t w = 0;
          k[w++] = polygon.XYZIndex[j];
          if (!polygon.NormalIndex.empty()) k[w++] = j < polygon.NormalIndex.size() ? polygon.NormalIndex[j] : 0;
          if (!polygon.ColorIndex.empty()) k[w++] = j < polygon.ColorIndex.size() ? polygon.ColorIndex[j] : 0;
          for (const CUvwMapData* d : uvLists) {
            // Position, normal and colour always fit, since width covers the needs of every
            // polygon; only UVW entries beyond the limit of 12 words are cut off here.
            if (w >= width) break;
            const CIndexList& uv = d->Polygons[p];
            if (!uv.empty()) k[w++] = j < uv.size() ? uv[j] : 0;
          }
        }
      }
    }
    PolygonProgressStep step(progress, 0.6f);
    std::vector<std::uint32_t> number(corners);
    detail::NumberDistinctRows(keys.data(), corners, width, number.data());
    std::size_t at = 0;
    for (PolygonRecord& polygon : Polygons) {
      // Takes this polygon's slice of the numbers: after a quad and a triangle, the quad has
      // entries 0 to 3 and the triangle 4 to 6. The order must match the loop that filled the
      // keys.
      polygon.VertexIndex.assign(number.data() + at, number.data() + at + polygon.XYZIndex.size());
      at += polygon.XYZIndex.size();
    }
  } catch (const std::bad_alloc&) {
    return QV_E_OUT_OF_MEMORY;
  }
  SetModified(true);
  return QV_OK;
}

Result CPolyMeshData::SortPolygonsByMaterial(CProgress* progress) {
  if (Polygons.empty()) return QV_E_INVALID_ARG;
  const auto byMaterial = [](const PolygonRecord& a, const PolygonRecord& b) { return a.MaterialID < b.MaterialID; };
  // The steps are still opened and closed on this path, so the progress covers its full range, and
  // the mesh is marked modified as after a real sort.
  if (std::is_sorted(Polygons.begin(), Polygons.end(), byMaterial)) {
    // Already in order: the stable sort would move nothing.
    { PolygonProgressStep step(progress, 0.7f); }
    { PolygonProgressStep step(progress, 0.3f); }
    SetModified(true);
    return QV_OK;
  }
  std::vector<std::size_t> order(Polygons.size());
  try {
    {
      PolygonProgressStep step(progress, 0.7f);
      std::iota(order.begin(), order.end(), std::size_t{0});
      // Sorts positions instead of records, so the same order can be applied to the UVW maps
      // afterwards. Materials 2, 0, 2, 1 give the order 1, 3, 0, 2; being stable, the sort keeps
      // the two polygons of material 2 in their former sequence.
      std::stable_sort(order.begin(), order.end(),
                       [&](std::size_t a, std::size_t b) { return Polygons[a].MaterialID < Polygons[b].MaterialID; });
      PolygonList sorted;
      sorted.reserve(order.size());
      // Moves whole records, so the vertex numbers travel with their polygon and need no rebuild
      // after sorting.
      for (std::size_t i : order) sorted.push_back(std::move(Polygons[i]));
      Polygons = std::move(sorted);
    }
    PolygonProgressStep step(progress, 0.3f);
    for (const auto& map : UvwMaps) {
      CUvwMapData* data = map ? map->GetMapData() : nullptr;
      // A map without exactly one list per polygon cannot follow the new order and is left as it
      // is, while later maps are still handled.
      if (!data || data->Polygons.size() != order.size()) continue;
      CIndexListArray uv;
      uv.reserve(order.size());
      for (std::size_t i : order) uv.push_back(std::move(data->Polygons[i]));
      data->Polygons = std::move(uv);
    }
  } catch (const std::bad_alloc&) {
    return QV_E_OUT_OF_MEMORY;
  }
  SetModified(true);
  return QV_OK;
}

Result CPolyMeshData::CopyPolygonsTo(CPolyMeshData& other) const {
  if (&other == this) return QV_OK;
  other.HasSmoothFlag = HasSmoothFlag;
  try {
    other.Polygons = Polygons;
  } catch (const std::bad_alloc&) {
    return QV_E_OUT_OF_MEMORY;
  }
  return QV_OK;
}

Result CPolyMeshData::ValidatePolygons() const {
  // Vertex numbers are checked against the rendering vertices, the other lists against their own
  // arrays. With 4 positions, index 3 passes and index 4 is refused.
  const std::uint64_t vertices = VertexXYZMap.GetCount();
  const auto inside = [](const CIndexList& list, std::uint64_t bound) {
    for (std::uint32_t i : list)
      if (i >= bound) return false;
    return true;
  };
  for (const PolygonRecord& p : Polygons) {
    const std::size_t n = p.GetCornerCount();
    for (const CIndexList* l : {&p.XYZIndex, &p.NormalIndex, &p.ColorIndex})
      if (!l->empty() && l->size() != n) return QV_E_BAD_DATA;
    // The vertex numbers are absent until built, then one per position.
    if (!p.VertexIndex.empty() && p.VertexIndex.size() != p.XYZIndex.size()) return QV_E_BAD_DATA;
    if (!inside(p.XYZIndex, XYZ.GetCount()) || !inside(p.NormalIndex, Normal.GetCount()) ||
        !inside(p.ColorIndex, Color.GetCount()) || !inside(p.VertexIndex, vertices))
      return QV_E_BAD_DATA;
  }
  for (const auto& map : UvwMaps) {
    const CUvwMapData* d = map ? map->GetMapData() : nullptr;
    // UVW maps need no polygon lists at all, but a map that has them must have one for each
    // polygon.
    if (d == nullptr || d->Polygons.empty()) continue;
    if (d->Polygons.size() != Polygons.size()) return QV_E_BAD_DATA;
    for (std::size_t i = 0; i < Polygons.size(); ++i) {
      const CIndexList& uv = d->Polygons[i];
      if (!uv.empty() && uv.size() != Polygons[i].GetCornerCount()) return QV_E_BAD_DATA;
      if (!inside(uv, map->UVW.GetCount())) return QV_E_BAD_DATA;
    }
  }
  return QV_OK;
}

Result CPolyMeshData::BuildRenderVertices(CProgress* progress) {
  {
    // The shares 0.48, 0.48 and 0.04 add up to 1, and the called methods open their own steps
    // inside them. The base step goes first, as the numbering refuses to run while VertexTriIndex
    // is empty.
    PolygonProgressStep step(progress, 0.48f);
    QV_TRY(CTriMeshData::BuildRenderVertices(progress));
  }
  {
    PolygonProgressStep step(progress, 0.48f);
    QV_TRY(BuildPolygonVertexIndices(progress));
  }
  PolygonProgressStep step(progress, 0.04f);
  return SortPolygonsByMaterial(progress);
}

// ---------------------------------------------------------------- object protocol

Result CPolyMeshData::Clone(CPointer<CBase>& out) const { return CloneByCopy(*this, out); }

Result CPolyMeshData::CopyTo(CBase* target, std::vector<CPointer<CBase>>& displaced) const {
  QV_TRY(CTriMeshData::CopyTo(target, displaced));
  auto* t = ObjectCast<CPolyMeshData>(target);
  if (t == nullptr) return QV_E_BAD_DATA;
  return CopyPolygonsTo(*t);
}

// Polygon part: smooth flag, polygon count, then per polygon the material
// and smoothing ids and the index lists (vertex numbers from 1.01); the
// nine bytes of 1.02 and the reserved byte from 1.05 follow the polygons.
Result CPolyMeshData::LoadPolygons(CIoStream& stream, std::int32_t version) {
  // A record newer than this class may hold fields unknown here, so it is refused before anything
  // is read.
  if (version > rtti::CPolyMeshData.Version()) return QV_E_TOO_NEW;
  QV_TRY(ReadBool8(stream, HasSmoothFlag));
  std::uint32_t count = 0;
  QV_TRY(ReadU32(stream, count));
  // Has to come before the resize, so that a count too large for the stream is caught before
  // memory is requested for it.
  QV_TRY(CheckStreamCount(stream, count, kMinPolygonBytes));
  PolygonList read;
  try {
    read.resize(count);
  } catch (const std::bad_alloc&) {
    return QV_E_OUT_OF_MEMORY;
  }
  for (PolygonRecord& p : read) {
    QV_TRY(ReadU32(stream, p.MaterialID));
    QV_TRY(ReadU32(stream, p.SmoothID));
    QV_TRY(ReadCountedArray(stream, p.XYZIndex));
    QV_TRY(ReadCountedArray(stream, p.NormalIndex));
    QV_TRY(ReadCountedArray(stream, p.ColorIndex));
    // Version 100 has no vertex numbers; the list stays empty and PostLoad builds it.
    if (version > 100) QV_TRY(ReadCountedArray(stream, p.VertexIndex));
    // Lists of one polygon that disagree in length would send later
    // readers past the shorter one.
    const std::size_t n = p.GetCornerCount();
    for (const CIndexList* l : {&p.XYZIndex, &p.NormalIndex, &p.ColorIndex})
      if (!l->empty() && l->size() != n) return QV_E_BAD_DATA;
    if (!p.VertexIndex.empty() && p.VertexIndex.size() != p.XYZIndex.size()) return QV_E_BAD_DATA;
  }
  // These bytes have no use here, but they must be consumed so that whatever follows is read from
  // the right place.
  if (version == 102) {
    std::uint8_t skipped[9];
    QV_TRY(stream.Read(skipped, sizeof(skipped), sizeof(skipped)));
  }
  if (version >= 105) {
    std::uint8_t reserved = 0;
    QV_TRY(ReadValue(stream, reserved));
  }
  // Comes after the trailing bytes, so any failed read above leaves the previous polygons in
  // place.
  Polygons = std::move(read);
  return QV_OK;
}

Result CPolyMeshData::Load(CIoStream& stream, CMemberLink& link, CProgress* progress) {
  if (StreamVersion(stream) <= 301) return CPolyMeshData::LoadLegacy(stream, link, progress);
  QV_TRY(CTriMeshData::Load(stream, link, progress));
  return LoadPolygons(stream, StoredClassVersion(stream, rtti::CPolyMeshData));
}

Result CPolyMeshData::LoadLegacy(CIoStream& stream, CMemberLink& link, CProgress* progress) {
  QV_TRY(CTriMeshData::LoadLegacy(stream, link, progress));
  // The old format keeps the class version in the stream between the base part and the polygons,
  // so it must be read before LoadPolygons can be told the version.
  QV_TRY(ReadClassVersion(rtti::CPolyMeshData, stream));
  return LoadPolygons(stream, StoredClassVersion(stream, rtti::CPolyMeshData));
}

Result CPolyMeshData::PostLoad(CIoStream& stream) {
  QV_TRY(CTriMeshData::PostLoad(stream));
  // The lists are checked before the steps below work with them, and a bad index ends loading
  // here.
  QV_TRY(ValidatePolygons());
  const std::int32_t version = StoredClassVersion(stream, rtti::CPolyMeshData);
  // Older records without polygons (or without a vertex numbering to
  // follow) have nothing to bring up to date.
  if (Polygons.empty()) return QV_OK;
  // A version 100 mesh is numbered and then sorted, versions 101 to 104 are only sorted, and from
  // 105 on the stored order is kept. Either step marks the mesh modified.
  if (version == 100 && !VertexTriIndex.IsEmpty()) QV_TRY(BuildPolygonVertexIndices(nullptr));
  if (version < 105) QV_TRY(SortPolygonsByMaterial(nullptr));
  return QV_OK;
}

Result CPolyMeshData::Save(CIoStream& stream, CProgress* progress) const {
  // A polygon whose lists disagree would be refused by the reader.
  for (const PolygonRecord& p : Polygons) {
    const std::size_t n = p.GetCornerCount();
    for (const CIndexList* l : {&p.XYZIndex, &p.NormalIndex, &p.ColorIndex})
      if (!l->empty() && l->size() != n) return QV_E_BAD_DATA;
    if (!p.VertexIndex.empty() && p.VertexIndex.size() != p.XYZIndex.size()) return QV_E_BAD_DATA;
  }
  QV_TRY(CTriMeshData::Save(stream, progress));
  QV_TRY(WriteBool8(stream, HasSmoothFlag));
  QV_TRY(WriteValue(stream, static_cast<std::uint32_t>(Polygons.size())));
  for (const PolygonRecord& p : Polygons) {
    QV_TRY(WriteValue(stream, p.MaterialID));
    QV_TRY(WriteValue(stream, p.SmoothID));
    QV_TRY(WriteCountedArray(stream, p.XYZIndex));
    QV_TRY(WriteCountedArray(stream, p.NormalIndex));
    QV_TRY(WriteCountedArray(stream, p.ColorIndex));
    QV_TRY(WriteCountedArray(stream, p.VertexIndex));
  }
  // This is the single byte that LoadPolygons expects after the polygons from version 105 on.
  return WriteValue<std::uint8_t>(stream, 0);
}

namespace {

// The visitor has no list kind for index lists: each is reported as a list
// of unsigned values.
void DescribeIndexList(IMemberVisitor& visitor, const char16_t* name, CIndexList& list) {
  visitor.BeginList(name, static_cast<std::int32_t>(list.size()));
  visitor.EnterGroup();
  for (std::size_t i = 0; i < list.size(); ++i) {
    visitor.BeginListItem(static_cast<std::int32_t>(i));
    visitor.MemberUInt(name, &list[i], false);
  }
  visitor.LeaveGroup();
}

}  // namespace

void CPolyMeshData::DescribeMembers(IMemberVisitor& visitor) {
  visitor.BeginGroup(u"CPolyMeshData Member");
  visitor.EnterGroup();
  visitor.MemberBool(u"Has Smooth Flag", &HasSmoothFlag, false);
  // The channels are determined once from the first polygon, so all polygons show the same set of
  // lists; one without normals then shows an empty list.
  const bool xyz = HasPolygonChannel(PC_XYZ), normal = HasPolygonChannel(PC_NORMAL),
             color = HasPolygonChannel(PC_COLOR);
  for (std::size_t i = 0; i < Polygons.size(); ++i) {
    PolygonRecord& p = Polygons[i];
    visitor.BeginListItem(static_cast<std::int32_t>(i));
    visitor.EnterGroup();
    visitor.MemberUInt64Value(u"Count", p.GetCornerCount());
    // Shown as signed, matching SetPolygonMaterialId: a stored 4294967295 appears as -1.
    visitor.MemberInt(u"Material ID", reinterpret_cast<std::int32_t*>(&p.MaterialID), false);
    if (xyz) DescribeIndexList(visitor, u"XYZ Index", p.XYZIndex);
    if (normal) DescribeIndexList(visitor, u"Normal Index", p.NormalIndex);
    if (color) DescribeIndexList(visitor, u"Color Index", p.ColorIndex);
    if (HasSmoothFlag) visitor.MemberInt(u"Smooth ID", reinterpret_cast<std::int32_t*>(&p.SmoothID), false);
    DescribeIndexList(visitor, u"Vertex Index", p.VertexIndex);
    visitor.LeaveGroup();
  }
  visitor.LeaveGroup();
  CTriMeshData::DescribeMembers(visitor);
}

// Each index takes 4 bytes, so a quad with positions, normals and vertex numbers adds 48 bytes to
// its record. The UVW lists are not counted in this sum.
std::uint64_t CPolyMeshData::GetMemorySize() const {
  std::uint64_t size = CTriMeshData::GetMemorySize() + sizeof(CPolyMeshData) - sizeof(CTriMeshData);
  for (const PolygonRecord& p : Polygons)
    size += sizeof(PolygonRecord) +
            4 * (p.XYZIndex.size() + p.NormalIndex.size() + p.ColorIndex.size() + p.VertexIndex.size());
  return size;
}

}  // namespace QV
