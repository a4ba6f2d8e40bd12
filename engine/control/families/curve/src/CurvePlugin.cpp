/*
 * Registers the control classes of the curve plugin with the class factory, each with a creator
 * function and, where given, a declarer that adds its attributes.
 */
#include "qv/curve/CurvePlugin.h"

#include <new>

#include "qv/curve/BezierFloatControl.h"
#include "qv/curve/CurveRTSControl.h"

namespace QV {

bool CCurveFactory::RegisterPluginClass(const WString& className, std::int32_t kind, Creator creator,
                                        Declarer declarer) {
  const EClassRole role = kind == 0 ? CR_FLOAT_CONTROL : kind == 1 ? CR_TRANSFORM_CONTROL : CR_OTHER;
  auto* desc = new (std::nothrow) CClassDesc(u"QVCurve", role, className, creator);
  if (desc == nullptr) return false;
  // Registering is set only while the declarer runs, so that DeclareAttribute knows which
  // description to fill. The attributes are complete before the description is added to the class
  // factory.
  if (declarer != nullptr) {
    Registering = desc;
    declarer(*this);
    Registering = nullptr;
  }
  CClassFactory::Instance().AddClassDesc(desc);
  return true;
}

bool CCurveFactory::UnregisterPluginClass(const WString& className) {
  return CClassFactory::Instance().DelClassDesc(className);
}

void CCurveFactory::DeclareAttribute(const WString& name, ZT::EAttributeType type, ZT::EAttributeFlag flag) {
  // Outside a declarer call there is no description to add to, so the call does nothing.
  if (Registering == nullptr) return;
  if (auto d = CAttributeDesc::CreateAttribute(name, type, flag)) Registering->AddAttribute(std::move(d));
}

Result RegisterCurvePlugin() {
  GetCurveRtsInternalSettings();  // made (and registered) once
  CCurveFactory factory;
  factory.RegisterPluginClass(
      u"CurveRTSControl", 1, [] { return static_cast<ZT::RObject*>(CreateCurveRTSControl()); },
      &DeclareCurveRtsAttributes);
  // Without a declarer, this class is registered with no attributes.
  factory.RegisterPluginClass(
      u"BezierFloatControl", 0, [] { return static_cast<ZT::RObject*>(CreateBezierFloatControl()); }, nullptr);
  return QV_OK;
}

}  // namespace QV
