// The IBL image controls: the key control's two images and eased weight,
// the clip control's cross-fade from one clip's image into the next one's,
// the key record with its image reference, and the copies.
#include <gtest/gtest.h>

#include "SceneFixtures.h"
#include "SceneSettingsFixtures.h"
#include "qv/cameralight/ImageLight.h"
#include "qv/renderscene/IblImageControls.h"
#include "qv/scene/Node.h"
#include "qv/uniqueid/UniqueId.h"

namespace QV {
namespace {

using namespace scene_settings_test;
using Key = CIblImageControl::CIblKey;

// A named node serves as the image, since a key holds its image as a plain CBase. The name is what
// identifies it again after a reload or in a search.
CPointer<CNode> Picture(const char16_t* name) {
  CPointer<CNode> n(new CNode);
  n->SetName(name);
  return n;
}

// The image may be null, which gives a key without an image; the stream test uses that.
Key MakeKey(QVTime t, CBase* image) {
  Key k;
  k.Time = t;
  k.Image.Reset(image);
  return k;
}

CPointer<CIblImageControl> Keys(std::initializer_list<Key> keys) {
  CPointer<CIblImageControl> c(new CIblImageControl);
  // EXPECT and not ASSERT, because an ASSERT needs a function that returns void.
  for (const Key& k : keys) EXPECT_EQ(c->SetKey(k), QV_OK);
  return c;
}

TEST(IblImageControl, TwoImagesAndTheEasedWeight) {
  CPointer<CNode> light(new CNode), a = Picture(u"A"), b = Picture(u"B");
  CPointer<CIblImageControl> c(new CIblImageControl);
  EXPECT_EQ(c->EvaluateData(0), QV_E_INVALID_ARG) << "no controlled object";
  ASSERT_FALSE(Failed(c->SetControlledObject(light.Get())));
  // A leftover weight, so the check below shows that evaluating without keys clears the outputs
  // instead of leaving the last ones standing.
  c->Weight = 0.75f;
  EXPECT_EQ(c->EvaluateData(0), QV_NOTHING) << "no keys";
  EXPECT_EQ(c->FirstImage, nullptr);
  EXPECT_EQ(c->Weight, 0.0f);

  ASSERT_EQ(c->SetKey(MakeKey(0, a.Get())), QV_OK);
  // With a single key both outputs name the same image and the weight is 0, at any of these times,
  // so a user of the pair needs no special case for a missing partner.
  for (QVTime t : {-100, 0, 5000}) {
    ASSERT_EQ(c->EvaluateData(t), QV_OK);
    EXPECT_EQ(c->FirstImage, a.Get());
    EXPECT_EQ(c->SecondImage, a.Get());
    EXPECT_EQ(c->Weight, 0.0f);
  }
  ASSERT_EQ(c->SetKey(MakeKey(6000, b.Get())), QV_OK);
  // Halfway between the keys at 0 and 6000: the earlier key gives the first image, the later one
  // the second, and the weight is 3000 / 6000 = 0.5.
  ASSERT_EQ(c->EvaluateData(3000), QV_OK);
  EXPECT_EQ(c->FirstImage, a.Get());
  EXPECT_EQ(c->SecondImage, b.Get());
  EXPECT_FLOAT_EQ(c->Weight, 0.5f);
  EXPECT_EQ(c->GetLastKeyTime(), 6000);

  Key out;
  // Two image references cannot be blended into one key, so key interpolation is refused.
  // EvaluateData gives out the pair and a weight instead.
  EXPECT_EQ(CIblImageControl::InterpolateKeys(c->GetKeys()[0], c->GetKeys()[1], out, 0.5f), QV_E_NOT_SUPPORTED);
  EXPECT_EQ(out.Image.Get(), nullptr) << "the result is left alone";
}

TEST(IblImageControl, AppliesBothImagesAndTheWeightToTheLight) {
  CPointer<CImageLight> light(new CImageLight);
  CPointer<CNode> a = Picture(u"A"), b = Picture(u"B");
  CPointer<CIblImageControl> c = Keys({MakeKey(0, a.Get()), MakeKey(6000, b.Get())});
  ASSERT_EQ(light->AddControl(c.Get()), QV_OK);
  // Evaluating fills the control's own outputs; ApplyData then hands them to the light, so the
  // order matters. The weight at 1500 is 1500 / 6000 = 0.25.
  ASSERT_EQ(c->EvaluateData(1500), QV_OK);
  ASSERT_EQ(c->ApplyData(), QV_OK);
  EXPECT_EQ(light->FirstImage, a.Get());
  EXPECT_EQ(light->SecondImage, b.Get());
  EXPECT_FLOAT_EQ(light->ImageWeight, 0.25f);
}

TEST(IblImageControl, KeyRecordAndStream) {
  CPointer<CNode> a = Picture(u"A");
  Key k = MakeKey(600, a.Get());
  qvtest::ByteStream out;
  ASSERT_EQ(k.Save(out), QV_OK);
  // The key adds 16 bytes to the record of its base, and GetDiskSize has to agree with what Save
  // really writes.
  ASSERT_EQ(out.Data.size(), CTransitionKey().GetDiskSize() + 16u);
  EXPECT_EQ(k.GetDiskSize(), out.Data.size());
  qvtest::Bytes newer = out.Data;
  newer[32] = 1;
  qvtest::ByteStream tooNew(newer);
  CMemberLink link;
  Key back;
  EXPECT_EQ(back.LoadKey(tooNew, link), QV_E_TOO_NEW);

  // The key images are saved with the control and bound again on load.
  Creators();
  // Ids start from the same number before the first save and before each load, so the saved bytes
  // do not depend on ids handed out by earlier tests.
  ResetUniqueIDs(300);
  CPointer<CNode> light(new CNode);
  // The second key has no image on purpose: an empty reference has to survive the round trip too.
  CPointer<CIblImageControl> c = Keys({MakeKey(0, a.Get()), MakeKey(6000, nullptr)});
  ASSERT_EQ(light->AddControl(c.Get()), QV_OK);
  const scene_test::Bytes first = scene_test::SaveRoot(light.Get());
  ASSERT_FALSE(first.empty());
  CStream loaded;
  ResetUniqueIDs(300);
  ASSERT_EQ(scene_test::ReadStream(loaded, first), QV_OK);
  auto* node = ObjectCast<CNode>(loaded.GetRootNode(0));
  ASSERT_NE(node, nullptr);
  auto* again = ObjectCast<CIblImageControl>(node->GetControl());
  ASSERT_NE(again, nullptr);
  ASSERT_EQ(again->GetKeys().size(), 2u);
  ASSERT_NE(again->GetKeys()[0].Image.Get(), nullptr);
  EXPECT_EQ(again->GetKeys()[0].Image->NameRef(), u"A");
  // The null reference must come back as null and not be bound to the image of the first key.
  EXPECT_EQ(again->GetKeys()[1].Image.Get(), nullptr);
  EXPECT_EQ(again->GetKeys()[1].Time, 6000);
  // From the first save of a loaded graph on, the bytes stay the same.
  const scene_test::Bytes second = scene_test::SaveRoot(node);
  // Just the size is compared with the first save. Byte equality is asked for between the second
  // save and the one after the next reload.
  EXPECT_EQ(second.size(), first.size());
  CStream reloaded;
  ResetUniqueIDs(300);
  ASSERT_EQ(scene_test::ReadStream(reloaded, second), QV_OK);
  EXPECT_EQ(scene_test::SaveRoot(reloaded.GetRootNode(0)), second);
}

TEST(IblImageControl, CopiesAndWalks) {
  CPointer<CNode> a = Picture(u"A");
  CPointer<CIblImageControl> c = Keys({MakeKey(0, a.Get())});
  CPointer<CBase> plain;
  ASSERT_EQ(c->Clone(plain), QV_OK);
  // A plain clone copies the keys but points at the same image objects; CloneWithMap below makes
  // new ones.
  EXPECT_EQ(ObjectCast<CIblImageControl>(plain.Get())->GetKeys()[0].Image.Get(), a.Get()) << "images shared";
  CloneMap map;
  CPointer<CBase> deep;
  ASSERT_EQ(c->CloneWithMap(deep, map, nullptr), QV_OK);
  CBase* cloned = ObjectCast<CIblImageControl>(deep.Get())->GetKeys()[0].Image.Get();
  ASSERT_NE(cloned, nullptr);
  EXPECT_NE(cloned, a.Get());

  CPointer<CIblImageControl> target(new CIblImageControl);
  std::vector<CPointer<CBase>> displaced;
  ASSERT_EQ(c->CopyTo(target.Get(), displaced), QV_OK);
  EXPECT_EQ(target->GetKeys().size(), 1u);
  CPointer<CIblImageClipControl> clip(new CIblImageClipControl);
  // Both classes build on the same image base control, yet CopyTo refuses a target that is not a
  // key control.
  EXPECT_EQ(c->CopyTo(clip.Get(), displaced), QV_E_BAD_DATA);

  const WString name = u"A";
  ObjectFilter filter;
  filter.Name = &name;
  // The search goes through the key images: the match is the picture held by the key, not the
  // control.
  EXPECT_EQ(c->FindObject(filter), a.Get());
  EXPECT_TRUE(c->HasCustomData());
  NameRecorder names;
  c->DescribeMembers(names);
  EXPECT_TRUE(names.Has(u"[CIblImageControl Member]"));
  EXPECT_TRUE(names.Has(u"IBL"));
  EXPECT_TRUE(names.Has(u"[CIblImageBaseControl Member]"));
}

// A clip control playing a clip of image A at 0 and one of image B at 12000.
struct TwoClips {
  CPointer<CNode> light{new CNode};
  CPointer<CNode> a = Picture(u"A"), b = Picture(u"B");
  CPointer<CIblImageClipControl> clip{new CIblImageClipControl};
  // With secondHasLength false the second clip has a single key and so no duration. The light is a
  // member because the clip control needs a controlled object to evaluate.
  explicit TwoClips(bool secondHasLength, std::int32_t updateType = NORMAL_CLIP) {
    clip->UpdateType = updateType;
    EXPECT_EQ(light->AddControl(clip.Get()), QV_OK);
    // Both keys of a clip hold the same image, so any change of image seen by a test comes from
    // the cross-fade between clips and not from within one.
    CPointer<CIblImageControl> first = Keys({MakeKey(0, a.Get()), MakeKey(6000, a.Get())});
    CPointer<CIblImageControl> second =
        secondHasLength ? Keys({MakeKey(0, b.Get()), MakeKey(6000, b.Get())}) : Keys({MakeKey(0, b.Get())});
    EXPECT_EQ(clip->AddClip(first.Get(), false), QV_OK);
    EXPECT_EQ(clip->AddClip(second.Get(), false), QV_OK);
    // ClipID counts the clips in the order they were added: 0 is the clip of image A, 1 that of
    // image B.
    for (auto [time, id] : {std::pair<QVTime, std::int32_t>{0, 0}, {12000, 1}}) {
      CClipKey k;
      k.Time = time;
      k.ClipID = id;
      EXPECT_EQ(clip->SetClipKey(k), QV_OK);
    }
  }
  void Expect(QVTime t, CBase* first, CBase* second, float weight) {
    // An ASSERT in a helper leaves just the helper, so the later calls of a test still run; the
    // time is printed to tell them apart.
    ASSERT_EQ(clip->EvaluateData(t), QV_OK) << t;
    EXPECT_EQ(clip->FirstImage, first) << t;
    EXPECT_EQ(clip->SecondImage, second) << t;
    EXPECT_FLOAT_EQ(clip->Weight, weight) << t;
  }
};

TEST(IblImageClipControl, CrossFadesFromOneImageIntoTheNext) {
  TwoClips two(true);
  two.Expect(10000, two.a.Get(), two.a.Get(), 0.0f);
  // The fade lies just before the second key: not begun at 10000, half done at 11400, 600 units
  // ahead of the key. At 12000 it is over, and the outputs are image B twice with weight 0, not
  // the old pair with weight 1.
  two.Expect(11400, two.a.Get(), two.b.Get(), 0.5f);
  two.Expect(12000, two.b.Get(), two.b.Get(), 0.0f);
  two.Expect(-50, two.a.Get(), two.a.Get(), 0.0f);

  TwoClips single(false, SINGLE_FRAME_TO_KEY);
  // The first clip ends at 6000 and the second key is at 12000, so at 9000 the weight is (9000 -
  // 6000) / (12000 - 6000) = 0.5.
  single.Expect(9000, single.a.Get(), single.b.Get(), 0.5f);  // the fade starts where the first clip ends
  TwoClips none(false, 2);
  // With this update type there is no fade: one unit before the second key the first image still
  // stands alone.
  none.Expect(11999, none.a.Get(), none.a.Get(), 0.0f);

  // Without clip keys the outputs are cleared and the answer is 1.
  CPointer<CIblImageClipControl> empty(new CIblImageClipControl);
  EXPECT_EQ(empty->EvaluateData(0), QV_E_INVALID_ARG) << "no controlled object";
  CPointer<CNode> light(new CNode);
  ASSERT_EQ(light->AddControl(empty.Get()), QV_OK);
  empty->Weight = 0.5f;
  EXPECT_EQ(empty->EvaluateData(0), QV_NOTHING);
  EXPECT_EQ(empty->Weight, 0.0f);
  EXPECT_EQ(empty->UpdateType, NORMAL_CLIP) << "the default";

  // A key naming no clip control is refused without touching anything.
  CClipKey stray;
  stray.Time = 20000;
  // Just ids 0 and 1 exist. SetClipKey accepts the key all the same, and the error comes once the
  // evaluated time, 21000, lies past the key at 20000.
  stray.ClipID = 5;
  ASSERT_EQ(two.clip->SetClipKey(stray), QV_OK);
  EXPECT_EQ(two.clip->EvaluateData(21000), QV_E_BAD_DATA);
}

TEST(IblImageClipControl, ClonesAndDescription) {
  TwoClips two(true, SINGLE_FRAME_TO_KEY);
  CPointer<CBase> shallow;
  ASSERT_EQ(two.clip->Clone(shallow), QV_OK);
  auto* s = ObjectCast<CIblImageClipControl>(shallow.Get());
  ASSERT_NE(s, nullptr);
  // The plain clone takes the clip keys and the update type but not the clip controls those keys
  // refer to.
  EXPECT_EQ(s->Keys.size(), 2u);
  EXPECT_EQ(s->UpdateType, SINGLE_FRAME_TO_KEY);
  EXPECT_TRUE(s->Layers.empty()) << "clip controls come with CloneWithMap";
  CloneMap map;
  CPointer<CBase> deep;
  ASSERT_EQ(two.clip->CloneWithMap(deep, map, nullptr), QV_OK);
  EXPECT_EQ(ObjectCast<CIblImageClipControl>(deep.Get())->Layers.size(), 2u);

  NameRecorder names;
  two.clip->DescribeMembers(names);
  // Guards the indexing below. The order is checked as well: the class's own heading, then that of
  // its clip part, then the member.
  ASSERT_GE(names.Names.size(), 3u);
  EXPECT_EQ(names.Names[0], u"[CIblImageClipControl Member]");
  EXPECT_EQ(names.Names[1], u"[CClip Member]");
  EXPECT_EQ(names.Names[2], u"Update Type");
  EXPECT_TRUE(names.Has(u"[CClipBase Member]"));
  EXPECT_TRUE(names.Has(u"[CIblImageBaseControl Member]"));
}

}  // namespace
}  // namespace QV
