#include "LoadTimeClassRtti.h"

#include <cstring>
#include <vector>

#include "qv/foundation/LoadTimeClasses.h"
#include "qv/object/Catalogue.h"

namespace QV {
namespace {

constexpr std::uint64_t kRootMarkerId = 0x7FFFFFFFFFFFFFFFull;

struct LoadTimeRecords {
  std::vector<CRtti> Records;

  LoadTimeRecords() {
    std::size_t count = 0;
    const LoadTimeClassRecord* table = GetLoadTimeClassRecords(count);
    Records.reserve(count);
    for (std::size_t i = 0; i < count; ++i)
      Records.emplace_back(table[i].name, nullptr, table[i].major, table[i].minor,
                           MakeClassId(table[i].name, 0));
    // Bases are referred to by address, so a class may precede its base.
    for (std::size_t i = 0; i < count; ++i) Records[i].Base = FindBase(table[i].baseName);
  }

  const CRtti* FindBase(const char* name) const {
    if (!name) return nullptr;
    for (const CRtti& r : Records)
      if (std::strcmp(r.Name, name) == 0) return &r;
    for (const CatalogueEntry& e : GetClassCatalogue())
      if (!e.Alias && std::strcmp(e.Record->Name, name) == 0) return e.Record;
    return nullptr;
  }
};

const LoadTimeRecords& Records() {
  static const LoadTimeRecords records;
  return records;
}

}  // namespace

const CRtti* GetLoadTimeClassRtti(std::size_t& count) {
  const LoadTimeRecords& r = Records();
  count = r.Records.size();
  return r.Records.data();
}

void RegisterLoadTimeClasses(RttiMap& records, std::map<std::uint64_t, const char*>& names) {
  std::size_t count = 0;
  const CRtti* list = GetLoadTimeClassRtti(count);
  for (std::size_t i = 0; i < count; ++i) {
    const CRtti& record = list[i];
    if (record.ClassId != kRootMarkerId) names.emplace(record.ClassId, record.Name);
    records.emplace(static_cast<std::int64_t>(record.ClassId), &record);
  }
}

}  // namespace QV
