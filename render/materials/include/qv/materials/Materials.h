// Materials and textures of meshes: the bases, the standard material with its
// thirteen texture channels, the multi material and the texture kinds.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "qv/foundation/Result.h"
#include "qv/foundation/WString.h"
#include "qv/object/CustomData.h"
#include "qv/object/Handle.h"
#include "qv/scene/SceneMath.h"
#include "qv/scene/Telra.h"

namespace QV {

class CMaterialBase : public CTelra {
 public:
  QV_DECLARE_RTTI(rtti::CMaterialBase)
};

class CTexture : public CMaterialBase {
 public:
  QV_DECLARE_RTTI(rtti::CTexture)
};

class CMaterial : public CMaterialBase {
 public:
  QV_DECLARE_RTTI(rtti::CMaterial)
};

// A texture read from an image. The image object is the map's source; the
// path it was loaded from is kept beside it.
class CTextureMap : public CTexture {
 public:
  QV_DECLARE_RTTI(rtti::CTextureMap)

  Result Clone(CPointer<CBase>& out) const override;
  Result Load(CIoStream& stream, CMemberLink& link, CProgress* progress) override;
  Result LoadLegacy(CIoStream& stream, CMemberLink& link, CProgress* progress) override;
  Result ResolveReferences(CIoStream& stream, CMemberLink& link) override;
  Result CollectForSave(CIoStream& stream, void* context) override;
  Result Save(CIoStream& stream, CProgress* progress) const override;

  // The source supplies the pixels (the decoded image); SourcePath is the
  // file it was loaded from, kept for writers that copy the file.
  void SetSource(CBase* image) {
    Source.Reset(image);
    SetModified(true);
  }
  CBase* GetSource() const { return Source.Get(); }

  WString SourcePath;
  std::uint32_t uUvwChannel = 0;

 private:
  CPointer<CBase> Source;
};

// A normal or bump texture: wraps the texture maps it is made from.
class CNormalBumpTex : public CTexture {
 public:
  QV_DECLARE_RTTI(rtti::CNormalBumpTex)

  Result Clone(CPointer<CBase>& out) const override;

  void SetMap(std::size_t index, CTexture* map) {
    if (index < Maps.size()) Maps[index].Reset(map);
  }
  CTexture* GetMap(std::size_t index) const { return index < Maps.size() ? Maps[index].Get() : nullptr; }

  CBase* FindObject(const ObjectFilter& filter) override;
  void CollectObjects(std::vector<CBase*>& out, const ObjectFilter& filter) override;

 private:
  std::array<CPointer<CTexture>, 2> Maps;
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

class CStandardMaterial : public CMaterial {
 public:
  QV_DECLARE_RTTI(rtti::CStandardMaterial)

  Result Clone(CPointer<CBase>& out) const override;

  static constexpr std::int32_t kShaderPbr = 0;

  Result SetTexture(std::uint32_t channel, CTexture* texture);
  CTexture* GetTexture(std::uint32_t channel) const {
    return channel < TC_COUNT ? Textures[channel].Get() : nullptr;
  }
  void SetShaderType(std::int32_t type) { ShaderType = type; }
  std::int32_t GetShaderType() const { return ShaderType; }

  CBase* FindObject(const ObjectFilter& filter) override;
  void CollectObjects(std::vector<CBase*>& out, const ObjectFilter& filter) override;

  bool TwoSided = false;
  CVector3<float> Ambient{0.2f, 0.2f, 0.2f};
  CVector3<float> Diffuse{0.8f, 0.8f, 0.8f};
  CVector3<float> Specular{1.0f, 1.0f, 1.0f};
  float Opacity = 1.0f;
  float Shininess = 0.1f;
  float ShineStrength = 0.0f;

 private:
  std::int32_t ShaderType = -1;
  std::array<CPointer<CTexture>, TC_COUNT> Textures;
};

// Hands the creators of the material classes that persist over to the class
// registry (call before RegisterCreatorLists).
void RegisterMaterialClasses();

class CMultiMaterial : public CMaterial {
 public:
  QV_DECLARE_RTTI(rtti::CMultiMaterial)

  Result Clone(CPointer<CBase>& out) const override;

  void AddSubMaterial(CMaterial* material) { SubMaterials.emplace_back(material); }
  Result SetSubMaterial(std::size_t index, CMaterial* material);
  CMaterial* GetSubMaterial(std::size_t index) const {
    return index < SubMaterials.size() ? SubMaterials[index].Get() : nullptr;
  }
  std::size_t GetSubMaterialCount() const { return SubMaterials.size(); }

  CBase* FindObject(const ObjectFilter& filter) override;
  void CollectObjects(std::vector<CBase*>& out, const ObjectFilter& filter) override;

 private:
  std::vector<CPointer<CMaterial>> SubMaterials;
};

}  // namespace QV
