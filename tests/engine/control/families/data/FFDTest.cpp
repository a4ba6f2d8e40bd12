// Lattice deformation: keyed lattice points, the weighted layer blend into
// the lattice, clips of lattice animations, the geometry deformer against
// the analytic bilinear map, and the stored records of every class.
#include <gtest/gtest.h>

#include <cmath>

#include "ControlTestSupport.h"
#include "SceneFixtures.h"
#include "qv/datacontrols/DataClipControl.h"
#include "qv/datacontrols/FFDControls.h"
#include "qv/scene/Node.h"
#include "qv/scene/TriMesh.h"
#include "qv/uniqueid/UniqueId.h"

namespace {

using namespace QV;
using control_test::B;
using control_test::CurrentDataControlParts;
using control_test::LoadRecord;
using control_test::SavedBody;
using control_test::MemStream;
using Key = CFFDDataControl::CFFDKey;
using WeightKey = CFFDDataLayerControl::CWeightKey;
using V3 = CVector3<float>;

// The corners of a 2 x 2 lattice in the order the weight rows address them:
// (0,0), (1,0), (0,1), (1,1), each moved by `d`.
FFDPoints Corners(float dx = 0.0f, float dz = 0.0f) {
  // Points are in lattice coordinates from 0 to 1, with index = column + 2 * row, x along the
  // columns and z along the rows. Corners(2, -1) moves point 3 from (1, 0, 1) to (3, 0, 0).
  return {V3(0 + dx, 0, 0 + dz), V3(1 + dx, 0, 0 + dz), V3(0 + dx, 0, 1 + dz), V3(1 + dx, 0, 1 + dz)};
}

// The transition type belongs to the stretch that ends at this key, so in a pair of keys the upper
// one decides how the values between them run.
Key MakeKey(QVTime t, FFDPoints points, std::int32_t type = TT_LINEAR) {
  Key k(t, std::move(points));
  k.TransitionType = type;
  return k;
}

void ExpectPoints(const FFDPoints& got, const FFDPoints& want, const char* what) {
  // The size check returns from this helper before the loop could index past the shorter list. It
  // does not stop the calling test, which runs on with the failure recorded.
  ASSERT_EQ(got.size(), want.size()) << what;
  for (std::size_t i = 0; i < got.size(); ++i) {
    EXPECT_FLOAT_EQ(got[i].x, want[i].x) << what << " point " << i;
    EXPECT_FLOAT_EQ(got[i].y, want[i].y) << what << " point " << i;
    EXPECT_FLOAT_EQ(got[i].z, want[i].z) << what << " point " << i;
  }
}

// A keyed control bound to a node (the evaluation needs a controlled object).
struct Keyed {
  CPointer<CNode> node{new CNode};
  CPointer<CFFDDataControl> control{new CFFDDataControl};
  // An empty list leaves a bound control without keys. That answers QV_NOTHING, while a control
  // with keys but no node answers QV_E_INVALID_ARG, so the two cases stay apart.
  explicit Keyed(std::initializer_list<Key> keys) {
    EXPECT_EQ(node->AddControl(control.Get()), QV_OK);
    for (const Key& k : keys) EXPECT_EQ(control->SetFFDKey(k), QV_OK);
  }
};

TEST(FFDDataControl, InterpolatesTheKeysAroundTheTime) {
  Keyed k({MakeKey(600, Corners()), MakeKey(1200, Corners(2.0f, -1.0f))});
  EXPECT_EQ(k.control->EvaluateData(0), QV_NOTHING) << "before the first key";
  EXPECT_TRUE(k.control->GetEvaluatedPoints().empty());
  // Time 900 is halfway from 600 to 1200, so the shift (2, -1) of the upper key counts by half and
  // gives (1, -0.5).
  ASSERT_EQ(k.control->EvaluateData(900), QV_OK);
  ExpectPoints(k.control->GetEvaluatedPoints(), Corners(1.0f, -0.5f), "half way");
  EXPECT_EQ(k.control->EvaluateData(100), QV_NOTHING);
  ExpectPoints(k.control->GetEvaluatedPoints(), Corners(1.0f, -0.5f), "before the first key the points stay");
  ASSERT_EQ(k.control->EvaluateData(600), QV_OK);
  ExpectPoints(k.control->GetEvaluatedPoints(), Corners(), "on the first key");
  ASSERT_EQ(k.control->EvaluateData(5000), QV_OK);
  ExpectPoints(k.control->GetEvaluatedPoints(), Corners(2.0f, -1.0f), "after the last key");
  EXPECT_EQ(k.control->GetLastKeyTime(), 1200);

  // A step on the upper key holds the lower key until the upper key's time,
  // after the last key the last key counts whatever its easing.
  Keyed step({MakeKey(0, Corners()), MakeKey(600, Corners(1.0f), TT_STEP)});
  ASSERT_EQ(step.control->EvaluateData(599), QV_OK);
  ExpectPoints(step.control->GetEvaluatedPoints(), Corners(), "step before the upper key");
  ASSERT_EQ(step.control->EvaluateData(600), QV_OK);
  ExpectPoints(step.control->GetEvaluatedPoints(), Corners(1.0f), "step on the upper key");
  ASSERT_EQ(step.control->EvaluateData(700), QV_OK);
  ExpectPoints(step.control->GetEvaluatedPoints(), Corners(1.0f), "step after the last key");

  // The control's speed scales the time.
  k.control->Frequency = 2.0f;
  // Time 450 at speed 2 becomes 900 and gives the same halfway points as before.
  ASSERT_EQ(k.control->EvaluateData(450), QV_OK);
  ExpectPoints(k.control->GetEvaluatedPoints(), Corners(1.0f, -0.5f), "at double speed");

  // An upper key with fewer points: the lower key's points hold past them.
  Keyed uneven({MakeKey(0, Corners()), MakeKey(100, {V3(2, 2, 2)})});
  // At 50 of 100 point 0 is halfway between (0,0,0) and (2,2,2), which is (1,1,1). Points 1 to 3
  // have no partner in the upper key and keep the lower key's values.
  ASSERT_EQ(uneven.control->EvaluateData(50), QV_OK);
  FFDPoints want = Corners();
  want[0] = V3(1, 1, 1);
  ExpectPoints(uneven.control->GetEvaluatedPoints(), want, "uneven keys");

  // Without keys, unbound or inactive nothing is produced.
  Keyed none({});
  EXPECT_EQ(none.control->EvaluateData(0), QV_NOTHING);
  CPointer<CFFDDataControl> unbound(new CFFDDataControl);
  ASSERT_EQ(unbound->SetFFDKey(MakeKey(0, Corners())), QV_OK);
  EXPECT_EQ(unbound->EvaluateData(0), QV_E_INVALID_ARG);
  k.control->Active = false;
  EXPECT_EQ(k.control->EvaluateData(900), QV_NOTHING);
}

// ---------------------------------------------------------------- lattice, layers, deformer

// A lattice object whose chain holds a layer control over keyed layers, and
// a 10 x 10 grid mesh deformed through bilinear weight rows.
struct Scene {
  CPointer<CFFDData> lattice{new CFFDData};
  CPointer<CFFDDataLayerControl> layers{new CFFDDataLayerControl};
  std::vector<CPointer<CFFDDataControl>> animations;
  CPointer<CTriMesh> mesh{new CTriMesh};
  CPointer<CFFDControl> deformer{new CFFDControl};
  static constexpr int kGrid = 10;

