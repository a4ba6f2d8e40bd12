/*
 * Puts the level's prefix before the text and writes both as one line.
 */
#include "Log.h"

#include <string>

#include "qv/log/Log.h"

namespace QVSdk {

void LogRecord(LogLevel level, std::string_view text) {
  std::string line = level == LogLevel::Warning ? "QVPallomer warning: " : "QVPallomer info: ";
  line.append(text);
  QV::WriteLogLine(line);
}

}  // namespace QVSdk
