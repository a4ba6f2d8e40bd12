// The store is a text file of lines, every field hexadecimal so that names
// may hold any character:
//   K <view> <root> <key path as UTF-16 units>
//   V <view> <root> <key path> <value name> <type> <data bytes>
// Writes take an exclusive lock on a companion lock file, rewrite a unique
// temporary file and rename it over the store.
#include "qv/os/Registry.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <tuple>

#include "qv/os/File.h"
#include "qv/os/Process.h"

namespace qvos {
namespace {

// Folds ASCII letters only, so names that differ in the case of an accented letter stay distinct.
char16_t Fold(char16_t c) { return (c >= u'A' && c <= u'Z') ? static_cast<char16_t>(c - u'A' + u'a') : c; }

// Keys compare without case and without leading, trailing or doubled '\'.
std::u16string NormaliseKey(const std::u16string& path) {
  std::u16string out;
  for (char16_t c : path) {
    if (c == u'\\') {
      // A separator is added only after a non-separator, which drops leading and doubled ones:
      // "\Software\\Foo\" becomes "software\foo" once the final one is removed below.
      if (!out.empty() && out.back() != u'\\') out.push_back(u'\\');
    } else {
      out.push_back(Fold(c));
    }
  }
  while (!out.empty() && out.back() == u'\\') out.pop_back();
  return out;
}

std::u16string FoldName(const std::u16string& name) {
  std::u16string out(name);
  for (auto& c : out) c = Fold(c);
  return out;
}

// Default and View64 share index 64, so a value set in one is found in the other.
int ViewIndex(RegView v) { return v == RegView::View32 ? 32 : 64; }

std::string HexUnits(const std::u16string& s) {
  static const char kHex[] = "0123456789abcdef";
  std::string out = "u";  // never empty, so fields always split
  // Four digits per unit, high digit first: "A" is written as u0041 and an empty string as u
  // alone.
  for (char16_t c : s) {
    for (int shift = 12; shift >= 0; shift -= 4) out.push_back(kHex[(c >> shift) & 15]);
  }
  return out;
}

std::string HexBytes(const std::vector<std::uint8_t>& d) {
  static const char kHex[] = "0123456789abcdef";
  std::string out = "b";
  for (std::uint8_t b : d) {
    out.push_back(kHex[b >> 4]);
    out.push_back(kHex[b & 15]);
  }
  return out;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

bool ParseUnits(const std::string& s, std::u16string& out) {
  // The length test keeps the four-digit reads below inside the string; "u0041" leaves 4 after the
  // tag and passes, "u004" does not.
  if (s.empty() || s[0] != 'u' || (s.size() - 1) % 4 != 0) return false;
  out.clear();
  for (std::size_t i = 1; i < s.size(); i += 4) {
    unsigned v = 0;
    for (int k = 0; k < 4; ++k) {
      const int d = HexDigit(s[i + k]);
      if (d < 0) return false;
      v = v * 16 + static_cast<unsigned>(d);
    }
    out.push_back(static_cast<char16_t>(v));
  }
  return true;
}

bool ParseBytes(const std::string& s, std::vector<std::uint8_t>& out) {
  if (s.empty() || s[0] != 'b' || (s.size() - 1) % 2 != 0) return false;
  out.clear();
  for (std::size_t i = 1; i < s.size(); i += 2) {
    const int a = HexDigit(s[i]), b = HexDigit(s[i + 1]);
    if (a < 0 || b < 0) return false;
    out.push_back(static_cast<std::uint8_t>(a * 16 + b));
  }
  return true;
}

struct Value {
  std::u16string name;  // as written
  std::uint32_t type = 0;
  std::vector<std::uint8_t> data;
};

// Lookups use the normalised path and the folded value name in the maps, while path and name keep
// a spelling for writing back.
struct Key {
  std::u16string path;  // as first written
  std::map<std::u16string, Value> values;  // by folded name
};

using KeyId = std::tuple<int, std::int64_t, std::u16string>;  // view, root, normalised path
using Store = std::map<KeyId, Key>;

// Merges the file into store line by line. A missing file adds nothing, which is how the first
// write starts from an empty store. When a value appears twice, the later line wins.
void Load(const std::string& file, Store& store) {
  std::ifstream in(file);
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream ls(line);
    std::string tag, path, name, data;
    int view = 0;
    long long root = 0;
    // View, root and type are decimal numbers; just the path, name and data are tagged
    // hexadecimal.
    ls >> tag >> view >> root >> path;
    std::u16string keyPath;
    if (!ls || !ParseUnits(path, keyPath)) continue;
    // Runs for value lines as well, so a key exists even if its K line is absent or the value
    // after it cannot be parsed.
    Key& key = store[KeyId(view, root, NormaliseKey(keyPath))];
    if (key.path.empty()) key.path = keyPath;
    if (tag != "V") continue;
    Value v;
    ls >> name >> v.type >> data;
    if (!ls || !ParseUnits(name, v.name) || !ParseBytes(data, v.data)) continue;
    key.values[FoldName(v.name)] = v;
  }
}

bool Save(const std::string& file, const Store& store) {
  // The temporary file lies beside the store because rename cannot cross file systems. mkstemp
  // replaces the X letters in place, so tmp then holds the real name.
  std::string tmp = file + ".XXXXXX";
  const int fd = ::mkstemp(tmp.data());
  if (fd < 0) return false;
  // From here f owns the descriptor and fclose closes it; only the failed fdopen needs a close of
  // its own.
  std::FILE* f = ::fdopen(fd, "w");
  if (!f) {
    ::close(fd);
    ::unlink(tmp.c_str());
    return false;
  }
  bool ok = true;
  for (const auto& [id, key] : store) {
    const int view = std::get<0>(id);
    const long long root = std::get<1>(id);
    ok = ok && std::fprintf(f, "K %d %lld %s\n", view, root, HexUnits(key.path).c_str()) > 0;
    for (const auto& [folded, v] : key.values) {
      ok = ok && std::fprintf(f, "V %d %lld %s %s %u %s\n", view, root, HexUnits(key.path).c_str(),
                              HexUnits(v.name).c_str(), v.type, HexBytes(v.data).c_str()) > 0;
    }
  }
  // The data must reach the device before the rename, or a crash could leave the new name on an
  // incomplete file. Both calls stand before ok so that they run after a failed print too, and the
  // stream is always closed.
  ok = SyncFile(f) && ok;
  ok = std::fclose(f) == 0 && ok;
  if (!ok || !ReplaceFile(tmp, file)) {
    ::unlink(tmp.c_str());
    return false;
  }
  return true;
}

// Holds the store's lock file open and locked for the scope.
class StoreLock {
 public:
  StoreLock(const std::string& file, bool exclusive) {
    // The lock sits on a separate file because Save puts a new file in the store's place; a lock
    // on the old one would not stop a process that opens the new one.
    m_fd = ::open((file + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    // flock waits until the lock is free. Several readers can share it, but a writer has it alone.
    if (m_fd >= 0 && ::flock(m_fd, exclusive ? LOCK_EX : LOCK_SH) != 0) {
      ::close(m_fd);
      m_fd = -1;
    }
  }
  ~StoreLock() {
    // Closing the descriptor also releases the lock.
    if (m_fd >= 0) ::close(m_fd);
  }
  bool Held() const { return m_fd >= 0; }

 private:
  int m_fd = -1;
};

bool EnsureFolder(const std::string& file) {
  const std::size_t slash = file.rfind('/');
  if (slash == std::string::npos || slash == 0) return true;
  const std::string folder = file.substr(0, slash);
  if (PathExists(folder)) return true;
  // Parents come first: for "/a/b/registry.txt" with nothing there, "/a" is made before "/a/b".
  if (!EnsureFolder(folder)) return false;
  const int r = CreateDirectory(folder);
  // Another process may create the folder after the check above, so finding it there counts as
  // success.
  return r == kErrorSuccess || r == kErrorAlreadyExists;
}

}  // namespace

std::string GetRegistryFile() {
  const std::string config = GetUserConfigFolder();
  return config.empty() ? std::string() : config + "/QVPallomer/registry.txt";
}

int RegOpenKey(std::int64_t root, const std::u16string& keyPath, RegView view) {
  const std::string file = GetRegistryFile();
  // Without a store there is nothing to read, so the query ends before it would create a lock
  // file.
  if (file.empty() || !PathExists(file)) return kErrorFileNotFound;
  StoreLock lock(file, false);
  Store store;
  Load(file, store);
  return store.count(KeyId(ViewIndex(view), root, NormaliseKey(keyPath))) ? kErrorSuccess : kErrorFileNotFound;
}

int RegQueryValue(std::int64_t root, const std::u16string& keyPath, RegView view, const std::u16string& name,
                  std::uint32_t& type, std::vector<std::uint8_t>& data) {
  const std::string file = GetRegistryFile();
  if (file.empty() || !PathExists(file)) return kErrorFileNotFound;
  // Held is not checked when reading: if the lock file cannot be opened, the query still goes on,
  // and the rename in Save means that it finds either the old store or the new one, not a
  // half-written one.
  StoreLock lock(file, false);
  Store store;
  Load(file, store);
  const auto k = store.find(KeyId(ViewIndex(view), root, NormaliseKey(keyPath)));
  if (k == store.end()) return kErrorFileNotFound;
  const auto v = k->second.values.find(FoldName(name));
  if (v == k->second.values.end()) return kErrorFileNotFound;
  // The outputs are set only on success; on an error the caller's type and data keep their
  // contents.
  type = v->second.type;
  data = v->second.data;
  return kErrorSuccess;
}

int RegSetValueInView(std::int64_t root, const std::u16string& keyPath, RegView view, const std::u16string& name,
                      std::uint32_t type, const std::vector<std::uint8_t>& data) {
  const std::string file = GetRegistryFile();
  // The folder has to exist before the lock is taken, since the lock file is created in it.
  if (file.empty() || !EnsureFolder(file)) return kErrorPathNotFound;
  StoreLock lock(file, true);
  if (!lock.Held()) return kErrorAccessDenied;
  Store store;
  // Loading under the exclusive lock, which lasts until the return, keeps a change by another
  // process from being lost when the whole store is rewritten.
  Load(file, store);
  // Parents are created with the key.
  const std::u16string norm = NormaliseKey(keyPath);
  // For "software\foo\bar" this adds "software" and then "software\foo"; the full key follows
  // after the loop. Parents that exist are left as they are.
  for (std::size_t at = norm.find(u'\\'); at != std::u16string::npos; at = norm.find(u'\\', at + 1)) {
    Key& parent = store[KeyId(ViewIndex(view), root, norm.substr(0, at))];
    if (parent.path.empty()) parent.path = norm.substr(0, at);
  }
  Key& key = store[KeyId(ViewIndex(view), root, norm)];
  if (key.path.empty()) key.path = keyPath;
  Value& v = key.values[FoldName(name)];
  // An existing value keeps its first spelling and takes the new type and data.
  if (v.name.empty()) v.name = name;
  v.type = type;
  v.data = data;
  return Save(file, store) ? kErrorSuccess : kErrorAccessDenied;
}

int RegSetValue(std::int64_t root, const std::u16string& keyPath, const std::u16string& name, std::uint32_t type,
                const std::vector<std::uint8_t>& data) {
  return RegSetValueInView(root, keyPath, RegView::Default, name, type, data);
}

}  // namespace qvos
