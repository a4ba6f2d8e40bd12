// Clearing the clips of one kind of channel over a time range before a new
// motion is placed there: the body motion and effector clips of a
// character, its link, boolean, audio, facial-weight, material, custom-morph
// and reach channels; and the names of the reach channels by link kind.
#pragma once

#include <cstdint>
#include <set>

#include "qv/character/ClipLinkData.h"
#include "qv/control/Control.h"
#include "qv/foundation/Result.h"
#include "qv/motion/ClipRanges.h"

namespace QV {

class CBase;
class CCustomData;
class CTelra;

// The reach channels that clearing knows by link kind.
inline constexpr std::int32_t LCT_REACH_FIRST = 200;
inline constexpr std::int32_t LCT_REACH_LAST_CLEARED = 207;
// The kind of an image clip channel (an IBL image or a Substance clip
// control), which is the linked object itself.
inline constexpr std::int32_t LCT_IMAGE_CLIP = 28;
// The emit channels of particle effects (no entry in the link record's
// member table).
inline constexpr std::int32_t LCT_POPCORNFX_EMIT = 29;

// "ReachChannelLeftHand" (200) to "ReachChannelHead" (212); null for any
// other kind.
const char16_t* GetReachChannelName(std::int32_t kind);

// Removes the object's clips of the kind in the range. Kinds whose channels
// this engine does not carry have nothing to clear (0).
Result ClearObjectClipsInRange(CBase* object, std::int32_t kind, const SClipRange& range);

// The link records of the object's clips of the kind in the range, with
// the times of their clips and the objects holding them (SClipLinks); 1 for
// a kind or an object that has no such clips.
Result GatherClipLinksInRange(CBase* object, std::int32_t kind, const SClipRange& range, SClipLinks& out);

// Clears the object's clips of the kind in the range (unless the range keeps
// the object itself) and, first, the clips of every partner linked to one of
// them, each in the frame where the linked clip starts; the partners cleared
// go into `baked` when one is given.
Result ClearChannelClipsInRange(CBase* object, std::int32_t kind, const SClipRange& range,
                                std::set<CBase*>* baked = nullptr);

// Removes from every clip-link record below the object each link whose
// partner is no world object below the scope (below the object when the
// scope is null); links of kind LCT_GORVITA stay.
Result PruneClipLinksOutside(CBase* object, CBase* scope);

// Before a character is saved: removes from every clip-link record below it
// each link that the saved file could not hold. LCT_GORVITA links stay;
// spring-state links stay while their partner is spring data of the
// character; any other link stays while its partner is a node of the saved
// character.
Result PruneClipLinksForSave(CBase* saved);

// Adapters of the channel operations.

// Adds the record to the clip that the channel's key at or before the time
// plays, when that key starts in the time's frame; the time counts as zero
// when the channel's object is not in playing update. 0x80000005 when no
// key starts there.
template <class Channel>
Result AddCustomDataToClipAtFrame(Channel& channel, QVTime time, float frameRate, CCustomData* data) {
  std::uint32_t current = 0, next = 0;
  QVTime remaining = 0;
  if (channel.FindClipKeyAtTime(time, 0, current, next, remaining) < CS_AFTER_LAST || current >= channel.Keys.size())
    return QV_E_BAD_DATA;
  if (channel.IsTargetWithoutPlayingUpdate()) time = 0;
  if (FrameOfTime(time, frameRate) != FrameOfTime(channel.Keys[current].Time, frameRate)) return QV_E_BAD_DATA;
  CControl* clip = channel.SourceOf(channel.Keys[current]);
  if (clip == nullptr) return QV_E_BAD_DATA;
  const Result r = clip->AddCustomData(data);
  return Failed(r) ? r : QV_OK;
}

// PrepareMorphWeightClip with the range's own transition range.
Result PrepareMorphWeightClipAt(CMorphWeightClipControl& channel, const SClipRange& range, bool withKeyControl);

// Clears the link clips of the node's object root in the range (following
// their links; not for an object root of category 0x0C000000), then appends
// a link clip to the node's "LinkChannel" at the range start, without
// transition range. A world object that is no node stands for its parent
// node in the climb.
Result ResetLinkChannelAt(CTelra* node, const SClipRange& range);

// Appends a material light, texture or UV key clip (AppendMaterialLightClip,
// AppendMaterialTextureClip, AppendMaterialUvClip) to every such clip
// control of the object.
Result AppendMaterialLightClips(CBase* object, const SClipRange& range);
Result AppendMaterialTextureClips(CBase* object, const SClipRange& range);
Result AppendMaterialUvClips(CBase* object, const SClipRange& range);

// Before an object is written with the character it belongs to: removes
// from the clip-link records below it each spring-state link whose partner
// is no spring data the file holds (none below the object's top node).
// Links of other kinds stay.
Result PrepareSpringDataForSave(CBase* object);

}  // namespace QV
