// Style key and shape morph controls: key records, evaluation between
// keys, what reaches the styles and edges, the older parallel lists,
// copies and member tables.
#include <gtest/gtest.h>

#include <cmath>

#include "VectorFixtures.h"
#include "qv/control/Time.h"
#include "qv/vector2d/StyleControls.h"

using namespace QV;
using namespace vector_test;

namespace {

using FillKey = CFillStyleControl::CFillStyleKey;
using LineKey = CLineStyleControl::CLineStyleKey;
using PlaceKey = CBitmapFillStyleControl::CBitmapFillStyleKey;
using GradientMorphKey = CGradientMorphControl::CGradientMorphKey;
using EdgeMorphKey = CEdgeMorphControl::CEdgeMorphKey;

// TransitionStrength and TransitionTime stay at the key's defaults. The strength default is 50,
// which the saved bytes in RecordsAndVersions show.
FillKey Fill(QVTime t, CColor c, float opacity, std::int32_t type = TT_LINEAR) {
  FillKey k;
  k.Time = t;
  k.Color = c;
  k.Opacity = opacity;
  k.TransitionType = type;
  return k;
}

// Serves both morph key types, which share Time and Weight. The transition type, strength and time
// keep their defaults, so two such keys are interpolated linearly.
template <class Key>
Key Weighted(QVTime t, float w) {
  Key k;
  k.Time = t;
  k.Weight = w;
  return k;
}

// A control attached to a new object of class S.
template <class C, class S>
std::pair<CPointer<C>, CPointer<S>> Attached() {
  // Tests drive the result in two ways. EvaluateData on the target runs the attached controls and
  // writes their values to it, while EvaluateData on the control computes only, so that ApplyData
  // can be checked on its own.
  CPointer<S> target(new S);
  CPointer<C> control(new C);
  // EXPECT is used here because a fatal ASSERT can only stand in a function that returns void. A
  // failed attachment is reported and the test goes on.
  EXPECT_EQ(target->AddControl(control.Get()), QV_OK);
  return {control, target};
}

// The older data-control parts (stream 301) and a chunk of class version v.
B OlderControl(std::uint32_t minor) {
  // Builds everything that precedes the class's own data. The last two numbers are the class
  // version, major 1 and the given minor, so a caller appends the body of that version directly
  // after it.
  B b;
  b.U32(2).U32(2).U64(41).Wide(u"S");
  b.U32(2).U32(2).U64(0).U64(0).U64(0);
  b.U32(2).U32(5).I32(0).F32(0.0f).F32(1.0f).F32(1.0f).U8(1).U64(0).U64(0).U32(0);
  b.U32(2).U32(1);
  b.U32(1).U32(minor);
  return b;
}

// Older value lists are a 32-bit count followed by the values. Lists of colours or vectors are
// written by hand in the tests, because their count is of elements and not of floats.
B Counted(std::initializer_list<float> fs) {
  B b;
  b.U32(static_cast<std::uint32_t>(fs.size()));
  for (float f : fs) b.F32(f);
  return b;
}

B CountedInts(std::initializer_list<std::int32_t> is) {
  B b;
  b.U32(static_cast<std::uint32_t>(is.size()));
  for (std::int32_t i : is) b.I32(i);
  return b;
}

// The label matters because a failure is reported at the lines of this helper, not at the calling
// line.
void ExpectColor(const CColor& c, float r, float g, float b, float a, const char* what) {
  EXPECT_NEAR(c.r, r, 1e-5f) << what;
  EXPECT_NEAR(c.g, g, 1e-5f) << what;
  EXPECT_NEAR(c.b, b, 1e-5f) << what;
  EXPECT_NEAR(c.a, a, 1e-5f) << what;
}

}  // namespace

TEST(StyleKeys, RecordsAndVersions) {
  Creators();
  FillKey fill = Fill(600, {0.25f, 0.5f, 0.75f, 1.0f}, 0.5f, TT_EASE_IN);
  // The current record keeps this number unchanged as a float: 1200 goes in and 1200 is expected
  // at the end of the bytes.
  fill.TransitionTime = 1200;
  qvtest::ByteStream out;
  ASSERT_EQ(fill.Save(out), QV_OK);
  B golden;
  // The common part of a key is a version pair, the time, a second version pair, the transition
  // type and the strength: seven 4-byte fields, 28 bytes. The class part that follows has its own
  // version pair and then floats.
  golden.U32(1).U32(1).I32(600).U32(1).U32(0).I32(TT_EASE_IN).F32(50.0f);
  golden.U32(1).U32(1).Floats({0.25f, 0.5f, 0.75f, 1.0f, 0.5f, 1200});
  EXPECT_EQ(out.Data, golden.v);
  // The sizes are 28 common bytes, 8 for the class version and 4 for each float. A fill key has 6
  // floats (28 + 8 + 24 = 60), a placement key 11, a line key 7 and a morph key 2.
  EXPECT_EQ(fill.GetDiskSize(), 60u);
  EXPECT_EQ(PlaceKey().GetDiskSize(), 80u);
  EXPECT_EQ(LineKey().GetDiskSize(), 64u);
  EXPECT_EQ(GradientMorphKey().GetDiskSize(), 44u);
  EXPECT_EQ(EdgeMorphKey().GetDiskSize(), 44u);

  // Key version 1.00 kept the transition time in milliseconds; a version
  // above 1.01 is refused.
  B older;
  // The version under test is the second-last pair of integers before the floats, here 1.0. The
  // common part in front of it keeps its usual versions, so only the class part is read in the old
  // way.
  older.U32(1).U32(1).I32(0).U32(1).U32(0).I32(0).F32(50.0f).U32(1).U32(0).Floats({1.5f, 100});
  qvtest::ByteStream in(older.v);
  EdgeMorphKey morph;
  ASSERT_EQ(morph.Load(in), QV_OK);
  EXPECT_EQ(morph.Weight, 1.5f);
  EXPECT_FLOAT_EQ(morph.TransitionTime, 600.0f) << "100 ms at 60 frames per second";
  B newer;
  // The two floats are present although the version is 1.2, so the refusal comes from the version
  // and not from a lack of data.
  newer.U32(1).U32(1).I32(0).U32(1).U32(0).I32(0).F32(50.0f).U32(1).U32(2).Floats({0, 0});
  qvtest::ByteStream tooNew(newer.v);
  EXPECT_EQ(GradientMorphKey().Load(tooNew), QV_E_TOO_NEW);
}

