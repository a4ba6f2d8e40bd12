#include "qv/audio/AudioClasses.h"

#include <mutex>

#include "qv/audio/AudioSource.h"
#include "qv/object/ClassCreator.h"

namespace QV {

void RegisterAudioClasses() {
  static std::once_flag once;
  std::call_once(once, [] {
    ProvideAndRegisterClassCreators({
        {"CAudioData", &CAudioData::CreateInstance},
        {"CAudioSource", &CAudioSource::CreateInstance},
        {"CAudioCue", &CAudioCue::CreateInstance},
        {"CAudioTrack", &CAudioTrack::CreateInstance},
    });
  });
}

}  // namespace QV
