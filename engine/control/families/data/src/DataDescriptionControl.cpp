/*
 * Keeps a list of keys, each with an ID and a description, as data carried by a control; no
 * evaluation of the keys happens here. Saving writes the CControl part and then the keys, and
 * LoadOwnPart reads just the keys, so the two must stay in step. Copying replaces the target's
 * keys with this control's list.
 */
#include "qv/datacontrols/DataDescriptionControl.h"

#include "qv/datacontrols/ControlRecords.h"
#include "qv/object/ClassCreator.h"
#include "qv/object/CustomData.h"
#include "qv/object/MemberVisitor.h"
#include "qv/persistence/StreamIo.h"

namespace QV {

using CDescriptionKey = CDataDescriptionControl::CDescriptionKey;

const TFieldTable<CDescriptionKey>& CDescriptionKey::Fields() {
  // The table is a function-local static: the first call builds it and later calls return the same
  // object.
  static const TFieldTable<CDescriptionKey> table(nullptr, {
      Field<&CDescriptionKey::ID>(u"ID"),
      Field<&CDescriptionKey::Description>(u"Description"),
  });
  return table;
}

Result CDataDescriptionControl::CreateInstance(CPointer<CBase>& out) {
  return CreateObjectOf<CDataDescriptionControl>(out);
}

Result CDataDescriptionControl::CopyTo(CBase* target, std::vector<CPointer<CBase>>& displaced) const {
  return CopyOntoSameClass<CDataDescriptionControl, CControl>(*this, target, displaced,
                                                               [&](CDataDescriptionControl& t) { t.Keys = Keys; });
}

QV_LOAD_PARTS(CDataDescriptionControl, CControl)

Result CDataDescriptionControl::LoadOwnPart(CIoStream& stream, CMemberLink&, std::int32_t, bool) {
  return ReadKeyArray(stream, Keys);
}

Result CDataDescriptionControl::Save(CIoStream& stream, CProgress* progress) const {
  QV_TRY(CControl::Save(stream, progress));
  return WriteKeys(stream, Keys);
}

void CDataDescriptionControl::DescribeMembers(IMemberVisitor& visitor) {
  visitor.BeginGroup(u"CDataDescriptionControl Member");
  visitor.EnterGroup();
  DescribeListItems(visitor, Keys);
  visitor.BeginList(u"CDataDescriptionControl Member", static_cast<std::int32_t>(Keys.size()));
  visitor.LeaveGroup();
  CControl::DescribeMembers(visitor);
}

std::uint64_t CDataDescriptionControl::GetMemorySize() const {
  // Each key counts 80 whatever the length of its description, so three keys add 56 + 240 = 296 to
  // the base size.
  return CControl::GetMemorySize() + 56 + 80 * static_cast<std::uint64_t>(Keys.size());
}

}  // namespace QV
