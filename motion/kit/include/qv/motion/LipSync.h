// Where a talking character keeps its lip sync (the viseme channels of its
// face layers and face meshes, the facial weight clip channel, the "AudioCts"
// audio source), clearing it, and the audio cue services of range clearing.
#pragma once

#include <set>

#include "qv/control/Time.h"
#include "qv/foundation/Result.h"
#include "qv/foundation/WString.h"
#include "qv/object/Handle.h"

namespace QV {

class CNode;
class CBase;
class CTriMesh;
class CAudioSource;
class CAudioTrack;
class CAudioCueBase;

// The meshes of the character's face accessories (object roots of category
// 0x0F of the accessory types), the first mesh of each.
Result CollectAccessoryMeshes(CNode* character, std::set<CTriMesh*>& out);

// The morph-weight clip channels called `name` in the character's CustomID
// scope and in the control chains of its accessory meshes.
Result CollectVisemeMorphChannels(std::set<CBase*>& out, CNode* character, const WString& name);

// Clears a character's lip sync: the facial weight clip channel (when asked;
// 0x80000005 without one), the viseme channels of the face layers (a face
// layer without one answers 0x80000005) and of the face meshes (when asked),
// and the cues of the "AudioCts" source with the audio data no cue plays
// any more. keepMarked keeps the clips marked to be kept (and "Static" audio
// data). 1 (nothing done) for a node that is not a supported character or
// has no facial head node.
Result ClearLipSyncAnimation(CNode* character, bool keepMarked, bool clearFacialWeights, bool clearVisemes);

// The first audio source named "AudioSource" in the node's CustomID scope;
// 0x80050003 for a null node or one without.
Result FindAudioSource(CPointer<CAudioSource>& out, CNode* node);
// 0x80050003 when the source has no track.
Result FirstAudioTrack(CAudioSource& source, CAudioTrack*& out);
// The last cue that started at or before the time, and the time within it;
// null when none.
CAudioCueBase* GetCueAtTime(CAudioTrack& track, QVTime time, QVTime& localTime);

// When a cue of the node's first audio track starts exactly at `start`,
// removes the cues that start in [start, end] ((start, end) when `open`).
// 1 for nodes of categories that carry no audio.
Result TrimAudioCuesAtRange(CNode* node, QVTime start, QVTime end, bool open);

// Drops from the source's bank the audio data that no track's cue plays
// (those marked "Static" stay when keepStatic); 0x80050003 for null.
Result RemoveUnusedAudioData(CAudioSource* source, bool keepStatic);

}  // namespace QV
