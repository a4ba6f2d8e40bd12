// Content-file packages: the records around the saved graph, their order,
// the full-size thumbnail, external-file flags and conversion records.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "qv/object/Catalogue.h"
#include "qv/object/ClassCreator.h"
#include "qv/object/LuaRawData.h"
#include "qv/object/SmallRecords.h"
#include "qv/persistence/ContentInspector.h"
#include "qv/persistence/ContentPackage.h"
#include "qv/persistence/QVLzma.h"
#include "qv/persistence/Stream.h"
#include "qv/persistence/StreamIo.h"
#include "qv/scene/Node.h"
#include "qv/scene/SceneClasses.h"
#include "qv/uniqueid/UniqueId.h"

namespace QV {
namespace {

namespace fs = std::filesystem;

// A thumbnail of the test's own: a kind of CThumbnail that stores only its
// size, with "JPEG" bytes that carry the size too.
const CRtti kTestThumbnail("CTestThumbnail", &rtti::CThumbnail, 1, 0);

class CTestThumbnail : public CBase {
public:
  const CRtti& GetRtti() const override { return kTestThumbnail; }
  Result Load(CIoStream& stream, CMemberLink& link, CProgress* progress) override {
    QV_TRY(CBase::Load(stream, link, progress));
    QV_TRY(ReadValue(stream, width));
    return ReadValue(stream, height);
  }
  Result Save(CIoStream& stream, CProgress* progress) const override {
    QV_TRY(CBase::Save(stream, progress));
    QV_TRY(WriteValue(stream, width));
    return WriteValue(stream, height);
  }
  std::int32_t width = 0, height = 0;
};

// Hands out a new thumbnail of size 0 x 0 that the handle owns; the real size arrives later
// through Load.
Result CreateTestThumbnail(CPointer<CBase>& handle) {
  handle = CPointer<CBase>(new CTestThumbnail);
  return QV_OK;
}

// Fills the four image callbacks with versions that need no image library. Each one casts without
// a check, so a test that has these services set may only pass CTestThumbnail objects as
// thumbnails.
SPackageImageServices TestServices() {
  SPackageImageServices s;
  // Writes seven bytes: three letters, then width and height, high byte first. 400 x 300 becomes
  // J, P, G, 1, 144, 1, 44, because 400 = 256 + 144 and 300 = 256 + 44. Sizes above 65535 would
  // lose their upper bits.
  s.EncodeThumbnailJpeg = [](CBase& t, std::vector<std::uint8_t>& jpeg) {
    auto& thumb = static_cast<CTestThumbnail&>(t);
    jpeg = {'J', 'P', 'G', static_cast<std::uint8_t>(thumb.width >> 8), static_cast<std::uint8_t>(thumb.width),
            static_cast<std::uint8_t>(thumb.height >> 8), static_cast<std::uint8_t>(thumb.height)};
    return QV_OK;
  };
  s.GetThumbnailSize = [](CBase& t, std::int32_t& w, std::int32_t& h) {
    w = static_cast<CTestThumbnail&>(t).width;
    h = static_cast<CTestThumbnail&>(t).height;
    return QV_OK;
  };
  // Changes the object it is given and makes no copy, which is why the caller sees the smaller
  // size after a save.
  s.ScaleThumbnail = [](CBase& t, std::int32_t w, std::int32_t h) {
    static_cast<CTestThumbnail&>(t).width = w;
    static_cast<CTestThumbnail&>(t).height = h;
    return QV_OK;
  };
  s.RestoreThumbnailJpeg = [](CBase& t, const std::uint8_t* jpeg, std::size_t size) {
    // Checks the length before the first byte is read. On a mismatch the thumbnail keeps the size
    // it had.
    if (size != 7 || jpeg[0] != 'J') return QV_E_BAD_DATA;
    // The shift binds tighter than the or, so bytes 1 and 144 give 256 | 144 = 400.
    static_cast<CTestThumbnail&>(t).width = jpeg[3] << 8 | jpeg[4];
    static_cast<CTestThumbnail&>(t).height = jpeg[5] << 8 | jpeg[6];
    return QV_OK;
  };
  return s;
}

// Builds a named raw record. With no bytes SetBytes is skipped and the record has just its name.
CPointer<CRawData> Tag(const WString& name, std::vector<std::uint8_t> bytes) {
  CPointer<CRawData> r(new CRawData);
  r->SetName(name);
  if (!bytes.empty()) r->SetBytes(bytes.size(), bytes.data());
  return r;
}

// Returns the names in stored order, duplicates included, so a comparison checks order and count
// as well as presence.
std::vector<WString> ExtendInfoNames(CStream& s) {
  std::vector<WString> names;
  for (std::size_t i = 0; i < s.GetExtendInfoCount(); ++i) names.push_back(s.GetExtendInfoAt(i)->NameRef());
  return names;
}

class ContentPackageTest : public testing::Test {
protected:
  void SetUp() override {
    // The registrations are process-wide while SetUp runs before each test; the static initialiser
    // makes them happen once.
    static bool once = [] {
      RegisterCreatorLists();
      RegisterSceneClasses();
      RegisterRtti(kTestThumbnail);
      RegisterClassCreator("CTestThumbnail", CreateTestThumbnail);
      return true;
    }();
    (void)once;
    // Set anew for each test, because TearDown empties the services and one test swaps them
    // midway.
    SetPackageImageServices(TestServices());
    // The process id keeps test processes that run side by side out of each other's folder.
    dir_ = fs::path(testing::TempDir()) / ("qv_package_" + std::to_string(::getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override {
    // The services are global, so they are emptied here to keep them from reaching tests outside
    // this fixture.
    SetPackageImageServices({});
    fs::remove_all(dir_);
  }
  // Widens byte by byte, which is right for ASCII paths only.
  WString Path(const char* name) const {
    const std::string s = (dir_ / name).string();
    return WString(s.begin(), s.end());
  }
  // Loads a package the way these tests need it. The codec is set before the load, since a package
  // may hold compressed data, and the local reference keeps it alive until the call returns.
  static Result Load(CStream& s, const WString& path, std::uint32_t flags = kPackageSaveFlags) {
    TIoRef<CQVLzma> codec = TIoRef<CQVLzma>::Adopt(new CQVLzma);
    s.SetLzma(codec.Get());
    return LoadFilePackage(s, path, nullptr, flags);
  }

  fs::path dir_;
};

TEST_F(ContentPackageTest, SmallSceneWithThumbnailAndTags) {
  CPointer<CNode> root(new CNode), child(new CNode);
  root->SetName(u"Scene");
  child->SetName(u"Body");
  root->AttachChild(child.Get());
  CPointer<CTestThumbnail> thumb(new CTestThumbnail);
  thumb->width = 400;
  thumb->height = 300;
  CPointer<CRawData> dataType = Tag(u"__KZ_FILE_DATA_TYPE_", {0x00, 0x04, 0x00, 0x01});
  CPointer<CRawData> fileType = Tag(u"__KZ_FILE_FILE_TYPE_", {1, 0, 0, 0});
  const std::vector<CBase*> tags = {dataType.Get(), fileType.Get()};
  const std::int32_t dataVersion = 7;
  const WString path = Path("scene.kzAvatar");
  ASSERT_EQ(SaveContentFile(path, root.Get(), true, nullptr, thumb.Get(), nullptr, &dataVersion, &tags), QV_OK);
  // The 4:3 shape is kept as far as whole numbers allow: 125 * 400 / 300 is 166.67, expected as
  // 166.
  EXPECT_EQ(thumb->width, 166) << "the caller's thumbnail is scaled";
  EXPECT_EQ(thumb->height, 125);

  // The file as kzdump sees it: the records in package order, the tags'
  // bytes at the end of their records.
  std::ifstream f(dir_ / "scene.kzAvatar", std::ios::binary);
  const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  SInspection report;
  ASSERT_EQ(InspectContent(bytes.data(), bytes.size(), report), QV_OK) << report.error;
  // Thumbnail picture, version record and two tags make four. This has to be an ASSERT, because
  // the loop below indexes records 0 to 3.
  ASSERT_EQ(report.extendInfo.records.size(), 4u);
  const WString expected[] = {u"HQ_Thumbnail_JPG", u"FileAppVersion", u"__KZ_FILE_DATA_TYPE_", u"__KZ_FILE_FILE_TYPE_"};
  for (int i = 0; i < 4; ++i) EXPECT_EQ(report.extendInfo.records[i].name, expected[i]);
  const auto& typeData = report.extendInfo.records[2].data;
  // Guards the end() - 4 below. Only the tail is compared, as the record's data may hold more than
  // the tag's own bytes.
  ASSERT_GE(typeData.size(), 4u);
  EXPECT_EQ(std::vector<std::uint8_t>(typeData.end() - 4, typeData.end()), (std::vector<std::uint8_t>{0, 4, 0, 1}));
  ASSERT_EQ(report.thumbnail.records.size(), 1u);
  EXPECT_TRUE(report.compressed);

  CStream loaded;
  ASSERT_EQ(Load(loaded, path), QV_OK);
  // The cast succeeds only if the load built the registered test class.
  auto* back = dynamic_cast<CTestThumbnail*>(loaded.GetThumbnail());
  ASSERT_NE(back, nullptr);
  // The stored object was 166 x 125, so 400 x 300 can only come from the picture record. That
  // record is used up by the load, and the name list below no longer has it.
  EXPECT_EQ(back->width, 400) << "the full-size picture comes back";
  EXPECT_EQ(back->height, 300);
  EXPECT_EQ(ExtendInfoNames(loaded),
            (std::vector<WString>{u"FileAppVersion", u"__KZ_FILE_DATA_TYPE_", u"__KZ_FILE_FILE_TYPE_"}));
  CVersionData* version = FindFileAppVersion(loaded);
  ASSERT_NE(version, nullptr);
  // Name and version of the application come from SaveContentFile itself; of the version record
  // the caller chose only the data version, 7.
  EXPECT_EQ(version->AppName, u"Morvik");
  EXPECT_EQ(version->AppVersion, 8000000);
  EXPECT_EQ(version->DataVersion, 7);
  WString filePath;
  loaded.GetFilePath(filePath);
  EXPECT_EQ(filePath, path);
  ASSERT_EQ(loaded.GetRootNodeCount(), 1u);
  EXPECT_EQ(loaded.GetRootNode(0)->NameRef(), u"Scene");
}

TEST_F(ContentPackageTest, WithoutThumbnailTheVersionRecordComesFirst) {
  CPointer<CNode> root(new CNode);
  const WString path = Path("plain.kzAvatar");
  ASSERT_EQ(SaveContentFile(path, root.Get(), false, nullptr, nullptr, nullptr, nullptr, nullptr), QV_OK);
  CStream loaded;
  ASSERT_EQ(Load(loaded, path), QV_OK);
  EXPECT_EQ(ExtendInfoNames(loaded), (std::vector<WString>{u"FileAppVersion"}));
  EXPECT_EQ(FindHighQualityThumbnail(loaded), nullptr);
  // A null data version pointer is saved as 0.
  EXPECT_EQ(FindFileAppVersion(loaded)->DataVersion, 0);
}

TEST_F(ContentPackageTest, ThumbnailRecordIsRestoredOnlyFromTheFirstPlace) {
  // Without the image services the thumbnail is saved as it is; a JPEG
  // record that the caller put among the tags is not at position 0.
  SetPackageImageServices({});
  CPointer<CNode> root(new CNode);
  CPointer<CTestThumbnail> thumb(new CTestThumbnail);
  thumb->width = 80;
  thumb->height = 60;
  // These bytes spell 400 x 300. If the load wrongly used this record, the width would read 400 at
  // the end and not 80.
  CPointer<CRawData> jpeg = Tag(u"HQ_Thumbnail_JPG", {'J', 'P', 'G', 1, 144, 1, 44});
  const std::vector<CBase*> tags = {jpeg.Get()};
  const WString path = Path("late.kzAvatar");
  ASSERT_EQ(SaveContentFile(path, root.Get(), false, nullptr, thumb.Get(), nullptr, nullptr, &tags), QV_OK);
  EXPECT_EQ(thumb->width, 80);
  // The services are back before the load, so the record is passed over because of its place and
  // not for lack of a restore callback.
  SetPackageImageServices(TestServices());
  CStream loaded;
  ASSERT_EQ(Load(loaded, path), QV_OK);
  // The version record took position 0, and the picture record, not being restored, stays in the
  // list as an ordinary one.
  EXPECT_EQ(ExtendInfoNames(loaded), (std::vector<WString>{u"FileAppVersion", u"HQ_Thumbnail_JPG"}));
  EXPECT_EQ(dynamic_cast<CTestThumbnail*>(loaded.GetThumbnail())->width, 80);
}

TEST_F(ContentPackageTest, ExternalFileFlagsOfEveryRoot) {
  CPointer<CNode> a(new CNode), b(new CNode);
  CPointer<CLuaRawData> script(new CLuaRawData);
  script->SetBytes(3, "lua");
  // Only the second root carries the script, so a scan that stopped at the first root would write
  // no ScriptFile record.
  b->AddCustomData(script.Get());
  CStream stream;
  stream.AddRootNode(a.Get());
  stream.AddRootNode(b.Get());
  const WString path = Path("roots.kzAvatar");
  ASSERT_EQ(WritePackage(path, stream, u"Test", 1, nullptr, nullptr, nullptr, nullptr), QV_OK);
  CStream loaded;
  ASSERT_EQ(Load(loaded, path), QV_OK);
  EXPECT_EQ(ExtendInfoNames(loaded), (std::vector<WString>{u"FileAppVersion", u"ScriptFile"}));
  // Checks the class of the record too, as a raw record could bear the same name.
  EXPECT_NE(ObjectCast<CExternalFileFlag>(loaded.GetExtendInfoAt(1)), nullptr);
  EXPECT_EQ(FindFileAppVersion(loaded)->AppName, u"Test");
}

TEST_F(ContentPackageTest, ConversionDataMovesToTheFirstRootUnlessTheBodyIsKeptRaw) {
  CPointer<CNode> root(new CNode);
  CPointer<CRawData> first = Tag(u"ConversionData", {1}), second = Tag(u"ConversionData", {2});
  CPointer<CRawData> other = Tag(u"Other", {3});
  // The two conversion records stand on either side of another tag, so the test also shows that
  // taking them out leaves the neighbour in place.
  const std::vector<CBase*> tags = {first.Get(), other.Get(), second.Get()};
  const WString path = Path("convert.kzAvatar");
  ASSERT_EQ(SaveContentFile(path, root.Get(), false, nullptr, nullptr, nullptr, nullptr, &tags), QV_OK);

  CStream moved;
  ASSERT_EQ(Load(moved, path), QV_OK);
  EXPECT_EQ(ExtendInfoNames(moved), (std::vector<WString>{u"FileAppVersion", u"Other"}));
  std::vector<std::uint8_t> chain;
  // Walks the linked custom data of the first root and picks by class and name, so other entries
  // in the chain do not disturb the result.
  for (CCustomData* d = moved.GetRootNode(0)->GetCustomData(); d; d = d->GetNext())
    if (auto* raw = ObjectCast<CRawData>(d); raw && raw->NameRef() == u"ConversionData") chain.push_back(raw->GetBytes()[0]);
  EXPECT_EQ(chain, (std::vector<std::uint8_t>{2, 1})) << "reverse file order";

  CStream raw;
  // With kStreamObjectsRaw the conversion records are not moved: both stay among the extend info,
  // in file order.
  ASSERT_EQ(Load(raw, path, kStreamThumbnail | kStreamObjectTable | kStreamExtendInfo | kStreamObjectsRaw), QV_OK);
  EXPECT_EQ(ExtendInfoNames(raw),
            (std::vector<WString>{u"FileAppVersion", u"ConversionData", u"Other", u"ConversionData"}));
}

TEST_F(ContentPackageTest, VersionRecordHelpers) {
  CStream s;
  CPointer<CVersionData> a(new CVersionData), b(new CVersionData);
  // Right name but wrong class. It is added first, so a lookup by name alone would return it.
  CPointer<CRawData> notVersion = Tag(u"FileAppVersion", {1});
  a->SetName(u"FileAppVersion");
  b->SetName(u"FileAppVersion");
  s.AddExtendInfo(notVersion.Get());
  s.AddExtendInfo(a.Get());
  s.AddExtendInfo(b.Get());
  // The raw record is skipped, and of two matching version records the first added wins.
  EXPECT_EQ(FindFileAppVersion(s), a.Get());
  EXPECT_EQ(SetVersionDataVersion(nullptr, 1), QV_E_INVALID_ARG);
  // One call removes both a and b; the one record left is the raw one, which the lookup below
  // still refuses.
  EXPECT_EQ(RemoveVersionRecords(s, u"FileAppVersion"), QV_OK);
  EXPECT_EQ(s.GetExtendInfoCount(), 1u) << "only exact version records go";
  EXPECT_EQ(FindFileAppVersion(s), nullptr);
}

}  // namespace
}  // namespace QV
