// qvhost: rigs a character model through libQVPallomerSDK.so, or turns a
// bone of a saved character.
//
//   qvhost [--data DIR] [--temp DIR] MODEL OUTPUT.kzAvatar
//   qvhost offset INPUT.kzAvatar OUTPUT.kzAvatar BONE RX RY RZ [--motion]
//
// Loads the library from the folder of this program, then runs Initialize,
// SetDataFolder, SetTempFolder, ImportModel, SetCheckedModelToAutoRigModule,
// EvaluateBodyJoint, EvaluateFingerJoint, AutoRigAll, Characterize and
// ExportKZAvatar in that order. The offset road runs Initialize,
// ReadMotionOffsetSourceKZAvatar, SetMotionOffset (the bone turned by RX, RY,
// RZ degrees about X, Y and Z; with --motion the angles are in the host's
// Y-up axes) and ExportMotionOffsetResultKZAvatar. A progress bar on the terminal follows the
// library's callback; Ctrl-C asks the library to cancel (a second Ctrl-C ends
// the program at once). The first step that fails ends the run with one line
// naming the step and its answer, followed by what the library logged during
// the step (the reason for the failure where it gave one).
//
// Exit status: 0 done, 1 a step failed or the library could not be loaded,
// 2 bad command line, 130 cancelled.
#include <dlfcn.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "QVPallomerSDK.h"

namespace {

volatile sig_atomic_t g_cancelRequested = 0;
bool g_drawProgress = false;
const char* g_stepName = "";

void OnInterrupt(int) { g_cancelRequested = 1; }

void DrawBar(double fraction) {
  if (!g_drawProgress) return;
  if (!(fraction >= 0.0)) fraction = 0.0;
  if (fraction > 1.0) fraction = 1.0;
  constexpr int kWidth = 30;
  const int filled = static_cast<int>(fraction * kWidth + 0.5);
  std::string bar(static_cast<std::size_t>(filled), '#');
  bar.append(static_cast<std::size_t>(kWidth - filled), '.');
  std::fprintf(stderr, "\r[%s] %3d%%  %-32s", bar.c_str(), static_cast<int>(fraction * 100.0 + 0.5), g_stepName);
  std::fflush(stderr);
}

void EndBar() {
  if (g_drawProgress) std::fputc('\n', stderr);
}

// The library's progress callback: answers true to cancel after Ctrl-C.
bool OnProgress(double fraction, long /*stepId*/, long finished) {
  DrawBar(finished ? 1.0 : fraction);
  return g_cancelRequested != 0;
}

// The library's log records, taken into a file of ours so that each step's
// records can be shown with the step (after its progress bar and result).
class LogCapture {
 public:
  explicit LogCapture(const std::string& tempFolder) {
    if (const char* set = std::getenv("QVPALLOMER_LOG"); set != nullptr && *set != '\0') {
      m_path = set;
      m_read = FileSize();
      return;
    }
    std::string pattern = tempFolder + "/qvhost-log-XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    const int fd = ::mkstemp(name.data());
    if (fd < 0) return;  // the library logs to the standard error stream
    ::close(fd);
    m_path = name.data();
    m_owned = true;
    ::setenv("QVPALLOMER_LOG", m_path.c_str(), 1);
  }
  ~LogCapture() {
    if (m_owned) ::unlink(m_path.c_str());
  }
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  // Prints the records written since the last call, each on a line of its own.
  void Flush() {
    if (m_path.empty()) return;
    std::ifstream in(m_path, std::ios::binary);
    if (!in) return;
    in.seekg(static_cast<std::streamoff>(m_read));
    std::string line;
    while (std::getline(in, line)) {
      m_read += line.size() + 1;
      std::fprintf(stderr, "  %s\n", line.c_str());
    }
  }

