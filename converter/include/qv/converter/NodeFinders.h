// The node finders the converter's steps share: a character's bone root,
// the node that owns an object's motion, the bones that carry motion of
// their own and the motion nodes of an older motion root.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "qv/foundation/Result.h"

namespace QV {

class CControl;
class CFacialProfile;
class CFacialWeightObject;
class CIKSolverControl;
class CIkMan;
class CMorpherControl;
class CNode;
class CRTSControl;

namespace Convert {

// A character's (category 0x01) first direct child node named
// "QV_BoneRoot", else the character itself when it bears that name; null
// for anything else.
CNode* FindBoneRoot(CNode* node);
// The node whose "RootChannelLayer" carries an object's motion: the bone
// root of a character, none for categories 0x09 and 0x0B, the object's top
// node otherwise.
CNode* FindMotionOwner(CNode* node);
bool IsMotionTopNode(CNode* node);
// The layer that holds a node's motion clips: layer 1 of its
// "RootChannelLayer", else layer 0 of its "FaceLayer", else its older
// "MotionChannel" clip control. 0x80000005 when there is none.
Result FindMotionLayerControl(CNode* node, CRTSControl*& control);
// The bone root's subtree (the bone root first) without the bones whose
// motion a share control copies from another bone of the list.
Result CollectBoneNodes(CNode* node, std::vector<CNode*>& list);
// The node's subtree without the internal pivot nodes.
Result CollectMotionNodes(CNode* node, std::vector<CNode*>& list);
// A node with a parent, of its parent's kind or of kind 0x13000000, whose
// one child is a mesh.
bool IsMeshHolder(const CNode* node);

// The IK solver control of the node's direct child "IKSolverDummy"; null
// when there is none.
CIKSolverControl* FindIKSolverControl(CNode* node);
// Every bone of the manager's table and every unmapped bone between two
// mapped ones, in the skeleton's order below the root's "QV_BoneRoot".
Result CollectIKBoneNodes(CNode* root, const CIkMan* manager, std::vector<CNode*>& out);
// A solver node "IKSolverDummy" for a character that keeps its IK manager
// in the retarget data of its bone root; 1 when the node is there.
Result CreateIKSolverDummy(CNode* root);
// The 44-slot "EffectorChannel" in the solver's IK manager; 1 when the
// manager has an effector control.
Result CreateEffectorChannel(CNode* root);
// Rebuilds the solver character of the character's IK manager from the
// T-pose its skeleton takes with every bone at its basis.
Result RefreshIkTPose(CNode* root);
// The facial profile a conversion works on: that of a "QV_Face" node of a
// 0x010001xx character (else of the character), of a 0x010002xx or
// 0x010004xx character, or of a node named "AvatarPresetFacialMorph".
// 0x80000003 for a null node, 0x80000005 when there is none.
Result FindConvertibleFacialProfile(CNode* node, CFacialProfile*& profile);
// The "FacialWeightObject" of the node's "QV_BoneRoot" child, else of the
// node's own control chain; null for a null node.
CFacialWeightObject* FindFacialWeightObject(CNode* node);
// The first "FacialMorpher5.4" morpher among the nodes of the node's own
// CustomID; null for a null node or none.
CMorpherControl* FindFacialMorpher(CNode* node);
// Appends the nodes of the root's subtree (the root included, each once)
// that have no parent or a parent of another CustomID and that `accept`
// takes, in the order of the walk.
Result CollectTopObjectsOfKind(CNode* root, const std::function<bool(const CNode&)>& accept, std::vector<CNode*>& out);

// Every clip-link record below the node (each once) loses its links of the
// type; 0, or the first failure.
Result RemoveClipLinksOfType(CNode* node, std::int32_t type);
// The hips-alignment record of a skeleton top's motion layer; 1 when the
// layer has a motion-align record already.
Result AddHipsAlignData(CControl& layer);

}  // namespace Convert
}  // namespace QV
