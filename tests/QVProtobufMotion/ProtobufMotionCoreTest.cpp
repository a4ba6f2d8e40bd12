// Loading layered motion files: the container, the message checks, the time
// unit, the HIK and layer records and the bone trees.
#include <gtest/gtest.h>

#include <functional>

#include "MotionStreamFixtures.h"
#include "qv/control/KeyframeControl.h"
#include "qv/persistence/Stream.h"
#include "qv/protobufmotion/ProtobufMotionCoreImp.h"
#include "qv/scene/Node.h"

namespace {

using namespace QV;
using namespace qvtest;

// Tests that load one stream use the fixture's core and output. Those that run a table of streams
// make a new core for each row, so that nothing read from one row can influence the next.
class ProtobufMotionCore : public MotionFiles {
 protected:
  // Afterwards the core holds the stream's information and output holds the bone trees, which the
  // helpers below read.
  Result Load(const WString& path) { return core.Load(path, &output, 0, nullptr, 0); }

  // Gives null when the root is not a CNode, so tests assert on it before reading fields.
  CNode* Root(std::size_t i) const { return dynamic_cast<CNode*>(output.GetRootNode(i)); }

  CProtobufMotionCore core;
  CStream output;
};

// Passes a null node through as null, which lets calls be nested, as in Child(Child(root, 0), 0),
// without a check in between.
CNode* Child(CNode* node, std::size_t i) { return node ? dynamic_cast<CNode*>(node->ChildAt(i)) : nullptr; }

// The names of a tree in pre-order, children in brackets.
std::string Shape(const CNode* node) {
  // A leaf returns its bare name, so brackets appear only around real children: A with child A1
  // next to B gives "root(A(A1) B)". The result of the cast is not checked, so every child in the
  // tree must be a CNode.
  std::string s = WideToUtf8(node->GetName());
  if (node->GetChildCount() == 0) return s;
  s += "(";
  for (std::size_t i = 0; i < node->GetChildCount(); ++i) {
    if (i) s += " ";
    s += Shape(dynamic_cast<const CNode*>(node->ChildAt(i)));
  }
  return s + ")";
}

// Looks at the first control of the chain only. For a bone with one control per take, that is the
// first take's.
CKeyframeControl* Keys(CNode* node) { return node ? dynamic_cast<CKeyframeControl*>(node->GetControl()) : nullptr; }

// A version 2.0 stream: root, A (parent 0), A1 (parent 1), B (parent 0),
// with one flattened and one layered motion keying every bone.
MotionData LayeredStream() {
  // List positions are root 0, A 1, A1 2 and B 3, and parents refer to them. Both motions store
  // the same key time, 100, so a difference between the loaded trees comes from the loader's
  // handling of time and not from the input.
  MotionData data;
  SetGlobal(data, 2, 0);
  // The first bone becomes the root whatever its parent index says; other streams in these tests
  // use 0 there.
  AddBone(data, "root", -7)->mutable_translate()->set_y(1.0f);
  AddBone(data, "A", 0);
  AddBone(data, "A1", 1);
  AddBone(data, "B", 0);
  auto* flat = data.add_flattenmotion();
  flat->set_basemotionname("flat");
  auto* layered = data.add_motionwithlayerkey();
  layered->set_basemotionname("layered");
  // One control record per bone in each motion, in bone order, since records are matched to bones
  // by position.
  for (int b = 0; b < 4; ++b) {
    FillKeyframe(*flat->add_rtscontrol(), {100});
    FillKeyframe(*layered->add_rtscontrol(), {100});
  }
  return data;
}

TEST_F(ProtobufMotionCore, BuildsBothTreesWithTheStreamsInformation) {
  MotionData data = LayeredStream();
  // Bone 2 is A1, so the value is expected two levels down, and in both trees, because both are
  // built from the same bone list.
  data.mutable_bone()->mutable_bonenodes(2)->set_inherited(5);
  // Control record 1 belongs to A, and only the layered motion is edited, so the value is read
  // back from child 0 of the second root.
  data.mutable_motionwithlayerkey(0)->mutable_rtscontrol(1)->set_slavemode(2);
  ASSERT_EQ(Load(Write(data)), QV_OK);

  EXPECT_EQ(core.Info.ApName, u"Test writer");
  EXPECT_EQ(core.Info.ApVersion, 1);
  EXPECT_EQ(core.Info.FileVersionMajor, 2);
  EXPECT_EQ(core.Info.BoneGeneration, u"Test bones");
  EXPECT_EQ(core.Info.AnimationFps, 30);
  // With a layered motion present only its name is listed. The flattened motion's name appears
  // when there is no layered one.
  EXPECT_EQ(core.MotionNames, std::vector<WString>{u"layered"});

  ASSERT_EQ(output.GetRootNodeCount(), 2u);
  for (std::size_t r : {0u, 1u}) {
    CNode* root = Root(r);
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(Shape(root), "root(A(A1) B)");
    // Both trees of a version 2.0 stream get this value, while the version 1.0 stream at the end
    // of these tests leaves 0.
    EXPECT_EQ(root->GetCustomIdType(), 0x1000000u);
    EXPECT_EQ(root->Basis.Translate.y, 1.0f);
    // A bone without a rotation keeps the zero quaternion the stream implies.
    EXPECT_EQ(root->Basis.Rotate.w, 0.0f);
    EXPECT_EQ(Child(Child(root, 0), 0)->Inherited, 5u);
  }
  // Version 2.0 keeps its flattened key times in milliseconds, its layered ones in ticks.
  ASSERT_NE(Keys(Root(0)), nullptr);
  ASSERT_EQ(Keys(Root(0))->GetRtsKeys().size(), 1u);
  // One millisecond is six ticks, so the flattened 100 becomes 600. Applying the factor to the
  // layered keys as well would slow that motion down sixfold.
  EXPECT_EQ(Keys(Root(0))->GetRtsKeys()[0].Time, 600);
  EXPECT_EQ(Keys(Root(1))->GetRtsKeys()[0].Time, 100);
  // FillKeyframe sets the X translation to the stream time, so 100 shows that key values are taken
  // over unscaled.
  EXPECT_EQ(Keys(Root(1))->GetRtsKeys()[0].Value.Translate.x, 100.0f);
  EXPECT_EQ(Keys(Child(Root(1), 0))->SlaveMode, 2);

  MotionBoneHikMap map;
  ASSERT_EQ(core.GetBoneHikMap(map), QV_OK);
  // Bones without an id are in the map too, with -1, so a user of the map must filter them out.
  EXPECT_EQ(map, (MotionBoneHikMap{{u"A", -1}, {u"A1", -1}, {u"B", -1}, {u"root", -1}}));
}

TEST_F(ProtobufMotionCore, OneTreeWithoutALayeredMotionAndBonesWithoutAParentLeftOut) {
  MotionData data = LayeredStream();
  data.clear_motionwithlayerkey();
  // Index 17 points past the five bones of the list. The bone is dropped and the load still
  // succeeds, so a missing bone is not reported by the result.
  AddBone(data, "lost", 17);
  // Fewer control records than bones: the later bones get none.
  data.mutable_flattenmotion(0)->mutable_rtscontrol()->RemoveLast();
  // Three control records are left for root, A and A1. B is the second child of the root and the
  // one that ends up without keys.
  ASSERT_EQ(Load(Write(data)), QV_OK);
  ASSERT_EQ(output.GetRootNodeCount(), 1u);
  EXPECT_EQ(Shape(Root(0)), "root(A(A1) B)");
  EXPECT_EQ(core.MotionNames, std::vector<WString>{u"flat"});
  EXPECT_NE(Keys(Child(Root(0), 0)), nullptr);
  EXPECT_EQ(Keys(Child(Root(0), 1)), nullptr);
}

// The stream version and the writer's app version decide together: 1.1 from writer 7000100 keeps
// its times, as does 1.0 from writer 8000000. Version 2.0 is a case of its own, where the
// flattened keys are converted.
TEST_F(ProtobufMotionCore, MillisecondStreamsAreTheVersionOneStreamsOfThreeWriters) {
  struct Case {
    int major, minor;
    std::int32_t app;
    QVTime expected;
  } cases[] = {
      {1, 0, 7000100, 3000}, {1, 0, 6000100, 3000}, {1, 0, 7000200, 3000},
      {1, 0, 7000300, 500},  {1, 0, 8000000, 500},  {1, 1, 7000100, 500},
  };
  // Where conversion applies, 500 becomes 500 * 6 = 3000; elsewhere it stays 500.
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.major << "." << c.minor << " app " << c.app);
    MotionData data;
    SetGlobal(data, c.major, c.minor);
    AddBone(data, "root", 0);
    // The take, its sticky keys and the flattened motion all store 500, so the expected value
    // holds for whichever of them the loader takes the keys from.
    auto* key = data.add_animation()->add_animationkeys()->add_keys();
    key->set_time(500);
    data.add_sticky()->add_stickykeys()->add_keys()->set_time(500);
    auto* flat = data.add_flattenmotion();
    FillKeyframe(*flat->add_rtscontrol(), {500});
    flat->mutable_rtscontrol(0)->mutable_stickykeys()->add_keys()->set_time(500);
    CProtobufMotionCore fresh;
    CStream out;
    ASSERT_EQ(fresh.Load(Write(data, c.app), &out, 0, nullptr, 0), QV_OK);
    auto* keys = Keys(dynamic_cast<CNode*>(out.GetRootNode(0)));
    ASSERT_NE(keys, nullptr);
    ASSERT_EQ(keys->GetRtsKeys().size(), 1u);
    EXPECT_EQ(keys->GetRtsKeys()[0].Time, c.expected);
    // Sticky keys must be converted together with the transform keys, or they would drift apart on
    // the time line.
    ASSERT_EQ(keys->GetStickyKeys().size(), 1u);
    EXPECT_EQ(keys->GetStickyKeys()[0].Time, c.expected);
  }
}

