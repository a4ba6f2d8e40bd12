// The parameters of a named character shader (skin, head, eye, hair, teeth
// and gums, tongue, eye occlusion, tear line) for one standard material: an
// ordered list of named variables of up to four floats each, and extra
// textures keyed by a channel number, each channel with a name and flags.
// The object's Name is the shader's name.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <vector>

#include "qv/materials/Materials.h"
#include "qv/object/Fields.h"
#include "qv/object/Protocol.h"
#include "qv/scene/GeometryData.h"

namespace QV {

class CShaderVars : public CTelra, public CRenderResHolder {
 public:
  QV_DECLARE_RTTI(rtti::CShaderVars)

  // One shader variable. The kind tags how the value is used; it is stored,
  // saved and compared as it is.
  struct CVariable {
    std::int32_t Kind = 0;
    std::array<float, 4> Value{0.0f, 0.0f, 0.0f, 0.0f};
    WString Name;

    static constexpr std::uint64_t kMinStoredBytes = 24;
    static const TFieldTable<CVariable>& Fields();
    bool operator==(const CVariable&) const = default;
  };

  // Name and flags of a texture channel; an absent entry reads as empty
  // name and 0. Bit 0x10 of the flags marks a hair channel the hair-colour
  // pass looks at.
  struct CTextureInfo {
    WString Name;
    std::int32_t Flags = 0;
  };

  // The 20-byte record older material data keeps per variable: kind and
  // four floats.
  struct CLegacyValue {
    std::int32_t Kind = 0;
    std::array<float, 4> Value{0.0f, 0.0f, 0.0f, 0.0f};
  };

  // Channels order as signed 8-bit numbers.
  using TextureMap = std::map<std::int8_t, CPointer<CMaterialBase>>;
  using TextureInfoMap = std::map<std::int8_t, CTextureInfo>;

  CShaderVars() = default;
  // Copies Active, the variables and both maps (the textures shared); the
  // copy needs a refresh.
  CShaderVars(const CShaderVars& other);

  // The variables from older material data, through the fixed name table of
  // the shader subtype (2 to 7; any other subtype changes nothing): as many
  // variables as both the table and the values reach, kind 2 for a legacy
  // kind 3 and 0 otherwise. Sets Active; no modified mark, no refresh.
  void SetLegacyVariables(std::uint8_t subtype, const std::vector<CLegacyValue>& values);
  // Replaces the variables with a copy of the list; marks the object
  // modified, and raises the refresh flag when `mark` is set.
  void SetVariables(const std::vector<CVariable>& variables, bool mark);
  // Without `create`, a channel without texture entry answers 0x80000000
  // and nothing changes. Otherwise the channel holds the texture (null
  // allowed), gets an empty info entry when it has none, and the object is
  // marked modified and refreshed; answers 0.
  Result SetTexture(std::int8_t channel, CMaterialBase* texture, bool create);
  // The info of a channel with a texture entry (0x80000000 without one);
  // neither marks the object.
  Result SetTextureName(std::int8_t channel, const WString& name);
  Result SetTextureFlags(std::int8_t channel, std::int32_t flags);
  // Replaces both maps with copies of the given ones.
  void SetTextureMaps(const TextureMap& textures, const TextureInfoMap& infos);
  // The channel's info entry, or a shared empty one; adds nothing.
  const CTextureInfo& GetTextureInfo(std::int8_t channel) const;
  std::int32_t GetTextureFlags(std::int8_t channel) const { return GetTextureInfo(channel).Flags; }
  void SetActive(bool active);
  // Erases the channel from both maps.
  void RemoveTexture(std::int8_t channel);
  // Empties both maps.
  void ClearTextures();
  // Names, variables and texture maps equal (textures by their look);
  // Active, the info entries and the refresh flag take no part.
  bool IsSameShaderVars(const CShaderVars* other) const;

  bool IsActive() const { return Active; }
  const std::vector<CVariable>& Variables() const { return VariableList; }
  const TextureMap& Textures() const { return TextureList; }
  const TextureInfoMap& TextureInfos() const { return InfoList; }
  bool HasTexture(std::int8_t channel) const { return TextureList.count(channel) != 0; }
  CMaterialBase* GetTexture(std::int8_t channel) const {
    const auto it = TextureList.find(channel);
    return it == TextureList.end() ? nullptr : it->second.Get();
  }
  // Raised by the changing operations; whoever draws the shader clears it.
  bool NeedsRefresh() const { return Refresh; }
  void SetRefresh(bool refresh) { Refresh = refresh; }

  QV_PROTOCOL(Walks, Clone, CloneMap, CopyTo, Load, Resolve, CollectSave, Save, Describe, EnumRefs, Memory,
              HasCustom)

 private:
  void Changed() {
    SetModified(true);
    Refresh = true;
  }
  // The held textures in channel order, empty entries included.
  std::vector<CMaterialBase*> HeldTextures() const;

  bool Active = false;
  std::vector<CVariable> VariableList;
  TextureMap TextureList;
  TextureInfoMap InfoList;
  bool Refresh = true;
  // The channels of the texture ids the last load queued, in reading order.
  std::vector<std::int8_t> PendingChannels;
};

}  // namespace QV
