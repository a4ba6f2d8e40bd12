// qvhost offset on a saved character: the bone's offset in the written file,
// the input left as it was, and the exit codes of a failed road.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "../../QVKZKernel/KZAvatarSaveFixture.h"
#include "MemberDump.h"
#include "qv/foundation/TextCodec.h"
#include "qv/kernel/KZAvatarSave.h"
#include "qv/persistence/Stream.h"

namespace QV {
namespace {

namespace fs = std::filesystem;

class HostOffsetTest : public testing::Test {
 protected:
  void SetUp() override {
    KzDump::RegisterContentClasses();
    dir_ = fs::path(testing::TempDir()) / ("qv_host_offset_" + std::to_string(::getpid()));
    fs::create_directories(dir_);
    CPointer<CNode> avatar = kzavatar_test::MakeTestCharacter(0x01000200);
    CKZKernel kernel(0);
    ASSERT_EQ(SaveKZAvatar(kernel, Utf8ToWide(In()), avatar.Get(), 0, nullptr), QV_OK);
  }
  void TearDown() override { fs::remove_all(dir_); }
  std::string In() const { return (dir_ / "in.kzAvatar").string(); }
  std::string Out() const { return (dir_ / "out.kzAvatar").string(); }

  int Host(const std::string& args) const {
    const std::string command = std::string("'") + QV_QVHOST + "' offset " + args + " > '" +
                                (dir_ / "host.txt").string() + "' 2>&1";
    const int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  std::string Report() const {
    const auto bytes = kzavatar_test::ReadBytes(dir_ / "host.txt");
    return std::string(bytes.begin(), bytes.end());
  }

  fs::path dir_;
};

TEST_F(HostOffsetTest, WritesTheTurnedBone) {
  const auto before = kzavatar_test::ReadBytes(In());
  ASSERT_EQ(Host("'" + In() + "' '" + Out() + "' HX_Base_L_Upperarm 90 0 0"), 0) << Report();
  EXPECT_NE(Report().find("qvhost: wrote "), std::string::npos) << Report();
  EXPECT_EQ(kzavatar_test::ReadBytes(In()), before) << "the input stays as it was";
  CStream stream;
  ASSERT_EQ(KzDump::LoadContentFile(stream, Utf8ToWide(Out())), QV_OK);
  const std::string dump = KzDump::DescribeMembers(stream.GetRootNode(0));
  const std::size_t arm = dump.find("CNode \"HX_Base_L_Upperarm\"");
  ASSERT_NE(arm, std::string::npos);
  const std::size_t offset = dump.find("Rotate Offset = ", arm);
  ASSERT_NE(offset, std::string::npos);
  EXPECT_EQ(dump.substr(offset, dump.find('\n', offset) - offset), "Rotate Offset = (1.5707964, 0, 0)");
}

TEST_F(HostOffsetTest, FailedStepsEndWithStatusOne) {
  EXPECT_EQ(Host("'" + In() + "' '" + Out() + "' NoSuchBone 90 0 0"), 1);
  EXPECT_NE(Report().find("qvhost: SetMotionOffset failed: -1 (general failure)"), std::string::npos) << Report();
  EXPECT_EQ(Host("'" + (dir_ / "missing.kzAvatar").string() + "' '" + Out() + "' HX_Base_L_Upperarm 90 0 0"), 1);
  EXPECT_NE(Report().find("qvhost: ReadMotionOffsetSourceKZAvatar failed: -4 (file not found)"), std::string::npos)
      << Report();
  EXPECT_FALSE(fs::exists(Out()));
}

}  // namespace
}  // namespace QV
