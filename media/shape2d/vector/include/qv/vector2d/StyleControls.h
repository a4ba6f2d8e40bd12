// Keyed data controls of 2D vector drawings. The style controls replace the
// run-time colour, opacity, width or placement matrix of a fill or line
// style with values interpolated between their keys; the morph controls add
// weighted offsets to the run-time records of a gradient fill or an edge
// and flag the target to restore its stored values before the next pass.
#pragma once

#include <cstdint>
#include <vector>

#include "qv/control/DataControl.h"
#include "qv/control/Keys.h"
#include "qv/foundation/Color.h"
#include "qv/foundation/Matrix4.h"
#include "qv/foundation/Quaternion.h"
#include "qv/foundation/Vector3.h"
#include "qv/object/Protocol.h"
#include "qv/vector2d/Shapes.h"
#include "qv/vector2d/Styles.h"

namespace QV {

// A key of these controls: a transition key, its own version pair and the
// fields of Derived::Fields(). TransitionTime is kept in ticks; records of
// key version 1.00 stored it in milliseconds.
template <class Derived, const CRtti& Record>
class TStyleKey : public TKeyRecord<Derived, CTransitionKey, Record> {
 public:
  Result Load(CIoStream& stream) override {
    QV_TRY((TKeyRecord<Derived, CTransitionKey, Record>::Load(stream)));
    if (StoredClassVersion(stream, Record) <= 100) MsToFrameTicks(static_cast<Derived&>(*this).TransitionTime);
    return QV_OK;
  }
};

// The key list, the search cache and the evaluation frame shared by the
// keyed controls here.
template <class Key>
class TKeyedShapeControl : public CDataControl {
 public:
  const std::vector<Key>& GetKeys() const { return Keys; }
  std::vector<Key>& GetKeys() { return Keys; }

  std::uint32_t LastIndex = 0;

 protected:
  TKeyedShapeControl() = default;
  TKeyedShapeControl(const TKeyedShapeControl&) = default;

  // The keys around `time`: lower, upper and the weight eased by the upper
  // key's transition type at strength 50 (the keys' own strength is not
  // used). False without keys.
  bool Bracket(QVTime time, const Key*& lower, const Key*& upper, float& weight) {
    if (Keys.empty()) return false;
    float f = 0.0f;
    std::uint32_t lo = 0, hi = 0;
    FindKeyIndexAtTime(time, Keys, LastIndex, f, lo, hi);
    lower = &Keys[lo];
    upper = &Keys[hi];
    weight = EvaluateTransitionCurve(f, upper->TransitionType, 50.0f);
    return true;
  }

  // The base record and the key list; older streams hold a version chunk,
  // and records of class version 1.01 and below the parallel lists that
  // `older`(stream, version) reads.
  template <class OlderKeys>
  Result LoadKeys(CIoStream& stream, CMemberLink& link, CProgress* progress, bool legacy, OlderKeys&& older) {
    if (!legacy) {
      QV_TRY(CDataControl::Load(stream, link, progress));
      return ReadKeysUnlessNone(stream, Keys, Key().GetDiskSize());
    }
    QV_TRY(CDataControl::LoadLegacy(stream, link, progress));
    QV_TRY(ReadClassVersion(this->GetRtti(), stream));
    const std::int32_t v = StoredClassVersion(stream, this->GetRtti());
    if (v >= 102) return ReadKeysUnlessNone(stream, Keys, Key().GetDiskSize());
    return older(stream, v);
  }
  Result SaveKeys(CIoStream& stream, CProgress* progress) const {
    QV_TRY(CDataControl::Save(stream, progress));
    return WriteKeys(stream, Keys);
  }
  // The data-control copy, then (onto another control of class C) the keys.
  template <class C>
  Result CopyKeysTo(CBase* target, std::vector<CPointer<CBase>>& displaced) const {
    QV_TRY(CDataControl::CopyTo(target, displaced));
    auto* t = ObjectCast<C>(target);
    if (t == nullptr) return QV_E_BAD_DATA;
    if (t != this) t->Keys = Keys;
    return QV_OK;
  }

