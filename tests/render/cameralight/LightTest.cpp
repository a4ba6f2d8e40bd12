// The lights: record sizes and defaults, a saved tree that loads back to the
// same bytes, every step of the stored version ladder (records written here
// from the layout, not by Save), copies between kinds and the world vectors.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "../../engine/character/ByteStream.h"
#include "SceneFixtures.h"
#include "StreamBytes.h"
#include "qv/cameralight/CameraControls.h"
#include "qv/cameralight/ImageLight.h"
#include "qv/cameralight/Light.h"
#include "qv/object/MemberVisitor.h"
#include "qv/uniqueid/UniqueId.h"

namespace QV {
namespace {

using qvtest::ByteStream;
using qvtest::Bytes;

// Copies the float's representation, so a default can be compared bit for bit. An ordinary
// comparison would take 0x80000000, negative zero, as equal to 0.0f.
std::uint32_t Bits(float f) {
  std::uint32_t u = 0;
  std::memcpy(&u, &f, 4);
  return u;
}

// Saves the object by itself, with no stream passed along, and compares GetDiskSize with the bytes
// really written, so each caller checks the size too. It uses EXPECT because an ASSERT needs a
// function that returns void.
Bytes Saved(const CBase& object) {
  ByteStream out;
  EXPECT_EQ(object.Save(out, nullptr), QV_OK);
  EXPECT_EQ(object.GetDiskSize(), out.Data.size());
  return out.Data;
}

TEST(Light, KindsHaveTheirDefaultsAndRecordSizes) {
  CPointLight point;
  CSpotLight spot;
  CDirectionalLight directional;
  EXPECT_EQ(point.GetLightType(), 2);
  EXPECT_EQ(spot.GetLightType(), 3);
  EXPECT_EQ(directional.GetLightType(), 1);
  EXPECT_FALSE(point.GiActive);
  EXPECT_TRUE(spot.GiActive);
  EXPECT_EQ(spot.NvvlTessellationLevel, 1u);
  EXPECT_EQ(point.NvvlTessellationLevel, 64u);
  EXPECT_EQ(Bits(point.ShadowBias), 0xB8D1B717u);
  EXPECT_EQ(Bits(point.Range), 0x5C11AFB4u);
  EXPECT_EQ(Bits(spot.Phi), 0x3FC90FDBu);
  // The default x is negative zero. The sign bit is part of the saved bytes, so it is compared as
  // bits.
  EXPECT_EQ(Bits(directional.Direction.x), 0x80000000u);
  // The records differ by their kinds' parts alone.
  const std::size_t p = Saved(point).size(), s = Saved(spot).size(), d = Saved(directional).size();
  // The parts common to all lights cancel out in the subtraction. The point light's 52 bytes are
  // Location 12, four range terms 16, Direction 12 and Tangent 12; the directional light's 13 are
  // Direction 12 and one byte for the toon switch.
  EXPECT_EQ(p - d, 52u - 13u);
  EXPECT_EQ(s - d, 69u - 13u);
  // Photometric bytes and their name add exactly their lengths.
  point.IesData = {1, 2, 3};
  // Two UTF-16 units take 4 bytes. The length fields are in the empty record already, so the
  // record grows by 3 + 4 = 7 bytes.
  point.IesFileName = u"ab";
  EXPECT_EQ(Saved(point).size(), p + 3 + 4);
}

TEST(Light, SavedTreeLoadsBackToTheSameBytes) {
  RegisterCameraLightClasses();
  scene_test::Creators();
  // The id counter is set to the same value here and again before loading, so that numbering
  // cannot make the two saves differ in the last comparison.
  ResetUniqueIDs(5000);
  CPointer<CNode> root(new CNode);
  auto* spot = new CSpotLight;
  // The raw pointer stays in use after AttachChild to fill in the fields; the test does not delete
  // it, as the tree holds the light from here on.
  ASSERT_EQ(root->AttachChild(spot), QV_OK);
  spot->Rgb = CVector3<float>(0.5f, 0.25f, 1.0f);
  spot->IesData = {9, 8, 7, 6};
  spot->IesFileName = u"lamp.ies";
  spot->NvvlAttenuation[3] = 0.75f;
  spot->Start = 3.0f;
  spot->ToonShading = true;
  // This node is not a child of the root. It can reach the saved bytes through the light's
  // reference alone, so finding it after loading shows that the save follows that reference.
  spot->AttachedObject.Reset(new CNode);
  auto* directional = new CDirectionalLight;
  directional->ToonShading = true;
  ASSERT_EQ(root->AttachChild(directional), QV_OK);

  const Bytes first = scene_test::SaveRoot(root.Get());
  ASSERT_FALSE(first.empty());
  CStream loaded;
  ResetUniqueIDs(5000);
  ASSERT_EQ(scene_test::ReadStream(loaded, first), QV_OK);
  auto* back = ObjectCast<CNode>(loaded.GetRootNode(0));
  ASSERT_NE(back, nullptr);
  // Children come back in the order they were attached: the spot light is child 0 and the
  // directional light child 1.
  auto* again = ObjectCast<CSpotLight>(back->GetChild(0));
  ASSERT_NE(again, nullptr);
  // The fields are checked one by one because equal bytes are not enough: a field that Save left
  // out would be absent from both saves, and they would still match.
  EXPECT_EQ(again->IesData, (std::vector<std::uint8_t>{9, 8, 7, 6}));
  EXPECT_EQ(again->IesFileName, u"lamp.ies");
  EXPECT_EQ(again->NvvlAttenuation[3], 0.75f);
  EXPECT_EQ(again->Start, 3.0f);
  EXPECT_TRUE(again->ToonShading);
  EXPECT_NE(ObjectCast<CNode>(again->AttachedObject.Get()), nullptr);
  EXPECT_TRUE(ObjectCast<CDirectionalLight>(back->GetChild(1))->ToonShading);
  EXPECT_EQ(first, scene_test::SaveRoot(back));
}

// A light record of stored class version v, written from the layout: every
// value the version holds carries a marker of its own.
stream_bytes::B LightRecord(std::int32_t v) {
  // The order of the calls is the order on disk, and a value has no tag to find it by. A missing
  // or extra byte shifts everything after it, so a new version's fields have to go exactly where
  // the reader expects them.
  stream_bytes::B b;
  b.Floats({0.1f, 0.2f, 0.3f}).F32(2.0f).U8(0);  // Rgb, Multiplier, CastShadow
  // Zero is written because the default is true: the 2.01 case, which has no such byte, expects
  // Illuminate to be set.
  if (v >= 202) b.U8(0);                         // Illuminate
  if (v >= 203) b.F32(0.4f);                     // DarkenShadowStrength
  if (v >= 204) b.U8(0);                         // GiActive
  // The byte count comes first, then that many bytes, then the name. The 2.05 case reads this back
  // as {5, 6} and "f".
  if (v >= 205) b.U32(2).U8(5).U8(6).Wide(u"f");  // IesData, IesFileName
  if (v >= 206) b.U8(1).U8(1);                   // m_bTransmission, m_bInverseSquare
  if (v >= 207) b.U32(512).F32(-0.5f);
  if (v >= 208) b.U8(1).Floats({3.0f, 4.0f});
  if (v >= 209) b.U8(0).U32(7);
  if (v >= 210) b.U8(1).Floats({5.0f, 6.0f, 7.0f}).U64(0);  // ... AttachedObject (none)
  if (v >= 211) b.U8(1);
  // The zero matters. The 2.09 and 2.11 cases expect ExtraShadowSetting to be true with no byte
  // stored, so a false at 2.12 can only come from this byte.
  if (v >= 212) b.U8(0);  // m_bExtraShadowSetting
  if (v >= 213) b.Floats({0.7f, 0.8f, 0.9f});
  if (v >= 214) {
    b.U8(1);
    // Up to 2.19 this block holds 24 more bytes that the light does not keep: 8 here, 12 in the
    // three -1 values and 4 in the word after 11. If a reader failed to skip the -1 values,
    // NvvlMediumDensity would come out as -1 instead of 11.
    if (v <= 219) b.U32(0xDEAD).U32(0xBEEF);
    b.Floats({0.6f, 0.5f, 0.4f});
    if (v <= 219) b.Floats({-1.0f, -1.0f, -1.0f});
    b.F32(11.0f);
    if (v <= 219) b.U32(0xDEAD);
    b.F32(0.55f).I32(42).F32(0.25f);
  }
  // Two bytes that 2.15 and 2.16 hold and their neighbours do not. The 2.16 and 2.17 cases both
  // expect the level 16 that follows, one with these bytes before it and one without.
  if (v == 215 || v == 216) b.U8(9).U8(9);
  if (v >= 216) b.U32(16);
  if (v >= 218) b.I32(2).F32(0.03f).F32(0.02f);
  // 2.19 alone has this word. It stands just before the place where the attenuation starts in
  // later versions.
  if (v == 219) b.U32(0xDEAD);
  // The newer version has to be tested first, since 223 also satisfies v >= 220. From 2.23 four
  // attenuation values are stored, from 2.20 to 2.22 a single one, and before that none.
  if (v >= 223)
    b.Floats({0.5f, 0.6f, 0.7f, 0.8f});
  else if (v >= 220)
    b.F32(0.9f);
  if (v >= 221) b.F32(2.5f).U8(0);
  // Before 2.22 no intensity is stored. The 2.21 case expects 2, the number this record holds for
  // Multiplier, while the 2.23 case expects the 6 written here.
  if (v >= 222) b.F32(6.0f);
  return b;
}

// The spatial part of a current record, as a default point light saves it.
stream_bytes::B SpatialPart() {
  // Cuts the spatial part out of a real save rather than writing it by hand, so it follows the
  // current layout of that part.
  const Bytes all = Saved(CPointLight());
  // These 32 bytes are the base part at the front of a saved record, which the records built here
  // do not include.
  const std::size_t basePart = 8 + 4 + 8 + 4 + 8;
  stream_bytes::B b;
  // From the end come off the point light's 52 bytes and the light's 160, which is the 2.23 part
  // with no photometric bytes and an empty name. Both numbers must change when those parts grow.
  // The subtraction is unsigned, so the save must be at least 212 bytes long.
  for (std::size_t i = basePart; i < all.size() - 160 - 52; ++i) b.U8(all[i]);
  return b;
}

TEST(Light, EveryStoredVersionOfTheLadderLoads) {
  RegisterCameraLightClasses();
  struct Case {
    std::int32_t Version;
    std::function<void(const CPointLight&)> Check;
  };
  // The versions are picked around the steps of the ladder. A check looks either for a marker that
  // the version stores or for the default of a field that arrived later.
  const Case cases[] = {
      {201,
       [](const CPointLight& l) {
         EXPECT_EQ(l.Multiplier, 2.0f);
         EXPECT_TRUE(l.GiActive == false) << "the point light's own default";
         EXPECT_TRUE(l.Illuminate);
         EXPECT_FALSE(l.InverseSquare);
       }},
      {205,
       [](const CPointLight& l) {
         EXPECT_EQ(l.IesData, (std::vector<std::uint8_t>{5, 6}));
         EXPECT_EQ(l.IesFileName, u"f");
         EXPECT_FALSE(l.Transmission);
         EXPECT_FALSE(l.InverseSquare);
         EXPECT_FALSE(l.ExtraShadowSetting);
       }},
      {209,
       [](const CPointLight& l) {
         EXPECT_EQ(l.ShadowBlurScale, 7u);
         EXPECT_FALSE(l.IsTube);
         EXPECT_TRUE(l.ExtraShadowSetting);
       }},
      {211,
       [](const CPointLight& l) {
         EXPECT_TRUE(l.ExtraShadowSetting) << "set without a byte";
         EXPECT_TRUE(l.UseIndividualShadowSetting);
       }},
      {212, [](const CPointLight& l) { EXPECT_FALSE(l.ExtraShadowSetting); }},
      {216,
       [](const CPointLight& l) {
         EXPECT_EQ(l.NvvlTessellationLevel, 16u);
         EXPECT_EQ(l.NvvlSpare, 42);
         EXPECT_EQ(l.NvvlMediumDensity, 11.0f);
       }},
      {217, [](const CPointLight& l) { EXPECT_EQ(l.NvvlTessellationLevel, 16u); }},
      {219,
       [](const CPointLight& l) {
         EXPECT_EQ(l.NvvlScatterColor.x, 0.6f);
         EXPECT_EQ(l.ShadowType, 2);
         // 2.19 stores no attenuation, so the defaults 1 and 0 remain. In the 2.21 case the first
         // component is still that default.
         EXPECT_EQ(l.NvvlAttenuation[0], 1.0f);
         EXPECT_EQ(l.NvvlAttenuation[1], 0.0f);
       }},
      {221,
       [](const CPointLight& l) {
         EXPECT_EQ(l.NvvlAttenuation[0], 1.0f);
         EXPECT_EQ(l.NvvlAttenuation[1], 0.9f) << "the one value goes into the second component";
         EXPECT_EQ(l.NvvlFalloffPower, 2.5f);
         EXPECT_EQ(l.NvvlIntensity, 2.0f);
       }},
      {223,
       [](const CPointLight& l) {
         EXPECT_EQ(l.NvvlAttenuation[3], 0.8f);
         EXPECT_EQ(l.NvvlIntensity, 6.0f);
         EXPECT_FALSE(l.NvvlIntensitySyncLight);
       }},
  };
  for (const Case& c : cases) {
    // Adds the version to any failure message, as the same expectations run for every case.
    SCOPED_TRACE(c.Version);
    stream_bytes::B record = SpatialPart();
    record.Append(LightRecord(c.Version));
    // The point light's part (2.02): Location, the range terms, Direction
    // and Tangent; its Location tells that the light's part was read whole.
    record.Floats({1.0f, 2.0f, 3.0f}).Floats({100.0f, 1.0f, 0.0f, 0.0f}).Floats({0, 1, 0}).Floats({0, 0, 1});
    CStream s;
    // The version table has to agree with the bytes: CLight takes the version under test, while
    // CPointLight stays at 2.02 to match the 52 bytes appended above.
    ASSERT_EQ(scene_test::ReadStream(s, stream_bytes::CurrentStream({{rtti::CLight.ClassId, static_cast<std::uint32_t>(c.Version)},
                                                                     {rtti::CPointLight.ClassId, 202}},
                                                                    rtti::CPointLight.ClassId, record, u"P")),
              QV_OK);
    auto* light = ObjectCast<CPointLight>(s.GetRootNode(0));
    ASSERT_NE(light, nullptr);
    // Rgb is at the front of the light's part, Location comes straight after that part and Tangent
    // ends the record. If the reader took one byte too many or too few in between, the last two
    // would be wrong.
    EXPECT_EQ(light->Rgb.z, 0.3f);
    EXPECT_EQ(light->Location.z, 3.0f);
    EXPECT_EQ(light->Tangent.z, 1.0f);
    c.Check(*light);
  }
}

TEST(Light, KindPartsOfOlderVersionsStopWhereTheyEnd) {
  RegisterCameraLightClasses();
  // A directional light of 2.00 has no toon switch; a spot light of 2.02
  // keeps its start, one of 2.00 its tangent as well.
  stream_bytes::B directional = SpatialPart();
  // The record ends after Direction. Reading a toon switch here would run past its end.
  directional.Append(LightRecord(223)).Floats({0, 1, 0});
  CStream a;
  ASSERT_EQ(scene_test::ReadStream(a, stream_bytes::CurrentStream({{rtti::CDirectionalLight.ClassId, 200}},
                                                                  rtti::CDirectionalLight.ClassId, directional, u"D")),
            QV_OK);
  auto* d = ObjectCast<CDirectionalLight>(a.GetRootNode(0));
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->Direction.y, 1.0f);
  EXPECT_FALSE(d->ToonShading);
  // The two ends of the range: the spot light's part is 52 bytes at 2.00 and 65 at 2.02, with 12
  // more for the tangent and 1 for the toon switch.
  for (std::uint32_t v : {200u, 202u}) {
    SCOPED_TRACE(v);
    stream_bytes::B spot = SpatialPart();
    spot.Append(LightRecord(223)).Floats({1, 2, 3}).Floats({0, 1, 0}).Floats({9, 8, 1, 0, 0, 0.5f, 0.25f});
    if (v >= 201) spot.Floats({0, 0, 1});
    if (v >= 202) spot.U8(1);
    CStream b;
    ASSERT_EQ(scene_test::ReadStream(b, stream_bytes::CurrentStream({{rtti::CSpotLight.ClassId, v}},
                                                                    rtti::CSpotLight.ClassId, spot, u"S")),
              QV_OK);
    auto* l = ObjectCast<CSpotLight>(b.GetRootNode(0));
    ASSERT_NE(l, nullptr);
    EXPECT_EQ(l->Phi, 0.25f);
    EXPECT_EQ(l->Start, 1.0f);
    EXPECT_EQ(l->ToonShading, v >= 202);
    // The stored tangent is (0, 0, 1) and the default has x = 1, so x shows which of the two the
    // light ended up with.
    EXPECT_EQ(l->Tangent.x, v >= 201 ? 0.0f : 1.0f);
  }
}

TEST(Light, CopiesKeepTheirOwnBytesAndRefuseAnotherKind) {
  CSpotLight spot;
  spot.IesData = {1, 2};
  spot.Multiplier = 4.0f;
  spot.Theta = 0.5f;
  CSpotLight other;
  std::vector<CPointer<CBase>> displaced;
  ASSERT_EQ(spot.CopyTo(&other, displaced), QV_OK);
  EXPECT_EQ(other.Theta, 0.5f);
  other.IesData[0] = 9;
  EXPECT_EQ(spot.IesData[0], 1) << "the copy has bytes of its own";
  CPointLight point;
  // The refusal does not leave the target untouched. The common light part is copied before the
  // kind is compared, so a caller that gets QV_E_BAD_DATA has a partly changed object.
  EXPECT_EQ(spot.CopyTo(&point, displaced), QV_E_BAD_DATA);
  EXPECT_EQ(point.Multiplier, 4.0f) << "the light part is copied first";
  CPointer<CBase> clone;
  ASSERT_EQ(spot.Clone(clone), QV_OK);
  EXPECT_EQ(ObjectCast<CSpotLight>(clone.Get())->IesData, spot.IesData);
}

TEST(Light, WorldVectorsFollowTheWorldMatrix) {
  CSpotLight spot;
  spot.Location = CVector3<float>(1, 0, 0);
  spot.Direction = CVector3<float>(0, 0, -2);
  spot.WorldMatrix.SetTranslation(CVector3<float>(0, 5, 0));
  // WorldLocation is (1, 0, 0) moved by (0, 5, 0), that is (1, 5, 0). The direction ignores the
  // translation and is scaled from length 2 to length 1. The tangent was not set, so it shows the
  // default along x.
  ASSERT_EQ(spot.EvaluateData(0), QV_OK);
  EXPECT_EQ(spot.WorldLocation.x, 1.0f);
  EXPECT_EQ(spot.WorldLocation.y, 5.0f);
  EXPECT_NEAR(spot.WorldDirection.z, -1.0f, 1e-6) << "normalised";
  EXPECT_NEAR(spot.WorldTangent.x, 1.0f, 1e-6);
  // A zero scale leaves no directions; a zero direction stays zero.
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) spot.WorldMatrix(r, c) = 0.0f;
  // Evaluating again at the same time 0 must still pick up the changed matrix. Normalising a zero
  // vector by division would give NaN, which does not equal 0, so the two length checks would
  // fail.
  ASSERT_EQ(spot.EvaluateData(0), QV_OK);
  EXPECT_EQ(spot.WorldDirection.Length(), 0.0f);
  EXPECT_EQ(spot.WorldTangent.Length(), 0.0f);
  CDirectionalLight directional;
  directional.Direction = CVector3<float>(0, 0, 0);
  ASSERT_EQ(directional.EvaluateData(0), QV_OK);
  EXPECT_EQ(directional.WorldDirection.Length(), 0.0f);
  EXPECT_EQ(spot.UpdateWorldBound(), QV_OK);
  // Only the 3x3 part of the matrix was cleared. The translation is still there, so the bound
  // stays at y = 5.
  EXPECT_EQ(spot.WorldBound.GetCenter().y, 5.0f);
}

}  // namespace
}  // namespace QV

