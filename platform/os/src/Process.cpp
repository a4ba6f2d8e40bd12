/*
 * Finds the executable through /proc and the standard folders through environment variables, which
 * are read afresh on each call.
 */
#include "qv/os/Process.h"

#include <unistd.h>

#include <cstdlib>
#include <vector>

namespace qvos {
namespace {

std::string EnvOr(const char* name) {
  const char* v = std::getenv(name);
  // A variable set to nothing counts as unset, so the fallbacks apply.
  return v && *v ? std::string(v) : std::string();
}

std::string HomeBased(const char* xdg, const char* fallback) {
  std::string v = EnvOr(xdg);
  if (!v.empty()) return v;
  const std::string home = EnvOr("HOME");
  return home.empty() ? std::string() : home + fallback;
}

}  // namespace

std::string GetModuleFileName() {
  std::vector<char> buf(4096);
  for (;;) {
    const ssize_t n = ::readlink("/proc/self/exe", buf.data(), buf.size());
    if (n < 0) return std::string();
    // readlink adds no terminator and cuts long paths silently. A completely filled buffer may
    // therefore hold a cut path, and the read is repeated with double the size.
    if (static_cast<std::size_t>(n) < buf.size()) return std::string(buf.data(), static_cast<std::size_t>(n));
    buf.resize(buf.size() * 2);
  }
}

std::string GetTempPath() {
  std::string t = EnvOr("TMPDIR");
  if (t.empty()) t = "/tmp";
  if (t.back() != '/') t += '/';
  return t;
}

std::string GetUserConfigFolder() { return HomeBased("XDG_CONFIG_HOME", "/.config"); }

std::string GetLocalAppDataFolder() { return HomeBased("XDG_DATA_HOME", "/.local/share"); }

}  // namespace qvos
