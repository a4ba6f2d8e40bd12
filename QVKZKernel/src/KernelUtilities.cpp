// The kernel's small operations: collections of one class in a subtree, each
// once; unique names, pivot-node filters, the clip-key search, report lists,
// subtree stamps, the leading keyframe control and the character records.
#include <algorithm>
#include <climits>
#include <new>

#include "qv/character/AvatarProfile.h"
#include "qv/character/CharacterData.h"
#include "qv/character/FacialProfile.h"
#include "qv/control/KeyframeControl.h"
#include "qv/control/LinkControl.h"
#include "qv/control/RTSControl.h"

#include "qv/kernel/KZKernel.h"
#include "qv/scene/Node.h"
#include "qv/scene/TriMesh.h"

namespace QV {

namespace {

// Appends to the list without clearing it. Entries already there count as seen, so calls for
// several roots can share one list, and the order of discovery is kept.
template <class T>
void CollectUnique(std::vector<T*>& list, CNode* root, const WString* name) {
  if (!root) return;
  std::vector<CBase*> found;
  ObjectFilter filter;
  filter.Rtti = &T::Rtti();
  filter.Name = name;
  root->CollectObjects(found, filter);
  for (CBase* object : found) {
    T* typed = static_cast<T*>(object);
    if (std::find(list.begin(), list.end(), typed) == list.end()) list.push_back(typed);
  }
}

}  // namespace

void CollectUniqueNodes(std::vector<CNode*>& list, CNode* root, const WString* name) {
  CollectUnique(list, root, name);
}

void CollectUniqueTriMeshes(std::vector<CTriMesh*>& list, CNode* root, const WString* name) {
  CollectUnique(list, root, name);
}

}  // namespace QV

namespace QV {

Result RemovePivotNodes(std::vector<CNode*>& list) {
  // Null entries stay in the list; the test for null only guards the name lookup.
  std::erase_if(list, [](CNode* n) { return n && n->NameRef() == u"_Object_Pivot_Node_"; });
  return QV_OK;
}

Result RemoveFirstPivotNode(std::vector<CNode*>& list) {
  // The search starts at the end, so the pivot node with the highest index goes: in pivot, A,
  // pivot, B the entry at index 2 is erased.
  for (std::size_t i = list.size(); i-- > 0;) {
    if (list[i] && list[i]->NameRef() == u"_Object_Pivot_Node_") {
      list.erase(list.begin() + static_cast<std::ptrdiff_t>(i));
      break;
    }
  }
  return QV_OK;
}

// Expects t in ascending order. Returns 0 for an empty list, leaving the outputs untouched, 1
// before the first key, 2 at or after the last, 3 on a key, and 4 or 5 between keys a and b,
// depending on whether the walk from the hint went forward or back.
std::int32_t FindMotionClipKeyAtTime(const std::vector<QVTime>& t, QVTime time, std::size_t hint, QVTime& distance,
                                     std::size_t& a, std::size_t& b) {
  const std::size_t n = t.size();
  if (n == 0) return 0;
  if (time >= t[n - 1]) {
    a = b = n - 1;
    distance = 0;
    return 2;
  }
  if (time < t[0]) {
    a = b = 0;
    distance = 0;
    return 1;
  }
  // A hint past the end falls back to index 0.
  const std::size_t d = hint < n ? hint : 0;
  if (time == t[d]) {
    a = b = d;
    distance = 0;
    return 3;
  }
  if (t[d] < time) {
    // t[n - 1] > time, so the walk ends inside the array.
    a = d;
    // With keys 0, 100, 200, time 150 and hint 0, the walk moves to a = 1 and b = 2, and distance
    // is 50, counted to the later key. From hint 2 the backward walk below finds the same pair and
    // returns 5.
    b = d + 1;
    while (t[b] < time) a = b++;
    distance = t[b] - time;
    if (t[b] == time) {
      a = b;
      return 3;
    }
    return 4;
  }
  // t[0] <= time < t[d], so d > 0 and the walk ends at index 0 at the latest.
  a = d - 1;
  b = d;
  while (t[a] > time) b = a--;
  distance = t[b] - time;
  if (t[a] == time) {
    b = a;
    return 3;
  }
  return 5;
}

Result AddUniqueReportEntry(std::vector<SReportEntry>& list, std::int32_t kind, const WString& text, CBase* object,
                            const WString& detail) {
  SReportEntry entry{kind, text, detail, 0, object, false};
  // An equal entry already in the list counts as success, so callers need not check first.
  if (std::find(list.begin(), list.end(), entry) != list.end()) return QV_OK;
  try {
    list.push_back(std::move(entry));
  } catch (const std::bad_alloc&) {
    return QV_E_OUT_OF_MEMORY;
  }
  return QV_OK;
}

Result SetSubtreeCustomId(CNode* root, std::uint32_t type, std::uint32_t base) {
  std::vector<CNode*> nodes;
  CollectUniqueNodes(nodes, root);
  for (CNode* node : nodes) {
    // The low byte of type is dropped before base is added: type 0x03000412 and base 5 give
    // 0x03000405. A base above 0xFF would carry into the type bits.
    node->CustomID = base + (type & 0xFFFFFF00u);
    node->SetModified(true);
  }
  return QV_OK;
}

Result EnsureLeadingKeyframeControl(CNode* node) {
  if (!node) return QV_E_INVALID_ARG;
  CRTSControl* leading = nullptr;
  if (CControl* first = node->GetControl()) {
    ObjectFilter filter;
    filter.Rtti = &CRTSControl::Rtti();
    filter.Derived = true;
    leading = ObjectCast<CRTSControl>(first->FindObject(filter));
  }
  const bool link = leading && IsKindOf(leading, CLinkControl::Rtti());
  // A control other than a link already leads, so nothing is added.
  if (leading && !link) return QV_NOTHING;
  CPointer<CKeyframeControl> keys(new (std::nothrow) CKeyframeControl);
  if (!keys) return QV_E_OUT_OF_MEMORY;
  // The key at time zero holds the node's present Basis, so the new control starts from the pose
  // the node has now.
  QV_TRY(keys->SetKeyAt(0, node->Basis, TT_NONE, 50.0f));
  if (!link) return node->AddControl(keys.Get());
  // The link control is taken off and added again after the keyframe control; hold keeps it alive
  // while it is off the node.
  CPointer<CRTSControl> hold(leading);
  QV_TRY(node->RemoveControl(leading));
  QV_TRY(node->AddControl(keys.Get()));
  return node->AddControl(leading);
}

namespace {
template <class T>
Result EnsureRecord(CNode& node) {
  // The class must match exactly, so a record of a derived class does not count.
  for (CCustomData* d = node.GetCustomData(); d; d = d->GetNext())
    if (&d->GetRtti() == &T::Rtti()) return QV_OK;
  CPointer<T> record(new (std::nothrow) T);
  if (!record) return QV_E_OUT_OF_MEMORY;
  return node.AddCustomData(record.Get());
}
}  // namespace

Result EnsureCharacterCustomData(CNode& node) {
  // Records that exist are left as they are, so calling this again adds nothing.
  QV_TRY(EnsureRecord<CCharacterData>(node));
  QV_TRY(EnsureRecord<CAvatarProfile>(node));
  return EnsureRecord<CFacialProfile>(node);
}

}  // namespace QV
