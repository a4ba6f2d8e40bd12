// The avatar profile: the custom-data record on a character's root node that
// says which generation and conversion level the character is, which bones
// and meshes play the key roles, where it touches the floor, how its bones
// map onto humanoid ids, and how roll, look-at and facial substance bones are
// set up. Nothing in it computes anything; loaders, the content converter and
// the conversion scripts read and replace its members.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <set>
#include <vector>

#include "qv/character/CustomDataIo.h"
#include "qv/foundation/Matrix4.h"
#include "qv/foundation/Transform.h"
#include "qv/foundation/Vector3.h"
#include "qv/object/Fields.h"
#include "qv/object/Helpers.h"

namespace QV {

namespace rtti {
extern const CRtti CAvatarProfile;
extern const CRtti CFloorContactBoneData;
}  // namespace rtti

// One bone that touches the floor, with its neutral and naked transforms.
class CFloorContactBoneData : public CSimpleBase {
 public:
  static constexpr std::uint32_t kFootContact = 0x100;
  static constexpr std::uint32_t kHandContact = 0x200;

  CFloorContactBoneData();

  virtual const CRtti& GetRtti() const { return rtti::CFloorContactBoneData; }
  virtual std::int32_t GetClassVersion() const { return rtti::CFloorContactBoneData.Version(); }
  virtual Result Load(CIoStream& stream);
  virtual Result Save(CIoStream& stream) const;
  virtual Result ResolveReferences() { return QV_NOTHING; }
  virtual void DescribeMembers(IMemberVisitor& visitor);
  virtual std::uint32_t GetDiskSize() const { return static_cast<std::uint32_t>(136 + 2 * Name.size()); }

  bool operator==(const CFloorContactBoneData& o) const;

  WString Name;
  CTransform<float> NakedNeutral;
  CTransform<float> Naked;
  std::uint32_t ContactFlags = 0;
};

class CAvatarProfile : public TFieldRecord<CAvatarProfile, false> {
 public:
  QV_DECLARE_RTTI(rtti::CAvatarProfile)

  enum EAxis : std::int32_t { XAxis, YAxis, ZAxis, NXAxis, NYAxis, NZAxis, NotSet, TotalAxis };
  enum ERotateMode : std::int32_t { None, OffsetMode, AxisAlign, OffsetAxisAlign };
  enum ENeckType : std::int32_t { BodyNeck, HeadNeck };
  enum EPresetMaterial : std::int32_t { Body, Face, Eyelash, Nail };

  struct CRollBoneSetting {
    WString SourceName;
    WString TargetName;
    EAxis Axis = XAxis;
    float ShareRY = 0.0f;
    float ShareRXZ = 0.0f;
    float ShareScale = 0.0f;
    float ShareTX = 0.0f;
    float ShareTY = 0.0f;
    float ShareTZ = 0.0f;
    ERotateMode RotateMode = None;
    bool operator==(const CRollBoneSetting&) const = default;
  };

  struct CLookAtSetting {
    float LeftConstraint = 0.0f;
    float RightConstraint = 0.0f;
    float UpConstraint = 0.0f;
    float DownConstraint = 0.0f;
    EAxis LookAxis = NotSet;
    EAxis LockAxis = NotSet;
    float DefaultWeight = 0.0f;
    bool ReferenceParent = false;
    CVector3<float> m_vLookDir{0.0f, 0.0f, 0.0f};
    CVector3<float> m_vUp{0.0f, 0.0f, 0.0f};
    bool operator==(const CLookAtSetting&) const = default;
  };

  struct CFacialSubstanceSetting {
    WString SourceName;
    std::uint64_t SubstanceID = 0;
    CFloat4 MaxSubstanceValue{};
    CFloat4 MinSubstanceValue{};
    bool operator==(const CFacialSubstanceSetting&) const = default;
  };

  struct CAxisConvert {
    std::vector<std::int32_t> Ints;
    std::vector<float> Floats;
    bool operator==(const CAxisConvert&) const = default;
  };

  struct CMaterialInfo {
    WString MeshName;
    std::vector<WString> MaterialNames;
    bool operator==(const CMaterialInfo&) const = default;
  };

  using MeshMaterialMap = std::map<WString, std::vector<WString>>;

  static Result CreateInstance(CPointer<CBase>& out);
  // Every member, in stored order (qv/object/Fields.h).
  static const TFieldTable<CAvatarProfile>& Fields();
  QV_PROTOCOL(CopyTo, Memory)

  // Setters (those of the skin-bone lists, materials, extend bones, parent
  // map and material info leave the changed mark alone).
  void SetVersion(std::uint32_t version);
  void SetGeneration(const WString& generation, const WString& name);
  void SetRootBoneName(const WString& name);
  void SetHipBoneName(const WString& name);
  void SetBodyMeshName(const WString& name);
  void SetTongueMeshName(const WString& name);
  void SetFloorContactData(const std::vector<CFloorContactBoneData>& data);
  void SetSpringBones(const std::vector<WString>& bones);
  void SetUnusedBones(const std::vector<WString>& bones);
  void SetMeshNameList(const std::vector<WString>& names);
  void SetAxisConvertMap(const std::map<WString, CAxisConvert>& map);
  void SetHikMap(const std::map<WString, std::int32_t>& map);
  void SetRollBoneSettings(const std::vector<CRollBoneSetting>& rows);
  void SetLookAtMap(const std::map<WString, CLookAtSetting>& map);
  void SetPresetMaterial(EPresetMaterial key, const MeshMaterialMap& meshes);
  void SetIndexedNameMap(const std::map<std::int32_t, WString>& map);
  void SetLeftEyeBones(const std::vector<WString>& bones);
  void SetRightEyeBones(const std::vector<WString>& bones);
  void SetUpperSkinBoneList(const std::vector<WString>& bones) { UpperSkinBoneList = bones; }
  void SetLowerSkinBoneList(const std::vector<WString>& bones) { LowerSkinBoneList = bones; }
  void SetShoesSkinBoneList(const std::vector<WString>& bones) { ShoesSkinBoneList = bones; }
  void SetGlovesSkinBoneList(const std::vector<WString>& bones) { GlovesSkinBoneList = bones; }
  void SetEyesMaterials(const std::vector<WString>& names) { EyesMaterials = names; }
  void SetTeethMaterials(const std::vector<WString>& names) { TeethMaterials = names; }
  void SetExtendBones(const std::vector<WString>& bones) { ExtendBones = bones; }
  void SetBoneParentMap(const std::map<WString, WString>& map) { BoneParentMap = map; }
  void SetMaterialInfo(std::uint32_t index, const CMaterialInfo& info) { MaterialInfo[index] = info; }

