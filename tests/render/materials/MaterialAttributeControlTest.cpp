// The material attribute control: evaluation of its three key lists into
// the material, the apply step, copies, the member description and every
// stored layout (current key lists with older key versions, the older key
// lists and parallel arrays).
#include <gtest/gtest.h>

#include <string>

#include "MaterialControlRecords.h"
#include "qv/materials/MaterialAttributeControl.h"
#include "qv/materials/Materials.h"
#include "qv/object/MemberVisitor.h"

namespace {

using namespace QV;
using control_test::B;
using control_test::MemStream;
using Control = CMaterialAttributeControl;
using LightKey = Control::CMtrlLightKey;
using SelfKey = Control::CMtrlSelfKey;
using TextureKey = Control::CMtrlTextureKey;

// Leaves the transition strength at the key's default, which the byte comparison in
// CurrentLayoutAndOlderKeys shows to be 50.
SelfKey Self(QVTime t, float opacity, std::int32_t type = TT_LINEAR) {
  SelfKey k;
  k.Time = t;
  k.Opacity = opacity;
  k.TransitionType = type;
  return k;
}

// Attaches a fresh control to a material whose values differ from each other and from zero, so a
// value copied to the wrong place shows up. The constructor checks with EXPECT because gtest's
// ASSERT macros return from the enclosing function and can't be used in a constructor; a failed
// AddControl is reported, but the test runs on.
struct Bound {
  CPointer<CStandardMaterial> material{new CStandardMaterial};
  CPointer<Control> control{new Control};
  Bound() {
    material->Ambient = Rgb(0.1f, 0.2f, 0.3f);
    material->Shininess = 7.0f;
    material->Opacity = 0.75f;
    material->TextureWeight[4] = 0.5f;
    EXPECT_EQ(material->AddControl(control.Get()), QV_OK);
  }
};

TEST(MaterialAttributeControl, EmptyListsKeepTheMaterialsValues) {
  Bound b;
  // Applying first must not write the control's starting values over the material, so the ambient
  // colour is read again right after it.
  EXPECT_EQ(b.control->ApplyData(), QV_NOTHING) << "nothing evaluated yet";
  EXPECT_FLOAT_EQ(b.material->Ambient.x, 0.1f);
  // With no keys, evaluation takes the values from the material into the control. Applying then
  // writes the same numbers back, so the round trip leaves the material unchanged.
  ASSERT_EQ(b.control->EvaluateData(100), QV_OK);
  EXPECT_FLOAT_EQ(b.control->Ambient.y, 0.2f);
  EXPECT_FLOAT_EQ(b.control->Shininess, 7.0f);
  EXPECT_FLOAT_EQ(b.control->Opacity, 0.75f);
  EXPECT_FLOAT_EQ(b.control->TextureWeights[4], 0.5f);
  ASSERT_EQ(b.control->ApplyData(), QV_OK);
  EXPECT_FLOAT_EQ(b.material->Ambient.z, 0.3f);
  EXPECT_FLOAT_EQ(b.material->Opacity, 0.75f);
  EXPECT_FLOAT_EQ(b.material->TextureWeight[4], 0.5f);

  // A control attached to no material has neither a source nor a target. Both steps report an
  // invalid argument, which a caller can tell apart from the harmless QV_NOTHING.
  CPointer<Control> loose(new Control);
  EXPECT_EQ(loose->EvaluateData(0), QV_E_INVALID_ARG);
  EXPECT_EQ(loose->ApplyData(), QV_E_INVALID_ARG);
  b.control->Active = false;
  EXPECT_EQ(b.control->EvaluateData(0), QV_NOTHING);
}

// The self keys span 0 to 6000, the light keys 1000 to 2000, and the single texture key sits at
// 500. Each list therefore has to hold its end keys and interpolate by its own times.
TEST(MaterialAttributeControl, InterpolatesEachListOnItsOwn) {
  Bound b;
  b.control->SelfKeys = {Self(0, 0.0f), Self(6000, 1.0f)};
  LightKey l0, l1;
  l0.Time = 1000;
  l0.Diffuse = Rgb(0, 0, 0);
  l0.SelfIllum = 2.0f;
  l1.Time = 2000;
  l1.Diffuse = Rgb(1, 0.5f, 0);
  l1.SelfIllum = 4.0f;
  b.control->LightKeys = {l0, l1};
  TextureKey t0;
  t0.Time = 500;
  t0.Weights[12] = 0.25f;
  b.control->TextureKeys = {t0};

  // At 1500 the self list is 1500/6000 = 0.25 of the way, giving opacity 0.25. The light list is
  // (1500 - 1000)/1000 = 0.5 of the way, so diffuse y is 0.5 * 0.5 = 0.25 and self-illumination is
  // 2 + 0.5 * 2 = 3.
  struct Case {
    QVTime t;
    float opacity, diffuseY, selfIllum;
  };
  // Before the first key, between keys, on a key, after the last; and back.
  const Case cases[] = {{-10, 0.0f, 0.0f, 2.0f},     {1500, 0.25f, 0.25f, 3.0f}, {3000, 0.5f, 0.5f, 4.0f},
                        {2000, 2000 / 6000.0f, 0.5f, 4.0f}, {9000, 1.0f, 0.5f, 4.0f}, {1000, 1000 / 6000.0f, 0.0f, 2.0f}};
  // One control serves all the rows, and it keeps a search index per list. The steps from 3000
  // back to 2000 and from 9000 back to 1000 check that an index left by a later time doesn't spoil
  // an earlier one.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.t);
    ASSERT_EQ(b.control->EvaluateData(c.t), QV_OK);
    EXPECT_NEAR(b.control->Opacity, c.opacity, 1e-6f);
    EXPECT_NEAR(b.control->Diffuse.y, c.diffuseY, 1e-6f);
    EXPECT_NEAR(b.control->SelfIllum, c.selfIllum, 1e-6f);
    EXPECT_FLOAT_EQ(b.control->TextureWeights[12], 0.25f);
    EXPECT_FLOAT_EQ(b.control->Shininess, 0.0f) << "keyed: the keys' values, not the material's";
  }

