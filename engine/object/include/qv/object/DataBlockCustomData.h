// A custom-data record holding a block of typed, named attributes of the
// object library. The record writes the descriptors itself and lets the
// block write its values.
#pragma once

#include <memory>

#include "qv/object/CustomData.h"
#include "qv/opentelra/DataBlock.h"

namespace QV {

namespace rtti {
extern const CRtti CDataBlockCustomData;
}

class CDataBlockCustomData : public CCustomData {
 public:
  QV_DECLARE_RTTI(rtti::CDataBlockCustomData)
  CDataBlockCustomData() = default;
  CDataBlockCustomData(const CDataBlockCustomData& other);

  Result RelinkByName(CBase* newRoot) override;
  Result Clone(CPointer<CBase>& out) const override { return CloneByCopy(*this, out); }
  Result CopyTo(CBase* target, std::vector<CPointer<CBase>>& replaced) const override;
  Result Load(CIoStream& stream, CMemberLink& link, CProgress* progress) override;
  Result LoadLegacy(CIoStream& stream, CMemberLink& link, CProgress* progress) override {
    return CDataBlockCustomData::Load(stream, link, progress);
  }
  Result Save(CIoStream& stream, CProgress* progress) const override;
  void DescribeMembers(IMemberVisitor& visitor) override;
  std::uint64_t GetMemorySize() const override;

  WString DataBlockId;
  std::shared_ptr<ZT::RDataBlock> Block;
};

// Names of the value types and flags as member descriptions show them.
const WString& AttributeTypeName(std::int32_t type);
const WString& AttributeFlagName(std::int32_t flag);

}  // namespace QV
