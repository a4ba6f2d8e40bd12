// The character-creation records kept for the authoring application: head
// deformation and UV-map data (fixed layouts, held objects through clones
// and copies), hair and spring data (older pose and flag layouts), avatar
// shaping weights (every older version's rules, slider-name normalisation)
// and avatar part data (its older layouts and series map).
#include <gtest/gtest.h>

#include <algorithm>

#include "../character/ByteStream.h"
#include "../character/SavedRecord.h"
#include "../scene/SceneFixtures.h"
#include "qv/charcreate/AvatarPartData.h"
#include "qv/charcreate/AvatarShapingWeightData.h"
#include "qv/charcreate/CharCreateClasses.h"
#include "qv/charcreate/DeformUvMapData.h"
#include "qv/charcreate/HairSpringData.h"
#include "qv/object/Helpers.h"
#include "qv/persistence/MemberLink.h"
#include "qv/uniqueid/UniqueId.h"

namespace QV {
namespace {

using qvtest::B;
using qvtest::ByteStream;
using qvtest::Bytes;

using qvtest::Saved;
using qvtest::AfterId;

// What follows the record head and the object id.

std::size_t Head() { return Saved(CCustomData()).size(); }

// The custom-data part of a current stream (without the 12-byte record head).
B CurrentHead() {
  // Skips the class id and size but keeps the object id, because Load reads the id itself.
  const Bytes h = Saved(CCustomData());
  B b;
  b.bytes(Bytes(h.begin() + 12, h.end()));
  return b;
}

// The object and custom-data parts of a record in a stream of version 301.
B LegacyHead() {
  // In a stream of version 301 the parts start with their own version pair, here 2.2 and 2.3.
  // Tests append the pair of the class under test, so i32(2).i32(1) means class 2.1.
  B b;
  b.i32(2).i32(2).u64(4242).wstr(u"R");
  b.i32(2).i32(3).u64(0);
  return b;
}

// Loads the body; every byte must be used.
Result LoadBody(CBase& into, const Bytes& body, std::int32_t streamVersion = 306,
                std::map<const CRtti*, std::int32_t> versions = {}) {
  ByteStream in(body, streamVersion);
  // For newer streams the class version comes from this table, as major times 100 plus minor: 201
  // is class 2.1. A class without an entry loads as current.
  in.ClassVersions = std::move(versions);
  CLoadContext link;
  const Result r = into.Load(in, link, nullptr);
  if (r == QV_OK) {
    EXPECT_EQ(in.BytesLeft(), 0u);
  }
  return r;
}

// Saves and loads again to the same bytes.
template <class T>
void ExpectStableRoundTrip(const T& record) {
  // The reload starts after the 12-byte head, while the comparison also leaves out the object id,
  // so it covers the contents alone.
  const Bytes first = Saved(record);
  T back;
  ASSERT_EQ(LoadBody(back, Bytes(first.begin() + 12, first.end())), QV_OK);
  EXPECT_EQ(AfterId(Saved(back)), AfterId(first));
}

TEST(DeformData, LayoutReferencesAndHeldObjects) {
  CDeformData d;
  // 1200 bytes is the size with both point lists empty. Three face and two eyelash points of 12
  // bytes add 60, which gives the 1260 below.
  EXPECT_EQ(Saved(d).size(), Head() + 1200);
  d.FaceXyz.Assign(3, nullptr);
  d.EyelashXyz.Assign(2, nullptr);
  d.FaceXyz[1] = {1, 2, 3};
  d.Features[4].ContourLength = 7;
  d.PointIndices[2].Bottom = 99;
  const Bytes bytes = Saved(d);
  ASSERT_EQ(bytes.size(), Head() + 1260);
  CDeformData back;
  ASSERT_EQ(LoadBody(back, Bytes(bytes.begin() + 12, bytes.end())), QV_OK);
  EXPECT_EQ(back.Features[0].ContourLength, 1.0f);
  EXPECT_EQ(back.Features[0].AdjLocal, CMatrix4<float>::Identity());
  EXPECT_EQ(back.Features[4].ContourLength, 7.0f);
  EXPECT_EQ(back.PointIndices[2].Bottom, 99u);
  ASSERT_EQ(back.FaceXyz.GetCount(), 3u);
  EXPECT_EQ(back.FaceXyz[1].z, 3.0f);
  EXPECT_EQ(AfterId(Saved(back)), AfterId(bytes));

  // In a saved tree: the node reference resolves, the held object comes
  // along; a reference to an object outside the stream comes back empty.
  scene_test::Creators();
  RegisterCharCreateClasses();
  ResetUniqueIDs(500);
  CPointer<CNode> root = scene_test::MakeNode(u"Root");
  CPointer<CNode> eye = scene_test::MakeNode(u"Eye");
  CPointer<CNode> outside = scene_test::MakeNode(u"Outside");
  root->AttachChild(eye.Get());
  auto* deform = new CDeformData;
  // The root takes the record over; deform is a plain pointer that is valid as long as the root
  // lives.
  root->AddCustomData(deform);
  deform->Features[0].Node = eye.Get();
  deform->Features[1].Key = outside.Get();
  // Once the temporary pointer is gone nothing else holds this node, so the record alone keeps it
  // alive and has to bring it into the stream.
  deform->HeldObjects[1] = scene_test::MakeNode(u"Held").Get();
  EXPECT_TRUE(deform->HasCustomData());
  const Bytes tree = scene_test::SaveRoot(root.Get());
  CStream loaded;
  ASSERT_EQ(scene_test::ReadStream(loaded, tree), QV_OK);
  auto* l = ObjectCast<CDeformData>(FindObjectOfClass(loaded.GetRootNode(0), rtti::CDeformData));
  ASSERT_NE(l, nullptr);
  ASSERT_NE(l->Features[0].Node.Get(), nullptr);
  EXPECT_EQ(l->Features[0].Node->GetName(), u"Eye");
  // Outside was not attached to the root, so it is not in the stream and its reference has nothing
  // to resolve to.
  EXPECT_EQ(l->Features[1].Key.Get(), nullptr);
  ASSERT_TRUE(l->HeldObjects[1]);
  EXPECT_EQ(l->HeldObjects[1]->GetName(), u"Held");

  // Clone holds nothing, a clone through a map holds clones, a copy shares.
  CPointer<CBase> clone;
  ASSERT_EQ(deform->Clone(clone), QV_OK);
  auto* c = ObjectCast<CDeformData>(clone.Get());
  EXPECT_FALSE(c->HeldObjects[1]);
  EXPECT_EQ(c->Features[0].Node.Get(), eye.Get());
  CloneMap map;
  CPointer<CBase> mapped;
  ASSERT_EQ(deform->CloneWithMap(mapped, map, nullptr), QV_OK);
  auto* m = ObjectCast<CDeformData>(mapped.Get());
  ASSERT_TRUE(m->HeldObjects[1]);
  EXPECT_NE(m->HeldObjects[1].Get(), deform->HeldObjects[1].Get());
  CDeformData copy;
  copy.HeldObjects[1] = scene_test::MakeNode(u"Old").Get();
  std::vector<CPointer<CBase>> displaced;
  // CopyTo hands the object it replaces to the caller through displaced, so Old is still alive to
  // be checked.
  ASSERT_EQ(deform->CopyTo(&copy, displaced), QV_OK);
  EXPECT_EQ(copy.HeldObjects[1].Get(), deform->HeldObjects[1].Get());
  ASSERT_EQ(displaced.size(), 1u);
  EXPECT_EQ(displaced[0]->GetName(), u"Old");

  // The node goes away: the record forgets it.
  eye.Reset();
  // This releases the tree with the record in it. The plain clone, which refers to the same Eye
  // node, lives until the test ends and is destroyed after that node's tree.
  root.Reset();
}

TEST(UVMapData, BlockOfThirtySixBytesAndNewerVersionsRefused) {
  CUVMapData uv;
  EXPECT_EQ(uv.UTiling, 1.0f);
  uv.Cap = true;
  uv.Align = -3;
  uv.VTiling = 2.5f;
  uv.Padding.Bytes[1] = 0x55;  // never written
  const Bytes bytes = Saved(uv);
  ASSERT_EQ(bytes.size(), Head() + 36);
  const std::size_t h = Head();
  // The flag is one byte followed by three zero bytes; the 0x55 put into the padding above must
  // not show up here.
  EXPECT_EQ(Bytes(bytes.begin() + h, bytes.begin() + h + 4), (Bytes{1, 0, 0, 0}));
  CUVMapData back;
  ASSERT_EQ(LoadBody(back, Bytes(bytes.begin() + 12, bytes.end())), QV_OK);
  EXPECT_TRUE(back.Cap);
  EXPECT_EQ(back.Align, -3);
  EXPECT_EQ(back.VTiling, 2.5f);

  B legacy = LegacyHead();
  // The block has its full 36 bytes, so the refusal comes from class version 2.1 and not from
  // missing data.
  legacy.i32(2).i32(1).zeros(36);
  CUVMapData newer;
  EXPECT_EQ(LoadBody(newer, legacy.d, 301), QV_E_TOO_NEW);
  B ok = LegacyHead();
  // 1 + 3 + 4 + 28 makes the same 36 bytes. A flag byte of 7 reads as true, so the value need not
  // be 1.
  ok.i32(2).i32(0).u8(7).zeros(3).i32(4).zeros(28);
  CUVMapData older;
  ASSERT_EQ(LoadBody(older, ok.d, 301), QV_OK);
  EXPECT_TRUE(older.Cap);
  EXPECT_EQ(older.Angle, 4);
}

TEST(HairData, LayoutAndOlderPoseLists) {
  CHairData hair;
  // The offset matrix, four zero counts and the flag: 81 bytes.
  EXPECT_EQ(Saved(hair).size(), Head() + 81);
  hair.HairXyz.Assign(2, nullptr);
  hair.BonePose.resize(3);
  hair.SkinPose.resize(1);
  hair.UpdateOnce = true;
  // Two points add 24 bytes; three bone poses and one skin pose add four matrices of 64.
  EXPECT_EQ(Saved(hair).size(), Head() + 81 + 24 + 4 * 64);
  ExpectStableRoundTrip(hair);

  CMatrix4<float> scaled;
  scaled.m[0][0] = 2.0f;
  // Builds what follows the head: a zero offset matrix, one hair point, an empty second list, the
  // bone poses, then an empty skin list and the flag where the version has them. The head is
  // passed by value, so the caller's builder does not change.
  auto body = [&](B b, int bonePoses, bool skinList, bool flag) {
    b.bytes(Bytes(64, 0)).u32(1).floats({1, 2, 3}).u32(0);
    b.u32(static_cast<std::uint32_t>(bonePoses));
    for (int i = 0; i < bonePoses; ++i)
      for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) b.f32(scaled.m[r][c]);
    if (skinList) b.u32(0);
    if (flag) b.u8(1);
    return b.d;
  };
  // Stream 301, class 2.1: three bone poses, as many identity skin poses.
  {
    B head = LegacyHead();
    head.i32(2).i32(1);
    CHairData h;
    ASSERT_EQ(LoadBody(h, body(head, 3, false, false), 301), QV_OK);
    // This layout stores no skin list, so loading makes one identity pose for each of the three
    // bone poses.
    ASSERT_EQ(h.SkinPose.size(), 3u);
    EXPECT_EQ(h.SkinPose[2], CMatrix4<float>::Identity());
    EXPECT_EQ(h.BonePose[0], scaled);
    EXPECT_EQ(h.HairXyz[0].y, 2.0f);
  }
  // Stream 301, class 2.0: no pose lists at all.
  {
    B head = LegacyHead();
    head.i32(2).i32(0).bytes(Bytes(64, 0)).u32(0).u32(0);
    CHairData h;
    ASSERT_EQ(LoadBody(h, head.d, 301), QV_OK);
    EXPECT_TRUE(h.BonePose.empty());
  }
  // A newer stream of class 2.1 or 2.2 reads both lists and no flag.
  for (std::int32_t v : {201, 202}) {
    CHairData h;
    // Set beforehand to show that loading a record without the flag turns it off.
    h.UpdateOnce = true;
    ASSERT_EQ(LoadBody(h, body(CurrentHead(), 2, true, false), 306, {{&rtti::CHairData, v}}), QV_OK) << v;
    EXPECT_EQ(h.BonePose.size(), 2u);
    // Here the skin list is stored with a count of 0 and stays empty; it is not filled with
    // identity poses as for stream 301.
    EXPECT_TRUE(h.SkinPose.empty());
    EXPECT_FALSE(h.UpdateOnce);
  }
  CHairData newer;
  B tooNew = LegacyHead();
  tooNew.i32(2).i32(4);
  EXPECT_EQ(LoadBody(newer, tooNew.d, 301), QV_E_TOO_NEW);
}

TEST(SpringCtrlData, GroupsFlagsAndSizes) {
  CSpringCtrlData spring;
  EXPECT_EQ(Saved(spring).size(), Head() + 4);
  CSpringCtrlData::SpringNodeData node;
  node.NodeName = u"Hair_01";
  node.Active = true;
  node.ConnectedNodeNames = {u"A", u"Bcd"};
  node.SpringControlData.resize(1);
  node.SpringControlData[0].Group = u"Front";
  node.SpringControlData[0].K = 0.25f;
  spring.SpringData.push_back(node);
  // A node takes 25 fixed bytes (three lengths or counts of 4, the flag, three floats) and 14 for
  // its seven-letter name. A connected name takes 4 plus 2 per letter. A spring takes 40 (seven
  // floats, two integers, the group's length) plus 10 for Front.
  EXPECT_EQ(Saved(spring).size(), Head() + 4 + 25 + 14 + (4 + 2) + (4 + 6) + (40 + 10));
  ExpectStableRoundTrip(spring);

  // Class 2.0 has no group; 2.1 a four-byte flag, on when its last byte is.
  struct Case {
    std::int32_t Version;
    Bytes Flag;
    bool Active;
  } cases[] = {
      {200, {0, 0, 0, 1}, true},
      {201, {0, 0, 0, 1}, true},
      {201, {1, 0, 0, 0}, false},
      {202, {1}, true},
  };
  for (const Case& c : cases) {
    B b = CurrentHead();
    // Distinct numbers pin the positions: Mass is the fifth float, Type the second integer, and
    // DampRatio the last of the three floats after the flag.
    b.u32(1).wstr(u"N").u32(0).u32(1).floats({1, 2, 3, 4, 5, 6, 7}).i32(8).i32(9);
    if (c.Version > 200) b.wstr(u"G");
    b.bytes(c.Flag).floats({10, 20, 30});
    CSpringCtrlData s;
    ASSERT_EQ(LoadBody(s, b.d, 306, {{&rtti::CSpringCtrlData, c.Version}}), QV_OK) << c.Version;
    ASSERT_EQ(s.SpringData.size(), 1u);
    const auto& n = s.SpringData[0];
    EXPECT_EQ(n.Active, c.Active) << c.Version;
    EXPECT_EQ(n.SpringControlData[0].Group, c.Version > 200 ? u"G" : u"");
    EXPECT_EQ(n.SpringControlData[0].Mass, 5.0f);
    EXPECT_EQ(n.SpringControlData[0].Type, 9);
    EXPECT_EQ(n.DampRatio, 30.0f);
  }
  // Streams of 301 always hold the four-byte flag.
  B legacy = LegacyHead();
  // Class 2.2 has a one-byte flag in newer streams but four bytes here. A last byte of 2 counts as
  // on, just as 1 does.
  legacy.i32(2).i32(2).u32(1).wstr(u"N").u32(0).u32(0).bytes({0, 0, 0, 2}).floats({1, 1, 1});
  CSpringCtrlData old;
  ASSERT_EQ(LoadBody(old, legacy.d, 301), QV_OK);
  EXPECT_TRUE(old.SpringData[0].Active);

  // A node count beyond the record is refused before anything is made.
  B damaged = CurrentHead();
  damaged.u32(0x7FFFFFFF);
  CSpringCtrlData refused;
  EXPECT_EQ(LoadBody(refused, damaged.d), QV_E_BAD_DATA);

  std::vector<std::int32_t> kept = {5, 6};
  // A count of 0 leaves the vector as it was, so a caller that reuses one has to clear it first.
  ByteStream zero(B().u32(0).d);
  EXPECT_EQ(StreamReadInt32Vector(zero, kept), QV_OK);
  EXPECT_EQ(kept, (std::vector<std::int32_t>{5, 6}));
  // 0x40000000 items of four bytes are 2^32 bytes, which is 0 in 32-bit arithmetic; the count must
  // be refused all the same.
  ByteStream huge(B().u32(0x40000000).d);
  EXPECT_EQ(StreamReadInt32VectorUnguarded(huge, kept), QV_E_BAD_DATA);
}

// Shaping-weight data of an older class version, item by item.
Bytes ShapingBody(std::int32_t v) {
  // The branches follow the order of the items in the record, so an item added here has to stand
  // where the loader reads it.
  B b = CurrentHead();
  b.u32(1).wstr(u"Nose").f32(0.5f);      // morph weights
  b.u32(1).wstr(u"$Eye").f32(0.25f);     // control weights
  b.u32(1).wstr(u"L").u32(2).u64(0).u64(0);  // object lists
  b.u32(77);                              // project code
  if (v > 100) b.u32(2).wstr(u"$Eye").wstr(u"$eye.lua").wstr(u"Jaw").wstr(u"a$b");
  if (v > 101) {
    b.u32(2).wstr(u"$Eye");
    // Before 107 a slider has exactly one content id; from 107 on it has a counted list, so Jaw
    // can have none.
    if (v < 107) b.wstr(u"id1");
    else b.u32(1).wstr(u"id1");
    b.wstr(u"Jaw");
    if (v < 107) b.wstr(u"id2");
    else b.u32(0);
  }
  // Stored by 103 alone. The loader has to read past it without keeping it, which the check for
  // the key skip confirms.
  if (v == 103) b.u32(1).wstr(u"skip").u8(1);
  // Stored from 104 on but used from 107 on: for 104 to 106 the test expects the fixed defaults
  // although these values are in the record.
  if (v >= 104) b.u32(5).wstr(u"Own").u32(9);
  // Version 106 holds one description per script and 107 a counted list. The key $s of 106 is
  // expected back as s.
  if (v == 106) b.u32(1).wstr(u"$s").wstr(u"d");
  if (v >= 107) b.u32(1).wstr(u"s").u32(1).wstr(u"d");
  if (v >= 107) b.u32(1).wstr(u"Eye").u32(3);
  if (v >= 108) b.u32(1).wstr(u"Eye").u8(0);
  return b.d;
}

TEST(AvatarShapingWeightData, OlderVersionsLoadByTheirRules) {
  for (std::int32_t v : {100, 101, 102, 103, 104, 105, 106, 107, 108}) {
    SCOPED_TRACE(v);
    CAvatarShapingWeightData d;
    ASSERT_EQ(LoadBody(d, ShapingBody(v), 306, {{&rtti::CAvatarShapingWeightData, v}}), QV_OK);
    EXPECT_EQ(d.MorphWeightMap.at(u"Nose"), 0.5f);
    EXPECT_EQ(d.ControlWeightMap.count(u"$Eye"), 1u);  // control weights keep their "$"
    EXPECT_EQ(d.ProjectCode, 77u);
    ASSERT_EQ(d.ObjectLists.at(u"L").size(), 2u);
    EXPECT_EQ(d.CharacterType, v < 107 ? 0x01000400u : 5u);
    EXPECT_EQ(d.SeriesName, v < 107 ? u"QV_Kestra6_Standard_Series" : u"Own");
    EXPECT_EQ(d.SeriesVersion, v < 107 ? 0x10000u : 9u);
    if (v == 100) {
      EXPECT_TRUE(d.SliderNameToScriptNameMap.empty());
      EXPECT_TRUE(d.IsTemplateSliderMap.empty());
    } else {
      // Older scripts lose a leading "$" of their value, not one inside.
      EXPECT_EQ(d.SliderNameToScriptNameMap.at(u"$Eye"), v < 107 ? u"eye.lua" : u"$eye.lua");
      EXPECT_EQ(d.SliderNameToScriptNameMap.at(u"Jaw"), u"a$b");
    }
    if (v > 101) {
      // Before 107 the slider key loses its leading $ in this map, while the script map above
      // keeps $Eye.
      const WString eye = v < 107 ? u"Eye" : u"$Eye";
      EXPECT_EQ(d.SliderNameToContentIdMap.at(eye), std::vector<WString>{u"id1"});
      // Without stored template flags a slider with content is one.
      if (v < 108) {
        EXPECT_TRUE(d.IsTemplateSliderMap.at(eye));
        // Jaw has the id id2 before 107 and an empty list in 107, so it is a template slider in
        // the first case and not in the second.
        EXPECT_EQ(d.IsTemplateSliderMap.at(u"Jaw"), v < 107);
      } else {
        // Version 108 stores the flags and they are taken as they stand; nothing is added from the
        // content ids.
        EXPECT_EQ(d.IsTemplateSliderMap.size(), 1u);
        EXPECT_FALSE(d.IsTemplateSliderMap.at(u"Eye"));
      }
    }
    EXPECT_EQ(d.ScriptToContentDescription.count(u"s"), v >= 106 ? 1u : 0u);
    EXPECT_EQ(d.ControlPartMap.size(), v >= 107 ? 1u : 0u);
    EXPECT_EQ(d.IsTemplateSliderMap.count(u"skip"), 0u);
  }
}

TEST(AvatarShapingWeightData, RoundTripObjectListsAndNormalisation) {
  scene_test::Creators();
  RegisterCharCreateClasses();
  ResetUniqueIDs(700);
  CPointer<CNode> root = scene_test::MakeNode(u"Root");
  CPointer<CNode> part = scene_test::MakeNode(u"Part");
  root->AttachChild(part.Get());
  auto* d = new CAvatarShapingWeightData;
  root->AddCustomData(d);
  d->SeriesName = u"S\u00e9rie";
  d->MorphWeightMap = {{u"a", 1.0f}, {u"b", -2.0f}};
  // A null entry keeps its place, through saving as well: the reloaded list again has two entries,
  // the second empty.
  ASSERT_EQ(SetWStringMapObjects(d->ObjectLists, u"Parts", {part.Get(), nullptr}, false), QV_OK);
  // With false as the last argument an existing key is left alone, so the empty list does not
  // replace the two entries.
  EXPECT_EQ(SetWStringMapObjects(d->ObjectLists, u"Parts", {}, false), QV_NOTHING);
  d->IsTemplateSliderMap = {{u"x", true}};
  d->SliderNameToContentIdMap = {{u"x", {u"c1", u"c2"}}, {u"y", {}}};
  d->ControlPartMap = {{u"x", 4}};
  EXPECT_TRUE(d->HasCustomData());
  ExpectStableRoundTrip(CAvatarShapingWeightData(*d));  // the copy has no object lists

  const Bytes tree = scene_test::SaveRoot(root.Get());
  CStream loaded;
  ASSERT_EQ(scene_test::ReadStream(loaded, tree), QV_OK);
  auto* l = ObjectCast<CAvatarShapingWeightData>(
      FindObjectOfClass(loaded.GetRootNode(0), rtti::CAvatarShapingWeightData));
  ASSERT_NE(l, nullptr);
  const auto& parts = l->ObjectLists.at(u"Parts");
  ASSERT_EQ(parts.size(), 2u);
  ASSERT_TRUE(parts[0]);
  EXPECT_EQ(parts[0]->GetName(), u"Part");
  EXPECT_FALSE(parts[1]);
  EXPECT_EQ(l->SeriesName, u"S\u00e9rie");
  EXPECT_EQ(scene_test::SaveRoot(loaded.GetRootNode(0)).size(), tree.size());

  CPointer<CBase> clone;
  ASSERT_EQ(d->Clone(clone), QV_OK);
  EXPECT_TRUE(ObjectCast<CAvatarShapingWeightData>(clone.Get())->ObjectLists.empty());
  CloneMap map;
  CPointer<CBase> mapped;
  ASSERT_EQ(d->CloneWithMap(mapped, map, nullptr), QV_OK);
  const auto& cloned = ObjectCast<CAvatarShapingWeightData>(mapped.Get())->ObjectLists.at(u"Parts");
  ASSERT_TRUE(cloned[0]);
  EXPECT_NE(cloned[0].Get(), part.Get());

  // Either ending is removed once, in any letter case: ab.kztol.lua and x.lua.kztol lose both,
  // a.lua.lua loses one .lua. KZTOLx has no ending and is just lowered. The accented capital keeps
  // its case.
  struct Case {
    WString In, Out;
  } cases[] = {
      {u"Eye.Lua", u"eye"},           {u"ab.kztol.lua", u"ab"},   {u"Nose.KZTOL", u"nose"},
      {u"KZTOLx", u"kztolx"},         {u"a.lua.lua", u"a.lua"},   {u"x.lua.kztol", u"x"},
      {u"\u00c9.LUA", u"\u00c9"},     {u"", u""},
  };
  for (const Case& c : cases) EXPECT_EQ(NormalizeControlUid(c.In), c.Out) << std::string(c.In.begin(), c.In.end());

  // Two keys that normalise alike: the one sorted last wins.
  CAvatarShapingWeightData v;
  // EYE.lua sorts before eye, because capitals have the smaller code units. Both become eye, and
  // the later value 2 replaces 1.
  v.ControlWeightMap = {{u"EYE.lua", 1.0f}, {u"eye", 2.0f}};
  v.SliderNameToScriptNameMap = {{u"A.kztol", u"Script.LUA"}};
  v.SliderNameToContentIdMap = {{u"B", {u"C.lua", u"d"}}};
  // Morph weight keys are not normalised, so M.lua is still found after the call.
  v.MorphWeightMap = {{u"M.lua", 1.0f}};
  ASSERT_EQ(v.ValidateControlUids(), QV_OK);
  EXPECT_EQ(v.ControlWeightMap, (CAvatarShapingWeightData::FloatMap{{u"eye", 2.0f}}));
  EXPECT_EQ(v.SliderNameToScriptNameMap.at(u"a"), u"script");
  EXPECT_EQ(v.SliderNameToContentIdMap.at(u"b"), (std::vector<WString>{u"c", u"d"}));
  EXPECT_EQ(v.MorphWeightMap.count(u"M.lua"), 1u);
}

TEST(AvatarPartData, OlderLayoutsAndSeries) {
  CAvatarPartData part;
  const Bytes fresh = Saved(part);
  // An empty series map is a count of 4 bytes; the 61 are a transform of 15 floats and one flag
  // byte. That flag comes last and is on by default.
  ASSERT_EQ(fresh.size(), Head() + 4 + 61);
  EXPECT_EQ(fresh.back(), 1);

  CTransform<float> moved = CTransform<float>::Identity();
  moved.Translate = {1, 2, 3};
  auto transform = [](B& b, const CTransform<float>& t) {
    b.f32(t.Sign).floats({t.Scale.x, t.Scale.y, t.Scale.z}).floats({t.Stretch.x, t.Stretch.y, t.Stretch.z, t.Stretch.w});
    b.floats({t.Rotate.x, t.Rotate.y, t.Rotate.z, t.Rotate.w}).floats({t.Translate.x, t.Translate.y, t.Translate.z});
  };
  for (std::int32_t v : {99, 100, 101, 102, 103, 104, 105}) {
    SCOPED_TRACE(v);
    B b = CurrentHead();
    // Version 100 has a single bone map without a series name, which loading files under the
    // standard series. From 101 on the name is stored in front of the bones.
    if (v == 100) {
      b.u32(2).wstr(u"Foot_L");
      transform(b, moved);
      b.wstr(u"Foot_R");
      transform(b, CTransform<float>::Identity());
    } else if (v > 100) {
      b.u32(1).wstr(u"Series").u32(1).wstr(u"Foot_L");
      transform(b, moved);
    }
    // Stored by 102 alone: a name and 64 bytes that the loader has to read past to use up the
    // record.
    if (v == 102) b.u32(1).wstr(u"extra").zeros(64);
    if (v >= 104) transform(b, moved);
    if (v >= 105) b.u8(1);
    CAvatarPartData p;
    ASSERT_EQ(LoadBody(p, b.d, 306, {{&rtti::CAvatarPartData, v}}), QV_OK);
    if (v < 100) {
      EXPECT_TRUE(p.FloorContactNeutralMap.empty());
    } else {
      const WString series = v == 100 ? u"QV_Kestra6_Standard_Series" : u"Series";
      ASSERT_EQ(p.FloorContactNeutralMap.size(), 1u);
      EXPECT_EQ(p.FloorContactNeutralMap.at(series).at(u"Foot_L").Translate.z, 3.0f);
      EXPECT_EQ(p.FloorContactNeutralMap.at(series).size(), v == 100 ? 2u : 1u);
    }
    EXPECT_EQ(p.Transform.Translate.y, v >= 104 ? 2.0f : 0.0f);
    // A new object has the flag on, so loading a record from before 105 must turn it off and not
    // leave the default standing.
    EXPECT_EQ(p.ReplaceSkinWithBodySkin, v >= 105);
  }

  // Setting one series replaces its whole bone map and leaves the others.
  ASSERT_EQ(part.SetFloorContactNeutralBones(u"A", {{u"x", moved}, {u"y", moved}}), QV_OK);
  ASSERT_EQ(part.SetFloorContactNeutralBones(u"B", {{u"z", moved}}), QV_OK);
  ASSERT_EQ(part.SetFloorContactNeutralBones(u"A", {{u"w", moved}}), QV_OK);
  EXPECT_EQ(part.FloorContactNeutralMap.at(u"A").size(), 1u);
  EXPECT_EQ(part.FloorContactNeutralMap.at(u"B").size(), 1u);
  // With false as the last argument the bones of B stay, and the size below still counts one for
  // it.
  EXPECT_EQ(SetFloorContactNeutralEntry(part.FloorContactNeutralMap, u"B", {}, false), QV_NOTHING);
  // A series takes 76 bytes: 8 for its name length and bone count, 2 for its name, 64 for the
  // bone's name length and transform, 2 for the bone's name.
  EXPECT_EQ(Saved(part).size(), Head() + 4 + (8 + 2 + 64 + 2) * 2 + 61);
  ExpectStableRoundTrip(part);
}

}  // namespace
}  // namespace QV
