// The boolean channel: keying as a new clip or into the clip in force, the
// control in force at a time through a nested clip, gathering and
// exploding looped clips, the channels of a node's parts, and clearing.
#include <gtest/gtest.h>

#include "qv/cameralight/CameraControls.h"
#include "qv/cameralight/CameraFovControls.h"
#include "qv/cameralight/LightControls.h"
#include "qv/motion/ChannelCollections.h"
#include "qv/character/ClipLinkData.h"
#include "qv/datacontrols/BooleanControl.h"
#include "qv/datacontrols/DataClipControl.h"
#include "qv/motion/BooleanChannel.h"
#include "qv/motion/ChannelReset.h"
#include "qv/motion/ChannelTree.h"
#include "qv/motion/ClipClearing.h"
#include "qv/motion/ClipRanges.h"
#include "qv/scene/Node.h"

namespace QV {
namespace {

// FindChannel filters by name and by class id, and the cast to CDataClipControl relies on that
// class filter. Callers assert the result where a missing channel would break the steps that
// follow.
CDataClipControl* Channel(CTelra& object) {
  const WString name = u"BooleanChannel";
  return static_cast<CDataClipControl*>(FindChannel(&object, &name, rtti::CDataClipControl));
}

// Registers the data control classes before creating the channel. The check is an EXPECT because
// gtest's ASSERT macros return without a value and cannot stand in a function that returns one.
CPointer<CNode> NodeWithChannel() {
  RegisterDataControlClasses();
  CPointer<CNode> node(new CNode);
  EXPECT_EQ(CreateBooleanChannel(node.Get()), QV_OK);
  return node;
}

TEST(BooleanChannel, KeysAsNewClipsOrIntoTheClipInForce) {
  CPointer<CNode> bare(new CNode);
  // The last argument chooses the mode: true starts a new clip at the given time, false keys into
  // the clip already in force. On a bare node the first mode succeeds and adds no control, while
  // the second reports the missing control.
  EXPECT_EQ(SetBooleanKey(bare.Get(), 600, true, true), QV_OK) << "no channel: nothing to key";
  EXPECT_EQ(bare->GetControl(), nullptr);
  EXPECT_EQ(SetBooleanKey(bare.Get(), 600, true, false), QV_E_CONTROL_MISSING);

  CPointer<CNode> node = NodeWithChannel();
  CDataClipControl* channel = Channel(*node);
  ASSERT_NE(channel, nullptr);
  EXPECT_EQ(channel->ControlTarget, CT_POPCORNFX_EMIT);
  // A new clip at 600 puts two things in place: a source control with its own key at local time 0,
  // and a channel key at 600 that places that source.
  ASSERT_EQ(SetBooleanKey(node.Get(), 600, true, true), QV_OK);
  ASSERT_EQ(channel->Layers.size(), 1u);
  ASSERT_EQ(channel->Keys.size(), 1u);
  EXPECT_EQ(channel->Keys[0].Time, 600);
  // The clip from 600 is in force at 900, so no second clip appears; its source gets a key at 900
  // - 600 = 300.
  ASSERT_EQ(SetBooleanKey(node.Get(), 900, false, false), QV_OK);
  auto* clip = ObjectCast<CBooleanControl>(channel->Layers[0].Get());
  ASSERT_NE(clip, nullptr);
  ASSERT_EQ(clip->GetKeys().size(), 2u);
  EXPECT_EQ(clip->GetKeys()[0].Time, 0);
  EXPECT_TRUE(clip->GetKeys()[0].Value);
  EXPECT_EQ(clip->GetKeys()[1].Time, 300) << "keyed at the time inside the clip";
  // Time 100 lies before the clip at 600, so no clip is in force to take the key.
  EXPECT_EQ(SetBooleanKey(node.Get(), 100, true, false), QV_E_CONTROL_MISSING) << "before the first clip";

  // Without a channel the chain's own boolean control takes the key as it is.
  CPointer<CNode> plain(new CNode);
  // A control added straight to the node has no clip start to subtract, so the key time stays 450.
  CPointer<CBooleanControl> own(new CBooleanControl);
  ASSERT_EQ(plain->AddControl(own.Get()), QV_OK);
  ASSERT_EQ(SetBooleanKey(plain.Get(), 450, true, false), QV_OK);
  EXPECT_EQ(own->GetKeys()[0].Time, 450);
  ClearBooleanChannel(plain.Get());
  EXPECT_TRUE(own->GetKeys().empty()) << "clearing without a channel empties the chain's boolean control";
}

TEST(BooleanChannel, TheControlInForceLooksOneNestedClipDeep) {
  CPointer<CNode> node = NodeWithChannel();
  CDataClipControl* channel = Channel(*node);
  ASSERT_EQ(SetBooleanKey(node.Get(), 600, true, true), QV_OK);
  ASSERT_EQ(SetBooleanKey(node.Get(), 900, false, false), QV_OK);
  QVTime local = -1;
  // 599 is one tick before the clip starts, so there is no control in force yet.
  EXPECT_EQ(GetBooleanControlAtTime(*channel, 599, local, false), nullptr);
  // With the last argument false the local time is just 1300 - 600 = 700, even though the clip's
  // last key is at 300.
  CBooleanControl* found = GetBooleanControlAtTime(*channel, 1300, local, false);
  ASSERT_NE(found, nullptr);
  EXPECT_EQ(local, 700);
  // With wrapping on, the pass length is the last key's time, 300, so 700 becomes 700 - 2 * 300 =
  // 100. At 900 the local time is exactly 300 and is not folded back to 0, which keeps the key at
  // the end of the pass reachable.
  ASSERT_EQ(GetBooleanControlAtTime(*channel, 1300, local, true), found);
  EXPECT_EQ(local, 100) << "wrapped into one pass of 300 ticks";
  ASSERT_EQ(GetBooleanControlAtTime(*channel, 900, local, true), found);
  EXPECT_EQ(local, 300) << "a time equal to the length stays";

  // A nested data clip control: its key at the same time picks the control.
  CPointer<CDataClipControl> nested(new CDataClipControl);
  CPointer<CBooleanControl> inner(new CBooleanControl);
  ASSERT_EQ(channel->InsertClip(nested.Get(), false), QV_OK);
  ASSERT_EQ(nested->InsertClip(inner.Get(), false), QV_OK);
  CClipKey outer;
  outer.Time = 2000;
  // The channel already holds the source made by SetBooleanKey as number 0, so the nested control
  // is number 1.
  outer.ClipID = 1;
  ASSERT_EQ(channel->SetClipKey(outer), QV_OK);
  CClipKey in;
  // The nested key is compared with the same time as the outer key, not with a time counted from
  // 2000. At 2400 the outer key is in force but the nested one, at 2500, is not, so the lookup
  // finds nothing.
  in.Time = 2500;
  in.ClipID = 0;
  ASSERT_EQ(nested->SetClipKey(in), QV_OK);
  EXPECT_EQ(GetBooleanControlAtTime(*channel, 2400, local, false), nullptr) << "the nested clip has no key yet";
  EXPECT_EQ(GetBooleanControlAtTime(*channel, 2600, local, false), inner.Get());
  // The local time is counted from the outer key, 2600 - 2000 = 600, and not from the nested key,
  // which would give 100.
  EXPECT_EQ(local, 600) << "the time inside the outer key";

  std::vector<QVTime> times;
  std::vector<bool> bits;
  ASSERT_EQ(inner->SetBoolKey(400, true), QV_OK);
  channel->Keys.back().Frequency = 1.0f;
  // At speed 2 the inner key at 400 is reached after 400 / 2 = 200 ticks. The nested key's own
  // start of 2500 is not added to the gathered time.
  nested->Keys[0].Frequency = 2.0f;
  ASSERT_EQ(GatherBooleanKeys(nested.Get(), times, bits), QV_OK);
  EXPECT_EQ(times, std::vector<QVTime>{200}) << "nested times are divided by their key's speed";
  EXPECT_EQ(bits, std::vector<bool>{true});
  // A null source counts as having no keys and is not an error.
  EXPECT_EQ(GatherBooleanKeys(nullptr, times, bits), QV_OK);
  EXPECT_EQ(AsBooleanControl(CPointer<CBase>(inner.Get())).Get(), inner.Get());
  // A data clip control is a different class from the boolean control, so the conversion answers
  // null instead of reinterpreting the object.
  EXPECT_EQ(AsBooleanControl(CPointer<CBase>(nested.Get())).Get(), nullptr);
}

TEST(BooleanChannel, ExplodesALoopedClipIntoOneClipPerKeyAndLoop) {
  CPointer<CNode> node = NodeWithChannel();
  CDataClipControl* channel = Channel(*node);
  CPointer<CBooleanControl> clip(new CBooleanControl);
  ASSERT_EQ(clip->SetBoolKey(0, true), QV_OK);
  ASSERT_EQ(clip->SetBoolKey(3000, false), QV_OK);
  ASSERT_EQ(channel->InsertClip(clip.Get(), false), QV_OK);
  CClipKey k;
  k.Time = 1200;
  k.ClipID = 0;
  // Length covers one pass, not both loops. The first pass places the source's keys at 1200 and
  // 1200 + 3000 = 4200; the second starts at 1200 + 6000 = 7200 and places them at 7200 and 10200.
  k.Length = 6000;
  k.LoopCount = 2.0f;
  ASSERT_EQ(channel->SetClipKey(k), QV_OK);
  ASSERT_EQ(ExplodeBooleanClipKey(*channel, 0), QV_OK);
  std::vector<QVTime> at;
  std::vector<bool> values;
  for (const CClipKey& key : channel->Keys) {
    at.push_back(key.Time);
    // Each exploded key must resolve to a source with a single key at local time 0, so that the
    // clip's start alone carries the time of the original key.
    auto* placed = ObjectCast<CBooleanControl>(channel->SourceOf(key));
    ASSERT_NE(placed, nullptr);
    ASSERT_EQ(placed->GetKeys().size(), 1u);
    EXPECT_EQ(placed->GetKeys()[0].Time, 0);
    values.push_back(placed->GetKeys()[0].Value);
  }
  EXPECT_EQ(at, (std::vector<QVTime>{1200, 4200, 7200, 10200}));
  EXPECT_EQ(values, (std::vector<bool>{true, false, true, false}));
  // The four keys have indices 0 to 3, so 4 is the first index out of range.
  EXPECT_EQ(ExplodeBooleanClipKey(*channel, 4), QV_E_RANGE);
}

TEST(BooleanChannel, CollectsTheChannelsOfANodesParts) {
  RegisterDataControlClasses();
  CPointer<CNode> character(new CNode);
  character->CustomID = 0x01000100u;
  CPointer<CNode> body(new CNode), pivot(new CNode);
  // The body and the pivot share the character's CustomID, so the pivot can be left out only
  // because of its name.
  body->CustomID = pivot->CustomID = character->CustomID;
  pivot->SetName(u"_Object_Pivot_Node_");
  ASSERT_EQ(character->AttachChild(body.Get()), QV_OK);
  ASSERT_EQ(character->AttachChild(pivot.Get()), QV_OK);
  ASSERT_EQ(CreateBooleanChannel(character.Get()), QV_OK);
  std::set<CDataClipControl*> found;
  // One part without a channel makes the whole collection fail, even though the character itself
  // has one.
  EXPECT_EQ(CollectBooleanChannels(character.Get(), found), QV_E_CONTROL_MISSING) << "the body has no channel";
  ASSERT_EQ(CreateBooleanChannel(body.Get()), QV_OK);
  // The set is emptied so that the next comparison sees only what the second call collects.
  found.clear();
  ASSERT_EQ(CollectBooleanChannels(character.Get(), found), QV_OK);
  EXPECT_EQ(found, (std::set<CDataClipControl*>{Channel(*character), Channel(*body)})) << "the pivot is no part";

  CPointer<CNode> prop(new CNode);
  prop->CustomID = 0x03000000u;
  // Here the collected node itself bears the pivot name. It has no channel, yet the call succeeds
  // with an empty set, because a pivot is not asked for one.
  prop->SetName(u"_Object_Pivot_Node_");
  found.clear();
  EXPECT_EQ(CollectBooleanChannels(prop.Get(), found), QV_OK);
  EXPECT_TRUE(found.empty());
  CPointer<CNode> camera(new CNode);
  camera->CustomID = 0x04000000u;
  // QV_NOTHING sets this apart from the prop above, where the kind is handled but yields no
  // channels.
  EXPECT_EQ(CollectBooleanChannels(camera.Get(), found), QV_NOTHING) << "a kind without parts";
}

}  // namespace
}  // namespace QV

