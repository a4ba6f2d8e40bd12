// A registry of string and binary values kept in a file under the user's
// configuration folder ("QVPallomer/registry.txt"). Keys are paths with '\'
// between levels, compared without regard to case, below a predefined root
// (HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE, ...). The 64-bit and the 32-bit
// views are kept apart; the default view is the 64-bit one.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace qvos {

inline constexpr std::int64_t kHkeyClassesRoot = static_cast<std::int32_t>(0x80000000u);
inline constexpr std::int64_t kHkeyCurrentUser = static_cast<std::int32_t>(0x80000001u);
inline constexpr std::int64_t kHkeyLocalMachine = static_cast<std::int32_t>(0x80000002u);

inline constexpr std::uint32_t kRegSz = 1;
inline constexpr std::uint32_t kRegExpandSz = 2;
inline constexpr std::uint32_t kRegBinary = 3;
inline constexpr std::uint32_t kRegDword = 4;

enum class RegView { Default, View64, View32 };

// The file that holds the store; empty when there is no configuration folder.
std::string GetRegistryFile();

// 0 when the key exists in that view, else 2.
int RegOpenKey(std::int64_t root, const std::u16string& keyPath, RegView view);
// 0 with the value's type and bytes; 2 when the key or value is missing.
int RegQueryValue(std::int64_t root, const std::u16string& keyPath, RegView view, const std::u16string& name,
                  std::uint32_t& type, std::vector<std::uint8_t>& data);
// Creates the key and its parents in the default view as needed and stores the
// value. 0, or an error code when the store cannot be written.
int RegSetValue(std::int64_t root, const std::u16string& keyPath, const std::u16string& name, std::uint32_t type,
                const std::vector<std::uint8_t>& data);
// The same, in a given view (tests and set-up tools use this).
int RegSetValueInView(std::int64_t root, const std::u16string& keyPath, RegView view, const std::u16string& name,
                      std::uint32_t type, const std::vector<std::uint8_t>& data);

}  // namespace qvos
