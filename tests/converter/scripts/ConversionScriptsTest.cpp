// The conversion-script driver: version texts and part types, what it reads
// of characters and accessories, and the final upgrade of a character
// against the template file of its generation.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>

#include "qv/character/AvatarProfile.h"
#include "qv/character/BoneSkinControl.h"
#include "qv/character/FacialProfile.h"
#include "qv/charcreate/AvatarShapingProfile.h"
#include "qv/control/ControlClasses.h"
#include "qv/control/ShareControl.h"
#include "qv/foundation/Path.h"
#include "qv/foundation/TextCodec.h"
#include "qv/object/ClassCreator.h"
#include "qv/object/InternalSettings.h"
#include "qv/object/RawData.h"
#include "qv/persistence/ContentPackage.h"
#include "qv/scene/Node.h"
#include "qv/scene/SceneClasses.h"
#include "qv/scripts/ConversionScripts.h"

namespace QV {
namespace {

namespace fs = std::filesystem;
// This is the same number PartTypeFromName answers for u"Avatar" below, so the nodes that carry it
// as CustomID are read as characters in these tests.
constexpr std::uint32_t kSeries = 0x01000400;

// The returned pointer holds the node. Callers that hand a temporary's Get() to AttachChild depend
// on the parent keeping its own reference, because the temporary is gone when that statement ends.
CPointer<CNode> MakeNode(const char16_t* name, std::uint32_t customId) {
  CPointer<CNode> node(new CNode);
  node->SetName(name);
  node->CustomID = customId;
  return node;
}

TEST(ConversionScripts, VersionTextsAndPartTypes) {
  const struct {
    const char16_t* text;
    // Major part in the high 16 bits, minor part in the low 16. The minor is a whole number and
    // not a decimal fraction: "8.10" gives 0x0008000A, while "8.01" gives 0x00080001. A text
    // without a dot, or with nothing before it, gives 0xFFFFFFFF.
    std::uint32_t version;
  } cases[] = {{u"8.5", (8u << 16) | 5},  {u"8.10", (8u << 16) | 10}, {u"8.01", (8u << 16) | 1},
               {u"8.", 8u << 16},          {u"x.3", 3u},                {u" 99.99", (99u << 16) | 99},
               {u"8", 0xFFFFFFFFu},        {u".5", 0xFFFFFFFFu},        {u"", 0xFFFFFFFFu}};
  // The text length in the message is only a hint to the failing row, since "8.5" and "x.3" both
  // print 3.
  for (const auto& c : cases) EXPECT_EQ(ParseVersionText(c.text), c.version) << WString(c.text).size();
  EXPECT_EQ(PartTypeFromName(u"Avatar"), 0x01000400);
  EXPECT_EQ(PartTypeFromName(u"Gloves"), 0x0F000500);
  EXPECT_EQ(PartTypeFromName(u"avatar"), -1) << "type texts match with their case";
}

TEST(ConversionScripts, GenerationsAndVersionsOfCharactersAndAccessories) {
  CPointer<CNode> character = MakeNode(u"C", kSeries);
  WString generation = u"unchanged";
  // Starting from 0 lets the check for 0xFFFFFFFF show that a failed read still writes the
  // version.
  std::uint32_t version = 0;
  EXPECT_EQ(GetCharacterGeneration(*character, generation), QV_E_BAD_DATA);
  EXPECT_EQ(GetConversionVersion(*character, version), QV_E_BAD_DATA);
  EXPECT_EQ(version, 0xFFFFFFFFu);
  CPointer<CAvatarProfile> profile(new CAvatarProfile);
  profile->SetGeneration(u"Gen", u"Generation");
  character->AddCustomData(profile.Get());
  ASSERT_EQ(GetCharacterGeneration(*character, generation), QV_OK);
  EXPECT_EQ(generation, u"Gen");
  // Writes 0x00080002, which the next read must return unaltered.
  ASSERT_EQ(SetConversionVersion(*character, (8u << 16) | 2), QV_OK);
  ASSERT_EQ(GetConversionVersion(*character, version), QV_OK);
  EXPECT_EQ(version, (8u << 16) | 2);

  CPointer<CNode> hair = MakeNode(u"Hair", 0x0F000100);
  // Set back to a marker text, so that the later comparison shows that a read answering QV_NOTHING
  // leaves the caller's string alone. The version behaves differently: it held 0x00080002 and is
  // overwritten with 0xFFFFFFFF.
  generation = u"unchanged";
  EXPECT_EQ(GetCharacterGeneration(*hair, generation), QV_NOTHING);
  EXPECT_EQ(GetConversionVersion(*hair, version), QV_NOTHING);
  EXPECT_EQ(version, 0xFFFFFFFFu);
  CPointer<CAvatarShapingProfile> shaping(new CAvatarShapingProfile);
  // The text alone does not count. It is reported only once HasGeneration is true, which the test
  // switches on between two reads.
  shaping->Generation = u"HairGen";
  hair->AddCustomData(shaping.Get());
  EXPECT_EQ(GetCharacterGeneration(*hair, generation), QV_NOTHING) << "the generation is not marked set";
  EXPECT_EQ(generation, u"unchanged");
  shaping->HasGeneration = true;
  ASSERT_EQ(GetCharacterGeneration(*hair, generation), QV_OK);
  EXPECT_EQ(generation, u"HairGen");

  // An id that is neither the character's nor the hair's is refused as a bad argument, where a
  // hair node without data merely answers QV_NOTHING.
  CPointer<CNode> prop = MakeNode(u"Prop", 0x02000000);
  EXPECT_EQ(GetCharacterGeneration(*prop, generation), QV_E_INVALID_ARG);
  EXPECT_EQ(GetConversionVersion(*prop, version), QV_E_INVALID_ARG);
}

// A series character "Gen" with a motion root, a bone root over "Arm" with a
// share control, and complete facial and avatar profiles.
CPointer<CNode> SeriesCharacter(std::int32_t rotateMode, const WString& generation = u"Gen") {
  CPointer<CNode> root = MakeNode(u"Character", kSeries);
  CPointer<CAvatarProfile> profile(new CAvatarProfile);
  profile->SetGeneration(generation, u"Generation");
  profile->SetBodyMeshName(u"Body");
  root->AddCustomData(profile.Get());
  // Attached first and therefore child 0. The upgrade test removes the motion root by that index,
  // so the attach order matters.
  root->AttachChild(MakeNode(u"QV_MotionRoot", kSeries).Get());
  CPointer<CNode> bones = MakeNode(u"QV_BoneRoot", kSeries);
  CPointer<CNode> arm = MakeNode(u"Arm", kSeries);
  bones->AttachChild(arm.Get());
  root->AttachChild(bones.Get());
  CPointer<CShareControl> share(new CShareControl);
  share->RotateMode = rotateMode;
  arm->AddControl(share.Get());
  CPointer<CFacialProfile> facial(new CFacialProfile);
  CTransform<float> turned = CTransform<float>::Identity();
  // A unit quaternion, as 0.36 + 0.64 = 1, and plainly different from the identity.
  turned.Rotate = CQuaternion<float>(0.0f, 0.0f, 0.6f, 0.8f);
  for (CFacialProfile::CBoneSet* set : {&facial->Viseme(), &facial->Expression()}) {
    // One bone in the set goes with one transform in the single row below.
    set->SetBones({arm.Get()}, true);
    set->SetTransformRows({{turned}});
  }
  root->AddCustomData(facial.Get());
  return root;
}

// The share control of the character's one share bone.
CShareControl* ArmShare(CNode& character) {
  ObjectFilter filter;
  // Filtering by the class's own Rtti is what makes the downcast below valid.
  filter.Rtti = &CShareControl::Rtti();
  return static_cast<CShareControl*>(character.FindObject(filter));
}

class CharacterUpgrade : public ::testing::Test {
 protected:
  void SetUp() override {
    RegisterSceneClasses();
    RegisterControlClasses();
    RegisterCharacterClasses();
    RegisterCreatorLists();
    // The process id keeps test programs running side by side apart. Tests within one process
    // share the name, so TearDown has to empty it between them.
    folder = fs::temp_directory_path() / ("qv-scripts-" + std::to_string(::getpid()));
    fs::create_directories(folder);
  }
  void TearDown() override {
    // The settings object outlives the fixture, so a value left true would carry over into the
    // next test.
    GetStandardConverterSettings().ConvertToKestra3PlusV3 = false;
    fs::remove_all(folder);
  }
  WString Folder() const { return FromNativePath(folder.string()); }
  // An ASSERT in here leaves only this helper, and the calling test carries on. The file is named
  // after the generation, for example Gen.hxAvatar, which is how the upgrade finds it.
  void WriteTemplate(std::int32_t rotateMode, const std::string& generation = "Gen") {
    CPointer<CNode> templ = SeriesCharacter(rotateMode, Utf8ToWide(generation));
    ASSERT_EQ(SaveContentFile(FromNativePath((folder / (generation + ".hxAvatar")).string()), templ.Get(), false,
                              nullptr,
                              nullptr, nullptr, nullptr, nullptr),
              QV_OK);
  }
  fs::path folder;
};

TEST_F(CharacterUpgrade, TheTemplateOfTheGenerationGivesItsSetUp) {
  CPointer<CNode> character = SeriesCharacter(0);
  // The folder exists but is still empty at this point, so this call has to come before
  // WriteTemplate.
  EXPECT_EQ(ConvertCharacterToKestra3PlusV3(*character, Folder()), QV_NOTHING) << "no template file";
  WriteTemplate(3);
  ASSERT_EQ(ConvertCharacterToKestra3PlusV3(*character, Folder()), QV_OK);
  // The character began with mode 0, so the 3 can only have come from the template.
  EXPECT_EQ(ArmShare(*character)->RotateMode, 3);
  // The once-only re-skin is switched off by default; switched on, a
  // character of another generation still only gets the copies.
  GetStandardConverterSettings().ConvertToKestra3PlusV3 = true;
  ASSERT_EQ(ConvertCharacterToKestra3PlusV3(*character, Folder()), QV_OK);
  // A character without motion root is left alone.
  CPointer<CNode> bare = SeriesCharacter(1);
  bare->DetachChild(bare->GetChild(0));
  EXPECT_EQ(ConvertCharacterToKestra3PlusV3(*bare, Folder()), QV_OK);
  // The template in the folder holds 3. The unchanged 1 shows that nothing was copied.
  EXPECT_EQ(ArmShare(*bare)->RotateMode, 1);

  // The base generation would be re-skinned once, which this library does
  // not do: it says so instead of answering success; a character marked as
  // converted is past that step.
  WriteTemplate(2, "QV_HX3_Plus");
  CPointer<CNode> base = SeriesCharacter(0, u"QV_HX3_Plus");
  EXPECT_EQ(ConvertCharacterToKestra3PlusV3(*base, Folder()), QV_E_NOT_SUPPORTED);
  EXPECT_EQ(ArmShare(*base)->RotateMode, 2) << "the copies ran first";
  CPointer<CRawData> marker(new CRawData);
  // The marker is recognised by its name alone, as the raw data holds nothing else here.
  marker->SetName(u"AlreadyConvertedToKestra3PlusV3");
  ASSERT_EQ(base->AddCustomData(marker.Get()), QV_OK);
  EXPECT_EQ(ConvertCharacterToKestra3PlusV3(*base, Folder()), QV_OK);
}

TEST_F(CharacterUpgrade, TheDriverReadsTheCharacterAndItsAccessories) {
  EXPECT_EQ(RunConversionScripts(nullptr), QV_NOTHING);
  CPointer<CNode> character = SeriesCharacter(0);
  CPointer<CNode> shoes = MakeNode(u"Shoes", 0x0F000400);
  character->AttachChild(shoes.Get());
  EXPECT_EQ(RunConversionScripts(character.Get()), QV_OK);
  // The version stays: no script ran.
  std::uint32_t version = 0;
  ASSERT_EQ(GetConversionVersion(*character, version), QV_OK);
  // The default version of a new avatar profile, 1.0 in the packed form.
  EXPECT_EQ(version, 0x10000u);
  // A character without avatar profile fails with the generation read.
  CPointer<CNode> unprofiled = MakeNode(u"C", kSeries);
  EXPECT_EQ(RunConversionScripts(unprofiled.Get()), QV_E_BAD_DATA);
}

}  // namespace
}  // namespace QV
