// Hiding body and garment faces under the clothes worn over them: the
// visible-triangle lists and masks, the cloth layers from the character
// data or "CollisionOrder.ini", the layered hiding of the auto-hide
// selection controls, the stored hide data and the custom show and hide
// groups, on small body, shirt and jacket characters.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <vector>

#include "qv/character/AvatarProfile.h"
#include "qv/character/CharacterData.h"
#include "qv/charcreate/AutoHide.h"
#include "qv/charcreate/AutoHideMeshData.h"
#include "qv/charcreate/CharCreateClasses.h"
#include "qv/foundation/Path.h"
#include "qv/object/ClassCreator.h"
#include "qv/object/RawData.h"
#include "qv/persistence/IoBuffer.h"
#include "qv/persistence/Stream.h"
#include "qv/scene/Node.h"
#include "qv/scene/TriMesh.h"
#include "qv/scene/TriMeshData.h"
#include "qv/scenecontrols/MeshSelControl.h"

namespace QV::AutoHide {
namespace {

// Drives the hiding passes on meshes of six triangles and compares what stays visible with lists
// worked out by hand. MakeCharacter builds the tree, Select puts selection controls on its meshes,
// StoreHideData attaches hide records, and a pass then rewrites the active index list that Visible
// reads back. Those lists stay on the meshes between passes, so Layered clears them before it
// hides. Controls and records have to be in place before a pass runs, and the custom groups build
// on what the earlier passes left.
constexpr std::uint32_t kSeries = 0x01000400u;
constexpr std::uint32_t kUpper1 = 0x0F000201u;
constexpr std::uint32_t kUpper2 = 0x0F000202u;
constexpr std::uint32_t kLower1 = 0x0F000301u;
constexpr std::uint32_t kTriangles = 6;

// A mesh of six triangles in two material ranges (0-3 and 4-5); triangle t
// has the render corners (10t, 10t+1, 10t+2) and the position corners
// (t, t+1, t+2).
CPointer<CTriMesh> SixTriangles(const char16_t* name) {
  CPointer<CTriMesh> mesh(new CTriMesh);
  mesh->SetName(name);
  CPointer<CTriMeshData> data(new CTriMeshData);
  data->AllocateXYZ(kTriangles + 2);
  data->TriangleQuantity = kTriangles;
  data->XYZTriIndex.Assign(3 * kTriangles, nullptr);
  data->VertexTriIndex.Assign(3 * kTriangles, nullptr);
  for (std::uint32_t t = 0; t < kTriangles; ++t)
    for (std::uint32_t c = 0; c < 3; ++c) {
      data->XYZTriIndex[3 * t + c] = t + c;
      // Render corners spaced by ten never coincide between triangles and differ from the position
      // corners, so the index values in a result tell which triangle and which index list they
      // came from.
      data->VertexTriIndex[3 * t + c] = 10 * t + c;
    }
  data->AttributeRanges = {{7, 0, 4}, {9, 4, 2}};
  mesh->SetGeometryData(data.Get());
  return mesh;
}

// Puts a control on the mesh with one bit per triangle for face selections and one per position
// otherwise. A larger bit widens the list: bit 40 makes it 41 long. The returned pointer is
// borrowed; the mesh holds the control.
CMeshSelControl* Select(CTriMesh* mesh, const WString& name, std::initializer_list<std::uint32_t> bits,
                        std::int32_t type = CMeshSelControl::SELECT_BY_FACE, bool active = true) {
  CPointer<CMeshSelControl> control(new CMeshSelControl);
  control->SetName(name);
  control->SelectionType = type;
  std::uint32_t size = type == CMeshSelControl::SELECT_BY_FACE ? kTriangles : kTriangles + 2;
  for (std::uint32_t b : bits) size = std::max(size, b + 1);
  control->MeshSelectionList.Resize(size);
  for (std::uint32_t b : bits) control->MeshSelectionList.Set(b);
  control->Active = active;
  EXPECT_EQ(mesh->AddControl(control.Get()), QV_OK);
  return control.Get();
}

std::vector<std::uint32_t> Visible(CTriMesh* mesh) {
  CBitArray mask;
  EXPECT_EQ(GetVisibleTriangleMask(mesh, mask), QV_OK);
  std::vector<std::uint32_t> out;
  for (std::uint32_t t = 0; t < mask.GetBitCount(); ++t)
    if (mask.Test(t)) out.push_back(t);
  return out;
}

std::vector<std::uint32_t> All() { return {0, 1, 2, 3, 4, 5}; }

// Root holds the tree; the other members are plain pointers into it, valid as long as Root is.
// Jacket and JacketNode stay null in a character made without a jacket.
struct Character {
  CPointer<CNode> Root;
  CCharacterData* Data = nullptr;
  CTriMesh* Body = nullptr;
  CTriMesh* Shirt = nullptr;   // UPPER1, layer 1
  CTriMesh* Jacket = nullptr;  // UPPER2, layer 3
  CNode* JacketNode = nullptr;
};

// The local pointers end with the call, so the new node and mesh live on through the root, and
// both pointers handed out are borrowed.
CNode* Holder(CNode* root, const char16_t* name, std::uint32_t kind, CTriMesh*& mesh, const char16_t* meshName) {
  CPointer<CNode> node(new CNode);
  node->SetName(name);
  node->CustomID = kind;
  CPointer<CTriMesh> m = SixTriangles(meshName);
  node->AttachChild(m.Get());
  root->AttachChild(node.Get());
  mesh = m.Get();
  return node.Get();
}

// A series character of generation "G6" with its body, a shirt and a
// jacket, whose character data says that the shirt lies on the body and
// the jacket over the shirt and the trousers.
Character MakeCharacter(bool withJacket = true) {
  Character c;
  c.Root = CPointer<CNode>(new CNode);
  c.Root->SetName(u"Avatar");
  c.Root->CustomID = kSeries;
  CPointer<CAvatarProfile> profile(new CAvatarProfile);
  profile->SetBodyMeshName(u"Body");
  profile->SetGeneration(u"G6", u"");
  c.Root->AddCustomData(profile.Get());
  CPointer<CCharacterData> data(new CCharacterData);
  // The layers checked later equal one plus the number of slots listed: none gives the shirt 1,
  // two give the jacket 3, even though no trousers are worn.
  data->CustomCollisionOrders = {{kUpper1, {}}, {kUpper2, {kUpper1, kLower1}}};
  c.Root->AddCustomData(data.Get());
  c.Data = data.Get();
  Holder(c.Root.Get(), u"BodyNode", kSeries, c.Body, u"Body");
  Holder(c.Root.Get(), u"ShirtNode", kUpper1, c.Shirt, u"Shirt");
  if (withJacket) c.JacketNode = Holder(c.Root.Get(), u"JacketNode", kUpper2, c.Jacket, u"Jacket");
  return c;
}

// Clears the lists first, so that a second call on the same character does not start from the
// first result. The path names no file, so the layers have to come from the character data.
Result Layered(Character& c) {
  EXPECT_EQ(ResetAutoHideMeshes(c.Root.Get()), QV_OK);
  return ApplyLayeredAutoHide(c.Root.Get(), u"/nonexistent/CollisionOrder.ini");
}

TEST(VisibleTriangles, MasksWriteListsAndReadBack) {
  CPointer<CTriMesh> mesh = SixTriangles(u"Mesh");
  EXPECT_EQ(Visible(mesh.Get()), All()) << "a mesh without a list draws everything";

  CBitArray none(kTriangles);
  ASSERT_EQ(WriteVisibleTriangleList(*mesh, none), QV_OK);
  EXPECT_TRUE(mesh->ActiveIndexBuffer.IsEmpty());
  // Hiding everything writes one empty range, because having no range at all already means that no
  // list is set and the whole mesh is drawn.
  EXPECT_EQ(mesh->ActiveAttributeRanges, (std::vector<AttributeRange>{{0, 0, 0}}));
  EXPECT_EQ(Visible(mesh.Get()), std::vector<std::uint32_t>{});

  CBitArray some(kTriangles);
  for (std::uint32_t t : {1u, 2u, 5u}) some.Set(t);
  ASSERT_EQ(WriteVisibleTriangleList(*mesh, some), QV_OK);
  // Kept triangles are packed in order. Two of them come from the first range and one from the
  // second, so the ranges become {7, 0, 2} and {9, 2, 1}.
  EXPECT_EQ(std::vector<std::uint32_t>(mesh->ActiveIndexBuffer.begin(), mesh->ActiveIndexBuffer.end()),
            (std::vector<std::uint32_t>{10, 11, 12, 20, 21, 22, 50, 51, 52}));
  EXPECT_EQ(mesh->ActiveAttributeRanges, (std::vector<AttributeRange>{{7, 0, 2}, {9, 2, 1}}));
  EXPECT_EQ(Visible(mesh.Get()), (std::vector<std::uint32_t>{1, 2, 5}));

  CBitArray all(kTriangles);
  all.SetAll();
  ASSERT_EQ(WriteVisibleTriangleList(*mesh, all), QV_OK);
  EXPECT_EQ(mesh->ActiveAttributeRanges, (std::vector<AttributeRange>{{7, 0, 4}, {9, 4, 2}}));
  EXPECT_EQ(Visible(mesh.Get()), All());

  CPointer<CNode> root(new CNode);
  root->AttachChild(mesh.Get());
  ASSERT_EQ(ResetAutoHideMeshes(root.Get()), QV_OK);
  // A reset empties the range list, whereas writing a full mask leaves both ranges in place,
  // though either way all six triangles are visible.
  EXPECT_TRUE(mesh->ActiveAttributeRanges.empty());
  EXPECT_EQ(Visible(mesh.Get()), All());

  // Two triangles with the same render corners read back alike.
  mesh->GetMeshData(0)->VertexTriIndex[9] = 0;
  mesh->GetMeshData(0)->VertexTriIndex[10] = 1;
  mesh->GetMeshData(0)->VertexTriIndex[11] = 2;
  // Triangle 3 now has the corners 0, 1, 2 of triangle 0. The mask is rebuilt by matching corners,
  // so writing triangle 0 alone reads back as 0 and 3.
  CBitArray first(kTriangles);
  first.Set(0);
  ASSERT_EQ(WriteVisibleTriangleList(*mesh, first), QV_OK);
  EXPECT_EQ(Visible(mesh.Get()), (std::vector<std::uint32_t>{0, 3}));

  CPointer<CTriMesh> bare(new CTriMesh);
  CBitArray mask;
  EXPECT_EQ(GetVisibleTriangleMask(bare.Get(), mask), QV_E_BAD_DATA);
  EXPECT_EQ(GetVisibleTriangleMask(nullptr, mask), QV_E_BAD_DATA);
}

// Keeps the text in a temporary file for the length of a scope. The process id keeps parallel test
// processes apart, but two of these alive in one process would share a path.
struct ScratchFile {
  std::filesystem::path Path;
  explicit ScratchFile(const std::string& text) {
    Path = std::filesystem::temp_directory_path() / ("qv-collision-" + std::to_string(::getpid()) + ".ini");
    std::ofstream(Path) << text;
  }
  ~ScratchFile() { std::filesystem::remove(Path); }
  WString Name() const { return FromNativePath(Path.string()); }
};

TEST(ClothLayers, FromTheFileOrTheCharacterData) {
  ScratchFile file(
      "[upper2]\norder0=upper1\nCount=1\n"
      "[LOWER1]\nCount=3\nOrder0=UPPER1\nOrder2=\"shoes1\"\n"
      "[ACCESSORY1]\nCount=2\nOrder0=UPPER10\nOrder1=GLOVES2\n");
  CollisionOrders orders;
  ASSERT_EQ(ReadCollisionOrderFile(file.Name(), orders), QV_OK);
  EXPECT_EQ(orders.size(), 24u) << "every slot gets an entry";
  EXPECT_EQ(orders[kUpper2], std::vector<std::uint32_t>{kUpper1}) << "names match without regard to case";
  EXPECT_EQ(orders[kLower1], (std::vector<std::uint32_t>{kUpper1, 0x0F000401u})) << "a missing entry is skipped";
  EXPECT_EQ(orders[0x0F000901u], std::vector<std::uint32_t>{0x0F000502u}) << "UPPER10 is no slot";
  // A slot the file does not mention still gets an entry with an empty order, hence its layer 1
  // below.
  EXPECT_TRUE(orders[0x0F000209u].empty());
  EXPECT_EQ(ReadCollisionOrderFile(u"/nonexistent/CollisionOrder.ini", orders), QV_E_FILE_NOT_FOUND);

  Character c = MakeCharacter();
  ClothLayers layers;
  ASSERT_EQ(GetClothLayerOrders(c.Root.Get(), u"/nonexistent/CollisionOrder.ini", layers), QV_OK)
      << "orders of the character data: the file is not opened";
  // The series kind stands for the body at layer 0. The trousers slot counts toward the jacket's
  // layer but gets none of its own, having no entry in the character data.
  EXPECT_EQ(layers, (ClothLayers{{kSeries, 0}, {kUpper1, 1}, {kUpper2, 3}}));
  // With these orders gone the file decides. UPPER2 lists one slot and gets layer 2; LOWER1 gets
  // 3, because two of its three announced entries exist.
  c.Data->CustomCollisionOrders.clear();
  ASSERT_EQ(GetClothLayerOrders(c.Root.Get(), file.Name(), layers), QV_OK);
  EXPECT_EQ(layers.at(kUpper2), 2);
  EXPECT_EQ(layers.at(kLower1), 3);
  EXPECT_EQ(layers.at(0x0F000209u), 1);
  EXPECT_EQ(GetClothLayerOrders(c.Root.Get(), u"/nonexistent/CollisionOrder.ini", layers), QV_E_FILE_NOT_FOUND);
  CPointer<CNode> bare(new CNode);
  EXPECT_EQ(GetClothLayerOrders(bare.Get(), file.Name(), layers), QV_E_BAD_DATA);
}

TEST(LayeredHiding, TheOutermostWholeGarmentCoversTheLayersBeneath) {
  // A control name holds a token (A), a garment word and a group such as Torso; the suffix _Semi
  // marks a garment that does not cover. The bits are the triangles a mesh loses when a covering
  // garment of the same group lies above it.
  struct Case {
    const char* What;
    const char16_t* Shirt;   // name of the shirt's control
    const char16_t* Jacket;  // name of the jacket's control, or null
    std::vector<std::uint32_t> Body, ShirtVisible, JacketVisible;
  };
  // In the third case the jacket takes 0 and 1 from the body and 3 and 4 from the semi shirt. In
  // the fourth the shirt covers the torso group and the jacket the arm group, so the body also
  // loses 5 while the shirt stays whole.
  const Case cases[] = {
      {"a shirt over the body", u"QVKZAvatar_A_top_Torso", nullptr, {2, 3, 4, 5}, All(), All()},
      {"a semi shirt hides nothing", u"QVKZAvatar_A_top_Torso_Semi", nullptr, All(), All(), All()},
      {"a jacket over a semi shirt", u"QVKZAvatar_A_top_Torso_Semi", u"QVKZAvatar_A_coat_Torso", {2, 3, 4, 5},
       {0, 1, 2, 5}, All()},
      {"groups are decided apart", u"QVKZAvatar_A_top_Torso", u"QVKZAvatar_A_coat_Arm", {2, 3, 4}, All(), All()},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.What);
    Character c = MakeCharacter();
    Select(c.Body, u"QVKZAvatar_A_skin_Torso", {0, 1});
    Select(c.Body, u"QVKZAvatar_A_skin_Arm", {5});
    Select(c.Shirt, k.Shirt, {3, 4});
    if (k.Jacket) Select(c.Jacket, k.Jacket, {0});
    ASSERT_EQ(Layered(c), QV_OK);
    EXPECT_EQ(Visible(c.Body), k.Body);
    EXPECT_EQ(Visible(c.Shirt), k.ShirtVisible);
    EXPECT_EQ(Visible(c.Jacket), k.JacketVisible);
  }
}

TEST(LayeredHiding, FailuresWriteNoListAndSkippedOrInactiveControls) {
  {
    Character c = MakeCharacter();
    Select(c.Body, u"QVKZAvatar_A_skin_Torso", {0, 1});
    // The tokens A and B disagree, and the pass fails before it writes, so the body has no list
    // afterwards.
    Select(c.Shirt, u"QVKZAvatar_B_top_Torso", {});
    EXPECT_EQ(Layered(c), QV_E_BAD_DATA) << "two tokens";
    EXPECT_TRUE(c.Body->ActiveAttributeRanges.empty());
  }
  {
    Character c = MakeCharacter();
    // Type 0 selects positions 0 to 3. Triangles 0 (0, 1, 2) and 1 (1, 2, 3) are fully selected
    // and hidden; triangle 2 also needs position 4 and stays.
    CMeshSelControl* vertices = Select(c.Body, u"QVKZAvatar_A_skin_Torso", {0, 1, 2, 3}, 0);
    Select(c.Shirt, u"QVKZAvatar_A_top_Torso", {});
    ASSERT_EQ(Layered(c), QV_OK);
    EXPECT_EQ(Visible(c.Body), (std::vector<std::uint32_t>{2, 3, 4, 5})) << "triangles with all corners selected";
    vertices->SelectionType = 7;
    EXPECT_EQ(Layered(c), QV_E_BAD_DATA);
  }
  {
    // A prop's control has no layer and is skipped; its token still counts.
    Character c = MakeCharacter();
    CTriMesh* propMesh = nullptr;
    Holder(c.Root.Get(), u"Prop", 0x03000000u, propMesh, u"Cup");
    Select(c.Body, u"QVKZAvatar_A_skin_Torso", {0, 1});
    Select(propMesh, u"QVKZAvatar_A_cup_Torso", {});
    ASSERT_EQ(Layered(c), QV_OK);
    EXPECT_EQ(Visible(c.Body), All()) << "nothing covers the body";
    Select(propMesh, u"QVKZAvatar_C_cup_Torso", {});
    EXPECT_EQ(Layered(c), QV_E_BAD_DATA);
  }
  {
    // An inactive control shows its mesh whole.
    Character c = MakeCharacter();
    CBitArray none(kTriangles);
    // The jacket starts fully hidden, so the full list below shows that collecting the layers
    // resets a mesh whose control is inactive.
    ASSERT_EQ(WriteVisibleTriangleList(*c.Jacket, none), QV_OK);
    Select(c.Jacket, u"QVKZAvatar_A_coat_Torso", {}, 1, false);
    AutoHideGroups groups;
    ASSERT_EQ(CollectAutoHideLayers(c.Root.Get(), u"", groups), QV_OK);
    EXPECT_TRUE(groups.empty());
    EXPECT_EQ(Visible(c.Jacket), All());
  }
  {
    // Without its body mesh the character cannot be hidden under clothes.
    Character c = MakeCharacter();
    // The body mesh is looked up by the name in the avatar profile; its node keeps the series kind
    // here, and that is not enough.
    c.Body->SetName(u"Skin");
    EXPECT_EQ(Layered(c), QV_E_BAD_DATA);
  }
}

TEST(LayeredHiding, CustomHideBodyControlsOfWornGarmentsHideBodyTriangles) {
  Character c = MakeCharacter();
  // The bits are triangle numbers of the body although the control sits on the jacket. Triangles 1
  // and 4 go; 40 lies past the six triangles and is ignored.
  Select(c.Jacket, u"QVCustomHideBody_G6", {1, 4, 40}, 0, false);  // neither flag nor type counts
  Select(c.Shirt, u"QVCustomHideBody_G5", {0});                      // another generation
  ASSERT_EQ(Layered(c), QV_OK);
  EXPECT_EQ(Visible(c.Body), (std::vector<std::uint32_t>{0, 2, 3, 5}));
  EXPECT_EQ(Visible(c.Jacket), All());
}

// A "CalculateAutoHideMeshData" record holding a stream whose first root
// lists, per covering mesh, the triangles to hide.
void StoreHideData(CTriMesh* mesh, const std::vector<std::pair<CCharacterAutoHideMeshData::CMeshId, std::vector<int>>>& rows) {
  // The classes must be registered before a pass reads the stream back and creates the record's
  // object again.
  RegisterCharCreateClasses();
  CPointer<CCharacterAutoHideMeshData> data(new CCharacterAutoHideMeshData);
  for (const auto& [id, triangles] : rows) {
    auto& hide = data->HideMeshAt(id);
    hide.Type = CCharacterAutoHideMeshData::HideByTriangle;
    hide.Indices.insert(triangles.begin(), triangles.end());
  }
  CStream stream;
  stream.AddRootNode(data.Get());
  CMemoryIoBuffer buffer;
  stream.SetIoBuffer(&buffer);
  ASSERT_EQ(stream.WriteAll(kStreamAllSections), QV_OK);
  // The buffer is declared after the stream and is destroyed first, so the stream has to let go of
  // it.
  stream.SetIoBuffer(nullptr);
  CPointer<CRawData> record(new CRawData);
  record->SetName(u"CalculateAutoHideMeshData");
  ASSERT_EQ(record->SetBytes(buffer.GetWritten(), buffer.GetData()), QV_OK);
  ASSERT_EQ(mesh->AddCustomData(record.Get()), QV_OK);
}

TEST(StoredHideData, HidesWhatIsListedForTheGarmentsWorn) {
  {
    Character c = MakeCharacter();
    // Rows match by mesh name and kind together, so the second and third do not apply. Index 99
    // has no triangle and is ignored, which leaves 1, 2, 4 and 5.
    StoreHideData(c.Body, {{{u"Jacket", kUpper2}, {0, 3, 99}}, {{u"Jacket", kUpper1}, {1}}, {{u"Hat", 0x0F000901u}, {2}}});
    CBitArray none(kTriangles);
    ASSERT_EQ(WriteVisibleTriangleList(*c.Body, none), QV_OK);
    ASSERT_EQ(ApplyStoredAutoHideData(c.Root.Get()), QV_OK);
    EXPECT_EQ(Visible(c.Body), (std::vector<std::uint32_t>{1, 2, 4, 5}))
        << "a fresh mask; only the jacket under its own kind is worn";
  }
  {
    Character c = MakeCharacter(false);
    StoreHideData(c.Body, {{{u"Jacket", kUpper2}, {0, 3}}});
    CBitArray some(kTriangles);
    some.Set(5);
    ASSERT_EQ(WriteVisibleTriangleList(*c.Body, some), QV_OK);
    ASSERT_EQ(ApplyStoredAutoHideData(c.Root.Get()), QV_OK);
    EXPECT_EQ(Visible(c.Body), All()) << "no jacket: the body is whole again";
  }
  {
    // A jacket that opts out is not worn, and its own data stays unread.
    Character c = MakeCharacter();
    Select(c.Jacket, u"QVKZAvatar_A_coat_Torso", {}, 1, false);
    StoreHideData(c.Body, {{{u"Jacket", kUpper2}, {0}}});
    CPointer<CRawData> broken(new CRawData);
    broken->SetName(u"CalculateAutoHideMeshData");
    const std::uint8_t junk[3] = {1, 2, 3};
    // Three bytes that form no stream. The first pass succeeds because it does not open the data
    // of a jacket that opts out.
    broken->SetBytes(3, junk);
    c.Jacket->AddCustomData(broken.Get());
    ASSERT_EQ(ApplyStoredAutoHideData(c.Root.Get()), QV_OK);
    EXPECT_EQ(Visible(c.Body), All());
    // Without the inactive control the jacket counts as worn again and its record is read.
    c.Jacket->RemoveAllControls();
    EXPECT_TRUE(Failed(ApplyStoredAutoHideData(c.Root.Get()))) << "a record that is no stream ends the pass";
  }
  CPointer<CCharacterAutoHideMeshData> data;
  CPointer<CTriMesh> plain = SixTriangles(u"Plain");
  EXPECT_EQ(LoadAutoHideMeshData(plain.Get(), data, false), QV_NOTHING);
  StoreHideData(plain.Get(), {{{u"Jacket", kUpper2}, {0}}});
  ASSERT_EQ(LoadAutoHideMeshData(plain.Get(), data, true), QV_OK);
  ASSERT_NE(data, nullptr);
  EXPECT_EQ(data->GetHideMeshMap().size(), 1u);
  EXPECT_EQ(plain->GetCustomData(), nullptr) << "the remove flag detaches the record";
}

TEST(CustomGroups, ShowThenHideOnTopOfTheEarlierPasses) {
  Character c = MakeCharacter();
  // From 0, 1, 2 the show group adds 4 and 5, then the hide group takes 1, 3 and 4. Triangle 4 is
  // in both and ends hidden.
  CBitArray some(kTriangles);
  for (std::uint32_t t : {0u, 1u, 2u}) some.Set(t);
  ASSERT_EQ(WriteVisibleTriangleList(*c.Shirt, some), QV_OK);
  Select(c.Shirt, u"Shirt_Custom_Hide_Group", {1, 3, 4});
  Select(c.Shirt, u"Shirt_Custom_Show_Group", {4, 5});
  Select(c.Body, u"Body_Custom_Hide_Group", {0}, 1, false);  // off: as if absent
  Select(c.Jacket, u"Jacket_Custom_Show_Group", {0, 1, 2, 3, 4, 5}, 0);
  Select(c.Jacket, u"QVKZAvatar_A_coat_Torso", {}, 1, false);  // opts out
  ASSERT_EQ(ApplyCustomHideShowGroups(c.Root.Get()), QV_OK);
  EXPECT_EQ(Visible(c.Shirt), (std::vector<std::uint32_t>{0, 2, 5})) << "hide beats show";
  EXPECT_TRUE(c.Body->ActiveAttributeRanges.empty()) << "no group: the list is not rewritten";
  EXPECT_TRUE(c.Jacket->ActiveAttributeRanges.empty());

  CBitArray show, hide;
  ASSERT_EQ(GetCustomGroupMasks(c.Body, show, hide), QV_OK);
  EXPECT_EQ(ApplyCustomGroupMasks(c.Body, show, hide), QV_NOTHING);
  EXPECT_EQ(GetCustomGroupMasks(nullptr, show, hide), QV_E_BAD_DATA);
}

TEST(AutoHideUpdate, RunsOnlyOnSeriesCharactersAndInOrder) {
  Character c = MakeCharacter();
  Select(c.Body, u"QVKZAvatar_A_skin_Torso", {0, 1});
  // The shirt selects none of its own triangles but still covers the torso group: the body loses 0
  // and 1, then the custom show group brings 1 back. This result needs the custom groups to run
  // last.
  Select(c.Shirt, u"QVKZAvatar_A_top_Torso", {});
  Select(c.Body, u"Body_Custom_Show_Group", {1});
  ASSERT_EQ(UpdateAutoHide(c.Root.Get(), u""), QV_OK);
  EXPECT_EQ(Visible(c.Body), (std::vector<std::uint32_t>{1, 2, 3, 4, 5}));
  // For a kind other than the series one the update leaves the meshes alone, so the lists of the
  // last run remain.
  c.Root->CustomID = 0x01000200u;
  EXPECT_EQ(UpdateAutoHide(c.Root.Get(), u""), QV_NOTHING);
  EXPECT_EQ(Visible(c.Body), (std::vector<std::uint32_t>{1, 2, 3, 4, 5}));
}

}  // namespace
}  // namespace QV::AutoHide
