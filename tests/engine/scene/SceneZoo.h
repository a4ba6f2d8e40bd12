// The scene zoo: a scene holding one object of each kind of the scene
// graph (polygon mesh data, a mesh selection, pick groups, a seam weld, a
// group triangle mesh, a mirror surface with a node-lite tree, a sprite with
// its chain (the selector node showing one of its children), sub-pivot,
// child sprite and attached billboard, a share node
// under two parents, an element mask and nested collections). Built for the
// round-trip tests and as a seed of the scene reader's fuzzing.
#pragma once

#include <initializer_list>
#include <memory>
#include <vector>

#include "SceneFixtures.h"
#include "qv/scene/Collection.h"
#include "qv/scene/ConnectData.h"
#include "qv/scene/ElementMask.h"
#include "qv/scene/GroupTriMesh.h"
#include "qv/scene/MirrorSurface.h"
#include "qv/scene/NodeLite.h"
#include "qv/scene/PickGroupData.h"
#include "qv/scene/PolyMeshData.h"
#include "qv/scene/SelNode.h"
#include "qv/scene/ShareNodes.h"
#include "qv/scene/SpriteNode.h"
#include "qv/scenecontrols/ConnectControl.h"
#include "qv/scenecontrols/MeshSelControl.h"

namespace scene_test {

struct Zoo {
  CPointer<CNode> Root{new CNode};
  CPointer<CTriMesh> Head;
  CPointer<CGroupTriMesh> Body{new CGroupTriMesh};
  CPointer<CMirrorSurface> Mirror{new CMirrorSurface};
  CPointer<CSpriteNode> Sprite{new CSpriteNode};
  CPointer<CShareNode> Share{new CShareNode};

  Zoo() {
    Root->SetName(u"Zoo");
    CPointer<CPolyMeshData> poly(new CPolyMeshData);
    poly->AllocateXYZ(4);
    poly->AllocateTriangles(2);
    const std::uint32_t corners[6] = {0, 1, 2, 0, 2, 3};
    for (std::uint32_t i = 0; i < 6; ++i) poly->XYZTriIndex[i] = corners[i];
    poly->ResizePolygons(1);
    poly->Polygons[0].XYZIndex = {0, 1, 2, 3};
    poly->BuildRenderVertices(nullptr);
    Head = MakeMesh(poly.Get());
    Head->SetName(u"Head");
    Body->SetName(u"Body");
    Body->SetGeometryData(MakeCube(false).Get());
    Body->GroupID = 3;

    CPointer<CMeshSelControl> sel(new CMeshSelControl);
    sel->SetName(u"Jaw");
    sel->SelectionFunction = CMeshSelControl::FOR_GROUP_PICKING;
    sel->MeshSelectionList.Resize(4);
    sel->MeshSelectionList.Set(2);
    Head->AddControl(sel.Get());
    CPointer<CPickGroupData> pick(new CPickGroupData);
    CPickGroupData::CPickGroupSettings settings;
    settings.GroupNames = {u"Jaw"};
    pick->SetSettings(settings);
    Head->AddCustomData(pick.Get());

    CPointer<CConnectData> seam(new CConnectData);
    seam->Mesh0 = Head.Get();
    seam->Mesh1 = Body.Get();
    seam->XYZIDs0 = {0, 1};
    seam->XYZIDs1 = {4, 5};
    seam->NormalIDs0 = {std::make_shared<std::vector<std::uint32_t>>(std::vector<std::uint32_t>{0})};
    CPointer<CConnectControl> weld(new CConnectControl);
    weld->SetConnectData(seam.Get());
    Body->AddControl(weld.Get());

    CPointer<CUvwMap> map(new CUvwMap);
    map->SetMapData(new CUvwMapData);
    map->ResizeUvws(2);
    Mirror->SetUvwMaps({map, nullptr});
    Mirror->SetGeometryData(MakeCube(true).Get());
    CPointer<CNodeLite> lite(new CNodeLite), leaf(new CNodeLite);
    leaf->SetName(u"Leaf");
    lite->AddChild(leaf.Get());
    Mirror->SetFirstAttached(lite.Get());

    Sprite->CreatePivots();
    CPointer<CNode> pivot(new CNode);
    Sprite->SetSubPivot(4, pivot.Get());
    CPointer<CSpriteNode> child(new CSpriteNode);
    child->SetName(u"Child");
    Sprite->AttachSprite(child.Get(), 4);
    CPointer<CBillboardNode> board(new CBillboardNode);
    Sprite->AttachObject(board.Get());
    // The sprite's selector node shows one of two children; the second is
    // also filed under a third id, as a reference copy.
    auto* selector = static_cast<CSelNode*>(Sprite->GetSelectionNode());
    CPointer<CNode> first(new CNode), second(new CNode);
    first->SetName(u"First");
    second->SetName(u"Second");
    selector->ReplaceChildAt(0, first.Get());
    selector->ReplaceChildAt(1, second.Get());
    selector->ReplaceChildAt(4, second.Get());
    selector->SetReferenceObject(Head.Get());
    selector->Layer = 2;
    selector->RelativeLayer = {1, 3};
    selector->MaskMember = {5};
    selector->MaskMode = CSelNode::MASK_MODE_SINGLE;

    CPointer<CNode> left(new CNode), right(new CNode);
    CPointer<CElementMask> mask(new CElementMask);
    mask->Elements[1] = Head.Get();
    mask->Elements[2] = Sprite.Get();
    mask->Elements[3] = nullptr;
    for (CSpatial* s : std::initializer_list<CSpatial*>{Head.Get(), Body.Get(), Mirror.Get(), Sprite.Get(), left.Get(),
                                                       right.Get(), mask.Get()})
      Root->AttachChild(s);
    left->AttachChild(Share.Get());
    right->AttachChild(Share.Get());

    CPointer<CCollection> collection(new CCollection), nested(new CCollection);
    collection->AddObjectMember(Head.Get());
    collection->AddObjectMember(Sprite.Get());
    collection->AddCollectionMember(nested.Get());
    Root->SetSecondAttached(collection.Get());
  }
};

}  // namespace scene_test
