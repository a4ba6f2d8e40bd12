// The bases of the attribute-family data controls. Each holds the
// evaluated values of its family, which its concrete key, clip and layer
// controls compute, and its ApplyData writes them into the controlled
// object through the family's interface (qv/control/AttributeTargets.h).
#pragma once

#include <array>
#include <vector>

#include "qv/control/AttributeTargets.h"
#include "qv/control/DataControl.h"
#include "qv/object/CustomData.h"
#include "qv/object/Fields.h"
#include "qv/object/Protocol.h"

namespace QV {

using Rgb = CVector3<float>;

// Bases that load and save the data-control part and, in older streams, a
// class-version record of their own.
class CVersionedDataControl : public CDataControl {
 public:
  CVersionedDataControl() = default;
  CVersionedDataControl(const CVersionedDataControl& other) = default;
  QV_PROTOCOL(Load, LoadLegacy)
};

// The plain bases of the families, whose values are evaluated, not stored:
// they load exactly the data-control part.
class CPlainDataControl : public CDataControl {
 public:
  CPlainDataControl() = default;
  CPlainDataControl(const CPlainDataControl& other) = default;
  QV_PROTOCOL(Load, LoadLegacy)
};

// A family control whose shown members are the field table
// Derived::Fields() (not stored): its clone, member description (the
// table's group, then the data-control part) and memory size.
template <class Derived, class Base>
class TFamilyDataControl : public Base {
 public:
  Result Clone(CPointer<CBase>& out) const override { return CloneByCopy(self(), out); }
  void DescribeMembers(IMemberVisitor& visitor) override {
    Derived::Fields().Describe(visitor, static_cast<Derived&>(*this));
    CDataControl::DescribeMembers(visitor);
  }
  std::uint64_t GetMemorySize() const override {
    return CDataControl::GetMemorySize() + Derived::Fields().MemorySize(self());
  }

 private:
  const Derived& self() const { return static_cast<const Derived&>(*this); }
};

// The declarations of a family control over TFamilyDataControl: its
// record, its field table and the application of its values.
#define QV_FAMILY_DATA_CONTROL(Class)             \
  QV_DECLARE_RTTI(rtti::Class)                    \
  static const TFieldTable<Class>& Fields();      \
  Result ApplyData() override;

class CLightDataControl : public TFamilyDataControl<CLightDataControl, CVersionedDataControl> {
 public:
  QV_FAMILY_DATA_CONTROL(CLightDataControl)

  Rgb RgbData = Rgb(0, 0, 0);
  float Multiplier = 0.0f;
};

class CCameraDataControl : public TFamilyDataControl<CCameraDataControl, CVersionedDataControl> {
 public:
  QV_FAMILY_DATA_CONTROL(CCameraDataControl)
  QV_PROTOCOL(CopyTo)

  CVector3<float> EyeUpRotData = CVector3<float>(0, 0, 0);
  float FocalDistance = 0.0f;
  float FocalRange = 0.0f;
  float Blurness = 0.0f;
  float NearTransitionRegion = 0.0f;
  float FarTransitionRegion = 0.0f;
  float NearBlurScale = 1.0f;
  float MinBlendDistance = 0.0f;
  float FarBlurScale = 1.0f;
  std::int32_t DofEffect = DOF_None;
  float FrustumFov = 1.0f;
};

class CCameraFovBaseControl : public CDataControl {
 public:
  QV_DECLARE_RTTI(rtti::CCameraFovBaseControl)
  Result ApplyData() override;
  QV_PROTOCOL(Clone, CopyTo, Load, LoadLegacy, Save, Describe)
  std::uint64_t GetMemorySize() const override { return CDataControl::GetMemorySize() + 4; }

  float Fov = 1.0f;
};

class CMaterialDataControl : public CVersionedDataControl {
 public:
  QV_DECLARE_RTTI(rtti::CMaterialDataControl)
  Result ApplyData() override;
  QV_PROTOCOL(Clone)
  void DescribeMembers(IMemberVisitor&) override {}
  QV_PROTOCOL(Memory)

  Rgb Ambient = Rgb(0, 0, 0);
  Rgb Diffuse = Rgb(0, 0, 0);
  Rgb Specular = Rgb(0, 0, 0);
  float Shininess = 0.0f;
  float ShineStrength = 0.0f;
  float SelfIllum = 0.0f;
  float Opacity = 0.0f;
  std::array<float, kMaterialChannelCount> TextureWeights{};
};

class CMaterialLightBaseControl : public TFamilyDataControl<CMaterialLightBaseControl, CPlainDataControl> {
 public:
  QV_FAMILY_DATA_CONTROL(CMaterialLightBaseControl)

  Rgb Ambient = Rgb(0, 0, 0);
  Rgb Diffuse = Rgb(0, 0, 0);
  Rgb Specular = Rgb(0, 0, 0);
  float Shininess = 0.0f;
  float ShineStrength = 0.0f;
  float SelfIllum = 0.0f;
  float Opacity = 0.0f;
};

class CMaterialTextureBaseControl : public CPlainDataControl {
 public:
  QV_DECLARE_RTTI(rtti::CMaterialTextureBaseControl)
  Result ApplyData() override;
  QV_PROTOCOL(Clone, Describe)
  std::uint64_t GetMemorySize() const override { return CDataControl::GetMemorySize() + sizeof(Weights); }

