// The CHA text and CHB binary captures: a header, segment lengths, the
// segment hierarchy and per frame a rotation matrix and a translation for
// every segment.
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <new>
#include <system_error>

#include "qv/capture/AnmStream.h"
#include "qv/control/KeyframeControl.h"
#include "qv/foundation/Matrix3.h"
#include "qv/foundation/Path.h"
#include "qv/foundation/Quaternion.h"
#include "qv/foundation/TextCodec.h"
#include "qv/foundation/Transform.h"

namespace QV {

namespace {

constexpr std::size_t kMaxName = 255;
using Matrix = std::array<float, 9>;
using Vector = std::array<float, 3>;
constexpr Matrix kIdentity = {1, 0, 0, 0, 1, 0, 0, 0, 1};

// Rotations[i] and Translations[i] belong to the same frame, since HandOver appends them in pairs.
// Children holds plain pointers, so a segment must not be used after its ChTree is gone.
struct ChSegment {
  std::string Parent, Name;
  float Length = 0.0f;
  std::vector<ChSegment*> Children;  // owned by the tree's arena
  std::vector<Vector> Translations;
  std::vector<Matrix> Rotations;
};

struct ChHeader {
  std::int32_t Version = 0, FrameRate = 0, BeginFrame = 0, EndFrame = 0, NumSegments = 0, FrameCount = 0;
  std::map<std::string, float> Lengths;
};

// Segments, the root ("Global") and the tree assembly the two formats share.
class ChTree {
 public:
  // The root has no name of its own and is entered in Names as "Global", so a record with that
  // parent becomes a top-level segment. The match is exact, letter case included.
  ChTree() {
    Arena.push_back(std::make_unique<ChSegment>());
    Root = Arena.front().get();
    Names.emplace("Global", Root);
  }
  // Lengths must be read before this runs, because the length is looked up once, here; a name
  // without one keeps 0. With a duplicate name emplace keeps the first record, so children go
  // under that one although both are listed.
  ChSegment* Add(std::string name, std::string parent, const ChHeader& h) {
    auto seg = std::make_unique<ChSegment>();
    seg->Name = name.substr(0, kMaxName);
    seg->Parent = parent.substr(0, kMaxName);
    if (auto it = h.Lengths.find(seg->Name); it != h.Lengths.end()) seg->Length = it->second;
    Names.emplace(seg->Name, seg.get());
    Listed.push_back(seg.get());
    Arena.push_back(std::move(seg));
    return Listed.back();
  }
  // The first `count` records in file order go under their parents; a
  // parent that is nowhere drops the record.
  void Attach(std::int32_t count) {
    // Names already holds the whole hierarchy, so a parent may stand after its child in the file.
    // A record goes under at most one parent, which keeps a loop such as A under B and B under A
    // out of reach of Root, and the walks in Find and Build therefore end. A negative count
    // attaches nothing.
    for (std::size_t i = 0; i < Listed.size() && static_cast<std::int64_t>(i) < count; ++i)
      if (auto it = Names.find(Listed[i]->Parent); it != Names.end()) it->second->Children.push_back(Listed[i]);
    Attached = true;
  }
  ChSegment* Find(const std::string& name) const {
    // Pre-order walk on an explicit stack; children are pushed in reverse so that the first one is
    // visited first. Among equal names the earliest in tree order is answered, and a record that
    // was never attached is not found.
    std::vector<ChSegment*> pending{Root};
    while (!pending.empty()) {
      ChSegment* s = pending.back();
      pending.pop_back();
      if (s != Root && s->Name == name) return s;
      for (auto it = s->Children.rbegin(); it != s->Children.rend(); ++it) pending.push_back(*it);
    }
    return nullptr;
  }
  // The motion tree from the first top-level segment: keys of each frame's
  // matrix and translation at rate frames per second.
  bool Build(CPointer<CNode>& out, std::int32_t frames, float rate) const {
    if (Root->Children.empty()) return false;
    if (rate <= 0.0f) rate = 60.0f;
    CPointer<CNode> top(new (std::nothrow) CNode);
    if (!top) return false;
    // The stack keeps plain node pointers after a child's local CPointer is gone, so it relies on
    // each node being held by its parent, up to top.
    std::vector<std::pair<const ChSegment*, CNode*>> pending{{Root->Children.front(), top.Get()}};
    while (!pending.empty()) {
      auto [seg, node] = pending.back();
      pending.pop_back();
      node->SetName(AnsiToWide(seg->Name));
      CPointer<CKeyframeControl> keys(new (std::nothrow) CKeyframeControl);
      if (!keys || Failed(node->AddControl(keys.Get()))) return false;
      // The smallest of the three decides: a FrameCount of 100 with 80 stored rotations and
      // translations gives 80 keys, and a negative FrameCount gives none.
      const std::size_t n = std::min<std::size_t>(static_cast<std::size_t>(std::max<std::int32_t>(0, frames)),
                                                  std::min(seg->Rotations.size(), seg->Translations.size()));
      for (std::size_t i = 0; i < n; ++i) {
        const Matrix& m = seg->Rotations[i];
        CTransform<float> key;
        key.Rotate = CQuaternion<float>::MakeFromMatrix3(CMatrix3<float>(m[0], m[1], m[2], m[3], m[4], m[5], m[6], m[7], m[8]));
        key.Translate = CVector3<float>(seg->Translations[i][0], seg->Translations[i][1], seg->Translations[i][2]);
        // i / rate is the time in seconds and 6000 units make one second: at 30 frames per second
        // frame 1 lies at 200 and frame 15 at 3000. Working from the index keeps rounding from
        // adding up over the frames.
        if (Failed(keys->AddRtsKeyAt(static_cast<QVTime>(std::lround(static_cast<float>(i) / rate * 6000.0f)), key)))
          return false;
      }
      std::vector<std::pair<const ChSegment*, CNode*>> children;
      for (const ChSegment* c : seg->Children) {
        CPointer<CNode> child(new (std::nothrow) CNode);
        if (!child || Failed(node->AttachChild(child.Get()))) return false;
        children.emplace_back(c, child.Get());
      }
      pending.insert(pending.end(), children.rbegin(), children.rend());
    }
    out = top;
    return true;
  }

