#include "qv/object/SmallRecords.h"

#include "qv/object/Catalogue.h"
#include "qv/persistence/StreamIo.h"

namespace QV {
namespace {

// The target as the same record class; the custom-data part is copied first.
template <class T>
Result CopyBase(const T& self, CBase* target, std::vector<CPointer<CBase>>& replaced, T*& out) {
  QV_TRY(self.CCustomData::CopyTo(target, replaced));
  out = ObjectCast<T>(target);
  return out ? QV_OK : QV_E_BAD_DATA;
}

std::uint64_t Heap(const WString& s) { return 32 + 2 * s.size(); }

}  // namespace

// ---- CBufferData

Result CBufferData::CopyTo(CBase* target, std::vector<CPointer<CBase>>& replaced) const {
  CBufferData* t = nullptr;
  QV_TRY(CopyBase(*this, target, replaced, t));
  if (t != this) t->Bytes = Bytes;
  return QV_OK;
}

Result CBufferData::Load(CIoStream& stream, CMemberLink& link, CProgress* progress) {
  QV_TRY(LoadCustomDataPart(stream, link, progress));
  std::uint32_t count = 0, flag = 0;
  QV_TRY(ReadU32(stream, count));
  QV_TRY(ReadU32(stream, flag));
  Bytes.clear();
  if (flag == 0) return QV_OK;
  QV_TRY(ReadArray(stream, Bytes, count));
  if (GetRawDataKind() == 1)
    for (auto& b : Bytes) b = static_cast<std::uint8_t>(~b);
  return QV_OK;
}

Result CBufferData::Save(CIoStream& stream, CProgress* progress) const {
  QV_TRY(CCustomData::Save(stream, progress));
  QV_TRY(WriteValue(stream, static_cast<std::uint32_t>(Bytes.size())));
  QV_TRY(WriteValue<std::uint32_t>(stream, Bytes.empty() ? 0 : 1));
  if (Bytes.empty()) return QV_OK;
  if (GetRawDataKind() == 0) return stream.Write(Bytes.data(), Bytes.size());
  if (GetRawDataKind() != 1) return QV_E_BAD_DATA;
  std::vector<std::uint8_t> inverted(Bytes);
  for (auto& b : inverted) b = static_cast<std::uint8_t>(~b);
  return stream.Write(inverted.data(), inverted.size());
}

void CBufferData::DescribeMembers(IMemberVisitor& v) {
  v.BeginGroup(u"CBufferData Member");
  v.EnterGroup();
  std::uint32_t size = static_cast<std::uint32_t>(Bytes.size());
  v.MemberUInt(u"ByteSize", &size, true);
  v.LeaveGroup();
  CCustomData::DescribeMembers(v);
}

std::uint64_t CBufferData::GetMemorySize() const { return CCustomData::GetMemorySize() + 16 + Bytes.size(); }

// ---- CAuthorInfo

Result CAuthorInfo::CopyTo(CBase* target, std::vector<CPointer<CBase>>& replaced) const {
  CAuthorInfo* t = nullptr;
  QV_TRY(CopyBase(*this, target, replaced, t));
  if (t != this) {
    t->Author = Author;
    t->Company = Company;
    t->Annotate = Annotate;
    t->HomePage = HomePage;
    t->Reserve = Reserve;
  }
  return QV_OK;
}

Result CAuthorInfo::ReadMembers(CIoStream& stream) {
  for (WString* s : {&Author, &Company, &Annotate, &HomePage, &Reserve}) QV_TRY(ReadWString(stream, *s));
  return QV_OK;
}

Result CAuthorInfo::Load(CIoStream& stream, CMemberLink& link, CProgress* progress) {
  if (StreamVersion(stream) <= 301) return CAuthorInfo::LoadLegacy(stream, link, progress);
  QV_TRY(LoadCustomDataPart(stream, link, progress));
  return ReadMembers(stream);
}

Result CAuthorInfo::LoadLegacy(CIoStream& stream, CMemberLink& link, CProgress* progress) {
  QV_TRY(LoadCustomDataPart(stream, link, progress));
  QV_TRY(ReadClassVersion(rtti::CAuthorInfo, stream));
  return ReadMembers(stream);
}

Result CAuthorInfo::Save(CIoStream& stream, CProgress* progress) const {
  QV_TRY(CCustomData::Save(stream, progress));
  for (const WString* s : {&Author, &Company, &Annotate, &HomePage, &Reserve}) QV_TRY(WriteWString(stream, *s));
  return QV_OK;
}

void CAuthorInfo::DescribeMembers(IMemberVisitor& v) {
  v.BeginGroup(u"CAuthorInfo Member");
  v.EnterGroup();
  v.MemberString(u"Author", &Author, false);
  v.MemberString(u"Company", &Company, false);
  v.MemberString(u"Annotate", &Annotate, false);
  v.MemberString(u"HomePage", &HomePage, false);
  v.MemberString(u"Reserve", &Reserve, false);
  v.LeaveGroup();
  CCustomData::DescribeMembers(v);
}

std::uint64_t CAuthorInfo::GetMemorySize() const {
  return CCustomData::GetMemorySize() + Heap(Author) + Heap(Company) + Heap(Annotate) + Heap(HomePage) +
         Heap(Reserve);
}

// ---- CVersionData

Result CVersionData::SetApp(WString name, std::int32_t version) {
  AppName = std::move(name);
  AppVersion = version;
  SetModified(true);
  return QV_OK;
}

Result CVersionData::SetDataVersion(std::int32_t version) {
  DataVersion = version;
  SetModified(true);
  return QV_OK;
}

Result CVersionData::CopyTo(CBase* target, std::vector<CPointer<CBase>>& replaced) const {
  CVersionData* t = nullptr;
  QV_TRY(CopyBase(*this, target, replaced, t));
  if (t != this) {
    t->AppName = AppName;
    t->Description = Description;
    t->AppVersion = AppVersion;
    t->DataVersion = DataVersion;
  }
  return QV_OK;
}

Result CVersionData::ReadMembers(CIoStream& stream) {
  QV_TRY(ReadWString(stream, AppName));
  QV_TRY(ReadWString(stream, Description));
  QV_TRY(ReadI32(stream, AppVersion));
  return ReadI32(stream, DataVersion);
}

Result CVersionData::Load(CIoStream& stream, CMemberLink& link, CProgress* progress) {
  if (StreamVersion(stream) <= 301) return CVersionData::LoadLegacy(stream, link, progress);
  QV_TRY(LoadCustomDataPart(stream, link, progress));
  return ReadMembers(stream);
}

Result CVersionData::LoadLegacy(CIoStream& stream, CMemberLink& link, CProgress* progress) {
  QV_TRY(LoadCustomDataPart(stream, link, progress));
  // Its own chunk at every legacy stream version; 2.1 is taken as 2.0.
  std::int32_t major = 0, minor = 0;
  QV_TRY(ReadI32(stream, major));
  QV_TRY(ReadI32(stream, minor));
  std::int64_t version = std::int64_t(major) * 100 + minor;
  if (version == 201) version = 200;
  if (version > 200) return QV_E_TOO_NEW;
  QV_TRY(stream.SetClassVersion(&rtti::CVersionData, static_cast<std::int32_t>(version)));
  return ReadMembers(stream);
}

Result CVersionData::Save(CIoStream& stream, CProgress* progress) const {
  QV_TRY(CCustomData::Save(stream, progress));
  QV_TRY(WriteWString(stream, AppName));
  QV_TRY(WriteWString(stream, Description));
  QV_TRY(WriteValue(stream, AppVersion));
  return WriteValue(stream, DataVersion);
}

void CVersionData::DescribeMembers(IMemberVisitor& v) {
  v.BeginGroup(u"CVersionData Member");
  v.EnterGroup();
  v.MemberString(u"AppName", &AppName, false);
  v.MemberString(u"Description", &Description, false);
  v.MemberInt(u"AppVersion", &AppVersion, false);
  v.MemberInt(u"DataVersion", &DataVersion, false);
  v.LeaveGroup();
  CCustomData::DescribeMembers(v);
}

std::uint64_t CVersionData::GetMemorySize() const {
  return CCustomData::GetMemorySize() + Heap(AppName) + Heap(Description) + 8;
}

// ---- CExternalFileFlag

Result CExternalFileFlag::CopyTo(CBase* target, std::vector<CPointer<CBase>>& replaced) const {
  CExternalFileFlag* t = nullptr;
  QV_TRY(CopyBase(*this, target, replaced, t));
  if (t != this) t->Info = Info;
  return QV_OK;
}

Result CExternalFileFlag::Load(CIoStream& stream, CMemberLink& link, CProgress* progress) {
  if (StreamVersion(stream) <= 301) return CExternalFileFlag::LoadLegacy(stream, link, progress);
  QV_TRY(LoadCustomDataPart(stream, link, progress));
  return ReadWString(stream, Info);
}

Result CExternalFileFlag::LoadLegacy(CIoStream& stream, CMemberLink& link, CProgress* progress) {
  QV_TRY(LoadCustomDataPart(stream, link, progress));
  QV_TRY(ReadClassVersion(rtti::CExternalFileFlag, stream));
  return ReadWString(stream, Info);
}

Result CExternalFileFlag::Save(CIoStream& stream, CProgress* progress) const {
  QV_TRY(CCustomData::Save(stream, progress));
  return WriteWString(stream, Info);
}

void CExternalFileFlag::DescribeMembers(IMemberVisitor& v) {
  v.BeginGroup(u"CExternalFileFlag Member");
  v.EnterGroup();
  v.MemberString(u"Info", &Info, false);
  v.LeaveGroup();
  CCustomData::DescribeMembers(v);
}

std::uint64_t CExternalFileFlag::GetMemorySize() const { return CCustomData::GetMemorySize() + Heap(Info); }

// ---- CFbxRawData

Result CFbxRawData::CopyTo(CBase* target, std::vector<CPointer<CBase>>& replaced) const {
  CFbxRawData* t = nullptr;
  QV_TRY(CopyBase(*this, target, replaced, t));
  t->Info = Info;
  for (int i = 0; i < 3; ++i) {
    t->PreRotation[i] = PreRotation[i];
    t->PostRotation[i] = PostRotation[i];
  }
  return QV_OK;
}

Result CFbxRawData::Load(CIoStream& stream, CMemberLink& link, CProgress* progress) {
  QV_TRY(LoadCustomDataPart(stream, link, progress));
  QV_TRY(ReadBool8(stream, Info));
  // Post before pre, as stored.
  QV_TRY(ReadValue(stream, PostRotation));
  return ReadValue(stream, PreRotation);
}

Result CFbxRawData::Save(CIoStream& stream, CProgress* progress) const {
  QV_TRY(CCustomData::Save(stream, progress));
  QV_TRY(WriteBool8(stream, Info));
  QV_TRY(WriteValue(stream, PostRotation));
  return WriteValue(stream, PreRotation);
}

void CFbxRawData::DescribeMembers(IMemberVisitor& v) {
  v.BeginGroup(u"CFbxRawData Member");
  v.EnterGroup();
  v.MemberBool(u"Info", &Info, false);
  v.MemberDouble(u"PreRotation X", &PreRotation[0], false);
  v.MemberDouble(u"PreRotation Y", &PreRotation[1], false);
  v.MemberDouble(u"PreRotation Z", &PreRotation[2], false);
  v.MemberDouble(u"PostRotation X", &PostRotation[0], false);
  v.MemberDouble(u"PostRotation Y", &PostRotation[1], false);
  v.MemberDouble(u"PostRotation Z", &PostRotation[2], false);
  v.LeaveGroup();
  CCustomData::DescribeMembers(v);
}

std::uint64_t CFbxRawData::GetMemorySize() const { return CCustomData::GetMemorySize() + 56; }

// ---- CExCntData

Result CExCntData::CopyTo(CBase* target, std::vector<CPointer<CBase>>& replaced) const {
  CExCntData* t = nullptr;
  QV_TRY(CopyBase(*this, target, replaced, t));
  if (t != this) {
    t->DLURL = DLURL;
    t->WebURL = WebURL;
  }
  return QV_OK;
}

Result CExCntData::ReadMembers(CIoStream& stream) {
  QV_TRY(ReadWString(stream, DLURL));
  return ReadWString(stream, WebURL);
}

Result CExCntData::Load(CIoStream& stream, CMemberLink& link, CProgress* progress) {
  if (StreamVersion(stream) <= 301) return CExCntData::LoadLegacy(stream, link, progress);
  QV_TRY(LoadCustomDataPart(stream, link, progress));
  return ReadMembers(stream);
}

Result CExCntData::LoadLegacy(CIoStream& stream, CMemberLink& link, CProgress* progress) {
  QV_TRY(LoadCustomDataPart(stream, link, progress));
  QV_TRY(ReadClassVersion(rtti::CExCntData, stream));
  return ReadMembers(stream);
}

Result CExCntData::Save(CIoStream& stream, CProgress* progress) const {
  QV_TRY(CCustomData::Save(stream, progress));
  QV_TRY(WriteWString(stream, DLURL));
  return WriteWString(stream, WebURL);
}

void CExCntData::DescribeMembers(IMemberVisitor& v) {
  v.BeginGroup(u"CExCntData Member");
  v.EnterGroup();
  v.MemberString(u"DLURL", &DLURL, false);
  v.MemberString(u"WebURL", &WebURL, false);
  v.LeaveGroup();
  CCustomData::DescribeMembers(v);
}

std::uint64_t CExCntData::GetMemorySize() const { return CCustomData::GetMemorySize() + Heap(DLURL) + Heap(WebURL); }

// ---- CGorvitaInfoData

Result CGorvitaInfoData::AddVideoName(std::uint32_t index, const WString& name, bool replace) {
  if (replace) {
    VideoNames[index] = name;
    return QV_OK;
  }
  return VideoNames.emplace(index, name).second ? QV_OK : QV_NOTHING;
}

Result CGorvitaInfoData::CopyTo(CBase* target, std::vector<CPointer<CBase>>& replaced) const {
  CGorvitaInfoData* t = nullptr;
  QV_TRY(CopyBase(*this, target, replaced, t));
  if (t != this) {
    t->Platform = Platform;
    t->VideoNames = VideoNames;
  }
  return QV_OK;
}

Result CGorvitaInfoData::Load(CIoStream& stream, CMemberLink& link, CProgress* progress) {
  QV_TRY(LoadCustomDataPart(stream, link, progress));
  QV_TRY(ReadI32(stream, Platform));
  std::uint32_t count = 0;
  QV_TRY(ReadU32(stream, count));
  QV_TRY(CheckStreamCount(stream, count, 8));
  VideoNames.clear();
  for (std::uint32_t i = 0; i < count; ++i) {
    std::uint32_t index = 0;
    WString name;
    QV_TRY(ReadU32(stream, index));
    QV_TRY(ReadWString(stream, name));
    AddVideoName(index, name, false);
  }
  return QV_OK;
}

Result CGorvitaInfoData::Save(CIoStream& stream, CProgress* progress) const {
  QV_TRY(CCustomData::Save(stream, progress));
  QV_TRY(WriteValue(stream, Platform));
  QV_TRY(WriteValue(stream, static_cast<std::uint32_t>(VideoNames.size())));
  for (const auto& [index, name] : VideoNames) {
    QV_TRY(WriteValue(stream, index));
    QV_TRY(WriteWString(stream, name));
  }
  return QV_OK;
}

void CGorvitaInfoData::DescribeMembers(IMemberVisitor& v) {
  static const WString kPlatforms[] = {u"WINDOWS", u"MAC"};
  v.BeginGroup(u"CGorvitaInfoData Member");
  v.EnterGroup();
  v.MemberEnum(u"Platform", &Platform, kPlatforms, 2, false);
  for (auto& [index, name] : VideoNames) {
    std::uint32_t shown = index;
    v.MemberUInt(u"Stream Index", &shown, false);
    v.MemberString(u"Video Name", &name, false);
  }
  v.LeaveGroup();
  CCustomData::DescribeMembers(v);
}

std::uint64_t CGorvitaInfoData::GetMemorySize() const {
  std::uint64_t n = CCustomData::GetMemorySize() + 4 + 48;
  for (const auto& [index, name] : VideoNames) n += 48 + Heap(name);
  return n;
}

}  // namespace QV
