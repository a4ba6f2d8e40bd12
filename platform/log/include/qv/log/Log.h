// The library's log: one line per record. Records go to the file named by
// the QVPALLOMER_LOG environment variable (appended to), or to the standard
// error stream when it is not set or the file cannot be opened; a program
// (a test) may install a sink of its own in their place.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "qv/foundation/WString.h"

namespace QV {

// Writes one line; line breaks inside the text become spaces. Safe to call
// from any thread.
void WriteLogLine(std::string_view text);

// Replaces where the lines go; an empty function restores the default.
void SetLogSink(std::function<void(std::string_view line)> sink);

// UTF-16 text as UTF-8 for the log (an unpaired surrogate becomes U+FFFD).
std::string LogText(WStringView text);

}  // namespace QV
