// kzdump --members: the member dump of a saved tree matches the dump of the
// tree in memory, shared objects print once, and unreadable or damaged files
// end with their exit codes.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "MemberDump.h"
#include "qv/control/OffsetControls.h"
#include "qv/foundation/TextCodec.h"
#include "qv/persistence/ContentPackage.h"
#include "qv/persistence/Stream.h"
#include "qv/scene/Node.h"

namespace QV {
namespace {

namespace fs = std::filesystem;

struct ToolRun {
  int exitCode = -1;
  std::string out, err;
};

std::string Slurp(const fs::path& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

ToolRun Members(const fs::path& file) {
  const fs::path out = file.string() + ".out", err = file.string() + ".err";
  const std::string command = std::string("'") + QV_KZDUMP + "' --members '" + file.string() + "' > '" +
                              out.string() + "' 2> '" + err.string() + "'";
  const int status = std::system(command.c_str());
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, Slurp(out), Slurp(err)};
}

class MemberDumpTest : public testing::Test {
 protected:
  void SetUp() override {
    KzDump::RegisterContentClasses();
    dir_ = fs::path(testing::TempDir()) / ("qv_members_" + std::to_string(::getpid()));
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  fs::path dir_;
};

TEST_F(MemberDumpTest, SavedTreeDumpsAsInMemory) {
  CPointer<CNode> root(new CNode), arm(new CNode), hand(new CNode);
  root->SetName(u"Root");
  arm->SetName(u"HX_Base_L_Upperarm");
  hand->SetName(u"Hand \"left\"");
  root->AttachChild(arm.Get());
  arm->AttachChild(hand.Get());
  CPointer<CRTSOffsetControl> offset(new CRTSOffsetControl);
  offset->RotateOffset = CVector3<float>(1.5707964f, 0.0f, -0.25f);
  ASSERT_EQ(arm->AddControl(offset.Get()), QV_OK);

  const std::string before = KzDump::DescribeMembers(root.Get());
  EXPECT_NE(before.find("#0 CNode \"Root\"\n"), std::string::npos) << before;
  EXPECT_NE(before.find("Rotate Offset = (1.5707964, 0, -0.25)\n"), std::string::npos) << before;
  EXPECT_NE(before.find("CNode \"Hand \\\"left\\\"\""), std::string::npos) << "names are quoted and escaped";

  const fs::path file = dir_ / "tree.kzAvatar";
  const std::string s = file.string();
  ASSERT_EQ(SaveContentFile(WString(s.begin(), s.end()), root.Get(), true, nullptr, nullptr, nullptr, nullptr,
                            nullptr),
            QV_OK);
  const ToolRun r = Members(file);
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, "root 0\n" + before);
}

TEST_F(MemberDumpTest, ObjectMetAgainPrintsAsReference) {
  CPointer<CNode> root(new CNode), child(new CNode);
  root->SetName(u"Root");
  child->SetName(u"Child");
  root->AttachChild(child.Get());
  std::ostringstream out;
  KzDump::PrintMembers(out, {root.Get(), child.Get()});
  const std::string text = out.str();
  EXPECT_NE(text.find("\n  #1 CNode \"Child\"\n"), std::string::npos) << text;
  EXPECT_NE(text.find("\n-> #1 CNode \"Child\"\n"), std::string::npos) << "the second root was printed already\n"
                                                                      << text;
  EXPECT_EQ(text.find("NorqID"), std::string::npos) << "session values are left out";
  EXPECT_EQ(text.find("Address"), std::string::npos);
}

TEST_F(MemberDumpTest, ExitCodes) {
  EXPECT_EQ(Members(dir_ / "missing.kzAvatar").exitCode, 1);
  const fs::path junk = dir_ / "junk.kzAvatar";
  std::ofstream(junk, std::ios::binary) << "not a content file at all";
  const ToolRun r = Members(junk);
  EXPECT_EQ(r.exitCode, 2);
  EXPECT_NE(r.err.find("does not load"), std::string::npos) << r.err;
}

}  // namespace
}  // namespace QV
