// The post effect: defaults, its record in every class version (samplers
// that named their textures before 1.2), references bound in order, clones
// that keep samplers and texture slots, and copies that report what they
// displace.
#include <gtest/gtest.h>

#include "SceneSettingsFixtures.h"
#include "qv/renderscene/PostEffect.h"
#include "qv/scene/Node.h"

namespace QV {
namespace {

using namespace scene_settings_test;
using PE = CPostEffect;

// Writes what precedes the effect's own fields. The first three values take 8 + 4 + 8 = 20 bytes,
// the empty name being just its length; the record comparison below skips exactly these.
B Head() {
  B b;
  b.U64(77).Wide(u"").U64(0).Append(stream_bytes::CurrentTelra());
  return b;
}

// Enable off, the DX9 system, a 3-byte source and one variable.
B Front(B b) {
  // The builder is taken by value, so the caller's record is not changed and the returned one must
  // be used. The fields are in stored order: the enable flag, the system, the source with its
  // length, then the variable count and one register with four floats.
  b.U8(0).I32(PE::SS_DX9).U32(3).Ascii("abc");
  b.U32(1).I32(7).Floats({1, 2, 3, 4});
  return b;
}

// Writes the 32 bytes that sampler records of every version share: two address modes, two filters
// and four floats. What differs is left to the caller: a texture id in front before 1.2, a sampler
// slot behind from 1.2 on.
B Sampler(B b) {
  b.I32(PE::TA_Wrap).I32(PE::TA_Border).I32(PE::TFT_Linear).I32(PE::TFT_Point).Floats({0.5f, 0.5f, 0.5f, 1});
  return b;
}

// Loads a current record of class version v with the given objects.
CPointer<PE> LoadEffect(const B& record, std::int32_t v, const std::map<std::uint64_t, CBase*>& objects,
                        std::int32_t streamVersion = 306) {
  qvtest::ByteStream in(record.v, streamVersion);
  // Newer streams supply the class version from outside the record. At 301 it is part of the
  // record itself, so v is not used here and the caller must have written it.
  if (streamVersion > 301) in.ClassVersions[&rtti::CPostEffect] = v;
  in.Objects = objects;
  CPointer<PE> e(new PE);
  // Load and ResolveReferences must share this link and the same stream: references read as ids by
  // the first are bound to entries of in.Objects by the second.
  CMemberLink link;
  // EXPECT rather than ASSERT, because gtest's fatal assertions return without a value and cannot
  // be used in a function that returns one.
  EXPECT_EQ(e->Load(in, link, nullptr), QV_OK);
  EXPECT_EQ(in.BytesLeft(), 0u);
  EXPECT_EQ(e->ResolveReferences(in, link), QV_OK);
  return e;
}

TEST(PostEffect, DefaultsAndARecordWrittenBack) {
  Creators();
  CPointer<CBase> made;
  ASSERT_EQ(FindClassCreator("CPostEffect")(made), QV_OK);
  auto* fresh = ObjectCast<PE>(made.Get());
  ASSERT_NE(fresh, nullptr);
  EXPECT_TRUE(fresh->Enable);
  EXPECT_FALSE(fresh->HDR || fresh->LastEffect);
  EXPECT_EQ(fresh->SupportedSystem, PE::SS_Auto);
  EXPECT_TRUE(fresh->Source.empty() && fresh->Variables.empty() && fresh->Samplers.empty() && fresh->Textures.empty());

  CPointer<CNode> texture(new CNode);
  const std::uint64_t id = texture->GetNorqID();
  B record = Sampler(Front(Head()).U32(1));
  // Finishes the sampler with slot 9, then writes one texture (its id and slot 3), the
  // uncompressed source size 12, the HDR and last-effect flags and shader code version 5.
  record.U32(9).U32(1).U64(id).U32(3).I32(12).U8(1).U8(1).I32(5);
  CPointer<PE> e = LoadEffect(record, 105, {{id, texture.Get()}});
  EXPECT_FALSE(e->Enable);
  EXPECT_EQ(std::string(e->Source.begin(), e->Source.end()), "abc");
  ASSERT_EQ(e->Variables.size(), 1u);
  EXPECT_EQ(e->Variables[0].Register, 7);
  EXPECT_EQ(e->Variables[0].Data[3], 4.0f);
  ASSERT_EQ(e->Samplers.size(), 1u);
  EXPECT_EQ(e->Samplers[0].AddressV, PE::TA_Border);
  EXPECT_EQ(e->Samplers[0].SamplerSlot, 9u);
  ASSERT_EQ(e->Textures.size(), 1u);
  EXPECT_EQ(e->Textures[0].Texture.Get(), texture.Get());
  EXPECT_EQ(e->Textures[0].TextureSlot, 3u);
  EXPECT_EQ(e->UncompressedSourceSize, 12);
  EXPECT_TRUE(e->HDR && e->LastEffect);
  EXPECT_EQ(e->ShaderCodeVersion, 5);
  EXPECT_TRUE(e->HasCustomData());
  // The same bytes back, 31 of them besides the source and the lists.
  const B saved = RecordOf(*e);
  // The saved record starts after the 20 bytes that Head writes before the world-object part, so
  // the expected bytes skip them too.
  EXPECT_EQ(saved.v, B().Raw(record.v.data() + 20, record.v.size() - 20).v);
  // The 16 bytes taken off are the world-object part. The rest is 3 for the source, 20 for the
  // variable, 36 for the sampler with its slot and 12 for the texture, plus 31 fixed: 1 + 4 for
  // enable and system, 16 for four lengths, and 4 + 2 + 4 for the trailing fields.
  EXPECT_EQ(saved.v.size() - 16, 3u + 20 + 36 + 12 + 31);
}

TEST(PostEffect, OlderVersionsNameTexturesWithTheirSamplers) {
  CPointer<CNode> a(new CNode), b(new CNode);
  const std::map<std::uint64_t, CBase*> objects{{5, a.Get()}, {6, b.Get()}};
  for (std::int32_t v : {100, 101}) {
    SCOPED_TRACE(v);
    B record = Front(Head()).U32(2);
    // Each texture id stands directly before its sampler, so one count covers both lists and
    // loading has to split every entry into a sampler and a texture.
    record = Sampler(record.U64(5));
    record = Sampler(record.U64(6));
    // In this stream form the source size is stored at 1.0 as well as at 1.1, unlike the older
    // form tested below.
    record.I32(40);
    CPointer<PE> e = LoadEffect(record, v, objects);
    ASSERT_EQ(e->Textures.size(), 2u);
    EXPECT_EQ(e->Textures[0].Texture.Get(), a.Get());
    EXPECT_EQ(e->Textures[1].Texture.Get(), b.Get());
    // These records hold no slots, so the values come from loading: 16 for this texture and 0 for
    // its sampler.
    EXPECT_EQ(e->Textures[1].TextureSlot, 16u);
    EXPECT_EQ(e->Samplers[1].SamplerSlot, 0u);
    EXPECT_EQ(e->UncompressedSourceSize, 40);
    EXPECT_FALSE(e->HDR);
  }
  // 1.2: samplers and textures apart, nothing of the later versions.
  B record = Sampler(Front(Head()).U32(1)).U32(2).U32(1).U64(6).U32(4).I32(8);
  CPointer<PE> e = LoadEffect(record, 102, objects);
  EXPECT_EQ(e->Textures[0].Texture.Get(), b.Get());
  // Fields missing from a 1.2 record keep their defaults, which is why both flags are off and the
  // shader code version is 0.
  EXPECT_FALSE(e->HDR || e->LastEffect);
  EXPECT_EQ(e->ShaderCodeVersion, 0);

  // The older stream form: the class version first, no source size at 1.0.
  for (std::int32_t v : {100, 101}) {
    B old = stream_bytes::OlderBaseAndTelra(41, u"Old");
    // Major and minor version are separate here: 101 is written as 1 and 1.
    old.U32(1).U32(v % 100);
    old = Sampler(Front(old).U32(1).U64(5));
    if (v > 100) old.I32(33);
    CPointer<PE> back = LoadEffect(old, v, objects, 301);
    EXPECT_EQ(back->Textures[0].Texture.Get(), a.Get());
    // A 1.0 record ends after the sampler, so the size stays 0; reading one anyway would run past
    // the end.
    EXPECT_EQ(back->UncompressedSourceSize, v > 100 ? 33 : 0);
  }
}

TEST(PostEffect, ClonesAndCopies) {
  CPointer<CNode> texture(new CNode), old(new CNode);
  CPointer<PE> e(new PE);
  e->Source = {'x'};
  e->Samplers.resize(1);
  e->Samplers[0].SamplerSlot = 2;
  // The second texture stays null, so cloning and copying are also tried on an empty reference.
  e->Textures.resize(2);
  e->Textures[0].Texture = texture.Get();
  e->Textures[0].TextureSlot = 5;

  CPointer<CBase> plain;
  ASSERT_EQ(e->Clone(plain), QV_OK);
  auto* p = ObjectCast<PE>(plain.Get());
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->Samplers.size(), 1u) << "a clone keeps its samplers";
  ASSERT_EQ(p->Textures.size(), 2u);
  EXPECT_EQ(p->Textures[0].Texture.Get(), texture.Get());
  EXPECT_EQ(p->Textures[0].TextureSlot, 5u);

