// How the meshes of a source shape map onto the meshes of a created
// character: per target mesh part its vertex indices and skin, per source
// mesh its faces in the target, a bone-name mapping and the texture-baking
// settings. Kept, copied and saved value for value, never interpreted.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <vector>

#include "qv/foundation/WString.h"
#include "qv/object/Catalogue.h"
#include "qv/object/CustomData.h"
#include "qv/object/Protocol.h"

namespace QV {

class CTopologyMappingData : public CCustomData {
 public:
  QV_DECLARE_RTTI(rtti::CTopologyMappingData)

  struct MeshPartition {
    WString MeshName;
    WString PartId;
    WString Uid;
    std::uint32_t TargetMeshXyzCount = 0;
    std::vector<std::uint32_t> XYZIndex;
    std::vector<std::vector<std::uint32_t>> SkinBoneIds;
    std::vector<std::vector<float>> SkinWeights;
    std::vector<WString> SkinBoneList;
    bool operator==(const MeshPartition&) const = default;
  };
  struct MeshAlign {
    WString SourceMeshName;
    std::uint32_t TargetMeshXyzCount = 0;
    std::vector<std::uint32_t> TargetXyzFaceIndex;
    bool operator==(const MeshAlign&) const = default;
  };

  CTopologyMappingData() = default;
  CTopologyMappingData(const CTopologyMappingData& other) = default;

  static Result CreateInstance(CPointer<CBase>& out);

  QV_PROTOCOL(CopyClone, CopyTo, Load, Save, Describe, Memory)

  std::uint32_t SourceShapeMeshXyzCount = 0;
  std::uint32_t TargetShapeMeshXyzCount = 0;
  WString TargetAvatarUid;
  std::vector<MeshPartition> MeshPartitionData;
  std::vector<MeshAlign> MeshAlignData;
  // Stored and copied, never shown.
  std::vector<std::uint32_t> AuxiliaryList1;
  std::vector<std::uint32_t> AuxiliaryList2;
  std::map<WString, WString> BoneMapping;
  bool EnableAutoLoadTexture = true;
  std::vector<std::vector<float>> DefaultTextureBakingColor;
  WString MaterialSettingName;
  WString ProfileDisplayName;
  std::map<WString, std::set<WString>> UvRelatedMaterials;

 private:
  // Every member but the base part's.
  void AssignMembers(const CTopologyMappingData& from);
};

}  // namespace QV
