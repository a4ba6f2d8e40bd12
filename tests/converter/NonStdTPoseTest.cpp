// The stored T-pose of an older character becomes its bones' rest pose: the
// meshes keep their world shape (skinned, rigid and morphed), the other
// bones keep their world poses at every key, and a listed bone's motion
// relative to its old rest carries over onto the T-pose.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "ConverterFixtures.h"
#include "qv/character/AvatarProfile.h"
#include "qv/character/BoneSkinControl.h"
#include "qv/character/CharacterData.h"
#include "qv/control/KeyframeControl.h"
#include "qv/converter/ConverterSteps.h"
#include "qv/facial/FacialClasses.h"
#include "qv/facial/MorphData.h"
#include "qv/facial/MorpherControl.h"
#include "qv/ik/IkSolverAccess.h"
#include "qv/ik/IkSolverControl.h"
#include "qv/scene/TriMesh.h"
#include "qv/scene/TriMeshData.h"

namespace QV::Convert {
namespace {

using test::Node;
using V3 = CVector3<float>;
using Vertices = std::vector<V3>;

constexpr std::uint32_t kKind = 0x01000200u;
const WString kLayer = u"Motion";

CTransform<float> Pose(const V3& axis, float angle, const V3& at) {
  CTransform<float> t = CTransform<float>::Identity();
  t.Rotate = CQuaternion<float>::MakeFromAxisAngle(axis, angle);
  t.Translate = at;
  return t;
}

CKeyframeControl* KeysOf(CNode* bone) {
  for (CControl* c = bone->GetControl(); c; c = c->GetNextControl())
    if (auto* k = ObjectCast<CKeyframeControl>(c); k && k->NameRef() == kLayer) return k;
  return nullptr;
}

// A character whose spine rests turned 0.3 about y and turns to 0.6 at 1200
// ticks, with a stored T-pose that stands the spine straight; a skinned
// body with a morph target over the spine and head, and a rigid badge on
// the spine.
struct TPoseCharacter {
  CPointer<CNode> Root;
  CNode *Bones, *Hips, *Spine, *Head, *Jaw;
  CTriMesh *Body, *Badge;
  CMorpherControl* Morpher = nullptr;
  CCharacterData* Data = nullptr;
  CPointer<CIkMan> Manager;

  TPoseCharacter() {
    RegisterFacialClasses();
    Root = Node(u"Character", kKind);
    Bones = Node(u"QV_BoneRoot", kKind, Root.Get()).Get();
    Hips = Node(u"QV_Hips", kKind, Bones).Get();
    Spine = Node(u"QV_Spine", kKind, Hips).Get();
    Head = Node(u"QV_Head", kKind, Spine).Get();
    Jaw = Node(u"QV_Jaw", kKind, Head).Get();
    const V3 y(0, 1, 0), x(1, 0, 0);
    struct Keys {
      CNode* Bone;
      CTransform<float> At0, At1200;
    } keys[] = {
        {Bones, CTransform<float>::Identity(), CTransform<float>::Identity()},
        {Hips, Pose(x, 0.5f, V3(1, 2, 95)), Pose(x, 0.2f, V3(1, 3, 95))},
        {Spine, Pose(y, 0.3f, V3(0, 0, 10)), Pose(y, 0.6f, V3(0, 0, 10))},
        {Head, Pose(x, 0.1f, V3(0, 0, 20)), Pose(x, -0.4f, V3(0, 0, 20))},
        {Jaw, Pose(x, 0.0f, V3(0, 2, 3)), Pose(x, 0.3f, V3(0, 2, 3))},
    };
    for (const Keys& k : keys) {
      CPointer<CKeyframeControl> motion(new CKeyframeControl);
      motion->SetName(kLayer);
      EXPECT_EQ(motion->SetKeyAt(0, k.At0, TT_LINEAR, 50.0f), QV_OK);
      EXPECT_EQ(motion->SetKeyAt(1200, k.At1200, TT_LINEAR, 50.0f), QV_OK);
      EXPECT_EQ(k.Bone->AddControl(motion.Get()), QV_OK);
      k.Bone->Basis = k.Bone->Local = k.At0;
    }
    CPointer<CAvatarProfile> avatar(new CAvatarProfile);
    avatar->SetHikMap({{u"QV_Hips", 1}, {u"QV_Head", 15}});
    Root->AddCustomData(avatar.Get());
    CPointer<CCharacterData> data(new CCharacterData);
    Root->AddCustomData(data.Get());
    Data = data.Get();
    EXPECT_EQ(Data->m_mpNonStdOriginalTPose.Insert(Spine, Pose(y, 0.0f, V3(0, 0, 10)), true), QV_OK);
    EXPECT_EQ(CreateCharacterIkMan(Manager, {Hips, Head}, {1, 15}), QV_OK);
    CPointer<CNode> dummy = Node(u"IKSolverDummy", kKind, Root.Get());
    CPointer<CIKSolverControl> solver(new CIKSolverControl);
    solver->SetIkMan(Manager.Get());
    dummy->AddControl(solver.Get());

    Badge = AddMesh(Spine, {{0, 0, 0}, {3, 0, 1}, {0, 2, 4}});
    CPointer<CKeyframeControl> follow(new CKeyframeControl);  // the world update reaches objects with a control
    Badge->AddControl(follow.Get());
    Body = AddMesh(Hips, {{0, 1, 8}, {2, 0, 14}, {0, -1, 25}});
    EXPECT_EQ(Root->UpdateWorld(0, 0, 0.0f, true, 0), QV_OK);
    CPointer<CMorpherControl> morpher(new CMorpherControl);
    CPointer<CMorphData> target(new CMorphData);
    CBuffer<V3> offsets;
    const V3 push[3] = {{0, 0, 0}, {1, 0, 0}, {0, 0, 2}};
    offsets.Assign(3, push);
    EXPECT_EQ(target->SetVertexOffsets(offsets), QV_OK);
    EXPECT_EQ(morpher->AddMorphTarget(target.Get()), QV_OK);
    EXPECT_EQ(Body->AddControl(morpher.Get()), QV_OK);
    Morpher = morpher.Get();
    CPointer<CBoneSkinControl> skin(new CBoneSkinControl);
    EXPECT_EQ(Body->AddControl(skin.Get()), QV_OK);
    // The body's vertices are kept in a bind space of their own, turned and
    // raised, so that the morph offsets must turn with the new bind pose.
    const CMatrix4<float> bindSpace = Pose(x, 0.5f, V3(0, 0, 3)).GetMatrix();
    EXPECT_EQ(skin->AddBone(Spine, Spine->WorldMatrix, bindSpace), QV_OK);
    EXPECT_EQ(skin->AddBone(Head, Head->WorldMatrix, bindSpace), QV_OK);
    skin->SkinWeightSet.push_back(CBoneSkinControl::WeightSet{{{1.0f}, {0}}, {{0.5f, 0.5f}, {0, 1}}, {{1.0f}, {1}}});
  }

