// The material key controls (lighting values and texture weights over
// time), the clip controls that play them on a timeline, their records, and
// the clip controls a character's materials receive.
#include <gtest/gtest.h>

#include "../../engine/character/ByteStream.h"
#include "SceneFixtures.h"
#include "qv/materials/MaterialControls.h"
#include "qv/materials/Materials.h"
#include "qv/scene/Node.h"
#include "qv/uniqueid/UniqueId.h"

namespace {

using namespace QV;
using qvtest::ByteStream;

// Sets values that the tests can recognise when a control without keys passes them through: the
// diffuse colour, the opacity, the last texture weight and the UV scale of channel 1.
CPointer<CStandardMaterial> Material() {
  CPointer<CStandardMaterial> m(new CStandardMaterial);
  m->Diffuse = Rgb(0.25f, 0.5f, 0.75f);
  m->Opacity = 0.5f;
  m->TextureWeight[12] = 0.125f;
  m->TexUvScale[1] = {2.0f, 3.0f};
  return m;
}

// Checks with EXPECT because an ASSERT can't be used in a function that returns a value; a failed
// attachment still hands back the control.
CPointer<CMaterialLightControl> LightControlOn(CStandardMaterial* m) {
  CPointer<CMaterialLightControl> c(new CMaterialLightControl);
  EXPECT_EQ(m->AddControl(c.Get()), QV_OK);
  return c;
}

// Varies only the diffuse colour, the same in all three components, so a test can read any one of
// them. Ambient and specular stay white, the three scalars 0, the opacity 1 and the strength 50.
// Calling it again with the same time replaces that key.
Result SetDiffuse(CMaterialLightControl& c, QVTime time, float grey, std::int32_t type = TT_LINEAR) {
  const Rgb one(1, 1, 1);
  return c.SetLightKey(time, one, Rgb(grey, grey, grey), one, 0, 0, 0, 1, type, 50.0f);
}

TEST(MaterialKeyControls, InterpolateWithTheLaterKeysTransition) {
  CPointer<CStandardMaterial> m = Material();
  CPointer<CMaterialLightControl> c = LightControlOn(m.Get());
  // Without keys the material's own values pass through.
  ASSERT_EQ(c->EvaluateData(0), QV_OK);
  EXPECT_FLOAT_EQ(c->Diffuse.y, 0.5f);
  EXPECT_FLOAT_EQ(c->Opacity, 0.5f);

  ASSERT_EQ(SetDiffuse(*c, 0, 0.0f), QV_OK);
  ASSERT_EQ(SetDiffuse(*c, 6000, 1.0f), QV_OK);
  // Times outside the keys hold the nearest end key, and 3000 lies halfway, giving 3000 / 6000 =
  // 0.5.
  const std::pair<QVTime, float> linear[] = {{-100, 0.0f}, {3000, 0.5f}, {6000, 1.0f}, {9000, 1.0f}};
  for (auto [t, v] : linear) {
    ASSERT_EQ(c->EvaluateData(t), QV_OK);
    EXPECT_FLOAT_EQ(c->Diffuse.x, v) << t;
  }
  // The step is set on the key at 6000 and shapes the stretch before it: the value stays 0 at 3000
  // and becomes 1 on reaching the key.
  ASSERT_EQ(SetDiffuse(*c, 6000, 1.0f, TT_STEP), QV_OK);
  ASSERT_EQ(c->GetKeys().size(), 2u) << "a key at a taken time replaces it";
  ASSERT_EQ(c->EvaluateData(3000), QV_OK);
  EXPECT_FLOAT_EQ(c->Diffuse.x, 0.0f);
  ASSERT_EQ(c->EvaluateData(6000), QV_OK);
  EXPECT_FLOAT_EQ(c->Diffuse.x, 1.0f);
  // A transition of -1 keeps the replaced key's; a new key gets a linear one.
  ASSERT_EQ(SetDiffuse(*c, 6000, 0.5f, TT_NONE), QV_OK);
  EXPECT_EQ(c->GetKeys()[1].TransitionType, TT_STEP);
  CPointer<CMaterialTextureControl> t(new CMaterialTextureControl);
  std::array<float, kMaterialChannelCount> w{};
  // With TT_NONE on a new key the passed strength is dropped too: 1 goes in, 50 is stored.
  ASSERT_EQ(t->SetTextureKey(100, w, TT_NONE, 1.0f), QV_OK);
  EXPECT_EQ(t->GetKeys()[0].TransitionType, TT_LINEAR);
  EXPECT_FLOAT_EQ(t->GetKeys()[0].TransitionStrength, 50.0f);
  EXPECT_EQ(t->GetLastKeyTime(), 100);
  EXPECT_EQ(CPointer<CMaterialTextureControl>(new CMaterialTextureControl)->GetLastKeyTime(), 0);
  // Without a controlled object nothing is evaluated.
  EXPECT_EQ(t->EvaluateData(0), QV_E_INVALID_ARG);
}

TEST(MaterialKeyControls, CompareKeysTheWayTheirKindDoes) {
  CPointer<CStandardMaterial> m = Material();
  CPointer<CMaterialLightControl> c = LightControlOn(m.Get());
  ASSERT_EQ(SetDiffuse(*c, 0, 0.25f), QV_OK);
  CPointer<CBase> copy;
  ASSERT_EQ(c->Clone(copy), QV_OK);
  auto* clone = ObjectCast<CMaterialLightControl>(copy.Get());
  ASSERT_NE(clone, nullptr);
  // CanControl answers here whether the other control is of the same class with matching keys; a
  // fresh clone has to pass.
  EXPECT_TRUE(c->CanControl(clone));
  const Rgb one(1, 1, 1);
  // The opacity is off by 0.000001, well inside the tolerance of 0.00001.
  ASSERT_EQ(clone->SetLightKey(0, one, Rgb(0.25f, 0.25f, 0.25f), one, 0, 0, 0, 1.000001f, TT_LINEAR, 50), QV_OK);
  EXPECT_TRUE(c->CanControl(clone)) << "scalars within 1e-5";
  // The opacity goes back to 1 so that only the diffuse colour differs. It is off by the same
  // 0.000001 that passed for a scalar, and here it is enough to fail.
  ASSERT_EQ(clone->SetLightKey(0, one, Rgb(0.250001f, 0.25f, 0.25f), one, 0, 0, 0, 1, TT_LINEAR, 50), QV_OK);
  EXPECT_FALSE(c->CanControl(clone)) << "colours compare exactly";
  EXPECT_FALSE(c->CanControl(nullptr));
  CPointer<CMaterialTextureControl> texture(new CMaterialTextureControl);
  EXPECT_FALSE(c->CanControl(texture.Get()));
}

TEST(MaterialKeyControls, KeyRecordsAndOlderTextureKeys) {
  CMtrlTextureKey key;
  // Gives each slot its own index as value, so a shifted or swapped weight is noticed.
  for (std::size_t i = 0; i < 13; ++i) key.V[i] = float(i);
  ByteStream out;
  ASSERT_EQ(key.Save(out), QV_OK);
  // A key takes 28 bytes for time and transition, 8 for its version pair and 13 * 4 = 52 for the
  // weights.
  ASSERT_EQ(out.Data.size(), 88u);
  // A key of version 1.0 holds 12 weights; the ambient-occlusion one is 1.
  qvtest::Bytes older(out.Data.begin(), out.Data.begin() + 84);
  older[32] = 0;  // minor version
  ByteStream in(older);
  CMtrlTextureKey back;
  ASSERT_EQ(back.Load(in), QV_OK);
  EXPECT_FLOAT_EQ(back.V[11], 11.0f);
  EXPECT_FLOAT_EQ(back.V[12], 1.0f);
  // All 88 bytes are present this time, so the refusal can only come from the version.
  out.Data[32] = 2;  // 1.2 is newer than the key
  ByteStream newer(out.Data);
  EXPECT_EQ(back.Load(newer), QV_E_TOO_NEW);
  CMtrlLightKey light;
  ByteStream lightOut;
  ASSERT_EQ(light.Save(lightOut), QV_OK);
  lightOut.Data[32] = 1;  // 1.1 is newer than the light key
  ByteStream lightIn(lightOut.Data);
  EXPECT_EQ(light.Load(lightIn), QV_E_TOO_NEW);
  EXPECT_FLOAT_EQ(CMtrlLightKey().V[12], 1.0f) << "a default light key is opaque";
}

TEST(MaterialKeyControls, SaveAndLoadThroughAContentStream) {
  // The classes have to be registered before the stream can create the objects it reads.
  scene_test::Creators();
  RegisterMaterialClasses();
  ResetUniqueIDs(400);
  CPointer<CStandardMaterial> m = Material();
  CPointer<CMaterialLightControl> c = LightControlOn(m.Get());
  CPointer<CMaterialLightControl> empty(new CMaterialLightControl);
  for (QVTime t : {0, 100, 200}) ASSERT_EQ(SetDiffuse(*c, t, float(t) / 200.0f), QV_OK);
  // Each light key is stored in 88 bytes, and 3 * 88 = 264.
  EXPECT_EQ(c->GetDiskSize(), empty->GetDiskSize() + 264);
  CPointer<CMaterialLightClipControl> clip(new CMaterialLightClipControl);
  ASSERT_EQ(m->AddControl(clip.Get()), QV_OK);
  const scene_test::Bytes first = scene_test::SaveRoot(m.Get());
  ASSERT_FALSE(first.empty());
  CStream loaded;
  // Restarting the ids makes the loaded objects take the same numbers on every run; the later byte
  // comparison depends on this.
  ResetUniqueIDs(400);
  ASSERT_EQ(scene_test::ReadStream(loaded, first), QV_OK);
  auto* back = ObjectCast<CStandardMaterial>(loaded.GetRootNode(0));
  ASSERT_NE(back, nullptr);
  auto* keys = ObjectCast<CMaterialLightControl>(back->GetControl());
  ASSERT_NE(keys, nullptr);
  ASSERT_EQ(keys->GetKeys().size(), 3u);
  // V[3] is the red part of the diffuse colour, after the three ambient numbers; the key at 100
  // was set to 100 / 200 = 0.5.
  EXPECT_FLOAT_EQ(keys->GetKeys()[1].V[3], 0.5f);
  // The clip control was attached second and must still follow the key control in the chain after
  // loading.
  EXPECT_NE(ObjectCast<CMaterialLightClipControl>(keys->GetNextControl()), nullptr);
  // Loaded objects take fresh ids in reading order; from the first save of
  // a loaded graph on, the bytes stay the same.
  const scene_test::Bytes second = scene_test::SaveRoot(back);
  EXPECT_EQ(second.size(), first.size());
  CStream again;
  // The second load starts from the same id as the first. Without that, the final comparison would
  // fail on the ids even if everything else matched.
  ResetUniqueIDs(400);
  ASSERT_EQ(scene_test::ReadStream(again, second), QV_OK);
  EXPECT_EQ(scene_test::SaveRoot(again.GetRootNode(0)), second);
}

// A light clip control playing two key controls.
struct TwoClips {
  // One clip is constantly 0 and the other constantly 1, so the resulting diffuse value is the
  // weight of the second clip. Clip ids follow the order of the AddClip calls: dark is 0 and plays
  // from time 0, bright is 1 and plays from 6000.
  CPointer<CStandardMaterial> material = Material();
  CPointer<CMaterialLightClipControl> clip{new CMaterialLightClipControl};
  CPointer<CMaterialLightControl> dark{new CMaterialLightControl}, bright{new CMaterialLightControl};
  TwoClips(std::int32_t updateType) {
    clip->UpdateType = updateType;
    EXPECT_EQ(material->AddControl(clip.Get()), QV_OK);
    EXPECT_EQ(SetDiffuse(*dark, 0, 0.0f), QV_OK);
    EXPECT_EQ(SetDiffuse(*dark, 6000, 0.0f), QV_OK);
    EXPECT_EQ(SetDiffuse(*bright, 0, 1.0f), QV_OK);
    EXPECT_EQ(SetDiffuse(*bright, 6000, 1.0f), QV_OK);
    EXPECT_EQ(clip->AddClip(dark.Get(), false), QV_OK);
    EXPECT_EQ(clip->AddClip(bright.Get(), true), QV_OK);
    for (auto [time, id] : {std::pair<QVTime, std::int32_t>{0, 0}, {6000, 1}}) {
      CClipKey k;
      k.Time = time;
      k.ClipID = id;
      EXPECT_EQ(clip->SetClipKey(k), QV_OK);
    }
  }
  // Evaluates without applying, so the value is read from the clip control and the material keeps
  // its own.
  float At(QVTime t) {
    EXPECT_EQ(clip->EvaluateData(t), QV_OK);
    return clip->Diffuse.x;
  }
};

TEST(MaterialClipControls, PlayTheClipInForceAndBlendIntoTheNext) {
  TwoClips normal(NORMAL_CLIP);
  EXPECT_FLOAT_EQ(normal.At(-10), 0.0f);
  EXPECT_FLOAT_EQ(normal.At(4700), 0.0f) << "before the transition range";
  EXPECT_FLOAT_EQ(normal.At(4800), 0.0f) << "the blend starts at weight 0";
  // The blend covers the 1200 units before the next clip key, from 4800 to 6000, so the weight at
  // 5400 is (5400 - 4800) / 1200 = 0.5.
  EXPECT_NEAR(normal.At(5400), 0.5f, 1e-6f);
  EXPECT_FLOAT_EQ(normal.At(6000), 1.0f);
  EXPECT_FLOAT_EQ(normal.At(20000), 1.0f);
  // The last clip starts at 6000 and its own last key is at 6000, which adds up to 12000.
  EXPECT_EQ(normal.clip->GetLastKeyTime(), 12000);

  // Without clip keys the material's values fill the clip's value.
  CPointer<CStandardMaterial> m = Material();
  CPointer<CMaterialTextureClipControl> weights(new CMaterialTextureClipControl);
  // A clip control reports bad data here, where the key controls report an invalid argument for
  // the same situation.
  EXPECT_EQ(weights->EvaluateData(0), QV_E_BAD_DATA) << "no controlled object";
  ASSERT_EQ(m->AddControl(weights.Get()), QV_OK);
  // QV_NOTHING doesn't mean the values are left alone: the control now holds the material's weight
  // of 0.125.
  EXPECT_EQ(weights->EvaluateData(0), QV_NOTHING);
  EXPECT_FLOAT_EQ(weights->Weights[12], 0.125f);
  CPointer<CMaterialUvClipControl> uv(new CMaterialUvClipControl);
  ASSERT_EQ(m->AddControl(uv.Get()), QV_OK);
  EXPECT_EQ(uv->EvaluateData(0), QV_NOTHING);
  EXPECT_FLOAT_EQ(uv->Channels[1].Scale[1], 3.0f);
}

TEST(MaterialClipControls, CopiesCloneAndCompareTheirClips) {
  TwoClips a(SINGLE_FRAME_TO_KEY);
  // The two ways of copying differ. CloneWithMap copies the clips along, so the result compares
  // equal, while a plain Clone comes back without layers.
  CloneMap map;
  CPointer<CBase> deep;
  ASSERT_EQ(a.clip->CloneWithMap(deep, map, nullptr), QV_OK);
  auto* copy = ObjectCast<CMaterialLightClipControl>(deep.Get());
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->Layers.size(), 2u);
  EXPECT_TRUE(a.clip->CanControl(copy));
  EXPECT_EQ(copy->UpdateType, SINGLE_FRAME_TO_KEY);
  CPointer<CBase> shallow;
  ASSERT_EQ(a.clip->Clone(shallow), QV_OK);
  EXPECT_TRUE(ObjectCast<CMaterialLightClipControl>(shallow.Get())->Layers.empty());
  CPointer<CMaterialTextureClipControl> other(new CMaterialTextureClipControl);
  EXPECT_FALSE(a.clip->CanControl(other.Get()));
  std::vector<CPointer<CBase>> displaced;
  EXPECT_EQ(a.clip->CopyTo(other.Get(), displaced), QV_E_BAD_DATA);
}

