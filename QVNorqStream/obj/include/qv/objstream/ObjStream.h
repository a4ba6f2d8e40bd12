// The OBJ interchange stream: one object through which OBJ files and their
// MTL material libraries are read into a node tree (a root, one child node
// per group, one triangle mesh per child) and scenes are written as OBJ.
#pragma once

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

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

// One face as read: its group, material, smoothing id and corner indices
// (-1 where a corner has none).
struct CObjFaceData {
  WString GroupName;
  std::vector<std::int32_t> Positions;
  std::vector<std::int32_t> TexCoords;
  std::vector<std::int32_t> Normals;
  std::int32_t SmoothingId = -1;
  WString MaterialName;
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
  Result BuildGroupMesh(CNode* child, ObjFaceGroup& group);

  // Writing steps.
  Result MakeMeshNames();
  Result MakeMaterialNames();
  Result WriteMtl(std::string& out, const WString& folder, const WString& title);
  Result WriteObj(std::string& out, const WString& mtlReference);

  // Writing options.
  bool WriteMaterials = true;
  bool WriteExtraChannels = false;
  WString TextureNamePattern = u"/$Material_$Channel.$Extension";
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

  // What reading collected.
  std::vector<CVector3<float>> Positions, TexCoords, Normals;
  std::vector<CObjFaceData> Faces;
  std::map<WString, ObjFaceGroup> Groups;
  std::vector<ObjMaterialRecord> MaterialRecords;
  WString ObjectName;
  WString ObjFolder;
  bool SmoothingUsed = false;
  std::uint64_t SmoothingIdCount = 0;

 private:
  Result AddFace(CObjFaceData&& face);
  Result SetMaterialTexture(CStandardMaterial& material, const WString& path, std::uint32_t channel,
                            bool& diffuse);
  Result MakeTextureMap(const WString& path, CPointer<CTextureMap>& map);
  Result LoadTextureImage(const WString& path, CPointer<CImage>& image, WString& found);
  Result AssignFaceMaterials(CPolyMeshData& data, ObjFaceGroup& group, CTriMesh& mesh);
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

// Writes the tree under root as an OBJ file with its MTL library beside it.
Result SaveObjScene(const WString& path, CNode* root, bool convertUpAxis = true);

// Every blank becomes "___", the reader's escape of names.
WString EscapeBlanks(const WString& name);

// Reads an OBJ file into a new root; the handle is changed only on success.
Result LoadObjScene(CPointer<CNode>& root, WString path, const KZ::CImportObjOption& options, CProgress* progress);

}  // namespace QV
