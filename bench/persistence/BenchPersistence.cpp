// bench_persistence [object count]: times save and load of a graph of small
// objects (scene nodes, 100,000 by default), and LZMA encode and decode of
// the same objects body next to `xz --format=lzma` at the same settings,
// printed as ratios (ours / xz; below 1 means we are faster or smaller).
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "qv/object/ClassCreator.h"
#include "qv/persistence/IoBuffer.h"
#include "qv/persistence/QVLzma.h"
#include "qv/persistence/Stream.h"
#include "qv/scene/Node.h"
#include "qv/scene/SceneClasses.h"
#include "qv/uniqueid/UniqueId.h"

namespace {

using Clock = std::chrono::steady_clock;
using Bytes = std::vector<std::uint8_t>;

double Seconds(Clock::time_point since) { return std::chrono::duration<double>(Clock::now() - since).count(); }

// Best of a few runs, so that one slow run does not decide.
template <class F>
double Best(int runs, F&& f) {
  // Larger than any real run, so the first timing replaces it.
  double best = 1e30;
  for (int i = 0; i < runs; ++i) {
    const auto t = Clock::now();
    f();
    best = std::min(best, Seconds(t));
  }
  return best;
}

// A root with about sqrt(n) children, each with about sqrt(n) children.
QV::CPointer<QV::CNode> BuildGraph(std::size_t count) {
  // The root counts towards count, so a count of 0 or 1 gives the root alone. For 100,000, fan
  // becomes 317 (316 * 316 is only 99,856). Each full group brings 317 nodes, itself and 316
  // leaves, so 315 groups give 99,855 and a last group with 143 leaves fills the remaining 144.
  QV::CPointer<QV::CNode> root(new QV::CNode);
  root->SetName(u"Root");
  std::size_t made = 1;
  std::size_t fan = 1;
  while (fan * fan < count) ++fan;
  // The node total ends this loop, not i, which only picks the group's letter; names repeat after
  // 26 groups.
  for (std::size_t i = 0; made < count; ++i) {
    QV::CPointer<QV::CNode> child(new QV::CNode);
    child->SetName(u"Group" + std::u16string(1, static_cast<char16_t>(u'A' + i % 26)));
    root->AttachChild(child.Get());
    ++made;
    // One less than fan because the group node itself was already counted. Testing made here as
    // well cuts the last group short, so the total never passes count.
    for (std::size_t k = 0; k + 1 < fan && made < count; ++k, ++made) {
      QV::CPointer<QV::CNode> leaf(new QV::CNode);
      leaf->SetName(u"Bone" + std::u16string(1, static_cast<char16_t>(u'0' + k % 10)));
      child->AttachChild(leaf.Get());
    }
  }
  return root;
}

// Setting up the stream and codec and copying the bytes out all happen inside this call, so they
// are part of the measured save time.
Bytes Save(QV::CNode* root, bool compressed) {
  QV::CStream stream;
  stream.AddRootNode(root);
  stream.SetCompressed(compressed);
  QV::TIoRef<QV::CQVLzma> codec = QV::TIoRef<QV::CQVLzma>::Adopt(new QV::CQVLzma);
  stream.SetLzma(codec.Get());
  QV::CMemoryIoBuffer buffer;
  stream.SetIoBuffer(&buffer);
  if (QV::Failed(stream.WriteAll(QV::kStreamAllSections))) {
    std::fprintf(stderr, "bench_persistence: save failed\n");
    std::exit(1);
  }
  // The buffer is declared after the stream and so destroyed before it; detaching it keeps the
  // stream from holding a pointer to a dead object.
  stream.SetIoBuffer(nullptr);
  // Copies only the written part, while the buffer still exists.
  return Bytes(buffer.GetData(), buffer.GetData() + buffer.GetWritten());
}

// The loaded graph is not handed back; a failure ends the process, so no failed load is ever
// timed.
void Load(const Bytes& bytes) {
  QV::CStream stream;
  QV::TIoRef<QV::CQVLzma> codec = QV::TIoRef<QV::CQVLzma>::Adopt(new QV::CQVLzma);
  stream.SetLzma(codec.Get());
  QV::CMemoryIoBuffer buffer;
  buffer.Attach(bytes.size(), bytes.data());
  stream.SetIoBuffer(&buffer);
  if (QV::Failed(stream.ReadAll(0, QV::kStreamAllSections))) {
    std::fprintf(stderr, "bench_persistence: load failed\n");
    std::exit(1);
  }
  stream.SetIoBuffer(nullptr);
}

// Runs a shell command and answers its wall time, or a negative value when
// it fails.
double TimeCommand(const std::string& command) {
  const auto t = Clock::now();
  // The time includes starting the shell and the program. For a pipeline the shell reports the
  // status of its last command.
  const int status = std::system(command.c_str());
  if (status != 0) return -1;
  return Seconds(t);
}

}  // namespace

