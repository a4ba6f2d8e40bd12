// The full-body solver: untouched without weights, reaching targets with
// every bone length kept, full extension towards targets out of reach,
// inverse joints, floor contacts, pull and resist, and retargeting between
// proportions.
#include <memory>
#include <thread>
#include <vector>

#include "SolverFixtures.h"

using namespace solvertest;

namespace {

// Runs the solver on generated bodies and compares positions, bone lengths or whole poses before
// and after. A typical test creates a core, builds a Body on it, records what must be kept, sets
// targets and weights, solves, and reads the pose back. The later tests put two bodies in one core
// and drive one from the other through SolveFromSource, also from several threads and with handles
// that do not belong together. The core is declared before its bodies throughout, since a Body
// destroys its handles through it.
constexpr std::int32_t kWrist[2] = {11, 14}, kAnkle[2] = {4, 7};
// Index 0 and 1 are the two sides in all four arrays. The joint between the ends of a limb has the
// end's id minus one: 10 between 9 and 11, 3 between 2 and 4.
constexpr std::int32_t kShoulder[2] = {9, 12}, kHip[2] = {2, 5};

// The tolerance is relative for bones longer than 1 and absolute below that: a bone of length 40
// may change by 0.0004.
void ExpectLengthsKept(const std::map<std::int32_t, double>& before, const std::map<std::int32_t, double>& after) {
  for (const auto& [h, l] : before) EXPECT_NEAR(after.at(h), l, 1e-5 * std::max(1.0, l)) << "bone " << h;
}

TEST(Solver, WithoutWeightsThePoseIsUntouched) {
  auto core = CreateSolverCore();
  Body body(*core, {});
  // A pose away from the bind pose, and targets everywhere at weight 0.
  body.Core.SetNodeTransform(body.Char, body.State, 11, At({60.3, 131.7, 9.1}));
  for (std::int32_t e = 0; e < 44; ++e) body.Reach(e, {1000.0 + e, -50.0, 3.0}, 0.0f);
  // A full pull on an effector whose reach weight is 0 must have no effect either.
  body.Core.SetPull(body.Effectors, 3, 1.0f);
  const auto before = body.Pose();
  body.Solve();
  const auto after = body.Pose();
  // Compared byte by byte, so a pose that was merely recomputed with a rounding difference fails.
  for (const auto& [h, m] : before) EXPECT_EQ(std::memcmp(&m, &after.at(h), sizeof m), 0) << "bone " << h;
}

TEST(Solver, ReachableWristAndAnkleTargetsAreMet) {
  for (const HumanoidProportions p : {HumanoidProportions{}, HumanoidProportions{190.0f, 1.2f, 1.1f, 1.0f, true, true}}) {
    SCOPED_TRACE(p.Height);
    // Directions from the shoulder and the hip, at a share of the limb's reach.
    const V3 directions[] = {{0.8, -0.5, 0.3}, {0.3, 0.2, 0.9}, {0.5, -0.8, -0.3}, {0.9, 0.1, -0.4}};
    // Paired by index with the directions above: case 0 reaches out to 0.95 of the limb's length,
    // case 2 folds it to half.
    const double shares[] = {0.95, 0.7, 0.5, 0.85};
    for (int side = 0; side < 2; ++side) {
      for (int i = 0; i < 4; ++i) {
        auto core = CreateSolverCore();
        Body body(*core, p);
        const auto lengths = body.Lengths();
        // Mirrors x for the second side, so both sides get the same case.
        const double s = side == 0 ? 1.0 : -1.0;
        const V3 d = directions[i] * (1.0 / directions[i].Norm());
        // Each length is stored under the child bone, so the wrist's entry is the forearm and the
        // entry before it is the upper arm.
        const double arm = lengths.at(kWrist[side]) + lengths.at(kWrist[side] - 1);
        const double leg = lengths.at(kAnkle[side]) + lengths.at(kAnkle[side] - 1);
        const V3 wrist = body.P(kShoulder[side]) + V3{d.x * s, d.y, d.z} * (arm * shares[i]);
        // Reuses the direction with its parts swapped and shrunk, pointing down and never longer
        // than 1, so the target stays within the leg's reach. Case 0 has d of about (0.81, -0.51,
        // 0.30), which gives a vector of length 0.85 and, times 0.95, a target at about 0.81 of
        // the leg.
        const V3 ankle = body.P(kHip[side]) + V3{d.z * s * 0.3, -std::fabs(d.x), d.y * 0.5} * (leg * shares[i]);
        // Effectors 3 and 4 drive the wrists, 1 and 2 the ankles; arm and leg are solved together
        // in one call.
        body.Reach(3 + side, wrist);
        body.Reach(1 + side, ankle);
        body.Solve();
        EXPECT_LT((body.P(kWrist[side]) - wrist).Norm(), 1e-3 * p.Height)
            << "case " << i << " got " << body.P(kWrist[side]).x << " "
            << body.P(kWrist[side]).y << " " << body.P(kWrist[side]).z << " want " << wrist.x << " " << wrist.y << " "
            << wrist.z << " from shoulder " << (wrist - body.P(kShoulder[side])).Norm();
        EXPECT_LT((body.P(kAnkle[side]) - ankle).Norm(), 1e-3 * p.Height);
        ExpectLengthsKept(lengths, body.Lengths());
      }
    }
  }
}

TEST(Solver, TargetsOutOfReachEndAtFullExtension) {
  struct Case {
    std::int32_t effector, upper, end;
    V3 far;
  };
  // Each case names the effector, the limb's first joint and its end joint; the far points lie
  // hundreds of units away on different sides.
  for (const Case c : {Case{3, 9, 11, {900, 300, -200}}, Case{4, 12, 14, {-50, -800, 400}},
                       Case{1, 2, 4, {30, -700, -90}}, Case{2, 5, 7, {-400, 900, 900}}}) {
    SCOPED_TRACE(c.effector);
    auto core = CreateSolverCore();
    Body body(*core, {});
    const auto lengths = body.Lengths();
    const double reach = lengths.at(c.end) + lengths.at(c.end - 1);
    body.Reach(c.effector, c.far);
    body.Solve();
    // The first joint is read after the solve, so the direction is measured from where the limb
    // really starts.
    const V3 a = body.P(c.upper), e = body.P(c.end);
    ASSERT_TRUE(std::isfinite(e.x) && std::isfinite(e.y) && std::isfinite(e.z));
    EXPECT_NEAR((e - a).Norm(), reach, 1e-5 * reach);
    const V3 want = c.far - a;
    // The cosine between limb and target direction; 1 - 1e-6 allows about 0.08 degrees.
    EXPECT_GT((e - a).Dot(want) / ((e - a).Norm() * want.Norm()), 1.0 - 1e-6) << "pointing at the target";
    ExpectLengthsKept(lengths, body.Lengths());
  }
  // A target on the joint itself: no number that is not finite.
  auto core = CreateSolverCore();
  Body body(*core, {});
  // Wrist target on the shoulder: the direction to it has length 0, so normalising it without a
  // check would divide by 0.
  body.Reach(3, body.P(9));
  body.Solve();
  for (const auto& [h, m] : body.Pose())
    for (int r = 0; r < 4; ++r)
      for (int k = 0; k < 4; ++k) ASSERT_TRUE(std::isfinite(m.m[r][k])) << h;
}

TEST(Solver, InverseKneesBendTheOtherWay) {
  double side[2] = {};
  for (int inverse = 0; inverse < 2; ++inverse) {
    auto core = CreateSolverCore();
    Body body(*core, {});
    body.Core.SetInverseJoint(body.Char, 0, inverse == 1);
    const V3 ankle = body.P(4) + V3{0, 20, 0};  // foot raised: the knee must bend
    body.Reach(1, ankle);
    body.Solve();
    EXPECT_LT((body.P(4) - ankle).Norm(), 1e-3 * body.Height);
    // Forward is +Z in solver space (-Y in the character's).
    const V3 hip = body.P(2), knee = body.P(3);
    // How far the knee lies in z from the straight line between hip and ankle, at the knee's own
    // height. With the hip at the origin, the ankle at (0, -60, 6) and the knee at (0, -30, 15),
    // the line is at z = 3 there and the result is 12, a forward bend.
    side[inverse] = (knee - hip).z - (body.P(4) - hip).z * ((knee - hip).y / (body.P(4) - hip).y);
  }
  EXPECT_GT(side[0], 1.0) << "knees bend forward";
  EXPECT_LT(side[1], -1.0) << "inverse knees bend back";
}

TEST(Solver, FeetStayAboveTheFloorWithContacts) {
  auto core = CreateSolverCore();
  Body body(*core, {});
  // The floor at height 0 (row 1 up), the sole 8 below the ankle.
  HikMatrix floor;
  floor.m[1][0] = 0, floor.m[1][1] = 1, floor.m[1][2] = 0;
  body.Core.SetContactFloor(body.Effectors, 2, floor);
  body.Core.SetContactFloor(body.Effectors, 3, floor);
  body.Core.SetPropertyValue(body.Properties, 56, 8.0f);
  body.Core.SetPropertyMode(body.Properties, 55, 1);
  // Hips pushed down: the feet would go through the floor.
  body.Reach(0, body.P(1) - V3{0, 30, 0});
  body.Solve();
  // Near 8, not just above it: the legs must bend until the soles rest on the floor, without
  // lifting the feet higher.
  for (std::int32_t ankle : kAnkle) EXPECT_NEAR(body.P(ankle).y, 8.0, 1e-3 * body.Height) << ankle;
  // The hips still reach their full 30 down, so the contact is met by the legs and not by raising
  // the body.
  EXPECT_NEAR(body.P(1).y, Body::Solver(MakeHumanoidSkeleton()[1].Position).y - 30.0, 1e-3);
}

TEST(Solver, PullMovesTheBodyUnlessSomethingResists) {
  for (float resist : {0.0f, 1.0f}) {
    SCOPED_TRACE(resist);
    auto core = CreateSolverCore();
    Body body(*core, {});
    const V3 hips = body.P(1);
    const V3 far = body.P(11) + V3{25, 0, 0};  // beyond the arm's reach
    body.Reach(3, far);
    body.Core.SetPull(body.Effectors, 3, 1.0f);
    body.Core.SetResist(body.Effectors, 1, resist);
    body.Solve();
    if (resist == 0.0f) {
      EXPECT_LT((body.P(11) - far).Norm(), 1e-3 * body.Height) << "pulled into reach";
      // The wrist target moved by 25, and more than 20 of that must come from the hips.
      EXPECT_GT(body.P(1).x, hips.x + 20.0);
    } else {
      // Exact equality: with full resistance the hips may not shift at all, even though the target
      // is then not checked.
      EXPECT_EQ(body.P(1).x, hips.x);
    }
  }
}

// Source and target in one core: a short and a tall body.
struct Retarget {
  // Must stay the first member: both bodies are built on it and, as members are destroyed in
  // reverse order, release their handles before it goes.
  std::unique_ptr<CHumanCore> Core = CreateSolverCore();
  Body Short{*Core, HumanoidProportions{150.0f, 0.9f, 0.95f}};
  Body Tall{*Core, HumanoidProportions{195.0f, 1.15f, 1.05f, 1.1f}};
  void Run() {
    Core->SolveFromSource(Tall.Char, Tall.State, Short.Char, Short.State, Tall.Effectors, Tall.Properties,
                          Short.Properties);
  }
};

// Bind-relative world rotation of a bone (bind rotations are identities).
double RotationDifference(const HikMatrix& a, const HikMatrix& b) {
  // The largest difference of any single element in the 3x3 part, not an angle; 0 means equal
  // rotations.
  double d = 0;
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) d = std::max(d, double(std::fabs(a.m[r][c] - b.m[r][c])));
  return d;
}

