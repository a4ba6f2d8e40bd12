/*
 * Keeps one set of objects by channel, another by name, and a linked parameter record, beside
 * per-channel flags and weights. HeldObjects flattens these references into one list, which the
 * search, marking and save-collection methods pass to shared helpers after the base class has done
 * its part. Loading takes two passes: Load reads plain values and queues object ids, noting the
 * entry each belongs to, and ResolveReferences takes the ids in that same order. Save writes the
 * newest layout Load knows, so the two have to change together.
 */
#include "qv/materials/SubstanceBitplane.h"

#include <new>

#include "MaterialSupport.h"
#include "SubstanceSupport.h"

namespace QV {

using namespace material_support;
using namespace substance_support;

// Each channel gets its entry at once, since operator[] inserts an empty pointer for a key the map
// lacks. Code that walks the map therefore meets entries without an object.
CSubstanceBitplane::CSubstanceBitplane() {
  OutputEnabled.fill(true);
  ChannelWeights.fill(1.0f);
  for (std::int32_t channel = 0; channel < static_cast<std::int32_t>(kSubstanceChannelCount); ++channel)
    ChannelObjects[channel];
  ComponentParams.Reset(new CSubstanceComponentParams);
}

// The copy takes over the pointers, not the objects behind them, so both bitplanes refer to the
// same channel objects, named objects and linked record. The pending lists are left out, as they
// matter only between Load and ResolveReferences.
CSubstanceBitplane::CSubstanceBitplane(const CSubstanceBitplane& other)
    : CSubstanceBase(other),
      OutputSize(other.OutputSize),
      OutputEnabled(other.OutputEnabled),
      ChannelWeights(other.ChannelWeights),
      ChannelObjects(other.ChannelObjects),
      NamedObjects(other.NamedObjects),
      Active(other.Active),
      InvertY(other.InvertY),
      LinkedInputParams(other.LinkedInputParams) {}

CSubstanceBitplane::~CSubstanceBitplane() {
  // Members are destroyed after this body has run, so LinkedInputParams is still set when the
  // helper gets it.
  LeaveLinkedRecord(this, LinkedInputParams);
  ChannelObjects.clear();
  NamedObjects.clear();
}

void CSubstanceBitplane::SetActive(bool active) {
  // Setting the value it already has must not mark the object as modified.
  if (active == Active) return;
  Active = active;
  SetModified(true);
}

void CSubstanceBitplane::SetInvertY(bool invert) {
  if (invert == InvertY) return;
  InvertY = invert;
  SetModified(true);
}

bool CSubstanceBitplane::HasOutput(std::int32_t channel) const {
  if (!IsSubstanceChannel(channel)) return false;
  // A channel missing from the map and one stored as false give the same answer. OutputEnabled is
  // not consulted.
  const auto it = Outputs().find(channel);
  return it != Outputs().end() && it->second;
}

float CSubstanceBitplane::GetChannelWeight(std::int32_t channel) const {
  // The range test has to come before the cast, which would turn a negative channel into a huge
  // index. Channels outside the range weigh 1.0, the same as the constructor's default.
  return IsSubstanceChannel(channel) ? ChannelWeights[static_cast<std::size_t>(channel)] : 1.0f;
}

void CSubstanceBitplane::SetLinkedInputParams(CSubstanceLinkedInputParams* params) {
  // There is no comparison as in the flag setters: passing the record already held marks the
  // object as modified too.
  LinkedInputParams.Reset(params);
  SetModified(true);
}

// Empty entries come along as null, so whoever uses the list has to cope with them. The pointers
// are plain ones and do not keep the objects alive.
std::vector<CBase*> CSubstanceBitplane::HeldObjects() const {
  std::vector<CBase*> held;
  held.reserve(ChannelObjects.size() + 1 + NamedObjects.size());
  for (const auto& entry : ChannelObjects) held.push_back(entry.second.Get());
  held.push_back(LinkedInputParams.Get());
  for (const auto& entry : NamedObjects) held.push_back(entry.second.Get());
  return held;
}

// ---------------------------------------------------------------- protocol

CBase* CSubstanceBitplane::FindObject(const ObjectFilter& filter) {
  return FindInHeld(CSubstanceBase::FindObject(filter), HeldObjects(), filter);
}

void CSubstanceBitplane::CollectObjects(std::vector<CBase*>& out, const ObjectFilter& filter) {
  CSubstanceBase::CollectObjects(out, filter);
  CollectHeld(HeldObjects(), out, filter);
}

bool CSubstanceBitplane::MarkByIdSet(const ObjectIdSet& ids) {
  return MarkIn(*this, CSubstanceBase::MarkByIdSet(ids), HeldObjects(), ids);
}

void CSubstanceBitplane::ClearMarks() {
  CSubstanceBase::ClearMarks();
  ClearIn(HeldObjects());
}

Result CSubstanceBitplane::Clone(CPointer<CBase>& out) const { return CloneByCopy(*this, out); }

Result CSubstanceBitplane::CloneWithMap(CPointer<CBase>& out, CloneMap& map, void* context) const {
  const Result r = CSubstanceBase::CloneWithMap(out, map, context);
  // QV_NOTHING is tested apart from failure and returned before the cast, so the caller sees it
  // unchanged and not as QV_E_BAD_DATA.
  if (Failed(r) || r == QV_NOTHING) return r;
  auto* clone = ObjectCast<CSubstanceBitplane>(out.Get());
  if (clone == nullptr) return QV_E_BAD_DATA;
  for (const auto& [channel, object] : ChannelObjects)
    if (object) QV_TRY(CloneRefMember(object, clone->ChannelObjects[channel], map, context));
  if (LinkedInputParams) QV_TRY(CloneRefMember(LinkedInputParams, clone->LinkedInputParams, map, context));
  for (const auto& [name, object] : NamedObjects)
    if (object) QV_TRY(CloneRefMember(object, clone->NamedObjects[name], map, context));
  return QV_OK;
}

Result CSubstanceBitplane::CopyTo(CBase* target, std::vector<CPointer<CBase>>& displaced) const {
  QV_TRY(CSubstanceBase::CopyTo(target, displaced));
  auto* t = ObjectCast<CSubstanceBitplane>(target);
  if (t == nullptr) return QV_E_INVALID_ARG;
  // Entries are merged by key, and one that only the target has stays. With names a and b here and
  // b and c in the target, the target ends up with a, b and c.
  for (const auto& [channel, object] : ChannelObjects) CopyRefMember(object, t->ChannelObjects[channel], displaced);
  for (const auto& [name, object] : NamedObjects) CopyRefMember(object, t->NamedObjects[name], displaced);
  t->Active = Active;
  t->InvertY = InvertY;
  t->OutputSize = OutputSize;
  t->OutputEnabled = OutputEnabled;
  t->ChannelWeights = ChannelWeights;
  CopyRefMember(LinkedInputParams, t->LinkedInputParams, displaced);
  return QV_OK;
}

// The base part, the channel entries, Active, (before 1.02 13 dropped
// bytes) the enable flags and weights, then Invert Y (1.03), the linked
// record (1.04), the named entries (1.05) and the output size (1.06).
// Data of 1.00 is refused once the weights are read.
Result CSubstanceBitplane::Load(CIoStream& stream, CMemberLink& link, CProgress* progress) {
  QV_TRY(CSubstanceBase::Load(stream, link, progress));
  QV_TRY(CheckStoredVersion(stream, rtti::CSubstanceBitplane));
  const std::int32_t v = StoredClassVersion(stream, rtti::CSubstanceBitplane);
  // Leftovers of an earlier load would shift the pairing of entries and ids in ResolveReferences.
  PendingChannels.clear();
  PendingNames.clear();
  std::uint32_t count = 0;
  QV_TRY(ReadU32(stream, count));
  // An entry takes 12 bytes: 4 for the channel number and 8 for the id.
  QV_TRY(CheckStreamCount(stream, count, 12));
  try {
    for (std::uint32_t i = 0; i < count; ++i) {
      std::int32_t channel = 0;
      QV_TRY(ReadI32(stream, channel));
      ChannelObjects[channel];
      QV_TRY(StreamReadObjectReference64(stream, link));
      // Noted once per stored entry, not per map key: stored channels 3, 3, 5 queue three ids,
      // though they make only two keys.
      PendingChannels.push_back(channel);
    }
    QV_TRY(ReadBool8(stream, Active));
    // Data of 1.01, for example, skips these bytes, reads flags and weights and ends before Invert
    // Y. Members newer than the data keep the values they had.
    if (v < 102) QV_TRY(Skip(stream, kSubstanceChannelCount));
    for (bool& enabled : OutputEnabled) QV_TRY(ReadBool8(stream, enabled));
    for (float& weight : ChannelWeights) QV_TRY(ReadF32(stream, weight));
    if (v < 101) return QV_E_TOO_NEW;
    if (v >= 103) QV_TRY(ReadBool8(stream, InvertY));
    if (v >= 104) QV_TRY(StreamReadObjectReference64(stream, link));
    if (v >= 105) {
      QV_TRY(ReadU32(stream, count));
      QV_TRY(CheckStreamCount(stream, count, 12));
      for (std::uint32_t i = 0; i < count; ++i) {
        WString name;
        QV_TRY(ReadWString(stream, name));
        NamedObjects[name];
        QV_TRY(StreamReadObjectReference64(stream, link));
        // The move comes last because the name is needed as the map key first, and a moved-from
        // string has no dependable content.
        PendingNames.push_back(std::move(name));
      }
    }
    if (v >= 106) QV_TRY(ReadI32(stream, OutputSize));
  } catch (const std::bad_alloc&) {
    return QV_E_OUT_OF_MEMORY;
  }
  return QV_OK;
}

// Each id binds to the entry it was read for (the entries of channels the
// data does not list keep no object); an entry stored twice keeps the later
// object.
Result CSubstanceBitplane::ResolveReferences(CIoStream& stream, CMemberLink& link) {
  QV_TRY(CSubstanceBase::ResolveReferences(stream, link));
  const std::int32_t v = StoredClassVersion(stream, rtti::CSubstanceBitplane);
  // The walk follows the pending list, since the map may differ from the data in order and in
  // keys.
  for (std::int32_t channel : PendingChannels) ResolveHeld(stream, link, ChannelObjects[channel], this);
  PendingChannels.clear();
  if (v <= 100) return QV_E_TOO_NEW;
  // For whole numbers these bounds equal Load's: above 103 means 104 and up. If they drifted
  // apart, names would take ids queued for something else.
  if (v > 103) ResolveHeldObject(stream, link, LinkedInputParams, this);
  if (v > 104)
    for (const WString& name : PendingNames) ResolveHeld(stream, link, NamedObjects[name], this);
  PendingNames.clear();
  return QV_OK;
}

Result CSubstanceBitplane::CollectForSave(CIoStream& stream, void* context) {
  return CollectHeldForSave(CSubstanceBase::CollectForSave(stream, context), HeldObjects(), stream, context);
}

Result CSubstanceBitplane::Save(CIoStream& stream, CProgress* progress) const {
  QV_TRY(CSubstanceBase::Save(stream, progress));
  QV_TRY(WriteValue(stream, static_cast<std::uint32_t>(ChannelObjects.size())));
  // Entries without an object are written as well, so the number of entries agrees with the count
  // just written.
  for (const auto& [channel, object] : ChannelObjects) {
    QV_TRY(WriteValue(stream, channel));
    QV_TRY(WriteObjectReference(stream, object.Get()));
  }
  QV_TRY(WriteBool8(stream, Active));
  for (bool enabled : OutputEnabled) QV_TRY(WriteBool8(stream, enabled));
  QV_TRY(WriteFloats(stream, ChannelWeights));
  QV_TRY(WriteBool8(stream, InvertY));
  QV_TRY(WriteObjectReference(stream, LinkedInputParams.Get()));
  QV_TRY(WriteValue(stream, static_cast<std::uint32_t>(NamedObjects.size())));
  for (const auto& [name, object] : NamedObjects) {
    QV_TRY(WriteWString(stream, name));
    QV_TRY(WriteObjectReference(stream, object.Get()));
  }
  return WriteValue(stream, OutputSize);
}

void CSubstanceBitplane::DescribeMembers(IMemberVisitor& visitor) {
  // The call names CTelra, not CSubstanceBase as Load and Save do, so an override in
  // CSubstanceBase would not run from here.
  CTelra::DescribeMembers(visitor);
  visitor.BeginGroup(u"CSubstance Member");
  visitor.EnterGroup();
  // The visitor gets the addresses of the fields; a write through them bypasses the setters and
  // their SetModified.
  visitor.MemberBool(u"Active", &Active, false);
  visitor.MemberBool(u"Invert Y", &InvertY, false);
  visitor.MemberInt(u"Output Size", &OutputSize, false);
  visitor.LeaveGroup();
}

void CSubstanceBitplane::EnumReferences(IReferenceVisitor& visitor) {
  for (const auto& entry : ChannelObjects)
    if (entry.second) visitor.Visit(entry.second.Get(), true);
  visitor.Visit(LinkedInputParams.Get(), true);
  for (const auto& entry : NamedObjects) visitor.Visit(entry.second.Get(), true);
  if (ComponentParams) visitor.Visit(ComponentParams.Get(), true);
  CTelra::EnumReferences(visitor);
}

// A fixed amount is added, however many entries the maps hold.
std::uint64_t CSubstanceBitplane::GetMemorySize() const { return CTelra::GetMemorySize() + 263; }

bool CSubstanceBitplane::HasCustomData() const {
  // The constructor fills the map with empty entries, so its size tells nothing and each pointer
  // is tested. For NamedObjects, one entry is enough, even without an object.
  for (const auto& entry : ChannelObjects)
    if (entry.second) return true;
  return LinkedInputParams || !NamedObjects.empty() || ComponentParams || CTelra::HasCustomData();
}

}  // namespace QV
