#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <vector>

#include <gtest/gtest.h>

#include "TempDir.h"
#include "qv/foundation/ExternalFileSetting.h"
#include "qv/foundation/FileUtil.h"
#include "qv/foundation/Path.h"
#include "qv/foundation/TextCodec.h"
#include "qv/progress/Progress.h"

namespace {

using QV::CArrayList;
using QV::WString;

std::vector<WString> ToVector(const CArrayList<WString>& l) { return std::vector<WString>(l.begin(), l.end()); }

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// root/ a.png b.txt sub1/{a.png deep/a.png} sub2/{a.png C.PNG} zdir.png/
class FileTreeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(m_dir.path().empty());
    m_dir.Write("a.png", "A");
    m_dir.Write("b.txt", "B");
    m_dir.Mkdir("sub1");
    m_dir.Write("sub1/a.png", "1");
    m_dir.Mkdir("sub1/deep");
    m_dir.Write("sub1/deep/a.png", "D");
    m_dir.Mkdir("sub2");
    m_dir.Write("sub2/a.png", "2");
    m_dir.Write("sub2/C.PNG", "C");
    m_dir.Mkdir("zdir.png");
    m_root = QV::FromNativePath(m_dir.path());
  }
  // The text FindFiles gives for a path below the root.
  WString Found(const WString& rel) const { return QV::ToBackslashPath(m_root + u"\\" + rel); }
  TempDir m_dir;
  WString m_root;
};

TEST_F(FileTreeTest, FindFilesIsDepthFirstWithFoldersMatchingToo) {
  CArrayList<WString> out;
  ASSERT_EQ(QV::FindFiles(u"*.png", m_root, true, out, true), QV::QV_OK);
  const std::vector<WString> expected = {Found(u"a.png"),      Found(u"zdir.png"),  Found(u"sub1\\a.png"),
                                         Found(u"sub1\\deep\\a.png"), Found(u"sub2\\C.PNG"), Found(u"sub2\\a.png")};
  EXPECT_EQ(ToVector(out), expected);
  // Names only, no recursion, appended after what the list held.
  CArrayList<WString> names;
  names.Add(u"first");
  ASSERT_EQ(QV::FindFiles(u"a.*", m_root + u"/", false, names, false), QV::QV_OK);
  EXPECT_EQ(ToVector(names), (std::vector<WString>{u"first", u"a.png"}));
  // A pattern matching "." lists it.
  CArrayList<WString> dots;
  QV::FindFiles(u".*", m_root + u"/sub1", false, dots, false);
  EXPECT_EQ(ToVector(dots), (std::vector<WString>{u".", u".."}));
  // A missing folder: nothing and 0 without recursion, QV_E_FILE_NOT_FOUND with it.
  CArrayList<WString> none;
  EXPECT_EQ(QV::FindFiles(u"*", m_root + u"/missing", false, none, true), QV::QV_OK);
  EXPECT_EQ(QV::FindFiles(u"*", m_root + u"/missing", true, none, true), QV::QV_E_FILE_NOT_FOUND);
  EXPECT_TRUE(none.IsEmpty());
}

// Cancels once the given number of range closes has happened.
class CountingProgress final : public QV::CSimpleProgress {
 public:
  explicit CountingProgress(int cancelAfter) : m_cancelAfter(cancelAfter) {}
  QV::Result EndRange(bool report) override {
    ++m_closes;
    return QV::CSimpleProgress::EndRange(report);
  }
  QV::Result Reserved1() override { return QV::QV_OK; }
  void Reserved2() override {}
  bool IsCancelled() override { return m_cancelAfter > 0 && m_closes >= m_cancelAfter; }
  QV::Result Reserved3() override { return QV::QV_OK; }
  QV::Result Report() override { return QV::QV_OK; }
  int m_closes = 0;

 private:
  int m_cancelAfter;
};

TEST_F(FileTreeTest, ListFolderFilesIsBreadthFirstWithProgress) {
  CArrayList<WString> out;
  CountingProgress progress(0);
  ASSERT_EQ(QV::ListFolderFiles(m_root, true, out, &progress), QV::QV_OK);
  const WString r = m_root + u"\\";
  const std::vector<WString> expected = {r + u"a.png",         r + u"b.txt",        r + u"sub1\\a.png",
                                         r + u"sub2\\C.PNG",   r + u"sub2\\a.png",  r + u"sub1\\deep\\a.png"};
  EXPECT_EQ(ToVector(out), expected);
  EXPECT_EQ(progress.m_closes, 5);  // root, sub1, sub2, zdir.png, deep
  EXPECT_NEAR(progress.GetValue(), 1.0f, 1e-5f);
  // Without recursion only the folder's own files.
  CArrayList<WString> flat;
  ASSERT_EQ(QV::ListFolderFiles(m_root, false, flat, nullptr), QV::QV_OK);
  EXPECT_EQ(ToVector(flat), (std::vector<WString>{r + u"a.png", r + u"b.txt"}));
  // Cancellation stops after the folder in hand and keeps what was found.
  CArrayList<WString> part;
  CountingProgress cancel(2);
  EXPECT_EQ(QV::ListFolderFiles(m_root, true, part, &cancel), QV::QV_CANCELLED);
  EXPECT_EQ(part.GetCount(), 3u);
}

