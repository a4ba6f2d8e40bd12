/*
 * Stores a block of bytes as custom data, with an XML variant that differs in how older streams
 * are read. In the stream the base part comes first, then a byte count, a flag and the bytes.
 * Streams up to version 301 take the legacy path, which also has a class version before the count.
 * For kind 1 the stored bytes are inverted, while the bytes in memory stay plain.
 */
#include "qv/object/RawData.h"

#include "qv/object/Catalogue.h"
#include "qv/persistence/StreamIo.h"

namespace QV {

Result CRawData::SetBytes(std::size_t count, const void* bytes) {
  if (!bytes || count == 0) return QV_E_INVALID_ARG;
  const auto* p = static_cast<const std::uint8_t*>(bytes);
  Bytes.assign(p, p + count);
  SetModified(true);
  return QV_OK;
}

Result CRawData::TakeBytes(std::vector<std::uint8_t>& bytes) {
  Bytes.clear();
  // The caller's buffer moves in without a copy, and the caller is left with an empty vector.
  Bytes.swap(bytes);
  SetModified(true);
  return QV_OK;
}

Result CRawData::CopyTo(CBase* target, std::vector<CPointer<CBase>>& replaced) const {
  QV_TRY(CCustomData::CopyTo(target, replaced));
  auto* t = ObjectCast<CRawData>(target);
  if (!t) return QV_E_BAD_DATA;
  if (t != this) t->Bytes = Bytes;
  return QV_OK;
}

Result CRawData::ReadPayload(CIoStream& stream, std::uint32_t count) {
  std::vector<std::uint8_t> bytes;
  // Reading goes into a local vector, so a failed read leaves the current bytes untouched.
  QV_TRY(ReadArray(stream, bytes, count));
  if (GetRawDataKind() == 1)
    for (auto& b : bytes) b = static_cast<std::uint8_t>(~b);
  // Inverting twice restores the value, so this undoes Save: 0x41 is stored as 0xBE and comes back
  // as 0x41.
  Bytes = std::move(bytes);
  return QV_OK;
}

Result CRawData::Load(CIoStream& stream, CMemberLink& link, CProgress* progress) {
  // The qualified call stays in this class even when a derived class has its own LoadLegacy.
  if (StreamVersion(stream) <= 301) return CRawData::LoadLegacy(stream, link, progress);
  QV_TRY(LoadCustomDataPart(stream, link, progress));
  std::uint32_t count = 0, flag = 0;
  QV_TRY(ReadU32(stream, count));
  QV_TRY(ReadU32(stream, flag));
  if (flag != 0 && count != 0) return ReadPayload(stream, count);
  return QV_OK;
}

Result CRawData::LoadRawLegacy(CIoStream& stream, CMemberLink& link, CProgress* progress) {
  QV_TRY(LoadCustomDataPart(stream, link, progress));
  QV_TRY(ReadClassVersion(rtti::CRawData, stream));
  std::uint32_t count = 0, flag = 0;
  QV_TRY(ReadU32(stream, count));
  QV_TRY(ReadU32(stream, flag));
  if (flag != 0) return ReadPayload(stream, count);
  return QV_OK;
}

Result CRawData::LoadLegacy(CIoStream& stream, CMemberLink& link, CProgress* progress) {
  return LoadRawLegacy(stream, link, progress);
}

Result CRawData::Save(CIoStream& stream, CProgress* progress) const {
  QV_TRY(CCustomData::Save(stream, progress));
  const auto count = static_cast<std::uint32_t>(Bytes.size());
  QV_TRY(WriteValue(stream, count));
  // The flag is 1 exactly when bytes follow, and an empty record ends after it, whatever its kind.
  QV_TRY(WriteValue<std::uint32_t>(stream, count ? 1 : 0));
  if (!count) return QV_OK;
  switch (GetRawDataKind()) {
    case 0:
      return stream.Write(Bytes.data(), count);
    case 1: {
      // Save is const and the bytes in memory must stay plain, so a copy is inverted.
      std::vector<std::uint8_t> inverted(Bytes);
      for (auto& b : inverted) b = static_cast<std::uint8_t>(~b);
      return stream.Write(inverted.data(), count);
    }
    default:
      return QV_E_BAD_DATA;
  }
}

void CRawData::DescribeMembers(IMemberVisitor& v) {
  v.BeginGroup(u"CRawData Member");
  v.EnterGroup();
  const std::string n = std::to_string(Bytes.size());
  // The size is shown as text; its digits are ASCII, so widening them one by one is enough.
  v.MemberText(u"ByteSize", WString(n.begin(), n.end()));
  v.LeaveGroup();
  CCustomData::DescribeMembers(v);
}

Result CXmlRawData::Load(CIoStream& stream, CMemberLink& link, CProgress* progress) {
  if (StreamVersion(stream) <= 301) return CXmlRawData::LoadLegacy(stream, link, progress);
  return CRawData::Load(stream, link, progress);
}

Result CXmlRawData::LoadLegacy(CIoStream& stream, CMemberLink& link, CProgress* progress) {
  // LoadRawLegacy is shared so that this class can read its own version after the payload, for
  // streams 201 to 301 only.
  QV_TRY(LoadRawLegacy(stream, link, progress));
  // The derived class's version chunk follows the base's data.
  if (StreamVersion(stream) > 200) QV_TRY(ReadClassVersion(rtti::CXmlRawData, stream));
  return QV_OK;
}

}  // namespace QV
