/*
 * Deforms a mesh with its bones by blending bone matrices per vertex. A bone is known by its index
 * in ReferenceBone, and BonePose, SkinPose, BoneXForm, BoneMatrix and BoneBounds run parallel to
 * that list, so edits must keep them in step with the ids in the weight records. An update runs in
 * two stages: EvaluateRts turns the bones' world matrices into BoneMatrix, then EvaluateData sets
 * the mesh's bound and queues SkinVertices, which writes world positions into the mesh.
 * GatherInputs and the depth methods tie that work to the bones and the mesh. The skinning itself
 * reads weight set 0 only.
 */
#include "qv/character/BoneSkinControl.h"
#include "qv/character/ClipLinkData.h"
#include "qv/character/EditorStateRecords.h"
#include "qv/character/EffectorPivotData.h"

#include "qv/character/AnimationLayerData.h"
#include "qv/character/AvatarProfile.h"
#include "qv/character/CharacterData.h"
#include "qv/character/FacialProfile.h"
#include "qv/object/MemberReports.h"
#include "qv/character/ReferenceBoneSkinControl.h"

#include <algorithm>
#include <cmath>
#include <mutex>
#include <new>

#include "qv/object/ClassCreator.h"
#include "qv/object/MemberVisitor.h"
#include "qv/scene/Geometry.h"
#include "qv/scene/Spatial.h"
#include "qv/scene/WorldUpdate.h"

namespace QV {

namespace {

// Compared with the absolute value, so a negative weight such as -0.2 counts as a real influence
// and is kept.
constexpr float kNegligibleWeight = 1e-5f;

// Takes a point from the mesh's local space through the rest pose into the bone's own space. With
// plain shifts, a mesh at x=2 and a bone at x=5 give an offset of -3: local x=4 becomes 1, its
// distance from the bone at rest. A bone pose that can't be inverted counts as identity.
CMatrix4<float> OffsetMatrix(const CMatrix4<float>& bonePose, const CMatrix4<float>& skinPose) {
  CMatrix4<float> inverse;
  if (!bonePose.Inverse(inverse)) inverse = CMatrix4<float>::Identity();
  return skinPose * inverse;
}

// Weighted sum of the matrices of one vertex's influences; bones past the
// list are skipped so that bad indices never read outside it. Weights that
// sum to less than 1 leave the rest to `rest` (the mesh's own placement).
CMatrix4<float> BlendMatrix(const CBoneSkinControl::CSkinWeight& w, const std::vector<CMatrix4<float>>& matrices,
                            const CMatrix4<float>& rest, bool& any) {
  CMatrix4<float> sum;
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) sum(i, j) = 0.0f;
  // Stays false when no influence names an existing bone. The returned matrix is then all zeros
  // and the caller must use the mesh's matrix in its place.
  any = false;
  float total = 0.0f;
  // The two lists may differ in length, so only complete pairs of weight and id are read.
  const std::size_t n = std::min(w.PureWeight.size(), w.BoneID.size());
  for (std::size_t k = 0; k < n; ++k) {
    const std::uint32_t b = w.BoneID[k];
    if (b >= matrices.size()) continue;
    const float f = w.PureWeight[k];
    for (int i = 0; i < 4; ++i)
      for (int j = 0; j < 4; ++j) sum(i, j) += f * matrices[b](i, j);
    total += f;
    any = true;
  }
  // Weights 0.5 and 0.25 leave 0.25 for the rest matrix, so the vertex isn't pulled toward the
  // origin. A total above 1 is used as it is, without scaling down.
  if (any && total < 1.0f)
    for (int i = 0; i < 4; ++i)
      for (int j = 0; j < 4; ++j) sum(i, j) += (1.0f - total) * rest(i, j);
  return sum;
}

}  // namespace

// BoneBounds is left out, so EvaluateData finds a differing count on the copy and builds the
// bounds there. Bone pointers are copied as they stand: the copy follows the same bones until
// RemapReferences or RelinkByName changes them.
CBoneSkinControl::CBoneSkinControl(const CBoneSkinControl& other)
    : CDataControl(other),
      SkinWeightSet(other.SkinWeightSet),
      BonePose(other.BonePose),
      SkinPose(other.SkinPose),
      BoneXForm(other.BoneXForm),
      ReferenceBone(other.ReferenceBone),
      BindPose(other.BindPose),
      BoneMatrix(other.BoneMatrix),
      ExtraText(other.ExtraText) {}

