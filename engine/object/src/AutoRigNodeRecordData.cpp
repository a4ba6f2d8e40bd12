#include "qv/object/AutoRigNodeRecordData.h"

#include "qv/object/Catalogue.h"
#include "qv/persistence/StreamIo.h"

namespace QV {

CAutoRigNodeRecordData::CAutoRigNodeRecordData(const CAutoRigNodeRecordData& other)
    : CCustomData(other),
      Node(other.Node),
      NodeList(other.NodeList),
      SkeletonMesh(other.SkeletonMesh),
      PropRootNode(other.PropRootNode),
      BoneMaskMap(other.BoneMaskMap),
      Stage(other.Stage) {}

std::vector<CBase*> CAutoRigNodeRecordData::Reached() const {
  std::vector<CBase*> out;
  if (Node) out.push_back(Node.Get());
  for (auto& n : NodeList)
    if (n) out.push_back(n.Get());
  if (SkeletonMesh) out.push_back(SkeletonMesh.Get());
  for (auto& [bone, flag] : BoneMaskMap)
    if (bone) out.push_back(bone);
  return out;
}

Result CAutoRigNodeRecordData::RemapReferences(const CloneMap& map) {
  if (PropRootNode)
    if (auto it = map.find(PropRootNode); it != map.end()) PropRootNode = it->second;
  std::map<CBase*, bool, CObjectIdLess> remapped;
  for (auto& [bone, flag] : BoneMaskMap)
    if (auto it = map.find(bone); it != map.end()) remapped.emplace(it->second, flag);
  BoneMaskMap = std::move(remapped);
  return QV_OK;
}

CBase* CAutoRigNodeRecordData::FindObject(const ObjectFilter& filter) {
  if (CBase* found = CCustomData::FindObject(filter)) return found;
  for (CBase* o : Reached())
    if (CBase* found = o->FindObject(filter)) return found;
  return nullptr;
}

void CAutoRigNodeRecordData::CollectObjects(std::vector<CBase*>& out, const ObjectFilter& filter) {
  CCustomData::CollectObjects(out, filter);
  for (CBase* o : Reached()) o->CollectObjects(out, filter);
}

bool CAutoRigNodeRecordData::MarkByIdSet(const ObjectIdSet& ids) {
  bool found = CCustomData::MarkByIdSet(ids);
  for (CBase* o : Reached()) found |= o->MarkByIdSet(ids);
  return found;
}

void CAutoRigNodeRecordData::ClearMarks() {
  CCustomData::ClearMarks();
  for (CBase* o : Reached()) o->ClearMarks();
}

Result CAutoRigNodeRecordData::CloneWithMap(CPointer<CBase>& out, CloneMap& map, void* context) const {
  const Result r = CCustomData::CloneWithMap(out, map, context);
  if (Failed(r) || r == QV_NOTHING) return r;
  auto* clone = ObjectCast<CAutoRigNodeRecordData>(out.Get());
  if (!clone) return QV_E_BAD_DATA;
  auto cloneOf = [&](const CPointer<CBase>& from, CPointer<CBase>& into) -> Result {
    if (!from) {
      into.Reset();
      return QV_OK;
    }
    CPointer<CBase> c;
    QV_TRY(from->CloneWithMap(c, map, context));
    into = c;
    return QV_OK;
  };
  QV_TRY(cloneOf(Node, clone->Node));
  for (std::size_t i = 0; i < NodeList.size() && i < clone->NodeList.size(); ++i)
    QV_TRY(cloneOf(NodeList[i], clone->NodeList[i]));
  return cloneOf(SkeletonMesh, clone->SkeletonMesh);
}

Result CAutoRigNodeRecordData::CopyTo(CBase* target, std::vector<CPointer<CBase>>& replaced) const {
  QV_TRY(CCustomData::CopyTo(target, replaced));
  auto* t = ObjectCast<CAutoRigNodeRecordData>(target);
  if (!t) return QV_E_BAD_DATA;
  if (t == this) return QV_OK;
  t->Node = Node;
  t->NodeList = NodeList;
  t->SkeletonMesh = SkeletonMesh;
  t->PropRootNode = PropRootNode;
  t->BoneMaskMap = BoneMaskMap;
  t->Stage = Stage;
  return QV_OK;
}

Result CAutoRigNodeRecordData::Load(CIoStream& stream, CMemberLink& link, CProgress* progress) {
  QV_TRY(LoadCustomDataPart(stream, link, progress));
  const std::int32_t v = StoredClassVersion(stream, rtti::CAutoRigNodeRecordData);
  LoadedVersion = v;
  QV_TRY(StreamReadObjectReference64(stream, link));
  QV_TRY(StreamReadObjectReferenceList(stream, link, NodeList));
  if (v >= 101) QV_TRY(StreamReadObjectReference64(stream, link));
  if (v == 102 || v == 103) {
    std::uint8_t dropped[2];
    QV_TRY(stream.Read(dropped, 2, 2));
  }
  if (v >= 103) QV_TRY(StreamReadObjectReference64(stream, link));
  PendingMasks.clear();
  BoneMaskMap.clear();
  if (v >= 105) {
    std::uint32_t count = 0;
    QV_TRY(ReadU32(stream, count));
    QV_TRY(CheckStreamCount(stream, count, 9));
    for (std::uint32_t i = 0; i < count; ++i) {
      bool flag = false;
      QV_TRY(StreamReadObjectReference64(stream, link));
      QV_TRY(ReadBool8(stream, flag));
      PendingMasks.push_back(flag);
    }
  }
  if (v >= 106) QV_TRY(ReadValue(stream, Stage));
  return QV_OK;
}

Result CAutoRigNodeRecordData::ResolveReferences(CIoStream& stream, CMemberLink& link) {
  QV_TRY(CCustomData::ResolveReferences(stream, link));
  const std::int32_t v = LoadedVersion;
  Node = ResolveNextReference(stream, link, nullptr);
  for (auto& n : NodeList) n = ResolveNextReference(stream, link, nullptr);
  if (v >= 101) SkeletonMesh = ResolveNextReference(stream, link, nullptr);
  if (v >= 103) PropRootNode = ResolveNextReference(stream, link, nullptr);
  if (v >= 105) {
    BoneMaskMap.clear();
    for (bool flag : PendingMasks) BoneMaskMap.emplace(ResolveNextReference(stream, link, nullptr), flag);
    PendingMasks.clear();
  }
  return QV_OK;
}

Result CAutoRigNodeRecordData::CollectForSave(CIoStream& stream, void* context) {
  const Result r = CCustomData::CollectForSave(stream, context);
  if (Failed(r) || r == QV_NOTHING) return r;
  for (CBase* o : Reached()) {
    const Result e = o->CollectForSave(stream, context);
    if (Failed(e)) return e;
  }
  return QV_OK;
}

Result CAutoRigNodeRecordData::Save(CIoStream& stream, CProgress* progress) const {
  QV_TRY(CCustomData::Save(stream, progress));
  QV_TRY(WriteObjectReference(stream, Node.Get()));
  QV_TRY(WriteValue(stream, static_cast<std::uint32_t>(NodeList.size())));
  for (auto& n : NodeList) QV_TRY(WriteObjectReference(stream, n.Get()));
  QV_TRY(WriteObjectReference(stream, SkeletonMesh.Get()));
  QV_TRY(WriteObjectReference(stream, PropRootNode));
  QV_TRY(WriteValue(stream, static_cast<std::uint32_t>(BoneMaskMap.size())));
  for (auto& [bone, flag] : BoneMaskMap) {
    QV_TRY(WriteObjectReference(stream, bone));
    QV_TRY(WriteBool8(stream, flag));
  }
  return WriteValue(stream, Stage);
}

void CAutoRigNodeRecordData::DescribeMembers(IMemberVisitor& v) {
  auto nameOf = [](const CBase* o) { return o ? o->NameRef() : WString(); };
  v.BeginGroup(u"CAutoRigNodeRecordData Member");
  v.EnterGroup();
  WString node = nameOf(Node.Get()), mesh = nameOf(SkeletonMesh.Get()), prop = nameOf(PropRootNode);
  v.MemberString(u"NodeName", &node, false);
  v.MemberString(u"SkeletonMesh", &mesh, false);
  for (std::size_t i = 0; i < NodeList.size(); ++i) {
    v.BeginListItem(static_cast<std::int32_t>(i));
    v.EnterGroup();
    WString n = nameOf(NodeList[i].Get());
    v.MemberString(u"NodeName", &n, false);
    v.LeaveGroup();
  }
  v.MemberString(u"PropRootNode", &prop, false);
  v.LeaveGroup();
  v.BeginGroup(u"BoneMaskMap");
  v.EnterGroup();
  for (auto& [bone, flag] : BoneMaskMap) v.MemberBool(nameOf(bone), &flag, false);
  v.LeaveGroup();
  v.MemberUInt(u"Stage", &Stage, false);
  CCustomData::DescribeMembers(v);
}

void CAutoRigNodeRecordData::EnumReferences(IReferenceVisitor& visitor) {
  visitor.Visit(Node.Get(), true);
  for (auto& n : NodeList) visitor.Visit(n.Get(), true);
  visitor.Visit(SkeletonMesh.Get(), true);
  for (auto& [bone, flag] : BoneMaskMap) visitor.Visit(bone, true);
  CCustomData::EnumReferences(visitor);
}

std::uint64_t CAutoRigNodeRecordData::GetMemorySize() const {
  return CCustomData::GetMemorySize() + 8 + 24 + 8 + 8 + 48 + 4 + 8 * NodeList.size();
}

bool CAutoRigNodeRecordData::HasCustomData() const {
  return Node || SkeletonMesh || PropRootNode || !NodeList.empty() || !BoneMaskMap.empty() ||
         CCustomData::HasCustomData();
}

}  // namespace QV
