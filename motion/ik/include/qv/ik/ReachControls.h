// Reach controls: an end effector that follows a target object or holds
// its forward-kinematics pose over time, with linear transitions in and
// out. The keyed reach, the reach channel that plays keyed reaches as
// clips, and the keyed offset that a channel's record carries to the
// solver. All of them live in the IK manager's control chain and store
// their record in the manager under their effector.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "qv/control/Clip.h"
#include "qv/control/ConstraintOffsetControl.h"
#include "qv/control/Control.h"
#include "qv/control/Keys.h"
#include "qv/ik/IkRecords.h"
#include "qv/object/Catalogue.h"

namespace QV {

class CIkMan;

// The names of the three key types, in value order.
const WString* IkKeyTypeNames();

// What reach keys and target keys share: from its time on the effector
// reaches for the target object (IKT_Target), holds its FK pose
// (IKT_PinFk) or lets go (IKT_Release). The transition into a target or pin
// key ends at its time, a release runs from its time on; both last
// TransitionRange ticks.
class CIkKeyBase : public CTimeKey {
 public:
  // The target's new object when the clone map has one.
  Result RemapTarget(const CloneMap& map);
  // The target takes the object of the link's next queued id (a spatial
  // object or none).
  Result ResolveTarget(CIoStream& stream, CMemberLink& link);

  EIkKeyType Type = IKT_PinFk;
  CBase* TargetObject = nullptr;  // a spatial object, not owned
  float RotateActive = 0.0f;
  float TranslateActive = 1.0f;
  float Pull = 0.0f;
  QVTime TransitionRange = 6000;
  std::uint64_t LoadedTargetId = 0;  // between Load and ResolveReferences

 protected:
  // The fields after the time key's part under the record's version
  // header; ranges of version 1.00 and older were milliseconds.
  Result LoadKeyFields(CIoStream& stream, const CRtti& record, std::int32_t& version);
  Result SaveKeyFields(CIoStream& stream, const CRtti& record) const;
  void DescribeKeyFields(IMemberVisitor& visitor);
};

class CReachKey : public CIkKeyBase {
 public:
  CReachKey() = default;
  const CRtti& GetRtti() const override { return rtti::CReachKey; }
  std::int32_t GetClassVersion() const override { return rtti::CReachKey.Version(); }
  // The target's id goes to LoadedTargetId; the holder queues it.
  Result Load(CIoStream& stream) override;
  Result Save(CIoStream& stream) const override;
  void DescribeMembers(IMemberVisitor& visitor) override;
  std::uint32_t GetDiskSize() const override { return 52; }

  // The stored size of the oldest key layout (no reach property).
  static constexpr std::uint32_t kSmallestDiskSize = 48;

  std::uint32_t ReachProperty = TranslateAll;
};

// Reads a u32 count and that many reach keys (bounded by the bytes left)
// and queues each key's target id in key order.
Result LoadReachKeys(CIoStream& stream, CMemberLink& link, std::vector<CReachKey>& keys);
Result SaveReachKeys(CIoStream& stream, const std::vector<CReachKey>& keys);
// Each key's target takes the object of the next queued id.
Result ResolveReachKeys(CIoStream& stream, CMemberLink& link, std::vector<CReachKey>& keys);

// Phases of the key-pair selection.
enum EReachPhase : std::int32_t {
  RP_None = 0,
  RP_Entering = 1,
  RP_Releasing = 2,
  RP_Holding = 3,
  RP_Blending = 4,
};

class CReachBaseControl : public CControl {
 public:
  QV_DECLARE_RTTI(rtti::CReachBaseControl)
  CReachBaseControl() = default;
  // The control part, the effector and the record; no cached targets.
  CReachBaseControl(const CReachBaseControl& o) : CControl(o), Effector(o.Effector), Data(o.Data) {}

  QV_PROTOCOL(CopyTo, Load, Save, Describe, Memory)
  WString GetName() const override;
  Result ApplyRts() override;
  Result GatherInputs(UpdateSets& sets, bool onlyMarked) override;
  ControlState* GetRtsState() override;
  void SetChangedForClipLoop(bool changed) override;

  // The keys that decide the reach at t (1 without keys).
  virtual Result CollectKeysAt(std::vector<CReachKey>& out, QVTime t) const = 0;
  // Removes the keys whose target is set and accepted; 0 when one went, 1
  // when none did.
  virtual Result RemoveKeysWithTarget(std::function<bool(CBase*)> accept) = 0;
  virtual bool HasKeys() const = 0;
  virtual Result ReplaceTargetObject(CBase* from, CBase* to) = 0;

  Result SetEffector(std::int32_t effector);

  struct KeyPair {
    EReachPhase Phase = RP_None;
    const CReachKey* A = nullptr;
    const CReachKey* B = nullptr;
    std::int64_t Bound = 0;
  };
  // The phase, the keys it blends and the time bound of its weight at t;
  // the phase is kept in ReachPhase.
  KeyPair SelectKeyPair(QVTime t, const std::vector<CReachKey>& keys);
  // Writes the record of t from the keys (0).
  Result EvaluateKeys(QVTime t, const std::vector<CReachKey>& keys);
  // Caches the targets of the chosen keys; true when one changed.
  bool UpdateTargetCache(QVTime t, const std::vector<CReachKey>& keys);

