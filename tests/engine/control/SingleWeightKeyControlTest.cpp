// The single-weight key control: channels with fresh ids, weights from its
// curves delivered to an RTS layer control, sharing and copying of its
// blocks, and persistence with damaged records.
#include <gtest/gtest.h>

#include <cmath>
#include <set>

#include "../scene/SceneFixtures.h"
#include "ControlTestSupport.h"
#include "qv/control/ControlClasses.h"
#include "qv/control/KeyframeControl.h"
#include "qv/control/RTSLayerControl.h"
#include "qv/control/SingleWeightKeyControl.h"
#include "qv/curve/CurvePlugin.h"
#include "qv/uniqueid/UniqueId.h"

using namespace QV;
using control_test::Bytes;
using control_test::MemStream;

namespace {

// Only the turn about z is set, with the angle in radians and halved for the quaternion: 1.0 gives
// z = sin 0.5 and w = cos 0.5. Scale stays that of the identity.
CTransform<float> Move(float x, float y, float angle) {
  CTransform<float> p = CTransform<float>::Identity();
  p.Translate = CVector3<float>(x, y, 0);
  p.Rotate = CQuaternion<float>(0, 0, std::sin(angle / 2), std::cos(angle / 2));
  return p;
}

// Keeps a counted reference to each part, so a test can reach the layer control and both keyframe
// layers directly. The insertion order in MakeBone makes base layer 0 and extra layer 1, the same
// order as the weight channels.
struct Bone {
  CPointer<CNode> root, bone;
  CPointer<CRTSLayerControl> layer;
  CPointer<CKeyframeControl> base, extra;
};

// Two keyframe layers; their weights come from weight keys (layer 0 at 1,
// layer 1 from 0 at 0 to 1 at 6000) unless `external`.
Bone MakeBone(bool external) {
  Bone b;
  b.root = scene_test::MakeNode(u"Root");
  b.bone = scene_test::MakeNode(u"Spine");
  b.root->AttachChild(b.bone.Get());
  b.layer = new CRTSLayerControl;
  // Source 0 reads the layer control's own weight keys and source 1 takes weights handed in from
  // outside. A layer control on source 0 does not connect to a weight control, so this choice
  // decides whether a callback can be bound later.
  b.layer->WeightSource = external ? 1 : 0;
  b.base = new CKeyframeControl;
  b.extra = new CKeyframeControl;
  b.base->AddRtsKeyAt(0, Move(1, 0, 0));
  b.base->AddRtsKeyAt(6000, Move(3, 0, 0.5f));
  b.extra->AddRtsKeyAt(0, Move(0, 2, 0));
  b.extra->AddRtsKeyAt(6000, Move(0, 4, 1.0f));
  b.bone->AddControl(b.layer.Get());
  // EXPECT is used because ASSERT macros return without a value and so do not compile in a
  // function that returns a Bone. A failed step is reported and the rig is still handed back.
  EXPECT_EQ(b.layer->InsertLayer(b.base.Get()), QV_OK);
  EXPECT_EQ(b.layer->InsertLayer(b.extra.Get()), QV_OK);
  if (!external) {
    EXPECT_EQ(b.layer->SetLayerWeightKey(0, 0, 1.0f, false, TT_LINEAR), QV_OK);
    EXPECT_EQ(b.layer->SetLayerWeightKey(1, 0, 0.0f, false, TT_LINEAR), QV_OK);
    EXPECT_EQ(b.layer->SetLayerWeightKey(1, 6000, 1.0f, false, TT_LINEAR), QV_OK);
  }
  return b;
}

CPointer<CSingleWeightKeyControl> MakeWeights(std::uint32_t channels) {
  RegisterCurvePlugin();  // the weight blocks make their curves of the plug-in's float class
  CPointer<CSingleWeightKeyControl> w;
  EXPECT_EQ(CSingleWeightKeyControl::CreateSingleWeightKeyControl(w, channels), QV_OK);
  return w;
}

// Channel 0 at 1; channel 1 from 0 at 0 to 1 at 6000.
void KeyWeights(CSingleWeightKeyControl& w) {
  // The control needs at least two channels, since the curve pointers are dereferenced unchecked
  // and an index past the end gives null. A failed ASSERT leaves this helper only; the calling
  // test carries on.
  ASSERT_EQ(SetChannelValueAtTime(*w.GetChannelCurve(0), 0, 1.0f, TT_LINEAR), QV_OK);
  ASSERT_EQ(SetChannelValueAtTime(*w.GetChannelCurve(1), 0, 0.0f, TT_LINEAR), QV_OK);
  ASSERT_EQ(SetChannelValueAtTime(*w.GetChannelCurve(1), 6000, 1.0f, TT_LINEAR), QV_OK);
}

TEST(SingleWeightKeyControl, DrivesTheLayerWeightsThroughItsCallback) {
  Bone keyed = MakeBone(false);
  Bone driven = MakeBone(true);
  CPointer<CSingleWeightKeyControl> w = MakeWeights(2);
  KeyWeights(*w);
  ASSERT_EQ(driven.layer->AddControl(w.Get()), QV_OK);
  EXPECT_TRUE(w->HasWeightCallback());
  for (QVTime t : {0, 1500, 3000, 6000}) {
    // Both rigs hold the same keys and differ only in where their weights come from, so equal
    // results mean the two routes agree. The weight control is not evaluated here by hand:
    // evaluating the layer control it is attached to is what refreshes WeightCache. Layer 1 should
    // get 0, 0.25, 0.5 and 1 at the four times.
    ASSERT_EQ(keyed.layer->EvaluateRts(t), QV_OK);
    ASSERT_EQ(driven.layer->EvaluateRts(t), QV_OK);
    ASSERT_EQ(driven.layer->WeightCache.size(), 2u);
    EXPECT_FLOAT_EQ(driven.layer->WeightCache[0], 1.0f) << t;
    EXPECT_FLOAT_EQ(driven.layer->WeightCache[1], t / 6000.0f) << t;
    const auto& a = keyed.layer->Local;
    const auto& b = driven.layer->Local;
    EXPECT_NEAR(a.Translate.x, b.Translate.x, 1e-4) << t;
    EXPECT_NEAR(a.Translate.y, b.Translate.y, 1e-4) << t;
    EXPECT_NEAR(a.Rotate.z, b.Rotate.z, 1e-4) << t;
  }
  // A layer control with weight keys refuses the weights.
  CPointer<CSingleWeightKeyControl> refused = MakeWeights(1);
  // Attaching succeeds even though the weights are refused, so the result code does not tell
  // whether delivery will happen; HasWeightCallback does.
  ASSERT_EQ(keyed.layer->AddControl(refused.Get()), QV_OK);
  EXPECT_FALSE(refused->HasWeightCallback());
  // Unbinding empties the callback.
  ASSERT_EQ(w->DetachFromObject(), QV_OK);
  EXPECT_FALSE(w->HasWeightCallback());
  // Without a callback, applying is not an error: it answers QV_NOTHING, whereas a connected
  // control answers QV_OK even for an empty list.
  EXPECT_EQ(w->ApplyRts(), QV_NOTHING);
}

TEST(SingleWeightKeyControl, ChannelsIdsAndBadIndices) {
  CPointer<CSingleWeightKeyControl> w = MakeWeights(40);
  ASSERT_EQ(w->GetChannelCount(), 40u);
  const auto& ids = w->GetChannelIds();
  // A set drops duplicates, so a size of 40 means that no two channels share an id.
  EXPECT_EQ(std::set<std::int32_t>(ids.begin(), ids.end()).size(), 40u);
  // The classic C runtime sequence from seed 1.
  EXPECT_EQ(ids[0], 41);
  EXPECT_EQ(ids[1], 18467);
  // With 40 channels the valid indices run from 0 to 39, so 40 is the first one past the end. The
  // lookup answers null there, and callers must test the pointer before using it.
  EXPECT_EQ(w->GetChannelCurve(40), nullptr);
  EXPECT_EQ(w->GetChannelCurve(1000000), nullptr);
  EXPECT_NE(w->GetChannelCurve(39), nullptr);
  EXPECT_EQ(w->BuildChannelCurve(40), QV_E_BAD_DATA);
  EXPECT_EQ(w->CreateChannelData(40, 5), QV_E_INVALID_ARG);

  // With no channel: an empty weight list, still delivered when connected.
  Bone b = MakeBone(true);
  CPointer<CSingleWeightKeyControl> none = MakeWeights(0);
  ASSERT_EQ(b.layer->AddControl(none.Get()), QV_OK);
  // The stale entry gives the later check its meaning: the cache ends up empty only if an empty
  // list was really delivered over it.
  b.layer->WeightCache = {5.0f};
  ASSERT_EQ(none->EvaluateRts(100), QV_OK);
  EXPECT_TRUE(none->GetWeights().empty());
  EXPECT_EQ(none->ApplyRts(), QV_OK);
  EXPECT_TRUE(b.layer->WeightCache.empty());
  EXPECT_TRUE(none->HasCustomData());
  // A curve evaluation failure stops and is answered.
  CPointer<CSingleWeightKeyControl> two = MakeWeights(2);
  KeyWeights(*two);
  auto curve = two->GetChannelCurve(1)->GetCurve();
  // The altered key closes the segment from 0 to 6000, so evaluating at 3000 has to go through it
  // and fails.
  curve->SetKeyTypeAndWeight(6000, 40, -1.0f);
  EXPECT_EQ(two->EvaluateRts(3000), QV_E_NOT_SUPPORTED);
  // Channels are evaluated in order, so channel 0 already has its weight when channel 1 fails.
  // After an error the list can therefore be partly updated.
  EXPECT_EQ(two->GetWeights()[0], 1.0f);
  // The last key time is taken across the channels: channel 0 has a key at 0 only, and channel 1
  // supplies the 6000.
  EXPECT_EQ(two->GetLastKeyTime(), 6000);
  // A holder kept past its control still edits the curve, and reaches no
  // dead control.
  CPointer<CSingleWeightKeyControl::Curve> kept = two->GetChannelCurve(0);
  // The holder's link to its owner does not keep the control alive. It has to be cleared when the
  // control goes, because setting a key through the holder also marks the owner as modified.
  two.Reset();
  EXPECT_EQ(kept->GetOwner(), nullptr);
  EXPECT_EQ(SetChannelValueAtTime(*kept, 100, 0.5f, TT_LINEAR), QV_OK);
}

TEST(SingleWeightKeyControl, CopyToSharesAndCloneCopies) {
  CPointer<CSingleWeightKeyControl> w = MakeWeights(2);
  KeyWeights(*w);
  CPointer<CSingleWeightKeyControl> target = MakeWeights(1);
  std::vector<CPointer<CBase>> displaced;
  ASSERT_EQ(w->CopyTo(target.Get(), displaced), QV_OK);
  ASSERT_EQ(target->GetChannelCount(), 2u);
  EXPECT_EQ(target->GetChannelIds(), w->GetChannelIds());
  // The key is written through the target and read back through the source. The straight line from
  // 0 to 1 would give 0.5 at 3000, so reading 0.9 shows that both controls use the same curve.
  ASSERT_EQ(SetChannelValueAtTime(*target->GetChannelCurve(1), 3000, 0.9f, TT_LINEAR), QV_OK);
  ASSERT_EQ(w->EvaluateRts(3000), QV_OK);
  EXPECT_FLOAT_EQ(w->GetWeights()[1], 0.9f);

  CPointer<CBase> out;
  ASSERT_EQ(w->Clone(out), QV_OK);
  auto* clone = ObjectCast<CSingleWeightKeyControl>(out.Get());
  ASSERT_NE(clone, nullptr);
  EXPECT_EQ(clone->GetChannelIds(), w->GetChannelIds());
  EXPECT_FALSE(clone->HasWeightCallback());
  // The same edit on a clone must not reach the source, which still reads 0.9 rather than 0.1.
  ASSERT_EQ(SetChannelValueAtTime(*clone->GetChannelCurve(1), 3000, 0.1f, TT_LINEAR), QV_OK);
  ASSERT_EQ(w->EvaluateRts(3000), QV_OK);
  EXPECT_FLOAT_EQ(w->GetWeights()[1], 0.9f);
  EXPECT_EQ(w->CopyTo(nullptr, displaced), QV_E_BAD_DATA);
  // The block curves' changed marks count as the control's.
  w->OnModified(false);
  w->SetModified(false);
  EXPECT_FALSE(w->IsModified());
  // Writing to the curve directly goes round the holder, so only the curve is marked. The
  // control's IsModified takes the curve marks into account, while the qualified CControl call
  // reads the base class's answer alone and stays false.
  w->GetChannelCurve(0)->GetCurve()->SetValueAt(10, 0.5f, 0);
  EXPECT_TRUE(w->IsModified());
  EXPECT_FALSE(w->CControl::IsModified());
  // Keys set through the holder mark the control itself.
  ASSERT_EQ(SetChannelValueAtTime(*w->GetChannelCurve(0), 20, 0.5f, TT_LINEAR), QV_OK);
  EXPECT_TRUE(w->CControl::IsModified());
}

TEST(SingleWeightKeyControl, SaveLoadSaveKeepsTheBytes) {
  scene_test::Creators();
  RegisterControlClasses();
  Bone b = MakeBone(true);
  CPointer<CSingleWeightKeyControl> w = MakeWeights(2);
  KeyWeights(*w);
  ASSERT_EQ(b.layer->AddControl(w.Get()), QV_OK);
  ResetUniqueIDs(30000);
  const scene_test::Bytes first = scene_test::SaveRoot(b.root.Get());
  ASSERT_FALSE(first.empty());
  CStream loaded;
  ASSERT_EQ(scene_test::ReadStream(loaded, first), QV_OK);
  auto* root = ObjectCast<CNode>(loaded.GetRootNode(0));
  ASSERT_NE(root, nullptr);
  auto* layer = ObjectCast<CRTSLayerControl>(ObjectCast<CNode>(root->GetChild(0))->GetControl());
  ASSERT_NE(layer, nullptr);
  auto* back = ObjectCast<CSingleWeightKeyControl>(layer->GetControl());
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(back->GetChannelIds(), w->GetChannelIds());
  // The connection to the layer control is made again during loading, so the loaded tree delivers
  // weights without a further AddControl.
  EXPECT_TRUE(back->HasWeightCallback());
  ASSERT_EQ(layer->EvaluateRts(3000), QV_OK);
  ASSERT_EQ(layer->WeightCache.size(), 2u);
  EXPECT_FLOAT_EQ(layer->WeightCache[1], 0.5f);
  const scene_test::Bytes second = scene_test::SaveRoot(root);
  CStream again;
  ResetUniqueIDs(30000);
  ASSERT_EQ(scene_test::ReadStream(again, second), QV_OK);
  // The comparison is between the second save and a save of its own reload; the first save is not
  // compared.
  EXPECT_EQ(scene_test::SaveRoot(again.GetRootNode(0)), second);
}

// A record as the stream hands it to Load: without the class id and size
// in front.
Bytes RecordOf(const CBase& object) {
  MemStream out(306);
  EXPECT_EQ(object.Save(out.Stream, nullptr), QV_OK);
  const Bytes bytes = out.Written();
  // The disk size includes the 12 leading bytes that are cut off below, so it is compared with the
  // whole output.
  EXPECT_EQ(bytes.size(), object.GetDiskSize());
  return Bytes(bytes.begin() + 12, bytes.end());
}

TEST(SingleWeightKeyControl, DamagedRecords) {
  CPointer<CSingleWeightKeyControl> empty(new CSingleWeightKeyControl);
  // A control without channels ends its record with two 32-bit zero counts, ids then blocks, so
  // the id count starts 8 bytes before the end. With two ids the block count follows at own + 12:
  // 4 bytes of count and 2 * 4 of ids.
  const std::size_t own = RecordOf(*empty).size() - 8;  // where the id count starts
  CPointer<CSingleWeightKeyControl> w = MakeWeights(2);
  KeyWeights(*w);
  const Bytes bytes = RecordOf(*w);
  auto load = [](const Bytes& record, CPointer<CSingleWeightKeyControl>& c) {
    c = new CSingleWeightKeyControl;
    MemStream in(306, record);
    const Result r = c->Load(in.Stream, *in.Link, nullptr);
    if (r == QV_OK) {
      EXPECT_TRUE(in.AtEnd());
    }
    return r;
  };
  CPointer<CSingleWeightKeyControl> c;
  ASSERT_EQ(load(bytes, c), QV_OK);
  float v = 0.0f;
  ASSERT_EQ(c->GetChannelCurve(1)->Evaluate(3000, v, 0.0f), QV_OK);
  EXPECT_FLOAT_EQ(v, 0.5f);
  // Ids: one only, blocks two: the data count holds.
  control_test::B b;
  // The 12 bytes holding the count 2 and two ids are replaced by 8 holding the count 1 and the id
  // 7. The rest, copied from own + 12, starts with the unchanged block count of 2, and the channel
  // without an id gets 0.
  b.Raw(bytes.data(), own).U32(1).I32(7);
  b.Raw(bytes.data() + own + 12, bytes.size() - own - 12);
  ASSERT_EQ(load(b.v, c), QV_OK);
  ASSERT_EQ(c->GetChannelCount(), 2u);
  EXPECT_EQ(c->GetChannelIds(), (std::vector<std::int32_t>{7, 0}));
  EXPECT_NE(c->GetChannelCurve(1), nullptr);
  // Both counts promise far more than the record holds: 0x20000000 ids of 4 bytes would take 2
  // GiB. Load has to refuse them as bad data, and each case patches its own copy so that only one
  // count is wrong at a time.
  const struct {
    const char* what;
    std::size_t at;
    std::uint32_t value;
  } counts[] = {{"id count past the bytes", own, 0x20000000u}, {"block count past the bytes", own + 12, 0x7FFFFFFFu}};
  for (const auto& k : counts) {
    Bytes d = bytes;
    std::memcpy(d.data() + k.at, &k.value, 4);
    EXPECT_EQ(load(d, c), QV_E_BAD_DATA) << k.what;
  }
  // The first cut ends just before the id count. Steps of 5 shift each cut by one byte against
  // 4-byte fields, so records end inside values as well as between them. Only failure is required,
  // not a particular code.
  for (std::size_t n = own; n < bytes.size(); n += 5)
    EXPECT_TRUE(Failed(load(Bytes(bytes.begin(), bytes.begin() + std::ptrdiff_t(n)), c))) << n;
}

}  // namespace
