// A transform control that plays the channel claiming the time with the
// highest priority. When another channel is about to take over with a
// higher priority within the transition time, the selector blends from the
// current channel to the incoming one.
#pragma once

#include <vector>

#include "qv/control/Keys.h"
#include "qv/control/RTSChannelControl.h"
#include "qv/object/Protocol.h"

namespace QV {

class CRTSSelectorControl : public CRTSChannelControl {
 public:
  QV_DECLARE_RTTI(rtti::CRTSSelectorControl)

  // What SelectChannels decided for a time.
  struct Selection {
    std::uint32_t From = 0;
    std::uint32_t To = 0;
    std::vector<float> Weights;  // one per channel
    QVTime ToTime = 0;           // the time the incoming channel is held at
  };

  CRTSSelectorControl() = default;

  // Chooses the playing and the incoming channel at a global time;
  // 0x80000003 without channels.
  Result SelectChannels(QVTime time, Selection& out);

  // ---- control protocol
  Result EvaluateRts(QVTime time) override;
  Result CollectKeyTimes(QVTime start, QVTime length, std::vector<QVTime>& times, std::vector<float>& priorities,
                         std::vector<QVTime>& ranges) override;

  // ---- object protocol
  QV_PROTOCOL(Clone, CloneMap, CopyTo, LoadParts, Save, Describe, Memory)

  static Result CreateInstance(CPointer<CBase>& out);

  QVTime fTransitionTime = 1200;
  std::int32_t TransitionType = TT_EASE_IN_OUT;
  std::uint32_t LastActiveChannel = 0;

 private:
  explicit CRTSSelectorControl(const CRTSControl& base) : CRTSChannelControl(base) {}
  Result ReadTransitionTime(CIoStream& stream, std::int32_t classVersion);
};

// Merges two lists of key times with priorities and ranges into one, the
// list of higher priority winning at each time; a change of winner after
// the last emitted time gets a range of at most `limit`.
void MergeKeyTimes(const std::vector<QVTime>& at, const std::vector<float>& ap, const std::vector<QVTime>& ar,
                   const std::vector<QVTime>& bt, const std::vector<float>& bp, const std::vector<QVTime>& br,
                   QVTime limit, std::vector<QVTime>& times, std::vector<float>& priorities,
                   std::vector<QVTime>& ranges);

}  // namespace QV
