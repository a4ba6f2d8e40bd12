// The whole road through the exports on the CC0 body and on every character
// of the real-world set: the exported file reads back to the same tree (the
// member dump of the characterized avatar, bones, weights and meshes
// included, before the export and after loading the file).
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include "MemberDump.h"
#include "QVPallomerSDK.h"
#include "qv/foundation/TextCodec.h"
#include "qv/persistence/Stream.h"
#include "qv/scene/Node.h"
#include "qv/sdk/LoadTime.h"
#include "qv/sdk/SdkGlobalState.h"
#include "qvtest/Needs.h"

namespace QV {
namespace {

namespace fs = std::filesystem;

// The dump without what an evaluation of the tree leaves behind (evaluated
// transforms and world matrices, bone matrices of the skin, update times and
// depths, the facial weight tables of the last update): what is left is what
// the file stores.
std::string StoredMembers(const std::string& dump) {
  static const std::set<std::string> kEvaluated = {
      "Local:",         "WorldScale",     "WorldRotate",    "WorldMatrix",     "BoneMatrix",  "Sticky.Start",
      "Sticky.End",     "RtsUpdateTime",  "SelfDepth",      "DataUpdateDepth", "DataUpdateTime", "IsDynamic",
      "FacialWeightData:", "Weights:"};
  std::istringstream in(dump);
  std::string out, line;
  std::size_t skipDeeperThan = std::string::npos;
  while (std::getline(in, line)) {
    const std::size_t indent = line.find_first_not_of(' ');
    if (skipDeeperThan != std::string::npos && indent > skipDeeperThan) continue;
    skipDeeperThan = std::string::npos;
    const std::string body = line.substr(indent == std::string::npos ? 0 : indent);
    const std::string key = body.substr(0, body.find_first_of(" ="));
    if (kEvaluated.count(key)) {
      skipDeeperThan = indent;
      continue;
    }
    out += line + "\n";
  }
  return out;
}

// Line by line, numbers within 1e-6 of each other count as the same (skin
// weights come back normalised again, which may move their last bit). The
// first line that differs, or empty.
std::string FirstDifference(const std::string& a, const std::string& b) {
  std::istringstream ia(a), ib(b);
  std::string la, lb;
  for (int n = 1;; ++n) {
    const bool ga = static_cast<bool>(std::getline(ia, la)), gb = static_cast<bool>(std::getline(ib, lb));
    if (!ga && !gb) return {};
    if (ga != gb) return "line " + std::to_string(n) + ": one dump ends";
    if (la == lb) continue;
    const std::size_t ea = la.rfind(" = "), eb = lb.rfind(" = ");
    if (ea != std::string::npos && ea == eb && la.compare(0, ea, lb, 0, eb) == 0) {
      char* enda = nullptr;
      char* endb = nullptr;
      const double va = std::strtod(la.c_str() + ea + 3, &enda), vb = std::strtod(lb.c_str() + eb + 3, &endb);
      if (*enda == '\0' && *endb == '\0' && std::fabs(va - vb) <= 1e-6) continue;
    }
    return "line " + std::to_string(n) + ":\n  " + la + "\n  " + lb;
  }
}

class ExportAvatarRoad : public testing::TestWithParam<const char*> {};

TEST_P(ExportAvatarRoad, FileReadsBackToTheCharacterizedTree) {
  const std::string relative = GetParam();
  QV_NEED(qvtest::MissingShared(relative));
  const std::string model = qvtest::SharedDir() + "/" + relative;
  const fs::path dir = fs::path(testing::TempDir()) / ("qv_road_" + std::to_string(::getpid()));
  fs::create_directories(dir);
  const std::string data = QV_BINARY_DIR "/data", temp = dir.string(), out = (dir / "road.kzAvatar").string();

  QVSdk::State().ResetToLoadState();
  ASSERT_EQ(SetDataFolder(data.c_str()), 1);
  ASSERT_EQ(SetTempFolder(temp.c_str()), 1);
  ASSERT_EQ(ImportModel(model.c_str(), nullptr), 1);
  ASSERT_EQ(SetCheckedModelToAutoRigModule(nullptr), 1);
  ASSERT_EQ(EvaluateBodyJoint(nullptr), 1);
  ASSERT_EQ(EvaluateFingerJoint(nullptr), 1);
  ASSERT_EQ(AutoRigAll(nullptr), 1);
  ASSERT_EQ(Characterize(nullptr), 1);
  CPointer<CNode> avatar = QVSdk::State().characterizedAvatar;
  ASSERT_TRUE(avatar);
  ASSERT_EQ(ExportKZAvatar(out.c_str()), 1);
  const std::string before = StoredMembers(KzDump::DescribeMembers(avatar.Get()));

  CStream stream;
  ASSERT_EQ(KzDump::LoadContentFile(stream, Utf8ToWide(out)), QV_OK);
  ASSERT_EQ(stream.GetRootNodeCount(), 1u);
  const std::string after = StoredMembers(KzDump::DescribeMembers(stream.GetRootNode(0)));
  EXPECT_NE(before.find("CBoneSkinControl"), std::string::npos) << "the avatar carries its skin weights";
  if (const char* keep = std::getenv("QV_ROAD_DUMPS")) {
    std::ofstream(std::string(keep) + ".before") << before;
    std::ofstream(std::string(keep) + ".after") << after;
  }
  EXPECT_EQ(FirstDifference(before, after), "");
  QVSdk::State().ResetToLoadState();
  fs::remove_all(dir);
}

INSTANTIATE_TEST_SUITE_P(Models, ExportAvatarRoad,
                         testing::Values("models/humanoid-cc0/body.obj", "models/realworld/gdq-mannequin/model.obj",
                                         "models/realworld/godot-robot/model.obj",
                                         "models/realworld/kk-barbarian/model.obj",
                                         "models/realworld/q-astronaut/model.obj", "models/realworld/q-dress/model.obj",
                                         "models/realworld/q-knight/model.obj", "models/realworld/q-suit/model.obj",
                                         "models/realworld/q-survivor/model.obj", "models/realworld/q-witch/model.obj",
                                         "models/realworld/q-zombie/model.obj"));

}  // namespace
}  // namespace QV
