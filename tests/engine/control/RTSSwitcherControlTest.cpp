// The RTS switcher control: channels chosen by keys with cross-fades, keys
// naming no channel, persistence in the current and older layouts, copies.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "../scene/SceneFixtures.h"
#include "ControlTestSupport.h"
#include "qv/control/ControlClasses.h"
#include "qv/control/KeyframeControl.h"
#include "qv/control/RTSSelectorControl.h"
#include "qv/control/RTSSwitcherControl.h"
#include "qv/uniqueid/UniqueId.h"

using namespace QV;
using namespace control_test;

namespace {

using Key = CRTSSwitcherControl::CSwChannelKey;

constexpr float kPi = 3.14159265358979f;

Key MakeKey(QVTime time, std::int32_t channel, std::int32_t type = TT_LINEAR) {
  Key k;
  k.Time = time;
  k.Channel = channel;
  k.TransitionType = type;
  return k;
}

CTransform<float> Pose(float x, float zAngle) {
  CTransform<float> p = CTransform<float>::Identity();
  p.Translate = CVector3<float>(x, 0, 0);
  p.Rotate = CQuaternion<float>(0, 0, std::sin(zAngle / 2), std::cos(zAngle / 2));
  return p;
}

Bytes SavedKey(const Key& k) {
  MemStream m(302);
  EXPECT_EQ(k.Save(m.Stream), QV_OK);
  return m.Written();
}

struct Rig {
  CPointer<CNode> node;
  CPointer<CRTSSwitcherControl> switcher;
  CPointer<CKeyframeControl> a, b;
};

// Channel 0 stands at the origin; channel 1 at x = 10, turned 90 degrees
// about z.
Rig MakeRig() {
  Rig r;
  r.node = scene_test::MakeNode(u"Bone");
  r.node->Basis.Translate = CVector3<float>(7, 0, 0);
  r.switcher = new CRTSSwitcherControl;
  r.node->AddControl(r.switcher.Get());
  r.a = new CKeyframeControl;
  r.b = new CKeyframeControl;
  r.a->AddRtsKeyAt(0, Pose(0, 0));
  r.b->AddRtsKeyAt(0, Pose(10, kPi / 2));
  EXPECT_EQ(r.switcher->InsertLayer(r.a.Get()), QV_OK);
  EXPECT_EQ(r.switcher->InsertLayer(r.b.Get()), QV_OK);
  return r;
}

TEST(RTSSwitcherControl, KeysChooseAndCrossFadeTheChannels) {
  Rig r = MakeRig();
  r.switcher->Keys = {MakeKey(0, 0), MakeKey(6000, 1), MakeKey(9000, 1), MakeKey(12000, 0, TT_STEP)};
  struct Step {
    QVTime time;
    float x;
  } steps[] = {
      {-100, 0},    // before the first key: its channel
      {0, 0},       // on a key
      {1500, 2.5f}, // a quarter of the linear fade
      {3000, 5},    // halfway
      {6000, 10},
      {7500, 10},   // two keys of one channel: that channel alone
      {10500, 10},  // a step key: the earlier channel plays up to it
      {11999, 10},
      {12000, 0},
      {20000, 0},   // after the last key
  };
  for (const Step& s : steps) {
    ASSERT_EQ(r.switcher->EvaluateRts(s.time), QV_OK) << s.time;
    EXPECT_NEAR(r.switcher->Local.Translate.x, s.x, 1e-5f) << s.time;
  }
  // Halfway the rotations are slerped as well: 45 degrees.
  ASSERT_EQ(r.switcher->EvaluateRts(3000), QV_OK);
  EXPECT_NEAR(r.switcher->Local.Rotate.z, std::sin(kPi / 8), 1e-5f);
  EXPECT_NEAR(r.switcher->Local.Rotate.w, std::cos(kPi / 8), 1e-5f);
  EXPECT_NEAR(r.switcher->WorldMatrix.GetTranslation().x, 5.0f, 1e-5f);
  // An ease-in-out key (strength 50, exponent 2): a quarter of the way is 0.125.
  r.switcher->Keys[1].TransitionType = TT_EASE_IN_OUT;
  ASSERT_EQ(r.switcher->EvaluateRts(1500), QV_OK);
  EXPECT_NEAR(r.switcher->Local.Translate.x, 1.25f, 1e-5f);
  // Frequency scales the time before the keys are searched.
  r.switcher->Frequency = 2.0f;
  ASSERT_EQ(r.switcher->EvaluateRts(3000), QV_OK);
  EXPECT_NEAR(r.switcher->Local.Translate.x, 10.0f, 1e-5f);
}

TEST(RTSSwitcherControl, WithoutKeysOrChannels) {
  Rig r = MakeRig();
  ASSERT_EQ(r.switcher->EvaluateRts(500), QV_OK);
  EXPECT_EQ(r.switcher->Local.Translate.x, 0.0f);  // channel 0
  CPointer<CRTSSwitcherControl> empty(new CRTSSwitcherControl);
  r.node->AddControl(empty.Get());
  empty->Keys = {MakeKey(0, 1)};
  ASSERT_EQ(empty->EvaluateRts(500), QV_OK);
  EXPECT_EQ(empty->Local.Translate.x, 7.0f);  // the object's basis
  empty->Active = false;
  EXPECT_EQ(empty->EvaluateRts(500), QV_NOTHING);
}

TEST(RTSSwitcherControl, KeysNamingNoChannel) {
  Rig r = MakeRig();
  // A fade towards a channel past the list leaves channel 1 alone; a key
  // naming no channel on either side holds the object's basis.
  r.switcher->Keys = {MakeKey(0, 1), MakeKey(6000, 5), MakeKey(9000, -1), MakeKey(12000, 0)};
  struct Step {
    QVTime time;
    float x;
  } steps[] = {{3000, 10}, {6000, 7}, {7500, 7}, {10500, 0}, {12000, 0}};
  for (const Step& s : steps) {
    ASSERT_EQ(r.switcher->EvaluateRts(s.time), QV_OK) << s.time;
    EXPECT_NEAR(r.switcher->Local.Translate.x, s.x, 1e-5f) << s.time;
  }
  // Keys are kept when channels leave; a key may name a channel again later.
  ASSERT_EQ(r.switcher->RemoveLayer(r.a.Get()), QV_OK);
  EXPECT_EQ(r.switcher->Keys.size(), 4u);
  ASSERT_EQ(r.switcher->EvaluateRts(0), QV_OK);
  EXPECT_NEAR(r.switcher->Local.Translate.x, 7.0f, 1e-5f);  // channel 1 is gone
  ASSERT_EQ(r.switcher->EvaluateRts(12000), QV_OK);
  EXPECT_NEAR(r.switcher->Local.Translate.x, 10.0f, 1e-5f);  // channel 0 is now b
}

TEST(RTSSwitcherControl, SaveLoadSaveKeepsTheBytes) {
  scene_test::Creators();
  RegisterControlClasses();
  CPointer<CNode> root = scene_test::MakeNode(u"Root");
  Rig r = MakeRig();
  root->AttachChild(r.node.Get());
  r.switcher->Keys = {MakeKey(0, 0), MakeKey(6000, 1, TT_EASE_OUT), MakeKey(9000, 0, TT_STEP)};
  r.switcher->Keys[1].TransitionStrength = 80.0f;
  {
    // The record ends with the channel ids, the key count and the 40-byte keys.
    MemStream m(302);
    ASSERT_EQ(r.switcher->Save(m.Stream, nullptr), QV_OK);
    const Bytes bytes = m.Written();
    B own;
    own.U32(2).U64(r.a->GetNorqID()).U64(r.b->GetNorqID()).U32(3);
    for (const Key& k : r.switcher->Keys) own.Append(B{SavedKey(k)});
    ASSERT_GT(bytes.size(), own.v.size());
    EXPECT_EQ(Bytes(bytes.end() - static_cast<std::ptrdiff_t>(own.v.size()), bytes.end()), own.v);
    EXPECT_EQ(r.switcher->GetDiskSize(), bytes.size());
  }
  const scene_test::Bytes first = scene_test::SaveRoot(root.Get());
  ASSERT_FALSE(first.empty());
  CStream loaded;
  ResetUniqueIDs(40000);
  ASSERT_EQ(scene_test::ReadStream(loaded, first), QV_OK);
  auto* lr = ObjectCast<CNode>(loaded.GetRootNode(0));
  ASSERT_NE(lr, nullptr);
  auto* n = ObjectCast<CNode>(lr->GetChild(0));
  ASSERT_NE(n, nullptr);
  auto* s = ObjectCast<CRTSSwitcherControl>(n->GetControl());
  ASSERT_NE(s, nullptr);
  ASSERT_EQ(s->Keys.size(), 3u);
  EXPECT_EQ(s->Keys[1].Time, 6000);
  EXPECT_EQ(s->Keys[1].Channel, 1);
  EXPECT_EQ(s->Keys[1].TransitionType, TT_EASE_OUT);
  EXPECT_EQ(s->Keys[1].TransitionStrength, 80.0f);
  ASSERT_EQ(s->GetLayerCount(), 2u);
  ASSERT_NE(s->GetLayer(1), nullptr);
  EXPECT_EQ(s->GetLayer(1)->GetParentObjects().size(), 1u);
  ASSERT_EQ(s->EvaluateRts(7000), QV_OK);
  EXPECT_NEAR(s->Local.Translate.x, 10.0f, 1e-5f);
  const scene_test::Bytes second = scene_test::SaveRoot(lr);
  EXPECT_EQ(second.size(), first.size());
  CStream again;
  ResetUniqueIDs(40000);
  ASSERT_EQ(scene_test::ReadStream(again, second), QV_OK);
  EXPECT_EQ(scene_test::SaveRoot(again.GetRootNode(0)), second);
}

TEST(RTSSwitcherControl, ChannelKeyRecord) {
  const Key k = MakeKey(600, 3, TT_EASE_IN);
  const Bytes bytes = SavedKey(k);
  ASSERT_EQ(bytes.size(), 40u);
  ASSERT_EQ(k.GetDiskSize(), 40u);
  // After the transition part: the key's own version 1.0, then the channel.
  EXPECT_EQ(Bytes(bytes.begin() + 28, bytes.end()), (B().U32(1).U32(0).I32(3).v));
  Key back;
  {
    MemStream m(302, bytes);
    ASSERT_EQ(back.Load(m.Stream), QV_OK);
    EXPECT_TRUE(m.AtEnd());
  }
  EXPECT_EQ(back.Time, 600);
  EXPECT_EQ(back.Channel, 3);
  EXPECT_EQ(back.TransitionType, TT_EASE_IN);
  // A key of a newer version is refused.
  Bytes newer = bytes;
  newer[32] = 1;  // minor version 1: 1.01
  MemStream m(302, newer);
  EXPECT_EQ(back.Load(m.Stream), QV_E_TOO_NEW);
}

// The record parts before the switcher's own, as files of stream version
// 301 and below hold them.
B OlderParts(std::uint32_t minor) {
  B b = OlderTransformControlParts(u"W");
  b.U32(1).U32(minor);
  return b;
}

Result LoadOlder(const B& record, CPointer<CRTSSwitcherControl>& out) {
  return control_test::LoadOlderRecord(record, out);
}

TEST(RTSSwitcherControl, OlderLayouts) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // 1.00: parallel lists of millisecond times (snapped to frames),
  // channels, transition lengths and types. A length of 0 (also one below
  // half a frame) makes a step key; a NaN length keeps the type.
  B lists = OlderParts(0).U32(2).U64(0).U64(0);
  lists.Append(Floats({0, 500, 1008, 1500}))
      .Append(Ints({0, 1, 0, 1}))
      .Append(Floats({0, 100, nan, 5}))
      .Append(Ints({3, 3, 4, 2}));
  CPointer<CRTSSwitcherControl> s;
  ASSERT_EQ(LoadOlder(lists, s), QV_OK);
  EXPECT_EQ(s->GetLayerCount(), 2u);
  ASSERT_EQ(s->Keys.size(), 4u);
  const QVTime times[] = {0, 3000, 6000, 9000};
  const std::int32_t types[] = {TT_STEP, TT_EASE_IN, TT_EASE_OUT_IN, TT_STEP};
  const std::int32_t channels[] = {0, 1, 0, 1};
  for (std::size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(s->Keys[i].Time, times[i]) << i;
    EXPECT_EQ(s->Keys[i].TransitionType, types[i]) << i;
    EXPECT_EQ(s->Keys[i].TransitionStrength, 50.0f) << i;
    EXPECT_EQ(s->Keys[i].Channel, channels[i]) << i;
  }

