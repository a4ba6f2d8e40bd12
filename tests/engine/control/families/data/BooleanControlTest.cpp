// The boolean control: the step-key search it shares with other step-keyed
// controls, the value in force and what reaches the controlled object,
// priority among layers, key insertion, and every stored layout.
#include <gtest/gtest.h>

#include "ControlTestSupport.h"
#include "SceneFixtures.h"
#include "qv/control/StepKeys.h"
#include "qv/datacontrols/BooleanControl.h"
#include "qv/datacontrols/DataClipControl.h"
#include "qv/scene/Node.h"
#include "qv/uniqueid/UniqueId.h"

namespace {

using namespace QV;
using control_test::B;
using control_test::MemStream;
using Key = CBooleanControl::CBoolKey;

CPointer<CBooleanControl> WithKeys(std::initializer_list<std::pair<QVTime, bool>> keys) {
  CPointer<CBooleanControl> c(new CBooleanControl);
  for (auto [t, v] : keys) EXPECT_EQ(c->SetBoolKey(t, v), QV_OK);
  return c;
}

TEST(StepKeySearch, AnswersCodeAndIndexFromTheHint) {
  const std::vector<Key> keys = {Key(0, false), Key(100, true), Key(200, false)};
  struct Case {
    QVTime t;
    std::uint32_t hint;
    std::int32_t code;
    std::uint32_t index;
  };
  const Case cases[] = {
      {-5, 0, SKS_BEFORE_FIRST, 0}, {0, 0, SKS_ON_KEY, 0},   {0, 2, SKS_BACKWARD, 0},  {150, 0, SKS_FORWARD, 1},
      {150, 2, SKS_BACKWARD, 1},   {200, 0, SKS_ON_KEY, 2}, {201, 0, SKS_AFTER_LAST, 2}, {100, 2, SKS_BACKWARD, 1},
      {100, 7, SKS_ON_KEY, 1},     {150, 7, SKS_FORWARD, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "t " << c.t << " hint " << c.hint);
    std::uint32_t out = 99;
    EXPECT_EQ(FindStepKeyIndexAtTime(c.t, keys, c.hint, out), c.code);
    EXPECT_EQ(out, c.index);
  }
  std::uint32_t out = 0;
  EXPECT_EQ(FindStepKeyIndexAtTime(50, std::vector<Key>{}, 4, out), SKS_NO_KEYS);
  EXPECT_EQ(out, 4u) << "no keys: the hint comes back";
}

TEST(BooleanControl, KeysStaySortedAndATargetThatDoesNotPlayTakesThemAtZero) {
  CPointer<CBooleanControl> c = WithKeys({{300, true}, {100, false}, {200, true}});
  ASSERT_EQ(c->GetKeys().size(), 3u);
  EXPECT_EQ(c->GetKeys()[0].Time, 100);
  EXPECT_EQ(c->GetKeys()[2].Time, 300);
  ASSERT_EQ(c->SetBoolKey(200, false), QV_OK);
  EXPECT_EQ(c->GetKeys().size(), 3u) << "an equal time takes the new value";
  EXPECT_FALSE(c->GetKeys()[1].Value);
  EXPECT_EQ(c->GetLastKeyTime(), 300);
  EXPECT_TRUE(c->IsDefinedAt(100));
  EXPECT_FALSE(c->IsDefinedAt(99));
  c->RemoveAllKeys();
  EXPECT_FALSE(c->IsDefinedAt(1000));
  EXPECT_EQ(c->GetLastKeyTime(), 0);

  CPointer<CNode> node(new CNode);
  node->PlayingUpdate = false;
  CPointer<CBooleanControl> still(new CBooleanControl);
  ASSERT_EQ(node->AddControl(still.Get()), QV_OK);
  ASSERT_EQ(still->SetBoolKey(900, true), QV_OK);
  EXPECT_EQ(still->GetKeys()[0].Time, 0);
}

struct Target {
  CPointer<CNode> parent{new CNode};
  CPointer<CNode> node{new CNode};
  CPointer<CBooleanControl> control{new CBooleanControl};
  std::vector<bool> written;
  bool parentActive = false;
  explicit Target(std::int32_t controlTarget) {
    EXPECT_EQ(parent->AttachChild(node.Get()), QV_OK);
    control->ControlTarget = controlTarget;
    EXPECT_EQ(node->AddControl(control.Get()), QV_OK);
    // The activity callbacks the controlled object installs for an
    // emitting control (installed by hand for the other targets).
    const std::int32_t kept = control->ControlTarget;
    control->ControlTarget = CT_POPCORNFX_EMIT;
    control->BindActivity(
        [this](bool on) {
          written.push_back(on);
          return QV_OK;
        },
        [this](CBase* object) { return object == parent.Get() && parentActive; });
    control->ControlTarget = kept;
  }
};

TEST(BooleanControl, ValueInForceAndWhatReachesTheObject) {
  // Without keys and without following the parent the value stays, and
  // nothing is written.
  {
    Target t(CT_POPCORNFX_EMIT);
    t.node->Active = false;
    EXPECT_FALSE(t.control->IsChangingAt(100)) << "the value stays false, like the node";
    EXPECT_EQ(t.control->LastSearchResult, SKS_NO_KEYS);
    EXPECT_EQ(t.control->WriteDataValue(), QV_NOTHING);
    EXPECT_TRUE(t.written.empty());
  }
  // Following the parent: the parent's activity, through the query.
  {
    Target t(CT_POPCORNFX_EMIT);
    t.control->ReferenceParent = true;
    t.parentActive = true;
    t.node->Active = false;
    EXPECT_TRUE(t.control->IsChangingAt(0)) << "the parent is active, the node is not";
    EXPECT_TRUE(t.control->GetValue());
    EXPECT_EQ(t.control->WriteDataValue(), QV_OK);
    EXPECT_EQ(t.written, std::vector<bool>{true});
    std::int32_t depth = 0;
    EXPECT_EQ(t.control->ComputeDataDepth(0, depth), QV_OK) << "the parent is updated first";
  }
  // Keys: the key in force, the first key's value before it, and false
  // before the first key for a control that hides when empty.
  for (std::int32_t target : {CT_NONE_VISIBILITY, CT_POPCORNFX_EMIT, CT_HIDE_WHEN_EMPTY}) {
    SCOPED_TRACE(target);
    Target t(target);
    ASSERT_EQ(t.control->SetBoolKey(600, true), QV_OK);
    ASSERT_EQ(t.control->SetBoolKey(1200, false), QV_OK);
    t.node->Active = true;
    t.control->IsChangingAt(0);
    EXPECT_EQ(t.control->GetValue(), target != CT_HIDE_WHEN_EMPTY);
    EXPECT_EQ(t.control->LastSearchResult, SKS_BEFORE_FIRST);
    EXPECT_FALSE(t.control->IsChangingAt(900)) << "on, and the node is on";
    EXPECT_TRUE(t.control->GetValue());
    const bool changing = t.control->IsChangingAt(1300);
    EXPECT_FALSE(t.control->GetValue());
    EXPECT_EQ(changing, target == CT_POPCORNFX_EMIT) << "only an emitting control reports a change";
    EXPECT_EQ(t.control->WriteDataValue(), QV_OK);
    EXPECT_EQ(t.written.back(), false);
  }
}

TEST(BooleanControl, TheLayerWhoseKeyBeganLatestWins) {
  CPointer<CBooleanControl> early = WithKeys({{0, true}, {100, false}});
  CPointer<CBooleanControl> late = WithKeys({{0, false}, {300, true}});
  CPointer<CBooleanControl> tie = WithKeys({{300, false}});
  tie->Priority = 5.0f;
  CPointer<CBooleanControl> none;
  QVTime start = -1, end = -1;
  float priority = -1.0f;
  EXPECT_EQ(early->QueryPriority(400, start, end, priority), 2);
  EXPECT_EQ(start, 100);
  EXPECT_EQ(late->QueryPriority(400, start, end, priority), 2);
  EXPECT_EQ(start, 300);
  EXPECT_EQ(early->QueryPriority(400, start, end, priority), 0) << "an earlier key loses";
  EXPECT_EQ(tie->QueryPriority(400, start, end, priority), 2) << "a tie goes to the higher priority";
  EXPECT_FLOAT_EQ(priority, 5.0f);
  EXPECT_EQ(late->QueryPriority(400, start, end, priority), 0);
  EXPECT_EQ(late->QueryPriority(-10, start, end, priority), 0) << "before the first key";
  EXPECT_EQ(start, 300);
}

// The parts before the class's own in a stream of version 301, then its
// version chunk.
B OlderParts(std::uint32_t minor) {
  B b = control_test::OlderDataControlParts(u"B");
  b.U32(2).U32(minor);
  return b;
}

Result LoadOlder(const B& record, CPointer<CBooleanControl>& out) { return control_test::LoadOlderRecord(record, out); }

TEST(BooleanControl, RecordsOfEveryVersion) {
  scene_test::Creators();
  RegisterDataControlClasses();
  ResetUniqueIDs(600);
  // The current layout, saved in a channel and read back.
  CPointer<CNode> node(new CNode);
  ASSERT_EQ(AddBooleanChannel(node.Get()), QV_OK);
  auto* channel = ObjectCast<CDataClipControl>(node->GetControl());
  CPointer<CBooleanControl> c = WithKeys({{0, true}, {6000, false}});
  c->ReferenceParent = true;
  EXPECT_EQ(c->GetDiskSize() - WithKeys({})->GetDiskSize(), 2u * 21u) << "a key's stored size";
  ASSERT_EQ(channel->InsertClip(c.Get(), false), QV_OK);
  const scene_test::Bytes bytes = scene_test::SaveRoot(node.Get());
  CStream in;
  ResetUniqueIDs(600);
  ASSERT_EQ(scene_test::ReadStream(in, bytes), QV_OK);
  auto* back = ObjectCast<CDataClipControl>(ObjectCast<CNode>(in.GetRootNode(0))->GetControl());
  ASSERT_NE(back, nullptr);
  ASSERT_EQ(back->Layers.size(), 1u);
  auto* b = ObjectCast<CBooleanControl>(back->Layers[0].Get());
  ASSERT_NE(b, nullptr);
  ASSERT_EQ(b->GetKeys().size(), 2u);
  EXPECT_TRUE(b->GetKeys()[0].Value);
  EXPECT_EQ(b->GetKeys()[1].Time, 6000);
  EXPECT_TRUE(b->ReferenceParent);
  EXPECT_EQ(scene_test::SaveRoot(ObjectCast<CNode>(in.GetRootNode(0))), bytes);

  // A key of a newer key version is refused.
  B newer;
  newer.U32(1).U32(1).I32(0).U32(1).U32(1).U8(1);
  MemStream n(306, newer.v);
  Key k;
  EXPECT_EQ(k.Load(n.Stream), QV_E_TOO_NEW);

  CPointer<CBooleanControl> older;
  // 2.00 and before: refused.
  EXPECT_EQ(LoadOlder(OlderParts(0), older), QV_E_TOO_NEW);
  // 2.01: float times in milliseconds, then the values; no parent flag.
  B v201 = OlderParts(1);
  v201.U32(2).F32(0.0f).F32(1000.0f).U32(2).U8(1).U8(0);
  ASSERT_EQ(LoadOlder(v201, older), QV_OK);
  ASSERT_EQ(older->GetKeys().size(), 2u);
  EXPECT_EQ(older->GetKeys()[1].Time, 6000);
  EXPECT_TRUE(older->GetKeys()[0].Value);
  EXPECT_FALSE(older->ReferenceParent);
  // 2.03: integer times, then the parent flag. More values than times:
  // only the pairs become keys, and every value is read past.
  B v203 = OlderParts(3);
  v203.U32(1).I32(500).U32(3).U8(0).U8(1).U8(1).U8(1);
  ASSERT_EQ(LoadOlder(v203, older), QV_OK);
  ASSERT_EQ(older->GetKeys().size(), 1u);
  EXPECT_EQ(older->GetKeys()[0].Time, 3000);
  EXPECT_TRUE(older->ReferenceParent);
  // A value count beyond the bytes left is refused before anything is made.
  B huge = OlderParts(3);
  huge.U32(0).U32(0x7FFFFFFF);
  EXPECT_NE(LoadOlder(huge, older), QV_OK);
  // 2.04: the current key array in the older stream form.
  B v204 = OlderParts(4);
  v204.U32(1).U32(1).U32(1).I32(120).U32(1).U32(0).U8(1).U8(0);
  ASSERT_EQ(LoadOlder(v204, older), QV_OK);
  ASSERT_EQ(older->GetKeys().size(), 1u);
  EXPECT_EQ(older->GetKeys()[0].Time, 120);

  // Copies: keys and the parent flag; another class is refused.
  CPointer<CBase> clone;
  ASSERT_EQ(b->Clone(clone), QV_OK);
  auto* copy = ObjectCast<CBooleanControl>(clone.Get());
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->GetKeys().size(), 2u);
  EXPECT_TRUE(copy->ReferenceParent);
  std::vector<CPointer<CBase>> displaced;
  EXPECT_EQ(c->CopyTo(channel, displaced), QV_E_BAD_DATA);
}

TEST(BooleanControl, DescribesItsKeys) {
  struct Recorder : IMemberVisitor {
    std::vector<WString> names;
    void BeginGroup(const WString& title) override { names.push_back(u"[" + title + u"]"); }
    void BeginList(const WString& title, std::int32_t count) override {
      names.push_back(title + u" #" + static_cast<char16_t>(u'0' + count));
    }
    void MemberUInt(const WString& name, std::uint32_t*, bool) override { names.push_back(name); }
    void MemberInt(const WString& name, std::int32_t*, bool) override { names.push_back(name); }
    void MemberBool(const WString& name, bool*, bool) override { names.push_back(name); }
  };
  CPointer<CBooleanControl> c = WithKeys({{0, true}, {10, false}});
  Recorder rec;
  c->DescribeMembers(rec);
  ASSERT_GE(rec.names.size(), 8u);
  EXPECT_EQ(std::vector<WString>(rec.names.begin(), rec.names.begin() + 8),
            (std::vector<WString>{u"[CBooleanControl Member]", u"LastIndex", u"ReferenceParent", u"ShareTime",
                                  u"ActiveKeys", u"ShareTime", u"ActiveKeys", u"CBooleanControl Member #2"}));
}

}  // namespace
