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
#include "qv/object/ClassCreator.h"

namespace QV {

namespace {

void Provide(const char* name, ClassCreator creator) {
  ProvideClassCreator(name, creator);
  RegisterClassCreator(name, creator);
}

}  // namespace

void RegisterFacialClasses() {
  static std::once_flag once;
  std::call_once(once, [] {
    Provide("CMorphData", &CMorphData::CreateInstance);
    Provide("CHXMorphData", &CHXMorphData::CreateInstance);
    Provide("CMorpherControl", &CMorpherControl::CreateInstance);
    Provide("CMorphWeightKeyControl", &CMorphWeightKeyControl::CreateInstance);
    Provide("CMorphWeightClipControl", &CMorphWeightClipControl::CreateInstance);
    Provide("CMorphWeightLayerControl", &CMorphWeightLayerControl::CreateInstance);
    Provide("CFacialWeightClipControl", &CFacialWeightClipControl::CreateInstance);
    Provide("CFacialWeightLayerControl", &CFacialWeightLayerControl::CreateInstance);
    Provide("CFacialWeightKeyControl", &CFacialWeightKeyControl::CreateInstance);
    Provide("CFacialWeightObject", &CFacialWeightObject::CreateInstance);
    Provide("CRefMorphWeightControl", &CRefMorphWeightControl::CreateInstance);
    Provide("CRtsBlendControl", &CRtsBlendControl::CreateInstance);
    Provide("CRtsBlinkControl", &CRtsBlinkControl::CreateInstance);
    Provide("CMorphControl", &CMorphControl::CreateInstance);
    Provide("CBlinkControl", &CBlinkControl::CreateInstance);
    Provide("CExpressionData", &CExpressionData::CreateInstance);
    Provide("CExpressionHeadData", &CExpressionHeadData::CreateInstance);
    Provide("CExpressionEyeData", &CExpressionEyeData::CreateInstance);
  });
}

}  // namespace QV