TEST_F(ProtobufMotionCore, RefusedStreamsLeaveTheOutputUntouched) {
  // The bytes come from partial serialization because several rows lack required fields, which the
  // ordinary call does not accept. The last two rows break the wire format itself: a lone tag byte
  // 0x12 without its length, and a length of 64 with one byte after it.
  struct Case {
    const char* what;
    std::function<std::string()> bytes;
    Result expected;
  } cases[] = {
      {"no ApName", [] { MotionData d; SetGlobal(d, 2, 0); d.mutable_global()->clear_apname(); return d.SerializePartialAsString(); }, QV_E_FAIL},
      {"ApVersion 0", [] { MotionData d; SetGlobal(d, 2, 0); d.mutable_global()->set_apversion(0); return d.SerializePartialAsString(); }, QV_E_FAIL},
      {"version 0.0", [] { MotionData d; SetGlobal(d, 0, 0); return d.SerializePartialAsString(); }, QV_E_FAIL},
      {"no BoneGeneration", [] { MotionData d; SetGlobal(d, 2, 0); d.mutable_global()->clear_bonegeneration(); return d.SerializePartialAsString(); }, QV_E_FAIL},
      {"no Global", [] { return MotionData().SerializePartialAsString(); }, QV_E_FAIL},
      {"version without Minor", [] { MotionData d; SetGlobal(d, 2, 0); d.mutable_global()->mutable_fileversion()->clear_minor(); return d.SerializePartialAsString(); }, QV_E_FAIL},
      {"rotation without A", [] { MotionData d; SetGlobal(d, 2, 0); SetRotation(*AddBone(d, "root", 0), 0, 0, 0, 1); d.mutable_bone()->mutable_bonenodes(0)->mutable_rotate()->clear_a(); return d.SerializePartialAsString(); }, QV_E_FAIL},
      {"start of another field after the message", [] { MotionData d; SetGlobal(d, 2, 0); return d.SerializePartialAsString() + "\x12"; }, QV_E_FAIL},
      {"length past the end", [] { return std::string("\x0A\x40\x0A", 3); }, QV_E_FAIL},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CProtobufMotionCore fresh;
    CStream out;
    // The content file around the bytes is well formed, so the refusal comes from the message
    // inside it.
    EXPECT_EQ(fresh.Load(WriteBytes(c.bytes()), &out, 0, nullptr, 0), c.expected);
    // Root nodes and extend infos are both counted, so that a load which filled the output before
    // finishing its checks would be noticed.
    EXPECT_EQ(out.GetRootNodeCount(), 0u);
    EXPECT_EQ(out.GetExtendInfoCount(), 0u);
  }
}

