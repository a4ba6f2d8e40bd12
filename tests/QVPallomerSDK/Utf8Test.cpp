// The strict UTF-8 conversion of the interface.
#include <gtest/gtest.h>

#include "qv/sdk/Utf8.h"

namespace {

// Each pair is checked in both directions, so one row pins the decoder and the encoder. U+1F600
// and U+10FFFF take two char16_t units, and the "a\0b" row is built with an explicit length
// because a plain literal would stop at the zero.
TEST(Utf8Test, ValidTextConvertsBothWays) {
  const std::pair<std::string, QV::WString> cases[] = {
      {"", u""},
      {"HX_Base_Hip", u"HX_Base_Hip"},
      {"caf\xC3\xA9", u"caf\u00e9"},
      {"\xE2\x82\xAC", u"\u20ac"},
      {"\xEF\xBF\xBF", u"\uffff"},
      {"\xF0\x9F\x98\x80", u"\U0001F600"},
      {"\xF4\x8F\xBF\xBF", u"\U0010FFFF"},
      {std::string("a\0b", 3), QV::WString(u"a\0b", 3)},
  };
  for (const auto& [utf8, wide] : cases) {
    QV::WString out;
    ASSERT_TRUE(QVSdk::Utf8ToWide(utf8, out)) << utf8;
    EXPECT_EQ(out, wide);
    std::string back;
    ASSERT_TRUE(QVSdk::WideToUtf8(wide, back));
    EXPECT_EQ(back, utf8);
  }
}

TEST(Utf8Test, InvalidUtf8FailsAndLeavesTheOutputAlone) {
  // The overlong rows would decode to values that fit a shorter form: C0 AF gives 0x2F, a one-byte
  // character. F4 90 80 80 gives 0x110000.
  const char* const cases[] = {
      "\x80",              // stray continuation byte
      "\xC3",              // truncated
      "\xC3\x28",          // bad continuation
      "\xC0\xAF",          // overlong
      "\xC1\xBF",          // overlong
      "\xE0\x80\xAF",      // overlong three-byte
      "\xED\xA0\x80",      // surrogate
      "\xED\xBF\xBF",      // surrogate
      "\xF0\x80\x80\xAF",  // overlong four-byte
      "\xF4\x90\x80\x80",  // above U+10FFFF
      "\xF5\x80\x80\x80",  // lead byte out of range
      "\xFF",
      "ok\xE2\x82",        // truncated at the end
  };
  for (const char* bad : cases) {
    // The sentinel exposes partial output: for "ok\xE2\x82" the good prefix must not reach out
    // either.
    QV::WString out = u"kept";
    EXPECT_FALSE(QVSdk::Utf8ToWide(bad, out)) << bad;
    EXPECT_EQ(out, u"kept");
  }
}

TEST(Utf8Test, UnpairedSurrogatesCannotBeEncoded) {
  // A lone high half, a lone low half, a high half before a letter, and a pair in reversed order.
  const QV::WString cases[] = {QV::WString(1, char16_t(0xD800)), QV::WString(1, char16_t(0xDC00)),
                               QV::WString({char16_t(0xD800), u'a'}), QV::WString({char16_t(0xDC00), char16_t(0xD800)})};
  for (const QV::WString& bad : cases) {
    std::string out = "kept";
    EXPECT_FALSE(QVSdk::WideToUtf8(bad, out));
    EXPECT_EQ(out, "kept");
  }
}

}  // namespace
