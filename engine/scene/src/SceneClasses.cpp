/*
 * Sets up the scene classes once per process: it picks how the world update runs, then files a
 * name and a creator function for the classes in a local table, so that objects can be made from a
 * class name. A loop hands the table's rows to the class creator registry. Run it before anything
 * asks for one of these classes by name.
 */
#include "qv/scene/SceneClasses.h"

#include <mutex>

#include "qv/object/ClassCreator.h"
#include "qv/object/InternalSettings.h"
#include "qv/scene/BoundingMesh.h"
#include "qv/scene/BoundingBox.h"
#include "qv/scene/Collection.h"
#include "qv/scene/ConnectData.h"
#include "qv/scene/ElementMask.h"
#include "qv/scene/GroupTriMesh.h"
#include "qv/scene/MirrorSurface.h"
#include "qv/scene/NodeLite.h"
#include "qv/scene/PickGroupData.h"
#include "qv/scene/SelNode.h"
#include "qv/scene/ShareNodes.h"
#include "qv/scene/SpriteNode.h"
#include "qv/scene/GroupData.h"
#include "qv/scene/Node.h"
#include "qv/scene/PolyMeshData.h"
#include "qv/scene/TriMesh.h"
#include "qv/scene/UvwMap.h"
#include "qv/scene/WorldUpdate.h"

namespace QV {

void RegisterSceneClasses() {
  static std::once_flag once;
  // Later calls return without doing anything, and a caller on another thread waits here until the
  // first run has ended. If that run throws, the flag stays unset and the next call starts over.
  std::call_once(once, [] {
    // The "DisableTbbUpdate" setting picks the serial world update: every
    // settings read passes it on, and the value read so far holds now.
    SetWorldUpdateSelector(&SetWorldUpdateParallel);
    SetWorldUpdateParallel(!GetTelraInternalSettings().DisableTbbUpdate);
    // Both ways of naming a creator fit one function type: a class's own static CreateInstance, or
    // the CreateObjectOf template for a class listed without one.
    const struct {
      const char* Name;
      ClassCreator Creator;
    } creators[] = {
        {"CNode", &CNode::CreateInstance},
        {"CGeometryData", &CGeometryData::CreateInstance},
        {"CTriMeshData", &CTriMeshData::CreateInstance},
        {"CPolyMeshData", &CreateObjectOf<CPolyMeshData>},
        {"CTriMesh", &CTriMesh::CreateInstance},
        {"CBoundingMesh", &CBoundingMesh::CreateInstance},
        {"CBoundingBox", &CBoundingBox::CreateInstance},
        {"CUvwMap", &CreateObjectOf<CUvwMap>},
        {"CUvwMapData", &CreateObjectOf<CUvwMapData>},
        {"CGroupData", &CreateObjectOf<CGroupData>},
        {"CGroupTriMesh", &CGroupTriMesh::CreateInstance},
        {"CMirrorSurface", &CMirrorSurface::CreateInstance},
        {"CPickGroupData", &CPickGroupData::CreateInstance},
        {"CConnectData", &CConnectData::CreateInstance},
        {"CBillboardNode", &CBillboardNode::CreateInstance},
        {"CShareNode", &CShareNode::CreateInstance},
        {"CNodeLite", &CNodeLite::CreateInstance},
        {"CSelNode", &CSelNode::CreateInstance},
        {"CSpriteNode", &CSpriteNode::CreateInstance},
        {"CElementMask", &CElementMask::CreateInstance},
        {"CCollection", &CCollection::CreateInstance},
    };
    for (const auto& c : creators) {
      ProvideClassCreator(c.Name, c.Creator);
      RegisterClassCreator(c.Name, c.Creator);
    }
  });
}

}  // namespace QV
