// kzconvtrace FILE [--version N] | --synthetic KIND --version N
//
// Runs the content converter on the character of a content file (its root
// node 0; the version is the file's own unless --version names one) or on a
// synthetic character of CustomID KIND (e.g. 0x01000200): the stages that
// the version selects, then the final steps of a character load. Prints one
// line per step call, "Step = 0xXXXXXXXX" ("Step(node)" for the per-node
// passes), and last "result = 0xXXXXXXXX". Exit status 0 when the chain
// succeeded, 1 when a step failed, 2 for a usage error.
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "SyntheticCharacters.h"
#include "qv/converter/ConversionChain.h"
#include "qv/foundation/Path.h"
#include "qv/object/ClassCreator.h"
#include "qv/persistence/ContentFiles.h"
#include "qv/persistence/Stream.h"
#include "qv/scene/Node.h"

namespace {

int Usage() {
  std::fprintf(stderr, "usage: kzconvtrace FILE [--version N] | --synthetic KIND --version N\n");
  return 2;
}

bool ParseNumber(const char* text, std::uint32_t& out) {
  char* end = nullptr;
  const unsigned long long v = std::strtoull(text, &end, 0);
  if (!end || *end != '\0' || end == text || v > 0xFFFFFFFFull) return false;
  out = static_cast<std::uint32_t>(v);
  return true;
}

QV::Result RunChain(QV::CNode* root, std::uint32_t version, QV::Convert::ConversionContext& context) {
  if (!root) return QV::QV_E_BAD_DATA;
  const QV::Result stages = QV::Convert::RunStagesForVersion(root, version, context);
  if (QV::Failed(stages)) return stages;
  return QV::Convert::RunFinalSteps(root, 0, context);
}

}  // namespace

int main(int argc, char** argv) {
  const char* file = nullptr;
  std::uint32_t kind = 0, version = 0;
  bool synthetic = false, haveVersion = false;
  for (int i = 1; i < argc; ++i) {
    if (!std::strcmp(argv[i], "--synthetic") && i + 1 < argc) {
      if (!ParseNumber(argv[++i], kind)) return Usage();
      synthetic = true;
    } else if (!std::strcmp(argv[i], "--version") && i + 1 < argc) {
      if (!ParseNumber(argv[++i], version)) return Usage();
      haveVersion = true;
    } else if (argv[i][0] != '-' && !file) {
      file = argv[i];
    } else {
      return Usage();
    }
  }
  if (synthetic == (file != nullptr) || (synthetic && !haveVersion)) return Usage();

  QV::Convert::ConversionContext context;
  QV::Result result = QV::QV_OK;
  if (synthetic) {
    QV::CPointer<QV::CNode> root = kzconvtrace::MakeSyntheticCharacter(kind);
    result = RunChain(root.Get(), version, context);
  } else {
    QV::RegisterCreatorLists();
    QV::CStream stream;
    result = QV::OpenContentFile(stream, QV::FromNativePath(file), nullptr, 91);
    if (QV::Succeeded(result)) {
      if (!haveVersion) version = QV::GetFileAppVersion(stream);
      QV::CBase* first = stream.GetRootNodeCount() ? stream.GetRootNode(0) : nullptr;
      QV::CNode* root = first && first->IsKindOf(QV::rtti::CNode) ? static_cast<QV::CNode*>(first) : nullptr;
      result = RunChain(root, version, context);
    }
  }
  std::fputs(QV::Convert::FormatTrace(context.Trace).c_str(), stdout);
  std::printf("result = 0x%08" PRIX32 "\n", static_cast<std::uint32_t>(result));
  return QV::Succeeded(result) ? 0 : 1;
}
