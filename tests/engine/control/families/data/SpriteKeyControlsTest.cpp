// Pair-list maps, nested index lists, the patch controls and the
// sprite-map key, layer and map controls: which key is in force, what the
// layered controls look up and write, their records, copies and clones.
#include <gtest/gtest.h>

#include "SpriteTestSupport.h"
#include "qvtest/ObjectQueries.h"
#include "qv/uniqueid/UniqueId.h"

namespace {

using namespace QV;
using namespace sprite_test;

// Checks how pair lists compare and are stored, then which key a control has in force at a given
// time, and finally the controls that combine several layers. A layered control evaluates its
// layers, collects their current pairs and looks the combination up in its table regardless of
// order; the layer map control then writes the result into a selection node. A layer can belong to
// several owners and stays bound to their object, which governs cloning, copying and removal.
// Stored records are compared with bytes written out by hand, and whole streams are saved and
// loaded again.
constexpr ChannelPair P(std::uint32_t a, std::uint32_t b) { return MakeChannelPair(a, b); }

// ---------------------------------------------------------------- maps and lists

TEST(PairListMap, KeysCompareAsSetsOfPairs) {
  struct Case {
    PairList a, b;
    bool less, greater;
  };
  const Case cases[] = {
      {{P(3, 1), P(2, 5)}, {P(2, 5), P(3, 1)}, false, false},  // same key in another order
      {{P(2, 5)}, {P(2, 5), P(3, 1)}, true, false},            // a proper prefix is less
      {{P(2, 6)}, {P(2, 5), P(3, 1)}, false, true},            // second values decide
      {{}, {P(0, 0)}, true, false},
      {{}, {}, false, false},
      {{P(0xFFFFFFFFu, 0)}, {P(1, 0)}, false, true},  // unsigned order
  };
  // The function is a strict less-than, so two lists are the same key when it is false in both
  // directions. 0xFFFFFFFF against 1 tells unsigned order from signed, where it would count as -1
  // and come first.
  for (const Case& c : cases) {
    EXPECT_EQ(ComparePairListsUnordered(c.a, c.b), c.less);
    EXPECT_EQ(ComparePairListsUnordered(c.b, c.a), c.greater);
  }
  PairListMap<std::vector<std::uint32_t>> map;
  map.emplace(PairList{P(5, 1), P(2, 0)}, std::vector<std::uint32_t>{7});
  EXPECT_FALSE(map.emplace(PairList{P(2, 0), P(5, 1)}, std::vector<std::uint32_t>{8}).second);
  ASSERT_NE(LookupPairList(map, {P(2, 0), P(5, 1)}), nullptr);
  EXPECT_EQ(*LookupPairList(map, {P(2, 0), P(5, 1)}), std::vector<std::uint32_t>{7});
  EXPECT_EQ(LookupPairList(map, {P(2, 0)}), nullptr);
}

TEST(PairListMap, StreamFormKeepsTheFirstOfEqualKeysAndRefusesShortCounts) {
  B stored;
  stored.U32(2);
  stored.U32(2).U32(3).U32(1).U32(2).U32(5).U32(1).U32(10);  // [(3,1),(2,5)] -> [10]
  stored.U32(2).U32(2).U32(5).U32(3).U32(1).U32(1).U32(20);  // the same pairs -> [20]
  recordtest::RecordReader in(stored.v, 306);
  PairListMap<std::vector<std::uint32_t>> map;
  // This entry is in neither stored record, so a size of 1 after the read shows both that it was
  // dropped and that the two stored keys fell together.
  map.emplace(PairList{P(9, 9)}, std::vector<std::uint32_t>{});
  ASSERT_EQ(ReadPairListMap(in, map), QV_OK);
  ASSERT_EQ(map.size(), 1u) << "reading empties the map first";
  EXPECT_EQ(map.begin()->second, std::vector<std::uint32_t>{10});

  // A count that the bytes cannot hold is refused before anything is made.
  B huge;
  // An entry takes at least 8 bytes, one count for its key and one for its value, and here nothing
  // follows the entry count. Trusting the count would mean making room for over a billion entries.
  huge.U32(0x40000000u);
  recordtest::RecordReader short_in(huge.v, 306);
  EXPECT_EQ(ReadPairListMap(short_in, map), QV_E_BAD_DATA);
}

TEST(NestedIndexList, SizesAndReads) {
  EXPECT_EQ(NestedIndexListDiskSize({}), 4u);
  const NestedIndexList lists = {{}, {7, 9}};
  // 4 bytes for the outer count, 4 for the empty list's count, and 4 + 2 x 4 = 12 for the second
  // list, 20 in all.
  EXPECT_EQ(NestedIndexListDiskSize(lists), 20u);
  qvtest::ByteSink sink;
  ASSERT_EQ(StreamWriteUInt32VectorVector(sink, lists), QV_OK);
  EXPECT_EQ(sink.Data, (B().U32(2).U32(0).U32(2).U32(7).U32(9).v));

  recordtest::RecordReader in(sink.Data, 306);
  // The target starts with more lists than the stream holds, so the read has to replace its
  // contents, not just overwrite the first two.
  NestedIndexList back = {{1}, {2}, {3}};
  ASSERT_EQ(StreamReadUInt32VectorVectorB(in, back), QV_OK);
  EXPECT_EQ(back, lists);
  recordtest::RecordReader zero(B().U32(0).v, 306);
  ASSERT_EQ(StreamReadUInt32VectorVectorB(zero, back), QV_OK);
  EXPECT_EQ(back, lists) << "a count of 0 leaves the lists";
  recordtest::RecordReader cut(B().U32(2).U32(0).U32(2).U32(7).v, 306);
  EXPECT_NE(StreamReadUInt32VectorVectorB(cut, back), QV_OK);
}

// ---------------------------------------------------------------- patch control

CPatchObjKey PatchKey(QVTime t, std::vector<CPatchPair> pairs) {
  CPatchObjKey k;
  k.Time = t;
  k.Pairs = std::move(pairs);
  return k;
}

TEST(NodePatchControl, KeyInForceAndPriority) {
  CPointer<CNodePatchControl> c(new CNodePatchControl);
  EXPECT_EQ(c->EvaluateData(100), QV_OK);
  EXPECT_EQ(c->LastIndex, 0u);
  QVTime best = 0, key = 0;
  float priority = 0.0f;
  EXPECT_EQ(c->QueryPriority(100, best, key, priority), 0);
  EXPECT_FALSE(c->IsDefinedAt(100));
  EXPECT_EQ(c->GetLastKeyTime(), 0);

  c->Keys = {PatchKey(100, {}), PatchKey(200, {{1, 2}}), PatchKey(200, {{3, 4}}), PatchKey(400, {})};
  struct Step {
    QVTime t;
    std::uint32_t index;
  };
  // Before the first key: the first; between keys: the earlier; two keys
  // at one time: the walk forward reaches the later one.
  for (Step s : {Step{50, 0}, Step{150, 0}, Step{250, 2}, Step{900, 3}, Step{100, 0}}) {
    // The steps share one cache. From index 0 the walk to 250 passes both keys at 200 and stops at
    // index 2; from index 3 the last step has to go back to 0 for time 100, which equals the first
    // key's time and so already belongs to it.
    ASSERT_EQ(c->EvaluateData(s.t), QV_OK);
    EXPECT_EQ(c->LastIndex, s.index) << s.t;
  }
  EXPECT_FALSE(c->IsDefinedAt(99));
  EXPECT_TRUE(c->IsDefinedAt(100));
  EXPECT_EQ(c->GetLastKeyTime(), 400);

  // The time scales by Frequency before the search; the reported key time
  // goes back to the caller's timeline.
  c->Frequency = 2.0f;
  c->Priority = 1.0f;
  best = 0;
  priority = 0.0f;
  // 150 x 2 = 300 on the control's timeline, where the second key at 200 is in force. The reported
  // time is 200 / 2 = 100, so best and key do not hold the key's stored time.
  ASSERT_EQ(c->QueryPriority(150, best, key, priority), 2);
  EXPECT_EQ(c->LastIndex, 2u);
  EXPECT_EQ(best, 100);
  EXPECT_EQ(key, 100);
  EXPECT_EQ(priority, 1.0f);
  // The key time (200 on the control's timeline) is compared as it is: an
  // equal best time wins only with a strictly higher priority.
  best = 200;
  priority = 1.0f;
  // best is set to 200 to equal the stored key time, not the reported 100. With both priorities at
  // 1.0 the control loses; against 0.5 below it wins.
  EXPECT_EQ(c->QueryPriority(150, best, key, priority), 0);
  priority = 0.5f;
  EXPECT_EQ(c->QueryPriority(150, best, key, priority), 2);
  EXPECT_EQ(c->QueryPriority(20, best, key, priority), 0) << "before the first key";

  c->Active = false;
  // 900 would move the cache to the last key at index 3. The 1 that stays shows that an inactive
  // control does not search at all.
  c->LastIndex = 1;
  EXPECT_EQ(c->EvaluateData(900), QV_NOTHING);
  EXPECT_EQ(c->LastIndex, 1u);
}

TEST(NodePatchControl, RecordsCopiesAndOlderStreams) {
  CPointer<CNodePatchControl> c(new CNodePatchControl);
  c->Keys = {PatchKey(6000, {}), PatchKey(12000, {{1, 0xF0}, {2, 0x0F}})};
  // A patch key takes six words, 24 bytes, when it has no pairs. A pair adds two words, so two
  // pairs give 24 + 2 x 8 = 40.
  EXPECT_EQ(c->Keys[0].GetDiskSize(), 24u);
  EXPECT_EQ(c->Keys[1].GetDiskSize(), 40u);
  B own;
  own.U32(2);
  own.U32(1).U32(1).I32(6000).U32(1).U32(0).U32(0);
  own.U32(1).U32(1).I32(12000).U32(1).U32(0).U32(2).U32(1).U32(0xF0).U32(2).U32(0x0F);
  EXPECT_EQ(OwnBytes(*c, 4), own.v);
  CPointer<CNodePatchControl> back;
  ASSERT_EQ(LoadOwn(4, own, back), QV_OK);
  ASSERT_EQ(back->Keys.size(), 2u);
  EXPECT_EQ(back->Keys[1].Pairs, (std::vector<CPatchPair>{{1, 0xF0}, {2, 0x0F}}));

  // A key version newer than 1.0 stops the load.
  B newer;
  newer.U32(1).U32(1).U32(1).I32(0).U32(1).U32(1).U32(0);
  EXPECT_EQ(LoadOwn(4, newer, back), QV_E_TOO_NEW);

  // Streams up to 301: the data control's older record, the class
  // version, the keys.
  B older = control_test::OlderDataControlParts();
  older.U32(1).U32(0).U32(1).U32(1).U32(1).I32(300).U32(1).U32(0).U32(1).U32(5).U32(6);
  ASSERT_EQ(control_test::LoadOlderRecord(older, back), QV_OK);
  ASSERT_EQ(back->Keys.size(), 1u);
  EXPECT_EQ(back->Keys[0].Time, 300);
  EXPECT_EQ(back->Keys[0].Pairs, (std::vector<CPatchPair>{{5, 6}}));
  B olderNewer = control_test::OlderDataControlParts();
  olderNewer.U32(1).U32(1).U32(0);
  EXPECT_EQ(control_test::LoadOlderRecord(olderNewer, back), QV_E_TOO_NEW);

  // Clone keeps the search cache; CopyTo copies the keys onto a patch
  // control only.
  c->LastIndex = 1;
  CPointer<CBase> clone;
  ASSERT_EQ(c->Clone(clone), QV_OK);
  auto* copy = ObjectCast<CNodePatchControl>(clone.Get());
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->LastIndex, 1u);
  EXPECT_EQ(copy->Keys.size(), 2u);
  CPointer<CNodePatchControl> target(new CNodePatchControl);
  std::vector<CPointer<CBase>> displaced;
  ASSERT_EQ(c->CopyTo(target.Get(), displaced), QV_OK);
  EXPECT_EQ(target->Keys.size(), 2u);
  // The source's cache is at 1, but the target keeps its own 0. Clone and CopyTo differ here: the
  // first carries the cache over, the second leaves it.
  EXPECT_EQ(target->LastIndex, 0u);
  CPointer<CNodeMapKeyControl> other(new CNodeMapKeyControl);
  EXPECT_EQ(c->CopyTo(other.Get(), displaced), QV_E_BAD_DATA);