// Crouches the short body: hips down, feet kept where they are.
void Crouch(Body& b, double depth) {
  // Both ankles are read before any target is set, so the feet are held where the current pose has
  // them.
  const V3 l = b.P(4), r = b.P(7);
  b.Reach(0, b.P(1) - V3{0, depth, 0});
  b.Reach(1, l);
  b.Reach(2, r);
  b.Reach(3, b.P(11) + V3{0, -10, 20});
  b.Solve();
  // Releases the four weights set above, so a later solve with these effectors does not pull
  // towards the old crouch.
  for (int e = 0; e < 4; ++e) b.Core.SetReachTranslation(b.Effectors, e, 0.0f);
}

TEST(Solver, RetargetingKeepsRotationsAndPlantsTheFeet) {
  Retarget rt;
  Crouch(rt.Short, 25.0);
  rt.Run();
  const auto source = rt.Short.Pose();
  const auto target = rt.Tall.Pose();
  for (const auto& [h, m] : source) EXPECT_LT(RotationDifference(m, target.at(h)), 1e-4) << "bone " << h;
  // Scaled by height alone, 25 on a body of 150 would be 32.5 on one of 195; the check asks only
  // for more than 20.
  EXPECT_LT(rt.Tall.P(1).y, Body::Solver(MakeHumanoidSkeleton({195.0f, 1.15f, 1.05f, 1.1f})[1].Position).y - 20.0)
      << "the hips come down in proportion";

  // With contacts on, the tall body's feet stand where its own bind pose
  // has them, as the short body's do.
  rt.Core->SetPropertyMode(rt.Tall.Properties, 55, 1);
  // The short body is still in its crouch, so only the contact mode differs from the first run.
  rt.Run();
  const auto bind = MakeHumanoidSkeleton({195.0f, 1.15f, 1.05f, 1.1f});
  for (std::int32_t ankle : kAnkle) {
    double bindHeight = 0;
    for (const HumanoidBone& b : bind)
      if (b.HikId == ankle) bindHeight = Body::Solver(b.Position).y;
    EXPECT_NEAR(rt.Tall.P(ankle).y, bindHeight, 1e-3 * rt.Tall.Height) << ankle;
  }
}

