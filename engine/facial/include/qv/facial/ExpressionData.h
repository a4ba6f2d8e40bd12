// Keyed facial performances kept as data: the face (60 standard and 64
// custom expression weights, the jaw's turn and move, an expressiveness),
// the head's turn and the turn of each eye. The controls sample their keys
// for the content converter and never drive an object in the world update.
#pragma once

#include <cstdint>
#include <vector>

#include "qv/control/DataControl.h"
#include "qv/control/Keys.h"
#include "qv/foundation/Vector3.h"
#include "qv/object/Protocol.h"

namespace QV {

// The 60 standard expression names, in the order of a face key's default
// weights.
const WString* StandardExpressionNames();
inline constexpr int kStandardExpressionCount = 60;
inline constexpr int kCustomExpressionCount = 64;

// A key whose own version head comes first, then the transition key's
// record, then the fields. New keys ease in and out at strength 50.
class CExpressionKeyBase : public CTransitionKey {
 public:
  CExpressionKeyBase() : CTransitionKey(TT_EASE_IN_OUT, 50.0f) {}
  Result ResolveReferences() override { return QV_OK; }
};

class CExpressionDataKey : public CExpressionKeyBase {
 public:
  QV_SIMPLE_RECORD(rtti::CExpressionDataCExpressionKey)
  std::uint32_t GetDiskSize() const override { return 560; }
  static constexpr std::uint64_t kFewestStoredBytes = 8 + 28 + 264;  // the 1.0 layout

  // out := b x b.Expressiveness + this x Expressiveness for every weight
  // and jaw value (out may be b); out's expressiveness, time and
  // transition stay.
  void AddWeighted(const CExpressionDataKey& b, CExpressionDataKey& out) const;
  // Every value of out := (b - a) x t + a; time and transition stay.
  static Result Interpolate(const CExpressionDataKey& a, const CExpressionDataKey& b, CExpressionDataKey& out,
                            float t);

  float DefaultWeight[kStandardExpressionCount] = {};
  float CustomWeight[kCustomExpressionCount] = {};
  CVector3<float> JawRotate;
  CVector3<float> JawMove;
  float Expressiveness = 1.0f;
};

class CExpressionHeadKey : public CExpressionKeyBase {
 public:
  QV_SIMPLE_RECORD(rtti::CExpressionHeadDataCExpressionHeadKey)
  std::uint32_t GetDiskSize() const override { return 48; }
  static constexpr std::uint64_t kFewestStoredBytes = 48;

  // out := this + b (out may be b).
  void Add(const CExpressionHeadKey& b, CExpressionHeadKey& out) const;
  static Result Interpolate(const CExpressionHeadKey& a, const CExpressionHeadKey& b, CExpressionHeadKey& out,
                            float t);

  float UpDown = 0.0f;
  float LeftRight = 0.0f;
  float Tilt = 0.0f;
};

class CExpressionEyeKey : public CExpressionKeyBase {
 public:
  QV_SIMPLE_RECORD(rtti::CExpressionEyeDataCExpressionEyeKey)
  std::uint32_t GetDiskSize() const override { return 52; }
  static constexpr std::uint64_t kFewestStoredBytes = 52;

  void Add(const CExpressionEyeKey& b, CExpressionEyeKey& out) const;
  static Result Interpolate(const CExpressionEyeKey& a, const CExpressionEyeKey& b, CExpressionEyeKey& out, float t);

  float LeftEyeTurnHorizontal = 0.0f;
  float LeftEyeTurnVertical = 0.0f;
  float RightEyeTurnHorizontal = 0.0f;
  float RightEyeTurnVertical = 0.0f;
};

// The control part the three expression controls share: one time-sorted
// key list, sampled through an exchangeable interpolation.
template <class Key>
class TExpressionKeyControl : public CDataControl {
 public:
  using CKey = Key;
  using Interpolation = Result (*)(const Key& a, const Key& b, Key& out, float t);

  TExpressionKeyControl() = default;
  // The keys and the interpolation; the search starts again at 0.
  TExpressionKeyControl(const TExpressionKeyControl& other)
      : CDataControl(other), Keys(other.Keys), Interpolate(other.Interpolate) {}

  // Puts a key in time order; a key of the same time is replaced.
  Result SetKey(const Key& key);
  // The sample at t: the keys around it mixed along the later key's curve.
  Key GetKeyAtTime(QVTime t);

  QVTime GetLastKeyTime() const override { return Keys.empty() ? 0 : Keys.back().Time; }
  Result EvaluateData(QVTime) override { return QV_NOTHING; }

  std::vector<Key> Keys;
  std::uint32_t LastIndex = 0;
  Interpolation Interpolate = &Key::Interpolate;

 protected:
  Result LoadKeys(CIoStream& stream);
  Result SaveKeys(CIoStream& stream) const;
  // The keys into a control of the same class (0x80000005 for another).
  template <class Control>
  Result CopyKeysTo(CBase* target) const {
    auto* t = ObjectCast<Control>(target);
    if (t == nullptr) return QV_E_BAD_DATA;
    if (t != this) t->Keys = Keys;
    return QV_OK;
  }
  void DescribeKeys(IMemberVisitor& visitor, const char16_t* title);
  std::uint64_t KeyMemory() const { return 32 + Keys.size() * sizeof(Key); }
};

extern template class TExpressionKeyControl<CExpressionDataKey>;
extern template class TExpressionKeyControl<CExpressionHeadKey>;
extern template class TExpressionKeyControl<CExpressionEyeKey>;

class CExpressionData : public TExpressionKeyControl<CExpressionDataKey> {
 public:
  QV_DECLARE_RTTI(rtti::CExpressionData)
  using CExpressionKey = CExpressionDataKey;
  static Result CreateInstance(CPointer<CBase>& out);
  static Result InterpolateKeys(const CExpressionKey& a, const CExpressionKey& b, CExpressionKey& out, float t) {
    return CExpressionKey::Interpolate(a, b, out, t);
  }
  QV_PROTOCOL(Clone, CopyTo, Load, Save, Describe, Memory)
};

class CExpressionHeadData : public TExpressionKeyControl<CExpressionHeadKey> {
 public:
  QV_DECLARE_RTTI(rtti::CExpressionHeadData)
  static Result CreateInstance(CPointer<CBase>& out);
  static Result InterpolateKeys(const CExpressionHeadKey& a, const CExpressionHeadKey& b, CExpressionHeadKey& out,
                                float t) {
    return CExpressionHeadKey::Interpolate(a, b, out, t);
  }
  QV_PROTOCOL(Clone, CopyTo, Load, Save, Describe, Memory)
};

class CExpressionEyeData : public TExpressionKeyControl<CExpressionEyeKey> {
 public:
  QV_DECLARE_RTTI(rtti::CExpressionEyeData)
  static Result CreateInstance(CPointer<CBase>& out);
  static Result InterpolateKeys(const CExpressionEyeKey& a, const CExpressionEyeKey& b, CExpressionEyeKey& out,
                                float t) {
    return CExpressionEyeKey::Interpolate(a, b, out, t);
  }
  QV_PROTOCOL(Clone, CopyTo, Load, Save, Describe, Memory)
};

}  // namespace QV
