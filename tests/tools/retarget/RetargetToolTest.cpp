// The retarget tool over content files: a generated walk and characters of
// the same and of other proportions, saved with our writer; what it prints,
// the file it writes, and its refusals.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <unistd.h>

#include "HumanoidFixture.h"
#include "MemberDump.h"
#include "RetargetTool.h"
#include "qv/foundation/TextCodec.h"
#include "qv/persistence/ContentPackage.h"
#include "qv/persistence/Stream.h"
#include "qv/retarget/SkeletonTable.h"

namespace QV {
namespace {

// Scratch directory tied to a scope: the destructor removes it also when a failed ASSERT leaves
// the test early.
struct Folder {
  std::filesystem::path Path = std::filesystem::temp_directory_path() / ("qv_retarget_tool_" + std::to_string(::getpid()));
  Folder() { std::filesystem::create_directories(Path); }
  ~Folder() { std::filesystem::remove_all(Path); }
  std::string operator/(const char* name) const { return (Path / name).string(); }
};

// The content classes are registered before saving. A failed ASSERT here returns from this helper
// only; the calling test carries on with its failure recorded.
void Save(qvtest::Humanoid& h, const std::string& path) {
  KzDump::RegisterContentClasses();
  ASSERT_EQ(SaveContentFile(Utf8ToWide(path), h.Character.Get(), false, nullptr, nullptr, nullptr, nullptr, nullptr),
            QV_OK);
}

// Runs the tool in this process with string streams for its output and errors. Both strings are
// replaced on each call, so checks see the last run only.
int RunTool(std::vector<std::string> args, std::string& out, std::string& err) {
  std::ostringstream o, e;
  const int code = RetargetTool::Run(args, o, e);
  out = o.str();
  err = e.str();
  return code;
}

// Reads the number after the first occurrence of the label, so "hip scale: 1.2" gives 1.2. A
// missing label gives -1, and text that is no number makes std::stod throw.
double Number(const std::string& text, const std::string& label) {
  const std::size_t at = text.find(label);
  return at == std::string::npos ? -1.0 : std::stod(text.substr(at + label.size()));
}

TEST(RetargetTool, PrintsTheComparisonThePathAndTheLimbErrorsAndSavesTheTarget) {
  Folder dir;
  qvtest::Humanoid walk = qvtest::MakeHumanoid();
  qvtest::AddWalk(walk, 2.0f, 30.0f);
  qvtest::Humanoid same = qvtest::MakeHumanoid(), tall = qvtest::MakeHumanoid(1.2f);
  Save(walk, dir / "walk.kzMotion");
  Save(same, dir / "same.kzAvatar");
  Save(tall, dir / "tall.kzAvatar");

  struct Row {
    const char* Target;
    const char* Comparison;
    const char* Path;
    double HipScale;
  };
  // The target of equal proportions takes the hip baking path at scale 1; the one built with 1.2
  // is matched by humanoid ids, and its hip scale must be that same 1.2.
  for (const Row& row : std::vector<Row>{{"same.kzAvatar", "comparison: 0", "path: bake hips", 1.0},
                                         {"tall.kzAvatar", "comparison: 1", "path: by humanoid ids", 1.2}}) {
    std::string out, err;
    ASSERT_EQ(RunTool({dir / "walk.kzMotion", dir / row.Target, dir / "out.kzAvatar", "--rate", "30"}, out, err), 0) << err;
    EXPECT_NE(out.find(row.Comparison), std::string::npos) << out;
    EXPECT_NE(out.find(row.Path), std::string::npos) << out;
    EXPECT_NEAR(Number(out, "hip scale: "), row.HipScale, 1e-3);
    // 2.0 * 30 + 1 = 61: the walk's first and last frames both count.
    EXPECT_EQ(Number(out, "frames: "), 61.0);
    // The lower bound also fails when the label is absent, since Number then returns -1.
    EXPECT_GE(Number(out, "foot error: "), 0.0);
    EXPECT_LT(Number(out, "foot error: "), 1.0);
    EXPECT_LT(Number(out, "hand error: "), 1.0);

    // The printed report is not enough: the written file is loaded again, and each bone in its
    // skeleton table must carry a control named "Motion" with as many keys as the frames reported.
    CStream saved;
    ASSERT_EQ(KzDump::LoadContentFile(saved, Utf8ToWide(dir / "out.kzAvatar")), QV_OK);
    auto* character = ObjectCast<CNode>(saved.GetRootNode(0));
    ASSERT_NE(character, nullptr);
    CSkeletonTable table;
    ASSERT_EQ(BuildSkeletonTable(character, table), QV_OK);
    for (std::size_t k = 0; k < table.Size(); ++k) {
      ASSERT_NE(table.Controls[k], nullptr) << k;
      EXPECT_EQ(table.Controls[k]->GetKeyCount(), 61u);
      EXPECT_EQ(table.Controls[k]->NameRef(), u"Motion");
    }
  }
}

TEST(RetargetTool, RefusesWhatItCannotUse) {
  Folder dir;
  qvtest::Humanoid walk = qvtest::MakeHumanoid();
  // The walk loses its map and one hand bone its usual name before saving, while the target stays
  // whole, so the refusal comes from the motion's skeleton.
  walk.Profile->SetHikMap({});
  walk[u"QV_L_Hand"]->SetName(u"QV_L_Paw");
  qvtest::Humanoid target = qvtest::MakeHumanoid();
  Save(walk, dir / "walk.kzMotion");
  Save(target, dir / "target.kzAvatar");
  std::string out, err;
  // Too few arguments give exit code 1 and the usage text; a file that cannot be read or a
  // skeleton that cannot be matched gives 2.
  EXPECT_EQ(RunTool({dir / "walk.kzMotion"}, out, err), 1);
  EXPECT_NE(err.find("usage"), std::string::npos);
  EXPECT_EQ(RunTool({dir / "missing.kzMotion", dir / "target.kzAvatar", dir / "out.kzAvatar"}, out, err), 2);
  EXPECT_EQ(RunTool({dir / "walk.kzMotion", dir / "target.kzAvatar", dir / "out.kzAvatar"}, out, err), 2);
  // The comparison is printed even though the run is refused.
  EXPECT_NE(out.find("comparison: 3"), std::string::npos) << out;
  // Both refused runs named this output, so neither may have created it.
  EXPECT_FALSE(std::filesystem::exists(dir / "out.kzAvatar"));
}

}  // namespace
}  // namespace QV
