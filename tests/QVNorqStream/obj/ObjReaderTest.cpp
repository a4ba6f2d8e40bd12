// The OBJ reader and scene builder, checked through the text report that the
// objdump tool prints, on small files written for each case.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>

#include "ObjFixtures.h"
#include "ObjText.h"
#include "qv/objstream/ObjDump.h"
#include "qv/shape2d/ImageCodecLib.h"

using namespace QV;
using obj_test::TempFolder;
using obj_test::TinyPng;

namespace {

// Texture images decode through the codec library of this build.
class CodecEnvironment : public testing::Environment {
 public:
  void SetUp() override { ImageLibSetLibraryFolder(QV_IMAGECODEC_DIR); }
};
// Registered during static initialisation, before the tests run. The test framework takes
// ownership of the environment, so nothing here deletes it.
const testing::Environment* const kCodec = testing::AddGlobalTestEnvironment(new CodecEnvironment);

// Expected is a bare pointer, so the text behind it must outlive the test run: either a literal or
// one of the strings at namespace scope below.
struct DumpCase {
  const char* Name;
  std::vector<std::pair<std::string, std::string>> Files;  // first is the OBJ
  std::uint32_t Flags;
  const char* Expected;
};

class ObjDumpTest : public testing::TestWithParam<DumpCase> {};

// Writes every file of the case first, then dumps only the first one, so libraries and images are
// found through the names inside the OBJ and MTL texts.
TEST_P(ObjDumpTest, ReportEqualsExpectation) {
  const DumpCase& c = GetParam();
  TempFolder folder(c.Name);
  for (const auto& [name, text] : c.Files) folder.Write(name, text);
  EXPECT_EQ(DumpObjFile(folder.Wide(c.Files.front().first), c.Flags), c.Expected);
}

const std::string kCube =
    "v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\nv 0 0 1\nv 1 0 1\nv 1 1 1\nv 0 1 1\n";
const std::string kCubeFaces = "f 1 4 3 2\nf 5 6 7 8\nf 1 2 6 5\nf 2 3 7 6\nf 3 4 8 7\nf 4 1 5 8\n";

const char* const kDefaultMaterial = "      material 0 \"obj_default\" diffuse 0.8 0.8 0.8 opacity 1 shininess 0.1\n";

// Report of a file without groups or a usable material: the root node bears the file's stem, and
// the single group and its mesh are both called "default".
std::string OneMesh(const char* root, const char* mesh) {
  return std::string("result 0x00000000\nnode \"") + root + "\"\n  node \"default\"\n    mesh \"default\" " + mesh +
         "\n" + kDefaultMaterial;
}

// The quad gives 2 triangles and the pentagon 3, which makes 5. Flat faces have one normal each,
// and a file without texture coordinates still reports one entry and one map.
const std::string kQuads = OneMesh("quads", "vertices 7 triangles 5 polygons 2 normals 2 uvs 1 uvmaps 1");
// Relative indices count back from the positions read so far: -4 is position 1 when four are read,
// and -3 is position 5 once seven are. The quad's 2 triangles and the last face make 3.
const std::string kNegative = OneMesh("neg", "vertices 7 triangles 3 polygons 2 normals 2 uvs 1 uvmaps 1");
// One normal per position in the smoothing group, plus the one spare slot.
const std::string kSmoothOn = OneMesh("s1", "vertices 8 triangles 12 polygons 6 normals 9 uvs 1 uvmaps 1");
// Without smoothing each of the six cube faces has its own single normal, shared by its four
// corners.
const std::string kSmoothOff = OneMesh("soff", "vertices 8 triangles 12 polygons 6 normals 6 uvs 1 uvmaps 1");
// Ids 0 and 8: 8 + 6 shared normals, then one for each of the two flat faces.
const std::string kSmoothMixed = OneMesh("smix", "vertices 8 triangles 12 polygons 6 normals 16 uvs 1 uvmaps 1");
// A library that cannot be found is no error: the load succeeds, the face falls back to the
// default material, and the report has no "missing" line, which is kept for textures.
const std::string kNoMtl = OneMesh("nomtl", "vertices 3 triangles 1 polygons 1 normals 1 uvs 1 uvmaps 1");

// The strings whose c_str() is used here must be defined above this table, since initialisation
// within a file runs in order of definition. In "bom_names" the mesh name turns the colon into an
// underscore while its node keeps it, "Red___Paint" becomes "Red Paint", and Ns 250 reports as
// shininess 2.5. In "groups" Tr 0.25 becomes opacity 0.75. A diffuse map that loads sets the
// diffuse colour to 1 1 1, whatever Kd says.
const DumpCase kCases[] = {
    {"quads",
     {{"quads.obj", "# a quad and a pentagon\nv 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\nv 2 0 0\nv 2 1 0\nv 3 2 0\n"
                    "f 1 2 3 4\nf 2 5 6 7 3\n"}},
     9, kQuads.c_str()},
    {"negative",
     {{"neg.obj", "v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\nf -4 -3 -2 -1\nv 5 5 5\nv 6 5 5\nv 6 6 5\nf -3 -2 -1\n"}},
     9, kNegative.c_str()},
    {"bom_names",
     {{"bom.obj", "\xEF\xBB\xBFmtllib names.mtl\no My Object\ng Left Arm\nv 0 0 0\nv 1 0 0\nv 0 1 0\n"
                  "usemtl Red___Paint\nf 1 2 3\ng Right:Arm\nusemtl Unknown\nf 3 2 1\n"},
      {"names.mtl", "newmtl Red___Paint\nKd 0.5 0.1 0.1\nNs 250\nd 0.5\n"}},
     9,
     "result 0x00000000\n"
     "node \"My Object\"\n"
     "  node \"Left Arm\"\n"
     "    mesh \"Left Arm\" vertices 3 triangles 1 polygons 1 normals 1 uvs 1 uvmaps 1\n"
     "      material 0 \"Red Paint\" diffuse 0.5 0.1 0.1 opacity 0.5 shininess 2.5\n"
     "  node \"Right:Arm\"\n"
     "    mesh \"Right_Arm\" vertices 3 triangles 1 polygons 1 normals 1 uvs 1 uvmaps 1\n"
     "      material 0 \"obj_default\" diffuse 0.8 0.8 0.8 opacity 1 shininess 0.1\n"},
    {"smooth_on", {{"s1.obj", kCube + "s 1\n" + kCubeFaces}}, 9, kSmoothOn.c_str()},
    {"smooth_off", {{"soff.obj", kCube + "s off\n" + kCubeFaces}}, 9, kSmoothOff.c_str()},
    {"smooth_mixed",
     {{"smix.obj", kCube + "s on\nf 1 4 3 2\nf 5 6 7 8\ns 8\nf 1 2 6 5\nf 2 3 7 6\ns off\nf 3 4 8 7\nf 4 1 5 8\n"}},
     9, kSmoothMixed.c_str()},
    {"missing_mtl", {{"nomtl.obj", "mtllib nothere.mtl\nv 0 0 0\nv 1 0 0\nv 0 1 0\nusemtl Skin\nf 1 2 3\n"}}, 9,
     kNoMtl.c_str()},
    // A diffuse map found beside the OBJ although written with a folder, the
    // normal map replacing the bump map on channel 8, a missing bump map.
    {"textures",
     {{"tex.obj", "mtllib tex.mtl\nv 0 0 0\nv 1 0 0\nv 0 1 0\nvt 0 0\nvt 1 0\nvt 0 1\nvn 0 0 1\ng a\nusemtl Skin\n"
                  "f 1/1/1 2/2/1 3/3/1\n"},
      {"tex.mtl", "newmtl Skin\nKd 0.5 0.1 0.1\nmap_Kd textures\\skin.png\nmap_Bump missing_bump.png\n"
                  "norm skin_n.png\nmap_D skin.png\n"},
      {"skin.png", TinyPng(false)},
      {"skin_n.png", TinyPng(false)}},
     9,
     "result 0x00000000\n"
     "node \"tex\"\n"
     "  node \"a\"\n"
     "    mesh \"a\" vertices 3 triangles 1 polygons 1 normals 1 uvs 3 uvmaps 1\n"
     "      material 0 \"Skin\" diffuse 1 1 1 opacity 1 shininess 1\n"
     "        channel Diffuse \"skin.png\"\n"
     "        channel Opacity \"skin.png\"\n"
     "        channel Bump bump \"skin_n.png\"\n"
     "missing \"missing_bump.png\"\n"},
    // A diffuse image with alpha is the opacity map too; one without alpha
    // is not; a file that does not decode is missing and sets no channel.
    {"alpha_diffuse",
     {{"alpha.obj", "mtllib a.mtl\nv 0 0 0\nv 1 0 0\nv 0 1 0\nusemtl A\nf 1 2 3\nusemtl B\nf 1 3 2\n"},
      {"a.mtl", "newmtl A\nmap_Kd rgba.png\nnewmtl B\nmap_Kd rgb.png\nmap_Ks broken.png\n"},
      {"rgba.png", TinyPng(true)},
      {"rgb.png", TinyPng(false)},
      {"broken.png", "not an image"}},
     9,
     "result 0x00000000\n"
     "node \"alpha\"\n"
     "  node \"default\"\n"
     "    mesh \"default\" vertices 3 triangles 2 polygons 2 normals 2 uvs 1 uvmaps 1\n"
     "      material 0 \"A\" diffuse 1 1 1 opacity 1 shininess 1\n"
     "        channel Diffuse \"rgba.png\"\n"
     "        channel Opacity \"rgba.png\"\n"
     "      material 1 \"B\" diffuse 1 1 1 opacity 1 shininess 1\n"
     "        channel Diffuse \"rgb.png\"\n"
     "missing \"broken.png\"\n"},
    // Children in name order; sub-materials in the order of first use.
    {"groups",
     {{"groups.obj", "mtllib ab.mtl\nv 0 0 0\nv 1 0 0\nv 0 1 0\nv 1 1 0\ng b\nusemtl B\nf 1 2 3\nusemtl A\n"
                     "f 2 4 3\nusemtl B\nf 1 2 4\ng a\nf 1 3 4\n"},
      {"ab.mtl", "newmtl A\nKd 1 0 0\nnewmtl B\nKd 0 0 1\nTr 0.25\n"}},
     9,
     "result 0x00000000\n"
     "node \"groups\"\n"
     "  node \"a\"\n"
     "    mesh \"a\" vertices 4 triangles 1 polygons 1 normals 1 uvs 1 uvmaps 1\n"
     "      material 0 \"B\" diffuse 0 0 1 opacity 0.75 shininess 1\n"
     "  node \"b\"\n"
     "    mesh \"b\" vertices 4 triangles 3 polygons 3 normals 3 uvs 1 uvmaps 1\n"
     "      material 0 \"B\" diffuse 0 0 1 opacity 0.75 shininess 1\n"
     "      material 1 \"A\" diffuse 1 0 0 opacity 1 shininess 1\n"},
    // Re-indexed per group: each group gets only the positions it uses.
    {"reindexed",
     {{"re.obj", "v 0 0 0\nv 1 0 0\nv 0 1 0\nv 1 1 0\nv 5 5 5\ng x\nf 1 2 3\ng y\nf 5 4 2\n"}},
     3,
     "result 0x00000000\n"
     "node \"re\"\n"
     "  node \"x\"\n"
     "    mesh \"x\" vertices 3 triangles 1 polygons 1 normals 1 uvs 1 uvmaps 1\n"
     "      material 0 \"obj_default\" diffuse 0.8 0.8 0.8 opacity 1 shininess 0.1\n"
     "  node \"y\"\n"
     "    mesh \"y\" vertices 3 triangles 1 polygons 1 normals 1 uvs 1 uvmaps 1\n"
     "      material 0 \"obj_default\" diffuse 0.8 0.8 0.8 opacity 1 shininess 0.1\n"},
};

// The case name becomes part of the test name, so it must be unique and hold only letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(Fixtures, ObjDumpTest, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<DumpCase>& info) { return info.param.Name; });

}  // namespace

