// Controls that give a morpher control its weights over time: the shared
// weight list written into the morpher, and the keyed control that computes
// each channel's weight from time-sorted weight keys.
#pragma once

#include <cstdint>
#include <vector>

#include "qv/control/DataControl.h"
#include "qv/control/Keys.h"
#include "qv/foundation/Buffer.h"
#include "qv/object/Protocol.h"

namespace QV {

class CMorphWeightBaseControl : public CDataControl {
 public:
  QV_DECLARE_RTTI(rtti::CMorphWeightBaseControl)

  CMorphWeightBaseControl() = default;
  CMorphWeightBaseControl(const CMorphWeightBaseControl& other) : CDataControl(other), Weights(other.Weights) {}

  // n zero weights (the list emptied for 0).
  Result SetChannelCount(std::uint64_t n);
  void ZeroWeights();
  const CBuffer<float>& GetWeights() const { return Weights; }
  std::size_t GetChannelCount() const { return Weights.size(); }

  QVTime GetLastKeyTime() const override { return 0; }
  // Writes the weights into the controlled morpher control.
  Result ApplyData() override;
  QV_PROTOCOL(CopyTo, Load, LoadLegacy, Save, Describe, Memory)

 protected:
  Result LoadBasePart(CIoStream& stream, CMemberLink& link, CProgress* progress);
  // Resizes the weight list to n keeping the leading values (new ones 0).
  Result ResizeWeights(std::size_t n);

  CBuffer<float> Weights;
};

class CMorphWeightKeyControl : public CMorphWeightBaseControl {
 public:
  QV_DECLARE_RTTI(rtti::CMorphWeightKeyControl)

  class CWeightKey : public TKeyRecord<CWeightKey, CTransitionKey, rtti::CMorphWeightKeyControlCWeightKey> {
   public:
    CWeightKey() = default;
    CWeightKey(QVTime time, float weight, std::int32_t type, float strength) : Weight(weight) {
      Time = time;
      TransitionType = type;
      TransitionStrength = strength;
    }
    static const TFieldTable<CWeightKey>& Fields();
    float Weight = 0.0f;
  };

  CMorphWeightKeyControl() = default;
  CMorphWeightKeyControl(const CMorphWeightKeyControl& other) = default;

  static Result CreateInstance(CPointer<CBase>& out);

  Result SetWeightKey(std::uint64_t channel, QVTime time, float weight, std::int32_t type = TT_LINEAR,
                      float strength = 50.0f);
  Result SetChannelCount(std::uint64_t n, bool reset);
  const std::vector<std::vector<CWeightKey>>& GetKeys() const { return Keys; }

  Result EvaluateData(QVTime time) override;
  QVTime GetLastKeyTime() const override;
  QV_PROTOCOL(Clone, CopyTo, Load, LoadLegacy, Save, Describe, Memory)

 private:
  Result ReadChannels(CIoStream& stream);

  std::vector<std::vector<CWeightKey>> Keys;
  std::vector<std::uint32_t> SearchCache;
};

}  // namespace QV