namespace QV {
namespace {

// The spatial part of a current record, as a new image light saves it.
stream_bytes::B ImageLightSpatialPart() {
  const Bytes all = Saved(CImageLight());
  stream_bytes::B b;
  // Drops the 32 bytes of the base part in front and the image light's own 22 bytes at the end,
  // the ones the next test writes out as its tail.
  for (std::size_t i = 8 + 4 + 8 + 4 + 8; i < all.size() - 22; ++i) b.U8(all[i]);
  return b;
}

TEST(ImageLight, RecordAndStoredVersions) {
  RegisterCameraLightClasses();
  const Bytes fresh = Saved(CImageLight());
  // Without this guard, end() - 22 below could point before the start of the buffer.
  ASSERT_GE(fresh.size(), 22u);
  stream_bytes::B tail;
  // The 22 bytes are Strength 4, two empty object references of 8 each and two switches of 1 each.
  tail.F32(1.0f).U64(0).U64(0).U8(0).U8(0);
  EXPECT_TRUE(std::equal(tail.v.begin(), tail.v.end(), fresh.end() - 22));
  struct Case {
    std::uint32_t Version;
    bool Enable, Gi;
  };
  for (const Case& c : {Case{203, true, false}, Case{204, true, false}, Case{205, true, false},
                        Case{206, true, false}, Case{207, true, true}}) {
    SCOPED_TRACE(c.Version);
    stream_bytes::B record = ImageLightSpatialPart();
    // 2.05 and 2.07 both come to 22 bytes and 2.06 to 21, so length does not tell the layouts
    // apart; the reader has to go by the stored version.
    if (c.Version < 205) record.U64(0);  // the object older records named first
    record.F32(2.5f).U64(0).U64(0).U8(1);
    // The extra byte of 2.04 and 2.05 is absent from 2.06. The last byte of 2.07 stands in the
    // same place but is GiActive, which is why it is written as 1 and expected to be true in that
    // case alone.
    if (c.Version == 204 || c.Version == 205) record.U8(0);
    if (c.Version >= 207) record.U8(1);
    CStream s;
    ASSERT_EQ(scene_test::ReadStream(s, stream_bytes::CurrentStream({{rtti::CImageLight.ClassId, c.Version}},
                                                                    rtti::CImageLight.ClassId, record, u"I")),
              QV_OK);
    auto* light = ObjectCast<CImageLight>(s.GetRootNode(0));
    ASSERT_NE(light, nullptr);
    EXPECT_EQ(light->Strength, 2.5f);
    EXPECT_EQ(light->LightSourceEnable, c.Enable);
    EXPECT_EQ(light->GiActive, c.Gi);
  }
}

TEST(ImageLight, LightSourceTravelsWithSavesCopiesAndSearches) {
  RegisterCameraLightClasses();
  scene_test::Creators();
  ResetUniqueIDs(7000);
  CPointer<CNode> root(new CNode);
  auto* light = new CImageLight;
  ASSERT_EQ(root->AttachChild(light), QV_OK);
  // The source is not attached to the tree. Its name makes it recognisable after loading, when it
  // can have arrived only through the light's reference.
  CPointer<CNode> source(new CNode);
  source->SetName(u"Sun");
  light->LightSourceObject = source;
  light->LightSourceEnable = true;
  light->Strength = 3.0f;
  const Bytes first = scene_test::SaveRoot(root.Get());
  ASSERT_FALSE(first.empty());
  CStream loaded;
  ResetUniqueIDs(7000);
  ASSERT_EQ(scene_test::ReadStream(loaded, first), QV_OK);
  auto* back = ObjectCast<CImageLight>(ObjectCast<CNode>(loaded.GetRootNode(0))->GetChild(0));
  ASSERT_NE(back, nullptr);
  ASSERT_NE(back->LightSourceObject.Get(), nullptr);
  EXPECT_EQ(back->LightSourceObject->NameRef(), u"Sun");
  EXPECT_EQ(first, scene_test::SaveRoot(loaded.GetRootNode(0)));
  WString name = u"Sun";
  ObjectFilter byName;
  // The filter holds a pointer to the name, so the string has to outlive the search.
  byName.Name = &name;
  EXPECT_EQ(back->FindObject(byName), back->LightSourceObject.Get());

  CImageLight target;
  // Set to a value of its own before the copy, so that an overwritten weight would show.
  target.ImageWeight = 0.5f;
  std::vector<CPointer<CBase>> displaced;
  ASSERT_EQ(back->CopyTo(&target, displaced), QV_OK);
  EXPECT_EQ(target.LightSourceObject.Get(), back->LightSourceObject.Get()) << "shared";
  EXPECT_EQ(target.Strength, 3.0f);
  EXPECT_EQ(target.ImageWeight, 0.5f) << "the blend weight is its own";
  CPointLight other;
  EXPECT_EQ(back->CopyTo(&other, displaced), QV_E_BAD_DATA);
  // Images are re-pointed through a clone map, and only through it.
  CNode a, b;
  target.FirstImage = &a;
  target.SecondImage = &b;
  CNode a2;
  CloneMap map;
  map[&a] = &a2;
  // The node a has an entry and is replaced by a2. The node b has none, so its pointer must stay
  // as it was and not become null.
  ASSERT_EQ(target.RemapReferences(map), QV_OK);
  EXPECT_EQ(target.FirstImage, &a2);
  EXPECT_EQ(target.SecondImage, &b);
}

}  // namespace
}  // namespace QV

