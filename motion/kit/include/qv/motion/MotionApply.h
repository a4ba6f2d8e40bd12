// Putting a loaded motion onto a character: each bone's motion moves by
// name into the character bone's motion channel as a clip source, a motion
// controller places the clip that plays from the apply time on every motion
// bone (a layered clip source: user layer, sub-motion channel and, below the
// hands, a gesture channel), the finishing steps set the sub-motion form,
// and clip sources that no key refers to any more are dropped.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <vector>

#include "qv/control/Clip.h"
#include "qv/control/ClipKey.h"
#include "qv/control/Time.h"
#include "qv/foundation/Matrix3.h"
#include "qv/foundation/Quaternion.h"
#include "qv/foundation/Vector3.h"
#include "qv/foundation/Result.h"
#include "qv/foundation/WString.h"
#include "qv/motion/ClipRanges.h"
#include "qv/motion/MotionClips.h"
#include "qv/object/Handle.h"

namespace QV {

class CNode;
class CStream;
class CRTSControl;
class CRTSLayerControl;
class CSingleWeightKeyControl;
class CMotionClipControl;
class CKeyframeInterface;
class CAnimationLayerControlData;
class CCharacterMotionTarget;
class CEffectorClipControl;
class CEffectorKeyControl;

// The ground under a horizontal position: its height and surface normal,
// false where there is none.
using GroundProbe = std::function<bool(float x, float y, float& height, CVector3<float>& normal)>;

struct SMotionApplyOptions {
  QVTime Time = 0;
  WString MotionName;
  SMotionSamplingSettings Settings;
  const GroundProbe* Ground = nullptr;  // may be null
};

// The options of hip-to-root sampling, in the order the sampling reads
// them.
struct SHipToRootOptions {
  bool HeightFollowsHips = false;   // the root takes the hips' height above their basis
  bool TurnWithHips = false;        // only while "SampleHipRotateToRoot" is on
  bool SkipEffectors = false;       // no effector capture and no effector keys
  bool UpdateChainOnly = false;     // each frame updates the root-to-hips chain only
  bool KeyframeSubMotion = false;   // the sub-motion form the clips get
};

// The finishing steps of a motion apply that the retargeting library above
// this one provides: hip-to-root sampling and the clip editing of the
// skeleton root (start offsets, alignment, grounding, inactive layers, the
// hand-over of effector clip sources). The retargeting library fills them
// once at start-up; an apply that asks for a step whose slot is empty
// answers 0x80000001. Without their slots, hip-to-root sampling is skipped
// and no effector clip source is handed over (a library without the IK has
// no effector clips); clips whose layers are all active need no layer step.
struct SMotionApplyServices {
  std::function<Result(CNode* character, QVTime time, std::int32_t mode, float frameRate,
                       const SHipToRootOptions& options)>
      SampleHipToRoot;
  std::function<Result(CRTSControl& control)> RemoveStartOffsetXY;
  std::function<Result(CNode* character, QVTime time)> RemoveRootAndHipsStartOffsets;
  std::function<Result(CNode* node, QVTime time, float frameRate)> AlignClipRotation;
  std::function<Result(CNode* node, QVTime time, float frameRate)> AlignClipTranslation;
  std::function<Result(CNode* node, QVTime time, float frameRate, std::int32_t mode, const GroundProbe* ground)>
      SnapRootToGround;
  std::function<Result(CNode* character, QVTime time, const CAnimationLayerControlData& layers)> ApplyInactiveLayers;
  std::function<Result(CNode* motionRoot, CNode* target, const WString& name, CMotionClipKey& key)>
      MoveEffectorClipSources;
};

SMotionApplyServices& MotionApplyServices();

// The effector side of the motion controller, which the IK library above
// this one provides: the effector clip controls of a character and what the
// controller does to their clips and effector controls. The IK library fills
// them once at start-up; while they are empty a controller samples the body
// channels only (a library without the IK has no effector clips).
struct SMotionEffectorServices {
  // The effector clip controls of effectors 0 to 17 in order, null where an
  // effector has none.
  std::function<Result(CNode* character, std::vector<CEffectorClipControl*>& out)> CollectClips;
  std::function<CClipBase<CMotionClipKey>*(CEffectorClipControl& clip)> ClipPart;
  std::function<Result(CEffectorClipControl& clip, QVTime time)> Update;
  // Places the motion on the effector's track of the character at the time;
  // 1 for kinds that insert nothing.
  std::function<Result(CEffectorClipControl& clip, CNode* character, QVTime time, const SMotionSamplingSettings& settings,
                       const WString& clipName, const WString& controlName, std::uint32_t kind,
                       const CMotionClipKey& templateKey)>
      InsertClip;
  // Entry 1 (the sub-motion keys) of the key's clip source; 0x80000005 when
  // it is not an effector key control.
  std::function<Result(CEffectorClipControl& clip, std::uint32_t key, CEffectorKeyControl*& out)> SubMotionKeys;
  // Channels 6 and 7 ("Translate Active", "Rotate Active") of entry 2 of the
  // key's clip source at the time.
  std::function<Result(CEffectorClipControl& clip, std::uint32_t key, QVTime time, float translate, float rotate)>
      SetActive;
  // The value layer 1 of the key's clip source must hold at the time so that
  // its weighted layers give the position and rotation (solved in place).
  std::function<Result(CEffectorClipControl& clip, std::uint32_t key, QVTime time, CVector3<float>& position,
                       CQuaternion<float>& rotation)>
      SolveLayer;
  // A key of position and Euler angles (rotation order 0) at the time.
  std::function<Result(CEffectorKeyControl& keys, QVTime time, const CVector3<float>& position,
                       const CVector3<float>& euler)>
      WriteKey;
  // Removes the clips in the range of one effector clip control, or of the
  // reach channel of a link kind (200 to 207) of the character's IK solver.
  std::function<Result(CEffectorClipControl& clip, const SClipRange& range)> RemoveClipsInRange;
  std::function<Result(CNode* character, std::int32_t kind, const SClipRange& range)> RemoveReachClipsInRange;
  // Sets the process-wide effector-clip evaluation switch and answers its
  // previous value.
  std::function<std::uint8_t(std::uint8_t on)> EvaluationSwitch;
};

SMotionEffectorServices& MotionEffectorServices();

// Apply flags that the finishing steps read.
inline constexpr std::uint32_t kApplyRemoveStartOffset = 0x1;
inline constexpr std::uint32_t kApplyAlignFacing = 0x2;
inline constexpr std::uint32_t kApplyAlignTranslation = 0x4;
inline constexpr std::uint32_t kApplyAlignRotation = 0x8;
inline constexpr std::uint32_t kApplySkipHipToRoot = 0x10;
inline constexpr std::uint32_t kApplySampleMode4 = 0x20;
inline constexpr std::uint32_t kApplyComposeRootLayers = 0x40;
inline constexpr std::uint32_t kApplyFirstRoot = 0x80;
inline constexpr std::uint32_t kApplyKeyframeSubMotion = 0x100;

// SelectMotionRoot, then ApplyMotionToCharacter; a non-negative answer is 0.
Result ApplyMotionFromStream(CStream& stream, CNode* target, const SMotionApplyOptions& options, std::uint32_t flags,
                             std::int32_t mode);
Result ApplyMotionToCharacter(CNode* motionRoot, CNode* target, const SMotionApplyOptions& options,
                              std::uint32_t flags, std::int32_t mode, std::uint32_t kind);

// ---- transfer by bone name
Result TransferBoneMotion(CNode* motionRoot, const WString& clipName, CNode* target, bool isStatic,
                          CMotionClipKey& key);
Result NameKeyframeControls(CNode* root, const WString& name);
Result NamePluginControls(CNode* root, const WString& name);
// 0x80050003 when no bone other than the bone root took motion.
Result TransferMotionByName(CNode* source, CNode* targetBoneRoot, bool isStatic, bool layered, const WString& clipName,
                            QVTime& maxLength, CMotionClipKey& key);
Result TransferNodeMotion(CNode* target, CNode* source, bool isStatic, bool layered, const WString& clipName,
                          QVTime& maxLength, CMotionClipKey& key);

// ---- finishing
// Option bytes in order: remove start offset, align facing, align rotation,
// align translation and ground, compose root layers, keyframe form.
struct SFinishOptions {
  bool RemoveStartOffset = false;
  bool AlignFacing = false;
  bool AlignRotation = false;
  bool AlignTranslation = false;
  bool ComposeRootLayers = false;
  bool KeyframeForm = false;
};
Result FinishBoneMotion(CNode* target, const WString& clipName, const SFinishOptions& options, std::int32_t mode,
                        QVTime time, float frameRate, const GroundProbe* ground = nullptr);
// Re-keys the control frame by frame with its facing turned onto -X.
Result BakeAlignedFrameKeys(CKeyframeInterface& control, const CMatrix3<float>& facing, float frameRate);
// Drops the clip sources that no key of the node's clip channels refers to.
Result PurgeUnusedMotionClips(CNode* node);

// ---- clip layers and insertion
Result CreateSubMotionControl(CPointer<CRTSControl>& out, std::int32_t rtsFlag, const SMotionSamplingSettings& settings);
// A "Default" curve channel of a user layer (SlaveMode 1, modified).
Result CreateDefaultCurveChannel(CPointer<CPluginRTSControl>& out, std::int32_t rtsFlag);
// The sub-motion channel of a new clip source: for build kind 3 (the kind
// every clip insertion builds) the source control itself, renamed
// "SubMotionChannel"; 0x80000001 for another kind.
Result MakeSubMotionChannel(std::int32_t buildKind, std::int32_t rtsFlag, SMotionSamplingSettings settings,
                            CPointer<CRTSControl>& out, CRTSControl* source);
Result CreateUserLayer(CPointer<CRTSLayerControl>& out, std::size_t count);
// The weights of a user layer: `count` channels, each 1.0 at time 0.
Result CreateUserLayerWeights(CPointer<CSingleWeightKeyControl>& out, std::size_t count);
// A new layered clip source for the channel (appended to its clip list):
// user layer, the source control as "SubMotionChannel" and, below a hand,
// the "SubGestureChannel".
Result BuildMotionClipLayer(CMotionClipControl& channel, std::int32_t rtsFlag, const WString& clipName,
                            CRTSControl* source, std::int32_t& clipIndex, QVTime time,
                            const SMotionSamplingSettings& settings);
// Places the motion on the track at t; 1 for kinds that insert nothing.
Result InsertMotionClip(CMotionClipControl& channel, std::int32_t rtsFlag, QVTime t,
                        const SMotionSamplingSettings& settings, const WString& clipName, const WString& controlName,
                        std::uint32_t kind, const CMotionClipKey& templateKey);

// ---- the motion controller of a character
class CMotionController {
 public:
  CMotionController(CNode* object, const SMotionSamplingSettings& settings, std::uint32_t kind);
  virtual ~CMotionController();
  CMotionController(const CMotionController&) = delete;
  CMotionController& operator=(const CMotionController&) = delete;