Result CBoneSkinControl::CreateInstance(CPointer<CBase>& out) { return CreateObjectOf<CBoneSkinControl>(out); }

Result CBoneSkinControl::Clone(CPointer<CBase>& out) const {
  auto* c = new (std::nothrow) CBoneSkinControl(*this);
  if (c == nullptr) return QV_E_OUT_OF_MEMORY;
  out.Reset(c);
  return QV_OK;
}

Result CBoneSkinControl::CopyTo(CBase* target, std::vector<CPointer<CBase>>& displaced) const {
  auto* t = ObjectCast<CBoneSkinControl>(target);
  if (t == nullptr) return QV_E_BAD_DATA;  // refused before anything is copied
  // Copying onto itself ends here, before the base class copy runs.
  if (t == this) return QV_OK;
  QV_TRY(CDataControl::CopyTo(target, displaced));
  // The skinning matrices and bone bounds are the target's own caches.
  t->SkinWeightSet = SkinWeightSet;
  t->BonePose = BonePose;
  t->SkinPose = SkinPose;
  t->BoneXForm = BoneXForm;
  t->ReferenceBone = ReferenceBone;
  t->BindPose = BindPose;
  t->ExtraText = ExtraText;
  return QV_OK;
}

// Swaps the bones for their clones after a tree has been cloned. A bone without an entry in the
// map ends the call with an error, and bones earlier in the list have been swapped by then.
Result CBoneSkinControl::RemapReferences(const CloneMap& map) {
  for (auto& bone : ReferenceBone) {
    const auto it = map.find(bone);
    if (it == map.end()) return QV_E_INVALID_ARG;
    bone = ObjectCast<CSpatial>(it->second);
  }
  return CDataControl::RemapReferences(map);
}

Result CBoneSkinControl::RelinkByName(CBase* root) {
  if (root == nullptr) return QV_E_INVALID_ARG;
  // A bone whose name isn't found below the root becomes null but keeps its slot, because removing
  // it would shift the indices that the weight records hold.
  for (auto& bone : ReferenceBone) {
    if (bone == nullptr) continue;
    // The filter keeps a pointer to this string, so it must live until FindObject returns.
    const WString name = bone->GetName();
    ObjectFilter filter;
    filter.Name = &name;
    filter.Rtti = &CSpatial::Rtti();
    filter.Derived = true;
    bone = ObjectCast<CSpatial>(root->FindObject(filter));
  }
  return CDataControl::RelinkByName(root);
}

bool CBoneSkinControl::HasCustomData() const { return !ReferenceBone.empty() || CDataControl::HasCustomData(); }

// An estimate from fixed sizes, not a measurement. A vertex with four influences, for example,
// adds 4 + 5 * 4 = 24 bytes.
std::uint64_t CBoneSkinControl::GetMemorySize() const {
  std::uint64_t size = CDataControl::GetMemorySize() + 336 + 64 * (BonePose.size() + SkinPose.size()) +
                       8 * ReferenceBone.size();
  for (const WeightSet& set : SkinWeightSet) {
    size += 4;
    for (const CSkinWeight& w : set) size += 4 + 5 * w.PureWeight.size();
  }
  return size;
}

