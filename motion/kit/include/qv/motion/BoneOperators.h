// The owners of the special bone kinds of a character. The spring, extend
// and unused kinds live as name lists in the avatar profile ("SpringBones",
// "ExtendBones", "UnusedBones"); the facial kind lives as the enabled bones
// of the facial profile.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <vector>

#include "qv/foundation/Result.h"
#include "qv/foundation/WString.h"
#include "qv/object/Handle.h"

namespace QV {

class CNode;
class CAvatarProfile;
class CFacialProfile;
class CControl;

class CBoneTypeOperator {
 public:
  virtual ~CBoneTypeOperator() = default;
  virtual Result Attach(CNode* character) = 0;
  virtual void Reset() = 0;
  virtual bool OwnsBone(CNode* bone) const = 0;
  virtual bool CanAcceptBone(CNode* bone, std::int32_t fromKind) const { return true; }
  virtual bool CanReleaseBone(CNode* bone, std::int32_t toKind) const { return true; }
  virtual Result AcceptBone(CNode* bone, std::int32_t fromKind) = 0;
  virtual Result ReleaseBone(CNode* bone, std::int32_t toKind) = 0;
};

// The operators that keep their kind in a name list of the avatar profile.
class CProfileListBoneOperator : public CBoneTypeOperator {
 public:
  Result Attach(CNode* character) override;
  void Reset() override;
  bool OwnsBone(CNode* bone) const override;
  CAvatarProfile* GetProfile() const { return Profile; }

 protected:
  virtual std::vector<WString>& List() const = 0;
  // Stores an edited list back (the profile's setter or a plain assignment).
  virtual void StoreList(std::vector<WString> list) const = 0;
  Result AppendName(CNode* bone) const;
  Result RemoveName(CNode* bone) const;

  CNode* Character = nullptr;
  CAvatarProfile* Profile = nullptr;
};

class CSpringBoneOperator : public CProfileListBoneOperator {
 public:
  Result AcceptBone(CNode* bone, std::int32_t fromKind) override;
  Result ReleaseBone(CNode* bone, std::int32_t toKind) override;

 protected:
  std::vector<WString>& List() const override;
  void StoreList(std::vector<WString> list) const override;
};

// The list operators whose bones only join and leave the list by name.
class CNameListBoneOperator : public CProfileListBoneOperator {
 public:
  Result AcceptBone(CNode* bone, std::int32_t fromKind) override { return AppendName(bone); }
  Result ReleaseBone(CNode* bone, std::int32_t toKind) override { return RemoveName(bone); }
};

class CExtendBoneOperator : public CNameListBoneOperator {
 protected:
  std::vector<WString>& List() const override;
  void StoreList(std::vector<WString> list) const override;  // leaves the changed mark alone
};

class CUnusedBoneOperator : public CNameListBoneOperator {
 protected:
  std::vector<WString>& List() const override;
  void StoreList(std::vector<WString> list) const override;  // marks the profile modified
};

class CFacialBoneOperator : public CBoneTypeOperator {
 public:
  Result Attach(CNode* character) override;
  void Reset() override;
  bool OwnsBone(CNode* bone) const override;
  bool CanReleaseBone(CNode* bone, std::int32_t toKind) const override;
  Result AcceptBone(CNode* bone, std::int32_t fromKind) override;
  Result ReleaseBone(CNode* bone, std::int32_t toKind) override;

 private:
  CNode* Character = nullptr;
  CFacialProfile* FacialProfile = nullptr;
  std::set<CNode*> FacialBones;
  std::map<CNode*, CPointer<CControl>> SavedLookAt;
  std::int32_t BoneGroupMask = 255;
};

// The enabled bones of the bone sets of a character's facial profile whose
// bit (1 << set index) is in the mask. 0x80000005 without a facial profile.
Result CollectEnabledFacialBones(CNode* character, std::set<CNode*>& out, std::int32_t mask);

}  // namespace QV
