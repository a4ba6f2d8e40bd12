// Older motion roots into the current layout, and the clean-up of layer-key
// motion roots.
#include <algorithm>
#include <cmath>
#include <map>
#include <new>
#include <set>

#include "qv/control/KeyframeClipControl.h"
#include "qv/control/RTSClipControl.h"
#include "qv/control/RTSLayerControl.h"
#include "qv/foundation/NameText.h"
#include "qv/kernel/KZKernel.h"
#include "qv/kernel/LegacyConversion.h"
#include "qv/object/Catalogue.h"
#include "qv/persistence/Stream.h"
#include "qv/scene/Node.h"

namespace QV {

namespace {

// The first object found from the object's first control of the class
// (exactly, or derived), with the name when given.
template <class T>
T* FindInControls(CSpatial& object, bool derived, const WString* name = nullptr) {
  CControl* first = object.GetControl();
  if (!first) return nullptr;
  ObjectFilter filter;
  filter.Rtti = &T::Rtti();
  filter.Derived = derived;
  filter.Name = name;
  CBase* found = first->FindObject(filter);
  return found ? static_cast<T*>(found) : nullptr;
}

template <class T>
void CollectOnce(CBase* root, const CRtti& rtti, bool derived, std::vector<T*>& out) {
  // Removes repeats within this call only; out is appended to and not searched, so two calls on
  // the same list can still repeat an object.
  if (!root) return;
  std::vector<CBase*> found;
  ObjectFilter filter;
  filter.Rtti = &rtti;
  filter.Derived = derived;
  root->CollectObjects(found, filter);
  std::set<CBase*> seen;
  for (CBase* o : found)
    if (seen.insert(o).second) out.push_back(static_cast<T*>(o));
}

CNode* FindExactNode(CBase* root, const WString& name) {
  if (!root) return nullptr;
  ObjectFilter filter;
  filter.Rtti = &CNode::Rtti();
  filter.Name = &name;
  return static_cast<CNode*>(root->FindObject(filter));
}

const char16_t* const kLegacyBipedBoneNames[] = {
    u"Head",   u"Neck",    u"UpperTorso", u"LowerTorso", u"RPelvis", u"RThigh",  u"RLowLeg",
    u"RFoot",  u"LPelvis", u"LThigh",     u"LLowLeg",    u"LFoot",   u"RCollar", u"RUpArm",
    u"RLowArm", u"RHand",  u"LCollar",    u"LUpArm",     u"LLowArm", u"LHand"};

// Fills in the hand and finger chains of one side. For QV_L_, the hand gets QV_L_Finger00,
// QV_L_Finger10 and so on to QV_L_Finger40 as children.
void AddFingerOrder(std::map<WString, std::vector<WString>>& order, const WString& side) {
  std::vector<WString> fingers;
  for (int f = 0; f < 5; ++f) fingers.push_back(side + u"Finger" + WString(1, u'0' + f) + u"0");
  order[side + u"Hand"] = fingers;
  for (int f = 0; f < 5; ++f)
    for (int j = 0; j < 2; ++j) {
      const WString base = side + u"Finger" + WString(1, u'0' + f);
      // Links each joint to the next one: for f = 1, Finger10 leads to Finger11 and Finger11 to
      // Finger12.
      order[base + WString(1, u'0' + j)] = {base + WString(1, u'1' + j)};
    }
}

// Maps a parent's name to the order its leading children should have. ReorderLegacyBoneChildren
// skips parents that are missing, so a skeleton need not have all of these bones.
std::map<WString, std::vector<WString>> LegacyBoneChildOrder() {
  std::map<WString, std::vector<WString>> order;
  order[u"QV_Hips"] = {u"QV_Pelvis", u"QV_Waist"};
  order[u"QV_Pelvis"] = {u"QV_L_Thigh", u"QV_R_Thigh"};
  for (const WString side : {u"QV_L_", u"QV_R_"}) {
    order[side + u"Thigh"] = {side + u"Calf"};
    order[side + u"Calf"] = {side + u"Foot"};
    order[side + u"Foot"] = {side + u"Toe"};
  }
  order[u"QV_Waist"] = {u"QV_Spine01"};
  order[u"QV_Spine01"] = {u"QV_Spine02"};
  order[u"QV_Spine02"] = {u"QV_Neck", u"QV_L_Clavicle", u"QV_R_Clavicle", u"QV_L_Ribs", u"QV_R_Ribs"};
  order[u"QV_Neck"] = {u"QV_Head"};
  for (const WString side : {u"QV_L_", u"QV_R_"}) {
    order[side + u"Clavicle"] = {side + u"UpperArm"};
    order[side + u"UpperArm"] = {side + u"Forearm"};
    order[side + u"Forearm"] = {side + u"Hand"};
    AddFingerOrder(order, side);
  }
  return order;
}

}  // namespace

Result RenameSceneRootToMotionRoot(CNode* root) {
  if (root && root->NameRef() == u"Scene Root") root->SetName(u"MotionRoot");
  return QV_OK;
}

Result PruneKeyframeClipRecords(CSpatial* object) {
  if (!object) return QV_NOTHING;
  auto* control = FindInControls<CKeyframeClipControl>(*object, false);
  if (!control) return QV_NOTHING;
  // When the only clip is an unused one, meaning its ValueB is 0, the whole control goes.
  if (control->Clips.size() == 1 && control->Clips[0].ValueB == 0) return object->RemoveControl(control);
  // Every record is visited; each placement is renumbered to the position
  // its clip holds after the unused ones are gone, and placements of a
  // removed clip go with it.
  std::vector<std::int32_t> newIndex(control->Clips.size(), -1);
  std::vector<CKeyframeClipControl::Clip> kept;
  for (std::size_t i = 0; i < control->Clips.size(); ++i) {
    if (control->Clips[i].ValueB == 0) continue;
    // With ValueB 5, 0, 7 the new indices are 0, -1, 1, so a placement of clip 2 then names clip
    // 1, and a placement of clip 1 is erased.
    newIndex[i] = static_cast<std::int32_t>(kept.size());
    kept.push_back(control->Clips[i]);
    kept.back().ValueA = newIndex[i];
  }
  // Nothing was dropped, so the control keeps its data and is not marked as modified.
  if (kept.size() == control->Clips.size()) return QV_OK;
  control->Clips = std::move(kept);
  auto& placements = control->ClipPlacements;
  // Runs from the end because erasing shifts the later placements. An index outside the old clip
  // list is left as it stands.
  for (std::size_t p = placements.size(); p-- > 0;) {
    const std::int32_t index = placements[p].ClipIndex;
    if (index >= 0 && static_cast<std::size_t>(index) < newIndex.size()) {
      if (newIndex[static_cast<std::size_t>(index)] < 0)
        placements.erase(placements.begin() + static_cast<std::ptrdiff_t>(p));
      else
        placements[p].ClipIndex = newIndex[static_cast<std::size_t>(index)];
    }
  }
  control->SetModified(true);
  return QV_OK;
}

// Turns a keyframe clip control into a clip control with one layer for each clip that can be
// extracted and one key for each placement. The new control is attached before it is filled, and
// the old one is removed last.
Result ConvertKeyframeClipControl(CSpatial* object) {
  if (!object) return QV_E_INVALID_ARG;
  // This pointer keeps the old control alive through its removal from the object at the end.
  CPointer<CKeyframeClipControl> old(FindInControls<CKeyframeClipControl>(*object, false));
  if (!old) return QV_NOTHING;
  // Without keys there is nothing to carry over, so the control is just removed.
  if (old->GetKeyCount() == 0) return object->RemoveControl(old.Get());
  const auto placements = old->ClipPlacements;
  const std::size_t clipCount = old->Clips.size();
  CPointer<CRTSClipControl> clip(new (std::nothrow) CRTSClipControl);
  if (!clip) return QV_E_OUT_OF_MEMORY;
  QV_TRY(object->AddControl(clip.Get()));
  for (std::size_t i = 0; i < clipCount; ++i) {
    CPointer<CKeyframeControl> extracted = old->ExtractClip(i);
    if (extracted) QV_TRY(clip->AddClip(extracted.Get(), true));
  }
  const auto layers = static_cast<std::int32_t>(clip->Layers.size());
  for (const auto& placement : placements) {
    CClipKey key;
    key.Time = static_cast<QVTime>(std::lround(placement.PlaceTime));
    // Clips that yield nothing add no layer, so a placement's index can exceed the layers made. It
    // is limited to the last one: index 5 with three layers becomes 2.
    key.ClipID = std::min(placement.ClipIndex, layers - 1);
    key.LoopCount = static_cast<float>(placement.PlaceLoopCount);
    key.Priority = 200.0f;
    QV_TRY(clip->SetClipKey(key));
  }
  // Without placements a single key at time zero names the first layer, so the clip still has
  // something to play.
  if (placements.empty()) {
    CClipKey key;
    key.Time = 0;
    key.ClipID = 0;
    key.Priority = 200.0f;
    QV_TRY(clip->SetClipKey(key));
  }
  if (clipCount == 0) {
    CPointer<CKeyframeControl> rest(new (std::nothrow) CKeyframeControl);
    if (!rest) return QV_E_OUT_OF_MEMORY;
    // With no clips at all, one layer is built that holds the object's present Basis at time zero.
    QV_TRY(rest->SetKeyAt(0, object->Basis, TT_NONE, 50.0f));
    QV_TRY(clip->AddClip(rest.Get(), false));
  }
  return object->RemoveControl(old.Get());
}

Result ConvertChannelLayerKZ5(CNode* root) {
  if (!root) return QV_E_INVALID_ARG;
  std::vector<CSpatial*> objects;
  // The objects are listed before the loop changes any controls, so those changes can't disturb
  // the search.
  CollectOnce(root, CSpatial::Rtti(), true, objects);
  const WString layerName = u"ChannelLayerKZ5";
  for (CSpatial* object : objects) {
    // Pruning comes before the conversion, so unused clips don't become layers of the new control.
    QV_TRY(PruneKeyframeClipRecords(object));
    if (auto* node = ObjectCast<CNode>(object)) QV_TRY(EnsureLeadingKeyframeControl(node));
    QV_TRY(ConvertKeyframeClipControl(object));
    auto* keys = FindInControls<CKeyframeControl>(*object, false);
    auto* layer = FindInControls<CRTSLayerControl>(*object, false, &layerName);
    // A keyframe control without keys gets one that holds the present Basis, unless the object has
    // a layer control named ChannelLayerKZ5. Its Frequency is set back to 1 first.
    if (keys && keys->GetKeyCount() == 0 && !layer) {
      keys->Frequency = 1.0f;
      keys->SetModified(true);
      QV_TRY(keys->SetKeyAt(0, object->Basis, TT_NONE, 50.0f));
    }
  }
  return QV_OK;
}

Result NormalizeKeyframeTimeScale(CNode* root) {
  if (!root) return QV_E_INVALID_ARG;
  std::vector<CKeyframeControl*> controls;
  CollectOnce(root, CKeyframeControl::Rtti(), true, controls);
  // CollectOnce lists a control reached by several paths a single time, so its frequency is baked
  // once and not again for every path.
  for (CKeyframeControl* control : controls) control->BakeFrequency();
  return QV_OK;
}

bool HasLegacyBipedBones(CNode* root) {
  if (!root) return false;
  for (const char16_t* name : kLegacyBipedBoneNames) {
    CNode* found = FindExactNode(root, name);
    // One missing name, or a match of a class derived from CNode, is enough for the answer no.
    if (!found || &found->GetRtti() != &CNode::Rtti()) return false;
  }
  return true;
}

Result RenameLegacyRoots(CNode* root) {
  // Either root may be missing; the other is still renamed.
  CNode* motion = FindExactNode(root, u"MotionRoot");
  CNode* bones = FindExactNode(root, u"BoneRoot");
  if (motion) motion->SetName(u"QV_MotionRoot");
  if (bones) bones->SetName(u"QV_BoneRoot");
  return QV_OK;
}

Result ReorderLegacyBoneChildren(CNode* root) {
  if (!root) return QV_OK;
  const WString motionName = u"QV_MotionRoot";
  auto* motion = static_cast<CNode*>(root->FindChild(&motionName, &CNode::Rtti(), false, false));
  if (!motion) return QV_OK;
  for (const auto& [parentName, children] : LegacyBoneChildOrder()) {
    CNode* parent = FindExactNode(motion, parentName);
    if (!parent) continue;
    for (std::size_t i = 0; i < children.size(); ++i) {
      // Slots before i are already settled, so the search starts at i. If Pelvis, Waist is wanted
      // and Waist, X, Pelvis is present, the first swap gives Pelvis, X, Waist and the second
      // Pelvis, Waist, X.
      for (std::size_t j = i; j < parent->GetChildCount(); ++j) {
        CSpatial* child = parent->GetChild(j);
        if (child && ObjectCast<CNode>(child) && child->NameRef() == children[i]) {
          if (j != i) parent->SwapChildren(i, j);
          break;
        }
      }
    }
  }
  return QV_OK;
}

Result WrapMotionRootInFileRoot(CStream& stream) {
  auto* root = ObjectCast<CNode>(stream.GetRootNode(0));
  if (!root) return QV_E_BAD_DATA;
  // A stream that is already wrapped is left alone, so a second call does not add another root.
  if (root->NameRef() == u"QV_MotionFileRoot") return QV_NOTHING;
  if (root->NameRef() != u"QV_MotionRoot") return QV_E_BAD_DATA;
  // Keeps the old root alive while it moves from the stream's slot to below the new node.
  CPointer<CNode> hold(root);
  CPointer<CNode> file(new (std::nothrow) CNode);
  if (!file) return QV_E_OUT_OF_MEMORY;
  file->SetName(u"QV_MotionFileRoot");
  // The new root takes over the CustomID because searches such as the one in
  // RenameMotionClipControls start from the id of the root they are given.
  file->CustomID = root->CustomID;
  file->SetModified(true);
  QV_TRY(file->AttachChild(root));
  return stream.SetRootNodeAt(0, file.Get());
}

// ---- Layer-key roots.

Result SanitizeMotionObjectNames(CNode* root) {
  if (!root) return QV_OK;
  for (const CRtti* rtti : {&rtti::CNode, &rtti::CTriMesh, &rtti::CMaterial}) {
    std::vector<CBase*> objects;
    CollectOnce(root, *rtti, false, objects);
    for (CBase* object : objects) {
      // The name is cleaned and the object marked as modified even when the text comes out the
      // same.
      object->SetName(MakeValidFileName(object->NameRef()));
      object->SetModified(true);
    }
  }
  // Images lose their folder and extension. Images that a script names
  // keep their names; script data is not part of the content this kernel
  // reads, so none is spared here.
  std::vector<CBase*> images;
  CollectOnce(root, rtti::CImage, false, images);
  for (CBase* image : images) {
    // The folder and extension must go first, while the separators are still in the name:
    // maps\skin.png becomes skin.
    image->SetName(MakeValidFileName(GetFileTitle(image->NameRef())));
    image->SetModified(true);
  }
  return QV_OK;
}

Result RenameMotionClipControls(CNode* root) {
  if (!root) return QV_OK;
  std::vector<CBase*> found;
  ObjectFilter filter;
  filter.Rtti = &CNode::Rtti();
  filter.Derived = true;
  root->CollectObjectsIf(found, root->CustomID, filter);
  std::set<CBase*> seen;
  for (CBase* object : found) {
    if (!seen.insert(object).second) continue;
    ObjectFilter clipFilter;
    clipFilter.Rtti = &CRTSClipControl::Rtti();
    // Only the first clip control found from a node is renamed.
    auto* clip = static_cast<CRTSClipControl*>(object->FindObject(clipFilter));
    if (clip && clip->NameRef() != u"MotionChannel") clip->SetName(u"MotionChannel");
  }
  return QV_OK;
}

// Removes sticky keys that repeat the Enable value of the key before them, since they change
// nothing.
Result CollapseRedundantStickyKeys(CNode* node) {
  if (!node) return QV_E_BAD_DATA;
  CNode* work = nullptr;
  // For the category 0x01000000 the work is limited to the subtree of QV_MotionRoot, otherwise to
  // the object's root; if neither is found, the given node serves.
  if (node->GetCustomIdCategory() == 0x01000000u) work = FindExactNode(node, u"QV_MotionRoot");
  else work = node->GetObjectRoot(0xFFFFFFFFu);
  if (!work) work = node;
  std::vector<CNode*> nodes;
  CollectOnce(work, CNode::Rtti(), false, nodes);
  if (CNode* extended = FindExactNode(node, u"QV_ExtendedRoot")) CollectOnce(extended, CNode::Rtti(), false, nodes);
  // The two searches above can overlap and nodes can share controls; the set makes sure each
  // control is handled once.
  std::set<CKeyframeControl*> controls;
  for (CNode* n : nodes) {
    CControl* first = n->GetControl();
    if (!first) continue;
    std::vector<CKeyframeControl*> keys;
    CollectOnce(first, CKeyframeControl::Rtti(), false, keys);
    controls.insert(keys.begin(), keys.end());
  }
  for (CKeyframeControl* control : controls) {
    const auto& sticky = control->GetStickyKeys();
    std::vector<std::uint64_t> redundant;
    // Enable values 1, 1, 0, 0, 1 mark indices 1 and 3, which leaves 1, 0, 1. The first key always
    // stays.
    for (std::size_t j = 1; j < sticky.size(); ++j)
      if (sticky[j].Enable == sticky[j - 1].Enable) redundant.push_back(j);
    // Removing the highest index first keeps the remaining collected indices valid.
    for (std::size_t k = redundant.size(); k-- > 0;) QV_TRY(control->RemoveStickyKeyAt(redundant[k]));
  }
  return QV_OK;
}

}  // namespace QV
