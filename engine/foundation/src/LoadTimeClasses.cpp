#include "qv/foundation/LoadTimeClasses.h"

namespace QV {

const LoadTimeClassRecord* GetLoadTimeClassRecords(std::size_t& count) {
  // The script-interface classes register in this order; a base may follow
  // its derived class, since records refer to their base by name here.
  static const LoadTimeClassRecord kRecords[] = {
      {"CEffectorBaseControl", "CControl", 1, 0},
      {"CPopcornFxFileBase", "CBase", 1, 2},
      {"CPopcornFxRendererMaterial", "CStandardMaterial", 1, 21},
      {"CWind6BaseControl", "CDataControl", 1, 0},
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
