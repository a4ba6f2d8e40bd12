// A custom-data record holding a block of typed, named attributes of the
// object library. The record writes the descriptors itself and lets the
// block write its values.
#pragma once

#include <memory>

#include "qv/object/CustomData.h"
#include "qv/opentelra/DataBlock.h"
#include "qv/object/Protocol.h"

namespace QV {

namespace rtti {
extern const CRtti CDataBlockCustomData;
}

class CDataBlockCustomData : public CCustomData {
 public:
  QV_DECLARE_RTTI(rtti::CDataBlockCustomData)
  CDataBlockCustomData() = default;
  CDataBlockCustomData(const CDataBlockCustomData& other);

  QV_PROTOCOL(Relink, CopyClone, CopyTo, Load, LegacyAsLoad, Save, Describe, Memory)

  WString DataBlockId;
  std::shared_ptr<ZT::RDataBlock> Block;
};

// Names of the value types and flags as member descriptions show them.
const WString& AttributeTypeName(std::int32_t type);
const WString& AttributeFlagName(std::int32_t flag);

}  // namespace QV
