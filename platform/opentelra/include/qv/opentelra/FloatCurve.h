// The float curve that attribute blocks make for their keyable members
// when no plug-in float-control class is registered: time-sorted keys with
// a value each, and between them the segment of the later key's transition
// type (linear, step, the power and named easings). It keeps no tangents:
// a tangent-shaped segment (type -1) is a straight line here.
#pragma once

#include <vector>

#include "qv/opentelra/PluginControl.h"

namespace QV {

class CFloatCurve : public ZT::RFloatControl {
 public:
  CFloatCurve() = default;
  // Keys and flags copied; the copy buffer stays empty.
  CFloatCurve(const CFloatCurve& other) : RFloatControl(other), Keys(other.Keys), Flags(other.Flags) {}

  ZT::RTime GetLastKeyTime() const override { return Keys.empty() ? 0 : Keys.back().Time; }
  bool HasKeys() const override { return !Keys.empty(); }
  std::uint64_t GetKeyCount() const override { return Keys.size(); }
  ZT::RStatus FindKey(const ZT::RTime& t, std::int32_t& index) const override {
    return FindKeyIndex(t, index, true);
  }
  ZT::RStatus GetKeyAtTime(const ZT::RTime& t, std::shared_ptr<ZT::RKey>& key) const override;
  ZT::RStatus MoveKey(const ZT::RTime& t, const ZT::RTime& delta) override;
  ZT::RStatus OffsetKeys(const ZT::RTime& delta) override;
  ZT::RStatus RemoveKey(const ZT::RTime& t) override;
  ZT::RStatus GetKeyTime(std::uint32_t index, ZT::RTime& t) const override;
  ZT::RStatus RemoveKeyAt(std::uint32_t index) override;
  ZT::RStatus GetKey(std::uint32_t index, std::shared_ptr<ZT::RKey>& key) const override;
  ZT::RStatus SetKey(const ZT::RKey& key) override;
  ZT::RStatus RemoveAllKeys() override;
  ZT::RStatus ConvertFrom(const ZT::RControl&, const float&) override { return ZT::RStatus::Unsupported(); }
  std::shared_ptr<ZT::RControl> Clone() const override;
  ZT::RStatus Save(ZT::RISave* save) const override;
  ZT::RStatus Load(ZT::RILoad* load) override;
  std::int32_t GetKeyType(std::uint32_t index) const override;
  std::int32_t GetKeyTypeAt(const ZT::RTime& t) const override;
  float GetKeyWeight(std::uint32_t index) const override;
  float GetKeyWeightAt(const ZT::RTime& t) const override;
  ZT::RStatus SetKeyTypeAndWeight(const ZT::RTime& t, std::int32_t type, float weight) override;
  void CopyDataTo(ZT::RControl& target) const override;

  ZT::RStatus Evaluate(const ZT::RTime& t, float& value, float empty) override;
  ZT::RStatus SetValueAt(const ZT::RTime& t, float value, std::int32_t type) override;
  ZT::RStatus SetKeyValue(std::uint32_t index, float value) override;
  ZT::RStatus CopyKeys(const ZT::RTime& t, const std::vector<std::uint32_t>& indices) override;
  ZT::RStatus PasteKeys(const ZT::RTime& offset, ZT::RControl& target) override;
  ZT::RStatus ClearCopiedKeys() override;
  // Fitting belongs to the curve plug-in's Bezier control.
  ZT::RStatus FitKeys(ZT::RTime, ZT::RTime, const float&, float) override { return ZT::RStatus::Unsupported(); }
  ZT::RStatus SetFlags(std::int32_t flags, bool set) override;
  ZT::RStatus ReserveKeys(std::uint64_t count) override;
  ZT::RStatus GetKeyData(std::uint32_t index, ZT::RKey* key) const override;
  ZT::RStatus GetKeyDataAt(const ZT::RTime& t, ZT::RKey* key) const override;
  ZT::RStatus FindKeyIndex(const ZT::RTime& t, std::int32_t& index, bool exact) const override;
  ZT::RStatus Rebuild() override;

  const std::vector<ZT::RFloatKey>& GetKeys() const { return Keys; }
  std::uint32_t GetFlags() const { return Flags; }

 private:
  std::vector<ZT::RFloatKey> Keys;  // strictly increasing times
  std::vector<std::shared_ptr<ZT::RKey>> CopiedKeys;
  std::uint32_t Flags = 0;  // bit 0: no exact zero values
};

}  // namespace QV
