// Automatic skin weights.
//
// Method: the model (every mesh together) is voxelised into a solid; a
// multi-source geodesic distance inside that solid, from the bone segments,
// gives each surface vertex its nearest bone and the distance to it (air
// between separate components is crossed at a penalty, so clothes, hair and
// eyes take the bone of the body they cover). The weights then come from heat
// diffusion over the surface: for every bone b, (L + M H) w_b = M H p_b with
// the cotangent Laplacian L, the lumped vertex areas M, the heat
// H = c / d^2 of the nearest bone and p_b = 1 where b is that bone. One sparse
// Cholesky factor serves every bone (on large meshes, of the system coarsened
// by merging neighbouring vertices, relaxed back on the full mesh); the bones
// are solved in parallel. Each vertex keeps its four largest weights, made
// continuous over the surface by taking the fifth off the four, and a few
// passes of neighbour averaging keep them smooth where many bones mix.
//
// Bones: a deform joint's bone runs from the joint to its children that
// continue its direction (or to all of them); childless joints lying on a
// bone (twist bones) take their piece of it, those at its end (share bones)
// none; other childless joints reach to the surface along their direction,
// side branches (breasts, eyes) only near themselves. Joints with
// deform = false take no weight.
#pragma once

#include <memory>
#include <vector>

#include "autorig/core/Types.h"

namespace autorig::core {

enum class SkinPart {
  All,      // every deform joint, fingers included
  Body,     // finger joints count as their hand: the hand takes the whole hand
  Fingers,  // split each vertex's hand weight among the hand and its fingers
};

struct WeightsOptions {
  SkinPart part = SkinPart::All;

  // Joints that carry the fingers: every joint below one of them is a finger
  // joint. Empty: the joints named "HX_Base_L_Hand" and "HX_Base_R_Hand".
  std::vector<int> handJoints;

  // Voxels along the longest side of the model's bounding box.
  int voxelResolution = 224;

  // Multiplies the heat each vertex takes from its nearest bone: larger gives
  // sharper borders between bones, smaller wider blends.
  float heatScale = 3.0f;

  // Cost of a step through air relative to a step inside the solid.
  float airPenalty = 4.0f;

  // Passes that average each vertex's four influences with its neighbours'
  // (and cut to four again), which keeps weights smooth where many bones mix;
  // more are run on dense meshes, enough to reach 0.6% of the model's size.
  int smoothingPasses = 3;

  // Influences below this weight are dropped before the final normalisation.
  float minWeight = 0.005f;
};

// Computes skin weights of `model` for `skeleton` into `weights` (one
// MeshWeights per mesh, one VertexInfluences per vertex; joint indices into
// skeleton.joints). For SkinPart::Fingers, `weights` may hold weights of the
// same model computed with SkinPart::Body (or All): their hand share is split
// among the hand and its finger joints and every other influence is kept;
// when `weights` is empty, every bone is computed as for SkinPart::All.
//
// Answers InvalidInput for an empty model, a triangle index out of range, a
// non-finite position, a skeleton without deform joints or with a bad parent,
// or Fingers weights that do not match the model; Cancelled when `progress`
// asks to stop. `weights` is left unchanged unless the answer is Ok.
Status ComputeSkinWeights(const Model& model, const Skeleton& skeleton, const WeightsOptions& options,
                          Progress* progress, SkinWeights& weights);

// What the weight passes of one model and skeleton have in common: the welded
// surface, the voxel solid, the distance field from the bones (with the
// nearest bone of every vertex) and the factorised heat system. A pass given
// a cache builds what it lacks and keeps it there; the next pass on the same
// model, skeleton and options (a body pass, then its finger pass) takes it
// from the cache instead of building it again. The cache checks what it was
// built from, so a pass on other input rebuilds it; the weights are those of
// a pass without a cache.
class SkinWeightsCache {
 public:
  SkinWeightsCache();
  ~SkinWeightsCache();
  SkinWeightsCache(SkinWeightsCache&&) noexcept;
  SkinWeightsCache& operator=(SkinWeightsCache&&) noexcept;

  // Frees what the cache holds.
  void Clear();
  bool Empty() const { return data_ == nullptr; }

  struct Data;

 private:
  std::unique_ptr<Data> data_;
  friend Status ComputeSkinWeights(const Model&, const Skeleton&, const WeightsOptions&, Progress*, SkinWeights&,
                                   SkinWeightsCache*);
  friend void PrepareSkinWeights(const Model&, const WeightsOptions&, SkinWeightsCache&);
};

// Builds into `cache` what the weights of `model` take from the model alone
// (the welded surface, the heat system's Laplacian, the neighbours of every
// vertex and, for joints within the model's box, the voxel solid), so that
// the next ComputeSkinWeights with `cache` on the same model and options
// starts from it; it may run while other work goes on, as long as nothing
// else uses `cache` or changes `model`. Leaves `cache` empty for input that
// ComputeSkinWeights would refuse.
void PrepareSkinWeights(const Model& model, const WeightsOptions& options, SkinWeightsCache& cache);

// As above, sharing the model's solid and heat system through `cache` (none
// when null).
Status ComputeSkinWeights(const Model& model, const Skeleton& skeleton, const WeightsOptions& options,
                          Progress* progress, SkinWeights& weights, SkinWeightsCache* cache);

}  // namespace autorig::core
