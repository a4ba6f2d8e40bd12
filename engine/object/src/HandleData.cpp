#include "qv/object/HandleData.h"

#include "qv/object/Catalogue.h"
#include "qv/persistence/StreamIo.h"

namespace QV {

// ---- CHandleData

Result CHandleData::RemapReferences(const CloneMap& map) {
  for (CBase*& h : Handles) {
    if (!h) continue;
    auto it = map.find(h);
    if (it == map.end()) return QV_E_BAD_DATA;
    h = it->second;
  }
  return QV_OK;
}

Result CHandleData::CopyTo(CBase* target, std::vector<CPointer<CBase>>& replaced) const {
  QV_TRY(CCustomData::CopyTo(target, replaced));
  auto* t = ObjectCast<CHandleData>(target);
  if (!t) return QV_E_BAD_DATA;
  if (t != this) t->Handles = Handles;
  return QV_OK;
}

Result CHandleData::Load(CIoStream& stream, CMemberLink& link, CProgress* progress) {
  QV_TRY(LoadCustomDataPart(stream, link, progress));
  std::uint32_t count = 0;
  QV_TRY(ReadU32(stream, count));
  if (count == 0) return QV_OK;
  std::vector<std::uint64_t> ids;
  QV_TRY(ReadArray(stream, ids, count));
  Handles.assign(count, nullptr);
  for (std::uint64_t id : ids) link.AppendReference(id);
  return QV_OK;
}

Result CHandleData::ResolveReferences(CIoStream& stream, CMemberLink& link) {
  QV_TRY(CCustomData::ResolveReferences(stream, link));
  for (CBase*& h : Handles) h = ResolveNextReference(stream, link, nullptr);
  return QV_OK;
}

Result CHandleData::Save(CIoStream& stream, CProgress* progress) const {
  QV_TRY(CCustomData::Save(stream, progress));
  QV_TRY(WriteValue(stream, static_cast<std::uint32_t>(Handles.size())));
  for (const CBase* h : Handles) QV_TRY(WriteObjectReference(stream, h));
  return QV_OK;
}

void CHandleData::DescribeMembers(IMemberVisitor& v) {
  v.BeginGroup(u"CHandleData Member");
  CCustomData::DescribeMembers(v);
}

// ---- CGlue

CGlue::CGlue(const CGlue& other)
    : CCustomData(other), Description(other.Description), Count(other.Count), Entries(other.Entries) {
  for (Entry& e : Entries) e.DiskSize = 0;
}

Result CGlue::Load(CIoStream& stream, CMemberLink& link, CProgress* progress) {
  if (StreamVersion(stream) <= 301) return CGlue::LoadLegacy(stream, link, progress);
  return LoadCustomDataPart(stream, link, progress);
}

Result CGlue::LoadLegacy(CIoStream& stream, CMemberLink& link, CProgress* progress) {
  QV_TRY(ReadClassVersion(rtti::CGlue, stream));
  QV_TRY(ReadI32(stream, Count));
  std::uint32_t word = 0;
  QV_TRY(ReadU32(stream, word));
  const std::uint32_t entries = (word >> 12) & 0xF;
  QV_TRY(ReadWString(stream, Description));
  for (char16_t& c : Description) c = static_cast<char16_t>(c >> 1);  // stored doubled
  std::string dropped;
  QV_TRY(ReadNarrowString(stream, dropped));
  std::uint32_t skipped = 0;
  QV_TRY(ReadU32(stream, skipped));
  QV_TRY(LoadCustomDataPart(stream, link, progress));
  if (Description.size() < 98) {
    std::vector<std::uint8_t> padding;
    QV_TRY(ReadArray(stream, padding, (98 - Description.size()) * 2));
  }
  Entries.assign(entries, Entry{});
  for (Entry& e : Entries) {
    QV_TRY(ReadNarrowString(stream, e.ClassName));
    std::uint32_t length = 0;
    QV_TRY(ReadU32(stream, length));
    if (length) QV_TRY(ReadArray(stream, e.Data, length));
  }
  return QV_OK;
}

Result CGlue::Fill(const WString& text) {
  const std::size_t slash = text.rfind(u'\\');
  Description = slash == WString::npos ? text : text.substr(slash + 1);
  // The generator's state is our own (the classic constants), never the
  // process-wide one.
  std::uint32_t seed = static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(this));
  for (char16_t c : Description) seed += c;
  auto rand = [&seed] {
    seed = seed * 214013u + 2531011u;
    return static_cast<std::int32_t>((seed >> 16) & 0x7FFF);
  };
  static const char* const kNames[] = {"CNode", "CXmlRawData", "CKeyframeControl", "CRTSClipControl"};
  Entries.assign(static_cast<std::size_t>((rand() & 3) + 1), Entry{});
  for (Entry& e : Entries) {
    e.ID = static_cast<std::uint64_t>(rand()) + 4096;
    e.ClassName = kNames[rand() & 3];
    e.Data.resize(static_cast<std::size_t>((rand() & 255) + 32));
    for (char& byte : e.Data) {
      const std::int32_t d = rand();
      byte = (d & 2047) > 1792 ? static_cast<char>(d & 0xFF) : 0;
    }
  }
  SetModified(true);
  return QV_OK;
}

void CGlue::DescribeMembers(IMemberVisitor& v) {
  v.BeginGroup(u"CGlue Member");
  v.EnterGroup();
  v.MemberText(u"Description", Description);
  v.MemberInt(u"Count", &Count, true);
  for (Entry& e : Entries) {
    v.MemberText(u"ClassName", WString(e.ClassName.begin(), e.ClassName.end()));
    v.EnterGroup();
    v.MemberUInt64(u"ID", &e.ID, false);
    v.MemberInt(u"DiskSize", &e.DiskSize, false);
    v.LeaveGroup();
  }
  v.LeaveGroup();
  CCustomData::DescribeMembers(v);
}

std::uint64_t CGlue::GetMemorySize() const {
  std::uint64_t n = CCustomData::GetMemorySize() + 32 + 2 * Description.size() + 4 + 24;
  for (const Entry& e : Entries) n += sizeof(Entry) + e.ClassName.size() + e.Data.size();
  return n;
}

}  // namespace QV
