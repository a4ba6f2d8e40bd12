/*
 * Puts positions held by a control onto the geometry it controls. EvaluateRts marks the geometry
 * as a soft body, and EvaluateData hands it an updater that copies RealtimeLocalXYZ over its world
 * positions. In record mode EvaluateData just looks up the place in Time and applies nothing. Time
 * and LocalXYZ hold the recorded frames, matched by index, and go to the stream; the realtime
 * positions do not.
 */
#include "qv/physics/SoftBodyControl.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "qv/control/Keys.h"
#include "qv/control/Time.h"
#include "qv/object/ClassCreator.h"
#include "qv/object/CustomData.h"
#include "qv/persistence/StreamIo.h"
#include "qv/physics/PhysicsFields.h"
#include "qv/scene/Geometry.h"

namespace QV {

// Takes the realtime positions but not the frames in LocalXYZ. CopyTo does the reverse.
CPhysicsSoftControl::CPhysicsSoftControl(const CPhysicsSoftControl& other)
    : CDataControl(other), RecordMode(other.RecordMode), RealtimeLocalXYZ(other.RealtimeLocalXYZ) {}

Result CPhysicsSoftControl::CreateInstance(CPointer<CBase>& out) { return CreateObjectOf<CPhysicsSoftControl>(out); }

CGeometry* CPhysicsSoftControl::Geometry() const { return ObjectCast<CGeometry>(GetControlledObject()); }

QVTime CPhysicsSoftControl::GetLastKeyTime() const {
  if (Time.empty()) return 0;
  // Turns the recorded time into the caller's time, the inverse of the multiplication in
  // EvaluateData: 9600 at Frequency 2 gives 4800. Frequency must not be 0.
  return static_cast<QVTime>(std::lround(static_cast<double>(Time.back()) / Frequency));
}

Result CPhysicsSoftControl::EvaluateRts(QVTime time) {
  const Result base = CControl::EvaluateRts(time);
  if (Failed(base) || base == QV_NOTHING) return base;
  CGeometry* g = Geometry();
  if (g == nullptr) return QV_E_INVALID_ARG;
  g->SoftBodyFlag = true;
  return QV_OK;
}

Result CPhysicsSoftControl::EvaluateData(QVTime time) {
  CGeometry* g = Geometry();
  // Tested before the base class runs, so a missing geometry is an error even where the base would
  // have nothing to do.
  if (g == nullptr) return QV_E_INVALID_ARG;
  const Result base = CControl::EvaluateData(time);
  if (Failed(base) || base == QV_NOTHING) return base;
  if (!g->IsActive() || g->IsHide) return QV_NOTHING;
  if (RecordMode) {
    const QVTime local = static_cast<QVTime>(std::lround(static_cast<double>(time) * Frequency));
    if (Time.empty() || local < Time.front()) return QV_NOTHING;
    // LastIndex is signed and may be negative, while the search hint is unsigned; a negative value
    // starts the search at 0.
    std::uint32_t hint = static_cast<std::uint32_t>(std::max<std::int32_t>(LastIndex, 0));
    float f = 0.0f;
    std::uint64_t lo = 0, hi = 0;
    FindTimeIndexAtTime(local, Time, hint, f, lo, hi);
    LastIndex = static_cast<std::int32_t>(hint);
    g->MarkWorldXYZUpdated(true);
    g->ReCalculateNormal = true;
    // Recording: the recorded frames are not applied here.
    return QV_E_NOT_SUPPORTED;
  }
  if (RealtimeLocalXYZ.empty()) return QV_NOTHING;
  if (time <= 0 || g->WorldXYZ.size() == 0) return QV_OK;
  // The updater holds the control, so that it never runs on a destroyed
  // one, and copies only the positions both hold.
  CPointer<CPhysicsSoftControl> self(this);
  return g->AddUpdater([self, g]() -> Result {
    // The positions are read when the updater runs, not when it is queued. With 100 mesh vertices
    // and 80 realtime positions, the first 80 are overwritten and the last 20 stay.
    const std::size_t n = std::min(g->WorldXYZ.size(), self->RealtimeLocalXYZ.size());
    std::copy_n(self->RealtimeLocalXYZ.data(), n, g->WorldXYZ.GetData());
    // Marks the copied positions as current, so that code which tests IsWorldXYZUpdated does not
    // compute them again over the copy.
    g->MarkWorldXYZUpdated(true);
    g->ReCalculateNormal = true;
    return QV_OK;
  });
}

bool CPhysicsSoftControl::IsChangingAt(QVTime) {
  // The answer is false for every time, but asking has a side effect: it marks the geometry as
  // dynamic.
  if (CGeometry* g = Geometry()) g->IsDynamic = true;
  return false;
}

// ---------------------------------------------------------------- object protocol

Result CPhysicsSoftControl::RelinkByName(CBase* root) {
  if (root == nullptr) return QV_E_INVALID_ARG;
  return CControl::RelinkByName(root);
}

Result CPhysicsSoftControl::CopyTo(CBase* target, std::vector<CPointer<CBase>>& replaced) const {
  QV_TRY(CDataControl::CopyTo(target, replaced));
  auto* t = ObjectCast<CPhysicsSoftControl>(target);
  if (t == nullptr) return QV_E_BAD_DATA;
  t->RecordMode = RecordMode;
  // A copy onto itself has nothing left to do once the base has run.
  if (t == this) return QV_OK;
  try {
    t->Time = Time;
    t->LocalXYZ = LocalXYZ;
  } catch (const std::bad_alloc&) {
    return QV_E_OUT_OF_MEMORY;
  }
  return QV_OK;
}

QV_LOAD_PARTS(CPhysicsSoftControl, CDataControl)

Result CPhysicsSoftControl::LoadOwnPart(CIoStream& stream, CMemberLink&, std::int32_t version, bool legacy) {
  QV_TRY(ReadBool8(stream, RecordMode));
  QV_TRY(ReadCountedArray(stream, Time));
  // Records before 103 hold their times in an older unit, so they are converted right after
  // reading.
  if (version < 103)
    for (QVTime& t : Time) ConvertLegacyTimeToTicks(t);
  std::uint32_t m = 0;
  QV_TRY(ReadU32(stream, m));
  // Each list takes at least its 4-byte count, so a count the stream cannot hold is refused before
  // memory is set aside for it.
  QV_TRY(CheckStreamCount(stream, m, 4));
  LocalXYZ.assign(m, {});
  for (auto& list : LocalXYZ) QV_TRY(ReadCountedArray(stream, list));
  // Records of 1.1 and older end with data of an older layout, dropped.
  if (!legacy && version >= 102) return QV_OK;
  // The old tail is still read through, so that the stream ends up at the start of what follows
  // this record.
  std::vector<std::uint32_t> droppedList;
  std::uint32_t dropped = 0;
  QV_TRY(ReadCountedArray(stream, droppedList));
  QV_TRY(ReadU32(stream, dropped));
  // Legacy records before 101 have no pairs; in the others each pair takes 16 bytes, two 64-bit
  // values.
  if (legacy && version < 101) return QV_OK;
  std::uint64_t pairs = 0;
  QV_TRY(ReadU64(stream, pairs));
  QV_TRY(CheckStreamCount(stream, pairs, 16));
  for (std::uint64_t i = 0; i < pairs; ++i) {
    std::uint64_t id = 0, value = 0;
    QV_TRY(ReadU64(stream, id));
    QV_TRY(ReadU64(stream, value));
  }
  return QV_OK;
}

Result CPhysicsSoftControl::ResolveReferences(CIoStream& stream, CMemberLink& link) {
  const Result r = CDataControl::ResolveReferences(stream, link);
  return Failed(r) ? r : QV_OK;
}

Result CPhysicsSoftControl::Save(CIoStream& stream, CProgress* progress) const {
  QV_TRY(CDataControl::Save(stream, progress));
  // The order must match LoadOwnPart. The older tail is not written, since current records end
  // after the lists.
  QV_TRY(WriteBool8(stream, RecordMode));
  QV_TRY(WriteCountedArray(stream, Time));
  QV_TRY(WriteValue(stream, static_cast<std::uint32_t>(LocalXYZ.size())));
  for (const auto& list : LocalXYZ) QV_TRY(WriteCountedArray(stream, list));
  return QV_OK;
}

void CPhysicsSoftControl::DescribeMembers(IMemberVisitor& visitor) {
  visitor.BeginGroup(u"CPhysicsSoftControl Member");
  visitor.EnterGroup();
  visitor.MemberBool(u"Record Mode", &RecordMode, false);
  std::vector<CVector3<float>> none;
  for (std::size_t i = 0; i < Time.size(); ++i) {
    visitor.BeginListItem(static_cast<std::int32_t>(i));
    visitor.EnterGroup();
    visitor.MemberInt(u"Time", &Time[i], false);
    // A time without a list of its own is shown with an empty one, so the two arrays may differ in
    // length.
    DescribePointList(visitor, u"LocalXYZ", i < LocalXYZ.size() ? LocalXYZ[i] : none, false);
    visitor.LeaveGroup();
  }
  visitor.BeginGroup(u"Update Data");
  visitor.EnterGroup();
  DescribePointList(visitor, u"Realtime Local XYZ", RealtimeLocalXYZ, true);
  visitor.LeaveGroup();
  visitor.MemberInt(u"Last Index", &LastIndex, true);
  visitor.LeaveGroup();
  CDataControl::DescribeMembers(visitor);
}

std::uint64_t CPhysicsSoftControl::GetMemorySize() const {
  std::uint64_t n = CDataControl::GetMemorySize() + 88;
  // A position counts as 12 bytes, three floats: two frames of 100 vertices add 2400.
  for (const auto& list : LocalXYZ) n += 12 * list.size();
  return n;
}

}  // namespace QV
