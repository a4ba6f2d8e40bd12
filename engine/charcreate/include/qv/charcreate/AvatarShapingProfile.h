// A small record beside a character's profiles: per mesh name a map from
// material to substance entry, the content's generation text and a version
// number.
#pragma once

#include <cstdint>
#include <map>

#include "qv/foundation/WString.h"
#include "qv/object/Catalogue.h"
#include "qv/object/CustomData.h"
#include "qv/object/Protocol.h"

namespace QV {

class CAvatarShapingProfile : public CCustomData {
 public:
  QV_DECLARE_RTTI(rtti::CAvatarShapingProfile)

  using MaterialMap = std::map<WString, WString>;
  using MeshInfoMap = std::map<WString, MaterialMap>;

  CAvatarShapingProfile() = default;
  CAvatarShapingProfile(const CAvatarShapingProfile& other) = default;

  static Result CreateInstance(CPointer<CBase>& out);

  Result SetMeshInfo(const MeshInfoMap& map);
  const MeshInfoMap& GetMeshInfo() const { return m_kMeshInfo; }
  void SetVersion(std::uint32_t value);

  QV_PROTOCOL(Clone, CopyTo, LoadParts, Save, Describe, Memory)

  bool HasGeneration = false;
  WString Generation;
  std::uint32_t Version = 0x10000;

 private:

  MeshInfoMap m_kMeshInfo;
};

// map[name] := inner (overwrite), or only when the name is absent (1 when
// it was present).
Result SetMeshInfoEntry(CAvatarShapingProfile::MeshInfoMap& map, const WString& name,
                        const CAvatarShapingProfile::MaterialMap& inner, bool overwrite);
Result ClearMeshInfo(CAvatarShapingProfile::MeshInfoMap& map);

}  // namespace QV
