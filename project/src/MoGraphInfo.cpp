/*
 * Holds the keys of a motion graph record and gives them copying, stream storage, member reports
 * and a memory estimate. Each of these handles the CCustomData part through the base class and
 * adds the key list itself. Loading goes through the macro-made part loader, which relies on
 * LoadOwnPart for the keys.
 */
#include "qv/project/MoGraphInfo.h"

#include "qv/object/ClassCreator.h"
#include "qv/object/MemberReports.h"

namespace QV {

// ---------------------------------------------------------------- keys

const TFieldTable<CMoGraphInfoKey>& CMoGraphInfoKey::Fields() {
  using K = CMoGraphInfoKey;
  static const TFieldTable<K> table(nullptr, {
      Field<&K::GraphName>(u"Graph Name"),
      Field<&K::MotionName>(u"Motion Name"),
      Field<&K::MotionNumber>(u"Motion Name"),
      Field<&K::RootTransform>(u"Root transform").Hidden(),
  });
  return table;
}

void CMoGraphInfoKey::DescribeMembers(IMemberVisitor& visitor) {
  visitor.EnterGroup();
  CTimeKey::DescribeMembers(visitor);
  visitor.MemberString(u"Graph Name", &GraphName, false);
  visitor.MemberString(u"Motion Name", &MotionName, false);
  visitor.MemberInt(u"Motion Name", &MotionNumber, false);
  ReportTransform(visitor, u"Root transform", RootTransform);
  CTimeKey::DescribeMembers(visitor);
  visitor.LeaveGroup();
}

// ---------------------------------------------------------------- record

Result CMoGraphInfo::Create(CPointer<CBase>& out) { return CreateObjectOf<CMoGraphInfo>(out); }

Result CMoGraphInfo::CopyTo(CBase* target, std::vector<CPointer<CBase>>& displaced) const {
  QV_TRY(CCustomData::CopyTo(target, displaced));
  auto* t = ObjectCast<CMoGraphInfo>(target);
  if (t == nullptr) return QV_E_BAD_DATA;
  // A target of another class has been refused above; copying an object onto itself leaves its
  // keys untouched.
  if (t != this) t->InfoKeys = InfoKeys;
  return QV_OK;
}

Result CMoGraphInfo::ReadInfoKeys(CIoStream& stream) {
  // The size is asked of a fresh key, because the list may hold none to ask.
  return ReadKeysUnlessNone(stream, InfoKeys, CInfoKey().GetDiskSize());
}

QV_LOAD_PARTS(CMoGraphInfo, CCustomData)

Result CMoGraphInfo::LoadOwnPart(CIoStream& stream, CMemberLink&, std::int32_t, bool) { return ReadInfoKeys(stream); }

Result CMoGraphInfo::Save(CIoStream& stream, CProgress* progress) const {
  // The base part precedes the keys in the stream; if it fails, no keys are written.
  QV_TRY(CCustomData::Save(stream, progress));
  return WriteKeys(stream, InfoKeys);
}

void CMoGraphInfo::DescribeMembers(IMemberVisitor& visitor) {
  visitor.BeginGroup(u"CMoGraphInfo Member");
  visitor.EnterGroup();
  DescribeKeyGroup(visitor, u"Info Keys", InfoKeys);
  visitor.LeaveGroup();
  CCustomData::DescribeMembers(visitor);
}

std::uint64_t CMoGraphInfo::GetMemorySize() const {
  std::uint64_t size = CCustomData::GetMemorySize() + InfoKeys.capacity() * sizeof(CInfoKey);
  // The key objects are counted above, so this adds their text at 2 bytes per reserved character:
  // capacities of 15 and 7 add 2 x 22 = 44 bytes.
  for (const CInfoKey& key : InfoKeys) size += 2 * (key.GraphName.capacity() + key.MotionName.capacity());
  return size;
}

}  // namespace QV
