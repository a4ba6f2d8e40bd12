// The animated-image control: the frame search over frame start times,
// drawing the frame in force into the controlled object's image, records
// and copies.
#include <gtest/gtest.h>

#include "VectorFixtures.h"
#include "qv/datacontrols/AnmImageControl.h"
#include "qv/datacontrols/BooleanControl.h"
#include "qv/datacontrols/DataClipControl.h"

using namespace QV;
using namespace vector_test;

namespace {

// A 1x1 BGRA image of one colour.
CPointer<CImage> Pixel(std::uint8_t b, std::uint8_t g, std::uint8_t r) {
  CPointer<CImage> image(new CImage(0));
  ImageRecordCreate(&image->GetRecord(), 1, 1, 0);
  std::uint8_t* p = image->GetRecord().Pixels;
  p[0] = b;
  p[1] = g;
  p[2] = r;
  p[3] = 255;
  return image;
}

// Frames of the given delays, frame i a pixel of blue i * 10 placed at (i, 0).
CPointer<CAnmImage> Animation(std::initializer_list<std::int32_t> delays) {
  CPointer<CAnmImage> anm(new CAnmImage);
  std::uint8_t i = 0;
  for (std::int32_t d : delays) {
    CAnmImage::Frame f;
    f.Delay = d;
    f.PosX = i;
    // The blue value tells the frames apart in the drawing test: frame 1 gives 10 and frame 2
    // gives 20.
    f.Image = Pixel(static_cast<std::uint8_t>(i * 10), 0, 0);
    anm->GetFrames().push_back(f);
    ++i;
  }
  return anm;
}

}  // namespace

// FindFrameAtTime answers the two frames around a time and the fraction of the way between them.
// It searches from LastIndex and rewrites it, so the answer at an exact frame start depends on the
// side the search comes from.
TEST(AnmImageControls, FrameSearch) {
  CPointer<CAnmImageControl> control(new CAnmImageControl);
  std::uint32_t lo = 9, hi = 9;
  float f = 1;
  EXPECT_FALSE(control->FindFrameAtTime(0, lo, hi, f)) << "no animation";
  control->SetAnmImage(Animation({10, 10, 10}).Get());
  // Two delays of 10 make 1200, so one delay unit is 60 ticks and the first frame's delay adds
  // nothing.
  EXPECT_EQ(control->GetLastKeyTime(), 1200);
  // Frame starts 0, 600 and 1200; a start reached from above selects the
  // frame before it.
  const struct {
    // Here from goes into LastIndex before the search, and last is what LastIndex must be
    // afterwards. Coming from below, last is the lower frame ({0, 300} leaves 0); coming from
    // above it is the upper one ({2, 900} leaves 2). Times before the first start or past the last
    // one give a single frame with fraction 0. A from of 7, past the three frames, still finds
    // frames 1 and 2.
    std::uint32_t from;
    QVTime t;
    std::uint32_t lower, upper, last;
    float fraction;
  } cases[] = {
      {0, -5, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 0},      {0, 300, 0, 1, 0, 0.5f}, {0, 600, 1, 2, 1, 0},
      {2, 600, 0, 1, 1, 1}, {2, 900, 1, 2, 2, 0.5f}, {1, 600, 1, 1, 1, 0},   {0, 5000, 2, 2, 2, 0},
      {7, 900, 1, 2, 1, 0.5f},
  };
  for (const auto& c : cases) {
    control->LastIndex = c.from;
    // A failed search could leave the outputs of the row before, so the test stops here rather
    // than compare old values.
    ASSERT_TRUE(control->FindFrameAtTime(c.t, lo, hi, f));
    EXPECT_EQ(lo, c.lower) << c.from << " " << c.t;
    EXPECT_EQ(hi, c.upper) << c.from << " " << c.t;
    EXPECT_EQ(control->LastIndex, c.last) << c.from << " " << c.t;
    EXPECT_FLOAT_EQ(f, c.fraction) << c.from << " " << c.t;
  }
  // The delay of a frame counts from the frame before it.
  control->SetAnmImage(Animation({50, 10, 20}).Get());
  // Only 10 and 20 count, giving 30 * 60 = 1800.
  EXPECT_EQ(control->GetLastKeyTime(), 60 * 30);
}

TEST(AnmImageControls, DrawsTheFrameInForce) {
  Creators();
  RegisterDataControlClasses();
  CPointer<CBitmapFillStyle> style(new CBitmapFillStyle);
  CPointer<CImage> canvas(new CImage(0));
  ImageRecordCreate(&canvas->GetRecord(), 3, 1, 0);
  style->SetImage(canvas.Get());
  CPointer<CAnmImageControl> control(new CAnmImageControl);
  EXPECT_EQ(control->EvaluateData(0), QV_E_INVALID_ARG) << "no controlled object";
  ASSERT_EQ(style->AddControl(control.Get()), QV_OK);
  EXPECT_EQ(control->GetTargetImage(), canvas.Get());
  EXPECT_EQ(style->EvaluateData(0), QV_OK) << "no animation: nothing to draw";
  control->SetAnmImage(Animation({10, 10, 10}).Get());
  // Frames start at 0, 600 and 1200, so these times pick frames 0, 1 and 2 in turn. The pixels are
  // read after all three passes, which also shows that a later draw leaves the earlier pixels in
  // place.
  for (QVTime t : {0, 700, 1300}) ASSERT_EQ(style->EvaluateData(t), QV_OK);
  // Four bytes a pixel with blue first, so offsets 0, 4 and 8 are the blue bytes at x = 0, 1 and
  // 2.
  const std::uint8_t* p = canvas->GetRecord().Pixels;
  EXPECT_EQ(p[0], 0);
  EXPECT_EQ(p[4], 10) << "frame 1 at x = 1";
  EXPECT_EQ(p[8], 20) << "frame 2 at x = 2";
  control->Active = false;
  EXPECT_EQ(control->EvaluateData(0), QV_NOTHING);
}

