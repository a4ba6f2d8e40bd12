// A scene object that places one playback of an audio object: its start,
// delay, begin, end, padding, intro and fade times, speed, volume, pitch,
// loop count and volume channel. It stores and copies them and computes
// nothing from them; the audio object it plays follows its data update.
#pragma once

#include <cstdint>

#include "qv/object/CustomData.h"
#include "qv/object/Protocol.h"
#include "qv/scene/Spatial.h"

namespace QV {

class CAudioInstance : public CSpatial {
 public:
  QV_DECLARE_RTTI(rtti::CAudioInstance)
  CAudioInstance() = default;
  CAudioInstance(const CAudioInstance& other) = default;

  static Result CreateInstance(CPointer<CBase>& out);

  QV_PROTOCOL(Walks, CopyClone, CloneMap, CopyTo, LoadParts, Resolve, CollectSave, Save, Describe, EnumRefs,
              Memory, HasCustom)
  Result GatherDataUpdate(DataUpdateSet& set, QVTime time, bool force, bool clearDepthDirty,
                          bool onlyMarked) override;
  Result UpdateWorldBound() override { return QV_OK; }

  std::int32_t VolumeChannel = 0;
  QVTime StartTime = 0;
  QVTime DelayTime = 0;
  QVTime BeginTime = 0;
  QVTime EndTime = 0;
  QVTime PaddingTime = 0;
  QVTime IntroTime = 0;
  QVTime FadeTime = 0;
  float Speed = 1.0f;
  float Volume = 1.0f;
  float Pitch = 1.0f;
  std::int32_t LoopCount = 0;
  CPointer<CTelra> AudioObject;
};

}  // namespace QV
