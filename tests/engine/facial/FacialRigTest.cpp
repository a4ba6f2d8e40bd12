// The facial rig that characterization builds and the blend control of a
// facial bone: what the rig holds, weights flowing from a user key through
// the facial weight object into morph channels and bone transforms, and
// the blend of targets by weight; persistence of both.
#include <gtest/gtest.h>

#include <cmath>

#include "../character/ByteStream.h"
#include "../scene/SceneFixtures.h"
#include "FacialClassSet.h"
#include "qv/character/BoneSkinControl.h"
#include "qv/control/ControlClasses.h"
#include "qv/control/RTSClipControl.h"
#include "qv/control/RTSLayerControl.h"
#include "qv/curve/CurvePlugin.h"
#include "qv/facial/FacialClasses.h"
#include "qv/facial/FacialRig.h"
#include "qv/facial/FacialSetup.h"
#include "qv/facial/FacialWeightClipLayer.h"
#include "qv/facial/MorphWeightClipLayer.h"
#include "qv/facial/MorpherControl.h"
#include "qv/facial/RtsBlendControl.h"
#include "qv/object/Helpers.h"
#include "qv/persistence/MemberLink.h"
#include "qv/scene/TriMesh.h"
#include "qv/uniqueid/UniqueId.h"

namespace QV {
namespace {

using qvtest::ByteStream;
using qvtest::Bytes;
using T3 = CTransform<float>;

// Loading a stream goes by class, so each test here runs this before it builds or reads anything.
// In one process it runs several times, so registration has to stand being repeated.
void Classes() { facial_test::RegisterFacialTestClasses(); }

T3 Moved(float x, float y, float z) {
  T3 t = T3::Identity();
  t.Translate = CVector3<float>(x, y, z);
  return t;
}

// Compares in parts: the sign, then scale and translation to 1e-5 each, then the rotation as a
// whole, since the same rotation can have two quaternions.
void ExpectTransform(const T3& a, const T3& b, const char* what) {
  EXPECT_FLOAT_EQ(a.Sign, b.Sign) << what;
  const float sa[] = {a.Scale.x, a.Scale.y, a.Scale.z, a.Translate.x, a.Translate.y, a.Translate.z};
  const float sb[] = {b.Scale.x, b.Scale.y, b.Scale.z, b.Translate.x, b.Translate.y, b.Translate.z};
  for (int i = 0; i < 6; ++i) EXPECT_NEAR(sa[i], sb[i], 1e-5f) << what << " " << i;
  // Quaternions up to sign.
  const float d = a.Rotate.x * b.Rotate.x + a.Rotate.y * b.Rotate.y + a.Rotate.z * b.Rotate.z + a.Rotate.w * b.Rotate.w;
  // For unit quaternions the dot product is the cosine of half the angle between the rotations, so
  // q and -q both give 1 once the sign is dropped. A cosine is flat near 1: a tolerance of 1e-5
  // here still lets about 0.009 radians through.
  EXPECT_NEAR(std::fabs(d), 1.0f, 1e-5f) << what;
}

TEST(RtsBlend, TargetsBlendByTheirWeights) {
  Classes();
  CRtsBlendControl blend;
  T3 jaw = T3::Identity();
  // A quaternion holds the half angle, so 1 radian is written with the sine and cosine of 0.5.
  jaw.Rotate = CQuaternion<float>(0.0f, 0.0f, std::sin(0.5f), std::cos(0.5f));  // 1 radian about z
  jaw.Translate = CVector3<float>(0.0f, -2.0f, 0.0f);
  // Names and transforms pair up by position, and the weights given to BlendTargets below follow
  // the same order: jaw first, then up.
  blend.SetBlendTargets({u"Jaw", u"Up"}, {jaw, Moved(0.0f, 1.0f, 0.0f)});
  struct Row {
    float jaw, up;
    T3 expected;
  };
  // Jaw at weight 0.5: the translation goes from -2 to -1 and the turn from 1 radian to 0.5, which
  // is a half angle of 0.25.
  T3 half = Moved(0.0f, -1.0f, 0.0f);
  half.Rotate = CQuaternion<float>(0.0f, 0.0f, std::sin(0.25f), std::cos(0.25f));
  T3 both = half;
  // Up at 0.5 adds half of its one unit, so y is -1 + 0.5 = -0.5. The turn stays, as Up has none,
  // and x stays 0: the translations add without being turned by the jaw's rotation.
  both.Translate.y += 0.5f;
  for (const Row& r : {Row{0.0f, 0.0f, T3::Identity()}, Row{1.0f, 0.0f, jaw}, Row{0.5f, 0.0f, half},
                       Row{0.5f, 0.5f, both}})
    ExpectTransform(blend.BlendTargets({r.jaw, r.up}), r.expected, "blend");
  // Lists out of step give the rest pose.
  ExpectTransform(blend.BlendTargets({1.0f}), T3::Identity(), "out of step");

  // A mirrored target blends from the mirrored rest; the sign is the least.
  T3 mirrored = Moved(1.0f, 0.0f, 0.0f);
  mirrored.Sign = -1.0f;
  // Setting the lists replaces Jaw and Up, so a single weight is now in step with the targets.
  blend.SetBlendTargets({u"M"}, {mirrored});
  // Translation is halved as for any target, but the sign has no halfway value: it stays -1
  // instead of passing through 0.
  const T3 m = blend.BlendTargets({0.5f});
  EXPECT_EQ(m.Sign, -1.0f);
  EXPECT_FLOAT_EQ(m.Translate.x, 0.5f);

  // Editing by name.
  T3 flipped = mirrored;
  // This is the identity rotation with all four components negated. Setting it has to count as no
  // change, which a plain comparison of components would miss.
  flipped.Rotate = CQuaternion<float>(-0.0f, -0.0f, -0.0f, -1.0f);  // the same rotation
  EXPECT_EQ(blend.SetBlendTarget(u"M", flipped), QV_NOTHING);
  // A known name has its transform replaced and an unknown one is appended, so M and then N leave
  // two targets.
  EXPECT_EQ(blend.SetBlendTarget(u"M", Moved(2, 0, 0)), QV_OK);
  EXPECT_EQ(blend.SetBlendTarget(u"N", Moved(3, 0, 0)), QV_OK);
  EXPECT_EQ(blend.GetBlendTargets().size(), 2u);
  // Unknown names are treated differently: renaming one fails, removing one is merely nothing to
  // do. Index 2 is one past the last of the two targets.
  EXPECT_EQ(blend.RenameBlendTarget(u"X", u"Y"), QV_E_FAIL);
  EXPECT_EQ(blend.RemoveBlendTarget(u"X"), QV_NOTHING);
  EXPECT_EQ(blend.SetWeightName(2, u"Y"), QV_E_RANGE);
  // Removal takes the name out together with its transform; otherwise the two lists would fall out
  // of step and blend to the rest pose.
  ASSERT_EQ(blend.RemoveBlendTarget(u"M"), QV_OK);
  EXPECT_EQ(blend.GetWeightNameList(), std::vector<WString>{u"N"});

  // Without a facial weight object every weight is 0: the identity.
  blend.Local = Moved(5, 5, 5);
  ASSERT_EQ(blend.EvaluateRts(0), QV_OK);
  ExpectTransform(blend.Local, T3::Identity(), "no weights");
}

// A character with two meshes (one skinned), a head bone H and an
// expression bone E under it, and a profile with two weight names.
struct Rig {
  CPointer<CNode> Character;
  // The raw pointers do not own anything. What they point at lives through the tree and custom
  // data under Character, so they are good only while Character is held.
  CNode* Bone = nullptr;
  CTriMesh* Skinned = nullptr;
  CTriMesh* Plain = nullptr;
  CFacialProfile* Profile = nullptr;
};

Rig MakeRig() {
  Rig r;
  r.Character = scene_test::MakeNode(u"Char");
  r.Character->CustomID = 0x01000200;
  CPointer<CNode> head = scene_test::MakeNode(u"H");
  CPointer<CNode> bone = scene_test::MakeNode(u"E");
  r.Character->AttachChild(head.Get());
  head->AttachChild(bone.Get());
  r.Bone = bone.Get();
  CPointer<CTriMesh> a = scene_test::MakeMesh(scene_test::MakeCube(false).Get());
  CPointer<CTriMesh> b = scene_test::MakeMesh(scene_test::MakeCube(true).Get());
  a->SetName(u"Body");
  b->SetName(u"Teeth");
  r.Character->AttachChild(a.Get());
  r.Character->AttachChild(b.Get());
  // The skin goes on before the rig is built, so the test can tell that the morpher is put in
  // front of it and not just added first.
  CPointer<CBoneSkinControl> skin(new CBoneSkinControl);
  EXPECT_EQ(a->AddControl(skin.Get()), QV_OK);
  r.Skinned = a.Get();
  r.Plain = b.Get();
  auto* p = new CFacialProfile;
  r.Character->AddCustomData(p);
  p->HeadRoot = head.Get();
  // The order matters: name k drives morph channel 16 + k, so Smile is 16 and Brow_Up is 17.
  p->ExpressionControlWeightNameList = {u"Smile", u"Brow_Up"};
  r.Profile = p;
  return r;
}

// Weights are keyed by the hash of their name. A missing name gives -1, which keeps it apart from
// a weight that is present and 0.
float Weight(const CFacialWeightBaseControl& c, const WString& name) {
  auto it = c.GetFacialWeightData().find(FacialWeightNameHash(name));
  return it == c.GetFacialWeightData().end() ? -1.0f : it->second;
}

// A layer of another class comes back as null, so the null check after a call also checks the
// layer's type.
template <class T>
T* Layer(CMorphWeightLayerControl& l, std::size_t i) {
  return ObjectCast<T>(l.GetLayer(i));
}

// The steps build on each other: the structure is checked first, then one key is followed through
// it, then the keyed rig is saved and loaded, and last the weight object is removed. The final
// checks rely on the blend target set midway.
TEST(FacialRig, CharacterizationBuildsTheRigAndWeightsFlowThroughIt) {
  Classes();
  ResetUniqueIDs(5000);
  Rig r = MakeRig();
  ASSERT_EQ(BuildCharacterFacialRig(*r.Character, *r.Profile, {r.Bone}), QV_OK);

  CFacialWeightObject* object = nullptr;
  ASSERT_EQ(GetFacialWeightObject(r.Character.Get(), object), QV_OK);
  EXPECT_EQ(object->GetName(), u"FacialWeightObject");
  std::vector<std::uint32_t> ids;
  for (const auto& [id, c] : object->GetWeightControls()) ids.push_back(id);
  // The ids are keys and not positions: 2 is unused, and the third control is found under 3.
  EXPECT_EQ(ids, (std::vector<std::uint32_t>{0, 1, 3}));
  EXPECT_EQ(object->GetWeightControl(0)->GetName(), u"FacialWeightExpressionChannel");
  EXPECT_EQ(object->GetWeightControl(1)->GetName(), u"FacialWeightAutoBlinkChannel");
  EXPECT_EQ(object->GetWeightControl(3)->GetName(), u"FacialWeightBlendShapeChannel");
  EXPECT_FALSE(object->GetWeightControl(3)->Active);

  // Every mesh: a morpher of 16 + 2 targets, ahead of the skin where there is one.
  for (CTriMesh* mesh : {r.Skinned, r.Plain}) {
    auto* morpher = ObjectCast<CMorpherControl>(mesh->GetControl());
    ASSERT_NE(morpher, nullptr) << "first control of each mesh";
    EXPECT_EQ(morpher->GetName(), u"FacialMorpher5.4");
    // The count is of slots, not of shapes: 16 visemes plus the profile's two names. Below, slot 0
    // already holds data for the cube's 8 vertices while slot 1 is still null.
    EXPECT_EQ(morpher->GetMorphTargetCount(), 18u);
    ASSERT_NE(morpher->GetMorphTarget(0), nullptr);
    EXPECT_EQ(morpher->GetMorphTarget(0)->GetVertexCount(), 8u);
    EXPECT_EQ(morpher->GetMorphTarget(1), nullptr);
    auto* layer = ObjectCast<CMorphWeightLayerControl>(morpher->GetControl());
    ASSERT_NE(layer, nullptr);
    ASSERT_EQ(layer->GetLayerCount(), 2u);
    // Each entry is the first morpher channel of its layer. The viseme layer fills 0 to 15, so the
    // weight names start at 16.
    EXPECT_EQ(layer->BeginChannel, (std::vector<std::uint32_t>{0, 16}));
    auto* visemes = Layer<CMorphWeightClipControl>(*layer, 0);
    ASSERT_NE(visemes, nullptr);
    EXPECT_EQ(visemes->GetName(), u"CtsVisemeChannel");
    EXPECT_EQ(visemes->GetChannelCount(), 16u);
    auto* ref = Layer<CRefMorphWeightControl>(*layer, 1);
    ASSERT_NE(ref, nullptr);
    EXPECT_EQ(ref->GetName(), u"FacialWeightMorphChannel");
    EXPECT_EQ(ref->Reference.Get(), object);
    EXPECT_EQ(ref->GetWeightNameList(), r.Profile->ExpressionControlWeightNameList);
  }
  // The skin that MakeRig attached now comes second in the chain, behind the morpher.
  EXPECT_NE(ObjectCast<CBoneSkinControl>(r.Skinned->GetControl()->GetNextControl()), nullptr);

  // The face layer of the expression bone.
  auto* face = ObjectCast<CRTSLayerControl>(r.Bone->GetControl());
  ASSERT_NE(face, nullptr);
  EXPECT_EQ(face->GetName(), u"FaceLayer");
  ASSERT_EQ(face->GetLayerCount(), 3u);
  EXPECT_EQ(face->GetLayer(0)->GetName(), u"MotionChannel");
  EXPECT_EQ(face->GetLayer(1)->GetName(), u"CtsVisemeChannel");
  auto* blend = ObjectCast<CRtsBlendControl>(face->GetLayer(2));
  ASSERT_NE(blend, nullptr);
  EXPECT_EQ(blend->GetName(), u"FacialWeightBoneChannel");
  EXPECT_EQ(blend->SlaveMode, SM_IDENTITY_LOCAL);
  EXPECT_EQ(blend->WeightObject.Get(), object);
  EXPECT_EQ(blend->GetBlendTargets().size(), 2u);

  // A key in the user channel reaches the morph channel 16 + k and the bone.
  auto* expression = ObjectCast<CFacialWeightClipControl>(object->GetWeightControl(0));
  ASSERT_NE(expression, nullptr);
  auto* stack = ObjectCast<CFacialWeightLayerControl>(expression->Layers[0].Get());
  ASSERT_NE(stack, nullptr);
  EXPECT_EQ(stack->GetChannelWeights(), (std::vector<float>{1.0f, 1.0f}));
  auto* user = ObjectCast<CFacialWeightKeyControl>(stack->GetLayer(0));
  ASSERT_NE(user, nullptr);
  EXPECT_EQ(user->GetName(), u"FacialWeightUserChannel");
  EXPECT_EQ(stack->GetLayer(1)->GetName(), u"FacialWeightSubExpressionChannel");
  ASSERT_EQ(user->SetWeightKey(0.8f, 0, u"Brow_Up"), QV_OK);
  // One update of the object carries the key up through the user control, the stack and the
  // expression control. The channel weights and expressivenes are all 1, so 0.8 has to arrive
  // unchanged at each stage.
  ASSERT_EQ(object->UpdateRts(0), QV_OK);
  EXPECT_FLOAT_EQ(Weight(*user, u"Brow_Up"), 0.8f);
  EXPECT_FLOAT_EQ(stack->GetExpressivenes(), 1.0f);
  EXPECT_FLOAT_EQ(Weight(*stack, u"Brow_Up"), 0.8f);
  EXPECT_FLOAT_EQ(Weight(*expression, u"Brow_Up"), 0.8f);
  float v = 0;
  ASSERT_TRUE(object->GetChannelValue(FacialWeightNameHash(u"Brow_Up"), 0, v));
  EXPECT_FLOAT_EQ(v, 0.8f);
  auto* morpher = ObjectCast<CMorpherControl>(r.Plain->GetControl());
  auto* layer = ObjectCast<CMorphWeightLayerControl>(morpher->GetControl());
  // UpdateData only gathers the weights in the layer; the morpher gets them from ApplyData further
  // down.
  ASSERT_EQ(layer->UpdateData(0), QV_OK);
  ASSERT_EQ(layer->GetChannelCount(), 18u);
  // Brow_Up is name 1, hence 16 + 1 = 17. Smile has no key and stays 0 at 16.
  EXPECT_FLOAT_EQ(layer->GetWeights()[17], 0.8f);
  EXPECT_FLOAT_EQ(layer->GetWeights()[16], 0.0f);
  // The morpher takes the weight once its target holds a shape.
  CPointer<CMorphData> shape(new CMorphData);
  CBuffer<CVector3<float>> offsets;
  // One offset for each of the mesh's 8 vertices.
  ASSERT_EQ(offsets.Assign(8, nullptr), QV_OK);
  offsets[3] = CVector3<float>(0.0f, 1.0f, 0.0f);
  ASSERT_EQ(shape->SetVertexOffsets(offsets), QV_OK);
  ASSERT_EQ(morpher->SetMorphTarget(17, shape.Get()), QV_OK);
  ASSERT_EQ(layer->ApplyData(), QV_OK);
  ASSERT_EQ(morpher->GetWeights().size(), 18u);
  EXPECT_FLOAT_EQ(morpher->GetWeights()[17], 0.8f);
  ASSERT_EQ(blend->SetBlendTarget(u"Brow_Up", Moved(0.0f, 1.0f, 0.0f)), QV_OK);
  // The blend control reads the weight object itself: 0.8 of a target one unit up gives y = 0.8.
  ASSERT_EQ(blend->EvaluateRts(0), QV_OK);
  EXPECT_FLOAT_EQ(blend->Local.Translate.y, 0.8f);

  // The rig saves, loads and saves again to the same bytes.
  const Bytes first = scene_test::SaveRoot(r.Character.Get());
  ASSERT_FALSE(first.empty());
  CStream loaded;
  // The same 9000 is set before both loads, so whatever ids they draw agree. That is why the
  // second and third saves are compared, and not the first, which was made under other ids.
  ResetUniqueIDs(9000);
  ASSERT_EQ(scene_test::ReadStream(loaded, first), QV_OK);
  auto* node = ObjectCast<CNode>(loaded.GetRootNode(0));
  ASSERT_NE(node, nullptr);
  CFacialWeightObject* o = nullptr;
  ASSERT_EQ(GetFacialWeightObject(node, o), QV_OK);
  ASSERT_EQ(o->UpdateRts(0), QV_OK);
  ASSERT_TRUE(o->GetChannelValue(FacialWeightNameHash(u"Brow_Up"), 0, v));
  EXPECT_FLOAT_EQ(v, 0.8f);
  auto* b = ObjectCast<CRtsBlendControl>(FindObjectOfClass(node, rtti::CRtsBlendControl));
  ASSERT_NE(b, nullptr);
  // The reference must lead to the weight object of the loaded tree, not to the one it was saved
  // from.
  EXPECT_EQ(b->WeightObject.Get(), o);
  const Bytes second = scene_test::SaveRoot(node);
  CStream again;
  ResetUniqueIDs(9000);
  ASSERT_EQ(scene_test::ReadStream(again, second), QV_OK);
  EXPECT_EQ(second, scene_test::SaveRoot(ObjectCast<CNode>(again.GetRootNode(0))));

  // Taking the facial weight object away leaves no reader pointing at it.
  ASSERT_EQ(r.Character->RemoveControl(object), QV_OK);
  EXPECT_EQ(blend->WeightObject.Get(), nullptr);
  EXPECT_EQ(ObjectCast<CRefMorphWeightControl>(layer->GetLayer(1))->Reference.Get(), nullptr);
  ASSERT_EQ(blend->EvaluateRts(0), QV_OK);
  EXPECT_FLOAT_EQ(blend->Local.Translate.y, 0.0f);
}

TEST(RtsBlend, CurrentClipKeysKeepTheirLengthsThroughALoad) {
  Classes();
  ResetUniqueIDs(5000);
  CPointer<CNode> root = scene_test::MakeNode(u"Bone");
  CPointer<CRtsBlendControl> blend(new CRtsBlendControl);
  blend->SetBlendTargets({u"A"}, {Moved(1, 2, 3)});
  CPointer<CRTSClipControl> child(new CRTSClipControl);
  // The flag passed here is the one expected back in ControlStatic after the load.
  ASSERT_EQ(blend->AddClip(child.Get(), true), QV_OK);
  CClipKey k;
  k.ClipID = 0;
  k.Length = 700;
  ASSERT_EQ(blend->SetClipKey(k), QV_OK);
  ASSERT_EQ(root->AddControl(blend.Get()), QV_OK);
  const Bytes first = scene_test::SaveRoot(root.Get());
  CStream loaded;
  ASSERT_EQ(scene_test::ReadStream(loaded, first), QV_OK);
  auto* b = ObjectCast<CRtsBlendControl>(FindObjectOfClass(loaded.GetRootNode(0), rtti::CRtsBlendControl));
  ASSERT_NE(b, nullptr);
  ASSERT_EQ(b->Keys.size(), 1u);
  EXPECT_EQ(b->Keys[0].Length, 700);
  EXPECT_EQ(b->ControlStatic, std::vector<bool>{true});
  ExpectTransform(b->GetBlendTargets()[0], Moved(1, 2, 3), "target");

  ByteStream out;
  ASSERT_EQ(b->Save(out, nullptr), QV_OK);
  // GetDiskSize has to match what Save writes byte for byte, so a change to the layout has to be
  // made in both.
  EXPECT_EQ(b->GetDiskSize(), out.Data.size());
  ByteStream blank;
  // A blank control gives the fixed part of the layout, so the sum below counts only what this one
  // adds: 153 bytes. The name takes a 4-byte length and 2 bytes for its one character.
  ASSERT_EQ(CRtsBlendControl().Save(blank, nullptr), QV_OK);
  // + a parentless child id, a flag, a key, a target and the name "A"
  EXPECT_EQ(out.Data.size(), blank.Data.size() + 8 + 1 + 78 + 60 + 4 + 2);
}

}  // namespace
}  // namespace QV
