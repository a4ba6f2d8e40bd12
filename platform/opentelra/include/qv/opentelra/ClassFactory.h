// The plug-in class factory: class descriptors by plug-in and class name.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "qv/foundation/WString.h"
#include "qv/opentelra/DataBlock.h"

namespace QV {

enum EClassRole : std::int32_t { CR_OTHER = 0, CR_FLOAT_CONTROL = 1, CR_TRANSFORM_CONTROL = 2 };

class CClassDesc {
 public:
  using Creator = ZT::RObject* (*)();
  CClassDesc(WString pluginName, EClassRole role, WString className, Creator creator)
      : PluginName(std::move(pluginName)), Role(role), ClassName(std::move(className)), Make(creator) {}

  const WString& GetPluginName() const { return PluginName; }
  EClassRole GetRole() const { return Role; }
  const WString& GetClassName() const { return ClassName; }
  // "plug-in/class"
  WString GetIdString() const { return PluginName + u"/" + ClassName; }
  std::uint64_t GetId() const;
  ZT::RObject* Create() const { return Make ? Make() : nullptr; }
  void AddAttribute(std::shared_ptr<CAttributeDesc> desc) { Attributes.push_back(std::move(desc)); }
  const AttributeDescList& GetAttributes() const { return Attributes; }

 private:
  WString PluginName;
  EClassRole Role;
  WString ClassName;
  Creator Make;
  AttributeDescList Attributes;
};

class CClassFactory {
 public:
  static CClassFactory& Instance();

  // Takes ownership. A descriptor whose id string is already registered is
  // dropped and the first one stays, so that controls bound to it (they
  // keep a pointer) survive a second registration run.
  void AddClassDesc(CClassDesc* desc);
  bool DelClassDesc(const WString& className);
  const CClassDesc* GetClassDescByIDString(const WString& idString) const;
  const CClassDesc* GetClassDescByID(std::uint64_t id) const;
  const CClassDesc* GetClassDescByName(const WString& className, const WString& second = WString()) const;
  // The default class of a role: the first registered descriptor of it, or null.
  const CClassDesc* GetDefaultClass(EClassRole role) const;
  std::size_t Count() const { return Descs.size(); }

 private:
  std::vector<std::unique_ptr<CClassDesc>> Descs;
};

}  // namespace QV
