// Spring bones: the parents-first control list and its chains, the
// evaluation's blend, the simulation stepping towards the animated pose,
// copies, and the records of every class version.
#include <gtest/gtest.h>

#include <cmath>

#include "ControlTestSupport.h"
#include "SceneFixtures.h"
#include "qv/physics/SpringControl.h"
#include "qv/physics/SpringData.h"
#include "qv/physics/SpringStateControls.h"
#include "qv/uniqueid/UniqueId.h"

namespace {

using namespace QV;
using V3 = CVector3<float>;
using control_test::B;
using control_test::MemStream;

// A bone chain Root -> Bone0 -> Bone1 ..., each bone 10 units above its
// parent, each with a spring control on one shared spring data.
struct SpringChain {
  CPointer<CNode> root = scene_test::MakeNode(u"Root");
  std::vector<CPointer<CNode>> bones;
  std::vector<CPointer<CSpringControl>> springs;
  CPointer<CSpringData> data{new CSpringData};

  explicit SpringChain(int count, std::vector<int> attachOrder = {}) {
    CNode* parent = root.Get();
    for (int i = 0; i < count; ++i) {
      CPointer<CNode> bone = scene_test::MakeNode(u"Bone" + std::u16string(1, char16_t(u'0' + i)));
      bone->Local.Translate = bone->Basis.Translate = V3(0, 0, 10);
      bone->Local.Scale = bone->Basis.Scale = V3(1, 1, 1);
      EXPECT_EQ(parent->AttachChild(bone.Get()), QV_OK);
      CPointer<CSpringControl> spring(new CSpringControl);
      EXPECT_EQ(bone->AddControl(spring.Get()), QV_OK);
      parent = bone.Get();
      bones.push_back(bone);
      springs.push_back(spring);
    }
    if (attachOrder.empty())
      for (int i = 0; i < count; ++i) attachOrder.push_back(i);
    for (int i : attachOrder) EXPECT_EQ(springs[static_cast<std::size_t>(i)]->SetSpringData(data.Get()), QV_OK);
  }

