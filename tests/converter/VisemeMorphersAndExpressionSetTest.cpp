// The lip-sync morphers that a character's meshes get from its body mesh or
// from a morpher built for its profile, and the upgrade of the older
// standard expression set to the preset vocabulary.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "ConverterFixtures.h"
#include "qv/character/AvatarProfile.h"
#include "qv/character/BoneSkinControl.h"
#include "qv/character/FacialProfile.h"
#include "qv/converter/ConverterSteps.h"
#include "qv/converter/ExpressionSlots.h"
#include "qv/curve/CurvePlugin.h"
#include "qv/facial/FacialClasses.h"
#include "qv/facial/FacialWeights.h"
#include "qv/facial/MorphData.h"
#include "qv/facial/MorphWeightClipLayer.h"
#include "qv/facial/MorpherControl.h"
#include "qv/facial/RtsBlendControl.h"
#include "qv/scene/TriMesh.h"
#include "qv/scene/TriMeshData.h"

namespace QV::Convert {
namespace {

using test::Node;

bool Holds(const std::vector<WString>& list, const WString& name) {
  return std::find(list.begin(), list.end(), name) != list.end();
}

// The mesh is returned as a raw pointer: the local references end here, so it lives on through the
// parent it was attached to. With `skinned` set, the bone skin is the mesh's first control, which
// the tests rely on when they place or look for a morpher ahead of it.
CTriMesh* AddMesh(CNode* parent, const WString& name, std::size_t vertices, bool skinned) {
  CPointer<CTriMeshData> data(new CTriMeshData);
  data->AllocateXYZ(vertices);
  CPointer<CTriMesh> mesh(new CTriMesh);
  mesh->SetName(name);
  mesh->SetGeometryData(data.Get());
  parent->AttachChild(mesh.Get());
  if (skinned) {
    CPointer<CBoneSkinControl> skin(new CBoneSkinControl);
    EXPECT_EQ(mesh->AddControl(skin.Get()), QV_OK);
  }
  return mesh.Get();
}

// Walks the control chain and needs both the class and the name to match, so a morpher under
// another name counts as none. With several matches the first in the chain wins.
CMorpherControl* FacialMorpherOf(CTriMesh* mesh) {
  for (CControl* c = mesh->GetControl(); c; c = c->GetNextControl())
    if (auto* m = ObjectCast<CMorpherControl>(c); m && m->NameRef() == u"FacialMorpher5.4") return m;
  return nullptr;
}

// The same offset (0, 0, z) for each vertex. Callers here pass a z other than zero, so such data
// can be told from the neutral target that the step writes.
CPointer<CMorphData> Offsets(std::size_t vertices, float z) {
  CPointer<CMorphData> m(new CMorphData);
  CBuffer<CVector3<float>> offsets;
  std::vector<CVector3<float>> v(vertices, CVector3<float>(0, 0, z));
  offsets.Assign(v.size(), v.data());
  EXPECT_EQ(m->SetVertexOffsets(offsets), QV_OK);
  return m;
}

// A character with an avatar profile naming "Body" as its body mesh, a
// profile of `names` expression weights and the facial weight object on its
// own chain when asked for.
struct VisemeCharacter {
  CPointer<CNode> Root;
  CFacialProfile* Profile = nullptr;
  // `names` cuts the default name list to its first entries and must not exceed that list's
  // length, because it is used directly as an iterator offset. The default of 4 suits tests that
  // don't need the full expression list.
  explicit VisemeCharacter(std::uint32_t kind, bool weightObject = true, std::size_t names = 4) {
    RegisterFacialClasses();
    Root = Node(u"Character", kind);
    // The avatar profile is added before the facial profile, and that order matters: the
    // missing-avatar case further down removes the first custom data on the chain and expects it
    // to be this one.
    CPointer<CAvatarProfile> avatar(new CAvatarProfile);
    avatar->BodyMeshName = u"Body";
    Root->AddCustomData(avatar.Get());
    CPointer<CFacialProfile> profile(new CFacialProfile);
    std::vector<WString> weights(DefaultExpressionWeightNames().begin(),
                                 DefaultExpressionWeightNames().begin() + static_cast<std::ptrdiff_t>(names));
    profile->ExpressionControlWeightNameList = weights;
    Root->AddCustomData(profile.Get());
    Profile = profile.Get();
    if (weightObject) {
      CPointer<CFacialWeightObject> object(new CFacialWeightObject);
      EXPECT_EQ(Root->AddControl(object.Get()), QV_OK);
    }
  }
};

TEST(VisemeMorphers, OtherMeshesOfTheCharacterCopyTheBodyMorpherWithOneNeutralTarget) {
  // The kind ends in 03 here, while the table of refusals uses 0x01000200 for the same step; both
  // are accepted, so the lowest byte does not have to be zero.
  VisemeCharacter c(0x01000203u);
  CTriMesh* body = AddMesh(c.Root.Get(), u"Body", 3, true);
  CPointer<CMorpherControl> own(new CMorpherControl);
  own->SetName(u"FacialMorpher5.4");
  // Three targets with z = 1, 2 and 3, then a morph base with z = 9. The copies must repeat the
  // count of 3 but take over neither these offsets nor the base.
  for (int i = 0; i < 3; ++i) ASSERT_EQ(own->AddMorphTarget(Offsets(3, 1.0f + i).Get()), QV_OK);
  ASSERT_EQ(own->AddMorphBase(Offsets(3, 9.0f).Get()), QV_OK);
  // The skin is the body's first control at this point, so the cast finds it and the body's chain
  // becomes morpher, then skin.
  ASSERT_EQ(body->InsertControlAhead(ObjectCast<CBoneSkinControl>(body->GetControl()), own.Get()), QV_OK);
  // Shoes and sword both hang below the character under kinds that differ from its own, yet the
  // shoes' mesh gets a morpher and the sword's blade does not. Being a descendant of the root is
  // therefore not enough for a mesh to count as part of the character.
  CPointer<CNode> part = Node(u"Shoes", 0x0F000600u, c.Root.Get());
  CTriMesh* eyes = AddMesh(c.Root.Get(), u"Eyes", 5, true);
  CTriMesh* shoes = AddMesh(part.Get(), u"ShoesMesh", 2, false);
  CPointer<CNode> prop = Node(u"Sword", 0x03000000u, c.Root.Get());
  CTriMesh* blade = AddMesh(prop.Get(), u"Blade", 2, false);

  ASSERT_EQ(AddCtsVisemeMorphers(c.Root.Get(), nullptr), QV_OK);
  EXPECT_EQ(FacialMorpherOf(body), own.Get()) << "the body keeps its own morpher";
  EXPECT_EQ(own->GetMorphTargetCount(), 3u);
  EXPECT_EQ(FacialMorpherOf(blade), nullptr) << "a prop's mesh is no part of the character";
  // The vertex counts 5 and 2 both differ from the body's 3, so a neutral target sized after the
  // body mesh instead of the receiving mesh would fail the count check below.
  for (auto [mesh, vertices] : {std::pair{eyes, std::size_t{5}}, std::pair{shoes, std::size_t{2}}}) {
    CMorpherControl* copy = FacialMorpherOf(mesh);
    ASSERT_NE(copy, nullptr) << vertices;
    EXPECT_NE(copy, own.Get());
    EXPECT_TRUE(copy->Active);
    EXPECT_EQ(copy->GetMorphBaseCount(), 0u);
    ASSERT_EQ(copy->GetMorphTargetCount(), 3u);
    CPointer<CMorphData> none = copy->GetMorphTarget(0);
    ASSERT_TRUE(none);
    EXPECT_EQ(none->GetName(), u"V_None");
    CBuffer<CVector3<float>> offsets;
    ASSERT_EQ(none->GetVertexOffsets(offsets), QV_OK);
    ASSERT_EQ(offsets.GetCount(), vertices);
    for (const CVector3<float>& v : offsets) EXPECT_EQ(v, CVector3<float>());
    // Slots 1 and 2 exist but hold no data: the copy keeps the body's target count of 3 while slot
    // 0 alone is filled.
    EXPECT_FALSE(copy->GetMorphTarget(1));
    EXPECT_FALSE(copy->GetMorphTarget(2));
  }
  // Ahead of the bone skin where there is one, at the end without.
  ASSERT_NE(FacialMorpherOf(eyes)->GetNextControl(), nullptr);
  EXPECT_TRUE(ObjectCast<CBoneSkinControl>(FacialMorpherOf(eyes)->GetNextControl()));
  EXPECT_EQ(FacialMorpherOf(shoes)->GetNextControl(), nullptr);

  CMorpherControl* first = FacialMorpherOf(eyes);
  ASSERT_EQ(AddCtsVisemeMorphers(c.Root.Get(), nullptr), QV_OK);
  EXPECT_EQ(FacialMorpherOf(eyes), first) << "a second run adds nothing";
  // The chain must still be morpher, skin, end. Together with the unchanged pointer above, this
  // rules out a second morpher on either side of the first, since the lookup would return one
  // inserted ahead.
  EXPECT_EQ(FacialMorpherOf(eyes)->GetNextControl()->GetNextControl(), nullptr);
}

TEST(VisemeMorphers, WithoutAMorpherOneIsBuiltFromTheProfile) {
  // The full name list is needed here, because the built morpher is expected to have a target for
  // each expression slot and its weight layer to carry the profile's whole list.
  VisemeCharacter c(0x01000400u, true, kExpressionSlotCount);
  CTriMesh* body = AddMesh(c.Root.Get(), u"Body", 4, true);
  ASSERT_EQ(AddCtsVisemeMorphers(c.Root.Get(), nullptr), QV_OK);
  CMorpherControl* morpher = FacialMorpherOf(body);
  ASSERT_NE(morpher, nullptr);
  // 16 viseme targets come first and the expression slots follow, so slot s sits at target 16 + s.
  // With 144 slots that makes 160 targets.
  EXPECT_EQ(morpher->GetMorphTargetCount(), 16u + kExpressionSlotCount);
  EXPECT_EQ(morpher->GetMorphTarget(0)->GetName(), u"V_None");
  EXPECT_TRUE(morpher->GetConstraints().empty()) << "the expression-set name tables are empty";
  CMorphWeightLayerControl* layers = nullptr;
  for (CControl* k = morpher->GetControl(); k; k = k->GetNextControl())
    if (auto* l = ObjectCast<CMorphWeightLayerControl>(k)) layers = l;
  ASSERT_NE(layers, nullptr);
  ASSERT_EQ(layers->GetLayerCount(), 2u);
  EXPECT_EQ(layers->GetLayer(0)->GetName(), u"CtsVisemeChannel");
  auto* weights = ObjectCast<CRefMorphWeightControl>(layers->GetLayer(1));
  ASSERT_NE(weights, nullptr);
  EXPECT_EQ(weights->GetName(), u"FacialWeightMorphChannel");
  EXPECT_EQ(weights->GetWeightNameList(), c.Profile->ExpressionControlWeightNameList);
  // The layers' first channels follow the same split: visemes start at 0 and expression weights at
  // 16. A change in the number of viseme targets has to move the second value as well.
  EXPECT_EQ(layers->BeginChannel, (std::vector<std::uint32_t>{0, 16}));
}

// Two kinds of answer are told apart: a character type the step doesn't handle gives QV_NOTHING,
// while a handled type that lacks needed data gives QV_E_BAD_DATA. The last two rows show that the
// weight object is needed only when there is a mesh to build a morpher for.
TEST(VisemeMorphers, OtherTypesAndMissingDataAreAnswered) {
  struct Case {
    std::uint32_t Kind;
    bool Avatar, WeightObject, Mesh;
    Result Answer;
  } cases[] = {
      {0x01000100u, true, true, true, QV_NOTHING},     // other character types are left alone
      {0x01000300u, true, true, true, QV_NOTHING},
      {0x01000200u, false, true, true, QV_E_BAD_DATA},  // no avatar profile
      {0x01000200u, true, false, true, QV_E_BAD_DATA},  // a morpher to build, no weight object
      {0x01000200u, true, false, false, QV_OK},         // nothing to give a morpher to
  };
  for (const Case& k : cases) {
    VisemeCharacter c(k.Kind, k.WeightObject);
    if (!k.Avatar) c.Root->RemoveCustomData(c.Root->GetCustomData());
    CTriMesh* mesh = k.Mesh ? AddMesh(c.Root.Get(), u"Body", 3, false) : nullptr;
    EXPECT_EQ(AddCtsVisemeMorphers(c.Root.Get(), nullptr), k.Answer) << std::hex << k.Kind;
    // In the rows with a mesh the step either declines or fails, and in both cases the mesh must
    // be left without a facial morpher.
    if (mesh) {
      EXPECT_EQ(FacialMorpherOf(mesh), nullptr) << std::hex << k.Kind;
    }
  }
}

// ---------------------------------------------------------------- the older standard expression set

// A 0x010002xx character whose profile follows the older standard set: all
// 144 standard descriptors in their standard categories, a weight object on
// the character's chain whose key control holds every standard name, one
// expression bone with a blend control over the standard names, and a mesh
// whose facial morpher reads the standard names.
struct OldStdCharacter {
  CPointer<CNode> Root;
  CFacialProfile* Profile = nullptr;
  CFacialWeightKeyControl* Keys = nullptr;
  CRtsBlendControl* Blend = nullptr;
  CMorpherControl* Morpher = nullptr;
  CRefMorphWeightControl* Weights = nullptr;

