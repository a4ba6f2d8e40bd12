// The Substance bitplane: a Substance object kind that holds its own
// objects per texture channel and under names, with an enable flag and a
// weight per channel, an output size, a Y-inversion flag and the linked
// input record it shares with the objects it is linked to.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <vector>

#include "qv/materials/SubstanceBase.h"

namespace QV {

class CSubstanceBitplane : public CSubstanceBase {
 public:
  QV_DECLARE_RTTI(rtti::CSubstanceBitplane)
  using ChannelObjectMap = std::map<std::int32_t, CPointer<CBase>>;
  using NamedObjectMap = std::map<WString, CPointer<CBase>>;

  // Channels 0 to 12 without objects and a new component-parameter record.
  CSubstanceBitplane();
  CSubstanceBitplane(const CSubstanceBitplane& other);
  // Leaves the linked record's list; the one object left linked, if any,
  // is unlinked too.
  ~CSubstanceBitplane() override;

  QV_PROTOCOL(Find, Collect, Mark, ClearMarks, Clone, CloneMap, CopyTo, Load, Resolve, CollectSave, Save, Describe,
              EnumRefs, Memory, HasCustom)

  bool IsActive() const override { return Active; }
  void SetActive(bool active) override;
  bool HasOutput(std::int32_t channel) const override;
  // No channel resolution: the channel's own output.
  bool HasResolvedOutput(std::int32_t channel) const override { return HasOutput(channel); }
  // 1.0 outside channels 0 to 12.
  float GetChannelWeight(std::int32_t channel) const override;
  bool IsInvertY() const override { return InvertY; }
  void SetInvertY(bool invert) override;
  std::uint32_t GetOutputSize() const override { return static_cast<std::uint32_t>(OutputSize); }
  void SetLinkedInputParams(CSubstanceLinkedInputParams* params) override;
  CSubstanceLinkedInputParams* GetLinkedInputParams() const override { return LinkedInputParams.Get(); }

  // The channel's entry gets the object (the entry is made when absent).
  void SetChannelObject(std::int32_t channel, CBase* object) { ChannelObjects[channel].Reset(object); }
  void SetNamedObject(const WString& name, CBase* object) { NamedObjects[name].Reset(object); }
  const ChannelObjectMap& GetChannelObjects() const { return ChannelObjects; }
  const NamedObjectMap& GetNamedObjects() const { return NamedObjects; }

  std::int32_t OutputSize = 256;
  std::array<bool, kSubstanceChannelCount> OutputEnabled{};
  std::array<float, kSubstanceChannelCount> ChannelWeights{};

 private:
  std::vector<CBase*> HeldObjects() const;

  ChannelObjectMap ChannelObjects;
  NamedObjectMap NamedObjects;
  bool Active = true;
  bool InvertY = false;
  CPointer<CSubstanceLinkedInputParams> LinkedInputParams;
  // The channels and names of the ids the last load queued, in reading order.
  std::vector<std::int32_t> PendingChannels;
  std::vector<WString> PendingNames;
};

}  // namespace QV
