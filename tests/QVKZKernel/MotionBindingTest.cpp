// The motion binding the kernel's slots reach: keyframe controls resampled
// into curve controls and back with the bone's channels, and the default
// motion recorded in the character data; then the kernel's binding of a
// motion stream through the filled slots.
#include <gtest/gtest.h>

#include <cmath>

#include "KernelFixtures.h"
#include "qv/character/AvatarProfile.h"
#include "qv/character/BoneSkinControl.h"
#include "qv/character/CharacterData.h"
#include "qv/control/ControlClasses.h"
#include "qv/object/ClassCreator.h"
#include "qv/scene/SceneClasses.h"
#include "qv/control/KeyframeControl.h"
#include "qv/curve/CurvePlugin.h"
#include "qv/kernel/KZKernel.h"
#include "qv/object/SmallRecords.h"
#include "qv/persistence/IoBuffer.h"
#include "qv/persistence/Stream.h"
#include "qv/plugin/PluginRTSControl.h"
#include "qv/retarget/MotionBinding.h"
#include "qv/scene/Node.h"

namespace QV {
namespace {

using qvkz_test::MakeNode;

// The turn is in radians about z, stored as a half-angle quaternion: turn 1 gives z = sin(0.5),
// about 0.479, and w = cos(0.5), about 0.878. Scale stays as Identity() leaves it, so tests that
// need another scale set it themselves.
CTransform<float> At(float x, float y, float z, float turn) {
  CTransform<float> t = CTransform<float>::Identity();
  t.Translate = CVector3<float>(x, y, z);
  t.Rotate = CQuaternion<float>(0.0f, 0.0f, std::sin(turn / 2), std::cos(turn / 2));
  return t;
}

// A keyframe control named "Walk" in slave mode 1 with keys at 0 and 1 s.
CPointer<CKeyframeControl> WalkKeys() {
  CPointer<CKeyframeControl> keys(new CKeyframeControl);
  keys->SetName(u"Walk");
  // Set explicitly so that the conversion tests can check that the mode travels with the keys.
  keys->SlaveMode = SM_IDENTITY_LOCAL;
  keys->AddRtsKeyAt(0, At(0, 0, 0, 0));
  // Times are in ticks, 6000 to the second. The end pose differs from the start in x, z and
  // rotation, so a lost channel shows up.
  keys->AddRtsKeyAt(6000, At(6, 0, 3, 1));
  return keys;
}

// Matches the exact class by comparing Rtti addresses, so a control of a derived class is passed
// over; the downcast relies on that. The result is the first match in chain order, or null when
// there is none.
template <class T>
T* First(CNode& node) {
  for (CControl* c = node.GetControl(); c != nullptr; c = c->GetNextControl())
    if (&c->GetRtti() == &T::Rtti()) return static_cast<T*>(c);
  return nullptr;
}

std::size_t ChainLength(CNode& node) {
  std::size_t n = 0;
  for (CControl* c = node.GetControl(); c != nullptr; c = c->GetNextControl()) ++n;
  return n;
}

void ExpectSameRotation(const CTransform<float>& a, const CTransform<float>& b) {
  // q and -q are the same rotation.
  const float dot = a.Rotate.x * b.Rotate.x + a.Rotate.y * b.Rotate.y + a.Rotate.z * b.Rotate.z + a.Rotate.w * b.Rotate.w;
  // For unit quaternions the dot product is the cosine of half the angle between them, so a
  // tolerance of 1e-4 admits about 0.028 radians of difference.
  EXPECT_NEAR(std::fabs(dot), 1.0f, 1e-4f);
}

// Compares translation and rotation but not scale; a test that cares about scale has to check it
// separately.
void ExpectNear(const CTransform<float>& a, const CTransform<float>& b) {
  EXPECT_NEAR(a.Translate.x, b.Translate.x, 1e-4f);
  EXPECT_NEAR(a.Translate.y, b.Translate.y, 1e-4f);
  EXPECT_NEAR(a.Translate.z, b.Translate.z, 1e-4f);
  ExpectSameRotation(a, b);
}

class MotionBinding : public ::testing::Test {
 protected:
  // Runs before every test of the fixture, so the registrations must tolerate being repeated
  // within one process. A failure of the curve plugin is fatal here, and the test body is then not
  // run.
  void SetUp() override {
    RegisterSceneClasses();
    RegisterControlClasses();
    RegisterPluginControlClasses();
    RegisterCharacterClasses();
    RegisterCreatorLists();
    ASSERT_EQ(RegisterCurvePlugin(), QV_OK);
  }
};

TEST_F(MotionBinding, KeyframesBecomeOneCurveKeyPerFrameInTheirPlace) {
  CPointer<CNode> bone = MakeNode(u"Hips", 0x01000100);
  CPointer<CKeyframeControl> keys = WalkKeys();
  ASSERT_EQ(bone->AddControl(keys.Get()), QV_OK);
  // A second keyframe control, given no keys, shows two things: that the curve is inserted before
  // it rather than appended, and that one call converts a single control.
  CPointer<CKeyframeControl> after(new CKeyframeControl);
  after->SetName(u"After");
  ASSERT_EQ(bone->AddControl(after.Get()), QV_OK);
  ASSERT_EQ(ConvertKeyframeToCurve(bone.Get(), 30.0f, RT_ONLY), QV_OK);

  auto* curve = First<CPluginRTSControl>(*bone);
  ASSERT_NE(curve, nullptr);
  EXPECT_EQ(bone->GetControl(), static_cast<CControl*>(curve)) << "the curve takes the keyframes' place";
  EXPECT_EQ(curve->GetNextControl(), static_cast<CControl*>(after.Get()));
  EXPECT_EQ(ChainLength(*bone), 2u);
  EXPECT_EQ(curve->NameRef(), u"Walk");
  EXPECT_EQ(curve->SlaveMode, SM_IDENTITY_LOCAL);
  EXPECT_EQ(curve->RtsFlag, RT_ONLY);
  // 30 frames a second over one second: frames 0 to 30.
  ASSERT_EQ(curve->GetKeyCount(), 31u);
  QVTime t = 0;
  // At 30 frames a second a frame lasts 200 ticks, so key 15 falls at 15 * 200 = 3000.
  ASSERT_EQ(curve->GetKeyTime(15, t), QV_OK);
  EXPECT_EQ(t, 3000);
  CTransform<float> expected, got;
  // The replaced control has left the chain, but the local pointer still holds it, so it can serve
  // as the reference. Tick 3000 is exactly a curve key, so the comparison does not depend on
  // interpolation between curve keys.
  ASSERT_EQ(keys->Evaluate(3000, expected), QV_OK);
  ASSERT_EQ(curve->Evaluate(3000, got), QV_OK);
  ExpectNear(got, expected);

  // The next keyframe control of the chain goes next; then nothing is left.
  EXPECT_EQ(ConvertKeyframeToCurve(bone.Get(), 30.0f, RT_ONLY), QV_OK);
  EXPECT_EQ(First<CKeyframeControl>(*bone), nullptr);
  // Running out of keyframe controls is reported as QV_NOTHING, distinct from the error for a null
  // bone.
  EXPECT_EQ(ConvertKeyframeToCurve(bone.Get(), 30.0f, RT_ONLY), QV_NOTHING);
  EXPECT_EQ(ConvertKeyframeToCurve(nullptr, 30.0f, RT_ONLY), QV_E_INVALID_ARG);
}

TEST_F(MotionBinding, CurvesBecomeKeyframesWithTheBonesChannels) {
  CPointer<CNode> reference = MakeNode(u"Spine", 0x01000100);
  // The x values tell the sources apart: 1 comes from this basis, 6 from the last walk key and 0
  // from an identity transform. The rotation of 0.5 likewise differs from the key's 1.
  reference->Basis = At(1, 2, 3, 0.5f);
  reference->Basis.Scale = CVector3<float>(2, 2, 2);
  // Mask 1 keeps only the curve's rotation; translation and scale then come from the reference's
  // basis in the default slave mode, or from identity in the identity-local mode. Mask 7 keeps all
  // three channels from the curve, whatever the reference holds.
  const struct {
    std::uint32_t mask;
    std::int32_t slaveMode;
    bool fromReference;  // translation and scale from the reference's basis
  } cases[] = {{1, SM_DEFAULT_BASIS, true}, {1, SM_IDENTITY_LOCAL, false}, {7, SM_DEFAULT_BASIS, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "mask " << c.mask << " slave mode " << c.slaveMode);
    // Each case needs a new bone, since the conversions replace the controls in its chain.
    CPointer<CNode> bone = MakeNode(u"Spine", 0x01000100);
    CPointer<CKeyframeControl> keys = WalkKeys();
    keys->SlaveMode = c.slaveMode;
    ASSERT_EQ(bone->AddControl(keys.Get()), QV_OK);
    // The curve is made with all channels, so anything missing afterwards was dropped by the mask
    // on the way back.
    ASSERT_EQ(ConvertKeyframeToCurve(bone.Get(), 60.0f, RTS_ALL), QV_OK);
    ASSERT_EQ(ConvertCurveToKeyframe(bone.Get(), 60.0f, c.mask, reference.Get()), QV_OK);
    EXPECT_EQ(First<CPluginRTSControl>(*bone), nullptr);
    auto* back = First<CKeyframeControl>(*bone);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->NameRef(), u"Walk");
    EXPECT_EQ(back->SlaveMode, c.slaveMode);
    // One second at 60 frames a second gives frames 0 to 60, so index 60 below is the key at the
    // end of the walk.
    ASSERT_EQ(back->GetKeyCount(), 61u);
    CTransform<float> last;
    ASSERT_EQ(back->GetKeyTransform(60, last), QV_OK);
    const CTransform<float> source = At(6, 0, 3, 1);
    ExpectSameRotation(last, source);
    if (c.fromReference) {
      EXPECT_FLOAT_EQ(last.Translate.x, 1.0f);
      EXPECT_FLOAT_EQ(last.Translate.z, 3.0f);
      EXPECT_FLOAT_EQ(last.Scale.x, 2.0f);
    } else {
      EXPECT_NEAR(last.Translate.x, c.mask == 7 ? 6.0f : 0.0f, 1e-4f);
      EXPECT_NEAR(last.Translate.z, c.mask == 7 ? 3.0f : 0.0f, 1e-4f);
      EXPECT_NEAR(last.Scale.x, 1.0f, 1e-5f);
    }
    EXPECT_EQ(ConvertCurveToKeyframe(bone.Get(), 60.0f, c.mask, reference.Get()), QV_NOTHING);
  }
}

// A motion stream "QV_MotionFileRoot" over a bone root and hips, hips keyed
// at 0 and 1 s.
struct MotionFixture {
  CStream Stream;
  CPointer<CNode> Root = MakeNode(u"QV_MotionFileRoot", 0x01000100);
  CPointer<CNode> Bones = MakeNode(u"QV_BoneRoot", 0x01000100);
  CPointer<CNode> Hips = MakeNode(u"QV_Hips", 0x01000100);
  MotionFixture() {
    Hips->AddControl(WalkKeys().Get());
    Bones->AttachChild(Hips.Get());
    Root->AttachChild(Bones.Get());
    Stream.AddRootNode(Root.Get());
    CPointer<CVersionData> record(new CVersionData);
    record->SetName(u"FileAppVersion");
    record->SetApp(u"Morvik", 8000000);
    Stream.AddExtendInfo(record.Get());
  }
};

// Reads every section of a serialized stream and returns its first root, held by the returned
// pointer. The caller supplies the stream.
CPointer<CNode> ReadBack(const CBuffer<std::uint8_t>& bytes, CStream& stream) {
  CMemoryIoBuffer buffer;
  buffer.Attach(bytes.GetCount(), bytes.GetData());
  stream.SetIoBuffer(&buffer);
  const Result r = stream.ReadAll(0, kStreamAllSections);
  // The buffer is a local object, so the stream must let go of it before this function returns.
  stream.SetIoBuffer(nullptr);
  // A fatal assertion cannot be used in a function that returns a value, so callers check the
  // returned root for null themselves.
  EXPECT_EQ(r, QV_OK);
  return CPointer<CNode>(ObjectCast<CNode>(stream.GetRootNode(0)));
}

TEST_F(MotionBinding, TheDefaultMotionIsStoredAsItsPoseAtTimeZero) {
  MotionFixture motion;
  // The basis is deliberately unlike the key at time 0: z is 90 here and 0 in the key. The stored
  // pose therefore shows which of the two was recorded.
  motion.Hips->Basis = At(0, 0, 90, 0);
  CPointer<CNode> character = MakeNode(u"C", 0x01000100);
  EXPECT_EQ(StoreDefaultMotion(*character, motion.Stream, true), QV_E_BAD_DATA) << "no character data";
  CPointer<CCharacterData> data(new CCharacterData);
  ASSERT_EQ(character->AddCustomData(data.Get()), QV_OK);
  ASSERT_EQ(StoreDefaultMotion(*character, motion.Stream, true), QV_OK);
  EXPECT_TRUE(data->SerializedDataFlag);
  ASSERT_GT(data->SerializedData.GetCount(), 0u);

  CStream stored;
  CPointer<CNode> root = ReadBack(data->SerializedData, stored);
  ASSERT_NE(root, nullptr);
  EXPECT_EQ(root->NameRef(), u"QV_MotionFileRoot");
  ObjectFilter filter;
  const WString name = u"QV_Hips";
  // The filter keeps a pointer to the name, so the string must outlive the search.
  filter.Name = &name;
  // Restricting the search to CNode is what the static_cast of the result relies on.
  filter.Rtti = &CNode::Rtti();
  auto* hips = static_cast<CNode*>(root->FindObject(filter));
  ASSERT_NE(hips, nullptr);
  auto* keys = First<CKeyframeControl>(*hips);
  ASSERT_NE(keys, nullptr);
  // The walk has two keys; only the pose at time 0 is stored.
  ASSERT_EQ(keys->GetKeyCount(), 1u);
  // Starts at -1 so that a time left unwritten cannot pass for 0.
  QVTime t = -1;
  ASSERT_EQ(keys->GetKeyTime(0, t), QV_OK);
  EXPECT_EQ(t, 0);
  CTransform<float> pose;
  ASSERT_EQ(keys->GetKeyTransform(0, pose), QV_OK);
  ExpectNear(pose, At(0, 0, 0, 0));

  // Mode 0 is kept; a stream of another root is refused.
  ASSERT_EQ(StoreDefaultMotion(*character, motion.Stream, false), QV_OK);
  EXPECT_FALSE(data->SerializedDataFlag);
  motion.Root->SetName(u"QV_MotionRoot");
  EXPECT_EQ(StoreDefaultMotion(*character, motion.Stream, true), QV_E_BAD_DATA);
}

TEST_F(MotionBinding, TheKernelBindsAMotionStreamThroughTheSlots) {
  CKZKernel kernel(0);
  // The slots must be filled before BindMotionRoots, which reaches the conversions through them.
  InstallMotionBindingServices(kernel.Services);
  CPointer<CNode> character = MakeNode(u"C", 0x01000100);
  CPointer<CAvatarProfile> profile(new CAvatarProfile);
  profile->SetHikMap({{u"QV_Hips", 1}});
  character->AddCustomData(profile.Get());
  CPointer<CNode> bones = MakeNode(u"QV_BoneRoot", 0x01000100);
  CPointer<CNode> hips = MakeNode(u"QV_Hips", 0x01000100);
  // A z of 90 on the character's own hips would be noticed if it leaked into the motion, whose
  // last key has z = 3.
  hips->Basis = At(0, 0, 90, 0);
  bones->AttachChild(hips.Get());
  character->AttachChild(bones.Get());

  MotionFixture motion;
  ASSERT_EQ(kernel.BindMotionRoots(motion.Stream, *character, true), QV_OK);
  // The motion's nodes are converted in place, so the fixture's own Hips pointer sees the result.
  auto* curve = First<CPluginRTSControl>(*motion.Hips);
  ASSERT_NE(curve, nullptr) << "the motion's hips take a curve control";
  EXPECT_EQ(curve->RtsFlag, RT_ONLY);
  EXPECT_EQ(curve->GetKeyCount(), 61u);  // the kernel's frame rate 0 means 60
  EXPECT_EQ(First<CKeyframeControl>(*hips), nullptr) << "the character's own bone is left alone";

  // Back to keyframes: the hips keep rotation and translation over their
  // basis (translation and rotation kind 3).
  ASSERT_EQ(kernel.BindMotionRoots(motion.Stream, *character, false), QV_OK);
  auto* keys = First<CKeyframeControl>(*motion.Hips);
  ASSERT_NE(keys, nullptr);
  CTransform<float> last;
  // The last key is the end of the walk at one second, so after the round trip it should again
  // hold (6, 0, 3) and a turn of 1.
  ASSERT_EQ(keys->GetKeyTransform(keys->GetKeyCount() - 1, last), QV_OK);
  ExpectNear(last, At(6, 0, 3, 1));
}

}  // namespace
}  // namespace QV
