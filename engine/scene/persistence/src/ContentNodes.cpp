/*
 * Two upward searches share one parent walk and differ only in the CustomID range that stops it.
 * The downward pass first collects the spatial objects and then changes them.
 */
#include "qv/persistence/ContentNodes.h"

#include <vector>

#include "qv/object/Catalogue.h"
#include "qv/scene/Node.h"

namespace QV {

namespace {

// The walk shared by the two ancestor queries.
CNode* WalkUp(CNode* node, std::uint32_t low, std::uint32_t high) {
  while (true) {
    auto* parent = ObjectCast<CNode>(node->GetParent());
    if (!parent) return node;
    if (parent->CustomID >= low && parent->CustomID <= high) return node;
    node = parent;
  }
}

}  // namespace

Result FindAncestorByTypeCategory(CNode* node, CNode*& found) {
  if (!node) return QV_E_INVALID_ARG;
  found = WalkUp(node, 0x0C000000u, 0x0CFFFFFFu);
  return QV_OK;
}

// A parent with CustomID 0x0C000100 ends the wider search above but is passed over here, where the
// range stops at 0x0C0000FF.
CNode* FindTopBelowType0C(CNode* node) { return node ? WalkUp(node, 0x0C000000u, 0x0C0000FFu) : nullptr; }

Result SetRenderStateInGraph(CBase* object, std::int32_t renderState, bool sameType) {
  if (!object) return QV_E_NULL_CONTROL_OBJECT;
  ObjectFilter filter;
  filter.Rtti = &rtti::CSpatial;
  filter.Derived = true;
  std::vector<CBase*> found;
  auto* node = ObjectCast<CNode>(object);
  // The sameType restriction needs a CNode to take the CustomID from; for any other object it has
  // no effect.
  if (sameType && node)
    node->CollectObjectsIf(found, node->CustomID, filter);
  else
    object->CollectObjects(found, filter);
  for (CBase* each : found) {
    auto* spatial = static_cast<CSpatial*>(each);
    spatial->RenderState = renderState;
    spatial->SetModified(true);
  }
  return QV_OK;
}

}  // namespace QV