  recordtest::Names names;
  c->DescribeMembers(names);
  EXPECT_EQ(names.At(u"[CNodePatchControl Member"), 0);
  EXPECT_TRUE(names.Has(u"LastIndex"));
  EXPECT_TRUE(names.Has(u"Part"));
  EXPECT_TRUE(names.Has(u"Mask"));
}

// A data source of the patch clip control that answers as told.
class Answering : public CDataControl {
 public:
  // The answer is fixed for the object's life, so a test can set what the clip reports and see
  // what the clip control makes of it, without any keys in the source.
  explicit Answering(Result answer) : Answer(answer) {}
  Result EvaluateData(QVTime) override { return Answer; }
  QVTime GetLastKeyTime() const override { return 600; }
  Result Answer;
};

TEST(NodePatchClipControl, AnswersZeroWhateverTheClipAnswersAndKeepsItsTitle) {
  CPointer<CNode> node(new CNode);
  CPointer<CNodePatchClipControl> clip(new CNodePatchClipControl);
  ASSERT_EQ(node->AddControl(clip.Get()), QV_OK);
  EXPECT_EQ(clip->EvaluateData(0), QV_OK) << "no clip keys";
  CPointer<Answering> failing(new Answering(QV_E_FAIL));
  ASSERT_EQ(clip->InsertClip(failing.Get(), false), QV_OK);
  CClipKey k;
  k.ClipID = 0;
  ASSERT_EQ(clip->SetClipKey(k), QV_OK);
  // The qualified call bypasses the override and shows that the failure does reach the base class.
  // The override below runs with the same clip and time and still answers QV_OK.
  EXPECT_EQ(clip->CDataClipControl::EvaluateData(10), QV_E_FAIL);
  EXPECT_EQ(clip->EvaluateData(10), QV_OK);

  recordtest::Names names;
  clip->DescribeMembers(names);
  EXPECT_EQ(names.At(u"[CNodePatchClipControl Member"), 0);
  EXPECT_GT(names.At(u"[CDataClipControl Member"), 0);

  CPointer<CBase> copy;
  ASSERT_EQ(clip->Clone(copy), QV_OK);
  EXPECT_NE(ObjectCast<CNodePatchClipControl>(copy.Get()), nullptr);
}

