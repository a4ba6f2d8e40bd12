// The root of every animation control: time stretch and repeat, blending
// inputs, the link to the controlled object and to the next control of its
// chain, the parent controls that hold it, and the evaluation protocol.
//
// World objects (engine_scene) reach the controls of their chains through
// CChainedControl, which this class implements.
#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

#include "qv/control/Time.h"
#include "qv/scene/ChainedControl.h"
#include "qv/scene/Telra.h"
#include "qv/object/Protocol.h"

namespace QV {

class CSpatial;

enum ERepeatType : std::int32_t { RT_CLAMP = 0, RT_WRAP = 1, RT_CYCLE = 2 };

// Shared evaluation-state record handed to the clip and layer machinery.
// Records of different kinds never compare equal.
class ControlState {
 public:
  explicit ControlState(std::uint32_t kind) : Kind(kind) {}
  virtual ~ControlState() = default;
  virtual bool IsSameState(const ControlState* other) const = 0;

  void AddRef() { Count.fetch_add(1, std::memory_order_relaxed); }
  void Release() {
    if (Count.fetch_sub(1, std::memory_order_acq_rel) == 1) delete this;
  }
  std::uint32_t GetKind() const { return Kind; }

 private:
  std::atomic<std::int32_t> Count{1};
  std::uint32_t Kind;
};

class CControl : public CChainedControl {
 public:
  QV_DECLARE_RTTI(rtti::CControl)

  CControl();
  CControl(const CControl& other);
  ~CControl() override;

  // ---- control protocol (slot order)
  virtual void ReservedHook() {}
  virtual Result ApplyRts() { return Active ? QV_OK : QV_NOTHING; }
  virtual Result ApplyData() { return Active ? QV_OK : QV_NOTHING; }
  Result SetControlledObject(CTelra* object) override;
  virtual Result DetachFromObject();
  virtual Result DetachFromObjectIf(const std::function<bool(CControl*)>& predicate);
  virtual QVTime GetLastKeyTime() const = 0;
  virtual Result UpdatePriority() { return QV_NOTHING; }
  // Recomputes Priority for a time at a frame rate (clip controls take the
  // priority of the clip in force).
  virtual Result UpdatePriority(QVTime time, float frameRate) { return UpdatePriority(); }
  // Raises the running depth above the objects the control reads.
  Result ComputeInputRtsDepth(QVTime time, std::int32_t& depth, DepthProbe& probe) override {
    return Active ? QV_OK : QV_NOTHING;
  }
  // Adds the objects the control reads to the update sets.
  Result GatherInputs(UpdateSets& sets, bool onlyMarked) override { return Active ? QV_OK : QV_NOTHING; }
  // Controls are queued for their inputs unless their class says that it
  // reads none.
  bool GathersInputs() const override { return true; }
  bool IsSimulation() const override { return false; }
  virtual bool CanControl(CTelra* object) const { return false; }
  bool IsChangingAt(QVTime time) override { return false; }
  virtual ControlState* GetRtsState() { return nullptr; }
  bool UpdatesWhenInactive() const override { return false; }
  Result WriteDataValue() override { return QV_OK; }
  virtual bool IsDefinedAt(QVTime time) const { return true; }
  virtual Result CollectKeyTimes(QVTime start, QVTime length, std::vector<QVTime>& times,
                                 std::vector<float>& priorities, std::vector<QVTime>& ranges);
  virtual int QueryPriority(QVTime time, QVTime& bestStart, QVTime& end, float& bestPriority);
  virtual bool IsEnabledAt(QVTime time) const { return true; }
  virtual float GetPriorityAt(QVTime time) const { return Priority; }
  virtual Result OnObjectChanged() { return QV_NOTHING; }
  virtual bool GetChannelValue() { return false; }
  virtual void OnTargetUpdated() {}
  virtual void SetChangedForClipLoop(bool changed);
  virtual bool IsChangedForClipLoop() const;
  // Data controls of kind 1 take the activity setter and query of a spatial
  // object here (see CSpatial::BindDataControl); others answer 1.
  Result BindActivity(std::function<Result(bool)> setter, std::function<bool(CBase*)> query) override {
    return QV_NOTHING;
  }

