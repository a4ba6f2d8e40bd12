// The controls that drive a selector node: the selection with its mask
// and run start, the eased opacity, the layer with its relative-layer
// list, the clip controls over them, their records and members; and the
// description control's timed texts.
#include <gtest/gtest.h>

#include <tuple>

#include "DataTestSupport.h"
#include "SceneFixtures.h"
#include "qv/datacontrols/DataDescriptionControl.h"
#include "qv/datacontrols/NodeSelControls.h"
#include "qv/scene/Node.h"
#include "qv/scene/SelNode.h"
#include "qv/uniqueid/UniqueId.h"

namespace {

using namespace QV;
using namespace data_test;
using SelKey = CNodeSelControl::CSelKey;
using AttributeKey = CNodeAttributeControl::CAttributeKey;
using LayerKey = CNodeLayerControl::CLayerKey;
using DescriptionKey = CDataDescriptionControl::CDescriptionKey;

// Every case builds a fresh node and control of its own, so neither LastIndex nor node state leaks
// from one case to the next. The template takes the control class, while the node is a CSelNode
// throughout.
template <class C>
struct OnSelNode {
  CPointer<CSelNode> node{new CSelNode};
  CPointer<C> control{new C};
  // The attach is checked with EXPECT because the ASSERT macros return from the enclosing function
  // and so cannot be used in a constructor. A failed attach is therefore reported, but the test
  // body still runs.
  OnSelNode() { EXPECT_EQ(node->AddControl(control.Get()), QV_OK); }
};

// Covers three rules at once: which key is in force, how its id is merged into SelNodeNo under
// Mask, and how SelTime is found by walking back over neighbouring keys with the same id. At 150
// the key at 100 is in force, but the key at 0 has the same id 1, so the run began at 0.
TEST(NodeSelControl, WritesTheIdInForceAndWhenItsRunBegan) {
  struct Case {
    const char* what;
    std::vector<SelKey> keys;
    std::uint32_t mask;
    // The node's selection before evaluation. It matters because the result depends on the old
    // value as well as on the key: the bits outside the mask survive from it, and a negative old
    // value is not merged at all.
    std::int32_t before;
    QVTime t;
    std::int32_t sel;
    QVTime selTime;
  };
  // The merge is (old & ~mask) | (key & mask): 0x35 keeps 0x30 outside mask 0x0F, the key adds
  // 0x0A, giving 0x3A. A negative number on either side bypasses the merge and the key's id is
  // taken whole, even with mask 0. A run that includes the first key reports 0, not that key's
  // time, so keys starting at 100 still give 0.
  const Case cases[] = {
      {"a run reaching the first key starts at zero", {{0, 1}, {100, 1}, {200, 2}}, ~0u, 0, 150, 1, 0},
      {"a later run starts at its first key", {{0, 1}, {100, 1}, {200, 2}}, ~0u, 0, 250, 2, 200},
      {"before the first key the first is in force", {{100, 3}, {300, 3}}, ~0u, 0, 50, 3, 0},
      {"the mask merges the bits", {{0, 0x0A}}, 0x0F, 0x35, 10, 0x3A, 0},
      {"a negative id replaces the selection", {{0, -1}}, 0x0F, 0x35, 10, -1, 0},
      {"mask 0 keeps a non-negative selection", {{0, 7}}, 0, 4, 10, 4, 0},
      {"a negative selection takes the key", {{0, 7}}, 0, -1, 10, 7, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    OnSelNode<CNodeSelControl> r;
    r.control->Keys = c.keys;
    r.control->Mask = c.mask;
    r.node->SelNodeNo = c.before;
    // A start value that no case expects, so a control that left SelTime unwritten would be caught
    // in every row.
    r.node->SelTime = 999;
    ASSERT_EQ(r.control->EvaluateData(c.t), QV_OK);
    EXPECT_EQ(r.node->SelNodeNo, c.sel);
    EXPECT_EQ(r.node->SelTime, c.selTime);
  }

  // Without keys the masked bits are cleared and nothing else is in force.
  OnSelNode<CNodeSelControl> r;
  // With no keys the control still writes to the node: 0x35 & ~0x0F leaves 0x30, and SelTime goes
  // from 77 to 0. The QV_NOTHING result therefore does not mean that the node was left unchanged.
  r.control->Mask = 0x0F;
  r.node->SelNodeNo = 0x35;
  r.node->SelTime = 77;
  EXPECT_EQ(r.control->EvaluateData(0), QV_NOTHING);
  EXPECT_EQ(r.node->SelNodeNo, 0x30);
  EXPECT_EQ(r.node->SelTime, 0);
  // An inactive control also returns QV_NOTHING, but here the node keeps its 5. With mask 0x0F
  // still set, clearing the masked bits would have turned it into 0.
  r.control->Active = false;
  r.node->SelNodeNo = 5;
  EXPECT_EQ(r.control->EvaluateData(0), QV_NOTHING);
  EXPECT_EQ(r.node->SelNodeNo, 5);

  // A plain node is not written.
  CPointer<CNode> plain(new CNode);
  CPointer<CNodeSelControl> c(new CNodeSelControl);
  ASSERT_EQ(plain->AddControl(c.Get()), QV_OK);
  c->Keys = {{0, 1}, {100, 2}};
  // Evaluation succeeds on a node without a selection and still finds its key: 150 lies past the
  // key at 100, so LastIndex moves to 1.
  EXPECT_EQ(c->EvaluateData(150), QV_OK);
  EXPECT_EQ(c->LastIndex, 1u);
}

TEST(NodeSelControl, StepKeyedControlsClaimByTheStartOfTheirKey) {
  CPointer<CNodeSelControl> sel(new CNodeSelControl);
  sel->Keys = {{100, 1}, {300, 2}};
  sel->Priority = 2.0f;
  // QueryPriority reads and updates these across calls. best carries the highest priority claimed
  // so far, so the order of the calls below matters: the second one raises it to 2 and the third
  // one then only ties.
  QVTime start = 0, end = 0;
  float best = 0.0f;
  EXPECT_EQ(sel->QueryPriority(50, start, end, best), 0) << "before the first key";
  // A claim returns 2, gives the time of the key in force as start (300, not the queried 350) and
  // raises best to the control's own priority. Before the first key there is nothing to claim,
  // although EvaluateData would already use that first key.
  EXPECT_EQ(sel->QueryPriority(350, start, end, best), 2);
  EXPECT_EQ(start, 300);
  EXPECT_EQ(best, 2.0f);
  EXPECT_EQ(sel->QueryPriority(350, start, end, best), 0) << "a tie needs a strictly higher priority";
  // The first key's own time counts as defined; one tick earlier does not.
  EXPECT_TRUE(sel->IsDefinedAt(100));
  EXPECT_FALSE(sel->IsDefinedAt(99));
  EXPECT_EQ(sel->GetLastKeyTime(), 300);

  // The layer control scales the time by its frequency first.
  CPointer<CNodeLayerControl> layer(new CNodeLayerControl);
  layer->Keys = {LayerKey(300, 1)};
  layer->Frequency = 2.0f;
  // start still holds 300 from the selection control, the very value expected below, and best
  // holds 2. Both are reset so that the checks see only what the layer control reports.
  start = 0;
  best = 0.0f;
  EXPECT_EQ(layer->QueryPriority(150, start, end, best), 2);
  // start is given in scaled time: the query at 150 becomes 300 at frequency 2 and reaches the key
  // at 300. 149 becomes 298 and falls short of it.
  EXPECT_EQ(start, 300);
  EXPECT_TRUE(layer->IsDefinedAt(150));
  EXPECT_FALSE(layer->IsDefinedAt(149));
}

// Each sample evaluates first and applies second, and the node's OpacityFactor is read only after
// both calls.
TEST(NodeAttributeControl, EasesTheOpacityBetweenKeys) {
  OnSelNode<CNodeAttributeControl> r;
  ASSERT_EQ(r.control->EvaluateData(0), QV_OK);
  ASSERT_EQ(r.control->ApplyData(), QV_OK);
  EXPECT_EQ(r.node->OpacityFactor, 1.0f) << "no keys: fully opaque";
  for (std::int32_t type : {TT_LINEAR, TT_STEP}) {
    SCOPED_TRACE(type);
    // The transition type sits on the later key and shapes the stretch leading up to it. At 400
    // the linear case is (400 - 100) / (700 - 100) = 0.5, while the step case holds the first
    // key's 0 until 700 is reached. At 50, before the first key, both give that key's 0.
    r.control->Keys = {AttributeKey(100, 0.0f), AttributeKey(700, 1.0f, type)};
    const std::pair<QVTime, float> steps[] = {{50, 0.0f}, {400, type == TT_LINEAR ? 0.5f : 0.0f}, {700, 1.0f}};
    for (auto [t, opacity] : steps) {
      ASSERT_EQ(r.control->EvaluateData(t), QV_OK);
      ASSERT_EQ(r.control->ApplyData(), QV_OK);
      EXPECT_FLOAT_EQ(r.node->OpacityFactor, opacity) << t;
    }
  }
  // A node that is not a selector node is left alone.
  CPointer<CNode> plain(new CNode);
  CPointer<CNodeAttributeControl> c(new CNodeAttributeControl);
  ASSERT_EQ(plain->AddControl(c.Get()), QV_OK);
  EXPECT_EQ(c->ApplyData(), QV_OK);
}

// Layer is the stored value and RtLayer the one in force. The control writes RtLayer and falls
// back to Layer when it has no keys.
TEST(NodeLayerControl, SetsTheRunTimeLayerAndRelativeLayers) {
  OnSelNode<CNodeLayerControl> r;
  r.node->Layer = 9;
  ASSERT_EQ(r.control->EvaluateData(0), QV_OK);
  EXPECT_EQ(r.node->RtLayer, 9u) << "no keys: the stored layer";
  r.control->Keys = {LayerKey(0, 2, {5, 6}), LayerKey(300, 4)};
  ASSERT_EQ(r.control->EvaluateData(100), QV_OK);
  EXPECT_EQ(r.node->RtLayer, 2u);
  EXPECT_EQ(r.node->RelativeLayer, (std::vector<std::uint32_t>{5, 6}));
  // The key at 300 changes the layer but carries no relative layers. An empty list means no
  // change, so the list set at 100 stays; a key cannot clear the node's list this way.
  ASSERT_EQ(r.control->EvaluateData(400), QV_OK);
  EXPECT_EQ(r.node->RtLayer, 4u);
  EXPECT_EQ(r.node->RelativeLayer, (std::vector<std::uint32_t>{5, 6})) << "an empty list leaves the node's";
  r.control->Keys = {LayerKey(100, 3)};
  ASSERT_EQ(r.control->EvaluateData(0), QV_OK);
  EXPECT_EQ(r.node->RtLayer, 3u) << "before the first key it is in force";
}

// A selection control as a clip source; a layer control likewise.
TEST(NodeSelClipControls, ClipsShiftTheSelectionTimeAndResetWithoutAClip) {
  // Without any clip the control does not leave the node as it was: it puts the selection and its
  // start time back to 0.
  OnSelNode<CNodeSelDataClipControl> r;
  r.node->SelNodeNo = 4;
  r.node->SelTime = 50;
  ASSERT_EQ(r.control->EvaluateData(0), QV_OK);
  EXPECT_EQ(r.node->SelNodeNo, 0) << "no clip: the selection resets";
  EXPECT_EQ(r.node->SelTime, 0);
  CPointer<CNodeSelControl> source(new CNodeSelControl);
  source->Keys = {{0, 1}, {100, 2}};
  source->Mask = ~0u;
  ASSERT_EQ(r.control->InsertClip(source.Get(), false), QV_OK);
  // ClipID 0 names the source inserted just above, and Time is where that clip begins on the
  // control's own time line.
  CClipKey k;
  k.Time = 1000;
  k.ClipID = 0;
  ASSERT_EQ(r.control->SetClipKey(k), QV_OK);
  // The source is evaluated at 1150 - 1000 = 150, where its key at 100 selects 2. That run starts
  // at 100 in clip time, and adding the clip's 1000 gives a SelTime of 1100.
  ASSERT_EQ(r.control->EvaluateData(1150), QV_OK);
  EXPECT_EQ(r.node->SelNodeNo, 2);
  EXPECT_EQ(r.node->SelTime, 1100) << "the clip-relative start plus the clip's start";
  // Inactive here returns QV_OK, unlike CNodeSelControl, which returns QV_NOTHING. The node's 7
  // would have been replaced if the clip had still been evaluated.
  r.control->Active = false;
  r.node->SelNodeNo = 7;
  EXPECT_EQ(r.control->EvaluateData(0), QV_OK);
  EXPECT_EQ(r.node->SelNodeNo, 7) << "inactive: the node is left alone";

  // The layer clip control resets differently from the selection one: with no clip it returns
  // RtLayer to the node's stored Layer, 6 here, rather than to 0.
  OnSelNode<CNodeLayerClipControl> l;
  l.node->Layer = 6;
  l.node->RtLayer = 1;
  ASSERT_EQ(l.control->EvaluateData(0), QV_OK);
  EXPECT_EQ(l.node->RtLayer, 6u);
  CPointer<CNodeLayerControl> layers(new CNodeLayerControl);
  layers->Keys = {LayerKey(0, 8)};
  ASSERT_EQ(l.control->InsertClip(layers.Get(), false), QV_OK);
  // The key is reused with ClipID still 0; only its time changes, so that the clip covers the
  // evaluation at 10.
  k.Time = 0;
  ASSERT_EQ(l.control->SetClipKey(k), QV_OK);
  ASSERT_EQ(l.control->EvaluateData(10), QV_OK);
  EXPECT_EQ(l.node->RtLayer, 8u);
  l.control->Active = false;
  l.node->RtLayer = 1;
  ASSERT_EQ(l.control->EvaluateData(10), QV_OK);
  EXPECT_EQ(l.node->RtLayer, 1u);

  // Copies go to controls of the same class only.
  std::vector<CPointer<CBase>> displaced;
  CPointer<CNodeSelDataClipControl> other(new CNodeSelDataClipControl);
  // The refused copy leaves the source's clip in place, since the copy that follows still delivers
  // one layer.
  EXPECT_EQ(l.control->CopyTo(other.Get(), displaced), QV_E_BAD_DATA);
  CPointer<CNodeLayerClipControl> same(new CNodeLayerClipControl);
  // A successful CopyTo hands the clips over instead of duplicating them: the target ends up with
  // the one layer and the source's list is empty afterwards. A caller must not go on using the
  // source as if it still held its clips.
  ASSERT_EQ(l.control->CopyTo(same.Get(), displaced), QV_OK);
  EXPECT_EQ(same->Layers.size(), 1u);
  EXPECT_TRUE(l.control->Layers.empty());
}

// In a world update the selector node runs its controls before it picks
// the child to show.
TEST(NodeSelControls, DriveTheSelectorNodeInAWorldUpdate) {
  CPointer<CNode> root = scene_test::MakeNode(u"Root");
  CPointer<CSelNode> sel(new CSelNode);
  ASSERT_EQ(root->AttachChild(sel.Get()), QV_OK);
  std::vector<CPointer<CNode>> kids;
  // The order of attachment sets the index that a selection refers to: A is child 0 and B is child
  // 1.
  for (const char16_t* name : {u"A", u"B"}) {
    kids.push_back(scene_test::MakeNode(name));
    ASSERT_EQ(sel->AttachChild(kids.back().Get()), QV_OK);
  }
  CPointer<CNodeSelControl> pick(new CNodeSelControl);
  pick->Keys = {{0, 0}, {600, 1}};
  // With a full mask the key's id replaces the selection outright. With mask 0 the node would keep
  // a non-negative selection and the keys would have no effect.
  pick->Mask = ~0u;
  CPointer<CNodeAttributeControl> fade(new CNodeAttributeControl);
  fade->Keys = {AttributeKey(0, 0.0f), AttributeKey(1200, 1.0f)};
  ASSERT_EQ(sel->AddControl(pick.Get()), QV_OK);
  ASSERT_EQ(sel->AddControl(fade.Get()), QV_OK);
  // At 300 the key at 0 shows child 0 and the fade is 300 / 1200 = 0.25. At 900 the key at 600
  // shows child 1, SelTime is 600 and the fade is 0.75. If the child were picked before the
  // controls ran, the second update would still have A active.
  for (auto [t, shown, selTime, opacity] :
       {std::tuple<QVTime, std::int32_t, QVTime, float>{300, 0, 0, 0.25f}, {900, 1, 600, 0.75f}}) {
    SCOPED_TRACE(t);
    ASSERT_EQ(root->UpdateWorld(t, 0, 0.0f, false, 0), QV_OK);
    EXPECT_EQ(sel->SelNodeNo, shown);
    EXPECT_EQ(sel->SelTime, selTime);
    EXPECT_FLOAT_EQ(sel->OpacityFactor, opacity);
    EXPECT_EQ(kids[0]->IsActive(), shown == 0);
    EXPECT_EQ(kids[1]->IsActive(), shown == 1);
  }
}

// Pins the byte layout of each key: the part written by its base, then the class's own version
// pair and fields. Changing the order, a width or a version number here would break reading of
// stored streams.
TEST(NodeSelControls, KeyRecords) {
  struct Case {
    const char* what;
    Bytes saved;
    Bytes own;  // after the time or transition part
    // Bytes taken by the base part, which are skipped before comparing. The time part is 12 bytes;
    // the opacity key also stores its transition, which brings it to 28.
    std::size_t head;
  };
  LayerKey layerKey(60, 3, {5, 6});
  const Case cases[] = {
      {"selection key", SavedRecord(SelKey(60, -2)), B().U32(1).U32(0).I32(-2).v, 12},
      {"opacity key", SavedRecord(AttributeKey(60, 0.25f)), B().U32(1).U32(0).F32(0.25f).v, 28},
      {"layer key", SavedRecord(layerKey), B().U32(1).U32(1).U32(3).U32(2).U32(5).U32(6).v, 12},
      {"description key", SavedRecord(DescriptionKey(60, u"id", u"")),
       B().U32(1).U32(0).U32(2).U16(u'i').U16(u'd').U32(0).v, 12},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Must stay fatal and come first: it fixes the total length, and the iterator arithmetic below
    // would run past the end of a record shorter than head.
    ASSERT_EQ(c.saved.size(), c.head + c.own.size());
    EXPECT_EQ(Bytes(c.saved.begin() + static_cast<std::ptrdiff_t>(c.head), c.saved.end()), c.own);
  }
  // The sizes agree with the layouts above: 12 + 12 = 24 for a selection key, 28 + 12 = 40 for
  // opacity, and 12 + 24 = 36 for a layer key with two relative layers.
  EXPECT_EQ(SelKey().GetDiskSize(), 24u);
  EXPECT_EQ(AttributeKey().GetDiskSize(), 40u);
  EXPECT_EQ(layerKey.GetDiskSize(), 36u);
  // Strings are a 32-bit count followed by 16-bit units, with no terminator: 12 for the time, 8
  // for the version, 4 + 4 for "ab" and 4 + 2 for "c" make 34.
  EXPECT_EQ(DescriptionKey(0, u"ab", u"c").GetDiskSize(), 34u);

  // A layer key of version 1.0 has no relative-layer list.
  LayerKey back;
  {
    // Version 1.0 ends right after the layer number. AtEnd shows that the loader did not go
    // looking for a list count, which in a longer stream would swallow the bytes of the next
    // record.
    MemStream m(302, B().Append(SavedRecord(CTimeKey(60))).U32(1).U32(0).U32(7).v);
    ASSERT_EQ(back.Load(m.Stream), QV_OK);
    EXPECT_TRUE(m.AtEnd());
  }
  EXPECT_EQ(back.Layer, 7u);
  EXPECT_TRUE(back.RelativeLayer.empty());
  // Minor version 2 is one above the 1.1 that layer keys are saved with, and it is refused even
  // though the rest has the 1.1 shape.
  MemStream newer(302, B().Append(SavedRecord(CTimeKey(60))).U32(1).U32(2).U32(7).U32(0).v);
  EXPECT_EQ(back.Load(newer.Stream), QV_E_TOO_NEW);
}

TEST(NodeSelControls, OlderLayouts) {
  // Selection 1.0: millisecond times and ids as two lists; 1.1 the key
  // array without a mask; 1.2 with it.
  CPointer<CNodeSelControl> sel;
  B lists = OlderParts(1, 0);
  // The times are in milliseconds and become ticks at 6 per millisecond. 508 would give 3048, yet
  // 3000 is expected, so the conversion also brings the time onto a coarser grid.
  lists.Append(control_test::Floats({0, 508})).Append(control_test::Ints({4, -1}));
  ASSERT_EQ(control_test::LoadOlderRecord(lists, sel), QV_OK);
  ASSERT_EQ(sel->Keys.size(), 2u);
  EXPECT_EQ(sel->Keys[1].Time, 3000);
  EXPECT_EQ(sel->Keys[1].Sel, -1);
  B uneven = OlderParts(1, 0);
  // Two times but one id: the lists have to pair up one to one, otherwise the record is rejected
  // as bad data.
  uneven.Append(control_test::Floats({0, 508})).Append(control_test::Ints({4}));
  EXPECT_EQ(control_test::LoadOlderRecord(uneven, sel), QV_E_BAD_DATA);
  const Bytes key = SavedRecord(SelKey(30, 5));
  // A 1.1 record says nothing about a mask, so it loads as 0.
  ASSERT_EQ(control_test::LoadOlderRecord(OlderParts(1, 1).U32(1).Append(key), sel), QV_OK);
  EXPECT_EQ(sel->Mask, 0u);
  EXPECT_EQ(sel->Keys[0].Sel, 5);
  // In 1.2 the mask follows the key array. This is the fullest of the selection layouts here,
  // which is why it also serves for the truncation check below.
  B masked = OlderParts(1, 2).U32(1).Append(key).U32(0xF0);
  ASSERT_EQ(control_test::LoadOlderRecord(masked, sel), QV_OK);
  EXPECT_EQ(sel->Mask, 0xF0u);
  EXPECT_EQ(control_test::LoadOlderRecord(OlderParts(1, 3).U32(0), sel), QV_E_TOO_NEW);
  EveryPrefixFails<CNodeSelControl>(masked.v, 301);

  // Opacity 1.0: four lists; no smoothness makes a step key.
  CPointer<CNodeAttributeControl> att;
  // The lists are times, opacities, smoothness values and transition types, in that order. The
  // first key stores TT_EASE_IN but has smoothness 0, so it loads as a step; the second has 0.3
  // and keeps TT_EASE_OUT. Its strength is expected to be 50, so the 0.3 is not carried over as it
  // stands.
  B four = OlderParts(1, 0);
  four.Append(control_test::Floats({0, 1000}))
      .Append(control_test::Floats({0.5f, 1.0f}))
      .Append(control_test::Floats({0.0f, 0.3f}))
      .Append(control_test::Ints({TT_EASE_IN, TT_EASE_OUT}));
  ASSERT_EQ(control_test::LoadOlderRecord(four, att), QV_OK);
  ASSERT_EQ(att->Keys.size(), 2u);
  EXPECT_EQ(att->Keys[0].TransitionType, TT_STEP);
  EXPECT_EQ(att->Keys[1].TransitionType, TT_EASE_OUT);
  EXPECT_EQ(att->Keys[1].TransitionStrength, 50.0f);
  EXPECT_EQ(att->Keys[1].Time, 6000);
  EXPECT_FLOAT_EQ(att->Keys[0].Opacity, 0.5f);
  // Only the last list is short here, so its length has to be checked against the others too.
  B shortTypes = OlderParts(1, 0);
  shortTypes.Append(control_test::Floats({0, 1000}))
      .Append(control_test::Floats({0.5f, 1.0f}))
      .Append(control_test::Floats({0.0f, 0.3f}))
      .Append(control_test::Ints({TT_EASE_IN}));
  EXPECT_EQ(control_test::LoadOlderRecord(shortTypes, att), QV_E_BAD_DATA);
  B attKeys = OlderParts(1, 1).U32(1).Append(SavedRecord(AttributeKey(60, 0.75f)));
  ASSERT_EQ(control_test::LoadOlderRecord(attKeys, att), QV_OK);
  EXPECT_FLOAT_EQ(att->Keys[0].Opacity, 0.75f);
  EXPECT_FLOAT_EQ(att->Opacity, 1.0f) << "not stored: opaque until evaluated";
  EveryPrefixFails<CNodeAttributeControl>(attKeys.v, 301);

  // Layer 1.0: times and layers as two lists.
  CPointer<CNodeLayerControl> layer;
  B layerLists = OlderParts(1, 0);
  // The layer numbers are written as a count of 2 followed by 3 and 4; the count has to match the
  // number of times. The record below gives a count of 1 for two times and is refused.
  layerLists.Append(control_test::Floats({0, 1000})).U32(2).U32(3).U32(4);
  ASSERT_EQ(control_test::LoadOlderRecord(layerLists, layer), QV_OK);
  ASSERT_EQ(layer->Keys.size(), 2u);
  EXPECT_EQ(layer->Keys[1].Layer, 4u);
  B layerShort = OlderParts(1, 0);
  layerShort.Append(control_test::Floats({0, 1000})).U32(1).U32(3);
  EXPECT_EQ(control_test::LoadOlderRecord(layerShort, layer), QV_E_BAD_DATA);
  B layerKeys = OlderParts(1, 1).U32(1).Append(SavedRecord(LayerKey(0, 2, {9})));
  ASSERT_EQ(control_test::LoadOlderRecord(layerKeys, layer), QV_OK);
  EXPECT_EQ(layer->Keys[0].RelativeLayer, std::vector<std::uint32_t>{9});
  EveryPrefixFails<CNodeLayerControl>(layerKeys.v, 301);

  // The clip controls: the data clip record of older streams, then the
  // class's own version chunk.
  for (bool layers : {false, true}) {
    SCOPED_TRACE(layers ? "layer clip" : "selection clip");
    // One layer entry and one static flag of 1, which come back as a single element in Layers and
    // as ControlStatic holding true.
    B clipRecord = OlderParts(2, 3).U32(1).U64(0).U32(1).U8(1).U32(0);
    B own = clipRecord;
    own.U32(1).U32(0);
    B newer = clipRecord;
    // Identical to own except for the minor version, 1.1 instead of 1.0. The refusal thus comes
    // from the class's own chunk and not from the data clip record that both share.
    newer.U32(1).U32(1);
    if (layers) {
      CPointer<CNodeLayerClipControl> c;
      ASSERT_EQ(control_test::LoadOlderRecord(own, c), QV_OK);
      EXPECT_EQ(c->Layers.size(), 1u);
      EXPECT_EQ(c->ControlStatic, std::vector<bool>{true});
      EXPECT_EQ(control_test::LoadOlderRecord(newer, c), QV_E_TOO_NEW);
      EveryPrefixFails<CNodeLayerClipControl>(own.v, 301);
    } else {
      CPointer<CNodeSelDataClipControl> c;
      ASSERT_EQ(control_test::LoadOlderRecord(own, c), QV_OK);
      EXPECT_EQ(c->Layers.size(), 1u);
      EXPECT_EQ(control_test::LoadOlderRecord(newer, c), QV_E_TOO_NEW);
      EveryPrefixFails<CNodeSelDataClipControl>(own.v, 301);
    }
  }

  // Description 1.0 and a newer key version.
  CPointer<CDataDescriptionControl> d;
  B desc = control_test::OlderControlParts(u"D").U32(1).U32(0).U32(1).Append(
      SavedRecord(DescriptionKey(10, u"a", u"bc"), 301));
  ASSERT_EQ(control_test::LoadOlderRecord(desc, d), QV_OK);
  ASSERT_EQ(d->Keys.size(), 1u);
  EXPECT_EQ(d->Keys[0].Description, u"bc");
  Bytes newerKey = SavedRecord(DescriptionKey(10, u"a", u"bc"), 301);
  // Offset 16 is the lowest byte of the key's minor version: 12 bytes of time, then 4 bytes of
  // major version. Setting it to 1 turns version 1.0 into 1.1.
  newerKey[16] = 1;
  EXPECT_EQ(control_test::LoadOlderRecord(control_test::OlderControlParts(u"D").U32(1).U32(0).U32(1).Append(newerKey), d),
            QV_E_TOO_NEW);
  EveryPrefixFails<CDataDescriptionControl>(desc.v, 301);
}

TEST(NodeSelControls, SaveLoadSaveCopiesAndClones) {
  StartScene(1200);
  CPointer<CSelNode> node(new CSelNode);
  node->SetName(u"Switch");
  CPointer<CNodeSelControl> sel(new CNodeSelControl);
  sel->Keys = {{0, 1}, {600, 2}};
  sel->Mask = 0xFF;
  CPointer<CNodeAttributeControl> att(new CNodeAttributeControl);
  att->Keys = {AttributeKey(0, 0.0f), AttributeKey(600, 1.0f, TT_EASE_IN)};
  CPointer<CNodeLayerClipControl> clip(new CNodeLayerClipControl);
  // Made in the order the stream holds them (the chain before the clip's
  // sources), so that the reloaded ids match.
  CPointer<CDataDescriptionControl> desc(new CDataDescriptionControl);
  // The times run backwards on purpose of no sorting: 900 stays first and 300 last through saving,
  // loading and copying, and the checks on Keys[0] and Keys[1] further down rely on it.
  desc->Keys = {DescriptionKey(900, u"cue", u"Wave"), DescriptionKey(300, u"", u"")};
  CPointer<CNodeLayerControl> layer(new CNodeLayerControl);
  layer->Keys = {LayerKey(0, 2, {3, 4})};
  // The chain keeps this order, so the reloaded controls are looked up by position. The layer
  // control is not attached to the node; it is reached through the clip's Layers, which is why
  // four controls come back and not five.
  for (CControl* c : std::initializer_list<CControl*>{sel.Get(), att.Get(), clip.Get(), desc.Get()})
    ASSERT_EQ(node->AddControl(c), QV_OK);
  ASSERT_EQ(clip->InsertClip(layer.Get(), true), QV_OK);
  EXPECT_EQ(desc->GetLastKeyTime(), 300) << "the last key, in the order they came";

  Reloaded loaded(node.Get(), 1200);
  ASSERT_EQ(loaded.Read, QV_OK);
  auto* back = loaded.Root<CSelNode>();
  ASSERT_NE(back, nullptr);
  std::vector<CControl*> controls;
  for (CControl* c = back->GetControl(); c != nullptr; c = c->GetNextControl()) controls.push_back(c);
  ASSERT_EQ(controls.size(), 4u);
  auto* s = ObjectCast<CNodeSelControl>(controls[0]);
  auto* a = ObjectCast<CNodeAttributeControl>(controls[1]);
  auto* lc = ObjectCast<CNodeLayerClipControl>(controls[2]);
  auto* dc = ObjectCast<CDataDescriptionControl>(controls[3]);
  // ObjectCast gives null for an object of another class, so all four pointers are tested before
  // any is dereferenced.
  ASSERT_TRUE(s && a && lc && dc);
  EXPECT_EQ(s->Mask, 0xFFu);
  EXPECT_EQ(a->Keys[1].TransitionType, TT_EASE_IN);
  ASSERT_EQ(lc->Layers.size(), 1u);
  EXPECT_EQ(ObjectCast<CNodeLayerControl>(lc->Layers[0].Get())->Keys[0].RelativeLayer,
            (std::vector<std::uint32_t>{3, 4}));
  ASSERT_EQ(dc->Keys.size(), 2u);
  EXPECT_EQ(dc->Keys[0].ID, u"cue");
  EXPECT_TRUE(loaded.SavesAlike());
  // GetDiskSize has to agree with the number of bytes actually saved; a field added to one but not
  // to the other shows up here.
  for (CBase* o : std::initializer_list<CBase*>{sel.Get(), att.Get(), layer.Get(), desc.Get()})
    EXPECT_EQ(o->GetDiskSize(), SavedObject(*o).size());

  // Clones copy the keys; copies refuse another class.
  for (CBase* o : std::initializer_list<CBase*>{s, a, lc, dc}) {
    CPointer<CBase> c;
    ASSERT_EQ(o->Clone(c), QV_OK);
    EXPECT_EQ(c->GetRtti().ClassId, o->GetRtti().ClassId);
    std::vector<CPointer<CBase>> displaced;
    // The target is a node, not a control. Each refusal also has to leave its source intact, as s
    // and dc are copied again below with their keys still in place.
    EXPECT_EQ(o->CopyTo(node.Get(), displaced), QV_E_BAD_DATA);
  }
  CPointer<CNodeSelControl> target(new CNodeSelControl);
  std::vector<CPointer<CBase>> displaced;
  ASSERT_EQ(s->CopyTo(target.Get(), displaced), QV_OK);
  EXPECT_EQ(target->Keys.size(), 2u);
  EXPECT_EQ(target->Mask, 0xFFu);
  CPointer<CDataDescriptionControl> dt(new CDataDescriptionControl);
  ASSERT_EQ(dc->CopyTo(dt.Get(), displaced), QV_OK);
  EXPECT_EQ(dt->Keys[1].Time, 300);
}

// Labels are compared exactly, spelling and order included. They are not uniform: the layer
// control writes "LastIndex*" where the other two write "Last Index*", and the opacity control
// groups its keys under "[Keys". Changing a label in a control means changing it here.
TEST(NodeSelControls, DescribeTheirMembers) {
  CPointer<CNodeSelControl> sel(new CNodeSelControl);
  sel->Keys = {{0, 1}};
  EXPECT_EQ(MembersOf(*sel), (std::vector<std::string>{"[CNodeSelControl Member", "{", "Last Index*", "#0", "{",
                                                        "Time", "Sel", "}", "}", "Mask"}));
  CPointer<CNodeAttributeControl> att(new CNodeAttributeControl);
  att->Keys = {AttributeKey(0, 1.0f)};
  EXPECT_EQ(MembersOf(*att),
            (std::vector<std::string>{"[CNodeAttributeControl Members", "{", "Last Index*", "Opacity*", "[Keys", "{",
                                      "#0", "{", "Time", "Opacity", "TransitionType", "TransitionStrength", "}", "}",
                                      "}"}));
  CPointer<CNodeLayerControl> layer(new CNodeLayerControl);
  layer->Keys = {LayerKey(0, 1, {2})};
  EXPECT_EQ(MembersOf(*layer), (std::vector<std::string>{"[CNodeLayerControl Member", "{", "LastIndex*", "#0", "{",
                                                          "Time", "Layer", "Relative Layer(1)", "#0",
                                                          "Relative Layer", "}", "}"}));
  CPointer<CNodeSelDataClipControl> clip(new CNodeSelDataClipControl);
  const auto lines = MembersOf(*clip);
  // Guards the two index accesses below. Only the opening lines are checked: the class's own
  // heading, then that of the base it extends.
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(lines[0], "[CNodeSelDataClipControl Member");
  EXPECT_EQ(lines[1], "[CDataClipControl Member");
  CPointer<CDataDescriptionControl> desc(new CDataDescriptionControl);
  desc->Keys = {DescriptionKey(0, u"a", u"b")};
  // Here the key's fields follow "#0" without braces of their own, and the line with the key count
  // comes after the keys.
  EXPECT_EQ(MembersOf(*desc), (std::vector<std::string>{"[CDataDescriptionControl Member", "{", "#0", "Time", "ID",
                                                         "Description", "CDataDescriptionControl Member(1)", "}"}));
}

}  // namespace