// The container is valid here and only its root has the wrong class. That gives QV_E_BAD_DATA,
// distinct from the QV_E_FAIL of a message that cannot be accepted.
TEST_F(ProtobufMotionCore, TheFirstRootMustBeRawData) {
  CPointer<CNode> node(new CNode);
  const WString path = PathOf("node.qvMotion");
  ASSERT_EQ(SaveFilePackage(path, nullptr, node.Get(), u"Test writer", 1, nullptr, true, nullptr, nullptr, nullptr),
            QV_OK);
  EXPECT_EQ(Load(path), QV_E_BAD_DATA);
  EXPECT_EQ(output.GetRootNodeCount(), 0u);
  // Only failure is required for a missing file; the exact code is left open.
  EXPECT_EQ(Load(PathOf("missing.qvMotion")) < 0, true);
}

TEST_F(ProtobufMotionCore, UnknownFieldsAndUnreadMessagesChangeNothing) {
  MotionData data = LayeredStream();
  // These layered key and sticky messages are known to the schema, unlike field 20 below. The
  // loader has to pass over both kinds.
  auto* extra = data.add_animationwithlayerkey();
  SetRotation(*extra->add_baseanimationkeys()->add_keys(), 0, 0, 1, 0);
  data.add_withlayersticky()->add_stickykeys()->add_keys()->set_time(3);
  std::string withExtras = data.SerializeAsString() + std::string("\xA0\x01\x05", 3);  // field 20 of the root
  ASSERT_EQ(Load(Write(LayeredStream())), QV_OK);
  CProtobufMotionCore other;
  CStream out;
  // The second file has its own name because both live in the test's directory, where the default
  // name would overwrite the first.
  ASSERT_EQ(other.Load(WriteBytes(withExtras, 8000000, "extras.qvMotion"), &out, 0, nullptr, 0), QV_OK);
  ASSERT_EQ(out.GetRootNodeCount(), 2u);
  EXPECT_EQ(Shape(dynamic_cast<CNode*>(out.GetRootNode(1))), Shape(Root(1)));
  EXPECT_EQ(Keys(dynamic_cast<CNode*>(out.GetRootNode(1)))->GetRtsKeys()[0].Time, Keys(Root(1))->GetRtsKeys()[0].Time);
}

