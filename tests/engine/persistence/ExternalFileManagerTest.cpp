// Relative forms of external file paths and the search for a path that
// exists again, over a folder tree made by the test.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>

#include "qv/foundation/ExternalFileSetting.h"
#include "qv/persistence/ExternalFileManager.h"
#include "qv/persistence/TemplateRootFolder.h"
#include "qvtest/TimeLogCapture.h"

#include <set>

namespace QV {
namespace {

namespace fs = std::filesystem;
using M = CExternalFileManager;

// The manager's results use backslashes even where the file system uses slashes, so expected
// values pass through here before they are compared.
WString B(const fs::path& p) {  // engine form with backslashes
  std::string s = p.string();
  for (char& c : s)
    if (c == '/') c = '\\';
  return WString(s.begin(), s.end());
}

// Answers with preset strings and keeps the last path it was asked for, so a test can check the
// exact form of the query as well as the use of the answer.
class FakeLocator : public CAssetLocator {
public:
  WString FindAbsolutePath(const WString& relative) override {
    asked = relative;
    return answer;
  }
  WString FindRelativePath(const WString&) override { return relativeAnswer; }
  WString asked, answer, relativeAnswer;
};

// Template list, path record and locator are static state shared by the whole process. The fixture
// empties them before and after each test, so no result depends on test order.
class ExternalFileManagerTest : public testing::Test {
protected:
  void SetUp() override {
    Clear();
    dir_ = fs::path(testing::TempDir()) / ("qv_external_" + std::to_string(::getpid()));
    fs::remove_all(dir_);
    // Each part of the tree serves one way of finding a file: lib is a template folder, search is
    // walked by the folder search, and last.png plays the last-loaded path.
    fs::create_directories(dir_ / "lib" / "Props");
    fs::create_directories(dir_ / "search" / "deep");
    Touch(dir_ / "lib" / "Props" / "chair.png");
    Touch(dir_ / "search" / "deep" / "skin.png");
    Touch(dir_ / "last.png");
    // Made last, so the capture holds just what the test itself triggers, limited to the
    // external-file module.
    trace_ = std::make_unique<qvtest::TimeLogCapture>(std::initializer_list<std::int32_t>{TLM_EXTERNAL_FILE});
  }
  void TearDown() override {
    Clear();
    trace_.reset();
    fs::remove_all(dir_);
  }
  // The accessors return references to the manager's own containers, so clearing them here changes
  // what the next search sees. A left-over record could answer a search that is meant to fail.
  static void Clear() {
    M::TemplatePathList().clear();
    M::ExistPathRecord().clear();
    GetAssetLocator().Reset();
  }
  // The temporary stream closes at the end of the statement, so the file is on disk when this
  // returns. The parent folder must exist already.
  static void Touch(const fs::path& p) { std::ofstream(p) << "x"; }
  bool Traced(const WString& line) const { return trace_->HasLine(LogText(line)); }

