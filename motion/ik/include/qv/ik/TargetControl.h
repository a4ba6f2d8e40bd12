// The target control: per effector a time-sorted list of target keys (the
// reach keys without a reach property) and one reach record. It stores,
// copies and describes this data; its evaluation drives nothing.
#pragma once

#include <cstdint>
#include <vector>

#include "qv/control/Control.h"
#include "qv/control/Keys.h"
#include "qv/ik/IkRecords.h"
#include "qv/ik/ReachControls.h"
#include "qv/object/Catalogue.h"

namespace QV {

class CTargetControl : public CControl {
 public:
  QV_DECLARE_RTTI(rtti::CTargetControl)

  class CTargetKey : public CIkKeyBase {
   public:
    const CRtti& GetRtti() const override { return rtti::CTargetControlCTargetKey; }
    std::int32_t GetClassVersion() const override { return rtti::CTargetControlCTargetKey.Version(); }
    // The target's id goes to LoadedTargetId; the control queues it.
    Result Load(CIoStream& stream) override;
    Result Save(CIoStream& stream) const override;
    void DescribeMembers(IMemberVisitor& visitor) override { DescribeKeyFields(visitor); }
    std::uint32_t GetDiskSize() const override { return 48; }
  };

  struct Entry {
    std::vector<CTargetKey> Keys;
    std::int32_t IkEffector = -1;
  };

  CTargetControl() = default;
  CTargetControl(const CTargetControl& o) : CControl(o), Entries(o.Entries), Records(o.Records) {}

  QV_PROTOCOL(Clone, CopyTo, Load, LoadLegacy, Resolve, Save, Describe, Memory)
  Result EvaluateRts(QVTime time) override;
  Result ApplyRts() override { return QV_E_UNSUPPORTED_EVAL; }
  QVTime GetLastKeyTime() const override { return 0; }

  // One entry without keys per id, in list order; records kept or added.
  Result SetEffectors(const std::vector<std::int32_t>& effectors);
  // Puts the key into the entry of the effector by time (an equal time is
  // replaced); 0x80000003 for an effector no entry has.
  Result SetTargetKey(std::int32_t effector, CTargetKey key);

  std::vector<Entry> Entries;
  std::vector<CReachData> Records;  // run-time data, never saved

 private:
  Result LoadEntries(CIoStream& stream, CMemberLink& link);
};

}  // namespace QV