  // Lists shorter than the times are refused.
  B shortList = OlderParts(0).U32(0);
  shortList.Append(Floats({0, 500})).Append(Ints({0, 1})).Append(Floats({0})).Append(Ints({3, 3}));
  EXPECT_EQ(LoadOlder(shortList, s), QV_E_BAD_DATA);

  // 1.01: channel keys as in current files, put in time order.
  B keyed = OlderParts(1).U32(1).U64(0).U32(2);
  keyed.Raw(SavedKey(MakeKey(900, 0)).data(), 40).Raw(SavedKey(MakeKey(300, 2)).data(), 40);
  ASSERT_EQ(LoadOlder(keyed, s), QV_OK);
  ASSERT_EQ(s->Keys.size(), 2u);
  EXPECT_EQ(s->Keys[0].Time, 300);
  EXPECT_EQ(s->Keys[0].Channel, 2);
  EXPECT_EQ(s->Keys[1].Time, 900);

  // Too new, or a count beyond the record.
  EXPECT_EQ(LoadOlder(OlderParts(2).U32(0).U32(0), s), QV_E_TOO_NEW);
  EXPECT_EQ(LoadOlder(OlderParts(1).U32(0).U32(0x10000000), s), QV_E_BAD_DATA);
  for (std::size_t cut = 0; cut < keyed.v.size(); ++cut) {
    MemStream m(301, Bytes(keyed.v.begin(), keyed.v.begin() + static_cast<std::ptrdiff_t>(cut)));
    CPointer<CRTSSwitcherControl> x(new CRTSSwitcherControl);
    EXPECT_TRUE(Failed(x->Load(m.Stream, *m.Link, nullptr))) << cut;
  }
}

