/*
 * Stores the hover gizmo settings and group names of a pick group as a custom data record that can
 * be marked, copied, saved and described. Load and Save have to name the fields in the same order,
 * because the stream holds bare values without tags. CCustomData handles its own part first in
 * both, and the settings follow.
 */
#include "qv/scene/PickGroupData.h"

#include <string>

#include "qv/object/ClassCreator.h"
#include "qv/persistence/StreamIo.h"

namespace QV {

Result CPickGroupData::CreateInstance(CPointer<CBase>& out) { return CreateObjectOf<CPickGroupData>(out); }

Result CPickGroupData::SetSettings(const CPickGroupSettings& settings) {
  Settings = settings;
  // Set on every call, even when the new settings equal the old ones.
  SetModified(true);
  return QV_OK;
}

bool CPickGroupData::MarkByIdSet(const ObjectIdSet& ids) {
  const bool found = CCustomData::MarkByIdSet(ids);
  // Also writes false, so a mark left from an earlier id set does not survive a call that finds
  // nothing.
  SetMarked(found);
  return found;
}

Result CPickGroupData::Clone(CPointer<CBase>& out) const { return CloneByCopy(*this, out); }

Result CPickGroupData::CopyTo(CBase* target, std::vector<CPointer<CBase>>& displaced) const {
  QV_TRY(CCustomData::CopyTo(target, displaced));
  auto* t = ObjectCast<CPickGroupData>(target);
  if (t == nullptr) return QV_E_BAD_DATA;
  // Replaces the settings as a whole, so group names the target had before are lost; a copy onto
  // itself changes nothing.
  if (t != this) t->Settings = Settings;
  return QV_OK;
}

Result CPickGroupData::Load(CIoStream& stream, CMemberLink& link, CProgress* progress) {
  // The base part is loaded directly into the object, so only Settings keeps its old value when a
  // later read fails.
  QV_TRY(CCustomData::Load(stream, link, progress));
  // Everything is read aside; the record changes only when all of it came.
  CPickGroupSettings read;
  QV_TRY(ReadValue(stream, read.HoverGizmoColorR));
  QV_TRY(ReadValue(stream, read.HoverGizmoColorG));
  QV_TRY(ReadValue(stream, read.HoverGizmoColorB));
  QV_TRY(ReadValue(stream, read.HoverGizmoOpacity));
  QV_TRY(ReadValue(stream, read.HoverGizmoExpansion));
  QV_TRY(ReadBool8(stream, read.HoverGizmoLighting));
  // Version 100 has 21 more bytes between the lighting flag and the name count. They are read and
  // dropped, because otherwise the count would be taken from them.
  if (StoredClassVersion(stream, rtti::CPickGroupData) == 100) {
    std::uint8_t legacy[21];
    QV_TRY(stream.Read(legacy, sizeof legacy, sizeof legacy));
  }
  std::uint32_t count = 0;
  QV_TRY(ReadU32(stream, count));
  // Checked before the loop, with 4 bytes given as the least a name can occupy, so an oversized
  // count is caught before any name is read.
  QV_TRY(CheckStreamCount(stream, count, 4));
  for (std::uint32_t i = 0; i < count; ++i) {
    WString name;
    QV_TRY(ReadWString(stream, name));
    read.GroupNames.push_back(std::move(name));
  }
  Settings = std::move(read);
  return QV_OK;
}

Result CPickGroupData::Save(CIoStream& stream, CProgress* progress) const {
  QV_TRY(CCustomData::Save(stream, progress));
  QV_TRY(WriteValue(stream, Settings.HoverGizmoColorR));
  QV_TRY(WriteValue(stream, Settings.HoverGizmoColorG));
  QV_TRY(WriteValue(stream, Settings.HoverGizmoColorB));
  QV_TRY(WriteValue(stream, Settings.HoverGizmoOpacity));
  QV_TRY(WriteValue(stream, Settings.HoverGizmoExpansion));
  QV_TRY(WriteBool8(stream, Settings.HoverGizmoLighting));
  // The count goes ahead of the names because Load needs it to know how many strings follow; zero
  // names leave just the count.
  QV_TRY(WriteValue(stream, static_cast<std::uint32_t>(Settings.GroupNames.size())));
  for (const WString& name : Settings.GroupNames) QV_TRY(WriteWString(stream, name));
  return QV_OK;
}

void CPickGroupData::DescribeMembers(IMemberVisitor& visitor) {
  visitor.BeginGroup(u"CTriMeshGroupData");
  visitor.EnterGroup();
  visitor.BeginGroup(u"PickGroupSettings");
  visitor.EnterGroup();
  visitor.MemberFloat(u"Hover Gizmo ColorR", &Settings.HoverGizmoColorR, false);
  visitor.MemberFloat(u"Hover Gizmo ColorG", &Settings.HoverGizmoColorG, false);
  visitor.MemberFloat(u"Hover Gizmo ColorB", &Settings.HoverGizmoColorB, false);
  visitor.MemberFloat(u"Hover Gizmo Opacity", &Settings.HoverGizmoOpacity, false);
  visitor.MemberFloat(u"Hover Gizmo Expansion", &Settings.HoverGizmoExpansion, false);
  visitor.MemberBool(u"Hover Gizmo Lighting", &Settings.HoverGizmoLighting, false);
  visitor.BeginGroup(u"GroupNames");
  visitor.EnterGroup();
  for (std::size_t i = 0; i < Settings.GroupNames.size(); ++i) {
    // The title is built in narrow characters and widened one by one, which works because it is
    // plain ASCII; index 2 gives Group2.
    const std::string title = "Group" + std::to_string(i);
    visitor.MemberString(WString(title.begin(), title.end()), &Settings.GroupNames[i], false);
  }
  // Three groups are open here, the names, the settings and the outer one, and all must be closed
  // before the base class describes its members.
  visitor.LeaveGroup();
  visitor.LeaveGroup();
  visitor.LeaveGroup();
  CCustomData::DescribeMembers(visitor);
}

std::uint64_t CPickGroupData::GetMemorySize() const {
  std::uint64_t size = CCustomData::GetMemorySize() + sizeof(CPickGroupData) - sizeof(CCustomData);
  // Characters take two bytes each, so a name of five characters adds sizeof(WString) plus 10.
  for (const WString& name : Settings.GroupNames) size += sizeof(WString) + 2 * name.size();
  return size;
}

}  // namespace QV
