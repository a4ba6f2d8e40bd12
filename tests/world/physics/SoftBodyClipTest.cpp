// Soft-body clip control: the positions it produces over a timeline of clip
// keys (held frames, cross-fades, fades to and from the deformed mesh), the
// coverage flags it gives the mesh's deformers, the write into the mesh, and
// its record, copies and description.
#include <gtest/gtest.h>

#include <string>

#include "SceneFixtures.h"
#include "SoftBodyFixtures.h"
#include "qv/object/MemberVisitor.h"
#include "qv/physics/SoftBodyClipControl.h"
#include "qv/physics/SpringStateControls.h"
#include "qv/scene/Geometry.h"
#include "qv/uniqueid/UniqueId.h"

namespace {

using namespace QV;

// Plays clips on a small mesh whose layers are markers: in their output x tells which layer a
// position came from and y the time within its clip, so a blended position shows both the weight
// and the source frame. Rig ties mesh, clip control and two such layers together, Key puts clips
// on the timeline, and Check evaluates the control at given times. The later tests go on to the
// mesh, where evaluated positions arrive only once they are applied, and then send the control
// through a stream, clones and copies.
constexpr std::size_t kVertices = 3;

using soft_test::MarkerSoftControl;

// The deformed positions are all zero, so a blend with the mesh simply scales the marker: 5 from a
// layer of 10 means half weight. Clip ids are indices into the layers in the order they were
// added, 0 for the marker 10 and 1 for the marker 20.
struct Rig {
  CPointer<CGeometry> mesh{new CGeometry};
  CPointer<CPhysicsSoftClipControl> clip{new CPhysicsSoftClipControl};
  CPointer<MarkerSoftControl> a{new MarkerSoftControl(10.0f, kVertices)};
  CPointer<MarkerSoftControl> b{new MarkerSoftControl(20.0f, kVertices)};