  // Renaming and removal of bones throughout the profile.
  Result EraseFloorContactAt(std::size_t index);
  Result RenameBones(const std::map<WString, WString>& renames);
  Result RemoveBones(const std::set<WString>& bones);

  // The neutral bind matrices and basis transforms of a generation's
  // standard skeleton, read once from "<generation>.ini" in the neutral-pose
  // folder and kept for the life of the library. A missing or refused file
  // gives an empty map (and a log line); the next call tries again.
  static const std::map<WString, CMatrix4<float>>& GetNeutralBindPose(const WString& generation);
  static const std::map<WString, CTransform<float>>& GetNeutralBasis(const WString& generation);

  // Members equal, the object part aside.
  bool SameMembers(const CAvatarProfile& o) const;

  std::uint32_t Version = 0x10000;
  WString Generation;
  WString GenerationName;
  WString RootBoneName;
  WString HipBoneName;
  WString SkinMaterialKeyword;
  WString BodyMeshName;
  WString TongueMeshName;
  WString FaceSubstancePath;
  WString UpperTeethBoneName;
  WString LowerTeethBoneName;
  WString TongueBoneName;
  std::vector<CFloorContactBoneData> FloorContactData;
  std::vector<WString> SpringBones;
  std::vector<WString> UnusedBones;
  std::vector<WString> MeshNameList;
  std::vector<WString> EyesMaterials;
  std::vector<WString> TeethMaterials;
  std::vector<WString> UpperSkinBoneList;
  std::vector<WString> LowerSkinBoneList;
  std::vector<WString> ShoesSkinBoneList;
  std::vector<WString> GlovesSkinBoneList;
  std::vector<WString> ExtendBones;
  std::map<WString, CAxisConvert> AxisConvertMap;
  std::map<WString, std::int32_t> HikMap;
  std::vector<CRollBoneSetting> RollBoneSettings;
  std::map<WString, CLookAtSetting> LookAtMap;
  std::vector<CFacialSubstanceSetting> FacialSubstanceSettings;
  std::map<EPresetMaterial, MeshMaterialMap> AvatarPresetMaterial;
  std::map<std::int32_t, std::vector<std::uint32_t>> IntListMap;
  std::map<ENeckType, std::set<CUvPoint>> NeckDeformData;
  std::map<WString, WString> BoneParentMap;
  std::map<std::uint32_t, CMaterialInfo> MaterialInfo;
  std::map<std::int32_t, WString> IndexedNameMap;
  std::map<WString, CMatrix4<float>> NameMatrixMap;
  std::vector<WString> LeftEyeBones;
  std::vector<WString> RightEyeBones;
};

// Map-entry operations of the profile's readers: with assign set the value
// replaces the key's (0); without, an existing key stays (1).
Result SetAxisConvertMapEntry(std::map<WString, CAvatarProfile::CAxisConvert>& map, const WString& key,
                              const CAvatarProfile::CAxisConvert& value, bool assign);
Result SetMaterialInfoEntry(std::map<std::uint32_t, CAvatarProfile::CMaterialInfo>& map, std::uint32_t key,
                            const CAvatarProfile::CMaterialInfo& value, bool assign);
Result SetIndexedNameMapEntry(std::map<std::int32_t, WString>& map, std::int32_t key, const WString& value,
                              bool assign);
Result SetNeckDeformEntry(std::map<CAvatarProfile::ENeckType, std::set<CUvPoint>>& map, CAvatarProfile::ENeckType key,
                          const std::set<CUvPoint>& value, bool assign);

// The folder that holds the per-generation neutral-pose files (the data
// folder); with none set, no file is read.
void SetNeutralPoseFolder(const WString& folder);
class CProfile;
// Opens "<generation>.ini" in the neutral-pose folder: 0x80000003 for a
// generation that is not a plain file name, the reader's code for a file
// that is missing or unreadable (each logged).
Result OpenNeutralPoseFile(const WString& generation, CProfile& profile);
// Whether a generation may name a neutral-pose file: a plain file name, no
// separator, "..", drive or root.
bool IsPlainGenerationName(const WString& generation);
// Fills a basis transform from its 15 numbers: rotation x y z w, translation,
// scale, scale orientation x y z w, factor; stops at the first missing one.
void ParseBasisTransform(const WString& text, CTransform<float>& transform);
// Where the character code writes its log lines (standard error when unset).
void SetCharacterLogSink(void (*sink)(const WString& line));

// Registers the profile's creator (idempotent).
void RegisterAvatarProfileClass();

}  // namespace QV
