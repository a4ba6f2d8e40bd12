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
#include "qvtest/ObjectQueries.h"
#include "qv/character/AvatarProfile.h"
#include "qv/character/CharacterData.h"
#include "qv/control/KeyframeControl.h"
#include "qv/foundation/TextCodec.h"
#include "qv/persistence/ContentFiles.h"
#include "qv/persistence/ContentPackage.h"
#include "qv/persistence/IoBuffer.h"
#include "qv/persistence/QVLzma.h"
#include "qv/persistence/Stream.h"
#include "qv/plugin/PluginRTSControl.h"
#include "qv/scene/Node.h"
#include "qv/sdk/LoadTime.h"
#include "qv/sdk/SdkGlobalState.h"
#include "qvtest/Needs.h"

namespace QV {
namespace {
using qvtest::FindNode;
using qvtest::FirstCustomData;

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

bool SameTransform(const CTransform<float>& a, const CTransform<float>& b) {
  const float dot = a.Rotate.x * b.Rotate.x + a.Rotate.y * b.Rotate.y + a.Rotate.z * b.Rotate.z + a.Rotate.w * b.Rotate.w;
  const CVector3<float> d = a.Translate - b.Translate;
  return std::fabs(std::fabs(dot) - 1.0f) < 1e-4f && std::fabs(d.x) < 1e-3f && std::fabs(d.y) < 1e-3f &&
         std::fabs(d.z) < 1e-3f;
}

// The character loaded from the file carries the data folder's default
// motion in its character data: a motion stream on the character's bones
// in which every humanoid bone of the character has a curve control, keyed
// once at time 0 with the default motion's key of that bone.
void ExpectStoredDefaultMotion(CNode* character, const std::string& dataFolder) {
  auto* data = FirstCustomData<CCharacterData>(character);
  ASSERT_NE(data, nullptr);
  ASSERT_GT(data->SerializedData.GetCount(), 0u) << "no default motion stored";
  EXPECT_TRUE(data->SerializedDataFlag);
  CStream stored;
  TIoRef<CQVLzma> codec = TIoRef<CQVLzma>::Adopt(new CQVLzma);
  ASSERT_EQ(stored.SetLzma(codec.Get()), QV_OK);
  CMemoryIoBuffer buffer;
  buffer.Attach(data->SerializedData.GetCount(), data->SerializedData.GetData());
  stored.SetIoBuffer(&buffer);
  ASSERT_EQ(stored.ReadAll(0, kStreamAllSections), QV_OK);
  stored.SetIoBuffer(nullptr);
  CBase* root = stored.GetRootNode(0);
  ASSERT_NE(root, nullptr);
  EXPECT_EQ(root->GetName(), u"QV_MotionFileRoot");
  CNode* motionBones = FindNode(root, u"QV_BoneRoot");
  ASSERT_NE(motionBones, nullptr);

  CStream source;
  ASSERT_EQ(OpenContentFile(source, Utf8ToWide(dataFolder + "/Default/DefaultMotion.kzMotion"), nullptr,
                            kPackageSaveFlags),
            QV_OK);
  auto* profile = FirstCustomData<CAvatarProfile>(character);
  ASSERT_NE(profile, nullptr);
  ASSERT_FALSE(profile->HikMap.empty());
  std::size_t checked = 0, translated = 0;
  for (const auto& [name, id] : profile->HikMap) {
    if (FindNode(character, name) == nullptr) continue;
    const std::string bone = WideToUtf8(name);
    CNode* motion = FindNode(motionBones, name);
    ASSERT_NE(motion, nullptr) << bone;
    auto* curve = ObjectCast<CPluginRTSControl>(motion->GetControl());
    ASSERT_NE(curve, nullptr) << bone << " carries no curve control";
    ASSERT_EQ(curve->GetKeyCount(), 1u) << bone;
    CTransform<float> stored, expected;
    ASSERT_EQ(curve->GetKeyTransform(0, stored), QV_OK) << bone;
    CNode* original = FindNode(source.GetRootNode(0), name);
    ASSERT_NE(original, nullptr) << bone;
    auto* keys = ObjectCast<CKeyframeControl>(original->GetControl());
    ASSERT_NE(keys, nullptr) << bone;
    ASSERT_EQ(keys->GetKeyTransform(0, expected), QV_OK) << bone;
    // Bones that take rotation only keep no translation in their curves.
    if ((curve->RtsFlag & RT_ONLY) != RT_ONLY) expected.Translate = stored.Translate;
    EXPECT_TRUE(SameTransform(stored, expected)) << bone;
    translated += (curve->RtsFlag & T_ONLY) != 0;
    ++checked;
  }
  EXPECT_GT(checked, 20u);
  EXPECT_GE(translated, 1u) << "the hips take translation";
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

  // The characterization leaves the character data without a stored motion
  // (mode 1), so the character load of the file takes the data folder's
  // default motion and records it on the character's own skeleton.
  auto* loaded = ObjectCast<CNode>(stream.GetRootNode(0));
  auto* record = FirstCustomData<CCharacterData>(loaded);
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(record->SerializedData.GetCount(), 0u);
  EXPECT_TRUE(record->SerializedDataFlag);
  ASSERT_EQ(QVSdk::State().kernel->LoadCharacterKZ8(stream, 0), QV_OK);
  ExpectStoredDefaultMotion(loaded, data);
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