  explicit Rig(bool skinned) {
    EXPECT_EQ(mesh->AllocateWorldXYZ(kVertices), QV_OK);  // deformed positions: all zero
    mesh->MarkWorldXYZUpdated(true);
    mesh->SkinFlag = skinned;
    EXPECT_EQ(mesh->AddControl(clip.Get()), QV_OK);
    EXPECT_EQ(clip->AddLayer(a.Get(), false), QV_OK);
    EXPECT_EQ(clip->AddLayer(b.Get(), false), QV_OK);
  }
  // The linear transition keeps blend weights in proportion to time, which lets the expected
  // values be worked out by hand.
  void Key(QVTime time, std::int32_t clip_id, QVTime length, QVTime range = 1200) {
    CClipKey k;
    k.Time = time;
    k.ClipID = clip_id;
    k.Length = length;
    k.TransitionRange = range;
    k.TransitionType = TT_LINEAR;
    EXPECT_EQ(clip->SetClipKey(k), QV_OK);
  }
};

struct Sample {
  QVTime t;
  bool data;
  float x;  // the marker blend; -1 when not checked
  float y;  // the source time in the blend; -1 when not checked
  std::int32_t coverage;
};

void Check(Rig& rig, const std::vector<Sample>& samples) {
  for (const Sample& s : samples) {
    SCOPED_TRACE(s.t);
    EXPECT_EQ(rig.clip->CoverageAt(s.t), s.coverage);
    // Any result that is not a failure will do, since a time without data is a normal outcome;
    // RealtimeData then tells whether there are positions.
    ASSERT_FALSE(Failed(rig.clip->EvaluateData(s.t)));
    ASSERT_EQ(rig.clip->RealtimeData, s.data);
    // Without data the positions are not looked at, so x and y of such a sample mean nothing.
    if (!s.data) continue;
    ASSERT_EQ(rig.clip->RealtimeXYZ.size(), kVertices);
    if (s.x >= 0) {
      EXPECT_NEAR(rig.clip->RealtimeXYZ[2].x, s.x, 1e-4f);
    }
    if (s.y >= 0) {
      // The tolerance is wider than for x because y holds times in the thousands, where floats are
      // coarser.
      EXPECT_NEAR(rig.clip->RealtimeXYZ[2].y, s.y, 1e-2f);
    }
  }
}

TEST(SoftBodyClipControl, PlaysItsClipsOverTheTimeline) {
  constexpr std::int32_t R = SOFT_COVERAGE_REPLACE, M = SOFT_COVERAGE_BLEND, N = SOFT_COVERAGE_NONE;
  {
    SCOPED_TRACE("unskinned: the first frame held before the first key, the last clip's end after it");
    Rig rig(false);
    // The clip runs from 6000 to 9000, so 7500 lies 1500 into it, and 20000 shows the last frame,
    // 3000.
    rig.Key(6000, 0, 3000);
    Check(rig, {{0, true, 10, 0, R}, {7500, true, 10, 1500, R}, {20000, true, 10, 3000, R}});
  }
  {
    SCOPED_TRACE("skinned: fading in from the deformed mesh before the first key");
    Rig rig(true);
    // The fade covers the 1200 before the key: it starts at 10800 with nothing to show and is half
    // done at 11400, giving 5. Coverage stays a blend even when the clip is at full weight,
    // because the mesh is skinned.
    rig.Key(12000, 0, 6000);
    Check(rig, {{10800, false, 0, 0, N}, {11400, true, 5, 0, M}, {12000, true, 10, 0, M}, {15000, true, 10, 3000, M}});
  }
  {
    SCOPED_TRACE("skinned: fading out to the deformed mesh after the last clip's end");
    Rig rig(true);
    // The clip ends at 6000 and fades until 7200. At 6600 both parts are halved: x from 10 to 5
    // and y from the last frame 6000 to 3000. The end of the window still has data, one step later
    // there is none.
    rig.Key(0, 0, 6000);
    Check(rig, {{3000, true, 10, 3000, M}, {6600, true, 5, 3000, M}, {7200, true, 0, -1, M}, {7201, false, 0, 0, N}});
  }
  {
    SCOPED_TRACE("two keys cross-fading from the first clip's end to the second clip's first frame");
    Rig rig(false);
    rig.Key(0, 0, 5400);
    // At 5700 the input is 1 - 300 / 2400 = 0.875, so x is 10 + 10 * 0.875 = 18.75.
    rig.Key(6000, 1, 6000);
    // The window is min(6000, 1200 + 1200): at 5400 the curve input is 0.75.
    Check(rig, {{0, true, 10, 0, R},
                {3000, true, 10, 3000, R},
                {5400, true, 17.5f, -1, R},
                {5700, true, 18.75f, -1, R},
                {6000, true, 20, 0, R}});
  }
  {
    SCOPED_TRACE("two keys far apart: fade out, nothing, fade in");
    Rig rig(true);
    rig.Key(0, 0, 1000);
    // The first clip fades out from 1000 to 2200 and the second fades in from 4800 to 6000, so
    // 3000 lies between the two windows. Coverage is still a blend there, although there is no
    // data.
    rig.Key(6000, 1, 6000);
    Check(rig, {{500, true, 10, 500, M},
                {1600, true, 5, 500, M},
                {2200, true, 0, -1, M},
                {3000, false, 0, 0, M},
                {5400, true, 10, 0, M},
                {6000, true, 20, 0, M}});
  }
  {
    SCOPED_TRACE("single frame to key: the window is the gap itself");
    Rig rig(false);
    rig.clip->UpdateType = SINGLE_FRAME_TO_KEY;
    rig.Key(0, 0, 5400);
    // The window runs from 5400 to 6000, so the blend starts at 0 where the first clip ends and
    // reaches half at 5700. With the default update type the same place already gives 17.5.
    rig.Key(6000, 1, 0);
    Check(rig, {{5400, true, 10, -1, R}, {5700, true, 15, -1, R}});
  }
  {
    SCOPED_TRACE("a key naming no layered control plays nothing");
    Rig rig(false);
    // Only the indices 0 and 1 exist. The coverage is the same as with a playable clip, so it does
    // not tell whether a layer was found.
    rig.Key(0, 5, 6000);
    Check(rig, {{3000, false, 0, 0, R}});
    // Index 0 is in range but its slot is now empty, which has to be treated like an index that
    // does not exist.
    rig.clip->Layers[0].Reset(nullptr);
    rig.Key(0, 0, 6000);
    Check(rig, {{3000, false, 0, 0, R}});
  }
}

TEST(SoftBodyClipControl, GivesNoBlendFromALayerOfAnotherSize) {
  Rig rig(true);
  // The layer now delivers two positions for a mesh of three, which cannot be mixed vertex by
  // vertex.
  rig.a->Count = kVertices - 1;
  rig.Key(12000, 0, 6000);
  ASSERT_EQ(rig.clip->EvaluateData(11400), QV_OK);
  EXPECT_FALSE(rig.clip->RealtimeData);
  // A whole frame copied from it does not reach the mesh either.
  ASSERT_EQ(rig.clip->EvaluateData(12000), QV_OK);
  ASSERT_TRUE(rig.clip->RealtimeData);
  // The call succeeds but writes nothing, as the two positions do not match the mesh's three.
  ASSERT_EQ(rig.clip->ApplyData(), QV_OK);
  EXPECT_EQ(rig.mesh->WorldXYZ[0].x, 0.0f);
}

TEST(SoftBodyClipControl, SetsTheDeformerFlagsAndWritesTheMesh) {
  {
    SCOPED_TRACE("no keys: no data, flags left alone");
    Rig rig(true);
    // Both flags are set beforehand, since only then can leaving them alone be told from clearing
    // them.
    rig.mesh->SoftBodyFlag = true;
    rig.mesh->SoftBodyClipFlag = true;
    EXPECT_EQ(rig.clip->EvaluateData(0), QV_NOTHING);
    EXPECT_EQ(rig.clip->EvaluateRts(0), QV_OK);
    EXPECT_TRUE(rig.mesh->SoftBodyFlag);
    EXPECT_TRUE(rig.mesh->SoftBodyClipFlag);
    EXPECT_EQ(rig.clip->GetLastKeyTime(), 0);
  }
  struct Row {
    bool skinned;
    QVTime t;
    bool driven, blending;
  };
  // The second row is the very start of the fade: there is no data yet, so SoftBodyFlag is off,
  // while SoftBodyClipFlag is already on. At 11400 both are on, and on the unskinned mesh only the
  // first.
  for (const Row& row : {Row{false, 0, true, false}, Row{true, 10800, false, true}, Row{true, 11400, true, true}}) {
    SCOPED_TRACE(row.t);
    Rig rig(row.skinned);
    rig.Key(12000, 0, 6000);
    ASSERT_EQ(rig.clip->EvaluateRts(row.t), QV_OK);
    EXPECT_EQ(rig.mesh->SoftBodyFlag, row.driven);
    EXPECT_EQ(rig.mesh->SoftBodyClipFlag, row.blending);
  }
  Rig rig(false);
  rig.Key(0, 1, 6000);
  // Turned off first to show that applying the positions asks for new normals.
  rig.mesh->ReCalculateNormal = false;
  ASSERT_EQ(rig.clip->UpdateData(3000), QV_OK);
  ASSERT_EQ(rig.clip->ApplyDataGuarded(), QV_OK);
  EXPECT_EQ(rig.mesh->WorldXYZ[1].x, 20.0f);
  EXPECT_EQ(rig.mesh->WorldXYZ[1].y, 3000.0f);
  EXPECT_TRUE(rig.mesh->ReCalculateNormal);
  EXPECT_TRUE(rig.mesh->IsWorldXYZUpdated());

  // Without a mesh there is nothing to play on.
  CPointer<CPhysicsSoftClipControl> lone(new CPhysicsSoftClipControl);
  CClipKey k;
  // A key is needed here: with an empty timeline the answer could be QV_NOTHING, and the missing
  // mesh would not be what decides.
  k.ClipID = 0;
  ASSERT_EQ(lone->SetClipKey(k), QV_OK);
  EXPECT_EQ(lone->EvaluateData(0), QV_E_INVALID_ARG);
  EXPECT_EQ(lone->EvaluateRts(0), QV_E_INVALID_ARG);
  // Inactive is tested before the mesh, so the same control now reports nothing to do instead of
  // an error.
  lone->Active = false;
  EXPECT_EQ(lone->EvaluateData(0), QV_NOTHING);
}

// Records the group titles and member labels of a description.
class Labels : public IMemberVisitor {
 public:
  std::vector<std::string> Calls;
  // Each character is cut down to one byte, which is enough for the plain ASCII labels compared
  // here.
  static std::string N(const WString& w) { return std::string(w.begin(), w.end()); }
  void BeginGroup(const WString& t) override { Calls.push_back("group " + N(t)); }
  void MemberEnum(const WString& n, std::int32_t*, const WString* names, std::int32_t count, bool) override {
    Calls.push_back("enum " + N(n) + " " + N(names[count - 1]));
  }
  void MemberObject(const WString& n, CBase*) override { Calls.push_back("object " + N(n)); }
};

TEST(SoftBodyClipControl, RecordCopiesAndDescription) {
  // The classes have to be registered before the stream is read, as reading creates the objects
  // from the classes it knows.
  scene_test::Creators();
  RegisterPhysicsClasses();
  ResetUniqueIDs(700);
  CPointer<CNode> root = scene_test::MakeNode(u"Root");
  CPointer<CNode> bone = scene_test::MakeNode(u"Bone");
  ASSERT_EQ(root->AttachChild(bone.Get()), QV_OK);
  CPointer<CTriMesh> mesh = scene_test::MakeMesh(scene_test::MakeCube(false).Get());
  ASSERT_EQ(root->AttachChild(mesh.Get()), QV_OK);
  CPointer<CPhysicsSoftClipControl> clip(new CPhysicsSoftClipControl);
  clip->Reference = bone.Get();
  clip->UpdateType = SINGLE_FRAME_TO_KEY;
  ASSERT_EQ(mesh->AddControl(clip.Get()), QV_OK);
  CPointer<CPhysicsSoftClipControl> nested(new CPhysicsSoftClipControl);
  ASSERT_EQ(clip->AddLayer(nested.Get(), true), QV_OK);
  clip->Layers.emplace_back(nullptr);  // a slot left empty
  // Layers and ControlStatic run in parallel, so a slot added by hand needs its flag as well;
  // AddLayer adds both.
  clip->ControlStatic.push_back(false);
  // The keys are set with the later one first, and the loaded control must have them in order of
  // time. Their ranges, 6600 and 600, tell them apart.
  for (QVTime t : {6000, 0}) {
    CClipKey k;
    k.Time = t;
    k.ClipID = 0;
    k.TransitionRange = 600 + t;
    ASSERT_EQ(clip->SetClipKey(k), QV_OK);
  }
  // The sum is 338: a fixed 160, 8 for each of two layers, 80 for each of two keys and 1 for each
  // of two flags.
  EXPECT_EQ(clip->GetMemorySize() - CPhysicsSoftBaseControl().GetMemorySize(), 160u + 8 * 2 + 80 * 2 + 2);

  const scene_test::Bytes bytes = scene_test::SaveRoot(root.Get());
  ASSERT_FALSE(bytes.empty());
  CStream in;
  ASSERT_EQ(scene_test::ReadStream(in, bytes), QV_OK);
  auto* back = ObjectCast<CNode>(in.GetRootNode(0));
  ASSERT_NE(back, nullptr);
  const WString meshName = u"Mesh";
  ObjectFilter byName;
  byName.Name = &meshName;
  CBase* meshBack = back->FindObject(byName);
  ASSERT_NE(meshBack, nullptr);
  auto* c = ObjectCast<CPhysicsSoftClipControl>(ObjectCast<CTelra>(meshBack)->GetControl());
  ASSERT_NE(c, nullptr);
  ASSERT_NE(c->Reference, nullptr);
  EXPECT_EQ(c->Reference->NameRef(), u"Bone");
  EXPECT_EQ(c->UpdateType, SINGLE_FRAME_TO_KEY);
  ASSERT_EQ(c->Layers.size(), 2u);
  EXPECT_NE(ObjectCast<CPhysicsSoftClipControl>(c->Layers[0].Get()), nullptr);
  // The empty slot keeps its place in the stream, so the clip ids in the keys go on naming the
  // same layers.
  EXPECT_EQ(c->Layers[1].Get(), nullptr);
  EXPECT_EQ(c->ControlStatic, (std::vector<bool>{true, false}));
  ASSERT_EQ(c->Keys.size(), 2u);
  EXPECT_EQ(c->Keys[0].Time, 0);
  EXPECT_EQ(c->Keys[1].TransitionRange, 6600);

  // A clone keeps the keys and the update type but plays nothing; a clone
  // through a map has its own layered controls.
  CPointer<CBase> shallow;
  ASSERT_EQ(c->Clone(shallow), QV_OK);
  auto* s = ObjectCast<CPhysicsSoftClipControl>(shallow.Get());
  ASSERT_NE(s, nullptr);
  EXPECT_TRUE(s->Layers.empty());
  EXPECT_EQ(s->Keys.size(), 2u);
  EXPECT_EQ(s->UpdateType, SINGLE_FRAME_TO_KEY);
  EXPECT_EQ(s->Reference, c->Reference);
  CloneMap map;
  CPointer<CBase> deep;
  ASSERT_EQ(c->CloneWithMap(deep, map, nullptr), QV_OK);
  auto* d = ObjectCast<CPhysicsSoftClipControl>(deep.Get());
  ASSERT_NE(d, nullptr);
  // The empty slot is not carried into this clone, so two slots become one. Here it was the last,
  // and the clip id 0 still names the same layer.
  ASSERT_EQ(d->Layers.size(), 1u);
  EXPECT_NE(d->Layers[0].Get(), c->Layers[0].Get());

  // Copying takes the reference and the clips, not the update type; another
  // kind of control is refused.
  CPointer<CPhysicsSoftClipControl> target(new CPhysicsSoftClipControl);
  std::vector<CPointer<CBase>> displaced;
  ASSERT_EQ(s->CopyTo(target.Get(), displaced), QV_OK);
  EXPECT_EQ(target->Reference, c->Reference);
  EXPECT_EQ(target->Keys.size(), 2u);
  EXPECT_EQ(target->UpdateType, NORMAL_CLIP);
  CPointer<CPhysicsSoftBaseControl> plain(new CPhysicsSoftBaseControl);
  // Even the direct base class is refused as a target, with QV_E_BAD_DATA where the physics body
  // answers QV_E_INVALID_ARG.
  EXPECT_EQ(c->CopyTo(plain.Get(), displaced), QV_E_BAD_DATA);
  CPointer<CSpringStateKeyControl> other(new CSpringStateKeyControl);
  EXPECT_EQ(c->CopyTo(other.Get(), displaced), QV_E_BAD_DATA);

  Labels labels;
  c->DescribeMembers(labels);
  // The groups and own members come in this order, the keys' members between them.
  const std::vector<std::string> expected = {"group CPhysicsSoftClipControl Member", "group CClip Member",
                                             "enum Update Type SINGLE_FRAME_TO_KEY", "group CClipBase Member",
                                             "group CPhysicsSoftBaseControl Member", "object Reference",
                                             "group Update Data", "group CDataControl Member"};
  // The position moves on only when the next expected entry turns up, so reaching the end proves
  // presence and order together. If it stops short, it points at the first entry not found.
  std::size_t at = 0;
  for (const std::string& call : labels.Calls)
    if (at < expected.size() && call == expected[at]) ++at;
  EXPECT_EQ(at, expected.size()) << "missing or out of order: " << (at < expected.size() ? expected[at] : "");
  // The loop above would accept other calls in front, so the first one is checked by itself.
  EXPECT_EQ(labels.Calls.front(), expected.front());
}

}  // namespace
