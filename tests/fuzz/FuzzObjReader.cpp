// Feeds arbitrary bytes to the OBJ import as the SDK's import does: the files
// are written into a private folder and loaded with LoadObjScene, textures
// decoding through the codec library of this build.
// Input: one flag byte (the import option's low four bits), then the OBJ
// text up to the first NUL byte, then the MTL text. The OBJ's folder also
// holds "t.png" (RGBA) and "u.png" (RGB), which the MTL may name.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "ObjFixtures.h"
#include "qv/objstream/ObjStream.h"
#include "qv/shape2d/ImageCodecLib.h"

namespace {

std::filesystem::path g_folder;

void RemoveFolder() {
  std::error_code ignored;
  std::filesystem::remove_all(g_folder, ignored);
}

void WriteFile(const std::filesystem::path& path, const char* data, std::size_t size) {
  std::ofstream(path, std::ios::binary | std::ios::trunc).write(data, static_cast<std::streamsize>(size));
}

bool Setup() {
  QV::ImageLibSetLibraryFolder(QV_IMAGECODEC_DIR);
  char pattern[] = "/tmp/qv-fuzz-obj-XXXXXX";
  if (!::mkdtemp(pattern)) std::abort();
  g_folder = pattern;
  std::atexit(RemoveFolder);
  const std::string rgba = obj_test::TinyPng(true), rgb = obj_test::TinyPng(false);
  WriteFile(g_folder / "t.png", rgba.data(), rgba.size());
  WriteFile(g_folder / "u.png", rgb.data(), rgb.size());
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const bool ready = Setup();
  (void)ready;
  if (size == 0) return 0;
  const char* text = reinterpret_cast<const char*>(data + 1);
  const std::size_t textSize = size - 1;
  std::size_t split = 0;
  while (split < textSize && text[split] != '\0') ++split;
  WriteFile(g_folder / "f.obj", text, split);
  const std::size_t mtlAt = split < textSize ? split + 1 : textSize;
  WriteFile(g_folder / "f.mtl", text + mtlAt, textSize - mtlAt);
  KZ::CImportObjOption options;
  options.ImportFlags = data[0] & 15u;
  QV::CPointer<QV::CNode> root;
  QV::LoadObjScene(root, QV::FromNativePath((g_folder / "f.obj").string()), options, nullptr);
  return 0;
}
