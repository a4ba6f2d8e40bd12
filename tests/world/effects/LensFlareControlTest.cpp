// The keyed control of a lens flare's global look: the flare's own values
// without keys, each field by its keys (the time not scaled), the apply
// step, key and control records of both stream forms (hand-made bytes),
// copies, clones and the member description.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "EffectsFixtures.h"
#include "qv/effects/LensFlare.h"
#include "qv/effects/LensFlareControl.h"
#include "qv/effects/Video.h"
#include "qv/effects/VideoControls.h"
#include "qv/object/ClassCreator.h"
#include "qv/object/MemberVisitor.h"
#include "qv/shape2d/Image.h"

namespace QV {
namespace {

using namespace effects_test;
using Key = CLensFlareControl::CLensFlareKey;

// Builds a key whose fields all follow from the scale by different factors, so that swapped fields
// show up. A scale of 2 gives brightness 4, x position 6 and y position -2.
Key KeyAt(QVTime time, float scale, CVector3<float> color, std::int32_t type = TT_LINEAR) {
  Key k;
  k.Time = time;
  k.TransitionType = type;
  k.Scale = scale;
  k.Brightness = scale * 2.0f;
  k.CenterPositionX = scale * 3.0f;
  k.CenterPositionY = -scale;
  k.Color = color;
  return k;
}

TEST(LensFlareControl, EvaluatesKeysOrTheFlaresOwnValuesAndApplies) {
  CPointer<CLensFlareControl> loose(new CLensFlareControl);
  EXPECT_EQ(loose->EvaluateData(0), QV_E_INVALID_ARG) << "no keys and no flare";
  EXPECT_EQ(loose->ApplyData(), QV_E_INVALID_ARG);

  CPointer<CLensFlare> flare(new CLensFlare);
  CPointer<CLensFlareControl> c(new CLensFlareControl);
  // Adding the control makes the flare its target. From then on EvaluateData has values to fall
  // back on when there are no keys, and ApplyData has somewhere to write.
  ASSERT_EQ(flare->AddControl(c.Get()), QV_OK);
  flare->GlobalScale = 2.0f;
  flare->GlobalBrightness = 0.5f;
  flare->GlobalCenterPositionX = 0.25f;
  flare->GlobalCenterPositionY = -0.25f;
  flare->GlobalColor = CVector3<float>(0.1f, 0.2f, 0.3f);
  ASSERT_EQ(c->EvaluateData(0), QV_OK);
  EXPECT_EQ(c->Scale, 2.0f);
  EXPECT_EQ(c->Brightness, 0.5f);
  EXPECT_EQ(c->Color.z, 0.3f);
  // The flare is changed between the two steps to show that ApplyData writes what EvaluateData
  // stored in the control and does not read the flare again.
  flare->GlobalScale = 9.0f;
  ASSERT_EQ(c->ApplyData(), QV_OK);
  EXPECT_EQ(flare->GlobalScale, 2.0f) << "the evaluated value is written back";
  EXPECT_EQ(flare->GlobalCenterPositionY, -0.25f);

  c->Keys = {KeyAt(0, 1.0f, CVector3<float>(0, 0, 0)), KeyAt(100, 3.0f, CVector3<float>(1, 0.5f, 0))};
  // If the frequency scaled the time, 50 would become 100 and the scale would be 3, the second
  // key's value, not 2.
  c->Frequency = 2.0f;
  // Time 50 is halfway between the keys: scale goes from 1 to 3 and gives 2, brightness from 2 to
  // 6 gives 4, x from 3 to 9 gives 6, and y from -1 to -3 gives -2.
  ASSERT_EQ(c->EvaluateData(50), QV_OK);
  ASSERT_EQ(c->ApplyData(), QV_OK);
  EXPECT_FLOAT_EQ(flare->GlobalScale, 2.0f) << "the time is not scaled";
  EXPECT_FLOAT_EQ(flare->GlobalBrightness, 4.0f);
  EXPECT_FLOAT_EQ(flare->GlobalCenterPositionX, 6.0f);
  EXPECT_FLOAT_EQ(flare->GlobalCenterPositionY, -2.0f);
  EXPECT_FLOAT_EQ(flare->GlobalColor.x, 0.5f);
  EXPECT_FLOAT_EQ(flare->GlobalColor.y, 0.25f);
  EXPECT_FLOAT_EQ(flare->GlobalColor.z, 0.0f);
  // The later key's transition eases every field.
  c->Keys[1].TransitionType = TT_STEP;
  // A step holds the earlier key's values until the later key's time is reached, so 99 still gives
  // 1 and 100 gives 3.
  ASSERT_EQ(c->EvaluateData(99), QV_OK);
  EXPECT_FLOAT_EQ(c->Scale, 1.0f);
  EXPECT_FLOAT_EQ(c->Color.x, 0.0f);
  ASSERT_EQ(c->EvaluateData(100), QV_OK);
  EXPECT_FLOAT_EQ(c->Scale, 3.0f);

  // Keys evaluate without a flare, but only a flare takes the values.
  loose->Keys = c->Keys;
  EXPECT_EQ(loose->EvaluateData(50), QV_OK);
  // A target of another class: the control can be attached to it and evaluated from keys, but
  // applying is refused.
  CPointer<CVideo> video(new CVideo);
  ASSERT_EQ(video->AddControl(loose.Get()), QV_OK);
  EXPECT_EQ(loose->ApplyData(), QV_E_INVALID_ARG);
  loose->Keys.clear();
  // Without keys the values would have to come from the target, and this one is no flare, so
  // evaluating fails as it did with no target.
  EXPECT_EQ(loose->EvaluateData(0), QV_E_INVALID_ARG);
}

// The record after the header (class id and size).
std::vector<std::uint8_t> SavedRecord(const CBase& object) {
  qvtest::ByteStream out;
  EXPECT_EQ(object.Save(out, nullptr), QV_OK);
  // The size an object announces must match the bytes it writes.
  EXPECT_EQ(object.GetDiskSize(), out.Data.size());
  return std::vector<std::uint8_t>(out.Data.begin() + 12, out.Data.end());
}

// The 28 bytes in front of a flare key's own values, up to the transition type and one float. The
// own part adds a version pair (8), four floats (16) and the colour (12), which makes the 64 bytes
// of a current key.
B KeyHead(QVTime time) {
  B b;
  b.U32(1).U32(1).I32(time).U32(1).U32(0).I32(TT_LINEAR).F32(50.0f);
  return b;
}

// Loads a record in the form chosen by the stream version, 306 for the current one and 301 for the
// older one. `left` is set whether the load succeeds or fails; 0 means that the reader stopped
// exactly at the record's end.
Result LoadInto(CLensFlareControl& c, const B& record, std::int32_t streamVersion, std::size_t& left) {
  qvtest::ByteStream in(record.v, streamVersion);
  CMemberLink link;
  const Result r = c.Load(in, link, nullptr);
  left = in.BytesLeft();
  return r;
}

TEST(LensFlareControl, RecordsOfBothStreamForms) {
  CLensFlareControl source;
  source.Keys = {KeyAt(0, 1.0f, CVector3<float>(1, 0, 0)), KeyAt(600, 2.0f, CVector3<float>(0, 1, 0))};
  const std::vector<std::uint8_t> saved = SavedRecord(source);
  // Keys are stored inside the control's record, so two keys add exactly 2 * 64 bytes to that of
  // an empty control.
  EXPECT_EQ(saved.size(), SavedRecord(CLensFlareControl()).size() + 2 * 64);
  EXPECT_EQ(Key().GetDiskSize(), 64u);
  B current;
  current.Raw(saved.data(), saved.size());
  CLensFlareControl back;
  // Starts at a value other than 0, so that the check for 0 can't pass unless the load has set it.
  std::size_t left = 99;
  ASSERT_EQ(LoadInto(back, current, 306, left), QV_OK);
  EXPECT_EQ(left, 0u);
  ASSERT_EQ(back.Keys.size(), 2u);
  EXPECT_EQ(back.Keys[1].Time, 600);
  EXPECT_EQ(back.Keys[1].CenterPositionX, 6.0f);
  EXPECT_EQ(back.Keys[1].Color.y, 1.0f);
  const std::vector<std::uint8_t> again = SavedRecord(back);
  // The sizes are compared first because std::equal gets no end for the second range and would
  // read past it if that one were shorter.
  ASSERT_EQ(again.size(), saved.size());
  EXPECT_TRUE(std::equal(again.begin() + 8, again.end(), saved.begin() + 8)) << "all but the object id";

  // A key of version 1.0 holds no colour: white.
  B older;
  // An empty control's record ends with its key count. Leaving off those 4 bytes lets the test
  // append a count and keys of its own.
  older.Raw(saved.data(), SavedRecord(CLensFlareControl()).size() - 4);
  older.U32(1).Append(KeyHead(300)).U32(1).U32(0).Floats({0.5f, 0.25f, 1.0f, 2.0f});
  CLensFlareControl white;
  ASSERT_EQ(LoadInto(white, older, 306, left), QV_OK);
  EXPECT_EQ(left, 0u);
  ASSERT_EQ(white.Keys.size(), 1u);
  EXPECT_EQ(white.Keys[0].Brightness, 0.25f);
  EXPECT_EQ(white.Keys[0].Color.x, 1.0f);
  EXPECT_EQ(white.Keys[0].Color.z, 1.0f);

  // Older streams: the class's version chunk after the data-control part.
  auto legacy = [](std::uint32_t minor) {
    B b;
    b.U32(2).U32(2).U64(41).Wide(u"Flare");
    b.U32(2).U32(2).U64(0).U64(0).U64(0);
    b.U32(2).U32(5).I32(0).F32(0.0f).F32(1.0f).F32(1.0f).U8(1).U64(0).U64(0).U32(0);
    // The last pair is the class's own version. The test loads 2.0 and expects 2.1 to be refused.
    b.U32(2).U32(0).U32(2).U32(minor);
    return b;
  };
  B old = legacy(0);
  // The key inside the older control is of version 1.1 and so has a colour: the key's version, not
  // the stream's, decides whether one is read.
  old.U32(1).Append(KeyHead(1200)).U32(1).U32(1).Floats({1, 2, 3, 4}).Floats({0.5f, 0.5f, 0.5f});
  CLensFlareControl fromOld;
  ASSERT_EQ(LoadInto(fromOld, old, 301, left), QV_OK);
  EXPECT_EQ(left, 0u);
  ASSERT_EQ(fromOld.Keys.size(), 1u);
  EXPECT_EQ(fromOld.Keys[0].Time, 1200);
  EXPECT_EQ(fromOld.Keys[0].Color.x, 0.5f);
  qvtest::ByteStream in(old.v, 301);
  CMemberLink link;
  CLensFlareControl viaLegacy;
  // Called directly, the older reader gives the same key as Load does when it is told stream
  // version 301.
  EXPECT_EQ(viaLegacy.LoadLegacy(in, link, nullptr), QV_OK);
  EXPECT_EQ(viaLegacy.Keys.size(), 1u);

  CLensFlareControl refused;
  // This record ends right after the version, and still the answer is QV_E_TOO_NEW: the version is
  // judged before any keys are read.
  EXPECT_EQ(LoadInto(refused, legacy(1), 301, left), QV_E_TOO_NEW);
  B newerKey;
  newerKey.Raw(saved.data(), SavedRecord(CLensFlareControl()).size() - 4);
  // A key of version 1.2 inside a control that is otherwise current: one key that is too new fails
  // the whole load.
  newerKey.U32(1).Append(KeyHead(0)).U32(1).U32(2).Floats({1, 1, 0, 0, 1, 1, 1});
  EXPECT_EQ(LoadInto(refused, newerKey, 306, left), QV_E_TOO_NEW);
  B huge;
  huge.Raw(saved.data(), SavedRecord(CLensFlareControl()).size() - 4);
  // The count claims 16,777,216 keys, a gigabyte at 64 bytes each, while one key head of 28 bytes
  // follows. The count has to be held against the bytes that are left.
  huge.U32(0x01000000).Append(KeyHead(0));
  EXPECT_EQ(LoadInto(refused, huge, 306, left), QV_E_BAD_DATA) << "more keys than bytes";
}

// Writes down the names in the order they are visited and ignores the values, so the test can
// compare the layout of the description as a list of lines.
struct Transcript : IMemberVisitor {
  std::vector<std::u16string> Lines;
  void BeginGroup(const WString& t) override { Lines.push_back(u"[" + t + u"]"); }
  // One character is made from the index, which gives a digit for items 0 to 9 only.
  void BeginListItem(std::int32_t i) override { Lines.push_back(u"#" + std::u16string(1, char16_t(u'0' + i))); }
  void MemberFloat(const WString& n, float*, bool) override { Lines.push_back(n); }
  void MemberInt(const WString& n, std::int32_t*, bool) override { Lines.push_back(n); }
  void MemberVector3(const WString& n, float*, bool) override { Lines.push_back(n); }
};

TEST(LensFlareControl, CopiesClonesCreatorAndDescription) {
  CPointer<CLensFlareControl> c(new CLensFlareControl);
  c->Keys = {KeyAt(0, 1.0f, CVector3<float>(1, 1, 1))};
  // Stands for an evaluated result. It is not part of the keys, so neither way of copying may
  // carry it over.
  c->Scale = 7.0f;
  CPointer<CBase> clone;
  ASSERT_EQ(c->Clone(clone), QV_OK);
  auto* copy = ObjectCast<CLensFlareControl>(clone.Get());
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->Keys.size(), 1u);
  EXPECT_EQ(copy->Scale, 0.0f) << "evaluated values start again";

