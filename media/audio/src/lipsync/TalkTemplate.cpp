/*
 * Stores a talking head's pose template, made of weight lists and three vectors, and a collection
 * that holds such templates. Save writes a single current layout, while LoadOwnPart also takes
 * older ones and converts them, so the two must keep the same field order. After a load, Head and
 * Jaw are in the current units whichever layout they came from.
 */
#include "qv/audio/TalkTemplate.h"

#include "qv/object/ClassCreator.h"
#include "qv/object/MemberReports.h"

namespace QV {

namespace {

// Templates of class version 1.0 stored the head and jaw turns in radians
// about other zero points, with the jaw's y and z crosswise.
constexpr float kDegreesPerRadian = 57.295776f;
constexpr float kTurnScale = 1.0f / 128.0f;

// Turns radians into degrees, shifts the zero point and scales by 1/128. An x of about 1.5748 is
// 90.228 degrees and becomes 0; an x of 0 becomes about -0.705.
CVector3<float> ConvertedTurn(const CVector3<float>& v) {
  return {(kDegreesPerRadian * v.x - 90.228f) * kTurnScale, (kDegreesPerRadian * v.y + 90.604f) * kTurnScale,
          (kDegreesPerRadian * v.z + 89.9f) * kTurnScale};
}

}  // namespace

Result CTalkTemplate::CreateInstance(CPointer<CBase>& out) { return CreateObjectOf<CTalkTemplate>(out); }

Result CTalkTemplate::CopyTo(CBase* target, std::vector<CPointer<CBase>>& displaced) const {
  QV_TRY(CCustomData::CopyTo(target, displaced));
  auto* t = ObjectCast<CTalkTemplate>(target);
  if (t == nullptr) return QV_E_BAD_DATA;
  if (t == this) return QV_OK;
  t->MorphWeight = MorphWeight;
  t->CustomWeight = CustomWeight;
  t->Head = Head;
  t->Jaw = Jaw;
  t->JawMove = JawMove;
  return QV_OK;
}

QV_LOAD_PARTS(CTalkTemplate, CCustomData)

Result CTalkTemplate::LoadOwnPart(CIoStream& stream, CMemberLink&, std::int32_t version, bool legacy) {
  QV_TRY(ReadCountedArray(stream, MorphWeight));
  QV_TRY(ReadValue(stream, Head));
  QV_TRY(ReadValue(stream, Jaw));
  // The version counts only for legacy streams. A legacy part below 101 holds no JawMove, so that
  // member keeps its value and the turns are converted instead.
  if (!legacy || version >= 101) {
    QV_TRY(ReadValue(stream, JawMove));
  } else {
    Head = ConvertedTurn(Head);
    const CVector3<float> jaw = ConvertedTurn(Jaw);
    // The swap follows the conversion because each offset belongs to the stored position: the
    // stored y gets +90.604 and then lands in z.
    Jaw = {jaw.x, jaw.z, jaw.y};
  }
  if (!legacy || version >= 102) QV_TRY(ReadCountedArray(stream, CustomWeight));
  return QV_OK;
}

Result CTalkTemplate::Save(CIoStream& stream, CProgress* progress) const {
  QV_TRY(CCustomData::Save(stream, progress));
  QV_TRY(WriteCountedArray(stream, MorphWeight));
  QV_TRY(WriteValue(stream, Head));
  QV_TRY(WriteValue(stream, Jaw));
  QV_TRY(WriteValue(stream, JawMove));
  return WriteCountedArray(stream, CustomWeight);
}

void CTalkTemplate::DescribeMembers(IMemberVisitor& visitor) {
  visitor.BeginGroup(u"CTalkTemplate Member");
  visitor.EnterGroup();
  ReportNumberList(visitor, u"MorphWeight", MorphWeight);
  ReportNumberList(visitor, u"CustomWeight", CustomWeight);
  visitor.MemberVector3(u"Head", &Head.x, false);
  visitor.MemberVector3(u"Jaw", &Jaw.x, false);
  visitor.MemberVector3(u"JawMove", &JawMove.x, false);
  visitor.LeaveGroup();
  CCustomData::DescribeMembers(visitor);
}

std::uint64_t CTalkTemplate::GetMemorySize() const {
  // Each weight counts four bytes: 10 morph and 6 custom weights add 84 + 64 = 148 to the base
  // figure.
  return CCustomData::GetMemorySize() + 84 + 4 * (MorphWeight.size() + CustomWeight.size());
}

// ---------------------------------------------------------------- collection

Result CTalkTemplateCollection::CreateInstance(CPointer<CBase>& out) {
  return CreateObjectOf<CTalkTemplateCollection>(out);
}

QV_LOAD_PARTS(CTalkTemplateCollection, CCustomData)

Result CTalkTemplateCollection::LoadOwnPart(CIoStream& stream, CMemberLink& link, std::int32_t version,
                                            bool legacy) {
  if (!legacy || version >= 101) return StreamReadObjectReferenceList(stream, link, Templates);
  return ReadNarrowHeldList(stream, link, Templates);
}

Result CTalkTemplateCollection::Save(CIoStream& stream, CProgress* progress) const {
  QV_TRY(CCustomData::Save(stream, progress));
  return WriteHeldList(stream, Templates);
}

std::uint64_t CTalkTemplateCollection::GetMemorySize() const {
  // Eight bytes per list entry; the templates' own sizes are not added.
  return CCustomData::GetMemorySize() + 24 + 8 * Templates.size();
}

}  // namespace QV
