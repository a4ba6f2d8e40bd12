// iktool: the IK manager and its solver from the command line.
//
//   iktool create [--fingers] [file]   create a solver character from a generated
//                                      skeleton, or from the first IK manager of
//                                      a content file, and print the core's calls
//   iktool solve [--core solver|storage|none] [--effector E] [--target X Y Z]
//                [--key F] [--frames N]
//                                      key effector E (LeftWrist) to the target at
//                                      frame F and print its bone's position for
//                                      frames 0 to N
//   iktool retarget [--frames N] [--no-contacts]
//                                      retarget a crouching motion from a short to
//                                      a tall skeleton and print hips and ankles
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "qv/ik/HumanoidSkeleton.h"
#include "qv/ik/IkMan.h"
#include "qv/object/ClassCreator.h"
#include "qv/object/ObjectList.h"
#include "qv/persistence/ContentFiles.h"
#include "qv/foundation/TextCodec.h"
#include "qv/persistence/Stream.h"
#include "qv/scene/SceneClasses.h"

using namespace QV;

namespace {

int Usage() {
  std::fprintf(stderr,
               "usage: iktool create [--fingers] [file]\n"
               "       iktool solve [--core solver|storage|none] [--effector E] [--target X Y Z] [--key F] "
               "[--frames N]\n"
               "       iktool retarget [--frames N] [--no-contacts]\n");
  return 2;
}

// Any kind other than "none" and "storage", a misspelt one included, ends up with the solver core.
// The factory ignores both of its arguments, so the name and number given to ReloadHumanCore below
// do not affect which core it builds.
void LoadCores(const char* kind, std::vector<std::string>* log) {
  const std::string k = kind;
  if (k == "none") {
    CHumanServer::Unload();
    ReloadHumanCore(u"", 0);
    return;
  }
  // k is captured by value because the local string is gone once this function returns, while the
  // factory may still be held. With a log, the chosen core is wrapped in a recording core that
  // appends each reported line; without one it is used bare.
  CHumanServer::SetCoreFactory([k, log](const WString&, std::int32_t) {
    std::unique_ptr<CHumanCore> core = k == "storage" ? CreateStorageCore() : CreateSolverCore();
    if (!log) return core;
    return CreateRecordingCore([log](const std::string& line) { log->push_back(line); }, std::move(core));
  });
  ReloadHumanCore(u"QVHumanCore2016", 1);
}

// The first IK manager of a content file (a root, or the manager of a
// CIkManData record on a root).
CPointer<CIkMan> ManagerOfFile(const char* path) {
  RegisterCreatorLists();
  RegisterSceneClasses();
  RegisterIkClassCreators();
  static CStream stream;  // the loaded objects live as long as the tool
  const Result r = OpenContentFile(stream, Utf8ToWide(path), nullptr, 0);
  if (Failed(r)) {
    std::fprintf(stderr, "iktool: cannot read %s (0x%08X)\n", path, static_cast<unsigned>(r));
    return nullptr;
  }
  ObjectFilter f;
  f.Rtti = &rtti::CIkMan;
  f.Derived = true;
  for (std::uint32_t i = 0; i < stream.GetRootNodeCount(); ++i) {
    CBase* root = stream.GetRootNode(i);
    if (auto* m = ObjectCast<CIkMan>(root)) return m;
    if (CBase* found = root ? root->FindObject(f) : nullptr) return ObjectCast<CIkMan>(found);
    for (CCustomData* d = root ? root->GetCustomData() : nullptr; d; d = d->GetNext())
      if (auto* rec = ObjectCast<CIkManData>(d); rec && rec->IkMan) return rec->IkMan;
  }
  return nullptr;
}

// Anything that is not --fingers counts as the file name, and the last one given wins. With a
// file, --fingers has no effect, since it only shapes the generated skeleton.
int Create(int argc, char** argv) {
  bool fingers = false;
  const char* file = nullptr;
  for (int i = 0; i < argc; ++i) {
    if (!std::strcmp(argv[i], "--fingers"))
      fingers = true;
    else
      file = argv[i];
  }
  std::vector<std::string> log;
  // Declared outside the branch so that the generated rig is still there when the character is
  // created further down.
  HumanoidRig rig;
  CPointer<CIkMan> man;
  if (file) {
    man = ManagerOfFile(file);
    if (!man) {
      std::fprintf(stderr, "iktool: %s holds no IK manager\n", file);
      return 1;
    }
    LoadCores("solver", &log);
  } else {
    LoadCores("solver", &log);
    HumanoidProportions p;
    p.Fingers = fingers;
    rig = BuildHumanoidRig(MakeHumanoidSkeleton(p));
    man = new CIkMan(2);
    if (Failed(man->SetBoneInfo(rig.Bones, rig.HikIds, rig.TPoses))) return 1;
  }
  // Loading or SetBoneInfo may already have made core calls. Releasing first and then emptying the
  // log leaves exactly the calls of the one creation below, without those of the release.
  man->ReleaseSolverCharacter();
  log.clear();
  const Result r = man->CreateSolverCharacter();
  // The log is printed before the result is looked at, so a failed creation still shows the calls
  // that led up to it.
  for (const std::string& line : log) std::printf("%s\n", line.c_str());
  if (Failed(r)) std::fprintf(stderr, "iktool: CreateSolverCharacter answered 0x%08X\n", static_cast<unsigned>(r));
  return Failed(r) ? 1 : 0;
}

int Solve(int argc, char** argv) {
  const char* core = "solver";
  int effector = 3, key = 30, frames = 60;
  CVector3<float> target(40.0f, -25.0f, 115.0f);
  for (int i = 0; i < argc; ++i) {
    const std::string a = argv[i];
    // An option matches only when enough values follow it, so a trailing "--key" or a "--target"
    // with two numbers falls through to the usage text. Values are consumed unseen, which lets
    // negative coordinates through.
    if (a == "--core" && i + 1 < argc) core = argv[++i];
    else if (a == "--effector" && i + 1 < argc) effector = std::atoi(argv[++i]);
    else if (a == "--key" && i + 1 < argc) key = std::atoi(argv[++i]);
    else if (a == "--frames" && i + 1 < argc) frames = std::atoi(argv[++i]);
    else if (a == "--target" && i + 3 < argc) {
      target.x = std::strtof(argv[++i], nullptr);
      target.y = std::strtof(argv[++i], nullptr);
      target.z = std::strtof(argv[++i], nullptr);
    } else return Usage();
  }
  // key is a divisor in the frame loop and must be above zero; text that atoi cannot read gives 0
  // and is refused here too. frames may be 0, which prints the single frame 0.
  if (effector < 0 || effector > 43 || key <= 0 || frames < 0) return Usage();
  LoadCores(core, nullptr);
  HumanoidRig rig = BuildHumanoidRig(MakeHumanoidSkeleton());
  CPointer<CIkMan> man(new CIkMan(2));
  if (Failed(man->SetBoneInfo(rig.Bones, rig.HikIds, rig.TPoses))) return 1;
  man->CreateSolverCharacter();
  // The bone supplies the fallback position in the loop, and an effector without one is turned
  // away before any frame is printed.
  CNode* bone = man->GetBoneByEffector(effector);
  if (!bone) {
    std::fprintf(stderr, "iktool: effector %d has no bone\n", effector);
    return 1;
  }
  for (int f = 0; f <= frames; ++f) {
    // The key: weight 0 at frame 0 rising to 1 at the key frame, then held.
    CEffectorData e;
    e.T = target;
    // With the key at frame 30, frame 15 gets 0.5, frame 30 gets 1, and frame 45 would get 1.5 but
    // is held at 1.
    e.ActiveT = std::min(1.0f, static_cast<float>(f) / static_cast<float>(key));
    // The order matters: the pose goes in first and the effectors are taken from it, then the
    // keyed one is set, and only then are they all applied. Setting the key after
    // ApplyEffectorsToSolver would leave it out of this frame's solve.
    man->PushBonesToSolver();
    man->UpdateEffectorsFromPose();
    man->SetEffectorData(static_cast<std::uint32_t>(effector), e);
    man->ApplyEffectorsToSolver();
    const bool solved = man->SolveIfNeeded();
    // Cleared by hand so that a pending request does not carry over into the next frame.
    man->NeedToSolve = false;
    // When nothing was solved, the bone's own world position is printed instead. Solved positions
    // are looked up by bone id, not by effector index, hence the conversion.
    const CVector3<float> p =
        solved ? man->GetSolvedBonePosition(GetHikIdOfEffector(effector)) : bone->WorldMatrix.GetTranslation();
    std::printf("%d %.4f %.4f %.4f\n", f, p.x, p.y, p.z);
  }
  return 0;
}

int RetargetMotion(int argc, char** argv) {
  int frames = 30;
  bool contacts = true;
  for (int i = 0; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--frames" && i + 1 < argc) frames = std::atoi(argv[++i]);
    else if (a == "--no-contacts") contacts = false;
    else return Usage();
  }
  LoadCores("solver", nullptr);
  HumanoidRig shortRig = BuildHumanoidRig(MakeHumanoidSkeleton({150.0f, 0.9f, 0.95f}));
  HumanoidRig tallRig = BuildHumanoidRig(MakeHumanoidSkeleton({195.0f, 1.15f, 1.05f, 1.1f}));
  CPointer<CIkMan> source(new CIkMan(2)), target(new CIkMan(2));
  source->SetBoneInfo(shortRig.Bones, shortRig.HikIds, shortRig.TPoses);
  target->SetBoneInfo(tallRig.Bones, tallRig.HikIds, tallRig.TPoses);
  source->CreateSolverCharacter();
  target->CreateSolverCharacter();
  source->SetEffectorSetFlags(kDefaultEffectorFlags);
  target->SetSolverFootContact(contacts);
  CNode* hips = source->GetBoneByHikId(1);
  // Read once before the loop, so every frame's offset counts from the same start and the offsets
  // do not add up.
  const CVector3<float> rest = hips->WorldMatrix.GetTranslation();
  for (int f = 0; f <= frames; ++f) {
    // The source crouches: its hips go down and forward with the feet kept.
    const float t = frames ? static_cast<float>(f) / static_cast<float>(frames) : 0.0f;
    source->PushBonesToSolver();
    source->UpdateEffectorsFromPose();
    CEffectorData h, l, r;
    // At frame 15 of 30, t is 0.5 and the hips are aimed 12.5 down and 4 along negative y; the
    // last frame reaches the full 25 and 8.
    h.T = rest + CVector3<float>(0.0f, -8.0f * t, -25.0f * t);
    h.ActiveT = 1.0f;
    // The feet are read back from the effectors just taken from the pose and set again at full
    // weight, which pins them while the hips sink. This has to follow UpdateEffectorsFromPose.
    source->GetSolverEffector(1, l.T, l.R);
    source->GetSolverEffector(2, r.T, r.R);
    l.ActiveT = r.ActiveT = 1.0f;
    source->SetEffectorData(0, h);
    source->SetEffectorData(1, l);
    source->SetEffectorData(2, r);
    source->ApplyEffectorsToSolver();
    source->SolveIfNeeded();
    source->RetargetTo(*target);
    // These are bone ids, a different numbering from the effector indices above: the hips are
    // effector 0 but bone 1, and the ankles are bones 4 and 7.
    const CVector3<float> th = target->GetSolvedBonePosition(1), la = target->GetSolvedBonePosition(4),
                          ra = target->GetSolvedBonePosition(7);
    std::printf("%d hips %.4f %.4f %.4f ankles %.4f %.4f\n", f, th.x, th.y, th.z, la.z, ra.z);
  }
  return 0;
}

}  // namespace

// The commands get their arguments from argv + 2 on, so their loops start at 0 with their own
// options. Their return value becomes the exit status: 0 for success, 1 for a failure, 2 for wrong
// usage.
int main(int argc, char** argv) {
  if (argc < 2) return Usage();
  const std::string command = argv[1];
  int r = 2;
  if (command == "create") r = Create(argc - 2, argv + 2);
  else if (command == "solve") r = Solve(argc - 2, argv + 2);
  else if (command == "retarget") r = RetargetMotion(argc - 2, argv + 2);
  else return Usage();
  // Done after the command has returned, when its local manager handles are gone.
  CHumanServer::Unload();
  return r;
}
