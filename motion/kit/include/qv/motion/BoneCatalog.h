// What each bone of a character is: its humanoid-IK slot, its body region,
// its kind (facial, spring, extend, unused, floor contact, share driven,
// intermediate), its mirror partner and whether it carries motion; and the
// small lookups that every motion operation uses (bone root, motion root,
// character type, custom data, skeleton generation).
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <vector>

#include "qv/foundation/Result.h"
#include "qv/foundation/WString.h"
#include "qv/motion/BoneOperators.h"
#include "qv/object/Handle.h"

namespace QV {

class CPluginRTSControl;

class CNode;
class CAvatarProfile;
class CCharacterData;
class CControl;

inline constexpr std::uint32_t kCharacterCategory = 0x01000000u;
inline constexpr std::uint32_t kCharacterType100 = 0x01000100u;
inline constexpr std::uint32_t kCharacterType200 = 0x01000200u;
inline constexpr std::uint32_t kCharacterType300 = 0x01000300u;  // no humanoid-IK mapping
inline constexpr std::uint32_t kCharacterType400 = 0x01000400u;

inline constexpr std::int32_t kHikBoneRootId = 49;  // the bone root (motion root of the skeleton)

// Region bits of the catalogue (8192: every bone of a type 0x01000300 character).
enum EBoneRegion : std::int32_t {
  BR_BONE_ROOT = 1, BR_SPINE = 2, BR_LEFT_ARM = 4, BR_RIGHT_ARM = 8, BR_LEFT_HAND = 16, BR_RIGHT_HAND = 32,
  BR_LEFT_FINGERS = 64, BR_RIGHT_FINGERS = 128, BR_LEFT_LEG = 256, BR_RIGHT_LEG = 512, BR_LEFT_FOOT = 1024,
  BR_RIGHT_FOOT = 2048, BR_HEAD = 4096, BR_ALL = 8192,
};

// Bone kinds of GetBoneKind and SetBoneKind.
enum EBoneKind : std::int32_t {
  BK_NONE = 0, BK_HIK = 1, BK_FACIAL = 2, BK_HIK_FACIAL = 3, BK_SPRING = 4, BK_EXTEND = 8,
  BK_FLOOR_CONTACT = 16, BK_SHARE_DRIVEN = 32, BK_INTERMEDIATE = 64, BK_UNUSED = 128,
};

// Selection flags of CollectBonesByMask (the extend test answers to 68).
enum EBoneSelection : std::int32_t {
  BS_BONE_ROOT = 1, BS_HIK = 2, BS_FACIAL = 8, BS_INTERMEDIATE = 16, BS_SHARE_DRIVEN = 32, BS_SPRING = 64,
  BS_EXTEND = 68, BS_UNUSED = 128, BS_FLOOR_CONTACT = 256,
};

// Region bit to the humanoid-IK ids whose bones start the region.
const std::map<std::int32_t, std::vector<std::int32_t>>& BoneRegionTable();

// The humanoid-IK bones of a character: parallel lists of bone nodes and ids,
// as the character's IK solver holds them. Answers 0, or 1 when the character
// has no solver (both lists then stay empty).
using HikBoneSource =
    std::function<Result(CNode* character, std::vector<CNode*>& bones, std::vector<std::int32_t>& ids)>;

// The solver's bone table as the IK library reports it; until one is
// installed, the avatar profile's humanoid map (bone name to id) resolved
// under the bone root stands for it.
void SetDefaultHikBoneSource(HikBoneSource source);
const HikBoneSource& GetDefaultHikBoneSource();
Result HikBonesFromAvatarProfile(CNode* character, std::vector<CNode*>& bones, std::vector<std::int32_t>& ids);

// ---- lookups
// The node and every descendant reached through nodes of its own CustomID, depth first.
void CollectObjectNodes(CNode* node, std::vector<CNode*>& out);
CNode* FindBoneRoot(CNode* node);
CNode* FindMotionRoot(CNode* node);
bool IsSupportedCharacterType(const CNode* node);
Result GetAvatarProfileOf(const CNode* node, CAvatarProfile*& out);
CCharacterData* GetCharacterDataOf(const CNode* node);
std::int32_t GetSkeletonGeneration(CNode* character);
std::int32_t GetSkeletonGenerationOfNode(CNode* node);
Result CollectBoneRootTree(CNode* node, std::vector<CNode*>& out);
bool HasSpringControl(const CNode* node);
// The bone of a humanoid-IK id of a character (49: its bone root) from the
// catalogue's humanoid-bone source, or null.
CNode* GetCatalogHikBoneNode(CNode* character, std::int32_t id);

class CCharacterBoneCatalog {
 public:
  CCharacterBoneCatalog();
  CCharacterBoneCatalog(const CCharacterBoneCatalog&) = delete;
  CCharacterBoneCatalog& operator=(const CCharacterBoneCatalog&) = delete;

