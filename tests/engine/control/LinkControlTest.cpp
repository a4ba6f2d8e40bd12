// The link control: following a link object through the share ratio and
// the inheritance mask, keeping the world placement when a key is set,
// keys before the first, copies and persistence.
#include <gtest/gtest.h>

#include <cmath>

#include "../scene/SceneFixtures.h"
#include "qv/control/ControlClasses.h"
#include "qv/control/LinkControl.h"
#include "qv/uniqueid/UniqueId.h"

using namespace QV;

namespace {

// A link object turned 90 degrees about z, scaled by `scale`, at (10, 4, 0).
void PlaceLink(CNode& l, float scale) {
  // Vectors are rows here, so a point is multiplied from the left and the translation sits in row
  // 3. That is why the tests read positions as WorldMatrix(3, 0) to (3, 2).
  CMatrix3<float> r(0, 1, 0, -1, 0, 0, 0, 0, 1);  // rows: x goes to y
  l.WorldRotate = r;
  // The link object is never updated by a scene pass, so rotation, scale and matrix are written by
  // hand and have to describe the same placement.
  l.WorldScale = CMatrix3<float>(scale, 0, 0, 0, scale, 0, 0, 0, scale);
  CMatrix4<float> m;
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) m(i, j) = r(i, j) * scale;
  m.SetTranslation(CVector3<float>(10, 4, 0));
  l.WorldMatrix = m;
}

// The default mask 448 keeps the link's scale out of the result, while 0 lets it through. Adjust
// stays at its default, so a test that wants an offset sets it on the returned key.
CLinkControl::CLinkKey Key(QVTime t, CSpatial* link, std::int32_t inherited = 448) {
  CLinkControl::CLinkKey k;
  k.Time = t;
  k.LinkObject = link;
  k.Inherited = inherited;
  return k;
}

TEST(LinkControl, FollowsHalfTheTranslationWithShareRatioTwo) {
  CPointer<CNode> link = scene_test::MakeNode(u"Prop");
  CPointer<CNode> obj = scene_test::MakeNode(u"Hand");
  PlaceLink(*link, 2.0f);
  CPointer<CLinkControl> c(new CLinkControl);
  ASSERT_EQ(obj->AddControl(c.Get()), QV_OK);
  // The ratio divides the link's translation per axis: (10, 4, 0) over 2 gives the (5, 2, 0)
  // expected at time 200.
  c->ShareRatio = CVector3<float>(2, 2, 2);
  ASSERT_EQ(c->AddKey(Key(100, link.Get())), QV_OK);

  // Before the first key: the object's own transform, its parent as link.
  obj->Local.Translate = CVector3<float>(0, 0, 0);
  // Time 50 lies before the only key at 100, so no key is in force: index -1, no link object, and
  // QV_NOTHING instead of an error.
  EXPECT_EQ(c->EvaluateRts(50), QV_NOTHING);
  EXPECT_EQ(c->LastLinkObject, nullptr);
  EXPECT_EQ(c->LastIndex, -1);

  ASSERT_EQ(c->EvaluateRts(200), QV_OK);
  EXPECT_EQ(c->LastLinkObject, link.Get());
  EXPECT_NEAR(c->WorldMatrix(3, 0), 5.0f, 1e-5);
  EXPECT_NEAR(c->WorldMatrix(3, 1), 2.0f, 1e-5);
  // The rotation is followed fully, the scale not at all (Inherited 448).
  EXPECT_NEAR(c->WorldMatrix(0, 1), 1.0f, 1e-5);
  // With the scale followed, this entry would be -2, because the link is scaled by 2.
  EXPECT_NEAR(c->WorldMatrix(1, 0), -1.0f, 1e-5);
  EXPECT_NEAR(c->Local.Translate.x, 5.0f, 1e-5);
  // A 90 degree turn has a quaternion z of sin 45 degrees, about 0.7071. The sign is dropped
  // because q and -q are the same rotation.
  EXPECT_NEAR(std::fabs(c->Local.Rotate.z), std::sqrt(0.5f), 1e-5);

  // Inherited 0 passes the scale on.
  ASSERT_EQ(c->AddKey(Key(100, link.Get(), 0)), QV_OK);
  // A key added at a time already in use replaces the old one, so there is still one key at 100,
  // now with mask 0.
  ASSERT_EQ(c->GetKeys().size(), 1u);
  ASSERT_EQ(c->EvaluateRts(200), QV_OK);
  EXPECT_NEAR(c->WorldMatrix(0, 1), 2.0f, 1e-5);

  // A null link object applies the offset alone.
  CLinkControl::CLinkKey offset = Key(300, nullptr);
  // The share ratio is still 2, yet the offset arrives as 3 and the object's own x as 1: without a
  // link object neither is divided.
  offset.Adjust.Translate = CVector3<float>(0, 0, 3);
  ASSERT_EQ(c->AddKey(offset), QV_OK);
  obj->Local.Translate = CVector3<float>(1, 0, 0);
  ASSERT_EQ(c->EvaluateRts(400), QV_OK);
  EXPECT_NEAR(c->WorldMatrix(3, 0), 1.0f, 1e-6);
  EXPECT_NEAR(c->WorldMatrix(3, 2), 3.0f, 1e-6);
  // Null has two causes here: at 350 the key from 300 is in force and names no link, while at 0 no
  // key is in force yet.
  EXPECT_EQ(c->GetLinkObjectAt(350), nullptr);
  EXPECT_EQ(c->GetLinkObjectAt(150), link.Get());
  EXPECT_EQ(c->GetLinkObjectAt(0), nullptr);
}

