// The keyed lattice animation and the lattice object.
#include <new>

#include "qv/datacontrols/FFDControls.h"
#include "qv/object/ClassCreator.h"
#include "qv/object/MemberVisitor.h"
#include "qv/persistence/StreamIo.h"

namespace QV {

namespace {

// Reports the points as an indexed list. Each vector is passed by the address of its x, so y and z
// have to follow x directly in memory.
void DescribePointList(IMemberVisitor& visitor, const WString& name, FFDPoints& points) {
  visitor.BeginList(name, static_cast<std::int32_t>(points.size()));
  visitor.EnterGroup();
  for (std::size_t i = 0; i < points.size(); ++i) {
    visitor.BeginListItem(static_cast<std::int32_t>(i));
    visitor.MemberVector3(u"", &points[i].x, false);
  }
  visitor.LeaveGroup();
}

}  // namespace

// ---------------------------------------------------------------- key

Result CFFDDataControl::CFFDKey::Load(CIoStream& stream) {
  // The transition part, the key version and the points must be read in the order in which Save
  // writes them. A stored point count of zero leaves ControlPoints as they were.
  QV_TRY(CTransitionKey::Load(stream));
  std::int32_t version = 0;
  QV_TRY(ReadKeyVersion(stream, rtti::CFFDDataControlCFFDKey, version));
  return ReadCountedArrayOrKeep(stream, ControlPoints);
}

Result CFFDDataControl::CFFDKey::Save(CIoStream& stream) const {
  QV_TRY(CTransitionKey::Save(stream));
  QV_TRY(WriteKeyVersion(stream, rtti::CFFDDataControlCFFDKey));
  return WriteCountedArray(stream, ControlPoints);
}

void CFFDDataControl::CFFDKey::DescribeMembers(IMemberVisitor& visitor) {
  visitor.BeginList(u"FFD Key", static_cast<std::int32_t>(ControlPoints.size()));
  visitor.EnterGroup();
  // The time part is reported directly from CTimeKey, so that the transition can follow the points
  // through DescribeTransition.
  CTimeKey::DescribeMembers(visitor);
  DescribePointList(visitor, u"Control Points", ControlPoints);
  DescribeTransition(visitor);
  visitor.LeaveGroup();
}

// ---------------------------------------------------------------- keyed points

CFFDDataControl::~CFFDDataControl() {
  Keys.clear();
  SetModified(true);
}

Result CFFDDataControl::CreateInstance(CPointer<CBase>& out) { return CreateObjectOf<CFFDDataControl>(out); }

// Keys must stay in time order because EvaluateData searches them by time, so new keys go in
// through SetSortedKey. The control is marked modified only if that succeeded.
Result CFFDDataControl::SetFFDKey(const CFFDKey& key) {
  QV_TRY(SetSortedKey(Keys, key));
  SetModified(true);
  return QV_OK;
}

// Blends the two keys around the local time, point by point, into EvaluatedPoints. Every early
// return leaves the points of the previous evaluation in place, so a caller has to look at the
// result code to know whether they are new.
Result CFFDDataControl::EvaluateData(QVTime time) {
  const Result base = CDataControl::EvaluateData(time);
  if (Failed(base) || base == QV_NOTHING) return base;
  if (GetControlledObject() == nullptr) return QV_E_INVALID_ARG;
  if (Keys.empty()) return QV_NOTHING;
  std::int32_t loops = 0;
  const QVTime local = ToLocalTime(time, GetLastKeyTime(), loops);
  float f = 0.0f;
  std::uint32_t lo = 0, hi = 0;
  const std::int32_t code = FindKeyIndexAtTime(local, Keys, LastIndex, f, lo, hi);
  // Before the first key nothing is played: the first key's points are not held backwards in time.
  if (code == KS_NO_KEYS || code == KS_BEFORE_FIRST) return QV_NOTHING;
  const CFFDKey& lower = Keys[lo];
  const CFFDKey& upper = Keys[hi];
  // The upper key shapes the way towards itself: f is the linear position between the keys, and d
  // is the blend factor its transition makes of it.
  const float d = upper.EvaluateTransition(f);
  FFDPoints points;
  try {
    // Work starts on a local copy of the lower key's points, so running out of memory does not
    // disturb EvaluatedPoints.
    points = lower.ControlPoints;
  } catch (const std::bad_alloc&) {
    return QV_E_OUT_OF_MEMORY;
  }
  // An upper key with fewer points holds the lower key's values beyond them.
  const std::size_t common = std::min(points.size(), upper.ControlPoints.size());
  // With four lower and two upper points, points 0 and 1 are blended and 2 and 3 keep the lower
  // values. For x going from 2 to 6 and d = 0.25, the result is 4 * 0.25 + 2 = 3.
  for (std::size_t i = 0; i < common; ++i) {
    const CVector3<float>& a = lower.ControlPoints[i];
    const CVector3<float>& b = upper.ControlPoints[i];
    points[i] = CVector3<float>((b.x - a.x) * d + a.x, (b.y - a.y) * d + a.y, (b.z - a.z) * d + a.z);
  }
  EvaluatedPoints = std::move(points);
  return QV_OK;
}

Result CFFDDataControl::Clone(CPointer<CBase>& out) const { return CloneByCopy(*this, out); }

Result CFFDDataControl::CopyTo(CBase* target, std::vector<CPointer<CBase>>& displaced) const {
  // The class test comes first: the base parts would bind a target of
  // another class to this control's object.
  auto* t = ObjectCast<CFFDDataControl>(target);
  if (t == nullptr) return QV_E_BAD_DATA;
  QV_TRY(CDataControl::CopyTo(target, displaced));
  t->LastIndex = LastIndex;
  // Only the key list needs the guard against a copy onto itself. EvaluatedPoints are not copied
  // by this method; they come from an evaluation.
  if (t != this) {
    try {
      t->Keys = Keys;
    } catch (const std::bad_alloc&) {
      return QV_E_OUT_OF_MEMORY;
    }
  }
  return QV_OK;
}

QV_LOAD_PARTS(CFFDDataControl, CDataControl)

Result CFFDDataControl::LoadOwnPart(CIoStream& stream, CMemberLink&, std::int32_t, bool) {
  return ReadKeysUnlessNone(stream, Keys, CFFDKey().GetDiskSize());
}

Result CFFDDataControl::Save(CIoStream& stream, CProgress* progress) const {
  QV_TRY(CDataControl::Save(stream, progress));
  return WriteKeys(stream, Keys);
}

void CFFDDataControl::DescribeMembers(IMemberVisitor& visitor) {
  visitor.BeginGroup(u"QVFFDDataControl Member");
  visitor.EnterGroup();
  visitor.MemberUInt(u"LastIndex", &LastIndex, true);
  visitor.BeginGroup(u"Control Keys");
  visitor.EnterGroup();
  for (CFFDKey& key : Keys) key.DescribeMembers(visitor);
  visitor.LeaveGroup();
  visitor.LeaveGroup();
  CDataControl::DescribeMembers(visitor);
}

std::uint64_t CFFDDataControl::GetMemorySize() const {
  // A key counts 48 whatever number of points it holds, so ten keys add 56 + 480 = 536.
  return CDataControl::GetMemorySize() + 56 + 48 * static_cast<std::uint64_t>(Keys.size());
}

// ---------------------------------------------------------------- lattice

Result CFFDData::CreateInstance(CPointer<CBase>& out) { return CreateObjectOf<CFFDData>(out); }

// Treats the current points as fractions of the bounding box and turns them into positions in the
// plane y = 0. With Min.x = -10, Max.x = 30 and p.x = 0.75, x becomes 40 * 0.75 - 10 = 20.
// Fractions below 0 or above 1 are not clamped and land outside the box.
void CFFDData::GetLatticePositions(FFDPoints& out) const {
  const CVector3<float>& mn = Bounding.Min;
  const CVector3<float>& mx = Bounding.Max;
  out.resize(CurrentPoints.size());
  for (std::size_t k = 0; k < CurrentPoints.size(); ++k) {
    const CVector3<float>& p = CurrentPoints[k];
    out[k] = CVector3<float>((mx.x - mn.x) * p.x + mn.x, 0.0f, (mx.z - mn.z) * p.z + mn.z);
  }
}

Result CFFDData::EvaluateData(QVTime time) {
  if (!Active) return QV_NOTHING;
  // The object's own chain (its layer control) writes the current points.
  if (!StoredPoints.empty()) QV_TRY(CTelra::EvaluateData(time));
  return QV_NOTHING;
}

Result CFFDData::Clone(CPointer<CBase>& out) const { return CloneByCopy(*this, out); }

Result CFFDData::CopyTo(CBase* target, std::vector<CPointer<CBase>>& displaced) const {
  auto* t = ObjectCast<CFFDData>(target);
  if (t == nullptr) return QV_E_BAD_DATA;
  QV_TRY(CDataControl::CopyTo(target, displaced));
  t->LastIndex = LastIndex;
  // The box and the lattice size travel with the stored points. The current points are not copied
  // by this method, since the layer control sets them during evaluation.
  t->Bounding = Bounding;
  t->LatticeWidth = LatticeWidth;
  t->LatticeHeight = LatticeHeight;
  if (t != this) {
    try {
      t->StoredPoints = StoredPoints;
    } catch (const std::bad_alloc&) {
      return QV_E_OUT_OF_MEMORY;
    }
  }
  return QV_OK;
}

QV_LOAD_PARTS(CFFDData, CDataControl)

Result CFFDData::LoadOwnPart(CIoStream& stream, CMemberLink&, std::int32_t version, bool legacy) {
  // Bounding is read and written as raw memory, so its layout is also the stored format. The
  // radius and three vectors make 4 + 3 * 12 = 40 bytes; a new field would shift everything read
  // after it, and this stops the build instead.
  static_assert(sizeof(CBound) == 40);
  QV_TRY(stream.Read(&Bounding, sizeof Bounding, sizeof Bounding));
  QV_TRY(ReadI32(stream, LatticeWidth));
  QV_TRY(ReadI32(stream, LatticeHeight));
  // Records of class version 1.0 end here.
  if (legacy && version < 101) return QV_OK;
  return ReadCountedArrayOrKeep(stream, StoredPoints);
}

Result CFFDData::Save(CIoStream& stream, CProgress* progress) const {
  QV_TRY(CDataControl::Save(stream, progress));
  // The box, width, height and points must keep this order, because LoadOwnPart reads them by
  // position.
  QV_TRY(stream.Write(&Bounding, sizeof Bounding));
  QV_TRY(WriteValue(stream, LatticeWidth));
  QV_TRY(WriteValue(stream, LatticeHeight));
  return WriteCountedArray(stream, StoredPoints);
}

void CFFDData::DescribeMembers(IMemberVisitor& visitor) {
  visitor.BeginGroup(u"CFFDData Member");
  visitor.EnterGroup();
  visitor.MemberUInt(u"LastIndex", &LastIndex, true);
  visitor.BeginGroup(u"Bounding");
  visitor.EnterGroup();
  visitor.MemberFloat(u"Radius", &Bounding.Radius, false);
  visitor.MemberVector3(u"Center", &Bounding.Center.x, false);
  visitor.MemberVector3(u"Min", &Bounding.Min.x, false);
  visitor.MemberVector3(u"Max", &Bounding.Max.x, false);
  visitor.LeaveGroup();
  visitor.MemberInt(u"Lattice Width", &LatticeWidth, false);
  visitor.MemberInt(u"Lattice Height", &LatticeHeight, false);
  visitor.LeaveGroup();
  CDataControl::DescribeMembers(visitor);
}

std::uint64_t CFFDData::GetMemorySize() const {
  // A point is three floats, 12 bytes, so a lattice with four stored points adds 152 + 48 = 200.
  return CDataControl::GetMemorySize() + 152 + 12 * static_cast<std::uint64_t>(StoredPoints.size());
}

}  // namespace QV
