/*
 * Empties the soft-body clip controls that belong to a node. For most node types the search is
 * limited to the node's CustomID scope; for two types it covers all that the node collects and is
 * then narrowed by the parent of each controlled object. Both routes end in the same emptying
 * step.
 */
#include "qv/motion/SoftPhysicsChannels.h"

#include <new>
#include <vector>

#include "ClipPartClear.h"
#include "qv/physics/SoftBodyClipControl.h"

namespace QV {

namespace {

// The soft-body clip controls in the node's CustomID scope, each once.
std::set<CBase*> InScope(CNode& node) {
  ObjectFilter filter;
  filter.Rtti = &rtti::CPhysicsSoftClipControl;
  std::vector<CBase*> found;
  node.CollectObjectsIf(found, node.CustomID, filter);
  return std::set<CBase*>(found.begin(), found.end());
}

// Empties every channel fully; the first failure answers.
Result EmptyAll(const std::set<CBase*>& channels) {
  // Held while emptying: emptying one channel may release another.
  std::vector<CPointer<CPhysicsSoftClipControl>> held;
  for (CBase* object : channels)
    if (auto* channel = ObjectCast<CPhysicsSoftClipControl>(object)) held.emplace_back(channel);
  for (const auto& channel : held) QV_TRY(ClearClipPart(*channel, *channel, false));
  return QV_OK;
}

}  // namespace

Result CollectPhysicsSoftClipControls(std::set<CBase*>& out, CBase* object, const ObjectFilter& filter) {
  if (object == nullptr) return QV_NOTHING;
  // The filter is copied so that its class can be forced to soft clip controls without changing
  // the caller's; its other conditions still apply.
  ObjectFilter f = filter;
  f.Rtti = &rtti::CPhysicsSoftClipControl;
  std::vector<CBase*> found;
  object->CollectObjects(found, f);
  try {
    // Adds to the set without clearing it, and controls already in it stay single.
    out.insert(found.begin(), found.end());
  } catch (const std::bad_alloc&) {
    return QV_E_OUT_OF_MEMORY;
  }
  return QV_OK;
}

Result ClearSoftPhysicsChannels(CNode* node) {
  if (node == nullptr) return QV_E_NULL_CONTROL_OBJECT;
  const std::uint32_t type = node->GetCustomIdType();
  if (type != 0x01000100u && type != 0x01000400u)
    return EmptyAll(InScope(*node));
  std::set<CBase*> all;
  QV_TRY(CollectPhysicsSoftClipControls(all, node));
  std::set<CBase*> kept;
  for (CBase* object : all) {
    auto* control = ObjectCast<CControl>(object);
    auto* target = control != nullptr ? ObjectCast<CSpatial>(control->GetControlledObject()) : nullptr;
    auto* parent = target != nullptr ? ObjectCast<CNode>(target->GetParent()) : nullptr;
    // The parent of the controlled object is tested, not the object itself. With type 0x01000400,
    // a clip on an object under a 0x01000400 or 0x0F000000-category node is kept for emptying,
    // while one under a 0x01000100 node is left alone. Clips whose controlled object is no
    // CSpatial, or has no CNode parent, are left alone as well.
    if (parent != nullptr && (parent->GetCustomIdType() == type || parent->GetCustomIdCategory() == 0x0F000000u))
      kept.insert(object);
  }
  return EmptyAll(kept);
}

}  // namespace QV
