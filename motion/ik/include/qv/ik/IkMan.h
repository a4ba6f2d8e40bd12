// The IK manager: a character's humanoid bone table, its 180 solver
// properties and switches, the effector and reach records, and the
// character it creates in a solver core; and the custom-data record by
// which a node refers to a manager.
//
// Spaces: the character has Z up, the solver Y up. In axis mode 2 (what
// every creator passes) bone and T-pose matrices are turned into solver
// space on the way in and back on the way out; effectors, reach targets and
// contact floors are converted in every mode.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <utility>
#include <vector>

#include "qv/foundation/Matrix3.h"
#include "qv/foundation/Matrix4.h"
#include "qv/ik/IkRecords.h"
#include "qv/ikserver/HumanCore.h"
#include "qv/object/CustomData.h"
#include "qv/object/Protocol.h"
#include "qv/scene/Node.h"
#include "qv/scene/Telra.h"

namespace QV {

inline constexpr std::uint32_t kIkManPropertyCount = 180;

// Indices of the properties that callers set by number.
enum EIkPropertyIndex : std::int32_t {
  PT_HandBottomToWrist = 24,
  PT_HandMiddleToWrist = 25,
  PT_HandBackToWrist = 26,
  PT_HandFrontToMiddle = 27,
  PT_HandInToWrist = 28,
  PT_HandOutToWrist = 29,
  PT_FootBottomToAnkle = 30,
  PT_FootMiddleToAnkle = 31,
  PT_FootBackToAnkle = 32,
  PT_FootFrontToMiddle = 33,
  PT_FootInToAnkle = 34,
  PT_FootOutToAnkle = 35,
  PT_RealisticShoulder = 36,
  PT_HipsTOffsetZ = 48,
  PT_RollExtractionMode = 49,
  PT_PullIterationCount = 64,
};

// Solver numbers of the switches that have no property index.
inline constexpr std::int32_t kSolverFootContact = 55;
inline constexpr std::int32_t kSolverFootContactAux = 73;
inline constexpr std::int32_t kSolverHandContact = 62;
inline constexpr std::int32_t kSolverHandContactAux = 70;
inline constexpr std::int32_t kSolverCreationSwitch = 127;
inline constexpr std::int32_t kDefaultEffectorFlags = 0x17FFF;

// The default of each property index.
float IkPropertyDefault(std::uint32_t index);
// The solver number of a property index; -1 outside 0 to 179.
std::int32_t IkPropertySolverNumber(std::uint32_t index);

// The axis conversions: M1 into solver space, M2 back, Q1 and Q2 their
// rotations.
const CMatrix4<float>& IkToSolverMatrix();
const CMatrix4<float>& IkFromSolverMatrix();
const CQuaternion<float>& IkToSolverRotation();
const CQuaternion<float>& IkFromSolverRotation();

// The setters' diagnostic lines ("SetProperty:" ...) go to this sink when
// one is set; none is set by default, and nothing is ever written to a file.
void SetIkDiagnosticSink(std::function<void(const char* line)> sink);

namespace rtti {
extern const CRtti CIkMan;
extern const CRtti CIkManData;
}  // namespace rtti

class CIkMan : public CTelra {
 public:
  QV_DECLARE_RTTI(rtti::CIkMan)

  explicit CIkMan(std::int32_t axisMode = 2);
  CIkMan(const CIkMan& other);
  ~CIkMan() override;

  static Result CreateInstance(CPointer<CBase>& out);

  QV_PROTOCOL(Remap, Clone, CopyTo, Load, LoadLegacy, Resolve, CollectSave, Save, Describe, Memory, HasCustom)
  Result GatherRtsUpdate(UpdateSets& sets, bool onlyMarked) override;
  bool PrepareUpdate(QVTime time) override;
  Result EvaluateRts(QVTime time) override;

  // ---- bone table
  // Equal, non-empty counts; 0x80000003 otherwise (nothing changes). The
  // solver character is not touched: release it before, create it after.
  Result SetBoneInfo(const std::vector<CNode*>& bones, const std::vector<std::int32_t>& hikIds,
                     const std::vector<CMatrix4<float>>& tPoses);
  CNode* GetBoneByHikId(std::int32_t hikId) const;
  std::int32_t GetHikIdOfBone(const CBase* bone) const;
  CNode* GetBoneByEffector(std::int32_t effector) const;
  CMatrix4<float> GetTPoseByHikId(std::int32_t hikId) const;
  std::map<std::int32_t, std::pair<CMatrix4<float>, CNode*>> GetHikTPoseTable() const;
  Result RebuildEffectorIndex();
  Result RaiseBoneRtsDepth(QVTime time, std::int32_t& depth);

