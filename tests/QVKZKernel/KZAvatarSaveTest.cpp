// The kzAvatar save: which file-information tags a character gets and their
// bytes, the file reloading to the same tree, run-to-run stability, the clip
// links pruned before writing, and the nodes and targets it refuses.
#include <gtest/gtest.h>

#include <unistd.h>
#include <sys/wait.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "KZAvatarSaveFixture.h"
#include "MemberDump.h"
#include "qv/character/CharacterData.h"
#include "qv/character/ClipLinkData.h"
#include "qv/foundation/TextCodec.h"
#include "qv/kernel/KZAvatarSave.h"
#include "qv/materials/Substance.h"
#include "qv/materials/SubstanceBitplane.h"
#include "qv/object/RawData.h"
#include "qv/object/SmallRecords.h"
#include "qv/persistence/ContentInspector.h"
#include "qv/persistence/ContentPackage.h"
#include "qv/persistence/Stream.h"
#include "qv/uniqueid/UniqueId.h"

namespace QV {
namespace {

namespace fs = std::filesystem;
using kzavatar_test::MakeTestCharacter;
using kzavatar_test::ReadBytes;
using Bytes = std::vector<std::uint8_t>;

// Writes each word as four bytes, lowest first, whatever the byte order of the machine: 0x01000200
// gives 00 02 00 01. The cast to unsigned comes before the shift, so -1 gives four FF bytes.
Bytes Le32(std::initializer_list<std::int32_t> words) {
  Bytes out;
  for (std::int32_t w : words)
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(static_cast<std::uint32_t>(w) >> (8 * i)));
  return out;
}
// Takes the first part by value, so the caller's bytes stay unchanged. It serves payloads that end
// in single bytes: two words and one byte give 9 bytes.
Bytes Cat(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// Gives each test its own kernel and an empty folder. The process id in the folder name keeps test
// processes that run at the same time apart, and within one process TearDown removes the folder
// before the next test makes it again.
class KZAvatarSaveTest : public testing::Test {
 protected:
  void SetUp() override {
    KzDump::RegisterContentClasses();
    dir_ = fs::path(testing::TempDir()) / ("qv_kzavatar_" + std::to_string(::getpid()));
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  WString Path(const char* name) const { return Utf8ToWide((dir_ / name).string()); }

  // The tag names and payloads of a saved file, as the inspector reads them.
  static std::vector<std::pair<WString, Bytes>> Tags(const Bytes& file) {
    // A failed inspection is recorded with EXPECT, which does not stop the test, so the callers
    // check the number of tags before they index the list. The records keep the order they have in
    // the file.
    SInspection report;
    EXPECT_EQ(InspectContent(file.data(), file.size(), report), QV_OK) << report.error;
    std::vector<std::pair<WString, Bytes>> out;
    for (const SInspectedRecord& r : report.extendInfo.records) out.emplace_back(r.name, r.data);
    return out;
  }

  CKZKernel kernel_{0};
  fs::path dir_;
};

// The names are compared as a whole list, so their order and number count as well as their
// presence.
struct TagCase {
  std::uint32_t customId;
  std::vector<WString> names;
};

TEST_F(KZAvatarSaveTest, TagsFollowTheCharacterType) {
  const std::vector<WString> common = {u"__KZ_FILE_TRIANGLE_COUNT_INFO", u"__KZ_FILE_MORPH_ANIMATION_INFO",
                                       u"__KZ_FILE_FILE_PHYSICS_COMPATIBLE_INFO",
                                       u"__KZ_FILE_STANDARD_SERIES_PART_INFO"};
  // Puts the four shared names between the ones that depend on the type. For 0x01000400 that is 4
  // + 4 + 1 = 9 names, for 0x01000100 it is 2 + 4 + 2 = 8.
  auto names = [&](std::vector<WString> head, std::vector<WString> tail) {
    head.insert(head.end(), common.begin(), common.end());
    head.insert(head.end(), tail.begin(), tail.end());
    return head;
  };
  const TagCase cases[] = {
      {0x01000400,
       names({u"__KZ_FILE_DATA_TYPE_", u"__KZ_FILE_STANDARD_SERIES_", u"__KZ_FILE_STANDARD_SERIES_UID",
              u"__KZ_FILE_FILE_TYPE_"},
             {u"__KZ_FILE_LARGEST_IMAGE_SIZE"})},
      // Only the exact series id gets the UID record.
      {0x01000401,
       names({u"__KZ_FILE_DATA_TYPE_", u"__KZ_FILE_STANDARD_SERIES_", u"__KZ_FILE_FILE_TYPE_"},
             {u"__KZ_FILE_LARGEST_IMAGE_SIZE"})},
      {0x01000100, names({u"__KZ_FILE_DATA_TYPE_", u"__KZ_FILE_FILE_TYPE_"},
                         {u"__KZ_FILE_LEGACY_AVATAR_TAG", u"__KZ_FILE_LARGEST_IMAGE_SIZE"})},
      {0x01000300, names({u"__KZ_FILE_DATA_TYPE_", u"__KZ_FILE_FILE_TYPE_"},
                         {u"__KZ_FILE_LEGACY_AVATAR_TAG", u"__KZ_FILE_LARGEST_IMAGE_SIZE"})},
      {0x01000000, names({u"__KZ_FILE_DATA_TYPE_", u"__KZ_FILE_FILE_TYPE_"}, {u"__KZ_FILE_LARGEST_IMAGE_SIZE"})},
  };
  for (const TagCase& c : cases) {
    // The cases share one loop, so the id, printed in hex, tells which one failed.
    SCOPED_TRACE(testing::Message() << std::hex << c.customId);
    CPointer<CNode> avatar = MakeTestCharacter(c.customId);
    std::vector<CPointer<CRawData>> tags;
    // The tags are made straight from the node here, without a file, so there is no FileAppVersion
    // record in front of them as there is in the saved files below.
    ASSERT_EQ(MakeKZAvatarFileTags(avatar.Get(), tags), QV_OK);
    std::vector<WString> got;
    for (const auto& t : tags) got.push_back(t->NameRef());
    EXPECT_EQ(got, c.names);
  }
  // A PBR material adds its record right after the data type.
  CPointer<CNode> pbr = MakeTestCharacter(0x01000200, true);
  std::vector<CPointer<CRawData>> tags;
  ASSERT_EQ(MakeKZAvatarFileTags(pbr.Get(), tags), QV_OK);
  // Stops the test before tags[1] is read from a list that is too short.
  ASSERT_GE(tags.size(), 2u);
  EXPECT_EQ(tags[1]->NameRef(), u"__KZ_FILE_PBR_INFO");
  EXPECT_EQ(tags[1]->GetBytes().size(), 0u);
}

// The Substance tag: a material that links a Substance object proper, or
// holds the raw-data marker, gives it (empty, after the data type); another
// Substance kind or a marker of another name does not.
TEST_F(KZAvatarSaveTest, SubstanceTagFollowsLinkedObjectsAndTheMarker) {
  // Answers true only for a tag that is empty and stands at index 1. A tag with a payload or in
  // another place counts as false, so the position is checked together with the presence.
  const auto tagged = [](CNode* avatar) {
    std::vector<CPointer<CRawData>> tags;
    EXPECT_EQ(MakeKZAvatarFileTags(avatar, tags), QV_OK);
    for (const auto& t : tags)
      if (t->NameRef() == u"__KZ_FILE_NEW_SUBSTANCE_INFO") return t->GetBytes().empty() && tags[1] == t;
    return false;
  };
  // Finds the one material of the character. EXPECT is used because ASSERT cannot stand in a
  // function that returns a value; the callers check for null instead. The pointer is borrowed and
  // lasts as long as the character holds the material.
  const auto skin = [](CNode* avatar) {
    std::vector<CBase*> found;
    ObjectFilter filter;
    filter.Rtti = &CStandardMaterial::Rtti();
    avatar->CollectObjects(found, filter);
    EXPECT_EQ(found.size(), 1u);
    return found.empty() ? nullptr : static_cast<CStandardMaterial*>(found[0]);
  };
  CPointer<CNode> avatar = MakeTestCharacter(0x01000200);
  CStandardMaterial* material = skin(avatar.Get());
  ASSERT_NE(material, nullptr);
  EXPECT_FALSE(tagged(avatar.Get()));
  // The same material is tried with no link, with a link of another Substance kind and with a
  // proper one, so the link is the only thing that changes between the answers.
  material->SetSubstanceLink(new CSubstanceBitplane);
  EXPECT_FALSE(tagged(avatar.Get()));
  material->SetSubstanceLink(new CSubstance);
  EXPECT_TRUE(tagged(avatar.Get()));

  // A second character is used so that the link set above cannot be what produces the tag.
  CPointer<CNode> marked = MakeTestCharacter(0x01000200);
  material = skin(marked.Get());
  ASSERT_NE(material, nullptr);
  CPointer<CRawData> near(new CRawData), marker(new CRawData);
  // This name lacks only the final underscore of the real marker, which shows that the whole name
  // must match. It stays attached when the marker is added, so the marker is found behind another
  // record.
  near->SetName(u"_SUBSTANCE_RAW_DATA_FLAG");
  ASSERT_EQ(material->AddCustomData(near.Get()), QV_OK);
  EXPECT_FALSE(tagged(marked.Get()));
  marker->SetName(u"_SUBSTANCE_RAW_DATA_FLAG_");
  ASSERT_EQ(material->AddCustomData(marker.Get()), QV_OK);
  EXPECT_TRUE(tagged(marked.Get()));
}

TEST_F(KZAvatarSaveTest, SavedFileCarriesTheTagBytesAndReloadsToTheSameTree) {
  ResetUniqueIDs();
  CPointer<CNode> avatar = MakeTestCharacter(0x01000200);
  const WString path = Path("avatar.kzAvatar");
  ASSERT_EQ(SaveKZAvatar(kernel_, path, avatar.Get(), 0, nullptr), QV_OK);
  EXPECT_TRUE(fs::is_regular_file(dir_ / "avatar.kzAvatar"));
  // Counts the entries of the folder: exactly one means that only the target file remains.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 1) << "no temporary file is left";

  const auto tags = Tags(ReadBytes(dir_ / "avatar.kzAvatar"));
  ASSERT_FALSE(tags.empty());
  // The version record takes index 0, which is why the loop below compares expected[i] with tags[i
  // + 1]. The 12 in the triangle record comes from the fixture's cube: six faces of two triangles
  // each.
  EXPECT_EQ(tags[0].first, u"FileAppVersion");
  // Each payload ends its record's data.
  const std::pair<const char16_t*, Bytes> expected[] = {
      {u"__KZ_FILE_DATA_TYPE_", Le32({0x01000200})},
      {u"__KZ_FILE_FILE_TYPE_", Le32({1})},
      {u"__KZ_FILE_TRIANGLE_COUNT_INFO", Le32({1, 0, 12})},
      {u"__KZ_FILE_MORPH_ANIMATION_INFO", Cat(Le32({1, 0}), {0})},
      {u"__KZ_FILE_FILE_PHYSICS_COMPATIBLE_INFO", Cat(Le32({1, 0}), {0, 0})},
      {u"__KZ_FILE_STANDARD_SERIES_PART_INFO", Le32({1, 1, 0})},
      // Bones without the older skeletons' marks: kind 6.
      {u"__KZ_FILE_LEGACY_AVATAR_TAG", Le32({1, 0, 6})},
      {u"__KZ_FILE_LARGEST_IMAGE_SIZE", Le32({1, 0, -1, -1})},
  };
  ASSERT_EQ(tags.size(), 1 + std::size(expected));
  for (std::size_t i = 0; i < std::size(expected); ++i) {
    SCOPED_TRACE(WideToUtf8(expected[i].first));
    EXPECT_EQ(tags[i + 1].first, expected[i].first);
    const Bytes& data = tags[i + 1].second;
    const Bytes& want = expected[i].second;
    // The data may be longer than the payload, and only its last bytes are compared. This check
    // keeps the iterator computed in the next line from going before the start of the data.
    ASSERT_GE(data.size(), want.size());
    EXPECT_EQ(Bytes(data.end() - static_cast<std::ptrdiff_t>(want.size()), data.end()), want);
  }

  CStream loaded;
  ASSERT_EQ(KzDump::LoadContentFile(loaded, path), QV_OK);
  CVersionData* version = FindFileAppVersion(loaded);
  ASSERT_NE(version, nullptr);
  EXPECT_EQ(version->AppName, u"Morvik");
  EXPECT_EQ(version->AppVersion, 8000000);
  ASSERT_EQ(loaded.GetRootNodeCount(), 1u);
  // Compares the full member description of the loaded root with that of the node in memory, so a
  // described member that is lost or changed on the way shows up as a difference.
  EXPECT_EQ(KzDump::DescribeMembers(loaded.GetRootNode(0)), KzDump::DescribeMembers(avatar.Get()));
}

// Links that point out of the character go before the file is written; a
// link of the kind that always stays is kept in memory, and dropped by the
// load because its partner is not in the file.
TEST_F(KZAvatarSaveTest, ClipLinksOutOfTheCharacterArePrunedBeforeWriting) {
  // The stranger is built exactly like the character, so its links can go only because it lies
  // outside the tree.
  CPointer<CNode> avatar = MakeTestCharacter(0x01000200);
  CPointer<CNode> stranger = MakeTestCharacter(0x01000200);
  // The fixture attaches the bone root before the body, so it is child 0, and the hip is the first
  // child below it.
  auto* bones = ObjectCast<CNode>(avatar->GetChild(0));
  ASSERT_NE(bones, nullptr);
  auto* hip = ObjectCast<CNode>(bones->GetChild(0));
  ASSERT_NE(hip, nullptr);
  CPointer<CClipLinkData> links(new CClipLinkData);
  links->AddLink(stranger.Get(), LCT_ANIMATION);
  links->AddLink(hip, LCT_ANIMATION);
  links->AddLink(stranger.Get(), LCT_GORVITA);
  // Of the four links the save leaves two: the animation link to the hip and the LCT_GORVITA link
  // to the stranger. This LCT_LINK entry goes too, although the control it names sits on the
  // character's own hip.
  links->AddLink(hip->GetControl(), LCT_LINK);
  ASSERT_EQ(avatar->AddCustomData(links.Get()), QV_OK);
  const WString path = Path("linked.kzAvatar");
  ASSERT_EQ(SaveKZAvatar(kernel_, path, avatar.Get(), 0, nullptr), QV_OK);
  // The pruning works on the caller's own record, not on a copy, so the shorter list is visible
  // here after the save.
  ASSERT_EQ(links->GetLinkCount(), 2u);
  EXPECT_EQ(links->GetLinkedObject(0), hip);
  EXPECT_EQ(links->GetLinkType(1), LCT_GORVITA);

  CStream loaded;
  ASSERT_EQ(KzDump::LoadContentFile(loaded, path), QV_OK);
  ASSERT_EQ(loaded.GetRootNodeCount(), 1u);
  CClipLinkData* read = nullptr;
  // The loop ends at the first record of the class; for records of other classes the cast gives
  // null and the search goes on.
  for (CCustomData* d = loaded.GetRootNode(0)->GetCustomData(); d && !read; d = d->GetNext())
    read = ObjectCast<CClipLinkData>(d);
  ASSERT_NE(read, nullptr);
  ASSERT_EQ(read->GetLinkCount(), 1u);
  EXPECT_EQ(read->GetLinkedObject(0)->NameRef(), u"HX_Base_Hip");
  EXPECT_EQ(read->GetLinkType(0), LCT_ANIMATION);
}

TEST_F(KZAvatarSaveTest, SeriesPayloadsAndRunToRunBytes) {
  Bytes first;
  for (int run = 0; run < 2; ++run) {
    // The ids must start from the same point in both runs, or the two characters would be given
    // different ones and the bytes would differ.
    ResetUniqueIDs();
    CPointer<CNode> avatar = MakeTestCharacter(0x01000400);
    const WString path = Path(run == 0 ? "a.kzAvatar" : "b.kzAvatar");
    ASSERT_EQ(SaveKZAvatar(kernel_, path, avatar.Get(), 0, nullptr), QV_OK);
    const Bytes bytes = ReadBytes(WideToUtf8(path));
    if (run == 0) {
      first = bytes;
      const auto tags = Tags(bytes);
      // Index 4 is the highest one read below. The order is version record, data type, series,
      // series UID, file type.
      ASSERT_GE(tags.size(), 5u);
      // Empty generation texts: 24 bytes; the UID record: empty text and the
      // profile's version 0x10000.
      EXPECT_EQ(tags[2].first, u"__KZ_FILE_STANDARD_SERIES_");
      const Bytes series = Le32({1, 1, 0, 0, 0, 0});
      ASSERT_GE(tags[2].second.size(), series.size());
      // The six words of the series record make 24 bytes; the four words of the UID record below
      // make 16.
      EXPECT_EQ(Bytes(tags[2].second.end() - 24, tags[2].second.end()), series);
      EXPECT_EQ(tags[3].first, u"__KZ_FILE_STANDARD_SERIES_UID");
      const Bytes uid = Le32({1, 1, 0, 0x10000});
      ASSERT_GE(tags[3].second.size(), uid.size());
      EXPECT_EQ(Bytes(tags[3].second.end() - 16, tags[3].second.end()), uid);
      EXPECT_EQ(tags[4].first, u"__KZ_FILE_FILE_TYPE_");
    } else {
      EXPECT_EQ(bytes, first) << "the same character saves to the same bytes";
    }
  }
}

TEST_F(KZAvatarSaveTest, WhatTheSaveRefuses) {
  EXPECT_EQ(SaveKZAvatar(kernel_, Path("null.kzAvatar"), nullptr, 0, nullptr), QV_E_INVALID_ARG);
  // Built with the same bones, mesh and records as an accepted character, so the id alone is the
  // reason for the refusal.
  CPointer<CNode> prop = MakeTestCharacter(0x03000000);
  EXPECT_EQ(SaveKZAvatar(kernel_, Path("prop.kzAvatar"), prop.Get(), 0, nullptr), QV_E_BAD_DATA);
  // This node has an accepted id but no character records, because the fixture that adds them is
  // not used.
  CPointer<CNode> bare(new CNode);
  bare->CustomID = 0x01000200;
  EXPECT_EQ(SaveKZAvatar(kernel_, Path("bare.kzAvatar"), bare.Get(), 0, nullptr), QV_E_BAD_DATA)
      << "a character needs its character data";
  // Must stand before the lines below, which put a folder of their own into the directory.
  EXPECT_TRUE(fs::is_empty(dir_)) << "nothing is written for a refused node";

  // A target that cannot be written keeps the old file as it was.
  CPointer<CNode> avatar = MakeTestCharacter(0x01000200);
  EXPECT_TRUE(Failed(SaveKZAvatar(kernel_, Path("missing/avatar.kzAvatar"), avatar.Get(), 0, nullptr)));
  // A folder that already has the target's name keeps the file from taking its place; the next
  // checks want a failure and the folder still there.
  fs::create_directories(dir_ / "taken.kzAvatar");
  EXPECT_TRUE(Failed(SaveKZAvatar(kernel_, Path("taken.kzAvatar"), avatar.Get(), 0, nullptr)));
  EXPECT_TRUE(fs::is_directory(dir_ / "taken.kzAvatar"));
}

TEST_F(KZAvatarSaveTest, KzDumpReadsTheFileWhole) {
  ResetUniqueIDs();
  CPointer<CNode> avatar = MakeTestCharacter(0x01000200);
  const WString path = Path("dump.kzAvatar");
  ASSERT_EQ(SaveKZAvatar(kernel_, path, avatar.Get(), 0, nullptr), QV_OK);
  const std::string out = (dir_ / "dump.txt").string();
  // The paths are put in single quotes for the shell, and the output goes to a file because
  // std::system returns only a status.
  const std::string command = std::string("'") + QV_KZDUMP + "' '" + WideToUtf8(path) + "' > '" + out + "'";
  const int status = std::system(command.c_str());
  // The value of std::system is a wait status. WEXITSTATUS has a meaning only if the process ended
  // normally, so that is checked first.
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  const Bytes text = ReadBytes(out);
  const std::string s(text.begin(), text.end());
  EXPECT_NE(s.find("result: ok\n"), std::string::npos) << s;
  EXPECT_NE(s.find("name \"__KZ_FILE_LEGACY_AVATAR_TAG\""), std::string::npos) << s;
}

TEST(LegacyAvatarKind, FollowsTheBonesFound) {
  struct Case {
    std::uint32_t type;
    std::vector<const char16_t*> bones;  // a chain under "QV_BoneRoot"; empty: no bone root
    std::int32_t kind;
  };
  // The rows come in pairs to compare. QV_Hips alone gives 6, but with the two further bones it
  // gives 1, and QV_Pelvis in its place gives 2. The second row gives 7 in spite of its QV_Head,
  // which gives 0 for 0x01000200.
  const Case cases[] = {
      {0x01000400, {}, 5},
      {0x01000300, {u"QV_Head"}, 7},
      {0x01000100, {}, 6},
      {0x01000100, {u"QV_Kestra6Beta_Spine03"}, 4},
      {0x01000200, {u"QV_Spine02"}, 3},
      {0x01000200, {u"QV_Head"}, 0},
      {0x01000200, {u"QV_Hips"}, 6},
      {0x01000100, {u"QV_Hips", u"QV_L_Abdominal", u"QV_L_CalfTwist01"}, 1},
      {0x01000100, {u"QV_Pelvis", u"QV_L_Abdominal", u"QV_L_CalfTwist01"}, 2},
  };
  for (const Case& c : cases) {
    CPointer<CNode> root(new CNode);
    root->CustomID = c.type;
    if (!c.bones.empty()) {
      CNode* at = kzavatar_test::NamedNode(u"QV_BoneRoot", c.type, root.Get()).Get();
      // Each new node becomes the parent of the next, which makes the chain. The pointer returned
      // by NamedNode ends with the statement, so the raw pointer relies on the parent to hold the
      // child.
      for (const char16_t* name : c.bones) at = kzavatar_test::NamedNode(name, c.type, at).Get();
    }
    EXPECT_EQ(GetLegacyAvatarKind(root.Get()), c.kind) << std::hex << c.type << " " << c.bones.size();
  }
  // No node at all gives the same answer as the 0x01000300 row.
  EXPECT_EQ(GetLegacyAvatarKind(nullptr), 7);
}

}  // namespace
}  // namespace QV
