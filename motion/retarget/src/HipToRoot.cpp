/*
 * Moves the travel of the hips onto the skeleton root while the hips keep their sampled place in
 * the world. SampleHipToRoot first samples root, hips and effectors for every frame of the hips
 * clip, then clears the old keys, then writes root keys, hips keys and finally effector keys. That
 * order matters, because clearing destroys the motion being sampled and the hips keys are solved
 * against the new root. Small guard objects restore the clip isolation and the effector evaluation
 * switch on every return. The last function fills the service table through which these operations
 * are called.
 */
#include "qv/retarget/HipToRoot.h"

#include <array>
#include <cmath>
#include <new>
#include <vector>

#include "qv/control/KeyframeControl.h"
#include "qv/control/MotionClipControl.h"
#include "qv/control/RTSLayerControl.h"
#include "qv/foundation/Matrix4.h"
#include "qv/ik/EffectorClipControl.h"
#include "qv/ik/EffectorClips.h"
#include "qv/ik/EffectorKeyControl.h"
#include "qv/ik/EffectorLayerControl.h"
#include "qv/ik/IkSolverAccess.h"
#include "qv/log/TimeLog.h"
#include "qv/motion/BoneCatalog.h"
#include "qv/motion/CharacterOps.h"
#include "qv/motion/ClipSpans.h"
#include "qv/motion/FreezeScope.h"
#include "qv/motion/MotionClips.h"
#include "qv/object/InternalSettings.h"
#include "qv/retarget/ClipDisabling.h"
#include "qv/retarget/ClipEditing.h"
#include "qv/retarget/EffectorClipSources.h"
#include "qv/scene/Node.h"

namespace QV {

namespace {

// Size of the per-frame effector arrays; the effector index is used directly as the position, so
// it has to stay below this.
constexpr std::size_t kHikEffectorIds = 18;

QVTime FrameTick(std::int64_t frame, float rate) {
  // There are 6000 ticks in a second: frame 7 at 30 frames a second is tick 1400. Rounding keeps
  // rates that do not divide 6000 on the nearest tick.
  return static_cast<QVTime>(std::lround(static_cast<float>(frame) * 6000.0f / rate));
}

// The sub-motion control of the clip that plays at the time in the channel,
// brought into the curve form first.
Result SubMotionOfClip(CMotionClipControl& channel, QVTime time, float rate, bool withTranslation,
                       CKeyframeInterface*& out) {
  CRTSLayerControl* source = nullptr;
  QV_TRY(FindClipAtTime(channel, time, source));
  QV_TRY(SetSubMotionControlKind(*source, withTranslation, rate, 1));
  return GetSubMotionKeyframeControl(*source, out);
}

// Puts the effector-clip evaluation switch back on every return.
struct CEffectorSwitchKept {
  std::uint8_t Previous;
  explicit CEffectorSwitchKept(std::uint8_t on) : Previous(SetEffectorClipEvaluationSwitch(on)) {}
  ~CEffectorSwitchKept() { SetEffectorClipEvaluationSwitch(Previous); }
};

// Holds only a reference, so the state has to be declared before the guard and outlive it. The
// result of restoring is dropped, as a destructor cannot return it.
struct CIsolationKept {
  CClipIsolationState& State;
  ~CIsolationKept() { (void)RestoreIsolatedClips(State); }
};

// The world matrix whose rows 0-2 are R scaled row by row and whose
// translation row is T.
CMatrix4<float> ComposeWorld(const CMatrix3<float>& r, const CVector3<float>& t, const CVector3<float>& s) {
  CMatrix4<float> m = CMatrix4<float>::Identity();
  const float scale[3] = {s.x, s.y, s.z};
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) m(i, j) = r(i, j) * scale[i];
  m(3, 0) = t.x;
  m(3, 1) = t.y;
  m(3, 2) = t.z;
  return m;
}

}  // namespace

