// Pruning the clip links that point outside what they belong to: after a
// spring bone is released, and before a character is saved.
#include <functional>
#include <set>
#include <vector>

#include "qv/character/ClipLinkData.h"
#include "qv/motion/ClipClearing.h"
#include "qv/object/Catalogue.h"
#include "qv/object/Helpers.h"
#include "qv/physics/SpringData.h"
#include "qv/scene/Node.h"

namespace QV {

namespace {

// Walks every clip-link record below the object (each once) and its links,
// last first, removing those that `keep` refuses.
Result PruneLinks(CBase& object, const std::function<bool(CBase* partner, std::int32_t kind)>& keep) {
  for (CClipLinkData* record : CollectDistinct<CClipLinkData>(object))
    for (std::size_t i = record->GetLinkCount(); i-- > 0;)
      if (!keep(record->GetLinkedObject(i), record->GetLinkType(i))) QV_TRY(record->RemoveLinkAt(i));
  return QV_OK;
}

// The node reached by climbing parents while the parent is not a world
// root (CustomID 0x0C000000 to 0x0C0000FF).
const CNode* TopNodeOf(const CNode& node) {
  const CNode* top = &node;
  while (auto* parent = ObjectCast<CNode>(top->GetParent())) {
    if (parent->CustomID - 0x0C000000u <= 255u) break;
    top = parent;
  }
  return top;
}

}  // namespace

Result PruneClipLinksOutside(CBase* object, CBase* scope) {
  if (object == nullptr) return QV_E_INVALID_ARG;
  std::set<CBase*> inside;
  const Result collected = CollectTelraObjectsIntoSet(inside, scope != nullptr ? scope : object, ObjectFilter());
  if (Failed(collected)) return collected;
  return PruneLinks(*object, [&](CBase* partner, std::int32_t kind) {
    return kind == LCT_GORVITA || (partner != nullptr && inside.count(partner) != 0);
  });
}

Result PruneClipLinksForSave(CBase* saved) {
  if (saved == nullptr) return QV_E_INVALID_ARG;
  std::set<const CBase*> springData;
  if (auto* node = ObjectCast<CNode>(saved)) {
    ObjectFilter filter;
    filter.Rtti = &rtti::CSpringData;
    std::vector<CBase*> found;
    node->CollectObjectsIf(found, node->CustomID, filter);
    springData.insert(found.begin(), found.end());
  }
  return PruneLinks(*saved, [&](CBase* partner, std::int32_t kind) {
    if (kind == LCT_GORVITA) return true;
    // A spring-state link stays while its spring data is saved with the
    // character.
    if (kind == LCT_SPRING_STATE) return partner != nullptr && springData.count(partner) != 0;
    auto* node = ObjectCast<CNode>(partner);
    return node != nullptr && TopNodeOf(*node) == saved;
  });
}

Result PrepareSpringDataForSave(CBase* object) {
  if (object == nullptr) return QV_E_INVALID_ARG;
  // The spring data the file holds: every one below the saved top node.
  CBase* top = object;
  if (auto* node = ObjectCast<CNode>(object)) top = const_cast<CNode*>(TopNodeOf(*node));
  const std::vector<CSpringData*> saved = CollectDistinct<CSpringData>(*top);
  const std::set<const CBase*> springData(saved.begin(), saved.end());
  return PruneLinks(*object, [&](CBase* partner, std::int32_t kind) {
    return kind != LCT_SPRING_STATE || (partner != nullptr && springData.count(partner) != 0);
  });
}

}  // namespace QV
