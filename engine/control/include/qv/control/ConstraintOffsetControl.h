// A control that supplies an animated translate and rotate offset to the
// constraint it is bound to (such as a look-at control). Each axis is a
// float curve of an attribute block; the constraint installs a callback that
// receives the offsets each time the control is applied.
#pragma once

#include <functional>
#include <map>
#include <memory>

#include "qv/control/Control.h"
#include "qv/control/CurveFloatArray.h"
#include "qv/foundation/Quaternion.h"
#include "qv/foundation/Vector3.h"
#include "qv/opentelra/DataBlock.h"
#include "qv/object/Protocol.h"

namespace QV {

enum EOffsetFlag : std::int32_t { OFFSET_TRANSLATE = 1, OFFSET_ROTATE = 2 };

class CConstraintOffsetControl : public CControl {
 public:
  QV_DECLARE_RTTI(rtti::CConstraintOffsetControl)
  using Curve = CCurveFloatArray<CConstraintOffsetControl>;
  using OffsetCallback = std::function<Result(const CVector3<float>&, const CQuaternion<float>&)>;

  CConstraintOffsetControl() = default;
  // The control part and the flag; no block, curves or callback.
  CConstraintOffsetControl(const CConstraintOffsetControl& other) : CControl(other), OffsetFlag(other.OffsetFlag) {}
  ~CConstraintOffsetControl() override;

  static Result Create(CPointer<CConstraintOffsetControl>& out, std::int32_t flag);
  static Result CreateInstance(CPointer<CBase>& out);

  Result CreateChannels();
  Result BuildChannels();
  Result BindChannel(std::int32_t index);
  static WString GetChannelPath(std::int32_t index);
  Result RefreshCurves();

  const std::shared_ptr<CCompoundData>& GetAttributeBlock() const { return Block; }
  const std::map<std::int32_t, CPointer<Curve>>& GetChannelCurves() const { return Curves; }
  CPointer<Curve> GetChannelCurve(std::int32_t index) const;
  void SetOffsetCallback(OffsetCallback callback) { Callback = std::move(callback); }
  bool HasOffsetCallback() const { return static_cast<bool>(Callback); }

  // ---- control protocol
  Result ApplyRts() override;
  QVTime GetLastKeyTime() const override;
  Result OnObjectChanged() override;
  Result EvaluateRts(QVTime time) override;

  // ---- object protocol
  QV_PROTOCOL(Clone, SyncFrom, CopyTo, Load, Resolve)
  // Binds to the loaded constraint again, so that it receives the offsets.
  QV_PROTOCOL(PostLoad, CollectSave, Save, Describe, Memory, HasCustom)
  bool IsModified() const override;
  void OnModified(bool modified) override;

  std::int32_t OffsetFlag = OFFSET_TRANSLATE | OFFSET_ROTATE;
  CVector3<float> TranslateOffset;
  CQuaternion<float> RotateOffset;

 private:
  Result MakeBlock(bool position, bool rotation);
  // Empties the curve map; holders kept elsewhere forget this control.
  void ReleaseCurves();

  std::shared_ptr<CCompoundData> Block;
  std::map<std::int32_t, CPointer<Curve>> Curves;
  OffsetCallback Callback;
};

}  // namespace QV
