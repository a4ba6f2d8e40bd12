// The notes beside a character folder: which rigs start their foot bones at
// the sole, from the folder's own SOURCE.md or the set's README.md.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "Notes.h"

namespace {

namespace fs = std::filesystem;

class NotesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    set_ = fs::temp_directory_path() / ("qv-rigeval-notes-" + std::to_string(::getpid()));
    fs::remove_all(set_);
    fs::create_directories(set_);
  }
  void TearDown() override { fs::remove_all(set_); }

  fs::path Folder(const std::string& name, const std::string& source = "") {
    const fs::path f = set_ / name;
    fs::create_directories(f);
    if (!source.empty()) std::ofstream(f / "SOURCE.md") << source;
    return f;
  }
  void Readme(const std::string& text) { std::ofstream(set_ / "README.md") << text; }

  fs::path set_;
};

TEST_F(NotesTest, FootAtTheSoleFromTheFolderOrTheSetNotes) {
  Readme("# set\n\n- The `q-*` rigs and `solo` place the foot bone's head at the sole, not at the ankle.\n"
         "- `kk-*` rigs have a cape; `other` keeps its feet flat.\n");
  struct Case {
    const char* name;
    const char* source;
    bool atSole;
  };
  const Case cases[] = {
      {"q-knight", "", true},                                  // the README's pattern
      {"solo", "", true},                                      // named outright
      {"qx-robot", "", false},                                 // not the pattern's prefix
      {"kk-barbarian", "", false},                             // quoted on a line about something else
      {"other", "", false},
      {"own", "- The Foot bones start AT THE SOLE (IK feet).\n", true},  // its own notes, any case
      {"sole-less", "- The soles are flat; the foot bone starts at the ankle.\n", false},
  };
  for (const Case& c : cases) EXPECT_EQ(rigeval::FootAtSole(Folder(c.name, c.source)), c.atSole) << c.name;
}

TEST_F(NotesTest, NoNotesMeansAnAnkleJoint) {
  EXPECT_FALSE(rigeval::FootAtSole(Folder("bare")));
  EXPECT_FALSE(rigeval::FootAtSole(set_ / "missing"));
}

}  // namespace