  // The type is set on the later key because that key governs the stretch leading up to it. At
  // 3000 the opacity stays 0, and it jumps to 1 exactly at 6000.
  b.control->SelfKeys[1].TransitionType = TT_STEP;
  ASSERT_EQ(b.control->EvaluateData(3000), QV_OK);
  EXPECT_FLOAT_EQ(b.control->Opacity, 0.0f) << "a step holds the earlier key";
  ASSERT_EQ(b.control->EvaluateData(6000), QV_OK);
  EXPECT_FLOAT_EQ(b.control->Opacity, 1.0f);
  // Applying writes the whole weight set. The texture key leaves weight 4 at 0, so the material's
  // earlier 0.5 is overwritten as well.
  ASSERT_EQ(b.control->ApplyData(), QV_OK);
  EXPECT_FLOAT_EQ(b.material->Opacity, 1.0f);
  EXPECT_FLOAT_EQ(b.material->TextureWeight[12], 0.25f);
  EXPECT_FLOAT_EQ(b.material->TextureWeight[4], 0.0f);
}

// The result is the largest time over the three lists, here max(100, 400, 250) = 400, and 0 when
// all of them are empty.
TEST(MaterialAttributeControl, LastKeyTimeAndCopies) {
  CPointer<Control> c(new Control);
  EXPECT_EQ(c->GetLastKeyTime(), 0);
  LightKey l;
  l.Time = 100;
  TextureKey t;
  t.Time = 250;
  c->LightKeys = {l};
  c->SelfKeys = {Self(400, 1.0f)};
  c->TextureKeys = {t};
  EXPECT_EQ(c->GetLastKeyTime(), 400);

  // A non-zero index makes it visible whether CopyTo carries the search position along.
  c->SelfLastIndex = 3;
  CPointer<CBase> clone;
  ASSERT_EQ(c->Clone(clone), QV_OK);
  auto* copy = ObjectCast<Control>(clone.Get());
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->SelfKeys.size(), 1u);
  EXPECT_EQ(copy->GetLastKeyTime(), 400);

  CPointer<Control> target(new Control);
  std::vector<CPointer<CBase>> displaced;
  ASSERT_EQ(c->CopyTo(target.Get(), displaced), QV_OK);
  EXPECT_EQ(target->TextureKeys.size(), 1u);
  EXPECT_EQ(target->SelfLastIndex, 0u) << "search positions are not copied";
  // Source and target are the same object here, so a copy that cleared the target's lists before
  // reading the source would lose the keys.
  ASSERT_EQ(c->CopyTo(c.Get(), displaced), QV_OK);
  EXPECT_EQ(c->LightKeys.size(), 1u);
  EXPECT_EQ(c->CopyTo(nullptr, displaced), QV_E_INVALID_ARG);
  CPointer<CMaterialDataControl> other(new CMaterialDataControl);
  EXPECT_EQ(c->CopyTo(other.Get(), displaced), QV_E_BAD_DATA);
}

