// Registration of the curve plug-in "QVCurve" with the object library's
// class factory: "CurveRTSControl" (the default transform-control class)
// and "BezierFloatControl" (the float-control class that data blocks make
// their channel curves of).
#pragma once

#include <cstdint>

#include "qv/foundation/Result.h"
#include "qv/foundation/WString.h"
#include "qv/opentelra/ClassFactory.h"

namespace ZT {

// What a plug-in registers its classes through.
class RIPlugin {
 public:
  using Creator = RObject* (*)();
  using Declarer = void (*)(RIPlugin& plugin);
  virtual ~RIPlugin() = default;
  virtual bool RegisterPluginClass(const QV::WString& className, std::int32_t kind, Creator creator,
                                   Declarer declarer) = 0;
  virtual bool UnregisterPluginClass(const QV::WString& className) = 0;
  virtual void DeclareAttribute(const QV::WString& name, EAttributeType type, EAttributeFlag flag) = 0;
  virtual bool IsClassRegistered(const QV::WString&) { return false; }
  virtual void BeginDeclarations() {}
  virtual bool HasDeclarations() const { return false; }
  virtual void EndDeclarations() {}
};

}  // namespace ZT

namespace QV {

class CCurveFactory final : public ZT::RIPlugin {
 public:
  // Kind 0 is a float control (role 1), kind 1 a transform control (role 2).
  bool RegisterPluginClass(const WString& className, std::int32_t kind, Creator creator, Declarer declarer) override;
  bool UnregisterPluginClass(const WString& className) override;
  void DeclareAttribute(const WString& name, ZT::EAttributeType type, ZT::EAttributeFlag flag) override;

 private:
  CClassDesc* Registering = nullptr;
};

// Registers the plug-in's classes; safe to run again (the factory keeps the
// first descriptor of each class).
Result RegisterCurvePlugin();

}  // namespace QV
