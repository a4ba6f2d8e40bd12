// The spring-bone step: every spring bone that the avatar profile names and
// that has no active spring control gets one, and the springs of a bone
// group share one spring data with a spring-state channel switched off at
// the zero time.
#include <algorithm>
#include <new>
#include <vector>

#include "MotionLayout.h"
#include "StepSupport.h"
#include "qv/character/AvatarProfile.h"
#include "qv/converter/ConverterSteps.h"
#include "qv/converter/NodeFinders.h"
#include "qv/physics/SpringChannel.h"
#include "qv/physics/SpringData.h"
#include "qv/physics/SpringStateControls.h"

namespace QV::Convert {

namespace {

// Gives spring controls to the bones a profile lists and merges neighbouring springs onto one
// CSpringData. For each bone, ConvertSpringBone attaches a control, looks for existing data
// nearby, makes new data only when none is found, then pulls the children's springs over. Bones
// are handled one after another, so data attached to an earlier bone can be found by a later one
// through its parent or children. Ratios travel with the merge, so that joined springs end up with
// the same values.
const WString kPivotName = u"_Object_Pivot_Node_";

constexpr std::uint32_t kKindMask = 0xFFFFFF00u;
constexpr std::uint32_t kBodyKind = 0x1000100u;

bool IsCharacterKindWithSharedSprings(std::uint32_t customId) {
  // The low eight bits are ignored: 0x100032A masks to 0x1000300 and is accepted.
  const std::uint32_t kind = customId & kKindMask;
  return kind == 0x1000100u || kind == 0x1000200u || kind == 0x1000300u || kind == 0x1000400u;
}

// The spring data of the first spring control of the node's chain that has
// one.
CSpringData* SpringDataInChain(const CTelra* node) {
  if (node == nullptr) return nullptr;
  // A spring control without data doesn't end the search; the walk goes on to the next control.
  for (CChainedControl* c = node->GetControl(); c; c = c->GetNextControl())
    if (auto* spring = ObjectCast<CSpringControl>(c->AsControl()))
      if (CSpringData* data = spring->GetSpringData()) return data;
  return nullptr;
}

// Appends, each once, the spring data objects among the node's kind.
Result AppendSpringDataOfKind(std::vector<CSpringData*>& list, CNode* node) {
  if (node == nullptr) return QV_NOTHING;
  std::vector<CBase*> found;
  ObjectFilter filter;
  filter.Rtti = &rtti::CSpringData;
  filter.Derived = true;
  node->CollectObjectsIf(found, node->CustomID, filter);
  // The order of discovery is kept, because ConvertSpringBone takes the front entry.
  for (CBase* object : found)
    if (auto* data = ObjectCast<CSpringData>(object))
      if (std::find(list.begin(), list.end(), data) == list.end()) list.push_back(data);
  return QV_OK;
}

// An inactive spring counts as none, so such a bone still receives a new control.
bool HasActiveSpringControl(const CNode* bone) {
  const auto* spring = FindControlOfClass<CSpringControl>(bone);
  return spring != nullptr && spring->Active;
}

void TakeRatios(CSpringControl& to, const CSpringControl& from) {
  to.MassRatio = from.MassRatio;
  to.DampRatio = from.DampRatio;
  to.SpringRatio = from.SpringRatio;
  to.SetModified(true);
}

std::vector<CNode*> ChildNodes(const CNode* node) {
  std::vector<CNode*> out;
  for (std::size_t i = 0; i < node->GetChildCount(); ++i)
    if (auto* child = ObjectCast<CNode>(node->GetChild(i))) out.push_back(child);
  return out;
}

// A new spring data with its "SpringChannel", switched on at the zero time.
Result MakeSharedData(const WString& name, CPointer<CSpringData>& out) {
  // The caller's pointer is set only at the end, so a failure on the way leaves it untouched.
  CPointer<CSpringData> data(new (std::nothrow) CSpringData);
  CPointer<CSpringStateClipControl> channel(new (std::nothrow) CSpringStateClipControl);
  if (!data || !channel) return QV_E_OUT_OF_MEMORY;
  channel->SetName(u"SpringChannel");
  channel->SetModified(true);
  QV_TRY(data->AddControl(channel.Get()));
  QV_TRY(SetSpringStateAtTime(data.Get(), 0, true));
  data->SetName(name);
  data->SetModified(true);
  out = data;
  return QV_OK;
}

Result ConvertSpringBone(CNode* root, CNode* bone) {
  CPointer<CSpringControl> spring(new (std::nothrow) CSpringControl);
  if (!spring) return QV_E_OUT_OF_MEMORY;
  QV_TRY(bone->AddControl(spring.Get()));
  QV_TRY(ReorderBoneControls(bone));

  // The shared data: of the character, of the parent, or of a child.
  CPointer<CSpringData> data;
  WString name = bone->NameRef();
  // Body bones look through the whole character first, and data made for them gets a common name
  // instead of the bone's own.
  if ((bone->CustomID & kKindMask) == kBodyKind) {
    name = u"QV_BodySpring";
    if (IsCharacterKindWithSharedSprings(root->CustomID)) {
      std::vector<CSpringData*> found;
      QV_TRY(AppendSpringDataOfKind(found, root));
      if (!found.empty()) data.Reset(found.front());
    }
  }
  if (!data) {
    CSpatial* parent = bone->GetParent();
    // A pivot node between two bones is stepped over, so the parent bone's chain is searched
    // rather than the pivot's.
    if (parent != nullptr && parent->NameRef() == kPivotName) parent = parent->GetParent();
    data.Reset(SpringDataInChain(parent));
  }
  // When a pivot is the bone's single child, the real children hang below it, so the pivot stands
  // in for the bone from here on.
  CNode* holder = bone;
  if (bone->GetChildCount() == 1)
    if (auto* only = ObjectCast<CNode>(bone->GetChild(0)); only != nullptr && only->NameRef() == kPivotName)
      holder = only;
  const std::vector<CNode*> children = ChildNodes(holder);
  // The first child with data wins, and the loop doesn't run at all once the character or parent
  // has supplied some.
  for (std::size_t i = 0; !data && i < children.size(); ++i) data.Reset(SpringDataInChain(children[i]));
  if (!data) QV_TRY(MakeSharedData(name, data));

  bool tookSettings = false;
  // Read before the new spring joins, so the first control is one that was already there and not
  // the new spring itself.
  if (CSpringControl* first = data->FirstControl()) {
    TakeRatios(*spring, *first);
    tookSettings = true;
  }
  QV_TRY(spring->SetSpringData(data.Get()));

  // The springs of the children's data join the shared data.
  for (CNode* child : children) {
    CSpringData* other = SpringDataInChain(child);
    if (other == nullptr) continue;
    // Held in a separate list, since moving a spring to other data may change the list being
    // walked.
    std::vector<CPointer<CSpringControl>> listed;
    for (const auto& c : other->GetControls())
      if (c != nullptr) listed.emplace_back(c.Get());
    for (const auto& c : listed) {
      // The child's data may be the shared data itself, and then the new spring is among its
      // controls.
      if (c.Get() == spring.Get()) continue;
      const Result r = c->SetSpringData(data.Get());
      if (Failed(r)) return r;
      // Ratios flow one way once settled. If the shared data had no controls and the children's
      // springs have mass ratios 0.5 and 0.8, the new spring takes 0.5 and the second child spring
      // is then set to 0.5 as well.
      if (!tookSettings) {
        TakeRatios(*spring, *c);
        tookSettings = true;
      } else {
        TakeRatios(*c, *spring);
      }
    }
  }

  // Replaces the on state that MakeSharedData set at time zero, and applies equally to data that
  // was found.
  QV_TRY(SetSpringStateAtTime(data.Get(), 0, false));
  data->Initial = false;
  // The current local transform becomes the basis before the world update runs.
  holder->SetBasis(holder->Local);
  holder->UpdateWorld(0, 0, 0.0f, true, 0);
  spring->SetSpringParameters(kConverterSpringParameters);
  data->Initial = false;
  return QV_OK;
}

}  // namespace

Result ConvertSpringBones(CNode* root) {
  auto* profile = root != nullptr ? OwnCustomData<CAvatarProfile>(root) : nullptr;
  if (profile == nullptr) return QV_E_BAD_DATA;
  std::vector<CNode*> bones;
  QV_TRY(CollectBoneNodes(root, bones));
  const std::vector<WString> names = profile->SpringBones;
  for (CNode* bone : bones) {
    // Names must match exactly; a profile name without a bone is passed over silently.
    if (std::find(names.begin(), names.end(), bone->NameRef()) == names.end()) continue;
    if (HasActiveSpringControl(bone)) continue;
    // A failure ends the step at once, and bones converted before it keep their new springs.
    QV_TRY(ConvertSpringBone(root, bone));
  }
  return QV_OK;
}

}  // namespace QV::Convert
