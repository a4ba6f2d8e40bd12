// The character file export and the pose-offset road through the exports:
// gamma of the colour images, the avatar handed over by a successful export,
// offsets written into the bones' offset controls and read back from the
// saved file, and the reads and edits that are refused.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "../QVKZKernel/KZAvatarSaveFixture.h"
#include "MemberDump.h"
#include "QVPallomerSDK.h"
#include "qv/foundation/TextCodec.h"
#include "qv/kernel/KZAvatarSave.h"
#include "qv/materials/Materials.h"
#include "qv/persistence/ContentPackage.h"
#include "qv/persistence/Stream.h"
#include "qv/scene/Node.h"
#include "qv/sdk/ExportAvatar.h"
#include "qv/sdk/LoadTime.h"
#include "qv/sdk/SdkGlobalState.h"
#include "qv/shape2d/Image.h"
#include "qv/shape2d/ImageRecordOps.h"
#include "qv/uniqueid/UniqueId.h"

namespace QV {
namespace {

namespace fs = std::filesystem;
using kzavatar_test::MakeTestCharacter;
using kzavatar_test::ReadBytes;

// The callback is handed over as a plain function pointer and cannot capture anything, so the
// calls land in a static list. That list outlives a single test: clear it before the run whose
// calls are to be checked. Record answers false, which lets the work go on.
struct Calls {
  static inline std::vector<std::array<double, 3>> seen;
  static bool Record(double f, long step, long finished) {
    seen.push_back({f, double(step), double(finished)});
    return false;
  }
};

// The checks in here are EXPECT and not ASSERT, because a fatal assertion returns without a value
// and so compiles only in functions that return void.
CPointer<CImage> SmallImage() {
  CPointer<CImage> image(new CImage(0));
  EXPECT_EQ(ImageRecordCreate(&image->GetRecord(), 4, 2, 0), QV_OK);
  image->SetEnableEmbed(false);
  return image;
}

// Searches by class alone, without a name, so it suits trees where it does not matter which
// standard material is found.
CStandardMaterial* MaterialOf(CNode* avatar) {
  ObjectFilter filter;
  filter.Rtti = &CStandardMaterial::Rtti();
  return ObjectCast<CStandardMaterial>(avatar->FindObject(filter));
}

// The filter keeps a pointer to the name, not a copy. A literal passed by a caller becomes a
// temporary string that lives until the end of the calling expression, which is long enough for
// the search.
CNode* Find(CNode* under, const WString& name) {
  ObjectFilter filter;
  filter.Name = &name;
  filter.Rtti = &CNode::Rtti();
  return ObjectCast<CNode>(under->FindObject(filter));
}

// Walks the bone's chain of controls and answers the first offset control. A null bone gives null,
// so the result of Find can be passed in directly.
CRTSOffsetControl* OffsetOf(CNode* bone) {
  for (CControl* c = bone ? bone->GetControl() : nullptr; c; c = c->GetNextControl())
    if (auto* o = ObjectCast<CRTSOffsetControl>(c)) return o;
  return nullptr;
}

class ExportAvatarTest : public testing::Test {
 protected:
  void SetUp() override {
    QVSdk::State().ResetToLoadState();
    KzDump::RegisterContentClasses();
    // The process id in the folder name keeps test processes that run at the same time from
    // deleting each other's files in TearDown.
    dir_ = fs::path(testing::TempDir()) / ("qv_export_" + std::to_string(::getpid()));
    fs::create_directories(dir_);
  }
  void TearDown() override {
    QVSdk::State().ResetToLoadState();
    fs::remove_all(dir_);
  }
  std::string Path(const char* name) const { return (dir_ / name).string(); }

