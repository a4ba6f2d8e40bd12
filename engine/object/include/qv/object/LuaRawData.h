// Script data: the Lua scripts of an object as raw bytes (stored inverted),
// where each script's file starts in them and its kind, the names and
// values of the scripts' variables, the objects that belong to the scripts
// (resources, images among them) and to the record, and the Lua version.
// The scripts are carried from file to file and never run here.
#pragma once

#include <cstdint>
#include <vector>

#include "qv/foundation/WString.h"
#include "qv/object/CustomValue.h"
#include "qv/object/RawData.h"

namespace QV {

enum EScriptType : std::int32_t {
  ST_NotSet = -2,
  ST_Invalid = -1,
  ST_Variable = 0,
  ST_Aml = 1,
  ST_Script = 2,
  ST_AppUI = 3,
  ST_DataConverter = 4,
};

class CLuaRawData : public CRawData {
 public:
  QV_DECLARE_RTTI(rtti::CLuaRawData)

  CLuaRawData() = default;
  // The bytes, the version, the names, file starts, kinds and the flag, and
  // copies of the values; no objects.
  CLuaRawData(const CLuaRawData& other);

  QV_PROTOCOL(Remap, Find, Collect, Mark, ClearMarks, CopyClone, CloneMap, CopyTo, Load, LoadLegacy, Resolve,
              PostLoad, CollectSave, Save, Describe, EnumRefs, Memory, HasCustom)
  std::int32_t GetRawDataKind() const override { return 1; }

  // The resource object at the index, or null past the list.
  CBase* GetResourceObject(std::size_t index) const {
    return index < ResourceObjects.size() ? ResourceObjects[index].Get() : nullptr;
  }

  std::uint32_t LuaVersion = 1;  // 0 when read from records older than 1.5
  std::vector<CPointer<CBase>> AttachedObjects;
  std::vector<WString> VariableNames;
  // Left empty by CopyTo, which moves them into the target.
  mutable CCustomValueArray VariableValues;
  std::vector<CPointer<CBase>> ResourceObjects;
  std::vector<std::uint32_t> FileStart;  // per script, where its file starts in the bytes
  std::vector<std::int32_t> Type;        // per script, an EScriptType
  bool Flag = false;

 private:
  Result ReadNames(CIoStream& stream, bool wide);
  Result ReadTail(CIoStream& stream, CMemberLink& link, std::int32_t version, bool legacy);

  // Records of 1.3 to 1.6 name a custom-data record of their own; PostLoad
  // moves it into the record's chain.
  CPointer<CCustomData> LegacyCustomData;
  bool LegacyIdQueued = false;
};

}  // namespace QV
