// Loading and binding the FBX wrapper library, and the file import step.
#include <dlfcn.h>

#include <mutex>

#include "qv/fbxstream/FbxSettings.h"
#include "qv/fbxstream/FbxStream.h"
#include "qv/foundation/FileUtil.h"
#include "qv/foundation/NameText.h"
#include "qv/foundation/Path.h"
#include "qv/foundation/TextCodec.h"
#include "qv/progress/Progress.h"

namespace QV {
namespace {

// One process-wide record of the bound library. Lock guards the other fields. Tried marks that
// LoadResult holds the answer for Folder, good or bad, so later streams take their entries from
// here without opening the library again.
struct WrapperBinder {
  std::mutex Lock;
  bool Tried = false;
  std::string Folder;  // empty: the host executable's folder
  FuncFBXData Entries;
  Result LoadResult = QV_E_FBX_NO_WRAPPER;
};

WrapperBinder& Binder() {
  static WrapperBinder* b = new WrapperBinder();
  return *b;
}

// One slot for the whole process: the wrapper's callback gets a fraction and nothing else, so this
// is how WrapperProgress finds the progress object. The latest SetProgress, on whichever stream,
// decides what it is.
CProgress*& ProgressSlot() {
  static CProgress* slot = nullptr;
  return slot;
}

// The wrapper reports its reading progress as fractions of its own work.
void WrapperProgress(float fraction) {
  if (CProgress* p = ProgressSlot()) {
    BeginProgressRange(p, fraction);
    EndProgressRange(p, true);
  }
}

}  // namespace

void FbxWrapperSetLibraryFolder(const std::string& folder) {
  WrapperBinder& b = Binder();
  std::lock_guard<std::mutex> guard(b.Lock);
  if (b.Tried && b.Folder == folder) return;
  // The next load binds from the new folder; a library bound before stays
  // loaded for the streams that still use it.
  b.Folder = folder;
  b.Tried = false;
  b.LoadResult = QV_E_FBX_NO_WRAPPER;
}

// Tries the library once per folder setting and copies the entry table to out. On failure out is
// left as it was, and the same error comes back on each call until the folder changes.
Result BindFbxWrapper(FuncFBXData& out) {
  WrapperBinder& b = Binder();
  std::lock_guard<std::mutex> guard(b.Lock);
  if (!b.Tried) {
    b.Tried = true;
    std::string path = b.Folder.empty() ? ToNativePath(GetModuleFolderPath(u"")) : b.Folder;
    if (!path.empty() && path.back() != '/') path += '/';
    path += fbx::kWrapperLibraryName;
    FuncFBXData e;
    // RTLD_NOW makes unresolved symbols fail here, at the load, and not in the middle of an
    // import; RTLD_LOCAL keeps the library's symbols from serving libraries loaded later.
    e.Module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    bool complete = e.Module != nullptr;
    if (e.Module) {
      // Every entry the import calls must be there; none is ever called
      // through an empty address.
#define QV_FBX_BIND_REQUIRED(name, answer, args)                             \
  e.name = reinterpret_cast<answer(*) args>(dlsym(e.Module, #name));         \
  complete = complete && e.name != nullptr;
// An optional entry that is missing stays null without spoiling complete, so code that calls one
// has to test it first.
#define QV_FBX_BIND_OPTIONAL(name, answer, args) e.name = reinterpret_cast<answer(*) args>(dlsym(e.Module, #name));
      QV_FBX_IMPORT_ENTRIES(QV_FBX_BIND_REQUIRED)
      QV_FBX_OPTIONAL_ENTRIES(QV_FBX_BIND_OPTIONAL)
#undef QV_FBX_BIND_REQUIRED
#undef QV_FBX_BIND_OPTIONAL
    }
    if (complete) {
      b.Entries = e;
      b.LoadResult = QV_OK;
    } else {
      if (e.Module) dlclose(e.Module);
      b.LoadResult = QV_E_FBX_NO_WRAPPER;
    }
  }
  if (b.LoadResult == QV_OK) out = b.Entries;
  return b.LoadResult;
}

Result CFBXStream::SetProgress(CProgress* progress) {
  ProgressSlot() = progress;
  return QV_OK;
}

CProgress* CFBXStream::GetProgress() { return ProgressSlot(); }

CFBXStream::CFBXStream() : TextBuffer(fbx::kFbxTextBufferSize, '\0') {
  TextPointer = TextBuffer.data();
  // The interchange settings exist (and are registered) once an import ran.
  GetImportFbxInternalSettings();
  GetSaveMotionPlusSettings();
  GetInterchangeStandardConverterSettings();
}

// Manager is empty if no load got as far as creating it, and FBXDestroy is null if the wrapper was
// not bound, so both are tested.
CFBXStream::~CFBXStream() {
  if (Manager.Object && FBXDestroy) FBXDestroy(&Manager);
  Manager.Object = nullptr;
}

Result CFBXStream::Load(const WString& path) { return LoadFbxFile(path, 0xFFFFFFFFu, nullptr, false); }

Result CFBXStream::ReadTakeNames(const WString& path) { return LoadFbxFile(path, 0xFFFFFFFFu, nullptr, true); }

Result CFBXStream::LoadWrapper() {
  if (Manager.Object) return QV_OK;  // loaded by an earlier step of this stream
  // The stream is itself an entry table, which is why the FBX functions below are called like
  // members once this bind has filled it.
  FuncFBXData& entries = *this;
  QV_TRY(BindFbxWrapper(entries));
  Manager = {nullptr, fbx::kManager};
  if (FBXCreate(&Manager, nullptr, "") != 0) return QV_E_FAIL;
  // The settings object has to be on the manager: ImportThroughWrapper later fetches it from there
  // to set the import options and the password.
  FbxHandle io{nullptr, fbx::kIoSettings};
  if (FBXCreate(&io, &Manager, "") != 0) return QV_E_FAIL;
  if (FBXSetIoToManager(&Manager, &io) != 0) return QV_E_FAIL;
  if (!Manager.Object) return QV_E_FBX_NO_WRAPPER;
  TextPointer = TextBuffer.data();
  if (KFbxGetApplicationDirDll(&TextPointer) != 0) return QV_E_FAIL;
  const std::string plugins = Text();
  if (FBXLoadPluginsDirectory(&Manager, plugins.c_str(), "dll") != 0) return QV_E_FAIL;
  SceneRecord = {nullptr, fbx::kScene};
  if (FBXCreate(&SceneRecord, &Manager, "") != 0 || !SceneRecord.Object) return QV_E_FAIL;
  return QV_OK;
}

// Leaves the stream with a loaded SceneRecord and a SceneRoot that is an empty node named after
// the file; ImportNodeTree builds the tree below it. A probe stops once the take names are read
// and leaves the previous root and maps alone.
Result CFBXStream::LoadFbxFile(const WString& path, std::uint32_t options, const WString* password, bool probe) {
  const std::string utf8 = ToNativePath(path);
  std::string pass;
  if (password) pass = WideToUtf8(*password);
  QV_TRY(LoadWrapper());
  QV_TRY(ImportThroughWrapper(utf8, options, password ? &pass : nullptr, probe));
  if (probe) return QV_OK;
  NodeHandles.clear();
  ImportedObjects.clear();
  WString name = GetFileName(path);
  if (const std::size_t dot = name.rfind(u'.'); dot != WString::npos) name.resize(dot);
  CPointer<CNode> root(new (std::nothrow) CNode);
  if (!root) return QV_E_OUT_OF_MEMORY;
  root->SetName(name);
  SceneRoot.Reset(root.Get());
  return QV_OK;
}

Result CFBXStream::ImportThroughWrapper(const std::string& path, std::uint32_t options, const std::string* password,
                                        bool probe) {
  int major = 0, minor = 0, revision = 0;
  if (FBXGetManagerFileFormatVersion(&major, &minor, &revision) != 0) return QV_E_FAIL;
  FbxHandle importer{nullptr, fbx::kImporter};
  if (FBXCreate(&importer, &Manager, "") != 0 || !importer.Object) return QV_E_FAIL;
  Result result = QV_OK;
  // The steps run in a lambda so that every early return still reaches the FBXDestroy of the
  // importer. A failure of that destroy replaces the result, even a good one.
  auto run = [&]() -> Result {
    const char* file = path.c_str();
    const bool initialised = FBXInitializeSDK(&importer, &file, &WrapperProgress);
    if (FBXGetImporterFileVersion(&importer, &major, &minor, &revision) != 0) return QV_E_FAIL;
    if (!initialised) {
      const int error = FBXGetLastErrorID(&importer);
      return (error == 1 || error == 2) ? QV_E_FBX_INIT : QV_E_FBX_INIT_OTHER;
    }
    TextPointer = TextBuffer.data();
    if (FBXGetFileHeaderInfo(&importer, &TextPointer) != 0) return QV_E_FAIL;
    HeaderText = Text();
    FileVersion[0] = major;
    FileVersion[1] = minor;
    FileVersion[2] = revision;
    TakeNames.clear();
    // Takes are read and import options set for FBX files alone. For another format TakeNames
    // stays empty, and a probe is then done.
    if (IsFBX(&importer)) {
      for (int i = 0; i < FBXGetAnimStackCount(&importer); ++i) {
        FbxHandle take{nullptr, fbx::kTakeInfo};
        if (FBXGetTakeInfo(&take, &importer, i) != 0) return QV_E_FAIL;
        TextPointer = TextBuffer.data();
        if (FBXGetName(&take, &TextPointer) != 0) return QV_E_FAIL;
        // Take names stay UTF-8 both ways, so that any name is found again.
        TakeNames.push_back(Utf8ToWide(Text()));
      }
      if (probe) return QV_OK;
      FbxHandle io{nullptr, fbx::kIoSettings};
      if (FBXGetIOFromManager(&io, &Manager) != 0) return QV_E_FAIL;
      // Ids 13 and 2 depend on two option values each: 0x11 is 1 or 16, 0x12 is 2 or 16. With
      // options equal to 16, ids 6, 13 and 2 are true and the other four false.
      const std::pair<int, bool> properties[] = {
          {9, (options & 1) != 0},    {11, (options & 2) != 0},    {8, (options & 4) != 0}, {7, (options & 8) != 0},
          {6, (options & 16) != 0}, {13, (options & 0x11) != 0}, {2, (options & 0x12) != 0}};
      for (const auto& [id, value] : properties)
        if (FBXIMPIOSetBoolProp(&io, id, value) != 0) return QV_E_FAIL;
    } else if (probe) {
      return QV_OK;
    }
    if (FBXImport(&importer, &SceneRecord)) return QV_OK;
    // Error 9 is taken as a request for a password. The first attempt runs without one even if the
    // caller gave it; after error 9 the password is set and the import tried once more, and a
    // second 9 reports a password error again.
    if (FBXGetLastErrorID(&importer) != 9) return QV_E_FBX_IMPORT;
    if (!password) return QV_E_FBX_PASSWORD;
    FbxHandle io{nullptr, fbx::kIoSettings};
    if (FBXGetIOFromManager(&io, &Manager) != 0) return QV_E_FAIL;
    if (FBXIOSetStringProp(&io, 14, password->c_str()) != 0 || FBXIMPIOSetBoolProp(&io, 15, true) != 0)
      return QV_E_FAIL;
    if (FBXImport(&importer, &SceneRecord)) return QV_OK;
    return FBXGetLastErrorID(&importer) == 9 ? QV_E_FBX_PASSWORD : QV_E_FBX_IMPORT;
  };
  result = run();
  if (FBXDestroy(&importer) != 0) result = QV_E_FAIL;
  return result;
}

}  // namespace QV
