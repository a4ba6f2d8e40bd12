// Retargets a generated 10-second walk at 60 fps from one 60-bone humanoid
// onto another of other proportions, on one thread and on `threads`
// threads, and prints the best time of each and their ratio: once in place
// on the target's bones (the humanoid-id pose: world turns, scaled hips,
// limbs reaching for the scaled feet and hands), once through the retarget
// tool into a clone of them, by the solvers of the characters' IK managers.
// Exits 1 when the keys of either differ or either parallel run is not at
// least `goal` times faster.
//
//   bench_retarget [threads] [rounds] [goal]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include <tbb/global_control.h>

#include "HumanoidFixture.h"
#include "HumanoidIk.h"
#include "qv/curve/CurvePlugin.h"
#include "qv/scene/Node.h"
#include "qv/retarget/Retarget.h"
#include "qv/retarget/RetargetMotionTool.h"
#include "qv/retarget/SkeletonTable.h"

namespace {

using Clock = std::chrono::steady_clock;

std::vector<unsigned char> Keys(qvtest::Humanoid& h) {
  QV::CSkeletonTable table;
  QV::BuildSkeletonTable(h.Character.Get(), table);
  std::vector<unsigned char> out;
  for (QV::CKeyframeInterface* c : table.Controls)
    for (std::uint64_t i = 0; c != nullptr && i < c->GetKeyCount(); ++i) {
      QV::CTransform<float> v;
      c->GetKeyTransform(i, v);
      const auto* b = reinterpret_cast<const unsigned char*>(&v);
      out.insert(out.end(), b, b + sizeof v);
    }
  return out;
}

// The tool's output tree, under a holder of the target's type, as the
// humanoid whose keys are read.
double BestToolSeconds(qvtest::Humanoid& source, qvtest::Humanoid& target, bool parallel, int rounds,
                       qvtest::Humanoid& output) {
  double best = 1e30;
  for (int r = 0; r < rounds; ++r) {
    QV::CPointer<QV::CNode> tree;
    QV::SRetargetRequest request;
    request.Source = source.Character.Get();
    request.Target = target.Character.Get();
    request.MotionName = u"Walk";
    request.EndTime = 60000;
    request.FrameRate = 60.0f;
    request.OutputRoot = &tree;
    request.KeyframeControls = true;
    request.MultiThread = parallel;
    QV::CRetargetMotionTool tool;
    const auto start = Clock::now();
    if (tool.RetargetMotion(request) != QV::QV_OK) {
      std::fprintf(stderr, "bench_retarget: the retarget tool failed\n");
      std::exit(2);
    }
    best = std::min(best, std::chrono::duration<double>(Clock::now() - start).count());
    QV::CPointer<QV::CBase> made;
    QV::CNode::CreateInstance(made);
    output.Character = static_cast<QV::CNode*>(made.Get());
    output.Character->CustomID = target.Character->CustomID;
    output.Character->AttachChild(tree.Get());
  }
  return best;
}

double BestSeconds(qvtest::Humanoid& source, qvtest::Humanoid& target, bool parallel, int rounds) {
  QV::SRetargetOptions options;
  options.MotionName = u"Walk";
  options.EndTime = 60000;
  options.FrameRate = 60.0f;
  options.MultiThread = parallel;
  double best = 1e30;
  for (int r = 0; r < rounds; ++r) {
    const auto start = Clock::now();
    if (QV::RetargetMotionByHikIds(source.Character.Get(), target.Character.Get(), options) != QV::QV_OK) {
      std::fprintf(stderr, "bench_retarget: the retarget failed\n");
      std::exit(2);
    }
    best = std::min(best, std::chrono::duration<double>(Clock::now() - start).count());
  }
  return best;
}

}  // namespace

int main(int argc, char** argv) {
  const int threads = argc > 1 ? std::atoi(argv[1]) : 8;
  const int rounds = argc > 2 ? std::atoi(argv[2]) : 5;
  const double goal = argc > 3 ? std::atof(argv[3]) : 4.0;
  qvtest::Humanoid source = qvtest::MakeHumanoid();
  qvtest::AddWalk(source, 10.0f, 60.0f);
  qvtest::Humanoid serialTarget = qvtest::MakeHumanoid(1.1f, 0x01000101u, 1.08f);
  qvtest::Humanoid parallelTarget = qvtest::MakeHumanoid(1.1f, 0x01000101u, 1.08f);

  const double serial = BestSeconds(source, serialTarget, false, rounds);
  double parallel = 0.0;
  {
    tbb::global_control limit(tbb::global_control::max_allowed_parallelism, static_cast<std::size_t>(threads));
    parallel = BestSeconds(source, parallelTarget, true, rounds);
  }
  const bool same = Keys(serialTarget) == Keys(parallelTarget);
  std::printf("retarget 601 frames x 61 bones: serial %.2f ms, %d threads %.2f ms, speed-up %.2f, keys %s\n",
              serial * 1e3, threads, parallel * 1e3, serial / parallel, same ? "identical" : "DIFFER");

  QV::RegisterCurvePlugin();
  // The tool goes through the characters' solvers: one solver core, a
  // manager on each character.
  qvtest::SolverCores cores;
  qvtest::Humanoid solverSource = qvtest::MakeHumanoid();
  qvtest::Humanoid solverTarget = qvtest::MakeHumanoid(1.1f, 0x01000101u, 1.08f);
  if (qvtest::AttachIkSolver(solverSource) != QV::QV_OK || qvtest::AttachIkSolver(solverTarget) != QV::QV_OK) {
    std::fprintf(stderr, "bench_retarget: no IK manager\n");
    return 2;
  }
  qvtest::AddWalk(solverSource, 10.0f, 60.0f);
  qvtest::Humanoid serialOut, parallelOut;
  const double toolSerial = BestToolSeconds(solverSource, solverTarget, false, rounds, serialOut);
  double toolParallel = 0.0;
  {
    tbb::global_control limit(tbb::global_control::max_allowed_parallelism, static_cast<std::size_t>(threads));
    toolParallel = BestToolSeconds(solverSource, solverTarget, true, rounds, parallelOut);
  }
  const bool toolSame = Keys(serialOut) == Keys(parallelOut);
  std::printf("retarget tool through the solvers, into a clone: serial %.2f ms, %d threads %.2f ms, speed-up %.2f, keys %s\n",
              toolSerial * 1e3, threads, toolParallel * 1e3, toolSerial / toolParallel,
              toolSame ? "identical" : "DIFFER");
  return same && toolSame && serial / parallel >= goal && toolSerial / toolParallel >= goal ? 0 : 1;
}
