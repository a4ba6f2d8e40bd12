/*
 * Reads, writes, copies and lists the record that ties cloth vertices to a reference mesh: point
 * buffers, two lists of skin records, tuning values, rigid groups and index sets. Save writes one
 * layout, the newest, while LoadOwnPart follows the version number to accept older ones and fills
 * in what they lack. The stream carries no field tags, so both must go through the fields in the
 * same order. The helpers at the top each handle one piece, mostly a count followed by its
 * elements, and the rigid groups carry version words of their own.
 */
#include "qv/charcreate/ClothFittingData.h"

#include <new>
#include <string>

#include "qv/control/RTSControl.h"
#include "qv/object/ClassCreator.h"
#include "qv/object/MemberVisitor.h"
#include "qv/persistence/StreamIo.h"

namespace QV {

namespace {

// Skin-record forms: all eight fields; without the local direction; and
// the oldest one without the corners.
enum ESkinForm { kSkinFull, kSkinCorners, kSkinShort };

// Three 4-byte floats make 12 bytes, the element size that the count checks for points and vectors
// use. A failure part way leaves the components already read in v.
Result ReadVector(CIoStream& s, CVector3<float>& v) {
  QV_TRY(ReadValue(s, v.x));
  QV_TRY(ReadValue(s, v.y));
  return ReadValue(s, v.z);
}

Result WriteVector(CIoStream& s, const CVector3<float>& v) {
  QV_TRY(WriteValue(s, v.x));
  QV_TRY(WriteValue(s, v.y));
  return WriteValue(s, v.z);
}

// A count and that many points; a count of 0 keeps the buffer.
Result ReadPoints(CIoStream& s, CBuffer<CVector3<float>>& out) {
  std::uint32_t n = 0;
  QV_TRY(ReadU32(s, n));
  if (n == 0) return QV_OK;
  // The count is checked before Assign, so a rejected count never leads to an allocation.
  QV_TRY(CheckStreamCount(s, n, 12));
  // The points go into a local buffer first, so a failed read leaves the caller's buffer as it
  // was.
  CBuffer<CVector3<float>> read;
  QV_TRY(read.Assign(n, nullptr));
  // The bytes land straight in the buffer, which needs CVector3<float> to be exactly x, y, z
  // without padding. The product is taken in 64 bits because 32 would wrap: 357913942 points times
  // 12 is 4294967304, which would come out as 8.
  QV_TRY(s.Read(read.GetData(), std::uint64_t(n) * 12, std::uint64_t(n) * 12));
  out = std::move(read);
  return QV_OK;
}

// An empty buffer is written as the count 0 and nothing else, which is just what ReadPoints
// consumes before it returns early.
Result WritePoints(CIoStream& s, const CBuffer<CVector3<float>>& b) {
  QV_TRY(WriteValue(s, static_cast<std::uint32_t>(b.GetCount())));
  if (b.IsEmpty()) return QV_OK;
  return s.Write(b.GetData(), b.GetCount() * 12);
}

Result ReadSkin(CIoStream& s, std::vector<CClothFittingData::CVertexSkinData>& out, ESkinForm form) {
  std::uint32_t n = 0;
  QV_TRY(ReadU32(s, n));
  // The bytes of one record on disk. The full form is 4 for the triangle, 12 for the corners, 36
  // for three vectors and 4 for the length, 56 in all; dropping the local direction gives 44, and
  // dropping the corners as well gives 32. A change to the fields read below must change these
  // sums too.
  const std::uint32_t size = form == kSkinFull ? 56 : form == kSkinCorners ? 44 : 32;
  QV_TRY(CheckStreamCount(s, n, size));
  std::vector<CClothFittingData::CVertexSkinData> records(n);
  for (auto& r : records) {
    QV_TRY(ReadValue(s, r.TriangleIndex));
    // In the short form the corners keep whatever a newly made record holds, since the stream has
    // nothing for them.
    if (form != kSkinShort)
      for (std::int32_t& v : r.Vertex) QV_TRY(ReadValue(s, v));
    QV_TRY(ReadVector(s, r.BarycentricWeight));
    QV_TRY(ReadVector(s, r.SkinOffsetDirection));
    if (form == kSkinFull) QV_TRY(ReadVector(s, r.LocalSkinOffsetDirection));
    QV_TRY(ReadValue(s, r.SkinOffsetLength));
  }
  // The list is replaced only once all records have been read. Unlike ReadPoints, a count of 0
  // gets this far and empties it.
  out = std::move(records);
  return QV_OK;
}

// Writes the 56-byte full form whatever form the records were loaded from, so the result can only
// be read back as kSkinFull.
Result WriteSkin(CIoStream& s, const std::vector<CClothFittingData::CVertexSkinData>& records) {
  QV_TRY(WriteValue(s, static_cast<std::uint32_t>(records.size())));
  for (const auto& r : records) {
    QV_TRY(WriteValue(s, r.TriangleIndex));
    for (std::int32_t v : r.Vertex) QV_TRY(WriteValue(s, v));
    QV_TRY(WriteVector(s, r.BarycentricWeight));
    QV_TRY(WriteVector(s, r.SkinOffsetDirection));
    QV_TRY(WriteVector(s, r.LocalSkinOffsetDirection));
    QV_TRY(WriteValue(s, r.SkinOffsetLength));
  }
  return QV_OK;
}

// Adds to the set and does not clear it, so values already there stay. Repeated values in the
// stream collapse: 4, 7, 4 gives a set of two.
Result ReadIntSet(CIoStream& s, std::set<std::int32_t>& out) {
  std::vector<std::int32_t> values;
  QV_TRY(ReadCountedArray(s, values));
  out.insert(values.begin(), values.end());
  return QV_OK;
}

// A std::set iterates in ascending order, so equal sets give equal bytes regardless of the order
// in which they were filled.
Result WriteIntSet(CIoStream& s, const std::set<std::int32_t>& set) {
  QV_TRY(WriteValue(s, static_cast<std::uint32_t>(set.size())));
  for (std::int32_t v : set) QV_TRY(WriteValue(s, v));
  return QV_OK;
}

// Works in place, unlike ReadSkin: once the count is accepted the old contents are gone, and after
// a failed read the list has its full length with the unread entries still zero.
Result ReadVectors(CIoStream& s, std::vector<CVector3<float>>& out) {
  std::uint32_t n = 0;
  QV_TRY(ReadU32(s, n));
  QV_TRY(CheckStreamCount(s, n, 12));
  out.assign(n, CVector3<float>(0.0f, 0.0f, 0.0f));
  for (auto& v : out) QV_TRY(ReadVector(s, v));
  return QV_OK;
}

Result WriteVectors(CIoStream& s, const std::vector<CVector3<float>>& list) {
  QV_TRY(WriteValue(s, static_cast<std::uint32_t>(list.size())));
  for (const auto& v : list) QV_TRY(WriteVector(s, v));
  return QV_OK;
}

// Widening char by char is enough here, because to_string yields only ASCII digits and these have
// the same codes in UTF-16.
WString Decimal(std::size_t v) {
  const std::string s = std::to_string(v);
  return WString(s.begin(), s.end());
}

// The visitor receives addresses inside the records, so the vector must not grow or shrink while a
// visitor still uses them. A vector member is passed as the address of its x, which relies on y
// and z following it in memory.
void DescribeSkin(IMemberVisitor& visitor, const char16_t* title,
                  std::vector<CClothFittingData::CVertexSkinData>& records) {
  visitor.BeginGroup(title);
  visitor.EnterGroup();
  for (std::size_t i = 0; i < records.size(); ++i) {
    auto& r = records[i];
    visitor.BeginGroup(Decimal(i));
    visitor.EnterGroup();
    visitor.MemberInt(u"Traingle Index", &r.TriangleIndex, false);
    visitor.MemberInt(u"Vertex 0 Index", &r.Vertex[0], false);
    visitor.MemberInt(u"Vertex 1 Index", &r.Vertex[1], false);
    visitor.MemberInt(u"Vertex 2 Index", &r.Vertex[2], false);
    visitor.MemberVector3(u"Barycentric Weight", &r.BarycentricWeight.x, false);
    visitor.MemberVector3(u"Skin Offset Direction", &r.SkinOffsetDirection.x, false);
    visitor.MemberVector3(u"Local Skin Offset Direction", &r.LocalSkinOffsetDirection.x, false);
    visitor.MemberFloat(u"Skin Offset Length", &r.SkinOffsetLength, false);
    visitor.LeaveGroup();
  }
  visitor.LeaveGroup();
}

void DescribePoints(IMemberVisitor& visitor, const char16_t* title, CBuffer<CVector3<float>>& b) {
  visitor.BeginList(title, static_cast<std::int32_t>(b.GetCount()));
  visitor.EnterGroup();
  for (std::size_t i = 0; i < b.GetCount(); ++i) visitor.MemberVector3(Decimal(i), &b[i].x, false);
  visitor.LeaveGroup();
}

}  // namespace

// ---------------------------------------------------------------- rigid groups

Result CRigidGroupData::Load(CIoStream& stream) {
  // The two version words belong to the group, not to the cloth record, so the group's layout is
  // checked apart from the version that LoadOwnPart receives.
  std::uint32_t major = 0, minor = 0;
  QV_TRY(ReadU32(stream, major));
  QV_TRY(ReadU32(stream, minor));
  // Version 1.0 counts as 100 and is accepted, while 1.1 counts as 101 and is refused before any
  // field is read. The sum is formed in 64 bits because a major of 42949673 would wrap to 4 in 32
  // bits and pass.
  if (std::uint64_t(major) * 100 + minor > 100) return QV_E_TOO_NEW;
  // After the check the sum is at most 100, so neither the 32-bit arithmetic nor the cast can
  // overflow.
  stream.SetClassVersion(&rtti::CRigidGroupData, static_cast<std::int32_t>(major * 100 + minor));
  QV_TRY(ReadCountedArray(stream, XyzIndex));
  QV_TRY(ReadIntSet(stream, ReferenceBodyMeshXyzIndex));
  QV_TRY(ReadVector(stream, BaseBoundingSize));
  QV_TRY(ReadVectors(stream, OffsetToBasePivot));
  return ReadVector(stream, BodyMeshPivotToClothGroupPivotOffset);
}

// Writes version 1.0, the highest that Load accepts, and then the fields in the order Load takes
// them. A change of layout needs a new version here and a matching limit there.
Result CRigidGroupData::Save(CIoStream& stream) const {
  QV_TRY(WriteValue(stream, std::uint32_t(1)));
  QV_TRY(WriteValue(stream, std::uint32_t(0)));
  QV_TRY(WriteCountedArray(stream, XyzIndex));
  QV_TRY(WriteIntSet(stream, ReferenceBodyMeshXyzIndex));
  QV_TRY(WriteVector(stream, BaseBoundingSize));
  QV_TRY(WriteVectors(stream, OffsetToBasePivot));
  return WriteVector(stream, BodyMeshPivotToClothGroupPivotOffset);
}

// This must follow Save field by field. With 10 entries in XyzIndex, 5 in the reference set and 2
// offsets it gives 44 + 40 + 20 + 24 = 128.
std::uint32_t CRigidGroupData::GetDiskSize() const {
  // Both version words, three counts and two vectors: 44 bytes, then the
  // elements.
  return static_cast<std::uint32_t>(44 + 4 * XyzIndex.size() + 4 * ReferenceBodyMeshXyzIndex.size() +
                                    12 * OffsetToBasePivot.size());
}

void CRigidGroupData::DescribeMembers(IMemberVisitor& visitor) {
  visitor.BeginList(u"Xyz Index", static_cast<std::int32_t>(XyzIndex.size()));
  visitor.EnterGroup();
  for (std::size_t i = 0; i < XyzIndex.size(); ++i) visitor.MemberInt(Decimal(i), &XyzIndex[i], false);
  visitor.LeaveGroup();
  visitor.BeginGroup(u"ReferenceBodyMeshXyzIndex");
  visitor.EnterGroup();
  std::size_t i = 0;
  for (std::int32_t v : ReferenceBodyMeshXyzIndex) {
    // Elements of a std::set cannot be changed in place, so the visitor gets the address of a
    // local copy, which is valid only until the next turn of the loop.
    std::int32_t copy = v;
    visitor.MemberInt(Decimal(i++), &copy, true);
  }
  visitor.LeaveGroup();
  visitor.MemberVector3(u"Base Bounding Size", &BaseBoundingSize.x, false);
  visitor.BeginList(u"Offset To Base Pivot", static_cast<std::int32_t>(OffsetToBasePivot.size()));
  visitor.EnterGroup();
  for (std::size_t k = 0; k < OffsetToBasePivot.size(); ++k)
    visitor.MemberVector3(Decimal(k), &OffsetToBasePivot[k].x, false);
  visitor.LeaveGroup();
  visitor.MemberVector3(u"Body Mesh Pivot To Cloth Group Pivot Offset", &BodyMeshPivotToClothGroupPivotOffset.x, false);
}

// ---------------------------------------------------------------- the record

CClothFittingData::CClothFittingData(const CClothFittingData& other) = default;

Result CClothFittingData::CreateInstance(CPointer<CBase>& out) { return CreateObjectOf<CClothFittingData>(out); }

// Each argument replaces one buffer, and an empty one clears it. OriginalLocalNormalBuffer is left
// alone. If the second Assign fails, the first buffer has already been replaced and the record is
// not marked as modified.
Result CClothFittingData::SetOriginalBuffers(const CBuffer<CVector3<float>>& local,
                                             const CBuffer<CVector3<float>>& world) {
  if (local.IsEmpty())
    OriginalLocalXyzBuffer.Clear();
  else
    QV_TRY(OriginalLocalXyzBuffer.Assign(local.GetCount(), local.GetData()));
  if (world.IsEmpty())
    OriginalWorldNormalBuffer.Clear();
  else
    QV_TRY(OriginalWorldNormalBuffer.Assign(world.GetCount(), world.GetData()));
  SetModified(true);
  return QV_OK;
}

Result CClothFittingData::Clone(CPointer<CBase>& out) const { return CloneByCopy(*this, out); }

Result CClothFittingData::CopyTo(CBase* target, std::vector<CPointer<CBase>>& displaced) const {
  QV_TRY(CCustomData::CopyTo(target, displaced));
  auto* t = ObjectCast<CClothFittingData>(target);
  // A target of another class is an error here, but the base part has already been copied into it
  // by then.
  if (t == nullptr) return QV_E_INVALID_ARG;
  if (t == this) return QV_OK;
  // The members that allocate are copied first, inside the try, so running out of memory becomes a
  // result code. The target then holds the new values up to the failing member and its old ones
  // after it, with all the plain values below still untouched.
  try {
    t->OriginalLocalXyzBuffer = OriginalLocalXyzBuffer;
    t->OriginalLocalNormalBuffer = OriginalLocalNormalBuffer;
    t->OriginalWorldNormalBuffer = OriginalWorldNormalBuffer;
    t->OriginalVertexSkinData = OriginalVertexSkinData;
    t->VertexSkinData = VertexSkinData;
    t->VertexConformWeight = VertexConformWeight;
    t->RigidGroupData = RigidGroupData;
    t->VertexReferenceRelation = VertexReferenceRelation;
    t->AuxiliaryText = AuxiliaryText;
    t->CustomConformRegion = CustomConformRegion;
  } catch (const std::bad_alloc&) {
    return QV_E_OUT_OF_MEMORY;
  }
  t->ExtraSkinOffset = ExtraSkinOffset;
  t->CollisionIteration = CollisionIteration;
  t->SmoothIteration = SmoothIteration;
  t->PushStrength = PushStrength;
  t->PullStrength = PullStrength;
  t->SmoothWeight = SmoothWeight;
  t->CollisionAllLayers = CollisionAllLayers;
  t->CollisionDensity = CollisionDensity;
  t->CollisionMargin = CollisionMargin;
  t->TaubinSmoothIteration = TaubinSmoothIteration;
  t->TaubinShrink = TaubinShrink;
  t->TaubinInflate = TaubinInflate;
  t->ReferenceObjectLocal = ReferenceObjectLocal;
  t->RayCastingLimitLength = RayCastingLimitLength;
  t->IsApplyOnClothFitting = IsApplyOnClothFitting;
  t->RevisionCode = RevisionCode;
  t->IsRigidInOneGroup = IsRigidInOneGroup;
  return QV_OK;
}

QV_LOAD_PARTS(CClothFittingData, CCustomData)

Result CClothFittingData::LoadOwnPart(CIoStream& s, CMemberLink&, std::int32_t v, bool) {
  // From here on v decides which fields the stream contains. Where an older version lacks a field
  // and no else branch sets it, the member keeps the value it had before loading.
  QV_TRY(ReadPoints(s, OriginalLocalXyzBuffer));
  QV_TRY(ReadPoints(s, OriginalLocalNormalBuffer));
  if (v >= 112) QV_TRY(ReadPoints(s, OriginalWorldNormalBuffer));
  if (OriginalWorldNormalBuffer.IsEmpty() && !OriginalLocalXyzBuffer.IsEmpty())
    OriginalWorldNormalBuffer = OriginalLocalXyzBuffer;
  // Versions from 114 hold full records, 103 to 113 lack the local direction, and 102 lacks the
  // corners too. Below 102 the stream has no original list, so nothing may be read here; it is
  // filled after the next list is in.
  if (v >= 114)
    QV_TRY(ReadSkin(s, OriginalVertexSkinData, kSkinFull));
  else if (v >= 103)
    QV_TRY(ReadSkin(s, OriginalVertexSkinData, kSkinCorners));
  else if (v == 102)
    QV_TRY(ReadSkin(s, OriginalVertexSkinData, kSkinShort));
  // This list is present in every version. At version 101, for example, it is read in the short
  // form and then also serves as the original list.
  QV_TRY(ReadSkin(s, VertexSkinData, v >= 114 ? kSkinFull : v >= 103 ? kSkinCorners : kSkinShort));
  // Before 107 there were no weights in the stream, so each skin record gets 1.0. The number of
  // weights comes from VertexSkinData, which is why that list has to be read first.
  if (v >= 107)
    QV_TRY(ReadCountedArray(s, VertexConformWeight));
  else
    VertexConformWeight.assign(VertexSkinData.size(), 1.0f);
  // This has to wait until VertexSkinData is complete, as it copies the whole list.
  if (v < 102) OriginalVertexSkinData = VertexSkinData;

  QV_TRY(ReadValue(s, ExtraSkinOffset));
  QV_TRY(ReadValue(s, CollisionIteration));
  // Version 100 has one extra 4-byte value between the two iteration counts. It is read and thrown
  // away, since otherwise every later field would be taken from 4 bytes too early.
  if (v == 100) {
    std::uint32_t dropped = 0;
    QV_TRY(ReadU32(s, dropped));
  }
  QV_TRY(ReadValue(s, SmoothIteration));
  QV_TRY(ReadValue(s, PushStrength));
  QV_TRY(ReadValue(s, PullStrength));
  QV_TRY(ReadValue(s, SmoothWeight));
  if (v >= 101) {
    QV_TRY(ReadBool8(s, CollisionAllLayers));
    QV_TRY(ReadValue(s, CollisionDensity));
    QV_TRY(ReadValue(s, CollisionMargin));
    QV_TRY(ReadValue(s, TaubinSmoothIteration));
    QV_TRY(ReadValue(s, TaubinShrink));
    QV_TRY(ReadValue(s, TaubinInflate));
  }
  if (v >= 104) QV_TRY(ReadValue(s, ReferenceObjectLocal));
  if (v >= 105) QV_TRY(ReadValue(s, RayCastingLimitLength));
  if (v >= 106) QV_TRY(ReadBool8(s, IsApplyOnClothFitting));
  // Unlike the gated fields above, the code is always assigned, so an older stream overwrites an
  // earlier value with 257.
  if (v >= 112)
    QV_TRY(ReadU32(s, RevisionCode));
  else
    RevisionCode = 257;
  // Only version 108 stores the groups in this form: no version words, another field order and a
  // single float for the bounding size. From 109 on each group goes through CRigidGroupData::Load,
  // and before 108 there are none.
  if (v == 108) {
    std::uint32_t n = 0;
    QV_TRY(ReadU32(s, n));
    // The smallest group takes 28 bytes: 4 for the size, 4 for each of three counts and 12 for the
    // closing vector.
    QV_TRY(CheckStreamCount(s, n, 28));
    for (std::uint32_t i = 0; i < n; ++i) {
      CRigidGroupData g;
      float size = 0.0f;
      QV_TRY(ReadValue(s, size));
      QV_TRY(ReadVectors(s, g.OffsetToBasePivot));
      QV_TRY(ReadIntSet(s, g.ReferenceBodyMeshXyzIndex));
      QV_TRY(ReadCountedArray(s, g.XyzIndex));
      QV_TRY(ReadVector(s, g.BodyMeshPivotToClothGroupPivotOffset));
      // The single size becomes a cube, so 2.5 turns into (2.5, 2.5, 2.5).
      g.BaseBoundingSize = CVector3<float>(size, size, size);
      RigidGroupData.push_back(std::move(g));
    }
  } else if (v >= 109) {
    std::uint32_t n = 0;
    QV_TRY(ReadU32(s, n));
    // An empty group takes 44 bytes, the same fixed part that GetDiskSize counts.
    QV_TRY(CheckStreamCount(s, n, 44));
    RigidGroupData.resize(n);
    for (CRigidGroupData& g : RigidGroupData) QV_TRY(g.Load(s));
  }
  if (v >= 110) QV_TRY(ReadBool8(s, IsRigidInOneGroup));
  if (v >= 111) {
    std::uint32_t n = 0;
    QV_TRY(ReadU32(s, n));
    // The smallest entry is a 4-byte key and a 4-byte count of 0, for a key with an empty set.
    QV_TRY(CheckStreamCount(s, n, 8));
    for (std::uint32_t i = 0; i < n; ++i) {
      std::int32_t key = 0;
      QV_TRY(ReadValue(s, key));
      std::set<std::int32_t> set;
      QV_TRY(ReadIntSet(s, set));
      VertexReferenceRelation.emplace(key, std::move(set));  // a repeated key keeps its first set
    }
  }
  if (v >= 113) QV_TRY(ReadWString(s, AuxiliaryText));
  if (v >= 115) QV_TRY(ReadIntSet(s, CustomConformRegion));
  return QV_OK;
}

// Nothing is conditional here: all fields go out, in the order in which LoadOwnPart reads them at
// 115. A new field must be added to both, behind a higher version test in the loader, or older
// streams will be misread.
Result CClothFittingData::Save(CIoStream& s, CProgress* progress) const {
  QV_TRY(CCustomData::Save(s, progress));
  QV_TRY(WritePoints(s, OriginalLocalXyzBuffer));
  QV_TRY(WritePoints(s, OriginalLocalNormalBuffer));
  QV_TRY(WritePoints(s, OriginalWorldNormalBuffer));
  QV_TRY(WriteSkin(s, OriginalVertexSkinData));
  QV_TRY(WriteSkin(s, VertexSkinData));
  QV_TRY(WriteCountedArray(s, VertexConformWeight));
  QV_TRY(WriteValue(s, ExtraSkinOffset));
  QV_TRY(WriteValue(s, CollisionIteration));
  QV_TRY(WriteValue(s, SmoothIteration));
  QV_TRY(WriteValue(s, PushStrength));
  QV_TRY(WriteValue(s, PullStrength));
  QV_TRY(WriteValue(s, SmoothWeight));
  QV_TRY(WriteBool8(s, CollisionAllLayers));
  QV_TRY(WriteValue(s, CollisionDensity));
  QV_TRY(WriteValue(s, CollisionMargin));
  QV_TRY(WriteValue(s, TaubinSmoothIteration));
  QV_TRY(WriteValue(s, TaubinShrink));
  QV_TRY(WriteValue(s, TaubinInflate));
  QV_TRY(WriteValue(s, ReferenceObjectLocal));
  QV_TRY(WriteValue(s, RayCastingLimitLength));
  QV_TRY(WriteBool8(s, IsApplyOnClothFitting));
  QV_TRY(WriteValue(s, RevisionCode));
  QV_TRY(WriteValue(s, static_cast<std::uint32_t>(RigidGroupData.size())));
  for (const CRigidGroupData& g : RigidGroupData) QV_TRY(g.Save(s));
  QV_TRY(WriteBool8(s, IsRigidInOneGroup));
  QV_TRY(WriteValue(s, static_cast<std::uint32_t>(VertexReferenceRelation.size())));
  for (const auto& [key, set] : VertexReferenceRelation) {
    QV_TRY(WriteValue(s, key));
    QV_TRY(WriteIntSet(s, set));
  }
  QV_TRY(WriteWString(s, AuxiliaryText));
  return WriteIntSet(s, CustomConformRegion);
}

// Mostly passes addresses of the live members, so a visitor that writes through them changes this
// record directly. The base class members come last, after this record's group is closed.
void CClothFittingData::DescribeMembers(IMemberVisitor& visitor) {
  visitor.BeginGroup(u"Cloth Fitting Data");
  visitor.EnterGroup();
  DescribePoints(visitor, u"Original Local Xyz Buffer", OriginalLocalXyzBuffer);
  DescribePoints(visitor, u"Original Local Normal Buffer", OriginalLocalNormalBuffer);
  DescribePoints(visitor, u"Original World Normal Buffer", OriginalWorldNormalBuffer);
  DescribeSkin(visitor, u"Original Vertex Skin Data", OriginalVertexSkinData);
  DescribeSkin(visitor, u"Vertex Skin Data", VertexSkinData);
  visitor.BeginGroup(u"Vertex Conform Weight");
  visitor.EnterGroup();
  for (float& w : VertexConformWeight) visitor.MemberFloat(u"Conform Weight", &w, false);
  visitor.LeaveGroup();
  visitor.BeginGroup(u"Vertex Reference Relation");
  visitor.EnterGroup();
  visitor.LeaveGroup();
  visitor.MemberFloat(u"Extra Skin Offset", &ExtraSkinOffset, false);
  visitor.MemberInt(u"Collision Iteration", &CollisionIteration, false);
  visitor.MemberInt(u"Smooth Iteration", &SmoothIteration, false);
  visitor.MemberFloat(u"Push Strength", &PushStrength, false);
  visitor.MemberFloat(u"Pull Strength", &PullStrength, false);
  visitor.MemberFloat(u"Smooth Weight", &SmoothWeight, false);
  visitor.MemberBool(u"Collision All Layers", &CollisionAllLayers, false);
  visitor.MemberInt(u"Collision Density", &CollisionDensity, false);
  visitor.MemberFloat(u"Collision Margin", &CollisionMargin, false);
  visitor.MemberInt(u"Taubin Smooth Iteration ", &TaubinSmoothIteration, false);
  visitor.MemberFloat(u"Taubin Shrink", &TaubinShrink, false);
  visitor.MemberFloat(u"Taubin Inflate", &TaubinInflate, false);
  DescribeTransformMembers(visitor, u"Reference Object Local", ReferenceObjectLocal, false);
  visitor.MemberFloat(u"Ray Casting Limint Length", &RayCastingLimitLength, false);
  visitor.MemberBool(u"Is Apply on Cloth Fitting", &IsApplyOnClothFitting, false);
  visitor.BeginGroup(u"Rigid Group Data");
  visitor.EnterGroup();
  for (std::size_t i = 0; i < RigidGroupData.size(); ++i) {
    visitor.BeginListItem(static_cast<std::int32_t>(i));
    visitor.EnterGroup();
    RigidGroupData[i].DescribeMembers(visitor);
    visitor.LeaveGroup();
  }
  visitor.LeaveGroup();
  visitor.MemberBool(u"Is Rigid In One Group", &IsRigidInOneGroup, false);
  visitor.BeginGroup(u"Custom Conform Region");
  visitor.EnterGroup();
  for (std::int32_t v : CustomConformRegion) {
    std::int32_t copy = v;  // edits through the visitor do not reach the set
    visitor.MemberInt(u"Reference Object XyzIndex", &copy, false);
  }
  visitor.LeaveGroup();
  visitor.LeaveGroup();
  CCustomData::DescribeMembers(visitor);
}

// An estimate built from element counts, not from the capacity the containers hold. Set entries
// are charged a flat 40 bytes and each relation 48 more, so a relation with 3 vertices adds 48 +
// 120 = 168. The size of the base class is subtracted because the base call accounts for that
// part.
std::uint64_t CClothFittingData::GetMemorySize() const {
  std::uint64_t groups = 0;
  for (const CRigidGroupData& g : RigidGroupData)
    groups += sizeof(CRigidGroupData) + g.XyzIndex.size() * 4 + g.OffsetToBasePivot.size() * 12 +
              g.ReferenceBodyMeshXyzIndex.size() * 40;
  std::uint64_t relations = 0;
  for (const auto& [key, set] : VertexReferenceRelation) relations += 48 + set.size() * 40;
  return CCustomData::GetMemorySize() + sizeof(CClothFittingData) - sizeof(CCustomData) +
         (OriginalLocalXyzBuffer.GetCount() + OriginalLocalNormalBuffer.GetCount() +
          OriginalWorldNormalBuffer.GetCount()) * 12 +
         (OriginalVertexSkinData.size() + VertexSkinData.size()) * sizeof(CVertexSkinData) +
         VertexConformWeight.size() * 4 + groups + relations + AuxiliaryText.size() * 2 +
         CustomConformRegion.size() * 40;
}

}  // namespace QV
