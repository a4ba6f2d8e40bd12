// Facial weights: the weight-name hash, the base of every control that
// produces facial weights (a table of weights keyed by name hash), the keyed
// control with one float curve per weight name, and the facial weight object
// that sums its registered channel controls once per frame.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <unordered_map>
#include <utility>
#include <vector>

#include "qv/control/Control.h"
#include "qv/control/CurveFloatArray.h"
#include "qv/foundation/WString.h"
#include "qv/object/Catalogue.h"
#include "qv/object/Protocol.h"
#include "qv/opentelra/DataBlock.h"

namespace QV {

// 64-bit FNV-1a over the name's UTF-16 code units, low byte first.
std::uint64_t FacialWeightNameHash(const WString& name);

// Channel ids and names of a character's facial rig.
inline constexpr std::uint32_t kFacialExpressionChannel = 0;
inline constexpr std::uint32_t kFacialAutoBlinkChannel = 1;
inline constexpr std::uint32_t kFacialBlendShapeChannel = 3;

class CFacialWeightBaseControl : public CControl {
 public:
  QV_DECLARE_RTTI(rtti::CFacialWeightBaseControl)
  using WeightTable = std::unordered_map<std::uint64_t, float>;

  CFacialWeightBaseControl() = default;
  // The control part only; the weight table starts empty.
  CFacialWeightBaseControl(const CFacialWeightBaseControl& other) : CControl(other) {}

  Result ResetWeights();
  const WeightTable& GetFacialWeightData() const { return FacialWeightData; }

  Result ApplyRts() override { return QV_E_FAIL; }
  QV_PROTOCOL(CopyTo, Load, Save, Describe, Memory)

 protected:
  WeightTable FacialWeightData;
};

class CFacialWeightKeyControl : public CFacialWeightBaseControl {
 public:
  QV_DECLARE_RTTI(rtti::CFacialWeightKeyControl)
  using Curve = CCurveFloatArray<CFacialWeightKeyControl>;
  using PairSet = std::set<std::pair<std::uint32_t, std::int32_t>>;

  CFacialWeightKeyControl() = default;
  // Lists and pair sets copied; no curves (Clone copies the data).
  CFacialWeightKeyControl(const CFacialWeightKeyControl& other);
  ~CFacialWeightKeyControl() override;

  static Result CreateInstance(CPointer<CBase>& out);

  void SetWeightNames(const std::vector<WString>& names);
  Result BuildWeightCurves();
  Result BindWeightCurves();
  std::uint64_t GetWeightHash(const WString& name) const;
  Result SetWeightKey(float value, QVTime time, const WString& name);
  CPointer<Curve> GetWeightCurve(std::size_t index, const WString& name) const;
  Result RemoveWeight(const WString& name);
  Result RenameWeight(const WString& oldName, const WString& newName);

  const std::vector<WString>& GetWeightNameList() const { return WeightNameList; }
  const std::vector<WString>& GetAttributeList() const { return AttributeList; }
  const std::vector<std::uint64_t>& GetWeightNameHashList() const { return WeightNameHashList; }
  std::map<WString, PairSet> WeightPairSets;

  Result EvaluateRts(QVTime time) override;
  QVTime GetLastKeyTime() const override;
  QV_PROTOCOL(Clone, CopyTo, Load, Save, Describe, Memory, HasCustom)
  bool IsModified() const override;
  void OnModified(bool modified) override;

 private:
  void ForgetCurves();

  std::vector<WString> WeightNameList;
  std::vector<WString> AttributeList;
  std::unordered_map<std::uint64_t, std::shared_ptr<CCompoundData>> WeightCompounds;
  std::unordered_map<std::uint64_t, std::vector<CPointer<Curve>>> CurveFloatArray;
  std::vector<std::uint64_t> WeightNameHashList;
};

class CFacialWeightObject : public CControl {
 public:
  QV_DECLARE_RTTI(rtti::CFacialWeightObject)

  CFacialWeightObject() = default;
  // Shares the registered controls; copies the scale and the weights.
  CFacialWeightObject(const CFacialWeightObject& other);
  ~CFacialWeightObject() override;

  static Result CreateInstance(CPointer<CBase>& out);

  CFacialWeightBaseControl* GetWeightControl(std::uint32_t id) const;
  // Binds the control and registers it under a free id. A taken id answers
  // 0x80000003 and leaves both the object and the control as they were.
  Result SetWeightControl(std::uint32_t id, CFacialWeightBaseControl* control);
  Result SetExpressionChannelScale(float scale);
  float GetExpressionChannelScale() const { return ExpressionChannelScale; }
  void GetWeightNames(std::vector<WString>& out) const;
  Result RenameWeight(const WString& oldName, const WString& newName);
  Result ClearWeightControls();
  const std::map<std::uint64_t, float>& GetWeights() const { return Weights; }
  const std::map<std::uint32_t, CPointer<CFacialWeightBaseControl>>& GetWeightControls() const {
    return WeightControls;
  }

  using CControl::GetChannelValue;
  // Kind 0: the summed weight of a name hash.
  bool GetChannelValue(std::uint64_t hash, std::int32_t kind, float& value) const;

  Result EvaluateRts(QVTime time) override;
  Result EvaluateData(QVTime time) override;
  Result ApplyRts() override { return QV_E_FAIL; }
  QVTime GetLastKeyTime() const override { return 0; }
  Result SetControlledObject(CTelra* object) override;
  QV_PROTOCOL(Walks, Clone, CloneMap, CopyTo, Load, Resolve, CollectSave, Save, Describe, EnumRefs, Memory)

 private:
  std::map<std::uint32_t, CPointer<CFacialWeightBaseControl>> WeightControls;
  float ExpressionChannelScale = 1.0f;
  std::map<std::uint64_t, float> Weights;
  std::vector<std::int64_t> LoadedOrder;  // ids in stored order while loading (-1: a repeated id)
};

}  // namespace QV
