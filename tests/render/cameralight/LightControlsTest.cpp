// The key and clip controls of field of view and lighting: values between
// and outside keys, activity and missing targets, the clip cross-fade and
// its transition window, stored key sizes and versions, and the volumetric
// control's older keys and its writes into the light.
#include <gtest/gtest.h>

#include <cstring>

#include "../../engine/character/ByteStream.h"
#include "SceneFixtures.h"
#include "StreamBytes.h"
#include "qv/cameralight/Camera.h"
#include "qv/cameralight/CameraControls.h"
#include "qv/cameralight/CameraFovControls.h"
#include "qv/cameralight/Light.h"
#include "qv/cameralight/LightControls.h"
#include "qv/renderscene/Scene.h"
#include "qv/uniqueid/UniqueId.h"

namespace QV {
namespace {

using qvtest::ByteStream;
using qvtest::Bytes;

// Control and Key have to be spelled out by the caller, because nothing in the argument list
// reveals Key; V is deduced from the value. TransitionType goes on the key being added, so it
// describes the stretch that leads up to this key.
template <class Control, class Key, class V>
void AddKey(Control& c, QVTime t, V value, std::int32_t type = TT_LINEAR) {
  Key k;
  k.Time = t;
  k.TransitionType = type;
  // The condition depends on Key, so the branch that is not taken is never instantiated. That lets
  // one helper serve keys with a Color member and keys with only a Strength.
  if constexpr (requires { k.Color; })
    k.Color = value;
  else
    k.Strength = value;
  // ASSERT_EQ leaves the enclosing function, which here is the helper. A failed SetKey is
  // reported, but the calling test carries on without the key.
  ASSERT_EQ(c.SetKey(k), QV_OK);
}

// Each case runs a number control and a colour control over the same two keys, at 0 and 6000, so
// both must agree on how far the later key has been reached.
TEST(LightKeyControls, ValuesBetweenAndOutsideKeys) {
  struct Case {
    QVTime Time;
    std::int32_t Type;
    float Want;
  };
  // Linear at 1500 gives 1500 / 6000 = 0.25, and times outside the keys hold the nearest end. A
  // step stays at the first key's value through 5999 and switches exactly at 6000.
  const Case cases[] = {{1500, TT_LINEAR, 0.25f}, {-10, TT_LINEAR, 0.0f}, {6000, TT_LINEAR, 1.0f},
                        {9000, TT_LINEAR, 1.0f},  {1500, TT_STEP, 0.0f},   {5999, TT_STEP, 0.0f},
                        {6000, TT_STEP, 1.0f}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Time);
    CPointer<CPointLight> light(new CPointLight);
    auto* darken = new CLightShadowDarkenControl;
    auto* color = new CLightShadowColorControl;
    ASSERT_EQ(light->AddControl(darken), QV_OK);
    ASSERT_EQ(light->AddControl(color), QV_OK);
    AddKey<CLightShadowDarkenControl, CLightShadowDarkenControl::CLightShadowDarkenKey>(*darken, 0, 0.0f);
    // Only the later key takes the case's type; the first stays linear. The step cases therefore
    // show that the key being approached decides the transition, not the key being left.
    AddKey<CLightShadowDarkenControl, CLightShadowDarkenControl::CLightShadowDarkenKey>(*darken, 6000, 1.0f, c.Type);
    AddKey<CLightShadowColorControl, CLightShadowColorControl::CLightShadowColorKey>(*color, 0, Rgb(0, 0, 0));
    AddKey<CLightShadowColorControl, CLightShadowColorControl::CLightShadowColorKey>(*color, 6000, Rgb(1, 2, 4), c.Type);
    ASSERT_EQ(darken->EvaluateData(c.Time), QV_OK);
    ASSERT_EQ(color->EvaluateData(c.Time), QV_OK);
    EXPECT_NEAR(darken->DarkenStrength, c.Want, 1e-6);
    // The channels end at 1, 2 and 4, so mixed-up channels would show. With a fraction of 0.25, z
    // is 4 * 0.25 = 1.
    EXPECT_NEAR(color->ShadowColor.z, 4 * c.Want, 1e-6);
    ASSERT_EQ(darken->ApplyData(), QV_OK);
    ASSERT_EQ(color->ApplyData(), QV_OK);
    // Exact comparison is fine here, unlike the interpolated values above, since ApplyData should
    // hand over the evaluated number unchanged.
    EXPECT_EQ(light->DarkenShadowStrength, darken->DarkenStrength);
    EXPECT_EQ(light->ShadowRgb.y, color->ShadowColor.y);
  }
}

// Covers what EvaluateData answers when there is nothing to interpolate: no keys, a single key, an
// inactive control, and a control attached to nothing.
TEST(LightKeyControls, ActivityTargetsAndNoKeys) {
  CPointer<CScene> scene(new CScene);
  auto* ambient = new CAmbientLightControl;
  ASSERT_EQ(scene->AddControl(ambient), QV_OK);
  // Without keys the value stays, and still reaches the scene.
  ambient->AmbientColor = Rgb(0.5f, 0.5f, 0.5f);
  ASSERT_EQ(ambient->EvaluateData(0), QV_OK);
  ASSERT_EQ(ambient->ApplyData(), QV_OK);
  EXPECT_EQ(scene->AmbientColor.x, 0.5f);
  // One key holds at every time.
  AddKey<CAmbientLightControl, CAmbientLightControl::CAmbientLightKey>(*ambient, 100, Rgb(0.1f, 0.2f, 0.3f));
  // The three times lie before, on and after the single key at 100.
  for (QVTime t : {0, 100, 9000}) {
    ASSERT_EQ(ambient->EvaluateData(t), QV_OK);
    EXPECT_EQ(ambient->AmbientColor.y, 0.2f);
  }
  // An inactive colour control answers 1 and leaves its value.
  CLightShadowColorControl color;
  color.Active = false;
  color.ShadowColor = Rgb(7, 7, 7);
  // This control has no light either, yet it answers QV_NOTHING. Activity is thus tested before
  // the target, and the missing light is reported only once the control is active again.
  EXPECT_EQ(color.EvaluateData(0), QV_NOTHING);
  EXPECT_EQ(color.ShadowColor.x, 7.0f);
  color.Active = true;
  EXPECT_EQ(color.EvaluateData(0), QV_E_INVALID_ARG) << "no light";
  CLightShadowDarkenControl unbound;
  EXPECT_EQ(unbound.EvaluateData(0), QV_E_INVALID_ARG);
  // Copies go to controls of the same class only.
  std::vector<CPointer<CBase>> displaced;
  CAmbientLightControl target;
  ASSERT_EQ(ambient->CopyTo(&target, displaced), QV_OK);
  EXPECT_EQ(target.GetKeys().size(), 1u);
  EXPECT_EQ(ambient->CopyTo(&unbound, displaced), QV_E_BAD_DATA);
}

// Key sizes are found by subtraction: a record with keys minus a record without any leaves just
// the keys, whatever the base parts take up.
TEST(LightKeyControls, KeysStoreTheirSizesAndRefuseNewerVersions) {
  CLightShadowColorControl color;
  AddKey<CLightShadowColorControl, CLightShadowColorControl::CLightShadowColorKey>(color, 0, Rgb(1, 0, 0));
  AddKey<CLightShadowColorControl, CLightShadowColorControl::CLightShadowColorKey>(color, 10, Rgb(0, 1, 0));
  CLightShadowDarkenControl darken;
  AddKey<CLightShadowDarkenControl, CLightShadowDarkenControl::CLightShadowDarkenKey>(darken, 0, 0.5f);
  ByteStream c, d, empty;
  ASSERT_EQ(color.Save(c, nullptr), QV_OK);
  ASSERT_EQ(darken.Save(d, nullptr), QV_OK);
  ASSERT_EQ(CLightShadowColorControl().Save(empty, nullptr), QV_OK);
  // 48 bytes are 28 for the transition part, 8 for the key's version and 12 for three colour
  // floats. The darken key holds one float instead, so 28 + 8 + 4 = 40. Its check borrows the
  // colour control's empty record, which relies on both classes having base parts of equal size.
  EXPECT_EQ(c.Data.size() - empty.Data.size(), 2u * 48u);
  EXPECT_EQ(d.Data.size() - empty.Data.size(), 40u);
  EXPECT_EQ(color.GetDiskSize(), c.Data.size());
  // The key's own version sits after its 28-byte transition part; 1.1 is
  // newer than the class and refused.
  const std::size_t second = empty.Data.size() + 48;
  ByteStream in(Bytes(c.Data.begin() + static_cast<std::ptrdiff_t>(second), c.Data.end()));
  CLightShadowColorControl::CLightShadowColorKey key;
  ASSERT_EQ(key.Load(in), QV_OK);
  EXPECT_EQ(key.Color.y, 1.0f);
  const std::uint32_t one = 1;
  // Offset 28 holds the major version and 28 + 4 the minor one, so writing 1 there turns 1.0 into
  // 1.1.
  std::memcpy(in.Data.data() + 28 + 4, &one, 4);
  // The first Load has consumed the bytes; without the rewind the second would start at the end of
  // the data and not meet the changed version.
  in.Pos = 0;
  EXPECT_EQ(key.Load(in), QV_E_TOO_NEW);
}

TEST(CameraFovControls, KeyControlFollowsItsKeysOrTheCamera) {
  CPointer<CCamera> camera(new CCamera);
  auto* fov = new CCameraFovKeyControl;
  ASSERT_EQ(camera->AddControl(fov), QV_OK);
  camera->FrustumFov = 0.8f;
  ASSERT_EQ(fov->EvaluateData(0), QV_OK);
  EXPECT_EQ(fov->Fov, 0.8f);
  // The camera is changed between evaluating and applying. Getting 0.8 back proves that ApplyData
  // writes the value stored by EvaluateData and does not read the camera again.
  camera->FrustumFov = 0.1f;
  ASSERT_EQ(fov->ApplyData(), QV_OK);
  EXPECT_EQ(camera->FrustumFov, 0.8f);
  ASSERT_EQ(fov->SetKey(CCameraFovKeyControl::CFovKey(0, 0.5f)), QV_OK);
  ASSERT_EQ(fov->SetKey(CCameraFovKeyControl::CFovKey(6000, 1.0f)), QV_OK);
  // Halfway gives 0.5 + 0.5 * 3000 / 6000 = 0.75; the other two times hold the first and the last
  // key.
  for (const auto& [t, want] : {std::pair{3000, 0.75f}, std::pair{-100, 0.5f}, std::pair{9000, 1.0f}}) {
    ASSERT_EQ(fov->EvaluateData(t), QV_OK);
    EXPECT_NEAR(fov->Fov, want, 1e-6) << t;
  }
  fov->Active = false;
  EXPECT_EQ(fov->EvaluateData(3000), QV_NOTHING);
  CCameraFovKeyControl unbound;
  EXPECT_EQ(unbound.EvaluateData(0), QV_E_INVALID_ARG);
  // A key is 40 bytes after the base part's record.
  ByteStream one, none;
  ASSERT_EQ(fov->Save(one, nullptr), QV_OK);
  ASSERT_EQ(unbound.Save(none, nullptr), QV_OK);
  EXPECT_EQ(one.Data.size() - none.Data.size(), 80u);
}

// A clip control with a source at each start; each source holds one
// ambient colour (red scaled by its index + 1) over a pass of `length`.
template <class Clip>
std::vector<CAmbientLightControl*> AmbientClips(Clip& clip, std::initializer_list<QVTime> starts, QVTime length) {
  std::vector<CAmbientLightControl*> sources;
  for (QVTime t : starts) {
    auto* source = new CAmbientLightControl;
    // The list still has its old size here, so the first source gets red 1 and the second red 2.
    AddKey<CAmbientLightControl, CAmbientLightControl::CAmbientLightKey>(
        *source, 0, Rgb(static_cast<float>(sources.size() + 1), 0, 0));
    // The EXPECT form is needed because ASSERT macros cannot be used in a function that returns a
    // value.
    EXPECT_EQ(clip.InsertClip(source, false), QV_OK);
    CClipKey k;
    k.Time = t;
    k.Length = length;
    // The id is the source's index, taken before push_back below. Ids count from 0, so the clip
    // control passed in must not hold any sources yet.
    k.ClipID = static_cast<std::int32_t>(sources.size());
    EXPECT_EQ(clip.SetClipKey(k), QV_OK);
    sources.push_back(source);
  }
  return sources;
}

TEST(AmbientLightClip, CrossFadesIntoTheNextClipsFirstFrame) {
  CPointer<CScene> scene(new CScene);
  auto* clip = new CAmbientLightClipControl;
  ASSERT_EQ(scene->AddControl(clip), QV_OK);
  EXPECT_EQ(clip->EvaluateData(0), QV_NOTHING) << "no clip keys";
  AmbientClips(*clip, {0, 12000}, 12000);
  struct Case {
    QVTime Time;
    float Red;
  };
  // The second clip starts at 12000 and the default transition range is 1200, so the fade runs
  // from 10800 to 12000. At 11400 it is half done: 0.5 * 1 + 0.5 * 2 = 1.5. A time before the
  // first clip takes that clip's colour.
  for (const Case& c : {Case{-500, 1.0f}, Case{10800, 1.0f}, Case{11400, 1.5f}, Case{12000, 2.0f},
                        Case{20000, 2.0f}}) {
    ASSERT_EQ(clip->EvaluateData(c.Time), QV_OK) << c.Time;
    EXPECT_NEAR(clip->AmbientColor.x, c.Red, 1e-5) << c.Time;
  }
  ASSERT_EQ(clip->ApplyData(), QV_OK);
  EXPECT_EQ(scene->AmbientColor.x, 2.0f);
  // A key with LoopCount 0 plays for ever.
  clip->Keys.back().LoopCount = 0.0f;
  EXPECT_EQ(clip->GetLastKeyTime(), 0x3FFFFFFF);
}

TEST(AmbientLightClip, TheWindowBeforeASingleFrameClip) {
  // The first clip ends at 3000; the next one, of length 0, starts at 9000.
  struct Case {
    std::int32_t UpdateType;
    QVTime Time;
    float Red;
  };
  // With SINGLE_FRAME_TO_KEY the fade fills the whole gap from 3000 to 9000, so 6000 is its
  // middle. With NORMAL_CLIP it covers the last 1200 before 9000: 6000 lies before the window and
  // 8400 is halfway from 7800.
  const Case cases[] = {
      {SINGLE_FRAME_TO_KEY, 3000, 1.0f}, {SINGLE_FRAME_TO_KEY, 6000, 1.5f},  // fades from the clip's end
      {NORMAL_CLIP, 6000, 1.0f},         {NORMAL_CLIP, 8400, 1.5f},          // within TransitionRange only
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Time);
    CPointer<CScene> scene(new CScene);
    auto* clip = new CAmbientLightClipControl;
    ASSERT_EQ(scene->AddControl(clip), QV_OK);
    clip->UpdateType = c.UpdateType;
    AmbientClips(*clip, {0, 9000}, 3000);
    // The helper gives all clips the same length, so the second is cut to a single frame
    // afterwards, before the first evaluation.
    clip->Keys[1].Length = 0;
    ASSERT_EQ(clip->EvaluateData(c.Time), QV_OK);
    EXPECT_NEAR(clip->AmbientColor.x, c.Red, 1e-5);
  }
}

