/*
 * Implements the deform data of a head, made of features, point indices, two vector buffers and
 * held objects, and a UV map record described by a field table. Deform data is loaded in two
 * steps: LoadOwnPart reads the values and the object ids, then ResolveReferences fetches the
 * objects in the same order as the ids were read. Save mirrors that layout, so a change to one of
 * the three has to be made in all of them. The UV map record needs no such code here; its table
 * binds each title to a member.
 */
#include "qv/charcreate/DeformUvMapData.h"

#include "RecordParts.h"
#include "qv/object/ClassCreator.h"
#include "qv/object/MemberVisitor.h"
#include "qv/persistence/MemberLink.h"
#include "qv/persistence/StreamIo.h"

namespace QV {

using namespace charcreate;

namespace {

// A title belongs to the feature with the same index, so the order here must follow the order of
// the Features array. The point titles below follow PointIndices in the same way.
const char16_t* const kFeatureTitles[CDeformData::kFeatureCount] = {u"Eye.Left", u"Eye.Right", u"Teeth.Up",
                                                                     u"Teeth.Down", u"Tongue"};
const char16_t* const kPointTitles[CDeformData::kPointCount] = {u"Eye.Left", u"Eye.Right", u"Mouth"};

// Key and Node cannot be set yet. Their two ids are only read here, Key before Node, and
// ResolveReferences assigns the objects later.
Result ReadFeatureInfo(CIoStream& stream, CMemberLink& link, CDeformData::FeatureInfo& f) {
  QV_TRY(ReadValue(stream, f.ContourCenter));
  QV_TRY(ReadValue(stream, f.ContourLength));
  QV_TRY(ReadValue(stream, f.AdjLocal));
  QV_TRY(ReadValue(stream, f.MphLocal));
  QV_TRY(ReadValue(stream, f.OrgLocal));
  QV_TRY(StreamReadObjectReference64(stream, link));
  return StreamReadObjectReference64(stream, link);
}

// The field order is the one ReadFeatureInfo expects; the two have to change together.
Result WriteFeatureInfo(CIoStream& stream, const CDeformData::FeatureInfo& f) {
  QV_TRY(WriteValue(stream, f.ContourCenter));
  QV_TRY(WriteValue(stream, f.ContourLength));
  QV_TRY(WriteValue(stream, f.AdjLocal));
  QV_TRY(WriteValue(stream, f.MphLocal));
  QV_TRY(WriteValue(stream, f.OrgLocal));
  QV_TRY(WriteObjectReference(stream, f.Key.Get()));
  return WriteObjectReference(stream, f.Node.Get());
}

}  // namespace

// ---------------------------------------------------------------- deform data

CDeformData::CDeformData(const CDeformData& other)
    : CCustomData(other), FaceXyz(other.FaceXyz), EyelashXyz(other.EyelashXyz) {
  // An array member cannot be initialised from another array in the initialiser list, so its
  // elements are assigned one by one. HeldObjects takes no part in this constructor; CopyTo is
  // what shares those.
  for (int i = 0; i < kFeatureCount; ++i) Features[i] = other.Features[i];
  for (int i = 0; i < kPointCount; ++i) PointIndices[i] = other.PointIndices[i];
}

Result CDeformData::CreateInstance(CPointer<CBase>& out) { return CreateObjectOf<CDeformData>(out); }

QV_HELD_OBJECT_WALKS(CDeformData, CCustomData)

Result CDeformData::Clone(CPointer<CBase>& out) const { return CloneByCopy(*this, out); }

Result CDeformData::CloneWithMap(CPointer<CBase>& out, CloneMap& map, void* context) const {
  const Result r = CCustomData::CloneWithMap(out, map, context);
  // On QV_NOTHING the held objects are left alone and the result is passed on.
  if (Failed(r) || r == QV_NOTHING) return r;
  auto* clone = ObjectCast<CDeformData>(out.Get());
  if (clone == nullptr) return QV_E_BAD_DATA;
  // The held objects are cloned through the shared map, which replaces the plain sharing done by
  // CopyTo.
  for (int i = 0; i < kHeldCount; ++i) QV_TRY(held_objects::CloneHeld(HeldObjects[i], clone->HeldObjects[i], map, context));
  return QV_OK;
}

Result CDeformData::CopyTo(CBase* target, std::vector<CPointer<CBase>>& displaced) const {
  QV_TRY(CCustomData::CopyTo(target, displaced));
  auto* t = ObjectCast<CDeformData>(target);
  if (t == nullptr) return QV_E_INVALID_ARG;
  // Without this test a copy onto itself would list all its own held objects as displaced.
  if (t == this) return QV_OK;
  for (int i = 0; i < kFeatureCount; ++i) t->Features[i] = Features[i];
  for (int i = 0; i < kPointCount; ++i) t->PointIndices[i] = PointIndices[i];
  // The buffers can fail to copy and come before the held objects. After such a failure the target
  // still has its old held objects, but already the new features and point indices.
  QV_TRY(CopyVectorBuffer(FaceXyz, t->FaceXyz));
  QV_TRY(CopyVectorBuffer(EyelashXyz, t->EyelashXyz));
  for (int i = 0; i < kHeldCount; ++i) {
    // The object that is about to be replaced goes to the caller before the slot is overwritten.
    // It is listed even if the source holds the same one.
    if (t->HeldObjects[i]) displaced.push_back(t->HeldObjects[i]);
    t->HeldObjects[i] = HeldObjects[i];
  }
  return QV_OK;
}

QV_LOAD_PARTS(CDeformData, CCustomData)

Result CDeformData::LoadOwnPart(CIoStream& stream, CMemberLink& link, std::int32_t, bool) {
  // The last two arguments are not used, so the layout read here is the same whatever they are.
  for (FeatureInfo& f : Features) QV_TRY(ReadFeatureInfo(stream, link, f));
  for (FeaturePointIndex& p : PointIndices) QV_TRY(ReadValue(stream, p));
  QV_TRY(ReadVectorBuffer(stream, FaceXyz));
  QV_TRY(ReadVectorBuffer(stream, EyelashXyz));
  // These ids come last, after the two buffers. For the references that means all Key and Node
  // pairs first and the held objects behind them.
  for (int i = 0; i < kHeldCount; ++i) QV_TRY(StreamReadObjectReference64(stream, link));
  return QV_OK;
}

Result CDeformData::ResolveReferences(CIoStream& stream, CMemberLink& link) {
  QV_TRY(CCustomData::ResolveReferences(stream, link));
  // Takes the ids in the order in which they were read: Key and Node of the first feature, then of
  // the next, and the held objects at the end. With five features, the first held object is the
  // eleventh id of this class. Taking one too few or too many would give wrong objects to every
  // record that follows.
  for (FeatureInfo& f : Features) {
    f.Key = ResolveNextReference(stream, link, nullptr);
    f.Node = ResolveNextReference(stream, link, nullptr);
  }
  for (CPointer<CBase>& p : HeldObjects) p = ResolveNextReference(stream, link, nullptr);
  return QV_OK;
}

Result CDeformData::Save(CIoStream& stream, CProgress* progress) const {
  QV_TRY(CCustomData::Save(stream, progress));
  for (const FeatureInfo& f : Features) QV_TRY(WriteFeatureInfo(stream, f));
  for (const FeaturePointIndex& p : PointIndices) QV_TRY(WriteValue(stream, p));
  QV_TRY(WriteVectorBuffer(stream, FaceXyz));
  QV_TRY(WriteVectorBuffer(stream, EyelashXyz));
  for (const CPointer<CBase>& p : HeldObjects) QV_TRY(WriteObjectReference(stream, p.Get()));
  return QV_OK;
}

// Both arrays arrive as plain pointers without a length, so the caller must pass at least
// kFeatureCount features and kPointCount point indices. Each EnterGroup is closed by its own
// LeaveGroup; a missing one would nest the following groups too deeply.
void CDeformData::DescribeHeadMesh(IMemberVisitor& visitor, const WString& title, FeatureInfo* features,
                                   FeaturePointIndex* points) {
  visitor.BeginGroup(title);
  visitor.EnterGroup();
  visitor.BeginGroup(u"Feature Info");
  visitor.EnterGroup();
  for (int i = 0; i < kFeatureCount; ++i) DescribeFeature(visitor, kFeatureTitles[i], features[i]);
  visitor.LeaveGroup();
  visitor.BeginGroup(u"Feature Point Index");
  visitor.EnterGroup();
  for (int i = 0; i < kPointCount; ++i) DescribeFeaturePointIndex(visitor, kPointTitles[i], points[i]);
  visitor.LeaveGroup();
  visitor.LeaveGroup();
}

void CDeformData::DescribeFeature(IMemberVisitor& visitor, const WString& title, FeatureInfo& f) {
  visitor.BeginGroup(title);
  visitor.EnterGroup();
  // Only the address of the first component is passed, so x, y and z must lie next to each other
  // in memory.
  visitor.MemberVector3(u"Contour Center", &f.ContourCenter.x, false);
  visitor.MemberFloat(u"Contour Length", &f.ContourLength, false);
  ReportMatrix(visitor, u"AdjLocal Matrix", f.AdjLocal);
  ReportMatrix(visitor, u"MphLocal Matrix", f.MphLocal);
  ReportMatrix(visitor, u"OrgLocal Matrix", f.OrgLocal);
  // Key and Node may be null here, as either can be unset; the visitor is called all the same.
  visitor.MemberObject(u"Key", f.Key.Get());
  visitor.MemberObject(u"Node", f.Node.Get());
  visitor.LeaveGroup();
}

void CDeformData::DescribeFeaturePointIndex(IMemberVisitor& visitor, const WString& title, FeaturePointIndex& p) {
  visitor.BeginGroup(title);
  visitor.EnterGroup();
  visitor.MemberUInt(u"Left", &p.Left, false);
  visitor.MemberUInt(u"Right", &p.Right, false);
  visitor.MemberUInt(u"Top", &p.Top, false);
  visitor.MemberUInt(u"Bottom", &p.Bottom, false);
  visitor.LeaveGroup();
}

void CDeformData::DescribeMembers(IMemberVisitor& visitor) {
  visitor.BeginGroup(u"CDeformData Members");
  visitor.EnterGroup();
  // The arrays are handed over themselves and not as copies, so the visitor works on this object's
  // own values. The held objects are not reported by this method.
  DescribeHeadMesh(visitor, u"HeadMesh", Features, PointIndices);
  ReportVectorBuffer(visitor, u"FaceXyz", FaceXyz);
  ReportVectorBuffer(visitor, u"EyelashXyz", EyelashXyz);
  visitor.LeaveGroup();
  CCustomData::DescribeMembers(visitor);
}

// The three arrays count with their full size, filled or not, and the buffers with 12 bytes per
// element: 100 face and 20 eyelash elements add 1440 bytes.
std::uint64_t CDeformData::GetMemorySize() const {
  return CCustomData::GetMemorySize() + sizeof(Features) + sizeof(PointIndices) + sizeof(HeldObjects) + 32 +
         (FaceXyz.GetCount() + EyelashXyz.GetCount()) * 12;
}

bool CDeformData::HasCustomData() const {
  // A single Key, Node or held object is enough. Point indices and vector buffers alone do not
  // count.
  for (const FeatureInfo& f : Features)
    if (f.Key || f.Node) return true;
  for (const CPointer<CBase>& p : HeldObjects)
    if (p) return true;
  return CCustomData::HasCustomData();
}

// ---------------------------------------------------------------- UV map data

const TFieldTable<CUVMapData>& CUVMapData::Fields() {
  // The table is built on the first call and shared by all objects of the class; the language
  // makes this first call safe across threads. Each row is bound through a member pointer, so a
  // title may differ from its member, as R_XYZ does from RXyz. Padding has its own row between Cap
  // and Angle, marked hidden.
  static const TFieldTable<CUVMapData> table(u"CUVMapData Member", {
      Field<&CUVMapData::Cap>(u"cap"),
      Field<&CUVMapData::Padding>(u"").Hidden(),
      Field<&CUVMapData::Angle>(u"angle"),
      Field<&CUVMapData::Type>(u"Type"),
      Field<&CUVMapData::RXyz>(u"R_XYZ"),
      Field<&CUVMapData::Align>(u"Align"),
      Field<&CUVMapData::UOffset>(u"Uoffset"),
      Field<&CUVMapData::VOffset>(u"Voffset"),
      Field<&CUVMapData::UTiling>(u"UTiling"),
      Field<&CUVMapData::VTiling>(u"VTiling"),
  });
  return table;
}

Result CUVMapData::CreateInstance(CPointer<CBase>& out) { return CreateObjectOf<CUVMapData>(out); }

}  // namespace QV
