// fuzz_scene_seeds <folder>: writes the seed corpus of the scene-reader fuzz
// target with our own writer: one stream per registered class (controls
// hung on a node), a scene with a skinned, textured mesh and keyed
// controls, a scene of effects and a flexi chain, each plain and
// compressed.
#include <cctype>
#include <cmath>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "SceneFixtures.h"
#include "SceneZoo.h"
#include "qv/audio/AudioClasses.h"
#include "qv/audio/TalkData.h"
#include "qv/audio/TalkTemplate.h"
#include "qv/audio/VisemeData.h"
#include "qv/audio/VoiceFilterData.h"
#include "qv/character/AvatarProfile.h"
#include "qv/character/BoneSkinControl.h"
#include "qv/character/CharacterData.h"
#include "qv/character/FacialProfile.h"
#include "qv/control/ControlClasses.h"
#include "qv/datacontrols/FFDControls.h"
#include "qv/effects/Billboard.h"
#include "qv/effects/DropShadow.h"
#include "qv/effects/EffectsClasses.h"
#include "qv/effects/Flexi.h"
#include "qv/effects/LensFlare.h"
#include "qv/effects/TreeInstance.h"
#include "qv/physics/PhysXBody.h"
#include "qv/physics/PhysXConstraint.h"
#include "qv/physics/PhysXShapeData.h"
#include "qv/physics/SpringStateControls.h"
#include "qv/curve/CurvePlugin.h"
#include "qv/datacontrols/BooleanControl.h"
#include "qv/datacontrols/DataClipControl.h"
#include "qv/datacontrols/DataDescriptionControl.h"
#include "qv/datacontrols/DataSelectorControl.h"
#include "qv/datacontrols/NodeMaskControls.h"
#include "qv/datacontrols/NodeSelControls.h"
#include "qv/datacontrols/SpriteChannelControls.h"
#include "qv/plugin/PluginRTSControl.h"
#include "qv/project/MoGraphInfo.h"
#include "qv/project/ProjectData.h"
#include "qv/cameralight/CameraControls.h"
#include "qv/renderscene/RenderSceneClasses.h"
#include "qv/renderscene/Scene.h"
#include "qv/cameralight/Light.h"
#include "qv/control/KeyframeControl.h"
#include "qv/control/RTSLayerControl.h"
#include "qv/materials/MaterialAttributeControl.h"
#include "qv/materials/MaterialControl.h"
#include "qv/materials/Materials.h"
#include "qv/materials/SubstanceBitplane.h"
#include "qv/materials/SubstanceComposites.h"
#include "qv/persistence/QVLzma.h"
#include "qv/scene/PolyMeshData.h"
#include "qv/shape2d/Image.h"
#include "qv/shape2d/Thumbnail.h"
#include "qv/datacontrols/AnmImageControl.h"
#include "qv/vector2d/GroupShape.h"
#include "qv/vector2d/Shapes.h"
#include "qv/vector2d/StyleControls.h"

