// A named selection of a mesh's vertices or faces that travels with the
// mesh in its control chain. It has no keys and no evaluation of its own:
// it only carries the selection through cloning, copying, loading and
// saving. The selection's name is the control's name.
#pragma once

#include "qv/control/DataControl.h"
#include "qv/foundation/BitArray.h"

namespace QV {

class CMeshSelControl : public CDataControl {
 public:
  QV_DECLARE_RTTI(rtti::CMeshSelControl)

  enum ESelectionType : std::int32_t { SELECT_BY_VERTEX = 0, SELECT_BY_FACE = 1 };
  enum ESelectionFunction : std::int32_t { SELECTION_FUNCTION_NONE = 0, FOR_GROUP_PICKING = 1 };

  CMeshSelControl() = default;
  CMeshSelControl(const CMeshSelControl& other)
      : CDataControl(other),
        SelectionType(other.SelectionType),
        SelectionFunction(other.SelectionFunction),
        MeshSelectionList(other.MeshSelectionList) {}
  ~CMeshSelControl() override;

  static Result CreateInstance(CPointer<CBase>& out);

  bool HasDataUpdate() const override { return false; }
  QV_PROTOCOL(Clone, CopyTo, Load, Save, Describe, Memory)

  std::int32_t SelectionType = SELECT_BY_VERTEX;
  std::int32_t SelectionFunction = SELECTION_FUNCTION_NONE;
  CBitArray MeshSelectionList;
};

// Hands the creators of the scene controls to the creator lists and enters
// them into the class-creator map; later calls do nothing.
void RegisterSceneControlClasses();

}  // namespace QV
