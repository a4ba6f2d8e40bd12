// The pieces every motion operation starts from: the motion-kit switches,
// the motion root of a loaded motion stream, a node's motion channel and the
// clip it plays at a time, the root channel layer, curve transform controls,
// the sub-motion form of a clip source, and the small clip-key and layer
// edits that clip insertion and flattening share.
#pragma once

#include <cstdint>
#include <vector>

#include "qv/control/ClipKey.h"
#include "qv/control/Time.h"
#include "qv/foundation/Matrix4.h"
#include "qv/foundation/Result.h"
#include "qv/foundation/Transform.h"
#include "qv/foundation/WString.h"
#include "qv/object/Handle.h"
#include "qv/object/InternalSettings.h"
#include "qv/plugin/PluginRTSControl.h"

namespace QV {

class CNode;
class CStream;
class CControl;
class CRTSControl;
class CRTSLayerControl;
class CMotionClipControl;
class CRTSClipControl;
class CKeyframeInterface;
class CPluginRTSControl;
class CSingleWeightKeyControl;
class CAnimationLayerControlData;

// The kernel's motion-sampling record as the motion operations read it: the
// frame rate (0 or below means 60) and whether new sub-motion controls are
// keyframe controls (set) or curve controls (clear).
struct SMotionSamplingSettings {
  float FrameRate = 0.0f;
  bool KeyframeSubMotion = false;
};

enum EMotionRootKind : std::uint32_t {
  MRK_BONE_TRANSFER = 0x201,
  MRK_USER_LAYER = 0x801,
  MRK_HIP_TO_ROOT = 0x800000,
};

// The switches of section "CoreMotionSetting" (CCoreMotionInternalSettings)
// and the RTS flags of curve controls (ERtsFlag) come from the object
// library and the plug-in controls.
// Picks the node that holds the motion of a loaded stream; always 0 (a null
// root is left for the caller to refuse).
Result SelectMotionRoot(CStream& stream, std::uint32_t flags, CNode*& root, std::uint32_t& kind);

// Whether the node bears the name of a node below either hand of the
// character (the hands themselves excluded), or the name of a hand.
bool IsHandChildBone(CNode* character, const CNode* node);
bool IsHandBone(CNode* character, const CNode* node);

// ---- motion channels and clips (0x80000005 when missing)
Result GetMotionChannel(const CNode* node, CMotionClipControl*& out);
Result GetMotionClipChannel(const CNode* node, CRTSClipControl*& out);
Result GetLayeredMotionChannel(const CNode* node, CMotionClipControl*& out);
// One pass of a motion clip key (round(source length / Frequency)) and the
// key's end on the channel's timeline: Time + trunc(pass x LoopCount), the
// unbounded 0x3FFFFFFF when |LoopCount| < 1e-5.
QVTime MotionClipLoopSpan(const CMotionClipControl& channel, const CMotionClipKey& key);
QVTime MotionClipKeyEnd(const CMotionClipControl& channel, const CMotionClipKey& key);
// The key index at or before the time whose span holds it (ends inclusive).
Result FindClipKeyIndexAtTime(const CMotionClipControl& channel, QVTime time, std::size_t& index);
Result FindClipAtTime(const CMotionClipControl& channel, QVTime time, CRTSLayerControl*& source);
Result GetClipSourceOfKey(const CMotionClipControl& channel, std::size_t key, CRTSLayerControl*& source);
// The clip source of the key playing at the time on the node's motion
// channel (GetMotionChannel, FindClipKeyIndexAtTime, GetClipSourceOfKey).
Result GetMotionClipSourceAtTime(const CNode* node, QVTime time, CRTSLayerControl*& source);
Result GetSubMotionKeyframeControl(const CRTSLayerControl& source, CKeyframeInterface*& out);
Result GetSubMotionControl(const CRTSLayerControl& source, CRTSControl*& out);
// The clip source named `name` among the motion channels of the node's set
// (mode 0x1000: its motion bind node; 0x4000, 0x8000, 0x10000: the nodes
// below it); mode bit 0 asks for layer controls, else key controls. 1 when
// none matches or for another mode; 0x80000000 for a node without children.
Result FindMotionClipByName(CNode* node, const WString& name, std::uint32_t mode, std::int32_t& sourceIndex,
                            QVTime& length);
// A clip name that no clip of the node's motion channel bears ("%s(%d)").
WString MakeUniqueClipName(const CNode* node, const WString& name);

// ---- root channel layer, curve controls, clip-source layers
Result CreateCurveRtsControl(CPointer<CPluginRTSControl>& out, std::int32_t rtsFlag);
// "RootChannelLayer": layer 0 the keyframe "TransformChannel" (SlaveMode 1),
// layer 1 the motion clip control "MotionChannel", each weighted 1 from 0.
Result CreateRootChannelLayer(CPointer<CRTSLayerControl>& out);
// Whether the node is of the kind that carries a root channel layer.
bool CarriesRootChannelLayer(const CNode* node);
// Adds a root channel layer to the node when it has none (1 when it has).
Result EnsureRootChannelLayer(CNode* node);
// Resamples layer 1 of a clip source into the keyframe (kind 0) or curve
// (kind 1) form, frame by frame; 1 when it has that form already.
Result SetSubMotionControlKind(CRTSLayerControl& source, bool withTranslation, float frameRate, std::int32_t kind);
CRTSLayerControl* GetMotionSourceLayers(const CRTSLayerControl& source);
Result CollectMotionLayerControls(const CRTSLayerControl& source, std::vector<CKeyframeInterface*>& out);
CSingleWeightKeyControl* FindSingleWeightKeyControl(const CControl* object);
CAnimationLayerControlData* FindAnimationLayerControlData(const CControl* source);
// The layer data of the clip covering the time (1 when none covers it).
Result FindClipLayerData(const CNode* node, QVTime time, CAnimationLayerControlData*& out);
Result GetClipLayerData(const CNode* node, std::size_t key, CAnimationLayerControlData*& out);
// The control that edits reach: layer 1 with the sub motion in use, else
// the current user layer.
Result GetEditedMotionControl(const CRTSLayerControl& source, std::int32_t layerIndex, bool useSubMotion,
                              CKeyframeInterface*& out);

// ---- world to local
// The local transform that puts the node at the world matrix: the matrix
// taken into the space of the link (or turntable) control that drives the
// node at the time (the link space of its current key), else with the
// parent's world removed under the node's inherit flags, then decomposed.
// Always 0.
Result WorldMatrixToLocal(const CNode* node, const CMatrix4<float>& world, CTransform<float>& out, QVTime time);
// The value that layer `layer` of the node's root channel layer must have
// at the time for the node to stand at the world matrix (the layers below
// and above it taken out). 1, and `out` untouched, without a root channel
// layer.
Result LocalRtsUnderUpperLayers(CNode* node, std::size_t layer, QVTime time, const CMatrix4<float>& world,
                                CTransform<float>& out);
// Composes into `value` the layers above `layer` at the time, weighted, as
// the layer control composes its layers.
Result ComposeLayersAbove(CRTSLayerControl& layers, std::size_t layer, QVTime time, CTransform<float>& value);

// ---- clip-key fields (0x80000004 past the keys) and layer edits
Result SetClipKeyLoopCount(CMotionClipControl& channel, std::size_t key, float value);
Result SetClipKeyFrequency(CMotionClipControl& channel, std::size_t key, float value);
Result SetClipKeyLength(CMotionClipControl& channel, std::size_t key, QVTime value);
Result SetClipKeyReverse(CMotionClipControl& channel, std::size_t key, bool value);
Result SetClipKeyTimeWarpType(CMotionClipControl& channel, std::size_t key, std::int32_t value);
Result SetSubMotionLayer(CRTSLayerControl& source, CRTSControl* control);
// Cross-fades layer 2 of a three-layer control in over its first clip key's
// transition range (1 for fewer layers, 0x80000005 for more).
Result SetSubLayerCrossFade(CRTSLayerControl& layer);

}  // namespace QV
