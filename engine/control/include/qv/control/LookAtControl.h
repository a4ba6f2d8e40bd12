// A transform control that turns its object so that a local axis points at
// a target, with limits, blended between keys, and an aim solver with a
// basic (turn then tilt) and a reference-up method.
#pragma once

#include "qv/control/Keys.h"
#include "qv/control/RTSControl.h"
#include "qv/object/Protocol.h"

namespace QV {

class CLookAtControl : public CRTSControl {
 public:
  QV_DECLARE_RTTI(rtti::CLookAtControl)

  class CLookKey : public CTransitionKey {
   public:
    const CRtti& GetRtti() const override { return rtti::CLookAtControlCLookKey; }
    std::int32_t GetClassVersion() const override { return rtti::CLookAtControlCLookKey.Version(); }
    Result LoadKey(CIoStream& stream, CMemberLink& link);
    Result Save(CIoStream& stream) const override;
    void DescribeMembers(IMemberVisitor& visitor) override;
    std::uint32_t GetDiskSize() const override { return 28 + 88; }

    CVector3<float> LookDir;
    CVector3<float> UpDir;
    CQuaternion<float> Offset;
    float Weight = 0.0f;
    float Left = 6.2831855f;
    float Right = 6.2831855f;
    float Up = 6.2831855f;
    float Down = 6.2831855f;
    CWatchedPointer<CSpatial> TargetObject;  // not owned; null once it dies
    CWatchedPointer<CSpatial> RefObject;     // not owned; null once it dies
    QVTime TransitionRange = 1200;
  };

  CLookAtControl() { SlaveMode = SM_CURRENT_WORLD; }
  CLookAtControl(const CLookAtControl& other);

  Result SetKey(const CLookKey& key);
  Result RemoveAllKeys();
  Result PrepareKeysAt(QVTime time);
  // The aim rotation of a key: 1 and the identity without a target.
  Result ComputeAim(std::size_t index, CQuaternion<float>& out) const;
  Result SetOffset(const CVector3<float>& translation, const CQuaternion<float>& rotation);
  std::vector<CLookKey>& MutableKeys() { return Keys; }

  QVTime GetLastKeyTime() const override { return Keys.empty() ? 0 : Keys.back().Time; }
  Result EvaluateRts(QVTime time) override;
  Result ComputeInputRtsDepth(QVTime time, std::int32_t& depth, DepthProbe& probe) override;
  Result GatherInputs(UpdateSets& sets, bool onlyMarked) override;
  bool IsChangingAt(QVTime time) override;
  bool UpdatesWhenInactive() const override { return true; }
  void SetChangedForClipLoop(bool changed) override;
  // A constraint offset control bound to this control gets SetOffset as its
  // offset callback.
  Result BindDataControl(CTelra* object) override;

  QV_PROTOCOL(Remap, Clone, CopyTo, LoadParts, Resolve, Save, Describe, Memory)
  bool HasCustomData() const override { return !Keys.empty() || CRTSControl::HasCustomData(); }

  static Result CreateInstance(CPointer<CBase>& out);

  CVector3<float> BasicAxis = CVector3<float>(0, 0, 1);
  CWatchedPointer<CSpatial> PrimaryTarget;
  CWatchedPointer<CSpatial> PrimaryReference;
  CWatchedPointer<CSpatial> SecondaryTarget;
  CWatchedPointer<CSpatial> SecondaryReference;
  QVTime CachedTime = -1;
  std::int32_t PrimaryIndex = -1;
  std::int32_t SecondaryIndex = -1;
  float BlendWeight = -1.0f;
  CVector3<float> OffsetTranslation;
  CQuaternion<float> OffsetRotation;

 private:
  Result LoadKeys(CIoStream& stream, CMemberLink& link, std::int32_t version);
  // The separate runs of the layouts 2.01 to 2.03.
  Result LoadSeparateRuns(CIoStream& stream, CMemberLink& link, std::int32_t version);
  // Keys of layouts before 2.06 to fades of their own ranges.
  void RebuildLegacyFades();
  std::vector<CLookKey> Keys;
};

}  // namespace QV
