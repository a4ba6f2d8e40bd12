// The clip control of a value family (a camera's field of view, the scene's
// ambient colour): it plays controls of the family's base one after another
// on its timeline and, in the transition range before a clip starts,
// blends the clip before it into the new clip's first frame. Its base holds
// the value; the family says how the value is read, written and blended
// and what a control without clip keys does.
#pragma once

#include <cstdint>

#include "qv/control/Clip.h"
#include "qv/control/RTSClipControl.h"
#include "qv/object/Protocol.h"

namespace QV {

template <class Derived, class Family, const CRtti& Record>
class TFamilyClipControl : public Family::Base, public CClipBase<CClipKey> {
 public:
  using Base = typename Family::Base;
  QV_DECLARE_RTTI(Record)
  TFamilyClipControl() : CClipBase<CClipKey>(this) {}
  using CClipBase<CClipKey>::Keys;
  using CClipBase<CClipKey>::Layers;
  // The base part, the clip keys and "Update Type"; no sources, no flags,
  // the clip hint at 0.
  TFamilyClipControl(const TFamilyClipControl& other)
      : Base(other), CClipBase<CClipKey>(this), UpdateType(other.UpdateType) {
    Keys = other.Keys;
  }
  ~TFamilyClipControl() override { RemoveAllLayers(false); }

  // A new control plays single frames to its keys.
  static Result CreateInstance(CPointer<CBase>& out);

  // Appends a source with its "Control Static" flag.
  Result InsertClip(CControl* control, bool isStatic) { return AddClip(control, isStatic); }

  Result EvaluateData(QVTime time) override;
  Result SetControlledObject(CTelra* object) override;
  QVTime GetLastKeyTime() const override { return GetClipsLastKeyTime(); }
  QV_PROTOCOL(Walks, Clone, CloneMap, CopyTo, Load, Resolve, CollectSave, Save, Describe, EnumRefs, Memory)
  bool HasCustomData() const override { return !Layers.empty() || Base::HasCustomData(); }

  std::int32_t UpdateType = SINGLE_FRAME_TO_KEY;
  std::uint64_t LastClipIndex = 0;

 private:
  // The transition range into clip b after clip a.
  QVTime TransitionRangeInto(std::uint32_t a, std::uint32_t b) const;
};

}  // namespace QV
