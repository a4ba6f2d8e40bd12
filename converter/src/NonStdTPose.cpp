// Older characters may keep, in their character data, a T-pose of their own
// for bones whose rest pose is not the standard one: that T-pose becomes the
// bones' rest pose. A copy of the skeleton stands in it, each listed bone's
// correction from its current rest orientation to the T-pose orientation is
// taken from the copy, and the bind-pose rebake carries every key, basis,
// skin bind pose and morph target over through that correction.
#include <map>
#include <new>
#include <vector>

#include "BindPoseRebake.h"
#include "StepSupport.h"
#include "qv/character/AvatarProfile.h"
#include "qv/character/CharacterData.h"
#include "qv/control/KeyframeControl.h"
#include "qv/control/RTSControl.h"
#include "qv/converter/ConverterSteps.h"
#include "qv/object/Helpers.h"
#include "qv/scene/Node.h"
#include "qv/scene/WorldUpdate.h"

namespace QV::Convert {
namespace {

const WString kTPoseMarkerName = u"TPoseKeyframeControl";

// The transform without its scale orientation and translation.
CTransform<float> OrientationAndScale(CTransform<float> t) {
  t.Stretch = CQuaternion<float>::Identity();
  t.Translate = CVector3<float>();
  return t;
}

// The local transform a world matrix gives under the bone's parent.
Result LocalOf(const CNode& bone, const CMatrix4<float>& world, std::uint32_t inherited, CTransform<float>& out) {
  CMatrix4<float> local = world;
  RemoveParentWorld(local, bone.GetParent(), inherited);
  return CTransform<float>::FromMatrix(out, local);
}

Result AddTPoseMarker(CNode* node) {
  CPointer<CKeyframeControl> marker(new (std::nothrow) CKeyframeControl);
  if (!marker) return QV_E_OUT_OF_MEMORY;
  marker->SetName(kTPoseMarkerName);
  marker->SetModified(true);
  return node->AddControl(marker.Get());
}

}  // namespace

Result ApplyNonStdOriginalTPose(CNode* root) {
  if (!root) return QV_NOTHING;
  CCharacterData* data = OwnCustomData<CCharacterData>(root);
  if (!data || data->m_mpNonStdOriginalTPose.empty()) return QV_NOTHING;
  const auto& tpose = data->m_mpNonStdOriginalTPose;

  std::map<CNode*, CNode*> clones;
  CPointer<CNode> clone;
  QV_TRY(root->CloneSubtree(clones, clone, nullptr));
  if (!clone) return QV_E_OUT_OF_MEMORY;
  std::vector<CNode*> nodes;
  NodesOfOwnKind(root, root->CustomID, nodes);
  for (CNode* node : nodes) {
    auto copy = clones.find(node);
    if (copy == clones.end()) return QV_E_BAD_DATA;
    if (auto stored = tpose.find(node); stored != tpose.end()) {
      copy->second->Basis = stored->second;
      copy->second->SetModified(true);
    }
    QV_TRY(AddTPoseMarker(copy->second));
    QV_TRY(AddTPoseMarker(node));
  }
  // Both trees stand in their bases: the copy in the stored T-pose, the
  // character in its current rest pose.
  QV_TRY(clone->UpdateWorld(0, 0, 0.0f, true, WU_NO_DATA_PASS));
  QV_TRY(root->UpdateWorld(0, 0, 0.0f, true, WU_NO_DATA_PASS));

  std::map<const CNode*, CMatrix4<float>> corrections;
  for (CNode* node : nodes) {
    const CNode* copy = clones.at(node);
    CTransform<float> target;
    QV_TRY(LocalOf(*node, copy->WorldMatrix, copy->Inherited, target));
    CMatrix4<float> restInverse;
    if (!OrientationAndScale(node->Local).GetMatrix().Inverse(restInverse)) return QV_E_BAD_DATA;
    corrections[node] = OrientationAndScale(target).GetMatrix() * restInverse;
  }

  // A listed bone's motion relative to its old rest orientation carries over
  // onto the T-pose orientation; translations come from the recorded poses.
  const LocalTransformCallback correct = [&](CNode& bone, const CMatrix4<float>& world, CTransform<float>& local) {
    CTransform<float> recorded;
    QV_TRY(LocalOf(bone, world, bone.Inherited, recorded));
    auto correction = corrections.find(&bone);
    if (!tpose.count(&bone) || correction == corrections.end()) {
      local = recorded;
      return QV_OK;
    }
    const CMatrix4<float> corrected = correction->second * OrientationAndScale(recorded).GetMatrix();
    QV_TRY(CTransform<float>::FromMatrix(local, corrected));
    local.Translate = recorded.Translate;
    return QV_OK;
  };
  auto* avatar = ObjectCast<CAvatarProfile>(FindObjectOfClass(root, rtti::CAvatarProfile));
  const std::map<WString, std::int32_t> noMap;
  QV_TRY(RebakeToBindPose(root, avatar ? avatar->HikMap : noMap, correct));

  for (CNode* node : nodes)
    if (auto* marker = FindNamedControl<CKeyframeControl>(node, kTPoseMarkerName, true))
      QV_TRY(node->RemoveControl(marker));
  data->m_mpNonStdOriginalTPose.clear();
  data->SetModified(true);
  return QV_OK;
}

}  // namespace QV::Convert