TEST(Solver, RetargetingIsTheSameOnAnyNumberOfThreads) {
  auto frames = [](int threads) {
    auto core = CreateSolverCore();
    const int count = 24;
    std::vector<std::map<std::int32_t, HikMatrix>> out(count);
    auto work = [&](int first) {
      // Every thread has its own two bodies, but all of them create, solve and destroy in the one
      // shared core.
      Body source(*core, {150.0f, 0.9f});
      Body target(*core, {195.0f, 1.15f, 1.05f});
      core->SetPropertyMode(target.Properties, 55, 1);
      // Frames are dealt out in turn: with 8 threads, thread 3 takes frames 3, 11 and 19.
      for (int f = first; f < count; f += threads) {
        // Crouch aims relative to the current pose, so the source must start from the bind pose;
        // otherwise a frame would depend on the one this thread did before, which changes with the
        // thread count. The target is not reset, so its result must not depend on its previous
        // pose.
        source.Rest();
        source.Core.SetNodeTransform(source.Char, source.State, 1, At({0, 90.0 - f, 0.5 * f}));
        Crouch(source, 0.5 * f);
        core->SolveFromSource(target.Char, target.State, source.Char, source.State, target.Effectors,
                              target.Properties, source.Properties);
        // The vector already has its full size and each frame belongs to one thread, so these
        // writes need no lock.
        out[f] = target.Pose();
      }
    };
    std::vector<std::thread> pool;
    for (int t = 0; t < threads; ++t) pool.emplace_back(work, t);
    for (auto& t : pool) t.join();
    return out;
  };
  const auto one = frames(1), eight = frames(8);
  for (std::size_t f = 0; f < one.size(); ++f)
    for (const auto& [h, m] : one[f]) EXPECT_EQ(std::memcmp(&m, &eight[f].at(h), sizeof m), 0) << f << " " << h;
}