// ---------------------------------------------------------------- sprite-map key control

TEST(NodeMapKeyControl, CurrentValueOfTheKeyInForce) {
  CPointer<CNodeMapKeyControl> c = MapKeys({});
  EXPECT_EQ(c->EvaluateData(0), QV_NOTHING) << "no keys";
  EXPECT_EQ(c->GetCurrentPair(), 0u);
  c = MapKeys({{100, 1, 2}, {300, 3, 4}});
  ASSERT_EQ(c->EvaluateData(0), QV_OK);
  EXPECT_EQ(c->GetCurrentPair(), P(1, 2)) << "before the first key: the first key";
  ASSERT_EQ(c->EvaluateData(5000), QV_OK);
  EXPECT_EQ(c->GetCurrentPair(), P(3, 4));
  EXPECT_EQ(c->LastIndex, 1u);
  // A stale cache beyond the keys restarts the search.
  c->Keys.resize(1);
  // Keys is open to direct edits, so the cache can end up past the last key. The evaluation has to
  // check it before using it as an index.
  c->LastIndex = 7;
  ASSERT_EQ(c->EvaluateData(5000), QV_OK);
  EXPECT_EQ(c->LastIndex, 0u);
  EXPECT_EQ(c->GetCurrentPair(), P(1, 2));
  c->Keys.clear();
  EXPECT_EQ(c->EvaluateData(5000), QV_NOTHING);
  EXPECT_EQ(c->GetCurrentPair(), P(1, 2)) << "the value stays without keys";
  c->Active = false;
  EXPECT_EQ(c->EvaluateData(0), QV_NOTHING);

  // A clone evaluates alike but starts at 0, 0.
  CPointer<CNodeMapKeyControl> src = MapKeys({{0, 8, 9}});
  ASSERT_EQ(src->EvaluateData(10), QV_OK);
  CPointer<CBase> clone;
  ASSERT_EQ(src->Clone(clone), QV_OK);
  auto* copy = ObjectCast<CNodeMapKeyControl>(clone.Get());
  // The current pair is a result, not part of what a clone takes over, so code that clones a
  // control has to evaluate the clone before reading its pair.
  EXPECT_EQ(copy->GetCurrentPair(), 0u);
  ASSERT_EQ(copy->EvaluateData(10), QV_OK);
  EXPECT_EQ(copy->GetCurrentPair(), P(8, 9));
}

