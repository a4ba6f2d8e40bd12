// Classes that register by name and record while the library loads.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "qv/object/Catalogue.h"
#include "LoadTimeClassRtti.h"
#include "qv/object/Rtti.h"

namespace QV {
namespace {

TEST(LoadTimeClasses, RegisteredUnderTheirNameIdsWithVersions) {
  struct Case {
    const char* name;
    const char* base;
    std::int32_t version;
  };
  // Base names the direct parent alone: CLuaTip lists CLuaRegion9, and the steps above that are
  // walked in the next test.
  const Case cases[] = {
      {"CPopcornFxFileBase", "CBase", 102},
      {"CPopcornFxRendererMaterial", "CStandardMaterial", 121},
      {"CPopcornFxMeshData", "CBase", 100},
      {"CLuaUiBase", "CBase", 100},               {"CLuaFrame", "CLuaUiBase", 100},
      {"CLuaAvrShape", "CLuaUiBase", 100},        {"CLuaRegion9", "CLuaFrame", 100},
      {"CLuaTip", "CLuaRegion9", 100},            {"CSubstanceAttachment", "CCustomData", 100},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::uint64_t id = MakeClassId(c.name, 0);
    const CRtti* record = FindRttiById(id);
    // A fatal check, since the lines below read through the pointer; it also ends the whole test,
    // so later cases do not run after a missing record.
    ASSERT_NE(record, nullptr);
    EXPECT_STREQ(record->Name, c.name);
    EXPECT_EQ(record->ClassId, id);
    EXPECT_EQ(record->Version(), c.version);
    ASSERT_NE(record->Base, nullptr);
    EXPECT_STREQ(record->Base->Name, c.base);
    // Records and names sit in two separate maps, so finding the record does not show that the
    // name was entered too.
    EXPECT_STREQ(FindRegisteredClassName(id), c.name);
    // None of them collides with a catalogue class.
    for (const CatalogueEntry& e : GetClassCatalogue()) EXPECT_NE(e.ClassId, id) << e.IdName;
  }
  // Catalogue bases are the catalogue's own records.
  EXPECT_EQ(FindRttiById(MakeClassId("CPopcornFxRendererMaterial"))->Base, &rtti::CStandardMaterial);
  EXPECT_EQ(FindRttiById(MakeClassId("CSubstanceAttachment"))->Base, &rtti::CCustomData);
  // The effector and wind base controls are catalogue records, as their derived classes are.
  EXPECT_EQ(FindRttiById(MakeClassId("CEffectorBaseControl")), &rtti::CEffectorBaseControl);
  EXPECT_EQ(rtti::CEffectorBaseControl.Base, &rtti::CControl);
  EXPECT_EQ(FindRttiById(MakeClassId("CWind6BaseControl")), &rtti::CWind6BaseControl);
  EXPECT_EQ(rtti::CWind6BaseControl.Base, &rtti::CDataControl);
}

TEST(LoadTimeClasses, TipBaseChainLeadsToCBase) {
  const CRtti* tip = FindRttiById(MakeClassId("CLuaTip"));
  ASSERT_NE(tip, nullptr);
  std::vector<std::string> chain;
  // Starts at the parent, so CLuaTip itself is not in the chain, and stops after the record whose
  // Base is null.
  for (const CRtti* r = tip->Base; r; r = r->Base) chain.emplace_back(r->Name);
  EXPECT_EQ(chain, (std::vector<std::string>{"CLuaRegion9", "CLuaFrame", "CLuaUiBase", "CBase"}));
  // Four steps up pass CLuaRegion9, CLuaFrame and CLuaUiBase and land on CBase. Comparing
  // addresses also rules out a second record that merely carries the same name.
  EXPECT_EQ(tip->Base->Base->Base->Base, &rtti::CBase);
  EXPECT_TRUE(tip->IsA(rtti::CBase));
}

TEST(LoadTimeClasses, RegistrationOrderPutsScriptClassesAsListed) {
  std::size_t count = 0;
  const CRtti* list = GetLoadTimeClassRtti(count);
  ASSERT_EQ(count, 9u);
  // A derived class may stand before its base here: CLuaFrame precedes CLuaUiBase and CLuaTip
  // precedes CLuaRegion9. Reordering the list breaks this test even if the classes stay the same.
  const char* order[] = {"CPopcornFxFileBase", "CPopcornFxRendererMaterial", "CPopcornFxMeshData", "CLuaFrame",
                         "CLuaAvrShape",         "CLuaUiBase",         "CLuaTip",
                         "CLuaRegion9",          "CSubstanceAttachment"};
  for (std::size_t i = 0; i < count; ++i) EXPECT_STREQ(list[i].Name, order[i]);
}

TEST(LoadTimeClasses, ExistingEntryIsKept) {
  const CRtti stranger{"CStranger", nullptr, 9, 9};
  const std::uint64_t tipId = MakeClassId("CLuaTip");
  // The record map is keyed by the signed form of the id and the name map by the unsigned one,
  // hence the cast.
  RttiMap records{{static_cast<std::int64_t>(tipId), &stranger}};
  std::map<std::uint64_t, const char*> names{{tipId, "CStranger"}};
  RegisterLoadTimeClasses(records, names);
  EXPECT_EQ(records.at(static_cast<std::int64_t>(tipId)), &stranger);
  EXPECT_STREQ(names.at(tipId), "CStranger");
  // One kept entry plus eight new ones: the ninth class, CLuaTip, finds its id taken.
  EXPECT_EQ(records.size(), 9u);
  EXPECT_STREQ(records.at(static_cast<std::int64_t>(MakeClassId("CLuaRegion9")))->Name, "CLuaRegion9");
  // A second run changes nothing.
  RegisterLoadTimeClasses(records, names);
  EXPECT_EQ(records.size(), 9u);
  // In the live map the first registered record stays too.
  EXPECT_FALSE(RegisterRttiUnder(tipId, stranger));
  // The stranger is a local object, so the refusal also keeps a soon dangling address out of a map
  // that outlives this test.
  EXPECT_STREQ(FindRttiById(tipId)->Name, "CLuaTip");
}

}  // namespace
}  // namespace QV
