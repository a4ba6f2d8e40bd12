// The bone skin control: a data control in a mesh's control chain that moves
// the mesh's vertices by its skeleton (linear blend skinning).
//
// Per bone it keeps the bone's and the mesh's world matrices at binding time
// and the offset between them; per vertex (weight set 0) the bones that move
// the vertex and their weights. Matrices are row-vector form: p' = p x M.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <utility>
#include <vector>

#include "qv/control/DataControl.h"
#include "qv/foundation/Matrix4.h"
#include "qv/foundation/Vector3.h"
#include "qv/foundation/WString.h"
#include "qv/scene/Bound.h"
#include "qv/object/Protocol.h"
#include "qv/scene/Spatial.h"

namespace QV {

class CSpatial;
class CGeometry;

class CBoneSkinControl : public CDataControl {
 public:
  QV_DECLARE_RTTI(rtti::CBoneSkinControl)

  // The influences of one vertex: BoneID[k] is the bone of PureWeight[k].
  struct CSkinWeight {
    std::vector<float> PureWeight;
    std::vector<std::uint32_t> BoneID;
  };
  using WeightSet = std::vector<CSkinWeight>;

  CBoneSkinControl() = default;
  // Copies everything but the bone bounds (a cache).
  CBoneSkinControl(const CBoneSkinControl& other);

  static Result CreateInstance(CPointer<CBase>& out);

  // ---- overrides
  QVTime GetLastKeyTime() const override { return 0; }
  QV_PROTOCOL(Clone, CopyTo, Remap, Relink, HasCustom, Memory, Describe)
  Result ComputeDataDepth(QVTime time, std::int32_t& depth) override;
  Result EvaluateRts(QVTime time) override;
  Result EvaluateData(QVTime time) override;
  bool IsChangingAt(QVTime time) override;
  Result ComputeInputRtsDepth(QVTime time, std::int32_t& depth, DepthProbe& probe) override;
  Result GatherInputs(UpdateSets& sets, bool onlyMarked) override;
  QV_PROTOCOL(LoadParts, Resolve, PostLoad)
  void UnbindBonesOutsideKeptTrees(CIoStream& stream);
  QV_PROTOCOL(Save)

  // ---- editing
  // Appends a bone: 1 when it is already a bone, 0x80000000 for null.
  Result AddBone(CSpatial* bone, const CMatrix4<float>& bonePose, const CMatrix4<float>& skinPose);
  // Replaces weight set `set` (which must exist).
  Result SetVertexWeights(std::uint32_t set, const WeightSet& weights);
  // Sets one influence; a weight below 1e-5 in magnitude removes it.
  Result SetWeight(std::uint32_t set, std::uint32_t vertex, CSpatial* bone, float weight);
  // Drops negligible influences and every bone no influence refers to.
  Result RemoveUnusedBones();
  // Replaces the poses (one of each per bone) and derives the offsets.
  Result SetBoneAndSkinPose(const std::vector<CMatrix4<float>>& bonePoses,
                            const std::vector<CMatrix4<float>>& skinPoses);
  // Per-bone bounds of the vertices each bone moves, in the bone's space.
  Result ComputeBoneBounds();
  // Inverse skinning of weight set 0: world positions back to bind space.
  // `out` and `in` may be the same array.
  Result UnskinPositions(std::vector<CVector3<float>>& out, const std::vector<CVector3<float>>& in);
  // Derives missing offsets; sorts every vertex's influences by weight,
  // largest first, and makes them sum to 1.
  Result PrepareWeights();
  // Binds the skin again after the mesh's vertices were changed in place
  // (moved with the bones standing still): every bone's pose becomes its
  // current world matrix and the skin pose the mesh's, so that the current
  // bones reproduce the new vertices; the per-bone bounds are rebuilt from
  // them and weight sets longer than the mesh are cut to its vertices.
  // 0x80000003 without a mesh.
  Result RefreshFromMesh();

  // Skinning matrices from the bones' current world matrices.
  void ComputeBoneMatrices();
  // Moves the mesh's world vertices by weight set 0 (the deferred work the
  // data pass queues on the mesh).
  void SkinVertices();

  std::size_t GetBoneCount() const { return ReferenceBone.size(); }
  CGeometry* GetMesh() const;

  std::vector<WeightSet> SkinWeightSet;
  std::vector<CMatrix4<float>> BonePose;
  std::vector<CMatrix4<float>> SkinPose;
  std::vector<CMatrix4<float>> BoneXForm;
  std::vector<CWatchedPointer<CSpatial>> ReferenceBone;  // not owned, not counted; null once dead
  std::map<WString, CMatrix4<float>> BindPose;
  std::vector<CMatrix4<float>> BoneMatrix;
  WString ExtraText;
  std::vector<CBound> BoneBounds;

  // Per-bone data of the oldest layout, held from reading until the bones
  // are bound: the offset matrix and the (vertex, weight) pairs.
  struct CLegacyBoneWeights {
    std::uint64_t SavedId = 0;
    CSpatial* Bone = nullptr;
    CMatrix4<float> XForm;
    std::vector<std::pair<std::uint32_t, float>> Pairs;
  };
  // Ordered by saved id; null outside a load of the oldest layout.
  std::unique_ptr<std::vector<CLegacyBoneWeights>> PendingLegacyWeights;

 private:
  Result ReadWeightSets(CIoStream& stream, std::uint32_t setCount, bool wideIds, bool clearNaN);
  Result CheckBoneIds() const;
  Result LoadPerBoneWeights(CIoStream& stream, CMemberLink& link);
  void ConvertLegacyWeights();
  std::int32_t LoadedVersion = 206;
};

// Hands the creators of the character classes to the creator lists; later
// calls do nothing.
void RegisterCharacterClasses();

}  // namespace QV
