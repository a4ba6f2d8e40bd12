// The node trees of a layered motion: one node per bone of MBone, linked by
// ParentNodeIndex, carrying the motion's controls.
#include <new>
#include <utility>

#include "qv/control/KeyframeControl.h"
#include "qv/control/RTSControl.h"
#include "qv/foundation/TextCodec.h"
#include "qv/protobufmotion/ProtobufMotionCoreImp.h"
#include "qv/scene/Node.h"

namespace QV {

namespace {

template <class M>
CRtsKey MakeRtsKey(const M& m, QVTime time) {
  CRtsKey key;
  key.Time = time;
  key.TransitionType = m.transitiontype();
  key.TransitionStrength = m.transitionstrength();
  key.Value = ReadRtsRecord(m);
  return key;
}

}  // namespace

// The hierarchy rule: a running counter numbers the built nodes in
// depth-first pre-order; under the node numbered k go, in list order, the
// bones (other than bone 0) whose ParentNodeIndex is k. A bone whose parent
// number matches no built node is left out. The walk keeps its own stack and
// finds each number's bones from one index, so that a long chain or a large
// skeleton costs neither the call stack nor a scan per node.
template <class Build>
Result CProtobufMotionCoreImp::BuildChildren(CNode& parent, std::int32_t& counter, Build&& build) {
  const auto& bones = Message.bone().bonenodes();
  std::map<std::int32_t, std::vector<int>> byParent;
  for (int i = 1; i < bones.size(); ++i) byParent[bones.Get(i).parentnodeindex()].push_back(i);
  std::vector<CNode*> pending{&parent};
  while (!pending.empty()) {
    CNode* node = pending.back();
    pending.pop_back();
    const std::size_t before = node->GetChildCount();
    if (auto it = byParent.find(counter); it != byParent.end()) {
      for (int i : it->second) {
        CPointer<CNode> child(new (std::nothrow) CNode);
        if (!child) return QV_E_OUT_OF_MEMORY;
        QV_TRY(node->AttachChild(child.Get()));
        (void)build(*child, i);
      }
    }
    ++counter;
    for (std::size_t c = node->GetChildCount(); c-- > before;) {
      auto* child = dynamic_cast<CNode*>(node->ChildAt(c));
      if (!child) return QV_E_BAD_DATA;
      pending.push_back(child);
    }
  }
  return QV_OK;
}

void CProtobufMotionCoreImp::EnterBone(CNode& node, int bone, MotionBoneHikMap& hikMap, bool layered) {
  const QVProto::MBone_MBoneNode& b = Message.bone().bonenodes(bone);
  const WString name = Utf8ToWide(b.bonenodename());
  node.SetName(name);
  if (layered) {
    node.SetCustomID(0x1000000);
    node.SetModified(true);
  }
  hikMap[name] = Message.global().ishiktype() ? b.mappedhiknumber() : -1;
  node.Basis = ReadBoneBasis(b);
  node.SetModified(true);
}

// ---------------------------------------------------------------- version 1.0

Result CProtobufMotionCoreImp::ReadLegacyAnimationKeys(std::vector<CRtsKey>& out, int take, int bone) const {
  const QVProto::MAnimation& animation = Message.animation(take);
  out.clear();
  // A take without an entry for this bone gives it no keys.
  if (bone >= animation.animationkeys_size()) return QV_OK;
  const auto& keys = animation.animationkeys(bone).keys();
  out.reserve(static_cast<std::size_t>(keys.size()));
  for (const auto& k : keys) out.push_back(MakeRtsKey(k, ToTicks(k.time())));
  return QV_OK;
}

Result CProtobufMotionCoreImp::BuildLegacyBoneNode(CNode& node, int bone, std::vector<WString>& names,
                                                   MotionBoneHikMap& hikMap) {
  EnterBone(node, bone, hikMap, false);
  std::vector<CPointer<CKeyframeControl>> takes;
  for (int a = 0; a < Message.animation_size(); ++a) {
    CPointer<CKeyframeControl> control(new (std::nothrow) CKeyframeControl);
    if (!control) return QV_E_OUT_OF_MEMORY;
    QV_TRY(node.AddControl(control.Get()));
    takes.push_back(control);
    names[static_cast<std::size_t>(a)] = Utf8ToWide(Message.animation(a).animationname());
    std::vector<CRtsKey> keys;
    QV_TRY(ReadLegacyAnimationKeys(keys, a, bone));
    for (const CRtsKey& key : keys) QV_TRY(control->SetKey(key));
  }
  // Sticky entry s belongs to take s; an entry without its take, or without
  // this bone's list, adds nothing.
  for (int s = 0; s < Message.sticky_size() && s < static_cast<int>(takes.size()); ++s) {
    const QVProto::MSticky& sticky = Message.sticky(s);
    if (bone >= sticky.stickykeys_size()) continue;
    for (const auto& k : sticky.stickykeys(bone).keys())
      QV_TRY(takes[static_cast<std::size_t>(s)]->SetStickyKey(ToTicks(k.time()), k.stickykeyenable()));
  }
  node.Inherited = static_cast<std::uint32_t>(Message.bone().bonenodes(bone).inherited());
  return QV_OK;
}

Result CProtobufMotionCoreImp::BuildLegacyBoneChildren(CNode& parent, std::vector<WString>& names,
                                                       MotionBoneHikMap& hikMap, std::int32_t& counter) {
  return BuildChildren(parent, counter,
                       [&](CNode& node, int bone) { return BuildLegacyBoneNode(node, bone, names, hikMap); });
}

// ---------------------------------------------------------------- other versions

Result CProtobufMotionCoreImp::BuildSkeleton(CPointer<CNode>& root, std::vector<WString>& names,
                                             MotionBoneHikMap& hikMap, const CAnimationWrap& wrap) {
  names.assign(static_cast<std::size_t>(wrap.GetMotions().size()), WString());
  root.Reset(new (std::nothrow) CNode);
  if (!root) return QV_E_OUT_OF_MEMORY;
  if (Message.bone().bonenodes_size() == 0) return QV_OK;
  (void)BuildBoneNode(*root, 0, names, hikMap, wrap);
  std::int32_t counter = 0;
  (void)BuildBoneChildren(*root, names, hikMap, counter, wrap);
  return QV_OK;
}

Result CProtobufMotionCoreImp::BuildBoneNode(CNode& node, int bone, std::vector<WString>& names,
                                             MotionBoneHikMap& hikMap, const CAnimationWrap& wrap) {
  EnterBone(node, bone, hikMap, true);
  for (int m = 0; m < wrap.GetMotions().size(); ++m) {
    const QVProto::MMotionWithLayerKey& motion = wrap.GetMotion(m);
    names[static_cast<std::size_t>(m)] = Utf8ToWide(motion.basemotionname());
    if (bone == 0 && motion.effectorcontrol_size() > 0) {
      CPointer<CControl> effector;
      QV_TRY(CreateEffectorControlFromStream(motion.effectorcontrol(0), effector));
      if (effector) (void)node.AddControl(effector.Get());
    }
    if (bone < motion.rtscontrol_size()) {
      const ControlMessage& entry = motion.rtscontrol(bone);
      CPointer<CControl> control;
      QV_TRY(CreateTransformControl(entry, control));
      if (auto* rts = dynamic_cast<CRTSControl*>(control.Get())) rts->SlaveMode = entry.slavemode();
      control->SetModified(true);
      (void)node.AddControl(control.Get());
    }
  }
  node.Inherited = static_cast<std::uint32_t>(Message.bone().bonenodes(bone).inherited());
  return QV_OK;
}

Result CProtobufMotionCoreImp::BuildBoneChildren(CNode& parent, std::vector<WString>& names,
                                                 MotionBoneHikMap& hikMap, std::int32_t& counter,
                                                 const CAnimationWrap& wrap) {
  return BuildChildren(parent, counter,
                       [&](CNode& node, int bone) { return BuildBoneNode(node, bone, names, hikMap, wrap); });
}

}  // namespace QV
