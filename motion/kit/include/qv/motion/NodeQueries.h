// Object roots of a node tree found by CustomID, and the triangle count of a
// node's meshes. A node is an object root when it has no parent or its
// parent's CustomID differs from its own; the walks enter only children of
// exactly the node class.
#pragma once

#include <cstdint>
#include <functional>
#include <set>
#include <vector>

#include "qv/foundation/Result.h"

namespace QV {

class CBase;
class CNode;
class CProjectData;
class CStream;

// id with a zero low 24 bits matches by category, with a non-zero low byte
// exactly, else by type (the low byte ignored).
Result CollectObjectsByCustomId(CNode* start, std::vector<CNode*>& out, std::uint32_t id, bool clearFirst);
Result CollectObjectsByCustomIdIntoSet(CNode* start, std::set<CNode*>& out, std::uint32_t id, bool clearFirst);
// The vector is not cleared.
Result CollectObjectRootsIf(CNode* start, std::function<bool(CNode*)> predicate, std::vector<CNode*>& out);
// Only from a start node of category 0x01, 0x03 or 0x0C (else 0x80000003).
Result CollectCategory03ObjectsIntoSet(CNode* start, std::set<CNode*>& out, bool clearFirst);
Result CollectCategory04ObjectsIntoSet(CNode* start, std::set<CNode*>& out, bool clearFirst);
Result CollectType0AObjectsIntoSet(CNode* start, std::set<CNode*>& out, bool clearFirst);
// Triangles of the meshes below the node, except meshes under a node of
// CustomID 0x13000000; meshes without a parent or data count nothing.
std::uint32_t CountMeshTriangles(CNode* start);

// The roots of a stream that are nodes, in index order; root 0 when it is a
// node, else null.
std::vector<CNode*> GetStreamRootNodes(const CStream& stream);
CNode* GetFirstStreamRootNode(const CStream& stream);

// The project data among the object's custom data: the record named
// "ProjectRawDATA" of exactly that class. With create, when there is none, a
// new one is named so and attached to the object, which owns it. Null for a
// null object, or when there is none and create is clear or the new record
// cannot be made or attached.
CProjectData* GetProjectRawData(CBase* object, bool create);

}  // namespace QV
