/*
 * Converts text between UTF-8 and wide strings, working in a local first so that a failed
 * conversion leaves the caller's output unchanged.
 */
#include "qv/sdk/Utf8.h"

#include "qv/foundation/TextCodec.h"

namespace QVSdk {

bool Utf8ToWide(std::string_view text, QV::WString& out) {
  QV::WString converted;
  if (!QV::TryUtf8ToWide(text, converted)) return false;
  out = std::move(converted);
  return true;
}

bool WideToUtf8(QV::WStringView text, std::string& out) {
  std::string converted;
  if (!QV::TryWideToUtf8(text, converted)) return false;
  out = std::move(converted);
  return true;
}

}  // namespace QVSdk