  Result SetupTargets(std::int32_t first, std::int32_t second);
  Result SampleClip(QVTime time, const WString& name1, const WString& name2, std::int32_t mode,
                    const CMotionClipKey& templateKey);
  Result SampleClipWithLength(QVTime time, const WString& name1, const WString& name2, std::int32_t mode,
                              QVTime length);
  // The sample length then comes from the clip sources.
  Result SampleClipDefaultLength(QVTime time, const WString& name1, const WString& name2, std::int32_t mode) {
    return SampleClipWithLength(time, name1, name2, mode, -1);
  }
  Result EndSampling();
  Result EndSamplingAt(QVTime length);

  // The active weights of effector `effector`'s clip at the time; 1 when the
  // layer is disabled or the time lies in a repeat of the clip.
  Result SetEffectorActiveWeights(std::uint32_t effector, QVTime time, float translateActive, float rotateActive);
  // An effector key at the time; `space` 0 is world, 1 skeleton-root space.
  Result WriteEffectorKey(std::uint32_t effector, QVTime time, const CVector3<float>& position,
                          const CQuaternion<float>& rotation, std::int32_t space);
  // Skips the enabled test of the clip's layer data.
  void SetIgnoreLayerEnable(bool ignore) { IgnoreLayerEnable = ignore; }

