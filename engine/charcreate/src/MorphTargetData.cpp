/*
 * Keeps a list of morph weight rows, one per added target, and carries it through copy, load, save
 * and member reports. AddTargetWeights is the guarded way in: it ties the row length to the
 * morpher's base count. The stored form is a row count followed by counted float arrays, after the
 * CCustomData part.
 */
#include "qv/charcreate/MorphTargetData.h"

#include <string>

#include "qv/facial/MorpherControl.h"
#include "qv/object/ClassCreator.h"
#include "qv/object/MemberVisitor.h"
#include "qv/persistence/StreamIo.h"

namespace QV {

Result CMorphTargetData::CreateInstance(CPointer<CBase>& out) { return CreateObjectOf<CMorphTargetData>(out); }

Result CMorphTargetData::AddTargetWeights(const CMorpherControl& morpher, const std::vector<float>& weights) {
  const std::size_t n = morpher.GetMorphBaseCount();
  // The first row stands for the rest when lengths are compared. With 3 morph bases, 3 weights are
  // accepted into an empty list but refused if the first row holds 4.
  if (weights.size() != n || (!WeightData.empty() && WeightData.front().size() != n)) return QV_E_INVALID_ARG;
  WeightData.push_back(weights);
  SetModified(true);
  return QV_OK;
}

Result CMorphTargetData::Clone(CPointer<CBase>& out) const { return CloneByCopy(*this, out); }

Result CMorphTargetData::CopyTo(CBase* target, std::vector<CPointer<CBase>>& displaced) const {
  QV_TRY(CCustomData::CopyTo(target, displaced));
  auto* t = ObjectCast<CMorphTargetData>(target);
  if (t == nullptr) return QV_E_INVALID_ARG;
  if (t != this) t->WeightData = WeightData;
  return QV_OK;
}

QV_LOAD_PARTS(CMorphTargetData, CCustomData)

Result CMorphTargetData::LoadOwnPart(CIoStream& stream, CMemberLink&, std::int32_t, bool) {
  std::uint32_t count = 0;
  QV_TRY(ReadU32(stream, count));
  // A stored count of 0 returns before the resize, so rows already held stay.
  if (count == 0) return QV_OK;
  // Even an empty row takes 4 bytes for its count, so too large a count is refused before memory
  // is taken.
  QV_TRY(CheckStreamCount(stream, count, 4));
  WeightData.resize(count);
  for (auto& list : WeightData) QV_TRY(ReadCountedArrayOrKeep(stream, list));
  return QV_OK;
}

Result CMorphTargetData::Save(CIoStream& stream, CProgress* progress) const {
  QV_TRY(CCustomData::Save(stream, progress));
  QV_TRY(WriteValue(stream, static_cast<std::uint32_t>(WeightData.size())));
  for (const auto& list : WeightData) QV_TRY(WriteCountedArray(stream, list));
  return QV_OK;
}

void CMorphTargetData::DescribeMembers(IMemberVisitor& visitor) {
  visitor.BeginGroup(u"CMorphTargetData Member");
  visitor.EnterGroup();
  visitor.BeginGroup(u"WeightData");
  for (std::size_t i = 0; i < WeightData.size(); ++i) {
    visitor.EnterGroup();
    const std::string n = std::to_string(i);
    visitor.BeginGroup(u"Target Morph " + WString(n.begin(), n.end()));
    for (float& w : WeightData[i]) visitor.MemberFloat(u"Weight", &w, false);
    visitor.LeaveGroup();
  }
  visitor.LeaveGroup();
  CCustomData::DescribeMembers(visitor);
}

// Two rows of 3 weights add 24 + 2 * (24 + 12) = 96 bytes.
std::uint64_t CMorphTargetData::GetMemorySize() const {
  std::uint64_t bytes = 24;
  for (const auto& list : WeightData) bytes += 24 + list.size() * 4;
  return CCustomData::GetMemorySize() + bytes;
}

}  // namespace QV
