// The keyed source of one effector's record: ten float curves (position,
// rotation as Euler angles, the two activities, pull and resist) held in
// one compound data block.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <set>
#include <utility>
#include <vector>

#include "qv/control/CurveFloatArray.h"
#include "qv/ik/EffectorControls.h"
#include "qv/opentelra/DataBlock.h"

namespace QV {

class CEffectorKeyControl : public CEffectorBaseControl {
 public:
  QV_DECLARE_RTTI(rtti::CEffectorKeyControl)
  using Curve = CCurveFloatArray<CEffectorKeyControl>;
  static constexpr std::uint32_t kChannelCount = 10;

  CEffectorKeyControl() { ReferenceMode = TPoseTranslation; }
  // The base part, the names and the pairs; no block, no curves.
  CEffectorKeyControl(const CEffectorKeyControl& o)
      : CEffectorBaseControl(o), ChannelNames(o.ChannelNames), Pairs(o.Pairs) {}
  ~CEffectorKeyControl() override;

  // The path of channel i in the block; empty outside 0 to 9.
  static WString GetChannelPath(std::int32_t index);

  Result BuildCompoundData();
  Result BuildChannelCurves();
  CPointer<Curve> GetChannelCurve(std::uint32_t index) const;
  static std::set<std::uint32_t> GetChannelIndices();
  // Keys the position and (by the reference mode) the rotation at a time.
  Result SetKey(QVTime time, const CVector3<float>& translate, const CVector3<float>& euler, std::int32_t kind);
  Result SetRotationKey(const CVector3<float>& euler, QVTime time, bool relativeToTPose, std::int32_t kind);
  Result ClearKeys();
  const std::shared_ptr<CCompoundData>& GetCompoundData() const { return Block; }

  QV_PROTOCOL(Clone, CopyTo, Load, Resolve, CollectSave, Save, Describe, Memory, HasCustom)
  bool IsModified() const override;
  void OnModified(bool modified) override;
  Result EvaluateRts(QVTime time) override;
  QVTime GetLastKeyTime() const override;

  std::vector<WString> ChannelNames;
  std::set<std::pair<std::uint32_t, std::int32_t>> Pairs;

 private:
  void ReleaseCurves();
  float ValueAt(std::uint32_t channel, QVTime time, float empty) const;

  std::shared_ptr<CCompoundData> Block;
  std::array<CPointer<Curve>, kChannelCount> Curves{};
};

// A new key control with its ten channels built; the reference is left as
// it was when the build fails.
Result CreateEffectorKeyControl(CPointer<CEffectorKeyControl>& out);

}  // namespace QV
