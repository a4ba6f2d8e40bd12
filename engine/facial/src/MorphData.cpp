/*
 * Stores a morph target sparsely: only offsets that are not near zero are kept, packed one after
 * another, with a table of runs saying which vertices they belong to. Dense input from
 * SetVertexOffsets or an old stream goes through BuildIndexData, while packed streams are checked
 * by ValidateRuns. AddWeightedOffsets and GetVertexOffsets then walk runs and offsets in step,
 * relying on the run lengths adding up to the offset count. The buffers must be mapped to be read;
 * Lock does this for callers of AddWeightedOffsets, and other methods map them for a scope. A
 * second class keeps a slider's range, default and image.
 */
#include "qv/facial/MorphData.h"

#include <cmath>
#include <new>
#include <vector>

#include "qv/object/ClassCreator.h"
#include "qv/object/MemberVisitor.h"
#include "qv/persistence/StreamIo.h"

namespace QV {

namespace {

// All three components must lie strictly below epsilon: with 0.01, (0.005, 0, 0) is near zero but
// (0.01, 0, 0) is not.
bool IsNearZeroOffset(const CVector3<float>& v, float epsilon) {
  // A NaN component compares false and so counts as non-zero.
  return std::fabs(v.x) < epsilon && std::fabs(v.y) < epsilon && std::fabs(v.z) < epsilon;
}

// Locks a block-storage buffer for a scope (an empty buffer is not locked).
template <class T>
class ScopedMap {
 public:
  explicit ScopedMap(CMmfBuffer<T>& b) : Buffer(b), Data(b.Map()) {}
  // Only a successful Map is undone, which keeps the buffer's map count balanced.
  ~ScopedMap() {
    if (Data) Buffer.UnMap();
  }
  // A copy would unmap the same buffer a second time.
  ScopedMap(const ScopedMap&) = delete;
  ScopedMap& operator=(const ScopedMap&) = delete;
  // False when the buffer holds elements but could not be mapped.
  bool Ok() const { return Buffer.IsEmpty() || Data != nullptr; }
  T* Get() const { return Data; }

