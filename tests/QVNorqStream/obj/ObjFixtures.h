// Small OBJ and MTL files written by the tests into a fresh folder.
#pragma once

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "qv/foundation/Path.h"
#include "qv/foundation/WString.h"

namespace obj_test {

class TempFolder {
 public:
  explicit TempFolder(const std::string& name) {
    m_path = std::filesystem::temp_directory_path() / ("qv-obj-" + name + "-" + std::to_string(::getpid()));
    std::filesystem::remove_all(m_path);
    std::filesystem::create_directories(m_path);
  }
  ~TempFolder() { std::filesystem::remove_all(m_path); }
  std::string Write(const std::string& name, const std::string& text) const {
    const std::filesystem::path file = m_path / name;
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << text;
    return file.string();
  }
  QV::WString Wide(const std::string& name) const { return QV::FromNativePath((m_path / name).string()); }
  const std::filesystem::path& Path() const { return m_path; }

 private:
  std::filesystem::path m_path;
};

}  // namespace obj_test
