// The temporary folder that the image tests of one test program write
// their files into (made once, on first use).
#pragma once

#include <unistd.h>

#include <string>

namespace shape2d_test {

inline std::string TempDir() {
  static const std::string dir = [] {
    char pattern[] = "/tmp/qv-images-XXXXXX";
    const char* made = mkdtemp(pattern);
    return std::string(made ? made : "/tmp");
  }();
  return dir;
}

}  // namespace shape2d_test
