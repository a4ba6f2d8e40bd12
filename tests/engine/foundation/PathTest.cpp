/*
 * Pins down the path text helpers, the dictionary that maps ids to paths, and the registry agent
 * that reads and writes stored values. The path cases work on text alone and need no files. The
 * registry cases share a fixture that moves the store into a new temporary folder before each
 * test, so what one test writes cannot reach the next. Values are seeded either through an agent
 * or straight through the qvos calls, which let a test choose the view and the value type.
 */
#include <stdlib.h>

#include <gtest/gtest.h>

#include "TempDir.h"
#include "qv/foundation/Path.h"
#include "qv/foundation/PathDictionary.h"
#include "qv/foundation/RegAgent.h"
#include "qv/os/Registry.h"

namespace {

using QV::WString;

TEST(PathTest, EdgeCaseTable) {
  struct Case {
    const char* op;
    WString in;
    WString out;
  };
  // A last part counts as a file only when it has a dot after the last separator. So "C:\a\b"
  // comes back whole, and the dot in "C:\a.b\c" does not count because it belongs to a folder.
  // Both separators are accepted on input. Strip removes one separator per call, and append leaves
  // empty text empty instead of turning it into a root.
  const Case cases[] = {
      {"folder", u"C:\\a\\b.txt", u"C:\\a"},
      {"folder", u"C:\\a\\b", u"C:\\a\\b"},
      {"folder", u"C:\\a\\", u"C:\\a"},
      {"folder", u"C:/a/b.txt", u"C:/a"},
      {"folder", u"b.txt", u""},
      {"folder", u"C:\\a.b\\c", u"C:\\a.b\\c"},
      {"name", u"C:\\a/b.txt", u"b.txt"},
      {"name", u"b.txt", u"b.txt"},
      {"name", u"C:\\a\\", u""},
      {"append", u"C:\\a", u"C:\\a\\"},
      {"append", u"C:/a/", u"C:/a/"},
      {"append", u"", u""},
      {"strip", u"C:\\a\\\\", u"C:\\a\\"},
      {"strip", u"C:/a/", u"C:/a"},
      {"strip", u"", u""},
      {"backslash", u"a/b\\c/", u"a\\b\\c\\"},
  };
  for (const Case& c : cases) {
    const std::string op = c.op;
    // Starts empty for each row, and an op that matches no branch leaves it so. A new op in the
    // table needs its own branch below.
    WString got;
    if (op == "folder") got = QV::GetFolderPath(c.in);
    if (op == "name") got = QV::GetFileName(c.in);
    if (op == "append") got = QV::AppendBackslash(c.in);
    if (op == "strip") got = QV::StripTrailingSeparator(c.in);
    if (op == "backslash") got = QV::ToBackslashPath(c.in);
    EXPECT_EQ(got, c.out) << op << " of " << QV::ToNativePath(c.in);
  }
  // The join is made with '/' even when the folder uses backslashes. With no folder in the first
  // argument the folder text is empty, so the result still starts with the joining slash: "" + "/"
  // + "c.png".
  EXPECT_EQ(QV::CombineWithFolderOf(u"C:\\a\\b.txt", u"c.png"), u"C:\\a/c.png");
  EXPECT_EQ(QV::CombineWithFolderOf(u"b.txt", u"c.png"), u"/c.png");
  EXPECT_EQ(QV::GetFileName(std::string("x\\y/z.bin")), "z.bin");
  // The native form has forward slashes and UTF-8 bytes, so U+00E9 becomes C3 A9.
  EXPECT_EQ(QV::ToNativePath(u"a\\b/\u00e9"), "a/b/\xC3\xA9");
  EXPECT_EQ(QV::FromNativePath("a/\xC3\xA9"), u"a/\u00e9");
}

TEST(PathDictionaryTest, PlainEntries) {
  QV::CPathDictionary dict;
  // An id that was never set reads as empty text, not as an error.
  EXPECT_EQ(dict.GetPath(0xF0038), u"");
  EXPECT_EQ(dict.SetPath(0xF0038, u"/data/Asset/Share/FacialSystem/"), QV::QV_OK);
  // Setting the same id again replaces the earlier path.
  EXPECT_EQ(dict.SetPath(0xF0038, u"/other/"), QV::QV_OK);
  EXPECT_EQ(dict.GetPath(0xF0038), u"/other/");
  EXPECT_EQ(dict.GetPath(0xF0002), u"");
}

// Points the registry store at a fresh configuration folder for the test.
class RegistryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* old = ::getenv("XDG_CONFIG_HOME");
    m_hadOld = old != nullptr;
    // The text is copied before setenv runs, because changing the variable may invalidate the
    // pointer that getenv returned.
    if (old) m_old = old;
    ::setenv("XDG_CONFIG_HOME", m_dir.path().c_str(), 1);
  }
  void TearDown() override {
    // A variable that was unset before must be removed again, since setting it to empty text would
    // leave a different environment behind.
    if (m_hadOld) {
      ::setenv("XDG_CONFIG_HOME", m_old.c_str(), 1);
    } else {
      ::unsetenv("XDG_CONFIG_HOME");
    }
  }
  // GoogleTest builds a new fixture object for each test, so each test gets its own folder, which
  // lasts until after TearDown.
  TempDir m_dir;
  std::string m_old;
  // Tells an unset variable from one set to empty text, which m_old alone cannot do.
  bool m_hadOld = false;
};

