// A private folder for the fuzz targets that hand their input to a reader
// as a file: made on first use, removed when the process exits.
#pragma once

#include <stdlib.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace qvfuzz {

inline std::filesystem::path& FuzzFolderPath() {
  static std::filesystem::path folder;
  return folder;
}

// `name` tells the folders of the targets apart ("/tmp/qv-fuzz-NAME-XXXXXX").
inline const std::filesystem::path& FuzzFolder(const char* name) {
  std::filesystem::path& folder = FuzzFolderPath();
  if (folder.empty()) {
    std::string pattern = std::string("/tmp/qv-fuzz-") + name + "-XXXXXX";
    if (!::mkdtemp(pattern.data())) std::abort();
    folder = pattern;
    std::atexit([] {
      std::error_code ignored;
      std::filesystem::remove_all(FuzzFolderPath(), ignored);
    });
  }
  return folder;
}

}  // namespace qvfuzz
