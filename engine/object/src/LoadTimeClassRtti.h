// Class records of the effector, particle, wind, script-interface and
// Substance classes that register while the library loads (their names,
// bases and versions come from the foundation's load-time table).
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>

#include "qv/object/Rtti.h"

namespace QV {

// The records in registration order, built once; bases resolve by name
// among these records first, then in the class catalogue.
const CRtti* GetLoadTimeClassRtti(std::size_t& count);

// Registers every record into the given maps, in order: id from the name,
// id -> name (a taken id keeps its name), id -> record (an existing entry
// stays unchanged). The class-record map's registration run calls it.
void RegisterLoadTimeClasses(RttiMap& records, std::map<std::uint64_t, const char*>& names);

}  // namespace QV
