// The channel key controls: per-channel searches, the layer data map's
// dense table and its older record form, what the layer and patch channel
// key controls select, and the clip controls that play them.
#include <gtest/gtest.h>

#include "SpriteTestSupport.h"
#include "qvtest/ObjectQueries.h"

namespace {

using namespace QV;
using namespace sprite_test;

// Builds channels, layer data maps and patch data maps by hand, evaluates the controls at chosen
// times and checks the answer, the search caches and the layer list left in the node. A channel
// turns a time into an id and value pair, the pairs of a control's channels select an entry of its
// map, and the layer controls write that entry into the selection node. A clip control and its
// clips share one map by pointer, so the map is normally set before clips go in, and the control
// needs a node before it plays. Byte strings assembled word by word fix the stored records,
// current and older.
constexpr ChannelPair P(std::uint32_t a, std::uint32_t b) { return MakeChannelPair(a, b); }
using Layers = std::vector<std::uint32_t>;

// ---------------------------------------------------------------- channel key base

TEST(NodeChannelKeyBaseControl, EachChannelKeepsItsOwnSearch) {
  CPointer<CNodeChannelKeyBaseControl> c(new CNodeChannelKeyBaseControl);
  EXPECT_EQ(c->EvaluateData(0), QV_OK) << "no channels";
  EXPECT_EQ(c->GetLastKeyTime(), 0);
  c->SetChannels({ChannelOf({{100, 1, 1}, {300, 1, 2}}), ChannelOf({}), ChannelOf({{0, 2, 7}, {900, 2, 8}})});
  EXPECT_EQ(c->GetLastKeyTime(), 900);
  // The empty channel ends the evaluation: the first is searched, the
  // last keeps its cache.
  EXPECT_EQ(c->EvaluateData(5000), QV_NOTHING);
  // 5000 is past the first channel's key at 300, so its cache moves to 1. The third channel's last
  // key is at 900, so a search there would have moved its cache to 1 as well.
  EXPECT_EQ(c->GetLastIndices(), (std::vector<std::uint32_t>{1, 0, 0}));

  ChannelPair pair = P(9, 9);
  EXPECT_EQ(c->EvaluateChannel(1, 0, pair), QV_NOTHING);
  EXPECT_EQ(pair, P(9, 9)) << "an empty channel leaves the pair";
  EXPECT_EQ(c->EvaluateChannel(3, 0, pair), QV_E_RANGE);
  // The evaluation at 5000 left this channel's cache at index 1. Time 50 lies before both keys, so
  // the search has to come back from the cached key and cannot just walk forward from it.
  ASSERT_EQ(c->EvaluateChannel(0, 50, pair), QV_OK);
  EXPECT_EQ(pair, P(1, 1)) << "before the first key: the first key";
  c->Frequency = 0.5f;
  // 1800 times 0.5 gives 900, which just reaches the second key: a key is in force from its own
  // time on. Callers pass unscaled time here; scaling it beforehand too would give 450 and select
  // the first key.
  ASSERT_EQ(c->EvaluateChannel(2, 1800, pair), QV_OK);
  EXPECT_EQ(pair, P(2, 8)) << "the channel scales the time itself";
  EXPECT_EQ(c->GetLastIndices()[2], 1u);

  c->Active = false;
  EXPECT_EQ(c->EvaluateData(0), QV_NOTHING);
}

TEST(NodeChannelKeyBaseControl, RecordCopiesAndMembers) {
  CPointer<CNodeChannelKeyBaseControl> c(new CNodeChannelKeyBaseControl);
  c->SetChannels({ChannelOf({{0, 1, 2}, {600, 3, 4}}), ChannelOf({})});
  B own;
  own.U32(2).U32(2);
  SpriteKeyBytes(own, 0, 1, 2);
  SpriteKeyBytes(own, 600, 3, 4);
  own.U32(0);
  EXPECT_EQ(OwnBytes(*c, 4), own.v);
  // A sprite key takes 28 bytes, so the first channel needs 4 + 2 x 28 = 60 bytes and the empty
  // one 4. With the 4 bytes of the channel count the part is 68 bytes long.
  EXPECT_EQ(own.v.size(), 4u + (4 + 56) + (4 + 0));
  CPointer<CNodeChannelKeyBaseControl> back;
  ASSERT_EQ(LoadOwn(4, own, back), QV_OK);
  ASSERT_EQ(back->GetChannelCount(), 2u);
  EXPECT_EQ(back->GetLastIndices(), (std::vector<std::uint32_t>{0, 0}));
  EXPECT_EQ(back->GetChannels()[0][1].Pair(), P(3, 4));

  B older = control_test::OlderDataControlParts();
  older.U32(1).U32(0).U32(3).U32(0).U32(1);
  SpriteKeyBytes(older, 10, 5, 6);
  older.U32(0);
  ASSERT_EQ(control_test::LoadOlderRecord(older, back), QV_OK);
  EXPECT_EQ(back->GetLastIndices().size(), 3u) << "one cache per loaded channel";
  B cut;
  cut.U32(1).U32(1).U32(1).U32(1).I32(0).U32(1).U32(1).U32(0).U32(0);
  EXPECT_EQ(LoadOwn(4, cut, back), QV_E_TOO_NEW) << "a key newer than 1.0";
  // There is one cache per channel, so the two sizes have to agree even after a load that failed
  // part way.
  EXPECT_EQ(back->GetLastIndices().size(), back->GetChannelCount());

  CPointer<CNodeChannelKeyBaseControl> target(new CNodeChannelKeyBaseControl);
  std::vector<CPointer<CBase>> displaced;
  ASSERT_EQ(c->CopyTo(target.Get(), displaced), QV_OK);
  EXPECT_EQ(target->GetChannelCount(), 2u);
  EXPECT_EQ(target->GetLastIndices().size(), 2u);
  CPointer<CNodeMapKeyControl> other(new CNodeMapKeyControl);
  EXPECT_EQ(c->CopyTo(other.Get(), displaced), QV_E_BAD_DATA);

  recordtest::Names names;
  c->DescribeMembers(names);
  EXPECT_EQ(names.At(u"[CNodeChannelKeyBaseControl Member"), 0);
  // The control has two channels and two keys, both keys in the first channel. The caches are
  // listed per channel and the sprite ids per key, so the empty channel adds to the first count
  // but not to the second.
  EXPECT_EQ(std::count(names.List.begin(), names.List.end(), u"LastIndex"), 2);
  EXPECT_EQ(std::count(names.List.begin(), names.List.end(), u"SpriteID"), 2);
}

// ---------------------------------------------------------------- layer data map

TEST(LayerDataMap, IndexesCombinationsOverTheNonEmptyLists) {
  CPointer<CLayerDataMap> map(new CLayerDataMap);
  EXPECT_EQ(map->SetDimensions({}, {}), QV_E_INVALID_ARG);
  EXPECT_EQ(map->SetDimensions({1}, {}), QV_E_INVALID_ARG);
  EXPECT_EQ(map->SetEntry({}, {1}), QV_E_FAIL) << "no dimensions";

  // Ids sorted with their lists: C (id 9) 2 values, A (id 3) 3 values, B (id 5) none.
  ASSERT_EQ(map->SetDimensions({9, 3, 5}, {{21, 20}, {12, 10, 11}, {}}), QV_OK);
  // A list moves with its id and is sorted itself, so {21, 20} comes back as {20, 21}. Code that
  // reads Ids or ValueLists cannot rely on the order that was passed in.
  EXPECT_EQ(map->Ids, (std::vector<std::uint32_t>{3, 5, 9}));
  EXPECT_EQ(map->ValueLists, (NestedIndexList{{10, 11, 12}, {}, {20, 21}}));
  ASSERT_EQ(map->Entries.size(), 6u) << "3 x 2, the empty list left out";
  // C's factor is 0 after B's empty list: every value of C selects what
  // its first value does.
  ASSERT_EQ(map->SetEntry({P(9, 20), P(3, 11)}, {7}), QV_OK);
  Layers out;
  // The table index sums each value's position in its list times its id's factor. The factors are
  // running products of the list sizes: 1 for id 3, 3 for id 5, and 3 x 0 = 0 for id 9. Value 11
  // is at position 1 of {10, 11, 12}, so the index is 1 whether id 9 brings 20 or 21.
  ASSERT_EQ(map->GetEntry({P(3, 11), P(9, 21)}, out), QV_OK);
  EXPECT_EQ(out, Layers{7});
  ASSERT_EQ(map->GetEntry({P(3, 11), P(77, 0), P(5, 4)}, out), QV_OK) << "unknown ids take no part";
  EXPECT_EQ(out, Layers{7});
  // Reading and writing answer an unknown value differently: a lookup gives QV_NOTHING, storing
  // gives QV_E_FAIL. Id 9 is still checked against {20, 21} although its factor is 0.
  EXPECT_EQ(map->GetEntry({P(3, 13)}, out), QV_NOTHING) << "a value its id does not take";
  EXPECT_EQ(map->SetEntry({P(9, 22)}, {1}), QV_E_FAIL);
  ASSERT_EQ(map->SetEntry({P(3, 11)}, {}), QV_OK);
  ASSERT_EQ(map->GetEntry({P(3, 11)}, out), QV_OK);
  EXPECT_TRUE(out.empty());

  // Every list empty: one entry that every lookup selects.
  CPointer<CLayerDataMap> flat(new CLayerDataMap);
  // With no list to multiply, the product of the sizes stays 1. Value 99 is accepted because id 2
  // has no values to check it against, and a lookup without any pairs lands on the same entry.
  ASSERT_EQ(flat->SetDimensions({4, 2}, {{}, {}}), QV_OK);
  ASSERT_EQ(flat->Entries.size(), 1u);
  ASSERT_EQ(flat->SetEntry({P(2, 99)}, {5}), QV_OK);
  ASSERT_EQ(flat->GetEntry({}, out), QV_OK);
  EXPECT_EQ(out, Layers{5});

  // A loaded table shorter than its lists reach is never read past its end.
  CPointer<CLayerDataMap> shortTable(new CLayerDataMap);
  // The fields are filled directly, because SetDimensions would size the table to three entries.
  // Value 2 is at position 2 while Entries holds one, so both the lookup and the store have to
  // test the index against the table's real size.
  shortTable->Ids = {1};
  shortTable->ValueLists = {{0, 1, 2}};
  shortTable->Entries = {{8}};
  EXPECT_EQ(shortTable->GetEntry({P(1, 2)}, out), QV_NOTHING);
  EXPECT_EQ(shortTable->SetEntry({P(1, 2)}, {1}), QV_E_FAIL);
}

TEST(LayerDataMap, RecordsOfBothForms) {
  CPointer<CLayerDataMap> map(new CLayerDataMap);
  ASSERT_EQ(map->SetDimensions({3}, {{1, 2}}), QV_OK);
  ASSERT_EQ(map->SetEntry({P(3, 2)}, {4, 5}), QV_OK);
  B own;
  own.U32(1).U32(3);
  own.U32(1).U32(2).U32(1).U32(2);
  own.U32(2).U32(0).U32(2).U32(4).U32(5);
  EXPECT_EQ(OwnBytes(*map, 12), own.v);
  CPointer<CLayerDataMap> back;
  ASSERT_EQ(LoadOwn(12, own, back), QV_OK);
  EXPECT_EQ(back->Entries, map->Entries);

  // Class version 1.0 keeps one record per combination; with 7 ids over
  // 10 records every id after the first with at least as many values as
  // the first takes no part.
  B legacy;
  legacy.Append(B().Append(qvtest::LegacyBase(5))).U32(1).U32(0).U32(10);
  // A record is a pair count, seven id and value pairs, a layer count and one layer. Id 1 takes
  // two values, id 2 one, and ids 3 to 7 three each. Three is not less than two, so the lists of
  // ids 3 to 7 come out empty, while id 2 stays.
  for (std::uint32_t r = 0; r < 10; ++r) {
    legacy.U32(7);
    legacy.U32(1).U32(r % 2);  // id 1: values 0, 1
    for (std::uint32_t id = 2; id <= 7; ++id) legacy.U32(id).U32(id == 2 ? 0 : r % 3);  // id 2: one value
    legacy.U32(1).U32(100 + r);
  }
  back = new CLayerDataMap;
  ASSERT_EQ(recordtest::LoadBody(*back, legacy.v, 301), QV_OK);
  EXPECT_EQ(back->Ids, (std::vector<std::uint32_t>{1, 2, 3, 4, 5, 6, 7}));
  EXPECT_EQ(back->ValueLists, (NestedIndexList{{0, 1}, {0}, {}, {}, {}, {}, {}}));
  // Two values times one value leave two entries for ten records. Entry 1 is id 1 with value 1,
  // which the odd records share; the last of them is r = 9, with layer 109.
  ASSERT_EQ(back->Entries.size(), 2u);
  EXPECT_EQ(back->Entries[1], Layers{109}) << "of records with equal combinations the last stays";

  B newer;
  newer.Append(B().Append(qvtest::LegacyBase(5))).U32(1).U32(2);
  back = new CLayerDataMap;
  EXPECT_EQ(recordtest::LoadBody(*back, newer.v, 301), QV_E_TOO_NEW);
}

// ---------------------------------------------------------------- layer channel key control

CPointer<CLayerDataMap> TwoByTwo() {
  CPointer<CLayerDataMap> map(new CLayerDataMap);
  EXPECT_EQ(map->SetDimensions({1, 2}, {{0, 1}, {0, 1}}), QV_OK);
  // The stored layer spells its combination: a is the tens digit and b the ones, so 10 means id 1
  // at value 1 and id 2 at value 0. The checks are EXPECT because ASSERT cannot be used in a
  // function that returns a value.
  for (std::uint32_t a = 0; a < 2; ++a)
    for (std::uint32_t b = 0; b < 2; ++b) EXPECT_EQ(map->SetEntry({P(1, a), P(2, b)}, {10 * a + b}), QV_OK);
  return map;
}

TEST(NodeLayerChannelKeyControl, WritesTheSelectedLayersIntoTheNode) {
  CPointer<CSelNode> node = SelNode();
  node->RelativeLayer = {99};
  CPointer<CNodeLayerChannelKeyControl> c(new CNodeLayerChannelKeyControl);
  ASSERT_EQ(node->AddControl(c.Get()), QV_OK);
  // The channels bring id 2 before id 1, and the map still finds the entry because it matches by
  // id. At time 0 the pairs are (2, 1) and (1, 1), which is layer 11; from 6000 on id 2 is at 0,
  // which is layer 10.
  c->SetChannels({ChannelOf({{0, 2, 1}, {6000, 2, 0}}), ChannelOf({{0, 1, 1}})});
  EXPECT_EQ(c->EvaluateData(0), QV_NOTHING) << "no map";
  EXPECT_EQ(node->RelativeLayer, Layers{99});
  CPointer<CLayerDataMap> map = TwoByTwo();
  ASSERT_EQ(c->SetDataMap(map.Get()), QV_OK);
  ASSERT_EQ(c->EvaluateData(0), QV_OK);
  EXPECT_EQ(node->RelativeLayer, Layers{11});
  ASSERT_EQ(c->EvaluateData(7000), QV_OK);
  EXPECT_EQ(node->RelativeLayer, Layers{10});
  c->SetChannels({ChannelOf({{0, 2, 5}})});
  EXPECT_EQ(c->EvaluateData(0), QV_NOTHING) << "a value the map does not know";
  EXPECT_EQ(node->RelativeLayer, Layers{10});
  c->SetChannels({});
  // An id that no pair names counts as its first value. With no pairs at all the index is 0, and
  // that entry holds 10 x 0 + 0 = 0.
  ASSERT_EQ(c->EvaluateData(0), QV_OK) << "without channels: the first entry";
  EXPECT_EQ(node->RelativeLayer, Layers{0});

  // A clone has no map; a copy shares it; a clone through a map clones
  // one map for both controls that share it.
  CPointer<CBase> plain;
  ASSERT_EQ(c->Clone(plain), QV_OK);
  EXPECT_EQ(ObjectCast<CNodeLayerChannelKeyControl>(plain.Get())->GetDataMap(), nullptr);
  CPointer<CNodeLayerChannelKeyControl> target(new CNodeLayerChannelKeyControl);
  CPointer<CLayerDataMap> old(new CLayerDataMap);
  ASSERT_EQ(target->SetDataMap(old.Get()), QV_OK);
  std::vector<CPointer<CBase>> displaced;
  ASSERT_EQ(c->CopyTo(target.Get(), displaced), QV_OK);
  EXPECT_EQ(target->GetDataMap(), map.Get());
  ASSERT_EQ(displaced.size(), 1u);
  EXPECT_EQ(displaced[0].Get(), old.Get());
  EXPECT_EQ(c->CopyTo(nullptr, displaced), QV_E_INVALID_ARG);
  // Both calls use the same CloneMap, which lets the second find the clone of the map that the
  // first one made. With a CloneMap for each call, the two clones would no longer share a map.
  CloneMap cloneMap;
  CPointer<CBase> d1, d2;
  ASSERT_EQ(c->CloneWithMap(d1, cloneMap, nullptr), QV_OK);
  ASSERT_EQ(target->CloneWithMap(d2, cloneMap, nullptr), QV_OK);
  auto* m1 = ObjectCast<CNodeLayerChannelKeyControl>(d1.Get())->GetDataMap();
  ASSERT_NE(m1, nullptr);
  EXPECT_NE(m1, map.Get());
  EXPECT_EQ(m1, ObjectCast<CNodeLayerChannelKeyControl>(d2.Get())->GetDataMap());
  EXPECT_EQ(m1->Entries, map->Entries);

  recordtest::Refs refs;
  c->EnumReferences(refs);
  ASSERT_FALSE(refs.Seen.empty());
  EXPECT_EQ(refs.Seen[0], map.Get());
  EXPECT_TRUE(c->HasCustomData());
}

// A layer channel key control that counts its updates and tells where it is
// defined.
class CountingKeys : public CNodeLayerChannelKeyControl {
 public:
  explicit CountingKeys(QVTime definedFrom = 0) : DefinedFrom(definedFrom) {}
  // The time is noted before the base runs, so updates that select no layer are recorded too. It
  // is the time within the clip, as the clip control hands it over, not the time the test passes
  // to the clip control.
  Result EvaluateData(QVTime time) override {
    Times.push_back(time);
    return CNodeLayerChannelKeyControl::EvaluateData(time);
  }
  // The clip control consults this when it picks a clip. With 3000, a clip is passed over for its
  // first 3000 ticks even though its clip key has been reached.
  bool IsDefinedAt(QVTime time) const override { return time >= DefinedFrom; }
  QVTime DefinedFrom;
  std::vector<QVTime> Times;
};

CClipKey ClipAt(QVTime time, std::int32_t clip) {
  CClipKey k;
  k.Time = time;
  k.ClipID = clip;
  return k;
}

TEST(NodeLayerChannelClipControl, PlaysTheLatestDefinedClipWithTheSharedMap) {
  CPointer<CSelNode> node = SelNode();
  CPointer<CNodeLayerChannelClipControl> clip(new CNodeLayerChannelClipControl);
  CPointer<CLayerDataMap> map = TwoByTwo();
  ASSERT_EQ(clip->SetDataMap(map.Get()), QV_OK);
  clip->SetChannels({ChannelOf({{0, 1, 0}, {1200000, 1, 1}})});  // own channel reaches far: not the timeline
  CPointer<CountingKeys> early(new CountingKeys), late(new CountingKeys(3000));
  // With the two by two map, early selects layer 10. late names id 2 alone, so id 1 counts as its
  // first value and the layer is 10 x 0 + 1 = 1.
  early->SetChannels({ChannelOf({{0, 1, 1}}), ChannelOf({{0, 2, 0}})});
  late->SetChannels({ChannelOf({{0, 2, 1}})});
  EXPECT_EQ(clip->InsertLayer(early.Get()), QV_E_INVALID_ARG);
  ASSERT_EQ(clip->InsertClip(early.Get(), true), QV_OK);
  ASSERT_EQ(clip->InsertClip(late.Get(), false), QV_OK);
  EXPECT_EQ(late->GetDataMap(), map.Get()) << "a clip takes the clip control's map";
  // The clips went in while the control had no object yet. Adding the control to a node afterwards
  // binds the clips it already holds, as the check on early shows.
  EXPECT_EQ(clip->EvaluateData(0), QV_E_INVALID_ARG) << "no controlled object";
  ASSERT_EQ(node->AddControl(clip.Get()), QV_OK);
  EXPECT_EQ(early->GetControlledObject(), node.Get());
  EXPECT_EQ(clip->EvaluateData(0), QV_NOTHING) << "no clip keys";

  for (CClipKey k : {ClipAt(1000, 0), ClipAt(2000, 1)}) {
    k.Length = 6000;
    ASSERT_EQ(clip->SetClipKey(k), QV_OK);
  }
  // Before the first key: the first key's clip at its start.
  ASSERT_EQ(clip->EvaluateData(500), QV_OK);
  EXPECT_EQ(early->Times, std::vector<QVTime>{0});
  // The later clip is not defined 1000 ticks in; the earlier one plays.
  ASSERT_EQ(clip->EvaluateData(3000), QV_OK);
  EXPECT_EQ(clip->CurrentClipIndex, 0u);
  // Clip 0 starts at 1000, so 3000 reaches it as 3000 - 1000 = 2000.
  EXPECT_EQ(early->Times.back(), 2000);
  // From 3000 ticks into it the later clip plays and writes the node.
  ASSERT_EQ(clip->EvaluateData(5500), QV_OK);
  EXPECT_EQ(clip->CurrentClipIndex, 1u);
  EXPECT_EQ(late->Times, std::vector<QVTime>{3500});
  EXPECT_EQ(node->RelativeLayer, Layers{1});
  // 2000 + 6000 = 8000, although the control's own channel has a key at 1200000.
  EXPECT_EQ(clip->GetLastKeyTime(), 8000) << "the end of the last clip";

  // Without its own map the clip control answers 1 and plays nothing.
  ASSERT_EQ(clip->SetDataMap(nullptr), QV_OK);
  EXPECT_EQ(clip->EvaluateData(5500), QV_NOTHING);
  EXPECT_EQ(late->Times.size(), 1u);

  // Removing a clip that is not held here still clears its map.
  CPointer<CNodeLayerChannelKeyControl> stranger(new CNodeLayerChannelKeyControl);
  ASSERT_EQ(stranger->SetDataMap(map.Get()), QV_OK);
  EXPECT_EQ(clip->RemoveLayer(stranger.Get()), QV_E_INVALID_ARG);
  EXPECT_EQ(stranger->GetDataMap(), nullptr);
  // Removing a clip also removes the clip keys that play it. The key for late named slot 1 and now
  // names slot 0, because the slots behind the removed one move up and the remaining keys have to
  // follow them.
  ASSERT_EQ(clip->RemoveLayer(early.Get()), QV_OK);
  EXPECT_EQ(early->GetDataMap(), nullptr);
  EXPECT_EQ(early->GetControlledObject(), nullptr);
  ASSERT_EQ(clip->Keys.size(), 1u);
  EXPECT_EQ(clip->Keys[0].ClipID, 0);

  recordtest::Names names;
  clip->DescribeMembers(names);
  EXPECT_EQ(names.At(u"[CNodeLayerChannelClipControl Member"), 0);
  EXPECT_LT(names.At(u"Update Type"), names.At(u"[CNodeChannelKeyBaseControl Member"));
}

TEST(NodeLayerChannelClipControl, OlderRecordsAndLengthConversion) {
  // A clip control of class version 1.0 in a 301 stream: no flags stored.
  B older = control_test::OlderDataControlParts();
  older.U32(1).U32(0).U32(0);           // channel key base: no channels
  older.U32(1).U32(0).U64(0);           // layer channel key control: no map
  older.U32(1).U32(0).U32(1).U64(0);    // clip control 1.0: one clip slot
  older.U32(0);                         // no clip keys
  CPointer<CNodeLayerChannelClipControl> back;
  ASSERT_EQ(control_test::LoadOlderRecord(older, back), QV_OK);
  EXPECT_EQ(back->ControlStatic, std::vector<bool>{false});

  // Keys of class version 1.1 with clip keys before 1.3 take the source's
  // length plus their offset once, when loading ends.
  CPointer<CNodeLayerChannelClipControl> clip(new CNodeLayerChannelClipControl);
  CPointer<CNodeLayerChannelKeyControl> source(new CNodeLayerChannelKeyControl);
  source->SetChannels({ChannelOf({{1200, 0, 0}})});
  ASSERT_EQ(clip->InsertClip(source.Get(), false), QV_OK);
  for (QVTime offset : {0, 300}) {
    CClipKey k = ClipAt(offset * 10, 0);
    k.Length = 77;
    k.LengthOffset = offset;
    ASSERT_EQ(clip->SetClipKey(k), QV_OK);
  }
  // 102 stands for version 1.2, which must leave the keys alone, and 101 for version 1.1, which
  // converts them. Had both passes converted, the second would have found an offset of 0 on the
  // second key and stored -1 in place of 1500.
  for (std::int32_t version : {102, 101}) {
    control_test::MemStream s(306);
    s.Stream.SetClassVersion(&rtti::CNodeLayerChannelClipControl, version);
    s.Stream.SetClassVersion(&rtti::CClipKey, 102);
    ASSERT_EQ(clip->PostLoad(s.Stream), QV_OK);
  }
  // A key without an offset gets -1, not the source's 1200. The other key gets 1200 + 300 = 1500,
  // and its offset is cleared because it is now part of the length.
  EXPECT_EQ(clip->Keys[0].Length, -1);
  EXPECT_EQ(clip->Keys[1].Length, 1500);
  EXPECT_EQ(clip->Keys[1].LengthOffset, 0);
}

// ---------------------------------------------------------------- patch channel controls

TEST(NodePatchChannelKeyControl, MatchesTheTableAndSharesItsMapWithClones) {
  CPointer<CNodePatchChannelKeyControl> c(new CNodePatchChannelKeyControl);
  c->SetChannels({ChannelOf({{0, 4, 1}}), ChannelOf({{0, 3, 2}})});
  EXPECT_EQ(c->EvaluateData(0), QV_NOTHING) << "no map";
  CPointer<CPatchDataMap> map(new CPatchDataMap);
  // The flag is cleared first so that the check below sees SetDataMap alone: giving the control a
  // map does not mark it as modified.
  c->SetModified(false);
  c->SetDataMap(map.Get());
  EXPECT_FALSE(c->IsModified());
  EXPECT_EQ(c->EvaluateData(0), QV_NOTHING) << "an empty table";
  map->PatchTable.emplace(PairList{P(3, 2), P(4, 1)}, PairList{P(1, 1)});
  EXPECT_EQ(c->EvaluateData(0), QV_OK) << "the pairs in another order";
  CPointer<CBase> clone;
  ASSERT_EQ(c->Clone(clone), QV_OK);
  // A plain clone of the patch key control points at the same map, whereas a plain clone of the
  // layer key control has none.
  EXPECT_EQ(ObjectCast<CNodePatchChannelKeyControl>(clone.Get())->GetDataMap(), map.Get());

  B own;
  own.U32(1);
  own.U32(2).U32(3).U32(2).U32(4).U32(1).U32(1).U32(1).U32(1);
  EXPECT_EQ(OwnBytes(*map, 4), own.v);
  CPointer<CPatchDataMap> back;
  ASSERT_EQ(LoadOwn(4, own, back), QV_OK);
  EXPECT_EQ(back->PatchTable, map->PatchTable);
}

TEST(NodePatchChannelClipControl, KeepsItsOwnTimelineAndTheMapsOfReplacedClips) {
  CPointer<CNode> node(new CNode);
  CPointer<CNodePatchChannelClipControl> clip(new CNodePatchChannelClipControl);
  ASSERT_EQ(node->AddControl(clip.Get()), QV_OK);
  CPointer<CPatchDataMap> map(new CPatchDataMap), other(new CPatchDataMap);
  clip->SetDataMap(map.Get());
  clip->SetChannels({ChannelOf({{0, 1, 1}, {600, 1, 1}})});
  CPointer<CNodePatchChannelKeyControl> first(new CNodePatchChannelKeyControl), second(new CNodePatchChannelKeyControl);
  ASSERT_EQ(clip->InsertClip(first.Get(), false), QV_OK);
  EXPECT_EQ(first->GetDataMap(), map.Get());
  // second gets a map of its own before it takes slot 0. InsertClip hands a clip the control's
  // map, but SetLayerAt does not, so code that replaces a clip has to set the shared map itself
  // when it wants sharing.
  second->SetDataMap(other.Get());
  ASSERT_EQ(clip->SetLayerAt(0, second.Get()), QV_OK);
  EXPECT_EQ(second->GetDataMap(), other.Get()) << "a replacing clip keeps its map";
  EXPECT_EQ(first->GetControlledObject(), nullptr);
  CClipKey k = ClipAt(0, 0);
  k.Length = 60000;
  ASSERT_EQ(clip->SetClipKey(k), QV_OK);
  // The clip key lasts until 60000, yet the control reports its channels' 600. The layer clip
  // control does the reverse and reports the end of its clips.
  EXPECT_EQ(clip->GetLastKeyTime(), 600) << "its own channels' last key";

  // Its own channels must match before a clip plays.
  EXPECT_EQ(clip->EvaluateData(0), QV_NOTHING);
  // The own channels yield (1, 1). The entry's patch list is empty, so it is finding the key that
  // counts as a match, not what is stored under it.
  map->PatchTable.emplace(PairList{P(1, 1)}, PairList{});
  EXPECT_EQ(clip->EvaluateData(0), QV_OK);

  recordtest::Names names;
  clip->DescribeMembers(names);
  EXPECT_EQ(names.At(u"[CNodeLayerChannelClipControl Member"), 0) << "the layer clip control's title";
  CPointer<CBase> copy;
  ASSERT_EQ(clip->Clone(copy), QV_OK);
  auto* c = ObjectCast<CNodePatchChannelClipControl>(copy.Get());
  EXPECT_EQ(c->GetDataMap(), map.Get());
  EXPECT_EQ(c->Keys.size(), 1u);
  EXPECT_EQ(c->Layers.size(), 0u);
}

TEST(SpriteChannelControls, WholeStreamsRoundTrip) {
  Creators();
  const auto build = [] {
    CPointer<CSelNode> node = SelNode();
    CPointer<CNodeLayerChannelClipControl> layerClip(new CNodeLayerChannelClipControl);
    CPointer<CNodePatchChannelClipControl> patchClip(new CNodePatchChannelClipControl);
    EXPECT_EQ(node->AddControl(layerClip.Get()), QV_OK);
    EXPECT_EQ(node->AddControl(patchClip.Get()), QV_OK);
    layerClip->SetChannels({ChannelOf({{0, 1, 0}})});
    // Made in the order the save collects them.
    CPointer<CPatchDataMap> patchMap(new CPatchDataMap);
    patchMap->PatchTable.emplace(PairList{P(1, 0)}, PairList{P(5, 6)});
    patchClip->SetDataMap(patchMap.Get());
    CPointer<CNodePatchChannelKeyControl> patchKeys(new CNodePatchChannelKeyControl);
    EXPECT_EQ(patchClip->InsertClip(patchKeys.Get(), true), QV_OK);
    CPointer<CLayerDataMap> layerMap = TwoByTwo();
    layerClip->SetDataMap(layerMap.Get());
    CPointer<CNodeLayerChannelKeyControl> layerKeys(new CNodeLayerChannelKeyControl);
    layerKeys->SetChannels({ChannelOf({{0, 1, 1}}), ChannelOf({{0, 2, 1}})});
    EXPECT_EQ(layerClip->InsertClip(layerKeys.Get(), false), QV_OK);
    EXPECT_EQ(layerClip->SetClipKey(ClipAt(0, 0)), QV_OK);
    return CPointer<CBase>(node.Get());
  };
  CPointer<CBase> back = qvtest::ExpectStreamRoundTrip(build);
  auto* node = ObjectCast<CSelNode>(back.Get());
  ASSERT_NE(node, nullptr);
  auto* layerClip = qvtest::FirstControl<CNodeLayerChannelClipControl>(node);
  ASSERT_NE(layerClip, nullptr);
  ASSERT_EQ(layerClip->Layers.size(), 1u);
  auto* layerKeys = ObjectCast<CNodeLayerChannelKeyControl>(layerClip->Layers[0].Get());
  ASSERT_NE(layerKeys, nullptr);
  // Compared by pointer on purpose: two equal copies of the map would have the same contents but
  // would no longer be shared.
  EXPECT_EQ(layerKeys->GetDataMap(), layerClip->GetDataMap());
  EXPECT_EQ(layerClip->ControlStatic, std::vector<bool>{false});
  ASSERT_EQ(layerClip->EvaluateData(0), QV_OK);
  // The control's own channel yields (1, 0), which selects layer 0, while the clip's channels
  // yield (1, 1) and (2, 1), which select 11. The result therefore depends on the clip writing
  // after the control itself.
  EXPECT_EQ(node->RelativeLayer, Layers{11}) << "the clip wrote last";
  auto* patchClip = qvtest::FirstControl<CNodePatchChannelClipControl>(node);
  ASSERT_NE(patchClip, nullptr);
  ASSERT_NE(patchClip->GetDataMap(), nullptr);
  EXPECT_EQ(patchClip->GetDataMap()->PatchTable.size(), 1u);
  EXPECT_EQ(patchClip->ControlStatic, std::vector<bool>{true});
}

}  // namespace