 private:
  CMmfBuffer<T>& Buffer;
  T* Data;
};

template <class T>
Result WriteMmfArray(CIoStream& stream, CMmfBuffer<T>& buffer) {
  QV_TRY(WriteValue(stream, static_cast<std::uint32_t>(buffer.GetCount())));
  if (buffer.IsEmpty()) return QV_OK;
  ScopedMap<T> map(buffer);
  if (!map.Ok()) return QV_E_OUT_OF_MEMORY;
  // Elements are written as they lie in memory, so changing the layout of T changes the stream
  // format.
  return stream.Write(map.Get(), buffer.GetCount() * sizeof(T));
}

// A u32 count and the elements into the buffer; a count of 0 keeps it.
template <class T>
Result ReadMmfArray(CIoStream& stream, CMmfBuffer<T>& buffer) {
  std::uint32_t count = 0;
  QV_TRY(ReadU32(stream, count));
  if (count == 0) return QV_OK;
  // The count is checked against the stream before it is used to allocate.
  QV_TRY(CheckStreamCount(stream, count, sizeof(T)));
  QV_TRY(buffer.Assign(count, nullptr));
  ScopedMap<T> map(buffer);
  if (!map.Ok()) return QV_E_OUT_OF_MEMORY;
  return stream.Read(map.Get(), std::uint64_t(count) * sizeof(T), std::uint64_t(count) * sizeof(T));
}

}  // namespace

Result CMorphData::CreateInstance(CPointer<CBase>& out) { return CreateObjectOf<CMorphData>(out); }

CMorphData::~CMorphData() {
  Offsets.Clear();
  Runs.Clear();
}

Result CMorphData::SetVertexOffsets(const CBuffer<CVector3<float>>& dense) {
  VertexQuantity = dense.GetCount();
  Offsets.Clear();  // the new block replaces every outstanding lock
  QV_TRY(Offsets.Assign(dense.GetCount(), dense.GetData()));
  // BuildIndexData takes a filled run table to mean the offsets are packed already, so old runs
  // must go before it is called.
  Runs.Clear();
  QV_TRY(BuildIndexData());
  SetModified(true);
  return QV_OK;
}

// Packs dense offsets and records where they came from. With six vertices of which 1, 2 and 5
// move, three offsets remain and the runs (First, Length) are (1, 2) and (5, 1). VertexQuantity is
// not touched and still counts the dense vertices.
Result CMorphData::BuildIndexData() {
  if (!Runs.IsEmpty()) return QV_OK;  // packed already
  if (Offsets.IsEmpty()) return QV_OK;
  std::vector<CIndexData> runs;
  std::uint64_t n = 0;
  {
    ScopedMap<CVector3<float>> map(Offsets);
    if (!map.Ok()) return QV_E_OUT_OF_MEMORY;
    CVector3<float>* p = map.Get();
    CIndexData run;
    const std::uint64_t count = Offsets.GetCount();
    for (std::uint64_t i = 0; i < count; ++i) {
      if (IsNearZeroOffset(p[i], kMorphEpsilon)) {
        // A near-zero vertex ends the open run; a Length of 0 means that none is open.
        if (run.Length > 0) {
          runs.push_back(run);
          run = CIndexData{};
        }
        continue;
      }
      // Packing in place works because n never passes i, so no unread offset is overwritten.
      p[n++] = p[i];
      // First is the vertex index in the dense array, not the place in the packed one.
      if (run.Length == 0) run.First = static_cast<std::uint32_t>(i);
      ++run.Length;
    }
    // A run reaching the last vertex has no near-zero vertex after it to close it.
    if (run.Length > 0) runs.push_back(run);
  }
  // A morph that moves nothing keeps no storage, and the empty run table makes AddWeightedOffsets
  // succeed without effect.
  if (n == 0) {
    Offsets.Clear();
    Runs.Clear();
    return QV_OK;
  }
  CMmfBuffer<CVector3<float>> packed;
  {
    // The scope ends the mapping before Offsets is replaced below; otherwise the destructor would
    // unmap the new storage instead.
    ScopedMap<CVector3<float>> map(Offsets);
    if (!map.Ok()) return QV_E_OUT_OF_MEMORY;
    QV_TRY(packed.Assign(n, map.Get()));
  }
  QV_TRY(Runs.Assign(runs.size(), runs.data()));
  Offsets = std::move(packed);
  return QV_OK;
}

// Maps both buffers for AddWeightedOffsets, which reads them through GetData and does not map them
// itself. An empty buffer needs no mapping and counts as success.
Result CMorphData::Lock() {
  if (!Offsets.IsEmpty() && Offsets.Map() == nullptr) return QV_E_OUT_OF_MEMORY;
  if (!Runs.IsEmpty() && Runs.Map() == nullptr) return QV_E_OUT_OF_MEMORY;
  return QV_OK;
}

Result CMorphData::Unlock() {
  Offsets.UnMap();
  Runs.UnMap();
  return QV_OK;
}

// Spreads the packed offsets back to one per vertex. With runs (1, 2) and (5, 1), packed entries 0
// and 1 go to vertices 1 and 2, and entry 2 goes to vertex 5.
Result CMorphData::GetVertexOffsets(CBuffer<CVector3<float>>& dense) {
  ScopedMap<CVector3<float>> offsets(Offsets);
  ScopedMap<CIndexData> runs(Runs);
  if (!offsets.Ok() || !runs.Ok()) return QV_E_OUT_OF_MEMORY;
  if (VertexQuantity == 0) {
    dense.Clear();
    return QV_OK;
  }
  QV_TRY(dense.Assign(VertexQuantity, nullptr));
  std::uint64_t k = 0;
  for (std::uint64_t r = 0; r < Runs.GetCount(); ++r) {
    const CIndexData run = runs.Get()[r];
    for (std::uint32_t j = 0; j < run.Length; ++j) dense[std::size_t(run.First) + j] = offsets.Get()[k++];
  }
  return QV_OK;
}

Result CMorphData::AddWeightedOffsets(float weight, CBuffer<CVector3<float>>& vertices) const {
  return AddWeightedOffsets(weight, vertices.GetData(), vertices.GetCount());
}

// Adds to the vertices rather than setting them, so several morphs can be applied in turn to one
// array. QV_NOTHING means that the data was not readable or the array was too short, and no vertex
// was changed.
Result CMorphData::AddWeightedOffsets(float weight, CVector3<float>* vertices, std::uint64_t count) const {
  if (Runs.IsEmpty()) return QV_OK;
  const CIndexData* runs = Runs.GetData();
  const CVector3<float>* offsets = Offsets.GetData();
  // Loaded run tables are checked against the vertex count, so a buffer
  // that covers the vertex count covers every run.
  if (runs == nullptr || offsets == nullptr || VertexQuantity > count) return QV_NOTHING;
  const std::uint64_t runCount = Runs.GetCount();
  for (std::uint64_t r = 0; r < runCount; ++r) {
    const CIndexData run = runs[r];
    // A run is handled as a flat row of floats: First 5 and Length 2 cover six floats starting at
    // vertices[5].x. The __restrict pointers require that the vertex array does not overlap the
    // stored offsets.
    float* __restrict dst = &vertices[run.First].x;
    const float* __restrict src = &offsets->x;
    const std::size_t n = std::size_t(run.Length) * 3;
    for (std::size_t i = 0; i < n; ++i) dst[i] += src[i] * weight;
    // Packed offsets have no gaps, so the next run's data starts right after this one's.
    offsets += run.Length;
  }
  return QV_OK;
}

// Looks only at the packed offsets, because vertices outside the runs were dropped as near zero by
// kMorphEpsilon. An empty morph gives true, a failed mapping false.
bool CMorphData::IsNearZero(float epsilon) {
  ScopedMap<CVector3<float>> offsets(Offsets);
  if (!offsets.Ok()) return false;
  for (std::uint64_t i = 0; i < Offsets.GetCount(); ++i)
    if (!IsNearZeroOffset(offsets.Get()[i], epsilon)) return false;
  return true;
}

// Runs must be non-empty, ascending, free of overlap and within VertexQuantity, and their lengths
// must add up to the offset count. The methods that walk the runs index by them without further
// checks. For six vertices and three offsets, (1, 2) and (5, 1) pass with ends 3 and 6 and a total
// of 3.
Result CMorphData::ValidateRuns() {
  ScopedMap<CIndexData> runs(Runs);
  if (!runs.Ok()) return QV_E_OUT_OF_MEMORY;
  std::uint64_t next = 0, total = 0;
  for (std::uint64_t r = 0; r < Runs.GetCount(); ++r) {
    const CIndexData run = runs.Get()[r];
    // The sum is taken in 64 bits: First 4294967295 with Length 2 gives 4294967297 and is refused,
    // where 32 bits would wrap to 1.
    const std::uint64_t end = std::uint64_t(run.First) + run.Length;
    if (run.Length == 0 || run.First < next || end > VertexQuantity) return QV_E_BAD_DATA;
    next = end;
    total += run.Length;
  }
  return total == Offsets.GetCount() ? QV_OK : QV_E_BAD_DATA;
}

// ---------------------------------------------------------------- protocol

Result CMorphData::Clone(CPointer<CBase>& out) const {
  CPointer<CMorphData> copy(new (std::nothrow) CMorphData);
  if (!copy) return QV_E_OUT_OF_MEMORY;
  copy->SetName(NameRef());
  copy->VertexQuantity = VertexQuantity;
  // Mapping needs a non-const buffer, though the offsets and runs are only read.
  auto& self = const_cast<CMorphData&>(*this);
  if (!Offsets.IsEmpty()) {
    ScopedMap<CVector3<float>> map(self.Offsets);
    if (!map.Ok()) return QV_E_OUT_OF_MEMORY;
    QV_TRY(copy->Offsets.Assign(Offsets.GetCount(), map.Get()));
  }
  if (!Runs.IsEmpty()) {
    ScopedMap<CIndexData> map(self.Runs);
    if (!map.Ok()) return QV_E_OUT_OF_MEMORY;
    QV_TRY(copy->Runs.Assign(Runs.GetCount(), map.Get()));
  }
  out = copy.Get();
  return copy->SyncFrom(this);
}

// The storage moves: the source is left without offsets and runs, and the
// target stays locked as often as its holders had locked it.
Result CMorphData::CopyTo(CBase* target, std::vector<CPointer<CBase>>& displaced) const {
  auto* t = ObjectCast<CMorphData>(target);
  if (t == nullptr) return QV_E_INVALID_ARG;
  QV_TRY(CCustomData::CopyTo(target, displaced));
  // Moving the buffers onto themselves must be avoided.
  if (t == this) return QV_OK;
  auto& self = const_cast<CMorphData&>(*this);
  // The map count belongs to the storage about to be replaced, so it is read before the move and
  // the locks are taken again afterwards.
  const std::int32_t k = t->Offsets.GetMapCount();
  t->Offsets = std::move(self.Offsets);
  t->Runs = std::move(self.Runs);
  t->VertexQuantity = VertexQuantity;
  for (std::int32_t i = 0; i < k; ++i) t->Lock();
  return QV_OK;
}

// The vertex count comes last in the stream, so the runs can be checked only once everything has
// been read.
Result CMorphData::ReadPackedBody(CIoStream& stream, bool ignoredValueBetween) {
  QV_TRY(ReadMmfArray(stream, Offsets));
  if (ignoredValueBetween) {
    std::uint32_t ignored = 0;
    QV_TRY(ReadU32(stream, ignored));
  }
  QV_TRY(ReadMmfArray(stream, Runs));
  std::uint32_t vq = 0;
  QV_TRY(ReadU32(stream, vq));
  VertexQuantity = vq;
  return ValidateRuns();
}

// Streams up to version 301 carry a class version of their own, which LoadLegacy reads; later ones
// go straight to the packed body.
Result CMorphData::Load(CIoStream& stream, CMemberLink& link, CProgress* progress) {
  if (StreamVersion(stream) <= 301) return CMorphData::LoadLegacy(stream, link, progress);
  QV_TRY(CCustomData::Load(stream, link, progress));
  return ReadPackedBody(stream, false);
}

Result CMorphData::LoadLegacy(CIoStream& stream, CMemberLink& link, CProgress* progress) {
  QV_TRY(CCustomData::Load(stream, link, progress));
  QV_TRY(ReadClassVersion(rtti::CMorphData, stream));
  const std::int32_t v = StoredClassVersion(stream, rtti::CMorphData);
  // Class versions 102 and 103 have an extra value between offsets and runs, and 104 onwards do
  // not. Below 102 the offsets are dense, with 101 adding a trailing value that is skipped.
  if (v >= 102) return ReadPackedBody(stream, v < 104);
  // Dense offsets, one per vertex, packed here.
  std::uint32_t n = 0;
  QV_TRY(ReadU32(stream, n));
  QV_TRY(CheckStreamCount(stream, n, 12));
  CBuffer<CVector3<float>> dense;
  if (n > 0) {
    QV_TRY(dense.Assign(n, nullptr));
    QV_TRY(stream.Read(dense.GetData(), std::uint64_t(n) * 12, std::uint64_t(n) * 12));
  }
  if (v == 101) {
    std::uint32_t ignored = 0;
    QV_TRY(ReadU32(stream, ignored));
  }
  // Runs must be empty here, or BuildIndexData would return without packing the new offsets.
  Offsets.Clear();
  Runs.Clear();
  if (n > 0) QV_TRY(Offsets.Assign(n, dense.GetData()));
  VertexQuantity = n;
  return BuildIndexData();
}

// The packed form is written whatever form was loaded, in the order ReadPackedBody expects without
// the extra value.
Result CMorphData::Save(CIoStream& stream, CProgress* progress) const {
  QV_TRY(CCustomData::Save(stream, progress));
  auto& self = const_cast<CMorphData&>(*this);
  QV_TRY(WriteMmfArray(stream, self.Offsets));
  QV_TRY(WriteMmfArray(stream, self.Runs));
  return WriteValue(stream, static_cast<std::uint32_t>(VertexQuantity));
}

void CMorphData::DescribeMembers(IMemberVisitor& visitor) {
  visitor.BeginGroup(u"CMorphData Member");
  visitor.EnterGroup();
  visitor.MemberUInt64(u"Vertex Quantity", &VertexQuantity, false);
  visitor.LeaveGroup();
  CCustomData::DescribeMembers(visitor);
}

// An offset counts 12 bytes and a run 8, so three offsets in two runs add 52.
std::uint64_t CMorphData::GetMemorySize() const {
  return CCustomData::GetMemorySize() + sizeof(*this) + Offsets.GetCount() * 12 + Runs.GetCount() * 8;
}

// ---------------------------------------------------------------- slider record

Result CHXMorphData::CreateInstance(CPointer<CBase>& out) { return CreateObjectOf<CHXMorphData>(out); }

// The source keeps its image here, whereas CopyTo moves the bytes out of it.
CHXMorphData::CHXMorphData(const CHXMorphData& other)
    : CCustomData(other), Min(other.Min), Max(other.Max), Default(other.Default), Image(other.Image),
      ImagePath(other.ImagePath) {}

Result CHXMorphData::Clone(CPointer<CBase>& out) const { return CloneByCopy(*this, out); }

Result CHXMorphData::CopyTo(CBase* target, std::vector<CPointer<CBase>>& displaced) const {
  auto* t = ObjectCast<CHXMorphData>(target);
  if (t == nullptr) return QV_E_INVALID_ARG;
  QV_TRY(CCustomData::CopyTo(target, displaced));
  // On a copy onto itself, clearing the target's image below would lose the only bytes.
  if (t == this) return QV_OK;
  t->Min = Min;
  t->Max = Max;
  t->Default = Default;
  t->ImagePath = ImagePath;
  // The image bytes move to the target.
  t->Image.Clear();
  t->Image.TakeFrom(const_cast<CHXMorphData*>(this)->Image);
  return QV_OK;
}

Result CHXMorphData::Load(CIoStream& stream, CMemberLink& link, CProgress* progress) {
  QV_TRY(CCustomData::Load(stream, link, progress));
  QV_TRY(ReadValue(stream, Min));
  QV_TRY(ReadValue(stream, Max));
  QV_TRY(ReadValue(stream, Default));
  QV_TRY(ReadWString(stream, ImagePath));
  // The bytes are read into a temporary first, so the old image is dropped only after the whole
  // array has arrived. A count of 0 leaves the image empty.
  std::vector<std::uint8_t> bytes;
  QV_TRY(ReadCountedArray(stream, bytes));
  Image.Clear();
  if (!bytes.empty()) QV_TRY(Image.Assign(bytes.size(), bytes.data()));
  return QV_OK;
}

Result CHXMorphData::Save(CIoStream& stream, CProgress* progress) const {
  QV_TRY(CCustomData::Save(stream, progress));
  QV_TRY(WriteValue(stream, Min));
  QV_TRY(WriteValue(stream, Max));
  QV_TRY(WriteValue(stream, Default));
  QV_TRY(WriteWString(stream, ImagePath));
  // The byte count is written even for an empty image, because Load expects it in every record.
  QV_TRY(WriteValue(stream, static_cast<std::uint32_t>(Image.GetCount())));
  if (Image.IsEmpty()) return QV_OK;
  return stream.Write(Image.GetData(), Image.GetCount());
}

void CHXMorphData::DescribeMembers(IMemberVisitor& visitor) {
  visitor.BeginGroup(u"CHXMorpherControl Member");
  visitor.EnterGroup();
  visitor.MemberFloat(u"Min", &Min, false);
  visitor.MemberFloat(u"Max", &Max, false);
  visitor.MemberFloat(u"Default", &Default, false);
  visitor.MemberString(u"Image Path", &ImagePath, false);
  visitor.LeaveGroup();
  CCustomData::DescribeMembers(visitor);
}

// Path characters count two bytes each, so a path of 10 characters adds 20.
std::uint64_t CHXMorphData::GetMemorySize() const {
  return CCustomData::GetMemorySize() + sizeof(*this) + Image.GetCount() + ImagePath.size() * 2;
}

}  // namespace QV
