// Runs the qvutil program and compares it with md5sum and with the library.
#include <cstdio>
#include <random>
#include <string>

#include <gtest/gtest.h>

#include "TempDir.h"
#include "qvtest/Needs.h"

namespace {

// Returns what the command writes to standard output; standard error is not captured. The status
// is the raw value from pclose, so tests compare it with zero only. If the pipe cannot be opened,
// the result is empty and the status stays as the caller set it.
std::string RunCommand(const std::string& cmd, int* status = nullptr) {
  std::string out;
  std::FILE* p = ::popen(cmd.c_str(), "r");
  if (!p) return out;
  char buf[4096];
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  const int st = ::pclose(p);
  if (status) *status = st;
  return out;
}

// Keeps the shell from splitting or expanding the text. The text itself must not contain a single
// quote.
std::string Quote(const std::string& s) { return "'" + s + "'"; }

TEST(QvUtilTest, Md5EqualsMd5sum) {
  QV_NEED(qvtest::MissingTool(qvtest::kMd5sum));
  TempDir dir;
  // The fixed seed gives the same file contents on every run.
  std::mt19937 rng(5);
  std::string args;
  // The sizes sit around MD5's 64-byte block. Padding needs one byte plus an 8-byte length, so 55
  // bytes still fit one block (55 + 9 = 64) while 56 spill into a second.
  for (std::size_t size : {0u, 55u, 56u, 63u, 64u, 65u, 1u << 20}) {
    std::string bytes(size, '\0');
    for (char& c : bytes) c = static_cast<char>(rng());
    const std::string name = "f" + std::to_string(size) + ".bin";
    dir.Write(name, bytes);
    args += " " + Quote(dir / name);
  }
  int status = -1;
  const std::string ours = RunCommand(std::string(QVUTIL_PATH) + " md5" + args, &status);
  EXPECT_EQ(status, 0);
  const std::string theirs = RunCommand(qvtest::kMd5sum.Path + args);
  // Without this check, two commands that both printed nothing would compare as equal.
  ASSERT_FALSE(theirs.empty());
  EXPECT_EQ(ours, theirs);
  RunCommand(std::string(QVUTIL_PATH) + " md5 " + Quote(dir / "missing") + " 2>/dev/null", &status);
  EXPECT_NE(status, 0);
}

TEST(QvUtilTest, IniDumpListsLoadOrderWithAliases) {
  TempDir dir;
  // The byte order mark and the mix of CRLF and bare CR must not show in the dump.
  dir.Write("p.ini", "\xEF\xBB\xBFtop=1\r\n[Keys]\r\nb=\"two\"\r\na/x=3\r\nB=4\r\n[Other]\rk=v\r");
  int status = -1;
  const std::string out = RunCommand(std::string(QVUTIL_PATH) + " ini-dump " + Quote(dir / "p.ini"), &status);
  EXPECT_EQ(status, 0);
  // B=4 overwrites the quoted value but keeps the first spelling and place of b. The alias a_x
  // comes after the keys of its section.
  EXPECT_EQ(out, "[]\ntop=1\n[Keys]\nb=4\na/x=3\na_x=3\n[Other]\nk=v\n");
  const std::string get = RunCommand(std::string(QVUTIL_PATH) + " ini-get " + Quote(dir / "p.ini") + " keys A_X");
  // The alias is found without regard to case, and "3" is false as a bool.
  EXPECT_EQ(get, "string=3\nint=3\nfloat=3\nbool=false\n");
}

TEST(QvUtilTest, FindListAndResolveOnAGeneratedTree) {
  TempDir dir;
  dir.Mkdir("Textures");
  dir.Mkdir("Textures/more");
  dir.Mkdir("Proj");
  dir.Write("Textures/more/skin.png", "x");
  dir.Write("Textures/wood.png", "x");
  dir.Write("Proj/Scene.xyz", "x");
  const std::string tool = QVUTIL_PATH;
  // Files of a folder come before those of its subfolders, so wood.png precedes skin.png. The
  // pattern is quoted so that the tool receives it instead of the shell expanding it.
  EXPECT_EQ(RunCommand(tool + " find '*.png' " + Quote(dir / "Textures") + " -r -n"), "wood.png\nskin.png\n");
  // The root is printed as it was given, and only the parts below it are joined with backslashes.
  const std::string list = RunCommand(tool + " list " + Quote(dir.path()) + " -r");
  EXPECT_EQ(list, dir.path() + "\\Proj\\Scene.xyz\n" + dir.path() + "\\Textures\\wood.png\n" + dir.path() +
                      "\\Textures\\more\\skin.png\n");
  // "..\Textures" relative to the reference file's folder.
  std::string found = RunCommand(tool + " resolve 'D:\\old\\skin.png' " + Quote(dir / "Proj/Scene.xyz") +
                          " -r '..\\Textures'");
  // Proj is the reference file's folder, so the relative folder leads to Textures, and the search
  // finds skin.png one level further down.
  std::string expected = dir.path() + "\\Textures\\more\\skin.png\n";
  // Here the whole path is printed with backslashes, the root included, unlike the list output
  // above.
  for (char& c : expected)
    if (c == '/') c = '\\';
  EXPECT_EQ(found, expected);
  int status = 0;
  RunCommand(tool + " resolve 'D:\\old\\none.png' " + Quote(dir / "Proj/Scene.xyz") + " -r '..\\Textures'", &status);
  EXPECT_NE(status, 0);
}

}  // namespace
