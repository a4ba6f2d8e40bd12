/*
 * Finds marker objects by name among the direct children of a character node, with one search
 * serving both lookups.
 */
#include "CharacterRoots.h"

namespace QV {

namespace {

constexpr std::uint32_t kCharacterCategory = 0x01000000u;

CSpatial* FindNamedRoot(CNode* node, const WString& name, bool nodesOnly) {
  // Only the top byte of CustomID counts: 0x01000005 passes, while 0x02000005 gives null before
  // any name is compared.
  if (node == nullptr || (node->CustomID & 0xFF000000u) != kCharacterCategory) return nullptr;
  for (std::size_t i = 0; i < node->GetChildCount(); ++i) {
    CSpatial* child = node->GetChild(i);
    if (child == nullptr || (nodesOnly && ObjectCast<CNode>(child) == nullptr)) continue;
    if (child->NameRef() == name) return child;
  }
  return node->NameRef() == name ? node : nullptr;
}

}  // namespace

CSpatial* FindExtendedRoot(CNode* node) { return FindNamedRoot(node, u"QV_ExtendedRoot", false); }
CSpatial* FindMotionRootMarker(CNode* node) { return FindNamedRoot(node, u"QV_MotionRoot", true); }

}  // namespace QV