// The limit matches protobuf's default recursion limit of 100. Deep chains of child controls are
// legal in the schema, so a stream can reach it.
TEST_F(ProtobufMotionCore, NestingOfAHundredLevelsParsesAndOfOneMoreFails) {
  // Root field 7 is one level below the root, its RtsControl two, and each
  // ChildControl one more.
  auto nested = [](int depth) {
    MotionData data;
    SetGlobal(data, 2, 0);
    Control* c = data.add_motionwithlayerkey()->add_rtscontrol();
    // The first control is already at level 2, so depth 100 adds 98 children and depth 101 adds
    // 99.
    for (int level = 2; level < depth; ++level) c = c->add_childcontrol();
    return data.SerializeAsString();
  };
  // The message is parsed directly, without a content file, so the two results depend on the
  // nesting alone.
  CProtobufMotionCoreImp imp;
  const std::string ok = nested(100), deep = nested(101);
  EXPECT_EQ(imp.ParseMotionMessage(reinterpret_cast<const std::uint8_t*>(ok.data()), ok.size()), QV_OK);
  EXPECT_EQ(imp.ParseMotionMessage(reinterpret_cast<const std::uint8_t*>(deep.data()), deep.size()), QV_E_FAIL);
}

// HIK streams: ids 1 to 15 exactly once each; the settings handed back.
MotionData HikStream() {
  // The bone with id n sits at list position n - 1, which is why a case below edits position 14 to
  // take away id 15.
  MotionData data;
  SetGlobal(data, 2, 0, true);
  AddBone(data, "b1", 0, 1);
  for (int id = 2; id <= 15; ++id) AddBone(data, "b" + std::to_string(id), 0, id);
  auto* bone = data.mutable_bone();
  bone->add_propertytypes(0.25f);
  bone->add_propertytypes(4.5f);
  bone->set_enableinversejointknee(true);
  bone->set_ankleheightcompensationmode(-1);
  // The value needs more than 32 bits. The load is expected to hand back its low 32 bits, 2, while
  // the -1 above must keep its sign.
  bone->set_hipsheightcompensationmode(0x100000002LL);
  return data;
}

