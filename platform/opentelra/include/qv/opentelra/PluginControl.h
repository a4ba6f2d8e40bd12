// The keyed-control interface that plug-in controls implement: statuses,
// keys held through shared ownership, the chunk save and load interfaces,
// and the control classes with their default operations.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "qv/foundation/Result.h"
#include "qv/foundation/Transform.h"
#include "qv/foundation/WString.h"

namespace QV {
class CIoStream;
class CLoadContext;
using CMemberLink = CLoadContext;
class CProgress;
}  // namespace QV

namespace ZT {

using RTime = std::int32_t;  // ticks, 6000 per second

// Root of the objects that plug-in classes make.
class RObject {
 public:
  virtual ~RObject() = default;
};

// The result of the plug-in operations. Code 0 success, 1 failure, 7 not
// supported; Succeeded is true exactly when Code is 0.
struct RStatus {
  std::int32_t Code = 0;
  std::int8_t Reserved = -1;
  bool Succeeded = true;

  static RStatus Ok() { return RStatus{}; }
  static RStatus Fail() { return RStatus{1, -1, false}; }
  static RStatus Unsupported() { return RStatus{7, -1, false}; }
};
static_assert(sizeof(RStatus) == 8);

// The engine's result for a status code: 0 to 0, 1 to 0x80000000, 2 to
// 0x80000002, 5 to 0x80000005, 7 to 0x80000001, any other to 0x80000003.
QV::Result ToResult(const RStatus& status);

// A plain value of the library: empty, a float or a 32-bit integer. The
// conversions answer 0 for an empty value and set *ok (when given) to
// whether the value held something.
class RVariant {
 public:
  enum EKind : std::uint8_t { VK_EMPTY = 0, VK_FLOAT = 1, VK_INT32 = 2 };
  RVariant() = default;
  RVariant(float value) : Kind(VK_FLOAT), Float(value) {}
  explicit RVariant(std::int32_t value) : Kind(VK_INT32), Int(value) {}

  EKind GetKind() const { return Kind; }
  std::int32_t ToInt32(bool* ok = nullptr) const;
  float ToFloat(bool* ok = nullptr) const;
  bool operator==(const RVariant&) const = default;

 private:
  EKind Kind = VK_EMPTY;
  float Float = 0.0f;
  std::int32_t Int = 0;
};

// Allocation of plug-in objects: operator new answers null on failure.
class RHeapOperator {
 public:
  static void* operator new(std::size_t size) noexcept;
  static void operator delete(void* p) noexcept;
};

class RKey {
 public:
  RKey() = default;
  RKey(const RKey&) = default;
  RKey& operator=(const RKey&) = default;
  virtual ~RKey() = default;
  // A new key of the same class with every field copied; the key and its
  // counts live in one allocation.
  virtual std::shared_ptr<RKey> Clone() const;

  RTime Time = 0;
  std::int32_t Type = -1;
  float Weight = 50.0f;
};

class RTransformKey : public RKey {
 public:
  std::shared_ptr<RKey> Clone() const override;
  QV::CTransform<float> Transform = QV::CTransform<float>::Identity();
};

class RFloatKey : public RKey {
 public:
  std::shared_ptr<RKey> Clone() const override;
  float Value = 0.0f;
};

// Named chunks of plain values (Part of the library's save interface).
class RISave {
 public:
  virtual ~RISave() = default;
  virtual RStatus BeginChunk(const QV::WString& name) = 0;
  virtual RStatus EndChunk() = 0;
  virtual RStatus Write(const RVariant& value) = 0;
  virtual RStatus Write(float value) = 0;
  virtual RStatus Write(std::uint32_t value) = 0;
  virtual RStatus Write(std::int32_t value) = 0;
};

class RILoad {
 public:
  virtual ~RILoad() = default;
  // Enters the next chunk when it carries the name; failure otherwise.
  virtual RStatus BeginChunk(const QV::WString& name) = 0;
  // Enters the next chunk whatever its name; failure when none follows.
  virtual RStatus BeginChunk() = 0;
  // Leaves the current chunk, skipping what was not read.
  virtual RStatus EndChunk() = 0;
  // Whether the chunk entered last (still open) carries the name; outside
  // every chunk, whether the next chunk does.
  virtual RStatus IsChunk(const QV::WString& name, bool& is) = 0;
  virtual RStatus Read(RVariant& value) = 0;
  virtual RStatus Read(float& value) = 0;
  virtual RStatus Read(std::uint32_t& value) = 0;
  virtual RStatus Read(std::int32_t& value) = 0;
  // Bytes left in the current chunk (or the whole buffer outside chunks).
  virtual std::uint64_t BytesLeft() const = 0;
};

class RDataBlock;

// The key-editing operations of a plug-in control, declared once for the
// interface (`virtual`, `= 0`) and for each control (nothing, `override`).
#define ZT_CONTROL_KEY_EDITING(virt, tail)                                                 \
  virt ::ZT::RStatus MoveKey(const ::ZT::RTime& t, const ::ZT::RTime& delta) tail;        \
  virt ::ZT::RStatus OffsetKeys(const ::ZT::RTime& delta) tail;                           \
  virt ::ZT::RStatus RemoveKey(const ::ZT::RTime& t) tail;                                \
  virt ::ZT::RStatus GetKeyTime(std::uint32_t index, ::ZT::RTime& t) const tail;          \
  virt ::ZT::RStatus RemoveKeyAt(std::uint32_t index) tail;                               \
  virt ::ZT::RStatus GetKey(std::uint32_t index, std::shared_ptr<::ZT::RKey>& key) const tail; \
  virt ::ZT::RStatus SetKey(const ::ZT::RKey& key) tail;                                  \
  virt ::ZT::RStatus RemoveAllKeys() tail;

class RControl : public RObject, public RHeapOperator {
 public:
  RControl() = default;
  // The copy gets its own data block (a clone of the source's) and starts
  // unmodified.
  RControl(const RControl& other);
  RControl& operator=(const RControl&) = delete;
  ~RControl() override;