namespace {

// Every shorter prefix of a saved record fails to load (and allocates
// nothing the bytes cannot hold).
template <class T>
void EveryPrefixOfTheRecordFails(const T& full) {
  const Bytes body = Body(full);
  // The cuts run from the empty record up to one byte short of the full one. A new object for each
  // try keeps anything left by one partial load out of the next.
  for (std::size_t cut = 0; cut < body.size(); ++cut) {
    CPointer<T> x(new T);
    EXPECT_TRUE(Failed(recordtest::LoadBody(*x, Bytes(body.begin(), body.begin() + static_cast<std::ptrdiff_t>(cut)))))
        << T::Rtti().Name << " cut at " << cut;
  }
  // The full record has to load, or the failures above could come from bytes that are unreadable
  // at any length.
  CPointer<T> whole(new T);
  EXPECT_EQ(recordtest::LoadBody(*whole, body), QV_OK) << T::Rtti().Name;
}

TEST(SpriteRecords, EveryShortenedRecordFails) {
  CPointer<CNodePatchControl> patch(new CNodePatchControl);
  CPatchObjKey key;
  key.Pairs = {{1, 2}};
  patch->Keys = {key};
  EveryPrefixOfTheRecordFails(*patch);
  CPointer<CNodeLayerMapControl> layerMap(new CNodeLayerMapControl);
  layerMap->Keys.push_back(SpriteKey<CMapDataKey>(0, 1, 2));
  layerMap->LayerMap.emplace(PairList{P(1, 2)}, Layers{3});
  EveryPrefixOfTheRecordFails(*layerMap);
  CPointer<CNodePatchObjMapControl> patchMap(new CNodePatchObjMapControl);
  patchMap->PatchTable.emplace(PairList{P(1, 2)}, PairList{P(3, 4)});
  EveryPrefixOfTheRecordFails(*patchMap);
  CPointer<CLayerDataMap> table = TwoByTwo();
  EveryPrefixOfTheRecordFails(*table);
  CPointer<CNodeLayerChannelClipControl> clip(new CNodeLayerChannelClipControl);
  clip->SetChannels({ChannelOf({{0, 1, 1}})});
  ASSERT_EQ(clip->SetClipKey(ClipAt(0, 0)), QV_OK);
  EveryPrefixOfTheRecordFails(*clip);
}

}  // namespace

