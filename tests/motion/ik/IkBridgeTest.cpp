// The manager's dialogue with its solver core: the calls that create a
// solver character, the axis conversions of poses, effectors, reach targets
// and floors, when a solve runs, and the core reload.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <fstream>
#include <sstream>

#include "IkFixtures.h"

using namespace iktest;

namespace {

// Checks what a manager asks of its solver core by recording the calls as text lines, with a
// storage core behind the recorder so that values can also be read back. A test loads the cores,
// sets up a manager with its bones and creates the solver character, and the log is cleared before
// the step of interest because the setup writes to it too. Find and the exact comparisons then
// look at the lines and their order. The reload test replaces the cores under living managers and
// follows which core, mutex and character each one ends up with.
std::vector<std::string> ReadLines(const std::string& path) {
  std::ifstream in(path);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Matches only at the start of a line, from index `from` on, and gives npos when no line fits.
std::size_t Find(const std::vector<std::string>& log, const std::string& prefix, std::size_t from = 0) {
  for (std::size_t i = from; i < log.size(); ++i)
    if (log[i].rfind(prefix, 0) == 0) return i;
  return std::string::npos;
}

TEST(IkBridge, CreatingASolverCharacterMakesTheRecordedCalls) {
  // Declared before the cores because their recorder keeps a reference to it, so it has to outlive
  // them.
  std::vector<std::string> log;
  Cores cores(1, Recording(log));
  Rig rig;
  log.clear();
  ASSERT_EQ(rig.Man->CreateSolverCharacter(), QV_OK);

  // The parts that the solver relies on, checked apart from the golden text.
  ASSERT_FALSE(log.empty());
  EXPECT_EQ(log[0],
            "CreateCharacter 1:1 2:1 3:1 4:1 5:1 6:1 7:1 8:1 9:7 10:1 11:1 12:7 13:1 14:1 15:1 16:1 17:1 18:1 19:1 "
            "20:1 21:1 22:1 23:1 24:1 49:1");
  std::size_t at = Find(log, "SetPropertyMode 127 1");
  ASSERT_NE(at, std::string::npos);
  for (std::uint32_t i = 0; i < kIkManPropertyCount; ++i) {
    // The space after the number is part of the prefix; without it property 5 would also accept a
    // line for 55.
    const std::string want = "SetPropertyValue " + std::to_string(IkPropertySolverNumber(i)) + " ";
    // The assertion evaluates ++at once, so each check moves exactly one line and any call in
    // between makes it fail.
    ASSERT_EQ(log[++at].rfind(want, 0), 0u) << i << ": " << log[at];
    // These eight properties also have a mode, sent right after the value and switched on only
    // when the value is above 0.
    if (i >= 37 && i <= 44) {
      const bool on = rig.Man->GetProperty(i) > 0.0f;
      EXPECT_EQ(log[++at], "SetPropertyMode " + std::to_string(IkPropertySolverNumber(i)) + (on ? " 1" : " 0"));
    }
  }
  const std::vector<std::string> tail = {"SetPropertyMode 3 1", "SetPropertyMode 4 1", "SetPropertyMode 5 1",
                                         "SetEffectorFlags 0x17FFF", "SetInverseJoint 0 0", "SetInverseJoint 1 0",
                                         "SetInverseJoint 2 0", "SetInverseJoint 3 0"};
  // These lines must follow the last property directly, as the index simply runs on.
  for (const std::string& line : tail) EXPECT_EQ(log[++at], line);

  const std::string golden = std::string(QV_TEST_SOURCE_DIR) + "/golden/create_solver_character.log";
  // A golden file that cannot be opened reads as no lines, so the comparison fails and does not
  // pass by accident.
  const std::vector<std::string> want = ReadLines(golden);
  // The differing log goes to the build folder for comparison; the golden file itself is not
  // overwritten.
  if (log != want) {
    std::ofstream out(std::string(QV_BINARY_DIR) + "/create_solver_character.log");
    for (const std::string& line : log) out << line << "\n";
  }
  EXPECT_EQ(log, want) << "the call log differs from " << golden << " (this run's log is in the build folder)";
}

TEST(IkBridge, CharactersAreMadeOnceAndReleasedInOrder) {
  std::vector<std::string> log;
  {
    // Runs before any core is loaded and in its own scope, so this manager is gone when the cores
    // arrive. A missing core gives a cancelled result, distinct from the invalid argument for a
    // manager without bones at the end.
    CPointer<CIkMan> none(new CIkMan(2));
    EXPECT_EQ(none->CreateSolverCharacter(), QV_CANCELLED) << "no core loaded";
  }
  Cores cores(1, Recording(log));
  Rig rig;
  EXPECT_EQ(rig.Man->CreateSolverCharacter(), QV_OK);
  log.clear();
  // A second creation is refused before anything reaches the core, which the empty log shows.
  EXPECT_EQ(rig.Man->CreateSolverCharacter(), QV_E_INVALID_ARG);
  EXPECT_TRUE(log.empty());
  EXPECT_TRUE(rig.Man->HasSolverCharacter());
  rig.Man->ReleaseSolverCharacter();
  // The whole log is compared, so the order is fixed: the character goes first and the three
  // states after it.
  EXPECT_EQ(log, (std::vector<std::string>{"DestroyCharacter", "DestroyCharacterState", "DestroyPropertyState",
                                           "DestroyEffectorState"}));
  EXPECT_FALSE(rig.Man->HasSolverCharacter());
  CPointer<CIkMan> empty(new CIkMan(2));
  EXPECT_EQ(empty->CreateSolverCharacter(), QV_E_INVALID_ARG);
}

TEST(IkBridge, AxisConversions) {
  std::vector<std::string> log;
  Cores cores(1, Recording(log));
  CNode a, b;
  CPointer<CIkMan> m(new CIkMan(2));
  CMatrix4<float> t;
  t.SetTranslation({1, 2, 3});
  ASSERT_EQ(m->SetBoneInfo({&a, &b}, {1, 11}, {t, CMatrix4<float>()}), QV_OK);
  log.clear();
  ASSERT_EQ(m->CreateSolverCharacter(), QV_OK);
  // The solver's axes are (x, z, -y), so (1,2,3) is sent as (1,3,-2). Entry 0 of the log is the
  // creation of the character.
  EXPECT_EQ(log[1], "SetBindTransform 1 (1, 3, -2)");
  // The solver reports the hips where the bind pose put them: read back in
  // character space.
  EXPECT_NEAR(m->EffectorTPosePositions[0].x, 1.0f, 1e-6f);
  EXPECT_NEAR(m->EffectorTPosePositions[0].y, 2.0f, 1e-6f);
  EXPECT_NEAR(m->EffectorTPosePositions[0].z, 3.0f, 1e-6f);
  EXPECT_EQ(m->EffectorTPosePositions[5], CVector3<float>()) << "an effector without bone";
  const CQuaternion<float> r = m->EffectorTPoseRotations[0];
  EXPECT_NEAR(std::fabs(r.w), 1.0f, 1e-6f) << "the identity comes back as the identity";

  CEffectorData e;
  e.T = {1, 2, 3};
  e.ActiveT = 0.5f;
  m->SetEffectorData(0, e);
  log.clear();
  m->ApplyEffectorsToSolver();
  // The effector's rotation is the identity, yet it is sent as a turn of -90 degrees about x:
  // -0.707107 is the sine of half that angle. The axis change applies to rotations as well as
  // positions.
  EXPECT_NE(std::find(log.begin(), log.end(), "SetEffectorTransform 0 (1, 3, -2) (-0.707107, 0, 0, 0.707107)"),
            log.end());
  EXPECT_NE(std::find(log.begin(), log.end(), "SetReachTranslation 0 0.5"), log.end());

  log.clear();
  m->SetContactFloor(2, {5, 6, 7});
  ASSERT_EQ(log.size(), 1u);
  float x = 0, y = 0, z = 0;
  // The numbers are parsed because y may carry a tiny rounding error, which an exact text
  // comparison would reject.
  ASSERT_EQ(std::sscanf(log[0].c_str(), "SetContactFloor 2 (%f, %f, %f)", &x, &y, &z), 3) << log[0];
  EXPECT_EQ(x, 5.0f);
  EXPECT_NEAR(y, 0.0f, 1e-6f) << "height 0, up to the rounding of the turn";
  // The plain conversion of (5,6,7) would be (5,7,-6); the floor keeps x and z of that, while its
  // height is sent as 0.
  EXPECT_EQ(z, -6.0f);
  // In axis mode 0 the same call sends nothing to the solver.
  m->AxisMode = 0;
  log.clear();
  m->SetContactFloor(2, {5, 6, 7});
  EXPECT_TRUE(log.empty());
}

TEST(IkBridge, BadWeightsAndTargetsNeverReachTheSolver) {
  std::vector<std::string> log;
  Cores cores(1, Recording(log));
  Rig rig;
  ASSERT_EQ(rig.Man->CreateSolverCharacter(), QV_OK);
  CEffectorData e;
  // Effector 3 has a good weight but an unusable target, so its reach must be sent as 0. Effector
  // 4 is the opposite case: a finite target with a NaN weight and an infinite pull, both of which
  // become 0.
  e.T = {1, 2, std::nanf("")};
  e.ActiveT = 1.0f;
  rig.Man->SetEffectorData(3, e);
  e.T = {1, 2, 3};
  e.ActiveT = std::nanf("");
  e.Pull = std::numeric_limits<float>::infinity();
  rig.Man->SetEffectorData(4, e);
  // Cleared beforehand so that the last check can show that rejected input does not ask for a
  // solve either.
  rig.Man->NeedToSolve = false;
  log.clear();
  rig.Man->ApplyEffectorsToSolver();
  EXPECT_NE(std::find(log.begin(), log.end(), "SetReachTranslation 3 0"), log.end());
  EXPECT_NE(std::find(log.begin(), log.end(), "SetReachTranslation 4 0"), log.end());
  EXPECT_NE(std::find(log.begin(), log.end(), "SetPull 4 0"), log.end());
  // Searches every line, so a NaN passed on in some call other than the three named above is found
  // too.
  for (const std::string& line : log) EXPECT_EQ(line.find("nan"), std::string::npos) << line;
  EXPECT_FALSE(rig.Man->NeedToSolve);
}

TEST(IkBridge, SolveRunsWhenNeededOrForcedByContacts) {
  std::vector<std::string> log;
  Cores cores(1, Recording(log));
  Rig rig;
  ASSERT_EQ(rig.Man->CreateSolverCharacter(), QV_OK);
  // Compares whole lines, so a SolveFromSource entry would not be counted.
  auto solves = [&] { return std::count(log.begin(), log.end(), "Solve"); };
  rig.Man->NeedToSolve = false;
  EXPECT_FALSE(rig.Man->SolveIfNeeded());
  EXPECT_EQ(solves(), 0);
  // Hand contact forces a solve even though NeedToSolve is false.
  rig.Man->SetSolverHandContact(true);
  EXPECT_TRUE(rig.Man->SolveIfNeeded());
  EXPECT_EQ(solves(), 1);
  // Contact is switched off again so that the flag alone is the reason for the second solve.
  rig.Man->SetSolverHandContact(false);
  rig.Man->NeedToSolve = true;
  EXPECT_TRUE(rig.Man->SolveIfNeeded());
  EXPECT_EQ(solves(), 2);
}

TEST(IkBridge, ReachTakesTheChosenAxes) {
  Cores cores;
  Rig rig;
  ASSERT_EQ(rig.Man->CreateSolverCharacter(), QV_OK);
  CVector3<float> wrist;
  CQuaternion<float> q;
  // The position before any reach, which the axes that are not chosen must keep.
  rig.Man->GetSolverEffector(3, wrist, q);
  // ReachProperty is a bit set: 1 selects x alone, so y and z stay at the wrist's values, and 7 =
  // 1 + 2 + 4 selects all three.
  for (std::uint32_t axes : {1u, 7u}) {
    CReachData r;
    r.Translate = {1, 2, 3};
    r.TranslateActive = 1.0f;
    r.ReachProperty = axes;
    ASSERT_EQ(rig.Man->SetReachData(3, r), QV_OK);
    rig.Man->ApplyReachToSolver(3, r);
    CVector3<float> pushed;
    rig.Man->GetSolverEffector(3, pushed, q);
    EXPECT_NEAR(pushed.x, 1.0f, 1e-4f);
    EXPECT_NEAR(pushed.y, axes == 7 ? 2.0f : wrist.y, 1e-4f);
    EXPECT_NEAR(pushed.z, axes == 7 ? 3.0f : wrist.z, 1e-4f);
    // Puts the effectors back to the pose, so the second round does not start from the position
    // pushed in the first.
    rig.Man->UpdateEffectorsFromPose();
  }
}

// The retargeting's four operations: each reaches the solver only while
// the manager has a live solver, and then as the bridge call it names.
TEST(IkBridge, RetargetOperationsNeedALiveSolver) {
  std::vector<std::string> log;
  Cores cores(1, Recording(log));
  Rig source, target;
  // A recognizable value for the output: if it is still there bit for bit, the read wrote nothing.
  const CMatrix4<float> marker = CMatrix4<float>::Compose(CMatrix3<float>::Identity(), {7, 8, 9}, {1, 1, 1});
  // Runs all four operations. The retarget always goes from source to target, so it covers a
  // missing solver on both sides in the first call and on the target alone in the second.
  auto untouched = [&](CIkMan& man) {
    log.clear();
    man.SetSolverStateFlag(kSolverFootContact, true);
    // Without a solver this still reports success; only the log tells that nothing was sent.
    EXPECT_EQ(man.SetInputFromBones(), QV_OK);
    source.Man->RetargetStateTo(*target.Man);
    CMatrix4<float> out = marker;
    man.GetHikNodeWorldMatrix(1, out);
    EXPECT_EQ(std::memcmp(&out, &marker, sizeof out), 0) << "the output stays as it was";
    EXPECT_EQ(Find(log, "SetPropertyMode"), std::string::npos);
    EXPECT_EQ(Find(log, "SolveFromSource"), std::string::npos);
    EXPECT_EQ(Find(log, "GetNodeTransform"), std::string::npos);
  };
  EXPECT_FALSE(source.Man->HasLiveSolver());
  untouched(*source.Man);
  ASSERT_EQ(source.Man->CreateSolverCharacter(), QV_OK);
  EXPECT_TRUE(source.Man->HasLiveSolver());
  untouched(*target.Man);  // the other side still has none
  ASSERT_EQ(target.Man->CreateSolverCharacter(), QV_OK);

  log.clear();
  // Four contact switches and two numbers that are not among them. Hand contact is turned off
  // while the others are turned on, so both values appear in the log.
  for (std::int32_t n : {kSolverFootContact, kSolverFootContactAux, kSolverHandContact, kSolverHandContactAux, 56, 127})
    target.Man->SetSolverStateFlag(n, n != kSolverHandContact);
  EXPECT_EQ(log, (std::vector<std::string>{"SetPropertyMode 55 1", "SetPropertyMode 73 1", "SetPropertyMode 62 0",
                                           "SetPropertyMode 70 1"}))
      << "other numbers are no solver-state switches";

  log.clear();
  ASSERT_EQ(source.Man->SetInputFromBones(), QV_OK);
  EXPECT_EQ(std::count_if(log.begin(), log.end(), [](const std::string& l) { return l.rfind("SetNodeTransform", 0) == 0; }),
            static_cast<std::ptrdiff_t>(source.Man->GetBones().size()));
  source.Man->RetargetStateTo(*target.Man);
  EXPECT_NE(Find(log, "SolveFromSource"), std::string::npos);
  CMatrix4<float> viaBridge, viaRetarget = marker;
  // Both ways of reading a solved bone must agree to the bit. viaRetarget starts as the marker, so
  // a read that did nothing would show.
  target.Man->GetSolvedBoneMatrix(1, viaBridge);
  target.Man->GetHikNodeWorldMatrix(1, viaRetarget);
  EXPECT_EQ(std::memcmp(&viaBridge, &viaRetarget, sizeof viaBridge), 0);

  // Poses of their own take the same path and leave the managers' poses alone.
  const CIkSolverPose sourcePose(*source.Man), targetPose(*target.Man);
  ASSERT_NE(sourcePose.Get(), nullptr);
  // The source's T-pose with each bone moved by 5 along x, a pure shift that is easy to recognize
  // in the target.
  std::vector<CMatrix4<float>> world(source.Man->GetBones().size());
  for (std::size_t i = 0; i < world.size(); ++i)
    world[i] = CMatrix4<float>::Compose(CMatrix3<float>::Identity(),
                                        source.Man->GetTPoses()[i].GetTranslation() + CVector3<float>(5, 0, 0), {1, 1, 1});
  ASSERT_EQ(source.Man->SetInputFromWorld(sourcePose.Get(), world), QV_OK);
  source.Man->RetargetStateTo(sourcePose.Get(), *target.Man, targetPose.Get());
  const std::vector<std::int32_t>& ids = target.Man->GetHikIds();
  std::vector<CMatrix4<float>> moved(ids.size());
  // The read of many nodes has to give exactly what the single reads in the loop below give.
  target.Man->GetHikNodeWorldMatrices(targetPose.Get(), ids.data(), moved.data(), ids.size());
  for (std::size_t j = 0; j < ids.size(); ++j) {
    CMatrix4<float> one;
    target.Man->GetHikNodeWorldMatrix(targetPose.Get(), ids[j], one);
    EXPECT_EQ(std::memcmp(&one, &moved[j], sizeof one), 0) << ids[j];
  }
  // Node 1 is the hips. If it were absent, the index would equal the size and the next assertion
  // would stop the test before it is used.
  const std::size_t hips = static_cast<std::size_t>(std::find(ids.begin(), ids.end(), 1) - ids.begin());
  ASSERT_LT(hips, ids.size());
  // Both rigs use the default proportions, so the shift of 5 arrives without scaling.
  EXPECT_NEAR(moved[hips].GetTranslation().x - target.Man->GetTPoseByHikId(1).GetTranslation().x, 5.0f, 1e-3f)
      << "the hips moved as the source's did (same proportions)";
  CMatrix4<float> still;
  // Compared with the matrix read before the separate poses were solved, which shows that their
  // solve wrote into no pose of the manager.
  target.Man->GetHikNodeWorldMatrix(1, still);
  EXPECT_EQ(std::memcmp(&still, &viaBridge, sizeof still), 0) << "the manager's own pose is untouched";
  Rig bare;
  const CIkSolverPose none(*bare.Man);
  EXPECT_EQ(none.Get(), nullptr) << "no live solver, no pose";
}

TEST(IkBridge, ReloadMovesEveryManagerToTheNewCores) {
  Cores first;
  Rig a, b;
  ASSERT_EQ(a.Man->CreateSolverCharacter(), QV_OK);
  // Kept only to be compared after the reload, which replaces the core it points to.
  CHumanCore* before = a.Man->GetSolverCore();
  ASSERT_NE(before, nullptr);
  ReloadHumanCore(u"/opt/qv/QVHumanCore2016.so", 3);
  std::vector<CHumanCore*> list;
  CHumanServer::GetServerList(list);
  EXPECT_EQ(list.size(), 3u);
  EXPECT_NE(a.Man->GetSolverCore(), before);
  EXPECT_TRUE(a.Man->HasSolverCharacter()) << "made again on its new core";
  EXPECT_FALSE(b.Man->HasSolverCharacter()) << "had none before";
  EXPECT_NE(b.Man->GetSolverCore(), nullptr);
  EXPECT_NE(a.Man->GetCoreMutex(), nullptr);

  ReloadHumanCore(u"/opt/qv/QVHumanCore2016.so", 1);
  // With one core left both managers have to share it, and its mutex with it, or their calls would
  // not exclude each other.
  EXPECT_EQ(a.Man->GetSolverCore(), b.Man->GetSolverCore());
  EXPECT_EQ(a.Man->GetCoreMutex(), b.Man->GetCoreMutex()) << "one mutex per core";

  ReloadHumanCore(u"", 1);  // nothing loads
  // With no core to move to, a manager drops its core, character and mutex, so it keeps no pointer
  // into an unloaded one.
  EXPECT_EQ(a.Man->GetSolverCore(), nullptr);
  EXPECT_FALSE(a.Man->HasSolverCharacter());
  EXPECT_EQ(a.Man->GetCoreMutex(), nullptr);
}

}  // namespace