  // One update: every bone's control evaluated and applied, parents first.
  void Update(QVTime t) {
    for (auto& s : springs) {
      ASSERT_FALSE(Failed(s->UpdateRts(t)));
      s->ApplyRtsGuarded();
    }
  }
};

std::vector<CSpringControl*> Listed(const CSpringData& d) {
  std::vector<CSpringControl*> out;
  for (const auto& c : d.GetControls()) out.push_back(c.Get());
  return out;
}

TEST(SpringData, ListsParentsFirstInAnyAttachOrderAndBuildsOneChainPerBranch) {
  for (std::vector<int> order : {std::vector<int>{0, 1, 2}, {2, 1, 0}, {1, 2, 0}, {2, 0, 1}}) {
    SpringChain chain(3, order);
    EXPECT_EQ(Listed(*chain.data),
              (std::vector<CSpringControl*>{chain.springs[0].Get(), chain.springs[1].Get(), chain.springs[2].Get()}));
    ASSERT_EQ(chain.data->GetChains().size(), 1u);
    const auto& root = chain.data->GetChains()[0];
    EXPECT_EQ(root.Control.Get(), chain.springs[0].Get());
    ASSERT_EQ(root.Children.size(), 1u);
    ASSERT_EQ(root.Children[0].Children.size(), 1u);
    EXPECT_EQ(root.Children[0].Children[0].Control.Get(), chain.springs[2].Get());
    EXPECT_EQ(chain.data->GetChainTimes(), std::vector<QVTime>{0});
  }

  // A second branch, and a control whose parent carries none, start roots.
  SpringChain chain(2);
  CPointer<CNode> side = scene_test::MakeNode(u"Side");
  ASSERT_EQ(chain.root->AttachChild(side.Get()), QV_OK);
  CPointer<CSpringControl> s(new CSpringControl);
  ASSERT_EQ(side->AddControl(s.Get()), QV_OK);
  ASSERT_EQ(s->SetSpringData(chain.data.Get()), QV_OK);
  EXPECT_EQ(chain.data->GetChains().size(), 2u);
  EXPECT_EQ(chain.data->GetChainTimes().size(), 2u);
  EXPECT_TRUE(chain.data->IsChainRoot(s.Get()));
  EXPECT_FALSE(chain.data->IsChainRoot(chain.springs[1].Get()));

  // The same data again answers 1; detaching leaves the list.
  EXPECT_EQ(s->SetSpringData(chain.data.Get()), QV_NOTHING);
  ASSERT_EQ(s->SetSpringData(nullptr), QV_OK);
  EXPECT_EQ(chain.data->GetControls().size(), 2u);
  EXPECT_EQ(s->SetSpringData(nullptr), QV_OK) << "a detached control only marks itself modified";

  // Removing a control that is not listed changes nothing.
  chain.data->SetModified(false);
  EXPECT_EQ(chain.data->RemoveControl(s.Get()), QV_OK);
  EXPECT_FALSE(chain.data->IsModified());
  EXPECT_EQ(chain.data->GetControls().size(), 2u);
}

TEST(SpringData, AControlThatGoesAwayLeavesTheList) {
  SpringChain chain(2);
  ASSERT_EQ(chain.bones[1]->RemoveControl(chain.springs[1].Get()), QV_OK);
  chain.springs[1].Reset();  // the last reference: the control is destroyed
  EXPECT_EQ(Listed(*chain.data), std::vector<CSpringControl*>{chain.springs[0].Get()});
  ASSERT_EQ(chain.data->GetChains().size(), 1u);
  EXPECT_TRUE(chain.data->GetChains()[0].Children.empty());
  // The chain step still runs over what is left.
  chain.springs.pop_back();
  chain.Update(0);
}

TEST(SpringControl, NewControlsCarryTheConverterParametersAndNoData) {
  CSpringControl c;
  const SpringParameters p = c.GetSpringParameters();
  EXPECT_FLOAT_EQ(p.Gravity, 0.4f);
  EXPECT_FLOAT_EQ(p.MaxLength, 250.0f);
  EXPECT_FLOAT_EQ(p.K, 2000.0f);
  EXPECT_EQ(p.nMoveActivity, 1);
  EXPECT_EQ(p.SpringType, ST_Position);
  EXPECT_FLOAT_EQ(c.MassRatio, 1.0f);
  EXPECT_EQ(c.Repeat, RT_CLAMP);
  EXPECT_EQ(c.SlaveMode, SM_CURRENT_WORLD);
  EXPECT_EQ(c.GetSpringData(), nullptr);
  CSpringData d;
  EXPECT_FLOAT_EQ(d.ActiveWeight, 0.0f);
  EXPECT_FALSE(d.Initial);
}

// The node's transform at weight 0, the simulated one at weight 1, and the
// blend of the two between.
TEST(SpringControl, BlendsTheNodesTransformWithTheSimulatedOne) {
  SpringChain chain(1);
  CNode& bone = *chain.bones[0];
  CSpringControl& spring = *chain.springs[0];
  bone.Local.Translate = V3(4, 0, 10);  // the animated pose; Basis stays at (0, 0, 10)
  const float half = std::sqrt(0.5f);
  bone.Local.Rotate = CQuaternion<float>(0, 0, half, half);  // 90 degrees about Z

  chain.data->ActiveWeight = 0.0f;
  chain.Update(0);
  EXPECT_EQ(bone.Local.Translate, V3(4, 0, 10)) << "weight 0: the node keeps its own transform";

  for (float w : {0.5f, 1.0f}) {
    SCOPED_TRACE(w);
    bone.Local.Translate = V3(4, 0, 10);
    bone.Local.Rotate = CQuaternion<float>(0, 0, half, half);
    chain.data->ActiveWeight = w;
    chain.Update(0);
    // The simulated transform is the basis (captured at time 0).
    EXPECT_NEAR(bone.Local.Translate.x, 4.0f * (1.0f - w), 1e-5f);
    EXPECT_NEAR(bone.Local.Translate.z, 10.0f, 1e-5f);
    CQuaternion<float> expected;
    CQuaternion<float>::Slerp(expected, w, CQuaternion<float>(0, 0, half, half), CQuaternion<float>::Identity());
    EXPECT_NEAR(bone.Local.Rotate.z, expected.z, 1e-5f);
    EXPECT_NEAR(bone.Local.Rotate.w, expected.w, 1e-5f);
    EXPECT_NEAR(bone.WorldMatrix.GetTranslation().x, 4.0f * (1.0f - w), 1e-5f);
    EXPECT_FLOAT_EQ(spring.BlendWeight, w);
  }
  // A node that is not playing keeps its own transform.
  bone.Local.Translate = V3(4, 0, 10);
  bone.PlayingUpdate = false;
  chain.Update(0);
  EXPECT_EQ(bone.Local.Translate, V3(4, 0, 10));
}

// With the continuous switch on, a position spring trails its moving target
// no farther than MaxLength and settles on it.
TEST(SpringControl, AChainStepsTowardsItsAnimatedPose) {
  SetContinuousSpringSimulation(true);
  SpringChain chain(2);
  for (auto& s : chain.springs) {
    SpringParameters p = s->GetSpringParameters();
    p.Gravity = 0.0f;
    p.MaxLength = 5.0f;
    s->SetSpringParameters(p);
  }
  chain.data->ActiveWeight = 1.0f;
  chain.Update(0);
  EXPECT_TRUE(chain.data->Initial);
  // The root moves 20 units along X at once; the bones lag and follow.
  chain.root->WorldMatrix.SetTranslation(V3(20, 0, 0));
  float first = 0.0f, last = 0.0f;
  for (QVTime t = 100; t <= 20000; t += 100) {
    chain.Update(t);
    const V3 target = V3(20, 0, 10);
    const float lag = (chain.springs[0]->vTarget - target).Length();
    EXPECT_LE(lag, 5.0f + 1e-3f) << "at " << t;
    if (t == 100) first = lag;
    last = lag;
  }
  EXPECT_GT(first, 4.0f);
  EXPECT_LT(last, 0.05f);
  EXPECT_NEAR(chain.bones[0]->WorldMatrix.GetTranslation().x, 20.0f, 0.05f);
  EXPECT_NEAR(chain.bones[1]->WorldMatrix.GetTranslation().x, 20.0f, 0.1f);
  EXPECT_NEAR(chain.bones[1]->WorldMatrix.GetTranslation().z, 20.0f, 0.1f);
  EXPECT_EQ(chain.data->GetChainTimes(), std::vector<QVTime>{20000});

  // The same time again steps nothing; an earlier time restarts.
  const V3 before = chain.springs[0]->vTarget;
  chain.Update(20000);
  EXPECT_EQ(chain.springs[0]->vTarget, before);
  chain.root->WorldMatrix.SetTranslation(V3(-30, 0, 0));
  chain.Update(100);
  EXPECT_EQ(chain.springs[0]->vTarget, V3(-30, 0, 10)) << "a restart puts the point on its target";
  SetContinuousSpringSimulation(false);

  // With the switch off every step restarts: the bone shows its pose.
  chain.root->WorldMatrix.SetTranslation(V3(7, 0, 0));
  chain.Update(5000);
  EXPECT_EQ(chain.springs[0]->vTarget, V3(7, 0, 10));
  EXPECT_NEAR(chain.bones[0]->WorldMatrix.GetTranslation().x, 7.0f, 1e-5f);
}

// Angle springs with the converter's parameters bend by gravity and have no
// speed at all; a mass ratio of 0 switches the step off.
TEST(SpringControl, AngleSpringsBendByGravityAndStopWithoutMass) {
  SpringChain chain(1);
  CSpringControl& spring = *chain.springs[0];
  SpringParameters p = spring.GetSpringParameters();
  p.SpringType = ST_Angle;
  p.Gravity = 0.0004f;  // bend factor Gravity * Mass = 1
  spring.SetSpringParameters(p);
  chain.bones[0]->Basis.Translate = chain.bones[0]->Local.Translate = V3(10, 0, 0);
  chain.data->ActiveWeight = 1.0f;
  chain.Update(0);
  // The rest direction (1, 0, 0) bent towards (1, 0, -1): 45 degrees down.
  const V3 world = chain.bones[0]->WorldMatrix.GetTranslation();
  EXPECT_NEAR(world.x, 10.0f * std::sqrt(0.5f), 1e-4f);
  EXPECT_NEAR(world.z, -10.0f * std::sqrt(0.5f), 1e-4f);

  SetContinuousSpringSimulation(true);
  for (QVTime t = 100; t <= 1000; t += 100) chain.Update(t);
  EXPECT_EQ(spring.vVelocity, V3()) << "MaxSpeed 0 clamps the velocity";
  // Without mass the step keeps the captured basis, unbent.
  spring.MassRatio = 0.0f;
  chain.Update(1100);
  EXPECT_EQ(spring.Simulated.Rotate, chain.bones[0]->Basis.Rotate);
  EXPECT_EQ(spring.Simulated.Translate, chain.bones[0]->Basis.Translate);
  EXPECT_EQ(chain.bones[0]->WorldMatrix.GetTranslation(), V3(10, 0, 0));
  SetContinuousSpringSimulation(false);
}

TEST(SpringControl, CopiesAndClones) {
  SpringChain chain(2);
  chain.springs[0]->SpringRatio = 0.5f;
  chain.springs[0]->BlendWeight = 0.25f;

  CPointer<CBase> plain;
  ASSERT_EQ(chain.springs[0]->Clone(plain), QV_OK);
  auto* c = ObjectCast<CSpringControl>(plain.Get());
  ASSERT_NE(c, nullptr);
  EXPECT_FLOAT_EQ(c->SpringRatio, 0.5f);
  EXPECT_FLOAT_EQ(c->BlendWeight, 0.25f);
  EXPECT_EQ(c->GetSpringData(), nullptr);

  CPointer<CSpringControl> target(new CSpringControl);
  CPointer<CSpringData> other(new CSpringData);
  ASSERT_EQ(target->SetSpringData(other.Get()), QV_OK);
  std::vector<CPointer<CBase>> displaced;
  ASSERT_EQ(chain.springs[0]->CopyTo(target.Get(), displaced), QV_OK);
  EXPECT_EQ(target->GetSpringData(), chain.data.Get());
  ASSERT_EQ(displaced.size(), 1u);
  EXPECT_EQ(displaced[0].Get(), other.Get());
  EXPECT_EQ(chain.data->GetControls().size(), 2u) << "no list changes";
  CPointer<CNode> node(new CNode);
  EXPECT_EQ(chain.springs[0]->CopyTo(node.Get(), displaced), QV_E_BAD_DATA);
  EXPECT_EQ(chain.springs[0]->CopyTo(nullptr, displaced), QV_E_BAD_DATA);
  other->RemoveControl(target.Get());

  // Through a map: the bones' controls and their shared data are cloned, and
  // the data's list follows the clones.
  CloneMap map;
  CPointer<CBase> rootClone;
  ASSERT_EQ(chain.root->CloneWithMap(rootClone, map, nullptr), QV_OK);
  ASSERT_EQ(CTelra::RemapReferencesInTree(ObjectCast<CTelra>(rootClone.Get()), map), QV_OK);
  auto* s0 = ObjectCast<CSpringControl>(map.at(chain.springs[0].Get()));
  auto* s1 = ObjectCast<CSpringControl>(map.at(chain.springs[1].Get()));
  ASSERT_NE(s0, nullptr);
  ASSERT_NE(s1, nullptr);
  ASSERT_NE(s0->GetSpringData(), nullptr);
  EXPECT_NE(s0->GetSpringData(), chain.data.Get());
  EXPECT_EQ(s0->GetSpringData(), s1->GetSpringData());
  EXPECT_EQ(Listed(*s0->GetSpringData()), (std::vector<CSpringControl*>{s0, s1}));
  EXPECT_EQ(s0->GetSpringData()->GetChains().size(), 1u);
}

// Saved with a character, the controls, their shared data and its
// spring-state channel come back with the same chains.
TEST(SpringControl, SavesAndLoadsWithItsSharedData) {
  scene_test::Creators();
  RegisterPhysicsClasses();
  ResetUniqueIDs(500);
  SpringChain chain(3);
  SpringParameters p;
  p.K = 1234.0f;
  p.SpringType = ST_Angle;
  chain.springs[1]->SetSpringParameters(p);
  chain.springs[1]->MassRatio = 0.75f;
  chain.data->ActiveWeight = 0.5f;
  chain.data->SetName(u"QV_BodySpring");
  CPointer<CSpringStateClipControl> channel(new CSpringStateClipControl);
  channel->SetName(u"SpringChannel");
  ASSERT_EQ(chain.data->AddControl(channel.Get()), QV_OK);

  const scene_test::Bytes first = scene_test::SaveRoot(chain.root.Get());
  ASSERT_FALSE(first.empty());
  CStream loaded;
  ResetUniqueIDs(500);
  ASSERT_EQ(scene_test::ReadStream(loaded, first), QV_OK);
  auto* root = ObjectCast<CNode>(loaded.GetRootNode(0));
  ASSERT_NE(root, nullptr);
  std::vector<CSpringControl*> springs;
  for (CSpatial* s = root->GetChild(0); s != nullptr; s = ObjectCast<CNode>(s)->GetChild(0)) {
    springs.push_back(ObjectCast<CSpringControl>(s->GetControl()));
    ASSERT_NE(springs.back(), nullptr);
    if (ObjectCast<CNode>(s)->GetChildCount() == 0) break;
  }
  ASSERT_EQ(springs.size(), 3u);
  CSpringData* data = springs[0]->GetSpringData();
  ASSERT_NE(data, nullptr);
  EXPECT_EQ(data->NameRef(), u"QV_BodySpring");
  EXPECT_FLOAT_EQ(data->ActiveWeight, 0.5f);
  EXPECT_FALSE(data->Initial);
  EXPECT_EQ(Listed(*data), springs);
  ASSERT_EQ(data->GetChains().size(), 1u);
  EXPECT_EQ(data->GetChains()[0].Children.size(), 1u);
  EXPECT_FLOAT_EQ(springs[1]->GetSpringParameters().K, 1234.0f);
  EXPECT_EQ(springs[1]->GetSpringParameters().SpringType, ST_Angle);
  EXPECT_FLOAT_EQ(springs[1]->MassRatio, 0.75f);
  auto* back = ObjectCast<CSpringStateClipControl>(data->GetControl());
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(back->NameRef(), u"SpringChannel");
  // Loaded objects take new ids in file order, so only the size is compared.
  EXPECT_EQ(scene_test::SaveRoot(root).size(), first.size());
}

// The control's own record after the transform-control record of a current
// stream (the object-record prefix left out, as the stream reads it).
B CurrentControlPart() {
  CPointer<CRTSControl> c(new CSpringControl);
  MemStream s(306);
  EXPECT_EQ(c->CRTSControl::Save(s.Stream, nullptr), QV_OK);
  control_test::Bytes bytes = s.Written();
  bytes.erase(bytes.begin(), bytes.begin() + 12);
  B b;
  b.v = bytes;
  return b;
}

B Params(float k) {
  B b;
  b.Floats({0.5f, 100.0f, k, 20.0f, 30.0f, 0.0f, 0.0f}).I32(1).I32(ST_Position);
  return b;
}

struct LoadedSpring {
  CPointer<CSpringControl> control{new CSpringControl};
  Result result = QV_OK;
  std::size_t queued = 0;
};

LoadedSpring LoadRecord(std::int32_t streamVersion, std::int32_t classVersion, const B& record) {
  LoadedSpring out;
  MemStream s(streamVersion, record.v);
  if (streamVersion > 301) s.Stream.SetClassVersion(&rtti::CSpringControl, classVersion);
  out.result = out.control->Load(s.Stream, *s.Link, nullptr);
  if (out.result == QV_OK) {
    EXPECT_TRUE(s.AtEnd());
  }
  out.queued = s.Link->PendingCount();
  return out;
}

// The ids that the transform-control part alone queues.
std::size_t BaseQueued(std::int32_t streamVersion, const B& part) {
  CPointer<CSpringControl> c(new CSpringControl);
  MemStream s(streamVersion, part.v);
  EXPECT_EQ(c->CRTSControl::Load(s.Stream, *s.Link, nullptr), QV_OK);
  return s.Link->PendingCount();
}

TEST(SpringControl, LoadsEveryRecordVersion) {
  // Current streams: 2.09 carries a wide string before the ratios.
  for (std::int32_t v : {208, 209, 210}) {
    SCOPED_TRACE(v);
    B r = CurrentControlPart();
    r.Append(Params(700.0f));
    if (v == 209) r.Wide(u"dropped");
    r.Floats({0.5f, 2.0f, 3.0f}).U64(0);
    const LoadedSpring l = LoadRecord(306, v, r);
    ASSERT_EQ(l.result, QV_OK);
    EXPECT_FLOAT_EQ(l.control->GetSpringParameters().K, 700.0f);
    EXPECT_FLOAT_EQ(l.control->SpringRatio, 0.5f);
    EXPECT_FLOAT_EQ(l.control->MassRatio, 3.0f);
    EXPECT_EQ(l.queued, BaseQueued(306, CurrentControlPart()) + 1);
  }

  // Older streams: ratios stored as percentages become factors, those of
  // class versions before 2.06 too (100 is 1).
  struct Case {
    std::int32_t version;
    B tail;
    float spring, damp, mass;
    std::size_t queued;
  };
  auto older = [](std::int32_t v) {
    B b = control_test::OlderTransformControlParts();
    b.U32(2).U32(static_cast<std::uint32_t>(v - 200));
    return b;
  };
  std::vector<Case> cases;
  {
    B t;  // 2.00: three dropped lists, one record, no ratios: all 100, mass from the weight 100
    t.U32(1).U32(9).U32(0).U32(2).U32(1).U32(2).U32(1).Append(Params(800.0f));
    cases.push_back({200, t, 1.0f, 1.0f, 1.0f, 0});
  }
  {
    B t;  // 2.03: one dropped list, two records (the first counts), spring and damp ratios
    t.U32(0).U32(2).Append(Params(800.0f)).Append(Params(1.0f)).Floats({50.0f, 25.0f});
    cases.push_back({203, t, 0.5f, 0.25f, -1.0f, 0});  // mass from the control's weight
  }
  {
    B t;  // 2.05: a dropped list of 8-byte values, all three ratios
    t.U32(1).U64(5).U32(1).Append(Params(800.0f)).Floats({200.0f, 100.0f, 50.0f});
    cases.push_back({205, t, 2.0f, 1.0f, 0.5f, 0});
  }
  {
    B t;  // 2.06: 8 dropped bytes, the record, the ratios, no data id
    t.U64(0).Append(Params(800.0f)).Floats({100.0f, 100.0f, 100.0f});
    cases.push_back({206, t, 1.0f, 1.0f, 1.0f, 0});
  }
  {
    B t;  // 2.07: the data id follows
    t.Append(Params(800.0f)).Floats({100.0f, 50.0f, 100.0f}).U64(0);
    cases.push_back({207, t, 1.0f, 0.5f, 1.0f, 1});
  }
  {
    B t;  // 2.08 keeps the ratios as stored
    t.Append(Params(800.0f)).Floats({1.0f, 0.5f, 2.0f}).U64(0);
    cases.push_back({208, t, 1.0f, 0.5f, 2.0f, 1});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.version);
    B r = older(c.version);
    r.Append(c.tail);
    const LoadedSpring l = LoadRecord(301, c.version, r);
    ASSERT_EQ(l.result, QV_OK);
    EXPECT_FLOAT_EQ(l.control->GetSpringParameters().K, 800.0f);
    EXPECT_FLOAT_EQ(l.control->SpringRatio, c.spring);
    EXPECT_FLOAT_EQ(l.control->DampRatio, c.damp);
    EXPECT_FLOAT_EQ(l.control->MassRatio, c.mass >= 0.0f ? c.mass : l.control->Weight * 0.01f);
    B part = control_test::OlderTransformControlParts();
    EXPECT_EQ(l.queued, BaseQueued(301, part) + c.queued);
    if (c.version < 206) {
      EXPECT_EQ(l.control->SlaveMode, SM_CURRENT_WORLD);
    }
  }

  // A list count larger than the record is refused before anything is made.
  B bad = older(205);
  bad.U32(0).U32(0x10000000);
  EXPECT_TRUE(Failed(LoadRecord(301, 205, bad).result));
}

}  // namespace
