// Facial lookups and the facial steps that need no facial weight channels:
// the profile a conversion works on, the custom flag of the action
// descriptors and the face layers of the viseme and expression bones.
#include <algorithm>
#include <set>
#include <vector>

#include "FacialConversion.h"
#include "StepSupport.h"
#include "qv/character/FacialProfile.h"
#include "qv/control/RTSLayerControl.h"
#include "qv/converter/ConverterSteps.h"
#include "qv/converter/NodeFinders.h"
#include "qv/facial/MorphWeightClipLayer.h"
#include "qv/object/Helpers.h"
#include "qv/object/RawData.h"

namespace QV::Convert {
namespace {

// Finds the facial profile and the face layers that other conversion steps build on, and holds
// small steps that touch only flags, records and layer setup. FindConvertibleFacialProfile settles
// which node carries the profile, and the descriptor and bone steps here go through it.
// FindFaceLayerBelow supplies the template that AddFaceLayersToFacialBones clones for bones
// without a layer of their own.
const WString kFaceLayerName = u"FaceLayer";

}  // namespace

// Searches depth first: the node's own controls win over those of its children, and an earlier
// child's whole subtree over a later child. The node must not be null, since its children are read
// directly.
CRTSLayerControl* FindFaceLayerBelow(CNode* node) {
  if (auto* own = FindNamedControl<CRTSLayerControl>(node, kFaceLayerName, true)) return own;
  for (std::size_t i = 0; i < node->GetChildCount(); ++i)
    if (auto* child = ObjectCast<CNode>(node->GetChild(i)))
      if (CRTSLayerControl* found = FindFaceLayerBelow(child)) return found;
  return nullptr;
}

// For type 0x01000100 the profile is taken from the QV_Face node, or from the node itself if there
// is no such node. The other accepted nodes carry it themselves. On failure the profile is left
// null.
Result FindConvertibleFacialProfile(CNode* node, CFacialProfile*& profile) {
  profile = nullptr;
  if (!node) return QV_E_INVALID_ARG;
  CNode* holder = node;
  if (node->IsCustomIdType(0x01000100u)) {
    const WString face = u"QV_Face";
    ObjectFilter filter;
    filter.Name = &face;
    filter.Rtti = &rtti::CNode;
    if (auto* found = ObjectCast<CNode>(node->FindObject(filter))) holder = found;
  } else if (!node->IsCustomIdType(0x01000200u) && !node->IsCustomIdType(0x01000400u) &&
             node->NameRef() != u"AvatarPresetFacialMorph") {
    return QV_E_BAD_DATA;
  }
  profile = OwnCustomData<CFacialProfile>(holder);
  return profile ? QV_OK : QV_E_BAD_DATA;
}

Result FlagCustomActionDescriptors(CNode* root) {
  CFacialProfile* profile = nullptr;
  if (Failed(FindConvertibleFacialProfile(root, profile))) return QV_OK;
  for (CFacialProfile::CActionDescriptor* descriptor : profile->GetActionDescriptors()) {
    const CFacialProfile::CActionDescriptorGroup* group = descriptor->GetGroup();
    // The flag is written both ways: a descriptor outside the "Custom" group, or in no group,
    // loses it.
    descriptor->SetCustom(group != nullptr && group->Name == u"Custom");
  }
  return QV_OK;
}

Result AddRawInputObject(CNode* root) {
  if (!root) return QV_E_INVALID_ARG;
  CPointer<CRawData> record(new (std::nothrow) CRawData);
  if (!record) return QV_E_OUT_OF_MEMORY;
  record->SetName(u"RawInputObject");
  record->SetModified(true);
  return root->AddCustomData(record.Get());
}

Result AddFaceLayersToFacialBones(CNode* root) {
  if (!root) return QV_E_BAD_DATA;
  if (root->IsCustomIdType(0x01000300u)) return QV_NOTHING;
  CFacialProfile* profile = nullptr;
  QV_TRY(FindConvertibleFacialProfile(root, profile));
  std::vector<CNode*> bones;
  std::set<CNode*> listed;
  // A bone in both sets is handled once, in the order first met, visemes before expressions.
  for (const auto* set : {&profile->Viseme(), &profile->Expression()})
    for (CBase* bone : set->Bones)
      if (auto* node = ObjectCast<CNode>(bone); node && listed.insert(node).second) bones.push_back(node);

  for (CNode* bone : bones) {
    if (FindNamedControl<CRTSLayerControl>(bone, kFaceLayerName, true)) continue;
    // Our profiles keep no template node beside the head root, so the
    // template is looked for below the bone itself.
    CRTSLayerControl* face = FindFaceLayerBelow(bone);
    if (!face) return QV_NOTHING;
    CloneMap map;
    CPointer<CBase> copy;
    QV_TRY(face->CloneWithMap(copy, map, nullptr));
    auto* layer = ObjectCast<CRTSLayerControl>(copy.Get());
    if (!layer) return QV_E_OUT_OF_MEMORY;
    QV_TRY(layer->EnsureLayerKeyArrays(layer->GetLayerCount()));
    // The clone is wanted for its layers, not its animation. Without this the bone would replay
    // the keys of the bone below it.
    for (std::size_t i = 0; i < layer->GetLayerCount(); ++i) QV_TRY(layer->ClearLayerKeys(i));
    QV_TRY(bone->AddControl(layer));
  }
  return QV_OK;
}

Result ResizeCtsVisemeChannels(CNode* root) {
  if (!root || root->GetCustomIdCategory() != 0x01000000u) return QV_NOTHING;
  std::set<CMorphWeightClipControl*> channels;
  try {
    for (CMorphWeightClipControl* c : CollectDistinct<CMorphWeightClipControl>(*root, false))
      if (c->NameRef() == u"CtsVisemeChannel") channels.insert(c);
  } catch (const std::bad_alloc&) {
    return QV_E_OUT_OF_MEMORY;
  }
  for (CMorphWeightClipControl* c : channels)
    if (c->GetChannelCount() == 1) QV_TRY(c->SetChannelCount(16));
  return QV_OK;
}

}  // namespace QV::Convert
