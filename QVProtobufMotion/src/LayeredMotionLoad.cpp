/*
 * Loads a motion file into a stream and then hangs two extras on its node trees: an inverse
 * kinematics manager built from the bones' HIK ids, and the names, colours and states of the
 * animation layers. LoadProtobufMotionFile runs the steps in order, since the later two read what
 * core.Load left in both the core and the stream. Root 0 supplies the skeleton for the manager;
 * root 1, when present, carries the effector control and the layered clip.
 */
#include "qv/protobufmotion/LayeredMotionLoad.h"

#include <new>
#include <vector>

#include "qv/character/AnimationLayerData.h"
#include "qv/control/KeyframeControl.h"
#include "qv/control/RTSClipControl.h"
#include "qv/control/RTSLayerControl.h"
#include "qv/ik/EffectorControls.h"
#include "qv/ik/IkMan.h"
#include "qv/motion/MotionClips.h"
#include "qv/persistence/Stream.h"
#include "qv/protobufmotion/ProtobufMotionCore.h"
#include "qv/scene/Node.h"

namespace QV {

namespace {

constexpr std::uint32_t kIkPropertyCount = 180;

// The cast turns a negative id into a huge unsigned number, so one comparison accepts 0 to 172 and
// turns down the -1 that marks an unmapped bone.
bool IsMappedId(std::int32_t id) { return static_cast<std::uint32_t>(id) < 173; }

CNode* AsNode(CBase* object) { return object && object->IsKindOf(rtti::CNode) ? static_cast<CNode*>(object) : nullptr; }

// The bones of the extended root take no part in the solve.
void DropExtendedRootBones(CNode& root, MotionBoneHikMap& map) {
  CNode* extended = root.GetName() == u"QV_ExtendedRoot" ? &root : nullptr;
  for (std::size_t i = 0; !extended && i < root.GetChildCount(); ++i)
    if (CNode* child = AsNode(root.ChildAt(i)); child && child->GetName() == u"QV_ExtendedRoot") extended = child;
  if (!extended) return;
  ObjectFilter filter;
  filter.Rtti = &rtti::CNode;
  filter.Derived = true;
  std::vector<CBase*> found;
  extended->CollectObjectsIf(found, extended->CustomID, filter);
  // The map is the caller's own copy and loses just the entry. The node stays in the tree, and
  // CollectPreOrder gives it -1 because its name is no longer found.
  for (CBase* object : found) map.erase(object->GetName());
}

// Fills nodes and ids side by side, so that ids[i] belongs to nodes[i], with a parent ahead of its
// descendants.
void CollectPreOrder(CNode& node, const MotionBoneHikMap& map, std::vector<CNode*>& nodes,
                     std::vector<std::int32_t>& ids) {
  std::vector<CNode*> pending{&node};
  while (!pending.empty()) {
    CNode* n = pending.back();
    pending.pop_back();
    nodes.push_back(n);
    const auto it = map.find(n->GetName());
    ids.push_back(it == map.end() ? -1 : it->second);
    // Children are pushed last to first so that the first is popped next: for A and B the stack
    // gets B, then A, and A's subtree is listed before B. Testing c before the decrement ends the
    // loop at zero before a wrapped index could be used.
    for (std::size_t c = n->GetChildCount(); c-- > 0;)
      if (CNode* child = AsNode(n->ChildAt(c))) pending.push_back(child);
  }
}

// Keyframe controls that hold every node at its basis while the world
// transforms are taken; removed again whatever happens.
struct CTemporaryControls {
  std::vector<std::pair<CNode*, CPointer<CKeyframeControl>>> Added;
  ~CTemporaryControls() {
    for (auto& [node, control] : Added) (void)node->RemoveControl(control.Get());
  }
};

}  // namespace

Result LoadMotionWithIk(const CProtobufMotionCore& core, CStream& stream) {
  MotionBoneHikMap map;
  QV_TRY(core.GetBoneHikMap(map));
  bool anyMapped = false;
  for (const auto& entry : map) anyMapped = anyMapped || IsMappedId(entry.second);
  // Bones of a file that is not of HIK type hold -1, so such a file ends here with success and an
  // unchanged stream.
  if (!anyMapped) return QV_OK;
  CNode* root = AsNode(stream.GetRootNode(0));
  if (!root) return QV_E_BAD_DATA;
  DropExtendedRootBones(*root, map);
  MotionIkProperties ik;
  QV_TRY(core.GetBoneProperties(ik));

  CPointer<CIkMan> manager(new (std::nothrow) CIkMan(2));
  if (!manager) return QV_E_OUT_OF_MEMORY;
  std::vector<CNode*> nodes;
  std::vector<std::int32_t> ids;
  CollectPreOrder(*root, map, nodes, ids);
  {
    // The scope spans the solver's set-up, so the controls are still on the nodes while the
    // character is created.
    CTemporaryControls temporary;
    for (CNode* node : nodes) {
      CPointer<CKeyframeControl> control(new (std::nothrow) CKeyframeControl);
      if (!control) return QV_E_OUT_OF_MEMORY;
      QV_TRY(node->AddControl(control.Get()));
      // Recorded after AddControl has succeeded, so the destructor removes just those controls
      // that were attached.
      temporary.Added.emplace_back(node, control);
    }
    QV_TRY(root->UpdateWorld(0, 0, 0.0f, true, 0));
    std::vector<CNode*> bones;
    std::vector<std::int32_t> boneIds;
    std::vector<CMatrix4<float>> binds;
    for (std::size_t i = 0; i < nodes.size(); ++i) {
      if (!IsMappedId(ids[i])) continue;
      // The three lists grow together and skip unmapped nodes, which keeps one index valid for
      // bone, id and bind matrix.
      bones.push_back(nodes[i]);
      boneIds.push_back(ids[i]);
      CMatrix4<float> m(nodes[i]->WorldRotate);
      m.SetTranslation(nodes[i]->WorldMatrix.GetTranslation());
      binds.push_back(m);
    }
    // Every mapped bone may lie below the extended root.
    if (bones.empty()) return QV_OK;
    QV_TRY(manager->SetBoneInfo(bones, boneIds, binds));
    QV_TRY(manager->CreateSolverCharacter());
  }
  // Both bounds matter: a list of 20 types sets properties 0 to 19 and leaves the rest as the
  // manager made them, while of 200 types those past 179 are ignored.
  for (std::uint32_t i = 0; i < kIkPropertyCount && i < ik.PropertyTypes.size(); ++i)
    manager->SetProperty(i, ik.PropertyTypes[i]);
  manager->EnableInverseJointElbow(ik.EnableInverseJointElbow);
  manager->EnableInverseJointKnee(ik.EnableInverseJointKnee);
  manager->SetAnkleHeightCompensationMode(ik.AnkleHeightCompensationMode);
  manager->SetAnkleProximityCompensationMode(ik.AnkleProximityCompensationMode);
  manager->SetHipsHeightCompensationMode(ik.HipsHeightCompensationMode);

  CPointer<CIkManData> data(new (std::nothrow) CIkManData);
  if (!data) return QV_E_OUT_OF_MEMORY;
  // The same data object goes on both roots below, so the two trees share one manager.
  data->IkMan = manager;
  QV_TRY(root->AddCustomData(data.Get()));
  if (stream.GetRootNodeCount() != 2) return QV_OK;
  CNode* second = AsNode(stream.GetRootNode(1));
  if (!second) return QV_E_BAD_DATA;
  QV_TRY(second->AddCustomData(data.Get()));
  CEffectorControl* effector = nullptr;
  for (CChainedControl* c = second->GetControl(); c && !effector; c = c->GetNextControl())
    if (c->IsKindOf(rtti::CEffectorControl)) effector = static_cast<CEffectorControl*>(c);
  if (!effector) return QV_NOTHING;
  // Keeps a reference across the move, because the node gives the control up before the manager
  // takes it.
  CPointer<CEffectorControl> hold(effector);
  effector->SetBoneRootAndMotionChannel(AsNode(second->ChildAt(0)), nullptr);
  QV_TRY(second->RemoveControl(effector));
  QV_TRY(manager->AddControl(effector));
  return QV_OK;
}

// Gathers the layer records into one custom data object and attaches it to the first layer control
// found in the motion clip channel of the second root's first child.
Result LoadLayeredMotion(const CProtobufMotionCore& core, CStream& stream) {
  if (stream.GetRootNodeCount() == 1) return QV_NOTHING;
  CNode* second = AsNode(stream.GetRootNode(1));
  if (!second) return QV_E_BAD_DATA;
  if (second->GetName() == u"QV_MotionWithLayerKeyFileRoot") return QV_NOTHING;
  std::vector<MotionLayerControlRecord> records;
  QV_TRY(core.GetLayerControlData(records));
  CPointer<CAnimationLayerControlData> layers(new (std::nothrow) CAnimationLayerControlData);
  if (!layers) return QV_E_OUT_OF_MEMORY;

  using Info = CAnimationLayerControlData::CLayerInfo;
  CAnimationLayerControlData::CLayerState current;
  for (const MotionLayerControlRecord& r : records) {
    for (std::size_t i = 0; i < r.LayerNames.size(); ++i) {
      Info info;
      info.Name = r.LayerNames[i];
      if (i < r.LayerColors.size()) info.Color = {r.LayerColors[i].R, r.LayerColors[i].G, r.LayerColors[i].B};
      if (i < r.LayerStates.size()) info.Editable = r.LayerStates[i];
      if (i < r.LayerActives.size()) info.Active = r.LayerActives[i];
      layers->AddLayerInfo(info);
    }
    Info base;
    base.Name = u"Base Motion";
    if (r.HasBaseMotion) {
      base.Color = {r.BaseMotionColor.R, r.BaseMotionColor.G, r.BaseMotionColor.B};
      base.Editable = r.BaseMotionState;
    }
    // Layer infos add up over the records, but the base motion is set again for each one and
    // current is overwritten, so the last record decides the current layer.
    layers->SetBaseMotionInfo(base);
    current.Index = static_cast<std::int32_t>(r.DataIndex);
    current.UseSubMotion = r.UseSubMotion;
  }
  layers->SetCurrentLayer(current);

  CNode* first = AsNode(second->ChildAt(0));
  if (!first) return QV_E_BAD_DATA;
  CRTSClipControl* channel = nullptr;
  QV_TRY(GetMotionClipChannel(first, channel));
  CRTSLayerControl* layer = nullptr;
  for (std::size_t i = 0; channel && !layer && i < channel->Layers.size(); ++i)
    if (CControl* source = channel->Layers[i].Get(); source && source->IsKindOf(rtti::CRTSLayerControl))
      layer = static_cast<CRTSLayerControl*>(source);
  // Also reached when no clip channel was found, since the loop does not run on a null channel.
  if (!layer) return QV_E_BAD_DATA;
  return layer->AddCustomData(layers.Get());
}

Result LoadProtobufMotionFile(const WString& path, CStream& stream, std::int32_t reserved, std::int32_t postLoad) {
  CProtobufMotionCore core;
  QV_TRY(core.Load(path, &stream, reserved, nullptr, postLoad));
  QV_TRY(LoadMotionWithIk(core, stream));
  QV_TRY(LoadLayeredMotion(core, stream));
  return QV_OK;
}

}  // namespace QV
