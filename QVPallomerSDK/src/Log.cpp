#include "Log.h"

#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>

namespace QVSdk {

void LogRecord(LogLevel level, std::string_view text) {
  static std::mutex lock;
  std::lock_guard<std::mutex> guard(lock);
  // One line per record: line breaks inside the text become spaces.
  std::string line = level == LogLevel::Warning ? "QVPallomer warning: " : "QVPallomer info: ";
  for (char c : text) line.push_back(c == '\n' || c == '\r' ? ' ' : c);
  line.push_back('\n');
  std::FILE* out = nullptr;
  if (const char* path = std::getenv("QVPALLOMER_LOG"); path != nullptr && *path != '\0')
    out = std::fopen(path, "a");
  std::FILE* sink = out != nullptr ? out : stderr;
  std::fwrite(line.data(), 1, line.size(), sink);
  std::fflush(sink);
  if (out != nullptr) std::fclose(out);
}

}  // namespace QVSdk