  ChSegment* Root = nullptr;
  bool Attached = false;

 private:
  std::vector<std::unique_ptr<ChSegment>> Arena;
  std::vector<ChSegment*> Listed;
  std::map<std::string, ChSegment*> Names;
};

// The rows of one segment table entry within a frame, as read.
struct ChEntry {
  std::string Name;
  std::vector<Matrix> Rotations;
  std::vector<Vector> Translations;
};

// Reads a leading number: "12abc" gives 12 and "abc" gives 0. The clamp matters where long is
// wider than 32 bits.
std::int32_t ToInt(const std::string& s) {
  char* end = nullptr;
  const long v = std::strtol(s.c_str(), &end, 10);
  if (end == s.c_str()) return 0;
  return static_cast<std::int32_t>(std::max<long>(INT32_MIN, std::min<long>(INT32_MAX, v)));
}

float ToFloat(const char* s, char** end) {
  const float v = std::strtof(s, end);
  return std::isfinite(v) ? v : 0.0f;
}

// Hands each segment the entries' frames; an entry whose segment is not in
// the tree is dropped.
void HandOver(ChTree& tree, std::vector<ChEntry>& table, std::size_t count, std::size_t frames, std::size_t first) {
  for (std::size_t j = 0; j < table.size() && j < count; ++j) {
    ChSegment* seg = tree.Find(table[j].Name);
    if (seg == nullptr) continue;
    ChEntry& e = table[j];
    // Rows may be stored from frame 0 or from the first frame of the range. With first 10 and
    // frames 5, a table of 20 rows reaches 15, so rows 10 to 14 are taken; with only 5 rows the
    // copy starts at row 0.
    const std::size_t start = e.Rotations.size() >= first + frames ? first : 0;
    for (std::size_t i = start; i < e.Rotations.size() && i - start < frames; ++i) {
      seg->Rotations.push_back(e.Rotations[i]);
      seg->Translations.push_back(e.Translations[i]);
    }
  }
}

// ---------------------------------------------------------------- CHA

// A line whose first byte, as a signed byte, is below '?' is passed over.
bool PassedOver(const std::string* line) {
  // As signed bytes, values from 0x80 up are negative and so passed over too, along with digits,
  // spaces, "#" and "/". Letters and "[" lie above the limit.
  return line == nullptr || line->empty() || static_cast<signed char>((*line)[0]) < 0x3F;
}

class ChaReader {
 public:
  explicit ChaReader(CAnmStream& s) : S(s) {}

