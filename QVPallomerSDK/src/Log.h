// The library's log: one line per record. Records go to the file named by the
// QVPALLOMER_LOG environment variable (appended to), or to the standard error
// stream when it is not set or the file cannot be opened.
#pragma once

#include <string_view>

namespace QVSdk {

enum class LogLevel { Info, Warning };

void LogRecord(LogLevel level, std::string_view text);

}  // namespace QVSdk
