// Name steps: numbered and valid names, unique node names of a character,
// unsharing of repeated sub-materials, valid node and material names with
// the references that follow them, and meshes named after their parents.
#include <gtest/gtest.h>

#include "ConverterFixtures.h"

#include <string>
#include <vector>

#include "qv/character/AvatarProfile.h"
#include "qv/character/CharacterData.h"
#include "qv/control/DataControl.h"
#include "qv/converter/ConversionChain.h"
#include "qv/converter/ConverterSteps.h"
#include "qv/converter/Naming.h"
#include "qv/materials/Materials.h"
#include "qv/object/AccData.h"
#include "qv/object/Catalogue.h"
#include "qv/scene/Node.h"
#include "qv/scene/TriMesh.h"

namespace QV::Convert {
namespace {

// A selection control of a mesh (the engine knows the class by its record).
class MeshSelControl : public CDataControl {
 public:
  // Declares the type record under which a step that looks for selection controls can recognise
  // objects of this class.
  QV_DECLARE_RTTI(rtti::CMeshSelControl)
};

using test::Node;

// The material and name tests need no geometry, so the mesh carries none. The parent must not be
// null.
CPointer<CTriMesh> Mesh(const WString& name, CNode* parent) {
  CPointer<CTriMesh> m(new CTriMesh);
  m->SetName(name);
  parent->AttachChild(m.Get());
  return m;
}

TEST(Naming, NumberedNamesParseOnlyDigitsAfterABase) {
  struct Case {
    const char16_t* Name;
    bool Numbered;
    const char16_t* Base;
    std::int32_t Number;
  };
  // The number is read from the last pair of brackets, so a(b)(12) keeps a(b) as its base. A name
  // needs a base in front, digits inside and the closing bracket at its very end; leading zeros
  // count for nothing, so 007 gives 7.
  const Case cases[] = {
      {u"Skin(5)", true, u"Skin", 5},   {u"a(b)(12)", true, u"a(b)", 12}, {u"Skin()", false, u"", 0},
      {u"Skin(L)", false, u"", 0},      {u"(2)", false, u"", 0},          {u"Skin(5", false, u"", 0},
      {u"Skin5)", false, u"", 0},       {u"", false, u"", 0},             {u"x(007)", true, u"x", 7},
  };
  for (const Case& c : cases) {
    // The outputs start with values that no case expects, so that a write by a refused call shows
    // up.
    WString base = u"untouched", digits;
    std::int32_t number = -1;
    const Result r = ParseNumberedName(c.Name, base, digits, number);
    EXPECT_EQ(Succeeded(r), c.Numbered) << "case " << (&c - cases);
    if (c.Numbered) {
      EXPECT_EQ(base, c.Base);
      EXPECT_EQ(number, c.Number);
    } else {
      EXPECT_EQ(r, QV_E_INVALID_ARG);
      EXPECT_EQ(base, u"untouched") << "a refused name leaves the outputs alone";
    }
  }
  EXPECT_EQ(FormatNumberedName(u"Skin", 12), u"Skin(12)");
  // 257 letters and (0) make 260 characters; the cut to 259 takes the closing bracket, so the
  // result no longer parses as a numbered name.
  EXPECT_EQ(FormatNumberedName(WString(257, u'a'), 0).size(), 259u) << "cut to 259 characters";
}

TEST(Naming, ValidNamesKeepLettersDigitsAndUnderscoresWithoutALeadingDigit) {
  // A bracketed number at the end turns into an underscore and its digits, while brackets around
  // other text are just dropped. In 9(1) the base loses its leading digit and _1 is left. An empty
  // name becomes an underscore, but 123, which loses all its digits, ends up empty. Letters
  // outside the plain alphabet are dropped too.
  const std::pair<const char16_t*, const char16_t*> cases[] = {
      {u"Left Arm.001", u"LeftArm001"}, {u"Hand(12)", u"Hand_12"}, {u"12Bone", u"Bone"},
      {u"", u"_"},                      {u"_ok_9", u"_ok_9"},      {u"9(1)", u"_1"},
      {u"B\u00e9b\u00e9", u"Bb"},       {u"Hand(L)", u"HandL"},    {u"123", u""},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(MakeValidName(in), out);
}

TEST(Naming, UniqueNamesNumberFromTheBaseAndNeverLoopOnLongBases) {
  EXPECT_EQ(MakeUniqueName({u"Skin"}, u"Other"), u"Other");
  EXPECT_EQ(MakeUniqueName({u"Skin"}, u"Skin"), u"Skin(0)");
  EXPECT_EQ(MakeUniqueName({u"Skin", u"Skin(0)"}, u"Skin"), u"Skin(1)");
  // A taken numbered name falls back to its base and counts from 0, not from its own number, so
  // Skin(5) gives Skin(0).
  EXPECT_EQ(MakeUniqueName({u"Skin(5)"}, u"Skin(5)"), u"Skin(0)");
  // Empty brackets are no number, so the whole text is the base and gets a second pair of
  // brackets.
  EXPECT_EQ(MakeUniqueName({u"Skin()"}, u"Skin()"), u"Skin()(0)");
  // A base of 258 characters: every plain numbered name is cut to the same
  // text; once that is taken the number must still fit.
  const WString longBase(258, u'b');
  // 258 letters and (0) are 261 characters, cut to the 258 letters and an opening bracket. Any
  // other number is cut to the same text, so counting on would never find a free name.
  const WString cut = FormatNumberedName(longBase, 0);
  const WString unique = MakeUniqueName({longBase, cut}, longBase);
  EXPECT_NE(unique, cut);
  EXPECT_LE(unique.size(), 259u);
  // The closing bracket at the end shows that the base was shortened to make room for the whole
  // number.
  EXPECT_EQ(unique.back(), u')');
}

TEST(NodeNames, LaterDuplicatesOfACharacterAreNumbered) {
  CPointer<CNode> root = Node(u"Character", 0x01000200u);
  std::vector<CPointer<CNode>> nodes;
  // Each node hangs below the one before it, so a walk from the top meets the names in the order
  // of this list.
  for (const char16_t* name : {u"N", u"N", u"N", u"M", u"N(3)", u"N(3)", u"M(L)", u"M(L)", u"(2)", u"(2)", u"n",
                               u"__QV_BLINK_DUMMY_TARGET__", u"__QV_BLINK_DUMMY_TARGET__", u"_Object_Pivot_Node_",
                               u"_Object_Pivot_Node_"})
    nodes.push_back(Node(name, 0x01000200u, nodes.empty() ? root.Get() : nodes.back().Get()));
  CPointer<CNode> accessory = Node(u"N", 0x0F000201u, root.Get());
  CPointer<CNode> sameAsRoot = Node(u"Character", 0x01000200u, root.Get());

  ASSERT_EQ(MakeCharacterNodeNamesUnique(root.Get()), QV_OK);
  std::vector<WString> names;
  for (auto& n : nodes) names.push_back(n->NameRef());
  // The second N(3) is numbered from its base N; 0 and 1 were given out before it, so it becomes
  // N(2). The lower-case n counts as a different name from N, and the two special names may
  // repeat.
  EXPECT_EQ(names, (std::vector<WString>{u"N", u"N(0)", u"N(1)", u"M", u"N(3)", u"N(2)", u"M(L)", u"M(L)(0)", u"(2)",
                                          u"(2)(0)", u"n", u"__QV_BLINK_DUMMY_TARGET__",
                                          u"__QV_BLINK_DUMMY_TARGET__", u"_Object_Pivot_Node_",
                                          u"_Object_Pivot_Node_"}));
  EXPECT_EQ(accessory->NameRef(), u"N") << "another kind is neither renamed nor counted";
  EXPECT_EQ(root->NameRef(), u"Character");
  EXPECT_EQ(sameAsRoot->NameRef(), u"Character") << "the root is not among the processed names";

  ASSERT_EQ(MakeCharacterNodeNamesUnique(root.Get()), QV_OK);
  std::vector<WString> again;
  for (auto& n : nodes) again.push_back(n->NameRef());
  // The new names are unique already, so running the step on a converted character is harmless to
  // references by name.
  EXPECT_EQ(again, names) << "a second run renames nothing";
  EXPECT_EQ(MakeCharacterNodeNamesUnique(nullptr), QV_E_BAD_DATA);
}

TEST(SubMaterials, RepeatedPlacesGetNumberedClones) {
  struct Case {
    std::vector<const char16_t*> Names;  // names of the distinct materials
    std::vector<int> Places;             // which material stands at each place
    std::vector<const char16_t*> After;  // names at each place afterwards
  };
  // The second case has Skin(0) in use by another material, so the clones start at Skin(1). In the
  // fourth, L is not a number and the whole name serves as the base.
  const Case cases[] = {
      {{u"Skin", u"Cloth"}, {0, 1, 0, 0}, {u"Skin", u"Cloth", u"Skin(0)", u"Skin(1)"}},
      {{u"Skin", u"Skin(0)"}, {0, 1, 0, 0}, {u"Skin", u"Skin(0)", u"Skin(1)", u"Skin(2)"}},
      {{u"Skin(5)"}, {0, 0}, {u"Skin(5)", u"Skin(0)"}},
      {{u"Skin(L)"}, {0, 0}, {u"Skin(L)", u"Skin(L)(0)"}},
  };
  for (const Case& c : cases) {
    CPointer<CNode> root = Node(u"Character", 0x01000200u);
    CPointer<CTriMesh> mesh = Mesh(u"Body", root.Get());
    CPointer<CMultiMaterial> multi(new CMultiMaterial);
    std::vector<CPointer<CStandardMaterial>> materials;
    for (const char16_t* name : c.Names) {
      materials.emplace_back(new CStandardMaterial);
      materials.back()->SetName(name);
    }
    // An index that occurs twice puts the same object into two places, which is the sharing the
    // step has to undo.
    for (int place : c.Places) multi->AddSubMaterial(materials[place].Get());
    mesh->SetMaterial(multi.Get());

    ASSERT_EQ(CloneSharedSubMaterials(root.Get()), QV_OK);
    ASSERT_EQ(multi->GetSubMaterialCount(), c.After.size());
    // Counts objects instead of names, since two places with different names could not otherwise
    // be told from two places sharing one object.
    std::set<const CMaterial*> distinct;
    for (std::size_t i = 0; i < c.After.size(); ++i) {
      EXPECT_EQ(multi->GetSubMaterial(i)->NameRef(), c.After[i]) << i;
      distinct.insert(multi->GetSubMaterial(i));
    }
    EXPECT_EQ(distinct.size(), c.After.size()) << "every place holds its own object";
    EXPECT_EQ(multi->GetSubMaterial(0), materials[c.Places[0]].Get()) << "the first place keeps the object";

    // The second run is checked by address: a clone made again could carry the same name and go
    // unnoticed.
    std::vector<const CMaterial*> before;
    for (std::size_t i = 0; i < multi->GetSubMaterialCount(); ++i) before.push_back(multi->GetSubMaterial(i));
    ASSERT_EQ(CloneSharedSubMaterials(root.Get()), QV_OK);
    for (std::size_t i = 0; i < before.size(); ++i) EXPECT_EQ(multi->GetSubMaterial(i), before[i]) << "again: no change";
  }
}

TEST(SubMaterials, AMaterialSharedBetweenTwoMultiMaterialsStays) {
  CPointer<CNode> root = Node(u"Character", 0x01000200u);
  CPointer<CStandardMaterial> shared(new CStandardMaterial);
  shared->SetName(u"Skin");
  CPointer<CMultiMaterial> a(new CMultiMaterial), b(new CMultiMaterial);
  a->AddSubMaterial(shared.Get());
  b->AddSubMaterial(shared.Get());
  Mesh(u"A", root.Get())->SetMaterial(a.Get());
  Mesh(u"B", root.Get())->SetMaterial(b.Get());
  // Sharing is looked for within one multi-material; each of these two holds the material only
  // once, so nothing is cloned.
  ASSERT_EQ(CloneSharedSubMaterials(root.Get()), QV_OK);
  EXPECT_EQ(a->GetSubMaterial(0), shared.Get());
  EXPECT_EQ(b->GetSubMaterial(0), shared.Get());
  // A null root is accepted here, whereas MakeCharacterNodeNamesUnique reports it as bad data.
  EXPECT_EQ(CloneSharedSubMaterials(nullptr), QV_OK);
}

TEST(NodeNames, SanitizingRenamesNodesAndTheBoneReferencesThatNameThem) {
  CPointer<CNode> root = Node(u"My Character", 0x01000200u);
  CPointer<CNode> bones = Node(u"QV_BoneRoot", 0x01000200u, root.Get());
  CPointer<CNode> hips = Node(u"Hip.Bone", 0x01000200u, bones.Get());
  CPointer<CNode> spine = Node(u"Spine(3)", 0x01000200u, hips.Get());
  CPointer<CNode> digits = Node(u"01Neck", 0x01000200u, spine.Get());
  // Repeats an old name on purpose: the references know only the name, so both nodes must be given
  // the same new one for them to stay valid.
  CPointer<CNode> twin = Node(u"Hip.Bone", 0x01000200u, bones.Get());
  CPointer<CNode> garment = Node(u"Shirt 1", 0x0F000201u, root.Get());
  CPointer<CNode> garmentPart = Node(u"Shirt Part", 0x0F000201u, garment.Get());
  CPointer<CNode> other = Node(u"Other Kind", 0x03000000u, root.Get());
  // Its own kind would qualify, so only the parent's kind keeps it out of the renaming.
  CPointer<CNode> belowOther = Node(u"Below Other", 0x01000200u, other.Get());
  CPointer<CTriMesh> mesh = Mesh(u"Body Mesh", hips.Get());

  CPointer<CAvatarProfile> profile(new CAvatarProfile);
  profile->SetHipBoneName(u"Hip.Bone");
  profile->SetHikMap({{u"Hip.Bone", 1}, {u"Spine(3)", 8}});
  profile->SetBoneParentMap({{u"Spine(3)", u"Hip.Bone"}});
  // The first entry holds spaces but names no node; it must come out unchanged, since references
  // follow the renamed nodes and are not cleaned up by themselves.
  profile->SetSpringBones({u"Not A Node", u"01Neck"});
  root->AddCustomData(profile.Get());
  CPointer<CCharacterData> data(new CCharacterData);
  data->CharRootName = u"Hip.Bone";
  data->BoneMirror = {{u"Spine(3)", u"01Neck"}};
  root->AddCustomData(data.Get());
  CPointer<CAccData> acc(new CAccData);
  acc->DefBoneName = u"01Neck";
  root->AddCustomData(acc.Get());

  ASSERT_EQ(SanitizeNodeNames(root.Get()), QV_OK);
  EXPECT_EQ(root->NameRef(), u"MyCharacter");
  EXPECT_EQ(hips->NameRef(), u"HipBone");
  EXPECT_EQ(twin->NameRef(), u"HipBone") << "both nodes of one old name get the same new name";
  EXPECT_EQ(spine->NameRef(), u"Spine_3");
  EXPECT_EQ(digits->NameRef(), u"Neck");
  EXPECT_EQ(garment->NameRef(), u"Shirt1") << "an item root is handled";
  EXPECT_EQ(garmentPart->NameRef(), u"Shirt Part") << "nodes below it of its own kind are not";
  EXPECT_EQ(other->NameRef(), u"Other Kind");
  EXPECT_EQ(belowOther->NameRef(), u"Below Other") << "the walk does not enter another kind";
  EXPECT_EQ(mesh->NameRef(), u"Body Mesh") << "meshes keep their names";

  EXPECT_EQ(profile->HipBoneName, u"HipBone");
  // The bone name is the key of this map, so an entry has to move to a new key with its number
  // kept: Hip.Bone with 1 becomes HipBone with 1.
  EXPECT_EQ(profile->HikMap, (std::map<WString, std::int32_t>{{u"HipBone", 1}, {u"Spine_3", 8}}));
  EXPECT_EQ(profile->BoneParentMap, (std::map<WString, WString>{{u"Spine_3", u"HipBone"}}));
  EXPECT_EQ(profile->SpringBones, (std::vector<WString>{u"Not A Node", u"Neck"}));
  EXPECT_EQ(data->CharRootName, u"HipBone");
  EXPECT_EQ(data->BoneMirror, (std::map<WString, WString>{{u"Spine_3", u"Neck"}}));
  EXPECT_EQ(acc->DefBoneName, u"Neck");

  // The names are valid now, and the two map entries must neither be lost nor doubled.
  ASSERT_EQ(SanitizeNodeNames(root.Get()), QV_OK);
  EXPECT_EQ(hips->NameRef(), u"HipBone") << "a second run keeps the names";
  EXPECT_EQ(profile->HikMap.size(), 2u);
}

TEST(MeshNames, MeshesTakeTheirParentsNameAndTheirSelectionControlsFollow) {
  CPointer<CNode> root = Node(u"Character", 0x01000200u);
  CPointer<CNode> shirt = Node(u"Shirt", 0x0F000201u, root.Get());
  CPointer<CTriMesh> mesh = Mesh(u"ShirtMesh", shirt.Get());
  CPointer<CTriMesh> second = Mesh(u"Second", shirt.Get());
  CPointer<MeshSelControl> group(new MeshSelControl), inner(new MeshSelControl), unrelated(new MeshSelControl);
  // This control starts with the mesh's old name, so replacing that part gives a sensible name;
  // the next one only contains it further in.
  group->SetName(u"ShirtMesh_Custom_Hide_Group");
  inner->SetName(u"ABShirtMeshCD_Rest");
  unrelated->SetName(u"Other");
  mesh->AddControl(group.Get());
  mesh->AddControl(inner.Get());
  mesh->AddControl(unrelated.Get());
  // Mesh and parent already share a name, so this pair has to come through unchanged.
  CPointer<CNode> same = Node(u"Same", 0x0F000201u, root.Get());
  CPointer<CTriMesh> sameMesh = Mesh(u"Same", same.Get());
  CPointer<CAvatarProfile> profile(new CAvatarProfile);
  profile->SetBodyMeshName(u"ShirtMesh");
  profile->SetMeshNameList({u"ShirtMesh", u"Unknown"});
  // Refers to the second mesh, so the profile must follow the renames of both meshes and not just
  // that of the first.
  profile->SetMaterialInfo(0, {u"Second", {u"Cloth"}});
  root->AddCustomData(profile.Get());

  ASSERT_EQ(RenameMeshesAfterParents(root.Get()), QV_OK);
  EXPECT_EQ(mesh->NameRef(), u"Shirt");
  EXPECT_EQ(second->NameRef(), u"Shirt") << "two meshes under one parent both take its name";
  EXPECT_EQ(group->NameRef(), u"Shirt_Custom_Hide_Group");
  // ShirtMesh has 9 characters, so the first 9 of the control's name, ABShirtMe, are taken off and
  // Shirt is put before the rest, shCD_Rest.
  EXPECT_EQ(inner->NameRef(), u"ShirtshCD_Rest") << "the first k characters go wherever the name stands";
  EXPECT_EQ(unrelated->NameRef(), u"Other");
  EXPECT_EQ(sameMesh->NameRef(), u"Same");
  EXPECT_EQ(profile->BodyMeshName, u"Shirt");
  // An entry that matches no renamed mesh stays in the list at its place.
  EXPECT_EQ(profile->MeshNameList, (std::vector<WString>{u"Shirt", u"Unknown"}));
  EXPECT_EQ(profile->MaterialInfo[0].MeshName, u"Shirt");
}

TEST(MeshNames, BodyMeshesOfALayeredCharacterKeepTheirNames) {
  // The root's kind differs from the 0x01000200 of the other tests, and the body node below has a
  // kind of its own. The jacket shows that the step still renames meshes of worn items in such a
  // character.
  CPointer<CNode> root = Node(u"Character", 0x01000401u);
  CPointer<CNode> body = Node(u"Body", 0x01000400u, root.Get());
  CPointer<CTriMesh> bodyMesh = Mesh(u"BodyMesh", body.Get());
  CPointer<CNode> jacket = Node(u"Jacket", 0x0F000301u, root.Get());
  CPointer<CTriMesh> jacketMesh = Mesh(u"JacketMesh", jacket.Get());
  ASSERT_EQ(RenameMeshesAfterParents(root.Get()), QV_OK);
  EXPECT_EQ(bodyMesh->NameRef(), u"BodyMesh");
  EXPECT_EQ(jacketMesh->NameRef(), u"Jacket");
}

TEST(MaterialNames, StandardMaterialsGetValidNamesAndTheProfileFollows) {
  CPointer<CNode> root = Node(u"Character", 0x01000200u);
  CPointer<CStandardMaterial> eyes(new CStandardMaterial), twin(new CStandardMaterial);
  eyes->SetName(u"Eye Material");
  twin->SetName(u"Eye Material");
  CPointer<CMultiMaterial> multi(new CMultiMaterial);
  multi->SetName(u"Multi Material");
  multi->AddSubMaterial(eyes.Get());
  // Two different materials under one name: both get the same new name, so the profile's single
  // reference stays right for either.
  multi->AddSubMaterial(twin.Get());
  Mesh(u"Eyes", root.Get())->SetMaterial(multi.Get());
  CPointer<CAvatarProfile> profile(new CAvatarProfile);
  profile->SetEyesMaterials({u"Eye Material"});
  // Eye Mesh and Other Material also contain spaces but are not the names of materials in the
  // tree, so both must be left as they are.
  profile->SetMaterialInfo(3, {u"Eye Mesh", {u"Eye Material", u"Other Material"}});
  root->AddCustomData(profile.Get());

  ASSERT_EQ(SanitizeMaterialNames(root.Get()), QV_OK);
  EXPECT_EQ(eyes->NameRef(), u"EyeMaterial");
  EXPECT_EQ(twin->NameRef(), u"EyeMaterial");
  EXPECT_EQ(multi->NameRef(), u"Multi Material") << "only standard materials are renamed";
  EXPECT_EQ(profile->EyesMaterials, (std::vector<WString>{u"EyeMaterial"}));
  EXPECT_EQ(profile->MaterialInfo[3].MeshName, u"Eye Mesh");
  EXPECT_EQ(profile->MaterialInfo[3].MaterialNames, (std::vector<WString>{u"EyeMaterial", u"Other Material"}));
  // With valid names in place a further run has nothing to rename.
  ASSERT_EQ(SanitizeMaterialNames(root.Get()), QV_OK);
  EXPECT_EQ(eyes->NameRef(), u"EyeMaterial");
}

// The scatter record of every standard material comes into the renderer's
// ranges once the kernel has templates; without them nothing is touched.
TEST(MaterialParameters, ScatterRecordsComeIntoRangeOnlyWithTemplates) {
  struct Case {
    // The first three values go into the material and the last three are expected after the step.
    // Roughness is limited to 0 and 2 per lobe, and this happens before the sum is tested: -1 and
    // 0.5 become 0 and 0.5, which is enough, while 0.02 and 0.03 add up to 0.05 and both turn into
    // 1.
    MaterialVec2 Roughness;
    // Lerp is not limited to the nearest bound: 0 and 1.5 both fall back to 0.5. FalloffZ is
    // limited, so 1.5 becomes 1.
    float Lerp, FalloffZ;
    MaterialVec2 WantRoughness;
    float WantLerp, WantFalloffZ;
  } cases[] = {
      {{0.5f, 3.0f}, 0.85f, 0.2f, {0.5f, 2.0f}, 0.85f, 0.2f},
      {{0.02f, 0.03f}, 0.85f, 0.2f, {1.0f, 1.0f}, 0.85f, 0.2f},  // the lobes add up to less than 0.1
      {{-1.0f, 0.5f}, 0.0f, 1.5f, {0.0f, 0.5f}, 0.5f, 1.0f},
      {{0.75f, 1.3f}, 1.5f, 1.0f, {0.75f, 1.3f}, 0.5f, 1.0f},
      {{0.75f, 1.3f}, 1.0f, 0.0f, {0.75f, 1.3f}, 1.0f, 0.0f},  // a Lerp of exactly 1 stays
  };
  // One entry with nothing but a name is enough to count as having templates.
  MaterialConversionTable templates(1);
  templates[0].Name = u"QVSkin";
  for (const Case& c : cases) {
    CPointer<CNode> root = Node(u"Character", 0x01000200u);
    CPointer<CStandardMaterial> material(new CStandardMaterial);
    material->Roughness = c.Roughness;
    material->Lerp = c.Lerp;
    material->FalloffColor.z = c.FalloffZ;
    Mesh(u"Body", root.Get())->SetMaterial(material.Get());
    // Runs before the real conversion on the same material, so the checks after it still see the
    // input values. QV_NOTHING tells the caller that the step was skipped, which is different from
    // QV_OK.
    EXPECT_EQ(ConvertMaterialParameters(root.Get(), MaterialConversionTable{}), QV_NOTHING);
    EXPECT_EQ(material->Roughness, c.Roughness) << "no templates: nothing changes";
    EXPECT_EQ(material->Lerp, c.Lerp);
    ASSERT_EQ(ConvertMaterialParameters(root.Get(), templates), QV_OK);
    EXPECT_EQ(material->Roughness, c.WantRoughness) << c.Roughness[0] << " " << c.Roughness[1];
    EXPECT_EQ(material->Lerp, c.WantLerp) << c.Lerp;
    EXPECT_EQ(material->FalloffColor.z, c.WantFalloffZ);
  }
}

}  // namespace
}  // namespace QV::Convert