TEST(CameraFovClip, WithoutKeysTakesTheCameraAndRoundTripsItsClips) {
  RegisterCameraLightClasses();
  scene_test::Creators();
  CPointer<CBase> made;
  ASSERT_EQ(CCameraFovClipControl::CreateInstance(made), QV_OK);
  auto* created = ObjectCast<CCameraFovClipControl>(made.Get());
  ASSERT_NE(created, nullptr);
  EXPECT_EQ(created->UpdateType, SINGLE_FRAME_TO_KEY);
  EXPECT_EQ(created->EvaluateData(0), QV_E_BAD_DATA) << "no keys, no camera";

  // The objects made above have already used up ids. Starting the count at a fixed number here,
  // and again before reading, gives the saved and the loaded graph the same ids, which the byte
  // comparison further down depends on.
  ResetUniqueIDs(6000);
  CPointer<CNode> root(new CNode);
  auto* camera = new CCamera;
  ASSERT_EQ(root->AttachChild(camera), QV_OK);
  auto* clip = new CCameraFovClipControl;
  ASSERT_EQ(camera->AddControl(clip), QV_OK);
  camera->FrustumFov = 0.7f;
  // With a camera but no clip keys the answer is QV_NOTHING, yet Fov has still been filled from
  // the camera. Callers cannot take that answer to mean that nothing changed.
  EXPECT_EQ(clip->EvaluateData(0), QV_NOTHING);
  EXPECT_EQ(clip->Fov, 0.7f);
  for (QVTime t : {0, 6000}) {
    auto* keys = new CCameraFovKeyControl;
    // The two sources hold 0.5 and 0.5 + 6000 / 12000 = 1.0. The flag passed to InsertClip is true
    // for the second only and is what ControlStatic must return after loading.
    ASSERT_EQ(keys->SetKey(CCameraFovKeyControl::CFovKey(0, 0.5f + t / 12000.0f)), QV_OK);
    ASSERT_EQ(clip->InsertClip(keys, t == 6000), QV_OK);
    CClipKey k;
    k.Time = t;
    k.Length = 6000;
    // Unlike in the ambient helper, the id is taken after the insertion, hence the size minus one.
    k.ClipID = static_cast<std::int32_t>(clip->Layers.size()) - 1;
    ASSERT_EQ(clip->SetClipKey(k), QV_OK);
  }
  // The window before the clip at 6000 opens at 4800, so 5400 is its middle and the mix of 0.5 and
  // 1.0 is 0.75.
  ASSERT_EQ(clip->EvaluateData(5400), QV_OK);
  EXPECT_NEAR(clip->Fov, 0.75f, 1e-6) << "halfway through the default range of 1200";

  const Bytes first = scene_test::SaveRoot(root.Get());
  ASSERT_FALSE(first.empty());
  CStream loaded;
  ResetUniqueIDs(6000);
  ASSERT_EQ(scene_test::ReadStream(loaded, first), QV_OK);
  auto* back = ObjectCast<CNode>(loaded.GetRootNode(0));
  ASSERT_NE(back, nullptr);
  auto* again = ObjectCast<CCameraFovClipControl>(ObjectCast<CCamera>(back->GetChild(0))->GetControl());
  ASSERT_NE(again, nullptr);
  ASSERT_EQ(again->Layers.size(), 2u);
  EXPECT_EQ(again->ControlStatic, (std::vector<bool>{false, true}));
  EXPECT_EQ(again->Keys[1].Time, 6000);
  EXPECT_EQ(first, scene_test::SaveRoot(back));
  // A clone through a map brings clones of the sources along.
  CloneMap map;
  CPointer<CBase> cloned;
  ASSERT_EQ(again->CloneWithMap(cloned, map, nullptr), QV_OK);
  auto* copy = ObjectCast<CCameraFovClipControl>(cloned.Get());
  ASSERT_NE(copy, nullptr);
  ASSERT_EQ(copy->Layers.size(), 2u);
  // Sharing the sources would let an edit to the clone's keys alter the control it was cloned
  // from.
  EXPECT_NE(copy->Layers[0].Get(), again->Layers[0].Get());
  EXPECT_EQ(copy->LastClipIndex, 0u);
}

