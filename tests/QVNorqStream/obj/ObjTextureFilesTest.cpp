// The texture files of an OBJ save: which rows write files and MTL lines,
// their names, the re-encoding into the named format, names from imported
// files that must not lead outside the output folder, the option record of
// the scene save and the removal of opaque opacity maps.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include "ObjFixtures.h"
#include "qv/objstream/ObjStream.h"
#include "qv/shape2d/ImageRecordOps.h"

using namespace QV;
using obj_test::TempFolder;
namespace fs = std::filesystem;

namespace {

// Binary mode keeps line ends and image bytes unchanged. A file that cannot be opened gives an
// empty string.
std::string ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// An image in memory (no file behind it), its pixels one colour.
CPointer<CImage> MakeImage(std::uint32_t format, std::int32_t kind = 0, ImageFillColor fill = {1, 0.5f, 0.25f, 1},
                           std::int32_t size = 2) {
  CPointer<CImage> image(new CImage(0));
  // EXPECT and not ASSERT, because a fatal assertion returns without a value and cannot stand in a
  // function that returns one.
  EXPECT_EQ(ImageRecordCreate(&image->GetRecord(), size, size, kind, fill), QV_OK);
  // The format set here decides the file extension at save time, apart from the pixel layout: in
  // these tests 1 leads to .bmp, 3 to .png and 4 to .tga.
  image->SetEmbedFormat(static_cast<std::int32_t>(format));
  return image;
}

// Returns an owning pointer. Callers often pass .Get() of the temporary straight to SetTexture or
// SetMap, and from the end of that statement the map lives by its new holder's reference.
CPointer<CTextureMap> MapOf(CImage* image) {
  CPointer<CTextureMap> map(new CTextureMap);
  map->SetSource(image);
  return map;
}

// One triangle mesh under a root, with the given material.
CPointer<CNode> OneMeshScene(CMaterial* material, const WString& meshName = u"Body") {
  CPointer<CNode> root(new CNode);
  CPointer<CTriMesh> mesh(new CTriMesh);
  mesh->SetName(meshName);
  CPointer<CPolyMeshData> data(new CPolyMeshData);
  data->AllocateXYZ(3);
  // The first point has three different values, so a test can tell from the first "v" line whether
  // the axes were left alone.
  data->XYZ[0] = CVector3<float>(1, 2, 3);
  data->XYZ[1] = CVector3<float>(1, 0, 0);
  data->XYZ[2] = CVector3<float>(0, 1, 0);
  data->AllocateTriangles(1);
  // The face is described twice, once as triangle corners and once as a polygon record. Both must
  // name the same points.
  for (std::uint32_t c = 0; c < 3; ++c) data->XYZTriIndex[c] = c;
  PolygonRecord polygon;
  polygon.XYZIndex = {0, 1, 2};
  data->Polygons.push_back(polygon);
  mesh->SetGeometryData(data.Get());
  mesh->SetMaterial(material);
  root->AttachChild(mesh.Get());
  return root;
}

CPointer<CStandardMaterial> Material(const WString& name) {
  CPointer<CStandardMaterial> m(new CStandardMaterial);
  m->SetName(name);
  return m;
}

// Picks the texture rows out of an MTL text by elimination: indented by four spaces, holding a
// dot, and not a numeric N, K or d row. "    map_Kd model/Skin_diffuse.png" comes back without its
// indent, while "    Kd 0.5 0.25 1" is dropped.
std::vector<std::string> MtlTextureLines(const std::string& mtl) {
  std::vector<std::string> lines;
  std::istringstream in(mtl);
  for (std::string line; std::getline(in, line);) {
    // getline cuts at "\n" only, so the "\r" of the written line ends would otherwise stay on each
    // result and spoil the comparisons.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.rfind("    ", 0) == 0 && line.find(".") != std::string::npos && line.rfind("    N", 0) != 0 &&
        line.rfind("    K", 0) != 0 && line.rfind("    d ", 0) != 0)
      lines.push_back(line.substr(4));
  }
  return lines;
}