 private:
  std::size_t FileSize() const {
    std::ifstream in(m_path, std::ios::binary | std::ios::ate);
    return in ? static_cast<std::size_t>(in.tellg()) : 0;
  }
  std::string m_path;
  std::size_t m_read = 0;
  bool m_owned = false;
};

const char* Meaning(int answer) {
  switch (answer) {
    case 1: return "done";
    case 2: return "cancelled";
    case 0: return "unknown internal result";
    case -1: return "general failure";
    case -2: return "out of memory";
    case -3: return "index out of range";
    case -4: return "file not found";
    default: return "unexpected answer";
  }
}

std::string ExecutableFolder() {
  std::string path(4096, '\0');
  const ssize_t n = ::readlink("/proc/self/exe", path.data(), path.size() - 1);
  if (n <= 0) return ".";
  path.resize(static_cast<std::size_t>(n));
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? "." : path.substr(0, slash);
}

int Usage() {
  std::fprintf(stderr,
               "usage: qvhost [--data DIR] [--temp DIR] MODEL OUTPUT.kzAvatar\n"
               "       qvhost offset INPUT.kzAvatar OUTPUT.kzAvatar BONE RX RY RZ [--motion]\n");
  return 2;
}

// A whole argument read as a finite number of degrees.
bool ParseAngle(const std::string& text, double& value) {
  if (text.empty()) return false;
  char* end = nullptr;
  value = std::strtod(text.c_str(), &end);
  return end == text.c_str() + text.size() && std::isfinite(value);
}

struct Exports {
  int (*Initialize)(void);
  int (*SetDataFolder)(const char*);
  int (*SetTempFolder)(const char*);
  int (*ImportModel)(const char*, ProgressCallback);
  int (*SetCheckedModelToAutoRigModule)(ProgressCallback);
  int (*EvaluateBodyJoint)(ProgressCallback);
  int (*EvaluateFingerJoint)(ProgressCallback);
  int (*AutoRigAll)(ProgressCallback);
  int (*Characterize)(ProgressCallback);
  int (*ExportKZAvatar)(const char*);
  int (*ReadMotionOffsetSourceKZAvatar)(const char*, ProgressCallback);
  int (*SetMotionOffset)(const char*, double, double, double, bool);
  int (*ExportMotionOffsetResultKZAvatar)(const char*, ProgressCallback);
};

template <class Fn>
bool Bind(void* library, const char* name, Fn& fn) {
  fn = reinterpret_cast<Fn>(::dlsym(library, name));
  if (!fn) std::fprintf(stderr, "qvhost: the library has no export %s\n", name);
  return fn != nullptr;
}

}  // namespace

struct Step {
  const char* name;
  bool reportsProgress;
  std::function<int()> run;
};

#if defined(__SANITIZE_ADDRESS__)
// Sanitizer builds link the engine as many shared libraries, which this host
// loads with the SDK at run time, so their thread-local storage lives in
// blocks the C library hands out per thread. The leak checker of the compiler
// we build with can fault while scanning those blocks at exit, so the host
// leaves thread-local storage out of its scan. The C library's own record of
// the libraries it loaded and of the thread-local objects to destroy is
// reachable only from there and is not a leak.
// Every other allocation is still checked.
extern "C" __attribute__((visibility("default"), used)) const char* __lsan_default_options() {
  return "use_tls=0:print_suppressions=0";
}
extern "C" __attribute__((visibility("default"), used)) const char* __lsan_default_suppressions() {
  return "leak:add_to_global_resize\nleak:__cxa_thread_atexit_impl\n";
}
#endif

