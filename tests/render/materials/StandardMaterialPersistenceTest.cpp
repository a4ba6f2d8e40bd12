// The standard material in the object-graph stream: the current record and
// its size, the older class versions written from the layout tables, the
// legacy reader, reference resolution, and damaged records.
#include <gtest/gtest.h>

#include "MaterialTestSupport.h"
#include "qv/control/AttributeFamilyControls.h"
#include "qv/materials/Materials.h"
#include "qv/materials/ShaderVars.h"
#include "qv/object/MemberVisitor.h"
#include "qv/uniqueid/UniqueId.h"

using namespace QV;
using scene_test::ReadStream;
using scene_test::SaveRoot;
using stream_bytes::B;
using stream_bytes::Bytes;

namespace {

using material_test::MaterialCreators;

CStandardMaterial* LoadMaterial(CStream& s, const Bytes& bytes, Result* answer = nullptr) {
  return material_test::LoadRoot<CStandardMaterial>(s, bytes, answer);
}

// Knobs of a hand-written record.
struct RecordValues {
  float ConeFactor = 0.7f;     // stored as a float before 2.21
  std::int32_t Subtype = 4;    // 2.25 and from 2.27
  float DepthBias = 3.0f;      // from 2.28
  std::int32_t MirrorBlur = 6; // from 2.41
  std::uint32_t Channels = 13;
  std::uint32_t FirstMaskCount = 0;  // the stored count of the first mask array
  std::uint32_t LegacyValues = 2;    // older shader-variable records, 2.27 to 2.29
};

// The class data of a standard material of class version v, field by field
// as the layout table lists them (all ids 0).
B MaterialRecord(std::uint32_t v, const RecordValues& r = {}) {
  B b = stream_bytes::CurrentTelra();
  b.Floats({0.1f, 0.2f, 0.3f}).Floats({0.4f, 0.5f, 0.6f}).Floats({0.7f, 0.8f, 0.9f}).Floats({0.01f, 0.02f, 0.03f});
  b.Floats({0.25f, 0.75f, 0.125f, 0.5f});  // Shininess .. Opacity
  if (v < 208) b.U32(0xDEADBEEF);
  b.Floats({1.5f, 2.5f, 3.5f, 4.5f});  // WireSize .. DimMult
  if (v < 208) b.U32(0xDEADBEEF);
  b.U8(1);  // TwoSided
  b.U32(r.Channels);
  for (std::uint32_t i = 0; i < r.Channels; ++i) b.U64(0);
  for (std::uint32_t i = 0; i < r.Channels; ++i) b.F32(0.5f);
  for (std::uint32_t i = 0; i < r.Channels; ++i) b.Floats({0.1f * i, 0.2f});
  for (std::uint32_t i = 0; i < r.Channels; ++i) b.Floats({2.0f, 3.0f});
  b.I32(2);  // DiffTexBlend
  for (std::uint32_t i = 0; i < r.Channels; ++i) b.F32(0.01f * i);
  b.U8(1).Floats({0.3f, 0.4f});               // AlphaThreshold, AlphaRefValue, ShadowRefValue
  b.U8(1).Floats({5.0f, 6.0f, 7.0f});         // RealTimeSmooth, HeightScale, InsideFactor, EdgeFactor
  if (v < 213) b.Floats({9.0f, 9.0f, 9.0f});  // skipped
  b.F32(0.45f);                               // Threshold
  if (v >= 209) b.U8(1).F32(2.5f);            // VectorDisplacement, DisplacementMultiplier
  if (v >= 210) b.U64(0);                     // Substance link
  if (v >= 211) b.F32(0.65f);                 // RealtimeSmoothFactor
  if (v >= 212) b.F32(0.9f);                  // GIStrength
  if (v >= 214) b.I32(0);                     // ShaderType PBR
  if (v >= 215) b.F32(1.25f);                 // VxgiThickness
  if (v >= 216) b.U8(1);                      // Vxgi Supersamping
  if (v >= 217) b.U8(0);                      // Vxgi Illumination
  if (v >= 218) {
    b.F32(1.75f);  // Vxgi diffuse scale
    if (v < 220) b.U32(0);
    if (v >= 221) b.U8(1);
    else b.F32(r.ConeFactor);
  }
  if (v >= 219) b.U8(1);       // Vxgi lit transparent
  if (v >= 220) b.F32(0.35f);  // Vxgi Opacity Threshold
  if (v >= 221) b.F32(1.1f);   // cone tracing scale
  if (v >= 222) b.U8(1);       // ForceWriteDepth
  if (v == 223) b.U32(2).Floats({1.0f, 2.0f});
  if (v >= 224 && v != 225)
    for (std::uint32_t k = 0; k < 4; ++k) {
      b.U32(k == 0 ? r.FirstMaskCount : k);
      for (std::uint32_t i = 0; i < k; ++i) b.F32(float(k));
    }
  if (v == 225) b.I32(r.Subtype);
  if (v >= 226) b.U64(0);  // wrinkle
  if (v >= 227) b.I32(r.Subtype);
  if (v >= 227 && v <= 229) {
    b.U32(r.LegacyValues);
    for (std::uint32_t i = 0; i < r.LegacyValues; ++i) b.I32(i == 1 ? 3 : 0).Floats({0.5f + i, 0, 0, 1});
  }
  if (v >= 228) {
    b.U8(0).F32(1.8f).Floats({0.9f, 0.8f, 0.7f}).Floats({0.1f, 0.1f, 0.2f});
    b.F32(r.DepthBias).U64(0);
    b.Floats({0.2f, 0.3f, 0.95f, 1.45f}).Floats({0.5f, 1.1f}).F32(0.8f);
  }
  if (v == 229) b.U32(1).U8(3).U64(0);
  if (v >= 230) b.U64(0);  // shader variables
  if (v >= 231 && v <= 239) b.U8(0);
  if (v >= 232) b.U64(0).Floats({0.0f, 1.0f, 0.0f, 2.0f}).F32(0.55f);
  if (v >= 233 && v <= 238) {
    const int skip = (v >= 233) + (v >= 234) + (v >= 235) + 2 * (v >= 236) + (v >= 237) + (v >= 238);
    for (int i = 0; i < skip; ++i) b.U8(0xCD);
  }
  if (v >= 241) b.I32(r.MirrorBlur);
  return b;
}

Bytes MaterialStream(std::uint32_t v, const RecordValues& r = {}) {
  return stream_bytes::CurrentStream({{rtti::CStandardMaterial.ClassId, v}}, rtti::CStandardMaterial.ClassId,
                                     MaterialRecord(v, r), u"Skin");
}

TEST(StandardMaterial, NewMaterialHasTheDocumentedDefaults) {
  CPointer<CStandardMaterial> m(new CStandardMaterial);
  EXPECT_EQ(m->Diffuse.x, 0.8f);
  EXPECT_EQ(m->Diffuse.y, 0.0f);
  EXPECT_EQ(m->GetShaderType(), CStandardMaterial::kShaderLegacy);
  EXPECT_EQ(m->TextureCount, 13u);
  for (std::uint32_t c = 0; c < TC_COUNT; ++c) {
    EXPECT_EQ(m->TextureWeight[c], 1.0f);
    EXPECT_EQ(m->TexUvScale[c], (MaterialVec2{1.0f, 1.0f}));
  }
  EXPECT_EQ(m->MirrorPlane, (MaterialVec4{0, 0, 1, 0}));
  EXPECT_FALSE(m->IsValid());
  EXPECT_EQ(m->SetTexture(13, nullptr), QV_E_RANGE);
  EXPECT_EQ(m->SetTexUvScale(13, {1, 1}), QV_E_RANGE);
  m->PbrSubtype = 4;
  m->SetShaderType(CStandardMaterial::kShaderPbr);
  EXPECT_EQ(m->PbrSubtype, 4);
  m->SetShaderType(CStandardMaterial::kShaderLegacy);
  EXPECT_EQ(m->PbrSubtype, 0);
}

// Every member the record carries survives a save and a load, the texture
// and link references come back, and a second save gives the same bytes.
TEST(StandardMaterial, SaveLoadSaveKeepsEveryMemberAndTheBytes) {
  MaterialCreators();
  // Made in the order the save collects them, so that the ids a load hands
  // out match the saved ones.
  ResetUniqueIDs(7000);
  CPointer<CStandardMaterial> m(new CStandardMaterial);
  CPointer<CTextureMap> diffuse(new CTextureMap), ao(new CTextureMap), link(new CTextureMap),
      wrinkle(new CTextureMap);
  CPointer<CShaderVars> vars(new CShaderVars);
  m->SetName(u"Skin");
  diffuse->SetName(u"D");
  ao->SetName(u"AO");
  link->SetName(u"Link");
  wrinkle->SetName(u"Wrinkle");
  vars->SetName(u"Vars");
  ASSERT_EQ(m->SetTexture(TC_DIFFUSE, diffuse.Get()), QV_OK);
  ASSERT_EQ(m->SetTexture(TC_AO, ao.Get()), QV_OK);
  m->SetSubstanceLink(link.Get());
  m->SetWrinkle(wrinkle.Get());
  m->SetShaderVars(vars.Get());
  m->SetMirrorRef(diffuse.Get());
  m->Filter = {0.1f, 0.2f, 0.3f};
  m->DimMult = 7.0f;
  m->TexUvTranslate[5] = {0.5f, -0.5f};
  m->TexUvRotate[12] = 1.25f;
  m->TextureWeight[3] = 0.3f;
  m->DiffTexBlend = CStandardMaterial::TBT_Overlay;
  m->VxgiSpecularConeFactor = true;
  m->MaskSliderValue[2] = {1.0f, 2.0f, 3.0f};
  m->PbrSubtype = 5;
  m->DepthBias = 3.5f;
  m->Roughness = {0.1f, 0.2f};
  m->MirrorPlane = {1, 2, 3, 4};
  m->MirrorBlur = 9;
  m->VectorDisplacement = true;
  m->Validate();
  const Bytes first = SaveRoot(m.Get());
  ASSERT_FALSE(first.empty());

  CStream loaded;
  ResetUniqueIDs(7000);
  CStandardMaterial* back = LoadMaterial(loaded, first);
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(back->NameRef(), u"Skin");
  EXPECT_EQ(back->Filter.z, 0.3f);
  EXPECT_EQ(back->DimMult, 7.0f);
  EXPECT_EQ(back->TexUvTranslate[5], (MaterialVec2{0.5f, -0.5f}));
  EXPECT_EQ(back->TexUvRotate[12], 1.25f);
  EXPECT_EQ(back->TextureWeight[3], 0.3f);
  EXPECT_EQ(back->DiffTexBlend, CStandardMaterial::TBT_Overlay);
  EXPECT_TRUE(back->VxgiSpecularConeFactor);
  EXPECT_EQ(back->MaskSliderValue[2], (std::vector<float>{1, 2, 3}));
  EXPECT_TRUE(back->MaskSliderValue[0].empty());
  EXPECT_EQ(back->PbrSubtype, 1) << "a stored 5 (Head) shows as Subsurface";
  EXPECT_EQ(back->LoadedPbrSubtype, 5);
  EXPECT_EQ(back->DepthBias, 3.5f);
  EXPECT_EQ(back->Roughness, (MaterialVec2{0.1f, 0.2f}));
  EXPECT_EQ(back->MirrorPlane, (MaterialVec4{1, 2, 3, 4}));
  EXPECT_EQ(back->MirrorBlur, 9);
  EXPECT_TRUE(back->VectorDisplacement);
  EXPECT_FALSE(back->IsValid()) << "validity is not saved";
  ASSERT_NE(back->GetTexture(TC_DIFFUSE), nullptr);
  EXPECT_EQ(back->GetTexture(TC_DIFFUSE)->NameRef(), u"D");
  ASSERT_NE(back->GetTexture(TC_AO), nullptr);
  EXPECT_EQ(back->GetTexture(TC_AO)->NameRef(), u"AO");
  EXPECT_EQ(back->GetTexture(TC_BUMP), nullptr);
  ASSERT_NE(back->GetSubstanceLink(), nullptr);
  EXPECT_EQ(back->GetSubstanceLink()->NameRef(), u"Link");
  ASSERT_NE(back->GetWrinkle(), nullptr);
  EXPECT_EQ(back->GetWrinkle()->NameRef(), u"Wrinkle");
  ASSERT_NE(back->GetShaderVars(), nullptr);
  EXPECT_EQ(back->GetShaderVars()->NameRef(), u"Vars");
  EXPECT_EQ(back->GetMirrorRef(), back->GetTexture(TC_DIFFUSE));
  // The stored 5 is written back as 1; every other byte is the same.
  m->PbrSubtype = 1;
  EXPECT_EQ(SaveRoot(back), SaveRoot(m.Get()));
}

// The record holds 282 fixed bytes, 32 per channel and the mask arrays.
TEST(StandardMaterial, RecordSizeFollowsTheLayout) {
  MaterialCreators();
  CPointer<CStandardMaterial> m(new CStandardMaterial);
  CPointer<CTextureMap> map(new CTextureMap);  // the world-object part plus 12 bytes
  m->SetName(u"A");
  map->SetName(u"A");
  const std::uint32_t base = map->GetDiskSize() - 12;
  EXPECT_EQ(m->GetDiskSize(), base + 282 + 13 * 32 + 4 * 4);
  m->MaskSliderValue[1] = {1, 2, 3, 4, 5};
  EXPECT_EQ(m->GetDiskSize(), base + 282 + 13 * 32 + 4 * 4 + 5 * 4);
}

struct VersionCase {
  std::uint32_t Version;
  RecordValues Values;
  std::int32_t ShaderType;
  bool ConeFactor;
  std::uint8_t Subtype, LoadedSubtype;
  float DepthBias;
  std::int32_t MirrorBlur;
  float MirrorWeight;
};

class StandardMaterialVersions : public testing::TestWithParam<VersionCase> {};

// Records of older class versions, written field by field from the layout
// table, load with the fields of their version and the defaults elsewhere.
TEST_P(StandardMaterialVersions, OlderRecordLoads) {
  MaterialCreators();
  const VersionCase& c = GetParam();
  CStream s;
  Result r = QV_OK;
  CStandardMaterial* m = LoadMaterial(s, MaterialStream(c.Version, c.Values), &r);
  ASSERT_EQ(r, QV_OK) << c.Version;
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m->Diffuse.y, 0.5f);
  EXPECT_EQ(m->DimMult, 4.5f) << "the skipped words before 2.08 are passed over";
  EXPECT_EQ(m->Threshold, 0.45f);
  EXPECT_EQ(m->TexUvRotate[12], 0.01f * 12);
  EXPECT_EQ(m->TextureCount, 13u);
  EXPECT_EQ(m->GetShaderType(), c.ShaderType);
  EXPECT_EQ(m->VxgiSpecularConeFactor, c.ConeFactor);
  EXPECT_EQ(m->PbrSubtype, c.Subtype);
  EXPECT_EQ(m->LoadedPbrSubtype, c.LoadedSubtype);
  EXPECT_EQ(m->DepthBias, c.DepthBias);
  EXPECT_EQ(m->MirrorBlur, c.MirrorBlur);
  EXPECT_EQ(m->MirrorWeight, c.MirrorWeight);
  EXPECT_EQ(m->VectorDisplacement, c.Version >= 209);
  EXPECT_EQ(m->MaskSliderValue[3].size(), (c.Version >= 224 && c.Version != 225) ? 3u : 0u);
  // The last fields each version holds, so that a step read short shows.
  EXPECT_EQ(m->ForceWriteDepth, c.Version >= 222);
  EXPECT_EQ(m->VxgiOpacityThreshold, c.Version >= 220 ? 0.35f : 0.3f);
  EXPECT_EQ(m->Lerp, c.Version >= 228 ? 0.8f : 0.85f);
  EXPECT_EQ(m->IOR, c.Version >= 228 ? 1.45f : 1.5f);
  EXPECT_EQ(m->MirrorPlane[3], c.Version >= 232 ? 2.0f : 0.0f);
}

