// The bone-gizmo visibility record on characters and props, and the
// first-use solid-skin flags that follow the character's generation.
#include <gtest/gtest.h>

#include <vector>

#include "ConverterFixtures.h"
#include "qv/character/AvatarProfile.h"
#include "qv/character/EditorStateRecords.h"
#include "qv/converter/ConverterSteps.h"

namespace QV::Convert {
namespace {

using test::Node;

// Matches the exact class id, so records of a derived class are left out, and the static_cast is
// valid because the id was compared first. The pointers still belong to the node and come in chain
// order.
template <class T>
std::vector<T*> Records(const CNode& node) {
  std::vector<T*> out;
  for (CCustomData* d = node.GetCustomData(); d; d = d->GetNext())
    if (d->GetRtti().ClassId == T::Rtti().ClassId) out.push_back(static_cast<T*>(d));
  return out;
}

TEST(BoneGizmoRecord, OneRecordOnTheObjectRootOfTheKindsThatShowBones) {
  // The top byte alone does not decide: 0x0F000101 gets a record and 0x0F000200 does not, and
  // likewise 0x01000300 against 0x01000500.
  const struct {
    std::uint32_t Kind;
    bool Gets;
  } cases[] = {{0x01000205u, true}, {0x01000300u, true}, {0x02000000u, true},  {0x03000000u, true},
               {0x0F000101u, true}, {0x04000000u, false}, {0x0F000200u, false}, {0x01000500u, false}};
  for (const auto& c : cases) {
    CPointer<CNode> top = Node(u"Top", c.Kind);
    CPointer<CNode> part = Node(u"Part", c.Kind, top.Get());
    // Called on the child, while the record is expected on the top node: the step climbs to the
    // object root. It answers QV_OK for kinds without a record too, so the counts below make the
    // difference.
    EXPECT_EQ(AddBoneGizmoVisibleData(part.Get()), QV_OK) << std::hex << c.Kind;
    const auto records = Records<CBoneGizmoVisibleData>(*top);
    ASSERT_EQ(records.size(), c.Gets ? 1u : 0u) << std::hex << c.Kind;
    EXPECT_TRUE(Records<CBoneGizmoVisibleData>(*part).empty());
    // The remaining checks read the first record, which these kinds do not have.
    if (!c.Gets) continue;
    EXPECT_EQ(records[0]->State, CBoneGizmoVisibleData::OFF);
    EXPECT_EQ(AddBoneGizmoVisibleData(top.Get()), QV_NOTHING) << "a second run";
    EXPECT_EQ(Records<CBoneGizmoVisibleData>(*top).size(), 1u);
  }
  EXPECT_EQ(AddBoneGizmoVisibleData(nullptr), QV_E_INVALID_ARG);
}

CPointer<CNode> Avatar(std::uint32_t kind, const WString& generation) {
  CPointer<CNode> root = Node(u"Avatar", kind);
  CPointer<CAvatarProfile> profile(new CAvatarProfile);
  // Sets just the Generation field, which is enough for the flag step to tell the generations
  // apart.
  profile->Generation = generation;
  root->AddCustomData(profile.Get());
  return root;
}

void AddFlag(CNode& node, const WString& name) {
  CPointer<CAvatarFirstUseSolidSkinData> flag(new CAvatarFirstUseSolidSkinData);
  flag->SetName(name);
  node.AddCustomData(flag.Get());
}

// Lists the flags in chain order, so comparisons with it fix the order in which the step adds
// them.
std::vector<WString> FlagNames(const CNode& node) {
  std::vector<WString> names;
  for (auto* flag : Records<CAvatarFirstUseSolidSkinData>(node)) names.push_back(flag->NameRef());
  return names;
}

TEST(SolidSkinFlags, TheTwoFlagsFollowTheGeneration) {
  CPointer<CNode> plus = Avatar(0x01000401u, u"QV_HX3_Plus");
  CPointer<CNode> part = Node(u"Body", 0x01000401u, plus.Get());
  ASSERT_EQ(SyncSolidSkinFlags(part.Get()), QV_OK) << "found from any node of the character";
  EXPECT_EQ(FlagNames(*plus), (std::vector<WString>{u"BlendMapFlag", u"SkinColorFlag"}));
  for (auto* flag : Records<CAvatarFirstUseSolidSkinData>(*plus)) EXPECT_TRUE(flag->FirstTimeUseSolidSkin);
  EXPECT_EQ(SyncSolidSkinFlags(plus.Get()), QV_NOTHING);
  EXPECT_EQ(FlagNames(*plus).size(), 2u);

  // One flag record under another name is enough.
  CPointer<CNode> marked = Avatar(0x01000400u, u"QV_HX3_Plus");
  // The step looks for a record of this type whatever its name, so the two named flags are not
  // added beside it.
  AddFlag(*marked, u"Other");
  EXPECT_EQ(SyncSolidSkinFlags(marked.Get()), QV_NOTHING);
  EXPECT_EQ(FlagNames(*marked), std::vector<WString>{u"Other"});

  // Another generation loses both named flags and keeps the rest.
  CPointer<CNode> older = Avatar(0x01000400u, u"QV_HX3");
  // The kept record stands between the two that go, so the removal has to cope with the first and
  // the last entry of the run.
  for (const char16_t* name : {u"SkinColorFlag", u"Other", u"BlendMapFlag"}) AddFlag(*older, name);
  // Two records are gone although the answer is QV_NOTHING; a caller can't read that answer as
  // unchanged data.
  EXPECT_EQ(SyncSolidSkinFlags(older.Get()), QV_NOTHING);
  EXPECT_EQ(FlagNames(*older), std::vector<WString>{u"Other"});

  // The generation is the right one, so the missing flags are down to the kind alone.
  CPointer<CNode> standard = Avatar(0x01000200u, u"QV_HX3_Plus");
  EXPECT_EQ(SyncSolidSkinFlags(standard.Get()), QV_OK);
  EXPECT_TRUE(FlagNames(*standard).empty()) << "only 0x010004xx characters carry them";
  // The temporary node lives until the end of the full expression, long enough for the call.
  EXPECT_EQ(SyncSolidSkinFlags(Node(u"NoProfile", 0x01000400u).Get()), QV_E_BAD_DATA);
}

}  // namespace
}  // namespace QV::Convert
