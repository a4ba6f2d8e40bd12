/*
 * Scans the raw bytes of an FBX file for link loops, long link chains and deep nesting.
 * FbxLinksAreSound picks the scan by its flag: CBinaryLook hops from record header to record
 * header, TextLinksAreSound goes line by line and counts braces. Both feed the "OO" pairs of the
 * top-level Connections record to a CLinkGraph and refuse too deep a nesting at once. The links
 * are judged after the scan by IsSound, in the binary case also when a damaged record stopped it
 * early.
 */
#include "LinkCheck.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace QV::fbx {
namespace {

// The "OO" links of a file, child to parent, by object key.
class CLinkGraph {
 public:
  // Both ids are taken before Parents is indexed, because Id may append to Parents and move its
  // storage.
  void Add(const std::string& child, const std::string& parent) {
    const int c = Id(child);
    const int p = Id(parent);
    Parents[c].push_back(p);
  }

  // No loop and no chain longer than the limit; walks without recursion.
  bool IsSound() const {
    const std::size_t n = Parents.size();
    std::vector<char> state(n, 0);  // 0 unseen, 1 on the walk, 2 done
    std::vector<int> height(n, 0);  // links above the object
    std::vector<std::pair<int, std::size_t>> walk;
    for (std::size_t start = 0; start < n; ++start) {
      if (state[start]) continue;
      walk.emplace_back(int(start), 0);
      state[start] = 1;
      while (!walk.empty()) {
        // object and next refer into walk, so they dangle once emplace_back below grows it; the
        // loop then comes round and binds them anew. next is advanced before that, so the walk
        // later resumes at the following parent.
        auto& [object, next] = walk.back();
        if (next < Parents[object].size()) {
          const int parent = Parents[object][next++];
          if (state[parent] == 1) return false;  // a loop
          if (state[parent] == 0) {
            state[parent] = 1;
            walk.emplace_back(parent, 0);
          }
          continue;
        }
        int h = 0;
        // By now the parents are done and their heights final. An object without parents has
        // height 0 and its child 1, so a chain of 1024 links passes and one of 1025 is refused.
        for (int parent : Parents[object]) h = std::max(h, height[parent] + 1);
        if (h > kMaxFbxDepth) return false;
        height[object] = h;
        state[object] = 2;
        walk.pop_back();
      }
    }
    return true;
  }

 private:
  int Id(const std::string& key) {
    auto [it, added] = Ids.emplace(key, int(Parents.size()));
    if (added) Parents.emplace_back();
    return it->second;
  }

  std::unordered_map<std::string, int> Ids;
  std::vector<std::vector<int>> Parents;
};

// ---- binary files

class CBinaryLook {
 public:
  explicit CBinaryLook(const std::string& bytes) : Bytes(bytes) {}

  // False only for a loop or a depth beyond the limit.
  bool Run() {
    if (Bytes.size() < 27) return true;
    std::uint32_t version = 0;
    std::memcpy(&version, Bytes.data() + 23, 4);
    const bool wide = version >= 7500;
    // Three numbers and a name-length byte: 3 * 8 + 1 = 25 from version 7500 on, 3 * 4 + 1 = 13
    // before.
    const std::uint64_t header = wide ? 25 : 13;
    std::vector<std::uint64_t> ends;           // ends of the open records
    std::vector<bool> inConnections;           // per open record
    std::uint64_t pos = 27;
    for (;;) {
      // Several records can end at the same byte, hence a loop. ends and inConnections grow and
      // shrink together.
      while (!ends.empty() && pos >= ends.back()) {
        pos = ends.back();
        ends.pop_back();
        inConnections.pop_back();
      }
      if (pos + header > Bytes.size()) break;  // damage: the reader decides
      const std::uint64_t end = Number(pos, wide);
      const std::uint64_t propertyBytes = Number(pos + (wide ? 16 : 8), wide);
      const std::uint8_t nameLength = std::uint8_t(Bytes[pos + header - 1]);
      if (end == 0) {  // the closing empty record of a list
        if (ends.empty()) break;
        pos += header;
        continue;
      }
      const std::uint64_t limit = ends.empty() ? Bytes.size() : ends.back();
      const std::uint64_t propertiesAt = pos + header + nameLength;
      // propertiesAt is compared with end before the subtraction, which would otherwise wrap
      // round. Requiring end > pos keeps the scan moving forward.
      if (end <= pos || end > limit || propertiesAt > end || propertyBytes > end - propertiesAt) break;
      const std::string_view name(Bytes.data() + pos + header, nameLength);
      if (!inConnections.empty() && inConnections.back() && name == "C")
        ReadLink(propertiesAt, propertiesAt + propertyBytes);
      const std::uint64_t childrenAt = propertiesAt + propertyBytes;
      if (childrenAt < end) {
        // A level is opened just for records with children: 1024 may be open at once, the next one
        // is refused.
        if (ends.size() >= std::size_t(kMaxFbxDepth)) return false;
        ends.push_back(end);
        // A size of 1 after the push means a top-level record, so a Connections record nested
        // elsewhere is ignored.
        inConnections.push_back(ends.size() == 1 && name == "Connections");
        pos = childrenAt;
      } else {
        pos = end;
      }
    }
    return Links.IsSound();
  }

