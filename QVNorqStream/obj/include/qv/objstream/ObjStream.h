// The OBJ interchange stream: one object through which OBJ files and their
// MTL material libraries are read into a node tree (a root, one child node
// per group, one triangle mesh per child) and scenes are written as OBJ.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "qv/foundation/LargeBlocks.h"
#include "qv/foundation/Result.h"
#include "qv/foundation/WString.h"
#include "qv/materials/Materials.h"
#include "qv/object/Handle.h"
#include "qv/scene/Node.h"
#include "qv/scene/PolyMeshData.h"
#include "qv/scene/TriMesh.h"
#include "qv/shape2d/Image.h"

namespace QV {

class CProgress;

// One entry of a stream's record list: kind 0 names a texture file that could
// not be loaded (path as written), kind 3 a feature that was not imported.
struct StreamRecord {
  std::int32_t Kind = 0;
  CBase* Object = nullptr;
  WString Text;
};

// The operations shared by the interchange streams.
class CExtendStream {
 public:
  virtual Result Load(const WString& path) = 0;
  virtual Result Save(const WString& path) = 0;
  virtual CBase* GetScene() = 0;
  virtual Result SetScene(CBase* scene) = 0;
  virtual std::map<WString, WString>* GetOptions() = 0;
  virtual std::vector<StreamRecord>* GetRecords() = 0;

 protected:
  ~CExtendStream() = default;
};

// One face as read: where its corners start in the stream's corner lists
// (they end where the next face's start), its smoothing id and its material
// (an index into the stream's UsedMaterialNames).
struct CObjFaceData {
  std::uint32_t FirstCorner = 0;
  std::int32_t SmoothingId = -1;
  std::uint32_t Material = 0;
};

struct ObjIndexRange {
  std::int32_t Min = -1, Max = -1;
  void Widen(std::int32_t v) {
    if (Min < 0 || v < Min) Min = v;
    if (Max < 0 || v > Max) Max = v;
  }
  bool Empty() const { return Min < 0; }
  std::int32_t Size() const { return Empty() ? 0 : Max - Min + 1; }
};

struct ObjFaceGroup {
  WString Name;
  std::vector<std::int32_t> Faces;
  ObjIndexRange PositionRange, TexCoordRange, NormalRange;
  std::map<std::int32_t, std::int32_t> PositionMap, TexCoordMap, NormalMap;
  std::int32_t NormalCount = 0;
};

// Texture paths of a material record, in the order the builder visits them.
enum EObjTexturePath : std::uint32_t {
  OTP_DIFFUSE, OTP_BUMP, OTP_OPACITY, OTP_REFLECTION, OTP_SPECULAR, OTP_METALLIC, OTP_ROUGHNESS,
  OTP_GLOW, OTP_DISPLACEMENT, OTP_BLEND, OTP_REFRACTION, OTP_AO, OTP_NORMAL, OTP_COUNT
};

struct ObjMaterialRecord {
  WString Name;
  CVector3<float> Ka{0.2f, 0.2f, 0.2f}, Kd{0.8f, 0.8f, 0.8f}, Ks{1.0f, 1.0f, 1.0f};
  float d = 1.0f;
  float Ns = 100.0f;
  std::int32_t illum = 2;
  WString Textures[OTP_COUNT];
  std::map<WString, WString> Resources, Shaders;
  CPointer<CStandardMaterial> Material;
  // Back to the reset values; the name stays.
  void Reset();
};

class CObjStream : public CExtendStream {
 public:
  CObjStream();
  virtual ~CObjStream();
  CObjStream(const CObjStream&) = delete;
  CObjStream& operator=(const CObjStream&) = delete;

  Result Load(const WString& path) override;
  Result Save(const WString& path) override;
  CBase* GetScene() override { return Scene.Get(); }
  Result SetScene(CBase* scene) override {
    Scene.Reset(scene);
    return QV_OK;
  }
  std::map<WString, WString>* GetOptions() override { return &Options; }
  std::vector<StreamRecord>* GetRecords() override { return &Records; }
  Result SetProgress(CProgress* progress) {
    Progress = progress;
    return QV_OK;
  }

  // Reading steps, public for the tests and the scene entry points.
  Result ReadObj(std::FILE* file);
  Result ReadMtl(std::FILE* file);
  ObjFaceGroup& FindOrCreateGroup(const WString& name);
  Result BuildMaterials();
  Result AssignSmoothingNormals();
  Result BuildSceneNodes();
  // releaseLists frees the read lists (positions, coordinates, normals,
  // corners, faces) once the mesh no longer needs them.
  Result BuildGroupMesh(CNode* child, ObjFaceGroup& group, bool releaseLists = false);

