// The vegetation wind: the runtime wind's parameter text (keywords in any
// order, the gust alias, counts below 1), and the wind object's stored
// text, which a save writes once after it was prepared.
#include <gtest/gtest.h>

#include <string>

#include "EffectsFixtures.h"
#include "qv/effects/Wind.h"

namespace QV {
namespace {

using namespace effects_test;

// Nine plain keywords and the combined gust keyword. The combined one fills the values that a save
// writes as three gust lines, which brings the total to twelve. The word "comment" is there to be
// skipped.
const std::string kText =
    "LeafRustling_LaLsHaHs 1 2 3 4\n"
    "NumWindMatricesAndLeafAngles 4 0\n"
    "WindResponseAndLimit 0.5 2\n"
    "comment MaxBendAngle 45\n"
    "BranchExponent 1.5\n"
    "LeafExponent 2.5\n"
    "GustStrengthFreqDuration 2 3 4\n"
    "BranchOscillationX_LaLsHaHs 0.1 0.2 0.3 0.4\n"
    "BranchOscillationY_LaLsHaHs 0.5 0.6 0.7 0.8\n"
    "LeafRocking_LaLsHaHs 5 6 7 8\n";

std::string TextOf(const CSpeedWind& w) {
  char* text = nullptr;
  unsigned int length = 0;
  // Save hands out a buffer together with its length. The text is copied by that length and the
  // buffer goes back through DeleteBuffer, the class's own release, not a plain delete.
  EXPECT_TRUE(w.Save(text, length));
  std::string s(text, length);
  CSpeedWind::DeleteBuffer(text);
  return s;
}

TEST(SpeedWind, ParameterText) {
  CSpeedWind w;
  ASSERT_TRUE(w.Load(kText.data(), static_cast<unsigned int>(kText.size())));
  EXPECT_EQ(w.NumWindMatrices, 4);
  EXPECT_EQ(w.NumLeafAngles, 1) << "counts below 1 are 1";
  EXPECT_EQ(w.MaxBendAngle, 45.0f) << "a word that is no keyword is skipped";
  // The combined keyword gave strength 2, frequency 3 and duration 4. Strength spreads to 0.5 and
  // 2.5, duration to 2 and 6, and the frequency is taken as it is.
  EXPECT_EQ(w.GustStrengthMin, 0.5f);
  EXPECT_EQ(w.GustStrengthMax, 2.5f);
  EXPECT_EQ(w.GustFrequency, 3.0f);
  EXPECT_EQ(w.GustDurationMin, 2.0f);
  EXPECT_EQ(w.GustDurationMax, 6.0f);
  EXPECT_EQ(w.LeafRustling[3], 4.0f);
  const std::string written = TextOf(w);
  // The counts come first in the written text although they were second in the input, so the
  // writer has its own fixed order. The leaf angle count is written as the corrected 1, not the 0
  // that was read.
  EXPECT_EQ(written.substr(0, written.find('\n')), "NumWindMatricesAndLeafAngles 4 1");
  EXPECT_NE(written.find("\nGustStrengthMinMax 0.5 2.5\nGustDurationMinMax 2 6\nGustFrequency 3\n"), std::string::npos);
  CSpeedWind again;
  ASSERT_TRUE(again.Load(written.data(), static_cast<unsigned int>(written.size())));
  // The input uses another order and the combined keyword, so the comparison is between two
  // written texts and not with kText.
  EXPECT_EQ(TextOf(again), written) << "write, read, write is stable";
  // Fewer than twelve keywords, or a value that is no number: refused, and
  // nothing changes.
  const std::string shortText = "MaxBendAngle 10\n";
  EXPECT_FALSE(again.Load(shortText.data(), static_cast<unsigned int>(shortText.size())));
  std::string bad = kText;
  // The first "1.5" in the text is the branch exponent; all other lines stay valid.
  bad.replace(bad.find("1.5"), 3, "x.5");
  EXPECT_FALSE(again.Load(bad.data(), static_cast<unsigned int>(bad.size())));
  // The short text asked for 10. Finding 45 shows that a refused text leaves no partial values
  // behind.
  EXPECT_EQ(again.MaxBendAngle, 45.0f);
}

TEST(Wind, StoredTextIsWrittenOnceAfterItWasPrepared) {
  CPointer<CWind> w(new CWind);
  // Leaves out the last four bytes, the zero text length, so that what remains is the part in
  // front of the wind's own fields.
  const B telra = RecordOf(*w, 4);
  ASSERT_TRUE(w->GetSpeedWind()->Load(kText.data(), static_cast<unsigned int>(kText.size())));
  w->GetSpeedWind()->NumLeafAngles = 3;
  EXPECT_EQ(RecordOf(*w).v.size(), telra.v.size() + 4) << "nothing prepared: a zero length";
  // The text is fixed at this moment, so changes to the runtime wind must come before it, as
  // NumLeafAngles does here.
  ASSERT_EQ(w->PrepareSave(), QV_OK);
  const std::string text = TextOf(*w->GetSpeedWind());
  EXPECT_EQ(w->SaveSize, text.size());
  // The size has to be asked while the text is pending: four bytes for the length plus the text
  // itself. After the save it would no longer include the text.
  EXPECT_EQ(w->GetDiskSize(), telra.v.size() + 32 + 4 + text.size());
  B expected = telra;
  expected.U32(static_cast<std::uint32_t>(text.size())).Ascii(text);
  EXPECT_EQ(RecordOf(*w).v, expected.v);
  EXPECT_EQ(w->SaveSize, 0u) << "released by the save";
  // A second save without preparing again falls back to the zero length. Every save that should
  // carry the parameters needs its own PrepareSave.
  EXPECT_EQ(RecordOf(*w).v.size(), telra.v.size() + 4);
  // The record loads back into the runtime wind and sizes the lists.
  {
    CStream s;
    auto* back = LoadRecord<CWind>(s, CWind::Rtti(), 200, expected);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->GetSpeedWind()->NumLeafAngles, 3);
    // Three leaf angles in the text give lists of three zeros, so the angles themselves are not
    // stored.
    EXPECT_EQ(back->RockAngles, std::vector<float>(3, 0.0f));
    EXPECT_EQ(back->RustleAngles.size(), 3u);
  }
  // A zero length keeps the runtime wind's defaults; text it refuses is an
  // input failure.
  {
    B empty = telra;
    empty.U32(0);
    CStream s;
    auto* back = LoadRecord<CWind>(s, CWind::Rtti(), 200, empty);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->RockAngles.size(), 1u);
    B refused = telra;
    // The length matches the five letters, so the record is well formed and the failure comes from
    // parsing the text.
    refused.U32(5).Ascii("Hello");
    CStream t;
    Result answer = QV_OK;
    EXPECT_EQ(LoadRecord<CWind>(t, CWind::Rtti(), 200, refused, &answer), nullptr);
    EXPECT_EQ(answer, QV_E_IO);
  }
  // An older stream: the class version chunk before the text.
  Creators();
  B rec = stream_bytes::OlderBaseAndTelra(1, u"Wind");
  // The two numbers 2 and 0 are the class version; the length and text after them have the same
  // form as in the current record.
  rec.U32(2).U32(0).U32(static_cast<std::uint32_t>(text.size())).Ascii(text);
  CStream s;
  ASSERT_EQ(scene_test::ReadStream(s, stream_bytes::OlderStream("CWind", rec)), QV_OK);
  auto* old = ObjectCast<CWind>(s.GetRootNode(0));
  ASSERT_NE(old, nullptr);
  EXPECT_EQ(old->RustleAngles.size(), 3u);
}

