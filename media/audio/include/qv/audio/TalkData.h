// Talk (lip-sync) records that travel with an object through content files:
// the common talk base, talk data (time keys of eight float and two integer
// channels), talk layers (two lists of objects) and talk clips (a list of
// objects and the time, clip id and loop count of each placement). Nothing
// here evaluates them; they are carried from file to file.
#pragma once

#include <cstdint>
#include <vector>

#include "qv/audio/HeldLists.h"
#include "qv/control/Keys.h"
#include "qv/object/Catalogue.h"
#include "qv/object/CustomData.h"
#include "qv/object/Fields.h"
#include "qv/object/Protocol.h"

namespace QV {

// The base of the talk records. Older streams hold its class version after
// the custom-data part; it has no members and cannot be cloned itself.
class CTalkCustomData : public CCustomData {
 public:
  QV_DECLARE_RTTI(rtti::CTalkCustomData)
  CTalkCustomData() = default;
  CTalkCustomData(const CTalkCustomData& other) = default;
  QV_PROTOCOL(CopyTo, Load, LoadLegacy)
};

// One talk key: a time, eight float channels and two integer channels.
class CTalkExtendKey : public TKeyRecord<CTalkExtendKey, CTimeKey, rtti::CTalkDataCExtendKey> {
 public:
  static const TFieldTable<CTalkExtendKey>& Fields();
  // The time and the channels inside a group of their own.
  void DescribeMembers(IMemberVisitor& visitor) override;

  float fVar1 = 0.0f, fVar2 = 0.0f, fVar3 = 0.0f, fVar4 = 0.0f;
  float fVar5 = 0.0f, fVar6 = 0.0f, fVar7 = 0.0f, fVar8 = 0.0f;
  std::int32_t nVar1 = 0, nVar2 = 0;
};

class CTalkData : public CTalkCustomData {
 public:
  QV_DECLARE_RTTI(rtti::CTalkData)
  using CExtendKey = CTalkExtendKey;
  CTalkData() = default;
  CTalkData(const CTalkData& other) = default;
  static Result CreateInstance(CPointer<CBase>& out);

  QV_PROTOCOL(CopyClone, CopyTo, LoadParts, Save, Describe, Memory)

  // In the order stored or set; nothing sorts them.
  std::vector<CExtendKey> CExtendKeys;
  std::int32_t TalkDataVersion = 0;
};

// Two lists of objects. Layers of class versions 1.0 and 1.1 stored their
// first list in another order (see LoadOwnPart).
class CTalkLayer : public THeldListRecord<CTalkLayer, CTalkCustomData> {
 public:
  QV_DECLARE_RTTI(rtti::CTalkLayer)
  CTalkLayer() = default;
  // The talk base alone: a copy holds no objects.
  CTalkLayer(const CTalkLayer& other) : THeldListRecord(other) {}
  static Result CreateInstance(CPointer<CBase>& out);

  QV_PROTOCOL(CopyClone, LoadParts, Save, Memory)

  HeldList PrimaryObjects;
  HeldList SecondaryObjects;
  // Walked, cloned, copied and bound in this order; reported to reference
  // visitors the other way round.
  static constexpr HeldList CTalkLayer::* kHeldLists[] = {&CTalkLayer::PrimaryObjects, &CTalkLayer::SecondaryObjects};
};

// Placed objects with three independent lists of 32-bit values; no
// operation checks that their lengths agree.
class CTalkClip : public THeldListRecord<CTalkClip, CTalkCustomData> {
 public:
  QV_DECLARE_RTTI(rtti::CTalkClip)
  CTalkClip() = default;
  CTalkClip(const CTalkClip& other) = default;
  static Result CreateInstance(CPointer<CBase>& out);

  QV_PROTOCOL(CopyClone, LoadParts, Save, Describe, Memory)
  void CopyValuesTo(CTalkClip& target) const;

  HeldList Objects;
  std::vector<std::int32_t> Times;
  std::vector<std::int32_t> ClipIDs;
  std::vector<std::int32_t> Loops;
  static constexpr HeldList CTalkClip::* kHeldLists[] = {&CTalkClip::Objects};
};

}  // namespace QV
