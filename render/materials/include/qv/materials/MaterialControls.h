// Controls that animate a standard material over time: the light and the
// texture key controls (keys of lighting values or of the 13 texture-channel
// weights, interpolated with the later key's transition), and the UV, light
// and texture clip controls that play such controls one after another on a
// timeline and cross-fade into the next clip.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "qv/control/AttributeFamilyControls.h"
#include "qv/control/Clip.h"
#include "qv/control/Keys.h"
#include "qv/control/RTSClipControl.h"
#include "qv/object/Protocol.h"

namespace QV {

class CNode;

namespace material_values {

// How a kind of material value is read from and written to its base
// control and read from a standard material.
struct Light {
  static constexpr std::size_t kCount = 13;
  using Base = CMaterialLightBaseControl;
  using Values = std::array<float, kCount>;
  static Values Get(const Base& b);
  static void Set(Base& b, const Values& v);
  static bool FromMaterial(CTelra* object, Values& v);
};
struct Texture {
  static constexpr std::size_t kCount = 13;
  using Base = CMaterialTextureBaseControl;
  using Values = std::array<float, kCount>;
  static Values Get(const Base& b);
  static void Set(Base& b, const Values& v);
  static bool FromMaterial(CTelra* object, Values& v);
};
struct Uv {
  static constexpr std::size_t kCount = 65;
  using Base = CMaterialUvBaseControl;
  using Values = std::array<float, kCount>;
  static Values Get(const Base& b);
  static void Set(Base& b, const Values& v);
  static bool FromMaterial(CTelra* object, Values& v);
};

}  // namespace material_values

// ---------------------------------------------------------------- key controls

// A key of 13 material values after the transition part.
template <const CRtti& Record, class Kind>
class TMaterialValueKey : public CTransitionKey {
 public:
  using Values = std::array<float, 13>;
  TMaterialValueKey();
  const CRtti& GetRtti() const override { return Record; }
  std::int32_t GetClassVersion() const override { return Record.Version(); }
  Result Load(CIoStream& stream) override;
  Result Save(CIoStream& stream) const override;
  void DescribeMembers(IMemberVisitor& visitor) override;
  std::uint32_t GetDiskSize() const override { return 88; }
  // Same transition, and values equal as the kind compares them.
  bool SameAs(const TMaterialValueKey& other) const;

  Values V{};
};

struct LightKeyKind;
struct TextureKeyKind;

template <class Derived, class ValueKind, const CRtti& Record, class Key>
class TMaterialKeyControl : public ValueKind::Base {
 public:
  using Base = typename ValueKind::Base;
  QV_DECLARE_RTTI(Record)
  TMaterialKeyControl() = default;
  TMaterialKeyControl(const TMaterialKeyControl& other) : Base(other), Keys(other.Keys) {}

  static Result CreateInstance(CPointer<CBase>& out);

  // Inserts a key, or replaces the key at its time; a transition type of -1
  // keeps the replaced key's transition (a new key gets a linear one).
  Result SetKey(Key key);
  const std::vector<Key>& GetKeys() const { return Keys; }

  Result EvaluateData(QVTime time) override;
  QVTime GetLastKeyTime() const override { return Keys.empty() ? 0 : Keys.back().Time; }
  bool CanControl(CTelra* object) const override;
  QV_PROTOCOL(Clone, CopyTo, Load, Save, Memory)

 protected:
  std::vector<Key> Keys;
  std::uint32_t KeyHint = 0;
};

class CMaterialLightControl;
class CMaterialTextureControl;

using CMtrlLightKey = TMaterialValueKey<rtti::CMaterialLightControlCMtrlLightKey, LightKeyKind>;
using CMtrlTextureKey = TMaterialValueKey<rtti::CMaterialTextureControlCMtrlTextureKey, TextureKeyKind>;

class CMaterialLightControl
    : public TMaterialKeyControl<CMaterialLightControl, material_values::Light, rtti::CMaterialLightControl,
                                 CMtrlLightKey> {
 public:
  Result SetLightKey(QVTime time, const Rgb& ambient, const Rgb& diffuse, const Rgb& specular, float shininess,
                     float shineStrength, float selfIllum, float opacity, std::int32_t type, float strength);
  QV_PROTOCOL(Describe)
};

class CMaterialTextureControl
    : public TMaterialKeyControl<CMaterialTextureControl, material_values::Texture, rtti::CMaterialTextureControl,
                                 CMtrlTextureKey> {
 public:
  Result SetTextureKey(QVTime time, const std::array<float, kMaterialChannelCount>& weights, std::int32_t type,
                       float strength);
  QV_PROTOCOL(Describe)
  // Shown only; the key search keeps its own position.
  std::uint32_t LastIndex = 0;
};

// ---------------------------------------------------------------- clip controls

template <class Derived, class Kind, const CRtti& Record, bool LightRange>
class TMaterialClipControl : public Kind::Base, public CClipBase<CClipKey> {
 public:
  using Base = typename Kind::Base;
  QV_DECLARE_RTTI(Record)
  TMaterialClipControl() : CClipBase<CClipKey>(this) {}
  using CClipBase<CClipKey>::Keys;
  using CClipBase<CClipKey>::Layers;
  // The base part, the clip keys and "Update Type"; no sources, no flags.
  TMaterialClipControl(const TMaterialClipControl& other);
  ~TMaterialClipControl() override { RemoveAllLayers(false); }

  static Result CreateInstance(CPointer<CBase>& out);

  Result EvaluateData(QVTime time) override;
  Result SetControlledObject(CTelra* object) override;
  QVTime GetLastKeyTime() const override { return GetClipsLastKeyTime(); }
  bool CanControl(CTelra* object) const override;
  QV_PROTOCOL(Walks, Clone, CloneMap, CopyTo, Load, Resolve, CollectSave, Save, Describe, EnumRefs, Memory)
  bool HasCustomData() const override { return !Layers.empty() || Base::HasCustomData(); }

  std::int32_t UpdateType = SINGLE_FRAME_TO_KEY;
  std::uint64_t LastClipIndex = 0;

 private:
  // The transition range into clip b after clip a.
  QVTime TransitionRangeInto(std::uint32_t a, std::uint32_t b) const;
};

class CMaterialUvClipControl
    : public TMaterialClipControl<CMaterialUvClipControl, material_values::Uv, rtti::CMaterialUvClipControl, false> {
};
class CMaterialLightClipControl : public TMaterialClipControl<CMaterialLightClipControl, material_values::Light,
                                                              rtti::CMaterialLightClipControl, true> {};
class CMaterialTextureClipControl : public TMaterialClipControl<CMaterialTextureClipControl, material_values::Texture,
                                                                rtti::CMaterialTextureClipControl, false> {};

// Gives every standard material under the root exactly one clip control of
// the kind: a new one where there is none; of several, the last stays.
Result EnsureMaterialLightClipControls(CNode* root);
Result EnsureMaterialTextureClipControls(CNode* root);
Result EnsureMaterialUvClipControls(CNode* root);

// Enters the creators of the material controls.
void RegisterMaterialControlClasses();

}  // namespace QV