TEST(FillStyleControls, EvaluationBetweenKeys) {
  auto [control, style] = Attached<CFillStyleControl, CFillStyle>();
  // Red fades to blue while the opacity rises from 0 to 1, so blue and opacity both equal the
  // fraction of the way and red is its complement. Time 1500 of 6000 gives 0.25.
  control->GetKeys() = {Fill(0, {1, 0, 0, 1}, 0.0f), Fill(6000, {0, 0, 1, 1}, 1.0f)};
  // The times cover before the first key, on the keys, between them and after the last. The final
  // entry goes back to 1500 after 9000, so the key position remembered in LastIndex must not stop
  // the search from finding an earlier segment.
  const struct {
    QVTime t;
    float blue, opacity;
  } times[] = {{-100, 0, 0}, {0, 0, 0}, {1500, 0.25f, 0.25f}, {3000, 0.5f, 0.5f}, {6000, 1, 1}, {9000, 1, 1},
               {1500, 0.25f, 0.25f}};
  for (const auto& c : times) {
    ASSERT_EQ(style->EvaluateData(c.t), QV_OK);
    EXPECT_NEAR(style->RtColor.b, c.blue, 1e-6f) << c.t;
    EXPECT_NEAR(style->RtColor.r, 1 - c.blue, 1e-6f) << c.t;
    EXPECT_NEAR(style->RtOpacity, c.opacity, 1e-6f) << c.t;
    // The style receives exactly the value the control computed and keeps, so this comparison
    // needs no tolerance.
    EXPECT_EQ(control->Opacity, style->RtOpacity);
  }

  // The eased segment takes the upper key's type; a step holds the lower
  // key up to the upper key's time; strengths other than 50 change nothing;
  // TT_NONE interpolates linearly.
  const struct {
    std::int32_t type;
    float strength;
    QVTime t;
    float opacity;
  } shapes[] = {
      {TT_STEP, 50, 5999, 0.0f},
      {TT_STEP, 50, 6000, 1.0f},
      {TT_EASE_IN, 10, 3000, EvaluateTransitionCurve(0.5f, TT_EASE_IN, 50.0f)},
      {TT_EASE_IN, 90, 3000, EvaluateTransitionCurve(0.5f, TT_EASE_IN, 50.0f)},
      {TT_NONE, 50, 1500, 0.25f},
  };
  // The expected values for easing come from the same curve function, called with strength 50. The
  // loop therefore checks which type, strength and fraction reach that function, not the curve's
  // own formula.
  for (const auto& c : shapes) {
    control->GetKeys()[1].TransitionType = c.type;
    control->GetKeys()[1].TransitionStrength = c.strength;
    // The strength is set on both keys, so neither the lower nor the upper one can influence the
    // result unnoticed.
    control->GetKeys()[0].TransitionStrength = c.strength;
    ASSERT_EQ(style->EvaluateData(c.t), QV_OK);
    EXPECT_NEAR(style->RtOpacity, c.opacity, 1e-5f) << c.type << " " << c.strength;
  }

  // Two keys at one time make a jump: towards the first before, the
  // second from the time on.
  control->GetKeys() = {Fill(0, {}, 0.0f), Fill(6000, {}, 0.5f), Fill(6000, {}, 1.0f)};
  // Half way from 0 to 6000 the opacity is half of 0.5, the value of the first key at 6000. Had
  // the second one been the goal, the result would be 0.5.
  ASSERT_EQ(style->EvaluateData(3000), QV_OK);
  EXPECT_NEAR(style->RtOpacity, 0.25f, 1e-6f);
  // Moves the remembered position back to the first key, so the search has to pass both keys at
  // 6000 and settle on the later one.
  control->LastIndex = 0;
  ASSERT_EQ(style->EvaluateData(6000), QV_OK);
  EXPECT_EQ(style->RtOpacity, 1.0f);
  ASSERT_EQ(style->EvaluateData(6001), QV_OK);
  EXPECT_EQ(style->RtOpacity, 1.0f);

  // One key holds at every time.
  control->GetKeys() = {Fill(3000, {0, 1, 0, 1}, 0.75f)};
  // The times lie before, on and after the key. Nothing is interpolated, so the value must be
  // exactly the key's.
  for (QVTime t : {0, 3000, 12000}) {
    ASSERT_EQ(style->EvaluateData(t), QV_OK);
    EXPECT_EQ(style->RtOpacity, 0.75f) << t;
  }
  control->GetKeys() = {Fill(-600, {}, 0.0f)};
  EXPECT_EQ(control->GetLastKeyTime(), 0) << "not below the zero time";
}

