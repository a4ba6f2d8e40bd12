/*
 * Implements two records that point at objects elsewhere through watched pointers: a pair of
 * materials, and an adjustor that observes a node. Both read ids in Load and set their pointers in
 * ResolveReferences. A copy first points at the same objects as its source, and RemapReferences
 * then moves it to their clones where the map has them. The adjustor registers itself with its
 * node when references are resolved, passes node changes to a shared handler, and signs off in its
 * destructor.
 */
#include "qv/charcreate/EyeRecords.h"

#include <type_traits>

#include "qv/object/ClassCreator.h"
#include "qv/object/MemberVisitor.h"
#include "qv/persistence/StreamIo.h"

namespace QV {
namespace {

// Points at the object the map made of the one pointed at; false when the
// map holds no such object.
template <class T>
bool Remap(CWatchedPointer<T>& pointer, const CloneMap& map) {
  // A null pointer gives false as well. In both false cases the pointer is left untouched, so a
  // reference to an object that was not cloned keeps pointing at the original.
  if (!pointer) return false;
  auto it = map.find(pointer.Get());
  if (it == map.end()) return false;
  // For CBase the mapped object already has the right type; other types need a checked cast. The
  // choice is made at compile time. The result is true once the map has an entry, whatever the
  // cast gives.
  if constexpr (std::is_same_v<T, CBase>)
    pointer = it->second;
  else
    pointer = ObjectCast<T>(it->second);
  return true;
}

}  // namespace

// ---------------------------------------------------------------- CEyeRelatedMaterialPairData

Result CEyeRelatedMaterialPairData::CreateInstance(CPointer<CBase>& out) {
  return CreateObjectOf<CEyeRelatedMaterialPairData>(out);
}

// Works on pointers that still refer to the originals, so it has to run after CopyTo. The two
// materials are independent: one may move to its clone while the other stays, and the result is
// QV_OK either way.
Result CEyeRelatedMaterialPairData::RemapReferences(const CloneMap& map) {
  Remap(FirstMaterial, map);
  Remap(SecondMaterial, map);
  return QV_OK;
}

Result CEyeRelatedMaterialPairData::CopyTo(CBase* target, std::vector<CPointer<CBase>>& replaced) const {
  QV_TRY(CCustomData::CopyTo(target, replaced));
  auto* t = ObjectCast<CEyeRelatedMaterialPairData>(target);
  if (!t) return QV_E_INVALID_ARG;
  // Only the pointers are copied, so both records refer to the same materials until
  // RemapReferences runs.
  t->FirstMaterial = FirstMaterial.Get();
  t->SecondMaterial = SecondMaterial.Get();
  return QV_OK;
}

Result CEyeRelatedMaterialPairData::Load(CIoStream& stream, CMemberLink& link, CProgress* progress) {
  QV_TRY(CCustomData::Load(stream, link, progress));
  QV_TRY(StreamReadObjectReference64(stream, link));
  return StreamReadObjectReference64(stream, link);
}

Result CEyeRelatedMaterialPairData::ResolveReferences(CIoStream& stream, CMemberLink& link) {
  QV_TRY(CCustomData::ResolveReferences(stream, link));
  // The first id read belongs to the first material, so these two lines must keep the order used
  // in Load and Save.
  FirstMaterial = ResolveNextReference(stream, link, nullptr);
  SecondMaterial = ResolveNextReference(stream, link, nullptr);
  return QV_OK;
}

Result CEyeRelatedMaterialPairData::CollectForSave(CIoStream& stream, void* context) {
  const Result r = CCustomData::CollectForSave(stream, context);
  // Every result that is not a failure becomes QV_OK, so a QV_NOTHING from the base class does not
  // reach the caller.
  return Failed(r) ? r : QV_OK;
}

Result CEyeRelatedMaterialPairData::Save(CIoStream& stream, CProgress* progress) const {
  QV_TRY(CCustomData::Save(stream, progress));
  QV_TRY(WriteObjectReference(stream, FirstMaterial.Get()));
  return WriteObjectReference(stream, SecondMaterial.Get());
}

void CEyeRelatedMaterialPairData::DescribeMembers(IMemberVisitor& visitor) {
  visitor.BeginGroup(u"CEyeRelatedMaterialPairData Member");
  visitor.EnterGroup();
  // The materials report their own members inside this group, and a null one is skipped.
  for (CBase* material : {FirstMaterial.Get(), SecondMaterial.Get()})
    if (material) material->DescribeMembers(visitor);
  visitor.LeaveGroup();
  CCustomData::DescribeMembers(visitor);
}

std::uint64_t CEyeRelatedMaterialPairData::GetMemorySize() const { return CCustomData::GetMemorySize() + 32; }

bool CEyeRelatedMaterialPairData::HasCustomData() const {
  return FirstMaterial || SecondMaterial || CCustomData::HasCustomData();
}

// ---------------------------------------------------------------- CEyeShadowAdjustor

CEyeShadowAdjustor::Handler CEyeShadowAdjustor::NodeChangedHandler = [](CEyeShadowAdjustor&, CSpatial*,
                                                                        ENodeChangeType) { return QV_NOTHING; };

// Without this the node would keep a pointer to a destroyed observer and call it at its next
// change.
CEyeShadowAdjustor::~CEyeShadowAdjustor() {
  // A subject that went first has forgotten its observers already.
  if (CNode* observed = GetObservedNode()) observed->RemoveNodeObserver(this);
}

Result CEyeShadowAdjustor::CreateInstance(CPointer<CBase>& out) { return CreateObjectOf<CEyeShadowAdjustor>(out); }

// Returns QV_NOTHING when there is no subject or the map has no clone of it; the pointer then
// stays as it was.
Result CEyeShadowAdjustor::RemapReferences(const CloneMap& map) { return Remap(Subject, map) ? QV_OK : QV_NOTHING; }

Result CEyeShadowAdjustor::CopyTo(CBase* target, std::vector<CPointer<CBase>>& replaced) const {
  QV_TRY(CCustomData::CopyTo(target, replaced));
  auto* t = ObjectCast<CEyeShadowAdjustor>(target);
  if (!t) return QV_E_INVALID_ARG;
  // Copies the pointer and the weight only. Registering as an observer is not part of the copy.
  t->Subject = Subject.Get();
  t->LastActivatedWeight = LastActivatedWeight;
  return QV_OK;
}

Result CEyeShadowAdjustor::Load(CIoStream& stream, CMemberLink& link, CProgress* progress) {
  QV_TRY(CCustomData::Load(stream, link, progress));
  // The subject's id comes before the weight, as in Save. Subject itself is not changed until
  // ResolveReferences.
  QV_TRY(StreamReadObjectReference64(stream, link));
  return ReadValue(stream, LastActivatedWeight);
}

Result CEyeShadowAdjustor::ResolveReferences(CIoStream& stream, CMemberLink& link) {
  QV_TRY(CCustomData::ResolveReferences(stream, link));
  // An object that is not a CNode leaves the subject null, and then nothing is observed. The
  // observer is added only here, once the real node is known.
  Subject = ObjectCast<CNode>(ResolveNextReference(stream, link, nullptr));
  if (Subject) Subject->AddNodeObserver(this, false);
  return QV_OK;
}

Result CEyeShadowAdjustor::Save(CIoStream& stream, CProgress* progress) const {
  QV_TRY(CCustomData::Save(stream, progress));
  QV_TRY(WriteObjectReference(stream, Subject.Get()));
  return WriteValue(stream, LastActivatedWeight);
}

void CEyeShadowAdjustor::DescribeMembers(IMemberVisitor& visitor) {
  visitor.BeginGroup(u"CEyeShadowAdjustor Member");
  visitor.EnterGroup();
  visitor.MemberObject(u"Subject", Subject.Get());
  visitor.MemberFloat(u"Last Activated Weight", &LastActivatedWeight, false);
  visitor.LeaveGroup();
  CCustomData::DescribeMembers(visitor);
}

std::uint64_t CEyeShadowAdjustor::GetMemorySize() const { return CCustomData::GetMemorySize() + 28; }

// A stored weight without a subject does not count as custom data.
bool CEyeShadowAdjustor::HasCustomData() const { return Subject || CCustomData::HasCustomData(); }

// The handler is one static callable shared by all adjustors, and its default does nothing but
// return QV_NOTHING. It is called without a test, so whoever replaces it must set something
// callable. Its return value overwrites what result held before.
void CEyeShadowAdjustor::OnNodeChanged(Result& result, CSpatial* child, ENodeChangeType change) {
  result = NodeChangedHandler(*this, child, change);
}

}  // namespace QV
