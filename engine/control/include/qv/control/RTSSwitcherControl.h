// A transform control that plays the channel its keys name: each channel
// key says which channel plays from its time on, and between two keys of
// different channels the switcher cross-fades, eased by the later key.
#pragma once

#include <vector>

#include "qv/control/Keys.h"
#include "qv/control/RTSChannelControl.h"

namespace QV {

class CRTSSwitcherControl : public CRTSChannelControl {
 public:
  QV_DECLARE_RTTI(rtti::CRTSSwitcherControl)

  class CSwChannelKey : public CTransitionKey {
   public:
    CSwChannelKey() = default;
    const CRtti& GetRtti() const override { return rtti::CRTSSwitcherControlCSwChannelKey; }
    std::int32_t GetClassVersion() const override { return rtti::CRTSSwitcherControlCSwChannelKey.Version(); }
    Result Load(CIoStream& stream) override;
    Result Save(CIoStream& stream) const override;
    void DescribeMembers(IMemberVisitor& visitor) override;
    std::uint32_t GetDiskSize() const override { return CTransitionKey::GetDiskSize() + 12; }

    std::int32_t Channel = 0;
  };

  CRTSSwitcherControl() = default;

  // ---- control protocol
  Result EvaluateRts(QVTime time) override;

  // ---- object protocol
  Result Clone(CPointer<CBase>& out) const override;
  Result CloneWithMap(CPointer<CBase>& clone, CloneMap& map, void* context) const override;
  Result CopyTo(CBase* target, std::vector<CPointer<CBase>>& displaced) const override;
  Result Load(CIoStream& stream, CMemberLink& link, CProgress* progress) override;
  Result LoadLegacy(CIoStream& stream, CMemberLink& link, CProgress* progress) override;
  Result Save(CIoStream& stream, CProgress* progress) const override;
  void DescribeMembers(IMemberVisitor& visitor) override;
  std::uint64_t GetMemorySize() const override;

  static Result CreateInstance(CPointer<CBase>& out);

  // Sorted by Time, one key per time.
  std::vector<CSwChannelKey> Keys;
  std::uint32_t CachedKeyIndex = 0;

 private:
  explicit CRTSSwitcherControl(const CRTSControl& base) : CRTSChannelControl(base) {}
  Result LoadKeys(CIoStream& stream);
  Result LoadLegacyKeyLists(CIoStream& stream);
  // The channel a key names, or null when it names none.
  CRTSControl* ChannelOf(std::int32_t index) const {
    return index >= 0 && static_cast<std::size_t>(index) < Channels.size() ? Channels[static_cast<std::size_t>(index)].Get()
                                                                           : nullptr;
  }
};

}  // namespace QV