TEST(NodeMapKeyControl, KeysAreTwentyEightBytes) {
  CPointer<CNodeMapKeyControl> c = MapKeys({{6000, 1, 2}, {12000, 0xFFFFFFFFu, 5}});
  // Seven words of 4 bytes: two words, the time, the key's version in two words, the sprite id and
  // the angle id.
  EXPECT_EQ(c->Keys[0].GetDiskSize(), 28u);
  B own;
  own.U32(2);
  SpriteKeyBytes(own, 6000, 1, 2);
  SpriteKeyBytes(own, 12000, 0xFFFFFFFFu, 5);
  EXPECT_EQ(OwnBytes(*c, 4), own.v);
  CPointer<CNodeMapKeyControl> back;
  ASSERT_EQ(LoadOwn(4, own, back), QV_OK);
  ASSERT_EQ(back->Keys.size(), 2u);
  EXPECT_EQ(back->Keys[1].Pair(), P(0xFFFFFFFFu, 5));

  B older = control_test::OlderDataControlParts();
  older.U32(1).U32(0).U32(1);
  SpriteKeyBytes(older, 40, 3, 4);
  ASSERT_EQ(control_test::LoadOlderRecord(older, back), QV_OK);
  EXPECT_EQ(back->Keys[0].Pair(), P(3, 4));

  recordtest::Names names;
  c->DescribeMembers(names);
  EXPECT_EQ(names.At(u"[CNodeMapKeyControl Member"), 0);
  EXPECT_LT(names.At(u"SpriteID"), names.At(u"AngleID"));
}

