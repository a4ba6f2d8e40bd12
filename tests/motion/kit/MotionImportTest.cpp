// The embedded capture of an older motion file goes back to a file of its
// own, named after the capture kind, in the folder given.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>

#include "qv/foundation/Path.h"
#include "qv/motion/MotionImport.h"
#include "qv/object/RawData.h"
#include "qv/persistence/Stream.h"
#include "qv/scene/Node.h"

namespace QV {
namespace {

namespace fs = std::filesystem;

// Runs the motion import on a stream built in memory and checks the file it writes, the path and
// kind it hands back, and the refusals. Capture supplies the stream: a plain node as first root,
// then an info record whose next link leads to the record with the file bytes. The tests vary the
// info words, that link and the target folder, and Contents reads the written file back for
// comparison.
struct Capture {
  CStream Stream;
  CPointer<CRawData> Info{new CRawData}, File{new CRawData};
  Capture(std::vector<std::int32_t> info, bool withFile) {
    CPointer<CBase> root;
    CNode::CreateInstance(root);
    Stream.AddRootNode(root.Get());
    Info->SetName(u"MotionInfo");
    // An empty vector leaves the record without bytes, which the refusal test needs; otherwise the
    // size is four bytes per word, so two words give 8.
    if (!info.empty()) Info->SetBytes(info.size() * 4, info.data());
    File->SetName(u"MotionFile");
    File->SetBytes(7, "CAPTURE");
    // The file record is not a root of its own, so this link is the one way the stream leads to
    // it.
    if (withFile) Info->SetNextLink(File.Get());
    Stream.AddRootNode(Info.Get());
  }
};

std::string Contents(const WString& path) {
  std::ifstream in(ToNativePath(path), std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(MotionImport, WritesTheCaptureUnderItsKindsExtension) {
  // The process id keeps test runs going on at the same time out of each other's folder.
  const fs::path folder = fs::temp_directory_path() / ("qv-motion-import-" + std::to_string(::getpid()));
  fs::remove_all(folder);
  fs::create_directories(folder);
  const WString wideFolder = FromNativePath(folder.string());
  struct Case {
    std::int32_t Kind;
    const char* Extension;
    int KindAfter;
  };
  // Kind 7 has no extension of its own and gets .err; its expected 4 is the value kind starts with
  // below.
  for (const Case& c : {Case{1, ".cha", 1}, Case{2, ".chb", 2}, Case{3, ".htr", 3}, Case{7, ".err", 4}}) {
    Capture capture({3, c.Kind}, true);  // the first word is not the kind
    WString path = u"in.kzMotion";
    int kind = 4;
    // The same string goes in as input path and as output, so the input has to be used before the
    // result overwrites it.
    ASSERT_EQ(ImportMotionFileByExtension(capture.Stream, path, wideFolder, path, kind), QV_OK) << c.Kind;
    EXPECT_EQ(kind, c.KindAfter);
    const fs::path written(ToNativePath(path));
    EXPECT_EQ(written.parent_path(), folder);
    EXPECT_EQ(written.extension(), c.Extension);
    EXPECT_EQ(written.filename().string().rfind("Motiontemp", 0), 0u);
    EXPECT_EQ(Contents(path), "CAPTURE");
  }
  // Two imports of one capture never share a file.
  Capture again({0, 3}, true);
  WString first, second;
  int kind = 0;
  ASSERT_EQ(ImportMotionFileByExtension(again.Stream, first, wideFolder, first, kind), QV_OK);
  ASSERT_EQ(ImportMotionFileByExtension(again.Stream, second, wideFolder, second, kind), QV_OK);
  EXPECT_NE(first, second);
  fs::remove_all(folder);
}

TEST(MotionImport, RefusesMissingRecordsAndNoFolder) {
  struct Case {
    std::vector<std::int32_t> Info;
    bool File;
    const char16_t* Folder;
    Result Answer;
  };
  const std::vector<Case> cases = {
      {{}, true, u"/tmp", QV_E_CONTROL_MISSING},    // info without bytes
      {{3}, true, u"/tmp", QV_E_CONTROL_MISSING},   // no room for the kind
      {{0, 3}, false, u"/tmp", QV_E_CONTROL_MISSING},
      {{0, 3}, true, u"", QV_E_IO},
      {{0, 3}, true, u"/no/such/folder", QV_E_IO},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    Capture capture(cases[i].Info, cases[i].File);
    // Both outputs start with marker values, so the checks below show that a refused import leaves
    // them alone.
    WString path = u"kept";
    int kind = 9;
    EXPECT_EQ(ImportMotionFileByExtension(capture.Stream, path, cases[i].Folder, path, kind), cases[i].Answer)
        << "case " << i;
    EXPECT_EQ(path, u"kept");
    EXPECT_EQ(kind, 9);
  }
}

}  // namespace
}  // namespace QV
