/*
 * Keeps a control and its connect data working as one object: searches, marking, relinking,
 * cloning and saving go through the base class and are then passed on to the data if there is any.
 * Loading takes two passes, in which Load reads a reference and ResolveReferences later turns it
 * into the pointer. During updates, ComputeDataDepth involves the first mesh of the seam,
 * EvaluateRts flags the controlled geometry for a full update, and EvaluateData runs the weld.
 */
#include "qv/scenecontrols/ConnectControl.h"

#include <new>

#include "qv/object/ClassCreator.h"
#include "qv/object/CustomData.h"
#include "qv/persistence/StreamIo.h"

namespace QV {

CConnectControl::~CConnectControl() = default;

Result CConnectControl::CreateInstance(CPointer<CBase>& out) { return CreateObjectOf<CConnectControl>(out); }

void CConnectControl::SetConnectData(CConnectData* data) {
  Data.Reset(data);
  SetModified(true);
}

// The base class is searched first, so its match wins over one inside the connect data.
CBase* CConnectControl::FindObject(const ObjectFilter& filter) {
  if (CBase* found = CDataControl::FindObject(filter)) return found;
  return Data ? Data->FindObject(filter) : nullptr;
}

void CConnectControl::CollectObjects(std::vector<CBase*>& out, const ObjectFilter& filter) {
  CDataControl::CollectObjects(out, filter);
  if (Data) Data->CollectObjects(out, filter);
}

bool CConnectControl::MarkByIdSet(const ObjectIdSet& ids) {
  bool found = CDataControl::MarkByIdSet(ids);
  // The data is marked even when the base has already matched, since |= does not short-circuit.
  // The control itself ends up marked if either side matched.
  if (Data) found |= Data->MarkByIdSet(ids);
  SetMarked(found);
  return found;
}

void CConnectControl::ClearMarks() {
  CDataControl::ClearMarks();
  if (Data) Data->ClearMarks();
}

Result CConnectControl::RelinkByName(CBase* root) {
  if (root == nullptr) return QV_E_INVALID_ARG;
  // A failure in the data returns at once, before the base is relinked.
  if (Data) QV_TRY(Data->RelinkByName(root));
  return CDataControl::RelinkByName(root);
}

// The copy shares the connect data with this control; CloneWithMap is the one that gives the copy
// its own.
Result CConnectControl::Clone(CPointer<CBase>& out) const {
  CPointer<CConnectControl> copy(new (std::nothrow) CConnectControl(*this));
  if (!copy) return QV_E_OUT_OF_MEMORY;
  out = copy.Get();
  return QV_OK;
}

Result CConnectControl::CloneWithMap(CPointer<CBase>& out, CloneMap& map, void* context) const {
  const Result r = CDataControl::CloneWithMap(out, map, context);
  // QV_NOTHING also ends the call, so the code below runs only when the base reports that there is
  // work to do.
  if (Failed(r) || r == QV_NOTHING) return r;
  auto* copy = ObjectCast<CConnectControl>(out.Get());
  if (copy == nullptr) return QV_E_BAD_DATA;
  if (Data) {
    CPointer<CBase> data;
    QV_TRY(Data->CloneWithMap(data, map, context));
    // Replaces whatever data the copy held with the clone made through the same map.
    copy->SetConnectData(ObjectCast<CConnectData>(data.Get()));
  }
  return QV_OK;
}

Result CConnectControl::CopyTo(CBase* target, std::vector<CPointer<CBase>>& displaced) const {
  QV_TRY(CDataControl::CopyTo(target, displaced));
  auto* t = ObjectCast<CConnectControl>(target);
  if (t == nullptr) return QV_E_BAD_DATA;
  if (t == this) return QV_OK;
  // The target's old data is handed to the caller's list before being overwritten, so that the
  // list still refers to it after the assignment.
  if (t->Data) displaced.emplace_back(t->Data.Get());
  t->Data = Data;
  return QV_OK;
}

Result CConnectControl::Load(CIoStream& stream, CMemberLink& link, CProgress* progress) {
  QV_TRY(CDataControl::Load(stream, link, progress));
  // Three layouts exist. Streams above 301 hold just a 64-bit reference; older ones put a class
  // version first, and a class version up to 200 selects the other reference reader.
  if (StreamVersion(stream) > 301) return StreamReadObjectReference64(stream, link);
  QV_TRY(ReadClassVersion(rtti::CConnectControl, stream));
  return StoredClassVersion(stream, rtti::CConnectControl) <= 200 ? StreamReadObjectReference(stream, link)
                                                                   : StreamReadObjectReference64(stream, link);
}

Result CConnectControl::ResolveReferences(CIoStream& stream, CMemberLink& link) {
  QV_TRY(CDataControl::ResolveReferences(stream, link));
  // Must follow the base call, because references are taken in the order in which Load read them.
  Data.Reset(ResolveNextReferenceAs<CConnectData>(stream, link));
  return QV_OK;
}

Result CConnectControl::CollectForSave(CIoStream& stream, void* context) {
  const Result r = CDataControl::CollectForSave(stream, context);
  if (Failed(r) || r == QV_NOTHING) return r;
  if (Data) QV_TRY(Data->CollectForSave(stream, context));
  return QV_OK;
}

Result CConnectControl::Save(CIoStream& stream, CProgress* progress) const {
  QV_TRY(CDataControl::Save(stream, progress));
  return WriteObjectReference(stream, Data.Get());
}

void CConnectControl::EnumReferences(IReferenceVisitor& visitor) {
  // Visited even when null, so the visitor has to cope with an empty reference.
  visitor.Visit(Data.Get(), true);
  CDataControl::EnumReferences(visitor);
}

std::uint64_t CConnectControl::GetMemorySize() const {
  // Swaps the base part's size for the full object's size; the connect data is not counted.
  return CDataControl::GetMemorySize() + sizeof(CConnectControl) - sizeof(CDataControl);
}

bool CConnectControl::HasCustomData() const { return Data || CDataControl::HasCustomData(); }

Result CConnectControl::ComputeDataDepth(QVTime time, std::int32_t& depth) {
  if (!Active) return QV_NOTHING;
  if (Data) {
    // The first mesh raises the depth unless it is the controlled object itself, as when a seam
    // joins a mesh to itself; that check keeps the object from being asked about its own depth.
    CTriMesh* mesh0 = Data->Mesh0.Get();
    if (mesh0 != nullptr && mesh0 != GetControlledObject()) mesh0->RaiseDataDepth(time, depth);
  }
  return QV_OK;
}

Result CConnectControl::EvaluateRts(QVTime time) {
  const Result r = CDataControl::EvaluateRts(time);
  if (Failed(r) || r == QV_NOTHING) return r;
  auto* mesh = ObjectCast<CGeometry>(GetControlledObject());
  if (GetControlledObject() == nullptr) return QV_E_INVALID_ARG;
  if (mesh != nullptr) mesh->FullUpdateRequired = true;
  return QV_OK;
}

Result CConnectControl::EvaluateData(QVTime time) {
  const Result r = CDataControl::EvaluateData(time);
  if (Failed(r) || r == QV_NOTHING) return r;
  CTelra* object = GetControlledObject();
  if (object == nullptr) return QV_E_INVALID_ARG;
  // The weld runs only from the control on the second mesh. On another object the call succeeds
  // without doing anything.
  if (Data && object == Data->Mesh1.Get()) QV_TRY(Data->UpdateData(time));
  return QV_OK;
}

// Not a pure query: it also flags the controlled geometry as dynamic. It reports a change only
// when the control is attached to nothing.
bool CConnectControl::IsChangingAt(QVTime time) {
  CTelra* object = GetControlledObject();
  if (object == nullptr) return true;
  if (auto* mesh = ObjectCast<CGeometry>(object)) mesh->IsDynamic = true;
  return false;
}

}  // namespace QV
