/*
 * Checks how CProfile parses INI text and answers lookups. Most tests write exact bytes to a
 * temporary file, open it and compare typed values, section lists and entry lists with what the
 * text should give. Lookups need a loaded document, and a later Open on the same object may
 * replace that document, keep it or drop it, depending on how the file fails.
 */
#include <gtest/gtest.h>

#include "TempDir.h"
#include "qv/foundation/Path.h"
#include "qv/foundation/Profile.h"

namespace {

using QV::CProfile;
using QV::WString;

class ProfileTest : public ::testing::Test {
 protected:
  // Writes the bytes unchanged and returns the path in the wide form that Open takes. Reusing a
  // name overwrites the earlier file.
  WString Fixture(const std::string& name, const std::string& bytes) {
    m_dir.Write(name, bytes);
    return QV::FromNativePath(m_dir / name);
  }
  TempDir m_dir;
};

// The same content with LF, CRLF, CR and a BOM reads the same, in load order.
TEST_F(ProfileTest, LineEndsAndBomReadTheSame) {
  // "top" stands before any header and so belongs to the section with the empty name. The line
  // without '=' and the one without a name are dropped, and text after ']' is ignored. The second
  // [Main] continues the first, so "late" joins "name" and "count". The header that is never
  // closed opens no section.
  const std::string lines[] = {"top=0", "; comment", "# also a comment", "[Main]", "  name = Value One  ",
                               "\tcount=12", "broken line", "=novalue", "[Second] trailing text", "x = 5 ; note",
                               "[Main]", "late=1", "[unclosed"};
  for (const std::string end : {"\n", "\r\n", "\r"}) {
    for (const bool bom : {false, true}) {
      std::string text = bom ? "\xEF\xBB\xBF" : "";
      for (const std::string& l : lines) text += l + end;
      CProfile p;
      ASSERT_EQ(p.Open(Fixture("lines.ini", text)), QV::QV_OK);
      WString v;
      EXPECT_EQ(p.GetString(u"", u"top", v), QV::QV_OK);
      EXPECT_EQ(v, u"0");
      // Section and key names compare without case, and blanks around the name and the value are
      // trimmed.
      EXPECT_EQ(p.GetString(u"main", u"NAME", v), QV::QV_OK);
      EXPECT_EQ(v, u"Value One");
      EXPECT_EQ(p.GetString(u"Second", u"x", v), QV::QV_OK);
      // A ';' inside a value does not start a comment.
      EXPECT_EQ(v, u"5 ; note");
      std::int32_t n = 0;
      EXPECT_EQ(p.GetInt(u"Second", u"x", n, 7), QV::QV_OK);
      // Number parsing stops at the first character that does not fit, so "5 ; note" gives 5 and
      // the default 7 is not used.
      EXPECT_EQ(n, 5);
      EXPECT_EQ(p.GetString(u"Main", u"broken line", v), QV::QV_E_FAIL);
      CProfile::Entries e;
      ASSERT_EQ(p.GetSectionEntries(u"Main", e), QV::QV_OK);
      // The list keeps the spelling of the file and the order in which keys first appeared.
      EXPECT_EQ(e, (CProfile::Entries{{u"name", u"Value One"}, {u"count", u"12"}, {u"late", u"1"}}));
      std::vector<WString> sections;
      ASSERT_EQ(p.GetSections(sections), QV::QV_OK);
      EXPECT_EQ(sections, (std::vector<WString>{u"", u"Main", u"Second"}));
    }
  }
}

TEST_F(ProfileTest, QuotesDuplicatesAndTypes) {
  const std::string text =
      "[S]\n"
      "phrase=\"hello world\"\n"
      "inner=\"say \"hi\"\"\n"
      "empty=\"\"\n"
      "single=\"\n"
      "key=1\n"
      "KEY=2\n"
      "flag=True\n"
      "ratio=1.5\n"
      "big=9000000000\n"
      "word=abc\n"
      "neg=-3\n";
  CProfile p;
  ASSERT_EQ(p.Open(Fixture("q.ini", text)), QV::QV_OK);
  struct Case {
    WString key;
    WString value;
  };
  // One outer pair of quotes is removed and inner quotes stay. A lone quote is no pair, so it is
  // kept. KEY=2 replaces key=1 because names compare without case.
  const Case cases[] = {{u"phrase", u"hello world"}, {u"inner", u"say \"hi\""}, {u"empty", u""},
                        {u"single", u"\""},          {u"Key", u"2"}};
  for (const Case& c : cases) {
    // The marker makes the "empty" row meaningful: the lookup has to write empty text over it.
    WString v = u"unset";
    EXPECT_EQ(p.GetString(u"s", c.key, v), QV::QV_OK);
    EXPECT_EQ(v, c.value);
  }
  bool b = false;
  EXPECT_EQ(p.GetBool(u"S", u"flag", b, false), QV::QV_OK);
  EXPECT_TRUE(b);
  float f = 0;
  EXPECT_EQ(p.GetFloat(u"S", u"ratio", f, 0), QV::QV_OK);
  EXPECT_EQ(f, 1.5f);
  std::uint64_t u64 = 0;
  EXPECT_EQ(p.GetUInt64(u"S", u"big", u64, 0), QV::QV_OK);
  // The value is above the 32-bit range, so a narrower parse would show up here.
  EXPECT_EQ(u64, 9000000000ull);
  std::int32_t i = 0;
  EXPECT_EQ(p.GetInt(u"S", u"neg", i, 0), QV::QV_OK);
  EXPECT_EQ(i, -3);
  EXPECT_EQ(p.GetInt(u"S", u"word", i, 7), QV::QV_OK);  // not a number: 0, not the default
  EXPECT_EQ(i, 0);
  // A missing key reports failure but still stores the default in the output.
  EXPECT_EQ(p.GetInt(u"S", u"missing", i, 7), QV::QV_E_FAIL);
  EXPECT_EQ(i, 7);
  std::uint32_t u = 1;
  EXPECT_EQ(p.GetUInt(u"Nope", u"key", u, 4), QV::QV_E_FAIL);
  EXPECT_EQ(u, 4u);
  // The duplicate keeps its first place in the load order; raw values are listed.
  CProfile::Entries e;
  ASSERT_EQ(p.GetSectionEntries(u"S", e), QV::QV_OK);
  ASSERT_GE(e.size(), 6u);
  // The entry list shows the value with its quotes, while GetString above returned it without
  // them.
  EXPECT_EQ(e[0], (std::pair<WString, WString>{u"phrase", u"\"hello world\""}));
  // Index 4 follows phrase, inner, empty and single. The entry has the name as first written and
  // the value written last.
  EXPECT_EQ(e[4], (std::pair<WString, WString>{u"key", u"2"}));
  // SetValue lives in memory.
  EXPECT_EQ(p.SetValue(u"New", u"k", u"v"), QV::QV_OK);
  WString v;
  EXPECT_EQ(p.GetString(u"new", u"K", v), QV::QV_OK);
  EXPECT_EQ(v, u"v");
}

TEST_F(ProfileTest, FileNameAliases) {
  const std::string text =
      "[A]\n"
      "a/b=3\n"
      "a:b=4\n"
      "x*y=5\n"
      "[B]\n"
      "p/q=1\n"
      "p_q=2\n";  // a real key that an alias must not overwrite
  CProfile p;
  ASSERT_EQ(p.Open(Fixture("alias.ini", text)), QV::QV_OK);
  WString v;
  // A key with characters that file names cannot hold also answers to an alias with '_' in their
  // place. Both a/b and a:b map to a_b, and the one that sorts last supplies the value.
  EXPECT_EQ(p.GetString(u"A", u"a_b", v), QV::QV_OK);
  EXPECT_EQ(v, u"4");  // ':' sorts after '/'
  EXPECT_EQ(p.GetString(u"A", u"a/b", v), QV::QV_OK);
  EXPECT_EQ(v, u"3");
  EXPECT_EQ(p.GetString(u"A", u"x_y", v), QV::QV_OK);
  EXPECT_EQ(v, u"5");
  EXPECT_EQ(p.GetString(u"B", u"p_q", v), QV::QV_OK);
  // Here p/q would also give p_q, but the key from the file wins over the alias.
  EXPECT_EQ(v, u"2");
  CProfile::Entries e;
  ASSERT_EQ(p.GetSectionEntries(u"A", e), QV::QV_OK);
  // Aliases are listed after the section's own keys.
  EXPECT_EQ(e, (CProfile::Entries{{u"a/b", u"3"}, {u"a:b", u"4"}, {u"x*y", u"5"}, {u"a_b", u"4"}, {u"x_y", u"5"}}));
  // This form rewrites the names themselves, so two entries can end up with the same name.
  ASSERT_EQ(p.GetSectionEntriesAsFileNames(u"A", e), QV::QV_OK);
  EXPECT_EQ(e[0].first, u"a_b");
  EXPECT_EQ(e[1].first, u"a_b");
  EXPECT_EQ(p.GetSectionEntries(u"Missing", e), QV::QV_E_FAIL);
  // The list still held entries from the call before, so a failed call must clear it.
  EXPECT_TRUE(e.empty());
}

TEST_F(ProfileTest, MissingEmptyUtf16AndInvalidFiles) {
  CProfile p;
  WString v;
  EXPECT_EQ(p.GetString(u"S", u"k", v), QV::QV_E_FAIL);  // nothing loaded
  // SetValue needs a loaded document too, even though it changes memory only.
  EXPECT_EQ(p.SetValue(u"S", u"k", u"v"), QV::QV_E_FAIL);
  ASSERT_EQ(p.Open(Fixture("good.ini", "[S]\nk=1\n")), QV::QV_OK);
  // A missing file changes nothing.
  EXPECT_EQ(p.Open(QV::FromNativePath(m_dir / "none.ini")), QV::QV_E_FILE_NOT_FOUND);
  EXPECT_EQ(p.GetString(u"S", u"k", v), QV::QV_OK);
  EXPECT_EQ(v, u"1");
  // An empty file opens; every lookup fails.
  ASSERT_EQ(p.Open(Fixture("empty.ini", "")), QV::QV_OK);
  EXPECT_EQ(p.GetString(u"S", u"k", v), QV::QV_E_FAIL);
  CProfile::Entries e;
  EXPECT_EQ(p.GetSectionEntries(u"", e), QV::QV_E_FAIL);
  // UTF-16 text ends at its first zero byte.
  ASSERT_EQ(p.Open(Fixture("wide.ini", std::string("\xFF\xFE[\0S\0]\0\n\0k\0=\0001\0", 16))), QV::QV_OK);
  // What remains before the first zero byte is the two mark bytes and "[", which is no complete
  // header, so section S does not exist.
  EXPECT_EQ(p.GetString(u"S", u"k", v), QV::QV_E_FAIL);
  // Bytes that are not UTF-8 become replacement characters.
  ASSERT_EQ(p.Open(Fixture("latin.ini", "[S]\nna\xEFve=caf\xE9\n")), QV::QV_OK);
  // The single byte EF is not followed by a continuation byte, so it alone is replaced and "ve"
  // survives.
  EXPECT_EQ(p.GetString(u"S", u"na\ufffdve", v), QV::QV_OK);
  EXPECT_EQ(v, u"caf\ufffd");
  ASSERT_EQ(p.Open(Fixture("utf8.ini", "[S\xC3\xA9]\nk=\xE2\x82\xAC\n")), QV::QV_OK);
  EXPECT_EQ(p.GetString(u"S\u00e9", u"k", v), QV::QV_OK);
  EXPECT_EQ(v, u"\u20ac");
  // A folder cannot be read: no document is left.
  m_dir.Mkdir("folder.ini");
  // Unlike a missing file, which leaves the loaded document in place, a path that exists but
  // cannot be read discards it.
  EXPECT_EQ(p.Open(QV::FromNativePath(m_dir / "folder.ini")), QV::QV_E_FAIL);
  EXPECT_EQ(p.GetString(u"S\u00e9", u"k", v), QV::QV_E_FAIL);
}

}  // namespace
