// Shared by the material sources: the typed stream helpers of the material
// layouts and the walks over held objects (find, collect, mark, resolve,
// copy and clone of counted references).
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <type_traits>
#include <vector>

#include "qv/materials/Materials.h"
#include "qv/object/HeldObjects.h"
#include "qv/object/MemberVisitor.h"
#include "qv/persistence/StreamIo.h"
#include "qv/scene/Spatial.h"

namespace QV::material_support {

// ---------------------------------------------------------------- stream helpers

inline Result ReadF32(CIoStream& s, float& v) { return ReadValue(s, v); }
inline Result WriteF32(CIoStream& s, float v) { return WriteValue(s, v); }

inline Result ReadColor(CIoStream& s, CVector3<float>& c) {
  QV_TRY(ReadF32(s, c.x));
  QV_TRY(ReadF32(s, c.y));
  return ReadF32(s, c.z);
}

inline Result WriteColor(CIoStream& s, const CVector3<float>& c) {
  QV_TRY(WriteF32(s, c.x));
  QV_TRY(WriteF32(s, c.y));
  return WriteF32(s, c.z);
}

template <std::size_t N>
Result ReadFloats(CIoStream& s, std::array<float, N>& v) {
  for (float& f : v) QV_TRY(ReadF32(s, f));
  return QV_OK;
}

template <std::size_t N>
Result WriteFloats(CIoStream& s, const std::array<float, N>& v) {
  for (float f : v) QV_TRY(WriteF32(s, f));
  return QV_OK;
}

inline Result Skip(CIoStream& s, std::uint64_t bytes) {
  QV_TRY(CheckStreamCount(s, bytes, 1));
  std::uint8_t scratch[64];
  while (bytes != 0) {
    const std::uint64_t n = std::min<std::uint64_t>(bytes, sizeof(scratch));
    QV_TRY(s.Read(scratch, n, n));
    bytes -= n;
  }
  return QV_OK;
}

// Two floats shown as a list of two items under one name.
inline void DescribeFloatPair(IMemberVisitor& visitor, const WString& name, float* values, bool readOnly) {
  visitor.BeginList(name, 2);
  visitor.EnterGroup();
  for (std::int32_t i = 0; i < 2; ++i) {
    visitor.BeginListItem(i);
    visitor.MemberFloat(name, values + i, readOnly);
  }
  visitor.LeaveGroup();
}

// A float array: u32 count m and m floats.
inline Result ReadFloatArray(CIoStream& s, std::vector<float>& out) {
  std::uint32_t count = 0;
  QV_TRY(ReadU32(s, count));
  return ReadArray(s, out, count);
}

inline Result WriteFloatArray(CIoStream& s, const std::vector<float>& v) {
  QV_TRY(WriteValue(s, static_cast<std::uint32_t>(v.size())));
  if (v.empty()) return QV_OK;
  return s.Write(v.data(), v.size() * sizeof(float));
}

// An object id of 4 bytes (older layouts) or 8 bytes, queued for resolving.
inline Result ReadId(CIoStream& s, CMemberLink& link, bool wide) {
  return wide ? StreamReadObjectReference64(s, link) : StreamReadObjectReference(s, link);
}

// Data written by a newer class than this reader knows is refused.
inline Result CheckStoredVersion(CIoStream& s, const CRtti& record) {
  return StoredClassVersion(s, record) > record.Version() ? QV_E_TOO_NEW : QV_OK;
}

inline bool IsLegacyStream(CIoStream& s) { return StreamVersion(s) <= 301; }

// This object, then every held object in order.
template <class List>
CBase* FindIn(CTelra& base, const List& held, const ObjectFilter& filter) {
  if (CBase* found = base.CTelra::FindObject(filter)) return found;
  for (const auto& p : held)
    if (p)
      if (CBase* found = p->FindObject(filter)) return found;
  return nullptr;
}

template <class List>
void CollectIn(CTelra& base, const List& held, std::vector<CBase*>& out, const ObjectFilter& filter) {
  base.CTelra::CollectObjects(out, filter);
  for (const auto& p : held)
    if (p) p->CollectObjects(out, filter);
}

// Hands the target's previous object to the displaced list and shares ours.
template <class T>
void CopyRefMember(const CPointer<T>& from, CPointer<T>& to, std::vector<CPointer<CBase>>& displaced) {
  if (to && to.Get() != from.Get()) displaced.emplace_back(to.Get());
  to.Reset(from.Get());
}

// Materials and textures hold no scene objects: a node held here would
// close a loop through the meshes under it whatever order the links are
// read in (a mesh holds its material), so such a link is dropped too.
template <class T>
void ResolveHeld(CIoStream& stream, CMemberLink& link, CPointer<T>& handle, const CBase* holder) {
  CTelra::ResolveNextReference(stream, link, handle);
  if (ObjectCast<CSpatial>(handle.Get()) != nullptr || LeadsBackTo(handle.Get(), holder)) handle.Reset();
}

// Marks over held objects: this object's base step or-ed with each held
// object's, stored as this object's mark.
template <class List>
bool MarkIn(CBase& self, bool base, const List& held, const ObjectIdSet& ids) {
  for (const auto& p : held)
    if (p) base |= p->MarkByIdSet(ids);
  self.SetMarked(base);
  return base;
}

template <class List>
void ClearIn(const List& held) {
  for (const auto& p : held)
    if (p) p->ClearMarks();
}

// Schedules every held world object as a dependent of the data update.
template <class List>
Result ScheduleIn(CTelra& self, const List& held, DataUpdateSet& set, QVTime time, bool force, bool clearDepthDirty,
                  bool onlyMarked) {
  for (const auto& p : held)
    if (auto* world = ObjectCast<CTelra>(p.Get())) {
      const Result r = self.ScheduleDependentDataUpdate(world, set, time, force, clearDepthDirty, onlyMarked);
      if (Failed(r)) return r;
    }
  return QV_OK;
}

// Both unset, or both set and the same look.
inline bool SameHeld(const CMaterialBase* a, const CMaterialBase* b) {
  if (a == nullptr || b == nullptr) return a == b;
  return a->IsSameMaterial(b);
}


}  // namespace QV::material_support
