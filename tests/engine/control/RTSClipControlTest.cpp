// Clip keys and the clip template: time mapping, clip search, the
// cross-fade between clips, source removal and copying, persistence and
// keys that name no source.
#include <gtest/gtest.h>

#include "../scene/SceneFixtures.h"
#include "ControlTestSupport.h"
#include "qv/control/ControlClasses.h"
#include "qv/control/KeyframeControl.h"
#include "qv/control/RTSClipControl.h"
#include "qv/uniqueid/UniqueId.h"

using namespace QV;

namespace {

// Only x differs from the identity, so a blend of two clips can be checked as a single number.
CTransform<float> At(float x) {
  CTransform<float> t = CTransform<float>::Identity();
  t.Translate = CVector3<float>(x, 0, 0);
  return t;
}

// A source moving along x from `from` at 0 to `to` at `length`.
CPointer<CKeyframeControl> Ramp(float from, float to, QVTime length) {
  CPointer<CKeyframeControl> k(new CKeyframeControl);
  k->AddRtsKeyAt(0, At(from));
  // The last key time is also the length of the source, which a clip key without a length of its
  // own plays in full.
  k->AddRtsKeyAt(length, At(to));
  return k;
}

// Fields not set here keep the defaults of CClipKey. The tests lean on two of them: Length -1,
// which takes the length from the source, and a loop count of one pass.
CClipKey Clip(QVTime time, std::int32_t id, QVTime range = 1200) {
  CClipKey k;
  k.Time = time;
  k.ClipID = id;
  k.TransitionRange = range;
  return k;
}

TEST(ClipKey, SaveLoadAndOlderVersions) {
  CClipKey k = Clip(600, 2, 900);
  k.LoopCount = 2.5f;
  k.Reverse = true;
  k.StartOffset = 30;
  control_test::MemStream out(306);
  ASSERT_EQ(k.Save(out.Stream), QV_OK);
  // The size is fixed by the stream layout. A field added to Save changes it and needs a matching
  // read in Load, or the records after this one are read from the wrong place.
  EXPECT_EQ(out.Written().size(), 78u);
  control_test::MemStream in(306, out.Written());
  CClipKey back;
  ASSERT_EQ(back.Load(in.Stream), QV_OK);
  EXPECT_EQ(back.Time, 600);
  EXPECT_EQ(back.ClipID, 2);
  EXPECT_EQ(back.TransitionRange, 900);
  EXPECT_EQ(back.LoopCount, 2.5f);
  EXPECT_TRUE(back.Reverse);
  EXPECT_EQ(back.StartOffset, 30);

  // Version 1.04: range in milliseconds, a whole loop count, Length in ms.
  control_test::B old;
  old.U32(1).U32(1).I32(0).U32(1).U32(0).I32(TT_LINEAR).F32(50.0f);
  old.U32(1).U32(4).F32(200.0f).I32(1).U32(3).F32(1.0f).U8(0).F32(0.0f).U8(0).I32(0).F32(50.0f).U32(7).I32(500);
  control_test::MemStream legacy(306, old.v);
  CClipKey o;
  ASSERT_EQ(o.Load(legacy.Stream), QV_OK);
  // Six ticks make a millisecond: the stored 200 becomes 1200 here, and the stored length of 500
  // becomes 3000 below.
  EXPECT_EQ(o.TransitionRange, 1200);
  EXPECT_EQ(o.LoopCount, 3.0f);
  EXPECT_EQ(o.Length, 3000);
  EXPECT_EQ(o.Channel, 7u);
  // The load must use up exactly the bytes of the old layout, since further data may follow a key
  // directly.
  EXPECT_TRUE(legacy.AtEnd());
}

// The keys name no source (ClipID -1), because the search looks at key times alone and the time
// mapping works from the Length set on the key.
TEST(ClipTemplate, SearchAndTimeMapping) {
  CPointer<CRTSClipControl> c(new CRTSClipControl);
  for (QVTime t : {0, 1000, 2000}) c->Keys.push_back(Clip(t, -1));
  struct Case {
    QVTime t;
    std::uint32_t hint;
    std::int32_t mode;
    std::uint32_t current, next;
    QVTime remaining;
  };
  // Modes as the cases show them: 1 before the first key, 2 after the last, 3 on a key, 4 between
  // two keys, 5 between two keys when the hint lies past the time. A hint out of range, such as 9,
  // acts like 0. On a key, the remaining time depends on the hint: time 1000 gives 0 from hint 0,
  // but 1000, the gap to the key at 2000, from hint 2.
  const Case cases[] = {
      {1500, 0, 4, 1, 2, 500}, {1000, 0, 3, 1, 1, 0}, {2500, 0, 2, 2, 2, 0},    {-10, 0, 1, 0, 0, 0},
      {1000, 2, 3, 1, 1, 1000}, {500, 2, 5, 0, 1, 500}, {1500, 9, 4, 1, 2, 500},
  };
  for (const Case& k : cases) {
    // The outputs start at values that no case expects, so an output the search fails to write
    // shows up as a mismatch.
    std::uint32_t cur = 77, next = 77;
    QVTime rem = -1;
    EXPECT_EQ(c->FindClipKeyAtTime(k.t, k.hint, cur, next, rem), k.mode) << k.t;
    EXPECT_EQ(cur, k.current) << k.t;
    EXPECT_EQ(next, k.next) << k.t;
    EXPECT_EQ(rem, k.remaining) << k.t;
  }

  // A pass of 1000 ticks.
  CClipKey k = Clip(0, -1);
  k.Length = 1000;
  k.LoopCount = 2.5f;
  // The local time is first limited to the total of all passes, then reduced to a time within one
  // pass. With 2.5 passes, 9000 is cut to 2500 and lands on 500.
  EXPECT_EQ(c->ToSourceTime(400, k), 400);
  EXPECT_EQ(c->ToSourceTime(1400, k), 400);
  EXPECT_EQ(c->ToSourceTime(1000, k), 1000);  // the end of a pass shows its last frame
  EXPECT_EQ(c->ToSourceTime(9000, k), 500);   // held at the end of 2.5 passes
  k.LoopCount = 2.0f;
  // Two whole passes end at 2000, an exact multiple of the length. That must give 1000, the end of
  // the pass, and not wrap to 0, or a finished clip would jump back to its first frame.
  EXPECT_EQ(c->ToSourceTime(9000, k), 1000);
  k.Reverse = true;
  // Reverse mirrors the forward result within the pass: 300 gives 1000 - 300 = 700, and the held
  // end gives 1000 - 1000 = 0.
  EXPECT_EQ(c->ToSourceTime(0, k), 1000);
  EXPECT_EQ(c->ToSourceTime(300, k), 700);
  EXPECT_EQ(c->ToSourceTime(9000, k), 0);
  k.Reverse = false;
  k.Frequency = 2.0f;
  EXPECT_EQ(c->ToSourceTime(300, k), 600);
  // A pass of length 0 is a single frame. It has to be handled before the reduction to one pass,
  // which would divide by zero.
  k.Length = 0;
  EXPECT_EQ(c->ToSourceTime(300, k), 0);
}

// The fixture keeps its own pointers to both sources, so a test can still look at a source after
// the clip control has let go of it.
struct TwoClips {
  CPointer<CNode> node;
  CPointer<CRTSClipControl> clip;
  CPointer<CKeyframeControl> a, b;
};

// Clip 0 plays a ramp from 0 to 6 over 6000 ticks; clip 1, at 6000, holds
// 100, fading in over 1200 ticks.
TwoClips MakeTwoClips() {
  TwoClips t;
  t.node = scene_test::MakeNode(u"Hips");
  t.clip = new CRTSClipControl;
  // The clip control is put on its node before it gets any source, so that AddClip can bind each
  // source to that node; the cross-fade test checks this binding.
  t.node->AddControl(t.clip.Get());
  t.a = Ramp(0, 6, 6000);
  t.b = Ramp(100, 100, 6000);
  // The order of the AddClip calls sets the indexes that ClipID refers to, and the second argument
  // ends up in ControlStatic at the same index. EXPECT is used because ASSERT can't return from a
  // function with a result.
  EXPECT_EQ(t.clip->AddClip(t.a.Get(), false), QV_OK);
  EXPECT_EQ(t.clip->AddClip(t.b.Get(), true), QV_OK);
  EXPECT_EQ(t.clip->SetClipKey(Clip(0, 0)), QV_OK);
  EXPECT_EQ(t.clip->SetClipKey(Clip(6000, 1)), QV_OK);
  return t;
}

TEST(RTSClipControl, CrossFadeBetweenTwoClips) {
  TwoClips t = MakeTwoClips();
  EXPECT_EQ(t.a->GetControlledObject(), t.node.Get());
  struct Case {
    QVTime time;
    float x;
  };
  // Weight 0 at 4800 and 0.5 at 5400 (linear), the second clip alone from 6000.
  const Case cases[] = {{0, 0.0f},     {3000, 3.0f},   {4799, 4.799f}, {4800, 4.8f},
                        {5400, 52.7f}, {5700, 76.425f}, {6000, 100.0f}, {9000, 100.0f}};
  // The fade starts at 6000 - 1200 = 4800. At 5400 the weight is 0.5, so x is 5.4 * 0.5 + 100 *
  // 0.5 = 52.7; at 5700 it is 0.75, giving 5.7 * 0.25 + 75 = 76.425. The outgoing clip keeps
  // moving during the fade.
  for (const Case& c : cases) {
    ASSERT_EQ(t.node->UpdateWorld(c.time, 0, 0.0f, false, WU_NO_DATA_PASS), QV_OK);
    EXPECT_NEAR(t.node->Local.Translate.x, c.x, 1e-3) << c.time;
  }
  ASSERT_EQ(t.clip->EvaluateRts(5400), QV_OK);
  EXPECT_EQ(t.clip->TransitionLength, 1200);
  EXPECT_EQ(t.clip->TransitionRemaining, 600);
  // The incoming clip hasn't started yet at 5400, so it contributes its first frame.
  EXPECT_EQ(t.clip->NextSourceTime, 0);
  // The clip timeline ends with the second clip.
  EXPECT_EQ(t.clip->GetLastKeyTime(), 12000);
}

TEST(RTSClipControl, LoopingClip) {
  TwoClips t = MakeTwoClips();
  CClipKey k = Clip(0, 0);
  k.LoopCount = 3.0f;
  k.Length = 3000;
  // A key at a time already in use replaces the old one: after the second source is removed with
  // its key, a single key is left.
  ASSERT_EQ(t.clip->SetClipKey(k), QV_OK);
  ASSERT_EQ(t.clip->RemoveLayer(t.b.Get()), QV_OK);
  ASSERT_EQ(t.clip->Keys.size(), 1u);
  // The ramp rises by 1 in 1000 ticks and each pass takes 3000. So 4500 and 7500 both fall at 1500
  // into a pass and give 1.5, while 9000 and later times hold the end of the third pass, 3.0.
  for (auto [time, x] : {std::pair<QVTime, float>{1500, 1.5f}, {4500, 1.5f}, {7500, 1.5f}, {9000, 3.0f}, {20000, 3.0f}}) {
    ASSERT_EQ(t.clip->EvaluateRts(time), QV_OK);
    EXPECT_NEAR(t.clip->Local.Translate.x, x, 1e-4) << time;
  }
  EXPECT_EQ(t.clip->GetLastKeyTime(), 9000);
  // A loop count of 0 means that the clip never ends, so the timeline has no last key time.
  k.LoopCount = 0.0f;
  t.clip->SetClipKey(k);
  EXPECT_EQ(t.clip->GetLastKeyTime(), kUnboundedTime);
}

TEST(RTSClipControl, RemovingASourceRenumbersTheKeys) {
  CPointer<CNode> node = scene_test::MakeNode(u"N");
  CPointer<CRTSClipControl> c(new CRTSClipControl);
  node->AddControl(c.Get());
  CPointer<CKeyframeControl> s[3] = {Ramp(0, 1, 100), Ramp(0, 1, 100), Ramp(0, 1, 100)};
  for (auto& x : s) ASSERT_EQ(c->AddClip(x.Get(), false), QV_OK);
  // Source 1 is named by the keys at 1000 and 3000. Removing it deletes both, and the key at 2000
  // must change its ClipID from 2 to 1, because the source behind it moves down one place.
  const std::int32_t ids[] = {0, 1, 2, 1};
  for (int i = 0; i < 4; ++i) c->SetClipKey(Clip(i * 1000, ids[i]));
  ASSERT_EQ(c->RemoveLayer(s[1].Get()), QV_OK);
  ASSERT_EQ(c->Keys.size(), 2u);
  EXPECT_EQ(c->Keys[0].ClipID, 0);
  EXPECT_EQ(c->Keys[1].ClipID, 1);
  EXPECT_EQ(c->Keys[1].Time, 2000);
  // ControlStatic runs parallel to Layers and must lose the entry of the removed source too, or
  // later flags would belong to the wrong source.
  EXPECT_EQ(c->ControlStatic.size(), 2u);
  EXPECT_EQ(s[1]->GetControlledObject(), nullptr);
  EXPECT_EQ(c->RemoveLayer(s[1].Get()), QV_E_INVALID_ARG);
  // A source bound to another object is refused.
  CPointer<CNode> other = scene_test::MakeNode(u"O");
  CPointer<CKeyframeControl> bound = Ramp(0, 1, 100);
  other->AddControl(bound.Get());
  // The refused source already drives another node, and a source can't serve a clip control that
  // is on a different object.
  EXPECT_EQ(c->AddClip(bound.Get(), false), QV_E_INVALID_ARG);
  // Only two layers are left, so index 5 is past the end; SetLayerAt does not grow the list.
  EXPECT_EQ(c->SetLayerAt(5, s[1].Get()), QV_E_INVALID_ARG);
}

TEST(RTSClipControl, CopyMovesTheSources) {
  TwoClips t = MakeTwoClips();
  CPointer<CRTSClipControl> to(new CRTSClipControl);
  // The target starts with a source of its own, so the copy has something to displace. Displaced
  // sources are handed back to the caller through the vector.
  CPointer<CKeyframeControl> old = Ramp(0, 1, 10);
  ASSERT_EQ(to->AddClip(old.Get(), false), QV_OK);
  std::vector<CPointer<CBase>> displaced;
  ASSERT_EQ(t.clip->CopyTo(to.Get(), displaced), QV_OK);
  EXPECT_EQ(t.clip->Layers.size(), 0u);
  ASSERT_EQ(to->Layers.size(), 2u);
  EXPECT_EQ(to->Layers[0].Get(), t.a.Get());
  EXPECT_EQ(to->Keys.size(), 2u);
  EXPECT_EQ(t.clip->Keys.size(), 2u);  // keys are copied, not moved
  ASSERT_EQ(displaced.size(), 1u);
  EXPECT_EQ(displaced[0].Get(), old.Get());
  // The parent lists follow: the moved sources name their new owner only,
  // the displaced one no owner, so the old owner can go away safely.
  EXPECT_EQ(t.a->GetParentObjects(), (std::vector<CControl*>{to.Get()}));
  EXPECT_TRUE(old->GetParentObjects().empty());
  t.node->RemoveControl(t.clip.Get());
  // With the old owner gone, the target must still be able to remove a moved source, along with
  // its key and its parent entry.
  t.clip.Reset();
  ASSERT_EQ(to->RemoveLayer(t.b.Get()), QV_OK);
  EXPECT_EQ(to->Keys.size(), 1u);
  EXPECT_TRUE(t.b->GetParentObjects().empty());
  // The earlier clip control has been given up, so a new pair supplies the control for the last
  // check, where the target is of a class that can't take clips.
  TwoClips u = MakeTwoClips();
  t.clip = u.clip;
  CPointer<CKeyframeControl> plain(new CKeyframeControl);
  EXPECT_EQ(t.clip->CopyTo(plain.Get(), displaced), QV_E_BAD_DATA);
}

TEST(RTSClipControl, KeysNamingNoSourceAreRefused) {
  CPointer<CNode> node = scene_test::MakeNode(u"N");
  CPointer<CRTSClipControl> c(new CRTSClipControl);
  node->AddControl(c.Get());
  // SetClipKey stores a ClipID that no source matches, so each method that uses the key has to
  // check the index for itself, both past the end (5) and negative (-1).
  c->SetClipKey(Clip(0, 5));
  EXPECT_EQ(c->EvaluateRts(100), QV_E_BAD_DATA);
  EXPECT_FALSE(c->IsChangingAt(100));
  c->Keys[0].ClipID = -1;
  EXPECT_EQ(c->EvaluateRts(100), QV_E_BAD_DATA);
  // With no source to ask, the answer is the control's own priority.
  EXPECT_EQ(c->GetPriorityAt(100), c->Priority);
  EXPECT_EQ(c->GetLastKeyTime(), 0);  // a pass of no source has no length
}

TEST(RTSClipControl, SaveLoadSaveKeepsTheBytes) {
  scene_test::Creators();
  RegisterControlClasses();
  TwoClips t = MakeTwoClips();
  t.clip->UpdateType = SINGLE_FRAME_TO_KEY;
  CPointer<CNode> root = scene_test::MakeNode(u"Root");
  root->AttachChild(t.node.Get());
  const scene_test::Bytes first = scene_test::SaveRoot(root.Get());
  ASSERT_FALSE(first.empty());
  CStream loaded;
  // The ID counter is set to the same value before both reads, so the objects of the two loads get
  // matching IDs. The byte comparison at the end relies on that. The first save comes from objects
  // that were numbered otherwise, so it is compared by size alone.
  ResetUniqueIDs(30000);
  ASSERT_EQ(scene_test::ReadStream(loaded, first), QV_OK);
  auto* r = ObjectCast<CNode>(loaded.GetRootNode(0));
  ASSERT_NE(r, nullptr);
  auto* node = ObjectCast<CNode>(r->GetChild(0));
  ASSERT_NE(node, nullptr);
  auto* clip = ObjectCast<CRTSClipControl>(node->GetControl());
  ASSERT_NE(clip, nullptr);
  ASSERT_EQ(clip->Layers.size(), 2u);
  // Sources are stored as links, so a non-null layer shows that the link was resolved after the
  // read.
  ASSERT_NE(clip->Layers[1].Get(), nullptr);
  EXPECT_EQ(clip->Keys.size(), 2u);
  EXPECT_EQ(clip->ControlStatic, (std::vector<bool>{false, true}));
  EXPECT_EQ(clip->UpdateType, SINGLE_FRAME_TO_KEY);
  const scene_test::Bytes second = scene_test::SaveRoot(r);
  EXPECT_EQ(second.size(), first.size());
  CStream again;
  ResetUniqueIDs(30000);
  ASSERT_EQ(scene_test::ReadStream(again, second), QV_OK);
  EXPECT_EQ(scene_test::SaveRoot(again.GetRootNode(0)), second);
}

TEST(ClipTemplate, MoreMappingCases) {
  CPointer<CRTSClipControl> c(new CRTSClipControl);
  CClipKey k = Clip(0, -1);
  k.Length = 6000;
  k.LoopCount = 2.0f;
  const std::pair<QVTime, QVTime> forward[] = {{3000, 3000}, {6000, 6000}, {9000, 3000}, {12000, 6000}, {20000, 6000}};
  // With two passes of 6000, 9000 falls 3000 into the second pass, while 12000 and later hold the
  // end at 6000.
  for (auto [local, source] : forward) EXPECT_EQ(c->ToSourceTime(local, k), source) << local;
  k.Reverse = true;
  const std::pair<QVTime, QVTime> reversed[] = {{0, 6000}, {1500, 4500}, {6000, 0}, {13000, 0}};
  for (auto [local, source] : reversed) EXPECT_EQ(c->ToSourceTime(local, k), source) << local;
  k.Reverse = false;
  k.LoopCount = 1.5f;
  // One and a half passes end at 9000, which is 3000 into the second pass, and any later time
  // stays there.
  EXPECT_EQ(c->ToSourceTime(50000, k), 3000);
  k.LoopCount = 1.0f;
  k.Frequency = 2.0f;
  EXPECT_EQ(c->ToSourceTime(1000, k), 2000);

  // The source's own length: last key 3000 at frequency 2.
  CPointer<CKeyframeControl> s = Ramp(0, 1, 3000);
  s->Frequency = 2.0f;
  ASSERT_EQ(c->AddClip(s.Get(), false), QV_OK);
  CClipKey own = Clip(0, 0);
  // The key has no length of its own, so the source's length counts: its last key at 3000, played
  // at double speed, is reached after 1500 ticks.
  EXPECT_EQ(c->GetClipLength(own, nullptr), 1500);

  for (QVTime t : {0, 10, 20}) c->Keys.push_back(Clip(t, 0));
  std::uint32_t cur = 0, next = 0;
  QVTime rem = 0;
  EXPECT_EQ(c->FindClipKeyAtTime(10, 2, cur, next, rem), CS_ON_KEY);
  EXPECT_EQ(cur, 1u);
  EXPECT_EQ(next, 1u);
  // Found back from hint 2, the remaining time is the gap to that next key: 20 - 10.
  EXPECT_EQ(rem, 10);
}

TEST(RTSClipControl, ShortGapsAndSingleFrameClips) {
  TwoClips t = MakeTwoClips();
  // Clips 1000 apart: the fade takes the whole gap.
  t.clip->Keys[1].Time = 1000;
  ASSERT_EQ(t.clip->EvaluateRts(500), QV_OK);
  EXPECT_EQ(t.clip->TransitionLength, 1000);
  // The wanted range of 1200 is cut to the 1000 ticks between the clips, so 500 is halfway: 0.5 +
  // 99.5 * 0.5 = 50.25.
  EXPECT_NEAR(t.clip->Local.Translate.x, 0.5f + (100 - 0.5f) * 0.5f, 1e-3);

  // A single-frame clip at 10000 after a clip that ends at 6000.
  t.clip->Keys[1].Time = 10000;
  t.clip->Keys[1].Length = 0;
  // In this mode the fade into a single-frame clip ignores the key's range of 1200 and fills the
  // gap from the end of the clip before it, 6000, to the key at 10000. At 8000 the first clip is
  // held at 6 and the weight is 0.5, so x is 53.
  t.clip->UpdateType = SINGLE_FRAME_TO_KEY;
  ASSERT_EQ(t.clip->EvaluateRts(8000), QV_OK);
  EXPECT_EQ(t.clip->TransitionLength, 4000);
  EXPECT_NEAR(t.clip->Local.Translate.x, 6.0f + (100 - 6.0f) * 0.5f, 1e-3);
}

TEST(ClipTemplate, MergeDuplicateSources) {
  CPointer<CRTSClipControl> c(new CRTSClipControl);
  CPointer<CKeyframeControl> a = Ramp(0, 1, 100), b = Ramp(0, 1, 100);
  c->Layers = {CPointer<CControl>(a.Get()), CPointer<CControl>(b.Get()), CPointer<CControl>(a.Get()),
               CPointer<CControl>(b.Get())};
  c->ControlStatic = {false, true, false, true};
  for (int i = 0; i < 4; ++i) c->Keys.push_back(Clip(i * 100, i));
  // Merging keeps the first place of each source and sends the keys to it: ClipIDs 2 and 3 become
  // 0 and 1. The flags shrink with the layers.
  c->MergeDuplicateClips();
  ASSERT_EQ(c->Layers.size(), 2u);
  EXPECT_EQ(c->Layers[0].Get(), a.Get());
  EXPECT_EQ(c->Layers[1].Get(), b.Get());
  const std::int32_t want[] = {0, 1, 0, 1};
  for (int i = 0; i < 4; ++i) EXPECT_EQ(c->Keys[i].ClipID, want[i]);
  EXPECT_EQ(c->ControlStatic, (std::vector<bool>{false, true}));
  // The layers were filled in directly and not through AddClip, so the list is emptied by hand
  // before the control is destroyed.
  c->Layers.clear();
}

}  // namespace

