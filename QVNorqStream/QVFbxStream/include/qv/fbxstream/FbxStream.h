// The FBX interchange stream: reads FBX files through the FBX wrapper
// library (loaded at run time from the host executable's folder and bound by
// its entry names) into engine node trees with meshes, materials, textures,
// skins and the keys of the file's first take.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "qv/fbxwrapper/FbxWrapperAbi.h"
#include "qv/foundation/Matrix4.h"
#include "qv/foundation/Result.h"
#include "qv/foundation/Transform.h"
#include "qv/foundation/WString.h"
#include "qv/object/Handle.h"
#include "qv/objstream/ObjStream.h"
#include "qv/scene/Node.h"
#include "qv/scene/TriMesh.h"

namespace QV {

class CProgress;
class CKeyframeInterface;
class CMorphWeightKeyControl;
class CCamera;
class CBoneSkinControl;
class CImage;

// Results of the FBX file import.
inline constexpr Result QV_E_FBX_NO_WRAPPER = static_cast<Result>(0x800E0000u);  // wrapper or entry missing
inline constexpr Result QV_E_FBX_INIT = static_cast<Result>(0x800E0001u);        // file not opened or not FBX
inline constexpr Result QV_E_FBX_PASSWORD = static_cast<Result>(0x800E0002u);
inline constexpr Result QV_E_FBX_IMPORT = static_cast<Result>(0x800E0003u);      // the reader refused the file
inline constexpr Result QV_E_FBX_INIT_OTHER = static_cast<Result>(0x800E0004u);

// The wrapper's entries that the import calls: name, answer, arguments.
// Optional entries may be missing; every other missing entry fails the load.
#define QV_FBX_IMPORT_ENTRIES(X)                                                                              \
  X(FBXCreate, int, (FbxHandle*, FbxHandle*, const char*))                                                    \
  X(FBXDestroy, int, (FbxHandle*))                                                                            \
  X(FBXFindMember, int, (FbxHandle*, FbxHandle*, const char*))                                                \
  X(FBXGetMember, int, (FbxHandle*, FbxHandle*, int))                                                         \
  X(FBXSetIoToManager, int, (FbxHandle*, FbxHandle*))                                                         \
  X(FBXGetManagerFileFormatVersion, int, (int*, int*, int*))                                                  \
  X(FBXGetIOFromManager, int, (FbxHandle*, FbxHandle*))                                                       \
  X(FBXIMPIOSetBoolProp, int, (FbxHandle*, int, bool))                                                        \
  X(FBXGetName, int, (FbxHandle*, char**))                                                                    \
  X(FBXIOSetStringProp, int, (FbxHandle*, int, const char*))                                                  \
  X(FBXSceneComparaSystemUnit, bool, (FbxHandle*))                                                            \
  X(FBXGetRootNode, int, (FbxHandle*, FbxHandle*))                                                            \
  X(FBXSetContext, int, (FbxHandle*, FbxHandle*))                                                             \
  X(FBXInitializeSDK, bool, (FbxHandle*, const char**, FbxProgressFn))                                        \
  X(FBXGetImporterFileVersion, int, (FbxHandle*, int*, int*, int*))                                           \
  X(FBXGetLastErrorID, int, (FbxHandle*))                                                                     \
  X(FBXGetFileHeaderInfo, int, (FbxHandle*, char**))                                                          \
  X(IsFBX, bool, (FbxHandle*))                                                                                \
  X(FBXGetTakeInfo, int, (FbxHandle*, FbxHandle*, int))                                                       \
  X(FBXImport, bool, (FbxHandle*, FbxHandle*))                                                                \
  X(FBXGetMemberCountFromScene, int, (FbxHandle*))                                                            \
  X(FBXSystemUnitConvertScene, int, (int, FbxHandle*))                                                        \
  X(FBXAxisSystemConvertScene, int, (int, FbxHandle*))                                                        \
  X(KFbxGetApplicationDirDll, int, (char**))                                                                  \
  X(FBXLoadPluginsDirectory, int, (FbxHandle*, const char*, const char*))                                     \
  X(FBXGetAnimStackCount, int, (FbxHandle*))                                                                  \
  X(FBXNodeGetTypedProperty, int,                                                                             \
    (FbxHandle*, double*, double*, double*, double*, double*, double*, double*, double*, double*))            \
  X(FBXNodeGetRotationActive, int, (FbxHandle*, int*))                                                        \
  X(FBXNodeGetPrePostRotation, int, (FbxHandle*, double*, double*, double*, double*, double*, double*))       \
  X(FBXNodeGeometricTRS, int,                                                                                 \
    (FbxHandle*, double*, double*, double*, double*, double*, double*, double*, double*, double*))            \
  X(FBXGetTransformationInheritType, int, (FbxHandle*, int*))                                                 \
  X(FBXSetMilliSeconds, int, (FbxHandle*, double))                                                            \
  X(FBXEvaluateGlobalTransform, int, (FbxHandle*, FbxHandle*, double*))                                       \
  X(FBXNodeGetMesh, int, (FbxHandle*, FbxHandle*))                                                            \
  X(FBXGetControlPointsCount, int, (FbxHandle*))                                                              \
  X(FBXMeshGetPolygonCount, int, (FbxHandle*))                                                                \
  X(FBXMeshGetPolygonSize, int, (FbxHandle*, int))                                                            \
  X(FBXGetControlPoints, int, (FbxHandle*, int, double*, double*, double*))                                   \
  X(FBXMeshGetPolygonVertices, const int*, (FbxHandle*, int))                                                 \
  X(FBXGetChildCount, int, (FbxHandle*))                                                                      \
  X(FBXMeshGetLayerCount, int, (FbxHandle*))                                                                  \
  X(FBXMeshGetNormals, int, (FbxHandle*, int, FbxHandle*))                                                    \
  X(FBXNormalGetDirectData, int, (FbxHandle*, int, double*, double*, double*))                                \
  X(FBXMeshGetVertexColors, int, (FbxHandle*, int, FbxHandle*))                                               \
  X(FBXVertexColorGetDirectData, int, (FbxHandle*, int, double*, double*, double*))                           \
  X(FBXGetMappingMode, int, (FbxHandle*))                                                                     \
  X(FBXGetRefernceMode, int, (FbxHandle*))                                                                    \
  X(FBXGetIndexArrayCount, int, (FbxHandle*))                                                                 \
  X(FBXGetIndexArrayData, int, (FbxHandle*, int))                                                             \
  X(FBXMeshGetSmooth, int, (FbxHandle*, int, FbxHandle*))                                                     \
  X(FBXSmoothGetDirectData, int, (FbxHandle*, int))                                                           \
  X(FBXMeshGetUVSetCount, int, (FbxHandle*, int))                                                             \
  X(FBXAssingUVData, int, (FbxHandle*, int, FbxHandle*, int))                                                 \
  X(FBXMeshGetPolygonVerticesIndex, int, (FbxHandle*, int))                                                   \
  X(FBXUVGetDirectData, int, (FbxHandle*, int, double*, double*))                                             \
  X(FBXGetDirectCount, int, (FbxHandle*))                                                                     \
  X(FBXGeometryGetNode, int, (FbxHandle*, FbxHandle*))                                                        \
  X(FBXGetMaterialCount, int, (FbxHandle*))                                                                   \
  X(FBXNodeGetSurfaceMaterial, int, (FbxHandle*, FbxHandle*, int))                                            \
  X(FBXGetPropertyFromMaterial, int, (FbxHandle*, FbxHandle*, int))                                           \
  X(FBXPropertyIsValid, bool, (FbxHandle*, const void*))                                                      \
  X(FBXGetFileTextureQuantityFromMaterial, int, (FbxHandle*, int, int*))                                      \
  X(FBXGetFileTextureFromMaterial, int, (FbxHandle*, FbxHandle*, int, int))                                   \
  X(FBXGetUVSetBufferFromFileTexture, int, (FbxHandle*, char**))                                              \
  X(FBXGetSTRFromFileTexture, int, (FbxHandle*, double*, double*, double*, double*, double*))                 \
  X(FBXSurfaceMaterialIsSameClassID, bool, (FbxHandle*, int))                                                 \
  X(FBXGetSpecularFromSurFacePhong, int, (FbxHandle*, double*, double*, double*))                             \
  X(FBXGetPhongDataFromSurFacePhong, double, (FbxHandle*, int))                                               \
  X(FBXGetLambertDataDouble3, int, (FbxHandle*, int, double*, double*, double*))                              \
  X(FBXGetLambertDataDouble1, double, (FbxHandle*, int))                                                      \
  X(FBXGetLayerCountFormGeo, int, (FbxHandle*))                                                               \
  X(FBXGetElementMaterialFormGeo, int, (FbxHandle*, FbxHandle*, int))                                         \
  X(FBXGetDeformerCount, int, (FbxHandle*, int))                                                              \
  X(FBXGetDeformerFromMesh, int, (FbxHandle*, FbxHandle*, int, int))                                          \
  X(FBXGetClusterCount, int, (FbxHandle*))                                                                    \
  X(FBXGetClusterData, int, (FbxHandle*, FbxHandle*, int, std::uint8_t*, int*, double*, double*))             \
  X(FBXNodeCheckIsSame, bool, (FbxHandle*, FbxHandle*))                                                       \
  X(FBXGetMemberCountFromAnimStack, int, (FbxHandle*, int))                                                   \
  X(FBXGetSelectNodeFromObject, int, (FbxHandle*, FbxHandle*))                                                \
  X(FBXGetObjectFromSelectNode, int, (FbxHandle*, FbxHandle*))                                                \
  X(FBXGetClusterLink, int, (FbxHandle*, void**, int))                                                        \
  X(FBXGetClusterIndexAndWeight, int, (FbxHandle*, int, const int**, const double**))                         \
  X(FBXGetChild, int, (FbxHandle*, FbxHandle*, int))                                                          \
  X(FBXGetCamera, int, (FbxHandle*, FbxHandle*))                                                              \
  X(FBXGetLight, int, (FbxHandle*, FbxHandle*))                                                               \
  X(FBXNodeGetCurve, int, (FbxHandle*, FbxHandle*, FbxHandle*, bool))                                         \
  X(FBXGetCurveKeyCount, int, (FbxHandle*))                                                                   \
  X(FBXGetCurveSecons, double, (FbxHandle*, int))                                                             \
  X(FBXGetBlendShapeChannelCount, int, (FbxHandle*))                                                          \
  X(FBXGetChannelFromBlendShape, int, (FbxHandle*, FbxHandle*, int))                                          \
  X(FBXGetShapeCountFromBlendShapeChannel, int, (FbxHandle*))                                                 \
  X(FBXGetShapeFromChannel, int, (FbxHandle*, FbxHandle*, int))                                               \
  X(FBXCurveGetShapeChannel, int, (FbxHandle*, FbxHandle*, FbxHandle*, int, bool))                            \
  X(FBXGetCurveKeySecondFromAniCurve, int, (FbxHandle*, int))                                                 \
  X(FBXGetCurveKeyValueFromAniCurve, double, (FbxHandle*, int))                                               \
  X(FBXGetCameraConsistentProperty, int,                                                                      \
    (FbxHandle*, FbxHandle*, double*, double*, std::int64_t*, double*, double*, double*, std::int32_t*,        \
     std::int32_t*))                                                                                          \
  X(FBXGetCameraPerFrameProperty, int, (FbxHandle*, FbxHandle*, FbxHandle*, FbxHandle*, double*, double*))

#define QV_FBX_OPTIONAL_ENTRIES(X)                        \
  X(FBXGetCurveFromAnimCurve, int, (FbxHandle*, FbxHandle*)) \
  X(FbxFilterNodeRotationCurve, int, (FbxHandle*))

// The bound entries of the wrapper library.
struct FuncFBXData {
#define QV_FBX_ENTRY_FIELD(name, answer, args) answer(*name) args = nullptr;
  QV_FBX_IMPORT_ENTRIES(QV_FBX_ENTRY_FIELD)
  QV_FBX_OPTIONAL_ENTRIES(QV_FBX_ENTRY_FIELD)
#undef QV_FBX_ENTRY_FIELD
  void* Module = nullptr;
};

// The folder the wrapper library is loaded from; empty (the default) means
// the host executable's folder. A new folder makes the next load bind again.
void FbxWrapperSetLibraryFolder(const std::string& folder);
// Loads and binds the wrapper once per process. 0x800E0000 when the library
// or one of the import's entries is missing.
Result BindFbxWrapper(FuncFBXData& out);

// The option record of an FBX scene load; the load only reads it. The
// texts, the reference node and the name list are carried for callers and
// read by no load.
struct FbxLoadSettings {
  WString Path;
  WString Texts[3];
  float FrameRate = 60.0f;
  std::int32_t SampleRate = 60;
  std::int32_t SpareCount = 1000;
  bool SpareSwitch = true;
  bool KeepSourceTree = false;  // no take, and the short road of the load
  bool BakeTopLevels = false;   // BakeTopLevelAnimation after the clean-up
  CNode* ReferenceNode = nullptr;
  std::vector<WString> Names;
  bool SafeNames = false;  // node and material names made identifier-safe
  std::int32_t NamingMode = 8;  // the OBJ texture pass names its folders by it
  float CameraScale = 1.0f;
  bool CameraSwitch = false;  // camera animation is not sampled
  WString Text;
  bool SortByMaterial = true;
  bool FlattenMeshNodes = false;
  bool MergeNormals = true;
};

// A record of the import-problem list: kind 0 a texture that could not be
// loaded, kind 3 a feature of the file that was not imported.
struct FbxImportRecord {
  std::int32_t Kind = 0;
  std::int32_t Value = 0;
  WString Text;
};

class CFBXStream : public CExtendStream, public FuncFBXData {
 public:
  CFBXStream();
  ~CFBXStream();
  CFBXStream(const CFBXStream&) = delete;
  CFBXStream& operator=(const CFBXStream&) = delete;

