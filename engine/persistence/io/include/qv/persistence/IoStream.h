// The byte stream that every class's save and load code writes to and reads
// from. The object-graph stream implements all of it; the small raw-data
// streams implement the byte operations and answer the object-graph ones with
// fixed values.
#pragma once

#include <cstdint>
#include <type_traits>

#include "qv/foundation/Result.h"
#include "qv/foundation/WString.h"

namespace QV {

class CBase;
class CRtti;
class CLoadContext;
class CProgress;
class CIoBuffer;

class CIoStream {
public:
  // The fifteen operations, in this order.
  virtual Result SetIoBuffer(CIoBuffer* buffer) = 0;
  virtual Result SetProgress(CProgress* progress) = 0;
  // Copies count bytes into dest, which holds destSize bytes.
  virtual Result Read(void* dest, std::uint64_t destSize, std::uint64_t count) = 0;
  virtual Result Write(const void* source, std::uint64_t count) = 0;
  virtual Result Skip(std::uint32_t count) = 0;
  virtual Result GetFolder(WString& folder) = 0;
  virtual Result GetVersion(std::int32_t& version) = 0;
  // False when the id is registered already.
  virtual bool RegisterObject(std::uint64_t id, CLoadContext* context) = 0;
  virtual CBase* FindObjectById(std::uint64_t id) = 0;
  virtual void AddCollectedObject(CBase* object) = 0;
  virtual Result GetClassVersion(std::int32_t& version, const CRtti* rtti) = 0;
  virtual Result SetClassVersion(const CRtti* rtti, std::int32_t version) = 0;
  virtual bool HasClassVersion(const CRtti* rtti) = 0;
  virtual void ClearClassVersions() = 0;
  virtual void DeferReference(std::uint64_t id, CBase* object) = 0;
  // The id under which a written record names the object of this id: the
  // id itself, unless the stream numbers the objects it writes.
  virtual std::uint64_t GetWrittenId(std::uint64_t id) { return id; }

  virtual ~CIoStream() = default;
};

// Reads one little-endian value of a trivially copyable type.
template <class T>
Result ReadValue(CIoStream& stream, T& value) {
  static_assert(std::is_trivially_copyable_v<T>);
  return stream.Read(&value, sizeof(T), sizeof(T));
}

template <class T>
Result WriteValue(CIoStream& stream, const T& value) {
  static_assert(std::is_trivially_copyable_v<T>);
  return stream.Write(&value, sizeof(T));
}

}  // namespace QV
