// The animated-image control: at each evaluation it draws the frame of its
// animated image that is current at the local time into the image its
// controlled object holds.
#pragma once

#include <cstdint>
#include <vector>

#include "qv/control/DataControl.h"
#include "qv/object/Protocol.h"
#include "qv/shape2d/AnmImage.h"

namespace QV {

class CAnmImageControl : public CDataControl {
 public:
  QV_DECLARE_RTTI(rtti::CAnmImageControl)

  CAnmImageControl() = default;
  // The control part and the search cache; the animation link starts empty.
  CAnmImageControl(const CAnmImageControl& other) : CDataControl(other), LastIndex(other.LastIndex) {}

  static Result CreateInstance(CPointer<CBase>& out);

  QV_PROTOCOL(Find, Collect, Mark, ClearMarks, Clone, CloneMap, CopyTo, Load, LoadLegacy, Resolve, CollectSave, Save,
              Describe, EnumRefs, Memory, HasCustom)
  Result EvaluateData(QVTime time) override;
  // The start of the last frame: 60 ticks per hundredth of a second of the
  // delays of frames 1 and on.
  QVTime GetLastKeyTime() const override;

  // The frame in force at a local time (see the frame starts of
  // GetLastKeyTime): the lower frame index, the upper one and the fraction
  // between them. False without frames.
  bool FindFrameAtTime(QVTime time, std::uint32_t& lower, std::uint32_t& upper, float& fraction);

  // The image drawn into: the first image the controlled object refers to
  // (a texture map's source, for one).
  CImage* GetTargetImage() const;

  CAnmImage* GetAnmImage() const { return AnmImage.Get(); }
  void SetAnmImage(CAnmImage* image) { AnmImage.Reset(image); }

  std::uint32_t LastIndex = 0;

 private:
  Result LoadOwn(CIoStream& stream, CMemberLink& link, bool legacy);

  CPointer<CAnmImage> AnmImage;
  std::vector<QVTime> Starts;  // frame start times, rebuilt at each search
};

}  // namespace QV
