/*
 * Adds a keyed, weighted set of per-vertex offsets to the mesh that the control drives. Evaluation
 * turns the time into a weight, then queues an updater on the mesh which later adds each offset
 * times that weight to WorldXYZ. The offsets and their count change together through
 * SetOffsetCount, which copying and loading both use. Key times and weights are parallel lists,
 * and loading makes their lengths agree.
 */
#include "qv/facial/MorphControl.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "qv/character/CustomDataIo.h"
#include "qv/control/Keys.h"
#include "qv/object/ClassCreator.h"
#include "qv/object/MemberVisitor.h"
#include "qv/persistence/StreamIo.h"

namespace QV {

CMorphControl::CMorphControl(const CMorphControl& other)
    : CDataControl(other), WeightData(other.WeightData), WeightTime(other.WeightTime) {
  // If the offsets cannot be allocated, the copy is left with a MorphQuantity of 0; Clone compares
  // the counts to detect this.
  if (other.MorphQuantity != 0 && SetOffsetCount(other.MorphQuantity) == QV_OK)
    std::copy(other.MorphOffset.GetData(), other.MorphOffset.GetData() + MorphQuantity, MorphOffset.GetData());
}

Result CMorphControl::CreateInstance(CPointer<CBase>& out) { return CreateObjectOf<CMorphControl>(out); }

Result CMorphControl::SetOffsetCount(std::uint32_t n) {
  // The count drops to 0 before allocating, so a failed Assign never leaves MorphQuantity larger
  // than the buffer.
  MorphOffset.Clear();
  MorphQuantity = 0;
  if (n == 0) return QV_OK;
  QV_TRY(MorphOffset.Assign(n, nullptr));
  MorphQuantity = n;
  return QV_OK;
}

// Linear blend of the two keys around t: weights 0.2 and 0.6 with f 0.25 give 0.3. The size check
// keeps lo and hi inside WeightData; without keys the weight is 0.
float CMorphControl::WeightAt(QVTime t) {
  if (WeightTime.empty() || WeightData.size() < WeightTime.size()) return 0.0f;
  float f = 0.0f;
  std::uint64_t lo = 0, hi = 0;
  FindTimeIndexAtTime(t, WeightTime, LastIndex, f, lo, hi);
  return (WeightData[hi] - WeightData[lo]) * f + WeightData[lo];
}

bool CMorphControl::AddWeighted(CBuffer<CVector3<float>>& positions, float w, const CMatrix4<float>* world) const {
  if (positions.GetCount() < MorphQuantity) return false;
  CMatrix4<float> turn;
  if (world != nullptr) {
    turn = *world;
    // Offsets are directions, so only the rotation and scale may act on them. With a translation
    // of (10, 0, 0) kept, an offset of (1, 0, 0) would become (11, 0, 0).
    turn.SetTranslation({0, 0, 0});
  }
  for (std::uint32_t v = 0; v < MorphQuantity; ++v) {
    const CVector3<float> o = world != nullptr ? turn.TransformCoord(MorphOffset[v]) : MorphOffset[v];
    positions[v] = {positions[v].x + w * o.x, positions[v].y + w * o.y, positions[v].z + w * o.z};
  }
  return true;
}

Result CMorphControl::EvaluateData(QVTime time) {
  const Result base = CDataControl::EvaluateData(time);
  if (Failed(base) || base == QV_NOTHING) return base;
  auto* mesh = ObjectCast<CGeometry>(GetControlledObject());
  if (mesh == nullptr) return QV_E_INVALID_ARG;
  if (WeightTime.empty()) return QV_OK;
  // A hidden or inactive mesh is skipped unless an update is forced; a soft body is skipped unless
  // its cloth is simulating.
  const bool shown = (mesh->IsActive() && !mesh->IsHide) || CGeometry::IsForceGeometryUpdate();
  if (!shown || !(mesh->ClothSimulating || !mesh->SoftBodyFlag)) return QV_NOTHING;
  // Keys are looked up in scaled time: time 100 at Frequency 0.5 reads the keys at 50.
  const QVTime t = static_cast<QVTime>(std::lround(static_cast<float>(time) * Frequency));
  const float w = WeightAt(t);
  if (w == 0.0f) return QV_NOTHING;
  // The updater holds its own pointer to the control, as it reads MorphOffset when it runs; the
  // weight is already fixed here.
  CPointer<CMorphControl> self(this);
  return mesh->AddUpdater([self, mesh, w] {
    // Offsets are turned by the world matrix only if WorldXYZ already holds world positions;
    // otherwise they are added as stored.
    const CMatrix4<float> world = mesh->WorldMatrix;
    if (self->AddWeighted(mesh->WorldXYZ, w, mesh->IsWorldXYZUpdated() ? &world : nullptr))
      mesh->ReCalculateNormal = true;
    return QV_OK;
  });
}

Result CMorphControl::Clone(CPointer<CBase>& out) const {
  try {
    CPointer<CMorphControl> copy(new CMorphControl(*this));
    if (copy->MorphQuantity != MorphQuantity) return QV_E_OUT_OF_MEMORY;
    out = copy.Get();
    return copy->SyncFrom(this);
  } catch (const std::bad_alloc&) {
    return QV_E_OUT_OF_MEMORY;
  }
}

Result CMorphControl::CopyTo(CBase* target, std::vector<CPointer<CBase>>& displaced) const {
  QV_TRY(CDataControl::CopyTo(target, displaced));
  auto* t = ObjectCast<CMorphControl>(target);
  if (t == nullptr) return QV_E_BAD_DATA;
  // Copying onto itself must stop here, since SetOffsetCount would clear the very offsets about to
  // be copied.
  if (t == this) return QV_OK;
  QV_TRY(t->SetOffsetCount(MorphQuantity));
  if (MorphQuantity != 0) std::copy(MorphOffset.GetData(), MorphOffset.GetData() + MorphQuantity, t->MorphOffset.GetData());
  t->LastIndex = LastIndex;
  t->WeightData = WeightData;
  t->WeightTime = WeightTime;
  return QV_OK;
}

QV_LOAD_PARTS(CMorphControl, CDataControl)

Result CMorphControl::LoadOwnPart(CIoStream& stream, CMemberLink&, std::int32_t v, bool legacy) {
  std::uint32_t n = 0;
  QV_TRY(ReadU32(stream, n));
  if (n != 0) {
    // Each offset takes 12 bytes, three floats, and the count is checked against the stream before
    // memory is taken for it.
    QV_TRY(CheckStreamCount(stream, n, 12));
    QV_TRY(SetOffsetCount(n));
    QV_TRY(stream.Read(MorphOffset.GetData(), std::uint64_t(n) * 12, std::uint64_t(n) * 12));
  }
  QV_TRY(StreamReadFloatVector(stream, WeightData));
  QV_TRY(StreamReadKeyTimes(stream, v, WeightTime, 2, 2));
  // The shift is in the stored time unit, so it must come before the tick conversion below, which
  // these versions also go through.
  if (legacy && v <= 200) {
    const QVTime shift = static_cast<QVTime>(std::lround(Weight));
    for (QVTime& t : WeightTime) t -= shift;
  }
  if (v < 203)
    for (QVTime& t : WeightTime) ConvertLegacyTimeToTicks(t);
  // A key is a time and a weight: lists of other lengths are made to agree
  // (missing weights are 0).
  WeightData.resize(WeightTime.size(), 0.0f);
  return QV_OK;
}

Result CMorphControl::Save(CIoStream& stream, CProgress* progress) const {
  QV_TRY(CDataControl::Save(stream, progress));
  // LoadOwnPart reads in this same order: offsets, weights, key times. Change both together.
  QV_TRY(WriteValue(stream, MorphQuantity));
  if (MorphQuantity != 0) QV_TRY(stream.Write(MorphOffset.GetData(), std::uint64_t(MorphQuantity) * 12));
  QV_TRY(WriteValue(stream, static_cast<std::uint32_t>(WeightData.size())));
  for (float w : WeightData) QV_TRY(WriteValue(stream, w));
  return StreamWriteKeyTimes(stream, WeightTime);
}

void CMorphControl::DescribeMembers(IMemberVisitor& visitor) {
  visitor.BeginGroup(u"CMorphControl Member");
  visitor.EnterGroup();
  visitor.MemberUInt(u"LastIndex", &LastIndex, true);
  visitor.MemberUInt(u"Morph Quantity", &MorphQuantity, true);
  // The visitor sees a local copy of the first offset, so a write through this pointer does not
  // reach MorphOffset.
  CVector3<float> first = MorphQuantity != 0 ? MorphOffset[0] : CVector3<float>();
  visitor.MemberVector3(u"Morph Offset", &first.x, true);
  // The shorter list sets the number of keys shown, so neither list is indexed past its end.
  const std::size_t keys = std::min(WeightTime.size(), WeightData.size());
  for (std::size_t k = 0; k < keys; ++k) {
    visitor.BeginListItem(static_cast<std::int32_t>(k));
    visitor.EnterGroup();
    visitor.MemberInt(u"WeightTime", &WeightTime[k], false);
    visitor.MemberFloat(u"WeightData", &WeightData[k], false);
    visitor.LeaveGroup();
  }
  visitor.LeaveGroup();
  CDataControl::DescribeMembers(visitor);
}

std::uint64_t CMorphControl::GetMemorySize() const {
  return CDataControl::GetMemorySize() + 64 + std::uint64_t(MorphQuantity) * 12 + WeightData.size() * 4 +
         WeightTime.size() * 4;
}

}  // namespace QV
