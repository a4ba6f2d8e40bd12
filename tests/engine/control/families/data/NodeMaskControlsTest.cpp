// The mask controls of a selector node: the step keys and their priority
// pairs, the clip control playing mask controls, the layer control uniting
// weighted layers into the node, their records, copies and members.
#include <gtest/gtest.h>

#include "DataTestSupport.h"
#include "SceneFixtures.h"
#include "qv/datacontrols/DataClipControl.h"
#include "qv/datacontrols/NodeMaskControls.h"
#include "qv/scene/Node.h"
#include "qv/scene/SelNode.h"
#include "qv/uniqueid/UniqueId.h"

namespace {

using namespace QV;
using namespace data_test;
using MaskKey = CNodeMaskControl::CMaskObjKey;
using WeightKey = CNodeMaskLayerControl::CWeightKey;
using Pairs = std::vector<CSelNode::MaskPriority>;
using Entries = std::vector<std::uint32_t>;

// Builds an unattached control, so a test decides whether it joins a node, a layer or a clip.
// Without a priority argument the pairs it yields carry priority 0.
CPointer<CNodeMaskControl> Mask(std::vector<MaskKey> keys, float priority = 0.0f) {
  CPointer<CNodeMaskControl> c(new CNodeMaskControl);
  c->Keys = std::move(keys);
  c->Priority = priority;
  return c;
}

// Evaluation picks the last key at or before the time and writes two lists from it: the plain
// entries, and one pair per entry with the control's priority cut to an integer. 2.7 gives 2, so
// key {3, 5} yields (2, 3) and (2, 5).
TEST(NodeMaskControl, TheKeyInForceGivesItsEntriesAndPriorityPairs) {
  CPointer<CSelNode> node(new CSelNode);
  CPointer<CNodeMaskControl> c = Mask({MaskKey(0, {3, 5}), MaskKey(600, {7})}, 2.7f);
  ASSERT_EQ(node->AddControl(c.Get()), QV_OK);
  struct Step {
    QVTime t;
    Entries mask;
    Pairs pairs;
  } steps[] = {
      {0, {3, 5}, {{2, 3}, {2, 5}}}, {599, {3, 5}, {{2, 3}, {2, 5}}}, {600, {7}, {{2, 7}}},
      {90000, {7}, {{2, 7}}},        {-10, {}, {{2, 7}}},
  };
  // The order of the steps matters. At -10 no key is in force yet: the entries are emptied, but
  // the pairs keep what the step at 90000 left, (2, 7). Moved to the front, that last step would
  // see other pairs.
  for (const Step& s : steps) {
    SCOPED_TRACE(s.t);
    ASSERT_EQ(c->EvaluateData(s.t), QV_OK);
    EXPECT_EQ(c->CurrentMask, s.mask);
    EXPECT_EQ(c->CurrentMaskPriorities, s.pairs);
  }
  // The cut goes toward zero, neither down nor to the nearest: -1.5 gives -1 and not -2, 0.9 gives
  // 0 and not 1.
  for (auto [priority, truncated] : {std::pair{-1.5f, -1}, {0.9f, 0}}) {
    c->Priority = priority;
    ASSERT_EQ(c->EvaluateData(0), QV_OK);
    EXPECT_EQ(c->CurrentMaskPriorities[0].Priority, truncated) << priority;
  }
  // Inactive, or without a controlled object: the lists stay.
  c->Active = false;
  // At 600 the key {7} would be in force, so seeing {3, 5} from the last evaluation at 0 proves
  // nothing was written.
  EXPECT_EQ(c->EvaluateData(600), QV_NOTHING);
  EXPECT_EQ(c->CurrentMask, (Entries{3, 5}));
  CPointer<CNodeMaskControl> free = Mask({MaskKey(0, {1})});
  // The 9 is planted because the key would give 1. An unattached control leaves its list alone yet
  // reports QV_OK, while an inactive one reports QV_NOTHING.
  free->CurrentMask = {9};
  ASSERT_EQ(free->EvaluateData(10), QV_OK);
  EXPECT_EQ(free->CurrentMask, Entries{9});
  // An empty key empties both.
  CPointer<CNodeMaskControl> empty = Mask({MaskKey(0, {})});
  ASSERT_EQ(node->AddControl(empty.Get()), QV_OK);
  // A stale pair is planted to show that a key without entries clears the pairs too, unlike a time
  // before the first key, which leaves them.
  empty->CurrentMaskPriorities = {{1, 1}};
  ASSERT_EQ(empty->EvaluateData(10), QV_OK);
  EXPECT_TRUE(empty->CurrentMask.empty());
  EXPECT_TRUE(empty->CurrentMaskPriorities.empty());

  // Priority among step-keyed controls; no keys or before the first claim
  // nothing.
  QVTime start = 600, end = 0;
  float best = 2.0f;
  c->Priority = 2.0f;
  EXPECT_EQ(c->QueryPriority(700, start, end, best), 0) << "equal start and priority";
  c->Priority = 2.5f;
  EXPECT_EQ(c->QueryPriority(700, start, end, best), 2);
  EXPECT_EQ(c->QueryPriority(-1, start, end, best), 0);
  EXPECT_FALSE(c->IsDefinedAt(-1));
  EXPECT_FALSE(Mask({})->IsDefinedAt(0));
  EXPECT_EQ(Mask({})->GetLastKeyTime(), 0);
}

// A selector node with an attached layer control. The members are built before the constructor
// body runs, so both exist when they are joined. The checks are EXPECT because ASSERT returns void
// and cannot stand in a constructor or in a function with a result.
struct LayerRig {
  CPointer<CSelNode> node{new CSelNode};
  CPointer<CNodeMaskLayerControl> layers{new CNodeMaskLayerControl};
  LayerRig() { EXPECT_EQ(node->AddControl(layers.Get()), QV_OK); }
  // InsertLayer appends a weight row for the new layer, which is why the last row is the one to
  // fill. The returned pointer holds no reference of its own; the control lives on through the
  // layer control.
  CNodeMaskControl* Add(CPointer<CNodeMaskControl> c, std::vector<WeightKey> row) {
    EXPECT_EQ(layers->InsertLayer(c.Get()), QV_OK);
    layers->WeightRows.back() = std::move(row);
    return c.Get();
  }
};

TEST(NodeMaskLayerControl, UnitesTheLayersThatTakePartIntoTheNode) {
  struct Case {
    const char* what;
    float p1, p2;
    float w1, w2;
    Entries mask;
    Pairs pairs;
  };
  // Both layers hold entry 5. The mask lists it once in any case, but pairs are merged only when
  // priority and entry both match: priorities 1 and 2 keep (1, 5) and (2, 5), equal priorities
  // leave a single (1, 5). Taking part means a weight other than 0, so -1 counts, and the weight's
  // size does not alter the result.
  const Case cases[] = {
      {"distinct priorities", 1.0f, 2.0f, 1.0f, 1.0f, {3, 5, 8}, {{1, 3}, {1, 5}, {2, 5}, {2, 8}}},
      {"equal priorities", 1.0f, 1.0f, 1.0f, 1.0f, {3, 5, 8}, {{1, 3}, {1, 5}, {1, 8}}},
      {"second weight 0", 1.0f, 2.0f, 1.0f, 0.0f, {3, 5}, {{1, 3}, {1, 5}}},
      {"a negative weight takes part", 1.0f, 2.0f, 0.0f, -1.0f, {5, 8}, {{2, 5}, {2, 8}}},
      {"none takes part", 1.0f, 2.0f, 0.0f, 0.0f, {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    LayerRig r;
    r.Add(Mask({MaskKey(0, {3, 5})}, c.p1), {WeightKey(0, c.w1)});
    r.Add(Mask({MaskKey(0, {5, 8})}, c.p2), {WeightKey(0, c.w2)});
    // The planted 42 must vanish in every case. With no layer taking part, the node is still
    // written, with empty lists.
    r.node->RtMasks = {42};
    ASSERT_EQ(r.layers->EvaluateData(100), QV_OK);
    // EvaluateData fills the control's own lists and ApplyData hands them to the node. The result
    // is QV_NOTHING even though the node was written, so it cannot be used to tell whether
    // anything changed.
    EXPECT_EQ(r.layers->ApplyData(), QV_NOTHING);
    EXPECT_EQ(r.node->RtMasks, c.mask);
    EXPECT_EQ(r.node->RtMaskPriorities, c.pairs);
  }

  // A weight ramp takes part from the first tick after zero; a step key
  // only from its time on; an empty row never.
  LayerRig r;
  // The transition type sits on the key being approached. On the way to 600 the ramp already
  // weighs 1/600 at tick 1, which is enough to take part, while TT_STEP on the later key holds 0
  // until 600 itself.
  CNodeMaskControl* ramp = r.Add(Mask({MaskKey(0, {1})}), {WeightKey(0, 0.0f), WeightKey(600, 1.0f)});
  CNodeMaskControl* step = r.Add(Mask({MaskKey(0, {2})}), {WeightKey(0, 0.0f), WeightKey(600, 1.0f, TT_STEP)});
  r.Add(Mask({MaskKey(0, {3})}), {});
  for (auto [t, mask] : {std::pair<QVTime, Entries>{0, {}}, {1, {1}}, {599, {1}}, {600, {1, 2}}}) {
    ASSERT_EQ(r.layers->EvaluateData(t), QV_OK);
    EXPECT_EQ(r.layers->CurrentMask, mask) << t;
  }
  // Halfway between the keys at 0 and 600 the ramp gives 300/600 = 0.5. An index past the last
  // layer gives weight 0 instead of an error.
  EXPECT_NEAR(r.layers->LayerWeight(0, 300), 0.5f, 1e-6f);
  EXPECT_EQ(r.layers->LayerWeight(7, 300), 0.0f);

  // Removing a layer moves the later rows down.
  ASSERT_EQ(r.layers->RemoveLayer(ramp), QV_OK);
  ASSERT_EQ(r.layers->WeightRows.size(), 2u);
  // Rows belong to layers by index alone. If they did not shift with the removal, the step layer,
  // now at index 0, would take over the ramp's weights.
  EXPECT_EQ(r.layers->WeightRows[0].size(), 2u);
  EXPECT_EQ(r.layers->WeightRows[0][1].TransitionType, TT_STEP);
  EXPECT_TRUE(r.layers->WeightRows[1].empty());
  EXPECT_EQ(r.layers->GetLayer(0), step);
  EXPECT_EQ(r.layers->RemoveLayer(ramp), QV_E_INVALID_ARG);

  // A plain node is not written.
  CPointer<CNode> plain(new CNode);
  // The result is the same QV_NOTHING as for a selector node that was written; only the node's
  // type decides whether the lists are handed over.
  CPointer<CNodeMaskLayerControl> loose(new CNodeMaskLayerControl);
  ASSERT_EQ(plain->AddControl(loose.Get()), QV_OK);
  EXPECT_EQ(loose->ApplyData(), QV_NOTHING);
}

TEST(NodeMaskClipControl, PlaysTheSourceOfTheClipInForce) {
  CPointer<CSelNode> node(new CSelNode);
  CPointer<CNodeMaskClipControl> clip(new CNodeMaskClipControl);
  ASSERT_EQ(node->AddControl(clip.Get()), QV_OK);
  clip->Frequency = 2.0f;
  clip->Repeat = RT_CLAMP;
  CPointer<CNodeMaskControl> source = Mask({MaskKey(0, {1}), MaskKey(150, {2}), MaskKey(600, {3})});
  EXPECT_EQ(clip->InsertLayer(source.Get()), QV_E_INVALID_ARG) << "sources join as clips";
  EXPECT_EQ(clip->EvaluateData(0), QV_NOTHING) << "no clip keys";
  ASSERT_EQ(clip->InsertClip(source.Get(), true), QV_OK);
  CClipKey k;
  k.Time = 0;
  k.ClipID = 0;
  ASSERT_EQ(clip->SetClipKey(k), QV_OK);
  // Frequency 2 turns clip time 100 into source time 200, past the source key at 150, hence {2}.
  // At normal speed it would be time 100 and {1}.
  ASSERT_EQ(clip->EvaluateData(100), QV_OK);
  EXPECT_EQ(clip->CurrentMask, Entries{2});
  EXPECT_EQ(clip->CurrentMaskPriorities, (Pairs{{0, 2}}));
  // A key whose ClipID names no source plays nothing.
  clip->ClipKeys()[0].ClipID = 3;
  EXPECT_EQ(clip->EvaluateData(100), QV_NOTHING);
  clip->ClipKeys()[0].LoopCount = 0.0f;
  // ClipID is still 3 here, so with a LoopCount of 0 this end time is given without any source to
  // measure.
  EXPECT_EQ(clip->GetLastKeyTime(), 0x3FFFFFFF);
  CPointer<CNodeMaskClipControl> unbound(new CNodeMaskClipControl);
  // Without a controlled object a clip control reports an error, where the plain mask control
  // reports QV_OK. This check comes before the one for missing keys, which gives QV_NOTHING.
  EXPECT_EQ(unbound->EvaluateData(0), QV_E_INVALID_ARG);

  // As a layer of the layer control its result reaches the node.
  clip->ClipKeys()[0].ClipID = 0;
  clip->ClipKeys()[0].LoopCount = 1.0f;
  CPointer<CNodeMaskLayerControl> layers(new CNodeMaskLayerControl);
  ASSERT_EQ(node->AddControl(layers.Get()), QV_OK);
  // The clip leaves the node's own controls before it becomes a layer, so from here on it is
  // driven through the layer control only.
  ASSERT_EQ(node->RemoveControl(clip.Get()), QV_OK);
  ASSERT_EQ(layers->InsertLayer(clip.Get()), QV_OK);
  layers->WeightRows[0] = {WeightKey(0, 1.0f)};
  // Clip time 350 is source time 700, beyond the last source key at 600, and that key's {3} still
  // holds.
  ASSERT_EQ(layers->EvaluateData(350), QV_OK);
  layers->ApplyData();
  EXPECT_EQ(node->RtMasks, Entries{3});
}

TEST(NodeMaskControls, Records) {
  // Key 1.1: a counted list; 1.0 held pairs whose first halves are skipped.
  const MaskKey key(60, {3, 5});
  const Bytes bytes = SavedRecord(key);
  // 12 bytes of time key, then five 32-bit values: the version 1 and 1, the count 2, and the
  // entries 3 and 5. That makes 12 + 20 = 32.
  ASSERT_EQ(bytes.size(), 32u);
  EXPECT_EQ(key.GetDiskSize(), 32u);
  EXPECT_EQ(Bytes(bytes.begin() + 12, bytes.end()), (B().U32(1).U32(1).U32(2).U32(3).U32(5).v));
  MaskKey back;
  {
    // In the 1.0 form the count 2 means two pairs, (9, 3) and (9, 5). Both 9s are dropped, but
    // they must be read, or the stream would not end where the record does.
    MemStream m(302, B().Append(SavedRecord(CTimeKey(60))).U32(1).U32(0).U32(2).U32(9).U32(3).U32(9).U32(5).v);
    ASSERT_EQ(back.Load(m.Stream), QV_OK);
    EXPECT_TRUE(m.AtEnd());
  }
  EXPECT_EQ(back.Mask, (Entries{3, 5}));
  MemStream newer(302, B().Append(SavedRecord(CTimeKey(60))).U32(1).U32(2).U32(0).v);
  EXPECT_EQ(back.Load(newer.Stream), QV_E_TOO_NEW);
  EXPECT_EQ(SavedRecord(WeightKey(0, 0.5f)).size(), 40u);

  // The mask control in the older form; a count of 0 keeps the keys.
  CPointer<CNodeMaskControl> m;
  B older = OlderParts(1, 1).U32(1).Append(bytes);
  ASSERT_EQ(control_test::LoadOlderRecord(older, m), QV_OK);
  ASSERT_EQ(m->Keys.size(), 1u);
  EXPECT_EQ(m->Keys[0].Mask, (Entries{3, 5}));
  EXPECT_EQ(control_test::LoadOlderRecord(OlderParts(1, 2).U32(0), m), QV_E_TOO_NEW);
  EveryPrefixFails<CNodeMaskControl>(older.v, 301);

  // The clip control: at 1.0 no static flags; the layer control: rows.
  CPointer<CNodeMaskClipControl> clip;
  B clipOld = OlderParts(1, 1).U32(0);  // the mask part without keys
  // Version 1.0, two empty source links and no clip keys. The flags missing from this form are
  // filled in as false, one for each source, so that both lists keep the same length.
  clipOld.U32(1).U32(0).U32(2).U64(0).U64(0).U32(0);
  ASSERT_EQ(control_test::LoadOlderRecord(clipOld, clip), QV_OK);
  EXPECT_EQ(clip->ControlStatic, (std::vector<bool>{false, false}));
  B clipCur = OlderParts(1, 1).U32(0);
  // Version 1.2 puts the flags after the clip keys, with a count of their own: here one flag, set.
  clipCur.U32(1).U32(2).U32(1).U64(0).U32(0).U32(1).U8(1);
  ASSERT_EQ(control_test::LoadOlderRecord(clipCur, clip), QV_OK);
  EXPECT_EQ(clip->ControlStatic, std::vector<bool>{true});
  EXPECT_EQ(control_test::LoadOlderRecord(OlderParts(1, 1).U32(0).U32(1).U32(3), clip), QV_E_TOO_NEW);
  EveryPrefixFails<CNodeMaskClipControl>(clipCur.v, 301);

  CPointer<CNodeMaskLayerControl> layer;
  B rows = OlderParts(1, 1).U32(0);
  // One empty layer link, then two rows: the first with one key, the second with none. The row
  // count is read by itself and need not match the number of links.
  rows.U32(1).U32(0).U32(1).U64(0).U32(2).U32(1).Append(SavedRecord(WeightKey(30, 0.25f))).U32(0);
  ASSERT_EQ(control_test::LoadOlderRecord(rows, layer), QV_OK);
  ASSERT_EQ(layer->WeightRows.size(), 2u);
  EXPECT_FLOAT_EQ(layer->WeightRows[0][0].Weight, 0.25f);
  EXPECT_TRUE(layer->WeightRows[1].empty());
  EXPECT_EQ(control_test::LoadOlderRecord(OlderParts(1, 1).U32(0).U32(1).U32(1), layer), QV_E_TOO_NEW);
  EveryPrefixFails<CNodeMaskLayerControl>(rows.v, 301);
}

TEST(NodeMaskControls, SaveLoadSaveCopiesAndClones) {
  StartScene(1500);
  CPointer<CSelNode> node(new CSelNode);
  node->SetName(u"Masked");
  CPointer<CNodeMaskLayerControl> layers(new CNodeMaskLayerControl);
  ASSERT_EQ(node->AddControl(layers.Get()), QV_OK);
  CPointer<CNodeMaskControl> plain = Mask({MaskKey(0, {4})}, 1.0f);
  CPointer<CNodeMaskClipControl> clip(new CNodeMaskClipControl);
  CPointer<CNodeMaskControl> source = Mask({MaskKey(0, {6, 7})});
  ASSERT_EQ(layers->InsertLayer(plain.Get()), QV_OK);
  ASSERT_EQ(layers->InsertLayer(clip.Get()), QV_OK);
  ASSERT_EQ(clip->InsertClip(source.Get(), false), QV_OK);
  CClipKey k;
  k.ClipID = 0;
  ASSERT_EQ(clip->SetClipKey(k), QV_OK);
  // Replaces the rows made by InsertLayer, in layer order: first the plain control, then the clip,
  // which drops out at 600.
  layers->WeightRows = {{WeightKey(0, 1.0f)}, {WeightKey(0, 1.0f), WeightKey(600, 0.0f, TT_STEP)}};

  Reloaded loaded(node.Get(), 1500);
  ASSERT_EQ(loaded.Read, QV_OK);
  auto* back = loaded.Root<CSelNode>();
  ASSERT_NE(back, nullptr);
  auto* l = ObjectCast<CNodeMaskLayerControl>(back->GetControl());
  ASSERT_NE(l, nullptr);
  ASSERT_EQ(l->GetLayerCount(), 2u);
  auto* c = ObjectCast<CNodeMaskClipControl>(l->GetLayer(1));
  ASSERT_NE(c, nullptr);
  ASSERT_EQ(c->Layers.size(), 1u);
  // The nested clip must be bound to the loaded node again, since it refuses to evaluate without a
  // controlled object.
  EXPECT_EQ(c->GetControlledObject(), back);
  ASSERT_EQ(l->WeightRows.size(), 2u);
  EXPECT_EQ(l->WeightRows[1][1].TransitionType, TT_STEP);
  EXPECT_TRUE(loaded.SavesAlike());
  for (CBase* o : std::initializer_list<CBase*>{plain.Get(), clip.Get(), layers.Get()})
    EXPECT_EQ(o->GetDiskSize(), SavedObject(*o).size());
  // At 10 both layers still weigh 1, so the plain entry 4 joins the clip's 6 and 7.
  ASSERT_EQ(l->EvaluateData(10), QV_OK);
  l->ApplyData();
  EXPECT_EQ(back->RtMasks, (Entries{4, 6, 7}));

  // Clones: the shallow one has no layers but the rows; through a map the
  // layers are cloned as well.
  CPointer<CBase> shallow;
  ASSERT_EQ(l->Clone(shallow), QV_OK);
  auto* s = ObjectCast<CNodeMaskLayerControl>(shallow.Get());
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->GetLayerCount(), 0u);
  // Rows without layers are thus a valid state: the two counts may differ after a shallow clone.
  EXPECT_EQ(s->WeightRows.size(), 2u);
  CloneMap map;
  CPointer<CBase> deep;
  ASSERT_EQ(l->CloneWithMap(deep, map, nullptr), QV_OK);
  auto* d = ObjectCast<CNodeMaskLayerControl>(deep.Get());
  ASSERT_NE(d, nullptr);
  ASSERT_EQ(d->GetLayerCount(), 2u);
  auto* dc = ObjectCast<CNodeMaskClipControl>(d->GetLayer(1));
  ASSERT_NE(dc, nullptr);
  EXPECT_EQ(dc->Layers.size(), 1u);
  EXPECT_EQ(dc->ClipKeys().size(), 1u);

  // Copies move the layers and sources; other classes are refused.
  std::vector<CPointer<CBase>> displaced;
  // Both refusals must leave their sources whole: the accepted copies below still find two layers
  // in l and one source in c.
  EXPECT_EQ(l->CopyTo(c, displaced), QV_E_BAD_DATA);
  EXPECT_EQ(c->CopyTo(l, displaced), QV_E_BAD_DATA);
  CPointer<CNodeMaskLayerControl> target(new CNodeMaskLayerControl);
  ASSERT_EQ(l->CopyTo(target.Get(), displaced), QV_OK);
  EXPECT_EQ(l->GetLayerCount(), 0u);
  EXPECT_EQ(target->GetLayerCount(), 2u);
  EXPECT_EQ(target->WeightRows.size(), 2u);
  CPointer<CNodeMaskClipControl> clipTarget(new CNodeMaskClipControl);
  // The layers were moved, not cloned, so c is the same object as before, now held by target, and
  // its pointer can still be used.
  ASSERT_EQ(c->CopyTo(clipTarget.Get(), displaced), QV_OK);
  EXPECT_TRUE(c->Layers.empty());
  EXPECT_EQ(clipTarget->Layers.size(), 1u);
  EXPECT_EQ(clipTarget->ClipKeys().size(), 1u);
  CPointer<CNodeMaskControl> maskTarget(new CNodeMaskControl);
  ASSERT_EQ(plain->CopyTo(maskTarget.Get(), displaced), QV_OK);
  EXPECT_EQ(maskTarget->Keys.size(), 1u);
  // The copy brings the key along; its current list stays empty until an evaluation fills it.
  EXPECT_TRUE(maskTarget->CurrentMask.empty());
}

TEST(NodeMaskControls, DescribeTheirMembers) {
  CPointer<CNodeMaskControl> m = Mask({MaskKey(0, {1, 2})});
  // A key describes one Mask member per entry, so {1, 2} gives two; the number in the closing line
  // is the count of keys.
  EXPECT_EQ(MembersOf(*m), (std::vector<std::string>{"[CNodeMaskControl Member", "{", "LastIndex*", "#0", "Time",
                                                      "Mask", "Mask", "CNodeMaskControl Member(1)", "}"}));
  CPointer<CNodeMaskLayerControl> l(new CNodeMaskLayerControl);
  l->WeightRows = {{WeightKey(0, 1.0f)}};
  // The outer #0 is the layer's row, the inner #0 the key within it. The expected list leaves out
  // the base block named by the second argument.
  EXPECT_EQ(MembersOf(*l, "[CNodeMaskControl Member"),
            (std::vector<std::string>{"[CRTSLayerControl Member", "{", "SharedLastIndex*", "#0", "{", "#0", "{",
                                      "Time", "Weight", "TransitionType", "TransitionStrength", "}", "}",
                                      "CRTSLayerControl Member(1)", "}"}));
  CPointer<CNodeMaskClipControl> c(new CNodeMaskClipControl);
  EXPECT_EQ(MembersOf(*c, "[CNodeMaskControl Member"),
            (std::vector<std::string>{"[CNodeMaskClipControl Member", "[CClip Member", "{", "Update Type*", "}",
                                      "[CClipBase Member", "{", "Clip Key(0)", "{", "}", "Control Static", "}"}));
}

}  // namespace