void CBoneSkinControl::DescribeMembers(IMemberVisitor& visitor) {
  visitor.BeginGroup(u"CBoneSkinControl Member");
  visitor.EnterGroup();
  const std::size_t bones = ReferenceBone.size();
  visitor.BeginList(u"BoneInfo", static_cast<std::int32_t>(bones));
  visitor.EnterGroup();
  // The parallel lists may be shorter than the bone list; BoneMatrix, for one, can be empty until
  // ComputeBoneMatrices has run. Each is therefore checked before its entry is reported.
  for (std::size_t i = 0; i < bones; ++i) {
    CSpatial* bone = ReferenceBone[i];
    visitor.BeginGroup(bone != nullptr ? bone->GetName() : WString());
    visitor.EnterGroup();
    if (i < BonePose.size()) ReportMatrix(visitor, u"BonePose", BonePose[i]);
    if (i < SkinPose.size()) ReportMatrix(visitor, u"SkinPose", SkinPose[i]);
    if (i < BoneXForm.size()) ReportMatrix(visitor, u"BoneXForm", BoneXForm[i]);
    visitor.MemberObject(u"ReferenceBone", bone);
    if (i < BoneMatrix.size()) ReportMatrix(visitor, u"BoneMatrix", BoneMatrix[i]);
    visitor.LeaveGroup();
  }
  visitor.LeaveGroup();
  visitor.BeginList(u"SkinWeightSet", static_cast<std::int32_t>(SkinWeightSet.size()));
  visitor.EnterGroup();
  for (WeightSet& set : SkinWeightSet) {
    visitor.BeginList(u"SkinWeight", static_cast<std::int32_t>(set.size()));
    visitor.EnterGroup();
    for (std::size_t r = 0; r < set.size(); ++r) {
      visitor.BeginListItem(static_cast<std::int32_t>(r));
      visitor.EnterGroup();
      ReportNumberList(visitor, u"PureWeight", set[r].PureWeight);
      std::vector<std::uint32_t> ids = set[r].BoneID;  // reported from a copy
      ReportNumberList(visitor, u"BoneID", ids);
      visitor.LeaveGroup();
    }
    visitor.LeaveGroup();
  }
  visitor.LeaveGroup();
  visitor.BeginGroup(u"BindPose");
  visitor.EnterGroup();
  for (const auto& [name, matrix] : BindPose) {
    // The visitor is given a copy, so nothing it writes reaches BindPose.
    CMatrix4<float> copy = matrix;
    ReportMatrix(visitor, name, copy);
  }
  visitor.LeaveGroup();
  visitor.LeaveGroup();
  CDataControl::DescribeMembers(visitor);
}

// Null both when no object is controlled and when the object isn't a geometry; callers have to
// test for it.
CGeometry* CBoneSkinControl::GetMesh() const { return ObjectCast<CGeometry>(Object); }

// ---------------------------------------------------------------- editing

Result CBoneSkinControl::AddBone(CSpatial* bone, const CMatrix4<float>& bonePose, const CMatrix4<float>& skinPose) {
  if (bone == nullptr) return QV_E_FAIL;
  // A bone already listed keeps its stored poses; the ones passed in are ignored.
  for (const CSpatial* b : ReferenceBone)
    if (b == bone) return QV_NOTHING;
  // The four lists grow together, and the new bone's index is the old length of the list. Existing
  // ids stay valid because bones are only appended.
  ReferenceBone.push_back(bone);
  BonePose.push_back(bonePose);
  SkinPose.push_back(skinPose);
  BoneXForm.push_back(OffsetMatrix(bonePose, skinPose));
  return QV_OK;
}

// Replaces the whole set and stores it as given: weights are neither sorted nor normalised here,
// and ids aren't checked against the bone list.
Result CBoneSkinControl::SetVertexWeights(std::uint32_t set, const WeightSet& weights) {
  if (set >= SkinWeightSet.size()) return QV_E_RANGE;
  SkinWeightSet[set] = weights;
  SetModified(true);
  return QV_OK;
}

// Sets, replaces or removes one bone's influence on one vertex. The vertex's other weights aren't
// rescaled, so their sum may move away from 1 until PrepareWeights runs.
Result CBoneSkinControl::SetWeight(std::uint32_t set, std::uint32_t vertex, CSpatial* bone, float weight) {
  if (set >= SkinWeightSet.size()) return QV_E_RANGE;
  std::uint32_t index = 0;
  while (index < ReferenceBone.size() && (bone == nullptr || ReferenceBone[index] != bone)) ++index;
  if (bone == nullptr || index == ReferenceBone.size()) return QV_E_FAIL;
  WeightSet& weights = SkinWeightSet[set];
  // Setting vertex 10 in a set of 4 records grows it to 11; the records in between are empty, and
  // SkinVertices places such vertices by the mesh's own matrix.
  if (vertex >= weights.size()) weights.resize(std::size_t(vertex) + 1);
  CSkinWeight& w = weights[vertex];
  std::size_t k = 0;
  while (k < w.BoneID.size() && w.BoneID[k] != index) ++k;
  // A weight near zero means removal. Id and weight are erased at the same position so that the
  // pairs stay matched; if the bone has no influence here, nothing is erased.
  if (std::fabs(weight) < kNegligibleWeight) {
    if (k < w.BoneID.size()) {
      w.BoneID.erase(w.BoneID.begin() + std::ptrdiff_t(k));
      w.PureWeight.erase(w.PureWeight.begin() + std::ptrdiff_t(k));
    }
  } else if (k == w.BoneID.size()) {
    w.BoneID.push_back(index);
    w.PureWeight.push_back(weight);
  } else {
    w.PureWeight[k] = weight;
  }
  SetModified(true);
  return QV_OK;
}

