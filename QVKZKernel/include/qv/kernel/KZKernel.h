// The engine kernel: the one object through which the SDK loads, converts and
// saves characters. It keeps the engine-wide values those operations read
// (frame rate, folder dictionary, save options, the IK solver core in use) and
// answers the folder lookups of the engine's own files.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "qv/foundation/FrameTime.h"
#include "qv/foundation/PathDictionary.h"
#include "qv/foundation/Result.h"
#include "qv/foundation/WString.h"
#include "qv/converter/ConversionChain.h"
#include "qv/kernel/LegacyConversion.h"
#include "qv/motion/ChannelReset.h"
#include "qv/object/Base.h"
#include "qv/object/UniqueName.h"

namespace QV {

class CNode;
class CSpatial;
class CTriMesh;
class CStream;
class CProgress;
class CCustomData;

// The steps of a staged load as they ran: the converter's and the kernel's
// own, each with the node it ran on and its answer.
using LoadTrace = std::vector<Convert::TraceEntry>;

// Apply-file options of a character load; only this bit is read here: it
// skips the conversion scripts, the auto-hide update and the IK bone binding.
inline constexpr std::uint32_t kApplySkipCharacterScripts = 0x2000;

// Character kinds by CustomID type (the CustomID without its low byte).
inline constexpr std::uint32_t kCharacterTypeStandard = 0x01000100;
inline constexpr std::uint32_t kCharacterTypeStandardB = 0x01000200;
inline constexpr std::uint32_t kCharacterTypeNonStandard = 0x01000300;
inline constexpr std::uint32_t kCharacterTypeSeries = 0x01000400;
// Whether the node is a standard character (types 0x01000100, 0x01000200,
// 0x01000400); the motion kit's bone catalogue defines it.
bool IsSupportedCharacterType(const CNode* node);

// The node a soft-body clip control of a mesh under this node plays
// against: of a standard or non-standard character the hips (or its bone
// root), of an accessory its object root; null for any other node.
CNode* FindSoftClipTarget(CNode* node);
// Gives the mesh a soft-body clip control against FindSoftClipTarget of its
// parent when its chain holds none, and moves its deform controls last;
// 0x80000005 for a null mesh.
Result EnsureSoftClipControl(CSpatial* node);
// Gives each mesh named by the soft data of the character's soft bodies
// (kind exactly POT_SOFT) its soft-body clip control.
Result EnsureSoftClipControls(CNode& character, std::int32_t physicsModel);

// Operations of libraries above the kernel that its loads call. An empty slot
// stands for a service this build does not provide: the step answers 1
// (nothing done) and is traced like any other.
struct SKernelServices {
  std::function<Result(CNode& character)> RunCharacterScripts;
  std::function<Result(CNode& character)> PrepareFacialProfiles;
  // Records the loaded default motion in the character's data.
  std::function<Result(CNode& character, CStream& motion, bool flag)> StoreMotionFileData;
  // Reads a layered protobuf motion file into the stream.
  std::function<Result(const WString& path, CStream& stream, float frameRate, bool apply)> LoadProtobufMotionFile;
  // The auto-hide services of the character-creation library, in call order.
  std::function<Result(CNode& character)> PrepareAutoHideData;
  std::function<Result(CNode& character, const WString& collisionOrderFile)> LoadCollisionOrder;
  std::function<Result(CNode& character, std::int32_t mode)> CalculateAutoHideMeshData;
  std::function<Result(CNode& character, std::int32_t mode)> ApplyAutoHideMeshData;
  // ---- The retarget of motion roots onto characters (the retarget and IK
  // libraries provide these).
  // How a motion root's skeleton compares with the character's: 0 the same,
  // 1 retarget, 2 retarget per bone, 3 no match.
  std::function<Result(CNode& motionRoot, CNode& character, std::int32_t& comparison)> CompareSkeletons;
  // Moves a matching skeleton's motion onto the character, by humanoid ids
  // when the motion root has an IK solver, else by bone names.
  std::function<Result(CNode& motionRoot, CNode& character, bool byHumanoidIds, float frameRate)> TransferMotion;
  // Whether the node carries an IK solver, and the frame count of its hips'
  // keys (0x80000005 without solver, hips or keyframe interface).
  std::function<bool(CNode& node)> HasIkSolver;
  std::function<Result(CNode& motionRoot, std::int32_t& frames)> GetHipsFrameCount;
  // Applies the stream's motion to a character from the start time.
  std::function<Result(CStream& motion, CNode& character, const WString& motionName, QVTime start,
                       std::uint32_t applyFlags, std::int32_t mode, float frameRate)>
      ApplyMotionToCharacter;
  // The length of a character's motion channel.
  std::function<Result(CNode& character, const WString& motionName, std::uint32_t mode, std::int32_t& length)>
      GetMotionChannelRange;
  // Retargets source onto target over the frames and answers the
  // retargeted skeleton's root.
  std::function<Result(CNode& source, CNode& target, const WString& motionName, QVTime start, std::int32_t frames,
                       float frameRate, CPointer<CNode>& result, CProgress* progress, bool perFrameOption)>
      RetargetMotion;
  std::function<Result(CNode& source, CNode& target, const WString& motionName, std::int32_t frames,
                       float frameRate, CPointer<CNode>& result, CProgress* progress)>
      RetargetMotionParallel;
  std::function<Result(CNode& motionRoot, CNode& result, CNode& character)> ReconcileRetargetControls;
  std::function<Result(CNode& extendedRoot, CNode& result)> ApplyExtendedRootBones;
  // Fresh IK manager data of the character's solver for the retargeted
  // skeleton (attached to the motion root's custom data).
  std::function<Result(CNode& character, CNode& result, CPointer<CCustomData>& data)> BuildRetargetIkManData;
  // Binds one motion-file bone to the character's bone of its name:
  // converts its keyframe control to a curve control of the RTS kind
  // (toCurve) or its curve control back to keyframes keeping the kind's
  // channels over the bone's basis; answers 1 when the motion bone has no
  // such control.
  std::function<Result(CNode& motionBone, CNode& characterBone, float frameRate, std::uint32_t rtsKind, bool toCurve)>
      BindMotionBone;
  // Reads a motion capture (HTR, CHA, CHB) into a node tree whose bones
  // carry keyframe controls; the root's own keyframe control gives the key
  // count.
  std::function<Result(const WString& path, CPointer<CNode>& captureRoot)> ReadMotionCapture;
  // Adds the IK retarget to the rig of an older-character conversion; without
  // it the target skeleton is baked in its rest pose.
  RetargetRigBinder BindRetargetRig;
  // Re-initialises the IK solver server from the core file.
  std::function<Result(const WString& coreFile, std::int32_t copies)> ReloadHumanCore;
  // The physics scene: the physics model it runs (1 the model shaped after
  // the runtime, any other value the generic one). Without it the load gives
  // soft bodies no clip controls.
  std::function<std::int32_t()> PhysicsSceneModel;
  // The steps of the kzAvatar save's animation clear that the libraries
  // above the kernel provide (custom morphs, effector and reach clips).
  SAnimationClearServices AnimationClear;
};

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

