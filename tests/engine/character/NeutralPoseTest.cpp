// The per-generation neutral-pose files: parsing, the cache, and names that
// may not leave the folder.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "qv/character/AvatarProfile.h"
#include "qv/foundation/Profile.h"
#include "qv/foundation/TextCodec.h"

namespace QV {
namespace {

// Each test writes small ini files into a folder of its own, points the neutral-pose lookups at it
// and checks the maps or error codes that come back. The folder and the log sink are global
// settings, so the fixture sets them before a test and resets them afterwards. Log lines collect
// in g_log, which the tests share and which is therefore emptied at every start. Filled maps
// outlast a change to their file, so each test uses generation names that no other test here uses.
std::vector<WString> g_log;
void Capture(const WString& line) { g_log.push_back(line); }

class NeutralPose : public ::testing::Test {
 protected:
  void SetUp() override {
    Dir = std::filesystem::temp_directory_path() /
          ("qv_neutral_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "_" +
           ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(Dir);
    SetNeutralPoseFolder(Utf8ToWide(Dir.string()));
    SetCharacterLogSink(&Capture);
    g_log.clear();
  }
  void TearDown() override {
    SetCharacterLogSink(nullptr);
    SetNeutralPoseFolder(u"");
    std::filesystem::remove_all(Dir);
  }
  // The temporary stream closes at the end of the statement, so the text is on disk before a
  // lookup opens the file.
  void Write(const std::string& name, const std::string& text) { std::ofstream(Dir / name) << text; }
  std::filesystem::path Dir;
};

TEST_F(NeutralPose, BindPoseAndBasisParseWithMixedSeparators) {
  // The sixteen numbers of Zeta fill the matrix row by row, so the last four, 5 6 7 1, land in
  // m[3]. The space before a comma must not count as an empty value, or they would shift.
  Write("GenA.ini",
        "[NeutralBindPose]\n"
        "BindBoneCount=2\n"
        "Bone1=Zeta\n"
        "BoneTransform1=1,0,0,0, 0,1,0,0,\t0,0,1,0 ,5  6,7,1\n"
        "Bone2=Alpha\n"
        "BoneTransform2=2,0,0,0,0,2,0,0,0,0,2,0,0,0,0,1\n"
        "[NeutralBasis]\n"
        "BoneCount=1\n"
        "Bone1=Alpha\n"
        "BoneTransform1=\"0,0,0,1,1,2,3,1,1,1,0,0,0,1,1\"\n");
  const auto& bind = CAvatarProfile::GetNeutralBindPose(u"GenA");
  ASSERT_EQ(bind.size(), 2u);
  EXPECT_EQ(bind.begin()->first, u"Alpha");  // sorted by name
  const CMatrix4<float>& z = bind.at(u"Zeta");
  EXPECT_EQ(z.m[3][0], 5.0f);
  EXPECT_EQ(z.m[3][1], 6.0f);
  EXPECT_EQ(z.m[3][2], 7.0f);
  EXPECT_EQ(z.m[3][3], 1.0f);
  EXPECT_EQ(bind.at(u"Alpha").m[1][1], 2.0f);

  const auto& basis = CAvatarProfile::GetNeutralBasis(u"GenA");
  ASSERT_EQ(basis.size(), 1u);
  const CTransform<float>& t = basis.at(u"Alpha");
  // The fifteen numbers are read in order: rotation 0,0,0,1, translation 1,2,3, scale 1,1,1,
  // stretch 0,0,0,1 and sign 1.
  EXPECT_EQ(t.Rotate.w, 1.0f);
  EXPECT_EQ(t.Translate.x, 1.0f);
  EXPECT_EQ(t.Translate.z, 3.0f);
  EXPECT_EQ(t.Scale.y, 1.0f);
  EXPECT_EQ(t.Stretch.w, 1.0f);
  EXPECT_EQ(t.Sign, 1.0f);

  // Read once: a changed file is not read again for a filled map.
  Write("GenA.ini", "[NeutralBindPose]\nBindBoneCount=0\n");
  EXPECT_EQ(&CAvatarProfile::GetNeutralBindPose(u"GenA"), &bind);
  EXPECT_EQ(bind.size(), 2u);
  // Generation names are case-sensitive cache keys.
  EXPECT_NE(&CAvatarProfile::GetNeutralBindPose(u"gena"), &bind);
}

TEST_F(NeutralPose, NumbersTokensAndCounts) {
  CTransform<float> t;
  // A token gives its leading number, so "2abc" reads as 2, while "xyz" reads as 0.
  ParseBasisTransform(u"2abc, xyz", t);
  EXPECT_EQ(t.Rotate.x, 2.0f);
  EXPECT_EQ(t.Rotate.y, 0.0f);
  EXPECT_EQ(t.Rotate.w, CTransform<float>().Rotate.w);  // left as it was

  // Entries past the keys present are not invented: the count is bounded by
  // what the section holds.
  Write("GenB.ini",
        "[NeutralBasis]\nBoneCount=4000000000\nBone1=A\nBoneTransform1=0,0,0,1\nBone2=B\nBoneTransform2=0,0,0,1\n");
  // Two bones are named, so the stated 4000000000 yields two entries.
  EXPECT_EQ(CAvatarProfile::GetNeutralBasis(u"GenB").size(), 2u);
  // A count above the named keys files the rest under the empty name.
  Write("GenC.ini",
        "[NeutralBasis]\nBoneCount=3\nBone1=A\nBoneTransform1=0\nBone2=B\nBoneTransform2=0\nBoneTransform3=0\n");
  const auto& c = CAvatarProfile::GetNeutralBasis(u"GenC");
  EXPECT_EQ(c.size(), 3u);
  EXPECT_TRUE(c.count(u""));
}

TEST_F(NeutralPose, NamesThatLeaveTheFolderAreRefusedAndMissingFilesLogged) {
  Write("ok.ini", "[NeutralBindPose]\nBindBoneCount=1\nBone1=A\nBoneTransform1=1\n");
  // The stream in Write creates no directories, so the subfolder must exist first.
  std::filesystem::create_directories(Dir / "sub");
  Write("sub/inner.ini", "[NeutralBindPose]\nBindBoneCount=1\nBone1=A\nBoneTransform1=1\n");
  // The file sub/inner.ini exists and is well formed, so its refusal comes from the name alone.
  for (const WString& bad : {WString(u"sub/inner"), WString(u"sub\\inner"), WString(u"../ok"), WString(u".."),
                             WString(u"C:ok"), WString(u"/tmp/ok"), WString(u"\\ok"), WString(u"")}) {
    CProfile profile;
    EXPECT_EQ(OpenNeutralPoseFile(bad, profile), QV_E_INVALID_ARG) << WideToUtf8(bad);
    EXPECT_TRUE(CAvatarProfile::GetNeutralBindPose(bad).empty());
  }
  EXPECT_FALSE(g_log.empty());
  // Emptied so that the count below covers just the one failed open.
  g_log.clear();
  CProfile profile;
  EXPECT_EQ(OpenNeutralPoseFile(u"Missing", profile), QV_E_FILE_NOT_FOUND);
  ASSERT_EQ(g_log.size(), 1u);
  EXPECT_NE(g_log[0].find(u"Missing.ini"), WString::npos);
  EXPECT_TRUE(CAvatarProfile::GetNeutralBindPose(u"Missing").empty());
  // A matrix text with a single number still enters its bone.
  EXPECT_EQ(CAvatarProfile::GetNeutralBindPose(u"ok").size(), 1u);
}

}  // namespace
}  // namespace QV
