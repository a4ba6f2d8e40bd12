/*
 * Loads the image codec shared library on first need and forwards image loading and saving to its
 * exported functions. A single Binder holds the handle and the outcome of the one load attempt.
 * Each wrapper looks its function up once through Lookup, which triggers that attempt, and returns
 * QV_E_FAIL when there is no such function. The folder must therefore be set before any wrapper is
 * called.
 */
#include "qv/shape2d/ImageCodecLib.h"

#include <dlfcn.h>

#include <mutex>

#include "qv/foundation/FileUtil.h"
#include "qv/foundation/Path.h"
#include "qv/mmf/Mmf.h"

namespace QV {
namespace {

// Lock covers the load attempt and the folder. Once Tried is set, Handle and LoadResult no longer
// change.
struct Binder {
  std::mutex Lock;
  bool Tried = false;
  void* Handle = nullptr;
  Result LoadResult = QV_E_FAIL;
  std::string Folder;  // empty: the host executable's folder
};

Binder& GetBinder() {
  static Binder* b = new Binder();
  return *b;
}

// ImageLibGetEntryPoint exposes these positions as indexes, so index 4 means QVImageImpLoadFile.
// Reordering the names changes what callers receive.
const char* const kEntryNames[] = {
    "QVImageImpInitialize",     "QVImageImpReleaseMemory", "QVImageImpLoadFileInMemory",
    "QVImageImpLoadFileInStorage", "QVImageImpLoadFile",   "QVImageImpSaveFileInMemory",
    "QVImageImpSaveFile",       "QVImageImpFileSize",      "QVImpGetImageSize",
    "QVImageImpConvertFileToRGB", "QVImageImpSharpen",     "QVImageImpScale"};

// These four adapters give the codec library plain function pointers to this process's block
// storage.
bool StorageAlloc(std::uint64_t size, std::uint32_t* id) { return id && CMmf::MemAlloc(size, *id); }
void StorageFree(std::uint32_t* id) {
  if (id) CMmf::MemFree(*id);
}
void* StorageMap(std::uint32_t id) { return CMmf::Map(id); }
void StorageUnMap(std::uint32_t id) { CMmf::UnMap(id); }

// Loading takes and releases the binder's lock first, so Handle is settled when it is read here.
// Only QV_E_FAIL stops the lookup; another result from the initializer does not.
void* Lookup(const char* name) {
  if (ImageLibLoadDll() == QV_E_FAIL) return nullptr;
  return dlsym(GetBinder().Handle, name);
}


}  // namespace

void ImageLibSetLibraryFolder(const std::string& folder) {
  Binder& b = GetBinder();
  std::lock_guard<std::mutex> guard(b.Lock);
  // After the first attempt a new folder could have no effect, so it is ignored.
  if (!b.Tried) b.Folder = folder;
}

// Makes a single attempt and returns its stored result on later calls. The mutex makes concurrent
// first callers wait for that result.
Result ImageLibLoadDll() {
  Binder& b = GetBinder();
  std::lock_guard<std::mutex> guard(b.Lock);
  if (b.Tried) return b.LoadResult;
  // Set before the attempt, so a failure is final and is not retried.
  b.Tried = true;
  std::string path;
  if (b.Folder.empty()) {
    path = ToNativePath(GetModuleFolderPath(u"")) ;
    if (!path.empty() && path.back() != '/') path += '/';
  } else {
    path = b.Folder;
    if (path.back() != '/') path += '/';
  }
  path += kImageCodecLibraryName;
  // RTLD_NOW makes unresolved symbols fail here instead of in a later call, and RTLD_LOCAL keeps
  // the library's symbols from serving other libraries.
  b.Handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!b.Handle) return b.LoadResult = QV_E_FAIL;
  // Hand over the block storage so that pixels of block-storage records
  // land in this process's storage.
  if (auto set = reinterpret_cast<QVImageImpSetBlockStorageFn>(dlsym(b.Handle, "QVImageImpSetBlockStorage"))) {
    static const ImageCodecBlockStorage storage{StorageAlloc, StorageFree, StorageMap, StorageUnMap};
    set(&storage);
  }
  // The initializer is optional. Without one, a library that opened counts as loaded.
  b.LoadResult = QV_OK;
  if (auto init = reinterpret_cast<QVImageImpInitializeFn>(dlsym(b.Handle, "QVImageImpInitialize")))
    b.LoadResult = init();
  return b.LoadResult;
}

void* ImageLibGetEntryPoint(std::int32_t index) {
  if (index < 0 || index > 11) return nullptr;
  return Lookup(kEntryNames[index]);
}

// When the library hands back a buffer in bytes, the caller returns it with ImageLibReleaseMemory,
// as CImage::LoadFromFile does.
Result ImageLibLoadFile(ImageRecord* record, std::uint32_t* kind, const WString& path, std::uint8_t** bytes,
                        std::uint64_t* count, CProgress* progress) {
  // Bound on first use; the address found (null included) stays.
  static const auto fn = reinterpret_cast<QVImageImpLoadFileFn>(Lookup("QVImageImpLoadFile"));
  if (!fn) return QV_E_FAIL;
  return fn(record, kind, path.c_str(), bytes, count, progress);
}

Result ImageLibLoadFileInMemory(ImageRecord* record, std::uint32_t kind, const std::uint8_t* bytes,
                                std::uint64_t count, CProgress* progress) {
  // Bound on first use; the address found (null included) stays.
  static const auto fn = reinterpret_cast<QVImageImpLoadFileInMemoryFn>(Lookup("QVImageImpLoadFileInMemory"));
  if (!fn) return QV_E_FAIL;
  return fn(record, kind, bytes, count, progress);
}

Result ImageLibSaveFile(ImageRecord* record, const WString& path, std::uint32_t quality, std::uint8_t flag,
                        std::int32_t option) {
  // Bound on first use; the address found (null included) stays.
  static const auto fn = reinterpret_cast<QVImageImpSaveFileFn>(Lookup("QVImageImpSaveFile"));
  if (!fn) return QV_E_FAIL;
  return fn(record, path.c_str(), quality, flag, option);
}

Result ImageLibSaveFileInMemory(std::uint8_t** bytes, std::uint64_t* count, ImageRecord* record, std::uint32_t kind,
                                std::int32_t quality, std::uint8_t flag, std::int32_t option) {
  // Bound on first use; the address found (null included) stays.
  static const auto fn = reinterpret_cast<QVImageImpSaveFileInMemoryFn>(Lookup("QVImageImpSaveFileInMemory"));
  if (!fn) return QV_E_FAIL;
  return fn(bytes, count, record, kind, quality, flag, option);
}

// If the release function is not found, the buffer is left as it is and QV_E_FAIL is returned.
Result ImageLibReleaseMemory(std::uint8_t* bytes) {
  // Bound on first use; the address found (null included) stays.
  static const auto fn = reinterpret_cast<QVImageImpReleaseMemoryFn>(Lookup("QVImageImpReleaseMemory"));
  if (!fn) return QV_E_FAIL;
  fn(bytes);
  return QV_OK;
}

Result ImageLibAnmImageLoadFile(AnmImageFrameSink* sink, const WString& path) {
  // Bound on first use; the address found (null included) stays.
  static const auto fn = reinterpret_cast<QVAnmImageLoadFileFn>(Lookup("QVAnmImageLoadFile"));
  if (!fn) return QV_E_FAIL;
  return fn(sink, path.c_str(), 0, 0);
}

}  // namespace QV
