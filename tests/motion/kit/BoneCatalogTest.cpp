// Mirror pairing by name tokens, the bone catalogue of a generated humanoid
// (humanoid ids, regions, kinds, mirror partners, kind moves through the
// avatar profile) and the lookups of bone roots and skeleton generations.
#include <gtest/gtest.h>

#include <algorithm>

#include "HumanoidFixture.h"
#include "qv/character/CharacterData.h"
#include "qv/motion/BoneCatalog.h"
#include "qv/motion/MirrorBones.h"

namespace QV {
namespace {

using qvtest::Humanoid;
using qvtest::MakeHumanoid;

// Narrows each UTF-16 unit to a char, which is enough for the ASCII bone names printed here.
std::string N(const WString& w) { return std::string(w.begin(), w.end()); }

// CreateInstance hands back a CBase pointer, hence the cast. The returned CPointer is built before
// `m` is released, so the node always has an owner. The default id makes the node count as part of
// a character.
CPointer<CNode> MakeNode(const WString& name, std::uint32_t id = 0x01000101u) {
  CPointer<CBase> m;
  CNode::CreateInstance(m);
  auto* n = static_cast<CNode*>(m.Get());
  n->SetName(name);
  n->CustomID = id;
  return CPointer<CNode>(n);
}

struct MirrorCase {
  std::vector<WString> Names;
  // Each pair is checked in one direction only; where the way back matters it is listed as a pair
  // of its own.
  std::vector<std::pair<WString, WString>> Pairs;  // bone, partner
  std::vector<WString> Unpaired;
};

TEST(MirrorBones, PairsByTokensInTheirTrialOrder) {
  // The order of trial shows in hand_left: with hand_reft present it pairs with that name, because
  // the one-letter swap is tried before the whole word, and hand_right is left over. Without
  // hand_reft it pairs with hand_right. Matching ignores case, as Bip_L_Foot and bip_r_foot show.
  const std::vector<MirrorCase> cases = {
      {{u"L_Hand", u"R_Hand"}, {{u"L_Hand", u"R_Hand"}, {u"R_Hand", u"L_Hand"}}, {}},
      {{u"hand_left", u"hand_right", u"hand_reft"}, {{u"hand_left", u"hand_reft"}}, {u"hand_right"}},
      {{u"hand_left", u"hand_right"}, {{u"hand_left", u"hand_right"}}, {}},
      {{u"l_arm_l", u"r_arm_l"}, {{u"l_arm_l", u"r_arm_l"}, {u"r_arm_l", u"l_arm_l"}}, {}},
      {{u"l_arm_l", u"l_arm_r"}, {{u"l_arm_l", u"l_arm_r"}}, {}},
      {{u"Pelvis", u"Spine"}, {}, {u"Pelvis", u"Spine"}},
      {{u"Bip_L_Foot", u"bip_r_foot"}, {{u"Bip_L_Foot", u"bip_r_foot"}}, {}},
      {{u"LeftArm", u"RightArm"}, {{u"LeftArm", u"RightArm"}}, {}},
  };
  for (const MirrorCase& c : cases) {
    // Owns the nodes for the duration of a case; `bones` and `byName` hold plain pointers.
    std::vector<CPointer<CNode>> held;
    std::vector<CNode*> bones;
    std::map<WString, CNode*> byName;
    for (const WString& n : c.Names) {
      held.push_back(MakeNode(n));
      bones.push_back(held.back().Get());
      byName[n] = held.back().Get();
    }
    std::map<CNode*, CNode*> mirror;
    std::map<CNode*, std::int32_t> side;
    ASSERT_EQ(BuildMirrorBoneMap(bones, mirror, side, false), QV_OK);
    for (const auto& [a, b] : c.Pairs) {
      // Tested with count before the lookup, because operator[] on a missing key would insert an
      // entry and upset the size comparison at the end of the loop.
      ASSERT_TRUE(mirror.count(byName[a])) << N(a);
      EXPECT_EQ(mirror[byName[a]], byName[b]) << N(a);
    }
    for (const WString& n : c.Unpaired) EXPECT_EQ(mirror.count(byName[n]), 0u);
    // Both maps start empty, so equal sizes mean that sides are recorded for as many bones as have
    // a partner.
    EXPECT_EQ(mirror.size(), side.size());
  }
}

TEST(MirrorBones, SidesAreAddedOnlyWhereMissingAndUnpairedBonesOnRequest) {
  auto l = MakeNode(u"L_Foot"), r = MakeNode(u"R_Foot"), c = MakeNode(u"Pelvis");
  std::vector<CNode*> bones = {l.Get(), r.Get(), c.Get()};
  // The two maps are treated differently. This stale entry has to vanish because the mirror map is
  // rebuilt, whereas the 7 in the side map has to survive because existing sides are kept.
  std::map<CNode*, CNode*> mirror = {{c.Get(), l.Get()}};
  std::map<CNode*, std::int32_t> side = {{l.Get(), 7}};
  // The last argument asks for unpaired bones too: Pelvis is then mapped to itself and gets side
  // 2. The right foot gets 1.
  ASSERT_EQ(BuildMirrorBoneMap(bones, mirror, side, true), QV_OK);
  EXPECT_EQ(mirror[l.Get()], r.Get());
  EXPECT_EQ(mirror[c.Get()], c.Get()) << "the mirror map is emptied first";
  EXPECT_EQ(side[l.Get()], 7);
  EXPECT_EQ(side[r.Get()], 1);
  EXPECT_EQ(side[c.Get()], 2);
  std::vector<CNode*> none;
  EXPECT_EQ(BuildMirrorBoneMap(none, mirror, side, false), QV_E_INVALID_ARG);
}

TEST(MirrorBones, NamesDifferingInCaseOnlyCountAsOne) {
  {
    auto a = MakeNode(u"L_Toe"), b = MakeNode(u"l_toe"), r = MakeNode(u"R_Toe");
    std::map<CNode*, CNode*> mirror;
    std::map<CNode*, std::int32_t> side;
    // Even with unpaired bones requested, the second toe is missing from the result. A caller
    // can't assume that every bone it passed in has an entry.
    ASSERT_EQ(BuildMirrorBoneMap({a.Get(), b.Get(), r.Get()}, mirror, side, true), QV_OK);
    EXPECT_EQ(mirror[a.Get()], r.Get()) << "the first of the two holds the name";
    EXPECT_EQ(mirror.count(b.Get()), 0u) << "its twin finds no partner and no name left to be unpaired under";
  }
  {
    // The twin of a paired bone finds a partner through another token: its
    // name is gone from the name map, which fails the build.
    auto a = MakeNode(u"Lx_l"), b = MakeNode(u"lx_L"), c = MakeNode(u"rx_l"), d = MakeNode(u"lx_r");
    std::map<CNode*, CNode*> mirror;
    std::map<CNode*, std::int32_t> side;
    // The names of `a` and `b` differ only in case, yet `a` pairs with lx_r through its last
    // letter and `b` with rx_l through its first. After this failure the maps are partly filled,
    // so a caller should not use them as a finished result.
    EXPECT_EQ(BuildMirrorBoneMap({a.Get(), b.Get(), c.Get(), d.Get()}, mirror, side, false), QV_E_INVALID_ARG);
    EXPECT_EQ(mirror[a.Get()], d.Get()) << "entries written before the failure stay";
    EXPECT_EQ(mirror[b.Get()], c.Get());
  }
}


// Keeps the order and any repeats, so comparisons against its result check both.
std::vector<WString> Names(const std::vector<CNode*>& bones) {
  std::vector<WString> out;
  for (CNode* b : bones) out.push_back(b->NameRef());
  return out;
}

TEST(BoneCatalog, MapsHumanoidIdsRegionsKindsAndMirrorsOfA60BoneHumanoid) {
  Humanoid h = MakeHumanoid();
  std::vector<CNode*> all;
  CollectObjectNodes(h.BoneRoot, all);
  ASSERT_EQ(all.size(), 61u) << "bone root and 60 bones";
  CCharacterBoneCatalog c;
  ASSERT_EQ(c.SetCharacter(h.Character.Get(), true, false), QV_OK);
  // Setting the same character again does nothing while the last argument is false. Passing true
  // forces a rebuild, which is needed after the character itself has changed.
  EXPECT_EQ(c.SetCharacter(h.Character.Get(), true, false), QV_NOTHING);

  EXPECT_EQ(c.GetHikId(h.BoneRoot), 49);
  EXPECT_EQ(c.GetHikId(h[u"QV_Hips"]), 1);
  EXPECT_EQ(c.GetHikBone(15), h[u"QV_Head"]);
  // A bone outside the humanoid map answers -1; this one is listed as an intermediate bone below.
  EXPECT_EQ(c.GetHikId(h[u"QV_NeckBase"]), -1);

  struct KindRow {
    const char16_t* Bone;
    std::int32_t Kind;
  };
  // One bone for each kind that the generated skeleton contains. The bone root counts as a
  // humanoid bone, in line with its id of 49.
  for (const KindRow& row : std::vector<KindRow>{{u"QV_Hips", BK_HIK},
                                                 {u"QV_L_Hand", BK_HIK},
                                                 {u"QV_NeckBase", BK_INTERMEDIATE},
                                                 {u"QV_Hair01", BK_SPRING},
                                                 {u"QV_Tail01", BK_EXTEND},
                                                 {u"QV_L_ForearmTwist", BK_NONE},
                                                 {u"QV_Jaw", BK_FACIAL},
                                                 {u"QV_BoneRoot", BK_HIK}})
    EXPECT_EQ(c.GetBoneKind(h[row.Bone]), row.Kind) << N(row.Bone);

  EXPECT_EQ(c.GetMirrorBone(h[u"QV_L_Hand"]), h[u"QV_R_Hand"]);
  EXPECT_EQ(c.GetMirrorBone(h[u"QV_R_Thumb2"]), h[u"QV_L_Thumb2"]);
  // A centre bone answers null. The catalogue does not map unpaired bones to themselves, as
  // BuildMirrorBoneMap does on request.
  EXPECT_EQ(c.GetMirrorBone(h[u"QV_Head"]), nullptr);

  // Regions: the walk stops at the start bones of other regions.
  EXPECT_EQ(c.GetRegionOf(h[u"QV_L_Calf"]), BR_LEFT_LEG);
  EXPECT_EQ(c.GetRegionOf(h[u"QV_L_ToeBase"]), BR_LEFT_FOOT);
  EXPECT_EQ(c.GetRegionOf(h[u"QV_L_Index2"]), BR_LEFT_FINGERS);
  // Bones without a humanoid id take the region of the chain they hang from: the twist bone goes
  // to the arm, the hair to the head and the tail to the spine.
  EXPECT_EQ(c.GetRegionOf(h[u"QV_L_ForearmTwist"]), BR_LEFT_ARM);
  EXPECT_EQ(c.GetRegionOf(h[u"QV_NeckBase"]), BR_SPINE);
  EXPECT_EQ(c.GetRegionOf(h[u"QV_Hair02"]), BR_HEAD);
  EXPECT_EQ(c.GetRegionOf(h[u"QV_Tail02"]), BR_SPINE);
  EXPECT_EQ(Names(*c.GetRegionBones(BR_LEFT_HAND)), std::vector<WString>{u"QV_L_Hand"});
  const std::vector<CNode*>& arm = *c.GetRegionBones(BR_LEFT_ARM);
  // Four bones, namely clavicle, upper arm, forearm and twist, and the last three once more make
  // seven entries. Code that goes through a region's list must cope with repeats.
  EXPECT_EQ(arm.size(), 4u + 3u) << "the arm chain below the clavicle is listed twice";

  std::vector<CNode*> picked;
  ASSERT_EQ(c.CollectBonesByMask(picked, BR_LEFT_ARM, BS_HIK), QV_OK);
  // Each bone appears once here despite the repeats in the region's list, and the twist bone is
  // missing because its kind is BK_NONE.
  EXPECT_EQ(Names(picked), (std::vector<WString>{u"QV_L_Clavicle", u"QV_L_Upperarm", u"QV_L_Forearm"}));
  picked.clear();
  // The mask has the lowest 13 bits set, so this asks across regions. The tail bones, which belong
  // to the spine, come before the hair bones of the head.
  ASSERT_EQ(c.CollectBonesByMask(picked, 0x1FFF, BS_SPRING), QV_OK);
  EXPECT_EQ(Names(picked), (std::vector<WString>{u"QV_Tail01", u"QV_Tail02", u"QV_Hair01", u"QV_Hair02"}))
      << "the extend test answers to the spring bit too";

  std::vector<CNode*> motion;
  ASSERT_EQ(c.CollectMotionBones(motion), QV_OK);
  // That makes 57 of the 61 nodes; the other four are not driven by motion.
  EXPECT_EQ(motion.size(), 1u + 52u + 4u) << "root, humanoid bones and extend bones";
  EXPECT_TRUE(c.HasTranslationChannel(h[u"QV_Hips"]));
  EXPECT_TRUE(c.HasTranslationChannel(h[u"QV_Tail01"]));
  // The calf has no translation channel in this character type. The same bone does have one in
  // type 0x01000301, tested further down.
  EXPECT_FALSE(c.HasTranslationChannel(h[u"QV_L_Calf"]));
}

TEST(BoneCatalog, SetBoneKindMovesNamesBetweenTheProfileLists) {
  Humanoid h = MakeHumanoid();
  CNode* twist = h[u"QV_L_ForearmTwist"];
  CCharacterBoneCatalog c;
  ASSERT_EQ(c.SetCharacter(h.Character.Get(), true, false), QV_OK);
  EXPECT_EQ(c.SetBoneKind(twist, BK_NONE, false), QV_NOTHING) << "already of that kind";

  const auto count = [](const std::vector<WString>& l, const WString& n) { return std::count(l.begin(), l.end(), n); };
  // Clears the mark so that the following edits show which of them sets it.
  h.Profile->SetModified(false);
  ASSERT_EQ(c.SetBoneKind(twist, BK_EXTEND, false), QV_OK);
  EXPECT_EQ(count(h.Profile->ExtendBones, twist->NameRef()), 1);
  // The profile has changed although its mark has not, so the mark alone does not tell whether the
  // extend list was edited.
  EXPECT_FALSE(h.Profile->IsModified()) << "extend edits leave the changed mark alone";
  EXPECT_EQ(c.GetBoneKind(twist), BK_EXTEND);
  EXPECT_TRUE(c.IsMotionBone(twist));

  // A move takes the name out of the old kind's list and puts it into the new one. Here it leaves
  // ExtendBones for UnusedBones, and this time the mark is set.
  ASSERT_EQ(c.SetBoneKind(twist, BK_UNUSED, false), QV_OK);
  EXPECT_EQ(count(h.Profile->ExtendBones, twist->NameRef()), 0);
  EXPECT_EQ(count(h.Profile->UnusedBones, twist->NameRef()), 1);
  EXPECT_TRUE(h.Profile->IsModified());
  EXPECT_EQ(c.GetBoneKind(twist), BK_UNUSED);

  // With force, a move to the same kind edits anyway.
  ASSERT_EQ(c.SetBoneKind(twist, BK_UNUSED, true), QV_OK);
  EXPECT_EQ(count(h.Profile->UnusedBones, twist->NameRef()), 1) << "released once, accepted once";
  // BK_NONE adds the name to neither list checked here, so the move amounts to removing it from
  // UnusedBones.
  ASSERT_EQ(c.SetBoneKind(twist, BK_NONE, false), QV_OK);
  EXPECT_EQ(count(h.Profile->UnusedBones, twist->NameRef()), 0);
  EXPECT_EQ(c.GetBoneKind(twist), BK_NONE);
}

TEST(BoneCatalog, OtherCharacterTypesAndMissingTables) {
  {
    // The second argument selects another character type. The skeleton has the same bone names,
    // but the humanoid, intermediate, head and floor contact tests all answer false for it.
    Humanoid h = MakeHumanoid(1.0f, 0x01000301u);
    CCharacterBoneCatalog c;
    ASSERT_EQ(c.SetCharacter(h.Character.Get(), true, false), QV_OK);
    CNode* hips = h[u"QV_Hips"];
    EXPECT_FALSE(c.IsHikBone(hips));
    EXPECT_FALSE(c.IsIntermediateBone(h[u"QV_NeckBase"]));
    EXPECT_FALSE(c.IsHeadBone(h[u"QV_Head"]));
    EXPECT_FALSE(c.IsFloorContactBone(hips));
    EXPECT_TRUE(c.HasTranslationChannel(h[u"QV_L_Calf"]));
    EXPECT_EQ(*c.GetRegionBones(BR_BONE_ROOT), std::vector<CNode*>{h.BoneRoot});
    EXPECT_EQ(Names(*c.GetRegionBones(BR_ALL)),
              (std::vector<WString>{u"QV_Hair01", u"QV_Hair02", u"QV_Tail01", u"QV_Tail02"}))
        << "the other motion bones: extend bones only, the type has no humanoid map";
    // For this type the region has no list at all, so the pointer is null. In the next block the
    // same region has an empty list. Callers have to check the pointer before the size.
    EXPECT_EQ(c.GetRegionBones(BR_SPINE), nullptr);
  }
  {
    // No humanoid map: only the bone root is known, as 49.
    Humanoid h = MakeHumanoid();
    // The map is emptied before SetCharacter, which builds the catalogue from the profile.
    h.Profile->SetHikMap({});
    CCharacterBoneCatalog c;
    ASSERT_EQ(c.SetCharacter(h.Character.Get(), true, false), QV_OK);
    EXPECT_EQ(c.GetHikId(h.BoneRoot), 49);
    EXPECT_FALSE(c.IsHikBone(h[u"QV_Hips"]));
    // Regions end where another region's start bone is met. With no map there are no other start
    // bones, so the root's region takes in the whole skeleton of 61.
    EXPECT_EQ(c.GetRegionBones(BR_BONE_ROOT)->size(), 61u) << "the root's walk meets no other start bone";
    EXPECT_EQ(c.GetRegionBones(BR_BONE_ROOT)->front(), h.BoneRoot);
    EXPECT_TRUE(c.GetRegionBones(BR_SPINE)->empty());
  }
  {
    // Without a findable facial profile every bone counts as facial; the
    // blink dummy never does.
    Humanoid h = MakeHumanoid();
    h.Character->RemoveCustomData(h.Facial);
    CPointer<CNode> blink = MakeNode(u"__QV_BLINK_DUMMY_TARGET__");
    // Attached before SetCharacter so that the dummy is part of the skeleton being catalogued.
    h[u"QV_Head"]->AttachChild(blink.Get());
    CCharacterBoneCatalog c;
    ASSERT_EQ(c.SetCharacter(h.Character.Get(), true, false), QV_OK);
    // Being facial combines with being a humanoid bone into a kind of its own, while the twist
    // bone, which is neither humanoid nor listed, becomes plain BK_FACIAL.
    EXPECT_EQ(c.GetBoneKind(h[u"QV_Hips"]), BK_HIK_FACIAL);
    EXPECT_EQ(c.GetBoneKind(h[u"QV_L_ForearmTwist"]), BK_FACIAL);
    EXPECT_FALSE(c.IsFacialBone(blink.Get()));
    // Changing a kind starts with releasing the old one. As that is not possible here, the call
    // returns QV_NOTHING and the new kind is not applied.
    EXPECT_EQ(c.SetBoneKind(h[u"QV_L_ForearmTwist"], BK_EXTEND, false), QV_NOTHING)
        << "a facial bone without its profile cannot be released";
  }
  {
    // Floor contact: by fixed names for type 0x01000100, by the profile otherwise.
    Humanoid h = MakeHumanoid();
    CPointer<CNode> floor = MakeNode(u"QV_L_Foot01_Floor03");
    h[u"QV_L_Foot"]->AttachChild(floor.Get());
    CCharacterBoneCatalog c;
    ASSERT_EQ(c.SetCharacter(h.Character.Get(), true, false), QV_OK);
    EXPECT_TRUE(c.IsFloorContactBone(floor.Get()));
    EXPECT_FALSE(c.IsFloorContactBone(h[u"QV_L_Foot"]));
    h.Character->CustomID = 0x01000201u;
    // The character is the same object with a new id, so the rebuild has to be forced; otherwise
    // the call would count as a repeat.
    ASSERT_EQ(c.SetCharacter(h.Character.Get(), true, true), QV_OK);
    EXPECT_FALSE(c.IsFloorContactBone(floor.Get()));
    CFloorContactBoneData d;
    d.Name = u"QV_L_Foot";
    // Set after SetCharacter and with no further rebuild, yet the next check sees it: floor
    // contact is looked up in the profile at the time of the question.
    h.Profile->SetFloorContactData({d});
    EXPECT_TRUE(c.IsFloorContactBone(h[u"QV_L_Foot"]));
  }
  {
    // Declared before the humanoid, so this reference outlives the skeleton the node is attached
    // to.
    CPointer<CNode> pivot = MakeNode(u"_Object_Pivot_Node_");
    Humanoid h = MakeHumanoid();
    h.BoneRoot->AttachChild(pivot.Get());
    CCharacterBoneCatalog c;
    c.SetCharacter(h.Character.Get(), false, false);
    EXPECT_FALSE(c.IsMotionBone(pivot.Get()));
    EXPECT_TRUE(c.IsMotionBone(h.BoneRoot));
  }
}

TEST(BoneLookups, BoneRootsGenerationsAndChannelMasks) {
  CPointer<CNode> lone = MakeNode(u"QV_BoneRoot");
  EXPECT_EQ(FindBoneRoot(lone.Get()), lone.Get()) << "a node so named without a qualifying child is its own root";
  // Same name as the node above but an id outside the character range, which is enough to be
  // refused as a bone root.
  CPointer<CNode> prop = MakeNode(u"QV_BoneRoot", 0x02000001u);
  EXPECT_EQ(FindBoneRoot(prop.Get()), nullptr) << "characters only";

  struct GenRow {
    std::uint32_t Id;
    std::vector<const char16_t*> Extra;  // bones added under the hips
    // Chooses the parent of the extra bones in the loop below: the hips when true, the head when
    // false.
    bool AbdominalUnderHips;
    std::int32_t Generation;
  };
  // The first two ids decide the generation by themselves. The rows with 0x01000101 are told apart
  // by marker bones: none gives 0, QV_L_CalfTwist01 alone gives 2, and together with
  // QV_L_Abdominal under the hips it gives 1.
  const std::vector<GenRow> rows = {
      {0x01000401u, {}, false, 5},
      {0x01000301u, {}, false, 7},
      {0x01000101u, {u"QV_Kestra6Beta_Spine03"}, false, 4},
      {0x01000101u, {u"QV_Spine02"}, false, 3},
      {0x01000101u, {}, false, 0},
      {0x01000101u, {u"QV_L_CalfTwist01", u"QV_L_Abdominal"}, true, 1},
      {0x01000101u, {u"QV_L_CalfTwist01"}, false, 2},
  };
  for (const GenRow& row : rows) {
    CPointer<CNode> ch = MakeNode(u"Character", row.Id);
    CPointer<CNode> root = MakeNode(u"QV_BoneRoot", row.Id);
    CPointer<CNode> hips = MakeNode(u"QV_Hips", row.Id);
    CPointer<CNode> head = MakeNode(u"QV_Head", row.Id);
    ch->AttachChild(root.Get());
    root->AttachChild(hips.Get());
    hips->AttachChild(head.Get());
    // Keeps a reference to each added node until the row has been checked.
    std::vector<CPointer<CNode>> extra;
    for (const char16_t* n : row.Extra) {
      extra.push_back(MakeNode(n, row.Id));
      (row.AbdominalUnderHips ? hips : head)->AttachChild(extra.back().Get());
    }
    EXPECT_EQ(GetSkeletonGeneration(ch.Get()), row.Generation) << std::hex << row.Id;
    // Asking from a bone deep in the skeleton must give the same number as asking from the
    // character, so the search has to climb to the character first.
    EXPECT_EQ(GetSkeletonGenerationOfNode(head.Get()), row.Generation);
  }
  CPointer<CNode> bare = MakeNode(u"Character");
  // The values 6 and 7 also cover failures. A null node gives 7, the same as id 0x01000301, so 7
  // by itself does not prove that a character was found.
  EXPECT_EQ(GetSkeletonGeneration(bare.Get()), 6) << "no bone root";
  EXPECT_EQ(GetSkeletonGenerationOfNode(nullptr), 7);

  Humanoid h = MakeHumanoid();
  CCharacterMotionTarget target;
  // Starts from a hand and has to find the character, the bone root and the hips from there, so a
  // caller may pass a bone from within the skeleton.
  ASSERT_EQ(target.Attach(h[u"QV_L_Hand"], true), QV_OK);
  EXPECT_EQ(target.RootObject, h.Character.Get());
  EXPECT_EQ(target.SkeletonRoot, h.BoneRoot);
  EXPECT_EQ(target.MotionBindNode, h[u"QV_Hips"]);
  std::uint32_t mask = 0;
  ASSERT_EQ(target.GetChannelMask(h[u"QV_Hips"], mask), QV_OK);
  // The hips get the two lowest bits and the hand only the lowest, so the channels differ from
  // bone to bone.
  EXPECT_EQ(mask, 3u);
  ASSERT_EQ(target.GetChannelMask(h[u"QV_L_Hand"], mask), QV_OK);
  EXPECT_EQ(mask, 1u);
  EXPECT_EQ(target.Attach(nullptr, false), QV_E_BAD_DATA);
  // For a finger of the left hand the second argument accepts 0 and 2 but not 1. The hand itself
  // does not count as below the hand.
  EXPECT_TRUE(IsBelowHand(h[u"QV_L_Index2"], 0));
  EXPECT_TRUE(IsBelowHand(h[u"QV_L_Index2"], 2));
  EXPECT_FALSE(IsBelowHand(h[u"QV_L_Index2"], 1));
  EXPECT_FALSE(IsBelowHand(h[u"QV_L_Hand"], 0));
}

}  // namespace
}  // namespace QV