  // ---- world-object protocol
  Result GatherDataUpdate(DataUpdateSet& set, QVTime time, bool force, bool clearDepthDirty,
                          bool onlyMarked) override {
    return Active ? QV_OK : QV_NOTHING;
  }
  Result GatherRtsUpdate(UpdateSets& sets, bool onlyMarked) override { return QV_NOTHING; }
  Result ComputeDataDepth(QVTime time, std::int32_t& depth) override { return Active ? QV_OK : QV_NOTHING; }
  Result UpdateRts(QVTime time) override;
  Result UpdateData(QVTime time) override;
  bool HasDataUpdate() const override { return false; }
  void SetRtsUpToDate(bool upToDate) override;
  bool IsRtsUpToDate() const override;
  void SetDataUpToDate(bool upToDate) override;
  bool IsDataUpToDate() const override;
  void InvalidateUpdate() override;
  bool IsPlayingUpdate() const override { return true; }
  void SetForceUpdate(bool) override {}
  bool IsForceUpdate() const override { return false; }
  bool IsGlobalForceUpdate() const override { return false; }
  Result EvaluateRts(QVTime time) override;
  Result EvaluateData(QVTime time) override;

  // ---- object protocol
  QV_PROTOCOL(Walks, CloneMap, CopyTo, Load, LoadLegacy, Resolve, PostLoad, CollectSave, Save, Describe, EnumRefs, Memory, HasCustom)
  void OnModified(bool modified) override;
  void SetModified(bool modified) override;

  // ---- non-virtual operations
  Result AddParentObject(CControl* parent);
  Result RemoveParentObject(CControl* parent);
  bool HasParentObjects() const override { return !ParentObjects.empty(); }
  CControl* GetTopParentObject() const;
  bool SetValidRelateToBody(bool valid) {
    const bool previous = ValidRelateToBody;
    ValidRelateToBody = valid;
    return previous;
  }
  bool IsTargetWithoutPlayingUpdate() const { return Object != nullptr && !Object->IsPlayingUpdate(); }
  QVTime ToLocalTime(QVTime time, QVTime length, std::int32_t& loopCount) const;

  Result ApplyRtsGuarded() override {
    if (Object == nullptr) return ApplyRts();
    RestoreBlockModifyOnExit guard(Object);
    return ApplyRts();
  }
  Result ApplyDataGuarded() override {
    if (Object == nullptr) return ApplyData();
    RestoreBlockModifyOnExit guard(Object);
    return ApplyData();
  }

  CTelra* GetControlledObject() const override { return Object.Get(); }
  // Called by a dying controlled object, so that a control that outlives it
  // (held elsewhere) does not keep a pointer to it.
  void ForgetControlledObject(const CTelra* owner) override {
    if (Object.Get() == owner) Object.Reset();
  }
  CControl* GetNextControl() const override { return NextControl.Get(); }
  void SetNextControl(CControl* next) { NextControl.Reset(next); }

  // ---- chained-control interface
  CControl* AsControl() override { return this; }
  void SetNextChainedControl(CChainedControl* next) override {
    SetNextControl(next != nullptr ? next->AsControl() : nullptr);
  }
  bool IsActive() const override { return Active; }
  const std::vector<CControl*>& GetParentObjects() const { return ParentObjects; }

  std::int32_t Repeat = RT_CLAMP;
  float Frequency = 1.0f;
  float Weight = 1.0f;
  float Priority = 0.0f;
  bool Active = true;

 protected:
  // The object under the link's next pending id as a T (null for none). An
  // object of another class is not taken: the slot stays null and PostLoad
  // refuses the load.
  template <class T>
  T* ResolveNextReferenceAs(CIoStream& stream, CMemberLink& link) {
    CBase* found = ::QV::ResolveNextReference(stream, link, nullptr);
    T* typed = ObjectCast<T>(found);
    if (found != nullptr && typed == nullptr) RefusedReference = true;
    return typed;
  }
  // Marks the load refused (a reference that does not fit its slot).
  void RefuseReference() { RefusedReference = true; }

  CWatchedPointer<CTelra> Object;  // the controlled object (not counted, turns null when it dies)
  CPointer<CControl> NextControl;
  std::vector<CControl*> ParentObjects;  // not counted
  bool ValidRelateToBody = true;
  bool RefusedReference = false;  // set while resolving, answered by PostLoad
};

}  // namespace QV