  bool Read(CPointer<CNode>& motion) {
    S.ClearKeywords();
    auto integer = [this](std::int32_t ChHeader::*field) {
      return [this, field](CAnmStream&) {
        std::string t;
        if (S.NextToken(t)) H.*field = ToInt(t);
        return true;
      };
    };
    S.RegisterKeyword("[HEADER]", [this](CAnmStream&) { return HeaderSection(); }, false);
    S.RegisterKeyword("VersionNumber", integer(&ChHeader::Version), false);
    S.RegisterKeyword("DataFrameRate", integer(&ChHeader::FrameRate), false);
    S.RegisterKeyword("BeginFrame", integer(&ChHeader::BeginFrame), false);
    S.RegisterKeyword("EndFrame", integer(&ChHeader::EndFrame), false);
    S.RegisterKeyword("NumSegments", integer(&ChHeader::NumSegments), false);
    S.RegisterKeyword("[LENGTH]", [this](CAnmStream&) { return LengthSection(); }, false);
    S.RegisterKeyword("[HIERARCHY]", [this](CAnmStream&) { return HierarchySection(); }, false);
    S.RegisterKeyword("[MOTION]", [this](CAnmStream&) { return MotionSection(); }, false);
    std::string token;
    while (S.TakeLine(token)) {
      if (token.empty()) break;  // a line of delimiters ends the reading
      if (token[0] != '[') continue;
      if (const auto* handler = S.FindKeyword(token)) {
        const CAnmStream::KeywordHandler copy = *handler;
        if (!copy(S)) return false;
      }
    }
    // Without a [HIERARCHY] section there is nothing to build. The sections depend on their order:
    // lengths before the hierarchy, and NumSegments before both the hierarchy and the motion.
    if (!Tree.Attached) return false;
    return Tree.Build(motion, H.FrameCount, static_cast<float>(H.FrameRate));
  }

 private:
  bool HeaderSection() {
    std::string token;
    while (S.TakeLine(token)) {
      if (token.empty()) break;
      if (token[0] == '[') {
        S.PutLineBack();
        break;
      }
      if (const auto* handler = S.FindKeyword(token)) (*handler)(S);
    }
    // Both ends count: frames 10 to 19 make 19 - 10 + 1 = 10. The sum is done in 64 bits because
    // extreme frame numbers would overflow 32.
    H.FrameCount = static_cast<std::int32_t>(std::clamp<std::int64_t>(
        std::int64_t(H.EndFrame) - H.BeginFrame + 1, INT32_MIN, INT32_MAX));
    return true;
  }
  // Rows up to the next line that begins with "[".
  template <class Row>
  void Rows(Row row) {
    std::string token;
    while (S.TakeLine(token)) {
      const std::string* line = S.GetCurrentLine();
      if (line != nullptr && !line->empty() && (*line)[0] == '[') {
        S.PutLineBack();
        return;
      }
      if (PassedOver(line) || token.empty()) continue;
      row(token, *line);
    }
  }
  bool LengthSection() {
    Rows([this](const std::string& name, const std::string&) {
      std::string t;
      const float length = S.NextToken(t) ? std::strtof(t.c_str(), nullptr) : 0.0f;
      // The first length given for a name stays; a missing or non-finite one is stored as 0.
      H.Lengths.emplace(name.substr(0, kMaxName), std::isfinite(length) ? length : 0.0f);
    });
    return true;
  }
  bool HierarchySection() {
    Rows([this](const std::string& name, const std::string&) {
      std::string parent;
      S.NextToken(parent);
      Tree.Add(name, parent, H);
    });
    Tree.Attach(H.NumSegments);
    return true;
  }
  // "%s %f, %f, ... %f": each number but the last is followed directly by a
  // comma; reading stops where the row differs.
  static void ParseRow(const std::string& line, std::size_t nameLength, Matrix& m, Vector& t) {
    float values[12];
    // Numbers the row lacks keep the identity matrix and a zero translation. "Hips 0, 1, 0 5" sets
    // the first three values and stops there, because the third number is followed by a space and
    // not a comma.
    for (int i = 0; i < 12; ++i) values[i] = i < 9 ? kIdentity[static_cast<std::size_t>(i)] : 0.0f;
    const char* p = line.c_str() + std::min(nameLength, line.size());
    for (int i = 0; i < 12; ++i) {
      char* end = nullptr;
      const float v = ToFloat(p, &end);
      if (end == p) break;
      values[i] = v;
      p = end;
      if (i == 11) break;
      if (*p != ',') break;
      ++p;
    }
    std::copy(values, values + 9, m.begin());
    std::copy(values + 9, values + 12, t.begin());
  }
  // Row k of each frame goes to table entry k, so a segment is followed by its position within the
  // frame. The section runs to the end of the lines, not to the next "[", and so has to come last.
  bool MotionSection() {
    std::vector<ChEntry> table(100);
    std::size_t k = 0;
    std::string token;
    while (S.TakeLine(token)) {
      const std::string* line = S.GetCurrentLine();
      if (PassedOver(line)) continue;
      if ((*line)[0] == 'F') {
        k = 0;
        continue;
      }
      if (token.empty()) continue;
      if (k >= table.size()) table.resize(k + 1);
      ChEntry& e = table[k];
      // Overwritten in each frame: the name in the last frame that has this row picks the segment.
      e.Name = token.substr(0, kMaxName);
      Matrix m;
      Vector t;
      ParseRow(*line, line->find(token) + token.size(), m, t);
      e.Rotations.push_back(m);
      e.Translations.push_back(t);
      ++k;
    }
    HandOver(Tree, table, static_cast<std::size_t>(std::max<std::int32_t>(0, H.NumSegments)),
             static_cast<std::size_t>(std::max<std::int32_t>(0, H.FrameCount)),
             static_cast<std::size_t>(std::max<std::int32_t>(0, H.BeginFrame)));
    return true;
  }