int main(int argc, char** argv) {
  const std::size_t count = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 100000;
  QV::RegisterCreatorLists();
  QV::RegisterSceneClasses();
  // Ids restart at 1 before any node is made, so that they do not depend on what was created
  // earlier.
  QV::ResetUniqueIDs(1);

  QV::CPointer<QV::CNode> root = BuildGraph(count);
  Bytes plain, packed;
  // Every run overwrites plain; the last result feeds the load, the codec and xz below.
  const double savePlain = Best(3, [&] { plain = Save(root.Get(), false); });
  const double loadPlain = Best(3, [&] { Load(plain); });
  const double savePacked = Best(1, [&] { packed = Save(root.Get(), true); });
  const double loadPacked = Best(3, [&] { Load(packed); });
  const double mb = static_cast<double>(plain.size()) / 1e6;
  std::printf("graph: %zu nodes, stream %.2f MB uncompressed, %.2f MB compressed\n", count, mb,
              static_cast<double>(packed.size()) / 1e6);
  std::printf("save uncompressed: %8.1f ms  (%.0f objects/s, %.0f MB/s)\n", savePlain * 1e3, count / savePlain,
              mb / savePlain);
  std::printf("load uncompressed: %8.1f ms  (%.0f objects/s, %.0f MB/s)\n", loadPlain * 1e3, count / loadPlain,
              mb / loadPlain);
  std::printf("save compressed:   %8.1f ms\n", savePacked * 1e3);
  std::printf("load compressed:   %8.1f ms\n", loadPacked * 1e3);

  // The codec on the stream's bytes, next to xz with the SDK's default
  // settings (level 5: 16 MiB dictionary, lc 3, lp 0, pb 2, normal mode,
  // 32 fast bytes, binary tree with 4 hash bytes, 32 match cycles).
  QV::CQVLzma codec;
  std::uint8_t* container = nullptr;
  std::uint64_t containerLength = 0;
  const double encode = Best(1, [&] {
    // Frees the result of a previous run; on the first run the pointer is null and this does
    // nothing.
    delete[] container;
    codec.Encode(plain.data(), plain.size(), container, containerLength, nullptr, nullptr);
  });
  // Takes over the array for release at the end of main; container stays valid as a plain pointer
  // until then.
  std::unique_ptr<std::uint8_t[]> owned(container);
  Bytes back(plain.size());
  const double decode = Best(3, [&] { codec.Decode(container, containerLength, back.data(), back.size(), nullptr); });
  if (back != plain) {
    std::fprintf(stderr, "bench_persistence: decode gave other bytes\n");
    return 1;
  }
  std::printf("lzma encode: %8.1f ms, %.2f MB -> %.2f MB\n", encode * 1e3, mb, containerLength / 1e6);
  std::printf("lzma decode: %8.1f ms\n", decode * 1e3);

  // Must be a writable array: mkdtemp replaces the X characters in place and returns a pointer to
  // it.
  char folderTemplate[] = "/tmp/qv_bench_XXXXXX";
  const char* folder = ::mkdtemp(folderTemplate);
  if (!folder || ::access("/usr/bin/xz", X_OK) != 0) {
    std::printf("xz: not available, no ratios\n");
    return 0;
  }
  const std::string in = std::string(folder) + "/body.bin";
  const std::string xzOut = std::string(folder) + "/body.lzma";
  const std::string ours = std::string(folder) + "/ours.lzma";
  // The temporary stream closes at the end of the statement, so the file is complete before xz
  // opens it.
  std::ofstream(in, std::ios::binary).write(reinterpret_cast<const char*>(plain.data()), plain.size());
  std::ofstream(ours, std::ios::binary).write(reinterpret_cast<const char*>(container), containerLength);
  // The preset comes first because it resets the options; those after it then override single
  // values.
  const std::string settings = "--format=lzma --lzma1=preset=5,dict=16MiB,lc=3,lp=0,pb=2,mode=normal,nice=32,mf=bt4,depth=32";
  double xzEncode = 1e30, xzDecode = 1e30;
  for (int i = 0; i < 1; ++i)
    xzEncode = std::min(xzEncode, TimeCommand("/usr/bin/xz -T1 -c " + settings + " '" + in + "' > '" + xzOut + "'"));
  // Reads the file that the encode above wrote, so this order matters.
  for (int i = 0; i < 3; ++i)
    xzDecode = std::min(xzDecode, TimeCommand("/usr/bin/xz -T1 -d -c --format=lzma '" + xzOut + "' > /dev/null"));
  // Opened at the end, so that tellg gives the file size.
  std::ifstream xzFile(xzOut, std::ios::binary | std::ios::ate);
  const double xzSize = static_cast<double>(xzFile.tellg());
  // xz reading our container checks it once more.
  const bool xzReadsOurs = TimeCommand("/usr/bin/xz -d -c --format=lzma '" + ours + "' | cmp -s - '" + in + "'") >= 0;
  std::printf("xz encode:   %8.1f ms, %.2f MB\n", xzEncode * 1e3, xzSize / 1e6);
  std::printf("xz decode:   %8.1f ms\n", xzDecode * 1e3);
  // An encode of 2 s against 4 s for xz prints 0.50. The times of xz include process start and
  // file access, while ours run in memory.
  std::printf("ratio ours/xz: encode time %.2f, decode time %.2f, size %.3f; xz reads our container: %s\n",
              encode / xzEncode, decode / xzDecode, containerLength / xzSize, xzReadsOurs ? "yes" : "NO");
  std::remove(in.c_str());
  std::remove(xzOut.c_str());
  std::remove(ours.c_str());
  ::rmdir(folder);
  // The ratios do not affect the exit status.
  return xzReadsOurs ? 0 : 1;
}
