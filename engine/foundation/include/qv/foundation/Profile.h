// Read-only INI profile: a file read once into memory (UTF-8, an initial BOM
// skipped, one value per key, section and key names without regard to ASCII
// case), answering typed questions. Every key can also be read under its
// MakeValidFileName form ("a/b" as "a_b").
#pragma once

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "qv/foundation/Result.h"
#include "qv/foundation/WString.h"

namespace QV {

class CProfile {
 public:
  using Entries = std::vector<std::pair<WString, WString>>;

  CProfile();
  virtual ~CProfile();
  CProfile(const CProfile&) = delete;
  CProfile& operator=(const CProfile&) = delete;

  // QV_OK when read; QV_E_FILE_NOT_FOUND when the file does not exist
  // (nothing changes); QV_E_FAIL when it cannot be read (no document is left).
  Result Open(const WString& path);
  // The value with one pair of surrounding double quotes removed; QV_E_FAIL
  // when the section or key is missing or nothing is loaded.
  Result GetString(const WString& section, const WString& key, WString& value) const;
  // Each writes the default first and keeps it when GetString fails.
  Result GetBool(const WString& section, const WString& key, bool& value, bool defaultValue) const;
  Result GetFloat(const WString& section, const WString& key, float& value, float defaultValue) const;
  Result GetInt(const WString& section, const WString& key, std::int32_t& value, std::int32_t defaultValue) const;
  Result GetUInt(const WString& section, const WString& key, std::uint32_t& value, std::uint32_t defaultValue) const;
  Result GetUInt64(const WString& section, const WString& key, std::uint64_t& value,
                   std::uint64_t defaultValue) const;
  // In memory only.
  Result SetValue(const WString& section, const WString& key, const WString& value);
  // The section's keys and raw values in load order (aliases included).
  Result GetSectionEntries(const WString& section, Entries& entries) const;
  Result GetSectionEntriesAsFileNames(const WString& section, Entries& entries) const;
  // Section names in load order.
  Result GetSections(std::vector<WString>& sections) const;

  const WString& GetPath() const { return m_path; }

 private:
  struct Document;
  Result Entries_(const WString& section, Entries& entries, bool asFileNames) const;

  WString m_path;
  std::unique_ptr<Document> m_doc;
  std::int32_t m_loadStatus = 0;
};

}  // namespace QV