RecordValues With(float cone, std::int32_t subtype, float bias) {
  RecordValues r;
  r.ConeFactor = cone;
  r.Subtype = subtype;
  r.DepthBias = bias;
  return r;
}

INSTANTIATE_TEST_SUITE_P(
    Layouts, StandardMaterialVersions,
    testing::Values(
        // Before 2.14 the shading model is Legacy; before 2.28 DepthBias is 2.2.
        VersionCase{207, {}, 1, false, 0, 0, 2.2f, 0, 1.0f},
        VersionCase{213, {}, 1, false, 0, 0, 2.2f, 0, 1.0f},
        // 2.20: the cone factor is a float, above 0.5 is true.
        VersionCase{220, With(0.7f, 4, 3), 0, true, 0, 0, 2.2f, 0, 1.0f},
        VersionCase{220, With(0.5f, 4, 3), 0, false, 0, 0, 2.2f, 0, 1.0f},
        VersionCase{223, {}, 0, true, 0, 0, 2.2f, 0, 1.0f},
        // 2.25: no mask arrays, the subtype before the wrinkle; 6 shows as 1.
        VersionCase{225, With(0, 6, 3), 0, true, 1, 6, 2.2f, 0, 1.0f},
        VersionCase{226, {}, 0, true, 0, 0, 2.2f, 0, 1.0f},
        // 2.29: older shader-variable records and the texture table.
        VersionCase{229, With(0, 3, 0.0f), 0, true, 3, 3, 2.2f, 0, 1.0f},
        VersionCase{235, With(0, 2, 5e-6f), 0, true, 2, 2, 2.2f, 0, 0.55f},
        // 2.38 skips seven bytes after MirrorWeight; 2.40 has no MirrorBlur.
        VersionCase{238, With(0, 2, -0.00001f), 0, true, 2, 2, -0.00001f, 0, 0.55f},
        VersionCase{240, {}, 0, true, 4, 4, 3.0f, 0, 0.55f},
        VersionCase{241, {}, 0, true, 4, 4, 3.0f, 6, 0.55f}));