// ---------------------------------------------------------------- layered controls

TEST(NodeMapBaseControl, LayersStayBoundToTheOwnersObject) {
  CPointer<CSelNode> node = SelNode();
  CPointer<CNodeMapBaseControl> owner(new CNodeMapBaseControl);
  ASSERT_EQ(node->AddControl(owner.Get()), QV_OK);
  CPointer<CNodeMapKeyControl> a = MapKeys({{0, 1, 0}});
  CPointer<CNodeMapKeyControl> b = MapKeys({{0, 2, 0}, {9000, 2, 1}});
  ASSERT_EQ(owner->InsertLayer(a.Get()), QV_OK);
  ASSERT_EQ(owner->InsertLayer(b.Get()), QV_OK);
  EXPECT_EQ(a->GetControlledObject(), node.Get());
  // Inserting does two things: it gives the layer the owner's controlled object and enters the
  // owner in the layer's parent list. The removal and copy checks further down rely on both.
  EXPECT_EQ(a->GetParentObjects(), std::vector<CControl*>{owner.Get()});
  EXPECT_EQ(owner->InsertLayer(nullptr), QV_E_INVALID_ARG);
  CPointer<CNode> elsewhere(new CNode);
  CPointer<CNodeMapKeyControl> foreign = MapKeys({});
  ASSERT_EQ(elsewhere->AddControl(foreign.Get()), QV_OK);
  EXPECT_EQ(owner->InsertLayer(foreign.Get()), QV_E_INVALID_ARG);

  // Only the own keys evaluate here; layers only make the answer 0.
  EXPECT_EQ(owner->EvaluateData(0), QV_NOTHING) << "no own keys";
  owner->Keys.push_back(SpriteKey<CMapDataKey>(0, 4, 4));
  EXPECT_EQ(owner->EvaluateData(0), QV_OK);
  EXPECT_EQ(owner->GetLastKeyTime(), 9000) << "the layers' last keys, not the own ones";

  // A clone holds no layers; a clone through a map clones them, a layer
  // of two owners once.
  CPointer<CNodeMapBaseControl> second(new CNodeMapBaseControl);
  ASSERT_EQ(node->AddControl(second.Get()), QV_OK);
  ASSERT_EQ(second->InsertLayer(a.Get()), QV_OK);
  CPointer<CBase> plain;
  ASSERT_EQ(owner->Clone(plain), QV_OK);
  EXPECT_EQ(ObjectCast<CNodeMapBaseControl>(plain.Get())->GetLayerCount(), 0u);
  CloneMap map;
  CPointer<CBase> c1, c2;
  ASSERT_EQ(owner->CloneWithMap(c1, map, nullptr), QV_OK);
  // Cloning owner already cloned second, which follows in the same node's chain, so this call
  // answers QV_NOTHING but still hands back that clone in c2. Code that treats QV_NOTHING as
  // having no result would lose it. The cloned shared layer keeps two parents, one for each cloned
  // owner.
  ASSERT_EQ(second->CloneWithMap(c2, map, nullptr), QV_NOTHING) << "cloned along the node's chain";
  auto* o1 = ObjectCast<CNodeMapBaseControl>(c1.Get());
  auto* o2 = ObjectCast<CNodeMapBaseControl>(c2.Get());
  ASSERT_EQ(o1->GetLayerCount(), 2u);
  ASSERT_EQ(o2->GetLayerCount(), 1u);
  EXPECT_EQ(o1->GetLayer(0), o2->GetLayer(0));
  EXPECT_EQ(o1->GetLayer(0)->GetParentObjects().size(), 2u);

  // Removing a layer another owner still holds leaves it bound.
  ASSERT_EQ(owner->RemoveLayer(a.Get()), QV_OK);
  // second still holds the layer. Unbinding it on the first removal would leave second with a
  // layer that has lost its object.
  EXPECT_EQ(a->GetControlledObject(), node.Get());
  EXPECT_EQ(owner->RemoveLayer(a.Get()), QV_E_INVALID_ARG);

  // CopyTo moves the layers, and their parent lists follow.
  // (A copy takes the source's next control: the target stays out of the
  // node's chain.)
  CPointer<CNodeMapBaseControl> target(new CNodeMapBaseControl);
  std::vector<CPointer<CBase>> displaced;
  // This changes the source: its layers go to the target, while its keys are copied. owner held
  // just b at this point, since a was removed above, so one layer arrives and b's parent list
  // names target alone.
  ASSERT_EQ(owner->CopyTo(target.Get(), displaced), QV_OK);
  EXPECT_EQ(owner->GetLayerCount(), 0u);
  ASSERT_EQ(target->GetLayerCount(), 1u);
  EXPECT_EQ(target->GetLayer(0), b.Get());
  EXPECT_EQ(b->GetParentObjects(), std::vector<CControl*>{target.Get()});
  EXPECT_EQ(target->Keys.size(), 1u);
  CPointer<CNodeMapKeyControl> plainKeys = MapKeys({});
  EXPECT_EQ(owner->CopyTo(plainKeys.Get(), displaced), QV_E_BAD_DATA);
}

