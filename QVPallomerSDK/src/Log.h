// The log records of the exported interface, one line per record, written
// to the library's log (qv/log/Log.h says where it goes).
#pragma once

#include <string_view>

namespace QVSdk {

enum class LogLevel { Info, Warning };

void LogRecord(LogLevel level, std::string_view text);

}  // namespace QVSdk
