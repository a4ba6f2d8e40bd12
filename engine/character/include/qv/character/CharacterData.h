// The character data: the custom-data record on a character's root node that
// holds facial-animation settings (teeth, auto-blink, viseme weights), skin
// colours, the IK types and constraints and mirror pairs of the bones, bone
// scales by name and by bone, the T pose of bones outside the standard
// skeleton, cloth collision orders, and a serialized motion graph.
//
// The maps keyed by bones hold plain pointers; the record watches every key
// bone and forgets its entries when the bone is destroyed, so nothing left
// in them can dangle. They are ordered by object id, which is also the order
// in which they are saved.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <vector>

#include "qv/character/CustomDataIo.h"
#include "qv/foundation/Buffer.h"
#include "qv/foundation/Transform.h"
#include "qv/foundation/Vector3.h"
#include "qv/object/CustomData.h"
#include "qv/object/Fields.h"
#include "qv/object/Protocol.h"

namespace QV {

namespace rtti {
extern const CRtti CCharacterData;
}

// Orders bone keys by object id, the null key first.
struct BoneKeyLess {
  bool operator()(const CBase* a, const CBase* b) const {
    const std::uint64_t ia = a ? a->GetNorqID() : 0, ib = b ? b->GetNorqID() : 0;
    return ia != ib ? ia < ib : std::less<const CBase*>()(a, b);
  }
};

// Watches the key bones of a record's maps; tells the record when one dies.
class CBoneKeyWatch final : public CDestroyWatcher {
 public:
  explicit CBoneKeyWatch(std::function<void(const void*)> forget) : Forget(std::move(forget)) {}
  void Use(CBase* bone);
  void Unuse(CBase* bone);
  // Watches exactly these bones (for owners that recount their bones).
  void WatchExactly(const std::set<CBase*>& bones);
  void OnWatchedDestroyed(CDestoryWatchableObject* object) override;

 private:
  std::function<void(const void*)> Forget;
  std::map<const CDestoryWatchableObject*, std::int32_t> Uses;
};

// An ordered map from bones to values that keeps its keys watched.
template <class V>
class CBoneKeyedMap {
 public:
  using Map = std::map<CBase*, V, BoneKeyLess>;
  using key_type = CBase*;
  using mapped_type = V;
  using const_iterator = typename Map::const_iterator;
  using iterator = typename Map::iterator;

  explicit CBoneKeyedMap(CBoneKeyWatch& watch) : Watch(watch) {}
  CBoneKeyedMap(const CBoneKeyedMap&) = delete;
  CBoneKeyedMap& operator=(const CBoneKeyedMap& o) {
    if (this != &o) {
      clear();
      for (const auto& [k, v] : o.Entries) Insert(k, v, false);
    }
    return *this;
  }

  // With assign the value replaces the key's (0); without, an existing key
  // stays (1). 0x80000002 when memory runs out.
  Result Insert(CBase* bone, const V& value, bool assign) {
    auto it = Entries.find(bone);
    if (it != Entries.end()) {
      if (!assign) return QV_NOTHING;
      it->second = value;
      return QV_OK;
    }
    try {
      Entries.emplace(bone, value);
    } catch (const std::bad_alloc&) {
      return QV_E_OUT_OF_MEMORY;
    }
    Watch.Use(bone);
    return QV_OK;
  }
  void erase(CBase* bone) {
    auto it = Entries.find(bone);
    if (it == Entries.end()) return;
    Entries.erase(it);
    Watch.Unuse(bone);
  }
  void clear() {
    for (const auto& [k, v] : Entries) Watch.Unuse(k);
    Entries.clear();
  }
  // Drops the entries of a bone that is being destroyed (compares addresses
  // only: the bone can no longer answer for itself).
  void Forget(const void* bone) {
    for (auto it = Entries.begin(); it != Entries.end();)
      it = it->first == bone ? Entries.erase(it) : std::next(it);
  }

  const_iterator begin() const { return Entries.begin(); }
  const_iterator end() const { return Entries.end(); }
  iterator begin() { return Entries.begin(); }
  iterator end() { return Entries.end(); }
  const_iterator find(CBase* bone) const { return Entries.find(bone); }
  std::size_t count(CBase* bone) const { return Entries.count(bone); }
  const V& at(CBase* bone) const { return Entries.at(bone); }
  std::size_t size() const { return Entries.size(); }
  bool empty() const { return Entries.empty(); }
  const Map& Items() const { return Entries; }

 private:
  CBoneKeyWatch& Watch;
  Map Entries;
};

class CCharacterData : public TFieldRecord<CCharacterData> {
 public:
  QV_DECLARE_RTTI(rtti::CCharacterData)

  enum EIKType : std::int32_t { IKTYPE_IKAN, IKTYPE_QIK, IKTYPE_ROOT };
  enum EIKANType : std::int32_t { IKANTYPE_NONE, IKANTYPE_LH, IKANTYPE_RH, IKANTYPE_F, IKANTYPE_FInv };