// Works in two passes: the first drops negligible influences and notes which bones remain in use,
// the second removes the other bones and renumbers the ids.
Result CBoneSkinControl::RemoveUnusedBones() {
  std::vector<bool> used(ReferenceBone.size(), false);
  for (WeightSet& set : SkinWeightSet)
    for (CSkinWeight& w : set)
      for (std::size_t k = w.PureWeight.size(); k-- > 0;) {
        // The loop runs from the back, so an erase doesn't move entries still to be visited.
        if (std::fabs(w.PureWeight[k]) < kNegligibleWeight) {
          w.PureWeight.erase(w.PureWeight.begin() + std::ptrdiff_t(k));
          if (k < w.BoneID.size()) w.BoneID.erase(w.BoneID.begin() + std::ptrdiff_t(k));
        } else if (k < w.BoneID.size() && w.BoneID[k] < used.size()) {
          used[w.BoneID[k]] = true;
        }
      }
  // Going from the last bone down keeps used[i] in line with ReferenceBone[i], since an erase only
  // shifts positions already handled. With four bones and only index 1 unused, ids 2 and 3 become
  // 1 and 2 while id 0 stays.
  for (std::size_t i = ReferenceBone.size(); i-- > 0;) {
    if (used[i]) continue;
    for (WeightSet& set : SkinWeightSet)
      for (CSkinWeight& w : set)
        for (std::uint32_t& id : w.BoneID)
          if (id > i) --id;
    const auto at = std::ptrdiff_t(i);
    if (i < BonePose.size()) BonePose.erase(BonePose.begin() + at);
    if (i < SkinPose.size()) SkinPose.erase(SkinPose.begin() + at);
    if (i < BoneXForm.size()) BoneXForm.erase(BoneXForm.begin() + at);
    ReferenceBone.erase(ReferenceBone.begin() + at);
    SetModified(true);
  }
  return QV_OK;
}

Result CBoneSkinControl::SetBoneAndSkinPose(const std::vector<CMatrix4<float>>& bonePoses,
                                            const std::vector<CMatrix4<float>>& skinPoses) {
  // Both lists need exactly one matrix per bone. The test comes before any assignment, so a
  // refused call leaves the old poses in place.
  if (bonePoses.size() != ReferenceBone.size() || skinPoses.size() != ReferenceBone.size()) return QV_E_INVALID_ARG;
  BonePose = bonePoses;
  SkinPose = skinPoses;
  BoneXForm.resize(ReferenceBone.size());
  // BoneXForm is derived from the two poses and must be rebuilt whenever they change, or the skin
  // would follow the old rest pose.
  for (std::size_t i = 0; i < BoneXForm.size(); ++i) BoneXForm[i] = OffsetMatrix(BonePose[i], SkinPose[i]);
  SetModified(true);
  return QV_OK;
}

namespace {
// How far from 1 the float sum of weights that were divided by their sum
// may land (a few units in the last place for the influence counts met).
constexpr float kNormalisedSumTolerance = 1e-6f;
}  // namespace

// Brings weight records into the form the skinning expects: matching list lengths, largest weight
// first and a sum of 1. The load code calls it once the records are filled.
Result CBoneSkinControl::PrepareWeights() {
  // Offsets that are already there are kept, because older stored layouts carry them without any
  // poses.
  if (BoneXForm.empty()) {
    BoneXForm.resize(BonePose.size());
    for (std::size_t i = 0; i < BonePose.size(); ++i)
      BoneXForm[i] = OffsetMatrix(BonePose[i], i < SkinPose.size() ? SkinPose[i] : CMatrix4<float>::Identity());
  }
  for (WeightSet& set : SkinWeightSet)
    for (CSkinWeight& w : set) {
      // Ids missing at the end become bone 0 and surplus ids are cut off, so the swaps below can
      // index both lists alike.
      w.BoneID.resize(w.PureWeight.size(), 0);
      // A sum of 0, from an empty record or from weights that cancel out, is left undivided.
      float sum = 0.0f;
      for (float f : w.PureWeight) sum += f;
      // Sorts in descending order, moving each id with its weight. Weights 1 and 3 become 3 and 1,
      // and the division by 4 then gives 0.75 and 0.25.
      for (std::size_t k = 1; k < w.PureWeight.size(); ++k)
        for (std::size_t l = 0; l < k; ++l)
          if (w.PureWeight[k] > w.PureWeight[l]) {
            std::swap(w.PureWeight[k], w.PureWeight[l]);
            std::swap(w.BoneID[k], w.BoneID[l]);
          }
      // Weights that already sum to 1 within the rounding of their sum are
      // kept as they are: dividing them again would move their last bits
      // on every load, so a file loaded and saved again would differ.
      if (sum != 0.0f && std::fabs(sum - 1.0f) > kNormalisedSumTolerance)
        for (float& f : w.PureWeight) f /= sum;
    }
  return QV_OK;
}

