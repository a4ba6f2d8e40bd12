#include "qv/foundation/LoadTimeClasses.h"

namespace QV {

const LoadTimeClassRecord* GetLoadTimeClassRecords(std::size_t& count) {
  // The script-interface classes register in this order; a base may follow
  // its derived class, since records refer to their base by name here.
  // The effector and wind base controls are catalogue classes, since the
  // catalogue's effector and wind classes derive from them.
  static const LoadTimeClassRecord kRecords[] = {
      {"CPopcornFxFileBase", "CBase", 1, 2},
      {"CPopcornFxRendererMaterial", "CStandardMaterial", 1, 21},
      {"CPopcornFxMeshData", "CBase", 1, 0},
      {"CLuaFrame", "CLuaUiBase", 1, 0},
      {"CLuaAvrShape", "CLuaUiBase", 1, 0},
      {"CLuaUiBase", "CBase", 1, 0},
      {"CLuaTip", "CLuaRegion9", 1, 0},
      {"CLuaRegion9", "CLuaFrame", 1, 0},
      {"CSubstanceAttachment", "CCustomData", 1, 0},
  };
  count = sizeof(kRecords) / sizeof(kRecords[0]);
  return kRecords;
}

}  // namespace QV