namespace {

// A source whose state record carries a number.
class StatefulSource : public CKeyframeControl {
 public:
  // The record stands for what the source puts out. Two records count as the same if they are of
  // this kind and hold the same number.
  class Record : public ControlState {
   public:
    explicit Record(int id) : ControlState(7), Id(id) {}
    bool IsSameState(const ControlState* o) const override {
      // The null and kind tests must come before the cast, since the clip control may compare
      // against no record or one of another kind.
      return o != nullptr && o->GetKind() == 7 && static_cast<const Record*>(o)->Id == Id;
    }
    int Id;
  };
  // Each call makes a new record, and whoever asked for it has to release it.
  ControlState* GetRtsState() override { return new Record(Id); }
  int Id = 0;
};

// IsChangingAt builds a record for the given time and compares it with the one kept in State,
// which it replaces on a difference. Each answer therefore depends on the calls before it, and the
// order of the checks matters.
TEST(RTSClipControl, StateRecordTellsWhetherTheOutputCanChange) {
  TwoClips t = MakeTwoClips();
  // No earlier record: the first answer is true, then the same single clip
  // of an unchanging source without a record of its own answers false.
  EXPECT_TRUE(t.clip->IsChangingAt(1000));
  EXPECT_FALSE(t.clip->IsChangingAt(2000));
  // The answer is false even inside the fade, because plain keyframe sources supply no record that
  // could differ.
  EXPECT_FALSE(t.clip->IsChangingAt(5400));
  ControlState* s = t.clip->GetRtsState();
  ASSERT_NE(s, nullptr);
  // The new record equals the kept one but belongs to the caller, hence the Release that follows.
  EXPECT_TRUE(s->IsSameState(t.clip->State));
  s->Release();
  // Marking the control as modified drops the kept record, so the next question is answered with
  // true whatever the time.
  t.clip->SetModified(true);
  EXPECT_EQ(t.clip->State, nullptr);
  EXPECT_TRUE(t.clip->IsChangingAt(7000));
  // Without keys a held record is dropped once.
  t.clip->Keys.clear();
  EXPECT_TRUE(t.clip->IsChangingAt(7000));
  EXPECT_FALSE(t.clip->IsChangingAt(7000));

  // Sources with records: the record follows the clips in force.
  CPointer<CNode> node = scene_test::MakeNode(u"N");
  CPointer<CRTSClipControl> c(new CRTSClipControl);
  node->AddControl(c.Get());
  CPointer<StatefulSource> a(new StatefulSource), b(new StatefulSource);
  a->Id = 1;
  b->Id = 2;
  for (auto* x : {a.Get(), b.Get()}) {
    x->AddRtsKeyAt(0, At(0));
    x->AddRtsKeyAt(6000, At(1));
    ASSERT_EQ(c->AddClip(x, false), QV_OK);
  }
  c->SetClipKey(Clip(0, 0));
  c->SetClipKey(Clip(6000, 1));
  // At 1000 and 2000 the record covers the first source, at 5400 and 5500 both, as the fade runs
  // from 4800 to 6000, and from 7000 the second alone. The answer is true at the first time in
  // each of these stretches.
  const std::pair<QVTime, bool> steps[] = {{1000, true},  {2000, false}, {5400, true},
                                           {5500, false}, {7000, true},  {8000, false}};
  for (auto [time, changing] : steps) EXPECT_EQ(c->IsChangingAt(time), changing) << time;
  // The same clip is in force at 8000, but its source now gives a different record, and that alone
  // counts as a change.
  b->Id = 3;
  EXPECT_TRUE(c->IsChangingAt(8000));
  c->SetChangedForClipLoop(true);
  EXPECT_EQ(c->State, nullptr);
}

TEST(RTSClipControl, Priorities) {
  TwoClips t = MakeTwoClips();
  // The first clip adds up to 1 + 2 = 3 and the second to 0 + 5 = 5, so the sums show which clip
  // was used and that the source's share was counted.
  t.clip->Keys[0].Priority = 2.0f;
  t.clip->Keys[1].Priority = 5.0f;
  t.a->Priority = 1.0f;

  // The clip in force gives its source's priority plus its own.
  ASSERT_EQ(t.clip->UpdatePriority(3000, 60.0f), QV_OK);
  EXPECT_EQ(t.clip->Priority, 3.0f);
  ASSERT_EQ(t.clip->UpdatePriority(7000, 60.0f), QV_OK);
  EXPECT_EQ(t.clip->Priority, 5.0f);
  ASSERT_EQ(t.clip->UpdatePriority(13000, 60.0f), QV_OK);  // after the last clip's end
  EXPECT_EQ(t.clip->Priority, 0.0f);
  // Persist keeps the last clip's claim alive past its end at 12000; without it the priority there
  // is 0.
  t.clip->Keys[1].Persist = true;
  ASSERT_EQ(t.clip->UpdatePriority(13000, 60.0f), QV_OK);
  EXPECT_EQ(t.clip->Priority, 5.0f);
  t.clip->Keys[1].Persist = false;

  struct Case {
    QVTime time;
    float p;
    int answer;
    QVTime from, until;
    float pAfter;
  };
  // The answer 3 comes with the key's own 2, not the sum of 3, and from set to the start of the
  // clip. An incoming 4 is higher than that 2, so the question passes to the source, and all three
  // values come back untouched.
  const Case cases[] = {
      {3000, 0.0f, 3, 0, kUnboundedTime, 2.0f},       // the clip's own priority takes over
      {3000, 4.0f, 0, -1, kUnboundedTime, 4.0f},      // asked of the source, which yields
      {13000, 0.0f, 1, 12000, 13000, 0.0f},           // after the end: a limit
      {13000, 7.0f, 0, -1, kUnboundedTime, 7.0f},
  };
  for (const Case& c : cases) {
    // These start values mean that no limit is known yet, and they let the checks see whether a
    // call left them alone.
    QVTime from = -1, until = kUnboundedTime;
    float p = c.p;
    EXPECT_EQ(t.clip->QueryPriority(c.time, from, until, p), c.answer) << c.time << " " << c.p;
    EXPECT_EQ(from, c.from) << c.time << " " << c.p;
    EXPECT_EQ(until, c.until) << c.time << " " << c.p;
    EXPECT_EQ(p, c.pAfter) << c.time << " " << c.p;
  }
  // Before the first clip: a limit at its start.
  t.clip->Keys[0].Time = 1000;
  QVTime from = -1, until = kUnboundedTime;
  float p = 0.0f;
  EXPECT_EQ(t.clip->QueryPriority(500, from, until, p), 1);
  EXPECT_EQ(until, 1000);
  t.clip->Keys[0].Time = 0;

  // Key times with priorities over both clips.
  std::vector<QVTime> times, ranges;
  std::vector<float> priorities;
  t.clip->CollectClipPriorityKeys(0, 60.0f, 12000, times, priorities, ranges);
  EXPECT_EQ(times, (std::vector<QVTime>{0, 6000, 12000}));
  // The last entry marks the end of the second clip at 12000, where the priority drops to 0
  // because Persist is off.
  EXPECT_EQ(priorities, (std::vector<float>{3.0f, 5.0f, 0.0f}));
  EXPECT_EQ(ranges, (std::vector<QVTime>{1200, 1200, 1200}));

  // Where the pass holding a time starts.
  CClipKey k = Clip(0, 0);
  k.Length = 1000;
  k.LoopCount = 3.0f;
  EXPECT_EQ(t.clip->GetLoopStartOffset(1500, k), 1500);
  EXPECT_EQ(t.clip->GetLoopStartOffset(5000, k), 2000);
  k.LoopCount = 0.0f;
  EXPECT_EQ(t.clip->GetLoopStartOffset(5000, k), 5000);

  // Inactive: nothing claimed.
  t.clip->Active = false;
  EXPECT_EQ(t.clip->UpdatePriority(3000, 60.0f), QV_NOTHING);
  EXPECT_EQ(t.clip->Priority, 0.0f);
  from = -1;
  p = 0.0f;
  EXPECT_EQ(t.clip->QueryPriority(3000, from, until, p), 0);
  times.clear();
  t.clip->CollectClipPriorityKeys(0, 60.0f, 12000, times, priorities, ranges);
  EXPECT_TRUE(times.empty());
  t.clip->Active = true;

  // Keys that name no source claim nothing through a source.
  t.clip->Keys[0].ClipID = 9;
  ASSERT_EQ(t.clip->UpdatePriority(3000, 60.0f), QV_NOTHING);
  EXPECT_EQ(t.clip->Priority, 0.0f);
  from = -1;
  // A priority of 4 is above the key's own 2, so the key can't answer by itself and the call
  // reaches the step that needs the missing source.
  p = 4.0f;
  EXPECT_EQ(t.clip->QueryPriority(3000, from, until, p), 0);
  std::int32_t depth = 0;
  DepthProbe probe;
  // A clip without a source adds no depth to follow, and that is not an error.
  EXPECT_EQ(t.clip->ComputeInputRtsDepth(3000, depth, probe), QV_OK);
  t.clip->Keys[0].ClipID = 0;

  // Frequency 0 on a key or on the control divides nothing.
  t.clip->Keys[0].Frequency = 0.0f;
  // A speed of 0 is taken as normal speed: the source's 6000 ticks count unscaled.
  EXPECT_EQ(t.clip->GetClipEndTime(0), 6000);
  ASSERT_EQ(t.clip->EvaluateRts(3000), QV_OK);
  t.clip->Frequency = 0.0f;
  from = -1;
  until = kUnboundedTime;
  p = 0.0f;
  EXPECT_EQ(t.clip->QueryPriority(3000, from, until, p), 3);
  EXPECT_EQ(until, kUnboundedTime);
  ASSERT_EQ(t.clip->UpdatePriority(3000, 0.0f), QV_OK);
  // All three lists are emptied, as priorities and ranges still hold entries of the first
  // collection and the sizes are compared afterwards.
  times.clear();
  priorities.clear();
  ranges.clear();
  t.clip->CollectClipPriorityKeys(0, 0.0f, 12000, times, priorities, ranges);
  EXPECT_EQ(times.size(), priorities.size());
}

// ---------------------------------------------------------------- older layouts

using control_test::B;

// Object, world-object, control (2.05) and transform-control (2.02) parts
// of a version-301 stream.
B OlderRtsParts() {
  B b;
  // The parts are written from the base class down to the transform control, each opening with its
  // own version pair. Load reads them in the same order, so a clip record can only be appended
  // after all four.
  b.U32(2).U32(2).U64(41).Wide(u"C");
  b.U32(2).U32(2).U64(0).U64(0).U64(0);
  b.U32(2).U32(5).I32(RT_CLAMP).F32(0.0f).F32(1.0f).F32(1.0f).U8(1).U64(0).U64(0).U32(0);
  b.U32(2).U32(2).I32(SM_DEFAULT_BASIS);
  return b;
}

Result LoadOlder(const B& record, CPointer<CRTSClipControl>& out) {
  control_test::MemStream s(301, record.v);
  out = new CRTSClipControl;
  // The links are never resolved here, so the stored source IDs yield layers in the right number
  // but without a control. PostLoad runs only after a successful load and has to cope with empty
  // layers.
  const Result r = out->Load(s.Stream, *s.Link, nullptr);
  if (r == QV_OK) {
    EXPECT_TRUE(s.AtEnd());
    EXPECT_EQ(out->PostLoad(s.Stream), QV_OK);
  }
  return r;
}

TEST(RTSClipControlLegacy, OlderClipRecords) {
  CPointer<CRTSClipControl> c;
  {
    // 2.00: 32-bit ids, 24-byte records with their own times, no flags.
    B rec = OlderRtsParts();
    rec.U32(2).U32(0).U32(2).U32(7).U32(8);
    rec.U32(2);
    // Six 4-byte fields make the 24 bytes. The time is already in ticks, while the range is in
    // milliseconds: 200 becomes 1200.
    rec.F32(0.0f).F32(200.0f).U32(0).U32(0).U32(0).F32(0.0f);
    rec.F32(6000.4f).F32(100.0f).U32(1).U32(3).U32(0).F32(0.0f);
    ASSERT_EQ(LoadOlder(rec, c), QV_OK);
    EXPECT_EQ(c->Layers.size(), 2u);
    EXPECT_EQ(c->ControlStatic, (std::vector<bool>{false, false}));
    ASSERT_EQ(c->Keys.size(), 2u);
    EXPECT_EQ(c->Keys[0].TransitionRange, 1200);
    // The stored loop count was 0, which this old layout reads as one pass and not as endless
    // play.
    EXPECT_EQ(c->Keys[0].LoopCount, 1.0f);
    // The stored time is a float, and 6000.4 comes out as the whole tick 6000.
    EXPECT_EQ(c->Keys[1].Time, 6000);
    EXPECT_EQ(c->Keys[1].TransitionRange, 600);
    EXPECT_EQ(c->Keys[1].ClipID, 1);
    EXPECT_EQ(c->Keys[1].LoopCount, 3.0f);
    // Records of this layout yield no length, so the key falls back to that of its source.
    EXPECT_EQ(c->Keys[1].Length, -1);
  }
  {
    // 2.02: times in milliseconds, 36-byte blocks, flags.
    B rec = OlderRtsParts();
    rec.U32(2).U32(2).U32(2).U32(7).U32(8);
    rec.U32(2).F32(1000.0f).F32(0.0f);  // stored out of order
    rec.U32(2);
    // Records pair with the key times by position, so this one belongs to 1000 ms. Sorting has to
    // move time and record together, which is why it ends up as the second key, at 6000 ticks.
    rec.F32(1.0f).I32(1).U32(2).F32(0).F32(0).F32(200.0f).F32(3.0f).F32(1.0f).U8(1).U8(0).U8(0).U8(0);
    rec.F32(2.0f).I32(0).U32(1).F32(0).F32(0).F32(100.0f).F32(0.0f).F32(1.0f).U8(0).U8(0).U8(0).U8(0);
    // These flags go with the sources, not the keys, so sorting the keys must leave their order
    // alone.
    rec.U32(2).U8(0).U8(1);
    ASSERT_EQ(LoadOlder(rec, c), QV_OK);
    ASSERT_EQ(c->Keys.size(), 2u);
    EXPECT_EQ(c->Keys[0].Time, 0);  // sorted
    EXPECT_EQ(c->Keys[0].Frequency, 2.0f);
    EXPECT_EQ(c->Keys[0].TransitionRange, 600);
    EXPECT_EQ(c->Keys[1].Time, 6000);
    EXPECT_EQ(c->Keys[1].ClipID, 1);
    EXPECT_EQ(c->Keys[1].LoopCount, 2.0f);
    EXPECT_EQ(c->Keys[1].TransitionRange, 1200);
    EXPECT_EQ(c->Keys[1].Priority, 3.0f);
    EXPECT_TRUE(c->Keys[1].Persist);
    EXPECT_EQ(c->ControlStatic, (std::vector<bool>{false, true}));
  }
  {
    // 2.04 and 2.05: 64-bit ids, versioned records (2.01 and 2.02).
    for (std::uint32_t minor : {4u, 5u}) {
      B rec = OlderRtsParts();
      rec.U32(2).U32(minor).U32(1).U64(7);
      rec.U32(1);
      // The key time changed from a float to an integer between the two layouts; both hold 500 ms,
      // that is 3000 ticks.
      if (minor == 4)
        rec.F32(500.0f);
      else
        rec.I32(500);
      rec.U32(1);
      rec.U32(2).U32(minor == 4 ? 1 : 2).F32(2.0f).I32(0).U32(1).I32(10).I32(20).I32(100).F32(4.0f).I32(30);
      rec.U8(0).I32(TT_EASE_IN).U8(1);
      if (minor == 5) rec.I32(0).I32(TT_EASE_OUT).F32(70.0f);
      rec.U32(1).U8(1);
      ASSERT_EQ(LoadOlder(rec, c), QV_OK) << minor;
      ASSERT_EQ(c->Keys.size(), 1u);
      const CClipKey& k = c->Keys[0];
      EXPECT_EQ(k.Time, 3000) << minor;
      EXPECT_EQ(k.Frequency, 2.0f);
      EXPECT_EQ(k.TransitionRange, 600);
      EXPECT_EQ(k.Priority, 4.0f);
      EXPECT_EQ(k.TransitionType, TT_EASE_IN);
      EXPECT_TRUE(k.Reverse);
      // Records of the earlier layout have no time-warp fields, so the key must end up with the
      // defaults, linear and 50.
      EXPECT_EQ(k.TimeWarpType, minor == 5 ? TT_EASE_OUT : TT_LINEAR);
      EXPECT_EQ(k.TimeWarpStrength, minor == 5 ? 70.0f : 50.0f);
      EXPECT_EQ(c->ControlStatic, std::vector<bool>{true});
    }
  }
}

TEST(RTSClipControlLegacy, LengthOffsetsOfOlderKeysAreFolded) {
  // 2.06 with clip keys of version 1.02, which keep a length offset.
  auto key = [](QVTime ms, std::int32_t offset) {
    B k;
    k.U32(1).U32(1).I32(ms).U32(1).U32(0).I32(TT_LINEAR).F32(50.0f);
    k.U32(1).U32(2).F32(200.0f).I32(0).U32(1).U32(0).U32(0).I32(offset);
    k.F32(1.0f).U8(0).F32(0.0f).U8(0).I32(TT_LINEAR).F32(50.0f).U32(0);
    return k;
  };
  B rec = OlderRtsParts();
  rec.U32(2).U32(6).U32(1).U64(7).U32(1).U8(0);
  rec.U32(2).Append(key(0, 0)).Append(key(6000, 300));
  // LoadOlder isn't used, because a source has to be put into the layer between Load and PostLoad.
  control_test::MemStream s(301, rec.v);
  CPointer<CRTSClipControl> c(new CRTSClipControl);
  ASSERT_EQ(c->Load(s.Stream, *s.Link, nullptr), QV_OK);
  EXPECT_TRUE(s.AtEnd());
  CPointer<CKeyframeControl> source = Ramp(0, 1, 6000);
  // Folding an offset needs the length of the source, 6000 here, so the layer must be filled
  // before PostLoad runs.
  c->Layers[0].Reset(source.Get());
  ASSERT_EQ(c->PostLoad(s.Stream), QV_OK);
  ASSERT_EQ(c->Keys.size(), 2u);
  EXPECT_EQ(c->Keys[0].Length, -1);
  // The source's 6000 plus the offset of 300. The offset is then set to 0 so that it can't be
  // added again, and a key whose offset was 0 keeps -1 and goes on following its source.
  EXPECT_EQ(c->Keys[1].Length, 6300);
  EXPECT_EQ(c->Keys[1].LengthOffset, 0);
  c->Layers[0].Reset();
}

TEST(RTSClipControlLegacy, DamagedAndNewerRecords) {
  CPointer<CRTSClipControl> c;
  B newer = OlderRtsParts();
  newer.U32(2).U32(9);
  EXPECT_EQ(LoadOlder(newer, c), QV_E_TOO_NEW);
  // More records than key times.
  B more = OlderRtsParts();
  // One key time is followed by a count of two records. The second would have no time, so the load
  // stops with an error.
  more.U32(2).U32(2).U32(0).U32(1).F32(0.0f).U32(2);
  EXPECT_EQ(LoadOlder(more, c), QV_E_BAD_DATA);
  // A source count past the bytes.
  B many = OlderRtsParts();
  // At 4 bytes for each ID this count needs 2^32 bytes, which wraps to 0 in 32 bits. It has to be
  // checked against the bytes left before any list is sized by it.
  many.U32(2).U32(0).U32(0x40000000).U32(1);
  EXPECT_EQ(LoadOlder(many, c), QV_E_BAD_DATA);
  // Records cut short.
  B cut = OlderRtsParts();
  cut.U32(2).U32(0).U32(0).U32(3).F32(0.0f).F32(0.0f);
  // The load has to fail, but which error it gives for a record cut short is left open.
  EXPECT_NE(LoadOlder(cut, c), QV_OK);
  B cut36 = OlderRtsParts();
  cut36.U32(2).U32(3).U32(0).U32(1).F32(0.0f).U32(1).F32(1.0f).I32(0);
  EXPECT_NE(LoadOlder(cut36, c), QV_OK);
}

}  // namespace

