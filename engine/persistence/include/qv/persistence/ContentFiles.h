// Opening content files, the kinds of motion file, application version
// codes, and small queries on loaded content.
#pragma once

#include <cstdint>

#include "qv/foundation/Result.h"
#include "qv/foundation/WString.h"

namespace QV {

class CBase;
class CStream;
class CProgress;
class CRawData;
class CVersionData;

// Application versions of the "FileAppVersion" record.
inline constexpr std::uint32_t kAppVersionNoRecord = 3000000;
inline constexpr std::uint32_t kAppVersionRefused = 5990000;
inline constexpr std::uint32_t kAppVersionRewritten = 6000200;
inline constexpr std::uint32_t kAppVersionRewrittenTo = 6000100;

// Loads a content file into the stream with a fresh LZMA codec attached
// (the stream keeps it): 0x8000000A for a file of application version
// 5990000; version 6000200 becomes 6000100. The path becomes the stream's
// file path.
Result OpenContentFile(CStream& stream, const WString& path, CProgress* progress, std::uint32_t loadFlags);

// 0 for "tlr", "kzmotion", "qvmotion", "kzpose", "qvpose"; 1 "cha"; 2 "chb";
// 3 "htr"; 4 any other extension or none (compared without regard to case).
int GetMotionFileKind(const WString& fileName);
bool IsQvMotionFile(const WString& fileName);

// The AppVersion of the "FileAppVersion" record, 3000000 without one.
std::uint32_t GetFileAppVersion(CStream& stream);
Result GetVersionRecordAppVersion(const CVersionData* record, std::uint32_t& version);

// The first raw data record named name in the custom-data chain that is
// root node 1 of the stream; null when there is none.
CRawData* FindStreamRawData(CStream* stream, const WString& name);
// Writes a record's bytes to a new file: 0, or 0x80000006.
Result WriteRawDataToFile(const CRawData& record, const WString& path);

// Whether the object is named exactly "_Object_Pivot_Node_".
bool IsObjectPivotNode(const CBase* node);
// "Hand(12)" gives "Hand" and 12; anything else answers 0x80000003.
Result ParseIndexedName(WStringView text, WString& base, std::uint32_t& number);

}  // namespace QV