// Updates the nodes from top down to bottom, both included, without the rest of the skeleton. The
// chain is collected in full first, so if top is not an ancestor of bottom the call fails before a
// node is updated.
Result UpdateChainRts(CNode* top, CNode* bottom, QVTime time) {
  if (top == nullptr || bottom == nullptr) return QV_E_INVALID_ARG;
  std::vector<CNode*> chain;
  for (CNode* n = bottom;; n = ObjectCast<CNode>(n->GetParent())) {
    if (n == nullptr) return QV_E_INVALID_ARG;
    chain.push_back(n);
    if (n == top) break;
  }
  // The list was built from the bottom up, so it is run backwards to update each parent before its
  // child.
  for (std::size_t i = chain.size(); i-- > 0;) {
    const Result r = chain[i]->UpdateRts(time);
    if (Failed(r)) return r;
  }
  return QV_OK;
}

// Empties the layer controls of the clip that plays at the time. The sub-motion control is left to
// the caller, as SampleHipToRoot does for the hips with a separate RemoveAllKeys.
Result ClearClipLayerKeysAtTime(CNode* node, QVTime time) {
  CRTSLayerControl* source = nullptr;
  QV_TRY(GetMotionClipSourceAtTime(node, time, source));
  std::vector<CKeyframeInterface*> layers;
  QV_TRY(CollectMotionLayerControls(*source, layers));
  for (CKeyframeInterface* layer : layers) (void)layer->RemoveAllKeys();
  return QV_OK;
}

// Empties the effector user layers of the clip at the time, reached through the control of
// effector 0. An unsupported character gives QV_NOTHING, and having no effector clip at the time
// is QV_OK.
Result ClearEffectorClipKeysAtTime(CNode* character, QVTime time) {
  if (!IsSupportedCharacterType(character)) return QV_NOTHING;
  CIkMan* solver = GetCharacterIkSolver(character);
  if (solver == nullptr) return QV_E_BAD_DATA;
  CNode* root = nullptr;
  if (Failed(FindSkeletonRoot(character, root)) || root == nullptr) return QV_E_FAIL;
  CMotionClipControl* rootChannel = nullptr;
  QV_TRY(GetMotionChannel(root, rootChannel));
  std::size_t index = 0;
  // The index is not used further; the call makes a root clip at this time a condition for the
  // clearing.
  QV_TRY(FindClipKeyIndexAtTime(*rootChannel, time, index));
  CEffectorControl* effectors = nullptr;
  QV_TRY(GetSolverEffectorChannel(solver, effectors));
  auto* clip = ObjectCast<CEffectorClipControl>(effectors->GetEffectorControl(0));
  if (clip == nullptr) return QV_E_BAD_DATA;
  CEffectorLayerControl* source = nullptr;
  const Result playing = GetEffectorClipSourceAtTime(*clip, time, source);
  // Tested before QV_TRY because source is null in this case.
  if (playing == QV_NOTHING) return QV_OK;
  QV_TRY(playing);
  std::vector<CEffectorKeyControl*> layers;
  QV_TRY(CollectEffectorKeyControls(*source, layers));
  for (CEffectorKeyControl* keys : layers) (void)keys->ClearKeys();
  return QV_OK;
}

Result ClearHipsClipKeysAtTime(CNode* hips, QVTime time) {
  if (hips == nullptr) return QV_E_INVALID_ARG;
  QV_TRY(ClearClipLayerKeysAtTime(hips, time));
  const Result r = ClearEffectorClipKeysAtTime(hips->GetTopAncestor(), time);
  // QV_NOTHING from an unsupported character is turned into QV_OK, since the hips themselves were
  // cleared.
  return Failed(r) ? r : QV_OK;
}

