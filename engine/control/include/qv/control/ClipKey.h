// Clip keys: where a clip of a source control starts on its owner's
// timeline, which source, how fast, how often, in which direction, with
// which time warp and how it fades in.
#pragma once

#include "qv/control/Keys.h"

namespace QV {

class CClipKey : public CTransitionKey {
 public:
  CClipKey() = default;
  QV_SIMPLE_RECORD(rtti::CClipKey)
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

  // Keys from the clip records of older RTS clip control layouts (the key
  // Time is set by the caller where the record holds none):
  // control versions 2.01 to 2.03 store a 36-byte block, 2.04 and 2.05 a
  // record with its own version.
  Result InitFromLegacyRecord(CIoStream& stream, std::int32_t controlVersion);
  // The 24-byte record of control versions up to 2.00 (holds its time).
  Result InitFromShortRecord(CIoStream& stream);
  // The 12-byte record of the oldest data clip layout (holds its time).
  Result InitFromTinyRecord(CIoStream& stream);
};

// The key of motion clips: a clip with blend windows before its start
// (forward) and after its end (backward), and the per-pass root offset of
// a looping motion.
class CMotionClipKey : public CTimeKey {
 public:
  // Attribute bits.
  static constexpr std::uint32_t kAccumulateRoot = 1;  // carry the root from pass to pass
  static constexpr std::uint32_t kFlatRoot = 2;        // without its third component

  CMotionClipKey() = default;
  QV_SIMPLE_RECORD(rtti::CMotionClipKey)
  std::uint32_t GetDiskSize() const override { return 85; }

  // Takes an older clip key's start, clip, loops, speed, length, direction
  // and time warp; the blend windows and attributes stay as they are.
  void TakeTimingFrom(const CClipKey& key) {
    Time = key.Time;
    ClipID = key.ClipID;
    LoopCount = key.LoopCount;
    Frequency = key.Frequency;
    Length = key.Length;
    Reverse = key.Reverse;
    TimeWarpType = key.TimeWarpType;
    TimeWarpStrength = key.TimeWarpStrength;
  }

  std::int32_t ClipID = -1;
  float LoopCount = 1.0f;
  float Frequency = 1.0f;
  QVTime Length = 0;
  bool Reverse = false;
  std::uint32_t Attribute = 0;
  QVTime ForwardOffsetWeight0 = 0;
  QVTime ForwardOffsetWeight1 = 0;
  QVTime BackwardOffsetWeight1 = 0;
  QVTime BackwardOffsetWeight0 = 0;
  std::int32_t eForwardTransition = TT_LINEAR;
  std::int32_t eBackwardTransition = TT_LINEAR;
  float ForwardTransitionStrength = 50.0f;
  float BackwardTransitionStrength = 50.0f;
  std::int32_t TimeWarpType = TT_LINEAR;
  float TimeWarpStrength = 50.0f;
  // Evaluation state of a looping motion (never saved).
  CVector3<float> LoopStartTranslation{0.0f, 0.0f, 0.0f};
  CVector3<float> LoopTranslationDelta{0.0f, 0.0f, 0.0f};
  CQuaternion<float> LoopRotationDelta = CQuaternion<float>::Identity();
  bool LoopOffsetPending = true;
  QVTime kStartOffset = 0;
};

// Frame options of the length and end-time operations.
class CFrameClipData {
 public:
  virtual ~CFrameClipData() = default;
  bool SnapToFrame = false;
  bool WithLoops = true;
  float FrameRate = 60.0f;
};

}  // namespace QV
