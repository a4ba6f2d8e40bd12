// Records about morphs that move together across meshes: the combined
// morphs of a target morph (pairs of a morpher control and one of its
// target morphs), and the slider record of the character-creation
// application (pairs of a morpher control and a morph index).
#pragma once

#include <cstdint>
#include <vector>

#include "qv/facial/MorpherControl.h"
#include "qv/object/Catalogue.h"
#include "qv/object/CustomData.h"
#include "qv/object/Protocol.h"

namespace QV {

// The position of `morph` among the control's target morphs, 0xFFFFFFFF
// when it is none of them.
std::uint32_t IndexOfMorphTarget(const CMorpherControl& control, const CMorphData* morph);

class CCombineMorphCustomData : public CCustomData {
 public:
  QV_DECLARE_RTTI(rtti::CCombineMorphCustomData)

  // Plain references, neither counted nor saved as objects; forgotten when
  // their objects go.
  struct CMorph {
    CWatchedPointer<CMorpherControl> MorpherControl;
    CWatchedPointer<CMorphData> Morph;
  };

  CCombineMorphCustomData() = default;
  CCombineMorphCustomData(const CCombineMorphCustomData& other) = default;

  static Result CreateInstance(CPointer<CBase>& out);

  QV_PROTOCOL(Remap, Clone, CopyTo, Load, Resolve, Save, Describe, Memory)

  std::vector<CMorph> Morphs;
};

class CEditCombinedMorphRecordData : public CCustomData {
 public:
  QV_DECLARE_RTTI(rtti::CEditCombinedMorphRecordData)

  struct CMorphSliderData {
    CWatchedPointer<CMorpherControl> MorpherControl;
    std::int32_t MorphIndex = 0;
  };

  CEditCombinedMorphRecordData() = default;
  CEditCombinedMorphRecordData(const CEditCombinedMorphRecordData& other) = default;

  static Result CreateInstance(CPointer<CBase>& out);

  Result RemapReferences(const CloneMap&) override { return QV_NOTHING; }
  QV_PROTOCOL(Clone, CloneMap, CopyTo, Load, Resolve, Save, Describe, Memory)

  std::vector<CMorphSliderData> Sliders;
  std::uint32_t RecordValue = 0;
};

}  // namespace QV
