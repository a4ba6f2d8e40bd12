/*
 * Implements small records that are attached as custom data: a byte buffer, several records
 * described by field tables, and a table of video names by stream index. The table-driven classes
 * name their members once in Fields(). The buffer and the video names vary in length and so have
 * their own Load, Save and CopyTo. These handle the custom-data base first and then their own
 * members, and Load has to read in the order in which Save writes.
 */
#include "qv/object/SmallRecords.h"

#include "qv/object/Catalogue.h"
#include "qv/persistence/StreamIo.h"

namespace QV {
namespace {

// The target as the same record class; the custom-data part is copied first.
template <class T>
Result CopyBase(const T& self, CBase* target, std::vector<CPointer<CBase>>& replaced, T*& out) {
  // The qualified call matters: a plain CopyTo would dispatch to the override that called this
  // helper and recurse without end.
  QV_TRY(self.CCustomData::CopyTo(target, replaced));
  out = ObjectCast<T>(target);
  // A target of another class gives QV_E_BAD_DATA, but by then its custom-data part has already
  // been copied.
  return out ? QV_OK : QV_E_BAD_DATA;
}

// Estimates a string's memory as 32 bytes plus two per character, so a name of 10 characters
// counts 52.
std::uint64_t Heap(const WString& s) { return 32 + 2 * s.size(); }

}  // namespace

// ---- CBufferData

Result CBufferData::Clone(CPointer<CBase>& out) const { return CloneByCopy(*this, out); }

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
  // Old bytes are dropped before the flag is looked at, so a stored empty record loads as empty.
  Bytes.clear();
  if (flag == 0) return QV_OK;
  QV_TRY(ReadArray(stream, Bytes, count));
  // Kind 1 is stored inverted, and a second inversion gives the plain bytes back, as in Save.
  if (GetRawDataKind() == 1)
    for (auto& b : Bytes) b = static_cast<std::uint8_t>(~b);
  return QV_OK;
}

Result CBufferData::Save(CIoStream& stream, CProgress* progress) const {
  QV_TRY(CCustomData::Save(stream, progress));
  QV_TRY(WriteValue(stream, static_cast<std::uint32_t>(Bytes.size())));
  // The flag tells Load whether bytes follow: three bytes write 3 and 1, none write 0 and 0.
  QV_TRY(WriteValue<std::uint32_t>(stream, Bytes.empty() ? 0 : 1));
  if (Bytes.empty()) return QV_OK;
  if (GetRawDataKind() == 0) return stream.Write(Bytes.data(), Bytes.size());
  // Kinds other than 0 and 1 fail here, after the count and flag have gone out; an empty buffer of
  // such a kind has already succeeded above.
  if (GetRawDataKind() != 1) return QV_E_BAD_DATA;
  std::vector<std::uint8_t> inverted(Bytes);
  for (auto& b : inverted) b = static_cast<std::uint8_t>(~b);
  return stream.Write(inverted.data(), inverted.size());
}

void CBufferData::DescribeMembers(IMemberVisitor& v) {
  v.BeginGroup(u"CBufferData Member");
  v.EnterGroup();
  // The visitor takes the address of a 32-bit number, so the size is put in a local variable that
  // lasts through the call.
  std::uint32_t size = static_cast<std::uint32_t>(Bytes.size());
  v.MemberUInt(u"ByteSize", &size, true);
  v.LeaveGroup();
  CCustomData::DescribeMembers(v);
}

std::uint64_t CBufferData::GetMemorySize() const { return CCustomData::GetMemorySize() + 16 + Bytes.size(); }

// ---- CAuthorInfo

const TFieldTable<CAuthorInfo>& CAuthorInfo::Fields() {
  // Built on the first call and shared by all objects of the class.
  static const TFieldTable<CAuthorInfo> table(u"CAuthorInfo Member", {
      Field<&CAuthorInfo::Author>(u"Author"),
      Field<&CAuthorInfo::Company>(u"Company"),
      Field<&CAuthorInfo::Annotate>(u"Annotate"),
      Field<&CAuthorInfo::HomePage>(u"HomePage"),
      Field<&CAuthorInfo::Reserve>(u"Reserve"),
  });
  return table;
}

// ---- CVersionData

const TFieldTable<CVersionData>& CVersionData::Fields() {
  // LoadLegacy reads through this same table, so a change to the entries also affects how legacy
  // streams are read.
  static const TFieldTable<CVersionData> table(u"CVersionData Member", {
      Field<&CVersionData::AppName>(u"AppName"),
      Field<&CVersionData::Description>(u"Description"),
      Field<&CVersionData::AppVersion>(u"AppVersion"),
      Field<&CVersionData::DataVersion>(u"DataVersion"),
  });
  return table;
}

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