  // Uses this source in place of the process default (tests, tools).
  void SetHikBoneSource(HikBoneSource source) { HikSource = std::move(source); }

  Result SetCharacter(CNode* character, bool build, bool force);
  CNode* GetCharacter() const { return Character; }
  CNode* GetBoneRoot() const { return BoneRoot; }

  bool IsBoneRoot(const CNode* bone) const { return bone != nullptr && bone == BoneRoot; }
  bool IsHikBone(CNode* bone);
  bool IsHeadBone(CNode* bone);
  bool IsIntermediateBone(CNode* bone);
  bool IsShareDrivenBone(CNode* bone);
  bool IsFacialBone(CNode* bone);
  bool IsSpringBone(CNode* bone);
  bool IsExtendBone(CNode* bone);
  bool IsUnusedBone(CNode* bone);
  bool IsFloorContactBone(CNode* bone);
  bool IsMotionBone(CNode* bone);
  bool HasTranslationChannel(CNode* bone);
  std::int32_t GetBoneKind(CNode* bone);
  Result SetBoneKind(CNode* bone, std::int32_t kind, bool force);
  CNode* GetMirrorBone(CNode* bone);
  bool HasExtendBones();
  Result CollectMotionBones(std::vector<CNode*>& out);
  Result CollectMotionBones(std::set<CNode*>& out);
  Result CollectBonesByMask(std::vector<CNode*>& out, std::int32_t regionMask, std::int32_t selectionMask);

  // Id of a humanoid-IK bone (-1 when none) and bone of an id (null when none).
  std::int32_t GetHikId(CNode* bone);
  CNode* GetHikBone(std::int32_t id);
  // Region bit of a bone reached by the region walk (0 when none).
  std::int32_t GetRegionOf(CNode* bone);
  const std::vector<CNode*>* GetRegionBones(std::int32_t bit);

  // ---- table builders: 1 when the table is already filled (or not kept for the type)
  Result BuildHikMaps();
  Result BuildFacialSet();
  Result BuildExtendSet();
  Result BuildSpringSet();
  Result BuildIntermediateSet();
  Result BuildShareDrivenSet();
  Result BuildRegions();
  Result BuildMirrorMap();

 private:
  bool IsType300() const;
  CBoneTypeOperator* Operator(std::int32_t kind) const;
  Result InsertNamedBones(const std::vector<WString>& names, std::set<CNode*>& into);

  CNode* Character = nullptr;
  CNode* BoneRoot = nullptr;
  std::map<CNode*, std::int32_t> HikIdOfBone;
  std::map<std::int32_t, CNode*> BoneOfHikId;
  std::map<std::int32_t, std::vector<CNode*>> RegionBones;
  std::map<CNode*, std::int32_t> RegionOfBone;
  std::map<CNode*, CNode*> MirrorBones;
  std::set<CNode*> IntermediateBones;
  std::set<CNode*> ExtendBones;
  std::set<CNode*> SpringBones;
  std::set<CNode*> FacialBones;
  std::set<CNode*> ShareDrivenBones;
  bool ExtendSetBuilt = false;
  std::int32_t FacialBoneMask = 255;
  std::map<std::int32_t, std::vector<std::int32_t>> RegionStartIds;
  std::map<std::int32_t, std::shared_ptr<CBoneTypeOperator>> Operators;
  HikBoneSource HikSource;
};

// What a motion operation keeps about one animated object.
class CCharacterMotionTarget {
 public:
  void AddRef() { ++RefCount; }
  // Deletes the record when the count falls to zero.
  void Release() {
    if (--RefCount <= 0) delete this;
  }

  Result Attach(CNode* node, bool build);
  Result CollectMotionBones(std::vector<CNode*>& out);
  Result GetChannelMask(CNode* node, std::uint32_t& mask);
  // A new curve transform control with the node's channel mask; 0x80000001
  // (the handle left alone) for an object type without a mask.
  Result CreateBoneControl(CNode* node, CPointer<CPluginRTSControl>& out);

  std::int32_t RefCount = 0;
  CCharacterBoneCatalog Catalog;
  CNode* RootObject = nullptr;
  CNode* SkeletonRoot = nullptr;
  CNode* MotionBindNode = nullptr;
};

// ---- skeleton roots, bind nodes and hands
Result FindSkeletonRoot(CNode* object, CNode*& root);
Result FindSkeletonRootOfNode(CNode* node, CNode*& root);
CNode* FindMotionBindNode(CNode* object);
bool IsBelowHand(CNode* node, std::int32_t which);

}  // namespace QV