  // Writing steps.
  Result MakeMeshNames();
  Result MakeMaterialNames();
  Result WriteMtl(std::string& out, const WString& folder, const WString& title);
  Result WriteObj(std::string& out, const WString& mtlReference);

  // Writing options.
  bool WriteMaterials = true;
  // On, the MTL also gets the extra texture rows (glow, displacement, blend,
  // refraction, ambient occlusion) and normal maps; their files are written
  // either way.
  bool WriteExtraChannels = false;
  // On, meshes with kept-face data write only those faces. The engine's
  // meshes carry no kept-face data, so every face is written.
  bool KeptFacesOnly = false;
  // Shader-variable and external-material textures as MTL entries.
  bool WriteShaderTextures = true;
  bool WriteResourceTextures = true;
  // When not empty, only these triangle meshes are written, and the MTL holds
  // only the materials found under these objects.
  std::set<CBase*> MeshFilter;
  // The name of each texture file below the OBJ's folder. Tokens: $Material,
  // $Channel, $Extension (the image's format) and $UDIM (the material's tile).
  WString TextureNamePattern = u"/$Material_$Channel.$Extension";
  // The name used for a material in newmtl, usemtl and $Material.
  WString MaterialNameForPattern(const WString& mtlName) const;
  // Group names of the meshes and MTL names of the materials of the last save.
  std::map<CTriMesh*, WString> MeshNames;
  std::map<CStandardMaterial*, WString> MaterialNames;

  // Reading options.
  bool WhiteColorsWithDiffuseMap = true;
  bool ReindexPerGroup = true;
  bool ConvertUpAxis = true;
  bool KeepWholeVertexList = false;
  bool ReadNormals = false;
  bool RequireTextureCoordinates = false;
  std::uint64_t MaxFacesPerGroup = 0;
  // On, the load frees what it read (the lists below) while it builds the
  // last mesh, for callers that only keep the scene; the lists are then
  // empty after the load. The scene is the same either way.
  bool ReleaseReadLists = false;

  // What reading collected.
  // Large lists advise huge pages (qv/foundation/LargeBlocks.h).
  template <class T>
  using List = std::vector<T, CLargeBlockAllocator<T>>;
  List<CVector3<float>> Positions, TexCoords, Normals;
  List<CObjFaceData> Faces;
  // The corner indices of every face, face after face, as the face lines give
  // them (-1 where a corner has none). The texture-coordinate and normal
  // lists stay empty while no corner has read one (every corner's is -1).
  List<std::int32_t> CornerPositions, CornerTexCoords, CornerNormals;
  // The material names the faces use, in order of first use; entry 0 is the
  // empty name of faces before any usemtl line.
  std::vector<WString> UsedMaterialNames{WString()};
  // The corners of a face: [FaceCornerBegin, FaceCornerEnd).
  std::size_t FaceCornerBegin(std::size_t face) const { return Faces[face].FirstCorner; }
  std::size_t FaceCornerEnd(std::size_t face) const {
    return face + 1 < Faces.size() ? Faces[face + 1].FirstCorner : CornerPositions.size();
  }
  const WString& FaceMaterialName(std::size_t face) const { return UsedMaterialNames[Faces[face].Material]; }
  std::map<WString, ObjFaceGroup> Groups;
  std::vector<ObjMaterialRecord> MaterialRecords;
  WString ObjectName;
  WString ObjFolder;
  bool SmoothingUsed = false;
  std::uint64_t SmoothingIdCount = 0;

 private:
  // Reads the corners of an f line (the text after the keyword).
  Result ReadFace(std::string_view rest);
  // Files the face just read (its corners are the last ones of the lists)
  // under the current group.
  Result AddFace(std::size_t firstCorner);
  ObjFaceGroup* CurrentGroupRecord = nullptr;  // the current group's record once a face made it
  std::map<WString, std::uint32_t> UsedMaterialIndex;  // name -> index into UsedMaterialNames
  std::uint32_t CurrentMaterialIndex = 0;
  void WriteTextureEntry(std::string& out, CImage* image, const WString& materialName, const char* keyword,
                         const WString& channelName, bool enabled);
  // Writes the image under its pattern name; false when no name was formed.
  bool ExportTextureFile(CImage* image, const WString& materialName, const WString& channelName);
  Result SetMaterialTexture(CStandardMaterial& material, const WString& path, std::uint32_t channel,
                            bool& diffuse);
  Result MakeTextureMap(const WString& path, CPointer<CTextureMap>& map);
  Result LoadTextureImage(const WString& path, CPointer<CImage>& image, WString& found);
  Result AssignFaceMaterials(CPolyMeshData& data, ObjFaceGroup& group, CTriMesh& mesh, bool releaseLists);
  bool Cancelled() const;

