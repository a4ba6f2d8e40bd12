// Fill and line styles: the colour adjustment, the stored records of every
// class version, copies that hand held objects over, and member tables.
#include <gtest/gtest.h>

#include <cmath>

#include "VectorFixtures.h"

using namespace QV;
using namespace vector_test;

namespace {

// Colours are compared within this tolerance because hue arithmetic works with values such as 1/3
// that a float cannot hold exactly.
constexpr float kEps = 1e-6f;

// Checks the channels with EXPECT rather than ASSERT, so one wrong channel does not hide the
// others. A failure is reported at a line in here, so callers that loop add a trace to tell their
// cases apart.
void ExpectRgba(const CColor& c, float r, float g, float b, float a) {
  EXPECT_NEAR(c.r, r, kEps);
  EXPECT_NEAR(c.g, g, kEps);
  EXPECT_NEAR(c.b, b, kEps);
  EXPECT_NEAR(c.a, a, kEps);
}

TEST(ColorAdjust, HueSaturationBrightnessContrastAndInvert) {
  // The rows fix the arithmetic. Contrast scales the distance from 0.5 by 1 + contrast: at 1, 0.75
  // becomes 0.5 + 0.25 * 2 = 1 and 0.25 becomes 0. The factor stops at zero, so -3 gives the same
  // grey as -1. Removing saturation leaves the HSL lightness, (0.8 + 0.2) / 2 = 0.5, not the
  // channel average of 0.4. Hue wraps at 1: blue at 2/3 plus 1/3 lands on red.
  const struct {
    CColor in;
    float hue, saturation, brightness, contrast;
    bool invert;
    CColor out;
  } cases[] = {
      {{1, 0, 0, 1}, 0.5f, 0, 0, 0, false, {0, 1, 1, 1}},          // red converts to hue 1.0, shifted to cyan
      {{0.2f, 0.4f, 0.6f, 0.3f}, 0, 0, 0, 0, true, {0.8f, 0.6f, 0.4f, 0.3f}},  // invert keeps alpha
      {{0.1f, 0.9f, 0.3f, 1}, 0, 0, 0, -1, false, {0.5f, 0.5f, 0.5f, 1}},      // no contrast left
      {{0.1f, 0.9f, 0.3f, 1}, 0, 0, 0, -3, false, {0.5f, 0.5f, 0.5f, 1}},
      {{0.5f, 0.5f, 0.5f, 1}, 0, 0, 0.25f, 0, false, {0.75f, 0.75f, 0.75f, 1}},  // grey: brightness only
      {{0.8f, 0.2f, 0.2f, 1}, 0, -1, 0, 0, false, {0.5f, 0.5f, 0.5f, 1}},        // saturation removed
      {{0, 0, 1, 1}, 1.0f / 3.0f, 0, 0, 0, false, {1, 0, 0, 1}},                // blue + 1/3 wraps to red
      {{0.75f, 0.25f, 0.25f, 1}, 0, 0, 0, 1, false, {1, 0, 0, 1}},              // contrast doubled, clamped
  };
  for (const auto& c : cases) {
    CColor v = c.in;
    AdjustColorHsl(v, c.hue, c.saturation, c.brightness, c.contrast, c.invert);
    // Names the failing row by its input colour and hue, since the expectations themselves sit in
    // the helper.
    SCOPED_TRACE(testing::Message() << c.in.r << "," << c.in.g << "," << c.in.b << " hue " << c.hue);
    ExpectRgba(v, c.out.r, c.out.g, c.out.b, c.out.a);
  }
  // The neutral call changes nothing, bit for bit.
  CColor odd{0.1234567f, 0.7654321f, 0.3333333f, 0.5f};
  // The copy is compared by bytes because a conversion to hue and back could alter the last bits
  // of such values while staying within kEps.
  const CColor before = odd;
  AdjustColorHsl(odd, 0, 0, 0, 0, false);
  EXPECT_EQ(std::memcmp(&odd, &before, sizeof odd), 0);
}

// The runtime copies (RtColor, RtOpacity, RtWidth, the Rt records and matrix) must follow the
// stored values after SetColor or AdjustColor, without a separate resync by the caller.
TEST(ColorAdjust, SetAndAdjustReDeriveTheRuntimeValues) {
  CPointer<CFillStyle> fill(new CFillStyle);
  // Written straight to the field, so RtOpacity can match it below only because SetColor derives
  // the opacity again along with the colour.
  fill->Opacity = 0.25f;
  // Channels are limited to 0..1: 1.5 is stored as 1 and -0.2 as 0.
  fill->SetColor(1.5f, -0.2f, 0.5f, 0.25f, false);
  ExpectRgba(fill->Color, 1, 0, 0.5f, 0.25f);
  EXPECT_EQ(fill->RtColor, fill->Color);
  EXPECT_EQ(fill->RtOpacity, 0.25f);
  // With invert set, alpha is inverted as well: 1 - 0.25 = 0.75. This differs from AdjustColorHsl,
  // which leaves alpha alone.
  fill->SetColor(1.5f, -0.2f, 0.5f, 0.25f, true);
  ExpectRgba(fill->Color, 0, 1, 0.5f, 0.75f);

  CPointer<CLineStyle> line(new CLineStyle);
  line->Width = 3;
  line->SetColor(1, 0, 0, 1, false);
  // Half a turn of hue takes red to cyan, and the width of 3 set above reaches RtWidth through the
  // same call.
  line->AdjustColor(0.5f, 0, 0, 0, false);
  ExpectRgba(line->Color, 0, 1, 1, 1);
  EXPECT_EQ(line->RtColor, line->Color);
  EXPECT_EQ(line->RtWidth, 3.0f);

  // The gradient adjusts its records too and grows its run-time records.
  CPointer<CGradientFillStyle> gradient(new CGradientFillStyle);
  gradient->SetRecords({{0.0f, {1, 0, 0, 1}}, {1.0f, {0.2f, 0.4f, 0.6f, 1}}});
  // A direct write to the stored matrix. The adjustment below has to carry it into
  // RtTransformMatrix even though it is not a colour.
  gradient->TransformMatrix.m[3][0] = 7;
  gradient->AdjustColor(0, 0, 0, 0, true);
  // ASSERT, because the checks below index the run-time list, which must have grown to the two
  // stored records first.
  ASSERT_EQ(gradient->RtGradientRecs.size(), 2u);
  ExpectRgba(gradient->GradientRecs[0].Color, 0, 1, 1, 1);
  ExpectRgba(gradient->RtGradientRecs[1].Color, 0.8f, 0.6f, 0.4f, 1);
  EXPECT_EQ(gradient->RtTransformMatrix.m[3][0], 7.0f);
  EXPECT_TRUE(gradient->Update);
}

// The part that plain, bitmap and gradient fills have in common after the base data: four colour
// floats, then opacity, 20 bytes in that order.
B FillFields(const CColor& c, float opacity) {
  B b;
  b.Floats({c.r, c.g, c.b, c.a, opacity});
  return b;
}

// Saving writes the documented layouts; reading them back gives the values
// and run-time values equal to the stored ones.
TEST(StyleRecords, CurrentLayoutsOfTheFourStyles) {
  // The classes must be registered before a stream is read, since the reader creates its objects
  // from the class ids it finds.
  Creators();
  {
    CFillStyle fill;
    fill.Color = {0.1f, 0.2f, 0.3f, 0.4f};
    fill.Opacity = 0.5f;
    B golden = stream_bytes::CurrentTelra();
    golden.Append(FillFields(fill.Color, 0.5f));
    // RecordOf drops the 32 header bytes (8 + 4 + 8 + 4 + 8), so the golden bytes start at the
    // base data.
    EXPECT_EQ(RecordOf(fill).v, golden.v);
    // GetDiskSize covers the whole record, so the 32 header bytes are added back to the golden
    // size.
    EXPECT_EQ(fill.GetDiskSize(), golden.v.size() + 32);
    CStream s;
    Result answer = QV_OK;
    auto* back = LoadCurrent<CFillStyle>(s, golden, &answer);
    ASSERT_NE(back, nullptr) << std::hex << answer;
    EXPECT_EQ(back->Color, fill.Color);
    EXPECT_EQ(back->RtColor, fill.Color);
    EXPECT_EQ(back->RtOpacity, 0.5f);
  }
  {
    CBitmapFillStyle bitmap;
    bitmap.RepeatMode = RM_WRAP;
    bitmap.TransformMatrix.m[3][1] = 2.5f;
    B golden = stream_bytes::CurrentTelra();
    // The repeat mode is stored as a 32-bit number; 2 is RM_WRAP in the order Clamp, Mirror, Wrap.
    golden.Append(FillFields(CColor::White(), 1.0f)).I32(2);
    // The matrix is stored row by row. Entries 0, 5, 10 and 15 are the diagonal of the identity,
    // and entry 13 = 3 * 4 + 1 is the m[3][1] changed above.
    for (int i = 0; i < 16; ++i) golden.F32(i == 13 ? 2.5f : (i % 5 == 0 ? 1.0f : 0.0f));
    // A zero id stands for no image, which is why HasImage is false after loading.
    golden.U64(0);
    EXPECT_EQ(RecordOf(bitmap).v, golden.v);
    CStream s;
    auto* back = LoadCurrent<CBitmapFillStyle>(s, golden);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->RepeatMode, RM_WRAP);
    EXPECT_EQ(back->RtTransformMatrix.m[3][1], 2.5f);
    EXPECT_FALSE(back->HasImage());
  }
  {
    CGradientFillStyle gradient;
    gradient.GradientType = GT_FOCAL_RADIAL;
    gradient.SetRecords({{0.25f, {1, 0, 0, 1}}, {0.75f, {0, 0, 1, 0.5f}}});
    B golden = stream_bytes::CurrentTelra();
    // White at full opacity are the defaults of a new fill. The 2 that follows is GT_FOCAL_RADIAL.
    golden.Append(FillFields(CColor::White(), 1.0f)).I32(2);
    for (int i = 0; i < 16; ++i) golden.F32(i % 5 == 0 ? 1.0f : 0.0f);
    // The record count comes first, then five floats per record: ratio, red, green, blue, alpha.
    golden.U32(2).Floats({0.25f, 1, 0, 0, 1, 0.75f, 0, 0, 1, 0.5f});
    EXPECT_EQ(RecordOf(gradient).v, golden.v);
    CStream s;
    auto* back = LoadCurrent<CGradientFillStyle>(s, golden);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->RecordCount, 2u);
    ASSERT_EQ(back->RtGradientRecs.size(), 2u);
    EXPECT_EQ(back->RtGradientRecs[1].Color, (CColor{0, 0, 1, 0.5f}));
    EXPECT_TRUE(back->IsGradient());

