// The value encodings that the character records write into the object-graph
// stream: packed little-endian values, wide strings with a count of UTF-16
// units, counted lists and maps with a leading 32-bit count, and object
// references as 8-byte ids bound after loading.
//
// Every counted read checks count x element size against the bytes left in
// the stream before it sizes its target (0x80000005 when they cannot be
// there), reads the elements in order and stops at the first failure. A
// count of 0 leaves the target as it was.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <new>
#include <set>
#include <utility>
#include <vector>

#include "qv/foundation/Buffer.h"
#include "qv/foundation/Matrix4.h"
#include "qv/foundation/Result.h"
#include "qv/foundation/Transform.h"
#include "qv/foundation/Vector3.h"
#include "qv/foundation/WString.h"
#include "qv/object/Base.h"
#include "qv/persistence/StreamIo.h"

namespace QV {

// A rotation quaternion (x, y, z, w) and a translation, 28 bytes.
struct CRotationTranslation {
  std::array<float, 4> Rotation{0.0f, 0.0f, 0.0f, 1.0f};
  CVector3<float> Translation{0.0f, 0.0f, 0.0f};
  bool operator==(const CRotationTranslation&) const = default;
};
static_assert(sizeof(CRotationTranslation) == 28);

using CFloat4 = std::array<float, 4>;

// A UV point; sets of them are ordered by u, then v.
struct CUvPoint {
  float U = 0.0f;
  float V = 0.0f;
  bool operator<(const CUvPoint& o) const { return U < o.U || (U == o.U && V < o.V); }
  bool operator==(const CUvPoint&) const = default;
};
static_assert(sizeof(CUvPoint) == 8);

// ---- single values

template <class T>
Result StreamReadValue32(CIoStream& stream, T& value) {
  static_assert(sizeof(T) == 4 && std::is_trivially_copyable_v<T>);
  return ReadValue(stream, value);
}
template <class T>
Result StreamReadValue64(CIoStream& stream, T& value) {
  static_assert(sizeof(T) == 8 && std::is_trivially_copyable_v<T>);
  return ReadValue(stream, value);
}
// The target is written only when the read succeeds.
inline Result StreamReadInt32(CIoStream& stream, std::int32_t& value) {
  std::int32_t v = 0;
  QV_TRY(ReadValue(stream, v));
  value = v;
  return QV_OK;
}
inline Result StreamReadVector3(CIoStream& stream, CVector3<float>& value) {
  static_assert(sizeof(CVector3<float>) == 12);
  return ReadValue(stream, value);
}
inline Result StreamReadFloat4(CIoStream& stream, CFloat4& value) { return ReadValue(stream, value); }
// Any nonzero byte is true; a failed read stores false.
inline Result StreamReadBool(CIoStream& stream, bool& value) {
  std::uint8_t b = 0;
  const Result r = ReadValue(stream, b);
  value = r >= 0 && b != 0;
  return r;
}
// A 4-byte count widened to 64 bits; untouched when the read fails.
inline Result StreamReadCount(CIoStream& stream, std::uint64_t& count) {
  std::uint32_t n = 0;
  QV_TRY(ReadValue(stream, n));
  count = n;
  return QV_OK;
}
inline Result StreamWriteUInt32(CIoStream& stream, std::uint32_t value) { return WriteValue(stream, value); }
inline Result StreamWriteBool(CIoStream& stream, bool value) { return WriteBool8(stream, value); }
inline Result StreamWriteWString(CIoStream& stream, const WString& text) { return WriteWString(stream, text); }
inline Result StreamWriteObjectReference(CIoStream& stream, const CBase* object) {
  return WriteObjectReference(stream, object);
}
template <class T>
Result StreamWriteValue(CIoStream& stream, const T& value) {
  return WriteValue(stream, value);
}

// ---- counted lists

namespace detail {

// Reads the count and checks it against the bytes left for elements of at
// least minElementSize bytes. count is 0 when there is nothing to read.
inline Result ReadCheckedCount(CIoStream& stream, std::uint64_t minElementSize, std::uint64_t& count) {
  count = 0;
  std::uint64_t n = 0;
  QV_TRY(StreamReadCount(stream, n));
  QV_TRY(CheckStreamCount(stream, n, minElementSize));
  count = n;
  return QV_OK;
}

template <class Vector>
Result Resize(Vector& list, std::uint64_t n, const typename Vector::value_type& fill) {
  try {
    list.resize(static_cast<std::size_t>(n), fill);
  } catch (const std::bad_alloc&) {
    return QV_E_OUT_OF_MEMORY;
  } catch (const std::length_error&) {
    return QV_E_OUT_OF_MEMORY;
  }
  return QV_OK;
}

// A list of fixed-size values read one element at a time into its place.
template <class T>
Result ReadFixedList(CIoStream& stream, std::vector<T>& list, const T& fill) {
  static_assert(std::is_trivially_copyable_v<T>);
  std::uint64_t n = 0;
  QV_TRY(ReadCheckedCount(stream, sizeof(T), n));
  if (n == 0) return QV_OK;
  QV_TRY(Resize(list, n, fill));
  for (T& element : list) QV_TRY(stream.Read(&element, sizeof(T), sizeof(T)));
  return QV_OK;
}

template <class T>
Result WriteFixedList(CIoStream& stream, const std::vector<T>& list) {
  QV_TRY(StreamWriteUInt32(stream, static_cast<std::uint32_t>(list.size())));
  for (const T& element : list) QV_TRY(stream.Write(&element, sizeof(T)));
  return QV_OK;
}

}  // namespace detail

template <class T>
Result StreamReadUInt32Vector(CIoStream& stream, std::vector<T>& list) {
  static_assert(sizeof(T) == 4 && std::is_integral_v<T>);
  return detail::ReadFixedList<T>(stream, list, T{0});
}
template <class T>
Result StreamWriteUInt32Vector(CIoStream& stream, const std::vector<T>& list) {
  static_assert(sizeof(T) == 4);
  return detail::WriteFixedList(stream, list);
}
inline Result StreamReadFloatVector(CIoStream& stream, std::vector<float>& list) {
  return detail::ReadFixedList<float>(stream, list, 0.0f);
}
inline Result StreamReadBoolVector(CIoStream& stream, std::vector<bool>& list) {
  std::uint64_t n = 0;
  QV_TRY(detail::ReadCheckedCount(stream, 1, n));
  if (n == 0) return QV_OK;
  QV_TRY(detail::Resize(list, n, false));
  for (std::size_t i = 0; i < list.size(); ++i) {
    std::uint8_t b = 0;
    QV_TRY(ReadValue(stream, b));
    list[i] = b != 0;
  }
  return QV_OK;
}
inline Result StreamWriteBoolVector(CIoStream& stream, const std::vector<bool>& list) {
  QV_TRY(StreamWriteUInt32(stream, static_cast<std::uint32_t>(list.size())));
  for (bool b : list) QV_TRY(WriteBool8(stream, b));
  return QV_OK;
}
inline Result StreamReadTransformVector(CIoStream& stream, std::vector<CTransform<float>>& list) {
  static_assert(sizeof(CTransform<float>) == 60);
  CTransform<float> fill{};
  return detail::ReadFixedList(stream, list, fill);
}
inline Result StreamWriteTransformVector(CIoStream& stream, const std::vector<CTransform<float>>& list) {
  return detail::WriteFixedList(stream, list);
}
inline Result StreamReadMatrixVector(CIoStream& stream, std::vector<CMatrix4<float>>& list) {
  static_assert(sizeof(CMatrix4<float>) == 64);
  CMatrix4<float> fill{};
  return detail::ReadFixedList(stream, list, fill);
}
inline Result StreamWriteMatrixVector(CIoStream& stream, const std::vector<CMatrix4<float>>& list) {
  return detail::WriteFixedList(stream, list);
}
inline Result StreamReadRotationTranslationVector(CIoStream& stream, std::vector<CRotationTranslation>& list) {
  return detail::ReadFixedList(stream, list, CRotationTranslation{});
}
inline Result StreamWriteRotationTranslationVector(CIoStream& stream, const std::vector<CRotationTranslation>& list) {
  return detail::WriteFixedList(stream, list);
}

inline Result StreamReadWStringVector(CIoStream& stream, std::vector<WString>& list) {
  std::uint64_t n = 0;
  QV_TRY(detail::ReadCheckedCount(stream, 4, n));  // every string has its count
  if (n == 0) return QV_OK;
  QV_TRY(detail::Resize(list, n, WString()));
  for (WString& s : list) QV_TRY(ReadWString(stream, s));
  return QV_OK;
}
inline Result StreamWriteWStringVector(CIoStream& stream, const std::vector<WString>& list) {
  QV_TRY(StreamWriteUInt32(stream, static_cast<std::uint32_t>(list.size())));
  for (const WString& s : list) QV_TRY(WriteWString(stream, s));
  return QV_OK;
}

// n bytes in one read into the buffer, sized through its own Assign.
inline Result StreamReadByteBuffer(CIoStream& stream, CBuffer<std::uint8_t>& buffer) {
  std::uint64_t n = 0;
  QV_TRY(detail::ReadCheckedCount(stream, 1, n));
  if (n == 0) return QV_OK;
  if (n != buffer.GetCount()) QV_TRY(buffer.Assign(n, nullptr));
  return stream.Read(buffer.GetData(), n, n);
}
inline Result StreamWriteByteBuffer(CIoStream& stream, const CBuffer<std::uint8_t>& buffer) {
  QV_TRY(StreamWriteUInt32(stream, static_cast<std::uint32_t>(buffer.GetCount())));
  if (buffer.GetCount() == 0) return QV_OK;
  return stream.Write(buffer.GetData(), buffer.GetCount());
}

// Pointers to objects: the count, then each object's id (0 for null).
template <class P>
Result StreamWriteObjectReferenceListB(CIoStream& stream, const std::vector<P>& list) {
  QV_TRY(StreamWriteUInt32(stream, static_cast<std::uint32_t>(list.size())));
  for (const P& p : list) {
    const CBase* object = nullptr;
    if constexpr (std::is_pointer_v<P>) object = p;
    else object = p.Get();
    QV_TRY(WriteObjectReference(stream, object));
  }
  return QV_OK;
}

// ---- insert-or-assign: with assign set the key's value is replaced (0);
// without it an existing key is left alone (1) and a new one inserted (0).
// 0x80000002 when memory runs out.

template <class Map, class Key, class Value>
Result InsertOrAssign(Map& map, const Key& key, const Value& value, bool assign) {
  try {
    if (assign) {
      map[key] = value;
      return QV_OK;
    }
    return map.emplace(key, value).second ? QV_OK : QV_NOTHING;
  } catch (const std::bad_alloc&) {
    return QV_E_OUT_OF_MEMORY;
  } catch (const std::length_error&) {
    return QV_E_OUT_OF_MEMORY;
  }
}

inline Result SetWStringMatrixMapEntry(std::map<WString, CMatrix4<float>>& map, const WString& key,
                                       const CMatrix4<float>& value, bool assign) {
  return InsertOrAssign(map, key, value, assign);
}
inline Result SetWStringVector3MapEntry(std::map<WString, CVector3<float>>& map, const WString& key,
                                        const CVector3<float>& value, bool assign) {
  return InsertOrAssign(map, key, value, assign);
}
inline Result SetWStringMapVector(std::map<WString, std::vector<WString>>& map, const WString& key,
                                  const std::vector<WString>& value, bool assign) {
  return InsertOrAssign(map, key, value, assign);
}

template <class T>
Result PushBack(std::vector<T>& list, const T& value);

// ---- counted maps of any stored types: a leading 32-bit count, then per
// entry the key and the value, each in its own codec. A codec knows the
// fewest bytes its type takes in the stream, so that a count is checked
// against the bytes left before anything is read.

template <class T, class Enable = void>
struct TStreamCodec {
  static_assert(std::is_trivially_copyable_v<T>, "a stored type is trivially copyable or has a codec");
  static constexpr std::uint64_t kMinBytes = sizeof(T);
  static Result Read(CIoStream& s, T& v) { return ReadValue(s, v); }
  static Result Write(CIoStream& s, const T& v) { return WriteValue(s, v); }
};
template <>
struct TStreamCodec<WString> {
  static constexpr std::uint64_t kMinBytes = 4;
  static Result Read(CIoStream& s, WString& v) { return ReadWString(s, v); }
  static Result Write(CIoStream& s, const WString& v) { return WriteWString(s, v); }
};
template <>
struct TStreamCodec<std::vector<WString>> {
  static constexpr std::uint64_t kMinBytes = 4;
  static Result Read(CIoStream& s, std::vector<WString>& v) { return StreamReadWStringVector(s, v); }
  static Result Write(CIoStream& s, const std::vector<WString>& v) { return StreamWriteWStringVector(s, v); }
};
template <class T>
struct TStreamCodec<std::vector<T>, std::enable_if_t<std::is_trivially_copyable_v<T>>> {
  static constexpr std::uint64_t kMinBytes = 4;
  static Result Read(CIoStream& s, std::vector<T>& v) { return detail::ReadFixedList<T>(s, v, T{}); }
  static Result Write(CIoStream& s, const std::vector<T>& v) { return detail::WriteFixedList(s, v); }
};

template <>
struct TStreamCodec<std::set<CUvPoint>> {
  static constexpr std::uint64_t kMinBytes = 4;
  static Result Read(CIoStream& s, std::set<CUvPoint>& points);
  static Result Write(CIoStream& s, const std::set<CUvPoint>& points) {
    QV_TRY(StreamWriteUInt32(s, static_cast<std::uint32_t>(points.size())));
    for (const CUvPoint& p : points) QV_TRY(WriteValue(s, p));
    return QV_OK;
  }
};
// A small record stored as its members one after the other, each in its own
// codec:
//   template <> struct TStreamCodec<CEntry> : TMembersCodec<&CEntry::Name, &CEntry::Values> {};
template <auto First, auto... Rest>
struct TMembersCodec {
 private:
  template <class M>
  struct TMemberOf;
  template <class C, class V>
  struct TMemberOf<V C::*> {
    using Record = C;
    using Value = V;
  };
  template <auto Member>
  using Codec = TStreamCodec<typename TMemberOf<decltype(Member)>::Value>;
  using Record = typename TMemberOf<decltype(First)>::Record;

