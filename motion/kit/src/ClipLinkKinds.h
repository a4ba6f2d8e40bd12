// The clip-link kinds whose channels live on spring data, particle systems,
// the face (viseme channels and face audio) and audio cues: gathering the
// links of their clips in a range and clearing those clips.
#pragma once

#include "qv/foundation/Result.h"
#include "qv/motion/ClipRanges.h"

namespace QV {

class CBase;
class CNode;

// The object's "SpringChannel" (0x80000005 without one).
Result GatherSpringClipLinks(CBase* object, const SClipRange& range, SClipLinks& out);
Result ClearSpringClips(CBase* object, const SClipRange& range);

// The "ParticleChannel" of every particle system below the object (a
// system without one: 0x80050003).
Result GatherParticleClipLinks(CBase* object, const SClipRange& range, SClipLinks& out);
Result ClearParticleClips(CBase* object, const SClipRange& range);

// The viseme channels of the face layers of the enabled viseme bones of a
// supported character (1 for another object; 0x80000005 without a face
// node or for a face layer without its viseme channel).
Result GatherVisemeClipLinks(CNode& node, const SClipRange& range, SClipLinks& out);
// Clears the viseme channels of the face layers below the face node, the
// cues of the face node's audio source that start in the range, and the
// viseme channels of the character's facial morphers; `derived` is the
// range the channels are cleared with.
Result ClearVisemeClips(CBase* object, const SClipRange& range, const SClipRange& derived);

// The cues of the object's "AudioSource" that start in the range and carry a
// clip-link record (1 for objects of other categories or without a source).
Result GatherAudioCueLinks(CNode& node, const SClipRange& range, SClipLinks& out);

}  // namespace QV
