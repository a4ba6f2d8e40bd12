// Solve throughput (frames per second) of a 63-bone character (fingers and
// roll bones) with 10 active effectors and both foot contacts, and
// retarget throughput from a short to a tall 63-bone character, each with
// the full-body solver and with the storage core on the same frames.
//
//   bench_ik [frames]
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include "qv/ik/HumanoidSkeleton.h"
#include "qv/ikserver/HumanCore.h"

using namespace QV;

namespace {

using Clock = std::chrono::steady_clock;

// Puts the height in the solver's Y and negates the old Y into Z: (0, -10, 80) becomes (0, 80,
// 10). The translation sits in row 3.
HikMatrix At(const CVector3<float>& p) {
  HikMatrix m;
  m.m[3][0] = p.x, m.m[3][1] = p.z, m.m[3][2] = -p.y;  // into solver space
  return m;
}

// One character with its state, effectors and properties, all created from the same core. The core
// is held by reference and must outlive the body. Construction goes in order: presence flags, bind
// transforms, FinishCharacter, then the state made from the finished character.
struct Body {
  CHumanCore& Core;
  std::vector<HumanoidBone> Bones;
  HikCharacter Char;
  HikCharacterState State;
  HikEffectorState Effectors;
  HikPropertyState Properties;
  Body(CHumanCore& core, const HumanoidProportions& p) : Core(core), Bones(MakeHumanoidSkeleton(p)) {
    // Zeroed first, so nodes the skeleton lacks stay marked absent.
    std::int32_t flags[kHikFlagCount] = {};
    for (const HumanoidBone& b : Bones) flags[b.HikId] = 1;
    Char = core.CreateCharacter(flags);
    for (const HumanoidBone& b : Bones) core.SetBindTransform(Char, b.HikId, At(b.Position));
    core.FinishCharacter(Char);
    State = core.CreateCharacterState(Char);
    Effectors = core.CreateEffectorState();
    Properties = core.CreatePropertyState();
    core.SetEffectorFlags(Effectors, HEF_All);
    for (int n = 168; n <= 171; ++n) core.SetPropertyValue(Properties, n, 180.0f);
    core.SetPropertyValue(Properties, 142, 10.0f);
    core.SetPropertyValue(Properties, 56, 8.0f);
  }
  // Writes the bind positions back into the state, so a frame does not start from the pose the
  // previous solve left.
  void Rest() {
    for (const HumanoidBone& b : Bones) Core.SetNodeTransform(Char, State, b.HikId, At(b.Position));
  }
};

// Effectors with a target each frame: hips, ankles, wrists, knees, elbows, head.
constexpr std::int32_t kActive[10] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 15};

// Setup stays outside the clock, but each timed frame includes the pose reset, the effector
// computation and the target writes as well as Solve.
double SolveFps(CHumanCore& core, int frames) {
  Body b(core, {170.0f, 1.0f, 1.0f, 1.0f, true, true});
  HikMatrix floor;
  core.SetContactFloor(b.Effectors, 2, floor);
  core.SetContactFloor(b.Effectors, 3, floor);
  core.SetPropertyMode(b.Properties, 55, 1);
  const auto start = Clock::now();
  for (int f = 0; f < frames; ++f) {
    b.Rest();
    // Must follow Rest and precede the loop below, which reads these effector transforms and
    // offsets them into targets.
    core.ComputeEffectors(b.Char, b.Effectors, b.State, b.Properties);
    // The motion repeats every 120 frames, with t from 0 to 5.95; frame 130 gives 0.5 again.
    const float t = 0.05f * static_cast<float>(f % 120);
    for (std::int32_t e : kActive) {
      HikMatrix m;
      core.GetEffectorTransform(b.Char, e, b.Effectors, m);
      // X sways by up to 8 with a phase shifted by the effector index, Y only ever drops, by up to
      // 6, and Z moves by up to 5 either way. At t = 0 effector 0 is just lowered by 6.
      const float tr[4] = {m.m[3][0] + 8.0f * std::sin(t + e), m.m[3][1] - 6.0f * std::fabs(std::cos(t)),
                           m.m[3][2] + 5.0f * std::sin(2 * t), 1.0f};
      const float q[4] = {0, 0, 0, 1}, s[4] = {1, 1, 1, 1};
      core.SetEffectorTransform(b.Char, e, b.Effectors, tr, q, s);
      core.SetReachTranslation(b.Effectors, e, 1.0f);
      core.SetPull(b.Effectors, e, 0.5f);
    }
    core.Solve(b.Char, b.State, b.Effectors, b.Properties);
  }
  return frames / std::chrono::duration<double>(Clock::now() - start).count();
}

// The source is posed directly and never solved; its state drives the target through
// SolveFromSource. Both bodies come from one core because a single call takes the handles of both.
double RetargetFps(CHumanCore& core, int frames) {
  Body source(core, {150.0f, 0.9f, 0.95f, 1.0f, true, true});
  Body target(core, {195.0f, 1.15f, 1.05f, 1.1f, true, true});
  core.SetPropertyMode(target.Properties, 55, 1);
  const auto start = Clock::now();
  for (int f = 0; f < frames; ++f) {
    source.Rest();
    const float t = 0.05f * static_cast<float>(f % 120);
    // Set after Rest so that the reset cannot overwrite it. At t = 1 the point is (0, -10, 75.8),
    // which At turns into (0, 75.8, 10).
    core.SetNodeTransform(source.Char, source.State, 1, At({0.0f, -10.0f * t, 80.0f - 5.0f * std::sin(t)}));
    core.SolveFromSource(target.Char, target.State, source.Char, source.State, target.Effectors, target.Properties,
                         source.Properties);
  }
  return frames / std::chrono::duration<double>(Clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
  // Zero, negative or non-numeric input becomes one frame.
  const int frames = argc > 1 ? std::max(1, std::atoi(argv[1])) : 20000;
  auto solver = CreateSolverCore();
  auto storage = CreateStorageCore();
  const double solve = SolveFps(*solver, frames), solvePass = SolveFps(*storage, frames);
  const double retarget = RetargetFps(*solver, frames), retargetPass = RetargetFps(*storage, frames);
  // The ratio is the storage core's rate over the solver's: 10,000 against 2,000 frames/s prints
  // 5.00, meaning a solver frame takes five times as long.
  std::printf("solve    (63 bones, 10 effectors, contacts): %10.0f frames/s  storage core %10.0f frames/s  ratio %.2f\n",
              solve, solvePass, solvePass / solve);
  std::printf("retarget (63 -> 63 bones, contacts):         %10.0f frames/s  storage core %10.0f frames/s  ratio %.2f\n",
              retarget, retargetPass, retargetPass / retarget);
  return 0;
}
