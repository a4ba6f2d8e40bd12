// Editor state kept in a character file: the visibility of the bone gizmos,
// and the first-use flag of the solid skin that the converter also uses as
// a named marker ("BlendMapFlag", "SkinColorFlag").
#pragma once

#include <cstdint>

#include "qv/object/Catalogue.h"
#include "qv/object/Fields.h"
#include "qv/object/Protocol.h"

namespace QV {

class CBoneGizmoVisibleData : public TFieldRecord<CBoneGizmoVisibleData, false> {
 public:
  QV_DECLARE_RTTI(rtti::CBoneGizmoVisibleData)
  enum EBoneGizmoVisibleState : std::int32_t { OFF = 0, SHOW_ALL_BONE = 1, SHOW_USED_BONE = 2 };
  static const TFieldTable<CBoneGizmoVisibleData>& Fields();

  // Stores the state; with `mark`, the record is marked modified. 0.
  Result SetState(std::int32_t state, bool mark);

  std::int32_t State = OFF;
};

class CAvatarFirstUseSolidSkinData : public TFieldRecord<CAvatarFirstUseSolidSkinData, false> {
 public:
  QV_DECLARE_RTTI(rtti::CAvatarFirstUseSolidSkinData)
  static const TFieldTable<CAvatarFirstUseSolidSkinData>& Fields();

  bool FirstTimeUseSolidSkin = true;
};

void RegisterEditorStateRecordClasses();

}  // namespace QV
