// qvutil: a console front end over the foundation's digest, INI and file
// search operations.
//
//   qvutil md5 FILE...                       MD5 of each file, as md5sum prints it
//   qvutil ini-dump FILE                     sections and keys in load order (aliases included)
//   qvutil ini-get FILE SECTION KEY          the value as the typed getters read it
//   qvutil find PATTERN FOLDER [-r] [-n]     depth-first search (-n: names only)
//   qvutil list FOLDER [-r]                  breadth-first file listing
//   qvutil resolve SOURCE REFERENCE [-r] FOLDER...   the missing-file search
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "qv/foundation/ArrayList.h"
#include "qv/foundation/FileUtil.h"
#include "qv/foundation/Md5.h"
#include "qv/foundation/NumberText.h"
#include "qv/foundation/Profile.h"
#include "qv/foundation/TextCodec.h"

namespace {

using QV::WString;

// Adds no line break; callers append their own.
void Print(const WString& s) { std::fputs(QV::WideToUtf8(s).c_str(), stdout); }

int Usage() {
  std::fputs(
      "usage: qvutil md5 FILE...\n"
      "       qvutil ini-dump FILE\n"
      "       qvutil ini-get FILE SECTION KEY\n"
      "       qvutil find PATTERN FOLDER [-r] [-n]\n"
      "       qvutil list FOLDER [-r]\n"
      "       qvutil resolve SOURCE REFERENCE [-r] FOLDER...\n",
      stderr);
  return 2;
}

WString Arg(const char* s) { return QV::Utf8ToWide(s); }

// A file that cannot be opened or read is reported and skipped while the rest are still hashed;
// status remembers the failure for the exit code. File names start at index 2, after the program
// and the command.
int Md5(int argc, char** argv) {
  int status = 0;
  for (int i = 2; i < argc; ++i) {
    std::FILE* f = QV::OpenFileWide(Arg(argv[i]), "rb");
    if (!f) {
      std::fprintf(stderr, "qvutil: %s: cannot open\n", argv[i]);
      status = 1;
      continue;
    }
    QV::Md5Context ctx;
    QV::Md5Init(ctx);
    std::vector<unsigned char> buf(1 << 16);
    std::size_t n;
    while ((n = std::fread(buf.data(), 1, buf.size(), f)) > 0) QV::Md5Update(ctx, buf.data(), n);
    // fread returns 0 both at the end of the file and on an error, so only ferror tells them
    // apart. It has to be asked before fclose, and a bad read must not print the digest of a
    // partial file.
    const bool bad = std::ferror(f) != 0;
    std::fclose(f);
    if (bad) {
      std::fprintf(stderr, "qvutil: %s: read error\n", argv[i]);
      status = 1;
      continue;
    }
    unsigned char digest[16];
    QV::Md5Final(ctx, digest);
    std::printf("%s  %s\n", QV::DigestToHex(digest).c_str(), argv[i]);
  }
  return status;
}

// Returns an exit status, not a success flag: 0 means opened, so callers test for nonzero to bail
// out.
int OpenProfile(QV::CProfile& p, const char* path) {
  const QV::Result r = p.Open(Arg(path));
  if (r < 0) {
    std::fprintf(stderr, "qvutil: %s: %s\n", path, r == QV::QV_E_FILE_NOT_FOUND ? "not found" : "cannot read");
    return 1;
  }
  return 0;
}

// Fetches the section names first and then the entries of each one, printing both in the order the
// profile hands them out.
int IniDump(const char* path) {
  QV::CProfile p;
  if (OpenProfile(p, path)) return 1;
  std::vector<WString> sections;
  p.GetSections(sections);
  for (const WString& s : sections) {
    Print(u"[" + s + u"]\n");
    QV::CProfile::Entries entries;
    p.GetSectionEntries(s, entries);
    for (const auto& [key, value] : entries) Print(key + u"=" + value + u"\n");
  }
  return 0;
}

int IniGet(const char* path, const char* section, const char* key) {
  QV::CProfile p;
  if (OpenProfile(p, path)) return 1;
  WString value;
  // The plain string lookup decides whether the key exists. The typed reads below ignore their
  // results, which is why their variables start at false and 0.
  if (p.GetString(Arg(section), Arg(key), value) < 0) {
    std::fprintf(stderr, "qvutil: [%s] %s: not found\n", section, key);
    return 1;
  }
  bool b = false;
  std::int32_t i = 0;
  float f = 0;
  p.GetBool(Arg(section), Arg(key), b, false);
  p.GetInt(Arg(section), Arg(key), i, 0);
  p.GetFloat(Arg(section), Arg(key), f, 0);
  Print(u"string=" + value + u"\n");
  Print(u"int=" + QV::IntToWString(i) + u"\n");
  Print(u"float=" + QV::FloatToWString(f) + u"\n");
  Print(WString(u"bool=") + (b ? u"true" : u"false") + u"\n");
  return 0;
}

// The search starts at from, so a positional argument that happens to look like a flag is not
// taken for one: in "find -r DIR" the pattern is "-r" and recursion stays off.
bool HasFlag(int argc, char** argv, int from, const char* flag) {
  for (int i = from; i < argc; ++i)
    if (std::strcmp(argv[i], flag) == 0) return true;
  return false;
}

// Prints the list before looking at r, so whatever was found ahead of a failure still reaches
// stdout, while the error goes to stderr and the exit status becomes 1.
int PrintList(const QV::CArrayList<WString>& list, QV::Result r) {
  for (const WString& s : list) Print(s + u"\n");
  if (r < 0) {
    std::fprintf(stderr, "qvutil: search failed (0x%08X)\n", static_cast<unsigned>(r));
    return 1;
  }
  return 0;
}

}  // namespace