// A volumetric key record of version 1.v, written from the layout.
stream_bytes::B VolumetricKey(std::uint32_t minor) {
  const std::int32_t v = 100 + static_cast<std::int32_t>(minor);
  stream_bytes::B b;
  b.U32(1).U32(1).I32(0).U32(1).U32(0).I32(TT_LINEAR).F32(50.0f);  // the transition part
  b.U32(1).U32(minor);
  // These filler words stand in places that later versions dropped. A loader that does not skip
  // exactly the right number for the version would read filler into the colour that follows.
  if (v < 101) b.U8(0xEE);
  if (v < 102) b.U32(0xEEEEEEEE);
  if (v < 103) b.U32(0xEEEEEEEE);
  if (v < 102) b.U32(0xEEEEEEEE);
  b.Floats({0.25f, 0.5f, 0.75f}).Floats({12.0f, 0.9f, 0.4f});
  if (v < 102) b.U32(0xEEEEEEEE);
  // From 1.6 on all four attenuation values are stored, from 1.2 to 1.5 a single float, and before
  // that none. The test below expects the single float in Attenuation[1], with Attenuation[0] left
  // at its default of 1.
  if (v >= 106)
    b.Floats({0.1f, 0.2f, 0.3f, 0.4f});
  else if (v >= 102)
    b.F32(0.6f);
  if (v >= 104) b.F32(3.0f);
  if (v >= 105) b.F32(5.0f);
  return b;
}