TEST(FillStyleControls, WhatReachesTheStyle) {
  // Without keys the control shows the style's own values and writes
  // nothing.
  auto [control, style] = Attached<CFillStyleControl, CFillStyle>();
  // The stored values and the run-time values are made different, so the checks can tell which of
  // the two the control shows and whether the run-time ones were overwritten.
  style->Color = {0.1f, 0.2f, 0.3f, 0.4f};
  style->Opacity = 0.6f;
  style->RtColor = {1, 1, 1, 1};
  style->RtOpacity = 0.9f;
  // Called on the control and not on the style, so that computing and writing are seen as separate
  // steps: the first succeeds, the second answers QV_NOTHING.
  ASSERT_EQ(control->EvaluateData(0), QV_OK);
  ExpectColor(control->Color, 0.1f, 0.2f, 0.3f, 0.4f, "shown");
  EXPECT_EQ(control->ApplyData(), QV_NOTHING);
  EXPECT_EQ(style->RtOpacity, 0.9f);

  // A control that was never evaluated with keys writes nothing, also when
  // inactive; after one evaluation an inactive control keeps writing its
  // last values.
  control->GetKeys() = {Fill(0, {0, 1, 0, 1}, 0.5f)};
  // The evaluation above had no keys, so it does not count as having computed values. Being
  // inactive now, the control skips the new key as well and the style keeps 0.9.
  control->Active = false;
  ASSERT_EQ(style->EvaluateData(0), QV_OK);
  EXPECT_EQ(style->RtOpacity, 0.9f) << "no values were computed";
  control->Active = true;
  ASSERT_EQ(style->EvaluateData(0), QV_OK);
  EXPECT_EQ(style->RtOpacity, 0.5f);
  control->Active = false;
  // Three different opacities separate the possible outcomes: 0.1 would mean the keys were
  // evaluated again, 0 that nothing was written, and 0.5 that the last computed value was written.
  control->GetKeys()[0].Opacity = 0.1f;
  style->RtOpacity = 0.0f;
  ASSERT_EQ(style->EvaluateData(0), QV_OK);
  EXPECT_EQ(style->RtOpacity, 0.5f) << "the last computed value";

  // A bitmap fill is a fill: a fill control drives its colour. A line
  // style is not.
  auto [onBitmap, bitmap] = Attached<CFillStyleControl, CBitmapFillStyle>();
  onBitmap->GetKeys() = {Fill(0, {0, 0, 1, 1}, 0.25f)};
  ASSERT_EQ(bitmap->EvaluateData(0), QV_OK);
  EXPECT_EQ(bitmap->RtOpacity, 0.25f);
  // Attaching to a line style and evaluating both succeed. The class of the target first matters
  // in ApplyData, which then writes nothing.
  auto [onLine, line] = Attached<CFillStyleControl, CLineStyle>();
  onLine->GetKeys() = {Fill(0, {0, 0, 1, 1}, 0.25f)};
  ASSERT_EQ(onLine->EvaluateData(0), QV_OK);
  EXPECT_EQ(onLine->ApplyData(), QV_NOTHING);

  // The colour operations edit the keys only.
  control->GetKeys() = {Fill(0, {0.2f, 0.4f, 0.6f, 0.8f}, 1), Fill(10, {1, 0, 0, 1}, 1)};
  // Clearing the flag first shows that AdjustColor marks the control as modified even when the
  // adjustment leaves the colours as they were.
  control->SetModified(false);
  control->AdjustColor(0, 0, 0, 0, false);
  ExpectColor(control->GetKeys()[0].Color, 0.2f, 0.4f, 0.6f, 0.8f, "neutral adjustment");
  EXPECT_TRUE(control->IsModified());
  // The first argument turns the hue by a fraction of a full circle: 0.5 takes red (1, 0, 0) to
  // cyan (0, 1, 1).
  control->AdjustColor(0.5f, 0, 0, 0, false);
  ExpectColor(control->GetKeys()[1].Color, 0, 1, 1, 1, "red turned half round is cyan");
  // Channels are limited to 0..1 and the invert flag takes each one from 1, alpha included: 1.5
  // gives 0, -0.2 gives 1, 0.5 stays 0.5 and 0.25 gives 0.75. Every key gets the same colour.
  control->SetColor(1.5f, -0.2f, 0.5f, 0.25f, true);
  for (const FillKey& k : control->GetKeys()) ExpectColor(k.Color, 0, 1, 0.5f, 0.75f, "set and inverted");
}

