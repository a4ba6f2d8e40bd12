/*
 * Closes the eyelids of a mesh by snapping upper lid vertices onto their lower partners.
 * EvaluateData turns the time into a weight and posts an updater to the mesh; that updater runs
 * SnapEyelids on the world vertices and flags the normals for recalculation. The two index lists
 * run side by side: entry i of the upper list is the partner of entry i of the lower one, and the
 * size of MorphOffset says how many pairs are handled. The remaining methods copy, load, save and
 * describe these lists.
 */
#include "qv/vector2d/BlinkMorphControl.h"

#include <algorithm>
#include <mutex>
#include <new>

#include "qv/control/Keys.h"
#include "qv/object/ClassCreator.h"
#include "qv/object/MemberVisitor.h"
#include "qv/persistence/StreamIo.h"
#include "qv/scene/Geometry.h"

namespace QV {

Result CBlinkMorphControl::CreateInstance(CPointer<CBase>& out) { return CreateObjectOf<CBlinkMorphControl>(out); }

// Drops the old offsets and starts again with zero vectors. Because the list is cleared first,
// running out of memory leaves a quantity of 0 rather than the former one.
Result CBlinkMorphControl::SetMorphQuantity(std::uint32_t count) {
  MorphOffset.clear();
  try {
    MorphOffset.assign(count, CVector3<float>(0.0f, 0.0f, 0.0f));
  } catch (const std::bad_alloc&) {
    return QV_E_OUT_OF_MEMORY;
  }
  return QV_OK;
}

// ---------------------------------------------------------------- evaluation

bool CBlinkMorphControl::PairsFit(std::uint64_t vertexCount) const {
  // The reference pair has to exist even when MorphOffset is empty, since SnapEyelids reads it
  // before it looks at the quantity.
  const std::size_t pairs = std::max<std::size_t>(kReferencePair + 1, MorphOffset.size());
  if (UpGroupVertexIndexs.size() < pairs || DownGroupVertexIndexs.size() < pairs) return false;
  // The sign is tested before the cast: -1 would otherwise turn into a huge unsigned number.
  auto inside = [&](std::int32_t v) { return v >= 0 && static_cast<std::uint64_t>(v) < vertexCount; };
  for (std::size_t i = 0; i < pairs; ++i)
    if (!inside(UpGroupVertexIndexs[i]) || !inside(DownGroupVertexIndexs[i])) return false;
  return true;
}

// Changes nothing and answers false when the pairs do not fit. Otherwise the weight only decides
// whether the lids are forced shut; below 1 the vertices stay put, except those of the upper lid
// that have passed their partner.
bool CBlinkMorphControl::SnapEyelids(CBuffer<CVector3<float>>& p, float weight) const {
  if (!PairsFit(p.GetCount())) return false;
  auto at = [&](std::int32_t v) -> CVector3<float>& { return p[static_cast<std::size_t>(v)]; };
  const CVector3<float> up = at(UpGroupVertexIndexs[kReferencePair]);
  const CVector3<float> down = at(DownGroupVertexIndexs[kReferencePair]);
  const CVector3<float> d(down.x - up.x, down.y - up.y, down.z - up.z);
  const float shut = d.x * d.x + d.y * d.y + d.z * d.z;
  const std::size_t pairs = MorphOffset.size();
  // 0.001 is compared with the squared distance of the reference pair, so the lids count as shut
  // from about 0.032 units apart. It also keeps a near-zero d out of the direction test below.
  if (weight == 1.0f || static_cast<double>(shut) < 0.001) {
    for (std::size_t i = 0; i < pairs; ++i) at(UpGroupVertexIndexs[i]) = at(DownGroupVertexIndexs[i]);
    return true;
  }
  for (std::size_t i = 0; i < pairs; ++i) {
    if (i == kReferencePair) continue;
    const CVector3<float>& a = at(UpGroupVertexIndexs[i]);
    const CVector3<float>& b = at(DownGroupVertexIndexs[i]);
    // The sign tells whether the pair still points the way the reference pair does. With d = (0,
    // -1, 0), an upper vertex at y = 0.2 and its partner at y = 0.3 give -1 * 0.1 = -0.1: the
    // upper one has slipped below the lower one and is put onto it.
    const float along = d.x * (b.x - a.x) + d.y * (b.y - a.y) + d.z * (b.z - a.z);
    if (along < 0.0f) at(UpGroupVertexIndexs[i]) = b;
  }
  return true;
}

Result CBlinkMorphControl::EvaluateData(QVTime time) {
  const Result base = CDataControl::EvaluateData(time);
  if (Failed(base) || base == QV_NOTHING) return base;
  if (GetControlledObject() == nullptr) return QV_E_INVALID_ARG;
  if (WeightTime.empty()) return QV_OK;
  auto* mesh = ObjectCast<CGeometry>(GetControlledObject());
  if (mesh == nullptr) return QV_E_INVALID_ARG;
  if (!mesh->IsActive() || mesh->IsHide) return QV_NOTHING;
  if (mesh->SoftBodyFlag && !mesh->ClothSimulating) return QV_NOTHING;
  float f = 0.0f;
  std::uint64_t lo = 0, hi = 0;
  FindTimeIndexAtTime(time, WeightTime, LastIndex, f, lo, hi);
  // The easing of the later key between two keys, of the key itself on one.
  const std::uint64_t u = (f == 0.0f && time == WeightTime[lo]) ? lo : hi;
  // A key without an entry in TransitionType is eased as TT_NONE, so a short list is no error.
  const std::int32_t type = u < TransitionType.size() ? TransitionType[u] : TT_NONE;
  const float w = EvaluateTransitionCurve(f, type, 50.0f);
  // Pair lists that do not fit the vertices would move vertices that are
  // not there: nothing is posted.
  if (!PairsFit(mesh->WorldXYZ.GetCount())) return QV_E_BAD_DATA;
  // The closure holds its own pointer to the control, and SnapEyelids tests the pairs again inside
  // it, because WorldXYZ may have another size by the time the updater runs.
  CPointer<CBlinkMorphControl> self(this);
  return mesh->AddUpdater([self, mesh, w] {
    if (!self->SnapEyelids(mesh->WorldXYZ, w)) return QV_E_BAD_DATA;
    mesh->ReCalculateNormal = true;
    mesh->MarkWorldXYZUpdated(true);
    return QV_OK;
  });
}

// ---------------------------------------------------------------- object protocol

Result CBlinkMorphControl::CopyTo(CBase* target, std::vector<CPointer<CBase>>& displaced) const {
  // The class test first: the base parts would bind another class's object.
  auto* t = ObjectCast<CBlinkMorphControl>(target);
  if (t == nullptr) return QV_E_BAD_DATA;
  QV_TRY(CDataControl::CopyTo(target, displaced));
  if (t == this) return QV_OK;
  try {
    t->MorphOffset = MorphOffset;
    t->WeightData = WeightData;
    t->WeightTime = WeightTime;
    t->TransitionType = TransitionType;
    t->UpGroupVertexIndexs = UpGroupVertexIndexs;
    t->DownGroupVertexIndexs = DownGroupVertexIndexs;
  } catch (const std::bad_alloc&) {
    // With no offsets left, SnapEyelids has no pairs to move on a target whose lists were copied
    // only in part.
    t->MorphOffset.clear();
    return QV_E_OUT_OF_MEMORY;
  }
  t->LastIndex = LastIndex;
  return QV_OK;
}

QV_LOAD_PARTS(CBlinkMorphControl, CDataControl)

Result CBlinkMorphControl::LoadOwnPart(CIoStream& stream, CMemberLink&, std::int32_t v, bool) {
  // The fields are read in the order Save writes them. A count of 0 leaves MorphOffset as it is,
  // and a failed read does too, since the array goes into a local vector first.
  std::uint32_t n = 0;
  QV_TRY(ReadU32(stream, n));
  if (n != 0) {
    std::vector<CVector3<float>> offsets;
    QV_TRY(ReadArray(stream, offsets, n));
    MorphOffset = std::move(offsets);
  }
  QV_TRY(StreamReadKeyTimes(stream, v, WeightTime, 1, 0));
  // Key times stored before class version 101 are in an older unit and are converted in place.
  if (v < 101)
    for (QVTime& t : WeightTime) ConvertLegacyTimeToTicks(t);
  QV_TRY(ReadCountedArrayOrKeep(stream, WeightData));
  QV_TRY(ReadCountedArrayOrKeep(stream, UpGroupVertexIndexs));
  QV_TRY(ReadCountedArrayOrKeep(stream, DownGroupVertexIndexs));
  return ReadCountedArray(stream, TransitionType);
}

Result CBlinkMorphControl::Save(CIoStream& stream, CProgress* progress) const {
  QV_TRY(CDataControl::Save(stream, progress));
  QV_TRY(WriteValue(stream, GetMorphQuantity()));
  if (!MorphOffset.empty()) QV_TRY(stream.Write(MorphOffset.data(), MorphOffset.size() * sizeof(CVector3<float>)));
  QV_TRY(StreamWriteKeyTimes(stream, WeightTime));
  QV_TRY(WriteCountedArray(stream, WeightData));
  QV_TRY(WriteCountedArray(stream, UpGroupVertexIndexs));
  QV_TRY(WriteCountedArray(stream, DownGroupVertexIndexs));
  return WriteCountedArray(stream, TransitionType);
}

void CBlinkMorphControl::DescribeMembers(IMemberVisitor& visitor) {
  static const WString kTypes[6] = {u"TT_LINEAR", u"TT_STEP", u"TT_EASE_OUT", u"TT_EASE_IN", u"TT_EASE_OUT_IN",
                                    u"TT_EASE_IN_OUT"};
  visitor.BeginGroup(u"CBlinkMorphControl Members");
  visitor.EnterGroup();
  // The quantity is derived from MorphOffset, so the visitor gets a local copy.
  std::uint32_t quantity = GetMorphQuantity();
  visitor.MemberUInt(u"Morph Quantity", &quantity, true);
  visitor.MemberUInt(u"Last Index", &LastIndex, true);
  visitor.BeginList(u"Morph Offset", static_cast<std::int32_t>(MorphOffset.size()));
  visitor.EnterGroup();
  for (std::size_t i = 0; i < MorphOffset.size(); ++i) {
    visitor.BeginListItem(static_cast<std::int32_t>(i));
    visitor.MemberVector3(u"", &MorphOffset[i].x, true);
  }
  visitor.LeaveGroup();
  visitor.BeginGroup(u"Runtime Data");
  visitor.EnterGroup();
  for (std::size_t i = 0; i < WeightTime.size(); ++i) {
    visitor.BeginListItem(static_cast<std::int32_t>(i));
    visitor.EnterGroup();
    visitor.MemberInt(u"Weight Time", &WeightTime[i], false);
    if (i < WeightData.size()) visitor.MemberFloat(u"Weight Data", &WeightData[i], false);
    if (i < TransitionType.size()) {
      // Negative types have no name in kTypes, which starts at 0, so they are shown as text
      // instead of being looked up.
      if (TransitionType[i] < 0)
        visitor.MemberText(u"Transition Type", u"TT_NONE");
      else
        visitor.MemberEnum(u"Transition Type", &TransitionType[i], kTypes, 6, false);
    }
    if (i < UpGroupVertexIndexs.size()) visitor.MemberInt(u"UpGroupVertexIndexs", &UpGroupVertexIndexs[i], false);
    if (i < DownGroupVertexIndexs.size())
      visitor.MemberInt(u"DownGroupVertexIndexs", &DownGroupVertexIndexs[i], false);
    visitor.LeaveGroup();
  }
  visitor.LeaveGroup();
  visitor.LeaveGroup();
  CDataControl::DescribeMembers(visitor);
}

std::uint64_t CBlinkMorphControl::GetMemorySize() const {
  const std::uint64_t entries = WeightTime.size() + WeightData.size() + TransitionType.size() +
                                UpGroupVertexIndexs.size() + DownGroupVertexIndexs.size();
  // Lists count by their entries: 12 bytes for an offset of three floats, 4 for an entry of the
  // other five. Two offsets and 13 other entries add 24 + 52 = 76 bytes to the fixed part.
  return CDataControl::GetMemorySize() + 204 + 12 * MorphOffset.size() + 4 * entries;
}

void RegisterBlinkMorphControlClass() {
  static std::once_flag once;
  // Repeated calls register the class once, also when they come from several threads.
  std::call_once(once, [] { ProvideAndRegisterClassCreators({{"CBlinkMorphControl", &CBlinkMorphControl::CreateInstance}}); });
}

}  // namespace QV