TEST(AnmImageControls, RecordsCopiesAndMembers) {
  Creators();
  RegisterDataControlClasses();
  CPointer<CAnmImageControl> control(new CAnmImageControl);
  CPointer<CAnmImage> anm = Animation({10, 20});
  for (auto& f : anm->GetFrames()) f.Image.Reset();  // no codec here to encode them
  control->SetAnmImage(anm.Get());
  control->ControlTarget = CT_HIDE_WHEN_EMPTY;  // not part of the record
  EXPECT_TRUE(control->HasCustomData());
  CStream s;
  auto* back = RoundTrip<CAnmImageControl>(s, control.Get());
  ASSERT_NE(back, nullptr);
  ASSERT_NE(back->GetAnmImage(), nullptr);
  EXPECT_EQ(back->GetAnmImage()->GetFrameCount(), 2u);
  EXPECT_EQ(back->ControlTarget, CT_NONE_VISIBILITY);
  // One control holds an animation of two frames and the other none, yet the records must be
  // equally long: the animation is written as an id, not inline.
  const B own = RecordOf(*control);
  const B bare = RecordOf(CAnmImageControl());
  EXPECT_EQ(own.v.size(), bare.v.size()) << "the control part and an 8-byte id";

  // Older records: a 4-byte id up to class version 2.00, 8 bytes after.
  for (std::uint32_t minor : {0u, 1u}) {
    B rec;
    rec.U32(2).U32(2).U64(41).Wide(u"S");
    rec.U32(2).U32(2).U64(0).U64(0).U64(0);
    rec.U32(2).U32(5).I32(0).F32(0.0f).F32(1.0f).F32(1.0f).U8(1).U64(0).U64(0).U32(0);
    // This last pair is the control's own class version, and it decides the width of the id that
    // follows. Both ids are 0, so a correct load ends with no animation.
    rec.U32(2).U32(minor);
    if (minor == 0)
      rec.U32(0);
    else
      rec.U64(0);
    CStream os;
    Result answer = QV_OK;
    auto* older = LoadOlder<CAnmImageControl>(os, "CAnmImageControl", rec, &answer);
    ASSERT_NE(older, nullptr) << minor << " " << std::hex << answer;
    EXPECT_EQ(older->GetAnmImage(), nullptr);
  }

  control->LastIndex = 1;
  CPointer<CBase> clone;
  ASSERT_EQ(control->Clone(clone), QV_OK);
  auto* copy = ObjectCast<CAnmImageControl>(clone.Get());
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->GetAnmImage(), nullptr) << "a clone starts without the animation";
  EXPECT_EQ(copy->LastIndex, 1u);
  std::vector<CPointer<CBase>> displaced;
  // Gives the copy an animation of its own, so that CopyTo has a reference to replace and hand
  // back in displaced. The new one is shared with the source, not duplicated.
  copy->SetAnmImage(Animation({1}).Get());
  ASSERT_EQ(control->CopyTo(copy, displaced), QV_OK);
  EXPECT_EQ(copy->GetAnmImage(), anm.Get());
  EXPECT_EQ(displaced.size(), 1u);
  CPointer<CBooleanControl> other(new CBooleanControl);
  EXPECT_EQ(control->CopyTo(other.Get(), displaced), QV_E_BAD_DATA);
  CloneMap map;
  CPointer<CBase> deep;
  // Unlike Clone, this duplicates the animation too: the deep copy must have one, and it must be
  // another object.
  ASSERT_EQ(control->CloneWithMap(deep, map, nullptr), QV_OK);
  auto* deepCopy = ObjectCast<CAnmImageControl>(deep.Get());
  ASSERT_NE(deepCopy, nullptr);
  ASSERT_NE(deepCopy->GetAnmImage(), nullptr);
  EXPECT_NE(deepCopy->GetAnmImage(), anm.Get());
  std::vector<CBase*> reached;
  control->CollectObjects(reached, ObjectFilter{});
  EXPECT_NE(std::find(reached.begin(), reached.end(), anm.Get()), reached.end());

  MemberLines lines;
  control->DescribeMembers(lines);
  EXPECT_EQ(lines.Group("CAnmImageControl Member"), (std::vector<std::string>{"LastIndex*"}));
  EXPECT_TRUE(lines.Group("CDataControl Member").empty()) << "the control's members follow directly";
  EXPECT_FALSE(lines.Group("CControl Member").empty());
}