TEST(VolumetricLightControl, OlderKeysAndTheLightItWrites) {
  struct Case {
    std::uint32_t Minor;
    float Attenuation0, Attenuation1, Falloff, Intensity;
  };
  // Minor 0 shows the defaults for everything its record lacks; 3 adds the single attenuation
  // float, 5 the falloff and intensity, and 6 the four attenuation values.
  for (const Case& c : {Case{0, 1.0f, 0.0f, 1.0f, 2.0f}, Case{3, 1.0f, 0.6f, 1.0f, 2.0f},
                        Case{5, 1.0f, 0.6f, 3.0f, 5.0f}, Case{6, 0.1f, 0.2f, 3.0f, 5.0f}}) {
    SCOPED_TRACE(c.Minor);
    ByteStream in;
    in.Data = VolumetricKey(c.Minor).v;
    CVolumetricLightControl::CVolumetricLightKey k;
    ASSERT_EQ(k.Load(in), QV_OK);
    EXPECT_EQ(in.Pos, in.Data.size()) << "the whole record is read";
    EXPECT_EQ(k.ScatterColor.z, 0.75f);
    EXPECT_EQ(k.FogTransmittance, 0.4f);
    EXPECT_EQ(k.Attenuation[0], c.Attenuation0);
    EXPECT_EQ(k.Attenuation[1], c.Attenuation1);
    EXPECT_EQ(k.FalloffPower, c.Falloff);
    EXPECT_EQ(k.Intensity, c.Intensity);
  }
  ByteStream newer;
  // The bytes follow the 1.6 layout apart from the version number, so the refusal can come from
  // the number alone.
  newer.Data = VolumetricKey(7).v;
  CVolumetricLightControl::CVolumetricLightKey refused;
  EXPECT_EQ(refused.Load(newer), QV_E_TOO_NEW);

  CPointer<CSpotLight> light(new CSpotLight);
  auto* control = new CVolumetricLightControl;
  EXPECT_EQ(control->EvaluateData(0), QV_E_BAD_DATA) << "no light";
  ASSERT_EQ(light->AddControl(control), QV_OK);
  EXPECT_EQ(control->EvaluateData(0), QV_NOTHING) << "no keys";
  CVolumetricLightControl::CVolumetricLightKey a, b;
  // The first key keeps its default time of 0 and intensity of 2, so the middle at 3000 gives (2 +
  // 4) / 2 = 3.
  b.Time = 6000;
  b.Intensity = 4.0f;
  control->Keys = {a, b};
  ASSERT_EQ(control->EvaluateData(3000), QV_OK);
  // The flag is raised before ApplyData to catch an implementation that raises it for its own
  // writes and then clears it, instead of restoring what it found.
  light->SetBlockModify(true);
  ASSERT_EQ(control->ApplyData(), QV_OK);
  EXPECT_EQ(light->NvvlIntensity, 3.0f);
  EXPECT_EQ(light->NvvlAttenuation[0], 1.0f);
  EXPECT_TRUE(light->IsBlockModify()) << "a raised flag stays raised";
  ByteStream out, none;
  ASSERT_EQ(control->Save(out, nullptr), QV_OK);
  ASSERT_EQ(CVolumetricLightControl().Save(none, nullptr), QV_OK);
  // A current key takes 28 + 8 + 24 + 16 + 4 + 4 = 84 bytes: transition part, version, colour with
  // fog values, attenuation, falloff and intensity.
  EXPECT_EQ(out.Data.size() - none.Data.size(), 2u * 84u);
  EXPECT_EQ(control->GetDiskSize(), out.Data.size());
}

}  // namespace
}  // namespace QV
