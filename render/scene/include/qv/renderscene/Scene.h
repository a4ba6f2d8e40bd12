// The scene object: one scene's environment and render settings (ambient
// and background colour, fog, shadows, HDR and glare, ambient occlusion,
// toon shading, the glow and HDR scales of the post-effect layers, motion
// blur and anti-aliasing), the sub-objects it owns, and its per-effect
// exclusion data: materials that an effect leaves out, and materials tied to
// the lights that do not light them or cast no shadow on them. The scene
// watches every material and light it names and forgets one that dies.
// A renderer outside this library reads the settings.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "qv/control/AttributeTargets.h"
#include "qv/foundation/Vector3.h"
#include "qv/object/Fields.h"
#include "qv/object/Protocol.h"
#include "qv/renderscene/GlareLibrary.h"
#include "qv/scene/Telra.h"

namespace QV {

enum EToonEdgeColor : std::int32_t { EC_Silhouette = 0, EC_Texture = 1 };

// Materials (keys, in ascending object id: the saved order) tied to lists of
// lights. The pointers are not counted; the scene watches them. Between a
// load and its resolve step the map keeps the number of lights of every
// stored entry.
class CExclusionMap {
 public:
  struct SEntry {
    CBase* Key = nullptr;
    std::uint64_t KeyId = 0;  // taken at insertion: a dying key cannot answer
    std::vector<CBase*> Lights;
  };
  using Entries = std::vector<SEntry>;

  // Inserts the entry unless the key is there: 0 inserted, 1 present (the
  // map unchanged).
  Result Insert(CBase* key, std::vector<CBase*> lights);
  SEntry* Find(const CBase* key);
  void Erase(const CBase* key);
  void Clear() { List.clear(); }
  bool empty() const { return List.empty(); }
  std::size_t size() const { return List.size(); }
  Entries::iterator begin() { return List.begin(); }
  Entries::iterator end() { return List.end(); }
  Entries::const_iterator begin() const { return List.begin(); }
  Entries::const_iterator end() const { return List.end(); }
  Entries::iterator erase(Entries::iterator at) { return List.erase(at); }
  bool operator==(const CExclusionMap& other) const;

  // Stored form: a u32 count, then per entry the key's id and the ids of its
  // lights (a u32 count and the ids). Reading queues the ids; Resolve binds
  // them in the same order (an entry whose key is already there is dropped).
  Result Read(CIoStream& stream, CMemberLink& link);
  Result Resolve(CIoStream& stream, CMemberLink& link);
  Result Write(CIoStream& stream) const;

 private:
  Entries List;
  std::vector<std::uint32_t> PendingLightCounts;
};

// The saved materials an effect leaves out (not counted; watched).
using CExclusionList = std::vector<CBase*>;

class CScene : public CTelra, public CDestroyWatcher, public ISceneAttributes {
 public:
  QV_DECLARE_RTTI(rtti::CScene)

  enum EShadowEffect : std::int32_t {
    None = 0,
    Hard = 1,
    UniformSoft = 2,
    PercentageCloserSoft = 3,
    Drop = 4,
    SoftDrop = 5,
    Wall = 6,
    SoftWall = 7,
  };
  static constexpr std::size_t kOwnedSlotCount = 9;
  // The exclusion categories, in their order.
  enum ECategory : std::uint8_t {
    EX_Toon,
    EX_Ibl,
    EX_Ao,
    EX_Vxgi,
    EX_PostEffect,
    EX_Hdr,
    EX_ToneMap,
    EX_Fog,
    kCategoryCount
  };

  CScene() = default;
  // Every setting, the owned slots (shared), the exclusion data; the owned
  // list stays empty and the copy watches what its exclusion data names
  // once it is renewed (Clone does).
  CScene(const CScene& other);
  ~CScene() override;

  static Result CreateInstance(CPointer<CBase>& out);
  // The stored settings and references, in stored order, for both stream
  // forms.
  static const TFieldTable<CScene>& Fields();

  // ---- ambient light target
  void SetAmbientColor(const CVector3<float>& rgb) override { AmbientColor = rgb; }

  QV_PROTOCOL(Remap, Walks, Clone, CloneMap, CopyTo, Load, LoadLegacy, Resolve, CollectSave, Save, Describe,
              EnumRefs, Memory, HasCustom)
  void OnWatchedDestroyed(CDestoryWatchableObject* object) override;

  // Stops watching whatever the scene watches, then watches every object of
  // the exclusion data that is not dying.
  void RenewWatching();
  void StopWatchingExclusions();
  void StartWatchingExclusions();

  // The owned objects: slots 0 to 8, then the list entries (nulls included).
  std::vector<CBase*> OwnedObjects() const;
  CExclusionList& Exclusion(ECategory category) { return Categories[category]; }
  const CExclusionList& Exclusion(ECategory category) const { return Categories[category]; }

  // ---- owned sub-objects
  std::array<CPointer<CBase>, kOwnedSlotCount> OwnedSlots;
  std::vector<CPointer<CBase>> OwnedList;

