// Translation of internal results into exported answers.
#include <gtest/gtest.h>

#include "qv/sdk/ResultTable.h"

namespace {

// Checks how internal result codes become the small numbers that the exports answer, on a fresh
// ExportResultTable and through ConvertSdkResult. Converting the 22 known codes leaves the table's
// size alone, while an unknown code answers 0 and is added, so Convert can change the table it
// reads.
TEST(ResultTableTest, EveryCodeOfTheTableAnswersItsExportedCode) {
  const std::pair<std::uint32_t, int> cases[] = {
      {0, 1},           {1, 1},           {2, 2},           {0x80000000u, -1}, {0x80000002u, -2}, {0x80000003u, -1},
      {0x80000004u, -3}, {0x80000005u, -1}, {0x80000006u, -1}, {0x80000007u, -4}, {0x80000008u, -1}, {0x80000009u, -1},
      {0x8000000Au, -1}, {0x8000000Bu, -1}, {0x8000000Cu, -1}, {0x8000000Du, -1}, {0x8000000Eu, -1}, {0x8000000Fu, -1},
      {0x80000010u, -1}, {0x80000011u, -1}, {0x80000012u, -1}, {0x80000013u, -1},
  };
  QVSdk::ExportResultTable table;
  EXPECT_EQ(table.Size(), 22u);
  for (const auto& [code, answer] : cases) {
    EXPECT_EQ(table.Convert(static_cast<QV::Result>(code)), answer) << std::hex << code;
    EXPECT_EQ(QVSdk::ConvertSdkResult(static_cast<QV::Result>(code)), answer) << std::hex << code;
  }
  EXPECT_EQ(table.Size(), 22u);
}

TEST(ResultTableTest, CodesOutsideTheTableAnswerZeroAndAreThenRemembered) {
  QVSdk::ExportResultTable table;
  // 0x80000001 is the gap inside the known failure codes, and 0x80000014 lies just past their end.
  const QV::Result outside[] = {static_cast<QV::Result>(0x80000001u), static_cast<QV::Result>(0x80000014u),
                                static_cast<QV::Result>(0x80050000u), 3, -1};
  std::size_t size = table.Size();
  for (QV::Result code : outside) {
    EXPECT_FALSE(table.Contains(code)) << std::hex << code;
    EXPECT_EQ(table.Convert(code), 0) << std::hex << code;
    EXPECT_TRUE(table.Contains(code));
    // The first conversion adds exactly one entry; the second finds it, and the size stays.
    EXPECT_EQ(table.Size(), ++size);
    EXPECT_EQ(table.Convert(code), 0);
    EXPECT_EQ(table.Size(), size);
  }
  EXPECT_EQ(QVSdk::ConvertSdkResult(static_cast<QV::Result>(0x80000001u)), 0);
}

}  // namespace
