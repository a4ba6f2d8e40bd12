// The settings of a voice filter kept with an object: a pitch scale, a head
// size, a robot and an echo setting, each with its own switch, and one
// linked object held by counted reference. Only stored, copied and shown.
#pragma once

#include <cstdint>
#include <vector>

#include "qv/object/Catalogue.h"
#include "qv/object/CustomData.h"
#include "qv/object/Fields.h"
#include "qv/object/Protocol.h"

namespace QV {

class CQVVoiceFilterData : public TFieldRecord<CQVVoiceFilterData> {
 public:
  QV_DECLARE_RTTI(rtti::CQVVoiceFilterData)
  static const TFieldTable<CQVVoiceFilterData>& Fields();
  static Result CreateInstance(CPointer<CBase>& out);

  // The target's linked object goes to the displaced list before the
  // target takes this record's.
  QV_PROTOCOL(CopyTo, Memory)

  float PitchScale = 0.0f;
  float HeadSize = 0.0f;
  std::int32_t Robot = 0;
  std::int32_t Echo = 0;
  bool UsingPitch = false;
  bool UsingHeadSize = false;
  bool UsingRobot = false;
  bool UsingEcho = false;
  CPointer<CBase> Linked;
};

}  // namespace QV
