// Typed helpers that class load and save code uses over any CIoStream:
// versions, wide and narrow strings, object references and counted lists.
// Counts read from a stream are checked against the bytes left before
// anything is allocated.
#pragma once

#include <cstdint>
#include <string>
#include <type_traits>
#include <vector>

#include "qv/foundation/Result.h"
#include "qv/foundation/TextCodec.h"
#include "qv/foundation/WString.h"
#include "qv/persistence/ClassRecord.h"
#include "qv/persistence/IoStream.h"
#include "qv/persistence/MemberLink.h"

namespace QV {

// Implemented by streams that know how many bytes are left to read.
class IStreamBudget {
 public:
  virtual ~IStreamBudget() = default;
  virtual std::uint64_t BytesLeft() const = 0;
};

// Bytes left to read, or UINT64_MAX when the stream cannot tell.
inline std::uint64_t StreamBytesLeft(CIoStream& stream) {
  if (auto* b = dynamic_cast<IStreamBudget*>(&stream)) return b->BytesLeft();
  return UINT64_MAX;
}

// 0x80000005 when count items of itemSize bytes cannot be in the stream.
inline Result CheckStreamCount(CIoStream& stream, std::uint64_t count, std::uint64_t itemSize) {
  const std::uint64_t left = StreamBytesLeft(stream);
  if (itemSize != 0 && count > left / itemSize) return QV_E_BAD_DATA;
  return QV_OK;
}

inline std::int32_t StreamVersion(CIoStream& stream) {
  std::int32_t v = 0;
  stream.GetVersion(v);
  return v;
}

// The version the stream holds for a class (the class's own when the
// stream has none).
inline std::int32_t StoredClassVersion(CIoStream& stream, const CRtti& record) {
  std::int32_t v = record.Version();
  if (stream.HasClassVersion(&record)) stream.GetClassVersion(v, &record);
  return v;
}

inline Result ReadU32(CIoStream& s, std::uint32_t& v) { return ReadValue(s, v); }
inline Result ReadI32(CIoStream& s, std::int32_t& v) { return ReadValue(s, v); }
inline Result ReadU64(CIoStream& s, std::uint64_t& v) { return ReadValue(s, v); }
inline Result ReadBool8(CIoStream& s, bool& v) {
  std::uint8_t b = 0;
  QV_TRY(ReadValue(s, b));
  v = b != 0;
  return QV_OK;
}
inline Result WriteBool8(CIoStream& s, bool v) { return WriteValue<std::uint8_t>(s, v ? 1 : 0); }

// Reads count items of T in chunks, so that a damaged count fails at the
// short read instead of allocating first.
template <class T>
Result ReadArray(CIoStream& stream, std::vector<T>& out, std::uint64_t count) {
  QV_TRY(CheckStreamCount(stream, count, sizeof(T)));
  out.clear();
  constexpr std::uint64_t kChunk = 4096;
  while (out.size() < count) {
    const std::uint64_t n = std::min<std::uint64_t>(kChunk, count - out.size());
    const std::size_t at = out.size();
    out.resize(at + n);
    QV_TRY(stream.Read(out.data() + at, n * sizeof(T), n * sizeof(T)));
  }
  return QV_OK;
}

// A u32 count and that many items of T, bounded by the bytes left.
template <class T>
Result ReadCountedArray(CIoStream& stream, std::vector<T>& out) {
  std::uint32_t count = 0;
  QV_TRY(ReadU32(stream, count));
  return ReadArray(stream, out, count);
}

// The same, except that a count of 0 leaves the array as it was.
template <class T>
Result ReadCountedArrayOrKeep(CIoStream& stream, std::vector<T>& out) {
  std::uint32_t count = 0;
  QV_TRY(ReadU32(stream, count));
  if (count == 0) return QV_OK;
  std::vector<T> values;
  QV_TRY(ReadArray(stream, values, count));
  out = std::move(values);
  return QV_OK;
}

// A u32 count and the items, as ReadCountedArray reads them.
template <class T>
Result WriteCountedArray(CIoStream& stream, const std::vector<T>& items) {
  static_assert(std::is_trivially_copyable_v<T>);
  QV_TRY(WriteValue(stream, static_cast<std::uint32_t>(items.size())));
  if (items.empty()) return QV_OK;
  return stream.Write(items.data(), items.size() * sizeof(T));
}

// A text string: from stream version 200 a u32 count of UTF-16 units and
// the units; before 200 a u32 byte count and Windows-1252 bytes.
inline Result ReadWString(CIoStream& stream, WString& out) {
  std::uint32_t count = 0;
  QV_TRY(ReadU32(stream, count));
  if (StreamVersion(stream) < 200) {
    std::vector<char> bytes;
    QV_TRY(ReadArray(stream, bytes, count));
    out = AnsiToWide(std::string_view(bytes.data(), bytes.size()));
    return QV_OK;
  }
  std::vector<char16_t> units;
  QV_TRY(ReadArray(stream, units, count));
  out.assign(units.begin(), units.end());
  return QV_OK;
}

inline Result WriteWString(CIoStream& stream, const WString& text) {
  QV_TRY(WriteValue(stream, static_cast<std::uint32_t>(text.size())));
  if (text.empty()) return QV_OK;
  return stream.Write(text.data(), text.size() * sizeof(char16_t));
}

// A narrow string: u32 byte count and the bytes.
inline Result ReadNarrowString(CIoStream& stream, std::string& out) {
  std::uint32_t count = 0;
  QV_TRY(ReadU32(stream, count));
  std::vector<char> bytes;
  QV_TRY(ReadArray(stream, bytes, count));
  out.assign(bytes.begin(), bytes.end());
  return QV_OK;
}

inline Result WriteNarrowString(CIoStream& stream, const std::string& text) {
  QV_TRY(WriteValue(stream, static_cast<std::uint32_t>(text.size())));
  if (text.empty()) return QV_OK;
  return stream.Write(text.data(), text.size());
}

// Reads an 8-byte id and queues it for resolving.
inline Result StreamReadObjectReference64(CIoStream& stream, CMemberLink& link) {
  std::uint64_t id = 0;
  QV_TRY(ReadU64(stream, id));
  link.AppendReference(id);
  return QV_OK;
}

// Reads a 4-byte id, widened to 8 bytes, and queues it.
inline Result StreamReadObjectReference(CIoStream& stream, CMemberLink& link) {
  std::uint32_t id = 0;
  QV_TRY(ReadU32(stream, id));
  link.AppendReference(id);
  return QV_OK;
}

// A u32 count and that many 8-byte ids, queued; the array is resized to the
// count with null entries.
template <class P>
Result StreamReadObjectReferenceList(CIoStream& stream, CMemberLink& link, std::vector<P>& slots) {
  std::uint32_t count = 0;
  QV_TRY(ReadU32(stream, count));
  std::vector<std::uint64_t> ids;
  QV_TRY(ReadArray(stream, ids, count));
  slots.clear();
  slots.resize(count);
  for (std::uint64_t id : ids) link.AppendReference(id);
  return QV_OK;
}

// A u32 count; when not 0 the array is replaced by that many 8-byte values.
inline Result ReadU64Vector(CIoStream& stream, std::vector<std::uint64_t>& out) {
  return ReadCountedArrayOrKeep(stream, out);
}

// The object registered under the link's next pending id, or null. An id
// the stream does not know (and not 0) is deferred with `waiting` when given.
inline CBase* ResolveNextReference(CIoStream& stream, CMemberLink& link, CBase* waiting) {
  const std::uint64_t id = link.NextReference();
  if (id == 0) return nullptr;
  CBase* found = stream.FindObjectById(id);
  if (!found && waiting) stream.DeferReference(id, waiting);
  return found;
}

}  // namespace QV
