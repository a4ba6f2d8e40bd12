// The RTS selector control: channel choice by priority, the blend towards
// a channel taking over, the merge of key times, persistence in the current
// and older layouts, and copies.
#include <gtest/gtest.h>

#include <cmath>

#include "../scene/SceneFixtures.h"
#include "ControlTestSupport.h"
#include "qv/control/ControlClasses.h"
#include "qv/control/KeyframeControl.h"
#include "qv/control/RTSSelectorControl.h"
#include "qv/uniqueid/UniqueId.h"

using namespace QV;
using namespace control_test;

namespace {

// A channel holding one pose, with scripted priority answers and key times.
class ScriptedChannel : public CRTSControl {
 public:
  // The x position identifies the channel: after an evaluation, Local.Translate.x shows which
  // channel played or how far two were blended.
  explicit ScriptedChannel(float x, float priority = 0.0f) {
    Pose.Translate = CVector3<float>(x, 0, 0);
    Priority = priority;
  }
  QVTime GetLastKeyTime() const override { return 12000; }
  Result EvaluateRts(QVTime time) override {
    // A base result other than QV_OK is passed on before anything is recorded, so EvaluatedAt
    // holds the time of the last evaluation that went through.
    const Result base = CControl::EvaluateRts(time);
    if (base != QV_OK) return base;
    Local = Pose;
    EvaluatedAt = time;
    ++Evaluations;
    return QV_OK;
  }
  int QueryPriority(QVTime time, QVTime& start, QVTime& end, float& priority) override {
    // A negative Answer falls back to the base class. Any other value is returned as it stands,
    // and the start is the queried time unless ReportedStart is set.
    if (Answer < 0) return CRTSControl::QueryPriority(time, start, end, priority);
    start = ReportedStart >= 0 ? ReportedStart : time;
    end = ReportedEnd;
    priority = Priority;
    return Answer;
  }
  Result CollectKeyTimes(QVTime start, QVTime length, std::vector<QVTime>& times, std::vector<float>& priorities,
                         std::vector<QVTime>& ranges) override {
    if (KeyTime < 0) return CRTSControl::CollectKeyTimes(start, length, times, priorities, ranges);
    // The window includes both ends: 1200 ticks from 4800 still list a key at 6000, while 1200
    // ticks from 4000 end at 5200 and do not. The three lists are parallel and must grow together.
    if (KeyTime >= start && KeyTime <= start + length) {
      times.push_back(KeyTime);
      priorities.push_back(KeyPriority);
      ranges.push_back(1200);
    }
    return QV_OK;
  }

  // With PriorityFrom set, the priority is 0 before that time and
  // PriorityAfter from it, as a clip channel's priority follows its clips.
  Result UpdatePriority(QVTime time, float frameRate) override {
    PriorityAskedAt = time;
    PriorityRate = frameRate;
    // With PriorityFrom left at -1 the priority given to the constructor stays in force, which
    // most selection tests here depend on.
    if (PriorityFrom >= 0) Priority = time >= PriorityFrom ? PriorityAfter : 0.0f;
    return QV_OK;
  }

  Result ComputeInputRtsDepth(QVTime time, std::int32_t& depth, DepthProbe& probe) override {
    DepthAskedAt = time;
    // An Answer of 99 doubles as the switch for a failing depth query. The time is recorded first,
    // so a failing channel still shows that it was asked.
    return Answer == 99 ? QV_E_BAD_DATA : QV_OK;
  }

