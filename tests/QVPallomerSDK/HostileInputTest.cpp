// The C interface against hostile files and careless hosts: files that are
// not regular files, numbers that are not finite, and calls that fail or are
// cancelled half-way, none of which may leave half-changed state behind.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

#include "QVPallomerSDK.h"
#include "autorig/mannequin/Mannequin.h"
#include "qv/sdk/LoadTime.h"
#include "qv/sdk/SdkGlobalState.h"

namespace {

namespace core = autorig::core;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

struct Cancel {
  static inline int calls = 0;
  static inline int cancelOn = 0;
  static bool Callback(double, long, long) { return calls++ == cancelOn; }
  static void At(int call) {
    calls = 0;
    cancelOn = call;
  }
};

class HostileInput : public ::testing::Test {
 protected:
  void SetUp() override {
    QVSdk::State().ResetToLoadState();
    folder = std::filesystem::temp_directory_path() / ("qv-hostile-" + std::to_string(::getpid()));
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
  }
  void TearDown() override {
    QVSdk::State().ResetToLoadState();
    std::filesystem::remove_all(folder);
  }
  std::string Write(const std::string& name, const std::string& text) {
    const auto path = folder / name;
    std::ofstream(path, std::ios::binary) << text;
    return path.string();
  }
  // A small generated figure as a Y-up OBJ file.
  std::string Mannequin() {
    autorig::mannequin::Params p;
    p.targetVertices = 3000;
    const auto fig = autorig::mannequin::Generate(p);
    const std::string path = (folder / "mannequin.obj").string();
    return autorig::mannequin::WriteObj(path, fig.model, true) ? path : std::string();
  }
  std::filesystem::path folder;
};

const std::string kTriangle = "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n";

TEST_F(HostileInput, FilesThatAreNotRegularFilesFailAtOnce) {
  const std::string fifo = (folder / "pipe.obj").string();
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const std::string zero = (folder / "zero.obj").string();
  std::filesystem::create_symlink("/dev/zero", zero);
  const std::string dir = (folder / "dir.obj").string();
  std::filesystem::create_directory(dir);
  const std::string good = Write("good.obj", kTriangle);
  ASSERT_EQ(ImportModel(good.c_str(), nullptr), 1);
  QV::CNode* model = QVSdk::State().importedModel.Get();
  for (const std::string& path : {fifo, zero, dir}) {
    const auto start = std::chrono::steady_clock::now();
    EXPECT_LT(ImportModel(path.c_str(), nullptr), 0) << path;
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1)) << path;
    EXPECT_EQ(QVSdk::State().importedModel.Get(), model) << path;
  }
  // A link to a regular file is read like the file.
  const std::string link = (folder / "link.obj").string();
  std::filesystem::create_symlink(good, link);
  EXPECT_EQ(ImportModel(link.c_str(), nullptr), 1);
}

TEST_F(HostileInput, OverlongLinesAreRefused) {
  const std::string longLine = Write("long.obj", kTriangle + "# " + std::string(3u << 20, 'x') + "\n");
  EXPECT_EQ(ImportModel(longLine.c_str(), nullptr), -1);
  EXPECT_EQ(QVSdk::State().importedModel.Get(), nullptr);
}

TEST_F(HostileInput, VerticesThatAreNotFiniteFloatsAreRefused) {
  const std::string good = Write("good.obj", kTriangle);
  ASSERT_EQ(ImportModel(good.c_str(), nullptr), 1);
  QV::CNode* model = QVSdk::State().importedModel.Get();
  for (const char* bad : {"nan nan nan", "1e39 0 0", "0 -inf 0", "0 0 -1e40"}) {
    const std::string path = Write("bad.obj", kTriangle + "v " + bad + "\nf 1 2 4\n");
    EXPECT_EQ(ImportModel(path.c_str(), nullptr), -1) << bad;
    EXPECT_EQ(QVSdk::State().importedModel.Get(), model) << bad;
  }
}

TEST_F(HostileInput, TheImportReportsWhileReadingAndStopsWhenCancelled) {
  // Enough lines for the reader to report several times on its way.
  std::string text;
  for (int i = 0; i < 60000; ++i) text += "v " + std::to_string(i) + " 0 1\n";
  text += "f 1 2 3\n";
  const std::string big = Write("big.obj", text);
  const std::string good = Write("good.obj", kTriangle);
  ASSERT_EQ(ImportModel(good.c_str(), nullptr), 1);
  QV::CNode* model = QVSdk::State().importedModel.Get();
  Cancel::At(1 << 30);
  ASSERT_EQ(ImportModel(big.c_str(), &Cancel::Callback), 1);
  const int reports = Cancel::calls;
  EXPECT_GE(reports, 6);  // the reading's own reports, then the frame's
  ASSERT_EQ(ImportModel(good.c_str(), nullptr), 1);
  model = QVSdk::State().importedModel.Get();
  // Cancelled at each report in turn, the import answers 2 and keeps the
  // model that was there.
  for (int at = 0; at + 1 < reports; ++at) {
    Cancel::At(at);
    EXPECT_EQ(ImportModel(big.c_str(), &Cancel::Callback), 2) << at;
    EXPECT_EQ(QVSdk::State().importedModel.Get(), model) << at;
  }
}