// A link back up the tree is walked once, not endlessly.
TEST_F(FileTreeTest, SymbolicLinkLoopsEndTheWalk) {
  ASSERT_EQ(::symlink(m_dir.path().c_str(), (m_dir / "sub1/loop").c_str()), 0);
  CArrayList<WString> found;
  ASSERT_EQ(QV::FindFiles(u"*.png", m_root, true, found, true), QV::QV_OK);
  EXPECT_EQ(found.GetCount(), 6u);
  CArrayList<WString> listed;
  ASSERT_EQ(QV::ListFolderFiles(m_root, true, listed, nullptr), QV::QV_OK);
  EXPECT_EQ(listed.GetCount(), 6u);
}

TEST_F(FileTreeTest, ResolveMissingFileFindsTheFirstMatch) {
  CArrayList<WString> folders;
  folders.Add(u"..\\nowhere");
  folders.Add(u"..\\sub2");
  folders.Add(m_root);  // absolute: searched directly
  // Relative folders are resolved against the reference file's folder.
  const WString reference = m_root + u"/sub1/scene.xyz";
  EXPECT_EQ(QV::ResolveMissingFile(u"C:\\old\\place\\a.png", folders, reference, false), Found(u"sub2\\a.png"));
  // Without a reference, relative folders are skipped; the absolute one wins.
  EXPECT_EQ(QV::ResolveMissingFile(u"C:\\old\\a.png", folders, u"", true), Found(u"a.png"));
  // A reference that is itself a folder is the base; "." parts are dropped.
  CArrayList<WString> rel;
  rel.Add(u".\\deep");
  EXPECT_EQ(QV::ResolveMissingFile(u"a.png", rel, m_root + u"/sub1", false), Found(u"sub1\\deep\\a.png"));
  // Names match without case; nothing found gives empty text.
  CArrayList<WString> abs;
  abs.Add(m_root + u"/sub2/");
  EXPECT_EQ(QV::ResolveMissingFile(u"x/c.png", abs, u"", false), Found(u"sub2\\C.PNG"));
  EXPECT_EQ(QV::ResolveMissingFile(u"x/zzz.png", abs, u"", true), u"");
  EXPECT_EQ(QV::ResolveMissingFile(u"x/a.png", CArrayList<WString>(), reference, true), u"");
  // ".." above the top of the reference ends the walk.
  CArrayList<WString> up;
  up.Add(u"..\\..\\..\\..\\..\\..\\..\\..\\..\\..\\..\\..\\..\\..\\..\\..\\..\\..\\x");
  EXPECT_EQ(QV::ResolveMissingFile(u"a.png", up, u"rel\\scene.xyz", false), u"");
}

TEST_F(FileTreeTest, SearchLogWhenEnabled) {
  QV::CExternalFileSetting& s = QV::GetExternalFileSetting();
  const QV::CExternalFileSetting saved = s;
  s.ExportSearchProcess = true;
  s.ExportFile = QV::FromNativePath(m_dir / "search.log");
  QV::ResolveMissingFile(u"C:\\x\\a.png", CArrayList<WString>(), u"", false);
  CArrayList<WString> abs;
  abs.Add(m_root + u"/sub2");
  const WString hit = QV::ResolveMissingFile(u"C:\\x\\a.png", abs, u"", false);
  s = saved;
  const std::string root = QV::WideToUtf8(m_root);
  const std::string expected = std::string("Source file is : C:\\x\\a.png\n    Auto file is : a.png\n") +
                               "Source file is : C:\\x\\a.png\n    Auto file is : a.png\n" +
                               "    Search path is : " + root + "/sub2\n" +
                               "    Find from case 1 : " + QV::WideToUtf8(hit) + " Find count is : 1\n";
  EXPECT_EQ(ReadAll(m_dir / "search.log"), expected);
  // Off by default: nothing is written.
  EXPECT_FALSE(QV::CExternalFileSetting().ExportSearchProcess);
}

