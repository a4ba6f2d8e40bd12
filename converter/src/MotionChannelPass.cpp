// The motion channel pass of stage 1: an older character's motion root, link
// channel and per-bone motion move onto the skeleton's current layout, and
// every motion bone's sampled transforms are baked into its
// "SubMotionChannel" keys on worker threads. The clean-up of what the older
// motion root left behind lives here too.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <new>
#include <set>
#include <vector>

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>
#include <tbb/task_group.h>

#include "MotionLayout.h"
#include "StepSupport.h"
#include "qv/audio/AudioSource.h"
#include "qv/character/AvatarProfile.h"
#include "qv/character/BoneSkinControl.h"
#include "qv/character/CharacterData.h"
#include "qv/character/ClipLinkData.h"
#include "qv/character/EditorStateRecords.h"
#include "qv/character/EffectorPivotData.h"
#include "qv/character/FacialProfile.h"
#include "qv/control/DataControl.h"
#include "qv/control/KeyframeControl.h"
#include "qv/control/LinkControl.h"
#include "qv/control/LookAtControl.h"
#include "qv/control/OffsetControls.h"
#include "qv/control/RTSClipControl.h"
#include "qv/control/RTSLayerControl.h"
#include "qv/control/ShareControl.h"
#include "qv/converter/ConverterSteps.h"
#include "qv/converter/NodeFinders.h"
#include "qv/effects/Flexi.h"
#include "qv/effects/PathControl.h"
#include "qv/ik/RetargetControls.h"
#include "qv/object/Helpers.h"
#include "qv/object/RawData.h"
#include "qv/physics/SpringControl.h"
#include "qv/plugin/PluginRTSControl.h"
#include "qv/scene/Node.h"

