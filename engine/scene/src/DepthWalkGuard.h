// The guard of the depth walk of a parallel world update: while a worker
// orders one object of the walk, the only other object whose depth it may
// read is the object's parent, already ordered. Any other read would order
// objects outside the worker's subtree at the same time as another worker.
#pragma once

#include <atomic>

namespace QV {

class CSpatial;

namespace detail {

struct DepthWalkGuard {
  const CSpatial* Parent = nullptr;
  std::atomic<bool>* Conflict = nullptr;
};

// Set by the walk on the worker for the time of one depth computation.
extern thread_local DepthWalkGuard* tDepthWalkGuard;

}  // namespace detail
}  // namespace QV
