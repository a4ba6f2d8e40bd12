// An animated picture: frames of an image each, with the frame's delay,
// placement, disposal mode and a colour. Linked animations name a file whose
// frames the image codec library decodes at load; embedded ones save their
// frames, each frame image a saved object of its own.
#pragma once

#include <cstdint>
#include <vector>

#include "qv/object/Base.h"
#include "qv/object/Catalogue.h"
#include "qv/object/CustomData.h"
#include "qv/object/Protocol.h"
#include "qv/shape2d/Image.h"

namespace QV {

class CAnmImage : public CBase {
 public:
  QV_DECLARE_RTTI(rtti::CAnmImage)

  struct Frame {
    std::int32_t Dispose = 0;  // the codec's disposal mode, carried as it is
    std::int32_t Delay = 0;    // hundredths of a second
    std::int32_t PosX = 0;
    std::int32_t PosY = 0;
    std::uint8_t B = 0, G = 0, R = 0, A = 0;
    CPointer<CImage> Image;
  };

  CAnmImage() = default;
  // The frames (their images shared); the link name stays empty, so a
  // copy saves its frames embedded.
  CAnmImage(const CAnmImage& other) : CBase(other), Frames(other.Frames) {}

  QV_PROTOCOL(Find, Collect, Mark, ClearMarks, CopyClone, CloneMap, CopyTo, Load, LoadLegacy, Resolve, CollectSave, Save, Describe, EnumRefs,
              Memory, HasCustom)

  // Copies frame `index` into `out`; 0x80000003 past the frames.
  Result GetFrame(std::size_t index, Frame& out) const;
  std::size_t GetFrameCount() const { return Frames.size(); }
  std::vector<Frame>& GetFrames() { return Frames; }
  const WString& GetLinkName() const { return LinkName; }
  void SetLinkName(const WString& name) { LinkName = name; }

  // Decodes the frames of an animation file through the codec library (its
  // answer, 0x80000000 without the library or its animated loader).
  Result LoadFromFile(const WString& path);

  // Where a link name leads from a stream's folder: an absolute name that
  // exists as it is; else its file name in the folder (0x80000005 for an
  // absolute name without a folder part). A relative name drops its first
  // component.
  static Result ResolveLinkPath(const WString& link, const WString& folder, WString& out);

 private:
  Result LoadLinkedOrFrames(CIoStream& stream, CMemberLink& link, bool rawFrames);

  WString LinkName;
  std::vector<Frame> Frames;
  // Whether the load queued one image id per frame for the resolve step.
  bool PendingFrameIds = false;
};

// Forgets every entry of the process-wide link cache (tests only).
void ClearAnmImageLinkCache();

}  // namespace QV
