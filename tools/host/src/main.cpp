// qvhost: rigs a character model through libQVPallomerSDK.so.
//
//   qvhost [--data DIR] [--temp DIR] MODEL OUTPUT.kzAvatar
//
// Loads the library from the folder of this program, then runs Initialize,
// SetDataFolder, SetTempFolder, ImportModel, SetCheckedModelToAutoRigModule,
// EvaluateBodyJoint, EvaluateFingerJoint, AutoRigAll, Characterize and
// ExportKZAvatar in that order. A progress bar on the terminal follows the
// library's callback; Ctrl-C asks the library to cancel (a second Ctrl-C ends
// the program at once). The first step that fails ends the run with one line
// naming the step and its answer, followed by what the library logged during
// the step (the reason for the failure where it gave one).
//
// Exit status: 0 done, 1 a step failed or the library could not be loaded,
// 2 bad command line, 130 cancelled.
#include <dlfcn.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <cstring>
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
  std::fprintf(stderr, "usage: qvhost [--data DIR] [--temp DIR] MODEL OUTPUT.kzAvatar\n");
  return 2;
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
};

template <class Fn>
bool Bind(void* library, const char* name, Fn& fn) {
  fn = reinterpret_cast<Fn>(::dlsym(library, name));
  if (!fn) std::fprintf(stderr, "qvhost: the library has no export %s\n", name);
  return fn != nullptr;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string folder = ExecutableFolder();
  std::string dataFolder = folder + "/data";
  const char* tmp = std::getenv("TMPDIR");
  std::string tempFolder = tmp && *tmp ? tmp : "/tmp";
  std::vector<std::string> positional;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if ((arg == "--data" || arg == "--temp") && i + 1 < argc) {
      (arg == "--data" ? dataFolder : tempFolder) = argv[++i];
    } else if (arg == "-h" || arg == "--help") {
      Usage();
      return 0;
    } else if (!arg.empty() && arg[0] == '-') {
      return Usage();
    } else {
      positional.push_back(arg);
    }
  }
  if (positional.size() != 2) return Usage();
  const std::string& modelPath = positional[0];
  const std::string& outputPath = positional[1];

  LogCapture log(tempFolder);
  const std::string libraryPath = folder + "/libQVPallomerSDK.so";
  void* library = ::dlopen(libraryPath.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!library) {
    std::fprintf(stderr, "qvhost: cannot load %s: %s\n", libraryPath.c_str(), ::dlerror());
    return 1;
  }
  Exports sdk{};
  if (!Bind(library, "Initialize", sdk.Initialize) || !Bind(library, "SetDataFolder", sdk.SetDataFolder) ||
      !Bind(library, "SetTempFolder", sdk.SetTempFolder) || !Bind(library, "ImportModel", sdk.ImportModel) ||
      !Bind(library, "SetCheckedModelToAutoRigModule", sdk.SetCheckedModelToAutoRigModule) ||
      !Bind(library, "EvaluateBodyJoint", sdk.EvaluateBodyJoint) ||
      !Bind(library, "EvaluateFingerJoint", sdk.EvaluateFingerJoint) ||
      !Bind(library, "AutoRigAll", sdk.AutoRigAll) || !Bind(library, "Characterize", sdk.Characterize) ||
      !Bind(library, "ExportKZAvatar", sdk.ExportKZAvatar)) {
    ::dlclose(library);
    return 1;
  }

  struct sigaction action {};
  action.sa_handler = OnInterrupt;
  action.sa_flags = SA_RESETHAND;  // a second Ctrl-C ends the program at once
  sigemptyset(&action.sa_mask);
  ::sigaction(SIGINT, &action, nullptr);
  g_drawProgress = ::isatty(STDERR_FILENO) == 1;

  struct Step {
    const char* name;
    bool reportsProgress;
    int (*run)(const Exports&, const std::string&, const std::string&, const std::string&, const std::string&);
  };
  static const Step kSteps[] = {
      {"Initialize", false, [](const Exports& s, auto&, auto&, auto&, auto&) { return s.Initialize(); }},
      {"SetDataFolder", false,
       [](const Exports& s, auto& data, auto&, auto&, auto&) { return s.SetDataFolder(data.c_str()); }},
      {"SetTempFolder", false,
       [](const Exports& s, auto&, auto& temp, auto&, auto&) { return s.SetTempFolder(temp.c_str()); }},
      {"ImportModel", true,
       [](const Exports& s, auto&, auto&, auto& model, auto&) { return s.ImportModel(model.c_str(), OnProgress); }},
      {"SetCheckedModelToAutoRigModule", true,
       [](const Exports& s, auto&, auto&, auto&, auto&) { return s.SetCheckedModelToAutoRigModule(OnProgress); }},
      {"EvaluateBodyJoint", true,
       [](const Exports& s, auto&, auto&, auto&, auto&) { return s.EvaluateBodyJoint(OnProgress); }},
      {"EvaluateFingerJoint", true,
       [](const Exports& s, auto&, auto&, auto&, auto&) { return s.EvaluateFingerJoint(OnProgress); }},
      {"AutoRigAll", true, [](const Exports& s, auto&, auto&, auto&, auto&) { return s.AutoRigAll(OnProgress); }},
      {"Characterize", true,
       [](const Exports& s, auto&, auto&, auto&, auto&) { return s.Characterize(OnProgress); }},
      {"ExportKZAvatar", false,
       [](const Exports& s, auto&, auto&, auto&, auto& out) { return s.ExportKZAvatar(out.c_str()); }},
  };

  int status = 0;
  for (const Step& step : kSteps) {
    if (g_cancelRequested) {
      std::fprintf(stderr, "qvhost: cancelled before %s\n", step.name);
      status = 130;
      break;
    }
    g_stepName = step.name;
    if (step.reportsProgress) DrawBar(0.0);
    const int answer = step.run(sdk, dataFolder, tempFolder, modelPath, outputPath);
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
