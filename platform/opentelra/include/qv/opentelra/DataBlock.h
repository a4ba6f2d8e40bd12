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

// The block interface: a deep copy, a copy of the values and curves into
// another block, and the curve of a member by its path.
class RDataBlock {
 public:
  virtual ~RDataBlock() = default;
  virtual std::shared_ptr<RDataBlock> DeepCopy() const = 0;
  virtual QV::Result CopyInto(RDataBlock& target) const = 0;
  // The curve of a member path ("Position/PositionX", or a float
  // attribute's own name); empty when the member has none.
  virtual std::shared_ptr<RControl> GetControl(const QV::WString& path) const { return nullptr; }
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

// A new float curve: of the first registered float-control class, else the
// library's own. Null when the allocation fails.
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

  std::shared_ptr<ZT::RDataBlock> DeepCopy() const override;
  Result CopyInto(ZT::RDataBlock& target) const override;
  Result SaveData(CIoStream& stream, CProgress* progress) const override;
  Result LoadData(CIoStream& stream, CMemberLink& link, CProgress* progress) override;
  std::uint64_t GetDataDiskUsed() const override;
  std::uint64_t GetDataMemoryUsed() const override;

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

  std::uint32_t Id;
  AttributeDescList Descriptors;  // as given at construction, for LoadData
  std::map<std::uint32_t, Attribute> Attributes;
};

}  // namespace QV
