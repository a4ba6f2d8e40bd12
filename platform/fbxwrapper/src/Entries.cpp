// The exported entries of the FBX wrapper library (import side), over
// assimp's FBX reader. Every entry checks its handles, indices and output
// pointers: a bad handle answers a failing status (or 0 for counts).
#include <assimp/Importer.hpp>
#include <assimp/config.h>
#include <assimp/scene.h>
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "LinkCheck.h"
#include "SceneOwnership.h"
#include "WrapperScene.h"
#include "qv/fbxwrapper/FbxWrapperAbi.h"

// Callers bind to these functions by their plain C names, so every spelling here, odd ones
// included, is part of the interface: correcting one would leave callers unable to find the entry.
#define QV_FBX_EXPORT extern "C" __attribute__((visibility("default")))

namespace QV::fbx {
namespace {

// 1ull << 31 is 2 GiB. The comparison in ReadWholeFile is strict, so a file of exactly that size
// is still read.
constexpr std::uint64_t kMaxFileBytes = 1ull << 31;  // larger files are refused as unreadable

// Common base of what the wrapper allocates itself. The virtual destructor lets Manager hold
// different types in one list and still run the right destructor, which matters for Scene because
// its destructor removes files.
struct Object {
  virtual ~Object() = default;
};

struct IoSettings : Object {
  std::map<std::int32_t, bool> Flags;
  std::string Password;
};

// Holds its own copy of the name, so the take list stays readable after FBXImport has moved the
// parsed file out of the importer.
struct TakeInfo : Object {
  std::string Name;
};

// State of one file between FBXInitializeSDK and FBXImport. Parsed points into memory that Reader
// owns, so the two are dropped or handed on together. After a successful handover both are null,
// while Path, Version, Header and Takes stay and can still be queried.
struct Importer : Object {
  std::string Path;
  std::unique_ptr<Assimp::Importer> Reader;
  const aiScene* Parsed = nullptr;
  std::int32_t Error = kErrorNone;
  std::int32_t Version[3] = {0, 0, 0};
  std::string Header;
  bool Fbx = false;
  std::vector<std::unique_ptr<TakeInfo>> Takes;
};

// Holds the wrapper's model together with the assimp reader it was built from. The model keeps raw
// pointers into assimp's data, such as a take's Animation and the Channel of a chain step, so
// Reader has to live as long as Model is in use.
struct Scene : Object {
  WScene Model;
  std::shared_ptr<Assimp::Importer> Reader;
  std::string TextureFolder;
  // Removes the scene's temporary texture folder. The folder name is empty when no folder was
  // made, and then nothing is touched. Texture files handed out by path therefore vanish with the
  // scene, which goes when its manager is destroyed.
  ~Scene() override {
    if (TextureFolder.empty()) return;
    if (DIR* dir = opendir(TextureFolder.c_str())) {
      while (dirent* e = readdir(dir)) {
        const std::string name = e->d_name;
        // Only one level is cleared: unlink does not remove directories. The rmdir below succeeds
        // only on an empty folder, so each file has to go first.
        if (name != "." && name != "..") unlink((TextureFolder + "/" + name).c_str());
      }
      closedir(dir);
    }
    rmdir(TextureFolder.c_str());
  }
};

// The time is in seconds, the unit that FBXSetMilliSeconds stores and EvaluateGlobal is given.
struct TimeValue : Object {
  double Seconds = 0;
};

// Owner of the settings, scenes and importers made under it. They live until the manager itself is
// destroyed; destroying one of their handles does not free them.
struct Manager : Object {
  std::vector<std::unique_ptr<Object>> Owned;
  // Borrowed pointer to the settings chosen by FBXSetIoToManager, null until then. The object is
  // owned through the list of the manager that created it.
  IoSettings* Io = nullptr;
  template <class T>
  T* Make() {
    Owned.push_back(std::make_unique<T>());
    // The raw pointer outlives this call because growing the vector moves only the unique_ptrs,
    // not the objects they point to.
    return static_cast<T*>(Owned.back().get());
  }
};

template <class T>
T* As(const FbxHandle* h, std::int32_t kind) {
  // The object pointer carries no type of its own, so Kind alone decides whether the cast below is
  // valid. The entries fill in Object but do not write Kind: the caller sets Kind before the call.
  // T must be the type that was stored under that kind. Some kinds share a type: kTake and
  // kAnimLayer both hold a WTake, and kSkin, kBlendShape and kMesh all hold a WMesh.
  if (!h || !h->Object || h->Kind != kind) return nullptr;
  return static_cast<T*>(h->Object);
}

// Copies into a buffer the caller provides, which must have room for kFbxTextBufferSize bytes.
// Longer text is cut to one byte less, leaving room for the terminator. The cut counts bytes, so
// it can fall inside a multi-byte character.
int WriteText(char** text, const std::string& value) {
  if (!text || !*text) return -1;
  const std::size_t n = std::min<std::size_t>(value.size(), kFbxTextBufferSize - 1);
  std::memcpy(*text, value.data(), n);
  (*text)[n] = '\0';
  return 0;
}

bool ReadWholeFile(const std::string& path, std::string& bytes) {
  struct stat st {};
  // Only regular files pass. A folder, pipe or device has no dependable size to allocate for, and
  // reading a pipe could block.
  if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  if (static_cast<std::uint64_t>(st.st_size) > kMaxFileBytes) return false;
  std::ifstream file(path, std::ios::binary);
  if (!file) return false;
  bytes.resize(static_cast<std::size_t>(st.st_size));
  file.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // A file that shrank between stat and read gives fewer bytes than expected and counts as
  // unreadable. An empty file succeeds here with no bytes and is turned away later by
  // LooksLikeFbx.
  return file.gcount() == static_cast<std::streamsize>(bytes.size());
}

// Binary FBX starts with its magic; ASCII FBX names its header version near
// the top. Nothing else is handed to the reader.
bool LooksLikeFbx(const std::string& bytes, bool& binary) {
  static const char kMagic[] = "Kaydara FBX Binary  ";
  // The magic is compared without the literal's terminating zero: 20 bytes. The length test comes
  // first so that a shorter file is not read past its end.
  binary = bytes.size() >= sizeof(kMagic) - 1 && std::memcmp(bytes.data(), kMagic, sizeof(kMagic) - 1) == 0;
  if (binary) return true;
  // Only the first 64 KiB are searched, in lower case, so a large file of another type costs
  // little to reject and the spelling of the keywords does not matter.
  std::string head = bytes.substr(0, 65536);
  for (char& c : head) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return head.find("fbxheaderextension") != std::string::npos || head.find("fbxversion") != std::string::npos;
}

std::int32_t BinaryVersion(const std::string& bytes) {
  // The version is a 32-bit number in bytes 23 to 26 of a binary header, so 27 bytes are the least
  // that hold it. A shorter file answers 0. The bytes are copied as they lie, which suits a
  // little-endian host.
  if (bytes.size() < 27) return 0;
  std::uint32_t v = 0;
  std::memcpy(&v, bytes.data() + 23, 4);
  return static_cast<std::int32_t>(v);
}

std::int32_t AsciiVersion(const std::string& bytes) {
  const std::string head = bytes.substr(0, 65536);
  const std::size_t at = head.find("FBXVersion:");
  if (at == std::string::npos) return 0;
  // The offset 11 is the length of "FBXVersion:". atoi skips the blanks that follow and stops at
  // the first non-digit, so "FBXVersion: 7400" gives 7400. Unlike LooksLikeFbx, this search
  // respects case; a file without that exact spelling reports version 0.
  return std::atoi(head.c_str() + at + 11);
}

// Folder part of a path, which FBXImport passes on to BuildWrapperScene: "/a/b.fbx" gives "/a",
// "b.fbx" gives "." and "/b.fbx" gives "/" rather than an empty string.
std::string FolderOf(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// Accepts all five layer element kinds because they share one type. An entry meant for a single
// kind has to test Kind itself, as FBXNormalGetDirectData does.
WLayerElement* Element(const FbxHandle* h) {
  if (!h || !h->Object) return nullptr;
  switch (h->Kind) {
    case kNormalElement: case kColorElement: case kUvElement: case kMaterialElement: case kSmoothingElement:
      return static_cast<WLayerElement*>(h->Object);
    default:
      return nullptr;
  }
}

// Returns 0 or -1 so that callers can join several results with the bitwise or. That operator
// evaluates every operand, so one null output pointer makes the whole call answer -1 while the
// other values are still written.
int SetOut(double* p, double v) {
  if (!p) return -1;
  *p = v;
  return 0;
}

}  // namespace
}  // namespace QV::fbx

using namespace QV::fbx;

namespace {
// Declared early because FBXImport binds the first take, while the definition stands with the
// other take functions further down.
void BindTake(WScene& model, WTake* t);
}  // namespace

// ---- objects and settings

QV_FBX_EXPORT int FBXCreate(FbxHandle* h, FbxHandle* parent, const char* name) {
  if (!h) return -1;
  try {
    if (h->Kind == kManager) {
      h->Object = new Manager();
      return 0;
    }
    if (h->Kind == kTime) {
      h->Object = new TimeValue();
      return 0;
    }
    Manager* manager = As<Manager>(parent, kManager);
    if (!manager) return -1;
    switch (h->Kind) {
      case kIoSettings: h->Object = manager->Make<IoSettings>(); return 0;
      case kScene: h->Object = manager->Make<Scene>(); return 0;
      case kImporter: h->Object = manager->Make<Importer>(); return 0;
      default: return -1;
    }
  } catch (...) {
    h->Object = nullptr;
    return -1;
  }
}

// Only managers and times are really deleted. Deleting a manager deletes everything it owns, so
// handles that still refer to its scenes, nodes or curves must not be used afterwards. For other
// kinds the handle is emptied and the object stays. A second call on the same handle answers -1
// because Object is null by then.
QV_FBX_EXPORT int FBXDestroy(FbxHandle* h) {
  if (!h || !h->Object) return -1;
  if (h->Kind == kManager) {
    delete static_cast<Manager*>(h->Object);
  } else if (h->Kind == kTime) {
    delete static_cast<TimeValue*>(h->Object);
  } else if (h->Kind == kImporter) {
    // Owned by the manager; the parsed file is let go at once.
    Importer* importer = static_cast<Importer*>(h->Object);
    // After a successful FBXImport the reader already belongs to the scene and this does nothing.
    // Otherwise it frees the parsed data, so Parsed has to be cleared with it.
    importer->Reader.reset();
    importer->Parsed = nullptr;
  }
  h->Object = nullptr;
  return 0;
}

QV_FBX_EXPORT int FBXSetIoToManager(FbxHandle* manager, FbxHandle* io) {
  Manager* m = As<Manager>(manager, kManager);
  IoSettings* s = As<IoSettings>(io, kIoSettings);
  if (!m || !s) return -1;
  m->Io = s;
  return 0;
}

QV_FBX_EXPORT int FBXGetIOFromManager(FbxHandle* io, FbxHandle* manager) {
  Manager* m = As<Manager>(manager, kManager);
  if (!io || !m || !m->Io) return -1;
  io->Object = m->Io;
  return 0;
}

QV_FBX_EXPORT int FBXIMPIOSetBoolProp(FbxHandle* io, int id, bool value) {
  IoSettings* s = As<IoSettings>(io, kIoSettings);
  if (!s) return -1;
  s->Flags[id] = value;
  return 0;
}

QV_FBX_EXPORT int FBXIOSetStringProp(FbxHandle* io, int id, const char* value) {
  IoSettings* s = As<IoSettings>(io, kIoSettings);
  if (!s || !value) return -1;
  // Only id 14 is stored. Other ids are accepted without effect and still answer 0.
  if (id == 14) s->Password = value;
  return 0;
}

QV_FBX_EXPORT int KFbxGetApplicationDirDll(char** text) { return WriteText(text, ""); }

// Nothing is loaded and the two strings are not looked at; the status only tells whether the
// manager handle is good.
QV_FBX_EXPORT int FBXLoadPluginsDirectory(FbxHandle* manager, const char*, const char*) {
  return As<Manager>(manager, kManager) ? 0 : -1;
}

// A fixed 7.4.0, independent of any file. The version of an opened file comes from
// FBXGetImporterFileVersion.
QV_FBX_EXPORT int FBXGetManagerFileFormatVersion(int* major, int* minor, int* revision) {
  if (!major || !minor || !revision) return -1;
  *major = 7;
  *minor = 4;
  *revision = 0;
  return 0;
}

// For a texture the answer is its path, and a take and its layer share one name. Kinds without a
// name answer an empty string and success, so an empty result is not an error.
QV_FBX_EXPORT int FBXGetName(FbxHandle* h, char** text) {
  if (!h || !h->Object) return -1;
  switch (h->Kind) {
    case kNode: return WriteText(text, static_cast<WNode*>(h->Object)->Name);
    case kMesh: return WriteText(text, static_cast<WMesh*>(h->Object)->Name);
    case kTakeInfo: return WriteText(text, static_cast<TakeInfo*>(h->Object)->Name);
    case kTake: case kAnimLayer: return WriteText(text, static_cast<WTake*>(h->Object)->Name);
    case kSurfaceMaterial: return WriteText(text, static_cast<WMaterial*>(h->Object)->Name);
    case kFileTexture: return WriteText(text, static_cast<WTexture*>(h->Object)->Path);
    case kUvElement: return WriteText(text, static_cast<WLayerElement*>(h->Object)->Name);
    case kBlendShapeChannel: return WriteText(text, static_cast<WChannel*>(h->Object)->Name);
    case kShape: return WriteText(text, static_cast<WShape*>(h->Object)->Name);
    case kSkin: return WriteText(text, "");
    default: return WriteText(text, "");
  }
}

// ---- the file

QV_FBX_EXPORT bool FBXInitializeSDK(FbxHandle* importer, const char** path, FbxProgressFn progress) {
  Importer* imp = As<Importer>(importer, kImporter);
  if (!imp) return false;
  // Set before any work so that the early returns below already carry the right error. Later
  // stages overwrite it, and only the end of a successful parse sets kErrorNone.
  imp->Error = kErrorFileNotOpened;
  if (!path || !*path) return false;
  imp->Path = *path;
  std::string bytes;
  if (!ReadWholeFile(imp->Path, bytes)) return false;
  bool binary = false;
  if (!LooksLikeFbx(bytes, binary)) {
    imp->Error = kErrorNotFbx;
    return false;
  }
  // Recorded before the deeper checks, so IsFBX, the version and the header text also describe a
  // file that is later refused as corrupt.
  imp->Fbx = true;
  const std::int32_t version = binary ? BinaryVersion(bytes) : AsciiVersion(bytes);
  // The number packs three parts: 7400 becomes 7, 4 and 0, and 6100 becomes 6, 1 and 0. The last
  // part keeps two digits, so 7405 would give 7, 4 and 5.
  imp->Version[0] = version / 1000;
  imp->Version[1] = (version / 100) % 10;
  imp->Version[2] = version % 100;
  imp->Header = std::string(binary ? "Kaydara FBX Binary" : "FBX ASCII") + " " + std::to_string(version);
  // Link loops and very deep files are refused here: the reader would
  // recurse through them until the stack runs out.
  if (!FbxLinksAreSound(bytes, binary)) {
    imp->Error = kErrorCorrupt;
    return false;
  }
  try {
    imp->Reader = std::make_unique<Assimp::Importer>();
    // With pivots preserved, assimp keeps pivot, pre-rotation and similar parts as separate helper
    // nodes instead of folding them into one matrix. The chain steps of a WNode refer to such
    // assimp nodes by name, so changing this setting changes what BindTake can match.
    imp->Reader->SetPropertyBool(AI_CONFIG_IMPORT_FBX_PRESERVE_PIVOTS, true);
    imp->Reader->SetPropertyBool(AI_CONFIG_IMPORT_FBX_READ_ALL_GEOMETRY_LAYERS, true);
    imp->Reader->SetPropertyBool(AI_CONFIG_IMPORT_FBX_READ_ALL_MATERIALS, false);
    imp->Reader->SetPropertyBool(AI_CONFIG_IMPORT_FBX_EMBEDDED_TEXTURES_LEGACY_NAMING, false);
    // The flags are 0, so no post-processing runs and polygons are not triangulated or joined. The
    // "fbx" hint picks the reader, since a memory block has no file extension. The byte buffer is
    // local and is gone when this function returns; the parsed scene stays with Reader.
    imp->Parsed = imp->Reader->ReadFileFromMemory(bytes.data(), bytes.size(), 0, "fbx");
    // The reader's scene is its own; repairing who frees what is the one
    // change made to it, so that a damaged file cannot free a block twice.
    if (imp->Parsed && !GiveEachObjectOneOwner(*const_cast<aiScene*>(imp->Parsed))) imp->Parsed = nullptr;
  } catch (...) {
    imp->Parsed = nullptr;
  }
  // Progress is reported once, after parsing, whether or not parsing worked. The earlier refusals
  // return without calling it.
  if (progress) progress(1.0f);
  // A scene without a root node is treated like no scene, because the node tree is reached from
  // there. Resetting Reader frees whatever was parsed, including a scene that failed the ownership
  // repair.
  if (!imp->Parsed || !imp->Parsed->mRootNode) {
    imp->Error = kErrorCorrupt;
    imp->Reader.reset();
    imp->Parsed = nullptr;
    return false;
  }
  imp->Error = kErrorNone;
  for (unsigned i = 0; i < imp->Parsed->mNumAnimations; ++i) {
    auto info = std::make_unique<TakeInfo>();
    info->Name = imp->Parsed->mAnimations[i]->mName.C_Str();
    imp->Takes.push_back(std::move(info));
  }
  return true;
}

QV_FBX_EXPORT int FBXGetImporterFileVersion(FbxHandle* importer, int* major, int* minor, int* revision) {
  Importer* imp = As<Importer>(importer, kImporter);
  if (!imp || !major || !minor || !revision) return -1;
  *major = imp->Version[0];
  *minor = imp->Version[1];
  *revision = imp->Version[2];
  return 0;
}

QV_FBX_EXPORT int FBXGetLastErrorID(FbxHandle* importer) {
  Importer* imp = As<Importer>(importer, kImporter);
  return imp ? imp->Error : kErrorFileNotOpened;
}

QV_FBX_EXPORT int FBXGetFileHeaderInfo(FbxHandle* importer, char** text) {
  Importer* imp = As<Importer>(importer, kImporter);
  if (!imp) return -1;
  return WriteText(text, imp->Header);
}

QV_FBX_EXPORT bool IsFBX(FbxHandle* importer) {
  Importer* imp = As<Importer>(importer, kImporter);
  return imp && imp->Fbx;
}

QV_FBX_EXPORT int FBXGetAnimStackCount(FbxHandle* importer) {
  Importer* imp = As<Importer>(importer, kImporter);
  return imp ? static_cast<int>(imp->Takes.size()) : 0;
}

// The record is borrowed from the importer, so it stays usable after FBXImport and ends with the
// manager.
QV_FBX_EXPORT int FBXGetTakeInfo(FbxHandle* take, FbxHandle* importer, int index) {
  Importer* imp = As<Importer>(importer, kImporter);
  if (!take || !imp || index < 0 || index >= static_cast<int>(imp->Takes.size())) return -1;
  take->Object = imp->Takes[index].get();
  return 0;
}

// Turns the parsed file into the wrapper's model and moves the assimp reader from the importer to
// the scene. It works once for each FBXInitializeSDK: the parsed pointer is given up here, so a
// second call answers false with kErrorCorrupt. This also holds when building the model fails.
QV_FBX_EXPORT bool FBXImport(FbxHandle* importer, FbxHandle* scene) {
  Importer* imp = As<Importer>(importer, kImporter);
  Scene* s = As<Scene>(scene, kScene);
  if (!imp || !s || !imp->Parsed) {
    if (imp) imp->Error = kErrorCorrupt;
    return false;
  }
  try {
    // The old model is dropped before the old reader is replaced below, as it points into that
    // reader's data. Handles taken from an earlier import into this scene are no longer valid
    // after this.
    s->Model = WScene();
    s->Reader = std::shared_ptr<Assimp::Importer>(imp->Reader.release());
    // Moving ownership of the reader does not move the aiScene, so this pointer stays good for the
    // build below.
    const aiScene* parsed = imp->Parsed;
    imp->Parsed = nullptr;
    // Creates the texture folder on first request, so a file that never asks for one leaves
    // nothing on disk. Later requests reuse the same folder. If it cannot be created the answer is
    // an empty string.
    auto folder = [s]() -> std::string {
      if (s->TextureFolder.empty()) {
        const char* tmp = std::getenv("TMPDIR");
        std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/qvfbx-XXXXXX";
        // mkdtemp rewrites the six X characters in place, so it needs a writable, zero-terminated
        // copy instead of the string's constant data.
        std::vector<char> buffer(pattern.begin(), pattern.end());
        buffer.push_back('\0');
        if (mkdtemp(buffer.data())) s->TextureFolder = buffer.data();
      }
      return s->TextureFolder;
    };
    if (!BuildWrapperScene(s->Model, *parsed, FolderOf(imp->Path), folder)) {
      imp->Error = kErrorCorrupt;
      return false;
    }
    // The file's first take is current until another is chosen.
    if (!s->Model.Takes.empty()) BindTake(s->Model, &s->Model.Takes[0]);
  } catch (...) {
    imp->Error = kErrorCorrupt;
    return false;
  }
  return true;
}

// ---- the scene

QV_FBX_EXPORT int FBXAxisSystemConvertScene(int system, FbxHandle* scene) {
  Scene* s = As<Scene>(scene, kScene);
  if (!s) return -1;
  // System 1 is the engine's: Z up, front -Y.
  if (system == 1) s->Model.Axis = s->Model.FileAxis;
  return 0;
}

// Units are kept as the file has them: the engine takes the file's unit.
QV_FBX_EXPORT bool FBXSceneComparaSystemUnit(FbxHandle* scene) { return false; }

// Changes no values; the status only reflects the scene handle.
QV_FBX_EXPORT int FBXSystemUnitConvertScene(int, FbxHandle* scene) { return As<Scene>(scene, kScene) ? 0 : -1; }

QV_FBX_EXPORT int FBXGetRootNode(FbxHandle* node, FbxHandle* scene) {
  Scene* s = As<Scene>(scene, kScene);
  if (!node || !s || !s->Model.Root) return -1;
  node->Object = s->Model.Root;
  return 0;
}

// ---- nodes

QV_FBX_EXPORT int FBXNodeGetTypedProperty(FbxHandle* node, double* tx, double* ty, double* tz, double* sx, double* sy,
                                          double* sz, double* rx, double* ry, double* rz) {
  WNode* n = As<WNode>(node, kNode);
  if (!n) return -1;
  int r = 0;
  r |= SetOut(tx, n->T[0]) | SetOut(ty, n->T[1]) | SetOut(tz, n->T[2]);
  r |= SetOut(sx, n->S[0]) | SetOut(sy, n->S[1]) | SetOut(sz, n->S[2]);
  r |= SetOut(rx, n->R[0]) | SetOut(ry, n->R[1]) | SetOut(rz, n->R[2]);
  return r;
}

QV_FBX_EXPORT int FBXNodeGetRotationActive(FbxHandle* node, int* value) {
  WNode* n = As<WNode>(node, kNode);
  if (!n || !value) return -1;
  *value = n->RotationActive;
  return 0;
}

QV_FBX_EXPORT int FBXNodeGetPrePostRotation(FbxHandle* node, double* px, double* py, double* pz, double* qx,
                                            double* qy, double* qz) {
  WNode* n = As<WNode>(node, kNode);
  if (!n) return -1;
  return SetOut(px, n->Pre[0]) | SetOut(py, n->Pre[1]) | SetOut(pz, n->Pre[2]) | SetOut(qx, n->Post[0]) |
         SetOut(qy, n->Post[1]) | SetOut(qz, n->Post[2]);
}

QV_FBX_EXPORT int FBXNodeGeometricTRS(FbxHandle* node, double* tx, double* ty, double* tz, double* rx, double* ry,
                                      double* rz, double* sx, double* sy, double* sz) {
  WNode* n = As<WNode>(node, kNode);
  if (!n) return -1;
  return SetOut(tx, n->GT[0]) | SetOut(ty, n->GT[1]) | SetOut(tz, n->GT[2]) | SetOut(rx, n->GR[0]) |
         SetOut(ry, n->GR[1]) | SetOut(rz, n->GR[2]) | SetOut(sx, n->GS[0]) | SetOut(sy, n->GS[1]) |
         SetOut(sz, n->GS[2]);
}

QV_FBX_EXPORT int FBXGetTransformationInheritType(FbxHandle* node, int* type) {
  WNode* n = As<WNode>(node, kNode);
  if (!n || !type) return -1;
  *type = n->InheritType;
  return 0;
}

QV_FBX_EXPORT int FBXGetChildCount(FbxHandle* node) {
  WNode* n = As<WNode>(node, kNode);
  return n ? static_cast<int>(n->Children.size()) : 0;
}

QV_FBX_EXPORT int FBXGetChild(FbxHandle* node, FbxHandle* child, int index) {
  WNode* n = As<WNode>(node, kNode);
  if (!n || !child || index < 0 || index >= static_cast<int>(n->Children.size())) return -1;
  child->Object = n->Children[index];
  return 0;
}

// A camera handle holds the node itself, not a separate camera object; CameraOf relies on this. A
// node without a camera gives status 0 and a null Object, so callers have to look at the Object.
// FBXGetLight and FBXNodeGetMesh report absence the same way.
QV_FBX_EXPORT int FBXGetCamera(FbxHandle* node, FbxHandle* camera) {
  WNode* n = As<WNode>(node, kNode);
  if (!n || !camera) return -1;
  camera->Object = n->Camera ? n : nullptr;
  return 0;
}

QV_FBX_EXPORT int FBXGetLight(FbxHandle* node, FbxHandle* light) {
  WNode* n = As<WNode>(node, kNode);
  if (!n || !light) return -1;
  light->Object = n->Light ? n : nullptr;
  return 0;
}

QV_FBX_EXPORT int FBXNodeGetMesh(FbxHandle* node, FbxHandle* mesh) {
  WNode* n = As<WNode>(node, kNode);
  if (!n || !mesh) return -1;
  mesh->Object = n->Mesh;
  return 0;
}

// The value is taken in seconds, whatever the name suggests: pass 1.5 for one and a half seconds.
QV_FBX_EXPORT int FBXSetMilliSeconds(FbxHandle* time, double seconds) {
  TimeValue* t = As<TimeValue>(time, kTime);
  if (!t) return -1;
  t->Seconds = seconds;
  return 0;
}

QV_FBX_EXPORT int FBXEvaluateGlobalTransform(FbxHandle* node, FbxHandle* time, double* matrix) {
  WNode* n = As<WNode>(node, kNode);
  TimeValue* t = As<TimeValue>(time, kTime);
  if (!n || !t || !matrix || !n->Owner) return -1;
  const Mat4 m = EvaluateGlobal(*n->Owner, *n, t->Seconds);
  // The caller's array must hold all elements of a Mat4, since its length cannot be checked here.
  std::copy(m.begin(), m.end(), matrix);
  return 0;
}

// Compares addresses only. Two empty handles are not the same, and a node handle equals a camera
// or light handle taken from that node, because these share the node's pointer.
QV_FBX_EXPORT bool FBXNodeCheckIsSame(FbxHandle* a, FbxHandle* b) { return a && b && a->Object && a->Object == b->Object; }

// ---- meshes

namespace {
// The control points of a mesh or of a blend shape's shape.
const std::vector<Vec3>* PointsOf(const FbxHandle* h) {
  if (WMesh* m = As<WMesh>(h, kMesh)) return &m->Points;
  if (WShape* s = As<WShape>(h, kShape)) return &s->Points;
  return nullptr;
}
}  // namespace

QV_FBX_EXPORT int FBXGetControlPointsCount(FbxHandle* mesh) {
  const std::vector<Vec3>* points = PointsOf(mesh);
  return points ? static_cast<int>(points->size()) : 0;
}

QV_FBX_EXPORT int FBXGetControlPoints(FbxHandle* mesh, int i, double* x, double* y, double* z) {
  const std::vector<Vec3>* points = PointsOf(mesh);
  if (!points || i < 0 || i >= static_cast<int>(points->size())) return -1;
  const Vec3& p = (*points)[i];
  return SetOut(x, p[0]) | SetOut(y, p[1]) | SetOut(z, p[2]);
}

QV_FBX_EXPORT int FBXMeshGetPolygonCount(FbxHandle* mesh) {
  WMesh* m = As<WMesh>(mesh, kMesh);
  return m ? static_cast<int>(m->PolygonSize.size()) : 0;
}

QV_FBX_EXPORT int FBXMeshGetPolygonSize(FbxHandle* mesh, int i) {
  WMesh* m = As<WMesh>(mesh, kMesh);
  if (!m || i < 0 || i >= static_cast<int>(m->PolygonSize.size())) return -1;
  return m->PolygonSize[i];
}

// Answers a pointer into the mesh's own corner list, to be read for FBXMeshGetPolygonSize entries
// and not freed. With polygons of 4 and 3 corners the starts are 0 and 4, so polygon 1 reads
// corners 4 to 6. PolygonStart and PolygonSize must have equal length, as one bound test covers
// both.
QV_FBX_EXPORT const int* FBXMeshGetPolygonVertices(FbxHandle* mesh, int i) {
  WMesh* m = As<WMesh>(mesh, kMesh);
  if (!m || i < 0 || i >= static_cast<int>(m->PolygonStart.size()) || m->PolygonSize[i] <= 0) return nullptr;
  return m->Corners.data() + m->PolygonStart[i];
}

QV_FBX_EXPORT int FBXMeshGetPolygonVerticesIndex(FbxHandle* mesh, int i) {
  WMesh* m = As<WMesh>(mesh, kMesh);
  if (!m || i < 0 || i >= static_cast<int>(m->PolygonStart.size())) return -1;
  return m->PolygonStart[i];
}

// Layer 0 holds the normals, colours, materials and the first UV set; each
// further UV set has a layer of its own.
QV_FBX_EXPORT int FBXMeshGetLayerCount(FbxHandle* mesh) {
  WMesh* m = As<WMesh>(mesh, kMesh);
  // A mesh without UV sets still has one layer, because layer 0 carries its normals, colours and
  // materials. So 0 or 1 UV sets give 1 layer and 3 sets give 3.
  return m ? std::max<int>(1, static_cast<int>(m->UvSets.size())) : 0;
}

QV_FBX_EXPORT int FBXGetLayerCountFormGeo(FbxHandle* mesh) { return FBXMeshGetLayerCount(mesh); }

QV_FBX_EXPORT int FBXMeshGetNormals(FbxHandle* mesh, int layer, FbxHandle* normal) {
  WMesh* m = As<WMesh>(mesh, kMesh);
  if (!m || !normal) return -1;
  // Asking for another layer is not an error: the status is 0 and the Object is null. Colours and
  // materials behave the same way. The element stays owned by the mesh.
  normal->Object = layer == 0 ? m->Normals.get() : nullptr;
  return 0;
}

QV_FBX_EXPORT int FBXMeshGetVertexColors(FbxHandle* mesh, int layer, FbxHandle* color) {
  WMesh* m = As<WMesh>(mesh, kMesh);
  if (!m || !color) return -1;
  color->Object = layer == 0 ? m->Colors.get() : nullptr;
  return 0;
}

QV_FBX_EXPORT int FBXMeshGetSmooth(FbxHandle* mesh, int, FbxHandle* smooth) {
  WMesh* m = As<WMesh>(mesh, kMesh);
  if (!m || !smooth) return -1;
  smooth->Object = nullptr;  // assimp keeps no smoothing groups
  return 0;
}

QV_FBX_EXPORT int FBXGetElementMaterialFormGeo(FbxHandle* mesh, FbxHandle* element, int layer) {
  WMesh* m = As<WMesh>(mesh, kMesh);
  if (!m || !element) return -1;
  element->Object = layer == 0 ? m->Materials.get() : nullptr;
  return 0;
}

QV_FBX_EXPORT int FBXMeshGetUVSetCount(FbxHandle* mesh, int layer) {
  WMesh* m = As<WMesh>(mesh, kMesh);
  // Either 1 or 0, since a layer holds one UV set at most. The layer number is also the index into
  // UvSets.
  return m && layer >= 0 && layer < static_cast<int>(m->UvSets.size()) ? 1 : 0;
}

// Fills an array of count handles for one layer. Only the first can receive a UV set and the rest
// are emptied, so no old pointer survives in them. With two UV sets, layer 1 and count 3 give the
// second set followed by two empty records.
QV_FBX_EXPORT int FBXAssingUVData(FbxHandle* mesh, int layer, FbxHandle* records, int count) {
  WMesh* m = As<WMesh>(mesh, kMesh);
  if (!m || count < 0 || (count > 0 && !records)) return -1;
  for (int i = 0; i < count; ++i)
    records[i].Object = (i == 0 && layer >= 0 && layer < static_cast<int>(m->UvSets.size())) ? m->UvSets[layer].get()
                                                                                             : nullptr;
  return 0;
}

namespace {
// Shared reader for normals, colours and UVs. A null c means that the caller wants two components
// only, as with UVs. For that reason the normal and colour entries check their third pointer
// before they call this.
int Direct(FbxHandle* h, int i, double* a, double* b, double* c) {
  WLayerElement* e = Element(h);
  if (!e || i < 0 || i >= static_cast<int>(e->Direct.size())) return -1;
  const auto& v = e->Direct[i];
  int r = SetOut(a, v[0]) | SetOut(b, v[1]);
  if (c) r |= SetOut(c, v[2]);
  return r;
}
}  // namespace

QV_FBX_EXPORT int FBXNormalGetDirectData(FbxHandle* normal, int i, double* x, double* y, double* z) {
  return normal && normal->Kind == kNormalElement && z ? Direct(normal, i, x, y, z) : -1;
}

QV_FBX_EXPORT int FBXVertexColorGetDirectData(FbxHandle* color, int i, double* r, double* g, double* b) {
  return color && color->Kind == kColorElement && b ? Direct(color, i, r, g, b) : -1;
}

QV_FBX_EXPORT int FBXUVGetDirectData(FbxHandle* uv, int i, double* u, double* v) {
  return uv && uv->Kind == kUvElement ? Direct(uv, i, u, v, nullptr) : -1;
}

// Answers 0 for an empty handle, which is what FBXMeshGetSmooth leaves behind, so callers read 0
// for each index.
QV_FBX_EXPORT int FBXSmoothGetDirectData(FbxHandle* smooth, int i) {
  WLayerElement* e = Element(smooth);
  if (!e || i < 0 || i >= static_cast<int>(e->Direct.size())) return 0;
  return static_cast<int>(e->Direct[i][0]);
}

QV_FBX_EXPORT int FBXGetDirectCount(FbxHandle* element) {
  WLayerElement* e = Element(element);
  return e ? static_cast<int>(e->Direct.size()) : 0;
}

// The answer 0 also covers a handle that is not a layer element, so test the handle's Object
// before relying on it.
QV_FBX_EXPORT int FBXGetMappingMode(FbxHandle* element) {
  WLayerElement* e = Element(element);
  return e ? e->Mapping : 0;
}

QV_FBX_EXPORT int FBXGetRefernceMode(FbxHandle* element) {
  WLayerElement* e = Element(element);
  return e ? e->Reference : 0;
}

QV_FBX_EXPORT int FBXGetIndexArrayCount(FbxHandle* element) {
  WLayerElement* e = Element(element);
  return e ? static_cast<int>(e->Index.size()) : 0;
}

QV_FBX_EXPORT int FBXGetIndexArrayData(FbxHandle* element, int k) {
  WLayerElement* e = Element(element);
  if (!e || k < 0 || k >= static_cast<int>(e->Index.size())) return -1;
  return e->Index[k];
}

// ---- deformers

// Deformer types: 1 skin, 2 blend shape. A mesh has at most one of each.
QV_FBX_EXPORT int FBXGetDeformerCount(FbxHandle* mesh, int type) {
  WMesh* m = As<WMesh>(mesh, kMesh);
  if (!m) return 0;
  if (type == 1) return m->HasSkin ? 1 : 0;
  if (type == 2) return m->Channels.empty() ? 0 : 1;
  return 0;
}

// The mesh stands in for its own deformer: the handle receives the mesh pointer, and the kind set
// by the caller, kSkin or kBlendShape, decides which entries accept it later. Unlike the layer
// entries, this one answers -1 when nothing is there.
QV_FBX_EXPORT int FBXGetDeformerFromMesh(FbxHandle* mesh, FbxHandle* deformer, int index, int type) {
  WMesh* m = As<WMesh>(mesh, kMesh);
  if (!m || !deformer) return -1;
  deformer->Object = nullptr;
  if (index == 0 && ((type == 1 && m->HasSkin) || (type == 2 && !m->Channels.empty()))) deformer->Object = m;
  return deformer->Object ? 0 : -1;
}

// ---- blend shapes

QV_FBX_EXPORT int FBXGetBlendShapeChannelCount(FbxHandle* deformer) {
  WMesh* m = As<WMesh>(deformer, kBlendShape);
  return m ? static_cast<int>(m->Channels.size()) : 0;
}

QV_FBX_EXPORT int FBXGetChannelFromBlendShape(FbxHandle* deformer, FbxHandle* channel, int index) {
  WMesh* m = As<WMesh>(deformer, kBlendShape);
  if (!m || !channel || index < 0 || index >= static_cast<int>(m->Channels.size())) return -1;
  // The handle points straight into the mesh's vector, and shapes are handed out in the same way
  // from their channel. Adding or removing elements while handles are in use would leave them
  // pointing at moved memory.
  channel->Object = &m->Channels[index];
  return 0;
}

QV_FBX_EXPORT int FBXGetShapeCountFromBlendShapeChannel(FbxHandle* channel) {
  WChannel* c = As<WChannel>(channel, kBlendShapeChannel);
  return c ? static_cast<int>(c->Shapes.size()) : 0;
}

QV_FBX_EXPORT int FBXGetShapeFromChannel(FbxHandle* channel, FbxHandle* shape, int index) {
  WChannel* c = As<WChannel>(channel, kBlendShapeChannel);
  if (!c || !shape || index < 0 || index >= static_cast<int>(c->Shapes.size())) return -1;
  shape->Object = &c->Shapes[index];
  return 0;
}

QV_FBX_EXPORT int FBXGetClusterCount(FbxHandle* deformer) {
  WMesh* m = As<WMesh>(deformer, kSkin);
  return m ? static_cast<int>(m->Clusters.size()) : 0;
}

// Gives a cluster's matrices and the number of its influences. The count is the length of both
// arrays from FBXGetClusterIndexAndWeight, so Indices and Weights must stay equally long.
QV_FBX_EXPORT int FBXGetClusterData(FbxHandle* mesh, FbxHandle* deformer, int i, std::uint8_t* normalize, int* count,
                                    double* bonePose, double* skinPose) {
  WMesh* m = As<WMesh>(deformer, kSkin);
  // The deformer handle holds the mesh itself, so comparing the two pointers rejects a skin taken
  // from a different mesh.
  if (!m || As<WMesh>(mesh, kMesh) != m || i < 0 || i >= static_cast<int>(m->Clusters.size()) || !count ||
      !bonePose || !skinPose)
    return -1;
  const WCluster& c = m->Clusters[i];
  // Weights are handed over as the file has them.
  if (normalize) *normalize = 0;
  *count = static_cast<int>(c.Indices.size());
  // Axis is applied to both matrices as they are read, so they stay in the same space as each
  // other. FBXAxisSystemConvertScene has to run before this call for its choice to show in the
  // result.
  const Mat4 link = Multiply(c.TransformLink, m->Owner->Axis), transform = Multiply(c.Transform, m->Owner->Axis);
  std::copy(link.begin(), link.end(), bonePose);
  std::copy(transform.begin(), transform.end(), skinPose);
  return 0;
}

// The link goes out as a bare pointer without a Kind, unlike the other entries that fill a handle.
QV_FBX_EXPORT int FBXGetClusterLink(FbxHandle* deformer, void** link, int i) {
  WMesh* m = As<WMesh>(deformer, kSkin);
  if (!m || !link || i < 0 || i >= static_cast<int>(m->Clusters.size())) return -1;
  *link = m->Clusters[i].Link;
  return 0;
}

// Both arrays belong to the mesh and must not be freed. Their length comes from FBXGetClusterData.
QV_FBX_EXPORT int FBXGetClusterIndexAndWeight(FbxHandle* deformer, int i, const int** indices,
                                              const double** weights) {
  WMesh* m = As<WMesh>(deformer, kSkin);
  if (!m || !indices || !weights || i < 0 || i >= static_cast<int>(m->Clusters.size())) return -1;
  *indices = m->Clusters[i].Indices.data();
  *weights = m->Clusters[i].Weights.data();
  return 0;
}

// ---- materials and textures

QV_FBX_EXPORT int FBXGeometryGetNode(FbxHandle* mesh, FbxHandle* node) {
  WMesh* m = As<WMesh>(mesh, kMesh);
  if (!m || !node) return -1;
  node->Object = m->Node;
  return 0;
}

QV_FBX_EXPORT int FBXGetMaterialCount(FbxHandle* node) {
  WNode* n = As<WNode>(node, kNode);
  return n ? static_cast<int>(n->Materials.size()) : 0;
}

QV_FBX_EXPORT int FBXNodeGetSurfaceMaterial(FbxHandle* node, FbxHandle* material, int index) {
  WNode* n = As<WNode>(node, kNode);
  if (!n || !material || index < 0 || index >= static_cast<int>(n->Materials.size())) return -1;
  material->Object = n->Materials[index];
  return 0;
}

QV_FBX_EXPORT int FBXGetPropertyFromMaterial(FbxHandle* material, FbxHandle* property, int index) {
  WMaterial* m = As<WMaterial>(material, kSurfaceMaterial);
  // A material has six texture slots, and index picks one of them. The limit is repeated in the
  // two texture entries below and has to match the size of Textures.
  if (!m || !property || index < 0 || index >= 6) return -1;
  // The reference lives in the material's texture table slot itself.
  property->Object = &m->Textures[index];
  return 0;
}

// An empty texture slot is still a valid property, because the handle holds the address of the
// slot. Whether it has textures is told by FBXGetFileTextureQuantityFromMaterial.
QV_FBX_EXPORT bool FBXPropertyIsValid(FbxHandle* property, const void*) {
  return property && property->Kind == kMaterialProperty && property->Object;
}

QV_FBX_EXPORT int FBXGetFileTextureQuantityFromMaterial(FbxHandle* material, int property, int* count) {
  WMaterial* m = As<WMaterial>(material, kSurfaceMaterial);
  if (!m || !count || property < 0 || property >= 6) return -1;
  *count = static_cast<int>(m->Textures[property].size());
  return 0;
}

QV_FBX_EXPORT int FBXGetFileTextureFromMaterial(FbxHandle* material, FbxHandle* texture, int property, int index) {
  WMaterial* m = As<WMaterial>(material, kSurfaceMaterial);
  if (!m || !texture || property < 0 || property >= 6 || index < 0 ||
      index >= static_cast<int>(m->Textures[property].size()))
    return -1;
  texture->Object = &m->Textures[property][index];
  return 0;
}

QV_FBX_EXPORT int FBXGetUVSetBufferFromFileTexture(FbxHandle* texture, char** text) {
  WTexture* t = As<WTexture>(texture, kFileTexture);
  if (!t) return -1;
  return WriteText(text, t->UvSet);
}

QV_FBX_EXPORT int FBXGetSTRFromFileTexture(FbxHandle* texture, double* su, double* sv, double* ou, double* ov,
                                           double* rotation) {
  WTexture* t = As<WTexture>(texture, kFileTexture);
  if (!t) return -1;
  return SetOut(su, t->ScaleU) | SetOut(sv, t->ScaleV) | SetOut(ou, t->OffsetU) | SetOut(ov, t->OffsetV) |
         SetOut(rotation, t->Rotation);
}

// cls 0 asks for Phong and cls 1 for Lambert. A material with Class 0 answers true to both, other
// materials only to 1, so a caller telling them apart has to ask for 0 first. Other cls values
// answer false.
QV_FBX_EXPORT bool FBXSurfaceMaterialIsSameClassID(FbxHandle* material, int cls) {
  WMaterial* m = As<WMaterial>(material, kSurfaceMaterial);
  if (!m) return false;
  // A Phong material is a Lambert material too.
  return cls == 0 ? m->Class == 0 : cls == 1;
}

QV_FBX_EXPORT int FBXGetSpecularFromSurFacePhong(FbxHandle* material, double* r, double* g, double* b) {
  WMaterial* m = As<WMaterial>(material, kSurfaceMaterial);
  if (!m) return -1;
  return SetOut(r, m->Specular[0]) | SetOut(g, m->Specular[1]) | SetOut(b, m->Specular[2]);
}

// There is no status here: a bad handle or index answers 0, which looks the same as a stored value
// of 0.
QV_FBX_EXPORT double FBXGetPhongDataFromSurFacePhong(FbxHandle* material, int index) {
  WMaterial* m = As<WMaterial>(material, kSurfaceMaterial);
  if (!m) return 0;
  switch (index) {
    case 0: return m->Shininess;
    case 1: return m->SpecularFactor;
    case 2: return m->ReflectionFactor;
    default: return 0;
  }
}

QV_FBX_EXPORT int FBXGetLambertDataDouble3(FbxHandle* material, int index, double* r, double* g, double* b) {
  WMaterial* m = As<WMaterial>(material, kSurfaceMaterial);
  if (!m || index < 0 || index > 3) return -1;
  // The position in this table is the index callers pass, so the order is part of the interface.
  // It differs from FBXGetLambertDataDouble1: index 1 is the diffuse colour here but the emissive
  // factor there.
  const Vec3* colours[4] = {&m->Ambient, &m->Diffuse, &m->TransparentColor, &m->Emissive};
  const Vec3& c = *colours[index];
  return SetOut(r, c[0]) | SetOut(g, c[1]) | SetOut(b, c[2]);
}

QV_FBX_EXPORT double FBXGetLambertDataDouble1(FbxHandle* material, int index) {
  WMaterial* m = As<WMaterial>(material, kSurfaceMaterial);
  if (!m) return 0;
  switch (index) {
    case 0: return m->TransparencyFactor;
    case 1: return m->EmissiveFactor;
    case 2: return m->DiffuseFactor;
    case 3: return m->BumpFactor;
    default: return 0;
  }
}

// ---- takes

QV_FBX_EXPORT int FBXFindMember(FbxHandle* out, FbxHandle* scene, const char* name) {
  Scene* s = As<Scene>(scene, kScene);
  if (!out || !s || !name) return -1;
  out->Object = nullptr;
  if (out->Kind != kTake) return 0;
  for (WTake& take : s->Model.Takes)
    if (take.Name == name) {
      out->Object = &take;
      break;
    }
  return 0;
}

namespace {
// Makes take t the current one: the chain steps of every node take their
// channels from it.
void BindTake(WScene& model, WTake* t) {
  // The index is found by pointer subtraction, so t must point into model.Takes itself and not at
  // a copy. For the third take this gives 2. The camera's time span is later read through this
  // index.
  model.CurrentTake = static_cast<std::int32_t>(t - model.Takes.data());
  // Channels are looked up by node name. emplace keeps the first entry, so if two channels name
  // one node the earlier one is used.
  std::map<std::string, const aiNodeAnim*> channels;
  if (t->Animation)
    for (unsigned c = 0; c < t->Animation->mNumChannels; ++c)
      channels.emplace(t->Animation->mChannels[c]->mNodeName.C_Str(), t->Animation->mChannels[c]);
  // Each step is rewritten, also those the take does not animate: they get null, so no channel of
  // the previous take stays behind. A take without an animation clears them all.
  for (auto& node : model.Nodes)
    for (WChainStep& step : node->Chain) {
      auto it = channels.find(step.Node->mName.C_Str());
      step.Channel = it == channels.end() ? nullptr : it->second;
    }
}
}  // namespace

QV_FBX_EXPORT int FBXSetContext(FbxHandle* scene, FbxHandle* take) {
  Scene* s = As<Scene>(scene, kScene);
  WTake* t = As<WTake>(take, kTake);
  if (!s || !t) return -1;
  BindTake(s->Model, t);
  return 0;
}

// A take has exactly one layer, itself, so the count is 1 for kAnimLayer and 0 for other kinds.
QV_FBX_EXPORT int FBXGetMemberCountFromAnimStack(FbxHandle* take, int kind) {
  return As<WTake>(take, kTake) && kind == kAnimLayer ? 1 : 0;
}

QV_FBX_EXPORT int FBXGetMember(FbxHandle* out, FbxHandle* owner, int index) {
  if (!out) return -1;
  // Cleared before the owner is read, so out and owner must be two different records; with the
  // same one the owner would already be empty.
  out->Object = nullptr;
  if (WTake* t = As<WTake>(owner, kTake)) {
    if (out->Kind != kAnimLayer || index != 0) return -1;
    // The layer handle receives the take's pointer. This is why the curve entries read a
    // kAnimLayer handle as a WTake.
    out->Object = t;
    return 0;
  }
  return -1;
}

// Selection sets are not read (see the README's limits).
QV_FBX_EXPORT int FBXGetMemberCountFromScene(FbxHandle* scene) { return 0; }

QV_FBX_EXPORT int FBXGetSelectNodeFromObject(FbxHandle*, FbxHandle* selection) {
  if (selection) selection->Object = nullptr;
  return 0;
}

QV_FBX_EXPORT int FBXGetObjectFromSelectNode(FbxHandle*, FbxHandle* target) {
  if (target) target->Object = nullptr;
  return 0;
}

// Fills nine records: 0 to 2 for translation, 3 to 5 for rotation, 6 to 8 for scaling. The
// channels come from the current take, but the tick rate and the curve storage from the given
// layer, so FBXSetContext must have chosen that same take first. With create set no curve is made
// and all records stay empty.
QV_FBX_EXPORT int FBXNodeGetCurve(FbxHandle* node, FbxHandle* layer, FbxHandle* curves, bool create) {
  WNode* n = As<WNode>(node, kNode);
  WTake* t = As<WTake>(layer, kAnimLayer);
  if (!n || !t || !curves) return -1;
  for (int i = 0; i < 9; ++i) curves[i].Object = nullptr;
  if (create || !t->Animation) return 0;
  // The curves of the node's chain steps: the first step with keys of each
  // kind stands for the node's translation, rotation and scaling; each
  // record of a group of three names the same keys.
  const aiNodeAnim* found[3] = {nullptr, nullptr, nullptr};
  for (const WChainStep& step : n->Chain) {
    const aiNodeAnim* ch = step.Channel;
    if (!ch) continue;
    if (!found[0] && ch->mNumPositionKeys) found[0] = ch;
    if (!found[1] && ch->mNumRotationKeys) found[1] = ch;
    if (!found[2] && ch->mNumScalingKeys) found[2] = ch;
  }
  // Assimp stores 0 when the file gives no tick rate. Dividing by it would ruin the key times, so
  // 25 ticks per second stand in.
  const double tps = t->Animation->mTicksPerSecond > 0 ? t->Animation->mTicksPerSecond : 25.0;
  for (int which = 0; which < 3; ++which) {
    if (!found[which]) continue;
    // The take owns the new curve, so the handles stay good after this call. Each call adds new
    // curves, even for a node that was asked about before.
    t->Curves.push_back(std::make_unique<WCurve>());
    WCurve* curve = t->Curves.back().get();
    curve->Channel = found[which];
    curve->Which = which;
    curve->TicksPerSecond = tps;
    // Three records share one curve because assimp stores x, y and z together in a key. Rotation,
    // with which equal to 1, fills records 3, 4 and 5.
    for (int k = 0; k < 3; ++k) curves[which * 3 + k].Object = curve;
  }
  return 0;
}

namespace {
// Curve nodes and curves are the same record here, which is why both kinds are accepted and
// FBXGetCurveFromAnimCurve merely copies the pointer.
WCurve* CurveOf(FbxHandle* h) {
  if (!h || !h->Object || (h->Kind != kCurveNode && h->Kind != kCurve)) return nullptr;
  return static_cast<WCurve*>(h->Object);
}
}  // namespace

QV_FBX_EXPORT int FBXGetCurveFromAnimCurve(FbxHandle* curve, FbxHandle* curveNode) {
  if (!curve || !CurveOf(curveNode)) return -1;
  curve->Object = curveNode->Object;
  return 0;
}

QV_FBX_EXPORT int FBXGetCurveKeyCount(FbxHandle* curve) {
  WCurve* c = CurveOf(curve);
  if (!c) return 0;
  // A null Channel marks a blend-shape weight curve with its own key list. Node curves read their
  // keys from assimp's channel, and Which selects position (0), rotation (1) or scaling (2).
  if (!c->Channel) return static_cast<int>(c->WeightKeys.size());
  const aiNodeAnim& ch = *c->Channel;
  return static_cast<int>(c->Which == 0 ? ch.mNumPositionKeys : c->Which == 1 ? ch.mNumRotationKeys : ch.mNumScalingKeys);
}

// The time of key index in seconds; an index past the last key answers the
// last key's time.
QV_FBX_EXPORT double FBXGetCurveSecons(FbxHandle* curve, int index) {
  WCurve* c = CurveOf(curve);
  const int count = FBXGetCurveKeyCount(curve);
  // An empty curve has to leave here, since clamp needs an upper bound no lower than 0. With 3
  // keys, index 7 becomes 2 and index -1 becomes 0.
  if (!c || count <= 0) return 0;
  index = std::clamp(index, 0, count - 1);
  // Weight keys were converted to seconds when the curve was built, so they must not be divided by
  // the tick rate again. Node keys are still in ticks: 50 ticks at 25 per second are 2 seconds.
  if (!c->Channel) return c->WeightKeys[index].first;
  const aiNodeAnim& ch = *c->Channel;
  const double ticks = c->Which == 0   ? ch.mPositionKeys[index].mTime
                       : c->Which == 1 ? ch.mRotationKeys[index].mTime
                                       : ch.mScalingKeys[index].mTime;
  const double seconds = ticks / c->TicksPerSecond;
  return std::isfinite(seconds) ? seconds : 0;
}

// The weight curve of blend-shape channel `channel` of the mesh in the take
// (the animation layer record): none when the take does not animate it.
// Weights are fractions of the full shape (1 = the shape at full strength).
QV_FBX_EXPORT int FBXCurveGetShapeChannel(FbxHandle* curve, FbxHandle* mesh, FbxHandle* layer, int channel,
                                          bool create) {
  WMesh* m = As<WMesh>(mesh, kMesh);
  WTake* t = As<WTake>(layer, kAnimLayer);
  if (!curve || !m || !t) return -1;
  curve->Object = nullptr;
  // No curve is not a failure: the status is 0 and the Object stays null. The same holds for a
  // channel number out of range and for create.
  if (create || !t->Animation || channel < 0 || channel >= static_cast<int>(m->Channels.size())) return 0;
  const aiAnimation& a = *t->Animation;
  const double tps = a.mTicksPerSecond > 0 ? a.mTicksPerSecond : 25.0;
  // Morph keys refer to assimp's shape number, not to the wrapper's channel number, so
  // ChannelAnimMesh translates. It needs one entry for each element of Channels.
  const unsigned morph = m->ChannelAnimMesh[channel];
  // assimp names a morph channel after the mesh's node, with "*" and the
  // index of the mesh part.
  auto names = [&](std::string name) {
    // Cuts at the last star only, so "Body*0" becomes "Body" and a star inside the node's own name
    // is kept. The rest may match the node, one of its chain steps or a mesh part.
    if (const std::size_t star = name.rfind('*'); star != std::string::npos) name.resize(star);
    if (m->Node && name == m->Node->Name) return true;
    if (m->Node)
      for (const WChainStep& step : m->Node->Chain)
        if (name == step.Node->mName.C_Str()) return true;
    return std::find(m->PartNames.begin(), m->PartNames.end(), name) != m->PartNames.end();
  };
  for (unsigned i = 0; i < a.mNumMorphMeshChannels; ++i) {
    const aiMeshMorphAnim* anim = a.mMorphMeshChannels[i];
    if (!anim || !names(anim->mName.C_Str())) continue;
    auto out = std::make_unique<WCurve>();
    out->TicksPerSecond = tps;
    for (unsigned k = 0; k < anim->mNumKeys; ++k) {
      const aiMeshMorphKey& key = anim->mKeys[k];
      // A key lists several shape numbers with their weights. Only the first entry for the wanted
      // shape is taken, and keys that lack it or hold a value that is not finite add nothing, so
      // the curve can have fewer keys than the assimp channel.
      if (!key.mValues || !key.mWeights) continue;
      for (unsigned j = 0; j < key.mNumValuesAndWeights; ++j)
        if (key.mValues[j] == morph && std::isfinite(key.mTime) && std::isfinite(key.mWeights[j])) {
          out->WeightKeys.emplace_back(key.mTime / tps, key.mWeights[j]);
          break;
        }
    }
    // A matching channel may say nothing about this shape, so the search goes on with the next
    // one. The first channel that gives keys wins, and later ones are not merged in.
    if (out->WeightKeys.empty()) continue;
    // Taken before the move below, which leaves out empty. The curve stays at the same address
    // once the take owns it.
    curve->Object = out.get();
    t->Curves.push_back(std::move(out));
    return 0;
  }
  return 0;
}

// Key times of a weight curve in whole milliseconds, and the weights.
QV_FBX_EXPORT int FBXGetCurveKeySecondFromAniCurve(FbxHandle* curve, int index) {
  WCurve* c = CurveOf(curve);
  if (!c || c->Channel || index < 0 || index >= static_cast<int>(c->WeightKeys.size())) return 0;
  const double ms = std::round(c->WeightKeys[index].first * 1000.0);
  // A key at 0.0417 seconds answers 42. Clamping to the int range comes before the cast, because
  // converting a larger double to int is undefined.
  return static_cast<int>(std::clamp(ms, -2147483648.0, 2147483647.0));
}

QV_FBX_EXPORT double FBXGetCurveKeyValueFromAniCurve(FbxHandle* curve, int index) {
  WCurve* c = CurveOf(curve);
  if (!c || c->Channel || index < 0 || index >= static_cast<int>(c->WeightKeys.size())) return 0;
  return c->WeightKeys[index].second;
}

// ---- cameras

namespace {
const aiCamera* CameraOf(FbxHandle* node, FbxHandle* camera) {
  WNode* n = As<WNode>(node, kNode);
  WNode* c = As<WNode>(camera, kCamera);
  // A camera handle holds its node, so the two pointers have to be equal; a camera taken from
  // another node is refused. The result is also null when the node has no camera data.
  return n && c == n ? n->CameraData : nullptr;
}

// The camera's full field of view along the film's width, in degrees.
double FieldOfViewDegrees(const aiCamera& camera) {
  // A missing, negative or non-finite angle is replaced by a quarter of pi, which gives 45
  // degrees.
  const double fov = std::isfinite(camera.mHorizontalFOV) && camera.mHorizontalFOV > 0 ? camera.mHorizontalFOV
                                                                                         : 3.14159265358979323846 / 4;
  return fov * 180.0 / 3.14159265358979323846;
}
}  // namespace

// The settings that do not change over time: the film aperture (36 mm wide,
// its height by the camera's aspect; assimp keeps no film size), the span
// of the current take in milliseconds, the clip planes, the fit type
// (0, horizontal) and the field-of-view mode (0: the per-frame value is the
// horizontal angle in degrees).
QV_FBX_EXPORT int FBXGetCameraConsistentProperty(FbxHandle* node, FbxHandle* camera, double* unused,
                                                 double* aperture, std::int64_t* span, double* nearPlane,
                                                 double* farPlane, double* fourth, std::int32_t* fit,
                                                 std::int32_t* fovMode) {
  const aiCamera* c = CameraOf(node, camera);
  if (!c || !aperture || !span || !nearPlane || !farPlane || !fit || !fovMode) return -1;
  // The cast needs no further test because CameraOf above has already checked the node handle.
  const WScene& scene = *static_cast<WNode*>(node->Object)->Owner;
  // The optional outputs are filled with zeros. The caller's arrays must hold three values for
  // unused, two for aperture and two for span.
  if (unused) unused[0] = unused[1] = unused[2] = 0;
  if (fourth) *fourth = 0;
  // The fallback aspect of 1.5 gives a film of 36 by 24 mm. The test also keeps 0 out of the
  // division below; an aspect of 2 gives a height of 18.
  const double aspect = std::isfinite(c->mAspect) && c->mAspect > 0 ? c->mAspect : 1.5;
  aperture[0] = 36.0;
  aperture[1] = 36.0 / aspect;
  double seconds = 0;
  // With no valid current take the length stays 0 and the span is 0 to 0.
  if (scene.CurrentTake >= 0 && scene.CurrentTake < static_cast<std::int32_t>(scene.Takes.size()))
    seconds = scene.Takes[scene.CurrentTake].Seconds;
  span[0] = 0;
  // A take of 2.5 seconds gives a span of 0 to 2500. The cap of 1e9 seconds keeps the product well
  // within the range of a 64-bit integer.
  span[1] = static_cast<std::int64_t>(std::llround(std::clamp(seconds, 0.0, 1e9) * 1000.0));
  *nearPlane = std::isfinite(c->mClipPlaneNear) ? c->mClipPlaneNear : 1.0;
  *farPlane = std::isfinite(c->mClipPlaneFar) ? c->mClipPlaneFar : 1000.0;
  *fit = 0;
  *fovMode = 0;
  return 0;
}

// The camera's global matrix at the time, and its field of view in degrees.
QV_FBX_EXPORT int FBXGetCameraPerFrameProperty(FbxHandle* scene, FbxHandle* node, FbxHandle* camera, FbxHandle* time,
                                               double* matrix, double* value) {
  const aiCamera* c = CameraOf(node, camera);
  TimeValue* t = As<TimeValue>(time, kTime);
  // The scene handle is only checked for its kind; the evaluation uses the scene the node belongs
  // to.
  if (!As<Scene>(scene, kScene) || !c || !t || !matrix || !value) return -1;
  WNode* n = static_cast<WNode*>(node->Object);
  // The matrix is the node's global transform at the given time, as in FBXEvaluateGlobalTransform.
  // The field of view is read from the camera without the time, so it is the same for each frame.
  const Mat4 m = EvaluateGlobal(*n->Owner, *n, t->Seconds);
  std::copy(m.begin(), m.end(), matrix);
  *value = FieldOfViewDegrees(*c);
  return 0;
}