TEST(RTSSwitcherControl, CloneAndCopy) {
  Rig r = MakeRig();
  r.switcher->Keys = {MakeKey(0, 0), MakeKey(6000, 1)};
  CPointer<CBase> out;
  ASSERT_EQ(r.switcher->Clone(out), QV_OK);
  auto* c = ObjectCast<CRTSSwitcherControl>(out.Get());
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->Keys.size(), 2u);
  EXPECT_EQ(c->GetLayerCount(), 0u);

  CloneMap map;
  CPointer<CBase> deep;
  ASSERT_EQ(r.switcher->CloneWithMap(deep, map, nullptr), QV_OK);
  auto* d = ObjectCast<CRTSSwitcherControl>(deep.Get());
  ASSERT_NE(d, nullptr);
  ASSERT_EQ(d->GetLayerCount(), 2u);
  EXPECT_NE(d->GetLayer(1), r.b.Get());
  ASSERT_EQ(d->EvaluateRts(6000), QV_OK);
  EXPECT_NEAR(d->Local.Translate.x, 10.0f, 1e-5f);

  std::vector<CPointer<CBase>> displaced;
  CPointer<CRTSSelectorControl> selector(new CRTSSelectorControl);
  EXPECT_EQ(r.switcher->CopyTo(selector.Get(), displaced), QV_E_BAD_DATA);
  EXPECT_EQ(r.switcher->GetLayerCount(), 2u);
  EXPECT_TRUE(displaced.empty());

  CPointer<CRTSSwitcherControl> target(new CRTSSwitcherControl);
  ASSERT_EQ(r.switcher->CopyTo(target.Get(), displaced), QV_OK);
  EXPECT_EQ(target->Keys.size(), 2u);
  EXPECT_EQ(r.switcher->Keys.size(), 2u);
  EXPECT_EQ(r.switcher->GetLayerCount(), 0u);
  ASSERT_EQ(target->GetLayerCount(), 2u);
  ASSERT_EQ(r.b->GetParentObjects().size(), 1u);
  EXPECT_EQ(r.b->GetParentObjects()[0], target.Get());
}

TEST(RTSSwitcherControl, MembersListEveryKey) {
  struct Recorder : IMemberVisitor {
    std::vector<WString> names;
    void BeginGroup(const WString& title) override { names.push_back(u"[" + title + u"]"); }
    void MemberInt(const WString& name, std::int32_t*, bool) override { names.push_back(name); }
    void MemberFloat(const WString& name, float*, bool) override { names.push_back(name); }
    void MemberEnum(const WString& name, std::int32_t*, const WString*, std::int32_t, bool) override {
      names.push_back(name);
    }
  };
  CPointer<CRTSSwitcherControl> s(new CRTSSwitcherControl);
  s->Keys = {MakeKey(0, 0)};
  Recorder rec;
  s->DescribeMembers(rec);
  ASSERT_GE(rec.names.size(), 6u);
  const std::vector<WString> head(rec.names.begin(), rec.names.begin() + 6);
  EXPECT_EQ(head, (std::vector<WString>{u"[CRTSSwitcherControl Member]", u"[CSwChannelKey]", u"Time", u"Channel",
                                        u"TransitionType", u"TransitionStrength"}));
}

}  // namespace