  Result Load(const WString& path) override;
  Result Save(const WString& path) override { return QV_E_NOT_SUPPORTED; }
  CBase* GetScene() override { return SceneRoot.Get(); }
  Result SetScene(CBase* scene) override {
    SceneRoot.Reset(scene);
    return QV_OK;
  }
  std::map<WString, WString>* GetOptions() override { return &Options; }
  std::vector<StreamRecord>* GetRecords() override { return &Problems; }
  // The progress reporter of every FBX import step (one slot per process).
  static Result SetProgress(CProgress* progress);
  static CProgress* GetProgress();
  Result ReadTakeNames(const WString& path);
  Result SetSampleRate(float rate) {
    SampleRate = rate;
    return QV_OK;
  }

  // ---- the import steps
  Result LoadFbxFile(const WString& path, std::uint32_t options, const WString* password, bool probe);
  Result ImportNodeTree(float frameRate, bool mergeNormals);
  Result ImportTakeAnimation(const WString& takeName, float frameRate);
  const std::vector<WString>& GetFbxTakeNames() const { return TakeNames; }

  // What the open step read.
  std::int32_t FileVersion[3] = {0, 0, 0};
  std::string HeaderText;
  WString MessageText;
  std::vector<WString> TakeNames;

  // Import switches.
  bool WhiteMaterials = false;
  bool SpareSwitch = false;
  std::int32_t SpareCount = 1000;
  bool NoImageCache = true;
  bool ImageTable = false;
  bool ConvertAxes = true;
  float CameraScale = 1.0f;
  bool SortByMaterial = true;
  bool MergeNormals = true;
  bool StripNamespace = false;
  bool CameraSwitch = false;
  float FrameRate = 60.0f;
  float SampleRate = 12.0f;
  double LastKeyTime = 0;
  WString NamespacePrefix;