  OldStdCharacter() {
    RegisterFacialClasses();
    RegisterCurvePlugin();
    Root = Node(u"Character", 0x01000200u);
    CPointer<CFacialProfile> profile(new CFacialProfile);
    Root->AddCustomData(profile.Get());
    Profile = profile.Get();
    Profile->ExpressionSet = CFacialProfile::OldStd;
    for (std::uint32_t s = 0; s < kExpressionSlotCount; ++s) {
      // The second argument is true from the first custom slot on, so those descriptors are
      // created as custom ones. The move on the next statement needs the descriptor to exist
      // already.
      EXPECT_NE(Profile->GetOrCreateActionDescriptor(GetExpressionSlotName(s), s >= kFirstCustomExpressionSlot),
                nullptr);
      EXPECT_EQ(Profile->MoveActionDescriptorToGroup(GetExpressionSlotName(s), GetExpressionSlotCategory(s)), QV_OK);
    }
    const std::vector<WString>& names = DefaultExpressionWeightNames();
    CPointer<CFacialWeightObject> object(new CFacialWeightObject);
    EXPECT_EQ(Root->AddControl(object.Get()), QV_OK);
    CPointer<CFacialWeightKeyControl> keys(new CFacialWeightKeyControl);
    // The order counts: the names decide which curves are built, and a key can be set only on a
    // curve that exists. The key goes on slot 60, the first slot the upgrade renames, so the test
    // can follow that curve to its new name.
    keys->SetWeightNames(names);
    EXPECT_EQ(keys->BuildWeightCurves(), QV_OK);
    EXPECT_EQ(keys->SetWeightKey(0.75f, 1200, GetExpressionSlotName(60)), QV_OK);
    EXPECT_EQ(object->SetWeightControl(kFacialExpressionChannel, keys.Get()), QV_OK);
    Keys = keys.Get();

    CPointer<CNode> jaw = Node(u"Jaw", 0x01000200u, Root.Get());
    CPointer<CRtsBlendControl> blend(new CRtsBlendControl);
    std::vector<CTransform<float>> targets(names.size(), CTransform<float>::Identity());
    // Entry 66 is the one target that isn't the identity. Names and targets are parallel lists, so
    // this transform belongs to the name of slot 66, which the upgrade changes, and shows whether
    // the transform travels with its name.
    targets[66].Translate = CVector3<float>(0, -2, 0);
    blend->SetBlendTargets(names, targets);
    EXPECT_EQ(jaw->AddControl(blend.Get()), QV_OK);
    Blend = blend.Get();
    EXPECT_EQ(Profile->Expression().SetBones({jaw.Get()}, true), QV_OK);

    CPointer<CTriMeshData> data(new CTriMeshData);
    data->AllocateXYZ(2);
    CPointer<CTriMesh> mesh(new CTriMesh);
    mesh->SetGeometryData(data.Get());
    Root->AttachChild(mesh.Get());
    CPointer<CMorpherControl> morpher(new CMorpherControl);
    morpher->SetName(u"FacialMorpher5.4");
    EXPECT_EQ(mesh->AddControl(morpher.Get()), QV_OK);
    // Filled like a built morpher, 16 visemes and then the slots, so that slot 66 has its target
    // at 16 + 66 = 82.
    for (std::uint32_t t = 0; t < 16 + kExpressionSlotCount; ++t)
      EXPECT_EQ(morpher->AddMorphTarget(Offsets(2, 1.0f).Get()), QV_OK);
    CPointer<CMorphWeightLayerControl> layers(new CMorphWeightLayerControl);
    CPointer<CRefMorphWeightControl> weights(new CRefMorphWeightControl);
    weights->SetWeightNames(names);
    EXPECT_EQ(layers->InsertLayer(weights.Get()), QV_OK);
    EXPECT_EQ(morpher->AddControl(layers.Get()), QV_OK);
    Morpher = morpher.Get();
    Weights = weights.Get();
  }

