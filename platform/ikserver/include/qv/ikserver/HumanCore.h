// The humanoid IK solver: a server that hands out solver cores, and the
// call surface of a core. A core keeps no state of its own besides what its
// handles own, so any number of cores may live side by side in one process.
//
// Conventions of every call:
// - Handles are opaque; a core accepts only handles it made itself, and a
//   null handle makes a call do nothing (or answer null, 0 or false).
// - Matrices are 4x4 floats, row vectors (p' = p * M), translation in row 3,
//   in solver space: Y up.
// - Bones are named by their humanoid id (1 to 171), effectors by their
//   effector id (0 to 43), properties by the solver's property number.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "qv/foundation/Result.h"
#include "qv/foundation/WString.h"

namespace QV {

struct HikMatrix {
  float m[4][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};
};

using HikCharacter = void*;
using HikCharacterState = void*;
using HikEffectorState = void*;
using HikPropertyState = void*;

inline constexpr std::int32_t kHikFlagCount = 172;
inline constexpr std::int32_t kHikEffectorSlots = 44;
// Property numbers run 0 to kHikPropertyNumbers - 1.
inline constexpr std::int32_t kHikPropertyNumbers = 208;

// Bits of the effector-set flags (SetEffectorFlags). A solve moves only the
// groups whose bit is set; the other bones keep their pushed pose.
enum EHikEffectorFlag : std::int32_t {
  HEF_Hips = 0x1,          // the hips may translate and turn
  HEF_LeftLeg = 0x2,
  HEF_RightLeg = 0x4,
  HEF_LeftArm = 0x8,
  HEF_RightArm = 0x10,
  HEF_Spine = 0x20,
  HEF_Neck = 0x40,         // neck and head
  HEF_LeftHand = 0x80,     // wrist rotation and fingers
  HEF_RightHand = 0x100,
  HEF_LeftFoot = 0x200,    // ankle rotation and toes
  HEF_RightFoot = 0x400,
  HEF_Collars = 0x800,
  HEF_Pull = 0x1000,       // pull moves the body towards the effectors
  HEF_Contacts = 0x2000,   // floor contacts
  HEF_Roll = 0x4000,       // roll bones share the twist of their limb
  HEF_Retarget = 0x10000,  // retargeting may move the hips in height
  HEF_All = 0x17FFF,
};

class CHumanCore {
 public:
  virtual ~CHumanCore() = default;

  // Character definition: flags[h] != 0 for every humanoid id h the
  // character has (null on a null or all-zero table).
  virtual HikCharacter CreateCharacter(const std::int32_t flags[kHikFlagCount]) = 0;
  virtual void SetBindTransform(HikCharacter character, std::int32_t hikId, const HikMatrix& m) = 0;
  virtual void FinishCharacter(HikCharacter character) = 0;
  virtual HikCharacterState CreateCharacterState(HikCharacter character) = 0;
  virtual HikEffectorState CreateEffectorState() = 0;
  virtual HikPropertyState CreatePropertyState() = 0;
  virtual void DestroyCharacter(HikCharacter character) = 0;
  virtual void DestroyCharacterState(HikCharacterState state) = 0;
  virtual void DestroyPropertyState(HikPropertyState state) = 0;
  virtual void DestroyEffectorState(HikEffectorState state) = 0;

  // Properties and switches.
  virtual void SetPropertyMode(HikPropertyState state, std::int32_t number, std::int32_t mode) = 0;
  virtual void SetEffectorFlags(HikEffectorState state, std::int32_t flags) = 0;
  // 0 and 1 the knees, 2 and 3 the elbows: the joint bends the other way.
  virtual void SetInverseJoint(HikCharacter character, std::int32_t joint, bool on) = 0;
  virtual void SetPropertyValue(HikPropertyState state, std::int32_t number, float value) = 0;
  // 0 left hand, 1 right hand, 2 left foot, 3 right foot: row 1 is the
  // floor's up direction, row 3 a point of the floor.
  virtual void SetContactFloor(HikEffectorState state, std::int32_t contact, const HikMatrix& m) = 0;