  // Wires the path the tests follow: keyed animations feed the layer control, which writes the
  // blend into the lattice, whose points the deformer turns into mesh vertices. The box spans x
  // from -2 to 2 and z from 1 to 3, so lattice point (1, 0, 1) stands for (2, 0, 3).
  Scene() {
    lattice->SetName(u"Lattice");
    lattice->Bounding.Min = V3(-2.0f, 0.0f, 1.0f);
    lattice->Bounding.Max = V3(2.0f, 0.0f, 3.0f);
    lattice->SetStoredPoints(Corners());
    EXPECT_EQ(lattice->AddControl(layers.Get()), QV_OK);
    // The layer control evaluates only with a key of its own.
    EXPECT_EQ(layers->SetFFDKey(MakeKey(0, Corners())), QV_OK);
    EXPECT_EQ(mesh->AllocateWorldXYZ(kGrid * kGrid), QV_OK);
    // The value -9 lies outside the lattice box on every axis, so a vertex that still holds it has
    // not been deformed.
    for (int i = 0; i < kGrid * kGrid; ++i) mesh->WorldXYZ[static_cast<std::size_t>(i)] = V3(-9, -9, -9);
    // Makes the deformer write the vertices within its own update. Without the flag the
    // deformation waits for the geometry's update, as a later test shows.
    mesh->ImmediateUpdateFlag = true;
    EXPECT_EQ(mesh->AddControl(deformer.Get()), QV_OK);
    deformer->SetFFDData(lattice.Get());
    for (int r = 0; r < kGrid; ++r)
      for (int c = 0; c < kGrid; ++c) {
        // Dividing by kGrid - 1 lets the last row and column reach exactly 1. The rows are pushed
        // in vertex order r * kGrid + c and their weights sum to 1: vertex 0 gets {1, 0, 0, 0} and
        // vertex 9 gets {0, 1, 0, 0}.
        const float u = static_cast<float>(c) / (kGrid - 1), v = static_cast<float>(r) / (kGrid - 1);
        deformer->VertexWeight.push_back({(1 - u) * (1 - v), u * (1 - v), (1 - u) * v, u * v});
      }
  }
  CFFDDataControl* AddLayer(std::initializer_list<Key> keys, float weight) {
    animations.emplace_back(new CFFDDataControl);
    for (const Key& k : keys) EXPECT_EQ(animations.back()->SetFFDKey(k), QV_OK);
    EXPECT_EQ(layers->InsertLayer(animations.back().Get()), QV_OK);
    // The weight goes to the layer at the last index of animations, which is right only while
    // animations and the control's layers have the same order. A test that inserts a layer by hand
    // has to add it to animations too.
    EXPECT_EQ(layers->SetLayerWeightKey(animations.size() - 1, WeightKey(0, weight)), QV_OK);
    return animations.back().Get();
  }
  Result Frame(QVTime t) {
    // The lattice goes first because the deformer reads its current points; in the other order the
    // mesh would lag a frame behind. The lattice answers QV_NOTHING on success, and QV_TRY lets
    // that pass.
    QV_TRY(lattice->UpdateData(t));
    return deformer->UpdateData(t);
  }
  // The bilinear map of the lattice's current corners at (u, v), in the
  // lattice box.
  V3 Expected(float u, float v) const {
    // Reads the lattice's current points, so it describes the frame only after Frame has run. The
    // sum is computed here in double precision, apart from the deformer's own weight rows.
    FFDPoints p;
    lattice->GetCurrentPoints(p);
    const V3 mn = lattice->Bounding.Min, mx = lattice->Bounding.Max;
    // Maps one lattice coordinate into the box: for x with the range -2 to 2, a coordinate of 1.5
    // gives 4 * 1.5 - 2 = 4. Coordinates outside 0 to 1 are carried beyond the box, not clamped.
    auto at = [&](int k, float V3::*axis, float lo, float hi) { return (hi - lo) * (p[static_cast<std::size_t>(k)].*axis) + lo; };
    const double w[4] = {(1.0 - u) * (1.0 - v), u * (1.0 - v), (1.0 - u) * v, double(u) * v};
    double x = 0, z = 0;
    for (int k = 0; k < 4; ++k) {
      x += w[k] * at(k, &V3::x, mn.x, mx.x);
      z += w[k] * at(k, &V3::z, mn.z, mx.z);
    }
    return V3(static_cast<float>(x), 0.0f, static_cast<float>(z));
  }
};

void ExpectGridFollowsLattice(const Scene& s, const CMatrix4<float>* parentInverse, const char* what) {
  for (int r = 0; r < Scene::kGrid; ++r)
    for (int c = 0; c < Scene::kGrid; ++c) {
      V3 want = s.Expected(static_cast<float>(c) / (Scene::kGrid - 1), static_cast<float>(r) / (Scene::kGrid - 1));
      // The weights of a grid row sum to 1, so taking the finished sum through the inverse equals
      // summing corners that were taken through it first. Rows with another sum would not allow
      // this shortcut.
      if (parentInverse != nullptr) want = parentInverse->TransformCoord(want);
      const V3 got = s.mesh->WorldXYZ[static_cast<std::size_t>(r * Scene::kGrid + c)];
      EXPECT_NEAR(got.x, want.x, 1e-4f) << what << " vertex " << r << "," << c;
      EXPECT_NEAR(got.y, want.y, 1e-4f) << what << " vertex " << r << "," << c;
      EXPECT_NEAR(got.z, want.z, 1e-4f) << what << " vertex " << r << "," << c;
    }
}

TEST(FFDDeformation, AGridFollowsAKeyedLatticeAsTheBilinearMap) {
  Scene s;
  // The far corner moves out over the animation, the near one in.
  FFDPoints end = Corners();
  // Opposite corners move by different amounts, so the map is not a plain shift. At 300, a quarter
  // of the way, point 3 stands at (1.125, 0, 1.0625) and point 0 at (0.0625, 0, -0.125).
  end[3] = V3(1.5f, 0.0f, 1.25f);
  end[0] = V3(0.25f, 0.0f, -0.5f);
  s.AddLayer({MakeKey(0, Corners()), MakeKey(1200, end)}, 1.0f);
  for (QVTime t : {0, 300, 1200}) {
    ASSERT_EQ(s.Frame(t), QV_OK) << t;
    FFDPoints current;
    s.lattice->GetCurrentPoints(current);
    ASSERT_EQ(current.size(), 4u);
    ExpectGridFollowsLattice(s, nullptr, "identity parent");
  }
  // A parent matrix: the sums are taken into its inverse.
  s.deformer->ParentLocal = CMatrix4<float>::Compose(CMatrix3<float>(), V3(5, 1, -2), V3(2, 2, 2));
  CMatrix4<float> inverse;
  // The test inverts the matrix itself and hands the result to the comparison, so the expected
  // positions do not depend on the inverse inside the deformer.
  ASSERT_TRUE(s.deformer->ParentLocal.Inverse(inverse));
  ASSERT_EQ(s.Frame(600), QV_OK);
  ExpectGridFollowsLattice(s, &inverse, "scaled and moved parent");

  // A singular parent deforms nothing.
  const V3 before = s.mesh->WorldXYZ[5];
  // A scale of 0 on y leaves the matrix without an inverse. The lattice still moves on from 600 to
  // 1200, so an unchanged vertex 5 shows that the deformer wrote nothing, although the frame
  // answers QV_OK.
  s.deformer->ParentLocal = CMatrix4<float>::Compose(CMatrix3<float>(), V3(0, 0, 0), V3(1, 0, 1));
  ASSERT_EQ(s.Frame(1200), QV_OK);
  EXPECT_EQ(s.mesh->WorldXYZ[5], before);
}

TEST(FFDDeformation, RowsAndWeightsBeyondWhatExistsAreLeftOut) {
  Scene s;
  s.AddLayer({MakeKey(0, Corners())}, 1.0f);
  // A row whose only weight is 1 at k yields point k; surplus weights past
  // the lattice and surplus rows past the vertices are not read.
  s.deformer->VertexWeight.assign(Scene::kGrid * Scene::kGrid + 5, {0.0f, 0.0f, 0.0f, 1.0f, 7.0f, 7.0f});
  // A row shorter than the lattice is allowed: the two missing weights add nothing, and the 1 at
  // index 1 picks corner (1, 0, 0), which the box maps to (2, 0, 1).
  s.deformer->VertexWeight[1] = {0.0f, 1.0f};
  ASSERT_EQ(s.Frame(0), QV_OK);
  // Weight 3 picks corner (1, 0, 1), so x = 4 * 1 - 2 = 2 and z = 2 * 1 + 1 = 3. Had the two
  // surplus weights of 7 been read, the result would be far off or the read would run past the
  // four points.
  EXPECT_EQ(s.mesh->WorldXYZ[0], V3(2.0f, 0.0f, 3.0f));
  EXPECT_EQ(s.mesh->WorldXYZ[1], V3(2.0f, 0.0f, 1.0f));
  // Fewer rows than vertices: the others keep their values.
  s.deformer->VertexWeight.resize(2);
  // The earlier frame had already moved this vertex, so it gets a fresh marker value before the
  // two remaining rows are applied.
  s.mesh->WorldXYZ[2] = V3(4, 4, 4);
  ASSERT_EQ(s.Frame(0), QV_OK);
  EXPECT_EQ(s.mesh->WorldXYZ[2], V3(4, 4, 4));
}

TEST(FFDDeformation, WhatTheGeometryDeformerAnswers) {
  Scene s;
  s.AddLayer({MakeKey(0, Corners())}, 1.0f);
  // QV_NOTHING here does not mean that the update was skipped: the blend has reached the current
  // points, and callers get it through GetCurrentPoints.
  ASSERT_EQ(s.lattice->UpdateData(0), QV_NOTHING) << "the lattice itself yields no value";
  struct Case {
    const char* what;
    void (*setup)(Scene&);
    Result answer;
    bool deforms;
  };
  // The answer and the effect are listed apart because they do not go together. Missing rows and
  // an empty lattice answer QV_OK without moving a vertex, while a missing lattice answers
  // QV_NOTHING. A soft body is left alone unless its cloth flag is set too.
  const Case cases[] = {
      {"shown", [](Scene&) {}, QV_OK, true},
      {"hidden", [](Scene& x) { x.mesh->IsHide = true; }, QV_NOTHING, false},
      {"inactive", [](Scene& x) { x.mesh->Active = false; }, QV_NOTHING, false},
      {"soft body", [](Scene& x) { x.mesh->SoftBodyFlag = true; }, QV_NOTHING, false},
      {"soft body with cloth", [](Scene& x) { x.mesh->SoftBodyFlag = x.mesh->ClothSimulating = true; }, QV_OK, true},
      {"no rows", [](Scene& x) { x.deformer->VertexWeight.clear(); }, QV_OK, false},
      {"empty lattice", [](Scene& x) { x.lattice->SetCurrentPoints({}); }, QV_OK, false},
      {"no lattice", [](Scene& x) { x.deformer->SetFFDData(nullptr); }, QV_NOTHING, false},
      {"inactive control", [](Scene& x) { x.deformer->Active = false; }, QV_NOTHING, false},
  };
  for (const Case& c : cases) {
    Scene x;
    x.AddLayer({MakeKey(0, Corners())}, 1.0f);
    ASSERT_EQ(x.lattice->UpdateData(0), QV_NOTHING);
    // The change comes after the lattice update on purpose of the empty lattice case: an update
    // that ran later would fill the current points again.
    c.setup(x);
    EXPECT_EQ(x.deformer->UpdateData(0), c.answer) << c.what;
    EXPECT_EQ(x.mesh->WorldXYZ[0] != V3(-9, -9, -9), c.deforms) << c.what;
  }
  // A queued deformation runs with the geometry's own update.
  s.mesh->ImmediateUpdateFlag = false;
  // With the flag off the deformer answers QV_OK but only queues its work, so vertex 0 keeps its
  // marker until UpdateWorldXYZ runs.
  ASSERT_EQ(s.deformer->UpdateData(0), QV_OK);
  EXPECT_EQ(s.mesh->WorldXYZ[0], V3(-9, -9, -9));
  s.mesh->UpdateWorldXYZ(true);
  EXPECT_FALSE(s.deformer->IsChangingAt(0));
  EXPECT_TRUE(s.mesh->IsDynamic);
  // A lattice that is gone reads as none: nothing is deformed.
  s.lattice.Reset();
  // The scene held the owning pointer and the deformer does not keep the lattice alive, so after
  // the reset the deformer must find null and not a destroyed object.
  EXPECT_EQ(s.deformer->GetFFDData(), nullptr);
  EXPECT_EQ(s.deformer->UpdateData(0), QV_NOTHING);
}

TEST(FFDDataLayerControl, BlendsItsLayersByTheirWeights) {
  Scene s;
  // Half of the unmoved corners plus half of the corners moved by (2, 4) gives a shift of (1, 2).
  s.AddLayer({MakeKey(0, Corners())}, 0.5f);
  s.AddLayer({MakeKey(0, Corners(2.0f, 4.0f))}, 0.5f);
  // A layer with an empty weight row takes no part.
  s.animations.emplace_back(new CFFDDataControl);
  // Its shift of 100 would show up in the blend at once if this layer counted. It is inserted
  // without AddLayer, so its weight row exists but holds no key.
  ASSERT_EQ(s.animations.back()->SetFFDKey(MakeKey(0, Corners(100.0f))), QV_OK);
  ASSERT_EQ(s.layers->InsertLayer(s.animations.back().Get()), QV_OK);
  ASSERT_EQ(s.layers->GetWeightRows().size(), 3u);
  ASSERT_EQ(s.lattice->UpdateData(0), QV_NOTHING);
  FFDPoints current;
  s.lattice->GetCurrentPoints(current);
  ExpectPoints(current, Corners(1.0f, 2.0f), "the average of two layers");

  // Weights are not normalised, follow their keys (the first key's weight
  // before it) and a layer with fewer points narrows the blend.
  ASSERT_EQ(s.layers->SetLayerWeightKey(1, WeightKey(600, 1.5f)), QV_OK);
  float w = 0.0f;
  EXPECT_EQ(s.layers->GetLayerWeight(1, -100, w), QV_OK);
  EXPECT_FLOAT_EQ(w, 0.5f);
  // Layer 1 now has weight 0.5 at 0 and 1.5 at 600, so 300 gives 1.0. Outside the keys the nearest
  // key's weight holds, with no extrapolation.
  EXPECT_EQ(s.layers->GetLayerWeight(1, 300, w), QV_OK);
  EXPECT_FLOAT_EQ(w, 1.0f);
  EXPECT_EQ(s.layers->GetLayerWeight(1, 9000, w), QV_OK);
  EXPECT_FLOAT_EQ(w, 1.5f);
  // An empty row sets the output to 0 and answers QV_NOTHING, whereas index 3 lies past the three
  // layers and is a range error.
  EXPECT_EQ(s.layers->GetLayerWeight(2, 0, w), QV_NOTHING);
  EXPECT_EQ(w, 0.0f);
  EXPECT_EQ(s.layers->GetLayerWeight(3, 0, w), QV_E_RANGE);
  // Only two points are common to the weighted layers now. With weights 0.5 and 1.5 at time 600,
  // point 0 is 0.5 * (0,0,0) + 1.5 * (2,0,4) = (3,0,6), and point 1 is 0.5 * (1,0,0) + 1.5 *
  // (3,0,4) = (5,0,6).
  s.animations[0]->Keys[0].ControlPoints.resize(2);
  ASSERT_EQ(s.lattice->UpdateData(600), QV_NOTHING);
  s.lattice->GetCurrentPoints(current);
  ExpectPoints(current, {V3(3.0f, 0, 6.0f), V3(5.0f, 0, 6.0f)}, "two common points");

  // Removing the first layer moves the later rows down.
  ASSERT_EQ(s.layers->RemoveLayer(s.animations[0].Get()), QV_OK);
  ASSERT_EQ(s.layers->GetWeightRows().size(), 2u);
  // Row 0 now has the two weight keys that belonged to layer 1, and row 1 is the empty row of the
  // last layer. If the rows did not move with the layers, weights would end up on the wrong
  // animation.
  EXPECT_EQ(s.layers->GetWeightRows()[0].size(), 2u);
  EXPECT_TRUE(s.layers->GetWeightRows()[1].empty());
  EXPECT_EQ(s.animations[0]->GetControlledObject(), nullptr);

  // Without keys of its own the layer control blends nothing new.
  s.layers->Keys.clear();
  // Emptying the lattice first tells a new write from old contents. The control evaluates nothing,
  // yet the update stores its kept result again, and the size is 2 because the last blend had two
  // points.
  s.lattice->SetCurrentPoints({});
  EXPECT_EQ(s.layers->EvaluateData(0), QV_NOTHING);
  ASSERT_EQ(s.lattice->UpdateData(0), QV_NOTHING);
  s.lattice->GetCurrentPoints(current);
  EXPECT_EQ(current.size(), 2u) << "the last blend is still stored";

  // The last key time is the layers' on this control's timeline.
  CPointer<CFFDDataLayerControl> timing(new CFFDDataLayerControl);
  CPointer<CFFDDataControl> fast(new CFFDDataControl);
  fast->Frequency = 2.0f;
  ASSERT_EQ(fast->SetFFDKey(MakeKey(1200, Corners())), QV_OK);
  ASSERT_EQ(timing->InsertLayer(fast.Get()), QV_OK);
  // The layer's last key at 1200 is reached at 1200 / 2 = 600 on the outer timeline, because the
  // layer runs at double speed.
  EXPECT_EQ(timing->GetLastKeyTime(), 600);
}

TEST(FFDDataLayerControl, CopiesMoveTheLayersAndWriteOnlyIntoALattice) {
  Scene s;
  s.AddLayer({MakeKey(0, Corners())}, 1.0f);
  CPointer<CFFDDataLayerControl> target(new CFFDDataLayerControl);
  std::vector<CPointer<CBase>> displaced;
  // Layers move together with their weight rows and get the target as their only parent, while the
  // source is left without layers.
  ASSERT_EQ(s.layers->CopyTo(target.Get(), displaced), QV_OK);
  EXPECT_EQ(s.layers->GetLayerCount(), 0u);
  ASSERT_EQ(target->GetLayerCount(), 1u);
  EXPECT_EQ(target->GetWeightRows().size(), 1u);
  EXPECT_EQ(target->Keys.size(), 1u);
  EXPECT_EQ(s.animations[0]->GetParentObjects(), std::vector<CControl*>{target.Get()});
  EXPECT_EQ(s.layers->CopyTo(s.lattice.Get(), displaced), QV_E_BAD_DATA);

  // Bound to something that is not a lattice, the blend goes nowhere.
  CPointer<CNode> node(new CNode);
  CPointer<CFFDDataLayerControl> elsewhere(new CFFDDataLayerControl);
  ASSERT_EQ(node->AddControl(elsewhere.Get()), QV_OK);
  ASSERT_EQ(elsewhere->SetFFDKey(MakeKey(0, Corners())), QV_OK);
  // Evaluating works on whatever object the control is bound to. Only ApplyData needs a lattice,
  // and on a plain node it answers QV_NOTHING without an error.
  ASSERT_EQ(elsewhere->UpdateData(0), QV_OK);
  EXPECT_EQ(elsewhere->ApplyData(), QV_NOTHING);
}

TEST(FFDDataClipControl, PlaysTheSourceOfTheClipInForce) {
  CPointer<CNode> node(new CNode);
  CPointer<CFFDDataClipControl> clip(new CFFDDataClipControl);
  ASSERT_EQ(node->AddControl(clip.Get()), QV_OK);
  ASSERT_EQ(clip->SetFFDKey(MakeKey(0, Corners())), QV_OK);  // a key of its own lets it play
  CPointer<CFFDDataControl> a(new CFFDDataControl), b(new CFFDDataControl);
  ASSERT_EQ(a->SetFFDKey(MakeKey(0, Corners())), QV_OK);
  ASSERT_EQ(a->SetFFDKey(MakeKey(600, Corners(1.0f))), QV_OK);
  ASSERT_EQ(b->SetFFDKey(MakeKey(0, Corners(0, 5.0f))), QV_OK);
  ASSERT_EQ(clip->InsertClip(a.Get(), false), QV_OK);
  ASSERT_EQ(clip->InsertClip(b.Get(), true), QV_OK);
  CPointer<CDataClipControl> stranger(new CDataClipControl);
  EXPECT_EQ(clip->InsertClip(stranger.Get(), false), QV_E_INVALID_ARG) << "only FFD controls are sources";
  CClipKey k;
  // The same key object is changed and stored three times: source 0 plays from 1000, source 1 from
  // 3000, and from 4000 on the key names a source that does not exist.
  k.Time = 1000;
  k.ClipID = 0;
  ASSERT_EQ(clip->SetClipKey(k), QV_OK);
  k.Time = 3000;
  k.ClipID = 1;
  ASSERT_EQ(clip->SetClipKey(k), QV_OK);
  k.Time = 4000;
  k.ClipID = 7;  // names no source
  ASSERT_EQ(clip->SetClipKey(k), QV_OK);

  EXPECT_EQ(clip->EvaluateData(500), QV_NOTHING) << "before the first clip";
  // Source time is 1300 - 1000 = 300, halfway between the source's keys at 0 and 600, so its shift
  // of 1 counts by half.
  ASSERT_EQ(clip->EvaluateData(1300), QV_OK);
  ExpectPoints(clip->GetEvaluatedPoints(), Corners(0.5f), "first clip, source time 300");
  ASSERT_EQ(clip->EvaluateData(3500), QV_OK);
  ExpectPoints(clip->GetEvaluatedPoints(), Corners(0, 5.0f), "second clip");
  // The answer is QV_NOTHING, but the evaluated points do change: they come from the control's own
  // key and no longer from the second clip.
  EXPECT_EQ(clip->EvaluateData(4500), QV_NOTHING) << "a clip without a source";
  ExpectPoints(clip->GetEvaluatedPoints(), Corners(), "its own key's points");
  EXPECT_EQ(clip->GetLastKeyTime(), 4000);

  // Without a key of its own the clip control stops before its clips.
  CPointer<CFFDDataClipControl> bare(new CFFDDataClipControl);
  ASSERT_EQ(node->AddControl(bare.Get()), QV_OK);
  EXPECT_EQ(bare->EvaluateData(1300), QV_NOTHING);

  // Copies move the sources; clones take the clip keys only.
  CPointer<CBase> shallow;
  ASSERT_EQ(clip->Clone(shallow), QV_OK);
  auto* copy = ObjectCast<CFFDDataClipControl>(shallow.Get());
  ASSERT_NE(copy, nullptr);
  EXPECT_TRUE(copy->Layers.empty());
  // Both base classes have a member called Keys, so the access must name the base: the clip keys
  // here, the lattice keys on the next line.
  EXPECT_EQ(copy->CClipBase<CClipKey>::Keys.size(), 3u);
  EXPECT_EQ(copy->CFFDDataControl::Keys.size(), 1u);
  CloneMap map;
  CPointer<CBase> deep;
  ASSERT_EQ(clip->CloneWithMap(deep, map, nullptr), QV_OK);
  EXPECT_EQ(ObjectCast<CFFDDataClipControl>(deep.Get())->Layers.size(), 2u);
  CPointer<CFFDDataClipControl> target(new CFFDDataClipControl);
  std::vector<CPointer<CBase>> displaced;
  ASSERT_EQ(clip->CopyTo(target.Get(), displaced), QV_OK);
  EXPECT_TRUE(clip->Layers.empty());
  EXPECT_EQ(target->Layers.size(), 2u);
  // The flags given to InsertClip, false for the first source and true for the second, travel with
  // the sources in the same order.
  EXPECT_EQ(target->ControlStatic, (std::vector<bool>{false, true}));
}

// ---------------------------------------------------------------- records

B TransitionKeyPart(QVTime t, std::int32_t type = TT_LINEAR, float strength = 50.0f) {
  // The base key is a version 1.1 chunk with the time, followed by a version 1.0 chunk with type
  // and strength: seven 4-byte values, 28 bytes in all.
  B b;
  b.U32(1).U32(1).I32(t).U32(1).U32(0).I32(type).F32(strength);
  return b;
}

B FFDKeyPart(QVTime t, const FFDPoints& points) {
  B b = TransitionKeyPart(t);
  // Adds a version chunk and the point count to the 28 bytes, which makes 40, then 12 bytes for
  // each point. A key with four points takes 88 bytes, the size checked below.
  b.U32(1).U32(0).U32(static_cast<std::uint32_t>(points.size()));
  for (const V3& p : points) b.F32(p.x).F32(p.y).F32(p.z);
  return b;
}

TEST(FFDRecords, KeyedLatticePoints) {
  B current = CurrentDataControlParts();
  current.U32(2).Append(FFDKeyPart(0, Corners())).Append(FFDKeyPart(600, {V3(1, 2, 3)}));
  CPointer<CFFDDataControl> c;
  ASSERT_EQ(LoadRecord(306, current, c), QV_OK);
  ASSERT_EQ(c->Keys.size(), 2u);
  ExpectPoints(c->Keys[0].ControlPoints, Corners(), "first key");
  EXPECT_EQ(c->Keys[1].Time, 600);
  EXPECT_EQ(c->Keys[0].GetDiskSize(), 40u + 48u);
  // The id start and the name have to match those in CurrentDataControlParts, since the saved body
  // contains them and is compared byte by byte.
  ResetUniqueIDs(41);
  CPointer<CFFDDataControl> fresh(new CFFDDataControl);
  fresh->SetName(u"F");
  fresh->Keys = c->Keys;
  EXPECT_EQ(SavedBody(*fresh), current.v);

  // The older form: the class chunk before the keys; a zero count keeps
  // the keys there are.
  B older = control_test::OlderDataControlParts();
  older.U32(1).U32(0).U32(1).Append(FFDKeyPart(60, Corners()));
  ASSERT_EQ(LoadRecord(301, older, c), QV_OK);
  ASSERT_EQ(c->Keys.size(), 1u);
  MemStream keep(306, B().U32(0).v);
  ASSERT_EQ(c->LoadOwnPart(keep.Stream, *keep.Link, 100, false), QV_OK);
  EXPECT_EQ(c->Keys.size(), 1u);

  // Newer class or key versions, and counts beyond the bytes, are refused.
  B newerClass = control_test::OlderDataControlParts();
  newerClass.U32(1).U32(1).U32(0);
  EXPECT_EQ(LoadRecord(301, newerClass, c), QV_E_TOO_NEW);
  // The base part is readable and only the key's own chunk claims version 1.1, so the refusal must
  // come from the check of that chunk.
  B newerKey = TransitionKeyPart(0);
  newerKey.U32(1).U32(1).U32(0);
  MemStream n(306, newerKey.v);
  Key k;
  EXPECT_EQ(k.Load(n.Stream), QV_E_TOO_NEW);
  B huge = CurrentDataControlParts();
  // The stream ends right after this count, so the load has to refuse it as bad data. The point
  // count in the next record is treated the same way, one level deeper.
  huge.U32(0x7FFFFFFF);
  EXPECT_EQ(LoadRecord(306, huge, c), QV_E_BAD_DATA);
  B hugePoints = CurrentDataControlParts();
  hugePoints.U32(1).Append(TransitionKeyPart(0)).U32(1).U32(0).U32(0x10000000);
  EXPECT_EQ(LoadRecord(306, hugePoints, c), QV_E_BAD_DATA);

  // Clones and copies take the keys, never the evaluated points.
  Keyed source({MakeKey(0, Corners())});
  // Evaluating first gives the source some points, otherwise the empty list in the clone would
  // prove nothing.
  ASSERT_EQ(source.control->EvaluateData(0), QV_OK);
  CPointer<CBase> clone;
  ASSERT_EQ(source.control->Clone(clone), QV_OK);
  auto* copy = ObjectCast<CFFDDataControl>(clone.Get());
  EXPECT_EQ(copy->Keys.size(), 1u);
  EXPECT_TRUE(copy->GetEvaluatedPoints().empty());
  std::vector<CPointer<CBase>> displaced;
  CPointer<CFFDData> other(new CFFDData);
  EXPECT_EQ(source.control->CopyTo(other.Get(), displaced), QV_E_BAD_DATA);
  EXPECT_EQ(source.control->CopyTo(nullptr, displaced), QV_E_BAD_DATA);
  CPointer<CFFDDataClipControl> derived(new CFFDDataClipControl);
  // A control derived from the source's class is a valid target and receives the lattice keys,
  // while the lattice and the null pointer above are refused.
  ASSERT_EQ(source.control->CopyTo(derived.Get(), displaced), QV_OK);
  EXPECT_EQ(derived->CFFDDataControl::Keys.size(), 1u);
}

TEST(FFDRecords, Lattice) {
  B own;
  // In order: radius, center, minimum, maximum, width 3 and height 4. The two points that follow
  // do not amount to 3 * 4, and the record still loads, so the size and the point list are
  // independent.
  own.F32(2.0f).Floats({0, 0, 2}).Floats({-1, 0, 1}).Floats({1, 0, 3}).I32(3).I32(4);
  B current = CurrentDataControlParts();
  current.Append(own).U32(2).Floats({0, 0, 0, 1, 0, 1});
  CPointer<CFFDData> d;
  ASSERT_EQ(LoadRecord(306, current, d), QV_OK);
  EXPECT_FLOAT_EQ(d->Bounding.Radius, 2.0f);
  EXPECT_EQ(d->Bounding.Min, V3(-1, 0, 1));
  EXPECT_EQ(d->Bounding.Max, V3(1, 0, 3));
  EXPECT_EQ(d->LatticeWidth, 3);
  EXPECT_EQ(d->LatticeHeight, 4);
  ExpectPoints(d->GetStoredPoints(), {V3(0, 0, 0), V3(1, 0, 1)}, "stored");
  ResetUniqueIDs(41);
  CPointer<CFFDData> fresh(new CFFDData);
  fresh->SetName(u"F");
  std::vector<CPointer<CBase>> displaced;
  ASSERT_EQ(d->CopyTo(fresh.Get(), displaced), QV_OK);
  EXPECT_EQ(SavedBody(*fresh), current.v);

  // Class version 1.0 ends after the lattice size; 1.1 holds the points.
  for (std::uint32_t minor : {0u, 1u}) {
    B older = control_test::OlderDataControlParts();
    older.U32(1).U32(minor).Append(own);
    if (minor == 1) older.U32(1).Floats({0.5f, 0, 0.5f});
    ASSERT_EQ(LoadRecord(301, older, d), QV_OK) << minor;
    // The minor version doubles as the expected number of points: 1.0 has no list and yields 0,
    // and 1.1 is written with one point.
    EXPECT_EQ(d->GetStoredPoints().size(), minor) << minor;
  }
  B newer = control_test::OlderDataControlParts();
  newer.U32(1).U32(2).Append(own);
  EXPECT_EQ(LoadRecord(301, newer, d), QV_E_TOO_NEW);

  // A fresh lattice: 2 x 2, empty, and it runs no control.
  CPointer<CFFDData> empty(new CFFDData);
  EXPECT_EQ(empty->LatticeWidth, 2);
  EXPECT_EQ(empty->LatticeHeight, 2);
  EXPECT_TRUE(empty->Bounding.IsEmpty());
  struct Counting : CFFDDataControl {
    Result EvaluateData(QVTime) override {
      ++Runs;
      return QV_OK;
    }
    int Runs = 0;
  };
  CPointer<Counting> probe(new Counting);
  ASSERT_EQ(empty->AddControl(probe.Get()), QV_OK);
  EXPECT_EQ(empty->UpdateData(0), QV_NOTHING);
  EXPECT_EQ(probe->Runs, 0);
  // The lattice runs its chain of controls only once it has stored points, which is why the
  // counter stays at 0 before this call and reaches 1 after it.
  empty->SetStoredPoints(Corners());
  EXPECT_EQ(empty->UpdateData(0), QV_NOTHING);
  EXPECT_EQ(probe->Runs, 1);

  // A clone keeps the stored points and starts without current ones; a box
  // without width maps every point to its min x.
  empty->SetCurrentPoints(Corners());
  empty->Bounding.Min = empty->Bounding.Max = V3(3, 0, 0);
  FFDPoints positions;
  empty->GetLatticePositions(positions);
  EXPECT_EQ(positions[3], V3(3, 0, 0));
  CPointer<CBase> clone;
  ASSERT_EQ(empty->Clone(clone), QV_OK);
  auto* copy = ObjectCast<CFFDData>(clone.Get());
  EXPECT_EQ(copy->GetStoredPoints().size(), 4u);
  FFDPoints none;
  copy->GetCurrentPoints(none);
  EXPECT_TRUE(none.empty());
}

TEST(FFDRecords, GeometryDeformer) {
  B own;
  own.U64(0);
  CMatrix4<float> m;
  m.m[3][0] = 5.0f;
  own.Value(m);
  // Two rows follow the lattice id and the matrix: one with two weights, and one with a count of 0
  // that must come back as an empty row and not be dropped.
  own.U32(2).U32(2).F32(0.25f).F32(0.75f).U32(0);
  B current = CurrentDataControlParts();
  current.Append(own);
  CPointer<CFFDControl> c;
  ASSERT_EQ(LoadRecord(306, current, c), QV_OK);
  ASSERT_EQ(c->VertexWeight.size(), 2u);
  EXPECT_EQ(c->VertexWeight[0], (std::vector<float>{0.25f, 0.75f}));
  EXPECT_TRUE(c->VertexWeight[1].empty());
  EXPECT_EQ(c->ParentLocal, m);
  ResetUniqueIDs(41);
  CPointer<CFFDControl> fresh(new CFFDControl);
  fresh->SetName(u"F");
  fresh->VertexWeight = c->VertexWeight;
  fresh->ParentLocal = m;
  EXPECT_EQ(SavedBody(*fresh), current.v);

  // The older form has the class chunk; a zero row count keeps the rows.
  B older = control_test::OlderDataControlParts();
  older.U32(1).U32(0).U64(0).Value(m).U32(0);
  // One row is put in place beforehand and the record is loaded into the same object, so a kept
  // row can be told from a cleared list.
  c->VertexWeight = {{1.0f}};
  MemStream s(301, older.v);
  ASSERT_EQ(c->Load(s.Stream, *s.Link, nullptr), QV_OK);
  EXPECT_EQ(c->VertexWeight.size(), 1u);

  // A truncated row ends the reading with its failure, even when a later
  // read would succeed.
  B truncated = CurrentDataControlParts();
  // The first row announces three weights but the data ends after one, and the second row is
  // absent entirely.
  truncated.U64(0).Value(m).U32(2).U32(3).F32(1.0f);
  EXPECT_NE(LoadRecord(306, truncated, c), QV_OK);
  B hugeRows = CurrentDataControlParts();
  hugeRows.U64(0).Value(m).U32(0x40000000);
  EXPECT_EQ(LoadRecord(306, hugeRows, c), QV_E_BAD_DATA);
}

TEST(FFDRecords, LayerAndClipControls) {
  // Layer control: the keyed part, the layer ids, then the weight rows.
  B layer = CurrentDataControlParts();
  layer.U32(0);                                          // no keys of its own
  layer.U32(2).U64(0).U64(0);                            // two empty layer slots
  // Row 0 has one weight key: the 28-byte transition part, 8 bytes of version and the 4-byte
  // weight make the 40 bytes checked below. The final 0 is the key count of the second row.
  layer.U32(2).U32(1).Append(TransitionKeyPart(30)).U32(1).U32(0).F32(0.5f).U32(0);
  CPointer<CFFDDataLayerControl> l;
  ASSERT_EQ(LoadRecord(306, layer, l), QV_OK);
  EXPECT_EQ(l->GetLayerCount(), 2u);
  ASSERT_EQ(l->GetWeightRows().size(), 2u);
  ASSERT_EQ(l->GetWeightRows()[0].size(), 1u);
  EXPECT_FLOAT_EQ(l->GetWeightRows()[0][0].Weight, 0.5f);
  EXPECT_EQ(l->GetWeightRows()[0][0].GetDiskSize(), 40u);
  B olderLayer = control_test::OlderDataControlParts();
  olderLayer.U32(1).U32(0).U32(0);  // the keyed part
  olderLayer.U32(1).U32(0).U32(0).U32(0);
  ASSERT_EQ(LoadRecord(301, olderLayer, l), QV_OK);
  B newerLayer = control_test::OlderDataControlParts();
  // The keyed part is a valid 1.0 here and the layer part that follows claims 1.1, so it is the
  // second version check that refuses the record.
  newerLayer.U32(1).U32(0).U32(0).U32(1).U32(1);
  EXPECT_EQ(LoadRecord(301, newerLayer, l), QV_E_TOO_NEW);

  // A layer control saved with a layer and read back in a scene stream.
  scene_test::Creators();
  RegisterDataControlClasses();
  ResetUniqueIDs(900);
  Scene s;
  s.AddLayer({MakeKey(0, Corners()), MakeKey(600, Corners(1.0f))}, 0.75f);
  CPointer<CNode> root(new CNode);
  ASSERT_EQ(root->AttachChild(s.mesh.Get()), QV_OK);
  // The lattice hangs on the root as a control and the mesh as a child, so both are saved with the
  // root. The deformer on the mesh merely refers to the lattice, and that reference has to be
  // resolved after loading.
  ASSERT_EQ(root->AddControl(s.lattice.Get()), QV_OK);
  const scene_test::Bytes bytes = scene_test::SaveRoot(root.Get());
  CStream in;
  ResetUniqueIDs(900);
  ASSERT_EQ(scene_test::ReadStream(in, bytes), QV_OK);
  auto* back = ObjectCast<CNode>(in.GetRootNode(0));
  ASSERT_NE(back, nullptr);
  auto* lattice = ObjectCast<CFFDData>(back->GetControl());
  ASSERT_NE(lattice, nullptr);
  auto* blend = ObjectCast<CFFDDataLayerControl>(lattice->GetControl());
  ASSERT_NE(blend, nullptr);
  ASSERT_EQ(blend->GetLayerCount(), 1u);
  EXPECT_EQ(blend->GetLayer(0)->Keys.size(), 2u);
  EXPECT_EQ(blend->GetLayer(0)->GetParentObjects(), std::vector<CControl*>{blend});
  ASSERT_EQ(back->GetChildCount(), 1u);
  auto* mesh = ObjectCast<CTriMesh>(back->GetChild(0));
  ASSERT_NE(mesh, nullptr);
  auto* deformer = ObjectCast<CFFDControl>(mesh->GetControl());
  ASSERT_NE(deformer, nullptr);
  EXPECT_EQ(deformer->GetFFDData(), lattice) << "the lattice reference is bound after the load";
  EXPECT_EQ(deformer->VertexWeight.size(), 100u);
  // Object ids follow the creation order, which a load changes; the
  // layout does not.
  EXPECT_EQ(scene_test::SaveRoot(back).size(), bytes.size());

  // A clone of the subtree points its deformer at the cloned lattice.
  CloneMap map;
  CPointer<CBase> cloned;
  ASSERT_EQ(back->CloneWithMap(cloned, map, nullptr), QV_OK);
  auto* clonedRoot = ObjectCast<CNode>(cloned.Get());
  ASSERT_NE(clonedRoot, nullptr);
  // Cloning fills the map from originals to clones, and this second step uses it to redirect
  // references across branches. It has to follow the cloning, when the map covers the whole
  // subtree.
  ASSERT_EQ(CTelra::RemapReferencesInTree(clonedRoot, map), QV_OK);
  auto* clonedDeformer = ObjectCast<CFFDControl>(ObjectCast<CTriMesh>(clonedRoot->GetChild(0))->GetControl());
  ASSERT_NE(clonedDeformer, nullptr);
  EXPECT_EQ(clonedDeformer->GetFFDData(), ObjectCast<CFFDData>(clonedRoot->GetControl()));
  // Relinking by name finds the lattice under another root.
  clonedDeformer->SetFFDData(lattice);
  // The deformer was just pointed back at the original lattice, so the relink has real work to do:
  // it finds the cloned lattice through the name both share.
  ASSERT_EQ(clonedDeformer->RelinkByName(clonedRoot), QV_OK);
  EXPECT_EQ(clonedDeformer->GetFFDData(), ObjectCast<CFFDData>(clonedRoot->GetControl()));
  EXPECT_EQ(clonedDeformer->RelinkByName(nullptr), QV_E_INVALID_ARG);

  // Clip control: the keyed part, the sources, the clip keys, the flags;
  // class version 1.0 had no flags (one false flag per source).
  CClipKey key;
  key.Time = 60;
  MemStream keyBytes(306);
  ASSERT_EQ(key.Save(keyBytes.Stream), QV_OK);
  B clip = CurrentDataControlParts();
  clip.U32(0).U32(1).U64(0).U32(1).Append(keyBytes.Written()).U32(1).U8(1);
  CPointer<CFFDDataClipControl> c;
  ASSERT_EQ(LoadRecord(306, clip, c), QV_OK);
  EXPECT_EQ(c->Layers.size(), 1u);
  ASSERT_EQ(c->CClipBase<CClipKey>::Keys.size(), 1u);
  EXPECT_EQ(c->CClipBase<CClipKey>::Keys[0].Time, 60);
  EXPECT_EQ(c->ControlStatic, std::vector<bool>{true});
  ResetUniqueIDs(41);
  CPointer<CFFDDataClipControl> fresh(new CFFDDataClipControl);
  fresh->SetName(u"F");
  // An empty slot is written as id 0, which matches the record above without creating a source
  // object.
  fresh->Layers.resize(1);
  fresh->CClipBase<CClipKey>::Keys = c->CClipBase<CClipKey>::Keys;
  fresh->ControlStatic = {true};
  EXPECT_EQ(SavedBody(*fresh), clip.v);
  for (std::uint32_t minor : {0u, 2u}) {
    B older = control_test::OlderDataControlParts();
    older.U32(1).U32(0).U32(0);  // the keyed part
    older.U32(1).U32(minor).U32(2).U64(0).U64(0).U32(0);
    // Version 1.0 ends after the clip keys, so both sources get a false flag. Version 1.2 stores
    // the flags, and the first one reads back as true.
    if (minor == 2) older.U32(2).U8(1).U8(0);
    ASSERT_EQ(LoadRecord(301, older, c), QV_OK) << minor;
    EXPECT_EQ(c->ControlStatic, (std::vector<bool>{minor == 2, false})) << minor;
  }
  B newerClip = control_test::OlderDataControlParts();
  newerClip.U32(1).U32(0).U32(0).U32(1).U32(3);
  EXPECT_EQ(LoadRecord(301, newerClip, c), QV_E_TOO_NEW);
}

TEST(FFDRecords, MemberTables) {
  struct Recorder : IMemberVisitor {
    std::vector<WString> names;
    void BeginGroup(const WString& title) override { names.push_back(u"[" + title + u"]"); }
    void BeginList(const WString& title, std::int32_t) override { names.push_back(u"<" + title + u">"); }
    void MemberUInt(const WString& name, std::uint32_t*, bool readOnly) override {
      names.push_back(name + (readOnly ? u" (ro)" : u""));
    }
    void MemberInt(const WString& name, std::int32_t*, bool) override { names.push_back(name); }
    void MemberFloat(const WString& name, float*, bool) override {
      // Nameless values are skipped, so the coordinates inside a point list or a weight row do not
      // crowd the recorded names.
      if (!name.empty()) names.push_back(name);
    }
    void MemberVector3(const WString& name, float*, bool) override {
      if (!name.empty()) names.push_back(name);
    }
    void MemberEnum(const WString& name, std::int32_t*, const WString*, std::int32_t, bool) override {
      names.push_back(name);
    }
    std::vector<WString> First(std::size_t n) const {
      // The count is capped at what was recorded, so a short member table makes the comparison
      // fail instead of reading past the end.
      return std::vector<WString>(names.begin(), names.begin() + static_cast<std::ptrdiff_t>(std::min(n, names.size())));
    }
  };
  Keyed k({MakeKey(0, Corners())});
  Recorder keyed;
  k.control->DescribeMembers(keyed);
  // Titles are compared letter by letter, including those that differ from the class name, such as
  // this one and the layer control's further down.
  EXPECT_EQ(keyed.First(9), (std::vector<WString>{u"[QVFFDDataControl Member]", u"LastIndex (ro)", u"[Control Keys]",
                                                  u"<FFD Key>", u"Time", u"<Control Points>", u"TransitionType",
                                                  u"TransitionStrength", u"[CControl Member]"}));
  CPointer<CFFDData> lattice(new CFFDData);
  Recorder lat;
  lattice->DescribeMembers(lat);
  EXPECT_EQ(lat.First(9), (std::vector<WString>{u"[CFFDData Member]", u"LastIndex (ro)", u"[Bounding]", u"Radius",
                                                u"Center", u"Min", u"Max", u"Lattice Width", u"Lattice Height"}));
  CPointer<CFFDControl> deformer(new CFFDControl);
  deformer->VertexWeight = {{1.0f}, {0.5f}};
  Recorder def;
  deformer->DescribeMembers(def);
  EXPECT_EQ(def.First(5), (std::vector<WString>{u"[CFFDControl Member]", u"<Parent Local>", u"<Vertex Weight>",
                                                u"<0>", u"<1>"}));
  Scene s;
  s.AddLayer({MakeKey(0, Corners())}, 1.0f);
  Recorder lay;
  s.layers->DescribeMembers(lay);
  EXPECT_EQ(lay.First(6), (std::vector<WString>{u"[CFFDLayerControl Member]", u"SharedLastIndex (ro)", u"Time",
                                                u"Weight", u"TransitionType", u"TransitionStrength"}));
  CPointer<CFFDDataClipControl> clip(new CFFDDataClipControl);
  Recorder cl;
  clip->DescribeMembers(cl);
  EXPECT_EQ(cl.First(3), (std::vector<WString>{u"[CFFDDataClipControl Member]", u"[CClip Member]", u"Update Type"}));
}

}  // namespace
