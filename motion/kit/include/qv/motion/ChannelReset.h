// Emptying a character's channels: motion clips of a node, link and
// turntable channels (keeping a base clip at time zero), look-at keys, and
// the clear that runs before a character is saved.
#pragma once

#include <cstdint>
#include <functional>

#include "qv/foundation/Result.h"

namespace QV {

class CNode;
class CControl;
class CMotionClipControl;
class CRTSClipControl;
class CRTSLayerControl;
class CKeyframeInterface;
class CSpatial;
class CTelra;

// The bone root of a character; the top node of a prop (categories 2 and 3,
// type 0x05000100).
bool IsMotionRootNode(const CNode* node);
// 0x80000005 when missing.
Result FindRootChannelLayer(const CNode* object, CRTSLayerControl*& out);
Result FindRootTransformControl(const CNode* node, CKeyframeInterface*& out);
// Layer 1 of the root channel layer, else the control "MotionChannel".
CMotionClipControl* FindMotionChannel(const CNode* node);

Result ClearMotionClips(CMotionClipControl& channel, bool keepStatic);
Result ClearRtsClips(CRTSClipControl& channel, bool keepStatic);
Result ResetNodeMotion(CNode* node, bool keepStatic);

// Erases the channel's clip keys in [from, to] ((from, to) when open) and
// its unused clips; with a filter, a channel whose link keys all target the
// filter's subtree is left as it is. 1 without channel.
Result TrimLinkChannel(CNode* node, std::int32_t from, std::int32_t to, bool open, const CSpatial* filter);
Result TrimTurntableChannel(CNode* node, std::int32_t from, std::int32_t to, bool open, const CSpatial* filter);
Result ClearLinkChannel(CNode* node, bool keepBase, const CSpatial* filter);
Result ClearTurntableChannel(CNode* node, bool keepBase, const CSpatial* filter);
// 1 without look-at control.
Result ClearLookAtKeys(CTelra* object, const CSpatial* filter);
// Empties the object's "BooleanChannel" fully (clips, keys and keep marks)
// when it has one; always 0.
Result ClearBooleanChannel(CTelra* object);

// Empties every "SpringChannel" in the node's CustomID scope fully.
Result ClearSpringChannels(CNode* node);
// Gives every spring-state clip control of the node that holds no clip a
// base clip at time zero, switched on when the first spring control of its
// spring data blends in (weight magnitude 1e-5 or more). Channels with clips
// keep them.
Result AddSpringBaseKeys(CNode* node);

// Empties the light, texture and UV clip channels of every standard
// material under the root (a material without such a channel has nothing
// to clear there), and the keys of the first Substance key control of each
// material's Substance object; 0x80050000 for a null root.
Result ClearMaterialAnimation(CNode* root);
// Gives every material light and texture clip channel under the root that
// holds no clip one clip at time zero keyed with the material's current
// values (transition type 0, strength 50). Channels with clips keep them.
// The first Substance key control of such a material's Substance object,
// when it has no keys, gets one at time zero with the current inputs.
Result AddMaterialBaseKeys(CNode* root);

// Releases the cues of every track of the character's "AudioSource", then
// the audio data that no cue plays any more. A character without an audio
// source has nothing to clear (1); a track slot holding no audio track
// answers 0x80050003.
Result ClearCharacterAudio(CNode* character);

// The steps of the save-time clear that libraries above this one provide
// (custom morphs, springs and soft physics, effectors and reach, the facial
// animation). An empty slot is a step with nothing to do.
struct SAnimationClearServices {
  std::function<Result(CNode& character)> ClearSpringAndSoftChannels;  // after the spring channels
  std::function<Result(CNode& object, std::int32_t morphOption)> ResetCustomMorphChannels;
  std::function<Result(CNode& character)> ClearEffectorAndReachClips;
  std::function<Result(CNode& character)> ClearFacialAnimation;
};

// Clears a character's animation before it is saved: the boolean channel
// and look-at keys of every spatial object, the bone root's link and
// turntable channels down to their base clip, the springs and soft physics,
// the motion of every motion bone, the custom morphs (with morphOption as
// their frame rate), the material channels with their base keys (with
// clearMaterials), the audio cues (with clearAudio), the effector and reach
// clips and the facial animation, in that order. When every step succeeded
// it calls the viseme-channel reset slot of the character tables once with
// the character (when the slot is filled), whatever that answers.
Result ClearCharacterAnimationForSave(CNode* character, std::int32_t morphOption, bool clearMaterials, bool clearAudio,
                                      const SAnimationClearServices& services = {});

// Resets a character's lip sync: ClearLipSyncAnimation, then, with
// resetVisemes, the "CtsVisemeChannel" transform channels kept on the
// character's nodes themselves. Removing clips keeps the marked ones with
// keepMarked, else removes all and clears the marks. The first failing step
// answers.
Result ResetLipSyncChannels(CNode* character, bool keepMarked, bool resetFacialWeights, bool resetVisemes);

// Fills the viseme-channel reset slot with ResetLipSyncChannels(node, true,
// true, true), its answer passed on unchanged. Run once at start-up.
Result InstallVisemeChannelResetHook();

}  // namespace QV
