// The path-follow control: a transform control that moves its object along
// paths. Each key names a path and a position along it (a fraction of the
// path's length); between two keys on one path the object travels along
// it, between keys on different paths it blends from one path point to the
// other, and at keys without a path it returns to its own transform,
// blending over each key's transition length. An offset transform, pushed
// in by the plug-in transform control at the head of this control's own
// chain ("PathChannelOffset"), and a per-axis share ratio adjust the result.
#pragma once

#include <cstdint>
#include <vector>

#include "qv/control/Keys.h"
#include "qv/control/RTSControl.h"
#include "qv/effects/Path.h"
#include "qv/object/Protocol.h"

namespace QV {

class CPathControl : public CRTSControl {
 public:
  QV_DECLARE_RTTI(rtti::CPathControl)

  // Axis codes of AlignAxis and UpAxis.
  enum EAxis : std::int32_t { XAxis = 0, YAxis = 1, ZAxis = 2, NXAxis = 3, NYAxis = 4, NZAxis = 5, NotSet = 6 };

  class CPathKey : public CTransitionKey {
   public:
    const CRtti& GetRtti() const override { return rtti::CPathControlCPathKey; }
    std::int32_t GetClassVersion() const override { return rtti::CPathControlCPathKey.Version(); }
    // Reads the record and queues the path's id with the context.
    Result LoadKey(CIoStream& stream, CMemberLink& link);
    Result Save(CIoStream& stream) const override;
    void DescribeMembers(IMemberVisitor& visitor) override;
    std::uint32_t GetDiskSize() const override { return CTransitionKey::GetDiskSize() + 62; }
    static const TFieldTable<CPathKey>& KeyFields();

    CWatchedPointer<CPath> RefPath;  // not owned; null once it dies
    float PathTime = 0.0f;
    std::int32_t AlignAxis = XAxis;
    std::int32_t UpAxis = NotSet;
    bool Follow = false;
    bool FollowTerrain = false;
    QVTime TransitionLength = 1000;
    std::int32_t TangentLineMode = 1;  // Unify
    std::int32_t TangentInType = 1;    // Linear
    float TangentInAngle = 0.0f;
    float TangentInWeight = 0.0f;
    std::int32_t TangentOutType = 1;
    float TangentOutAngle = 0.0f;
    float TangentOutWeight = 0.0f;
  };

  // The paths of the bracketing keys at the last change check.
  class PathState : public ControlState {
   public:
    static constexpr std::uint32_t kKind = 0x50415448;  // 'PATH'
    PathState(CPath* current, CPath* next) : ControlState(kKind), Current(current), Next(next) {}
    bool IsSameState(const ControlState* other) const override;
    CPath* Current;  // compared, never followed
    CPath* Next;
  };

  CPathControl() { SlaveMode = SM_CURRENT_WORLD; }
  // Keys and share ratio; the offset, the key cache and the remembered
  // paths start afresh.
  CPathControl(const CPathControl& other) : CRTSControl(other), Keys(other.Keys), ShareRatio(other.ShareRatio) {}

  static Result CreateInstance(CPointer<CBase>& out);

  // Inserts a key in time order (a key at an existing time is replaced).
  Result SetKey(const CPathKey& key);
  Result RemoveAllKeys();
  const std::vector<CPathKey>& GetKeys() const { return Keys; }
  // Takes the offset that the plug-in control reports.
  Result SetOffsetLocal(const CTransform<float>& offset, const CMatrix3<float>&, const CMatrix3<float>&,
                        const CMatrix4<float>&);
  // Installs SetOffsetLocal into the plug-in transform control at the head
  // of this control's own chain, when there is one.
  void BindOffsetCallback();

  // ---- control protocol
  QVTime GetLastKeyTime() const override { return Keys.empty() ? 0 : Keys.back().Time; }
  Result EvaluateRts(QVTime time) override;
  Result ComputeInputRtsDepth(QVTime time, std::int32_t& depth, DepthProbe& probe) override;
  Result GatherInputs(UpdateSets& sets, bool onlyMarked) override;
  bool IsChangingAt(QVTime time) override;
  ControlState* GetRtsState() override;
  void SetChangedForClipLoop(bool changed) override;

  // ---- object protocol
  QV_PROTOCOL(Remap, Clone, CloneMap, CopyTo, LoadParts, Resolve, PostLoad, Save, Describe, Memory)
  bool HasCustomData() const override { return !Keys.empty() || CRTSControl::HasCustomData(); }

  std::vector<CPathKey> Keys;
  CVector3<float> ShareRatio = CVector3<float>(1, 1, 1);
  CTransform<float> OffsetLocal = CTransform<float>::Identity();
  std::uint32_t LastIndex = 0;

 private:
  struct Side {
    CVector3<float> Position;
    CQuaternion<float> Rotation;
  };
  Result PathSide(const CPathKey& key, float fraction, const CSpatial& object, Side& out) const;
  Result LoadKeyList(CIoStream& stream, CMemberLink& link);
  Result LoadOldKeys(CIoStream& stream, CMemberLink& link);

  CWatchedPointer<CPath> CurrentPath;
  CWatchedPointer<CPath> NextPath;
};

}  // namespace QV
