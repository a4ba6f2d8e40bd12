// Building the facial rig of a new character: the facial weight object with
// its expression, auto-blink and blend-shape channels, a "FacialMorpher5.4"
// on every mesh (visemes and facial-weight targets fed by a weight layer),
// and a "FaceLayer" on every expression bone whose blend channel turns the
// facial weights into the bone's transform.
#pragma once

#include <vector>

#include "qv/character/FacialProfile.h"
#include "qv/object/Handle.h"
#include "qv/foundation/Result.h"
#include "qv/foundation/WString.h"

namespace QV {

class CBase;
class CNode;
class CTriMesh;
class CMorpherControl;
class CFacialWeightObject;

// Everything below, in the order the character is built: the weight object
// on the character's chain (its expression scale from the character data),
// the morphers, the face layers of `expressionBones`, the weight channels,
// and one update of the object at time 0.
Result BuildCharacterFacialRig(CNode& character, CFacialProfile& profile, const std::vector<CBase*>& expressionBones);

// A morpher on every mesh of the character, each with its zero target 0.
Result SetupFacialMorphers(CNode& character, CFacialProfile& profile, CFacialWeightObject* object);
// A morpher for one mesh, ahead of its bone skin (at the end of its chain
// without one).
Result CreateFacialMorpher(CTriMesh& mesh, CFacialWeightObject* object, const std::vector<WString>& names,
                           CFacialProfile& profile, CPointer<CMorpherControl>& out);
// 16 viseme targets and one per weight name, the weight layer over the
// viseme clip channel and the facial-weight reference channel, and the
// constraints from the profile.
Result SetupFacialMorpherWeights(CMorpherControl& morpher, CFacialWeightObject* object,
                                 const std::vector<WString>& names, CFacialProfile& profile);
// The "FaceLayer" of an expression bone.
Result CreateFaceLayer(CFacialWeightObject* object, const CFacialProfile& profile, CNode& bone);
// Channels 0 (expression), 1 (auto-blink) and 3 (blend shape, inactive).
Result SetupFacialWeightChannels(CFacialWeightObject& object, const CFacialProfile& profile);

}  // namespace QV