  const std::vector<CNode*>& GetBones() const { return Bones; }
  const std::vector<std::int32_t>& GetHikIds() const { return HikIds; }
  const std::vector<CMatrix4<float>>& GetTPoses() const { return TPoses; }
  const std::map<std::int32_t, std::int32_t>& GetEffectorIndex() const { return EffectorIndex; }
  const std::vector<CReachData>& GetReachRecords() const { return Reach; }

  // ---- effector and reach records
  Result GetEffectorData(std::uint32_t effector, CEffectorData& out) const;
  Result SetEffectorData(std::uint32_t effector, const CEffectorData& data);
  Result GetReachData(std::int32_t effector, CReachData& out) const;
  Result SetReachData(std::int32_t effector, const CReachData& data);
  Result ResetReachData();

  // ---- properties and switches
  void ResetProperties();
  float GetProperty(std::uint32_t index) const;
  void SetProperty(std::uint32_t index, float value);
  void PushProperty(std::uint32_t index);
  void SetAnkleHeightCompensationMode(std::int32_t mode);
  void SetAnkleProximityCompensationMode(std::int32_t mode);
  void SetHipsHeightCompensationMode(std::int32_t mode);
  void EnableInverseJointElbow(bool on);
  void EnableInverseJointKnee(bool on);
  void SetFootContactEnable(bool on);
  void SetHandContactEnable(bool on);

  // ---- solver bridge
  // 2 without a core; 0x80000003 when a character exists, the table is
  // empty or unusable, or the core refuses a handle (partial handles are
  // released again).
  Result CreateSolverCharacter();
  void ReleaseSolverCharacter();
  bool HasSolverCharacter() const { return Character != nullptr; }
  bool HasSolverCore() const { return Core != nullptr; }
  CHumanCore* GetSolverCore() const { return Core; }
  // Replaces the core (the old one is returned to the server); the solver
  // character must have been released.
  void AttachSolverCore(CHumanCore* core);
  Result PushBonesToSolver();
  void SetSolverBoneTransform(std::int32_t hikId, const CMatrix3<float>& rotation, const CVector3<float>& translation);
  void UpdateEffectorsFromPose();
  void GetSolverEffector(std::int32_t effector, CVector3<float>& position, CQuaternion<float>& rotation);
  // The world position and rotation of an effector (0 to 43) for the bones'
  // current pose: 0x80000003 from 44 on; without a live solver the origin
  // and the identity.
  Result GetEffectorState(std::uint32_t effector, CVector3<float>& position, CQuaternion<float>& rotation);
  Result ApplyEffectorsToSolver();
  CMatrix4<float> GetReachTargetMatrix(std::int32_t effector) const;
  void ApplyReachToSolver(std::int32_t effector, const CReachData& record);
  Result ApplyAllReachData();
  void SetContactFloor(std::int32_t contact, const CVector3<float>& position);
  void SetSolverFootContact(bool on);
  void SetSolverFootContactAux(bool on);
  void SetSolverHandContact(bool on);
  void SetSolverHandContactAux(bool on);
  bool SolveIfNeeded();
  void GetSolvedBoneMatrix(std::int32_t hikId, CMatrix4<float>& out);
  CVector3<float> GetSolvedBonePosition(std::int32_t hikId);
  void RetargetTo(CIkMan& target);
  void SetEffectorSetFlags(std::int32_t flags);