namespace QV::Convert {
namespace {

const WString kBoneRootName = u"QV_BoneRoot";
const WString kMotionRootName = u"QV_MotionRoot";

// Detaches the node from its parent, keeping it alive for the caller.
Result Detach(CNode* node) {
  // A node without a parent, or whose parent is no CNode, stays as it is and answers QV_OK. The
  // callers here hold a CPointer across the call, since the parent may own the last reference.
  auto* parent = ObjectCast<CNode>(node->GetParent());
  return parent ? parent->DetachChild(node) : QV_OK;
}

// The facial bones that keep their facial animation: the enabled viseme and
// expression bones and both eyelid blink pairs, without the head root.
Result CollectFacialBones(CNode* root, std::set<const CNode*>& out) {
  CFacialProfile* profile = nullptr;
  QV_TRY(FindConvertibleFacialProfile(root, profile));
  for (std::size_t s = 0; s < 2; ++s) {
    const CFacialProfile::CBoneSet& set = profile->BoneSet(s);
    // Enabled may be shorter than Bones; a bone past its end counts as disabled. The eyelid lists
    // below have no such flags, so all their nodes are taken.
    for (std::size_t i = 0; i < set.Bones.size(); ++i)
      if (i < set.Enabled.size() && set.Enabled[i])
        if (auto* node = ObjectCast<CNode>(set.Bones[i])) out.insert(node);
  }
  for (const auto* list : {&profile->UpperEyelidBlinkBoneL, &profile->LowerEyelidBlinkBoneL,
                           &profile->UpperEyelidBlinkBoneR, &profile->LowerEyelidBlinkBoneR})
    for (CBase* b : *list)
      if (auto* node = ObjectCast<CNode>(b)) out.insert(node);
  // The head root is erased last because any of the lists above may have put it in.
  if (auto* head = ObjectCast<CNode>(profile->HeadRoot)) out.erase(head);
  return QV_OK;
}

// What the workers share during the bake. The pointers are borrowed and read through const, so
// their owners must outlive BakeAllBones and leave them unchanged meanwhile. SubMotion runs
// parallel to Bones by index. EndFrame is inclusive, and the defaults 0 and -1 form an empty range
// that bakes nothing.
struct BakeInputs {
  const std::vector<CNode*>* Bones = nullptr;
  const std::vector<CKeyframeInterface*>* SubMotion = nullptr;
  const std::set<const CNode*>* Facial = nullptr;
  const KernelLoadMaps* Cache = nullptr;
  std::int32_t StartFrame = 0;
  std::int32_t EndFrame = -1;
  float Fps = 60.0f;
};

// Turns a frame number into time at 6000 ticks a second, rounded to the nearest tick: frame 10 at
// 60 fps gives 1000, frame 1 at 7 fps gives 857. The 64-bit frame keeps the product from
// overflowing, which 32 bits would do past frame 357913.
QVTime FrameTicks(std::int64_t frame, float fps) {
  return static_cast<QVTime>(std::lround(static_cast<float>(frame * 6000) / fps));
}

// One work item: bone i's sampled local transforms, less what its root
// channel layer's root curve and its face layer's other layers add, keyed
// on its "SubMotionChannel" at clip-local times. Writes only bone i's
// controls; answers the first failure of a key write.
Result BakeBoneMotionKeys(const BakeInputs& in, std::size_t i) {
  CNode* bone = (*in.Bones)[i];
  CKeyframeInterface* sub = i < in.SubMotion->size() ? (*in.SubMotion)[i] : nullptr;
  // None of these cases is an error. Facial bones are left out so that they keep their facial
  // animation, and a SubMotion list shorter than Bones just means that the bone has no target.
  if (!bone || !sub || in.Facial->count(bone) || in.EndFrame < in.StartFrame) return QV_OK;
  const auto rows = in.Cache->BoneRows.find(bone);
  if (rows == in.Cache->BoneRows.end()) return QV_OK;
  auto* rootLayer = FindNamedControl<CRTSLayerControl>(bone, u"RootChannelLayer", false);
  auto* face = FindNamedControl<CRTSLayerControl>(bone, u"FaceLayer", false);
  // Frames before the zero time have no row.
  for (std::int32_t f = std::max(in.StartFrame, 0); f <= in.EndFrame; ++f) {
    // The sampled rows may end before the clip does; the frames without a row then get no key.
    if (static_cast<std::size_t>(f) >= rows->second.size()) break;
    // Rows and layers are addressed in absolute time, the new keys in time from the clip's start.
    // With StartFrame 60 at 60 fps, frame 70 is read at 7000 and keyed at 1000. With StartFrame -5
    // the loop begins at frame 0, which is keyed at 500, so the skipped frames still count.
    const QVTime tAbs = FrameTicks(f, in.Fps);
    const QVTime tRel = FrameTicks(std::int64_t{f} - in.StartFrame, in.Fps);
    CTransform<float> t = rows->second[static_cast<std::size_t>(f)].Local;
    // Both calls work on t in place, so the face layer sees what the root layer left. Their shares
    // are taken out because those layers stay on the bone and would otherwise add them a second
    // time on top of the baked key.
    if (rootLayer) QV_TRY(rootLayer->ExtractLayerValue(1, tAbs, t));
    if (face) QV_TRY(face->ExtractLayerValue(0, tAbs, t));
    QV_TRY(sub->SetKeyAt(tRel, t, -1, 50.0f));
  }
  return QV_OK;
}

// Runs the bake of every bone on the workers and answers the first failure
// an item met, after all of them have finished.
Result BakeAllBones(const BakeInputs& in) {
  const std::size_t count = in.Bones->size();
  if (count == 0) return QV_OK;
  // Shared by the workers. The exchange succeeds only while the value is still QV_OK, so the
  // failure that arrives first stays and later ones are dropped. When several bones fail, which
  // one is answered depends on scheduling.
  std::atomic<Result> failure{QV_OK};
  tbb::task_group_context context;
  tbb::parallel_for(
      tbb::blocked_range<std::size_t>(0, count, 1),
      [&](const tbb::blocked_range<std::size_t>& range) {
        // A failure does not end the loop: the other bones are still baked, and the caller gets
        // the result once the work is done.
        for (std::size_t i = range.begin(); i != range.end(); ++i) {
          const Result r = BakeBoneMotionKeys(in, i);
          Result expected = QV_OK;
          if (Failed(r)) failure.compare_exchange_strong(expected, r);
        }
      },
      context);
  return failure.load();
}

// Multiplies every float key of the control's channel by the factor.
Result ScaleCurveChannelKeys(CPluginRTSControl& control, std::uint32_t channel, float factor) {
  // A missing curve holder is bad data, while a holder without a curve has no keys to scale and
  // passes. Keys written before a failure stay scaled, so TransferRootMotion runs this on a clone
  // and not on the source control.
  CPluginRTSControl::Curve* holder = control.GetChannelCurve(channel);
  if (!holder) return QV_E_BAD_DATA;
  const auto& keys = holder->GetCurve();
  if (!keys) return QV_OK;
  for (std::uint32_t k = 0; k < keys->GetKeyCount(); ++k) {
    std::shared_ptr<ZT::RKey> key;
    QV_TRY(ZT::ToResult(keys->GetKey(k, key)));
    auto* value = dynamic_cast<ZT::RFloatKey*>(key.get());
    if (!value) return QV_E_BAD_DATA;
    QV_TRY(ZT::ToResult(keys->SetKeyValue(k, factor * value->Value)));
  }
  return QV_OK;
}

}  // namespace

// Copies the base layer of the motion root's "RootChannelLayer" to the bone root's layer of the
// same name, with its translation scaled by the bone root's share weights. ratio is written only
// when ratioSet comes back true; callers must check the flag before using it.
Result TransferRootMotion(CNode* root, CVector3<float>& ratio, bool& ratioSet) {
  ratioSet = false;
  CNode* motionRoot = DirectChildNode(root, kMotionRootName);
  auto* rootLayer = motionRoot ? FindNamedControl<CRTSLayerControl>(motionRoot, u"RootChannelLayer", true) : nullptr;
  if (!rootLayer) return QV_E_BAD_DATA;
  auto* first = ObjectCast<CKeyframeInterface>(rootLayer->GetLayer(0));
  CNode* boneRoot = FindBoneRoot(root);
  if (!first || !boneRoot) return QV_E_BAD_DATA;
  // Without root keys there is nothing to scale, so a bone root without a share control is still
  // accepted here.
  if (first->GetKeyCount() == 0) return QV_OK;
  auto* share = FindControlOfClass<CShareControl>(boneRoot);
  if (!share) return QV_E_BAD_DATA;
  if (share->GetReferences().empty()) return QV_E_FAIL;
  const CShareReference& weights = share->GetReferences().front();
  ratio = CVector3<float>(weights.TXWeight, weights.TYWeight, weights.TZWeight);
  // Set before the class check below, so a base layer of another class is not copied but its ratio
  // still reaches the link offsets.
  ratioSet = true;
  auto* target = FindNamedControl<CRTSLayerControl>(boneRoot, u"RootChannelLayer", true);
  if (!target) return QV_E_BAD_DATA;
  if (first->GetRtti().ClassId != rtti::CPluginRTSControl.ClassId) return QV_OK;
  CPointer<CBase> cloned;
  CloneMap map;
  // The scaling works on a clone, which leaves the motion root's own curves as they were. Channels
  // 0, 1 and 2 take the x, y and z weights: a key of 50 on channel 0 with a weight of 0.5 becomes
  // 25.
  QV_TRY(first->CloneWithMap(cloned, map, nullptr));
  auto* copy = ObjectCast<CPluginRTSControl>(cloned.Get());
  if (!copy) return QV_E_BAD_DATA;
  QV_TRY(ScaleCurveChannelKeys(*copy, 0, ratio.x));
  QV_TRY(ScaleCurveChannelKeys(*copy, 1, ratio.y));
  QV_TRY(ScaleCurveChannelKeys(*copy, 2, ratio.z));
  return target->SetLayerAt(0, copy);
}

// Moves the share ratio into the link keys themselves: an offset of (10, 0, 4) with ratio (0.5, 1,
// 2) becomes (5, 0, 8). ShareRatio then goes back to 1 so that the scale does not count twice.
// Running this again with the same ratio would scale the offsets again.
Result BakeLinkShareRatio(CNode* boneRoot, const CVector3<float>& ratio) {
  if (!boneRoot) return QV_E_BAD_DATA;
  for (CLinkControl* link : CollectDistinct<CLinkControl>(*boneRoot)) {
    // A copy of the keys, because SetKey writes to the control while the loop is running.
    std::vector<CLinkControl::CLinkKey> keys = link->GetKeys();
    for (CLinkControl::CLinkKey& key : keys) {
      CVector3<float>& t = key.Adjust.Translate;
      t = CVector3<float>(t.x * ratio.x, t.y * ratio.y, t.z * ratio.z);
      link->SetKey(key, true, 0, CMatrix4<float>::Identity(), nullptr);  // its answer is not looked at
    }
    link->ShareRatio = CVector3<float>(1, 1, 1);
    link->SetModified(true);
  }
  return QV_OK;
}

// Removes share controls that have no references or that point to a node outside the given bones.
// A null reference, or one to something other than a CNode, does not make a control foreign.
Result RemoveForeignShareControls(const std::vector<CNode*>& bones) {
  const std::set<const CSpatial*> listed(bones.begin(), bones.end());
  for (CNode* bone : bones) {
    auto* share = bone ? FindControlOfClass<CShareControl>(bone) : nullptr;
    if (!share) continue;
    bool foreign = share->GetReferences().empty();
    for (const CShareReference& ref : share->GetReferences())
      if (ref.Reference && ref.Reference->IsKindOf(rtti::CNode) && !listed.count(ref.Reference)) foreign = true;
    if (foreign) QV_TRY(bone->RemoveControl(share));
  }
  return QV_OK;
}

// Detaches the motion root and hands its "AudioSource" objects to the bone root. The sources are
// held by CPointer from the start, so they outlive both the motion root's detachment and the gap
// between their old parent and the new one.
Result MoveAudioSourcesToBoneRoot(CNode* root) {
  CNode* boneRoot = DirectChildNode(root, kBoneRootName);
  CNode* motionRoot = DirectChildNode(root, kMotionRootName);
  if (!boneRoot || !motionRoot) return QV_E_BAD_DATA;
  std::vector<CPointer<CAudioSource>> sources;
  for (CAudioSource* source : CollectDistinct<CAudioSource>(*motionRoot))
    if (source->NameRef() == u"AudioSource") sources.emplace_back(source);
  // A motion root without audio has nothing to hand over; it goes all the same.
  CPointer<CNode> keep(motionRoot);
  QV_TRY(Detach(motionRoot));
  for (CPointer<CAudioSource>& source : sources) {
    if (auto* parent = ObjectCast<CNode>(source->GetParent())) QV_TRY(parent->DetachChild(source.Get()));
    QV_TRY(boneRoot->AttachChild(source.Get()));
  }
  return QV_OK;
}

// Gathers the names below "QV_ExtendedRoot" and then detaches that branch. names also receives the
// extended root's own name, while the profile's list leaves it out. Without such a branch names
// comes back empty and the profile keeps the list it had.
Result CollectExtendedBones(CNode* root, std::set<WString>& names) {
  if (!root) return QV_E_BAD_DATA;
  names.clear();
  CNode* extended = DirectChildNode(root, u"QV_ExtendedRoot");
  if (!extended) return QV_OK;
  auto* profile = OwnCustomData<CAvatarProfile>(root);
  std::vector<CNode*> nodes;
  NodesOfOwnKind(extended, extended->CustomID, nodes);
  std::vector<WString> list;
  for (CNode* node : nodes) {
    names.insert(node->NameRef());
    if (node != extended) list.push_back(node->NameRef());
  }
  if (profile) profile->ExtendBones = list;
  CPointer<CNode> keep(extended);
  return Detach(extended);
}

Result RemoveUnusedFloorContactNodes(CNode* root) {
  // The mask ignores the low byte, so 0x01000200 to 0x010002FF pass and 0x01000300 does not.
  if (!root || (root->CustomID & 0xFFFFFF00u) != 0x01000200u) return QV_NOTHING;
  // Nodes that a skin refers to must stay, since removing them would take a bone away from its
  // skin.
  std::set<const CSpatial*> used;
  for (CBoneSkinControl* skin : CollectDistinct<CBoneSkinControl>(*root))
    for (const auto& bone : skin->ReferenceBone)
      if (bone.Get()) used.insert(bone.Get());
  std::vector<CNode*> found;
  // Four prefixes with the digits 1 to 6 give 24 names, "QV_L_Foot01_Floor01" to
  // "QV_R_Hand01_Floor06". The nodes are collected first and detached afterwards, so the searches
  // run on an unchanged tree.
  for (const char* side : {"QV_L_Foot01_Floor0", "QV_R_Foot01_Floor0", "QV_L_Hand01_Floor0", "QV_R_Hand01_Floor0"})
    for (char digit = '1'; digit <= '6'; ++digit) {
      WString name;
      for (const char* c = side; *c; ++c) name += static_cast<char16_t>(*c);
      name += static_cast<char16_t>(digit);
      ObjectFilter filter;
      filter.Rtti = &rtti::CNode;
      filter.Name = &name;
      if (auto* node = ObjectCast<CNode>(root->FindObject(filter))) found.push_back(node);
    }
  for (CNode* node : found) {
    // A node with children is kept, because detaching it would take the whole branch along.
    if (node == root || node->GetChildCount() != 0 || used.count(node)) continue;
    CPointer<CNode> keep(node);
    QV_TRY(Detach(node));
  }
  return QV_OK;
}

Result RemoveClipLinksOfType(CNode* node, std::int32_t type) {
  if (!node) return QV_E_BAD_DATA;
  for (CClipLinkData* links : CollectDistinct<CClipLinkData>(*node)) QV_TRY(links->RemoveLinksOfType(type));
  return QV_OK;
}

Result AddHipsAlignData(CControl& layer) {
  // Checking first keeps a repeated call from attaching a second record.
  if (OwnCustomData<CMotionAlignData>(&layer)) return QV_NOTHING;
  return AttachHipsAlignData(layer);
}

// Takes the listed controls off the bone and adds them again one by one, so the order of the array
// is the order in which they are put back. Controls not listed are not touched, and missing ones
// are skipped.
Result ReorderBoneControls(CNode* bone) {
  if (!bone) return QV_E_BAD_DATA;
  CChainedControl* tail[] = {
      FindControlOfClass<CRTSOffsetControl>(bone),
      FindNamedControl<CRTSClipControl>(bone, u"TurntableChannel", true),
      FindNamedControl<CRTSClipControl>(bone, u"LinkChannel", true),
      FindControlOfClass<CPathControl>(bone),
      FindControlOfClass<CLookAtControl>(bone),
      FindControlOfClass<CSpringControl>(bone),
      FindControlOfClass<CFlexiControl>(bone),
      FindControlOfClass<CRTSReferenceControl>(bone),
  };
  for (CChainedControl* control : tail) {
    if (!control) continue;
    // Between removal and re-adding this may be the only reference to the control.
    CPointer<CChainedControl> keep(control);
    QV_TRY(bone->RemoveControl(control));
    QV_TRY(bone->AddControl(control));
  }
  return QV_OK;
}

// Runs the whole pass on one character; the order of the steps matters, as several use what an
// earlier one built or remove what an earlier one read. Nothing is rolled back, so a failure
// leaves the changes made up to that point in the tree.
Result ConvertMotionChannels(CNode* root, float fps, KernelLoadMaps& cache) {
  if (!root) return QV_NOTHING;
  const float rate = fps > 0.0f ? fps : 60.0f;
  // Held by a CPointer because MoveAudioSourcesToBoneRoot detaches the node, while the bake
  // further down still asks whether there was one.
  CPointer<CNode> motionRoot(DirectChildNode(root, kMotionRootName));
  CPointer<CRawData> raw;
  for (CCustomData* d = root->GetCustomData(); d; d = d->GetNext())
    if (d->GetRtti().ClassId == rtti::CRawData.ClassId && d->NameRef() == u"RawInputObject") {
      raw.Reset(static_cast<CRawData*>(d));
      break;
    }
  if (raw) QV_TRY(root->RemoveCustomData(raw.Get()));
  // Either leftover marks an older character. A finished pass has taken both away, so a second run
  // normally stops here.
  if (!motionRoot && !raw) return QV_NOTHING;

  const bool character = IsSupportedCharacterType(root);
  if (character) {
    QV_TRY(RemoveUnusedFloorContactNodes(root));
    if (!OwnCustomData<CEffectorPivotData>(root)) {
      CPointer<CEffectorPivotData> pivots(new (std::nothrow) CEffectorPivotData);
      if (!pivots) return QV_E_OUT_OF_MEMORY;
      (void)root->AddCustomData(pivots.Get());  // its answer is not looked at
    }
    QV_TRY(CreateIKSolverDummy(root));
    QV_TRY(AddRtsReferenceControls(root));
    QV_TRY(CreateEffectorChannel(root));
  }
  if (!OwnCustomData<CCharacterData>(root)) return QV_E_BAD_DATA;
  const auto range = cache.CharacterRanges.find(root);
  if (range == cache.CharacterRanges.end()) return QV_E_FAIL;
  // Rounds down to the frame that contains the time: at 60 fps, 250 ticks is 2.5 and gives frame
  // 2, and -50 ticks gives frame -1.
  const auto frameOf = [rate](QVTime t) {
    return static_cast<std::int32_t>(std::floor(static_cast<float>(t) * rate / 6000.0f));
  };
  const std::int32_t startFrame = frameOf(range->second.Start);
  const std::int32_t endFrame = frameOf(range->second.End);
  std::vector<CNode*> bones;
  QV_TRY(CollectBoneNodes(root, bones));
  CNode* boneRoot = FindBoneRoot(root);
  if (!boneRoot) return QV_E_BAD_DATA;
  // Stays empty for other kinds of root, so none of their bones is held back from the bake.
  std::set<const CNode*> facial;
  if (character) QV_TRY(CollectFacialBones(root, facial));

  // Has to come before the lookup below and TransferRootMotion, which both fail when the bone root
  // has no "RootChannelLayer".
  QV_TRY(BuildRootChannelLayer(root));
  if (motionRoot) {
    auto* rootLayer = FindNamedControl<CRTSLayerControl>(boneRoot, u"RootChannelLayer", true);
    if (!rootLayer) return QV_E_BAD_DATA;
    rootLayer->ComposeMode = 1;
    rootLayer->SetModified(true);
    CVector3<float> ratio(1, 1, 1);
    bool ratioSet = false;
    QV_TRY(TransferRootMotion(root, ratio, ratioSet));
    // Without share weights the link offsets keep their size.
    QV_TRY(BakeLinkShareRatio(boneRoot, ratioSet ? ratio : CVector3<float>(1, 1, 1)));
  }
  // Must follow TransferRootMotion, which reads its ratio from the bone root's share control; this
  // step may remove that control.
  QV_TRY(RemoveForeignShareControls(bones));
  // Asks the tree again, so a character that had only the raw record skips this part.
  if (DirectChildNode(root, kMotionRootName)) {
    for (CNode* bone : bones) {
      if (!bone) return QV_E_BAD_DATA;
      auto* retarget = FindControlOfClass<CRetargetControl>(bone);
      if (!retarget) continue;
      CRetargetData* data = retarget->GetRetargetData();
      if (!data) return QV_E_BAD_DATA;
      // The search ends at the first bone whose retarget data has a source; that link is cleared
      // before the motion root is detached.
      if (data->GetSourceIkMan()) {
        data->SetSourceIkMan(nullptr);
        break;
      }
    }
    QV_TRY(MoveAudioSourcesToBoneRoot(root));
  }
  std::set<WString> extended;
  // Fills the names that BuildBoneMotionLayers takes below, so it has to run first.
  QV_TRY(CollectExtendedBones(root, extended));
  QV_TRY(FillAvatarExtendBones(root));
  if (motionRoot) {
    std::vector<CKeyframeInterface*> subMotion;
    // Fills subMotion, which the bake matches to bones by index; both must keep the same order.
    QV_TRY(BuildBoneMotionLayers(root, startFrame, endFrame, rate, extended, subMotion));
    BakeInputs in;
    in.Bones = &bones;
    in.SubMotion = &subMotion;
    in.Facial = &facial;
    in.Cache = &cache;
    in.StartFrame = startFrame;
    in.EndFrame = endFrame;
    in.Fps = rate;
    QV_TRY(BakeAllBones(in));
  }
  if (character)
    for (CRetargetControl* control : CollectDistinct<CRetargetControl>(*root))
      if (auto* owner = ObjectCast<CTelra>(control->GetControlledObject()))
        owner->RemoveControl(control);  // its answer is not looked at
  QV_TRY(RemoveClipLinksOfType(root, LCT_ANIMATION));
  // Comes after the steps that add or remove controls, so that the order set here is the final
  // one.
  for (CNode* bone : bones) QV_TRY(ReorderBoneControls(bone));
  return QV_OK;
}

}  // namespace QV::Convert
