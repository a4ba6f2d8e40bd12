// Load-time tables, humanoid-IK identifiers, helpers and the registry tool.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <sstream>
#include <string>

#include "RecordTestSupport.h"
#include "qv/object/Catalogue.h"
#include "qv/object/Helpers.h"
#include "qv/object/HikBoneId.h"
#include "NameTables.h"
#include "qv/object/RawData.h"

using namespace QV;

TEST(HikBoneId, NamesAndLookup) {
  struct Case {
    const char16_t* name;
    std::int32_t id;
  } cases[] = {
      {u"IBI_Hips", 1},           {u"IBI_Spine", 8},
      {u"IBI_Spine1", 23},        {u"IBI_Neck9", 40},
      {u"IBI_HipsTranslation", 49}, {u"IBI_LeftHandThumb1", 50},
      {u"IBI_LeftHandThumb4", 53},  {u"IBI_LeftHandIndex1", 54},
      {u"IBI_LeftHandExtraFinger4", 73}, {u"IBI_RightHandThumb1", 74},
      {u"IBI_LeftFootThumb1", 98},  {u"IBI_RightFootThumb1", 122},
      {u"IBI_RightFootExtraFinger4", 145}, {u"IBI_LeftInHandThumb", 146},
      {u"IBI_LeftInHandExtraFinger", 151}, {u"IBI_RightInHandThumb", 152},
      {u"IBI_LeftInFootThumb", 158}, {u"IBI_RightInFootThumb", 164},
      {u"IBI_RightInFootExtraFinger", 169}, {u"IBI_RightCollarExtra", 171},
      {u"Hips", -1},              {u"ibi_hips", -1},
      {u"IBI_Hips ", -1},         {u"", -1},
  };
  // Matching is exact: a missing prefix, lower case, a trailing space and an empty name each give
  // -1.
  for (const Case& c : cases) EXPECT_EQ(HikBoneIdFromName(c.name), c.id) << c.id;
  // The round trip also proves that names are unique. If two ids shared a name, the lookup could
  // return only one of them and the other id would fail here.
  for (std::int32_t id = 1; id <= kHikBoneIdCount; ++id) EXPECT_EQ(HikBoneIdFromName(HikBoneName(id)), id);
  // Ids start at 1, so 0 has no name, and neither has 172, the id after IBI_RightCollarExtra
  // (171). Both give null, not an empty string.
  EXPECT_EQ(HikBoneName(0), nullptr);
  EXPECT_EQ(HikBoneName(172), nullptr);
  EXPECT_EQ(IBI_RightFoot, 7);
  EXPECT_EQ(IBI_RightHand, 14);
  EXPECT_EQ(IBI_RightToeBase, 17);
}

TEST(NameTables, Contents) {
  // The position in the array is the enum value, so inserting or reordering a row shifts the names
  // after it. Wrapping each entry in a WString compares characters, not addresses.
  EXPECT_EQ(WString(TransitionTypeNames[0]), u"TT_LINEAR");
  // Ease-out comes before ease-in in this table: 2 is out, 3 is in.
  EXPECT_EQ(WString(TransitionTypeNames[2]), u"TT_EASE_OUT");
  EXPECT_EQ(WString(TransitionTypeNames[3]), u"TT_EASE_IN");
  EXPECT_EQ(WString(TransitionTypeNames[6]), u"TT_EASE_IN_SINE");
  EXPECT_EQ(WString(TransitionTypeNames[35]), u"TT_EASE_IN_OUT_BOUNCE");
  EXPECT_EQ(WString(StereoTypeNames[2]), u"ST_TOP_DOWN");
  EXPECT_EQ(WString(StereoTypeNames[3]), u"ST_TWO_FILE");
  EXPECT_EQ(WString(MaskChannelNames[3]), u"A");
  EXPECT_EQ(WString(DefaultExpressionSlots[0].Name), u"Brow Raise Inner Left");
  EXPECT_EQ(WString(DefaultExpressionSlots[63].Name), u"Turn Jaw Up/Down");
  // The second half is numbered from 1, so CustomN sits at index 63 + N: Custom1 at 64, Custom64
  // at 127.
  EXPECT_EQ(WString(DefaultExpressionSlots[64].Name), u"Custom1");
  EXPECT_EQ(WString(DefaultExpressionSlots[127].Name), u"Custom64");
  for (const auto& slot : DefaultExpressionSlots) EXPECT_FALSE(slot.Flag);
}

