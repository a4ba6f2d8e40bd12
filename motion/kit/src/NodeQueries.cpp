/*
 * Answers questions about a scene graph: which nodes are the top nodes of objects with a given
 * CustomID, how many triangles hang below a node, which roots a stream has, and where an object's
 * project record is. The object queries share one recursive walk and differ in the id test and in
 * the container they fill. They hand out plain node pointers, so results are usable only while the
 * scene keeps those nodes.
 */
#include "qv/motion/NodeQueries.h"

#include <new>

#include "qv/object/Helpers.h"
#include "qv/persistence/Stream.h"
#include "qv/project/ProjectData.h"
#include "qv/scene/Node.h"
#include "qv/scene/TriMesh.h"
#include "qv/scene/TriMeshData.h"

namespace QV {

namespace {

// An object is a run of nodes sharing one CustomID; its root is the node whose parent is absent,
// is no CNode, or has another id. Without this test every inner node of a matching object would be
// reported too.
bool IsObjectRoot(const CNode* node) {
  auto* parent = ObjectCast<CNode>(node->GetParent());
  return parent == nullptr || parent->CustomID != node->CustomID;
}

// Visits parents before children, testing the start node as well. A rejected node does not stop
// the descent, so objects nested below other objects are found.
template <class Add>
void Walk(CNode* node, const std::function<bool(CNode*)>& accept, Add&& add) {
  if (accept(node)) add(node);
  for (std::size_t i = 0; i < node->GetChildCount(); ++i) {
    CSpatial* child = node->GetChild(i);
    // The class must be exactly CNode: a child of a derived class is skipped together with its
    // whole subtree. The start node is not held to this.
    if (child != nullptr && &child->GetRtti() == &rtti::CNode) Walk(static_cast<CNode*>(child), accept, add);
  }
}

// The id's trailing zeros choose how much of it must match. 0x03000000 takes the whole category,
// such as 0x03000102; 0x01000400 ignores only the low byte and takes 0x01000405; 0x01000405 takes
// just itself.
std::function<bool(CNode*)> MatchOf(std::uint32_t id) {
  if ((id & 0x00FFFFFFu) == 0) return [id](CNode* n) { return (n->CustomID & 0xFF000000u) == id; };
  if ((id & 0xFFu) != 0) return [id](CNode* n) { return n->CustomID == id; };
  return [id](CNode* n) { return (n->CustomID & 0xFFFFFF00u) == id; };
}

Result IntoSet(CNode* start, std::set<CNode*>& out, const std::function<bool(CNode*)>& match, bool clearFirst) {
  // Clearing comes before the null check, so a null start with clearFirst yields an empty set and
  // success.
  if (clearFirst) out.clear();
  if (start == nullptr) return QV_OK;
  try {
    Walk(start, [&](CNode* n) { return IsObjectRoot(n) && match(n); }, [&](CNode* n) { out.insert(n); });
  } catch (const std::bad_alloc&) {
    // Nodes added before memory ran out stay in the set.
    return QV_E_OUT_OF_MEMORY;
  }
  return QV_OK;
}

}  // namespace

// Appends to the vector without clearing it; the predicate is asked only about object roots.
Result CollectObjectRootsIf(CNode* start, std::function<bool(CNode*)> predicate, std::vector<CNode*>& out) {
  if (start == nullptr) return QV_OK;
  try {
    Walk(start, [&](CNode* n) { return IsObjectRoot(n) && predicate(n); }, [&](CNode* n) { out.push_back(n); });
  } catch (const std::bad_alloc&) {
    return QV_E_OUT_OF_MEMORY;
  }
  return QV_OK;
}

Result CollectObjectsByCustomId(CNode* start, std::vector<CNode*>& out, std::uint32_t id, bool clearFirst) {
  // Swapping with an empty vector also gives the old storage back, which clear() would not.
  if (clearFirst) std::vector<CNode*>().swap(out);
  return CollectObjectRootsIf(start, MatchOf(id), out);
}

Result CollectObjectsByCustomIdIntoSet(CNode* start, std::set<CNode*>& out, std::uint32_t id, bool clearFirst) {
  return IntoSet(start, out, MatchOf(id), clearFirst);
}

Result CollectCategory03ObjectsIntoSet(CNode* start, std::set<CNode*>& out, bool clearFirst) {
  // A null start counts as category 0 and is therefore refused here, before the set is cleared;
  // the sibling queries accept null.
  const std::uint32_t category = start != nullptr ? start->GetCustomIdCategory() : 0;
  if (category != 0x01000000u && category != 0x03000000u && category != 0x0C000000u) return QV_E_INVALID_ARG;
  return IntoSet(start, out, MatchOf(0x03000000u), clearFirst);
}

Result CollectCategory04ObjectsIntoSet(CNode* start, std::set<CNode*>& out, bool clearFirst) {
  return IntoSet(start, out, MatchOf(0x04000000u), clearFirst);
}

Result CollectType0AObjectsIntoSet(CNode* start, std::set<CNode*>& out, bool clearFirst) {
  return IntoSet(start, out, MatchOf(0x0A000000u), clearFirst);
}

std::uint32_t CountMeshTriangles(CNode* start) {
  if (start == nullptr) return 0;
  // Being a set, it counts a mesh once even if it is reached twice.
  std::set<CBase*> meshes;
  CollectObjectsOfClass(start, rtti::CTriMesh, meshes);
  std::uint32_t total = 0;
  for (CBase* m : meshes) {
    auto* mesh = static_cast<CTriMesh*>(m);
    auto* parent = ObjectCast<CNode>(mesh->GetParent());
    CTriMeshData* data = mesh->GetMeshData(0);
    // Meshes without a CNode parent or without data in slot 0 add nothing, nor do those directly
    // under a node whose id is exactly 0x13000000.
    if (parent == nullptr || data == nullptr || parent->CustomID == 0x13000000u) continue;
    total += data->TriangleQuantity;
  }
  return total;
}

std::vector<CNode*> GetStreamRootNodes(const CStream& stream) {
  std::vector<CNode*> out;
  for (std::size_t i = 0; i < stream.GetRootNodeCount(); ++i)
    if (auto* node = ObjectCast<CNode>(stream.GetRootNode(i))) out.push_back(node);
  return out;
}

CNode* GetFirstStreamRootNode(const CStream& stream) {
  // Only the first root is looked at: if it is no CNode the answer is null, even when
  // GetStreamRootNodes would find a later one.
  return stream.GetRootNodeCount() > 0 ? ObjectCast<CNode>(stream.GetRootNode(0)) : nullptr;
}

// Finds the record by both name and class. Null can mean a null object, no record when create is
// false, or a failed allocation or attachment.
CProjectData* GetProjectRawData(CBase* object, bool create) {
  if (!object) return nullptr;
  static const WString kName = u"ProjectRawDATA";
  ObjectFilter filter;
  filter.Name = &kName;
  filter.Rtti = &CProjectData::Rtti();
  if (CCustomData* head = object->GetCustomData())
    if (CBase* found = head->FindObject(filter)) return ObjectCast<CProjectData>(found);
  if (!create) return nullptr;
  CPointer<CProjectData> record(new (std::nothrow) CProjectData());
  if (!record) return nullptr;
  record->SetName(kName);
  if (Failed(object->AddCustomData(record.Get()))) return nullptr;
  // The local pointer gives up its hold on return; from here the record lives through the object's
  // custom data.
  return record.Get();
}

}  // namespace QV
