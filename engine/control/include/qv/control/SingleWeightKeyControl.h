// A control that animates a list of plain float weights, one curve per
// channel, and hands the whole list to a callback each time it is applied.
// An RTS layer control whose weights come from outside takes them this way,
// channel i driving layer i.
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "qv/control/Control.h"
#include "qv/control/CurveFloatArray.h"
#include "qv/opentelra/DataBlock.h"
#include "qv/object/Protocol.h"

namespace QV {

class CSingleWeightKeyControl : public CControl {
 public:
  QV_DECLARE_RTTI(rtti::CSingleWeightKeyControl)
  using Curve = CCurveFloatArray<CSingleWeightKeyControl>;
  using WeightCallback = std::function<Result(std::vector<float>)>;

  CSingleWeightKeyControl() = default;
  // The control part and the ids; zero weights, no blocks, no curves and no
  // callback (Clone adds copies of the blocks).
  CSingleWeightKeyControl(const CSingleWeightKeyControl& other);
  ~CSingleWeightKeyControl() override;

  // A new control with n channels stored into the handle.
  static Result CreateSingleWeightKeyControl(CPointer<CSingleWeightKeyControl>& handle, std::uint32_t channels);
  static Result CreateInstance(CPointer<CBase>& out);

  Result AddWeightChannel();
  // The curve holder of channel i with a reference added; null past the
  // channel count.
  CPointer<Curve> GetChannelCurve(std::size_t i) const;
  Result ResizeChannels(std::size_t count);
  Result CreateChannelData(std::size_t i, std::int32_t id);
  Result BuildChannelCurve(std::size_t i);
  Result ConnectToObject();

  std::size_t GetChannelCount() const { return Data.size(); }
  const std::vector<std::int32_t>& GetChannelIds() const { return Ids; }
  const std::vector<float>& GetWeights() const { return Weights; }
  const std::shared_ptr<ZT::RDataBlock>& GetChannelData(std::size_t i) const { return Data[i]; }
  // Installed by the object the control is bound to.
  void SetWeightCallback(WeightCallback callback) { Callback = std::move(callback); }
  bool HasWeightCallback() const { return static_cast<bool>(Callback); }

  // ---- control protocol
  Result ApplyRts() override;
  QVTime GetLastKeyTime() const override;
  Result OnObjectChanged() override { return ConnectToObject(); }
  Result EvaluateRts(QVTime time) override;

  // ---- object protocol
  QV_PROTOCOL(Clone, CopyTo, Load, PostLoad, Save, Describe, Memory, HasCustom)
  bool IsModified() const override;
  void OnModified(bool modified) override;

 private:
  std::int32_t DrawId();

  std::vector<std::shared_ptr<ZT::RDataBlock>> Data;
  std::vector<std::int32_t> Ids;
  std::vector<CPointer<Curve>> Curves;
  std::vector<float> Weights;
  WeightCallback Callback;
  std::uint32_t RandState = 1;  // the id generator of this control
};

}  // namespace QV
