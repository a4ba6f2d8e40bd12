// The tables built when the library loads.
#include <gtest/gtest.h>

#include <set>

#include "qv/sdk/ExpressionTables.h"
#include "qv/object/ClassCreator.h"
#include "qv/sdk/LoadTime.h"

namespace {

// Pins tables that are ready once the library is loaded: expression names and categories for 144
// slots in two schemes, the texture gammas, the class creators and one settings flag. The
// expression test first settles the sizes, then compares sampled slots, then both name lists over
// their full length. The tests only read this shared data, so their order does not matter.
TEST(LoadTimeTablesTest, ExpressionTablesCoverTheSlotsInBothSchemes) {
  const auto& names = QVSdk::ExpressionNames();
  const auto& alt = QVSdk::AltExpressionNames();
  const auto& categories = QVSdk::ExpressionCategories();
  const auto& altCategories = QVSdk::AltExpressionCategories();
  ASSERT_EQ(names.size(), 144u);
  ASSERT_EQ(alt.size(), 144u);
  ASSERT_EQ(categories.size(), 144u);
  ASSERT_EQ(altCategories.size(), 144u);
  // Keys in a map are distinct, so 144 of them running from 0 to 143 leave no gap.
  EXPECT_EQ(categories.begin()->first, 0);
  EXPECT_EQ(categories.rbegin()->first, 143);
  EXPECT_EQ(altCategories.begin()->first, 0);
  EXPECT_EQ(altCategories.rbegin()->first, 143);

  struct Slot {
    int slot;
    const char16_t* name;
    const char16_t* altName;
    const char16_t* category;
    const char16_t* altCategory;
  };
  // Several rows sit at the edges of a group, such as 59 and 60 or 79 and 80, where a shifted
  // table would show. Slot 8 has one name in both schemes but two categories, Eye and Blink.
  const Slot slots[] = {
      {0, u"Brow_Raise_Inner_Left", u"Brow_Raise_Inner_Left", u"Brow", u"Brow"},
      {8, u"Eyes_Blink", u"Eyes_Blink", u"Eye", u"Blink"},
      {11, u"Eye_Wide_L", u"Eye_Wide_L", u"Eye", u"Eye"},
      {19, u"Nose_Nostrils_Flare", u"Nose_Nostrils_Flare", u"Nose", u"Nose"},
      {24, u"Cheek_Blow_R", u"Cheek_Blow_R", u"Cheek", u"Cheek"},
      {59, u"Mouth_Open", u"Mouth_Open", u"Mouth", u"Mouth"},
      {60, u"Head_Rotate_NX", u"Head_Turn_Up", u"Head", u"Head"},
      {66, u"Jaw_Rotate_PZ", u"Turn_Jaw_Down", u"Jaw", u"Jaw"},
      {71, u"Jaw_Translate_NX", u"Move_Jaw_R", u"Jaw", u"Jaw"},
      {72, u"Left_Eye_Rotate_NX", u"Left_Eyeball_Look_R", u"Eye", u"EyeBall"},
      {79, u"Right_Eye_Rotate_PY", u"Right_Eyeball_Look_Up", u"Eye", u"EyeBall"},
      {80, u"Custom_1", u"Custom_1", u"Custom", u"Custom"},
      {89, u"Custom_10", u"Custom_10", u"Custom", u"Custom"},
      {143, u"Custom_64", u"Custom_64", u"Custom", u"Custom"},
  };
  for (const Slot& s : slots) {
    // Adds the slot number to the message of a failed check.
    SCOPED_TRACE(s.slot);
    EXPECT_EQ(names[s.slot], s.name);
    EXPECT_EQ(alt[s.slot], s.altName);
    EXPECT_EQ(categories.at(s.slot), s.category);
    EXPECT_EQ(altCategories.at(s.slot), s.altCategory);
  }
  // The schemes differ exactly in slots 60 to 79, and no name repeats.
  for (int i = 0; i < 144; ++i) EXPECT_EQ(names[i] == alt[i], i < 60 || i >= 80) << i;
  // The set drops duplicates, so one repeated name would leave 143 entries.
  for (const auto* list : {&names, &alt}) {
    std::set<QV::WString> distinct(list->begin(), list->end());
    EXPECT_EQ(distinct.size(), 144u);
  }
}

TEST(LoadTimeTablesTest, TextureGammaTableHoldsTwoEntries) {
  const auto& gamma = QVSdk::Library().textureGamma;
  // Stops the test on a wrong size, before at() could throw for a missing entry.
  ASSERT_EQ(gamma.size(), 2u);
  EXPECT_FLOAT_EQ(gamma.at(0), 2.2f);
  EXPECT_FLOAT_EQ(gamma.at(1), 1.0f);
}

}  // namespace

namespace {

TEST(LoadTimeTablesTest, LoadingRegistersCreatorsAndLeavesTheConverterFlagTrue) {
  QVSdk::LoadTimeObjects& library = QVSdk::Library();
  // Creators are found by the class name as text, so renaming a class has to keep this string
  // working.
  EXPECT_NE(QV::FindClassCreator("CRawData"), nullptr);
  EXPECT_NE(QV::FindClassCreator("CNode"), nullptr);
  EXPECT_NE(QV::FindClassCreator("CTriMesh"), nullptr);
  // An ASSERT, because the next line dereferences the pointer.
  ASSERT_NE(library.validateKitSettings, nullptr);
  EXPECT_TRUE(library.validateKitSettings->ValidateKZ8RootLayerConstraintWeight);
}

}  // namespace