    // No records: none saved, both lists empty after loading.
    CPointer<CGradientFillStyle> empty(new CGradientFillStyle);
    // Two records of five 4-byte floats make the 40 bytes of difference. The count itself is still
    // written when it is zero.
    EXPECT_EQ(empty->GetDiskSize() + 40, gradient.GetDiskSize());
    CStream e;
    auto* none = RoundTrip<CGradientFillStyle>(e, empty.Get());
    ASSERT_NE(none, nullptr);
    EXPECT_TRUE(none->GradientRecs.empty());
    EXPECT_TRUE(none->RtGradientRecs.empty());
  }
  {
    CLineStyle line;
    line.Width = 2;
    line.Color = {0.5f, 0.25f, 0, 1};
    line.Opacity = 0.75f;
    line.StartCap = CS_SQUARE;
    line.EndCap = CS_NONE;
    line.JoinStyle = JS_MITER;
    line.AttributeFlag = ATTR_HAS_FILL | ATTR_NO_CLOSE;
    line.MiterLimitFactor = 3;
    line.ShowStatus = false;
    B golden = stream_bytes::CurrentTelra();
    // Field order of a line style: fill id (zero for none), width, colour, opacity, start cap, end
    // cap, join, flag byte, miter limit, Show Status byte. The flag byte 0x11 is ATTR_HAS_FILL
    // with ATTR_NO_CLOSE. A reordered or resized field breaks this comparison.
    golden.U64(0).Floats({2, 0.5f, 0.25f, 0, 1, 0.75f}).I32(2).I32(1).I32(2).U8(0x11).F32(3).U8(0);
    EXPECT_EQ(RecordOf(line).v, golden.v);
    EXPECT_EQ(line.GetDiskSize(), golden.v.size() + 32);
    CStream s;
    auto* back = LoadCurrent<CLineStyle>(s, golden);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->RtWidth, 2.0f);
    EXPECT_EQ(back->RtColor, line.Color);
    EXPECT_EQ(back->RtOpacity, 0.75f);
    EXPECT_EQ(back->JoinStyle, JS_MITER);
    EXPECT_EQ(back->AttributeFlag, 0x11);
    EXPECT_FALSE(back->ShowStatus);
  }
}