TEST(PlacementStyleControls, MatrixFromRotationTranslationScale) {
  auto [control, style] = Attached<CGradientFillStyleControl, CGradientFillStyle>();
  EXPECT_EQ(control->LocalMatrix.m[0][0], 1.0f) << "starts as the identity";
  // Evaluating without keys replaces the identity by a matrix that is zero apart from its last
  // corner. Such a matrix would collapse the gradient, which is why ApplyData must not write it.
  ASSERT_EQ(control->EvaluateData(0), QV_OK);
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) EXPECT_EQ(control->LocalMatrix.m[r][c], r == 3 && c == 3 ? 1.0f : 0.0f);
  EXPECT_EQ(control->ApplyData(), QV_NOTHING);

  // A quarter turn about z between the keys at half time is an eighth.
  PlaceKey a, b;
  a.Rotation = CQuaternion<float>::Identity();
  a.Scale = {1, 1, 1};
  b.Time = 6000;
  const float h = std::sqrt(0.5f);
  // The components are x, y, z, w. The sine and cosine of 45 degrees in z and w make a turn of 90
  // degrees, since a quaternion holds half the angle.
  b.Rotation = {0, 0, h, h};
  b.Scale = {3, 1, 1};
  b.Translation = {4, 8, 0};
  auto& keys = control->GetKeys();
  keys.resize(2);
  // The first key's translation is left at its default of zero, so the halfway translation is
  // simply half of the second key's.
  keys[0].Rotation = a.Rotation;
  keys[0].Scale = a.Scale;
  keys[1].Time = b.Time;
  keys[1].Rotation = b.Rotation;
  keys[1].Scale = b.Scale;
  keys[1].Translation = b.Translation;
  ASSERT_EQ(style->EvaluateData(3000), QV_OK);
  const CMatrix4<float>& m = style->RtTransformMatrix;
  // These are the cosine and sine of half of 45 degrees, the parts of the interpolated quaternion.
  // cos² - sin² gives cos 45°, the diagonal entry checked below.
  const float c8 = std::cos(3.14159265f / 8), s8 = std::sin(3.14159265f / 8);
  CMatrix3<float> r;
  CQuaternion<float> q;
  // The expected rotation is built with the library's own Slerp and ToMatrix3, so the element
  // checks follow its convention for the direction of a turn. What they test is how the scale is
  // combined with the rotation.
  CQuaternion<float>::Slerp(q, 0.5f, a.Rotation, b.Rotation);
  CQuaternion<float>::ToMatrix3(q, r);
  EXPECT_NEAR(std::fabs(r.m[0][0]), c8 * c8 - s8 * s8, 1e-5f);
  for (int c = 0; c < 3; ++c) {
    // The x scale is half way between 1 and 3, so 2, and multiplies the whole of row 0. Row 1 has
    // a scale of 1. Scaling columns instead of rows would fail here, because the rotation is not
    // diagonal.
    EXPECT_NEAR(m.m[0][c], r.m[0][c] * 2.0f, 1e-5f) << "row 0 scaled by x";
    EXPECT_NEAR(m.m[1][c], r.m[1][c], 1e-5f);
  }
  EXPECT_EQ(m.m[0][3], 0.0f);
  // The translation stands in the last row, as for points written as row vectors: half of (4, 8,
  // 0) is (2, 4, 0). The last column stays 0, 0, 0, 1.
  EXPECT_NEAR(m.m[3][0], 2.0f, 1e-6f);
  EXPECT_NEAR(m.m[3][1], 4.0f, 1e-6f);
  EXPECT_EQ(m.m[3][3], 1.0f);

  // The bitmap control writes the bitmap fill's matrix, not a gradient's.
  auto [onGradient, gradient] = Attached<CBitmapFillStyleControl, CGradientFillStyle>();
  // One default key is enough to have values to write, so the QV_NOTHING below is due to the class
  // of the style and not to an empty key list.
  onGradient->GetKeys().resize(1);
  ASSERT_EQ(onGradient->EvaluateData(0), QV_OK);
  EXPECT_EQ(onGradient->ApplyData(), QV_NOTHING);
}

TEST(LineStyleControls, WidthColourOpacity) {
  auto [control, style] = Attached<CLineStyleControl, CLineStyle>();
  style->RtWidth = 7;
  ASSERT_EQ(style->EvaluateData(0), QV_OK);
  EXPECT_EQ(style->RtWidth, 7.0f) << "no keys: the run-time values stay";
  // The first key's opacity is not set and defaults to 0, which is why the result half way to 1 is
  // 0.5. The width goes from 1 to 3 and gives 2.
  LineKey a, b;
  a.Width = 1;
  a.Color = {0, 0, 0, 1};
  b.Time = 600;
  b.Width = 3;
  b.Color = {1, 1, 1, 1};
  b.Opacity = 1;
  control->GetKeys() = {a, b};
  ASSERT_EQ(style->EvaluateData(300), QV_OK);
  EXPECT_EQ(style->RtWidth, 2.0f);
  ExpectColor(style->RtColor, 0.5f, 0.5f, 0.5f, 1, "half way");
  EXPECT_EQ(style->RtOpacity, 0.5f);
  control->SetColor(0.2f, 0.2f, 0.2f, 1, false);
  ExpectColor(control->GetKeys()[0].Color, 0.2f, 0.2f, 0.2f, 1, "keys set");
}