namespace {

// A source that is defined only up to a time and stands in for any control.
class PartialSource : public CKeyframeControl {
 public:
  // The time asked about is the source's own time, not that of the clip control.
  bool IsDefinedAt(QVTime time) const override { return time <= DefinedUntil; }
  bool CanControl(CTelra*) const override { return true; }
  QVTime DefinedUntil = kUnboundedTime;
};

TEST(ClipTemplate, DefinedClipsAndComparison) {
  CPointer<CRTSClipControl> c(new CRTSClipControl), d(new CRTSClipControl);
  CPointer<PartialSource> a(new PartialSource), b(new PartialSource);
  a->AddRtsKeyAt(6000, At(1));
  b->AddRtsKeyAt(6000, At(1));
  // The second source has a length of 6000 but is defined only up to 200, so its clip is in force
  // longer than it has anything to show.
  b->DefinedUntil = 200;
  ASSERT_EQ(c->AddClip(a.Get(), false), QV_OK);
  ASSERT_EQ(c->AddClip(b.Get(), false), QV_OK);
  EXPECT_EQ(c->FindDefinedClipAt(100), -1);
  c->SetClipKey(Clip(0, 0));
  c->SetClipKey(Clip(1000, 1));
  EXPECT_EQ(c->FindDefinedClipAt(1100), 1);
  // Time 1500 is 500 into the second clip, past the 200 where its source is defined, so the search
  // goes back to the clip before it. At 1100 the source time is 100 and the later clip still wins.
  EXPECT_EQ(c->FindDefinedClipAt(1500), 0);  // the later source ended at its 200
  EXPECT_EQ(c->FindDefinedClipAt(500), 0);

  // The same keys over sources that stand in for each other.
  CPointer<PartialSource> e(new PartialSource);
  ASSERT_EQ(d->AddClip(e.Get(), false), QV_OK);
  d->SetClipKey(Clip(300, 0));
  d->SetClipKey(Clip(2000, 0));
  EXPECT_TRUE(c->IsSameClips(*d));  // times and ClipIDs are not compared
  d->Keys[1].Priority = 1.0f;
  EXPECT_FALSE(c->IsSameClips(*d));
  d->Keys[1].Priority = 0.0f;
  d->Keys[1].ClipID = 4;  // names no source
  // The priority was set back first, so the ClipID without a source is the sole reason for this
  // answer.
  EXPECT_FALSE(c->IsSameClips(*d));
  d->Keys.pop_back();
  EXPECT_FALSE(c->IsSameClips(*d));
  // Plain keyframe sources stand in for nothing.
  CPointer<CRTSClipControl> f(new CRTSClipControl);
  CPointer<CKeyframeControl> plain = Ramp(0, 1, 100);
  ASSERT_EQ(f->AddClip(plain.Get(), false), QV_OK);
  f->SetClipKey(Clip(0, 0));
  d->Keys[0].ClipID = 0;
  // Both controls now have one matching key, so the answer rests on the sources alone.
  EXPECT_FALSE(f->IsSameClips(*d));
}

}  // namespace

