// The post-effect control: one key track per variable blended into the
// post effect, tracks that do not match the variables, the stored tracks
// and the keys of the oldest layout without version fields.
#include <gtest/gtest.h>

#include "SceneSettingsFixtures.h"
#include "qv/renderscene/PostEffect.h"
#include "qv/renderscene/PostEffectControl.h"
#include "qv/scene/Node.h"

namespace QV {
namespace {

using namespace scene_settings_test;
using Key = CPostEffectControl::CVarKey;

// Fields that are not passed in, such as TransitionStrength, keep their initial values. The
// transition is linear unless a test asks for another.
Key MakeKey(QVTime t, std::array<float, 4> v, std::int32_t type = TT_LINEAR) {
  Key k;
  k.Time = t;
  k.TransitionType = type;
  k.afData = v;
  return k;
}

// Takes one control through its states in order: nothing to control, a wrong track count, a valid
// blend, then edited keys. Later checks build on tracks set earlier, so the steps depend on their
// order.
TEST(PostEffectControl, TracksBlendIntoTheirVariables) {
  CPointer<CPostEffect> effect(new CPostEffect);
  effect->Variables.resize(3);
  effect->Variables[2].Data = {9, 9, 9, 9};
  CPointer<CPostEffectControl> c(new CPostEffectControl);
  EXPECT_EQ(c->EvaluateData(0), QV_E_INVALID_ARG) << "no controlled object";
  // Adding the control to the effect also gives the control its controlled object: the next
  // EvaluateData gets past QV_E_INVALID_ARG and fails on the track count instead.
  ASSERT_EQ(effect->AddControl(c.Get()), QV_OK);
  c->Tracks.resize(2);
  EXPECT_EQ(c->EvaluateData(0), QV_E_BAD_DATA) << "two tracks for three variables";
  c->Tracks.resize(3);
  c->Tracks[0].Keys = {MakeKey(0, {0, 0, 0, 0}), MakeKey(6000, {1, 2, 3, 4})};
  c->Tracks[1].Keys = {MakeKey(1200, {5, 6, 7, 8})};
  struct Case {
    QVTime t;
    std::array<float, 4> first;
  } cases[] = {{-10, {0, 0, 0, 0}}, {3000, {0.5f, 1, 1.5f, 2}}, {6000, {1, 2, 3, 4}}, {9000, {1, 2, 3, 4}}};
  // The first track runs from 0 to 6000, so 3000 is halfway and {1, 2, 3, 4} is halved to {0.5, 1,
  // 1.5, 2}. The times outside the keys, -10 and 9000, hold the nearest end key and do not
  // extrapolate.
  for (const Case& k : cases) {
    SCOPED_TRACE(k.t);
    ASSERT_EQ(c->EvaluateData(k.t), QV_OK);
    for (int i = 0; i < 4; ++i) EXPECT_FLOAT_EQ(effect->Variables[0].Data[i], k.first[i]);
    EXPECT_EQ(effect->Variables[1].Data, (std::array<float, 4>{5, 6, 7, 8})) << "one key holds everywhere";
    EXPECT_EQ(effect->Variables[2].Data, (std::array<float, 4>{9, 9, 9, 9})) << "an empty track writes nothing";
  }
  c->Tracks[1].Keys.push_back(MakeKey(4800, {0, 0, 0, 0}));
  // The result is the latest key over both tracks: 6000 from track 0 beats 4800 from track 1. Once
  // track 0 is cut down to its key at 0, track 1 decides.
  EXPECT_EQ(c->GetLastKeyTime(), 6000);
  c->Tracks[0].Keys.resize(1);
  EXPECT_EQ(c->GetLastKeyTime(), 4800);
  CPointer<CNode> node(new CNode);
  CPointer<CPostEffectControl> stray(new CPostEffectControl);
  // The setter accepts a plain node; the wrong type is reported when the data is evaluated.
  ASSERT_FALSE(Failed(stray->SetControlledObject(node.Get())));
  EXPECT_EQ(stray->EvaluateData(0), QV_E_BAD_DATA) << "not a post effect";
}

TEST(PostEffectControl, StoredTracksAndTheOldestKeys) {
  CPointer<CPostEffectControl> c(new CPostEffectControl);
  c->Tracks.resize(2);
  c->Tracks[0].Keys = {MakeKey(0, {1, 2, 3, 4})};
  c->Tracks[1].Keys = {MakeKey(0, {0, 0, 0, 0}), MakeKey(600, {1, 1, 1, 1}, TT_STEP), MakeKey(1200, {2, 2, 2, 2})};
  // Set to something other than 0, so that the 0 expected after loading shows the position was
  // left out of the record.
  c->Tracks[1].LastIndex = 2;
  qvtest::ByteStream whole, base;
  ASSERT_EQ(c->Save(whole, nullptr), QV_OK);
  // The qualified call writes the base class part alone, with its header. Its size isolates the
  // control's own bytes here and locates the first key further down.
  ASSERT_EQ(c->CDataControl::Save(base, nullptr), QV_OK);
  // The track count takes 4 bytes, each track adds 4 for its key count, and each key takes 52: 4 +
  // 56 + 160 = 220.
  EXPECT_EQ(whole.Data.size() - base.Data.size(), 4u + (4 + 52) + (4 + 3 * 52));
  EXPECT_EQ(c->GetDiskSize(), whole.Data.size());

  // Read back after the header (class id and size).
  qvtest::ByteStream in(Bytes(whole.Data.begin() + 12, whole.Data.end()));
  CPointer<CPostEffectControl> back(new CPostEffectControl);
  CMemberLink link;
  ASSERT_EQ(back->Load(in, link, nullptr), QV_OK);
  EXPECT_EQ(in.BytesLeft(), 0u);
  ASSERT_EQ(back->Tracks.size(), 2u);
  ASSERT_EQ(back->Tracks[1].Keys.size(), 3u);
  EXPECT_EQ(back->Tracks[1].Keys[1].TransitionType, TT_STEP);
  EXPECT_EQ(back->Tracks[0].Keys[0].afData[3], 4.0f);
  EXPECT_EQ(back->Tracks[1].LastIndex, 0u) << "the search position is not stored";
  // A key of a newer version is refused.
  Bytes newer(whole.Data.begin() + 12, whole.Data.end());
  // The 12 header bytes are already cut off, hence the subtraction. After the base part come the
  // track count (4), the first track's key count (4) and the 28 bytes of the key that precede this
  // version field.
  const std::size_t firstKeyVersion = base.Data.size() - 12 + 4 + 4 + 28;
  newer[firstKeyVersion] = 2;
  qvtest::ByteStream tooNew(newer);
  CPointer<CPostEffectControl> refused(new CPostEffectControl);
  EXPECT_EQ(refused->Load(tooNew, link, nullptr), QV_E_TOO_NEW);

  // Class version 1.0 in the older stream form: keys without version
  // fields, times taken as ticks.
  B rec;
  rec.U32(2).U32(2).U64(41).Wide(u"Pe");
  rec.U32(2).U32(2).U64(0).U64(0).U64(0);
  rec.U32(2).U32(5).I32(0).F32(0.0f).F32(1.0f).F32(1.0f).U8(1).U64(0).U64(0).U32(0);
  rec.U32(2).U32(0);  // data control 2.0
  rec.U32(1).U32(0);  // post-effect control 1.0
  // One track with two keys. Each key is time, transition type, strength and four values, 28 bytes
  // where the current layout takes 52.
  rec.U32(1).U32(2);
  rec.I32(0).I32(TT_LINEAR).F32(50.0f).Floats({1, 2, 3, 4});
  rec.I32(6000).I32(TT_STEP).F32(25.0f).Floats({5, 6, 7, 8});
  CPointer<CPostEffectControl> old(new CPostEffectControl);
  // Starts at a value other than 0, so the check for 0 passes only if LoadFrom has written the
  // number of unread bytes.
  std::size_t left = 99;
  ASSERT_EQ(LoadFrom(*old, rec, 301, link, &left), QV_OK);
  EXPECT_EQ(left, 0u);
  ASSERT_EQ(old->Tracks.size(), 1u);
  ASSERT_EQ(old->Tracks[0].Keys.size(), 2u);
  EXPECT_EQ(old->Tracks[0].Keys[1].Time, 6000);
  EXPECT_EQ(old->Tracks[0].Keys[1].TransitionStrength, 25.0f);
  EXPECT_EQ(old->Tracks[0].Keys[1].afData[0], 5.0f);

  // Copies go to post-effect controls only; a clone keeps every track.
  CPostEffectControl target;
  std::vector<CPointer<CBase>> displaced;
  ASSERT_EQ(c->CopyTo(&target, displaced), QV_OK);
  EXPECT_EQ(target.Tracks.size(), 2u);
  CPointer<CNode> node(new CNode);
  EXPECT_EQ(c->CopyTo(node.Get(), displaced), QV_E_BAD_DATA);
  CPointer<CBase> clone;
  ASSERT_EQ(c->Clone(clone), QV_OK);
  EXPECT_EQ(ObjectCast<CPostEffectControl>(clone.Get())->Tracks[1].Keys.size(), 3u);
  NameRecorder names;
  c->DescribeMembers(names);
  EXPECT_TRUE(names.Has(u"[CPostEffectControl Member]"));
  // The search position is listed once per track, although it is not saved.
  EXPECT_EQ(names.Count(u"Last Index"), 2u);
}

}  // namespace
}  // namespace QV
