// Flexible chains and sheets (a strip of cloth, a flag, a tail): mass nodes
// joined by springs, each node belonging to one scene object that a flexi
// control drives.
// - CFlexiData holds the springs and nodes and runs the simulation step: a
//   damped Verlet integration at a fixed step with spring, gravity, wind,
//   consistency and shiver forces. A node of mass 0 is fixed and follows its
//   object; the other nodes are moved by the step.
// - CFlexiControl binds one object to one node. While the class-wide "Play"
//   switch is off every control applies its own local transform; while it
//   is on, the controls of dynamic nodes hand their objects the simulated
//   transforms, the last dynamic control captures the rest pose when play
//   starts and the first one steps the data frame by frame.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "qv/control/RTSControl.h"
#include "qv/effects/ClassicRandom.h"
#include "qv/object/CustomData.h"
#include "qv/object/Handle.h"
#include "qv/object/Protocol.h"
#include "qv/scene/Telra.h"

namespace QV {

class CFlexiData;

// The "Play" switch that every flexi control shares (off at start).
bool IsFlexiPlaying();
void SetFlexiPlaying(bool on);

class CFlexiControl : public CRTSControl {
 public:
  QV_DECLARE_RTTI(rtti::CFlexiControl)

  CFlexiControl() = default;
  // The transform-control part and the shared data; the copy captures its
  // object afresh (MatrixReady false, LastTime 0) and keeps Fixed.
  CFlexiControl(const CFlexiControl& other);
  ~CFlexiControl() override;

  static Result CreateInstance(CPointer<CBase>& out);

  // Replaces the shared data (held counted); null detaches.
  Result SetFlexiData(CFlexiData* data);
  CFlexiData* GetFlexiData() const { return Data[0].Get(); }
  // Takes over the controlled object's local transform and world records
  // as they are.
  void CaptureCurrentWorld();

  Result EvaluateRts(QVTime time) override;
  Result EvaluateData(QVTime) override { return QV_NOTHING; }
  QVTime GetLastKeyTime() const override { return 0; }
  Result ComputeInputRtsDepth(QVTime time, std::int32_t& depth, DepthProbe& probe) override;
  bool IsSimulation() const override { return true; }

  QV_PROTOCOL(Find, Collect, Mark, ClearMarks, CopyClone, CloneMap, CopyTo, LoadParts, Resolve, CollectSave, Save,
              Describe, EnumRefs, Memory)
  bool HasCustomData() const override { return GetFlexiData() != nullptr || CRTSControl::HasCustomData(); }

  bool MatrixReady = false;  // the object's transform was captured since the load, clone or copy
  QVTime LastTime = 0;       // the driving control: the time the data was stepped to
  bool Fixed = false;        // the node has mass 0 (set by the data's classification)

 private:
  void StepData(CFlexiData& data, QVTime time);

  // The shared data, held counted; one slot so that the object walks run
  // over it as over a child list.
  std::array<CPointer<CFlexiData>, 1> Data;
};

class CFlexiData : public CTelra {
 public:
  QV_DECLARE_RTTI(rtti::CFlexiData)

  struct SSpring {
    float RestLength = 0.0f;
    float SpringConstant = 0.0f;  // stored only: the force uses StretchK
    std::uint32_t NodeIndex1 = 0;
    std::uint32_t NodeIndex2 = 0;
    float CurrentLength = 0.0f;
  };

  struct SMassNode {
    float Mass = 0.0f;  // 0: a fixed node
    CVector3<float> Position;
    CVector3<float> Direction;  // the sheet normal at the node
    CVector3<float> PrePosition;
    CVector3<float> Velocity;  // stored only
    CVector3<float> Force;
    CMatrix4<float> InitFlexiMat;  // the object's local matrix when play started
  };

  CFlexiData() = default;
  // Every stored and simulated member; the shiver state and PositionReady
  // start afresh.
  CFlexiData(const CFlexiData& other);

  static Result CreateInstance(CPointer<CBase>& out);

  // The simulation step up to time t (see the source): 1 without moving
  // anything when the chain cannot be simulated or after a reset.
  Result EvaluateRts(QVTime time) override;

  // Sorts the controls into fixed and dynamic ones by their node's mass.
  void ClassifyControls();
  // Node positions from the captured local matrices under the objects'
  // parents, and the rest lengths from them.
  void InitFromControls();
  // Back to the positions of InitFromControls; rest lengths stay.
  void ResetToRestPose();
  // Captures every node object's local matrix and initialises the positions
  // from them; PositionReady is set. Nothing happens when the chain cannot
  // be simulated.
  void StartFromObjects();
  // Whether the tables agree: one bound control per node, spring ends
  // among the nodes, and strides the sheet layout can use.
  bool CanSimulate() const;

  QV_PROTOCOL(Remap, CopyClone, CopyTo, LoadParts, Resolve, Save, Describe, Memory)
  bool HasCustomData() const override { return !FlexiControl.empty() || CTelra::HasCustomData(); }

  std::vector<SSpring> Springs;
  std::vector<SMassNode> Nodes;
  std::vector<CWatchedPointer<CFlexiControl>> FlexiControl;  // one per node, not counted
  float TimeStep = 0.008f;
  std::int32_t NodeMass = 1;
  std::int32_t StretchK = 6500;
  std::int32_t ForceStep = 2;
  std::int32_t Consistency = 0;
  std::int32_t ConsistencyOnRotate = 0;
  std::int32_t Amplitude = 100;
  float Angle = 0.0f;
  bool IsUniformForce = true;
  CVector3<float> WindForce;
  CVector3<float> Gravity{0.0f, 0.0f, -9.8f};
  std::array<std::int32_t, 2> Dimension{0, 0};
  // Runtime state, not stored.
  float LastTime = 0.0f;
  float CurrAmplitude = 0.0f;
  CVector3<float> LastAngle;
  std::vector<CWatchedPointer<CFlexiControl>> FixedFlexiControl;
  std::vector<CWatchedPointer<CFlexiControl>> DynamicFlexiControl;
  float RuntimeAmplitude = 0.0f;
  float RuntimeForceStep = 0.0f;
  float OldAmplitude = 0.0f;
  float OldForceStep = 0.0f;
  float CurrForceStep = 0.0f;
  float Base = 6.2831855f;
  float Offset = 0.0f;
  bool ShiverForward = true;
  bool PositionReady = false;
  CClassicRandom Random;  // the shiver draws

 private:
  void RestPositions(bool fullMatrix);
  void RedrawShiver();
  void SwingShiver();
  void SubStep(CVector3<float>& euler);
  void ComputeNodeDirections();
  CVector3<float> SheetNormal() const;
  void ApplySpringForces();
  void IntegrateNodes(float h, float amplitude, std::int32_t setting);
  void OrientNodes();
  CSpatial* NodeObject(std::size_t i) const;
};

}  // namespace QV
