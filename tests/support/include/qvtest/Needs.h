// What a test needs from outside the build: programs of the system and the
// shared models folder. A test that lacks one fails in CI (the CI variable
// set) with one line naming what is missing and what brings it; elsewhere it
// reports itself skipped.
#pragma once

#include <gtest/gtest.h>

#include <string>

namespace qvtest {

// An outside program, called by its full Debian path and known by the start
// of the first line it prints for VersionArg, so that another program of the
// same name cannot stand in for it.
struct Tool {
  const char* Path;
  const char* VersionArg;
  const char* VersionStart;
  const char* Package;
};

inline constexpr Tool kConvert{"/usr/bin/convert", "-version", "Version: ImageMagick ", "imagemagick"};
inline constexpr Tool kXz{"/usr/bin/xz", "--version", "xz (XZ Utils) ", "xz-utils"};
inline constexpr Tool kMd5sum{"/usr/bin/md5sum", "--version", "md5sum (GNU coreutils) ", "coreutils"};

// True when the CI variable is set to something other than empty, 0 or false.
bool InCi();

// Each answers an empty text when the need is met, else one line naming what
// is missing and what brings it.
std::string MissingTool(const Tool& tool);
// An ImageMagick coder (as `convert -list format` names it, e.g. "EXR") that
// reads and writes; Package brings it.
std::string MissingMagickCoder(const char* format, const char* package);
// A file or folder under the shared models folder (QV_SHARED_DIR).
std::string MissingShared(const std::string& relative);

// The shared models folder and a path inside it.
std::string SharedDir();
std::string SharedPath(const std::string& relative);

}  // namespace qvtest

// Fails (in CI) or skips the current test when the need is not met. Use it
// in a test body or a fixture's SetUp, like GTEST_SKIP.
#define QV_NEED(missing)                             \
  do {                                               \
    const std::string qv_missing_ = (missing);       \
    if (!qv_missing_.empty()) {                      \
      if (::qvtest::InCi()) GTEST_FAIL() << qv_missing_; \
      GTEST_SKIP() << qv_missing_;                   \
    }                                                \
  } while (0)
