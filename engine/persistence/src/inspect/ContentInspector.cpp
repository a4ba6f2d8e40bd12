/*
 * Walks a serialized object-graph stream held in memory and reports its sections, records and
 * digests without creating the objects. InspectContent has the header read first, then picks the
 * sectioned walk for versions from 301 or the tagged walk for older ones; both hand single records
 * to Item. Cursors do the bounds checks and share one report, in which the first failure sticks,
 * while false returns unwind the walk. Digests are gathered on the way and compared at the end,
 * once the structure has proved readable.
 */
#include "qv/persistence/ContentInspector.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

#include "qv/foundation/Md5.h"
#include "qv/persistence/QVLzma.h"

namespace QV {

namespace {

// Stands where a class id is expected and says that the real id follows and belongs to a root
// object.
constexpr std::uint64_t kRootMarker = 0x7FFFFFFFFFFFFFFFull;
// Digests are stored as the 32 hex characters of an MD5, not as its 16 raw bytes.
constexpr std::uint64_t kDigestLength = 32;

// A cursor over one span of bytes that records the first damage it meets.
class Cursor {
public:
  // Positions count from base, not from begin, so a cursor made by Sub reports offsets in the same
  // terms as its parent.
  Cursor(const std::uint8_t* base, std::uint64_t begin, std::uint64_t end, SInspection& report, std::uint64_t shown)
      : base_(base), pos_(begin), end_(end), report_(report), shown_(shown) {}

  std::uint64_t Pos() const { return pos_; }
  // Relies on pos_ staying at or below end_; past it, the unsigned difference would wrap to a huge
  // count and Need would let everything through.
  std::uint64_t Left() const { return end_ - pos_; }
  bool AtEnd() const { return pos_ >= end_; }
  const std::uint8_t* Here() const { return base_ + pos_; }

  // Returns false whatever happens, so that a caller can fail and leave in one statement. Later
  // failures do not overwrite the first, which lies closest to the cause.
  bool Fail(const std::string& message, Result code = QV_E_BAD_DATA) {
    if (report_.result == QV_OK) {
      report_.result = code;
      report_.error = message;
      report_.errorOffset = shown_ + pos_;
    }
    return false;
  }
  bool Need(std::uint64_t count, const char* what) {
    // Compares with the bytes left instead of adding to pos_, since a 64-bit count taken from the
    // stream could make that sum wrap.
    if (count <= Left()) return true;
    return Fail(std::string(what) + ": needs " + std::to_string(count) + " bytes, " + std::to_string(Left()) +
                " left");
  }
  // Copies with memcpy because a field can start at any offset, aligned or not. On failure neither
  // the value nor the position changes.
  template <class T>
  bool Get(T& value, const char* what) {
    if (!Need(sizeof(T), what)) return false;
    std::memcpy(&value, base_ + pos_, sizeof(T));
    pos_ += sizeof(T);
    return true;
  }
  bool Skip(std::uint64_t count, const char* what) {
    if (!Need(count, what)) return false;
    pos_ += count;
    return true;
  }
  bool Narrow(std::string& text, const char* what) {
    std::uint32_t length = 0;
    if (!Get(length, what) || !Need(length, what)) return false;
    text.assign(reinterpret_cast<const char*>(base_ + pos_), length);
    pos_ += length;
    return true;
  }
  // The stored length counts 16-bit units, not bytes, and each unit has its low byte first.
  bool Wide(WString& text, const char* what) {
    std::uint32_t length = 0;
    // Widened before doubling: a length of 0x80000000 times 2 would be 0 in 32 bits and pass the
    // check.
    if (!Get(length, what) || !Need(std::uint64_t{length} * 2, what)) return false;
    text.resize(length);
    for (std::uint32_t i = 0; i < length; ++i)
      text[i] = static_cast<char16_t>(base_[pos_ + 2 * i] | (base_[pos_ + 2 * i + 1] << 8));
    pos_ += std::uint64_t{length} * 2;
    return true;
  }
  // A cursor over the next count bytes, which this one passes over.
  Cursor Sub(std::uint64_t count) {
    // There is no bounds check here. Callers first compare count with the bytes left, through Need
    // or a size test of their own.
    Cursor sub(base_, pos_, pos_ + count, report_, shown_);
    pos_ += count;
    return sub;
  }

private:
  const std::uint8_t* base_;
  std::uint64_t pos_;
  std::uint64_t end_;
  SInspection& report_;
  std::uint64_t shown_;  // added to offsets in messages (0 for the file itself)
};

class Walker {
public:
  Walker(SInspection& report, const ClassNameLookup& lookup) : r_(report), lookup_(lookup) {}