TEST(StyleControlRecords, CurrentAndOlderLayouts) {
  Creators();
  CPointer<CFillStyleControl> control(new CFillStyleControl);
  control->GetKeys() = {Fill(0, {1, 0, 0, 1}, 0.5f), Fill(600, {0, 1, 0, 1}, 1.0f)};
  const B record = RecordOf(*control);
  // The record of an empty control already includes the key count, so each fill key adds exactly
  // its own 60 bytes.
  EXPECT_EQ(control->GetDiskSize(), CFillStyleControl().GetDiskSize() + 2 * 60);
  CStream s;
  auto* back = LoadCurrent<CFillStyleControl>(s, record);
  ASSERT_NE(back, nullptr);
  ASSERT_EQ(back->GetKeys().size(), 2u);
  EXPECT_EQ(back->GetKeys()[1].Time, 600);
  ExpectColor(back->GetKeys()[1].Color, 0, 1, 0, 1, "round trip");

  // Each control round-trips its keys through a saved stream.
  CPointer<CBitmapFillStyleControl> bitmap(new CBitmapFillStyleControl);
  bitmap->GetKeys().resize(1);
  bitmap->GetKeys()[0].Translation = {1, 2, 3};
  CStream bs;
  auto* bitmapBack = RoundTrip<CBitmapFillStyleControl>(bs, bitmap.Get());
  ASSERT_NE(bitmapBack, nullptr);
  EXPECT_EQ(bitmapBack->GetKeys()[0].Translation.y, 2.0f);

  // Class version 1.01: times in milliseconds, then the value lists.
  B older = OlderControl(1);
  // The fill lists come in the order times, colours, opacities, transition times and types. One
  // millisecond is 6 time units, so 1000 becomes 6000.
  older.Append(CountedInts({0, 1000}));
  // The count is of colours: 2 stands before 8 floats.
  older.U32(2).Floats({1, 0, 0, 1, 0, 0, 1, 1});
  older.Append(Counted({0.25f, 0.75f})).Append(Counted({100, 0})).Append(CountedInts({TT_LINEAR, TT_STEP}));
  CStream os;
  Result answer = QV_OK;
  auto* legacy = LoadOlder<CFillStyleControl>(os, "CFillStyleControl", older, &answer);
  ASSERT_NE(legacy, nullptr) << std::hex << answer;
  ASSERT_EQ(legacy->GetKeys().size(), 2u);
  EXPECT_EQ(legacy->GetKeys()[0].Time, 0);
  EXPECT_EQ(legacy->GetKeys()[1].Time, 6000);
  EXPECT_EQ(legacy->GetKeys()[1].TransitionType, TT_STEP);
  // The parallel lists hold no strengths, so the loaded keys keep the default of 50.
  EXPECT_EQ(legacy->GetKeys()[1].TransitionStrength, 50.0f);
  EXPECT_FLOAT_EQ(legacy->GetKeys()[0].TransitionTime, 600.0f);
  ExpectColor(legacy->GetKeys()[1].Color, 0, 0, 1, 1, "second colour");

  // A value list shorter than the times is refused.
  B shortList = OlderControl(1);
  shortList.Append(CountedInts({0, 1000}));
  shortList.U32(2).Floats({1, 0, 0, 1, 0, 0, 1, 1});
  // Only the opacity list is too short, with one value for two times; the others match. A loader
  // that did not compare the counts would read past the list or leave a key half filled.
  shortList.Append(Counted({0.25f})).Append(Counted({0, 0})).Append(CountedInts({0, 0}));
  CStream ss;
  EXPECT_EQ(LoadOlder<CFillStyleControl>(ss, "CFillStyleControl", shortList, &answer), nullptr);
  EXPECT_EQ(answer, QV_E_BAD_DATA);

  // Class version 1.02 in an older stream holds the key list; 1.03 is too new.
  B listed = OlderControl(2);
  // From 1.02 on the body is a key count and then complete key records, each with its own
  // versions. Their times are already in time units, so 1200 is read back without the factor of 6.
  listed.U32(1);
  qvtest::ByteStream keyBytes;
  Fill(1200, {}, 0.5f).Save(keyBytes);
  for (auto b : keyBytes.Data) listed.U8(b);
  CStream ls;
  auto* fromList = LoadOlder<CFillStyleControl>(ls, "CFillStyleControl", listed, &answer);
  ASSERT_NE(fromList, nullptr) << std::hex << answer;
  EXPECT_EQ(fromList->GetKeys()[0].Time, 1200);
  CStream ns;
  // No body follows the version. The answer is still QV_E_TOO_NEW, so the version is checked
  // before anything after it is read.
  EXPECT_EQ(LoadOlder<CFillStyleControl>(ns, "CFillStyleControl", OlderControl(3), &answer), nullptr);
  EXPECT_EQ(answer, QV_E_TOO_NEW);

  // The older line and placement lists in their own orders.
  B line = OlderControl(1);
  // For lines the widths come between the times and the colours; opacities, transition times and
  // types follow.
  line.Append(CountedInts({0})).Append(Counted({2.5f})).U32(1).Floats({1, 1, 1, 1});
  line.Append(Counted({0.5f})).Append(Counted({0})).Append(CountedInts({0}));
  CStream lls;
  auto* lineBack = LoadOlder<CLineStyleControl>(lls, "CLineStyleControl", line, &answer);
  ASSERT_NE(lineBack, nullptr) << std::hex << answer;
  EXPECT_EQ(lineBack->GetKeys()[0].Width, 2.5f);
  EXPECT_EQ(lineBack->GetKeys()[0].Opacity, 0.5f);
  B place = OlderControl(0);
  // The placement order is times, rotations, translations, scales, transition times and types. The
  // distinct numbers 5, 6, 7 and 1, 2, 3 would show translation and scale being swapped.
  place.Append(Counted({0})).U32(1).Floats({0, 0, 0, 1}).U32(1).Floats({5, 6, 7}).U32(1).Floats({1, 2, 3});
  place.Append(Counted({0})).Append(CountedInts({0}));
  CStream ps;
  auto* placeBack = LoadOlder<CGradientFillStyleControl>(ps, "CGradientFillStyleControl", place, &answer);
  ASSERT_NE(placeBack, nullptr) << std::hex << answer;
  EXPECT_EQ(placeBack->GetKeys()[0].Translation.z, 7.0f);
  EXPECT_EQ(placeBack->GetKeys()[0].Scale.y, 2.0f);
}

