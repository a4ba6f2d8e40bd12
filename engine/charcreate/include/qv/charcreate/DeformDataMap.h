// Two records the character-creation application keeps in a character
// file and this system writes back unchanged: pairs of objects of the graph,
// and named binary files packed into block storage.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "qv/foundation/WString.h"
#include "qv/mmf/MmfBuffer.h"
#include "qv/object/Catalogue.h"
#include "qv/object/CustomData.h"
#include "qv/object/Protocol.h"

namespace QV {

class CDeformDataMapCustomData : public CCustomData {
 public:
  QV_DECLARE_RTTI(rtti::CDeformDataMapCustomData)

  // One pair of objects; neither side is counted, and a side whose object
  // goes turns empty.
  struct CPair {
    CWatchedPointer<CBase> Key;
    CWatchedPointer<CBase> Value;
  };

  CDeformDataMapCustomData() = default;
  CDeformDataMapCustomData(const CDeformDataMapCustomData& other) = default;

  static Result CreateInstance(CPointer<CBase>& out);

  Result RemapReferences(const CloneMap&) override { return QV_NOTHING; }
  Result CloneWithMap(CPointer<CBase>&, CloneMap&, void*) const override { return QV_NOTHING; }
  bool HasCustomData() const override { return !Pairs.empty() || CCustomData::HasCustomData(); }
  QV_PROTOCOL(Clone, CopyTo, Load, Resolve, Save, Memory)

  // Adds a pair unless the key has one already (0, or 1 when it has).
  Result Insert(CBase* key, CBase* value);
  // The pairs in key order: by the key objects' ids, an empty key first
  // (saved in this order, so that it does not depend on addresses).
  std::vector<std::pair<CBase*, CBase*>> GetPairs() const;

 private:
  std::vector<CPair> Pairs;
  std::size_t PendingPairs = 0;
};

class CMorphingFilePacker : public CCustomData {
 public:
  QV_DECLARE_RTTI(rtti::CMorphingFilePacker)

  CMorphingFilePacker() = default;
  CMorphingFilePacker(const CMorphingFilePacker& other) = default;

  static Result CreateInstance(CPointer<CBase>& out);

  // Appends a file; one of 4 GiB or more answers 0x80000004 (its stored
  // length has 32 bits).
  Result AddFile(const WString& name, const std::uint8_t* bytes, std::uint64_t size);
  std::uint64_t GetFileCount() const { return FileNames.size(); }
  const std::vector<WString>& GetFileNames() const { return FileNames; }
  // A copy of file i's content.
  std::vector<std::uint8_t> GetFile(std::size_t i) const;

  QV_PROTOCOL(Clone, CopyTo, Load, Save, Describe, Memory)

 private:
  std::vector<WString> FileNames;
  std::vector<CMmfBuffer<std::uint8_t>> FileBuffers;
};

}  // namespace QV
