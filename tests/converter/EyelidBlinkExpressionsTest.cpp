// The eyelid blink of an older character becomes expression columns: the
// poses the blink controls give at each blink weight land in the expression
// set and the blend targets, and the blink controls, marker nodes and eyelid
// lists go; the weight channels are switched back whatever the answer.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "ConverterFixtures.h"
#include "qv/character/FacialProfile.h"
#include "qv/control/RTSClipControl.h"
#include "qv/control/RTSLayerControl.h"
#include "qv/converter/ConverterSteps.h"
#include "qv/converter/ExpressionSlots.h"
#include "qv/curve/CurvePlugin.h"
#include "qv/facial/BlinkControls.h"
#include "qv/facial/FacialClasses.h"
#include "qv/facial/FacialWeightClipLayer.h"
#include "qv/facial/FacialWeights.h"
#include "qv/facial/RtsBlendControl.h"

namespace QV::Convert {
namespace {

using test::Node;

// Root and Marker hold counted references. The raw pointers stay valid because the tree under Root
// keeps their objects alive, so they must not be used after Root is released. Marker needs a
// reference of its own: the conversion takes that node out of the tree, and the test still asks
// for its parent afterwards.
struct Eyelids {
  CPointer<CNode> Root;
  CFacialProfile* Profile = nullptr;
  CFacialWeightClipControl* Expression = nullptr;
  CFacialWeightKeyControl* Shapes = nullptr;
  CNode* Lid = nullptr;
  // A bone with a blink control that stands in neither the expression set nor an eyelid list. It
  // shows that blink controls are removed from the whole character, not just from the listed
  // bones.
  CNode* Stray = nullptr;
  CPointer<CNode> Marker;
  CNode* LowerLid = nullptr;
  CRtsBlendControl* Blend = nullptr;
};

// Leaves the bone with a layer control that holds a single motion layer. The returned raw pointer
// stays valid because the bone's control chain holds the layer control. For the lid, MakeEyelids
// adds a blend control as a second layer.
CRTSLayerControl* AddFaceLayer(CNode* bone) {
  CPointer<CRTSLayerControl> face(new CRTSLayerControl);
  face->SetName(u"FaceLayer");
  CPointer<CRTSClipControl> motion(new CRTSClipControl);
  motion->SetName(u"MotionChannel");
  face->InsertLayer(motion.Get());
  EXPECT_EQ(bone->AddControl(face.Get()), QV_OK);
  return face.Get();
}

CRtsBlinkControl* AddBlink(CNode* bone, CFacialWeightObject* object) {
  CPointer<CRtsBlinkControl> blink(new CRtsBlinkControl);
  blink->SetWeightNames({u"Eyes_Blink"});
  // In x, y, z, w order this is a quarter turn about X: the half angle has cosine and sine 0.7071,
  // so the full angle is 90 degrees. It is far larger than the tolerance of SameRotation, so a
  // recorded blink cannot be mistaken for the rest pose.
  blink->Offset = CQuaternion<float>(std::sqrt(0.5f), 0.0f, 0.0f, std::sqrt(0.5f));
  blink->WeightObject = object;
  EXPECT_EQ(bone->AddControl(blink.Get()), QV_OK);
  return blink.Get();
}

// Builds one character that converts without error, which each test then checks or breaks in one
// place. The weight object has to exist before the blink controls, because AddBlink links them to
// it.
Eyelids MakeEyelids() {
  RegisterFacialClasses();
  RegisterCurvePlugin();
  Eyelids e;
  e.Root = Node(u"Character", 0x01000200u);
  CNode* bones = Node(u"QV_BoneRoot", 0x01000200u, e.Root.Get()).Get();
  CPointer<CFacialProfile> profile(new CFacialProfile);
  e.Root->AddCustomData(profile.Get());
  e.Profile = profile.Get();
  CPointer<CFacialWeightObject> object(new CFacialWeightObject);
  object->SetName(u"FacialWeightObject");
  EXPECT_EQ(e.Root->AddControl(object.Get()), QV_OK);
  CPointer<CFacialWeightClipControl> expression(new CFacialWeightClipControl);
  EXPECT_EQ(object->SetWeightControl(kFacialExpressionChannel, expression.Get()), QV_OK);
  e.Expression = expression.Get();
  CPointer<CFacialWeightKeyControl> shapes(new CFacialWeightKeyControl);
  shapes->SetWeightNames(DefaultExpressionWeightNames());
  // The curves are built from the names set just before. WeightAt later looks these curves up by
  // name.
  EXPECT_EQ(shapes->BuildWeightCurves(), QV_OK);
  // The blend shape channel starts inactive while the expression channel is left active. The tests
  // expect this same pair of states after a success and after a refusal.
  shapes->Active = false;
  EXPECT_EQ(object->SetWeightControl(kFacialBlendShapeChannel, shapes.Get()), QV_OK);
  e.Shapes = shapes.Get();

  e.Lid = Node(u"UpperLid", 0x01000200u, bones).Get();
  // Local and Basis get the same offset, so the lid starts in its basis pose, away from the
  // origin.
  e.Lid->Local.Translate = e.Lid->Basis.Translate = CVector3<float>(1, 2, 3);
  CRTSLayerControl* face = AddFaceLayer(e.Lid);
  CPointer<CRtsBlendControl> blend(new CRtsBlendControl);
  // Its targets follow the expression set's columns.
  blend->SetBlendTargets({u"Smile", u"Eyes_Blink", u"Eye_Blink_L"}, std::vector<CTransform<float>>(3, CTransform<float>::Identity()));
  blend->SlaveMode = SM_IDENTITY_LOCAL;
  EXPECT_EQ(face->InsertLayer(blend.Get()), QV_OK);
  // Both layers, motion at 0 and blend at 1, get full weight at time 0.
  for (std::size_t layer = 0; layer < 2; ++layer) EXPECT_EQ(face->SetLayerWeightKey(layer, 0, 1.0f, false, TT_LINEAR), QV_OK);
  e.Blend = blend.Get();
  AddBlink(e.Lid, object.Get());
  CNode* plain = Node(u"Brow", 0x01000200u, bones).Get();
  AddFaceLayer(plain);
  e.Stray = Node(u"Stray", 0x01000200u, bones).Get();
  AddBlink(e.Stray, object.Get());
  // Attached below the lid but also kept in the struct, so the node outlives its removal from the
  // tree.
  e.Marker = Node(u"__QV_BLINK_DUMMY_TARGET__", 0x01000200u, e.Lid);
  e.LowerLid = Node(u"LowerLid", 0x01000200u, bones).Get();

  CFacialProfile::CBoneSet& set = e.Profile->Expression();
  // The bones come before their rows: row 0 belongs to the lid and row 1 to the brow. Each row has
  // three identity columns in the order of the blend targets, so column 1 is Eyes_Blink in both
  // places.
  EXPECT_EQ(set.SetBones({e.Lid, plain}, true), QV_OK);
  EXPECT_EQ(set.SetTransformRowsAndNames({std::vector<CTransform<float>>(3, CTransform<float>::Identity()),
                                          std::vector<CTransform<float>>(3, CTransform<float>::Identity())},
                                         {u"Smile", u"Eyes_Blink", u"Eye_Blink_L"}),
            QV_OK);
  // The lid stands twice in this list and once more in the right-hand list, so the conversion
  // meets the same bone repeatedly. The lower left list mixes the marker node with an ordinary
  // bone, and these two must be treated differently.
  e.Profile->UpperEyelidBlinkBoneL = {e.Lid, e.Lid};
  e.Profile->LowerEyelidBlinkBoneL = {e.Marker.Get(), e.LowerLid};
  e.Profile->UpperEyelidBlinkBoneR = {e.Lid};
  e.Profile->LowerEyelidBlinkBoneR = {e.LowerLid};
  e.Profile->WatchBones();
  return e;
}

// Reads the blend shape weight at time 0. A missing curve yields -1, so a caller that expects 0
// also proves that the curve exists.
float WeightAt(CFacialWeightKeyControl& keys, const WString& name) {
  float v = -1;
  CPointer<CFacialWeightKeyControl::Curve> curve = keys.GetWeightCurve(0, name);
  EXPECT_TRUE(curve);
  // EXPECT_TRUE records a failure but lets the function go on, so the null case needs this check
  // before the curve is used.
  if (curve) {
    EXPECT_EQ(curve->Evaluate(0, v, -1), QV_OK);
  }
  return v;
}

// Compares component by component, so a quaternion and its negation count as different although
// they turn alike: (0,0,0,1) and (0,0,0,-1) differ by 2 in w.
bool SameRotation(const CQuaternion<float>& a, const CQuaternion<float>& b) {
  return std::fabs(a.x - b.x) < 1e-5f && std::fabs(a.y - b.y) < 1e-5f && std::fabs(a.z - b.z) < 1e-5f &&
         std::fabs(a.w - b.w) < 1e-5f;
}

TEST(EyelidBlinkExpressions, BlinkPosesBecomeColumnsAndTheBlinkRigGoes) {
  Eyelids e = MakeEyelids();
  ASSERT_EQ(ConvertEyelidBlinkToExpressions(e.Root.Get()), QV_OK);
  const CFacialProfile::CBoneSet& set = e.Profile->Expression();
  // Row 0 is the lid. Column 1 is Eyes_Blink, the weight its blink control listens to, and column
  // 2 is Eye_Blink_L, which that control does not name. Column 2 therefore serves as the open pose
  // to compare with. Both are copies, so closed still holds the first result after the second run.
  const CTransform<float> closed = set.TransformTable[0][1], open = set.TransformTable[0][2];
  EXPECT_FALSE(SameRotation(closed.Rotate, open.Rotate)) << "the lid turns at a full blink weight";
  EXPECT_TRUE(SameRotation(closed.Stretch, CQuaternion<float>(0, 0, 0, 1)));
  EXPECT_TRUE(SameRotation(set.TransformTable[0][0].Rotate, CQuaternion<float>(0, 0, 0, 1))) << "other columns stay";
  // The blend control has to receive the same pose at the same index as the table, while target 0,
  // Smile, stays at the identity.
  EXPECT_TRUE(SameRotation(e.Blend->GetBlendTargets()[1].Rotate, closed.Rotate));
  EXPECT_TRUE(SameRotation(e.Blend->GetBlendTargets()[0].Rotate, CQuaternion<float>(0, 0, 0, 1)));
  EXPECT_TRUE(SameRotation(set.TransformTable[1][1].Rotate, CQuaternion<float>(0, 0, 0, 1))) << "no blink control";

  // The blink rig is gone; an ordinary lower-list bone stays in the scene.
  for (CNode* bone : {e.Lid, e.Stray})
    for (CChainedControl* c = bone->GetControl(); c; c = c->GetNextControl())
      EXPECT_EQ(ObjectCast<CRtsBlinkControl>(c), nullptr);
  // The marker loses its parent, whereas the ordinary bone from the same eyelid list keeps its
  // place.
  EXPECT_EQ(e.Marker->GetParent(), nullptr);
  EXPECT_NE(e.LowerLid->GetParent(), nullptr);
  EXPECT_TRUE(e.Profile->UpperEyelidBlinkBoneL.empty() && e.Profile->LowerEyelidBlinkBoneL.empty());
  EXPECT_TRUE(e.Profile->UpperEyelidBlinkBoneR.empty() && e.Profile->LowerEyelidBlinkBoneR.empty());
  // The channels are as they were, every blink weight back at 0.
  EXPECT_TRUE(e.Expression->Active);
  EXPECT_FALSE(e.Shapes->Active);
  for (const char16_t* name : {u"Eyes_Blink", u"Eye_Blink_L", u"Eye_Blink_R"}) EXPECT_EQ(WeightAt(*e.Shapes, name), 0.0f);

  // A second run finds no blink control and records nothing.
  EXPECT_EQ(ConvertEyelidBlinkToExpressions(e.Root.Get()), QV_OK);
  EXPECT_TRUE(SameRotation(e.Profile->Expression().TransformTable[0][1].Rotate, closed.Rotate));
}

// Each block starts from a fresh rig, because the previous one has been altered. Besides the
// result code, the blocks check that a refusal has no lasting effect on the profile or the
// weights.
TEST(EyelidBlinkExpressions, RefusalsLeaveTheChannelsAsTheyWere) {
  EXPECT_EQ(ConvertEyelidBlinkToExpressions(nullptr), QV_E_INVALID_ARG);
  EXPECT_EQ(ConvertEyelidBlinkToExpressions(Node(u"Character", 0x01000200u).Get()), QV_E_BAD_DATA) << "no profile";
  {
    Eyelids e = MakeEyelids();
    CFacialWeightObject* object = ObjectCast<CFacialWeightObject>(e.Root->GetControl());
    // The object stays on the character but has no channels left, which counts as bad data. Once
    // the object itself is removed below, the same call reports that there is nothing to do.
    ASSERT_EQ(object->ClearWeightControls(), QV_OK);
    EXPECT_EQ(ConvertEyelidBlinkToExpressions(e.Root.Get()), QV_E_BAD_DATA) << "no channels";
    EXPECT_EQ(e.Profile->UpperEyelidBlinkBoneL.size(), 2u);
    ASSERT_EQ(e.Root->RemoveControl(object), QV_OK);
    EXPECT_EQ(ConvertEyelidBlinkToExpressions(e.Root.Get()), QV_NOTHING) << "no weight object";
    EXPECT_EQ(e.Profile->UpperEyelidBlinkBoneL.size(), 2u);
  }
  {
    // An enabled expression bone without a face layer.
    Eyelids e = MakeEyelids();
    CNode* bare = Node(u"Bare", 0x01000200u, e.Lid).Get();
    std::vector<CBase*> bones = e.Profile->Expression().Bones;
    // The bare bone comes third, behind the lid and the brow, which both have a face layer. The
    // refusal must hold although the bones listed earlier are usable.
    bones.push_back(bare);
    ASSERT_EQ(e.Profile->Expression().SetBones(bones, true), QV_OK);
    e.Profile->WatchBones();
    EXPECT_EQ(ConvertEyelidBlinkToExpressions(e.Root.Get()), QV_E_BAD_DATA);
    EXPECT_TRUE(e.Expression->Active);
    EXPECT_FALSE(e.Shapes->Active);
    EXPECT_EQ(WeightAt(*e.Shapes, u"Eyes_Blink"), 0.0f);
    EXPECT_EQ(e.Profile->UpperEyelidBlinkBoneL.size(), 2u) << "nothing removed";
  }
}

}  // namespace
}  // namespace QV::Convert
