/*
 * Builds the class records at compile time and keeps two run-time tables: id to record and id to
 * name. Both the records and the catalogue array expand from one list, included twice with
 * different macros. The lookup and registration functions that use the tables first make sure the
 * catalogue has been entered, which happens once.
 */
#include "qv/object/Rtti.h"

#include <cstring>
#include <mutex>

#include "qv/object/Catalogue.h"
#include "qv/object/InternalSettings.h"
#include "LoadTimeClassRtti.h"

namespace QV {
namespace rtti {

// NoBase is a null record pointer; every other base is a record whose address is taken.
constexpr const CRtti* NoBase = nullptr;
// Two overloads let the macro take either the null NoBase pointer or a record by name.
constexpr const CRtti* BaseOf(const CRtti* p) { return p; }
constexpr const CRtti* BaseOf(const CRtti& r) { return &r; }

// A record takes the address of its base, so a base must stand before its derived classes in the
// list.
#define QV_CLASS(var, name, idName, base, major, minor) \
  constexpr CRtti var{name, BaseOf(base), major, minor, MakeClassId(idName)};
// Empty here, because an alias has no record of its own and only adds a catalogue entry that
// points to its target.
#define QV_CLASS_ALIAS(var, idName, target)
#include "qv/object/ClassCatalogue.inc"
#undef QV_CLASS
#undef QV_CLASS_ALIAS

}  // namespace rtti

namespace {

constexpr std::uint64_t kRootMarkerId = 0x7FFFFFFFFFFFFFFFull;

const CatalogueEntry kCatalogue[] = {
#define QV_CLASS(var, name, idName, base, major, minor) {idName, rtti::var.ClassId, &rtti::var, false},
#define QV_CLASS_ALIAS(var, idName, target) {idName, MakeClassId(idName), &rtti::target, true},
#include "qv/object/ClassCatalogue.inc"
#undef QV_CLASS
#undef QV_CLASS_ALIAS
};

struct Registries {
  RttiMap Records;
  std::map<std::uint64_t, const char*> Names;
};

// Registration itself has to use this direct access: GetRttiMap would enter call_once again on the
// same flag while it is still running.
Registries& RawRegistries() {
  static Registries r;
  return r;
}

void RunCatalogueRegistration() {
  Registries& r = RawRegistries();
  for (const CatalogueEntry& e : kCatalogue) {
    // Settings objects that the same load-time run builds, at their places.
    if (e.Record == &rtti::CGeometry) GetSaveTelraSettings();
    // An alias entry carries its target's record, so the Alias test limits this call to the
    // class's own entry.
    if (e.Record == &rtti::CAnmImage && !e.Alias) GetTelraInternalSettings();
    if (e.Record == &rtti::CIkMan) {
      GetCharacterizeInternalSettings();
      GetFbxInternalSettings();
      GetCoreMotionInternalSettings();
      GetStandardConverterSettings();
      GetExternalFileInternalSettings();
    }
    // The three steps of every class: id, id-name registration, record into the map.
    const char* registeredName = e.Alias ? e.IdName : e.Record->Name;
    // The first entry for an id wins in both tables, as emplace never replaces. The root marker id
    // gets no name but does get a record.
    if (!r.Names.count(e.ClassId) && e.ClassId != kRootMarkerId) r.Names.emplace(e.ClassId, registeredName);
    r.Records.emplace(static_cast<std::int64_t>(e.ClassId), e.Record);
  }
  // The classes registered by name and record only while the library loads.
  RegisterLoadTimeClasses(r.Records, r.Names);
}

std::once_flag g_catalogueOnce;

}  // namespace

void RegisterClassCatalogue() { std::call_once(g_catalogueOnce, RunCatalogueRegistration); }

const RttiMap& GetRttiMap() {
  RegisterClassCatalogue();
  return RawRegistries().Records;
}

// Returns false if the id already has a record, which then stays. The table keeps the address, so
// the record must outlive it.
bool RegisterRttiUnder(std::uint64_t id, const CRtti& record) {
  RegisterClassCatalogue();
  return RawRegistries().Records.emplace(static_cast<std::int64_t>(id), &record).second;
}

bool RegisterRtti(const CRtti& record) {
  // The name's result is ignored: the return value tells only whether the record was added.
  RegisterClassId(record.Name, record.ClassId);
  return RegisterRttiUnder(record.ClassId, record);
}

// The name is kept as a pointer, not copied, so its text must stay valid as long as the table.
bool RegisterClassId(const char* name, std::uint64_t id) {
  RegisterClassCatalogue();
  if (id == kRootMarkerId) return false;
  return RawRegistries().Names.emplace(id, name).second;
}

const char* FindRegisteredClassName(std::uint64_t id) {
  RegisterClassCatalogue();
  auto& names = RawRegistries().Names;
  auto it = names.find(id);
  return it == names.end() ? nullptr : it->second;
}

const CRtti* FindRttiById(std::uint64_t id) {
  const RttiMap& m = GetRttiMap();
  auto it = m.find(static_cast<std::int64_t>(id));
  return it == m.end() ? nullptr : it->second;
}

// Catalogue classes are found first, under their record name and not under an alias; the table
// then covers those registered otherwise. The name must not be null.
const CRtti* FindRttiByName(const char* name) {
  for (const CatalogueEntry& e : kCatalogue)
    if (!e.Alias && std::strcmp(e.Record->Name, name) == 0) return e.Record;
  for (const auto& [id, rec] : GetRttiMap())
    if (std::strcmp(rec->Name, name) == 0) return rec;
  return nullptr;
}

std::span<const CatalogueEntry> GetClassCatalogue() { return kCatalogue; }

}  // namespace QV
