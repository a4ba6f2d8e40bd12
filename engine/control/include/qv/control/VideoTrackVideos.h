// The video track as owners in other subsystems reach it. A texture that
// shows a video, reading an older record that named the video itself,
// creates a track by class name ("CVideoTrack") and hands it the video
// through this interface, so that it does not depend on the effects library
// that builds tracks.
#pragma once

#include "qv/foundation/Result.h"

namespace QV {

class CBase;

class IVideoTrackVideos {
 public:
  virtual ~IVideoTrackVideos() = default;
  // Appends a video not yet in the track: 0x80000000 for one that is,
  // 0x80000005 for an object that is not a video.
  virtual Result AddVideoObject(CBase* video) = 0;
};

}  // namespace QV
