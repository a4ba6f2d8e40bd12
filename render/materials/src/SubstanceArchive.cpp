/*
 * Keeps a Substance archive as a world-object part, a byte buffer, a text and a map of optional
 * strings, and carries it through cloning, copying, loading and saving. Load and Save walk the
 * fields in the same order, so a change to one needs the matching change in the other and a
 * version test for older streams. Allocation failures in the text and the map are turned into
 * result codes at this level. The end of the file looks up a named raw-data marker in an object's
 * custom data and fills the settings object that its callers share.
 */
#include "qv/materials/SubstanceArchive.h"

#include <new>

#include "MaterialSupport.h"
#include "SubstanceSupport.h"
#include "qv/foundation/TextCodec.h"

namespace QV {

using namespace material_support;
using namespace substance_support;

CSubstanceArchive::~CSubstanceArchive() { ArchiveBytes.Clear(); }

// A fresh world-object part (the name stays behind) with copies of the
// bytes, the text and the optional strings.
Result CSubstanceArchive::Clone(CPointer<CBase>& out) const {
  // The nothrow form gives null instead of throwing, which the next line tests. The holder owns
  // the new object, so an early return below lets it go.
  CPointer<CSubstanceArchive> copy(new (std::nothrow) CSubstanceArchive);
  if (!copy) return QV_E_OUT_OF_MEMORY;
  try {
    copy->ArchiveText = ArchiveText;
    copy->OptionalStrings = OptionalStrings;
  } catch (const std::bad_alloc&) {
    return QV_E_OUT_OF_MEMORY;
  }
  QV_TRY(CopyBytes(ArchiveBytes, copy->ArchiveBytes));
  // Set only once the bytes, text and strings are in place, so the failures above leave the
  // caller's pointer as it was.
  out = copy.Get();
  return copy->SyncFrom(this);
}

Result CSubstanceArchive::CopyTo(CBase* target, std::vector<CPointer<CBase>>& displaced) const {
  QV_TRY(CTelra::CopyTo(target, displaced));
  auto* t = ObjectCast<CSubstanceArchive>(target);
  if (t == nullptr) return QV_E_INVALID_ARG;
  QV_TRY(CopyBytes(ArchiveBytes, t->ArchiveBytes));
  if (t == this) return QV_OK;
  try {
    t->ArchiveText = ArchiveText;
    // Assignment replaces the target's whole map, whereas Load adds to the entries already there.
    t->OptionalStrings = OptionalStrings;
  } catch (const std::bad_alloc&) {
    return QV_E_OUT_OF_MEMORY;
  }
  return QV_OK;
}

// The bytes (a count of 0 keeps the present ones), the text, then (1.01)
// the optional strings; a key stored twice keeps its first value.
Result CSubstanceArchive::Load(CIoStream& stream, CMemberLink& link, CProgress* progress) {
  QV_TRY(CTelra::Load(stream, link, progress));
  QV_TRY(CheckStoredVersion(stream, rtti::CSubstanceArchive));
  QV_TRY(ReadBytes(stream, ArchiveBytes));
  try {
    QV_TRY(ReadNarrowString(stream, ArchiveText));
    // Versions are stored as the major number times 100 plus the minor, so 1.01 is 101 and goes on
    // to the strings, while 1.00 is 100 and ends after the text.
    if (StoredClassVersion(stream, rtti::CSubstanceArchive) > 100) {
      std::uint32_t count = 0;
      QV_TRY(ReadU32(stream, count));
      QV_TRY(CheckStreamCount(stream, count, 8));
      for (std::uint32_t i = 0; i < count; ++i) {
        std::string key, value;
        QV_TRY(ReadNarrowString(stream, key));
        QV_TRY(ReadNarrowString(stream, value));
        // The map is not cleared before the loop, so an entry held before the load stays and wins
        // over a stored one with the same key.
        OptionalStrings.try_emplace(std::move(key), std::move(value));
      }
    }
  } catch (const std::bad_alloc&) {
    return QV_E_OUT_OF_MEMORY;
  }
  return QV_OK;
}

Result CSubstanceArchive::ResolveReferences(CIoStream& stream, CMemberLink& link) {
  const Result r = CTelra::ResolveReferences(stream, link);
  // Success codes other than QV_OK are folded into QV_OK; only a failure passes through.
  return Failed(r) ? r : QV_OK;
}

Result CSubstanceArchive::CollectForSave(CIoStream& stream, void* context) {
  const Result r = CTelra::CollectForSave(stream, context);
  // QV_NOTHING is not a failure but must stay distinct from plain success, so it is handed up
  // unchanged.
  return Failed(r) || r == QV_NOTHING ? r : QV_OK;
}

Result CSubstanceArchive::Save(CIoStream& stream, CProgress* progress) const {
  QV_TRY(CTelra::Save(stream, progress));
  QV_TRY(WriteBytes(stream, ArchiveBytes));
  QV_TRY(WriteNarrowString(stream, ArchiveText));
  // The count is written for an empty map too, because Load expects it in each stream above 1.00.
  QV_TRY(WriteValue(stream, static_cast<std::uint32_t>(OptionalStrings.size())));
  for (const auto& [key, value] : OptionalStrings) {
    QV_TRY(WriteNarrowString(stream, key));
    QV_TRY(WriteNarrowString(stream, value));
  }
  return QV_OK;
}

// The byte count and the optional strings, each shown under its key; the
// text and the world-object part are not reported.
void CSubstanceArchive::DescribeMembers(IMemberVisitor& visitor) {
  visitor.BeginGroup(u"CSubstanceArchive Member");
  visitor.EnterGroup();
  std::uint64_t size = ArchiveBytes.GetCount();
  visitor.MemberUInt64(u"BufferSize", &size, false);
  visitor.BeginGroup(u"OptionalString");
  visitor.EnterGroup();
  for (const auto& [key, value] : OptionalStrings) visitor.MemberText(AnsiToWide(key), AnsiToWide(value));
  visitor.LeaveGroup();
  visitor.LeaveGroup();
}

std::uint64_t CSubstanceArchive::GetMemorySize() const {
  return CTelra::GetMemorySize() + ArchiveText.size() + 144;
}

// Searches the object's custom data for raw data with the marker name. The result pointer is
// emptied first, so it is null after each error: QV_E_INVALID_ARG for a null object, QV_E_BAD_DATA
// both when there is no custom data and when nothing matches.
Result FindSubstanceRawDataFlag(CBase* object, CPointer<CRawData>& found) {
  found.Reset();
  if (object == nullptr) return QV_E_INVALID_ARG;
  CCustomData* head = object->GetCustomData();
  if (head == nullptr) return QV_E_BAD_DATA;
  // The filter keeps only the address of this name, so the name has to outlive the search; as a
  // static it is also built just once.
  static const WString kMarker = u"_SUBSTANCE_RAW_DATA_FLAG_";
  ObjectFilter filter;
  filter.Name = &kMarker;
  filter.Rtti = &rtti::CRawData;
  found.Reset(ObjectCast<CRawData>(head->FindObject(filter)));
  return found ? QV_OK : QV_E_BAD_DATA;
}

}  // namespace QV

void CSubstanceKitSettings::ReadSettings(QV::IInternalSettingSource& source) {
  EmbedFormat = source.GetString(u"SubstanceKitSettings_BakeTexture", u"EmbedFormat", u"png");
  NormalOnly = source.GetBool(u"SubstanceKitSettings_BakeTexture", u"NormalOnly", true);
}

CSubstanceKitSettings& GetSubstanceKitSettings() {
  // Built on the first call and shared by later ones. ReadSettings is not run here, so a caller
  // that needs the configured values must see to that itself.
  static CSubstanceKitSettings settings;
  return settings;
}