TEST(LinkControl, SettingAKeyKeepsTheWorldPlacement) {
  CPointer<CNode> link = scene_test::MakeNode(u"Prop");
  CPointer<CNode> obj = scene_test::MakeNode(u"Hand");
  PlaceLink(*link, 1.0f);
  CPointer<CLinkControl> c(new CLinkControl);
  ASSERT_EQ(obj->AddControl(c.Get()), QV_OK);
  obj->Local.Translate = CVector3<float>(1, 2, 3);
  // SetKey has to preserve the current world placement, so the world matrix must be filled in
  // before the call.
  obj->WorldMatrix = obj->Local.GetMatrix();
  // The key passed in carries no offset. The link stands turned at (10, 4, 0), so (1, 2, 3) can
  // only come back if SetKey works out the offset itself.
  ASSERT_EQ(c->SetKey(Key(0, link.Get()), false, 0, CMatrix4<float>::Identity(), nullptr), QV_OK);
  ASSERT_EQ(c->EvaluateRts(0), QV_OK);
  EXPECT_NEAR(c->WorldMatrix(3, 0), 1.0f, 1e-4);
  EXPECT_NEAR(c->WorldMatrix(3, 1), 2.0f, 1e-4);
  EXPECT_NEAR(c->WorldMatrix(3, 2), 3.0f, 1e-4);
  EXPECT_NEAR(c->WorldMatrix(0, 0), 1.0f, 1e-4);
  // Moving the link object moves the object with it.
  link->WorldMatrix.SetTranslation(CVector3<float>(11, 4, 0));
  // Same time as before, but the link's x went from 10 to 11 and the object's goes from 1 to 2:
  // evaluation reads the link's present matrix and doesn't reuse a result because the time is
  // unchanged.
  ASSERT_EQ(c->EvaluateRts(0), QV_OK);
  EXPECT_NEAR(c->WorldMatrix(3, 0), 2.0f, 1e-4);
}