  std::array<float, kMaterialChannelCount> Weights{};
};

class CMaterialUvBaseControl : public CPlainDataControl {
 public:
  QV_DECLARE_RTTI(rtti::CMaterialUvBaseControl)
  struct Channel {
    float Translate[2] = {0.0f, 0.0f};
    float Scale[2] = {0.0f, 0.0f};
    float Rotate = 0.0f;
  };
  Result ApplyData() override;
  QV_PROTOCOL(Clone, Describe)
  std::uint64_t GetMemorySize() const override { return CDataControl::GetMemorySize() + sizeof(Channels); }

  std::array<Channel, kMaterialChannelCount> Channels{};
};

enum ESubstanceSlaveMode : std::int32_t { SUBSTANCE_OBJECT_STATE = 0, SUBSTANCE_IDENTITY = 1 };

class CSubstanceBaseControl : public CDataControl {
 public:
  QV_DECLARE_RTTI(rtti::CSubstanceBaseControl)
  // Applies the value map; 1 with an empty map.
  Result ApplyData() override;
  QV_PROTOCOL(Clone, CopyTo, Load, LoadLegacy, Save, Describe, Memory)

  std::int32_t SlaveMode = SUBSTANCE_OBJECT_STATE;
  SubstanceValueMap Values;  // not stored
};

class CPhysicsSoftBaseControl : public CDataControl {
 public:
  QV_DECLARE_RTTI(rtti::CPhysicsSoftBaseControl)
  Result ApplyData() override;
  QV_PROTOCOL(Remap, Relink, Clone, CopyTo, Load, LoadLegacy, Resolve, Save, Describe, Memory)

  CNode* Reference = nullptr;  // not owned
  std::vector<CVector3<float>> RealtimeXYZ;
  bool RealtimeData = false;

 private:
  Result LoadReference(CIoStream& stream, CMemberLink& link);
};

class CAmbientLightBaseControl : public TFamilyDataControl<CAmbientLightBaseControl, CPlainDataControl> {
 public:
  QV_FAMILY_DATA_CONTROL(CAmbientLightBaseControl)

  Rgb AmbientColor = Rgb(0, 0, 0);
};

class CLightShadowDarkenBaseControl : public TFamilyDataControl<CLightShadowDarkenBaseControl, CPlainDataControl> {
 public:
  QV_FAMILY_DATA_CONTROL(CLightShadowDarkenBaseControl)

  float DarkenStrength = 0.0f;
};

class CLightShadowColorBaseControl : public TFamilyDataControl<CLightShadowColorBaseControl, CPlainDataControl> {
 public:
  QV_FAMILY_DATA_CONTROL(CLightShadowColorBaseControl)

  Rgb ShadowColor = Rgb(0, 0, 0);
};

class CParticleDataControl : public CVersionedDataControl {
 public:
  QV_DECLARE_RTTI(rtti::CParticleDataControl)
  // Binds only to particles (or none).
  Result SetControlledObject(CTelra* object) override;
  QV_PROTOCOL(Clone)
};

class CIblImageBaseControl : public CPlainDataControl {
 public:
  QV_DECLARE_RTTI(rtti::CIblImageBaseControl)
  Result ApplyData() override;
  QV_PROTOCOL(Clone, Describe)
  std::uint64_t GetMemorySize() const override { return CDataControl::GetMemorySize() + 2 * sizeof(void*) + 4; }

  CBase* FirstImage = nullptr;   // not owned, not stored
  CBase* SecondImage = nullptr;  // not owned, not stored
  float Weight = 0.0f;
};

// The base of the rigid-body physics data classes; not a control. Bodies
// and the rigid-state control set and read the common parameters through
// these operations without knowing the concrete class. The setters mark
// the object modified (which BlockModify suppresses); the motion type and
// the rigid type are one value.
class CPhysicsBaseRigidData : public CBase {
 public:
  QV_DECLARE_RTTI(rtti::CPhysicsBaseRigidData)
  QV_PROTOCOL(Load, Save, CopyTo)
  Result LoadLegacy(CIoStream&, CMemberLink&, CProgress*) override { return QV_OK; }

  virtual void SetMotionType(std::int32_t type) = 0;
  virtual void SetRigidType(std::int32_t type) = 0;
  virtual void SetMass(float mass) = 0;
  virtual void SetLinearDamping(float damping) = 0;
  virtual void SetAngularDamping(float damping) = 0;
  virtual std::int32_t GetMotionType() const = 0;
  virtual std::int32_t GetRigidType() const = 0;
  virtual float GetMass() const = 0;
  virtual float GetLinearDamping() const = 0;
  virtual float GetAngularDamping() const = 0;
};

}  // namespace QV
