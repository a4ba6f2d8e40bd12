#include "qv/object/Handle.h"

#include <vector>

namespace QV {

CDestoryWatchableObject::~CDestoryWatchableObject() {
  if (!Destroying) TellWatchers();
  Watchers.clear();
}

void CDestoryWatchableObject::AddWatcher(CDestroyWatcher* watcher) {
  if (Destroying || watcher == nullptr) return;
  Watchers.insert(watcher);
  if (!watcher->IsDestroying()) watcher->AddWatched(this);
}

Result CDestoryWatchableObject::RemoveWatcher(CDestroyWatcher* watcher) {
  if (Watchers.count(watcher) == 0) return QV_E_INVALID_ARG;
  if (Destroying) return QV_NOTHING;
  Watchers.erase(watcher);
  if (!watcher->IsDestroying()) watcher->RemoveWatched(this);
  return QV_OK;
}

void CDestoryWatchableObject::TellWatchers() {
  Destroying = true;
  // The set cannot change during the walk: Destroying refuses additions and removals.
  for (CDestroyWatcher* w : Watchers) {
    w->OnWatchedDestroyed(this);
    if (!w->IsDestroying()) w->RemoveWatched(this);
  }
  Watchers.clear();
}

void CDestoryWatchableObject::NotifyDestroyed() {
  if (!Destroying) TellWatchers();
}

CDestroyWatcher::~CDestroyWatcher() {
  Destroying = true;
  for (CDestoryWatchableObject* o : Watched) o->RemoveWatcher(this);
  Watched.clear();
}

}  // namespace QV