  // A character file of our own as the offset road's input.
  std::string SavedCharacter(const char* name, std::uint32_t customId = 0x01000200) {
    // Saves with a local kernel and does not set characterizedAvatar, so a test can prepare an
    // input file and still start from the reset state. The answer is the path of the file, ready
    // for the read export.
    CPointer<CNode> avatar = MakeTestCharacter(customId);
    CKZKernel kernel(0);
    EXPECT_EQ(SaveKZAvatar(kernel, Utf8ToWide(Path(name)), avatar.Get(), 0, nullptr), QV_OK);
    return Path(name);
  }

  // The caller owns the stream and keeps it alive next to the returned root. The answer is null
  // when the file has no root or its first root is not a CNode, so callers that go on to use it
  // check it first.
  static CPointer<CNode> Reload(const std::string& path, CStream& stream) {
    EXPECT_EQ(KzDump::LoadContentFile(stream, Utf8ToWide(path)), QV_OK);
    return CPointer<CNode>(stream.GetRootNodeCount() ? ObjectCast<CNode>(stream.GetRootNode(0)) : nullptr);
  }

  fs::path dir_;
};

TEST_F(ExportAvatarTest, ExportSetsColourGammaAndHandsTheAvatarOver) {
  CPointer<CNode> avatar = MakeTestCharacter(0x01000200);
  CStandardMaterial* skin = MaterialOf(avatar.Get());
  ASSERT_NE(skin, nullptr);
  CPointer<CImage> colour = SmallImage(), bump = SmallImage();
  // Both images go in the same way and differ only in their channel, so the gamma they end up with
  // can depend on nothing but the channel.
  for (auto [channel, image] : {std::pair{TC_DIFFUSE, colour.Get()}, std::pair{TC_BUMP, bump.Get()}}) {
    CPointer<CTextureMap> map(new CTextureMap);
    map->SetSource(image);
    ASSERT_EQ(skin->SetTexture(channel, map.Get()), QV_OK);
  }
  QVSdk::State().characterizedAvatar = avatar;

  // A folder that does not exist: the save fails and the avatar stays.
  EXPECT_EQ(ExportKZAvatar(Path("missing/out.kzAvatar").c_str()), -1);
  EXPECT_TRUE(QVSdk::State().characterizedAvatar);
  EXPECT_FLOAT_EQ(colour->GetGamma(), 2.2f) << "gammas set by a failed export stay set";

  // The same avatar that the failed save left in the state is exported here, which shows that a
  // failure can be retried without characterizing again.
  ASSERT_EQ(ExportKZAvatar(Path("out.kzAvatar").c_str()), 1);
  EXPECT_FALSE(QVSdk::State().characterizedAvatar) << "a successful export hands the avatar over";
  EXPECT_EQ(ExportKZAvatar(Path("again.kzAvatar").c_str()), -1);
  EXPECT_FALSE(fs::exists(dir_ / "again.kzAvatar"));
  EXPECT_FLOAT_EQ(bump->GetGamma(), 1.0f) << "only channel 1 takes the export gamma";

  CStream stream;
  CPointer<CNode> back = Reload(Path("out.kzAvatar"), stream);
  ASSERT_TRUE(back);
  // Follows the way from material to texture map to image in the reloaded tree, so the 2.2 checked
  // below comes from the file and not from the image still held in memory.
  auto* map = ObjectCast<CTextureMap>(MaterialOf(back.Get())->GetTexture(TC_DIFFUSE));
  ASSERT_NE(map, nullptr);
  auto* image = ObjectCast<CImage>(map->GetSource());
  ASSERT_NE(image, nullptr);
  EXPECT_FLOAT_EQ(image->GetGamma(), 2.2f);
}

TEST_F(ExportAvatarTest, WithoutAvatarOrImagesTheExportAnswersAsItShould) {
  EXPECT_EQ(ExportKZAvatar(Path("none.kzAvatar").c_str()), -1);
  EXPECT_FALSE(fs::exists(dir_ / "none.kzAvatar"));
  // Materials without a channel-1 image: the file is written all the same.
  QVSdk::State().characterizedAvatar = MakeTestCharacter(0x01000200);
  EXPECT_EQ(ExportKZAvatar(Path("plain.kzAvatar").c_str()), 1);
  EXPECT_TRUE(fs::is_regular_file(dir_ / "plain.kzAvatar"));
  // Called directly and not through an export, so the internal result comes back untranslated; the
  // export interface would answer -1 for it.
  EXPECT_EQ(QVSdk::SetExportTextureGamma(nullptr), QV_E_BAD_DATA);
}

TEST_F(ExportAvatarTest, OffsetRoadWritesTheRotateOffset) {
  const std::string input = SavedCharacter("in.kzAvatar");
  Calls::seen.clear();
  ASSERT_EQ(ReadMotionOffsetSourceKZAvatar(input.c_str(), Calls::Record), 1);
  ASSERT_EQ(SetMotionOffset("HX_Base_L_Upperarm", 90, 0, 0, false), 1);
  // Cleared again so that the last entry can only come from the export and not from the read
  // before it.
  Calls::seen.clear();
  ASSERT_EQ(ExportMotionOffsetResultKZAvatar(Path("out.kzAvatar").c_str(), Calls::Record), 1);
  ASSERT_FALSE(Calls::seen.empty());
  EXPECT_EQ(Calls::seen.back(), (std::array<double, 3>{0.0, 0.0, 1.0}));

  CStream stream;
  CPointer<CNode> back = Reload(Path("out.kzAvatar"), stream);
  ASSERT_TRUE(back);
  CRTSOffsetControl* arm = OffsetOf(Find(back.Get(), u"HX_Base_L_Upperarm"));
  ASSERT_NE(arm, nullptr);
  // 90 degrees is pi / 2, which is 1.5707964 as a float. The comparison is exact on purpose: the
  // value has to come through the save and the load without losing a bit.
  EXPECT_EQ(arm->RotateOffset.x, 1.5707964f);
  EXPECT_EQ(arm->RotateOffset.y, 0.0f);
  EXPECT_EQ(arm->RotateOffset.z, 0.0f);
  EXPECT_NE(KzDump::DescribeMembers(back.Get()).find("Rotate Offset = (1.5707964, 0, 0)\n"), std::string::npos);
  EXPECT_EQ(OffsetOf(Find(back.Get(), u"HX_Base_Hip"))->RotateOffset.x, 0.0f) << "other bones stay as they were";

  // The source stays loaded: another offset and another export follow.
  EXPECT_EQ(SetMotionOffset("HX_Base_Hip", 0, 0, -45, false), 1);
  // This export also runs without a callback, so the null case is covered on a source that has
  // been exported once already.
  EXPECT_EQ(ExportMotionOffsetResultKZAvatar(Path("out2.kzAvatar").c_str(), nullptr), 1);

  // A second read replaces the source; the offsets set on it are gone.
  ASSERT_EQ(ReadMotionOffsetSourceKZAvatar(input.c_str(), nullptr), 1);
  ASSERT_EQ(ExportMotionOffsetResultKZAvatar(Path("fresh.kzAvatar").c_str(), nullptr), 1);
  CStream fresh;
  CPointer<CNode> clean = Reload(Path("fresh.kzAvatar"), fresh);
  EXPECT_EQ(OffsetOf(Find(clean.Get(), u"HX_Base_L_Upperarm"))->RotateOffset.x, 0.0f);
}

TEST_F(ExportAvatarTest, YUpAnglesTurnAboutTheEngineAxes) {
  ASSERT_EQ(ReadMotionOffsetSourceKZAvatar(SavedCharacter("in.kzAvatar").c_str(), nullptr), 1);
  ASSERT_EQ(SetMotionOffset("HX_Base_L_Upperarm", 0, 90, 0, true), 1);
  // Looks at the source held in the global state, so the axis change is checked where
  // SetMotionOffset writes it, with no file in between.
  CNode* source = QVSdk::State().motionOffsetSource.Get();
  const CVector3<float> a = OffsetOf(Find(source, u"HX_Base_L_Upperarm"))->RotateOffset;
  // The host's Y axis is the engine's Z axis.
  EXPECT_NEAR(a.x, 0.0f, 1e-5f);
  EXPECT_NEAR(a.y, 0.0f, 1e-5f);
  // Only the size of the angle is fixed here; the absolute value leaves the direction of the turn
  // open.
  EXPECT_NEAR(std::fabs(a.z), 1.5707964f, 1e-5f);
}

TEST_F(ExportAvatarTest, RefusedEditsAndReads) {
  EXPECT_EQ(SetMotionOffset("HX_Base_L_Upperarm", 90, 0, 0, false), -1) << "no source yet";
  EXPECT_EQ(ExportMotionOffsetResultKZAvatar(Path("nothing.kzAvatar").c_str(), nullptr), -1);
  // A file that is not there answers -4, the exported code for file not found, and not the general
  // -1.
  EXPECT_EQ(ReadMotionOffsetSourceKZAvatar(Path("missing.kzAvatar").c_str(), nullptr), -4);

  ASSERT_EQ(ReadMotionOffsetSourceKZAvatar(SavedCharacter("in.kzAvatar").c_str(), nullptr), 1);
  struct Edit {
    const char* joint;
    double x;
  };
  // Every entry is tried on a loaded source, so the refusal comes from the joint or the angle and
  // not from a missing source. 1e300 is a finite double, but even as radians, about 1.7e298, it is
  // far beyond the largest float of about 3.4e38 that the offset could hold.
  const Edit refused[] = {
      {"hx_base_l_upperarm", 90},  // letter case counts
      {"HX_Base_Nowhere", 90},
      {"Body", 90},                // not under the bone root
      {"QV_BoneRoot", 90},         // no offset control
      {"HX_Base_L_Upperarm", std::nan("")},
      {"HX_Base_L_Upperarm", 1e300},
  };
  for (const Edit& e : refused) EXPECT_EQ(SetMotionOffset(e.joint, e.x, 0, 0, false), -1) << e.joint << " " << e.x;

  // A new manager forgets the source.
  ASSERT_EQ(Initialize(), 1);
  EXPECT_EQ(SetMotionOffset("HX_Base_L_Upperarm", 90, 0, 0, false), -1);
}

TEST_F(ExportAvatarTest, NonCharacterFileLeavesNoSource) {
  CPointer<CNode> prop = kzavatar_test::NamedNode(u"Prop", 0x03000000, nullptr);
  const std::string path = Path("prop.kzAvatar");
  // The prop is written as a proper content file that merely carries the character extension. The
  // read below therefore answers -1 for what the file holds, not -4 for a missing file.
  ASSERT_EQ(SaveContentFile(Utf8ToWide(path), prop.Get(), false, nullptr, nullptr, nullptr, nullptr, nullptr), QV_OK);
  EXPECT_EQ(ReadMotionOffsetSourceKZAvatar(path.c_str(), nullptr), -1);
  EXPECT_FALSE(QVSdk::State().motionOffsetSource);
  EXPECT_EQ(SetMotionOffset("HX_Base_L_Upperarm", 90, 0, 0, false), -1);
  EXPECT_EQ(ExportMotionOffsetResultKZAvatar(Path("out.kzAvatar").c_str(), nullptr), -1);
  EXPECT_FALSE(fs::exists(dir_ / "out.kzAvatar"));

  // A character read after it works again.
  ASSERT_EQ(ReadMotionOffsetSourceKZAvatar(SavedCharacter("in.kzAvatar").c_str(), nullptr), 1);
  EXPECT_EQ(SetMotionOffset("HX_Base_L_Upperarm", 90, 0, 0, false), 1);
}

}  // namespace
}  // namespace QV
