// Which triangles (or vertices) of a body mesh are hidden while a given
// cloth or accessory mesh is worn: an ordered map from the covering mesh
// (name and custom id) to a hide record.
#pragma once

#include <cstdint>
#include <map>
#include <set>

#include "qv/foundation/WString.h"
#include "qv/object/Catalogue.h"
#include "qv/object/CustomData.h"
#include "qv/object/Protocol.h"

namespace QV {

class CCharacterAutoHideMeshData : public CCustomData {
 public:
  QV_DECLARE_RTTI(rtti::CCharacterAutoHideMeshData)

  enum EHideType : std::int32_t { HideByTriangle = 0, HideByVertex = 1, None = 2 };

  struct CMeshId {
    CMeshId() = default;
    CMeshId(WString name, std::uint32_t customId) : MeshName(std::move(name)), CustomId(customId) {}
    WString MeshName;
    std::uint32_t CustomId = 0;
  };
  // Names by code unit (a proper prefix first), then ids unsigned.
  struct CMeshIdLess {
    bool operator()(const CMeshId& a, const CMeshId& b) const {
      if (a.MeshName != b.MeshName) return a.MeshName < b.MeshName;
      return a.CustomId < b.CustomId;
    }
  };
  struct CHideMeshData {
    std::int32_t Type = None;
    std::set<std::int32_t> Indices;
  };
  using HideMeshMap = std::map<CMeshId, CHideMeshData, CMeshIdLess>;

  CCharacterAutoHideMeshData() = default;
  CCharacterAutoHideMeshData(const CCharacterAutoHideMeshData& other) = default;

  static Result CreateInstance(CPointer<CBase>& out);

  HideMeshMap& GetHideMeshMap() { return HideMeshes; }
  // The record under the key, inserted as a default one when absent.
  CHideMeshData& HideMeshAt(const CMeshId& id) { return HideMeshes[id]; }

  QV_PROTOCOL(Clone, CloneMap, CopyTo, LoadParts, Save, Describe, Memory)

 private:

  HideMeshMap HideMeshes;
};

}  // namespace QV