  std::vector<Key> Keys;
};

// ---------------------------------------------------------------- keys

namespace shape_keys {

class CFillStyleKey : public TStyleKey<CFillStyleKey, rtti::CFillStyleControlCFillStyleKey> {
 public:
  static const TFieldTable<CFillStyleKey>& Fields();
  CColor Color{0.0f, 0.0f, 0.0f, 0.0f};
  float Opacity = 0.0f;
  float TransitionTime = 0.0f;
};

// The placement of a bitmap or gradient fill: scale, then rotation, then
// translation.
template <const CRtti& Record>
class TPlacementKey : public TStyleKey<TPlacementKey<Record>, Record> {
 public:
  static const TFieldTable<TPlacementKey>& Fields();
  CQuaternion<float> Rotation{0.0f, 0.0f, 0.0f, 0.0f};
  CVector3<float> Translation{0.0f, 0.0f, 0.0f};
  CVector3<float> Scale{0.0f, 0.0f, 0.0f};
  float TransitionTime = 0.0f;
};
using CBitmapFillStyleKey = TPlacementKey<rtti::CBitmapFillStyleControlCBitmapFillStyleKey>;
using CGradientFillStyleKey = TPlacementKey<rtti::CGradientFillStyleControlCGradientFillStyleKey>;

class CLineStyleKey : public TStyleKey<CLineStyleKey, rtti::CLineStyleControlCLineStyleKey> {
 public:
  static const TFieldTable<CLineStyleKey>& Fields();
  float Width = 0.0f;
  CColor Color{0.0f, 0.0f, 0.0f, 0.0f};
  float Opacity = 0.0f;
  float TransitionTime = 0.0f;
};

class CGradientMorphKey : public TStyleKey<CGradientMorphKey, rtti::CGradientMorphControlCGradientMorphKey> {
 public:
  static const TFieldTable<CGradientMorphKey>& Fields();
  float Weight = 0.0f;
  float TransitionTime = 0.0f;
};

class CEdgeMorphKey : public TStyleKey<CEdgeMorphKey, rtti::CEdgeMorphControlCEdgeMorphKey> {
 public:
  static const TFieldTable<CEdgeMorphKey>& Fields();
  float Weight = 0.0f;
  float TransitionTime = 0.0f;
};

}  // namespace shape_keys

// ---------------------------------------------------------------- style controls

// The fill and line style controls: a colour and an opacity between the
// keys (a line adds its width), written into the style's run-time values.
// Values that were never computed are never written: a control applies
// only after one evaluation with keys (an inactive control then keeps
// writing its last values).
template <class Derived, class Key>
class TColorStyleControl : public TKeyedShapeControl<Key> {
 public:
  QV_PROTOCOL(CopyTo, Load, LoadLegacy, Save)
  QVTime GetLastKeyTime() const override;
  // AdjustColorHsl on every key's colour.
  void AdjustColor(float hue, float saturation, float brightness, float contrast, bool invert);
  // Every key's colour becomes the clamped (and, when asked, inverted) one.
  void SetColor(float red, float green, float blue, float alpha, bool invert);

  CColor Color{0.0f, 0.0f, 0.0f, 0.0f};
  float Opacity = 0.0f;

 protected:
  bool Evaluated = false;

 private:
  // The parallel lists of class version 1.01 and below.
  Result ReadOlderKeys(CIoStream& stream, std::int32_t version);
};

class CFillStyleControl : public TColorStyleControl<CFillStyleControl, shape_keys::CFillStyleKey> {
 public:
  QV_DECLARE_RTTI(rtti::CFillStyleControl)
  using CFillStyleKey = shape_keys::CFillStyleKey;

  QV_PROTOCOL(CopyClone, Describe, Memory)
  Result EvaluateData(QVTime time) override;
  Result ApplyData() override;
};

// The bitmap and gradient fill controls: a placement matrix from slerped
// rotation and interpolated translation and scale.
template <class Key, class Style>
class TPlacementStyleControl : public TKeyedShapeControl<Key> {
 public:
  Result EvaluateData(QVTime time) override;
  Result ApplyData() override;
  QVTime GetLastKeyTime() const override;

  CMatrix4<float> LocalMatrix;

 protected:
  // The records of the older layouts (class version 1.01 and below).
  Result ReadOlderKeys(CIoStream& stream, std::int32_t version);
  Result LoadPlacement(CIoStream& stream, CMemberLink& link, CProgress* progress, bool legacy) {
    return this->LoadKeys(stream, link, progress, legacy,
                          [this](CIoStream& s, std::int32_t v) { return ReadOlderKeys(s, v); });
  }
  void DescribeAs(IMemberVisitor& visitor, const char16_t* title, const char16_t* transitionTime,
                  const char16_t* transitionType);

