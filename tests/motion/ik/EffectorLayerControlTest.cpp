// The effector layer control: the weighted blend of its layers, the inverse
// blend for one layer, the layer list and its weights, the weight link, the
// moving copy and the stored layout with the older one.
#include <cmath>

#include "IkFixtures.h"
#include "qv/control/SingleWeightKeyControl.h"
#include "qv/ik/EffectorLayerControl.h"

using namespace iktest;
using qvtest::ByteStream;

namespace {

// A layer whose record is fixed.
class Fixed : public CEffectorBaseControl {
 public:
  explicit Fixed(CEffectorData d = {}) : Preset(d) { ReferenceMode = Identity; }
  Result Clone(CPointer<CBase>& out) const override { return CloneByCopy(*this, out); }
  QVTime GetLastKeyTime() const override { return Last; }
  // Ignores the time and rewrites Data from Preset on each call, so the expected blend can be
  // worked out by hand.
  Result EvaluateRts(QVTime) override {
    Data = Preset;
    return QV_OK;
  }
  CEffectorData Preset;
  // The unscaled time; the owner divides it by the layer's Frequency.
  QVTime Last = 0;
};

CEffectorData Record(CVector3<float> t, CQuaternion<float> r, float pull = 0.0f) {
  CEffectorData d;
  d.T = t;
  d.R = r;
  d.Pull = pull;
  d.ActiveT = 0.5f;
  return d;
}

// A quaternion holds half the angle, hence the sine and cosine of angle / 2.
CQuaternion<float> AboutZ(float angle) { return {0, 0, std::sin(angle / 2), std::cos(angle / 2)}; }

// The dot product of two unit quaternions is 1 or -1 when they are the same rotation, so its
// absolute value accepts either sign.
void ExpectNear(const CQuaternion<float>& a, const CQuaternion<float>& b) {
  const float dot = std::fabs(a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w);
  EXPECT_NEAR(dot, 1.0f, 1e-5f);
}

// Layers holds its own reference to each added layer, so a pointer returned by Add stays valid
// after the owner has removed that layer.
struct Stack {
  CPointer<CEffectorLayerControl> Owner{new CEffectorLayerControl};
  std::vector<CPointer<Fixed>> Layers;
  Fixed* Add(CEffectorData d, float w) {
    CPointer<Fixed> f(new Fixed(d));
    EXPECT_EQ(Owner->InsertLayer(f.Get()), QV_OK);
    // InsertLayer appends a weight of 1 for the new layer, and the last entry is therefore the one
    // to replace.
    Owner->ChannelWeights.back() = w;
    Layers.push_back(f);
    return f.Get();
  }
};

TEST(EffectorLayerControl, BlendsItsLayersInOrder) {
  const CQuaternion<float> a = AboutZ(0.8f), b = AboutZ(-0.6f) * CQuaternion<float>{0.6f, 0, 0, 0.8f};
  Stack s;
  s.Owner->ReferenceMode = CEffectorBaseControl::Identity;
  s.Owner->Effector = 3;
  ASSERT_EQ(s.Owner->EvaluateRts(0), QV_OK);
  EXPECT_EQ(s.Owner->Data.Pull, 1.0f) << "no layers: the reset record";
  s.Add(Record({1, 2, 3}, a, 0.7f), 1.0f);
  s.Add(Record({4, 0, 2}, b, 0.6f), 0.5f);
  Fixed* off = s.Add(Record({100, 0, 0}, a, 0.0f), 1.0f);
  off->Active = false;
  ASSERT_EQ(s.Owner->EvaluateRts(0), QV_OK);
  // Translations add by weight: (1,2,3) + 0.5 * (4,0,2) = (3,2,4). The inactive layer has weight
  // 1, so counting it would make x 103.
  EXPECT_EQ(s.Owner->Data.T, CVector3<float>(3, 2, 4));
  CQuaternion<float> half;
  // A rotation is weighted by going that part of the way from the identity, then multiplied on the
  // right of the layers before it. The two rotations have different axes, so the reverse order
  // would give another result.
  CQuaternion<float>::Slerp(half, 0.5f, CQuaternion<float>::Identity(), b);
  ExpectNear(s.Owner->Data.R, a * half);
  EXPECT_EQ(s.Owner->Data.Pull, 1.0f) << "the scalars add unweighted and stop at 1";
  // Pull adds up to 1.3 and is cut to 1. ActiveT shows that no weight is used: 0.5 + 0.5 = 1,
  // where weighting would give 0.75.
  EXPECT_EQ(s.Owner->Data.ActiveT, 1.0f);
}

TEST(EffectorLayerControl, SolvesTheValueOfOneLayer) {
  Stack s;
  s.Add(Record({1, 0, 0}, AboutZ(0.3f)), 1.0f);
  Fixed* middle = s.Add(Record({0, 2, 0}, AboutZ(0.5f)), 0.5f);
  s.Add(Record({0, 0, 3}, CQuaternion<float>{0.6f, 0, 0, 0.8f}), 0.25f);
  ASSERT_EQ(s.Owner->EvaluateRts(0), QV_OK);
  // Both are in and out: they enter as the blended result that is wanted and leave as the value
  // layer 1 needs to produce it. The blend is (1, 1, 0.75); less the other layers' (1, 0, 0.75)
  // that leaves (0,1,0), and divided by the weight 0.5 it gives (0,2,0).
  CVector3<float> t = s.Owner->Data.T;
  CQuaternion<float> r = s.Owner->Data.R;
  ASSERT_EQ(s.Owner->SolveLayerValue(1, 0, t, r), QV_OK);
  EXPECT_NEAR(t.x, middle->Preset.T.x, 1e-5f);
  EXPECT_NEAR(t.y, middle->Preset.T.y, 1e-5f);
  EXPECT_NEAR(t.z, middle->Preset.T.z, 1e-5f);
  ExpectNear(r, middle->Preset.R);

  // With weight 0 no value of this layer can change the blend and the division has no answer, so
  // the call succeeds with a zero translation and the identity.
  s.Owner->ChannelWeights[1] = 0.0f;
  t = {1, 1, 1};
  ASSERT_EQ(s.Owner->SolveLayerValue(1, 0, t, r), QV_OK);
  EXPECT_EQ(t, CVector3<float>());
  EXPECT_EQ(r, CQuaternion<float>::Identity());
  EXPECT_EQ(s.Owner->SolveLayerValue(3, 0, t, r), QV_E_INVALID_ARG);
}

TEST(EffectorLayerControl, LayersAndTheirWeights) {
  Stack s;
  s.Owner->SetEffector(11);
  Fixed* first = s.Add({}, 0.1f);
  Fixed* second = s.Add({}, 0.2f);
  Fixed* third = s.Add({}, 0.3f);
  EXPECT_EQ(first->Effector, 11) << "a new layer takes the owner's effector";
  CPointer<Fixed> fresh(new Fixed);
  ASSERT_EQ(s.Owner->InsertLayer(fresh.Get()), QV_OK);
  EXPECT_EQ(s.Owner->ChannelWeights.back(), 1.0f);
  ASSERT_EQ(s.Owner->RemoveLayer(fresh.Get()), QV_OK);
  ASSERT_EQ(s.Owner->RemoveLayer(second), QV_OK);
  // Removing a layer takes out the weight at its own index: first the 1 of the fresh layer, then
  // the 0.2 in the middle.
  EXPECT_EQ(s.Owner->ChannelWeights, (std::vector<float>{0.1f, 0.3f}));
  EXPECT_EQ(s.Owner->GetLayer(1), third);
  EXPECT_TRUE(second->GetParentObjects().empty());
  EXPECT_EQ(s.Owner->RemoveLayer(second), QV_E_INVALID_ARG);
  EXPECT_EQ(s.Owner->InsertLayer(nullptr), QV_E_INVALID_ARG);
  // A layer that is its own owner would evaluate itself without end.
  EXPECT_EQ(s.Owner->InsertLayer(s.Owner.Get()), QV_E_INVALID_ARG);
  ASSERT_EQ(s.Owner->SetLayerAt(0, fresh.Get()), QV_OK);
  EXPECT_EQ(s.Owner->ChannelWeights[0], 0.1f) << "the weight stays";
  EXPECT_EQ(fresh->Effector, 11);
  EXPECT_EQ(s.Owner->SetLayerAt(5, second), QV_E_INVALID_ARG);
  // The owner's effector is also passed on to the layers it already has.
  s.Owner->SetEffector(2);
  EXPECT_EQ(third->Effector, 2);
  third->Last = 600;
  third->Frequency = 2.0f;
  // At frequency 2 the layer plays twice as fast, so its last key at 600 falls at 300 in the
  // owner's time.
  EXPECT_EQ(s.Owner->GetLastKeyTime(), 300);
}

TEST(EffectorLayerControl, WeightsFromAWeightControl) {
  NeedCurves();
  // The weights follow the control only when the link mode is 1 and the channel count equals the
  // number of layers; the other two cases break one condition each.
  for (const auto& [mode, channels, changed] :
       {std::tuple{1, 2u, true}, std::tuple{1, 3u, false}, std::tuple{0, 2u, false}}) {
    SCOPED_TRACE(testing::Message() << "mode " << mode << ", " << channels << " channels");
    Stack s;
    s.Owner->WeightLinkMode = mode;
    s.Add({}, 1.0f);
    s.Add({}, 1.0f);
    CPointer<CSingleWeightKeyControl> weights;
    ASSERT_EQ(CSingleWeightKeyControl::CreateSingleWeightKeyControl(weights, channels), QV_OK);
    ASSERT_EQ(s.Owner->AddControl(weights.Get()), QV_OK);
    EXPECT_EQ(weights->HasWeightCallback(), mode == 1);
    // The weight control has no keys and evaluates to 0 in each channel, which shows against the
    // starting weights of 1.
    weights->EvaluateRts(0);
    const Result r = weights->ApplyRts();
    if (mode == 1) {
      // A wrong channel count is reported and leaves the weights as they were, with no partial
      // update.
      EXPECT_EQ(r, changed ? QV_OK : QV_E_RANGE);
    }
    const std::vector<float> expected = changed ? std::vector<float>{0.0f, 0.0f} : std::vector<float>{1.0f, 1.0f};
    EXPECT_EQ(s.Owner->ChannelWeights, expected);
    s.Owner->RemoveControl(weights.Get());
  }
}

TEST(EffectorLayerControl, CopiesMoveTheLayers) {
  Stack s;
  s.Add({}, 0.5f);
  s.Owner->WeightLinkMode = 1;
  CEffectorLayerControl target;
  std::vector<CPointer<CBase>> replaced;
  ASSERT_EQ(s.Owner->CopyTo(&target, replaced), QV_OK);
  EXPECT_EQ(s.Owner->GetLayerCount(), 0u);
  ASSERT_EQ(target.GetLayerCount(), 1u);
  EXPECT_EQ(target.ChannelWeights, std::vector<float>{0.5f});
  EXPECT_EQ(target.WeightLinkMode, 0) << "the link mode is not copied";

  Stack t;
  t.Add({}, 0.25f);
  CPointer<CBase> clone;
  CloneMap map;
  ASSERT_EQ(t.Owner->CloneWithMap(clone, map, nullptr), QV_OK);
  auto* c = ObjectCast<CEffectorLayerControl>(clone.Get());
  ASSERT_NE(c, nullptr);
  ASSERT_EQ(c->GetLayerCount(), 1u);
  // CloneWithMap gives the clone layers of its own, whereas CopyTo above takes them from the
  // source.
  EXPECT_NE(c->GetLayer(0), t.Layers[0].Get());
  EXPECT_EQ(c->ChannelWeights, std::vector<float>{0.25f});
}

TEST(EffectorLayerControl, StoredLayouts) {
  Stack s;
  s.Add({}, 0.5f);
  s.Add({}, 1.0f);
  s.Owner->WeightLinkMode = 1;
  ByteStream out;
  ASSERT_EQ(s.Owner->Save(out, nullptr), QV_OK);
  EXPECT_EQ(s.Owner->GetDiskSize(), out.Data.size());
  CEffectorLayerControl blank;
  // Two layers add an 8-byte reference and a 4-byte weight each, 24 bytes in all.
  EXPECT_EQ(s.Owner->GetDiskSize(), blank.GetDiskSize() + 2 * 8 + 2 * 4);
  const qvtest::Bytes body(out.Data.begin() + 12, out.Data.end());
  struct Case {
    const char* what;
    qvtest::Bytes bytes;
    std::int32_t version;
    Result result;
    std::int32_t mode;
  };
  // The link mode is the last four bytes of the block, and the older layout ends before it.
  qvtest::Bytes older(body.begin(), body.end() - 4);
  qvtest::Bytes unequal = body;
  // From the end back lie the link mode (4 bytes), two weights (8) and their count (4), so this is
  // the low byte of the count. The erase then drops the second weight and keeps the link mode,
  // which leaves a readable block whose only error is the mismatch.
  unequal[unequal.size() - 4 - 8 - 4] = 1;  // one weight for two layers
  unequal.erase(unequal.end() - 8, unequal.end() - 4);
  for (const Case& c : {Case{"2.0", body, 200, QV_OK, 1}, Case{"1.x without the link mode", older, 100, QV_OK, 0},
                        Case{"weights that do not match the layers", unequal, 200, QV_E_BAD_DATA, 0}}) {
    SCOPED_TRACE(c.what);
    ByteStream in(c.bytes);
    in.ClassVersions[&rtti::CEffectorLayerControl] = c.version;
    // The stored layers are references by id, and the stream finds the objects for them in this
    // table.
    for (auto& l : s.Layers) in.Objects[l->GetNorqID()] = l.Get();
    CLoadContext link;
    CPointer<CEffectorLayerControl> loaded(new CEffectorLayerControl);
    // A value that no case expects, so loading the older layout has to set the mode to 0 and not
    // just leave it.
    loaded->WeightLinkMode = 5;
    ASSERT_EQ(loaded->Load(in, link, nullptr), c.result);
    if (c.result != QV_OK) continue;
    EXPECT_EQ(in.BytesLeft(), 0u);
    ASSERT_EQ(loaded->ResolveReferences(in, link), QV_OK);
    EXPECT_EQ(loaded->GetLayerCount(), 2u);
    EXPECT_EQ(loaded->GetLayer(1), s.Layers[1].Get());
    EXPECT_EQ(loaded->ChannelWeights, (std::vector<float>{0.5f, 1.0f}));
    EXPECT_EQ(loaded->WeightLinkMode, c.mode);
  }
}

}  // namespace
