/*
 * Turns the inspection of a content file into a text report and an exit code. Run has the bytes
 * inspected, and Print then writes the file's parts from the header down to the digests, leaving
 * out those the inspection did not fill in. Tables, sections and records go through small helpers
 * that share only the output stream.
 */
#include "KzDump.h"

#include "MemberDump.h"

#include <cstdio>
#include <string>

#include "qv/foundation/TextCodec.h"

namespace QV::KzDump {

namespace {

std::string Hex64(std::uint64_t value) {
  char text[24];
  std::snprintf(text, sizeof text, "0x%016llx", static_cast<unsigned long long>(value));
  return text;
}

std::string Quoted(const WString& name) { return QuoteText(name); }

// The lookup may be empty, and it may know no name for an id; either way the line ends after the
// version.
void PrintTable(std::ostream& out, const char* title,
                const std::vector<std::pair<std::uint64_t, std::uint32_t>>& table, const ClassNameLookup& lookup) {
  out << title << ": " << table.size() << " classes\n";
  for (const auto& [id, version] : table) {
    out << "  " << Hex64(id) << " version " << version;
    const std::string name = lookup ? lookup(id) : std::string();
    out << (name.empty() ? "" : " ") << name << "\n";
  }
}

void PrintRecords(std::ostream& out, const SInspectedSection& s, std::size_t dataBytes) {
  for (const SInspectedRecord& r : s.records) {
    out << "  " << (r.root ? "root " : "") << (r.className.empty() ? Hex64(r.classId) : r.className)
        << " size " << r.recordSize << " id " << r.objectId << " name " << Quoted(r.name);
    // Extend info records show their data even when empty, as "data 0:"; other records show it
    // only when there is some. The size printed is the full one, so 100 bytes at a limit of 64
    // give "data 100:", 64 bytes and " ...".
    if (!r.data.empty() || s.title == "extend info") {
      out << " data " << r.data.size() << ":";
      char byte[4];
      for (std::size_t i = 0; i < r.data.size() && i < dataBytes; ++i) {
        std::snprintf(byte, sizeof byte, " %02x", r.data[i]);
        out << byte;
      }
      if (r.data.size() > dataBytes) out << " ...";
    }
    out << "\n";
  }
}

void PrintSection(std::ostream& out, const SInspectedSection& s, std::size_t dataBytes) {
  // An empty title marks a section that was not found.
  if (s.title.empty()) return;
  out << "section " << s.title << ": offset " << s.offset << " size " << s.size;
  if (s.count) out << " count " << s.count;
  out << "\n";
  PrintRecords(out, s, dataBytes);
}

void PrintDigest(std::ostream& out, const char* title, const SInspectedDigest& d) {
  if (!d.present) return;
  out << "digest " << title << ": " << (d.Matches() ? "ok " : "MISMATCH ") << "stored " << d.stored
      << " computed " << d.computed << "\n";
}

}  // namespace

void Print(std::ostream& out, const SInspection& r, const ClassNameLookup& lookup, std::size_t dataBytes) {
  out << "file size: " << r.fileSize << "\n";
  // Without a tag no header was read, so the file size is all there is to report.
  if (r.tag.empty()) return;
  out << "header: tag " << r.tag << " version " << r.version << " compressed " << r.compressed << " digest "
      << r.digest << "\n";
  if (r.version > 301) PrintTable(out, "class table", r.classTable, lookup);
  PrintSection(out, r.thumbnail, dataBytes);
  PrintSection(out, r.objectTable, dataBytes);
  PrintSection(out, r.extendInfo, dataBytes);
  if (r.dataVersion) out << "data version: " << r.dataVersion << "\n";
  if (!r.objects.title.empty()) {
    out << "section objects: offset " << r.objects.offset << " size " << r.objects.size;
    if (r.compressed) out << " packed " << r.packedSize << " unpacked " << r.unpackedSize;
    out << " records " << r.objects.records.size() << "\n";
    if (r.dataVersion > 304) PrintTable(out, "body class table", r.bodyClassTable, lookup);
    PrintRecords(out, r.objects, dataBytes);
  }
  // Limited to a good result, so that records missing because of damage are not blamed on an old
  // stream version.
  if (!r.recordsListed && r.result == QV_OK)
    out << "records: not listed (stream version below 200 stores no record sizes)\n";
  PrintDigest(out, "object table", r.objectTableDigest);
  PrintDigest(out, "objects", r.objectsDigest);
}

int Run(const std::vector<std::uint8_t>& bytes, std::ostream& out, std::ostream& err, const ClassNameLookup& lookup) {
  SInspection report;
  const Result result = InspectContent(bytes.data(), bytes.size(), report, lookup);
  // Printed before the result is checked, so a damaged file still shows whatever was read up to
  // the damage.
  Print(out, report, lookup);
  if (result == QV_OK) {
    out << "result: ok\n";
    return 0;
  }
  char code[16];
  std::snprintf(code, sizeof code, "0x%08X", static_cast<unsigned>(result));
  out << "result: damaged (" << code << ")\n";
  err << "kzdump: damaged file: " << report.error << " at offset " << report.errorOffset << " (" << code << ")\n";
  return 2;
}

}  // namespace QV::KzDump
