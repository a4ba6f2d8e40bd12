// Shared by the style and shape sources: the typed stream helpers of their
// layouts, the member reports of 2D values and the walks over held lists.
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

#include "qv/foundation/Color.h"
#include "qv/foundation/Matrix4.h"
#include "qv/object/HeldObjects.h"
#include "qv/object/MemberVisitor.h"
#include "qv/persistence/StreamIo.h"
#include "qv/scene/Telra.h"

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

inline bool IsLegacyStream(CIoStream& s) { return StreamVersion(s) <= 301; }

}  // namespace QV::vector_support
