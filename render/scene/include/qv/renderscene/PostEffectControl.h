// The post-effect control: one key track per shader variable of a post
// effect; evaluated, each track with keys blends the two keys around the
// time and writes the four values into its variable.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "qv/control/DataControl.h"
#include "qv/control/Keys.h"
#include "qv/object/Fields.h"
#include "qv/object/Protocol.h"

namespace QV {

// A time and the four values of a variable.
class CPostEffectVarKey
    : public TKeyRecord<CPostEffectVarKey, CTransitionKey, rtti::CPostEffectControlCVarKey> {
 public:
  static const TFieldTable<CPostEffectVarKey>& Fields();
  // The key as class version 1.0 of the control stored it: time, transition
  // and values, without version fields.
  Result LoadUnversioned(CIoStream& stream);
  std::array<float, 4> afData{0.0f, 0.0f, 0.0f, 0.0f};
};

class CPostEffectControl : public CDataControl {
 public:
  QV_DECLARE_RTTI(rtti::CPostEffectControl)
  using CVarKey = CPostEffectVarKey;

  // The keys of one variable, in time order, and the key search position.
  struct VariableTrack {
    std::vector<CVarKey> Keys;
    std::uint32_t LastIndex = 0;
  };

  CPostEffectControl() = default;
  CPostEffectControl(const CPostEffectControl& other) = default;
  static Result CreateInstance(CPointer<CBase>& out);

  // 0x80000003 without a controlled object; 0x80000005 for one that is not
  // a post effect or whose variables do not match the tracks in number.
  Result EvaluateData(QVTime time) override;
  // The latest last key of the tracks; 0 without keys.
  QVTime GetLastKeyTime() const override;
  QV_PROTOCOL(CopyClone, CopyTo, Load, LoadLegacy, Save, Describe, Memory)

  std::vector<VariableTrack> Tracks;

 private:
  Result ReadTracks(CIoStream& stream, bool unversionedKeys);
};

}  // namespace QV
