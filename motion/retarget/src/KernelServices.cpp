/*
 * Fills the motion part of a service table with lambdas that turn the table's argument lists into
 * calls of the retarget, skeleton compare, IK and clip functions. The lambdas capture nothing, so
 * they hold no state between calls. Two of the retarget services share a helper that copies the
 * character's skeleton under a temporary holder, retargets onto the copy and hands the copy back.
 * Whether that helper works by humanoid ids or by bone names depends on the source's humanoid
 * table, unless the caller forces names.
 */
#include "qv/retarget/KernelServices.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "qv/character/AvatarProfile.h"
#include "qv/control/KeyframeControl.h"
#include "qv/ik/IkMan.h"
#include "qv/ik/IkSolverAccess.h"
#include "qv/motion/BoneCatalog.h"
#include "qv/motion/ChannelTree.h"
#include "qv/motion/ClipSpans.h"
#include "qv/motion/MotionApply.h"
#include "qv/motion/MotionClips.h"
#include "qv/object/InternalSettings.h"
#include "qv/persistence/Stream.h"
#include "qv/retarget/CustomMorphChannels.h"
#include "qv/retarget/LoadRetargetSteps.h"
#include "qv/retarget/Retarget.h"
#include "qv/retarget/RetargetMotionTool.h"
#include "qv/retarget/SkeletonClone.h"
#include "qv/retarget/SkeletonCompare.h"
#include "qv/scene/Node.h"