  // Chooses the IK solver core (0, 1, 2): 1 when that kind is in use already,
  // 0x80000001 for any other kind, else the server's reload answer or 0.
  // This platform has no core libraries to copy; the kind is remembered and
  // the server (when one is installed) is asked to reload.
  Result SelectHumanCore(std::int32_t kind);

  // Brings the character of the stream (its root node 0) up to the current
  // layout by the stream's file version and finishes its load. Each step is
  // appended to the trace when one is given. 0x80000005 without a node.
  Result LoadCharacterKZ8(CStream& stream, std::uint32_t options, LoadTrace* trace = nullptr);
  Result LoadCharacterFinal(CStream& stream, std::uint32_t options, LoadTrace* trace = nullptr);
  // The same over a node not yet in a stream: a fresh stream with the node as
  // root 0 and a "FileAppVersion" record {application, version}.
  Result LoadCharacterKZ8(CNode* node, const WString& application, std::int32_t version, std::uint32_t options,
                          LoadTrace* trace = nullptr);

  // Loads a motion file of any kind into the empty stream and stamps it with
  // a "FileAppVersion" record for "Morvik" (read mode and apply flag go to
  // the content reader).
  Result LoadMotionFile(CStream& stream, const WString& path, std::int32_t readMode, bool apply);
  // Applies the motion of a loaded stream to the node from the time, named
  // after the path, at the kernel's frame rate: 0 or the apply's failure (1
  // while no apply service is installed).
  Result ApplyMotion(CStream& motion, const WString& path, CNode& node, QVTime time, std::uint32_t applyFlags,
                     std::int32_t mode);

  // Brings the motion roots of a loaded motion stream up to the current
  // layout by its file version (0x80000003 for a version the kernel does
  // not know), retargets an extended root onto a standard character and
  // binds the motion to the character.
  Result LoadMotionRoots(CStream& motion, CNode& character, CProgress* progress, bool* retargeted,
                         std::uint32_t options);
  // The conversion roads by file version, each ending in the next.
  Result ConvertLegacyMotionRoots(CStream& motion);
  Result LoadMotionFileRoot(CStream& motion);
  Result LoadMotionWithLayerKeyRoot(CStream& motion);
  Result ValidateOlderCharacter(CStream& motion);
  Result BindMotionRoots(CStream& motion, CNode& character, bool keyframeToCurve);
  // Retargets the motion root of the stream onto a standard character: an
  // extended root through the motion-bone character, an ordinary one by
  // comparison. 1 without a motion root.
  Result RetargetExtendedRoot(CStream& motion, CNode& character, CProgress* progress, bool* retargeted,
                              std::uint32_t options);
  // The character of "MotionBone.kzAvatar" in the conversion folder, its
  // bone root prepared; the reader's failure, or 0x80000005 without a bone
  // root.
  Result GetMotionBoneCharacter(CPointer<CNode>& character);

