/*
 * Keeps a stack of open scopes for each thread and writes a line when an enabled one opens, gets
 * text or closes. Begin looks up the module's switch once and stores the answer in the scope, so
 * Log and End follow that state even if the switch changes meanwhile. The stacks need no lock,
 * being thread-local; the switches are shared atomics.
 */
#include "qv/log/TimeLog.h"

#include <atomic>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <vector>

#include "qv/log/Log.h"

namespace QV {

namespace {

using Clock = std::chrono::steady_clock;

// Module numbers run from 0 to 63; others count as switched off.
constexpr std::int32_t kModuleCount = 64;

struct SScope {
  std::string Label;  // empty for a module that is off
  std::int32_t Module = 0;
  bool Enabled = false;
  Clock::time_point Start;
};

std::vector<SScope>& Scopes() {
  thread_local std::vector<SScope> scopes;
  return scopes;
}

// The switches of the modules; the environment is read once, before the
// first switch is looked at or changed.
std::array<std::atomic<bool>, kModuleCount>& Switches() {
  static std::array<std::atomic<bool>, kModuleCount> switches{};
  static std::once_flag once;
  std::call_once(once, [] {
    const char* list = std::getenv("QVPALLOMER_TIMELOG");
    if (list == nullptr) return;
    const std::string text(list);
    if (text == "all") {
      for (auto& b : switches) b.store(true);
      return;
    }
    std::size_t at = 0;
    while (at < text.size()) {
      std::size_t end = text.find(',', at);
      if (end == std::string::npos) end = text.size();
      char* stop = nullptr;
      const std::string item = text.substr(at, end - at);
      const long n = std::strtol(item.c_str(), &stop, 10);
      // Items without a leading number or out of range are skipped: "7,,x,99,12" switches on 7 and
      // 12.
      if (stop != item.c_str() && n >= 0 && n < kModuleCount) switches[static_cast<std::size_t>(n)].store(true);
      at = end + 1;
    }
  });
  return switches;
}

void Write(std::int32_t module, std::size_t depth, char mark, std::string_view text) {
  std::string line = "[time " + std::to_string(module) + "] ";
  line.append(2 * depth, ' ');
  line.push_back(mark);
  line.push_back(' ');
  line.append(text);
  WriteLogLine(line);
}

void Open(std::string label, ETimeLogModule module, bool enabled) {
  std::vector<SScope>& scopes = Scopes();
  // Written before the push, as End writes after its pop, so both lines of a scope get the same
  // indent. Log counts the scope itself and lands two spaces deeper.
  if (enabled) Write(module, scopes.size(), '>', label);
  // The clock is read after the opening line is written, so that write is not part of the measured
  // time.
  scopes.push_back(SScope{enabled ? std::move(label) : std::string(), module, enabled, Clock::now()});
}

}  // namespace

void CTimeLogTool::Begin(std::string_view label, ETimeLogModule module) {
  const bool on = IsModuleEnabled(module);
  Open(on ? std::string(label) : std::string(), module, on);
}

void CTimeLogTool::Begin(const std::function<std::string()>& label, ETimeLogModule module) {
  const bool on = IsModuleEnabled(module);
  // An empty function is accepted and gives an empty label.
  Open(on && label ? label() : std::string(), module, on);
}

void CTimeLogTool::Log(std::string_view text) {
  const std::vector<SScope>& scopes = Scopes();
  if (scopes.empty() || !scopes.back().Enabled) return;
  Write(scopes.back().Module, scopes.size(), '|', text);
}

void CTimeLogTool::Log(WStringView text) {
  const std::vector<SScope>& scopes = Scopes();
  // Tested before the conversion, so text that would be dropped is never turned into UTF-8.
  if (scopes.empty() || !scopes.back().Enabled) return;
  Log(LogText(text));
}

void CTimeLogTool::End() {
  std::vector<SScope>& scopes = Scopes();
  if (scopes.empty()) return;
  SScope scope = std::move(scopes.back());
  scopes.pop_back();
  if (!scope.Enabled) return;
  const double ms = std::chrono::duration<double, std::milli>(Clock::now() - scope.Start).count();
  char elapsed[32];
  std::snprintf(elapsed, sizeof elapsed, " (%.3f ms)", ms);
  Write(scope.Module, scopes.size(), '<', scope.Label + elapsed);
}

void CTimeLogTool::EnableModule(std::int32_t module, bool on) {
  // Switches() reads the environment first, so a later first use cannot undo this setting. Numbers
  // out of range are ignored.
  if (module >= 0 && module < kModuleCount) Switches()[static_cast<std::size_t>(module)].store(on);
}

bool CTimeLogTool::IsModuleEnabled(std::int32_t module) {
  return module >= 0 && module < kModuleCount && Switches()[static_cast<std::size_t>(module)].load(std::memory_order_relaxed);
}

std::size_t CTimeLogTool::OpenScopes() { return Scopes().size(); }

}  // namespace QV
