// Hiding the faces of a character's body and inner garments under the
// clothes worn over them. The kernel runs four passes at the end of a
// character load of type 0x010004xx: a reset, the layered hiding of the
// auto-hide selection controls in the cloth layer order, the hiding stored
// with the meshes, and the user's show and hide groups. Each pass decides
// per mesh a triangle mask (set = drawn) and writes it as the mesh's
// visible-triangle list and active ranges.
#pragma once

#include <cstdint>
#include <map>
#include <vector>

#include "qv/foundation/BitArray.h"
#include "qv/foundation/Result.h"
#include "qv/foundation/WString.h"
#include "qv/object/Handle.h"

namespace QV {

class CCharacterAutoHideMeshData;
class CMeshSelControl;
class CNode;
class CBase;
class CTriMesh;

namespace AutoHide {

// Cloth CustomID -> the CustomIDs of the slots that lie inside it.
using CollisionOrders = std::map<std::uint32_t, std::vector<std::uint32_t>>;
// CustomID -> cloth layer (the character 0x01000400 at 0).
using ClothLayers = std::map<std::uint32_t, std::int32_t>;
// Mesh -> triangle mask, in the order of the meshes' object ids.
struct MeshIdLess {
  bool operator()(const CTriMesh* a, const CTriMesh* b) const;
};
using MeshMasks = std::map<CTriMesh*, CBitArray, MeshIdLess>;

// One auto-hide selection control of a group, with its semi flag.
struct GroupEntry {
  CMeshSelControl* Control = nullptr;
  bool Semi = false;
};
// Group word -> layer -> entry.
using AutoHideGroups = std::map<WString, std::map<std::int32_t, GroupEntry>>;

// ---- visible-triangle lists
// Every mesh draws all its triangles again; always 0.
Result ResetAutoHideMeshes(CNode* root);
// The mesh's current triangle mask; 0x80000005 without mesh or mesh data.
Result GetVisibleTriangleMask(CTriMesh* mesh, CBitArray& mask);
// Writes the mask as the mesh's visible-triangle list and active ranges.
Result WriteVisibleTriangleList(CTriMesh& mesh, const CBitArray& mask);
Result WriteVisibleTriangleLists(const MeshMasks& masks);

// ---- cloth layers
// The character data's collision orders, else those of the file; the
// layers from them. 0x80000005 without character data.
Result GetClothLayerOrders(CNode* root, const WString& path, ClothLayers& layers);
// The 24 cloth slots' inside lists from "CollisionOrder.ini"; the open
// failure of the file (0x80000007 when it is missing).
Result ReadCollisionOrderFile(const WString& path, CollisionOrders& orders);

// ---- layered hiding
Result ApplyLayeredAutoHide(CNode* root, const WString& collisionOrderPath);
Result CollectAutoHideLayers(CNode* root, const WString& collisionOrderPath, AutoHideGroups& groups);
Result ComputeLayeredHideMasks(CNode* root, const AutoHideGroups& groups, MeshMasks& masks);
// The "QVCustomHideBody_" + generation control below the mesh's parent
// node, or null (answer 0).
Result FindCustomHideBodyControl(CNode* root, CTriMesh* mesh, CMeshSelControl*& control);

// ---- stored hide data and custom groups
Result ApplyStoredAutoHideData(CNode* root);
// 1 without a "CalculateAutoHideMeshData" record; 0 with the record's root
// object (null when it is no auto-hide data).
Result LoadAutoHideMeshData(CBase* object, CPointer<CCharacterAutoHideMeshData>& data, bool remove);
Result ApplyCustomHideShowGroups(CNode* root);
Result GetCustomGroupMasks(CTriMesh* mesh, CBitArray& show, CBitArray& hide);
CMeshSelControl* FindCustomShowGroupControl(CTriMesh* mesh);
CMeshSelControl* FindCustomHideGroupControl(CTriMesh* mesh);
// 1 when the mesh opts out or neither mask selects anything.
Result ApplyCustomGroupMasks(CTriMesh* mesh, const CBitArray& show, const CBitArray& hide);
// Whether the first auto-hide selection control found from the mesh is off.
bool OptsOutOfAutoHide(CTriMesh* mesh);

// The four passes in order for a root of type 0x010004xx; 1 for any other.
Result UpdateAutoHide(CNode* root, const WString& collisionOrderPath);

}  // namespace AutoHide
}  // namespace QV
