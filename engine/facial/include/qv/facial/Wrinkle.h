// How expressions wrinkle the skin of one mesh: the wrinkle textures in
// four roles (diffuse, normal, roughness and mask images), global and
// per-texture weights, object groups, and the rules that map an
// expression's weight through a range and a factor onto one mask channel
// of one texture set; and the data controls that evaluate the rules into
// the mesh's wrinkle table.
#pragma once

#include <cstdint>
#include <vector>

#include "qv/control/ChildControls.h"
#include "qv/control/DataControl.h"
#include "qv/control/Keys.h"
#include "qv/object/Protocol.h"
#include "qv/scene/Geometry.h"
#include "qv/scene/Telra.h"

namespace QV {

class CWrinkle : public CTelra {
 public:
  QV_DECLARE_RTTI(rtti::CWrinkle)

  class CWrinkleRuleData {
   public:
    CWrinkleRuleData() = default;
    // Every field but the run-time weight, which starts at 1.
    CWrinkleRuleData(const CWrinkleRuleData& o);
    CWrinkleRuleData& operator=(const CWrinkleRuleData& o) = default;
    virtual ~CWrinkleRuleData() = default;

    virtual const CRtti& GetRtti() const { return rtti::CWrinkleCWrinkleRuleData; }
    virtual std::int32_t GetClassVersion() const { return rtti::CWrinkleCWrinkleRuleData.Version(); }
    virtual Result Load(CIoStream& stream);
    virtual Result Save(CIoStream& stream) const;
    virtual Result ResolveReferences() { return QV_OK; }
    virtual void DescribeMembers(IMemberVisitor& visitor);
    virtual std::uint32_t GetDiskSize() const;

    bool bActive = false;
    WString strExpressionName;
    std::vector<WString> vecExpressionNames;
    std::uint64_t uWrinkleTextureIndex = 0;
    std::uint64_t uMaskIndex = 0;
    std::uint64_t MaskChannel = 0;
    float fRangeMin = 0.0f;
    float fRangeMax = 0.0f;
    float fWeight = 0.0f;
    std::int32_t nChannelKind = 0;   // 0: facial weight by name hash, 1: morph by index
    std::uint64_t uChannelKey = 0;   // run-time only
    float fRuntimeWeight = 1.0f;     // run-time only
  };

  using ObjectList = std::vector<CPointer<CBase>>;
  enum EList : int { kGroup1, kGroup2, kDiffuse, kNormal, kMask, kRoughness, kGroup3, kListCount };

  CWrinkle() = default;
  CWrinkle(const CWrinkle& other) = default;

  static Result CreateInstance(CPointer<CBase>& out);

  const std::vector<CWrinkleRuleData>& GetRules() const { return WrinkleRules; }
  std::vector<CWrinkleRuleData>& Rules() { return WrinkleRules; }
  CBase* GetListEntry(EList list, std::uint64_t index) const;
  ObjectList& List(EList list) { return Lists[list]; }
  Result SetRuleRuntimeWeight(std::uint64_t index, float weight);

  QV_PROTOCOL(Walks, Clone, CloneMap, CopyTo, Load, Resolve, CollectSave, Save, Describe, EnumRefs, Memory, HasCustom)

  CPointer<CBase> SkinWeightMesh;
  CPointer<CBase> Character;
  bool bWrinkleFlag = false;
  float GlobalWeight = 0.0f;
  float GlobalDiffuseWeight = 0.0f;
  float GlobalNormalWeight = 0.0f;
  float GlobalRoughnessWeight = 0.0f;
  std::vector<float> WrinkleDiffuseWeights;
  std::vector<float> WrinkleNormalWeights;
  std::vector<float> WrinkleRoughnessWeights;
  std::vector<std::uint64_t> GroupValues[3];
  std::vector<float> GroupWeights[3];

 private:
  // Every reference slot in the walk order: the mesh, the character, groups
  // 1 and 2, diffuse, normal, mask, roughness, group 3.
  template <class F>
  void EachHeld(F&& f) {
    f(SkinWeightMesh);
    f(Character);
    for (EList l : kWalkOrder)
      for (CPointer<CBase>& p : Lists[l]) f(p);
  }
  static constexpr EList kWalkOrder[kListCount] = {kGroup1, kGroup2, kDiffuse, kNormal, kMask, kRoughness, kGroup3};

