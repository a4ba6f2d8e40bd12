/*
 * Loads an INI file into a SimpleIni document held in memory and answers typed lookups from it.
 * Open has to succeed first; until then the lookups and SetValue fail. Open also adds a file-name
 * form of keys that contain characters unfit for file names, so callers can find them under either
 * spelling. The typed getters go through GetString and the number converters, and the listing
 * functions return entries in load order.
 */
#define SI_CONVERT_ICU
#include <SimpleIni.h>

#include <algorithm>
#include <cstdio>
#include <set>

#include "qv/foundation/FileUtil.h"
#include "qv/foundation/NameText.h"
#include "qv/foundation/NumberText.h"
#include "qv/foundation/Profile.h"
#include "qv/foundation/TextCodec.h"

namespace QV {

using Ini = CSimpleIniTempl<UChar, SI_NoCase<UChar>, SI_ConvertW<UChar>>;
// U and W below reinterpret pointers between the two character types, which needs units of equal
// size.
static_assert(sizeof(UChar) == sizeof(char16_t));

// Defined here so that the parser's types stay inside this source; the class reaches it only
// through m_doc.
struct CProfile::Document {
  Ini ini{true, false, false};  // UTF-8 file text, one value per key, no multi-line values
};

namespace {

// The pointer borrows the string's buffer, so the string must outlive the call that uses it.
const UChar* U(const WString& s) { return reinterpret_cast<const UChar*>(s.c_str()); }
// Makes a copy, and turns a null pointer into an empty string.
WString W(const UChar* s) { return s ? WString(reinterpret_cast<const char16_t*>(s)) : WString(); }

// Reads the whole file; false when it cannot be opened, sized or read in full.
bool ReadFile(const WString& path, std::string& bytes) {
  std::FILE* f = OpenFileWide(path, "rb");
  if (!f) return false;
  bool ok = std::fseek(f, 0, SEEK_END) == 0;
  // The size comes from seeking to the end; a failed seek or tell ends up as -1 and is rejected
  // below.
  const long size = ok ? std::ftell(f) : -1;
  ok = ok && size >= 0 && std::fseek(f, 0, SEEK_SET) == 0;
  // An empty file succeeds without a read and leaves bytes as it was.
  if (ok && size > 0) {
    try {
      // The size comes from the file, so a failed allocation is reported as a failed read. The
      // handle is still closed below.
      bytes.assign(static_cast<std::size_t>(size), '\0');
    } catch (const std::exception&) {
      ok = false;
    }
    ok = ok && std::fread(bytes.data(), 1, bytes.size(), f) == bytes.size();
  }
  std::fclose(f);
  return ok;
}

}  // namespace

CProfile::CProfile() = default;
// Defaulted here, where Document is complete, because destroying the owned document needs its full
// type.
CProfile::~CProfile() = default;

Result CProfile::Open(const WString& path) {
  // Leaves before any member changes, so a missing file keeps the document opened earlier.
  // Failures further down drop it.
  if (!FileExists(path)) return QV_E_FILE_NOT_FOUND;
  m_path = path;
  m_doc.reset();
  try {
    m_doc = std::make_unique<Document>();
  } catch (const std::exception&) {
    return QV_E_FAIL;
  }
  std::string bytes;
  if (!ReadFile(path, bytes)) {
    // A negative status, so it takes the same exit as a parse error.
    m_loadStatus = SI_FILE;
  } else {
    std::string_view text(bytes);
    // The byte order mark is removed so that it does not become part of the first line.
    if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
    // Bytes that are not UTF-8 become U+FFFD and the text ends at a zero
    // byte; what reaches the parser is always well-formed.
    const std::string clean = WideToUtf8(Utf8ToWide(text));
    // Empty text is not handed to the parser and counts as a valid document without sections.
    m_loadStatus = clean.empty() ? SI_OK : m_doc->ini.LoadData(clean.data(), clean.size());
  }
  if (m_loadStatus < 0) {
    m_doc.reset();
    return QV_E_FAIL;
  }
  // Aliases: each key also under its file-name form. An alias never replaces
  // a key that the file itself holds (only an earlier alias).
  Ini& ini = m_doc->ini;
  Ini::TNamesDepend sections;
  ini.GetAllSections(sections);
  // Sorting fixes which alias wins when two keys share one. "a*b" and "a:b" both give "a_b"; "a:b"
  // sorts later, so its value stays.
  sections.sort(Ini::Entry::KeyOrder());
  for (const auto& s : sections) {
    Ini::TNamesDepend keys;
    ini.GetAllKeys(s.pItem, keys);
    keys.sort(Ini::Entry::KeyOrder());
    // Holds the keys of the file itself, in lower case because the parser compares keys without
    // regard to case. Aliases are not added, which lets a later one replace an earlier one.
    std::set<WString> loaded;
    for (const auto& k : keys) loaded.insert(ToLowerWString(W(k.pItem)));
    for (const auto& k : keys) {
      const WString key = W(k.pItem);
      const WString alias = MakeValidFileName(key);
      if (alias == key) continue;
      if (loaded.count(ToLowerWString(alias))) continue;
      // Value and section are copied into strings of their own before SetValue changes the
      // document they came from.
      const WString value = W(ini.GetValue(s.pItem, k.pItem, nullptr));
      const WString section = W(s.pItem);
      ini.SetValue(U(section), U(alias), U(value));
    }
  }
  return QV_OK;
}

Result CProfile::GetString(const WString& section, const WString& key, WString& value) const {
  if (!m_doc || m_loadStatus < 0) return QV_E_FAIL;
  const UChar* v = m_doc->ini.GetValue(U(section), U(key), nullptr);
  if (!v) return QV_E_FAIL;
  WString s = W(v);
  // Removes one pair of enclosing quotes. The length test keeps a lone quote as it is; a value of
  // two quotes becomes empty.
  if (s.size() > 1 && s.front() == u'"' && s.back() == u'"') s = s.substr(1, s.size() - 2);
  // value is written only on success, so a failed lookup leaves the caller's string untouched.
  value = std::move(s);
  return QV_OK;
}

namespace {

// A typed getter: the default first, then the stored text converted when
// the key exists (a missing key keeps the default and answers the failure).
template <class T, class Convert>
Result GetConverted(const CProfile& profile, const WString& section, const WString& key, T& value,
                    T defaultValue, Convert convert) {
  // Set before the lookup, since QV_TRY leaves early when the key is missing.
  value = defaultValue;
  WString s;
  QV_TRY(profile.GetString(section, key, s));
  // The default does not cover bad text: a key that exists with the value "abc" gives 0 from the
  // number converters.
  value = convert(s);
  return QV_OK;
}

}  // namespace

Result CProfile::GetBool(const WString& section, const WString& key, bool& value, bool defaultValue) const {
  return GetConverted(*this, section, key, value, defaultValue, [](const WString& t) { return WStringToBool(t); });
}

Result CProfile::GetFloat(const WString& section, const WString& key, float& value, float defaultValue) const {
  return GetConverted(*this, section, key, value, defaultValue, [](const WString& t) { return WStringToFloat(t); });
}

Result CProfile::GetInt(const WString& section, const WString& key, std::int32_t& value,
                        std::int32_t defaultValue) const {
  return GetConverted(*this, section, key, value, defaultValue, [](const WString& t) { return WStringToInt(t); });
}

Result CProfile::GetUInt(const WString& section, const WString& key, std::uint32_t& value,
                         std::uint32_t defaultValue) const {
  return GetConverted(*this, section, key, value, defaultValue, [](const WString& t) { return WStringToUInt(t); });
}

Result CProfile::GetUInt64(const WString& section, const WString& key, std::uint64_t& value,
                           std::uint64_t defaultValue) const {
  return GetConverted(*this, section, key, value, defaultValue, [](const WString& t) { return WStringToUInt64(t); });
}

// Changes the document in memory, and nothing here writes it back to the file.
Result CProfile::SetValue(const WString& section, const WString& key, const WString& value) {
  if (!m_doc || m_loadStatus < 0) return QV_E_FAIL;
  // The parser answers different non-negative codes for an inserted and an updated key, so only a
  // negative code is a failure.
  return m_doc->ini.SetValue(U(section), U(key), U(value)) < 0 ? QV_E_FAIL : QV_OK;
}

Result CProfile::Entries_(const WString& section, Entries& entries, bool asFileNames) const {
  // Cleared first, so a failed call leaves an empty list instead of old entries.
  entries.clear();
  if (!m_doc || m_loadStatus < 0) return QV_E_FAIL;
  // Tells a missing section, which fails, from an existing one without keys, which gives an empty
  // list.
  if (!m_doc->ini.GetSection(U(section))) return QV_E_FAIL;
  Ini::TNamesDepend keys;
  m_doc->ini.GetAllKeys(U(section), keys);
  // Restores the order in which the parser received the keys. Aliases were added by Open after
  // loading, so they follow the keys of the file.
  keys.sort(Ini::Entry::LoadOrder());
  for (const auto& k : keys) {
    const WString key = W(k.pItem);
    entries.emplace_back(asFileNames ? MakeValidFileName(key) : key, W(m_doc->ini.GetValue(U(section), k.pItem, nullptr)));
  }
  return QV_OK;
}

Result CProfile::GetSectionEntries(const WString& section, Entries& entries) const {
  return Entries_(section, entries, false);
}

Result CProfile::GetSectionEntriesAsFileNames(const WString& section, Entries& entries) const {
  return Entries_(section, entries, true);
}

// A document without sections succeeds with an empty list; only a missing document fails.
Result CProfile::GetSections(std::vector<WString>& sections) const {
  sections.clear();
  if (!m_doc || m_loadStatus < 0) return QV_E_FAIL;
  Ini::TNamesDepend names;
  m_doc->ini.GetAllSections(names);
  names.sort(Ini::Entry::LoadOrder());
  for (const auto& s : names) sections.push_back(W(s.pItem));
  return QV_OK;
}

}  // namespace QV
