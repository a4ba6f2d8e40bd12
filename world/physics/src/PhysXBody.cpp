/*
 * Ties a scene object's control to its physics data: one rigid record, a list of cloth records and
 * a list of entries that pair a material with a weight image. The body holds the records and
 * images, while materials are only referred to, and this split decides how each is treated: held
 * objects are cloned along and reported as holdings, materials are remapped. Loading first reads
 * ids and creates empty slots, then the resolve step fills the slots in exactly that order.
 * CopyTo, unlike cloning, shares the held objects between both bodies.
 */
#include "qv/physics/PhysXBody.h"

#include <new>

#include "qv/object/ClassCreator.h"
#include "qv/object/CustomData.h"
#include "qv/persistence/StreamIo.h"

namespace QV {

// A number outside the six kinds gives an empty string. Loading takes ObjectType unchecked, so
// DescribeMembers can meet such a number.
WString PhysXObjectTypeName(std::int32_t type) {
  switch (type) {
    case PXOT_RIGID: return u"PXOT_RIGID";
    case PXOT_SOFT: return u"PXOT_SOFT";
    case PXOT_CLOTH: return u"PXOT_CLOTH";
    case PXOT_COLLISION_SHAPE: return u"PXOT_COLLISION_SHAPE";
    case PXOT_TERRAIN: return u"PXOT_TERRAIN";
    case PXOT_APEX_CLOTH: return u"PXOT_APEX_CLOTH";
    default: return WString();
  }
}

// Rigid data, cloth data and weight images are left out on purpose: CloneWithMap appends the cloth
// clones to a list it expects to be empty and puts the image clones into entries by index. The
// entries are therefore created here in full number, with their materials only.
CPhysXBody::CPhysXBody(const CPhysXBody& other)
    : THoldingWalks<CControl>(other), BodyActive(other.BodyActive), ObjectType(other.ObjectType) {
  WeightImageList.resize(other.WeightImageList.size());
  for (std::size_t i = 0; i < WeightImageList.size(); ++i)
    WeightImageList[i].Material = other.WeightImageList[i].Material.Get();
}

Result CPhysXBody::CreateInstance(CPointer<CBase>& out) { return CreateObjectOf<CPhysXBody>(out); }

// The first entry with this material decides, even if its image is null, so a null answer can mean
// either no entry or an entry without an image. Null is turned away first because it would
// otherwise match an entry whose material is unset.
CBase* CPhysXBody::GetWeightImage(const CBase* material) const {
  if (material == nullptr) return nullptr;
  for (const WeightImageEntry& e : WeightImageList)
    if (e.Material.Get() == material) return e.WeightImage.Get();
  return nullptr;
}

// Matches are appended and out is not cleared, so a caller can gather over several bodies. The
// pointers are plain and don't keep the cloth data alive. When memory runs out, the matches found
// so far stay in out.
Result CPhysXBody::CollectClothDataByMaterial(const CBase* material, std::vector<CPhysXClothData*>& out) const {
  if (material == nullptr) return QV_E_INVALID_ARG;
  try {
    for (const auto& c : ClothDataList)
      if (c && c->GetStandardMaterial() == material) out.push_back(c.Get());
  } catch (const std::bad_alloc&) {
    return QV_E_OUT_OF_MEMORY;
  }
  return QV_OK;
}

// Empty slots are skipped, and materials are not listed, since the body doesn't hold them.
std::vector<CBase*> CPhysXBody::Holdings() const {
  std::vector<CBase*> out;
  if (RigidData) out.push_back(RigidData.Get());
  for (const auto& c : ClothDataList)
    if (c) out.push_back(c.Get());
  for (const WeightImageEntry& e : WeightImageList)
    if (e.WeightImage) out.push_back(e.WeightImage.Get());
  return out;
}

Result CPhysXBody::EvaluateData(QVTime time) {
  const Result r = CControl::EvaluateData(time);
  // Failures and QV_NOTHING pass through unchanged; other success codes of the base become QV_OK.
  return Failed(r) || r == QV_NOTHING ? r : QV_OK;
}

bool CPhysXBody::HasCustomData() const {
  return RigidData != nullptr || !ClothDataList.empty() || !WeightImageList.empty() || CControl::HasCustomData();
}

// ---------------------------------------------------------------- clones and copies

Result CPhysXBody::RemapReferences(const CloneMap& map) {
  QV_TRY(CControl::RemapReferences(map));
  // A material outside the cloned set has no entry in the map and stays shared with the original.
  for (WeightImageEntry& e : WeightImageList)
    if (e.Material != nullptr)
      if (auto it = map.find(e.Material.Get()); it != map.end()) e.Material = it->second;
  return QV_OK;
}

Result CPhysXBody::CloneWithMap(CPointer<CBase>& out, CloneMap& map, void* context) const {
  const Result r = CControl::CloneWithMap(out, map, context);
  if (Failed(r) || r == QV_NOTHING) return r;
  auto* body = ObjectCast<CPhysXBody>(out.Get());
  if (body == nullptr) return QV_E_BAD_DATA;
  QV_TRY(CloneHeld(RigidData, body->RigidData, map, context));
  // Each source slot appends exactly one slot, even when the clone is null, so that cloth indices
  // agree between the original and its clone.
  for (const auto& c : ClothDataList) {
    CPointer<CPhysXClothData> clone;
    QV_TRY(CloneHeld(c, clone, map, context));
    body->ClothDataList.push_back(clone);
  }
  // Images go into the entries that already exist, matched by index; the second bound guards
  // against a shorter list in the clone.
  for (std::size_t i = 0; i < WeightImageList.size() && i < body->WeightImageList.size(); ++i)
    if (WeightImageList[i].WeightImage)
      QV_TRY(CloneHeld(WeightImageList[i].WeightImage, body->WeightImageList[i].WeightImage, map, context));
  return QV_OK;
}

Result CPhysXBody::CopyTo(CBase* target, std::vector<CPointer<CBase>>& replaced) const {
  QV_TRY(CControl::CopyTo(target, replaced));
  auto* t = ObjectCast<CPhysXBody>(target);
  if (t == nullptr) return QV_E_INVALID_ARG;
  t->BodyActive = BodyActive;
  t->ObjectType = ObjectType;
  // The old object is noted before the slot is overwritten: the counted pointer in replaced keeps
  // it alive, where the assignment alone could drop its last reference.
  if (t->RigidData) replaced.emplace_back(t->RigidData.Get());
  t->RigidData = RigidData;
  ShareList(ClothDataList, t->ClothDataList, replaced, t == this);
  // The old images must be noted before the list is assigned, for the same reason as the rigid
  // data above.
  for (const WeightImageEntry& e : t->WeightImageList) replaced.emplace_back(e.WeightImage.Get());
  if (t != this) t->WeightImageList = WeightImageList;
  return QV_OK;
}

// ---------------------------------------------------------------- stream

QV_LOAD_PARTS(CPhysXBody, CControl)

// The weight-image list is read from class 1.1 on, each entry of 1.2 with
// eight further bytes, dropped; the older stream form holds no lists. The
// list is emptied first, so that the resolve step binds exactly the ids
// read here.
Result CPhysXBody::LoadOwnPart(CIoStream& stream, CMemberLink& link, std::int32_t v, bool legacy) {
  WeightImageList.clear();
  // The legacy form brings no cloth ids. Slots left from before would make the resolve step take
  // ids that belong to other references.
  if (legacy) ClothDataList.clear();
  QV_TRY(ReadBool8(stream, BodyActive));
  QV_TRY(ReadI32(stream, ObjectType));
  QV_TRY(StreamReadObjectReference64(stream, link));
  if (legacy) return QV_OK;
  QV_TRY(StreamReadObjectReferenceList(stream, link, ClothDataList));
  if (v < 101) return QV_OK;
  std::uint32_t m = 0;
  QV_TRY(ReadU32(stream, m));
  // Two 8-byte ids make 16 bytes, and version 102 adds two 32-bit numbers, giving 24. A count of 3
  // therefore needs 72 bytes in version 102 and 48 in the others; checking this first keeps a
  // damaged count from growing the list.
  const std::uint64_t entryBytes = v == 102 ? 24 : 16;
  QV_TRY(CheckStreamCount(stream, m, entryBytes));
  for (std::uint32_t i = 0; i < m; ++i) {
    // The material's id comes first, then the image's, as ResolveReferences takes them.
    QV_TRY(StreamReadObjectReference64(stream, link));
    QV_TRY(StreamReadObjectReference64(stream, link));
    if (v == 102) {
      // The values are not kept, but they have to be read so that the stream stands at the next
      // entry.
      std::uint32_t dropped = 0;
      QV_TRY(ReadU32(stream, dropped));
      QV_TRY(ReadU32(stream, dropped));
    }
    try {
      // An empty entry holds the place for the two ids just read; the resolve step takes two
      // references per entry.
      WeightImageList.emplace_back();
    } catch (const std::bad_alloc&) {
      return QV_E_OUT_OF_MEMORY;
    }
  }
  return QV_OK;
}

Result CPhysXBody::ResolveReferences(CIoStream& stream, CMemberLink& link) {
  QV_TRY(CControl::ResolveReferences(stream, link));
  // Objects of another class than a slot takes resolve to null.
  // Nor is an object that leads back to the body.
  ResolveHeldObject(stream, link, RigidData, this);
  for (auto& c : ClothDataList) ResolveHeldObject(stream, link, c, this);
  // The references alternate entry by entry; resolving the materials first and the images
  // afterwards would mix them up.
  for (WeightImageEntry& e : WeightImageList) {
    e.Material = ::QV::ResolveNextReference(stream, link, nullptr);
    ResolveHeldObject(stream, link, e.WeightImage, this);
  }
  return QV_OK;
}

Result CPhysXBody::Save(CIoStream& stream, CProgress* progress) const {
  QV_TRY(CControl::Save(stream, progress));
  QV_TRY(WriteBool8(stream, BodyActive));
  QV_TRY(WriteValue(stream, ObjectType));
  QV_TRY(WriteObjectReference(stream, RigidData.Get()));
  // Empty slots count too and are written as null references, so the number always matches the
  // references that follow.
  QV_TRY(WriteValue(stream, static_cast<std::uint32_t>(ClothDataList.size())));
  for (const auto& c : ClothDataList) QV_TRY(WriteObjectReference(stream, c.Get()));
  QV_TRY(WriteValue(stream, static_cast<std::uint32_t>(WeightImageList.size())));
  // Entries consist of the two references alone, the 16-byte layout that LoadOwnPart reads for
  // versions from 101 on other than 102.
  for (const WeightImageEntry& e : WeightImageList) {
    QV_TRY(WriteObjectReference(stream, e.Material.Get()));
    QV_TRY(WriteObjectReference(stream, e.WeightImage.Get()));
  }
  return QV_OK;
}

void CPhysXBody::DescribeMembers(IMemberVisitor& visitor) {
  visitor.BeginGroup(u"CPhysXBody Member");
  visitor.EnterGroup();
  visitor.MemberBool(u"Active", &BodyActive, false);
  // The text is a local copy that ends with this call, so a visitor must not keep the pointer. It
  // is shown read-only because a change to it would not reach ObjectType.
  WString kind = PhysXObjectTypeName(ObjectType);
  visitor.MemberString(u"Object Type", &kind, true);
  visitor.BeginGroup(u"CWeightImage List");
  visitor.EnterGroup();
  for (WeightImageEntry& e : WeightImageList) visitor.MemberObject(u"Material", e.Material.Get());
  visitor.LeaveGroup();
  visitor.MemberUInt64Value(u"Cloth Data Count", ClothDataList.size());
  visitor.LeaveGroup();
  CControl::DescribeMembers(visitor);
}

std::uint64_t CPhysXBody::GetMemorySize() const {
  // Two cloth slots and three weight entries add 64 + 16 + 48 = 128 bytes to the base size. Only
  // the slots are counted, not the objects they point to.
  return CControl::GetMemorySize() + 64 + 8 * ClothDataList.size() + 16 * WeightImageList.size();
}

}  // namespace QV
