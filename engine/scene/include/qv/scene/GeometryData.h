// Vertex data of one level of detail: positions, normals, colours, material
// ids, the per-render-vertex index maps and the bound of the positions.
#pragma once

#include <atomic>
#include <cstdint>

#include "qv/foundation/Buffer.h"
#include "qv/scene/Bound.h"
#include "qv/scene/Telra.h"
#include "qv/object/Protocol.h"

namespace QV {

// A render resource: virtual destructor and an atomic count.
class CRenderResource {
 public:
  virtual ~CRenderResource() = default;
  void AddRef() { Count.fetch_add(1, std::memory_order_relaxed); }
  void Release() {
    if (Count.fetch_sub(1, std::memory_order_acq_rel) == 1) delete this;
  }

 private:
  std::atomic<std::int32_t> Count{0};
};

// Holds one counted render resource; what attaches one lies outside the
// scene graph.
class CRenderResHolder {
 public:
  CRenderResHolder() = default;
  CRenderResHolder(const CRenderResHolder&) {}
  CRenderResHolder& operator=(const CRenderResHolder&) = delete;
  virtual ~CRenderResHolder() { ReleaseRenderResource(); }

  void SetRenderResource(CRenderResource* resource) {
    if (resource) resource->AddRef();
    ReleaseRenderResource();
    Resource = resource;
  }
  CRenderResource* GetRenderResource() const { return Resource; }
  void ReleaseRenderResource() {
    if (Resource) Resource->Release();
    Resource = nullptr;
  }

 private:
  CRenderResource* Resource = nullptr;
};

class CGeometryData : public CTelra, public CRenderResHolder {
 public:
  QV_DECLARE_RTTI(rtti::CGeometryData)

  CGeometryData();
  CGeometryData(const CGeometryData& other);
  ~CGeometryData() override;

  static Result CreateInstance(CPointer<CBase>& out);

  Result AllocateXYZ(std::uint64_t n) { return XYZ.Assign(n, nullptr); }
  Result AllocateNormal(std::uint64_t n) { return Normal.Assign(n, nullptr); }
  Result AllocateColor(std::uint64_t n) { return Color.Assign(n, nullptr); }
  Result AllocateXYZMtlID() { return XYZMtlID.Assign(XYZ.GetCount(), nullptr); }
  Result AllocateVertexMaps(std::uint64_t n);
  void UpdateBound() { Bound.ComputeFromPoints(XYZ.size(), XYZ.GetData()); }
  virtual Result AppendTransformed(const CBase* other, const CTransform<float>& transform);
  virtual bool IsSameGeometry(const CGeometryData* other) const { return false; }

  std::uint64_t GetVertexCount() const { return XYZ.GetCount(); }

  // ---- object protocol
  QV_PROTOCOL(Mark, Clone, CloneMap, CopyTo, LoadParts, Resolve, CollectSave, Save, Describe, Memory)

  CBuffer<CVector3<float>> XYZ;
  CBuffer<CVector3<float>> Normal;
  CBuffer<CVector3<float>> Color;
  CBuffer<std::uint32_t> XYZMtlID;
  CBuffer<std::uint32_t> VertexXYZMap;
  CBuffer<std::uint32_t> VertexNormalMap;
  CBuffer<std::uint32_t> VertexColorMap;
  CBuffer<std::uint32_t> VertexSmoothNormalMap;
  CBuffer<std::uint32_t> VertexSmoothNormalFlag;
  CBound Bound;

 protected:
  // Reads items 1 to 14 (and 15, 16 when `smoothMaps`) of the class data.
};

// Copies a buffer's elements (an empty source empties the target); a copy
// onto itself does nothing.
template <class T>
Result CopyBuffer(const CBuffer<T>& from, CBuffer<T>& to) {
  if (&from == &to) return QV_OK;
  if (from.IsEmpty()) {
    to.Clear();
    return QV_OK;
  }
  return to.Assign(from.GetCount(), from.GetData());
}

// Reads a u32 count and, when not 0, that many elements into the buffer
// (the count is bounded by the bytes left before anything is allocated).
template <class T>
Result LoadCountedBuffer(CIoStream& stream, CBuffer<T>& buffer, std::uint64_t count) {
  if (count == 0) return QV_OK;
  QV_TRY(CheckStreamCount(stream, count, sizeof(T)));
  if (StreamBytesLeft(stream) == UINT64_MAX) {
    // A stream that cannot tell what is left is read in chunks, so that a
    // damaged count ends at the short read instead of a huge allocation.
    std::vector<T> items;
    QV_TRY(ReadArray(stream, items, count));
    return buffer.Assign(count, items.data());
  }
  QV_TRY(buffer.Assign(count, nullptr));
  return stream.Read(buffer.GetData(), count * sizeof(T), count * sizeof(T));
}

template <class T>
Result WriteBufferData(CIoStream& stream, const CBuffer<T>& buffer) {
  if (buffer.IsEmpty()) return QV_OK;
  return stream.Write(buffer.GetData(), buffer.GetCount() * sizeof(T));
}

// A vertex buffer: u32 count then 12 bytes per record; a count of 0 leaves
// the buffer as it was.
Result LoadVector3Buffer(CIoStream& stream, CBuffer<CVector3<float>>& buffer);
// The same form for a float buffer.
Result StreamReadFloatBuffer(CIoStream& stream, CBuffer<float>& buffer);
Result StreamReadVector3Buffer(CIoStream& stream, CBuffer<CVector3<float>>& buffer);
// Saved size of a list of reference lists: 4 + sum of (4 + 8 n).
template <class List>
std::uint64_t GetRefListsSaveSize(const List& lists) {
  std::uint64_t size = 4;
  for (const auto& l : lists) size += 4 + 8 * static_cast<std::uint64_t>(l.size());
  return size;
}
// Reads a list of reference lists, queueing every id in list order.
template <class T>
Result LoadRefLists(CIoStream& stream, CMemberLink& link, std::vector<std::vector<CPointer<T>>>& lists) {
  std::uint32_t count = 0;
  QV_TRY(ReadU32(stream, count));
  if (count == 0) return QV_OK;
  QV_TRY(CheckStreamCount(stream, count, 4));
  // Lists grow as they are read, so a damaged count ends at the short read.
  std::vector<std::vector<CPointer<T>>> read;
  for (std::uint32_t i = 0; i < count; ++i) {
    std::uint32_t n = 0;
    QV_TRY(ReadU32(stream, n));
    std::vector<std::uint64_t> ids;
    QV_TRY(ReadArray(stream, ids, n));
    std::vector<CPointer<T>> list;
    if (i < lists.size() && n == 0) list = std::move(lists[i]);  // a length of 0 keeps the list
    list.resize(n == 0 ? list.size() : n);
    if (n != 0)
      for (auto& entry : list) entry.Reset();
    for (std::uint64_t id : ids) link.AppendReference(id);
    read.push_back(std::move(list));
  }
  lists = std::move(read);
  return QV_OK;
}

// Hands the target member's object to the displaced list and makes the
// target share the source's object.
template <class T>
Result CopyRefMember(std::vector<CPointer<CBase>>& displaced, const CPointer<T>& source, CPointer<T>& target) {
  if (target) displaced.emplace_back(target.Get());
  if (source.Get() != target.Get()) target.Reset(source.Get());
  return QV_OK;
}

// Empties a list of plain records and frees its storage.
template <class V>
Result ClearAndReleaseList(V& list) {
  V().swap(list);
  return QV_OK;
}

}  // namespace QV