namespace {

// Keys whose times, lengths and offsets sit at the ends of the tick range
// (as a damaged file may hold them) must not overflow anywhere.
TEST(RTSClipControl, ExtremeTimesDoNotOverflow) {
  const QVTime big = INT32_MAX, small = INT32_MIN;
  // The three lengths take different paths: a huge one, one taken from the source, and a single
  // frame.
  for (QVTime length : {big, QVTime(-1), QVTime(0)}) {
    TwoClips t = MakeTwoClips();
    // From this time to the second key is 2^32 - 1 ticks, which no 32-bit difference can hold.
    t.clip->Keys[0].Time = small;
    t.clip->Keys[0].Length = length;
    t.clip->Keys[0].StartOffset = big;
    t.clip->Keys[0].LengthOffset = big;
    // The loop count alone is larger than the biggest tick value, so loops times length has to be
    // limited before it is turned back into ticks.
    t.clip->Keys[0].LoopCount = 3e9f;
    t.clip->Keys[1].Time = big;
    t.clip->Keys[1].TransitionRange = big;
    t.clip->Keys[1].Persist = true;
    // Most results are ignored on purpose. Signed overflow is undefined in C++, so a plausible
    // value proves nothing; the calls show most in a build that checks for it, such as one with
    // UBSan.
    t.clip->GetLastKeyTime();
    t.clip->GetClipEndTime(0);
    for (QVTime time : {small, QVTime(0), QVTime(big - 1), big}) {
      t.clip->EvaluateRts(time);
      t.clip->IsChangingAt(time);
      t.clip->UpdatePriority(time, 60.0f);
      QVTime from = small, until = big;
      float p = 0.0f;
      t.clip->QueryPriority(time, from, until, p);
      // The first query starts from 0, which the key's own priority can answer; 100 is above it,
      // so the second query runs the path through the source.
      p = 100.0f;
      t.clip->QueryPriority(time, from, until, p);
      std::vector<QVTime> times, ranges;
      std::vector<float> priorities;
      t.clip->CollectClipPriorityKeys(time, 60.0f, big, times, priorities, ranges);
      EXPECT_EQ(times.size(), ranges.size());
      std::int32_t depth = 0;
      DepthProbe probe;
      t.clip->ComputeInputRtsDepth(time, depth, probe);
      t.clip->GetPriorityAt(time);
      t.clip->IsEnabledAt(time);
      t.clip->FindDefinedClipAt(time);
    }
  }
}

}  // namespace