  CloneMap map;
  CPointer<CBase> grouped;
  // Unlike the plain clone, which shares the texture, this one clones it too and enters the pair
  // in the map, original to copy.
  ASSERT_EQ(e->CloneWithMap(grouped, map, nullptr), QV_OK);
  auto* g = ObjectCast<PE>(grouped.Get());
  ASSERT_NE(g, nullptr);
  ASSERT_EQ(g->Textures.size(), 2u);
  EXPECT_EQ(g->Textures[0].Texture.Get(), map[texture.Get()]);
  EXPECT_NE(g->Textures[0].Texture.Get(), texture.Get());
  EXPECT_EQ(g->Textures[0].TextureSlot, 5u) << "the slot is kept";
  EXPECT_FALSE(g->Textures[1].Texture);
  EXPECT_EQ(g->Samplers[0].SamplerSlot, 2u);

  // A target with fewer textures grows; its former reference is reported.
  CPointer<PE> target(new PE);
  target->Textures.resize(1);
  target->Textures[0].Texture = old.Get();
  target->Textures[0].TextureSlot = 9;
  std::vector<CPointer<CBase>> replaced;
  ASSERT_EQ(e->CopyTo(target.Get(), replaced), QV_OK);
  // The target had one texture, so one reference is displaced. The entry added by growing held
  // nothing and is not reported.
  ASSERT_EQ(replaced.size(), 1u);
  EXPECT_EQ(replaced[0].Get(), old.Get());
  ASSERT_EQ(target->Textures.size(), 2u);
  EXPECT_EQ(target->Textures[0].Texture.Get(), texture.Get());
  EXPECT_EQ(target->Textures[0].TextureSlot, 9u) << "the target's slots stay";
  EXPECT_EQ(target->Source, e->Source);
  // Copying an effect onto itself succeeds and must leave its lists intact.
  ASSERT_EQ(e->CopyTo(e.Get(), replaced), QV_OK);
  EXPECT_EQ(e->Textures.size(), 2u);
  CPointer<CNode> node(new CNode);
  EXPECT_EQ(e->CopyTo(node.Get(), replaced), QV_E_BAD_DATA);
  EXPECT_EQ(e->RelinkByName(nullptr), QV_E_INVALID_ARG);

