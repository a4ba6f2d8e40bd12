/*
 * Gathers objects of one class from a scene object by filling an ObjectFilter and running it over
 * that object. Two shared helpers do the work: one for clip controls, where subclasses count, and
 * one for a node's CustomID scope, where the caller sets name, class match and marking. The public
 * functions supply the class record and the container. Results are added to what the container
 * holds, a null object yields QV_NOTHING, and running out of memory is returned as a result code.
 */
#include "qv/motion/ChannelCollections.h"
#include "qv/motion/ChannelTree.h"

#include <algorithm>
#include <new>
#include <utility>

#include "qv/audio/AudioSource.h"
#include "qv/control/RTSLayerControl.h"
#include "qv/datacontrols/DataClipControl.h"
#include "qv/materials/MaterialControls.h"
#include "qv/scene/Node.h"

namespace QV {

namespace {

// A node answers the objects of its subtree in its CustomID scope; any other
// object its own collection.
Result CollectClipControls(CBase* object, const CRtti& record, std::set<CBase*>& out) {
  if (object == nullptr) return QV_NOTHING;
  ObjectFilter f;
  f.Rtti = &record;
  f.Derived = true;
  try {
    std::vector<CBase*> found;
    if (auto* node = ObjectCast<CNode>(object))
      node->CollectObjectsIf(found, node->CustomID, f);
    else
      object->CollectObjects(found, f);
    // The set drops repeats, both within this search and against what the caller passed in.
    out.insert(found.begin(), found.end());
  } catch (const std::bad_alloc&) {
    return QV_E_OUT_OF_MEMORY;
  }
  return QV_OK;
}

// The objects of the class in the node's CustomID scope, each handed to
// `insert`.
template <class Insert>
Result CollectInScope(CNode* node, const CRtti& record, const WString* name, bool exactClass, NameCompareFn compare,
                      bool onlyMarked, Insert insert) {
  if (node == nullptr) return QV_NOTHING;
  ObjectFilter f;
  f.Name = name;
  f.Compare = compare;
  f.Rtti = &record;
  // The filter's flag is the opposite of the parameter: exactClass turns off the match on
  // subclasses.
  f.Derived = !exactClass;
  f.OnlyMarked = onlyMarked;
  try {
    std::vector<CBase*> found;
    node->CollectObjectsIf(found, node->CustomID, f);
    // Runs inside the try block so that an allocation failure in the caller's container is also
    // turned into QV_E_OUT_OF_MEMORY.
    for (CBase* b : found) insert(b);
  } catch (const std::bad_alloc&) {
    return QV_E_OUT_OF_MEMORY;
  }
  return QV_OK;
}

}  // namespace

Result CollectMaterialLightClipControls(CBase* object, std::set<CBase*>& out) {
  return CollectClipControls(object, rtti::CMaterialLightClipControl, out);
}

Result CollectMaterialTextureClipControls(CBase* object, std::set<CBase*>& out) {
  return CollectClipControls(object, rtti::CMaterialTextureClipControl, out);
}

Result CollectMaterialUvClipControls(CBase* object, std::set<CBase*>& out) {
  return CollectClipControls(object, rtti::CMaterialUvClipControl, out);
}

Result CollectCameraFovClipControls(CBase* object, std::set<CBase*>& out) {
  return CollectClipControls(object, rtti::CCameraFovClipControl, out);
}

Result CollectCameraRtsClipControls(const CTelra* object, std::set<CRTSClipControl*>& out) {
  std::set<CBase*> found;
  // The shared helper takes a non-const object, hence the cast. Its results go into a local set
  // first because the caller's set has a different element type.
  const Result collected = CollectClipControls(const_cast<CTelra*>(object), rtti::CCameraRTSClipControl, found);
  if (collected != QV_OK) return collected;
  try {
    // The downcast needs no check, since the filter let through only camera transform clip
    // controls and their subclasses.
    for (CBase* b : found) out.insert(static_cast<CRTSClipControl*>(b));
  } catch (const std::bad_alloc&) {
    return QV_E_OUT_OF_MEMORY;
  }
  return QV_OK;
}

Result CollectSpatialsInScope(std::set<CBase*>& out, CNode* node, const WString* name, bool exactClass,
                              NameCompareFn compare, bool onlyMarked) {
  return CollectInScope(node, rtti::CSpatial, name, exactClass, compare, onlyMarked,
                        [&](CBase* b) { out.insert(b); });
}

Result CollectAudioSourcesInScope(std::vector<CAudioSource*>& out, CNode* node, const WString* name, bool exactClass,
                                  NameCompareFn compare, bool onlyMarked) {
  return CollectInScope(node, rtti::CAudioSource, name, exactClass, compare, onlyMarked, [&](CBase* b) {
    auto* source = static_cast<CAudioSource*>(b);
    // A vector keeps the order in which sources were found, so repeats are filtered by a linear
    // search that also covers sources the caller put there.
    if (std::find(out.begin(), out.end(), source) == out.end()) out.push_back(source);
  });
}

CPointer<CDataClipControl> AsDataClipControl(CPointer<CBase> held) { return HeldAs<CDataClipControl>(std::move(held)); }

CPointer<CRTSLayerControl> AsRtsLayerControl(CPointer<CBase> held) { return HeldAs<CRTSLayerControl>(std::move(held)); }

}  // namespace QV
