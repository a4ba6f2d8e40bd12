// Safe saving: the old file survives every failure, and no temporary file
// is left behind.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "qv/persistence/SafeSave.h"

namespace QV {
namespace {

namespace fs = std::filesystem;

// Widens the path one char at a time, which gives the right text only for ASCII paths; a
// multi-byte character would come out as several separate units.
WString W(const fs::path& p) {
  const std::string s = p.string();
  return WString(s.begin(), s.end());
}

// A file that cannot be opened gives an empty string, so a missing target shows up as a failed
// text comparison.
std::string ReadAll(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

// SetUp gives each test a folder holding exactly one file, so an entry count above the expected
// one means a save left something behind.
class SafeSaveTest : public testing::Test {
protected:
  void SetUp() override {
    // The process id keeps test processes that run at the same time out of each other's folders.
    dir_ = fs::path(testing::TempDir()) / ("qv_safesave_" + std::to_string(::getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    target_ = dir_ / "scene.kzAvatar";
    // The unnamed stream is destroyed at the end of this statement, so the text is flushed and
    // closed before a test touches the file.
    std::ofstream(target_, std::ios::binary) << "old content";
  }
  void TearDown() override {
    // Entries cannot be removed from a folder without write permission, so it is given back first
    // in case a test stopped while the folder was read-only.
    fs::permissions(dir_, fs::perms::owner_all, fs::perm_options::add);
    fs::remove_all(dir_);
  }
  std::size_t EntryCount() const {
    return static_cast<std::size_t>(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()));
  }
  // Static, so that callbacks which capture nothing can call it.
  static Result WriteText(CFileIo& file, const std::string& text) {
    return file.Write(text.data(), text.size(), nullptr);
  }

  fs::path dir_;
  fs::path target_;
};

TEST_F(SafeSaveTest, ReplacesTheTargetAndKeepsItsPermissions) {
  // Under the common umask 022 a newly made file gets 0644, so finding 0640 afterwards shows that
  // the mode was carried over from the old file.
  fs::permissions(target_, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  ASSERT_EQ(SafeSaveFile(W(target_), [](CFileIo& f) { return WriteText(f, "new content"); }), QV_OK);
  EXPECT_EQ(ReadAll(target_), "new content");
  EXPECT_EQ(EntryCount(), 1u);
  EXPECT_EQ(fs::status(target_).permissions(),
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);

  // Here there is no old file to replace or to take permissions from; the save must simply create
  // one.
  const fs::path fresh = dir_ / "fresh.bin";
  ASSERT_EQ(SafeSaveFile(W(fresh), [](CFileIo& f) { return WriteText(f, "x"); }), QV_OK);
  EXPECT_EQ(ReadAll(fresh), "x");
  EXPECT_EQ(EntryCount(), 2u);

  // A target without an extension is a file like any other, and a target
  // named with backslashes is the same file.
  const fs::path bare = dir_ / "noextension";
  std::ofstream(bare) << "old";
  ASSERT_EQ(SafeSaveFile(W(bare), [](CFileIo& f) { return WriteText(f, "replaced"); }), QV_OK);
  EXPECT_EQ(ReadAll(bare), "replaced");
  WString backslashed = W(bare);
  // A backslash is an ordinary name character on POSIX. Taken literally, the whole path would name
  // one odd file in the working folder, and the real target would still hold "replaced".
  for (char16_t& c : backslashed)
    if (c == u'/') c = u'\\';
  ASSERT_EQ(SafeSaveFile(backslashed, [](CFileIo& f) { return WriteText(f, "again"); }), QV_OK);
  EXPECT_EQ(ReadAll(bare), "again");
  EXPECT_EQ(EntryCount(), 3u);
}

TEST_F(SafeSaveTest, FailuresLeaveTheOldFileAndNoTemporaryFile) {
  struct Case {
    const char* what;
    // Runs just before the save and sets up the condition that makes it fail.
    std::function<void()> prepare;
    Result expected;
  };
  const Case cases[] = {
      {"the write fails", [] {}, QV_E_ID_TAKEN},
      {"read-only target", [&] { fs::permissions(target_, fs::perms::owner_read); }, QV_E_ACCESS_DENIED},
      {"read-only folder",
       [&] { fs::permissions(dir_, fs::perms::owner_read | fs::perms::owner_exec); }, QV_E_ACCESS_DENIED},
  };
  for (const Case& c : cases) {
    c.prepare();
    const Result r = SafeSaveFile(W(target_), [&](CFileIo& f) {
      QV_TRY(WriteText(f, "partial"));
      // Only the first case fails inside the callback, after bytes were already written. In the
      // others the callback reports success, so the error has to come from the save itself.
      return c.expected == QV_E_ID_TAKEN ? QV_E_ID_TAKEN : QV_OK;
    });
    EXPECT_EQ(r, c.expected) << c.what;
    // Both permissions are restored on every pass, so the read-only folder case is not refused
    // merely because the target is still read-only from the case before.
    fs::permissions(dir_, fs::perms::owner_all, fs::perm_options::add);
    fs::permissions(target_, fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(ReadAll(target_), "old content") << c.what;
    EXPECT_EQ(EntryCount(), 1u) << c.what;
  }
  // A target that is a folder, an empty path, a folder that does not exist.
  EXPECT_EQ(SafeSaveFile(W(dir_), [](CFileIo&) { return QV_OK; }), QV_E_IO);
  EXPECT_EQ(SafeSaveFile(u"", [](CFileIo&) { return QV_OK; }), QV_E_INVALID_ARG);
  EXPECT_EQ(SafeSaveFile(W(dir_ / "none" / "x.bin"), [](CFileIo&) { return QV_OK; }), QV_E_IO);
}

TEST_F(SafeSaveTest, CrashBeforeTheRenameLeavesTheOldFile) {
  // The child performs the save up to the point of the crash, and the parent then looks at what is
  // left on disk.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  // A failed assertion in the child would not reach the parent's test result, so the child answers
  // through its exit code: 2 for Begin, 3 for the write or sync, 0 when the crash point was
  // reached.
  if (child == 0) {
    CSafeSave save;
    if (Failed(save.Begin(W(target_)))) ::_exit(2);
    const std::string text = "new content that never lands";
    if (Failed(save.File().Write(text.data(), text.size(), nullptr)) || Failed(save.File().Sync())) ::_exit(3);
    ::_exit(0);  // dies before Commit, without running any cleanup
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  // The exit code has a meaning only after a normal exit; a child killed by a signal stops the
  // test here.
  ASSERT_TRUE(WIFEXITED(status));
  ASSERT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(ReadAll(target_), "old content");
  // The leftover temporary file has a name of its own and does not stop the
  // next save.
  EXPECT_EQ(EntryCount(), 2u);
  ASSERT_EQ(SafeSaveFile(W(target_), [](CFileIo& f) { return WriteText(f, "next"); }), QV_OK);
  EXPECT_EQ(ReadAll(target_), "next");
}

TEST_F(SafeSaveTest, BareNameSavesInTheWorkingFolder) {
  const fs::path before = fs::current_path();
  fs::current_path(dir_);
  const Result r = SafeSaveFile(u"bare.bin", [](CFileIo& f) { return WriteText(f, "here"); });
  // The working folder goes back before the first assertion, because ASSERT_EQ leaves the test at
  // once and TearDown then deletes the folder.
  fs::current_path(before);
  ASSERT_EQ(r, QV_OK);
  EXPECT_EQ(ReadAll(dir_ / "bare.bin"), "here");
  // A bare name has an empty folder part; joining that with a slash would have aimed the save at
  // the root folder.
  EXPECT_FALSE(fs::exists("/bare.bin"));
  EXPECT_EQ(EntryCount(), 2u);
}

}  // namespace
}  // namespace QV
