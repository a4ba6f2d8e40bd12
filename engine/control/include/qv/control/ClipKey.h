// Clip keys: where a clip of a source control starts on its owner's
// timeline, which source, how fast, how often, in which direction, with
// which time warp and how it fades in.
#pragma once

#include "qv/control/Keys.h"

namespace QV {

class CClipKey : public CTransitionKey {
 public:
  CClipKey() = default;
  const CRtti& GetRtti() const override { return rtti::CClipKey; }
  std::int32_t GetClassVersion() const override { return rtti::CClipKey.Version(); }
  Result Load(CIoStream& stream) override;
  Result Save(CIoStream& stream) const override;
  void DescribeMembers(IMemberVisitor& visitor) override;
  std::uint32_t GetDiskSize() const override { return 78; }

  float Frequency = 1.0f;
  std::int32_t ClipID = -1;
  float LoopCount = 1.0f;
  QVTime Length = -1;
  QVTime TransitionRange = 1200;
  std::uint32_t Channel = 0xFFFFFFFFu;
  bool Reverse = false;
  std::int32_t TimeWarpType = TT_LINEAR;
  float TimeWarpStrength = 50.0f;
  float Priority = 0.0f;
  bool Persist = false;
  QVTime LengthOffset = 0;
  QVTime StartOffset = 0;
};

// Frame options of the length and end-time operations.
class CFrameClipData {
 public:
  virtual ~CFrameClipData() = default;
  bool SnapToFrame = false;
  bool AllLoops = true;
  float FrameRate = 60.0f;
};

}  // namespace QV
