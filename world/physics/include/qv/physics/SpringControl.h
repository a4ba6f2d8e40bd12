// Spring bones: the transform control that hands a bone a blend of its own
// local transform and a simulated one, moved by a damped position spring or
// a rotational spring that follows the bone's animated pose. The controls of
// one character share a spring data (qv/physics/SpringData.h), which orders
// them into chains and steps a whole chain at once.
#pragma once

#include <array>
#include <cstdint>

#include "qv/control/RTSControl.h"
#include "qv/object/Protocol.h"

namespace QV {

class CSpringData;

enum ESpringType : std::int32_t { ST_Position = 0, ST_Angle = 1 };

// The nine simulation parameters, stored as one 36-byte block.
struct SpringParameters {
  float Gravity = 0.4f;
  float MaxLength = 250.0f;
  float K = 2000.0f;
  float Damp = 2500.0f;
  float Mass = 2500.0f;
  float MaxSpeed = 0.0f;
  float fNotUsed = 0.0f;
  std::int32_t nMoveActivity = 1;
  std::int32_t SpringType = ST_Position;
};

// The parameters the converter gives every new spring bone.
inline constexpr SpringParameters kConverterSpringParameters{};

class CSpringControl : public CRTSControl {
 public:
  QV_DECLARE_RTTI(rtti::CSpringControl)

  CSpringControl();
  // The parameters, ratios, simulated state and blend weight; no spring data.
  CSpringControl(const CSpringControl& other);
  // Leaves the spring data's list, so that the list never keeps a control
  // that is gone.
  ~CSpringControl() override;

  static Result CreateInstance(CPointer<CBase>& out);

  // Attaches the control to a spring data (null detaches it): the data's
  // list keeps every control ahead of the controls below its node. 1 when
  // the data is already this control's.
  Result SetSpringData(CSpringData* data);
  CSpringData* GetSpringData() const { return Data[0].Get(); }

  // Copies the nine parameters and marks the control modified; ratios and
  // simulated state stay.
  void SetSpringParameters(const SpringParameters& p);
  SpringParameters GetSpringParameters() const { return Parameters; }

  // One simulation step (called by the spring data's chain step). target is
  // the bone's basis position under the given parent world records.
  void StepPositionSpring(QVTime time, const CVector3<float>& target, const CMatrix3<float>& parentScale,
                          const CMatrix3<float>& parentRotate, const CMatrix4<float>& parentWorld, bool restart,
                          bool capture);
  void StepAngleSpring(QVTime time, const CVector3<float>& target, const CMatrix3<float>& parentScale,
                       const CMatrix3<float>& parentRotate, const CMatrix4<float>& parentWorld, bool restart,
                       bool capture);
  // Bends t towards world -Z by gravity, about the parent's position.
  void ApplyGravityBend(CTransform<float>& t, const CVector3<float>& target, const CMatrix3<float>& parentRotate,
                        const CMatrix4<float>& parentWorld) const;

  Result EvaluateRts(QVTime time) override;
  QVTime GetLastKeyTime() const override { return 0; }
  Result GatherInputs(UpdateSets& sets, bool onlyMarked) override;
  bool IsSimulation() const override { return true; }

  QV_PROTOCOL(Find, Collect, Mark, ClearMarks, Clone, CloneMap, CopyTo, LoadParts, Resolve, CollectSave, Save,
              Describe, EnumRefs, Memory)
  bool HasCustomData() const override { return GetSpringData() != nullptr || CRTSControl::HasCustomData(); }

  SpringParameters Parameters;
  float SpringRatio = 1.0f;
  float DampRatio = 1.0f;
  float MassRatio = 1.0f;
  CVector3<float> Fs;
  CVector3<float> Fd;
  CVector3<float> vVelocity;
  CVector3<float> vTarget;
  CVector3<float> a;
  CVector3<float> vPrePos;
  CTransform<float> Simulated = CTransform<float>::Identity();
  float BlendWeight = 0.0f;

 private:
  // The world records of the simulated transform under the given parent.
  void UpdateWorldFromSimulated(const CMatrix3<float>& parentScale, const CMatrix3<float>& parentRotate,
                                const CMatrix4<float>& parentWorld);
  // The time step of the spring data in simulation units.
  float StepLength() const;
  void CopySimulationFrom(const CSpringControl& other);

  // The shared data, held counted; one slot so that the object walks run
  // over it as over a child list.
  std::array<CPointer<CSpringData>, 1> Data;
};

}  // namespace QV
