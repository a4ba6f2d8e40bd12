// Facial weights and the facial set-up: the weight-name hash, keyed weight
// curves, the facial weight object's sums (with the expression scale),
// persistence of both through the object-graph stream, and the set-up
// lookups: profiles, facial bones by flags, facial morphers and their
// constraints.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <set>
#include <string>

#include "../scene/SceneFixtures.h"
#include "qv/character/BoneSkinControl.h"
#include "qv/curve/CurvePlugin.h"
#include "qv/facial/FacialClasses.h"
#include "qv/facial/FacialSetup.h"
#include "qv/facial/FacialWeights.h"
#include "qv/facial/MorpherControl.h"
#include "qv/uniqueid/UniqueId.h"

namespace QV {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Builds small characters in memory, drives their weight controls and profiles through the public
// calls, and compares the results with values worked out by hand. Names are listed on a key
// control first, then curves are built, keys set and a time evaluated; only that evaluation
// refreshes the weight table, which is keyed by name hash and not by name. A weight object on the
// character adds up the tables of its channels. The set-up tests share one rig whose bones sit in
// several profile lists at once. The class registration here comes before the test that saves and
// reloads a character.
void Classes() {
  scene_test::Creators();
  RegisterCharacterClasses();
  RegisterFacialClasses();
}

TEST(FacialWeightHash, FnvVectors) {
  // With no bytes to fold in, the result is the bare 64-bit FNV offset basis.
  EXPECT_EQ(FacialWeightNameHash(u""), 0xcbf29ce484222325ull);
  EXPECT_EQ(FacialWeightNameHash(u"abc"), 0xcec64e155111225dull);
  EXPECT_NE(FacialWeightNameHash(u"\u0100"), FacialWeightNameHash(u"\u0001"));  // both bytes count
}

// The names must be set before the curves are built, because curves are made from that list.
// Repeated names are passed on as they are. The check is an EXPECT since a gtest ASSERT cannot be
// used in a function that returns a value.
CPointer<CFacialWeightKeyControl> MakeKeys(const std::vector<WString>& names) {
  RegisterCurvePlugin();  // the weight blocks make their curves of the plug-in's float class
  CPointer<CFacialWeightKeyControl> k(new CFacialWeightKeyControl);
  k->SetWeightNames(names);
  EXPECT_EQ(k->BuildWeightCurves(), QV_OK);
  return k;
}

// Answers -1 for a name missing from the table. The tests here use weights from 0 to 1, so a
// missing weight cannot be confused with a weight of 0.
float WeightOf(const CFacialWeightBaseControl& c, const WString& name) {
  auto it = c.GetFacialWeightData().find(FacialWeightNameHash(name));
  return it == c.GetFacialWeightData().end() ? -1.0f : it->second;
}

TEST(FacialWeightKeys, CurvesPerNameRenameRemoveCopyAndClone) {
  CPointer<CFacialWeightKeyControl> k = MakeKeys({u"Smile", u"Blink", u"Smile"});
  EXPECT_EQ(k->GetAttributeList(), std::vector<WString>{u"Weight"});
  ASSERT_EQ(k->SetWeightKey(0.0f, 0, u"Smile"), QV_OK);
  ASSERT_EQ(k->SetWeightKey(1.0f, 6000, u"Smile"), QV_OK);
  ASSERT_EQ(k->SetWeightKey(0.25f, 0, u"Blink"), QV_OK);
  EXPECT_EQ(k->SetWeightKey(1.0f, 0, u"Frown"), QV_E_BAD_DATA);  // not listed
  ASSERT_EQ(k->EvaluateRts(6000), QV_OK);
  EXPECT_EQ(k->GetFacialWeightData().size(), 2u);  // equal names share one weight
  // The name is listed twice, yet the weight is 1.0 and not 2.0: equal names within one control
  // are not added up.
  EXPECT_FLOAT_EQ(WeightOf(*k, u"Smile"), 1.0f);
  EXPECT_FLOAT_EQ(WeightOf(*k, u"Blink"), 0.25f);
  ASSERT_EQ(k->EvaluateRts(9000), QV_OK);  // held after the last key
  EXPECT_FLOAT_EQ(WeightOf(*k, u"Smile"), 1.0f);
  // This is the latest key over all curves: Smile ends at 6000, Blink at 0.
  EXPECT_EQ(k->GetLastKeyTime(), 6000);

  // A copy shares the curves; a clone owns its own.
  CPointer<CFacialWeightKeyControl> shared(new CFacialWeightKeyControl);
  std::vector<CPointer<CBase>> displaced;
  ASSERT_EQ(k->CopyTo(shared.Get(), displaced), QV_OK);
  CPointer<CBase> cloneBase;
  // The clone has to be taken before the key changes below, or it would carry 0.5 as well and the
  // two kinds of copy could not be told apart.
  ASSERT_EQ(k->Clone(cloneBase), QV_OK);
  auto* clone = ObjectCast<CFacialWeightKeyControl>(cloneBase.Get());
  ASSERT_NE(clone, nullptr);
  // A key at a time already in use replaces the old one, so the 1.0 at 6000 becomes 0.5 in the
  // curve that k also uses.
  ASSERT_EQ(shared->SetWeightKey(0.5f, 6000, u"Smile"), QV_OK);
  // The tables hold the result of the last evaluation, so k would still show 1.0 from time 9000
  // without this call.
  ASSERT_EQ(k->EvaluateRts(6000), QV_OK);
  ASSERT_EQ(clone->EvaluateRts(6000), QV_OK);
  EXPECT_FLOAT_EQ(WeightOf(*k, u"Smile"), 0.5f);
  EXPECT_FLOAT_EQ(WeightOf(*clone, u"Smile"), 1.0f);

  // Renaming to the same name is reported as nothing to do, while an unlisted source name is an
  // error.
  EXPECT_EQ(clone->RenameWeight(u"Smile", u"Smile"), QV_NOTHING);
  EXPECT_EQ(clone->RenameWeight(u"Frown", u"X"), QV_E_INVALID_ARG);
  ASSERT_EQ(clone->RenameWeight(u"Blink", u"Wink"), QV_OK);
  ASSERT_EQ(clone->EvaluateRts(0), QV_OK);
  // The curve keeps its key through the rename: the 0.25 set for Blink now appears under the hash
  // of Wink, and the old hash is gone from the table.
  EXPECT_FLOAT_EQ(WeightOf(*clone, u"Wink"), 0.25f);
  EXPECT_FLOAT_EQ(WeightOf(*clone, u"Blink"), -1.0f);
  // Blink became Wink above, so the old name can no longer be removed.
  EXPECT_EQ(clone->RemoveWeight(u"Blink"), QV_E_INVALID_ARG);
  ASSERT_EQ(clone->RemoveWeight(u"Wink"), QV_OK);
  EXPECT_EQ(clone->GetWeightNameList(), (std::vector<WString>{u"Smile", u"Smile"}));

  // An empty control evaluates to an empty table.
  CFacialWeightKeyControl empty;
  ASSERT_EQ(empty.BuildWeightCurves(), QV_OK);
  ASSERT_EQ(empty.EvaluateRts(0), QV_OK);
  EXPECT_TRUE(empty.GetFacialWeightData().empty());
}

TEST(FacialWeightObject, SumsChannelsWithTheExpressionScale) {
  CPointer<CNode> character = scene_test::MakeNode(u"Char");
  character->CustomID = 0x01000100;
  CPointer<CFacialWeightObject> object(new CFacialWeightObject);
  object->SetName(kFacialWeightObjectName);
  ASSERT_EQ(character->AddControl(object.Get()), QV_OK);
  CPointer<CFacialWeightKeyControl> expression = MakeKeys({u"Smile", u"Jaw"});
  CPointer<CFacialWeightKeyControl> blink = MakeKeys({u"Smile"});
  CPointer<CFacialWeightKeyControl> blend = MakeKeys({u"Jaw"});
  expression->SetWeightKey(0.8f, 0, u"Smile");
  expression->SetWeightKey(0.4f, 0, u"Jaw");
  blink->SetWeightKey(0.1f, 0, u"Smile");
  blend->SetWeightKey(0.3f, 0, u"Jaw");
  blend->Active = false;  // the blend-shape channel starts switched off
  ASSERT_EQ(object->SetWeightControl(kFacialExpressionChannel, expression.Get()), QV_OK);
  ASSERT_EQ(object->SetWeightControl(kFacialAutoBlinkChannel, blink.Get()), QV_OK);
  ASSERT_EQ(object->SetWeightControl(kFacialBlendShapeChannel, blend.Get()), QV_OK);
  // The channel is bound to the character that carries the weight object, not to the weight object
  // itself.
  EXPECT_EQ(blink->GetControlledObject(), character.Get());
  // A taken id is refused and binds nothing.
  CPointer<CFacialWeightKeyControl> late = MakeKeys({u"Smile"});
  EXPECT_EQ(object->SetWeightControl(kFacialAutoBlinkChannel, late.Get()), QV_E_INVALID_ARG);
  EXPECT_EQ(late->GetControlledObject(), nullptr);
  // The refused call leaves the earlier control in its channel.
  EXPECT_EQ(object->GetWeightControl(kFacialAutoBlinkChannel), blink.Get());

  ASSERT_EQ(object->SetExpressionChannelScale(0.5f), QV_OK);
  // No channel is evaluated by hand first; evaluating the object brings the channels to the same
  // time before their weights are summed.
  ASSERT_EQ(object->EvaluateRts(0), QV_OK);
  float v = 0;
  ASSERT_TRUE(object->GetChannelValue(FacialWeightNameHash(u"Smile"), 0, v));
  // The scale applies to the expression channel alone. Scaling the whole sum would give (0.8 +
  // 0.1) x 0.5 = 0.45.
  EXPECT_FLOAT_EQ(v, 0.5f);  // 0.8 x 0.5 + 0.1
  ASSERT_TRUE(object->GetChannelValue(FacialWeightNameHash(u"Jaw"), 0, v));
  // 0.4 x 0.5 = 0.2; with the blend-shape channel's 0.3 counted it would be 0.5.
  EXPECT_FLOAT_EQ(v, 0.2f);  // the inactive channel adds nothing
  // A weight has one component, index 0. Another index or an unknown hash answers false rather
  // than a weight of 0.
  EXPECT_FALSE(object->GetChannelValue(FacialWeightNameHash(u"Jaw"), 1, v));
  EXPECT_FALSE(object->GetChannelValue(FacialWeightNameHash(u"Nose"), 0, v));

  std::vector<WString> names;
  object->GetWeightNames(names);
  // Smile comes from two channels but is listed once, and the order is that of the expression
  // channel's list.
  EXPECT_EQ(names, (std::vector<WString>{u"Smile", u"Jaw"}));
  CFacialWeightObject* found = nullptr;
  ASSERT_EQ(GetFacialWeightObject(character.Get(), found), QV_OK);
  EXPECT_EQ(found, object.Get());

  // Renaming moves the summed value; onto a present name it keeps that one.
  ASSERT_EQ(object->RenameWeight(u"Jaw", u"Smile"), QV_OK);
  // Read without a new evaluation, so the rename itself edits the summed table. Smile stays at
  // 0.5; it neither takes over Jaw's 0.2 nor grows to 0.7.
  ASSERT_TRUE(object->GetChannelValue(FacialWeightNameHash(u"Smile"), 0, v));
  EXPECT_FLOAT_EQ(v, 0.5f);
  EXPECT_FALSE(object->GetChannelValue(FacialWeightNameHash(u"Jaw"), 0, v));

  object->Active = false;
  EXPECT_EQ(object->EvaluateRts(0), QV_NOTHING);
  // The skipped evaluation does not clear the table. One entry is left because the rename folded
  // Jaw into Smile.
  EXPECT_EQ(object->GetWeights().size(), 1u);  // kept from before
}

TEST(FacialWeightObject, SaveLoadSaveKeepsChannelsCurvesAndBytes) {
  Classes();
  ResetUniqueIDs(7000);
  CPointer<CNode> root = scene_test::MakeNode(u"Char");
  root->CustomID = 0x01000100;
  CPointer<CFacialWeightObject> object(new CFacialWeightObject);
  root->AddControl(object.Get());
  // The second name has characters outside ASCII, so a name damaged on its way through the stream
  // would hash differently and the lookup after the load would fail.
  CPointer<CFacialWeightKeyControl> keys = MakeKeys({u"Smile", u"\u00e9t\u00e9"});
  keys->SetWeightKey(0.0f, 0, u"Smile");
  keys->SetWeightKey(1.0f, 6000, u"Smile");
  keys->SetWeightKey(0.7f, 1200, u"\u00e9t\u00e9");
  keys->WeightPairSets[u"Smile"] = {{1, -2}, {3, 4}};
  object->SetWeightControl(kFacialAutoBlinkChannel, keys.Get());
  object->SetExpressionChannelScale(0.25f);
  const Bytes first = scene_test::SaveRoot(root.Get());
  ASSERT_FALSE(first.empty());

  CStream loaded;
  // Both loads start from the same id value, so ids handed out while loading run alike and the
  // last two saves can be compared byte for byte. The first save was made with ids starting at
  // 7000 and is not part of that comparison.
  ResetUniqueIDs(9000);
  ASSERT_EQ(scene_test::ReadStream(loaded, first), QV_OK);
  auto* node = ObjectCast<CNode>(loaded.GetRootNode(0));
  ASSERT_NE(node, nullptr);
  CFacialWeightObject* o = nullptr;
  ASSERT_EQ(GetFacialWeightObject(node, o), QV_OK);
  EXPECT_FLOAT_EQ(o->GetExpressionChannelScale(), 0.25f);
  auto* k = ObjectCast<CFacialWeightKeyControl>(o->GetWeightControl(kFacialAutoBlinkChannel));
  ASSERT_NE(k, nullptr);
  EXPECT_EQ(k->WeightPairSets[u"Smile"].size(), 2u);
  EXPECT_EQ(k->GetAttributeList(), std::vector<WString>{u"Weight"});
  ASSERT_EQ(o->EvaluateRts(3000), QV_OK);
  float v = 0;
  ASSERT_TRUE(o->GetChannelValue(FacialWeightNameHash(u"\u00e9t\u00e9"), 0, v));
  // The single key at 1200 holds at 3000. The expression scale of 0.25 leaves this channel alone,
  // or the value would be 0.175.
  EXPECT_FLOAT_EQ(v, 0.7f);
  ASSERT_TRUE(o->GetChannelValue(FacialWeightNameHash(u"Smile"), 0, v));
  // Time 3000 lies between the keys 0 at 0 and 1 at 6000. Only the bounds are checked, so the test
  // does not depend on the shape of the curve between them.
  EXPECT_GT(v, 0.0f);
  EXPECT_LT(v, 1.0f);

  const Bytes second = scene_test::SaveRoot(node);
  CStream again;
  ResetUniqueIDs(9000);
  ASSERT_EQ(scene_test::ReadStream(again, second), QV_OK);
  EXPECT_EQ(second, scene_test::SaveRoot(ObjectCast<CNode>(again.GetRootNode(0))));
}

// A character with a profile: viseme bones V0 (enabled) and V1 (disabled),
// expression bone E0 (enabled), the head root H among the visemes, eyelids
// UL (upper, disabled as a viseme) with its lower partner a dummy target,
// and UR with a real lower bone LR.
struct FaceRig {
  CPointer<CNode> Character;
  // Plain pointers that own nothing: the nodes live as children of Character, so they are valid
  // only while the rig holds it. The keys are the tests' own labels, and "Dummy" differs from its
  // node's real name.
  std::map<std::string, CNode*> Bones;
  CFacialProfile* Profile = nullptr;
};

FaceRig MakeFaceRig() {
  FaceRig r;
  r.Character = scene_test::MakeNode(u"Char");
  r.Character->CustomID = 0x01000100;
  for (const char* name : {"V0", "V1", "E0", "H", "UL", "UR", "LR"}) {
    // Widens the name one char at a time, which is right for ASCII names only.
    CPointer<CNode> b = scene_test::MakeNode(WString(name, name + std::strlen(name)));
    r.Character->AttachChild(b.Get());
    r.Bones[name] = b.Get();
  }
  CPointer<CNode> dummy = scene_test::MakeNode(kBlinkDummyTargetName);
  r.Character->AttachChild(dummy.Get());
  r.Bones["Dummy"] = dummy.Get();
  auto* p = new CFacialProfile;
  r.Character->AddCustomData(p);
  r.Profile = p;
  // The list is set with every bone enabled, and single bones are switched off afterwards; the
  // other order would lose the switches, as they refer to bones already in the set.
  p->Viseme().SetBones({r.Bones["V0"], r.Bones["V1"], r.Bones["H"], r.Bones["UL"]}, true);
  p->Viseme().SetBoneEnabled(r.Bones["V1"], false);
  p->Viseme().SetBoneEnabled(r.Bones["UL"], false);
  p->Expression().SetBones({r.Bones["E0"]}, true);
  p->HeadRoot = r.Bones["H"];
  p->UpperEyelidBlinkBoneL = {r.Bones["UL"]};
  p->LowerEyelidBlinkBoneL = {r.Bones["Dummy"]};
  p->UpperEyelidBlinkBoneR = {r.Bones["UR"]};
  p->LowerEyelidBlinkBoneR = {r.Bones["LR"]};
  return r;
}

TEST(FacialSetup, BonesByFlags) {
  FaceRig r = MakeFaceRig();
  auto names = [&](std::uint32_t flags) {
    std::set<CBase*> bones;
    EXPECT_EQ(CollectEnabledFacialBones(r.Character.Get(), bones, flags), QV_OK);
    std::set<std::string> out;
    for (auto& [name, node] : r.Bones)
      if (bones.count(node)) out.insert(name);
    return out;
  };
  using S = std::set<std::string>;
  // V1 and UL are absent. UL is also listed as an upper eyelid, but being disabled among the
  // visemes keeps it out altogether.
  EXPECT_EQ(names(0xFF), (S{"V0", "H", "E0", "Dummy", "UR", "LR"}));
  // Bit 0x100 takes away instead of adding: the head root H drops out although it is an enabled
  // viseme bone.
  EXPECT_EQ(names(0x1FF), (S{"V0", "E0", "Dummy", "UR", "LR"}));
  // Bit 0x10000000 also takes away, here the dummy eyelid target.
  EXPECT_EQ(names(0xFF | 0x10000000), (S{"V0", "H", "E0", "UR", "LR"}));
  EXPECT_EQ(names(0x10), (S{"V0", "H"}));
  EXPECT_EQ(names(0x40), (S{"UR", "LR"}));
  EXPECT_EQ(GetFacialHeadRoot(r.Character.Get()), r.Bones["H"]);
}

TEST(FacialSetup, ProfileLookupAndMorphersWithTheirConstraints) {
  FaceRig r = MakeFaceRig();
  CFacialProfile* p = nullptr;
  ASSERT_EQ(FindFacialProfile(r.Character.Get(), p), QV_OK);
  EXPECT_EQ(p, r.Profile);
  // A "QV_Face" child with a profile of its own makes the choice ambiguous.
  CPointer<CNode> face = scene_test::MakeNode(kFacialChildName);
  r.Character->AttachChild(face.Get());
  face->AddCustomData(new CFacialProfile);
  EXPECT_EQ(FindFacialProfile(r.Character.Get(), p), QV_E_BAD_DATA);
  // The output is reset on failure; p still held the profile found by the first lookup.
  EXPECT_EQ(p, nullptr);
  r.Character->CustomID = 0x01000200;  // another kind ignores the child
  ASSERT_EQ(FindFacialProfile(r.Character.Get(), p), QV_OK);
  EXPECT_EQ(p, r.Profile);

  // Facial morphers on the character's own mesh and on a part; one of
  // another name and one of a derived name are not taken.
  auto meshWithMorpher = [](const char16_t* name) {
    CPointer<CTriMesh> mesh = scene_test::MakeMesh(scene_test::MakeCube(false).Get());
    auto* m = new CMorpherControl;
    m->SetName(name);
    mesh->AddControl(m);
    // One constraint on each morpher makes it visible later which ones the rebuild has cleared.
    m->AddConstraint(0, 0, 0.5f);
    return std::make_pair(mesh, m);
  };
  auto [bodyMesh, bodyMorpher] = meshWithMorpher(kFacialMorpherName);
  r.Character->AttachChild(bodyMesh.Get());
  CPointer<CNode> part = scene_test::MakeNode(u"Hair");
  part->CustomID = 0x0F000A01;
  r.Character->AttachChild(part.Get());
  auto [partMesh, partMorpher] = meshWithMorpher(kFacialMorpherName);
  part->AttachChild(partMesh.Get());
  auto [otherMesh, otherMorpher] = meshWithMorpher(kKeyMorpherName);
  r.Character->AttachChild(otherMesh.Get());
  std::vector<CMorpherControl*> found = {partMorpher};  // the caller's list is kept and not repeated
  ASSERT_EQ(CollectFacialMorphers(r.Character.Get(), found), QV_OK);
  // The entry already in the list stays first and the body's morpher is appended after it.
  EXPECT_EQ(found, (std::vector<CMorpherControl*>{partMorpher, bodyMorpher}));
  EXPECT_EQ(CollectFacialMorphers(nullptr, found), QV_E_BAD_DATA);

  // The expression name tables are empty, so the rebuild only clears.
  ASSERT_EQ(RebuildFacialMorpherConstraints(r.Character.Get()), QV_OK);
  EXPECT_TRUE(bodyMorpher->GetConstraints().empty());
  // The part's morpher was put in the list by hand above, so this is the check that shows the
  // search reaching into parts.
  EXPECT_TRUE(partMorpher->GetConstraints().empty());
  EXPECT_EQ(otherMorpher->GetConstraints().size(), 1u);
  r.Character->CustomID = 0x01000300;
  EXPECT_EQ(RebuildFacialMorpherConstraints(r.Character.Get()), QV_NOTHING);

  std::set<std::uint32_t> channels;
  ASSERT_EQ(CollectWeightChannelIndices({u"A", u"B", u"A", u"C"}, {u"C", u"A", u"Z"}, channels), QV_OK);
  // Each channel is 16 plus the position of the name's first match in the first list: A at 0 gives
  // 16 and C at 3 gives 19. The second A adds no 18, and Z, which is not listed, is skipped.
  EXPECT_EQ(channels, (std::set<std::uint32_t>{16, 19}));
}

TEST(FacialSetup, PoseDataIsNeededWithoutOwnTransforms) {
  CFacialProfile::CBoneSet set, ref;
  EXPECT_TRUE(BoneSetNeedsPoseData(set, ref));  // empty
  CNode a, b;
  set.Bones = {&a, &b};
  ref.Bones = {&a, &b};
  set.TransformTable = {{CTransform<float>::Identity()}, {CTransform<float>::Identity()}};
  ref.TransformTable = {{CTransform<float>::Identity()}, {CTransform<float>::Identity()}};
  EXPECT_TRUE(BoneSetNeedsPoseData(set, ref));  // all identity
  // A single transform that differs from identity is enough for the set to count as having its
  // own.
  set.TransformTable[1][0].Translate = CVector3<float>(0, 1, 0);
  EXPECT_FALSE(BoneSetNeedsPoseData(set, ref));
  ref.TransformTable[0].push_back(CTransform<float>::Identity());
  // The moved transform is still there, so the row length alone decides: row 0 has one entry
  // against the reference's two.
  EXPECT_TRUE(BoneSetNeedsPoseData(set, ref));  // a row shorter than the reference's
}

}  // namespace
}  // namespace QV
