// Collections over an object's channels and parts: the clip controls of one
// material clip class, the spatials and audio sources in a node's CustomID
// scope, and the counted-pointer adapters that keep a held object only when
// it is of the wanted class.
#pragma once

#include <set>
#include <vector>

#include "qv/foundation/Result.h"
#include "qv/object/Base.h"
#include "qv/object/Handle.h"

namespace QV {

class CAudioSource;
class CDataClipControl;
class CNode;
class CRTSLayerControl;

// The clip controls of the class in a node's subtree that share the node's
// CustomID, or, for any other object, those that the object's own
// collection answers. 1 for a null object; 0x80000002 when the set cannot
// grow.
Result CollectMaterialLightClipControls(CBase* object, std::set<CBase*>& out);
Result CollectMaterialTextureClipControls(CBase* object, std::set<CBase*>& out);
Result CollectMaterialUvClipControls(CBase* object, std::set<CBase*>& out);
Result CollectCameraFovClipControls(CBase* object, std::set<CBase*>& out);

// The spatials (subclasses too unless `exactClass`) in the node's subtree
// that share its CustomID, by name (with `compare`, exact when null) and
// marks as the filter arguments say. 1 for a null node.
Result CollectSpatialsInScope(std::set<CBase*>& out, CNode* node, const WString* name, bool exactClass,
                              NameCompareFn compare, bool onlyMarked);
// The same for audio sources, appended to a vector without repeating one
// already in it.
Result CollectAudioSourcesInScope(std::vector<CAudioSource*>& out, CNode* node, const WString* name, bool exactClass,
                                  NameCompareFn compare, bool onlyMarked);

// The held object when it is, or derives from, T; null otherwise. The
// holder lets go of its reference either way.
template <class T>
CPointer<T> HeldAs(CPointer<CBase> held) {
  return CPointer<T>(ObjectCast<T>(held.Get()));
}
CPointer<CDataClipControl> AsDataClipControl(CPointer<CBase> held);
CPointer<CRTSLayerControl> AsRtsLayerControl(CPointer<CBase> held);

}  // namespace QV