// Older streams: a version chunk per level; fill styles of 1.01 and line
// styles of 1.01 carry 16 more bytes, line styles before 1.03 no Show Status.
TEST(StyleRecords, OlderStreamsOfEveryClassVersion) {
  // A version chunk is a pair of words, major then minor, and comes before the data of its class
  // level. The chunks go from base to derived class, so these two must precede the fill style's
  // own.
  auto textureChunks = [](B& b) { b.U32(2).U32(0).U32(2).U32(0); };  // material base, texture 2.0
  // 101 and 102 stand for versions 1.01 and 1.02; the remainder by 100 gives the minor word.
  for (std::uint32_t v : {101u, 102u}) {
    B rec = stream_bytes::OlderBaseAndTelra(5, u"Fill");
    textureChunks(rec);
    rec.U32(1).U32(v % 100).Floats({0.1f, 0.2f, 0.3f, 0.4f, 0.5f});
    // The four extra words sit after the opacity and are present at 1.01. A reader expecting them
    // at 1.02 too would run past the record's data.
    if (v == 101) rec.U32(9).U32(9).U32(9).U32(9);
    CStream s;
    Result answer = QV_OK;
    auto* fill = LoadOlder<CFillStyle>(s, "CFillStyle", rec, &answer);
    ASSERT_EQ(answer, QV_OK) << v;
    ASSERT_NE(fill, nullptr);
    EXPECT_EQ(fill->Opacity, 0.5f);
    EXPECT_EQ(fill->RtColor, (CColor{0.1f, 0.2f, 0.3f, 0.4f}));
  }
  {
    B rec = stream_bytes::OlderBaseAndTelra(6, u"Grad");
    textureChunks(rec);
    rec.U32(1).U32(2).Floats({1, 1, 1, 1, 1});
    // The gradient's own chunk, version 1.0, follows the fill's. The 1 after it is GT_RADIAL.
    rec.U32(1).U32(0).I32(1);
    // A diagonal of 2 rather than 1 lets the check below tell a loaded matrix from the default
    // identity.
    for (int i = 0; i < 16; ++i) rec.F32(i % 5 == 0 ? 2.0f : 0.0f);
    rec.U32(1).Floats({0.5f, 0, 1, 0, 1});
    CStream s;
    auto* gradient = LoadOlder<CGradientFillStyle>(s, "CGradientFillStyle", rec);
    ASSERT_NE(gradient, nullptr);
    EXPECT_EQ(gradient->GradientType, GT_RADIAL);
    EXPECT_EQ(gradient->RtTransformMatrix.m[2][2], 2.0f);
    ASSERT_EQ(gradient->RtGradientRecs.size(), 1u);
    EXPECT_EQ(gradient->RtGradientRecs[0].Ratio, 0.5f);
  }
  // `skip` marks the version with 16 more bytes and `show` the one that stores Show Status. No
  // version listed here has both.
  const struct {
    std::uint32_t version;
    bool skip, show;
  } lines[] = {{101, true, false}, {102, false, false}, {103, false, true}};
  for (const auto& c : lines) {
    B rec = stream_bytes::OlderBaseAndTelra(7, u"Line");
    rec.U32(1).U32(c.version % 100).U64(0).Floats({4, 1, 0, 0, 1, 0.5f}).I32(0).I32(1).I32(2).U8(1).F32(6);
    if (c.skip) rec.U32(0).U32(0).U32(0).U32(0);
    // The stored byte is false, the opposite of the default, so the check can tell a value that
    // was read from one left at its default.
    if (c.show) rec.U8(0);
    CStream s;
    Result answer = QV_OK;
    auto* line = LoadOlder<CLineStyle>(s, "CLineStyle", rec, &answer);
    ASSERT_EQ(answer, QV_OK) << c.version;
    ASSERT_NE(line, nullptr);
    EXPECT_EQ(line->MiterLimitFactor, 6.0f) << c.version;
    EXPECT_EQ(line->EndCap, CS_NONE);
    EXPECT_EQ(line->ShowStatus, !c.show) << "stored false at 1.03, true by default before";
    EXPECT_EQ(line->RtWidth, 4.0f);
  }
  // A truncated record fails the load.
  B cut = stream_bytes::OlderBaseAndTelra(8, u"Cut");
  // The data ends after the width and the red channel, two of the six floats that the layout puts
  // there.
  cut.U32(1).U32(3).U64(0).Floats({4, 1});
  CStream s;
  // Starts as success, so the failure seen below must come from the read.
  Result answer = QV_OK;
  EXPECT_EQ(LoadOlder<CLineStyle>(s, "CLineStyle", cut, &answer), nullptr);
  EXPECT_TRUE(Failed(answer));
}

