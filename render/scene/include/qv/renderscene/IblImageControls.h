// The controls that animate the environment image of an image-based light:
// the key control names one image per key and, between two keys, gives the
// earlier key's image, the later key's image and an eased blend weight; the
// clip control plays other controls of the family on its timeline and
// cross-fades from one clip's image into the next one's.
#pragma once

#include <cstdint>
#include <vector>

#include "qv/control/AttributeFamilyControls.h"
#include "qv/control/FamilyClipControl.h"
#include "qv/control/Keys.h"
#include "qv/object/Protocol.h"
#include "qv/renderscene/SceneKeyControl.h"

namespace QV {

// A time and the image that holds from it (a counted reference): the key
// of the IBL image key control.
class CIblImageKey : public CTransitionKey {
 public:
  QV_SIMPLE_RECORD(rtti::CIblImageControlCIblKey)
  std::uint32_t GetDiskSize() const override { return 44; }
  // The record with the image id queued for ResolveImage.
  Result LoadKey(CIoStream& stream, CMemberLink& link);
  void ResolveImage(CIoStream& stream, CMemberLink& link);

  CPointer<CBase> Image;
};

class CIblImageControl : public TSceneKeyControl<CIblImageControl, CIblImageBaseControl, CIblImageKey> {
 public:
  QV_DECLARE_RTTI(rtti::CIblImageControl)
  using CIblKey = CIblImageKey;

  // Keys are not blended as values: the blend is the weight of the
  // evaluation. Answers 0x80000001 and writes nothing.
  static Result InterpolateKeys(const CIblKey& a, const CIblKey& b, CIblKey& out, float w);

  Result EvaluateData(QVTime time) override;
  QV_PROTOCOL(Find, Collect, Mark, ClearMarks, CloneMap, CopyTo, Load, LoadLegacy, Resolve, CollectSave, Save,
              Describe, EnumRefs, HasCustom)

 private:
  Result LoadKeys(CIoStream& stream, CMemberLink& link);
};

class CIblImageClipControl : public TFamilyClipControl<CIblImageClipControl, CIblImageBaseControl, NORMAL_CLIP> {
 public:
  QV_DECLARE_RTTI(rtti::CIblImageClipControl)

  struct Snapshot {
    CBase* First;
    CBase* Second;
    float Weight;
  };
  static constexpr bool kNeedsObject = true;
  void ResetOutputs();
  Result NoClipKeys() { return QV_NOTHING; }
  static Snapshot Outputs(const CIblImageBaseControl& s) { return {s.FirstImage, s.SecondImage, s.Weight}; }
  void TakeOutputs(const Snapshot& s);
  // From the current clip's first image into the next clip's first image.
  void BlendOutputs(const Snapshot& from, const Snapshot& to, float d, float w, const CClipKey& next);
  // The title alone, without a group.
  void DescribeTitle(IMemberVisitor& visitor) { visitor.BeginGroup(u"CIblImageClipControl Member"); }
};

}  // namespace QV