 public:
  static constexpr std::uint64_t kMinBytes = (Codec<First>::kMinBytes + ... + Codec<Rest>::kMinBytes);
  static Result Read(CIoStream& s, Record& v) {
    Result r = Codec<First>::Read(s, v.*First);
    (void)((!Failed(r) && !Failed(r = Codec<Rest>::Read(s, v.*Rest))) && ...);
    return Failed(r) ? r : QV_OK;
  }
  static Result Write(CIoStream& s, const Record& v) {
    Result r = Codec<First>::Write(s, v.*First);
    (void)((!Failed(r) && !Failed(r = Codec<Rest>::Write(s, v.*Rest))) && ...);
    return Failed(r) ? r : QV_OK;
  }
};

// A map inside a map: its count and entries (see StreamReadMap).
template <class Key, class Value>
struct TStreamCodec<std::map<Key, Value>> {
  static constexpr std::uint64_t kMinBytes = 4;
  static Result Read(CIoStream& s, std::map<Key, Value>& map);
  static Result Write(CIoStream& s, const std::map<Key, Value>& map);
};

// Reads a count of entries, each a key and a value, and hands each to
// insert(key, value); a negative answer of insert stops the read.
template <class Key, class Value, class Insert>
Result StreamReadEntries(CIoStream& stream, Insert&& insert) {
  std::uint64_t n = 0;
  QV_TRY(detail::ReadCheckedCount(stream, TStreamCodec<Key>::kMinBytes + TStreamCodec<Value>::kMinBytes, n));
  for (std::uint64_t i = 0; i < n; ++i) {
    Key key{};
    Value value{};
    QV_TRY(TStreamCodec<Key>::Read(stream, key));
    QV_TRY(TStreamCodec<Value>::Read(stream, value));
    const Result r = insert(key, value);
    if (r < 0) return r;
  }
  return QV_OK;
}

// A map read entry by entry; a repeated key keeps the value read first, or
// with keepLast the value read last.
template <class Map>
Result StreamReadMap(CIoStream& stream, Map& map, bool keepLast = false) {
  using Key = typename Map::key_type;
  using Value = typename Map::mapped_type;
  return StreamReadEntries<Key, Value>(
      stream, [&](const Key& key, const Value& value) { return InsertOrAssign(map, key, value, keepLast); });
}

// A map written in its own order.
template <class Map>
Result StreamWriteMap(CIoStream& stream, const Map& map) {
  using Key = typename Map::key_type;
  using Value = typename Map::mapped_type;
  QV_TRY(StreamWriteUInt32(stream, static_cast<std::uint32_t>(map.size())));
  for (const auto& [key, value] : map) {
    QV_TRY(TStreamCodec<Key>::Write(stream, key));
    QV_TRY(TStreamCodec<Value>::Write(stream, value));
  }
  return QV_OK;
}

template <class Key, class Value>
Result TStreamCodec<std::map<Key, Value>>::Read(CIoStream& s, std::map<Key, Value>& map) {
  return StreamReadMap(s, map);
}
template <class Key, class Value>
Result TStreamCodec<std::map<Key, Value>>::Write(CIoStream& s, const std::map<Key, Value>& map) {
  return StreamWriteMap(s, map);
}

// Points in u, v order; an equal point is kept once.
inline Result InsertUvPoint(std::set<CUvPoint>& points, const CUvPoint& point);
inline Result TStreamCodec<std::set<CUvPoint>>::Read(CIoStream& s, std::set<CUvPoint>& points) {
  std::uint64_t n = 0;
  QV_TRY(detail::ReadCheckedCount(s, sizeof(CUvPoint), n));
  for (std::uint64_t i = 0; i < n; ++i) {
    CUvPoint p;
    QV_TRY(ReadValue(s, p));
    QV_TRY(InsertUvPoint(points, p));
  }
  return QV_OK;
}

// ---- maps keyed by objects: per entry the key's 8-byte id and the value.
// The map's own order is the saved order (object id for the bone-keyed
// maps, never pointer order). Loading reads the values into a pending list
// and queues the ids in the link; binding takes both back in reading order.

template <class Map>
Result StreamWriteObjectKeyedMap(CIoStream& stream, const Map& map) {
  using Value = typename Map::mapped_type;
  QV_TRY(StreamWriteUInt32(stream, static_cast<std::uint32_t>(map.size())));
  for (const auto& [object, value] : map) {
    QV_TRY(WriteObjectReference(stream, object));
    QV_TRY(TStreamCodec<Value>::Write(stream, value));
  }
  return QV_OK;
}

template <class Value>
Result StreamReadObjectKeyedPending(CIoStream& stream, CMemberLink& link, std::vector<Value>& pending) {
  pending.clear();
  std::uint64_t n = 0;
  QV_TRY(detail::ReadCheckedCount(stream, 8 + TStreamCodec<Value>::kMinBytes, n));
  for (std::uint64_t i = 0; i < n; ++i) {
    Value value{};
    QV_TRY(StreamReadObjectReference64(stream, link));
    QV_TRY(TStreamCodec<Value>::Read(stream, value));
    QV_TRY(PushBack(pending, value));
  }
  return QV_OK;
}

// Binds what StreamReadObjectKeyedPending staged: insert(object, value) per
// entry (the object may be null); empties the pending list.
template <class Value, class Insert>
Result BindObjectKeyedPending(CIoStream& stream, CMemberLink& link, std::vector<Value>& pending, Insert&& insert) {
  for (const Value& value : pending) {
    CBase* object = stream.FindObjectById(link.NextReference());
    const Result r = insert(object, value);
    if (r < 0) return r;
  }
  pending.clear();
  return QV_OK;
}

// Maps of wide-string keys to plain values.
template <class Value>
Result StreamReadWStringValueMap(CIoStream& stream, std::map<WString, Value>& map) {
  static_assert(std::is_trivially_copyable_v<Value>);
  return StreamReadMap(stream, map);
}
template <class Value>
Result StreamWriteWStringValueMap(CIoStream& stream, const std::map<WString, Value>& map) {
  return StreamWriteMap(stream, map);
}
inline Result StreamReadWStringMatrixMap(CIoStream& stream, std::map<WString, CMatrix4<float>>& map) {
  return StreamReadWStringValueMap(stream, map);
}
inline Result StreamReadWStringVector3Map(CIoStream& stream, std::map<WString, CVector3<float>>& map) {
  return StreamReadWStringValueMap(stream, map);
}

// ---- sizes

inline std::uint64_t GetWStringStreamSize(const WString& s) { return 4 + 2 * s.size(); }
inline std::uint64_t GetWStringVectorStreamSize(const std::vector<WString>& list) {
  std::uint64_t size = 4;
  for (const WString& s : list) size += GetWStringStreamSize(s);
  return size;
}
inline std::uint64_t GetWStringVectorMemorySize(const std::vector<WString>& list) {
  std::uint64_t size = 0;
  for (const WString& s : list) size += 2 * s.size();
  return size;
}

// ---- small container operations

template <class T>
Result PushBack(std::vector<T>& list, const T& value) {
  try {
    list.push_back(value);
  } catch (const std::bad_alloc&) {
    return QV_E_OUT_OF_MEMORY;
  } catch (const std::length_error&) {
    return QV_E_OUT_OF_MEMORY;
  }
  return QV_OK;
}
inline Result PushBackInt32(std::vector<std::int32_t>& list, std::int32_t v) { return PushBack(list, v); }
inline Result PushBackUInt32(std::vector<std::uint32_t>& list, std::uint32_t v) { return PushBack(list, v); }

// Keeps the set ordered by u then v; an equal point is not added twice.
inline Result InsertUvPoint(std::set<CUvPoint>& points, const CUvPoint& point) {
  try {
    points.insert(point);
  } catch (const std::bad_alloc&) {
    return QV_E_OUT_OF_MEMORY;
  }
  return QV_OK;
}

// Every entry that is a key of the map takes the mapped name.
inline void RenameNameList(const std::map<WString, WString>& renames, std::vector<WString>& list) {
  for (WString& name : list) {
    auto it = renames.find(name);
    if (it != renames.end()) name = it->second;
  }
}

}  // namespace QV
