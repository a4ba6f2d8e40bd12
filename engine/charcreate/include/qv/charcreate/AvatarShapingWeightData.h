// The state of the shaping sliders of a shaped character: morph and slider
// weights, part codes, template flags, the script and content items behind
// each slider, content descriptions per script and named lists of held
// objects; with the map operations and slider-name normalisation the
// character conversion scripts use.
#pragma once

#include <cstdint>
#include <map>
#include <vector>

#include "qv/foundation/WString.h"
#include "qv/object/Catalogue.h"
#include "qv/object/CustomData.h"
#include "qv/object/Protocol.h"

namespace QV {

class CAvatarShapingWeightData : public CCustomData {
 public:
  QV_DECLARE_RTTI(rtti::CAvatarShapingWeightData)

  using FloatMap = std::map<WString, float>;
  using UIntMap = std::map<WString, std::uint32_t>;
  using BoolMap = std::map<WString, bool>;
  using TextMap = std::map<WString, WString>;
  using TextListMap = std::map<WString, std::vector<WString>>;
  using ObjectListMap = std::map<WString, std::vector<CPointer<CBase>>>;

  CAvatarShapingWeightData() = default;
  // Everything but the object lists, which start empty.
  CAvatarShapingWeightData(const CAvatarShapingWeightData& other);

  static Result CreateInstance(CPointer<CBase>& out);

  Result SetMorphWeightMap(const FloatMap& map);
  Result SetControlWeightMap(const FloatMap& map);
  Result SetSliderMaps(const FloatMap& controlWeights, const UIntMap& controlParts, const TextMap& sliderScripts,
                       const TextListMap& sliderContentIds, const BoolMap& templateFlags);
  Result SetObjectLists(const ObjectListMap& map);
  // Normalises the slider names of the template, control weight, script
  // and content maps (and the scripts and content ids they name).
  Result ValidateControlUids();

  QV_PROTOCOL(Find, Collect, Mark, ClearMarks, Clone, CloneMap, CopyTo, LoadParts, Resolve, CollectSave, Save,
              Describe, EnumRefs, Memory, HasCustom)

  std::uint32_t ProjectCode = 0;
  std::uint32_t CharacterType = 0;
  WString SeriesName;
  std::uint32_t SeriesVersion = 0x10000;
  FloatMap MorphWeightMap;
  FloatMap ControlWeightMap;
  BoolMap IsTemplateSliderMap;
  UIntMap ControlPartMap;
  TextMap SliderNameToScriptNameMap;
  TextListMap SliderNameToContentIdMap;
  TextListMap ScriptToContentDescription;
  ObjectListMap ObjectLists;  // every element held by a counted reference

 private:
  template <class F>
  void EachHeld(F&& f) {
    for (auto& [key, list] : ObjectLists)
      for (CPointer<CBase>& p : list) f(p);
  }
  void CopyValuesTo(CAvatarShapingWeightData& target) const;

  // The object-list slots a load queued, in file order (no slot for the
  // elements of a key read twice).
  struct PendingSlot {
    WString Key;
    std::size_t Index;
  };
  std::vector<PendingSlot> m_kPending;
};

// Lower-cased (A to Z only), then the first ".kztol" and after it the first
// ".lua" removed.
WString NormalizeControlUid(const WString& uid);
std::vector<WString> NormalizeControlUidList(const std::vector<WString>& uids);

// overwrite: map[key] := value (0). Otherwise the entry is added only when
// the key is absent (0), else left as it is (1). 0x80000002 when memory
// runs out.
Result SetWStringMapFloat(std::map<WString, float>& map, const WString& key, float value, bool overwrite);
Result SetWStringMapInt(std::map<WString, std::uint32_t>& map, const WString& key, std::uint32_t value, bool overwrite);
Result SetWStringMapBool(std::map<WString, bool>& map, const WString& key, bool value, bool overwrite);
Result SetWStringMapObjects(CAvatarShapingWeightData::ObjectListMap& map, const WString& key,
                            const std::vector<CPointer<CBase>>& list, bool overwrite);
template <class Map>
Result ClearWStringMapResult(Map& map) {
  map.clear();
  return QV_OK;
}

}  // namespace QV