TEST_F(ProtobufMotionCore, HikStreamsNeedEachCoreIdOnceAndHandBackTheirSettings) {
  ASSERT_EQ(Load(Write(HikStream())), QV_OK);
  MotionIkProperties ik;
  ASSERT_EQ(core.GetBoneProperties(ik), QV_OK);
  EXPECT_EQ(ik.PropertyTypes, (std::vector<float>{0.25f, 4.5f}));
  // The elbow flag was not stored, so it reads as false; only the knee flag was set.
  EXPECT_FALSE(ik.EnableInverseJointElbow);
  EXPECT_TRUE(ik.EnableInverseJointKnee);
  EXPECT_EQ(ik.AnkleHeightCompensationMode, -1);
  EXPECT_EQ(ik.HipsHeightCompensationMode, 2);
  MotionBoneHikMap map;
  core.GetBoneHikMap(map);
  EXPECT_EQ(map.at(u"b7"), 7);

  // Only ids 1 to 15 are counted, so two bones may share id 20. The last row depends on the map
  // being keyed by name: the second "b4" replaces the first one's id 4 with 30, and id 4 is then
  // missing although a bone record still carries it.
  struct Case {
    const char* what;
    std::function<void(MotionData&)> edit;
    Result expected;
  } cases[] = {
      {"two bones with id 20", [](MotionData& d) { AddBone(d, "x", 0, 20); AddBone(d, "y", 0, 20); }, QV_OK},
      {"two bones with id 3", [](MotionData& d) { AddBone(d, "x", 0, 3); }, QV_E_FAIL},
      {"id 15 missing", [](MotionData& d) { d.mutable_bone()->mutable_bonenodes(14)->set_mappedhiknumber(16); }, QV_E_FAIL},
      {"a later bone of the same name replaces the entry",
       [](MotionData& d) { AddBone(d, "b4", 0, 30); }, QV_E_FAIL},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MotionData data = HikStream();
    c.edit(data);
    CProtobufMotionCore fresh;
    // Load accepts a null output, in which case the result code is all there is to check.
    EXPECT_EQ(fresh.Load(Write(data), nullptr, 0, nullptr, 0), c.expected);
  }
}

