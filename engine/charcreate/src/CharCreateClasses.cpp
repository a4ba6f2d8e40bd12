#include "qv/charcreate/CharCreateClasses.h"

#include <mutex>

#include "qv/charcreate/MorphTargetData.h"
#include "qv/facial/FacialClasses.h"
#include "qv/object/ClassCreator.h"

namespace QV {

void RegisterCharCreateClasses() {
  RegisterFacialClasses();
  static std::once_flag once;
  std::call_once(once, [] {
    ProvideClassCreator("CMorphTargetData", &CMorphTargetData::CreateInstance);
    RegisterClassCreator("CMorphTargetData", &CMorphTargetData::CreateInstance);
  });
}

}  // namespace QV