TEST(Helpers, ScopeExitAndTypedQueries) {
  int runs = 0;
  { CScopeExit guard([&] { ++runs; }); }
  // The inner braces end the guard's lifetime, so the count is read after its destructor has run
  // the callable, exactly once.
  EXPECT_EQ(runs, 1);

  std::vector<CBase*> list;
  // A null object counts as nothing to collect, not as a failure, and the typed lookup answers
  // null.
  EXPECT_EQ(CollectTriMeshesToList(nullptr, list, false), QV_NOTHING);
  EXPECT_EQ(FindFacialProfile(nullptr), nullptr);
  CPointer<CRawData> owner(new CRawData);
  CPointer<CXmlRawData> xml(new CXmlRawData);
  owner->AddCustomData(xml.Get());
  ASSERT_EQ(CollectObjectsOfClass(owner.Get(), rtti::CXmlRawData, list, false), QV_OK);
  // With the last argument false, an object already in the list is not added again, yet the call
  // still returns QV_OK.
  ASSERT_EQ(CollectObjectsOfClass(owner.Get(), rtti::CXmlRawData, list, false), QV_OK);
  EXPECT_EQ(list, std::vector<CBase*>{xml.Get()});
  // With true, duplicates are kept. The list is appended to, not cleared, so its one entry becomes
  // two.
  ASSERT_EQ(CollectObjectsOfClass(owner.Get(), rtti::CXmlRawData, list, true), QV_OK);
  EXPECT_EQ(list.size(), 2u);
  EXPECT_EQ(FindObjectOfClass(owner.Get(), rtti::CXmlRawData), xml.Get());
}

TEST(ClassregTool, ListsEveryCatalogueClassInOrder) {
  const std::string tool = std::string(QV_BINARY_DIR) + "/tools/classreg/classreg";
  // The deleter closes the pipe even when an ASSERT leaves the test early. popen starts a shell,
  // so a tool that cannot be run shows up below as a wrong line count.
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(tool.c_str(), "r"), pclose);
  ASSERT_TRUE(pipe);
  std::vector<std::string> lines;
  char line[512];
  while (std::fgets(line, sizeof line, pipe.get())) lines.emplace_back(line);
  const auto catalogue = GetClassCatalogue();
  // This must stop the test on a mismatch, because the loop at the end indexes the catalogue by
  // line number.
  ASSERT_EQ(lines.size(), catalogue.size());
  // Hand-checked rows of each stretch.
  EXPECT_EQ(lines[0], "0x00000cac75f50080\tCSpatial\tCTelra\t2.11\t-\n");
  EXPECT_EQ(lines[1], "0x0000000011c05050\tCNode\tCSpatial\t2.11\t-\n");
  EXPECT_EQ(lines[17], "0x" + [] {
    char b[32];
    std::snprintf(b, sizeof b, "%016llx", static_cast<unsigned long long>(MakeClassId("CAccData")));
    return std::string(b);
  }() + "\tCAccData\tCCustomData\t2.6\tcreator\n");
  bool alias = false;
  for (const auto& l : lines) alias |= l.find("\tCCameraPluginRTSControl\tCKeyframeInterface\t1.3\t") != std::string::npos;
  EXPECT_TRUE(alias);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    std::istringstream in(lines[i]);
    std::string id, name;
    in >> id >> name;
    // An alias row prints the name its id was made from, while other rows print the record's own
    // name.
    EXPECT_EQ(name, catalogue[i].Alias ? catalogue[i].IdName : catalogue[i].Record->Name) << i;
  }
}