// Every file below a folder, relative to it.
std::vector<std::string> FilesUnder(const fs::path& folder) {
  std::vector<std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(folder))
    if (entry.is_regular_file()) files.push_back(fs::relative(entry.path(), folder).generic_string());
  // The directory iterator promises no order, so the list is sorted before it is compared with a
  // fixed one.
  std::sort(files.begin(), files.end());
  return files;
}

// Same size and the same bytes per pixel, once both are in one pixel kind.
bool SamePixels(CImage& a, CImage& b) {
  // Loading a file back can give another pixel kind than the source had, so the first image is
  // converted to the kind of the second and the comparison is made there.
  CPointer<CImage> converted(new CImage(0));
  if (Failed(ImageRecordConvert(&a.GetRecord(), b.GetRecord().PixelKind, &converted->GetRecord()))) return false;
  const ImageRecord &x = converted->GetRecord(), &y = b.GetRecord();
  if (x.Width != y.Width || x.Height != y.Height) return false;
  // The size checks return before this point, so no early exit leaves an image locked. The pixel
  // pointers are read only once both locks are taken.
  converted->LockPixels();
  b.LockPixels();
  // If either image has no pixels the result is false from the start, and the && in the loop then
  // keeps memcmp from touching a null pointer.
  bool same = x.Pixels && y.Pixels;
  // Compares row by row over width times bytes per pixel, since the stride may include padding
  // whose bytes mean nothing.
  for (std::int32_t row = 0; row < x.Height; ++row)
    same = same && std::memcmp(x.Pixels + row * x.Stride, y.Pixels + row * y.Stride,
                               static_cast<std::size_t>(x.Width) * PixelKindBytes(x.PixelKind)) == 0;
  b.UnlockPixels();
  converted->UnlockPixels();
  return same;
}

// rfind with position 0 can match only at the very start, so it tests the prefix without scanning
// the rest.
bool StartsWith(const std::string& bytes, const std::string& signature) { return bytes.rfind(signature, 0) == 0; }

// A material with an image in every written row; each image is its own.
CPointer<CStandardMaterial> MaterialWithEveryRow() {
  // Sets thirteen images, one of them in the cube slot, which has no row. A save therefore yields
  // twelve texture files. The images must not be shared, because a shared one would make later
  // lines repeat the first file's name.
  CPointer<CStandardMaterial> m = Material(u"Skin");
  for (std::uint32_t channel : {TC_DIFFUSE, TC_OPACITY, TC_SPECULAR, TC_METALLIC, TC_ROUGHNESS, TC_REFLECTION, TC_GLOW,
                                TC_DISPLACEMENT, TC_DIFFUSE_BLEND, TC_REFRACTION, TC_AO, TC_CUBE}) {
    // The opacity image is see-through, else the save drops it.
    CPointer<CImage> image = channel == TC_OPACITY ? MakeImage(3, 0, {1, 1, 1, 0.5f}) : MakeImage(3);
    m->SetTexture(channel, MapOf(image.Get()).Get());
  }
  CPointer<CImage> bump = MakeImage(3);
  m->SetTexture(TC_BUMP, MapOf(bump.Get()).Get());
  return m;
}