  fs::path dir_;
  std::unique_ptr<qvtest::TimeLogCapture> trace_;
};

// Runs without the fixture because the conversions need no files. It therefore has to empty the
// shared template list itself.
TEST(ExternalFileText, RelativeFormsByTextRules) {
  M::TemplatePathList() = {u"E:\\Lib\\"};
  struct Case {
    const char16_t* in;
    const char16_t* out;
  };
  for (const Case& c : {
           Case{u"D:\\Old\\Morvik Template\\Props\\chair.png", u"Props\\chair.png"},
           Case{u"D:\\Old\\Morvik Template", u""},
           Case{u"E:\\Lib\\Hair\\a.png", u"Hair\\a.png"},
           Case{u"$\\Props\\a.png", u"Props\\a.png"},
           Case{u"$/Props/a.png", u"Props/a.png"},
           Case{u"D:\\Some\\Where\\file.png", u"file.png"},
           Case{u"\\rel\\a.png", u"rel\\a.png"},
           Case{u"rel\\a.png", u"rel\\a.png"},
       }) {
    EXPECT_EQ(M::InvalideAbsolutePathToRelativePath(c.in), c.out);
  }
  M::TemplatePathList().clear();
  // A path that does not exist still gets its text-rule form.
  EXPECT_EQ(M::AbsolutePathToRelativePath(u"D:/Gone/file.png"), u"file.png");

  // Without the source escapes the input is \\server\\share\\\a. The leading pair stays, as it
  // marks a network path, and each later run shrinks to one separator.
  EXPECT_EQ(CollapseDoubleBackslashes(u"\\\\server\\\\share\\\\\\a"), u"\\\\server\\share\\a");
  // The pair right after the drive colon is kept, unlike the later runs in the network path above.
  EXPECT_EQ(CollapseDoubleBackslashes(u"C:\\\\x"), u"C:\\\\x");
  EXPECT_EQ(CollapseDoubleBackslashes(u"\\\\"), u"\\\\");
  // Drops at most one $ and then at most one separator, of either kind. That is why $$a still
  // keeps a $.
  EXPECT_EQ(StripRelativePrefix(u"$\\a\\b"), u"a\\b");
  EXPECT_EQ(StripRelativePrefix(u"$"), u"");
  EXPECT_EQ(StripRelativePrefix(u"/a"), u"a");
  EXPECT_EQ(StripRelativePrefix(u"$$a"), u"$a");
}

TEST_F(ExternalFileManagerTest, SearchWithoutTemplatesOnlyFindsExistingPaths) {
  const WString chair = B(dir_ / "lib" / "Props" / "chair.png");
  EXPECT_EQ(M::SearchAbsolutePath(chair), chair);
  // Doubled separators collapse; a leading network-style pair stays.
  std::u16string doubled = chair;
  // Doubles the last separator, the one in front of chair.png.
  doubled.insert(doubled.rfind(u'\\'), u"\\");
  EXPECT_EQ(M::SearchAbsolutePath(doubled), chair);
  // The path starts with a separator already, so one more makes a leading pair, and the result
  // must keep both.
  EXPECT_EQ(M::SearchAbsolutePath(u"\\" + chair), u"\\" + chair);
  // The keyword rule yields Props\chair.png, but with an empty template list there is no folder to
  // join it to. Failure is an empty string.
  EXPECT_EQ(M::SearchAbsolutePath(u"D:\\Old\\Morvik Template\\Props\\chair.png"), u"");
  EXPECT_EQ(M::SearchAbsolutePath(u""), u"");
}

TEST_F(ExternalFileManagerTest, TemplateFoldersRecordAndLocator) {
  // The first folder does not exist, so the search has to go on to the second entry. Entries end
  // with a separator.
  M::TemplatePathList() = {B(dir_ / "nowhere") + u"\\", B(dir_ / "lib") + u"\\"};
  const WString moved = u"D:\\Old\\Morvik Template\\Props\\chair.png";
  const WString found = B(dir_ / "lib" / "Props" / "chair.png");
  EXPECT_EQ(M::SearchAbsolutePath(moved), found);
  // The record is keyed by the relative form, so other old absolute paths that reduce to the same
  // text can share the entry.
  EXPECT_EQ(M::ExistPathRecord().at(u"Props\\chair.png"), found);
  EXPECT_TRUE(Traced(u"Step 1. Change to relative path: Props\\chair.png"));

  // A record whose file has gone is dropped; without a locator the search ends.
  fs::remove(dir_ / "lib" / "Props" / "chair.png");
  EXPECT_EQ(M::SearchAbsolutePath(moved), u"");
  EXPECT_EQ(M::ExistPathRecord().count(u"Props\\chair.png"), 0u);
  EXPECT_TRUE(Traced(u"VX Not Initialize"));

  // The plain pointer stays usable for setting answers and reading the query, because the global
  // reference adopted below owns the object.
  auto* locator = new FakeLocator;
  locator->answer = u"L:\\Assets\\Props\\chair.png";
  GetAssetLocator() = TIoRef<CAssetLocator>::Adopt(locator);
  EXPECT_EQ(HasAssetLocator(), QV_OK);
  // This path is not in the test's tree, which shows that the locator's answer is taken as given.
  EXPECT_EQ(M::SearchAbsolutePath(moved), u"L:\\Assets\\Props\\chair.png");
  EXPECT_EQ(locator->asked, u"$\\Props\\chair.png");
  EXPECT_EQ(M::ExistPathRecord().at(u"Props\\chair.png"), u"L:\\Assets\\Props\\chair.png");

  // With the optimisation off the record is neither read nor written.
  M::ExistPathRecord().clear();
  GetExternalFileSetting().EnableOptimizePathSearch = false;
  EXPECT_EQ(M::SearchAbsolutePath(moved), u"L:\\Assets\\Props\\chair.png");
  // Switched back by hand, since Clear() does not touch this global setting and later tests rely
  // on the record.
  GetExternalFileSetting().EnableOptimizePathSearch = true;
  EXPECT_TRUE(M::ExistPathRecord().empty());
  GetAssetLocator().Reset();
  EXPECT_EQ(HasAssetLocator(), QV_E_FAIL);
}

// The order checked is: the input path itself, the relative path, the search folders, then the
// last-loaded path.
TEST_F(ExternalFileManagerTest, ActivePathOrder) {
  const WString last = B(dir_ / "last.png");
  CArrayList<WString> none, folders;
  // Keeps the separators of the file system, unlike B(), so the folder list arrives in native
  // form.
  const auto native = [](const fs::path& p) {
    const std::string s = p.string();
    return WString(s.begin(), s.end());
  };
  // This folder is never created; the search has to pass over it and go on to the next one.
  folders.Add(native(dir_ / "empty"));
  folders.Add(native(dir_ / "search"));

  // An existing path comes back with backslashes, nothing else is asked.
  const std::string slashed = (dir_ / "last.png").string();
  EXPECT_EQ(M::GetActivePath(WString(slashed.begin(), slashed.end()), u"", u"", none, u""), last);
  EXPECT_TRUE(Traced(WString(74, u'=')));

  // Without search folders the last-loaded path is never tried.
  EXPECT_EQ(M::GetActivePath(u"D:\\gone\\skin2.png", u"", last, none, u""), u"");
  EXPECT_TRUE(Traced(u"Input FileSearchPath list is empty - Ignore"));
  // Folders that do not have it: the last-loaded path.
  EXPECT_EQ(M::GetActivePath(u"D:\\gone\\skin2.png", u"", last, folders, u""), last);

  // The folder search finds it and records it under its file name, once.
  const WString skin = B(dir_ / "search" / "deep" / "skin.png");
  // The relative path leads nowhere with no templates set, so the file must come from the folder
  // search, which goes down into deep. The last-loaded path exists too but ranks after it.
  EXPECT_EQ(M::GetActivePath(u"D:\\gone\\skin.png", u"$\\nothing\\skin.png", last, folders, u""), skin);
  EXPECT_EQ(M::ExistPathRecord().at(u"skin.png"), skin);
  Touch(dir_ / "search" / "skin.png");  // found first by a new search
  // Two copies now match, and which one comes back is left open; the test only asks for some
  // result and an unchanged record.
  const WString second = M::GetActivePath(u"D:\\gone\\skin.png", u"", last, folders, u"");
  EXPECT_EQ(M::ExistPathRecord().at(u"skin.png"), skin) << "the first stored path stays";
  EXPECT_FALSE(second.empty());
}

// A call traces itself as a scope named after it, with its steps as lines
// and its lists as nested scopes, under module 12.
TEST_F(ExternalFileManagerTest, ACallTracesItsScopeAndSteps) {
  CArrayList<WString> none;
  trace_.reset();  // a fresh capture: one at a time owns the log
  trace_ = std::make_unique<qvtest::TimeLogCapture>(std::initializer_list<std::int32_t>{TLM_EXTERNAL_FILE});
  // The input has forward slashes, while the expected trace shows the path with backslashes.
  EXPECT_EQ(M::GetActivePath(u"D:/gone/a.png", u"", u"", none, u""), u"");
  const std::vector<std::string> want = {
      "> QV::CExternalFileManager::GetActivePath",
      "| Input strPath: D:\\gone\\a.png",
      "| Input strRelativePath: ",
      "| Input strLastLoadedPath: ",
      "| " + std::string(74, '='),
      "| Step 1. Check file exist",
      "| Step 2. Try find absolute path by input relative path ",
      "  > QV::CExternalFileManager::SearchAbsolutePath",
      "  | Input Path: ",
      "  | After filter path: ",
      "  < QV::CExternalFileManager::SearchAbsolutePath",
      "| Step 3. Try search file by input FileSearchPath list ",
      "| Input FileSearchPath list is empty - Ignore",
      "| Can't Find Any Path, Return Null",
      "< QV::CExternalFileManager::GetActivePath",
  };
  std::vector<std::string> got;
  for (const qvtest::TimeLogEntry& e : trace_->Entries()) {
    // The literal pins the module number, so renumbering the constant would be noticed here.
    EXPECT_EQ(e.Module, 12);
    // A line counts the scope it stands in, while the markers of that scope do not. Taking one off
    // puts both in the same column: a line of depth 1 gets no indent, and a nested scope opened at
    // depth 1 gets two spaces.
    const std::size_t indent = e.Kind == ' ' ? e.Depth - 1 : e.Depth;
    got.push_back(std::string(2 * indent, ' ') + (e.Kind == ' ' ? '|' : e.Kind) + " " + e.Text);
  }
  EXPECT_EQ(got, want);
}

// Every way out of every operation closes the scopes it opened.
TEST_F(ExternalFileManagerTest, EveryExitClosesItsScopes) {
  const WString chair = B(dir_ / "lib" / "Props" / "chair.png");
  const WString moved = u"D:\\Old\\Morvik Template\\Props\\chair.png";
  CArrayList<WString> none, folders;
  folders.Add(B(dir_ / "search"));
  struct Case {
    const char* Name;
    std::function<void()> Call;
    const char* Scope;
  };
  // The cases run in order and share the manager's state: "template found" sets the folder and
  // leaves the record that "record found" uses, and "no templates" has to come before both. Moving
  // a case can change the exit it takes.
  const std::vector<Case> cases = {
      {"existing path", [&] { M::SearchAbsolutePath(chair); }, "QV::CExternalFileManager::SearchAbsolutePath"},
      {"empty path", [&] { M::SearchAbsolutePath(u""); }, "QV::CExternalFileManager::SearchAbsolutePath"},
      {"no templates", [&] { M::SearchAbsolutePath(moved); }, "QV::CExternalFileManager::SearchAbsolutePath"},
      {"template found",
       [&] {
         M::TemplatePathList() = {B(dir_ / "lib") + u"\\"};
         M::SearchAbsolutePath(moved);
       },
       "QV::CExternalFileManager::SearchAbsolutePath"},
      {"record found", [&] { M::SearchAbsolutePath(moved); }, "QV::CExternalFileManager::SearchAbsolutePath"},
      {"no locator",
       [&] {
         // chair.png still exists, so a kept record could answer the search and the exit without a
         // locator would not be reached.
         M::ExistPathRecord().clear();
         M::TemplatePathList() = {B(dir_ / "nowhere") + u"\\"};
         M::SearchAbsolutePath(moved);
       },
       "QV::CExternalFileManager::SearchAbsolutePath"},
      {"keyword", [&] { M::InvalideAbsolutePathToRelativePath(moved); },
       "QV::CExternalFileManager::InvalideAbsolutePathToRelativePath"},
      {"drive", [&] { M::InvalideAbsolutePathToRelativePath(u"C:\\x\\y.png"); },
       "QV::CExternalFileManager::InvalideAbsolutePathToRelativePath"},
      {"relative", [&] { M::AbsolutePathToRelativePath(u"\\rel\\a.png"); },
       "QV::CExternalFileManager::AbsolutePathToRelativePath"},
      {"active exists", [&] { M::GetActivePath(chair, u"", u"", none, u""); },
       "QV::CExternalFileManager::GetActivePath"},
      {"active by folders", [&] { M::GetActivePath(u"D:\\gone\\skin.png", u"", u"", folders, u""); },
       "QV::CExternalFileManager::GetActivePath"},
      {"active last loaded", [&] { M::GetActivePath(u"D:\\gone\\x.png", u"", chair, folders, u""); },
       "QV::CExternalFileManager::GetActivePath"},
      {"active nothing", [&] { M::GetActivePath(u"D:\\gone\\x.png", u"", u"", folders, u""); },
       "QV::CExternalFileManager::GetActivePath"},
  };
  for (const Case& c : cases) {
    // The old capture has to go before the new one is made, as only one may own the log. A fresh
    // one per case makes the first opened scope belong to this call.
    trace_.reset();
    trace_ = std::make_unique<qvtest::TimeLogCapture>(std::initializer_list<std::int32_t>{TLM_EXTERNAL_FILE});
    c.Call();
    EXPECT_EQ(CTimeLogTool::OpenScopes(), 0u) << c.Name;
    EXPECT_TRUE(trace_->Balanced()) << c.Name;
    // Stops here on an empty list, since front() below needs an element.
    ASSERT_FALSE(trace_->Opened().empty()) << c.Name;
    // Only the outermost scope is compared; GetActivePath opens further ones inside it.
    EXPECT_EQ(trace_->Opened().front(), c.Scope) << c.Name;
    EXPECT_EQ(trace_->Unparsed(), 0u) << c.Name;
  }
}

TEST(TemplateRootFolders, EveryValueHasItsOwnNameAndOthersAreUndefined) {
  std::set<WString> names;
  for (std::int32_t v = 0; v < KZ::TRF_Count; ++v) {
    const WString name = KZ::GetTemplateRootFolderName(static_cast<KZ::ETemplateRootFolder>(v));
    EXPECT_FALSE(name.empty()) << v;
    EXPECT_NE(name, u"NOT define!!!") << v;
    names.insert(name);
  }
  // The literal count makes an added or removed folder value show up here. The set below has the
  // same size only if no two values share a name.
  EXPECT_EQ(KZ::TRF_Count, 108);
  EXPECT_EQ(names.size(), 108u) << "folder names are distinct";
  EXPECT_EQ(KZ::GetTemplateRootFolderName(KZ::TRF_Project), u"Project");
  EXPECT_EQ(KZ::GetTemplateRootFolderName(KZ::TRF_Dictionary), u"Dictionary");
  // 108 is the first value past the end; the others check far-off and negative values.
  for (std::int32_t v : {108, 109, 100000, -1})
    EXPECT_EQ(KZ::GetTemplateRootFolderName(static_cast<KZ::ETemplateRootFolder>(v)), u"NOT define!!!") << v;
}

}  // namespace
}  // namespace QV