// Exit status is 2 for wrong usage, 1 for a failed operation and 0 otherwise. A known command with
// the wrong number of arguments matches no branch and falls through to the usage text, just like
// an unknown one.
int main(int argc, char** argv) {
  if (argc < 2) return Usage();
  const std::string cmd = argv[1];
  if (cmd == "md5" && argc >= 3) return Md5(argc, argv);
  if (cmd == "ini-dump" && argc == 3) return IniDump(argv[2]);
  if (cmd == "ini-get" && argc == 5) return IniGet(argv[2], argv[3], argv[4]);
  if (cmd == "find" && argc >= 4) {
    QV::CArrayList<WString> out;
    // The last argument is the inverse of -n: true is passed unless names only were asked for.
    const QV::Result r = QV::FindFiles(Arg(argv[2]), Arg(argv[3]), HasFlag(argc, argv, 4, "-r"), out,
                                       !HasFlag(argc, argv, 4, "-n"));
    return PrintList(out, r);
  }
  if (cmd == "list" && argc >= 3) {
    QV::CArrayList<WString> out;
    const QV::Result r = QV::ListFolderFiles(Arg(argv[2]), HasFlag(argc, argv, 3, "-r"), out, nullptr);
    return PrintList(out, r);
  }
  if (cmd == "resolve" && argc >= 4) {
    QV::CArrayList<WString> folders;
    bool recursive = false;
    // Here -r may stand anywhere among the folders. The other arguments are added in command-line
    // order, and the list may stay empty.
    for (int i = 4; i < argc; ++i) {
      if (std::strcmp(argv[i], "-r") == 0) {
        recursive = true;
      } else {
        folders.Add(Arg(argv[i]));
      }
    }
    // The call takes the folders between source and reference, unlike the command line, where the
    // reference comes second.
    const WString found = QV::ResolveMissingFile(Arg(argv[2]), folders, Arg(argv[3]), recursive);
    // An empty result means not found; it is signalled by the exit status alone, with no message.
    if (found.empty()) return 1;
    Print(found + u"\n");
    return 0;
  }
  return Usage();
}