TEST(ObjTextureFiles, RowsWriteFilesAlwaysAndLinesWhenEnabled) {
  struct Case {
    bool extra;
    std::vector<std::string> lines;
  };
  // The order matters, as the lists are compared as vectors. Seven lines come without the extra
  // channels and twelve with them, the five extra ones following the base rows.
  const std::vector<std::string> base = {
      "map_Kd model/Skin_diffuse.png",     "map_D model/Skin_opacity.png",    "map_Bump model/Skin_bump.png",
      "map_Ks model/Skin_specular.png",    "map_Pm model/Skin_metallic.png",  "map_Pr model/Skin_roughness.png",
      "map_refl model/Skin_reflection.png"};
  std::vector<std::string> all = base;
  for (const char* extra : {"glow model/Skin_glow.png", "disp model/Skin_displacement.png",
                            "blend model/Skin_blend.png", "refr model/Skin_refraction.png", "ao model/Skin_ao.png"})
    all.push_back(extra);
  for (const Case& c : {Case{false, base}, Case{true, all}}) {
    SCOPED_TRACE(c.extra);
    // Each case gets its own folder, so files left by the first save cannot make the second file
    // list come out right.
    TempFolder folder(c.extra ? "rows-extra" : "rows");
    CPointer<CStandardMaterial> m = MaterialWithEveryRow();
    CPointer<CNode> root = OneMeshScene(m.Get());
    ObjSaveSettings settings;
    // Set in both cases, because the record starts with the extra channels switched on.
    settings.WriteExtraChannels = c.extra;
    ASSERT_EQ(SaveObjScene(folder.Wide("model.obj"), root.Get(), settings), QV_OK);
    EXPECT_EQ(MtlTextureLines(ReadAll(folder.Path() / "model.mtl")), c.lines);
    // Files of the extra rows are written either way; channel 11 never is.
    const std::vector<std::string> files = {
        "model.mtl",
        "model.obj",
        "model/Skin_ao.png",
        "model/Skin_blend.png",
        "model/Skin_bump.png",
        "model/Skin_diffuse.png",
        "model/Skin_displacement.png",
        "model/Skin_glow.png",
        "model/Skin_metallic.png",
        "model/Skin_opacity.png",
        "model/Skin_reflection.png",
        "model/Skin_refraction.png",
        "model/Skin_roughness.png",
        "model/Skin_specular.png",
    };
    EXPECT_EQ(FilesUnder(folder.Path()), files);
  }
}

// Covers two special rows. A normal map in the bump slot writes no map_Bump line, and an image
// used by two slots is named in the MTL by the file of its first row.
TEST(ObjTextureFiles, NormalMapsAreExtraEntriesAndSharedImagesNameTheFirstFile) {
  TempFolder folder("normal");
  CPointer<CStandardMaterial> m = Material(u"Skin");
  CPointer<CImage> shared = MakeImage(3);
  m->SetTexture(TC_DIFFUSE, MapOf(shared.Get()).Get());
  m->SetTexture(TC_SPECULAR, MapOf(shared.Get()).Get());
  CPointer<CNormalBumpTex> normal(new CNormalBumpTex);
  CPointer<CImage> normalImage = MakeImage(3);
  normal->SetMap(0, MapOf(normalImage.Get()).Get());
  m->SetTexture(TC_BUMP, normal.Get());
  CPointer<CNode> root = OneMeshScene(m.Get());
  ObjSaveSettings settings;
  settings.WriteExtraChannels = false;
  ASSERT_EQ(SaveObjScene(folder.Wide("model.obj"), root.Get(), settings), QV_OK);
  EXPECT_EQ(MtlTextureLines(ReadAll(folder.Path() / "model.mtl")),
            (std::vector<std::string>{"map_Kd model/Skin_diffuse.png", "map_Ks model/Skin_diffuse.png"}));
  EXPECT_TRUE(fs::exists(folder.Path() / "model" / "Skin_normal.png"));
  // The specular file is written even though the map_Ks line points at the diffuse one, so sharing
  // changes the line and not the set of files.
  EXPECT_TRUE(fs::exists(folder.Path() / "model" / "Skin_specular.png"));
  settings.WriteExtraChannels = true;
  ASSERT_EQ(SaveObjScene(folder.Wide("model.obj"), root.Get(), settings), QV_OK);
  // The norm line takes the place of the bump row, between map_Kd and map_Ks, and is not put at
  // the end.
  EXPECT_EQ(MtlTextureLines(ReadAll(folder.Path() / "model.mtl")),
            (std::vector<std::string>{"map_Kd model/Skin_diffuse.png", "norm model/Skin_normal.png",
                                      "map_Ks model/Skin_diffuse.png"}));
}

