// The spring-bone step on older characters: listed bones get spring
// controls on one shared spring data per group, whose channel switches the
// springs off at the zero time; bones already sprung are skipped.
#include <gtest/gtest.h>

#include "ConverterFixtures.h"
#include "qv/character/AvatarProfile.h"
#include "qv/converter/ConverterSteps.h"
#include "qv/motion/ChannelReset.h"
#include "qv/physics/SpringChannel.h"
#include "qv/physics/SpringData.h"
#include "qv/physics/SpringStateControls.h"

namespace QV::Convert {
namespace {

using test::Node;

constexpr std::uint32_t kBody = 0x1000100u;  // body bones share one data per character
constexpr std::uint32_t kProp = 0x1000200u;

// Root -> QV_BoneRoot -> Hips -> Hair1 -> Hair2, and Hips -> Pivot -> Tail
// with a pivot node between the hips and the tail.
struct OlderCharacter {
  std::uint32_t Kind;
  CPointer<CNode> Root = Node(u"Character", Kind);
  CNode* Bones = Node(u"QV_BoneRoot", Kind, Root.Get()).Get();
  CNode* Hips = Node(u"QV_Hips", Kind, Bones).Get();
  CNode* Hair1 = Node(u"Hair1", Kind, Hips).Get();
  CNode* Hair2 = Node(u"Hair2", Kind, Hair1).Get();
  CNode* Pivot = Node(u"_Object_Pivot_Node_", Kind, Hips).Get();
  CNode* Tail = Node(u"Tail", Kind, Pivot).Get();
  CAvatarProfile* Profile = nullptr;

