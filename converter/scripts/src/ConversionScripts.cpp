#include "qv/scripts/ConversionScripts.h"

#include <algorithm>
#include <map>
#include <new>
#include <vector>

#include "qv/character/AvatarProfile.h"
#include "qv/charcreate/AvatarShapingProfile.h"
#include "qv/motion/NodeQueries.h"
#include "qv/scene/Node.h"

namespace QV {

namespace {

constexpr std::uint32_t kNoVersion = 0xFFFFFFFFu;
constexpr std::uint32_t kLowestVersion = (8u << 16) | 0u;  // "8.0"
constexpr std::uint32_t kFinalVersion = (99u << 16) | 99u;  // "99.99"
constexpr std::uint32_t kCharacterType = 0x01000400u;

struct ScriptEntry {
  std::uint32_t TargetVersion = kNoVersion;
  WString ScriptPath;  // empty for the built-in final entry
};
using ScriptTable = std::map<std::uint32_t, std::map<WString, std::map<std::uint32_t, ScriptEntry>>>;

// Scripts read so far, by part type, generation and source version. Entries
// are added and never replaced while the process lives.
ScriptTable& Table() {
  static ScriptTable table;
  return table;
}

// The folder handed to the final upgrade; nothing assigns it.
const WString& BaseCharacterFolder() {
  static const WString folder;
  return folder;
}

template <class T>
T* RecordOf(CNode& node) {
  for (CCustomData* d = node.GetCustomData(); d != nullptr; d = d->GetNext())
    if (auto* t = ObjectCast<T>(d)) return t;
  return nullptr;
}

// The record that keeps an object's generation and version: a character's
// avatar profile (0x80000005 without one), an accessory's shaping profile
// (1 without one); 0x80000003 for other objects.
struct VersionRecord {
  CAvatarProfile* Avatar = nullptr;
  CAvatarShapingProfile* Shaping = nullptr;
};

Result FindVersionRecord(CNode& object, VersionRecord& out) {
  if (object.IsCustomIdType(kCharacterType)) {
    out.Avatar = RecordOf<CAvatarProfile>(object);
    return out.Avatar != nullptr ? QV_OK : QV_E_BAD_DATA;
  }
  if (object.GetCustomIdCategory() != 0x0F000000u) return QV_E_INVALID_ARG;
  out.Shaping = RecordOf<CAvatarShapingProfile>(object);
  return out.Shaping != nullptr ? QV_OK : QV_NOTHING;
}


// Cloth-like accessories share the scripts of cloth.
std::uint32_t ScriptPartType(std::uint32_t type) {
  return type == 0x0F000300u || type == 0x0F000900u || type == 0x0FFFFF00u ? 0x0F000200u : type;
}

// The integer a wide-stream extraction reads from the start of the text:
// blanks skipped, an optional sign, the digits up to the first other
// character; 0 when no number starts the text.
std::int64_t LeadingInteger(const WString& text) {
  std::size_t i = 0;
  while (i < text.size() && (text[i] == u' ' || text[i] == u'\t' || text[i] == u'\n' || text[i] == u'\r')) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == u'+' || text[i] == u'-')) negative = text[i++] == u'-';
  std::int64_t value = 0;
  for (; i < text.size() && text[i] >= u'0' && text[i] <= u'9'; ++i)
    value = std::min<std::int64_t>(value * 10 + (text[i] - u'0'), 0xFFFFFFFFll);
  return negative ? -value : value;
}

}  // namespace

std::uint32_t ParseVersionText(const WString& text) {
  const std::size_t dot = text.find(u'.');
  if (dot == WString::npos || dot == 0) return kNoVersion;
  const auto major = static_cast<std::uint32_t>(LeadingInteger(text.substr(0, dot)));
  const auto minor = static_cast<std::uint32_t>(LeadingInteger(text.substr(dot + 1)));
  return (major << 16) | minor;
}

std::int32_t PartTypeFromName(const WString& name) {
  static const std::map<WString, std::int32_t> kTypes = {
      {u"Avatar", 0x01000400}, {u"Hair", 0x0F000100},   {u"Cloth", 0x0F000200}, {u"Shoes", 0x0F000400},
      {u"Gloves", 0x0F000500}, {u"Eyes", 0x0F000600},   {u"Teeth", 0x0F000700}};
  const auto it = kTypes.find(name);
  return it != kTypes.end() ? it->second : -1;
}

Result GetCharacterGeneration(CNode& object, WString& generation) {
  VersionRecord record;
  if (const Result found = FindVersionRecord(object, record); found != QV_OK) return found;
  if (record.Avatar != nullptr) {
    generation = record.Avatar->Generation;
    return QV_OK;
  }
  if (!record.Shaping->HasGeneration) return QV_NOTHING;
  generation = record.Shaping->Generation;
  return QV_OK;
}

Result GetConversionVersion(CNode& object, std::uint32_t& version) {
  version = kNoVersion;
  VersionRecord record;
  if (const Result found = FindVersionRecord(object, record); found != QV_OK) return found;
  version = record.Avatar != nullptr ? record.Avatar->Version : record.Shaping->Version;
  return QV_OK;
}

Result SetConversionVersion(CNode& object, std::uint32_t version) {
  VersionRecord record;
  if (const Result found = FindVersionRecord(object, record); found != QV_OK) return found;
  if (record.Avatar != nullptr)
    record.Avatar->SetVersion(version);
  else
    record.Shaping->SetVersion(version);
  return QV_OK;
}

Result PrepareConversionScripts(const WString& generation, std::uint32_t partType) {
  // No generation has a script folder: there is nothing to read, and only
  // characters get their final entry.
  if ((partType & 0xFFFFFF00u) != kCharacterType) return QV_NOTHING;
  try {
    Table()[kCharacterType][generation].try_emplace(kFinalVersion, ScriptEntry{kFinalVersion, WString()});
  } catch (const std::bad_alloc&) {
    return QV_E_OUT_OF_MEMORY;
  }
  return QV_OK;
}

Result RunConversionScripts(CNode* object) {
  if (object == nullptr) return QV_NOTHING;
  std::vector<CNode*> objects;
  if (object->IsCustomIdType(kCharacterType)) {
    WString rootGeneration;
    QV_TRY(GetCharacterGeneration(*object, rootGeneration));
    QV_TRY(CollectObjectsByCustomId(object, objects, 0x0F000000u, true));
  }
  objects.push_back(object);
  for (CNode* o : objects) {
    WString generation;
    QV_TRY(GetCharacterGeneration(*o, generation));
    std::uint32_t version = kNoVersion;
    QV_TRY(GetConversionVersion(*o, version));
    if (version != kNoVersion) version = std::max(version, kLowestVersion);
    QV_TRY(PrepareConversionScripts(generation, o->GetCustomIdType()));
    if (version == kNoVersion) continue;
    const auto byType = Table().find(ScriptPartType(o->GetCustomIdType()));
    if (byType == Table().end()) continue;
    const auto scripts = byType->second.find(generation);
    if (scripts == byType->second.end()) continue;
    // Script by script from the stored version on. Only the built-in final
    // entry is ever in the table (no script folder is registered), and its
    // empty script path runs no commands; reading script commands is not
    // provided.
    const auto entry = scripts->second.find(version);
    if (entry != scripts->second.end() && !entry->second.ScriptPath.empty()) return QV_E_NOT_SUPPORTED;
    if (scripts->second.count(kFinalVersion) != 0 && o->IsCustomIdType(kCharacterType))
      QV_TRY(ConvertCharacterToKestra3PlusV3(*o, BaseCharacterFolder()));
  }
  return QV_OK;
}

}  // namespace QV
