// A data control that plays other data controls one after another: the
// clip key in force at a time names the source that is evaluated, applied
// and asked for its value, at the time mapped into the source. Clips do not
// blend.
#pragma once

#include <cstdint>

#include "qv/control/Clip.h"
#include "qv/control/DataControl.h"
#include "qv/control/RTSClipControl.h"
#include "qv/object/Protocol.h"

namespace QV {

class CDataClipControl : public CDataControl, public CClipBase<CClipKey> {
 public:
  QV_DECLARE_RTTI(rtti::CDataClipControl)
  CDataClipControl() : CClipBase<CClipKey>(this) {}
  // The data-control part, the clip keys, "Update Type" and the last index;
  // no sources and no flags.
  CDataClipControl(const CDataClipControl& other);
  ~CDataClipControl() override { RemoveAllLayers(false); }

  static Result CreateInstance(CPointer<CBase>& out);

  // Appends a source, which takes this control's target kind.
  Result InsertClip(CControl* control, bool isStatic);
  // Removes a source with the keys that play it.
  Result RemoveLayer(CControl* control);

  // The index of the clip key in force at a time (from the first key on),
  // -1 before the first key or without keys.
  std::int64_t GetClipKeyIndexAt(QVTime time) const;
  // The source time at a time: of the latest key in force whose source is
  // defined there; -1 before the first key. Moves the last index.
  QVTime ResolveSourceTime(QVTime time);
  // The start of the clip found last, 0 when there is none.
  QVTime GetCurrentClipStart() const;

  Result EvaluateData(QVTime time) override;
  Result ApplyData() override;
  Result WriteDataValue() override;
  bool IsChangingAt(QVTime time) override;
  bool IsEnabledAt(QVTime time) const override;
  QVTime GetLastKeyTime() const override { return GetClipsLastKeyTime(); }
  Result SetControlledObject(CTelra* object) override;
  QV_PROTOCOL(Walks, Clone, CloneMap, CopyTo, Load, LoadLegacy, Resolve, PostLoad, CollectSave, Save, Describe,
              EnumRefs, Memory)
  bool HasCustomData() const override { return !Layers.empty() || CDataControl::HasCustomData(); }

  std::int32_t UpdateType = NORMAL_CLIP;
  std::uint32_t LastIndex = 0;

 private:
  CControl* SourceOfKey(std::uint32_t index) const;
  // c = the time in clip time, with the search code and the index found.
  std::int32_t Search(QVTime clipTime, std::uint32_t hint, std::uint32_t& index) const;
  QVTime ClipTime(QVTime time) const { return RoundTicks(static_cast<float>(time) * Frequency); }
};

// Gives the object a "BooleanChannel": a data clip control whose sources
// switch the object's visibility (target kind 1).
Result AddBooleanChannel(CTelra* object);

// Enters the creators of the data controls.
void RegisterDataControlClasses();

}  // namespace QV
