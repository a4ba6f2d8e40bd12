/*
 * Registers the creators of the substance and texture composite classes by name, once per process.
 */
#include <mutex>

#include "qv/materials/Materials.h"
#include "qv/materials/Substance.h"
#include "qv/materials/SubstanceArchive.h"
#include "qv/materials/SubstanceBitplane.h"
#include "qv/materials/SubstanceComposites.h"
#include "qv/object/ClassCreator.h"

namespace QV {

void RegisterSubstanceClasses() {
  static std::once_flag once;
  // Later calls do nothing, and concurrent callers wait until the first has finished. Should the
  // body throw, the flag stays unset and the next call runs it again.
  std::call_once(once, [] {
    ProvideAndRegisterClassCreators({
        {"CSubstance", &CreateObjectOf<CSubstance>},
        {"CSubstanceArchive", &CreateObjectOf<CSubstanceArchive>},
        {"CSubstanceComponentParams", &CreateObjectOf<CSubstanceComponentParams>},
        {"CSubstanceLinkedInputParams", &CreateObjectOf<CSubstanceLinkedInputParams>},
        {"CSubstanceBitplane", &CreateObjectOf<CSubstanceBitplane>},
        {"CSubstanceComposite", &CreateObjectOf<CSubstanceComposite>},
        {"CTextureComposite", &CreateObjectOf<CTextureComposite>},
    });
    GetSubstanceKitSettings();
  });
}

}  // namespace QV
