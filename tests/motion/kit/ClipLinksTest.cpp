// Clip links in the motion kit: clearing a channel's clips in a range
// follows the links of those clips to their partners, and the links that
// point out of a character are pruned (after a spring bone is released, and
// before the character is saved).
#include <gtest/gtest.h>

#include <set>
#include <vector>

#include "qv/character/ClipLinkData.h"
#include "qv/control/KeyframeControl.h"
#include "qv/facial/MorphWeightClipLayer.h"
#include "qv/motion/BoneCatalog.h"
#include "qv/motion/ClipClearing.h"
#include "qv/physics/SpringControl.h"
#include "qv/physics/SpringData.h"
#include "qv/physics/SpringStateControls.h"
#include "HumanoidFixture.h"
#include "qv/scene/Node.h"

namespace QV {
namespace {

// A custom-morph channel with a clip starting at each time.
CPointer<CMorphWeightClipControl> MorphChannel(std::initializer_list<QVTime> times) {
  CPointer<CMorphWeightClipControl> channel(new CMorphWeightClipControl);
  for (QVTime t : times) {
    CPointer<CMorphWeightClipControl> clip(new CMorphWeightClipControl);
    // EXPECT is used here because a gtest ASSERT needs a function returning void, and this one
    // hands back the channel.
    EXPECT_EQ(channel->AddClip(clip.Get(), false), QV_OK);
    CClipKey k;
    k.Time = t;
    // With no transition range a clip counts by its start time alone, so the range tests below
    // need not allow for a lead-in.
    k.TransitionRange = 0;
    // The clip just added is the last layer, so its index is the size less one: the third clip
    // gets ClipID 2.
    k.ClipID = static_cast<std::int32_t>(channel->Layers.size()) - 1;
    EXPECT_EQ(channel->SetClipKey(k), QV_OK);
  }
  return channel;
}

// Times come out in the order the channel stores its keys, and the tests compare them as ordered
// lists, such as {0, 1200} after the clip at 1000 has gone.
std::vector<QVTime> Starts(const CMorphWeightClipControl& channel) {
  std::vector<QVTime> out;
  for (const CClipKey& k : channel.Keys) out.push_back(k.Time);
  return out;
}

// Matches the exact tick, not the frame, and gives nullptr when no key starts there. The tests use
// the result unchecked, so t has to be one of the times passed to MorphChannel.
CControl* ClipAt(CMorphWeightClipControl& channel, QVTime t) {
  for (const CClipKey& k : channel.Keys)
    if (k.Time == t) return channel.SourceOf(k);
  return nullptr;
}

TEST(ClipLinks, ClearingFollowsTheLinksOfTheClipsInTheRange) {
  // Both settings run on fresh channels, since the clearing changes them. Only the result for the
  // channel itself differs; the partner loses its clip either way.
  for (bool keepSelf : {false, true}) {
    SCOPED_TRACE(keepSelf ? "keep self" : "clear self");
    // The clip of b at 1200 lies inside the range 500 to 1500 but not in the frame of the linked
    // clip. At 60 frames a second a frame is 100 ticks, so 1000 is frame 10 and 1200 is frame 12.
    // The third channel has the same times as a and no link, to show that clearing spreads through
    // links only.
    CPointer<CMorphWeightClipControl> a = MorphChannel({0, 1000}), b = MorphChannel({0, 1000, 1200}),
                                      unlinked = MorphChannel({0, 1000});
    CPointer<CClipLinkData> links(new CClipLinkData);
    {
      // The only pointer to this channel ends with the block, so the record's first link is dead
      // by the time of the clearing. Its place before b matters: the walk has to go on past it to
      // reach the live partner.
      CPointer<CMorphWeightClipControl> gone = MorphChannel({1000});
      links->AddLink(gone.Get(), LCT_CUSTOM_MORPH);
      links->AddLink(b.Get(), LCT_CUSTOM_MORPH);
    }
    ASSERT_EQ(ClipAt(*a, 1000)->AddCustomData(links.Get()), QV_OK);
    links.Reset();  // the clip holds the record: clearing it drops the record

    SClipRange range;
    range.Start = 500;
    range.End = 1500;
    range.FrameRate = 60.0f;
    range.KeepSelf = keepSelf;
    std::set<CBase*> baked;
    ASSERT_EQ(ClearChannelClipsInRange(a.Get(), LCT_CUSTOM_MORPH, range, &baked), QV_OK);
    EXPECT_EQ(Starts(*a), keepSelf ? std::vector<QVTime>({0, 1000}) : std::vector<QVTime>({0}))
        << "its own clip goes unless the range keeps it";
    EXPECT_EQ(Starts(*b), std::vector<QVTime>({0, 1200})) << "the partner loses only the clip in the linked frame";
    EXPECT_EQ(Starts(*unlinked), std::vector<QVTime>({0, 1000}));
    // The set names the partner channels that were changed. The channel passed in is not among
    // them, even when its own clip was cleared.
    EXPECT_EQ(baked, (std::set<CBase*>{b.Get()})) << "a dead partner is passed over";
  }
}

TEST(ClipLinks, GatheringFindsTheRecordsOfTheClipsInTheRange) {
  // The clip at 1000 is in the range too but carries no record, so it must leave no entry in the
  // results.
  CPointer<CMorphWeightClipControl> channel = MorphChannel({0, 1000, 2000});
  CPointer<CClipLinkData> first(new CClipLinkData), second(new CClipLinkData);
  ASSERT_EQ(ClipAt(*channel, 0)->AddCustomData(first.Get()), QV_OK);
  ASSERT_EQ(ClipAt(*channel, 2000)->AddCustomData(second.Get()), QV_OK);
  SClipRange range;
  range.Start = 0;
  // The end is inclusive: the clip at 2000 starts in the end frame and is still gathered.
  range.End = 2000;
  range.FrameRate = 60.0f;
  SClipLinks found;
  ASSERT_EQ(GatherClipLinksInRange(channel.Get(), LCT_CUSTOM_MORPH, range, found), QV_OK);
  EXPECT_EQ(found.Links, (std::vector<CClipLinkData*>{second.Get(), first.Get()})) << "last clip first";
  // Times runs parallel to Links, so entry i of both belongs to the same clip.
  EXPECT_EQ(found.Times, (std::vector<QVTime>{2000, 0}));
  SClipLinks none;
  EXPECT_EQ(GatherClipLinksInRange(channel.Get(), LCT_GI, range, none), QV_NOTHING);
  EXPECT_EQ(GatherClipLinksInRange(channel.Get(), LCT_LINK, range, none), QV_NOTHING) << "not a node";
  EXPECT_TRUE(none.Links.empty());
}

// Root holds Bones, which holds Bone, and both controls sit on Bone. The pointers keep every piece
// alive while link records and case tables refer to it by raw address.
struct Character {
  CPointer<CNode> Root, Bones, Bone;
  CPointer<CKeyframeControl> Keys;
  CPointer<CSpringData> Springs;
  CPointer<CSpringControl> Spring;
};

// Without a parent the node stays detached and the returned pointer is its only holder, so
// resetting that pointer destroys the node. The save test relies on this to make a dead link.
CPointer<CNode> NamedNode(const WString& name, std::uint32_t id, CNode* parent) {
  CPointer<CNode> n(new CNode);
  n->SetName(name);
  n->CustomID = id;
  if (parent) parent->AttachChild(n.Get());
  return n;
}

// A character whose bone carries a keyframe control and a spring control
// with its spring data.
Character MakeCharacter(CNode* parent = nullptr) {
  Character c;
  // Built from the top down, as each node needs its parent to exist. With no parent given, the
  // character is a tree of its own.
  c.Root = NamedNode(u"Avatar", 0x01000400u, parent);
  c.Bones = NamedNode(u"QV_BoneRoot", 0x01000400u, c.Root.Get());
  c.Bone = NamedNode(u"Bone", 0x01000400u, c.Bones.Get());
  c.Keys.Reset(new CKeyframeControl);
  c.Bone->AddControl(c.Keys.Get());
  c.Springs.Reset(new CSpringData);
  c.Spring.Reset(new CSpringControl);
  c.Bone->AddControl(c.Spring.Get());
  EXPECT_EQ(c.Spring->SetSpringData(c.Springs.Get()), QV_OK);
  return c;
}

// One link of a record to prune, and whether the pruning must keep it.
struct LinkCase {
  const char* What;
  // A plain address that keeps nothing alive. A row whose object dies before the check must have
  // Kept false, because ExpectKept copies the partners of the kept rows into its expected list.
  CBase* Partner;
  std::int32_t Kind;
  bool Kept;
};

template <std::size_t N>
CPointer<CClipLinkData> LinksTo(const LinkCase (&cases)[N]) {
  CPointer<CClipLinkData> links(new CClipLinkData);
  // Links go in by table order, which ExpectKept counts on when it compares lists.
  for (const LinkCase& c : cases) EXPECT_EQ(links->AddLink(c.Partner, c.Kind), QV_OK) << c.What;
  return links;
}

// The record's links after pruning, against those the cases keep.
template <std::size_t N>
void ExpectKept(const CClipLinkData& links, const LinkCase (&cases)[N]) {
  // Pairs are compared, not partners alone, since one object can be linked under two kinds with
  // different outcomes. The comparison is ordered, so pruning must also leave the surviving links
  // in their sequence.
  std::vector<std::pair<CBase*, std::int32_t>> kept, want;
  for (std::size_t i = 0; i < links.GetLinkCount(); ++i)
    kept.emplace_back(links.GetLinkedObject(i), links.GetLinkType(i));
  for (const LinkCase& c : cases)
    if (c.Kept) want.emplace_back(c.Partner, c.Kind);
  EXPECT_EQ(kept, want);
}

TEST(ClipLinks, PruningForSaveKeepsWhatTheFileCanHold) {
  CPointer<CNode> world = NamedNode(u"World", 0x0C000000u, nullptr);
  // Both characters hang below the same world node, so sharing a top-level root is not enough for
  // a link to stay; the partner has to belong to the saved character.
  Character saved = MakeCharacter(world.Get()), other = MakeCharacter(world.Get());
  CPointer<CNode> gone = NamedNode(u"Gone", 0x01000400u, nullptr);
  // Kind and partner decide together. The other character's bone goes as LCT_ANIMATION but stays
  // as LCT_GORVITA, while the saved bone stays as LCT_ANIMATION but goes as LCT_SPRING_STATE. Four
  // of the ten rows survive.
  const LinkCase cases[] = {
      {"a node of the character", saved.Bone.Get(), LCT_ANIMATION, true},
      {"the character itself", saved.Root.Get(), LCT_LINK, true},
      {"a node of another character", other.Bone.Get(), LCT_ANIMATION, false},
      {"the world root above", world.Get(), LCT_ANIMATION, false},
      {"a control, not a node", saved.Keys.Get(), LCT_ANIMATION, false},
      {"the kind that always stays", other.Bone.Get(), LCT_GORVITA, true},
      {"spring data of the character", saved.Springs.Get(), LCT_SPRING_STATE, true},
      {"spring data of another character", other.Springs.Get(), LCT_SPRING_STATE, false},
      {"a node under a spring-state link", saved.Bone.Get(), LCT_SPRING_STATE, false},
      {"an object that died", gone.Get(), LCT_ANIMATION, false},
  };
  CPointer<CClipLinkData> links = LinksTo(cases);
  // Must come after LinksTo, which needs the live object, and before the pruning, which has to
  // meet the link already dead.
  gone.Reset();
  // The record hangs on a control two nodes below the root, so the pruning has to search the tree
  // and its controls to find it.
  ASSERT_EQ(saved.Keys->AddCustomData(links.Get()), QV_OK);
  ASSERT_EQ(PruneClipLinksForSave(saved.Root.Get()), QV_OK);
  ExpectKept(*links, cases);
  EXPECT_EQ(PruneClipLinksForSave(nullptr), QV_E_INVALID_ARG);
}

TEST(ClipLinks, PruningOutsideKeepsPartnersWithinTheScope) {
  // Two separate trees, with no node in common.
  Character c = MakeCharacter(), other = MakeCharacter();
  CPointer<CClipLinkData> links(new CClipLinkData);
  links->AddLink(c.Bone.Get(), LCT_ANIMATION);
  links->AddLink(other.Bone.Get(), LCT_ANIMATION);
  links->AddLink(c.Keys.Get(), LCT_LINK);
  links->AddLink(other.Keys.Get(), LCT_GORVITA);
  ASSERT_EQ(c.Keys->AddCustomData(links.Get()), QV_OK);

  // The first argument is the tree whose records are pruned, the second the scope in which
  // partners may lie. Of the four links only the other character's bone goes; its keyframe control
  // stays because of its kind.
  ASSERT_EQ(PruneClipLinksOutside(c.Root.Get(), c.Bones.Get()), QV_OK);
  ASSERT_EQ(links->GetLinkCount(), 3u);
  EXPECT_EQ(links->GetLinkedObject(0), c.Bone.Get());
  EXPECT_EQ(links->GetLinkedObject(1), c.Keys.Get()) << "a control below the scope is inside";
  EXPECT_EQ(links->GetLinkType(2), LCT_GORVITA);
  // Works on the three links left by the call before. The scope is now the control itself, so the
  // bone that carries it lies outside and is dropped.
  ASSERT_EQ(PruneClipLinksOutside(c.Root.Get(), c.Keys.Get()), QV_OK);
  EXPECT_EQ(links->GetLinkCount(), 2u) << "a narrower scope";
  EXPECT_EQ(links->GetLinkedObject(0), c.Keys.Get());
  EXPECT_EQ(PruneClipLinksOutside(nullptr, nullptr), QV_E_INVALID_ARG);
}

// A prop of the saved character keeps its spring-state links to spring data
// the file holds (the character's too) and only those; other kinds stay.
TEST(ClipLinks, PreparingSpringDataForSaveDropsSpringLinksOutOfTheFile) {
  CPointer<CNode> world = NamedNode(u"World", 0x0C000000u, nullptr);
  Character saved = MakeCharacter(world.Get()), other = MakeCharacter(world.Get());
  // The prop sits below the character, yet only the prop is passed to the call. The character's
  // spring data is therefore outside the prop's own subtree and must still count as part of the
  // file.
  CPointer<CNode> prop = NamedNode(u"Prop", 0x03000100u, saved.Root.Get());
  CPointer<CSpringData> propSprings(new CSpringData);
  CPointer<CSpringControl> propSpring(new CSpringControl);
  ASSERT_EQ(prop->AddControl(propSpring.Get()), QV_OK);
  ASSERT_EQ(propSpring->SetSpringData(propSprings.Get()), QV_OK);
  const LinkCase cases[] = {
      {"the prop's own spring data", propSprings.Get(), LCT_SPRING_STATE, true},
      {"the character's spring data", saved.Springs.Get(), LCT_SPRING_STATE, true},
      {"another character's spring data", other.Springs.Get(), LCT_SPRING_STATE, false},
      {"a node under a spring-state link", prop.Get(), LCT_SPRING_STATE, false},
      {"another kind to another character", other.Bone.Get(), LCT_ANIMATION, true},
  };
  CPointer<CClipLinkData> links = LinksTo(cases);
  ASSERT_EQ(propSpring->AddCustomData(links.Get()), QV_OK);
  // Only spring-state links are judged here. The animation link to another character stays,
  // although PruneClipLinksForSave would drop it.
  ASSERT_EQ(PrepareSpringDataForSave(prop.Get()), QV_OK);
  ExpectKept(*links, cases);
  EXPECT_EQ(PrepareSpringDataForSave(nullptr), QV_E_INVALID_ARG);
}

// Releasing a spring bone prunes the character's links to objects that are
// no longer below it.
TEST(ClipLinks, ReleasingASpringBonePrunesLinksOutOfTheCharacter) {
  RegisterPhysicsClasses();
  qvtest::Humanoid h = qvtest::MakeHumanoid();
  CNode* tail = h[u"QV_Tail01"];
  CCharacterBoneCatalog c;
  ASSERT_EQ(c.SetCharacter(h.Character.Get(), true, false), QV_OK);
  // The bone has to be a spring bone first, or the later change to BK_NONE would release nothing.
  ASSERT_EQ(c.SetBoneKind(tail, BK_SPRING, false), QV_OK);
  // Has no parent but lives to the end of the test, so its link is dropped for where the node is,
  // not because it died.
  CPointer<CNode> elsewhere = NamedNode(u"Elsewhere", 0x02000100u, nullptr);
  CPointer<CClipLinkData> links(new CClipLinkData);
  links->AddLink(elsewhere.Get(), LCT_LINK);
  links->AddLink(tail, LCT_ANIMATION);
  ASSERT_EQ(tail->AddCustomData(links.Get()), QV_OK);
  ASSERT_EQ(c.SetBoneKind(tail, BK_NONE, false), QV_OK);
  ASSERT_EQ(links->GetLinkCount(), 1u);
  EXPECT_EQ(links->GetLinkedObject(0), tail);
}

}  // namespace
}  // namespace QV
