// Opening content files and the small queries on file names and content.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "qv/object/ClassCreator.h"
#include "qv/object/RawData.h"
#include "qv/object/SmallRecords.h"
#include "qv/persistence/ContentFiles.h"
#include "qv/persistence/ContentNodes.h"
#include "qv/persistence/ContentPackage.h"
#include "qv/persistence/FileStreams.h"
#include "qv/persistence/Stream.h"
#include "qv/scene/Node.h"
#include "qv/scene/SceneClasses.h"

namespace QV {
namespace {

namespace fs = std::filesystem;

// Gives each test an empty directory of its own and registers the creators and scene classes that
// loading needs.
class ContentFilesTest : public testing::Test {
protected:
  void SetUp() override {
    // SetUp runs before each test, but the static initialiser registers the classes just once per
    // process.
    static bool once = [] {
      RegisterCreatorLists();
      RegisterSceneClasses();
      return true;
    }();
    (void)once;
    // The process id keeps test programs running side by side out of each other's files. Clearing
    // first removes what an interrupted run with the same id may have left.
    dir_ = fs::path(testing::TempDir()) / ("qv_contentfiles_" + std::to_string(::getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  WString Path(const char* name) const {
    const std::string s = (dir_ / name).string();
    // Each char becomes one char16_t, which is a correct conversion for ASCII paths.
    return WString(s.begin(), s.end());
  }
  // A file whose version record says appVersion (none for a negative value).
  WString SaveWithVersion(const char* name, std::int64_t appVersion) {
    CStream s;
    CPointer<CNode> root(new CNode);
    s.AddRootNode(root.Get());
    CPointer<CVersionData> record(new CVersionData);
    // For a negative version the record is never added to the stream, so the file is written
    // without one.
    if (appVersion >= 0) {
      record->SetName(u"FileAppVersion");
      record->SetApp(u"Older", static_cast<std::int32_t>(appVersion));
      s.AddExtendInfo(record.Get());
    }
    const WString path = Path(name);
    // EXPECT is used because a gtest ASSERT can only return from a void function, and this one
    // returns the path.
    EXPECT_EQ(WriteStreamToFile(s, path, kPackageSaveFlags, nullptr), QV_OK);
    return path;
  }
  fs::path dir_;
};

TEST(ContentFileNames, MotionFileKinds) {
  struct Case {
    const char16_t* name;
    int kind;
  };
  // The kind depends on the extension alone, ignoring case: 0 for motion and pose files, 1 to 3
  // for .cha, .chb and .htr, 4 for the rest. A dot in a folder name does not count, so
  // "dir.kzmotion/file" gives 4.
  for (const Case& c : {Case{u"walk.tlr", 0}, Case{u"a/b/Run.KzMotion", 0}, Case{u"x.qvmotion", 0},
                        Case{u"p.kzpose", 0}, Case{u"p.QVPOSE", 0}, Case{u"cap.cha", 1}, Case{u"cap.ChB", 2},
                        Case{u"CAP.HTR", 3}, Case{u"clip.bvh", 4}, Case{u"noextension", 4}, Case{u"", 4},
                        Case{u"dir.kzmotion/file", 4}}) {
    EXPECT_EQ(GetMotionFileKind(c.name), c.kind) << std::string(c.name, c.name + std::char_traits<char16_t>::length(c.name));
  }
  EXPECT_TRUE(IsQvMotionFile(u"m.QvMotion"));
  EXPECT_FALSE(IsQvMotionFile(u"m.kzmotion"));
}

TEST(ContentFileNames, IndexedNames) {
  WString base;
  std::uint32_t number = 0;
  ASSERT_EQ(ParseIndexedName(u"Hand(12)", base, number), QV_OK);
  EXPECT_EQ(base, u"Hand");
  EXPECT_EQ(number, 12u);
  // The split is at the last opening parenthesis, so "a(b)(7)" gives base "a(b)" and number 7.
  ASSERT_EQ(ParseIndexedName(u"a(b)(7)", base, number), QV_OK);
  EXPECT_EQ(base, u"a(b)");
  EXPECT_EQ(number, 7u);
  // The name needs a non-empty base, digits only between the parentheses, and a closing
  // parenthesis at the very end.
  for (const char16_t* bad : {u"Hand()", u"(12)", u"Hand(1a)", u"", u"Hand12)", u"Hand(12", u")"}) {
    EXPECT_EQ(ParseIndexedName(bad, base, number), QV_E_INVALID_ARG);
  }
  CPointer<CNode> pivot(new CNode);
  pivot->SetName(u"_Object_Pivot_Node_");
  EXPECT_TRUE(IsObjectPivotNode(pivot.Get()));
  pivot->SetName(u"_object_pivot_node_");
  EXPECT_FALSE(IsObjectPivotNode(pivot.Get()));
  EXPECT_FALSE(IsObjectPivotNode(nullptr));
}

TEST_F(ContentFilesTest, ApplicationVersionsWhenOpening) {
  CPointer<CNode> root(new CNode);
  const WString ours = Path("ours.kzAvatar");
  ASSERT_EQ(SaveContentFile(ours, root.Get(), true, nullptr, nullptr, nullptr, nullptr, nullptr), QV_OK);
  struct Case {
    const char* what;
    WString path;
    Result result;
    std::uint32_t version;
  };
  // Building the table also writes the files. The outcome does not follow numeric order: 5990000
  // is refused although it is lower than 6000200, which opens and then reads as 6000100, while
  // 6000300 is left as it is. A file without a record counts as 3000000.
  const Case cases[] = {
      {"saved by this system", ours, QV_OK, 8000000},
      {"no version record", SaveWithVersion("none.kzAvatar", -1), QV_OK, 3000000},
      {"rewritten", SaveWithVersion("rewritten.kzAvatar", 6000200), QV_OK, 6000100},
      {"refused", SaveWithVersion("refused.kzAvatar", 5990000), QV_E_TOO_NEW, 5990000},
      {"other", SaveWithVersion("other.kzAvatar", 6000300), QV_OK, 6000300},
  };
  for (const Case& c : cases) {
    CStream s;
    EXPECT_EQ(OpenContentFile(s, c.path, nullptr, kPackageSaveFlags), c.result) << c.what;
    // Version and root count are checked for the refused file too: QV_E_TOO_NEW is returned with
    // the content already loaded, so a caller must go by the result, not by whether the stream is
    // empty.
    EXPECT_EQ(GetFileAppVersion(s), c.version) << c.what;
    EXPECT_EQ(s.GetRootNodeCount(), 1u) << c.what << ": the stream holds the content";
  }
  CStream s;
  EXPECT_EQ(OpenContentFile(s, Path("missing.kzAvatar"), nullptr, kPackageSaveFlags), QV_E_FILE_NOT_FOUND);
  std::uint32_t v = 0;
  EXPECT_EQ(GetVersionRecordAppVersion(nullptr, v), QV_E_INVALID_ARG);
}

TEST_F(ContentFilesTest, RawDataOfTheSecondRoot) {
  CStream s;
  CPointer<CNode> first(new CNode);
  CPointer<CRawData> head(new CRawData), wanted(new CRawData);
  head->SetName(u"Head");
  wanted->SetName(u"Wanted");
  // The size 5 leaves out the terminating zero, so the file written below holds exactly "bytes".
  wanted->SetBytes(5, "bytes");
  head->SetNextLink(wanted.Get());
  EXPECT_EQ(FindStreamRawData(&s, u"Wanted"), nullptr);
  // Order matters: the search starts at the second root, so a plain node has to take the first
  // place. "Wanted" is not a root itself and is reached only through the link from "Head".
  s.AddRootNode(first.Get());
  s.AddRootNode(head.Get());
  EXPECT_EQ(FindStreamRawData(&s, u"Wanted"), wanted.Get());
  EXPECT_EQ(FindStreamRawData(&s, u"Head"), head.Get());
  EXPECT_EQ(FindStreamRawData(&s, u"wanted"), nullptr);
  EXPECT_EQ(FindStreamRawData(nullptr, u"Wanted"), nullptr);

  ASSERT_EQ(WriteRawDataToFile(*wanted, Path("out.bin")), QV_OK);
  std::ifstream f(dir_ / "out.bin", std::ios::binary);
  EXPECT_EQ(std::string((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>()), "bytes");
  // Missing folders are not created; the write fails with QV_E_IO.
  EXPECT_EQ(WriteRawDataToFile(*wanted, Path("no/such/folder/out.bin")), QV_E_IO);
}

TEST(ContentNodes, AncestorWalksAndRenderStates) {
  // This test does not use the fixture, so it registers the scene classes itself.
  RegisterSceneClasses();
  auto node = [](std::uint32_t id) {
    CPointer<CNode> n(new CNode);
    n->CustomID = id;
    return n;
  };
  // The top byte of CustomID is the category: 0x0C000010 is in category 0x0C. The chain is root,
  // group, part, leaf, with other as a sibling of leaf.
  CPointer<CNode> root = node(0x01000000), group = node(0x0C000010), part = node(0x0F000000), leaf = node(0x0F000000);
  CPointer<CNode> other = node(0x05000000);
  root->AttachChild(group.Get());
  group->AttachChild(part.Get());
  part->AttachChild(leaf.Get());
  part->AttachChild(other.Get());

  CNode* found = nullptr;
  // From leaf the walk climbs to part and stops there, because part's parent is the group in
  // category 0x0C.
  ASSERT_EQ(FindAncestorByTypeCategory(leaf.Get(), found), QV_OK);
  EXPECT_EQ(found, part.Get()) << "stops below the category-0x0C parent";
  ASSERT_EQ(FindAncestorByTypeCategory(root.Get(), found), QV_OK);
  EXPECT_EQ(found, root.Get()) << "a root answers itself";
  EXPECT_EQ(FindAncestorByTypeCategory(nullptr, found), QV_E_INVALID_ARG);
  EXPECT_EQ(FindTopBelowType0C(leaf.Get()), part.Get());
  group->CustomID = 0x0C001000;  // in the category, beyond the narrower range
  // This walk accepts only the lower part of the category as a stop. 0x0C000010 ended it at part,
  // but 0x0C001000 does not, so it goes on to the root.
  EXPECT_EQ(FindTopBelowType0C(leaf.Get()), root.Get());
  ASSERT_EQ(FindAncestorByTypeCategory(leaf.Get(), found), QV_OK);
  EXPECT_EQ(found, part.Get());
  EXPECT_EQ(FindTopBelowType0C(nullptr), nullptr);

  // With true, only nodes sharing the start node's CustomID are set: leaf has the same 0x0F000000
  // as part, other has 0x05000000. With false, the whole graph below is set.
  ASSERT_EQ(SetRenderStateInGraph(part.Get(), 5, true), QV_OK);
  EXPECT_EQ(part->RenderState, 5);
  EXPECT_EQ(leaf->RenderState, 5);
  EXPECT_NE(other->RenderState, 5) << "another CustomID is left alone";
  ASSERT_EQ(SetRenderStateInGraph(part.Get(), 6, false), QV_OK);
  EXPECT_EQ(other->RenderState, 6);
  EXPECT_NE(group->RenderState, 6) << "only the object's own graph";
  EXPECT_EQ(SetRenderStateInGraph(nullptr, 2, false), QV_E_NULL_CONTROL_OBJECT);
}

}  // namespace
}  // namespace QV
