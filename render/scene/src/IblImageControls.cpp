/*
 * Chooses between images over time without mixing them itself: evaluation yields a first image, a
 * second image and a weight. The key control takes them from the two keys around the time, the
 * clip control from two snapshots. Each key holds an image that may be null, so the object walks
 * go through the base first or last and visit the images that are set. Loading has two stages: the
 * keys are read with their references recorded in the link, and ResolveReferences later fills in
 * the images.
 */
#include "qv/renderscene/IblImageControls.h"

#include "qv/object/ClassCreator.h"
#include "qv/object/MemberVisitor.h"
#include "qv/persistence/StreamIo.h"
#include "qv/scene/Telra.h"
#include "KeyLists.h"

namespace QV {

// ---------------------------------------------------------------- key

Result CIblImageKey::Load(CIoStream& stream) {
  QV_TRY(CTransitionKey::Load(stream));
  std::int32_t version = 0;
  QV_TRY(ReadKeyVersion(stream, rtti::CIblImageControlCIblKey, version));
  // The reference is read only to move the stream past it; the key's image is not changed. LoadKey
  // is the variant that keeps it.
  std::uint64_t id = 0;
  return ReadU64(stream, id);
}

Result CIblImageKey::LoadKey(CIoStream& stream, CMemberLink& link) {
  QV_TRY(CTransitionKey::Load(stream));
  std::int32_t version = 0;
  QV_TRY(ReadKeyVersion(stream, rtti::CIblImageControlCIblKey, version));
  // The image stays as it is for now; the reference waits in the link until ResolveImage asks for
  // it.
  return StreamReadObjectReference64(stream, link);
}

void CIblImageKey::ResolveImage(CIoStream& stream, CMemberLink& link) {
  // References are handed out one after another, so this must run once for each loaded key, in the
  // order the keys were read. Leaving a key out would give its image to the next one.
  Image.Reset(::QV::ResolveNextReference(stream, link, nullptr));
}

Result CIblImageKey::Save(CIoStream& stream) const {
  // LoadKey expects this same order: transition part, key version, image reference.
  QV_TRY(CTransitionKey::Save(stream));
  QV_TRY(WriteKeyVersion(stream, rtti::CIblImageControlCIblKey));
  return WriteObjectReference(stream, Image.Get());
}

void CIblImageKey::DescribeMembers(IMemberVisitor& visitor) {
  visitor.EnterGroup();
  CTimeKey::DescribeMembers(visitor);
  visitor.MemberObject(u"IBL", Image.Get());
  DescribeTransition(visitor);
  visitor.LeaveGroup();
}

// ---------------------------------------------------------------- key control

Result CIblImageControl::InterpolateKeys(const CIblKey&, const CIblKey&, CIblKey&, float) {
  // Two image references have no value in between, so EvaluateData reports the pair and the weight
  // instead.
  return QV_E_NOT_SUPPORTED;
}

Result CIblImageControl::EvaluateData(QVTime time) {
  const Result base = CControl::EvaluateData(time);
  if (Failed(base) || base == QV_NOTHING) return base;
  if (GetControlledObject() == nullptr) return QV_E_INVALID_ARG;
  // The outputs are cleared before the key check, so a control without keys does not go on showing
  // the images of an earlier evaluation.
  FirstImage = SecondImage = nullptr;
  Weight = 0.0f;
  if (Keys.empty()) return QV_NOTHING;
  std::uint32_t lo = 0, hi = 0;
  const float e = Bracket(time, lo, hi);
  FirstImage = Keys[lo].Image.Get();
  SecondImage = Keys[hi].Image.Get();
  // The eased fraction from the lower key to the upper one, 0 standing for the lower key's image
  // alone.
  Weight = e;
  return QV_OK;
}

CBase* CIblImageControl::FindObject(const ObjectFilter& filter) {
  // The base is asked first, then the images in key order; the first match ends the search.
  if (CBase* found = CIblImageBaseControl::FindObject(filter)) return found;
  for (CIblKey& k : Keys)
    if (k.Image)
      if (CBase* found = k.Image->FindObject(filter)) return found;
  return nullptr;
}

void CIblImageControl::CollectObjects(std::vector<CBase*>& out, const ObjectFilter& filter) {
  CIblImageBaseControl::CollectObjects(out, filter);
  for (CIblKey& k : Keys)
    if (k.Image) k.Image->CollectObjects(out, filter);
}

bool CIblImageControl::MarkByIdSet(const ObjectIdSet& ids) {
  bool found = CIblImageBaseControl::MarkByIdSet(ids);
  for (CIblKey& k : Keys)
    if (k.Image) found = k.Image->MarkByIdSet(ids) || found;
  // The control takes the combined answer as its own mark, so one matching image is enough to mark
  // it. The loop calls every image even after a match, since the call stands before the "||
  // found".
  SetMarked(found);
  return found;
}

void CIblImageControl::ClearMarks() {
  CIblImageBaseControl::ClearMarks();
  for (CIblKey& k : Keys)
    if (k.Image) k.Image->ClearMarks();
}

void CIblImageControl::EnumReferences(IReferenceVisitor& visitor) {
  for (CIblKey& k : Keys)
    if (k.Image) visitor.Visit(k.Image.Get(), true);
  CIblImageBaseControl::EnumReferences(visitor);
}

// One key is enough, even if its image is null.
bool CIblImageControl::HasCustomData() const { return !Keys.empty() || CIblImageBaseControl::HasCustomData(); }

// Through the map every key takes a clone of its image.
Result CIblImageControl::CloneWithMap(CPointer<CBase>& out, CloneMap& map, void* context) const {
  const Result r = CIblImageBaseControl::CloneWithMap(out, map, context);
  // QV_NOTHING from the base is passed on before the clone is looked at.
  if (Failed(r) || r == QV_NOTHING) return r;
  auto* clone = ObjectCast<CIblImageControl>(out.Get());
  if (clone == nullptr) return QV_E_BAD_DATA;
  // Keys are paired by position, and the loop stops at the shorter list. A key without an image is
  // passed over.
  for (std::size_t i = 0; i < Keys.size() && i < clone->Keys.size(); ++i) {
    if (!Keys[i].Image) continue;
    CPointer<CBase> image;
    QV_TRY(Keys[i].Image->CloneWithMap(image, map, context));
    clone->Keys[i].Image = image;
    clone->SetModified(true);
  }
  return QV_OK;
}

Result CIblImageControl::CopyTo(CBase* target, std::vector<CPointer<CBase>>& displaced) const {
  QV_TRY(CDataControl::CopyTo(target, displaced));
  return CopyKeysTo(target);
}

Result CIblImageControl::LoadKeys(CIoStream& stream, CMemberLink& link) {
  return scene_keys::ReadOrKeep(stream, Keys, [&](CIblKey& k) { return k.LoadKey(stream, link); });
}

Result CIblImageControl::Load(CIoStream& stream, CMemberLink& link, CProgress* progress) {
  QV_TRY(CIblImageBaseControl::Load(stream, link, progress));
  return LoadKeys(stream, link);
}

Result CIblImageControl::LoadLegacy(CIoStream& stream, CMemberLink& link, CProgress* progress) {
  QV_TRY(CIblImageBaseControl::LoadLegacy(stream, link, progress));
  return LoadKeys(stream, link);
}

Result CIblImageControl::ResolveReferences(CIoStream& stream, CMemberLink& link) {
  QV_TRY(CIblImageBaseControl::ResolveReferences(stream, link));
  // Goes through the keys in the order LoadKeys read them, after the base has taken its own
  // references.
  for (CIblKey& k : Keys) k.ResolveImage(stream, link);
  return QV_OK;
}

Result CIblImageControl::CollectForSave(CIoStream& stream, void* context) {
  const Result r = CIblImageBaseControl::CollectForSave(stream, context);
  if (Failed(r) || r == QV_NOTHING) return r;
  for (CIblKey& k : Keys)
    if (k.Image) k.Image->CollectForSave(stream, context);
  return QV_OK;
}

Result CIblImageControl::Save(CIoStream& stream, CProgress* progress) const {
  QV_TRY(CIblImageBaseControl::Save(stream, progress));
  return scene_keys::Write(stream, Keys);
}

void CIblImageControl::DescribeMembers(IMemberVisitor& visitor) {
  scene_keys::Describe(visitor, u"CIblImageControl Member", Keys);
  CIblImageBaseControl::DescribeMembers(visitor);
}

// ---------------------------------------------------------------- clip control

void CIblImageClipControl::ResetOutputs() {
  FirstImage = SecondImage = nullptr;
  Weight = 0.0f;
}

void CIblImageClipControl::TakeOutputs(const Snapshot& s) {
  FirstImage = s.First;
  SecondImage = s.Second;
  Weight = s.Weight;
}

void CIblImageClipControl::BlendOutputs(const Snapshot& from, const Snapshot& to, float d, float w,
                                        const CClipKey& next) {
  // Each side gives only its first image; the second images and weights of the snapshots are not
  // used.
  FirstImage = from.First;
  SecondImage = to.First;
  // The curve's result is turned round: if it returns 0.25, the weight is 0.75. The division needs
  // a w other than zero.
  Weight = 1.0f - EvaluateTransitionCurve(d / w, next.TransitionType, next.TransitionStrength);
}

}  // namespace QV