namespace QV {
namespace {

TEST(CameraChannels, ClearingACamerasTransformClipsGoesToItsParentsClipControls) {
  CPointer<CNode> rig(new CNode), camera(new CNode);
  ASSERT_EQ(rig->AttachChild(camera.Get()), QV_OK);
  CPointer<CCameraRTSClipControl> clips(new CCameraRTSClipControl);
  // The plain clip control sits on the same node as the camera one, to show that the collection
  // picks by exact class and not by position in the control chain.
  CPointer<CRTSClipControl> plain(new CRTSClipControl);
  ASSERT_EQ(rig->AddControl(plain.Get()), QV_OK);
  ASSERT_EQ(rig->AddControl(clips.Get()), QV_OK);
  // These pointers keep the sources reachable after insertion, so the last one can be given a link
  // further down. Each source's index here is also its clip number in the control.
  std::vector<CPointer<CCameraKeyframeControl>> sources;
  for (QVTime t : {0, 1000, 4000}) {
    sources.emplace_back(new CCameraKeyframeControl);
    ASSERT_EQ(clips->InsertClip(sources.back().Get(), false), QV_OK);
    CClipKey k;
    k.Time = t;
    k.ClipID = static_cast<std::int32_t>(sources.size() - 1);
    ASSERT_EQ(clips->SetClipKey(k), QV_OK);
  }
  std::set<CRTSClipControl*> found;
  ASSERT_EQ(CollectCameraRtsClipControls(rig.Get(), found), QV_OK);
  EXPECT_EQ(found, std::set<CRTSClipControl*>{clips.Get()}) << "exact class only";
  EXPECT_EQ(CollectCameraRtsClipControls(nullptr, found), QV_NOTHING);

  SClipRange range;
  range.Start = 500;
  range.End = 1500;
  // The call names the camera, but the keys belong to its parent `rig`. Of the starts 0, 1000 and
  // 4000 only 1000 lies within 500 to 1500.
  ASSERT_EQ(ClearObjectClipsInRange(camera.Get(), LCT_CAMERA_TRANSFORM, range), QV_OK);
  std::vector<QVTime> left;
  for (const CClipKey& k : clips->Keys) left.push_back(k.Time);
  EXPECT_EQ(left, (std::vector<QVTime>{0, 4000}));
  EXPECT_EQ(ClearObjectClipsInRange(rig.Get(), LCT_CAMERA_TRANSFORM, range), QV_OK) << "no parent: nothing";

  // Gathering reads the object's own camera clip controls; a linked clip
  // is found with its key time.
  CPointer<CClipLinkData> link(new CClipLinkData);
  // The link goes on the source at 4000, which the clear above left in place. The clip at 0 is
  // also within the range but has no link, so only 4000 is gathered.
  ASSERT_EQ(sources.back()->AddCustomData(link.Get()), QV_OK);
  SClipRange all;
  all.Start = 0;
  all.End = 10000;
  SClipLinks links;
  // Unlike clearing, gathering is asked of `rig` itself, the node that carries the control.
  ASSERT_EQ(GatherClipLinksInRange(rig.Get(), LCT_CAMERA_TRANSFORM, all, links), QV_OK);
  EXPECT_EQ(links.Times, std::vector<QVTime>{4000});
  EXPECT_EQ(GatherClipLinksInRange(nullptr, LCT_CAMERA_TRANSFORM, all, links), QV_NOTHING);
}

// A node's camera clip controls are those of its subtree in its CustomID
// scope, of the camera class only.
TEST(CameraChannels, CameraClipControlsAreCollectedOverTheNodesScope) {
  CPointer<CNode> rig(new CNode), camera(new CNode), prop(new CNode);
  ASSERT_EQ(rig->AttachChild(camera.Get()), QV_OK);
  ASSERT_EQ(rig->AttachChild(prop.Get()), QV_OK);
  // A different CustomID puts the prop outside the rig's scope although it is a child, so its
  // control must not be collected from the rig.
  prop->CustomID = rig->CustomID + 1u;
  CPointer<CCameraRTSClipControl> own(new CCameraRTSClipControl), below(new CCameraRTSClipControl),
      outside(new CCameraRTSClipControl);
  CPointer<CRTSClipControl> plain(new CRTSClipControl);
  ASSERT_EQ(rig->AddControl(own.Get()), QV_OK);
  ASSERT_EQ(camera->AddControl(below.Get()), QV_OK);
  ASSERT_EQ(camera->AddControl(plain.Get()), QV_OK);
  ASSERT_EQ(prop->AddControl(outside.Get()), QV_OK);
  std::set<CRTSClipControl*> found;
  ASSERT_EQ(CollectCameraRtsClipControls(rig.Get(), found), QV_OK);
  EXPECT_EQ(found, (std::set<CRTSClipControl*>{own.Get(), below.Get()}));
  found.clear();
  // Starting from the prop makes its own CustomID the scope, and the control left out before is
  // now the only one found.
  ASSERT_EQ(CollectCameraRtsClipControls(prop.Get(), found), QV_OK);
  EXPECT_EQ(found, std::set<CRTSClipControl*>{outside.Get()});
}

// A clip control with a clip starting at each time; the clip at `kept`
// is marked "Control Static".
template <class Clip, class Source>
void AddClipsAt(Clip& clips, std::initializer_list<QVTime> times, QVTime kept = -1) {
  // The clip is marked when its start equals `kept`; the default of -1 matches no start used here,
  // so then nothing is marked.
  for (QVTime t : times) {
    CPointer<Source> source(new Source);
    ASSERT_EQ(clips.InsertClip(source.Get(), t == kept), QV_OK);
    CClipKey k;
    k.Time = t;
    // The number is taken from the list's size after the insertion, which assumes that a new
    // source goes to the end. It therefore also holds for a control that already has clips.
    k.ClipID = static_cast<std::int32_t>(clips.Layers.size()) - 1;
    ASSERT_EQ(clips.SetClipKey(k), QV_OK);
  }
}

template <class Clip>
std::vector<QVTime> StartsOf(const Clip& clips) {
  // The starts are listed in the order the control holds its keys, so comparisons check that order
  // too.
  std::vector<QVTime> out;
  for (const CClipKey& k : clips.Keys) out.push_back(k.Time);
  return out;
}

// Clearing a range: which clips of 0, 1000, 4000 and 8000 stay (the clip at
// 4000 is static: its source stays when its key goes).
struct SpanCase {
  QVTime Start, End;
  std::uint32_t Flags;
  // Left lists the starts of the keys that remain and Sources counts the remaining sources. They
  // can differ because a static source outlives its key.
  std::vector<QVTime> Left;
  std::size_t Sources;
};
// The plain range includes both ends: 0 to 4000 removes three keys, and the sources left are the
// static one and the one at 8000. With the exclusive flag the key at 0 stays while the one at 4000
// still goes, so only the start is left out. A clip starting at 8000 is untouched by a range from
// 9000.
const SpanCase kSpans[] = {
    {500, 1500, 0, {0, 4000, 8000}, 3},
    {0, 4000, 0, {8000}, 2},
    {0, 4000, kClipRangeExclusive, {0, 8000}, 3},
    {3000, 9000, 0, {0, 1000}, 3},
    {9000, 12000, 0, {0, 1000, 4000, 8000}, 4},
};

TEST(LightChannels, AmbientClipsOfTheObjectClearInTheRange) {
  for (const SpanCase& c : kSpans) {
    SCOPED_TRACE(c.Start);
    // Each row gets a new node and control, since clearing changes both keys and sources.
    CPointer<CNode> scene(new CNode);
    CPointer<CAmbientLightClipControl> clips(new CAmbientLightClipControl);
    ASSERT_EQ(scene->AddControl(clips.Get()), QV_OK);
    AddClipsAt<CAmbientLightClipControl, CAmbientLightControl>(*clips, {0, 1000, 4000, 8000}, 4000);
    SClipRange range;
    range.Start = c.Start;
    range.End = c.End;
    range.Flags = c.Flags;
    // Ambient clips are cleared on the object passed in, not on its parent as with the camera
    // kinds.
    ASSERT_EQ(ClearObjectClipsInRange(scene.Get(), LCT_AMBIENT_LIGHT, range), QV_OK);
    EXPECT_EQ(StartsOf(*clips), c.Left);
    EXPECT_EQ(clips->Layers.size(), c.Sources);
  }
  CPointer<CNode> bare(new CNode);
  CAmbientLightClipControl* found = nullptr;
  EXPECT_EQ(FindAmbientLightClipControl(bare.Get(), found), QV_E_BAD_DATA);
  // A missing ambient control is an error here, whereas the camera kinds succeed quietly when
  // there is no parent to clear.
  EXPECT_EQ(ClearObjectClipsInRange(bare.Get(), LCT_AMBIENT_LIGHT, SClipRange()), QV_E_BAD_DATA);
  SClipLinks links;
  EXPECT_EQ(GatherClipLinksInRange(bare.Get(), LCT_AMBIENT_LIGHT, SClipRange(), links), QV_NOTHING)
      << "ambient clips hold no linked clips";
}

TEST(CameraChannels, LensClipsClearOnTheParentAndGatherOnTheObject) {
  for (const SpanCase& c : kSpans) {
    SCOPED_TRACE(c.Start);
    CPointer<CNode> rig(new CNode), camera(new CNode);
    ASSERT_EQ(rig->AttachChild(camera.Get()), QV_OK);
    CPointer<CCameraFovClipControl> clips(new CCameraFovClipControl);
    ASSERT_EQ(rig->AddControl(clips.Get()), QV_OK);
    AddClipsAt<CCameraFovClipControl, CCameraFovKeyControl>(*clips, {0, 1000, 4000, 8000}, 4000);
    SClipRange range;
    range.Start = c.Start;
    range.End = c.End;
    range.Flags = c.Flags;
    // The range is applied through the child, while the control being changed hangs on `rig`.
    ASSERT_EQ(ClearObjectClipsInRange(camera.Get(), LCT_CAMERA_LENS, range), QV_OK);
    EXPECT_EQ(StartsOf(*clips), c.Left);
    EXPECT_EQ(clips->Layers.size(), c.Sources);
  }
  CPointer<CNode> rig(new CNode), camera(new CNode);
  // An equal CustomID puts the camera in the rig's scope, so the collection reaches the control
  // below as well as the rig's own.
  rig->CustomID = camera->CustomID = 0x04000000u;
  ASSERT_EQ(rig->AttachChild(camera.Get()), QV_OK);
  CPointer<CCameraFovClipControl> own(new CCameraFovClipControl), below(new CCameraFovClipControl);
  ASSERT_EQ(rig->AddControl(own.Get()), QV_OK);
  ASSERT_EQ(camera->AddControl(below.Get()), QV_OK);
  std::set<CBase*> found;
  ASSERT_EQ(CollectCameraFovClipControls(rig.Get(), found), QV_OK);
  EXPECT_EQ(found, (std::set<CBase*>{own.Get(), below.Get()})) << "the node's subtree in its scope";
  EXPECT_EQ(CollectCameraFovClipControls(nullptr, found), QV_NOTHING);
  // The rig has a lens control of its own, but clearing looks to the parent, and without one it
  // succeeds and changes nothing.
  EXPECT_EQ(ClearObjectClipsInRange(rig.Get(), LCT_CAMERA_LENS, SClipRange()), QV_OK) << "no parent: nothing";

  // A linked clip is gathered with its key time.
  AddClipsAt<CCameraFovClipControl, CCameraFovKeyControl>(*below, {0, 3000});
  CPointer<CClipLinkData> link(new CClipLinkData);
  // Source 1 is the one keyed at 3000; the clip at 0 has no link and so leaves no entry in either
  // list.
  ASSERT_EQ(below->Layers[1]->AddCustomData(link.Get()), QV_OK);
  SClipRange all;
  all.Start = 0;
  all.End = 10000;
  SClipLinks links;
  ASSERT_EQ(GatherClipLinksInRange(camera.Get(), LCT_CAMERA_LENS, all, links), QV_OK);
  EXPECT_EQ(links.Times, std::vector<QVTime>{3000});
  EXPECT_EQ(links.Links, std::vector<CClipLinkData*>{link.Get()});
}

}  // namespace
}  // namespace QV
