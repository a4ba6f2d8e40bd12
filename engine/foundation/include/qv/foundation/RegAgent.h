// Reads and writes one value under one registry key.
#pragma once

#include <cstdint>

#include "qv/foundation/Result.h"
#include "qv/foundation/WString.h"

namespace QV {

class CRegAgent {
 public:
  static constexpr std::uint32_t kRegSz = 1;

  CRegAgent() = default;
  virtual ~CRegAgent() = default;

  // The root as a 32-bit value, widened with sign extension (0x80000001 is
  // HKEY_CURRENT_USER, 0x80000002 HKEY_LOCAL_MACHINE).
  void SetRoot(std::int32_t root) { m_root = static_cast<std::int64_t>(root); }
  std::int64_t GetRoot() const { return m_root; }
  void SetKeyPath(const WString& path) { m_keyPath = path; }
  const WString& GetKeyPath() const { return m_keyPath; }
  // 0: default view, then 64-bit, then 32-bit; 1: 64 then 32; 2: 32 then 64;
  // anything else opens nothing.
  void SetViewMode(std::int32_t mode) { m_viewMode = mode; }

  // type and size may be null; size is the buffer's room in bytes on the way
  // in and the value's size on the way out. QV_E_INVALID_ARG for an empty
  // name; QV_E_IO when the key cannot be opened or the value read or the
  // buffer is too small.
  Result QueryValue(const WString& name, std::uint32_t* type, void* buffer, std::uint32_t* size) const;
  // A REG_SZ value up to its first NUL; QV_E_IO for a missing value or another type.
  Result ReadString(const WString& name, WString& text) const;
  // QV_E_INVALID_ARG for an empty text or name.
  Result WriteString(const WString& name, const WString& text) const;
  Result WriteValue(const WString& name, std::uint32_t type, const void* data, std::uint32_t bytes) const;

 private:
  WString m_keyPath;
  std::int32_t m_viewMode = 0;
  std::int64_t m_root = static_cast<std::int32_t>(0x80000002u);  // HKEY_LOCAL_MACHINE
};

}  // namespace QV