 private:
  std::uint64_t Number(std::uint64_t at, bool wide) const {
    if (wide) {
      std::uint64_t v = 0;
      std::memcpy(&v, Bytes.data() + at, 8);
      return v;
    }
    std::uint32_t v = 0;
    std::memcpy(&v, Bytes.data() + at, 4);
    return v;
  }

  // A property as a key: text as it is, integers in decimal. False when it
  // runs past the end or is of another kind.
  bool Property(std::uint64_t& at, std::uint64_t end, std::string& out) const {
    if (at >= end) return false;
    const char type = Bytes[at++];
    auto fixed = [&](std::uint64_t size, auto value) {
      if (end - at < size) return false;
      std::memcpy(&value, Bytes.data() + at, size);
      at += size;
      out = std::to_string(value);
      return true;
    };
    switch (type) {
      case 'L': return fixed(8, std::int64_t(0));
      case 'I': return fixed(4, std::int32_t(0));
      case 'Y': return fixed(2, std::int16_t(0));
      case 'S':
      case 'R': {
        if (end - at < 4) return false;
        std::uint32_t length = 0;
        std::memcpy(&length, Bytes.data() + at, 4);
        at += 4;
        // Compared with the bytes that remain, so a huge length cannot overflow the sum at +
        // length.
        if (end - at < length) return false;
        out.assign(Bytes.data() + at, length);
        at += length;
        return true;
      }
      default: return false;
    }
  }

  void ReadLink(std::uint64_t at, std::uint64_t end) {
    std::string kind, child, parent;
    // The order matters: each Property call moves at past the value it read. A link of another
    // kind fails the comparison and is dropped.
    if (Property(at, end, kind) && kind == "OO" && Property(at, end, child) && Property(at, end, parent))
      Links.Add(child, parent);
  }

  const std::string& Bytes;
  CLinkGraph Links;
};

// ---- text files

std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '"')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '"' || s.back() == '\r'))
    s.remove_suffix(1);
  return s;
}

// The comma-separated values after "C:" (or the older "Connect:").
void ReadTextLink(std::string_view values, CLinkGraph& links) {
  std::vector<std::string_view> parts;
  // Stops after three values; more may follow and are ignored. From "OO",12,0 Trim takes the
  // quotes, giving OO, 12 and 0.
  while (parts.size() < 3) {
    const std::size_t comma = values.find(',');
    parts.push_back(Trim(values.substr(0, comma)));
    if (comma == std::string_view::npos) break;
    values.remove_prefix(comma + 1);
  }
  if (parts.size() == 3 && parts[0] == "OO") links.Add(std::string(parts[1]), std::string(parts[2]));
}

bool TextLinksAreSound(const std::string& text) {
  CLinkGraph links;
  int depth = 0;
  bool inConnections = false;
  std::size_t lineStart = 0;
  while (lineStart < text.size()) {
    std::size_t lineEnd = text.find('\n', lineStart);
    if (lineEnd == std::string::npos) lineEnd = text.size();
    const std::string_view line(text.data() + lineStart, lineEnd - lineStart);
    lineStart = lineEnd + 1;
    const std::string_view trimmed = Trim(line);
    // The braces of this line are counted further down, so the "Connections: {" line itself still
    // has depth 0 here.
    if (inConnections && depth == 1) {
      for (std::string_view key : {std::string_view("C:"), std::string_view("Connect:")})
        if (trimmed.substr(0, key.size()) == key) ReadTextLink(trimmed.substr(key.size()), links);
    }
    bool quoted = false;
    for (std::size_t i = 0; i < line.size(); ++i) {
      const char c = line[i];
      if (c == '"') quoted = !quoted;
      if (quoted) continue;
      if (c == ';') break;  // a comment to the end of the line
      if (c == '{') {
        if (depth == 0) inConnections = trimmed.substr(0, 12) == "Connections:";
        if (++depth > kMaxFbxDepth) return false;
      } else if (c == '}' && depth > 0) {
        --depth;
      }
    }
  }
  return links.IsSound();
}

}  // namespace

bool FbxLinksAreSound(const std::string& bytes, bool binary) {
  return binary ? CBinaryLook(bytes).Run() : TextLinksAreSound(bytes);
}

}  // namespace QV::fbx
