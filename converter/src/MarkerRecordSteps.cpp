// Editor records that a character or a prop carries in the current layout:
// the bone gizmo visibility record, and the two first-use solid-skin flags
// of the "QV_HX3_Plus" generation.
#include <algorithm>
#include <new>

#include "StepSupport.h"
#include "qv/character/AvatarProfile.h"
#include "qv/character/EditorStateRecords.h"
#include "qv/converter/ConverterSteps.h"
#include "qv/scene/Node.h"

namespace QV::Convert {
namespace {

// Compared with a CustomID whose low byte is masked off, so an entry here must end in 00 or it can
// match no node.
constexpr std::uint32_t kGizmoKinds[] = {0x01000100u, 0x01000200u, 0x01000300u, 0x01000400u,
                                         0x02000000u, 0x03000000u, 0x0F000100u};

const WString kBlendMapFlag = u"BlendMapFlag";
const WString kSkinColorFlag = u"SkinColorFlag";

// The first flag record of the name in the node's own custom data.
CAvatarFirstUseSolidSkinData* FlagNamed(const CNode& node, const WString& name) {
  // The class id is compared for equality, so a record of a derived class is passed over even when
  // its name fits.
  for (CCustomData* d = node.GetCustomData(); d; d = d->GetNext())
    if (d->GetRtti().ClassId == rtti::CAvatarFirstUseSolidSkinData.ClassId && d->NameRef() == name)
      return static_cast<CAvatarFirstUseSolidSkinData*>(d);
  return nullptr;
}

Result AttachFlag(CNode& node, const WString& name) {
  // The non-throwing new turns a failed allocation into a result code instead of an exception
  // crossing the step.
  CPointer<CAvatarFirstUseSolidSkinData> flag(new (std::nothrow) CAvatarFirstUseSolidSkinData);
  if (!flag) return QV_E_OUT_OF_MEMORY;
  flag->SetName(name);
  flag->FirstTimeUseSolidSkin = true;
  flag->SetModified(true);
  return node.AddCustomData(flag.Get());
}

}  // namespace

Result AddBoneGizmoVisibleData(CNode* node) {
  if (!node) return QV_E_INVALID_ARG;
  CNode* top = node->GetObjectRoot(0xFFFFFFFFu);
  if (!top) return QV_E_INVALID_ARG;
  // The low byte does not take part in the kind: 0x01000203 becomes 0x01000200 and is found in the
  // list. A kind outside the list gets no record and still counts as success.
  const std::uint32_t kind = top->CustomID & 0xFFFFFF00u;
  if (std::find(std::begin(kGizmoKinds), std::end(kGizmoKinds), kind) == std::end(kGizmoKinds)) return QV_OK;
  // An existing record is kept with its state, so running the step again does not add a second
  // one.
  if (OwnCustomData<CBoneGizmoVisibleData>(top)) return QV_NOTHING;
  CPointer<CBoneGizmoVisibleData> record(new (std::nothrow) CBoneGizmoVisibleData);
  if (!record) return QV_E_OUT_OF_MEMORY;
  // The state is set before the record is attached, so a failure here leaves the node unchanged.
  QV_TRY(record->SetState(CBoneGizmoVisibleData::OFF, true));
  QV_TRY(top->AddCustomData(record.Get()));
  return QV_OK;
}

Result SyncSolidSkinFlags(CNode* root) {
  CNode* character = root ? root->GetObjectRoot(0xFFFFFFFFu) : nullptr;
  if (!character || (character->CustomID & 0xFFFFFF00u) != 0x01000400u) return QV_OK;
  const auto* profile = OwnCustomData<CAvatarProfile>(character);
  if (!profile) return QV_E_BAD_DATA;
  if (profile->Generation == u"QV_HX3_Plus") {
    // One record of the class is enough to leave the character as it is; its name is not looked at
    // here.
    if (OwnCustomData<CAvatarFirstUseSolidSkinData>(character)) return QV_NOTHING;
    QV_TRY(AttachFlag(*character, kBlendMapFlag));
    QV_TRY(AttachFlag(*character, kSkinColorFlag));
    return QV_OK;
  }
  // Any other generation loses the flags, at most one record of each name per run.
  for (const WString* name : {&kBlendMapFlag, &kSkinColorFlag})
    if (CAvatarFirstUseSolidSkinData* flag = FlagNamed(*character, *name)) QV_TRY(character->RemoveCustomData(flag));
  return QV_NOTHING;
}

}  // namespace QV::Convert