namespace {

// Records of streams up to 301: each class's part follows its base's, with
// the class's own version chunk in between.
TEST(SpriteRecords, OlderStreamsHoldEachClassVersion) {
  const auto mapKeyPart = [] {
    B b = control_test::OlderDataControlParts();
    b.U32(1).U32(0).U32(0);        // sprite-map key control 1.0, no keys
    b.U32(1).U32(0).U32(1).U64(0);  // layered form 1.0, one empty slot
    return b;
  };
  B layerMap = mapKeyPart();
  // Class version 1.0 and one entry: a key of one pair, (2, 5), then a list of one layer, 9.
  layerMap.U32(1).U32(0).U32(1).U32(1).U32(2).U32(5).U32(1).U32(9);
  CPointer<CNodeLayerMapControl> lm;
  ASSERT_EQ(control_test::LoadOlderRecord(layerMap, lm), QV_OK);
  EXPECT_EQ(lm->GetLayerCount(), 1u);
  ASSERT_NE(LookupPairList(lm->LayerMap, {P(2, 5)}), nullptr);
  EXPECT_EQ(*LookupPairList(lm->LayerMap, {P(2, 5)}), Layers{9});

  B patchMap = mapKeyPart();
  patchMap.U32(1).U32(0).U32(1).U32(1).U32(2).U32(5).U32(1).U32(3).U32(4);
  CPointer<CNodePatchObjMapControl> pm;
  ASSERT_EQ(control_test::LoadOlderRecord(patchMap, pm), QV_OK);
  EXPECT_EQ(*LookupPairList(pm->PatchTable, {P(2, 5)}), PairList{P(3, 4)});
  B newer = mapKeyPart();
  newer.U32(1).U32(1).U32(0);
  EXPECT_EQ(control_test::LoadOlderRecord(newer, pm), QV_E_TOO_NEW);

  // The patch clip control: the data clip control's record (2.3: no
  // sources, flags or keys), then its own version.
  B patchClip = control_test::OlderDataControlParts();
  patchClip.U32(2).U32(3).U32(0).U32(0).U32(0).U32(1).U32(0);
  CPointer<CNodePatchClipControl> pc;
  ASSERT_EQ(control_test::LoadOlderRecord(patchClip, pc), QV_OK);

  // The layer data map of class version 1.1 keeps the current fields.
  B table;
  table.Append(qvtest::LegacyBase(5)).U32(1).U32(1);
  // One id, 3; one list, holding 7; one table entry, holding 2. Version 1.1 already stores lists
  // and a table, so it must not go through the conversion that the records per combination of
  // version 1.0 need.
  table.U32(1).U32(3).U32(1).U32(1).U32(7).U32(1).U32(1).U32(2);
  CPointer<CLayerDataMap> map(new CLayerDataMap);
  ASSERT_EQ(recordtest::LoadBody(*map, table.v, 301), QV_OK);
  EXPECT_EQ(map->Ids, std::vector<std::uint32_t>{3});
  EXPECT_EQ(map->Entries, NestedIndexList{{2}});

  // The layer channel key control: the channel part, its version, the
  // map's id.
  B keys = control_test::OlderDataControlParts();
  keys.U32(1).U32(0).U32(0).U32(1).U32(0).U64(0);
  CPointer<CNodeLayerChannelKeyControl> kc;
  ASSERT_EQ(control_test::LoadOlderRecord(keys, kc), QV_OK);
  EXPECT_EQ(kc->GetDataMap(), nullptr);
}

TEST(SpriteRecords, ChannelKeyControlsStoreTheirMapsId) {
  CPointer<CNodeLayerChannelKeyControl> c(new CNodeLayerChannelKeyControl);
  CPointer<CLayerDataMap> map = TwoByTwo();
  ASSERT_EQ(c->SetDataMap(map.Get()), QV_OK);
  EXPECT_EQ(OwnBytes(*c, 12), (B().U32(0).U64(map->GetNorqID()).v));
  // A map id naming an object of another class leaves no map.
  recordtest::RecordReader in(Body(*c), 306);
  CPointer<CNodeMapKeyControl> stranger(new CNodeMapKeyControl);
  // The map's id is made to lead to a control instead. Load takes in the id and ResolveReferences
  // looks it up, so they have to run in that order. Both answer QV_OK, and the mismatch shows in
  // the null map alone.
  in.Objects[map->GetNorqID()] = stranger.Get();
  CPointer<CNodeLayerChannelKeyControl> back(new CNodeLayerChannelKeyControl);
  CLoadContext link;
  ASSERT_EQ(back->Load(in, link, nullptr), QV_OK);
  ASSERT_EQ(back->ResolveReferences(in, link), QV_OK);
  EXPECT_EQ(back->GetDataMap(), nullptr);
}

}  // namespace