  CPointer<CBase> Scene;
  std::map<WString, WString> Options;
  std::vector<StreamRecord> Records;
  CProgress* Progress = nullptr;
  WString CurrentGroup, CurrentMaterial;
  std::int32_t CurrentSmoothing = -1;
  std::vector<std::int32_t> SmoothingIds;  // distinct ids >= 0, kept sorted
  // Texture path as written -> the image loaded for it and its file.
  struct LoadedImage {
    CPointer<CImage> Image;
    WString File;
  };
  std::map<WString, LoadedImage> ImageCache;
  // While a save writes its MTL: the OBJ's folder and title, and the file
  // name first given to each image (later entries for it name that file).
  WString SaveFolder, SaveTitle;
  struct TextureFileName {
    CPointer<CImage> Image;
    WString Name;
  };
  std::map<CImage*, TextureFileName> TextureFileNames;
};

}  // namespace QV

namespace KZ {

// The option record of an OBJ import. Only the flag word is read: bit 0 up
// axis converted, bit 1 vertices re-indexed per group, bit 2 whole vertex
// lists kept, bit 3 normals read from vn lines.
struct CImportObjOption {
  QV::WString Text;
  std::int32_t Value0 = 0;
  std::int32_t Value1 = 1;
  QV::CBase* Attached = nullptr;
  std::uint32_t ImportFlags = 9;
  std::int32_t Value2 = 2;
  std::int32_t Value3 = 0;
};

}  // namespace KZ

namespace QV {

// The options of an OBJ scene save. The defaults are those of the FBX-to-OBJ
// export.
struct ObjSaveSettings {
  bool ConvertAxes = true;         // Z-up scene to Y-up file
  bool WriteMaterials = true;      // MTL file, texture files, mtllib and usemtl lines
  bool KeptFacesOnly = false;
  bool UseMeshFilter = false;      // write only the meshes of MeshFilter
  bool Subdivide = false;          // subdivide meshes first
  bool WriteExtraChannels = true;  // MTL lines for the extra texture rows
  std::set<CBase*> MeshFilter;
  // When not empty: the texture file name pattern, and then no extra,
  // shader or resource entries are written.
  WString TextureNamePattern;
  QVTime Time = 0;  // time of the world update before writing
};

// Writes the tree under root as an OBJ file with its MTL library and texture
// files beside it. Opacity maps that are opaque everywhere are removed from
// their materials first, and world transforms are brought up to date.
Result SaveObjScene(const WString& path, CNode* root, const ObjSaveSettings& settings = ObjSaveSettings());

// Clears the opacity slot of every standard material under root whose
// opacity image is fully opaque. QV_E_NOT_SUPPORTED for an opacity image of a
// pixel kind without a known alpha.
Result DropOpaqueOpacityTextures(CNode* root);

// Loads the images of a "textures" folder tree beside an FBX file into the
// matching materials of the scene (one folder per node, mesh and material;
// files named material + kind suffix). namingMode 8 names the base folder
// and a "RootNode" node's folder after the FBX file's title. QV_NOTHING when
// there is no such folder.
Result AttachSideTextures(CNode* root, const WString& fbxPath, std::int32_t namingMode = 8);

// The OBJ half of an FBX-to-OBJ export, for a scene loaded from fbxPath:
// side textures attached, skin controls switched off, world updated at time
// 0, then written with the export's save options.
Result ExportLoadedSceneToObj(CNode* root, const WString& fbxPath, const WString& objPath);

// "_blend" with "_multiply", "_addition" or "_overlay" for the blend modes
// 0, 1 and 2, "_blend" alone for any other.
WString BlendModeSuffix(std::int32_t mode);

// The UDIM tile of a material of the standard skin set ("1001" for any other
// name), and the material name a UDIM pattern writes for it.
WString UdimTileOfMaterial(const WString& name);
WString StdSkinMaterialName(const WString& name);
// prefix + pattern with every occurrence of each token replaced by its value,
// token by token in map order; replaced text is not searched again.
WString ExpandNamePattern(const std::map<WString, WString>& tokens, const WString& prefix, const WString& pattern);

// Every blank becomes "___", the reader's escape of names.
WString EscapeBlanks(const WString& name);

// Reads an OBJ file into a new root; the handle is changed only on success.
Result LoadObjScene(CPointer<CNode>& root, WString path, const KZ::CImportObjOption& options, CProgress* progress);

}  // namespace QV
