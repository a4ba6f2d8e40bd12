#include "qv/retarget/Retarget.h"

#include "qv/retarget/RetargetMotionTool.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <mutex>
#include <new>
#include <set>
#include <vector>

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>
#include <tbb/task_arena.h>

#include "qv/control/KeyframeControl.h"
#include "qv/ik/IkSolverAccess.h"
#include "qv/log/TimeLog.h"
#include "qv/foundation/Matrix3.h"
#include "qv/foundation/Matrix4.h"
#include "qv/foundation/Quaternion.h"
#include "qv/motion/BoneCatalog.h"
#include "qv/motion/ChannelTree.h"
#include "qv/motion/ClipSpans.h"
#include "qv/object/InternalSettings.h"
#include "qv/progress/Progress.h"
#include "qv/retarget/SkeletonClone.h"
#include "qv/retarget/SkeletonCompare.h"
#include "qv/retarget/SkeletonTable.h"
#include "qv/scene/Node.h"

namespace QV {

namespace {

using M3 = CMatrix3<float>;
using M4 = CMatrix4<float>;
using V3 = CVector3<float>;
using Tf = CTransform<float>;

// Runs body(begin, end) over ranges of [0, n) of at least `grain` on oneTBB
// when parallel, else once over the whole.
template <class F>
void ForEachRange(std::size_t n, bool parallel, F&& body, std::size_t grain = 1) {
  if (parallel) {
    tbb::parallel_for(tbb::blocked_range<std::size_t>(0, n, grain),
                      [&](const tbb::blocked_range<std::size_t>& r) { body(r.begin(), r.end()); });
  } else {
    body(std::size_t{0}, n);
  }
}

// Runs body(i) for i in [0, n), in ranges as above, else in ascending order.
template <class F>
void ForEach(std::size_t n, bool parallel, F&& body, std::size_t grain = 1) {
  ForEachRange(
      n, parallel,
      [&](std::size_t begin, std::size_t end) {
        for (std::size_t i = begin; i != end; ++i) body(i);
      },
      grain);
}

M3 Rotation(const M4& m) {
  M3 r;
  V3 t, s;
  DecomposeMatrix4(m, r, t, s);
  return r;
}

V3 Times(const V3& v, const M3& m) { return m.Transform(v); }

// The local transform of a bone from its world rotation and position and its
// parent's, with the scale of its basis.
Tf LocalFrom(const M3& rotation, const V3& position, const M3& parentRotation, const V3& parentPosition,
             const Tf& basis) {
  const M3 parentInverse = parentRotation.Transposed();
  Tf out = Tf::Identity();
  out.Scale = basis.Scale;
  out.Sign = 1.0f;
  out.Rotate = CQuaternion<float>::MakeFromMatrix3(rotation * parentInverse);
  CQuaternion<float>::Normalize(out.Rotate);
  out.Translate = Times(position - parentPosition, parentInverse);
  return out;
}

// x rotated by angle about the unit axis k.
V3 RotateAbout(const V3& x, const V3& k, float c, float s) {
  const V3 kx(k.y * x.z - k.z * x.y, k.z * x.x - k.x * x.z, k.x * x.y - k.y * x.x);
  return x * c + kx * s + k * (k.Dot(x) * (1.0f - c));
}

// The rotation (row form, u x R = v) that takes unit u to unit v the shortest way.
M3 RotationBetween(V3 u, V3 v) {
  u.Normalize();
  v.Normalize();
  V3 k(u.y * v.z - u.z * v.y, u.z * v.x - u.x * v.z, u.x * v.y - u.y * v.x);
  const float s = k.Length();
  const float c = std::clamp(u.Dot(v), -1.0f, 1.0f);
  if (s < 1e-7f) return M3::Identity();
  k = k * (1.0f / s);
  M3 r;
  r.SetRow(0, RotateAbout(V3(1, 0, 0), k, c, s));
  r.SetRow(1, RotateAbout(V3(0, 1, 0), k, c, s));
  r.SetRow(2, RotateAbout(V3(0, 0, 1), k, c, s));
  return r;
}

struct FramePose {
  std::vector<M3> R;
  std::vector<V3> P;
};

// Places the end of the chain upper -> middle -> end at the goal, keeping the
// bend in the plane of the current pose and the end's world rotation; the
// bones below the end (`below`) move with it.
void ReachTwoBone(FramePose& pose, const std::vector<std::int32_t>& below, std::int32_t a, std::int32_t b,
                  std::int32_t c, const V3& goal) {
  const V3 pa = pose.P[a], pb = pose.P[b], pc = pose.P[c];
  const float lab = (pb - pa).Length(), lbc = (pc - pb).Length();
  V3 toGoal = goal - pa;
  float d = toGoal.Length();
  if (lab < 1e-6f || lbc < 1e-6f || d < 1e-6f) return;
  const V3 dir = toGoal * (1.0f / d);
  d = std::clamp(d, std::fabs(lab - lbc) + 1e-4f, lab + lbc - 1e-4f);
  V3 pole = (pb - pa) - dir * (pb - pa).Dot(dir);
  if (pole.Length() < 1e-6f) pole = (pc - pb) - dir * (pc - pb).Dot(dir);
  if (pole.Length() < 1e-6f) return;
  pole.Normalize();
  const float x = (lab * lab - lbc * lbc + d * d) / (2.0f * d);
  const float h = std::sqrt(std::max(lab * lab - x * x, 0.0f));
  const V3 nb = pa + dir * x + pole * h;
  const V3 nc = pa + dir * d;
  const M3 q1 = RotationBetween(pb - pa, nb - pa);
  const V3 c1 = nb + Times(pc - pb, q1);
  const M3 q2 = RotationBetween(c1 - nb, nc - nb);
  const M3 endRotation = pose.R[c];
  // Moves every bone below the end with it (rigidly, as the end moves).
  const V3 endShift = nc - pc;
  pose.R[a] = pose.R[a] * q1;
  pose.R[b] = pose.R[b] * q1 * q2;
  pose.P[b] = nb;
  pose.P[c] = nc;
  pose.R[c] = endRotation;
  for (const std::int32_t k : below) pose.P[k] = pose.P[k] + endShift;
}

// Every bone below bone c (not c itself).
std::vector<std::int32_t> BonesBelow(const std::vector<std::vector<std::int32_t>>& children, std::int32_t c) {
  std::vector<std::int32_t> out;
  std::vector<std::int32_t> stack(children[static_cast<std::size_t>(c)].begin(),
                                  children[static_cast<std::size_t>(c)].end());
  while (!stack.empty()) {
    const std::int32_t k = stack.back();
    stack.pop_back();
    out.push_back(k);
    stack.insert(stack.end(), children[static_cast<std::size_t>(k)].begin(), children[static_cast<std::size_t>(k)].end());
  }
  return out;
}

struct Job {
  CSkeletonTable Source;
  CSkeletonTable Target;
  std::vector<QVTime> Times;
  CTransformTable SourceLocals;  // bone-major, Ns x F
  CMatrixTable SourceWorld;      // frame-major, F x Ns
  CTransformTable TargetLocals;  // bone-major, Nt x F
  std::vector<std::int32_t> SourceOf;  // target index -> source index or -1
  bool Parallel = true;
};

// The humanoid-id path composes the source's world matrices frame by frame
// inside its own per-frame pass and writes every target slot there, so it
// asks for neither here (one pass and one fill fewer).
struct SPrepareSteps {
  bool ComposeWorld = true;
  bool FillTargetWithBasis = true;
  bool TargetTable = true;                    // the target's table of local transforms
  const std::vector<QVTime>* Times = nullptr;  // in place of the frames up to the end time
};

Result Prepare(CNode* source, CNode* target, const SRetargetOptions& options, Job& job, SPrepareSteps steps = {}) {
  if (source == nullptr || target == nullptr) return QV_E_BAD_DATA;
  QV_TRY(BuildSkeletonTable(source, job.Source));
  QV_TRY(BuildSkeletonTable(target, job.Target));
  job.Parallel = options.MultiThread;
  try {
    job.Times = steps.Times != nullptr ? *steps.Times
                                       : FrameTimes(std::max<QVTime>(options.EndTime, 0), EffectiveFrameRate(options.FrameRate));
    SampleLocalTransforms(job.Source, job.Times, job.SourceLocals, job.Parallel);
    const std::size_t frames = job.Times.size();
    if (steps.ComposeWorld)
      ComposeWorldMatrices(job.Source, frames, job.SourceLocals, job.SourceWorld, job.Parallel);
    else
      job.SourceWorld.resize(frames * job.Source.Size());
    const std::size_t nt = job.Target.Size();
    if (steps.TargetTable) job.TargetLocals.resize(frames * nt);
    if (steps.TargetTable && steps.FillTargetWithBasis)
      ForEach(nt, job.Parallel, [&](std::size_t k) {
        std::fill_n(job.TargetLocals.begin() + static_cast<std::ptrdiff_t>(k * frames), frames,
                    job.Target.Bones[k]->Basis);
      });
    job.SourceOf.assign(nt, -1);
    for (std::size_t k = 0; k < nt; ++k)
      if (job.Target.Bones[k]->NameRef() != u"__QV_BLINK_DUMMY_TARGET__")
        job.SourceOf[k] = job.Source.IndexOfName(job.Target.Bones[k]->NameRef());
  } catch (const std::bad_alloc&) {
    return QV_E_OUT_OF_MEMORY;
  }
  return QV_OK;
}

// Writes the target's table of local transforms as one key per frame into a
// new key control of every target bone. The controls are made and hooked in
// on the caller's thread; the keys are filled one task per bone while the
// controls belong to no object, so that no task touches another's objects.
Result WriteKeys(Job& job, const SRetargetOptions& options) {
  const std::size_t nt = job.Target.Size();
  std::vector<CPointer<CKeyframeControl>> made(nt);
  for (std::size_t k = 0; k < nt; ++k) {
    CPointer<CBase> m;
    QV_TRY(CKeyframeControl::CreateInstance(m));
    made[k].Reset(static_cast<CKeyframeControl*>(m.Get()));
    made[k]->SetName(options.MotionName);
    made[k]->SlaveMode = SM_DEFAULT_BASIS;
  }
  std::vector<Result> results(nt, QV_OK);
  const std::size_t frames = job.Times.size();
  ForEach(nt, job.Parallel, [&](std::size_t k) {
    Result r = made[k]->ReserveKeys(frames);
    for (std::size_t f = 0; f < frames && Succeeded(r); ++f)
      r = made[k]->SetKeyAt(job.Times[f], job.TargetLocals[k * frames + f], TT_NONE, 50.0f);
    results[k] = r;
  });
  for (Result r : results) QV_TRY(r);
  // The replaced controls leave their bones here and are destroyed one task
  // per bone afterwards: each is held by its slot alone by then, and freeing
  // their keys is the largest part of the swap.
  std::vector<CPointer<CKeyframeInterface>> retired(nt);
  Result swapped = QV_OK;
  for (std::size_t k = 0; k < nt && Succeeded(swapped); ++k) {
    CNode* bone = job.Target.Bones[k];
    if (CKeyframeInterface* old = job.Target.Controls[k]) {
      retired[k].Reset(old);
      swapped = bone->RemoveControl(old);
    }
    if (Succeeded(swapped)) swapped = bone->AddControl(made[k].Get());
  }
  made.clear();
  ForEach(nt, job.Parallel, [&](std::size_t k) { retired[k].Reset(); });
  return Failed(swapped) ? swapped : QV_OK;
}

V3 Position(const M4& m) { return m.GetTranslation(); }

float HipHeight(const CSkeletonTable& t) {
  const std::int32_t hips = t.IndexOfHikId(1);
  if (hips < 0) return 0.0f;
  return Position(t.BindWorld[static_cast<std::size_t>(hips)]).z - Position(t.BindWorld[0]).z;
}

// The humanoid-id pose of the target at a frame of the source: every bone
// turns in the world as its counterpart (by humanoid id, else by name) does
// relative to the bind poses, the bone root and the hips travel scaled by
// the hip heights' ratio, the other bones hang at their bases, and the legs
// and arms then reach for the scaled source feet and hands. Each frame
// reads the source's rows of its own and writes its own pose only.
struct CHikPoseSolve {
  struct Limb {
    std::int32_t Upper, Middle, End;
    std::vector<std::int32_t> Below;
  };
  std::vector<std::int32_t> Counterpart;  // target index -> source index or -1
  std::vector<M3> Offset;                 // carries a source bone's world turn onto its counterpart
  std::vector<Limb> Limbs;
  std::int32_t HipsT = -1, HipsS = -1;
  float Scale = 1.0f;
  V3 RootT, RootBindS;