  struct CAutoBlinkInfo {
    WString Label;
    std::vector<float> FrequencyMin{2.0f};
    std::vector<float> FrequencyMax{2.0f};
    std::vector<float> FrequencyRatio{1.0f};
    std::vector<std::int32_t> FrequencyMaxTime{100000};
    float BlinkIntervalMin = 0.2f;
    float BlinkIntervalMax = 0.2f;
    float BlinkDown = 0.5f;
    std::int32_t BlinkDownTransition = 5;  // TT_EASE_IN_OUT
    float BlinkDownTransitionStrength = 50.0f;
    float BlinkUp = 0.5f;
    std::int32_t BlinkUpTransition = 5;
    float BlinkUpTransitionStrength = 50.0f;
    bool operator==(const CAutoBlinkInfo&) const = default;
  };
  struct CIKType {
    static constexpr std::uint64_t kMinStoredBytes = 8;
    static const TFieldTable<CIKType>& Fields();
    std::int32_t IKtype = 0;
    std::int32_t IKANtype = 0;
    bool operator==(const CIKType&) const = default;
  };
  struct CIKConstraint {
    static constexpr std::uint64_t kMinStoredBytes = 24;
    static const TFieldTable<CIKConstraint>& Fields();
    CVector3<float> Lower;
    CVector3<float> Higher;
    bool operator==(const CIKConstraint&) const = default;
  };

  CCharacterData();
  CCharacterData(const CCharacterData& other);
  ~CCharacterData() override;

  static Result CreateInstance(CPointer<CBase>& out);

  // Every member, in stored order (qv/object/Fields.h).
  static const TFieldTable<CCharacterData>& Fields();
  QV_PROTOCOL(Mark, Relink, Memory)
  virtual void Reserved() {}

  // Stores the flag and a copy of the bytes (a buffer without storage
  // clears them), marks the record changed and answers the copy's result.
  Result SetSerializedData(bool flag, const CBuffer<std::uint8_t>& data);

  Result ReadIKMaps(CIoStream& stream);
  Result ReadBoneMirror(CIoStream& stream);
  Result ReadBsm(CIoStream& stream);

  // The members that the stream form carries are equal (the object part,
  // ShowTeeth, BodyScale and the pending T-pose list aside); bone keys are
  // compared through `sameBone`.
  bool SameMembers(const CCharacterData& o, const std::function<bool(const CBase*, const CBase*)>& sameBone) const;

 private:
  CBoneKeyWatch Watch;  // before the maps it serves, so it outlives them

 public:
  bool ShowTeeth = false;
  bool VocalLoop = false;
  float VisemeWeight = 1.0f;
  float ScenarioWeight = 1.0f;
  CFloat4 AdjustedSkinColor{};
  CFloat4 OriginalSkinColor{};
  float Pelvis = 0.0f;
  float Shose = 0.0f;
  bool ActiveIdleMotion = false;
  CPointer<CBase> OwnedObjectA;
  CPointer<CBase> OwnedObjectB;
  WString CharRootName;
  std::int32_t LengthBone = 1;
  std::map<WString, CIKType> IKTypeMap;
  std::map<WString, CIKConstraint> IKConstraint;
  std::map<WString, WString> BoneMirror;
  std::map<WString, CVector3<float>> BSM;
  std::int32_t BodyScale = 0;
  CVector3<float> BoneScale{1.0f, 1.0f, 1.0f};
  CBoneKeyedMap<CVector3<float>> OriginScaleMap{Watch};
  CBoneKeyedMap<CVector3<float>> TempScaleMap{Watch};
  CBoneKeyedMap<CVector3<float>> ScaleRatio{Watch};
  bool SerializedDataFlag = true;
  CBuffer<std::uint8_t> SerializedData;
  std::map<WString, CVector3<float>> ImmediateChildBoneT;
  CVector3<float> kOriginalHipT;
  CVector3<float> HipAuxVector;
  CBoneKeyedMap<CTransform<float>> m_mpNonStdOriginalTPose{Watch};
  std::vector<CTransform<float>> PendingTPoseTransforms;
  CAutoBlinkInfo AutoBlinkInfo;
  bool PhysicsCollisionShapeActive = false;
  bool ShowAllPhysicsCollisionShapeGizmos = false;
  std::map<std::uint32_t, std::vector<std::uint32_t>> CustomCollisionOrders;
  CVector3<float> OriginHipOffset;

 private:
  void ForgetBone(const void* bone);

  // Staged by loading until the references are resolved.
  std::vector<CVector3<float>> PendingOriginScales, PendingScaleRatios, PendingTempScales;
};

Result SetCollisionOrderEntry(std::map<std::uint32_t, std::vector<std::uint32_t>>& map, std::uint32_t key,
                              const std::vector<std::uint32_t>& value, bool assign);
Result SetObjectVector3MapEntry(CBoneKeyedMap<CVector3<float>>& map, CBase* bone, const CVector3<float>& value,
                                bool assign);
// Re-keys a scale map through a clone map; keys outside it are dropped.
Result RemapObjectVector3MapKeys(CBoneKeyedMap<CVector3<float>>& map, const CloneMap& clones);

// Registers the record's creator (idempotent).
void RegisterCharacterDataClass();

}  // namespace QV