  // A missing descriptor and one without a group both give "(none)", so a failed expectation
  // prints a readable name instead of reading through a null pointer.
  WString GroupOf(const WString& descriptor) const {
    CFacialProfile::CActionDescriptor* d = Profile->FindActionDescriptor(descriptor);
    return d && d->GetGroup() ? d->GetGroup()->Name : WString(u"(none)");
  }
};

TEST(OldStdExpressionSet, SlotsTakeThePresetNamesAndGroupsEverywhereTheyAreUsed) {
  OldStdCharacter c;
  // Fetched under the old name before the upgrade. Holding a reference keeps the curve alive, so
  // the pointer comparison later can't be fooled by a new curve that happens to reuse a freed
  // address.
  CPointer<CFacialWeightKeyControl::Curve> headCurve = c.Keys->GetWeightCurve(0, GetExpressionSlotName(60));
  ASSERT_TRUE(headCurve);
  ASSERT_EQ(UpgradeOldStdExpressionSet(c.Root.Get(), 0), QV_OK);

  EXPECT_EQ(c.GroupOf(u"Eyes_Blink"), u"Blink");
  EXPECT_EQ(c.Profile->FindActionDescriptor(GetExpressionSlotName(72)), nullptr);
  EXPECT_EQ(c.GroupOf(u"Left_Eyeball_Look_R"), u"EyeBall");
  EXPECT_EQ(c.GroupOf(u"Head_Turn_Up"), u"Head");
  EXPECT_EQ(c.GroupOf(GetExpressionSlotName(0)), GetExpressionSlotCategory(0)) << "slots that keep their group";
  EXPECT_EQ(c.GroupOf(GetExpressionSlotName(90)), GetExpressionSlotCategory(90)) << "custom slots stay";
  // The set value doesn't change, so it can't show whether a profile was already upgraded; the
  // second run at the end has to recognise that from the names.
  EXPECT_EQ(c.Profile->ExpressionSet, CFacialProfile::OldStd);
  // Slots from 60 up to the first custom slot are the renamed range. The new name must turn up in
  // the profile, the key control and the blend control alike, because these refer to a weight by
  // name and would lose each other if one list lagged behind.
  for (std::uint32_t s = 60; s < kFirstCustomExpressionSlot; ++s) {
    const WString preset = GetPresetExpressionSlotName(s);
    EXPECT_TRUE(Holds(c.Profile->ExpressionControlWeightNameList, preset)) << s;
    EXPECT_TRUE(Holds(c.Keys->GetWeightNameList(), preset)) << s;
    EXPECT_TRUE(Holds(c.Blend->GetWeightNameList(), preset)) << s;
    EXPECT_FALSE(Holds(c.Keys->GetWeightNameList(), GetExpressionSlotName(s))) << s;
  }
  EXPECT_EQ(c.Keys->GetWeightCurve(0, u"Head_Turn_Up"), headCurve) << "the curve keeps its keys under the new name";
  // The blend target keeps its transform under the new name.
  const std::vector<WString>& blendNames = c.Blend->GetWeightNameList();
  // The name is searched for rather than read at index 66, so the test doesn't depend on where the
  // renamed entry stands in the blend list; the position found then picks the matching transform.
  const auto jaw = std::find(blendNames.begin(), blendNames.end(), GetPresetExpressionSlotName(66));
  ASSERT_NE(jaw, blendNames.end());
  EXPECT_EQ(c.Blend->GetBlendTargets()[static_cast<std::size_t>(jaw - blendNames.begin())].Translate,
            CVector3<float>(0, -2, 0));
  // The morpher's weight list names the preset slot and its old target goes.
  ASSERT_EQ(GetExpressionSlotName(66), u"Jaw_Rotate_PZ");
  // Here the index itself is checked: the new name has to stand at position 66, where the old one
  // was.
  EXPECT_EQ(c.Weights->GetWeightNameList()[66], u"Turn_Jaw_Down");
  // Target 82 is 16 + 66, the renamed jaw slot, and is now empty. Its neighbour in the next check,
  // 16 + 59 = 75, belongs to the last slot before the renamed range and keeps its data.
  EXPECT_FALSE(c.Morpher->GetMorphTarget(82));
  EXPECT_TRUE(c.Morpher->GetMorphTarget(16 + 59)) << "a slot that keeps its name keeps its target";

  std::vector<WString> order;
  for (CFacialProfile::CActionDescriptorGroup* g : c.Profile->GetOrderedActionDescriptorGroups()) order.push_back(g->Name);
  const std::vector<WString> presetOrder = {u"Brow", u"Eye", u"EyeBall", u"Blink", u"Nose",
                                            u"Cheek", u"Mouth", u"Head", u"Jaw", u"Custom"};
  EXPECT_EQ(order, presetOrder);

  EXPECT_EQ(UpgradeOldStdExpressionSet(c.Root.Get(), 0), QV_NOTHING) << "a second run finds the preset names";
}

TEST(OldStdExpressionSet, ProfilesOfOtherSetsOrLayoutsAreLeftAlone) {
  struct Case {
    const char* What;
    std::int32_t Set;
    const char16_t* Missing;
    std::uint32_t Kind;
  } cases[] = {
      {"hybrid set", CFacialProfile::Hybrid, nullptr, 0x01000200u},
      {"no set", CFacialProfile::None, nullptr, 0x01000200u},
      {"a standard name missing", CFacialProfile::OldStd, u"Mouth_Open", 0x01000200u},
      {"type 0x010003xx", CFacialProfile::OldStd, nullptr, 0x01000300u},
  };
  for (const Case& k : cases) {
    OldStdCharacter c;
    // The fixture is built as 0x01000200 and the kind is overwritten afterwards, so a case differs
    // from an upgradable character in just the one property it names.
    c.Root->CustomID = k.Kind;
    c.Profile->ExpressionSet = k.Set;
    if (k.Missing) {
      // Renaming leaves the number of descriptors as it was, so a check that merely counted them
      // would miss this case.
      ASSERT_EQ(c.Profile->RenameActionDescriptor(k.Missing, u"Mouth_Opened"), QV_OK);
    }
    // Taken after the case's own changes, so a difference afterwards can come only from the
    // upgrade. The morpher's weight list is compared as well, to catch a step that declines after
    // it has begun renaming.
    const std::vector<WString> before = c.Profile->GetGroupedActionDescriptorNames();
    EXPECT_EQ(UpgradeOldStdExpressionSet(c.Root.Get(), 0), QV_NOTHING) << k.What;
    EXPECT_EQ(c.Profile->GetGroupedActionDescriptorNames(), before) << k.What;
    EXPECT_EQ(c.Weights->GetWeightNameList(), DefaultExpressionWeightNames()) << k.What;
  }
  CPointer<CNode> bare = Node(u"Character", 0x01000200u);
  EXPECT_EQ(UpgradeOldStdExpressionSet(bare.Get(), 0), QV_E_BAD_DATA) << "no facial profile";
}

TEST(OldStdExpressionSet, AWeightControlWithoutTheSlotNameStopsTheUpgrade) {
  OldStdCharacter c;
  // Only the key control loses the name of slot 61; the profile still has the complete standard
  // layout, so the upgrade starts, renames slot 60 and fails at the next slot.
  ASSERT_EQ(c.Keys->RemoveWeight(GetExpressionSlotName(61)), QV_OK);
  EXPECT_EQ(UpgradeOldStdExpressionSet(c.Root.Get(), 0), QV_E_INVALID_ARG);
  // The failure is not rolled back: a caller that gets this error is left with a character whose
  // earlier slots already have preset names.
  EXPECT_NE(c.Profile->FindActionDescriptor(GetPresetExpressionSlotName(60)), nullptr) << "earlier renames stay";
}

}  // namespace
}  // namespace QV::Convert
