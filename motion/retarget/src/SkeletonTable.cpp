/*
 * Flattens a character's bone tree into parallel arrays, then turns keyed motion into local
 * transforms and world matrices per frame. BuildSkeletonTable comes first, because the sampling
 * and composing functions index its arrays by bone number. FrameTimes supplies the times,
 * SampleLocalTransforms evaluates the controls at those times, and ComposeWorldMatrices multiplies
 * the results down the hierarchy. Local transforms are stored bone by bone and world matrices
 * frame by frame, so the two tables use different index formulas.
 */
#include "qv/retarget/SkeletonTable.h"

#include <cmath>
#include <map>
#include <new>

#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>
#include <tbb/partitioner.h>

#include "qv/control/KeyframeControl.h"
#include "qv/motion/BoneCatalog.h"
#include "qv/scene/Node.h"

namespace QV {

// Linear search in table order, so when several bones carry the same id the first one wins.
// Callers must test for -1 before using the answer as an index.
std::int32_t CSkeletonTable::IndexOfHikId(std::int32_t id) const {
  for (std::size_t k = 0; k < HikId.size(); ++k)
    if (HikId[k] == id) return static_cast<std::int32_t>(k);
  return -1;
}

std::int32_t CSkeletonTable::IndexOfName(const WString& name) const {
  for (std::size_t k = 0; k < Bones.size(); ++k)
    if (Bones[k]->NameRef() == name) return static_cast<std::int32_t>(k);
  return -1;
}

Result BuildSkeletonTable(CNode* character, CSkeletonTable& out) {
  // Starting from a fresh table keeps bones of an earlier character out of the arrays, which are
  // only ever appended to below.
  out = CSkeletonTable();
  out.Character = character;
  out.BoneRoot = FindBoneRoot(character);
  if (out.BoneRoot == nullptr) return QV_E_BAD_DATA;
  try {
    std::vector<CNode*> nodes;
    CollectObjectNodes(out.BoneRoot, nodes);
    std::map<const CNode*, std::int32_t> index;
    CCharacterBoneCatalog catalog;
    catalog.SetCharacter(character, false, false);
    std::vector<CNode*> hikBones;
    std::vector<std::int32_t> hikIds;
    const HikBoneSource& source = GetDefaultHikBoneSource();
    out.HasHikTable = source && source(character, hikBones, hikIds) == QV_OK && !hikBones.empty();
    // The humanoid table names the bones of every character type; the
    // catalogue keeps no map for type 0x01000300, whose hips must still be
    // found.
    std::map<const CNode*, std::int32_t> tableId;
    // The shorter of the two lists sets the bound, and emplace keeps the first id when a bone is
    // listed twice.
    if (out.HasHikTable)
      for (std::size_t i = 0; i < hikBones.size() && i < hikIds.size(); ++i) tableId.emplace(hikBones[i], hikIds[i]);
    for (CNode* n : nodes) {
      // A skipped pivot node gets no index, so a child directly below it finds no parent and
      // becomes a root with -1.
      if (n->NameRef() == u"_Object_Pivot_Node_") continue;
      const auto k = static_cast<std::int32_t>(out.Bones.size());
      index[n] = k;
      out.Bones.push_back(n);
      // Only nodes already visited are in the index. A parent therefore has to come before its
      // children in the node list, which is also what lets BindWorld be built in one pass.
      auto p = index.find(ObjectCast<CNode>(n->GetParent()));
      out.Parent.push_back(k == 0 || p == index.end() ? -1 : p->second);
      // The catalogue's answer takes precedence; the humanoid table only fills in a negative id,
      // and never with the bone root id.
      std::int32_t id = catalog.GetHikId(n);
      if (const auto listed = tableId.find(n); id < 0 && listed != tableId.end() && listed->second != kHikBoneRootId)
        id = listed->second;
      out.HikId.push_back(id);
      CKeyframeInterface* control = nullptr;
      // The first control in the chain that offers the keyframe interface is taken. A bone without
      // one stores null, which keeps Controls aligned with Bones.
      for (CControl* c = n->GetControl(); c != nullptr && control == nullptr; c = c->GetNextControl())
        control = ObjectCast<CKeyframeInterface>(c);
      out.Controls.push_back(control);
      const CMatrix4<float> local = n->Basis.GetMatrix();
      out.BindWorld.push_back(out.Parent.back() < 0 ? local
                                                    : local * out.BindWorld[static_cast<std::size_t>(out.Parent.back())]);
    }
  } catch (const std::bad_alloc&) {
    // The arrays may be partly filled at this point, so the table is usable only after QV_OK.
    return QV_E_OUT_OF_MEMORY;
  }
  return QV_OK;
}

std::vector<QVTime> FrameTimes(QVTime end, float frameRate) {
  const float rate = frameRate > 0.0f && std::isfinite(frameRate) ? frameRate : 60.0f;
  // The floor keeps the last frame from passing the end, and the added one counts frame 0. With
  // end 1100 and rate 30 the quotient is 5.5, giving 6 frames at 0, 200, 400, 600, 800 and 1000.
  const auto frames = static_cast<std::int64_t>(std::floor(static_cast<float>(end) * rate / 6000.0f)) + 1;
  std::vector<QVTime> times;
  for (std::int64_t f = 0; f < frames; ++f)
    times.push_back(static_cast<QVTime>(std::lround(static_cast<float>(f) * 6000.0f / rate)));
  return times;
}

void SampleLocalTransforms(const CSkeletonTable& table, const std::vector<QVTime>& times, CTransformTable& out,
                           bool parallel) {
  const std::size_t n = table.Size();
  out.clear();
  out.resize(times.size() * n);
  auto sampleBone = [&](std::size_t k) {
    CKeyframeInterface* control = table.Controls[k];
    const CTransform<float>& basis = table.Bones[k]->Basis;
    for (std::size_t f = 0; f < times.size(); ++f) {
      CTransform<float>& slot = out[k * times.size() + f];
      // A bone with no control, no keys or a failed evaluation takes its current basis, so each
      // slot ends up with a defined pose.
      if (control == nullptr || control->GetKeyCount() == 0 || Failed(control->Evaluate(times[f], slot))) slot = basis;
    }
  };
  if (parallel) {
    // One task per bone, the keyed bones first: they are the work (a
    // control keeps a search hint of its own, so its frames stay on one
    // thread), and neighbours in the tree (a leg's bones) would otherwise
    // fall into one range.
    std::vector<std::size_t> order;
    order.reserve(n);
    for (std::size_t k = 0; k < n; ++k)
      if (table.Controls[k] != nullptr && table.Controls[k]->GetKeyCount() != 0) order.push_back(k);
    for (std::size_t k = 0; k < n; ++k)
      if (table.Controls[k] == nullptr || table.Controls[k]->GetKeyCount() == 0) order.push_back(k);
    // A grain of 1 with the simple partitioner splits down to single entries of the order list.
    // Tasks write disjoint slots of a table sized beforehand, so they need no lock.
    tbb::parallel_for(
        tbb::blocked_range<std::size_t>(0, n, 1),
        [&](const tbb::blocked_range<std::size_t>& r) {
          for (std::size_t i = r.begin(); i != r.end(); ++i) sampleBone(order[i]);
        },
        tbb::simple_partitioner());
  } else {
    for (std::size_t k = 0; k < n; ++k) sampleBone(k);
  }
}

void ComposeWorldFrame(const CSkeletonTable& table, std::size_t frames, const CTransformTable& locals,
                       CMatrixTable& out, std::size_t f) {
  const std::size_t n = table.Size();
  for (std::size_t k = 0; k < n; ++k) {
    const CMatrix4<float> local = locals[k * frames + f].GetMatrix();
    const std::int32_t p = table.Parent[k];
    // The parent's world matrix for this frame must already be written, which holds as long as
    // parents have lower indices. With 3 bones and 10 frames, bone 1 in frame 2 reads local 12 and
    // writes world matrix 7.
    out[f * n + k] = p < 0 ? local : local * out[f * n + static_cast<std::size_t>(p)];
  }
}

void ComposeWorldMatrices(const CSkeletonTable& table, std::size_t frames, const CTransformTable& locals,
                          CMatrixTable& out, bool parallel) {
  const std::size_t n = table.Size();
  out.clear();
  out.resize(frames * n);
  auto composeFrame = [&](std::size_t f) { ComposeWorldFrame(table, frames, locals, out, f); };
  if (parallel) {
    // Frames do not depend on each other, only bones within a frame do, so the split is by frame.
    tbb::parallel_for(tbb::blocked_range<std::size_t>(0, frames, 8), [&](const tbb::blocked_range<std::size_t>& r) {
      for (std::size_t f = r.begin(); f != r.end(); ++f) composeFrame(f);
    });
  } else {
    for (std::size_t f = 0; f < frames; ++f) composeFrame(f);
  }
}

}  // namespace QV