// A record is accepted if the number of colours or the number of active flags equals the number of
// states. Names alone pass because zero equals zero, while two colours and two active flags
// without states match nothing. The base colour needs its state and the data index its sub-motion
// flag, whatever the counts are.
TEST_F(ProtobufMotionCore, LayerRecordsFollowTheirCountRules) {
  using Entry = QVProto::MAnimationLayerControlData;
  auto names = [](Entry& e, int n) { for (int i = 0; i < n; ++i) e.add_layername("L" + std::to_string(i)); };
  // Colour i has red 0.1 * i, which tells the entries apart: the second one is {0.1, 0, 1}.
  auto colors = [](Entry& e, int n) { for (int i = 0; i < n; ++i) { auto* c = e.add_layercolor(); c->set_r(0.1f * i); c->set_g(0); c->set_b(1); } };
  // States alternate starting with true on every call, so two of them read true, false.
  auto states = [](Entry& e, int n) { for (int i = 0; i < n; ++i) e.add_layerstate(i % 2 == 0); };
  auto actives = [](Entry& e, int n) { for (int i = 0; i < n; ++i) e.add_layeractive(false); };
  struct Case {
    const char* what;
    std::function<void(Entry&)> fill;
    Result expected;
  } cases[] = {
      {"names only", [&](Entry& e) { names(e, 3); }, QV_OK},
      {"colours match states", [&](Entry& e) { names(e, 3); colors(e, 3); states(e, 3); }, QV_OK},
      {"active flags match states", [&](Entry& e) { names(e, 3); states(e, 3); actives(e, 3); }, QV_OK},
      {"neither matches states", [&](Entry& e) { names(e, 3); colors(e, 3); actives(e, 2); }, QV_E_BAD_DATA},
      {"two colours, two active flags, no states", [&](Entry& e) { names(e, 2); colors(e, 2); actives(e, 2); }, QV_E_BAD_DATA},
      {"the same with two states", [&](Entry& e) { names(e, 2); colors(e, 2); actives(e, 2); states(e, 2); }, QV_OK},
      {"lists shorter than the names", [&](Entry& e) { names(e, 3); colors(e, 1); states(e, 1); }, QV_OK},
      {"base colour without state", [&](Entry& e) { names(e, 1); e.mutable_basemotioncolor()->set_r(1); e.mutable_basemotioncolor()->set_g(1); e.mutable_basemotioncolor()->set_b(1); }, QV_E_BAD_DATA},
      {"data index without sub-motion flag", [&](Entry& e) { names(e, 1); e.set_dataindex(2); }, QV_E_BAD_DATA},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MotionData data = LayeredStream();
    c.fill(*data.add_animationlayercontroldata());
    CProtobufMotionCore fresh;
    EXPECT_EQ(fresh.Load(Write(data), nullptr, 0, nullptr, 0), c.expected);
  }

  MotionData data = LayeredStream();
  Entry& e = *data.add_animationlayercontroldata();
  names(e, 2);
  colors(e, 2);
  states(e, 2);
  colors(e, 1);  // past the names: not read
  // A third state keeps the counts equal, three colours to three states. Without it neither list
  // would match and the whole record would be refused. Both extra entries lie past the two names
  // and are dropped.
  e.add_layerstate(true);
  e.add_olduiindex(9);
  auto* base = e.mutable_basemotioncolor();
  base->set_r(0.5f); base->set_g(0.25f); base->set_b(1);
  e.set_basemotionstate(true);
  e.set_dataindex(1);
  e.set_usesubmotion(true);
  ASSERT_EQ(Load(Write(data)), QV_OK);
  std::vector<MotionLayerControlRecord> records;
  ASSERT_EQ(core.GetLayerControlData(records), QV_OK);
  ASSERT_EQ(records.size(), 1u);
  const MotionLayerControlRecord& r = records[0];
  EXPECT_EQ(r.LayerNames, (std::vector<WString>{u"L0", u"L1"}));
  EXPECT_EQ(r.LayerColors[1], (MotionLayerColor{0.1f, 0, 1}));
  EXPECT_EQ(r.LayerStates, (std::vector<bool>{true, false}));
  // An absent list stays empty at this level; the defaults are filled in only when the records are
  // turned into layer info.
  EXPECT_TRUE(r.LayerActives.empty());
  EXPECT_TRUE(r.HasBaseMotion);
  EXPECT_EQ(r.BaseMotionColor, (MotionLayerColor{0.5f, 0.25f, 1}));
  EXPECT_TRUE(r.BaseMotionState);
  EXPECT_EQ(r.DataIndex, 1u);
  EXPECT_TRUE(r.UseSubMotion);
}