TEST_F(FileTreeTest, ExistenceSizesAndTimes) {
  EXPECT_TRUE(QV::FileExists(m_root + u"/sub1/"));  // a final separator is ignored
  EXPECT_TRUE(QV::FileExists(m_root + u"\\b.txt"));
  EXPECT_TRUE(QV::FileExists(m_root + u"/SUB2/c.png"));  // found again without case
  EXPECT_FALSE(QV::FileExists(m_root + u"/*.png"));  // wildcards are not patterns here
  EXPECT_FALSE(QV::FileExists(u""));
  EXPECT_TRUE(QV::FileExists(u"/"));
  EXPECT_TRUE(QV::PathExists(m_root + u"/a.png"));
  std::uint64_t size = 99;
  EXPECT_EQ(QV::GetFileSize(m_root + u"/b.txt", size), QV::QV_OK);
  EXPECT_EQ(size, 1u);
  size = 99;
  EXPECT_EQ(QV::GetFileSize(m_root + u"/none.txt", size), QV::QV_E_FILE_NOT_FOUND);
  EXPECT_EQ(size, 99u);
  EXPECT_GT(QV::GetFileModifiedTime(m_root + u"/b.txt"), 1600000000);
  EXPECT_EQ(QV::GetFileModifiedTime(m_root + u"/none.txt"), -1);
  EXPECT_TRUE(QV::IsSameName(u"Abc", u"Abc"));
  EXPECT_FALSE(QV::IsSameName(u"Abc", u"abc"));
  EXPECT_TRUE(QV::IsSameNameNoCase(u"Abc", u"aBC"));
  EXPECT_FALSE(QV::IsSameNameNoCase(u"Abc", u"Abcd"));
}

TEST_F(FileTreeTest, CopyCreateDeleteRename) {
  const WString a = m_root + u"/a.png", b = m_root + u"/b.txt", c = m_root + u"/copy.png";
  EXPECT_EQ(QV::CopyFileTo(a, c, false), QV::QV_OK);
  EXPECT_EQ(ReadAll(m_dir / "copy.png"), "A");
  EXPECT_EQ(QV::CopyFileTo(b, c, false), QV::QV_E_IO);  // exists, no overwrite
  EXPECT_EQ(ReadAll(m_dir / "copy.png"), "A");
  EXPECT_EQ(QV::CopyFileTo(b, c, true), QV::QV_OK);
  EXPECT_EQ(ReadAll(m_dir / "copy.png"), "B");
  EXPECT_EQ(QV::CopyFileTo(m_root + u"/none", c, true), QV::QV_E_IO);
  EXPECT_EQ(QV::CFileAccess().CopyFile(b, c, false), 80);
  if (::geteuid() != 0) {
    ::chmod((m_dir / "sub1").c_str(), 0555);
    EXPECT_EQ(QV::CopyFileTo(a, m_root + u"/sub1/x.png", false), QV::QV_E_ACCESS_DENIED);
    ::chmod((m_dir / "sub1").c_str(), 0755);
  }
  // Folders: all present, a new chain, a bare name.
  EXPECT_EQ(QV::CreateFolderPath(m_root + u"/sub1/deep/file.txt"), QV::QV_OK);
  EXPECT_EQ(QV::CreateFolderPath(m_root + u"/n1\\n2/n3/file.txt"), QV::QV_OK);
  EXPECT_TRUE(QV::FileExists(m_root + u"/n1/n2/n3"));
  EXPECT_FALSE(QV::FileExists(m_root + u"/n1/n2/n3/file.txt"));
  EXPECT_EQ(QV::CreateFolderPath(m_root + u"/m1/m2"), QV::QV_OK);  // a last part without '.' is a folder
  EXPECT_TRUE(QV::FileExists(m_root + u"/m1/m2"));
  EXPECT_EQ(QV::CreateFolderPath(u"file.txt"), QV::QV_E_FAIL);
  EXPECT_EQ(QV::CFileAccess().CreateFolder(m_root + u"/sub1"), 183);
  // Delete: a missing file is false; a file is removed; a folder only with the shell flag.
  EXPECT_FALSE(QV::DeleteFileOrFolder(m_root + u"/none.txt", false));
  EXPECT_FALSE(QV::DeleteFileOrFolder(m_root + u"/sub2", false));
  EXPECT_TRUE(QV::DeleteFileOrFolder(c, false));
  EXPECT_FALSE(QV::FileExists(c));
  EXPECT_TRUE(QV::DeleteFileOrFolder(m_root + u"/sub2", true));
  EXPECT_FALSE(QV::FileExists(m_root + u"/sub2"));
  // Rename does not replace an existing target.
  EXPECT_FALSE(QV::RenameFile(a, b));
  EXPECT_EQ(ReadAll(m_dir / "b.txt"), "B");
  EXPECT_TRUE(QV::RenameFile(a, m_root + u"/moved.png"));
  EXPECT_FALSE(QV::FileExists(a));
  EXPECT_FALSE(QV::RenameFile(a, m_root + u"/again.png"));
}

