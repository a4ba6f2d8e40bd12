// How the rest of the engine reaches a character's IK manager and its
// bones, and the floor-contact sizes that characterization measures on a
// character and writes into its manager.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "qv/ik/IkMan.h"
#include "qv/scene/Node.h"

namespace QV {

// The manager of a character: its CIkManData record (whose manager may be
// null, which ends the search), else the one the IK solver control of its
// "IKSolverDummy" child refers to. Borrowed.
CIkMan* GetCharacterIkSolver(CNode* character);
// The node "QV_BoneRoot" anywhere below the character (the character
// included), or null.
CNode* FindCharacterBoneRoot(CNode* character);
// The bone of a humanoid id; 49 answers the bone root.
CNode* GetHikBoneNode(CNode* character, std::int32_t hikId);
// The id of the node or of its nearest mapped ancestor below the bone root;
// -1 when none.
std::int32_t FindHikIdAtOrAbove(CNode* character, CNode* node);
// A new manager (axis mode 2) in the slot over the bones' world rotations
// and positions, with its solver character; 0x80000002 when it cannot be
// made (the slot ends empty).
Result CreateCharacterIkMan(CPointer<CIkMan>& slot, const std::vector<CNode*>& bones,
                            const std::vector<std::int32_t>& hikIds);
// The bone nodes below the character's "QV_BoneRoot" child that the solver
// drives: the manager's bones and the unmapped nodes between a bone and its
// nearest mapped ancestor, in tree order. 0x80000005 without bone root.
Result CollectSolverBoneNodes(CNode* character, const CIkMan* manager, std::vector<CNode*>& out);

class CEffectorControl;
// The manager's effector container "EffectorChannel"; 0x80000003 (and
// null) for a null manager or one without it.
Result GetSolverEffectorChannel(CIkMan* manager, CEffectorControl*& out);
Result GetCharacterEffectorChannel(CNode* character, CEffectorControl*& out);
// Calls the callback with the effector ids 0 to 17 in order; the first
// negative answer ends the walk and is the result.
Result ForEachHikEffectorIndex(std::function<Result(std::int32_t effector)> callback);

class CIKSolverControl;
// While it lives, the character's IK solver control and the reference
// controls below the character (through nodes of its CustomID) are off; at
// its end all of them are on again. Nothing is held for a character
// without an active solver control.
class CSuspendIkSolverScope {
 public:
  explicit CSuspendIkSolverScope(CNode* character);
  ~CSuspendIkSolverScope();
  CSuspendIkSolverScope(const CSuspendIkSolverScope&) = delete;
  CSuspendIkSolverScope& operator=(const CSuspendIkSolverScope&) = delete;
  bool IsHolding() const { return static_cast<bool>(Solver); }

 private:
  CPointer<CNode> Character;
  CPointer<CControl> Solver;
  std::vector<CPointer<CControl>> Switched;
};

// ---- floor contacts
// The six foot sizes of the right foot (PT_FootBottomToAnkle ...), from
// the floor dummies (type 0x01000100) or the skinned meshes (types
// 0x01000200, 0x01000400). 1 when the character's type has none or its
// dummies are missing or degenerate; 0x80000000 for a dummy or avatar
// character with a low CustomID byte; 0x80000005 without manager or bone.
Result SetFootFloorContact(CNode* character, bool subtractFloor, bool updateWorld);
// The same for the right hand (PT_HandBottomToWrist ...).
Result SetHandFloorContact(CNode* character, bool updateWorld);

// The sizes from four floor dummies in the limb bone's frame: D2, D3 and D5
// span the sole (palm), D1 is the front point. 1 for D5 equal to D2.
Result SetFootContactFromDummies(CNode* ankle, CNode* d1, CNode* d2, CNode* d3, CNode* d5);
Result SetHandContactFromDummies(CNode* wrist, CNode* d1, CNode* d2, CNode* d3, CNode* d5);

}  // namespace QV
