/*
 * Casts rays at scene meshes and weighs the nearest hit against a height map sample to find the
 * ground height and normal below an (x, y) point. The work is layered: one node's meshes, then a
 * list of nodes, then the child nodes of a terrain, then a downward probe that compares mesh and
 * map. The terrain entry points feed a terrain's own node and height map into that probe. The ray
 * functions leave the caller's hit untouched when they return false.
 */
#include "qv/motion/GroundProbe.h"

#include <set>

#include "qv/effects/Environment.h"
#include "qv/effects/HeightMap.h"
#include "qv/object/Helpers.h"
#include "qv/scene/BoundingMesh.h"
#include "qv/scene/Node.h"
#include "qv/scene/TriMesh.h"

namespace QV {

namespace {

// Keeps the hit when it is strictly nearer.
template <class Intersect>
bool Nearer(SRayHit& best, Intersect&& intersect) {
  std::uint32_t face = 0;
  float distance = 0.0f;
  CVector3<float> point, normal;
  // The negated comparison also rejects a NaN distance. On a tie the earlier hit stays.
  if (!intersect(face, distance, point, normal) || !(distance < best.Distance)) return false;
  best.Distance = distance;
  best.Point = point;
  best.Normal = normal;
  return true;
}

}  // namespace

bool IntersectNodeMeshesWithRay(CNode* node, const CVector3<float>& origin, const CVector3<float>& direction,
                                bool twoSided, SRayHit& hit) {
  if (node == nullptr) return false;
  SRayHit best;
  bool found = false;
  for (CBoundingMesh* bounding : CollectDistinct<CBoundingMesh>(*node)) {
    // An active bounding mesh stands in for the detailed geometry: it is tested itself and its
    // reference is not visited. An inactive one sends the ray on to the tri meshes below its
    // reference. A node that yields no CBoundingMesh gives no hit, even if it holds tri meshes.
    if (bounding->Active) {
      found |= Nearer(best, [&](std::uint32_t& f, float& d, CVector3<float>& p, CVector3<float>& n) {
        return bounding->IntersectRay(origin, direction, twoSided, f, d, p, n);
      });
      continue;
    }
    auto* reference = ObjectCast<CNode>(bounding->GetReference());
    if (reference == nullptr) continue;
    for (CTriMesh* mesh : CollectDistinct<CTriMesh>(*reference)) {
      if (!mesh->IsActive() || !mesh->WorldBound.IntersectsRay(origin, direction)) continue;
      found |= Nearer(best, [&](std::uint32_t& f, float& d, CVector3<float>& p, CVector3<float>& n) {
        return mesh->IntersectRay(origin, direction, twoSided, f, d, p, n, false);
      });
    }
  }
  if (found) hit = best;
  return found;
}

bool IntersectNodesWithRay(const std::vector<CNode*>& nodes, const CVector3<float>& origin,
                           const CVector3<float>& direction, bool twoSided, SRayHit& hit) {
  bool found = false;
  for (CNode* node : nodes) {
    if (node == nullptr || node->IsHide) continue;
    SRayHit own;
    if (!IntersectNodeMeshesWithRay(node, origin, direction, twoSided, own)) continue;
    // The first hit is taken whatever the caller's struct held before; later ones must be strictly
    // nearer. With distances 12, 7 and 7 the second node wins.
    if (!found || own.Distance < hit.Distance) hit = own;
    found = true;
  }
  return found;
}

bool IntersectChildNodesWithRay(CNode* terrain, const CVector3<float>& origin, const CVector3<float>& direction,
                                bool twoSided, SRayHit& hit) {
  if (terrain == nullptr) return false;
  std::vector<CSpatial*> children;
  terrain->FindChildren(children, nullptr, &CNode::Rtti(), false);
  std::vector<CNode*> nodes;
  // The set drops repeats while the vector keeps the order found, which decides ties between
  // equally near nodes.
  std::set<CNode*> seen;
  for (CSpatial* child : children)
    if (auto* node = ObjectCast<CNode>(child); node != nullptr && seen.insert(node).second) nodes.push_back(node);
  return IntersectNodesWithRay(nodes, origin, direction, twoSided, hit);
}

bool ProbeGroundHeight(CNode* terrain, const HeightMapSampler* heightMap, float x, float y, float& height,
                       CVector3<float>& normal) {
  // The ray starts at the top of the terrain's bounding sphere, so the meshes lie below it: centre
  // z 20 and radius 50 give 70. Without a terrain the 0 plays no part, since the mesh search
  // returns false at once.
  const float top = terrain != nullptr ? terrain->WorldBound.GetCenter().z + terrain->WorldBound.Radius : 0.0f;
  const CVector3<float> origin(x, y, top), down(0.0f, 0.0f, -1.0f);
  SRayHit mesh;
  const bool meshHit = IntersectChildNodesWithRay(terrain, origin, down, false, mesh);
  float mapHeight = 0.0f;
  CVector3<float> mapNormal(0.0f, 0.0f, 1.0f);
  const bool mapHit = heightMap != nullptr && *heightMap && (*heightMap)(x, y, mapHeight, mapNormal);
  // The higher surface wins and a tie goes to the map. Map 5 against mesh 5 answers the map's
  // normal, map 5 against mesh 6 falls through to the mesh.
  if (mapHit && (!meshHit || mapHeight >= mesh.Point.z)) {
    height = mapHeight;
    normal = mapNormal;
    return true;
  }
  if (meshHit) {
    height = mesh.Point.z;
    normal = mesh.Normal;
    return true;
  }
  height = 0.0f;
  normal = CVector3<float>(0.0f, 0.0f, 1.0f);
  return false;
}

bool ProbeTerrainGround(const CTerrain* terrain, float x, float y, float& height, CVector3<float>& normal) {
  CNode* node = terrain != nullptr ? ObjectCast<CNode>(terrain->TerrainNode.Get()) : nullptr;
  const CHeightMap* map = terrain != nullptr ? terrain->FindHeightMap() : nullptr;
  // Stays empty when the terrain has no height map, which ProbeGroundHeight treats as no map hit.
  HeightMapSampler sampler;
  if (map != nullptr)
    sampler = [map](float px, float py, float& h, CVector3<float>& n) {
      std::uint32_t triangle = 0;
      return map->IsActive() && map->SampleHeight(px, py, triangle, h, n);
    };
  // Without a node only the height map is there to hit.
  return ProbeGroundHeight(node, &sampler, x, y, height, normal);
}

GroundProbe MakeTerrainGroundProbe(CTerrain* terrain) {
  // The node and the height map are looked up again on each call, so the probe follows later
  // changes to the terrain.
  return [held = CPointer<CTerrain>(terrain)](float x, float y, float& height, CVector3<float>& normal) {
    return ProbeTerrainGround(held.Get(), x, y, height, normal);
  };
}

}  // namespace QV
