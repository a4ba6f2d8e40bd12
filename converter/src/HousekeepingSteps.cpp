// Small late fixes of older characters: the character data's root name and
// child translations, the avatar profile's extend bones, and obsolete morph
// updater layers.
#include <algorithm>
#include <vector>

#include "StepSupport.h"
#include "qv/character/AvatarProfile.h"
#include "qv/character/CharacterData.h"
#include "qv/control/Control.h"
#include "qv/control/RTSLayerControl.h"
#include "qv/converter/ConverterSteps.h"
#include "qv/converter/NodeFinders.h"
#include "qv/object/Helpers.h"
#include "qv/scene/Node.h"

namespace QV::Convert {
namespace {

bool IsType(const CNode* node, std::uint32_t type) { return (node->CustomID & 0xFFFFFF00u) == type; }

}  // namespace

Result ClearMeshHolderCharRootName(CNode* root) {
  if (!root) return QV_E_BAD_DATA;
  if (!IsType(root, 0x01000300u)) return QV_NOTHING;
  auto* data = OwnCustomData<CCharacterData>(root);
  if (!data) return QV_OK;
  ObjectFilter filter;
  filter.Name = &data->CharRootName;
  auto* named = static_cast<CNode*>(FindObjectOfClass(root, rtti::CNode, filter));
  if (named && IsMeshHolder(named)) data->CharRootName.clear();
  return QV_OK;
}

Result MoveBonesToExtendBones(CNode* root) {
  if (!root) return QV_E_BAD_DATA;
  if (!IsType(root, 0x01000300u)) return QV_NOTHING;
  auto* profile = OwnCustomData<CAvatarProfile>(root);
  if (!profile) return QV_E_BAD_DATA;
  std::vector<CNode*> bones;
  CollectBoneNodes(root, bones);  // whatever was collected is used
  std::vector<WString> extend = profile->ExtendBones;
  for (CNode* bone : bones)
    if (std::find(extend.begin(), extend.end(), bone->NameRef()) == extend.end()) extend.push_back(bone->NameRef());
  profile->SetExtendBones(extend);
  profile->SetUnusedBones({});
  return QV_OK;
}

Result RecordImmediateChildBoneTranslations(CNode* root) {
  if (!root) return QV_E_BAD_DATA;
  if (!IsType(root, 0x01000200u)) return QV_NOTHING;
  CNode* boneRoot = FindBoneRoot(root);
  if (!boneRoot) return QV_E_BAD_DATA;
  auto* data = OwnCustomData<CCharacterData>(root);
  if (!data) return QV_E_BAD_DATA;
  std::map<WString, CVector3<float>> translations = data->ImmediateChildBoneT;
  for (std::size_t i = 0; i < boneRoot->GetChildCount(); ++i) {
    CSpatial* child = boneRoot->GetChild(i);
    if (!child || !child->IsKindOf(rtti::CNode) || IsMeshHolder(static_cast<CNode*>(child))) continue;
    translations.emplace(child->NameRef(), child->Basis.Translate);
  }
  data->ImmediateChildBoneT = std::move(translations);
  data->SetModified(true);
  return QV_OK;
}

Result RemoveHXMorphUpdaters(CNode* root) {
  if (!root) return QV_E_BAD_DATA;
  if (!IsType(root, 0x01000400u)) return QV_NOTHING;
  std::vector<CNode*> bones;
  QV_TRY(CollectBoneNodes(root, bones));
  const WString updaterName = u"HXMorphUpdater";
  for (CNode* bone : bones) {
    for (;;) {
      CChainedControl* found = nullptr;
      for (CChainedControl* c = bone->GetControl(); c && !found; c = c->GetNextControl())
        if (c->GetRtti().ClassId == rtti::CRTSLayerControl.ClassId && c->NameRef() == updaterName) found = c;
      if (!found) break;
      CPointer<CChainedControl> keep(found);
      if (Failed(bone->RemoveControl(found))) break;  // the removal's answer is not looked at
    }
  }
  return QV_OK;
}

}  // namespace QV::Convert
