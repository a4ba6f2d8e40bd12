/*
 * Pins the conversions between UTF-8, UTF-16 and Windows-1252, the number formatting and parsing,
 * and the helpers that edit names and paths. Most tests are tables of input and expected text,
 * with the odd inputs chosen to fix the behaviour at the edges. The plain number forms must not
 * depend on the global locale, so one test replaces that locale for a while and then puts it back.
 */
#include <locale>
#include <string>

#include <gtest/gtest.h>

#include "qv/foundation/NameText.h"
#include "qv/foundation/NumberText.h"
#include "qv/foundation/TextCodec.h"

namespace {

using QV::WString;

TEST(TextCodecTest, Utf8RoundTripAndReplacement) {
  const std::string text = "A\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80";  // A, e-acute, euro, emoji
  const WString w = QV::Utf8ToWide(text);
  // The emoji U+1F600 lies beyond 16 bits and needs a surrogate pair: 0x1F600 - 0x10000 = 0xF600,
  // which splits into D800 + 3D and DC00 + 200.
  EXPECT_EQ(w, (WString{u'A', 0x00E9, 0x20AC, 0xD83D, 0xDE00}));
  EXPECT_EQ(QV::WideToUtf8(w), text);
  EXPECT_EQ(QV::Utf8ToWide(""), WString());
  EXPECT_EQ(QV::WideToUtf8(u""), std::string());

  struct Case {
    const char* name;
    std::string bytes;
    WString expected;
  };
  // A sequence that is cut short but valid so far gives one replacement, as E2 82 does. Bytes that
  // can never form a character give one each, so the four bytes from F4 give four.
  const Case bad[] = {
      {"lone continuation", "a\x80z", {u'a', 0xFFFD, u'z'}},
      {"truncated at end", "a\xE2\x82", {u'a', 0xFFFD}},
      {"overlong slash", "\xC0\xAF", {0xFFFD, 0xFFFD}},
      {"encoded surrogate", "\xED\xA0\x80", {0xFFFD, 0xFFFD, 0xFFFD}},
      {"beyond U+10FFFF", "\xF4\x90\x80\x80", {0xFFFD, 0xFFFD, 0xFFFD, 0xFFFD}},
      {"interrupted sequence", "\xE2(x", {0xFFFD, u'(', u'x'}},
      {"cut at NUL", std::string("ab\0cd", 5), {u'a', u'b'}},
  };
  for (const Case& c : bad) {
    EXPECT_EQ(QV::Utf8ToWide(c.bytes), c.expected) << c.name;
    WString strict = u"keep";
    // The strict form rejects each of these rows except the one with the zero byte, because there
    // the text merely ends early.
    EXPECT_EQ(QV::TryUtf8ToWide(c.bytes, strict), std::string(c.name) == "cut at NUL") << c.name;
  }
  WString strict;
  EXPECT_TRUE(QV::TryUtf8ToWide(text, strict));
  EXPECT_EQ(strict, w);
}

TEST(TextCodecTest, UnpairedSurrogatesBecomeReplacement) {
  const WString lonelyHigh{u'a', 0xD800, u'b'};
  const WString lonelyLow{0xDC00};
  const WString reversed{0xDC00, 0xD800};
  // The literal is split because "b" would otherwise be read as another hex digit of the escape.
  EXPECT_EQ(QV::WideToUtf8(lonelyHigh), "a\xEF\xBF\xBD" "b");
  EXPECT_EQ(QV::WideToUtf8(lonelyLow), "\xEF\xBF\xBD");
  EXPECT_EQ(QV::WideToUtf8(reversed), "\xEF\xBF\xBD\xEF\xBF\xBD");
  std::string out = "x";
  EXPECT_FALSE(QV::TryWideToUtf8(lonelyHigh, out));
  // A failed strict conversion leaves the output empty, not with its old content.
  EXPECT_TRUE(out.empty());
  EXPECT_TRUE(QV::TryWideToUtf8(WString{0xD83D, 0xDE00}, out));
  EXPECT_EQ(out, "\xF0\x9F\x98\x80");
}

TEST(TextCodecTest, AnsiIsWindows1252) {
  EXPECT_EQ(QV::AnsiToWide("\x80\x9F\xE9"), (WString{0x20AC, 0x0178, 0x00E9}));
  // Windows-1252 assigns no character to 0x81, so it maps to the control code of the same number.
  EXPECT_EQ(QV::AnsiToWide("\x81"), WString{0x0081});
  EXPECT_EQ(QV::WideToAnsi(WString{0x20AC, u'a', 0x00FF}), "\x80" "a\xFF");
  // Characters the code page lacks become '?', a surrogate pair one '?'.
  EXPECT_EQ(QV::WideToAnsi(WString{0x0100, 0xD83D, 0xDE00, u'z'}), "??z");
  EXPECT_EQ(QV::AnsiToUtf8("caf\xE9"), "caf\xC3\xA9");
  EXPECT_EQ(QV::AnsiToWide(std::string("a\0b", 3)), u"a");
  EXPECT_EQ(QV::ToWide(u"same"), u"same");
  for (int c = 0; c < 128; ++c) {
    // Conversion stops at a zero character, so code 0 could not make the round trip and 'x' takes
    // its place.
    const std::string s(1, static_cast<char>(c ? c : 'x'));
    EXPECT_EQ(QV::WideToAnsi(QV::AnsiToWide(s)), s);
  }
}

TEST(NumberTextTest, FormatAndParseInClassicLocale) {
  EXPECT_EQ(QV::IntToWString(-42), u"-42");
  EXPECT_EQ(QV::UIntToWString(4000000000u), u"4000000000");
  EXPECT_EQ(QV::UInt64ToWString(18446744073709551615ull), u"18446744073709551615");
  EXPECT_EQ(QV::UInt64ToString(1234567), "1234567");
  EXPECT_EQ(QV::IntToWStringPadded(7, 3), u"007");
  EXPECT_EQ(QV::IntToWStringPadded(1234, 3), u"1234");
  // The zeros go in front of the finished text, sign included: "-5" filled to 4 characters is
  // "00-5".
  EXPECT_EQ(QV::IntToWStringPadded(-5, 4), u"00-5");
  EXPECT_EQ(QV::WStringToUInt(u"abc"), 0u);
  // Parsing skips leading blanks, takes the digits it finds and ignores the rest. Text without a
  // leading number gives 0.
  EXPECT_EQ(QV::WStringToUInt(u"42abc"), 42u);
  EXPECT_EQ(QV::WStringToInt(u"  -17 x"), -17);
  EXPECT_EQ(QV::StringToInt("12abc"), 12);
  EXPECT_EQ(QV::WStringToUInt64(u"9000000000"), 9000000000ull);
  EXPECT_FLOAT_EQ(QV::WStringToFloat(u"1.5"), 1.5f);
  EXPECT_FLOAT_EQ(QV::WStringToFloat(u"1,5"), 1.0f);
  EXPECT_EQ(QV::WStringToFloat(u"\u00e9"), 0.0f);
}

// A global locale with ',' decimals and digit grouping must not leak into
// the plain forms.
struct GroupingPunct : std::numpunct<char> {
  char do_decimal_point() const override { return ','; }
  char do_thousands_sep() const override { return '.'; }
  // The grouping string holds byte values, not digits: "\3" means groups of three.
  std::string do_grouping() const override { return "\3"; }
};

TEST(NumberTextTest, PlainFormsIgnoreTheGlobalLocale) {
  // The locale takes over the facet and deletes it when the last reference goes, so nothing here
  // frees it.
  const std::locale grouped(std::locale::classic(), new GroupingPunct);
  // The change affects the whole process until it is undone below. The checks in between use
  // EXPECT, which carries on after a failure; an ASSERT could return early and leave the locale in
  // place.
  const std::locale old = std::locale::global(grouped);
  EXPECT_EQ(QV::UIntToWString(1234567), u"1234567");
  // With '.' taken as the group separator this would read as 1234. The classic rules stop at the
  // dot and give 1.
  EXPECT_EQ(QV::WStringToUInt(u"1.234"), 1u);
  EXPECT_FLOAT_EQ(QV::WStringToFloat(u"1.5"), 1.5f);
  std::locale::global(old);
  // The locale-taking forms do use the locale they are given.
  EXPECT_EQ(QV::UIntToWString(1234567, grouped), u"1.234.567");
}

TEST(NumberTextTest, WStringToBool) {
  struct Case {
    const char16_t* text;
    bool expected;
  };
  // The words must match in full, so trailing blanks make "true    " false. Otherwise the leading
  // whole number has to be exactly 1: "1.9" and "00000001" pass, "2" and "-1" do not.
  const Case cases[] = {{u"TRUE", true},   {u"True", true},  {u"true", true},       {u"False", false},
                        {u"1", true},      {u" 1", true},    {u"2", false},         {u"yes", false},
                        {u"-1", false},    {u"true    ", false}, {u"", false},      {u"0", false},
                        {u"00000001", true}, {u"1.9", true}};
  for (const Case& c : cases) EXPECT_EQ(QV::WStringToBool(c.text), c.expected) << std::string(c.text, c.text + std::char_traits<char16_t>::length(c.text));
}

TEST(NameTextTest, IdentifierAndFileName) {
  struct IdCase {
    WString in;
    bool prefix;
    WString out;
  };
  // A leading digit is replaced by '_', or kept behind an added '_' when prefix is true.
  // Replacement goes by UTF-16 unit, so a surrogate pair leaves two underscores.
  const IdCase ids[] = {{u"", false, u"_"},          {u"9abc", false, u"_abc"}, {u"9abc", true, u"_9abc"},
                        {u"a b-c", false, u"a_b_c"}, {u"Zo\u00eb", false, u"Zo_"},
                        {WString{u'x', 0xD83D, 0xDE00}, false, u"x__"}};
  for (const IdCase& c : ids) {
    WString s = c.in;
    QV::MakeValidIdentifier(s, c.prefix);
    EXPECT_EQ(s, c.out);
  }
  struct FnCase {
    WString in, out;
  };
  // A blank is replaced at the end of the name but kept at the start. A line feed is replaced too,
  // while a carriage return and a tab stay.
  const FnCase names[] = {{u"a:b/c ", u"a_b_c_"},     {u" a ", u" a_"},      {u"a\rb", u"a\rb"},
                          {u"x\\y\"z*?<>|\n", u"x_y_z______"}, {u"tail.", u"tail."}, {u"\tt", u"\tt"}};
  for (const FnCase& c : names) EXPECT_EQ(QV::MakeValidFileName(c.in), c.out);
}

TEST(NameTextTest, TitlesExtensionsAndEdits) {
  EXPECT_EQ(QV::GetFileTitle(WString(u"C:\\dir\\file.tar.gz")), u"file.tar");
  // The last dot ends the title, so a name that starts with its only dot has an empty title.
  EXPECT_EQ(QV::GetFileTitle(WString(u".hidden")), u"");
  EXPECT_EQ(QV::GetFileTitle(WString(u"C:/dir/readme")), u"readme");
  EXPECT_EQ(QV::GetFileTitle(std::string("a/b\\c.txt")), "c");
  // The extension is whatever follows the last dot in the whole text, even when that dot belongs
  // to a folder.
  EXPECT_EQ(QV::GetFileExtension(u"C:\\dir.old\\file", false), u"old\\file");
  EXPECT_EQ(QV::GetFileExtension(u"Model.OBJ", true), u"obj");
  EXPECT_EQ(QV::GetFileExtension(u"Model.OBJ", false), u"OBJ");
  EXPECT_EQ(QV::GetFileExtension(u"noext", true), u"");
  EXPECT_EQ(QV::ReplaceFileTitle(u"C:\\dir\\old.dll", u"new"), u"C:\\dir\\new.dll");
  // Text without a folder, or without a dot in its last part, comes back unchanged.
  EXPECT_EQ(QV::ReplaceFileTitle(u"old.dll", u"new"), u"old.dll");
  EXPECT_EQ(QV::ReplaceFileTitle(u"C:\\a.b\\c", u"new"), u"C:\\a.b\\c");
  EXPECT_EQ(QV::ReplaceFileTitle(u"C:/x/readme", u"new"), u"C:/x/readme");
  EXPECT_EQ(QV::ReplaceFromLast(u"scene.obj", u".", u".mtl"), u"scene.mtl");
  EXPECT_EQ(QV::ReplaceFromLast(u"scene", u".", u".mtl"), u"scene");
  // Empty search text matches at the end, so the replacement is appended.
  EXPECT_EQ(QV::ReplaceFromLast(u"scene", u"", u".mtl"), u"scene.mtl");
  EXPECT_EQ(QV::ToSlashPath(WString(u"a\\b/c\\")), u"a/b/c/");
  EXPECT_EQ(QV::ToSlashPath(std::string("a\\b")), "a/b");
  EXPECT_EQ(QV::RemoveChar(u"a-b-c", u'-'), u"abc");
  // The length counts bytes and stops at the zero character: two characters of two bytes each make
  // 4.
  EXPECT_EQ(QV::WideByteLength(WString(u"ab\0cd", 5)), 4);
  EXPECT_TRUE(QV::StartsWith(u"Prefix", u"Pre"));
  EXPECT_TRUE(QV::StartsWith(u"x", u""));
  EXPECT_FALSE(QV::StartsWith(u"Pr", u"Pre"));
  EXPECT_FALSE(QV::StartsWith(u"prefix", u"Pre"));
  // The accented capital is left as it is.
  EXPECT_EQ(QV::ToLowerWString(u"AbC\u00c9"), u"abc\u00c9");
  EXPECT_EQ(QV::ToUpperWString(u"abc"), u"ABC");
  EXPECT_EQ(QV::ToLowerString("MiXeD"), "mixed");
}

}  // namespace