  // Reads a table size, a count and then the pairs of class id and version. A size of 0 means that
  // there is no table, and no count follows it.
  bool ClassTable(Cursor& c, std::vector<std::pair<std::uint64_t, std::uint32_t>>& table) {
    std::uint32_t tableSize = 0;
    if (!c.Get(tableSize, "class-version table size")) return false;
    if (tableSize == 0) return true;
    std::uint32_t count = 0;
    // When Need fails it has already recorded its own message, so this text shows up for sizes 1
    // to 3, which cannot hold the count.
    if (tableSize < 4 || !c.Need(tableSize, "class-version table")) return c.Fail("class-version table size " + std::to_string(tableSize) + " runs past its section");
    if (!c.Get(count, "class-version count")) return false;
    if (count == 0) return c.Fail("class-version table with a count of 0");
    // An entry takes 12 bytes, 8 for the id and 4 for the version, and the count itself takes 4,
    // so two entries need a size of 28. The match also ties the reserve below to bytes that are
    // really there.
    if (std::uint64_t{count} * 12 + 4 != tableSize)
      return c.Fail("class-version table size " + std::to_string(tableSize) + " does not fit its count " +
                    std::to_string(count));
    table.reserve(count);
    for (std::uint32_t i = 0; i < count; ++i) {
      std::uint64_t id = 0;
      std::uint32_t version = 0;
      if (!c.Get(id, "class id") || !c.Get(version, "class version")) return false;
      table.emplace_back(id, version);
    }
    return true;
  }

  // One object item of a sectioned stream; allowRoot for the objects body.
  bool Item(Cursor& c, std::int32_t version, bool allowRoot, bool keepData, std::vector<SInspectedRecord>& out) {
    // Filled locally and added to the list at the very end, so a record that fails halfway is not
    // listed.
    SInspectedRecord rec;
    rec.offset = c.Pos();
    // Streams after 301 identify a class by number, earlier ones by name. The root marker takes
    // the same form as the identifier it precedes.
    if (version > 301) {
      if (!c.Get(rec.classId, "class id")) return false;
      if (rec.classId == kRootMarker) {
        if (!allowRoot) return c.Fail("root marker outside the objects section");
        rec.root = true;
        if (!c.Get(rec.classId, "class id after the root marker")) return false;
      }
      if (lookup_) rec.className = lookup_(rec.classId);
    } else {
      if (!c.Narrow(rec.className, "class name")) return false;
      if (allowRoot && (rec.className == "_Root" || rec.className == "_TelraRoot")) {
        rec.root = true;
        if (!c.Narrow(rec.className, "class name after the root marker")) return false;
      }
    }
    if (!c.Get(rec.recordSize, "record size") || !c.Need(rec.recordSize, "object record")) return false;
    // This moves c past the whole record at once. The walk therefore stays in step although just
    // the id and name are decoded and the rest of the body is left unread.
    Cursor body = c.Sub(rec.recordSize);
    if (version > 301) {
      if (!body.Get(rec.objectId, "object id") || !body.Wide(rec.name, "object name")) return false;
    } else {
      // Older record: the base level's class version, then its id and name.
      std::uint32_t major = 0, minor = 0;
      if (!body.Get(major, "class version") || !body.Get(minor, "class version")) return false;
      // Class version 2.0 gives 200 and has a 4-byte id; 2.1 gives 201 and has the full-width one.
      // Taking the wrong branch would shift the name that follows.
      if (std::uint64_t{major} * 100 + minor > 200) {
        if (!body.Get(rec.objectId, "object id")) return false;
      } else {
        std::uint32_t id32 = 0;
        if (!body.Get(id32, "object id")) return false;
        rec.objectId = id32;
      }
      if (!body.Wide(rec.name, "object name")) return false;
    }
    // The body cursor now stands behind the name, so the data kept is the remainder of the record
    // without its id and name.
    if (keepData) rec.data.assign(body.Here(), body.Here() + body.Left());
    out.push_back(std::move(rec));
    return true;
  }

