#include "qv/character/EditorStateRecords.h"

#include <mutex>

#include "qv/object/ClassCreator.h"

namespace QV {

const TFieldTable<CBoneGizmoVisibleData>& CBoneGizmoVisibleData::Fields() {
  static const WString kStateNames[] = {u"OFF", u"SHOW_ALL_BONE", u"SHOW_USED_BONE"};
  static const TFieldTable<CBoneGizmoVisibleData> table(u"CBoneGizmoVisibleData Members", {
      Field<&CBoneGizmoVisibleData::State>(u"BoneGizmoVisible State").Enum(kStateNames, 3),
  });
  return table;
}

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
    ProvideAndRegisterClassCreators({{"CBoneGizmoVisibleData", &CreateObjectOf<CBoneGizmoVisibleData>},
                                     {"CAvatarFirstUseSolidSkinData", &CreateObjectOf<CAvatarFirstUseSolidSkinData>}});
  });
}

}  // namespace QV