// A core takes only the handles it made: a retarget or a solve handed a
// handle of another core, or the state of another character, leaves the
// pose as it was; with its own handles the pose moves.
TEST(Solver, HandlesOfAnotherCoreOrCharacterChangeNothing) {
  for (auto make : {&CreateSolverCore, &CreateStorageCore}) {
    auto core = make(), other = make();
    // The stranger has the source's proportions but lives in the other core, so its handles are
    // live and differ only in who made them.
    Body source(*core, {150.0f, 0.9f}), target(*core, {195.0f, 1.15f}), stranger(*other, {150.0f, 0.9f});
    // Moves the source's hips away from the bind pose, so that a retarget that does run visibly
    // moves the target.
    source.Core.SetNodeTransform(source.Char, source.State, 1, At({0, 60, 5}));
    const auto hipsMoved = [&](const HikMatrix& before) {
      const HikMatrix now = target.Node(1);
      return std::memcmp(&before, &now, sizeof now) != 0;
    };
    struct Case {
      const char* What;
      HikCharacter TargetChar;
      HikCharacterState TargetState, SourceState;
      bool Moves;
    };
    // The last row is the control: without a case that moves, a call that did nothing would pass
    // the other three.
    for (const Case& c : std::vector<Case>{{"another core's source state", target.Char, target.State, stranger.State, false},
                                          {"another core's target character", stranger.Char, target.State, source.State, false},
                                          {"the source's state as the target's", target.Char, source.State, source.State, false},
                                          {"own handles", target.Char, target.State, source.State, true}}) {
      target.Rest();
      const HikMatrix before = target.Node(1);
      core->SolveFromSource(c.TargetChar, c.TargetState, source.Char, c.SourceState, target.Effectors,
                            target.Properties, source.Properties);
      EXPECT_EQ(hipsMoved(before), c.Moves) << c.What;
    }
    struct SolveCase {
      const char* What;
      HikEffectorState Effectors;
      HikPropertyState Properties;
      bool Moves;
    };
    for (const SolveCase& c : std::vector<SolveCase>{{"another core's effectors", stranger.Effectors, target.Properties, false},
                                                    {"another core's properties", target.Effectors, stranger.Properties, false},
                                                    {"own handles", target.Effectors, target.Properties, true}}) {
      target.Rest();
      const HikMatrix before = target.Node(1);
      target.Reach(0, target.P(1) - V3{0, 20, 0});
      // Gives the foreign effectors the same target and weight, so a core that wrongly used them
      // would move the hips and be noticed.
      if (c.Effectors != target.Effectors) stranger.Reach(0, target.P(1) - V3{0, 20, 0});
      core->Solve(target.Char, target.State, c.Effectors, c.Properties);
      // The storage core keeps poses as pushed.
      const bool moves = c.Moves && make == &CreateSolverCore;
      EXPECT_EQ(hipsMoved(before), moves) << c.What;
      target.Core.SetReachTranslation(target.Effectors, 0, 0.0f);
    }
  }
}

}  // namespace
