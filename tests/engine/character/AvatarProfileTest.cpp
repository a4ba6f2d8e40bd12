// The avatar profile: defaults and golden bytes, round trips of randomly
// filled profiles, every older stored layout, renaming and removal of bones,
// and damaged input.
#include <gtest/gtest.h>

#include <functional>

#include "ByteStream.h"
#include "qv/character/AvatarProfile.h"
#include "qv/character/BoneSkinControl.h"
#include "qv/object/MemberVisitor.h"
#include "qv/object/RawData.h"

namespace QV {
namespace {

using qvtest::B;
using qvtest::ByteStream;
using qvtest::Bytes;
using P = CAvatarProfile;

// Each save also compares the announced size with the bytes written, so every test that saves
// through here checks GetDiskSize as well.
Bytes SaveProfile(const P& p) {
  ByteStream out;
  EXPECT_EQ(p.Save(out, nullptr), QV_OK);
  EXPECT_EQ(out.Data.size(), p.GetDiskSize());
  return out.Data;
}

// The bytes of the object part that precede the profile's own, for an
// unnamed object: class id, size, id, name, custom-data head, next link.
constexpr std::size_t kBasePart = 8 + 4 + 8 + 4 + 8 + 8;

// Loads a saved record (its class id and size as the stream reads them first).
Result LoadProfile(P& p, const Bytes& saved, std::int32_t classVersion = 0) {
  // Load begins after the 8-byte class id and the 4-byte size, so those 12 bytes are cut off. A
  // record shorter than that must not be passed in.
  ByteStream in(Bytes(saved.begin() + 12, saved.end()));
  // Zero means that the stream's own default version stays in force.
  if (classVersion) in.ClassVersions[&rtti::CAvatarProfile] = classVersion;
  CLoadContext link;
  const Result r = p.Load(in, link, nullptr);
  // Leftover bytes matter only after a success, since a failed load stops somewhere in the middle.
  if (r >= 0) {
    EXPECT_EQ(in.BytesLeft(), 0u) << "the whole record is read";
  }
  return r;
}

// A record of the object part followed by a hand-made profile body.
Bytes Record(const Bytes& body) {
  P blank;
  // The object part is taken from a real save and cut at 40 bytes. The size in its header remains
  // that of the blank profile, which does no harm because LoadProfile skips it.
  Bytes base = SaveProfile(blank);
  base.resize(kBasePart);
  base.insert(base.end(), body.begin(), body.end());
  return base;
}

TEST(AvatarProfile, DefaultProfileIs160BytesAfterTheObjectPart) {
  P p;
  EXPECT_EQ(p.Version, 0x10000u);
  const Bytes bytes = SaveProfile(p);
  ASSERT_EQ(bytes.size(), kBasePart + 160);
  // The version takes 4 bytes, and 39 zero words take 156: every string and container of a default
  // profile is just an empty count.
  EXPECT_EQ(Bytes(bytes.begin() + kBasePart, bytes.end()), B().u32(0x10000).zeros(39 * 4).d);
  EXPECT_EQ(p.GetMemorySize(), p.CCustomData::GetMemorySize() + 1040);

  CFloorContactBoneData foot;
  foot.Name = u"HX_Base_L_Foot";
  // The name's 14 characters take 28 of the 164 bytes, so the other 136 do not depend on it.
  EXPECT_EQ(foot.GetDiskSize(), 164u);
  ByteStream out;
  ASSERT_EQ(foot.Save(out), QV_OK);
  EXPECT_EQ(out.Data.size(), 164u);
}

// Our own generator with the classic constants, one per use.
struct Lcg {
  std::uint32_t x;
  // Unsigned arithmetic wraps at 32 bits, and bits 16 to 30 are handed out, giving 0 to 32767.
  // From seed 1 the state becomes 2745024 and the first result is 41. The same seed thus repeats a
  // failing case.
  std::uint32_t Next() {
    x = x * 214013u + 2531011u;
    return (x >> 16) & 0x7FFF;
  }
  // Gives 0 to n - 1, so n must not be zero.
  std::uint32_t Below(std::uint32_t n) { return Next() % n; }
  // Steps of 1/64 from -100 up to just under 412. A float holds these values exactly, so a round
  // trip can be compared for equality.
  float F() { return static_cast<float>(Next()) / 64.0f - 100.0f; }
  // Zero to five characters from 'A' up to 'h', so empty strings turn up too.
  WString S() {
    WString s;
    for (std::uint32_t i = 0, n = Below(6); i < n; ++i) s += static_cast<char16_t>(u'A' + Below(40));
    return s;
  }
  std::vector<WString> L() {
    std::vector<WString> l(Below(4));
    for (WString& s : l) s = S();
    return l;
  }
};

// Writes the members directly instead of using the setters. IntListMap and NameMatrixMap are left
// out, because they are not stored and would make SameMembers fail after a load.
void Fill(P& p, std::uint32_t seed) {
  Lcg g{seed};
  p.Version = g.Next();
  for (WString* s : {&p.Generation, &p.GenerationName, &p.RootBoneName, &p.HipBoneName, &p.SkinMaterialKeyword,
                     &p.BodyMeshName, &p.TongueMeshName, &p.FaceSubstancePath, &p.UpperTeethBoneName,
                     &p.LowerTeethBoneName, &p.TongueBoneName})
    *s = g.S();
  p.FloorContactData.resize(g.Below(3));
  for (CFloorContactBoneData& r : p.FloorContactData) {
    r.Name = g.S();
    // The parts of the transforms that are not set here keep their defaults.
    r.NakedNeutral.Translate = {g.F(), g.F(), g.F()};
    r.Naked.Rotate.w = g.F();
    r.ContactFlags = g.Below(2) ? 0x100 : 0x200;
  }
  for (std::vector<WString>* l : {&p.SpringBones, &p.UnusedBones, &p.MeshNameList, &p.EyesMaterials,
                                  &p.TeethMaterials, &p.UpperSkinBoneList, &p.LowerSkinBoneList,
                                  &p.ShoesSkinBoneList, &p.GlovesSkinBoneList, &p.ExtendBones, &p.LeftEyeBones,
                                  &p.RightEyeBones})
    *l = g.L();
  // Zero to two rounds. A key that comes up twice overwrites its earlier entry, so the maps can
  // end up smaller than the lists filled in the same loop.
  for (std::uint32_t i = 0, n = g.Below(3); i < n; ++i) {
    P::CAxisConvert a;
    a.Ints.assign(g.Below(3), static_cast<std::int32_t>(g.Next()));
    a.Floats.assign(g.Below(3), g.F());
    p.AxisConvertMap[g.S()] = a;
    p.HikMap[g.S()] = static_cast<std::int32_t>(g.Below(172));
    P::CRollBoneSetting r{g.S(), g.S(), P::EAxis(g.Below(8)), g.F(), g.F(), g.F(), g.F(), g.F(), g.F(),
                          P::ERotateMode(g.Below(4))};
    p.RollBoneSettings.push_back(r);
    P::CLookAtSetting l{g.F(), g.F(), g.F(), g.F(), P::EAxis(g.Below(8)), P::EAxis(g.Below(8)), g.F(),
                        g.Below(2) == 1, {g.F(), g.F(), g.F()}, {g.F(), g.F(), g.F()}};
    p.LookAtMap[g.S()] = l;
    P::CFacialSubstanceSetting f{g.S(), g.Next() * 77777ull, {g.F(), g.F(), g.F(), g.F()}, {g.F(), 0, 0, g.F()}};
    p.FacialSubstanceSettings.push_back(f);
    p.AvatarPresetMaterial[P::EPresetMaterial(g.Below(4))][g.S()] = g.L();
    p.NeckDeformData[P::ENeckType(g.Below(2))].insert({g.F(), g.F()});
    p.BoneParentMap[g.S()] = g.S();
    p.MaterialInfo[g.Next()] = {g.S(), g.L()};
    p.IndexedNameMap[static_cast<std::int32_t>(g.Below(4))] = g.S();
  }
}

TEST(AvatarProfile, RandomProfilesRoundTripToIdenticalBytes) {
  for (std::uint32_t seed = 1; seed <= 60; ++seed) {
    // Names the seed in a failure message, which is all that is needed to build the same profile
    // again.
    SCOPED_TRACE(seed);
    P p;
    Fill(p, seed);
    const Bytes first = SaveProfile(p);
    P q;
    ASSERT_EQ(LoadProfile(q, first), QV_OK);
    EXPECT_TRUE(q.SameMembers(p));
    // Identical but for the object id, which each object has its own.
    const Bytes again = SaveProfile(q);
    // The 20 bytes left out are the class id (8), the size (4) and the object id (8). A wrong
    // length would still show, as the remaining bytes are compared in full.
    EXPECT_EQ(Bytes(again.begin() + 20, again.end()), Bytes(first.begin() + 20, first.end()));
  }
  // The two members that the file form does not carry come back empty.
  P p;
  // Both members are given contents first, as otherwise finding them empty after the load would
  // prove nothing.
  p.IntListMap[1] = {2, 3};
  p.NameMatrixMap[u"m"] = CMatrix4<float>{};
  P q;
  ASSERT_EQ(LoadProfile(q, SaveProfile(p)), QV_OK);
  EXPECT_TRUE(q.IntListMap.empty());
  EXPECT_TRUE(q.NameMatrixMap.empty());
}

// ---- older layouts, written step by step from the version table

struct Legacy {
  // The hooks start out empty. Body tests each one and writes plain zero counts where none is set,
  // so a test supplies only the block it is about.
  explicit Legacy(std::int32_t version) : v(version) {}
  std::int32_t v;
  std::function<void(B&)> floorBlock;        // v <= 118
  std::function<void(B&)> rollRows;          // count and rows
  std::function<void(B&)> substanceGroups;   // v <= 105
  std::function<void(B&)> presetGroups;      // 105..125: two groups
  std::function<void(B&)> uvPoints;          // 110..121
  std::uint32_t version = 0x20001;