// Lays text out as registry string data, low byte first: 'a' (0x61) becomes 61 00. The terminator
// adds one zero character, which is two bytes.
std::vector<std::uint8_t> Utf16Bytes(const std::u16string& s, bool terminator) {
  std::vector<std::uint8_t> out;
  for (char16_t c : s) {
    out.push_back(static_cast<std::uint8_t>(c & 0xFF));
    out.push_back(static_cast<std::uint8_t>(c >> 8));
  }
  if (terminator) out.insert(out.end(), {0, 0});
  return out;
}

TEST_F(RegistryTest, WriteCreatesKeysAndReadsBack) {
  QV::CRegAgent agent;
  // The root has its top bit set, so it turns negative as a 32-bit int. The agent must still
  // report it as HKEY_CURRENT_USER.
  agent.SetRoot(static_cast<std::int32_t>(0x80000001u));
  EXPECT_EQ(agent.GetRoot(), qvos::kHkeyCurrentUser);
  agent.SetKeyPath(u"Software\\QV\\Deep\\Key");
  WString text;
  // Nothing has created the key yet, and a read must not pretend otherwise.
  EXPECT_EQ(agent.ReadString(u"Folder", text), QV::QV_E_IO);
  EXPECT_EQ(agent.WriteString(u"Folder", u"/data/\u00e9"), QV::QV_OK);
  EXPECT_EQ(agent.ReadString(u"folder", text), QV::QV_OK);  // names compare without case
  EXPECT_EQ(text, u"/data/\u00e9");
  // Opening a parent key shows that the write created the whole chain of keys, and that key names
  // also compare without case. Zero means success here.
  EXPECT_EQ(qvos::RegOpenKey(qvos::kHkeyCurrentUser, u"software\\qv", qvos::RegView::Default), 0);
  // Empty text or name is refused and changes nothing.
  EXPECT_EQ(agent.WriteString(u"Folder", u""), QV::QV_E_INVALID_ARG);
  EXPECT_EQ(agent.WriteString(u"", u"x"), QV::QV_E_INVALID_ARG);
  EXPECT_EQ(agent.ReadString(u"", text), QV::QV_E_INVALID_ARG);
  EXPECT_EQ(agent.ReadString(u"Folder", text), QV::QV_OK);
  EXPECT_EQ(text, u"/data/\u00e9");
  // Another root does not see it.
  QV::CRegAgent machine;
  machine.SetKeyPath(u"Software\\QV\\Deep\\Key");
  EXPECT_EQ(machine.ReadString(u"Folder", text), QV::QV_E_IO);
}