// Light and texture get one item each and self gets none, so the expected lines cover both a
// filled list and an empty one, which reports just its title and its index.
TEST(MaterialAttributeControl, DescribesItsLists) {
  CPointer<Control> c(new Control);
  c->LightKeys.resize(1);
  c->TextureKeys.resize(1);
  material_records::MemberNames v;
  c->DescribeMembers(v);
  const std::vector<std::string> expected = {
      "[CMaterialAttributeControl Light", "LightLastIndex!", "#0", "Time", "Ambient3", "Diffuse3", "Specular3",
      "Shininess", "ShineStrength", "SelfIllum", "TransitionType", "TransitionStrength",
      "[CMaterialAttributeControl Self", "SelfLastIndex!", "[CMaterialAttributeControl Texture", "TextLastIndex!",
      "#0", "Time", "Metallic Weight", "Diffuse Weight", "Specular Weight", "Roughness Weight", "Glow Weight",
      "Displacement Weight", "Opacity Weight", "DiffuseBlend Weight", "Bump Weight", "Reflection Weight",
      "Refraction Weight", "Cube Weight", "AO Weight", "TransitionType", "TransitionStrength"};
  // The size check has to be an ASSERT, since the next line forms an iterator expected.size()
  // places in. Only the leading lines are compared; whatever the description adds after the three
  // lists is left open.
  ASSERT_GE(v.Lines.size(), expected.size());
  EXPECT_EQ(std::vector<std::string>(v.Lines.begin(), v.Lines.begin() + expected.size()), expected);
}

using material_records::RecordOf;

// The control's own part of an empty record is three list counts of four bytes each, hence 12.
control_test::Bytes DataPart() { return material_records::DataPart<Control>(12); }

// Writes the 28 bytes that open every stored key. The key's own version pair follows at offset 28
// and its values at offset 36.
B TransitionPart(QVTime t, std::int32_t type = TT_LINEAR) {
  B b;
  b.U32(1).U32(1).I32(t).U32(1).U32(0).I32(type).F32(50.0f);
  return b;
}

