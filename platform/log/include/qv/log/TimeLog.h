// Timed scopes of the engine's modules. A scope opens with a label and a
// module number and closes with the time it took; lines logged meanwhile
// belong to the innermost open scope of the calling thread. Only modules
// that are switched on write anything, and a label given as a function is
// only built for them; the scopes of a switched-off module are still
// counted, so that Begin and End pair up either way.
//
// What is written, as lines of the library's log (Log.h), indented two
// spaces per open scope of the thread:
//   "[time 12] > <label>"
//   "[time 12]   | <text>"
//   "[time 12] < <label> (<milliseconds> ms)"
//
// Modules are switched on by the QVPALLOMER_TIMELOG environment variable
// (a comma-separated list of module numbers, or "all"), read at first use,
// or by EnableModule.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "qv/foundation/WString.h"

namespace QV {

enum ETimeLogModule : std::int32_t {
  TLM_WORLD_UPDATE = 7,
  TLM_MOTION = 8,
  TLM_EXTERNAL_FILE = 12,
};

class CTimeLogTool {
 public:
  static void Begin(std::string_view label, ETimeLogModule module);
  static void Begin(const std::function<std::string()>& label, ETimeLogModule module);
  // Adds a line to the innermost open scope; dropped when none is open.
  static void Log(std::string_view text);
  static void Log(WStringView text);
  // Closes the innermost open scope; nothing when none is open.
  static void End();

  static void EnableModule(std::int32_t module, bool on);
  static bool IsModuleEnabled(std::int32_t module);
  // The scopes open on the calling thread.
  static std::size_t OpenScopes();
};

// A scope closed on every way out of the block that holds it.
class CTimeLogScope {
 public:
  CTimeLogScope(std::string_view label, ETimeLogModule module) { CTimeLogTool::Begin(label, module); }
  CTimeLogScope(const std::function<std::string()>& label, ETimeLogModule module) {
    CTimeLogTool::Begin(label, module);
  }
  ~CTimeLogScope() { CTimeLogTool::End(); }
  CTimeLogScope(const CTimeLogScope&) = delete;
  CTimeLogScope& operator=(const CTimeLogScope&) = delete;
};

}  // namespace QV
