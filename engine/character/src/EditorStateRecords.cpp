/*
 * Defines small custom-data records whose members are described by static field tables, giving
 * each member its label, its enum names and the class version it starts from. The tables are built
 * on first use and shared by all records of a class. AttachHipsAlignData builds a filled-in record
 * and hands it to an object, and the registration at the end makes the classes creatable by name.
 */
#include "qv/character/EditorStateRecords.h"

#include <mutex>
#include <new>

#include "qv/object/ClassCreator.h"

namespace QV {

const TFieldTable<CMotionAlignData>& CMotionAlignData::Fields() {
  // The enum value is the index into these names, so their order must follow the enum and the
  // counts 4 and 3 must match the arrays.
  static const WString kModeNames[] = {u"Previous", u"CurrentTime", u"Next", u"WholeClip"};
  static const WString kAttributeNames[] = {u"None", u"Translate", u"Rotate"};
  static const TFieldTable<CMotionAlignData> table(u"CMotionAlignData Members", {
      Field<&CMotionAlignData::BoneName>(u"Align Bone Name"),
      Field<&CMotionAlignData::Mode>(u"Align Clip Mode").Enum(kModeNames, 4).Since(102),
      Field<&CMotionAlignData::Attribute>(u"Align Clip Attribute").Enum(kAttributeNames, 3).Since(102),
  });
  return table;
}

// Allocates without throwing, so a lack of memory shows up as a null record and becomes a result
// code. The outcome of AddCustomData is passed on to the caller.
Result AttachHipsAlignData(CBase& object) {
  CPointer<CMotionAlignData> record(new (std::nothrow) CMotionAlignData);
  if (!record) return QV_E_OUT_OF_MEMORY;
  record->BoneName = u"QV_Hips";
  record->SetModified(true);
  record->Mode = CMotionAlignData::Previous;
  record->SetModified(true);
  record->Attribute = CMotionAlignData::Translate;
  record->SetModified(true);
  return object.AddCustomData(record.Get());
}

const TFieldTable<CBoneGizmoVisibleData>& CBoneGizmoVisibleData::Fields() {
  static const WString kStateNames[] = {u"OFF", u"SHOW_ALL_BONE", u"SHOW_USED_BONE"};
  static const TFieldTable<CBoneGizmoVisibleData> table(u"CBoneGizmoVisibleData Members", {
      Field<&CBoneGizmoVisibleData::State>(u"BoneGizmoVisible State").Enum(kStateNames, 3),
  });
  return table;
}

// With mark false the state changes without flagging the record as modified. The value is stored
// as given; kStateNames has names for 0 to 2.
Result CBoneGizmoVisibleData::SetState(std::int32_t state, bool mark) {
  State = state;
  if (mark) SetModified(true);
  return QV_OK;
}

const TFieldTable<CAvatarFirstUseSolidSkinData>& CAvatarFirstUseSolidSkinData::Fields() {
  // The member's label is spelt so in the files.
  static const TFieldTable<CAvatarFirstUseSolidSkinData> table(u"CAvatarFirstUseSolidSkinData Members", {
      Field<&CAvatarFirstUseSolidSkinData::FirstTimeUseSolidSkin>(u"FistTimeUseSolidSkin"),
  });
  return table;
}

void RegisterEditorStateRecordClasses() {
  static std::once_flag once;
  std::call_once(once, [] {
    ProvideAndRegisterClassCreators({{"CMotionAlignData", &CreateObjectOf<CMotionAlignData>},
                                     {"CBoneGizmoVisibleData", &CreateObjectOf<CBoneGizmoVisibleData>},
                                     {"CAvatarFirstUseSolidSkinData", &CreateObjectOf<CAvatarFirstUseSolidSkinData>}});
  });
}

}  // namespace QV