TEST(LinkControl, KeysIndicesCopiesAndChanges) {
  CPointer<CNode> link = scene_test::MakeNode(u"Prop");
  CPointer<CNode> obj = scene_test::MakeNode(u"Hand");
  CPointer<CLinkControl> c(new CLinkControl);
  EXPECT_EQ(c->SlaveMode, SM_CURRENT_WORLD);
  EXPECT_TRUE(c->IsLinkControl());
  EXPECT_EQ(c->EvaluateRts(0), QV_E_INVALID_ARG);  // no controlled object
  ASSERT_EQ(obj->AddControl(c.Get()), QV_OK);
  EXPECT_FALSE(c->IsChangingAt(0));
  for (QVTime t : {0, 100, 200}) c->AddKey(Key(t, link.Get()));
  // Three keys have the indices 0 to 2, so 3 is the first one out of range.
  EXPECT_EQ(c->SetKeyLinkObject(3, nullptr), QV_E_RANGE);
  EXPECT_EQ(c->RemoveKeyAt(3), QV_E_RANGE);
  EXPECT_TRUE(c->IsChangingAt(150));
  // The key at 200 is only 40 ticks ahead and still doesn't count, so being close to a coming key
  // is not enough.
  EXPECT_FALSE(c->IsChangingAt(160));
  std::vector<QVTime> times;
  std::vector<float> priorities;
  std::vector<QVTime> ranges;
  ASSERT_EQ(c->CollectKeyTimes(0, 200, times, priorities, ranges), QV_OK);
  EXPECT_EQ(times, (std::vector<QVTime>{100}));  // not the key at start, stop at start + length
  EXPECT_EQ(c->RelinkByName(obj.Get()), QV_E_UNSUPPORTED_EVAL);
  ASSERT_EQ(c->RemoveKeysInRange(0, 200, true), QV_OK);
  // One of the three keys goes. A range that included both of its ends would have left none.
  EXPECT_EQ(c->GetKeys().size(), 2u);

  CPointer<CTurntableControl> turntable(new CTurntableControl);
  std::vector<CPointer<CBase>> displaced;
  ASSERT_EQ(c->CopyTo(turntable.Get(), displaced), QV_OK);
  EXPECT_EQ(turntable->GetKeys().size(), 2u);
  CPointer<CRTSControl> plain(new CRTSControl);
  // Copying works between the two link control classes, but a plain transform control is refused
  // as a target.
  EXPECT_EQ(turntable->CopyTo(plain.Get(), displaced), QV_E_BAD_DATA);
}

TEST(LinkControl, SaveLoadResolvesTheLinkObjects) {
  scene_test::Creators();
  RegisterControlClasses();
  CPointer<CNode> root = scene_test::MakeNode(u"Root");
  CPointer<CNode> link = scene_test::MakeNode(u"Prop");
  CPointer<CNode> obj = scene_test::MakeNode(u"Hand");
  // The order of attaching fixes the child indices used after loading: Prop is 0, Hand is 1.
  root->AttachChild(link.Get());
  root->AttachChild(obj.Get());
  CPointer<CTurntableControl> c(new CTurntableControl);
  ASSERT_EQ(obj->AddControl(c.Get()), QV_OK);
  // Three different values, so that mixed-up components would show.
  c->ShareRatio = CVector3<float>(2, 3, 4);
  c->AddKey(Key(0, link.Get()));
  c->AddKey(Key(500, nullptr, 0));
  const scene_test::Bytes first = scene_test::SaveRoot(root.Get());
  CStream loaded;
  // Reset to the same number before both loads, so the objects of each load draw their ids from
  // the same start and the last two saves can be compared byte for byte.
  ResetUniqueIDs(40000);
  ASSERT_EQ(scene_test::ReadStream(loaded, first), QV_OK);
  auto* r = ObjectCast<CNode>(loaded.GetRootNode(0));
  ASSERT_NE(r, nullptr);
  auto* hand = ObjectCast<CNode>(r->GetChild(1));
  ASSERT_NE(hand, nullptr);
  auto* back = ObjectCast<CTurntableControl>(hand->GetControl());
  ASSERT_NE(back, nullptr);
  ASSERT_EQ(back->GetKeys().size(), 2u);
  // The key must point to the Prop built by this load, not to the one that was saved.
  EXPECT_EQ(back->GetKeys()[0].LinkObject, r->GetChild(0));
  EXPECT_EQ(back->GetKeys()[1].LinkObject, nullptr);
  EXPECT_EQ(back->GetKeys()[1].Inherited, 0);
  EXPECT_EQ(back->ShareRatio.z, 4.0f);
  const scene_test::Bytes second = scene_test::SaveRoot(r);
  CStream again;
  ResetUniqueIDs(40000);
  ASSERT_EQ(scene_test::ReadStream(again, second), QV_OK);
  EXPECT_EQ(scene_test::SaveRoot(again.GetRootNode(0)), second);
}

}  // namespace