  // The order of the statements is the file order, so a line cannot be moved without changing the
  // layout. At version 130 the body has 40 items, and if the strings were empty it would be 40
  // zero words, the 160 bytes of a default profile.
  Bytes Body() const {
    B b;
    // A zero word serves as an empty count, an empty string or a zero number, so one helper can
    // fill in any absent item.
    auto z = [&](int n = 1) { for (int i = 0; i < n; ++i) b.u32(0); };
    // An 8-byte item stands in front of everything else up to 118, even before the version number
    // that exists from 107.
    if (v <= 118) b.u64(0);
    if (v >= 107) b.u32(version);
    b.wstr(u"G3").wstr(u"Gen").wstr(u"Root").wstr(u"Hip");
    if (v >= 103) b.wstr(u"UT").wstr(u"LT");
    if (v >= 104) b.wstr(u"Tongue");
    b.wstr(u"Skin");
    // Taken together, these three lines write two words for each version up to 122 and none from
    // 123 on.
    if (v <= 122) z();
    if (v <= 121) z();
    if (v == 122) z();
    b.wstr(u"Body").wstr(u"Face");
    if (v <= 118) z(8);
    // From 119 there are two counts. Before that, the old floor block stands here, and when empty
    // it is its counts alone: 4 at version 100, 5 from 101, and 7 from 109 to 118.
    if (v >= 119) z(2);
    else if (floorBlock) floorBlock(b);
    else z(4 + (v >= 101 ? 1 : 0) + (v >= 109 ? 2 : 0));
    z();                    // UnusedBones
    if (v >= 102) z();      // MeshNameList
    z(2);                   // AxisConvertMap, HikMap
    if (rollRows) rollRows(b); else z();
    z();                    // LookAtMap
    if (v >= 106) z();
    // Version 105 is the one layout that has both the old substance groups and the preset groups,
    // so this line and the next both write for it.
    if (v <= 105) { if (substanceGroups) substanceGroups(b); else z(); }
    if (v >= 126) z();
    else if (v >= 105) { if (presetGroups) presetGroups(b); else z(2); }
    if (v >= 108) z();
    if (v >= 110 && v <= 121) { if (uvPoints) uvPoints(b); else z(); }
    if (v >= 111) z();
    if (v >= 112) z(2);
    if (v >= 113) z(2);
    if (v >= 114) z(4);
    if (v >= 128) z();
    // Sixteen zero words, 64 bytes, that exist in 115 to 118 only. A loader that missed them would
    // take the following counts from the wrong place.
    if (v >= 115 && v <= 118) z(16);
    if (v == 116) z();
    if (v >= 124) z();
    if (v >= 117 && v <= 123) z();
    if (v >= 120) z();
    if (v >= 121) z();
    if (v >= 122) z();
    if (v >= 125) z();
    if (v >= 127) z();
    if (v >= 130) z(2);
    return b.d;
  }
};

TEST(AvatarProfile, EveryOlderLayoutLoadsAndReadsItsWholeRecord) {
  for (std::int32_t v = 100; v <= 130; ++v) {
    SCOPED_TRACE(v);
    P p;
    // LoadProfile also requires that no byte is left, which reveals a field read at the wrong
    // version even when its value is zero.
    ASSERT_EQ(LoadProfile(p, Record(Legacy(v).Body()), v), QV_OK);
    EXPECT_EQ(p.Generation, u"G3");
    EXPECT_EQ(p.BodyMeshName, u"Body");
    EXPECT_EQ(p.FaceSubstancePath, u"Face");
    // The two teeth names enter the layout at 103 and the tongue name at 104. Below that the
    // members keep their empty defaults.
    EXPECT_EQ(p.UpperTeethBoneName, v >= 103 ? u"UT" : u"");
    EXPECT_EQ(p.TongueBoneName, v >= 104 ? u"Tongue" : u"");
    EXPECT_EQ(p.Version, v >= 107 ? 0x20001u : 0x10000u);  // 106 has none: the default level
  }
}

// Gives the count and two equal rows. Without the mode a row is 4 bytes shorter, so a loader that
// expected it would already go wrong in the second row.
B RollRows(bool withMode) {
  B b;
  b.u32(2);
  for (int i = 0; i < 2; ++i) {
    b.wstr(u"Src").wstr(u"Dst").floats({1, 2, 3, 4, 5, 6}).i32(P::YAxis);
    if (withMode) b.i32(P::AxisAlign);
  }
  return b;
}

TEST(AvatarProfile, RotateModeIsOffsetModeUpTo117) {
  P old;
  Legacy l117(117);
  l117.rollRows = [](B& b) { b.bytes(RollRows(false).d); };
  ASSERT_EQ(LoadProfile(old, Record(l117.Body()), 117), QV_OK);
  ASSERT_EQ(old.RollBoneSettings.size(), 2u);
  // The second row is checked because it comes out right only if the first was read at its proper
  // length.
  EXPECT_EQ(old.RollBoneSettings[1].RotateMode, P::OffsetMode);
  EXPECT_EQ(old.RollBoneSettings[1].ShareRXZ, 1.0f);
  EXPECT_EQ(old.RollBoneSettings[1].Axis, P::YAxis);
  P now;
  Legacy l118(118);
  l118.rollRows = [](B& b) { b.bytes(RollRows(true).d); };
  ASSERT_EQ(LoadProfile(now, Record(l118.Body()), 118), QV_OK);
  EXPECT_EQ(now.RollBoneSettings[0].RotateMode, P::AxisAlign);
}

// The first count of transforms belongs to the two foot names and the second to the one hand name,
// so 2 and 1 make a consistent block and other numbers a damaged one.
B FloorBlock(std::int32_t v, std::size_t transformsA, std::size_t transformsB) {
  auto transforms = [](B& b, std::size_t n, float base) {
    b.u32(static_cast<std::uint32_t>(n));
    // Fifteen floats each, with the translation in the last three. Its x is base + i, which tells
    // where a transform came from: the second foot gets 10 + 1 = 11, the hand gets 20.
    for (std::size_t i = 0; i < n; ++i) b.floats({1, 1, 1, 1, 0, 0, 0, 1, 0, 0, 0, 1, base + i, 0, 0});
  };
  B b;
  b.u32(2).wstr(u"LFoot").wstr(u"RFoot");
  b.u32(1).wstr(u"LHand");
  if (v >= 101) b.u32(1).wstr(u"Spring");
  transforms(b, transformsA, 10);
  transforms(b, transformsB, 20);
  // From 109 a second pair of lists carries the neutral transforms, with bases 30 and 40 to tell
  // them from the naked ones.
  if (v >= 109) {
    transforms(b, transformsA, 30);
    transforms(b, transformsB, 40);
  }
  return b;
}

TEST(AvatarProfile, OldFloorContactBlockBuildsRecords) {
  // One version on each side of 109, so that both forms of the block are covered.
  for (std::int32_t v : {118, 108}) {
    SCOPED_TRACE(v);
    P p;
    Legacy l(v);
    l.floorBlock = [v](B& b) { b.bytes(FloorBlock(v, 2, 1).d); };
    ASSERT_EQ(LoadProfile(p, Record(l.Body()), v), QV_OK);
    // The two name lists become one, feet first and then hands. The flag tells them apart
    // afterwards: 0x100 for a foot, 0x200 for a hand.
    ASSERT_EQ(p.FloorContactData.size(), 3u);
    EXPECT_EQ(p.FloorContactData[0].Name, u"LFoot");
    EXPECT_EQ(p.FloorContactData[1].Name, u"RFoot");
    EXPECT_EQ(p.FloorContactData[2].Name, u"LHand");
    EXPECT_EQ(p.FloorContactData[0].ContactFlags, 0x100u);
    EXPECT_EQ(p.FloorContactData[1].ContactFlags, 0x100u);
    EXPECT_EQ(p.FloorContactData[2].ContactFlags, 0x200u);
    EXPECT_EQ(p.FloorContactData[1].Naked.Translate.x, 11.0f);
    EXPECT_EQ(p.FloorContactData[2].Naked.Translate.x, 20.0f);
    // Before 109 the neutral transforms are the naked ones.
    EXPECT_EQ(p.FloorContactData[1].NakedNeutral.Translate.x, v >= 109 ? 31.0f : 11.0f);
    EXPECT_EQ(p.SpringBones, std::vector<WString>{u"Spring"});
  }
  // A transform list shorter than its names is damaged data.
  P p;
  Legacy l(118);
  // Two foot names but a single foot transform.
  l.floorBlock = [](B& b) { b.bytes(FloorBlock(118, 1, 1).d); };
  EXPECT_EQ(LoadProfile(p, Record(l.Body()), 118), QV_E_BAD_DATA);
}

// The four maxima come before the four minima, which is why MaxSubstanceValue[3] reads back as 4
// and MinSubstanceValue[0] as -1.
B Substance(const std::u16string& name) {
  return B().wstr(name).u64(7).floats({1, 2, 3, 4}).floats({-1, -2, -3, -4});
}

TEST(AvatarProfile, OldSubstanceGroupsPresetsAndUvPoints) {
  P p105;
  Legacy l105(105);
  l105.substanceGroups = [](B& b) {
    // Two groups, of three and five settings. Only the first group's settings are kept, but the
    // second must still be read through, or the fields after it would be out of place.
    b.u32(2).u32(3);
    for (auto n : {u"a", u"b", u"c"}) b.bytes(Substance(n).d);
    b.u32(5);
    for (int i = 0; i < 5; ++i) b.bytes(Substance(u"z").d);
  };
  ASSERT_EQ(LoadProfile(p105, Record(l105.Body()), 105), QV_OK);
  ASSERT_EQ(p105.FacialSubstanceSettings.size(), 3u);
  EXPECT_EQ(p105.FacialSubstanceSettings[2].SourceName, u"c");
  EXPECT_EQ(p105.FacialSubstanceSettings[0].MaxSubstanceValue[3], 4.0f);
  EXPECT_EQ(p105.FacialSubstanceSettings[0].MinSubstanceValue[0], -1.0f);

  P p125;
  Legacy l125(125);
  l125.presetGroups = [](B& b) {
    // The groups carry no type of their own. Their position decides: the first is filed under
    // Face, the second under Body. Each holds a mesh count, then per mesh its name and its list of
    // materials.
    b.u32(1).wstr(u"HeadMesh").u32(1).wstr(u"Lips");
    b.u32(1).wstr(u"BodyMesh").u32(2).wstr(u"Skin").wstr(u"Nails");
  };
  ASSERT_EQ(LoadProfile(p125, Record(l125.Body()), 125), QV_OK);
  EXPECT_EQ(p125.AvatarPresetMaterial.at(P::Face).at(u"HeadMesh"), std::vector<WString>{u"Lips"});
  EXPECT_EQ(p125.AvatarPresetMaterial.at(P::Body).at(u"BodyMesh").size(), 2u);

  // A group with no meshes makes no entry.
  P empty;
  ASSERT_EQ(LoadProfile(empty, Record(Legacy(125).Body()), 125), QV_OK);
  EXPECT_TRUE(empty.AvatarPresetMaterial.empty());

  P p121;
  Legacy l121(121);
  // Five U, V pairs: (1, 0), (0.5, 9), (2, 2), (1, 0) and (3, 3). The points are kept in an
  // ordered set, so the second (1, 0) drops out, four remain, and 0.5 comes first.
  l121.uvPoints = [](B& b) { b.u32(5).floats({1, 0, 0.5f, 9, 2, 2, 1, 0, 3, 3}); };
  ASSERT_EQ(LoadProfile(p121, Record(l121.Body()), 121), QV_OK);
  ASSERT_EQ(p121.NeckDeformData.at(P::BodyNeck).size(), 4u);  // the repeated point collapses
  EXPECT_EQ(p121.NeckDeformData.at(P::BodyNeck).begin()->U, 0.5f);
  P none;
  // With a count of zero no BodyNeck entry is made at all, so code that uses at() on a loaded
  // profile must allow for a missing key.
  ASSERT_EQ(LoadProfile(none, Record(Legacy(121).Body()), 121), QV_OK);
  EXPECT_TRUE(none.NeckDeformData.empty());
}

TEST(AvatarProfile, DamagedInputAnswersItsCode) {
  // A floor contact stored with a newer record version.
  P p;
  // One record is enough, and with all ten strings empty its offset can be worked out by hand.
  p.FloorContactData.resize(1);
  Bytes bytes = SaveProfile(p);
  const std::size_t at = kBasePart + 4 + 40 + 4 + 4;  // Version, ten strings, count, major
  ASSERT_EQ(bytes[at], 0u);                         // minor 0
  bytes[at] = 1;
  P q;
  EXPECT_EQ(LoadProfile(q, bytes), static_cast<Result>(0x8000000Au));

  // A count past the bytes left, at every counted item of the layout.
  P full;
  Fill(full, 7);
  const Bytes good = SaveProfile(full);
  std::size_t refused = 0;
  // Goes forward byte by byte and not word by word, because strings and one-byte flags shift the
  // later counts off any fixed alignment.
  for (std::size_t i = kBasePart; i + 4 <= good.size(); ++i) {
    Bytes bad = good;
    // The top byte of a little-endian 32-bit number, so a count here becomes at least 0x7F000000,
    // over two thousand million.
    bad[i + 3] = 0x7F;  // a huge count wherever a count stands
    P r;
    const Result res = LoadProfile(r, bad);
    // Many positions fall inside text or floats, where the change does no damage, so a single load
    // may well succeed. What is ruled out at each position is an attempt to allocate the huge
    // count.
    if (res == QV_E_BAD_DATA) ++refused;
    EXPECT_NE(res, QV_E_OUT_OF_MEMORY);
  }
  // Guards against a loop that hits no counts and so tests nothing.
  EXPECT_GT(refused, 20u);
  // Cut short anywhere: a failure, never a read past the end.
  for (std::size_t n = 12; n < good.size(); n += 3) {
    P r;
    EXPECT_LT(LoadProfile(r, Bytes(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(n))), 0) << n;
  }
}

TEST(AvatarProfile, CopyToChecksTheTargetClass) {
  P p;
  Fill(p, 3);
  std::vector<CPointer<CBase>> replaced;
  // Copying a profile onto itself is allowed and answers success.
  EXPECT_EQ(p.CopyTo(&p, replaced), QV_OK);
  CPointer<P> target(new P);
  ASSERT_EQ(p.CopyTo(target.Get(), replaced), QV_OK);
  EXPECT_TRUE(target->SameMembers(p));
  CPointer<CRawData> other(new CRawData);
  // The target must be a profile too: another custom-data class answers bad data, while a null
  // target is a bad argument.
  EXPECT_EQ(p.CopyTo(other.Get(), replaced), QV_E_BAD_DATA);
  EXPECT_EQ(p.CopyTo(nullptr, replaced), QV_E_INVALID_ARG);
  CPointer<CBase> clone;
  ASSERT_EQ(p.Clone(clone), QV_OK);
  EXPECT_TRUE(static_cast<P*>(clone.Get())->SameMembers(p));
}

TEST(AvatarProfile, SettersAndEyeBoneKeys) {
  P p;
  p.SetUpperSkinBoneList({u"a"});
  // Setters differ here: this one leaves the modified mark alone, while SetHikMap raises it. The
  // check must come first, as the mark stays up afterwards.
  EXPECT_FALSE(p.IsModified());
  p.SetHikMap({{u"HX_Base_Hip", 1}});
  EXPECT_TRUE(p.IsModified());
  // Besides storing the list, the setter notes its first bone in IndexedNameMap under key 0.
  p.SetLeftEyeBones({u"HX_Base_L_Eye", u"HX_Base_R_Eye"});
  EXPECT_EQ(p.IndexedNameMap.at(0), u"HX_Base_L_Eye");
  // Key 0 is already taken, so the first name noted stays, while LeftEyeBones itself is replaced
  // by the new list.
  p.SetLeftEyeBones({u"HX_Base_R_Eye"});
  EXPECT_EQ(p.IndexedNameMap.at(0), u"HX_Base_L_Eye");
  EXPECT_EQ(p.LeftEyeBones, std::vector<WString>{u"HX_Base_R_Eye"});
  // An empty list has no first bone, so no entry is made under key 1.
  p.SetRightEyeBones({});
  EXPECT_FALSE(p.IndexedNameMap.count(1));
}

// Only group titles and integers are logged. Entering a group leaves no trace, so a group's first
// integer stands directly after its title, which the test below relies on.
struct Recorder final : IMemberVisitor {
  std::vector<std::string> Log;
  std::string N(const WString& s) { return std::string(s.begin(), s.end()); }
  void BeginGroup(const WString& t) override { Log.push_back("group " + N(t)); }
  void MemberInt(const WString& n, std::int32_t* v, bool) override { Log.push_back(N(n) + "=" + std::to_string(*v)); }
};

TEST(AvatarProfile, MemberDescriptionReportsTheHikMapInItsGroup) {
  P p;
  p.HikMap[u"HX_Base_Hip"] = 1;
  Recorder r;
  p.DescribeMembers(r);
  auto group = std::find(r.Log.begin(), r.Log.end(), "group HikMap");
  ASSERT_NE(group, r.Log.end());
  EXPECT_EQ(*(group + 1), "HX_Base_Hip=1");
  EXPECT_NE(std::find(r.Log.begin(), r.Log.end(), "group Right Eye Bonee"), r.Log.end());
}

TEST(AvatarProfile, RenameCases) {
  struct Case {
    const char* what;
    std::map<WString, WString> renames;
    std::map<WString, std::int32_t> hikBefore, hikAfter;
    std::map<WString, WString> parentsBefore, parentsAfter;
    std::vector<WString> listBefore, listAfter;
  };
  // The renames apply all at once and are not chained: with A to B and B to C, an A ends as B and
  // not as C. Where A moves onto a B that is not renamed itself, the moved entry wins, so {A: 1,
  // B: 2} becomes {B: 1}. In the parent map both the keys and the values are renamed.
  const Case cases[] = {
      {"A to B", {{u"A", u"B"}}, {{u"A", 1}, {u"C", 3}}, {{u"B", 1}, {u"C", 3}}, {{u"X", u"A"}, {u"A", u"Y"}},
       {{u"X", u"B"}, {u"B", u"Y"}}, {u"A", u"C"}, {u"B", u"C"}},
      {"A to B onto an existing B", {{u"A", u"B"}}, {{u"A", 1}, {u"B", 2}}, {{u"B", 1}}, {}, {}, {}, {}},
      {"A to B and B to C", {{u"A", u"B"}, {u"B", u"C"}}, {{u"A", 1}, {u"B", 2}}, {{u"B", 1}, {u"C", 2}},
       {{u"A", u"B"}}, {{u"B", u"C"}}, {u"A", u"B"}, {u"B", u"C"}},
      {"empty table", {}, {{u"A", 1}}, {{u"A", 1}}, {{u"A", u"B"}}, {{u"A", u"B"}}, {u"A"}, {u"A"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    P p;
    p.HikMap = c.hikBefore;
    p.BoneParentMap = c.parentsBefore;
    p.SpringBones = c.listBefore;
    p.RootBoneName = u"A";
    p.MeshNameList = {u"A"};
    p.FloorContactData.resize(1);
    p.FloorContactData[0].Name = u"A";
    ASSERT_EQ(p.RenameBones(c.renames), QV_OK);
    EXPECT_EQ(p.HikMap, c.hikAfter);
    EXPECT_EQ(p.BoneParentMap, c.parentsAfter);
    EXPECT_EQ(p.SpringBones, c.listAfter);
    EXPECT_EQ(p.MeshNameList, std::vector<WString>{u"A"});  // not a bone list
    // A name that is missing from the table stays as it is, which is what the empty table expects.
    const WString expected = c.renames.count(u"A") ? c.renames.at(u"A") : u"A";
    EXPECT_EQ(p.RootBoneName, expected);
    EXPECT_EQ(p.FloorContactData[0].Name, expected);
    // RenameBones leaves the modified mark down, so a caller that needs it must set it.
    EXPECT_FALSE(p.IsModified());
  }
}

TEST(AvatarProfile, RemovalCases) {
  P p;
  // The name stands in the list twice, to show that each occurrence goes and the others keep their
  // order.
  p.SpringBones = {u"A", u"B", u"A", u"C"};
  p.BoneParentMap = {{u"A", u"P"}, {u"X", u"A"}};
  p.LookAtMap[u"A"] = {};
  p.LookAtMap[u"B"] = {};
  p.HikMap = {{u"A", 1}};
  p.HipBoneName = u"A";
  p.FloorContactData.resize(3);
  p.FloorContactData[0].Name = u"A";
  p.FloorContactData[1].Name = u"B";
  p.FloorContactData[2].Name = u"A";
  ASSERT_EQ(p.RemoveBones({u"A"}), QV_OK);
  EXPECT_EQ(p.SpringBones, (std::vector<WString>{u"B", u"C"}));
  // Parent entries are removed by key only: A's own entry goes, but X still names A as its parent.
  EXPECT_EQ(p.BoneParentMap, (std::map<WString, WString>{{u"X", u"A"}}));
  EXPECT_EQ(p.LookAtMap.size(), 1u);
  // Removal does not reach the HIK map or the single bone names, so these may go on naming a
  // removed bone.
  EXPECT_EQ(p.HikMap.size(), 1u);
  EXPECT_EQ(p.HipBoneName, u"A");
  // The matches stood at indexes 0 and 2, so the record left from the middle is now at index 0.
  ASSERT_EQ(p.FloorContactData.size(), 1u);
  EXPECT_EQ(p.FloorContactData[0].Name, u"B");
  // With one record left, index 1 is just past the end and is refused with an error code, leaving
  // the list as it was for the next call.
  EXPECT_EQ(p.EraseFloorContactAt(1), static_cast<Result>(0x80000004u));
  EXPECT_EQ(p.EraseFloorContactAt(0), QV_OK);
  EXPECT_TRUE(p.FloorContactData.empty());
}

}  // namespace
}  // namespace QV
