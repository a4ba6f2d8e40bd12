// The object-graph stream: reads and writes a whole graph of reflective
// objects (roots, a thumbnail, an object table, an extend-info list) over a
// byte buffer, with a class-version table, section sizes and digests.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "qv/object/Base.h"
#include "qv/persistence/IoBuffer.h"
#include "qv/persistence/IoStream.h"
#include "qv/persistence/MemberLink.h"
#include "qv/foundation/StreamDigest.h"
#include "qv/persistence/QVLzma.h"
#include "qv/persistence/StreamIo.h"

namespace QV {

// Section bits of the load and save flags (and of the lenient mask).
enum EStreamFlags : std::uint32_t {
  kStreamThumbnail = 0x02,
  kStreamObjectTable = 0x08,
  kStreamExtendInfo = 0x10,
  kStreamObjects = 0x40,
  kStreamObjectsRaw = 0x80,
  kStreamFirstExtendInfoOnly = 0x100,
  kStreamAllSections = 0x5B,
};

inline constexpr std::uint64_t kStreamRootMarker = 0x7FFFFFFFFFFFFFFFull;
inline constexpr std::int32_t kStreamWriteVersion = 306;

class CBaseStream : public CIoStream {};

class CStream : public CBaseStream, public IStreamBudget {
 public:
  using DeferredMap = std::map<std::uint64_t, std::vector<CPointer<CBase>>>;

  CStream();
  ~CStream() override;
  CStream(const CStream&) = delete;
  CStream& operator=(const CStream&) = delete;

  // The byte operations and the object-graph operations of CIoStream.
  Result SetIoBuffer(CIoBuffer* buffer) override;
  Result SetProgress(CProgress* progress) override;
  Result Read(void* dest, std::uint64_t destSize, std::uint64_t count) override;
  Result Write(const void* source, std::uint64_t count) override;
  Result Skip(std::uint32_t count) override;
  Result GetFolder(WString& folder) override;
  Result GetVersion(std::int32_t& version) override;
  bool RegisterObject(std::uint64_t id, CLoadContext* context) override;
  // With numbered ids a written graph names its objects 1, 2, ... in the
  // order they are written (objects referred to but not written follow in
  // the order first met), so that its bytes do not depend on the ids the
  // objects were given in memory: a graph loaded and saved again writes
  // what it read. Off by default: objects are written under their own ids.
  void SetNumberedIds(bool on) { NumberedIds = on; }
  std::uint64_t GetWrittenId(std::uint64_t id) override;
  CBase* FindObjectById(std::uint64_t id) override;
  void AddCollectedObject(CBase* object) override;
  Result GetClassVersion(std::int32_t& version, const CRtti* rtti) override;
  Result SetClassVersion(const CRtti* rtti, std::int32_t version) override;
  bool HasClassVersion(const CRtti* rtti) override;
  void ClearClassVersions() override;
  void DeferReference(std::uint64_t id, CBase* object) override;

  std::uint64_t BytesLeft() const override;

  // Thumbnail, object table and extend-info list.
  void SetThumbnail(CBase* object) { Thumbnail = object; }
  CBase* GetThumbnail() const { return Thumbnail.Get(); }
  Result AddObject(CBase* object);
  Result RemoveObject(CBase* object);
  CBase* GetObjectAt(std::size_t index) const;
  std::size_t GetObjectCount() const { return ObjectTable.size(); }
  void ClearObjects() { ObjectTable.clear(); }
  Result AddExtendInfo(CBase* object);
  Result InsertExtendInfoAt(std::size_t index, CBase* object);
  Result RemoveExtendInfo(CBase* object);
  Result RemoveExtendInfoAt(std::size_t index);
  CBase* GetExtendInfoAt(std::size_t index) const;
  std::size_t GetExtendInfoCount() const { return ExtendInfo.size(); }

  // Roots.
  Result AddRootNode(CBase* node);
  Result SetRootNodeAt(std::size_t index, CBase* node);
  Result RemoveRootNode(CBase* node);
  std::size_t GetRootNodeCount() const { return Roots.size(); }
  CBase* GetRootNode(std::size_t index) const;
  bool HasRootNode(const CBase* object) const;

  // Empties roots, class versions, the save list and the id map, and the
  // raw and packed blocks.
  void Reset();
  // The read pass (flags: EStreamFlags; lenient: sections that skip records
  // of classes that cannot be created).
  Result ReadAll(std::uint32_t lenientMask, std::uint32_t loadFlags);
  // Reads one record of the named class into the slot (its record size
  // first from version 200): creates it by name, checks the stored class
  // versions of its class chain and lets it load. Without a creator the
  // record is skipped when lenient and its size is known, else 0x80000009.
  Result LoadObjectByClassName(CPointer<CBase>& slot, const std::string& className, bool lenient,
                               std::uint64_t total);
  // The write pass, version 306.
  Result WriteAll(std::uint32_t saveFlags);
  // The size an uncompressed stream with every section has for the content.
  Result ComputeStreamSize(std::uint32_t& size);

