/*
 * Makes the audio classes creatable by name, by pairing each class name with its CreateInstance
 * function in a single table that is handed to the class registry.
 */
#include "qv/audio/AudioClasses.h"

#include <mutex>

#include "qv/audio/AudioInstance.h"
#include "qv/audio/AudioSource.h"
#include "qv/audio/TalkData.h"
#include "qv/audio/TalkTemplate.h"
#include "qv/audio/VisemeData.h"
#include "qv/audio/VoiceFilterData.h"
#include "qv/object/ClassCreator.h"

namespace QV {

void RegisterAudioClasses() {
  static std::once_flag once;
  // Several threads may call this at the same time: one of them registers the table while the
  // others wait until it is in place. Later calls do nothing.
  std::call_once(once, [] {
    ProvideAndRegisterClassCreators({
        {"CAudioData", &CAudioData::CreateInstance},
        {"CAudioSource", &CAudioSource::CreateInstance},
        {"CAudioCue", &CAudioCue::CreateInstance},
        {"CAudioTrack", &CAudioTrack::CreateInstance},
        {"CAudioInstance", &CAudioInstance::CreateInstance},
        {"CQVVoiceFilterData", &CQVVoiceFilterData::CreateInstance},
        {"CTalkData", &CTalkData::CreateInstance},
        {"CTalkLayer", &CTalkLayer::CreateInstance},
        {"CTalkClip", &CTalkClip::CreateInstance},
        {"CTalkTemplate", &CTalkTemplate::CreateInstance},
        {"CTalkTemplateCollection", &CTalkTemplateCollection::CreateInstance},
        {"CVisemeSmoothData", &CVisemeSmoothData::CreateInstance},
        {"CVisemeData", &CVisemeData::CreateInstance},
    });
  });
}

}  // namespace QV