TEST(StyleControlCopies, CloneCopyToAndMembers) {
  Creators();
  CPointer<CFillStyleControl> control(new CFillStyleControl);
  // The second key has type TT_NONE for the sake of the member table below. Its time lies before
  // the first key's, which does not matter here because these keys are never evaluated.
  control->GetKeys() = {Fill(0, {}, 0.5f), Fill(-1, {}, 0.5f, TT_NONE)};
  // LastIndex and Opacity are given values other than their defaults, so it shows whether Clone
  // and CopyTo take them along.
  control->LastIndex = 1;
  control->Opacity = 0.3f;
  CPointer<CBase> clone;
  ASSERT_EQ(control->Clone(clone), QV_OK);
  auto* copy = ObjectCast<CFillStyleControl>(clone.Get());
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->GetKeys().size(), 2u);
  EXPECT_EQ(copy->Opacity, 0.3f) << "a clone takes the run-time values";
  CPointer<CFillStyleControl> target(new CFillStyleControl);
  std::vector<CPointer<CBase>> displaced;
  ASSERT_EQ(control->CopyTo(target.Get(), displaced), QV_OK);
  EXPECT_EQ(target->GetKeys().size(), 2u);
  EXPECT_EQ(target->Opacity, 0.0f) << "CopyTo leaves the run-time values";
  EXPECT_EQ(target->LastIndex, 0u);
  CPointer<CLineStyleControl> line(new CLineStyleControl);
  // A target of another control class is refused instead of receiving the part the two have in
  // common.
  EXPECT_EQ(control->CopyTo(line.Get(), displaced), QV_E_BAD_DATA);

  MemberLines lines;
  control->DescribeMembers(lines);
  // A type among these six is shown as the list of choices joined to the label. TT_NONE is not in
  // the list, so key #1 shows it as a fixed text after an equals sign.
  const std::string six = "{TT_LINEAR,TT_STEP,TT_EASE_OUT,TT_EASE_IN,TT_EASE_OUT_IN,TT_EASE_IN_OUT}";
  EXPECT_EQ(lines.Group("CFillStyleControl Members"), (std::vector<std::string>{"Last Index*", "Color*", "Opacity*"}));
  EXPECT_EQ(lines.Group("Runtime Data"),
            (std::vector<std::string>{"#0", "Time", "Color*", "Opacity", "Transition Time", "Transition Type" + six,
                                      "#1", "Time", "Color*", "Opacity", "Transition Time",
                                      "Transition Type=TT_NONE"}));
  MemberLines placement;
  CGradientFillStyleControl gradient;
  gradient.GetKeys().resize(1);
  gradient.DescribeMembers(placement);
  // Labels are compared exactly, and their spelling differs between the controls: "TransitionTime"
  // here, "Transition Time" for fills and lines. Bringing them into line would break these checks.
  EXPECT_EQ(placement.Group("Runtime Data"), (std::vector<std::string>{"#0", "Time", "Rotation", "Translation",
                                                                        "Scale", "TransitionTime",
                                                                        "TransitionType" + six}));
  EXPECT_FALSE(placement.Group("CGradientFillStyleControl Members").empty());
  MemberLines lineLines;
  line->GetKeys().resize(1);
  line->DescribeMembers(lineLines);
  EXPECT_EQ(lineLines.Group("CLineStyleControl Member"),
            (std::vector<std::string>{"Last Index*", "Color*", "Width*", "Opacity*"}));
  EXPECT_EQ(lineLines.Group("Key Data"), (std::vector<std::string>{"#0", "Time", "Width", "Color", "Opacity",
                                                                    "Transition Time", "Transition Types" + six}));
  MemberLines bitmapLines;
  CBitmapFillStyleControl().DescribeMembers(bitmapLines);
  EXPECT_FALSE(bitmapLines.Group("CBitmapFillStyleControl Member").empty());
}