// CopyTo hands the source's fill or image over to the target, leaving the
// source without one; Clone starts empty, CloneWithMap clones the fill.
TEST(StyleCopies, HeldObjectsMoveOnCopyAndCloneWithTheMap) {
  CPointer<CLineStyle> source(new CLineStyle), target(new CLineStyle);
  CPointer<CFillStyle> fill(new CFillStyle), old(new CFillStyle);
  source->SetFill(fill.Get());
  source->Width = 5;
  // The target already holds a fill, so the copy has something to displace.
  target->SetFill(old.Get());
  std::vector<CPointer<CBase>> displaced;
  // The replaced fill goes into `displaced` instead of being dropped silently, and the caller
  // decides when to let it go. The copy also refreshes the target's runtime values, as RtWidth
  // shows.
  ASSERT_EQ(source->CopyTo(target.Get(), displaced), QV_OK);
  EXPECT_EQ(target->GetFill(), fill.Get());
  EXPECT_EQ(source->GetFill(), nullptr);
  EXPECT_EQ(target->RtWidth, 5.0f);
  ASSERT_EQ(displaced.size(), 1u);
  EXPECT_EQ(displaced[0].Get(), old.Get());
  // A fill style is no line style, so the copy is refused.
  EXPECT_EQ(source->CopyTo(fill.Get(), displaced), QV_E_BAD_DATA);

  CPointer<CBase> clone;
  ASSERT_EQ(target->Clone(clone), QV_OK);
  auto* plain = ObjectCast<CLineStyle>(clone.Get());
  ASSERT_NE(plain, nullptr);
  EXPECT_EQ(plain->GetFill(), nullptr);
  EXPECT_EQ(plain->Width, 5.0f);
  CloneMap map;
  CPointer<CBase> deep;
  ASSERT_EQ(target->CloneWithMap(deep, map, nullptr), QV_OK);
  auto* mapped = ObjectCast<CLineStyle>(deep.Get());
  ASSERT_NE(mapped, nullptr);
  ASSERT_NE(mapped->GetFill(), nullptr);
  // The mapped clone must have a fill of its own; sharing the source's would let a change to one
  // line show in the other.
  EXPECT_NE(mapped->GetFill(), fill.Get());

  CPointer<CBitmapFillStyle> bitmap(new CBitmapFillStyle), other(new CBitmapFillStyle);
  CPointer<CImage> image(new CImage(1));
  bitmap->SetImage(image.Get());
  bitmap->TransformMatrix.m[0][0] = 3;
  // Emptied because the old line fill is still in the list, and the check below expects that a
  // target without an image displaces nothing.
  displaced.clear();
  ASSERT_EQ(bitmap->CopyTo(other.Get(), displaced), QV_OK);
  EXPECT_EQ(other->GetImage(), image.Get());
  EXPECT_FALSE(bitmap->HasImage());
  EXPECT_EQ(other->RtTransformMatrix.m[0][0], 3.0f);
  EXPECT_TRUE(displaced.empty());
  ASSERT_EQ(other->Clone(clone), QV_OK);
  EXPECT_FALSE(ObjectCast<CBitmapFillStyle>(clone.Get())->HasImage());
  // A plain fill style is not a bitmap style; a bitmap style is a fill style.
  CPointer<CFillStyle> solid(new CFillStyle);
  // The target must be of the source's class or derived from it, so this direction works and the
  // reverse does not.
  EXPECT_EQ(solid->CopyTo(other.Get(), displaced), QV_OK);
  EXPECT_EQ(other->CopyTo(solid.Get(), displaced), QV_E_BAD_DATA);
}

