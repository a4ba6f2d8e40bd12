// The dialogue of an IK manager with its solver core.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "qv/ik/IkMan.h"
#include "qv/scene/Spatial.h"

namespace QV {

namespace {

// Copies the raw floats, so both matrix types must have the same size and layout, with the
// translation in row 3.
HikMatrix ToHik(const CMatrix4<float>& m) {
  HikMatrix h;
  std::memcpy(h.m, m.m, sizeof h.m);
  return h;
}

CMatrix4<float> FromHik(const HikMatrix& h) {
  CMatrix4<float> m;
  std::memcpy(m.m, h.m, sizeof m.m);
  return m;
}

// Translation lies in row 3, so vectors are rows and a product applies its left factor first.
CMatrix4<float> RotationTranslation(const CQuaternion<float>& q, const CVector3<float>& t) {
  CMatrix3<float> r;
  CQuaternion<float>::ToMatrix3(q, r);
  CMatrix4<float> m(r);
  m.SetTranslation(t);
  return m;
}

// The calling thread's matrices on their way to or from the core, at least
// `count` of them: threads feed frames one after another, and grow theirs
// only on their first frames.
std::vector<HikMatrix>& SolverScratch(std::size_t count) {
  // One buffer per thread serves both directions. The next call on the same thread overwrites it
  // and may move it, so no result may stay in it between calls. It never shrinks and can be longer
  // than count, so callers pass their own count along.
  thread_local std::vector<HikMatrix> scratch;
  if (scratch.size() < count) scratch.resize(count);
  return scratch;
}

bool Finite(float f) { return std::isfinite(f); }
bool Finite(const CVector3<float>& v) { return Finite(v.x) && Finite(v.y) && Finite(v.z); }
bool Finite(const CQuaternion<float>& q) { return Finite(q.x) && Finite(q.y) && Finite(q.z) && Finite(q.w); }

// A weight that the solver may take: a number that is not finite counts as
// no weight at all.
float SafeWeight(float w) { return Finite(w) ? w : 0.0f; }

}  // namespace

// Axis mode 2 alone converts between the axes of the scene and the solver.
CMatrix4<float> CIkMan::ToSolver() const { return AxisMode == 2 ? IkToSolverMatrix() : CMatrix4<float>(); }
CMatrix4<float> CIkMan::FromSolver() const { return AxisMode == 2 ? IkFromSolverMatrix() : CMatrix4<float>(); }

// Takes over one count on the core from the caller.
void CIkMan::AttachSolverCore(CHumanCore* core) {
  if (core == Core) {
    CHumanServer::Decrease(core);  // the caller's count: keep only one
    return;
  }
  // The character's handles belong to the old core, so they must be destroyed before that core's
  // count is given up.
  ReleaseSolverCharacter();
  CHumanServer::Decrease(Core);
  Core = core;
}

// Builds the solver's character from the T-poses, then its states, and records where the effectors
// rest. Needs an attached core and no existing character; call ReleaseSolverCharacter first to
// build again.
Result CIkMan::CreateSolverCharacter() {
  if (!Core) return QV_CANCELLED;
  if (Character || HikIds.empty() || TPoses.empty()) return QV_E_INVALID_ARG;
  // The bind pose walks the T-poses and the pose walks the bones, both by
  // the ids: the three must run in parallel, and every id must fit the
  // flag table.
  if (TPoses.size() != HikIds.size() || Bones.size() != HikIds.size()) return QV_E_INVALID_ARG;
  for (std::int32_t h : HikIds)
    if (!IsValidHikId(static_cast<std::uint32_t>(h))) return QV_E_INVALID_ARG;

  // Ids without a bone keep flag 0. The ids were checked above, which keeps the index inside the
  // table.
  std::int32_t flags[kHikFlagCount] = {};
  for (std::int32_t h : HikIds) flags[h] = (h == 9 || h == 12) ? 7 : 1;
  Character = Core->CreateCharacter(flags);
  if (!Character) return QV_E_INVALID_ARG;
  const CMatrix4<float> conversion = ToSolver();
  for (std::size_t i = 0; i < TPoses.size(); ++i)
    Core->SetBindTransform(Character, HikIds[i], ToHik(TPoses[i] * conversion));
  // The bind transforms must all be set before the character is finished, and the character state
  // is created from the finished character.
  Core->FinishCharacter(Character);
  CharacterState = Core->CreateCharacterState(Character);
  EffectorState = Core->CreateEffectorState();
  PropertyState = Core->CreatePropertyState();
  if (!CharacterState || !EffectorState || !PropertyState) {
    // Some of the handles may exist already; the release destroys those and clears all four.
    ReleaseSolverCharacter();
    return QV_E_INVALID_ARG;
  }
  Core->SetPropertyMode(PropertyState, kSolverCreationSwitch, 1);
  for (std::uint32_t i = 0; i < kIkManPropertyCount; ++i) PushProperty(i);
  Core->SetPropertyMode(PropertyState, 3, AnkleHeightCompensationMode);
  Core->SetPropertyMode(PropertyState, 4, AnkleProximityCompensationMode);
  Core->SetPropertyMode(PropertyState, 5, HipsHeightCompensationMode);
  Core->SetEffectorFlags(EffectorState, kDefaultEffectorFlags);
  Core->SetInverseJoint(Character, 0, InverseJointKnee);
  Core->SetInverseJoint(Character, 1, InverseJointKnee);
  Core->SetInverseJoint(Character, 2, InverseJointElbow);
  Core->SetInverseJoint(Character, 3, InverseJointElbow);
  // Puts the T-pose into the character state, so that the effectors computed next describe the
  // rest pose.
  for (std::size_t i = 0; i < Bones.size(); ++i)
    SetSolverBoneTransform(HikIds[i], TPoses[i].GetMatrix3(), TPoses[i].GetTranslation());
  Core->ComputeEffectors(Character, EffectorState, CharacterState, PropertyState);
  for (std::int32_t e = 0; e < kIkEffectorCount; ++e) {
    // Effectors without a bone get a zero position and identity here.
    GetSolverEffector(e, EffectorTPosePositions[e], EffectorTPoseRotations[e]);
    CQuaternion<float>::ToMatrix3(EffectorTPoseRotations[e], EffectorTPoseRotationMatrices[e]);
  }
  return QV_OK;
}

// Destroys the handles but keeps the core attached. They are nulled afterwards, so a second call
// destroys nothing.
void CIkMan::ReleaseSolverCharacter() {
  if (!Core) return;
  if (Character) Core->DestroyCharacter(Character);
  if (CharacterState) Core->DestroyCharacterState(CharacterState);
  if (PropertyState) Core->DestroyPropertyState(PropertyState);
  if (EffectorState) Core->DestroyEffectorState(EffectorState);
  Character = CharacterState = PropertyState = EffectorState = nullptr;
}

Result CIkMan::PushBonesToSolver() {
  // An empty bone slot is skipped and its node keeps the transform the solver already has.
  // Rotation and position are sent, scale is not.
  for (std::size_t i = 0; i < Bones.size() && i < HikIds.size(); ++i)
    if (Bones[i]) SetSolverBoneTransform(HikIds[i], Bones[i]->WorldRotate, Bones[i]->WorldMatrix.GetTranslation());
  return QV_OK;
}

void CIkMan::SetSolverBoneTransform(std::int32_t hikId, const CMatrix3<float>& rotation,
                                    const CVector3<float>& translation) {
  if (!Core) return;
  CMatrix4<float> m(rotation);
  m.SetTranslation(translation);
  // The conversion stands on the right, so it acts after the bone's own rotation and translation.
  Core->SetNodeTransform(Character, CharacterState, hikId, ToHik(m * ToSolver()));
}

// Derives effectors from the pose in CharacterState, so push the bones first if they have moved.
void CIkMan::UpdateEffectorsFromPose() {
  if (Core) Core->ComputeEffectors(Character, EffectorState, CharacterState, PropertyState);
}

// Reads one effector and converts it to scene axes. Without a core the outputs stay as they are,
// so callers set them beforehand.
void CIkMan::GetSolverEffector(std::int32_t effector, CVector3<float>& position, CQuaternion<float>& rotation) {
  if (!Core) return;
  const std::int32_t h = GetHikIdOfEffector(effector);
  bool mapped = false;
  // The effector counts as mapped only if its id is among the bones of this character.
  for (std::int32_t id : HikIds) mapped = mapped || (h >= 0 && id == h);
  if (!mapped) {
    // No bone behind the effector: no target either.
    position = CVector3<float>();
    rotation = CQuaternion<float>::Identity();
    return;
  }
  HikMatrix g;
  Core->GetEffectorTransform(Character, effector, EffectorState, g);
  // Turns solver axes into scene axes: (1, 2, 3) becomes (1, -3, 2). ApplyEffectorsToSolver does
  // the reverse with x, z, -y, which brings back (1, 2, 3).
  position = CVector3<float>(g.m[3][0], -g.m[3][2], g.m[3][1]);
  rotation = IkFromSolverRotation() * CQuaternion<float>::MakeFromMatrix3(FromHik(g).GetMatrix3());
}

Result CIkMan::GetEffectorState(std::uint32_t effector, CVector3<float>& position, CQuaternion<float>& rotation) {
  if (effector >= static_cast<std::uint32_t>(kIkEffectorCount)) return QV_E_INVALID_ARG;
  // Neutral values go in first, as a manager without a character still returns QV_OK.
  position = CVector3<float>();
  rotation = CQuaternion<float>::Identity();
  if (!Core || !Character) return QV_OK;
  // The query replaces the pose held in CharacterState by the current bones, and recomputes the
  // effectors from it.
  QV_TRY(PushBonesToSolver());
  UpdateEffectorsFromPose();
  GetSolverEffector(static_cast<std::int32_t>(effector), position, rotation);
  return QV_OK;
}

Result CIkMan::ApplyEffectorsToSolver() {
  if (!Core) return QV_OK;
  for (const auto& [e, bone] : EffectorIndex) {
    if (e < 0 || e >= kIkEffectorCount) continue;
    const CEffectorData& E = Effectors[e];
    // One component that is not finite discards the whole target: both reach weights drop to zero
    // and a neutral transform is sent, so NaN does not reach the solver. Pull and resist are
    // checked on their own.
    const bool targetOk = Finite(E.T) && Finite(E.R);
    const float activeT = targetOk ? SafeWeight(E.ActiveT) : 0.0f;
    const float activeR = targetOk ? SafeWeight(E.ActiveR) : 0.0f;
    const float t[4] = {targetOk ? E.T.x : 0.0f, targetOk ? E.T.z : 0.0f, targetOk ? -E.T.y : 0.0f, 1.0f};
    const CQuaternion<float> q = targetOk ? IkToSolverRotation() * E.R : CQuaternion<float>::Identity();
    const float qa[4] = {q.x, q.y, q.z, q.w};
    const float s[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    Core->SetReachTranslation(EffectorState, e, activeT);
    Core->SetReachRotation(EffectorState, e, activeR);
    Core->SetPull(EffectorState, e, SafeWeight(E.Pull));
    Core->SetResist(EffectorState, e, SafeWeight(E.Resist));
    Core->SetEffectorTransform(Character, e, EffectorState, t, qa, s);
    // Only a positive reach weight asks for a solve; pull and resist alone do not.
    if (activeT > 0.0f || activeR > 0.0f) NeedToSolve = true;
  }
  return QV_OK;
}

// Applies the record's offset first, then its target. Without rotations, an offset of (0, 0, 2)
// and a target of (5, 0, 0) give (5, 0, 2). An effector without a record uses a default
// CReachData.
CMatrix4<float> CIkMan::GetReachTargetMatrix(std::int32_t effector) const {
  CReachData r;
  auto it = EffectorIndex.find(effector);
  if (it != EffectorIndex.end() && it->second < static_cast<std::int32_t>(Reach.size())) r = Reach[it->second];
  return RotationTranslation(r.OffsetRotate, r.OffsetTranslate) * RotationTranslation(r.Rotate, r.Translate);
}

// Flags and weights come from the record passed in, but the target is looked up in Reach by
// effector, so the record should be the one belonging to that effector.
void CIkMan::ApplyReachToSolver(std::int32_t effector, const CReachData& record) {
  if (!Core) return;
  CVector3<float> current;
  CQuaternion<float> currentRotation = CQuaternion<float>::Identity();
  GetSolverEffector(effector, current, currentRotation);
  CMatrix3<float> rotation;
  CVector3<float> tt, scale;
  DecomposeMatrix4(GetReachTargetMatrix(effector), rotation, tt, scale);
  const CQuaternion<float> q = CQuaternion<float>::MakeFromMatrix3(rotation);
  // An axis whose flag is off keeps the effector's current position, so the goal asks for no
  // movement along it. With only TX set, target (5, 6, 7) and current (1, 2, 3) give (5, 2, 3).
  const CVector3<float> mixed((record.ReachProperty & TX) ? tt.x : current.x,
                              (record.ReachProperty & TY) ? tt.y : current.y,
                              (record.ReachProperty & TZ) ? tt.z : current.z);
  const CMatrix4<float> m = RotationTranslation(q, mixed) * IkToSolverMatrix();
  CMatrix3<float> r2;
  CVector3<float> t2, s2;
  DecomposeMatrix4(m, r2, t2, s2);
  CQuaternion<float> q2;
  CQuaternion<float>::FromMatrix3(q2, r2);
  // Tested after mixing and conversion, so a bad value from any earlier step is caught here.
  const bool targetOk = Finite(t2) && Finite(q2);
  const float activeT = targetOk ? SafeWeight(record.TranslateActive) : 0.0f;
  const float activeR = targetOk ? SafeWeight(record.RotateActive) : 0.0f;
  const float t[4] = {targetOk ? t2.x : 0.0f, targetOk ? t2.y : 0.0f, targetOk ? t2.z : 0.0f, 1.0f};
  if (!targetOk) q2 = CQuaternion<float>::Identity();
  const float qa[4] = {q2.x, q2.y, q2.z, q2.w};
  const float s[4] = {1.0f, 1.0f, 1.0f, 1.0f};
  Core->SetReachTranslation(EffectorState, effector, activeT);
  Core->SetReachRotation(EffectorState, effector, activeR);
  Core->SetPull(EffectorState, effector, SafeWeight(record.Pull));
  Core->SetResist(EffectorState, effector, SafeWeight(record.ResistWeight));
  Core->SetEffectorTransform(Character, effector, EffectorState, t, qa, s);
  if (activeT > 0.0f || activeR > 0.0f) NeedToSolve = true;
}

Result CIkMan::ApplyAllReachData() {
  for (std::size_t i = 0; i < Reach.size() && i < HikIds.size(); ++i) {
    // Reach is indexed by bone, in the order of HikIds; bones that no effector belongs to give -1
    // and are skipped.
    const std::int32_t e = GetEffectorOfHikId(HikIds[i]);
    if (e != -1) ApplyReachToSolver(e, Reach[i]);
  }
  return QV_OK;
}

// Places a level floor for one contact. Only two coordinates of the point are used and the height
// is fixed at 0; axis modes other than 1 and 2 set no floor.
void CIkMan::SetContactFloor(std::int32_t contact, const CVector3<float>& p) {
  if (!Core) return;
  float x = 0.0f, y = 0.0f;
  CVector3<float> n(0.0f, 0.0f, 1.0f);
  if (AxisMode == 1) {
    CVector3<float> q = p;
    CVector3<float>::TransformCoord(q, IkFromSolverMatrix());
    x = q.x;
    y = q.y;
    CVector3<float>::TransformCoord(n, IkFromSolverMatrix());
  } else if (AxisMode == 2) {
    x = p.x;
    y = p.y;
  } else {
    return;
  }
  const CVector3<float> a(1.0f, 0.0f, 0.0f);
  const float h = 0.0f;
  // Builds a frame around the normal from two cross products. With n = (0, 0, 1), r0 is (0, 1, 0)
  // and r2 is (1, 0, 0). The normal must not run along X, or r0 would vanish.
  const CVector3<float> r0 = n.Cross(a);
  const CVector3<float> r2 = r0.Cross(n);
  CMatrix4<float> f;
  f.m[0][0] = r0.x, f.m[0][1] = r0.y, f.m[0][2] = r0.z, f.m[0][3] = 0.0f;
  // The normal goes into row 1, between the two floor directions.
  f.m[1][0] = n.x, f.m[1][1] = n.y, f.m[1][2] = n.z, f.m[1][3] = 0.0f;
  f.m[2][0] = r2.x, f.m[2][1] = r2.y, f.m[2][2] = r2.z, f.m[2][3] = 0.0f;
  f.m[3][0] = x, f.m[3][1] = y, f.m[3][2] = h, f.m[3][3] = 1.0f;
  Core->SetContactFloor(EffectorState, contact, ToHik(f * IkToSolverMatrix()));
}

// While this mode is on, SolveIfNeeded solves on every call; the hand switch below acts the same
// way, but the two Aux switches do not.
void CIkMan::SetSolverFootContact(bool on) {
  if (Core) Core->SetPropertyMode(PropertyState, kSolverFootContact, on ? 1 : 0);
}
void CIkMan::SetSolverFootContactAux(bool on) {
  if (Core) Core->SetPropertyMode(PropertyState, kSolverFootContactAux, on ? 1 : 0);
}
void CIkMan::SetSolverHandContact(bool on) {
  if (Core) Core->SetPropertyMode(PropertyState, kSolverHandContact, on ? 1 : 0);
}
void CIkMan::SetSolverHandContactAux(bool on) {
  if (Core) Core->SetPropertyMode(PropertyState, kSolverHandContactAux, on ? 1 : 0);
}

// Solves when a positive reach weight has asked for it or a contact mode forces it, and tells the
// caller whether the solver ran.
bool CIkMan::SolveIfNeeded() {
  if (!Core) return false;
  const bool forced = Core->GetPropertyMode(PropertyState, kSolverFootContact) == 1 ||
                      Core->GetPropertyMode(PropertyState, kSolverHandContact) == 1;
  if (!NeedToSolve && !forced) return false;
  Core->Solve(Character, CharacterState, EffectorState, PropertyState);
  return true;
}

// Without a core, out is left untouched.
void CIkMan::GetSolvedBoneMatrix(std::int32_t hikId, CMatrix4<float>& out) {
  if (!Core) return;
  HikMatrix h;
  Core->GetNodeTransform(Character, CharacterState, hikId, h);
  out = FromHik(h) * FromSolver();
}

CVector3<float> CIkMan::GetSolvedBonePosition(std::int32_t hikId) {
  CMatrix4<float> m;
  GetSolvedBoneMatrix(hikId, m);
  return m.GetTranslation();
}

void CIkMan::RetargetTo(CIkMan& target) {
  // Both characters must live in one core: a core knows only its own handles.
  if (!Core || !target.Core || Core != target.Core) return;
  // The receiving character comes first in the call, this one follows as the source.
  target.Core->SolveFromSource(target.Character, target.CharacterState, Character, CharacterState,
                               target.EffectorState, target.PropertyState, PropertyState);
}

void CIkMan::SetEffectorSetFlags(std::int32_t flags) {
  if (Core && EffectorState) Core->SetEffectorFlags(EffectorState, flags);
}

Result CIkMan::SetInputFromBones() { return PushBonesToSolver(); }

void CIkMan::RetargetStateTo(CIkMan& other) { RetargetStateTo(CharacterState, other, other.CharacterState); }

void CIkMan::GetHikNodeWorldMatrix(std::int32_t hikId, CMatrix4<float>& out) {
  GetHikNodeWorldMatrix(CharacterState, hikId, out);
}

// Writes world matrices into a pose chosen by the caller, leaving CharacterState alone unless that
// is the pose given. Matrix i belongs to HikIds[i]; surplus matrices or ids are ignored. Without a
// live solver or a pose it does nothing and still returns QV_OK.
Result CIkMan::SetInputFromWorld(HikCharacterState pose, const std::vector<CMatrix4<float>>& boneWorld) {
  if (!HasLiveSolver() || pose == nullptr) return QV_OK;
  const CMatrix4<float> conversion = ToSolver();
  const std::size_t n = std::min(boneWorld.size(), HikIds.size());
  std::vector<HikMatrix>& m = SolverScratch(n);
  for (std::size_t i = 0; i < n; ++i) {
    CMatrix3<float> rotation;
    CVector3<float> translation, scale;
    // Only the rotation is kept from the decomposition, which removes scale; the position comes
    // straight from the input matrix.
    DecomposeMatrix4(boneWorld[i], rotation, translation, scale);
    CMatrix4<float> r(rotation);
    r.SetTranslation(boneWorld[i].GetTranslation());
    m[i] = ToHik(r * conversion);
  }
  Core->SetNodeTransforms(Character, pose, HikIds.data(), m.data(), n);
  return QV_OK;
}

// Retargets between two given poses, which must belong to characters of the same core. The
// effector and property states are still the managers' own and thus shared by all poses of a
// manager.
void CIkMan::RetargetStateTo(HikCharacterState pose, CIkMan& other, HikCharacterState otherPose) {
  if (!HasLiveSolver() || !other.HasLiveSolver() || Core != other.Core || pose == nullptr || otherPose == nullptr)
    return;
  Core->SolveFromSource(other.Character, otherPose, Character, pose, other.EffectorState, other.PropertyState,
                        PropertyState);
}

void CIkMan::GetHikNodeWorldMatrix(HikCharacterState pose, std::int32_t hikId, CMatrix4<float>& out) {
  GetHikNodeWorldMatrices(pose, &hikId, &out, 1);
}

// Reads several nodes in one call to the core. Both hikIds and out must hold count entries; out is
// untouched without a live solver or a pose.
void CIkMan::GetHikNodeWorldMatrices(HikCharacterState pose, const std::int32_t* hikIds, CMatrix4<float>* out,
                                     std::size_t count) {
  if (!HasLiveSolver() || pose == nullptr) return;
  std::vector<HikMatrix>& h = SolverScratch(count);
  Core->GetNodeTransforms(Character, pose, hikIds, h.data(), count);
  const CMatrix4<float> conversion = FromSolver();
  for (std::size_t i = 0; i < count; ++i) out[i] = FromHik(h[i]) * conversion;
}

// Gives the caller a character state of its own for the overloads that take a pose. It has to be
// destroyed while the core still exists, since the destructor hands the state back to it.
CIkSolverPose::CIkSolverPose(CIkMan& manager) {
  if (!manager.HasLiveSolver()) return;
  Core = manager.GetSolverCore();
  State = Core->CreateCharacterState(manager.GetSolverCharacter());
}

CIkSolverPose::~CIkSolverPose() {
  if (Core != nullptr && State != nullptr) Core->DestroyCharacterState(State);
}

// Switches one of the four contact modes by its solver number; other numbers are ignored.
void CIkMan::SetSolverStateFlag(std::int32_t solverNumber, bool on) {
  if (!HasLiveSolver()) return;
  switch (solverNumber) {
    case kSolverFootContact: SetSolverFootContact(on); break;
    case kSolverFootContactAux: SetSolverFootContactAux(on); break;
    case kSolverHandContact: SetSolverHandContact(on); break;
    case kSolverHandContactAux: SetSolverHandContactAux(on); break;
    default: break;
  }
}

}  // namespace QV