  // The layout is a size, then a count, the records and, with a digest, 32 characters of it at the
  // end. The size covers all but itself. A size of 0 is a valid absent section, with no count or
  // digest.
  bool CountedSection(Cursor& file, SInspectedSection& section, std::int32_t version, bool withDigest,
                      SInspectedDigest* digest, bool keepData) {
    section.offset = file.Pos();
    if (!file.Get(section.size, (section.title + " size").c_str())) return false;
    if (section.size == 0) return true;
    if (!file.Need(section.size, section.title.c_str())) return false;
    Cursor c = file.Sub(section.size);
    const std::uint64_t coveredFrom = c.Pos();
    // The least possible is 36 bytes, 4 for the count and 32 for the digest. Without this test the
    // subtraction below could wrap.
    if (withDigest && section.size < 4 + kDigestLength) return c.Fail(section.title + " too short for its digest");
    // Ending items before the digest keeps records from running into it, and leaves c standing at
    // its first character for the copy below.
    Cursor items = withDigest ? c.Sub(section.size - kDigestLength) : c.Sub(section.size);
    if (!items.Get(section.count, "count")) return false;
    if (section.count == 0) return items.Fail(section.title + " with a count of 0");
    for (std::uint32_t i = 0; i < section.count; ++i) {
      if (items.AtEnd()) return items.Fail(section.title + " holds fewer records than its count");
      if (!Item(items, version, false, keepData, section.records)) return false;
    }
    // Together with the test in the loop this makes the count and the size agree exactly.
    if (!items.AtEnd()) return items.Fail(section.title + " has bytes after its last record");
    if (withDigest && digest) {
      digest->present = true;
      digest->stored.assign(reinterpret_cast<const char*>(c.Here()), kDigestLength);
      // items has reached its end here, so stepping back by the distance covered gives the start
      // of the section. For a size of 100 that is the first 68 bytes, count included.
      digest->computed = Md5Hex(items.Here() - (items.Pos() - coveredFrom), items.Pos() - coveredFrom);
    }
    return true;
  }

  // The objects carry no count: records follow one another until the span ends. This is also where
  // root markers are allowed.
  bool Body(Cursor& c, std::int32_t dataVersion) {
    if (dataVersion > 304 && !ClassTable(c, r_.bodyClassTable)) return false;
    while (!c.AtEnd())
      if (!Item(c, dataVersion, true, false, r_.objects.records)) return false;
    return true;
  }

  // The parts have a fixed order, and each is found where the one before it ended, so a part that
  // a version lacks must not be read. The class table starts with 302 and the separate data
  // version with 306.
  bool Sectioned(Cursor& file) {
    const std::int32_t v = r_.version;
    if (v > 301 && !ClassTable(file, r_.classTable)) return false;

    r_.thumbnail.title = "thumbnail";
    r_.thumbnail.offset = file.Pos();
    if (!file.Get(r_.thumbnail.size, "thumbnail size")) return false;
    if (r_.thumbnail.size) {
      if (!file.Need(r_.thumbnail.size, "thumbnail")) return false;
      Cursor t = file.Sub(r_.thumbnail.size);
      if (!Item(t, v, false, false, r_.thumbnail.records)) return false;
      if (!t.AtEnd()) return t.Fail("thumbnail section has bytes after its record");
      // The thumbnail section stores no count; it holds exactly one record or is empty.
      r_.thumbnail.count = 1;
    }
    r_.objectTable.title = "object table";
    if (!CountedSection(file, r_.objectTable, v, v >= 305 && r_.digest, &r_.objectTableDigest, false)) return false;
    r_.extendInfo.title = "extend info";
    // Extend info is the one section here whose record data is kept.
    if (!CountedSection(file, r_.extendInfo, v, false, nullptr, true)) return false;

    // From 306 on the objects can follow an older layout than the sections around them. A 306
    // stream with data version 3.4 gives 304, so Body expects no class table of its own.
    std::int32_t dataVersion = v;
    if (v >= 306) {
      std::int32_t major = 0, minor = 0;
      if (!file.Get(major, "data version") || !file.Get(minor, "data version")) return false;
      dataVersion = static_cast<std::int32_t>(static_cast<std::int64_t>(major) * 100 + minor);
      if (dataVersion > 306 || dataVersion < 301)
        return file.Fail("data version " + std::to_string(dataVersion) + " is not one this reader knows",
                         dataVersion > 306 ? QV_E_TOO_NEW : QV_E_BAD_DATA);
    }
    r_.dataVersion = dataVersion;

    r_.objects.title = "objects";
    r_.objects.offset = file.Pos();
    if (!file.Get(r_.objects.size, "objects section size")) return false;
    if (r_.objects.size == 0) {
      if (!file.AtEnd()) return file.Fail("bytes after an empty objects section");
      return true;
    }
    // The objects come last, so their size has to match the rest of the file to the byte, digest
    // included.
    if (r_.objects.size != file.Left())
      return file.Fail("objects section size " + std::to_string(r_.objects.size) + " but " +
                       std::to_string(file.Left()) + " bytes follow");
    const bool digest = r_.digest && v > 302;
    if (digest && file.Left() < kDigestLength) return file.Fail("objects section too short for its digest");
    // Sub moves file on to the digest text, which is why file.Here() below points at it.
    Cursor body = file.Sub(file.Left() - (digest ? kDigestLength : 0));
    if (digest) {
      r_.objectsDigest.present = true;
      r_.objectsDigest.stored.assign(reinterpret_cast<const char*>(file.Here()), kDigestLength);
      // The digest covers the body as stored, so for a compressed stream it is taken over the
      // packed bytes, before any unpacking.
      r_.objectsDigest.computed = Md5Hex(body.Here(), body.Left());
    }
    if (!r_.compressed) {
      r_.recordsListed = true;
      return Body(body, dataVersion);
    }
    return PackedBody(body, dataVersion);
  }

