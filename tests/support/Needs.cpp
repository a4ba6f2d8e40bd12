/*
 * Tells a test whether the programs and files it needs are present, answering an empty string when
 * they are and otherwise a message for the reader. Program checks look for the executable first,
 * then run it through a shell and judge its output, which is kept for the life of the process. The
 * ImageMagick format check builds on the plain program check. Shared files are looked up on disk
 * at each call.
 */
#include "qvtest/Needs.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>

namespace qvtest {
namespace {

// The whole output of a command line made of our own constant texts.
std::string Output(const std::string& command) {
  // A command that can't be started gives an empty text, and the exit status is ignored, so
  // callers judge by the output alone.
  std::string out;
  if (FILE* p = ::popen(command.c_str(), "r")) {
    char buf[4096];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    ::pclose(p);
  }
  return out;
}

// Answers are kept: a program is asked once per test program.
std::string Remembered(const std::string& key, std::string (*find)(const std::string&)) {
  // The lock is held while `find` runs, so a second thread waits instead of starting the program
  // again; `find` must therefore not call Remembered itself. Both callers share the map, so a
  // command must always come with the same `find`: one keeps just the first line, the other the
  // whole output. Empty answers are kept too.
  static std::mutex lock;
  static std::map<std::string, std::string> known;
  std::lock_guard<std::mutex> hold(lock);
  auto it = known.find(key);
  if (it == known.end()) it = known.emplace(key, find(key)).first;
  return it->second;
}

std::string Brought(const char* package) {
  return std::string("; the Debian package ") + package + " brings it (bash scripts/setup.sh)";
}

}  // namespace

bool InCi() {
  // The comparison is exact, so "False" or "no" still counts as CI.
  const char* v = std::getenv("CI");
  return v && *v && std::strcmp(v, "0") != 0 && std::strcmp(v, "false") != 0;
}

std::string MissingTool(const Tool& tool) {
  if (::access(tool.Path, X_OK) != 0) return std::string("missing ") + tool.Path + Brought(tool.Package);
  const std::string line = Remembered(std::string(tool.Path) + " " + tool.VersionArg, [](const std::string& c) {
    const std::string out = Output(c + " 2>/dev/null");
    // Without a line break, find gives npos and substr keeps the whole text.
    return out.substr(0, out.find('\n'));
  });
  // Searching backwards from position 0 can match only at the start, so this is a prefix test.
  if (line.rfind(tool.VersionStart, 0) != 0)
    return std::string(tool.Path) + " is not the expected program (its version line \"" + line + "\" does not start \"" +
           tool.VersionStart + "\")" + Brought(tool.Package);
  return {};
}

std::string MissingMagickCoder(const char* format, const char* package) {
  if (std::string m = MissingTool(kConvert); !m.empty()) return m;
  const std::string list = Remembered(std::string(kConvert.Path) + " -list format", [](const std::string& c) {
    return Output(c + " 2>/dev/null");
  });
  // Rows read "      EXR  EXR       rw-   High Dynamic-range ..."; a '*'
  // after the name marks a native blob coder.
  std::size_t at = 0;
  while (at < list.size()) {
    std::size_t end = list.find('\n', at);
    // A last row without a line break ends at the end of the text, and `at` then passes the size
    // and stops the loop.
    if (end == std::string::npos) end = list.size();
    const std::string row = list.substr(at, end - at);
    at = end + 1;
    std::size_t b = row.find_first_not_of(' ');
    if (b == std::string::npos) continue;
    // For the EXR row above, b is 6 and e is 9, so the whole name is compared and a longer name
    // starting with EXR doesn't match. The search for " r" then stops at 20, and the 'w' at 22
    // means the format can be written as well as read.
    std::size_t e = row.find_first_of(" *", b);
    if (e == std::string::npos || row.compare(b, e - b, format) != 0) continue;
    std::size_t mode = row.find(" r", e);
    if (mode != std::string::npos && mode + 2 < row.size() && row[mode + 2] == 'w') return {};
  }
  return std::string("ImageMagick (") + kConvert.Path + ") does not read and write " + format + Brought(package);
}

std::string SharedDir() { return QV_SHARED_DIR; }

std::string SharedPath(const std::string& relative) { return SharedDir() + "/" + relative; }

std::string MissingShared(const std::string& relative) {
  struct stat st;
  // The folder is tested before the file, so that a missing folder gets the advice on where to put
  // it.
  if (::stat(SharedDir().c_str(), &st) != 0)
    return "missing the shared models folder " + SharedDir() +
           " (put it beside the checkout as ../shared, or configure with -DQV_SHARED_DIR=FOLDER)";
  if (::stat(SharedPath(relative).c_str(), &st) != 0)
    return "missing " + SharedPath(relative) + " in the shared models folder " + SharedDir();
  return {};
}

}  // namespace qvtest
