// Older motion files: every node of the file takes the kind of a plain
// motion character (or of the older kind when one node carries it), and a
// pelvis that carries the motion of its children hands it to them.
#include <algorithm>
#include <cmath>
#include <map>
#include <new>
#include <vector>

#include "StepSupport.h"
#include "qv/control/KeyframeControl.h"
#include "qv/control/RTSControl.h"
#include "qv/converter/ConversionChain.h"
#include "qv/converter/ConverterSteps.h"
#include "qv/foundation/FrameTime.h"
#include "qv/object/Helpers.h"
#include "qv/scene/Node.h"
#include "qv/scene/WorldUpdate.h"

namespace QV::Convert {
namespace {

// Two entry points work on the subtree of a given root and change it in place.
// AssignMotionCharacterKind settles one CustomID for all nodes. MovePelvisMotionToChildren samples
// the pelvis children against the hips into new keys, and only then clears the pelvis keys and
// swaps the controls. Both rely on the older kind as a marker: a root that carries it is skipped
// by the pelvis step.
constexpr std::uint32_t kPlainMotionKind = 0x01000000u;
constexpr std::uint32_t kOlderMotionKind = 0x01000300u;
constexpr std::uint32_t kLegacyOlderMotionId = 17;

// The root and every node below it, each once.
std::vector<CNode*> NodesFrom(CNode* root) {
  std::vector<CNode*> nodes = CollectDistinct<CNode>(*root, true);
  // The collected list may lack the start node, and SetKind has to reach it too.
  if (std::find(nodes.begin(), nodes.end(), root) == nodes.end()) nodes.insert(nodes.begin(), root);
  return nodes;
}

void SetKind(const std::vector<CNode*>& nodes, std::uint32_t kind) {
  for (CNode* node : nodes) {
    node->CustomID = kind;
    node->SetModified(true);
  }
}

CNode* NodeNamed(CNode* under, const WString& name) {
  ObjectFilter filter;
  filter.Rtti = &rtti::CNode;
  filter.Derived = true;
  filter.Name = &name;
  return ObjectCast<CNode>(under->FindObject(filter));
}

}  // namespace

Result AssignMotionCharacterKind(CNode* root) {
  if (!root) return QV_OK;
  const std::vector<CNode*> nodes = NodesFrom(root);
  std::uint32_t kind = kPlainMotionKind;
  // The whole tree is read before SetKind overwrites the ids. One match decides for all: four
  // plain nodes and one with id 17 all become 0x01000300.
  for (const CNode* node : nodes)
    if (node->CustomID == kLegacyOlderMotionId || node->CustomID == kOlderMotionKind) kind = kOlderMotionKind;
  SetKind(nodes, kind);
  return QV_OK;
}

Result MovePelvisMotionToChildren(CNode* root) {
  if (!root || root->CustomID == kOlderMotionKind) return QV_NOTHING;
  CNode* motionRoot = DirectChildNode(root, u"QV_MotionRoot");
  if (!motionRoot) return QV_NOTHING;
  CNode* hips = NodeNamed(motionRoot, u"QV_Hips");
  if (!hips) {
    // Without hips the tree is marked as the older kind, so a second run stops at the first test.
    SetKind(NodesFrom(root), kOlderMotionKind);
    return QV_NOTHING;
  }
  CNode* pelvis = NodeNamed(motionRoot, u"QV_Pelvis");
  if (!pelvis) return QV_NOTHING;
  auto* hipKeys = FirstControlOfKind<CKeyframeInterface>(hips);
  auto* pelvisKeys = FirstControlOfKind<CKeyframeInterface>(pelvis);
  if (!hipKeys || !pelvisKeys) return QV_E_BAD_DATA;

  QVTime last = 0;
  if (const std::uint64_t count = hipKeys->GetKeyCount()) QV_TRY(hipKeys->GetKeyTime(count - 1, last));
  const double fps = kGlobalFrameRate;
  // Time runs at 6000 units per second. At 60 frames per second a last key at 1050 gives
  // floor(10.5) = 10, so frames 0 to 10 are sampled, at 0, 100 and on to 1000. With no hip keys,
  // frame 0 alone is sampled.
  const auto frames = static_cast<std::int64_t>(std::floor(static_cast<double>(last) * fps / 6000.0));

  std::map<CNode*, CPointer<CKeyframeControl>> moved;
  for (std::size_t i = 0; i < pelvis->GetChildCount(); ++i) {
    auto* child = ObjectCast<CNode>(pelvis->GetChild(i));
    // Only plain nodes count; classes derived from CNode keep their controls.
    if (!child || child->GetRtti().ClassId != rtti::CNode.ClassId) continue;
    CPointer<CKeyframeControl> keys(new (std::nothrow) CKeyframeControl);
    if (!keys) return QV_E_OUT_OF_MEMORY;
    keys->SetName(hipKeys->NameRef());
    moved.emplace(child, keys);
  }
  for (std::int64_t j = 0; j <= frames; ++j) {
    const auto t = static_cast<QVTime>(std::llround(static_cast<double>(j) * 6000.0 / fps));
    QV_TRY(hips->UpdateWorld(t, 0, 0.0f, true, WU_NO_DATA_PASS));
    for (auto& [child, keys] : moved) {
      CMatrix4<float> local = child->WorldMatrix;
      // The keys are taken relative to the hips, not the pelvis, so they already include the
      // pelvis motion.
      RemoveParentWorld(local, hips, child->Inherited);
      CTransform<float> value;
      QV_TRY(CTransform<float>::FromMatrix(value, local));
      QV_TRY(keys->SetKeyAt(t, value, -1, 50.0f));
    }
  }
  // Sampling must be finished here, since the children's world matrices still depended on these
  // keys.
  QV_TRY(pelvisKeys->RemoveAllKeys());
  for (auto& [child, keys] : moved) {
    QV_TRY(child->RemoveAllControls());
    QV_TRY(child->AddControl(keys.Get()));
  }
  // With its keys gone and an identity basis, the pelvis adds no transform of its own on top of
  // the children's new keys.
  pelvis->Basis = CTransform<float>::Identity();
  pelvis->SetModified(true);
  return QV_OK;
}

}  // namespace QV::Convert
