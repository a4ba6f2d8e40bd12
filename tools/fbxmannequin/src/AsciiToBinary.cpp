/*
 * Turns FBX ASCII text into FBX binary in two passes. The parser reads the whole text into a tree
 * of records whose numbers stay as text; its list and record readers call each other for nested
 * braces. The writer then walks the tree depth first and picks a binary type for each value from
 * the record's name, its parent's name or the property's declared type, because the text alone
 * does not tell a double from an integer. A record's end and length are filled in after its
 * contents.
 */
#include "AsciiToBinary.h"

#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <set>
#include <vector>

namespace fbxmannequin {
namespace {

// Numbers keep their literal text until writing, because their width depends on the record that
// holds them: the same 100 may become a 32-bit integer or a double.
struct Value {
  enum Kind { Number, Text, Array } kind = Number;
  std::string text;                  // number literal or string
  std::vector<std::string> numbers;  // array items
};

// braces is kept apart from children so that an empty block still gets its closing record in the
// binary file.
struct Record {
  std::string name;
  std::vector<Value> values;
  bool braces = false;
  std::vector<std::unique_ptr<Record>> children;
};

// Holds a reference to the text, which must outlive the parser.
class Parser {
 public:
  explicit Parser(const std::string& s) : S(s) {}

  // At the top level the end of the text ends the list and a '}' is an error; inside braces it is
  // the other way round. The closing brace is consumed here, so the caller goes on after it.
  bool ParseList(std::vector<std::unique_ptr<Record>>& out, bool nested) {
    while (true) {
      Skip();
      if (At >= S.size()) return !nested;
      if (S[At] == '}') {
        if (!nested) return false;
        ++At;
        return true;
      }
      auto record = std::make_unique<Record>();
      if (!ParseRecord(*record)) return false;
      out.push_back(std::move(record));
    }
  }

