/*
 * Runs the qvos layer against real files, the current process and fixed tables of values. The file
 * tests share a fixture that creates a new temporary folder before each test and removes the tree
 * afterwards, so they start without each other's files. Within a test the steps depend on their
 * order, since later checks rely on what earlier lines created, renamed or deleted. The wildcard,
 * process and code page tests keep no state between them.
 */
#include <stdlib.h>

#include <fstream>

#include <gtest/gtest.h>

#include "qv/os/CodePage.h"
#include "qv/os/Directory.h"
#include "qv/os/File.h"
#include "qv/os/Process.h"

namespace {

TEST(WildcardTest, WindowsRules) {
  struct Case {
    const char* pattern;
    const char* name;
    bool match;
  };
  // Matching ignores case, and a trailing ".*" also accepts a name without a dot: "a.*" takes "a"
  // but not "ab". An empty pattern matches only an empty name.
  const Case cases[] = {
      {"*", "anything", true},      {"*.*", "noext", true},      {"*.*", "a.b", true},
      {"*.png", "A.PNG", true},     {"*.png", "a.png.bak", false}, {"a?c", "abc", true},
      {"a?c", "ac", false},         {"a.*", "a", true},          {"a.*", "ab", false},
      {"*a*b*", "xxaYYbzz", true},  {"*a*b", "xxaYYbzz", false}, {"", "", true},
      {"", "x", false},             {"t*.txt", "T1.TXT", true},  {".*", ".", true},
  };
  for (const Case& c : cases) EXPECT_EQ(qvos::MatchWildcard(c.pattern, c.name), c.match) << c.pattern << " " << c.name;
}

class OsFolderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string t = std::string(QV_BINARY_DIR) + "/qvos.XXXXXX";
    // mkdtemp overwrites the X characters in place, so it needs the string's own writable buffer.
    ASSERT_NE(::mkdtemp(t.data()), nullptr);
    m_dir = t;
  }
  void TearDown() override { qvos::RemoveTree(m_dir); }
  // The content is the relative name itself, so Touch("a") makes a file of exactly one byte, which
  // the size check after the refused self-copy relies on. The temporary stream closes at the end
  // of the statement.
  void Touch(const std::string& rel) { std::ofstream(m_dir + "/" + rel) << rel; }
  std::string m_dir;
};

TEST_F(OsFolderTest, SortedListingsAndCaseFallback) {
  Touch("b.txt");
  Touch("A.txt");
  Touch("c.bin");
  ASSERT_EQ(qvos::CreateDirectory(m_dir + "/Sub"), 0);
  EXPECT_EQ(qvos::CreateDirectory(m_dir + "/Sub"), qvos::kErrorAlreadyExists);
  EXPECT_EQ(qvos::CreateDirectory(m_dir + "/no/such"), qvos::kErrorPathNotFound);
  Touch("Sub/Deep.TXT");
  std::vector<qvos::DirEntry> all;
  ASSERT_TRUE(qvos::FindEntries(m_dir, "*", all));
  std::vector<std::string> names;
  for (const auto& e : all) names.push_back(e.name + (e.isDirectory ? "/" : ""));
  // Byte order, not alphabetical order: capitals sort before small letters, so "Sub" comes ahead
  // of "b.txt".
  EXPECT_EQ(names, (std::vector<std::string>{"./", "../", "A.txt", "Sub/", "b.txt", "c.bin"}));
  std::vector<qvos::DirEntry> txt;
  ASSERT_TRUE(qvos::FindEntries(m_dir, "*.TXT", txt));
  // A.txt and b.txt; Sub/Deep.TXT is not counted because the search stays in one folder.
  EXPECT_EQ(txt.size(), 2u);
  std::vector<qvos::DirEntry> none;
  EXPECT_FALSE(qvos::FindEntries(m_dir + "/missing", "*", none));
  EXPECT_EQ(qvos::FindPathNoCase(m_dir + "/sub/deep.txt"), m_dir + "/Sub/Deep.TXT");
  EXPECT_EQ(qvos::FindPathNoCase(m_dir + "/a.txt"), m_dir + "/A.txt");
  EXPECT_EQ(qvos::FindPathNoCase(m_dir + "/sub/none.txt"), "");
  EXPECT_EQ(qvos::FindPathNoCase(m_dir + "/b.txt"), m_dir + "/b.txt");
}

TEST_F(OsFolderTest, CopyRenameReplaceDelete) {
  qvos::FileInfo info;
  Touch("a");
  Touch("b");
  EXPECT_EQ(qvos::CopyFile(m_dir + "/a", m_dir + "/b", true), qvos::kErrorFileExists);
  EXPECT_EQ(qvos::CopyFile(m_dir + "/none", m_dir + "/x", true), qvos::kErrorFileNotFound);
  EXPECT_EQ(qvos::CopyFile(m_dir + "/a", m_dir + "/b", false), 0);
  // Onto itself (also through another spelling of the path): refused, data kept.
  EXPECT_EQ(qvos::CopyFile(m_dir + "/a", m_dir + "/./a", false), qvos::kErrorSharingViolation);
  EXPECT_TRUE(qvos::GetFileInfo(m_dir + "/a", info));
  EXPECT_EQ(info.size, 1u);
  // Renaming refuses an existing target, while ReplaceFile overwrites it and consumes the source.
  EXPECT_FALSE(qvos::RenameFile(m_dir + "/a", m_dir + "/b"));
  EXPECT_TRUE(qvos::ReplaceFile(m_dir + "/a", m_dir + "/b"));
  EXPECT_FALSE(qvos::PathExists(m_dir + "/a"));
  EXPECT_TRUE(qvos::RenameFile(m_dir + "/b", m_dir + "/c"));
  ASSERT_EQ(qvos::CreateDirectory(m_dir + "/d"), 0);
  EXPECT_FALSE(qvos::DeleteFile(m_dir + "/d"));
  EXPECT_EQ(qvos::OpenFile(m_dir + "/d", "rb"), nullptr);
  EXPECT_TRUE(qvos::DeleteFile(m_dir + "/c"));
  EXPECT_FALSE(qvos::DeleteFile(m_dir + "/c"));
  EXPECT_EQ(qvos::GetModifiedTime(m_dir + "/c"), -1);
}

TEST(ProcessTest, FoldersOfTheProcess) {
  const std::string exe = qvos::GetModuleFileName();
  EXPECT_NE(exe.find("test_os"), std::string::npos);
  const std::string tmp = qvos::GetTempPath();
  ASSERT_FALSE(tmp.empty());
  EXPECT_EQ(tmp.back(), '/');
  EXPECT_EQ(qvos::CoInitialize(), 0);
}

TEST(CodePageTest, Windows1252BothWays) {
  // The counter is an int because an unsigned char would wrap before reaching 256. Even bytes that
  // Windows-1252 leaves unassigned, such as 0x81, must survive the round trip.
  for (int b = 0; b < 256; ++b) {
    const char16_t u = qvos::AnsiByteToUnicode(static_cast<unsigned char>(b));
    unsigned char back = 0;
    ASSERT_TRUE(qvos::UnicodeToAnsiByte(u, back)) << b;
    EXPECT_EQ(back, b);
  }
  EXPECT_EQ(qvos::AnsiByteToUnicode(0x80), 0x20AC);
  unsigned char b = 0;
  EXPECT_FALSE(qvos::UnicodeToAnsiByte(0x0100, b));
}

}  // namespace