  bool Evaluated = false;
};

class CBitmapFillStyleControl : public TPlacementStyleControl<shape_keys::CBitmapFillStyleKey, CBitmapFillStyle> {
 public:
  QV_DECLARE_RTTI(rtti::CBitmapFillStyleControl)
  using CBitmapFillStyleKey = shape_keys::CBitmapFillStyleKey;
  QV_PROTOCOL(CopyClone, CopyTo, Load, LoadLegacy, Save, Describe, Memory)
};

class CGradientFillStyleControl
    : public TPlacementStyleControl<shape_keys::CGradientFillStyleKey, CGradientFillStyle> {
 public:
  QV_DECLARE_RTTI(rtti::CGradientFillStyleControl)
  using CGradientFillStyleKey = shape_keys::CGradientFillStyleKey;
  QV_PROTOCOL(CopyClone, CopyTo, Load, LoadLegacy, Save, Describe, Memory)
};

class CLineStyleControl : public TColorStyleControl<CLineStyleControl, shape_keys::CLineStyleKey> {
 public:
  QV_DECLARE_RTTI(rtti::CLineStyleControl)
  using CLineStyleKey = shape_keys::CLineStyleKey;

  QV_PROTOCOL(CopyClone, Describe, Memory)
  Result EvaluateData(QVTime time) override;
  Result ApplyData() override;

  float Width = 0.0f;
};

// ---------------------------------------------------------------- morph controls

// Offsets walk the shorter of the control's offsets and the target's
// run-time records; a target of another class gets nothing.
class CGradientMorphControl : public TKeyedShapeControl<shape_keys::CGradientMorphKey> {
 public:
  QV_DECLARE_RTTI(rtti::CGradientMorphControl)
  using CGradientMorphKey = shape_keys::CGradientMorphKey;
  using GradientRec = CGradientFillStyle::GradientRec;

  CGradientMorphControl() = default;
  // Everything but the weight, which starts at 0.
  CGradientMorphControl(const CGradientMorphControl& other);

  QV_PROTOCOL(CopyClone, CopyTo, Load, LoadLegacy, Save, Describe, Memory)
  Result EvaluateData(QVTime time) override;
  Result ApplyData() override;
  QVTime GetLastKeyTime() const override { return Keys.empty() ? 0 : Keys.back().Time; }
  // Both work on the colour offsets, taking the style's run-time colours
  // as the base; nothing without a gradient style to control.
  void AdjustColor(float hue, float saturation, float brightness, float contrast, bool invert);
  void SetColor(float red, float green, float blue, float alpha, bool invert);

  void SetOffsets(std::vector<GradientRec> offsets);
  const std::vector<GradientRec>& GetOffsets() const { return Offsets; }
  std::uint32_t GetOffsetQuantity() const { return OffsetQuantity; }

  float Weight = 0.0f;

 private:
  Result LoadOwn(CIoStream& stream, std::int32_t version, bool legacy);

  std::uint32_t OffsetQuantity = 0;
  std::vector<GradientRec> Offsets;
};

class CEdgeMorphControl : public TKeyedShapeControl<shape_keys::CEdgeMorphKey> {
 public:
  QV_DECLARE_RTTI(rtti::CEdgeMorphControl)
  using CEdgeMorphKey = shape_keys::CEdgeMorphKey;
  using EdgeCurve = CEdge::EdgeCurve;

  CEdgeMorphControl() = default;
  CEdgeMorphControl(const CEdgeMorphControl& other);

  QV_PROTOCOL(CopyClone, CopyTo, Load, LoadLegacy, Save, Describe, Memory)
  Result EvaluateData(QVTime time) override;
  Result ApplyData() override;
  QVTime GetLastKeyTime() const override { return Keys.empty() ? 0 : Keys.back().Time; }

  void SetOffsets(std::vector<EdgeCurve> offsets);
  const std::vector<EdgeCurve>& GetOffsets() const { return Offsets; }
  std::uint32_t GetOffsetQuantity() const { return OffsetQuantity; }

  Point2 StartOffset;
  float Weight = 0.0f;

 private:
  Result LoadOwn(CIoStream& stream, std::int32_t version, bool legacy);

  std::uint32_t OffsetQuantity = 0;
  std::vector<EdgeCurve> Offsets;
};

}  // namespace QV
