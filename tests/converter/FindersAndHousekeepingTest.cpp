// The shared node finders (bone root, motion owner and layer, bones with
// motion of their own, motion nodes) and the late housekeeping steps
// (child translations, mesh-holder root name, extend bones, morph
// updaters, clip links of one type).
#include <gtest/gtest.h>

#include "ConverterFixtures.h"

#include "qv/character/AvatarProfile.h"
#include "qv/character/CharacterData.h"
#include "qv/character/ClipLinkData.h"
#include "qv/control/KeyframeControl.h"
#include "qv/control/LookAtControl.h"
#include "qv/control/OffsetControls.h"
#include "qv/control/LinkControl.h"
#include "qv/control/RTSClipControl.h"
#include "qv/control/RTSLayerControl.h"
#include "qv/control/ShareControl.h"
#include "qv/converter/ConverterSteps.h"
#include "qv/converter/NodeFinders.h"
#include "qv/effects/Flexi.h"
#include "qv/effects/PathControl.h"
#include "qv/object/Catalogue.h"
#include "qv/physics/SpringControl.h"
#include "qv/scene/Node.h"
#include "qv/scene/TriMesh.h"

namespace QV::Convert {
namespace {

// A layer control of a class derived from the layer control.
class DerivedLayer : public CRTSLayerControl {
 public:
  // The type named here is the switcher's, so the morph updater test gets an object that C++
  // treats as a CRTSLayerControl but that is not exactly of the layer class.
  QV_DECLARE_RTTI(rtti::CRTSSwitcherControl)
};

using test::Node;

// Keeps the order of the list, so a comparison of names also checks the order in which the finder
// visited the nodes.
std::vector<WString> Names(const std::vector<CNode*>& nodes) {
  std::vector<WString> out;
  for (CNode* n : nodes) out.push_back(n->NameRef());
  return out;
}

// The same character is queried before and after its bone root is attached, so the order of the
// statements matters: each expectation depends on the tree built so far.
TEST(Finders, BoneRootIsAChildOrTheCharacterItself) {
  CPointer<CNode> character = Node(u"Character", 0x01000200u);
  EXPECT_EQ(FindBoneRoot(character.Get()), nullptr);
  CPointer<CNode> bones = Node(u"QV_BoneRoot", 0x01000200u, character.Get());
  EXPECT_EQ(FindBoneRoot(character.Get()), bones.Get());
  EXPECT_EQ(FindBoneRoot(bones.Get()), bones.Get()) << "a character node of that name is its own bone root";
  CPointer<CNode> prop = Node(u"Prop", 0x03000000u);
  // The returned pointer is dropped at once, so the test relies on the parent keeping the child
  // alive. The child has the right name, which shows that the name alone is not enough under a
  // prop.
  Node(u"QV_BoneRoot", 0x03000000u, prop.Get());
  EXPECT_EQ(FindBoneRoot(prop.Get()), nullptr) << "a prop has no bone root";
  EXPECT_EQ(FindBoneRoot(nullptr), nullptr);

  // For a character the owner of the motion is the bone root, not the character node. For a part
  // below a prop it is the prop.
  EXPECT_EQ(FindMotionOwner(character.Get()), bones.Get());
  CPointer<CNode> part = Node(u"Part", 0x03000000u, prop.Get());
  EXPECT_EQ(FindMotionOwner(part.Get()), prop.Get());
  // The temporary pointer lives until the end of the full expression, so the raw pointer from
  // Get() stays valid during the call.
  EXPECT_EQ(FindMotionOwner(Node(u"Light", 0x09000000u).Get()), nullptr);
  // A top node is the node that owns the motion itself: the bone root and the prop pass, while the
  // character above the one and the part below the other do not.
  EXPECT_TRUE(IsMotionTopNode(bones.Get()));
  EXPECT_FALSE(IsMotionTopNode(character.Get()));
  EXPECT_TRUE(IsMotionTopNode(prop.Get()));
  EXPECT_FALSE(IsMotionTopNode(part.Get()));
}

// The controls are added from the lowest priority to the highest, and the finder is asked again
// after each one. Every new answer therefore has to displace one that was already valid.
TEST(Finders, MotionLayerPrefersTheRootChannelLayerAndItsSecondLayer) {
  CPointer<CNode> bone = Node(u"Bone", 0x01000200u);
  CRTSControl* found = nullptr;
  EXPECT_EQ(FindMotionLayerControl(bone.Get(), found), QV_E_BAD_DATA);
  auto* clips = new CRTSClipControl;
  clips->SetName(u"MotionChannel");
  bone->AddControl(clips);
  ASSERT_EQ(FindMotionLayerControl(bone.Get(), found), QV_OK);
  EXPECT_EQ(found, clips);

  // The face layer joins a bone that already has a usable MotionChannel, and its layer 0 still
  // wins. The choice goes by name and not by which control was added first.
  auto* face = new CRTSLayerControl;
  face->SetName(u"FaceLayer");
  auto* faceClips = new CRTSClipControl;
  face->InsertLayer(faceClips);
  bone->AddControl(face);
  ASSERT_EQ(FindMotionLayerControl(bone.Get(), found), QV_OK);
  EXPECT_EQ(found, faceClips);

  // With only layer 0 present the root layer gives an error, although the face layer and
  // MotionChannel could both still answer. Once a root layer exists there is no fallback to them.
  auto* root = new CRTSLayerControl;
  root->SetName(u"RootChannelLayer");
  auto* base = new CKeyframeControl;
  root->InsertLayer(base);
  bone->AddControl(root);
  EXPECT_EQ(FindMotionLayerControl(bone.Get(), found), QV_E_BAD_DATA) << "a root layer with one layer";
  auto* rootClips = new CRTSClipControl;
  root->InsertLayer(rootClips);
  ASSERT_EQ(FindMotionLayerControl(bone.Get(), found), QV_OK);
  EXPECT_EQ(found, rootClips) << "layer 1 of the root layer, before the face layer";
  EXPECT_EQ(FindMotionLayerControl(nullptr, found), QV_E_BAD_DATA);
}

// The list starts at the bone root and puts a parent before its children. A bone is dropped when
// its share control refers to another bone of the list.
TEST(Finders, BonesThatCopyTheirMotionAreLeftOut) {
  CPointer<CNode> character = Node(u"Character", 0x01000200u);
  std::vector<CNode*> list;
  EXPECT_EQ(CollectBoneNodes(character.Get(), list), QV_E_BAD_DATA);
  CPointer<CNode> bones = Node(u"QV_BoneRoot", 0x01000200u, character.Get());
  CPointer<CNode> hand = Node(u"Hand", 0x01000200u, bones.Get());
  CPointer<CNode> finger = Node(u"Finger", 0x01000200u, hand.Get());
  CPointer<CNode> twist = Node(u"Twist", 0x01000200u, hand.Get());
  // The sword hangs on a bone, and its part carries the same ID as the bones, yet neither is
  // expected in the list. The walk must stop at the prop and not merely filter it out.
  CPointer<CNode> prop = Node(u"Sword", 0x03000000u, hand.Get());
  Node(u"SwordPart", 0x01000200u, prop.Get());
  auto* share = new CShareControl;
  share->ResizeReferences(1);
  CShareReference ref;
  // Finger refers to Hand, which is in the list, so Finger is left out. Twist below refers to the
  // character node, which lies above the bone root, so Twist stays.
  ref.Reference = hand.Get();
  share->SetReferenceAt(0, ref);
  finger->AddControl(share);
  auto* outside = new CShareControl;
  outside->ResizeReferences(1);
  ref.Reference = character.Get();  // not a bone of the list
  outside->SetReferenceAt(0, ref);
  twist->AddControl(outside);

  ASSERT_EQ(CollectBoneNodes(character.Get(), list), QV_OK);
  EXPECT_EQ(Names(list), (std::vector<WString>{u"QV_BoneRoot", u"Hand", u"Twist"}));

  CPointer<CNode> motion = Node(u"QV_MotionRoot", 0x01000200u);
  // Only the exact pivot name is left out. The next node has the same name with a 1 added and must
  // stay, so a prefix match would break this.
  Node(u"_Object_Pivot_Node_", 0x01000200u, motion.Get());
  Node(u"_Object_Pivot_Node_1", 0x01000200u, motion.Get());
  std::vector<CNode*> nodes;
  ASSERT_EQ(CollectMotionNodes(motion.Get(), nodes), QV_OK);
  EXPECT_EQ(Names(nodes), (std::vector<WString>{u"QV_MotionRoot", u"_Object_Pivot_Node_1"}));
}

// Entries are keyed by the name of each direct child of the bone root. Four children lead to three
// entries: Hips is new, Kept was there before, TwoChildren is new and Holder is skipped.
TEST(Housekeeping, ChildTranslationsAreRecordedOnceAndMeshHoldersSkipped) {
  CPointer<CNode> root = Node(u"Character", 0x01000200u);
  EXPECT_EQ(RecordImmediateChildBoneTranslations(root.Get()), QV_E_BAD_DATA) << "no bone root";
  CPointer<CNode> bones = Node(u"QV_BoneRoot", 0x01000200u, root.Get());
  EXPECT_EQ(RecordImmediateChildBoneTranslations(root.Get()), QV_E_BAD_DATA) << "no character data";
  CPointer<CCharacterData> data(new CCharacterData);
  root->AddCustomData(data.Get());
  CPointer<CNode> hips = Node(u"Hips", 0x01000200u, bones.Get());
  hips->Basis.Translate = {1, 2, 95};
  CPointer<CNode> kept = Node(u"Kept", 0x01000200u, bones.Get());
  kept->Basis.Translate = {5, 5, 5};
  // The preset vector differs from the node's own translation of 5, 5, 5, so an overwrite would
  // show.
  data->ImmediateChildBoneT[u"Kept"] = {9, 9, 9};
  CPointer<CNode> holder = Node(u"Holder", 0x01000200u, bones.Get());
  holder->AttachChild(CPointer<CTriMesh>(new CTriMesh).Get());
  // A mesh child alone does not make a holder. This node has a second child beside the mesh, so it
  // counts as a bone and gets its entry.
  CPointer<CNode> twoChildren = Node(u"TwoChildren", 0x01000200u, bones.Get());
  twoChildren->AttachChild(CPointer<CTriMesh>(new CTriMesh).Get());
  Node(u"Extra", 0x01000200u, twoChildren.Get());

  ASSERT_EQ(RecordImmediateChildBoneTranslations(root.Get()), QV_OK);
  const auto& t = data->ImmediateChildBoneT;
  EXPECT_EQ(t.size(), 3u);
  EXPECT_EQ(t.at(u"Hips").z, 95.0f);
  EXPECT_EQ(t.at(u"Kept").x, 9.0f) << "an entry already there keeps its vector";
  EXPECT_EQ(t.count(u"Holder"), 0u) << "a mesh holder gets no entry";
  EXPECT_EQ(t.count(u"TwoChildren"), 1u);
  // This node has neither a bone root nor character data, both errors above, yet the result is
  // QV_NOTHING. The ID has to be checked before the structure.
  EXPECT_EQ(RecordImmediateChildBoneTranslations(Node(u"Other", 0x01000400u).Get()), QV_NOTHING);
}

TEST(Housekeeping, MeshHolderRootNameIsClearedForTypeThree) {
  CPointer<CNode> root = Node(u"Character", 0x01000300u);
  CPointer<CCharacterData> data(new CCharacterData);
  data->CharRootName = u"Holder";
  root->AddCustomData(data.Get());
  CPointer<CNode> holder = Node(u"Holder", 0x01000300u, root.Get());
  holder->AttachChild(CPointer<CTriMesh>(new CTriMesh).Get());
  ASSERT_EQ(ClearMeshHolderCharRootName(root.Get()), QV_OK);
  EXPECT_TRUE(data->CharRootName.empty());
  // The name is put back so that the second call has something it could clear. Only the ID differs
  // now, and the name must survive.
  data->CharRootName = u"Holder";
  root->CustomID = 0x01000200u;
  EXPECT_EQ(ClearMeshHolderCharRootName(root.Get()), QV_NOTHING);
  EXPECT_EQ(data->CharRootName, u"Holder");
}

// The names of the bone root and the nodes below it are appended to the extend bones, skipping
// those already listed. Spine is in the profile and twice in the tree but appears once. The unused
// bones are emptied, and Old is not carried over.
TEST(Housekeeping, BonesOfTypeThreeBecomeExtendBonesOnce) {
  CPointer<CNode> root = Node(u"Character", 0x01000300u);
  EXPECT_EQ(MoveBonesToExtendBones(root.Get()), QV_E_BAD_DATA);
  CPointer<CAvatarProfile> profile(new CAvatarProfile);
  profile->SetExtendBones({u"Spine"});
  profile->SetUnusedBones({u"Old"});
  root->AddCustomData(profile.Get());
  CPointer<CNode> bones = Node(u"QV_BoneRoot", 0x01000300u, root.Get());
  CPointer<CNode> spine = Node(u"Spine", 0x01000300u, bones.Get());
  Node(u"Spine", 0x01000300u, spine.Get());
  Node(u"Head", 0x01000300u, spine.Get());
  // The second run starts from the result of the first and must leave it unchanged, so the step
  // can be repeated on a converted character.
  for (int run = 0; run < 2; ++run) {
    ASSERT_EQ(MoveBonesToExtendBones(root.Get()), QV_OK);
    EXPECT_EQ(profile->ExtendBones, (std::vector<WString>{u"Spine", u"QV_BoneRoot", u"Head"}));
    EXPECT_TRUE(profile->UnusedBones.empty());
  }
}

TEST(Housekeeping, MorphUpdaterLayersOfExactlyTheLayerClassAreRemoved) {
  CPointer<CNode> root = Node(u"Character", 0x01000400u);
  CPointer<CNode> bones = Node(u"QV_BoneRoot", 0x01000400u, root.Get());
  CPointer<CNode> bone = Node(u"Bone", 0x01000400u, bones.Get());
  // Two updaters of the same name show that the step does not stop at the first match. Their
  // pointers are not kept, since removal may release the controls.
  for (int i = 0; i < 2; ++i) {
    auto* updater = new CRTSLayerControl;
    updater->SetName(u"HXMorphUpdater");
    bone->AddControl(updater);
  }
  auto* derived = new DerivedLayer;
  derived->SetName(u"HXMorphUpdater");
  bone->AddControl(derived);
  // Right class, but the name is longer by one character, so it must stay. The derived control
  // before it has the right name and the wrong class.
  auto* other = new CRTSLayerControl;
  other->SetName(u"HXMorphUpdater2");
  bone->AddControl(other);

  ASSERT_EQ(RemoveHXMorphUpdaters(root.Get()), QV_OK);
  std::vector<CChainedControl*> left;
  for (CChainedControl* c = bone->GetControl(); c; c = c->GetNextControl()) left.push_back(c);
  EXPECT_EQ(left, (std::vector<CChainedControl*>{derived, other}));
  // A second run finds no updater and still returns QV_OK. QV_NOTHING is the answer for a node
  // with another ID.
  ASSERT_EQ(RemoveHXMorphUpdaters(root.Get()), QV_OK);
  EXPECT_EQ(RemoveHXMorphUpdaters(Node(u"Other", 0x01000200u).Get()), QV_NOTHING);
}

// Links of one type go from every record below the node: a record on a
// clip inside a channel, one on a node, one that empties; a record of
// another character stays as it is.
TEST(Housekeeping, ClipLinksOfOneTypeGoFromEveryRecordBelowTheNode) {
  CPointer<CNode> root = Node(u"Character", 0x01000400u);
  CPointer<CNode> bones = Node(u"QV_BoneRoot", 0x01000400u, root.Get());
  CPointer<CNode> a = Node(u"A", 0x01000400u, bones.Get());
  CPointer<CNode> b = Node(u"B", 0x01000400u, bones.Get());
  // Has no parent, so it is outside the tree that is searched, although a link inside the tree
  // points to it.
  CPointer<CNode> other = Node(u"Other", 0x01000400u);

  CPointer<CRTSClipControl> channel(new CRTSClipControl);
  channel->SetName(u"LinkChannel");
  CPointer<CLinkControl> clip(new CLinkControl);
  ASSERT_EQ(channel->AddClip(clip.Get(), false), QV_OK);
  a->AddControl(channel.Get());
  CPointer<CClipLinkData> onClip(new CClipLinkData), onNode(new CClipLinkData), elsewhere(new CClipLinkData);
  // The matching links sit at indices 0 and 2, with others between and after them. A loop that
  // erases while counting upwards must not skip an entry; the links at 1 and 3 end up at 0 and 1.
  onClip->AddLink(a.Get(), LCT_ANIMATION);
  onClip->AddLink(b.Get(), LCT_EXPRESSION);
  onClip->AddLink(b.Get(), LCT_ANIMATION);
  onClip->AddLink(other.Get(), LCT_LINK);
  onNode->AddLink(a.Get(), LCT_ANIMATION);
  elsewhere->AddLink(a.Get(), LCT_ANIMATION);
  ASSERT_EQ(clip->AddCustomData(onClip.Get()), QV_OK);
  ASSERT_EQ(b->AddCustomData(onNode.Get()), QV_OK);
  ASSERT_EQ(other->AddCustomData(elsewhere.Get()), QV_OK);

  auto types = [](const CClipLinkData& r) {
    std::vector<std::int32_t> out;
    for (std::size_t i = 0; i < r.GetLinkCount(); ++i) out.push_back(r.GetLinkType(i));
    return out;
  };
  ASSERT_EQ(RemoveClipLinksOfType(root.Get(), LCT_ANIMATION), QV_OK);
  EXPECT_EQ(types(*onClip), (std::vector<std::int32_t>{LCT_EXPRESSION, LCT_LINK}));
  // The linked object has to move together with its type: the link to the other character was at
  // index 3 and is now at 1.
  EXPECT_EQ(onClip->GetLinkedObject(1), other.Get());
  EXPECT_TRUE(onClip->IsModified());
  EXPECT_EQ(onNode->GetLinkCount(), 0u);
  EXPECT_EQ(types(*elsewhere), (std::vector<std::int32_t>{LCT_ANIMATION}));
  // The record on the other character holds a link of the removed type, so an unset flag shows
  // that it was not touched at all.
  EXPECT_FALSE(elsewhere->IsModified());

  ASSERT_EQ(RemoveClipLinksOfType(root.Get(), LCT_EXPRESSION), QV_OK);
  EXPECT_EQ(types(*onClip), (std::vector<std::int32_t>{LCT_LINK}));
  EXPECT_EQ(RemoveClipLinksOfType(root.Get(), LCT_EXPRESSION), QV_OK) << "nothing left to remove";
  EXPECT_EQ(RemoveClipLinksOfType(nullptr, LCT_ANIMATION), QV_E_BAD_DATA);
}

TEST(Housekeeping, BoneControlsEndTheChainInTheFixedOrder) {
  CPointer<CNode> root = Node(u"Avatar", 0x01000400u);
  CPointer<CNode> boneRoot = Node(u"QV_BoneRoot", 0x01000400u, root.Get());
  CPointer<CNode> bone = Node(u"Bone", 0x01000400u, boneRoot.Get());
  // Returns the control it was given, so a named channel can be created inside the initializer
  // list.
  auto named = [](CRTSClipControl* c, const char16_t* name) {
    c->SetName(name);
    return c;
  };
  // Added in scrambled order; the keyframe control is not one of the tail.
  // The flexi control comes after the spring, though added before the
  // others move to the end.
  std::vector<CPointer<CControl>> added = {
      CPointer<CControl>(new CLookAtControl),
      CPointer<CControl>(new CPathControl),
      CPointer<CControl>(new CSpringControl),
      CPointer<CControl>(new CKeyframeControl),
      CPointer<CControl>(named(new CRTSClipControl, u"LinkChannel")),
      CPointer<CControl>(new CRTSOffsetControl),
      CPointer<CControl>(named(new CRTSClipControl, u"TurntableChannel")),
      CPointer<CControl>(new CFlexiControl),
  };
  // The vector holds its own references, so the pointers compared later stay valid even while a
  // control is taken off the chain to be moved.
  for (const auto& c : added) ASSERT_EQ(bone->AddControl(c.Get()), QV_OK);
  // The numbers are positions in the list above. The keyframe control, added fourth, comes first
  // because the controls of the tail all move behind it.
  const std::vector<CControl*> expected = {added[3].Get(), added[5].Get(), added[6].Get(), added[4].Get(),
                                           added[1].Get(), added[0].Get(), added[2].Get(), added[7].Get()};
  for (int run = 0; run < 2; ++run) {
    SCOPED_TRACE(run == 0 ? "first run" : "run again");
    ASSERT_EQ(ReorderAllBoneControls(root.Get()), QV_OK);
    std::vector<CControl*> chain;
    for (CControl* c = bone->GetControl(); c != nullptr; c = c->GetNextControl()) chain.push_back(c);
    EXPECT_EQ(chain, expected) << "offset, turntable, link, path, look-at, spring, flexi";
  }
}

}  // namespace
}  // namespace QV::Convert
