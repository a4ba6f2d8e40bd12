// The record that the spring controls of a character share: the list of
// its controls (parents before children), the chains built from it along
// the node hierarchy, the schedule of the simulation and the active weight
// that the spring-state controls on it write.
#pragma once

#include <cstdint>
#include <vector>

#include "qv/control/Time.h"
#include "qv/object/Handle.h"
#include "qv/object/Protocol.h"
#include "qv/physics/SpringControl.h"
#include "qv/scene/Telra.h"

namespace QV {

// Whether every chain step continues the simulation from the last one
// (true) or restarts the springs (false, the default): with the switch off a
// spring bone shows its basis pose, bent by gravity for angle springs.
void SetContinuousSpringSimulation(bool on);
bool IsContinuousSpringSimulation();

class CSpringData : public CTelra {
 public:
  QV_DECLARE_RTTI(rtti::CSpringData)

  // One control of a chain and the chains of the controls whose nodes are
  // children of its node.
  struct SpringChainNode {
    CWatchedPointer<CSpringControl> Control;
    std::vector<SpringChainNode> Children;
  };

  CSpringData() = default;
  // The same control list and active weight; no chains, a fresh schedule.
  CSpringData(const CSpringData& other);
  ~CSpringData() override = default;

  static Result CreateInstance(CPointer<CBase>& out);

  // Takes the first entry equal to the control out of the list (marking the
  // data modified when there was one) and rebuilds the chains; answers 0.
  Result RemoveControl(CSpringControl* control);
  void RebuildChains();
  // The chain step of the chain whose first control is `control`, at t.
  Result StepChain(CSpringControl* control, QVTime t);
  bool IsChainRoot(const CSpringControl* control) const;

  const std::vector<CWatchedPointer<CSpringControl>>& GetControls() const { return Controls; }
  const std::vector<SpringChainNode>& GetChains() const { return Chains; }
  const std::vector<QVTime>& GetChainTimes() const { return ChainTimes; }
  // The first listed control, or null.
  CSpringControl* FirstControl() const;

  Result GatherRtsUpdate(UpdateSets& sets, bool onlyMarked) override;
  QV_PROTOCOL(Remap, Clone, CopyTo, LoadParts, Resolve, PostLoad, Save, Describe, Memory)
  bool HasCustomData() const override { return !Controls.empty() || CTelra::HasCustomData(); }

  float ActiveWeight = 0.0f;
  bool Initial = false;
  QVTime TimeIntrval = 0;
  std::uint32_t LastIndex = 0;

 private:
  friend class CSpringControl;
  void StepRoot(std::size_t index, QVTime t, bool restart, bool capture);
  void StepChildren(const SpringChainNode& node, bool restart, bool capture, QVTime t);
  SpringChainNode* FindChainNode(const CBase* object);

  std::vector<CWatchedPointer<CSpringControl>> Controls;  // not counted
  std::vector<SpringChainNode> Chains;
  std::vector<QVTime> ChainTimes;
};

}  // namespace QV