  // Every imported node, in import order (a parent before its children),
  // with its engine node.
  std::vector<std::pair<FbxHandle, CNode*>> NodeHandles;
  std::map<void*, CSpatial*> ImportedObjects;
  std::map<CNode*, CTransform<float>> GeometricTransforms;
  // Meshes that got a morpher, by wrapper object.
  std::map<void*, FbxHandle> MorphMeshes;

 private:
  friend struct FbxImportContext;
  Result LoadWrapper();
  Result ImportThroughWrapper(const std::string& path, std::uint32_t options, const std::string* password,
                              bool probe);
  Result ImportNode(FbxHandle& node, CNode& engineNode, bool child, int depth);
  Result ImportObjectName(FbxHandle& object, CBase& engineObject, bool child);
  Result AddInitialTransformKey(FbxHandle* node, CSpatial& object);
  Result SampleGlobalTransformKey(FbxHandle& node, CSpatial& object, QVTime time, CKeyframeInterface& control);
  Result EvaluateGlobal(FbxHandle& node, double seconds, CMatrix4<float>& out);
  Result ImportMeshAndDeformers(FbxHandle& mesh, CTriMesh& engineMesh);
  Result ImportNormals(FbxHandle& mesh, CTriMesh& engineMesh, CPolyMeshData& data);
  Result ImportVertexColors(FbxHandle& mesh, CPolyMeshData& data);
  Result ImportUvSets(FbxHandle& mesh, CTriMesh& engineMesh, CPolyMeshData& data, std::map<std::string, std::uint32_t>& table);
  Result ImportSmoothingGroups(FbxHandle& mesh, CPolyMeshData& data);
  Result ImportMaterialsAndTextures(FbxHandle& mesh, CPointer<CBase>& material, CTriMesh& engineMesh,
                                    const std::vector<std::int32_t>& trianglesPerPolygon,
                                    const std::map<std::string, std::uint32_t>& uvSets);
  Result CollectTextures(FbxHandle& material, std::int32_t property,
                         const std::map<std::string, std::uint32_t>& uvSets, std::vector<CPointer<CImage>>& images,
                         std::uint32_t& channel, double str[5], bool& hasStr);
  Result ImportSkin(FbxHandle& mesh, CTriMesh& engineMesh);
  Result ImportMorphTarget(FbxHandle& mesh, CTriMesh& engineMesh);
  Result ImportMorphAnimation(FbxHandle& take);
  Result ImportMorphWeightKeys(FbxHandle& mesh, FbxHandle& layer, CPointer<CMorphWeightKeyControl>& out);
  Result CreateCameraObject(CNode& node);
  Result ImportCamera(FbxHandle& node, FbxHandle& camera, CCamera& object, const CTransform<float>& local);
  Result ImportCameraSettings(FbxHandle& node, FbxHandle& camera, CCamera& object, std::int64_t& start,
                              std::int64_t& end, std::int32_t& fovMode);
  Result ImportCameraAnimation(FbxHandle& node, FbxHandle& camera, CCamera& object, std::int64_t start,
                               std::int64_t end, const CTransform<float>& local, std::int32_t fovMode);
  Result BindSkinBones();
  Result SampleTakeAnimation();
  Result CollectTakeEndTime(FbxHandle& layer, FbxHandle& node, int depth);
  const char* Text() const { return TextBuffer.data(); }

