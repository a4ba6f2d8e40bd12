// Creation of objects by class name: the creator map, the creator contract
// and the four ordered registration lists that initialisation runs.
#pragma once

#include <string>
#include <vector>

#include <initializer_list>
#include <map>
#include <new>
#include <string>
#include <string_view>

#include "qv/object/Base.h"

namespace QV {

// Makes an empty object of its class into the handle: on success the handle
// holds the new object (what it held before is released) and 0 is answered;
// 0x80000002 when the object cannot be allocated (the handle is then null).
using ClassCreator = Result (*)(CPointer<CBase>& handle);

template <class T>
Result CreateObjectOf(CPointer<CBase>& handle) {
  T* object = new (std::nothrow) T();
  if (!object) {
    handle.Reset();
    return QV_E_OUT_OF_MEMORY;
  }
  handle = object;
  return QV_OK;
}

// The creator of abstract bases: makes nothing and leaves the handle alone.
Result CreateNothing(CPointer<CBase>& handle);

using ClassCreatorMap = std::map<std::string, ClassCreator, std::less<>>;

// Inserts or replaces (the last registration of a name wins).
void RegisterClassCreator(std::string name, ClassCreator creator);
const ClassCreatorMap& GetClassCreatorMap();
// Exact, case-sensitive lookup; null for an unknown name.
ClassCreator FindClassCreator(std::string_view name);

// A subsystem hands the creators of the classes it builds to the lists
// below before they run; a list row whose class has no provided creator
// yet is passed over.
void ProvideClassCreator(std::string_view className, ClassCreator creator);
ClassCreator FindProvidedCreator(std::string_view className);

// A subsystem's creators: each is provided to the lists and entered into the
// creator map at once, so that a call after the lists ran still takes effect.
struct SClassCreatorRow {
  const char* Name;
  ClassCreator Creator;
};
void ProvideAndRegisterClassCreators(std::initializer_list<SClassCreatorRow> rows);

// The four registration lists, in the order initialisation runs them.
void RegisterImageClasses();
void RegisterCustomDataClasses();
void RegisterEngineClasses();
void RegisterCharacterDataClasses();
// Provides the object model's own creators, then runs the four lists.
void RegisterCreatorLists();
// The rows of the creator lists whose class no library provides yet, in list
// order, as the last RegisterCreatorLists found them (rows that create
// nothing on purpose are not among them).
const std::vector<std::string>& CreatorRowsWithoutClass();

}  // namespace QV
