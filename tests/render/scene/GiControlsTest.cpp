// The GI controls on a VXGI object: keys blended by the later key's
// easing, the clip control's cross-fade (by default from where the previous
// clip ends into a clip of no length), the values written back without
// marking the object modified, and the records and copies.
#include <gtest/gtest.h>

#include "SceneFixtures.h"
#include "SceneSettingsFixtures.h"
#include "qv/renderscene/GiControls.h"
#include "qv/renderscene/Vxgi.h"
#include "qv/scene/Node.h"
#include "qv/uniqueid/UniqueId.h"

namespace QV {
namespace {

using namespace scene_settings_test;
using Key = CGiKeyControl::CGiKey;

// Leaves the transition type at its default, which the blend checks below rely on for an even
// blend between keys.
Key MakeKey(QVTime t, float diffuse, float specular) {
  Key k;
  k.Time = t;
  k.DiffuseScale = diffuse;
  k.SpecularScale = specular;
  return k;
}

CPointer<CGiKeyControl> Keys(std::initializer_list<Key> keys) {
  CPointer<CGiKeyControl> c(new CGiKeyControl);
  for (const Key& k : keys) EXPECT_EQ(c->SetKey(k), QV_OK);
  return c;
}

TEST(GiKeyControl, BlendsKeysAndMirrorsTheObjectWithoutThem) {
  CPointer<CVxgiObject> vxgi(new CVxgiObject);
  vxgi->DiffuseIrradianceScale = 0.25f;
  vxgi->SpecularIrradianceScale = 0.5f;
  CPointer<CGiKeyControl> c(new CGiKeyControl);
  // The key control answers a missing object with QV_E_INVALID_ARG, while the clip control further
  // down answers QV_E_BAD_DATA.
  EXPECT_EQ(c->EvaluateData(0), QV_E_INVALID_ARG) << "no controlled object";
  EXPECT_EQ(c->ApplyData(), QV_E_INVALID_ARG);
  ASSERT_EQ(vxgi->AddControl(c.Get()), QV_OK);
  // Without keys the control takes its values from the object, so applying them afterwards changes
  // nothing.
  ASSERT_EQ(c->EvaluateData(0), QV_OK);
  EXPECT_EQ(c->DiffuseScale, 0.25f);
  EXPECT_EQ(c->SpecularScale, 0.5f);
  // Cleared first, so that the check after ApplyData sees only what applying does and not what
  // attaching the control did.
  vxgi->SetModified(false);
  ASSERT_EQ(c->ApplyData(), QV_OK);
  EXPECT_FALSE(vxgi->IsModified()) << "applying does not mark the object";
  EXPECT_EQ(vxgi->DiffuseIrradianceScale, 0.25f);

  ASSERT_EQ(c->SetKey(MakeKey(0, 1.0f, 1.0f)), QV_OK);
  ASSERT_EQ(c->SetKey(MakeKey(6000, 3.0f, 0.0f)), QV_OK);
  struct Case {
    QVTime t;
    float diffuse, specular;
  } cases[] = {{-500, 1.0f, 1.0f}, {1500, 1.5f, 0.75f}, {6000, 3.0f, 0.0f}, {9000, 3.0f, 0.0f}};
  // Time 1500 lies a quarter of the way from 0 to 6000: diffuse is 1 + 0.25 * 2 = 1.5 and specular
  // 1 - 0.25 = 0.75. Times before the first key or after the last hold that key's values.
  for (const Case& k : cases) {
    ASSERT_EQ(c->EvaluateData(k.t), QV_OK);
    EXPECT_FLOAT_EQ(c->DiffuseScale, k.diffuse) << k.t;
    EXPECT_FLOAT_EQ(c->SpecularScale, k.specular) << k.t;
  }
  ASSERT_EQ(c->ApplyData(), QV_OK);
  EXPECT_EQ(vxgi->SpecularIrradianceScale, 0.0f);
  EXPECT_EQ(c->GetLastKeyTime(), 6000);

  Key out = MakeKey(77, 0, 0);
  // The weight is passed in directly and the key times play no part: 1 + 0.25 * 2 = 1.5 and 2 +
  // 0.25 * 2 = 2.5.
  ASSERT_EQ(CGiKeyControl::InterpolateKeys(MakeKey(0, 1, 2), MakeKey(10, 3, 4), out, 0.25f), QV_OK);
  EXPECT_FLOAT_EQ(out.DiffuseScale, 1.5f);
  EXPECT_FLOAT_EQ(out.SpecularScale, 2.5f);
  EXPECT_EQ(out.Time, 77) << "the result keeps its time";

  // On an object of another class nothing is read or written.
  CPointer<CNode> node(new CNode);
  CPointer<CGiKeyControl> stray(new CGiKeyControl);
  // Attaching to a plain node does not fail; the class is checked only when the control is
  // evaluated or applied.
  ASSERT_FALSE(Failed(stray->SetControlledObject(node.Get())));
  EXPECT_EQ(stray->EvaluateData(0), QV_E_BAD_DATA);
  EXPECT_EQ(stray->ApplyData(), QV_E_BAD_DATA);
}

TEST(GiKeyControl, KeyRecordAndCopies) {
  Key k = MakeKey(1200, 0.5f, 2.0f);
  k.TransitionType = TT_STEP;
  qvtest::ByteStream out;
  ASSERT_EQ(k.Save(out), QV_OK);
  // Beyond the transition part a key stores its own version and the two scales, 16 bytes together.
  ASSERT_EQ(out.Data.size(), CTransitionKey().GetDiskSize() + 16u);
  EXPECT_EQ(k.GetDiskSize(), out.Data.size());
  qvtest::ByteStream in(out.Data);
  Key back;
  ASSERT_EQ(back.Load(in), QV_OK);
  EXPECT_EQ(back.Time, 1200);
  EXPECT_EQ(back.TransitionType, TT_STEP);
  EXPECT_EQ(back.DiffuseScale, 0.5f);
  EXPECT_EQ(back.SpecularScale, 2.0f);
  qvtest::Bytes newer = out.Data;
  newer[32] = 1;  // key version 1.1
  qvtest::ByteStream tooNew(newer);
  EXPECT_EQ(back.Load(tooNew), QV_E_TOO_NEW);

  CPointer<CGiKeyControl> c = Keys({MakeKey(0, 2, 2), MakeKey(100, 4, 4)});
  // Differs from both keys, so finding 9.0 in the target shows that the current value is copied as
  // well as the keys.
  c->DiffuseScale = 9.0f;
  CPointer<CGiKeyControl> target(new CGiKeyControl);
  std::vector<CPointer<CBase>> displaced;
  ASSERT_EQ(c->CopyTo(target.Get(), displaced), QV_OK);
  EXPECT_EQ(target->GetKeys().size(), 2u);
  EXPECT_EQ(target->DiffuseScale, 9.0f);
  EXPECT_EQ(c->CopyTo(nullptr, displaced), QV_E_BAD_DATA);
  CPointer<CNode> node(new CNode);
  EXPECT_EQ(c->CopyTo(node.Get(), displaced), QV_E_BAD_DATA);
  CPointer<CBase> clone;
  ASSERT_EQ(c->Clone(clone), QV_OK);
  EXPECT_EQ(ObjectCast<CGiKeyControl>(clone.Get())->GetKeys().size(), 2u);

  NameRecorder names;
  c->DescribeMembers(names);
  EXPECT_TRUE(names.Has(u"[CGiKeyControl Member]"));
  // The trailing space belongs to the name; without it the lookup would not match.
  EXPECT_TRUE(names.Has(u"fDiffuseScale "));
  EXPECT_TRUE(names.Has(u"fSpecularScale"));
  EXPECT_FALSE(names.Has(u"[CGiBaseControl Member]")) << "a key control shows no family group";
}

// A clip control on a VXGI object playing a constant 1.0 clip at 0 and a
// constant 3.0 clip at 12000.
struct TwoClips {
  CPointer<CVxgiObject> vxgi{new CVxgiObject};
  CPointer<CGiClipControl> clip{new CGiClipControl};
  CPointer<CGiKeyControl> low = Keys({MakeKey(0, 1, 1), MakeKey(6000, 1, 1)});
  CPointer<CGiKeyControl> high;
  explicit TwoClips(bool highHasLength) {
    // A single key gives a clip of no length, the case in which the default update type fades
    // differently.
    high = highHasLength ? Keys({MakeKey(0, 3, 3), MakeKey(6000, 3, 3)}) : Keys({MakeKey(0, 3, 3)});
    EXPECT_EQ(vxgi->AddControl(clip.Get()), QV_OK);
    // The order of the two calls matters: the first clip gets id 0 and the second id 1, the ids
    // used by the clip keys below.
    EXPECT_EQ(clip->AddClip(low.Get(), false), QV_OK);
    EXPECT_EQ(clip->AddClip(high.Get(), false), QV_OK);
    for (auto [time, id] : {std::pair<QVTime, std::int32_t>{0, 0}, {12000, 1}}) {
      CClipKey k;
      k.Time = time;
      k.ClipID = id;
      EXPECT_EQ(clip->SetClipKey(k), QV_OK);
    }
  }
  float At(QVTime t) {
    EXPECT_EQ(clip->EvaluateData(t), QV_OK) << t;
    // Both clips hold equal diffuse and specular values, so the two results must agree at every
    // time and returning one is enough.
    EXPECT_EQ(clip->DiffuseScale, clip->SpecularScale);
    return clip->DiffuseScale;
  }
};

TEST(GiClipControl, CrossFadesIntoTheNextClip) {
  TwoClips two(true);
  EXPECT_EQ(two.clip->UpdateType, SINGLE_FRAME_TO_KEY) << "the default";
  EXPECT_FLOAT_EQ(two.At(10000), 1.0f);
  // The window opens at 12000 - 1200 = 10800, so 11400 is 600 of 1200 ticks in: 1 + 0.5 * 2 = 2.
  // Time 10000 is still ahead of the window and stays at 1.
  EXPECT_FLOAT_EQ(two.At(11400), 2.0f) << "halfway through the 1200-tick window";
  EXPECT_FLOAT_EQ(two.At(12000), 3.0f);
  EXPECT_FLOAT_EQ(two.At(-100), 1.0f);

  // A next clip of no length fades in from where the previous one ends.
  TwoClips single(false);
  EXPECT_FLOAT_EQ(single.At(6000), 1.0f);
  // The first clip ends at 6000 and the next starts at 12000, so the fade spans 6000 ticks and
  // 9000 is its midpoint.
  EXPECT_FLOAT_EQ(single.At(9000), 2.0f);
  single.clip->UpdateType = 2;
  // One tick before the next clip the default type would already give almost 3.0, so 1.0 here
  // rules out a fade.
  EXPECT_FLOAT_EQ(single.At(11999), 1.0f) << "no fade for other update types";

  // Without clip keys the object's scales are mirrored (answer 1).
  CPointer<CGiClipControl> empty(new CGiClipControl);
  EXPECT_EQ(empty->EvaluateData(0), QV_E_BAD_DATA) << "no controlled object";
  CPointer<CVxgiObject> vxgi(new CVxgiObject);
  vxgi->SpecularIrradianceScale = 0.5f;
  ASSERT_EQ(vxgi->AddControl(empty.Get()), QV_OK);
  // The scales are filled in even though the answer is not QV_OK.
  EXPECT_EQ(empty->EvaluateData(0), QV_NOTHING);
  EXPECT_EQ(empty->SpecularScale, 0.5f);
}

TEST(GiClipControl, ClonesCopiesAndRecords) {
  Creators();
  TwoClips two(true);
  CPointer<CBase> shallow;
  ASSERT_EQ(two.clip->Clone(shallow), QV_OK);
  auto* s = ObjectCast<CGiClipControl>(shallow.Get());
  ASSERT_NE(s, nullptr);
  // A plain clone keeps the clip keys but not the clips they name; cloning through a map, as
  // below, brings the clips along.
  EXPECT_TRUE(s->Layers.empty());
  EXPECT_EQ(s->Keys.size(), 2u);
  CloneMap map;
  CPointer<CBase> deep;
  ASSERT_EQ(two.clip->CloneWithMap(deep, map, nullptr), QV_OK);
  EXPECT_EQ(ObjectCast<CGiClipControl>(deep.Get())->Layers.size(), 2u);
  CPointer<CBase> again;
  // The second call makes no new clone, but it still hands back an object through the output
  // pointer.
  EXPECT_EQ(two.clip->CloneWithMap(again, map, nullptr), QV_NOTHING) << "already cloned through the map";
  EXPECT_EQ(ObjectCast<CGiClipControl>(again.Get())->Layers.size(), 2u);

  NameRecorder names;
  two.clip->DescribeMembers(names);
  EXPECT_TRUE(names.Has(u"[CGiClipControl Member]"));
  EXPECT_TRUE(names.Has(u"Update Type"));
  EXPECT_TRUE(names.Has(u"[CGiBaseControl Member]"));

  // The sources move to the copy's target.
  CPointer<CGiClipControl> target(new CGiClipControl);
  std::vector<CPointer<CBase>> displaced;
  ASSERT_EQ(two.clip->CopyTo(target.Get(), displaced), QV_OK);
  EXPECT_EQ(target->Layers.size(), 2u);
  EXPECT_EQ(target->Keys.size(), 2u);
  CPointer<CGiKeyControl> keys(new CGiKeyControl);
  // The source here is the target of the copy above, now holding the clips; a key control is
  // refused although it is a GI control too.
  EXPECT_EQ(target->CopyTo(keys.Get(), displaced), QV_E_BAD_DATA);

  // A saved tree loads back to the same bytes.
  ResetUniqueIDs(700);
  TwoClips saved(false);
  // Not the default type, so the check after loading proves that the value was stored and read.
  saved.clip->UpdateType = NORMAL_CLIP;
  const scene_test::Bytes first = scene_test::SaveRoot(saved.vxgi.Get());
  ASSERT_FALSE(first.empty());
  CStream loaded;
  // Restarts the id count at the value used before the tree was built. Records carry object ids,
  // so the byte comparison at the end depends on the numbering matching.
  ResetUniqueIDs(700);
  ASSERT_EQ(scene_test::ReadStream(loaded, first), QV_OK);
  auto* vxgi = ObjectCast<CVxgiObject>(loaded.GetRootNode(0));
  ASSERT_NE(vxgi, nullptr);
  auto* clip = ObjectCast<CGiClipControl>(vxgi->GetControl());
  ASSERT_NE(clip, nullptr);
  EXPECT_EQ(clip->UpdateType, NORMAL_CLIP);
  ASSERT_EQ(clip->Layers.size(), 2u);
  // The second layer is still the clip with one key, so the load kept the order of the clips that
  // the clip ids rely on.
  EXPECT_EQ(ObjectCast<CGiKeyControl>(clip->Layers[1].Get())->GetKeys().size(), 1u);
  // Saving the loaded object again covers every stored field at once, including those not checked
  // one by one above.
  EXPECT_EQ(scene_test::SaveRoot(vxgi), first);
}

}  // namespace
}  // namespace QV
