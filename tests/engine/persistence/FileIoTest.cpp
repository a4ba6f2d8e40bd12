// The file buffer and the name-to-file storage over real files in a
// temporary folder.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "qv/persistence/FileIo.h"

namespace QV {
namespace {

namespace fs = std::filesystem;

// Gives each test an empty folder of its own, named by process id, and removes it afterwards.
class FileIoTest : public testing::Test {
protected:
  void SetUp() override {
    dir_ = fs::path(testing::TempDir()) / ("qv_fileio_" + std::to_string(::getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  // Byte i holds i % 251, so a byte read back tells its offset. With 251 rather than 256 the
  // pattern does not repeat at block sizes such as 256 or 1024, where a wrong offset could
  // otherwise go unseen.
  WString Make(const std::string& name, std::size_t size) {
    std::ofstream f(dir_ / name, std::ios::binary);
    for (std::size_t i = 0; i < size; ++i) f.put(static_cast<char>(i % 251));
    return W(dir_ / name);
  }
  static WString W(const fs::path& p) {
    const std::string s = p.string();
    return WString(s.begin(), s.end());  // the temporary folder is ASCII
  }

  fs::path dir_;
};

TEST_F(FileIoTest, OpenErrors) {
  CFileIo file;
  // A null name, a missing file and a folder each give their own error code, and after all three
  // the object is still closed.
  EXPECT_EQ(file.Open(nullptr), QV_E_INVALID_ARG);
  EXPECT_EQ(file.Open(W(dir_ / "missing.bin")), QV_E_FILE_NOT_FOUND);
  EXPECT_EQ(file.Open(W(dir_)), QV_E_IO);  // a folder is no file
  EXPECT_FALSE(file.IsOpen());
}

TEST_F(FileIoTest, ReadSkipAndPositionsRelativeToTheBase) {
  const WString path = Make("data.bin", 2000);
  CFileIo file;
  ASSERT_EQ(file.Open(path), QV_OK);
  EXPECT_EQ(file.GetSize(), 2000u);
  EXPECT_TRUE(file.Exists(path));
  WString folder;
  EXPECT_EQ(file.GetFolder(folder), QV_OK);
  EXPECT_EQ(folder, W(dir_));

  std::uint8_t b[4] = {};
  // The refused read must not move the position: the next one still starts at 0, so its last byte
  // is 3.
  EXPECT_EQ(file.Read(b, 3, 4, nullptr), QV_E_INVALID_ARG);  // destination too small
  ASSERT_EQ(file.Read(b, 4, 4, nullptr), QV_OK);
  EXPECT_EQ(b[3], 3);
  // 4 bytes read plus 996 skipped gives 1000, where the file holds 1000 % 251 = 247.
  ASSERT_EQ(file.Skip(996), QV_OK);
  EXPECT_EQ(file.GetPosition(), 1000u);
  ASSERT_EQ(file.Read(b, 1, 1, nullptr), QV_OK);
  EXPECT_EQ(b[0], 1000 % 251);

  // From here positions count from file offset 1000. The size is set to match, as 2000 - 1000 =
  // 1000 bytes remain.
  ASSERT_EQ(file.SetBase(1000), QV_OK);
  file.SetSize(1000);
  EXPECT_EQ(file.SetPosition(0), 0);
  EXPECT_EQ(file.GetPosition(), 0u);
  ASSERT_EQ(file.Read(b, 1, 1, nullptr), QV_OK);
  EXPECT_EQ(b[0], 1000 % 251) << "position 0 is file offset 1000";

  // Two bytes are left before the size of 1000, so both the read of 4 and the skip of 3 fail.
  EXPECT_EQ(file.SetPosition(998), 0);
  EXPECT_EQ(file.Read(b, 4, 4, nullptr), QV_E_ID_TAKEN) << "short read past the size";
  EXPECT_EQ(file.Skip(3), QV_E_ID_TAKEN);
  EXPECT_EQ(file.Close(), QV_OK);
  EXPECT_EQ(file.GetSize(), 0u);
}

TEST_F(FileIoTest, SubBufferIsACopyAndPositionIsKept) {
  const WString path = Make("sub.bin", 300);
  CFileIo file;
  ASSERT_EQ(file.Open(path), QV_OK);
  ASSERT_EQ(file.Skip(7), QV_OK);
  // Takes the 50 bytes from offset 100, so the first byte of the copy is 100. The file's own
  // position stays at 7.
  TIoRef<CIoBuffer> sub = file.CreateSubBuffer(100, 50);
  ASSERT_TRUE(sub);
  EXPECT_EQ(sub->GetSize(), 50u);
  std::uint8_t b = 0;
  ASSERT_EQ(sub->Read(&b, 1, 1, nullptr), QV_OK);
  EXPECT_EQ(b, 100);
  EXPECT_EQ(file.GetPosition(), 7u);
  ASSERT_EQ(file.Read(&b, 1, 1, nullptr), QV_OK);
  EXPECT_EQ(b, 7);
  // 290 + 11 = 301 is one byte more than the file has, so the result is an empty reference and not
  // a shorter buffer.
  EXPECT_FALSE(file.CreateSubBuffer(290, 11)) << "bytes past the end are not made up";
}

TEST_F(FileIoTest, WriteCountsBytes) {
  CFileIo file;
  const WString path = W(dir_ / "out.bin");
  ASSERT_EQ(file.OpenForWrite(path), QV_OK);
  const char text[] = "abcdef";
  ASSERT_EQ(file.Write(text, 6, nullptr), QV_OK);
  EXPECT_EQ(file.Write(nullptr, 1, nullptr), QV_E_INVALID_ARG);
  // The array has seven bytes with its terminator, but six were asked for; the refused write adds
  // nothing.
  EXPECT_EQ(file.GetWritten(), 6u);
  // Closed before the size on disk is checked, so buffered bytes are written out by then.
  ASSERT_EQ(file.Close(), QV_OK);
  EXPECT_EQ(fs::file_size(dir_ / "out.bin"), 6u);
  EXPECT_EQ(file.OpenForWrite(W(dir_ / "no" / "such" / "folder.bin")), QV_E_IO);
}

TEST_F(FileIoTest, MassStorageOpensPlainFilesAndContainerEntries) {
  Make("pack.bin", 1000);
  Make("loose.bin", 10);
  Make("Upper.bin", 10);
  // The plain pointer gives access to the methods of the derived class, while hold owns the object
  // through its base type.
  auto* storage = new CFileMassStorage();
  TIoRef<CMassStorage> hold = TIoRef<CMassStorage>::Adopt(storage);
  storage->SetBaseFolder(W(dir_));
  storage->SetContainerFile(u"pack.bin");
  // The entry is offset 200 and length 64 within pack.bin.
  storage->AddEntry(u"Textures/Skin.PNG", {200, 64});
  storage->AddEntry(u"empty.bin", {0, 0});
  EXPECT_EQ(storage->GetEntryCount(), 2u);
  EXPECT_EQ(storage->MakePath(nullptr), u"");
  // The cast gives the temporary string an address to pass; it lives until the end of the full
  // expression, long enough for the call.
  EXPECT_EQ(storage->MakePath(&static_cast<const WString&>(WString(u"a.bin"))), W(dir_ / "a.bin"));

  TIoRef<CFileIo> handle;
  ASSERT_EQ(storage->Open(u"textures/skin.png", handle), QV_OK);
  EXPECT_EQ(handle->GetSize(), 64u);
  std::uint8_t b = 0;
  ASSERT_EQ(handle->Read(&b, 1, 1, nullptr), QV_OK);
  // Position 0 of the handle is offset 200 of the container, and the pattern there is 200.
  EXPECT_EQ(b, 200);
  EXPECT_EQ(storage->GetItemSize(u"TEXTURES/skin.png"), 64u);

  ASSERT_EQ(storage->Open(u"nothing.bin", handle), QV_E_FILE_NOT_FOUND);
  EXPECT_EQ(handle->GetSize(), 64u) << "a failed open keeps the previous handle";
  ASSERT_EQ(storage->Open(u"Upper.bin", handle), QV_OK) << "lower-cased, then found without regard to case";
  ASSERT_EQ(storage->Open(u"LOOSE.bin", handle), QV_OK);
  EXPECT_EQ(handle->GetSize(), 10u);
  // Not an entry, so the size comes from the plain file; a name found nowhere gives 0.
  EXPECT_EQ(storage->GetItemSize(u"loose.bin"), 10u);
  EXPECT_EQ(storage->GetItemSize(u"none.bin"), 0u);
  EXPECT_EQ(storage->Close(handle.Get()), QV_OK);
  EXPECT_EQ(storage->Close(nullptr), QV_E_BAD_DATA);
}

}  // namespace
}  // namespace QV
