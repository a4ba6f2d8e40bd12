/*
 * Registers the creation functions of the facial classes under their class names, once per
 * process, so that objects can be made from a name.
 */
#include "qv/facial/FacialClasses.h"

#include <mutex>

#include "qv/facial/BlinkControls.h"
#include "qv/facial/ExpressionData.h"
#include "qv/facial/FacialWeightClipLayer.h"
#include "qv/facial/FacialWeights.h"
#include "qv/facial/MorphControl.h"
#include "qv/facial/MorphData.h"
#include "qv/facial/MorphWeightClipLayer.h"
#include "qv/facial/MorphWeightControls.h"
#include "qv/facial/MorpherControl.h"
#include "qv/facial/RtsBlendControl.h"
#include "qv/facial/Wrinkle.h"
#include "qv/object/ClassCreator.h"

namespace QV {

// May be called repeatedly and from several threads. Callers that arrive while the first one is
// still registering wait for it, so on return the table has been handed over. If the registration
// throws, the flag stays unset and the next call tries again.
void RegisterFacialClasses() {
  static std::once_flag once;
  std::call_once(once, [] {
    // Each row pairs a name with the address of a static CreateInstance; no object is created at
    // this point. The string is not checked against the class by the compiler, so a typing error
    // would only show when that name is looked up. A new class needs a row and its header above.
    ProvideAndRegisterClassCreators({
        {"CMorphData", &CMorphData::CreateInstance},
        {"CHXMorphData", &CHXMorphData::CreateInstance},
        {"CMorpherControl", &CMorpherControl::CreateInstance},
        {"CMorphWeightKeyControl", &CMorphWeightKeyControl::CreateInstance},
        {"CMorphWeightClipControl", &CMorphWeightClipControl::CreateInstance},
        {"CMorphWeightLayerControl", &CMorphWeightLayerControl::CreateInstance},
        {"CFacialWeightClipControl", &CFacialWeightClipControl::CreateInstance},
        {"CFacialWeightLayerControl", &CFacialWeightLayerControl::CreateInstance},
        {"CFacialWeightKeyControl", &CFacialWeightKeyControl::CreateInstance},
        {"CFacialWeightObject", &CFacialWeightObject::CreateInstance},
        {"CRefMorphWeightControl", &CRefMorphWeightControl::CreateInstance},
        {"CRtsBlendControl", &CRtsBlendControl::CreateInstance},
        {"CRtsBlinkControl", &CRtsBlinkControl::CreateInstance},
        {"CMorphControl", &CMorphControl::CreateInstance},
        {"CBlinkControl", &CBlinkControl::CreateInstance},
        {"CWrinkle", &CWrinkle::CreateInstance},
        {"CWrinkleDataControl", &CWrinkleDataControl::CreateInstance},
        {"CWrinkleDataLayerControl", &CWrinkleDataLayerControl::CreateInstance},
        {"CWrinkleCollectLayerControl", &CWrinkleCollectLayerControl::CreateInstance},
        {"CExpressionData", &CExpressionData::CreateInstance},
        {"CExpressionHeadData", &CExpressionHeadData::CreateInstance},
        {"CExpressionEyeData", &CExpressionEyeData::CreateInstance},
    });
  });
}

}  // namespace QV