  // ---- the retargeting's view of the bridge
  // A core and a solver character on it.
  bool HasLiveSolver() const { return Core != nullptr && Character != nullptr; }
  // The solver takes the bones' world records as its pose (PushBonesToSolver).
  Result SetInputFromBones();
  // The other manager's solver character takes this one's solved pose
  // (as RetargetTo): bind-relative rotations, the hips carried in the
  // proportion of the legs. Nothing unless both have a live solver on one
  // core.
  void RetargetStateTo(CIkMan& other);
  // The solved world matrix of a humanoid id, back in the character's axes;
  // `out` is left as it is without a live solver.
  void GetHikNodeWorldMatrix(std::int32_t hikId, CMatrix4<float>& out);
  // The same three on poses of their own of the two solver characters
  // (CIkSolverPose), so that threads may retarget frames side by side, each
  // with its own pair: the input is one world matrix per bone of the table
  // (its rotation part and its translation row are taken).
  Result SetInputFromWorld(HikCharacterState pose, const std::vector<CMatrix4<float>>& boneWorld);
  void RetargetStateTo(HikCharacterState pose, CIkMan& other, HikCharacterState otherPose);
  void GetHikNodeWorldMatrix(HikCharacterState pose, std::int32_t hikId, CMatrix4<float>& out);
  void GetHikNodeWorldMatrices(HikCharacterState pose, const std::int32_t* hikIds, CMatrix4<float>* out,
                               std::size_t count);
  // One of the solver-state switches kSolverFootContact, ...Aux,
  // kSolverHandContact, ...Aux; nothing for another number or without a
  // live solver.
  void SetSolverStateFlag(std::int32_t solverNumber, bool on);
  // The recursive mutex of the manager's core; null before the first core
  // reload or without a core.
  std::recursive_mutex* GetCoreMutex() const;
  HikCharacter GetSolverCharacter() const { return Character; }

  // ---- stored state
  std::array<float, kIkManPropertyCount> Properties{};
  bool InverseJointElbow = false;
  bool InverseJointKnee = false;
  bool ExtraSwitch = true;
  std::int32_t AnkleHeightCompensationMode = 1;
  std::int32_t AnkleProximityCompensationMode = 1;
  std::int32_t HipsHeightCompensationMode = 1;
  float ExtraValue = 80.0f;
  bool EnableFootContact = false;
  bool EnableHandContact = false;
  bool NeedToSolve = false;
  std::int32_t AxisMode = 2;

  std::array<CEffectorData, kIkEffectorCount> Effectors{};
  std::array<CVector3<float>, kIkEffectorCount> EffectorTPosePositions{};
  std::array<CQuaternion<float>, kIkEffectorCount> EffectorTPoseRotations{};
  std::array<CMatrix3<float>, kIkEffectorCount> EffectorTPoseRotationMatrices{};

 private:
  Result RemoveTPoseScale();
  Result LoadBody(CIoStream& stream, CMemberLink& link, std::int32_t version, bool legacy);
  CMatrix4<float> ToSolver() const;
  CMatrix4<float> FromSolver() const;

  std::vector<CNode*> Bones;
  std::vector<std::int32_t> HikIds;
  std::vector<CMatrix4<float>> TPoses;
  std::vector<CReachData> Reach;
  std::map<std::int32_t, std::int32_t> EffectorIndex;
  CNode* RootBone = nullptr;

  CHumanCore* Core = nullptr;
  HikCharacter Character = nullptr;
  HikCharacterState CharacterState = nullptr;
  HikEffectorState EffectorState = nullptr;
  HikPropertyState PropertyState = nullptr;
};

// A pose of its own of a manager's solver character (null without a live
// solver), for the time it lives; the manager's solver character must
// outlive it.
class CIkSolverPose {
 public:
  explicit CIkSolverPose(CIkMan& manager);
  ~CIkSolverPose();
  CIkSolverPose(const CIkSolverPose&) = delete;
  CIkSolverPose& operator=(const CIkSolverPose&) = delete;
  HikCharacterState Get() const { return State; }

 private:
  CHumanCore* Core = nullptr;
  HikCharacterState State = nullptr;
};

class CIkManData : public CCustomData {
 public:
  QV_DECLARE_RTTI(rtti::CIkManData)
  CIkManData() = default;
  CIkManData(const CIkManData& other) : CCustomData(other) {}

  QV_PROTOCOL(Find, Collect, Mark, ClearMarks, Clone, CloneMap, CopyTo, Load, Resolve, CollectSave, Save,
              Describe, EnumRefs, Memory, HasCustom)

  CPointer<CIkMan> IkMan;
};

// Detaches every manager that has a solver character, loads `count` cores
// from the library at path (copies named "<title>_<i>" beside it), gives
// each core its recursive mutex and attaches the detached managers again.
// When a copy is missing the managers end without core and solver character.
void ReloadHumanCore(const WString& path, std::int32_t count);

// The creators of the IK classes, by class name.
void RegisterIkClassCreators();

}  // namespace QV
