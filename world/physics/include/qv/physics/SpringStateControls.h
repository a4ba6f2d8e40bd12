// The spring-state controls: data controls on a spring data whose result, a
// state and a weight, becomes the data's active weight, so that spring bones
// fade in and out of the simulation over time. The key control switches the
// spring on and off at its keys; the clip control plays other spring-state
// controls on its timeline.
#pragma once

#include <cstdint>
#include <vector>

#include "qv/control/Clip.h"
#include "qv/control/DataControl.h"
#include "qv/control/Keys.h"
#include "qv/control/RTSClipControl.h"
#include "qv/object/Protocol.h"

namespace QV {

enum ESpringState : std::int32_t { SPS_NOT_SET = 0, SPS_INITIAL_OFF = 1, SPS_NORMAL = 2 };

class CSpringStateBaseControl : public CDataControl {
 public:
  QV_DECLARE_RTTI(rtti::CSpringStateBaseControl)

  CSpringStateBaseControl() = default;
  CSpringStateBaseControl(const CSpringStateBaseControl& other) = default;

  // Writes the weight into the controlled spring data: the weight (never
  // below 0) in the normal state, 0 in every other.
  Result ApplyRts() override;
  QV_PROTOCOL(CopyTo, LoadParts, Save, Describe, Memory)

  std::int32_t State = SPS_NOT_SET;
  float ActiveWeight = 0.0f;
};

class CSpringStateKeyControl : public CSpringStateBaseControl {
 public:
  QV_DECLARE_RTTI(rtti::CSpringStateKeyControl)

  class CSpringKey : public CTimeKey {
   public:
    CSpringKey() = default;
    CSpringKey(QVTime time, bool on, QVTime range = 6000) : CTimeKey(time), On(on), TransitionRange(range) {}
    const CRtti& GetRtti() const override { return rtti::CSpringStateKeyControlCSpringKey; }
    std::int32_t GetClassVersion() const override { return rtti::CSpringStateKeyControlCSpringKey.Version(); }
    Result Load(CIoStream& stream) override;
    Result Save(CIoStream& stream) const override;
    void DescribeMembers(IMemberVisitor& visitor) override;
    std::uint32_t GetDiskSize() const override { return 25; }

    bool On = true;
    QVTime TransitionRange = 6000;
  };

  CSpringStateKeyControl() = default;
  CSpringStateKeyControl(const CSpringStateKeyControl& other) = default;

  static Result CreateInstance(CPointer<CBase>& out);

  // Inserts the key in time order, or takes over "On" and the range of the
  // key at the same time.
  Result SetKey(CSpringKey key);
  // State and weight at t (the time as it is, without Frequency or Repeat).
  void EvaluateKeys(QVTime t);
  const std::vector<CSpringKey>& GetKeys() const { return Keys; }

  Result EvaluateRts(QVTime time) override;
  QVTime GetLastKeyTime() const override { return Keys.empty() ? 0 : Keys.back().Time; }
  QV_PROTOCOL(Clone, CopyTo, LoadParts, Save, Describe, Memory)

 private:
  std::vector<CSpringKey> Keys;
};

class CSpringStateClipControl : public CSpringStateBaseControl, public CClipBase<CClipKey> {
 public:
  QV_DECLARE_RTTI(rtti::CSpringStateClipControl)

  CSpringStateClipControl() : CClipBase<CClipKey>(this) {}
  // The clip keys and the update type; no children, no flags.
  CSpringStateClipControl(const CSpringStateClipControl& other);
  ~CSpringStateClipControl() override { RemoveAllLayers(false); }

  static Result CreateInstance(CPointer<CBase>& out);

  // The time in the child of clip key k for a time d since the key's start.
  QVTime ToClipLocalTime(QVTime d, const CClipKey& k) const;

  Result EvaluateRts(QVTime time) override;
  QVTime GetLastKeyTime() const override { return GetClipsLastKeyTime(); }
  Result SetControlledObject(CTelra* object) override;
  QV_PROTOCOL(Walks, Clone, CloneMap, CopyTo, Load, LoadLegacy, Resolve, PostLoad, CollectSave, Save, Describe,
              EnumRefs, Memory)
  bool HasCustomData() const override { return !Layers.empty() || CSpringStateBaseControl::HasCustomData(); }

  std::int32_t UpdateType = NORMAL_CLIP;
  std::uint32_t CachedIndex = 0;

 private:
  // Runs the child of clip key i at its local time and answers its state
  // holder (null when the key names no spring-state child).
  Result EvaluateChild(std::size_t i, QVTime t, CSpringStateBaseControl*& child);
  Result LoadChildrenAndKeys(CIoStream& stream, CMemberLink& link);
};

// Enters the creators of the spring classes.
void RegisterPhysicsClasses();

}  // namespace QV
