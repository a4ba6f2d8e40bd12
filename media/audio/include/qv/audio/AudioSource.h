// The scene object that carries the audio of a character or a scene: its
// tracks, the bank of audio data that their cues play, and the source-wide
// playback levels.
#pragma once

#include <cstdint>
#include <vector>

#include "qv/audio/AudioData.h"
#include "qv/audio/AudioTrack.h"
#include "qv/object/Protocol.h"
#include "qv/scene/Spatial.h"

namespace QV {

class CAudioSource : public CSpatial {
 public:
  QV_DECLARE_RTTI(rtti::CAudioSource)
  CAudioSource() = default;
  // Copies the spatial part and the six levels; tracks and bank start empty.
  CAudioSource(const CAudioSource& other);
  ~CAudioSource() override;

  static Result CreateInstance(CPointer<CBase>& out);

  QV_PROTOCOL(Walks, Clone, CloneMap, CopyTo, Load, LoadLegacy, Resolve, CollectSave, Save, Describe, EnumRefs,
              Memory, HasCustom)
  Result UpdateWorldBound() override { return QV_OK; }

  // Appends a track that has no master and no source yet: 0x80000003 for
  // null, 0x80000005 for a track that already belongs somewhere.
  Result AddTrack(CAudioTrack* track);
  // Removes the first bank entry equal to the object with its bank time; 1
  // when the object is not in the bank.
  Result RemoveLinkedObject(CBase* object);
  CAudioTrack* GetTrack(std::uint64_t index) const;
  std::uint64_t GetTrackCount() const { return Tracks.size(); }
  // Appends an audio data object to the bank with its bank time.
  Result AddBankEntry(CAudioData* data, std::int64_t bankTime);
  const std::vector<CPointer<CAudioData>>& GetBank() const { return Bank; }

  std::vector<std::int64_t> BankTime;
  float Speed = 1.0f;
  float Volume = 1.0f;
  float Pitch = 1.0f;
  bool Mute = false;
  std::int32_t MaxProcess = 1;
  std::int32_t VolumeChannel = 0;

 private:
  void ReleaseTracks();
  Result LoadLists(CIoStream& stream, CMemberLink& link, std::int32_t classVersion);

  std::vector<CPointer<CAudioTrack>> Tracks;
  std::vector<CPointer<CAudioData>> Bank;
};

}  // namespace QV
