// The motion-align record, the bone-gizmo visibility record and the
// solid-skin first-use flag: their stored class parts, the older align form, the byte that reads as true, the member names and the
// marking of a state change.
#include <gtest/gtest.h>

#include "SavedRecord.h"
#include "qv/character/EditorStateRecords.h"
#include "qvtest/ByteBuilder.h"

namespace QV {
namespace {

using B = qvtest::ByteBuilder;
using qvtest::Bytes;
using qvtest::ByteStream;

using qvtest::ClassPart;

// Fixes the stored class version at 100. The motion-align test calls the qvtest function directly
// because it needs versions 101 and 102.
template <class T>
Result LoadClassPart(T& record, const Bytes& classPart) {
  return qvtest::LoadClassPart(record, 100, classPart);
}

// Collects titles and member names in the order they are visited. An enum also adds the names of
// its values, so the tests can check the choices shown as well as the member.
struct Names : IMemberVisitor {
  std::vector<WString> Seen;
  void BeginGroup(const WString& title) override { Seen.push_back(title); }
  void MemberString(const WString& n, WString*, bool) override { Seen.push_back(n); }
  void MemberBool(const WString& n, bool*, bool) override { Seen.push_back(n); }
  void MemberEnum(const WString& n, std::int32_t*, const WString* names, std::int32_t count, bool) override {
    Seen.push_back(n);
    for (std::int32_t i = 0; i < count; ++i) Seen.push_back(names[i]);
  }
};

TEST(EditorStateRecords, MotionAlignStoresNameModeAndAttributeFromVersionOneTwo) {
  CMotionAlignData record;
  EXPECT_EQ(record.GetRtti().Version(), 102);
  // The part is the name, then mode and attribute as 32-bit integers. The defaults are stored as 0
  // and 1; WholeClip and Rotate below are stored as 3 and 2.
  EXPECT_EQ(ClassPart(record), B().Wide(u"").I32(0).I32(1).v) << "Previous, Translate";
  record.BoneName = u"QV_Hips";
  record.Mode = CMotionAlignData::WholeClip;
  record.Attribute = CMotionAlignData::Rotate;
  EXPECT_EQ(ClassPart(record), B().Wide(u"QV_Hips").I32(3).I32(2).v);

  CMotionAlignData older;
  // A version 101 part ends after the name, so mode and attribute must not be read and keep their
  // defaults.
  ASSERT_EQ(qvtest::LoadClassPart(older, 101, B().Wide(u"Spine").v), QV_OK);
  EXPECT_EQ(older.BoneName, u"Spine");
  EXPECT_EQ(older.Mode, CMotionAlignData::Previous);
  EXPECT_EQ(older.Attribute, CMotionAlignData::Translate);
  CMotionAlignData current;
  // The value 9 names none of the four modes, yet it is kept and written back unchanged. Code that
  // indexes by Mode has to check the range itself.
  ASSERT_EQ(qvtest::LoadClassPart(current, 102, B().Wide(u"Hips").I32(9).I32(2).v), QV_OK);
  EXPECT_EQ(current.Mode, 9) << "any value comes back";
  EXPECT_EQ(ClassPart(current), B().Wide(u"Hips").I32(9).I32(2).v);
  // At version 102 a missing attribute is a failure and does not fall back to the default.
  EXPECT_NE(qvtest::LoadClassPart(current, 102, B().Wide(u"Hips").I32(1).v), QV_OK) << "cut short";

  CPointer<CBase> clone;
  ASSERT_EQ(record.Clone(clone), QV_OK);
  auto* c = ObjectCast<CMotionAlignData>(clone.Get());
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->BoneName, u"QV_Hips");
  EXPECT_EQ(c->Mode, CMotionAlignData::WholeClip);

  Names names;
  record.DescribeMembers(names);
  // This guards the iterator range below. Only the first eleven entries are compared, so entries
  // after them may change without failing here.
  ASSERT_GE(names.Seen.size(), 11u);
  EXPECT_EQ(std::vector<WString>(names.Seen.begin(), names.Seen.begin() + 11),
            (std::vector<WString>{u"CMotionAlignData Members", u"Align Bone Name", u"Align Clip Mode", u"Previous",
                                  u"CurrentTime", u"Next", u"WholeClip", u"Align Clip Attribute", u"None",
                                  u"Translate", u"Rotate"}));
}

TEST(EditorStateRecords, GizmoStateIsFourBytesAndAnyValueComesBack) {
  CBoneGizmoVisibleData record;
  EXPECT_EQ(record.GetRtti().Version(), 100);
  EXPECT_EQ(ClassPart(record), B().I32(0).v) << "OFF";
  // The second argument decides whether the change marks the record as modified. The unmarked call
  // has to come first, since the record would already be marked after the other one.
  ASSERT_EQ(record.SetState(CBoneGizmoVisibleData::SHOW_USED_BONE, false), QV_OK);
  EXPECT_FALSE(record.IsModified()) << "unmarked";
  ASSERT_EQ(record.SetState(CBoneGizmoVisibleData::SHOW_ALL_BONE, true), QV_OK);
  EXPECT_TRUE(record.IsModified());
  CBoneGizmoVisibleData loaded;
  ASSERT_EQ(LoadClassPart(loaded, B().I32(7).v), QV_OK);
  EXPECT_EQ(loaded.State, 7);
  EXPECT_EQ(ClassPart(loaded), B().I32(7).v);
  // One byte is given where the state needs four.
  EXPECT_NE(LoadClassPart(loaded, B().U8(1).v), QV_OK) << "cut short";

  Names names;
  record.DescribeMembers(names);
  ASSERT_GE(names.Seen.size(), 5u);
  EXPECT_EQ(std::vector<WString>(names.Seen.begin(), names.Seen.begin() + 5),
            (std::vector<WString>{u"CBoneGizmoVisibleData Members", u"BoneGizmoVisible State", u"OFF",
                                  u"SHOW_ALL_BONE", u"SHOW_USED_BONE"}));
}

TEST(EditorStateRecords, SolidSkinFlagIsOneByteAndAnyNonZeroByteIsTrue) {
  CAvatarFirstUseSolidSkinData record;
  EXPECT_TRUE(record.FirstTimeUseSolidSkin);
  EXPECT_EQ(ClassPart(record), B().U8(1).v);
  CAvatarFirstUseSolidSkinData loaded;
  // The flag defaults to true, so loading 0 proves that the byte was really read.
  ASSERT_EQ(LoadClassPart(loaded, B().U8(0).v), QV_OK);
  EXPECT_FALSE(loaded.FirstTimeUseSolidSkin);
  // The stored 2 loads as true and is saved as 1, so such a part does not come back byte for byte.
  ASSERT_EQ(LoadClassPart(loaded, B().U8(2).v), QV_OK);
  EXPECT_TRUE(loaded.FirstTimeUseSolidSkin);
  EXPECT_EQ(ClassPart(loaded), B().U8(1).v);

  Names names;
  record.DescribeMembers(names);
  ASSERT_GE(names.Seen.size(), 2u);
  EXPECT_EQ(names.Seen[0], u"CAvatarFirstUseSolidSkinData Members");
  EXPECT_EQ(names.Seen[1], u"FistTimeUseSolidSkin");
}

}  // namespace
}  // namespace QV