Result CVersionData::LoadLegacy(CIoStream& stream, CMemberLink& link, CProgress* progress) {
  QV_TRY(LoadCustomDataPart(stream, link, progress));
  // Its own chunk at every legacy stream version; 2.1 is taken as 2.0.
  std::int32_t major = 0, minor = 0;
  QV_TRY(ReadI32(stream, major));
  QV_TRY(ReadI32(stream, minor));
  // Version 2.0 becomes 200 and 2.1 becomes 201, which is lowered to 200; 2.2 gives 202 and is
  // refused as too new. The 64-bit product cannot overflow, however large the stored major number
  // is.
  std::int64_t version = std::int64_t(major) * 100 + minor;
  if (version == 201) version = 200;
  if (version > 200) return QV_E_TOO_NEW;
  // The version is recorded under this class before the fields are read, and a failure here stops
  // the load.
  QV_TRY(stream.SetClassVersion(&rtti::CVersionData, static_cast<std::int32_t>(version)));
  return Fields().Read(stream, *this);
}

// ---- CExternalFileFlag

const TFieldTable<CExternalFileFlag>& CExternalFileFlag::Fields() {
  static const TFieldTable<CExternalFileFlag> table(u"CExternalFileFlag Member", {
      Field<&CExternalFileFlag::Info>(u"Info"),
  });
  return table;
}

// ---- CFbxRawData

const TFieldTable<CFbxRawData>& CFbxRawData::Fields() {
  // Post before pre, as stored.
  static const TFieldTable<CFbxRawData> table(u"CFbxRawData Member", {
      Field<&CFbxRawData::Info>(u"Info"),
      Field<&CFbxRawData::PostRotation>(u"PostRotation").Hidden(),
      Field<&CFbxRawData::PreRotation>(u"PreRotation").Hidden(),
  });
  return table;
}

// Written out by hand because the table hides both rotations: here each is shown as three separate
// numbers. Pre comes before post for display, the reverse of the stored order.
void CFbxRawData::DescribeMembers(IMemberVisitor& v) {
  v.BeginGroup(Fields().Title());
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

const TFieldTable<CExCntData>& CExCntData::Fields() {
  static const TFieldTable<CExCntData> table(u"CExCntData Member", {
      Field<&CExCntData::DLURL>(u"DLURL"),
      Field<&CExCntData::WebURL>(u"WebURL"),
  });
  return table;
}

// ---- CGorvitaInfoData

Result CGorvitaInfoData::AddVideoName(std::uint32_t index, const WString& name, bool replace) {
  if (replace) {
    VideoNames[index] = name;
    return QV_OK;
  }
  // Without replace, an index already present keeps its name and the answer is QV_NOTHING, which
  // is no failure.
  return VideoNames.emplace(index, name).second ? QV_OK : QV_NOTHING;
}

Result CGorvitaInfoData::Clone(CPointer<CBase>& out) const { return CloneByCopy(*this, out); }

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
  // The count comes from the stream, so it is checked before the old names are cleared and the
  // loop starts.
  QV_TRY(CheckStreamCount(stream, count, 8));
  VideoNames.clear();
  for (std::uint32_t i = 0; i < count; ++i) {
    std::uint32_t index = 0;
    WString name;
    QV_TRY(ReadU32(stream, index));
    QV_TRY(ReadWString(stream, name));
    // The result is dropped on purpose of the rule for duplicates: if index 2 occurs twice, the
    // first name stays and loading goes on.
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
  // The 2 is the length of kPlatforms and must grow with it.
  v.MemberEnum(u"Platform", &Platform, kPlatforms, 2, false);
  for (auto& [index, name] : VideoNames) {
    // Map keys are const, so the visitor gets a copy; a change made to it would not reach the map.
    std::uint32_t shown = index;
    v.MemberUInt(u"Stream Index", &shown, false);
    v.MemberString(u"Video Name", &name, false);
  }
  v.LeaveGroup();
  CCustomData::DescribeMembers(v);
}

std::uint64_t CGorvitaInfoData::GetMemorySize() const {
  std::uint64_t n = CCustomData::GetMemorySize() + 4 + 48;
  // Each entry counts 48 bytes plus its string estimate: a name of 10 characters adds 48 + 52 =
  // 100.
  for (const auto& [index, name] : VideoNames) n += 48 + Heap(name);
  return n;
}

}  // namespace QV