  CBase* GetCachedTarget(std::int32_t i) const { return CachedTarget[i & 1]; }

  std::int32_t Effector = -1;
  CReachData Data;
  EReachPhase ReachPhase = RP_None;

 protected:
  // Whether either cached target was set; both are cleared.
  bool ClearTargetCache();
  CIkMan* Manager() const;

  CBase* CachedTarget[2] = {nullptr, nullptr};  // not owned
  EIkKeyType CachedType[2] = {IKT_PinFk, IKT_PinFk};

 private:
  // The pose a key reaches for; false for a target key without target.
  bool PoseOf(const CReachKey& key, CVector3<float>& t, CQuaternion<float>& r);
};

// The keyed reach: reach keys in ascending time.
class CReachControl : public CReachBaseControl {
 public:
  QV_DECLARE_RTTI(rtti::CReachControl)
  CReachControl() = default;
  CReachControl(const CReachControl& o) : CReachBaseControl(o), Keys(o.Keys) {}

  QV_PROTOCOL(Remap, Clone, CopyTo, Load, Resolve, Save, Describe, Memory)
  QVTime GetLastKeyTime() const override { return Keys.empty() ? 0 : Keys.back().Time; }
  Result EvaluateRts(QVTime time) override;
  bool IsChangingAt(QVTime time) override;
  Result CollectKeysAt(std::vector<CReachKey>& out, QVTime t) const override;
  Result RemoveKeysWithTarget(std::function<bool(CBase*)> accept) override;
  bool HasKeys() const override { return !Keys.empty(); }
  Result ReplaceTargetObject(CBase* from, CBase* to) override;

  std::vector<CReachKey> Keys;
};

// A reach channel: keyed reaches placed on the time line as clips; only
// the clips' starts move their keys.
class CReachClipControl : public CReachBaseControl {
 public:
  QV_DECLARE_RTTI(rtti::CReachClipControl)
  enum EUpdateType : std::int32_t { NORMAL_CLIP = 0, SINGLE_FRAME_TO_KEY = 1 };

  CReachClipControl() = default;
  // The reach base, the clip keys and the update type; no sources.
  CReachClipControl(const CReachClipControl& o)
      : CReachBaseControl(o), UpdateType(o.UpdateType) {
    Clip.Keys = o.Clip.Keys;
  }
  ~CReachClipControl() override;

  QV_PROTOCOL(Find, Collect, Mark, ClearMarks, Clone, CloneMap, CopyTo, Load, Resolve, PostLoad, CollectSave, Save,
              Describe, EnumRefs, Memory, HasCustom)
  Result SetControlledObject(CTelra* object) override;
  QVTime GetLastKeyTime() const override { return Clip.GetClipsLastKeyTime(); }
  Result EvaluateRts(QVTime time) override;
  bool IsChangingAt(QVTime time) override;
  Result CollectKeysAt(std::vector<CReachKey>& out, QVTime t) const override;
  Result RemoveKeysWithTarget(std::function<bool(CBase*)> accept) override;
  bool HasKeys() const override;
  Result ReplaceTargetObject(CBase* from, CBase* to) override;
  // The windows of every clip at the last clip's start.
  Result CollectAllClipKeys(std::vector<CReachKey>& out) const;
  // Adds a keyed reach as a source (see the clip template).
  Result AddClip(CReachBaseControl* source, bool isStatic) { return Clip.AddClip(source, isStatic); }

  CClipBase<CClipKey> Clip{this};
  std::int32_t UpdateType = SINGLE_FRAME_TO_KEY;

 private:
  Result CollectClipKeyWindow(std::size_t clip, QVTime t, std::vector<CReachKey>& out) const;
};

// A keyed position and rotation offset of one effector's reach.
class CReachOffsetsControl : public CConstraintOffsetControl {
 public:
  QV_DECLARE_RTTI(rtti::CReachOffsetsControl)
  CReachOffsetsControl() = default;
  CReachOffsetsControl(const CReachOffsetsControl& o)
      : CConstraintOffsetControl(o), HIKEffectorId(o.HIKEffectorId) {}

  static Result CreateInstance(CPointer<CBase>& out);

  QV_PROTOCOL(Clone, CopyTo, Load, Resolve, Save, Describe, Memory)
  // The evaluated offsets into the effector's reach record in the manager.
  Result ApplyRts() override;
  virtual void SetHikEffectorId(std::int32_t id) { HIKEffectorId = id; }

  std::int32_t HIKEffectorId = -1;
};

// A reach offsets control with its offset flag and attributes built.
Result CreateReachOffsetsControl(CPointer<CReachOffsetsControl>& out, std::int32_t offsetFlag);

// ---- reach channels
struct ReachChannel {
  const char16_t* Name;
  std::int32_t Effector;
};
// The thirteen reach channels in the order characterization creates them.
const std::vector<ReachChannel>& GetReachChannels();
// A reach channel with its effector and name; null when it cannot be made.
CPointer<CReachClipControl> CreateReachClipControl(std::int32_t effector, const WString& name);
// Appends the thirteen reach channels to the manager's control chain.
Result AddReachChannels(CIkMan& manager);

}  // namespace QV