namespace QV {
namespace {

// An older-stream light record: the base, world-object and spatial parts
// (spatial 2.11: identity basis, nothing attached, active, shown), then the
// light's part of 2.minor.
stream_bytes::B OlderLight(std::uint32_t lightMinor) {
  // In this format each part starts with its own pair of version numbers, so the spatial part can
  // stay at 2.11 while the light's part varies.
  stream_bytes::B b = stream_bytes::OlderBaseAndTelra(1, u"L");
  // After the version pair come five triples: three ones, the three rows of the identity, and
  // zeros.
  b.U32(2).U32(11).Floats({1, 1, 1, 1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0});
  b.U32(0).U64(0).U64(0).U8(1).U8(0).U8(0).I32(2).U64(0);
  b.U32(2).U32(lightMinor).Floats({0.5f, 0.5f, 0.5f});
  if (lightMinor != 0) b.F32(3.0f);  // a dropped value before 2.00, the multiplier after it
  return b.U8(0);
}

TEST(Light, OlderStreamRecordsOfTheKinds) {
  RegisterCameraLightClasses();
  struct Case {
    const char* Class;
    // A KindMinor of 99 stands for version 1.99; smaller numbers belong to major version 2.
    std::uint32_t LightMinor, KindMinor;
    std::function<void(stream_bytes::B&)> Kind;
    std::function<void(CLight&)> Check;
  };
  const Case cases[] = {
      {"CPointLight", 1, 99, [](stream_bytes::B& b) { b.Floats({1, 2, 3}); },
       [](CLight& l) {
         auto& p = static_cast<CPointLight&>(l);
         EXPECT_EQ(p.Location.z, 3.0f);
         // The 1.99 record ends after Location, so Range must still have exactly its default bits.
         EXPECT_EQ(Bits(p.Range), 0x5C11AFB4u) << "no range terms before 2.00";
         EXPECT_EQ(p.Multiplier, 3.0f);
       }},
      {"CPointLight", 0, 0, [](stream_bytes::B& b) { b.Floats({1, 2, 3}).Floats({50, 0.5f, 0.25f, 0.125f}); },
       [](CLight& l) {
         auto& p = static_cast<CPointLight&>(l);
         EXPECT_EQ(p.Range, 50.0f);
         EXPECT_EQ(p.Attenuation2, 0.125f);
         EXPECT_EQ(p.Multiplier, 1.0f) << "2.00 holds no multiplier";
       }},
      {"CDirectionalLight", 1, 1, [](stream_bytes::B& b) { b.Floats({0, -1, 0}); },
       [](CLight& l) { EXPECT_EQ(static_cast<CDirectionalLight&>(l).Direction.y, -1.0f); }},
      {"CSpotLight", 1, 3,
       [](stream_bytes::B& b) { b.Floats({1, 2, 3}).Floats({0, 1, 0}).Floats({9, 8, 1, 0, 0, 0.5f, 0.25f}); },
       [](CLight& l) {
         auto& s = static_cast<CSpotLight&>(l);
         EXPECT_EQ(s.Phi, 0.25f);
         EXPECT_EQ(s.Start, 1.0f);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.Class) + " " + std::to_string(c.KindMinor));
    stream_bytes::B record = OlderLight(c.LightMinor);
    // Turns 99 into the pair 1, 99 and, for example, 3 into 2, 3.
    record.U32(c.KindMinor >= 99 ? 1 : 2).U32(c.KindMinor);
    c.Kind(record);
    CStream s;
    ASSERT_EQ(scene_test::ReadStream(s, stream_bytes::OlderStream(c.Class, record)), QV_OK);
    auto* light = ObjectCast<CLight>(s.GetRootNode(0));
    ASSERT_NE(light, nullptr);
    EXPECT_EQ(light->Rgb.x, 0.5f);
    EXPECT_FALSE(light->InverseSquare) << "older records had no inverse-square falloff";
    // KindMinor 3 serves here as the mark of the spot light, whose default level is 1 where the
    // others have 64. A new case of another kind with minor 3 would get the wrong expectation.
    EXPECT_EQ(light->NvvlTessellationLevel, c.KindMinor == 3 ? 1u : 64u) << "later fields keep the defaults";
    c.Check(*light);
  }
}

}  // namespace
}  // namespace QV

