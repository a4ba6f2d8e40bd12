// Materials and textures of meshes: the bases, the standard material with its
// thirteen texture channels, the multi material and the texture kinds.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "qv/control/AttributeTargets.h"
#include "qv/foundation/Result.h"
#include "qv/foundation/WString.h"
#include "qv/object/CustomData.h"
#include "qv/object/Handle.h"
#include "qv/scene/SceneMath.h"
#include "qv/scene/Telra.h"
#include "qv/object/Protocol.h"

namespace QV {

class CShaderVars;
class CSubstance;

using MaterialVec2 = std::array<float, 2>;
using MaterialVec4 = std::array<float, 4>;

// The root of materials and textures: the validity protocol and the
// same-look comparison. A class that does not compare answers false.
class CMaterialBase : public CTelra {
 public:
  QV_DECLARE_RTTI(rtti::CMaterialBase)

  virtual void Invalidate() {}
  virtual void Validate() {}
  virtual bool IsValid() const { return true; }
  virtual bool IsSameMaterial(const CBase* other) const { return false; }

  // Older streams carry a version chunk for this level.
  QV_PROTOCOL(Load, LoadLegacy)
};

// The base of every texture kind; keeps the validity flag they share. The
// flag is not saved and a copy starts invalid.
class CTexture : public CMaterialBase {
 public:
  QV_DECLARE_RTTI(rtti::CTexture)

  CTexture() = default;
  CTexture(const CTexture& other) : CMaterialBase(other) {}

  void Invalidate() override { Valid = false; }
  void Validate() override { Valid = true; }
  bool IsValid() const override { return Valid; }

  QV_PROTOCOL(Load, LoadLegacy)

 private:
  bool Valid = false;
};

class CMaterial : public CMaterialBase {
 public:
  QV_DECLARE_RTTI(rtti::CMaterial)

  QV_PROTOCOL(Load, LoadLegacy)
};

// A texture read from an image. The image object is the map's source; the
// path it was loaded from is kept beside it.
class CTextureMap : public CTexture {
 public:
  QV_DECLARE_RTTI(rtti::CTextureMap)

  QV_PROTOCOL(Clone, Find, Collect, Mark, ClearMarks)
  Result GatherDataUpdate(DataUpdateSet& set, QVTime time, bool force, bool clearDepthDirty,
                          bool onlyMarked) override;
  QV_PROTOCOL(CloneMap, CopyTo, Load, LoadLegacy, Resolve, CollectSave, Save, Describe, EnumRefs)
  bool HasCustomData() const override { return Source || CTexture::HasCustomData(); }
  bool IsSameMaterial(const CBase* other) const override;

  // The source supplies the pixels (the decoded image); SourcePath is the
  // file it was loaded from, kept for writers that copy the file.
  void SetSource(CBase* image) {
    Source.Reset(image);
    SetModified(true);
  }
  CBase* GetSource() const { return Source.Get(); }

  // The UVW channel when it names one of `mapCount` maps. Older files that
  // counted channels from 1 may hold 0 there, which reads back as
  // 0xFFFFFFFF and names no map.
  bool HasUvwChannelIn(std::size_t mapCount) const { return uUvwChannel < mapCount; }

  WString SourcePath;
  std::uint32_t uUvwChannel = 0;

 private:
  CPointer<CBase> Source;
};

// A normal or bump texture: wraps the texture maps it is made from. Map 0 is
// the normal texture, map 1 the bump texture.
class CNormalBumpTex : public CTexture {
 public:
  QV_DECLARE_RTTI(rtti::CNormalBumpTex)

  QV_PROTOCOL(Clone)

  void SetMap(std::size_t index, CTexture* map) {
    if (index < Maps.size()) Maps[index].Reset(map);
  }
  CTexture* GetMap(std::size_t index) const { return index < Maps.size() ? Maps[index].Get() : nullptr; }
  CTexture* GetNormalTexture() const { return Maps[0].Get(); }
  CTexture* GetBumpTexture() const { return Maps[1].Get(); }

