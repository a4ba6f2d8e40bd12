// The data clip control: which source plays at a time and at which source
// time, sources that are not defined, layer removal, copies, and the record.
#include <gtest/gtest.h>

#include "SceneFixtures.h"
#include "qv/datacontrols/DataClipControl.h"
#include "qv/scene/Node.h"
#include "qv/uniqueid/UniqueId.h"

namespace {

using namespace QV;

// A data source that records where it was evaluated and is defined from
// a given source time on.
class Probe : public CDataControl {
 public:
  // The default start of -1000000 lies below the times used in these tests, so a Probe built
  // without arguments counts as defined throughout. Last only feeds GetLastKeyTime, which the
  // legacy length test reads as the source's length.
  explicit Probe(QVTime definedFrom = -1000000, QVTime last = 6000) : DefinedFrom(definedFrom), Last(last) {}
  // Stores the time exactly as the clip control passes it, so Evaluated shows the result of the
  // mapping from control time to source time.
  Result EvaluateData(QVTime time) override {
    Evaluated.push_back(time);
    return QV_OK;
  }
  Result ApplyData() override {
    ++Applied;
    return QV_OK;
  }
  bool IsDefinedAt(QVTime time) const override { return time >= DefinedFrom; }
  QVTime GetLastKeyTime() const override { return Last; }
  QVTime DefinedFrom, Last;
  std::vector<QVTime> Evaluated;
  int Applied = 0;
};

struct Clips {
  CPointer<CNode> node{new CNode};
  CPointer<CDataClipControl> clip{new CDataClipControl};
  std::vector<CPointer<Probe>> sources;
  // Pair i creates source i and a key that names it, so an index into sources equals the ClipID
  // until a layer is removed. The pointers kept here also hold a source alive after it leaves the
  // clip.
  explicit Clips(std::initializer_list<std::pair<QVTime, QVTime>> keys) {  // key time, source defined from
    EXPECT_EQ(node->AddControl(clip.Get()), QV_OK);
    for (auto [time, from] : keys) {
      sources.emplace_back(new Probe(from));
      EXPECT_EQ(clip->InsertClip(sources.back().Get(), false), QV_OK);
      CClipKey k;
      k.Time = time;
      k.ClipID = static_cast<std::int32_t>(sources.size() - 1);
      EXPECT_EQ(clip->SetClipKey(k), QV_OK);
    }
  }
};

TEST(DataClipControl, PlaysTheKeyInForceAtItsSourceTime) {
  Clips one({{1000, 0}});
  // With the key at 1000, source time is the control time minus 1000: 999 gives -1, 1000 gives 0
  // and 1500 gives 500. The source is evaluated even before the key, although
  // GetClipKeyIndexAt(999) finds no key.
  ASSERT_EQ(one.clip->EvaluateData(999), QV_OK);
  ASSERT_EQ(one.clip->EvaluateData(1000), QV_OK);
  ASSERT_EQ(one.clip->EvaluateData(1500), QV_OK);
  EXPECT_EQ(one.sources[0]->Evaluated, (std::vector<QVTime>{-1, 0, 500})) << "before the key: source time -1";
  EXPECT_EQ(one.clip->ApplyData(), QV_OK);
  EXPECT_EQ(one.sources[0]->Applied, 1);
  EXPECT_EQ(one.clip->GetClipKeyIndexAt(999), -1);
  EXPECT_EQ(one.clip->GetClipKeyIndexAt(1000), 0);

  // A key whose source says nothing at its time yields to the one before.
  Clips two({{0, -1000000}, {500, 100000}});
  // At 800 the key at 500 is in force with source time 300, but its source is defined from 100000
  // on. The search steps back to key 0, which plays at 800 - 0 = 800.
  ASSERT_EQ(two.clip->EvaluateData(800), QV_OK);
  EXPECT_EQ(two.clip->LastIndex, 0u);
  EXPECT_EQ(two.sources[0]->Evaluated, (std::vector<QVTime>{800}));
  EXPECT_TRUE(two.sources[1]->Evaluated.empty());

  // The control's speed scales the time before the search.
  Clips fast({{0, -1000000}, {600, -1000000}});
  fast.clip->Frequency = 2.0f;
  // Time 300 at speed 2 becomes 600, which lands exactly on the second key, so its source plays at
  // 600 - 600 = 0. Searching with the unscaled 300 would have picked key 0.
  ASSERT_EQ(fast.clip->EvaluateData(300), QV_OK);
  EXPECT_EQ(fast.clip->LastIndex, 1u);
  EXPECT_EQ(fast.sources[1]->Evaluated, (std::vector<QVTime>{0}));

  // Without keys or a controlled object nothing plays.
  CPointer<CDataClipControl> bare(new CDataClipControl);
  EXPECT_EQ(bare->EvaluateData(0), QV_E_INVALID_ARG);
  CPointer<CNode> node(new CNode);
  ASSERT_EQ(node->AddControl(bare.Get()), QV_OK);
  // Once the control is bound, the missing keys turn the answer from an argument error into
  // QV_NOTHING.
  EXPECT_EQ(bare->EvaluateData(0), QV_NOTHING);
  EXPECT_EQ(bare->ApplyData(), QV_NOTHING);
  CClipKey endless;
  // A loop count of 0 gives the key no end, which GetLastKeyTime reports as 0x3FFFFFFF.
  endless.LoopCount = 0.0f;
  endless.ClipID = 5;  // names no source: nothing is called
  ASSERT_EQ(bare->SetClipKey(endless), QV_OK);
  EXPECT_EQ(bare->GetLastKeyTime(), 0x3FFFFFFF);
  EXPECT_EQ(bare->EvaluateData(10), QV_NOTHING);
}

TEST(DataClipControl, RemovingASourceRenumbersItsKeys) {
  Clips three({{0, 0}, {100, 0}, {200, 0}});
  EXPECT_EQ(three.sources[1]->ControlTarget, three.clip->ControlTarget);
  // The key at 100 goes with its source, and the key at 200 is renumbered from ClipID 2 to 1
  // because its source moved down one slot. A stale 2 would point past the two remaining layers.
  ASSERT_EQ(three.clip->RemoveLayer(three.sources[1].Get()), QV_OK);
  ASSERT_EQ(three.clip->Keys.size(), 2u);
  EXPECT_EQ(three.clip->Keys[1].ClipID, 1);
  EXPECT_EQ(three.clip->Layers.size(), 2u);
  EXPECT_EQ(three.clip->RemoveLayer(three.sources[1].Get()), QV_E_INVALID_ARG);
  EXPECT_EQ(three.clip->RemoveLayer(nullptr), QV_E_INVALID_ARG);
}

TEST(DataClipControl, SavesLoadsAndCopies) {
  scene_test::Creators();
  RegisterDataControlClasses();
  ResetUniqueIDs(700);
  CPointer<CNode> node(new CNode);
  node->SetName(u"Holder");
  ASSERT_EQ(AddBooleanChannel(node.Get()), QV_OK);
  auto* channel = ObjectCast<CDataClipControl>(node->GetControl());
  ASSERT_NE(channel, nullptr);
  EXPECT_EQ(channel->NameRef(), u"BooleanChannel");
  EXPECT_EQ(channel->ControlTarget, 1);
  CPointer<CDataClipControl> inner(new CDataClipControl);
  ASSERT_EQ(channel->InsertClip(inner.Get(), true), QV_OK);
  CClipKey k;
  k.Time = 300;
  k.ClipID = 0;
  k.LoopCount = 2.0f;
  ASSERT_EQ(channel->SetClipKey(k), QV_OK);

  const scene_test::Bytes first = scene_test::SaveRoot(node.Get());
  ASSERT_FALSE(first.empty());
  CStream loaded;
  ResetUniqueIDs(700);
  ASSERT_EQ(scene_test::ReadStream(loaded, first), QV_OK);
  auto* back = ObjectCast<CNode>(loaded.GetRootNode(0));
  ASSERT_NE(back, nullptr);
  auto* c = ObjectCast<CDataClipControl>(back->GetControl());
  ASSERT_NE(c, nullptr);
  ASSERT_EQ(c->Layers.size(), 1u);
  EXPECT_NE(ObjectCast<CDataClipControl>(c->Layers[0].Get()), nullptr);
  ASSERT_EQ(c->Keys.size(), 1u);
  EXPECT_FLOAT_EQ(c->Keys[0].LoopCount, 2.0f);
  EXPECT_EQ(c->ControlStatic, std::vector<bool>{true});
  const scene_test::Bytes second = scene_test::SaveRoot(back);
  // Compares sizes only, so this checks that the layout survives a reload, not that the bytes are
  // equal.
  EXPECT_EQ(second.size(), first.size());

  CloneMap map;
  CPointer<CBase> deep;
  // Cloning through a map brings the layers along, while the plain Clone below keeps the keys and
  // leaves the layers behind.
  ASSERT_EQ(c->CloneWithMap(deep, map, nullptr), QV_OK);
  EXPECT_EQ(ObjectCast<CDataClipControl>(deep.Get())->Layers.size(), 1u);
  CPointer<CBase> shallow;
  ASSERT_EQ(c->Clone(shallow), QV_OK);
  EXPECT_TRUE(ObjectCast<CDataClipControl>(shallow.Get())->Layers.empty());
  EXPECT_EQ(ObjectCast<CDataClipControl>(shallow.Get())->Keys.size(), 1u);
  CPointer<CNode> other(new CNode);
  std::vector<CPointer<CBase>> displaced;
  EXPECT_EQ(c->CopyTo(other.Get(), displaced), QV_E_BAD_DATA);
}

TEST(DataClipControl, OlderKeysTakeTheirLengthFromTheSourcePlusTheirOffset) {
  CPointer<CNode> node(new CNode);
  CPointer<CDataClipControl> clip(new CDataClipControl);
  ASSERT_EQ(node->AddControl(clip.Get()), QV_OK);
  CPointer<Probe> source(new Probe(0, 1200));
  ASSERT_EQ(clip->InsertClip(source.Get(), false), QV_OK);
  for (auto [time, offset] : {std::pair<QVTime, QVTime>{0, 0}, {100, 300}}) {
    CClipKey k;
    k.Time = time;
    k.ClipID = 0;
    k.Length = 77;
    k.LengthOffset = offset;
    ASSERT_EQ(clip->SetClipKey(k), QV_OK);
  }
  for (bool onlyWithOffset : {false, true}) {
    SCOPED_TRACE(onlyWithOffset ? "only keys with an offset" : "every key");
    clip->Keys[0].Length = 77;
    clip->Keys[1].Length = 77;
    // The first pass folds the offset into the length and clears it, so it has to be restored
    // here. With an offset of 0 the second pass would leave this key at 77 instead of 1200 + 300 =
    // 1500.
    clip->Keys[1].LengthOffset = 300;
    clip->ResolveLegacyKeyLengths(onlyWithOffset);
    // Without an offset: the source's own length, or the key's own when
    // only keys with an offset are resolved.
    EXPECT_EQ(clip->Keys[0].Length, onlyWithOffset ? 77 : -1);
    EXPECT_EQ(clip->Keys[1].Length, 1500);
    EXPECT_EQ(clip->Keys[1].LengthOffset, 0);
  }
}

}  // namespace
