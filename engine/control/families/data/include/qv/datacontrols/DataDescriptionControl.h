// A control that carries timed text: each key holds a time, an identifier
// and a description. It evaluates nothing and writes nothing into its
// controlled object; the annotations travel with the object through
// copies, clones, saving and loading and the member visitor.
#pragma once

#include <vector>

#include "qv/control/Control.h"
#include "qv/control/Keys.h"
#include "qv/object/Protocol.h"

namespace QV {

class CDataDescriptionControl : public CControl {
 public:
  QV_DECLARE_RTTI(rtti::CDataDescriptionControl)

  class CDescriptionKey
      : public TKeyRecord<CDescriptionKey, CTimeKey, rtti::CDataDescriptionControlCDescriptionKey> {
   public:
    CDescriptionKey() = default;
    CDescriptionKey(QVTime time, WString id, WString description)
        : ID(std::move(id)), Description(std::move(description)) {
      Time = time;
    }
    static const TFieldTable<CDescriptionKey>& Fields();

    WString ID;
    WString Description;
  };

  CDataDescriptionControl() = default;
  CDataDescriptionControl(const CDataDescriptionControl& other) : CControl(other), Keys(other.Keys) {}

  static Result CreateInstance(CPointer<CBase>& out);

  // The Time of the last key (the keys keep the order they came in).
  QVTime GetLastKeyTime() const override { return Keys.empty() ? 0 : Keys.back().Time; }

  QV_PROTOCOL(CopyClone, CopyTo, LoadParts, Save, Describe, Memory)

  std::vector<CDescriptionKey> Keys;
};

}  // namespace QV
