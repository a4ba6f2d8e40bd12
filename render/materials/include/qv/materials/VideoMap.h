// A texture that shows a video track. The track belongs to the effects
// library, which stands above this one: the map holds it as a world object
// whose class is checked when it is resolved, and an older record that
// named a video gets a track made by class name.
#pragma once

#include <cstdint>

#include "qv/materials/Materials.h"

namespace QV {

class CVideoMap : public CTexture {
 public:
  QV_DECLARE_RTTI(rtti::CVideoMap)

  CVideoMap() = default;
  // The channel; no track, not valid.
  CVideoMap(const CVideoMap& other) : CTexture(other), UvwChannel(other.UvwChannel) {}

  QV_PROTOCOL(Clone, Find, Collect, Mark, ClearMarks)
  Result GatherDataUpdate(DataUpdateSet& set, QVTime time, bool force, bool clearDepthDirty,
                          bool onlyMarked) override;
  QV_PROTOCOL(CloneMap, CopyTo, Load, LoadLegacy, Resolve, CollectSave, Save, Describe, EnumRefs)
  bool HasCustomData() const override { return VideoTrack || CTexture::HasCustomData(); }

  // Takes a video track (null clears); 0x80000005 for an object of another
  // class, which is not taken.
  Result SetVideoTrack(CBase* track);
  CTelra* GetVideoTrack() const { return VideoTrack.Get(); }

  std::uint32_t UvwChannel = 0;

 private:
  CPointer<CTelra> VideoTrack;
};

}  // namespace QV
