// The pick-group settings of a mesh, kept as custom data: how the hover
// gizmo of a picked group looks and the names of the pick groups (the
// groups themselves are mesh selection controls for group picking).
#pragma once

#include <vector>

#include "qv/foundation/WString.h"
#include "qv/object/Catalogue.h"
#include "qv/object/CustomData.h"

namespace QV {

class CPickGroupData : public CCustomData {
 public:
  QV_DECLARE_RTTI(rtti::CPickGroupData)

  struct CPickGroupSettings {
    std::vector<WString> GroupNames;
    float HoverGizmoColorR = 1.0f;
    float HoverGizmoColorG = 1.0f;
    float HoverGizmoColorB = 1.0f;
    float HoverGizmoOpacity = 1.0f;
    float HoverGizmoExpansion = 0.0f;
    bool HoverGizmoLighting = false;
    bool operator==(const CPickGroupSettings&) const = default;
  };

  CPickGroupData() = default;
  CPickGroupData(const CPickGroupData& other) : CCustomData(other), Settings(other.Settings) {}

  static Result CreateInstance(CPointer<CBase>& out);

  // Replaces the names and the six values and marks the record modified.
  Result SetSettings(const CPickGroupSettings& settings);
  const CPickGroupSettings& GetSettings() const { return Settings; }

  QV_PROTOCOL(Mark, Clone, CopyTo, Load, Save, Describe, Memory)

 private:
  CPickGroupSettings Settings;
};

}  // namespace QV
