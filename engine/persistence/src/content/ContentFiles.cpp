/*
 * Opens a content file into a stream and answers small questions about file names, version records
 * and named raw data. OpenContentFile gives the stream a codec, loads the package and then checks
 * the application version found in it. The other functions work on a stream, a single object or
 * plain text and keep no state between calls.
 */
#include "qv/persistence/ContentFiles.h"

#include <new>

#include "qv/foundation/FileUtil.h"
#include "qv/foundation/NumberText.h"
#include "qv/object/CustomData.h"
#include "qv/object/RawData.h"
#include "qv/object/SmallRecords.h"
#include "qv/persistence/ContentPackage.h"
#include "qv/persistence/QVLzma.h"
#include "qv/persistence/Stream.h"
#include "qv/progress/Progress.h"

namespace QV {

namespace {

constexpr int kOpenStepId = 2000;

WString LowerExtension(const WString& fileName) {
  // The last dot counts, so "Walk.v2.CHA" gives "cha". Only A to Z are lowered, and a name without
  // a dot gives an empty string.
  const std::size_t dot = fileName.rfind(u'.');
  if (dot == WString::npos) return {};
  WString ext = fileName.substr(dot + 1);
  for (char16_t& c : ext)
    if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
  return ext;
}

}  // namespace

Result OpenContentFile(CStream& stream, const WString& path, CProgress* progress, std::uint32_t loadFlags) {
  if (progress) progress->SetStepId(kOpenStepId);
  CQVLzma* codec = new (std::nothrow) CQVLzma();
  if (!codec) return QV_E_OUT_OF_MEMORY;
  TIoRef<CQVLzma> hold = TIoRef<CQVLzma>::Adopt(codec);
  QV_TRY(stream.SetLzma(codec));
  QV_TRY(LoadFilePackage(stream, path, progress, loadFlags));
  if (CVersionData* version = FindFileAppVersion(stream)) {
    const auto app = static_cast<std::uint32_t>(version->AppVersion);
    // The version record can be read only after loading, so a refused file returns QV_E_TOO_NEW
    // with the stream already filled. One other version is renumbered in the loaded record, which
    // keeps its application name; the file on disk is not rewritten.
    if (app == kAppVersionRefused) return QV_E_TOO_NEW;
    if (app == kAppVersionRewritten)
      QV_TRY(version->SetApp(version->AppName, static_cast<std::int32_t>(kAppVersionRewrittenTo)));
  }
  stream.SetFilePath(path);
  return QV_OK;
}

int GetMotionFileKind(const WString& fileName) {
  const WString ext = LowerExtension(fileName);
  if (ext == u"tlr" || ext == u"kzmotion" || ext == u"qvmotion" || ext == u"kzpose" || ext == u"qvpose") return 0;
  if (ext == u"cha") return 1;
  if (ext == u"chb") return 2;
  if (ext == u"htr") return 3;
  return 4;
}

bool IsQvMotionFile(const WString& fileName) { return LowerExtension(fileName) == u"qvmotion"; }

std::uint32_t GetFileAppVersion(CStream& stream) {
  const CVersionData* record = FindFileAppVersion(stream);
  return record ? static_cast<std::uint32_t>(record->AppVersion) : kAppVersionNoRecord;
}

Result GetVersionRecordAppVersion(const CVersionData* record, std::uint32_t& version) {
  if (!record) return QV_E_INVALID_ARG;
  version = static_cast<std::uint32_t>(record->AppVersion);
  return QV_OK;
}

CRawData* FindStreamRawData(CStream* stream, const WString& name) {
  if (!stream) return nullptr;
  // The search follows the list that starts at root node 1, passes over entries of other classes
  // and returns the first name match.
  for (auto* d = ObjectCast<CCustomData>(stream->GetRootNode(1)); d; d = d->GetNext()) {
    auto* raw = ObjectCast<CRawData>(d);
    if (raw && raw->NameRef() == name) return raw;
  }
  return nullptr;
}

Result WriteRawDataToFile(const CRawData& record, const WString& path) {
  const std::vector<std::uint8_t>& bytes = record.GetBytes();
  return Succeeded(WriteBytesToFile(path, bytes.data(), bytes.size())) ? QV_OK : QV_E_IO;
}

bool IsObjectPivotNode(const CBase* node) { return node && node->NameRef() == u"_Object_Pivot_Node_"; }

Result ParseIndexedName(WStringView text, WString& base, std::uint32_t& number) {
  if (text.empty() || text.back() != u')') return QV_E_INVALID_ARG;
  // Searching from the end splits "a(1)(2)" into "a(1)" and 2.
  const std::size_t open = text.rfind(u'(');
  // Some text before the bracket, at least one digit inside it.
  if (open == WStringView::npos || open == 0 || open + 2 == text.size()) return QV_E_INVALID_ARG;
  // For "Bone(12)" the size is 8 and open is 4, so two characters are taken from index 5. "Bone()"
  // has already failed, as open + 2 equals its size of 6.
  const WStringView digits = text.substr(open + 1, text.size() - open - 2);
  for (char16_t c : digits)
    if (c < u'0' || c > u'9') return QV_E_INVALID_ARG;
  // The outputs are set only after every check, so a refused text leaves both as they were.
  base = WString(text.substr(0, open));
  number = WStringToUInt(digits);
  return QV_OK;
}

}  // namespace QV
