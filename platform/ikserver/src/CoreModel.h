// The data behind the handles of our cores, and the storage core that
// keeps it. The solver core derives from the storage core and replaces the
// two solves.
#pragma once

#include <Eigen/Dense>
#include <Eigen/Geometry>
#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <set>
#include <vector>

#include "qv/ikserver/HumanCore.h"

namespace QV::hik {

using Vec3 = Eigen::Vector3d;
using Mat3 = Eigen::Matrix3d;  // column vectors: v' = R * v
using Quat = Eigen::Quaterniond;

// A bone's global transform in column form.
struct Pose {
  Mat3 R = Mat3::Identity();
  Vec3 p = Vec3::Zero();
};

Pose ToPose(const HikMatrix& m);
HikMatrix ToMatrix(const Pose& pose);

// The humanoid id of an effector (-1 for none).
std::int32_t EffectorBone(std::int32_t effector);

struct Character {
  std::array<std::int32_t, kHikFlagCount> Flags{};
  std::array<bool, kHikFlagCount> Has{};
  std::array<HikMatrix, kHikFlagCount> BindMatrix{};
  std::array<Pose, kHikFlagCount> Bind{};
  std::array<std::int32_t, kHikFlagCount> Parent{};  // nearest present ancestor, -1 for a root
  std::vector<std::int32_t> Order;                    // present ids, parents first
  std::array<std::vector<std::int32_t>, kHikFlagCount> Subtree{};  // the id and all below it, parents first
  std::array<bool, 4> Inverse{};
  bool Finished = false;
  double LegLength = 0.0;  // hips to ankle through the knee, averaged over the legs (bind pose)
};

struct CharacterState {
  Character* Owner = nullptr;
  std::array<HikMatrix, kHikFlagCount> Global{};
};

struct Effector {
  HikMatrix M;
  float ReachT = 0.0f, ReachR = 0.0f, Pull = 0.0f, Resist = 0.0f;
};

struct Floor {
  HikMatrix M;
  bool Set = false;
};

struct EffectorState {
  std::int32_t Flags = 0;
  std::array<Effector, kHikEffectorSlots> Effectors{};
  std::array<Floor, 4> Floors{};
};

struct PropertyState {
  std::array<float, kHikPropertyNumbers> Value{};
  std::array<std::int32_t, kHikPropertyNumbers> Mode{};
};

class CStorageCore : public CHumanCore {
 public:
  ~CStorageCore() override;

  HikCharacter CreateCharacter(const std::int32_t flags[kHikFlagCount]) override;
  void SetBindTransform(HikCharacter character, std::int32_t hikId, const HikMatrix& m) override;
  void FinishCharacter(HikCharacter character) override;
  HikCharacterState CreateCharacterState(HikCharacter character) override;
  HikEffectorState CreateEffectorState() override;
  HikPropertyState CreatePropertyState() override;
  void DestroyCharacter(HikCharacter character) override;
  void DestroyCharacterState(HikCharacterState state) override;
  void DestroyPropertyState(HikPropertyState state) override;
  void DestroyEffectorState(HikEffectorState state) override;
  void SetPropertyMode(HikPropertyState state, std::int32_t number, std::int32_t mode) override;
  void SetEffectorFlags(HikEffectorState state, std::int32_t flags) override;
  void SetInverseJoint(HikCharacter character, std::int32_t joint, bool on) override;
  void SetPropertyValue(HikPropertyState state, std::int32_t number, float value) override;
  void SetContactFloor(HikEffectorState state, std::int32_t contact, const HikMatrix& m) override;
  void SetNodeTransform(HikCharacter character, HikCharacterState state, std::int32_t hikId,
                        const HikMatrix& m) override;
  void GetNodeTransform(HikCharacter character, HikCharacterState state, std::int32_t hikId, HikMatrix& out) override;
  void SetNodeTransforms(HikCharacter character, HikCharacterState state, const std::int32_t* hikIds,
                         const HikMatrix* m, std::size_t count) override;
  void GetNodeTransforms(HikCharacter character, HikCharacterState state, const std::int32_t* hikIds, HikMatrix* out,
                         std::size_t count) override;
  void ComputeEffectors(HikCharacter character, HikEffectorState effectors, HikCharacterState state,
                        HikPropertyState properties) override;
  void SetReachTranslation(HikEffectorState state, std::int32_t effector, float weight) override;
  void SetReachRotation(HikEffectorState state, std::int32_t effector, float weight) override;
  void SetPull(HikEffectorState state, std::int32_t effector, float weight) override;
  void SetResist(HikEffectorState state, std::int32_t effector, float weight) override;
  void SetEffectorTransform(HikCharacter character, std::int32_t effector, HikEffectorState state, const float t[4],
                            const float q[4], const float s[4]) override;
  void GetEffectorTransform(HikCharacter character, std::int32_t effector, HikEffectorState state,
                            HikMatrix& out) override;
  std::int32_t GetPropertyMode(HikPropertyState state, std::int32_t number) override;
  void Solve(HikCharacter character, HikCharacterState state, HikEffectorState effectors,
             HikPropertyState properties) override;
  void SolveFromSource(HikCharacter target, HikCharacterState targetState, HikCharacter source,
                       HikCharacterState sourceState, HikEffectorState targetEffectors,
                       HikPropertyState targetProperties, HikPropertyState sourceProperties) override;

 protected:
  // The handles as this core's objects; null for a handle it did not make
  // (or a character state of another character).
  Character* AsCharacter(HikCharacter h) const;
  CharacterState* AsState(HikCharacter c, HikCharacterState h) const;
  EffectorState* AsEffectors(HikEffectorState h) const;
  PropertyState* AsProperties(HikPropertyState h) const;

  // The same lookups under one hold of the handle lock, for a call that
  // takes several handles: threads that solve side by side then meet on
  // the lock once per call, not once per handle.
  class CHandleView {
   public:
    explicit CHandleView(const CStorageCore& core) : Core(core), Hold(core.Lock) {}
    Character* AsCharacter(HikCharacter h) const;
    CharacterState* AsState(HikCharacter c, HikCharacterState h) const;
    EffectorState* AsEffectors(HikEffectorState h) const;
    PropertyState* AsProperties(HikPropertyState h) const;

   private:
    const CStorageCore& Core;
    std::shared_lock<std::shared_mutex> Hold;
  };

  // Writes the target's pose from the source's: bind-relative rotations,
  // bone offsets of the target, roots moved in proportion to the legs.
  // Answers the leg ratio used.
  static double CopyBindRelative(const Character& target, CharacterState& targetState, const Character& source,
                                 const CharacterState& sourceState);

 private:
  // Guards the handle sets, not what they hold: the lookups of every call
  // share it, creating and destroying handles take it alone.
  mutable std::shared_mutex Lock;
  std::set<Character*> Characters;
  std::set<CharacterState*> States;
  std::set<EffectorState*> EffectorStates;
  std::set<PropertyState*> PropertyStates;
};

}  // namespace QV::hik
