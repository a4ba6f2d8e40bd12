// The generated data folder: the same bytes from run to run, and the content
// the characterization reads from it (template share controls and look-at
// data, the facial preset's second root, the default motion's root, the INI
// sections).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <unistd.h>

#include "qvtest/ObjectQueries.h"
#include "qv/character/AvatarProfile.h"
#include "qv/character/FacialProfile.h"
#include "qv/control/KeyframeControl.h"
#include "qv/control/LookAtControl.h"
#include "qv/control/ShareControl.h"
#include "qv/datafolder/DataFolder.h"
#include "qv/foundation/Profile.h"
#include "qv/foundation/TextCodec.h"
#include "qv/persistence/ContentFiles.h"
#include "qv/persistence/ContentPackage.h"
#include "qv/persistence/Stream.h"
#include "qv/scene/Node.h"

namespace {
using qvtest::FirstControl;
using qvtest::FirstCustomData;
constexpr auto Find = qvtest::FindNode;

using namespace QV;
namespace fs = std::filesystem;

std::string Bytes(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

class DataFolder : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    folder = fs::temp_directory_path() / ("qv-datafolder-" + std::to_string(::getpid()));
    fs::remove_all(folder);
    written = QVData::WriteDataFolder(folder / "a");
  }
  static void TearDownTestSuite() { fs::remove_all(folder); }
  void SetUp() override { ASSERT_EQ(written, QV_OK); }
  static WString Path(const std::string& relative) { return Utf8ToWide((folder / "a" / relative).string()); }
  static inline fs::path folder;
  static inline Result written = QV_E_FAIL;
};

TEST_F(DataFolder, TwoRunsAndTheBuildsFolderAreTheSameByteForByte) {
  ASSERT_EQ(QVData::WriteDataFolder(folder / "b"), QV_OK);
  const fs::path built = fs::path(QV_BINARY_DIR) / "data";
  for (const std::string& file : QVData::DataFolderFiles()) {
    const std::string a = Bytes(folder / "a" / file);
    ASSERT_FALSE(a.empty()) << file;
    EXPECT_EQ(a, Bytes(folder / "b" / file)) << file;
    EXPECT_EQ(a, Bytes(built / file)) << file << " in the build's data folder";
  }
}

TEST_F(DataFolder, TemplateSharesEveryTwistAndShareBoneAndCarriesItsLookAtData) {
  CStream stream;
  ASSERT_EQ(OpenContentFile(stream, Path(QVData::kTemplateFile), nullptr, kPackageSaveFlags), QV_OK);
  auto* character = ObjectCast<CNode>(stream.GetRootNode(0));
  ASSERT_NE(character, nullptr);
  EXPECT_EQ(character->CustomID, 0x01000200u);
  CNode* boneRoot = Find(character, u"QV_BoneRoot");
  ASSERT_NE(boneRoot, nullptr);
  EXPECT_EQ(boneRoot->GetParent(), character);

  std::set<WString> shared;
  for (const QVData::SharedBone& s : QVData::TemplateSharedBones()) {
    CNode* bone = Find(boneRoot, Utf8ToWide(s.bone));
    ASSERT_NE(bone, nullptr) << s.bone;
    EXPECT_EQ(bone->CustomID, 0x01000200u) << s.bone;
    auto* share = FirstControl<CShareControl>(bone);
    ASSERT_NE(share, nullptr) << s.bone;
    ASSERT_EQ(share->GetReferences().size(), 1u) << s.bone;
    const CSpatial* source = share->GetReferences()[0].Reference;
    ASSERT_NE(source, nullptr) << s.bone << ": the reference survives the round trip";
    EXPECT_EQ(source->GetName(), Utf8ToWide(s.source)) << s.bone;
    shared.insert(bone->GetName());
  }
  EXPECT_EQ(shared.size(), 24u);

  auto* profile = FirstCustomData<CAvatarProfile>(character);
  ASSERT_NE(profile, nullptr);
  EXPECT_EQ(profile->HikMap.size(), 53u);
  EXPECT_EQ(profile->HikMap.at(u"HX_Base_Hip"), 1);
  EXPECT_EQ(profile->HikMap.at(u"HX_Base_R_Pinky3"), 92);
  ASSERT_EQ(profile->LookAtMap.size(), 3u);
  for (const auto& [name, setting] : profile->LookAtMap) {
    CNode* bone = Find(boneRoot, name);
    ASSERT_NE(bone, nullptr);
    EXPECT_NE(FirstControl<CLookAtControl>(bone), nullptr) << "look-at entry without a control";
  }
}

