// Helpers of objects that hold other objects by counted reference: cloning a
// held member through a clone map, and the cycle test of a link read from a
// file with the resolve step that applies it.
#pragma once

#include <algorithm>
#include <type_traits>
#include <vector>

#include "qv/object/Base.h"
#include "qv/persistence/StreamIo.h"

namespace QV {

// Clones a held object through the map into `to`; null stays null.
template <class T>
Result CloneRefMember(const CPointer<T>& from, CPointer<T>& to, CloneMap& map, void* context) {
  if (!from) return QV_OK;
  CPointer<CBase> c;
  const Result r = from->CloneWithMap(c, map, context);
  if (Failed(r)) return r;
  if constexpr (std::is_same_v<T, CBase>)
    to.Reset(c.Get());
  else
    to.Reset(ObjectCast<T>(c.Get()));
  return QV_OK;
}

// A held object read from a file that leads back to its holder would make
// the graph cyclic: the traversals would recurse without end and the counted
// references would never free each other. Such a link is dropped. Links are
// checked as they are resolved, so the graph seen here has no cycle yet.
inline bool LeadsBackTo(CBase* object, const CBase* holder) {
  if (object == nullptr) return false;
  if (object == holder) return true;
  std::vector<CBase*> reached;
  object->CollectObjects(reached, ObjectFilter{});
  return std::find(reached.begin(), reached.end(), holder) != reached.end();
}

// Binds the load context's next queued id to a held slot: the object loaded
// under it (of T, else none), unless it leads back to the holder.
template <class T>
void ResolveHeldObject(CIoStream& stream, CMemberLink& link, CPointer<T>& slot, const CBase* holder) {
  CBase* found = ResolveNextReference(stream, link, nullptr);
  T* typed = nullptr;
  if constexpr (std::is_same_v<T, CBase>)
    typed = found;
  else
    typed = ObjectCast<T>(found);
  slot.Reset(LeadsBackTo(typed, holder) ? nullptr : typed);
}

}  // namespace QV
