// The per-frame solve of the IK solver control: what it answers without
// manager, core, mutex or when switched off, the solved pose written into
// the bones, the untouched pose without active effectors, and its stored
// layout.
#include "IkFixtures.h"
#include "qv/ik/IkSolverAccess.h"
#include "qv/ik/IkSolverControl.h"
#include "qv/object/InternalSettings.h"

using namespace iktest;

namespace {

// Stands for the effector container: writes one effector record when the
// manager evaluates its chain.
class KeyControl : public CControl {
 public:
  QVTime GetLastKeyTime() const override { return 0; }
  Result EvaluateRts(QVTime time) override {
    if (auto* m = ObjectCast<CIkMan>(GetControlledObject())) m->SetEffectorData(3, Record);
    return QV_OK;
  }
  CEffectorData Record;
};

struct Solving {
  Rig R;
  CPointer<CNode> Dummy{new CNode};
  CPointer<CIKSolverControl> Control{new CIKSolverControl};
  CPointer<KeyControl> Key{new KeyControl};
  Solving() {
    Dummy->SetName(u"IKSolverDummy");
    R.Nodes.Root->AttachChild(Dummy.Get());
    Dummy->AddControl(Control.Get());
    R.Man->AddControl(Key.Get());
    Control->SetIkMan(R.Man.Get());
    Control->SetBoneNodes(R.Nodes.Bones);
  }
  CNode* Wrist() { return R.Bone(11); }
};

TEST(IkSolverControl, AnswersWithoutWhatItNeeds) {
  {
    CPointer<CIKSolverControl> lone(new CIKSolverControl);
    CNode holder;
    holder.AddControl(lone.Get());
    EXPECT_EQ(lone->EvaluateRts(0), QV_E_INVALID_ARG);
    UpdateSets sets;
    EXPECT_EQ(lone->GatherInputs(sets, false), QV_NOTHING);
    holder.RemoveControl(lone.Get());
  }
  {
    Solving s;  // no core loaded
    EXPECT_EQ(s.Control->EvaluateRts(0), QV_CANCELLED);
    s.Control->Active = false;
    EXPECT_EQ(s.Control->EvaluateRts(0), QV_NOTHING);
  }
  {
    // A core handed out before any reload has no mutex yet.
    CHumanServer::SetCoreFactory([](const WString&, std::int32_t) { return CreateStorageCore(); });
    ASSERT_EQ(CHumanServer::Initialize(u"core", 0), QV_OK);
    Solving s;
    ASSERT_TRUE(s.R.Man->HasSolverCore());
    const CMatrix4<float> before = s.Wrist()->WorldMatrix;
    EXPECT_EQ(s.Control->EvaluateRts(0), QV_E_BAD_DATA);
    EXPECT_EQ(s.Wrist()->WorldMatrix, before);
    CHumanServer::Unload();
    CHumanServer::SetCoreFactory({});
  }
}

TEST(IkSolverControl, WritesTheSolvedPoseIntoTheBones) {
  Cores cores(1, [](const WString&, std::int32_t) { return CreateSolverCore(); });
  Solving s;
  ASSERT_EQ(s.R.Man->CreateSolverCharacter(), QV_OK);
  EXPECT_EQ(GetCharacterIkSolver(s.R.Nodes.Root.Get()), s.R.Man.Get()) << "found through the dummy";

  // Nothing active: no solve, the pose stays as it was.
  const CMatrix4<float> rest = s.Wrist()->WorldMatrix;
  ASSERT_EQ(s.Control->EvaluateRts(0), QV_OK);
  EXPECT_EQ(s.Wrist()->WorldMatrix, rest);

  const CVector3<float> target(40.0f, -25.0f, 115.0f);
  s.Key->Record.T = target;
  s.Key->Record.ActiveT = 1.0f;
  ASSERT_EQ(s.Control->EvaluateRts(0), QV_OK);
  EXPECT_LT((s.Wrist()->WorldMatrix.GetTranslation() - target).Length(), 0.17f);
  // The local transform agrees with the parent's world pose.
  CNode* fore = s.R.Bone(10);
  CVector3<float> local = s.Wrist()->WorldMatrix.GetTranslation();
  CMatrix4<float> inverse;
  ASSERT_TRUE(fore->WorldMatrix.Inverse(inverse));
  CVector3<float>::TransformCoord(local, inverse);
  EXPECT_NEAR((local - s.Wrist()->Local.Translate).Length(), 0.0f, 1e-3f);

  GetTelraInternalSettings().DisableHikUpdate = true;
  EXPECT_EQ(s.Control->EvaluateRts(0), QV_NOTHING);
  GetTelraInternalSettings().DisableHikUpdate = false;
}

TEST(IkSolverControl, StoredLayoutAndCopies) {
  Solving s;
  qvtest::ByteStream out;
  ASSERT_EQ(s.Control->Save(out, nullptr), QV_OK);
  EXPECT_EQ(s.Control->GetDiskSize(), out.Data.size());

  qvtest::ByteStream in(qvtest::Bytes(out.Data.begin() + 12, out.Data.end()));
  in.Objects[s.R.Man->GetNorqID()] = s.R.Man.Get();
  for (CNode* b : s.R.Nodes.Bones) in.Objects[b->GetNorqID()] = b;
  CLoadContext link;
  CPointer<CIKSolverControl> loaded(new CIKSolverControl);
  ASSERT_EQ(loaded->Load(in, link, nullptr), QV_OK);
  EXPECT_EQ(in.BytesLeft(), 0u);
  ASSERT_EQ(loaded->ResolveReferences(in, link), QV_OK);
  EXPECT_EQ(loaded->GetIkMan(), s.R.Man.Get());
  EXPECT_EQ(loaded->GetBoneNodes(), s.R.Nodes.Bones);

  CPointer<CBase> cloned;
  ASSERT_EQ(s.Control->Clone(cloned), QV_OK);
  auto* clone = ObjectCast<CIKSolverControl>(cloned.Get());
  ASSERT_NE(clone, nullptr);
  EXPECT_EQ(clone->GetIkMan(), nullptr);
  EXPECT_EQ(clone->GetBoneNodes(), s.R.Nodes.Bones);
  std::vector<CPointer<CBase>> replaced;
  CNode other;
  EXPECT_EQ(s.Control->CopyTo(&other, replaced), QV_E_BAD_DATA);
  EXPECT_EQ(clone->RemapReferences(CloneMap{}), QV_E_INVALID_ARG) << "every bone must be mapped";
}

}  // namespace