  // The order of the checks matters: the length is tested before the header is read, and the
  // claimed size is judged before memory is requested for it.
  bool PackedBody(Cursor& body, std::int32_t dataVersion) {
    r_.packedSize = body.Left();
    if (r_.packedSize >= 0xF0000001ull) return body.Fail("packed body too large", QV_E_RANGE);
    if (r_.packedSize < CQVLzma::kHeaderSize) return body.Fail("packed body shorter than its header");
    r_.unpackedSize = CQVLzma::StoredUnpackSize(body.Here());
    if (!CQVLzma::PlausibleUnpackSize(r_.unpackedSize, r_.packedSize))
      return body.Fail("packed body claims " + std::to_string(r_.unpackedSize) + " unpacked bytes");
    // The nothrow form turns a failed allocation into a reported error. The buffer lives until
    // Body returns, which is long enough because Item copies the text it keeps.
    std::unique_ptr<std::uint8_t[]> unpacked(new (std::nothrow) std::uint8_t[r_.unpackedSize + 1]);
    if (!unpacked) return body.Fail("no memory for the unpacked body", QV_E_OUT_OF_MEMORY);
    CQVLzma codec;
    const Result decoded = codec.Decode(body.Here(), r_.packedSize, unpacked.get(), r_.unpackedSize, nullptr);
    if (Failed(decoded)) return body.Fail("packed body does not unpack", QV_E_BAD_DATA);
    // Set after decoding, so a body that does not unpack is not marked as listed.
    r_.recordsListed = true;
    // Offsets inside the unpacked body are its own.
    Cursor inner(unpacked.get(), 0, r_.unpackedSize, r_, 0);
    return Body(inner, dataVersion);
  }

  // Stream versions 200 to 300: tagged parts without section sizes.
  bool Older(Cursor& file) {
    const std::int32_t v = r_.version;
    if (v < 200) return true;  // records carry no size: nothing can be listed without the classes
    std::string tag;
    r_.thumbnail.title = "thumbnail";
    r_.thumbnail.offset = file.Pos();
    // Both tags are present in the stream even when their parts are not: an empty tag means the
    // part is absent, and an unknown one ends the walk.
    if (!file.Narrow(tag, "thumbnail tag")) return false;
    if (tag == "_Thumbnail") {
      if (!Item(file, v, false, false, r_.thumbnail.records)) return false;
      r_.thumbnail.count = 1;
    } else if (!tag.empty()) {
      return file.Fail("thumbnail tag \"" + tag + "\"");
    }
    r_.extendInfo.title = "extend info";
    r_.extendInfo.offset = file.Pos();
    if (!file.Narrow(tag, "extend-info tag")) return false;
    if (tag == "_ExtendInfo") {
      if (!file.Get(r_.extendInfo.count, "extend-info count")) return false;
      if (r_.extendInfo.count == 0) return file.Fail("extend info with a count of 0");
      for (std::uint32_t i = 0; i < r_.extendInfo.count; ++i)
        if (!Item(file, v, false, true, r_.extendInfo.records)) return false;
    } else if (!tag.empty()) {
      return file.Fail("extend-info tag \"" + tag + "\"");
    }
    r_.objects.title = "objects";
    r_.objects.offset = file.Pos();
    r_.recordsListed = true;
    // No size announces the objects, so they run to the end of the file.
    while (!file.AtEnd())
      if (!Item(file, v, true, false, r_.objects.records)) return false;
    return true;
  }

