// The attribute key control of a standard material: three independent key
// lists (the colours and shininess values, the opacity, the thirteen
// texture-channel weights), evaluated at the material's data-update time
// into the value record that the apply step writes into the material.
// Attributes without keys keep the material's own values.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "qv/control/AttributeFamilyControls.h"
#include "qv/control/Keys.h"
#include "qv/object/Protocol.h"

namespace QV {

class CMaterialAttributeControl : public CMaterialDataControl {
 public:
  QV_DECLARE_RTTI(rtti::CMaterialAttributeControl)

  // The record and stored size of a key class.
  template <const CRtti& Record, std::uint32_t DiskSize>
  class TKey : public CTransitionKey {
   public:
    const CRtti& GetRtti() const override { return Record; }
    std::int32_t GetClassVersion() const override { return Record.Version(); }
    std::uint32_t GetDiskSize() const override { return DiskSize; }
  };

  class CMtrlLightKey : public TKey<rtti::CMaterialAttributeControlCMtrlLightKey, 84> {
   public:
    Result Load(CIoStream& stream) override;
    Result Save(CIoStream& stream) const override;
    void DescribeMembers(IMemberVisitor& visitor) override;

    Rgb Ambient = Rgb(1, 1, 1);
    Rgb Diffuse = Rgb(1, 1, 1);
    Rgb Specular = Rgb(1, 1, 1);
    float Shininess = 0.0f;
    float ShineStrength = 0.0f;
    float SelfIllum = 0.0f;
  };

  class CMtrlSelfKey : public TKey<rtti::CMaterialAttributeControlCMtrlSelfKey, 40> {
   public:
    Result Load(CIoStream& stream) override;
    Result Save(CIoStream& stream) const override;
    void DescribeMembers(IMemberVisitor& visitor) override;

    float Opacity = 0.0f;
  };

  class CMtrlTextureKey : public TKey<rtti::CMaterialAttributeControlCMtrlTextureKey, 88> {
   public:
    Result Load(CIoStream& stream) override;
    Result Save(CIoStream& stream) const override;
    void DescribeMembers(IMemberVisitor& visitor) override;

    std::array<float, kMaterialChannelCount> Weights{};
  };

  CMaterialAttributeControl() = default;
  CMaterialAttributeControl(const CMaterialAttributeControl& other) = default;

  static Result CreateInstance(CPointer<CBase>& out);

  Result EvaluateData(QVTime time) override;
  // Writes the value record into the material once an evaluation filled it;
  // before that there is nothing to write (1).
  Result ApplyData() override;
  QVTime GetLastKeyTime() const override;
  QV_PROTOCOL(Clone, CopyTo, Load, LoadLegacy, Save, Describe, Memory)

  // Each list in ascending order of time.
  std::vector<CMtrlLightKey> LightKeys;
  std::vector<CMtrlSelfKey> SelfKeys;
  std::vector<CMtrlTextureKey> TextureKeys;
  std::uint32_t LightLastIndex = 0;
  std::uint32_t SelfLastIndex = 0;
  std::uint32_t TextLastIndex = 0;

 private:
  Result ReadKeyLists(CIoStream& stream);
  // The parallel arrays of class versions 2.01 and below.
  Result ReadArrayLayout(CIoStream& stream, std::int32_t v);

  bool Evaluated = false;  // the value record holds an evaluation
};

}  // namespace QV
