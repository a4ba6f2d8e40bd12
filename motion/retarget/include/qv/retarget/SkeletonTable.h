// A skeleton as contiguous arrays: the bones under the bone root in pre-order
// with their parents, humanoid ids, bind transforms and key controls, and
// the per-frame sampling of local transforms and world matrices that the
// retarget passes work on. Tables that one task per bone writes are
// bone-major (entry (k, f) at k x F + f), those that one task per frame
// writes are frame-major (entry (f, k) at f x N + k), so that no two tasks
// write into one cache line but at the ends of their ranges.
#pragma once

#include <cstdint>
#include <memory>
#include <type_traits>
#include <vector>

#include "qv/control/Time.h"
#include "qv/foundation/Matrix4.h"
#include "qv/foundation/Result.h"
#include "qv/foundation/Transform.h"
#include "qv/foundation/WString.h"

namespace QV {

class CNode;
class CKeyframeInterface;

// The allocator of the pass tables: growing a table leaves its new slots as
// they are, because the task that owns a slot writes it before anything
// reads it. Filling the tables on one thread first would be the largest
// serial step of a parallel retarget.
template <class T>
struct CPassSlotAllocator : std::allocator<T> {
  static_assert(std::is_trivially_copyable_v<T> && std::is_trivially_destructible_v<T>);
  template <class U>
  struct rebind {
    using other = CPassSlotAllocator<U>;
  };
  CPassSlotAllocator() = default;
  template <class U>
  CPassSlotAllocator(const CPassSlotAllocator<U>&) noexcept {}
  template <class U>
  void construct(U*) noexcept {}
  template <class U, class... Args>
  void construct(U* p, Args&&... args) {
    ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
  }
};

using CTransformTable = std::vector<CTransform<float>, CPassSlotAllocator<CTransform<float>>>;
using CMatrixTable = std::vector<CMatrix4<float>, CPassSlotAllocator<CMatrix4<float>>>;

struct CSkeletonTable {
  CNode* Character = nullptr;
  CNode* BoneRoot = nullptr;
  std::vector<CNode*> Bones;               // bone root first, then pre-order
  std::vector<std::int32_t> Parent;        // index of the parent, -1 for the bone root
  std::vector<std::int32_t> HikId;         // -1 when none
  std::vector<CKeyframeInterface*> Controls;  // first key control of each bone, or null
  std::vector<CMatrix4<float>> BindWorld;  // from the bases
  bool HasHikTable = false;                // the character reports humanoid bones

  std::size_t Size() const { return Bones.size(); }
  std::int32_t IndexOfHikId(std::int32_t id) const;
  std::int32_t IndexOfName(const WString& name) const;
};

// 0x80000005 without a bone root.
Result BuildSkeletonTable(CNode* character, CSkeletonTable& out);

// Tick of each frame 0..F-1, F = floorf(end x rate / 6000) + 1.
std::vector<QVTime> FrameTimes(QVTime end, float frameRate);

// Local transform of every bone at every time (bone-major): its key control
// evaluated there, or its basis. One task per bone when `parallel`.
void SampleLocalTransforms(const CSkeletonTable& table, const std::vector<QVTime>& times, CTransformTable& out,
                           bool parallel);
// World matrices (frame-major; bone root relative to the character) from the
// bone-major local transforms, one task per frame when `parallel`.
void ComposeWorldMatrices(const CSkeletonTable& table, std::size_t frames, const CTransformTable& locals,
                          CMatrixTable& out, bool parallel);
// The world matrices of one frame f into `out`, which holds frames x bones.
void ComposeWorldFrame(const CSkeletonTable& table, std::size_t frames, const CTransformTable& locals,
                       CMatrixTable& out, std::size_t f);

}  // namespace QV
