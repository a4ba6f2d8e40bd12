// Frames driven through the manager as the per-frame solve drives them: a
// wrist keyed to a target reaches it by the key frame, stays with the
// forward pose without a core, and evaluates the same after a save and a
// reload.
#include "IkFixtures.h"

using namespace iktest;

namespace {

const CVector3<float> kTarget(40.0f, -25.0f, 115.0f);  // within the left arm's reach

// The wrist's position at frames 0 to 60 with the key at frame 30.
std::vector<CVector3<float>> RunFrames(CIkMan& m, CNode* wrist) {
  std::vector<CVector3<float>> out;
  for (int f = 0; f <= 60; ++f) {
    CEffectorData e;
    e.T = kTarget;
    e.ActiveT = std::min(1.0f, f / 30.0f);
    m.PushBonesToSolver();
    m.UpdateEffectorsFromPose();
    m.SetEffectorData(3, e);
    m.ApplyEffectorsToSolver();
    const bool solved = m.SolveIfNeeded();
    m.NeedToSolve = false;
    out.push_back(solved ? m.GetSolvedBonePosition(11) : wrist->WorldMatrix.GetTranslation());
  }
  return out;
}

float Distance(const CVector3<float>& a, const CVector3<float>& b) { return (a - b).Length(); }

TEST(IkFrames, KeyedWristReachesItsTargetAndStaysInForwardPoseWithoutCore) {
  {
    Cores cores(1, [](const WString&, std::int32_t) { return CreateSolverCore(); });
    Rig rig;
    ASSERT_EQ(rig.Man->CreateSolverCharacter(), QV_OK);
    const auto frames = RunFrames(*rig.Man, rig.Bone(11));
    const CVector3<float> rest = rig.Bone(11)->WorldMatrix.GetTranslation();
    EXPECT_LT(Distance(frames[0], rest), 1e-3f);
    EXPECT_GT(Distance(frames[15], rest), 1.0f);
    EXPECT_GT(Distance(frames[15], kTarget), 1.0f) << "half way at half weight";
    for (int f = 30; f <= 60; ++f) EXPECT_LT(Distance(frames[f], kTarget), 0.17f) << f;
  }
  Rig rig;  // no core loaded
  EXPECT_FALSE(rig.Man->HasSolverCore());
  const auto frames = RunFrames(*rig.Man, rig.Bone(11));
  for (const auto& p : frames) EXPECT_EQ(p, rig.Bone(11)->WorldMatrix.GetTranslation());
}

TEST(IkFrames, SavedAndReloadedManagerEvaluatesTheSame) {
  Cores cores(1, [](const WString&, std::int32_t) { return CreateSolverCore(); });
  Rig rig;
  rig.Man->SetProperty(67, 150.0f);  // the left arm stops short of straight
  ASSERT_EQ(rig.Man->CreateSolverCharacter(), QV_OK);
  const auto before = RunFrames(*rig.Man, rig.Bone(11));

  qvtest::ByteStream out;
  ASSERT_EQ(rig.Man->Save(out, nullptr), QV_OK);
  qvtest::ByteStream in(qvtest::Bytes(out.Data.begin() + 12, out.Data.end()));
  for (CNode* bone : rig.Nodes.Bones) in.Objects[bone->GetNorqID()] = bone;
  CLoadContext link;
  CPointer<CIkMan> loaded(new CIkMan(2));
  ASSERT_EQ(loaded->Load(in, link, nullptr), QV_OK);
  ASSERT_EQ(loaded->ResolveReferences(in, link), QV_OK);
  ASSERT_TRUE(loaded->HasSolverCharacter()) << "made by the load";
  EXPECT_EQ(RunFrames(*loaded, rig.Bone(11)), before);
}

}  // namespace