TEST_F(FileTreeTest, WriteAndOpen) {
  const WString target = m_root + u"/out.bin";
  EXPECT_EQ(QV::WriteBytesToFile(target, "xyz", 3), QV::QV_OK);
  EXPECT_EQ(ReadAll(m_dir / "out.bin"), "xyz");
  EXPECT_EQ(QV::WriteBytesToFile(target, "ab", 2), QV::QV_OK);  // truncates
  EXPECT_EQ(ReadAll(m_dir / "out.bin"), "ab");
  EXPECT_EQ(QV::WriteBytesToFile(m_root + u"/missing/out.bin", "ab", 2), QV::QV_E_IO);
  struct stat st;
  ASSERT_EQ(::stat((m_dir / "out.bin").c_str(), &st), 0);
  EXPECT_NE(st.st_mode & 0044, 0u);  // not left private like a temporary file
  std::FILE* f = nullptr;
  EXPECT_EQ(QV::OpenFileAnsiPath(target, f, "rb"), QV::QV_OK);
  ASSERT_NE(f, nullptr);
  std::fclose(f);
  // A name the code page cannot hold does not open through the ANSI path.
  m_dir.Write("\xE2\x82\xAC-\xC4\x80.txt", "x");  // euro sign and A-macron
  f = nullptr;
  EXPECT_EQ(QV::OpenFileAnsiPath(m_root + u"/\u20ac-\u0100.txt", f, "rb"), QV::QV_E_INVALID_ARG);
  EXPECT_EQ(f, nullptr);
  std::FILE* w = QV::OpenFileWide(m_root + u"/\u20ac-\u0100.txt", "rb");
  ASSERT_NE(w, nullptr);
  std::fclose(w);
  w = QV::OpenFileWide(m_root + u"/B.TXT", "rb");  // found again without case
  ASSERT_NE(w, nullptr);
  std::fclose(w);
  EXPECT_EQ(QV::OpenFileWide(m_root + u"/sub1", "rb"), nullptr);
}

// The settings read their four keys; the log file defaults to the temporary
// folder, never to a fixed drive path.
TEST(FileUtilTest, ExternalFileSettingsDefaults) {
  QV::CExternalFileSetting s;
  std::vector<WString> asked;
  s.ReadSettings(
      [&](const WString& section, const WString& key, bool def) {
        asked.push_back(section + u"/" + key);
        return def;
      },
      [&](const WString& section, const WString& key, const WString& def) {
        asked.push_back(section + u"/" + key);
        return def;
      });
  EXPECT_EQ(asked, (std::vector<WString>{u"ExternalFileManager/ExportSearchProcess", u"ExternalFileManager/ExportFile",
                                         u"ExternalFileManager/EnableOptimizePathSearch",
                                         u"ExternalFileManager/RecordFoundPathFromSearchFile"}));
  WString temp;
  QV::GetTempFolder(temp);
  EXPECT_EQ(s.ExportFile, temp + u"ExternalFileSearchProcess.txt");
  EXPECT_FALSE(s.ExportSearchProcess);
  EXPECT_TRUE(s.EnableOptimizePathSearch);
  EXPECT_TRUE(s.RecordFoundPathFromSearchFile);
  // An empty log path drops the text quietly.
  s.ExportFile.clear();
  s.AppendSearchLog(u"dropped\n");
}

TEST(FileUtilTest, ModuleAndTempFolders) {
  const WString exeFolder = QV::GetModuleFolderPath(u"");
  ASSERT_FALSE(exeFolder.empty());
  EXPECT_EQ(exeFolder.back(), u'/');
  EXPECT_TRUE(QV::FileExists(exeFolder + u"test_foundation_files"));
  EXPECT_EQ(QV::GetModuleFolderPath(u"data/x.ini"), exeFolder + u"data/x.ini");
  WString temp;
  QV::GetTempFolder(temp);
  ASSERT_FALSE(temp.empty());
  EXPECT_EQ(temp.back(), u'/');
  EXPECT_TRUE(QV::FileExists(temp));
}

}  // namespace
