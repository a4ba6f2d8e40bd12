// The running process and the user's standard folders.
#pragma once

#include <string>

namespace qvos {

// Full path of the executable of the running process (the host, not this
// library); empty when it cannot be read.
std::string GetModuleFileName();
// $TMPDIR, else /tmp, always ending in '/'.
std::string GetTempPath();
// $XDG_CONFIG_HOME, else $HOME/.config (no final '/'); empty without either.
std::string GetUserConfigFolder();
// $XDG_DATA_HOME, else $HOME/.local/share: where Windows keeps local
// application data.
std::string GetLocalAppDataFolder();

// COM initialisation does nothing here.
inline long CoInitialize() { return 0; }
inline void CoUninitialize() {}

}  // namespace qvos