  OlderCharacter(std::uint32_t kind, std::vector<WString> springs) : Kind(kind) {
    CPointer<CAvatarProfile> p(new CAvatarProfile);
    p->SetSpringBones(springs);
    EXPECT_EQ(Root->AddCustomData(p.Get()), QV_OK);
    Profile = p.Get();
    for (CNode* n : {Hips, Hair1, Hair2, Tail}) {
      n->Local.Translate = CVector3<float>(0, 0, 5);
      n->Local.Scale = CVector3<float>(1, 1, 1);
    }
  }
};

std::vector<CSpringControl*> SpringsOf(const CNode* bone) {
  std::vector<CSpringControl*> out;
  for (CChainedControl* c = bone->GetControl(); c; c = c->GetNextControl())
    if (auto* s = ObjectCast<CSpringControl>(c->AsControl())) out.push_back(s);
  return out;
}

TEST(ConvertSpringBones, GivesListedBodyBonesSpringsOnOneSharedData) {
  OlderCharacter c(kBody, {u"Hair1", u"Hair2", u"Tail", u"NoSuchBone"});
  ASSERT_EQ(ConvertSpringBones(c.Root.Get()), QV_OK);
  ASSERT_EQ(SpringsOf(c.Hair1).size(), 1u);
  ASSERT_EQ(SpringsOf(c.Hair2).size(), 1u);
  ASSERT_EQ(SpringsOf(c.Tail).size(), 1u);
  CSpringControl* s1 = SpringsOf(c.Hair1)[0];
  CSpringControl* s2 = SpringsOf(c.Hair2)[0];
  CSpringControl* tail = SpringsOf(c.Tail)[0];
  const SpringParameters p = s2->GetSpringParameters();
  EXPECT_FLOAT_EQ(p.Gravity, 0.4f);
  EXPECT_FLOAT_EQ(p.MaxLength, 250.0f);
  EXPECT_FLOAT_EQ(p.Damp, 2500.0f);
  EXPECT_EQ(p.SpringType, ST_Position);

  // Body bones of a character share the first data of its kind: two
  // chains, the hair and the tail.
  CSpringData* hair = s1->GetSpringData();
  ASSERT_NE(hair, nullptr);
  EXPECT_EQ(s2->GetSpringData(), hair);
  EXPECT_EQ(tail->GetSpringData(), hair);
  EXPECT_EQ(hair->NameRef(), u"QV_BodySpring");
  EXPECT_EQ(hair->GetControls().size(), 3u);
  EXPECT_EQ(hair->GetChains().size(), 2u);
  EXPECT_FALSE(hair->Initial);

  // The channel: a clip at 0 over a nested clip over a key control whose one
  // key switches the springs off at the zero time.
  CSpringStateClipControl* channel = FindSpringChannelOf(hair);
  ASSERT_NE(channel, nullptr);
  ASSERT_EQ(channel->Keys.size(), 1u);
  EXPECT_EQ(channel->Keys[0].Time, 0);
  auto* nested = ObjectCast<CSpringStateClipControl>(channel->Layers[0].Get());
  ASSERT_NE(nested, nullptr);
  EXPECT_TRUE(nested->NameRef().empty());
  QVTime local = -1;
  CSpringStateKeyControl* keys = nullptr;
  ASSERT_EQ(FindSpringStateKeyControl(hair, 0, local, keys), QV_OK);
  EXPECT_EQ(local, 0);
  ASSERT_EQ(keys->GetKeys().size(), 1u);
  EXPECT_FALSE(keys->GetKeys()[0].On);
  EXPECT_EQ(keys->GetKeys()[0].TransitionRange, 6000);
  // Evaluated, the channel leaves the springs out of the pose.
  hair->ActiveWeight = 1.0f;
  ASSERT_EQ(hair->CTelra::EvaluateRts(0), QV_OK);
  EXPECT_FLOAT_EQ(hair->ActiveWeight, 0.0f);

  // A second run finds every bone sprung and adds nothing.
  ASSERT_EQ(ConvertSpringBones(c.Root.Get()), QV_OK);
  EXPECT_EQ(SpringsOf(c.Hair1).size(), 1u);
  EXPECT_EQ(hair->GetControls().size(), 3u);

  // The save-time clear empties the character's spring channels.
  ASSERT_EQ(ClearSpringChannels(c.Root.Get()), QV_OK);
  EXPECT_TRUE(channel->Keys.empty());
  EXPECT_TRUE(channel->Layers.empty());
  EXPECT_EQ(FindSpringChannelOf(hair), channel);
  // The save then gives it back its base clip, off while the springs do
  // not blend in, on once they do.
  ASSERT_EQ(AddSpringBaseKeys(c.Root.Get()), QV_OK);
  ASSERT_EQ(FindSpringStateKeyControl(hair, 0, local, keys), QV_OK);
  ASSERT_EQ(keys->GetKeys().size(), 1u);
  EXPECT_FALSE(keys->GetKeys()[0].On);
  ASSERT_EQ(ClearSpringChannels(c.Root.Get()), QV_OK);
  s1->BlendWeight = 0.5f;
  ASSERT_EQ(AddSpringBaseKeys(c.Root.Get()), QV_OK);
  ASSERT_EQ(FindSpringStateKeyControl(hair, 0, local, keys), QV_OK);
  EXPECT_TRUE(keys->GetKeys()[0].On);
  ASSERT_EQ(AddSpringBaseKeys(c.Root.Get()), QV_OK);
  EXPECT_EQ(channel->Keys.size(), 1u) << "a channel with clips keeps them";
}

TEST(ConvertSpringBones, SharesThePivotParentsDataAndSkipsOnlyActiveSprings) {
  // Other bones share the data of their parent: the tail looks through the
  // pivot above it to the hips, whose data is named after them.
  OlderCharacter c(kProp, {u"QV_Hips", u"Tail", u"Hair1", u"Hair2"});
  ASSERT_EQ(ConvertSpringBones(c.Root.Get()), QV_OK);
  ASSERT_EQ(SpringsOf(c.Tail).size(), 1u);
  CSpringData* hips = SpringsOf(c.Hips)[0]->GetSpringData();
  EXPECT_EQ(SpringsOf(c.Tail)[0]->GetSpringData(), hips);
  EXPECT_EQ(hips->NameRef(), u"QV_Hips");
  CSpringData* hair = SpringsOf(c.Hair1)[0]->GetSpringData();
  EXPECT_EQ(hair, hips) << "the hair's parent is the hips, whose data it shares";
  EXPECT_EQ(SpringsOf(c.Hair2)[0]->GetSpringData(), hips);

  // A listed bone whose spring control is inactive gets a second one.
  OlderCharacter d(kProp, {u"Hair1"});
  CPointer<CSpringControl> off(new CSpringControl);
  off->Active = false;
  ASSERT_EQ(d.Hair1->AddControl(off.Get()), QV_OK);
  ASSERT_EQ(ConvertSpringBones(d.Root.Get()), QV_OK);
  EXPECT_EQ(SpringsOf(d.Hair1).size(), 2u);

  // The bone's pose becomes its basis.
  EXPECT_EQ(d.Hair1->Basis.Translate, CVector3<float>(0, 0, 5));

  // Without a profile the step refuses; a profile without names changes nothing.
  CPointer<CNode> bare = Node(u"Character", kBody);
  EXPECT_EQ(ConvertSpringBones(bare.Get()), QV_E_BAD_DATA);
  OlderCharacter none(kBody, {});
  ASSERT_EQ(ConvertSpringBones(none.Root.Get()), QV_OK);
  EXPECT_TRUE(SpringsOf(none.Hair1).empty());
}

TEST(ConvertSpringBones, ChildrensSpringsJoinTheSharedDataWithTheBonesRatios) {
  // The hips and the hair's tip are sprung already, each on a data of its
  // own; converting the hair between them puts the tip's springs on the
  // hips' data, with the ratios the hair took from the hips.
  OlderCharacter c(kProp, {u"Hair1"});
  auto sprung = [](CNode* bone, float ratio) {
    CPointer<CSpringData> data(new CSpringData);
    CPointer<CSpringStateClipControl> channel(new CSpringStateClipControl);
    channel->SetName(u"SpringChannel");
    EXPECT_EQ(data->AddControl(channel.Get()), QV_OK);
    CPointer<CSpringControl> spring(new CSpringControl);
    spring->MassRatio = spring->DampRatio = spring->SpringRatio = ratio;
    EXPECT_EQ(bone->AddControl(spring.Get()), QV_OK);
    EXPECT_EQ(spring->SetSpringData(data.Get()), QV_OK);
    return data;
  };
  CPointer<CSpringData> hips = sprung(c.Hips, 0.25f);
  CPointer<CSpringData> tip = sprung(c.Hair2, 0.75f);
  ASSERT_EQ(ConvertSpringBones(c.Root.Get()), QV_OK);
  ASSERT_EQ(SpringsOf(c.Hair1).size(), 1u);
  CSpringControl* hair = SpringsOf(c.Hair1)[0];
  CSpringControl* end = SpringsOf(c.Hair2)[0];
  EXPECT_EQ(hair->GetSpringData(), hips.Get());
  EXPECT_EQ(end->GetSpringData(), hips.Get()) << "the tip's springs join the shared data";
  for (const CSpringControl* s : {hair, end}) {
    EXPECT_FLOAT_EQ(s->MassRatio, 0.25f);
    EXPECT_FLOAT_EQ(s->DampRatio, 0.25f);
    EXPECT_FLOAT_EQ(s->SpringRatio, 0.25f);
  }
  for (const auto& listed : tip->GetControls()) EXPECT_NE(listed.Get(), end) << "the tip left its old data";
}

}  // namespace
}  // namespace QV::Convert
