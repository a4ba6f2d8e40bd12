// The retarget of a motion root onto a standard character: an extended root
// is applied to the motion-bone character and retargeted from it; an
// ordinary root is compared with the character and transferred or
// retargeted. The retarget itself and the IK data belong to the retarget and
// IK libraries, reached through the kernel's services.
#include <new>

#include "qv/kernel/KZKernel.h"
#include "qv/control/Control.h"
#include "qv/object/CustomData.h"
#include "qv/object/ObjectList.h"
#include "qv/persistence/ContentFiles.h"
#include "qv/persistence/Stream.h"
#include "qv/progress/Progress.h"
#include "qv/scene/Node.h"

namespace QV {

namespace {

constexpr int kRetargetStepId = 2006;

CNode* FindNamed(CBase* root, const WString& name, bool exact = true) {
  if (!root) return nullptr;
  ObjectFilter filter;
  filter.Rtti = &CNode::Rtti();
  filter.Derived = !exact;
  filter.Name = &name;
  return static_cast<CNode*>(root->FindObject(filter));
}

CNode* DirectChild(CNode& node, const WString& name) {
  return static_cast<CNode*>(node.FindChild(&name, &CNode::Rtti(), false, false));
}

// The motion root of a stream: root 0 as a node, or the user-layer or
// motion-file root of a root object list.
CNode* FindMotionRoot(CStream& motion) {
  CBase* root = motion.GetRootNode(0);
  if (auto* node = ObjectCast<CNode>(root)) return node;
  if (auto* list = ObjectCast<CObjectList>(root)) {
    if (CNode* n = FindNamed(list, u"QV_MotionWithUserLayerFileRoot")) return n;
    return FindNamed(list, u"QV_MotionFileRoot");
  }
  return nullptr;
}

template <class Slot, class... Args>
Result Call(const Slot& slot, Args&&... args) {
  return slot ? slot(std::forward<Args>(args)...) : QV_NOTHING;
}

}  // namespace

Result CKZKernel::ApplyMotion(CStream& motion, const WString& path, CNode& node, QVTime time,
                              std::uint32_t applyFlags, std::int32_t mode) {
  const Result r = Call(Services.ApplyMotionToCharacter, motion, node, path, time, applyFlags, mode,
                        EffectiveFrameRate());
  return Failed(r) || r == QV_NOTHING ? r : QV_OK;
}

namespace {

// Closes the progress range on every way out.
struct CRangeGuard {
  CProgress* Progress;
  ~CRangeGuard() {
    if (Progress) Progress->EndRange(true);
  }
};

}  // namespace

Result CKZKernel::GetMotionBoneCharacter(CPointer<CNode>& character) {
  character.Reset();
  WString folder = GetFolderPath(kFolderConversion);
  if (!folder.empty() && folder.back() != u'/' && folder.back() != u'\\') folder += u'/';
  CStream stream;
  // The motion-bone character is needed from here on: a file that cannot be
  // read ends the retarget with the reader's answer.
  QV_TRY(OpenContentFile(stream, folder + u"MotionBone.kzAvatar", nullptr, 91));
  CPointer<CNode> loaded(ObjectCast<CNode>(stream.GetRootNode(0)));
  CNode* bones = FindNamed(loaded.Get(), u"QV_BoneRoot");
  if (!bones) return QV_E_BAD_DATA;
  if (CNode* pelvis = FindNamed(bones, u"QV_Pelvis", false)) {
    pelvis->Basis = CTransform<float>::Identity();
    pelvis->SetModified(true);
  }
  if (CControl* first = bones->GetControl()) {
    ObjectFilter filter;
    filter.Rtti = &rtti::CShareControl;
    if (CBase* share = first->FindObject(filter)) bones->RemoveControl(static_cast<CChainedControl*>(static_cast<CControl*>(share)));
  }
  QV_TRY(bones->UpdateWorld(0, 0, 0.0f, true, 0));
  character = loaded;
  return QV_OK;
}

Result CKZKernel::RetargetExtendedRoot(CStream& motion, CNode& character, CProgress* progress, bool* retargeted,
                                       std::uint32_t options) {
  CNode* root = FindMotionRoot(motion);
  if (!root) return QV_NOTHING;
  WString path;
  motion.GetFilePath(path);
  if (progress) QV_TRY(progress->BeginRange(1.0f));
  CRangeGuard range{progress};
  // The project data that would name the core to go back to is never set
  // here, so the core chosen for the retarget stays.
  const float rate = EffectiveFrameRate();
  const bool perFrame = (options & 0x100) != 0;
  auto& s = Services;
  CPointer<CNode> result;
  if (DirectChild(*root, u"QV_MotionRoot")) {
    QV_TRY(SelectHumanCore(0));
    if (progress) progress->SetStepId(kRetargetStepId);
    CPointer<CNode> bones;
    QV_TRY(GetMotionBoneCharacter(bones));
    QV_TRY(ApplyMotion(motion, path, *bones, 0, 16u, 1));
    std::int32_t length = 0;
    QV_TRY(Call(s.GetMotionChannelRange, *bones, path, 0x1001u, length));
    QV_TRY(Call(s.RetargetMotion, *bones, character, path, 0, length, rate, result, progress, perFrame));
    if (CNode* extended = DirectChild(*root, u"QV_ExtendedRoot"); extended && result)
      QV_TRY(Call(s.ApplyExtendedRootBones, *extended, *result));
    root->SetName(u"QV_MotionFileRoot");
    root->CustomID = character.CustomID;
    root->SetModified(true);
    if (retargeted) *retargeted = true;
  } else {
    std::int32_t k = 1;
    if ((options & 0x200) == 0) {
      k = 0;  // without a comparison service every skeleton counts as the same
      QV_TRY(Call(s.CompareSkeletons, *root, character, k));
    }
    if (k == 0) {
      const bool byIds = s.HasIkSolver && s.HasIkSolver(*root);
      QV_TRY(Call(s.TransferMotion, *root, character, byIds, rate));
      return QV_OK;
    }
    if (k == 3) return QV_E_FAIL;
    if (k != 1 && k != 2) return QV_E_NOT_SUPPORTED;
    std::int32_t frames = 0;
    if (!s.GetHipsFrameCount) return QV_E_BAD_DATA;
    QV_TRY(s.GetHipsFrameCount(*root, frames));
    if (progress) progress->SetStepId(kRetargetStepId);
    if (k == 1) {
      QV_TRY(SelectHumanCore(0));
      QV_TRY(Call(s.RetargetMotion, *root, character, path, 0, frames, rate, result, progress, perFrame));
      if (result) QV_TRY(Call(s.ReconcileRetargetControls, *root, *result, character));
    } else {
      if (progress) progress->SetStepId(kRetargetStepId);
      QV_TRY(Call(s.RetargetMotionParallel, *root, character, path, frames, rate, result, progress));
    }
    root->SetName(u"QV_MotionFileRoot");
    root->CustomID = character.CustomID;
    root->SetModified(true);
  }
  // Without a retargeted skeleton (no retarget service) the root keeps its
  // children and the stream its roots.
  if (!result) return QV_OK;
  ObjectFilter ikFilter;
  ikFilter.Rtti = &rtti::CIkManData;
  if (CCustomData* first = root->GetCustomData())
    if (auto* old = static_cast<CCustomData*>(first->FindObject(ikFilter))) QV_TRY(root->RemoveCustomData(old));
  if (!s.HasIkSolver || !s.HasIkSolver(character)) return QV_E_BAD_DATA;
  CPointer<CCustomData> ikData;
  QV_TRY(Call(s.BuildRetargetIkManData, character, *result, ikData));
  if (ikData) QV_TRY(root->AddCustomData(ikData.Get()));
  QV_TRY(root->DetachAllChildren());
  QV_TRY(root->AttachChild(result.Get()));
  root->CustomID = result->CustomID;
  root->SetModified(true);
  while (motion.GetRootNodeCount() > 1) QV_TRY(motion.RemoveRootNode(motion.GetRootNode(motion.GetRootNodeCount() - 1)));
  return QV_OK;
}

}  // namespace QV