TEST(NodeLayerMapControl, WritesTheLayersOfTheLayersCombination) {
  CPointer<CSelNode> node = SelNode();
  node->RelativeLayer = {99};
  CPointer<CNodeLayerMapControl> c(new CNodeLayerMapControl);
  ASSERT_EQ(node->AddControl(c.Get()), QV_OK);
  c->Keys.push_back(SpriteKey<CMapDataKey>(0, 77, 77));  // takes no part in the lookup
  CPointer<CNodeMapKeyControl> a = MapKeys({{0, 2, 0}, {6000, 2, 1}});
  CPointer<CNodeMapKeyControl> b = MapKeys({{0, 5, 1}});
  ASSERT_EQ(c->InsertLayer(a.Get()), QV_OK);
  ASSERT_EQ(c->InsertLayer(b.Get()), QV_OK);
  // The layers yield (2, 0) and then (5, 1), the reverse of the stored order. From 6000 on the
  // first layer is at (2, 1), which leads to the second entry, whose list is empty on purpose.
  c->LayerMap.emplace(PairList{P(5, 1), P(2, 0)}, std::vector<std::uint32_t>{3, 4});
  c->LayerMap.emplace(PairList{P(5, 1), P(2, 1)}, std::vector<std::uint32_t>{});

  ASSERT_EQ(c->EvaluateData(100), QV_OK);
  EXPECT_EQ(node->RelativeLayer, (std::vector<std::uint32_t>{3, 4}));
  EXPECT_EQ(c->CurrentLayers, (std::vector<std::uint32_t>{3, 4}));
  ASSERT_EQ(c->EvaluateData(7000), QV_OK);
  EXPECT_TRUE(node->RelativeLayer.empty()) << "an empty entry empties the list";

  // A miss empties the current list but leaves the node alone.
  node->RelativeLayer = {42};
  // The second layer now yields (5, 9), which is in no entry. A miss and an empty entry both leave
  // CurrentLayers empty; the answer and the untouched node tell them apart.
  b->Keys[0].AngleID = 9;
  EXPECT_EQ(c->EvaluateData(7000), QV_NOTHING);
  EXPECT_TRUE(c->CurrentLayers.empty());
  EXPECT_EQ(node->RelativeLayer, std::vector<std::uint32_t>{42});

  // A layer without keys stops the evaluation before the lookup.
  b->Keys[0].AngleID = 1;
  // A value that the lookup could not produce. It is still there afterwards, so a layer that has
  // no pair to give leaves the control's last result alone, unlike a miss, which empties it.
  c->CurrentLayers = {1};
  CPointer<CNodeMapKeyControl> empty = MapKeys({});
  ASSERT_EQ(c->InsertLayer(empty.Get()), QV_OK);
  EXPECT_EQ(c->EvaluateData(100), QV_NOTHING);
  EXPECT_EQ(c->CurrentLayers, std::vector<std::uint32_t>{1});
  ASSERT_EQ(c->RemoveLayer(empty.Get()), QV_OK);

  // Another kind of object takes nothing; the lookup still runs.
  CPointer<CNode> plain(new CNode);
  CPointer<CNodeLayerMapControl> other(new CNodeLayerMapControl);
  ASSERT_EQ(plain->AddControl(other.Get()), QV_OK);
  other->Keys.push_back(SpriteKey<CMapDataKey>(0, 0, 0));
  CPointer<CNodeMapKeyControl> layer = MapKeys({{0, 2, 0}});
  ASSERT_EQ(other->InsertLayer(layer.Get()), QV_OK);
  other->LayerMap.emplace(PairList{P(2, 0)}, std::vector<std::uint32_t>{6});
  EXPECT_EQ(other->EvaluateData(0), QV_OK);
  EXPECT_EQ(other->CurrentLayers, std::vector<std::uint32_t>{6});
}

