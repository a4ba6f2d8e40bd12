// Channels of a control chain (creation, lookup by exact class, tail order,
// the link clip in force at a time), the IK texts, and clip spans with the
// explosion of a looped link clip.
#include <gtest/gtest.h>

#include "qv/character/ClipLinkData.h"
#include "qv/character/CharacterData.h"
#include "qv/control/KeyframeControl.h"
#include "qv/control/LinkControl.h"
#include "qv/control/LookAtControl.h"
#include "qv/control/RTSClipControl.h"
#include "qv/motion/ChannelTree.h"
#include "qv/motion/ClipSpans.h"
#include "qv/motion/IkText.h"
#include "qv/scene/Node.h"

namespace QV {
namespace {

// Goes through the class's own CreateInstance, which hands back a CBase pointer, so the cast down
// to T is unchecked and relies on the factory making a T. EXPECT is used because a fatal ASSERT
// cannot stand in a function that returns a value.
template <class T>
CPointer<T> Make() {
  CPointer<CBase> m;
  EXPECT_EQ(T::CreateInstance(m), QV_OK);
  return CPointer<T>(static_cast<T*>(m.Get()));
}

std::vector<CControl*> Chain(const CTelra& object) {
  std::vector<CControl*> out;
  for (CControl* c = object.GetControl(); c != nullptr; c = c->GetNextControl()) out.push_back(c);
  return out;
}

TEST(ChannelTree, CreatesChannelsOnceAndKeepsTheTailInEvaluationOrder) {
  auto node = Make<CNode>();
  auto keyframe = Make<CKeyframeControl>();
  ASSERT_EQ(node->AddControl(keyframe.Get()), QV_OK);
  ASSERT_EQ(EnsureLookAtControl(node.Get(), false), QV_OK);
  // The second call finds the look-at control and does not apply its flag: the control made with
  // false is still inactive below.
  EXPECT_EQ(EnsureLookAtControl(node.Get(), true), QV_NOTHING);
  // Ensured after the look-at control, yet expected before it: the chain reads keyframe, link,
  // look-at, so the new channel is not just appended.
  ASSERT_EQ(EnsureLinkChannel(node.Get()), QV_OK);
  EXPECT_EQ(EnsureLinkChannel(node.Get()), QV_NOTHING);
  const auto chain = Chain(*node);
  ASSERT_EQ(chain.size(), 3u);
  EXPECT_EQ(chain[0], keyframe.Get());
  EXPECT_EQ(chain[1]->NameRef(), u"LinkChannel");
  EXPECT_EQ(static_cast<CRTSClipControl*>(chain[1])->SlaveMode, SM_CURRENT_WORLD);
  EXPECT_EQ(&chain[2]->GetRtti(), &rtti::CLookAtControl);
  EXPECT_FALSE(chain[2]->Active);
  CRTSClipControl* link = nullptr;
  EXPECT_EQ(FindLinkChannel(node.Get(), link), QV_OK);
  EXPECT_EQ(link, chain[1]);

  // [look-at, turntable, keyframe] reads [keyframe, turntable, look-at] after the reorder.
  auto other = Make<CNode>();
  auto lookAt = Make<CLookAtControl>();
  auto turntable = Make<CRTSClipControl>();
  turntable->SetName(u"TurntableChannel");
  auto key2 = Make<CKeyframeControl>();
  for (CControl* c : {static_cast<CControl*>(lookAt.Get()), static_cast<CControl*>(turntable.Get()),
                      static_cast<CControl*>(key2.Get())})
    ASSERT_EQ(other->AddControl(c), QV_OK);
  ASSERT_EQ(ReorderTransformChannels(other.Get()), QV_OK);
  EXPECT_EQ(Chain(*other), (std::vector<CControl*>{key2.Get(), turntable.Get(), lookAt.Get()}));

  // Exact class and name: a link channel of the wrong class is not found.
  auto wrong = Make<CNode>();
  auto named = Make<CKeyframeControl>();
  named->SetName(u"LinkChannel");
  ASSERT_EQ(wrong->AddControl(named.Get()), QV_OK);
  // link still points at the first node's channel here, so the null check after it shows that a
  // failed lookup clears the output.
  EXPECT_EQ(FindLinkChannel(wrong.Get(), link), QV_E_CONTROL_MISSING);
  EXPECT_EQ(link, nullptr);
  CControl* spring = nullptr;
  // The failure codes differ: a node with no such channel gives QV_E_BAD_DATA for the spring
  // lookup, while a null node gives QV_E_CONTROL_MISSING for the particle lookup.
  EXPECT_EQ(FindSpringChannel(wrong.Get(), spring), QV_E_BAD_DATA);
  EXPECT_EQ(FindParticleChannel(nullptr, spring), QV_E_CONTROL_MISSING);
}

// A node whose link channel plays one link clip of keys at the given times.
struct LinkScene {
  CPointer<CNode> Node = Make<CNode>();
  CRTSClipControl* Channel = nullptr;
  // The clip is the first one in a new channel, hence ClipID 0. Length is not set here, so tests
  // that need a pass longer than the link keys write it into Keys[0] afterwards.
  LinkScene(std::vector<QVTime> keyTimes, QVTime start, float loops) {
    EXPECT_EQ(EnsureLinkChannel(Node.Get()), QV_OK);
    EXPECT_EQ(FindLinkChannel(Node.Get(), Channel), QV_OK);
    auto clip = Make<CLinkControl>();
    for (QVTime t : keyTimes) {
      CLinkControl::CLinkKey k;
      k.Time = t;
      EXPECT_EQ(clip->AddKey(k), QV_OK);
    }
    EXPECT_EQ(Channel->AddClip(clip.Get(), false), QV_OK);
    CClipKey key;
    key.Time = start;
    key.ClipID = 0;
    key.LoopCount = loops;
    EXPECT_EQ(Channel->SetClipKey(key), QV_OK);
  }
};

TEST(ChannelTree, LinkClipAtTimeWrapsIntoOnePass) {
  LinkScene s({0, 1000}, 0, 4.0f);
  struct Row {
    QVTime Time;
    bool Wrap;
    QVTime Local;
  };
  // With passes of 1000, 2500 lies 500 into the third pass. An exact pass end reads as the end,
  // not as the start of the next: 1000 and 2000 both give 1000. Without wrapping 2500 comes back
  // unchanged.
  for (const Row& r : std::vector<Row>{{2500, true, 500}, {1000, true, 1000}, {2000, true, 1000}, {2500, false, 2500}}) {
    QVTime local = -1;
    CControl* clip = GetLinkControlAtTime(s.Node.Get(), r.Time, local, r.Wrap);
    EXPECT_EQ(clip, s.Channel->Layers[0].Get());
    EXPECT_EQ(local, r.Local) << r.Time;
  }
  // Without a channel the first link control of the chain answers, time unchanged.
  auto plain = Make<CNode>();
  auto link = Make<CLinkControl>();
  ASSERT_EQ(plain->AddControl(link.Get()), QV_OK);
  QVTime local = 0;
  EXPECT_EQ(GetLinkControlAtTime(plain.Get(), 777, local, true), link.Get());
  EXPECT_EQ(local, 777);
}

TEST(ClipSpans, FramesSpansAndTheLoopedLinkClipExplosion) {
  struct FrameRow {
    float Rate;
    QVTime Tick;
    std::int32_t Frame;
  };
  // A second has 6000 ticks, so a frame is 100 ticks at 60 fps and 200 at 30. Partial frames are
  // dropped (99 gives 0), and a rate of zero or below counts as 60: at -5, tick 200 is frame 2.
  for (const FrameRow& r : std::vector<FrameRow>{{60, 100, 1}, {60, 99, 0}, {30, 6000, 30}, {0, 6000, 60}, {-5, 200, 2}})
    EXPECT_EQ(FrameOfTime(r.Tick, r.Rate), r.Frame) << r.Rate << " " << r.Tick;
  EXPECT_EQ(TimeOfFrame(1, 60), 100);
  EXPECT_EQ(TimeOfFrame(1, 0), 100) << "a rate of 0 means 60";
  EXPECT_EQ(TimeOfFrame(1, 24), 250);
  EXPECT_EQ(TimeOfFrame(1, 7), 857);

  // Two link keys at 0 and 3000, one pass of 6000, two loops, placed at 1200.
  LinkScene s({0, 3000}, 1200, 2.0f);
  // The set length rules the pass, although the last link key is at 3000. Two passes give 12000,
  // and with the start at 1200 the key ends at 13200.
  s.Channel->Keys[0].Length = 6000;
  EXPECT_EQ(ClipLoopSpan(*s.Channel, s.Channel->Keys[0]), 6000);
  EXPECT_EQ(ClipWholeSpan(*s.Channel, s.Channel->Keys[0]), 12000);
  EXPECT_EQ(ClipKeyEnd(*s.Channel, s.Channel->Keys[0]), 13200);
  CClipKey forever = s.Channel->Keys[0];
  // Zero loops means endless; the end is then a fixed far time instead of start plus span. The
  // copy leaves the real key with two loops for the explosion below.
  forever.LoopCount = 0.0f;
  EXPECT_EQ(ClipKeyEnd(*s.Channel, forever), 0x3FFFFFFF);

  // Each link key gets one clip key per pass: 1200 + 0, 1200 + 3000, then the same 6000 later,
  // 7200 and 10200. Every new clip holds a single link key moved to its own time 0.
  ASSERT_EQ(ExplodeLinkClipKey(*s.Channel, 0, 60.0f), QV_OK);
  std::vector<QVTime> starts;
  for (const CClipKey& k : s.Channel->Keys) {
    starts.push_back(k.Time);
    auto* clip = ObjectCast<CLinkControl>(s.Channel->SourceOf(k));
    ASSERT_NE(clip, nullptr);
    ASSERT_EQ(clip->GetKeys().size(), 1u);
    EXPECT_EQ(clip->GetKeys()[0].Time, 0);
  }
  EXPECT_EQ(starts, (std::vector<QVTime>{1200, 4200, 7200, 10200}));
  EXPECT_EQ(ExplodeLinkClipKey(*s.Channel, 4, 60.0f), QV_E_RANGE);
  EXPECT_EQ(EraseClipKey(*s.Channel, 4), QV_E_RANGE);

  // A gathered key beyond one pass is never placed.
  LinkScene late({0, 7000}, 0, 2.0f);
  // The link key at 7000 lies past the pass of 6000 and is dropped in both passes, which leaves
  // the key at 0 to land at 0 and 6000.
  late.Channel->Keys[0].Length = 6000;
  ASSERT_EQ(ExplodeLinkClipKey(*late.Channel, 0, 60.0f), QV_OK);
  starts.clear();
  for (const CClipKey& k : late.Channel->Keys) starts.push_back(k.Time);
  EXPECT_EQ(starts, (std::vector<QVTime>{0, 6000}));
}

TEST(ClipSpans, ALinkedClipIsNotExploded) {
  LinkScene s({0, 3000}, 1200, 2.0f);
  s.Channel->Keys[0].Length = 6000;
  CPointer<CClipLinkData> links(new CClipLinkData);
  links->AddLink(s.Node.Get(), LCT_LINK);
  ASSERT_EQ(s.Channel->Layers[0]->AddCustomData(links.Get()), QV_OK);
  EXPECT_EQ(ExplodeLinkClipKey(*s.Channel, 0, 60.0f), QV_E_BAD_DATA);
  ASSERT_EQ(s.Channel->Keys.size(), 1u) << "nothing changes";
  EXPECT_EQ(s.Channel->Keys[0].Time, 1200);
  EXPECT_EQ(s.Channel->Layers.size(), 1u);
}

TEST(IkText, TypesAndJointLimitsAreTruncatedAndFirstEntriesKept) {
  CCharacterData data;
  auto bone = Make<CNode>();
  struct TypeRow {
    const char16_t* Name;
    const char16_t* Text;
    std::int32_t Type, Ikan;
  };
  // A missing second number reads as 0, and fractions are cut, not rounded: 3.9,4.9 gives 3 and 4.
  for (const TypeRow& r : std::vector<TypeRow>{{u"a", u"1,7", 1, 7}, {u"b", u"2", 2, 0}, {u"c", u"1:0", 1, 0},
                                               {u"d", u"1 0", 1, 0}, {u"e", u"3.9,4.9", 3, 4}}) {
    bone->SetName(r.Name);
    ASSERT_EQ(ParseIkTypeText(&data, bone.Get(), r.Text), QV_OK);
    EXPECT_EQ(data.IKTypeMap[r.Name].IKtype, r.Type) << static_cast<int>(r.Text[0]);
    EXPECT_EQ(data.IKTypeMap[r.Name].IKANtype, r.Ikan);
  }
  bone->SetName(u"a");
  // Entries go by bone name, so renaming the bone back to a meets the 7 stored by the first row.
  // The call still answers QV_OK, although the stored 7 wins over the new 2.
  EXPECT_EQ(ParseIkTypeText(&data, bone.Get(), u"2,2"), QV_OK);
  EXPECT_EQ(data.IKTypeMap[u"a"].IKANtype, 7) << "an existing entry stays";
  EXPECT_EQ(ParseIkTypeText(&data, bone.Get(), u""), QV_NOTHING);
  EXPECT_EQ(ParseIkTypeText(nullptr, bone.Get(), u"1"), QV_E_CONTROL_MISSING);
  EXPECT_EQ(ParseIkTypeText(&data, nullptr, u"1"), QV_E_NULL_CONTROL_OBJECT);

  struct LimitRow {
    const char16_t* Text;
    CVector3<float> Lower, Higher;
  };
  int i = 0;
  // One bracket per axis, x then y then z, each as lower,higher. Cutting goes toward zero: -90.5
  // becomes -90 and -0.9 becomes 0.
  for (const LimitRow& r : std::vector<LimitRow>{{u"(-180,180)(-90.5,45)(0,0)", {-180, -90, 0}, {180, 45, 0}},
                                                 {u"(-0.9,0.9)(1.5,2.5)(3,4)", {0, 1, 3}, {0, 2, 4}}}) {
    const WString name = u"limit" + WString(1, static_cast<char16_t>(u'0' + i++));
    bone->SetName(name);
    ASSERT_EQ(ParseJointLimitText(&data, bone.Get(), r.Text), QV_OK);
    EXPECT_EQ(data.IKConstraint[name].Lower, r.Lower);
    EXPECT_EQ(data.IKConstraint[name].Higher, r.Higher);
  }
}

}  // namespace
}  // namespace QV