// Builds, per bone, a box around the rest positions of the vertices that refer to it, in the
// bone's own space. EvaluateData can then place a box with the bone's world matrix alone, without
// touching vertices.
Result CBoneSkinControl::ComputeBoneBounds() {
  // Bounds of bones that no vertex refers to keep what they held (new
  // entries start empty).
  try {
    BoneBounds.resize(ReferenceBone.size());
  } catch (const std::bad_alloc&) {
    return QV_E_OUT_OF_MEMORY;
  }
  CGeometry* mesh = GetMesh();
  // No mesh, weights or geometry data isn't an error: the bounds have one entry per bone by now
  // and keep what they held.
  if (mesh == nullptr || SkinWeightSet.empty() || mesh->GetData(0) == nullptr) return QV_OK;
  const auto& xyz = mesh->GetData(0)->XYZ;
  std::vector<std::vector<CVector3<float>>> points(ReferenceBone.size());
  const WeightSet& set = SkinWeightSet[0];
  // A vertex counts for each bone it lists, whatever the weight, so a vertex shared by two bones
  // widens both boxes.
  for (std::size_t v = 0; v < set.size() && v < xyz.GetCount(); ++v)
    for (std::uint32_t b : set[v].BoneID)
      if (b < points.size() && b < BoneXForm.size()) points[b].push_back(BoneXForm[b].TransformCoord(xyz[v]));
  for (std::size_t b = 0; b < points.size(); ++b)
    if (!points[b].empty()) BoneBounds[b].SetFromPoints(points[b]);
  return QV_OK;
}

// Makes the present placement of mesh and bones the new rest pose. Each bound bone's offset times
// its world matrix then gives the mesh's world matrix again, so the vertices don't jump.
Result CBoneSkinControl::RefreshFromMesh() {
  CGeometry* mesh = GetMesh();
  if (mesh == nullptr) return QV_E_INVALID_ARG;
  const std::size_t bones = ReferenceBone.size();
  std::vector<CMatrix4<float>> bonePoses(bones), skinPoses(bones, mesh->WorldMatrix);
  // An unbound bone has no world matrix to read and keeps its earlier pose, or gets a default
  // matrix if it had none.
  for (std::size_t i = 0; i < bones; ++i)
    bonePoses[i] = ReferenceBone[i] != nullptr ? ReferenceBone[i]->WorldMatrix
                                               : (i < BonePose.size() ? BonePose[i] : CMatrix4<float>());
  // Has to come before the two computations at the end, as both read the offsets rebuilt here.
  QV_TRY(SetBoneAndSkinPose(bonePoses, skinPoses));
  const CGeometryData* data = mesh->GetData(0);
  const std::size_t vertices = data != nullptr ? data->XYZ.GetCount() : 0;
  for (WeightSet& set : SkinWeightSet)
    if (set.size() > vertices) set.resize(vertices);
  ComputeBoneMatrices();
  return ComputeBoneBounds();
}

// ---------------------------------------------------------------- skinning

void CBoneSkinControl::ComputeBoneMatrices() {
  // Offset first, then the bone's current world matrix. In the shift example, an offset of -3 and
  // a bone now at x=10 give +7, so local x=4 lands at world x=11. An unbound bone contributes its
  // bare offset.
  BoneMatrix.resize(ReferenceBone.size());
  for (std::size_t i = 0; i < ReferenceBone.size(); ++i) {
    const CMatrix4<float> offset = i < BoneXForm.size() ? BoneXForm[i] : CMatrix4<float>::Identity();
    BoneMatrix[i] = ReferenceBone[i] ? offset * ReferenceBone[i]->WorldMatrix : offset;
  }
}

