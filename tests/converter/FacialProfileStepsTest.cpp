// The facial steps around the weight conversion: the facial morphers of
// accessories and of props, the names of expression targets, the move of
// the weight object to the character, and the facial profile's expression
// set, descriptor flags, head root, blink names and eye data.
#include <gtest/gtest.h>

#include "ConverterFixtures.h"
#include "qv/character/AvatarProfile.h"
#include "qv/character/FacialProfile.h"
#include "qv/control/LookAtControl.h"
#include "qv/converter/ConverterSteps.h"
#include "qv/converter/NodeFinders.h"
#include "qv/facial/BlinkControls.h"
#include "qv/facial/FacialClasses.h"
#include "qv/facial/FacialRig.h"
#include "qv/facial/FacialWeights.h"
#include "qv/facial/MorphData.h"
#include "qv/facial/MorphWeightControls.h"
#include "qv/facial/MorpherControl.h"
#include "qv/facial/RtsBlendControl.h"
#include "qv/scene/TriMesh.h"

namespace QV::Convert {
namespace {

using test::Node;

// The parent holds the mesh as well, so a caller may drop the returned reference as long as the
// parent lives.
CPointer<CTriMesh> MeshUnder(CNode* parent) {
  CPointer<CTriMesh> mesh(new CTriMesh);
  parent->AttachChild(mesh.Get());
  return mesh;
}

// A bare facial morpher, with no weight channel below it.
CMorpherControl* AddBareMorpher(CTriMesh& mesh) {
  CPointer<CMorpherControl> morpher(new CMorpherControl);
  morpher->SetName(u"FacialMorpher5.4");
  EXPECT_EQ(mesh.AddControl(morpher.Get()), QV_OK);
  return morpher.Get();
}

// Builds the morpher through the regular creation function, which connects it to the weight
// object. The profile is a throwaway needed for the call. The raw pointer returned stays valid
// because the mesh holds the morpher after the call.
CMorpherControl* AddLinkedMorpher(CTriMesh& mesh, CFacialWeightObject* object, const std::vector<WString>& names) {
  CFacialProfile profile;
  CPointer<CMorpherControl> morpher;
  EXPECT_EQ(CreateFacialMorpher(mesh, object, names, profile, morpher), QV_OK);
  return morpher.Get();
}

// Goes by the control's type and ignores its name, so a morpher left behind under any name would
// still be found.
bool HasMorpher(CTriMesh& mesh) {
  for (CChainedControl* c = mesh.GetControl(); c; c = c->GetNextControl())
    if (ObjectCast<CMorpherControl>(c)) return true;
  return false;
}

// The root's custom data chain holds the profile, so the returned raw pointer is good for as long
// as the root lives.
CFacialProfile* AddProfile(CNode* root) {
  CPointer<CFacialProfile> profile(new CFacialProfile);
  root->AddCustomData(profile.Get());
  return profile.Get();
}

CAvatarProfile* AddAvatar(CNode* root) {
  CPointer<CAvatarProfile> avatar(new CAvatarProfile);
  root->AddCustomData(avatar.Get());
  return avatar.Get();
}

// Covers three steps that share the same morpher helpers but use separate scenes, so that a
// removal in one cannot affect the checks of the next.
TEST(FacialMorpherSteps, AccessoryAndPropMorphersAndTargetNames) {
  RegisterFacialClasses();
  CPointer<CFacialWeightObject> object(new CFacialWeightObject);
  // Accessories of a 0x010004xx character: of the two kinds that must be
  // linked, only a linked morpher stays; other kinds keep theirs.
  CPointer<CNode> avatar = Node(u"Avatar", 0x01000401u);
  // The kinds decide what happens: 0x0F000701 and 0x0F000601 need a linked morpher, while
  // 0x0F000A00 does not. The shoes therefore lose their bare morpher, the hat keeps its linked
  // one, and the beard keeps a bare one.
  CPointer<CNode> shoes = Node(u"Shoes", 0x0F000701u, avatar.Get());
  CPointer<CNode> hat = Node(u"Hat", 0x0F000601u, avatar.Get());
  CPointer<CNode> beard = Node(u"Beard", 0x0F000A00u, avatar.Get());
  CPointer<CTriMesh> shoeMesh = MeshUnder(shoes.Get()), hatMesh = MeshUnder(hat.Get()), beardMesh = MeshUnder(beard.Get());
  AddBareMorpher(*shoeMesh);
  AddLinkedMorpher(*hatMesh, object.Get(), {u"Smile"});
  AddBareMorpher(*beardMesh);
  CPointer<CNode> other = Node(u"Character", 0x01000200u);
  // A character of kind 0x01000200 is not handled by this step, which answers QV_NOTHING.
  EXPECT_EQ(RemoveUnlinkedAccessoryFacialMorphers(other.Get()), QV_NOTHING);
  ASSERT_EQ(RemoveUnlinkedAccessoryFacialMorphers(avatar.Get()), QV_OK);
  EXPECT_FALSE(HasMorpher(*shoeMesh));
  EXPECT_TRUE(HasMorpher(*hatMesh));
  EXPECT_TRUE(HasMorpher(*beardMesh));

  // Morphers on meshes of props (0x02 and 0x03 types, low byte aside) go.
  CPointer<CNode> scene = Node(u"Character", 0x01000200u);
  // With the low byte masked off, 0x02000001 becomes 0x02000000 and counts as a prop. 0x02010000
  // differs in a higher byte, so it does not match and its morpher must survive.
  CPointer<CNode> prop = Node(u"Prop", 0x02000001u, scene.Get());
  CPointer<CNode> near = Node(u"Near", 0x02010000u, scene.Get());
  CPointer<CTriMesh> propMesh = MeshUnder(prop.Get()), nearMesh = MeshUnder(near.Get());
  AddBareMorpher(*propMesh);
  AddBareMorpher(*nearMesh);
  ASSERT_EQ(RemoveMisplacedFacialMorphers(scene.Get()), QV_OK);
  EXPECT_FALSE(HasMorpher(*propMesh));
  EXPECT_TRUE(HasMorpher(*nearMesh));
  // This step accepts a null root as an empty scene and reports success, unlike steps that answer
  // null with an error.
  EXPECT_EQ(RemoveMisplacedFacialMorphers(nullptr), QV_OK);

  // Expression targets from 16 on take the driving weight names when empty.
  CPointer<CNode> face = Node(u"Character", 0x01000200u);
  CPointer<CTriMesh> head = MeshUnder(face.Get());
  // Three weight names give 19 targets, because 16 slots come before the expression targets.
  // Target 16 therefore belongs to the first name, 17 to the second and 18 to the third.
  CMorpherControl* morpher = AddLinkedMorpher(*head, object.Get(), {u"Brow_Raise_Inner_Left", u"Second", u"Third"});
  ASSERT_EQ(morpher->GetMorphTargetCount(), 19u);
  // The three targets sit around the boundary: 15 is the last one below it and must stay unnamed,
  // 16 is empty and takes its name, and 17 already has a name that must not be replaced by Second.
  CPointer<CMorphData> t15(new CMorphData), t16(new CMorphData), t17(new CMorphData);
  t17->SetName(u"Kept");
  ASSERT_EQ(morpher->SetMorphTarget(15, t15.Get()), QV_OK);
  ASSERT_EQ(morpher->SetMorphTarget(16, t16.Get()), QV_OK);
  ASSERT_EQ(morpher->SetMorphTarget(17, t17.Get()), QV_OK);
  // The call is made before the profile is added. It must stop without touching the targets, which
  // the empty name of target 16 confirms.
  EXPECT_EQ(NameExpressionMorphTargets(face.Get()), QV_NOTHING) << "no facial profile";
  EXPECT_TRUE(t16->NameRef().empty());
  AddProfile(face.Get());
  ASSERT_EQ(NameExpressionMorphTargets(face.Get()), QV_OK);
  EXPECT_EQ(t16->GetName(), u"Brow_Raise_Inner_Left");
  EXPECT_EQ(t17->GetName(), u"Kept");
  EXPECT_TRUE(t15->NameRef().empty());
}

// The two controls are of the same class and sit on the same mesh, so the name alone decides which
// one is removed.
TEST(FacialMorpherSteps, PlaceholderWeightControlsGo) {
  CPointer<CNode> root = Node(u"Character", 0x01000200u);
  CPointer<CTriMesh> mesh = MeshUnder(root.Get());
  CPointer<CMorphWeightKeyControl> placeholder(new CMorphWeightKeyControl), kept(new CMorphWeightKeyControl);
  placeholder->SetName(u"DisableHikEmptyControl");
  kept->SetName(u"AutoBlink");
  ASSERT_EQ(mesh->AddControl(placeholder.Get()), QV_OK);
  ASSERT_EQ(mesh->AddControl(kept.Get()), QV_OK);
  ASSERT_EQ(RemoveHikEmptyMorphControls(root.Get()), QV_OK);
  // The placeholder was added first. Afterwards the kept control is the first in the chain and has
  // no successor, which shows that the chain was relinked properly.
  EXPECT_EQ(mesh->GetControl(), kept.Get());
  EXPECT_EQ(kept->GetNextControl(), nullptr);
  EXPECT_EQ(RemoveHikEmptyMorphControls(root.Get()), QV_OK);
  EXPECT_EQ(RemoveHikEmptyMorphControls(nullptr), QV_OK);
}

// Follows the object from the bone root to the character. The test's own reference keeps it alive
// between its removal from one node and its arrival on the other.
TEST(FacialWeightObjectMove, FromTheBoneRootToTheCharacterOnce) {
  RegisterFacialClasses();
  CPointer<CNode> root = Node(u"Character", 0x01000200u);
  CPointer<CNode> bones = Node(u"QV_BoneRoot", 0x01000200u, root.Get());
  CPointer<CFacialWeightObject> object(new CFacialWeightObject);
  object->SetName(u"FacialWeightObject");
  ASSERT_EQ(bones->AddControl(object.Get()), QV_OK);
  // The lookup has to work both before and after the move, since it is asked for the object in
  // either place.
  EXPECT_EQ(FindFacialWeightObject(root.Get()), object.Get());
  ASSERT_EQ(MoveFacialWeightObjectToCharacter(root.Get()), QV_OK);
  EXPECT_EQ(bones->GetControl(), nullptr);
  EXPECT_EQ(root->GetControl(), object.Get());
  EXPECT_EQ(FindFacialWeightObject(root.Get()), object.Get()) << "found on the character as well";
  // With the object already on the character there is nothing left to move, so a repeated run
  // changes nothing.
  EXPECT_EQ(MoveFacialWeightObjectToCharacter(root.Get()), QV_NOTHING);
  EXPECT_EQ(FindFacialWeightObject(nullptr), nullptr);

  // This kind is supported, so the lack of a bone root is an error. The next root lacks one as
  // well but is of kind 0x01000301, and there the answer is QV_NOTHING: the kind counts before the
  // missing node.
  CPointer<CNode> boneless = Node(u"Character", 0x01000200u);
  EXPECT_EQ(MoveFacialWeightObjectToCharacter(boneless.Get()), QV_E_BAD_DATA);
  CPointer<CNode> other = Node(u"Character", 0x01000301u);
  EXPECT_EQ(MoveFacialWeightObjectToCharacter(other.Get()), QV_NOTHING);
}

// The same root is used throughout and gains its profile only after the first loop, so the order
// of the blocks matters.
TEST(FacialProfileSteps, ExpressionSetDescriptorFlagsAndHeadRoot) {
  CPointer<CNode> root = Node(u"Character", 0x01000200u);
  // Without a facial profile there is nothing to convert.
  for (auto step : {SetDefaultExpressionSet, UnifyActionDescriptorGroupFlags, NormalizeFacialHeadRoot,
                    AssignBlinkControlWeightNames, FillAvatarEyeBoneLists})
    EXPECT_EQ(step(root.Get()), QV_NOTHING);
  CFacialProfile* profile = AddProfile(root.Get());

  // Only the unset value is replaced: None becomes OldStd, while Free and Hybrid are choices
  // already made and come back unchanged.
  struct SetCase {
    std::int32_t before, after;
  } sets[] = {{CFacialProfile::None, CFacialProfile::OldStd},
              {CFacialProfile::Free, CFacialProfile::Free},
              {CFacialProfile::Hybrid, CFacialProfile::Hybrid}};
  for (const SetCase& c : sets) {
    profile->ExpressionSet = c.before;
    ASSERT_EQ(SetDefaultExpressionSet(root.Get()), QV_OK);
    EXPECT_EQ(profile->ExpressionSet, c.after) << c.before;
  }
  CPointer<CNode> unsupported = Node(u"Character", 0x01000300u);
  EXPECT_EQ(SetDefaultExpressionSet(unsupported.Get()), QV_NOTHING);

  // One set descriptor sets its whole group; a group of clear ones stays.
  profile->GetOrCreateActionDescriptor(u"A", false);
  // B is the one set descriptor of its group and was created after A, which is clear. The step has
  // to take the flags of all members into account before it sets A.
  profile->GetOrCreateActionDescriptor(u"B", true);
  profile->GetOrCreateActionDescriptor(u"C", false);
  // The groups must exist before descriptors can be moved into them by name.
  profile->GetOrCreateActionDescriptorGroup(u"Mixed");
  profile->GetOrCreateActionDescriptorGroup(u"Clear");
  ASSERT_EQ(profile->MoveActionDescriptorToGroup(u"A", u"Mixed"), QV_OK);
  ASSERT_EQ(profile->MoveActionDescriptorToGroup(u"B", u"Mixed"), QV_OK);
  ASSERT_EQ(profile->MoveActionDescriptorToGroup(u"C", u"Clear"), QV_OK);
  ASSERT_EQ(UnifyActionDescriptorGroupFlags(root.Get()), QV_OK);
  EXPECT_TRUE(profile->FindActionDescriptor(u"A")->IsCustom());
  EXPECT_TRUE(profile->FindActionDescriptor(u"B")->IsCustom());
  EXPECT_FALSE(profile->FindActionDescriptor(u"C")->IsCustom());

  // The head root joins the viseme bones once; the change callbacks go.
  CPointer<CNode> headRoot = Node(u"Head", 0x01000200u, root.Get());
  profile->HeadRoot = headRoot.Get();
  // Checked beforehand, so that the missing callback after the step shows that the step removed it
  // and not that it was never there.
  ASSERT_TRUE(profile->Viseme().ChangeCallback);
  // The second pass finds the head root among the viseme bones already and must not add another
  // entry. The set stays at one bone with one row of 16 transforms, one for each viseme.
  for (int run = 0; run < 2; ++run) {
    ASSERT_EQ(NormalizeFacialHeadRoot(root.Get()), QV_OK);
    ASSERT_EQ(profile->Viseme().Bones.size(), 1u);
    EXPECT_EQ(profile->Viseme().Bones[0], headRoot.Get());
    ASSERT_EQ(profile->Viseme().TransformTable.size(), 1u);
    EXPECT_EQ(profile->Viseme().TransformTable[0].size(), 16u);
    EXPECT_FALSE(profile->Viseme().ChangeCallback);
    EXPECT_FALSE(profile->Expression().ChangeCallback);
  }
}

TEST(FacialProfileSteps, DuplicateExpressionBonesMergeIntoOneRow) {
  CPointer<CNode> root = Node(u"Character", 0x01000200u);
  CFacialProfile* profile = AddProfile(root.Get());
  CPointer<CNode> jaw = Node(u"Jaw", 0x01000200u, root.Get());
  CPointer<CNode> brow = Node(u"Brow", 0x01000200u, root.Get());
  CFacialProfile::CBoneSet& set = profile->Expression();
  EXPECT_EQ(MergeDuplicateExpressionBones(root.Get()), QV_NOTHING) << "no bones";
  CTransform<float> turned = CTransform<float>::Identity(), moved = CTransform<float>::Identity(),
                    negated = CTransform<float>::Identity();
  // A unit quaternion, since 0.36 + 0.64 = 1, and clearly different from the identity.
  turned.Rotate = CQuaternion<float>(0, 0.6f, 0, 0.8f);
  moved.Translate = CVector3<float>(0, 1, 0);
  negated.Rotate = CQuaternion<float>(0, 0, 0, -1);
  const CTransform<float> id = CTransform<float>::Identity();
  // Jaw stands twice: the merged row keeps the first non-identity transform
  // of each column; a negated identity rotation counts as the identity.
  ASSERT_EQ(set.SetBones({jaw.Get(), brow.Get(), jaw.Get()}, true), QV_OK);
  // Rows 0 and 2 both belong to the jaw. Column 0: the negated identity is passed over, so turned
  // is taken from row 2. Column 1: moved in row 0 comes first and wins over turned. Column 2: row
  // 0 has the identity, so moved comes from row 2.
  ASSERT_EQ(set.SetTransformRows({{negated, moved, id}, {turned, id, id}, {turned, turned, moved}}), QV_OK);
  ASSERT_EQ(MergeDuplicateExpressionBones(root.Get()), QV_OK);
  // The merged bone keeps the place of its first appearance, and the brow stays second. The rows
  // must shrink together with the bones, or row 1 would no longer describe the brow.
  ASSERT_EQ(set.Bones, (std::vector<CBase*>{jaw.Get(), brow.Get()}));
  ASSERT_EQ(set.TransformTable.size(), 2u);
  EXPECT_EQ(set.TransformTable[0][0].Rotate, turned.Rotate);
  EXPECT_EQ(set.TransformTable[0][1].Translate, moved.Translate) << "the first non-identity wins";
  EXPECT_EQ(set.TransformTable[0][2].Translate, moved.Translate);
  EXPECT_EQ(set.TransformTable[1][0].Rotate, turned.Rotate);
  // Each bone now stands once, so there is nothing to merge. This is the same answer as for the
  // empty set at the start, whereas a null root is an error.
  EXPECT_EQ(MergeDuplicateExpressionBones(root.Get()), QV_NOTHING);
  EXPECT_EQ(MergeDuplicateExpressionBones(nullptr), QV_E_BAD_DATA);
}

// Runs several eye steps on one character in sequence. Later blocks depend on the avatar profile
// and the lists that the earlier ones have set up.
TEST(FacialProfileSteps, BlinkNamesEyeListsAndLookAtMaps) {
  CPointer<CNode> root = Node(u"Character", 0x01000200u);
  CFacialProfile* profile = AddProfile(root.Get());
  profile->ExpressionSet = CFacialProfile::OldStd;
  // Both steps write into the avatar profile, so they are tried once before it exists.
  EXPECT_EQ(FillAvatarEyeBoneLists(root.Get()), QV_E_BAD_DATA) << "no avatar profile";
  EXPECT_EQ(MoveEyeLookAtMapsToAvatarProfile(root.Get()), QV_E_BAD_DATA) << "no avatar profile";
  CAvatarProfile* avatar = AddAvatar(root.Get());

  // The name tables are empty: names a blink control and an eye list hold
  // are not replaced by empty lists.
  CPointer<CNode> lid = Node(u"UpperLid_R", 0x01000200u, root.Get());
  // The lid has to be in an eyelid list, and the blink control is then attached to that same bone.
  profile->UpperEyelidBlinkBoneR = {lid.Get()};
  CPointer<CRtsBlinkControl> blink(new CRtsBlinkControl);
  blink->SetWeightNames({u"Eyes_Blink"});
  ASSERT_EQ(lid->AddControl(blink.Get()), QV_OK);
  ASSERT_EQ(AssignBlinkControlWeightNames(root.Get()), QV_OK);
  EXPECT_EQ(blink->GetWeightNames(), std::vector<WString>{u"Eyes_Blink"});
  EXPECT_EQ(AssignBlinkControlWeightNames(nullptr), QV_E_BAD_DATA);
  // One filled list is not enough to end the step early. With the right list still empty it runs
  // and answers QV_OK; it answers QV_NOTHING once both lists have names.
  avatar->SetLeftEyeBones({u"Eye_L"});
  ASSERT_EQ(FillAvatarEyeBoneLists(root.Get()), QV_OK);
  EXPECT_EQ(avatar->LeftEyeBones, std::vector<WString>{u"Eye_L"});
  EXPECT_TRUE(avatar->RightEyeBones.empty());
  avatar->SetRightEyeBones({u"Eye_R"});
  EXPECT_EQ(FillAvatarEyeBoneLists(root.Get()), QV_NOTHING) << "both lists have names";

  // The facial look-at maps move into the avatar profile's map, which keeps
  // an entry it has; the facial maps are emptied.
  CPointer<CNode> left = Node(u"Eye_L", 0x01000200u, root.Get());
  CPointer<CNode> right = Node(u"Eye_R", 0x01000200u, root.Get());
  // The same settings go into both facial maps. Only two constraints are given values, 30 and 10,
  // and they differ so that a mix-up of the fields would show.
  CFacialProfile::CEyeLookAt look;
  look.LookDir = CVector3<float>(0, 0, 1);
  look.Up = CVector3<float>(0, 1, 0);
  look.LeftConstraint = 30;
  look.DownConstraint = 10;
  profile->LeftLookAtMap[left.Get()] = look;
  profile->RightLookAtMap[right.Get()] = look;
  CAvatarProfile::CLookAtSetting kept;
  // The weight 0.25 differs from the 0.7 that a newly created entry gets, so an overwritten entry
  // would be noticed.
  kept.DefaultWeight = 0.25f;
  avatar->SetLookAtMap({{u"Eye_R", kept}});
  ASSERT_EQ(MoveEyeLookAtMapsToAvatarProfile(root.Get()), QV_OK);
  // Two entries remain: the left eye has been added, and the right eye was there already. The
  // facial maps are keyed by bone, the avatar's map by the bone's name.
  ASSERT_EQ(avatar->LookAtMap.size(), 2u);
  const CAvatarProfile::CLookAtSetting& moved = avatar->LookAtMap.at(u"Eye_L");
  EXPECT_EQ(moved.LeftConstraint, 30.0f);
  EXPECT_EQ(moved.DownConstraint, 10.0f);
  // The facial entry has no axes, so the left eye's new entry leaves both unset. The right eye
  // differs in this respect, as the last part of the test shows.
  EXPECT_EQ(moved.LookAxis, CAvatarProfile::NotSet);
  EXPECT_EQ(moved.LockAxis, CAvatarProfile::NotSet);
  EXPECT_EQ(moved.DefaultWeight, 0.7f);
  EXPECT_TRUE(moved.ReferenceParent);
  EXPECT_EQ(moved.m_vLookDir, look.LookDir);
  // Compares the whole setting, so not even one field of the existing entry may be taken from the
  // facial map.
  EXPECT_EQ(avatar->LookAtMap.at(u"Eye_R"), kept);
  EXPECT_TRUE(profile->LeftLookAtMap.empty());
  EXPECT_TRUE(profile->RightLookAtMap.empty());

  // A right-eye entry the avatar lacks takes the negative Y axis.
  profile->RightLookAtMap[right.Get()] = look;
  avatar->SetLookAtMap({});
  ASSERT_EQ(MoveEyeLookAtMapsToAvatarProfile(root.Get()), QV_OK);
  EXPECT_EQ(avatar->LookAtMap.at(u"Eye_R").LookAxis, CAvatarProfile::NYAxis);
  // This root has no avatar profile either, yet the answer is QV_NOTHING and not bad data, because
  // its kind is not one the step converts.
  CPointer<CNode> older = Node(u"Character", 0x01000100u);
  EXPECT_EQ(MoveEyeLookAtMapsToAvatarProfile(older.Get()), QV_NOTHING);
  EXPECT_EQ(SkipRetiredConversion(older.Get()), QV_NOTHING);
}

TEST(FacialProfileSteps, AvatarProfileAndOneLookAtControlPerObject) {
  EXPECT_EQ(EnsureAvatarProfile(nullptr), QV_E_INVALID_ARG);
  CPointer<CNode> root = Node(u"Character", 0x01000200u);
  ASSERT_EQ(EnsureAvatarProfile(root.Get()), QV_OK);
  // The profile must be the first entry of the custom data, and the check after the second run
  // confirms that no other entry follows it.
  ASSERT_NE(ObjectCast<CAvatarProfile>(root->GetCustomData()), nullptr);
  EXPECT_EQ(EnsureAvatarProfile(root.Get()), QV_NOTHING);
  EXPECT_EQ(root->GetCustomData()->GetNext(), nullptr) << "one profile";

  // Two look-at controls on the head: the first stays. A bone of another
  // object keeps both of its own.
  CPointer<CNode> head = Node(u"Head", 0x01000200u, root.Get());
  CPointer<CNode> prop = Node(u"Prop", 0x03000000u, root.Get());
  // All four controls are held by the test, so the pointer comparison below stays meaningful even
  // after the step has released one of them.
  CPointer<CLookAtControl> first(new CLookAtControl), second(new CLookAtControl);
  CPointer<CLookAtControl> a(new CLookAtControl), b(new CLookAtControl);
  ASSERT_EQ(head->AddControl(first.Get()), QV_OK);
  ASSERT_EQ(head->AddControl(second.Get()), QV_OK);
  ASSERT_EQ(prop->AddControl(a.Get()), QV_OK);
  ASSERT_EQ(prop->AddControl(b.Get()), QV_OK);
  ASSERT_EQ(RemoveDuplicateLookAtControls(root.Get()), QV_OK);
  std::size_t onHead = 0, onProp = 0;
  // The sum tells the outcomes apart: 1 means just the first control is left, 10 just the second,
  // and 11 both.
  for (CChainedControl* c = head->GetControl(); c; c = c->GetNextControl()) onHead += c == first.Get() ? 1 : 10;
  for (CChainedControl* c = prop->GetControl(); c; c = c->GetNextControl()) ++onProp;
  EXPECT_EQ(onHead, 1u) << "only the first look-at control";
  // The prop hangs below the character in the tree, but its kind makes it an object of its own, so
  // its two controls stay.
  EXPECT_EQ(onProp, 2u);
  EXPECT_EQ(RemoveDuplicateLookAtControls(root.Get()), QV_OK);
}

// The first half puts one scaled transform in three places, namely the expression table, the
// viseme table and a blend control on the bone, because the step has to reset all of them. The
// second half renames morph targets.
TEST(FacialProfileSteps, BoneScalesAndVisemeTargetNames) {
  RegisterFacialClasses();
  CPointer<CNode> root = Node(u"Character", 0x01000200u);
  EXPECT_EQ(ResetFacialBoneScales(root.Get()), QV_OK) << "nothing to reset without a profile";
  CFacialProfile* profile = AddProfile(root.Get());
  CPointer<CNode> jaw = Node(u"Jaw", 0x01000200u, root.Get());
  CTransform<float> scaled = CTransform<float>::Identity();
  scaled.Scale = CVector3<float>(2, 3, 4);
  // The translation is not the identity either, so a step that reset the whole transform instead
  // of its scale would be caught.
  scaled.Translate = CVector3<float>(1, 0, 0);
  ASSERT_EQ(profile->Expression().AddBone(jaw.Get(), 2), QV_OK);
  // Bone 0, column 1 is the cell read back after the step. The viseme set uses column 0.
  ASSERT_EQ(profile->Expression().SetBoneTransform(0, 1, scaled), QV_OK);
  ASSERT_EQ(profile->Viseme().AddBone(jaw.Get(), 1), QV_OK);
  ASSERT_EQ(profile->Viseme().SetBoneTransform(0, 0, scaled), QV_OK);
  CPointer<CRtsBlendControl> blend(new CRtsBlendControl);
  blend->SetBlendTargets({u"Open"}, {scaled});
  ASSERT_EQ(jaw->AddControl(blend.Get()), QV_OK);
  ASSERT_EQ(ResetFacialBoneScales(root.Get()), QV_OK);
  for (const CTransform<float>& t :
       {profile->Expression().TransformTable[0][1], profile->Viseme().TransformTable[0][0], blend->GetBlendTargets()[0]}) {
    EXPECT_EQ(t.Scale, CVector3<float>(1, 1, 1));
    EXPECT_EQ(t.Translate, scaled.Translate) << "the other parts stay";
  }

  // The first sixteen targets take the viseme names of the talk-data
  // version, on the character and on its facial accessories only.
  CPointer<CTriMesh> face = MeshUnder(root.Get());
  CPointer<CNode> hat = Node(u"Hat", 0x0F000601u, root.Get());
  CPointer<CNode> other = Node(u"Other", 0x0F000901u, root.Get());
  CPointer<CTriMesh> hatMesh = MeshUnder(hat.Get()), otherMesh = MeshUnder(other.Get());
  std::vector<CPointer<CMorphData>> targets;
  // Each mesh gets 18 targets in one shared list, so the face owns indices 0 to 17, the hat 18 to
  // 35 and the other object 36 to 53. The checks below rely on this order.
  for (CTriMesh* mesh : {face.Get(), hatMesh.Get(), otherMesh.Get()}) {
    CMorpherControl* morpher = AddBareMorpher(*mesh);
    // Eighteen is two more than the sixteen visemes, so there are targets past the end that must
    // keep their name.
    for (int i = 0; i < 18; ++i) {
      targets.emplace_back(new CMorphData);
      targets.back()->SetName(u"t");
      ASSERT_EQ(morpher->AddMorphTarget(targets.back().Get()), QV_OK);
    }
  }
  // The second pass works on targets the first has already renamed, so the step must replace names
  // that are present and not just fill empty ones.
  for (std::int32_t version : {0, 1}) {
    profile->TalkDataVersion = version;
    ASSERT_EQ(RenameVisemeMorphTargets(root.Get()), QV_OK);
    // Index 15 is the last viseme slot. Together with index 14 it shows that the two versions use
    // different names for the same positions.
    EXPECT_EQ(targets[15]->GetName(), version == 1 ? u"V_Tongue_Curl_D" : u"R");
    EXPECT_EQ(targets[14]->GetName(), version == 1 ? u"V_Tongue_Curl_U" : u"AE");
    EXPECT_EQ(targets[16]->GetName(), u"t") << "past the sixteen visemes";
    EXPECT_EQ(targets[18]->GetName(), version == 1 ? u"V_None" : u"None") << "the facial accessory's morpher";
    // Target 36 is the first one of the object of kind 0x0F000901, which is not a facial
    // accessory. Target 18, also a first one, belongs to the hat and is renamed.
    EXPECT_EQ(targets[36]->GetName(), u"t") << "an object of another kind";
  }
  CPointer<CNode> unsupported = Node(u"Character", 0x01000300u);
  EXPECT_EQ(RenameVisemeMorphTargets(unsupported.Get()), QV_NOTHING);
}

}  // namespace
}  // namespace QV::Convert