  // Recomputes the auto-hide data of a character of type 0x01000400 with the
  // cloth-layer order of "CollisionOrder.ini" in the Default folder; 1 for
  // other characters.
  Result UpdateAutoHideMesh(CNode& character, std::int32_t refresh);

  SKernelServices Services;
  // Material parameter templates of the conversion steps; empty here.
  Convert::MaterialConversionTable MaterialConversionTable;

 private:
  Convert::ConversionContext MakeConversionContext();
  Result LoadMotionFileBody(CStream& stream, const WString& path, bool apply);

  CPathDictionary* PathDictionary = nullptr;
  std::int32_t CreateFlags = 0;
};

// Reads a capture through the kernel's reader and puts its "LowerTorso"
// under a new root "MotionRoot" of the stream; with convertAxes the hips
// keys turn from Y-up to Z-up ((x, y, z) becomes (x, -z, y)). The version
// becomes 3000000 first. With deleteFile the file goes away after reading.
// 0x80000005 when the capture cannot be read or has no "LowerTorso".
Result ImportMotionCaptureRoot(const CKZKernel& kernel, CStream& stream, std::uint32_t& version, bool convertAxes,
                               const WString& path, bool deleteFile);

// Refreshes the "Naked" floor-contact transforms of a type-0x01000400
// character from its bones' rest transforms when it wears no shoes (bones
// with contact bit 256) or no gloves (bit 512). 0x80000005 for another type
// or a character without avatar profile.
Result RefreshNakedFloorContact(CNode& character);

// ---- Small operations shared by the kernel's loads and its callers.

// Pivot nodes ("_Object_Pivot_Node_") out of a node list: every one, or the
// last one only.
Result RemovePivotNodes(std::vector<CNode*>& list);
Result RemoveFirstPivotNode(std::vector<CNode*>& list);

// Where a time falls among time-sorted key start times, searching from the
// hint: 0 no keys, 1 before the first, 2 at or after the last, 3 on key A
// (= B), 4 between A and B found forward, 5 between A and B found backward;
// distance is tB - time.
std::int32_t FindMotionClipKeyAtTime(const std::vector<QVTime>& keyTimes, QVTime time, std::size_t hint,
                                     QVTime& distance, std::size_t& a, std::size_t& b);

struct SReportEntry {
  std::int32_t Kind = 0;
  WString Text;
  WString Detail;
  std::int32_t Value = 0;
  CBase* Object = nullptr;
  bool Flag = false;
  bool operator==(const SReportEntry&) const = default;
};
Result AddUniqueReportEntry(std::vector<SReportEntry>& list, std::int32_t kind, const WString& text, CBase* object,
                            const WString& detail);

// Every node of the subtree gets CustomID base + (type without its low byte).
Result SetSubtreeCustomId(CNode* root, std::uint32_t type, std::uint32_t base);
// Makes a keyframe control (one key: the node's Basis at 0) lead the
// node's transform controls, ahead of a link control; 1 when another
// transform control leads already, 0x80000003 for null.
Result EnsureLeadingKeyframeControl(CNode* node);
// The character data, avatar profile and facial profile records, each made
// when the node has none of that class.
Result EnsureCharacterCustomData(CNode& node);

// The template avatar's look-at map, kept for the character's bones that
// carry a look-at control (a type-0x01000200 character without profile gets
// one; other types answer 0x80000005).
Result ReplaceLookAtFromAvatarImpl(CNode& character, CNode& source);
// The template avatar's twist bones: each share control of its bones,
// cloned onto the character's bone of the same name with its references
// mapped by name; 0x80000005 for a bone or reference the character lacks.
Result ReplaceTwistBoneFromAvatarImpl(CNode& character, CNode& source);

// Appends every CNode (respectively CTriMesh) of the root's subtree, the root
// included, that the list does not hold yet, in collection order. With a name
// only objects of exactly that name count. A null root adds nothing.
void CollectUniqueNodes(std::vector<CNode*>& list, CNode* root, const WString* name = nullptr);
void CollectUniqueTriMeshes(std::vector<CTriMesh*>& list, CNode* root, const WString* name = nullptr);

}  // namespace QV
