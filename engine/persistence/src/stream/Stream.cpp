/*
 * Reads and writes a whole object stream through one borrowed Buffer: a header, a class version
 * table, thumbnail, object table and extend info sections, then the object body. ReadAll drives
 * the read pass; body records are built by LoadObjectByClassName and linked by ResolveAndPostLoad
 * after the last one is in. WriteAll measures first, packing the body if asked to, then allocates
 * and writes in the same order. Read and Write also feed the digest, which DigestActive suspends
 * around bytes that must not count. A buffer must be set before either pass.
 */
#include "qv/persistence/Stream.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "qv/foundation/TextCodec.h"
#include "qv/object/ClassCreator.h"
#include "qv/object/InternalSettings.h"
#include "qv/object/Rtti.h"
#include "qv/progress/Progress.h"

namespace QV {
namespace {

// Both tags are seven characters long and are compared and written without their terminator.
constexpr char kTag[] = "_QVNorq";
constexpr char kOlderTag[] = "QVTelra";
// Exclusive limit: UnpackBody refuses a container of this length or more.
constexpr std::uint64_t kMaxContainer = 0xF0000001ull;

// The save-size report: a diagnostic text file named by the settings.
class SizeReport {
 public:
  // File stays null when no path is set or the file cannot be opened, so users test it before they
  // print.
  SizeReport(const char* mode) {
    const WString& path = GetSaveTelraSettings().SaveSizeFile;
    if (path.empty()) return;
    std::string narrow;
    if (!TryWideToUtf8(path, narrow)) return;
    File = std::fopen(narrow.c_str(), mode);
  }
  ~SizeReport() {
    if (File) std::fclose(File);
  }
  std::FILE* File = nullptr;
};

std::string AnsiOf(const WString& text) { return WideToAnsi(text); }

// A progress sub-range, closed on every way out.
class RangeGuard {
 public:
  RangeGuard(CProgress* progress, float fraction) : Progress(progress) {
    if (Progress) Progress->BeginRange(fraction);
  }
  ~RangeGuard() { Close(); }
  void Close() {
    // The pointer is cleared before EndRange is called, so a range closed by hand is not closed
    // again by the destructor.
    if (Progress) std::exchange(Progress, nullptr)->EndRange(true);
  }
  // Closes this range and opens the next one.
  void Next(CProgress* progress, float fraction) {
    Close();
    Progress = progress;
    if (Progress) Progress->BeginRange(fraction);
  }

