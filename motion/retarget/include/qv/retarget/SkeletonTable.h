// A skeleton as contiguous arrays: the bones under the bone root in pre-order
// with their parents, humanoid ids, bind transforms and key controls, and
// the per-frame sampling of local transforms and world matrices that the
// retarget passes work on. Tables that one task per bone writes are
// bone-major (entry (k, f) at k x F + f), those that one task per frame
// writes are frame-major (entry (f, k) at f x N + k), so that no two tasks
// write into one cache line but at the ends of their ranges.
#pragma once

#include <cstdint>
#include <vector>

#include "qv/control/Time.h"
#include "qv/foundation/Matrix4.h"
#include "qv/foundation/Result.h"
#include "qv/foundation/Transform.h"
#include "qv/foundation/WString.h"

namespace QV {

class CNode;
class CKeyframeInterface;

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
void SampleLocalTransforms(const CSkeletonTable& table, const std::vector<QVTime>& times,
                           std::vector<CTransform<float>>& out, bool parallel);
// World matrices (frame-major; bone root relative to the character) from the
// bone-major local transforms, one task per frame when `parallel`.
void ComposeWorldMatrices(const CSkeletonTable& table, std::size_t frames,
                          const std::vector<CTransform<float>>& locals, std::vector<CMatrix4<float>>& out,
                          bool parallel);

}  // namespace QV
