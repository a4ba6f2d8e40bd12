// The facial profile: the custom-data record that describes a character's
// face rig: the head root, six bone sets with per-bone transform tables, the
// eye look-at limits, the eyelid blink bones, the expression sliders and set,
// and the named action descriptors (expressions) with their groups and
// thumbnails.
//
// Every bone the profile names is a plain pointer; the profile watches them
// and, when one is destroyed, clears its slots (bone-set and blink entries
// become null so that the parallel lists stay aligned; look-at entries and
// the head and cached bones are dropped). Code that writes the bone members
// directly calls WatchBones afterwards.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <vector>

#include "qv/character/CharacterData.h"
#include "qv/character/CustomDataIo.h"
#include "qv/foundation/Transform.h"
#include "qv/foundation/Vector3.h"
#include "qv/object/CustomData.h"
#include "qv/object/Protocol.h"

namespace QV {

namespace rtti {
extern const CRtti CFacialProfile;
}

// The 64-bit FNV-1a hash of the name's UTF-16 units, low byte first.
std::uint64_t FacialNameKey(const WString& name);

class CFacialProfile : public CCustomData {
 public:
  QV_DECLARE_RTTI(rtti::CFacialProfile)

  enum EExpressionSet : std::int32_t { None, Free, OldStd, Hybrid };
  static constexpr std::size_t kBoneSetCount = 6;

  class CBoneSet {
   public:
    CFacialProfile* Owner = nullptr;
    std::function<Result(CFacialProfile*)> ChangeCallback;
    std::function<void(CFacialProfile*, bool)> ModifiedCallback;
    std::vector<CBase*> Bones;
    std::vector<bool> Enabled;
    std::vector<std::vector<CTransform<float>>> TransformTable;
    std::vector<WString> ColumnNames;

    Result AddBone(CBase* bone, std::size_t columns);
    Result Clear();
    Result SetBoneTransform(std::size_t row, std::size_t column, const CTransform<float>& transform);
    Result SetBoneEnabled(CBase* bone, bool enabled);
    Result SetBones(const std::vector<CBase*>& bones, bool enableAll);
    Result SetTransformRows(const std::vector<std::vector<CTransform<float>>>& rows);
    Result SetTransformRowsAndNames(const std::vector<std::vector<CTransform<float>>>& rows,
                                    const std::vector<WString>& names);
    Result SetColumnNames(const std::vector<WString>& names);
    // Bones, flags, table and names from another set (owner and callbacks stay).
    void CopyContent(const CBoneSet& o);

    void Modified();

   private:
    Result Changed();
  };

  struct CEyeLookAt {
    CVector3<float> LookDir;
    CVector3<float> Up;
    float LeftConstraint = 0.0f;
    float RightConstraint = 0.0f;
    float UpConstraint = 0.0f;
    float DownConstraint = 0.0f;
    bool operator==(const CEyeLookAt&) const = default;
  };
  struct CExpressionSlider {
    WString Name;
    bool Renamed = false;
    bool operator==(const CExpressionSlider&) const = default;
  };

  class CActionDescriptorGroup;
  class CActionDescriptor {
   public:
    CFacialProfile* Owner = nullptr;
    CPointer<CBase> Thumbnail;  // an image, or null
    WString Name;
    WString ThumbnailFilePath;
    std::uint64_t GroupKey = 0;
    bool Custom = true;

    WString GetName() const { return Name; }
    CActionDescriptorGroup* GetGroup() const;
    void MoveToGroup(CActionDescriptorGroup& group);
    bool IsCustom() const { return Custom; }
    void SetCustom(bool custom) { Custom = custom; }
  };
  class CActionDescriptorGroup {
   public:
    CFacialProfile* Owner = nullptr;
    WString Name;
    std::vector<std::uint64_t> MemberKeys;

    WString GetName() const { return Name; }
    std::vector<CActionDescriptor*> GetDescriptors() const;
    bool HasCustomDescriptor() const;
  };
  using LookAtMap = std::map<CBase*, CEyeLookAt, BoneKeyLess>;

  CFacialProfile();
  CFacialProfile(const CFacialProfile& other);
  ~CFacialProfile() override;