  std::vector<CWrinkleRuleData> WrinkleRules;
  ObjectList Lists[kListCount];
  // What the last load queued: its class version and the ids per list.
  std::int32_t m_LoadedVersion = 0;
  std::uint32_t m_Queued[kListCount] = {};
};

class CWrinkleDataControl : public CDataControl {
 public:
  QV_DECLARE_RTTI(rtti::CWrinkleDataControl)

  class CWrinkleDataKey : public TKeyRecord<CWrinkleDataKey, CTransitionKey, rtti::CWrinkleDataControlCWrinkleDataKey> {
   public:
    CWrinkleDataKey() { TransitionType = TT_LINEAR; }
    static const TFieldTable<CWrinkleDataKey>& Fields();
    float CustomWeight = 1.0f;
  };
  using Interpolation = Result (*)(const CWrinkleDataKey& a, const CWrinkleDataKey& b, CWrinkleDataKey& out, float t);

  CWrinkleDataControl() = default;
  // The keys and the interpolation; the search starts again, the weight at 1.
  CWrinkleDataControl(const CWrinkleDataControl& other)
      : CDataControl(other), Keys(other.Keys), Interpolate(other.Interpolate) {}

  static Result CreateInstance(CPointer<CBase>& out);
  static Result InterpolateKeys(const CWrinkleDataKey& a, const CWrinkleDataKey& b, CWrinkleDataKey& out, float t);

  Result EvaluateData(QVTime time) override;
  QVTime GetLastKeyTime() const override { return Keys.empty() ? 0 : Keys.back().Time; }

  QV_PROTOCOL(Clone, CopyTo, LoadParts, Save, Describe, Memory)

  std::vector<CWrinkleDataKey> Keys;  // in time order
  std::uint32_t LastIndex = 0;
  Interpolation Interpolate = &CWrinkleDataControl::InterpolateKeys;
  float EvaluatedWeight = 1.0f;
};

class CWrinkleDataLayerControl
    : public TLayerListControl<CWrinkleDataLayerControl, CDataControl, CWrinkleDataControl> {
 public:
  QV_DECLARE_RTTI(rtti::CWrinkleDataLayerControl)

  CWrinkleDataLayerControl() = default;
  // The source wrinkle; no layers, no weight sources.
  CWrinkleDataLayerControl(const CWrinkleDataLayerControl& other)
      : TLayerListControl(other), SourceWrinkle(other.SourceWrinkle) {}

  static Result CreateInstance(CPointer<CBase>& out);

  Result AddWeightSource(CControl* source);
  std::size_t GetWeightSourceCount() const { return WeightSources.size(); }
  CControl* GetWeightSource(std::size_t i) const { return i < WeightSources.size() ? WeightSources[i].Get() : nullptr; }

  // The rules' strengths at a time into a 4 x 80 table (row = texture set,
  // column = 4 x mask + channel), each cell the strongest contribution.
  std::vector<float> EvaluateRules(QVTime time);

  Result EvaluateData(QVTime time) override;
  Result ComputeDataDepth(QVTime time, std::int32_t& depth) override;

  QV_PROTOCOL(Remap, CopyTo, Load, Resolve, Save, Describe, Memory)
  bool HasCustomData() const override {
    return !Layers.empty() || SourceWrinkle || !WeightSources.empty() || CDataControl::HasCustomData();
  }

  // Not owned; forgotten when they go.
  CWatchedPointer<CWrinkle> SourceWrinkle;

 private:
  std::vector<CWatchedPointer<CControl>> WeightSources;
};

class CWrinkleCollectLayerControl
    : public TLayerListControl<CWrinkleCollectLayerControl, CDataControl, CWrinkleDataLayerControl> {
 public:
  QV_DECLARE_RTTI(rtti::CWrinkleCollectLayerControl)

  static Result CreateInstance(CPointer<CBase>& out);

  Result EvaluateData(QVTime time) override;
  Result ComputeDataDepth(QVTime time, std::int32_t& depth) override;

  QV_PROTOCOL(CopyTo, Load, Resolve, Save, Describe, Memory)
  bool HasCustomData() const override { return !Layers.empty(); }
};

}  // namespace QV