  std::vector<CPointer<CBase>> displaced;
  CPointer<CLensFlareControl> target(new CLensFlareControl);
  target->Scale = 3.0f;
  ASSERT_EQ(c->CopyTo(target.Get(), displaced), QV_OK);
  EXPECT_EQ(target->Keys.size(), 1u);
  EXPECT_EQ(target->Scale, 3.0f) << "evaluated values are not copied";
  CPointer<CVideoControl> other(new CVideoControl);
  EXPECT_EQ(c->CopyTo(other.Get(), displaced), QV_E_BAD_DATA);
  EXPECT_EQ(c->CopyTo(nullptr, displaced), QV_E_BAD_DATA);
  EXPECT_EQ(c->GetLastKeyTime(), 0);
  // Added after the copies were checked, since those count on a single key.
  c->Keys.push_back(KeyAt(900, 1.0f, CVector3<float>(1, 1, 1)));
  EXPECT_EQ(c->GetLastKeyTime(), 900);

  Creators();
  RegisterCreatorLists();
  // The creator is looked up by class name and called through the result, so a missing entry must
  // end the test here.
  ASSERT_NE(FindClassCreator("CLensFlareControl"), nullptr);
  CPointer<CBase> made;
  ASSERT_EQ(FindClassCreator("CLensFlareControl")(made), QV_OK);
  EXPECT_NE(ObjectCast<CLensFlareControl>(made.Get()), nullptr);

  Transcript t;
  c->DescribeMembers(t);
  // Brightness carries a suffix that tells the control's value from a key's; the other names are
  // the same in both. Only the start of the transcript is compared, and the base class's group may
  // stand anywhere in it.
  const std::vector<std::u16string> head = {u"[CLensFlareControl Member]", u"Scale", u"Brightness(Control)",
                                            u"CenterPositionX", u"CenterPositionY", u"Color", u"#0", u"Time",
                                            u"Scale", u"Brightness(Key)", u"CenterPositionX", u"CenterPositionY",
                                            u"Color"};
  ASSERT_GE(t.Lines.size(), head.size());
  EXPECT_EQ(std::vector<std::u16string>(t.Lines.begin(), t.Lines.begin() + head.size()), head);
  EXPECT_NE(std::find(t.Lines.begin(), t.Lines.end(), u"[CDataControl Member]"), t.Lines.end());
}

}  // namespace
}  // namespace QV
