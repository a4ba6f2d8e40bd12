// Shared helpers of the world objects that hold further objects by counted
// reference (height map, grass, water, sky, terrain): each class lists its
// held objects (non-null, in its own order) and these helpers carry the
// walks, the save collection, the clones and the resolve step over them;
// and the descriptions of a bound, a list of vectors and a matrix.
#pragma once

#include <algorithm>
#include <type_traits>
#include <vector>

#include "qv/object/Base.h"
#include "qv/object/HeldObjects.h"
#include "qv/object/MemberVisitor.h"
#include "qv/persistence/StreamIo.h"
#include "qv/scene/Bound.h"
#include "qv/scene/Telra.h"

namespace QV::held {

// The entries of a list of counted references that are set, in order.
template <class List>
std::vector<CBase*> SetEntries(const List& list) {
  std::vector<CBase*> held;
  for (const auto& p : list)
    if (p) held.push_back(p.Get());
  return held;
}

// The first non-null answer of the held objects' finds.
inline CBase* Find(const std::vector<CBase*>& held, const ObjectFilter& filter) {
  for (CBase* h : held)
    if (CBase* found = h->FindObject(filter)) return found;
  return nullptr;
}

inline void Collect(const std::vector<CBase*>& held, std::vector<CBase*>& out, const ObjectFilter& filter) {
  for (CBase* h : held) h->CollectObjects(out, filter);
}

// OR of the base's answer and every held object's; stored as the holder's
// mark.
inline bool Mark(CBase& holder, bool base, const std::vector<CBase*>& held, const ObjectIdSet& ids) {
  bool marked = base;
  for (CBase* h : held) marked = h->MarkByIdSet(ids) || marked;
  holder.SetMarked(marked);
  return marked;
}

inline void ClearMarks(const std::vector<CBase*>& held) {
  for (CBase* h : held) h->ClearMarks();
}

inline Result Relink(const std::vector<CBase*>& held, CBase* root) {
  for (CBase* h : held) QV_TRY(h->RelinkByName(root));
  return QV_OK;
}

inline Result CollectForSave(const std::vector<CBase*>& held, CIoStream& stream, void* context) {
  for (CBase* h : held) QV_TRY(h->CollectForSave(stream, context));
  return QV_OK;
}

// Schedules every held world object as a dependent of the data update;
// the first failure is answered.
inline Result ScheduleDataUpdates(CTelra& self, const std::vector<CBase*>& held, DataUpdateSet& set, QVTime time,
                                  bool force, bool clearDepthDirty, bool onlyMarked) {
  for (CBase* h : held)
    if (auto* world = ObjectCast<CTelra>(h))
      QV_TRY(self.ScheduleDependentDataUpdate(world, set, time, force, clearDepthDirty, onlyMarked));
  return QV_OK;
}

// Binds the next queued id to a held member (ResolveHeldObject).
template <class T>
void ResolveMember(CIoStream& stream, CMemberLink& link, CPointer<T>& member, const CBase* holder) {
  ResolveHeldObject(stream, link, member, holder);
}

}  // namespace QV::held

namespace QV {

// The target of a CopyTo as the copying class T once Base's part is
// copied; null, with the answer to give, when nothing more is to be copied:
// no target or one of another class (0x80000005), a failure of Base's copy,
// or the object itself (0).
template <class Base, class T>
T* BaseCopiedTarget(const T& source, CBase* target, std::vector<CPointer<CBase>>& displaced, Result& answer) {
  answer = QV_E_BAD_DATA;
  if (target == nullptr) return nullptr;
  answer = source.Base::CopyTo(target, displaced);
  if (Failed(answer)) return nullptr;
  T* t = ObjectCast<T>(target);
  answer = t == nullptr ? QV_E_BAD_DATA : QV_OK;
  return t == &source ? nullptr : t;
}

// The clone that Base's CloneWithMap made, as T; null, with the answer to
// give, otherwise (Base's failure or 1, or 0x80000005 for a clone of
// another class).
template <class Base, class T>
T* BaseClonedCopy(const T& source, CPointer<CBase>& out, CloneMap& map, void* context, Result& answer) {
  answer = source.Base::CloneWithMap(out, map, context);
  if (Failed(answer) || answer == QV_NOTHING) return nullptr;
  T* clone = ObjectCast<T>(out.Get());
  answer = clone == nullptr ? QV_E_BAD_DATA : QV_OK;
  return clone;
}

// A bound as a read-only group of its parts.
inline void DescribeBound(IMemberVisitor& visitor, const WString& label, CBound& bound) {
  visitor.BeginGroup(label);
  visitor.EnterGroup();
  visitor.MemberFloat(u"Radius", &bound.Radius, true);
  visitor.MemberVector3(u"Center", &bound.Center.x, true);
  visitor.MemberVector3(u"Min", &bound.Min.x, true);
  visitor.MemberVector3(u"Max", &bound.Max.x, true);
  visitor.LeaveGroup();
}

// A list of vectors as a counted list with one vector item per entry.
template <class List>
void DescribeVectorList(IMemberVisitor& visitor, const WString& label, List& points, bool readOnly) {
  visitor.BeginList(label, static_cast<std::int32_t>(points.size()));
  visitor.EnterGroup();
  for (std::size_t i = 0; i < points.size(); ++i) {
    visitor.BeginListItem(static_cast<std::int32_t>(i));
    visitor.MemberVector3(label, &points[i].x, readOnly);
  }
  visitor.LeaveGroup();
}

// A run of floats (a matrix) as a counted list of float items.
inline void DescribeFloatRun(IMemberVisitor& visitor, const WString& label, float* values, std::int32_t count,
                             bool readOnly) {
  visitor.BeginList(label, count);
  visitor.EnterGroup();
  for (std::int32_t i = 0; i < count; ++i) {
    visitor.BeginListItem(i);
    visitor.MemberFloat(label, values + i, readOnly);
  }
  visitor.LeaveGroup();
}

}  // namespace QV