TEST(ObjTextureFiles, PixelsAreEncodedInTheFormatTheNameGives) {
  TempFolder folder("encode");
  // A PNG file read, then marked as TGA: written as a TGA of its pixels.
  const std::string png = folder.Write("src/a.png", obj_test::TinyPng(true));
  CPointer<CImage> fromFile(new CImage(1));
  ASSERT_EQ(fromFile->LoadFromFile(FromNativePath(png), nullptr), QV_OK);
  // Overrides the format that came with the PNG file, so a plain copy of the source bytes would be
  // the wrong result here.
  fromFile->SetEmbedFormat(4);
  // Pixels made in memory, with no file at all: encoded as PNG.
  CPointer<CImage> made = MakeImage(3, 0, {0, 1, 0, 1});
  // A BMP image: kept as BMP.
  CPointer<CImage> bmp = MakeImage(1, 1, {0, 0, 1, 1});
  CPointer<CStandardMaterial> m = Material(u"M");
  m->SetTexture(TC_DIFFUSE, MapOf(fromFile.Get()).Get());
  m->SetTexture(TC_SPECULAR, MapOf(made.Get()).Get());
  m->SetTexture(TC_METALLIC, MapOf(bmp.Get()).Get());
  CPointer<CNode> root = OneMeshScene(m.Get());
  ASSERT_EQ(SaveObjScene(folder.Wide("out.obj"), root.Get()), QV_OK);
  const fs::path textures = folder.Path() / "out";
  const struct {
    const char* file;
    CImage* source;
  } cases[] = {{"M_diffuse.tga", fromFile.Get()}, {"M_specular.png", made.Get()}, {"M_metallic.bmp", bmp.Get()}};
  // Each file is read back by the library and compared with its source image, which shows that the
  // content fits the extension and that the pixels survived.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    ASSERT_TRUE(fs::exists(textures / c.file));
    CPointer<CImage> back(new CImage(0));
    ASSERT_EQ(back->LoadFromFile(FromNativePath((textures / c.file).string()), nullptr), QV_OK);
    EXPECT_TRUE(SamePixels(*c.source, *back));
  }
  // The escape ends after 0x89 because P is not a hex digit. TGA files have no signature at their
  // start, so that one is covered by the reading back above.
  EXPECT_TRUE(StartsWith(ReadAll(textures / "M_specular.png"), "\x89PNG"));
  EXPECT_TRUE(StartsWith(ReadAll(textures / "M_metallic.bmp"), "BM"));

  // A pattern that names the format encodes every image in it, and writes no
  // extra rows whatever the extra flag says.
  ObjSaveSettings settings;
  // The extension is fixed in place of $Extension. The diffuse image is marked TGA and the
  // specular one PNG, yet both must now start with the BMP signature.
  settings.TextureNamePattern = u"/$Material_$Channel.bmp";
  settings.WriteExtraChannels = true;
  CPointer<CImage> glow = MakeImage(3);
  m->SetTexture(TC_GLOW, MapOf(glow.Get()).Get());
  ASSERT_EQ(SaveObjScene(folder.Wide("pat.obj"), root.Get(), settings), QV_OK);
  EXPECT_TRUE(StartsWith(ReadAll(folder.Path() / "pat" / "M_specular.bmp"), "BM"));
  EXPECT_TRUE(StartsWith(ReadAll(folder.Path() / "pat" / "M_diffuse.bmp"), "BM"));
  EXPECT_TRUE(fs::exists(folder.Path() / "pat" / "M_glow.bmp"));
  // The space after "glow" matters: the search is for a row keyword, which the file name
  // M_glow.bmp would not match.
  EXPECT_EQ(ReadAll(folder.Path() / "pat.mtl").find("glow "), std::string::npos);
}

TEST(ObjTextureFiles, ImagesWithoutPixelsCopyTheirFileOrWriteNothing) {
  TempFolder folder("nopixels");
  const std::string png = folder.Write("src/linked.PNG", obj_test::TinyPng(false));
  CPointer<CImage> linked(new CImage(1));
  // Only the path is set and nothing is loaded, so the save has a file to copy but no pixels to
  // encode.
  linked->SetFilePath(FromNativePath(png));
  // Has neither pixels nor a path. The save still succeeds and leaves out both the file and the
  // map_Ks line.
  CPointer<CImage> empty(new CImage(1));
  CPointer<CStandardMaterial> m = Material(u"M");
  m->SetTexture(TC_DIFFUSE, MapOf(linked.Get()).Get());
  m->SetTexture(TC_SPECULAR, MapOf(empty.Get()).Get());
  CPointer<CNode> root = OneMeshScene(m.Get());
  ASSERT_EQ(SaveObjScene(folder.Wide("out.obj"), root.Get()), QV_OK);
  // The source is linked.PNG, but the written name has the extension in lower case.
  EXPECT_EQ(MtlTextureLines(ReadAll(folder.Path() / "out.mtl")),
            (std::vector<std::string>{"map_Kd out/M_diffuse.png"}));
  // Equal byte for byte, so the file was copied and not decoded and encoded again.
  EXPECT_EQ(ReadAll(folder.Path() / "out" / "M_diffuse.png"), obj_test::TinyPng(false));
}