// Records of 2.27 to 2.29 with older shader-variable values make shader
// variables named by the stored subtype; 2.29's texture table gives their
// channels. Without values the material gets none.
TEST(StandardMaterial, OlderShaderRecordsMakeShaderVariables) {
  MaterialCreators();
  for (std::uint32_t v : {227u, 228u, 229u}) {
    CStream s;
    Result r = QV_OK;
    CStandardMaterial* m = LoadMaterial(s, MaterialStream(v, With(0, 3, 3)), &r);
    ASSERT_EQ(r, QV_OK) << v;
    ASSERT_NE(m, nullptr);
    CShaderVars* vars = m->GetShaderVars();
    ASSERT_NE(vars, nullptr) << v;
    ASSERT_EQ(vars->Variables().size(), 2u);
    EXPECT_EQ(vars->Variables()[0].Name, u"TangentVectorColor");
    EXPECT_EQ(vars->Variables()[0].Value[0], 0.5f);
    EXPECT_EQ(vars->Variables()[1].Name, u"Diffuse_Strength");
    EXPECT_EQ(vars->Variables()[1].Kind, 2) << "an older kind 3";
    EXPECT_TRUE(vars->IsActive());
    EXPECT_EQ(vars->HasTexture(3), v == 229) << v;
    EXPECT_EQ(vars->GetTexture(3), nullptr);
    EXPECT_EQ(m->Lerp, v >= 228 ? 0.8f : 0.85f) << "the fields after the records are in place";
  }
  RecordValues none;
  none.LegacyValues = 0;
  CStream s;
  CStandardMaterial* m = LoadMaterial(s, MaterialStream(229, none));
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m->GetShaderVars(), nullptr);
}

