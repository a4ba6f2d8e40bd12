// What the facial weight conversion's source files share: the span that one
// segment layer of the expression channel covers, the sampling of the older
// bone expression channel, and the lookups of the facial steps.
#pragma once

#include <cstdint>
#include <set>
#include <vector>

#include "qv/control/Time.h"
#include "qv/foundation/Result.h"
#include "qv/foundation/WString.h"

namespace QV {

class CNode;
class CControl;
class CRTSClipControl;
class CRTSLayerControl;
class CMorpherControl;
class CFacialWeightObject;
class CFacialWeightKeyControl;
class CFacialWeightClipControl;
class CExpressionData;
class CExpressionHeadData;
class CExpressionEyeData;
class CExpressionDataKey;
class CExpressionHeadKey;
class CExpressionEyeKey;
class CFacialProfile;

namespace Convert {

// One span of the older facial animation and the layer it becomes.
struct FacialConversionSegment {
  WString Name = u"Converted";
  CFacialWeightKeyControl* UserChannel = nullptr;
  CFacialWeightClipControl* SubExpressionChannel = nullptr;
  QVTime Start = 0;
  QVTime End = 0;
  // The head root's older "ExpressionChannel"; null without a facial profile.
  CRTSClipControl* SourceChannel = nullptr;
  // The last end that is not the unbounded time (a clip played forever
  // counts one pass): sampling stops here.
  QVTime SampleEnd = 0;
};

// Samples the older channel once per frame from Start to End into the three
// key lists, key times relative to Start.
Result SampleExpressionRange(CControl* source, CExpressionData& face, CExpressionHeadData& head,
                             CExpressionEyeData& eyes, QVTime start, QVTime end, float fps);
// The value of a control's hierarchy at a time: 0, 1 when nothing was
// sampled (the key keeps its values), or a failure.
Result SampleExpressionKey(CExpressionDataKey& out, CControl* control, QVTime time);
Result SampleExpressionKey(CExpressionHeadKey& out, CControl* control, QVTime time);
Result SampleExpressionKey(CExpressionEyeKey& out, CControl* control, QVTime time);

// The profile for the steps that convert only the facial profile: a node
// without one has nothing for them to convert (1), as for the action
// descriptor flags.
Result ProfileToConvert(CNode* root, CFacialProfile*& profile);
// Gives each empty viseme channel of an enabled viseme bone one clip per
// clip of the head root's viseme channel.
Result AddBoneVisemeClips(CNode* root);

// The first "FaceLayer" of the node's controls, else of its descendants,
// depth first.
CRTSLayerControl* FindFaceLayerBelow(CNode* node);
// Every "FacialMorpher5.4" among the character's own nodes and among those
// of its facial accessories.
Result CollectCharacterFacialMorphers(CNode* root, std::set<CMorpherControl*>& out);

Result ConvertExpressionKeysToWeightCurves(CNode* root, CFacialWeightObject* object,
                                           std::vector<FacialConversionSegment>& segments, float fps);
Result ConvertFacialBoneChannels(CNode* root, CFacialWeightObject* object);
Result ConvertEyelidBlinkControls(CNode* root, CFacialWeightObject* object);

}  // namespace Convert
}  // namespace QV