namespace {

// Goes down the fixed shape of a loaded scene: root, first group node, first child. Answers null
// when a level is absent or of another class, so callers assert on the result before using it.
CTriMesh* FirstMesh(CObjStream& stream) {
  auto* root = ObjectCast<CNode>(stream.GetScene());
  if (!root || root->GetChildCount() == 0) return nullptr;
  auto* child = ObjectCast<CNode>(root->GetChild(0));
  return child && child->GetChildCount() > 0 ? ObjectCast<CTriMesh>(child->GetChild(0)) : nullptr;
}

// The up-axis turn maps (x, y, z) to (x, -z, y), so 1 2 3 becomes 1 -3 2. Both settings must give
// the same triangles and polygon, because only the positions are turned.
TEST(ObjReader, PositionsTurnZUpAndQuadsFanFromTheFirstCorner) {
  TempFolder folder("positions");
  folder.Write("p.obj", "v 1 2 3\nv 4 5 6\nv 7 8 9\nv 0 0 1\nf -4 -3 -2 -1\n");
  for (const bool convert : {true, false}) {
    // A fresh stream for each setting, so the second pass sees nothing of the first load.
    CObjStream stream;
    stream.ConvertUpAxis = convert;
    // Without re-indexing, the mesh keeps the file's position order, so XYZ[0] is the first "v"
    // line. Options are set before Load.
    stream.ReindexPerGroup = false;
    ASSERT_EQ(stream.Load(folder.Wide("p.obj")), QV_OK);
    CTriMesh* mesh = FirstMesh(stream);
    ASSERT_NE(mesh, nullptr);
    auto* data = ObjectCast<CPolyMeshData>(mesh->GetMeshData(0));
    ASSERT_NE(data, nullptr);
    ASSERT_EQ(data->XYZ.GetCount(), 4u);
    const CVector3<float> first = data->XYZ[0];
    if (convert) {
      EXPECT_EQ(first.x, 1.0f);
      EXPECT_EQ(first.y, -3.0f);
      EXPECT_EQ(first.z, 2.0f);
    } else {
      EXPECT_EQ(first.y, 2.0f);
    }
    ASSERT_EQ(data->TriangleQuantity, 2u);
    // The quad 0 1 2 3 is split as a fan from its first corner: 0 1 2, then 0 2 3. The polygon
    // record keeps the four corners unsplit.
    const std::uint32_t expected[6] = {0, 1, 2, 0, 2, 3};
    for (int i = 0; i < 6; ++i) EXPECT_EQ(data->XYZTriIndex[i], expected[i]) << i;
    ASSERT_EQ(data->Polygons.size(), 1u);
    EXPECT_EQ(data->Polygons[0].XYZIndex, (std::vector<std::uint32_t>{0, 1, 2, 3}));
  }
}

TEST(ObjReader, TextureCoordinatesFollowTheCornersAndClampToTheMap) {
  TempFolder folder("uv");
  // Corner 1 names the second coordinate and corner 2 the first, crosswise, so a reader that
  // reused the position index for the map would fail. The third corner names none.
  folder.Write("uv.obj", "v 0 0 0\nv 1 0 0\nv 0 1 0\nvt 0.5 0.25\nvt 1 1\nf 1/2 2/1 3\n");
  CObjStream stream;
  stream.ReindexPerGroup = false;
  ASSERT_EQ(stream.Load(folder.Wide("uv.obj")), QV_OK);
  CTriMesh* mesh = FirstMesh(stream);
  ASSERT_NE(mesh, nullptr);
  CUvwMap* map = mesh->GetMeshData(0)->GetUvwMap(0);
  ASSERT_NE(map, nullptr);
  ASSERT_EQ(map->UVW.GetCount(), 2u);
  EXPECT_EQ(map->UVW[0].x, 0.5f);
  EXPECT_EQ(map->UVW[0].y, 0.25f);
  // The corner without a coordinate takes the first entry.
  EXPECT_EQ(map->GetMapData()->UVWTriIndex[0], 1u);
  EXPECT_EQ(map->GetMapData()->UVWTriIndex[1], 0u);
  EXPECT_EQ(map->GetMapData()->UVWTriIndex[2], 0u);
}

// Input that is not a sound OBJ file answers a failure code or loads nothing;
// none of it crashes or hangs.
TEST(ObjReader, BadInputGivesAClearAnswer) {
  TempFolder folder("bad");
  // One face line with 33333 times three corners, 99999 in all, which must load.
  std::string longFace = "v 0 0 0\nv 1 0 0\nv 0 1 0\nf";
  for (int i = 0; i < 33333; ++i) longFace += " 1 2 3";
  std::string binary;
  // A fixed formula instead of random numbers gives the same bytes on every run. The largest
  // product is about 158 million and fits an int.
  for (int i = 0; i < 20000; ++i) binary += static_cast<char>((i * 7919 + 13) & 0xFF);
  // Indices that are zero, beyond the list or before its start answer QV_E_BAD_DATA, for
  // positions, normals and texture coordinates alike. A face of two corners and a number out of
  // the float range answer QV_E_INVALID_ARG. Text without any usable line loads with QV_OK. Text
  // is a std::string because the binary case holds zero bytes. Flag word 11 is 9 with the
  // re-indexing bit added, so the range check is tested on that path as well.
  struct Case {
    const char* Name;
    std::string Text;
    std::uint32_t Flags;
    Result Expected;
  } cases[] = {
      {"index_past_end.obj", "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 9\n", 9, QV_E_BAD_DATA},
      {"index_past_end_reindexed.obj", "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 9\n", 11, QV_E_BAD_DATA},
      {"index_zero.obj", "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 0\n", 9, QV_E_BAD_DATA},
      {"index_huge.obj", "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 99999999999\n", 9, QV_E_BAD_DATA},
      {"relative_before_start.obj", "v 0 0 0\nv 1 0 0\nv 0 1 0\nf -1 -2 -9\n", 9, QV_E_BAD_DATA},
      {"normal_past_end.obj", "v 0 0 0\nv 1 0 0\nv 0 1 0\nvn 0 0 1\nf 1//1 2//5 3//1\n", 9, QV_E_BAD_DATA},
      {"uv_past_end.obj", "v 0 0 0\nv 1 0 0\nv 0 1 0\nvt 0 0\nf 1/1 2/4 3/1\n", 9, QV_E_BAD_DATA},
      {"truncated.obj", "v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\nf -4 -3", 9, QV_E_INVALID_ARG},
      {"long_face.obj", longFace + "\n", 9, QV_OK},
      // A number of 100,000 digits lies beyond the float range.
      {"long_number.obj", "v " + std::string(100000, '1') + " 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n", 9, QV_E_INVALID_ARG},
      {"long_fraction.obj", "v 0." + std::string(100000, '1') + " 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n", 9, QV_OK},
      {"binary.obj", binary, 9, QV_OK},
      {"empty.obj", "", 9, QV_OK},
  };
  for (const Case& c : cases) {
    folder.Write(c.Name, c.Text);
    // A new empty root for each case, so the check below shows that a failed load did not hand out
    // a partly built scene.
    CPointer<CNode> root;
    KZ::CImportObjOption options;
    options.ImportFlags = c.Flags;
    EXPECT_EQ(LoadObjScene(root, folder.Wide(c.Name), options, nullptr), c.Expected) << c.Name;
    if (c.Expected != QV_OK) { EXPECT_EQ(root.Get(), nullptr) << c.Name; }
  }
  // A missing OBJ is an error, unlike a missing library or texture named inside one.
  CPointer<CNode> root;
  EXPECT_EQ(LoadObjScene(root, folder.Wide("absent.obj"), KZ::CImportObjOption(), nullptr), QV_E_IO);
}

TEST(ObjReader, TooManyFacesInAGroupStopsTheRead) {
  TempFolder folder("limit");
  folder.Write("l.obj", "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\nf 1 2 3\nf 1 2 3\n");
  CObjStream stream;
  // The limit is 2 and the file has three faces in one group, so the third one ends the load. It
  // must be set before Load.
  stream.MaxFacesPerGroup = 2;
  EXPECT_EQ(stream.Load(folder.Wide("l.obj")), QV_E_RANGE);
}

TEST(ObjReader, AFailedLoadLeavesTheCallersRoot) {
  TempFolder folder("keep");
  folder.Write("good.obj", "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n");
  // One position only, so the face's indices 2 and 3 are past the end.
  folder.Write("bad.obj", "v 0 0 0\nf 1 2 3\n");
  CPointer<CNode> root;
  ASSERT_EQ(LoadObjScene(root, folder.Wide("good.obj"), KZ::CImportObjOption(), nullptr), QV_OK);
  CNode* good = root.Get();
  ASSERT_NE(good, nullptr);
  // The root already holds the good scene here. A loader that cleared or replaced it before it
  // knew the outcome would fail the pointer comparison below.
  EXPECT_EQ(LoadObjScene(root, folder.Wide("bad.obj"), KZ::CImportObjOption(), nullptr), QV_E_BAD_DATA);
  EXPECT_EQ(root.Get(), good);
}

// Libraries and textures named by a file are read only when they are
// regular files: a pipe would block the open, a device never end.
TEST(ObjReader, LibrariesAndTexturesThatAreNotRegularFilesAreSkipped) {
  TempFolder folder("special");
  // Nobody writes to these pipes, so a reader that opened one would hang the test instead of
  // failing an expectation.
  ASSERT_EQ(::mkfifo((folder.Path() / "pipe.mtl").c_str(), 0600), 0);
  ASSERT_EQ(::mkfifo((folder.Path() / "pipe.png").c_str(), 0600), 0);
  std::filesystem::create_directories(folder.Path() / "dir.mtl");
  const std::string base = folder.Path().string();
  // Climbs from the folder to the file system root with one "../" for each slash in its path:
  // /tmp/x has two, giving ../../dev/zero. This reaches the device through a relative library
  // name, while the MTL below names it by an absolute path.
  std::string toZero;
  for (std::ptrdiff_t i = 0, n = std::count(base.begin(), base.end(), '/'); i < n; ++i) toZero += "../";
  toZero += "dev/zero";
  folder.Write("s.obj", "mtllib pipe.mtl\nmtllib dir.mtl\nmtllib " + toZero + "\nmtllib real.mtl\n"
                        "v 0 0 0\nv 1 0 0\nv 0 1 0\nusemtl M\nf 1 2 3\n");
  folder.Write("real.mtl", "newmtl M\nKd 0 1 0\nmap_Kd pipe.png\nmap_Ks /dev/zero\nmap_Bump dir.mtl\n");
  CObjStream stream;
  ASSERT_EQ(stream.Load(folder.Wide("s.obj")), QV_OK);
  // The three skipped libraries neither stop the read nor add materials, so the record comes from
  // real.mtl, the last one named.
  ASSERT_EQ(stream.MaterialRecords.size(), 1u);
  EXPECT_EQ(stream.MaterialRecords[0].Name, u"M");
  std::vector<WString> missing;
  for (const StreamRecord& r : *stream.GetRecords())
    if (r.Kind == 0) missing.push_back(r.Text);
  // Only textures are recorded as missing, not the skipped libraries. The order is not that of the
  // MTL lines: the bump map is reported before the specular map, though written after it.
  EXPECT_EQ(missing, (std::vector<WString>{u"pipe.png", u"dir.mtl", u"/dev/zero"}));
}

// Smoothing ids become their rank among the distinct ids, however many
// there are and in whatever order they come.
TEST(ObjReader, ManySmoothingIdsInFallingOrderRankInOneRead) {
  TempFolder folder("smoothing");
  constexpr int kIds = 100000;
  std::string text = "v 0 0 0\nv 1 0 0\nv 0 1 0\n";
  // The ids are the even numbers from 200000 down to 2. Falling order is the worst case for a
  // reader that keeps a sorted list by inserting each new id at the front, and the count is large
  // enough to make that slow.
  for (int id = kIds; id >= 1; --id) text += "s " + std::to_string(id * 2) + "\n";
  // 7 is the one new id here; 200000 and 2 repeat ids from the loop.
  text += "s 7\nf 1 2 3\ns 200000\nf 1 3 2\ns 2\nf 2 1 3\n";
  folder.Write("s.obj", text);
  CObjStream stream;
  ASSERT_EQ(stream.Load(folder.Wide("s.obj")), QV_OK);
  // The 100000 even ids and the 7. Ids that no face uses are counted too.
  EXPECT_EQ(stream.SmoothingIdCount, static_cast<std::uint64_t>(kIds + 1));
  ASSERT_EQ(stream.Faces.size(), 3u);
  EXPECT_EQ(stream.Faces[0].SmoothingId, 3);  // 2, 4, 6, then 7
  // 99999 smaller even ids and the 7 come before 200000, which gives rank 100000. Ranks start at
  // 0, so id 2 below has rank 0.
  EXPECT_EQ(stream.Faces[1].SmoothingId, kIds);
  EXPECT_EQ(stream.Faces[2].SmoothingId, 0);
}

// A library named again is not read again, and materials already built
// are not built again when a later library is read.
TEST(ObjReader, EachLibraryIsReadAndBuiltOnce) {
  TempFolder folder("libraries");
  // a.mtl is named twice in a row and once more after b.mtl, so both an immediate and a later
  // repeat are covered.
  folder.Write("m.obj", "mtllib a.mtl\nmtllib a.mtl\nmtllib b.mtl\nmtllib a.mtl\nv 0 0 0\nv 1 0 0\nv 0 1 0\n"
                        "usemtl A\nf 1 2 3\nusemtl B\nf 1 3 2\n");
  // The lost image is the detector: each time the material is built its missing map is recorded,
  // so a second build of A would put lost.png in the list twice.
  folder.Write("a.mtl", "newmtl A\nKd 1 0 0\nmap_Kd lost.png\n");
  folder.Write("b.mtl", "newmtl B\nKd 0 0 1\nmap_Kd gone.png\n");
  CObjStream stream;
  ASSERT_EQ(stream.Load(folder.Wide("m.obj")), QV_OK);
  ASSERT_EQ(stream.MaterialRecords.size(), 2u);
  EXPECT_EQ(stream.MaterialRecords[0].Name, u"A");
  EXPECT_EQ(stream.MaterialRecords[1].Name, u"B");
  std::vector<WString> missing;
  for (const StreamRecord& r : *stream.GetRecords())
    if (r.Kind == 0) missing.push_back(r.Text);
  // One entry for each material, in the order in which the libraries were read.
  EXPECT_EQ(missing, (std::vector<WString>{u"lost.png", u"gone.png"}));
}

// "Resource__NAME" and "Shader__NAME" keywords keep NAME and the rest of the
// line; the bare prefixes and other keywords are ignored. Each "___" of a
// material name is a blank, scanning on after it.
TEST(ObjReader, ResourceAndShaderKeywordsKeepTheirNames) {
  TempFolder folder("resources");
  folder.Write("m.obj", "mtllib m.mtl\nv 0 0 0\nv 1 0 0\nv 0 1 0\nusemtl M\nf 1 2 3\n");
  // The blanks around "a b.png" are dropped and the one inside is kept. The prefixes must match in
  // case and stand at the start of the keyword, so resource__Low and XResource__No are passed
  // over.
  folder.Write("m.mtl", "newmtl M\nResource__Extra  a b.png \nShader__Gloss 0.5\nResource__ x.png\nShader__ 1\n"
                        "resource__Low y.png\nResource__Shader__Both z.png\nXResource__No w.png\n"
                        "newmtl Two____Four______Six\n");
  CObjStream stream;
  ASSERT_EQ(stream.Load(folder.Wide("m.obj")), QV_OK);
  ASSERT_EQ(stream.MaterialRecords.size(), 2u);
  // Of the four underscores the first three become a blank and the fourth stays; the six become
  // two blanks.
  EXPECT_EQ(stream.MaterialRecords[1].Name, u"Two _Four  Six");
  const ObjMaterialRecord& m = stream.MaterialRecords[0];
  // Only the first prefix is taken off, so Resource__Shader__Both is a resource called
  // Shader__Both and not a shader.
  EXPECT_EQ(m.Resources, (std::map<WString, WString>{{u"Extra", u"a b.png"}, {u"Shader__Both", u"z.png"}}));
  EXPECT_EQ(m.Shaders, (std::map<WString, WString>{{u"Gloss", u"0.5"}}));
}

// The flag picks between two words for channel 8 only in the cases shown. Channels 13 and 99 have
// no word: after a name the underscore remains, as in "Skin_", and with an empty name the result
// is empty. An empty name also drops the underscore before a word, giving "AO".
TEST(TextureChannels, FileNamesCarryTheChannelWord) {
  EXPECT_EQ(MakeTextureChannelFileName(u"Skin", 1, false), u"Skin_Diffuse");
  EXPECT_EQ(MakeTextureChannelFileName(u"Skin", 8, false), u"Skin_Bump");
  EXPECT_EQ(MakeTextureChannelFileName(u"Skin", 8, true), u"Skin_Normal");
  EXPECT_EQ(MakeTextureChannelFileName(u"", 12, false), u"AO");
  EXPECT_EQ(MakeTextureChannelFileName(u"Skin", 13, false), u"Skin_");
  EXPECT_EQ(MakeTextureChannelFileName(u"", 99, true), u"");
}

}  // namespace

