// The interface's conversion between UTF-8 and the engine's UTF-16, over the
// foundation's strict codec.
// Invalid input fails; nothing is ever replaced or skipped.
#pragma once

#include <string>
#include <string_view>

#include "qv/foundation/WString.h"

namespace QVSdk {

// Fails on truncated or overlong sequences, stray continuation bytes,
// surrogate code points and code points above U+10FFFF. `out` is replaced on
// success and left unchanged on failure.
bool Utf8ToWide(std::string_view text, QV::WString& out);

// Fails on an unpaired surrogate. `out` is replaced on success and left
// unchanged on failure.
bool WideToUtf8(QV::WStringView text, std::string& out);

}  // namespace QVSdk
