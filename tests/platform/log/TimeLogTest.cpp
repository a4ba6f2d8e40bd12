// The log library: where the lines go, and the timed scopes of the modules
// (nesting, switched-off modules, labels built on demand, threads apart).
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "qv/log/Log.h"
#include "qv/log/TimeLog.h"
#include "qvtest/TimeLogCapture.h"

namespace QV {
namespace {

TEST(Log, LinesGoToTheSinkOneLineEach) {
  std::vector<std::string> lines;
  SetLogSink([&](std::string_view line) { lines.emplace_back(line); });
  // Each line feed and carriage return becomes one space, so a text cannot split into two log
  // lines; the trailing \r leaves a space at the end.
  WriteLogLine("two\nlines\r");
  // The text turns into UTF-8: U+00E9 takes two bytes, the surrogate pair of U+1F600 four, and the
  // lone surrogate 0xD800 becomes U+FFFD (EF BF BD).
  WriteLogLine(LogText(u"caf\u00e9 \U0001F600 \xD800!"));
  // The sink refers to the local vector, so it is taken out before the test ends; a later line
  // would otherwise be added to a destroyed vector.
  SetLogSink({});
  EXPECT_EQ(lines, (std::vector<std::string>{"two lines ", "caf\xC3\xA9 \xF0\x9F\x98\x80 \xEF\xBF\xBD!"}));
}

TEST(TimeLog, ScopesNestAndLinesBelongToTheInnermost) {
  qvtest::TimeLogCapture capture({7, 12});
  {
    const CTimeLogScope outer("outer", TLM_EXTERNAL_FILE);
    CTimeLogTool::Log("first");
    {
      const CTimeLogScope inner([] { return std::string("inner ") + std::to_string(3); }, TLM_WORLD_UPDATE);
      CTimeLogTool::Log(u"wide \u00e9");
      EXPECT_EQ(CTimeLogTool::OpenScopes(), 2u);
    }
    CTimeLogTool::Log("last");
  }
  EXPECT_EQ(CTimeLogTool::OpenScopes(), 0u);
  struct Want {
    std::int32_t Module;
    std::size_t Depth;
    char Kind;
    const char* Text;
  };
  // The > and < entries carry the number of scopes around their own scope, while plain lines count
  // their scope too: outer opens at 0, its line sits at 1, inner opens at 1 and its line sits at
  // 2.
  const std::vector<Want> want = {
      {12, 0, '>', "outer"}, {12, 1, ' ', "first"}, {7, 1, '>', "inner 3"}, {7, 2, ' ', "wide \xC3\xA9"},
      {7, 1, '<', "inner 3"}, {12, 1, ' ', "last"}, {12, 0, '<', "outer"},
  };
  const auto got = capture.Entries();
  ASSERT_EQ(got.size(), want.size());
  for (std::size_t i = 0; i < want.size(); ++i) {
    EXPECT_EQ(got[i].Module, want[i].Module) << i;
    EXPECT_EQ(got[i].Depth, want[i].Depth) << i;
    EXPECT_EQ(got[i].Kind, want[i].Kind) << i;
    EXPECT_EQ(got[i].Text, want[i].Text) << i;
  }
  EXPECT_EQ(capture.Unparsed(), 0u);
}

TEST(TimeLog, SwitchedOffModulesWriteNothingAndBuildNoLabel) {
  qvtest::TimeLogCapture capture({12});
  bool built = false;
  {
    const CTimeLogScope off(
        [&] {
          built = true;
          return std::string("never");
        },
        TLM_MOTION);
    CTimeLogTool::Log("dropped: the innermost scope is off");
    {
      // Only the innermost scope decides: its module is on, so the text is kept although the scope
      // around it is off.
      const CTimeLogScope on("on", TLM_EXTERNAL_FILE);
      CTimeLogTool::Log("kept");
    }
    EXPECT_EQ(CTimeLogTool::OpenScopes(), 1u) << "an off scope is still counted";
  }
  EXPECT_FALSE(built);
  EXPECT_EQ(capture.Lines(), std::vector<std::string>{"kept"});
  EXPECT_EQ(capture.Opened(), std::vector<std::string>{"on"});
  // Outside any scope a line has nowhere to go; an End without Begin does nothing.
  CTimeLogTool::Log("nowhere");
  CTimeLogTool::End();
  EXPECT_EQ(CTimeLogTool::OpenScopes(), 0u);
  EXPECT_EQ(capture.Lines().size(), 1u);
  EXPECT_TRUE(capture.Balanced());
  EXPECT_FALSE(CTimeLogTool::IsModuleEnabled(-1));
  EXPECT_FALSE(CTimeLogTool::IsModuleEnabled(1000));
}

TEST(TimeLog, EachThreadHasItsOwnScopes) {
  qvtest::TimeLogCapture capture({8});
  // Declared after the capture, so it closes first and its end line still meets a live capture.
  const CTimeLogScope main("main", TLM_MOTION);
  std::thread other([] {
    EXPECT_EQ(CTimeLogTool::OpenScopes(), 0u);
    CTimeLogTool::Log("no scope on this thread");
    const CTimeLogScope own("other", TLM_MOTION);
    CTimeLogTool::Log("in other");
  });
  // The join comes before the reads below, so the other thread's scope has closed and its entries
  // are in.
  other.join();
  EXPECT_EQ(CTimeLogTool::OpenScopes(), 1u);
  EXPECT_EQ(capture.Lines(), std::vector<std::string>{"in other"});
  for (const auto& e : capture.Entries()) {
    if (e.Text == "in other") {
      EXPECT_EQ(e.Depth, 1u) << "its depth counts its own thread's scopes only";
    }
  }
}

}  // namespace
}  // namespace QV
