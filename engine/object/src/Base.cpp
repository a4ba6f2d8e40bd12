/*
 * Implements the root object of the model: its id, name, marks and modified state, plus a counted
 * chain of custom data records whose first link is CustomData. Searching, collecting, marking,
 * cloning and saving look at the object and then go down that chain, which CCustomData continues
 * through its next links. Loading takes two steps: Load reads the plain fields and queues stored
 * references in the member link, and ResolveReferences later takes them off in the same order. The
 * id read from the stream is registered there and does not replace NorqID.
 */
#include "qv/object/Base.h"

#include <sstream>

#include "qv/object/Catalogue.h"
#include "qv/object/CustomData.h"
#include "qv/persistence/StreamCounter.h"
#include "qv/persistence/StreamIo.h"
#include "qv/uniqueid/UniqueId.h"

namespace QV {

// A criterion left unset is skipped, so a filter with none set matches every object; those that
// are set must all hold.
bool ObjectFilter::Matches(const CBase& object) const {
  if (OnlyMarked && !object.IsMarked()) return false;
  if (Rtti) {
    // Derived accepts subclasses through IsA; without it the class ids must be equal and an object
    // of a subclass is rejected.
    if (Derived ? !object.GetRtti().IsA(*Rtti) : object.GetRtti().ClassId != Rtti->ClassId) return false;
  }
  if (Name) {
    if (Compare ? !Compare(object.NameRef(), *Name) : object.NameRef() != *Name) return false;
  }
  return true;
}

CBase::CBase() : NorqID(QueryUniqueID()) {}

// The copy gets a fresh id and no custom data. CopyTo shares the source's chain, and CloneWithMap
// clones it.
CBase::CBase(const CBase& other) : CDestoryWatchableObject(), Name(other.Name), NorqID(QueryUniqueID()) {}

CBase::~CBase() {
  ReleaseUniqueID(NorqID);
  if (CustomData) std::exchange(CustomData, nullptr)->Release();
}

Result CBase::RemapReferences(const CloneMap&) { return QV_OK; }

CBase* CBase::FindObject(const ObjectFilter& filter) {
  if (filter.Matches(*this)) return this;
  return CustomData ? CustomData->FindObject(filter) : nullptr;
}

void CBase::CollectObjects(std::vector<CBase*>& out, const ObjectFilter& filter) {
  if (filter.Matches(*this)) out.push_back(this);
  if (CustomData) CustomData->CollectObjects(out, filter);
}

// The object is marked when its own id or one in its chain is in the set. The chain is visited
// even after a match here, so that its records get their marks renewed too.
bool CBase::MarkByIdSet(const ObjectIdSet& ids) {
  bool found = ids.count(NorqID) != 0;
  if (CustomData) found |= CustomData->MarkByIdSet(ids);
  Marked = found;
  return found;
}

void CBase::ClearMarks() {
  if (CustomData) CustomData->ClearMarks();
  Marked = false;
}

Result CBase::RelinkByName(CBase* newRoot) {
  if (!CustomData) return QV_OK;
  const Result r = CustomData->RelinkByName(newRoot);
  return Failed(r) ? r : QV_OK;
}

const CRtti& CBase::GetRtti() const { return rtti::CBase; }
std::int32_t CBase::GetClassVersion() const { return rtti::CBase.Version(); }

Result CBase::Clone(CPointer<CBase>&) const { return QV_E_INVALID_ARG; }
Result CBase::SyncFrom(const CBase*) { return QV_OK; }

// A source already in the map yields its existing clone and QV_NOTHING, which tells the caller
// that its links were handled earlier.
Result CBase::CloneWithMap(CPointer<CBase>& out, CloneMap& map, void* context) const {
  if (auto it = map.find(this); it != map.end()) {
    out = it->second;
    return QV_NOTHING;
  }
  const Result cloned = Clone(out);
  if (Failed(cloned)) return cloned;
  // Entered before the chain is cloned, so a record that leads back to this object finds the clone
  // instead of starting another one.
  map[this] = out.Get();
  if (CustomData) {
    CPointer<CBase> chain;
    QV_TRY(CustomData->CloneWithMap(chain, map, context));
    if (auto* record = ObjectCast<CCustomData>(chain.Get()); out && record) QV_TRY(out->AddCustomData(record));
  }
  return cloned;
}

Result CBase::CopyTo(CBase* target, std::vector<CPointer<CBase>>& replaced) const {
  if (!target) return QV_E_INVALID_ARG;
  // The old head goes into replaced, which keeps it alive past the swap below for as long as the
  // caller holds the list.
  if (target->CustomData) replaced.emplace_back(target->CustomData);
  // The chain is shared, not copied: both objects now refer to the same head record.
  target->SetCustomDataHead(CustomData);
  if (target != this) target->Name = Name;
  return QV_OK;
}

Result CBase::Load(CIoStream& stream, CMemberLink& link, CProgress* progress) {
  if (StreamVersion(stream) <= 301) return CBase::LoadLegacy(stream, link, progress);
  std::uint64_t savedId = 0;
  QV_TRY(ReadU64(stream, savedId));
  link.SetObjectId(savedId);
  if (!stream.RegisterObject(savedId, &link)) return QV_E_ID_TAKEN;
  QV_TRY(ReadWString(stream, Name));
  // The reference is only queued here. ResolveReferences tests the same two versions, so it takes
  // one off exactly when one was put in.
  if (StoredClassVersion(stream, rtti::CBase) >= 202) QV_TRY(StreamReadObjectReference64(stream, link));
  return QV_OK;
}

Result CBase::LoadLegacy(CIoStream& stream, CMemberLink& link, CProgress*) {
  QV_TRY(ReadClassVersion(rtti::CBase, stream));
  std::uint64_t savedId = 0;
  // Class versions above 200 store 64-bit ids; older ones store 32 bits, which are widened.
  if (StoredClassVersion(stream, rtti::CBase) > 200) {
    QV_TRY(ReadU64(stream, savedId));
  } else {
    std::uint32_t narrow = 0;
    QV_TRY(ReadU32(stream, narrow));
    savedId = narrow;
  }
  link.SetObjectId(savedId);
  if (!stream.RegisterObject(savedId, &link)) return QV_E_ID_TAKEN;
  return ReadWString(stream, Name);
}

Result CBase::ReadClassVersion(const CRtti& record, CIoStream& stream) {
  const std::int32_t streamVersion = StreamVersion(stream);
  // Streams below 200 hold no version pair, so the stream's own version stands in for the class
  // version.
  if (streamVersion < 200) return stream.SetClassVersion(&record, streamVersion);
  std::int32_t major = 0, minor = 0;
  QV_TRY(ReadI32(stream, major));
  QV_TRY(ReadI32(stream, minor));
  // A stored pair of 2 and 2 gives 202. The sum is formed in 64 bits so that a huge major number
  // cannot overflow before the comparison.
  const std::int64_t version = std::int64_t(major) * 100 + minor;
  if (version > record.Version()) return QV_E_TOO_NEW;
  return stream.SetClassVersion(&record, static_cast<std::int32_t>(version));
}

CBase* CBase::TakeReference(CIoStream& stream, CMemberLink& link, CBase* waiting) {
  return ResolveNextReference(stream, link, waiting);
}

Result CBase::ResolveReferences(CIoStream& stream, CMemberLink& link) {
  if (StoredClassVersion(stream, rtti::CBase) >= 202 && StreamVersion(stream) > 301) {
    CBase* found = TakeReference(stream, link, this);
    CCustomData* head = ObjectCast<CCustomData>(found);
    // A head whose chain leads back to this object would keep both alive.
    if (head != nullptr && CustomDataChainReaches(head, this)) {
      SetCustomDataHead(nullptr);
      return QV_E_BAD_DATA;
    }
    SetCustomDataHead(head);
  }
  return QV_NOTHING;
}

Result CBase::PostLoad(CIoStream&) { return QV_NOTHING; }

Result CBase::CollectForSave(CIoStream& stream, void* context) {
  // A refused registration means the id was collected before; returning here ends the walk for
  // shared records and for links that run in a circle.
  if (!stream.RegisterObject(NorqID, nullptr)) return QV_NOTHING;
  stream.AddCollectedObject(this);
  if (CustomData) {
    const Result r = CustomData->CollectForSave(stream, context);
    if (Failed(r)) return r;
  }
  return QV_OK;
}

Result CBase::PrepareSave() { return QV_OK; }

Result CBase::Save(CIoStream& stream, CProgress*) const {
  QV_TRY(WriteValue<std::uint64_t>(stream, GetRtti().ClassId));
  // The size leaves out the class id (8 bytes) and this field (4 bytes): an object of 60 bytes
  // stores 48.
  QV_TRY(WriteValue<std::uint32_t>(stream, GetDiskSize() - 12));
  QV_TRY(WriteValue<std::uint64_t>(stream, stream.GetWrittenId(NorqID)));
  QV_TRY(WriteWString(stream, Name));
  return WriteObjectReference(stream, CustomData);
}

namespace {
const WString kBaseStateNames[] = {u"None", u"ModifiedForUndoRedo", u"ChangedForClipLoop"};

WString AddressText(const void* p) {
  // "0x" and the address in hexadecimal digits (the library's own stream
  // already writes a "0x" of its own, so the digits are formatted here).
  std::ostringstream os;
  os << std::hex << reinterpret_cast<std::uintptr_t>(p);
  const std::string digits = os.str();
  return u"0x" + WString(digits.begin(), digits.end());
}
}  // namespace

void CBase::DescribeMembers(IMemberVisitor& v) {
  v.BeginGroup(u"CBase Member");
  v.EnterGroup();
  v.MemberBool(u"Marked", &Marked, true);
  v.MemberString(u"Name", &Name, false);
  v.MemberFlags(u"BaseState", &BaseState, kBaseStateNames, 3, true);
  v.MemberUInt64(u"NorqID", &NorqID, false);
  v.MemberBool(u"BlockModify", &BlockModify, true);
  v.LeaveGroup();
  v.BeginGroup(u"Debug");
  v.EnterGroup();
  v.MemberText(u"Address", AddressText(this));
  v.LeaveGroup();
}

void CBase::EnumReferences(IReferenceVisitor& visitor) { visitor.Visit(CustomData, true); }

std::uint64_t CBase::GetMemorySize() const { return 96 + 2 * Name.size(); }

std::uint32_t CBase::GetDiskSize() const {
  // Save writes GetDiskSize() - 12 as its size field; while this object is
  // being measured that inner call answers a placeholder, since the value of
  // the field does not change the number of bytes written.
  static thread_local const CBase* measuring = nullptr;
  if (measuring == this) return 12;
  CStreamCounter counter;
  // The previous object is remembered and put back, so measuring another object from within this
  // Save does not disturb the outer measurement.
  const CBase* outer = std::exchange(measuring, this);
  Save(counter, nullptr);
  measuring = outer;
  return static_cast<std::uint32_t>(counter.Written());
}

void CBase::SetModified(bool flag) {
  if (BlockModify) return;
  OnModified(flag);
  SetBaseStateBits(kModifiedForUndoRedo, flag);
}

// Only the assignment is skipped for an equal name; the modification is reported either way.
void CBase::SetName(WString name) {
  if (name != Name) Name = std::move(name);
  SetModified(true);
}

void CBase::SetCustomDataHead(CCustomData* record) {
  if (record == CustomData) return;
  // The new head is referenced before the old one is released, because the old record may hold the
  // last reference to it, as when RemoveCustomData moves the head to its successor.
  if (record) record->AddRef();
  CCustomData* old = std::exchange(CustomData, record);
  if (old) old->Release();
}

bool CBase::ContainsCustomData(const CCustomData* record) const {
  for (const CCustomData* r = CustomData; r; r = r->GetNext())
    if (r == record) return true;
  return false;
}

// Appends at the tail, so records keep the order they were added in. The object is flagged as
// modified before the duplicate check, so a refused duplicate flags it too.
Result CBase::AddCustomData(CCustomData* record) {
  if (!record) return QV_E_INVALID_ARG;
  SetModified(true);
  if (ContainsCustomData(record)) return QV_E_INVALID_ARG;
  if (!CustomData) {
    SetCustomDataHead(record);
    return QV_OK;
  }
  CCustomData* last = CustomData;
  while (last->GetNext()) last = last->GetNext();
  last->SetNextLink(record);
  last->SetModified(true);
  return QV_OK;
}

Result CBase::RemoveCustomData(CCustomData* record) {
  if (!record) return QV_E_INVALID_ARG;
  SetModified(true);
  if (!ContainsCustomData(record)) return QV_E_BAD_DATA;
  CPointer<CCustomData> keep(record);  // survives its own removal until the call ends
  if (CustomData == record) {
    SetCustomDataHead(record->GetNext());
  } else {
    CCustomData* prev = CustomData;
    while (prev->GetNext() != record) prev = prev->GetNext();
    prev->SetNextLink(record->GetNext());
    prev->SetModified(true);
  }
  // Cut only now that the head or the predecessor holds the successor; done earlier, this could
  // release the rest of the chain.
  record->SetNextLink(nullptr);
  record->SetModified(true);
  return QV_OK;
}

CBase* DynamicCastToNode(CBase* object) { return object ? IsKindOf(object, rtti::CNode) : nullptr; }

// The clone is built in tmp, so handle keeps its old object when cloning fails.
Result CloneInto(const CBase* object, CPointer<CBase>& handle) {
  CPointer<CBase> tmp;
  const Result r = object->Clone(tmp);
  if (Succeeded(r)) handle = tmp;
  return r;
}

// Zero stands for a null reference. Other ids pass through GetWrittenId, as the object's own id
// does in Save, so that the two agree in the stream.
Result WriteObjectReference(CIoStream& stream, const CBase* object) {
  return WriteValue<std::uint64_t>(stream, object ? stream.GetWrittenId(object->GetNorqID()) : 0);
}

}  // namespace QV