  CTransform<float> Pose = CTransform<float>::Identity();
  QVTime DepthAskedAt = -1;
  int Answer = -1;  // -1: the base answer
  QVTime ReportedStart = -1, ReportedEnd = kUnboundedTime;
  QVTime KeyTime = -1;  // -1: the base key times
  float KeyPriority = 0.0f;
  QVTime EvaluatedAt = -1;
  int Evaluations = 0;
  QVTime PriorityFrom = -1;
  float PriorityAfter = 0.0f;
  QVTime PriorityAskedAt = -1;
  float PriorityRate = 0.0f;
};

// Keeps the channels referenced outside the selector, so they can be inspected after they have
// been moved or their selector is gone.
struct Rig {
  CPointer<CNode> node;
  CPointer<CRTSSelectorControl> selector;
  std::vector<CPointer<ScriptedChannel>> channels;
};

// Channels stand at x = 0, 4, 8 and so on. The basis at 7 matches none of these, so a result taken
// from the node could not pass for a channel's pose.
Rig MakeRig(std::initializer_list<float> priorities) {
  Rig r;
  r.node = scene_test::MakeNode(u"Bone");
  r.node->Basis.Translate = CVector3<float>(7, 0, 0);
  r.selector = new CRTSSelectorControl;
  r.node->AddControl(r.selector.Get());
  float x = 0.0f;
  for (float p : priorities) {
    r.channels.emplace_back(new ScriptedChannel(x, p));
    EXPECT_EQ(r.selector->InsertLayer(r.channels.back().Get()), QV_OK);
    x += 4.0f;
  }
  return r;
}

TEST(RTSSelectorControl, OneChannelPlaysUnchangedAtTheLocalTime) {
  CPointer<CNode> node = scene_test::MakeNode(u"Bone");
  CPointer<CRTSSelectorControl> s(new CRTSSelectorControl);
  node->AddControl(s.Get());
  CPointer<CKeyframeControl> k(new CKeyframeControl);
  CTransform<float> a = CTransform<float>::Identity(), b = a;
  b.Translate = CVector3<float>(6, 0, 0);
  k->AddRtsKeyAt(0, a);
  k->AddRtsKeyAt(6000, b);
  ASSERT_EQ(s->InsertLayer(k.Get()), QV_OK);
  EXPECT_EQ(k->GetControlledObject(), node.Get());
  ASSERT_EQ(k->GetParentObjects().size(), 1u);
  s->Frequency = 2.0f;
  // Frequency 2 turns 1500 into local time 3000, halfway through a move of 6, hence x = 3.
  ASSERT_EQ(s->EvaluateRts(1500), QV_OK);  // local time 3000
  EXPECT_FLOAT_EQ(s->Local.Translate.x, 3.0f);
  EXPECT_EQ(s->LastActiveChannel, 0u);
  CRTSSelectorControl::Selection sel;
  // SelectChannels takes the global time and converts it itself; the ToTime it reports is in local
  // time.
  ASSERT_EQ(s->SelectChannels(1500, sel), QV_OK);
  EXPECT_EQ(sel.Weights, (std::vector<float>{1.0f}));
  EXPECT_EQ(sel.ToTime, 3000);
  // The last key time is the channel's own 6000 and is not divided by the frequency.
  EXPECT_EQ(s->GetLastKeyTime(), 6000);
}

TEST(RTSSelectorControl, HighestClaimWinsAndTiesKeepTheEarlier) {
  struct Case {
    std::vector<float> priorities;
    std::vector<bool> active;
    std::uint32_t expected;
  } cases[] = {
      {{0, 0}, {true, true}, 0},          // nobody claims: channel 0
      {{1, 1}, {true, true}, 0},          // equal: the earlier one
      {{1, 2}, {true, true}, 1},
      {{2, 1}, {true, true}, 0},
      {{0, 3, 2}, {true, true, true}, 1},
      {{1, 2}, {true, false}, 0},         // an inactive channel does not claim
  };
  for (const Case& c : cases) {
    // A new selector for each case keeps the LastActiveChannel of one case out of the next.
    CPointer<CRTSSelectorControl> s(new CRTSSelectorControl);
    // Without a transition time there is no blend, so From and To must name the same channel and
    // its weight must be 1.
    s->fTransitionTime = 0;
    std::vector<CPointer<ScriptedChannel>> keep;
    for (std::size_t i = 0; i < c.priorities.size(); ++i) {
      keep.emplace_back(new ScriptedChannel(static_cast<float>(i), c.priorities[i]));
      keep.back()->Active = c.active[i];
      ASSERT_EQ(s->InsertLayer(keep.back().Get()), QV_OK);
    }
    CRTSSelectorControl::Selection sel;
    ASSERT_EQ(s->SelectChannels(3000, sel), QV_OK);
    EXPECT_EQ(sel.From, c.expected) << c.priorities[0] << " " << c.priorities[1];
    EXPECT_EQ(sel.To, c.expected);
    EXPECT_EQ(sel.Weights[c.expected], 1.0f);
    ASSERT_EQ(s->EvaluateRts(3000), QV_OK);
    EXPECT_EQ(s->LastActiveChannel, c.expected);
    EXPECT_EQ(s->Local.Translate.x, static_cast<float>(c.expected));
  }
}

// Each channel recomputes its priority for the time being claimed, at the
// global frame rate: a channel whose priority rises at 6000 takes over
// from then on.
TEST(RTSSelectorControl, ChannelsUpdateTheirPriorityForTheTime) {
  // Channel 1 starts at priority 0, below channel 0's 1, and jumps to 5 at 6000. Time 6000 itself
  // already belongs to channel 1.
  Rig r = MakeRig({1, 0});
  r.selector->fTransitionTime = 0;
  r.channels[1]->PriorityFrom = 6000;
  r.channels[1]->PriorityAfter = 5.0f;
  for (const auto& [time, expected] : {std::pair<QVTime, std::uint32_t>{3000, 0}, {6000, 1}, {9000, 1}}) {
    CRTSSelectorControl::Selection sel;
    ASSERT_EQ(r.selector->SelectChannels(time, sel), QV_OK);
    EXPECT_EQ(sel.To, expected) << time;
    // Shows that selecting asks the channel for its priority at the selected time; a value left
    // over from an earlier step would give the wrong winner.
    EXPECT_EQ(r.channels[1]->PriorityAskedAt, time);
    EXPECT_EQ(r.channels[1]->PriorityRate, kGlobalFrameRate);
  }
}

TEST(RTSSelectorControl, ALimitDoesNotReplaceAnExactClaim) {
  struct Case {
    int first, second;
    std::uint32_t expected;
  } cases[] = {{3, 1, 0}, {1, 1, 1}, {3, 2, 1}, {2, 1, 1}, {0, 0, 0}};
  for (const Case& c : cases) {
    // Equal priorities leave the decision to the answers. The later channel wins the tie for 1
    // then 1, 3 then 2 and 2 then 1, but a 1 does not displace an earlier 3. Two zeros claim
    // nothing and leave channel 0.
    Rig r = MakeRig({1, 1});
    r.selector->fTransitionTime = 0;
    r.channels[0]->Answer = c.first;
    r.channels[1]->Answer = c.second;
    CRTSSelectorControl::Selection sel;
    ASSERT_EQ(r.selector->SelectChannels(100, sel), QV_OK);
    EXPECT_EQ(sel.From, c.expected) << c.first << " " << c.second;
  }
}

TEST(RTSSelectorControl, BlendsTowardsAChannelTakingOver) {
  // Channel 0 holds the time since 4800 (an exact claim); channel 1 takes
  // over at 6000 with a higher priority. The blend runs over the 1200 ticks
  // before 6000, eased in and out (exponent 2 at strength 50).
  Rig r = MakeRig({1, 0.5f});
  r.channels[0]->Answer = 3;
  r.channels[0]->ReportedStart = 4800;
  r.channels[1]->KeyTime = 6000;
  // The priority of 5 applies to the key at 6000 only. At the current time channel 1 has 0.5
  // against channel 0's 1, so channel 0 remains From throughout.
  r.channels[1]->KeyPriority = 5.0f;
  struct Step {
    QVTime time;
    // The progress is (time - 4800) / 1200. At 5100 it is 0.25, eased to 2 * 0.25^2 = 0.125; at
    // 5700 it is 0.75, eased to 1 - 2 * 0.25^2 = 0.875.
    float weight;
  } steps[] = {{4800, 0.0f}, {5100, 0.125f}, {5400, 0.5f}, {5700, 0.875f}, {6000, 1.0f}};
  for (const Step& s : steps) {
    CRTSSelectorControl::Selection sel;
    ASSERT_EQ(r.selector->SelectChannels(s.time, sel), QV_OK);
    EXPECT_EQ(sel.From, 0u);
    EXPECT_EQ(sel.To, 1u) << s.time;
    EXPECT_EQ(sel.ToTime, 6000);
    EXPECT_FLOAT_EQ(sel.Weights[1], s.weight) << s.time;
    EXPECT_FLOAT_EQ(sel.Weights[0], 1.0f - s.weight) << s.time;
    ASSERT_EQ(r.selector->EvaluateRts(s.time), QV_OK);
    // Channel 0 stands at 0 and channel 1 at 4, so the blended x is 4 times the incoming weight:
    // 0.5 at 5100.
    EXPECT_FLOAT_EQ(r.selector->Local.Translate.x, 4.0f * s.weight) << s.time;
    EXPECT_EQ(r.channels[0]->EvaluatedAt, s.time);
    // The incoming channel is held at its take-over pose.
    EXPECT_EQ(r.channels[1]->EvaluatedAt, 6000);
  }
  // Linear easing.
  r.selector->TransitionType = TT_LINEAR;
  CRTSSelectorControl::Selection sel;
  ASSERT_EQ(r.selector->SelectChannels(5100, sel), QV_OK);
  // 300 of 1200 ticks have passed, and linear easing keeps that 0.25 as it is.
  EXPECT_FLOAT_EQ(sel.Weights[1], 0.25f);
  // No transition time: the claiming channel plays alone.
  r.selector->fTransitionTime = 0;
  ASSERT_EQ(r.selector->SelectChannels(5400, sel), QV_OK);
  EXPECT_EQ(sel.To, 0u);
  EXPECT_EQ(sel.Weights, (std::vector<float>{1.0f, 0.0f}));
  // A take-over beyond the window is not seen yet.
  r.selector->fTransitionTime = 1200;
  // The window from 4000 ends at 5200, before the key at 6000. The transition time is set back
  // first, because with 0 this check would pass for another reason.
  ASSERT_EQ(r.selector->SelectChannels(4000, sel), QV_OK);
  EXPECT_EQ(sel.To, 0u);
  // An inactive channel never takes over.
  r.channels[1]->Active = false;
  // At 5400 the key at 6000 lies inside the window again, so only the Active flag can keep channel
  // 1 out.
  ASSERT_EQ(r.selector->SelectChannels(5400, sel), QV_OK);
  EXPECT_EQ(sel.To, 0u);
}

TEST(RTSSelectorControl, EmptyAndMissingChannels) {
  CPointer<CNode> node = scene_test::MakeNode(u"Bone");
  node->Basis.Translate = CVector3<float>(7, 0, 0);
  CPointer<CRTSSelectorControl> s(new CRTSSelectorControl);
  node->AddControl(s.Get());
  CRTSSelectorControl::Selection sel;
  EXPECT_EQ(s->SelectChannels(0, sel), QV_E_INVALID_ARG);
  // Having no channels is an error for SelectChannels but not for EvaluateRts, which reports that
  // there was nothing to do and still fills Local from the node's basis.
  EXPECT_EQ(s->EvaluateRts(0), QV_NOTHING);
  EXPECT_EQ(s->Local.Translate.x, 7.0f);
  s->Active = false;
  EXPECT_EQ(s->EvaluateRts(0), QV_NOTHING);
  std::int32_t depth = 0;
  DepthProbe probe;
  // The selector is still inactive here, so the depth query has nothing to do either.
  EXPECT_EQ(s->ComputeInputRtsDepth(0, depth, probe), QV_NOTHING);
  s->Active = true;
  EXPECT_EQ(s->InsertLayer(nullptr), QV_E_INVALID_ARG);
  EXPECT_EQ(s->RemoveLayer(nullptr), QV_E_INVALID_ARG);
  CPointer<ScriptedChannel> a(new ScriptedChannel(1)), b(new ScriptedChannel(2));
  a->SetNextControl(b.Get());
  EXPECT_EQ(s->InsertLayer(a.Get()), QV_E_INVALID_ARG);  // chained
  // The link has to be undone first, since a control that has a successor is refused as a channel.
  a->SetNextControl(nullptr);
  ASSERT_EQ(s->InsertLayer(a.Get()), QV_OK);
  EXPECT_EQ(s->SetLayerAt(3, b.Get()), QV_E_INVALID_ARG);
  // Replacing a channel must release the old one completely: it loses both its controlled object
  // and its parent entry. The test's own reference keeps it alive for the checks.
  ASSERT_EQ(s->SetLayerAt(0, b.Get()), QV_OK);
  EXPECT_EQ(a->GetControlledObject(), nullptr);
  EXPECT_FALSE(a->HasParentObjects());
  ASSERT_EQ(s->RemoveLayer(b.Get()), QV_OK);
  EXPECT_EQ(b->GetControlledObject(), nullptr);
  EXPECT_EQ(s->GetLayerCount(), 0u);
}

TEST(RTSSelectorControl, DepthIsAskedOfEveryChannelAtTheLocalTime) {
  Rig r = MakeRig({0, 0, 0});
  r.selector->Frequency = 0.5f;
  std::int32_t depth = 0;
  DepthProbe probe;
  // Frequency 0.5 halves the time before the channels see it: 3001 becomes 1500.5, and 100 in the
  // second query becomes 50.
  ASSERT_EQ(r.selector->ComputeInputRtsDepth(3001, depth, probe), QV_OK);
  for (auto& c : r.channels) EXPECT_EQ(c->DepthAskedAt, 1501);  // 1500.5 rounded away from zero
  // The first failure stops the walk.
  for (auto& c : r.channels) c->DepthAskedAt = -1;
  r.channels[1]->Answer = 99;
  EXPECT_EQ(r.selector->ComputeInputRtsDepth(100, depth, probe), QV_E_BAD_DATA);
  EXPECT_EQ(r.channels[0]->DepthAskedAt, 50);
  EXPECT_EQ(r.channels[2]->DepthAskedAt, -1);
}

TEST(RTSSelectorControl, Members) {
  // Records the order in which members are announced, with group titles in brackets to tell them
  // from member names. Kinds of member without an override here leave no entry, so the list is not
  // the full set.
  struct Recorder : IMemberVisitor {
    std::vector<WString> names;
    WString firstType;
    std::int32_t typeCount = 0;
    void BeginGroup(const WString& title) override { names.push_back(u"[" + title + u"]"); }
    void MemberInt(const WString& name, std::int32_t*, bool) override { names.push_back(name); }
    void MemberUInt(const WString& name, std::uint32_t*, bool) override { names.push_back(name); }
    void MemberEnum(const WString& name, std::int32_t*, const WString* list, std::int32_t count, bool) override {
      names.push_back(name);
      if (name == u"TransitionType") {
        firstType = list[0];
        typeCount = count;
      }
    }
  };
  CPointer<CRTSSelectorControl> s(new CRTSSelectorControl);
  Recorder rec;
  s->DescribeMembers(rec);
  // Guards the slice of five names below, which would run past the end of a shorter list.
  ASSERT_GE(rec.names.size(), 5u);
  // The selector describes its own members first and then hands over to its base class, whose
  // group title comes fifth.
  EXPECT_EQ(std::vector<WString>(rec.names.begin(), rec.names.begin() + 5),
            (std::vector<WString>{u"[CRTSSelectorControl Member]", u"LastActiveChannel", u"fTransitionTime",
                                  u"TransitionType", u"[CRTSControl Member]"}));
  EXPECT_EQ(rec.firstType, u"TT_LINEAR");
  EXPECT_EQ(rec.typeCount, 36);
}

TEST(RTSSelectorControl, MergesKeyTimesByPriority) {
  using V = std::vector<QVTime>;
  using P = std::vector<float>;
  // Two key lists, a and b, each given as parallel times, priorities and ranges, followed by the
  // three lists expected from the merge.
  struct Case {
    const char* name;
    V at;
    P ap;
    V ar;
    V bt;
    P bp;
    V br;
    V times;
    P priorities;
    V ranges;
  } cases[] = {
      {"both empty", {}, {}, {}, {}, {}, {}, {}, {}, {}},
      {"one empty", {}, {}, {}, {0, 50}, {1, 2}, {0, 0}, {0, 50}, {1, 2}, {0, 0}},
      {"tail of higher priority", {0}, {1}, {100}, {600}, {2}, {0}, {0, 600}, {1, 2}, {100, 0}},
      // The winner changes at 600: a range limited to 200; A's later key
      // of lower priority is dropped, B's key under A is skipped.
      {"winner change",
       {0, 1000}, {2, 2}, {7, 7}, {300, 600}, {1, 3}, {0, 0},
       {0, 600}, {2, 3}, {7, 200}},
      {"equal time and priority: B", {0}, {1}, {5}, {0}, {1}, {9}, {0}, {1}, {9}},
  };
  for (const Case& c : cases) {
    V times, ranges;
    P priorities;
    // The 200 is the range given to a key where the winner changes. In that case b's key at 300
    // has priority 1 under a's 2 and is skipped, its key at 600 with 3 wins and gets 200 in place
    // of its own 0, and a's key at 1000 with 2 is dropped. A key taken from the tail after the
    // other list has ended keeps its own range.
    MergeKeyTimes(c.at, c.ap, c.ar, c.bt, c.bp, c.br, 200, times, priorities, ranges);
    EXPECT_EQ(times, c.times) << c.name;
    EXPECT_EQ(priorities, c.priorities) << c.name;
    EXPECT_EQ(ranges, c.ranges) << c.name;
  }

  // Through the control: two keyframe channels at one window time; the
  // stronger one is listed, with its range set to 0.
  CPointer<CRTSSelectorControl> s(new CRTSSelectorControl);
  CPointer<CKeyframeControl> a(new CKeyframeControl), b(new CKeyframeControl);
  for (CKeyframeControl* k : {a.Get(), b.Get()}) {
    k->AddRtsKeyAt(0, CTransform<float>::Identity());
    k->AddRtsKeyAt(6000, CTransform<float>::Identity());
    ASSERT_EQ(s->InsertLayer(k), QV_OK);
  }
  a->Priority = 1.0f;
  b->Priority = 2.0f;
  V times, ranges;
  P priorities;
  // Neither key time, 0 or 6000, lies in the window from 1000 to 1500. Both channels report the
  // window start instead, and the merge keeps only the entry of priority 2.
  ASSERT_EQ(s->CollectKeyTimes(1000, 500, times, priorities, ranges), QV_OK);
  EXPECT_EQ(times, (V{1000}));
  EXPECT_EQ(priorities, (P{2.0f}));
  EXPECT_EQ(ranges, (V{0}));
}

TEST(RTSSelectorControl, SaveLoadSaveKeepsTheBytes) {
  scene_test::Creators();
  RegisterControlClasses();
  CPointer<CNode> root = scene_test::MakeNode(u"Root");
  CPointer<CNode> bone = scene_test::MakeNode(u"Bone");
  root->AttachChild(bone.Get());
  CPointer<CRTSSelectorControl> s(new CRTSSelectorControl);
  bone->AddControl(s.Get());
  CPointer<CKeyframeControl> a(new CKeyframeControl), b(new CKeyframeControl);
  CTransform<float> p = CTransform<float>::Identity();
  a->AddRtsKeyAt(0, p);
  p.Translate = CVector3<float>(0, 3, 0);
  b->AddRtsKeyAt(600, p);
  ASSERT_EQ(s->InsertLayer(a.Get()), QV_OK);
  ASSERT_EQ(s->InsertLayer(b.Get()), QV_OK);
  s->fTransitionTime = 1800;
  s->TransitionType = TT_EASE_OUT;
  {
    // The record ends with the selector's own part: 12 bytes and one id per channel.
    MemStream m(302);
    ASSERT_EQ(s->Save(m.Stream, nullptr), QV_OK);
    const Bytes bytes = m.Written();
    // Transition time, type and channel count take 4 bytes each and the two ids 8 each, 28 bytes
    // in all. The ids must follow channel order.
    const Bytes own = B().I32(1800).I32(TT_EASE_OUT).U32(2).U64(a->GetNorqID()).U64(b->GetNorqID()).v;
    // Makes sure the base class parts come before the selector's own, and keeps the subtraction
    // below within the buffer.
    ASSERT_GT(bytes.size(), own.size());
    EXPECT_EQ(Bytes(bytes.end() - static_cast<std::ptrdiff_t>(own.size()), bytes.end()), own);
    // The announced disk size has to match what Save really writes, byte for byte.
    EXPECT_EQ(s->GetDiskSize(), bytes.size());
  }
  const scene_test::Bytes first = scene_test::SaveRoot(root.Get());
  ASSERT_FALSE(first.empty());
  CStream loaded;
  // Both loads start from the same id, so the second and third saves can be compared exactly.
  ResetUniqueIDs(30000);
  ASSERT_EQ(scene_test::ReadStream(loaded, first), QV_OK);
  auto* r = ObjectCast<CNode>(loaded.GetRootNode(0));
  ASSERT_NE(r, nullptr);
  auto* n = ObjectCast<CNode>(r->GetChild(0));
  ASSERT_NE(n, nullptr);
  auto* ls = ObjectCast<CRTSSelectorControl>(n->GetControl());
  ASSERT_NE(ls, nullptr);
  EXPECT_EQ(ls->fTransitionTime, 1800);
  EXPECT_EQ(ls->TransitionType, TT_EASE_OUT);
  ASSERT_EQ(ls->GetLayerCount(), 2u);
  auto* lb = ObjectCast<CKeyframeControl>(ls->GetLayer(1));
  ASSERT_NE(lb, nullptr);
  ASSERT_EQ(lb->GetParentObjects().size(), 1u);
  // The parent entry has to point to the loaded selector, so it is rebuilt on loading.
  EXPECT_EQ(lb->GetParentObjects()[0], ls);
  // Loaded objects take new ids; from then on the bytes stay the same.
  const scene_test::Bytes second = scene_test::SaveRoot(r);
  EXPECT_EQ(second.size(), first.size());
  CStream again;
  ResetUniqueIDs(30000);
  ASSERT_EQ(scene_test::ReadStream(again, second), QV_OK);
  EXPECT_EQ(scene_test::SaveRoot(again.GetRootNode(0)), second);
}

// The record parts before the selector's own, as files of stream version
// 301 and below hold them.
B OlderParts(std::uint32_t minor) {
  // Each part opens with a pair of version numbers. The last pair is the selector's own, so minor
  // picks the layout that Load expects, and the caller appends the fields of that layout.
  B b;
  b.U32(2).U32(2).U64(41).Wide(u"S");
  b.U32(2).U32(2).U64(0).U64(0).U64(0);
  b.U32(2).U32(5).I32(RT_CLAMP).F32(0.0f).F32(1.0f).F32(1.0f).U8(1).U64(0).U64(0).U32(0);
  b.U32(2).U32(2).I32(SM_DEFAULT_BASIS);
  b.U32(2).U32(minor);
  return b;
}

TEST(RTSSelectorControl, OlderLayouts) {
  struct Case {
    const char* name;
    B record;
    Result result;
    QVTime transition;
    std::int32_t type;
    std::size_t channels;
  } cases[] = {
      {"2.03 ticks", OlderParts(3).I32(1800).I32(TT_LINEAR).U32(1).U64(0), QV_OK, 1800, TT_LINEAR, 1},
      {"2.02 milliseconds", OlderParts(2).F32(200.0f).I32(TT_EASE_IN).U32(2).U64(0).U64(0), QV_OK, 1200, TT_EASE_IN,
       2},
      // Plain rounding of ms x 6, not snapped to frames (a frame is 100 ticks).
      {"2.01 no type", OlderParts(1).F32(20.25f).U32(0), QV_OK, 122, TT_EASE_IN_OUT, 0},
      {"2.00 narrow ids", OlderParts(0).F32(50.0f).U32(2).U32(7).U32(9), QV_OK, 300, TT_EASE_IN_OUT, 2},
      {"2.04 too new", OlderParts(4).I32(0).I32(0).U32(0), QV_E_TOO_NEW, 1200, TT_EASE_IN_OUT, 0},
      {"huge count", OlderParts(3).I32(0).I32(0).U32(0x40000000).U64(0), QV_E_BAD_DATA, 0, 0, 0},
  };
  // Layouts before 2.03 hold the transition as float milliseconds at 6 ticks each: 200 gives 1200,
  // and 20.25 gives 121.5, rounded to 122. Layouts 2.01 and 2.00 hold no type, so TT_EASE_IN_OUT
  // stays. The huge count announces 2^30 ids but brings bytes for only one, and must be refused.
  for (const Case& c : cases) {
    MemStream m(301, c.record.v);
    CPointer<CRTSSelectorControl> s(new CRTSSelectorControl);
    EXPECT_EQ(s->Load(m.Stream, *m.Link, nullptr), c.result) << c.name;
    // For records that are refused only the result code is checked; the remaining columns of those
    // rows are not used.
    if (c.result != QV_OK) continue;
    EXPECT_TRUE(m.AtEnd()) << c.name;
    EXPECT_EQ(s->fTransitionTime, c.transition) << c.name;
    EXPECT_EQ(s->TransitionType, c.type) << c.name;
    EXPECT_EQ(s->GetLayerCount(), c.channels) << c.name;
    // Channels that did not resolve leave the transform at rest.
    s->Local.Translate = CVector3<float>(5, 5, 5);
    // Load alone resolves no references, so the channels are counted but empty. Evaluation then
    // still returns QV_OK, while a selector with no channel slots returns QV_NOTHING.
    EXPECT_EQ(s->EvaluateRts(600), c.channels == 0 ? QV_NOTHING : QV_OK) << c.name;
    EXPECT_EQ(s->Local.Translate, CVector3<float>(0, 0, 0)) << c.name;
  }
  // The narrow ids are queued as references, widened.
  B narrow = OlderParts(0).F32(50.0f).U32(2).U32(7).U32(9);
  MemStream m(301, narrow.v);
  CPointer<CRTSSelectorControl> s(new CRTSSelectorControl);
  ASSERT_EQ(s->Load(m.Stream, *m.Link, nullptr), QV_OK);
  const auto& pending = m.Link->PendingReferences();
  // The base class parts may queue references as well, so only the last two are compared. The size
  // check keeps the unsigned index from wrapping.
  ASSERT_GE(pending.size(), 2u);
  EXPECT_EQ(pending[pending.size() - 2], 7u);
  EXPECT_EQ(pending.back(), 9u);
  // Every shorter record fails with a code.
  for (std::size_t cut = 0; cut < narrow.v.size(); ++cut) {
    MemStream t(301, Bytes(narrow.v.begin(), narrow.v.begin() + static_cast<std::ptrdiff_t>(cut)));
    CPointer<CRTSSelectorControl> x(new CRTSSelectorControl);
    EXPECT_TRUE(Failed(x->Load(t.Stream, *t.Link, nullptr))) << cut;
  }
}

TEST(RTSSelectorControl, CloneAndCopy) {
  Rig r = MakeRig({1, 2});
  r.selector->fTransitionTime = 600;
  r.selector->TransitionType = TT_LINEAR;
  // Set to a value other than 0 so the clone shows that this is playing state, which starts
  // afresh, unlike the two transition settings.
  r.selector->LastActiveChannel = 1;
  CPointer<CBase> out;
  ASSERT_EQ(r.selector->Clone(out), QV_OK);
  auto* c = ObjectCast<CRTSSelectorControl>(out.Get());
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->fTransitionTime, 600);
  EXPECT_EQ(c->TransitionType, TT_LINEAR);
  EXPECT_EQ(c->LastActiveChannel, 0u);
  // A plain clone comes without channels; CloneWithMap is the call that brings them along.
  EXPECT_EQ(c->GetLayerCount(), 0u);

