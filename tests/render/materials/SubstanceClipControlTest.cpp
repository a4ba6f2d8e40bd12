// The Substance clip control: clips of Substance controls on a timeline,
// the blend of the inputs the control already holds into the next clip's,
// the object's own inputs without clip keys, and its record and copies.
#include <gtest/gtest.h>

#include "SceneFixtures.h"
#include "qv/materials/MaterialControls.h"
#include "qv/materials/Materials.h"
#include "qv/materials/SubstanceControls.h"
#include "qv/scene/Node.h"
#include "qv/uniqueid/UniqueId.h"

namespace {

using namespace QV;

// A node that keeps Substance inputs.
class InputsNode : public CNode, public ISubstanceTarget {
 public:
  // Only records the map, so that a test can compare what the control handed over with its own
  // Values.
  Result ApplySubstanceValues(const SubstanceValueMap& values) override {
    Applied = values;
    return QV_OK;
  }
  SubstanceValueMap GetSubstanceValues() const override { return Inputs; }
  SubstanceValueMap Inputs, Applied;
};

CPointer<CSubstanceBaseControl> Constant(SubstanceValueMap values) {
  CPointer<CSubstanceBaseControl> c(new CSubstanceBaseControl);
  c->Values = std::move(values);
  return c;
}

// Two clips at 0 and 12000: constant inputs, or (for a stream, which
// creates its controls by class name) clip controls of their own.
struct TwoClips {
  CPointer<InputsNode> substance{new InputsNode};
  CPointer<CSubstanceClipControl> clip{new CSubstanceClipControl};
  // With constants, clip 0 holds uid 1 as 1 and clip 1 holds uid 1 as 3 plus uid 2 as 5, so each
  // clip can be told from the other by value and by its set of uids. Without them the clips are
  // empty clip controls, which serve only as content for the record.
  explicit TwoClips(bool constants = true) {
    EXPECT_EQ(substance->AddControl(clip.Get()), QV_OK);
    CPointer<CSubstanceBaseControl> a = Constant({{1, {1, 1, 1, 1}}});
    CPointer<CSubstanceBaseControl> b = Constant({{1, {3, 3, 3, 3}}, {2, {5, 5, 5, 5}}});
    if (!constants) {
      a.Reset(new CSubstanceClipControl);
      b.Reset(new CSubstanceClipControl);
    }
    EXPECT_EQ(clip->AddClip(a.Get(), false), QV_OK);
    EXPECT_EQ(clip->AddClip(b.Get(), true), QV_OK);
    for (auto [time, id] : {std::pair<QVTime, std::int32_t>{0, 0}, {12000, 1}}) {
      CClipKey k;
      k.Time = time;
      k.ClipID = id;
      k.Length = 6000;
      EXPECT_EQ(clip->SetClipKey(k), QV_OK);
    }
  }
};

TEST(SubstanceClipControl, BlendsTheInputsItHoldsIntoTheNextClip) {
  TwoClips two;
  EXPECT_EQ(two.clip->UpdateType, SINGLE_FRAME_TO_KEY);
  // This evaluation also prepares the next one: it leaves uid 1 at 1 in Values, and those held
  // inputs are what the blend at 11400 starts from.
  ASSERT_EQ(two.clip->EvaluateData(10000), QV_OK);
  EXPECT_EQ(two.clip->Values, (SubstanceValueMap{{1, {1, 1, 1, 1}}}));
  ASSERT_EQ(two.clip->EvaluateData(11400), QV_OK);
  ASSERT_EQ(two.clip->Values.size(), 1u) << "inputs only the next clip has are not added";
  // Between the held 1 and the next clip's 3, the value 2 is a weight of one half, reached 600
  // before the key at 12000.
  EXPECT_FLOAT_EQ(two.clip->Values.at(1)[2], 2.0f);
  // On the key itself clip 1 is taken whole, so uid 2, left out during the blend, is now present.
  ASSERT_EQ(two.clip->EvaluateData(12000), QV_OK);
  EXPECT_EQ(two.clip->Values.size(), 2u);
  EXPECT_FLOAT_EQ(two.clip->Values.at(2)[0], 5.0f);
  ASSERT_EQ(two.clip->ApplyData(), QV_OK);
  EXPECT_EQ(two.substance->Applied, two.clip->Values);

  // Without clip keys the object's own inputs are taken (answer 1).
  CPointer<CSubstanceClipControl> empty(new CSubstanceClipControl);
  EXPECT_EQ(empty->EvaluateData(0), QV_E_BAD_DATA) << "no controlled object";
  CPointer<InputsNode> node(new InputsNode);
  node->Inputs = {{7, {0.5f, 0, 0, 0}}};
  ASSERT_EQ(node->AddControl(empty.Get()), QV_OK);
  // The result is QV_NOTHING, yet Values has been filled from the node, so callers can't read this
  // answer as "Values unchanged".
  EXPECT_EQ(empty->EvaluateData(0), QV_NOTHING);
  EXPECT_EQ(empty->Values, node->Inputs);
}

TEST(SubstanceClipControl, RecordAndCopies) {
  // Loading creates controls by class name, so the creators have to be registered before the
  // stream is read.
  scene_test::Creators();
  RegisterMaterialClasses();
  ResetUniqueIDs(500);
  TwoClips two(false);
  two.clip->SlaveMode = SUBSTANCE_IDENTITY;
  two.clip->UpdateType = NORMAL_CLIP;
  CPointer<CNode> root(new CNode);
  CPointer<CSubstanceClipControl> target(new CSubstanceClipControl);
  ASSERT_EQ(root->AddControl(target.Get()), QV_OK);
  CSubstanceClipControl* saved = target.Get();
  std::vector<CPointer<CBase>> displaced;
  ASSERT_EQ(two.clip->CopyTo(saved, displaced), QV_OK);
  EXPECT_EQ(saved->Layers.size(), 2u) << "the clip controls move to the target";
  EXPECT_TRUE(two.clip->Layers.empty());
  EXPECT_EQ(saved->SlaveMode, SUBSTANCE_IDENTITY);
  EXPECT_EQ(saved->UpdateType, SINGLE_FRAME_TO_KEY) << "CopyTo leaves the update type";
  // Set by hand because the copy didn't bring it; the check after loading then sees a value other
  // than the SINGLE_FRAME_TO_KEY a new clip control has.
  saved->UpdateType = NORMAL_CLIP;

  const scene_test::Bytes first = scene_test::SaveRoot(root.Get());
  ASSERT_FALSE(first.empty());
  CStream loaded;
  ResetUniqueIDs(500);
  ASSERT_EQ(scene_test::ReadStream(loaded, first), QV_OK);
  auto* back = ObjectCast<CSubstanceClipControl>(ObjectCast<CNode>(loaded.GetRootNode(0))->GetControl());
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(back->UpdateType, NORMAL_CLIP);
  EXPECT_EQ(back->SlaveMode, SUBSTANCE_IDENTITY);
  ASSERT_EQ(back->Layers.size(), 2u);
  EXPECT_EQ(back->Keys.size(), 2u);
  // These are the second arguments of the two AddClip calls, in clip order; they came through both
  // the copy and the record.
  EXPECT_EQ(back->ControlStatic, (std::vector<bool>{false, true}));
  // The loaded control matches the one that was saved, while a clip control of another class is
  // refused, both for comparing and for copying.
  EXPECT_TRUE(back->CanControl(saved));
  CPointer<CMaterialUvClipControl> other(new CMaterialUvClipControl);
  EXPECT_FALSE(back->CanControl(other.Get()));
  EXPECT_EQ(back->CopyTo(other.Get(), displaced), QV_E_BAD_DATA);

  // A plain Clone takes the clip keys but not the clip controls, so the clone's keys name clip ids
  // for which it has no layers.
  CPointer<CBase> shallow;
  ASSERT_EQ(back->Clone(shallow), QV_OK);
  EXPECT_TRUE(ObjectCast<CSubstanceClipControl>(shallow.Get())->Layers.empty());
  EXPECT_EQ(ObjectCast<CSubstanceClipControl>(shallow.Get())->Keys.size(), 2u);
}

}  // namespace