  QV_PROTOCOL(Find, Collect, Mark, ClearMarks, CloneMap, CopyTo, Load, LoadLegacy, Resolve, CollectSave, Save, Describe, EnumRefs)
  bool HasCustomData() const override { return Maps[0] || Maps[1]; }
  bool IsSameMaterial(const CBase* other) const override;

  bool NormalEnable = true;
  bool BumpEnable = true;
  bool InverY = false;
  float NormalScale = 1.0f;
  float BumpScale = 1.0f;

 private:
  std::array<CPointer<CTexture>, 2> Maps;
};

// Mixes two textures by two weights.
class CBlendTex : public CTexture {
 public:
  QV_DECLARE_RTTI(rtti::CBlendTex)

  QV_PROTOCOL(Clone, Find, Collect, CloneMap, CopyTo, Load, LoadLegacy, Resolve, CollectSave, Save, Describe, EnumRefs)
  bool HasCustomData() const override { return Textures[0] || Textures[1]; }

  CTexture* GetTexture(std::size_t index) const { return index < 2 ? Textures[index].Get() : nullptr; }
  void SetTexture(std::size_t index, CTexture* texture) {
    if (index < 2) Textures[index].Reset(texture);
  }

  float Weight0 = 1.0f;
  float Weight1 = 1.0f;

 private:
  std::array<CPointer<CTexture>, 2> Textures;
};

// A cube texture; it has no data of its own and any two are the same.
class CCubeMap : public CTexture {
 public:
  QV_DECLARE_RTTI(rtti::CCubeMap)

  QV_PROTOCOL(Clone, Load, LoadLegacy)
  bool IsSameMaterial(const CBase* other) const override;
};

// A refraction texture with its refraction index.
class CRefractionMap : public CTexture {
 public:
  QV_DECLARE_RTTI(rtti::CRefractionMap)

  QV_PROTOCOL(Clone, CopyTo, Load, LoadLegacy, Save, Describe)
  // Indexes closer than 0.00001 are the same.
  bool IsSameMaterial(const CBase* other) const override;

  float RefractionIndex = 0.95f;
};

// Texture channels of the standard material.
enum ETextureChannel : std::uint32_t {
  TC_METALLIC = 0,
  TC_DIFFUSE = 1,
  TC_SPECULAR = 2,
  TC_ROUGHNESS = 3,
  TC_GLOW = 4,
  TC_DISPLACEMENT = 5,
  TC_OPACITY = 6,
  TC_DIFFUSE_BLEND = 7,
  TC_BUMP = 8,
  TC_REFLECTION = 9,
  TC_REFRACTION = 10,
  TC_CUBE = 11,
  TC_AO = 12,
  TC_COUNT = 13,
};

// The channel's word ("Diffuse", "Bump" or "Normal" for 8, ...); empty
// outside 0..12.
WString TextureChannelWord(std::uint32_t channel, bool normal);
// The base name, "_" when the base name is not empty, then the channel word.
WString MakeTextureChannelFileName(const WString& base, std::uint32_t channel, bool normal);

// A reference that holds no count and clears itself when its object dies.
class CWatchedReference : public CDestroyWatcher {
 public:
  CWatchedReference() = default;
  CWatchedReference(const CWatchedReference& other) { Reset(other.Object); }
  CWatchedReference& operator=(const CWatchedReference& other) {
    Reset(other.Object);
    return *this;
  }
  ~CWatchedReference() override { Reset(nullptr); }

  void Reset(CBase* object);
  CBase* Get() const { return Object; }
  void OnWatchedDestroyed(CDestoryWatchableObject* object) override;

 private:
  CBase* Object = nullptr;
};

// The material controls write light values, channel weights and UV
// transforms through IMaterialAttributes.
class CStandardMaterial : public CMaterial, public IMaterialAttributes {
 public:
  QV_DECLARE_RTTI(rtti::CStandardMaterial)

  enum EShaderType : std::int32_t { kShaderPbr = 0, kShaderLegacy = 1 };
  enum EDiffTexBlend : std::int32_t { TBT_Modulate = 0, TBT_Add = 1, TBT_Overlay = 2 };

  CStandardMaterial();

