/*
 * Stores, copies and describes an object that consists of eight corner points. Load picks one of
 * two stream layouts by version; both begin with the base class part and end with the corners in
 * array order, which is also the order Save writes.
 */
#include "qv/scene/BoundingBox.h"

#include <string>

#include "qv/object/ClassCreator.h"
#include "qv/object/CustomData.h"
#include "qv/object/MemberVisitor.h"

namespace QV {

Result CBoundingBox::CreateInstance(CPointer<CBase>& out) { return CreateObjectOf<CBoundingBox>(out); }

Result CBoundingBox::Clone(CPointer<CBase>& out) const { return CloneByCopy(*this, out); }

Result CBoundingBox::CopyTo(CBase* target, std::vector<CPointer<CBase>>& displaced) const {
  QV_TRY(CTelra::CopyTo(target, displaced));
  // The base part is copied before this check, so a target of another class may already be changed
  // when it is refused.
  auto* t = ObjectCast<CBoundingBox>(target);
  if (t == nullptr) return QV_E_BAD_DATA;
  t->Corners = Corners;
  return QV_OK;
}

namespace {

Result ReadCorners(CIoStream& stream, std::array<CVector3<float>, 8>& corners) {
  // No count is stored, so exactly eight points are read. A failure midway leaves the earlier
  // corners already replaced.
  for (CVector3<float>& c : corners) QV_TRY(ReadValue(stream, c));
  return QV_OK;
}

}  // namespace

Result CBoundingBox::Load(CIoStream& stream, CMemberLink& link, CProgress* progress) {
  // Up to version 301 a class version stands between the base part and the corners; from 302 on it
  // is absent.
  if (StreamVersion(stream) <= 301) return CBoundingBox::LoadLegacy(stream, link, progress);
  QV_TRY(CTelra::Load(stream, link, progress));
  return ReadCorners(stream, Corners);
}

Result CBoundingBox::LoadLegacy(CIoStream& stream, CMemberLink& link, CProgress* progress) {
  QV_TRY(CTelra::Load(stream, link, progress));
  // Has to be read even though nothing here uses its value, because the corners start right after
  // it.
  QV_TRY(ReadClassVersion(rtti::CBoundingBox, stream));
  return ReadCorners(stream, Corners);
}

Result CBoundingBox::Save(CIoStream& stream, CProgress* progress) const {
  QV_TRY(CTelra::Save(stream, progress));
  for (const CVector3<float>& c : Corners) QV_TRY(WriteValue(stream, c));
  return QV_OK;
}

void CBoundingBox::DescribeMembers(IMemberVisitor& visitor) {
  visitor.BeginGroup(u"CBoundingBox Corners");
  visitor.EnterGroup();
  for (std::size_t i = 0; i < Corners.size(); ++i) {
    const std::string index = std::to_string(i);
    visitor.MemberVector3(WString(index.begin(), index.end()), &Corners[i].x, false);
  }
  visitor.LeaveGroup();
  CTelra::DescribeMembers(visitor);
}

// The corner list is part of the object; its points are not counted apart.
std::uint64_t CBoundingBox::GetMemorySize() const { return CTelra::GetMemorySize() + sizeof(Corners); }

}  // namespace QV
