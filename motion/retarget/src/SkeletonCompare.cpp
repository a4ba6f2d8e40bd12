/*
 * Decides whether a motion's skeleton fits a target character's. CompareSkeletons goes from coarse
 * to fine and stops at the first difference: a name-by-name tree walk, then the solver bones' bind
 * poses in id order, then the local basis of same-named bones. A motion without solver bones gets
 * only a check that the target's are present by name. The tree walks read marks on the nodes, so
 * MarkIkSolverBones has to run before them. Some mismatches also append a line to a text file once
 * a folder is set.
 */
#include "qv/retarget/SkeletonCompare.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <map>
#include <mutex>
#include <set>
#include <vector>

#include "qv/foundation/Matrix3.h"
#include "qv/foundation/Matrix4.h"
#include "qv/foundation/TextCodec.h"
#include "qv/motion/BoneCatalog.h"
#include "qv/scene/Node.h"

namespace QV {

namespace {

// A function-local static is built on first use, so this also works when called during static
// initialization elsewhere.
std::mutex& CheckMutex() {
  static std::mutex m;
  return m;
}
std::string& CheckFolder() {
  static std::string folder;
  return folder;
}

std::string Narrow(const WString& w) { return WideToUtf8(w); }

// HasSolver turns true as soon as the bone source delivers a non-empty list, even if null entries
// are then dropped. Bones holds each node once, while ById keeps one entry per id and bone pair.
struct HikTable {
  bool HasSolver = false;
  std::set<CNode*> Bones;
  std::vector<std::pair<std::int32_t, CNode*>> ById;  // ascending id
};

HikTable ReadHikTable(CNode* character) {
  HikTable t;
  std::vector<CNode*> bones;
  std::vector<std::int32_t> ids;
  const HikBoneSource& source = GetDefaultHikBoneSource();
  if (!source || source(character, bones, ids) != QV_OK || bones.empty()) return t;
  t.HasSolver = true;
  // Lists of unequal length are read up to the shorter one.
  for (std::size_t i = 0; i < bones.size() && i < ids.size(); ++i) {
    if (bones[i] == nullptr) continue;
    t.Bones.insert(bones[i]);
    t.ById.emplace_back(ids[i], bones[i]);
  }
  std::stable_sort(t.ById.begin(), t.ById.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  return t;
}

// The bind (T-pose) matrix of a bone relative to its character.
CMatrix4<float> BindWorld(CNode* bone) {
  CNode* top = bone->GetObjectRoot(0xFFFFFFFFu);
  CMatrix4<float> m = bone->Basis.GetMatrix();
  // Parents are multiplied on the right, from the bone outward. The walk stops before the object
  // root, so where the character itself stands does not enter the result.
  for (auto* p = ObjectCast<CNode>(bone->GetParent()); p != nullptr && p != top; p = ObjectCast<CNode>(p->GetParent()))
    m = m * p->Basis.GetMatrix();
  return m;
}

// The children of a node that are nodes of its CustomID, by name; with
// `marked`, only those that carry the mark.
std::map<WString, CNode*> ChildrenByName(CNode* node, bool marked) {
  std::map<WString, CNode*> out;
  for (std::size_t i = 0; i < node->GetChildCount(); ++i) {
    auto* c = ObjectCast<CNode>(node->GetChild(i));
    if (c == nullptr || c->CustomID != node->CustomID) continue;
    if (marked && !c->IsMarked()) continue;
    // emplace keeps the first child when two share a name; later ones are ignored.
    out.emplace(c->NameRef(), c);
  }
  return out;
}

// True for a node whose single child is a mesh. The tree walk lets such nodes be absent on either
// side; a childless bone does not qualify.
bool OnlyCarriesMesh(CNode* node) {
  return node->GetChildCount() == 1 && node->GetChild(0) != nullptr && node->GetChild(0)->IsKindOf(rtti::CTriMesh);
}

// Children are paired by name and compared recursively, and marked ones alone count. Reaching
// targetHead ends that branch as equal, so nothing below it is compared. The names of the two
// starting nodes are not checked.
bool CompareTrees(CNode* m, CNode* t, CNode* targetHead) {
  if (t == targetHead) return true;
  std::map<WString, CNode*> mc = ChildrenByName(m, true);
  std::map<WString, CNode*> tc = ChildrenByName(t, true);
  for (const auto& [name, child] : mc) {
    auto it = tc.find(name);
    if (it != tc.end()) {
      if (!CompareTrees(child, it->second, targetHead)) return false;
      // Matched names are removed, so what remains in tc exists in the target only. With motion
      // {A, B} and target {A, B, C}, C is left and fails the comparison unless it only carries a
      // mesh.
      tc.erase(it);
    } else if (!OnlyCarriesMesh(child)) {
      AppendRetargetCheckLine("Bone Not Found In Target - " + Narrow(name));
      return false;
    }
  }
  for (const auto& [name, child] : tc)
    if (!OnlyCarriesMesh(child)) return false;
  return true;
}

// Motion children are taken without regard to marks, because this walk serves motions that have no
// solver bones to mark. An unmatched target bone is recorded without descending into it.
void CollectUnmatched(CNode* m, CNode* t, CNode* targetHead, std::set<CNode*>& unmatched) {
  if (t == targetHead) return;
  std::map<WString, CNode*> mc = ChildrenByName(m, false);
  std::map<WString, CNode*> tc = ChildrenByName(t, true);
  for (const auto& [name, child] : tc) {
    auto it = mc.find(name);
    if (it != mc.end())
      CollectUnmatched(it->second, child, targetHead, unmatched);
    else
      unmatched.insert(child);
  }
}

// Clears the marks under the characters when it ends: the comparison's
// marks serve its tree walks only and are not left on the characters.
class CMarkScope {
 public:
  // Either pointer may be null, for a scope that covers one character.
  CMarkScope(CNode* a, CNode* b) : A(a), B(b) {}
  ~CMarkScope() {
    for (CNode* c : {A, B})
      if (c != nullptr) c->ClearMarks();
  }
  CMarkScope(const CMarkScope&) = delete;
  CMarkScope& operator=(const CMarkScope&) = delete;

 private:
  CNode* A;
  CNode* B;
};

// Shifts a by full turns until it lies within half a turn of the reference: 6.0 near 0 becomes
// about -0.283.
float WrapNear(float a, float to) {
  constexpr float kTwoPi = 6.28318530718f;
  while (a - to > 3.14159265359f) a -= kTwoPi;
  while (to - a > 3.14159265359f) a += kTwoPi;
  return a;
}

// The angle triple equal to (x, y, z) as a rotation that lies closest to the reference.
void ClosestEulerAngles(float& x, float& y, float& z, float rx, float ry, float rz) {
  constexpr float kPi = 3.14159265359f;
  const float a[3] = {WrapNear(x, rx), WrapNear(y, ry), WrapNear(z, rz)};
  // Turning the outer angles by pi and mirroring the middle one gives the same rotation. For (pi,
  // pi, pi) and reference (0, 0, 0), this triple wraps to about (0, 0, 0) and wins with a distance
  // near 0 against about 9.42. A tie keeps the first triple.
  const float b[3] = {WrapNear(x + kPi, rx), WrapNear(kPi - y, ry), WrapNear(z + kPi, rz)};
  const float da = std::fabs(a[0] - rx) + std::fabs(a[1] - ry) + std::fabs(a[2] - rz);
  const float db = std::fabs(b[0] - rx) + std::fabs(b[1] - ry) + std::fabs(b[2] - rz);
  const float* c = db < da ? b : a;
  x = c[0];
  y = c[1];
  z = c[2];
}

}  // namespace

void SetRetargetCheckFolder(std::string folder) {
  std::lock_guard<std::mutex> lock(CheckMutex());
  CheckFolder() = std::move(folder);
}

// Does nothing until SetRetargetCheckFolder has given a folder. The file is opened and closed per
// line under the lock, so lines from several threads do not mix; a failed open is ignored.
void AppendRetargetCheckLine(const std::string& text) {
  std::lock_guard<std::mutex> lock(CheckMutex());
  if (CheckFolder().empty()) return;
  std::ofstream out(CheckFolder() + "/RetargetCheck.txt", std::ios::app);
  if (out) out << text << '\n';
}

// Names must match too. Rotations are compared component by component, so a quaternion and its
// negation count as different although they turn alike.
bool BonesHaveEqualBasis(const CNode* a, const CNode* b) {
  if (a == nullptr || b == nullptr || a->NameRef() != b->NameRef()) return false;
  const CTransform<float>& p = a->Basis;
  const CTransform<float>& q = b->Basis;
  const float x[] = {p.Scale.x, p.Scale.y, p.Scale.z, p.Stretch.x, p.Stretch.y, p.Stretch.z, p.Stretch.w,
                     p.Rotate.x, p.Rotate.y, p.Rotate.z, p.Rotate.w, p.Translate.x, p.Translate.y, p.Translate.z};
  const float y[] = {q.Scale.x, q.Scale.y, q.Scale.z, q.Stretch.x, q.Stretch.y, q.Stretch.z, q.Stretch.w,
                     q.Rotate.x, q.Rotate.y, q.Rotate.z, q.Rotate.w, q.Translate.x, q.Translate.y, q.Translate.z};
  // The negated test makes a NaN count as a difference.
  for (std::size_t i = 0; i < std::size(x); ++i)
    if (!(std::fabs(x[i] - y[i]) <= kBasisTolerance)) return false;
  return true;
}

// Replaces earlier marks on the character, but leaves them untouched when it has no solver bones.
// The new marks stay until someone clears them; callers here use CMarkScope for that.
Result MarkIkSolverBones(CNode* character) {
  if (character == nullptr) return QV_E_BAD_DATA;
  const HikTable table = ReadHikTable(character);
  if (!table.HasSolver) return QV_E_BAD_DATA;
  ObjectIdSet ids;
  for (CNode* bone : table.Bones) ids.insert(bone->GetNorqID());
  character->ClearMarks();
  character->MarkByIdSet(ids);
  return QV_OK;
}

// Expects both trees to be marked already. Unmarked children are skipped, so two trees without
// marks compare as equal.
bool CompareBoneTrees(CNode* motionBone, CNode* targetBone) {
  if (motionBone == nullptr || targetBone == nullptr) return false;
  return CompareTrees(motionBone, targetBone, GetCatalogHikBoneNode(targetBone->GetObjectRoot(0xFFFFFFFFu), 15));
}

bool CheckHikBonesPresent(CNode* motion, CNode* target) {
  CNode* mr = FindBoneRoot(motion);
  CNode* tr = FindBoneRoot(target);
  if (motion == nullptr || target == nullptr || mr == nullptr || tr == nullptr) return false;
  // Created before marking, so each return below clears the target's marks.
  const CMarkScope marks(target, nullptr);
  if (Failed(MarkIkSolverBones(target))) return false;
  const HikTable tt = ReadHikTable(target);
  std::set<CNode*> unmatched;
  CollectUnmatched(mr, tr, GetCatalogHikBoneNode(target, 15), unmatched);
  // Unmatched nodes matter only if they are in the target's solver table.
  if (!unmatched.empty() && tt.HasSolver)
    for (const auto& [id, bone] : tt.ById)
      if (unmatched.count(bone) != 0) return false;
  return true;
}

bool CompareHikSkeletons(CNode* motion, CNode* target) {
  const HikTable mt = ReadHikTable(motion);
  const HikTable tt = ReadHikTable(target);
  if (!mt.HasSolver || !tt.HasSolver) return false;
  if (mt.ById.size() != tt.ById.size()) {
    AppendRetargetCheckLine("Hik Bone Number Not Match: Motion - " + std::to_string(mt.ById.size()) +
                            ", Target - " + std::to_string(tt.ById.size()));
    return false;
  }
  CVector3<float> hipOffset(0.0f, 0.0f, 0.0f);
  for (std::size_t i = 0; i < mt.ById.size(); ++i) {
    const auto& [mid, mb] = mt.ById[i];
    const auto& [tid, tb] = tt.ById[i];
    // Equal counts can still hide different ids, which would pair unrelated bones.
    if (mid != tid) return false;
    const CMatrix4<float> mm = BindWorld(mb);
    const CMatrix4<float> tm = BindWorld(tb);
    // Ascending ids set this offset before higher ids are compared, so a different hip position
    // alone is no mismatch. With hips at height 100 and 90 the offset is 10, and knees at 50 and
    // 40 give 50 - (40 + 10) = 0.
    if (mid == 1) hipOffset = mm.GetTranslation() - tm.GetTranslation();
    if (mb->NameRef() != tb->NameRef()) {
      AppendRetargetCheckLine("Hik Bone Name Not Match: Motion - " + Narrow(mb->NameRef()) + ", Target - " +
                              Narrow(tb->NameRef()));
      return false;
    }
    CMatrix3<float> mr, tr;
    CVector3<float> mtv, ttv, ms, ts;
    // The scales are split off here but not compared.
    DecomposeMatrix4(mm, mr, mtv, ms);
    DecomposeMatrix4(tm, tr, ttv, ts);
    float a[3], b[3];
    mr.ToEuler(0, &a[0], &a[1], &a[2]);
    tr.ToEuler(0, &b[0], &b[1], &b[2]);
    // One rotation has several angle triples, so the motion's is first brought closest to the
    // target's; otherwise equal poses could seem far apart.
    ClosestEulerAngles(a[0], a[1], a[2], b[0], b[1], b[2]);
    const CVector3<float> d = mtv - (ttv + hipOffset);
    bool differs = false;
    for (int c = 0; c < 3; ++c) differs = differs || !(std::fabs(a[c] - b[c]) < kTPoseAngleTolerance);
    for (float v : {d.x, d.y, d.z}) differs = differs || !(std::fabs(v) < kTPoseTranslationTolerance);
    if (differs) {
      AppendRetargetCheckLine("Hik TPose Diff");
      return false;
    }
  }
  return true;
}

std::int32_t CompareSkeletons(CNode* motion, CNode* target) {
  if (motion == nullptr || target == nullptr) return SKELETON_DIFFERENT;
  const HikTable mt = ReadHikTable(motion);
  // Here SKELETON_SAME means only that the target's solver bones were found by name; poses are not
  // compared.
  if (!mt.HasSolver) return CheckHikBonesPresent(motion, target) ? SKELETON_SAME : SKELETON_MISSING_HIK_BONES;
  CNode* mr = FindBoneRoot(motion);
  CNode* tr = FindBoneRoot(target);
  if (mr == nullptr || tr == nullptr) return SKELETON_DIFFERENT;
  const CMarkScope marks(motion, target);
  if (Failed(MarkIkSolverBones(motion)) || Failed(MarkIkSolverBones(target))) return SKELETON_DIFFERENT;
  if (!CompareTrees(mr, tr, GetCatalogHikBoneNode(target, 15))) return SKELETON_DIFFERENT;
  if (!CompareHikSkeletons(motion, target)) return SKELETON_DIFFERENT;
  CNode* hips = GetCatalogHikBoneNode(motion, 1);
  std::vector<CNode*> motionBones, targetBones;
  CollectObjectNodes(mr, motionBones);
  CollectObjectNodes(tr, targetBones);
  for (CNode* b : motionBones) {
    // The hips may sit elsewhere, as the pose comparison already allows, so their basis is not
    // held against the motion.
    if (b == hips) continue;
    auto it = std::find_if(targetBones.begin(), targetBones.end(), [&](CNode* t) { return t->NameRef() == b->NameRef(); });
    // Bones without a namesake in the target are passed over, since the tree walk tolerates some,
    // such as those below its end bone. This result tells the caller that names and solver poses
    // agreed and only a local basis did not.
    if (it != targetBones.end() && !BonesHaveEqualBasis(b, *it)) return SKELETON_BASIS_DIFFERS;
  }
  return SKELETON_SAME;
}

}  // namespace QV