  Result SetTexture(std::uint32_t channel, CTexture* texture);
  CTexture* GetTexture(std::uint32_t channel) const {
    return channel < TC_COUNT ? Textures[channel].Get() : nullptr;
  }
  Result SetTexUvTranslate(std::uint32_t channel, const MaterialVec2& value);
  Result SetTexUvScale(std::uint32_t channel, const MaterialVec2& value);
  Result SetTexUvRotate(std::uint32_t channel, float value) override;

  // ---- IMaterialAttributes
  void SetAmbient(const CVector3<float>& rgb) override { Ambient = rgb; }
  void SetDiffuse(const CVector3<float>& rgb) override { Diffuse = rgb; }
  void SetSpecular(const CVector3<float>& rgb) override { Specular = rgb; }
  void SetShininess(float v) override { Shininess = v; }
  void SetShineStrength(float v) override { ShineStrength = v; }
  void SetSelfIllum(float v) override { SelfIllum = v; }
  void SetOpacity(float v) override { Opacity = v; }
  Result SetTextureWeight(std::uint32_t channel, float weight) override;
  Result SetTexUvTranslate(std::uint32_t channel, float u, float v) override {
    return SetTexUvTranslate(channel, MaterialVec2{u, v});
  }
  Result SetTexUvScale(std::uint32_t channel, float u, float v) override {
    return SetTexUvScale(channel, MaterialVec2{u, v});
  }
  // A type other than PBR resets the subtype to "Generic" and switches
  // active shader variables off.
  void SetShaderType(std::int32_t type);
  std::int32_t GetShaderType() const { return ShaderType; }

  CBase* GetSubstanceLink() const { return SubstanceLink.Get(); }
  // The linked Substance object when it is a CSubstance, else null.
  CSubstance* GetSubstance() const;
  CBase* GetWrinkle() const { return Wrinkle.Get(); }
  // The shader variables of the PBR shaders, or null.
  CShaderVars* GetShaderVars() const;
  void SetSubstanceLink(CBase* object) { SubstanceLink.Reset(object); }
  void SetWrinkle(CBase* object) { Wrinkle.Reset(object); }
  void SetShaderVars(CShaderVars* object);
  CBase* GetMirrorRef() const { return MirrorRef.Get(); }
  void SetMirrorRef(CBase* object) { MirrorRef.Reset(object); }

  void Invalidate() override { Valid = false; }
  void Validate() override { Valid = true; }
  // With an active Substance object linked, that object must be valid too.
  bool IsValid() const override;
  bool IsSameMaterial(const CBase* other) const override;

  QV_PROTOCOL(Find, Collect, Mark, ClearMarks)
  Result GatherDataUpdate(DataUpdateSet& set, QVTime time, bool force, bool clearDepthDirty,
                          bool onlyMarked) override;
  QV_PROTOCOL(Relink)
  // The mirror reference takes its object's clone from the map.
  QV_PROTOCOL(Remap, Clone, CloneMap, CopyTo, Load, LoadLegacy, Resolve, CollectSave, Save, Describe, EnumRefs, HasCustom)

