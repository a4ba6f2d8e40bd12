// Editor state kept in a character file: the motion-align settings of a
// layered transform control, the visibility of the bone gizmos, and the
// first-use flag of the solid skin that the converter also uses as
// a named marker ("BlendMapFlag", "SkinColorFlag").
#pragma once

#include <cstdint>

#include "qv/foundation/WString.h"

#include "qv/object/Catalogue.h"
#include "qv/object/Fields.h"
#include "qv/object/Protocol.h"

namespace QV {

// Which bone a motion clip is aligned by, where and on what. Its users set
// each value and mark the record modified themselves.
class CMotionAlignData : public TFieldRecord<CMotionAlignData, false> {
 public:
  QV_DECLARE_RTTI(rtti::CMotionAlignData)
  enum EAlignClipMode : std::int32_t { Previous = 0, CurrentTime = 1, Next = 2, WholeClip = 3 };
  enum EAlignClipAttribute : std::int32_t { None = 0, Translate = 1, Rotate = 2 };
  static const TFieldTable<CMotionAlignData>& Fields();

  WString BoneName;
  std::int32_t Mode = Previous;          // stored from class version 1.2
  std::int32_t Attribute = Translate;    // stored from class version 1.2
};

// Gives the object a motion-align record for the hips: bone "QV_Hips",
// mode Previous, attribute Translate, the record marked modified after each
// value. 0x80000002 when no record can be made, else the answer of
// AddCustomData.
Result AttachHipsAlignData(CBase& object);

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