// Leaving the PBR shader type switches active shader variables off; the
// comparison of two materials compares their shader variables' content.
TEST(StandardMaterial, ShaderVariablesFollowTheShaderTypeAndCompareByContent) {
  CPointer<CStandardMaterial> a(new CStandardMaterial), b(new CStandardMaterial);
  CPointer<CShaderVars> va(new CShaderVars), vb(new CShaderVars);
  va->SetName(u"QVSkin");
  vb->SetName(u"QVSkin");
  a->SetShaderVars(va.Get());
  EXPECT_FALSE(a->IsSameMaterial(b.Get())) << "only one has shader variables";
  b->SetShaderVars(vb.Get());
  EXPECT_TRUE(a->IsSameMaterial(b.Get())) << "equal content, two objects";
  vb->SetName(u"QVHead");
  EXPECT_FALSE(a->IsSameMaterial(b.Get()));
  vb->SetName(u"QVSkin");
  b->Lerp = 0.1f;
  EXPECT_FALSE(a->IsSameMaterial(b.Get())) << "the scatter record counts with shader variables";

  a->SetShaderType(CStandardMaterial::kShaderPbr);
  va->SetActive(true);
  va->SetModified(false);
  va->SetRefresh(false);
  a->SetShaderType(CStandardMaterial::kShaderLegacy);
  EXPECT_FALSE(va->IsActive());
  EXPECT_TRUE(va->IsModified());
  EXPECT_TRUE(va->NeedsRefresh());
}

