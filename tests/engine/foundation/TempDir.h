// A fresh folder under the build tree for one test, removed afterwards.
#pragma once

#include <stdlib.h>

#include <fstream>
#include <string>

#include "qv/os/File.h"

class TempDir {
 public:
  TempDir() {
    std::string tmpl = std::string(QV_BINARY_DIR) + "/qvtest.XXXXXX";
    if (::mkdtemp(tmpl.data())) m_path = tmpl;
  }
  ~TempDir() {
    if (!m_path.empty()) qvos::RemoveTree(m_path);
  }
  const std::string& path() const { return m_path; }
  std::string operator/(const std::string& rel) const { return m_path + "/" + rel; }
  // Writes a file (folders must exist).
  void Write(const std::string& rel, const std::string& bytes) const {
    std::ofstream(m_path + "/" + rel, std::ios::binary) << bytes;
  }
  void Mkdir(const std::string& rel) const { qvos::CreateDirectory(m_path + "/" + rel); }

 private:
  std::string m_path;
};
