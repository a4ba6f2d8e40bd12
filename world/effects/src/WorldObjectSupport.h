// Shared helpers of the world objects that hold further objects by counted
// reference (height map, grass, water, sky, terrain): each class lists its
// held objects (non-null, in its own order) and these helpers carry the
// walks, the save collection, the clones and the resolve step over them;
// and the description of a bound.
#pragma once

#include <algorithm>
#include <type_traits>
#include <vector>

#include "qv/object/Base.h"
#include "qv/object/HeldObjects.h"
#include "qv/object/MemberVisitor.h"
#include "qv/persistence/StreamIo.h"
#include "qv/scene/Bound.h"

namespace QV::held {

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

// Binds the next queued id to a held member: the object loaded under it
// (of T, else none), unless it leads back to the holder.
template <class T>
void ResolveMember(CIoStream& stream, CMemberLink& link, CPointer<T>& member, const CBase* holder) {
  CBase* found = ResolveNextReference(stream, link, nullptr);
  T* typed = nullptr;
  if constexpr (std::is_same_v<T, CBase>)
    typed = found;
  else
    typed = ObjectCast<T>(found);
  member.Reset(LeadsBackTo(typed, holder) ? nullptr : typed);
}

}  // namespace QV::held

namespace QV {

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

}  // namespace QV
