// Building the current motion layout of a character: the IK solver node for
// characters that kept their IK manager in the retarget data, the effector
// channel of the IK manager, the bone root's channel layer and the
// "Default" layer tree of every motion bone.
#include <algorithm>
#include <new>
#include <set>
#include <vector>

#include "MotionLayout.h"
#include "StepSupport.h"
#include "qv/control/MotionClipControl.h"
#include "qv/control/OffsetControls.h"
#include "qv/control/RTSClipControl.h"
#include "qv/control/RTSLayerControl.h"
#include "qv/control/SingleWeightKeyControl.h"
#include "qv/converter/ConversionChain.h"
#include "qv/converter/ConverterSteps.h"
#include "qv/converter/NodeFinders.h"
#include "qv/datacontrols/DataClipControl.h"
#include "qv/effects/PathControl.h"
#include "qv/ik/EffectorClipControl.h"
#include "qv/ik/EffectorControls.h"
#include "qv/ik/EffectorKeyControl.h"
#include "qv/ik/EffectorLayerControl.h"
#include "qv/ik/IkMan.h"
#include "qv/ik/IkSolverControl.h"
#include "qv/ik/RetargetControls.h"
#include "qv/motion/MotionClips.h"
#include "qv/motion/PathChannels.h"
#include "qv/object/Helpers.h"
#include "qv/plugin/PluginRTSControl.h"
#include "qv/scene/Node.h"