  std::map<WString, WString> Options;
  std::vector<StreamRecord> Problems;
  CPointer<CBase> SceneRoot;
  FbxHandle Manager{nullptr, fbx::kManager};
  FbxHandle SceneRecord{nullptr, fbx::kScene};
  std::vector<char> TextBuffer;
  char* TextPointer = nullptr;
  std::string TakeNameUtf8;
  std::int32_t WrapperVersion = 1;
  std::map<void*, CPointer<CBase>> MaterialTable;
  std::map<WString, WString> TextureFiles;
  std::map<WString, CPointer<CImage>> Images;

  // Skins read during the walk, bound to the engine's bones after it.
  struct PendingCluster {
    void* Link = nullptr;
    CMatrix4<float> BonePose, SkinPose;
    std::vector<std::pair<std::uint32_t, float>> Weights;
  };
  struct PendingSkin {
    CBoneSkinControl* Control = nullptr;
    std::uint32_t VertexCount = 0;
    bool Normalize = true;
    std::vector<PendingCluster> Clusters;
  };
  std::vector<PendingSkin> PendingSkins;
};

// What a load found besides the tree.
struct FbxLoadReport {
  std::string HeaderText;
  std::int32_t FileVersion[3] = {0, 0, 0};
  std::vector<WString> TakeNames;
  std::vector<StreamRecord> Problems;
  WString MessageText;
};

// Loads an FBX file into a node tree; root receives the tree's root node.
Result LoadFbxScene(CPointer<CNode>& root, const FbxLoadSettings& settings, bool keepAxes, CProgress* progress,
                    FbxLoadReport* report = nullptr);

// Rewrites the animation of the root, its children and their children so
// that the root stays at rest and its children keep only scale and
// translation, sampled at the settings' frame rate over the frames of the
// root's keys; skins and morph shapes are bound again on the new rest pose.
Result BakeTopLevelAnimation(CNode& root, const FbxLoadSettings& settings);

// Prints what an FBX file imports into: the node tree, meshes with counts,
// bones, skin clusters, takes with key counts, materials and textures and the
// import problems. Answers the load's result.
Result DumpFbxFile(const WString& path, std::string& out);

}  // namespace QV
