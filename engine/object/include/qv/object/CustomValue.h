// The tagged value of script variables: an integer, a float, a double, a
// narrow or wide text, a byte, a flag, a reference to an object or a table
// of key/value pairs of further values. Values live in 16-byte cells from a
// process-wide block pool; each value owns its cell and what the cell
// holds. An object reference does not keep its object alive: it watches it
// and reads null once the object is gone.
//
// Not thread-safe: the pool, the holders and the tables are unguarded.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "qv/foundation/WString.h"
#include "qv/object/Base.h"
#include "qv/persistence/IoStream.h"
#include "qv/persistence/MemberLink.h"

namespace QV {

enum ECustomValueType : std::int32_t {
  CVT_EMPTY = -1,
  CVT_INT = 0,
  CVT_FLOAT = 1,
  CVT_STRING = 2,
  CVT_CHAR = 3,
  CVT_BOOL = 4,
  CVT_OBJECT = 5,
  CVT_TABLE = 6,
  CVT_DOUBLE = 7,
  CVT_WSTRING = 8,
  CVT_INT64 = 9,
};

class CCustomValueTable;

class CCustomValue {
 public:
  CCustomValue();
  CCustomValue(const CCustomValue& other);
  CCustomValue& operator=(const CCustomValue& other);
  ~CCustomValue();

  // Frees what the value owns and makes it empty.
  void Clear();
  std::int32_t GetType() const;

  void SetInt(std::int32_t v);
  void SetFloat(float v);
  void SetString(const char* text);  // up to the first zero
  void SetChar(std::uint8_t v);
  void SetBool(std::uint8_t v);
  void SetObject(CBase* object);
  void SetDouble(double v);
  void SetWString(const char16_t* text);  // up to the first zero
  // Makes the value a table when it is not one, then appends copies of the
  // pair unless the key is empty.
  void SetTableEntry(const CCustomValue& key, const CCustomValue& value);

  // Each answers 0, 0.0 or null when the value holds another kind.
  // Integers of floats and doubles round half away from zero; a 64-bit
  // integer gives its low 32 bits.
  std::int32_t GetInt() const;
  float GetFloat() const;
  double GetDouble() const;
  const char* GetString() const;
  const char16_t* GetWString() const;
  std::uint8_t GetChar() const;
  std::uint8_t GetBool() const;
  CBase* GetObject() const;
  CCustomValueTable* GetTable() const;

  // The 8-byte integer kind arises only in copies of values made elsewhere;
  // this is the one way to make one.
  void SetInt64ForCopy(std::int64_t v);

  // Exchanges the cells of two values.
  void Swap(CCustomValue& other) noexcept { std::swap(Cell, other.Cell); }

  struct CCell;

 private:
  void CopyFrom(const CCustomValue& other);
  CCell* Cell;
};

// Entries in the order added; no lookup, keys may repeat.
class CCustomValueTable {
 public:
  std::size_t GetSize() const { return Keys.size(); }
  CCustomValue& GetKey(std::size_t i) const { return *Keys[i]; }
  CCustomValue& GetValue(std::size_t i) const { return *Values[i]; }
  // Appends copies of the key and the value.
  void AddEntry(const CCustomValue& key, const CCustomValue& value);

 private:
  std::vector<std::shared_ptr<CCustomValue>> Keys;
  std::vector<std::shared_ptr<CCustomValue>> Values;
};

// An owned array of values, every element constructed empty.
class CCustomValueArray {
 public:
  CCustomValueArray() = default;
  CCustomValueArray(const CCustomValueArray& other) { *this = other; }
  CCustomValueArray& operator=(const CCustomValueArray& other);

  // Reallocates to exactly n when the capacity is below n or above 2n,
  // keeping the first elements.
  void Resize(std::size_t n);
  std::size_t GetSize() const { return Size; }
  std::size_t GetCapacity() const { return Items.size(); }
  CCustomValue& At(std::size_t i) { return Items[i]; }
  const CCustomValue& At(std::size_t i) const { return Items[i]; }
  // The other array drops its elements and takes this one's; this one
  // becomes empty.
  void MoveTo(CCustomValueArray& other);

 private:
  std::vector<CCustomValue> Items;  // the storage; its size is the capacity
  std::size_t Size = 0;
};

// Tables nest no deeper than this in a stream; deeper ones are refused.
inline constexpr int kMaxCustomValueDepth = 64;

// One value in its tagged stream form. Object references queue their ids
// with the load context and read null until resolved.
Result ReadCustomValue(CIoStream& stream, CLoadContext& link, CCustomValue& value);
Result WriteCustomValue(CIoStream& stream, const CCustomValue& value);
// A count and the values; the older form is a count and object ids.
Result ReadCustomValueArray(CIoStream& stream, CLoadContext& link, CCustomValueArray& values);
Result ReadLegacyCustomValueArray(CIoStream& stream, CLoadContext& link, CCustomValueArray& values);
Result WriteCustomValueArray(CIoStream& stream, const CCustomValueArray& values);
std::uint32_t GetCustomValueDiskSize(const CCustomValue& value);
std::uint32_t GetCustomValueArrayDiskSize(const CCustomValueArray& values);

// Binds the object references of a loaded value, in the order the read
// queued them, through the stream's object lookup.
Result ResolveCustomValueReferences(CIoStream& stream, CLoadContext& link, CCustomValue& value);
// Re-points object references to their clones.
Result RemapCustomValueReferences(CCustomValue& value, const CloneMap& map);
Result RemapCustomValueArrayReferences(CCustomValueArray& values, const CloneMap& map);

}  // namespace QV