// A record with 12 channels: channel 12 keeps its defaults and the count is
// 13 after resolving.
TEST(StandardMaterial, FewerChannelsKeepTheDefaultsOfTheRest) {
  MaterialCreators();
  RecordValues r;
  r.Channels = 12;
  CStream s;
  CStandardMaterial* m = LoadMaterial(s, MaterialStream(241, r));
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m->TextureCount, 13u);
  EXPECT_EQ(m->TextureWeight[12], 1.0f);
  EXPECT_EQ(m->TexUvScale[12], (MaterialVec2{1.0f, 1.0f}));
  EXPECT_EQ(m->TexUvRotate[12], 0.0f);
  EXPECT_EQ(m->TextureWeight[11], 0.5f);
}

// Damaged and too-new records answer codes and never read past the data.
TEST(StandardMaterial, DamagedRecordsAnswerCodes) {
  MaterialCreators();
  {
    RecordValues r;
    r.Channels = 14;  // more than the channels a material holds
    CStream s;
    Result answer = QV_OK;
    EXPECT_EQ(LoadMaterial(s, MaterialStream(241, r), &answer), nullptr);
    EXPECT_EQ(answer, QV_E_BAD_DATA);
  }
  {
    CStream s;
    Result answer = QV_OK;
    EXPECT_EQ(LoadMaterial(s, MaterialStream(242), &answer), nullptr);
    EXPECT_EQ(answer, QV_E_TOO_NEW);
  }
  {
    // A mask array count far past the record.
    RecordValues r;
    r.FirstMaskCount = 0x7FFFFFFF;
    CStream s;
    Result answer = QV_OK;
    EXPECT_EQ(LoadMaterial(s, MaterialStream(241, r), &answer), nullptr);
    EXPECT_EQ(answer, QV_E_BAD_DATA);
  }
  {
    // A record cut short.
    B rec = MaterialRecord(241);
    rec.v.resize(rec.v.size() - 30);
    CStream s;
    Result answer = QV_OK;
    EXPECT_EQ(LoadMaterial(s,
                           stream_bytes::CurrentStream({{rtti::CStandardMaterial.ClassId, 241}},
                                                       rtti::CStandardMaterial.ClassId, rec, u"M"),
                           &answer),
              nullptr);
    EXPECT_TRUE(Failed(answer));
  }
}

