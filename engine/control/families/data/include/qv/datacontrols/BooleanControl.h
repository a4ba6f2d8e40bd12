// A data control of on/off step keys. The value in force at a time goes to
// the controlled object through its activity setter; without keys the
// control can follow the object's parent instead ("ReferenceParent"). As a
// layer of a selector it takes part in priority selection: the layer whose
// current key began latest wins.
#pragma once

#include <cstdint>
#include <vector>

#include "qv/control/DataControl.h"
#include "qv/control/Keys.h"
#include "qv/object/Protocol.h"

namespace QV {

class CBooleanControl : public CDataControl {
 public:
  QV_DECLARE_RTTI(rtti::CBooleanControl)

  class CBoolKey : public CTimeKey {
   public:
    CBoolKey() = default;
    CBoolKey(QVTime time, bool value) : CTimeKey(time), Value(value) {}
    const CRtti& GetRtti() const override { return rtti::CBooleanControlCBoolKey; }
    std::int32_t GetClassVersion() const override { return rtti::CBooleanControlCBoolKey.Version(); }
    Result Load(CIoStream& stream) override;
    Result Save(CIoStream& stream) const override;
    void DescribeMembers(IMemberVisitor& visitor) override;
    std::uint32_t GetDiskSize() const override { return CTimeKey::GetDiskSize() + 9; }

    bool Value = false;
  };

  CBooleanControl() = default;
  // The data-control part, the keys, "ReferenceParent" and the search
  // cache; the value in force starts false.
  CBooleanControl(const CBooleanControl& other)
      : CDataControl(other), LastIndex(other.LastIndex), ReferenceParent(other.ReferenceParent), Keys(other.Keys) {}

  static Result CreateInstance(CPointer<CBase>& out);

  Result SetBoolKey(QVTime time, bool value) { return InsertBoolKey(CBoolKey(time, value)); }
  // Inserts in time order, or takes over the value of the key at the same
  // time; a target that does not update while playing takes it at zero.
  Result InsertBoolKey(CBoolKey key);
  void RemoveAllKeys();
  const std::vector<CBoolKey>& GetKeys() const { return Keys; }
  bool GetValue() const { return Value; }

  // Computes the value in force at t; true when the control emits and the
  // value differs from the object's activity.
  bool IsChangingAt(QVTime time) override;
  Result WriteDataValue() override;
  bool IsDefinedAt(QVTime time) const override { return !Keys.empty() && time >= Keys.front().Time; }
  int QueryPriority(QVTime time, QVTime& bestStart, QVTime& end, float& bestPriority) override;
  Result ComputeDataDepth(QVTime time, std::int32_t& depth) override;
  QVTime GetLastKeyTime() const override { return Keys.empty() ? 0 : Keys.back().Time; }
  QV_PROTOCOL(Clone, CopyTo, Load, LoadLegacy, PostLoad, Save, Describe, Memory)

  std::uint32_t LastIndex = 0;  // search cache, not stored
  bool ReferenceParent = false;
  std::int32_t LastSearchResult = 0;

 private:
  Result LoadOlderKeys(CIoStream& stream, std::int32_t version);
  CSpatial* ControlledParent() const;

  std::vector<CBoolKey> Keys;
  bool Value = false;
};

}  // namespace QV
