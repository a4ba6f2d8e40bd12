/*
 * Turns text into single lines and hands each to the installed sink or, without one, to a file or
 * standard error. One mutex guards both the sink and the writing, so lines from different threads
 * do not mix. UTF-16 callers convert with LogText first.
 */
#include "qv/log/Log.h"

#include <cstdio>
#include <cstdlib>
#include <mutex>

namespace QV {

namespace {

// A function-local static is built on first use, so logging also works while other static objects
// are being constructed.
std::mutex& Lock() {
  static std::mutex lock;
  return lock;
}

std::function<void(std::string_view)>& Sink() {
  static std::function<void(std::string_view)> sink;
  return sink;
}

void WriteDefault(std::string_view line) {
  std::FILE* out = nullptr;
  // The variable is looked up and the file reopened for each line, so nothing stays open between
  // records.
  if (const char* path = std::getenv("QVPALLOMER_LOG"); path != nullptr && *path != '\0') out = std::fopen(path, "a");
  std::FILE* sink = out != nullptr ? out : stderr;
  std::fwrite(line.data(), 1, line.size(), sink);
  std::fputc('\n', sink);
  std::fflush(sink);
  if (out != nullptr) std::fclose(out);
}

void AppendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

}  // namespace

void WriteLogLine(std::string_view text) {
  std::string line;
  line.reserve(text.size());
  for (char c : text) line.push_back(c == '\n' || c == '\r' ? ' ' : c);
  std::lock_guard<std::mutex> guard(Lock());
  // The sink runs with the lock held, and the mutex is not recursive, so a sink must not log or
  // replace itself.
  if (Sink())
    Sink()(line);
  else
    WriteDefault(line);
}

void SetLogSink(std::function<void(std::string_view line)> sink) {
  std::lock_guard<std::mutex> guard(Lock());
  Sink() = std::move(sink);
}

std::string LogText(WStringView text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char16_t u = text[i];
    if (u >= 0xD800 && u < 0xDC00 && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] < 0xE000) {
      // Each half carries ten bits: D83D DE00 gives 10000 + F400 + 200 = 1F600, all hexadecimal.
      AppendUtf8(out, 0x10000 + ((static_cast<char32_t>(u) - 0xD800) << 10) + (text[i + 1] - 0xDC00));
      ++i;
    } else if (u >= 0xD800 && u < 0xE000) {
      AppendUtf8(out, 0xFFFD);
    } else {
      AppendUtf8(out, u);
    }
  }
  return out;
}

}  // namespace QV
