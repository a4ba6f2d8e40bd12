// kzdump <file>: prints the header, class tables, sections and one line per
// object record of a content file, and checks both digests. Exits with 0 for
// a whole file, 1 when the file cannot be read, 2 for a damaged file.
//
// kzdump --members <file>: loads the file and prints the member descriptions
// of every object under each root (same exit codes; 2 when it does not load).
#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

#include "KzDump.h"
#include "MemberDump.h"
#include "qv/object/Rtti.h"

int main(int argc, char** argv) {
  if (argc == 3 && std::string(argv[1]) == "--members") return QV::KzDump::RunMembers(argv[2], std::cout, std::cerr);
  if (argc != 2 || std::string(argv[1]) == "--help" || std::string(argv[1]) == "--members") {
    std::cerr << "usage: kzdump [--members] <content file>\n";
    return argc == 2 && std::string(argv[1]) == "--help" ? 0 : 1;
  }
  std::ifstream in(argv[1], std::ios::binary);
  if (!in) {
    std::cerr << "kzdump: cannot open " << argv[1] << "\n";
    return 1;
  }
  std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) {
    std::cerr << "kzdump: cannot read " << argv[1] << "\n";
    return 1;
  }
  const auto className = [](std::uint64_t id) {
    const QV::CRtti* record = QV::FindRttiById(id);
    return record ? std::string(record->Name) : std::string();
  };
  return QV::KzDump::Run(bytes, std::cout, std::cerr, className);
}
