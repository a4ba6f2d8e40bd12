/*
 * Places an image in a scene: evaluation turns the world matrix into a projected centre and size,
 * and the one held object, Image, is carried along by the walks, copies and saves. The plain
 * members go through a single field table that serves copying, reading, writing, reporting and
 * size counting. Image stands outside that table, so the methods handle it by hand next to their
 * call to the CSpatial base. Loading takes two steps: Load or LoadLegacy reads the image's id into
 * the link, and ResolveReferences later turns it into a pointer, taking references in the order
 * they were read.
 */
#include "qv/renderscene/ImageLayer.h"

#include <cmath>

#include "qv/object/ClassCreator.h"
#include "qv/object/MemberVisitor.h"
#include "qv/persistence/StreamIo.h"

namespace QV {
namespace {

// Fields() passes the lengths of these two lists as the literals 2 and 5, so a name added here
// needs its number changed there as well.
const WString kCoordTypes[] = {u"CT_Project", u"CT_Screen"};
const WString kPivotTypes[] = {u"PT_Center", u"PT_LeftButtom", u"PT_RightButtom", u"PT_LeftTop", u"PT_RightTop"};

// Two floats (x, y), stored as they lie and shown as a pair.
struct TwoFloatCodec : TFieldCodec<std::array<float, 2>> {
  static void Describe(IMemberVisitor& m, const WString& n, std::array<float, 2>* v, bool ro) {
    m.BeginGroup(n);
    m.EnterGroup();
    m.MemberFloat(u"x", &(*v)[0], ro);
    m.MemberFloat(u"y", &(*v)[1], ro);
    m.LeaveGroup();
  }
};

// The length of a matrix row's first three entries: the squares summed in
// float, the root taken in double.
float RowLength(const CMatrix4<float>& m, int row) {
  const float sum = m(row, 0) * m(row, 0) + m(row, 1) * m(row, 1) + m(row, 2) * m(row, 2);
  return static_cast<float>(std::sqrt(static_cast<double>(sum)));
}

}  // namespace

// The stored members in stored order; streams up to 200 hold no
// "IsFitScreen".
const TFieldTable<CImageLayer>& CImageLayer::Fields() {
  // Built once, on the first call, and shared by all layers. Read and Write both follow this
  // table, so moving, adding or removing a line changes the stream layout along with the report.
  static const TFieldTable<CImageLayer> table(u"CImageLayer Member", {
      Field<&CImageLayer::ZValue>(u"ZValue"),
      Field<&CImageLayer::ProjPos, TwoFloatCodec>(u"ProjPos"),
      Field<&CImageLayer::ProjWidth>(u"ProjWidth"),
      Field<&CImageLayer::ProjHeight>(u"ProjHeight"),
      Field<&CImageLayer::ScreenPos, TwoFloatCodec>(u"ScreenPos"),
      Field<&CImageLayer::ScreenWidth>(u"ScreenWidth"),
      Field<&CImageLayer::ScreenHeight>(u"ScreenHeight"),
      Field<&CImageLayer::Row>(u"Row"),
      Field<&CImageLayer::Column>(u"Column"),
      Field<&CImageLayer::PosType>(u"PosType").Enum(kCoordTypes, 2),
      Field<&CImageLayer::WidthType>(u"WidthType").Enum(kCoordTypes, 2),
      Field<&CImageLayer::HeightType>(u"HeightType").Enum(kCoordTypes, 2),
      Field<&CImageLayer::Tiled>(u"Tiled"),
      Field<&CImageLayer::BlurByDOF>(u"BlurByDOF"),
      Field<&CImageLayer::IsFitScreen>(u"IsFitScreen").LegacySince(201),
      Field<&CImageLayer::PivotType>(u"PivotType").Enum(kPivotTypes, 5),
  });
  return table;
}

// The table does not list Image, so the field copy does not carry it over. CloneWithMap clones the
// image afterwards, while CopyTo shares it.
CImageLayer::CImageLayer(const CImageLayer& other) : CSpatial(other), CRenderResHolder(other) {
  Fields().Copy(other, *this, kCopyByClone);
}

Result CImageLayer::CreateInstance(CPointer<CBase>& out) { return CreateObjectOf<CImageLayer>(out); }

// Overwrites the projected members on each successful call, so values loaded or set earlier last
// only until then. The base runs first because the results are derived from WorldMatrix.
Result CImageLayer::EvaluateData(QVTime time) {
  QV_TRY(CSpatial::EvaluateData(time));
  const CVector3<float> centre = WorldMatrix.TransformCoord(CVector3<float>(0, 0, 0));
  ProjPos = {centre.x, centre.y};
  // A row's length is the world scale along that local axis, and doubling it covers a span from -1
  // to 1. A first row of (3, 4, 0) has length 5 and gives a ProjWidth of 10.
  ProjWidth = 2.0f * RowLength(WorldMatrix, 0);
  ProjHeight = 2.0f * RowLength(WorldMatrix, 1);
  return QV_OK;
}

Result CImageLayer::GatherDataUpdate(DataUpdateSet& set, QVTime time, bool force, bool clearDepthDirty,
                                     bool onlyMarked) {
  QV_TRY(CSpatial::GatherDataUpdate(set, time, force, clearDepthDirty, onlyMarked));
  const Result r =
      ScheduleDependentDataUpdate(ObjectCast<CTelra>(Image.Get()), set, time, force, clearDepthDirty, onlyMarked);
  // Success codes other than QV_OK are folded into QV_OK; a failure is passed on unchanged.
  return Failed(r) ? r : QV_OK;
}

// ---------------------------------------------------------------- walks

CBase* CImageLayer::FindObject(const ObjectFilter& filter) {
  if (CBase* found = CSpatial::FindObject(filter)) return found;
  return Image ? Image->FindObject(filter) : nullptr;
}

void CImageLayer::CollectObjects(std::vector<CBase*>& out, const ObjectFilter& filter) {
  CSpatial::CollectObjects(out, filter);
  if (Image) Image->CollectObjects(out, filter);
}

bool CImageLayer::MarkByIdSet(const ObjectIdSet& ids) {
  bool found = CSpatial::MarkByIdSet(ids);
  // The image is asked first in this expression; with found on the left, the short circuit would
  // skip marking inside the image once the base had a hit. A hit in the image alone also marks the
  // layer.
  if (Image) found = Image->MarkByIdSet(ids) || found;
  SetMarked(found);
  return found;
}

void CImageLayer::ClearMarks() {
  CSpatial::ClearMarks();
  if (Image) Image->ClearMarks();
}

Result CImageLayer::RelinkByName(CBase* root) {
  if (root == nullptr) return QV_E_INVALID_ARG;
  if (Image) QV_TRY(Image->RelinkByName(root));
  return CSpatial::RelinkByName(root);
}

void CImageLayer::EnumReferences(IReferenceVisitor& visitor) {
  visitor.Visit(Image.Get(), true);
  CSpatial::EnumReferences(visitor);
}

bool CImageLayer::HasCustomData() const { return Image || CSpatial::HasCustomData(); }

std::uint64_t CImageLayer::GetMemorySize() const {
  // Counts the pointer to the image, not the image itself.
  return CSpatial::GetMemorySize() + Fields().MemorySize(*this) + sizeof(Image);
}

// ---------------------------------------------------------------- copies

Result CImageLayer::Clone(CPointer<CBase>& out) const { return CloneByCopy(*this, out); }

Result CImageLayer::CloneWithMap(CPointer<CBase>& out, CloneMap& map, void* context) const {
  const Result r = CSpatial::CloneWithMap(out, map, context);
  // QV_NOTHING ends the clone here as a failure does, so the image is cloned only after the base
  // reports another success code.
  if (Failed(r) || r == QV_NOTHING) return r;
  auto* clone = ObjectCast<CImageLayer>(out.Get());
  if (clone == nullptr) return QV_E_BAD_DATA;
  if (!Image) return QV_OK;
  CPointer<CBase> image;
  // The same map goes down to the image, so this clone and the rest of the copied tree work from
  // one record of what was cloned.
  const Result i = Image->CloneWithMap(image, map, context);
  if (Failed(i)) return i;
  clone->Image = image;
  return QV_OK;
}

// The members, and the image shared (the target's former image is handed
// to `displaced`).
Result CImageLayer::CopyTo(CBase* target, std::vector<CPointer<CBase>>& displaced) const {
  QV_TRY(CSpatial::CopyTo(target, displaced));
  auto* t = ObjectCast<CImageLayer>(target);
  if (t == nullptr) return QV_E_BAD_DATA;
  // Copying onto itself stops here, before the layer's own image could be listed as displaced.
  if (t == this) return QV_OK;
  Fields().Copy(*this, *t);
  if (t->Image) displaced.emplace_back(t->Image.Get());
  t->Image = Image;
  return QV_OK;
}

// ---------------------------------------------------------------- persistence

Result CImageLayer::Load(CIoStream& stream, CMemberLink& link, CProgress* progress) {
  // The qualified call picks this class's LoadLegacy even when a derived object is being loaded.
  if (StreamVersion(stream) <= 301) return CImageLayer::LoadLegacy(stream, link, progress);
  QV_TRY(CSpatial::Load(stream, link, progress));
  QV_TRY(Fields().Read(stream, *this));
  return StreamReadObjectReference64(stream, link);
}

// Older streams: the class version from 201 on; a 4-byte image id before
// class version 2.3, and up to 2.3 a list of ids that is read and dropped.
Result CImageLayer::LoadLegacy(CIoStream& stream, CMemberLink& link, CProgress* progress) {
  QV_TRY(CSpatial::Load(stream, link, progress));
  const std::int32_t streamVersion = StreamVersion(stream);
  if (streamVersion >= 201) QV_TRY(ReadClassVersion(rtti::CImageLayer, stream));
  QV_TRY(Fields().Read(stream, nullptr, *this, streamVersion, EStreamForm::Legacy));
  const std::int32_t version = StoredClassVersion(stream, rtti::CImageLayer);
  // Version 203 is on both sides of the change: it has the 8-byte id and still carries the list.
  // Version 202 has a 4-byte id and the list, 204 the 8-byte id alone.
  QV_TRY(version >= 203 ? StreamReadObjectReference64(stream, link) : StreamReadObjectReference(stream, link));
  if (version > 203) return QV_OK;
  std::uint32_t count = 0;
  QV_TRY(ReadU32(stream, count));
  // The entries are as wide as the image id of the same version: a count of 3 skips 24 bytes at
  // version 203 and 12 bytes below it.
  const std::uint32_t width = version == 203 ? 8 : 4;
  QV_TRY(CheckStreamCount(stream, count, width));
  for (std::uint32_t i = 0; i < count; ++i) QV_TRY(stream.Skip(width));
  return QV_OK;
}

Result CImageLayer::ResolveReferences(CIoStream& stream, CMemberLink& link) {
  // The base must take its references first, since its ids were read before the image's; swapping
  // the two would hand each the other's object.
  QV_TRY(CSpatial::ResolveReferences(stream, link));
  Image.Reset(::QV::ResolveNextReference(stream, link, nullptr));
  return QV_OK;
}

Result CImageLayer::CollectForSave(CIoStream& stream, void* context) {
  const Result r = CSpatial::CollectForSave(stream, context);
  if (Failed(r) || r == QV_NOTHING) return r;
  if (Image) QV_TRY(Image->CollectForSave(stream, context));
  return QV_OK;
}

Result CImageLayer::Save(CIoStream& stream, CProgress* progress) const {
  QV_TRY(CSpatial::Save(stream, progress));
  QV_TRY(Fields().Write(stream, *this));
  // Written even when there is no image, because Load reads one reference unconditionally.
  return WriteObjectReference(stream, Image.Get());
}

void CImageLayer::DescribeMembers(IMemberVisitor& visitor) {
  Fields().Describe(visitor, *this);
  CSpatial::DescribeMembers(visitor);
}

}  // namespace QV