namespace QV {
namespace {

// The members a description reports, with their read-only flags.
struct MemberNames : IMemberVisitor {
  // Collects one line per callback in the order of the calls: a group title in brackets, a member
  // by its name, with " ro" added if it is read-only. Members of other types do not show up,
  // because their callbacks are not overridden.
  std::vector<std::u16string> Lines;
  void BeginGroup(const WString& t) override { Lines.push_back(u"[" + t + u"]"); }
  void MemberFloat(const WString& n, float*, bool ro) override { Lines.push_back(n + (ro ? u" ro" : u"")); }
  void MemberBool(const WString& n, bool*, bool ro) override { Lines.push_back(n + (ro ? u" ro" : u"")); }
};

TEST(ImageLight, ClonesKeepTheirFieldsAndDescribeThem) {
  RegisterCameraLightClasses();
  CPointer<CImageLight> light(new CImageLight);
  light->SetName(u"Sky");
  // The images are plain addresses of nodes on the stack, so neither the light nor its clone may
  // take ownership of them. The source and the track are held by counted pointers instead.
  CNode first, second;
  CPointer<CNode> source(new CNode);
  CPointer<CNode> track(new CNode);
  light->FirstImage = &first;
  light->SecondImage = &second;
  light->LightSourceObject = source;
  light->VideoTrack.Reset(track.Get());
  light->LightSourceEnable = true;
  light->GiActive = true;
  light->Strength = 2.5f;
  light->ImageWeight = 0.75f;
  CPointer<CBase> clone;
  ASSERT_EQ(light->Clone(clone), QV_OK);
  auto* copy = ObjectCast<CImageLight>(clone.Get());
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->NameRef(), u"Sky");
  // Clone alone does not re-point the images: the copy refers to the very same nodes.
  EXPECT_EQ(copy->FirstImage, &first);
  EXPECT_EQ(copy->SecondImage, &second);
  EXPECT_EQ(copy->LightSourceObject.Get(), source.Get()) << "shared";
  EXPECT_EQ(copy->VideoTrack.Get(), track.Get()) << "shared";
  EXPECT_TRUE(copy->LightSourceEnable);
  EXPECT_TRUE(copy->GiActive);
  EXPECT_EQ(copy->Strength, 2.5f);
  EXPECT_EQ(copy->ImageWeight, 0.0f) << "the blend weight starts again";
  // Compares lengths, not contents: the same name and the same parts must take up the same number
  // of bytes.
  EXPECT_EQ(Saved(*copy).size(), Saved(*light).size());