namespace {

// Frame by frame through world updates (60 frames a second), a selection
// node driven by a layer map control and another driven by a layer
// channel clip control show the layers of a hand-made table.
TEST(SpriteControls, DriveSelectionNodesFrameByFrame) {
  CPointer<CNode> root = scene_test::MakeNode(u"Root");
  CPointer<CSelNode> mapped = SelNode(), clipped = SelNode();
  ASSERT_EQ(root->AttachChild(mapped.Get()), QV_OK);
  ASSERT_EQ(root->AttachChild(clipped.Get()), QV_OK);

  CPointer<CNodeLayerMapControl> map(new CNodeLayerMapControl);
  ASSERT_EQ(mapped->AddControl(map.Get()), QV_OK);
  map->Keys.push_back(SpriteKey<CMapDataKey>(0, 0, 0));
  // A frame is 100 ticks, so first changes at frame 50 and second at frame 100. That makes three
  // stretches with the pairs (1, 0) (2, 0), then (1, 1) (2, 0), then (1, 1) (2, 1), one for each
  // entry below.
  CPointer<CNodeMapKeyControl> first = MapKeys({{0, 1, 0}, {5000, 1, 1}});
  CPointer<CNodeMapKeyControl> second = MapKeys({{0, 2, 0}, {10000, 2, 1}});
  ASSERT_EQ(map->InsertLayer(first.Get()), QV_OK);
  ASSERT_EQ(map->InsertLayer(second.Get()), QV_OK);
  map->LayerMap.emplace(PairList{P(1, 0), P(2, 0)}, Layers{1});
  map->LayerMap.emplace(PairList{P(2, 0), P(1, 1)}, Layers{2});
  map->LayerMap.emplace(PairList{P(1, 1), P(2, 1)}, Layers{3});

  CPointer<CNodeLayerChannelClipControl> clip(new CNodeLayerChannelClipControl);
  ASSERT_EQ(clipped->AddControl(clip.Get()), QV_OK);
  CPointer<CLayerDataMap> table = TwoByTwo();  // (1, a), (2, b) -> 10a + b
  // The map goes in before the clips, because inserting a clip hands it the map the clip control
  // has at that moment.
  ASSERT_EQ(clip->SetDataMap(table.Get()), QV_OK);
  clip->SetChannels({ChannelOf({{0, 1, 0}})});
  CPointer<CNodeLayerChannelKeyControl> steady(new CNodeLayerChannelKeyControl), turning(new CNodeLayerChannelKeyControl);
  steady->SetChannels({ChannelOf({{0, 1, 1}}), ChannelOf({{0, 2, 0}})});
  // turning starts at 12000, which is frame 120, with (1, 0) and (2, 1), layer 1. Its key at 3000
  // falls at 15000, which is frame 150, and changes the layer to 11.
  turning->SetChannels({ChannelOf({{0, 1, 0}, {3000, 1, 1}}), ChannelOf({{0, 2, 1}})});
  ASSERT_EQ(clip->InsertClip(steady.Get(), false), QV_OK);
  ASSERT_EQ(clip->InsertClip(turning.Get(), false), QV_OK);
  ASSERT_EQ(clip->SetClipKey(ClipAt(0, 0)), QV_OK);
  ASSERT_EQ(clip->SetClipKey(ClipAt(12000, 1)), QV_OK);  // the source's own length: 3000 ticks

  struct Span {
    int from, to;  // frames
    Layers mapped, clipped;
  };
  // Both ends of a span are included. The last row begins where turning's 3000 ticks end, at frame
  // 150, so it also checks that the clip's final layer is held afterwards.
  const Span table_[] = {
      {0, 49, {1}, {10}}, {50, 99, {2}, {10}}, {100, 119, {3}, {10}}, {120, 149, {3}, {1}}, {150, 199, {3}, {11}},
  };
  for (const Span& s : table_)
    for (int f = s.from; f <= s.to; ++f) {
      ASSERT_EQ(root->UpdateWorld(QVTime(f * 100), 0, 0.0f, false, 0), QV_OK) << f;
      ASSERT_EQ(mapped->RelativeLayer, s.mapped) << "frame " << f;
      ASSERT_EQ(clipped->RelativeLayer, s.clipped) << "frame " << f;
    }
}

}  // namespace
