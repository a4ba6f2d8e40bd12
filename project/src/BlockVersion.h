// The embedded setting blocks: a version head (major then minor as 32-bit
// integers, read as major x 100 + minor) and the fields of a table that the
// block's version holds.
#pragma once

#include <cstdint>

#include "qv/foundation/Result.h"
#include "qv/object/Fields.h"
#include "qv/persistence/StreamIo.h"

namespace QV {

// Reads the head; a version above `newest` answers 0x8000000A.
inline Result ReadBlockVersion(CIoStream& stream, std::int32_t newest, std::int32_t& version) {
  std::uint32_t major = 0, minor = 0;
  QV_TRY(ReadU32(stream, major));
  QV_TRY(ReadU32(stream, minor));
  const std::int64_t v = std::int64_t(major) * 100 + minor;
  if (v > newest) return QV_E_TOO_NEW;
  version = static_cast<std::int32_t>(v);
  return QV_OK;
}

inline Result WriteBlockVersion(CIoStream& stream, std::int32_t version) {
  QV_TRY(WriteValue<std::uint32_t>(stream, static_cast<std::uint32_t>(version / 100)));
  return WriteValue<std::uint32_t>(stream, static_cast<std::uint32_t>(version % 100));
}

// A block of the fields of `table`: the head, then the fields its version
// holds (the others keep their values).
template <class T>
Result ReadVersionedBlock(CIoStream& stream, std::int32_t newest, const TFieldTable<T>& table, T& record) {
  std::int32_t version = 0;
  QV_TRY(ReadBlockVersion(stream, newest, version));
  return table.Read(stream, record, version);
}

template <class T>
Result WriteVersionedBlock(CIoStream& stream, std::int32_t version, const TFieldTable<T>& table, const T& record) {
  QV_TRY(WriteBlockVersion(stream, version));
  return table.Write(stream, record);
}

}  // namespace QV