  MemberNames names;
  light->DescribeMembers(names);
  const std::vector<std::u16string> head = {u"[CImageLight Member]", u"Strength", u"LightSourceEnable",
                                            u"GiActive"};
  // Has to stop the test on failure, since the lines below step head.size() entries into the list
  // and then read the one after them.
  ASSERT_GT(names.Lines.size(), head.size());
  EXPECT_EQ(std::vector<std::u16string>(names.Lines.begin(), names.Lines.begin() + head.size()), head);
  EXPECT_EQ(names.Lines[head.size()].front(), u'[') << "then the spatial part's groups";
}

// Older streams (301) hold the strength and the track alone after the
// object that records before 2.05 named first; nothing after the track.
TEST(ImageLight, OlderStreamRecords) {
  RegisterCameraLightClasses();
  // The minors lie on both sides of each change. The record of 2.00 and that of 2.05 both have 12
  // bytes here, but the strength comes after 8 bytes in the first and at once in the second.
  for (std::uint32_t minor : {0u, 1u, 4u, 5u, 7u}) {
    SCOPED_TRACE(minor);
    stream_bytes::B record = stream_bytes::OlderSpatialParts(u"I");
    record.U32(2).U32(minor);
    if (minor < 5) record.U64(0);
    record.F32(4.0f);
    if (minor >= 1) record.U64(0);
    CStream s;
    ASSERT_EQ(scene_test::ReadStream(s, stream_bytes::OlderStream("CImageLight", record)), QV_OK);
    auto* light = ObjectCast<CImageLight>(s.GetRootNode(0));
    ASSERT_NE(light, nullptr);
    EXPECT_EQ(light->Strength, 4.0f);
    EXPECT_FALSE(light->LightSourceEnable);
    // This holds for 2.07 as well: unlike the current format, an older stream has no GiActive byte
    // at that version, so the default must stay.
    EXPECT_FALSE(light->GiActive);
    EXPECT_EQ(light->VideoTrack.Get(), nullptr);
    EXPECT_EQ(light->LightSourceObject.Get(), nullptr);
  }
  // A class newer than the reader is refused.
  stream_bytes::B newer = stream_bytes::OlderSpatialParts(u"I");
  // The fields are the same as those of 2.07 above, which loads. Only the minor 8 differs, so the
  // refusal must come from the version and not from a short or damaged record.
  newer.U32(2).U32(8).F32(4.0f).U64(0);
  CStream s;
  EXPECT_NE(scene_test::ReadStream(s, stream_bytes::OlderStream("CImageLight", newer)), QV_OK);
}

}  // namespace
}  // namespace QV
