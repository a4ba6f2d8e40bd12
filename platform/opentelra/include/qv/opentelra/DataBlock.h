// Data blocks of typed, named attributes. A compound block keeps its
// attributes by an unsigned key; each attribute may carry a descriptor
// (name, value type, flags). The value bytes that SaveData writes are this
// library's own layout; LoadData reads back exactly what SaveData wrote.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "qv/foundation/Result.h"
#include "qv/foundation/WString.h"
#include "qv/opentelra/PluginControl.h"

namespace ZT {

enum EAttributeType : std::int32_t {
  AT_FLOAT = 1,
  AT_INT = 2,
  AT_STRING = 3,
  AT_BOOL = 4,
  AT_POSITION = 0x1000001,
  AT_ROTATION = 0x1000002,
  AT_SCALE = 0x1000003,
};

enum EAttributeFlag : std::int32_t {
  AF_NONE = 0,
  AF_KEYABLE = 1,
  AF_STORABLE = 2,
  AF_DEFAULT = 3,
};

// The block interface. Channels are members of a compound attribute by
// their full path ("Rotation/RotationX") or a float attribute by its name;
// a channel's value at a time is its curve's value when the curve has
// keys, else the value stored for it.
class RDataBlock {
 public:
  virtual ~RDataBlock() = default;
  // The value of an attribute (by its name) at a time; an empty variant and
  // a failed status when there is no such attribute or its value is not a
  // plain number.
  virtual const RVariant& GetValue(const char16_t* name, RTime t, RStatus* status) const = 0;
  virtual const RVariant& GetChannelValue(const QV::WString& channel, RTime t, RStatus* status) const = 0;
  // Stores a value for a channel (kept beside its curve; read when the curve
  // has no key).
  virtual RStatus SetValue(const QV::WString& channel, RTime t, const RVariant& value) = 0;
  // The curve of a channel; empty when the channel has none.
  virtual std::shared_ptr<RControl> GetControl(const QV::WString& path) const { return nullptr; }
  // A deep copy: values copied, curves cloned.
  virtual std::shared_ptr<RDataBlock> Clone() const = 0;
  // Copies this block's values and curves into another block of the class.
  virtual QV::Result CopyTo(RDataBlock& target) const = 0;
};

}  // namespace ZT

namespace QV {

class CAttributeDesc {
 public:
  // A new descriptor, or null for an unknown value type.
  static std::shared_ptr<CAttributeDesc> CreateAttribute(const WString& name, ZT::EAttributeType type,
                                                         ZT::EAttributeFlag flags);
  const WString& GetName() const { return Name; }
  ZT::EAttributeType GetType() const { return Type; }
  ZT::EAttributeFlag GetFlags() const { return Flags; }

  CAttributeDesc(WString name, ZT::EAttributeType type, ZT::EAttributeFlag flags)
      : Name(std::move(name)), Type(type), Flags(flags) {}

 private:
  WString Name;
  ZT::EAttributeType Type;
  ZT::EAttributeFlag Flags;
};

using AttributeDescList = std::vector<std::shared_ptr<CAttributeDesc>>;

// One attribute value.
struct CVec3f { float X = 0, Y = 0, Z = 0; bool operator==(const CVec3f&) const = default; };
struct CQuatf { float X = 0, Y = 0, Z = 0, W = 1; bool operator==(const CQuatf&) const = default; };
using AttributeValue = std::variant<float, std::int32_t, WString, bool, CVec3f, CQuatf>;

// The value kind that a value type holds (a default value of that kind).
AttributeValue DefaultValueFor(ZT::EAttributeType type);

class CDataBlock : public ZT::RDataBlock {
 public:
  virtual Result SaveData(CIoStream& stream, CProgress* progress) const = 0;
  virtual Result LoadData(CIoStream& stream, CMemberLink& link, CProgress* progress) = 0;
  // Bytes that SaveData writes.
  virtual std::uint64_t GetDataDiskUsed() const = 0;
  virtual std::uint64_t GetDataMemoryUsed() const = 0;
};

// A member curve and the id string of the class that made it (empty for
// the library's own float curve).
struct CMemberCurve {
  std::shared_ptr<ZT::RFloatControl> Curve;
  WString ClassId;
};

// A new float curve of the class "BezierFloatControl", else of the default
// float-control class; an empty curve when no such class is registered or
// the allocation fails.
CMemberCurve CreateMemberCurve();

class CCompoundData : public CDataBlock {
 public:
  struct Attribute {
    std::shared_ptr<CAttributeDesc> Desc;  // may be null
    AttributeValue Value;
    // Keyable float and vector attributes: one curve per component (one
    // for a float, x, y and z for a vector).
    std::vector<CMemberCurve> Curves;
  };

  // One attribute per descriptor, keyed 0, 1, ... in list order. Keyable
  // descriptors of float and vector types get their member curves.
  CCompoundData(std::uint32_t id, const AttributeDescList& descriptors);
  // A sink: an empty block that reads a stored block and drops it (curve
  // bytes are passed over by their size, whatever class made them).
  explicit CCompoundData(std::nullptr_t);

  const ZT::RVariant& GetValue(const char16_t* name, ZT::RTime t, ZT::RStatus* status) const override;
  const ZT::RVariant& GetChannelValue(const WString& channel, ZT::RTime t, ZT::RStatus* status) const override;
  ZT::RStatus SetValue(const WString& channel, ZT::RTime t, const ZT::RVariant& value) override;
  std::shared_ptr<ZT::RDataBlock> Clone() const override;
  Result CopyTo(ZT::RDataBlock& target) const override;
  Result SaveData(CIoStream& stream, CProgress* progress) const override;
  Result LoadData(CIoStream& stream, CMemberLink& link, CProgress* progress) override;
  std::uint64_t GetDataDiskUsed() const override;
  std::uint64_t GetDataMemoryUsed() const override;

  std::uint32_t GetId() const { return Id; }
  const std::map<std::uint32_t, Attribute>& GetAttributes() const { return Attributes; }
  // Sets a value (and optionally a descriptor) under a key.
  void SetAttribute(std::uint32_t key, AttributeValue value, std::shared_ptr<CAttributeDesc> desc = nullptr);
  const Attribute* FindAttribute(std::uint32_t key) const;
  std::shared_ptr<ZT::RControl> GetControl(const WString& path) const override;
  // Whether any member curve is marked changed; sets or clears the marks.
  bool AnyCurveModified() const;
  void SetCurvesModified(bool modified);

 private:
  Result LoadCurves(CIoStream& stream, std::uint32_t key, Attribute& attribute);
  // The attribute of a channel path and the component it names (0 for a
  // float attribute); null when there is none.
  const Attribute* FindChannel(const WString& channel, std::size_t& component) const;

  std::uint32_t Id;
  bool Sink = false;
  mutable ZT::RVariant Answer;  // what the value queries hand out by reference
  AttributeDescList Descriptors;  // as given at construction, for LoadData
  std::map<std::uint32_t, Attribute> Attributes;
};

}  // namespace QV
