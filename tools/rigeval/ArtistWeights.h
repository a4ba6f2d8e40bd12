// An artist's skin weights against ours: the artist's weights (read from the
// character's rigged FBX file) on the model's vertices, the artist's bones folded onto our skeleton's
// bones through the landmark map, our skeleton moved onto the artist's
// joints (so that our weights are computed for the same joints), and the
// per-vertex comparison of the two.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "Repose.h"
#include "autorig/core/Skeleton.h"
#include "autorig/core/Types.h"

namespace rigeval {

// Per vertex: bone -> weight.
using VertexBones = std::vector<std::map<std::string, double>>;

// The skin's weights on the model's vertices: each vertex takes the weights
// of the skin's points at its position (within `tolerance`; where vertices
// coincide, the one fewest points reached so far), averaged when several
// points fall on it, and normalised to sum 1. Each bone is named as the
// first of its lineage that `artist` has (a mesh hanging from a bone: that
// bone). `positions` are the model's vertices in the file's frame. Vertices
// no point reaches stay empty; `unmatched` counts the points that reach no
// vertex.
VertexBones SkinOnVertices(const FileSkin& skin, const autorig::core::Skeleton& artist,
                           const std::vector<autorig::core::Vec3>& positions, double tolerance, std::size_t& unmatched);

// A landmark of the artist's rig: the joint of ours compared with it, the
// artist's bones whose heads give it (one, or the two thigh heads of the
// pelvis) and its position.
struct LandmarkBones {
  std::string joint;
  std::vector<std::string> bones;
  autorig::core::Vec3 position;
};

// The artist's bones folded onto ours, and our skeleton on the artist's
// joints.
struct ArtistFold {
  // Our skeleton with every landmark joint at the artist's and the joints
  // between them carried along (the displacements of the nearest landmark
  // joints above and below, blended by the distance along the chain); a
  // clavicle the artist has sits at the artist's.
  autorig::core::Skeleton onArtistJoints;
  // Each artist bone -> the bone of ours its weight is compared as.
  std::map<std::string, std::string> artistBone;
  // Each of our characterization bones -> the bone it is compared as: itself
  // where an artist bone folds into it, otherwise the nearest bone above it
  // that has one (the artist's rig has no bone for that segment).
  std::map<std::string, std::string> ourBone;
};

// The fold: landmark bones into their joints (the pelvis: the bone the
// thighs hang from); the artist's trunk bones between the pelvis and the
// neck into the trunk bone of ours whose span holds the middle of theirs;
// the bone an upper arm hangs from, off the trunk, into the clavicle; bones
// starting where a sibling landmark bone starts (metacarpals from one point)
// with it; the bones below the pelvis into the hip; every other bone (twist,
// helper, face, eye, tongue bones) into the nearest landmark bone above it.
ArtistFold FoldArtist(const autorig::core::Skeleton& artist, const std::vector<LandmarkBones>& landmarks,
                      const autorig::core::Skeleton& ours, double height);

// Per vertex, the weights renamed through `fold` (names not in it are left
// out).
VertexBones FoldNames(const VertexBones& weights, const std::map<std::string, std::string>& fold);

// The bone of largest weight (empty for none).
std::string LargestBone(const std::map<std::string, double>& weights);

// How two weightings of the same vertices agree, over the vertices the
// reference weights: the mean per-vertex L1 distance of the weight vectors
// (0 to 2) and the share of vertices whose largest bone is the same.
struct WeightAgreement {
  std::size_t vertices = 0;
  double l1 = 0;
  double same = 0;  // 0 to 1
};
WeightAgreement CompareVertexBones(const VertexBones& ours, const VertexBones& reference);

// Where the largest bones differ, per pair (the reference's largest bone,
// ours; ours empty for a vertex we leave without weight): how many vertices
// and their share of the L1 summed over all vertices the reference weights.
// Costliest first, then by name.
struct BonePair {
  std::string reference, ours;
  std::size_t vertices = 0;
  double share = 0;  // 0 to 1
};
std::vector<BonePair> WorstBonePairs(const VertexBones& ours, const VertexBones& reference);

// The model's separate pieces (a collar, a plate or a strap inside one mesh
// as well as the meshes themselves): the file vertex indices of each piece
// the triangles connect, vertices at one position joined across meshes (a
// mesh split at seams is one piece). `fileIndex` gives each mesh vertex's
// file index (see the evaluation's cases); indices past `fileVertices` are
// left out. Largest first, then by first index.
std::vector<std::vector<std::uint32_t>> SeparatePieces(const autorig::core::Model& model,
                                                       const std::vector<std::vector<std::uint32_t>>& fileIndex,
                                                       std::size_t fileVertices);

}  // namespace rigeval