namespace {

using namespace QV;
using namespace scene_test;

// Builds small object graphs, gives each to a stream as its single root and stores the bytes as
// one seed file. The scene functions each return a counted pointer to a root through which the
// rest of the graph is reached, so the caller holds that pointer until the save is done. main
// registers the class creators first, saves every scene plain and compressed, and then walks the
// creator map for one plain stream per class. A save returns true only when the root was accepted
// and bytes came out, and main adds these results up.
bool Save(const std::string& folder, const std::string& name, CBase* root, bool compressed) {
  CStream stream;
  TIoRef<CQVLzma> codec = TIoRef<CQVLzma>::Adopt(new CQVLzma);
  stream.SetLzma(codec.Get());
  // The codec is attached in both cases, so this flag alone separates the plain stream from the
  // compressed one.
  stream.SetCompressed(compressed);
  if (Failed(stream.AddRootNode(root))) return false;
  const Bytes bytes = WriteStream(stream);
  // An empty result counts as a failed write, so no file is created for it.
  if (bytes.empty()) return false;
  // The suffix keeps the two forms of a scene apart: "scene" becomes scene_c0.bin when plain and
  // scene_c1.bin when compressed. Binary mode keeps the bytes unchanged, and the folder has to
  // exist already.
  std::ofstream(folder + "/" + name + (compressed ? "_c1.bin" : "_c0.bin"), std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return true;
}

// Starts from identity, so the result differs from it in the translation alone.
CTransform<float> Moved(float x, float y, float z) {
  CTransform<float> t = CTransform<float>::Identity();
  t.Translate = CVector3<float>(x, y, z);
  return t;
}

// Keys lie 40 time units apart and move one unit along x per key: Keyed(3) gives x = 0, 1, 2 at
// times 0, 40, 80. A count of zero gives a control without keys.
CPointer<CKeyframeControl> Keyed(int keys) {
  CPointer<CKeyframeControl> c(new CKeyframeControl);
  for (int i = 0; i < keys; ++i) c->SetKeyAt(QVTime(i * 40), Moved(float(i), 0, 0), TT_LINEAR, 50.0f);
  return c;
}

// Root, two bones with keyed controls, a cube mesh with a UVW map, a skin
// over both bones, a standard material with two textures inside a multi
// material, and a polygon mesh.
CPointer<CNode> RichScene() {
  CPointer<CNode> root = MakeNode(u"Root");
  CNode* bones[2] = {nullptr, nullptr};
  for (int i = 0; i < 2; ++i) {
    CPointer<CNode> b = MakeNode(i ? u"Arm" : u"Hip");
    b->Local.Translate = CVector3<float>(0, float(i), 0);
    // Hip receives two keys and Arm three, so the two controls differ in length.
    b->AddControl(Keyed(i + 2).Get());
    root->AttachChild(b.Get());
    // The plain pointer is used after b has gone out of scope, so it relies on the attached child
    // being kept alive by root.
    bones[i] = b.Get();
  }
  CPointer<CTriMeshData> data = MakeCube(true);
  CPointer<CUvwMap> map(new CUvwMap);
  map->SetMapData(new CUvwMapData);
  map->ResizeUvws(8);
  // U runs in steps of one eighth from 0 to 0.875, while V stays at 1.
  for (std::uint32_t i = 0; i < 8; ++i) map->UVW[i] = CVector3<float>(0.125f * i, 1.0f, 0.0f);
  // The map reuses the triangle indices of the positions, so it needs a UVW entry for each cube
  // vertex; this is why it was sized to 8 first.
  map->GetMapData()->UVWTriIndex = data->XYZTriIndex;
  map->GetMapData()->Polygons = {{0, 1, 2, 3}};
  data->AddUvwMap(map.Get());
  CPointer<CTriMesh> mesh = MakeMesh(data.Get());
  root->AttachChild(mesh.Get());

  CPointer<CBoneSkinControl> skin(new CBoneSkinControl);
  mesh->AddControl(skin.Get());
  for (int i = 0; i < 2; ++i) {
    CMatrix4<float> bind;
    // The bind translation repeats the bone's own local translation, (0, 0, 0) for Hip and (0, 1,
    // 0) for Arm. Both bones hang directly on the root, so no parent offset has to be added.
    bind.SetTranslation(CVector3<float>(0, float(i), 0));
    skin->AddBone(bones[i], bind, CMatrix4<float>::Identity());
  }
  CBoneSkinControl::WeightSet set(8);
  for (std::uint32_t v = 0; v < 8; ++v) {
    set[v].PureWeight = {0.75f, 0.25f};
    // The bone order alternates with the vertex: even vertices store {0, 1} and odd ones {1, 0}.
    // Vertex 3 therefore gives 0.75 to bone 1 and 0.25 to bone 0. The weights of a vertex sum to
    // 1, and the ids stay within the two bones added above.
    set[v].BoneID = {v % 2, 1 - v % 2};
  }
  skin->SkinWeightSet = {set};

  CPointer<CStandardMaterial> standard(new CStandardMaterial);
  CPointer<CTextureMap> diffuse(new CTextureMap), ao(new CTextureMap);
  standard->SetName(u"Skin");
  diffuse->SetName(u"D");
  diffuse->SourcePath = u"skin.png";
  ao->SetName(u"AO");
  // The two textures differ in content: the diffuse one has a source path, the AO one has just a
  // name.
  standard->SetTexture(TC_DIFFUSE, diffuse.Get());
  standard->SetTexture(TC_AO, ao.Get());
  CPointer<CMaterialAttributeControl> attributes(new CMaterialAttributeControl);
  attributes->LightKeys.resize(1);
  attributes->SelfKeys.resize(2);
  attributes->SelfKeys[1].Time = 600;
  attributes->TextureKeys.resize(1);
  standard->AddControl(attributes.Get());
  CPointer<CMaterialControl> olderControl(new CMaterialControl);
  // Two times stand beside a single ambient colour, so the lists of this record differ in length,
  // whereas the bump lists below have one entry each.
  olderControl->Light.Time = {0.0f, 600.0f};
  olderControl->Light.Ambient = {{1.0f, 1.0f, 1.0f}};
  olderControl->UvLists[CMaterialControl::UV_BUMP].Time = {0.0f};
  olderControl->UvLists[CMaterialControl::UV_BUMP].Uv = {{0.0f, 0.0f, 1.0f, 1.0f}};
  standard->AddControl(olderControl.Get());
  CPointer<CMultiMaterial> multi(new CMultiMaterial);
  multi->AddSubMaterial(standard.Get());
  // The second sub-material is a default one without a name or textures, so the list holds a
  // filled and a bare entry.
  multi->AddSubMaterial(new CStandardMaterial);
  mesh->SetMaterial(multi.Get());

  CPointer<CTriMesh> poly(new CTriMesh);
  poly->SetName(u"Poly");
  // Nothing is added to this polygon data, so the seed also has a mesh whose geometry keeps its
  // defaults.
  CPointer<CPolyMeshData> pdata(new CPolyMeshData);
  poly->SetGeometryData(pdata.Get());
  root->AttachChild(poly.Get());

  CPointer<CNode> layered = MakeNode(u"Layered");
  CPointer<CRTSLayerControl> layer(new CRTSLayerControl);
  layered->AddControl(layer.Get());
  root->AttachChild(layered.Get());
  return root;
}

// A character root with bones and the three character records, each with
// bone-keyed entries, groups and descriptors.
CPointer<CNode> CharacterScene() {
  CPointer<CNode> root = MakeNode(u"Character");
  // Follows the order of the name list, so bones[2] is Head and bones[3] is LEye. The facial
  // profile below depends on these positions; a name inserted earlier in the list would shift
  // them.
  std::vector<CNode*> bones;
  for (const char16_t* name : {u"Hip", u"Spine", u"Head", u"LEye"}) {
    CPointer<CNode> bone = MakeNode(name);
    root->AttachChild(bone.Get());
    bones.push_back(bone.Get());
  }
  CPointer<CAvatarProfile> profile(new CAvatarProfile);
  // This record refers to bones by name, so the names must match the nodes made above. The
  // character data mixes names with node pointers, and the facial profile below uses node pointers
  // for its bones.
  profile->SetHikMap({{u"Hip", 1}, {u"Head", 15}});
  profile->FloorContactData.resize(1);
  profile->FloorContactData[0].Name = u"Hip";
  profile->SetLeftEyeBones({u"LEye"});
  root->AddCustomData(profile.Get());
  CPointer<CCharacterData> data(new CCharacterData);
  data->CharRootName = u"Hip";
  data->IKTypeMap[u"Spine"] = {1, 7};
  for (CNode* bone : bones) {
    // Every bone gets an entry in both node-keyed maps, with unit scale here and an identity
    // transform in the next one.
    data->OriginScaleMap.Insert(bone, {1, 1, 1}, true);
    data->m_mpNonStdOriginalTPose.Insert(bone, CTransform<float>::Identity(), true);
  }
  data->CustomCollisionOrders[1] = {2, 3};
  root->AddCustomData(data.Get());
  CPointer<CFacialProfile> face(new CFacialProfile);
  face->HeadRoot = bones[2];
  face->Expression().AddBone(bones[2], 0);
  face->LeftLookAtMap[bones[3]] = {};
  face->UpperEyelidBlinkBoneL = {bones[3]};
  face->LowerEyelidBlinkBoneL = {bones[2]};
  // Comes after the head root, the look-at map and the eyelid lists are filled, so that the call
  // meets the bones they name.
  face->WatchBones();
  face->GetOrCreateActionDescriptor(u"Smile", true);
  // Moves the descriptor by name, so "Smile" has to be created first.
  face->MoveActionDescriptorToGroup(u"Smile", u"Mouth");
  root->AddCustomData(face.Get());
  return root;
}

// A cloth mesh with its PhysX-model body (cloth data with every list,
// pinned to a bone, and a weight image), a bone with a collision body (rigid
// data, a shape with multi-materials and points holding a second shape) and
// one joint of each kind between the two bones.
CPointer<CNode> PhysXScene() {
  CPointer<CNode> root = MakeNode(u"PhysX");
  CPointer<CNode> thigh = MakeNode(u"Thigh"), shin = MakeNode(u"Shin");
  root->AttachChild(thigh.Get());
  root->AttachChild(shin.Get());
  // One material object is used three times: by the skirt mesh, by the cloth data and by the
  // weight image entry. The seed thus has several links to a single object.
  CPointer<CStandardMaterial> cotton(new CStandardMaterial);
  cotton->SetName(u"Cotton");
  CPointer<CTriMesh> skirt = MakeMesh(MakeCube(false).Get());
  skirt->SetName(u"Skirt");
  skirt->SetMaterial(cotton.Get());
  root->AttachChild(skirt.Get());

  CPointer<CPhysXBody> cloth(new CPhysXBody);
  cloth->ObjectType = PXOT_CLOTH;
  CPointer<CPhysXClothData> data(new CPhysXClothData);
  // Points back at the mesh that carries this body, so the links form a loop from skirt to body to
  // cloth data and back to skirt. The graph is not a plain tree.
  data->TriangleMesh = skirt.Get();
  data->StandardMaterial = cotton.Get();
  // The lists have their own lengths: three vertex indexes, two triangle indexes, two weights and
  // two fixed entries.
  data->ClothXyzIndex = {0, 1, 2};
  data->ClothXyzTriangleIndex = {0, 1};
  data->ClothXyzWeight = {0.5f, 1.0f};
  data->ClothXyzFixedData.resize(2);
  // Just the first fixed entry names an anchor bone; the second sets an index and leaves its
  // anchor at the default.
  data->ClothXyzFixedData[0].Anchor = thigh.Get();
  data->ClothXyzFixedData[1].Index = 2;
  data->ParticleAccelerations = {{0, 0, -1}};
  cloth->ClothDataList = {data};
  cloth->WeightImageList.resize(1);
  cloth->WeightImageList[0].Material = cotton.Get();
  // The weight image slot is given a material here, a separate object from the cotton one.
  cloth->WeightImageList[0].WeightImage = new CStandardMaterial;
  skirt->AddControl(cloth.Get());

  CPointer<CPhysXBody> collider(new CPhysXBody);
  collider->ObjectType = PXOT_COLLISION_SHAPE;
  // The rigid data must exist before the shape is stored in it further down.
  collider->RigidData = new CPhysXRigidData;
  CPointer<CPhysXShapeData> shape(new CPhysXShapeData), inner(new CPhysXShapeData);
  shape->ShapeType = ST_Capsule;
  shape->MultiMaterials = {{0.2f, 0.3f, 0.4f}};
  shape->ShapeXYZ = {{1, 2, 3}};
  // The second shape keeps its defaults and is reached solely through this link, one level below
  // the capsule.
  shape->AttachedObject = inner.Get();
  collider->RigidData->Shape = shape.Get();
  thigh->AddControl(collider.Get());

  // The vector holds base pointers, so a single loop can set up all six joint classes. It owns the
  // new joints until they are attached to the root.
  std::vector<CPointer<CPhysXBaseConstraint>> joints = {
      new CPhysXPointPointConstraint, new CPhysXHingeConstraint,   new CPhysXSlideConstraint,
      new CPhysXGenericConstraint,    new CPhysXDistanceConstraint, new CPhysXFixedConstraint};
  for (const auto& joint : joints) {
    // Each joint ties the same two bones in the same roles, thigh as major and shin as minor, so
    // the joints differ by class alone.
    joint->SetConstraintMajor(thigh.Get());
    joint->SetConstraintMinor(shin.Get());
    root->AttachChild(joint.Get());
  }
  return root;
}

// A flexi chain of three nodes, the first pinned, joined by two springs,
// each node's object driven by a control on the shared data.
CPointer<CNode> FlexiScene() {
  CPointer<CNode> root = MakeNode(u"Flag");
  CPointer<CFlexiData> data(new CFlexiData);
  data->Dimension = {1, 1};
  data->WindForce = CVector3<float>(1, 0, 0);
  for (std::uint32_t i = 0; i < 3; ++i) {
    CPointer<CNode> node = MakeNode(u"Strip");
    node->Local.Translate = CVector3<float>(float(i), 0, 0);
    root->AttachChild(node.Get());
    CPointer<CFlexiControl> control(new CFlexiControl);
    node->AddControl(control.Get());
    // The three controls share one data object, and that object lists them in turn, so links run
    // both ways.
    control->SetFlexiData(data.Get());
    CFlexiData::SMassNode n;
    // Zero mass is what marks the pinned node; the masses come out as 0, 1, 1.
    n.Mass = i == 0 ? 0.0f : 1.0f;
    // Both positions start equal, so the stored state contains no movement between the previous
    // and the current one.
    n.Position = n.PrePosition = node->Local.Translate;
    data->Nodes.push_back(n);
    data->FlexiControl.emplace_back(control.Get());
    // Each node after the first is joined to the one before it, giving the pairs 0-1 and 1-2. The
    // test also keeps i - 1 from wrapping round at zero, since i is unsigned.
    if (i > 0) data->Springs.push_back({1.0f, 1.0f, i - 1, i, 1.0f});
  }
  // Runs after the loop, when the nodes, springs and control list are all complete.
  data->ClassifyControls();
  return root;
}

// A scene whose own list holds two materials, a light and a node, named
// by both exclusion maps and every exclusion list.
CPointer<CScene> SettingsScene() {
  CPointer<CScene> scene(new CScene);
  CPointer<CStandardMaterial> a(new CStandardMaterial), b(new CStandardMaterial);
  CPointer<CPointLight> light(new CPointLight);
  a->SetName(u"A");
  b->SetName(u"B");
  light->SetName(u"Lamp");
  // The temporary pointer from MakeNode lives to the end of this statement, so the slot must take
  // its own reference here.
  scene->OwnedSlots[0] = MakeNode(u"Held").Get();
  // The trailing null puts an empty entry into the stored list. The shadow exclusion list below
  // has one too, while the light exclusion list has none.
  scene->OwnedList = {a.Get(), b.Get(), light.Get(), nullptr};
  scene->LightExclusionMap.Insert(a.Get(), {light.Get()});
  scene->ShadowExclusionMap.Insert(b.Get(), {light.Get(), nullptr});
  // Iterates by reference, since a copy of each list would take the assignment and leave the
  // scene's own lists unchanged.
  for (CExclusionList& list : scene->Categories) list = {a.Get(), b.Get()};
  // Comes last, once the owned list, both maps and the category lists have their final content.
  scene->RenewWatching();
  return scene;
}

// A head with talk and viseme records that hold keys, words and other
// objects: the records' lists and references are in the seed.
CPointer<CNode> LipSyncScene() {
  CPointer<CNode> head = MakeNode(u"Head");
  CPointer<CTalkTemplate> shape(new CTalkTemplate);
  shape->MorphWeight = {0.5f, 1.0f};
  shape->CustomWeight = {0.25f};
  CPointer<CTalkTemplateCollection> templates(new CTalkTemplateCollection);
  // Holds one filled and one empty pointer, so a null reference inside a list is part of the seed.
  // The primary list of the layer below is built the same way.
  templates->Templates = {CPointer<CBase>(shape.Get()), CPointer<CBase>()};
  CPointer<CTalkData> talk(new CTalkData);
  talk->CExtendKeys.resize(2);
  talk->CExtendKeys[1].Time = 60;
  CPointer<CTalkLayer> layer(new CTalkLayer);
  layer->PrimaryObjects = {CPointer<CBase>(talk.Get()), CPointer<CBase>()};
  layer->SecondaryObjects = {CPointer<CBase>(templates.Get())};
  CPointer<CTalkClip> clip(new CTalkClip);
  clip->Objects = {CPointer<CBase>(layer.Get())};
  // Two times go with one clip id and one object, so these lists differ in length.
  clip->Times = {0, 30};
  clip->ClipIDs = {1};
  CPointer<CQVVoiceFilterData> filter(new CQVVoiceFilterData);
  // This link is the head's only way to the talk objects: the filter leads to the clip, the clip
  // to the layer, and the layer to the talk data and the templates. Dropping it would remove them
  // all from the seed.
  filter->Linked = CPointer<CBase>(clip.Get());
  CPointer<CVisemeSmoothData> smooth(new CVisemeSmoothData);
  smooth->Keys.resize(1);
  smooth->Keys[0].Name = u"Clip";
  smooth->Keys[0].PartSettings[2] = {};
  head->AddCustomData(filter.Get());
  head->AddCustomData(smooth.Get());
  CPointer<CVisemeData> visemes(new CVisemeData);
  visemes->Keys.resize(2);
  // Moves the second key to 120 and leaves the first at its default time.
  visemes->Keys[1].Time = 120;
  visemes->Words.push_back({0, 60, u"oh"});
  visemes->WordIndexes.push_back({0, 1});
  head->AddControl(visemes.Get());
  return head;
}

// A lens flare with layers (one showing a raw-pixel image), a billboard
// with a data object and a UVW map, a placed tree with SPT data and a slot,
// and a drop shadow.
CPointer<CNode> EffectsScene() {
  CPointer<CNode> root = MakeNode(u"Effects");
  CPointer<CLensFlare> flare(new CLensFlare);
  CPointer<CGeometryData> source(new CGeometryData);
  source->AllocateXYZ(3);
  flare->SetSourceData(source.Get());
  flare->Layers.resize(2);
  // The two layers are filled differently: the first has a name, the second an image.
  flare->Layers[0].Name = u"Ring";
  CPointer<CImage> picture(new CImage);
  ImageRecordCreate(&picture->GetRecord(), 2, 2, 0);
  picture->SetEnableEmbed(false);
  flare->Layers[1].Image = picture.Get();
  root->AttachChild(flare.Get());
  CPointer<CBillboard> board(new CBillboard);
  CPointer<CGeometryData> corners(new CGeometryData);
  corners->AllocateXYZ(4);
  board->AddLodData(corners.Get());
  // The element stored in the map list is a plain node called "Map", so the seed has an object
  // link there and no UVW coordinates.
  board->UVWMaps.emplace_back(MakeNode(u"Map").Get());
  root->AttachChild(board.Get());
  CPointer<CTree> tree(new CTree);
  const unsigned char spt[] = {1, 2, 3, 4, 5};
  // The tree data is just the five bytes above; sizeof gives the right length because spt is an
  // array and not a pointer.
  tree->GetKitTree()->LoadTree(spt, sizeof spt);
  tree->Size = 12.0f;
  tree->SizeVariance = 1.0f;
  // Called after the size and its variance are set, so the computation works with 12 and 1 instead
  // of the defaults.
  tree->ComputeTree();
  tree->ObjectSlots[2] = MakeNode(u"Slot").Get();
  CPointer<CTreeInstance> placed(new CTreeInstance);
  // The tree itself is not attached to the root; it enters the stream through this instance.
  placed->Tree = tree.Get();
  root->AttachChild(placed.Get());
  root->AttachChild(new CDropShadowData);
  return root;
}

// A node with motion-graph keys that name graphs and motions.
CPointer<CNode> ScriptDataScene() {
  CPointer<CNode> node = MakeNode(u"Graph");
  CPointer<CMoGraphInfo> graph(new CMoGraphInfo);
  graph->InfoKeys.resize(2);
  // The two keys carry different fields: the first names a graph, the second has a time, a motion
  // name and a motion number.
  graph->InfoKeys[0].GraphName = u"Walk";
  graph->InfoKeys[1].Time = 90;
  graph->InfoKeys[1].MotionName = u"Turn";
  graph->InfoKeys[1].MotionNumber = 3;
  node->AddCustomData(graph.Get());
  return node;
}

// A group shape showing one shape twice. The shape has a solid, a bitmap
// and a gradient fill, a line style that strokes with a fill, and two
// edges with curves; key and morph controls drive the styles and an edge,
// and an animated-image control the bitmap fill.
CPointer<CGroupShape> ShapeScene() {
  CPointer<CShape> shape(new CShape);
  CPointer<CGradientFillStyle> gradient(new CGradientFillStyle);
  gradient->SetRecords({{0.0f, {1, 0, 0, 1}}, {1.0f, {0, 0, 1, 0.5f}}});
  CPointer<CLineStyle> line(new CLineStyle);
  line->Width = 2;
  line->AttributeFlag = ATTR_HAS_FILL;
  // The gradient is shared: the line style strokes with it, and it is also the third entry of the
  // shape's fill list. The controls added to it later therefore belong to both uses.
  line->SetFill(gradient.Get());
  CPointer<CFillStyle> solid(new CFillStyle);
  CPointer<CBitmapFillStyle> bitmap(new CBitmapFillStyle);
  shape->FillStyles = {solid.Get(), bitmap.Get(), gradient.Get()};
  CPointer<CAnmImage> animation(new CAnmImage);
  animation->GetFrames().resize(2);
  animation->GetFrames()[1].Delay = 10;
  CPointer<CAnmImageControl> flip(new CAnmImageControl);
  flip->SetAnmImage(animation.Get());
  bitmap->AddControl(flip.Get());
  shape->LineStyles = {line};
  for (int e = 0; e < 2; ++e) {
    CPointer<CEdge> edge(new CEdge);
    // Curve i of edge e holds the points (i, e) and (i + 0.5, e + 1). For e = 1 and i = 2 these
    // are (2, 1) and (2.5, 2).
    for (std::uint32_t i = 0; i < 3; ++i)
      edge->SetCurve(i, {{float(i), float(e)}, {float(i) + 0.5f, float(e) + 1}});
    edge->FillStyleID1 = 1;
    edge->LineStyleID = 1;
    shape->Edges.push_back(edge);
  }
  shape->Plane = SP_XY;

  CPointer<CFillStyleControl> fill(new CFillStyleControl);
  fill->GetKeys().resize(2);
  fill->GetKeys()[1].Time = 600;
  fill->GetKeys()[1].Color = {0, 1, 0, 1};
  solid->AddControl(fill.Get());
  CPointer<CGradientFillStyleControl> place(new CGradientFillStyleControl);
  place->GetKeys().resize(1);
  place->GetKeys()[0].Scale = {1, 1, 1};
  gradient->AddControl(place.Get());
  CPointer<CGradientMorphControl> recolour(new CGradientMorphControl);
  // There are two offsets, one for each of the two gradient records. Their first values are 0.1
  // and -0.1, and the keys below supply the weight.
  recolour->SetOffsets({{0.1f, {0, 1, 0, 0}}, {-0.1f, {1, 0, 0, 0}}});
  recolour->GetKeys().resize(2);
  recolour->GetKeys()[1].Time = 1200;
  recolour->GetKeys()[1].Weight = 1;
  gradient->AddControl(recolour.Get());
  CPointer<CLineStyleControl> stroke(new CLineStyleControl);
  stroke->GetKeys().resize(1);
  stroke->GetKeys()[0].Width = 3;
  line->AddControl(stroke.Get());
  CPointer<CEdgeMorphControl> bend(new CEdgeMorphControl);
  bend->SetOffsets({{{0, 1}, {1, 0}}, {{0, 0}, {0, 2}}});
  bend->StartOffset = {1, 1};
  bend->GetKeys().resize(1);
  bend->GetKeys()[0].Weight = 0.5f;
  // Just the first edge gets the morph control, so the shape has one edge with a control and one
  // without.
  shape->Edges[0]->AddControl(bend.Get());

  CPointer<CGroupShape> group(new CGroupShape);
  group->GroupID = 1;
  group->Layer = 2;
  group->Shapes = {shape};
  for (int i = 0; i < 2; ++i) {
    CPointer<CShapeInstance> instance(new CShapeInstance);
    // Both instances point at the shape already listed in the group, so they differ by depth, 0
    // and 1, and not by geometry.
    instance->SetShape(shape.Get());
    instance->Depth = i;
    group->AddInstance(instance.Get());
  }
  return group;
}


// A selection node driven by a layer map control (two sprite-map layers
// and a map keyed by their pairs) and by a layer channel clip control that
// plays a channel key control over a shared layer table; a patch channel
// clip control with its patch table beside them.
CPointer<CNode> SpriteScene() {
  CPointer<CSelNode> node(new CSelNode);
  node->SetName(u"Sprite");
  CPointer<CNodeLayerMapControl> layerMap(new CNodeLayerMapControl);
  CPointer<CNodeLayerChannelClipControl> layerClip(new CNodeLayerChannelClipControl);
  CPointer<CNodePatchChannelClipControl> patchClip(new CNodePatchChannelClipControl);
  // The list type is spelled out because the three pointers have different classes and would not
  // deduce a common one. The controls are attached while still empty; the code below fills the
  // same objects.
  for (CControl* c : std::initializer_list<CControl*>{layerMap.Get(), layerClip.Get(), patchClip.Get()}) node->AddControl(c);
  const auto key = [](QVTime t, std::uint32_t sprite, std::uint32_t angle) {
    CChannelDataKey k;
    k.Time = t;
    k.SpriteID = sprite;
    k.AngleID = angle;
    return k;
  };
  layerMap->Keys.push_back(CMapDataKey());
  // Each pass adds a layer with a single key, for sprite 1 and then for sprite 2.
  for (std::uint32_t id : {1u, 2u}) {
    CPointer<CNodeMapKeyControl> layer(new CNodeMapKeyControl);
    CMapDataKey k;
    k.SpriteID = id;
    layer->Keys = {k};
    layerMap->InsertLayer(layer.Get());
  }
  // The lookup key is a list with one pair per layer, here sprite 2 followed by sprite 1, and it
  // leads to the values 3 and 4.
  layerMap->LayerMap.emplace(PairList{MakeChannelPair(2, 0), MakeChannelPair(1, 0)}, std::vector<std::uint32_t>{3, 4});
  CPointer<CLayerDataMap> table(new CLayerDataMap);
  table->SetDimensions({1, 2}, {{0, 1}, {0, 1}});
  // The entry comes after the dimensions, so the table already has its layout when the pair (1, 1)
  // is given the value 5.
  table->SetEntry({MakeChannelPair(1, 1)}, {5});
  layerClip->SetDataMap(table.Get());
  // The clip control has one channel of its own with two keys, while the control inserted as a
  // clip has two channels, with one key and two keys.
  layerClip->SetChannels({{key(0, 1, 0), key(60, 1, 1)}});
  CPointer<CNodeLayerChannelKeyControl> keys(new CNodeLayerChannelKeyControl);
  keys->SetChannels({{key(0, 1, 1)}, {key(0, 2, 0), key(30, 2, 1)}});
  layerClip->InsertClip(keys.Get(), true);
  CClipKey clip;
  // Id 0 stands for the clip just inserted, the first one in this control, so the insertion has to
  // come before the clip key.
  clip.ClipID = 0;
  clip.Time = 20;
  layerClip->SetClipKey(clip);
  CPointer<CPatchDataMap> patches(new CPatchDataMap);
  patches->PatchTable.emplace(PairList{MakeChannelPair(1, 0)}, PairList{MakeChannelPair(7, 0xFF)});
  patchClip->SetDataMap(patches.Get());
  patchClip->SetChannels({{key(0, 1, 0)}});
  // Builds a base-class pointer from the raw one, which takes its own reference before the local
  // pointer lets go.
  return CPointer<CNode>(node.Get());
}

}  // namespace

namespace {

// A selector node driven by the selection, opacity, layer and mask
// controls (with their clip and layer holders), and a node whose
// visibility a switcher over a selector of boolean layers plays.
CPointer<CNode> NodeSelectScene() {
  CPointer<CNode> root = MakeNode(u"Stage");
  CPointer<CSelNode> sel(new CSelNode);
  sel->SetName(u"Faces");
  for (const char16_t* name : {u"Smile", u"Frown"}) sel->AttachChild(MakeNode(name).Get());
  root->AttachChild(sel.Get());
  CPointer<CNodeSelControl> pick(new CNodeSelControl);
  // The values 0 and 1 match the two children, so the selection goes from Smile at time 0 to Frown
  // at time 30.
  pick->Keys = {{0, 0}, {30, 1}};
  pick->Mask = 0xFF;
  sel->AddControl(pick.Get());
  CPointer<CNodeAttributeControl> fade(new CNodeAttributeControl);
  // The first key leaves its transition at the default, and the second sets ease-in, so both forms
  // of the key are stored.
  fade->Keys = {{0, 0.0f}, {60, 1.0f, TT_EASE_IN}};
  sel->AddControl(fade.Get());
  CPointer<CNodeLayerClipControl> layerClip(new CNodeLayerClipControl);
  sel->AddControl(layerClip.Get());
  CPointer<CNodeLayerControl> layer(new CNodeLayerControl);
  layer->Keys = {CNodeLayerControl::CLayerKey(0, 2, {1, 3})};
  // The layer control is reached as a clip of this holder and is not added to the selector node
  // itself.
  layerClip->InsertClip(layer.Get(), false);
  CClipKey key;
  // The same key object is used again for the mask clip control below. That works because each of
  // the two holders has exactly one clip, with id 0.
  key.ClipID = 0;
  layerClip->SetClipKey(key);
  CPointer<CNodeMaskLayerControl> masks(new CNodeMaskLayerControl);
  sel->AddControl(masks.Get());
  CPointer<CNodeMaskControl> mask(new CNodeMaskControl);
  mask->Keys = {CNodeMaskControl::CMaskObjKey(0, {1, 2})};
  CPointer<CNodeMaskClipControl> maskClip(new CNodeMaskClipControl);
  masks->InsertLayer(mask.Get());
  masks->InsertLayer(maskClip.Get());
  CPointer<CNodeMaskControl> played(new CNodeMaskControl);
  played->Keys = {CNodeMaskControl::CMaskObjKey(0, {5})};
  // The mask clip control is already a layer at this point. Filling it afterwards still counts, as
  // the layer list refers to this same object.
  maskClip->InsertClip(played.Get(), true);
  maskClip->SetClipKey(key);
  // One row for each of the two mask layers, in the order of insertion. The first has weight 1 at
  // time 0; the second rises from 0 at time 0 to 1 at time 60.
  masks->WeightRows = {{{0, 1.0f}}, {{0, 0.0f}, {60, 1.0f}}};
  CPointer<CDataDescriptionControl> notes(new CDataDescriptionControl);
  notes->Keys = {{15, u"cue", u"Blink"}};
  sel->AddControl(notes.Get());

  CPointer<CNode> lamp = MakeNode(u"Lamp");
  root->AttachChild(lamp.Get());
  CPointer<CDataSwitcherControl> switcher(new CDataSwitcherControl);
  lamp->AddControl(switcher.Get());
  CPointer<CDataSelectorControl> selector(new CDataSelectorControl);
  switcher->InsertLayer(selector.Get());
  // Makes two boolean layers with one true key each, at time 0 and at time 20. The node carries
  // the switcher alone; the selector and its layers lie inside it.
  for (QVTime t : {QVTime(0), QVTime(20)}) {
    CPointer<CBooleanControl> on(new CBooleanControl);
    on->SetBoolKey(t, true);
    selector->InsertLayer(on.Get());
  }
  switcher->ChannelKeys = {{0, 0}};
  return root;
}

// A lattice blended from a keyed layer and a clip of keyed lattices, and a
// mesh deformed by it through weight rows.
CPointer<CNode> FFDScene() {
  CPointer<CNode> root = MakeNode(u"FFD");
  CPointer<CFFDData> lattice(new CFFDData);
  lattice->SetName(u"Lattice");
  lattice->Bounding.Max = CVector3<float>(1.0f, 0.0f, 1.0f);
  // Four corners of a flat unit square in the XZ plane, which fits the bounding maximum with y =
  // 0. Each lattice key below has to keep this count of four points.
  const FFDPoints corners = {{0, 0, 0}, {1, 0, 0}, {0, 0, 1}, {1, 0, 1}};
  lattice->SetStoredPoints(corners);
  root->AddControl(lattice.Get());
  CPointer<CFFDDataLayerControl> blend(new CFFDDataLayerControl);
  lattice->AddControl(blend.Get());
  blend->SetFFDKey(CFFDDataControl::CFFDKey(0, corners));
  CPointer<CFFDDataControl> keyed(new CFFDDataControl);
  keyed->SetFFDKey(CFFDDataControl::CFFDKey(0, corners));
  // At time 60 two corners have moved: the second goes from x = 1 to x = 2 and the fourth from z =
  // 1 to z = 2. The other two stay where they were.
  keyed->SetFFDKey(CFFDDataControl::CFFDKey(60, {{0, 0, 0}, {2, 0, 0}, {0, 0, 1}, {1, 0, 2}}));
  blend->InsertLayer(keyed.Get());
  // Index 0 names the layer inserted just before, so the weight key must follow the insertion. The
  // clip layer gets index 1 and also 0.5, which makes the two weights sum to 1.
  blend->SetLayerWeightKey(0, CFFDDataLayerControl::CWeightKey(0, 0.5f));
  CPointer<CFFDDataClipControl> clip(new CFFDDataClipControl);
  clip->SetFFDKey(CFFDDataControl::CFFDKey(0, corners));
  CPointer<CFFDDataControl> source(new CFFDDataControl);
  source->SetFFDKey(CFFDDataControl::CFFDKey(0, corners));
  clip->InsertClip(source.Get(), false);
  CClipKey k;
  k.ClipID = 0;
  clip->SetClipKey(k);
  blend->InsertLayer(clip.Get());
  blend->SetLayerWeightKey(1, CFFDDataLayerControl::CWeightKey(0, 0.5f));
  CPointer<CTriMesh> mesh(new CTriMesh);
  mesh->SetGeometryData(MakeCube(false).Get());
  root->AttachChild(mesh.Get());
  CPointer<CFFDControl> deformer(new CFFDControl);
  deformer->SetFFDData(lattice.Get());
  // One row per cube vertex, with one weight per lattice corner. Four times 0.25 is 1, so each
  // vertex depends equally on all corners.
  for (int v = 0; v < 8; ++v) deformer->VertexWeight.push_back({0.25f, 0.25f, 0.25f, 0.25f});
  mesh->AddControl(deformer.Get());
  return root;
}

// A material linked to a Substance composite: two bitplanes that share a
// linked-input record, a texture composite child and parameter records
// with properties.
CPointer<CStandardMaterial> SubstanceScene() {
  CPointer<CStandardMaterial> material(new CStandardMaterial);
  CPointer<CSubstanceComposite> composite(new CSubstanceComposite);
  CPointer<CSubstanceLinkedInputParams> linked(new CSubstanceLinkedInputParams);
  linked->SetExcludedUids({3, 9});
  for (int i = 0; i < 2; ++i) {
    CPointer<CSubstanceBitplane> plane(new CSubstanceBitplane);
    plane->SetChannelObject(i, new CTextureMap);
    plane->SetNamedObject(u"Mask", new CTextureMap);
    plane->SetLinkedInputParams(linked.Get());
    // The link is made in both directions: each bitplane refers to the shared record, and the
    // record lists both bitplanes.
    linked->AddLinkedObject(plane.Get());
    // A plain pointer to the record that belongs to the bitplane, so it must not be deleted here.
    CSubstanceComponentParams* params = plane->GetComponentParams();
    params->IntProperties["content_type"] = 2;
    params->ObjectProperties["graph"].Reset(new CTextureMap);
    params->TextProperties[4] = "label";
    params->VectorProperties[1] = {1, 2, 3, 4};
    composite->AddSource(plane.Get());
  }
  CPointer<CTextureComposite> textures(new CTextureComposite);
  // This bitplane is a child of the texture composite and keeps its defaults, unlike the two added
  // as sources.
  textures->AddChild(new CSubstanceBitplane);
  composite->AddChild(textures.Get());
  composite->CompositionTable = {{{{{0, 1}, {2, 3}}, 1, 2, 3}}};
  material->SetSubstanceLink(composite.Get());
  return material;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: fuzz_scene_seeds <folder>\n";
    return 1;
  }
  const std::string folder = argv[1];
  // These are the registrations the scene-reader target performs, so the reader knows the classes
  // stored here. They also have to precede the walk over the creator map below.
  RegisterSceneClasses();
  RegisterControlClasses();
  RegisterSceneControlClasses();
  RegisterPluginControlClasses();
  RegisterCharacterClasses();
  RegisterShape2dClasses();
  RegisterMaterialClasses();
  RegisterVectorShapeClasses();
  RegisterEffectsClasses();
  RegisterPhysicsClasses();
  RegisterProjectClasses();
  RegisterCameraLightClasses();
  RegisterRenderSceneClasses();
  RegisterAudioClasses();
  RegisterDataControlClasses();
  RegisterCreatorLists();
  int written = 0;
  for (bool compressed : {false, true}) {
    // The scenes are built anew in each pass, so the compressed stream never starts from objects
    // that were already written once. With 14 scenes a pass, the loop adds 28 when every save
    // succeeds.
    CPointer<CNode> scene = RichScene();
    written += Save(folder, "scene", scene.Get(), compressed);
    CPointer<CNode> character = CharacterScene();
    written += Save(folder, "character", character.Get(), compressed);
    CPointer<CScene> settings = SettingsScene();
    written += Save(folder, "settings", settings.Get(), compressed);
    // The zoo object owns the root handed to Save and lives to the end of the pass, so the root
    // remains valid during the write.
    Zoo zoo;
    written += Save(folder, "zoo", zoo.Root.Get(), compressed);
    CPointer<CNode> physx = PhysXScene();
    written += Save(folder, "physx", physx.Get(), compressed);
    CPointer<CNode> lipSync = LipSyncScene();
    written += Save(folder, "lipsync", lipSync.Get(), compressed);
    CPointer<CNode> effects = EffectsScene();
    written += Save(folder, "effects", effects.Get(), compressed);
    CPointer<CNode> scriptData = ScriptDataScene();
    written += Save(folder, "scriptdata", scriptData.Get(), compressed);
    CPointer<CNode> flexi = FlexiScene();
    written += Save(folder, "flexi", flexi.Get(), compressed);
    CPointer<CNode> nodeSelect = NodeSelectScene();
    written += Save(folder, "nodeselect", nodeSelect.Get(), compressed);
    CPointer<CGroupShape> shape = ShapeScene();
    written += Save(folder, "shape", shape.Get(), compressed);
    CPointer<CNode> sprite = SpriteScene();
    written += Save(folder, "sprite", sprite.Get(), compressed);
    CPointer<CNode> ffd = FFDScene();
    written += Save(folder, "ffd", ffd.Get(), compressed);
    CPointer<CStandardMaterial> substance = SubstanceScene();
    written += Save(folder, "substance", substance.Get(), compressed);
  }
  for (const auto& [name, creator] : GetClassCreatorMap()) {
    CPointer<CBase> object;
    // A creator that fails or yields no object is passed over without a seed, and the walk goes on
    // with the next class.
    if (Failed(creator(object)) || !object) continue;
    CBase* root = object.Get();
    CPointer<CNode> holder;
    if (auto* control = ObjectCast<CControl>(object.Get())) {
      holder = MakeNode(u"Holder");
      // A plug-in control bound to the curve plug-in, so that its keys and
      // block are in the seed.
      if (auto* plugin = ObjectCast<CPluginRTSControl>(control)) plugin->CreatePluginControl(nullptr, RTS_ALL);
      // Gives controls with a key interface three keys at times 0, 20 and 40, with y = 0, 1 and 2,
      // so that their key lists are not empty.
      if (auto* keyed = ObjectCast<CKeyframeInterface>(control))
        for (int i = 0; i < 3; ++i) keyed->SetKeyAt(QVTime(i * 20), Moved(0, float(i), 0), TT_LINEAR, 50.0f);
      // The holder becomes the root only if it accepts the control; otherwise the control is saved
      // as the root itself.
      if (Succeeded(holder->AddControl(control))) root = holder.Get();
    }
    std::string file = "class_";
    // Characters other than letters and digits become underscores, so a name such as A::B gives
    // class_A__B. The cast is needed because isalnum is undefined for negative char values.
    for (char ch : name) file += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
    // Class seeds are written in plain form only, so each of these files ends in _c0.bin.
    written += Save(folder, file, root, false);
  }
  std::cout << written << " seeds\n";
  // One written seed is enough for success; a save that failed shows up in the printed count and
  // not in the exit status.
  return written > 0 ? 0 : 1;
}
