// The ground under a horizontal position: the nearest of the terrain's
// meshes straight below the top of the terrain (through the bounding meshes
// of its visible children) and the terrain's height map, whichever lies
// higher. +Z is up; the ray runs along (0, 0, -1).
#pragma once

#include <cfloat>
#include <functional>
#include <vector>

#include "qv/foundation/Vector3.h"
#include "qv/motion/MotionApply.h"

namespace QV {

class CNode;
class CTerrain;

// The nearest hit so far, in world space.
struct SRayHit {
  float Distance = FLT_MAX;
  CVector3<float> Point{0.0f, 0.0f, 0.0f};
  CVector3<float> Normal{0.0f, 0.0f, 1.0f};
};

// The height map of a terrain, switched on: whether (x, y) lies on it, the
// height and the normal there.
using HeightMapSampler = std::function<bool(float x, float y, float& height, CVector3<float>& normal)>;

// Through the bounding meshes below the node: an active one is hit itself;
// another stands for the active triangle meshes of the node it refers to,
// each tested when the ray meets its world bound. Keeps `hit` when nothing
// is nearer; true when something was hit.
bool IntersectNodeMeshesWithRay(CNode* node, const CVector3<float>& origin, const CVector3<float>& direction,
                                bool twoSided, SRayHit& hit);
// The nearest hit over the nodes that are not hidden.
bool IntersectNodesWithRay(const std::vector<CNode*>& nodes, const CVector3<float>& origin,
                           const CVector3<float>& direction, bool twoSided, SRayHit& hit);
// The nearest hit over the terrain node's direct children of the node class
// itself.
bool IntersectChildNodesWithRay(CNode* terrain, const CVector3<float>& origin, const CVector3<float>& direction,
                                bool twoSided, SRayHit& hit);

// The ground's height and normal under (x, y); false, height 0 and normal
// (0, 0, 1) where there is none. On equal heights the height map wins.
bool ProbeGroundHeight(CNode* terrain, const HeightMapSampler* heightMap, float x, float y, float& height,
                       CVector3<float>& normal);
// The same over a terrain object: the meshes below its terrain node and its
// height map when that is switched on. A null terrain has no ground.
bool ProbeTerrainGround(const CTerrain* terrain, float x, float y, float& height, CVector3<float>& normal);
// The probe of a terrain object, as motion application takes it; it keeps a
// reference to the terrain.
GroundProbe MakeTerrainGroundProbe(CTerrain* terrain);

}  // namespace QV
