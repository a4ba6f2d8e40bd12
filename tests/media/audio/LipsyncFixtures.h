// Builders of the lip-sync record tests: the generic record loads and the
// audio classes registered.
#pragma once

#include "OwnPartLoads.h"
#include "qv/audio/AudioClasses.h"

namespace lipsync_test {

using namespace recordtest;

inline void Classes() {
  RegisterAudioClasses();
  qvtest::EnsureCreators();
}

}  // namespace lipsync_test