// Takes, sticky entries and bones are all matched by position. A bone gets a control for every
// take, even an empty one, so that the n-th keyframe control on any bone belongs to the n-th take.
TEST_F(ProtobufMotionCore, VersionOneStreamsGiveEveryBoneOneKeyControlPerTake) {
  MotionData data;
  SetGlobal(data, 1, 0);
  AddBone(data, "root", 0);
  AddBone(data, "arm", 0);
  for (const char* name : {"walk", "run"}) {
    auto* take = data.add_animation();
    take->set_animationname(name);
    for (int b = 0; b < 2; ++b) {
      auto* k = take->add_animationkeys()->add_keys();
      // Root gets time 10 and arm 20. The file is written with app version 8000000, so a 1.0
      // stream keeps its times and 20 is expected unchanged.
      k->set_time(10 * (b + 1));
      k->set_transitiontype(2);
      SetRotation(*k, 0, 1, 0, 0);
    }
  }
  // Sticky keys of the first take for the root only, and an entry without a take.
  data.add_sticky()->add_stickykeys()->add_keys()->set_stickykeyenable(true);
  data.add_sticky();
  // The third sticky entry has no take yet, but the take "empty" added below becomes the third, so
  // its key with time 1 ends up there. The fourth entry, with time 2, remains without a take and
  // is ignored.
  data.add_sticky()->add_stickykeys()->add_keys()->set_time(1);
  // A third take without entries for the bones, and a sticky entry past the takes.
  data.add_animation()->set_animationname("empty");
  data.add_sticky()->add_stickykeys()->add_keys()->set_time(2);
  ASSERT_EQ(Load(Write(data)), QV_OK);
  EXPECT_EQ(core.MotionNames, (std::vector<WString>{u"walk", u"run", u"empty"}));
  CNode* arm = Child(Root(0), 0);
  ASSERT_NE(arm, nullptr);
  std::vector<CKeyframeControl*> controls;
  // Walks the whole chain, since Keys would return the first take's control only.
  for (CChainedControl* c = arm->GetControl(); c; c = c->GetNextControl())
    if (auto* k = dynamic_cast<CKeyframeControl*>(c)) controls.push_back(k);
  ASSERT_EQ(controls.size(), 3u);
  ASSERT_EQ(controls[1]->GetRtsKeys().size(), 1u);
  EXPECT_EQ(controls[1]->GetRtsKeys()[0].Time, 20);
  EXPECT_EQ(controls[1]->GetRtsKeys()[0].TransitionType, 2);
  EXPECT_EQ(controls[1]->GetRtsKeys()[0].Value.Rotate.y, 1.0f);
  // The control of the empty take exists but has no keys; leaving it out would shift the position
  // of any take after it.
  EXPECT_TRUE(controls[2]->GetRtsKeys().empty());
  EXPECT_EQ(Keys(Root(0))->GetStickyKeys().size(), 1u);
  std::vector<CKeyframeControl*> rootControls;
  for (CChainedControl* c = Root(0)->GetControl(); c; c = c->GetNextControl())
    if (auto* k = dynamic_cast<CKeyframeControl*>(c)) rootControls.push_back(k);
  ASSERT_EQ(rootControls.size(), 3u);
  ASSERT_EQ(rootControls[2]->GetStickyKeys().size(), 1u);
  EXPECT_EQ(rootControls[2]->GetStickyKeys()[0].Time, 1);
  // The first take's sticky entry has one record, for the root, so arm gets none.
  EXPECT_TRUE(controls[0]->GetStickyKeys().empty());
  EXPECT_EQ(Root(0)->GetCustomIdType(), 0u);
}

}  // namespace