  // Accepts two header forms and leaves the cursor at the first byte after the header. The version
  // is stored before it is judged, so the report shows it even for a stream that is refused.
  bool Header(Cursor& file) {
    if (!file.Need(7, "header tag")) return false;
    r_.tag.assign(reinterpret_cast<const char*>(file.Here()), 7);
    file.Skip(7, "header tag");
    if (r_.tag == "_QVNorq") {
      std::int32_t major = 0, minor = 0;
      if (!file.Get(major, "version") || !file.Get(minor, "version")) return false;
      // Major 3 and minor 6 give 306. The sum is made in 64 bits so that large stored values
      // cannot overflow before the range tests.
      const std::int64_t version = static_cast<std::int64_t>(major) * 100 + minor;
      r_.version = static_cast<std::int32_t>(version);
      if (version > 306) return file.Fail("stream version " + std::to_string(version) + " is newer than 306", QV_E_TOO_NEW);
      // Version 301 is sectioned too but has no flag bytes; reading them there would swallow the
      // start of the thumbnail size.
      if (version >= 302) {
        std::uint8_t flags[2];
        if (!file.Get(flags, "header flags")) return false;
        r_.compressed = flags[0] != 0;
        r_.digest = flags[1] != 0;
      }
      if (version == 302) return file.Fail("stream version 302 is not readable");
      if (version < 0) return file.Fail("negative stream version");
      return true;
    }
    if (r_.tag == "QVTelra") {
      if (!file.Need(14, "older header")) return false;
      // The sixth byte stays zero and ends the text for sscanf. The text 2.50 gives version 250,
      // while 2.05 and 2.5 both give 205.
      char text[6] = {};
      std::memcpy(text, file.Here() + 9, 5);
      file.Skip(14, "older header");
      int major = 0, minor = 0;
      if (std::sscanf(text, "%1d.%2d", &major, &minor) != 2) return file.Fail("older header without a version");
      r_.version = major * 100 + minor;
      // This header form has no flags, and from 301 on InspectContent would choose the sectioned
      // walk.
      if (r_.version >= 301) return file.Fail("older header with a sectioned version");
      return true;
    }
    return file.Fail("not an object-graph stream (tag \"" + r_.tag + "\")");
  }

private:
  SInspection& r_;
  // Held by reference, so the caller's lookup has to outlive the walker.
  const ClassNameLookup& lookup_;
};

}  // namespace

// The previous contents of out are dropped first. Null bytes are treated as an empty stream, which
// then fails at the header tag, though fileSize still shows the size passed in.
Result InspectContent(const std::uint8_t* bytes, std::uint64_t size, SInspection& out, const ClassNameLookup& className) {
  out = SInspection();
  out.fileSize = size;
  static const std::uint8_t kNone = 0;
  Cursor file(bytes ? bytes : &kNone, 0, bytes ? size : 0, out, 0);
  Walker walker(out, className);
  // The results of the walk need no handling here, because each failure has already been written
  // to out.
  if (walker.Header(file)) {
    if (out.version >= 301)
      walker.Sectioned(file);
    else
      walker.Older(file);
  }
  if (out.result == QV_OK) {
    // The object table comes first, so its mismatch is the one reported if both digests differ.
    // The records listed so far stay in out.
    for (const SInspectedDigest* d : {&out.objectTableDigest, &out.objectsDigest}) {
      if (d->present && !d->Matches()) {
        out.result = QV_E_DIGEST;
        out.error = std::string(d == &out.objectsDigest ? "objects" : "object table") +
                    " digest does not match the covered bytes";
        break;
      }
    }
  }
  return out.result;
}

}  // namespace QV
