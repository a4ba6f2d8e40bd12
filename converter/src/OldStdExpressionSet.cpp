// Profiles of the older standard expression set move to the preset
// vocabulary: the blink and eyeball slots get groups of their own, the head,
// jaw and eye slots 60 to 79 take their preset names wherever the names are
// used (profile, weight curves, bone blend targets, morpher weight lists),
// and the groups are put into the preset order.
#include <algorithm>
#include <vector>

#include "StepSupport.h"
#include "qv/character/FacialProfile.h"
#include "qv/converter/ConverterSteps.h"
#include "qv/converter/ExpressionSlots.h"
#include "qv/converter/NodeFinders.h"
#include "qv/facial/FacialWeights.h"
#include "qv/facial/FacialSetup.h"
#include "qv/facial/MorphWeightClipLayer.h"
#include "qv/facial/MorpherControl.h"
#include "qv/facial/RtsBlendControl.h"
#include "qv/object/Helpers.h"
#include "qv/scene/Node.h"

namespace QV::Convert {
namespace {

constexpr std::uint32_t kUpgradedSlots = kFirstCustomExpressionSlot;
const char16_t* const kGroupOrder[] = {u"Brow",  u"Eye",   u"EyeBall", u"Blink", u"Nose",
                                       u"Cheek", u"Mouth", u"Head",    u"Jaw",   u"Custom"};

// The weight object found through the first control of the character's
// chain, else through that of its first child.
CFacialWeightObject* FindWeightObjectOfCharacter(CNode* root) {
  if (auto* found = ObjectCast<CFacialWeightObject>(FindObjectOfClass(root->GetControl(), rtti::CFacialWeightObject)))
    return found;
  auto* child = root->GetChildCount() > 0 ? ObjectCast<CNode>(root->GetChild(0)) : nullptr;
  return child ? ObjectCast<CFacialWeightObject>(FindObjectOfClass(child->GetControl(), rtti::CFacialWeightObject))
               : nullptr;
}

Result RenameWeightCurves(CFacialWeightObject* object, const WString& from, const WString& to) {
  if (!object) return QV_OK;
  std::vector<CFacialWeightKeyControl*> keys;
  QV_TRY(CollectDistinctInto(*object, keys));
  for (CFacialWeightKeyControl* k : keys) QV_TRY(k->RenameWeight(from, to));
  const Result updated = object->UpdateRts(0);
  return Failed(updated) ? updated : QV_OK;
}

Result RenameBoneBlendTargets(const CFacialProfile& profile, const WString& from, const WString& to) {
  for (CBase* bone : profile.BoneSet(1).Bones) {
    auto* node = ObjectCast<CTelra>(bone);
    if (!node) continue;
    auto* blend = ObjectCast<CRtsBlendControl>(FindObjectOfClass(node->GetControl(), rtti::CRtsBlendControl));
    if (!blend) continue;
    const std::vector<WString>& names = blend->GetWeightNameList();
    if (std::find(names.begin(), names.end(), from) != names.end()) QV_TRY(blend->RenameBlendTarget(from, to));
  }
  return QV_OK;
}

// A morpher's weight list names the slot anew; the morph target behind the
// new name is emptied, as the older target does not fit the preset slot.
Result RenameMorpherWeights(const std::vector<CMorpherControl*>& morphers, const WString& from, const WString& to) {
  for (CMorpherControl* morpher : morphers) {
    auto* weights = ObjectCast<CRefMorphWeightControl>(FindObjectOfClass(morpher, rtti::CRefMorphWeightControl));
    if (!weights) continue;
    std::vector<WString> names = weights->GetWeightNameList();
    std::replace(names.begin(), names.end(), from, to);
    if (auto at = std::find(names.begin(), names.end(), to); at != names.end()) {
      const std::size_t target = kFacialMorphFirstWeightChannel + static_cast<std::size_t>(at - names.begin());
      if (target >= morpher->GetMorphTargetCount()) return QV_E_RANGE;
      QV_TRY(morpher->SetMorphTarget(target, nullptr));
    }
    weights->SetWeightNames(names);
  }
  return QV_OK;
}

}  // namespace

Result UpgradeOldStdExpressionSet(CNode* root, std::int32_t /*unused*/) {
  if (!root) return QV_E_BAD_DATA;
  if (root->IsCustomIdType(0x01000300u)) return QV_NOTHING;
  CFacialProfile* profile = nullptr;
  QV_TRY(FindConvertibleFacialProfile(root, profile));
  if (profile->ExpressionSet != CFacialProfile::OldStd || profile->GetActionDescriptorGroups().empty())
    return QV_NOTHING;
  const std::vector<WString> present = profile->GetGroupedActionDescriptorNames();
  for (std::uint32_t s = 0; s < kUpgradedSlots; ++s)
    if (std::find(present.begin(), present.end(), GetExpressionSlotName(s)) == present.end()) return QV_NOTHING;

  std::vector<CMorpherControl*> all, morphers;
  QV_TRY(CollectDistinctInto(*root, all));
  for (CMorpherControl* m : all)
    if (m->NameRef() == kFacialMorpherName) morphers.push_back(m);
  for (std::uint32_t s = 0; s < kUpgradedSlots; ++s) {
    const WString standard = GetExpressionSlotName(s), category = GetExpressionSlotCategory(s);
    const WString preset = GetPresetExpressionSlotName(s), presetCategory = GetPresetExpressionSlotCategory(s);
    if (!profile->GetOrCreateActionDescriptorGroup(presetCategory)) return QV_E_OUT_OF_MEMORY;
    if (presetCategory != category) QV_TRY(profile->MoveActionDescriptorToGroup(standard, presetCategory));
    if (preset == standard) continue;
    QV_TRY(profile->RenameActionDescriptor(standard, preset));
    QV_TRY(RenameWeightCurves(FindWeightObjectOfCharacter(root), standard, preset));
    QV_TRY(RenameBoneBlendTargets(*profile, standard, preset));
    QV_TRY(RenameMorpherWeights(morphers, standard, preset));
  }
  std::vector<CFacialProfile::CActionDescriptorGroup*> order;
  for (const char16_t* name : kGroupOrder)
    if (CFacialProfile::CActionDescriptorGroup* g = profile->FindActionDescriptorGroup(name)) order.push_back(g);
  if (!order.empty()) profile->SetActionDescriptorGroupOrder(order);
  return QV_OK;
}

}  // namespace QV::Convert
