// Talk templates (one talking setting of a character: morph and custom
// weights, the head's and the jaw's turn and the jaw's move) and the
// collection that gathers templates by reference. Stored, copied and shown
// only.
#pragma once

#include <vector>

#include "qv/audio/HeldLists.h"
#include "qv/foundation/Vector3.h"
#include "qv/object/Catalogue.h"
#include "qv/object/CustomData.h"
#include "qv/object/Protocol.h"

namespace QV {

class CTalkTemplate : public CCustomData {
 public:
  QV_DECLARE_RTTI(rtti::CTalkTemplate)
  CTalkTemplate() = default;
  CTalkTemplate(const CTalkTemplate& other) = default;
  static Result CreateInstance(CPointer<CBase>& out);

  QV_PROTOCOL(CopyClone, CopyTo, LoadParts, Save, Describe, Memory)

  std::vector<float> MorphWeight;
  std::vector<float> CustomWeight;  // stored from class version 1.2
  CVector3<float> Head;
  CVector3<float> Jaw;
  CVector3<float> JawMove;          // stored from class version 1.1
};

class CTalkTemplateCollection : public THeldListRecord<CTalkTemplateCollection, CCustomData> {
 public:
  QV_DECLARE_RTTI(rtti::CTalkTemplateCollection)
  CTalkTemplateCollection() = default;
  CTalkTemplateCollection(const CTalkTemplateCollection& other) = default;
  static Result CreateInstance(CPointer<CBase>& out);

  QV_PROTOCOL(CopyClone, LoadParts, Save, Memory)

  HeldList Templates;
  static constexpr HeldList CTalkTemplateCollection::* kHeldLists[] = {&CTalkTemplateCollection::Templates};
};

}  // namespace QV