TEST(GradientMorphControls, OffsetsAddUp) {
  auto [control, style] = Attached<CGradientMorphControl, CGradientFillStyle>();
  style->SetRecords({{0.0f, {0, 0, 0, 1}}, {1.0f, {1, 1, 1, 1}}});
  EXPECT_EQ(style->EvaluateData(0), QV_OK);
  EXPECT_EQ(control->Weight, 0.0f);
  EXPECT_EQ(control->ApplyData(), QV_NOTHING) << "no keys: nothing added";

  // Offsets are added to the record of the same index, scaled by the weight. At weight 0.5 record
  // 0 gets ratio 0 + 0.5 * 0.5 = 0.25 and red 0.5, and record 1 gets ratio 1 - 0.25 = 0.75.
  control->SetOffsets({{0.5f, {1, 0, 0, 0}}, {-0.5f, {0, -1, 0, 0}}, {9.0f, {9, 9, 9, 9}}});
  control->GetKeys() = {Weighted<GradientMorphKey>(0, 0), Weighted<GradientMorphKey>(6000, 1)};
  ASSERT_EQ(style->EvaluateData(3000), QV_OK);
  ASSERT_EQ(style->RtGradientRecs.size(), 2u) << "the third offset has no record and is left out";
  EXPECT_FLOAT_EQ(style->RtGradientRecs[0].Ratio, 0.25f);
  ExpectColor(style->RtGradientRecs[0].Color, 0.5f, 0, 0, 1, "record 0 half morphed");
  EXPECT_FLOAT_EQ(style->RtGradientRecs[1].Ratio, 0.75f);
  EXPECT_TRUE(style->ReSync);

  // The next pass starts again from the stored records; a second control
  // adds its own offsets.
  CPointer<CGradientMorphControl> second(new CGradientMorphControl);
  second->SetOffsets({{0.1f, {0, 0, 1, 0}}});
  // A single key holds the second control's weight at 0.5 for all times, so it adds 0.05 to the
  // ratio and 0.5 to blue.
  second->GetKeys() = {Weighted<GradientMorphKey>(0, 0.5f)};
  ASSERT_EQ(style->AddControl(second.Get()), QV_OK);
  // The first control now has weight 1 and adds 0.5. If the pass did not start from the stored
  // records, the 0.25 from the previous one would still be in the ratio.
  ASSERT_EQ(style->EvaluateData(6000), QV_OK);
  EXPECT_FLOAT_EQ(style->RtGradientRecs[0].Ratio, 0.5f + 0.05f);
  ExpectColor(style->RtGradientRecs[0].Color, 1, 0, 0.5f, 1, "both added");

  // The key time is the time itself: Frequency does not apply here.
  control->Frequency = 2.0f;
  // With Frequency applied, time 3000 would count as 6000 and give weight 1 instead of 0.5. The
  // edge morph control below does apply it.
  ASSERT_EQ(control->EvaluateData(3000), QV_OK);
  EXPECT_FLOAT_EQ(control->Weight, 0.5f);
  control->Frequency = 1.0f;

  // SetColor while the run-time colours are the stored ones turns every
  // morphed record to that colour at weight 1.
  style->ResyncRuntime();
  control->SetColor(1, 0, 0, 1, false);
  // The second control would otherwise still add its 0.5 of blue to record 0.
  ASSERT_TRUE(style->RemoveControl(second.Get()) == QV_OK);
  ASSERT_EQ(style->EvaluateData(6000), QV_OK);
  ExpectColor(style->RtGradientRecs[0].Color, 1, 0, 0, 1, "red");
  ExpectColor(style->RtGradientRecs[1].Color, 1, 0, 0, 1, "red");

  // No controlled object: 0x80000003 and the weight stays.
  CPointer<CGradientMorphControl> loose(new CGradientMorphControl);
  // A weight other than the default shows that the failed evaluation does not reset it.
  loose->Weight = 0.7f;
  EXPECT_EQ(loose->EvaluateData(0), QV_E_INVALID_ARG);
  EXPECT_EQ(loose->Weight, 0.7f);
  loose->SetColor(1, 1, 1, 1, false);  // nothing to take the base from: no change
  EXPECT_TRUE(loose->GetOffsets().empty());
  // The negative time comes back as it is, whereas the fill control's GetLastKeyTime does not go
  // below 0.
  loose->GetKeys() = {Weighted<GradientMorphKey>(-300, 1)};
  EXPECT_EQ(loose->GetLastKeyTime(), -300);
}

TEST(EdgeMorphControls, CurvesAndStartPoint) {
  auto [control, edge] = Attached<CEdgeMorphControl, CEdge>();
  edge->SetCurve(0, {{0, 0}, {1, 1}});
  edge->StartPoint = {2, 2};
  // Each offset holds the control point first and then the anchor, in the same order as a curve.
  // At weight 1 the anchor becomes (1, 1) + (0, 2) = (1, 3) and the start point (2, 2) + (-2, 4) =
  // (0, 6).
  control->SetOffsets({{{1, 0}, {0, 2}}});
  control->StartOffset = {-2, 4};
  control->GetKeys() = {Weighted<EdgeMorphKey>(0, 0), Weighted<EdgeMorphKey>(600, 1)};
  control->Frequency = 2.0f;
  ASSERT_EQ(edge->EvaluateData(300), QV_OK);
  EXPECT_FLOAT_EQ(control->Weight, 1.0f) << "Frequency 2 reaches the last key at half the time";
  EXPECT_EQ(edge->GetRtCurves()[0].ControlPoint, (Point2{1, 0}));
  EXPECT_EQ(edge->GetRtCurves()[0].AnchorPoint, (Point2{1, 3}));
  EXPECT_EQ(edge->RtStartPoint, (Point2{0, 6}));
  EXPECT_TRUE(edge->ReSync && edge->RecalculateBound);
  // The curves must be restored from the stored ones before the offsets are added. Otherwise the
  // anchor would remain at (1, 3) when the weight returns to 0.
  ASSERT_EQ(edge->EvaluateData(0), QV_OK);
  EXPECT_EQ(edge->GetRtCurves()[0].AnchorPoint, (Point2{1, 1})) << "weight 0 after the resync";

  // An inactive control adds nothing.
  control->Active = false;
  // This differs from the fill control, which goes on writing its last computed values while
  // inactive.
  EXPECT_EQ(control->ApplyData(), QV_NOTHING);
}

