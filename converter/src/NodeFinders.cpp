/*
 * Works out which node and control carry a node's motion and which nodes take part in it. The
 * category of a node's custom id selects the bone root or the object root as the owner, while
 * equality of the full id limits how far a subtree walk reaches. The collecting functions append
 * to the caller's list, keep its earlier entries and add no node twice. For a null node the
 * functions returning a Result report bad data, and the others give null or false.
 */
#include "qv/converter/NodeFinders.h"

#include <algorithm>
#include <set>

#include "StepSupport.h"
#include "qv/control/RTSClipControl.h"
#include "qv/control/RTSLayerControl.h"
#include "qv/control/ShareControl.h"
#include "qv/object/Helpers.h"
#include "qv/scene/Node.h"
#include "qv/scene/TriMesh.h"

namespace QV::Convert {
namespace {

const WString kBoneRootName = u"QV_BoneRoot";
const WString kPivotNodeName = u"_Object_Pivot_Node_";

// The node and, in pre-order, every node below it of the node's kind.
void AppendNodesOfKind(CNode* node, std::uint32_t kind, std::vector<CNode*>& list, std::set<CNode*>& seen) {
  // A node already listed stops the walk here, so its subtree is not entered again either.
  if (!seen.insert(node).second) return;
  list.push_back(node);
  for (std::size_t i = 0; i < node->GetChildCount(); ++i) {
    CSpatial* child = node->GetChild(i);
    // A child with another id ends its branch, so matching nodes deeper below it are not reached.
    if (child && child->IsKindOf(rtti::CNode) && static_cast<CNode*>(child)->CustomID == kind)
      AppendNodesOfKind(static_cast<CNode*>(child), kind, list, seen);
  }
}

}  // namespace

CNode* FindBoneRoot(CNode* node) {
  if (!node || node->GetCustomIdCategory() != 0x01000000u) return nullptr;
  // The search below the node comes first; the node itself counts as the bone root only when
  // nothing is found there.
  if (CSpatial* child = node->FindChild(&kBoneRootName, &rtti::CNode, true, false)) return static_cast<CNode*>(child);
  return node->NameRef() == kBoneRootName ? node : nullptr;
}

CNode* FindMotionOwner(CNode* node) {
  if (!node) return nullptr;
  const std::uint32_t category = node->GetCustomIdCategory();
  if (category == 0x01000000u) return FindBoneRoot(node);
  if (category == 0x09000000u || category == 0x0B000000u) return nullptr;
  return node->GetObjectRoot(0xFFFFFFFFu);
}

bool IsMotionTopNode(CNode* node) {
  if (!node) return false;
  const std::uint32_t category = node->GetCustomIdCategory();
  if (category == 0x01000000u) return FindBoneRoot(node) == node;
  if (category != 0x02000000u && category != 0x03000000u) return false;
  const CSpatial* parent = node->GetParent();
  // The top node is where a run of equal ids begins: it has no parent, or one that is not a node
  // or has a different id.
  return !parent || !parent->IsKindOf(rtti::CNode) || static_cast<const CNode*>(parent)->CustomID != node->CustomID;
}

Result FindMotionLayerControl(CNode* node, CRTSControl*& control) {
  control = nullptr;
  if (!node) return QV_E_BAD_DATA;
  // The first named control that exists decides. A RootChannelLayer with fewer than two layers
  // fails at once and does not fall through to FaceLayer or MotionChannel.
  if (auto* layer = FindNamedControl<CRTSLayerControl>(node, u"RootChannelLayer", false)) {
    if (layer->GetLayerCount() < 2) return QV_E_BAD_DATA;
    control = layer->GetLayer(1);
  } else if (auto* face = FindNamedControl<CRTSLayerControl>(node, u"FaceLayer", false)) {
    control = face->GetLayer(0);
  } else {
    control = FindNamedControl<CRTSClipControl>(node, u"MotionChannel", true);
  }
  return control ? QV_OK : QV_E_BAD_DATA;
}

Result CollectBoneNodes(CNode* node, std::vector<CNode*>& list) {
  if (!node) return QV_E_BAD_DATA;
  CSpatial* found = node->FindChild(&kBoneRootName, &rtti::CNode, true, false);
  if (!found) return QV_E_BAD_DATA;
  CNode* boneRoot = static_cast<CNode*>(found);
  std::set<CNode*> seen(list.begin(), list.end());
  const std::size_t first = list.size();
  AppendNodesOfKind(boneRoot, boneRoot->CustomID, list, seen);
  // Only nodes appended by this call count as share sources; entries the caller already had do
  // not.
  std::set<CNode*> own(list.begin() + static_cast<std::ptrdiff_t>(first), list.end());

  std::vector<CBase*> shares;
  ObjectFilter derived;
  derived.Derived = true;
  CollectObjectsOfClass(boneRoot, rtti::CShareControl, shares, false, derived);
  std::set<CNode*> copying;
  for (CBase* object : shares) {
    auto* share = static_cast<CShareControl*>(object);
    CTelra* owner = share->GetControlledObject();
    if (!owner || !owner->IsKindOf(rtti::CNode)) continue;
    for (const CShareReference& ref : share->GetReferences()) {
      CSpatial* source = ref.Reference;
      if (source && source->IsKindOf(rtti::CNode) && own.count(static_cast<CNode*>(source))) {
        // One reference into the collected bones is enough to mark the share control's owner as a
        // copy of another bone.
        copying.insert(static_cast<CNode*>(owner));
        break;
      }
    }
  }
  // Erasing starts at the call's first new entry. With three entries beforehand, indices 0 to 2
  // stay even if one of them is marked.
  list.erase(std::remove_if(list.begin() + static_cast<std::ptrdiff_t>(first), list.end(),
                            [&](CNode* n) { return copying.count(n) != 0; }),
             list.end());
  return QV_OK;
}

Result CollectMotionNodes(CNode* node, std::vector<CNode*>& list) {
  if (!node) return QV_E_BAD_DATA;
  std::set<CNode*> seen(list.begin(), list.end());
  const std::size_t first = list.size();
  AppendNodesOfKind(node, node->CustomID, list, seen);
  // Pivot nodes go only after the walk, so the nodes below them stay listed. Going backwards keeps
  // the remaining indices valid: with first 2 and size 5 it visits 4, 3 and 2.
  for (std::size_t i = list.size(); i-- > first;)
    if (list[i]->NameRef() == kPivotNodeName) list.erase(list.begin() + static_cast<std::ptrdiff_t>(i));
  return QV_OK;
}

bool IsMeshHolder(const CNode* node) {
  if (!node) return false;
  const CSpatial* parentSpatial = node->GetParent();
  if (!parentSpatial || !parentSpatial->IsKindOf(rtti::CNode)) return false;
  const auto* parent = static_cast<const CNode*>(parentSpatial);
  // The holder must share its parent's id or have exactly 0x13000000, and its single child must be
  // the mesh.
  if (node->CustomID != parent->CustomID && node->CustomID != 0x13000000u) return false;
  if (node->GetChildCount() != 1) return false;
  const CSpatial* child = node->GetChild(0);
  return child && child->IsKindOf(rtti::CTriMesh);
}

}  // namespace QV::Convert