void CBoneSkinControl::SkinVertices() {
  CGeometry* mesh = GetMesh();
  if (mesh == nullptr) return;
  // The world buffer holds the positions to deform (the mesh's local ones,
  // possibly moved by deforming work ahead of this control); they are
  // replaced by world positions, so the mesh skips its own placement.
  const CMatrix4<float> meshWorld = mesh->WorldMatrix;
  const std::size_t records = SkinWeightSet.empty() ? 0 : SkinWeightSet[0].size();
  // The records and the vertex buffer may differ in length, and the shorter one sets the limit.
  const std::size_t n = std::min<std::size_t>(records, mesh->WorldXYZ.GetCount());
  for (std::size_t v = 0; v < n; ++v) {
    bool any = false;
    const CMatrix4<float> m = BlendMatrix(SkinWeightSet[0][v], BoneMatrix, meshWorld, any);
    mesh->WorldXYZ[v] = (any ? m : meshWorld).TransformCoord(mesh->WorldXYZ[v]);
  }
  // Normals follow the deformed positions.
  mesh->ReCalculateNormal = true;
  // Tells the mesh that its buffer now holds world positions; without it the mesh would place them
  // a second time.
  mesh->MarkWorldXYZUpdated(true);
}

// The reverse of SkinVertices: takes world positions in the current pose back to the mesh's local
// space by inverting each vertex's blended matrix. It refreshes BoneMatrix first, so the bones'
// world matrices must be up to date.
Result CBoneSkinControl::UnskinPositions(std::vector<CVector3<float>>& out, const std::vector<CVector3<float>>& in) {
  CGeometry* mesh = GetMesh();
  if (mesh == nullptr) return QV_E_INVALID_ARG;
  ComputeBoneMatrices();
  CMatrix4<float> meshWorld = mesh->WorldMatrix;
  // The output only ever grows; entries past the input's length keep their old values.
  if (out.size() < in.size()) out.resize(in.size());
  const std::size_t n = SkinWeightSet.empty() ? 0 : std::min(SkinWeightSet[0].size(), in.size());
  for (std::size_t v = 0; v < n; ++v) {
    bool any = false;
    CMatrix4<float> m = BlendMatrix(SkinWeightSet[0][v], BoneMatrix, meshWorld, any);
    if (!any) m = meshWorld;
    CMatrix4<float> inverse;
    // A blend that can't be inverted passes the position through unchanged.
    out[v] = m.Inverse(inverse) ? inverse.TransformCoord(in[v]) : in[v];
  }
  for (std::size_t v = n; v < in.size(); ++v) out[v] = in[v];
  return QV_OK;
}

namespace {

// Whether a soft-body simulation leaves the mesh's vertices to the skin.
bool SkinnedBySoftBodyState(const CGeometry& mesh) {
  // False in one case only: a soft-body mesh that is neither simulating cloth nor flagged for a
  // clip.
  return mesh.ClothSimulating || !mesh.SoftBodyFlag || mesh.SoftBodyClipFlag;
}

}  // namespace

Result CBoneSkinControl::EvaluateRts(QVTime time) {
  const Result base = CControl::EvaluateRts(time);
  // Anything but QV_OK from the base class, QV_NOTHING included, ends the step before the matrices
  // are touched.
  if (base != QV_OK) return base;
  CGeometry* mesh = GetMesh();
  if (mesh == nullptr) return QV_E_INVALID_ARG;
  // EvaluateData also accepts ImmediateUpdateFlag, so it can go on in cases where this step has
  // stopped.
  const bool shown = (mesh->IsActive() && !mesh->IsHide) || CGeometry::IsForceGeometryUpdate();
  if (!shown || !SkinnedBySoftBodyState(*mesh)) return QV_NOTHING;  // the matrices stay as they are
  ComputeBoneMatrices();
  return QV_OK;
}