  // 0x80000005 when either side has no hips.
  Result Init(const Job& job) {
    const std::size_t nt = job.Target.Size();
    HipsT = job.Target.IndexOfHikId(1);
    HipsS = job.Source.IndexOfHikId(1);
    if (HipsT < 0 || HipsS < 0) return QV_E_BAD_DATA;
    Counterpart.assign(nt, -1);
    for (std::size_t k = 0; k < nt; ++k) {
      const std::int32_t id = job.Target.HikId[k];
      Counterpart[k] = id >= 0 ? job.Source.IndexOfHikId(id) : job.SourceOf[k];
    }
    const float hs = HipHeight(job.Source), ht = HipHeight(job.Target);
    Scale = hs > 1e-6f && ht > 1e-6f ? ht / hs : 1.0f;
    std::vector<std::vector<std::int32_t>> children(nt);
    for (std::size_t k = 1; k < nt; ++k)
      if (job.Target.Parent[k] >= 0) children[static_cast<std::size_t>(job.Target.Parent[k])].push_back(static_cast<std::int32_t>(k));
    Offset.assign(nt, M3::Identity());
    for (std::size_t k = 0; k < nt; ++k)
      if (const std::int32_t s = Counterpart[k]; s >= 0)
        Offset[k] = Rotation(job.Target.BindWorld[k]) * Rotation(job.Source.BindWorld[static_cast<std::size_t>(s)]).Transposed();
    const std::int32_t limbIds[4][3] = {{2, 3, 4}, {5, 6, 7}, {9, 10, 11}, {12, 13, 14}};
    for (const auto& ids : limbIds) {
      Limb l{job.Target.IndexOfHikId(ids[0]), job.Target.IndexOfHikId(ids[1]), job.Target.IndexOfHikId(ids[2]), {}};
      if (l.Upper > 0 && l.Middle > 0 && l.End > 0 && Counterpart[static_cast<std::size_t>(l.End)] >= 0) {
        l.Below = BonesBelow(children, l.End);
        Limbs.push_back(std::move(l));
      }
    }
    RootT = Position(job.Target.BindWorld[0]);
    RootBindS = Position(job.Source.BindWorld[0]);
    return QV_OK;
  }