  static Result CreateInstance(CPointer<CBase>& out);

  QV_PROTOCOL(Remap, Walks, CloneMap, CopyTo, LoadParts, Resolve, CollectSave, Save, Describe, Memory, HasCustom, CopyClone)
  virtual void Reserved() {}

  // Descriptors and groups.
  CActionDescriptor* GetOrCreateActionDescriptor(const WString& name, bool custom);
  CActionDescriptorGroup* GetOrCreateActionDescriptorGroup(const WString& name);
  CActionDescriptor* FindActionDescriptor(const WString& name) const;
  CActionDescriptorGroup* FindActionDescriptorGroup(const WString& name) const;
  Result MoveActionDescriptorToGroup(const WString& descriptor, const WString& group);
  // Refused (0x80000003) when the new name's key holds another descriptor.
  Result RenameActionDescriptor(const WString& oldName, const WString& newName);
  void ReplaceActionDescriptorGroups(std::vector<CActionDescriptorGroup> groups);
  // The groups come first in the group order, in the given order; the
  // groups not listed follow in their former order.
  void SetActionDescriptorGroupOrder(const std::vector<CActionDescriptorGroup*>& groups);
  std::vector<CActionDescriptorGroup*> GetActionDescriptorGroups() const;
  std::vector<CActionDescriptorGroup*> GetOrderedActionDescriptorGroups() const;
  std::vector<CActionDescriptor*> GetActionDescriptors() const;
  std::vector<CActionDescriptor*> GetGroupedActionDescriptors() const;
  std::vector<WString> GetGroupedActionDescriptorNames() const;
  std::vector<CExpressionSlider> GetCustomExpressionSliders() const { return CustomExpressionSliders; }
  void SetExpressionControlWeightNames(const std::vector<WString>& names);
  Result RemoveBlinkBonePair(bool left, std::size_t index);
  std::map<WString, std::int32_t> GetExpressionNameMap() const;

  Result UpdateCachedVisemeBone();
  Result UpdateCachedExpressionBone();
  // Watches exactly the bones the profile names now.
  void WatchBones();

  CBoneSet& BoneSet(std::size_t i) { return Sets[i]; }
  const CBoneSet& BoneSet(std::size_t i) const { return Sets[i]; }
  CBoneSet& Viseme() { return Sets[0]; }
  CBoneSet& Expression() { return Sets[1]; }

 private:
  CBoneKeyWatch Watch;

 public:
  CBase* HeadRoot = nullptr;
  CBase* CachedVisemeBone = nullptr;
  CBase* CachedExpressionBone = nullptr;
  CBoneSet Sets[kBoneSetCount];
  LookAtMap LeftLookAtMap;
  LookAtMap RightLookAtMap;
  std::vector<CBase*> UpperEyelidBlinkBoneL;
  std::vector<CBase*> LowerEyelidBlinkBoneL;
  std::vector<CBase*> UpperEyelidBlinkBoneR;
  std::vector<CBase*> LowerEyelidBlinkBoneR;
  std::int32_t TalkDataVersion = 0;
  std::vector<CExpressionSlider> CustomExpressionSliders;
  std::int32_t ExpressionSet = None;
  std::map<std::uint64_t, std::shared_ptr<CActionDescriptor>> AdMap;
  std::map<std::uint64_t, std::shared_ptr<CActionDescriptorGroup>> AdGroupMap;
  std::vector<WString> ExpressionControlWeightNameList;
  std::vector<std::weak_ptr<CActionDescriptorGroup>> AdGroupOrder;

 private:
  void InitSets();
  // The object model's default expression sliders, in place of any held.
  void SetDefaultExpressionSliders();
  void CopyDescriptorsFrom(const CFacialProfile& o);
  void ForgetBone(const void* bone);
  std::vector<CBase**> BoneSlots();
  std::vector<CActionDescriptor*> SavedDescriptors() const;

  std::int32_t LoadedVersion = 0;
  std::vector<CEyeLookAt> PendingLookAt[2];
  CPointer<CBase> KeptLink;
};

// Registers the profile's creator (idempotent).
void RegisterFacialProfileClass();

}  // namespace QV
