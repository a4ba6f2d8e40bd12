// Class records, class ids and the class-record map.
#pragma once

#include <cstdint>
#include <map>

#include "qv/persistence/ClassRecord.h"

namespace QV {

// Class id to record, ordered as signed 64-bit numbers (the order in which
// streams write their class-version table).
using RttiMap = std::map<std::int64_t, const CRtti*>;

// The class-record map. The first call runs the catalogue registration.
const RttiMap& GetRttiMap();

// Enters a record under an id (its own unless given); the first record
// registered under an id stays. Answers whether it was inserted.
bool RegisterRtti(const CRtti& record);
bool RegisterRttiUnder(std::uint64_t id, const CRtti& record);

// Id to name registry; false for a taken id or 0x7FFFFFFFFFFFFFFF.
bool RegisterClassId(const char* name, std::uint64_t id);
// The name registered for an id, or null (for tests and tools).
const char* FindRegisteredClassName(std::uint64_t id);

// The record registered under a class id, or null.
const CRtti* FindRttiById(std::uint64_t id);
// The first record registered with this record name, or null (linear; for tools).
const CRtti* FindRttiByName(const char* name);

// Runs the ordered registration of the class catalogue once; later calls
// do nothing. GetRttiMap calls it, so no caller depends on static order.
void RegisterClassCatalogue();

}  // namespace QV