TEST_F(RegistryTest, ViewsTypesAndUnterminatedStrings) {
  // Only32 exists in the 32-bit view alone, while Both holds a different text in each view, so the
  // text that comes back tells which view answered.
  const std::int64_t hklm = qvos::kHkeyLocalMachine;
  ASSERT_EQ(qvos::RegSetValueInView(hklm, u"Software\\Only32", qvos::RegView::View32, u"Path", qvos::kRegSz,
                                    Utf16Bytes(u"thirty-two", true)),
            0);
  ASSERT_EQ(qvos::RegSetValueInView(hklm, u"Software\\Both", qvos::RegView::View32, u"Path", qvos::kRegSz,
                                    Utf16Bytes(u"32", true)),
            0);
  ASSERT_EQ(qvos::RegSetValueInView(hklm, u"Software\\Both", qvos::RegView::View64, u"Path", qvos::kRegSz,
                                    Utf16Bytes(u"64", true)),
            0);
  ASSERT_EQ(qvos::RegSetValue(hklm, u"Software\\Types", u"Expand", qvos::kRegExpandSz, Utf16Bytes(u"%X%", true)), 0);
  ASSERT_EQ(qvos::RegSetValue(hklm, u"Software\\Types", u"Dword", qvos::kRegDword, {1, 0, 0, 0}), 0);
  // Stored without a terminator, so the data is exactly 6 bytes for "abc".
  ASSERT_EQ(qvos::RegSetValue(hklm, u"Software\\Types", u"Raw", qvos::kRegSz, Utf16Bytes(u"abc", false)), 0);

  struct Case {
    const char* name;
    WString key;
    WString value;
    std::int32_t mode;
    QV::Result result;
    WString text;
  };
  const Case cases[] = {
      {"mode 0 falls back to the 32-bit view", u"Software\\Only32", u"Path", 0, QV::QV_OK, u"thirty-two"},
      {"mode 1 tries 64 first", u"Software\\Both", u"Path", 1, QV::QV_OK, u"64"},
      {"mode 2 tries 32 first", u"Software\\Both", u"Path", 2, QV::QV_OK, u"32"},
      {"mode 0 takes the default view", u"Software\\Both", u"Path", 0, QV::QV_OK, u"64"},
      {"other modes open nothing", u"Software\\Both", u"Path", 3, QV::QV_E_IO, u"keep"},
      {"expandable string refused", u"Software\\Types", u"Expand", 0, QV::QV_E_IO, u"keep"},
      {"number refused", u"Software\\Types", u"Dword", 0, QV::QV_E_IO, u"keep"},
      {"unterminated string ends with its data", u"Software\\Types", u"Raw", 0, QV::QV_OK, u"abc"},
      {"missing value", u"Software\\Types", u"None", 0, QV::QV_E_IO, u"keep"},
  };
  for (const Case& c : cases) {
    QV::CRegAgent agent;  // HKEY_LOCAL_MACHINE by default
    agent.SetKeyPath(c.key);
    agent.SetViewMode(c.mode);
    // A failed read must leave the caller's text alone, so the failing rows expect this marker
    // back.
    WString text = u"keep";
    EXPECT_EQ(agent.ReadString(c.value, text), c.result) << c.name;
    EXPECT_EQ(text, c.text) << c.name;
  }
  // QueryValue with a buffer that is too small.
  QV::CRegAgent agent;
  agent.SetKeyPath(u"Software\\Types");
  // The size goes in as the buffer's capacity and comes out as the size of the data. Two bytes
  // cannot hold the 6 bytes of "abc", so the first query fails. With a null buffer the call only
  // reports size and type.
  std::uint32_t size = 2, type = 0;
  char buf[2];
  EXPECT_EQ(agent.QueryValue(u"Raw", &type, buf, &size), QV::QV_E_IO);
  EXPECT_EQ(agent.QueryValue(u"Raw", &type, nullptr, &size), QV::QV_OK);
  EXPECT_EQ(size, 6u);
  EXPECT_EQ(type, qvos::kRegSz);
}

// For a registry-backed entry, path holds the key and valueName the value. SetPath therefore
// writes to the registry and GetPath reads from it, while the entry itself stays as it was set.
TEST_F(RegistryTest, RegistryBackedDictionaryEntry) {
  QV::CPathDictionary dict;
  QV::FolderEntry e;
  e.path = u"Software\\QV\\Folders";
  e.valueName = u"Data";
  e.registryBacked = true;
  dict.SetEntry(7, e);
  EXPECT_EQ(dict.GetPath(7), u"");  // nothing stored yet
  EXPECT_EQ(dict.SetPath(7, u"/srv/data/"), QV::QV_OK);
  EXPECT_EQ(dict.GetPath(7), u"/srv/data/");
  EXPECT_EQ(dict.FindEntry(7)->path, u"Software\\QV\\Folders");  // the entry keeps its fields
}

}  // namespace
