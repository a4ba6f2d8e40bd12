/*
 * Routes each log line to one shared sink that SetKernelLogSink replaces; with no sink set, the
 * line is dropped.
 */
#include "qv/kernel/KernelLog.h"

#include <utility>

namespace QV {

namespace {
KernelLogSink& Sink() {
  static KernelLogSink sink;
  return sink;
}
}  // namespace

void SetKernelLogSink(KernelLogSink sink) { Sink() = std::move(sink); }

void KernelLog(std::string_view logger, KernelLogLevel level, std::string_view text) {
  if (const KernelLogSink& sink = Sink()) sink(logger, level, text);
}

}  // namespace QV
