// Raw data: a custom-data record that carries an opaque byte array. The
// script data that derives from it is in qv/object/LuaRawData.h.
#pragma once

#include <cstdint>
#include <vector>

#include "qv/object/CustomData.h"
#include "qv/object/Protocol.h"

namespace QV {

namespace rtti {
extern const CRtti CRawData;
extern const CRtti CXmlRawData;
extern const CRtti CLuaRawData;
}  // namespace rtti

class CRawData : public CCustomData {
 public:
  QV_DECLARE_RTTI(rtti::CRawData)

  CRawData() = default;
  CRawData(const CRawData& other) : CCustomData(other), Bytes(other.Bytes) {}

  QV_PROTOCOL(CopyClone, CopyTo, Load, LoadLegacy, Save, Describe)
  std::uint64_t GetMemorySize() const override { return CCustomData::GetMemorySize() + 16 + Bytes.size(); }

  // How the bytes are stored: 0 as they are, 1 every byte inverted.
  virtual std::int32_t GetRawDataKind() const { return 0; }

  // 0x80000003 for no bytes; marks the record modified.
  Result SetBytes(std::size_t count, const void* bytes);
  Result TakeBytes(std::vector<std::uint8_t>& bytes);
  const std::vector<std::uint8_t>& GetBytes() const { return Bytes; }

 protected:
  // The raw-data part of the legacy layout (after the custom-data part).
  Result LoadRawLegacy(CIoStream& stream, CMemberLink& link, CProgress* progress);

 private:
  Result ReadPayload(CIoStream& stream, std::uint32_t count);
  std::vector<std::uint8_t> Bytes;
};

class CXmlRawData : public CRawData {
 public:
  QV_DECLARE_RTTI(rtti::CXmlRawData)
  CXmlRawData() = default;
  CXmlRawData(const CXmlRawData&) = default;
  QV_PROTOCOL(CopyClone, Load, LoadLegacy)
};

}  // namespace QV
