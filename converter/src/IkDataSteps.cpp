// Repairs of older characters' IK data: the humanoid map recorded in the
// avatar profile, T-pose matrices without scale or shear, the placeholder
// keyframe controls of older versions, the roll defaults of the solver and
// the order of every bone's controls.
#include <map>
#include <vector>

#include "MotionLayout.h"
#include "StepSupport.h"
#include "qv/character/AvatarProfile.h"
#include "qv/control/KeyframeControl.h"
#include "qv/converter/ConverterSteps.h"
#include "qv/converter/NodeFinders.h"
#include "qv/ik/IkMan.h"
#include "qv/ik/IkSolverControl.h"
#include "qv/object/Helpers.h"
#include "qv/scene/Node.h"

namespace QV::Convert {
namespace {

bool IsKind010003(const CNode* root) { return (root->CustomID & 0xFFFFFF00u) == 0x01000300u; }

constexpr std::uint32_t kRealisticShoulder = 36;
constexpr std::uint32_t kRollExtractionMode = 49;

}  // namespace

Result FillAvatarHikMap(CNode* root) {
  if (!root) return QV_E_INVALID_ARG;
  auto* profile = OwnCustomData<CAvatarProfile>(root);
  if (!profile) return QV_E_BAD_DATA;
  if (!profile->HikMap.empty() || IsKind010003(root)) return QV_NOTHING;
  CIKSolverControl* solver = FindIKSolverControl(root);
  CIkMan* manager = solver ? solver->GetIkMan() : nullptr;
  if (!manager) return QV_E_BAD_DATA;
  std::map<WString, std::int32_t> map;
  for (std::int32_t id : manager->GetHikIds())
    if (CNode* bone = manager->GetBoneByHikId(id)) map[bone->NameRef()] = id;
  profile->SetHikMap(map);
  return QV_OK;
}

Result NormalizeIKBindPose(CNode* root) {
  if (!root) return QV_E_BAD_DATA;
  if (IsKind010003(root)) return QV_NOTHING;
  if (!FindBoneRoot(root)) return QV_E_BAD_DATA;
  CIkMan* manager = CharacterIkMan(root);
  if (!manager) return QV_E_BAD_DATA;
  std::vector<CMatrix4<float>> poses;
  for (const CMatrix4<float>& m : manager->GetTPoses()) {
    CTransform<float> t;
    QV_TRY(CTransform<float>::FromMatrix(t, m));
    CMatrix3<float> rotation;
    CQuaternion<float>::ToMatrix3(t.Rotate, rotation);
    CMatrix4<float> pure;
    for (int r = 0; r < 3; ++r) {
      for (int c = 0; c < 3; ++c) pure.m[r][c] = rotation.m[r][c];
      pure.m[r][3] = 0.0f;
    }
    pure.m[3][0] = t.Translate.x;
    pure.m[3][1] = t.Translate.y;
    pure.m[3][2] = t.Translate.z;
    pure.m[3][3] = 1.0f;
    poses.push_back(pure);
  }
  const std::vector<CNode*> bones = manager->GetBones();
  const std::vector<std::int32_t> ids = manager->GetHikIds();
  manager->ReleaseSolverCharacter();
  manager->SetBoneInfo(bones, ids, poses);  // its answer is not looked at
  const Result made = manager->CreateSolverCharacter();
  return Failed(made) ? made : QV_OK;
}

Result RemoveHikEmptyKeyframeControls(CNode* root) {
  if (!root) return QV_OK;
  std::vector<CKeyframeInterface*> found;
  for (CKeyframeInterface* control : CollectDistinct<CKeyframeInterface>(*root, true))
    if (control->NameRef() == u"DisableHikEmptyControl") found.push_back(control);
  for (auto it = found.rbegin(); it != found.rend(); ++it) {
    auto* owner = ObjectCast<CTelra>((*it)->GetControlledObject());
    if (!owner) return QV_E_BAD_DATA;
    CPointer<CKeyframeInterface> keep(*it);
    QV_TRY(owner->RemoveControl(*it));
  }
  return QV_OK;
}

Result SetIkRollDefaults(CNode* root) {
  if (!IsSupportedCharacterType(root)) return QV_NOTHING;
  CIKSolverControl* solver = FindIKSolverControl(root);
  CIkMan* manager = solver ? solver->GetIkMan() : nullptr;
  if (!manager) return QV_E_BAD_DATA;
  manager->SetProperty(kRealisticShoulder, 0.6f);
  manager->SetProperty(kRollExtractionMode, 0.0f);
  return QV_OK;
}

Result ReorderAllBoneControls(CNode* root) {
  std::vector<CNode*> bones;
  QV_TRY(CollectBoneNodes(root, bones));
  for (CNode* bone : bones) QV_TRY(ReorderBoneControls(bone));
  return QV_OK;
}

}  // namespace QV::Convert
