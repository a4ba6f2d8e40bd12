// The facial set-up of a character: finding its facial profile, the bones
// facial animation drives, its facial morphers and their weight constraints,
// its face layers and viseme channels, its facial weight object and its body
// mesh. Free operations that keep no state.
#pragma once

#include <cstdint>
#include <set>
#include <vector>

#include "qv/character/FacialProfile.h"
#include "qv/foundation/Result.h"
#include "qv/foundation/WString.h"

namespace QV {

class CBase;
class CNode;
class CTelra;
class CTriMesh;
class CMorpherControl;
class CFacialWeightObject;
class CRTSLayerControl;
class CRTSClipControl;

// Names and kinds of the facial rig.
inline constexpr char16_t kFacialChildName[] = u"QV_Face";
inline constexpr char16_t kFaceLayerName[] = u"FaceLayer";
inline constexpr char16_t kVisemeChannelName[] = u"CtsVisemeChannel";
inline constexpr char16_t kFacialMorpherName[] = u"FacialMorpher5.4";
inline constexpr char16_t kBlinkDummyTargetName[] = u"__QV_BLINK_DUMMY_TARGET__";
inline constexpr char16_t kKeyMorpherName[] = u"__QV_KEY_MORPHER__";
inline constexpr char16_t kFacialWeightObjectName[] = u"FacialWeightObject";
inline constexpr char16_t kFacialWeightExpressionChannelName[] = u"FacialWeightExpressionChannel";
inline constexpr char16_t kFacialWeightAutoBlinkChannelName[] = u"FacialWeightAutoBlinkChannel";
inline constexpr char16_t kFacialWeightBlendShapeChannelName[] = u"FacialWeightBlendShapeChannel";
inline constexpr char16_t kFacialWeightUserChannelName[] = u"FacialWeightUserChannel";
inline constexpr char16_t kFacialWeightSubExpressionChannelName[] = u"FacialWeightSubExpressionChannel";
inline constexpr char16_t kFacialWeightBoneChannelName[] = u"FacialWeightBoneChannel";
inline constexpr char16_t kFacialWeightBlinkChannelName[] = u"FacialWeightBlinkChannel";
inline constexpr char16_t kFacialWeightMorphChannelName[] = u"FacialWeightMorphChannel";
inline constexpr char16_t kAutoBlinkName[] = u"AutoBlink";
// Morph channels 0..15 are the visemes; 16 + k is weight name k.
inline constexpr std::uint32_t kFacialMorphFirstWeightChannel = 16;

// Flags of CollectEnabledFacialBones.
inline constexpr std::uint32_t kFacialBonesViseme = 0x10;
inline constexpr std::uint32_t kFacialBonesExpression = 0x20;
inline constexpr std::uint32_t kFacialBonesRightEyelids = 0x40;
inline constexpr std::uint32_t kFacialBonesLeftEyelids = 0x80;
inline constexpr std::uint32_t kFacialBonesWithoutHeadRoot = 0x100;
inline constexpr std::uint32_t kFacialBonesWithoutDummyTargets = 0x10000000;

// The CustomID values of a character's parts that carry facial morphers.
inline constexpr std::uint32_t kFacialMorpherPartIds[7] = {0x0F001000, 0x0F001200, 0x0F001300, 0x0F000A00,
                                                           0x0F000B00, 0x0F000600, 0x0F000700};

Result FindFacialProfile(CNode* node, CFacialProfile*& out);
CBase* GetFacialHeadRoot(CNode* node);
Result GetFacialWeightObject(CNode* node, CFacialWeightObject*& out);
Result GetFaceLayer(CTelra* object, CRTSLayerControl*& out);
CRTSLayerControl* FindFaceLayer(CTelra* object);
CRTSClipControl* FindVisemeChannel(CTelra* object);
CTriMesh* FindBodyMeshNode(CNode* node);

Result CollectFaceLayers(CNode* node, std::set<CBase*>& out);
// Appends every "FacialMorpher5.4" of the character and its parts that the
// vector does not hold yet.
Result CollectFacialMorphers(CNode* node, std::vector<CMorpherControl*>& out);
Result CollectFacialMorphersIntoSet(CNode* node, std::set<CMorpherControl*>& out);
Result CollectEnabledFacialBones(CNode* node, std::set<CBase*>& out, std::uint32_t flags);
Result CollectFacialBonesOfProfile(const CFacialProfile& profile, std::set<CBase*>& out, std::set<CBase*>& excluded,
                                   std::uint32_t flags);

// 16 + the first position in the list of every given name that it holds.
Result CollectWeightChannelIndices(const std::vector<WString>& weightNames, const std::vector<WString>& names,
                                   std::set<std::uint32_t>& channels);
Result CollectExpressionChannelSets(const CFacialProfile& profile, std::set<std::uint32_t>& a,
                                    std::set<std::uint32_t>& b, std::set<std::uint32_t>& c);
Result SetUpFacialMorpherConstraints(const CFacialProfile& profile, const std::set<CMorpherControl*>& morphers);
Result RebuildFacialMorpherConstraints(CNode* character);

// Whether a bone set lacks its own poses and must take them from a
// reference set.
bool BoneSetNeedsPoseData(const CFacialProfile::CBoneSet& set, const CFacialProfile::CBoneSet& reference);


}  // namespace QV
