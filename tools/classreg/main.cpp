// Prints the class registry for inspection: one line per catalogue
// registration in registration order, or with --map the class-record map in
// its own (signed id) order. Columns: id, name, base, version, creator.
// With --tables it prints the character code's constant tables as JSON.
#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "qv/character/CharacterTables.h"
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
  bool tables = false;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--map") == 0) {
      map = true;
    } else if (std::strcmp(argv[i], "--tables") == 0) {
      tables = true;
    } else {
      std::fprintf(stderr, "usage: classreg [--map | --tables]\n");
      return 2;
    }
  }
  if (tables) {
    const std::string json = QV::CharacterTablesJson();
    std::fwrite(json.data(), 1, json.size(), stdout);
    return 0;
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