int main(int argc, char** argv) {
  const std::string folder = ExecutableFolder();
  // The data folder beside the program, or the one the build writes beside
  // its bin folder.
  std::string dataFolder = folder + "/data";
  struct stat info {};
  if (::stat(dataFolder.c_str(), &info) != 0 && ::stat((folder + "/../data").c_str(), &info) == 0 && S_ISDIR(info.st_mode))
    dataFolder = folder + "/../data";
  const char* tmp = std::getenv("TMPDIR");
  std::string tempFolder = tmp && *tmp ? tmp : "/tmp";
  std::vector<std::string> positional;
  bool motionAxes = false;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if ((arg == "--data" || arg == "--temp") && i + 1 < argc) {
      (arg == "--data" ? dataFolder : tempFolder) = argv[++i];
    } else if (arg == "-h" || arg == "--help") {
      Usage();
      return 0;
    } else if (arg == "--motion") {
      motionAxes = true;
    } else if (arg.size() > 1 && arg[0] == '-' && !(std::isdigit(static_cast<unsigned char>(arg[1])) || arg[1] == '.')) {
      return Usage();
    } else {
      positional.push_back(arg);
    }
  }
  const bool offsetRoad = !positional.empty() && positional[0] == "offset";
  double angles[3] = {0.0, 0.0, 0.0};
  if (offsetRoad) {
    if (positional.size() != 7) return Usage();
    for (int k = 0; k < 3; ++k)
      if (!ParseAngle(positional[4 + static_cast<std::size_t>(k)], angles[k])) return Usage();
  } else if (positional.size() != 2 || motionAxes) {
    return Usage();
  }
  const std::string& outputPath = offsetRoad ? positional[2] : positional[1];

  LogCapture log(tempFolder);
  const std::string libraryPath = folder + "/libQVPallomerSDK.so";
  void* library = ::dlopen(libraryPath.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!library) {
    std::fprintf(stderr, "qvhost: cannot load %s: %s\n", libraryPath.c_str(), ::dlerror());
    return 1;
  }
  Exports sdk{};
  const bool bound =
      offsetRoad
          ? Bind(library, "Initialize", sdk.Initialize) &&
                Bind(library, "ReadMotionOffsetSourceKZAvatar", sdk.ReadMotionOffsetSourceKZAvatar) &&
                Bind(library, "SetMotionOffset", sdk.SetMotionOffset) &&
                Bind(library, "ExportMotionOffsetResultKZAvatar", sdk.ExportMotionOffsetResultKZAvatar)
          : Bind(library, "Initialize", sdk.Initialize) && Bind(library, "SetDataFolder", sdk.SetDataFolder) &&
                Bind(library, "SetTempFolder", sdk.SetTempFolder) && Bind(library, "ImportModel", sdk.ImportModel) &&
                Bind(library, "SetCheckedModelToAutoRigModule", sdk.SetCheckedModelToAutoRigModule) &&
                Bind(library, "EvaluateBodyJoint", sdk.EvaluateBodyJoint) &&
                Bind(library, "EvaluateFingerJoint", sdk.EvaluateFingerJoint) &&
                Bind(library, "AutoRigAll", sdk.AutoRigAll) && Bind(library, "Characterize", sdk.Characterize) &&
                Bind(library, "ExportKZAvatar", sdk.ExportKZAvatar);
  if (!bound) {
    ::dlclose(library);
    return 1;
  }

  struct sigaction action {};
  action.sa_handler = OnInterrupt;
  action.sa_flags = SA_RESETHAND;  // a second Ctrl-C ends the program at once
  sigemptyset(&action.sa_mask);
  ::sigaction(SIGINT, &action, nullptr);
  g_drawProgress = ::isatty(STDERR_FILENO) == 1;

  std::vector<Step> steps;
  if (offsetRoad) {
    const std::string& input = positional[1];
    const std::string& bone = positional[3];
    steps = {
        {"Initialize", false, [&] { return sdk.Initialize(); }},
        {"ReadMotionOffsetSourceKZAvatar", true,
         [&] { return sdk.ReadMotionOffsetSourceKZAvatar(input.c_str(), OnProgress); }},
        {"SetMotionOffset", false,
         [&] { return sdk.SetMotionOffset(bone.c_str(), angles[0], angles[1], angles[2], motionAxes); }},
        {"ExportMotionOffsetResultKZAvatar", true,
         [&] { return sdk.ExportMotionOffsetResultKZAvatar(outputPath.c_str(), OnProgress); }},
    };
  } else {
    const std::string& modelPath = positional[0];
    steps = {
        {"Initialize", false, [&] { return sdk.Initialize(); }},
        {"SetDataFolder", false, [&] { return sdk.SetDataFolder(dataFolder.c_str()); }},
        {"SetTempFolder", false, [&] { return sdk.SetTempFolder(tempFolder.c_str()); }},
        {"ImportModel", true, [&] { return sdk.ImportModel(modelPath.c_str(), OnProgress); }},
        {"SetCheckedModelToAutoRigModule", true, [&] { return sdk.SetCheckedModelToAutoRigModule(OnProgress); }},
        {"EvaluateBodyJoint", true, [&] { return sdk.EvaluateBodyJoint(OnProgress); }},
        {"EvaluateFingerJoint", true, [&] { return sdk.EvaluateFingerJoint(OnProgress); }},
        {"AutoRigAll", true, [&] { return sdk.AutoRigAll(OnProgress); }},
        {"Characterize", true, [&] { return sdk.Characterize(OnProgress); }},
        {"ExportKZAvatar", false, [&] { return sdk.ExportKZAvatar(outputPath.c_str()); }},
    };
  }

  int status = 0;
  for (const Step& step : steps) {
    if (g_cancelRequested) {
      std::fprintf(stderr, "qvhost: cancelled before %s\n", step.name);
      status = 130;
      break;
    }
    g_stepName = step.name;
    if (step.reportsProgress) DrawBar(0.0);
    const int answer = step.run();
    if (step.reportsProgress) EndBar();
    if (answer == 2) {
      std::fprintf(stderr, "qvhost: %s cancelled (%d)\n", step.name, answer);
      log.Flush();
      status = 130;
      break;
    }
    if (answer != 1) {
      std::fprintf(stderr, "qvhost: %s failed: %d (%s)\n", step.name, answer, Meaning(answer));
      log.Flush();
      status = 1;
      break;
    }
    log.Flush();
  }
  if (status == 0) std::printf("qvhost: wrote %s\n", outputPath.c_str());
  ::dlclose(library);
  return status;
}
