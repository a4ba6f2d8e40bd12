/*
 * Decides from plain text whether a character's feet start at the sole. The folder's own notes are
 * searched first, and the parent's list is read when they give no match. Both searches work line
 * by line, so a phrase broken over two lines is not found.
 */
#include "Notes.h"

#include <cctype>
#include <fstream>
#include <sstream>
#include <string>

namespace rigeval {
namespace {

std::string Lower(std::string t) {
  // std::tolower is undefined for negative values other than EOF, which a signed char gives for
  // bytes above 127.
  for (char& ch : t) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  return t;
}

bool ReadLines(const std::filesystem::path& path, std::string& text) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream s;
  s << in.rdbuf();
  text = s.str();
  return true;
}

// Whether `pattern` (a name, or a prefix followed by '*') names `name`.
bool Names(std::string pattern, const std::string& name) {
  if (pattern == name) return true;
  // A lone "*" is refused, so a pattern needs a prefix: "hero-*" matches "hero-02".
  if (pattern.size() < 2 || pattern.back() != '*') return false;
  pattern.pop_back();
  return name.rfind(pattern, 0) == 0;
}

}  // namespace

bool FootAtSole(const std::filesystem::path& folder) {
  const std::string name = folder.filename().string();
  std::string text;
  if (ReadLines(folder / "SOURCE.md", text)) {
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
      const std::string l = Lower(line);
      if (l.find("foot") != std::string::npos && l.find("at the sole") != std::string::npos) return true;
    }
  }
  if (!ReadLines(folder.parent_path() / "README.md", text)) return false;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    if (Lower(line).find("at the sole") == std::string::npos) continue;
    // Every `quoted` span of the line.
    for (std::size_t a = line.find('`'); a != std::string::npos; a = line.find('`', a + 1)) {
      const std::size_t b = line.find('`', a + 1);
      if (b == std::string::npos) break;
      if (Names(line.substr(a + 1, b - a - 1), name)) return true;
      // Resume after the closing backtick, or it would open a false span.
      a = b;
    }
  }
  return false;
}

}  // namespace rigeval
