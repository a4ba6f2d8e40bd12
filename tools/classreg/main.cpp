// Prints the class registry for inspection: one line per catalogue
// registration in registration order, or with --map the class-record map in
// its own (signed id) order. Columns: id, name, base, version, creator.
#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "qv/object/Catalogue.h"
#include "qv/object/ClassCreator.h"

namespace {

void PrintLine(std::uint64_t id, const char* name, const QV::CRtti* record) {
  const bool creator = QV::FindClassCreator(record->Name) != nullptr;
  std::printf("0x%016" PRIx64 "\t%s\t%s\t%d.%d\t%s\n", id, name, record->Base ? record->Base->Name : "-",
              record->MajorVersion, record->MinorVersion, creator ? "creator" : "-");
}

}  // namespace

int main(int argc, char** argv) {
  bool map = false;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--map") == 0) {
      map = true;
    } else {
      std::fprintf(stderr, "usage: classreg [--map]\n");
      return 2;
    }
  }
  QV::RegisterCreatorLists();
  if (map) {
    for (const auto& [id, record] : QV::GetRttiMap()) PrintLine(static_cast<std::uint64_t>(id), record->Name, record);
    return 0;
  }
  for (const QV::CatalogueEntry& e : QV::GetClassCatalogue())
    PrintLine(e.ClassId, e.Alias ? e.IdName : e.Record->Name, e.Record);
  return 0;
}
