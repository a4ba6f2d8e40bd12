// The report that kzdump prints for one content file.
#pragma once

#include <cstdint>
#include <ostream>
#include <vector>

#include "qv/persistence/ContentInspector.h"

namespace QV::KzDump {

// Prints the report of an inspection; extend-info records show up to
// dataBytes bytes of their class data.
void Print(std::ostream& out, const SInspection& report, const ClassNameLookup& lookup,
           std::size_t dataBytes = 64);

// Inspects bytes and prints the report to out; a damaged file also gets one
// line on err. Answers the process exit code: 0 for a whole file, 2 for a
// damaged one.
int Run(const std::vector<std::uint8_t>& bytes, std::ostream& out, std::ostream& err, const ClassNameLookup& lookup);

}  // namespace QV::KzDump