 private:
  CProgress* Progress;
};

}  // namespace

CStream::CStream() = default;

CStream::~CStream() {
  ClearIdMap();
  if (Codec) Codec->Release();
}

// Ends the running digest and starts a fresh one. The pending run has to go in first, or the last
// bytes read would be missing from the text.
std::string CStream::FinishDigest() {
  TakeInPendingDigest();
  Digest.Finish();
  std::string text = Digest.GetText();
  Digest.Reset();
  return text;
}

// Read only notes where covered bytes lie in a memory block; this is where they are hashed. It
// must run before other bytes are added, to keep their order, and before the block goes away.
void CStream::TakeInPendingDigest() {
  if (DigestPendingLength != 0) Digest.Update(DigestPending, static_cast<std::size_t>(DigestPendingLength));
  DigestPending = nullptr;
  DigestPendingLength = 0;
}

void CStream::ResetDigest() {
  DigestPending = nullptr;
  DigestPendingLength = 0;
  Digest.Reset();
}

void CStream::ClearIdMap() {
  // Each non-null context holds one reference taken by RegisterObject, given back here.
  for (auto& [id, ctx] : IdMap)
    if (ctx) ctx->Release();
  IdMap.clear();
  IdOrder.clear();
}

Result CStream::SetIoBuffer(CIoBuffer* buffer) {
  TakeInPendingDigest();  // the run lies in the old buffer's block
  Buffer = buffer;
  // Another buffer may turn up at the address of the old one, so the cached cast result must not
  // survive the change.
  DigestBufferSeen = nullptr;
  return QV_OK;
}

Result CStream::SetProgress(CProgress* progress) {
  Progress = progress;
  return QV_OK;
}

Result CStream::Read(void* dest, std::uint64_t destSize, std::uint64_t count) {
  if (!Buffer) return QV_E_INVALID_ARG;
  // Taken before the read moves the position, since the digest needs to know where the bytes
  // began.
  const std::uint64_t at = Buffer->GetPosition();
  QV_TRY(Buffer->Read(dest, destSize, count, Progress));
  if (!(DigestEnabled && DigestActive) || count == 0) return QV_OK;
  // The bytes just read stand in the memory buffer's block at their
  // position; a read that goes on from the run only lengthens it.
  if (Buffer != DigestBufferSeen) {
    DigestBufferSeen = Buffer;
    DigestMemory = dynamic_cast<CMemoryIoBuffer*>(Buffer);
  }
  if (CMemoryIoBuffer* memory = DigestMemory; memory != nullptr && memory->GetData() != nullptr) {
    const std::uint8_t* bytes = memory->GetData() + at;
    // Reads of 4 bytes at offset 100 and 8 bytes at offset 104 become one run of 12 and are hashed
    // in one go; a jump to another offset hashes the old run and starts a new one.
    if (DigestPendingLength != 0 && bytes == DigestPending + DigestPendingLength) {
      DigestPendingLength += count;
    } else {
      TakeInPendingDigest();
      DigestPending = bytes;
      DigestPendingLength = count;
    }
    return QV_OK;
  }
  TakeInPendingDigest();
  // Other buffers have no block that stays put, so the bytes are hashed from dest at once.
  Digest.Update(dest, count);
  return QV_OK;
}

Result CStream::Write(const void* source, std::uint64_t count) {
  if (!Buffer) return QV_E_INVALID_ARG;
  if (DigestEnabled && DigestActive) {
    TakeInPendingDigest();
    Digest.Update(source, count);
  }
  return Buffer->Write(source, count, Progress);
}

Result CStream::Skip(std::uint32_t count) {
  if (!Buffer) return QV_E_INVALID_ARG;
  // Without a digest the buffer can jump ahead by itself.
  if (!(DigestEnabled && DigestActive)) return Buffer->Skip(count);
  // Skipped bytes of a covered section still count towards its digest.
  if (count > Buffer->GetRemaining()) return QV_E_RANGE;
  std::uint8_t chunk[4096];
  while (count) {
    // A skip of 10000 bytes goes as reads of 4096, 4096 and 1808.
    const std::uint32_t n = std::min<std::uint32_t>(count, sizeof chunk);
    QV_TRY(Read(chunk, sizeof chunk, n));
    count -= n;
  }
  return QV_OK;
}

Result CStream::GetFolder(WString& folder) { return Buffer ? Buffer->GetFolder(folder) : QV_E_INVALID_ARG; }

Result CStream::GetVersion(std::int32_t& version) {
  version = Version;
  return QV_OK;
}

bool CStream::RegisterObject(std::uint64_t id, CLoadContext* context) {
  // The first context under an id wins. A duplicate returns false and takes no reference, so the
  // caller still has to deal with its own context.
  if (!IdMap.emplace(id, context).second) return false;
  if (context) context->AddRef();
  // The load order is kept apart from the map, because ResolveAndPostLoad must visit objects as
  // they were loaded.
  IdOrder.push_back(id);
  return true;
}

CBase* CStream::FindObjectById(std::uint64_t id) {
  auto it = IdMap.find(id);
  // Unknown ids and ids registered with a null context both give null.
  return it == IdMap.end() || !it->second ? nullptr : it->second->GetObject();
}

void CStream::AddCollectedObject(CBase* object) { SaveList.push_back(object); }

Result CStream::GetClassVersion(std::int32_t& version, const CRtti* rtti) {
  if (!rtti) return QV_E_INVALID_ARG;
  auto it = ClassVersions.find(rtti);
  // A version set for this stream, such as one read from its table, goes before the version of the
  // running class.
  version = it == ClassVersions.end() ? rtti->Version() : it->second;
  return QV_OK;
}

Result CStream::SetClassVersion(const CRtti* rtti, std::int32_t version) {
  if (!rtti) return QV_E_INVALID_ARG;
  ClassVersions[rtti] = version;
  return QV_OK;
}

bool CStream::HasClassVersion(const CRtti* rtti) { return ClassVersions.count(rtti) != 0; }

void CStream::ClearClassVersions() { ClassVersions.clear(); }

void CStream::DeferReference(std::uint64_t id, CBase* object) { Deferred[id].emplace_back(object); }

std::uint64_t CStream::GetWrittenId(std::uint64_t id) {
  if (!NumberedIds || id == 0) return id;
  // Ids are renumbered from 1 in order of first use: ids 900, 40, 900 give 1, 2, 1. Zero stays
  // zero and takes no number.
  return WrittenIds.emplace(id, WrittenIds.size() + 1).first->second;
}

// Inside a size-bounded record the limit is the nearer of the buffer's end and the record's end.
// With 500 bytes in the buffer and the record ending 80 bytes ahead, the answer is 80; past the
// record's end it is 0.
std::uint64_t CStream::BytesLeft() const {
  if (!Buffer) return 0;
  std::uint64_t left = Buffer->GetRemaining();
  if (RecordEndValid) {
    const std::uint64_t pos = Buffer->GetPosition();
    left = std::min(left, RecordEnd > pos ? RecordEnd - pos : 0);
  }
  return left;
}

// ---- lists and roots

Result CStream::AddObject(CBase* object) {
  // Null entries are accepted here; ListBytes and WriteObjectTable leave them out when saving.
  ObjectTable.emplace_back(object);
  return QV_OK;
}

Result CStream::RemoveObject(CBase* object) {
  auto it = std::find(ObjectTable.begin(), ObjectTable.end(), object);
  if (it != ObjectTable.end()) ObjectTable.erase(it);
  return QV_OK;
}

CBase* CStream::GetObjectAt(std::size_t index) const {
  return index < ObjectTable.size() ? ObjectTable[index].Get() : nullptr;
}

Result CStream::AddExtendInfo(CBase* object) {
  ExtendInfo.emplace_back(object);
  return QV_OK;
}

Result CStream::InsertExtendInfoAt(std::size_t index, CBase* object) {
  // An index equal to the size is valid and appends.
  if (index > ExtendInfo.size()) return QV_E_BAD_DATA;
  ExtendInfo.insert(ExtendInfo.begin() + static_cast<std::ptrdiff_t>(index), CPointer<CBase>(object));
  return QV_OK;
}

Result CStream::RemoveExtendInfo(CBase* object) {
  auto it = std::find(ExtendInfo.begin(), ExtendInfo.end(), object);
  if (it != ExtendInfo.end()) ExtendInfo.erase(it);
  return QV_OK;
}

Result CStream::RemoveExtendInfoAt(std::size_t index) {
  if (index >= ExtendInfo.size()) return QV_E_RANGE;
  ExtendInfo.erase(ExtendInfo.begin() + static_cast<std::ptrdiff_t>(index));
  return QV_OK;
}

CBase* CStream::GetExtendInfoAt(std::size_t index) const {
  return index < ExtendInfo.size() ? ExtendInfo[index].Get() : nullptr;
}

Result CStream::AddRootNode(CBase* node) {
  if (!node) return QV_E_INVALID_ARG;
  // Roots stay unique. CollectObjectsForSave counts one 8-byte marker per entry, so a duplicate
  // would make the measured size too large.
  if (HasRootNode(node)) return QV_NOTHING;
  Roots.emplace_back(node);
  return QV_OK;
}

Result CStream::SetRootNodeAt(std::size_t index, CBase* node) {
  if (!node || index >= Roots.size()) return QV_E_INVALID_ARG;
  // This also covers the case where the node already stands at this index.
  if (HasRootNode(node)) return QV_NOTHING;
  Roots[index] = node;
  return QV_OK;
}

Result CStream::RemoveRootNode(CBase* node) {
  if (!node) return QV_E_INVALID_ARG;
  auto it = std::find(Roots.begin(), Roots.end(), node);
  if (it == Roots.end()) return QV_NOTHING;
  Roots.erase(it);
  return QV_OK;
}

CBase* CStream::GetRootNode(std::size_t index) const { return index < Roots.size() ? Roots[index].Get() : nullptr; }

bool CStream::HasRootNode(const CBase* object) const {
  return std::any_of(Roots.begin(), Roots.end(), [&](const CPointer<CBase>& r) { return r.Get() == object; });
}

// Clears what belongs to one pass. ObjectTable, ExtendInfo and Thumbnail are left alone, so a
// section that ReadAll skips keeps its earlier contents.
void CStream::Reset() {
  Roots.clear();
  ClassVersions.clear();
  SaveList.clear();
  ClearIdMap();
  RawBody.clear();
  RawBody.shrink_to_fit();
  PackedBody.clear();
}

Result CStream::SetLzma(CQVLzma* codec) {
  if (codec == Codec) return QV_OK;
  // The new codec is referenced before the old one is released. Null is allowed and just drops the
  // current codec.
  if (codec) codec->AddRef();
  if (Codec) Codec->Release();
  Codec = codec;
  return QV_OK;
}

// ---- read pass

namespace {

// Forms major * 100 + minor from two stored values without overflowing; a
// version beyond the 32-bit range is simply newer than any reader.
Result ComposeStreamVersion(std::int32_t major, std::int32_t minor, std::int32_t& version) {
  // Major 3 and minor 6 give 306.
  const std::int64_t v = static_cast<std::int64_t>(major) * 100 + minor;
  if (v < 0) return QV_E_BAD_DATA;
  version = v > INT32_MAX ? INT32_MAX : static_cast<std::int32_t>(v);
  return QV_OK;
}

}  // namespace

// Tells the two kinds of stream apart by their first seven bytes and sets Version, Compressed and
// DigestEnabled, on which the rest of the pass depends.
Result CStream::ReadHeader() {
  char tag[7];
  QV_TRY(Read(tag, sizeof tag, sizeof tag));
  if (std::memcmp(tag, kTag, 7) == 0) {
    std::int32_t major = 0, minor = 0;
    QV_TRY(ReadI32(*this, major));
    QV_TRY(ReadI32(*this, minor));
    QV_TRY(ComposeStreamVersion(major, minor, Version));
    Compressed = false;
    DigestEnabled = false;
    // The two flag bytes exist from 302 on; earlier streams are plain and have no digest.
    if (Version >= 302) {
      std::uint8_t compressed = 0, digest = 0;
      QV_TRY(ReadValue(*this, compressed));
      QV_TRY(ReadValue(*this, digest));
      Compressed = compressed != 0;
      DigestEnabled = digest != 0;
    }
  } else if (std::memcmp(tag, kOlderTag, 7) == 0) {
    char block[14];
    QV_TRY(Read(block, sizeof block, sizeof block));
    // The version text sits at the block's tenth byte: one digit, a point, up to two digits.
    const char* t = block + 9;
    if (t[0] < '0' || t[0] > '9' || t[1] != '.' || t[2] < '0' || t[2] > '9') return QV_E_BAD_DATA;
    // The minor part is a number, not a decimal fraction: "2.15" gives 215, while "1.5" gives 105.
    int minor = t[2] - '0';
    if (t[3] >= '0' && t[3] <= '9') minor = minor * 10 + (t[3] - '0');
    Version = (t[0] - '0') * 100 + minor;
    Compressed = false;
    DigestEnabled = false;
  } else {
    return QV_E_BAD_DATA;
  }
  if (Version > kStreamWriteVersion) return QV_E_TOO_NEW;
  return QV_OK;
}

// Reads the versions the classes had when the stream was written. The table is a byte size, a
// count, then 12 bytes per class (8 for the id, 4 for the version), so two classes make a size of
// 28. A size of zero means there is no table.
Result CStream::ReadClassVersionTable() {
  std::uint32_t size = 0;
  QV_TRY(ReadU32(*this, size));
  if (size == 0) return QV_OK;
  std::uint32_t count = 0;
  if (Failed(ReadU32(*this, count)) || count == 0) return QV_E_BAD_DATA;
  if (size != 4 + 12ull * count || Failed(CheckStreamCount(*this, count, 12))) return QV_E_BAD_DATA;
  for (std::uint32_t i = 0; i < count; ++i) {
    std::uint64_t id = 0;
    std::uint32_t version = 0;
    QV_TRY(ReadU64(*this, id));
    QV_TRY(ReadU32(*this, version));
    // Classes this program does not know are passed over; that matters later only if a record of
    // such a class turns up.
    if (const CRtti* r = FindRttiById(id)) SetClassVersion(r, static_cast<std::int32_t>(version));
  }
  ClearIdMap();
  return QV_OK;
}

// The class of the next record: its id (above 301) or its narrow name.
Result CStream::ReadClassName(std::string& name, bool& unknownId, std::uint64_t& classId) {
  unknownId = false;
  if (Version > 301) {
    QV_TRY(ReadU64(*this, classId));
    const CRtti* r = FindRttiById(classId);
    if (!r) {
      // This is not a failure yet: the caller decides whether an unknown class may be skipped.
      unknownId = true;
      return QV_OK;
    }
    name = r->Name;
    return QV_OK;
  }
  return ReadNarrowString(*this, name);
}

// Builds one object from its record: makes it by class name, checks that its class and bases are
// not newer than this program, then lets it load itself. The class id or name has already been
// read, so the position is at the record's size field.
Result CStream::LoadObjectByClassName(CPointer<CBase>& slot, const std::string& className, bool lenient,
                                      std::uint64_t total) {
  std::uint32_t recordSize = 0;
  // Streams below 200 store no record size, so recordSize stays 0 and an unknown class cannot be
  // skipped even when lenient.
  if (Version >= 200) QV_TRY(ReadU32(*this, recordSize));
  const std::uint64_t start = Buffer->GetPosition();
  RangeGuard range(Progress, total ? static_cast<float>(double(recordSize) / double(total)) : 0.0000001f);
  ClassCreator creator = FindClassCreator(className);
  if (!creator) {
    if (lenient && recordSize != 0) return Skip(recordSize);
    return QV_E_UNKNOWN_CLASS;
  }
  QV_TRY(creator(slot));
  if (!slot) return QV_E_BAD_DATA;
  // The whole chain of bases is checked, because each class in it may have its own stored version.
  for (const CRtti* r = &slot->GetRtti(); r; r = r->Base) {
    auto it = ClassVersions.find(r);
    if (it != ClassVersions.end() && it->second > r->Version()) return QV_E_TOO_NEW;
  }
  CLoadContext* context = new (std::nothrow) CLoadContext(slot.Get());
  if (!context) return QV_E_OUT_OF_MEMORY;
  // This reference is held for the length of Load. The context lives on after the release below if
  // Load registered it, since RegisterObject takes its own reference.
  context->AddRef();
  // Counts inside the record are bounded by the record's own size.
  const bool bounded = Version > 301;
  // The outer limit is saved and put back, so that a record loaded inside another one does not
  // leave its own end behind.
  const bool outerValid = RecordEndValid;
  const std::uint64_t outerEnd = RecordEnd;
  if (bounded) {
    RecordEnd = start + recordSize;
    RecordEndValid = true;
  }
  Result r = slot->Load(*this, *context, Progress);
  RecordEndValid = outerValid;
  RecordEnd = outerEnd;
  context->Release();
  if (Failed(r) || !bounded) return r;
  const std::uint64_t used = Buffer->GetPosition() - start;
  // A record of 200 bytes starting at 1000 must end by 1200. Stopping at 1180 skips 20 bytes;
  // stopping at 1210 means it ran into its neighbour and is refused.
  if (used > recordSize) return QV_E_BAD_DATA;
  // Bytes of the record that this reader does not know are passed over.
  if (used < recordSize) QV_TRY(Skip(static_cast<std::uint32_t>(recordSize - used)));
  return r;
}

// The way the class is named depends on the version: an id or plain name from 301, a tag and a
// name from 200, and a tag alone before that, with the class fixed.
Result CStream::ReadThumbnail(bool lenient) {
  std::string name;
  if (Version >= 301) {
    bool unknown = false;
    std::uint64_t id = 0;
    QV_TRY(ReadClassName(name, unknown, id));
    if (unknown) return QV_E_BAD_DATA;
  } else {
    std::string tag;
    QV_TRY(ReadNarrowString(*this, tag));
    if (Version >= 200) {
      // An empty tag marks a stream saved without a thumbnail.
      if (tag.empty()) return QV_NOTHING;
      if (tag != "_Thumbnail") return QV_E_BAD_DATA;
      QV_TRY(ReadNarrowString(*this, name));
    } else {
      if (tag != "_TelraThumbnail") return QV_E_BAD_DATA;
      name = "CThumbnail";
      // There is no record size to skip by at these versions.
      lenient = false;
    }
  }
  ClearIdMap();
  const Result r = LoadObjectByClassName(Thumbnail, name, lenient, 0);
  // Ids registered by the thumbnail must not be found by later sections.
  ClearIdMap();
  return r;
}

Result CStream::ReadObjectList(std::vector<CPointer<CBase>>& list, bool lenient, bool digest) {
  ClearIdMap();
  const bool withDigest = digest && Version > 304;
  // The digest covers the count and the records, so it starts afresh just before the count is
  // read.
  if (withDigest && DigestEnabled && DigestActive) ResetDigest();
  std::uint32_t count = 0;
  if (Failed(ReadU32(*this, count)) || count == 0) return QV_E_BAD_DATA;
  // Every record takes at least its class and size fields.
  if (Failed(CheckStreamCount(*this, count, Version > 301 ? 12 : 4))) return QV_E_BAD_DATA;
  list.clear();
  // The slots are made first and each record loads into its own, so a skipped record leaves a null
  // entry and the others keep their index.
  list.resize(count);
  for (std::uint32_t i = 0; i < count; ++i) {
    std::string name;
    bool unknown = false;
    std::uint64_t id = 0;
    QV_TRY(ReadClassName(name, unknown, id));
    if (unknown) return QV_E_BAD_DATA;
    QV_TRY(LoadObjectByClassName(list[i], name, lenient, 0));
  }
  ClearIdMap();
  if (withDigest) {
    const Result v = VerifyDigest();
    // VerifyDigest answers QV_NOTHING for streams without a digest, which is no failure; this
    // method then returns QV_OK.
    if (Failed(v)) return v;
  }
  return QV_OK;
}

Result CStream::ReadOlderExtendInfo(bool lenient) {
  std::string tag;
  QV_TRY(ReadNarrowString(*this, tag));
  if (tag.empty()) return QV_NOTHING;
  if (tag != "_ExtendInfo") return QV_E_BAD_DATA;
  ClearIdMap();
  std::uint32_t count = 0;
  if (Failed(ReadU32(*this, count)) || count == 0) return QV_E_BAD_DATA;
  if (Failed(CheckStreamCount(*this, count, 4))) return QV_E_BAD_DATA;
  ExtendInfo.clear();
  ExtendInfo.resize(count);
  for (std::uint32_t i = 0; i < count; ++i) {
    std::string name;
    QV_TRY(ReadNarrowString(*this, name));
    QV_TRY(LoadObjectByClassName(ExtendInfo[i], name, lenient, 0));
  }
  ClearIdMap();
  return QV_OK;
}

// Loads the first entry and steps over the rest. The list still gets its full length, with null in
// the other slots, so its size tells how many entries the stream holds.
Result CStream::ReadFirstExtendInfo(std::uint32_t sectionSize) {
  ClearIdMap();
  std::uint32_t count = 0;
  if (Failed(ReadU32(*this, count)) || count == 0) return QV_E_BAD_DATA;
  if (Failed(CheckStreamCount(*this, count, 12))) return QV_E_BAD_DATA;
  ExtendInfo.clear();
  ExtendInfo.resize(count);
  const std::uint64_t start = Buffer->GetPosition();
  std::string name;
  bool unknown = false;
  std::uint64_t id = 0;
  QV_TRY(ReadClassName(name, unknown, id));
  if (unknown) return QV_E_BAD_DATA;
  QV_TRY(LoadObjectByClassName(ExtendInfo[0], name, false, 0));
  ClearIdMap();
  const std::uint64_t used = Buffer->GetPosition() - start;
  // The section size includes the 4-byte count read before start. With a section of 500 and a
  // first record of 120, 376 bytes are skipped.
  if (used + 4 > sectionSize) return QV_E_BAD_DATA;
  return Skip(static_cast<std::uint32_t>(sectionSize - 4 - used));
}

// Runs after the last record is in, because a reference may point to an object that was loaded
// later. If pass 1 fails, no object gets its post-load step.
Result CStream::ResolveAndPostLoad() {
  // Pass 1: references, in load order.
  for (std::uint64_t id : IdOrder) {
    CLoadContext* ctx = IdMap[id];
    if (!ctx || ctx->IsResolved() || !ctx->GetObject()) continue;
    const Result r = ctx->GetObject()->ResolveReferences(*this, *ctx);
    ctx->SetResolved(true);
    if (Failed(r)) {
      ClearIdMap();
      return r;
    }
  }
  // Pass 2: post-load, only once every object is resolved. Every object
  // takes its step even after one failed (the first failure is answered):
  // the steps also drop links that damaged data made cyclic, and an object
  // left without its step could keep a refused graph alive for ever.
  Result result = QV_OK;
  for (std::uint64_t id : IdOrder) {
    CLoadContext* ctx = IdMap[id];
    if (!ctx || !ctx->GetObject()) continue;
    const Result r = ctx->GetObject()->PostLoad(*this);
    if (Failed(r) && !Failed(result)) result = r;
  }
  ClearIdMap();
  return result;
}

Result CStream::ReadObjectsSection(bool lenient, std::uint64_t total, bool straightFromBuffer) {
  RangeGuard range(Progress, 1.0f);
  Roots.clear();
  SaveList.clear();
  ClearIdMap();
  Deferred.clear();
  // When reading straight from the file, the last 32 bytes are the digest and not a record: with a
  // size of 1000, records end at 968. An unpacked body has no digest inside it.
  const std::uint64_t tail = (DigestEnabled && straightFromBuffer) ? 32 : 0;
  Result failure = QV_OK;
  for (;;) {
    if (Version > 301) {
      const std::uint64_t size = Buffer->GetSize();
      if (Buffer->GetPosition() + tail >= size) break;
    } else if (Buffer->IsAtEnd()) {
      break;
    }
    bool root = false;
    std::string name;
    if (Version > 301) {
      std::uint64_t first = 0;
      if (Failed(failure = ReadU64(*this, first))) break;
      // A root is marked by an extra value in front of the class id, so the id itself is then the
      // next value.
      if (first == kStreamRootMarker) {
        root = true;
        if (Failed(failure = ReadU64(*this, first))) break;
      }
      const CRtti* r = FindRttiById(first);
      if (!r) {
        if (!lenient) {
          failure = QV_E_BAD_DATA;
          break;
        }
        // The size field follows the id, so an unknown record can be stepped over without building
        // anything.
        std::uint32_t size = 0;
        if (Failed(failure = ReadU32(*this, size)) || Failed(failure = Skip(size))) break;
        continue;
      }
      name = r->Name;
    } else {
      if (Failed(failure = ReadNarrowString(*this, name))) break;
      if (name == "_Root" || name == "_TelraRoot") {
        root = true;
        if (Failed(failure = ReadNarrowString(*this, name))) break;
      }
    }
    CPointer<CBase> slot;
    failure = LoadObjectByClassName(slot, name, lenient, total);
    if (Failed(failure)) break;
    // The slot is empty when a lenient load skipped the record, and then there is nothing to add
    // as a root.
    if (root && slot) AddRootNode(slot.Get());
  }
  if (Failed(failure)) {
    ClearIdMap();
    return failure;
  }
  return ResolveAndPostLoad();
}

Result CStream::UnpackBody(CMemoryIoBuffer& into, std::uint64_t length) {
  // Refused before anything is read. ReadObjectsPart passes this code on without looking at the
  // digest, since the position is still in front of the container.
  if (length >= kMaxContainer) return QV_E_RANGE;
  if (Failed(CheckStreamCount(*this, length, 1))) return QV_E_BAD_DATA;
  std::vector<std::uint8_t> block;
  try {
    block.resize(length);
  } catch (...) {
    return QV_E_OUT_OF_MEMORY;
  }
  // Goes through Read so that the packed bytes count towards the digest.
  QV_TRY(Read(block.data(), length, length));
  if (length < Codec->GetHeaderSize()) return QV_E_BAD_DATA;
  // Starts at zero because ReadUnpackSize ORs the size into it.
  std::uint32_t unpacked = 0;
  QV_TRY(Codec->ReadUnpackSize(block.data(), unpacked));
  // A stored size that no container of this length can hold is damage.
  if (!CQVLzma::PlausibleUnpackSize(unpacked, length)) return QV_E_BAD_DATA;
  QV_TRY(into.Allocate(unpacked, 0));
  return Codec->Decode(block.data(), length, into.GetData(), unpacked, Progress);
}

Result CStream::VerifyDigest() {
  if (!DigestEnabled || !DigestActive) return QV_NOTHING;
  // The stored digest text must not be hashed itself. Bytes noted earlier stay pending and are
  // taken in by FinishDigest.
  DigestActive = false;
  char text[32];
  QV_TRY(Read(text, sizeof text, sizeof text));
  DigestActive = true;
  const std::string expected = FinishDigest();
  return std::memcmp(expected.data(), text, 32) == 0 ? QV_OK : QV_E_DIGEST;
}

// Sections of these streams carry no total size and so cannot be skipped. Reading stops at the
// first section the caller did not ask for; objects are reached only if the thumbnail, and from
// 200 on the extend info, are asked for too.
Result CStream::ReadOlderLayout(std::uint32_t lenientMask, std::uint32_t loadFlags) {
  DigestEnabled = false;
  const bool objects = (loadFlags & (kStreamObjects | kStreamObjectsRaw)) != 0;
  if (!(loadFlags & kStreamThumbnail)) return QV_OK;
  Result r = ReadThumbnail(lenientMask & kStreamThumbnail);
  if (Failed(r)) return r;
  if (Version >= 200) {
    if (!(loadFlags & kStreamExtendInfo)) return QV_OK;
    r = ReadOlderExtendInfo(lenientMask & kStreamExtendInfo);
    if (Failed(r)) return r;
  }
  if (!objects) return QV_OK;
  return ReadObjectsSection(lenientMask & kStreamObjects, 0, false);
}

Result CStream::ReadObjectsPart(std::uint32_t lenientMask, std::uint32_t loadFlags) {
  // The body carries its own version, because WriteAll can put an older raw body into a newer
  // stream. From here on Version is that of the body, and the checks below go by it.
  if (Version > 305) {
    std::int32_t major = 0, minor = 0;
    QV_TRY(ReadI32(*this, major));
    QV_TRY(ReadI32(*this, minor));
    QV_TRY(ComposeStreamVersion(major, minor, Version));
    if (Version > kStreamWriteVersion) return QV_E_TOO_NEW;
  }
  LargeSource = false;
  std::uint32_t size = 0;
  QV_TRY(ReadU32(*this, size));
  const bool lenient = (lenientMask & kStreamObjects) != 0;
  if ((loadFlags & kStreamObjects) && size != 0) {
    // Drops what the header and earlier sections fed in, so the digest covers the body alone.
    if (DigestEnabled && DigestActive) ResetDigest();
    const std::uint64_t digestBytes = DigestEnabled ? 32 : 0;
    if (size < digestBytes) return QV_E_BAD_DATA;
    Result objects = QV_OK;
    if (Compressed) {
      WString folder;
      GetFolder(folder);
      CMemoryIoBuffer memory(folder);
      const Result unpacked = UnpackBody(memory, size - digestBytes);
      if (Failed(unpacked)) {
        // A container that does not decode is reported as damaged data when its digest disagrees.
        if (unpacked == QV_E_RANGE) return unpacked;
        const Result digest = VerifyDigest();
        return Failed(digest) ? digest : unpacked;
      }
      CIoBuffer* outer = Buffer;
      Buffer = &memory;
      // The digest was taken over the packed bytes, so reads from the unpacked copy must not be
      // added to it.
      DigestActive = false;
      objects = Version > 304 ? ReadClassVersionTable() : QV_OK;
      if (Succeeded(objects)) objects = ReadObjectsSection(lenient, 0, false);
      DigestActive = true;
      // Must be put back before this block ends, as memory is a local; the digest text is also
      // read from the outer buffer.
      Buffer = outer;
    } else {
      // size counts the digest too, so end lies just behind it.
      const std::uint64_t end = Buffer->GetPosition() + size;
      objects = Version > 304 ? ReadClassVersionTable() : QV_OK;
      if (Succeeded(objects)) objects = ReadObjectsSection(lenient, size - digestBytes, true);
      if (Failed(objects) && DigestEnabled) {
        // Take in the rest of the body, so that damaged data is reported as such.
        std::uint8_t chunk[4096];
        while (Buffer->GetPosition() + digestBytes < end) {
          const std::uint64_t n = std::min<std::uint64_t>(sizeof chunk, end - digestBytes - Buffer->GetPosition());
          if (Failed(Read(chunk, sizeof chunk, n))) return objects;
        }
        if (Buffer->GetPosition() + digestBytes != end) return objects;
      }
    }
    // A wrong digest is answered before a load failure, so the caller learns that the data is
    // damaged and not merely unreadable. Objects may already be in Roots at that point.
    const Result digest = VerifyDigest();
    if (Failed(digest)) return digest;
    return objects;
  }
  if ((loadFlags & kStreamObjectsRaw) && size != 0) {
    // WriteAll refuses to run while this is set.
    if (Buffer->GetSize() > 0xFFFFFFFFull) LargeSource = true;
    if (size > Buffer->GetRemaining()) return QV_E_BAD_DATA;
    RawBody.clear();
    try {
      RawBody.resize(size);
    } catch (...) {
      return QV_E_OUT_OF_MEMORY;
    }
    // Kept because the raw bytes are written back unchanged and must be labelled with the version
    // they were made in.
    RawBodyVersion = Version;
    // Goes around Read: the raw body includes its digest text, and nothing in it is checked here.
    return Buffer->Read(RawBody.data(), size, size, Progress);
  }
  return Skip(size);
}

// Runs the read pass in stream order. From 301 on every section has its size in front, so one that
// is not wanted is skipped; earlier streams go to ReadOlderLayout. The On... methods are called
// between sections and any failure from them ends the pass.
Result CStream::ReadAll(std::uint32_t lenientMask, std::uint32_t loadFlags) {
  if (!Buffer) return QV_E_INVALID_ARG;
  Reset();
  DigestActive = true;
  QV_TRY(ReadHeader());
  if (Version == 302) return QV_E_BAD_DATA;
  // A packed body needs the codec only if objects are to be built; loading it raw or skipping it
  // does not.
  if (Compressed && !Codec && (loadFlags & kStreamObjects)) return QV_E_INVALID_ARG;
  QV_TRY(OnPassPrepare());
  QV_TRY(OnPassStart());
  if (Version < 301) {
    RangeGuard range(Progress, 1.0f);
    return ReadOlderLayout(lenientMask, loadFlags);
  }

  RangeGuard range(Progress, 0.05f);
  if (Version > 301) QV_TRY(ReadClassVersionTable());
  range.Next(Progress, 0.05f);
  std::uint32_t size = 0;
  QV_TRY(ReadU32(*this, size));
  if ((loadFlags & kStreamThumbnail) && size != 0) {
    QV_TRY(ReadThumbnail(lenientMask & kStreamThumbnail));
  } else {
    QV_TRY(Skip(size));
  }
  range.Next(Progress, 0.05f);
  QV_TRY(ReadU32(*this, size));
  if ((loadFlags & kStreamObjectTable) && size != 0) {
    QV_TRY(ReadObjectList(ObjectTable, lenientMask & kStreamObjectTable, true));
  } else {
    QV_TRY(Skip(size));
  }
  range.Next(Progress, 0.05f);
  QV_TRY(ReadU32(*this, size));
  // A request for the full list goes before a request for the first entry.
  if (size != 0 && (loadFlags & kStreamFirstExtendInfoOnly) && !(loadFlags & kStreamExtendInfo)) {
    QV_TRY(ReadFirstExtendInfo(size));
  } else if (size != 0 && (loadFlags & kStreamExtendInfo)) {
    QV_TRY(ReadObjectList(ExtendInfo, lenientMask & kStreamExtendInfo, false));
  } else {
    QV_TRY(Skip(size));
  }
  range.Next(Progress, 0.05f);
  QV_TRY(OnInfoSectionsDone());
  QV_TRY(OnBeforeObjects());
  range.Next(Progress, 0.7f);
  const Result objects = ReadObjectsPart(lenientMask, loadFlags);
  if (Failed(objects)) return objects;
  QV_TRY(OnObjectsDone());
  QV_TRY(OnReadDone());
  return objects;
}

// ---- write pass

std::uint32_t CStream::ClassTableSize() const {
  // A 4-byte count and 12 bytes per class: 3 classes give 40. This must agree with
  // WriteClassVersionTable, since the size is written ahead of the table.
  const std::size_t n = GetRttiMap().size();
  return n ? static_cast<std::uint32_t>(4 + 12 * n) : 0;
}

Result CStream::WriteClassVersionTable() {
  const RttiMap& map = GetRttiMap();
  QV_TRY(WriteValue(*this, static_cast<std::uint32_t>(map.size())));
  for (const auto& [id, record] : map) {
    QV_TRY(WriteValue(*this, static_cast<std::uint64_t>(id)));
    QV_TRY(WriteValue(*this, static_cast<std::uint32_t>(record->Version())));
  }
  return QV_OK;
}

// Gathers the objects reachable from the roots into SaveList and measures the body. largest is
// only raised, so the caller can carry it from section to section.
Result CStream::CollectObjectsForSave(std::uint64_t& size, std::uint64_t& largest) {
  SaveList.clear();
  ClearIdMap();
  for (const CPointer<CBase>& root : Roots) {
    const Result r = root->CollectForSave(*this, nullptr);
    if (Failed(r)) {
      ClearIdMap();
      return r;
    }
  }
  ClearIdMap();
  WrittenIds.clear();
  // Numbers are given in save order before any object is written, so a reference to an object
  // further on gets its final number.
  for (const CBase* o : SaveList) WrittenIds.emplace(o->GetNorqID(), WrittenIds.size() + 1);
  // One 8-byte marker per root. One root, objects of 100 and 60 bytes, a 28-byte table and a
  // digest add up to 8 + 160 + 4 + 28 + 32 = 232.
  size = 8 * Roots.size();
  largest = std::max<std::uint64_t>(largest, 8);
  SizeReport report("w");
  for (std::size_t i = 0; i < SaveList.size(); ++i) {
    const CBase* o = SaveList[i];
    const std::uint32_t disk = o->GetDiskSize();
    size += disk;
    largest = std::max<std::uint64_t>(largest, disk);
    if (report.File)
      std::fprintf(report.File, "[%d] Rtti:%s Name:%s Size:%d\n", static_cast<int>(i), o->GetRtti().Name,
                   AnsiOf(o->NameRef()).c_str(), static_cast<int>(disk));
  }
  const std::uint32_t table = ClassTableSize();
  size += 4 + table;
  if (report.File) std::fprintf(report.File, "Version Size : %d\n", static_cast<int>(table));
  largest = std::max<std::uint64_t>(largest, std::max<std::uint64_t>(12 * GetRttiMap().size(), 4));
  if (DigestEnabled) size += 32;
  return QV_OK;
}

Result CStream::WriteObjectsSection() {
  // Appends to the report that CollectObjectsForSave started, so the measured and the written
  // sizes stand in one file.
  SizeReport report("a");
  for (std::size_t i = 0; i < SaveList.size(); ++i) {
    CBase* o = SaveList[i];
    if (HasRootNode(o)) QV_TRY(WriteValue(*this, kStreamRootMarker));
    const std::uint64_t before = Buffer->GetWritten();
    QV_TRY(o->Save(*this, Progress));
    if (report.File)
      std::fprintf(report.File, "[%d] Size : %d\n", static_cast<int>(i),
                   static_cast<int>(Buffer->GetWritten() - before));
  }
  // The list holds good for one write; CollectObjectsForSave must run again before the next.
  SaveList.clear();
  return QV_OK;
}

Result CStream::WriteDigest() {
  if (!DigestEnabled || !DigestActive) return QV_NOTHING;
  const std::string text = FinishDigest();
  // Switched off so that the digest text does not become part of a digest.
  DigestActive = false;
  QV_TRY(Write(text.data(), 32));
  DigestActive = true;
  return QV_OK;
}

Result CStream::WriteObjectTable() {
  std::uint32_t count = 0;
  // Null entries are not counted and not written, just as ListBytes leaves them out of the section
  // size.
  for (auto& o : ObjectTable) count += o ? 1 : 0;
  if (count == 0) return QV_OK;
  if (DigestEnabled && DigestActive) ResetDigest();
  QV_TRY(WriteValue(*this, count));
  for (auto& o : ObjectTable)
    if (o) QV_TRY(o->Save(*this, Progress));
  const Result d = WriteDigest();
  return Failed(d) ? d : QV_OK;
}

// Writes the body to memory and encodes it into PackedBody. On entry size is the unpacked length,
// on return the packed length plus any digest. This happens while WriteAll is still measuring,
// because the packed length cannot be known earlier.
Result CStream::PackBody(std::uint64_t& size, std::uint32_t tableSize) {
  if (!Codec) return QV_E_INVALID_ARG;
  CMemoryIoBuffer memory;
  QV_TRY(memory.Allocate(size, 0));
  CIoBuffer* outer = Buffer;
  Buffer = &memory;
  // The digest is made later over the packed bytes, when WriteAll writes them.
  DigestActive = false;
  Result r = WriteValue(*this, tableSize);
  if (Succeeded(r) && tableSize) r = WriteClassVersionTable();
  if (Succeeded(r)) r = WriteObjectsSection();
  DigestActive = true;
  // Restored before r is looked at, so a failure does not leave Buffer pointing at the local
  // memory buffer.
  Buffer = outer;
  QV_TRY(r);
  PackedBody.clear();
  std::uint8_t* packed = nullptr;
  std::uint64_t packedLength = 0;
  const Result encoded = Codec->Encode(memory.GetData(), memory.GetWritten(), packed, packedLength, nullptr,
                                       CodecSettingsPath.empty() ? nullptr : &CodecSettingsPath);
  if (Succeeded(encoded) && packed) PackedBody.assign(packed, packed + packedLength);
  // Encode may hand over its block even when it fails, so the block is freed before the result is
  // checked.
  delete[] packed;
  QV_TRY(encoded);
  size = PackedBody.size() + (DigestEnabled ? 32 : 0);
  return QV_OK;
}

namespace {
// Disk size of the non-empty entries of a list, and their count.
std::uint64_t ListBytes(const std::vector<CPointer<CBase>>& list, std::uint64_t& largest, std::uint32_t& count) {
  std::uint64_t n = 0;
  count = 0;
  for (auto& o : list) {
    if (!o) continue;
    const std::uint32_t d = o->GetDiskSize();
    n += d;
    largest = std::max<std::uint64_t>(largest, d);
    ++count;
  }
  return n;
}
}  // namespace

// Measures everything first, because section sizes stand in front of their data and the buffer is
// allocated once for the full length. Each Save must therefore write exactly what GetDiskSize
// announced. Several On... methods run in both the measuring and the writing half, so an override
// must cope with being called twice.
Result CStream::WriteAll(std::uint32_t saveFlags) {
  if (!Buffer) return QV_E_INVALID_ARG;
  if (LargeSource) return QV_E_FAIL;
  RangeGuard range(Progress, 0.5f);
  QV_TRY(OnPassPrepare());
  QV_TRY(OnPassStart());
  const std::uint32_t T = ClassTableSize();
  // The 25 bytes are the 17-byte header (tag 7, version 8, flags 2), the size of the class table
  // and the size of the thumbnail section; the later additions follow the same pattern.
  std::uint64_t L = T + 25;
  std::uint64_t M = std::max<std::uint64_t>(17, 12 * GetRttiMap().size());
  std::uint32_t S1 = 0, S2 = 0, S3 = 0;
  if ((saveFlags & kStreamThumbnail) && Thumbnail) {
    S1 = Thumbnail->GetDiskSize();
    M = std::max<std::uint64_t>(M, S1);
  }
  L += S1 + 4;
  std::uint32_t tableCount = 0, extendCount = 0;
  if (saveFlags & kStreamObjectTable) {
    const std::uint64_t bytes = ListBytes(ObjectTable, M, tableCount);
    if (tableCount) {
      S2 = static_cast<std::uint32_t>(4 + bytes + (DigestEnabled ? 32 : 0));
      M = std::max<std::uint64_t>(M, 4);
    }
  }
  L += S2 + 4;
  if (saveFlags & kStreamExtendInfo) {
    const std::uint64_t bytes = ListBytes(ExtendInfo, M, extendCount);
    if (extendCount) {
      S3 = static_cast<std::uint32_t>(4 + bytes);
      M = std::max<std::uint64_t>(M, 4);
    }
  }
  L += S3 + 8;
  QV_TRY(OnInfoSectionsDone());
  // At this point L reaches up to the size field of the body, which is added two lines below.
  QV_TRY(OnLeadSectionsSized(static_cast<std::uint32_t>(L)));
  QV_TRY(OnBeforeObjects());
  L += 4;
  std::uint64_t S4 = 0;
  const bool objects = (saveFlags & (kStreamObjects | kStreamObjectsRaw)) != 0;
  // Raw bytes from an earlier read go before the roots. They already contain their own class table
  // and digest, so Compressed and DigestEnabled must still match the stream they came from.
  const bool raw = objects && !RawBody.empty();
  if (objects) {
    if (raw) {
      S4 = RawBody.size();
      M = std::max<std::uint64_t>(M, S4);
    } else {
      QV_TRY(CollectObjectsForSave(S4, M));
      if (Compressed) QV_TRY(PackBody(S4, T));
      QV_TRY(OnObjectsSized(static_cast<std::uint32_t>(S4 + 4)));
    }
  }
  // The body size is stored in 32 bits.
  if (S4 > 0xFFFFFFFFull) return QV_E_RANGE;
  L += S4;
  QV_TRY(OnObjectsDone());
  range.Next(Progress, 0.5f);
  // L is the exact length to come and M the largest piece measured on the way.
  QV_TRY(Buffer->Allocate(L, M));
  QV_TRY(OnPassStart());

  QV_TRY(Write(kTag, 7));
  QV_TRY(WriteValue<std::int32_t>(*this, 3));
  QV_TRY(WriteValue<std::int32_t>(*this, 6));
  QV_TRY(WriteValue<std::uint8_t>(*this, Compressed ? 1 : 0));
  QV_TRY(WriteValue<std::uint8_t>(*this, DigestEnabled ? 1 : 0));
  // The header went out before this; it does not matter what it fed in, as covered sections start
  // with ResetDigest.
  DigestActive = true;
  QV_TRY(WriteValue(*this, T));
  if (T) QV_TRY(WriteClassVersionTable());
  QV_TRY(WriteValue(*this, S1));
  if (S1) QV_TRY(Thumbnail->Save(*this, Progress));
  QV_TRY(WriteValue(*this, S2));
  if (S2) QV_TRY(WriteObjectTable());
  QV_TRY(WriteValue(*this, S3));
  if (S3) {
    QV_TRY(WriteValue(*this, extendCount));
    for (auto& o : ExtendInfo)
      if (o) QV_TRY(o->Save(*this, Progress));
  }
  QV_TRY(OnInfoSectionsDone());
  QV_TRY(OnBeforeObjects());
  // A raw body made by version 304 is labelled 3 and 4 here, although the header says 3 and 6.
  const std::int32_t dataVersion = raw ? RawBodyVersion : kStreamWriteVersion;
  QV_TRY(WriteValue<std::int32_t>(*this, dataVersion / 100));
  QV_TRY(WriteValue<std::int32_t>(*this, dataVersion % 100));
  QV_TRY(WriteValue(*this, static_cast<std::uint32_t>(S4)));
  if (objects) {
    if (raw) {
      QV_TRY(Buffer->Write(RawBody.data(), RawBody.size(), Progress));
    } else {
      if (DigestEnabled && DigestActive) ResetDigest();
      if (Compressed) {
        QV_TRY(Write(PackedBody.data(), PackedBody.size()));
        PackedBody.clear();
      } else {
        // The body repeats the class table in front of its objects, in the same form that PackBody
        // gives it.
        QV_TRY(WriteValue(*this, T));
        if (T) QV_TRY(WriteClassVersionTable());
        QV_TRY(WriteObjectsSection());
      }
      const Result d = WriteDigest();
      if (Failed(d)) return d;
    }
  }
  QV_TRY(OnObjectsDone());
  QV_TRY(OnWriteDone());
  return QV_OK;
}

// Adds up the same parts as WriteAll without writing to the buffer. It still has effects:
// CollectObjectsForSave renumbers WrittenIds and starts the size report anew.
Result CStream::ComputeStreamSize(std::uint32_t& size) {
  std::uint64_t largest = 0;
  const std::uint32_t T = ClassTableSize();
  std::uint64_t n = 17 + 4 + T + 4 + (Thumbnail ? Thumbnail->GetDiskSize() : 0) + 4;
  std::uint32_t count = 0;
  const std::uint64_t table = ListBytes(ObjectTable, largest, count);
  if (count) n += 4 + table + (DigestEnabled ? 32 : 0);
  n += 4;
  const std::uint64_t extend = ListBytes(ExtendInfo, largest, count);
  if (count) n += 4 + extend;
  // The version pair and the size field of the body.
  n += 12;
  std::uint64_t objects = 0;
  QV_TRY(CollectObjectsForSave(objects, largest));
  SaveList.clear();
  n += objects;
  size = static_cast<std::uint32_t>(n);
  return QV_OK;
}

}  // namespace QV