// The test does not call PrepareSave itself, so the two changed values can come back only if
// saving a scene does it along the way.
TEST(Wind, SavedWithAScene) {
  Creators();
  CPointer<CWind> w(new CWind);
  w->GetSpeedWind()->NumLeafAngles = 5;
  w->GetSpeedWind()->MaxBendAngle = 12.0f;
  CStream s;
  ASSERT_EQ(scene_test::ReadStream(s, scene_test::SaveRoot(w.Get())), QV_OK);
  auto* back = ObjectCast<CWind>(s.GetRootNode(0));
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(back->GetSpeedWind()->MaxBendAngle, 12.0f);
  EXPECT_EQ(back->RockAngles.size(), 5u);
}

TEST(Wind, CopyAndClone) {
  CPointer<CWind> a(new CWind);
  a->GetSpeedWind()->NumLeafAngles = 2;
  // Setting the count does not size the lists; this call does, and it must come before the write
  // to index 1.
  a->ResizeAngleLists();
  a->RockAngles[1] = 0.5f;
  CPointer<CWind> b(new CWind);
  // Gives the target a pending text of its old values. If the copy kept it, the next save would
  // write those instead of the copied ones.
  ASSERT_EQ(b->PrepareSave(), QV_OK);
  std::vector<CPointer<CBase>> displaced;
  ASSERT_EQ(a->CopyTo(b.Get(), displaced), QV_OK);
  EXPECT_EQ(b->GetSpeedWind()->NumLeafAngles, 2);
  // The values are copied into a runtime wind of the target's own, so later changes to one object
  // do not reach the other.
  EXPECT_NE(b->GetSpeedWind(), a->GetSpeedWind());
  EXPECT_EQ(b->RockAngles[1], 0.5f);
  EXPECT_EQ(b->SaveSize, 0u) << "the target's pending text is released";
  CPointer<CNode> node(new CNode);
  EXPECT_EQ(a->CopyTo(node.Get(), displaced), QV_E_BAD_DATA);
  // The same rule from the other side: here the source has a pending text, and the clone must
  // start without one.
  ASSERT_EQ(a->PrepareSave(), QV_OK);
  CPointer<CBase> clone;
  ASSERT_EQ(a->Clone(clone), QV_OK);
  auto* c = ObjectCast<CWind>(clone.Get());
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->GetSpeedWind()->NumLeafAngles, 2);
  EXPECT_EQ(c->RockAngles[1], 0.5f);
  EXPECT_EQ(c->SaveSize, 0u) << "no pending text";
}

}  // namespace
}  // namespace QV
