#include "qv/sdk/ResultTable.h"

#include <new>

#include "qv/sdk/LoadTime.h"

namespace QVSdk {

ExportResultTable::ExportResultTable() {
  m_answers = {
      {QV::QV_OK, 1},
      {QV::QV_NOTHING, 1},
      {QV::QV_CANCELLED, 2},
      {QV::QV_E_FAIL, -1},
      {QV::QV_E_OUT_OF_MEMORY, -2},
      {QV::QV_E_INVALID_ARG, -1},
      {QV::QV_E_RANGE, -3},
      {QV::QV_E_BAD_DATA, -1},
      {QV::QV_E_IO, -1},
      {QV::QV_E_FILE_NOT_FOUND, -4},
  };
  // The twelve codes from 0x80000008 upward.
  for (std::uint32_t code = 0x80000008u; code < 0x80000008u + 12u; ++code)
    m_answers.emplace(static_cast<std::int32_t>(code), -1);
}

int ExportResultTable::Convert(QV::Result result) {
  const auto found = m_answers.find(result);
  if (found != m_answers.end()) return found->second;
  try {
    m_answers.emplace(result, 0);
  } catch (const std::bad_alloc&) {
    // The answer stays 0 whether or not the code could be remembered.
  }
  return 0;
}

int ConvertSdkResult(QV::Result result) { return Library().results.Convert(result); }

}  // namespace QVSdk