// The legacy reader: version chunks for each level, TwoSided first and no
// weights below 2.00, 4-byte ids up to 2.01.
TEST(StandardMaterial, LegacyRecordsLoad) {
  MaterialCreators();
  for (std::uint32_t minor : {99u, 7u}) {
    const std::uint32_t v = minor == 99 ? 199 : 207;
    B rec = stream_bytes::OlderBaseAndTelra(5, u"Old");
    rec.U32(2).U32(0).U32(2).U32(0);  // CMaterialBase, CMaterial
    rec.U32(v / 100).U32(v % 100);
    if (v < 200) rec.U8(1);
    rec.Floats({0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f, 0.7f, 0.8f, 0.9f, 0, 0, 0});
    rec.Floats({0.25f, 0.75f, 0.125f, 0.5f}).U32(0).Floats({1, 2, 3, 4}).U32(0);
    if (v >= 200) rec.U8(1);
    rec.U32(13);
    for (int i = 0; i < 13; ++i) v >= 202 ? rec.U64(0) : rec.U32(0);
    if (v >= 200)
      for (int i = 0; i < 13; ++i) rec.F32(0.5f);
    if (v >= 201) {
      for (int i = 0; i < 13; ++i) rec.Floats({0.25f, 0.5f});
      for (int i = 0; i < 13; ++i) rec.Floats({2, 2});
    }
    if (v >= 203) rec.I32(1);
    if (v >= 204)
      for (int i = 0; i < 13; ++i) rec.F32(0.75f);
    if (v >= 205) rec.U8(1).F32(0.6f);
    if (v >= 206) rec.F32(0.4f);
    if (v >= 207) rec.U8(1).Floats({5, 6, 7}).Floats({0, 0, 0}).F32(0.3f);
    CStream s;
    Result answer = QV_OK;
    CStandardMaterial* m = LoadMaterial(s, stream_bytes::OlderStream("CStandardMaterial", rec), &answer);
    ASSERT_EQ(answer, QV_OK) << v;
    ASSERT_NE(m, nullptr);
    EXPECT_TRUE(m->TwoSided);
    EXPECT_EQ(m->DimMult, 4.0f);
    EXPECT_EQ(m->GetShaderType(), CStandardMaterial::kShaderLegacy);
    EXPECT_EQ(m->PbrSubtype, 0);
    if (v == 199) {
      EXPECT_EQ(m->TextureWeight[TC_GLOW], 0.2f);
      EXPECT_EQ(m->TextureWeight[TC_REFRACTION], 0.0f);
      EXPECT_EQ(m->TextureWeight[TC_DIFFUSE], 1.0f);
      EXPECT_EQ(m->ShadowRefValue, 0.2f);
      EXPECT_EQ(m->TexUvScale[0], (MaterialVec2{1, 1}));
    } else {
      EXPECT_EQ(m->TextureWeight[TC_GLOW], 0.5f);
      EXPECT_EQ(m->TexUvScale[0], (MaterialVec2{2, 2}));
      EXPECT_EQ(m->TexUvRotate[3], 0.75f);
      EXPECT_EQ(m->DiffTexBlend, 1);
      EXPECT_EQ(m->ShadowRefValue, 0.4f);
      EXPECT_EQ(m->Threshold, 0.3f);
    }
  }
  // A class version above 2.41 in the chunk is refused.
  B rec = stream_bytes::OlderBaseAndTelra(5, u"New");
  rec.U32(2).U32(0).U32(2).U32(0).U32(2).U32(42);
  CStream s;
  Result answer = QV_OK;
  EXPECT_EQ(LoadMaterial(s, stream_bytes::OlderStream("CStandardMaterial", rec), &answer), nullptr);
  EXPECT_EQ(answer, QV_E_TOO_NEW);
}