TEST(NodeLayerMapControl, RecordAndCopies) {
  CPointer<CNodeLayerMapControl> c(new CNodeLayerMapControl);
  c->LayerMap.emplace(PairList{P(2, 5)}, std::vector<std::uint32_t>{1, 2});
  // Own part when empty: no keys, no layers, no entries.
  B own;
  // The key count and the layer count come first, both 0. The map follows: one entry, a key of one
  // pair, (2, 5), and two layers, 1 and 2.
  own.U32(0).U32(0);
  own.U32(1).U32(1).U32(2).U32(5).U32(2).U32(1).U32(2);
  EXPECT_EQ(OwnBytes(*c, 12), own.v);

  // Two stored entries under the same pairs: the first read stays.
  B twice;
  twice.U32(0).U32(0).U32(2);
  twice.U32(2).U32(3).U32(1).U32(2).U32(5).U32(1).U32(10);
  twice.U32(2).U32(2).U32(5).U32(3).U32(1).U32(1).U32(20);
  CPointer<CNodeLayerMapControl> back;
  ASSERT_EQ(LoadOwn(12, twice, back), QV_OK);
  ASSERT_EQ(back->LayerMap.size(), 1u);
  EXPECT_EQ(back->LayerMap.begin()->second, std::vector<std::uint32_t>{10});

  c->CurrentLayers = {8};
  CPointer<CBase> clone;
  ASSERT_EQ(c->Clone(clone), QV_OK);
  auto* copy = ObjectCast<CNodeLayerMapControl>(clone.Get());
  EXPECT_EQ(copy->LayerMap.size(), 1u);
  // The clone takes over the last result along with the map, although it has not been evaluated
  // itself.
  EXPECT_EQ(copy->CurrentLayers, std::vector<std::uint32_t>{8});
  CPointer<CNodeMapBaseControl> base(new CNodeMapBaseControl);
  std::vector<CPointer<CBase>> displaced;
  // The target is a CNodeMapBaseControl and has no layer map to fill, so sharing that base is not
  // enough for a copy.
  EXPECT_EQ(c->CopyTo(base.Get(), displaced), QV_E_BAD_DATA);
  CPointer<CNodeLayerMapControl> target(new CNodeLayerMapControl);
  ASSERT_EQ(c->CopyTo(target.Get(), displaced), QV_OK);
  EXPECT_EQ(target->LayerMap, c->LayerMap);
}

