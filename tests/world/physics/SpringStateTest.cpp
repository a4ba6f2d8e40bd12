// Spring-state controls: the weight over time of on and off keys, the clip
// control's combination of its children and its clip-local time, the weight
// written into the spring data, and the records.
#include <gtest/gtest.h>

#include <cmath>

#include "ControlTestSupport.h"
#include "SceneFixtures.h"
#include "qv/physics/SpringData.h"
#include "qv/physics/SpringStateControls.h"
#include "qv/uniqueid/UniqueId.h"

namespace {

using namespace QV;
using Key = CSpringStateKeyControl::CSpringKey;
using control_test::B;
using control_test::MemStream;

CPointer<CSpringStateKeyControl> Keys(const std::vector<Key>& keys) {
  CPointer<CSpringStateKeyControl> c(new CSpringStateKeyControl);
  for (const Key& k : keys) EXPECT_EQ(c->SetKey(k), QV_OK);
  return c;
}

struct Sample {
  QVTime t;
  std::int32_t state;
  float weight;
};

TEST(SpringStateKeyControl, WeightsOverTime) {
  struct Scenario {
    const char* name;
    std::vector<Key> keys;
    std::vector<Sample> samples;
  };
  const std::vector<Scenario> scenarios = {
      {"no keys", {}, {{0, SPS_NOT_SET, 0.0f}}},
      {"one on key fading in",
       {Key(6000, true, 6000)},
       {{-1, SPS_NOT_SET, 0}, {0, SPS_NORMAL, 0}, {3000, SPS_NORMAL, 0.5f}, {6000, SPS_NORMAL, 1}, {9000, SPS_NORMAL, 1}}},
      {"one off key",
       {Key(1000, false, 2000)},
       {{999, SPS_NOT_SET, 0}, {1000, SPS_INITIAL_OFF, 0}, {3000, SPS_INITIAL_OFF, 0}, {3001, SPS_NORMAL, 0}}},
      {"on, then off",
       {Key(0, true), Key(12000, false, 6000)},
       {{12000, SPS_NORMAL, 1}, {15000, SPS_NORMAL, 0.5f}, {18000, SPS_NORMAL, 0}, {30000, SPS_NORMAL, 0}}},
      {"on, off, on again",
       {Key(0, true), Key(6000, false, 1000), Key(20000, true, 6000)},
       {{6000, SPS_NORMAL, 1}, {6500, SPS_NORMAL, 0.5f}, {7000, SPS_NORMAL, 0}, {14000, SPS_NORMAL, 0},
        {17000, SPS_NORMAL, 0.5f}, {20000, SPS_NORMAL, 1}}},
      {"a fade-in that would overlap the fade-out",
       {Key(0, true), Key(12000, false, 6000), Key(15000, true)},
       {{13500, SPS_NORMAL, 0.75f}, {14999, SPS_NORMAL, 1.0f - 2999.0f / 6000.0f}, {15000, SPS_NORMAL, 1}}},
      {"an off key without a range switches off at once",
       {Key(0, true), Key(6000, false, 0)},
       {{5999, SPS_NORMAL, 1}, {6000, SPS_NORMAL, 0}, {6001, SPS_NORMAL, 0}}},
  };
  for (const Scenario& s : scenarios) {
    SCOPED_TRACE(s.name);
    CPointer<CSpringStateKeyControl> c = Keys(s.keys);
    for (const Sample& x : s.samples) {
      SCOPED_TRACE(x.t);
      c->EvaluateKeys(x.t);
      EXPECT_EQ(c->State, x.state);
      EXPECT_FALSE(std::isnan(c->ActiveWeight));
      EXPECT_NEAR(c->ActiveWeight, x.weight, 1e-6f);
    }
  }
}

TEST(SpringStateKeyControl, SetKeyKeepsTheKeysSortedAndReplacesAtEqualTimes) {
  CPointer<CSpringStateKeyControl> c = Keys({Key(500, true), Key(100, false), Key(300, true)});
  ASSERT_EQ(c->GetKeys().size(), 3u);
  EXPECT_EQ(c->GetKeys()[0].Time, 100);
  EXPECT_EQ(c->GetKeys()[2].Time, 500);
  ASSERT_EQ(c->SetKey(Key(300, false, 42)), QV_OK);
  ASSERT_EQ(c->GetKeys().size(), 3u);
  EXPECT_FALSE(c->GetKeys()[1].On);
  EXPECT_EQ(c->GetKeys()[1].TransitionRange, 42);
  EXPECT_EQ(c->GetLastKeyTime(), 500);

  // A target that is not playing puts the key at the zero time.
  CPointer<CNode> node(new CNode);
  node->PlayingUpdate = false;
  ASSERT_EQ(node->AddControl(c.Get()), QV_OK);
  ASSERT_EQ(c->SetKey(Key(9000, true)), QV_OK);
  EXPECT_EQ(c->GetKeys()[0].Time, 0);
}

// The weight reaches the spring data only in the normal state, never below 0.
TEST(SpringStateBaseControl, AppliesItsWeightToTheSpringData) {
  CPointer<CSpringData> data(new CSpringData);
  CPointer<CSpringStateKeyControl> c = Keys({Key(0, true, 6000)});
  ASSERT_EQ(data->AddControl(c.Get()), QV_OK);
  struct Row {
    std::int32_t state;
    float weight, written;
  };
  for (Row r : {Row{SPS_NORMAL, 0.25f, 0.25f}, Row{SPS_NORMAL, -0.5f, 0.0f}, Row{SPS_INITIAL_OFF, 0.7f, 0.0f},
                Row{SPS_NOT_SET, 1.0f, 0.0f}}) {
    data->ActiveWeight = 9.0f;
    c->State = r.state;
    c->ActiveWeight = r.weight;
    ASSERT_EQ(c->ApplyRts(), QV_OK);
    EXPECT_FLOAT_EQ(data->ActiveWeight, r.written);
  }
  c->Active = false;
  data->ActiveWeight = 9.0f;
  EXPECT_EQ(c->ApplyRts(), QV_NOTHING);
  EXPECT_FLOAT_EQ(data->ActiveWeight, 9.0f);

  // Copies go between spring-state controls only.
  CPointer<CSpringStateKeyControl> other(new CSpringStateKeyControl);
  std::vector<CPointer<CBase>> displaced;
  c->State = SPS_NORMAL;
  ASSERT_EQ(c->CopyTo(other.Get(), displaced), QV_OK);
  EXPECT_EQ(other->State, SPS_NORMAL);
  EXPECT_EQ(other->GetKeys().size(), 1u);
  EXPECT_EQ(c->CopyTo(data.Get(), displaced), QV_E_BAD_DATA);
  CPointer<CSpringStateClipControl> clip(new CSpringStateClipControl);
  EXPECT_EQ(c->CopyTo(clip.Get(), displaced), QV_E_BAD_DATA);
}

// A clip control over key controls, each played at its clip key.
struct ClipFixture {
  CPointer<CSpringData> data{new CSpringData};
  CPointer<CSpringStateClipControl> clip{new CSpringStateClipControl};
  std::vector<CPointer<CSpringStateKeyControl>> children;