  // Composes the source's world matrices of frame f and solves the pose
  // (sized to the target's bones).
  void Frame(Job& job, std::size_t f, FramePose& pose) const {
    const std::size_t nt = job.Target.Size(), ns = job.Source.Size();
    const std::size_t frames = job.Times.size();
    ComposeWorldFrame(job.Source, frames, job.SourceLocals, job.SourceWorld, f);
    const M4* sw = &job.SourceWorld[f * ns];
    const V3 rootS = Position(sw[0]);
    for (std::size_t k = 0; k < nt; ++k) {
      const std::int32_t p = job.Target.Parent[k];
      const std::int32_t s = Counterpart[k];
      const M3 parentR = p < 0 ? M3::Identity() : pose.R[static_cast<std::size_t>(p)];
      const V3 parentP = p < 0 ? V3(0, 0, 0) : pose.P[static_cast<std::size_t>(p)];
      const Tf& basis = job.Target.Bones[k]->Basis;
      if (s >= 0) {
        pose.R[k] = Offset[k] * Rotation(sw[static_cast<std::size_t>(s)]);
      } else {
        pose.R[k] = basis.GetMatrix3x3() * parentR;
      }
      if (k == 0)
        pose.P[k] = RootT + (rootS - RootBindS) * Scale;
      else if (static_cast<std::int32_t>(k) == HipsT)
        pose.P[k] = pose.P[0] + (Position(sw[static_cast<std::size_t>(HipsS)]) - rootS) * Scale;
      else
        pose.P[k] = parentP + Times(basis.Translate, parentR);
    }
    for (const Limb& l : Limbs) {
      const V3 goal =
          pose.P[0] + (Position(sw[static_cast<std::size_t>(Counterpart[static_cast<std::size_t>(l.End)])]) - rootS) * Scale;
      ReachTwoBone(pose, l.Below, l.Upper, l.Middle, l.End, goal);
    }
  }
};

}  // namespace

float MeasureRetargetHipScale(CNode* source, CNode* target) {
  CSkeletonTable s, t;
  if (Failed(BuildSkeletonTable(source, s)) || Failed(BuildSkeletonTable(target, t))) return 1.0f;
  const float hs = HipHeight(s), ht = HipHeight(t);
  return hs > 1e-6f && ht > 1e-6f ? ht / hs : 1.0f;
}

Result BakeHipsWorldMotion(CNode* source, CNode* target, const SRetargetOptions& options) {
  Job job;
  QV_TRY(Prepare(source, target, options, job));
  const std::int32_t hips = job.Target.IndexOfHikId(1);
  if (hips < 0 || job.SourceOf[static_cast<std::size_t>(hips)] < 0) return QV_E_BAD_DATA;
  const std::size_t nt = job.Target.Size(), ns = job.Source.Size();
  // The hips' ancestors rest in the target's bind pose; the hips carry their travel.
  std::vector<bool> ancestor(nt, false);
  for (std::int32_t p = job.Target.Parent[static_cast<std::size_t>(hips)]; p >= 0; p = job.Target.Parent[static_cast<std::size_t>(p)])
    ancestor[static_cast<std::size_t>(p)] = true;
  const std::int32_t parent = job.Target.Parent[static_cast<std::size_t>(hips)];
  M4 parentInverse = M4::Identity();
  if (parent >= 0) job.Target.BindWorld[static_cast<std::size_t>(parent)].Inverse(parentInverse);
  const std::size_t frames = job.Times.size();
  ForEach(nt, job.Parallel, [&](std::size_t k) {
    const std::int32_t s = job.SourceOf[k];
    if (s < 0 || ancestor[k]) return;
    for (std::size_t f = 0; f < frames; ++f) {
      Tf& out = job.TargetLocals[k * frames + f];
      if (k == static_cast<std::size_t>(hips)) {
        Tf baked;
        if (Succeeded(Tf::FromMatrix(baked, job.SourceWorld[f * ns + static_cast<std::size_t>(s)] * parentInverse))) out = baked;
      } else {
        out = job.SourceLocals[static_cast<std::size_t>(s) * frames + f];
      }
    }
  });
  return WriteKeys(job, options);
}

Result RetargetMotionByBoneNames(CNode* source, CNode* target, const SRetargetOptions& options) {
  Job job;
  QV_TRY(Prepare(source, target, options, job));
  const std::int32_t hips = job.Target.IndexOfHikId(1);
  if (hips < 0) return QV_E_BAD_DATA;
  const std::size_t nt = job.Target.Size(), ns = job.Source.Size();
  CCharacterBoneCatalog catalog;
  catalog.SetCharacter(target, false, false);
  // match: bones with a counterpart that are not extend bones; the solve set
  // takes those whose basis differs and the matching bones below them.
  std::vector<std::int8_t> match(nt, -1);
  for (std::size_t k = 0; k < nt; ++k) {
    const std::int32_t s = job.SourceOf[k];
    if (s < 0 || catalog.IsExtendBone(job.Target.Bones[k])) continue;
    match[k] = static_cast<std::int32_t>(k) == hips ||
               BonesHaveEqualBasis(job.Target.Bones[k], job.Source.Bones[static_cast<std::size_t>(s)]);
  }
  std::vector<bool> solve(nt, false);
  for (std::size_t k = 1; k < nt; ++k) {
    if (match[k] < 0) continue;
    if (match[k] == 0) {
      solve[k] = true;
      continue;
    }
    for (std::int32_t p = job.Target.Parent[k]; p > 0; p = job.Target.Parent[static_cast<std::size_t>(p)])
      if (solve[static_cast<std::size_t>(p)]) {
        solve[k] = true;
        break;
      }
  }
  ForEach(nt, job.Parallel, [&](std::size_t k) {
    const std::int32_t s = job.SourceOf[k];
    if (s < 0) return;
    const std::int32_t p = std::max(job.Target.Parent[k], 0);
    const std::int32_t sp = job.SourceOf[static_cast<std::size_t>(p)];
    const std::size_t frames = job.Times.size();
    for (std::size_t f = 0; f < frames; ++f) {
      const M4& w = job.SourceWorld[f * ns + static_cast<std::size_t>(s)];
      Tf& out = job.TargetLocals[k * frames + f];
      if (k == 0) {
        Tf t;
        if (Succeeded(Tf::FromMatrix(t, w))) out = t;
      } else if (solve[k]) {
        const M4 pw = sp >= 0 ? job.SourceWorld[f * ns + static_cast<std::size_t>(sp)] : M4::Identity();
        out = LocalFrom(Rotation(w), Position(w), Rotation(pw), Position(pw), job.Target.Bones[k]->Basis);
      } else {
        out = job.SourceLocals[static_cast<std::size_t>(s) * frames + f];
      }
    }
  });
  return WriteKeys(job, options);
}

Result RetargetMotionByHikIds(CNode* source, CNode* target, const SRetargetOptions& options) {
  Job job;
  QV_TRY(Prepare(source, target, options, job, SPrepareSteps{false, false}));
  CHikPoseSolve solve;
  QV_TRY(solve.Init(job));
  const std::size_t nt = job.Target.Size();
  const std::size_t frames = job.Times.size();
  // One pose per range of frames, reused frame after frame.
  ForEachRange(frames, job.Parallel, [&](std::size_t first, std::size_t end) {
    FramePose pose;
    pose.R.resize(nt);
    pose.P.resize(nt);
    for (std::size_t f = first; f != end; ++f) {
      solve.Frame(job, f, pose);
      for (std::size_t k = 0; k < nt; ++k) {
        const std::int32_t p = job.Target.Parent[k];
        job.TargetLocals[k * frames + f] =
            LocalFrom(pose.R[k], pose.P[k], p < 0 ? M3::Identity() : pose.R[static_cast<std::size_t>(p)],
                      p < 0 ? V3(0, 0, 0) : pose.P[static_cast<std::size_t>(p)], job.Target.Bones[k]->Basis);
      }
    }
  }, 16);
  return WriteKeys(job, options);
}

Result ApplyMotionToSkeleton(CNode* source, CNode* target, const SRetargetOptions& options, SRetargetReport* report) {
  const std::int32_t comparison = CompareSkeletons(source, target);
  SRetargetReport local;
  SRetargetReport& r = report != nullptr ? *report : local;
  r.Comparison = comparison;
  r.HipScale = MeasureRetargetHipScale(source, target);
  r.Frames = FrameTimes(std::max<QVTime>(options.EndTime, 0), EffectiveFrameRate(options.FrameRate)).size();
  switch (comparison) {
    case SKELETON_SAME:
      r.Path = "bake hips";
      return BakeHipsWorldMotion(source, target, options);
    case SKELETON_BASIS_DIFFERS:
      r.Path = "by bone names";
      return RetargetMotionByBoneNames(source, target, options);
    case SKELETON_DIFFERENT:
      r.Path = "by humanoid ids";
      return RetargetMotionByHikIds(source, target, options);
    default:
      r.Path = "refused";
      return QV_E_FAIL;
  }
}


// ---------------------------------------------------------------- the retarget tool

namespace {

std::int32_t FrameFloor(float rate, QVTime time) {
  return static_cast<std::int32_t>(std::floor(rate * static_cast<float>(time) / 6000.0f));
}

QVTime TickOfFrame(std::int64_t frame, float rate) {
  return static_cast<QVTime>(std::lround(static_cast<float>(frame * 6000) / rate));
}

// The local transform of a bone standing at world rotation R and position p
// below a parent of world rotation and matrix, with the bone's basis scale.
Tf LocalUnder(const M3& rotation, const V3& position, const M3& parentRotation, const M4& parentMatrix,
              const Tf& basis) {
  M3 parentInverse;
  parentRotation.Inverse(parentInverse);
  M4 parentMatrixInverse = M4::Identity();
  (void)parentMatrix.Inverse(parentMatrixInverse);
  Tf out = Tf::Identity();
  out.Scale = basis.Scale;
  out.Rotate = CQuaternion<float>::MakeFromMatrix3(rotation * parentInverse);
  out.Translate = parentMatrixInverse.TransformCoord(position);
  return out;
}

}  // namespace

std::int32_t CRetargetMotionTool::GetNodeSlot(CNode* node) const {
  auto it = NodeSlots.find(node);
  return it == NodeSlots.end() ? -1 : it->second;
}

Result MeasureRetargetHipScale(CNode* motion, CNode* target, CVector3<float>& scale) {
  CIkMan* from = GetCharacterIkSolver(motion);
  CIkMan* to = GetCharacterIkSolver(target);
  if (from == nullptr || to == nullptr) return QV_E_BAD_DATA;
  // The motion skeleton in its T pose, far from the scene.
  const std::vector<CNode*>& bones = from->GetBones();
  const std::vector<M4>& poses = from->GetTPoses();
  const V3 away(10000.0f, 10000.0f, 0.0f);
  for (std::size_t i = 0; i < bones.size() && i < poses.size(); ++i) {
    if (bones[i] == nullptr) continue;
    M4 world = bones[i]->WorldMatrix;
    for (int r = 0; r < 3; ++r)
      for (int c = 0; c < 4; ++c) world.m[r][c] = poses[i].m[r][c];
    world.SetTranslation(poses[i].GetTranslation() + away);
    bones[i]->WorldMatrix = world;
    M3 rotation;
    V3 translation, stretch;
    DecomposeMatrix4(poses[i], rotation, translation, stretch);
    bones[i]->WorldRotate = rotation;
  }
  QV_TRY(from->SetInputFromBones());
  from->RetargetStateTo(*to);
  M4 hips = M4::Identity();
  to->GetHikNodeWorldMatrix(1, hips);
  const V3 moved = hips.GetTranslation();
  const V3 first = !bones.empty() && bones.front() != nullptr ? bones.front()->WorldMatrix.GetTranslation() : V3();
  // An axis on which the first bone stands at zero keeps its size.
  const auto ratio = [](float a, float b) { return std::fabs(b) > 1e-6f ? a / b : 1.0f; };
  scale = V3(ratio(moved.x, first.x), ratio(moved.y, first.y), ratio(moved.z, first.z));
  return QV_OK;
}

Result CRetargetMotionTool::RetargetMotion(const SRetargetRequest& request) {
  if (request.Source == nullptr || request.Target == nullptr || request.OutputRoot == nullptr) return QV_E_INVALID_ARG;
  const CTimeLogScope timer("QV::CRetargetMotionTool::RetargetMotion", TLM_MOTION);
  CloneMap clones;
  QV_TRY(CloneBoneTreeWithControls(*request.OutputRoot, clones, request.Target,
                                   request.KeyframeControls ? BONE_TREE_KEYFRAME_CONTROLS : BONE_TREE_CURVE_CONTROLS));
  CNode* output = request.OutputRoot->Get();
  (void)CTelra::RemapReferencesInTree(output, clones);
  if (FindBoneRoot(request.Source) == nullptr || FindBoneRoot(request.Target) == nullptr) return QV_E_BAD_DATA;
  // The solver's path needs both managers with their solver characters on
  // one core; characters without take the humanoid-id solve of their
  // humanoid tables.
  CIkMan* sourceMan = GetCharacterIkSolver(request.Source);
  CIkMan* targetMan = GetCharacterIkSolver(request.Target);
  const bool bySolver = sourceMan != nullptr && targetMan != nullptr && sourceMan->HasLiveSolver() &&
                        targetMan->HasLiveSolver() && sourceMan->GetSolverCore() == targetMan->GetSolverCore();
  std::vector<CNode*> targetBones;
  std::vector<std::int32_t> targetIds;
  V3 scale(1.0f, 1.0f, 1.0f);
  if (bySolver) {
    targetBones = targetMan->GetBones();
    targetIds = targetMan->GetHikIds();
    for (std::int32_t flag : {kSolverFootContact, kSolverFootContactAux, kSolverHandContact, kSolverHandContactAux})
      targetMan->SetSolverStateFlag(flag, false);
    QV_TRY(MeasureRetargetHipScale(request.Source, request.Target, scale));
    QV_TRY(MarkIkSolverBones(request.Source));
  } else {
    const HikBoneSource& hik = GetDefaultHikBoneSource();
    if (!hik) return QV_E_BAD_DATA;
    std::vector<CNode*> sourceBones;
    std::vector<std::int32_t> sourceIds;
    if (hik(request.Source, sourceBones, sourceIds) != QV_OK || sourceBones.empty()) return QV_E_BAD_DATA;
    if (hik(request.Target, targetBones, targetIds) != QV_OK || targetBones.empty()) return QV_E_BAD_DATA;
  }
  // The source's IK solver and reference controls stay off while its motion is read.
  const CSuspendIkSolverScope suspended(request.Source);
  FrameRate = EffectiveFrameRate(request.FrameRate);
  MotionName = request.MotionName;
  FirstFrame = FrameFloor(FrameRate, request.StartTime);
  LastFrame = FrameFloor(FrameRate, request.EndTime);
  Nodes.clear();
  CollectObjectNodes(output, Nodes);
  BoneCount = static_cast<std::uint32_t>(targetIds.size());
  SlotsPerFrame = BoneCount + 1;
  NodeCount = static_cast<std::uint32_t>(Nodes.size());
  const std::size_t frames = LastFrame >= FirstFrame ? static_cast<std::size_t>(LastFrame - FirstFrame + 1) : 0;
  FrameCount = frames;
  try {
    NodeSlots.clear();
    Slots.assign(NodeCount, -1);
    ParentIndex.assign(NodeCount, -1);
    std::map<CNode*, std::int32_t> index;
    for (std::uint32_t k = 0; k < NodeCount; ++k) {
      index[Nodes[k]] = static_cast<std::int32_t>(k);
      for (std::uint32_t j = 0; j < BoneCount; ++j)
        if (targetBones[j] != nullptr && targetBones[j]->NameRef() == Nodes[k]->NameRef()) {
          Slots[k] = static_cast<std::int32_t>(j);
          break;
        }
      NodeSlots[Nodes[k]] = Slots[k];
      if (k == 0) continue;
      auto parent = index.find(ObjectCast<CNode>(Nodes[k]->GetParent()));
      if (parent != index.end()) ParentIndex[k] = parent->second;
    }
    Transforms.clear();
    Transforms.resize(static_cast<std::size_t>(NodeCount) * frames);
    WorldMatrices.clear();
    WorldMatrices.resize(static_cast<std::size_t>(SlotsPerFrame) * frames);
  } catch (const std::bad_alloc&) {
    return QV_E_OUT_OF_MEMORY;
  }
  // The passes weigh 0.4, 0.3 and 0.3 of the caller's range; the one open
  // is closed on every way out.
  struct CPassRange {
    CProgress* Progress;
    explicit CPassRange(CProgress* progress) : Progress(progress) {
      if (Progress != nullptr) (void)Progress->BeginRange(0.4f);
    }
    void Next() {
      if (Progress == nullptr) return;
      (void)Progress->EndRange(true);
      (void)Progress->BeginRange(0.3f);
    }
    ~CPassRange() {
      if (Progress != nullptr) (void)Progress->EndRange(true);
    }
  } range(request.Progress);
  CTimeLogTool::Log("[Retargeting] Before DoRetargetToWorld");
  if (bySolver)
    QV_TRY(DoRetargetToWorld(request, *sourceMan, *targetMan, scale));
  else if (frames != 0)
    QV_TRY(DoRetargetToWorld(request));
  CTimeLogTool::Log("[Retargeting] After DoRetargetToWorld");
  const bool parallel = request.MultiThread;
  const char* how = parallel ? " (multi-thread)" : " (for)";
  range.Next();
  ForEachRange(frames, parallel, [&](std::size_t first, std::size_t end) {
    SWorldScratch scratch;
    for (std::size_t f = first; f != end; ++f) WorldToLocal(f, scratch);
  }, 8);
  CTimeLogTool::Log(std::string("[Retargeting] After DoWorldToLocal") + how);
  range.Next();
  // Each node's control leaves its node for the key pass, so that no task
  // reaches a node (a changed control invalidates the object it drives).
  Keyed.assign(NodeCount, CPointer<CKeyframeInterface>());
  for (std::uint32_t k = 0; k < NodeCount && frames != 0; ++k)
    if (auto* keys = static_cast<CKeyframeInterface*>(FindControlOfKind(Nodes[k], rtti::CKeyframeInterface))) {
      Keyed[k].Reset(keys);
      QV_TRY(Nodes[k]->RemoveControl(keys));
    }
  if (frames != 0) ForEach(NodeCount, parallel, [&](std::size_t k) { DoAddKey(static_cast<std::uint32_t>(k)); });
  Result back = QV_OK;
  for (std::uint32_t k = 0; k < NodeCount; ++k)
    if (Keyed[k] && Succeeded(back)) back = Nodes[k]->AddControl(Keyed[k].Get());
  Keyed.clear();
  CTimeLogTool::Log(std::string("[Retargeting] After DoAddKey") + how);
  return Failed(back) ? back : QV_OK;
}

Result CRetargetMotionTool::DoRetargetToWorld(const SRetargetRequest& request, CIkMan& sourceMan, CIkMan& targetMan,
                                              const CVector3<float>& scale) {
  std::vector<QVTime> times;
  CSkeletonTable table;
  CTransformTable locals;
  CMatrixTable world;
  std::vector<std::int32_t> rowOfBone;  // source manager's bone -> table row, or -1
  QV_TRY(BuildSkeletonTable(request.Source, table));
  const std::size_t ns = table.Size();
  try {
    for (std::int64_t f = FirstFrame; f <= LastFrame; ++f) times.push_back(TickOfFrame(f, FrameRate) - request.StartTime);
    SampleLocalTransforms(table, times, locals, request.MultiThread);
    world.resize(times.size() * ns);
    std::map<const CNode*, std::int32_t> row;
    for (std::size_t k = 0; k < ns; ++k) row[table.Bones[k]] = static_cast<std::int32_t>(k);
    for (CNode* bone : sourceMan.GetBones()) {
      auto it = row.find(bone);
      rowOfBone.push_back(it == row.end() ? -1 : it->second);
    }
  } catch (const std::bad_alloc&) {
    return QV_E_OUT_OF_MEMORY;
  }
  const std::vector<std::int32_t>& ids = targetMan.GetHikIds();
  // A pair of solver poses and an input row for every thread that may run
  // frames, made before any frame runs: making a pose changes the core's
  // handle set, which would hold up the lookups of every running frame.
  struct CThreadSolve {
    CIkSolverPose Source, Target;
    std::vector<M4> Input;
    CThreadSolve(CIkMan& source, CIkMan& target, std::size_t bones)
        : Source(source), Target(target), Input(bones, M4::Identity()) {}
  };
  const bool parallel = request.MultiThread;
  std::vector<std::unique_ptr<CThreadSolve>> solves;
  try {
    const std::size_t slots = parallel ? static_cast<std::size_t>(std::max(tbb::this_task_arena::max_concurrency(), 1)) : 1;
    for (std::size_t i = 0; i < slots; ++i)
      solves.push_back(std::make_unique<CThreadSolve>(sourceMan, targetMan, rowOfBone.size()));
  } catch (const std::bad_alloc&) {
    return QV_E_OUT_OF_MEMORY;
  }
  std::vector<Result> failed;
  std::mutex failedLock;
  ForEachRange(times.size(), parallel, [&](std::size_t first, std::size_t end) {
    // A thread runs one range at a time, and a range calls nothing that
    // could run another range on its thread meanwhile.
    const int slot = parallel ? tbb::this_task_arena::current_thread_index() : 0;
    std::unique_ptr<CThreadSolve> spare;
    CThreadSolve* own = slot >= 0 && static_cast<std::size_t>(slot) < solves.size() ? solves[static_cast<std::size_t>(slot)].get()
                                                                                   : nullptr;
    if (own == nullptr) {
      spare = std::make_unique<CThreadSolve>(sourceMan, targetMan, rowOfBone.size());
      own = spare.get();
    }
    std::vector<M4>& input = own->Input;
    for (std::size_t f = first; f != end; ++f) {
      ComposeWorldFrame(table, times.size(), locals, world, f);
      const M4* bones = &world[f * ns];
      for (std::size_t i = 0; i < rowOfBone.size(); ++i)
        if (rowOfBone[i] >= 0) input[i] = bones[rowOfBone[i]];
      const Result fed = sourceMan.SetInputFromWorld(own->Source.Get(), input);
      if (Failed(fed)) {
        const std::lock_guard<std::mutex> hold(failedLock);
        failed.push_back(fed);
        return;
      }
      sourceMan.RetargetStateTo(own->Source.Get(), targetMan, own->Target.Get());
      M4* row = &WorldMatrices[f * SlotsPerFrame];
      std::fill_n(row, BoneCount, M4::Identity());
      targetMan.GetHikNodeWorldMatrices(own->Target.Get(), ids.data(), row, BoneCount);
      M4 root = bones[0];
      const V3 at = root.GetTranslation();
      root.SetTranslation(V3(at.x * scale.x, at.y * scale.y, at.z * scale.z));
      row[BoneCount] = root;
    }
  }, 16);
  return failed.empty() ? QV_OK : failed.front();
}

Result CRetargetMotionTool::DoRetargetToWorld(const SRetargetRequest& request) {
  std::vector<QVTime> times;
  try {
    for (std::int64_t f = FirstFrame; f <= LastFrame; ++f) times.push_back(TickOfFrame(f, FrameRate) - request.StartTime);
  } catch (const std::bad_alloc&) {
    return QV_E_OUT_OF_MEMORY;
  }
  SRetargetOptions options;
  options.MultiThread = request.MultiThread;
  Job job;
  SPrepareSteps steps{false, false};
  steps.TargetTable = false;
  steps.Times = &times;
  QV_TRY(Prepare(request.Source, request.Target, options, job, steps));
  CHikPoseSolve solve;
  QV_TRY(solve.Init(job));
  std::vector<CNode*> targetBones;
  std::vector<std::int32_t> targetIds;
  (void)GetDefaultHikBoneSource()(request.Target, targetBones, targetIds);
  std::vector<std::int32_t> rowOfSlot(BoneCount, -1);
  for (std::uint32_t j = 0; j < BoneCount && j < targetBones.size(); ++j)
    for (std::size_t k = 0; k < job.Target.Size(); ++k)
      if (job.Target.Bones[k] == targetBones[j]) {
        rowOfSlot[j] = static_cast<std::int32_t>(k);
        break;
      }
  const float scale = solve.Scale;  // the measured hip scale
  const std::size_t nt = job.Target.Size(), ns = job.Source.Size();
  ForEachRange(times.size(), job.Parallel, [&](std::size_t first, std::size_t end) {
    FramePose pose;
    pose.R.resize(nt);
    pose.P.resize(nt);
    for (std::size_t f = first; f != end; ++f) {
      solve.Frame(job, f, pose);
      M4* row = &WorldMatrices[f * SlotsPerFrame];
      for (std::uint32_t j = 0; j < BoneCount; ++j) {
        const std::int32_t k = rowOfSlot[j];
        row[j] = k < 0 ? M4::Identity()
                       : M4::Compose(pose.R[static_cast<std::size_t>(k)], pose.P[static_cast<std::size_t>(k)], V3(1, 1, 1));
      }
      M4 root = job.SourceWorld[f * ns];
      root.SetTranslation(root.GetTranslation() * scale);
      row[BoneCount] = root;
    }
  }, 16);
  return QV_OK;
}

void CRetargetMotionTool::DoWorldToLocal(std::int32_t frame) {
  if (frame < FirstFrame || frame > LastFrame) return;
  SWorldScratch scratch;
  WorldToLocal(static_cast<std::size_t>(frame - FirstFrame), scratch);
}

void CRetargetMotionTool::WorldToLocal(std::size_t f, SWorldScratch& scratch) {
  // Sized on a range's first frame and reused by the frames after it.
  std::vector<M3>& worldRotation = scratch.Rotation;
  std::vector<M4>& worldMatrix = scratch.Matrix;
  worldRotation.resize(NodeCount);
  worldMatrix.resize(NodeCount);
  const M4* row = &WorldMatrices[f * SlotsPerFrame];
  for (std::uint32_t k = 0; k < NodeCount; ++k) {
    const std::int32_t p = ParentIndex[k];
    const M3 parentRotation = p >= 0 ? worldRotation[static_cast<std::size_t>(p)] : M3::Identity();
    const M4 parentMatrix = p >= 0 ? worldMatrix[static_cast<std::size_t>(p)] : M4::Identity();
    const Tf& basis = Nodes[k]->Basis;
    Tf local = Tf::Identity();
    if (k == 0) {
      const M4& m = row[BoneCount];
      local.Rotate = CQuaternion<float>::MakeFromMatrix3(m.GetMatrix3());
      local.Translate = m.GetTranslation();
      worldRotation[k] = m.GetMatrix3();
      worldMatrix[k] = M4::Compose(m.GetMatrix3(), m.GetTranslation(), V3(1, 1, 1));
    } else if (Slots[k] < 0) {
      local = basis;
      M3 rotation;
      CQuaternion<float>::ToMatrix3(basis.Rotate, rotation);
      worldRotation[k] = rotation * parentRotation;
      worldMatrix[k] = M4::Compose(worldRotation[k], parentMatrix.TransformCoord(basis.Translate), basis.Scale);
    } else {
      const M4& m = row[Slots[k]];
      const M3 rotation = m.GetMatrix3();
      local = LocalUnder(rotation, m.GetTranslation(), parentRotation, parentMatrix, basis);
      worldRotation[k] = rotation;
      worldMatrix[k] = M4::Compose(rotation, m.GetTranslation(), basis.Scale);
    }
    Transforms[k * FrameCount + f] = local;
  }
}

void CRetargetMotionTool::DoAddKey(std::uint32_t node) {
  if (node >= NodeCount) return;
  CKeyframeInterface* keys = node < Keyed.size() ? Keyed[node].Get() : nullptr;
  if (keys == nullptr) keys = static_cast<CKeyframeInterface*>(FindControlOfKind(Nodes[node], rtti::CKeyframeInterface));
  if (keys == nullptr) return;
  keys->SlaveMode = SM_DEFAULT_BASIS;
  keys->SetName(MotionName);
  keys->SetModified(true);
  // An end before the start leaves no frame (LastFrame - FirstFrame + 1
  // would be negative).
  const std::size_t frames = FrameCount;
  if (frames == 0) return;
  (void)keys->ReserveKeys(frames);
  for (std::size_t f = 0; f < frames; ++f)
    (void)keys->SetKeyAt(TickOfFrame(static_cast<std::int64_t>(f), FrameRate), Transforms[node * FrameCount + f], TT_NONE,
                         50.0f);
}

Result RetargetMotionWithOptions(CNode* source, CNode* target, const WString& motionName, QVTime endTime,
                                 float frameRate, bool keyframeControls, CPointer<CNode>& result,
                                 CProgress* progress) {
  SRetargetRequest request;
  request.Source = source;
  request.Target = target;
  request.MotionName = motionName;
  request.EndTime = std::max<QVTime>(endTime, 0);
  request.FrameRate = frameRate;
  request.OutputRoot = &result;
  request.KeyframeControls = keyframeControls;
  request.Progress = progress;
  request.MultiThread = GetCoreMotionInternalSettings().RetargetWithMultiThread;
  CRetargetMotionTool tool;
  return tool.RetargetMotion(request);
}

}  // namespace QV