TEST(NodePatchObjMapControl, SelectsPatchObjectsInAnyLayerOrder) {
  CPointer<CNode> node(new CNode);
  CPointer<CNodePatchObjMapControl> c(new CNodePatchObjMapControl);
  ASSERT_EQ(node->AddControl(c.Get()), QV_OK);
  c->Keys.push_back(SpriteKey<CMapDataKey>(0, 0, 0));
  // A value set by hand, to see who changes it. Without layers the evaluation ends early and the
  // value stays; with layers but no matching entry, below, the list is emptied.
  c->CurrentPatchObjects = {P(1, 1)};
  EXPECT_EQ(c->EvaluateData(0), QV_NOTHING) << "no layers";
  EXPECT_EQ(c->CurrentPatchObjects, PairList{P(1, 1)});

  CPointer<CNodeMapKeyControl> a = MapKeys({{0, 7, 1}});
  CPointer<CNodeMapKeyControl> b = MapKeys({{0, 3, 2}});
  ASSERT_EQ(c->InsertLayer(a.Get()), QV_OK);
  ASSERT_EQ(c->InsertLayer(b.Get()), QV_OK);
  // The layers yield (7, 1) and (3, 2), two of this key's three pairs. The numbers of pairs have
  // to agree as well.
  c->PatchTable.emplace(PairList{P(3, 2), P(7, 1), P(9, 9)}, PairList{P(100, 1)});
  EXPECT_EQ(c->EvaluateData(0), QV_NOTHING) << "a proper prefix of a key does not match";
  EXPECT_TRUE(c->CurrentPatchObjects.empty());
  c->PatchTable.emplace(PairList{P(3, 2), P(7, 1)}, PairList{P(10, 0xFF), P(11, 0)});
  ASSERT_EQ(c->EvaluateData(0), QV_OK);
  EXPECT_EQ(c->CurrentPatchObjects, (PairList{P(10, 0xFF), P(11, 0)}));

  B own;
  own.U32(1);
  SpriteKeyBytes(own, 0, 0, 0);
  own.U32(2);
  own.U64(a->GetNorqID()).U64(b->GetNorqID());
  own.U32(2);
  // The entries are stored in key order, not in the order they were added. Sorted, the shorter key
  // is a prefix of the longer one and so compares less, which puts it first although it went in
  // second.
  own.U32(2).U32(3).U32(2).U32(7).U32(1).U32(2).U32(10).U32(0xFF).U32(11).U32(0);
  own.U32(3).U32(3).U32(2).U32(7).U32(1).U32(9).U32(9).U32(1).U32(100).U32(1);
  EXPECT_EQ(OwnBytes(*c, 12), own.v);

  CPointer<CBase> clone;
  ASSERT_EQ(c->Clone(clone), QV_OK);
  EXPECT_EQ(ObjectCast<CNodePatchObjMapControl>(clone.Get())->PatchTable.size(), 2u);
}

// Every class saves, loads and saves the same bytes again in a whole stream,
// its layers and maps with it.
TEST(SpriteControls, WholeStreamsRoundTrip) {
  Creators();
  const auto build = [] {
    CPointer<CSelNode> node = SelNode();
    CPointer<CNodeLayerMapControl> layerMap(new CNodeLayerMapControl);
    layerMap->Keys.push_back(SpriteKey<CMapDataKey>(0, 1, 1));
    layerMap->LayerMap.emplace(PairList{P(2, 0)}, std::vector<std::uint32_t>{3});
    CPointer<CNodePatchObjMapControl> patchMap(new CNodePatchObjMapControl);
    patchMap->PatchTable.emplace(PairList{P(2, 0)}, PairList{P(4, 4)});
    CPointer<CNodePatchControl> patch(new CNodePatchControl);
    patch->Keys = {PatchKey(60, {{1, 2}})};
    CPointer<CNodePatchClipControl> patchClip(new CNodePatchClipControl);
    CPointer<CNodeMapBaseControl> base(new CNodeMapBaseControl);
    for (CControl* c : std::initializer_list<CControl*>{layerMap.Get(), patchMap.Get(), patch.Get(), patchClip.Get(), base.Get()})
      EXPECT_EQ(node->AddControl(c), QV_OK);
    // Made in the order the save collects them (the chain, then each
    // control's children from the last one back), so that the reloaded
    // objects take the same ids.
    CPointer<CNodePatchControl> source(new CNodePatchControl);
    EXPECT_EQ(patchClip->InsertClip(source.Get(), false), QV_OK);
    CPointer<CNodeMapKeyControl> layer = MapKeys({{0, 2, 0}});
    EXPECT_EQ(layerMap->InsertLayer(layer.Get()), QV_OK);
    EXPECT_EQ(patchMap->InsertLayer(layer.Get()), QV_OK);
    return CPointer<CBase>(node.Get());
  };
  CPointer<CBase> back = qvtest::ExpectStreamRoundTrip(build);
  auto* node = ObjectCast<CSelNode>(back.Get());
  ASSERT_NE(node, nullptr);
  auto* layerMap = qvtest::FirstControl<CNodeLayerMapControl>(node);
  ASSERT_NE(layerMap, nullptr);
  ASSERT_EQ(layerMap->GetLayerCount(), 1u);
  auto* patchMap = qvtest::FirstControl<CNodePatchObjMapControl>(node);
  ASSERT_NE(patchMap, nullptr);
  // The shared layer has to come back as one object. Two equal copies would evaluate alike but
  // would no longer be one layer with two owners.
  EXPECT_EQ(patchMap->GetLayer(0), layerMap->GetLayer(0)) << "one layer of two owners";
  // The layer yields (2, 0), which selects {3}. The control's own key, (1, 1), is in no entry, so
  // it cannot be what found the layer list.
  ASSERT_EQ(layerMap->EvaluateData(0), QV_OK);
  EXPECT_EQ(node->RelativeLayer, std::vector<std::uint32_t>{3});
}

}  // namespace