  void Add(QVTime at, const std::vector<Key>& keys, float loops = 1.0f, QVTime length = -1) {
    children.push_back(Keys(keys));
    ASSERT_EQ(clip->AddClip(children.back().Get(), false), QV_OK);
    CClipKey k;
    k.Time = at;
    k.ClipID = static_cast<std::int32_t>(children.size() - 1);
    k.LoopCount = loops;
    k.Length = length;
    ASSERT_EQ(clip->SetClipKey(k), QV_OK);
  }
};

TEST(SpringStateClipControl, CombinesTheChildrenInPlay) {
  ClipFixture f;
  ASSERT_EQ(f.data->AddControl(f.clip.Get()), QV_OK);
  EXPECT_EQ(f.clip->EvaluateRts(0), QV_NOTHING) << "no clip keys";
  EXPECT_EQ(f.clip->State, SPS_NOT_SET);

  // Clip 0 switched on from its start; clip 1 starts switched off.
  f.Add(0, {Key(0, true, 6000)}, 1.0f, 20000);
  f.Add(10000, {Key(0, false, 6000)}, 1.0f, 20000);
  f.children[0]->SetKey(Key(8000, false, 4000));  // fades out from 8000 to 12000 of clip 0
  ASSERT_EQ(f.clip->EvaluateRts(5000), QV_OK);
  EXPECT_EQ(f.clip->State, SPS_NORMAL);
  EXPECT_FLOAT_EQ(f.clip->ActiveWeight, 1.0f);
  // At 11000 clip 1 reports "initially off" (weight 0) and clip 0 is still
  // fading: normal, with the product of the two weights.
  ASSERT_EQ(f.clip->EvaluateRts(11000), QV_OK);
  EXPECT_EQ(f.clip->State, SPS_NORMAL);
  EXPECT_FLOAT_EQ(f.clip->ActiveWeight, 0.0f);
  f.children[1]->SetKey(Key(0, true, 0));  // clip 1 on at once
  ASSERT_EQ(f.clip->EvaluateRts(11000), QV_OK);
  EXPECT_FLOAT_EQ(f.clip->ActiveWeight, 1.0f);

  // Between two clips the next clip's normal weight is averaged in.
  ClipFixture g;
  g.Add(0, {Key(0, true, 0)}, 1.0f, 20000);
  g.Add(10000, {Key(12000, true, 6000)}, 1.0f, 20000);  // before its first key: fading in at -4000
  ASSERT_EQ(g.clip->EvaluateRts(5000), QV_OK);
  EXPECT_FLOAT_EQ(g.clip->ActiveWeight, 1.0f) << "clip 0 plays alone at its first key";

  // The clip's result reaches the data through the chain of the data.
  ASSERT_EQ(f.data->CTelra::EvaluateRts(5000), QV_OK);
  EXPECT_FLOAT_EQ(f.data->ActiveWeight, 1.0f);
}

TEST(SpringStateClipControl, ClipLocalTimeLoopsAndRunsPastTheEnd) {
  CSpringStateClipControl clip;
  CClipKey k;
  k.Length = 6000;
  k.LoopCount = 2.0f;
  k.TimeWarpType = TT_LINEAR;
  struct Row {
    QVTime d, local;
  };
  for (Row r : {Row{0, 0}, Row{3000, 3000}, Row{6000, 0}, Row{11999, 5999}, Row{12000, 6000}, Row{15000, 9000},
                Row{-600, -600}}) {
    EXPECT_EQ(clip.ToClipLocalTime(r.d, k), r.local) << r.d;
  }
  k.Reverse = true;
  EXPECT_EQ(clip.ToClipLocalTime(1500, k), 4500);
  EXPECT_EQ(clip.ToClipLocalTime(12000, k), 0);
  k.Reverse = false;
  k.Frequency = 2.0f;
  EXPECT_EQ(clip.ToClipLocalTime(1500, k), 3000);
  k.Length = 0;
  EXPECT_EQ(clip.ToClipLocalTime(1500, k), 3000) << "a clip without length keeps the scaled time";
}

TEST(SpringStateControls, RecordsRoundTripAndOlderKeysHoldMilliseconds) {
  // A key of version 1.0: its range is in milliseconds.
  B key;
  key.U32(1).U32(1).I32(600).U32(1).U32(0).U8(1).I32(1000);
  MemStream s(306, key.v);
  Key k;
  ASSERT_EQ(k.Load(s.Stream), QV_OK);
  EXPECT_EQ(k.Time, 600);
  EXPECT_TRUE(k.On);
  EXPECT_EQ(k.TransitionRange, 6000);
  B newer;
  newer.U32(1).U32(1).I32(0).U32(1).U32(2).U8(0).I32(0);
  MemStream n(306, newer.v);
  EXPECT_EQ(k.Load(n.Stream), QV_E_TOO_NEW);

  // A saved channel: clip control, nested clip, key control.
  scene_test::Creators();
  RegisterPhysicsClasses();
  ResetUniqueIDs(900);
  CPointer<CSpringData> data(new CSpringData);
  CPointer<CSpringStateClipControl> channel(new CSpringStateClipControl);
  channel->SetName(u"SpringChannel");
  ASSERT_EQ(data->AddControl(channel.Get()), QV_OK);
  CPointer<CSpringStateClipControl> nested(new CSpringStateClipControl);
  ASSERT_EQ(channel->AddClip(nested.Get(), true), QV_OK);
  CClipKey ck;
  ck.ClipID = 0;
  ck.LoopCount = 3.0f;
  ASSERT_EQ(channel->SetClipKey(ck), QV_OK);
  CPointer<CSpringStateKeyControl> keys = Keys({Key(0, false, 0), Key(6000, true, 1200)});
  ASSERT_EQ(nested->AddClip(keys.Get(), false), QV_OK);
  ASSERT_EQ(nested->SetClipKey(ck), QV_OK);
  CStream out;
  ASSERT_EQ(out.AddRootNode(data.Get()), QV_OK);
  const scene_test::Bytes bytes = scene_test::WriteStream(out);
  ASSERT_FALSE(bytes.empty());
  CStream in;
  ASSERT_EQ(scene_test::ReadStream(in, bytes), QV_OK);
  auto* back = ObjectCast<CSpringData>(in.GetRootNode(0));
  ASSERT_NE(back, nullptr);
  auto* c = ObjectCast<CSpringStateClipControl>(back->GetControl());
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->NameRef(), u"SpringChannel");
  ASSERT_EQ(c->Layers.size(), 1u);
  EXPECT_EQ(c->ControlStatic, std::vector<bool>{true});
  ASSERT_EQ(c->Keys.size(), 1u);
  EXPECT_FLOAT_EQ(c->Keys[0].LoopCount, 3.0f);
  auto* n2 = ObjectCast<CSpringStateClipControl>(c->Layers[0].Get());
  ASSERT_NE(n2, nullptr);
  ASSERT_EQ(n2->Layers.size(), 1u);
  auto* k2 = ObjectCast<CSpringStateKeyControl>(n2->Layers[0].Get());
  ASSERT_NE(k2, nullptr);
  ASSERT_EQ(k2->GetKeys().size(), 2u);
  EXPECT_EQ(k2->GetKeys()[1].TransitionRange, 1200);
  EXPECT_EQ(Keys(k2->GetKeys())->GetDiskSize() - CSpringStateBaseControl().GetDiskSize(), 4u + 2u * 25u);

  // The channel evaluates through its nested clip down to the keys.
  // The nested clip loops every 6000 ticks: 11400 plays its keys at 5400,
  // halfway into the fade-in of the second key.
  ASSERT_EQ(back->CTelra::EvaluateRts(11400), QV_OK);
  EXPECT_FLOAT_EQ(back->ActiveWeight, 0.5f);
  ASSERT_EQ(back->CTelra::EvaluateRts(3000), QV_OK);
  EXPECT_FLOAT_EQ(back->ActiveWeight, 0.0f);

  // A clone has the keys but no children; a deep clone has both.
  CPointer<CBase> shallow;
  ASSERT_EQ(c->Clone(shallow), QV_OK);
  EXPECT_TRUE(ObjectCast<CSpringStateClipControl>(shallow.Get())->Layers.empty());
  EXPECT_EQ(ObjectCast<CSpringStateClipControl>(shallow.Get())->Keys.size(), 1u);
  CloneMap map;
  CPointer<CBase> deep;
  ASSERT_EQ(c->CloneWithMap(deep, map, nullptr), QV_OK);
  EXPECT_EQ(ObjectCast<CSpringStateClipControl>(deep.Get())->Layers.size(), 1u);
}

}  // namespace
