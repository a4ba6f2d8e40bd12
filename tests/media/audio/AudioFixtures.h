// Builders of the audio tests: sounds of a given length, cues, and tracks
// filled with cues (a track takes cues only by loading, copying and deep
// cloning, so the tests fill one directly).
#pragma once

#include <cstdint>
#include <initializer_list>
#include <vector>

#include "qv/audio/AudioSource.h"

namespace audio_test {

using namespace QV;

// Audio data of the given length at 44100 frames per second, 16-bit mono.
inline CPointer<CAudioData> Sound(std::uint32_t milliseconds) {
  CPointer<CAudioData> data(new CAudioData);
  SWaveFormat format;
  format.FormatTag = 1;
  format.SamplesPerSec = 44100;
  format.AvgBytesPerSec = 88200;
  data->SetPcm(format, std::vector<std::uint8_t>(static_cast<std::size_t>(milliseconds) * 882 / 10, 0));
  return data;
}

inline CPointer<CAudioCue> CueAt(QVTime start) {
  CPointer<CAudioCue> cue(new CAudioCue);
  cue->StartTime = start;
  return cue;
}

class FilledTrack : public CAudioTrack {
 public:
  void Append(CAudioCueBase* cue) {
    cue->MasterCue = this;
    Cues.emplace_back(cue);
  }
};

inline CPointer<FilledTrack> TrackWithCuesAt(std::initializer_list<QVTime> starts) {
  CPointer<FilledTrack> track(new FilledTrack);
  for (QVTime s : starts) track->Append(CueAt(s).Get());
  return track;
}

inline std::vector<QVTime> CueStarts(CAudioTrack& track) {
  std::vector<QVTime> starts;
  for (std::uint64_t i = 0; i < track.GetCueCount(); ++i) starts.push_back(track.GetCue(i)->StartTime);
  return starts;
}

}  // namespace audio_test
