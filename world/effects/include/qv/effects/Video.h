// Video sources and the tracks that play them in sequence. Neither decodes
// or plays anything: they hold what a player outside the engine reads (the
// file, the play state, the volume, which clip runs and from when), and the
// video finds its file again when content or files have moved.
#pragma once

#include <cstdint>
#include <vector>

#include "qv/control/VideoTrackVideos.h"
#include "qv/foundation/WString.h"
#include "qv/object/Fields.h"
#include "qv/object/Protocol.h"
#include "qv/scene/GeometryData.h"
#include "qv/scene/Telra.h"

namespace QV {

class CVideo : public CTelra {
 public:
  QV_DECLARE_RTTI(rtti::CVideo)

  enum EPlayState : std::int32_t { PS_Playing = 0, PS_Paused = 1, PS_Stopped = 2, PS_Quantity = 3 };

  CVideo() = default;
  // Every member, LostVideo included.
  CVideo(const CVideo& other) = default;

  static Result CreateInstance(CPointer<CBase>& out);

  // Finds the file again: the chosen path, then the path last found, then
  // the external-file manager from the relative path and from the folder
  // given (that of the content being read, or empty). LostVideo tells
  // whether nothing was found; the stored texts are only ever tested for
  // existence, never opened or run.
  void ResolveVideoPath(WString folder);

  bool IsPlayingUpdate() const override { return true; }
  QV_PROTOCOL(Clone, CopyTo, Load, LoadLegacy, Save, Describe, Memory)

  WString VideoPath;
  WString VideoSearchPath;
  WString ApRelativePath;
  std::int32_t PlayState = PS_Stopped;
  float Volume = 1.0f;
  bool Mute = false;
  bool Still = false;
  bool Loop = false;
  std::int32_t ResolutionIndex = -1;  // -1: none chosen
  float Gamma = 1.0f;
  // Run-time values, never stored; a player fills the lengths.
  QVTime Length = 0;
  QVTime SourceLength = 0;
  bool LostVideo = false;

 private:
  static const TFieldTable<CVideo>& StoredFields();
  Result ResolveFromStream(CIoStream& stream);
};

class CVideoTrack : public CTelra, public CRenderResHolder, public IVideoTrackVideos {
 public:
  QV_DECLARE_RTTI(rtti::CVideoTrack)

  enum EPlayFrame : std::int32_t { PF_FirstFrame = 0, PF_UpdateFrame = 1, PF_LastFrame = 2 };

  CVideoTrack() = default;
  // The playback members; the copy has no videos.
  CVideoTrack(const CVideoTrack& other);

  static Result CreateInstance(CPointer<CBase>& out);

  // Appends a video not yet in the list (0x80000000 for one that is).
  Result AddVideo(CVideo* video);
  Result AddVideoObject(CBase* video) override {
    auto* v = ObjectCast<CVideo>(video);
    return v ? AddVideo(v) : QV_E_BAD_DATA;
  }
  const std::vector<CPointer<CVideo>>& GetVideos() const { return Videos; }
  // The video at an index, or null (outside the list or an empty entry).
  CVideo* GetVideo(std::int32_t index) const;
  // The playing length of the video at an index: its Length and 0; the
  // zero time and 1 for a lost video, an empty entry or an index outside
  // the list.
  Result GetVideoLength(std::int32_t index, QVTime& length) const;

  // Runs the track's own controls, then the current video at the track's
  // local time; 1 when no video is current.
  Result EvaluateData(QVTime time) override;

  QV_PROTOCOL(Find, Collect, Mark, ClearMarks, CloneMap, Clone, CopyTo, Load, LoadLegacy, Resolve, CollectSave,
              Save, Describe, EnumRefs, Memory, HasCustom)

  QVTime StartTime = 0;  // not stored; written by the track control
  std::int32_t PlayIndex = -1;
  std::int32_t PlayFrame = PF_FirstFrame;
  float Volume = 1.0f;
  bool Mute = false;
  bool Loop = false;
  bool TrackMute = false;
  bool Still = false;

 private:
  Result ReadPlayback(CIoStream& stream, CMemberLink& link);

  std::vector<CPointer<CVideo>> Videos;
};

}  // namespace QV
