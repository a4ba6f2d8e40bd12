// Viseme records: smoothing settings on the time line (one full setting and
// one part setting per viseme id in each key) and the lip-sync track of
// viseme keys with its words and viseme strengths. Nothing here evaluates
// them; the key lists bind an interpolation that answers "not supported".
#pragma once

#include <cstdint>
#include <map>
#include <vector>

#include "qv/control/DataControl.h"
#include "qv/control/Keys.h"
#include "qv/foundation/WString.h"
#include "qv/object/Catalogue.h"
#include "qv/object/CustomData.h"
#include "qv/object/Protocol.h"

namespace QV {

// The interpolation the viseme key lists are bound to: answers
// 0x80000001 and leaves the output key as it is.
template <class Key>
Result RefuseKeyInterpolation(const Key&, const Key&, Key&, float) {
  return QV_E_NOT_SUPPORTED;
}

// ---------------------------------------------------------------- smoothing

class CVisemeSmoothKey : public CTransitionKey {
 public:
  struct CSetting {
    std::int64_t Strength = 0;
    std::int64_t Interval = 0;
    std::int64_t Smooth3 = 0;
    float GlobalWeighting = 1.0f;
    bool DenoiseEnable = false;
    bool SmoothEnable = false;
    bool WeightingEnable = false;
    bool operator==(const CSetting&) const = default;
  };

  QV_SIMPLE_RECORD(rtti::CVisemeSmoothDataCVisemeSmoothKey)
  std::uint32_t GetDiskSize() const override { return DiskSizeOf(*this); }
  static constexpr std::uint64_t kFewestStoredBytes = 28 + 8 + 33;  // the 1.0 layout

  std::int64_t ClipID = -1;
  bool IsSameSetting = true;
  QVTime Length = 0;
  std::int64_t LoopCount = 1;
  float Frequence = 1.0f;
  WString Name;
  std::map<std::int64_t, CSetting> PartSettings;  // by viseme id
  CSetting Full;
};

class CVisemeSmoothData : public CCustomData {
 public:
  QV_DECLARE_RTTI(rtti::CVisemeSmoothData)
  using CKey = CVisemeSmoothKey;
  using Interpolation = Result (*)(const CKey&, const CKey&, CKey&, float);
  CVisemeSmoothData() = default;
  CVisemeSmoothData(const CVisemeSmoothData& other) = default;
  static Result CreateInstance(CPointer<CBase>& out);

  QV_PROTOCOL(CopyClone, CopyTo, Load, Save, Describe, Memory)

  std::vector<CKey> Keys;
  Interpolation Interpolate = &RefuseKeyInterpolation<CKey>;
};

// ---------------------------------------------------------------- viseme data

class CVisemeKey : public CTransitionKey {
 public:
  CVisemeKey() : CTransitionKey(TT_EASE_IN_OUT, 50.0f) {}
  QV_SIMPLE_RECORD(rtti::CVisemeDataCVisemeKey)
  std::uint32_t GetDiskSize() const override { return 28 + 16; }

  std::uint32_t VisemeID = 0;
  float Weight = 0.0f;
};

class CVisemeData : public CDataControl {
 public:
  QV_DECLARE_RTTI(rtti::CVisemeData)
  using CKey = CVisemeKey;
  using Interpolation = Result (*)(const CKey&, const CKey&, CKey&, float);
  static constexpr std::size_t kStrengthCount = 16;

  struct CWord {
    QVTime Start = 0;
    QVTime End = 0;
    WString Word;
    void DescribeMembers(IMemberVisitor& visitor);
  };
  struct CWordIndex {
    std::uint16_t WordIndex = 0;
    std::uint16_t Length = 0;
    void DescribeMembers(IMemberVisitor& visitor);
  };

  CVisemeData() = default;
  CVisemeData(const CVisemeData& other) = default;
  static Result CreateInstance(CPointer<CBase>& out);

  QV_PROTOCOL(CopyClone, CopyTo, Load, Resolve, CollectSave, Save, Describe, Memory)
  // The time of the last key in list order; 0 without keys.
  QVTime GetLastKeyTime() const override { return Keys.empty() ? 0 : Keys.back().Time; }

  std::vector<CKey> Keys;
  Interpolation Interpolate = &RefuseKeyInterpolation<CKey>;
  std::vector<CWord> Words;
  WString Text;
  std::vector<CWordIndex> WordIndexes;
  std::vector<float> ClipVisemeStrength = std::vector<float>(kStrengthCount, 1.0f);
  bool ShowWord = true;
  WString VisemeStrengthPresetName = u"Global_100";
  std::int32_t AuxIndex = -1;  // stored and copied; nothing reads it
  std::int32_t AuxValue = 0;   // stored from class version 1.6; nothing reads it
};

}  // namespace QV