Result CBoneSkinControl::EvaluateData(QVTime time) {
  const Result base = CControl::EvaluateData(time);
  if (base != QV_OK) return base;
  CGeometry* mesh = GetMesh();
  if (mesh == nullptr || ReferenceBone.empty()) return QV_E_INVALID_ARG;
  // A differing count means that the bounds were never built or that bones were added or removed
  // since.
  if (BoneBounds.size() != ReferenceBone.size()) QV_TRY(ComputeBoneBounds());
  // The mesh's world bound: every bone's bound moved by its bone.
  if (!mesh->SoftBodyFlag) {
    // The merged boxes stand in for the deformed vertices, so the bound is known before any vertex
    // moves. It is set ahead of the visibility test, so a hidden mesh gets it too.
    CBound bound;
    for (std::size_t i = 0; i < BoneBounds.size(); ++i)
      if (ReferenceBone[i] != nullptr && !BoneBounds[i].IsEmpty()) {
        CBound moved;
        BoneBounds[i].Transform(ReferenceBone[i]->WorldMatrix, moved);
        bound.Merge(moved);
      }
    if (!bound.IsEmpty()) mesh->WorldBound = bound;
  }
  const bool shown =
      (mesh->IsActive() && !mesh->IsHide) || CGeometry::IsForceGeometryUpdate() || mesh->ImmediateUpdateFlag;
  if (!shown || !SkinnedBySoftBodyState(*mesh)) return QV_NOTHING;
  // EvaluateRts may have returned before filling the matrices, and SkinVertices needs one per
  // bone.
  if (BoneMatrix.size() != ReferenceBone.size()) ComputeBoneMatrices();
  // Work that ran at once ahead of this control may have left world
  // positions already: the skinning then starts from them.
  if (mesh->IsWorldXYZUpdated()) {
    CMatrix4<float> toLocal;
    // Putting the inverse mesh matrix in front takes world positions back to local ones before the
    // bones act. This changes BoneMatrix in place until ComputeBoneMatrices runs again.
    if (mesh->WorldMatrix.Inverse(toLocal))
      for (CMatrix4<float>& m : BoneMatrix) m = toLocal * m;
  }
  // The vertices are deformed later, when the mesh runs its updaters. The lambda holds a bare
  // pointer to this control, which therefore must outlive the queued work.
  return mesh->AddUpdater([this] {
    SkinVertices();
    return QV_OK;
  });
}

Result CBoneSkinControl::ComputeDataDepth(QVTime time, std::int32_t& depth) {
  // The skin's data step ranks after the mesh's own transform.
  CGeometry* mesh = GetMesh();
  if (mesh == nullptr) return CDataControl::ComputeDataDepth(time, depth);
  DepthProbe probe{mesh, false};
  return mesh->RaiseRtsDepth(time, depth, probe);
}

// Besides answering, it marks the mesh as dynamic and skinned, so the call has an effect even if
// its result is ignored.
bool CBoneSkinControl::IsChangingAt(QVTime) {
  CGeometry* mesh = GetMesh();
  if (mesh == nullptr) return true;
  mesh->IsDynamic = true;
  mesh->SkinFlag = true;  // the world bound is this control's
  return false;
}

// Raises the depth to that of the deepest bone and never lowers it: bones at 2, 5 and 3 turn a
// depth of 1 into 5. An inactive control leaves the depth alone.
Result CBoneSkinControl::ComputeInputRtsDepth(QVTime time, std::int32_t& depth, DepthProbe& probe) {
  if (!Active) return QV_NOTHING;
  for (CSpatial* bone : ReferenceBone) {
    if (bone == nullptr) continue;
    std::int32_t d = 0;
    bone->RaiseRtsDepth(time, d, probe);
    if (d > depth) depth = d;
  }
  return QV_OK;
}

Result CBoneSkinControl::GatherInputs(UpdateSets& sets, bool onlyMarked) {
  // Bones needn't be part of the mesh's tree, so they are put into the update here; the matrices
  // are computed from their world placement.
  for (CSpatial* bone : ReferenceBone)
    if (bone != nullptr) bone->GatherRtsUpdate(sets, onlyMarked);
  return QV_OK;
}

void RegisterCharacterClasses() {
  static std::once_flag once;
  // Guards just these two creators. The calls below run each time; RegisterCharacterDataClass, for
  // one, has a guard of its own.
  std::call_once(once, [] {
    ProvideAndRegisterClassCreators({{"CBoneSkinControl", &CBoneSkinControl::CreateInstance},
                                     {"CReferenceBoneSkinControl", &CReferenceBoneSkinControl::CreateInstance}});
  });
  RegisterAvatarProfileClass();
  RegisterCharacterDataClass();
  RegisterFacialProfileClass();
  RegisterAnimationLayerDataClass();
  RegisterEditorStateRecordClasses();
  RegisterClipLinkDataClass();
  RegisterEffectorPivotDataClass();
}

}  // namespace QV