namespace QV {

namespace {

// The last key time over the key controls of the bones below the root.
QVTime MotionEnd(CNode& root) {
  std::vector<CNode*> nodes;
  // Without a bone root the walk starts at the given node itself.
  CollectObjectNodes(FindBoneRoot(&root) != nullptr ? FindBoneRoot(&root) : &root, nodes);
  QVTime end = 0;
  for (CNode* n : nodes)
    for (CControl* c = n->GetControl(); c != nullptr; c = c->GetNextControl())
      if (auto* keys = ObjectCast<CKeyframeInterface>(c)) {
        // The running maximum starts at 0, so nodes without keys leave the result at 0. Last keys
        // at 0, 4800 and 6000 give 6000.
        end = std::max(end, keys->GetLastKeyTime());
        // The first key control in a node's chain decides; later ones in the same chain do not
        // lengthen the result.
        break;
      }
  return end;
}

// True when the default bone source is set, answers exactly QV_OK and yields at least one bone.
// Any other result code counts as having no table.
bool HasHumanoidTable(CNode& node) {
  std::vector<CNode*> bones;
  std::vector<std::int32_t> ids;
  const HikBoneSource& source = GetDefaultHikBoneSource();
  return source && source(&node, bones, ids) == QV_OK && !bones.empty();
}

}  // namespace

// Retargets onto a detached copy of the character's bones and returns that copy with the new keys,
// leaving the character's own bones and controls in place.
Result RetargetMotionRoot(CNode& source, CNode& character, const WString& motionName, std::int32_t frames,
                          float frameRate, bool byNames, CPointer<CNode>& result) {
  // The result is assigned again only at the very end, so it stays empty on each failing way out.
  result.Reset();
  CNode* bones = FindBoneRoot(&character);
  if (bones == nullptr) return QV_E_BAD_DATA;
  // The target is a stand-in character that holds a copy of the skeleton
  // and the character's humanoid map, so that the character itself keeps
  // its controls.
  CPointer<CBase> made;
  QV_TRY(CNode::CreateInstance(made));
  CPointer<CNode> holder(static_cast<CNode*>(made.Get()));
  holder->CustomID = character.CustomID;
  CAvatarProfile* profile = nullptr;
  // The humanoid map is optional: a failed lookup is passed over, while a failed clone of a map
  // that was found ends the call.
  if (Succeeded(GetAvatarProfileOf(&character, profile)) && profile != nullptr) {
    CPointer<CBase> copy;
    QV_TRY(profile->Clone(copy));
    if (auto* record = ObjectCast<CCustomData>(copy.Get())) QV_TRY(holder->AddCustomData(record));
  }
  CPointer<CNode> tree;
  CloneMap clones;
  QV_TRY(CloneBoneTreeWithControls(tree, clones, &character, BONE_TREE_KEYFRAME_CONTROLS));
  // The retarget functions receive the holder as their target, so the copied bones must hang below
  // it before they run.
  QV_TRY(holder->AttachChild(tree.Get()));
  SRetargetOptions options;
  options.MotionName = motionName;
  options.FrameRate = EffectiveFrameRate(frameRate);
  // The end time uses the effective rate, the same one the keys are sampled at. At an effective
  // rate of 30, 60 frames end at 2 seconds; a negative count is taken as 0.
  options.EndTime = TimeOfFrame(std::max(frames, 0), options.FrameRate);
  options.MultiThread = GetCoreMotionInternalSettings().RetargetWithMultiThread;
  if (byNames || !HasHumanoidTable(source))
    QV_TRY(RetargetMotionByBoneNames(&source, holder.Get(), options));
  else
    QV_TRY(RetargetMotionByHikIds(&source, holder.Get(), options));
  // The tree leaves the holder before it is handed out, so the result has no parent when the
  // holder goes away at return. The local pointer keeps the tree alive in between.
  QV_TRY(holder->DetachChild(tree.Get()));
  result = tree;
  return QV_OK;
}

void InstallMotionServices(SKernelServices& s) {
  FillAnimationClearServices(s.AnimationClear);
  s.ApplyMotionToCharacter = [](CStream& motion, CNode& character, const WString& name, QVTime start,
                                std::uint32_t flags, std::int32_t mode, float frameRate) {
    SMotionApplyOptions options;
    options.Time = start;
    options.MotionName = name;
    options.Settings.FrameRate = frameRate;
    return ApplyMotionFromStream(motion, &character, options, flags, mode);
  };
  s.GetMotionChannelRange = [](CNode& character, const WString& name, std::uint32_t mode, std::int32_t& length) {
    std::int32_t index = -1;
    QVTime found = 0;
    // The clip's index is dropped; the time found is what the caller gets as the length.
    const Result r = FindMotionClipByName(&character, name, mode, index, found);
    length = found;
    return r;
  };
  s.CompareSkeletons = [](CNode& motionRoot, CNode& character, std::int32_t& comparison) {
    // The verdict travels in the out parameter and the service itself reports QV_OK, even for
    // skeletons that cannot be matched.
    comparison = CompareSkeletons(&motionRoot, &character);
    return QV_OK;
  };
  // A matching skeleton keeps its local motion: a motion with its own IK
  // solver has its hips' height matched to the character, any other gets
  // the travel of the hips' ancestors baked into its own hips.
  s.TransferMotion = [](CNode& motionRoot, CNode& character, bool byHumanoidIds, float frameRate) {
    if (byHumanoidIds) return MatchHipHeight(&motionRoot, &character);
    if (FindBoneRoot(&motionRoot) == nullptr) return QV_NOTHING;
    SRetargetOptions options;
    options.MotionName = motionRoot.NameRef();
    options.FrameRate = EffectiveFrameRate(frameRate);
    options.EndTime = MotionEnd(motionRoot);
    options.MultiThread = GetCoreMotionInternalSettings().RetargetWithMultiThread;
    // Source and target are the same tree here. That works because the bake samples all source
    // transforms into tables before it replaces any control.
    const Result r = BakeHipsWorldMotion(&motionRoot, &motionRoot, options);
    // A motion without hips has nothing to bake.
    return r == QV_E_BAD_DATA ? QV_NOTHING : r;
  };
  s.ReconcileRetargetControls = [](CNode& motionRoot, CNode& result, CNode& character) {
    return MoveExtendBoneControls(&motionRoot, &result, &character);
  };
  s.ApplyExtendedRootBones = [](CNode& extendedRoot, CNode& result) {
    return MoveExtendedRootKeyframes(&extendedRoot, &result);
  };
  s.HasIkSolver = [](CNode& node) { return GetCharacterIkSolver(&node) != nullptr; };
  s.GetHipsFrameCount = [](CNode& motionRoot, std::int32_t& frames) {
    // Callers see 0 frames on the failing way out below.
    frames = 0;
    CIkMan* solver = GetCharacterIkSolver(&motionRoot);
    // Id 1 is the hips. A solver that lacks this bone leads to QV_E_BAD_DATA, since the search by
    // name runs just for motions without a solver.
    CNode* hips = solver != nullptr ? solver->GetBoneByHikId(1) : nullptr;
    // The retarget here does not need the motion's solver: a motion without
    // one counts the frames of its hips found by name.
    if (solver == nullptr) {
      const WString name = u"QV_Hips";
      ObjectFilter filter;
      filter.Rtti = &CNode::Rtti();
      filter.Name = &name;
      hips = ObjectCast<CNode>(motionRoot.FindObject(filter));
    }
    auto* keys = hips != nullptr ? static_cast<CKeyframeInterface*>(FindControlOfKind(hips, rtti::CKeyframeInterface))
                                 : nullptr;
    if (keys == nullptr) return QV_E_BAD_DATA;
    // The count is the frame of the last key at a fixed 60 frames per second, whatever rate the
    // motion was made at: a last key at 2 seconds gives 120.
    frames = FrameOfTime(keys->GetLastKeyTime(), 60.0f);
    return QV_OK;
  };
  // A motion without humanoid table moves by bone names.
  s.RetargetMotion = [](CNode& source, CNode& target, const WString& name, QVTime, std::int32_t frames,
                        float frameRate, CPointer<CNode>& result, CProgress* progress, bool keyframeControls) {
    // This route returns a copied skeleton with keyframe controls; it does not use the progress
    // object or the choice of control kind.
    if (!HasHumanoidTable(source)) return RetargetMotionRoot(source, target, name, frames, frameRate, true, result);
    const float rate = EffectiveFrameRate(frameRate);
    return RetargetMotionWithOptions(&source, &target, name, TimeOfFrame(std::max(frames, 0), rate), rate,
                                     keyframeControls, result, progress);
  };
  s.RetargetMotionParallel = [](CNode& source, CNode& target, const WString& name, std::int32_t frames,
                                float frameRate, CPointer<CNode>& result, CProgress*) {
    // Names are forced, so the source's humanoid table is not consulted, and progress is not
    // reported.
    return RetargetMotionRoot(source, target, name, frames, frameRate, true, result);
  };
  s.BuildRetargetIkManData = [](CNode& character, CNode& result, CPointer<CCustomData>& data) {
    CIkMan* solver = GetCharacterIkSolver(&character);
    if (solver == nullptr) return QV_E_BAD_DATA;
    CPointer<CIkManData> record;
    QV_TRY(BuildMotionIkData(record, solver, &result));
    // The caller's pointer is set after the record is complete, so a failed build leaves it as it
    // was.
    data.Reset(record.Get());
    return QV_OK;
  };
}

}  // namespace QV
