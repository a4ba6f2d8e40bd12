/*
 * Implements two node kinds on top of CNode: a billboard, which adds little more than its own load
 * steps, and a share node, which can hang below several parents at once. The share node keeps its
 * parents in a list, and GetParent answers with one of them, chosen by which parent is active. As
 * that choice can change between updates, RefreshParent runs before depths, transforms and data
 * are worked out. Both kinds save what CNode saves, and loading reads an additional version chunk
 * from older streams.
 */
#include "qv/scene/ShareNodes.h"

#include <algorithm>

#include "qv/object/ClassCreator.h"
#include "qv/object/CustomData.h"

namespace QV {

namespace {

// The node's load, and the class version chunk after it in older streams.
Result LoadNodeKind(CNode& node, const CRtti& record, CIoStream& stream, CMemberLink& link, CProgress* progress) {
  // The qualified call matters: an unqualified Load would go to the derived class's override,
  // which calls this function again without end.
  QV_TRY(node.CNode::Load(stream, link, progress));
  if (StreamVersion(stream) <= 301) QV_TRY(CBase::ReadClassVersion(record, stream));
  return QV_OK;
}

Result LoadLegacyNodeKind(CNode& node, const CRtti& record, CIoStream& stream, CMemberLink& link,
                          CProgress* progress) {
  QV_TRY(node.CNode::LoadLegacy(stream, link, progress));
  // Legacy streams hold the version chunk in every case, so no stream version is tested here.
  return CBase::ReadClassVersion(record, stream);
}

}  // namespace

// ---------------------------------------------------------------- billboard

Result CBillboardNode::CreateInstance(CPointer<CBase>& out) { return CreateObjectOf<CBillboardNode>(out); }

Result CBillboardNode::Clone(CPointer<CBase>& out) const { return CloneByCopy(*this, out); }

Result CBillboardNode::Load(CIoStream& stream, CMemberLink& link, CProgress* progress) {
  return LoadNodeKind(*this, rtti::CBillboardNode, stream, link, progress);
}

Result CBillboardNode::LoadLegacy(CIoStream& stream, CMemberLink& link, CProgress* progress) {
  return LoadLegacyNodeKind(*this, rtti::CBillboardNode, stream, link, progress);
}

Result CBillboardNode::Save(CIoStream& stream, CProgress* progress) const {
  QV_TRY(CNode::Save(stream, progress));
  return QV_OK;
}

// ---------------------------------------------------------------- share node

Result CShareNode::CreateInstance(CPointer<CBase>& out) { return CreateObjectOf<CShareNode>(out); }

// The first active parent wins, and with none active the first in the list. With parents A
// (inactive) and B (active) the answer is B; it turns to A once B is inactive too. An empty list
// gives null.
CSpatial* CShareNode::GetParent() const {
  for (CSpatial* p : Parents)
    if (p->IsActive()) return p;
  return Parents.empty() ? nullptr : Parents.front();
}

bool CShareNode::IsParent(const CSpatial* object) const {
  return std::find(Parents.begin(), Parents.end(), object) != Parents.end();
}

// Adds to the list and replaces nothing, so moving the node to another parent needs ForgetParent
// for the old one. Null and a parent already listed are ignored, which keeps the entries unique
// and lets ForgetParent erase just one.
void CShareNode::SetParent(CSpatial* parent) {
  if (parent == nullptr || IsParent(parent)) return;
  Parents.push_back(parent);
}

void CShareNode::ForgetParent(const CSpatial* parent) {
  auto it = std::find(Parents.begin(), Parents.end(), parent);
  if (it == Parents.end()) return;
  Parents.erase(it);
  // The parent in use may be the one just removed, so it is chosen anew.
  RefreshParent();
}

Result CShareNode::Clone(CPointer<CBase>& out) const { return CloneByCopy(*this, out); }

Result CShareNode::CloneWithMap(CPointer<CBase>& out, CloneMap& map, void* context) const {
  const Result r = CNode::CloneWithMap(out, map, context);
  // Failures and QV_NOTHING pass through unchanged; any other success code becomes QV_OK.
  return Failed(r) || r == QV_NOTHING ? r : QV_OK;
}

Result CShareNode::CopyTo(CBase* target, std::vector<CPointer<CBase>>& displaced) const {
  QV_TRY(CNode::CopyTo(target, displaced));
  return QV_OK;
}

Result CShareNode::Load(CIoStream& stream, CMemberLink& link, CProgress* progress) {
  return LoadNodeKind(*this, rtti::CShareNode, stream, link, progress);
}

Result CShareNode::LoadLegacy(CIoStream& stream, CMemberLink& link, CProgress* progress) {
  return LoadLegacyNodeKind(*this, rtti::CShareNode, stream, link, progress);
}

Result CShareNode::Save(CIoStream& stream, CProgress* progress) const {
  QV_TRY(CNode::Save(stream, progress));
  return QV_OK;
}

void CShareNode::DescribeMembers(IMemberVisitor& visitor) {
  visitor.BeginGroup(u"CShareNode Member");
  visitor.EnterGroup();
  for (CSpatial* p : Parents) visitor.MemberObject(u"Parents", p);
  visitor.LeaveGroup();
  CNode::DescribeMembers(visitor);
}

void CShareNode::EnumReferences(IReferenceVisitor& visitor) { CSpatial::EnumReferences(visitor); }

std::uint64_t CShareNode::GetMemorySize() const {
  // Counts three pointers per parent: two parents add 48 bytes where a pointer takes 8.
  return CNode::GetMemorySize() + sizeof(CShareNode) - sizeof(CNode) + 3 * sizeof(void*) * Parents.size();
}

Result CShareNode::ComputeRtsDepth(QVTime time, bool useMax, std::int32_t& depth, DepthProbe& probe) {
  // The base reads the parent while building the depth, so the choice has to be up to date before
  // the call.
  RefreshParent();
  return CSpatial::ComputeRtsDepth(time, useMax, depth, probe);
}

Result CShareNode::EvaluateRts(QVTime time) {
  RefreshParent();
  // Calls CTelra's version directly, as EvaluateData does, stepping past CNode and CSpatial.
  return CTelra::EvaluateRts(time);
}

Result CShareNode::EvaluateData(QVTime time) {
  RefreshParent();
  return CTelra::EvaluateData(time);
}

}  // namespace QV
