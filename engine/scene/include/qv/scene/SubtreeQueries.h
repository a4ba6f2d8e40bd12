// Typed queries over a spatial subtree: the spatial walks (CollectObjectsIf,
// FindObjectIf) fixed to one class. A node start walks the nodes below it
// that share its CustomID. Every collector answers 1 and does nothing for a
// null start, else 0; the finder answers null for a null start. The filter's
// name, comparison, derived and only-marked settings pass through; its
// class record is replaced by the query's.
#pragma once

#include <cstdint>
#include <functional>
#include <set>
#include <vector>

#include "qv/object/Base.h"
#include "qv/object/Handle.h"
#include "qv/scene/Spatial.h"

namespace QV {

class CNode;
class CTriMesh;

// The triangle meshes under a root (the root included), each once, in the
// order a depth-first walk through the child lists meets them; empty for a
// null root.
std::vector<CTriMesh*> TriMeshesUnder(CSpatial* root);

Result CollectTriMeshesInSubtree(CSpatial* start, std::set<CBase*>& out, const ObjectFilter& filter = {});
Result CollectNodesInSubtree(CSpatial* start, std::set<CBase*>& out, const ObjectFilter& filter = {});
// Spatials of every derived class; an object already in the list is skipped.
Result CollectSpatialsInSubtree(CSpatial* start, std::vector<CBase*>& out, const ObjectFilter& filter = {});
// An object already in the list is skipped.
Result CollectSpringControlsInSubtree(CSpatial* start, std::vector<CBase*>& out, const ObjectFilter& filter = {});
// Controls and objects of every derived class, with any name; each is
// appended with a reference.
Result CollectControlsInSubtree(CSpatial* start, std::vector<CPointer<CBase>>& out,
                                const ObjectFilter& filter = {});
Result CollectObjectsInSubtree(CSpatial* start, std::vector<CPointer<CBase>>& out,
                               const ObjectFilter& filter = {});
// Each audio source is appended with a reference.
Result CollectAudioSourcesInSubtree(CSpatial* start, std::vector<CPointer<CBase>>& out,
                                    const ObjectFilter& filter = {});

// The first node named `name` that the node's FindObjectIf answers with its
// own CustomID and the predicate (given the start's and each node's
// CustomID); the predicate is held for the call only.
CBase* FindNodeInSubtree(CNode* node, const WString& name,
                         std::function<bool(std::uint32_t, std::uint32_t)> predicate,
                         const ObjectFilter& filter = {});

}  // namespace QV
