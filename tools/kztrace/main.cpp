// kztrace FILE | --synthetic KIND --version N [--data FOLDER]
//
// Runs the kernel's staged character load and prints one line per step:
// the step's name (with the node of per-node steps) and its result. FILE is a content file (its root 0 is the
// character); --synthetic builds a character of CustomID KIND (e.g.
// 0x01000200) with a facial and an avatar profile, one object part (category 3) and one particle object
// (category 4) under it, stamped with file version N ("none": no version
// record). --data names the data folder (the Default folder under it).
// The last line is the load's result. Exit status 0 when the load
// succeeded.
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "qv/character/AvatarProfile.h"
#include "qv/character/FacialProfile.h"
#include "qv/foundation/Path.h"
#include "qv/kernel/KZKernel.h"
#include "qv/object/ClassCreator.h"
#include "qv/object/SmallRecords.h"
#include "qv/persistence/ContentFiles.h"
#include "qv/persistence/Stream.h"
#include "qv/scene/Node.h"

namespace {

int Usage() {
  std::fprintf(stderr, "usage: kztrace FILE | --synthetic KIND --version N|none [--data FOLDER]\n");
  return 2;
}

bool ParseNumber(const char* text, std::uint32_t& out) {
  char* end = nullptr;
  const unsigned long long v = std::strtoull(text, &end, 0);
  if (!end || *end != '\0' || end == text || v > 0xFFFFFFFFull) return false;
  out = static_cast<std::uint32_t>(v);
  return true;
}

QV::CPointer<QV::CNode> MakeCharacter(std::uint32_t kind) {
  QV::CPointer<QV::CNode> root(new QV::CNode);
  root->SetName(u"Character");
  root->CustomID = kind;
  QV::CPointer<QV::CFacialProfile> face(new QV::CFacialProfile);
  root->AddCustomData(face.Get());
  QV::CPointer<QV::CAvatarProfile> profile(new QV::CAvatarProfile);
  root->AddCustomData(profile.Get());
  QV::CPointer<QV::CNode> part(new QV::CNode);
  part->SetName(u"Part");
  part->CustomID = 0x03000000u;
  root->AttachChild(part.Get());
  QV::CPointer<QV::CNode> particles(new QV::CNode);
  particles->SetName(u"Particles");
  particles->CustomID = 0x04000000u;
  root->AttachChild(particles.Get());
  return root;
}

}  // namespace

int main(int argc, char** argv) {
  const char* file = nullptr;
  const char* data = nullptr;
  std::uint32_t kind = 0;
  std::uint32_t version = 0;
  bool synthetic = false, haveVersion = false, noVersion = false;
  for (int i = 1; i < argc; ++i) {
    if (!std::strcmp(argv[i], "--synthetic") && i + 1 < argc) {
      if (!ParseNumber(argv[++i], kind)) return Usage();
      synthetic = true;
    } else if (!std::strcmp(argv[i], "--version") && i + 1 < argc) {
      ++i;
      haveVersion = true;
      if (!std::strcmp(argv[i], "none")) noVersion = true;
      else if (!ParseNumber(argv[i], version)) return Usage();
    } else if (!std::strcmp(argv[i], "--data") && i + 1 < argc) {
      data = argv[++i];
    } else if (argv[i][0] != '-' && !file) {
      file = argv[i];
    } else {
      return Usage();
    }
  }
  if (synthetic == (file != nullptr) || (synthetic && !haveVersion)) return Usage();

  QV::RegisterCreatorLists();
  QV::CKZKernel kernel(0);
  QV::CPathDictionary folders;
  if (data) {
    std::string folder = data;
    if (!folder.empty() && folder.back() != '/') folder += '/';
    folders.SetPath(QV::kFolderDefaultTemplates, QV::FromNativePath(folder + "Default/"));
    kernel.SetPathDictionary(&folders);
  }
  QV::LoadTrace trace;
  QV::Result result = QV::QV_OK;
  if (synthetic) {
    QV::CPointer<QV::CNode> character = MakeCharacter(kind);
    QV::CStream stream;
    stream.AddRootNode(character.Get());
    if (!noVersion) {
      QV::CPointer<QV::CVersionData> record(new QV::CVersionData);
      record->SetName(u"FileAppVersion");
      record->SetApp(u"Morvik", static_cast<std::int32_t>(version));
      stream.AddExtendInfo(record.Get());
    }
    result = kernel.LoadCharacterKZ8(stream, 0, &trace);
  } else {
    QV::CStream stream;
    result = QV::OpenContentFile(stream, QV::FromNativePath(file), nullptr, 91);
    if (QV::Succeeded(result)) result = kernel.LoadCharacterKZ8(stream, 0, &trace);
  }
  std::fputs(QV::Convert::FormatTrace(trace).c_str(), stdout);
  std::printf("result = 0x%08" PRIX32 "\n", static_cast<std::uint32_t>(result));
  return QV::Succeeded(result) ? 0 : 1;
}