  // ---- settings
  CVector3<float> AmbientColor{0.0f, 0.0f, 0.0f};
  std::array<float, 4> BackgroundColor{0.0f, 0.0f, 0.0f, 0.0f};
  bool FogEnable = false;
  CVector3<float> FogColor{0.0f, 0.0f, 0.0f};
  CVector3<float> FogDistance{0.0f, 6000.0f, 6000.0f};
  float Glowness = 0.5f;
  std::int32_t ShadowEffect = None;
  std::array<float, 2> WallShadowOffset{10.0f, 10.0f};
  std::array<std::int32_t, 2> ShadowMapSize{0, 0};
  float ShadowOpacity = 0.5f;
  float DarkenShadowStrength = 0.75f;
  float ShadowBlur = 0.0f;
  float ShadowBias = 0.0f;
  float ShadowExtraParam = 1.0f;
  float ShadowThreshold = 0.0f;
  bool StabilizedShadowMap = false;
  bool SuppressShadowFlicker = false;
  float ShadowMapCascadeSplitRatio = 0.5f;
  std::int32_t m_nShadowType = 0;
  float m_fSizeUv = 0.02f;
  float m_fSourceAngle = 0.01f;
  bool EV100 = false;
  bool HDREnable = false;
  float HDRBrightThreshold = 0.5f;
  float HDRBloomScale = 1.0f;
  bool HDRToneEnable = true;
  float HDRGaussianScalar = 1.0f;
  float HDRExposure = 1.0f;
  float HDRAdaptSpeed = 1.0f;
  std::int32_t HDRGlareType = GT_Disable;
  float HDRGlareScale = 1.0f;
  float HDRGlareLength = 1.0f;
  bool SSAOEnable = false;
  float SSAOQuality = 0.5f;
  float SSAORadius = 0.15f;
  float BlurRadius = 7.0f;  // not stored
  float SSAOContrast = 0.1f;
  bool CombineSSAOEnable = true;  // not stored
  std::int32_t AoMode = 2;
  float AoBias = 0.1f;
  float AoBright = 0.0f;
  float AoContrast = 0.0f;
  float AoBlendIntensity = 1.0f;
  bool EnableExcludeAo = true;
  bool InvertExcludeAoSelection = false;
  bool ToonEnable = false;
  bool ToonInterSectionLine = false;
  std::int32_t ToonEdgeColor = EC_Silhouette;
  float ToonEdgeWidth = 1.0f;
  float ToonEdgeIntensity = 0.8f;
  float ToonNormalThreshold = 0.5f;
  std::int32_t ToonNormalSensitivity = 1;
  std::vector<float> ToonLevel{0.0f, 0.4f, 0.8f, 1.0f};
  CVector3<float> ToonSilhouetteColor{0.0f, 0.0f, 0.0f};
  CVector3<float> ToonLightedColor{1.0f, 1.0f, 1.0f};
  CVector3<float> ToonShadedColor{0.25f, 0.25f, 0.25f};
  bool PostEffectActive = true;
  float GammaFinalShading = 2.2f;
  std::array<float, 8> GlowScaleLayer{5.0f, 5.0f, 0.6f, 0.6f, 0.0f, 0.0f, 0.0f, 0.0f};
  std::array<float, 8> HDRScaleLayer{0.1f, 0.2f, 0.2f, 0.4f, 0.4f, 0.2f, 0.2f, 0.1f};
  bool EnableInterpolateColor = false;
  bool EnableExcludeToon = true;
  bool InvertExcludeToonSelection = false;
  bool EnableExcludeIbl = true;
  bool InvertExcludeIblSelection = false;
  bool EnableExcludeVxgi = true;
  bool InvertExcludeVxgiSelection = false;
  bool EnableExcludePostEffect = true;
  bool InvertExcludePostEffect = false;
  bool EnableExcludeHdr = true;
  bool InvertExcludeHdr = false;
  bool EnableExcludeToneMap = true;
  bool InvertExcludeToneMap = false;
  bool EnableExcludeLight = true;
  bool EnableExcludeShadow = true;
  bool EnableExcludeFog = true;
  bool EnableTintAo = false;
  bool SceneTreeByType = true;
  bool ImageLayerAffectByPostEffect = true;
  bool EnableTaa = false;
  float Fps = kGlobalFrameRate;
  bool MotionBlurEnable = false;
  float MotionBlurIntensity = 0.5f;
  float MotionBlurFrameBlendRatio = 0.0f;
  bool MotionBlurPauseAfterSwitchCamera = true;
  std::int32_t MotionBlurPauseCountAfterSwitchCamera = 1;

  // ---- exclusion data
  CExclusionMap LightExclusionMap;
  CExclusionMap ShadowExclusionMap;
  std::array<CExclusionList, kCategoryCount> Categories;

 private:
  Result LoadOwnPart(CIoStream& stream, CMemberLink& link, EStreamForm form);

  // What the scene has put its watcher on (the objects the exclusion data
  // named when the watch was last renewed).
  std::vector<CDestoryWatchableObject*> Watching;
  // The class version and stream form the last load read, for the resolve
  // step.
  std::int32_t LoadedVersion = rtti::CScene.Version();
  EStreamForm LoadedForm = EStreamForm::Current;
};

}  // namespace QV