// Material names come from imported files; whatever they hold, every file
// lands under the output folder's texture folder.
TEST(ObjTextureFiles, NamesFromFilesNeverLeadOutOfTheOutputFolder) {
  // Slashes, backslashes, colons, stars and question marks each become one underscore, so
  // "C:\evil" gives "C__evil". Dots are kept inside a longer name, but a name of dots alone is
  // replaced too: ".." becomes "__", and with "_diffuse" after it there are three underscores.
  const struct {
    const char16_t* name;
    const char* file;  // under out/, as written in the MTL
  } cases[] = {
      {u"../../evil", "out/.._.._evil_diffuse.png"},
      {u"/etc/evil", "out/_etc_evil_diffuse.png"},
      {u"C:\\evil", "out/C__evil_diffuse.png"},
      {u"..", "out/___diffuse.png"},
      {u"a*b?c", "out/a_b_c_diffuse.png"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    TempFolder root("unsafe");
    // The output goes one level below the temp folder on purpose. From work/out, a path such as
    // ../../evil_diffuse.png would end directly in the temp folder, where the file list at the end
    // of the round would show it.
    const fs::path work = root.Path() / "work";
    fs::create_directories(work);
    CPointer<CStandardMaterial> m = Material(c.name);
    CPointer<CImage> image = MakeImage(3);
    m->SetTexture(TC_DIFFUSE, MapOf(image.Get()).Get());
    CPointer<CNode> scene = OneMeshScene(m.Get());
    ASSERT_EQ(SaveObjScene(FromNativePath((work / "out.obj").string()), scene.Get()), QV_OK);
    EXPECT_EQ(MtlTextureLines(ReadAll(work / "out.mtl")), std::vector<std::string>{std::string("map_Kd ") + c.file});
    std::vector<std::string> expected = {"work/" + std::string(c.file), "work/out.mtl", "work/out.obj"};
    // FilesUnder returns a sorted list, and in it "work/out.mtl" comes before "work/out/..."
    // because a dot sorts before a slash. The expected list must follow the same order.
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(FilesUnder(root.Path()), expected);
  }
  // A name that is all dots cannot become a folder step of a pattern either,
  // and a pattern that steps out writes no file and no line.
  TempFolder root("unsafe-pattern");
  const fs::path work = root.Path() / "work";
  fs::create_directories(work);
  CPointer<CStandardMaterial> m = Material(u"..");
  CPointer<CImage> image = MakeImage(3);
  m->SetTexture(TC_DIFFUSE, MapOf(image.Get()).Get());
  CPointer<CNode> scene = OneMeshScene(m.Get());
  ObjSaveSettings settings;
  // Here the material name is a whole folder step. Left as "..", it would put diffuse.png beside
  // the OBJ and not below its texture folder.
  settings.TextureNamePattern = u"/$Material/$Channel.$Extension";
  ASSERT_EQ(SaveObjScene(FromNativePath((work / "out.obj").string()), scene.Get(), settings), QV_OK);
  EXPECT_TRUE(fs::exists(work / "out" / "__" / "diffuse.png"));
  // The dots now stand in the pattern itself, where name cleaning does not reach them. The path
  // would leave work/up and work for the temp folder, so the texture is skipped while the OBJ and
  // MTL are still saved with QV_OK.
  settings.TextureNamePattern = u"/../../$Material.$Extension";
  ASSERT_EQ(SaveObjScene(FromNativePath((work / "up.obj").string()), scene.Get(), settings), QV_OK);
  EXPECT_TRUE(MtlTextureLines(ReadAll(work / "up.mtl")).empty());
  // Lists the results of both saves, which share the folder. The first one adds a texture and the
  // second adds only its OBJ and MTL.
  EXPECT_EQ(FilesUnder(root.Path()),
            (std::vector<std::string>{"work/out.mtl", "work/out.obj", "work/out/__/diffuse.png", "work/up.mtl",
                                      "work/up.obj"}));
}

TEST(ObjTextureFiles, UdimPatternsNameSkinMaterialsByTile) {
  TempFolder folder("udim");
  CPointer<CStandardMaterial> body = Material(u"Std_Skin_Body");
  CPointer<CImage> image = MakeImage(3);
  body->SetTexture(TC_DIFFUSE, MapOf(image.Get()).Get());
  CPointer<CNode> root = OneMeshScene(body.Get());
  ObjSaveSettings settings;
  // Using $UDIM brings in the skin naming: the parts of one skin share a material name and are
  // told apart by the tile number in the file name.
  settings.TextureNamePattern = u"/$Material_$UDIM.$Extension";
  ASSERT_EQ(SaveObjScene(folder.Wide("out.obj"), root.Get(), settings), QV_OK);
  const std::string mtl = ReadAll(folder.Path() / "out.mtl");
  // Std_Skin_Body is written as Std_Skin_Head, and the usemtl line checked next must carry the
  // same new name, or the OBJ would refer to a material its MTL lacks. The tile 1002 still comes
  // from the original name.
  EXPECT_TRUE(StartsWith(mtl, "newmtl Std_Skin_Head\r\n")) << mtl;
  EXPECT_NE(ReadAll(folder.Path() / "out.obj").find("usemtl Std_Skin_Head\r\n"), std::string::npos);
  EXPECT_TRUE(fs::exists(folder.Path() / "out" / "Std_Skin_Head_1002.png"));

  // The lookup is case-sensitive. A name it does not know gets 1001, the first tile.
  EXPECT_EQ(UdimTileOfMaterial(u"Std_Eyelash"), u"1006");
  EXPECT_EQ(UdimTileOfMaterial(u"std_eyelash"), u"1001");
  // Known names are folded into the shared skin name, while a foreign name such as Cloth comes
  // back unchanged.
  EXPECT_EQ(StdSkinMaterialName(u"Std_Nails"), u"Std_Skin_Head");
  EXPECT_EQ(StdSkinMaterialName(u"Cloth"), u"Cloth");
}

TEST(ObjTextureFiles, PatternExpansionReplacesEachTokenOnce) {
  const std::map<WString, WString> tokens = {
      {u"$Channel", u"diffuse"}, {u"$Extension", u"png"}, {u"$Material", u"$Material$Channel"}, {u"$UDIM", u"1001"}};
  // The value inserted for $Material holds tokens; they stay as written.
  EXPECT_EQ(ExpandNamePattern(tokens, u"model", u"/$Material_$Channel.$Extension"),
            u"model/$Material$Channel_diffuse.png");
  // A token that occurs twice is replaced at both places, so two times "1001" gives eight digits.
  // The text is walked once, and what was inserted is not searched again.
  EXPECT_EQ(ExpandNamePattern(tokens, u"", u"$UDIM$UDIM"), u"10011001");
  // The first part is simply put in front, with no separator added: the slash in the result is the
  // one that starts the pattern.
  EXPECT_EQ(ExpandNamePattern({}, u"p", u"/x"), u"p/x");
}

TEST(ObjSaveSettings, DefaultsAreThoseOfTheFbxToObjExport) {
  const ObjSaveSettings s;
  EXPECT_TRUE(s.ConvertAxes);
  EXPECT_TRUE(s.WriteMaterials);
  EXPECT_FALSE(s.KeptFacesOnly);
  EXPECT_FALSE(s.UseMeshFilter);
  EXPECT_FALSE(s.Subdivide);
  EXPECT_TRUE(s.WriteExtraChannels);
  EXPECT_TRUE(s.MeshFilter.empty());
  // An empty pattern leaves the stream's built-in one in force, which is why saves with default
  // settings produce names such as Skin_diffuse.png.
  EXPECT_TRUE(s.TextureNamePattern.empty());
  EXPECT_EQ(s.Time, 0);
  // The stream's own defaults, which the record overrides.
  CObjStream stream;
  EXPECT_TRUE(stream.ConvertUpAxis);
  EXPECT_TRUE(stream.WriteMaterials);
  // Differs from the record, which has this on. A save through SaveObjScene therefore writes the
  // extra lines by default, while a stream used directly does not.
  EXPECT_FALSE(stream.WriteExtraChannels);
  EXPECT_FALSE(stream.KeptFacesOnly);
  EXPECT_TRUE(stream.WriteShaderTextures);
  EXPECT_TRUE(stream.WriteResourceTextures);
  EXPECT_EQ(stream.TextureNamePattern, u"/$Material_$Channel.$Extension");
}

TEST(ObjSaveSettings, OptionsReachTheWriter) {
  TempFolder folder("options");
  CPointer<CStandardMaterial> red = Material(u"Red"), blue = Material(u"Blue");
  CPointer<CNode> root = OneMeshScene(red.Get(), u"One");
  CPointer<CNode> other = OneMeshScene(blue.Get(), u"Two");
  // The owning pointer keeps the mesh alive between DetachChild, which gives up the parent's hold
  // on it, and AttachChild under the new root.
  CPointer<CSpatial> two(other->GetChild(0));
  other->DetachChild(two.Get());
  root->AttachChild(two.Get());

  // Axes as they stand, no materials.
  ObjSaveSettings plain;
  plain.ConvertAxes = false;
  plain.WriteMaterials = false;
  ASSERT_EQ(SaveObjScene(folder.Wide("plain.obj"), root.Get(), plain), QV_OK);
  const std::string obj = ReadAll(folder.Path() / "plain.obj");
  // The point (1, 2, 3) from OneMeshScene must appear with its axes in place, written with twelve
  // decimals. The comment line with the mesh name comes before it.
  EXPECT_TRUE(StartsWith(obj, "# One\r\nv 1.000000000000 2.000000000000 3.000000000000\r\n")) << obj;
  EXPECT_EQ(obj.find("usemtl"), std::string::npos);
  EXPECT_FALSE(fs::exists(folder.Path() / "plain.mtl"));

  // The mesh filter keeps one mesh and its material.
  ObjSaveSettings filtered;
  filtered.UseMeshFilter = true;
  // Lists the mesh itself, not its name or its node. The materials follow from it, so the MTL must
  // lose Red along with mesh One.
  filtered.MeshFilter = {two.Get()};
  ASSERT_EQ(SaveObjScene(folder.Wide("one.obj"), root.Get(), filtered), QV_OK);
  const std::string oneObj = ReadAll(folder.Path() / "one.obj");
  EXPECT_EQ(oneObj.find("# One"), std::string::npos);
  EXPECT_NE(oneObj.find("# Two"), std::string::npos);
  EXPECT_EQ(ReadAll(folder.Path() / "one.mtl").find("newmtl Red"), std::string::npos);
  EXPECT_NE(ReadAll(folder.Path() / "one.mtl").find("newmtl Blue"), std::string::npos);
  // A filter given without its flag is not used.
  filtered.UseMeshFilter = false;
  ASSERT_EQ(SaveObjScene(folder.Wide("both.obj"), root.Get(), filtered), QV_OK);
  EXPECT_NE(ReadAll(folder.Path() / "both.obj").find("# One"), std::string::npos);

  // A subdivided save bakes the smooth meshes first (the subdivision tests
  // check the refined counts read back).
  ObjSaveSettings subdivide;
  subdivide.Subdivide = true;
  EXPECT_EQ(SaveObjScene(folder.Wide("sub.obj"), root.Get(), subdivide), QV_OK);
  EXPECT_TRUE(fs::exists(folder.Path() / "sub.obj"));
  // A null scene is refused with the bad-data code.
  EXPECT_EQ(SaveObjScene(folder.Wide("none.obj"), nullptr), QV_E_BAD_DATA);
}

TEST(ObjSaveSettings, OpaqueOpacityMapsAreDropped) {
  // Writes the given floats into every pixel, so the list must have as many values as the kind has
  // channels: four, three or one. Rows are reached through the stride, and memcpy avoids reading
  // the byte buffer as floats directly.
  auto floats = [](CImage& image, const std::vector<float>& pixel) {
    ImageRecord& r = image.GetRecord();
    for (std::int32_t y = 0; y < r.Height; ++y)
      for (std::int32_t x = 0; x < r.Width; ++x)
        std::memcpy(r.Pixels + y * r.Stride + x * r.BytesPerPixel, pixel.data(), pixel.size() * sizeof(float));
  };
  // A map is dropped only when all its pixels are fully opaque. Kinds with alpha are judged by
  // alpha alone, so grey colour at alpha 255 is dropped. Kinds without it are judged by their
  // colour values, where 1.5 counts as opaque like 1 and a single 0.5 keeps the map. One deviating
  // pixel of the four is enough to keep it.
  const struct Case {
    const char* what;
    std::int32_t kind;
    ImageFillColor fill;
    std::function<void(CImage&)> edit;
    bool dropped;
  } cases[] = {
      {"BGRA alpha 255", 0, {0.2f, 0.2f, 0.2f, 1}, nullptr, true},
      {"BGRA one alpha 254", 0, {0.2f, 0.2f, 0.2f, 1}, [](CImage& i) { i.GetRecord().Pixels[3] = 254; }, false},
      {"grey white", 5, {1, 1, 1, 1}, nullptr, true},
      {"grey one darker", 5, {1, 1, 1, 1}, [](CImage& i) { i.GetRecord().Pixels[1] = 200; }, false},
      {"BGR white", 1, {1, 1, 1, 1}, nullptr, true},
      {"RGBA float alpha 1", 14, {}, [&](CImage& i) { floats(i, {0.5f, 0.5f, 0.5f, 1.0f}); }, true},
      {"RGBA float alpha 0.9", 14, {}, [&](CImage& i) { floats(i, {1, 1, 1, 0.9f}); }, false},
      {"RGB float 1", 6, {}, [&](CImage& i) { floats(i, {1, 1.5f, 1}); }, true},
      {"RGB float 0.5", 6, {}, [&](CImage& i) { floats(i, {1, 0.5f, 1}); }, false},
      {"grey float 1", 13, {}, [&](CImage& i) { floats(i, {1}); }, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CPointer<CImage> image = MakeImage(3, c.kind, c.fill);
    // Rows with nullptr hold an empty function, and calling that would throw, hence the test. The
    // edit must come before the drop call, which reads the pixels.
    if (c.edit) c.edit(*image);
    CPointer<CStandardMaterial> m = Material(u"M");
    m->SetTexture(TC_OPACITY, MapOf(image.Get()).Get());
    CPointer<CNode> root = OneMeshScene(m.Get());
    ASSERT_EQ(DropOpaqueOpacityTextures(root.Get()), QV_OK);
    // Compares two booleans, so one line covers both outcomes: a map wrongly kept and a map
    // wrongly removed.
    EXPECT_EQ(m->GetTexture(TC_OPACITY) == nullptr, c.dropped);
  }
  // A kind without a known alpha is refused, and pixels are unlocked again.
  CPointer<CImage> rgb565(new CImage(1));
  ASSERT_EQ(ImageRecordCreate(&rgb565->GetRecord(), 2, 2, 2), QV_OK);
  CPointer<CStandardMaterial> m = Material(u"M");
  m->SetTexture(TC_OPACITY, MapOf(rgb565.Get()).Get());
  CPointer<CNode> root = OneMeshScene(m.Get());
  // The error is passed on to the caller and the material keeps its texture: a map whose opacity
  // cannot be judged is not thrown away.
  EXPECT_EQ(DropOpaqueOpacityTextures(root.Get()), QV_E_NOT_SUPPORTED);
  // The lock count must be back at zero on this failing path too, or the image would stay locked
  // for later users.
  EXPECT_EQ(rgb565->GetRecord().LockCount, 0);
  EXPECT_NE(m->GetTexture(TC_OPACITY), nullptr);
  // An opacity texture without an image, and a material without one, stay.
  CPointer<CStandardMaterial> bare = Material(u"Bare");
  CPointer<CTextureMap> noImage(new CTextureMap);
  bare->SetTexture(TC_OPACITY, noImage.Get());
  CPointer<CNode> other = OneMeshScene(bare.Get());
  EXPECT_EQ(DropOpaqueOpacityTextures(other.Get()), QV_OK);
  EXPECT_EQ(bare->GetTexture(TC_OPACITY), noImage.Get());
}

}  // namespace
