// Translation of the engine's results into the small integers the exports
// answer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>

#include "qv/foundation/Result.h"

namespace QVSdk {

// Ordered map from internal result to exported answer. A code that is not in
// the table answers 0 and is added with that answer.
class ExportResultTable {
 public:
  ExportResultTable();

  int Convert(QV::Result result);
  bool Contains(QV::Result result) const { return m_answers.count(result) != 0; }
  std::size_t Size() const { return m_answers.size(); }

 private:
  std::map<std::int32_t, std::int32_t> m_answers;
};

// Translates through the library's table.
int ConvertSdkResult(QV::Result result);

}  // namespace QVSdk
