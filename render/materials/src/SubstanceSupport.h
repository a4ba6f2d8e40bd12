// Shared by the Substance sources: the walks over an object's held objects
// after its base class's own step (absent objects are skipped).
#pragma once

#include <vector>

#include "qv/object/Base.h"
#include "qv/persistence/StreamIo.h"

namespace QV::substance_support {

// The base step's find, else the first find among the held objects.
inline CBase* FindInHeld(CBase* found, const std::vector<CBase*>& held, const ObjectFilter& filter) {
  if (found) return found;
  for (CBase* object : held)
    if (object)
      if (CBase* inner = object->FindObject(filter)) return inner;
  return nullptr;
}

inline void CollectHeld(const std::vector<CBase*>& held, std::vector<CBase*>& out, const ObjectFilter& filter) {
  for (CBase* object : held)
    if (object) object->CollectObjects(out, filter);
}

// The base step's registration answer (a failure, or 1 when the object
// was registered already, stops here), then each held object's.
inline Result CollectHeldForSave(Result first, const std::vector<CBase*>& held, CIoStream& stream, void* context) {
  if (Failed(first) || first == QV_NOTHING) return first;
  for (CBase* object : held)
    if (object) {
      const Result r = object->CollectForSave(stream, context);
      if (Failed(r)) return r;
    }
  return QV_OK;
}

inline bool AnyHeld(const std::vector<CBase*>& held) {
  for (CBase* object : held)
    if (object) return true;
  return false;
}

}  // namespace QV::substance_support
