/*
 * Wraps a runtime tree together with its seed, size settings, bounding box corners and referenced
 * objects. Loading, cloning and copying each supply a runtime tree and then run ComputeTree, which
 * applies the settings and refreshes the box under one lock shared by all trees. Saving takes two
 * steps: the collecting pass serialises the runtime tree into a pending buffer, and Save writes
 * that buffer and drops it after a real write.
 */
#include "qv/effects/Tree.h"

#include <new>

#include "WorldObjectSupport.h"
#include "qv/foundation/BoxCorners.h"
#include "qv/object/ClassCreator.h"
#include "qv/object/CustomData.h"
#include "qv/object/MemberVisitor.h"
#include "qv/persistence/StreamCounter.h"
#include "qv/persistence/StreamIo.h"

namespace QV {

// The allocation may fail and leave Kit null. CreateInstance reports that, and the other methods
// test Kit before using it.
CTree::CTree() : Kit(new (std::nothrow) CSpeedTreeRT) {}

// The runtime tree and the pending save buffer are not copied. Clone duplicates the tree itself,
// and a shared buffer would be released twice.
CTree::CTree(const CTree& other)
    : THeldObjectWalks(other),
      CRenderResHolder(other),
      Seed(other.Seed),
      Size(other.Size),
      SizeVariance(other.SizeVariance),
      Box(other.Box),
      ObjectSlots(other.ObjectSlots) {}

CTree::~CTree() { ReleasePendingData(); }

Result CTree::CreateInstance(CPointer<CBase>& out) {
  CPointer<CTree> tree(new (std::nothrow) CTree);
  if (!tree || !tree->Kit) {
    out.Reset();
    return QV_E_OUT_OF_MEMORY;
  }
  out = tree.Get();
  return QV_OK;
}

std::mutex& CTree::VegetationLock() {
  // One lock serves all trees because ComputeTree also sets an option on the runtime class, not
  // just on its own tree.
  static std::mutex lock;
  return lock;
}

std::vector<CBase*> CTree::Held() const { return held::SetEntries(ObjectSlots); }

// Const because Save calls it. Pointer and size are cleared together, so PrepareSave knows it has
// to build a new buffer.
void CTree::ReleasePendingData() const {
  CSpeedTreeRT::DeleteBuffer(PendingData);
  PendingData = nullptr;
  SaveSize = 0;
}

Result CTree::ComputeTree() {
  if (!Kit) return QV_E_IO;
  std::lock_guard<std::mutex> lock(VegetationLock());
  Kit->SetBranchLightingMethod(0);
  Kit->SetLeafLightingMethod(0);
  Kit->SetFrondLightingMethod(0);
  Kit->SetBranchWindMethod(0);
  Kit->SetLeafWindMethod(0);
  Kit->SetFrondWindMethod(0);
  // A negative size or variance means no override, so the runtime tree keeps the size it already
  // has.
  if (Size >= 0.0f && SizeVariance >= 0.0f) Kit->SetTreeSize(Size, SizeVariance);
  if (!Kit->Compute(nullptr, Seed, true)) return QV_E_IO;
  Kit->SetComputedOption(true);
  CSpeedTreeRT::SetGeometryOption(true);
  // The box is valid only after Compute. The six floats are two opposite corners, three
  // coordinates each.
  float b[6];
  Kit->GetBoundingBox(b);
  FillBoxCorners(Box, {b[0], b[1], b[2]}, {b[3], b[4], b[5]});
  return QV_OK;
}

// ---------------------------------------------------------------- clone and copy

Result CTree::Clone(CPointer<CBase>& out) const {
  CPointer<CTree> clone(new (std::nothrow) CTree(*this));
  if (!clone) {
    out.Reset();
    return QV_E_OUT_OF_MEMORY;
  }
  out = clone.Get();
  // A tree without runtime data still clones successfully and keeps the copied box.
  if (!Kit) return QV_OK;
  clone->Kit = Kit->Duplicate();
  if (!clone->Kit) return QV_E_OUT_OF_MEMORY;
  return clone->ComputeTree();
}

Result CTree::CloneWithMap(CPointer<CBase>& out, CloneMap& map, void* context) const {
  Result answer = QV_OK;
  CTree* clone = BaseClonedCopy<CTelra>(*this, out, map, context, answer);
  if (clone == nullptr) return answer;
  for (std::size_t i = 0; i < kSlotCount; ++i)
    QV_TRY(CloneRefMember(ObjectSlots[i], clone->ObjectSlots[i], map, context));
  return QV_OK;
}

// The settings go over first, so that the target's runtime tree is computed
// with the settings it ends up holding.
Result CTree::CopyTo(CBase* target, std::vector<CPointer<CBase>>& displaced) const {
  Result answer = QV_OK;
  CTree* t = BaseCopiedTarget<CTelra>(*this, target, displaced, answer);
  if (t == nullptr) return answer;
  // The duplicate is made before the target's own members change, so a failure here leaves its
  // runtime tree and settings as they were.
  std::unique_ptr<CSpeedTreeRT> kit;
  if (Kit) {
    kit = Kit->Duplicate();
    if (!kit) return QV_E_OUT_OF_MEMORY;
  }
  t->Seed = Seed;
  t->Size = Size;
  t->SizeVariance = SizeVariance;
  t->Kit = std::move(kit);
  if (t->Kit) t->ComputeTree();
  try {
    // ComputeTree has just written its own box, so the source's corners are copied after it in
    // order to win.
    t->Box = Box;
  } catch (const std::bad_alloc&) {
    return QV_E_OUT_OF_MEMORY;
  }
  for (std::size_t i = 0; i < kSlotCount; ++i) QV_TRY(CopyRefMember(displaced, ObjectSlots[i], t->ObjectSlots[i]));
  // A buffer the target prepared earlier describes its old tree. PrepareSave would keep it, and
  // the next save would write stale data.
  t->ReleasePendingData();
  return QV_OK;
}

// ---------------------------------------------------------------- persistence

// The stored SPT data, handed to the runtime tree.
Result CTree::ReadTreeData(CIoStream& stream) {
  std::uint32_t n = 0;
  QV_TRY(ReadU32(stream, n));
  // A zero length means no tree data was saved, and the existing runtime tree is left alone.
  if (n == 0) return QV_OK;
  CSpeedTreeRT::SetLoadOption(true);
  CSpeedTreeRT::SetNumWindMatrices(10);
  std::vector<unsigned char> bytes;
  QV_TRY(ReadArray(stream, bytes, n));
  if (!Kit) Kit.reset(new (std::nothrow) CSpeedTreeRT);
  if (!Kit) return QV_E_OUT_OF_MEMORY;
  if (!Kit->LoadTree(bytes.data(), n)) return QV_E_IO;
  return QV_OK;
}

QV_LOAD_PARTS(CTree, CTelra)

Result CTree::LoadOwnPart(CIoStream& stream, CMemberLink& link, std::int32_t version, bool legacy) {
  QV_TRY(ReadTreeData(stream));
  QV_TRY(ReadU32(stream, Seed));
  QV_TRY(ReadValue(stream, Size));
  QV_TRY(ReadValue(stream, SizeVariance));
  // Only legacy streams below version 201 hold the narrow references. A legacy stream of version
  // 200 takes the narrow reader, and 201 takes the 64-bit one.
  const bool wide = !legacy || version >= 201;
  for (std::size_t i = 0; i < kSlotCount; ++i)
    QV_TRY(wide ? StreamReadObjectReference64(stream, link) : StreamReadObjectReference(stream, link));
  // Comes last because it needs the loaded tree as well as the seed and sizes read above.
  return ComputeTree();
}

Result CTree::ResolveReferences(CIoStream& stream, CMemberLink& link) {
  QV_TRY(CTelra::ResolveReferences(stream, link));
  // The slots must be resolved in the order in which LoadOwnPart read their references.
  for (CPointer<CBase>& slot : ObjectSlots) held::ResolveMember(stream, link, slot, this);
  return QV_OK;
}

Result CTree::PrepareSave() {
  // A buffer that is still pending is kept, so a measuring pass and the real save write the same
  // bytes.
  if (PendingData != nullptr || !Kit) return QV_OK;
  unsigned int length = 0;
  unsigned char* data = Kit->SaveTree(length, 0);
  if (data == nullptr) return QV_E_OUT_OF_MEMORY;
  PendingData = data;
  SaveSize = length;
  return QV_OK;
}

Result CTree::CollectForSave(CIoStream& stream, void* context) {
  const Result base = CTelra::CollectForSave(stream, context);
  // QV_NOTHING from the base also stops here, before a buffer is built or the held objects are
  // visited.
  if (Failed(base) || base == QV_NOTHING) return base;
  QV_TRY(PrepareSave());
  return held::CollectForSave(Held(), stream, context);
}

// The pending data is written once: a real save releases it (a measuring
// pass over the counting sink leaves it pending).
Result CTree::Save(CIoStream& stream, CProgress* progress) const {
  QV_TRY(CTelra::Save(stream, progress));
  // With no buffer a length of zero is written, which ReadTreeData accepts. The field order here
  // must match LoadOwnPart.
  const std::uint32_t size = PendingData != nullptr ? SaveSize : 0;
  QV_TRY(WriteValue(stream, size));
  if (size != 0) QV_TRY(stream.Write(PendingData, size));
  if (dynamic_cast<CStreamCounter*>(&stream) == nullptr) ReleasePendingData();
  QV_TRY(WriteValue(stream, Seed));
  QV_TRY(WriteValue(stream, Size));
  QV_TRY(WriteValue(stream, SizeVariance));
  for (const CPointer<CBase>& slot : ObjectSlots) QV_TRY(WriteObjectReference(stream, slot.Get()));
  return QV_OK;
}

void CTree::DescribeMembers(IMemberVisitor& visitor) {
  visitor.BeginGroup(u"CTree Member");
  visitor.EnterGroup();
  visitor.MemberUInt(u"Seed", &Seed, false);
  visitor.MemberFloat(u"Size", &Size, false);
  visitor.MemberFloat(u"SizeVariance", &SizeVariance, false);
  DescribeVectorList(visitor, u"Box", Box, false);
  visitor.MemberUInt(u"SaveSize", &SaveSize, true);
  visitor.LeaveGroup();
  CTelra::DescribeMembers(visitor);
}

void CTree::EnumReferences(IReferenceVisitor& visitor) {
  for (const CPointer<CBase>& slot : ObjectSlots) visitor.Visit(slot.Get(), true);
  CTelra::EnumReferences(visitor);
}

std::uint64_t CTree::GetMemorySize() const {
  // The base counts its own part, so only the extra bytes of this class and 12 bytes per box
  // corner are added.
  return CTelra::GetMemorySize() + 12ull * Box.size() + (sizeof(CTree) - sizeof(CTelra));
}

}  // namespace QV
