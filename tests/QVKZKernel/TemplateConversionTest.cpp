// The template-character conversion steps: facial morphers and the facial
// profile moved from a template, the slider-morpher pruning of accessory
// meshes, the lacking-bone-set test, the body mesh topology copy and the
// share rotate modes.
#include <gtest/gtest.h>

#include <array>
#include <cmath>

#include "../engine/scene/SceneFixtures.h"
#include "KernelFixtures.h"
#include "qv/character/AvatarProfile.h"
#include "qv/character/BoneSkinControl.h"
#include "qv/control/ShareControl.h"
#include "qv/physics/SpringData.h"
#include "qv/facial/FacialClasses.h"
#include "qv/facial/FacialSetup.h"
#include "qv/facial/MorphData.h"
#include "qv/facial/MorpherControl.h"
#include "qv/kernel/TemplateConversion.h"
#include "qv/scene/PolyMeshData.h"
#include "qv/scene/TriMesh.h"

namespace QV {
namespace {

using V3 = CVector3<float>;
constexpr std::uint32_t kType = 0x01000200;

using qvkz_test::MakeNode;

CTransform<float> Turned(float angle) {
  CTransform<float> t = CTransform<float>::Identity();
  t.Rotate = CQuaternion<float>(std::sin(angle / 2), 0.0f, 0.0f, std::cos(angle / 2));
  return t;
}

CPointer<CMorphData> Morph(const char16_t* name) {
  CPointer<CMorphData> m(new CMorphData);
  m->SetName(name);
  return m;
}

CPointer<CTriMesh> Mesh(const char16_t* name, std::size_t vertices) {
  CPointer<CTriMeshData> data(new CTriMeshData);
  data->AllocateXYZ(vertices);
  CPointer<CTriMesh> mesh = scene_test::MakeMesh(data.Get());
  mesh->SetName(name);
  return mesh;
}

CPointer<CMorpherControl> Morpher(const char16_t* name) {
  CPointer<CMorpherControl> m(new CMorpherControl);
  m->SetName(name);
  return m;
}

// A character of bone root, "Jaw" and "Eye", with a facial profile whose
// viseme set holds the jaw and whose expression set holds the eye, one row
// of `columns` transforms each (turned when `posed`).
struct Character {
  CPointer<CNode> Root = MakeNode(u"Character", kType);
  CPointer<CNode> Bones = MakeNode(u"QV_BoneRoot", kType);
  CPointer<CNode> Jaw = MakeNode(u"Jaw", kType);
  CPointer<CNode> Eye = MakeNode(u"Eye", kType);
  CPointer<CFacialProfile> Profile{new CFacialProfile};
  Character(std::size_t columns, bool posed) {
    Root->AttachChild(Bones.Get());
    Bones->AttachChild(Jaw.Get());
    Bones->AttachChild(Eye.Get());
    const std::vector<std::vector<CTransform<float>>> rows(
        1, std::vector<CTransform<float>>(columns, posed ? Turned(0.3f) : CTransform<float>::Identity()));
    EXPECT_EQ(Profile->Viseme().SetBones({Jaw.Get()}, true), QV_OK);
    EXPECT_EQ(Profile->Viseme().SetTransformRows(rows), QV_OK);
    EXPECT_EQ(Profile->Expression().SetBones({Eye.Get()}, true), QV_OK);
    EXPECT_EQ(Profile->Expression().SetTransformRows(rows), QV_OK);
    EXPECT_EQ(Root->AddCustomData(Profile.Get()), QV_OK);
  }
};

std::vector<CControl*> Chain(CTelra& object) {
  std::vector<CControl*> out;
  for (CControl* c = object.GetControl(); c != nullptr; c = c->GetNextControl()) out.push_back(c);
  return out;
}

class TemplateConversion : public ::testing::Test {
 protected:
  void SetUp() override {
    scene_test::Creators();
    RegisterFacialClasses();
  }
};

TEST_F(TemplateConversion, BoneSetsLackDataByTheirShapeAndValues) {
  Character reference(2, true);
  const struct {
    std::size_t columns;
    bool posed;
    bool lacking;
  } cases[] = {{2, true, false}, {3, true, false}, {1, true, true}, {2, false, true}, {0, true, true}};
  for (const auto& c : cases) {
    Character own(c.columns, c.posed);
    EXPECT_EQ(IsBoneSetLacking(own.Profile->Viseme(), reference.Profile->Viseme()), c.lacking)
        << c.columns << " columns, posed " << c.posed;
  }
  // A set of other size, and an empty one.
  Character own(2, true);
  ASSERT_EQ(own.Profile->Viseme().SetBones({own.Jaw.Get(), own.Eye.Get()}, true), QV_OK);
  EXPECT_TRUE(IsBoneSetLacking(own.Profile->Viseme(), reference.Profile->Viseme()));
  CFacialProfile empty;
  EXPECT_TRUE(IsBoneSetLacking(empty.Viseme(), empty.Viseme()));
}

TEST_F(TemplateConversion, FacialMorphersAndProfileMoveOntoTheCharacter) {
  Character templ(2, true), own(0, false);
  // Template: "Head" (3 vertices) and "Body" (4) each with a facial morpher.
  CPointer<CTriMesh> templHead = Mesh(u"Head", 3), templBody = Mesh(u"Body", 4);
  CPointer<CMorpherControl> facial = Morpher(u"FacialMorpher5.4"), bodyFacial = Morpher(u"FacialMorpher5.4");
  ASSERT_EQ(facial->AddMorphBase(Morph(u"Smile").Get()), QV_OK);
  ASSERT_EQ(facial->AddMorphBase(Morph(u"Blink").Get()), QV_OK);
  ASSERT_EQ(templHead->AddControl(facial.Get()), QV_OK);
  ASSERT_EQ(templBody->AddControl(bodyFacial.Get()), QV_OK);
  templ.Root->AttachChild(templHead.Get());
  templ.Root->AttachChild(templBody.Get());
  // Character: "Head" under an accessory part with an old facial morpher, a
  // slider morpher and two bone skins; "Body" of another vertex count.
  CPointer<CNode> part = MakeNode(u"Part", 0x0F000A00);
  CPointer<CTriMesh> head = Mesh(u"Head", 3), body = Mesh(u"Body", 5);
  CPointer<CMorpherControl> old = Morpher(u"FacialMorpher5.4"), slider = Morpher(u"HXSliderMorpher");
  for (const char16_t* name : {u"Smile", u"Frown", u"Smile", u"Blink"})
    ASSERT_EQ(slider->AddMorphTarget(Morph(name).Get()), QV_OK);
  CPointer<CBoneSkinControl> skinA(new CBoneSkinControl), skinB(new CBoneSkinControl);
  for (CChainedControl* c : std::initializer_list<CChainedControl*>{old.Get(), slider.Get(), skinA.Get(), skinB.Get()})
    ASSERT_EQ(head->AddControl(c), QV_OK);
  part->AttachChild(head.Get());
  own.Root->AttachChild(part.Get());
  own.Root->AttachChild(body.Get());
  CPointer<CFacialProfile> ownProfile = own.Profile;

  ASSERT_EQ(ConvertFacialMorphersFromTemplate(*own.Root, *templ.Root, false, false), QV_OK);
  // The morpher stands right before the kept skin; the old morpher and the
  // second skin are gone.
  EXPECT_EQ(Chain(*head), (std::vector<CControl*>{slider.Get(), facial.Get(), skinA.Get()}));
  EXPECT_TRUE(Chain(*templHead).empty());
  // The slider morpher lost the last target of each base morph's name.
  ASSERT_EQ(slider->GetMorphTargetCount(), 2u);
  EXPECT_EQ(slider->GetMorphTarget(0)->NameRef(), u"Smile");
  EXPECT_EQ(slider->GetMorphTarget(1)->NameRef(), u"Frown");
  // The body morpher stays on the template.
  EXPECT_EQ(Chain(*templBody), (std::vector<CControl*>{bodyFacial.Get()}));
  EXPECT_TRUE(Chain(*body).empty());
  // The template's profile replaced the character's, on the character's bones.
  CFacialProfile* now = nullptr;
  ASSERT_EQ(FindFacialProfile(own.Root.Get(), now), QV_OK);
  EXPECT_EQ(now, templ.Profile.Get());
  EXPECT_EQ(now->Viseme().Bones, (std::vector<CBase*>{own.Jaw.Get()}));
  EXPECT_EQ(now->Expression().Bones, (std::vector<CBase*>{own.Eye.Get()}));
  EXPECT_NE(FindFacialProfile(templ.Root.Get(), now), QV_OK);
}

TEST_F(TemplateConversion, ACompleteProfileIsLeftAloneUnlessForced) {
  Character templ(2, true), own(2, true);
  CPointer<CTriMesh> templHead = Mesh(u"Head", 3), head = Mesh(u"Head", 3);
  CPointer<CMorpherControl> facial = Morpher(u"FacialMorpher5.4");
  ASSERT_EQ(templHead->AddControl(facial.Get()), QV_OK);
  templ.Root->AttachChild(templHead.Get());
  own.Root->AttachChild(head.Get());
  EXPECT_EQ(ConvertFacialMorphersFromTemplate(*own.Root, *templ.Root, false, false), QV_NOTHING);
  EXPECT_TRUE(Chain(*head).empty());
  // Forced, and a mesh without bone skin takes the morpher at its end.
  CPointer<CMorpherControl> other = Morpher(u"Other");
  ASSERT_EQ(head->AddControl(other.Get()), QV_OK);
  ASSERT_EQ(ConvertFacialMorphersFromTemplate(*own.Root, *templ.Root, true, false), QV_OK);
  EXPECT_EQ(Chain(*head), (std::vector<CControl*>{other.Get(), facial.Get()}));
  // Either side without a facial profile fails.
  Character bare(0, false);
  ASSERT_EQ(bare.Root->RemoveCustomData(bare.Profile.Get()), QV_OK);
  EXPECT_EQ(ConvertFacialMorphersFromTemplate(*bare.Root, *own.Root, true, false), QV_E_BAD_DATA);
  EXPECT_EQ(ConvertFacialMorphersFromTemplate(*own.Root, *bare.Root, true, false), QV_E_BAD_DATA);
}

// A body mesh "Body" of polygon data: `vertices` positions and normals, one
// triangle per entry of `faces` (position = normal index), a UVW map.
CPointer<CTriMesh> BodyMesh(std::size_t vertices, const std::vector<std::array<std::uint32_t, 3>>& faces, float x) {
  CPointer<CPolyMeshData> data(new CPolyMeshData);
  data->AllocateXYZ(vertices);
  data->AllocateNormal(vertices);
  for (std::size_t i = 0; i < vertices; ++i) {
    data->XYZ[i] = V3(x, float(i), 0);
    data->Normal[i] = V3(0, 0, 1);
  }
  data->AllocateTriangles(static_cast<std::uint32_t>(faces.size()));
  for (std::size_t f = 0; f < faces.size(); ++f)
    for (std::size_t c = 0; c < 3; ++c) {
      data->XYZTriIndex[3 * f + c] = faces[f][c];
      data->NormalTriIndex[3 * f + c] = faces[f][c];
    }
  data->ResizePolygons(faces.size());
  for (std::size_t f = 0; f < faces.size(); ++f)
    data->Polygons[f].XYZIndex = CIndexList{faces[f][0], faces[f][1], faces[f][2]};
  CPointer<CUvwMap> uv(new CUvwMap);
  uv->SetName(x > 0 ? u"TemplateUV" : u"OwnUV");
  data->AddUvwMap(uv.Get());
  CPointer<CTriMesh> mesh = scene_test::MakeMesh(data.Get());
  mesh->SetName(u"Body");
  return mesh;
}

TEST_F(TemplateConversion, TheBodyMeshTakesTheTemplatesTopologyAndKeepsItsVertices) {
  Character templ(0, false), own(0, false);
  CPointer<CAvatarProfile> profile(new CAvatarProfile);
  profile->SetBodyMeshName(u"Body");
  ASSERT_EQ(templ.Root->AddCustomData(profile.Get()), QV_OK);
  EXPECT_EQ(CopyBodyMeshTopologyFromTemplate(*own.Root, *templ.Root), QV_NOTHING) << "no body meshes";

  CPointer<CTriMesh> templBody = BodyMesh(4, {{0, 1, 2}, {0, 2, 3}}, 9.0f);
  CPointer<CTriMesh> body = BodyMesh(4, {{0, 1, 2}}, 0.0f);
  templ.Root->AttachChild(templBody.Get());
  own.Root->AttachChild(body.Get());
  ASSERT_EQ(CopyBodyMeshTopologyFromTemplate(*own.Root, *templ.Root), QV_OK);
  auto* a = static_cast<CPolyMeshData*>(templBody->GetData(0));
  auto* b = static_cast<CPolyMeshData*>(body->GetData(0));
  EXPECT_EQ(b->TriangleQuantity, 2u);
  EXPECT_EQ(b->Polygons, a->Polygons);
  ASSERT_EQ(b->XYZTriIndex.GetCount(), 6u);
  EXPECT_EQ(b->XYZTriIndex[5], 3u);
  EXPECT_EQ(b->ValidateIndices(), QV_OK);
  ASSERT_EQ(b->GetUvwMapCount(), 1u);
  EXPECT_EQ(b->GetUvwMap(0)->NameRef(), u"TemplateUV");
  EXPECT_NE(b->GetUvwMap(0), a->GetUvwMap(0)) << "a copy, not the template's map";
  // Positions and normals stay the character's.
  EXPECT_EQ(b->XYZ[3].x, 0.0f);
  EXPECT_EQ(b->XYZ.GetCount(), 4u);

  // A template naming a position the character lacks changes nothing.
  CPointer<CTriMesh> wide = BodyMesh(6, {{0, 4, 5}}, 9.0f);
  ASSERT_EQ(templ.Root->DetachChild(templBody.Get()), QV_OK);
  templ.Root->AttachChild(wide.Get());
  EXPECT_EQ(CopyBodyMeshTopologyFromTemplate(*own.Root, *templ.Root), QV_E_BAD_DATA);
  EXPECT_EQ(b->TriangleQuantity, 2u);
  EXPECT_EQ(b->XYZTriIndex[1], 1u);
}

TEST_F(TemplateConversion, ShareRotateModesFollowTheTemplatesBones) {
  Character templ(0, false), own(0, false);
  auto share = [](CNode& bone, std::int32_t mode) {
    CPointer<CShareControl> s(new CShareControl);
    s->RotateMode = mode;
    EXPECT_EQ(bone.AddControl(s.Get()), QV_OK);
    return s;
  };
  share(*templ.Jaw, 3);
  share(*templ.Eye, 1);
  CPointer<CShareControl> jaw = share(*own.Jaw, 0);
  // The eye has no share control on the character: it is skipped.
  EXPECT_EQ(CopyShareRotateModesFromTemplate(*own.Root, *templ.Root), QV_NOTHING);
  EXPECT_EQ(jaw->RotateMode, 3);
  EXPECT_TRUE(Chain(*own.Eye).empty());
  // A template share bone the character lacks, and a missing bone root.
  CPointer<CNode> extra = MakeNode(u"Extra", kType);
  share(*extra, 2);
  templ.Bones->AttachChild(extra.Get());
  EXPECT_EQ(CopyShareRotateModesFromTemplate(*own.Root, *templ.Root), QV_E_BAD_DATA);
  CPointer<CNode> boneless = MakeNode(u"Character", kType);
  EXPECT_EQ(CopyShareRotateModesFromTemplate(*boneless, *templ.Root), QV_E_BAD_DATA);
}

TEST_F(TemplateConversion, SpringControlsComeFromTheTemplatesBonesWithTheirSharedData) {
  Character templ(0, false), own(0, false);
  CPointer<CNode> extra = MakeNode(u"Extra", kType);
  templ.Bones->AttachChild(extra.Get());
  CPointer<CSpringData> data(new CSpringData);
  std::vector<CPointer<CSpringControl>> springs;
  for (CNode* bone : {templ.Jaw.Get(), templ.Eye.Get(), extra.Get()}) {
    springs.emplace_back(new CSpringControl);
    springs.back()->MassRatio = 0.5f;
    ASSERT_EQ(bone->AddControl(springs.back().Get()), QV_OK);
    ASSERT_EQ(springs.back()->SetSpringData(data.Get()), QV_OK);
  }
  ASSERT_EQ(CopySpringControlsFromTemplate(*own.Root, *templ.Root), QV_OK);
  // The jaw and the eye get clones sharing one cloned data; the clone for
  // the bone the character lacks is dropped from it.
  ASSERT_EQ(Chain(*own.Jaw).size(), 1u);
  auto* jaw = ObjectCast<CSpringControl>(Chain(*own.Jaw)[0]);
  auto* eye = ObjectCast<CSpringControl>(Chain(*own.Eye)[0]);
  ASSERT_NE(jaw, nullptr);
  ASSERT_NE(eye, nullptr);
  EXPECT_FLOAT_EQ(jaw->MassRatio, 0.5f);
  CSpringData* copied = jaw->GetSpringData();
  ASSERT_NE(copied, nullptr);
  EXPECT_NE(copied, data.Get());
  EXPECT_EQ(eye->GetSpringData(), copied);
  ASSERT_EQ(copied->GetControls().size(), 2u);
  EXPECT_EQ(copied->GetControls()[0].Get(), jaw);
  EXPECT_EQ(copied->GetControls()[1].Get(), eye);
  EXPECT_EQ(data->GetControls().size(), 3u) << "the template keeps its own";

  // A character with a spring control takes none.
  EXPECT_EQ(CopySpringControlsFromTemplate(*own.Root, *templ.Root), QV_NOTHING);
  EXPECT_EQ(Chain(*own.Jaw).size(), 1u);
}

}  // namespace
}  // namespace QV