 private:
  void Skip() {
    while (At < S.size()) {
      if (S[At] == ';') {
        while (At < S.size() && S[At] != '\n') ++At;
      } else if (std::isspace(static_cast<unsigned char>(S[At]))) {
        ++At;
      } else {
        break;
      }
    }
  }
  // Skips blanks but stops at the end of the line.
  void SkipInLine() {
    while (At < S.size() && (S[At] == ' ' || S[At] == '\t' || S[At] == '\r')) ++At;
  }
  bool Word(std::string& out) {
    const std::size_t start = At;
    while (At < S.size() && (std::isalnum(static_cast<unsigned char>(S[At])) || S[At] == '_' || S[At] == '|' ||
                             S[At] == '-' || S[At] == '+' || S[At] == '.'))
      ++At;
    out = S.substr(start, At - start);
    return !out.empty();
  }
  bool ParseRecord(Record& r) {
    if (!Word(r.name) || At >= S.size() || S[At] != ':') return false;
    ++At;
    SkipInLine();
    if (At < S.size() && S[At] == '*') {
      ++At;
      std::string count;
      // The count is read only to step over it; the writer counts the items itself.
      Word(count);
      Skip();
      if (At >= S.size() || S[At] != '{') return false;
      ++At;
      Skip();
      std::string key;
      if (!Word(key) || key != "a" || At >= S.size() || S[At] != ':') return false;
      ++At;
      Value v;
      v.kind = Value::Array;
      while (true) {
        Skip();
        if (At < S.size() && S[At] == '}') {
          ++At;
          break;
        }
        std::string number;
        if (!Word(number)) return false;
        v.numbers.push_back(number);
        Skip();
        if (At < S.size() && S[At] == ',') ++At;
      }
      r.values.push_back(std::move(v));
      return true;
    }
    while (At < S.size() && S[At] != '\n' && S[At] != '{') {
      Value v;
      if (S[At] == '"') {
        v.kind = Value::Text;
        const std::size_t end = S.find('"', At + 1);
        if (end == std::string::npos) return false;
        v.text = S.substr(At + 1, end - At - 1);
        At = end + 1;
      } else {
        if (!Word(v.text)) return false;
        const char c = v.text[0];
        // A leading digit, sign or point makes a number; a bare word such as Y is kept as text.
        v.kind = (std::isdigit(static_cast<unsigned char>(c)) || c == '-' || c == '+' || c == '.') ? Value::Number
                                                                                                   : Value::Text;
      }
      r.values.push_back(std::move(v));
      SkipInLine();
      if (At < S.size() && S[At] == ',') {
        ++At;
        SkipInLine();
      }
    }
    if (At < S.size() && S[At] == '{') {
      ++At;
      r.braces = true;
      return ParseList(r.children, true);
    }
    return true;
  }
  const std::string& S;
  std::size_t At = 0;
};

void U32(std::string& out, std::uint32_t v) { out.append(reinterpret_cast<const char*>(&v), 4); }
void U8(std::string& out, std::uint8_t v) { out.push_back(static_cast<char>(v)); }

// "-5" passes; "1.0", "1e3" and a lone sign do not.
bool IsInteger(const std::string& t) {
  if (t.empty()) return false;
  std::size_t i = (t[0] == '-' || t[0] == '+') ? 1 : 0;
  if (i >= t.size()) return false;
  for (; i < t.size(); ++i)
    if (!std::isdigit(static_cast<unsigned char>(t[i]))) return false;
  return true;
}

// The items cannot decide the type, since coordinates may print as whole numbers, such as 0,1,0. A
// name not listed here falls to double.
char ArrayType(const std::string& name) {
  static const std::set<std::string> ints = {"PolygonVertexIndex", "UVIndex",      "Materials",   "Indexes",
                                             "KeyAttrFlags",       "KeyAttrRefCount", "Edges",    "NormalsIndex",
                                             "ColorIndex",         "BinormalsIndex", "TangentsIndex", "Smoothing"};
  if (name == "KeyTime") return 'l';
  if (name == "KeyValueFloat" || name == "KeyAttrDataFloat") return 'f';
  if (ints.count(name)) return 'i';
  return 'd';
}

char PropertyValueType(const std::string& type) {
  static const std::set<std::string> ints = {"int", "Integer", "bool", "Bool", "enum", "Enum", "Visibility"};
  if (type == "KTime" || type == "ULongLong") return 'L';
  if (ints.count(type)) return 'I';
  return 'D';
}

void WriteNumber(std::string& out, const std::string& text, char type) {
  if (type == 'L') {
    const std::int64_t v = std::strtoll(text.c_str(), nullptr, 10);
    U8(out, 'L');
    out.append(reinterpret_cast<const char*>(&v), 8);
  } else if (type == 'I') {
    const std::int32_t v = static_cast<std::int32_t>(std::strtol(text.c_str(), nullptr, 10));
    U8(out, 'I');
    out.append(reinterpret_cast<const char*>(&v), 4);
  } else {
    const double v = std::strtod(text.c_str(), nullptr);
    U8(out, 'D');
    out.append(reinterpret_cast<const char*>(&v), 8);
  }
}

// A record starts with its end offset (+0), value count (+4), length of the values in bytes (+8)
// and name length (+12), then the name. The first and third are written as 0 and patched once
// known. The end offset counts from the start of the file, so out must already hold everything
// before this record.
void WriteRecord(std::string& out, const Record& r, const std::string& parent) {
  const std::size_t start = out.size();
  U32(out, 0);
  U32(out, static_cast<std::uint32_t>(r.values.size()));
  U32(out, 0);
  U8(out, static_cast<std::uint8_t>(r.name.size()));
  out += r.name;
  const std::size_t propsStart = out.size();
  for (std::size_t i = 0; i < r.values.size(); ++i) {
    const Value& v = r.values[i];
    if (v.kind == Value::Array) {
      const char type = ArrayType(r.name);
      std::string data;
      for (const std::string& n : v.numbers) {
        if (type == 'l') {
          const std::int64_t x = std::strtoll(n.c_str(), nullptr, 10);
          data.append(reinterpret_cast<const char*>(&x), 8);
        } else if (type == 'i') {
          const std::int32_t x = static_cast<std::int32_t>(std::strtol(n.c_str(), nullptr, 10));
          data.append(reinterpret_cast<const char*>(&x), 4);
        } else if (type == 'f') {
          const float x = std::strtof(n.c_str(), nullptr);
          data.append(reinterpret_cast<const char*>(&x), 4);
        } else {
          const double x = std::strtod(n.c_str(), nullptr);
          data.append(reinterpret_cast<const char*>(&x), 8);
        }
      }
      // The array header is the item count, an encoding of 0 for uncompressed data, and the byte
      // length.
      U8(out, static_cast<std::uint8_t>(type));
      U32(out, static_cast<std::uint32_t>(v.numbers.size()));
      U32(out, 0);
      U32(out, static_cast<std::uint32_t>(data.size()));
      out += data;
    } else if (v.kind == Value::Text) {
      std::string text = v.text;
      // Object names are "Name\0\1Class" in binary files.
      if (parent == "Objects" && i == 1) {
        const std::size_t sep = text.find("::");
        // "Model::Hips" becomes "Hips", the two separator bytes, then "Model". The length 2 is
        // given because the separator starts with a zero byte, which would otherwise end the
        // string at once.
        if (sep != std::string::npos) text = text.substr(sep + 2) + std::string("\0\1", 2) + text.substr(0, sep);
      }
      U8(out, 'S');
      U32(out, static_cast<std::uint32_t>(text.size()));
      out += text;
    } else {
      char type = 'D';
      if (IsInteger(v.text)) {
        const long long n = std::strtoll(v.text.c_str(), nullptr, 10);
        type = (n > INT32_MAX || n < INT32_MIN) ? 'L' : 'I';
        // Object ids and both ends of a connection are 64-bit even when the number is small.
        if (r.name == "C" || (parent == "Objects" && i == 0)) type = 'L';
      }
      static const std::set<std::string> doubles = {"Link_DeformAcuracy", "Default", "DeformPercent", "FullWeights"};
      // These records hold doubles even where the text prints a whole number such as 100.
      if (doubles.count(r.name)) type = 'D';
      // The first four values of a P record describe the property and the second one is its type;
      // the data starts at index 4. So 0,90,0 under a type not listed as integer is written as
      // three doubles.
      if ((r.name == "P") && i >= 4 && r.values.size() > 1) type = PropertyValueType(r.values[1].text);
      WriteNumber(out, v.text, type);
    }
  }
  const std::uint32_t propsLength = static_cast<std::uint32_t>(out.size() - propsStart);
  std::memcpy(&out[start + 8], &propsLength, 4);
  // Children come after the length of the values is patched, because that length leaves them out
  // while the end offset takes them in.
  for (const auto& child : r.children) WriteRecord(out, *child, r.name);
  // The 13 zero bytes are an empty record header (three 32-bit fields and a name length), which
  // closes a list of children.
  if (r.braces || r.values.empty()) out.append(13, '\0');
  const std::uint32_t end = static_cast<std::uint32_t>(out.size());
  std::memcpy(&out[start], &end, 4);
}

}  // namespace

bool AsciiToBinary(const std::string& ascii, std::string& binary, std::string& error) {
  std::vector<std::unique_ptr<Record>> top;
  Parser parser(ascii);
  // A text that does not parse leaves binary untouched.
  if (!parser.ParseList(top, false)) {
    error = "the ASCII text does not parse";
    return false;
  }
  // The length 23 is given because the signature holds zero bytes. Assigning also drops old
  // contents, which would shift every end offset.
  binary.assign("Kaydara FBX Binary  \0\x1a\0", 23);
  // Versions below 7500 use 32-bit offsets and counts in the record header, as WriteRecord writes
  // them.
  U32(binary, 7400);
  for (const auto& r : top) WriteRecord(binary, *r, std::string());
  binary.append(13, '\0');
  return true;
}

}  // namespace fbxmannequin