TEST_F(DataFolder, FacialPresetIsTheSecondRootAndMotionRootIsNamed) {
  CStream preset;
  ASSERT_EQ(OpenContentFile(preset, Path(QVData::kFacialPresetFile), nullptr, kPackageSaveFlags), QV_OK);
  ASSERT_EQ(preset.GetRootNodeCount(), 2u);
  EXPECT_NE(preset.GetRootNode(0)->GetName(), QVData::kFacialPresetRoot);
  CBase* root = preset.GetRootNode(1);
  EXPECT_EQ(root->GetName(), QVData::kFacialPresetRoot);
  auto* facial = FirstCustomData<CFacialProfile>(root);
  ASSERT_NE(facial, nullptr);
  EXPECT_EQ(facial->ExpressionControlWeightNameList.size(), 80u);
  EXPECT_FALSE(facial->GetActionDescriptorGroups().empty());
  EXPECT_EQ(facial->ExpressionSet, CFacialProfile::Hybrid);

  CStream motion;
  ASSERT_EQ(OpenContentFile(motion, Path(QVData::kDefaultMotionFile), nullptr, kPackageSaveFlags), QV_OK);
  auto* motionRoot = ObjectCast<CNode>(motion.GetRootNode(0));
  ASSERT_NE(motionRoot, nullptr);
  EXPECT_EQ(motionRoot->GetName(), QVData::kMotionFileRoot);
  EXPECT_NE(Find(motionRoot, u"HX_Base_L_ForearmTwist02"), nullptr);
}

// The default motion is recorded on the template's skeleton: its bone root
// sits directly under the motion's root, of the template's type, and every
// template bone is there under the same parent with the same rest pose and
// one key holding it.
TEST_F(DataFolder, DefaultMotionCarriesTheTemplateSkeleton) {
  CStream motion, stream;
  ASSERT_EQ(OpenContentFile(motion, Path(QVData::kDefaultMotionFile), nullptr, kPackageSaveFlags), QV_OK);
  ASSERT_EQ(OpenContentFile(stream, Path(QVData::kTemplateFile), nullptr, kPackageSaveFlags), QV_OK);
  auto* motionRoot = ObjectCast<CNode>(motion.GetRootNode(0));
  auto* character = ObjectCast<CNode>(stream.GetRootNode(0));
  ASSERT_NE(motionRoot, nullptr);
  ASSERT_NE(character, nullptr);
  EXPECT_EQ(motionRoot->CustomID, character->CustomID);
  CNode* motionBones = Find(motionRoot, u"QV_BoneRoot");
  ASSERT_NE(motionBones, nullptr);
  EXPECT_EQ(motionBones->GetParent(), motionRoot);
  EXPECT_EQ(motionBones->CustomID, character->CustomID);
  std::vector<CBase*> templateBones;
  ObjectFilter nodes;
  nodes.Rtti = &CNode::Rtti();
  Find(character, u"QV_BoneRoot")->CollectObjects(templateBones, nodes);
  ASSERT_GT(templateBones.size(), 100u);
  for (CBase* object : templateBones) {
    auto* bone = static_cast<CNode*>(object);
    CNode* same = Find(motionBones, bone->NameRef());
    ASSERT_NE(same, nullptr) << WideToUtf8(bone->NameRef());
    EXPECT_EQ(same->CustomID, character->CustomID);
    if (bone->NameRef() != u"QV_BoneRoot") {
      EXPECT_EQ(same->GetParent()->GetName(), bone->GetParent()->GetName()) << WideToUtf8(bone->NameRef());
    }
    const float* a = &same->Basis.Sign;
    const float* b = &bone->Basis.Sign;
    for (std::size_t i = 0; i < sizeof(CTransform<float>) / sizeof(float); ++i)
      EXPECT_FLOAT_EQ(a[i], b[i]) << WideToUtf8(bone->NameRef());
    auto* keys = FirstControl<CKeyframeControl>(same);
    ASSERT_NE(keys, nullptr) << WideToUtf8(bone->NameRef());
    EXPECT_EQ(keys->GetKeyCount(), 1u);
  }
}

TEST_F(DataFolder, IniFilesReadThroughTheProfileReader) {
  CProfile order;
  ASSERT_EQ(order.Open(Path(QVData::kCollisionOrderFile)), QV_OK);
  std::int32_t count = -1;
  ASSERT_EQ(order.GetInt(u"UPPER3", u"Count", count, -1), QV_OK);
  EXPECT_EQ(count, 2);
  WString value;
  ASSERT_EQ(order.GetString(u"UPPER3", u"Order1", value), QV_OK);
  EXPECT_EQ(value, u"UPPER2");
  ASSERT_EQ(order.GetInt(u"ACCESSORY4", u"Count", count, -1), QV_OK);
  EXPECT_EQ(count, 3);

  CProfile map;
  ASSERT_EQ(map.Open(Path(QVData::kBoneMapFile)), QV_OK);
  ASSERT_EQ(map.GetString(u"MapA", u"QV_L_Finger42", value), QV_OK);
  EXPECT_EQ(value, u"IBI_LeftHandPinky3");
  ASSERT_EQ(map.GetString(u"MapB", u"QV_Spine02", value), QV_OK);
  EXPECT_EQ(value, u"IBI_Spine2");
}

}  // namespace
