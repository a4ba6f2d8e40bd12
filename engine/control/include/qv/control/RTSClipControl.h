// A transform control that plays clips of other transform controls: the
// clip in force is mapped into its source, which evaluates and hands over
// its transform; before the next clip starts the two cross-fade.
#pragma once

#include "qv/control/Clip.h"
#include "qv/control/RTSControl.h"
#include "qv/object/Protocol.h"

namespace QV {

enum EClipUpdateType : std::int32_t { NORMAL_CLIP = 0, SINGLE_FRAME_TO_KEY = 1 };

class CRTSClipControl : public CRTSControl, public CClipBase<CClipKey> {
 public:
  QV_DECLARE_RTTI(rtti::CRTSClipControl)

  CRTSClipControl() : CClipBase<CClipKey>(this) {}
  CRTSClipControl(const CRTSClipControl& other);
  ~CRTSClipControl() override;

  // The state record of IsChangingAt: the state records of the current
  // source and, during a cross-fade, of the next one.
  class RtsState : public ControlState {
   public:
    static constexpr std::uint32_t kKind = 0x52545343;  // 'RTSC'
    RtsState(ControlState* current, ControlState* next) : ControlState(kKind), Current(current), Next(next) {}
    ~RtsState() override {
      if (Current) Current->Release();
      if (Next) Next->Release();
    }
    bool IsSameState(const ControlState* other) const override;
    ControlState* Current;  // counted
    ControlState* Next;     // counted
  };

  // Appends the key times of the clips in [start, start + length] with their
  // priorities and transition ranges, in owner-local time.
  virtual void CollectClipPriorityKeys(QVTime start, float frameRate, QVTime length, std::vector<QVTime>& times,
                                       std::vector<float>& priorities, std::vector<QVTime>& ranges);
  // Sets the local transform to the blend of two transforms.
  virtual void BlendTransforms(float w, const CTransform<float>& a, const CTransform<float>& b);
  // The priority claim of key i at clip-local time a (see QueryPriority).
  int QueryClipPriority(QVTime a, std::uint32_t i, QVTime& from, QVTime& until, float& p);
  // Where the pass that holds time a (inside the clip of k) starts.
  QVTime GetLoopStartOffset(QVTime a, const CClipKey& k) const;
  // Finds the clip in force and the source times at a time.
  void UpdateClipState(QVTime time);

  // ---- control protocol
  Result SetControlledObject(CTelra* object) override;
  QVTime GetLastKeyTime() const override { return GetClipsLastKeyTime(); }
  Result EvaluateRts(QVTime time) override;
  Result UpdatePriority(QVTime time, float frameRate) override;
  Result ComputeInputRtsDepth(QVTime time, std::int32_t& depth, DepthProbe& probe) override;
  ControlState* GetRtsState() override;
  int QueryPriority(QVTime time, QVTime& from, QVTime& until, float& priority) override;
  void SetModified(bool modified) override;
  Result GatherInputs(UpdateSets& sets, bool onlyMarked) override;
  bool IsChangingAt(QVTime time) override;
  float GetPriorityAt(QVTime time) const override;
  bool IsEnabledAt(QVTime time) const override;
  void SetChangedForClipLoop(bool changed) override;
  bool IsChangedForClipLoop() const override;

  // ---- object protocol
  QV_PROTOCOL(Walks, Clone, CloneMap, CopyTo, LoadParts, Resolve, PostLoad, CollectSave, Save, Describe, EnumRefs, Memory)
  bool HasCustomData() const override { return !Layers.empty() || CRTSControl::HasCustomData(); }

  static Result CreateInstance(CPointer<CBase>& out);

  std::int32_t UpdateType = NORMAL_CLIP;
  std::uint32_t LastIndex = 0;
  std::uint32_t NextIndex = 0;
  std::int32_t ClipMode = 0;
  QVTime CurrentSourceTime = 0;
  QVTime NextSourceTime = 0;
  QVTime TransitionRemaining = 0;
  QVTime TransitionLength = 0;

  // State record of the last IsChangingAt (counted), or null.
  RtsState* State = nullptr;

 private:
  void ReleaseState() {
    if (State) State->Release();
    State = nullptr;
  }
  Result LoadOlderClipPart(CIoStream& stream, CMemberLink& link, std::int32_t version);
  CRTSControl* RtsSourceOf(std::uint32_t index) const;
  bool InTransition() const {
    return LastIndex != NextIndex && TransitionRemaining > 0 && TransitionRemaining <= TransitionLength;
  }
  bool SingleNext() const { return LastIndex != NextIndex && TransitionRemaining == 0; }
  void TakeSticky(const CRTSControl& source, QVTime shift);
};

}  // namespace QV
