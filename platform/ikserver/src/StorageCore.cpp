/*
 * Keeps characters, their poses, effector states and property states behind opaque handles, and
 * carries a pose from one character over to another. A character is built in steps:
 * CreateCharacter records which bones exist, SetBindTransform fills in the bind pose, and
 * FinishCharacter derives parents, bone order and leg length, after which the bind pose is frozen.
 * Calls that take a handle look it up in the sets of live objects, and one not found there makes
 * the call do nothing or give a default result. SolveFromSource transfers the pose through
 * CopyBindRelative and needs both characters finished.
 */
#include <algorithm>
#include <cmath>
#include <shared_mutex>

#include "CoreModel.h"

namespace QV {

namespace hik {

namespace {

// The humanoid parent of an id before missing bones are skipped; 0 for none.
std::int32_t NominalParent(std::int32_t h) {
  switch (h) {
    case 49: return 0;
    case 1: return 49;
    case 2: case 5: case 8: return 1;
    case 3: return 2;
    case 4: return 3;
    case 16: return 4;
    case 6: return 5;
    case 7: return 6;
    case 17: return 7;
    case 23: return 8;
    case 170: case 171: case 20: return 31;
    case 18: return 170;
    case 19: return 171;
    case 9: return 18;
    case 10: return 9;
    case 11: return 10;
    case 21: return 11;
    case 12: return 19;
    case 13: return 12;
    case 14: return 13;
    case 22: return 14;
    case 32: return 20;
    case 15: return 40;
    case 41: return 2;
    case 42: return 3;
    case 43: return 5;
    case 44: return 6;
    case 45: return 9;
    case 46: return 10;
    case 47: return 12;
    case 48: return 13;
    default: break;
  }
  // Two plain chains: 24 to 31 count down to 23, and 33 to 40 count down to 32.
  if (h >= 24 && h <= 31) return h - 1;
  if (h >= 33 && h <= 40) return h - 1;
  // Ids 50 to 145 form chains of four, six chains to each end bone. Within a chain the parent is
  // the id before; the first id of a chain hangs from the end bone. For 55, k is 1 and the parent
  // is 54; for 54, k is 0 and the parent is 11.
  if (h >= 50 && h <= 145) {
    const std::int32_t k = (h - 50) % 4;
    if (k != 0) return h - 1;
    if (h < 74) return 11;
    if (h < 98) return 14;
    if (h < 122) return 4;
    return 7;
  }
  if (h >= 146 && h <= 151) return 11;
  if (h >= 152 && h <= 157) return 14;
  if (h >= 158 && h <= 163) return 4;
  if (h >= 164 && h <= 169) return 7;
  return 0;
}

// Indexed by effector slot: slot 3 stands for bone 11, for example. The order is part of the
// interface, since callers address effectors by these slots.
constexpr std::int32_t kEffectorBones[20] = {1, 4, 7, 11, 14, 3, 6, 10, 13, 23, 20, 16, 17, 9, 12, 15, 2, 5, 21, 22};

// Guards the per-bone arrays against ids out of range. Id 0 passes, but CreateCharacter leaves
// Has[0] false, so callers that also test Has reject it.
bool ValidId(std::int32_t h) { return h >= 0 && h < kHikFlagCount; }

double Distance(const Pose& a, const Pose& b) { return (a.p - b.p).norm(); }

}  // namespace

// HikMatrix keeps its axes in rows and the translation in row 3, while Pose multiplies column
// vectors, so the rotation part is transposed here and again in ToMatrix. Scale is not removed:
// code that uses R.transpose() as the inverse relies on the matrix holding a pure rotation.
Pose ToPose(const HikMatrix& m) {
  Pose pose;
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) pose.R(c, r) = m.m[r][c];
  pose.p = Vec3(m.m[3][0], m.m[3][1], m.m[3][2]);
  return pose;
}

HikMatrix ToMatrix(const Pose& pose) {
  HikMatrix m;
  for (int r = 0; r < 3; ++r) {
    for (int c = 0; c < 3; ++c) m.m[r][c] = static_cast<float>(pose.R(c, r));
    m.m[r][3] = 0.0f;
  }
  m.m[3][0] = static_cast<float>(pose.p.x());
  m.m[3][1] = static_cast<float>(pose.p.y());
  m.m[3][2] = static_cast<float>(pose.p.z());
  m.m[3][3] = 1.0f;
  return m;
}

// Slots from 20 on pick the third bone of successive four-bone chains: slot 20 gives 52, in the
// chain 50 to 53, and slot 21 gives 56. A slot out of range gives -1, which must not be used as an
// index.
std::int32_t EffectorBone(std::int32_t e) {
  if (e < 0 || e >= kHikEffectorSlots) return -1;
  return e < 20 ? kEffectorBones[e] : 52 + 4 * (e - 20);
}

// The sets own their objects through raw pointers, so whatever the caller did not destroy is freed
// here and the handles end with the core.
CStorageCore::~CStorageCore() {
  for (Character* c : Characters) delete c;
  for (CharacterState* s : States) delete s;
  for (EffectorState* s : EffectorStates) delete s;
  for (PropertyState* s : PropertyStates) delete s;
}

// The pointer is looked up by value before anything reads through it, so a null or already
// destroyed handle gives null as long as its address is not in the set.
Character* CStorageCore::CHandleView::AsCharacter(HikCharacter h) const {
  auto* c = static_cast<Character*>(h);
  return Core.Characters.count(c) ? c : nullptr;
}

// The state must be found live before its Owner is read. A state paired with a different character
// is refused, because its matrices belong to another set of bones.
CharacterState* CStorageCore::CHandleView::AsState(HikCharacter c, HikCharacterState h) const {
  auto* s = static_cast<CharacterState*>(h);
  if (!Core.States.count(s)) return nullptr;
  return s->Owner == static_cast<Character*>(c) ? s : nullptr;
}

EffectorState* CStorageCore::CHandleView::AsEffectors(HikEffectorState h) const {
  auto* s = static_cast<EffectorState*>(h);
  return Core.EffectorStates.count(s) ? s : nullptr;
}

PropertyState* CStorageCore::CHandleView::AsProperties(HikPropertyState h) const {
  auto* s = static_cast<PropertyState*>(h);
  return Core.PropertyStates.count(s) ? s : nullptr;
}

Character* CStorageCore::AsCharacter(HikCharacter h) const { return CHandleView(*this).AsCharacter(h); }

CharacterState* CStorageCore::AsState(HikCharacter c, HikCharacterState h) const {
  return CHandleView(*this).AsState(c, h);
}

EffectorState* CStorageCore::AsEffectors(HikEffectorState h) const { return CHandleView(*this).AsEffectors(h); }

PropertyState* CStorageCore::AsProperties(HikPropertyState h) const { return CHandleView(*this).AsProperties(h); }

HikCharacter CStorageCore::CreateCharacter(const std::int32_t flags[kHikFlagCount]) {
  if (!flags) return nullptr;
  auto c = std::make_unique<Character>();
  bool any = false;
  for (std::int32_t h = 0; h < kHikFlagCount; ++h) {
    c->Flags[h] = flags[h];
    // Any non-zero flag means the bone is present; the raw value stays in Flags. Index 0 means "no
    // bone" in the parent table, so it is never marked present.
    c->Has[h] = h > 0 && flags[h] != 0;
    any = any || c->Has[h];
  }
  // A character without a single bone is refused before it is registered, and the unique_ptr frees
  // it.
  if (!any) return nullptr;
  std::lock_guard<std::shared_mutex> lock(Lock);
  Character* raw = c.release();
  Characters.insert(raw);
  return raw;
}

void CStorageCore::SetBindTransform(HikCharacter character, std::int32_t hikId, const HikMatrix& m) {
  Character* c = AsCharacter(character);
  // Once finished, the bind pose may not change, because LegLength has been measured from it.
  if (!c || c->Finished || !ValidId(hikId) || !c->Has[hikId]) return;
  // Both forms are kept: the matrix seeds new character states, the pose serves the leg
  // measurement and CopyBindRelative.
  c->BindMatrix[hikId] = m;
  c->Bind[hikId] = ToPose(m);
}

// Runs once per character. A second pass would append to Order and Subtree again and list bones
// twice, hence the early return on Finished.
void CStorageCore::FinishCharacter(HikCharacter character) {
  Character* c = AsCharacter(character);
  if (!c || c->Finished) return;
  for (std::int32_t h = 0; h < kHikFlagCount; ++h) {
    c->Parent[h] = -1;
    if (!c->Has[h]) continue;
    // Climbs the nominal parents until one is present. With bones 2 and 4 but not 3, bone 4 gets 2
    // as its parent. When the climb reaches 0, Parent stays -1 and the bone is a root.
    for (std::int32_t p = NominalParent(h); p > 0; p = NominalParent(p))
      if (c->Has[p]) {
        c->Parent[h] = p;
        break;
      }
  }
  // Parents first: depth-first from the roots, ids ascending among siblings.
  std::array<std::vector<std::int32_t>, kHikFlagCount> children;
  std::vector<std::int32_t> roots;
  for (std::int32_t h = 1; h < kHikFlagCount; ++h) {
    if (!c->Has[h]) continue;
    if (c->Parent[h] < 0)
      roots.push_back(h);
    else
      children[c->Parent[h]].push_back(h);
  }
  // The stack is filled in reverse so that the lowest id is popped first. With children 2, 5 and 8
  // of bone 1, the pushes are 8, 5, 2, and the whole branch under 2 is placed before 5.
  std::vector<std::int32_t> stack(roots.rbegin(), roots.rend());
  while (!stack.empty()) {
    const std::int32_t h = stack.back();
    stack.pop_back();
    c->Order.push_back(h);
    for (auto it = children[h].rbegin(); it != children[h].rend(); ++it) stack.push_back(*it);
  }
  for (std::size_t i = 0; i < c->Order.size(); ++i) {
    const std::int32_t h = c->Order[i];
    // Descendants come after their ancestor in Order, so the search can start at i. The bone
    // itself matches first, which makes it the first entry of its own Subtree.
    for (std::size_t j = i; j < c->Order.size(); ++j) {
      const std::int32_t k = c->Order[j];
      bool below = k == h;
      for (std::int32_t p = c->Parent[k]; !below && p > 0; p = c->Parent[p]) below = p == h;
      if (below) c->Subtree[h].push_back(k);
    }
  }
  double legs = 0.0;
  int legCount = 0;
  // Averages the bind length of the complete legs, 2-3-4 and 5-6-7. A leg lacking one of its bones
  // is left out of both the sum and the count; with no complete leg the length is 0, which
  // CopyBindRelative takes as "no scaling".
  for (const auto& leg : {std::array<int, 3>{2, 3, 4}, std::array<int, 3>{5, 6, 7}}) {
    if (!c->Has[leg[0]] || !c->Has[leg[1]] || !c->Has[leg[2]]) continue;
    legs += Distance(c->Bind[leg[0]], c->Bind[leg[1]]) + Distance(c->Bind[leg[1]], c->Bind[leg[2]]);
    ++legCount;
  }
  c->LegLength = legCount ? legs / legCount : 0.0;
  c->Finished = true;
}

HikCharacterState CStorageCore::CreateCharacterState(HikCharacter character) {
  Character* c = AsCharacter(character);
  if (!c) return nullptr;
  auto s = std::make_unique<CharacterState>();
  s->Owner = c;
  // A new state begins in the bind pose as it stands at this call, so bones that are not set
  // afterwards still read as their bind matrix.
  s->Global = c->BindMatrix;
  std::lock_guard<std::shared_mutex> lock(Lock);
  CharacterState* raw = s.release();
  States.insert(raw);
  return raw;
}

HikEffectorState CStorageCore::CreateEffectorState() {
  auto s = std::make_unique<EffectorState>();
  s->Flags = HEF_All;
  std::lock_guard<std::shared_mutex> lock(Lock);
  EffectorState* raw = s.release();
  EffectorStates.insert(raw);
  return raw;
}

HikPropertyState CStorageCore::CreatePropertyState() {
  auto s = std::make_unique<PropertyState>();
  std::lock_guard<std::shared_mutex> lock(Lock);
  PropertyState* raw = s.release();
  PropertyStates.insert(raw);
  return raw;
}

void CStorageCore::DestroyCharacter(HikCharacter character) {
  std::lock_guard<std::shared_mutex> lock(Lock);
  auto* c = static_cast<Character*>(character);
  // Erasing by address comes first: an unknown or repeated handle ends here before anything is
  // read through it or freed.
  if (!Characters.erase(c)) return;
  // States of the character stay valid handles but no longer match it.
  for (CharacterState* s : States)
    if (s->Owner == c) s->Owner = nullptr;
  delete c;
}

void CStorageCore::DestroyCharacterState(HikCharacterState state) {
  std::lock_guard<std::shared_mutex> lock(Lock);
  auto* s = static_cast<CharacterState*>(state);
  if (States.erase(s)) delete s;
}

void CStorageCore::DestroyPropertyState(HikPropertyState state) {
  std::lock_guard<std::shared_mutex> lock(Lock);
  auto* s = static_cast<PropertyState*>(state);
  if (PropertyStates.erase(s)) delete s;
}

void CStorageCore::DestroyEffectorState(HikEffectorState state) {
  std::lock_guard<std::shared_mutex> lock(Lock);
  auto* s = static_cast<EffectorState*>(state);
  if (EffectorStates.erase(s)) delete s;
}

// Numbers outside the property table are ignored, and GetPropertyMode answers 0 for them, the same
// as for a mode that was set to 0.
void CStorageCore::SetPropertyMode(HikPropertyState state, std::int32_t number, std::int32_t mode) {
  PropertyState* p = AsProperties(state);
  if (p && number >= 0 && number < kHikPropertyNumbers) p->Mode[number] = mode;
}

void CStorageCore::SetPropertyValue(HikPropertyState state, std::int32_t number, float value) {
  PropertyState* p = AsProperties(state);
  if (p && number >= 0 && number < kHikPropertyNumbers) p->Value[number] = value;
}

std::int32_t CStorageCore::GetPropertyMode(HikPropertyState state, std::int32_t number) {
  PropertyState* p = AsProperties(state);
  return p && number >= 0 && number < kHikPropertyNumbers ? p->Mode[number] : 0;
}

void CStorageCore::SetEffectorFlags(HikEffectorState state, std::int32_t flags) {
  if (EffectorState* e = AsEffectors(state)) e->Flags = flags;
}

void CStorageCore::SetInverseJoint(HikCharacter character, std::int32_t joint, bool on) {
  Character* c = AsCharacter(character);
  if (c && joint >= 0 && joint < 4) c->Inverse[joint] = on;
}

void CStorageCore::SetContactFloor(HikEffectorState state, std::int32_t contact, const HikMatrix& m) {
  EffectorState* e = AsEffectors(state);
  if (!e || contact < 0 || contact >= 4) return;
  e->Floors[contact].M = m;
  // Marks the floor as supplied, so that a matrix given by the caller can be told from one that
  // was never set.
  e->Floors[contact].Set = true;
}

void CStorageCore::SetNodeTransform(HikCharacter character, HikCharacterState state, std::int32_t hikId,
                                    const HikMatrix& m) {
  CharacterState* s = AsState(character, state);
  if (s && ValidId(hikId) && s->Owner->Has[hikId]) s->Global[hikId] = m;
}

// The output is written in either case; a bad handle, id or absent bone yields a default HikMatrix
// rather than leaving the old contents.
void CStorageCore::GetNodeTransform(HikCharacter character, HikCharacterState state, std::int32_t hikId,
                                    HikMatrix& out) {
  CharacterState* s = AsState(character, state);
  if (s && ValidId(hikId) && s->Owner->Has[hikId])
    out = s->Global[hikId];
  else
    out = HikMatrix();
}

// Entry i of the ids belongs to entry i of the matrices. Ids that are invalid or absent are
// skipped singly and the rest still apply; an unresolved state ends the loop at once.
void CStorageCore::SetNodeTransforms(HikCharacter character, HikCharacterState state, const std::int32_t* hikIds,
                                     const HikMatrix* m, std::size_t count) {
  CharacterState* s = AsState(character, state);
  for (std::size_t i = 0; s && i < count; ++i)
    if (ValidId(hikIds[i]) && s->Owner->Has[hikIds[i]]) s->Global[hikIds[i]] = m[i];
}

void CStorageCore::GetNodeTransforms(HikCharacter character, HikCharacterState state, const std::int32_t* hikIds,
                                     HikMatrix* out, std::size_t count) {
  CharacterState* s = AsState(character, state);
  for (std::size_t i = 0; i < count; ++i)
    out[i] = s && ValidId(hikIds[i]) && s->Owner->Has[hikIds[i]] ? s->Global[hikIds[i]] : HikMatrix();
}

// Takes each effector's matrix from the bone that EffectorBone names for its slot, or a default
// matrix where the character lacks that bone. Weights set on the effectors are left as they are.
void CStorageCore::ComputeEffectors(HikCharacter character, HikEffectorState effectors, HikCharacterState state,
                                    HikPropertyState properties) {
  const CHandleView handles(*this);
  CharacterState* s = handles.AsState(character, state);
  EffectorState* e = handles.AsEffectors(effectors);
  if (!s || !e) return;
  for (std::int32_t i = 0; i < kHikEffectorSlots; ++i) {
    const std::int32_t h = EffectorBone(i);
    e->Effectors[i].M = s->Owner->Has[h] ? s->Global[h] : HikMatrix();
  }
}

namespace {

// Turns NaN and infinities into 0 so that they do not get into the effector state. Finite values
// are not clamped: 1.5 stays 1.5.
float Weight(float w) { return std::isfinite(w) ? w : 0.0f; }

}  // namespace

void CStorageCore::SetReachTranslation(HikEffectorState state, std::int32_t effector, float weight) {
  EffectorState* e = AsEffectors(state);
  if (e && effector >= 0 && effector < kHikEffectorSlots) e->Effectors[effector].ReachT = Weight(weight);
}

void CStorageCore::SetReachRotation(HikEffectorState state, std::int32_t effector, float weight) {
  EffectorState* e = AsEffectors(state);
  if (e && effector >= 0 && effector < kHikEffectorSlots) e->Effectors[effector].ReachR = Weight(weight);
}

void CStorageCore::SetPull(HikEffectorState state, std::int32_t effector, float weight) {
  EffectorState* e = AsEffectors(state);
  if (e && effector >= 0 && effector < kHikEffectorSlots) e->Effectors[effector].Pull = Weight(weight);
}

void CStorageCore::SetResist(HikEffectorState state, std::int32_t effector, float weight) {
  EffectorState* e = AsEffectors(state);
  if (e && effector >= 0 && effector < kHikEffectorSlots) e->Effectors[effector].Resist = Weight(weight);
}

void CStorageCore::SetEffectorTransform(HikCharacter character, std::int32_t effector, HikEffectorState state,
                                        const float t[4], const float q[4], const float s[4]) {
  EffectorState* e = AsEffectors(state);
  if (!e || !t || !q || effector < 0 || effector >= kHikEffectorSlots) return;
  // The caller's quaternion is x, y, z, w, while the Quat constructor takes w first.
  Quat rq(q[3], q[0], q[1], q[2]);
  // Written as a negated comparison so that a NaN norm fails it too. A zero, NaN or infinite
  // quaternion becomes the identity, as normalizing it would spread NaN through the matrix.
  if (!(rq.norm() > 1e-12) || !std::isfinite(rq.norm())) rq = Quat::Identity();
  Pose pose;
  pose.R = rq.normalized().toRotationMatrix();
  pose.p = Vec3(t[0], t[1], t[2]);
  // One bad component discards the whole position, not just that axis.
  if (!pose.p.allFinite()) pose.p = Vec3::Zero();
  e->Effectors[effector].M = ToMatrix(pose);
}

void CStorageCore::GetEffectorTransform(HikCharacter character, std::int32_t effector, HikEffectorState state,
                                        HikMatrix& out) {
  EffectorState* e = AsEffectors(state);
  out = e && effector >= 0 && effector < kHikEffectorSlots ? e->Effectors[effector].M : HikMatrix();
}

void CStorageCore::Solve(HikCharacter, HikCharacterState, HikEffectorState, HikPropertyState) {}

// Moves each target bone by what its source bone did since the bind pose, so the two characters
// may differ in bind orientation and proportions. Walks t.Order, where parents precede children,
// because delta[p] and out[p] must be filled before a child reads them.
double CStorageCore::CopyBindRelative(const Character& t, CharacterState& ts, const Character& s,
                                      const CharacterState& ss) {
  // Scales distances by leg length: a target leg of 0.9 against a source leg of 0.45 gives 2.
  // Without a measured leg on either side distances carry over unscaled.
  const double ratio = s.LegLength > 0.0 && t.LegLength > 0.0 ? t.LegLength / s.LegLength : 1.0;
  std::array<Pose, kHikFlagCount> out;
  std::array<Mat3, kHikFlagCount> delta;  // world rotation from the bind pose
  for (std::int32_t h : t.Order) {
    const Pose tb = t.Bind[h];
    // The source bone, or failing that its nearest present ancestor in the
    // target's hierarchy that the source has.
    std::int32_t sh = h;
    while (sh > 0 && !s.Has[sh]) sh = t.Parent[sh];
    const std::int32_t p = t.Parent[h];
    if (sh > 0) {
      const Pose sp = ToPose(ss.Global[sh]);
      // The transpose undoes the source's bind rotation, leaving the turn since bind in world
      // space. About one axis, a source bound at 30 degrees and now at 50 gives 20, and a target
      // bound at 10 ends at 30.
      delta[h] = sp.R * s.Bind[sh].R.transpose();
    } else {
      delta[h] = p > 0 ? delta[p] : Mat3::Identity();
    }
    out[h].R = delta[h] * tb.R;
    // A bone hangs from its parent by the target's own offset, unless the
    // source moves it without that parent: then it moves as a root.
    if (p > 0 && (!s.Has[h] || s.Has[p])) {
      // A bone that the source moves away from its parent (the hips from
      // the motion root) moves the target's as far, in proportion.
      Vec3 moved = Vec3::Zero();
      if (s.Has[h] && s.Has[p]) {
        // Turns the source's present offset back by the parent's rotation, so that it compares
        // directly with the bind offset. If the bone merely followed its parent, the two are equal
        // and moved stays zero.
        const Vec3 now = delta[p].transpose() * (ToPose(ss.Global[h]).p - ToPose(ss.Global[p]).p);
        const Vec3 bind = s.Bind[h].p - s.Bind[p].p;
        // The tolerance keeps rounding noise of the float matrices out. With a bind offset of (0,
        // 100, 0), a present one of (0, 95, 0) and ratio 0.5, the limit is 0.01 and moved becomes
        // (0, -2.5, 0).
        if ((now - bind).norm() > 1e-4 * std::max(1.0, bind.norm())) moved = (now - bind) * ratio;
      }
      out[h].p = out[p].p + delta[p] * (tb.p - t.Bind[p].p + moved);
    } else if (sh > 0) {
      const Pose sp = ToPose(ss.Global[sh]);
      // Here sh equals h, as the source has the bone itself. Its world displacement since bind is
      // scaled and added: 10 units along x at ratio 0.5 shift the target by 5.
      out[h].p = tb.p + (sp.p - s.Bind[sh].p) * ratio;
    } else {
      out[h].p = tb.p;
    }
  }
  // Stored only after every bone is computed, so the source matrices are read unchanged even if
  // both states are the same object.
  for (std::int32_t h : t.Order) ts.Global[h] = ToMatrix(out[h]);
  return ratio;
}

void CStorageCore::SolveFromSource(HikCharacter target, HikCharacterState targetState, HikCharacter source,
                                   HikCharacterState sourceState, HikEffectorState, HikPropertyState,
                                   HikPropertyState) {
  const CHandleView handles(*this);
  Character* t = handles.AsCharacter(target);
  Character* s = handles.AsCharacter(source);
  CharacterState* ts = handles.AsState(target, targetState);
  CharacterState* ss = handles.AsState(source, sourceState);
  // Both must be finished, because Order, Parent and LegLength exist only from then on. If a check
  // fails, the target state keeps its previous pose.
  if (!t || !s || !ts || !ss || !t->Finished || !s->Finished) return;
  CopyBindRelative(*t, *ts, *s, *ss);
}

}  // namespace hik

std::unique_ptr<CHumanCore> CreateStorageCore() { return std::make_unique<hik::CStorageCore>(); }

}  // namespace QV