TEST(StandardMaterial, SameMaterialComparesLookAndTextures) {
  CPointer<CStandardMaterial> a(new CStandardMaterial), b(new CStandardMaterial);
  a->SetName(u"M");
  b->SetName(u"M");
  EXPECT_TRUE(a->IsSameMaterial(b.Get()));
  b->SetName(u"N");
  EXPECT_FALSE(a->IsSameMaterial(b.Get()));
  b->SetName(u"M");
  // Legacy materials that differ only in the subtype are the same; PBR ones are not.
  b->PbrSubtype = 3;
  EXPECT_TRUE(a->IsSameMaterial(b.Get()));
  a->SetShaderType(CStandardMaterial::kShaderPbr);
  b->SetShaderType(CStandardMaterial::kShaderPbr);
  b->PbrSubtype = 3;
  EXPECT_FALSE(a->IsSameMaterial(b.Get()));
  b->PbrSubtype = 0;
  CPointer<CTextureMap> map(new CTextureMap);
  a->SetTexture(TC_DIFFUSE, map.Get());
  EXPECT_FALSE(a->IsSameMaterial(b.Get()));
  b->SetTexture(TC_DIFFUSE, map.Get());
  EXPECT_TRUE(a->IsSameMaterial(b.Get()));
  a->Opacity = std::nanf("");
  EXPECT_FALSE(a->IsSameMaterial(a.Get()));
}

// Clone shares textures; CloneWithMap clones them once per map; CopyTo
// hands the target's previous textures to the displaced list.
TEST(StandardMaterial, CloneAndCopyHandleTheTextures) {
  CPointer<CStandardMaterial> m(new CStandardMaterial);
  CPointer<CTextureMap> map(new CTextureMap);
  m->SetTexture(TC_DIFFUSE, map.Get());
  m->SetTexture(TC_OPACITY, map.Get());
  m->LoadedPbrSubtype = 5;
  CPointer<CBase> clone;
  ASSERT_EQ(m->Clone(clone), QV_OK);
  auto* c = ObjectCast<CStandardMaterial>(clone.Get());
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->GetTexture(TC_DIFFUSE), map.Get());
  EXPECT_EQ(c->LoadedPbrSubtype, 0);

  CloneMap cloneMap;
  CPointer<CBase> deep;
  ASSERT_EQ(m->CloneWithMap(deep, cloneMap, nullptr), QV_OK);
  auto* d = ObjectCast<CStandardMaterial>(deep.Get());
  ASSERT_NE(d, nullptr);
  ASSERT_NE(d->GetTexture(TC_DIFFUSE), nullptr);
  EXPECT_NE(d->GetTexture(TC_DIFFUSE), map.Get());
  EXPECT_EQ(d->GetTexture(TC_DIFFUSE), d->GetTexture(TC_OPACITY));

  CPointer<CStandardMaterial> target(new CStandardMaterial);
  CPointer<CTextureMap> old(new CTextureMap);
  target->SetTexture(TC_DIFFUSE, old.Get());
  target->Validate();
  m->Shininess = 0.125f;
  std::vector<CPointer<CBase>> displaced;
  ASSERT_EQ(m->CopyTo(target.Get(), displaced), QV_OK);
  EXPECT_EQ(target->GetTexture(TC_DIFFUSE), map.Get());
  EXPECT_EQ(target->Shininess, 0.125f);
  EXPECT_TRUE(target->IsValid()) << "the target keeps its own validity";
  ASSERT_EQ(displaced.size(), 1u);
  EXPECT_EQ(displaced[0].Get(), old.Get());
  CPointer<CTextureMap> other(new CTextureMap);
  EXPECT_EQ(m->CopyTo(other.Get(), displaced), QV_E_BAD_DATA);
}

// The mirror reference holds no count and empties when its object dies.
TEST(StandardMaterial, MirrorReferenceForgetsADestroyedObject) {
  CPointer<CStandardMaterial> m(new CStandardMaterial);
  {
    CPointer<CTextureMap> mirror(new CTextureMap);
    m->SetMirrorRef(mirror.Get());
    EXPECT_EQ(mirror->GetRefCount(), 1);
    EXPECT_EQ(m->GetMirrorRef(), mirror.Get());
  }
  EXPECT_EQ(m->GetMirrorRef(), nullptr);
}

