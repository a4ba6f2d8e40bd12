// The effector clip control: one effector's motion as a sequence of clips
// of other effector controls on the time line, blended across their
// transition windows, and the process-wide switch that makes every clip
// evaluate fully while motions are sampled.
#pragma once

#include <cstdint>
#include <functional>

#include "qv/control/Clip.h"
#include "qv/control/MotionClipControl.h"
#include "qv/ik/EffectorControls.h"

namespace QV {

// Stores the switch and answers its previous value.
std::uint8_t SetEffectorClipEvaluationSwitch(std::uint8_t on);
std::uint8_t GetEffectorClipEvaluationSwitch();

class CEffectorClipControl : public CEffectorBaseControl {
 public:
  QV_DECLARE_RTTI(rtti::CEffectorClipControl)
  CEffectorClipControl() = default;
  // The base part and the clip keys; no sources.
  CEffectorClipControl(const CEffectorClipControl& o) : CEffectorBaseControl(o) { Clip.Keys = o.Clip.Keys; }
  ~CEffectorClipControl() override;

  QV_PROTOCOL(Find, Collect, Mark, ClearMarks, Clone, CloneMap, CopyTo, Load, Resolve, PostLoad, CollectSave, Save,
              Describe, EnumRefs, Memory, HasCustom)
  Result EvaluateRts(QVTime time) override;
  Result SetControlledObject(CTelra* object) override;
  QVTime GetLastKeyTime() const override { return Clip.GetClipsLastKeyTime(); }
  void SetEffector(std::int32_t effector) override;

  // Adds a source with its "Control Static" flag (see the clip template).
  Result AddClip(CEffectorBaseControl* source, bool isStatic) { return Clip.AddClip(source, isStatic); }
  Result SetMotionClipKey(const CMotionClipKey& key) { return Clip.SetMotionClipKey(key); }

  CClipBase<CMotionClipKey> Clip{this};

 private:
  CEffectorBaseControl* SourceOf(std::uint32_t key) const;
  // The source of key k brought up to date at clip-local time x.
  Result EvaluateSource(CEffectorBaseControl& source, std::uint32_t k, QVTime x);
  // The record of the early test: the sources' third layers; false when a
  // source has no such layer (the clip is then evaluated fully).
  bool EvaluateThirdLayers(std::int32_t code, std::uint32_t p, std::uint32_t q, QVTime xp, QVTime xq, float w,
                           Result& failure);
  void ApplyAnkleRule(std::uint32_t q);
};

class CNode;
// Calls the callback with the effector clip control of each effector id 0
// to 17 of the character's effector channel (null where a slot holds none
// or another class); a negative answer ends the walk and is the result.
// 0x80000003 without manager or effector channel.
Result ForEachHikEffector(CNode* character, std::function<Result(CEffectorClipControl*)> callback);

}  // namespace QV
