// A transform control that plays the channel its keys name: each channel
// key says which channel plays from its time on, and between two keys of
// different channels the switcher cross-fades, eased by the later key.
#pragma once

#include <vector>

#include "qv/control/Keys.h"
#include "qv/control/RTSChannelControl.h"
#include "qv/object/Protocol.h"

namespace QV {

class CRTSSwitcherControl : public CRTSChannelControl {
 public:
  QV_DECLARE_RTTI(rtti::CRTSSwitcherControl)

  class CSwChannelKey : public TKeyRecord<CSwChannelKey, CTransitionKey, rtti::CRTSSwitcherControlCSwChannelKey> {
   public:
    static const TFieldTable<CSwChannelKey>& Fields();

    std::int32_t Channel = 0;
  };

  CRTSSwitcherControl() = default;

  // ---- control protocol
  Result EvaluateRts(QVTime time) override;

  // ---- object protocol
  QV_PROTOCOL(Clone, CloneMap, CopyTo, LoadParts, Save, Describe, Memory)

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
    return index >= 0 && static_cast<std::size_t>(index) < Layers.size() ? Layers[static_cast<std::size_t>(index)].Get()
                                                                           : nullptr;
  }
};

}  // namespace QV
