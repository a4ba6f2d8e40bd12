// kzdump as users run it: its report of a whole file and its exit code and
// message for damaged ones.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "FixtureBytes.h"

namespace QV {
namespace {

// Hand-built streams are written to disk and given to the kzdump program through the shell, and
// its exit code and both output channels are captured in files and compared. An intact stream must
// give 0 and an empty error channel, a damaged one 2 with a message, and a path that does not
// exist 1. An exitCode of -1 means the program did not end normally.
struct ToolRun {
  int exitCode = -1;
  std::string out, err;
};

std::string Slurp(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

// The name becomes part of the input and output paths, so two runs with the same name overwrite
// each other's files.
ToolRun KzDump(const std::vector<std::uint8_t>& bytes, const std::string& name) {
  const std::string base = testing::TempDir() + "/kzdump_" + name;
  std::ofstream(base + ".bin", std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  // The quotes keep a temporary path with spaces in one piece.
  const std::string command =
      std::string("'") + QV_KZDUMP + "' '" + base + ".bin' > '" + base + ".out' 2> '" + base + ".err'";
  const int status = std::system(command.c_str());
  ToolRun r;
  r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  r.out = Slurp(base + ".out");
  r.err = Slurp(base + ".err");
  return r;
}

TEST(KzDump, PrintsHeaderTablesSectionsAndRecords) {
  const ToolRun r = KzDump(Fixture::BuildCurrent(true, true).bytes, "whole");
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_TRUE(r.err.empty()) << r.err;
  // Each line is searched for on its own, so their order is not checked. The thumbnail starts at
  // 49 because the header takes 17 bytes and the class table 32; its 44 bytes are 8 class id, 4
  // size, 8 object id, 14 name, 8 custom-data head and 2 data.
  for (const char* line : {
           "header: tag _QVNorq version 306 compressed 1 digest 1\n",
           "class table: 2 classes\n",
           "  0x0000000011c05050 version 211 CNode\n",
           "section thumbnail: offset 49 size 44 count 1\n",
           "section extend info: offset ",
           "  0x0000000000000066 size 64 id 92 name \"__KZ_FILE_DATA_TYPE_\" data 12: 00 00 00 00 00 00 00 00 00 04 00 01\n",
           "data version: 306\n",
           "  root CNode size 32 id 1 name \"Root\"\n",
           "  CNode size 30 id 2 name \"Child\"\n",
           "digest object table: ok ",
           "digest objects: ok ",
           "result: ok\n",
       }) {
    EXPECT_NE(r.out.find(line), std::string::npos) << "missing: " << line << "\nin:\n" << r.out;
  }
}

TEST(KzDump, DamagedFilesExitWithAClearMessage) {
  const auto good = Fixture::BuildCurrent(false, true).bytes;
  auto flipped = good;
  // The last 32 bytes are the digest text, so this changes the eighth byte from the end of the
  // body and leaves every size field intact.
  flipped[flipped.size() - 40] ^= 0x20;
  // The thumbnail's data starts at 53 and claims 44 bytes, of which only 7 remain.
  const std::vector<std::uint8_t> truncated(good.begin(), good.begin() + 60);
  struct Case {
    const char* name;
    std::vector<std::uint8_t> bytes;
    const char* message;
  };
  for (const Case& c : {Case{"flipped", flipped, "objects digest does not match"},
                        Case{"truncated", truncated, "needs"},
                        Case{"text", {'h', 'e', 'l', 'l', 'o', ' ', 'w', 'o', 'r', 'l', 'd'}, "not an object-graph stream"}}) {
    const ToolRun r = KzDump(c.bytes, c.name);
    EXPECT_EQ(r.exitCode, 2) << c.name;
    // Searching backwards from position 0 can match only at the start, so this tests for a prefix.
    EXPECT_EQ(r.err.rfind("kzdump: damaged file: ", 0), 0u) << c.name << ": " << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << c.name << ": " << r.err;
    EXPECT_NE(r.out.find("result: damaged"), std::string::npos) << c.name;
  }
  const std::string missing = std::string("'") + QV_KZDUMP + "' /nonexistent/file.kzAvatar 2>/dev/null";
  const int status = std::system(missing.c_str());
  EXPECT_EQ(WIFEXITED(status) ? WEXITSTATUS(status) : -1, 1);
}

}  // namespace
}  // namespace QV
