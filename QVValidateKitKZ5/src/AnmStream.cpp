/*
 * Picks a capture reader by file extension and supplies the line and token cursor the text readers
 * share. CAnmStream::Load runs a separate reader object, takes over its trees and then updates the
 * motion tree once. A text reader calls LoadTextLines first; TakeLine then advances CurrentLine
 * and copies that line into TokenLine, which NextToken consumes through TokenPos. Keyword handlers
 * work on the same cursor, so a handler that takes lines moves its caller's position too.
 */
#include "qv/capture/AnmStream.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <system_error>

#include "qv/control/KeyframeControl.h"
#include "qv/foundation/Path.h"

namespace QV {

namespace {

// Captures are text of a few megabytes; anything far larger is not one.
constexpr std::uintmax_t kMaxCaptureBytes = 256u << 20;

// Only the path is upper-cased, so ext has to be given in capitals: "take.htr" matches u".HTR",
// but an ext of u".htr" would match nothing.
bool EndsWithNoCase(const WString& path, const char16_t* ext) {
  const std::size_t n = std::char_traits<char16_t>::length(ext);
  if (path.size() < n) return false;
  for (std::size_t i = 0; i < n; ++i) {
    char16_t a = path[path.size() - n + i], b = ext[i];
    if (a < 128) a = static_cast<char16_t>(std::toupper(static_cast<int>(a)));
    if (a != b) return false;
  }
  return true;
}

bool IsDelimiter(char c) { return c == ' ' || c == ',' || c == '\t' || c == '\n'; }

}  // namespace

bool CAnmStream::Load(const WString& path) {
  if (path.empty() || path.size() >= 1024) return false;
  if (EndsWithNoCase(path, u".HTR")) {
    CHTRStream reader;
    if (!reader.Load(path)) return false;
    MotionRoot = reader.MotionRoot;
    SkeletonRoot = reader.SkeletonRoot;
  } else if (EndsWithNoCase(path, u".CHA")) {
    CCHAStream reader;
    if (!reader.Load(path)) return false;
    MotionRoot = reader.MotionRoot;
  } else if (EndsWithNoCase(path, u".CHB")) {
    CCHBStream reader;
    if (!reader.Load(path)) return false;
    MotionRoot = reader.MotionRoot;
  }
  if (!MotionRoot) return false;
  MotionRoot->UpdateWorld(0, 0, 60.0f, true, 0);
  return true;
}

int CAnmStream::GetMotionKeyCount() const {
  if (!MotionRoot) return 0;
  for (CControl* c = MotionRoot->GetControl(); c != nullptr; c = ObjectCast<CControl>(c->GetNextControl()))
    if (auto* keys = ObjectCast<CKeyframeControl>(c)) return static_cast<int>(keys->GetKeyCount());
  return 0;
}

bool CAnmStream::LoadTextLines(const WString& path) {
  ClearLines();
  TokenLine.clear();
  TokenPos = 0;
  if (path.empty()) return false;
  const std::filesystem::path native(ToNativePath(path));
  std::error_code ec;
  // Only regular files: a FIFO or a device would never end.
  if (!std::filesystem::is_regular_file(native, ec) || std::filesystem::file_size(native, ec) > kMaxCaptureBytes)
    return false;
  std::ifstream in(native, std::ios::binary);
  if (!in) return false;
  std::string line;
  while (std::getline(in, line)) {
    // The file is opened as binary, so the carriage return of a CRLF line end is still there and
    // would stick to the last token.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!line.empty()) Lines.push_back(line);
  }
  return true;
}

void CAnmStream::RegisterKeyword(const std::string& keyword, KeywordHandler handler, bool replace) {
  if (replace)
    Keywords[keyword] = std::move(handler);
  else
    Keywords.emplace(keyword, std::move(handler));
}

const std::string* CAnmStream::GetCurrentLine() const {
  if (CurrentLine < 0 || static_cast<std::size_t>(CurrentLine) >= Lines.size()) return nullptr;
  return &Lines[static_cast<std::size_t>(CurrentLine)];
}

bool CAnmStream::TakeLine(std::string& firstToken) {
  // With 3 lines and CurrentLine at 2 this answers false without moving, so asking again at the
  // end changes nothing.
  if (CurrentLine + 1 >= static_cast<std::int32_t>(Lines.size())) return false;
  ++CurrentLine;
  TokenLine = Lines[static_cast<std::size_t>(CurrentLine)];
  TokenPos = 0;
  firstToken.clear();
  NextToken(firstToken);
  return true;
}

// A run of delimiters counts as one: "Hips,, 1.5" gives "Hips" and then "1.5".
bool CAnmStream::NextToken(std::string& token) {
  token.clear();
  while (TokenPos < TokenLine.size() && IsDelimiter(TokenLine[TokenPos])) ++TokenPos;
  if (TokenPos >= TokenLine.size()) return false;
  const std::size_t start = TokenPos;
  while (TokenPos < TokenLine.size() && !IsDelimiter(TokenLine[TokenPos])) ++TokenPos;
  token.assign(TokenLine, start, TokenPos - start);
  return true;
}

// The pointer leads into the map: adding other keywords leaves it valid, ClearKeywords does not.
const CAnmStream::KeywordHandler* CAnmStream::FindKeyword(const std::string& keyword) const {
  auto it = Keywords.find(keyword);
  return it == Keywords.end() ? nullptr : &it->second;
}

CPointer<CNode> ReadMotionCaptureFile(const WString& path) {
  CAnmStream stream;
  if (!stream.Load(path)) return nullptr;
  return stream.MotionRoot;
}

}  // namespace QV