  CAnmStream& S;
  ChHeader H;
  ChTree Tree;
};

// ---------------------------------------------------------------- CHB

SChbError g_lastChbError;

// Carries nothing: Fail records the details before it throws, and Read turns the exception into
// false.
struct ChbFailure {};

class ChbReader {
 public:
  explicit ChbReader(std::ifstream& in) : In(in) {}

  bool Read(CPointer<CNode>& motion) {
    try {
      Header();
      Lengths();
      Hierarchy();
      Motion();
    } catch (const ChbFailure&) {
      return false;
    }
    // Keys are spaced at 60 frames per second whatever rate the file names, so frame 1 lies at
    // 100.
    return Tree.Build(motion, H.FrameCount, 60.0f);
  }

 private:
  [[noreturn]] void Fail(std::int32_t code, int line, bool withDetail) {
    g_lastChbError.Code = code;
    char location[80];
    std::snprintf(location, sizeof location, "%s Line:%d", "QVValidateKitKZ5\\src\\QVCHBStream", line);
    g_lastChbError.Location = location;
    g_lastChbError.Detail = withDetail ? "At Line: 0" : "";
    throw ChbFailure{};
  }
  // A read that ends early counts as short data, which also stops the loops below when a count
  // promises more than the file holds.
  void Bytes(void* out, std::size_t n, int line) {
    In.read(static_cast<char*>(out), static_cast<std::streamsize>(n));
    if (static_cast<std::size_t>(In.gcount()) != n) Fail(2, line, false);
  }
  void Tag(const char* tag, int line) {
    const std::size_t n = std::strlen(tag);
    char buffer[16] = {};
    Bytes(buffer, n, line);
    for (std::size_t i = 0; i < n; ++i)
      if (std::toupper(static_cast<unsigned char>(buffer[i])) != std::toupper(static_cast<unsigned char>(tag[i])))
        Fail(2, line, true);
  }
  // Puts the bytes together low byte first, whatever the byte order of the machine: D1 02 00 00
  // gives 0x2D1, which is 721.
  std::int32_t Int(int line) {
    std::uint8_t b[4];
    Bytes(b, 4, line);
    return static_cast<std::int32_t>(std::uint32_t(b[0]) | std::uint32_t(b[1]) << 8 | std::uint32_t(b[2]) << 16 |
                                     std::uint32_t(b[3]) << 24);
  }
  float Float(int line) {
    const std::int32_t bits = Int(line);
    float v = 0.0f;
    std::memcpy(&v, &bits, 4);
    return std::isfinite(v) ? v : 0.0f;
  }
  // Up to 256 bytes; the name ends at its zero byte and the next field
  // starts right after it. A name without a zero byte within them is cut.
  std::string Name(int line) {
    std::string name;
    for (int i = 0; i < 256; ++i) {
      char c = 0;
      Bytes(&c, 1, line);
      if (c == 0) return name;
      name.push_back(c);
    }
    return name.substr(0, kMaxName);
  }
  void Header() {
    Tag("[HEADER]", __LINE__);
    Tag("VersionNumber", __LINE__);
    H.Version = Int(__LINE__);
    if (H.Version > 721) Fail(4, __LINE__, false);
    if (H.Version < 721) Fail(6, __LINE__, false);
    Tag("DataFrameRate", __LINE__);
    (void)Int(__LINE__);
    H.FrameRate = 60;
    Tag("BeginFrame", __LINE__);
    H.BeginFrame = Int(__LINE__);
    Tag("EndFrame", __LINE__);
    H.EndFrame = Int(__LINE__);
    Tag("NumSegments", __LINE__);
    H.NumSegments = Int(__LINE__);
    H.FrameCount = static_cast<std::int32_t>(
        std::clamp<std::int64_t>(std::int64_t(H.EndFrame) - H.BeginFrame + 1, INT32_MIN, INT32_MAX));
  }
  void Lengths() {
    Tag("[LENGTH]", __LINE__);
    // A count of 0 or less reads nothing here or in Hierarchy, and Build then fails for want of a
    // top-level segment.
    for (std::int32_t i = 0; i < H.NumSegments; ++i) {
      // Read in a statement of its own: the order of evaluating call arguments is unspecified, and
      // the name lies before its length in the file.
      std::string name = Name(__LINE__);
      H.Lengths.emplace(std::move(name), Float(__LINE__));
    }
  }
  void Hierarchy() {
    Tag("[HIERARCHY]", __LINE__);
    for (std::int32_t i = 0; i < H.NumSegments; ++i) {
      std::string name = Name(__LINE__);
      std::string parent = Name(__LINE__);
      // The motion block carries no segment names, so the order of Table is what ties its numbers
      // to segments. The entry is made first because name is moved from on the next line.
      Table.push_back(ChEntry{name.substr(0, kMaxName), {}, {}});
      Tree.Add(std::move(name), std::move(parent), H);
    }
    Tree.Attach(H.NumSegments);
  }
  void Motion() {
    Tag("[MOTION]", __LINE__);
    // The counter is 64 bits wide so that an EndFrame of INT32_MAX cannot make it overflow.
    for (std::int64_t f = H.BeginFrame; f <= H.EndFrame; ++f) {
      char tag[5];
      // These five bytes are passed over without a comparison; the frame number after them must
      // match.
      Bytes(tag, 5, __LINE__);
      if (Int(__LINE__) != f) Fail(2, __LINE__, true);
      for (ChEntry& e : Table) {
        Matrix m;
        Vector t;
        for (float& v : m) v = Float(__LINE__);
        for (float& v : t) v = Float(__LINE__);
        e.Rotations.push_back(m);
        e.Translations.push_back(t);
      }
    }
    // Rows were stored from BeginFrame on, so row 0 is the first frame and no offset is needed.
    HandOver(Tree, Table, Table.size(), static_cast<std::size_t>(std::max<std::int32_t>(0, H.FrameCount)), 0);
  }

  std::ifstream& In;
  ChHeader H;
  ChTree Tree;
  std::vector<ChEntry> Table;
};

}  // namespace

const SChbError& LastChbError() { return g_lastChbError; }

bool CCHAStream::Load(const WString& path) {
  if (!LoadTextLines(path)) return false;
  ChaReader reader(*this);
  CPointer<CNode> motion;
  if (!reader.Read(motion)) return false;
  // Assigned only after a full read, so a failed load keeps the tree held before.
  MotionRoot = motion;
  return true;
}

bool CCHBStream::Load(const WString& path) {
  if (path.empty()) return false;
  const std::filesystem::path native(ToNativePath(path));
  std::error_code ec;
  if (!std::filesystem::is_regular_file(native, ec)) return false;
  std::ifstream in(native, std::ios::binary);
  if (!in) return false;
  ChbReader reader(in);
  CPointer<CNode> motion;
  if (!reader.Read(motion)) return false;
  MotionRoot = motion;
  return true;
}

}  // namespace QV