// A line style saved with its fill gets it back on loading.
TEST(StyleCopies, LoadedLineStyleGetsBackItsFill) {
  Creators();
  CPointer<CLineStyle> line(new CLineStyle);
  CPointer<CGradientFillStyle> fill(new CGradientFillStyle);
  fill->SetRecords({{0.5f, {0, 1, 0, 1}}});
  // The line holds a gradient through its fill slot. The cast after loading shows that the object
  // comes back as its own class and not as a plain fill.
  line->SetFill(fill.Get());
  CStream s;
  // RoundTrip gives null unless the stream has exactly one root, so a result also shows that the
  // saved fill does not count as a second root.
  auto* back = RoundTrip<CLineStyle>(s, line.Get());
  ASSERT_NE(back, nullptr);
  auto* loaded = ObjectCast<CGradientFillStyle>(back->GetFill());
  ASSERT_NE(loaded, nullptr);
  ASSERT_EQ(loaded->GradientRecs.size(), 1u);
  EXPECT_EQ(loaded->GradientRecs[0].Color, (CColor{0, 1, 0, 1}));
}

// Evaluation starts again from the stored records while ReSync is set.
TEST(StyleRuntime, GradientResyncsBeforeItsControls) {
  CPointer<CGradientFillStyle> gradient(new CGradientFillStyle);
  gradient->SetRecords({{0.0f, {1, 1, 1, 1}}, {1.0f, {0, 0, 0, 1}}});
  // Creates the two run-time records that SetRtRecord needs. With two records the valid indices
  // are 0 and 1, so index 2 gives QV_E_RANGE.
  ASSERT_EQ(gradient->ResyncRuntime(), QV_OK);
  EXPECT_EQ(gradient->SetRtRecord(1, {0.5f, {1, 0, 0, 1}}), QV_OK);
  EXPECT_EQ(gradient->SetRtRecord(2, {0.5f, {1, 0, 0, 1}}), QV_E_RANGE);
  // With the flag off, evaluation keeps the run-time ratio of 0.5. With it on, the stored 1.0
  // replaces it.
  gradient->ReSync = false;
  ASSERT_EQ(gradient->EvaluateData(0), QV_OK);
  EXPECT_EQ(gradient->RtGradientRecs[1].Ratio, 0.5f);
  gradient->ReSync = true;
  ASSERT_EQ(gradient->EvaluateData(0), QV_OK);
  EXPECT_EQ(gradient->RtGradientRecs[1].Ratio, 1.0f);
  EXPECT_TRUE(gradient->ReSync) << "the flag is left to the morph control";
}

