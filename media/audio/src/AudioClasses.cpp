#include "qv/audio/AudioClasses.h"

#include <mutex>

#include "qv/audio/AudioSource.h"
#include "qv/object/ClassCreator.h"

namespace QV {

void RegisterAudioClasses() {
  static std::once_flag once;
  std::call_once(once, [] {
    const struct {
      const char* Name;
      ClassCreator Creator;
    } creators[] = {
        {"CAudioData", &CAudioData::CreateInstance},
        {"CAudioSource", &CAudioSource::CreateInstance},
        {"CAudioCue", &CAudioCue::CreateInstance},
        {"CAudioTrack", &CAudioTrack::CreateInstance},
    };
    for (const auto& c : creators) {
      ProvideClassCreator(c.Name, c.Creator);
      RegisterClassCreator(c.Name, c.Creator);
    }
  });
}

}  // namespace QV