  virtual RTime GetLastKeyTime() const = 0;
  virtual bool HasKeys() const = 0;
  virtual std::uint64_t GetKeyCount() const = 0;
  virtual RStatus FindKey(const RTime& t, std::int32_t& index) const = 0;
  virtual RStatus GetKeyAtTime(const RTime& t, std::shared_ptr<RKey>& key) const = 0;
  ZT_CONTROL_KEY_EDITING(virtual, = 0)
  virtual RStatus ConvertFrom(const RControl& source, const float& framesPerSecond) = 0;
  virtual std::shared_ptr<RControl> Clone() const = 0;

  // Operations with bodies here; a plug-in control may give them meaning.
  virtual RStatus Save(RISave* save) const;
  virtual RStatus Load(RILoad* load);
  virtual RStatus LoadData(QV::CIoStream& stream, QV::CMemberLink* link, QV::CProgress* progress);
  // Takes the new block before the old one is released, so that handing in
  // the block already held keeps it alive.
  virtual void SetAttribute(std::shared_ptr<RDataBlock> data);
  virtual std::int32_t GetKeyType(std::uint32_t index) const;
  virtual std::int32_t GetKeyTypeAt(const RTime& t) const;
  virtual float GetKeyWeight(std::uint32_t index) const;
  virtual float GetKeyWeightAt(const RTime& t) const;
  virtual RStatus SetKeyTypeAndWeight(const RTime& t, std::int32_t type, float weight);
  virtual void CopyDataTo(RControl& target) const;

  const std::shared_ptr<RDataBlock>& GetData() const { return Data; }

  std::uint8_t Modified = 0;

 protected:
  std::shared_ptr<RDataBlock> Data;
};

class RTransformControl : public RControl {
 public:
  virtual RStatus Evaluate(const RTime& t, QV::CTransform<float>& value) = 0;
  virtual RStatus SetValueAt(const RTime& t, const QV::CTransform<float>& value) = 0;
  virtual RStatus SetKeyValue(std::uint32_t index, const QV::CTransform<float>& value) = 0;
  virtual RStatus GetTransformKeyAt(const RTime& t, RTransformKey* key) = 0;
  virtual RStatus GetTransformKey(std::uint32_t index, RTransformKey* key) = 0;
  virtual RStatus GetEulerOrder(std::int32_t& order) = 0;
  virtual RStatus RebuildKeyTimes() = 0;
};

class RFloatControl : public RControl {
 public:
  // The value at t (clamped to the keys); `empty` when there is no key;
  // code 7 for an interpolation kind the control does not know.
  virtual RStatus Evaluate(const RTime& t, float& value, float empty) = 0;
  // Updates the value of the key at t or creates one there of `type`.
  virtual RStatus SetValueAt(const RTime& t, float value, std::int32_t type) = 0;
  virtual RStatus SetKeyValue(std::uint32_t index, float value) = 0;
  // Appends copies of the keys at the indices, each timed t, to the copy
  // buffer; failure at the first index out of range.
  virtual RStatus CopyKeys(const RTime& t, const std::vector<std::uint32_t>& indices) = 0;
  // Sets a copy of each buffered key, shifted by offset, into the target.
  virtual RStatus PasteKeys(const RTime& offset, RControl& target) = 0;
  virtual RStatus ClearCopiedKeys() = 0;
  // Replaces the keys between the keys at t0 and t1 by a fitted curve.
  virtual RStatus FitKeys(RTime t0, RTime t1, const float& framesPerSecond, float tolerance) = 0;
  // Adds the flags when set is true (flags are never cleared); flag 1
  // forbids exact zero values.
  virtual RStatus SetFlags(std::int32_t flags, bool set) = 0;
  virtual RStatus ReserveKeys(std::uint64_t count) = 0;
  // Copies the whole key at the index (or exactly at t) into the caller's
  // record of the control's own key class.
  virtual RStatus GetKeyData(std::uint32_t index, RKey* key) const = 0;
  virtual RStatus GetKeyDataAt(const RTime& t, RKey* key) const = 0;
  // Exact: as FindKey; otherwise the key at or before t, clamped to the keys.
  virtual RStatus FindKeyIndex(const RTime& t, std::int32_t& index, bool exact) const = 0;
  // Recomputes the curve after its keys were edited; marks it changed.
  virtual RStatus Rebuild() = 0;
};

}  // namespace ZT
