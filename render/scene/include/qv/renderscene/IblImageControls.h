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

namespace QV {

class CIblImageControl : public CIblImageBaseControl {
 public:
  QV_DECLARE_RTTI(rtti::CIblImageControl)

  // A time and the image that holds from it (a counted reference).
  class CIblKey : public CTransitionKey {
   public:
    QV_SIMPLE_RECORD(rtti::CIblImageControlCIblKey)
    std::uint32_t GetDiskSize() const override { return 44; }
    // The record with the image id queued for ResolveImage.
    Result LoadKey(CIoStream& stream, CMemberLink& link);
    void ResolveImage(CIoStream& stream, CMemberLink& link);

    CPointer<CBase> Image;
  };

  CIblImageControl() = default;
  // The keys (images shared) and the family part; the search starts over.
  CIblImageControl(const CIblImageControl& other) : CIblImageBaseControl(other), Keys(other.Keys) {}

  static Result CreateInstance(CPointer<CBase>& out);
  // Keys are not blended as values: the blend is the weight of the
  // evaluation. Answers 0x80000001 and writes nothing.
  static Result InterpolateKeys(const CIblKey& a, const CIblKey& b, CIblKey& out, float w);

  // Inserts the key in time order, or replaces the key at its time.
  Result SetKey(const CIblKey& key);
  const std::vector<CIblKey>& GetKeys() const { return Keys; }

  Result EvaluateData(QVTime time) override;
  QVTime GetLastKeyTime() const override { return Keys.empty() ? 0 : Keys.back().Time; }
  QV_PROTOCOL(Find, Collect, Mark, ClearMarks, CopyClone, CloneMap, CopyTo, Load, LoadLegacy, Resolve, CollectSave,
              Save, Describe, EnumRefs, Memory, HasCustom)

 private:
  Result LoadKeys(CIoStream& stream, CMemberLink& link);
  std::vector<CIblKey> Keys;
  std::uint32_t KeyHint = 0;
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