  static CTriMesh* AddMesh(CNode* parent, std::initializer_list<V3> corners) {
    CPointer<CTriMesh> mesh(new CTriMesh);
    CPointer<CTriMeshData> data(new CTriMeshData);
    const Vertices v(corners);
    data->XYZ.Assign(v.size(), v.data());
    mesh->SetGeometryData(data.Get());
    parent->AttachChild(mesh.Get());
    return mesh.Get();
  }

  // The mesh's world vertices at the time, with the morph target at the
  // weight.
  Vertices WorldVertices(CTriMesh& mesh, QVTime t, float weight) {
    const float w[1] = {weight};
    Morpher->SetWeights(w, 1);
    EXPECT_EQ(Root->UpdateWorld(t, 0, 0.0f, true, WU_NO_DATA_PASS), QV_OK);
    EXPECT_TRUE(Succeeded(mesh.EvaluateData(t)));
    Morpher->SetWeights(w, 1);  // the data pass of a morpher without weight controls keeps them
    mesh.UpdateWorldXYZ(false);
    return Vertices(mesh.WorldXYZ.begin(), mesh.WorldXYZ.end());
  }
  std::vector<CMatrix4<float>> BoneWorlds(QVTime t) {
    EXPECT_EQ(Root->UpdateWorld(t, 0, 0.0f, true, WU_NO_DATA_PASS), QV_OK);
    return {Bones->WorldMatrix, Hips->WorldMatrix, Spine->WorldMatrix, Head->WorldMatrix, Jaw->WorldMatrix};
  }
};

void ExpectNear(const Vertices& is, const Vertices& was, const char* what) {
  ASSERT_EQ(is.size(), was.size()) << what;
  for (std::size_t v = 0; v < is.size(); ++v)
    for (int k = 0; k < 3; ++k) EXPECT_NEAR((&is[v].x)[k], (&was[v].x)[k], 1e-4f) << what << ", vertex " << v;
}

void ExpectNear(const CMatrix4<float>& is, const CMatrix4<float>& was, const char* what) {
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) EXPECT_NEAR(is.m[i][j], was.m[i][j], 1e-4f) << what << " [" << i << "][" << j << "]";
}

// The rotation angle about y of a transform that turns about y only.
float TurnAboutY(const CTransform<float>& t) { return 2.0f * std::atan2(t.Rotate.y, t.Rotate.w); }

TEST(NonStdTPose, TheStoredTPoseBecomesTheRestPoseAndTheMeshesKeepTheirWorldShape) {
  TPoseCharacter c;
  const Vertices bodyBefore = c.WorldVertices(*c.Body, 0, 0.0f), morphedBefore = c.WorldVertices(*c.Body, 0, 1.0f);
  const Vertices badgeBefore = c.WorldVertices(*c.Badge, 0, 0.0f);
  ASSERT_GT(std::fabs(morphedBefore[2].z - bodyBefore[2].z) + std::fabs(morphedBefore[2].y - bodyBefore[2].y), 1.0f)
      << "the morph target moves the body";
  const std::vector<CMatrix4<float>> at0 = c.BoneWorlds(0), at1200 = c.BoneWorlds(1200);

  ASSERT_TRUE(Succeeded(ApplyNonStdOriginalTPose(c.Root.Get()))) << "the solver answers 2 without its server";

  EXPECT_NEAR(TurnAboutY(c.Spine->Basis), 0.0f, 1e-4f) << "the spine rests straight";
  CTransform<float> key;
  ASSERT_EQ(KeysOf(c.Spine)->GetKeyTransform(1, key), QV_OK);
  EXPECT_NEAR(TurnAboutY(key), 0.3f, 1e-4f) << "the key's turn beyond the old rest carries over";
  EXPECT_NEAR(key.Translate.z, 10.0f, 1e-4f) << "translations are never corrected";

  // The meshes at the new rest pose: where they were.
  ExpectNear(c.WorldVertices(*c.Body, 0, 0.0f), bodyBefore, "skinned body");
  ExpectNear(c.WorldVertices(*c.Body, 0, 1.0f), morphedBefore, "morph target at full weight");
  ExpectNear(c.WorldVertices(*c.Badge, 0, 0.0f), badgeBefore, "rigid badge");

  // The bones other than the spine keep their world poses at every key.
  const std::vector<CMatrix4<float>> now0 = c.BoneWorlds(0), now1200 = c.BoneWorlds(1200);
  for (std::size_t b : {0u, 1u, 3u, 4u}) {
    ExpectNear(now0[b], at0[b], "bone at 0");
    ExpectNear(now1200[b], at1200[b], "bone at 1200");
  }
  EXPECT_EQ(c.Head->Inherited, 0x1C0u) << "the head stops inheriting scale";
  EXPECT_NE(c.Jaw->Inherited, 0x1C0u) << "what hangs below the head keeps its mask";
  EXPECT_EQ(c.Spine->Inherited, 0x1C0u);
  EXPECT_NE(c.Bones->Inherited, 0x1C0u) << "the bone root keeps its mask";

  // Nothing of the work is left on the character.
  for (CNode* bone : {c.Bones, c.Hips, c.Spine, c.Head})
    for (CControl* k = bone->GetControl(); k; k = k->GetNextControl()) {
      EXPECT_NE(k->GetName(), u"TPoseKeyframeControl");
      EXPECT_NE(k->GetName(), u"BasicKeyframeControl");
      EXPECT_NE(k->GetName(), u"DummyKeyframeControl");
    }
  EXPECT_TRUE(c.Data->m_mpNonStdOriginalTPose.empty());
  EXPECT_EQ(ApplyNonStdOriginalTPose(c.Root.Get()), QV_NOTHING) << "a second run finds the map empty";
}

// A stored T-pose equal to the rest gives the identity correction; without
// a head in the humanoid map every bone gets the mask.
TEST(NonStdTPose, AStoredTPoseEqualToTheRestChangesNoPose) {
  TPoseCharacter c;
  ASSERT_EQ(c.Data->m_mpNonStdOriginalTPose.Insert(c.Spine, c.Spine->Basis, true), QV_OK);
  ObjectCast<CAvatarProfile>(c.Root->GetCustomData())->SetHikMap({{u"QV_Hips", 1}});
  const std::vector<CMatrix4<float>> at1200 = c.BoneWorlds(1200);
  const Vertices bodyBefore = c.WorldVertices(*c.Body, 0, 0.0f);
  ASSERT_TRUE(Succeeded(ApplyNonStdOriginalTPose(c.Root.Get())));
  EXPECT_EQ(c.Jaw->Inherited, 0x1C0u) << "without a head every bone stops inheriting scale";
  const std::vector<CMatrix4<float>> now1200 = c.BoneWorlds(1200);
  for (std::size_t b = 0; b < at1200.size(); ++b) ExpectNear(now1200[b], at1200[b], "bone at 1200");
  ExpectNear(c.WorldVertices(*c.Body, 0, 0.0f), bodyBefore, "skinned body");
}

TEST(NonStdTPose, WithoutAStoredTPoseNothingChanges) {
  for (bool withData : {false, true}) {
    TPoseCharacter c;
    c.Data->m_mpNonStdOriginalTPose.clear();
    if (!withData) c.Root->RemoveCustomData(c.Data);
    const CTransform<float> basis = c.Spine->Basis;
    EXPECT_EQ(ApplyNonStdOriginalTPose(c.Root.Get()), QV_NOTHING) << withData;
    EXPECT_EQ(c.Spine->Basis.Rotate.y, basis.Rotate.y) << withData;
    std::size_t controls = 0;
    for (CControl* k = c.Spine->GetControl(); k; k = k->GetNextControl()) ++controls;
    EXPECT_EQ(controls, 1u) << "no marker is added";
  }
}

}  // namespace
}  // namespace QV::Convert
