// Shared by the style and shape sources: the typed stream helpers of their
// layouts, the member reports of 2D values and the walks over held lists.
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

#include "qv/foundation/Color.h"
#include "qv/foundation/Matrix4.h"
#include "qv/object/Fields.h"
#include "qv/object/HeldObjects.h"
#include "qv/object/MemberVisitor.h"
#include "qv/persistence/StreamIo.h"
#include "qv/scene/Telra.h"

namespace QV {

// A colour field: four floats, shown as a colour.
template <>
struct TFieldCodec<CColor> {
  static Result Read(CIoStream& s, CColor& v) { return ReadValue(s, v); }
  static Result Write(CIoStream& s, const CColor& v) { return WriteValue(s, v); }
  static void Describe(IMemberVisitor& m, const WString& n, CColor* v, bool ro) { m.MemberQuaternion(n, &v->r, ro); }
  static std::uint64_t Memory(const CColor&) { return sizeof(CColor); }
};

}  // namespace QV

namespace QV::vector_support {

inline Result ReadF32(CIoStream& s, float& v) { return ReadValue(s, v); }
inline Result WriteF32(CIoStream& s, float v) { return WriteValue(s, v); }

inline Result ReadColor(CIoStream& s, CColor& c) {
  QV_TRY(ReadF32(s, c.r));
  QV_TRY(ReadF32(s, c.g));
  QV_TRY(ReadF32(s, c.b));
  return ReadF32(s, c.a);
}

inline Result WriteColor(CIoStream& s, const CColor& c) {
  QV_TRY(WriteF32(s, c.r));
  QV_TRY(WriteF32(s, c.g));
  QV_TRY(WriteF32(s, c.b));
  return WriteF32(s, c.a);
}

inline Result ReadMatrix(CIoStream& s, CMatrix4<float>& m) {
  for (auto& row : m.m)
    for (float& f : row) QV_TRY(ReadF32(s, f));
  return QV_OK;
}

inline Result WriteMatrix(CIoStream& s, const CMatrix4<float>& m) {
  for (const auto& row : m.m)
    for (float f : row) QV_TRY(WriteF32(s, f));
  return QV_OK;
}

// Reads and drops `bytes` bytes (the fields of older layouts no one reads).
inline Result Skip(CIoStream& s, std::uint64_t bytes) {
  std::vector<std::uint8_t> dropped;
  return ReadArray(s, dropped, bytes);
}

// `count` records of T into `out` (exactly that many), bounded by the bytes
// left; a count of 0 clears the list.
template <class T>
Result ReadRecords(CIoStream& s, std::uint32_t count, std::vector<T>& out) {
  if (count == 0) {
    out.clear();
    return QV_OK;
  }
  return ReadArray(s, out, count);
}

template <class T>
Result WriteRecords(CIoStream& s, const std::vector<T>& items, std::uint32_t count) {
  for (std::uint32_t i = 0; i < count; ++i) {
    const T value = i < items.size() ? items[i] : T{};
    QV_TRY(s.Write(&value, sizeof(T)));
  }
  return QV_OK;
}

// The run-time list grows (never shrinks) to the count and takes the first
// `count` stored records.
template <class T>
void SyncRecords(const std::vector<T>& stored, std::uint32_t count, std::vector<T>& runtime) {
  if (runtime.size() < count) runtime.resize(count);
  const std::size_t n = std::min<std::size_t>(count, stored.size());
  std::copy_n(stored.begin(), n, runtime.begin());
}

// A 2D point as the three-float report of (x, y, 0); edits of x and y are
// written back.
inline void ReportPoint2(IMemberVisitor& v, const WString& name, float& x, float& y, bool readOnly) {
  float xyz[3] = {x, y, 0.0f};
  v.MemberVector3(name, xyz, readOnly);
  if (!readOnly) {
    x = xyz[0];
    y = xyz[1];
  }
}

// Clamps to [0, 1] and inverts all four when asked.
inline CColor MakeColor(float red, float green, float blue, float alpha, bool invert) {
  auto clamp01 = [](float v) { return std::clamp(v, 0.0f, 1.0f); };
  CColor c{clamp01(red), clamp01(green), clamp01(blue), clamp01(alpha)};
  if (invert) c = CColor{1.0f - c.r, 1.0f - c.g, 1.0f - c.b, 1.0f - c.a};
  return c;
}

inline void ReportColor(IMemberVisitor& v, const WString& name, CColor& c, bool readOnly = false) {
  v.MemberQuaternion(name, &c.r, readOnly);
}

// A 4x4 matrix as a list of its sixteen floats, row by row.
inline void ReportMatrix4(IMemberVisitor& v, const WString& name, CMatrix4<float>& m, bool readOnly) {
  v.BeginList(name, 16);
  v.EnterGroup();
  for (int i = 0; i < 16; ++i) {
    v.BeginListItem(i);
    v.MemberFloat(u"", &m.m[i / 4][i % 4], readOnly);
  }
  v.LeaveGroup();
}

// ---------------------------------------------------------------- held lists
// Each walk goes over any number of lists of counted references, in order,
// skipping empty entries.

template <class... Lists>
CBase* FindInLists(const ObjectFilter& filter, const Lists&... lists) {
  CBase* found = nullptr;
  auto one = [&](const auto& list) {
    for (const auto& p : list)
      if (!found && p) found = p->FindObject(filter);
  };
  (one(lists), ...);
  return found;
}

template <class... Lists>
void CollectInLists(std::vector<CBase*>& out, const ObjectFilter& filter, const Lists&... lists) {
  auto one = [&](const auto& list) {
    for (const auto& p : list)
      if (p) p->CollectObjects(out, filter);
  };
  (one(lists), ...);
}

template <class... Lists>
bool MarkInLists(CBase& self, bool base, const ObjectIdSet& ids, const Lists&... lists) {
  auto one = [&](const auto& list) {
    for (const auto& p : list)
      if (p) base |= p->MarkByIdSet(ids);
  };
  (one(lists), ...);
  self.SetMarked(base);
  return base;
}

template <class... Lists>
void ClearMarksInLists(const Lists&... lists) {
  auto one = [&](const auto& list) {
    for (const auto& p : list)
      if (p) p->ClearMarks();
  };
  (one(lists), ...);
}

// The first failure of the elements' relinks, else 0.
template <class... Lists>
Result RelinkInLists(CBase* root, const Lists&... lists) {
  Result answer = QV_OK;
  auto one = [&](const auto& list) {
    for (const auto& p : list)
      if (p && !Failed(answer)) {
        const Result r = p->RelinkByName(root);
        if (Failed(r)) answer = r;
      }
  };
  (one(lists), ...);
  return answer;
}

template <class... Lists>
Result CollectForSaveInLists(CIoStream& stream, void* context, const Lists&... lists) {
  Result answer = QV_OK;
  auto one = [&](const auto& list) {
    for (const auto& p : list)
      if (p && !Failed(answer)) {
        const Result r = p->CollectForSave(stream, context);
        if (Failed(r)) answer = r;
      }
  };
  (one(lists), ...);
  return answer;
}

template <class... Lists>
void EnumInLists(IReferenceVisitor& visitor, const Lists&... lists) {
  auto one = [&](const auto& list) {
    for (const auto& p : list) visitor.Visit(p.Get(), true);
  };
  (one(lists), ...);
}

// Binds queued ids to list slots in order; an object of another class, or
// one that leads back to the holder, leaves the slot empty.
template <class T>
void ResolveList(CIoStream& stream, CMemberLink& link, std::vector<CPointer<T>>& list, const CBase* holder) {
  for (auto& slot : list) ResolveHeldObject(stream, link, slot, holder);
}

// Hands the target's element to the displaced list and shares the source's.
template <class T>
void ShareInto(const CPointer<T>& from, CPointer<T>& to, std::vector<CPointer<CBase>>& displaced) {
  if (to && to.Get() != from.Get()) displaced.emplace_back(to.Get());
  to.Reset(from.Get());
}

// Hands the target's element to the displaced list and moves the source's
// into it, leaving the source without one.
template <class T>
void MoveInto(CPointer<T>& from, CPointer<T>& to, std::vector<CPointer<CBase>>& displaced) {
  if (to.Get() == from.Get()) return;
  if (to) displaced.emplace_back(to.Get());
  to.Reset(from.Get());
  from.Reset();
}

// A clone of each element through the map, in order (empty entries stay).
template <class T>
Result CloneList(const std::vector<CPointer<T>>& from, std::vector<CPointer<T>>& to, CloneMap& map, void* context) {
  to.clear();
  to.resize(from.size());
  for (std::size_t i = 0; i < from.size(); ++i) QV_TRY(CloneRefMember(from[i], to[i], map, context));
  return QV_OK;
}

// The target's elements go to the displaced list; unless it is the source,
// the target then shares the source's elements.
template <class T>
void ShareList(const std::vector<CPointer<T>>& from, std::vector<CPointer<T>>& to,
               std::vector<CPointer<CBase>>& displaced, bool same) {
  for (const auto& p : to)
    if (p) displaced.emplace_back(p.Get());
  if (!same) to = from;
}

// A u32 count and the elements' object ids.
template <class T>
Result WriteList(CIoStream& stream, const std::vector<CPointer<T>>& list) {
  QV_TRY(WriteValue(stream, static_cast<std::uint32_t>(list.size())));
  for (const auto& p : list) QV_TRY(WriteObjectReference(stream, p.Get()));
  return QV_OK;
}

// Schedules each element's data update behind the holder's; the first
// failure is answered.
template <class... Lists>
Result ScheduleListsData(CTelra& holder, DataUpdateSet& set, QVTime time, bool force, bool clearDepthDirty,
                         bool onlyMarked, const Lists&... lists) {
  Result answer = QV_OK;
  auto one = [&](const auto& list) {
    for (const auto& p : list)
      if (p && !Failed(answer)) {
        const Result r = holder.ScheduleDependentDataUpdate(p.Get(), set, time, force, clearDepthDirty, onlyMarked);
        if (Failed(r)) answer = r;
      }
  };
  (one(lists), ...);
  return answer;
}

inline bool IsLegacyStream(CIoStream& s) { return StreamVersion(s) <= 301; }

}  // namespace QV::vector_support