  CVector3<float> Ambient{0.2f, 0.2f, 0.2f};
  CVector3<float> Diffuse{0.8f, 0.0f, 0.0f};
  CVector3<float> Specular{0.5f, 0.5f, 0.5f};
  CVector3<float> Filter{0.0f, 0.0f, 0.0f};
  float Shininess = 0.5f;
  float ShineStrength = 1.0f;
  float SelfIllum = 0.0f;
  float Opacity = 1.0f;
  float WireSize = 0.0f;
  float IORefract = 0.0f;
  float DimIntens = 0.0f;
  float DimMult = 0.0f;
  bool TwoSided = false;
  bool ForceWriteDepth = false;
  bool AlphaThreshold = false;
  float AlphaRefValue = 0.5f;
  float ShadowRefValue = 0.0f;
  float GIStrength = 1.0f;
  float VxgiThickness = 1.0f;
  bool VxgiSupersampling = false;
  bool VxgiIllumination = true;
  float VxgiDiffuseScale = 1.0f;
  float VxgiOpacityThreshold = 0.3f;
  bool VxgiSpecularConeFactor = false;
  bool VxgiLitTransparent = false;
  float VxgiConeTracingScale = 1.0f;
  bool Valid = false;
  std::array<std::vector<float>, 4> MaskSliderValue;
  float Radius = 1.5f;
  CVector3<float> ScatterColor{1.0f, 1.0f, 1.0f};
  CVector3<float> FalloffColor{0.0f, 0.0f, 0.0f};
  float DecayScale = 0.15f;
  float NormalScale = 0.25f;
  float Distribution = 0.93f;
  float IOR = 1.5f;
  float DepthBias = 2.2f;
  MaterialVec2 Roughness{0.75f, 1.3f};
  float Lerp = 0.85f;
  std::uint32_t TextureCount = TC_COUNT;
  std::array<float, TC_COUNT> TextureWeight;
  std::array<MaterialVec2, TC_COUNT> TexUvTranslate;
  std::array<MaterialVec2, TC_COUNT> TexUvScale;
  std::array<float, TC_COUNT> TexUvRotate;
  bool RealTimeSmooth = false;
  float RealtimeSmoothFactor = 0.6f;
  bool VectorDisplacement = false;
  float DisplacementMultiplier = 1.0f;
  float HeightScale = 1.0f;
  float InsideFactor = 3.0f;
  float EdgeFactor = 3.0f;
  float Threshold = 0.5f;
  std::int32_t DiffTexBlend = TBT_Modulate;
  std::uint8_t PbrSubtype = 0;
  // The subtype exactly as the stream stored it (the shader kind of older
  // content); 0 in new objects and copies.
  std::uint8_t LoadedPbrSubtype = 0;
  MaterialVec4 MirrorPlane{0.0f, 0.0f, 1.0f, 0.0f};
  float MirrorWeight = 1.0f;
  std::int32_t MirrorBlur = 0;

 private:
  Result LoadCurrent(CIoStream& stream, CMemberLink& link, std::int32_t version);
  Result ReadChannels(CIoStream& stream, CMemberLink& link, bool wideIds);
  void ApplyLoadedSubtype(std::int32_t stored);
  Result ReadLegacyShaderValues(CIoStream& stream);
  Result ReadLegacyShaderTextures(CIoStream& stream, CMemberLink& link);

  std::int32_t ShaderType = kShaderLegacy;
  std::array<CPointer<CTexture>, TC_COUNT> Textures;
  CPointer<CBase> SubstanceLink;
  CPointer<CBase> Wrinkle;
  CPointer<CBase> ShaderVars;  // a CShaderVars or null
  CWatchedReference MirrorRef;
  // The shader-variable channels whose texture ids the last load of an
  // older record queued, in reading order.
  std::vector<std::int8_t> PendingShaderChannels;
};

// Hands the creators of the material classes that persist over to the class
// registry (call before RegisterCreatorLists).
void RegisterMaterialClasses();
// The Substance object kinds and their parameter records.
void RegisterSubstanceClasses();

// Two materials, a blend value between them and one further object.
class CBlendMaterial : public CMaterial {
 public:
  QV_DECLARE_RTTI(rtti::CBlendMaterial)

  QV_PROTOCOL(Clone, Find, Collect, CloneMap, CopyTo, Load, LoadLegacy, Resolve, CollectSave, Save, Describe, EnumRefs)
  bool HasCustomData() const override { return LinkedObject || Material1 || Material2; }

  // Validity goes through the two materials; the linked object takes no part.
  void Invalidate() override;
  void Validate() override;
  bool IsValid() const override;

  void SetMaterials(CMaterial* first, CMaterial* second) {
    Material1.Reset(first);
    Material2.Reset(second);
  }
  void SetLinkedObject(CBase* object) { LinkedObject.Reset(object); }
  CMaterial* GetMaterial1() const { return Material1.Get(); }
  CMaterial* GetMaterial2() const { return Material2.Get(); }
  CBase* GetLinkedObject() const { return LinkedObject.Get(); }

  float Blend = 0.0f;