TEST(MaterialAttributeControl, CurrentLayoutAndOlderKeys) {
  CPointer<Control> c(new Control);
  LightKey l;
  l.Time = 60;
  l.Specular = Rgb(0.5f, 0.25f, 0.125f);
  c->LightKeys = {l};
  c->SelfKeys = {Self(0, 0.5f, TT_STEP)};
  TextureKey t;
  t.Weights[0] = 0.75f;
  c->TextureKeys = {t, t};
  const control_test::Bytes record = RecordOf(*c);
  // The 12 bytes are the three counts. A light key takes 28 + 8 + 12 floats = 84 bytes, a self key
  // 28 + 8 + 1 float = 40, and a texture key 28 + 8 + 13 floats = 88.
  EXPECT_EQ(record.size(), DataPart().size() + 12 + 84 + 40 + 2 * 88);

  // The self key as stored, byte for byte.
  B self;
  self.U32(1).Append(TransitionPart(0, TT_STEP)).U32(1).U32(1).F32(0.5f);
  const control_test::Bytes selfBytes = self.v;
  // Skips the light list's count and its one 84-byte key, which lands on the self list's count,
  // the first field of the expected bytes.
  const std::size_t at = DataPart().size() + 4 + 84;
  EXPECT_EQ(control_test::Bytes(record.begin() + static_cast<std::ptrdiff_t>(at),
                                record.begin() + static_cast<std::ptrdiff_t>(at + selfBytes.size())),
            selfBytes);

  MemStream in(306, record);
  CPointer<Control> back(new Control);
  ASSERT_EQ(back->Load(in.Stream, *in.Link, nullptr), QV_OK);
  EXPECT_TRUE(in.AtEnd());
  ASSERT_EQ(back->LightKeys.size(), 1u);
  EXPECT_EQ(back->LightKeys[0].Time, 60);
  EXPECT_FLOAT_EQ(back->LightKeys[0].Specular.z, 0.125f);
  EXPECT_FLOAT_EQ(back->LightKeys[0].Ambient.x, 1.0f);
  EXPECT_EQ(back->SelfKeys[0].TransitionType, TT_STEP);
  EXPECT_FLOAT_EQ(back->TextureKeys[1].Weights[0], 0.75f);
  material_records::LoadsOnlyWhole<Control>(record, 306);

  // Keys of version 1.0: a self key carries two values that are skipped, a
  // texture key has twelve weights and gets the ambient-occlusion one.
  B older;
  older.Append(DataPart()).U32(0);
  // The two 9.0 values must be consumed although nothing keeps them; otherwise the texture list's
  // count would be read from their bytes.
  older.U32(1).Append(TransitionPart(5)).U32(1).U32(0).F32(0.25f).F32(9.0f).F32(9.0f);
  older.U32(1).Append(TransitionPart(6)).U32(1).U32(0);
  for (int i = 0; i < 12; ++i) older.F32(0.5f);
  MemStream o(306, older.v);
  CPointer<Control> old(new Control);
  ASSERT_EQ(old->Load(o.Stream, *o.Link, nullptr), QV_OK);
  EXPECT_TRUE(o.AtEnd());
  EXPECT_FLOAT_EQ(old->SelfKeys[0].Opacity, 0.25f);
  EXPECT_FLOAT_EQ(old->TextureKeys[0].Weights[11], 0.5f);
  EXPECT_FLOAT_EQ(old->TextureKeys[0].Weights[12], 1.0f);

  // A key newer than its class is refused; a count past the bytes too.
  B newer;
  // The self key claims version 1.2, while the current one is saved as 1.1.
  newer.Append(DataPart()).U32(0).U32(1).Append(TransitionPart(5)).U32(1).U32(2).F32(0.25f);
  MemStream n(306, newer.v);
  CPointer<Control> refused(new Control);
  EXPECT_EQ(refused->Load(n.Stream, *n.Link, nullptr), QV_E_TOO_NEW);
  B huge;
  // This count claims about 268 million light keys with no bytes behind it, so the load has to
  // fail rather than trust the number.
  huge.Append(DataPart()).U32(0x10000000);
  MemStream h(306, huge.v);
  EXPECT_NE(refused->Load(h.Stream, *h.Link, nullptr), QV_OK);
}

B OlderParts(std::uint32_t minor, float frequency = 1.0f) {
  return material_records::OlderMaterialParts(minor, 1.0f, frequency);
}

