// Folder ids of the data folder's parts in the kernel's folder dictionary.
#pragma once

#include <cstdint>

namespace QVSdk {

inline constexpr std::int32_t kDefaultTemplatesFolderId = 0xF0003;   // "<data>/Default/"
inline constexpr std::int32_t kConversionFolderId = 0xF0035;         // "<data>/Asset/Share/KZ7FileConvert/"
inline constexpr std::int32_t kFacialSystemFolderId = 0xF0038;       // "<data>/Asset/Share/FacialSystem/"

// The template character in the data folder, after the folder's path.
inline constexpr char16_t kTemplateAvatarFile[] = u"/QV_HX3_Plus.hxAvatar";

}  // namespace QVSdk