TEST(MorphControlRecords, LayoutsCopiesAndMembers) {
  Creators();
  CPointer<CEdgeMorphControl> edge(new CEdgeMorphControl);
  edge->SetOffsets({{{1, 2}, {3, 4}}});
  edge->StartOffset = {5, 6};
  edge->GetKeys() = {Weighted<EdgeMorphKey>(60, 0.5f)};
  const std::uint32_t base = CEdgeMorphControl().GetDiskSize();
  // One offset is two points of two floats, 16 bytes, and one key is 44. The start offset has a
  // fixed place in the record and is already part of the base size.
  EXPECT_EQ(edge->GetDiskSize(), base + 16 + 44);
  CStream s;
  auto* back = RoundTrip<CEdgeMorphControl>(s, edge.Get());
  ASSERT_NE(back, nullptr);
  ASSERT_EQ(back->GetOffsetQuantity(), 1u);
  EXPECT_EQ(back->GetOffsets()[0].AnchorPoint, (Point2{3, 4}));
  EXPECT_EQ(back->StartOffset, (Point2{5, 6}));
  EXPECT_EQ(back->GetKeys()[0].Weight, 0.5f);

  // Older records of class version 1.01: offsets, then parallel lists.
  B older = OlderControl(1);
  // A gradient offset is a ratio and four colour channels, so one offset takes five floats. The
  // lists after it are times in milliseconds, weights, transition times and types; time 100
  // becomes 600.
  older.U32(1).Floats({0.5f, 1, 1, 1, 1});
  older.Append(CountedInts({0, 100})).Append(Counted({0, 1})).Append(Counted({0, 0})).Append(CountedInts({0, 2}));
  CStream os;
  Result answer = QV_OK;
  auto* gradient = LoadOlder<CGradientMorphControl>(os, "CGradientMorphControl", older, &answer);
  ASSERT_NE(gradient, nullptr) << std::hex << answer;
  EXPECT_EQ(gradient->GetOffsetQuantity(), 1u);
  ASSERT_EQ(gradient->GetKeys().size(), 2u);
  EXPECT_EQ(gradient->GetKeys()[1].Time, 600);
  EXPECT_EQ(gradient->GetKeys()[1].TransitionType, 2);
  B mismatched = OlderControl(1);
  // Having no offsets is allowed. The record is refused because there is one weight for two times.
  mismatched.U32(0).Append(CountedInts({0, 100})).Append(Counted({0})).Append(Counted({0, 0})).Append(CountedInts({0, 2}));
  CStream ms;
  EXPECT_EQ(LoadOlder<CGradientMorphControl>(ms, "CGradientMorphControl", mismatched, &answer), nullptr);
  EXPECT_EQ(answer, QV_E_BAD_DATA);
  B none = OlderControl(2);
  // Both counts are zero, first the offsets and then the keys. An empty control is a valid record
  // and loads without an error.
  none.U32(0).U32(0);
  CStream zs;
  auto* empty = LoadOlder<CGradientMorphControl>(zs, "CGradientMorphControl", none, &answer);
  ASSERT_NE(empty, nullptr) << std::hex << answer;
  EXPECT_TRUE(empty->GetOffsets().empty());

  // Copies: the weight starts at 0 in a clone; CopyTo onto itself answers 1.
  edge->Weight = 0.9f;
  CPointer<CBase> clone;
  ASSERT_EQ(edge->Clone(clone), QV_OK);
  auto* copy = ObjectCast<CEdgeMorphControl>(clone.Get());
  ASSERT_NE(copy, nullptr);
  // The fill control's clone does take its run-time opacity, so the control classes differ here
  // and one cannot be taken as a model for the other.
  EXPECT_EQ(copy->Weight, 0.0f);
  EXPECT_EQ(copy->GetOffsets().size(), 1u);
  std::vector<CPointer<CBase>> displaced;
  EXPECT_EQ(edge->CopyTo(edge.Get(), displaced), QV_NOTHING);
  CPointer<CEdgeMorphControl> target(new CEdgeMorphControl);
  // The offset that arrives here also shows that copying the control onto itself just before did
  // not empty its own list.
  ASSERT_EQ(edge->CopyTo(target.Get(), displaced), QV_OK);
  EXPECT_EQ(target->GetOffsetQuantity(), 1u);
  EXPECT_EQ(target->StartOffset, (Point2{5, 6}));
  CPointer<CEdgeMorphControl> blank(new CEdgeMorphControl);
  // CopyTo replaces the target's offsets and does not merge them, so an empty source empties the
  // target.
  EXPECT_EQ(blank->CopyTo(target.Get(), displaced), QV_OK);
  EXPECT_TRUE(target->GetOffsets().empty());
  EXPECT_EQ(edge->CopyTo(gradient, displaced), QV_E_BAD_DATA);

  MemberLines lines;
  edge->DescribeMembers(lines);
  std::string all36 = "{";
  // The morph controls offer 36 transition types where the style controls offer six. The first two
  // names of the table are skipped, and the whole list stands as a label without a name in front.
  for (int i = 0; i < 36; ++i) {
    const WString& n = TransitionTypeNames()[i + 2];
    all36 += (i ? "," : "") + std::string(n.begin(), n.end());
  }
  all36 += "}";
  EXPECT_EQ(lines.Group("CEdgeMorphControl Member"),
            (std::vector<std::string>{"Last Index*", "Offset Quantity*", "Weight*", "StartOffset"}));
  // For edges the offsets and the keys share one group, and the numbering starts again at #0 for
  // the keys.
  EXPECT_EQ(lines.Group("Offsets"), (std::vector<std::string>{"#0", "EdgeCurve Control", "EdgeCurve Anchor", "#0",
                                                               "Time", "Weight", "TransitionTime", all36}));
  MemberLines gradientLines;
  gradient->DescribeMembers(gradientLines);
  // For gradients the keys follow the members in the same group, and the offsets have a group of
  // their own.
  EXPECT_EQ(gradientLines.Group("CGradientMorphControl Member"),
            (std::vector<std::string>{"Weight*", "LastIndex*", "Offset Quantity*", "#0", "Time", "Weight",
                                      "TransitionTime", all36, "#1", "Time", "Weight", "TransitionTime", all36}));
  EXPECT_EQ(gradientLines.Group("Gradient Buffer"), (std::vector<std::string>{"#0", "Ratio", "Color"}));
  // The expected list above is read from the same table the control uses, so a shifted table would
  // agree with itself. This fixes where the list starts.
  EXPECT_EQ(std::string(TransitionTypeNames()[2].begin(), TransitionTypeNames()[2].end()), "TT_LINEAR");
}
