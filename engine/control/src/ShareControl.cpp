/*
 * Blends a spatial object's local transform from weighted parts of other objects' transforms:
 * stretch, scale, three translation axes, and a rotation split into a twist about a chosen axis
 * and the remaining swing. EvaluateRts starts from the owner's Basis, lets ShareTransforms gather
 * the references, applies the control's own offsets and then updates the world transform. Depth
 * and input gathering pass through the same reference list. The rest copies, relinks and streams
 * that list; loading first reads only object ids, which ResolveReferences later turns into
 * pointers, one for each record in record order.
 */
#include "qv/control/ShareControl.h"

#include <cmath>
#include <cstring>
#include <new>
#include <string>

#include "qv/foundation/Matrix3.h"
#include "qv/object/CustomData.h"
#include "qv/persistence/StreamIo.h"

namespace QV {

namespace {

constexpr float kPi = 3.1415927f;

using Flag = bool CShareReference::*;
using Weight = float CShareReference::*;

// Pointers to members let one loop walk the flags and weights of a record, so the order of a table
// fixes the order in the stream or in the description. Reordering kStoredPairs would change the
// stored format.
struct Pair {
  Flag Active;
  Weight W;
};

// The order in which a reference record stores its pairs (before the axis
// type and the reference id); "U" follows the id.
constexpr Pair kStoredPairs[] = {
    {&CShareReference::RXZActive, &CShareReference::RXZWeight}, {&CShareReference::RYActive, &CShareReference::RYWeight},
    {&CShareReference::SActive, &CShareReference::SWeight},     {&CShareReference::TXActive, &CShareReference::TXWeight},
    {&CShareReference::TYActive, &CShareReference::TYWeight},   {&CShareReference::TZActive, &CShareReference::TZWeight},
};

// The pairs in the order and under the titles of the member description.
struct ShownPair {
  const char16_t* ActiveTitle;
  const char16_t* WeightTitle;
  Pair Members;
};
constexpr ShownPair kShownPairs[] = {
    {u"RY.Active", u"RY.Weight", {&CShareReference::RYActive, &CShareReference::RYWeight}},
    {u"RXZ.Active", u"RXZ.Weight", {&CShareReference::RXZActive, &CShareReference::RXZWeight}},
    {u"TX.Active", u"TX.Weight", {&CShareReference::TXActive, &CShareReference::TXWeight}},
    {u"TY.Active", u"TY.Weight", {&CShareReference::TYActive, &CShareReference::TYWeight}},
    {u"TZ.Active", u"TZ.Weight", {&CShareReference::TZActive, &CShareReference::TZWeight}},
    {u"S.Active", u"S.Weight", {&CShareReference::SActive, &CShareReference::SWeight}},
    {u"U.Active", u"U.Weight", {&CShareReference::UActive, &CShareReference::UWeight}},
};

// A pair takes five bytes, a one-byte flag and a four-byte float; the record sizes in
// LoadReferenceRecords count on this.
Result ReadPair(CIoStream& stream, bool& active, float& weight) {
  QV_TRY(ReadBool8(stream, active));
  return ReadValue(stream, weight);
}

Result WritePair(CIoStream& stream, bool active, float weight) {
  QV_TRY(WriteBool8(stream, active));
  return WriteValue(stream, weight);
}

// The vector moves as raw memory, just as Save writes it, so its layout in memory is also its
// stored layout.
Result ReadVector(CIoStream& stream, CVector3<float>& v) { return stream.Read(&v, sizeof(v), sizeof(v)); }

// Scales a rotation by a weight: 0 gives no turn, 1 gives q, and 0.5 of a 90 degree turn gives 45
// degrees.
CQuaternion<float> SlerpFromIdentity(const CQuaternion<float>& q, float w) {
  CQuaternion<float> out;
  CQuaternion<float>::Slerp(out, w, CQuaternion<float>::Identity(), q);
  return out;
}

CMatrix3<float> MatrixOf(const CQuaternion<float>& q) {
  CMatrix3<float> m;
  CQuaternion<float>::ToMatrix3(q, m);
  return m;
}

// Values other than X and Y fall through to Z, which is why ExtractTwist checks the range before
// calling this.
CVector3<float> AxisOf(std::int32_t axisType) {
  switch (axisType) {
    case SHARE_AXIS_X: return CVector3<float>(1, 0, 0);
    case SHARE_AXIS_Y: return CVector3<float>(0, 1, 0);
    default: return CVector3<float>(0, 0, 1);
  }
}

// The translation pair of the oldest layouts drives all three axes.
void SetTranslationPair(CShareReference& r, bool active, float weight) {
  r.TXActive = r.TYActive = r.TZActive = active;
  r.TXWeight = r.TYWeight = r.TZWeight = weight;
}

WString IndexTitle(std::size_t i) {
  const std::string s = std::to_string(i);
  return WString(s.begin(), s.end());
}

}  // namespace

// Expects unit vectors, since the dot product is used directly as the cosine. Returns the length
// of the axis before it was normalized, so 0 tells the caller that no direction was found and that
// axis is still the zero vector.
float AxisAngleBetween(const CVector3<float>& a, const CVector3<float>& b, CVector3<float>& axis, float& angle) {
  const float c = a.Dot(b);
  // Rounding can push the dot product of two unit vectors slightly past 1 or -1, where acos would
  // give NaN, so both ends are settled without calling it.
  if (c <= -1.0f)
    angle = kPi;
  else if (c >= 1.0f)
    angle = 0.0f;
  else
    angle = std::acos(c);
  // Near 0 or pi the cross product of a and b all but vanishes and gives no usable direction. Some
  // perpendicular of a serves instead, which at pi is a valid axis for the half turn.
  if (angle > kPi - 1e-5f || angle < 1e-5f) {
    const CVector3<float> X(1, 0, 0);
    const float la = a.Length();
    const float cosX = la > 0.0f ? a.Dot(X) / la : 0.0f;
    // Crossing with X fails when a itself lies along X, so Y takes over there: a = (1, 0, 0) has
    // cosX = 1 and yields the axis (0, 0, 1).
    if (1.0f - std::fabs(cosX) < 1.1920929e-6f)
      axis = a.Cross(CVector3<float>(0, 1, 0));
    else
      axis = a.Cross(X);
  } else {
    axis = a.Cross(b);
  }
  const float length = axis.Length();
  if (length > 0.0f) axis = CVector3<float>(axis.x / length, axis.y / length, axis.z / length);
  return length;
}

// Returns the part of M's rotation that turns about the chosen axis. Without axisAlign it is a
// single Euler angle of M and B is not used; with axisAlign it is the turn left over between M and
// B once their chosen axes have been brought together.
CQuaternion<float> ExtractTwist(bool axisAlign, std::int32_t axisType, const CMatrix3<float>& M,
                                const CMatrix3<float>& B) {
  // An unknown axis type counts as no twist, so the caller's swing then carries the whole
  // rotation. The check also guards the kOrder lookup below.
  if (axisType < SHARE_AXIS_X || axisType > SHARE_AXIS_Z) return CQuaternion<float>::Identity();
  const CVector3<float> P = AxisOf(axisType);
  if (!axisAlign) {
    // Each axis is read from its own Euler order; only the angle belonging to that axis is used
    // and the other two are dropped.
    static constexpr int kOrder[] = {0, 3, 5};
    float x = 0.0f, y = 0.0f, z = 0.0f;
    M.ToEuler(kOrder[axisType], &x, &y, &z);
    const float angle = axisType == SHARE_AXIS_X ? x : axisType == SHARE_AXIS_Y ? y : z;
    return CQuaternion<float>::MakeFromAxisAngle(P, angle);
  }
  // Q is a second axis perpendicular to P. A twist leaves P where it is, so it can only be
  // measured on a direction such as Q.
  const CVector3<float> Q = axisType == SHARE_AXIS_X ? CVector3<float>(0, 1, 0) : CVector3<float>(1, 0, 0);
  const CVector3<float> a = M.Transform(P).Normalized();
  const CVector3<float> b = B.Transform(P).Normalized();
  CVector3<float> axis1;
  float angle1 = 0.0f;
  AxisAngleBetween(a, b, axis1, angle1);
  CMatrix3<float> R1;
  CMatrix3<float>::FromAxisAngle(R1, axis1, angle1);
  // N is M with the tilt between the two P directions taken out, so the angle still left between
  // the Q directions is the twist alone.
  const CMatrix3<float> N = M * R1;
  const CVector3<float> a2 = N.Transform(Q).Normalized();
  const CVector3<float> b2 = B.Transform(Q).Normalized();
  CVector3<float> axis2;
  float angle2 = 0.0f;
  AxisAngleBetween(b2, a2, axis2, angle2);
  // AxisAngleBetween gives an angle from 0 to pi without a sign. The sign comes from whether axis2
  // points along b or against it; in the second case the turn is made about the negated axis.
  const CVector3<float> about = axis2.Dot(b) >= 0.0f ? P : CVector3<float>(-P.x, -P.y, -P.z);
  return CQuaternion<float>::MakeFromAxisAngle(about, angle2);
}

// ---------------------------------------------------------------- references

Result CShareControl::SetReferenceAt(std::size_t index, const CShareReference& reference) {
  // An index at or past the end is refused and leaves the list and the modified flag untouched;
  // this call replaces entries and does not grow the list.
  if (index >= References.size()) return QV_E_RANGE;
  References[index] = reference;
  SetModified(true);
  return QV_OK;
}

// ---------------------------------------------------------------- evaluation

void CShareControl::ShareTransforms() {
  CSpatial* self = GetSpatial();
  if (self == nullptr) return;
  // Local starts again from Basis on each call, so parts that no reference drives keep the basis
  // value and nothing builds up from one evaluation to the next.
  Local = self->Basis;
  if (References.empty()) return;

  // The sums start at zero and the weights are not normalized: translations of 4 and 8 on one axis
  // give 6 with weights of 0.5 each, but 12 with weights of 1. Scale adds up in the same way, so a
  // lone scale of 2 at weight 0.5 gives 1.
  CVector3<float> T(0, 0, 0), Sc(0, 0, 0);
  CQuaternion<float> Uo, W, G;
  bool anyT = false, anyS = false, anyU = false, anyR = false;
  const bool offset = (RotateMode & kShareRotateOffset) != 0;
  const bool align = (RotateMode & kShareRotateAxisAlign) != 0;

  for (const CShareReference& r : References) {
    // An entry without a Reference stands for the control's own object and reads its Basis, not
    // its Local, as Local is the value being computed here. Such entries let the object's rest
    // pose take part in the blend.
    const CSpatial* from = r.Reference != nullptr ? r.Reference : self;
    const CTransform<float>& src = r.Reference != nullptr ? r.Reference->Local : self->Basis;
    if (r.UActive) {
      Uo = Uo * SlerpFromIdentity(src.Stretch, r.UWeight);
      anyU = true;
    }
    if (r.SActive) {
      Sc = CVector3<float>(Sc.x + src.Scale.x * r.SWeight, Sc.y + src.Scale.y * r.SWeight,
                           Sc.z + src.Scale.z * r.SWeight);
      anyS = true;
    }
    if (r.TXActive) T.x += src.Translate.x * r.TXWeight;
    if (r.TYActive) T.y += src.Translate.y * r.TYWeight;
    if (r.TZActive) T.z += src.Translate.z * r.TZWeight;
    anyT = anyT || r.TXActive || r.TYActive || r.TZActive;
    if (r.RYActive || r.RXZActive) {
      const CQuaternion<float> D = from->Basis.Rotate;
      CQuaternion<float> R = src.Rotate;
      // In offset mode the rotation is taken relative to the source's basis. With axis align it
      // stays absolute at this point, because ExtractTwist itself compares it with D and would
      // otherwise account for the basis twice.
      if (offset && !align) R = D.Conjugate() * R;
      const CQuaternion<float> C = ExtractTwist(align, r.AxisType, MatrixOf(R), MatrixOf(D));
      // E is the rotation to be split. For offset with axis align it is made relative only here,
      // after the twist was measured from the absolute rotation.
      const CQuaternion<float> E = offset ? D.Conjugate() * src.Rotate : R;
      // The swing is whatever remains after the twist, so swing * C gives E again. With a single
      // reference and both weights at 1, G * W therefore rebuilds the source rotation unchanged.
      const CQuaternion<float> swing = E * C.Conjugate();
      // Each twist and swing is multiplied on from the left, so the order of the references
      // matters whenever more than one of them drives rotation. The weights act as slerp factors
      // from the identity, not as sums.
      W = SlerpFromIdentity(C, r.RYWeight) * W;
      G = SlerpFromIdentity(swing, r.RXZWeight) * G;
      anyR = true;
    }
  }
  if (anyU) Local.Stretch = Uo;
  if (anyR) {
    // Offset mode puts the blended turn on top of the object's own basis rotation, while the other
    // mode replaces it. The twist-first flag is looked at in offset mode only.
    if (offset)
      Local.Rotate = Local.Rotate * ((RotateMode & kShareRotateTwistFirst) ? W * G : G * W);
    else
      Local.Rotate = G * W;
  }
  // One active axis is enough to replace the whole vector, so an axis that no reference drives
  // becomes 0 here instead of keeping its basis value.
  if (anyT) Local.Translate = T;
  if (anyS) Local.Scale = Sc;
}

// Stops early when the base class fails or has nothing to do, which leaves Local and the world
// transform as they were. The world update has to come last, as it reads the finished Local.
Result CShareControl::EvaluateRts(QVTime time) {
  const Result base = CControl::EvaluateRts(time);
  if (Failed(base) || base == QV_NOTHING) return base;
  if (GetSpatial() == nullptr) return QV_E_INVALID_ARG;
  ShareTransforms();
  CQuaternion<float> rx, ry, rz;
  // ROffset holds one angle per axis. The three turns are combined as rz * ry * rx and multiplied
  // on the right of the shared rotation; scale offsets multiply and translation offsets add, so 1
  // and 0 are their neutral values.
  CQuaternion<float>::FromAxisAngle(rx, CVector3<float>(1, 0, 0), ROffset.x);
  CQuaternion<float>::FromAxisAngle(ry, CVector3<float>(0, 1, 0), ROffset.y);
  CQuaternion<float>::FromAxisAngle(rz, CVector3<float>(0, 0, 1), ROffset.z);
  Local.Rotate = Local.Rotate * (rz * ry * rx);
  Local.Scale = CVector3<float>(Local.Scale.x * SOffset.x, Local.Scale.y * SOffset.y, Local.Scale.z * SOffset.z);
  Local.Translate = CVector3<float>(Local.Translate.x + TOffset.x, Local.Translate.y + TOffset.y,
                                    Local.Translate.z + TOffset.z);
  UpdateWorldFromLocal();
  return QV_OK;
}

// Lets each referenced object raise the depth, so that this control can be placed after the
// objects it reads. Entries without a Reference read the owner's Basis and add no dependency.
Result CShareControl::ComputeInputRtsDepth(QVTime time, std::int32_t& depth, DepthProbe& probe) {
  if (!Active) return QV_NOTHING;
  for (const CShareReference& r : References)
    if (r.Reference != nullptr) r.Reference->RaiseRtsDepth(time, depth, probe);
  return QV_OK;
}

Result CShareControl::GatherInputs(UpdateSets& sets, bool onlyMarked) {
  for (const CShareReference& r : References)
    if (r.Reference != nullptr) r.Reference->GatherRtsUpdate(sets, onlyMarked);
  return QV_OK;
}

// ---------------------------------------------------------------- object protocol

Result CShareControl::RemapReferences(const CloneMap& map) {
  // References to objects outside the map keep pointing at the same object, so a clone goes on
  // following whatever was not cloned with it.
  for (CShareReference& r : References) {
    if (r.Reference == nullptr) continue;
    auto it = map.find(r.Reference);
    if (it != map.end()) r.Reference = ObjectCast<CSpatial>(it->second);
  }
  return QV_OK;
}

// Looks for an object of the same name under the new root, accepting CSpatial and types derived
// from it. When none is found, the old reference stays in place.
Result CShareControl::RelinkByName(CBase* root) {
  if (root == nullptr) return QV_E_INVALID_ARG;
  for (CShareReference& r : References) {
    if (r.Reference == nullptr) continue;
    const WString name = r.Reference->GetName();
    ObjectFilter filter;
    filter.Name = &name;
    filter.Rtti = &rtti::CSpatial;
    filter.Derived = true;
    if (auto* found = ObjectCast<CSpatial>(root->FindObject(filter))) r.Reference = found;
  }
  return CRTSControl::RelinkByName(root);
}

Result CShareControl::Clone(CPointer<CBase>& out) const { return CloneByCopy(*this, out); }

// Copies the reference pointers, not the objects behind them, so both controls follow the same
// sources until RemapReferences or RelinkByName changes that.
Result CShareControl::CopyTo(CBase* target, std::vector<CPointer<CBase>>& displaced) const {
  QV_TRY(CRTSControl::CopyTo(target, displaced));
  auto* t = ObjectCast<CShareControl>(target);
  if (t == nullptr) return QV_E_BAD_DATA;
  if (t != this) t->References = References;
  t->SOffset = SOffset;
  t->ROffset = ROffset;
  t->TOffset = TOffset;
  t->RotateMode = RotateMode;
  return QV_OK;
}

// Reads everything about a record except the pointer: the object id goes to the link, and
// ResolveReferences fills in Reference later.
Result CShareControl::LoadReferenceRecords(CIoStream& stream, CMemberLink& link, std::int32_t cv) {
  std::uint32_t n = 0;
  QV_TRY(ReadU32(stream, n));
  // The count is checked against the stream before the resize, so a damaged count cannot ask for a
  // huge allocation. Six pairs of 5 bytes, a 4-byte axis type and an 8-byte id make 42; the U
  // pair, stored from class version 207 on, makes 47.
  QV_TRY(CheckStreamCount(stream, n, cv >= 207 ? 47 : 42));
  References.resize(n);
  for (CShareReference& r : References) {
    for (const Pair& p : kStoredPairs) QV_TRY(ReadPair(stream, r.*p.Active, r.*p.W));
    QV_TRY(ReadI32(stream, r.AxisType));
    QV_TRY(StreamReadObjectReference64(stream, link));
    if (cv >= 207) QV_TRY(ReadPair(stream, r.UActive, r.UWeight));
  }
  return QV_OK;
}

Result CShareControl::LoadOffsets(CIoStream& stream) {
  QV_TRY(ReadVector(stream, SOffset));
  QV_TRY(ReadVector(stream, ROffset));
  return ReadVector(stream, TOffset);
}

Result CShareControl::Load(CIoStream& stream, CMemberLink& link, CProgress* progress) {
  // Streams up to version 301 use an older layout of the base data as well, so the branch comes
  // before anything is read.
  if (StreamVersion(stream) <= 301) return CShareControl::LoadLegacy(stream, link, progress);
  QV_TRY(CRTSControl::Load(stream, link, progress));
  const std::int32_t cv = StoredClassVersion(stream, rtti::CShareControl);
  if (cv > rtti::CShareControl.Version()) return QV_E_TOO_NEW;
  QV_TRY(LoadReferenceRecords(stream, link, cv));
  QV_TRY(LoadOffsets(stream));
  // Class versions below 209 store a flag and those from 208 on a full mode. Version 208 has both
  // in this order, so both must be read to keep the stream in step, and the mode overrides the
  // flag.
  if (cv < 209) {
    bool offset = false;
    QV_TRY(ReadBool8(stream, offset));
    RotateMode = offset ? kShareRotateOffset : 0;
  }
  if (cv >= 208) QV_TRY(ReadI32(stream, RotateMode));
  return QV_OK;
}

Result CShareControl::LoadLegacy(CIoStream& stream, CMemberLink& link, CProgress* progress) {
  QV_TRY(CRTSControl::LoadLegacy(stream, link, progress));
  QV_TRY(ReadClassVersion(rtti::CShareControl, stream));
  const std::int32_t cv = StoredClassVersion(stream, rtti::CShareControl);
  if (cv > rtti::CShareControl.Version()) return QV_E_TOO_NEW;
  if (cv >= 205) {
    QV_TRY(LoadReferenceRecords(stream, link, cv));
  } else {
    // The reference ids come first, as a list of their own; the records
    // that follow take them in order, so both counts must agree.
    std::uint32_t ids = 0;
    QV_TRY(ReadU32(stream, ids));
    // Ids are 4 bytes wide up to class version 201 and 8 bytes after that; the size picks both the
    // count check and the reader.
    const std::uint32_t idSize = cv <= 201 ? 4 : 8;
    QV_TRY(CheckStreamCount(stream, ids, idSize));
    for (std::uint32_t i = 0; i < ids; ++i)
      QV_TRY(idSize == 4 ? StreamReadObjectReference(stream, link) : StreamReadObjectReference64(stream, link));
    std::uint32_t n = 0;
    QV_TRY(ReadU32(stream, n));
    if (cv >= 203) {
      QV_TRY(CheckStreamCount(stream, n, 33));
      References.resize(n);
      for (CShareReference& r : References) {
        std::uint32_t unused = 0;
        bool tActive = false;
        float tWeight = 1.0f;
        QV_TRY(ReadU32(stream, unused));
        QV_TRY(ReadPair(stream, r.RXZActive, r.RXZWeight));
        QV_TRY(ReadPair(stream, r.RYActive, r.RYWeight));
        QV_TRY(ReadPair(stream, r.SActive, r.SWeight));
        QV_TRY(ReadPair(stream, tActive, tWeight));
        QV_TRY(ReadI32(stream, r.AxisType));
        SetTranslationPair(r, tActive, tWeight);
        r.UActive = false;
        r.UWeight = 1.0f;
      }
    } else {
      QV_TRY(CheckStreamCount(stream, n, 40));
      for (std::uint32_t i = 0; i < n; ++i) {
        // These records are plain 40-byte blocks in which each flag fills a 4-byte slot but only
        // its first byte counts. The floats are copied out with memcpy, as a byte array promises
        // no alignment for them.
        std::uint8_t rec[40];
        QV_TRY(stream.Read(rec, sizeof(rec), sizeof(rec)));
        auto f32 = [&rec](std::size_t at) {
          float f;
          std::memcpy(&f, rec + at, 4);
          return f;
        };
        CShareReference r;
        r.RYActive = rec[4] != 0;
        r.RYWeight = f32(8);
        r.RXZActive = rec[12] != 0;
        r.RXZWeight = f32(16);
        SetTranslationPair(r, rec[20] != 0, f32(24));
        r.SActive = rec[28] != 0;
        r.SWeight = f32(32);
        std::memcpy(&r.AxisType, rec + 36, 4);
        References.push_back(r);
      }
    }
    // ResolveReferences takes one id for each record, so unequal counts would shift the ids and
    // tie records to the wrong objects.
    if (References.size() != ids) return QV_E_BAD_DATA;
  }
  if (cv >= 201) QV_TRY(LoadOffsets(stream));
  if (cv >= 206 && cv <= 208) {
    bool offset = false;
    QV_TRY(ReadBool8(stream, offset));
    RotateMode = offset ? kShareRotateOffset : 0;
  }
  return QV_OK;
}

// The base class resolves first because its ids were read first, and ids are handed out in reading
// order. An id that does not lead to a CSpatial leaves the entry on the owner's basis.
Result CShareControl::ResolveReferences(CIoStream& stream, CMemberLink& link) {
  QV_TRY(CRTSControl::ResolveReferences(stream, link));
  for (CShareReference& r : References) r.Reference = ObjectCast<CSpatial>(::QV::ResolveNextReference(stream, link, nullptr));
  return QV_OK;
}

// Writes the newest layout that Load understands: records with the U pair, the three offsets and
// the full RotateMode without the old flag. A change here needs a new class version and a matching
// branch in Load.
Result CShareControl::Save(CIoStream& stream, CProgress* progress) const {
  QV_TRY(CRTSControl::Save(stream, progress));
  QV_TRY(WriteValue(stream, static_cast<std::uint32_t>(References.size())));
  for (const CShareReference& r : References) {
    for (const Pair& p : kStoredPairs) QV_TRY(WritePair(stream, r.*p.Active, r.*p.W));
    QV_TRY(WriteValue(stream, r.AxisType));
    QV_TRY(WriteObjectReference(stream, r.Reference));
    QV_TRY(WritePair(stream, r.UActive, r.UWeight));
  }
  QV_TRY(stream.Write(&SOffset, sizeof(SOffset)));
  QV_TRY(stream.Write(&ROffset, sizeof(ROffset)));
  QV_TRY(stream.Write(&TOffset, sizeof(TOffset)));
  return WriteValue(stream, RotateMode);
}

void CShareControl::DescribeMembers(IMemberVisitor& visitor) {
  static const WString kModes[] = {u"None", u"OffsetMode", u"AxisAlign", u"OffsetAxisAlign"};
  static const WString kAxes[] = {u"AxisX", u"AxisY", u"AxisZ"};
  visitor.BeginGroup(u"CShareControl Member");
  visitor.EnterGroup();
  visitor.MemberVector3(u"SOffset", &SOffset.x, false);
  visitor.MemberVector3(u"ROffset", &ROffset.x, false);
  visitor.MemberVector3(u"TOffset", &TOffset.x, false);
  visitor.MemberEnum(u"RotateMode", &RotateMode, kModes, 4, false);
  for (std::size_t i = 0; i < References.size(); ++i) {
    CShareReference& r = References[i];
    visitor.BeginGroup(IndexTitle(i));
    visitor.EnterGroup();
    for (const ShownPair& p : kShownPairs) {
      // The visitor gets the addresses of members inside the vector, which hold only until
      // References is resized.
      visitor.MemberBool(p.ActiveTitle, &(r.*p.Members.Active), false);
      visitor.MemberFloat(p.WeightTitle, &(r.*p.Members.W), false);
    }
    visitor.MemberEnum(u"AxisType", &r.AxisType, kAxes, 3, false);
    visitor.MemberObject(u"Reference", r.Reference);
    visitor.LeaveGroup();
  }
  visitor.LeaveGroup();
  CRTSControl::DescribeMembers(visitor);
}

// The base size already includes its own object, so just the difference is added, followed by the
// reserved storage of the list, used or not.
std::uint64_t CShareControl::GetMemorySize() const {
  return CRTSControl::GetMemorySize() + sizeof(CShareControl) - sizeof(CRTSControl) +
         References.capacity() * sizeof(CShareReference);
}

}  // namespace QV