  // Pose: global transform of each bone.
  virtual void SetNodeTransform(HikCharacter character, HikCharacterState state, std::int32_t hikId,
                                const HikMatrix& m) = 0;
  virtual void GetNodeTransform(HikCharacter character, HikCharacterState state, std::int32_t hikId,
                                HikMatrix& out) = 0;
  // The same for `count` bones at once (a core may check the handles once
  // for all of them); by default one call per bone.
  virtual void SetNodeTransforms(HikCharacter character, HikCharacterState state, const std::int32_t* hikIds,
                                 const HikMatrix* m, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) SetNodeTransform(character, state, hikIds[i], m[i]);
  }
  virtual void GetNodeTransforms(HikCharacter character, HikCharacterState state, const std::int32_t* hikIds,
                                 HikMatrix* out, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) GetNodeTransform(character, state, hikIds[i], out[i]);
  }
  // Effectors at the pose: each effector takes its bone's global transform.
  virtual void ComputeEffectors(HikCharacter character, HikEffectorState effectors, HikCharacterState state,
                                HikPropertyState properties) = 0;

  // Effector weights, normally 0 to 1.
  virtual void SetReachTranslation(HikEffectorState state, std::int32_t effector, float weight) = 0;
  virtual void SetReachRotation(HikEffectorState state, std::int32_t effector, float weight) = 0;
  virtual void SetPull(HikEffectorState state, std::int32_t effector, float weight) = 0;
  virtual void SetResist(HikEffectorState state, std::int32_t effector, float weight) = 0;
  // t = (x, y, z, 1), q = (x, y, z, w), s = scale (ignored).
  virtual void SetEffectorTransform(HikCharacter character, std::int32_t effector, HikEffectorState state,
                                    const float t[4], const float q[4], const float s[4]) = 0;
  virtual void GetEffectorTransform(HikCharacter character, std::int32_t effector, HikEffectorState state,
                                    HikMatrix& out) = 0;
  virtual std::int32_t GetPropertyMode(HikPropertyState state, std::int32_t number) = 0;

  // The pose reaching for the effectors, into the character state.
  virtual void Solve(HikCharacter character, HikCharacterState state, HikEffectorState effectors,
                     HikPropertyState properties) = 0;
  // The target's pose from the source's: rotations relative to the bind
  // pose carry over, the hips move in proportion to the legs.
  virtual void SolveFromSource(HikCharacter target, HikCharacterState targetState, HikCharacter source,
                               HikCharacterState sourceState, HikEffectorState targetEffectors,
                               HikPropertyState targetProperties, HikPropertyState sourceProperties) = 0;
};

// A core that stores poses and effectors and leaves every solve to the
// pose it was given (retargeting copies bind-relative rotations).
std::unique_ptr<CHumanCore> CreateStorageCore();
// The full-body solver.
std::unique_ptr<CHumanCore> CreateSolverCore();
// A core that writes one line per call to `log` (the call's name and its
// arguments, matrices by their translation row) and passes the call on to
// `inner`.
std::unique_ptr<CHumanCore> CreateRecordingCore(std::function<void(const std::string& line)> log,
                                                std::unique_ptr<CHumanCore> inner);

// The server: the cores loaded by Initialize, handed out one per manager.
class CHumanServer {
 public:
  using CoreFactory = std::function<std::unique_ptr<CHumanCore>(const WString& path, std::int32_t index)>;

  // Loads core `index` from the core library at path (one in-process core;
  // the library file itself is not opened). Index 0 starts a new set of
  // cores: the cores of the previous set are dropped from the list (their
  // objects stay alive while managers hold them). 0x80000003 for an empty
  // path or a negative index.
  static Result Initialize(const WString& path, std::int32_t index);
  // A core for one manager (the least used), or null when none is loaded.
  static CHumanCore* GetServer();
  static void GetServerList(std::vector<CHumanCore*>& out);
  // Returns a core taken with GetServer; null is accepted.
  static void Decrease(CHumanCore* core);

  // What Initialize builds (by default the full-body solver); an empty
  // function restores the default.
  static void SetCoreFactory(CoreFactory factory);
  // Drops every loaded core from the list (tests).
  static void Unload();
};

}  // namespace QV
