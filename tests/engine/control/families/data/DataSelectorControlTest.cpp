// The data selector and switcher controls and the layer list under them:
// which layer plays, the layer operations with their parent links, copies,
// clones and every stored layout.
#include <gtest/gtest.h>

#include "DataTestSupport.h"
#include "SceneFixtures.h"
#include "qv/datacontrols/BooleanControl.h"
#include "qv/datacontrols/DataClipControl.h"
#include "qv/datacontrols/DataSelectorControl.h"
#include "qv/scene/Node.h"
#include "qv/uniqueid/UniqueId.h"

namespace {

using namespace QV;
using namespace data_test;
using ChannelKey = CDataSwitcherControl::CChannelKey;

// A boolean layer that records the times it was evaluated at.
class Layer : public CBooleanControl {
 public:
  // Each key is set to true, so layers differ in their key times and priority, the two things the
  // selector compares.
  Layer(std::initializer_list<QVTime> keys = {}, float priority = 0.0f) {
    for (QVTime t : keys) EXPECT_EQ(SetBoolKey(t, true), QV_OK);
    Priority = priority;
  }
  // Replaces the boolean evaluation altogether: no value is produced, and what counts is the time
  // handed down by the holder.
  Result EvaluateData(QVTime time) override {
    Evaluated.push_back(time);
    return QV_OK;
  }
  std::vector<QVTime> Evaluated;
};

template <class Holder>
struct Rig {
  // The rig keeps its own pointers to the node, holder and layers, so a test can still inspect a
  // layer after the holder has let it go.
  CPointer<CNode> node{new CNode};
  CPointer<Holder> holder{new Holder};
  std::vector<CPointer<Layer>> layers;
  Rig() { EXPECT_EQ(node->AddControl(holder.Get()), QV_OK); }
  Layer* Add(Layer* layer) {
    layers.emplace_back(layer);
    EXPECT_EQ(holder->InsertLayer(layer), QV_OK);
    return layer;
  }
  // Which layers were evaluated, by index.
  std::vector<std::size_t> Played() const {
    // Indices follow the order of the Add calls, not the slots of the holder, so they stop
    // matching after RemoveLayer or SetLayerAt. The result also accumulates over evaluations until
    // Forget clears it.
    std::vector<std::size_t> out;
    for (std::size_t i = 0; i < layers.size(); ++i)
      if (!layers[i]->Evaluated.empty()) out.push_back(i);
    return out;
  }
  void Forget() {
    for (auto& l : layers) l->Evaluated.clear();
  }
};

TEST(DataSelectorControl, TheLayerWhoseKeyBeganLatestPlaysThenTheHigherPriority) {
  struct Case {
    const char* what;
    std::vector<std::pair<QVTime, float>> layers;  // key time, priority
    std::vector<std::size_t> played;
  };
  const Case cases[] = {
      {"later key wins", {{100, 0.0f}, {200, 0.0f}}, {1}},
      {"tie: higher priority", {{200, 1.0f}, {200, 3.0f}}, {1}},
      {"tie: the earlier of equal priorities", {{200, 2.0f}, {200, 2.0f}}, {0}},
      {"no layer claims the time: layer 0", {{900, 0.0f}, {800, 0.0f}}, {0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh rig for each case keeps evaluations of one case out of the next one's Played list.
    Rig<CDataSelectorControl> r;
    for (auto [t, p] : c.layers) r.Add(new Layer({t}, p));
    // At 300, keys at 100 and 200 have both begun and the one at 200 wins. Keys at 900 and 800
    // have not begun, so the choice falls back to layer 0 although layer 1's key comes sooner.
    ASSERT_EQ(r.holder->EvaluateData(300), QV_OK);
    EXPECT_EQ(r.Played(), c.played);
  }

  Rig<CDataSelectorControl> r;
  EXPECT_EQ(r.holder->EvaluateData(0), QV_E_INVALID_ARG) << "no layers";
  r.Add(new Layer({0}));
  r.holder->Active = false;
  EXPECT_EQ(r.holder->EvaluateData(0), QV_NOTHING);
  EXPECT_TRUE(r.Played().empty());
  // The selector's own time runs over its layers' keys.
  r.holder->Active = true;
  r.holder->Frequency = 1.0f;
  r.holder->Repeat = RT_WRAP;
  // This second key stretches the layers' last key time from 0 to 600, which is the span the wrap
  // works on. Time 900 then becomes 900 - 600 = 300, and the layer receives the wrapped time.
  r.layers[0]->SetBoolKey(600, false);
  ASSERT_EQ(r.holder->EvaluateData(900), QV_OK);
  EXPECT_EQ(r.layers[0]->Evaluated, (std::vector<QVTime>{300}));
  EXPECT_EQ(r.holder->GetLastKeyTime(), 600);
}

TEST(DataSwitcherControl, TheChannelKeyNamesTheFirstActiveLayerFromItOn) {
  Rig<CDataSwitcherControl> r;
  EXPECT_EQ(r.holder->EvaluateData(0), QV_OK) << "no layers: nothing to do";
  for (int i = 0; i < 3; ++i) r.Add(new Layer({0}));
  // Channel 1 is in force from 0 and channel 0 from 500, so the evaluations at 100 start their
  // search at layer 1.
  r.holder->ChannelKeys = {ChannelKey(0, 1), ChannelKey(500, 0)};
  ASSERT_EQ(r.holder->EvaluateData(100), QV_OK);
  EXPECT_EQ(r.Played(), (std::vector<std::size_t>{1}));
  r.Forget();
  r.layers[1]->Active = false;
  ASSERT_EQ(r.holder->EvaluateData(100), QV_OK);
  EXPECT_EQ(r.Played(), (std::vector<std::size_t>{2}));
  r.Forget();
  r.layers[2]->Active = false;
  // The search runs upwards from the channel and does not wrap around: layer 0 is still active
  // here, yet it is not played.
  EXPECT_EQ(r.holder->EvaluateData(100), QV_NOTHING) << "no active layer from the channel on";
  EXPECT_TRUE(r.Played().empty());
  ASSERT_EQ(r.holder->EvaluateData(500), QV_OK);
  EXPECT_EQ(r.Played(), (std::vector<std::size_t>{0}));

  // Before the first key its channel applies; a channel past the layers
  // plays nothing.
  r.Forget();
  r.layers[1]->Active = true;
  r.holder->ChannelKeys = {ChannelKey(300, 1), ChannelKey(400, 7)};
  // Time 0 lies before the key at 300, so that key's channel 1 is used. At 400 the channel is 7
  // with three layers present, which gives QV_NOTHING and not an error.
  ASSERT_EQ(r.holder->EvaluateData(0), QV_OK);
  EXPECT_EQ(r.Played(), (std::vector<std::size_t>{1}));
  EXPECT_EQ(r.holder->EvaluateData(400), QV_NOTHING);
  EXPECT_EQ(r.holder->LastKeyIndex, 0u) << "the search hint is not moved";
}

TEST(DataLayerList, LayersKeepTheirParentsAndBindings) {
  Rig<CDataSelectorControl> a;
  CPointer<CDataSwitcherControl> second(new CDataSwitcherControl);
  // The second holder has to sit on the same node, since a layer that is already bound can join
  // another holder only when both control the same object.
  ASSERT_EQ(a.node->AddControl(second.Get()), QV_OK);
  Layer* shared = a.Add(new Layer({0}));
  // A layer of another holder bound to the same object gains a parent.
  ASSERT_EQ(second->InsertLayer(shared), QV_OK);
  EXPECT_EQ(shared->GetParentObjects().size(), 2u);
  EXPECT_EQ(second->InsertLayer(shared), QV_E_BAD_DATA) << "already a parent";
  // One bound to another object, a null or a chained one is refused.
  Rig<CDataSelectorControl> b;
  Layer* foreign = b.Add(new Layer({0}));
  EXPECT_EQ(a.holder->InsertLayer(foreign), QV_E_INVALID_ARG);
  EXPECT_EQ(a.holder->InsertLayer(nullptr), QV_E_INVALID_ARG);
  // The holder is itself in the node's chain of controls, so this covers the chained case as well
  // as a holder inserted into itself.
  EXPECT_EQ(a.holder->InsertLayer(a.holder.Get()), QV_E_INVALID_ARG);
  // Removing a layer that another holder still holds leaves it bound.
  ASSERT_EQ(a.holder->RemoveLayer(shared), QV_OK);
  EXPECT_EQ(shared->GetControlledObject(), a.node.Get());
  EXPECT_EQ(a.holder->RemoveLayer(shared), QV_E_INVALID_ARG);
  // The controlled object is cleared only when the last parent goes. After the first removal the
  // switcher still held the layer, so the binding had to stay.
  ASSERT_EQ(second->RemoveLayer(shared), QV_OK);
  EXPECT_EQ(shared->GetControlledObject(), nullptr) << "no parent left: unbound";

  // Replacing a slot: the old layer leaves, the index must exist.
  Layer* first = a.Add(new Layer({0}));
  CPointer<Layer> next(new Layer({0}));
  // There is one slot, so index 1 is refused and the new layer stays free. That lets the next call
  // put the same layer into slot 0.
  EXPECT_EQ(a.holder->SetLayerAt(1, next.Get()), QV_E_INVALID_ARG);
  ASSERT_EQ(a.holder->SetLayerAt(0, next.Get()), QV_OK);
  EXPECT_EQ(first->GetControlledObject(), nullptr);
  EXPECT_EQ(next->GetControlledObject(), a.node.Get());
  ASSERT_EQ(a.holder->RemoveAllLayers(true), QV_OK);
  EXPECT_EQ(a.holder->GetLayerCount(), 0u);
  EXPECT_TRUE(next->GetParentObjects().empty());

  // Destroying a holder lets its layers go.
  CPointer<Layer> kept(new Layer({0}));
  {
    // The layer outlives this holder through its own pointer. Parent links are plain pointers, so
    // a link left behind after the scope ends would point to a destroyed holder.
    CPointer<CDataSelectorControl> brief(new CDataSelectorControl);
    ASSERT_EQ(brief->InsertLayer(kept.Get()), QV_OK);
    EXPECT_EQ(kept->GetParentObjects().size(), 1u);
  }
  EXPECT_TRUE(kept->GetParentObjects().empty());
}

TEST(DataLayerList, CopiesMoveTheLayersAndClonesThroughAMapCloneThem) {
  Rig<CDataSwitcherControl> r;
  r.Add(new Layer({0}));
  r.Add(new Layer({100}));
  r.holder->ChannelKeys = {ChannelKey(0, 1)};

  CPointer<CBase> shallow;
  // Without a map the clone takes the channel keys but no layers, so its key for channel 1 names a
  // layer it does not have.
  ASSERT_EQ(r.holder->Clone(shallow), QV_OK);
  auto* s = ObjectCast<CDataSwitcherControl>(shallow.Get());
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->GetLayerCount(), 0u);
  ASSERT_EQ(s->ChannelKeys.size(), 1u);
  EXPECT_EQ(s->ChannelKeys[0].Channel, 1u);

  CloneMap map;
  CPointer<CBase> deep;
  ASSERT_EQ(r.holder->CloneWithMap(deep, map, nullptr), QV_OK);
  auto* d = ObjectCast<CDataSwitcherControl>(deep.Get());
  ASSERT_NE(d, nullptr);
  ASSERT_EQ(d->GetLayerCount(), 2u);
  // The deep clone owns new layer objects whose parent is the clone itself, not the holder they
  // were copied from.
  EXPECT_NE(d->GetLayer(0), r.layers[0].Get());
  EXPECT_EQ(d->GetLayer(1)->GetParentObjects(), std::vector<CControl*>{d});

  std::vector<CPointer<CBase>> displaced;
  CPointer<CDataSelectorControl> other(new CDataSelectorControl);
  EXPECT_EQ(r.holder->CopyTo(other.Get(), displaced), QV_E_BAD_DATA);
  // A refused copy must leave the source as it was, because a copy moves layers: losing them on
  // the error path would lose them altogether.
  EXPECT_EQ(r.holder->GetLayerCount(), 2u);

  CPointer<CDataSwitcherControl> target(new CDataSwitcherControl);
  CPointer<Layer> old(new Layer({0}));
  ASSERT_EQ(target->InsertLayer(old.Get()), QV_OK);
  // The two layers change parent from source to target, and the layer the target held before is
  // handed back through displaced with its parent link cleared.
  ASSERT_EQ(r.holder->CopyTo(target.Get(), displaced), QV_OK);
  EXPECT_EQ(r.holder->GetLayerCount(), 0u) << "the source ends without layers";
  ASSERT_EQ(target->GetLayerCount(), 2u);
  EXPECT_EQ(target->GetLayer(0)->GetParentObjects(), std::vector<CControl*>{target.Get()});
  EXPECT_EQ(target->ChannelKeys.size(), 1u);
  ASSERT_EQ(displaced.size(), 1u);
  EXPECT_EQ(displaced[0].Get(), old.Get());
  EXPECT_TRUE(old->GetParentObjects().empty());
}

TEST(DataSwitcherControl, ChannelKeyRecordAndMembers) {
  const ChannelKey key(600, 3);
  const Bytes bytes = SavedRecord(key);
  ASSERT_EQ(bytes.size(), 24u);
  EXPECT_EQ(key.GetDiskSize(), 24u);
  // Twelve bytes of the base key come first, then the key's own version 1.0 and the channel, three
  // 32-bit values that bring the record to 24 bytes.
  EXPECT_EQ(Bytes(bytes.begin() + 12, bytes.end()), (B().U32(1).U32(0).U32(3).v));
  ChannelKey back;
  {
    MemStream m(302, bytes);
    ASSERT_EQ(back.Load(m.Stream), QV_OK);
  }
  EXPECT_EQ(back.Time, 600);
  EXPECT_EQ(back.Channel, 3u);
  Bytes newer = bytes;
  // Byte 16 belongs to the minor version, which follows the 4-byte major version at offset 12.
  // Setting it turns the key's own part into version 1.1.
  newer[16] = 1;
  MemStream m(302, newer);
  EXPECT_EQ(back.Load(m.Stream), QV_E_TOO_NEW);

  CPointer<CDataSwitcherControl> s(new CDataSwitcherControl);
  s->ChannelKeys = {key, ChannelKey(900, 0)};
  EXPECT_EQ(MembersOf(*s),
            (std::vector<std::string>{"[CDataSwitcherControl Member", "{", "#0", "Time", "Channel", "#1", "Time",
                                      "Channel", "Last Key Index*", "}"}));
}

TEST(DataLayerList, SaveLoadSaveKeepsLayersAndKeys) {
  // The ids start at 900 both here and in Reloaded below. SavesAlike compares bytes, and the ids
  // are among them, so the two numbers must stay equal.
  StartScene(900);
  CPointer<CNode> node(new CNode);
  node->SetName(u"Holder");
  CPointer<CDataSwitcherControl> switcher(new CDataSwitcherControl);
  ASSERT_EQ(node->AddControl(switcher.Get()), QV_OK);
  CPointer<CDataSelectorControl> selector(new CDataSelectorControl);
  CPointer<CBooleanControl> a(new CBooleanControl), b(new CBooleanControl);
  ASSERT_EQ(a->SetBoolKey(100, true), QV_OK);
  ASSERT_EQ(selector->InsertLayer(a.Get()), QV_OK);
  ASSERT_EQ(selector->InsertLayer(b.Get()), QV_OK);
  ASSERT_EQ(switcher->InsertLayer(selector.Get()), QV_OK);
  // Channel 1 names no layer, as the switcher holds just the selector. The key must still survive
  // the round trip unchanged.
  switcher->ChannelKeys = {ChannelKey(0, 0), ChannelKey(300, 1)};

  Reloaded loaded(node.Get(), 900);
  ASSERT_EQ(loaded.Read, QV_OK);
  auto* back = loaded.Root<CNode>();
  ASSERT_NE(back, nullptr);
  auto* sw = ObjectCast<CDataSwitcherControl>(back->GetControl());
  ASSERT_NE(sw, nullptr);
  ASSERT_EQ(sw->ChannelKeys.size(), 2u);
  EXPECT_EQ(sw->ChannelKeys[1].Time, 300);
  ASSERT_EQ(sw->GetLayerCount(), 1u);
  auto* sel = ObjectCast<CDataSelectorControl>(sw->GetLayer(0));
  ASSERT_NE(sel, nullptr);
  ASSERT_EQ(sel->GetLayerCount(), 2u);
  EXPECT_EQ(sel->GetLayer(0)->GetParentObjects(), std::vector<CControl*>{sel});
  // The boolean control sits two levels below the node, inside the selector inside the switcher,
  // and is still bound to the reloaded node.
  EXPECT_EQ(sel->GetLayer(1)->GetControlledObject(), back);
  EXPECT_TRUE(loaded.SavesAlike());
}

TEST(DataLayerList, CurrentAndOlderRecords) {
  // Current: after the data-control part the layer ids, then the keys.
  CPointer<CDataSwitcherControl> s(new CDataSwitcherControl);
  s->ChannelKeys = {ChannelKey(60, 2)};
  const Bytes current = SavedObject(*s);
  // The switcher's own part is 4 bytes of layer count, 4 bytes of key count and one 24-byte key,
  // 32 in all. Comparing the tail leaves the preceding parts out of the check.
  const Bytes own = B().U32(0).U32(1).Append(SavedRecord(ChannelKey(60, 2))).v;
  ASSERT_GE(current.size(), own.size());
  EXPECT_EQ(Bytes(current.end() - static_cast<std::ptrdiff_t>(own.size()), current.end()), own);
  EXPECT_EQ(s->GetDiskSize(), current.size());

  // 1.0: times in milliseconds (snapped to frames) and channels as two lists.
  B lists = OlderParts(1, 0).U32(0);
  // A millisecond is 6 time units, so 1000 becomes 6000. The 508 would give 3048 and is snapped to
  // 3000.
  lists.Append(control_test::Floats({0, 508, 1000})).U32(3).U32(1).U32(0).U32(2);
  ASSERT_EQ(control_test::LoadOlderRecord(lists, s), QV_OK);
  ASSERT_EQ(s->ChannelKeys.size(), 3u);
  EXPECT_EQ(s->ChannelKeys[1].Time, 3000);
  EXPECT_EQ(s->ChannelKeys[2].Time, 6000);
  EXPECT_EQ(s->ChannelKeys[2].Channel, 2u);
  // Lists that do not pair up are refused.
  B uneven = OlderParts(1, 0).U32(0);
  // Two times stand against a single channel here, so the second time has no partner.
  uneven.Append(control_test::Floats({0, 500})).U32(1).U32(1);
  EXPECT_EQ(control_test::LoadOlderRecord(uneven, s), QV_E_BAD_DATA);
  // 1.1: the key array; 1.2 is too new.
  B keyed = OlderParts(1, 1).U32(0).U32(1).Raw(SavedRecord(ChannelKey(30, 4)).data(), 24);
  ASSERT_EQ(control_test::LoadOlderRecord(keyed, s), QV_OK);
  EXPECT_EQ(s->ChannelKeys[0].Channel, 4u);
  EXPECT_EQ(control_test::LoadOlderRecord(OlderParts(1, 2).U32(0).U32(0), s), QV_E_TOO_NEW);
  EveryPrefixFails<CDataSwitcherControl>(keyed.v, 301);

  // The selector holds its layer ids only, in either form.
  CPointer<CDataSelectorControl> sel;
  // Two ids of 0 name no objects, yet each takes a slot, which is why the layer count is 2.
  ASSERT_EQ(control_test::LoadOlderRecord(OlderParts(2, 0).U32(2).U64(0).U64(0), sel), QV_OK);
  EXPECT_EQ(sel->GetLayerCount(), 2u);
  EXPECT_EQ(control_test::LoadOlderRecord(OlderParts(2, 1).U32(0), sel), QV_E_TOO_NEW);
  // The record ends right after this count, so it promises ids that the stream does not hold.
  EXPECT_EQ(control_test::LoadOlderRecord(OlderParts(2, 0).U32(0x10000000), sel), QV_E_BAD_DATA);
}

}  // namespace