TEST_F(HostileInput, FailedAndCancelledCallsKeepTheRig) {
  const std::string body = Mannequin();
  ASSERT_FALSE(body.empty());
  ASSERT_EQ(ImportModel(body.c_str(), nullptr), 1);
  ASSERT_EQ(SetCheckedModelToAutoRigModule(nullptr), 1);
  const std::string joints = GetAllJointsInfo(false);
  ASSERT_NE(joints.find("HX_Base_Hip"), std::string::npos);
  QV::CNode* model = QVSdk::State().importedModel.Get();

  // A cancelled body evaluation leaves the joints it started from.
  for (int at : {0, 1, 3}) {
    Cancel::At(at);
    EXPECT_EQ(EvaluateBodyJoint(&Cancel::Callback), 2) << at;
    EXPECT_EQ(GetAllJointsInfo(false), joints) << at;
  }
  // A failed or cancelled import in the middle of the rig keeps the model
  // and the joints.
  const std::string bad = Write("bad.obj", "v 0 0 0\nf 1 2 7\n");
  EXPECT_EQ(ImportModel(bad.c_str(), nullptr), -1);
  Cancel::At(0);
  EXPECT_EQ(ImportModel(body.c_str(), &Cancel::Callback), 2);
  EXPECT_EQ(QVSdk::State().importedModel.Get(), model);
  EXPECT_EQ(GetAllJointsInfo(false), joints);

  // Joint edits with numbers that are not finite floats change nothing.
  const char* hips = "HX_Base_Hip";
  for (const auto& p : std::vector<std::array<double, 3>>{{kNaN, 0, 0}, {0, kInf, 0}, {0, 0, -kInf}, {1e300, 0, 0}})
    EXPECT_EQ(SetJointPosition(hips, p[0], p[1], p[2], false, nullptr), -1);
  for (const auto& q : std::vector<std::array<double, 4>>{{0, 0, 0, 0}, {kNaN, 0, 0, 1}, {0, 0, kInf, 1}, {1e300, 0, 0, 1}})
    EXPECT_EQ(SetJointRotation("HX_Base_L_Thumb3", q[0], q[1], q[2], q[3], false, nullptr), -1);
  EXPECT_EQ(GetAllJointsInfo(false), joints);
}

TEST_F(HostileInput, MovingByNumbersThatAreNotFiniteChangesNothing) {
  const std::string good = Write("good.obj", kTriangle);
  ASSERT_EQ(ImportModel(good.c_str(), nullptr), 1);
  for (const auto& m : std::vector<std::array<double, 7>>{
           {kNaN, 0, 0, 0, 0, 0, 1}, {0, kInf, 0, 0, 0, 0, 1}, {0, 0, 1e300, 0, 0, 0, 1}, {0, 0, 0, kNaN, 0, 0, 1},
           {0, 0, 0, 0, 0, 0, -kInf}})
    EXPECT_EQ(MoveAndRotateModel(m[0], m[1], m[2], m[3], m[4], m[5], m[6], false, nullptr), -1);
  EXPECT_EQ(MoveAndRotateModel(0, 0, 1, 0, 0, 0, 1, false, nullptr), 1);
}

TEST_F(HostileInput, RotationConversionsRefuseNumbersThatAreNotFinite) {
  EXPECT_NE(std::string(ConvertRotationPallomerToAutoRig(0, 0, 0, 1)).find("Rotation"), std::string::npos);
  for (const auto& q : std::vector<std::array<double, 4>>{{kNaN, 0, 0, 1}, {0, kInf, 0, 1}, {0, 0, 0, 0}}) {
    EXPECT_STREQ(ConvertRotationPallomerToAutoRig(q[0], q[1], q[2], q[3]), "");
    EXPECT_STREQ(ConvertRotationAutoRigToPallomer(q[0], q[1], q[2], q[3]), "");
  }
}

TEST_F(HostileInput, RiggingNeedsASuccessfulHandOverAndBodyEvaluation) {
  // One degenerate triangle: the hand-over fails, so there is nothing to rig.
  const std::string degenerate = Write("degenerate.obj", "v 0 0 0\nv 0 0 0\nv 0 0 0\nf 1 2 3\n");
  ASSERT_EQ(ImportModel(degenerate.c_str(), nullptr), 1);
  EXPECT_LT(SetCheckedModelToAutoRigModule(nullptr), 0);
  EXPECT_EQ(AutoRigAll(nullptr), -1);
  EXPECT_EQ(QVSdk::State().riggedCopy.Get(), nullptr);

  // One triangle: handed over, but the body evaluation fails; rigging is
  // refused until an evaluation succeeds or the model is handed over again.
  const std::string one = Write("onetri.obj", kTriangle);
  ASSERT_EQ(ImportModel(one.c_str(), nullptr), 1);
  ASSERT_EQ(SetCheckedModelToAutoRigModule(nullptr), 1);
  const std::string defaults = GetAllJointsInfo(false);
  EXPECT_LT(EvaluateBodyJoint(nullptr), 0);
  EXPECT_EQ(GetAllJointsInfo(false), defaults);
  EXPECT_EQ(AutoRigAll(nullptr), -1);
  EXPECT_EQ(AutoRigBody(nullptr), -1);
  EXPECT_EQ(QVSdk::State().riggedCopy.Get(), nullptr);
}

}  // namespace
