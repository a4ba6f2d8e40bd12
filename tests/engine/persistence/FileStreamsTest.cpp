// Whole streams over files: load, safe save, and the bytes on disk checked
// by independent tools (md5sum for the digest, xz for the packed body).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "qv/object/ClassCreator.h"
#include "qv/object/RawData.h"
#include "qv/persistence/ContentInspector.h"
#include "qv/foundation/FileUtil.h"
#include "qv/persistence/FileStreams.h"
#include "qv/persistence/QVLzma.h"
#include "qv/persistence/Stream.h"
#include "qv/uniqueid/UniqueId.h"
#include "qvtest/Needs.h"

namespace QV {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

// Scenes are written to files, loaded, saved again and compared byte for byte, and the stored
// digest and packed body are then checked by programs that share no code with the writer. The
// fixture gives each process its own directory, and Fill puts the same records into a stream for
// the plain and the compressed pass. The other tests check which error code a refused read or
// write returns, and that a refusal leaves the stream's root or the old target file as it was.
WString W(const fs::path& p) {
  const std::string s = p.string();
  return WString(s.begin(), s.end());
}

// A file that cannot be opened gives an empty vector, the same as an empty file.
Bytes ReadFile(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  return Bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

// The temporary stream is closed at the end of the statement, so the bytes can be read by another
// program once this returns. An existing file is replaced.
void WriteFile(const fs::path& p, const Bytes& b) {
  std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
}

// Returns standard output with its final newline, so callers compare against text ending in "\n".
// Longer output is joined from pieces of up to 255 characters.
std::string Shell(const std::string& command) {
  std::string out;
  if (FILE* p = ::popen(command.c_str(), "r")) {
    char buf[256];
    while (std::fgets(buf, sizeof buf, p)) out += buf;
    ::pclose(p);
  }
  return out;
}

class FileStreamsTest : public testing::Test {
protected:
  void SetUp() override {
    // A function-local static is initialised once per process, so the creator lists are registered
    // once however many tests use the fixture.
    static bool creators = [] { RegisterCreatorLists(); return true; }();
    (void)creators;
    // The process id keeps parallel runs apart. Ids are reused, though, so whatever an earlier run
    // left under this name is cleared first.
    dir_ = fs::path(testing::TempDir()) / ("qv_filestreams_" + std::to_string(::getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override {
    // After a failure the files stay on disk so that they can be examined.
    if (!HasFailure()) fs::remove_all(dir_);
  }

  // A root with two custom-data records, and one record in each list, made
  // in the order a load makes them so that ids come out the same.
  void Fill(CStream& s, bool compressed) {
    // The order of these two declarations fixes the ids, not the order of the Add calls below.
    // Moving a record changes the saved bytes of the first file but not of the reloaded one.
    CPointer<CRawData> tabled(new CRawData), info(new CRawData);
    CPointer<CRawData> root(new CRawData), a(new CRawData), b(new CRawData);
    tabled->SetName(u"tabled");
    root->SetName(u"Root");
    std::vector<std::uint8_t> text(3000);
    // The pattern has 15 characters, so i % 15 stays short of the terminating zero, and its 200
    // repeats give the codec something to shrink.
    for (std::size_t i = 0; i < text.size(); ++i) text[i] = static_cast<std::uint8_t>("node mesh bone "[i % 15]);
    a->SetName(u"A");
    a->SetBytes(text.size(), text.data());
    b->SetName(u"B");
    b->SetBytes(3, "xyz");
    info->SetName(u"info");
    info->SetBytes(2, "ok");
    root->AddCustomData(a.Get());
    root->AddCustomData(b.Get());
    s.AddRootNode(root.Get());
    s.AddExtendInfo(info.Get());
    s.AddObject(tabled.Get());
    s.SetCompressed(compressed);
    if (compressed) {
      TIoRef<CQVLzma> codec = TIoRef<CQVLzma>::Adopt(new CQVLzma);
      s.SetLzma(codec.Get());
    }
  }

  fs::path dir_;
};

TEST_F(FileStreamsTest, SaveLoadSaveIsByteStableAndToolsAgree) {
  QV_NEED(qvtest::MissingTool(qvtest::kMd5sum));
  QV_NEED(qvtest::MissingTool(qvtest::kXz));
  for (bool compressed : {false, true}) {
    SCOPED_TRACE(compressed ? "compressed" : "plain");
    const fs::path first = dir_ / (compressed ? "first_c.kzAvatar" : "first.kzAvatar");
    const fs::path second = dir_ / (compressed ? "second_c.kzAvatar" : "second.kzAvatar");
    // Numbering restarts here and again before the load, so both graphs get the same ids;
    // otherwise the two files would differ.
    ResetUniqueIDs(1);
    CStream out;
    Fill(out, compressed);
    ASSERT_EQ(WriteStreamToFile(out, W(first), kStreamAllSections, nullptr), QV_OK);
    WString folder;
    EXPECT_EQ(out.GetFolder(folder), QV_E_INVALID_ARG) << "the stream keeps no file buffer";

    ResetUniqueIDs(1);
    CStream in;
    TIoRef<CQVLzma> codec = TIoRef<CQVLzma>::Adopt(new CQVLzma);
    in.SetLzma(codec.Get());
    const WString path = W(first);
    ASSERT_EQ(ReadStreamFromFile(in, &path, 0, kStreamAllSections, nullptr), QV_OK);
    EXPECT_EQ(static_cast<std::int64_t>(in.GetUserContext()), GetFileModifiedTime(path));
    // Rules out a match in which both times are zero or an error value.
    EXPECT_GT(static_cast<std::int64_t>(in.GetUserContext()), 0);
    ASSERT_EQ(in.GetRootNodeCount(), 1u);
    EXPECT_EQ(in.GetRootNode(0)->NameRef(), u"Root");
    in.SetCompressed(compressed);
    ASSERT_EQ(WriteStreamToFile(in, W(second), kStreamAllSections, nullptr), QV_OK);
    const Bytes bytes = ReadFile(first);
    const Bytes again = ReadFile(second);
    ASSERT_EQ(again.size(), bytes.size());
    // Comparing the offset of the first difference makes a failure print that offset instead of
    // two whole files. The sizes are asserted first because this form of mismatch does not check
    // the end of the second range.
    EXPECT_EQ(std::mismatch(again.begin(), again.end(), bytes.begin()).first - again.begin(),
              static_cast<long>(again.size()));

    // The digest text is the md5sum of the covered body bytes.
    SInspection report;
    ASSERT_EQ(InspectContent(bytes.data(), bytes.size(), report), QV_OK) << report.error;
    ASSERT_TRUE(report.objectsDigest.present);
    // Skips the four-byte size in front of the body. The 32 characters cut from the end of the
    // file are the digest text, which does not cover itself.
    const std::size_t bodyAt = report.objects.offset + 4;
    WriteFile(dir_ / "body.bin", Bytes(bytes.begin() + static_cast<long>(bodyAt), bytes.end() - 32));
    EXPECT_EQ(Shell(std::string(qvtest::kMd5sum.Path) + " '" + (dir_ / "body.bin").string() + "' | cut -c1-32"),
              report.objectsDigest.stored + "\n");
    if (compressed) {
      const std::string unpacked =
          Shell(std::string(qvtest::kXz.Path) + " --format=lzma -d -c '" + (dir_ / "body.bin").string() + "' | wc -c");
      EXPECT_EQ(std::stoull(unpacked), report.unpackedSize);
    }
  }
}

TEST_F(FileStreamsTest, ReadRefusals) {
  CStream s;
  CPointer<CRawData> keep(new CRawData);
  s.AddRootNode(keep.Get());
  EXPECT_EQ(ReadStreamFromFile(s, nullptr, 0, kStreamAllSections, nullptr), QV_E_INVALID_ARG);
  const WString missing = W(dir_ / "missing.kzAvatar");
  EXPECT_EQ(ReadStreamFromFile(s, &missing, 0, kStreamAllSections, nullptr), QV_E_FILE_NOT_FOUND);
  EXPECT_EQ(s.GetRootNodeCount(), 1u) << "the read pass never ran";
  const WString folder = W(dir_);
  // A directory exists but cannot be read as a file, hence a different code from the missing path.
  EXPECT_EQ(ReadStreamFromFile(s, &folder, 0, kStreamAllSections, nullptr), QV_E_IO);
  WriteFile(dir_ / "junk.bin", Bytes(40, 'j'));
  const WString junk = W(dir_ / "junk.bin");
  EXPECT_EQ(ReadStreamFromFile(s, &junk, 0, kStreamAllSections, nullptr), QV_E_BAD_DATA);
}

TEST_F(FileStreamsTest, FailedWritePassLeavesTheOldFile) {
  const fs::path target = dir_ / "scene.kzAvatar";
  WriteFile(target, Bytes{'o', 'l', 'd'});
  CStream s;
  CPointer<CRawData> root(new CRawData);
  s.AddRootNode(root.Get());
  s.SetCompressed(true);  // and no codec: the write pass fails
  EXPECT_EQ(WriteStreamToFile(s, W(target), kStreamAllSections, nullptr), QV_E_INVALID_ARG);
  EXPECT_EQ(ReadFile(target), (Bytes{'o', 'l', 'd'}));
  // A single entry means the failed save left no temporary file beside the target.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 1);
}

}  // namespace
}  // namespace QV