TEST(MaterialClipControls, EveryMaterialOfACharacterGetsOneOfEachKind) {
  CPointer<CNode> root(new CNode);
  CPointer<CTriMesh> mesh(new CTriMesh);
  ASSERT_EQ(root->AttachChild(mesh.Get()), QV_OK);
  CPointer<CStandardMaterial> m = Material();
  mesh->SetMaterial(m.Get());
  // Two light clips already: the last one stays.
  CPointer<CMaterialLightClipControl> first(new CMaterialLightClipControl), last(new CMaterialLightClipControl);
  ASSERT_EQ(m->AddControl(first.Get()), QV_OK);
  ASSERT_EQ(m->AddControl(last.Get()), QV_OK);
  // The second pass must find the controls of the first and add nothing, so the calls can be
  // repeated.
  for (int pass = 0; pass < 2; ++pass) {
    ASSERT_EQ(EnsureMaterialLightClipControls(root.Get()), QV_OK);
    ASSERT_EQ(EnsureMaterialTextureClipControls(root.Get()), QV_OK);
    ASSERT_EQ(EnsureMaterialUvClipControls(root.Get()), QV_OK);
  }
  int light = 0, texture = 0, uv = 0;
  // Walks the material's whole control chain and counts each kind, which catches both duplicates
  // and a missing control.
  for (CControl* c = m->GetControl(); c != nullptr; c = ObjectCast<CControl>(c->GetNextControl())) {
    light += ObjectCast<CMaterialLightClipControl>(c) != nullptr;
    texture += ObjectCast<CMaterialTextureClipControl>(c) != nullptr;
    uv += ObjectCast<CMaterialUvClipControl>(c) != nullptr;
    if (ObjectCast<CMaterialLightClipControl>(c)) {
      // Comparing addresses proves that the existing control was kept, not replaced by a new one.
      EXPECT_EQ(c, last.Get());
    }
  }
  EXPECT_EQ(light, 1);
  EXPECT_EQ(texture, 1);
  EXPECT_EQ(uv, 1);
  EXPECT_EQ(EnsureMaterialUvClipControls(nullptr), QV_E_INVALID_ARG);
}

}  // namespace
