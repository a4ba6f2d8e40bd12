// Captures what the log library's timed scopes write while it lives: the
// given modules are switched on, the library's log goes to this object, and
// each line is kept as an entry (its module, its depth among the thread's
// open scopes, its kind and its text). The previous switches and the default
// log come back at the end. Header-only: the test links the log library
// through the engine library it tests.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <initializer_list>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "qv/log/Log.h"
#include "qv/log/TimeLog.h"

namespace qvtest {

struct TimeLogEntry {
  std::int32_t Module = 0;
  std::size_t Depth = 0;
  char Kind = ' ';   // '>' a scope opens, '<' a scope closes, ' ' a line (written '|')
  std::string Text;  // the label (without its elapsed time) or the line
};

class TimeLogCapture {
 public:
  explicit TimeLogCapture(std::initializer_list<std::int32_t> modules) {
    for (std::int32_t m : modules) {
      Modules.push_back({m, QV::CTimeLogTool::IsModuleEnabled(m)});
      QV::CTimeLogTool::EnableModule(m, true);
    }
    QV::SetLogSink([this](std::string_view line) { Add(line); });
  }
  ~TimeLogCapture() {
    QV::SetLogSink({});
    for (const auto& [m, was] : Modules) QV::CTimeLogTool::EnableModule(m, was);
  }
  TimeLogCapture(const TimeLogCapture&) = delete;
  TimeLogCapture& operator=(const TimeLogCapture&) = delete;

  std::vector<TimeLogEntry> Entries() const {
    std::lock_guard<std::mutex> hold(Lock);
    return Kept;
  }
  // The texts of the lines (not the scope marks), in order.
  std::vector<std::string> Lines() const { return Texts(' '); }
  bool HasLine(std::string_view text) const {
    for (const std::string& l : Lines())
      if (l == text) return true;
    return false;
  }
  // The labels of the scopes that opened, in order.
  std::vector<std::string> Opened() const { return Texts('>'); }
  // Every scope that opened closed again, innermost first, with its label.
  bool Balanced() const {
    std::vector<std::string> open;
    for (const TimeLogEntry& e : Entries()) {
      if (e.Kind == '>') open.push_back(e.Text);
      if (e.Kind == '<') {
        if (open.empty() || open.back() != e.Text) return false;
        open.pop_back();
      }
    }
    return open.empty();
  }
  // Lines that did not parse (none expected).
  std::size_t Unparsed() const {
    std::lock_guard<std::mutex> hold(Lock);
    return Bad;
  }

 private:
  std::vector<std::string> Texts(char kind) const {
    std::vector<std::string> out;
    for (const TimeLogEntry& e : Entries())
      if (e.Kind == kind) out.push_back(e.Text);
    return out;
  }

  // "[time N] " + two spaces per depth + '>', '<' or '|' + ' ' + text.
  void Add(std::string_view line) {
    std::lock_guard<std::mutex> hold(Lock);
    TimeLogEntry e;
    constexpr std::string_view head = "[time ";
    const std::size_t close = line.find("] ");
    if (line.substr(0, head.size()) != head || close == std::string_view::npos) {
      ++Bad;
      return;
    }
    e.Module = std::atoi(std::string(line.substr(head.size(), close - head.size())).c_str());
    std::size_t at = close + 2, spaces = 0;
    while (at + spaces < line.size() && line[at + spaces] == ' ') ++spaces;
    const std::size_t mark = at + spaces;
    if (mark + 1 >= line.size() || std::string_view("><|").find(line[mark]) == std::string_view::npos ||
        line[mark + 1] != ' ') {
      ++Bad;
      return;
    }
    e.Kind = line[mark] == '|' ? ' ' : line[mark];
    e.Depth = spaces / 2;
    e.Text = std::string(line.substr(mark + 2));
    if (e.Kind == '<') e.Text = e.Text.substr(0, e.Text.rfind(" ("));
    Kept.push_back(std::move(e));
  }

  std::vector<std::pair<std::int32_t, bool>> Modules;
  mutable std::mutex Lock;
  std::vector<TimeLogEntry> Kept;
  std::size_t Bad = 0;
};

}  // namespace qvtest
