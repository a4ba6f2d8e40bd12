// A read-only walk over the bytes of an object-graph stream that reports its
// layout (header, class-version tables, sections, object records) and checks
// its digests, without creating any object. Every size and count in the
// bytes is checked against the bytes that are left, so damaged input is
// reported, never trusted.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "qv/foundation/Result.h"
#include "qv/foundation/WString.h"

namespace QV {

struct SInspectedRecord {
  std::uint64_t offset = 0;     // where the item starts (in the unpacked body for a packed one)
  bool root = false;            // preceded by the root marker
  std::uint64_t classId = 0;    // 0 where the class is named by text
  std::string className;        // from the text, or from the class-name look-up
  std::uint32_t recordSize = 0; // bytes after the record-size field
  std::uint64_t objectId = 0;
  WString name;
  std::vector<std::uint8_t> data;  // the bytes after the record head (extend-info records only)
};

struct SInspectedSection {
  std::string title;
  std::uint64_t offset = 0;  // of the section-size field
  std::uint32_t size = 0;
  std::uint32_t count = 0;
  std::vector<SInspectedRecord> records;
};

struct SInspectedDigest {
  bool present = false;
  std::string stored;
  std::string computed;
  bool Matches() const { return present && stored == computed; }
};

struct SInspection {
  std::uint64_t fileSize = 0;
  std::string tag;
  std::int32_t version = 0;
  bool compressed = false;
  bool digest = false;
  std::vector<std::pair<std::uint64_t, std::uint32_t>> classTable;
  SInspectedSection thumbnail, objectTable, extendInfo, objects;
  std::int32_t dataVersion = 0;
  std::vector<std::pair<std::uint64_t, std::uint32_t>> bodyClassTable;
  std::uint64_t packedSize = 0;    // container bytes of a packed body
  std::uint64_t unpackedSize = 0;
  SInspectedDigest objectTableDigest, objectsDigest;
  bool recordsListed = false;  // false for the older layouts below 200, whose records have no size
  // The first damage found: its code, a message and the offset it was met at.
  Result result = QV_OK;
  std::string error;
  std::uint64_t errorOffset = 0;
};

// Gives the class name of a class id; empty when unknown.
using ClassNameLookup = std::function<std::string(std::uint64_t)>;

// Walks the stream in bytes. Answers 0 when the layout is whole and every
// digest present matches; otherwise the first failure (also in out.result):
// 0x80000005 for a damaged layout, 0x8000000A for a version above 306,
// 0x8000000D for a digest that does not match.
Result InspectContent(const std::uint8_t* bytes, std::uint64_t size, SInspection& out,
                      const ClassNameLookup& className = {});

}  // namespace QV