  // Copying onto another class changes nothing.
  std::vector<CPointer<CBase>> displaced;
  CPointer<CKeyframeControl> other(new CKeyframeControl);
  // The class is checked before anything moves, so the source keeps both channels. The failed call
  // also adds nothing to displaced, as the count of 1 after the next copy confirms.
  EXPECT_EQ(r.selector->CopyTo(other.Get(), displaced), QV_E_BAD_DATA);
  EXPECT_EQ(r.selector->GetLayerCount(), 2u);

  // The channels move to the target, and their holder with them.
  CPointer<CRTSSelectorControl> target(new CRTSSelectorControl);
  CPointer<ScriptedChannel> old(new ScriptedChannel(9));
  ASSERT_EQ(target->InsertLayer(old.Get()), QV_OK);
  ASSERT_EQ(r.selector->CopyTo(target.Get(), displaced), QV_OK);
  // The channels are handed over, not shared: the source ends up empty, and each channel has the
  // target as its only parent.
  EXPECT_EQ(r.selector->GetLayerCount(), 0u);
  ASSERT_EQ(target->GetLayerCount(), 2u);
  EXPECT_EQ(target->fTransitionTime, 600);
  ASSERT_EQ(displaced.size(), 1u);
  EXPECT_EQ(displaced[0].Get(), old.Get());
  EXPECT_FALSE(old->HasParentObjects());
  for (auto& ch : r.channels) {
    ASSERT_EQ(ch->GetParentObjects().size(), 1u);
    EXPECT_EQ(ch->GetParentObjects()[0], target.Get());
  }
  // The emptied source can go; the channels do not refer to it.
  ASSERT_EQ(r.node->RemoveControl(r.selector.Get()), QV_OK);
  r.selector.Reset();
  // Follows the parent entries after the source is gone; one left pointing to it would lead into
  // freed memory here.
  for (auto& ch : r.channels) EXPECT_EQ(ch->GetTopParentObject(), target.Get());
}

TEST(RTSSelectorControl, CloneWithMapClonesTheChannels) {
  CPointer<CRTSSelectorControl> s(new CRTSSelectorControl);
  CPointer<CKeyframeControl> k(new CKeyframeControl);
  CTransform<float> p = CTransform<float>::Identity();
  p.Translate = CVector3<float>(2, 0, 0);
  k->AddRtsKeyAt(0, p);
  ASSERT_EQ(s->InsertLayer(k.Get()), QV_OK);
  CloneMap map;
  CPointer<CBase> out;
  ASSERT_EQ(s->CloneWithMap(out, map, nullptr), QV_OK);
  auto* c = ObjectCast<CRTSSelectorControl>(out.Get());
  ASSERT_NE(c, nullptr);
  ASSERT_EQ(c->GetLayerCount(), 1u);
  // The clone must own a separate channel, not a second reference to k.
  EXPECT_NE(c->GetLayer(0), k.Get());
  ASSERT_EQ(c->EvaluateRts(0), QV_OK);
  // The key came along with the cloned channel: its pose at x = 2 plays through the new selector.
  EXPECT_EQ(c->Local.Translate.x, 2.0f);
}

}  // namespace