// Mode 0 keeps the root's own translation; other modes take x and y from the hips, and z too if
// the options ask for it. Root and hips both need a clip at the time, and the frame range comes
// from the hips clip.
Result SampleHipToRoot(CNode* character, QVTime time, std::int32_t mode, float frameRate,
                       const SHipToRootOptions& options) {
  const CTimeLogScope timer("QV::CMotionKitKZ8::SampleHipToRoot", TLM_MOTION);
  if (character == nullptr || character->GetCustomIdCategory() == 0x09000000u) return QV_E_FAIL;
  CNode* root = nullptr;
  if (Failed(FindSkeletonRoot(character, root)) || root == nullptr) return QV_E_FAIL;
  CNode* hips = FindMotionBindNode(character);
  if (hips == nullptr) return QV_E_BAD_DATA;
  const float rate = EffectiveFrameRate(frameRate);
  const bool withTranslation = !options.KeyframeSubMotion;

  CMotionClipControl* hipsChannel = nullptr;
  QV_TRY(GetMotionChannel(hips, hipsChannel));
  // Both sub-motion controls are fetched and converted before the sampling, so that the writing
  // loop can key them directly.
  CKeyframeInterface* hipsControl = nullptr;
  QV_TRY(SubMotionOfClip(*hipsChannel, time, rate, withTranslation, hipsControl));
  CMotionClipControl* rootChannel = nullptr;
  QV_TRY(GetLayeredMotionChannel(root, rootChannel));
  CKeyframeInterface* rootControl = nullptr;
  QV_TRY(SubMotionOfClip(*rootChannel, time, rate, withTranslation, rootControl));

  SMotionSamplingSettings settings;
  settings.FrameRate = rate;
  std::unique_ptr<CMotionController> controller = CreateMotionController(character, settings, MRK_HIP_TO_ROOT);
  if (!controller) return QV_E_OUT_OF_MEMORY;
  QV_TRY(controller->SetupTargets(224, 224));
  controller->SetIgnoreLayerEnable(true);

  const bool supported = IsSupportedCharacterType(character);
  // The isolation walks the effector clips of a supported character, which
  // needs the IK manager first.
  if (supported && GetCharacterIkSolver(character) == nullptr) return QV_E_BAD_DATA;
  CCharacterMotionTarget target;
  QV_TRY(target.Attach(character, false));
  CClipIsolationState isolation;
  // Declared before the isolating call, so clips are restored even if that call fails partway.
  CIsolationKept restore{isolation};
  QV_TRY(IsolateClipsAtTimes(isolation, target, {static_cast<std::int32_t>(time)}, true));

  std::size_t keyIndex = 0;
  QV_TRY(FindClipKeyIndexAtTime(*hipsChannel, time, keyIndex));
  // Copied, so the start and the span do not depend on later changes to the channel.
  const CMotionClipKey key = hipsChannel->Keys[keyIndex];
  const QVTime start = key.Time;
  const QVTime played = MotionClipLoopSpan(*hipsChannel, key);
  // Frame numbers are rounded down at both ends. At 30 frames a second a start of 1000 and a span
  // of 6000 give frames 5 to 35.
  const auto first = static_cast<std::int64_t>(std::floor(static_cast<float>(start) * rate / 6000.0f));
  const auto last =
      static_cast<std::int64_t>(std::floor(static_cast<float>(TickSum(std::int64_t(start) + played)) * rate / 6000.0f));

  CIkMan* solver = supported ? GetCharacterIkSolver(character) : nullptr;
  const bool sampleEffectors = supported && !options.SkipEffectors;
  if (!supported) {
    // Empties the sub-motion of the nodes strictly between hips and root. This comes before the
    // sampling, so the sampled hips no longer contain those keys.
    for (CNode* n = ObjectCast<CNode>(hips->GetParent()); n != nullptr && n != root;
         n = ObjectCast<CNode>(n->GetParent())) {
      CMotionClipControl* channel = nullptr;
      QV_TRY(GetMotionChannel(n, channel));
      CRTSLayerControl* source = nullptr;
      if (Failed(FindClipAtTime(*channel, time, source))) continue;  // no clip plays there
      CKeyframeInterface* sub = nullptr;
      QV_TRY(GetSubMotionKeyframeControl(*source, sub));
      const Result cleared = sub->RemoveAllKeys();
      if (Failed(cleared)) return cleared;
    }
  }

  CMatrix3<float> reference;
  {
    CBasisPoseHelper basis(character);
    QV_TRY(basis.GetApplyResult());
    // The hips rotation in the basis pose is copied out while the helper is alive; headings are
    // measured against it later.
    reference = hips->WorldRotate;
  }
  // Stays on for both the sampling and the writing, until the function returns.
  CEffectorSwitchKept evaluation(1);

  // The global setting and the caller's option must both be on for the root to turn.
  const bool turn = GetCoreMotionInternalSettings().SampleHipRotateToRoot && options.TurnWithHips;
  std::vector<CTransform<float>> rootKeys;
  std::vector<CMatrix4<float>> hipsWorld;
  // Per frame, the positions and rotations of effectors 0 to 17.
  std::vector<std::array<CVector3<float>, kHikEffectorIds>> effectorPositions;
  std::vector<std::array<CQuaternion<float>, kHikEffectorIds>> effectorRotations;
  // Both ends count, so frames 5 to 35 make 31 entries.
  const auto frames = static_cast<std::size_t>(last - first + 1);
  try {
    rootKeys.reserve(frames);
    hipsWorld.reserve(frames);
    if (sampleEffectors) {
      effectorPositions.resize(frames);
      effectorRotations.resize(frames);
    }
  } catch (const std::bad_alloc&) {
    return QV_E_OUT_OF_MEMORY;
  }
  for (std::int64_t i = first; i <= last; ++i) {
    const QVTime t = FrameTick(i, rate);
    // The short path updates only the chain from root to hips; the other one updates the whole
    // character.
    if (options.UpdateChainOnly)
      QV_TRY(UpdateChainRts(root, hips, t));
    else
      QV_TRY(character->UpdateWorld(t, 0, 0.0f, true, 1));
    if (sampleEffectors) {
      const auto n = static_cast<std::size_t>(i - first);
      QV_TRY(ForEachHikEffectorIndex([&](std::int32_t e) {
        const auto k = static_cast<std::size_t>(e);
        // Stored now, while the old keys still drive the pose, and written back after root and
        // hips have been rekeyed.
        return solver->GetEffectorState(static_cast<std::uint32_t>(e), effectorPositions[n][k],
                                        effectorRotations[n][k]);
      }));
    }
    CMatrix3<float> r;
    CVector3<float> translation, scale;
    DecomposeMatrix4(root->WorldMatrix, r, translation, scale);
    if (mode != 0) {
      const CVector3<float> h = hips->WorldMatrix.GetTranslation();
      translation.x = h.x;
      translation.y = h.y;
      // Adds the height of the hips over their basis height to the root: hips at 95, basis at 90
      // and root at 2 give 95 - 90 + 2 = 7.
      if (options.HeightFollowsHips) translation.z = h.z - hips->Basis.Translate.z + translation.z;
    }
    if (turn) {
      const float heading = HeadingAboutUp(reference, hips->WorldRotate);
      float x = 0.0f, y = 0.0f, z = 0.0f;
      // The root keeps its x and y angles, and only the third angle is replaced by the heading of
      // the hips.
      root->WorldRotate.ToEuler(0, &x, &y, &z);
      CMatrix3<float>::FromEuler(r, 0, x, y, heading);
    }
    const CMatrix4<float> world = ComposeWorld(r, translation, scale);
    // Kept as a world matrix because the matching local value depends on the root keys that are
    // written later.
    hipsWorld.push_back(hips->WorldMatrix);
    CTransform<float> local = CTransform<float>::Identity();
    const Result converted = LocalRtsUnderUpperLayers(root, 1, t, world, local);
    if (Failed(converted)) return converted;
    // QV_NOTHING means the layer conversion gave no result, so the plain world-to-local conversion
    // is used.
    if (converted == QV_NOTHING) QV_TRY(WorldMatrixToLocal(root, world, local, t));
    rootKeys.push_back(local);
  }
  CTimeLogTool::Log("After get kRootKeys");

  // From here on the old motion is gone; everything still needed is in the sampled arrays.
  QV_TRY(ClearHipsClipKeysAtTime(hips, time));
  QV_TRY(ClearClipLayerKeysAtTime(root, time));
  QV_TRY(hipsControl->RemoveAllKeys());

  for (std::int64_t i = first; i <= last; ++i) {
    const auto n = static_cast<std::size_t>(i - first);
    // Keys use ticks counted from the first frame, while the scene is updated at absolute ticks:
    // at 30 frames a second, frame 5 as the first has r = 0 and t = 1000.
    const QVTime r = FrameTick(i - first, rate);
    const QVTime t = FrameTick(i, rate);
    QV_TRY(rootControl->SetKeyAt(r, rootKeys[n], TT_NONE, 50.0f));
    // The root key just written has to reach the world matrices before the hips are converted to
    // local space; otherwise the hips would be solved against the old root.
    QV_TRY(root->UpdateSubtreeAtTime(t, 0, 0.0f));
    CTransform<float> local = CTransform<float>::Identity();
    QV_TRY(WorldMatrixToLocal(hips, hipsWorld[n], local, time));
    QV_TRY(hipsControl->SetKeyAt(r, local, TT_NONE, 50.0f));
  }
  CTimeLogTool::Log("After add key");

  if (sampleEffectors) {
    // Opens the controller's sampling of the clip, which has to be in place before effector keys
    // are written and is closed by EndSamplingAt.
    QV_TRY(controller->SampleClipDefaultLength(time, WString(), WString(), 0));
    for (std::int64_t i = first; i <= last; ++i) {
      const auto n = static_cast<std::size_t>(i - first);
      const QVTime t = FrameTick(i, rate);
      // Brings the root to its new pose for this frame before the stored effector values are
      // written.
      QV_TRY(root->UpdateRts(t));
      QV_TRY(ForEachHikEffectorIndex([&](std::int32_t e) {
        const auto k = static_cast<std::size_t>(e);
        return controller->WriteEffectorKey(static_cast<std::uint32_t>(e), t, effectorPositions[n][k],
                                            effectorRotations[n][k], 0);
      }));
    }
    CTimeLogTool::Log("After add effector key");
    QV_TRY(controller->EndSamplingAt(played));
  }
  return QV_OK;
}

