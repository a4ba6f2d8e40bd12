/*
 * Gathers the objects of a given class from a scene subtree, in the container shape a caller asks
 * for. The exported collectors pick a class record, loosen the filter where needed and hand over
 * to IntoSet, IntoList or IntoHeld, which share one Walk and differ in how they treat duplicates
 * and ownership. Results are added to what the container already holds, and a null start gives
 * QV_NOTHING with the container untouched. TriMeshesUnder takes a separate path, a plain recursion
 * without a filter.
 */
#include "qv/scene/SubtreeQueries.h"

#include <algorithm>

#include "qv/object/Catalogue.h"
#include "qv/scene/Node.h"
#include "qv/scene/TriMesh.h"

namespace QV {
namespace {

// Visits parents before children, so out is in first-visit order. The seen set keeps a mesh
// reached along two paths from being listed twice; it records meshes only, not nodes. Null
// children end at the first check.
void CollectTriMeshesUnder(CSpatial* s, std::vector<CTriMesh*>& out, std::set<CTriMesh*>& seen) {
  if (s == nullptr) return;
  if (auto* m = ObjectCast<CTriMesh>(s))
    if (seen.insert(m).second) out.push_back(m);
  if (auto* n = ObjectCast<CNode>(s))
    for (std::size_t i = 0; i < n->GetChildCount(); ++i) CollectTriMeshesUnder(n->ChildAt(i), out, seen);
}

// The CustomID a walk from this start follows: a node's own, else 0 (only
// nodes compare it).
std::uint32_t WalkCustomId(CSpatial* start) {
  const auto* node = ObjectCast<CNode>(start);
  return node != nullptr ? node->CustomID : 0;
}

std::vector<CBase*> Walk(CSpatial* start, const CRtti& record, const ObjectFilter& filter) {
  ObjectFilter f = filter;
  // Overwrites the caller's class in a copy of the filter, so a Rtti set by the caller has no
  // effect.
  f.Rtti = &record;
  std::vector<CBase*> found;
  start->CollectObjectsIf(found, WalkCustomId(start), f);
  return found;
}

Result IntoSet(CSpatial* start, const CRtti& record, std::set<CBase*>& out, const ObjectFilter& filter) {
  if (start == nullptr) return QV_NOTHING;
  for (CBase* o : Walk(start, record, filter)) out.insert(o);
  return QV_OK;
}

// Entries already in out count as duplicates too: with A in out and a walk yielding A, B, B, the
// result is A, B. The search is linear for each object found.
Result IntoList(CSpatial* start, const CRtti& record, std::vector<CBase*>& out, const ObjectFilter& filter) {
  if (start == nullptr) return QV_NOTHING;
  for (CBase* o : Walk(start, record, filter))
    if (std::find(out.begin(), out.end(), o) == out.end()) out.push_back(o);
  return QV_OK;
}

// Stores a CPointer for each object, without looking for duplicates.
Result IntoHeld(CSpatial* start, const CRtti& record, std::vector<CPointer<CBase>>& out,
                const ObjectFilter& filter) {
  if (start == nullptr) return QV_NOTHING;
  for (CBase* o : Walk(start, record, filter)) out.emplace_back(o);
  return QV_OK;
}

ObjectFilter Derived(const ObjectFilter& filter) {
  ObjectFilter f = filter;
  f.Derived = true;
  return f;
}

// Also drops name and comparer, so a filter naming one object still yields every object of the
// class.
ObjectFilter DerivedAnyName(const ObjectFilter& filter) {
  ObjectFilter f = Derived(filter);
  f.Name = nullptr;
  f.Compare = nullptr;
  return f;
}

}  // namespace

Result CollectTriMeshesInSubtree(CSpatial* start, std::set<CBase*>& out, const ObjectFilter& filter) {
  return IntoSet(start, rtti::CTriMesh, out, filter);
}

Result CollectNodesInSubtree(CSpatial* start, std::set<CBase*>& out, const ObjectFilter& filter) {
  return IntoSet(start, rtti::CNode, out, filter);
}

// Needs the derived match, because nodes and meshes are spatials only through their base class.
Result CollectSpatialsInSubtree(CSpatial* start, std::vector<CBase*>& out, const ObjectFilter& filter) {
  return IntoList(start, rtti::CSpatial, out, Derived(filter));
}

Result CollectSpringControlsInSubtree(CSpatial* start, std::vector<CBase*>& out, const ObjectFilter& filter) {
  return IntoList(start, rtti::CSpringControl, out, filter);
}

Result CollectControlsInSubtree(CSpatial* start, std::vector<CPointer<CBase>>& out, const ObjectFilter& filter) {
  return IntoHeld(start, rtti::CControl, out, DerivedAnyName(filter));
}

Result CollectObjectsInSubtree(CSpatial* start, std::vector<CPointer<CBase>>& out, const ObjectFilter& filter) {
  return IntoHeld(start, rtti::CBase, out, DerivedAnyName(filter));
}

Result CollectAudioSourcesInSubtree(CSpatial* start, std::vector<CPointer<CBase>>& out,
                                    const ObjectFilter& filter) {
  return IntoHeld(start, rtti::CAudioSource, out, filter);
}

CBase* FindNodeInSubtree(CNode* node, const WString& name,
                         std::function<bool(std::uint32_t, std::uint32_t)> predicate, const ObjectFilter& filter) {
  if (node == nullptr) return nullptr;
  ObjectFilter f = filter;
  f.Rtti = &rtti::CNode;
  // Points at the caller's string, which is enough because the filter copy does not outlive this
  // call.
  f.Name = &name;
  return node->FindObjectIf(f, node->CustomID, predicate);
}

std::vector<CTriMesh*> TriMeshesUnder(CSpatial* root) {
  std::vector<CTriMesh*> out;
  std::set<CTriMesh*> seen;
  CollectTriMeshesUnder(root, out, seen);
  return out;
}

}  // namespace QV