// The material controls write light values, weights and UV transforms into
// the material and invalidate it.
TEST(StandardMaterial, MaterialControlsWriteIntoIt) {
  CPointer<CStandardMaterial> m(new CStandardMaterial);
  m->Validate();
  CPointer<CMaterialDataControl> data(new CMaterialDataControl);
  data->Ambient = CVector3<float>(0.1f, 0.2f, 0.3f);
  data->SelfIllum = 0.4f;
  data->Opacity = 0.5f;
  data->TextureWeights.fill(0.25f);
  ASSERT_EQ(m->AddControl(data.Get()), QV_OK);
  ASSERT_EQ(data->ApplyData(), QV_OK);
  EXPECT_EQ(m->Ambient.z, 0.3f);
  EXPECT_EQ(m->SelfIllum, 0.4f);
  EXPECT_EQ(m->Opacity, 0.5f);
  EXPECT_EQ(m->TextureWeight[12], 0.25f);
  EXPECT_FALSE(m->IsValid());
  m->RemoveControl(data.Get());

  CPointer<CMaterialUvBaseControl> uv(new CMaterialUvBaseControl);
  uv->Channels[3].Translate[0] = 0.5f;
  uv->Channels[3].Scale[1] = 2.0f;
  uv->Channels[3].Rotate = 1.5f;
  ASSERT_EQ(m->AddControl(uv.Get()), QV_OK);
  ASSERT_EQ(uv->ApplyData(), QV_OK);
  EXPECT_EQ(m->TexUvTranslate[3], (MaterialVec2{0.5f, 0.0f}));
  EXPECT_EQ(m->TexUvScale[3], (MaterialVec2{0.0f, 2.0f}));
  EXPECT_EQ(m->TexUvRotate[3], 1.5f);
  m->RemoveControl(uv.Get());
  EXPECT_EQ(m->SetTextureWeight(13, 1.0f), QV_E_RANGE);
}

// Marks reach the textures; the mirror reference follows a clone map.
TEST(StandardMaterial, MarksAndMirrorRemapping) {
  CPointer<CStandardMaterial> m(new CStandardMaterial);
  CPointer<CTextureMap> map(new CTextureMap), image(new CTextureMap);
  map->SetSource(image.Get());
  m->SetTexture(TC_GLOW, map.Get());
  EXPECT_FALSE(m->MarkByIdSet({12345}));
  EXPECT_TRUE(m->MarkByIdSet({image->GetNorqID()}));
  EXPECT_TRUE(m->IsMarked());
  EXPECT_TRUE(map->IsMarked());
  m->ClearMarks();
  EXPECT_FALSE(map->IsMarked());

  EXPECT_EQ(m->RemapReferences({}), QV_OK) << "no mirror reference";
  CPointer<CTextureMap> mirror(new CTextureMap), replacement(new CTextureMap);
  m->SetMirrorRef(mirror.Get());
  EXPECT_EQ(m->RemapReferences({}), static_cast<Result>(0x80030001u));
  EXPECT_EQ(m->GetMirrorRef(), mirror.Get());
  CloneMap remap{{mirror.Get(), replacement.Get()}};
  EXPECT_EQ(m->RemapReferences(remap), QV_OK);
  EXPECT_EQ(m->GetMirrorRef(), replacement.Get());
  EXPECT_EQ(m->RelinkByName(nullptr), QV_E_INVALID_ARG);
}

// Records the names a description reports, in order.
struct NameRecorder : IMemberVisitor {
  std::vector<std::u16string> Names;
  void BeginGroup(const WString& t) override { Names.push_back(u"group " + t); }
  void MemberBool(const WString& n, bool*, bool readOnly) override { Names.push_back(readOnly ? n + u" (read-only)" : n); }
  void MemberFloat(const WString& n, float*, bool) override { Names.push_back(n); }
  void MemberEnum(const WString& n, std::int32_t*, const WString* names, std::int32_t count, bool) override {
    Names.push_back(n + u" " + names[count - 1]);
  }
  bool Has(const std::u16string& n) const { return std::find(Names.begin(), Names.end(), n) != Names.end(); }
};

TEST(StandardMaterial, DescriptionUsesTheSystemNames) {
  CPointer<CStandardMaterial> m(new CStandardMaterial);
  NameRecorder r;
  m->DescribeMembers(r);
  ASSERT_FALSE(r.Names.empty());
  EXPECT_EQ(r.Names.front(), u"group CStandardMaterial Member");
  for (const char16_t* n : {u"Valid (read-only)", u"Vxgi Supersamping", u"DiffTexBlend TBT_Overlay",
                            u"ShaderType Legacy", u"group SubdivisionSettings", u"group ScatterParam",
                            u"Vxgi transparent material cone tracing scale", u"TexUvRotate"})
    EXPECT_TRUE(r.Has(n)) << std::string(n, n + std::char_traits<char16_t>::length(n));
  CPointer<CNormalBumpTex> bump(new CNormalBumpTex);
  NameRecorder b;
  bump->DescribeMembers(b);
  EXPECT_EQ(b.Names.front(), u"group CNormalBumpTex Member");
  EXPECT_TRUE(b.Has(u"InverY"));
}

}  // namespace
