// The soft-body clip control: plays recorded soft-body vertex sets of other
// soft-body controls on a timeline of clip keys, cross-fading between clips
// and, on a skinned mesh, fading the soft data in and out of the deformed
// positions. The transform pass tells the mesh's deformers how much of the
// update the soft data covers.
#pragma once

#include <cstdint>
#include <vector>

#include "qv/control/AttributeFamilyControls.h"
#include "qv/control/Clip.h"
#include "qv/control/RTSClipControl.h"
#include "qv/object/Protocol.h"

namespace QV {

class CGeometry;

// Ticks over which a clip fades out to the deformed positions after its end.
inline constexpr QVTime kSoftClipFadeTicks = 1200;

// How much of a geometry's update the soft data provides.
enum ESoftCoverage : std::int32_t {
  SOFT_COVERAGE_NONE = 0,     // no data: the deformers run as usual
  SOFT_COVERAGE_BLEND = 1,    // blended with the deformed positions
  SOFT_COVERAGE_REPLACE = 2,  // replaces them: the deformers are skipped
};

class CPhysicsSoftClipControl : public CPhysicsSoftBaseControl, public CClipBase<CClipKey> {
 public:
  QV_DECLARE_RTTI(rtti::CPhysicsSoftClipControl)

  CPhysicsSoftClipControl() : CClipBase<CClipKey>(this) {}
  // The soft-body base part, the clip keys and the update type; no layered
  // controls, no flags, the last key index 0.
  CPhysicsSoftClipControl(const CPhysicsSoftClipControl& other);
  ~CPhysicsSoftClipControl() override { RemoveAllLayers(false); }

  static Result CreateInstance(CPointer<CBase>& out);

  // Appends a layered soft-body control with its "Control Static" flag.
  Result AddLayer(CPhysicsSoftBaseControl* control, bool isStatic);
  // Replaces the layered control at an index.
  Result ReplaceLayer(std::size_t index, CPhysicsSoftBaseControl* control);
  // Layers are only appended.
  Result InsertLayer(std::size_t, CPhysicsSoftBaseControl*) { return QV_E_INVALID_ARG; }

  // The share of the update the soft data covers at t (see ESoftCoverage).
  std::int32_t CoverageAt(QVTime t) const;

  Result EvaluateRts(QVTime time) override;
  Result EvaluateData(QVTime time) override;
  QVTime GetLastKeyTime() const override { return 0; }
  Result SetControlledObject(CTelra* object) override;
  QV_PROTOCOL(Walks, Clone, CloneMap, CopyTo, Load, LoadLegacy, Resolve, PostLoad, CollectSave, Save,
              Describe, EnumRefs, Memory)
  bool HasCustomData() const override { return !Layers.empty() || CPhysicsSoftBaseControl::HasCustomData(); }

  std::int32_t UpdateType = NORMAL_CLIP;
  std::uint32_t LastClipKeyIndex = 0;

 private:
  CGeometry* Geometry() const;
  // The soft-body control a key plays, or null.
  CPhysicsSoftBaseControl* LayerOf(const CClipKey& k) const;
  // Runs the key's control at d ticks after the key's start; answers the
  // control's result, `out` the control (null when the key plays none).
  Result RunKey(const CClipKey& k, QVTime d, CPhysicsSoftBaseControl*& out);
  Result CopyFrom(const CPhysicsSoftBaseControl* c);
  // out = x + w (y - x) per vertex; no data when a source holds another
  // number of positions than this control.
  Result Blend(const CVector3<float>* x, std::size_t nx, const CVector3<float>* y, std::size_t ny, float w);
  Result BlendWithGeometry(CGeometry& g, const CPhysicsSoftBaseControl* c, bool fromGeometry, float w);
  Result LoadClipRecord(CIoStream& stream, CMemberLink& link);
};

// Enters the creators of the soft-body classes.
void RegisterSoftBodyClasses();

}  // namespace QV