TEST(MaterialAttributeControl, OlderLayouts) {
  CPointer<Control> c;
  // 2.00: parallel arrays, times in milliseconds, every key linear; the
  // texture keys have no ambient-occlusion weight. The second light time
  // has no values and makes no key.
  B v200 = OlderParts(0);
  // Six time units make a millisecond: 1000 becomes 6000 here, and the self time 500 becomes 3000.
  v200.Append(control_test::Floats({1000.0f, 2000.0f}));
  v200.U32(1).F32(0.1f).F32(0.2f).F32(0.3f);  // Ambient
  v200.U32(1).F32(0.4f).F32(0.5f).F32(0.6f);  // Diffuse
  v200.U32(1).F32(0.7f).F32(0.8f).F32(0.9f);  // Specular
  v200.Append(control_test::Floats({3.0f})).Append(control_test::Floats({4.0f})).Append(control_test::Floats({5.0f}));
  v200.Append(control_test::Floats({500.0f})).Append(control_test::Floats({0.5f}));
  // These two arrays lie between the opacities and the texture times. They have to be read to
  // reach the texture part, but they neither add a self key nor need a matching length.
  v200.Append(control_test::Floats({1.0f, 2.0f})).Append(control_test::Floats({}));
  v200.Append(control_test::Floats({0.0f})).U32(1);
  for (int i = 0; i < 12; ++i) v200.F32(0.25f);
  ASSERT_EQ(control_test::LoadOlderRecord(v200, c), QV_OK);
  material_records::LoadsOnlyWhole<Control>(v200.v, 301);
  ASSERT_EQ(c->LightKeys.size(), 1u);
  EXPECT_EQ(c->LightKeys[0].Time, 6000);
  EXPECT_FLOAT_EQ(c->LightKeys[0].Specular.y, 0.8f);
  EXPECT_FLOAT_EQ(c->LightKeys[0].SelfIllum, 5.0f);
  EXPECT_EQ(c->LightKeys[0].TransitionType, TT_LINEAR);
  ASSERT_EQ(c->SelfKeys.size(), 1u);
  EXPECT_EQ(c->SelfKeys[0].Time, 3000);
  EXPECT_FLOAT_EQ(c->SelfKeys[0].Opacity, 0.5f);
  ASSERT_EQ(c->TextureKeys.size(), 1u);
  EXPECT_FLOAT_EQ(c->TextureKeys[0].Weights[11], 0.25f);
  // The array layout fills the thirteenth weight with 0, whereas a texture key of version 1.0 gets
  // 1. The two loading paths must keep their different defaults.
  EXPECT_FLOAT_EQ(c->TextureKeys[0].Weights[12], 0.0f);

  // 2.01: the three type arrays follow.
  B v201 = OlderParts(1);
  // Seven zero counts stand for the light times and the six light value arrays.
  for (int i = 0; i < 7; ++i) v201.U32(0);
  v201.Append(control_test::Floats({0.0f, 1000.0f})).Append(control_test::Floats({0.0f, 1.0f}));
  v201.U32(0).U32(0).U32(0).U32(0);
  v201.Append(control_test::Ints({})).Append(control_test::Ints({TT_STEP, TT_LINEAR})).Append(control_test::Ints({}));
  ASSERT_EQ(control_test::LoadOlderRecord(v201, c), QV_OK);
  ASSERT_EQ(c->SelfKeys.size(), 2u);
  EXPECT_EQ(c->SelfKeys[0].TransitionType, TT_STEP);
  EXPECT_EQ(c->SelfKeys[1].Time, 6000);
  // This layout stores types but no strengths, so the loader supplies 50.
  EXPECT_FLOAT_EQ(c->SelfKeys[1].TransitionStrength, 50.0f);

  // 2.02: key lists in the control's time scale; 2.03 keeps the times.
  for (std::uint32_t minor : {2u, 3u}) {
    SCOPED_TRACE(minor);
    // With a frequency of 2, version 2.02 divides the time, 3000 / 2 = 1500, and resets the
    // frequency to 1, so that the scale isn't applied twice. Version 2.03 leaves both as stored.
    B b = OlderParts(minor, 2.0f);
    b.U32(1).Append(TransitionPart(3000)).U32(1).U32(0);
    for (int i = 0; i < 12; ++i) b.F32(1.0f);
    b.U32(0).U32(0);
    ASSERT_EQ(control_test::LoadOlderRecord(b, c), QV_OK);
    ASSERT_EQ(c->LightKeys.size(), 1u);
    EXPECT_EQ(c->LightKeys[0].Time, minor == 2 ? 1500 : 3000);
    EXPECT_FLOAT_EQ(c->Frequency, minor == 2 ? 1.0f : 2.0f);
  }

  // A class version above 2.03 is refused, and a failing array layout
  // leaves the lists as they were.
  EXPECT_EQ(control_test::LoadOlderRecord(OlderParts(4), c), QV_E_TOO_NEW);
  // The stream holds one light time and then announces five ambient colours that never come. The
  // failure thus strikes after an array was read successfully, and the loader must not have
  // touched the key lists by then.
  MemStream s(301, [] {
    B cut = OlderParts(0);
    cut.Append(control_test::Floats({0.0f})).U32(5);
    return cut.v;
  }());
  CPointer<Control> kept(new Control);
  kept->SelfKeys = {Self(1, 1.0f)};
  EXPECT_NE(kept->Load(s.Stream, *s.Link, nullptr), QV_OK);
  EXPECT_EQ(kept->SelfKeys.size(), 1u);
}

}  // namespace
