/*
 * Implements a tagged value that holds a number, text, object reference or table, together with
 * arrays of such values and their stream form. The content lives in a pooled cell whose tag
 * decides which union member is valid and what Clear has to free. Reading leaves object values
 * null and queues their ids; ResolveCustomValueReferences fills them in later and must visit
 * values in the order they were read. Cloning uses the remap functions to redirect object
 * references to the cloned objects. Reading, writing and the size functions describe the same
 * layout and have to change together.
 */
#include "qv/object/CustomValue.h"

#include <cmath>
#include <cstring>
#include <new>
#include <string>
#include <utility>

#include "qv/foundation/BlockPool.h"
#include "qv/object/Handle.h"
#include "qv/persistence/StreamIo.h"

namespace QV {

// The tag names the valid member. String, Object, Table and WString are owned by the cell and
// freed in Clear; the others are stored in place.
struct CCustomValue::CCell {
  union {
    std::int32_t Int;
    float Float;
    std::string* String;
    std::uint8_t Byte;
    CWatchedPointer<CBase>* Object;
    CCustomValueTable* Table;
    double Double;
    std::u16string* WString;
    std::int64_t Int64;
  };
  std::int32_t Tag;
};
static_assert(sizeof(CCustomValue::CCell) == 16);

namespace {

CFixedBlockPool& CellPool() {
  static CFixedBlockPool pool;
  return pool;
}

// Gives out an empty cell and throws bad_alloc when the pool has no block, so a value's Cell is
// not null once it is constructed.
CCustomValue::CCell* NewCell() {
  CFixedBlockPool& pool = CellPool();
  pool.Init(sizeof(CCustomValue::CCell), 255);
  void* block = pool.Allocate();
  if (block == nullptr) throw std::bad_alloc();
  auto* cell = new (block) CCustomValue::CCell;
  cell->Int64 = 0;
  cell->Tag = CVT_EMPTY;
  return cell;
}

}  // namespace

CCustomValue::CCustomValue() : Cell(NewCell()) {}

CCustomValue::CCustomValue(const CCustomValue& other) : Cell(NewCell()) { CopyFrom(other); }

CCustomValue& CCustomValue::operator=(const CCustomValue& other) {
  if (this != &other) {
    // The copy is made before the old content goes, because other may sit inside this value's own
    // table. After the swap, copy holds the emptied cell and gives it back to the pool.
    CCustomValue copy(other);
    Clear();
    Swap(copy);
  }
  return *this;
}

CCustomValue::~CCustomValue() {
  Clear();
  CellPool().Deallocate(Cell);
}

// Expects this cell to be empty, since it overwrites the content without freeing it.
void CCustomValue::CopyFrom(const CCustomValue& other) {
  const CCell& from = *other.Cell;
  switch (from.Tag) {
    case CVT_STRING: Cell->String = new std::string(*from.String); break;
    case CVT_WSTRING: Cell->WString = new std::u16string(*from.WString); break;
    // The new value watches the same object; the object itself is not copied.
    case CVT_OBJECT: Cell->Object = new CWatchedPointer<CBase>(from.Object->Get()); break;
    case CVT_TABLE: {
      // Tables are copied in depth: AddEntry copies each key and value, which comes back here for
      // nested tables.
      auto* table = new CCustomValueTable;
      for (std::size_t i = 0; i < from.Table->GetSize(); ++i)
        table->AddEntry(from.Table->GetKey(i), from.Table->GetValue(i));
      Cell->Table = table;
      break;
    }
    // The numeric members share the union's storage, so copying its 64 bits carries any of them.
    default: Cell->Int64 = from.Int64; break;
  }
  Cell->Tag = from.Tag;
}

void CCustomValue::Clear() {
  switch (Cell->Tag) {
    case CVT_STRING: delete Cell->String; break;
    case CVT_WSTRING: delete Cell->WString; break;
    case CVT_OBJECT: delete Cell->Object; break;
    case CVT_TABLE: delete Cell->Table; break;
    default: break;
  }
  // Resets the cell after freeing, so a second Clear finds nothing to delete.
  Cell->Int64 = 0;
  Cell->Tag = CVT_EMPTY;
}

std::int32_t CCustomValue::GetType() const { return Cell->Tag; }

void CCustomValue::SetInt(std::int32_t v) {
  Clear();
  Cell->Int = v;
  Cell->Tag = CVT_INT;
}
void CCustomValue::SetFloat(float v) {
  Clear();
  Cell->Float = v;
  Cell->Tag = CVT_FLOAT;
}
void CCustomValue::SetString(const char* text) {
  // Copied before Clear because text may point into the string this value already holds. It must
  // not be null.
  auto* copy = new std::string(text);
  Clear();
  Cell->String = copy;
  Cell->Tag = CVT_STRING;
}
void CCustomValue::SetChar(std::uint8_t v) {
  Clear();
  Cell->Byte = v;
  Cell->Tag = CVT_CHAR;
}
void CCustomValue::SetBool(std::uint8_t v) {
  Clear();
  Cell->Byte = v;
  Cell->Tag = CVT_BOOL;
}
void CCustomValue::SetObject(CBase* object) {
  auto* watched = new CWatchedPointer<CBase>(object);
  Clear();
  Cell->Object = watched;
  Cell->Tag = CVT_OBJECT;
}
void CCustomValue::SetDouble(double v) {
  Clear();
  Cell->Double = v;
  Cell->Tag = CVT_DOUBLE;
}
void CCustomValue::SetWString(const char16_t* text) {
  auto* copy = new std::u16string(text);
  Clear();
  Cell->WString = copy;
  Cell->Tag = CVT_WSTRING;
}
void CCustomValue::SetInt64ForCopy(std::int64_t v) {
  Clear();
  Cell->Int64 = v;
  Cell->Tag = CVT_INT64;
}

// Turns any other kind of value into an empty table first, dropping its content. An empty key adds
// no entry, which lets ReadValueAt create a table without entries.
void CCustomValue::SetTableEntry(const CCustomValue& key, const CCustomValue& value) {
  if (Cell->Tag != CVT_TABLE) {
    auto* table = new CCustomValueTable;
    Clear();
    Cell->Table = table;
    Cell->Tag = CVT_TABLE;
  }
  if (key.GetType() != CVT_EMPTY) Cell->Table->AddEntry(key, value);
}

namespace {
// Halves move away from zero: 2.5 gives 3 and -2.5 gives -3, since the cast cuts off the fraction
// after the half is added or subtracted.
std::int32_t RoundHalfAway(double v) {
  return static_cast<std::int32_t>(static_cast<std::int64_t>(v > 0 ? v + 0.5 : v - 0.5));
}
}  // namespace

std::int32_t CCustomValue::GetInt() const {
  switch (Cell->Tag) {
    case CVT_INT: return Cell->Int;
    // Keeps the low 32 bits: 4294967301 gives 5.
    case CVT_INT64: return static_cast<std::int32_t>(static_cast<std::uint32_t>(Cell->Int64));
    // The limit lies just below the largest 32-bit integer, 2147483647, so the rounded result
    // fits. Infinities, NaN and larger values give 0.
    case CVT_FLOAT: return std::isfinite(Cell->Float) && std::fabs(Cell->Float) < 2.1e9f ? RoundHalfAway(Cell->Float) : 0;
    case CVT_DOUBLE: return std::isfinite(Cell->Double) && std::fabs(Cell->Double) < 2.1e9 ? RoundHalfAway(Cell->Double) : 0;
    default: return 0;
  }
}
// Converts between the two floating types only; an integer value gives 0, not its number.
float CCustomValue::GetFloat() const {
  if (Cell->Tag == CVT_FLOAT) return Cell->Float;
  if (Cell->Tag == CVT_DOUBLE) return static_cast<float>(Cell->Double);
  return 0.0f;
}
double CCustomValue::GetDouble() const {
  if (Cell->Tag == CVT_DOUBLE) return Cell->Double;
  if (Cell->Tag == CVT_FLOAT) return Cell->Float;
  return 0.0;
}
// The pointer belongs to the value and ends with its content, so it must not be kept across a
// setter or Clear. Other types give null.
const char* CCustomValue::GetString() const { return Cell->Tag == CVT_STRING ? Cell->String->c_str() : nullptr; }
const char16_t* CCustomValue::GetWString() const {
  return Cell->Tag == CVT_WSTRING ? Cell->WString->c_str() : nullptr;
}
std::uint8_t CCustomValue::GetChar() const { return Cell->Tag == CVT_CHAR ? Cell->Byte : 0; }
std::uint8_t CCustomValue::GetBool() const { return Cell->Tag == CVT_BOOL ? Cell->Byte : 0; }
CBase* CCustomValue::GetObject() const { return Cell->Tag == CVT_OBJECT ? Cell->Object->Get() : nullptr; }
CCustomValueTable* CCustomValue::GetTable() const { return Cell->Tag == CVT_TABLE ? Cell->Table : nullptr; }

// ---------------------------------------------------------------- table, array

void CCustomValueTable::AddEntry(const CCustomValue& key, const CCustomValue& value) {
  // Both are copied before the vectors change. Equal keys are not looked for, so adding a key
  // twice leaves two entries.
  auto k = std::make_shared<CCustomValue>(key);
  auto v = std::make_shared<CCustomValue>(value);
  // Space for both vectors is secured first, so that no allocation can fail between the two
  // insertions and leave Keys longer than Values.
  Keys.reserve(Keys.size() + 1);
  Values.reserve(Values.size() + 1);
  Keys.push_back(std::move(k));
  Values.push_back(std::move(v));
}

// Items may hold more slots than Size. With 10 slots, resizing to 4 reallocates because 10 exceeds
// 8, while resizing to 5 keeps all 10 and empties the last five.
void CCustomValueArray::Resize(std::size_t n) {
  if (Items.size() < n || Items.size() > 2 * n) {
    std::vector<CCustomValue> fresh(n);
    // Swapping hands the cells over without copying strings or tables.
    for (std::size_t i = 0; i < std::min(Size, n); ++i) fresh[i].Swap(Items[i]);
    Items.swap(fresh);
  } else {
    for (std::size_t i = n; i < Size; ++i) Items[i].Clear();
  }
  Size = n;
}

CCustomValueArray& CCustomValueArray::operator=(const CCustomValueArray& other) {
  if (this == &other) return *this;
  Resize(other.Size);
  for (std::size_t i = 0; i < Size; ++i) Items[i] = other.Items[i];
  return *this;
}

// The target's previous items are dropped, and this array ends up empty and can be used again.
void CCustomValueArray::MoveTo(CCustomValueArray& other) {
  if (&other == this) return;
  other.Items = std::move(Items);
  other.Size = std::exchange(Size, 0);
  Items.clear();
}

// ---------------------------------------------------------------- stream form

namespace {

// Reads a tag and then the content it calls for. Tags without a case here, among them empty and
// 64-bit integer values, end the read with QV_E_INVALID_ARG.
Result ReadValueAt(CIoStream& stream, CLoadContext& link, CCustomValue& value, int depth) {
  std::int32_t tag = 0;
  QV_TRY(ReadValue(stream, tag));
  switch (tag) {
    case CVT_INT: {
      std::int32_t v = 0;
      QV_TRY(ReadValue(stream, v));
      value.SetInt(v);
      return QV_OK;
    }
    case CVT_FLOAT: {
      float v = 0;
      QV_TRY(ReadValue(stream, v));
      value.SetFloat(v);
      return QV_OK;
    }
    case CVT_STRING: {
      std::uint32_t n = 0;
      QV_TRY(ReadU32(stream, n));
      // The count is checked before it is used to size the buffer.
      QV_TRY(CheckStreamCount(stream, n, 1));
      std::string text(n, '\0');
      if (n != 0) QV_TRY(stream.Read(text.data(), n, n));
      value.SetString(text.c_str());
      return QV_OK;
    }
    case CVT_CHAR:
    case CVT_BOOL: {
      std::uint8_t v = 0;
      QV_TRY(ReadValue(stream, v));
      if (tag == CVT_CHAR)
        value.SetChar(v);
      else
        value.SetBool(v != 0 ? 1 : 0);
      return QV_OK;
    }
    case CVT_OBJECT: {
      std::uint64_t id = 0;
      QV_TRY(ReadValue(stream, id));
      // Each object value queues one id, even a zero one, so that the later pass can take exactly
      // one per object value.
      link.AppendReference(id);
      value.SetObject(nullptr);
      return QV_OK;
    }
    case CVT_TABLE: {
      // Tables recurse, so the depth limit bounds how much stack a nested stream can use.
      if (depth >= kMaxCustomValueDepth) return QV_E_BAD_DATA;
      // Makes the value a table at once; with a count of zero the loop below would not do it.
      value.SetTableEntry(CCustomValue(), CCustomValue());
      std::uint32_t n = 0;
      QV_TRY(ReadU32(stream, n));
      // An entry takes at least 8 bytes, the 4-byte tags of its key and its value.
      QV_TRY(CheckStreamCount(stream, n, 8));
      for (std::uint32_t i = 0; i < n; ++i) {
        CCustomValue k, v;
        QV_TRY(ReadValueAt(stream, link, k, depth + 1));
        QV_TRY(ReadValueAt(stream, link, v, depth + 1));
        value.SetTableEntry(k, v);
      }
      return QV_OK;
    }
    case CVT_DOUBLE: {
      double v = 0;
      QV_TRY(ReadValue(stream, v));
      value.SetDouble(v);
      return QV_OK;
    }
    case CVT_WSTRING: {
      WString text;
      QV_TRY(ReadWString(stream, text));
      value.SetWString(text.c_str());
      return QV_OK;
    }
    default: return QV_E_INVALID_ARG;
  }
}

template <class Fn>
Result ForEachTableValue(CCustomValue& value, Fn fn) {
  // The value must hold a table, as there is no null check. Keys come before their values, the
  // order in which ReadValueAt queued references.
  CCustomValueTable* table = value.GetTable();
  for (std::size_t i = 0; i < table->GetSize(); ++i) {
    QV_TRY(fn(table->GetKey(i)));
    QV_TRY(fn(table->GetValue(i)));
  }
  return QV_OK;
}

}  // namespace

Result ReadCustomValue(CIoStream& stream, CLoadContext& link, CCustomValue& value) {
  return ReadValueAt(stream, link, value, 0);
}

Result WriteCustomValue(CIoStream& stream, const CCustomValue& value) {
  const std::int32_t tag = value.GetType();
  QV_TRY(WriteValue(stream, tag));
  switch (tag) {
    case CVT_INT: return WriteValue(stream, value.GetInt());
    case CVT_FLOAT: return WriteValue(stream, value.GetFloat());
    case CVT_STRING: {
      const std::uint32_t n = static_cast<std::uint32_t>(std::strlen(value.GetString()));
      QV_TRY(WriteValue(stream, n));
      return n != 0 ? stream.Write(value.GetString(), n) : QV_OK;
    }
    case CVT_CHAR: return WriteValue(stream, value.GetChar());
    case CVT_BOOL: return WriteValue(stream, static_cast<std::uint8_t>(value.GetBool() != 0 ? 1 : 0));
    case CVT_OBJECT: {
      const CBase* object = value.GetObject();
      // A null object is written as id 0, which the resolving pass turns back into null.
      return WriteValue(stream, object != nullptr ? object->GetNorqID() : std::uint64_t(0));
    }
    case CVT_TABLE: {
      const CCustomValueTable* table = value.GetTable();
      QV_TRY(WriteValue(stream, static_cast<std::uint32_t>(table->GetSize())));
      for (std::size_t i = 0; i < table->GetSize(); ++i) {
        QV_TRY(WriteCustomValue(stream, table->GetKey(i)));
        QV_TRY(WriteCustomValue(stream, table->GetValue(i)));
      }
      return QV_OK;
    }
    case CVT_DOUBLE: return WriteValue(stream, value.GetDouble());
    case CVT_WSTRING: return WriteWString(stream, value.GetWString());
    default: return QV_E_INVALID_ARG;
  }
}

Result ReadCustomValueArray(CIoStream& stream, CLoadContext& link, CCustomValueArray& values) {
  std::uint32_t n = 0;
  QV_TRY(ReadU32(stream, n));
  QV_TRY(CheckStreamCount(stream, n, 4));
  values.Resize(n);
  for (std::uint32_t i = 0; i < n; ++i) QV_TRY(ReadCustomValue(stream, link, values.At(i)));
  return QV_OK;
}

// The older layout has no tags, just a count and one 64-bit id for each item, so every item
// becomes an object value waiting to be resolved.
Result ReadLegacyCustomValueArray(CIoStream& stream, CLoadContext& link, CCustomValueArray& values) {
  std::uint32_t n = 0;
  QV_TRY(ReadU32(stream, n));
  QV_TRY(CheckStreamCount(stream, n, 8));
  for (std::uint32_t i = 0; i < n; ++i) {
    std::uint64_t id = 0;
    QV_TRY(ReadValue(stream, id));
    link.AppendReference(id);
  }
  values.Resize(n);
  for (std::uint32_t i = 0; i < n; ++i) values.At(i).SetObject(nullptr);
  return QV_OK;
}

Result WriteCustomValueArray(CIoStream& stream, const CCustomValueArray& values) {
  QV_TRY(WriteValue(stream, static_cast<std::uint32_t>(values.GetSize())));
  for (std::size_t i = 0; i < values.GetSize(); ++i) QV_TRY(WriteCustomValue(stream, values.At(i)));
  return QV_OK;
}

// Must agree with WriteCustomValue, tags and counts included. The string abc takes 4 + 4 + 3 = 11
// bytes, and a table with one integer key and one char value takes 8 + 8 + 5 = 21.
std::uint32_t GetCustomValueDiskSize(const CCustomValue& value) {
  switch (value.GetType()) {
    case CVT_INT:
    case CVT_FLOAT: return 8;
    case CVT_STRING: return 8 + static_cast<std::uint32_t>(std::strlen(value.GetString()));
    case CVT_CHAR:
    case CVT_BOOL: return 5;
    case CVT_OBJECT:
    case CVT_DOUBLE: return 12;
    case CVT_WSTRING: return 8 + 2 * static_cast<std::uint32_t>(std::char_traits<char16_t>::length(value.GetWString()));
    case CVT_TABLE: {
      std::uint32_t size = 8;
      const CCustomValueTable* table = value.GetTable();
      for (std::size_t i = 0; i < table->GetSize(); ++i)
        size += GetCustomValueDiskSize(table->GetKey(i)) + GetCustomValueDiskSize(table->GetValue(i));
      return size;
    }
    default: return 4;
  }
}

std::uint32_t GetCustomValueArrayDiskSize(const CCustomValueArray& values) {
  std::uint32_t size = 4;
  for (std::size_t i = 0; i < values.GetSize(); ++i) size += GetCustomValueDiskSize(values.At(i));
  return size;
}

// ---------------------------------------------------------------- references

Result ResolveCustomValueReferences(CIoStream& stream, CLoadContext& link, CCustomValue& value) {
  switch (value.GetType()) {
    case CVT_OBJECT: {
      // Taken off the queue before the zero test, since a skipped id would shift all later
      // references by one.
      const std::uint64_t id = link.NextReference();
      value.SetObject(id != 0 ? stream.FindObjectById(id) : nullptr);
      return QV_OK;
    }
    case CVT_TABLE:
      return ForEachTableValue(value, [&](CCustomValue& v) { return ResolveCustomValueReferences(stream, link, v); });
    case CVT_EMPTY: return QV_E_INVALID_ARG;
    default: return value.GetType() > CVT_WSTRING ? QV_E_INVALID_ARG : QV_OK;
  }
}

Result RemapCustomValueReferences(CCustomValue& value, const CloneMap& map) {
  switch (value.GetType()) {
    case CVT_OBJECT: {
      auto it = map.find(value.GetObject());
      // An object that was not cloned has no entry in the map, so the value goes on referring to
      // the original.
      if (value.GetObject() != nullptr && it != map.end()) value.SetObject(it->second);
      return QV_OK;
    }
    case CVT_TABLE: return ForEachTableValue(value, [&](CCustomValue& v) { return RemapCustomValueReferences(v, map); });
    case CVT_EMPTY: return QV_E_INVALID_ARG;
    default: return value.GetType() > CVT_WSTRING ? QV_E_INVALID_ARG : QV_OK;
  }
}

// Stops at the first item that fails, an empty one included; the items before it are already
// remapped.
Result RemapCustomValueArrayReferences(CCustomValueArray& values, const CloneMap& map) {
  for (std::size_t i = 0; i < values.GetSize(); ++i) QV_TRY(RemapCustomValueReferences(values.At(i), map));
  return QV_OK;
}

}  // namespace QV
