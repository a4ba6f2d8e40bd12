// A keyframe control whose key track is also cut into named clips, with
// placements that say when and how often each clip plays. It evaluates as a
// plain keyframe control; the clip data lets loaders turn it into an RTS
// clip control with one extracted keyframe control per clip.
#pragma once

#include <array>
#include <vector>

#include "qv/control/KeyframeControl.h"
#include "qv/object/Protocol.h"

namespace QV {

class CKeyframeClipControl : public CKeyframeControl {
 public:
  QV_DECLARE_RTTI(rtti::CKeyframeClipControl)

  // A named range of the key track; 80 bytes in files.
  struct Clip {
    std::array<char16_t, 32> ClipName{};  // ends at the first zero unit
    std::int32_t ValueA = -1;             // kept and saved, not interpreted
    std::int32_t ValueB = 1;
    float ClipStart = 0.0f;  // ticks before division by ClipTimeScale
    float ClipEnd = 0.0f;

    WString Name() const;
    void SetName(const WString& name);  // at most 32 units are kept
  };

  // One use of a clip on the timeline; 12 bytes in files.
  struct Placement {
    float PlaceTime = 0.0f;
    std::int32_t ClipIndex = -1;
    std::uint32_t PlaceLoopCount = 1;
  };

  CKeyframeClipControl() { Repeat = RT_CLAMP; }
  CKeyframeClipControl(const CKeyframeClipControl& other);
  ~CKeyframeClipControl() override = default;

  // A new keyframe control holding the keys of clip `index`, moved to start
  // at time zero and named after the clip; null when the control has no
  // keys, the index names no clip or no key lies in the clip.
  CPointer<CKeyframeControl> ExtractClip(std::size_t index);

  // ---- overrides
  Result BakeFrequency() override;
  QV_PROTOCOL(Clone, CopyTo, LoadParts, Save, Memory)

  static Result CreateInstance(CPointer<CBase>& out);

  std::vector<Clip> Clips;
  std::vector<Placement> ClipPlacements;
  // The Frequency that BakeFrequency divided out of the key times.
  float ClipTimeScale = 1.0f;

 private:
  // The clips and placements after the keyframe part. `legacyOffset` is the
  // time offset that older files keep in Weight (0 when Weight is a blend
  // weight); `msTimes` says the times are stored in milliseconds.
  Result LoadClipLists(CIoStream& stream, bool narrowNames, float legacyOffset, bool msTimes);
};

}  // namespace QV