  const std::vector<CNode*>& GetSampledNodes() const { return Sampled; }
  const std::vector<CNode*>& GetBakedNodes() const { return Baked; }
  const std::vector<CEffectorClipControl*>& GetEffectorClips() const { return EffectorClips; }
  const std::vector<CEffectorKeyControl*>& GetEffectorKeyControls() const { return EffectorKeys; }
  CAnimationLayerControlData* GetLayerData() const { return LayerData; }
  bool IsSampling() const { return Active; }
  QVTime GetSampleStart() const { return SampleStart; }
  QVTime GetSampleLength() const { return SampleLength; }

 protected:
  virtual Result ResolveChannels();
  virtual Result SetSelectionFlags(std::int32_t first, std::int32_t second) = 0;
  virtual Result CollectTargets() = 0;
  QVTime EffectiveTime(QVTime time) const;
  Result SampleEffectorClips(QVTime t, const WString& name1, const WString& name2, const CMotionClipKey& templateKey,
                             std::set<QVTime>& starts, bool noSampledNodes);
  // Refreshes the layer data at the time; 1 when its layer is disabled.
  Result CheckLayerEnabled(QVTime t);
  // Maps a sampling time into the effector clip's own time, or extends the
  // sampled span; 1 inside a repeat of the clip.
  Result AdvanceEffectorClipTime(QVTime& time, std::uint32_t& key, CEffectorClipControl& clip);

  CNode* Object = nullptr;
  std::vector<CNode*> Roots;
  std::vector<CNode*> Sampled;
  std::vector<CNode*> Baked;
  CCharacterMotionTarget* Target = nullptr;
  std::uint32_t Kind = 0;
  bool Active = false;
  QVTime SampleStart = 0;
  QVTime SampleLength = 0;
  std::vector<CMotionClipControl*> SampledChannels;
  std::vector<CMotionClipControl*> BakedChannels;
  std::vector<CEffectorClipControl*> EffectorClips;  // in effector order; null where none
  std::vector<CEffectorKeyControl*> EffectorKeys;    // parallel; null where none was resolved
  SMotionSamplingSettings Settings;
  CAnimationLayerControlData* LayerData = nullptr;
  bool IgnoreLayerEnable = false;
};

class CAvatarMotionController : public CMotionController {
 public:
  using CMotionController::CMotionController;

 protected:
  Result ResolveChannels() override;
  Result SetSelectionFlags(std::int32_t first, std::int32_t second) override;
  Result CollectTargets() override;

 private:
  Result CollectByFlags(std::int32_t flags, CNode* boneRoot, std::vector<CNode*>& out);
  std::int32_t SecondFlags = 224;
  std::int32_t FirstFlags = 224;
};

// A controller for a character (CustomID category 0x01000000), else null.
std::unique_ptr<CMotionController> CreateMotionController(CNode* object, const SMotionSamplingSettings& settings,
                                                          std::uint32_t kind);

}  // namespace QV
