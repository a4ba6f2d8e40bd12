// The engine kernel: the one object through which the SDK loads, converts and
// saves characters. It keeps the engine-wide values those operations read
// (frame rate, folder dictionary, save options, the IK solver core in use) and
// answers the folder lookups of the engine's own files.
#pragma once

#include <cstdint>
#include <vector>

#include "qv/foundation/PathDictionary.h"
#include "qv/foundation/Result.h"
#include "qv/foundation/WString.h"

namespace QV {

class CNode;
class CTriMesh;

// Folder ids the kernel answers itself (the others come from the dictionary).
inline constexpr std::uint32_t kFolderLocalAppData = 0xF0000;
inline constexpr std::uint32_t kFolderDefaultTemplates = 0xF0003;
inline constexpr std::uint32_t kFolderSdb = 0xF0006;
inline constexpr std::uint32_t kFolderConversion = 0xF0035;
inline constexpr std::uint32_t kFolderFacialSystem = 0xF0038;
inline constexpr std::uint32_t kFolderHxBaseData = 0xF003B;
inline constexpr std::uint32_t kFolderHumanCore2013 = 0x800F0001;
inline constexpr std::uint32_t kFolderHumanCore2014 = 0x800F0002;
inline constexpr std::uint32_t kFolderHumanCore2016 = 0x800F0003;

class CKZKernel {
 public:
  explicit CKZKernel(std::int32_t createFlags);
  virtual ~CKZKernel();
  CKZKernel(const CKZKernel&) = delete;
  CKZKernel& operator=(const CKZKernel&) = delete;

  // Keeps the pointer without taking ownership; QV_E_INVALID_ARG for null
  // (the previous dictionary stays).
  Result SetPathDictionary(CPathDictionary* dictionary);
  CPathDictionary* GetPathDictionary() const { return PathDictionary; }

  // The folder of the host executable, ending in '\'. QV_E_FAIL when the
  // executable's name is empty or holds no separator (path then holds the
  // whole name).
  static Result GetModuleFolder(WString& path);

  // The folder or file of a folder id; never fails, empty when unknown.
  // The data-folder ids (templates, conversion, facial system) take the
  // dictionary's folder when the SDK has given one, so that the host's data
  // folder is where the engine looks; without an entry they fall back to the
  // executable's folder.
  WString GetFolderPath(std::uint32_t id) const;

  // Releases the service slots. The kernel of this library fills none, so
  // there is nothing to release; kept so that destruction follows the same
  // order when services are added.
  void Shutdown();

  // The frame rate handed to conversions, motion binding and retargeting.
  // 0 is the engine's value for "no frame rate"; operations that divide by it
  // take the engine frame rate instead (see EffectiveFrameRate).
  float FrameRate = 0.0f;
  // The frame rate to compute frame times with: FrameRate when positive,
  // else the engine's 60.
  float EffectiveFrameRate() const { return FrameRate > 0.0f ? FrameRate : 60.0f; }

  // Save options handed to the content-file writer.
  std::int32_t CompressStreamSections = 0;
  WString EncoderSettingsFile;
  // Skeleton files of the motion-root conversions; nothing sets them here.
  WString TargetSkeletonFile;
  WString SourceSkeletonFile;
  // IK solver core: copies the server loads, and the kind in use (-1 none).
  std::int32_t HumanCoreCopyCount = 1;
  std::int32_t CurrentHumanCoreKind = -1;

  std::int32_t GetCreateFlags() const { return CreateFlags; }

 private:
  CPathDictionary* PathDictionary = nullptr;
  std::int32_t CreateFlags = 0;
};

// Appends every CNode (respectively CTriMesh) of the root's subtree, the root
// included, that the list does not hold yet, in collection order. With a name
// only objects of exactly that name count. A null root adds nothing.
void CollectUniqueNodes(std::vector<CNode*>& list, CNode* root, const WString* name = nullptr);
void CollectUniqueTriMeshes(std::vector<CTriMesh*>& list, CNode* root, const WString* name = nullptr);

}  // namespace QV
