// The kernel's log: records go to named loggers ("default" for the load
// records). The host decides where they end up by installing a sink; without
// one the records are dropped. Nothing here writes to a file of its own.
#pragma once

#include <functional>
#include <string_view>

namespace QV {

enum class KernelLogLevel { Info, Warning };

using KernelLogSink = std::function<void(std::string_view logger, KernelLogLevel level, std::string_view text)>;

// Installs the sink (an empty function removes it). Not thread-safe against
// records written at the same time; the host installs it once at start-up.
void SetKernelLogSink(KernelLogSink sink);

void KernelLog(std::string_view logger, KernelLogLevel level, std::string_view text);
inline void KernelLogInfo(std::string_view text) { KernelLog("default", KernelLogLevel::Info, text); }

}  // namespace QV
