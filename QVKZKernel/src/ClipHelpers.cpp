/*
 * Edits the layers and keys of a clip part in place, and gathers objects of one class from a
 * node's subtree into a caller's set. The clip functions report through a Result and can leave
 * part of their work done when a step fails. Three of the Collect functions pass on the Result of
 * CollectWithin, which runs the search and merges what it finds into the set, so one set can
 * gather from several calls.
 */
#include "qv/kernel/ClipHelpers.h"

#include <new>
#include <vector>

#include "qv/control/RTSClipControl.h"
#include "qv/object/Catalogue.h"
#include "qv/scene/Node.h"

namespace QV {

Result InsertOrReplaceClipKey(ClipPart& clip, CClipKey key) {
  try {
    return clip.SetClipKey(std::move(key));
  } catch (const std::bad_alloc&) {
    return QV_E_OUT_OF_MEMORY;
  }
}

// Works in two passes: the keys mark the layers in use, then the unmarked ones are removed. With
// four layers and keys that name 0 and 2, layers 3 and 1 go, in that order.
Result RemoveUnusedClipControls(ClipPart& clip, bool spareStatic) {
  const std::size_t n = clip.Layers.size();
  std::vector<bool> used(n, false);
  for (const CClipKey& key : clip.Keys) {
    // Keys come from files: one that names no control is bad data, not an
    // index to follow.
    if (key.ClipID < 0 || static_cast<std::size_t>(key.ClipID) >= n) return QV_E_BAD_DATA;
    CControl* source = clip.Layers[static_cast<std::size_t>(key.ClipID)].Get();
    if (!source) return QV_E_BAD_DATA;
    used[static_cast<std::size_t>(key.ClipID)] = true;
    if (auto* nested = ObjectCast<CRTSClipControl>(source)) {
      // The nested clip is pruned first, so only the layers it still holds afterwards count as
      // used in the outer clip.
      QV_TRY(RemoveUnusedClipControls(*nested, spareStatic));
      for (const auto& inner : nested->Layers) {
        if (!inner) return QV_E_BAD_DATA;
        // A control can be listed both here and in the nested clip; its outer slot then stays
        // although no outer key names it.
        for (std::size_t j = 0; j < n; ++j)
          if (clip.Layers[j].Get() == inner.Get()) used[j] = true;
      }
    }
  }
  bool removed = false;
  // Going from the end keeps the lower indices valid after a removal, so they still match the
  // positions in used.
  for (std::size_t j = n; j-- > 0;) {
    if (used[j]) continue;
    // ControlStatic may be shorter than Layers; a layer without an entry counts as not static.
    const bool isStatic = j < clip.ControlStatic.size() && clip.ControlStatic[j];
    if (spareStatic && isStatic) continue;
    CControl* control = clip.Layers[j].Get();
    if (control) {
      QV_TRY(clip.RemoveLayer(control));
    } else {
      // An empty slot has no control to hand to RemoveLayer, so the slot and its static flag are
      // erased together to keep both lists aligned.
      clip.Layers.erase(clip.Layers.begin() + static_cast<std::ptrdiff_t>(j));
      if (j < clip.ControlStatic.size()) clip.ControlStatic.erase(clip.ControlStatic.begin() + static_cast<std::ptrdiff_t>(j));
    }
    removed = true;
  }
  (void)removed;  // RemoveLayer marks the owner changed
  return QV_OK;
}

Result ClearClip(ClipPart& clip) {
  QV_TRY(clip.RemoveAllLayers(false));
  clip.Keys.clear();
  clip.ControlStatic.clear();
  return QV_OK;
}

namespace {

Result CollectWithin(std::set<CBase*>& set, CNode* root, const CRtti& rtti, const WString* name, bool derived,
                     NameCompareFn compare, bool marked, bool sameObject) {
  if (!root) return QV_NOTHING;
  ObjectFilter filter;
  filter.Rtti = &rtti;
  filter.Name = name;
  filter.Derived = derived;
  filter.Compare = compare;
  filter.OnlyMarked = marked;
  std::vector<CBase*> found;
  // With sameObject the search also gets the root's CustomID; otherwise the filter alone decides.
  if (sameObject) root->CollectObjectsIf(found, root->CustomID, filter);
  else root->CollectObjects(found, filter);
  try {
    set.insert(found.begin(), found.end());
  } catch (const std::bad_alloc&) {
    return QV_E_OUT_OF_MEMORY;
  }
  return QV_OK;
}

}  // namespace

Result CollectShareControlsIntoSet(std::set<CBase*>& set, CNode* root, const WString* name, bool derived,
                                   NameCompareFn compare, bool marked) {
  return CollectWithin(set, root, rtti::CShareControl, name, derived, compare, marked, true);
}

Result CollectStandardMaterialsIntoSet(std::set<CBase*>& set, CNode* root, const WString* name, bool derived,
                                       NameCompareFn compare, bool marked) {
  return CollectWithin(set, root, rtti::CStandardMaterial, name, derived, compare, marked, true);
}

// Here marked comes before compare, the reverse of the two functions above.
Result CollectLuaRawDataIntoSet(std::set<CBase*>& set, CNode* root, const WString* name, bool derived, bool marked,
                                NameCompareFn compare) {
  return CollectWithin(set, root, rtti::CLuaRawData, name, derived, compare, marked, false);
}

// The result is dropped, so a caller can't tell a null root from a search that found nothing.
void CollectNodesIntoPointerSet(std::set<CBase*>& set, CNode* root, const WString* name, bool derived, bool marked,
                                NameCompareFn compare) {
  CollectWithin(set, root, rtti::CNode, name, derived, compare, marked, false);
}

CBase* FindDeformDataIf(CNode* root, const WString* name, bool derived, bool marked, NameCompareFn compare,
                        std::function<bool(std::uint32_t, std::uint32_t)> filter) {
  if (!root) return nullptr;
  ObjectFilter f;
  f.Rtti = &rtti::CDeformData;
  f.Name = name;
  f.Derived = derived;
  f.Compare = compare;
  f.OnlyMarked = marked;
  return root->FindObjectIf(f, root->CustomID, filter);
}

}  // namespace QV
