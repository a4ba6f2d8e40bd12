// Shader variables: the stored versions (golden bytes written from the
// layout), the older variable records, the channel operations and their
// answers, the comparison, copies and sizes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>

#include "MaterialTestSupport.h"
#include "qv/materials/Materials.h"
#include "qv/materials/ShaderVars.h"
#include "qv/uniqueid/UniqueId.h"

using namespace QV;
using scene_test::ReadStream;
using scene_test::SaveRoot;
using stream_bytes::B;
using stream_bytes::Bytes;

namespace {

using Variable = CShaderVars::CVariable;

using material_test::MaterialCreators;

CShaderVars* LoadVars(CStream& s, const Bytes& bytes, Result* answer = nullptr) {
  return material_test::LoadRoot<CShaderVars>(s, bytes, answer);
}

// Builds a variable in the order kind, value, name, for comparing with loaded ones.
Variable Var(std::int32_t kind, std::array<float, 4> value, const WString& name) {
  Variable v;
  v.Kind = kind;
  v.Value = value;
  v.Name = name;
  return v;
}

// The class data of shader variables of class version v: two variables and
// the texture entries of channels 5 and -3 in the stored order given (no
// texture objects), then Active where the version holds it.
B VarsRecord(std::int32_t v, bool sortedChannels = true) {
  B b = stream_bytes::CurrentTelra();
  // On disk a variable takes 4 bytes of kind, 16 of value, 4 of name length and 2 for each
  // character, so Tint takes 24 + 8 = 32.
  b.U32(2);
  b.I32(2).Floats({0.25f, 0.5f, 0.75f, 1.0f}).Wide(u"Tint");
  b.I32(0).Floats({3.0f, 0, 0, 0}).Wide(u"Limit IBL Specular");
  b.U32(2);
  // Channels are signed bytes: -3 is stored as 0xFD, and a reader taking it as unsigned would make
  // it channel 253. The list is in signed order, which puts -3 before 5.
  const std::pair<std::int8_t, const char16_t*> entries[] = {{-3, u"Flow"}, {5, u"Root"}};
  for (int i = 0; i < 2; ++i) {
    // For unsorted output 1 - i walks the two entries backwards, so channel 5 is written first.
    const auto& [channel, name] = entries[sortedChannels ? i : 1 - i];
    b.U8(static_cast<std::uint8_t>(channel)).U64(0);
    // A filler byte found only in 1.02 and 1.03. In 1.03 the name follows it, so a reader that
    // does not skip it would take the name length from the wrong place.
    if (v == 102 || v == 103) b.U8(0xEE);
    // The versions do not simply grow: 1.05 has neither name nor flags although 1.04 has both. A
    // plain "from version" test would misread 1.05.
    if (v == 103 || v == 104 || v >= 106) b.Wide(name);
    // The two channels get different flags, 0x10 and 7, so that mixed-up entries show.
    if (v == 104 || v >= 106) b.I32(channel == 5 ? 0x10 : 7);
  }
  if (v >= 101) b.U8(1);
  return b;
}

// The version table of the stream carries v, and that is what tells the reader which layout the
// record follows.
Bytes VarsStream(std::int32_t v, const B& record) {
  return stream_bytes::CurrentStream({{rtti::CShaderVars.ClassId, static_cast<std::uint32_t>(v)}},
                                     rtti::CShaderVars.ClassId, record, u"QVHair");
}

// Every stored version loads its own fields; what a version lacks reads as
// an empty name, flags 0 and (for 1.00) an inactive object.
TEST(ShaderVars, EveryStoredVersionLoads) {
  MaterialCreators();
  struct Case {
    std::int32_t Version;
    bool Names, Flags, Active;
  } cases[] = {
      {100, false, false, false}, {101, false, false, true}, {102, false, false, true},
      {103, true, false, true},   {104, true, true, true},   {105, false, false, true},
      {106, true, true, true},
  };
  for (const Case& c : cases) {
    CStream s;
    Result r = QV_OK;
    CShaderVars* vars = LoadVars(s, VarsStream(c.Version, VarsRecord(c.Version)), &r);
    ASSERT_EQ(r, QV_OK) << c.Version;
    ASSERT_NE(vars, nullptr) << c.Version;
    EXPECT_EQ(vars->NameRef(), u"QVHair");
    ASSERT_EQ(vars->Variables().size(), 2u) << c.Version;
    EXPECT_EQ(vars->Variables()[0], Var(2, {0.25f, 0.5f, 0.75f, 1.0f}, u"Tint"));
    EXPECT_EQ(vars->Variables()[1], Var(0, {3.0f, 0, 0, 0}, u"Limit IBL Specular"));
    ASSERT_EQ(vars->Textures().size(), 2u);
    EXPECT_EQ(vars->Textures().begin()->first, -3) << "channels order as signed numbers";
    // Both stored ids are 0, so an entry can exist without a texture: HasTexture answers true
    // while GetTexture answers null.
    EXPECT_TRUE(vars->HasTexture(5));
    EXPECT_EQ(vars->GetTexture(5), nullptr);
    EXPECT_EQ(vars->TextureInfos().size(), 2u) << "every entry has its info, read or not";
    EXPECT_EQ(vars->GetTextureInfo(5).Name, c.Names ? u"Root" : u"") << c.Version;
    EXPECT_EQ(vars->GetTextureInfo(-3).Name, c.Names ? u"Flow" : u"") << c.Version;
    EXPECT_EQ(vars->GetTextureFlags(5), c.Flags ? 0x10 : 0) << c.Version;
    EXPECT_EQ(vars->GetTextureFlags(-3), c.Flags ? 7 : 0) << c.Version;
    EXPECT_EQ(vars->IsActive(), c.Active) << c.Version;
  }
}

// The current record is written exactly as the layout lists it: the bytes
// of the hand-made 1.06 record come back unchanged from a save.
TEST(ShaderVars, SaveWritesTheCurrentLayout) {
  MaterialCreators();
  const B golden = VarsRecord(106);
  CStream s;
  CShaderVars* vars = LoadVars(s, VarsStream(106, golden));
  ASSERT_NE(vars, nullptr);
  const Bytes saved = SaveRoot(vars);
  // Only the class data is searched for, since the bytes around it in the saved stream are not
  // part of this layout.
  const auto body = golden.v.begin() + 16;  // after the world-object part
  EXPECT_NE(std::search(saved.begin(), saved.end(), body, golden.v.end()), saved.end());

  // A default object: the base part, two empty counts and Active 0.
  CPointer<CShaderVars> empty(new CShaderVars);
  CPointer<CTextureMap> plain(new CTextureMap);
  const std::uint32_t base = plain->GetDiskSize() - 12;
  EXPECT_EQ(empty->GetDiskSize(), base + 9);
  // These are the 4 + 4 + 1 = 9 bytes the size check above expects beyond the base.
  const Bytes tail = B().U32(0).U32(0).U8(0).v;
  const Bytes whole = SaveRoot(empty.Get());
  EXPECT_NE(std::search(whole.begin(), whole.end(), tail.begin(), tail.end()), whole.end());
  // The base comes from an unnamed map, so the name QVHair adds 12. Then come the variable count
  // (4), Tint (32), Limit IBL Specular with 18 characters (60) and the texture count (4). Each
  // texture entry has 13 bytes for channel, id and name length, and 12 for flags and a four-letter
  // name. With Active that is 163 bytes above the base.
  EXPECT_EQ(vars->GetDiskSize(), base + 2 * 6 + 4 + (24 + 2 * 4) + (24 + 2 * 18) + 4 + 2 * 13 + (4 + 8) + (4 + 8) + 1);
}

// Entries stored out of channel order still take their own texture ids,
// and a texture entry without texture comes back as such with its info.
TEST(ShaderVars, TexturesRoundTripWithTheirChannels) {
  MaterialCreators();
  ResetUniqueIDs(5000);
  CPointer<CShaderVars> vars(new CShaderVars);
  // Made in channel order, the order the save collects them in, so that a
  // load hands out the saved ids.
  CPointer<CTextureMap> root(new CTextureMap), flow(new CTextureMap);
  vars->SetName(u"QVHair");
  flow->SetName(u"Flow");
  root->SetName(u"Root");
  // The channels are set out of order on purpose: the object keeps them sorted by signed number,
  // so -7 is saved before 55 and 92.
  ASSERT_EQ(vars->SetTexture(92, flow.Get(), true), QV_OK);
  ASSERT_EQ(vars->SetTexture(-7, root.Get(), true), QV_OK);
  // A null texture with create set still makes an entry, which must survive the round trip.
  ASSERT_EQ(vars->SetTexture(55, nullptr, true), QV_OK);
  ASSERT_EQ(vars->SetTextureName(92, u"Flow Map"), QV_OK);
  ASSERT_EQ(vars->SetTextureFlags(92, 0x10), QV_OK);
  vars->SetVariables({Var(0, {1, 2, 3, 4}, u"A")}, true);
  vars->SetActive(true);
  EXPECT_TRUE(vars->HasCustomData());
  const Bytes first = SaveRoot(vars.Get());
  // Ids restart at the same value as before the first objects were made. Without this the loaded
  // objects would get other ids and the byte comparison at the end of this part would fail.
  ResetUniqueIDs(5000);
  CStream s;
  CShaderVars* back = LoadVars(s, first);
  ASSERT_NE(back, nullptr);
  ASSERT_NE(back->GetTexture(92), nullptr);
  EXPECT_EQ(back->GetTexture(92)->NameRef(), u"Flow");
  ASSERT_NE(back->GetTexture(-7), nullptr);
  EXPECT_EQ(back->GetTexture(-7)->NameRef(), u"Root");
  EXPECT_TRUE(back->HasTexture(55));
  EXPECT_EQ(back->GetTexture(55), nullptr);
  EXPECT_EQ(back->GetTextureInfo(92).Name, u"Flow Map");
  EXPECT_EQ(back->GetTextureFlags(92), 0x10);
  EXPECT_TRUE(back->IsActive());
  EXPECT_TRUE(back->IsSameShaderVars(vars.Get()));
  EXPECT_EQ(SaveRoot(back), first);

  // A damaged file with the entries of channels 5 and -3 swapped: each
  // channel still gets the id stored beside it.
  B swapped = stream_bytes::CurrentTelra();
  // No variables, then two texture entries.
  swapped.U32(0).U32(2);
  swapped.U8(5).U64(0).Wide(u"Five").I32(0);
  // This entry is stored second but sorts first once loaded. Pairing names by sorted position
  // instead of by stored channel would give channel -3 the name Five.
  swapped.U8(static_cast<std::uint8_t>(-3)).U64(0).Wide(u"Minus").I32(0);
  swapped.U8(1);
  CStream t;
  CShaderVars* odd = LoadVars(t, VarsStream(106, swapped));
  ASSERT_NE(odd, nullptr);
  EXPECT_EQ(odd->GetTextureInfo(5).Name, u"Five");
  EXPECT_EQ(odd->GetTextureInfo(-3).Name, u"Minus");
}

// Counts that cannot fit in the record are refused before anything is
// allocated, and a short record answers the read failure.
TEST(ShaderVars, DamagedRecordsAnswerCodes) {
  MaterialCreators();
  B hugeVariables = stream_bytes::CurrentTelra();
  // A variable needs at least 24 bytes, so 0x10000000 of them would take 6 GiB, while only five
  // bytes are left in the record.
  hugeVariables.U32(0x10000000).U32(0).U8(0);
  CStream a;
  Result r = QV_OK;
  EXPECT_EQ(LoadVars(a, VarsStream(106, hugeVariables), &r), nullptr);
  EXPECT_TRUE(Failed(r));
  B hugeTextures = stream_bytes::CurrentTelra();
  // The same for textures: an entry of 1.06 needs at least 1 + 8 + 4 + 4 = 17 bytes, and one byte
  // follows the count.
  hugeTextures.U32(0).U32(0x10000000).U8(0);
  CStream b;
  EXPECT_EQ(LoadVars(b, VarsStream(106, hugeTextures), &r), nullptr);
  EXPECT_TRUE(Failed(r));
  B shortRecord = stream_bytes::CurrentTelra();
  // Here the count is small, but the single variable stops after its kind and first float: 8 bytes
  // where at least 24 are needed.
  shortRecord.U32(1).I32(0).F32(1.0f);
  CStream c;
  EXPECT_EQ(LoadVars(c, VarsStream(106, shortRecord), &r), nullptr);
  EXPECT_TRUE(Failed(r));
}

// The older variable records take their names from the subtype's table.
TEST(ShaderVars, LegacyVariablesTakeTheSubtypeNames) {
  // Kinds cycle through 0 to 3 and the first component holds the index, so the loop below can tell
  // which input each variable came from.
  const auto values = [](std::size_t n) {
    std::vector<CShaderVars::CLegacyValue> list(n);
    for (std::size_t i = 0; i < n; ++i) list[i] = {static_cast<std::int32_t>(i % 4), {float(i), 0, 0, 1}};
    return list;
  };
  // Values is the number passed in and Want the number kept. Where there are more values than
  // names the rest is dropped: subtype 2 gets 40 and keeps 28, subtype 7 gets 30 and keeps 28.
  // Fewer values give just as many variables, as with the 2 of subtype 3.
  struct Case {
    std::uint8_t Subtype;
    std::size_t Values, Want;
    const char16_t *First, *Last;
  } cases[] = {
      {2, 40, 28, u"Eye Corner Darkness Color", u"Eye IBL Specular Clamp"},
      {3, 2, 2, u"TangentVectorColor", u"Diffuse_Strength"},
      {4, 26, 26, u"MicroNormal Tiling", u"Skin IBL Specular Clamp"},
      {5, 3, 3, u"MicroNormal Tiling", u"MicroNormalFlipY"},
      {6, 18, 18, u"Teeth Edge Color", u"TeethGumsTongue IBL Specular Clamp"},
      {7, 30, 28, u"Blur Color", u"Top Vert Offset"},
  };
  for (const Case& c : cases) {
    CPointer<CShaderVars> vars(new CShaderVars);
    // Cleared first, so that a mark seen afterwards could only come from the legacy call.
    vars->SetModified(false);
    vars->SetLegacyVariables(c.Subtype, values(c.Values));
    ASSERT_EQ(vars->Variables().size(), c.Want) << int(c.Subtype);
    EXPECT_EQ(vars->Variables().front().Name, c.First);
    EXPECT_EQ(vars->Variables().back().Name, c.Last);
    EXPECT_TRUE(vars->IsActive());
    EXPECT_FALSE(vars->IsModified()) << "no modified mark";
    // Legacy kind 3 becomes 2; 0, 1 and 2 become 0.
    for (std::size_t i = 0; i < c.Want; ++i) {
      // For example, i = 3 has kind 3 and becomes 2, while i = 4 has kind 0 again and stays 0.
      EXPECT_EQ(vars->Variables()[i].Kind, i % 4 == 3 ? 2 : 0);
      EXPECT_EQ(vars->Variables()[i].Value[0], float(i));
    }
  }
  CPointer<CShaderVars> occlusion(new CShaderVars);
  occlusion->SetLegacyVariables(7, values(28));
  EXPECT_EQ(occlusion->Variables()[15].Name, u"Opecity") << "the stored spelling";
  for (std::uint8_t subtype : {0, 1, 8}) {
    CPointer<CShaderVars> vars(new CShaderVars);
    // A variable is put in beforehand to show that a subtype without a name table leaves the list
    // alone instead of emptying it.
    vars->SetVariables({Var(0, {}, u"Kept")}, false);
    vars->SetLegacyVariables(subtype, values(5));
    ASSERT_EQ(vars->Variables().size(), 1u) << int(subtype);
    EXPECT_EQ(vars->Variables()[0].Name, u"Kept");
    EXPECT_FALSE(vars->IsActive()) << "Active stays as it was";
  }
}

// The channel setters: their answers for missing channels, and which of
// them mark the object modified and raise the refresh flag.
TEST(ShaderVars, ChannelOperationsAnswerAndMark) {
  CPointer<CShaderVars> vars(new CShaderVars);
  CPointer<CTextureMap> map(new CTextureMap), other(new CTextureMap);
  // Clears both marks so that each following check sees only the effect of the calls after it.
  const auto settle = [&] {
    vars->SetModified(false);
    vars->SetRefresh(false);
  };
  settle();
  // Without the create argument a missing channel is refused, and the checks below make sure the
  // refused calls leave no half-made entry and no mark.
  EXPECT_EQ(vars->SetTexture(9, map.Get(), false), QV_E_FAIL);
  EXPECT_EQ(vars->SetTextureName(9, u"N"), QV_E_FAIL);
  EXPECT_EQ(vars->SetTextureFlags(9, 1), QV_E_FAIL);
  EXPECT_TRUE(vars->Textures().empty());
  EXPECT_TRUE(vars->TextureInfos().empty());
  EXPECT_FALSE(vars->IsModified());
  EXPECT_FALSE(vars->NeedsRefresh());
  // An absent channel reads as an empty entry and adds none.
  EXPECT_EQ(vars->GetTextureFlags(9), 0);
  EXPECT_EQ(vars->GetTextureInfo(9).Name, u"");
  // Repeated after the two reads, because a lookup that inserts on a miss would add an entry here.
  EXPECT_TRUE(vars->TextureInfos().empty());

  ASSERT_EQ(vars->SetTexture(9, map.Get(), true), QV_OK);
  EXPECT_TRUE(vars->IsModified());
  EXPECT_TRUE(vars->NeedsRefresh());
  ASSERT_EQ(vars->TextureInfos().count(9), 1u) << "an empty info entry comes with the texture";
  // One reference is the local pointer, the other the channel's.
  EXPECT_EQ(map->GetRefCount(), 2);
  settle();
  ASSERT_EQ(vars->SetTextureName(9, u"Detail"), QV_OK);
  ASSERT_EQ(vars->SetTextureFlags(9, 0x10), QV_OK);
  EXPECT_FALSE(vars->IsModified()) << "names and flags do not mark";
  EXPECT_FALSE(vars->NeedsRefresh());
  ASSERT_EQ(vars->SetTexture(9, other.Get(), false), QV_OK) << "an existing channel needs no create";
  EXPECT_EQ(map->GetRefCount(), 1) << "the old texture is released";
  EXPECT_EQ(vars->GetTextureInfo(9).Name, u"Detail") << "the info stays";
  EXPECT_TRUE(vars->NeedsRefresh());

  // The steps run in this order on one object: RemoveTexture needs channel 9 from above, and the
  // checks after the loop rely on what the last steps leave. Every step marks the object modified;
  // the flag passed to SetVariables decides only about the refresh.
  const struct {
    const char* What;
    std::function<void()> Run;
    bool Refresh;
  } markers[] = {
      {"SetActive", [&] { vars->SetActive(true); }, true},
      {"SetVariables marked", [&] { vars->SetVariables({Var(0, {}, u"X")}, true); }, true},
      {"SetVariables unmarked", [&] { vars->SetVariables(vars->Variables(), false); }, false},
      {"RemoveTexture", [&] { vars->RemoveTexture(9); }, true},
      {"ClearTextures", [&] { vars->ClearTextures(); }, true},
      {"SetTextureMaps", [&] { vars->SetTextureMaps({{1, CPointer<CMaterialBase>(map.Get())}}, {}); }, true},
  };
  // Marks are settled before each step, so none can inherit the flag of the one before.
  for (const auto& m : markers) {
    settle();
    m.Run();
    EXPECT_TRUE(vars->IsModified()) << m.What;
    EXPECT_EQ(vars->NeedsRefresh(), m.Refresh) << m.What;
  }
  // The unmarked step passed the object its own list by reference, so replacing must cope with
  // source and target being the same; the one variable X has to survive.
  EXPECT_EQ(vars->Variables().size(), 1u) << "its own list replaces itself unchanged";
  EXPECT_TRUE(vars->HasTexture(1));
  // SetTexture creates an info entry for its channel, but SetTextureMaps takes both maps
  // literally, so the empty info map leaves channel 1 without one.
  EXPECT_TRUE(vars->TextureInfos().empty()) << "the maps are replaced as given";
  vars->RemoveTexture(1);
  EXPECT_FALSE(vars->HasTexture(1));
  // Only the local pointer is left, so neither the replaced maps nor the removed channel still
  // holds a reference.
  EXPECT_EQ(map->GetRefCount(), 1);
}

// Names, variables and textures decide; Active and the info entries do not.
TEST(ShaderVars, ComparisonLooksAtNamesVariablesAndTextures) {
  // Gives a fresh object on each call, with equal content, so that two results match until one is
  // changed.
  const auto make = [] {
    CPointer<CShaderVars> v(new CShaderVars);
    v->SetName(u"QVSkin");
    v->SetVariables({Var(0, {1, 0, 0, 0}, u"A"), Var(2, {0.5f, 0.5f, 0.5f, 0}, u"B")}, false);
    return v;
  };
  CPointer<CShaderVars> a = make(), b = make();
  EXPECT_FALSE(a->IsSameShaderVars(nullptr));
  EXPECT_TRUE(a->IsSameShaderVars(b.Get()));
  b->SetActive(true);
  ASSERT_EQ(b->SetTexture(3, nullptr, true), QV_OK);
  // Both sides need channel 3, since a channel present on one side only is already a difference.
  ASSERT_EQ(a->SetTexture(3, nullptr, true), QV_OK);
  ASSERT_EQ(b->SetTextureName(3, u"Other"), QV_OK);
  EXPECT_TRUE(a->IsSameShaderVars(b.Get())) << "Active and the info take no part";
  CPointer<CTextureMap> map(new CTextureMap);
  ASSERT_EQ(b->SetTexture(3, map.Get(), false), QV_OK);
  EXPECT_FALSE(a->IsSameShaderVars(b.Get())) << "one side holds a texture";
  ASSERT_EQ(a->SetTexture(3, map.Get(), false), QV_OK);
  EXPECT_TRUE(a->IsSameShaderVars(b.Get()));
  // Even an entry without a texture counts: a now has channels 3 and 4, b only 3.
  ASSERT_EQ(a->SetTexture(4, nullptr, true), QV_OK);
  EXPECT_FALSE(a->IsSameShaderVars(b.Get())) << "another channel count";

  // One change each to the object name, the number of variables, a kind, a value and the case of a
  // variable name. The value differs by just 1e-7, so values are compared exactly, without the
  // tolerance the refraction index gets.
  const std::function<void(CShaderVars&)> changes[] = {
      [](CShaderVars& v) { v.SetName(u"QVHead"); },
      [](CShaderVars& v) { v.SetVariables({Var(0, {1, 0, 0, 0}, u"A")}, false); },
      [](CShaderVars& v) { v.SetVariables({Var(1, {1, 0, 0, 0}, u"A"), v.Variables()[1]}, false); },
      [](CShaderVars& v) { v.SetVariables({Var(0, {1, 0, 0, 1e-7f}, u"A"), v.Variables()[1]}, false); },
      [](CShaderVars& v) { v.SetVariables({Var(0, {1, 0, 0, 0}, u"a"), v.Variables()[1]}, false); },
  };
  // Each change meets a new pair, so a mismatch can come from that change alone.
  for (const auto& change : changes) {
    CPointer<CShaderVars> x = make(), y = make();
    change(*y);
    EXPECT_FALSE(x->IsSameShaderVars(y.Get()));
  }
  CPointer<CShaderVars> nan = make();
  nan->SetVariables({Var(0, {std::nanf(""), 0, 0, 0}, u"A")}, false);
  // The object is compared with itself, so an early "same pointer, same content" answer would
  // break this rule.
  EXPECT_FALSE(nan->IsSameShaderVars(nan.Get())) << "a NaN never matches";
}

// Clone and the copy share the textures; the map clone clones them once;
// CopyTo refuses another class and hands replaced textures on.
TEST(ShaderVars, CloneAndCopy) {
  CPointer<CShaderVars> vars(new CShaderVars);
  CPointer<CTextureMap> map(new CTextureMap);
  vars->SetName(u"QVEye");
  vars->SetVariables({Var(0, {1, 2, 3, 4}, u"IoR")}, false);
  ASSERT_EQ(vars->SetTexture(2, map.Get(), true), QV_OK);
  ASSERT_EQ(vars->SetTextureFlags(2, 5), QV_OK);
  vars->SetActive(true);
  // Cleared on the source, so the flag seen on the clone below must have been raised by the copy.
  vars->SetRefresh(false);

  CPointer<CBase> clone;
  ASSERT_EQ(vars->Clone(clone), QV_OK);
  auto* c = ObjectCast<CShaderVars>(clone.Get());
  ASSERT_NE(c, nullptr);
  // The clone holds the very same texture object, not a copy of it.
  EXPECT_EQ(c->GetTexture(2), map.Get());
  EXPECT_EQ(c->GetTextureFlags(2), 5);
  EXPECT_TRUE(c->IsActive());
  EXPECT_TRUE(c->NeedsRefresh()) << "a copy needs a refresh";
  EXPECT_TRUE(c->IsSameShaderVars(vars.Get()));

  // The map records each original with its clone, which is how a texture met again gets the clone
  // already made.
  CloneMap cloneMap;
  CPointer<CBase> deep;
  ASSERT_EQ(vars->CloneWithMap(deep, cloneMap, nullptr), QV_OK);
  auto* d = ObjectCast<CShaderVars>(deep.Get());
  ASSERT_NE(d, nullptr);
  ASSERT_NE(d->GetTexture(2), nullptr);
  EXPECT_NE(d->GetTexture(2), map.Get());
  // The copy in the channel must be the one registered in the map, or later lookups would lead to
  // a different object.
  EXPECT_EQ(cloneMap.at(map.Get()), d->GetTexture(2));

  std::vector<CPointer<CBase>> displaced;
  CPointer<CTextureMap> wrong(new CTextureMap);
  // The refusal must also leave the displaced list empty; the count of one further down depends on
  // it.
  EXPECT_EQ(vars->CopyTo(wrong.Get(), displaced), QV_E_BAD_DATA);
  CPointer<CShaderVars> target(new CShaderVars);
  CPointer<CTextureMap> old(new CTextureMap);
  ASSERT_EQ(target->SetTexture(8, old.Get(), true), QV_OK);
  ASSERT_EQ(vars->CopyTo(target.Get(), displaced), QV_OK);
  EXPECT_EQ(target->NameRef(), u"QVEye");
  EXPECT_EQ(target->GetTexture(2), map.Get());
  // The channels are replaced as a whole, not merged: channel 8 existed only in the target and is
  // gone.
  EXPECT_FALSE(target->HasTexture(8));
  EXPECT_TRUE(target->IsActive());
  EXPECT_EQ(target->Variables(), vars->Variables());
  ASSERT_EQ(displaced.size(), 1u);
  EXPECT_EQ(displaced[0].Get(), old.Get());
}

// The walks reach the held textures; the description shows Active; the
// memory size follows its formula.
TEST(ShaderVars, WalksDescriptionAndMemory) {
  CPointer<CShaderVars> vars(new CShaderVars);
  CPointer<CTextureMap> map(new CTextureMap);
  map->SetName(u"Held");
  // Taken as the starting value so that the checks below do not depend on the size of an empty
  // object.
  const std::uint64_t empty = vars->GetMemorySize();
  vars->SetVariables({Var(0, {}, u"Abc")}, false);
  // A variable counts 4 bytes of kind and 16 of value, plus 2 for each of the three letters.
  // Unlike on disk, no name length is counted.
  EXPECT_EQ(vars->GetMemorySize(), empty + 20 + 6);
  ASSERT_EQ(vars->SetTexture(1, map.Get(), true), QV_OK);
  ASSERT_EQ(vars->SetTexture(2, nullptr, true), QV_OK);
  ASSERT_EQ(vars->SetTextureName(1, u"Name"), QV_OK);
  // The 26 bytes of the variable, 14 for each of the two channels whether or not it holds a
  // texture, and 8 for the four letters of Name: 62 in all.
  EXPECT_EQ(vars->GetMemorySize(), empty + 26 + 2 * 14 + 8);

  const WString held = u"Held";
  ObjectFilter byName;
  // The filter keeps a pointer to the name, so held has to live as long as the filter is used.
  byName.Name = &held;
  EXPECT_EQ(vars->FindObject(byName), map.Get());
  std::vector<CBase*> all;
  vars->CollectObjects(all, ObjectFilter{});
  EXPECT_NE(std::find(all.begin(), all.end(), map.Get()), all.end());
  // Only the texture's id is in the set, yet the variables are marked too, because they hold a
  // match.
  EXPECT_TRUE(vars->MarkByIdSet({map->GetNorqID()}));
  EXPECT_TRUE(vars->IsMarked());
  EXPECT_TRUE(map->IsMarked());
  vars->ClearMarks();
  EXPECT_FALSE(map->IsMarked());
  EXPECT_EQ(vars->RelinkByName(nullptr), QV_E_INVALID_ARG);

  // Keeps the reported objects in order, nulls included.
  struct Refs : IReferenceVisitor {
    std::vector<CBase*> Seen;
    void Visit(CBase* object, bool) override { Seen.push_back(object); }
  } refs;
  vars->EnumReferences(refs);
  // More references may follow, but the first two must be channels 1 and 2 in that order.
  ASSERT_GE(refs.Seen.size(), 2u);
  EXPECT_EQ(refs.Seen[0], map.Get());
  EXPECT_EQ(refs.Seen[1], nullptr) << "an entry without texture is reported too";

  // Notes only the booleans and adds an exclamation mark to read-only ones.
  struct Names : IMemberVisitor {
    std::vector<WString> Seen;
    void MemberBool(const WString& n, bool*, bool readOnly) override { Seen.push_back(readOnly ? n + u"!" : n); }
  } names;
  vars->DescribeMembers(names);
  ASSERT_FALSE(names.Seen.empty());
  // The plain name without the mark also shows that Active is offered as writable.
  EXPECT_EQ(names.Seen.front(), u"Active");
}

}  // namespace
