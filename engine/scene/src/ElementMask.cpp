/*
 * Keeps a table from 32-bit keys to objects on a node and carries it through cloning, relinking by
 * name and streaming. Loading takes two passes that share PendingKeys: LoadOwnPart queues one
 * object id per stored entry and notes its key, then ResolveReferences takes the ids back in the
 * same order and fills the table. Save writes the key and id pairs that LoadOwnPart reads.
 */
#include "qv/scene/ElementMask.h"

#include "qv/object/ClassCreator.h"
#include "qv/object/CustomData.h"

namespace QV {

CElementMask::~CElementMask() { Elements.clear(); }

Result CElementMask::CreateInstance(CPointer<CBase>& out) { return CreateObjectOf<CElementMask>(out); }

Result CElementMask::RemapReferences(const CloneMap& map) {
  for (auto& [key, value] : Elements) {
    if (value == nullptr) continue;
    // An object the map does not know keeps its entry, so a reference to something outside the
    // cloned set goes on naming the original.
    if (auto it = map.find(value.Get()); it != map.end()) value = it->second;
  }
  return QV_OK;
}

Result CElementMask::RelinkByName(CBase* root) {
  if (root == nullptr) return QV_E_INVALID_ARG;
  for (auto& [key, value] : Elements) {
    if (value == nullptr) continue;
    const WString name = value->GetName();
    ObjectFilter filter;
    // The filter holds only a pointer, so the copied name has to stay alive until FindObject
    // returns.
    filter.Name = &name;
    filter.Rtti = &CNode::Rtti();
    filter.Derived = true;
    // The search result is stored as it comes, so an entry whose name has no match under root does
    // not keep its old object.
    value = root->FindObject(filter);
  }
  return CNode::RelinkByName(root);
}

Result CElementMask::Clone(CPointer<CBase>& out) const { return CloneByCopy(*this, out); }

Result CElementMask::CloneWithMap(CPointer<CBase>& out, CloneMap& map, void* context) const {
  // The spatial part only: the children are not cloned.
  const Result r = CSpatial::CloneWithMap(out, map, context);
  return Failed(r) || r == QV_NOTHING ? r : QV_OK;
}

Result CElementMask::CopyTo(CBase* target, std::vector<CPointer<CBase>>& displaced) const {
  QV_TRY(CSpatial::CopyTo(target, displaced));
  auto* t = ObjectCast<CElementMask>(target);
  if (t == nullptr) return QV_E_BAD_DATA;
  CopyNodeFlagsTo(*t);
  if (t == this) return QV_OK;
  // The target's old children go to the caller first, which keeps them alive past the assignment
  // below.
  for (const auto& c : t->Children) displaced.emplace_back(c.Get());
  t->Children = Children;
  t->Elements = Elements;
  return QV_OK;
}

QV_LOAD_PARTS(CElementMask, CNode)

// One layout in both stream forms.
Result CElementMask::LoadOwnPart(CIoStream& stream, CMemberLink& link, std::int32_t, bool) {
  std::uint32_t count = 0;
  QV_TRY(ReadU32(stream, count));
  // An entry takes 12 bytes, a 4-byte key and an 8-byte id, and the count is checked on that basis
  // before the loop trusts it.
  QV_TRY(CheckStreamCount(stream, count, 12));
  Elements.clear();
  for (std::uint32_t i = 0; i < count; ++i) {
    std::uint32_t key = 0;
    QV_TRY(ReadU32(stream, key));
    QV_TRY(StreamReadObjectReference64(stream, link));
    // A key stored twice keeps one entry; its ids are still taken in order.
    Elements[key] = nullptr;
    // Repeats are kept here although the table merges them: keys 5, 5, 7 give two entries but
    // three ids, and one pending key per id keeps the second pass in step.
    PendingKeys.push_back(key);
  }
  return QV_OK;
}


Result CElementMask::ResolveReferences(CIoStream& stream, CMemberLink& link) {
  QV_TRY(CNode::ResolveReferences(stream, link));
  // For a repeated key the id stored last wins.
  for (std::uint32_t key : PendingKeys) Elements[key] = ::QV::ResolveNextReference(stream, link, nullptr);
  PendingKeys.clear();
  return QV_OK;
}

Result CElementMask::CollectForSave(CIoStream& stream, void* context) {
  const Result r = CNode::CollectForSave(stream, context);
  return Failed(r) || r == QV_NOTHING ? r : QV_OK;
}

Result CElementMask::Save(CIoStream& stream, CProgress* progress) const {
  QV_TRY(CNode::Save(stream, progress));
  QV_TRY(WriteValue(stream, static_cast<std::uint32_t>(Elements.size())));
  for (const auto& [key, value] : Elements) {
    QV_TRY(WriteValue(stream, key));
    QV_TRY(WriteObjectReference(stream, value));
  }
  return QV_OK;
}

void CElementMask::DescribeMembers(IMemberVisitor& visitor) {
  visitor.BeginGroup(u"CElementMask Member");
  visitor.EnterGroup();
  for (auto& [key, value] : Elements) {
    // The table's key is const, so the visitor is given the address of a copy.
    std::uint32_t shown = key;
    visitor.MemberUInt(u"Key", &shown, true);
    visitor.MemberObject(u"Value", value.Get());
  }
  visitor.LeaveGroup();
  CNode::DescribeMembers(visitor);
}

std::uint64_t CElementMask::GetMemorySize() const {
  return CNode::GetMemorySize() + sizeof(CElementMask) - sizeof(CNode) + 48 * Elements.size();
}

bool CElementMask::HasCustomData() const { return !Elements.empty() || CNode::HasCustomData(); }

}  // namespace QV