TEST(StyleMembers, TablesWithTheirExactNames) {
  CPointer<CLineStyle> line(new CLineStyle);
  // Alternate flags are set, so a row that tested its neighbour's bit would show the wrong digit.
  line->AttributeFlag = ATTR_NO_HSCALE | ATTR_PIXEL_HINTING;
  MemberLines lines;
  line->DescribeMembers(lines);
  const std::vector<std::string> expected = {
      "Width    ", "Color    ", "Opacity  ", "StartCap {CS_ROUND,CS_NONE,CS_SQUARE}",
      "EndCap   {CS_ROUND,CS_NONE,CS_SQUARE}", "JoinStyle{JS_ROUND,JS_BEVEL,JS_MITER}", "[Attribute Flag",
      "ATTR_HAS_FILL=0", "ATTR_NO_HSCALE=1", "ATTR_NO_VSCALE=0", "ATTR_PIXEL_HINTING=1", "ATTR_NO_CLOSE=0",
      "MiterLimitFactor", "Show Status", "RtWidth", "RtColor    ", "RtOpacity"};
  // Names are compared with their padding blanks. Group does not stop at the nested attribute
  // group, so its rows appear in the middle of the list.
  EXPECT_EQ(lines.Group("CLineStyle Member"), expected);

  CPointer<CGradientFillStyle> gradient(new CGradientFillStyle);
  gradient->SetRecords({{0.0f, {}}});
  MemberLines g;
  gradient->DescribeMembers(g);
  const std::vector<std::string> gradientLines = {
      "Update", "ReSync", "Transform Matrix(16)"};
  // The gradient reports its members under the bitmap style's title, so that is the group to look
  // up.
  const auto group = g.Group("CBitmapFillStyle Member");
  ASSERT_GE(group.size(), 3u);
  EXPECT_EQ(std::vector<std::string>(group.begin(), group.begin() + 3), gradientLines);
  // One record, before the run-time records exist: only its stored values.
  const std::vector<std::string> tail = {"GradientType{Linear,Radial,FocalRadial}", "GradientRecs(1)", "#0", "Ratio",
                                         "Color"};
  EXPECT_EQ(std::vector<std::string>(group.end() - 5, group.end()), tail);
  EXPECT_EQ(g.Group("CFillStyle Member"), (std::vector<std::string>{"Color", "Opacity", "Rt Color", "Rt Opacity"}));

  CPointer<CBitmapFillStyle> bitmap(new CBitmapFillStyle);
  MemberLines b;
  bitmap->DescribeMembers(b);
  const auto bitmapGroup = b.Group("CBitmapFillStyle Member");
  // A list takes 1 heading plus 16 pairs of item number and value, 33 lines. Two lists and the
  // repeat mode make 67. The second heading is therefore at index 33, its "#0" at 34 and its first
  // value at 35.
  ASSERT_EQ(bitmapGroup.size(), 67u);  // two lists of 16 numbered values
  EXPECT_EQ(bitmapGroup[33], "Rt Transform Matrix(16)");
  EXPECT_EQ(bitmapGroup[35], "*") << "the run-time matrix is read-only";
  EXPECT_EQ(bitmapGroup.back(), "RepeatMode{Clamp,Mirror,Wrap}");
}

}  // namespace