// The reader's line pieces and numbers, against the C library calls whose
// results they must give: pieces as fgets into a buffer of kLinePiece + 1
// bytes cuts them (through NULs, long lines, a byte-order mark and a last
// line without a line feed), at block sizes that split lines and pieces.
namespace obj_text_test {

using namespace QV::objtext;

// The reference result, made with the C library itself. It must stop and mark long lines in the
// same way as ReaderPieces, since the two lists are compared whole.
std::vector<std::string> FgetsPieces(const std::string& text) {
  std::vector<std::string> out;
  if (text.empty()) return out;  // fmemopen takes no empty buffer
  // Opened for reading only, so the text behind the const_cast is not written to.
  std::FILE* f = ::fmemopen(const_cast<char*>(text.data()), text.size(), "r");
  char buffer[kLinePiece + 1];
  bool first = true, continues = false;
  std::size_t length = 0;
  while (std::fgets(buffer, sizeof buffer, f)) {
    // strlen ends at the first zero byte, so whatever follows it in the same piece is dropped.
    std::size_t n = std::strlen(buffer);
    length = continues ? length + n : n;
    // A full buffer without a line feed means the line goes on in the next piece, and its length
    // adds up. A piece cut short by a zero byte counts as ended, so the length starts again after
    // it.
    continues = n == kLinePiece && buffer[n - 1] != '\n';
    if (length > kMaxLine) {
      out.push_back("<too long>");
      break;
    }
    const char* p = buffer;
    // The byte-order mark is dropped from the first piece only, and after its length was counted.
    // A text of nothing but the mark gives one empty piece, not none.
    if (first && n >= 3 && std::memcmp(p, "\xEF\xBB\xBF", 3) == 0) p += 3, n -= 3;
    first = false;
    out.emplace_back(p, n);
  }
  std::fclose(f);
  return out;
}

// Block sets how many bytes the reader takes at a time; the result must not depend on it. A
// string_view owns no bytes, so each piece is copied out before the next call.
std::vector<std::string> ReaderPieces(const std::string& text, std::size_t block) {
  std::vector<std::string> out;
  if (text.empty()) return out;
  std::FILE* f = ::fmemopen(const_cast<char*>(text.data()), text.size(), "r");
  CLineReader reader(f, block);
  std::string_view piece;
  while (reader.Next(piece)) out.emplace_back(piece);
  if (reader.TooLong()) out.push_back("<too long>");
  std::fclose(f);
  return out;
}

TEST(ObjText, LinePiecesEqualFgets) {
  std::string mixed = "\xEF\xBB\xBFv 1 2 3\r\nf 1 2 3\n\nv 4\0 5 6\n# x\n";
  // Lengths around the piece size: kLinePiece letters fill a piece and leave the line feed to a
  // piece of its own, while one letter fewer lets the line feed fit. The last line has a zero byte
  // in its middle.
  mixed += std::string(4000, 'a') + "\n" + std::string(kLinePiece, 'b') + "\n" + std::string(kLinePiece - 1, 'c') +
           "\n" + std::string(700, 'd') + std::string(1, '\0') + std::string(2000, 'e') + "\nlast";
  // The explicit length 6 keeps the zero bytes in the literal. The last text runs past kMaxLine,
  // so both sides must end with the marker and never return "after".
  const std::string cases[] = {
      "",
      "no line feed",
      "\xEF\xBB\xBF",
      std::string("\0\0\n\0x\n", 6),
      mixed,
      std::string(kMaxLine + 10, 'z') + "\nafter",
  };
  for (const std::string& text : cases) {
    const auto expected = FgetsPieces(text);
    // Block size 1 puts a block border after every byte, so every sequence, the byte-order mark
    // included, is split once.
    for (const std::size_t block : {std::size_t{1}, std::size_t{7}, std::size_t{1000}, std::size_t{1} << 20})
      EXPECT_EQ(ReaderPieces(text, block), expected) << "block " << block << ", text of " << text.size() << " bytes";
  }
}

TEST(ObjText, FloatTokensReadAsStrtof) {
  const char* tokens[] = {"0", "-0", "1", "+1.5", ".5", "5.", "-.25", "1e5", "1E-5", "1e", "1e+", "-", ".", "+",
                          "0x1p3", "0X1.8P1", "inf", "-infinity", "nan", "nan(1)", "1e40", "-1e40", "1e-40",
                          "1e-46", "1.17549435e-38", "3.4028235e38", "3.4028236e38", "0.1", "0.30000001",
                          "123456789012345678901234567890", "1.0000001192092895507812", "7abc", "1e5x", "abc",
                          "00012.5", "1_000", "2.5e-3", "-1.5e+07", "9.99999999999999999999999e-39"};
  for (const char* token : tokens) {
    // Both start from the same value, which no token gives, so an unreadable token passes only if
    // ReadFloatToken leaves its output untouched.
    float expected = -7.0f, got = -7.0f;
    char* end = nullptr;
    const float v = std::strtof(token, &end);
    // strtof leaves end at the start when it reads nothing. For "7abc" or "1e+" it reads the
    // leading 7 or 1, so these count as readable.
    const bool readable = end != token;
    if (readable) expected = v;
    EXPECT_EQ(ReadFloatToken(token, got), readable) << token;
    // Comparing bytes tells -0 from 0 and lets a NaN equal the same NaN, neither of which a float
    // comparison does.
    EXPECT_EQ(std::memcmp(&got, &expected, sizeof got), 0) << token << ": " << got << " against " << expected;
  }
  // A token longer than the 63 characters that strtof is given is read from
  // its first 63.
  const std::string longToken = "0." + std::string(58, '0') + "1e30";  // 1e-29, or 1e-56 when cut
  ASSERT_EQ(longToken.size(), 64u);
  float got = -1;
  ASSERT_TRUE(ReadFloatToken(longToken, got));
  EXPECT_EQ(got, std::strtof(longToken.substr(0, 63).c_str(), nullptr));
  // Shows that the cut changes the value; without this the check above would prove nothing about
  // the 63 characters.
  EXPECT_NE(got, std::strtof(longToken.c_str(), nullptr));
}

}  // namespace obj_text_test