  void SetUserContext(std::uint64_t value) { UserContext = value; }
  std::uint64_t GetUserContext() const { return UserContext; }
  Result GetFilePath(WString& path) const {
    path = FilePath;
    return QV_OK;
  }
  void SetFilePath(WString path) { FilePath = std::move(path); }
  const DeferredMap& GetDeferredReferences() const { return Deferred; }
  void SetVersion(std::int32_t version) { Version = version; }

  void SetCompressed(bool compressed) { Compressed = compressed; }
  bool IsCompressed() const { return Compressed; }
  Result SetLzma(CQVLzma* codec);
  void SetCodecSettingsPath(WString path) { CodecSettingsPath = std::move(path); }
  const WString& GetCodecSettingsPath() const { return CodecSettingsPath; }
  bool IsDigestEnabled() const { return DigestEnabled; }
  // Objects section bytes held unparsed (load flag 0x80).
  const std::vector<std::uint8_t>& GetRawBody() const { return RawBody; }

 protected:
  // Places where a derived stream can act; a failure ends the pass.
  virtual Result OnLeadSectionsSized(std::uint32_t) { return QV_NOTHING; }
  virtual Result OnPassStart() { return QV_NOTHING; }
  virtual Result OnInfoSectionsDone() { return QV_NOTHING; }
  virtual Result OnObjectsSized(std::uint32_t) { return QV_NOTHING; }
  virtual Result OnBeforeObjects() { return QV_NOTHING; }
  virtual Result OnObjectsDone() { return QV_NOTHING; }
  virtual Result SpareHookA() { return QV_NOTHING; }
  virtual Result SpareHookB() { return QV_NOTHING; }
  virtual Result OnPassPrepare() { return QV_NOTHING; }
  virtual Result OnWriteDone() { return QV_NOTHING; }
  virtual Result OnReadDone() { return QV_NOTHING; }

 private:
  struct Context;
  // Read side.
  Result ReadHeader();
  Result ReadClassVersionTable();
  Result ReadClassName(std::string& name, bool& unknownId, std::uint64_t& classId);
  Result ReadThumbnail(bool lenient);
  Result ReadObjectList(std::vector<CPointer<CBase>>& list, bool lenient, bool digest);
  Result ReadOlderExtendInfo(bool lenient);
  Result ReadFirstExtendInfo(std::uint32_t sectionSize);
  Result ReadObjectsSection(bool lenient, std::uint64_t total, bool straightFromBuffer);
  Result ResolveAndPostLoad();
  Result UnpackBody(CMemoryIoBuffer& into, std::uint64_t length);
  Result VerifyDigest();
  Result ReadObjectsPart(std::uint32_t lenientMask, std::uint32_t loadFlags);
  Result ReadOlderLayout(std::uint32_t lenientMask, std::uint32_t loadFlags);
  // Write side.
  Result CollectObjectsForSave(std::uint64_t& size, std::uint64_t& largest);
  Result WriteClassVersionTable();
  Result WriteObjectTable();
  Result WriteObjectsSection();
  Result PackBody(std::uint64_t& size, std::uint32_t tableSize);
  Result WriteDigest();
  std::uint32_t ClassTableSize() const;
  void ClearIdMap();
  // The digest text of the covered bytes; the digest starts again.
  std::string FinishDigest();
  // Bytes read from a memory buffer are taken into the digest a run of
  // consecutive bytes of its block at a time (as many small reads would,
  // byte for byte): the run so far is taken in, or dropped with a reset.
  void TakeInPendingDigest();
  void ResetDigest();

  CIoBuffer* Buffer = nullptr;
  CProgress* Progress = nullptr;
  std::int32_t Version = kStreamWriteVersion;
  std::unordered_map<const CRtti*, std::int32_t> ClassVersions;
  CPointer<CBase> Thumbnail;
  std::vector<CPointer<CBase>> ObjectTable;
  std::vector<CPointer<CBase>> ExtendInfo;
  std::vector<CPointer<CBase>> Roots;
  std::unordered_map<std::uint64_t, CLoadContext*> IdMap;  // each context holds one reference
  std::vector<std::uint64_t> IdOrder;                      // registration order of IdMap
  DeferredMap Deferred;
  std::vector<CBase*> SaveList;
  std::unordered_map<std::uint64_t, std::uint64_t> WrittenIds;  // object id to written id
  bool NumberedIds = false;
  std::vector<std::uint8_t> RawBody;
  bool LargeSource = false;
  std::int32_t RawBodyVersion = kStreamWriteVersion;
  std::uint64_t UserContext = 0;
  bool Compressed = false;
  bool DigestEnabled = true;
  bool DigestActive = false;
  CQVLzma* Codec = nullptr;  // holds one reference
  StreamDigest Digest;
  const std::uint8_t* DigestPending = nullptr;  // the run not yet taken in
  std::uint64_t DigestPendingLength = 0;
  const CIoBuffer* DigestBufferSeen = nullptr;  // the buffer DigestMemory was found for
  CMemoryIoBuffer* DigestMemory = nullptr;      // that buffer when it is a memory buffer
  WString CodecSettingsPath;
  WString FilePath;
  std::vector<std::uint8_t> PackedBody;
  std::uint64_t RecordEnd = 0;  // end of the record being loaded (bounds its counts)
  bool RecordEndValid = false;
};

}  // namespace QV
