// The folder dictionary that the kernel looks folders up in, and the
// executable folder of the running process.
//
// The dictionary stands in for the foundation's folder dictionary until that
// lands; it keeps only what the SDK sets and the kernel reads.
#pragma once

#include <cstdint>
#include <map>

#include "qv/foundation/Result.h"
#include "qv/foundation/WString.h"

namespace QVSdk {

// Folder ids of the data folder's parts.
inline constexpr std::uint32_t kDefaultTemplatesFolderId = 0xF0003;   // "<data>/Default/"
inline constexpr std::uint32_t kConversionFolderId = 0xF0035;         // "<data>/Asset/Share/KZ7FileConvert/"
inline constexpr std::uint32_t kFacialSystemFolderId = 0xF0038;       // "<data>/Asset/Share/FacialSystem/"

class CFolderDictionary {
 public:
  QV::Result SetPath(std::uint32_t id, QV::WString path);
  // The folder of an id; empty when the dictionary does not hold it.
  QV::WString GetPath(std::uint32_t id) const;
  std::size_t Size() const { return m_paths.size(); }

 private:
  std::map<std::uint32_t, QV::WString> m_paths;
};

// Directory of the running executable (not of this library), ending in "/";
// empty when it cannot be found or is not valid UTF-8.
QV::WString ExecutableFolder();

}  // namespace QVSdk