namespace QV::Convert {
namespace {

// Builds the current motion layout in steps that rely on each other's order. CreateIKSolverDummy
// supplies the solver whose IK manager CreateEffectorChannel then extends. BuildRootChannelLayer
// hangs empty "MotionChannel" clip controls on the bones, and BuildBoneMotionLayers finds them
// again and appends one "Default" clip to each. The IK manager is the state these steps share, and
// it is also where bones are looked up by humanoid id. The first three steps answer QV_NOTHING
// when their result is already there; BuildBoneMotionLayers has no such test and appends another
// clip on each run.
const WString kBoneRootName = u"QV_BoneRoot";
const WString kMotionRootName = u"QV_MotionRoot";

template <class T>
CPointer<T> Make() {
  // A failed allocation gives a null pointer instead of an exception, so callers must test the
  // result before using it.
  return CPointer<T>(new (std::nothrow) T);
}

// A curve transform control of the factory's "CurveRTSControl" class.
Result MakeCurveControl(CPointer<CPluginRTSControl>& out, std::int32_t rtsFlag, std::int32_t slaveMode,
                        const char16_t* name) {
  QV_TRY(CreateCurveRtsControl(out, rtsFlag));
  // The factory's success code alone is not enough; the pointer is tested too. A null name further
  // down leaves the name the control came with.
  if (!out) return QV_E_BAD_DATA;
  out->SlaveMode = slaveMode;
  if (name) out->SetName(name);
  out->SetModified(true);
  return QV_OK;
}

// The bone that the manager maps to a humanoid id, through the character's
// solver; null when there is none.
CNode* SolverBone(CNode* root, std::int32_t hikId) {
  CIkMan* manager = CharacterIkMan(root);
  return manager ? manager->GetBoneByHikId(hikId) : nullptr;
}

// Appends the clip to a clip channel of either key kind and keys it over
// [start, end].
Result AppendDefaultClip(CControl* channel, CRTSLayerControl* clip, QVTime start, QVTime end) {
  // Bones may hold either kind of clip control: BuildRootChannelLayer makes CRTSClipControl, and
  // ConvertRtsClipsToMotionClips puts CMotionClipControl in its place.
  if (auto* clips = ObjectCast<CRTSClipControl>(channel)) {
    QV_TRY(clips->AddClip(clip, false));
    CClipKey key;
    key.Time = start;
    // The key stores a length, not an end: a start of 600 and an end of 3000 give 2400.
    key.Length = end - start;
    // Taken after AddClip, so it is the index of the clip just added: with two clips there before,
    // the size is now 3 and the id 2.
    key.ClipID = static_cast<std::int32_t>(clips->Layers.size()) - 1;
    return clips->SetClipKey(key);
  }
  if (auto* motion = ObjectCast<CMotionClipControl>(channel)) {
    QV_TRY(motion->AddClip(clip, false));
    CMotionClipKey key;
    key.Time = start;
    key.Length = end - start;
    key.ClipID = static_cast<std::int32_t>(motion->Layers.size()) - 1;
    return motion->SetMotionClipKey(key);
  }
  return QV_E_BAD_DATA;
}

// Whether the bone bears the name of a node below either hand of the
// solver's manager (the hands excluded); 0x80000005 without both hands.
Result IsFingerBone(CNode* bone, CIkMan* manager, bool& finger) {
  finger = false;
  CNode* left = manager ? manager->GetBoneByHikId(11) : nullptr;
  CNode* right = manager ? manager->GetBoneByHikId(14) : nullptr;
  // BuildBoneMotionLayers passes this failure on, so a supported character needs both hands mapped
  // in its manager.
  if (!left || !right) return QV_E_BAD_DATA;
  for (CNode* hand : {left, right}) {
    // Only nodes with the hand's own CustomID are gathered. They are compared with the bone by
    // name, not by pointer, so a bone of the same name elsewhere counts as a finger too.
    std::vector<CNode*> below;
    NodesOfOwnKind(hand, hand->CustomID, below);
    for (CNode* node : below)
      if (node != left && node != right && node->NameRef() == bone->NameRef()) finger = true;
  }
  return QV_OK;
}

// ConvertEffectorUserLayers walks the same number of slots with a literal 44; change both
// together.
constexpr std::int32_t kEffectorSlots = 44;

// One slot of the effector channel: a clip control whose one clip is the
// "Default" layer of user layer, sub-motion and active channels.
Result MakeEffectorSlot(CPointer<CEffectorClipControl>& slot) {
  slot = Make<CEffectorClipControl>();
  auto layer = Make<CEffectorLayerControl>();
  auto user = Make<CEffectorLayerControl>();
  CPointer<CSingleWeightKeyControl> weights;
  // Starts with no channels. The one added below belongs to "Base Layer", so weight channel 0
  // matches layer 0 of the user layer.
  QV_TRY(CSingleWeightKeyControl::CreateSingleWeightKeyControl(weights, 0));
  if (!slot || !layer || !user || !weights) return QV_E_OUT_OF_MEMORY;
  slot->SetName(u"EffectorMotionChannel");
  layer->SetName(u"Default");
  user->SetName(u"UserLayer");
  user->ReferenceMode = CEffectorBaseControl::Identity;
  user->SetModified(true);
  QV_TRY(weights->AddWeightChannel());
  CPointer<CEffectorKeyControl> base, sub, active;
  if (Failed(CreateEffectorKeyControl(base)) || !base) return QV_E_BAD_DATA;
  base->SetName(u"Base Layer");
  base->ReferenceMode = CEffectorBaseControl::Identity;
  base->SetModified(true);
  QV_TRY(user->InsertLayer(base.Get()));
  // InsertLayer is expected to have made room for the new layer's weight; the test guards the
  // index that follows.
  if (user->ChannelWeights.empty()) return QV_E_RANGE;
  user->ChannelWeights[0] = 1.0f;
  CPointer<CSingleWeightKeyControl::Curve> curve = weights->GetChannelCurve(0);
  if (!curve) return QV_E_BAD_DATA;
  // One point at time 0 gives the base layer its weight of 1 in the curve, beside the same value
  // in ChannelWeights.
  QV_TRY(SetChannelValueAtTime(*curve.Get(), 0, 1.0f, -1));
  user->WeightLinkMode = 1;
  user->SetModified(true);
  QV_TRY(user->AddControl(weights.Get()));
  if (Failed(CreateEffectorKeyControl(sub)) || !sub || Failed(CreateEffectorKeyControl(active)) || !active)
    return QV_E_BAD_DATA;
  sub->SetName(u"EffectorSubMotionChannel");
  sub->ReferenceMode = CEffectorBaseControl::TPoseTranslation;
  sub->SetModified(true);
  active->SetName(u"EffectorActiveChannel");
  active->ReferenceMode = CEffectorBaseControl::Identity;
  active->SetModified(true);
  // The order is part of the layout: user layer 0, sub-motion 1, active channel 2.
  // ConvertEffectorUserLayers reads layer 0 as the user layer.
  QV_TRY(layer->InsertLayer(user.Get()));
  QV_TRY(layer->InsertLayer(sub.Get()));
  QV_TRY(layer->InsertLayer(active.Get()));
  if (layer->ChannelWeights.size() < 3) return QV_E_RANGE;
  for (std::size_t i = 0; i < 3; ++i) layer->ChannelWeights[i] = 1.0f;
  layer->SetModified(true);
  QV_TRY(slot->AddClip(layer.Get(), false));
  CMotionClipKey key;
  key.Time = 0;
  // The slot is new and holds just this clip, so its id is 0.
  key.ClipID = 0;
  return slot->SetMotionClipKey(key);
}

}  // namespace

CIkMan* CharacterIkMan(CNode* root) {
  if (!root) return nullptr;
  // A solver settles the answer even when it has no manager: the result is then null, and the
  // retarget data is not asked.
  if (CIKSolverControl* solver = FindIKSolverControl(root)) return solver->GetIkMan();
  for (CRetargetControl* control : CollectDistinct<CRetargetControl>(*root))
    if (CRetargetData* data = control->GetRetargetData()) return data->GetIkMan();
  return nullptr;
}

Result CreateIKSolverDummy(CNode* root) {
  if (!root) return QV_E_BAD_DATA;
  // The name of the direct child is the only sign that the step has run.
  if (DirectChildNode(root, u"IKSolverDummy")) return QV_NOTHING;
  auto node = Make<CNode>();
  auto solver = Make<CIKSolverControl>();
  auto flags = Make<CDataClipControl>();
  if (!node || !solver || !flags) return QV_E_OUT_OF_MEMORY;
  node->SetName(u"IKSolverDummy");
  node->CustomID = root->CustomID;
  node->SetModified(true);
  QV_TRY(node->AddControl(solver.Get()));
  flags->SetName(u"BooleanChannel");
  QV_TRY(node->AddControl(flags.Get()));
  CNode* boneRoot = DirectChildNode(root, kBoneRootName);
  CRetargetData* retarget = nullptr;
  if (boneRoot)
    for (CRetargetControl* control : CollectDistinct<CRetargetControl>(*boneRoot))
      if ((retarget = control->GetRetargetData())) break;
  // The manager comes from the first retarget control below the bone root that has retarget data.
  // Without it the new node is dropped before it reaches the tree.
  if (!retarget || !retarget->GetIkMan()) return QV_E_BAD_DATA;
  CIkMan* manager = retarget->GetIkMan();
  // The solver is given the same manager the retarget data holds, not a copy, so a change made
  // through one is seen through the other.
  solver->SetIkMan(manager);
  manager->SetFootContactEnable(retarget->EnableFloorFoot);
  manager->SetHandContactEnable(retarget->EnableFloorHand);
  std::vector<CNode*> bones;
  QV_TRY(CollectIKBoneNodes(root, manager, bones));
  solver->SetBoneNodes(bones);
  // Attached last, so an earlier failure leaves no half-built node that the name test above would
  // take for a finished one.
  return root->AttachChild(node.Get());
}

Result CreateEffectorChannel(CNode* root) {
  // Asks for the solver itself and does not fall back on the retarget data as CharacterIkMan does.
  // A character without a solver needs CreateIKSolverDummy first.
  CIKSolverControl* solver = FindIKSolverControl(root);
  CIkMan* manager = solver ? solver->GetIkMan() : nullptr;
  if (!manager) return QV_E_BAD_DATA;
  for (CChainedControl* c = manager->GetControl(); c; c = c->GetNextControl())
    if (c->GetRtti().ClassId == rtti::CEffectorControl.ClassId) return QV_NOTHING;
  CNode* boneRoot = DirectChildNode(root, kBoneRootName);
  if (!boneRoot) return QV_E_BAD_DATA;
  auto channel = Make<CEffectorControl>();
  if (!channel) return QV_E_OUT_OF_MEMORY;
  channel->SetName(u"EffectorChannel");
  // The motion channel stays null here; LinkEffectorChannel sets it once the bone root has its
  // motion clip control.
  channel->SetBoneRootAndMotionChannel(boneRoot, nullptr);
  for (std::int32_t i = 0; i < kEffectorSlots; ++i) {
    CPointer<CEffectorClipControl> slot;
    QV_TRY(MakeEffectorSlot(slot));
    QV_TRY(channel->SetEffectorControl(static_cast<std::uint32_t>(i), CPointer<CEffectorBaseControl>(slot.Get())));
  }
  manager->AddControl(channel.Get());  // its answer is not looked at
  return QV_OK;
}

Result MoveLayerWeightKeysToWeightControl(CRTSLayerControl& clip) {
  CRTSLayerControl* user = nullptr;
  CPointer<CSingleWeightKeyControl> weights;
  const Result added = AddUserLayerWeightControl(clip, &CRTSLayerControl::WeightSource, user, weights);
  // QV_NOTHING has to leave here as well as failures, because in that case no weight control was
  // made and `weights` is null.
  if (added != QV_OK) return added;
  for (std::size_t i = 0; i < user->GetLayerCount(); ++i) {
    // The control was created with one channel per layer, so channel i belongs to layer i.
    CPointer<CSingleWeightKeyControl::Curve> curve = weights->GetChannelCurve(i);
    if (!curve) return QV_E_BAD_DATA;
    const auto& arrays = user->GetKeyArrays();
    // A layer beyond the arrays, with a null array or with an empty key list counts as having no
    // keys.
    const bool keyed = i < arrays.size() && arrays[i] && !arrays[i]->GetKeys().empty();
    if (keyed) {
      for (const CRTSLayerControl::CWeightKey& key : arrays[i]->GetKeys())
        QV_TRY(SetChannelValueAtTime(*curve.Get(), key.Time, key.Weight, -1));
      // Cleared only after the copy, since the loop above reads these same keys. Afterwards the
      // weights live in the curve alone.
      QV_TRY(user->ClearLayerKeys(i));
    } else {
      QV_TRY(SetChannelValueAtTime(*curve.Get(), 0, 1.0f, -1));
    }
  }
  return QV_OK;
}

Result FindBoneMotionChannel(CNode* bone, CControl*& out) {
  out = nullptr;
  if (!bone) return QV_E_BAD_DATA;
  // A root channel layer settles the answer: if its layer 1 is missing the call fails and does not
  // go on to the face layer or the chain.
  if (auto* layer = FindNamedControl<CRTSLayerControl>(bone, u"RootChannelLayer", true)) {
    out = layer->GetLayer(1);
    return out ? QV_OK : QV_E_BAD_DATA;
  }
  if (auto* face = FindNamedControl<CRTSLayerControl>(bone, u"FaceLayer", true)) out = face->GetLayer(0);
  // Also reached when there is a face layer but its layer 0 is empty.
  if (!out) out = FindNamedControl<CMotionClipControl>(bone, u"MotionChannel", true);
  return out ? QV_OK : QV_E_BAD_DATA;
}

Result AddPathChannelOffset(CNode* root, CPointer<CPathControl>& path) {
  if (!path) {
    path = new (std::nothrow) CPathControl;
    if (!path) return QV_E_OUT_OF_MEMORY;
    path->SlaveMode = SM_CURRENT_WORLD;
    path->SetModified(true);
  }
  // The path control reaches the bone root even when its offset channel
  // could not be made: it was taken from the motion root already.
  const Result offset = AddPathOffsetChannel(*path, RT_ONLY);
  // Looked up only after the offset attempt, so a missing bone root hides an offset failure. With
  // a bone root, that failure is reported once the path control is in its chain.
  CNode* boneRoot = DirectChildNode(root, kBoneRootName);
  if (!boneRoot) return QV_E_BAD_DATA;
  QV_TRY(boneRoot->AddControl(path.Get()));
  return Failed(offset) ? offset : QV_OK;
}

Result BuildRootChannelLayer(CNode* root) {
  CNode* boneRoot = DirectChildNode(root, kBoneRootName);
  if (!boneRoot) return QV_E_BAD_DATA;
  std::vector<CNode*> bones;
  QV_TRY(CollectBoneNodes(root, bones));
  bones.erase(std::remove(bones.begin(), bones.end(), boneRoot), bones.end());
  // Tested before anything is changed, so a second run leaves the character as it is.
  if (FindNamedControl<CRTSLayerControl>(boneRoot, u"RootChannelLayer", true)) return QV_NOTHING;
  // Null for unsupported types or when the manager maps no head; the test against it below then
  // holds for every bone.
  CNode* head = IsSupportedCharacterType(root) ? SolverBone(root, 15) : nullptr;

  auto layer = Make<CRTSLayerControl>();
  auto body = Make<CRTSClipControl>();
  if (!layer || !body) return QV_E_OUT_OF_MEMORY;
  layer->SetName(u"RootChannelLayer");
  layer->SetModified(true);
  CPointer<CPluginRTSControl> curve;
  QV_TRY(MakeCurveControl(curve, RT_ONLY, SM_IDENTITY_LOCAL, nullptr));
  body->SetName(u"MotionChannel");
  body->SlaveMode = SM_DEFAULT_BASIS;
  body->SetModified(true);
  // The insertion order fixes the indices others rely on: ConvertTransformChannels reads the curve
  // as layer 0, and FindBoneMotionChannel reads the body clip as layer 1.
  QV_TRY(layer->InsertLayer(curve.Get()));
  QV_TRY(layer->InsertLayer(body.Get()));
  QV_TRY(layer->SetLayerWeightKey(0, 0, 1.0f, false, 0));
  QV_TRY(layer->SetLayerWeightKey(1, 0, 1.0f, false, 0));
  QV_TRY(boneRoot->AddControl(layer.Get()));

  if (CNode* motionRoot = DirectChildNode(root, kMotionRootName)) {
    auto* link = FindNamedControl<CRTSClipControl>(motionRoot, u"LinkChannel", true);
    if (!link) return QV_E_BAD_DATA;
    // Holds the link channel between its removal from the motion root and its arrival on the bone
    // root, when neither chain refers to it.
    CPointer<CRTSClipControl> keep(link);
    QV_TRY(motionRoot->RemoveControl(link));
    QV_TRY(boneRoot->AddControl(link));
  } else if (!FindNamedControl<CRTSClipControl>(boneRoot, u"LinkChannel", true)) {
    auto link = Make<CRTSClipControl>();
    if (!link) return QV_E_OUT_OF_MEMORY;
    link->SetName(u"LinkChannel");
    link->SlaveMode = SM_CURRENT_WORLD;
    link->SetModified(true);
    QV_TRY(boneRoot->AddControl(link.Get()));
  }
  // The path control moves over too (a new one without a motion root),
  // with its offset channel; a missing offset channel does not end the
  // conversion.
  CPointer<CPathControl> path;
  if (CNode* motionRoot = DirectChildNode(root, kMotionRootName)) {
    CControl* found = motionRoot->GetControl();
    while (found != nullptr && found->GetRtti().ClassId != rtti::CPathControl.ClassId) found = found->GetNextControl();
    if (found == nullptr) return QV_E_BAD_DATA;
    // `path` takes its reference before the motion root lets go of the control.
    path = static_cast<CPathControl*>(found);
    QV_TRY(motionRoot->RemoveControl(found));
    path->ShareRatio = CVector3<float>(1, 1, 1);
  }
  (void)AddPathChannelOffset(root, path);

  for (CNode* bone : bones) {
    auto* face = FindNamedControl<CRTSLayerControl>(bone, u"FaceLayer", true);
    auto clip = Make<CRTSClipControl>();
    auto offset = Make<CRTSOffsetControl>();
    if (!clip || !offset) return QV_E_OUT_OF_MEMORY;
    clip->SetName(u"MotionChannel");
    clip->SetModified(true);
    if (face) {
      CTransform<float> kept = CTransform<float>::Identity();
      // The old layer 0 is evaluated at time 0 before the empty clip control replaces it. Its
      // local transform becomes the bone's basis, so that pose is not lost; an empty layer gives
      // the identity.
      if (CRTSControl* first = face->GetLayer(0)) {
        QV_TRY(first->EvaluateRts(0));
        kept = first->Local;
      }
      QV_TRY(face->SetLayerAt(0, clip.Get()));
      // The head gets the new clip control as well but keeps the basis it had.
      if (bone != head) {
        bone->Basis = kept;
        bone->SetModified(true);
      }
    } else {
      QV_TRY(bone->AddControl(clip.Get()));
    }
    QV_TRY(bone->AddControl(offset.Get()));
  }
  for (CNode* bone : bones)
    if (auto* sample = FindNamedControl<CKeyframeControl>(bone, u"SampleMotionBoneChannel", true))
      QV_TRY(bone->RemoveControl(sample));
  return QV_OK;
}

Result BuildBoneMotionLayers(CNode* root, std::int32_t startFrame, std::int32_t endFrame, float fps,
                             const std::set<WString>& extendedBones, std::vector<CKeyframeInterface*>& subMotion) {
  subMotion.clear();
  std::vector<CNode*> bones;
  QV_TRY(CollectBoneNodes(root, bones));
  const bool character = IsSupportedCharacterType(root);
  CIkMan* manager = nullptr;
  CNode* hips = nullptr;
  if (character) {
    CIKSolverControl* solver = nullptr;
    for (CIKSolverControl* s : CollectDistinct<CIKSolverControl>(*root))
      if ((solver = s)) break;
    // CollectDistinct is used only to reach the first solver. A supported character without one
    // cannot go on, because the hips and fingers are found through its manager.
    if (!solver) return QV_E_BAD_DATA;
    manager = solver->GetIkMan();
    hips = manager ? manager->GetBoneByHikId(1) : nullptr;
  }
  CNode* boneRoot = FindBoneRoot(root);
  // Converts frames to ticks at 6000 per second: frame 30 at 60 fps gives 180000 / 60 = 3000. The
  // product is formed in 64 bits because frame 400000 would already exceed 32 bits. `fps` must be
  // above zero.
  const QVTime startTicks = static_cast<QVTime>(std::lround(static_cast<float>(std::int64_t{startFrame} * 6000) / fps));
  const QVTime endTicks = static_cast<QVTime>(std::lround(static_cast<float>(std::int64_t{endFrame} * 6000) / fps));
  for (CNode* bone : bones) {
    CRTSControl* clips = nullptr;
    // Each bone must already have its clip control, as BuildRootChannelLayer leaves it; one bone
    // without it ends the whole step.
    QV_TRY(FindMotionLayerControl(bone, clips));
    auto clip = Make<CRTSLayerControl>();
    if (!clip) return QV_E_OUT_OF_MEMORY;
    clip->SlaveMode = SM_DEFAULT_BASIS;
    clip->SetName(u"Default");
    clip->SetModified(true);
    if (character && IsMotionTopNode(bone)) QV_TRY(AddHipsAlignData(*clip));
    auto user = Make<CRTSLayerControl>();
    if (!user) return QV_E_OUT_OF_MEMORY;
    user->SlaveMode = SM_IDENTITY_LOCAL;
    user->SetName(u"UserLayer");
    user->SetModified(true);
    // In a supported character only the bone root, the hips and the bones named in `extendedBones`
    // get RT_ONLY curves; the rest get R_ONLY. Bones of other objects all get RT_ONLY.
    const bool rotationOnly =
        character && bone != boneRoot && bone != hips && extendedBones.count(bone->NameRef()) == 0;
    const std::int32_t flag = rotationOnly ? R_ONLY : RT_ONLY;
    CPointer<CPluginRTSControl> base, sub;
    QV_TRY(MakeCurveControl(base, flag, SM_IDENTITY_LOCAL, u"Base Layer"));
    QV_TRY(MakeCurveControl(sub, flag, SM_DEFAULT_BASIS, u"SubMotionChannel"));
    QV_TRY(user->InsertLayer(base.Get()));
    QV_TRY(user->SetLayerWeightKey(0, 0, 1.0f, false, 0));
    // The user layer must go in first: MoveLayerWeightKeysToWeightControl reads it as layer 0. The
    // sub-motion becomes layer 1 and a finger's gesture channel layer 2.
    QV_TRY(clip->InsertLayer(user.Get()));
    QV_TRY(clip->InsertLayer(sub.Get()));
    bool finger = false;
    if (character) QV_TRY(IsFingerBone(bone, manager, finger));
    if (finger) {
      auto gesture = Make<CRTSClipControl>();
      if (!gesture) return QV_E_OUT_OF_MEMORY;
      gesture->SlaveMode = SM_DEFAULT_BASIS;
      gesture->UpdateType = 1;
      gesture->SetName(u"SubGestureChannel");
      gesture->SetModified(true);
      QV_TRY(clip->InsertLayer(gesture.Get()));
    }
    // Runs after the user layer has its weight key, which it moves into a weight curve. The clip's
    // own layer weights, set next, stay as ordinary weight keys.
    QV_TRY(MoveLayerWeightKeysToWeightControl(*clip));
    QV_TRY(clip->SetLayerWeightKey(0, 0, 1.0f, false, 0));
    QV_TRY(clip->SetLayerWeightKey(1, 0, 1.0f, false, 0));
    // The gesture layer starts at weight 0, while the user layer and sub-motion start at 1.
    if (finger) QV_TRY(clip->SetLayerWeightKey(2, 0, 0.0f, false, 0));
    QV_TRY(AppendDefaultClip(clips, clip.Get(), startTicks, endTicks));
    // The vector holds plain pointers and owns nothing; the clip tree just added keeps the
    // controls alive.
    subMotion.push_back(sub.Get());
  }
  return QV_OK;
}

}  // namespace QV::Convert
