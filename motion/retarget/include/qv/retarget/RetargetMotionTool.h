// The retarget of a motion onto another character's skeleton into a new
// bone tree: a clone of the target's bones whose every bone carries a fresh
// transform control keyed once per frame. Three passes: the world matrices
// of the target's humanoid bones at every frame (with the source bone
// root's, its translation scaled by the hip scale, in the last slot of the
// frame), from the solvers of the two characters' IK managers, or, for
// characters without solvers, from the humanoid-id pose of their humanoid
// tables; each frame's world matrices become the local transforms of the
// cloned bones (a bone that is no humanoid bone keeps its basis); each
// cloned bone's control takes its keys. The first two passes run one task
// per range of frames or per frame and the third one task per bone when
// the multi-thread setting is on; every task writes its own rows or its own control, so
// that the keys are the same, byte for byte, either way. The run is a timed
// scope of the log library's module 8 with a line after each pass.
#pragma once

#include <cstdint>
#include <map>
#include <vector>

#include "qv/control/Time.h"
#include "qv/foundation/Matrix3.h"
#include "qv/foundation/Matrix4.h"
#include "qv/foundation/Result.h"
#include "qv/foundation/Transform.h"
#include "qv/foundation/WString.h"
#include "qv/object/Handle.h"
#include "qv/retarget/SkeletonTable.h"

namespace QV {

class CNode;
class CIkMan;
class CKeyframeInterface;
class CProgress;

struct SRetargetRequest {
  CNode* Source = nullptr;  // the motion's character: a bone root and humanoid bones
  CNode* Target = nullptr;  // the character whose skeleton receives the motion
  WString MotionName;       // the Name of every output key control
  QVTime StartTime = 0;
  QVTime EndTime = 0;
  float FrameRate = 60.0f;  // 0 or below means 60
  CPointer<CNode>* OutputRoot = nullptr;  // receives the cloned bone tree
  CProgress* Progress = nullptr;          // may be null: ranges of 0.4, 0.3 and 0.3 for the passes
  bool KeyframeControls = false;          // key controls, else curve controls
  bool MultiThread = true;
};

class CRetargetMotionTool {
 public:
  // 0x80000003 for a null source, target or output handle; the clone's
  // failure; 0x80000005 when either character lacks a bone root or humanoid
  // bones (the clone stays in the output root); 0x80000002 when a table
  // cannot be sized.
  Result RetargetMotion(const SRetargetRequest& request);

  // The second and third passes for one frame (first to last) and one node
  // of the output tree (its collection index).
  void DoWorldToLocal(std::int32_t frame);
  void DoAddKey(std::uint32_t node);

  std::uint32_t GetBoneCount() const { return BoneCount; }
  std::uint32_t GetNodeCount() const { return NodeCount; }
  // The target bone-table index of an output node, or -1.
  std::int32_t GetNodeSlot(CNode* node) const;

 private:
  // The first pass through the solvers: the source's bones sampled at the
  // frame from their key controls, its solver's input from those world
  // records, the solved pose retargeted onto the target's solver, the
  // target's humanoid bones read back; the source bone root's world, its
  // translation scaled, last. Ranges of frames run side by side, each on a
  // pair of solver poses of its own.
  Result DoRetargetToWorld(const SRetargetRequest& request, CIkMan& sourceMan, CIkMan& targetMan,
                           const CVector3<float>& scale);
  // The same from the humanoid tables, for characters without solvers: the
  // humanoid-id pose of every frame, one task per range of frames.
  Result DoRetargetToWorld(const SRetargetRequest& request);

  // The world rotations and matrices of one frame's nodes, kept from frame
  // to frame of a range.
  struct SWorldScratch {
    std::vector<CMatrix3<float>> Rotation;
    std::vector<CMatrix4<float>> Matrix;
  };
  // The second pass for one frame (0 is the first frame).
  void WorldToLocal(std::size_t frame, SWorldScratch& scratch);

  std::uint32_t BoneCount = 0;
  std::uint32_t SlotsPerFrame = 0;
  std::uint32_t NodeCount = 0;
  std::int32_t FirstFrame = 0;
  std::int32_t LastFrame = -1;
  std::size_t FrameCount = 0;  // LastFrame - FirstFrame + 1, or 0
  float FrameRate = 60.0f;
  WString MotionName;
  std::vector<CNode*> Nodes;                 // output root first, then pre-order
  std::vector<std::int32_t> Slots;           // per node
  std::vector<std::int32_t> ParentIndex;     // per node: an earlier node, or -1
  std::map<CNode*, std::int32_t> NodeSlots;
  // Sized without filling: each pass writes every slot it owns before
  // anything reads it.
  CTransformTable Transforms;  // k x frames + (f - first): one node's keys side by side
  CMatrixTable WorldMatrices;  // (f - first) x slots + s
  std::vector<CPointer<CKeyframeInterface>> Keyed;  // the controls of the key pass, off their nodes
};

// The kernel's humanoid-id retarget of a motion root: the request for the
// frames from the zero time to `endTime` at the frame rate, with the
// multi-thread setting of the motion settings.
Result RetargetMotionWithOptions(CNode* source, CNode* target, const WString& motionName, QVTime endTime,
                                 float frameRate, bool keyframeControls, CPointer<CNode>& result,
                                 CProgress* progress = nullptr);

}  // namespace QV