// Installs the effector services first, then sets the entries of the shared table. The lambdas
// capture nothing and only pass their arguments on, so they hold no state of their own.
void InstallMotionApplyServices() {
  InstallMotionEffectorServices();
  SMotionApplyServices& s = MotionApplyServices();
  s.SampleHipToRoot = [](CNode* character, QVTime time, std::int32_t mode, float frameRate,
                         const SHipToRootOptions& options) {
    return SampleHipToRoot(character, time, mode, frameRate, options);
  };
  s.RemoveStartOffsetXY = [](CRTSControl& control) { return RemoveStartOffsetXY(control); };
  s.RemoveRootAndHipsStartOffsets = [](CNode* character, QVTime time) {
    return RemoveRootAndHipsStartOffsets(character, time);
  };
  s.AlignClipRotation = [](CNode* node, QVTime time, float frameRate) {
    return AlignClipRotation(node, time, frameRate);
  };
  s.AlignClipTranslation = [](CNode* node, QVTime time, float frameRate) {
    return AlignClipTranslation(node, time, frameRate);
  };
  s.SnapRootToGround = [](CNode* node, QVTime time, float frameRate, std::int32_t mode, const GroundProbe* ground) {
    return SnapRootToGround(node, time, frameRate, mode, ground);
  };
  s.ApplyInactiveLayers = [](CNode* character, QVTime time, const CAnimationLayerControlData& layers) {
    return ApplyInactiveLayers(character, time, layers);
  };
  s.MoveEffectorClipSources = [](CNode* motionRoot, CNode* target, const WString& name, CMotionClipKey& key) {
    return MoveEffectorClipSources(motionRoot, target, name, key);
  };
}

}  // namespace QV
