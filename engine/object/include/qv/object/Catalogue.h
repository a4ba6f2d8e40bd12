// The records of the class catalogue, reachable by name as QV::rtti::<id name>
// (QV::rtti::CNode, QV::rtti::CKeyframeControlCStickyKey, ...).
#pragma once

#include <cstdint>
#include <span>

#include "qv/object/Rtti.h"

namespace QV {
namespace rtti {

#define QV_CLASS(var, name, idName, base, major, minor) extern const CRtti var;
#define QV_CLASS_ALIAS(var, idName, target) inline constexpr std::uint64_t var##Id = MakeClassId(idName);
#include "qv/object/ClassCatalogue.inc"
#undef QV_CLASS
#undef QV_CLASS_ALIAS

}  // namespace rtti

// One registration of the catalogue, in registration order.
struct CatalogueEntry {
  const char* IdName;    // the name the id is made from
  std::uint64_t ClassId; // the id entered into the class-record map
  const CRtti* Record;   // the record that the map holds under the id
  bool Alias;            // the id shares another class's record
};

// Every catalogue registration in order.
std::span<const CatalogueEntry> GetClassCatalogue();

}  // namespace QV