  NameRecorder names;
  e->DescribeMembers(names);
  EXPECT_TRUE(names.Has(u"[CPostEffect Members]"));
  EXPECT_EQ(names.Count(u"TextureSlot"), 2u);
  EXPECT_TRUE(names.Has(u"SamplerSlot"));
}

TEST(PostEffectData, VariableDescriptionsAndTheEffectName) {
  using D = CPostEffectData;
  CPointer<D> d(new D);
  // The second variable keeps its defaults, so the record also covers an empty display name and no
  // parameters. Its type reads back as VT_Slider.
  d->Variables.resize(2);
  d->Variables[0].VariableType = D::VT_Texture;
  d->Variables[0].Display = u"Tint";
  d->Variables[0].Params = {0.0f, 1.0f, 0.5f};
  d->EffectName = u"Glow";
  qvtest::ByteStream out;
  ASSERT_EQ(d->Save(out, nullptr), QV_OK);
  qvtest::ByteStream base;
  // Saves the custom-data part alone; its size marks where the data's own bytes begin in the full
  // record.
  ASSERT_EQ(d->CCustomData::Save(base, nullptr), QV_OK);
  // 4, then 12 + 8 + 12 and 12 for the variables, then 4 + 8 for the name.
  EXPECT_EQ(out.Data.size() - base.Data.size(), 4u + 32 + 12 + 12);
  EXPECT_EQ(d->GetDiskSize(), out.Data.size());

  // Read back from the record after its custom-data part, at 1.1 and 1.0.
  const Bytes own(out.Data.begin() + static_cast<std::ptrdiff_t>(base.Data.size()), out.Data.end());
  for (std::int32_t v : {101, 100}) {
    SCOPED_TRACE(v);
    B record;
    record.Raw(base.Data.data() + 12, base.Data.size() - 12).Append(own);
    // The effect name is the last field: 4 bytes of length and 8 for the four 16-bit characters of
    // Glow. Cutting these 12 bytes leaves a valid 1.0 record, whose name loads as empty.
    if (v == 100) record.v.resize(record.v.size() - 12);  // no name stored
    qvtest::ByteStream in(record.v, 306);
    in.ClassVersions[&rtti::CPostEffectData] = v;
    CPointer<D> back(new D);
    CMemberLink link;
    ASSERT_EQ(back->Load(in, link, nullptr), QV_OK);
    EXPECT_EQ(in.BytesLeft(), 0u);
    ASSERT_EQ(back->Variables.size(), 2u);
    EXPECT_EQ(back->Variables[0].Display, u"Tint");
    EXPECT_EQ(back->Variables[0].Params.size(), 3u);
    EXPECT_EQ(back->Variables[1].VariableType, D::VT_Slider);
    EXPECT_EQ(back->EffectName, v == 101 ? u"Glow" : u"");
  }
  D copy;
  std::vector<CPointer<CBase>> replaced;
  ASSERT_EQ(d->CopyTo(&copy, replaced), QV_OK);
  EXPECT_EQ(copy.EffectName, u"Glow");
  EXPECT_EQ(d->CopyTo(d.Get(), replaced), QV_OK);
  EXPECT_EQ(d->Variables.size(), 2u);
}

}  // namespace
}  // namespace QV
