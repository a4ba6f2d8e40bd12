/*
 * Carries a map from names to offsets (a rotation and a translation), plus a few defaults, through
 * copying, loading, saving and member reports. Both load forms end in LoadOwnPart, which reads the
 * map through ReadOffsets and then the members the stored version holds. Save writes the newest
 * layout only, so its order of writes has to match what LoadOwnPart reads for version 206.
 */
#include "qv/object/AccData.h"
#include "qv/object/Protocol.h"

#include "qv/object/Catalogue.h"
#include "qv/persistence/StreamIo.h"

namespace QV {

CAccData::CAccData(const CAccData& other)
    : CCustomData(other),
      OffsetMap(other.OffsetMap),
      DefBoneName(other.DefBoneName),
      DefaultBoneId(other.DefaultBoneId),
      ActiveIdleMotion(other.ActiveIdleMotion),
      SecondaryName(other.SecondaryName),
      SecondaryValue(other.SecondaryValue) {}

Result CAccData::CopyTo(CBase* target, std::vector<CPointer<CBase>>& replaced) const {
  QV_TRY(CCustomData::CopyTo(target, replaced));
  auto* t = ObjectCast<CAccData>(target);
  if (!t) return QV_E_INVALID_ARG;
  // Copying onto itself skips the map and the strings.
  if (t != this) {
    t->OffsetMap = OffsetMap;
    t->DefBoneName = DefBoneName;
    t->SecondaryName = SecondaryName;
  }
  t->DefaultBoneId = DefaultBoneId;
  t->SecondaryValue = SecondaryValue;
  return QV_OK;  // ActiveIdleMotion stays the target's
}

Result CAccData::ReadOffsets(CIoStream& stream, bool legacyRotationOrder) {
  std::uint32_t count = 0;
  QV_TRY(ReadU32(stream, count));
  std::vector<CAccOffset> offsets;
  QV_TRY(ReadArray(stream, offsets, count));
  // Each line reads a slot not yet overwritten, so the shift must run upward with w saved first:
  // stored (1, 0, 0, 0) becomes (0, 0, 0, 1).
  if (legacyRotationOrder)
    for (CAccOffset& o : offsets) {
      // Stored as w, x, y, z.
      const float w = o.Rotation[0];
      o.Rotation[0] = o.Rotation[1];
      o.Rotation[1] = o.Rotation[2];
      o.Rotation[2] = o.Rotation[3];
      o.Rotation[3] = w;
    }
  OffsetMap.clear();
  // Names follow the whole offset array and pair with it by position; for a repeated name the last
  // offset wins.
  for (std::uint32_t i = 0; i < count; ++i) {
    WString name;
    QV_TRY(ReadWString(stream, name));
    OffsetMap[name] = offsets[i];
  }
  return QV_OK;
}

QV_LOAD_PARTS(CAccData, CCustomData)

Result CAccData::LoadOwnPart(CIoStream& stream, CMemberLink&, std::int32_t v, bool legacy) {
  // Version limits bind only the legacy form: legacy 204 leaves DefaultBoneId as it was, while the
  // newer form reads it at any version.
  const auto since = [&](std::int32_t version) { return !legacy || v >= version; };
  QV_TRY(ReadOffsets(stream, legacy && v < 204));
  if (since(201)) QV_TRY(ReadWString(stream, DefBoneName));
  if (since(202)) {
    QV_TRY(ReadBool8(stream, ActiveIdleMotion));
    // The byte is still read to keep the stream in step, but legacy 202 ends up true whatever it
    // held.
    if (legacy && v < 203) ActiveIdleMotion = true;
  }
  if (since(205)) QV_TRY(ReadI32(stream, DefaultBoneId));
  if (!legacy && v >= 206) {
    QV_TRY(ReadWString(stream, SecondaryName));
    QV_TRY(ReadI32(stream, SecondaryValue));
  }
  return QV_OK;
}

Result CAccData::CollectForSave(CIoStream& stream, void* context) {
  const Result r = CCustomData::CollectForSave(stream, context);
  // Failures and QV_NOTHING pass through; other results become QV_OK.
  return Failed(r) || r == QV_NOTHING ? r : QV_OK;
}

Result CAccData::Save(CIoStream& stream, CProgress* progress) const {
  QV_TRY(CCustomData::Save(stream, progress));
  QV_TRY(WriteValue(stream, static_cast<std::uint32_t>(OffsetMap.size())));
  // Two passes over the unchanged map give the same order, which is what pairs offset i with name
  // i on reading.
  for (const auto& [name, offset] : OffsetMap) QV_TRY(WriteValue(stream, offset));
  for (const auto& [name, offset] : OffsetMap) QV_TRY(WriteWString(stream, name));
  QV_TRY(WriteWString(stream, DefBoneName));
  QV_TRY(WriteBool8(stream, ActiveIdleMotion));
  QV_TRY(WriteValue(stream, DefaultBoneId));
  QV_TRY(WriteWString(stream, SecondaryName));
  return WriteValue(stream, SecondaryValue);
}

void CAccData::DescribeMembers(IMemberVisitor& v) {
  v.BeginGroup(u"CAccData Member");
  v.EnterGroup();
  v.MemberBool(u"ActiveIdleMotion", &ActiveIdleMotion, false);
  v.MemberString(u"DefBoneName", &DefBoneName, false);
  v.BeginGroup(u"OffsetMap");
  v.EnterGroup();
  for (auto& [name, offset] : OffsetMap) {
    // The key serves only as a title; the offset is edited in place.
    v.BeginGroup(name);
    v.EnterGroup();
    v.MemberQuaternion(u"Rotation", offset.Rotation, false);
    v.MemberVector3(u"Translate", offset.Translate, false);
    v.LeaveGroup();
  }
  v.LeaveGroup();
  v.LeaveGroup();
  CCustomData::DescribeMembers(v);
}

std::uint64_t CAccData::GetMemorySize() const {
  std::uint64_t n = CCustomData::GetMemorySize() + 100 + 2 * DefBoneName.size();
  // A five-character name adds 28 + 10 = 38.
  for (const auto& [name, offset] : OffsetMap) n += 28 + 2 * name.size();
  return n;
}

}  // namespace QV
