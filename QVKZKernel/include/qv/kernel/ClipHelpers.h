// Operations on the clip part of RTS clip controls, collections of one class
// within a root's nodes, and the deform-data lookup, shared by the kernel's
// conversions, the motion kit and the FBX take import.
#pragma once

#include <functional>
#include <set>

#include "qv/control/Clip.h"
#include "qv/control/ClipKey.h"
#include "qv/foundation/Result.h"
#include "qv/object/Base.h"

namespace QV {

class CNode;
using ClipPart = CClipBase<CClipKey>;

// Inserts the key at its time, or replaces the key there (an unset
// transition type keeps the old key's transition).
Result InsertOrReplaceClipKey(ClipPart& clip, CClipKey key);
// Removes the layered controls that no key uses (also through nested clip
// controls that stand in the list too); with spareStatic a static control
// stays. A key naming no control of the list answers 0x80000005.
Result RemoveUnusedClipControls(ClipPart& clip, bool spareStatic);
Result ClearClip(ClipPart& clip);

// Objects of one class within the root's nodes (the nodes with the root's
// CustomID), added to the set; 1 for a null root.
Result CollectShareControlsIntoSet(std::set<CBase*>& set, CNode* root, const WString* name, bool derived,
                                   NameCompareFn compare, bool marked);
Result CollectStandardMaterialsIntoSet(std::set<CBase*>& set, CNode* root, const WString* name, bool derived,
                                       NameCompareFn compare, bool marked);
// The same over the whole subtree.
Result CollectLuaRawDataIntoSet(std::set<CBase*>& set, CNode* root, const WString* name, bool derived, bool marked,
                                NameCompareFn compare);
void CollectNodesIntoPointerSet(std::set<CBase*>& set, CNode* root, const WString* name, bool derived, bool marked,
                                NameCompareFn compare);
// The first deform data within the root's nodes that the filter accepts.
CBase* FindDeformDataIf(CNode* root, const WString* name, bool derived, bool marked, NameCompareFn compare,
                        std::function<bool(std::uint32_t, std::uint32_t)> filter);

}  // namespace QV