 private:
  CPointer<CBase> LinkedObject;
  CPointer<CMaterial> Material1;
  CPointer<CMaterial> Material2;
};

// Offset, tiling and rotation of one map of the height-map material.
struct HeightMapUvTransform {
  MaterialVec2 Translate{0.0f, 0.0f};
  MaterialVec2 Scale{1.0f, 1.0f};
  float Rotate = 0.0f;
};

// Colour terms, weights and UV transforms of six maps (decal, detail, bump,
// ambient occlusion, metallic, roughness) and the six map objects.
class CHeightMapMaterial : public CMaterial {
 public:
  QV_DECLARE_RTTI(rtti::CHeightMapMaterial)

  enum EMap : std::size_t { HM_DECAL, HM_DETAIL, HM_BUMP, HM_AO, HM_METALLIC, HM_ROUGHNESS, HM_COUNT };

  CHeightMapMaterial() = default;
  // A copy takes the values, not the maps, and starts invalid.
  CHeightMapMaterial(const CHeightMapMaterial& other);

  QV_PROTOCOL(Clone, Find, Collect, CloneMap, CopyTo, Load, LoadLegacy, Resolve, CollectSave, Save, Describe, EnumRefs, HasCustom)

  void Invalidate() override { Valid = false; }
  void Validate() override { Valid = true; }
  bool IsValid() const override { return Valid; }

  CBase* GetMap(std::size_t index) const { return index < HM_COUNT ? Maps[index].Get() : nullptr; }
  void SetMap(std::size_t index, CBase* map) {
    if (index < HM_COUNT) Maps[index].Reset(map);
  }

  CVector3<float> Diffuse{1.0f, 1.0f, 1.0f};
  CVector3<float> Specular{1.0f, 1.0f, 1.0f};
  CVector3<float> Ambient{0.2f, 0.2f, 0.2f};
  float Shininess = 0.5f;
  float ShineStrength = 1.0f;
  bool NormalMap = false;
  float DetailMapWeight = 1.0f;
  float BumpMapWeight = 1.0f;
  float AoMapWeight = 1.0f;
  float MetallicMapWeight = 1.0f;
  float RoughnessMapWeight = 1.0f;
  std::array<HeightMapUvTransform, HM_COUNT> UvTransforms;
  float DecalUvScaleZ = 1.0f;
  float BumpUvScaleZ = 1.0f;
  float AoUvScaleZ = 1.0f;
  float MetallicUvScaleZ = 1.0f;
  float RoughnessUvScaleZ = 1.0f;

 private:
  Result ReadFirstPart(CIoStream& stream, CMemberLink& link, bool withDetailWeight);
  std::array<CPointer<CBase>, HM_COUNT> Maps;
  bool Valid = false;
};

class CMultiMaterial : public CMaterial {
 public:
  QV_DECLARE_RTTI(rtti::CMultiMaterial)

  QV_PROTOCOL(Clone)

  // A null material is not added.
  void AddSubMaterial(CMaterial* material);
  Result SetSubMaterial(std::size_t index, CMaterial* material);
  CMaterial* GetSubMaterial(std::size_t index) const {
    return index < SubMaterials.size() ? SubMaterials[index].Get() : nullptr;
  }
  std::size_t GetSubMaterialCount() const { return SubMaterials.size(); }

  void Invalidate() override;
  void Validate() override;
  bool IsValid() const override;
  bool IsSameMaterial(const CBase* other) const override;

  QV_PROTOCOL(Find, Collect, Mark, ClearMarks)
  Result GatherDataUpdate(DataUpdateSet& set, QVTime time, bool force, bool clearDepthDirty,
                          bool onlyMarked) override;
  QV_PROTOCOL(Relink)
  // The clone's entries are the clones of this one's; null entries stay
  // null, so that the meshes' material ids keep naming the same entries.
  QV_PROTOCOL(CloneMap, CopyTo, Load, LoadLegacy, Resolve, CollectSave, Save, EnumRefs)
  bool HasCustomData() const override { return !SubMaterials.empty() || CMaterial::HasCustomData(); }

 private:
  std::vector<CPointer<CMaterial>> SubMaterials;
};

}  // namespace QV
