/*
 * Reads and writes values under one registry key, given by m_root and m_keyPath. Reads go through
 * QueryValue, which tries several registry views in an order chosen by m_viewMode; ReadString
 * calls it twice, first for the size and then for the data. WriteString adds a terminator and
 * passes the bytes to WriteValue.
 */
#include "qv/foundation/RegAgent.h"

#include <cstring>
#include <vector>

#include "qv/foundation/NameText.h"
#include "qv/os/Registry.h"

namespace QV {

Result CRegAgent::QueryValue(const WString& name, std::uint32_t* type, void* buffer, std::uint32_t* size) const {
  if (name.empty()) return QV_E_INVALID_ARG;
  // One row per view mode. Modes 1 and 2 make only two tries, so the third entry of their rows
  // just fills the array.
  static const qvos::RegView kOrders[3][3] = {
      {qvos::RegView::Default, qvos::RegView::View64, qvos::RegView::View32},
      {qvos::RegView::View64, qvos::RegView::View32, qvos::RegView::View32},
      {qvos::RegView::View32, qvos::RegView::View64, qvos::RegView::View64},
  };
  // Guards the index into kOrders.
  if (m_viewMode < 0 || m_viewMode > 2) return QV_E_IO;
  const int tries = m_viewMode == 0 ? 3 : 2;
  // A later view is tried only when the key cannot be opened in the earlier one.
  for (int i = 0; i < tries; ++i) {
    const qvos::RegView view = kOrders[m_viewMode][i];
    if (qvos::RegOpenKey(m_root, m_keyPath, view) != 0) continue;
    std::uint32_t t = 0;
    std::vector<std::uint8_t> data;
    // Once a key has opened the search ends, even when the value is missing there.
    if (qvos::RegQueryValue(m_root, m_keyPath, view, name, t, data) != 0) return QV_E_IO;
    const std::uint32_t bytes = static_cast<std::uint32_t>(data.size());
    // A null buffer asks for type and size only. A buffer that is too small gets no data, but size
    // then tells how much is needed.
    if (buffer) {
      if (!size || *size < bytes) {
        if (size) *size = bytes;
        return QV_E_IO;
      }
      std::memcpy(buffer, data.data(), bytes);
    }
    if (type) *type = t;
    if (size) *size = bytes;
    return QV_OK;
  }
  return QV_E_IO;
}

Result CRegAgent::ReadString(const WString& name, WString& text) const {
  std::uint32_t type = 0, size = 0;
  QV_TRY(QueryValue(name, &type, nullptr, &size));
  // One unit more than the data needs, filled with zeros.
  std::vector<char16_t> buf(size / 2 + 1, 0);
  // Whole UTF-16 units only: a value of 7 bytes gives 6 bytes to copy, or 3 units.
  std::uint32_t room = static_cast<std::uint32_t>((size / 2) * 2);
  if (room) {
    std::vector<std::uint8_t> raw(size);
    std::uint32_t got = size;
    // If the value has grown since the first query, the buffer is too small and the read fails; if
    // it has shrunk, the rest stays zero.
    QV_TRY(QueryValue(name, &type, raw.data(), &got));
    std::memcpy(buf.data(), raw.data(), room);
  }
  if (type != kRegSz) return QV_E_IO;
  // Ends the text at the first zero or at the end of the data, so values stored with or without a
  // terminator both read correctly.
  std::size_t n = 0;
  while (n < size / 2 && buf[n] != 0) ++n;
  text.assign(buf.data(), n);
  return QV_OK;
}

Result CRegAgent::WriteString(const WString& name, const WString& text) const {
  if (text.empty()) return QV_E_INVALID_ARG;
  const std::int32_t bytes = WideByteLength(text);
  // The two extra zero bytes are the stored terminator: "ab" is written as 6 bytes. Text after an
  // embedded zero is not written.
  std::vector<std::uint8_t> data(static_cast<std::size_t>(bytes) + 2, 0);
  std::memcpy(data.data(), text.data(), static_cast<std::size_t>(bytes));
  return WriteValue(name, kRegSz, data.data(), static_cast<std::uint32_t>(data.size()));
}

Result CRegAgent::WriteValue(const WString& name, std::uint32_t type, const void* data, std::uint32_t bytes) const {
  if (name.empty()) return QV_E_INVALID_ARG;
  // Null data is accepted with a length of 0, which stores an empty value.
  if (!data && bytes) return QV_E_INVALID_ARG;
  const auto* p = static_cast<const std::uint8_t*>(data);
  const std::vector<std::uint8_t> v(p, p + bytes);
  return qvos::RegSetValue(m_root, m_keyPath, name, type, v) == 0 ? QV_OK : QV_E_IO;
}

}  // namespace QV
