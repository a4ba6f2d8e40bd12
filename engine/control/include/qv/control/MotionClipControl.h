// The transform control that plays the motions of a character's bones:
// motion clip keys place source transform controls on the timeline, and
// consecutive clips blend through the windows each key carries before its
// start and after its end. A looping motion can carry its root forward from
// pass to pass.
#pragma once

#include "qv/control/Clip.h"
#include "qv/control/RTSControl.h"
#include "qv/object/Protocol.h"

namespace QV {

enum EClipBlend : std::int32_t {
  CB_NO_KEYS = 0,
  CB_BEFORE_FIRST = 1,
  CB_AFTER_LAST = 2,
  CB_SINGLE = 3,
  CB_FADE_IN = 4,   // q fades in over p through q's forward window
  CB_FADE_OUT = 5,  // p fades out into q
};

// Key search by halving over motion keys, with the answers of the key
// search (EKeySearch); `cached` is the starting index and the result.
std::int32_t BisectKeyIndexAtTime(QVTime a, const std::vector<CMotionClipKey>& keys, std::uint32_t& cached,
                                  float& f, std::uint32_t& lo, std::uint32_t& hi);

// The blend windows of a clip part of motion keys (owner-local times of key
// i), shared by every control that plays motion clips.
class CMotionClipWindows {
 public:
  explicit CMotionClipWindows(const CClipBase<CMotionClipKey>& clip) : Clip(clip) {}
  // All passes of the clip in owner ticks.
  QVTime GetClipDuration(std::size_t i) const;
  QVTime GetClipFadeOutEnd(std::size_t i) const;
  QVTime GetClipFadeInStart(std::size_t j) const;
  QVTime GetClipFadeInEnd(std::size_t j) const;
  QVTime GetClipFadeOutStart(std::size_t i) const;
  // The clips in force at local time a and the weight w of q against p.
  std::int32_t FindClipBlend(QVTime a, std::uint32_t& p, std::uint32_t& q, float& w) const;

 private:
  const CClipBase<CMotionClipKey>& Clip;
};

class CMotionClipControl : public CRTSControl, public CClipBase<CMotionClipKey> {
 public:
  QV_DECLARE_RTTI(rtti::CMotionClipControl)

  CMotionClipControl() : CClipBase<CMotionClipKey>(this) {}
  CMotionClipControl(const CMotionClipControl& other);
  ~CMotionClipControl() override;

  void SetSingleClip(std::uint32_t index) {
    UseSingleClip = true;
    SingleClipIndex = index;
  }
  void ClearSingleClip() { UseSingleClip = false; }

  // ---- blend windows (owner-local times) of key i
  CMotionClipWindows Windows() const { return CMotionClipWindows(*this); }
  QVTime GetClipDuration(std::size_t i) const { return Windows().GetClipDuration(i); }
  QVTime GetClipFadeOutEnd(std::size_t i) const { return Windows().GetClipFadeOutEnd(i); }
  QVTime GetClipFadeInStart(std::size_t j) const { return Windows().GetClipFadeInStart(j); }
  QVTime GetClipFadeInEnd(std::size_t j) const { return Windows().GetClipFadeInEnd(j); }
  QVTime GetClipFadeOutStart(std::size_t i) const { return Windows().GetClipFadeOutStart(i); }
  std::int32_t FindClipBlend(QVTime a, std::uint32_t& p, std::uint32_t& q, float& w) const {
    return Windows().FindClipBlend(a, p, q, w);
  }

  // Brings the source of key k up to date at relative time r (local time
  // `local`); x is the loop position used by the root carry (1 without it).
  Result EvaluateClip(CMotionClipKey& k, CRTSControl& source, QVTime r, QVTime local, float& x);
  // The per-pass root translation and rotation of a looping source.
  Result ComputeLoopOffset(CMotionClipKey& k, CRTSControl& source);
  CTransform<float> GetLoopedTransform(const CRTSControl& source, const CMotionClipKey& k, float x) const;
  void ApplyClipTransform(const CRTSControl& source, const CMotionClipKey& k, float x);

  // ---- control protocol
  Result SetControlledObject(CTelra* object) override;
  QVTime GetLastKeyTime() const override { return GetClipsLastKeyTime(); }
  Result EvaluateRts(QVTime time) override;

  // ---- object protocol
  QV_PROTOCOL(Find, Collect, Mark, ClearMarks, Clone, CloneMap, CopyTo, Load, Resolve, PostLoad, CollectSave, Save, Describe, EnumRefs, Memory)
  bool HasCustomData() const override { return !Layers.empty() || CRTSControl::HasCustomData(); }

  static Result CreateInstance(CPointer<CBase>& out);

  bool UseSingleClip = false;
  std::uint32_t SingleClipIndex = 0;
  bool HoldObjectTransform = false;

 private:
  CRTSControl* RtsSourceOf(std::size_t index) const;
  // Evaluates key i and answers its looped transform in `out`.
  Result EvaluateKey(std::size_t i, QVTime local, QVTime relative, CRTSControl*& source, float& x);
};

}  // namespace QV
